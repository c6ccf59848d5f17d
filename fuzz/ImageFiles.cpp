// Picture files from outside: PNG, BMP, JPEG (each possibly with its "_M" mask file absent),
// GIF and icon files, read as the import and the start-up read them. The first byte picks the
// loader; the rest is the file. A picture larger than the largest board is refused from its
// header, before the file is read whole or its pixels are allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "imaging/ImageCodec.h"
#include "model/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    TImg img;
    switch (data[0] % 5) {
    case 0:
        LoadPngFile(img, FuzzFile(body, n, ".png"));
        break;
    case 1:
        LoadBmpFile(img, FuzzFile(body, n, ".bmp"), false);
        break;
    case 2:
        LoadJpegFile(img, FuzzFile(body, n, ".jpg"), false);
        break;
    case 3:
        LoadIconPicture(img, FuzzFile(body, n, ".ico"));
        break;
    default:
        LoadGifFile(img, FuzzFile(body, n, ".gif"));
        break;
    }
    if (!img.IsEmpty() && !PictureSizeAllowed(img.Width, img.Height)) std::abort();
    return 0;
}
