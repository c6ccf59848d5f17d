/*
 * Encodes a raster into a fixed-size stack buffer, then passes that to SetIconData.
 */
#include "imaging/Image.h"
#include "store/PFile.h"

void TPFile::SetIconImage(const TImg& image) {
    uint8_t data[TImg::IconDataSize];
    image.MakeIconData(data);
    SetIconData(data);
}
