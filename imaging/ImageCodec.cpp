// The compressed image stream (alpha run code plus a JPEG of the colours, or one colour).
#include <algorithm>
#include <cstring>
#include <fstream>

#include "imaging/ImageCodec.h"
#include "imaging/Jpeg.h"
#include "model/Host.h"
#include "model/VFile.h"
#include "model/Progress.h"

namespace {

// ---- alpha run code -------------------------------------------------------------------------

void PutCount(std::vector<uint8_t>& out, uint64_t n) {
    if (n <= 254) {
        out.push_back(uint8_t(n));
    } else if (n <= 65279) {
        out.push_back(0xFF);
        out.push_back(uint8_t(n >> 8));
        out.push_back(uint8_t(n));
    } else {
        out.push_back(0xFF);
        out.push_back(0xFF);
        for (int sh = 24; sh >= 0; sh -= 8) out.push_back(uint8_t(n >> sh));
    }
}

// Sequential reader over stream bytes that knows where the data ends.
struct ByteReader {
    const uint8_t* p;
    size_t n, pos = 0;
    bool AtEnd() const { return pos >= n; }
    uint8_t Get() { return pos < n ? p[pos++] : 0; }
};

uint64_t GetCount(ByteReader& r) {
    uint8_t c = r.Get();
    if (c != 0xFF) return c;
    uint8_t hi = r.Get();
    if (hi != 0xFF) return uint64_t(hi) << 8 | r.Get();
    uint64_t n = 0;
    for (int k = 0; k < 4; ++k) n = n << 8 | r.Get();
    return n;
}

// Decodes the run code into alpha[0..count). Data that ends early leaves the rest transparent.
void DecodeRuns(ByteReader& r, uint8_t* alpha, size_t count) {
    size_t done = 0;
    uint8_t prev = r.Get();
    while (done < count) {
        if (r.AtEnd()) {
            std::memset(alpha + done, 0, count - done);
            return;
        }
        uint8_t b = r.Get();
        if (b != prev) {
            alpha[done++] = b;
            prev = b;
        } else {
            uint64_t n = std::min<uint64_t>(GetCount(r), count - done);
            std::memset(alpha + done, b, size_t(n));
            done += size_t(n);
        }
    }
}

// Legacy pair code; true when it ends in 'M' (the JPEG then starts at r.pos).
bool DecodeLegacy(ByteReader& r, uint8_t* alpha, size_t count) {
    size_t done = 0;
    uint8_t prev = r.Get();
    while (done < count) {
        if (r.AtEnd()) return false;
        uint8_t b = r.Get();
        if (b == prev) {
            uint8_t a = r.Get();
            size_t n = std::min<size_t>(size_t(a == 0 ? 255 : a) + 1, count - done);
            std::memset(alpha + done, prev, n);
            done += n;
            prev = r.Get();
        } else {
            alpha[done++] = prev;
            prev = b;
        }
    }
    return prev == 'M';
}

// Colour analysis: 'q' when two different visible colours exist, else the one colour.
bool SeveralColours(const TImg& img, uint32_t& colour) {
    colour = 0;
    bool seen = false;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    for (size_t k = 0; k < n; ++k) {
        uint32_t p = img.Pixels[k];
        if (!(p >> 24)) continue;
        uint32_t c = p & 0xFFFFFF;
        if (seen && c != colour) return true;
        colour = c;
        seen = true;
    }
    return false;
}

std::vector<uint8_t> ReadAll(TImgByteStream& s) {
    std::vector<uint8_t> d(size_t(std::max<int64_t>(s.Size(), 0)));
    if (!d.empty()) s.ReadAt(0, d.data(), int64_t(d.size()));
    return d;
}

}  // namespace

void AppendAlphaRuns(const TImg& img, std::vector<uint8_t>& out) {
    if (img.IsEmpty()) return;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    const uint32_t* px = img.Pixels;
    size_t k = 0;
    bool first = true;
    while (k < n) {
        const uint8_t v = uint8_t(px[k] >> 24);
        size_t m = k + 1;
        while (m < n && uint8_t(px[m] >> 24) == v) ++m;
        const size_t len = m - k;
        out.push_back(v);
        if (first) {
            out.push_back(v);
            PutCount(out, len);
            first = false;
        } else if (len >= 2) {
            out.push_back(v);
            PutCount(out, len - 1);
        }
        k = m;
    }
}

// ---------------------------------------------------------------------------------------------
// Compressed image streams

void JpegProgress() {
    YieldDuringWork();
}

