/*
 * Converts an image to fixed-size icon data, then passes it to SetIconData.
 */
#include "model/Image.h"
#include "model/PFile.h"

void TPFile::SetIconImage(const TImg& image) {
    uint8_t data[TImg::IconDataSize];
    image.MakeIconData(data);
    SetIconData(data);
}
