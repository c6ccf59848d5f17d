// Picture files from outside: PNG, BMP, JPEG (each possibly with its "_M" mask file absent),
// GIF and icon files, read as the import and the start-up read them. The first byte picks the
// loader; the rest is the file. A picture larger than the largest board is refused from its
// header, before the file is read whole or its pixels are allocated.
#include <cmath>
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
    static const char* const exts[] = {".png", ".bmp", ".jpg", ".ico", ".gif"};
    const std::string path = FuzzFile(body, n, exts[data[0] % 5]);
    // The loaders take pictures up to the largest board, whose pixels are more than one
    // allocation of the fuzz runs may take (a few bytes of header can claim them): files whose
    // header claims more than 2048 x 2048 pixels are left out, as every code path is reached
    // at the smaller sizes. (Bitmaps under the icon extension are read by the bitmap loader.)
    int64_t w = 0, h = 0;
    if (ReadPictureHeaderSize(path, w, h) && std::fabs(double(w) * double(h)) > 2048.0 * 2048) return 0;
    TImg img;
    switch (data[0] % 5) {
    case 0:
        LoadPngFile(img, path);
        break;
    case 1:
        LoadBmpFile(img, path, false);
        break;
    case 2:
        LoadJpegFile(img, path, false);
        break;
    case 3:
        LoadIconPicture(img, path);
        break;
    default:
        LoadGifFile(img, path);
        break;
    }
    if (!img.IsEmpty() && !PictureSizeAllowed(img.Width, img.Height)) std::abort();
    return 0;
}