void SaveCompressedTo(TImg& img, TImgByteStream& stream, int quality) {
    if (img.IsEmpty()) return;
    quality = std::clamp(quality, 1, 100);
    std::vector<uint8_t> out;
    uint32_t colour;
    const bool q = SeveralColours(img, colour);
    if (q) {
        out = {0, 0, uint8_t(quality), 'q'};
        img.Quality = quality;
    } else {
        out = {0, 0, 1, 'r', uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
        img.Quality = 1;
    }
    // The run code takes at most 1.5 bytes per pixel (plus the first run's count).
    out.reserve(out.size() + size_t(img.Width) * size_t(img.Height) * 3 / 2 + 16);
    AppendAlphaRuns(img, out);
    if (q) {
        std::vector<uint8_t> jpeg;
        JpegEncode(img.Pixels, img.Width, img.Height, size_t(img.Width), quality, jpeg);
        out.insert(out.end(), jpeg.begin(), jpeg.end());
    }
    if (int64_t(out.size()) == int64_t(img.Width) * img.Height * 4) out.push_back(0);
    stream.SetSize(0);
    stream.WriteAt(0, out.data(), int64_t(out.size()));
}

void SaveCompressedSplitTo(const TImg& img, int quality, TImgByteStream& alphaStream, const std::string& jpegPath) {
    if (img.IsEmpty()) return;
    quality = std::clamp(quality, 1, 100);
    std::vector<uint8_t> out;
    uint32_t colour;
    const bool q = SeveralColours(img, colour);
    if (q) out = {'q'};
    else out = {'r', uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    AppendAlphaRuns(img, out);
    alphaStream.SetSize(0);
    alphaStream.WriteAt(0, out.data(), int64_t(out.size()));
    if (q) {
        std::vector<uint8_t> jpeg;
        if (JpegEncode(img.Pixels, img.Width, img.Height, size_t(img.Width), quality, jpeg)) {
            std::ofstream f(jpegPath, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
    }
}

int LoadCompressedFrom(TImg& img, TImgByteStream& stream) {
    const std::vector<uint8_t> data = ReadAll(stream);
    if (data.empty()) return 0;
    uint8_t head[4] = {0, 0, 0, 0};
    std::memcpy(head, data.data(), std::min<size_t>(4, data.size()));
    enum { Q, R, Legacy } form = Legacy;
    uint32_t colour = 0;
    size_t codeAt = 0;
    if (head[0] == 0 && head[1] == 0 && head[3] == 'q') {
        form = Q;
        img.Quality = head[2];
        codeAt = 4;
    } else if (head[0] == 0 && head[1] == 0 && head[3] == 'r') {
        form = R;
        img.Quality = 1;
        uint8_t c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            if (4 + size_t(k) < data.size()) c[k] = data[4 + k];
        colour = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        codeAt = 7;
    } else if (head[0] == 0 && head[1] == 0 && data.size() <= 4) {
        img.Fill(0);
        return 100;
    }
    if (img.IsEmpty()) return form == Legacy ? img.Quality : img.Quality;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    std::vector<uint8_t> alpha(n);
    ByteReader r{data.data(), data.size(), std::min(codeAt, data.size())};
    if (form == Legacy) {
        if (!DecodeLegacy(r, alpha.data(), n)) {
            // Not pair code after all: the stream holds raw pixels.
            img.ReloadFromStream(stream, img.SourceRect);
            img.Quality = 100;
            return 100;
        }
    } else {
        DecodeRuns(r, alpha.data(), n);
    }
    if (form == R) {
        for (size_t k = 0; k < n; ++k) img.Pixels[k] = uint32_t(alpha[k]) << 24 | colour;
        return img.Quality;
    }
    std::vector<uint32_t> rgb;
    int jw = 0, jh = 0;
    const size_t jpegAt = std::min(r.pos, data.size());
    // Only the raster's part of the picture is decoded: a picture larger than the raster (or
    // data claiming one) costs no more than the raster itself.
    const bool ok = JpegDecodeRegion(data.data() + jpegAt, data.size() - jpegAt, App().FastDisplay != 0,
                                     img.Width, img.Height, &JpegProgress, rgb, jw, jh);
    if (!ok) {
        for (size_t k = 0; k < n; ++k) img.Pixels[k] = uint32_t(alpha[k]) << 24;
    } else {
        for (int32_t y = 0; y < img.Height; ++y) {
            const uint32_t* s = rgb.data() + size_t(y) * size_t(img.Width);
            const uint8_t* a = alpha.data() + size_t(y) * size_t(img.Width);
            uint32_t* d = img.Row(y);
            for (int32_t x = 0; x < img.Width; ++x) d[x] = uint32_t(a[x]) << 24 | (s[x] & 0x00FFFFFFu);
        }
    }
    return img.Quality;
}

int LoadCompressed(TImg& img, TVFile& stream) {
    TVFileBytes b(stream);
    return LoadCompressedFrom(img, b);
}

void SaveCompressed(TImg& img, TVFile& stream, int quality) {
    TVFileBytes b(stream);
    SaveCompressedTo(img, b, quality);
}

void SaveCompressedSplit(const TImg& img, int quality, TVFile& alphaStream, const std::string& jpegPath) {
    TVFileBytes b(alphaStream);
    SaveCompressedSplitTo(img, quality, b, jpegPath);
}

