// Image files: BMP (through Qt's reader), JPEG (libjpeg-turbo) and PNG (libpng), each with an
// optional "_M" mask file whose blue channel gives the alpha values.
#include <png.h>

#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "imaging/ImageCodec.h"
#include "imaging/Jpeg.h"

namespace {

struct TPictureLimit {
    int32_t Width = 16384, Height = 16384;
    int64_t Pixels = int64_t(1920) * 1080 * 26;
};
TPictureLimit gPictureLimit;

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint32_t Le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The size of the file, or -1 when it is no regular file that can be opened.
int64_t RegularFileSize(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return -1;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? -1 : int64_t(size);
}

// The largest file a picture of w x h pixels is read from: its pixels uncompressed at 8 bytes
// each (16-bit RGBA, JPEG's worst case stays well below) plus 16 MB for what else it carries.
int64_t MaxPictureFileBytes(int64_t w, int64_t h) { return w * h * 8 + (int64_t(16) << 20); }

// Whole picture file into memory after its header's size was checked: false when it is missing,
// unreadable, its header claims no size or one beyond the picture limit, or the file is larger
// than such a picture can be.
bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& out) {
    int64_t w = 0, h = 0;
    if (!ReadPictureHeaderSize(path, w, h) || !PictureSizeAllowed(w, h)) return false;
    const int64_t size = RegularFileSize(path);
    if (size < 0 || size > MaxPictureFileBytes(w, h)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.resize(size_t(size));
    if (size > 0 && !f.read(reinterpret_cast<char*>(out.data()), size)) return false;
    return true;
}

// The JPEG frame header's size: the segments are walked by their lengths (the file is not read
// past the frame header); false without one within the first 4096 segments.
bool JpegHeaderSize(std::ifstream& f, int64_t& w, int64_t& h) {
    uint8_t b[9];
    f.seekg(0);
    if (!f.read(reinterpret_cast<char*>(b), 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
    for (int n = 0; n < 4096; ++n) {
        if (!f.read(reinterpret_cast<char*>(b), 2) || b[0] != 0xFF) return false;
        while (b[1] == 0xFF)
            if (!f.read(reinterpret_cast<char*>(b + 1), 1)) return false;
        const uint8_t m = b[1];
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue; // markers without a length
        if (m == 0xD9 || m == 0xDA) return false;            // image end or scan before a frame
        if (!f.read(reinterpret_cast<char*>(b), 2)) return false;
        const int len = b[0] << 8 | b[1];
        if (len < 2) return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (len < 8 || !f.read(reinterpret_cast<char*>(b), 5)) return false;
            h = b[1] << 8 | b[2];
            w = b[3] << 8 | b[4];
            return true;
        }
        f.seekg(len - 2, std::ios::cur);
        if (!f) return false;
    }
    return false;
}

bool FileExists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// Reads a BMP as 32-bit words; false when it is not a loadable bitmap.
bool ReadBmp(const std::string& path, QImage& out) {
    QImageReader reader(QString::fromStdString(path), "bmp");
    // A bitmap only: a file of another format under this name is not decoded by whatever
    // reader its content would pick, whose size claim was never checked.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    // The header's size first: a reader that cannot tell it, or a picture beyond the limit,
    // is refused before anything is decoded.
    const QSize sz = reader.size();
    if (!sz.isValid() || !PictureSizeAllowed(sz.width(), sz.height())) return false;
    const int64_t bytes = RegularFileSize(path);
    if (bytes < 0 || bytes > MaxPictureFileBytes(sz.width(), sz.height())) return false;
    QImage img;
    if (!reader.read(&img) || img.isNull() || !PictureSizeAllowed(img.width(), img.height())) return false;
    out = img.convertToFormat(QImage::Format_ARGB32);
    return !out.isNull();
}

bool DecodeJpegFile(const std::string& path, std::vector<uint32_t>& px, int& w, int& h) {
    std::vector<uint8_t> data;
    if (!ReadPictureFile(path, data)) return false;
    return JpegDecode(data.data(), data.size(), false, PictureLimitPixels(), nullptr, px, w, h) && w > 0 && h > 0 &&
           PictureSizeAllowed(w, h);
}

}  // namespace

void SetPictureLimit(int32_t maxWidth, int32_t maxHeight, int64_t maxPixels) {
    gPictureLimit = {std::max(maxWidth, 1), std::max(maxHeight, 1), std::max<int64_t>(maxPixels, 1)};
}

bool PictureSizeAllowed(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= gPictureLimit.Width && height <= gPictureLimit.Height &&
           width * height <= gPictureLimit.Pixels && width * height <= TImg::MaxPixels;
}

int64_t PictureLimitPixels() { return std::min(gPictureLimit.Pixels, TImg::MaxPixels); }

bool ReadPictureHeaderSize(const std::string& path, int64_t& width, int64_t& height) {
    width = height = 0;
    if (RegularFileSize(path) < 0) return false;
    std::ifstream f(path, std::ios::binary);
    uint8_t b[32] = {};
    if (!f || !f.read(reinterpret_cast<char*>(b), 2)) return false;
    if (b[0] == 0xFF && b[1] == 0xD8) return JpegHeaderSize(f, width, height);
    f.read(reinterpret_cast<char*>(b + 2), sizeof b - 2);
    const size_t got = size_t(f.gcount()) + 2;
    static const uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got >= 24 && std::memcmp(b, png, 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        width = Be32(b + 16), height = Be32(b + 20);
        return true;
    }
    if (got >= 10 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
        width = b[6] | b[7] << 8, height = b[8] | b[9] << 8;
        return true;
    }
    if (got >= 26 && b[0] == 'B' && b[1] == 'M') {
        const uint32_t info = Le32(b + 14);
        if (info == 12) {
            width = b[18] | b[19] << 8, height = b[20] | b[21] << 8;
        } else {
            width = int32_t(Le32(b + 18));
            height = std::abs(int64_t(int32_t(Le32(b + 22))));
        }
        return true;
    }
    return false;
}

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
    if (!ReadPictureFile(path, data)) return 0;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return 0;
    const int64_t w = image.width, h = image.height;
    if (!PictureSizeAllowed(w, h)) {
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

int LoadGifFile(TImg& img, const std::string& path) {
    int64_t w = 0, h = 0;
    if (!ReadPictureHeaderSize(path, w, h) || !PictureSizeAllowed(w, h)) return 0;
    QImageReader reader(QString::fromStdString(path), "gif");
    const QSize size = reader.size();
    if (!size.isValid() || !PictureSizeAllowed(size.width(), size.height())) return 0;
    const QImage picture = reader.read();
    return !picture.isNull() && PictureSizeAllowed(picture.width(), picture.height()) && FromBitmap(img, picture, false)
               ? 1
               : 0;
}
