// Image files: BMP (through Qt's reader), JPEG (libjpeg-turbo) and PNG (libpng), each with an
// optional "_M" mask file whose blue channel gives the alpha values.
#include <png.h>

#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/ImageCodec.h"
#include "imaging/Jpeg.h"

namespace {

// Whole file into memory; false when missing, unreadable or larger than `limit` bytes.
bool ReadFile(const std::string& path, std::vector<uint8_t>& out, int64_t limit = int64_t(1) << 31) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    const std::streamoff size = f.tellg();
    if (size < 0 || size > limit) return false;
    f.seekg(0);
    out.resize(size_t(size));
    if (size > 0 && !f.read(reinterpret_cast<char*>(out.data()), size)) return false;
    return true;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Reads a BMP as 32-bit words; false when it is not a loadable bitmap.
bool ReadBmp(const std::string& path, QImage& out) {
    QImageReader reader(QString::fromStdString(path), "bmp");
    reader.setAutoTransform(false);
    const QSize sz = reader.size();
    if (sz.isValid() && int64_t(sz.width()) * sz.height() > TImg::MaxPixels) return false;
    QImage img;
    if (!reader.read(&img) || img.isNull()) return false;
    out = img.convertToFormat(QImage::Format_ARGB32);
    return !out.isNull();
}

bool DecodeJpegFile(const std::string& path, std::vector<uint32_t>& px, int& w, int& h) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, data)) return false;
    return JpegDecode(data.data(), data.size(), false, TImg::MaxPixels, nullptr, px, w, h) && w > 0 && h > 0;
}

}  // namespace

std::string MaskFileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "_M";
    return path.substr(0, dot) + "_M" + path.substr(dot);
}

int LoadBmpFile(TImg& img, const std::string& path, bool keepSize) {
    QImage bmp;
    if (!ReadBmp(path, bmp)) return 0;
    const int32_t w = bmp.width(), h = bmp.height();
    if (keepSize) {
        if (img.IsEmpty() || w != img.Width || h != img.Height) return 0;
    } else {
        if (!img.Allocate(w, h)) {
            img.Rect = img.SourceRect = TRect();
            return 0;
        }
        img.Rect = img.SourceRect = TRect(0, 0, w, h);
    }
    for (int32_t y = 0; y < h; ++y) std::memcpy(img.Row(y), bmp.constScanLine(y), size_t(w) * 4);
    const std::string maskPath = MaskFileName(path);
    const size_t n = size_t(w) * size_t(h);
    if (FileExists(maskPath)) {
        QImage mask;
        if (!ReadBmp(maskPath, mask)) {
            // An unreadable mask fails the load as it does for JPEG; the image stays opaque.
            for (size_t k = 0; k < n; ++k) img.Pixels[k] |= 0xFF000000u;
            return 0;
        }
        if (mask.width() == w && mask.height() == h)
            for (int32_t y = 0; y < h; ++y) {
                const uint32_t* m = reinterpret_cast<const uint32_t*>(mask.constScanLine(y));
                uint32_t* d = img.Row(y);
                for (int32_t x = 0; x < w; ++x) d[x] = (d[x] & 0x00FFFFFFu) | (m[x] & 0xFF) << 24;
            }
    } else {
        for (size_t k = 0; k < n; ++k) img.Pixels[k] |= 0xFF000000u;
    }
    return 1;
}

int LoadJpegFile(TImg& img, const std::string& path, bool scaleToSize) {
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    if (!DecodeJpegFile(path, px, w, h)) return 0;
    if (scaleToSize) {
        if (img.IsEmpty()) return 1;
        for (int32_t i = 0; i < img.Height; ++i) {
            const uint32_t* s = px.data() + size_t(int64_t(h) * i / img.Height) * size_t(w);
            uint32_t* d = img.Row(i);
            for (int32_t j = 0; j < img.Width; ++j) d[j] = s[int64_t(j) * w / img.Width] | 0xFF000000u;
        }
        return 1;
    }
    if (!img.Allocate(w, h)) {
        img.Rect = img.SourceRect = TRect();
        return 0;
    }
    img.Rect = img.SourceRect = TRect(0, 0, w, h);
    std::memcpy(img.Pixels, px.data(), px.size() * 4);
    const std::string maskPath = MaskFileName(path);
    if (FileExists(maskPath)) {
        std::vector<uint32_t> mp;
        int mw = 0, mh = 0;
        if (!DecodeJpegFile(maskPath, mp, mw, mh)) return 0;
        if (mw == w && mh == h)
            for (size_t k = 0; k < mp.size(); ++k) img.Pixels[k] = (img.Pixels[k] & 0x00FFFFFFu) | (mp[k] & 0xFF) << 24;
    }
    return 1;
}

int SaveJpegFile(const TImg& img, const std::string& path, int quality) {
    if (img.IsEmpty()) return 0;
    if (quality < 0) quality = 100;
    std::vector<uint8_t> jpeg;
    if (!JpegEncode(img.Pixels, img.Width, img.Height, size_t(img.Width), quality, jpeg)) return 0;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()))) return 0;
    f.close();
    return f ? 1 : 0;
}

int LoadPngFile(TImg& img, const std::string& path) {
    std::vector<uint8_t> data;
    if (!ReadFile(path, data)) return 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return 0;
    const int64_t w = image.width, h = image.height;
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX || w * h > TImg::MaxPixels) {
        png_image_free(&image);
        return 0;
    }
    // BGRA bytes are the raster's 0xAARRGGBB words; palette tRNS and a transparent colour
    // become alpha, images without transparency come out opaque.
    image.format = PNG_FORMAT_BGRA;
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    if (!png_image_finish_read(&image, nullptr, px.data(), 0, nullptr)) {
        png_image_free(&image);
        return 0;
    }
    img.ResizeCentered(int32_t(w), int32_t(h));
    if (img.IsEmpty()) return 0;
    std::memcpy(img.Pixels, px.data(), px.size() * 4);
    return 1;
}

int SavePngFile(const TImg& img, const std::string& path, bool withAlpha) {
    if (img.IsEmpty()) return 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(img.Width);
    image.height = png_uint_32(img.Height);
    int ok;
    if (withAlpha) {
        image.format = PNG_FORMAT_BGRA;
        ok = png_image_write_to_file(&image, path.c_str(), 0, img.Pixels, 0, nullptr);
    } else {
        image.format = PNG_FORMAT_BGR;
        std::vector<uint8_t> rgb(size_t(img.Width) * size_t(img.Height) * 3);
        for (size_t k = 0, n = size_t(img.Width) * size_t(img.Height); k < n; ++k) {
            rgb[3 * k] = uint8_t(img.Pixels[k]);
            rgb[3 * k + 1] = uint8_t(img.Pixels[k] >> 8);
            rgb[3 * k + 2] = uint8_t(img.Pixels[k] >> 16);
        }
        ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr);
    }
    return ok ? 1 : 0;
}
