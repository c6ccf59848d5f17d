// Raster stream forms: the raw image stream (pixels of a source rectangle, or one fill word)
// and the compressed image stream (alpha run code plus a JPEG of the colours, or one colour).
#include <algorithm>
#include <bit>
#include <cstring>
#include <fstream>

#include "imaging/Image.h"
#include "imaging/Jpeg.h"
#include "store/Services.h"

// ReadWord builds a word low byte first, while ReadRaw and SaveToStream move whole rows as memory;
// the two agree only on a little-endian host.
static_assert(std::endian::native == std::endian::little,
              "raster words are stored little-endian; this host order is assumed by the row copies");

namespace {

uint32_t ReadWord(TImgByteStream& s, int64_t off) {
    uint8_t b[4];
    s.ReadAt(off, b, 4);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Reads the intersection of the raster's Rect and the source rectangle from a raw stream.
// fillLimit: streams up to this many bytes hold one fill word; keepZeroFill: a zero fill
// leaves the pixels as they are (the buffer is already clear).
void ReadRaw(TImg& img, TImgByteStream& s, const TRect& src, int64_t fillLimit, bool keepZeroFill) {
    if (img.IsEmpty()) return;
    const TRect I = RectIntersect(img.Rect, src);
    if (RectEmpty(I)) return;
    const int64_t size = s.Size();
    if (size <= fillLimit) {
        const uint32_t v = ReadWord(s, 0);
        // Only a caller with a fresh buffer may skip this; a reload must write the zeros over its
        // old pixels.
        if (v == 0 && keepZeroFill) return;
        for (int32_t y = I.Top; y < I.Bottom; ++y) {
            uint32_t* row = img.Row(y - img.Rect.Top) + (I.Left - img.Rect.Left);
            std::fill(row, row + RectWidth(I), v);
        }
        return;
    }
    const int64_t SW = RectWidth(src);
    // The raster is exactly as wide as the source rectangle, so its rows lie in the stream without
    // gaps and one read fetches them all.
    if (img.Width == RectWidth(I) && RectWidth(I) == SW) {
        s.ReadAt((int64_t(I.Top) - src.Top) * SW * 4, img.Row(I.Top - img.Rect.Top), RectWidth(I) * RectHeight(I) * 4);
        return;
    }
    // Otherwise each row is read from its own offset: with a source 10 pixels wide at 0,0, the row
    // y = 2 from Left = 3 starts at byte (2 * 10 + 3) * 4 = 92.
    for (int32_t y = I.Top; y < I.Bottom; ++y)
        s.ReadAt(((int64_t(y) - src.Top) * SW + (int64_t(I.Left) - src.Left)) * 4,
                 img.Row(y - img.Rect.Top) + (I.Left - img.Rect.Left), RectWidth(I) * 4);
}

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
    // Past the end this gives 0 and stays put, so a count that is cut off reads as if zeros
    // followed; callers use AtEnd to tell a real 0 from missing data.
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
    // The first byte only primes prev and yields no pixel, which is why AppendAlphaRuns writes the
    // first value twice even for a run of one.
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
            // A repeated value announces a count of further pixels. The count is capped at the
            // room left, so damaged data cannot write beyond alpha.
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
            // Both branches leave prev holding the byte after the pixels just written, so once
            // alpha is full it is the first byte behind the pair code, already consumed from r.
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

// Alphas 255 255 255 0 128 128 become 255 255 3, then 0, then 128 128 1. After the first run, the
// value itself already stands for one pixel, so the count is len - 1 and a single pixel needs no
// count. DecodeRuns must mirror any change here.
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
// Raw image streams

TImg::TImg(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect)
    : TImg(rect.Left, rect.Top, rect.Right, rect.Bottom) {
    SourceRect = sourceRect;
    ReadRaw(*this, stream, sourceRect, 4, true);
}

// Keeps Rect and the buffer and reads the pixels again; Quality goes back to 0, so a caller
// wanting another value sets it afterwards.
void TImg::ReloadFromStream(TImgByteStream& stream, const TRect& sourceRect) {
    SourceRect = sourceRect;
    Quality = 0;
    ReadRaw(*this, stream, sourceRect, 5, false);
}

void TImg::LoadFromStream(TImgByteStream& stream, const TRect& sourceRect, const TRect& rect) {
    // A buffer of the right size is reused even when rect has moved. The extents are checked
    // before the casts to int32_t, which would cut larger ones down.
    if (RectWidth(rect) != Width || RectHeight(rect) != Height || !Pixels) {
        if (RectEmpty(rect) || RectWidth(rect) > INT32_MAX || RectHeight(rect) > INT32_MAX || !Allocate(int32_t(RectWidth(rect)), int32_t(RectHeight(rect)))) {
            Clear();
            SourceRect = sourceRect;
            return;
        }
    }
    Rect = rect;
    SourceRect = sourceRect;
    ReadRaw(*this, stream, sourceRect, 5, false);
}

void TImg::SaveToStream(TImgByteStream& stream) {
    if (IsEmpty()) return;
    const TRect I = RectIntersect(Rect, SourceRect);
    if (RectEmpty(I)) return;
    const int64_t SW = RectWidth(SourceRect), SH = RectHeight(SourceRect);
    if (SW * SH > MaxPixels) return;
    // With all extents equal, Rect and SourceRect are the same rectangle and the buffer already
    // has the stream's layout.
    if (RectWidth(I) == SW && RectHeight(I) == SH && Width == SW && Height == SH) {
        stream.WriteAt(0, Pixels, int64_t(Width) * Height * 4);
    } else {
        // Four bytes for more than one pixel are a fill word. Writing some rows over it would lose
        // the fill for the pixels around them; for a single pixel the four bytes are already the
        // full raw form.
        if (stream.Size() == 4 && SW * SH > 1) {
            // Expand the fill into a full raw stream before writing part of it.
            const uint32_t v = ReadWord(stream, 0);
            std::vector<uint32_t> row(size_t(SW), v);
            for (int64_t y = 0; y < SH; ++y) stream.WriteAt(y * SW * 4, row.data(), SW * 4);
        }
        for (int32_t y = I.Top; y < I.Bottom; ++y)
            stream.WriteAt(((int64_t(y) - SourceRect.Top) * SW + (int64_t(I.Left) - SourceRect.Left)) * 4,
                           Row(y - Rect.Top) + (I.Left - Rect.Left), RectWidth(I) * 4);
    }
    // Cuts off what a longer earlier content left behind the raw pixels.
    if (stream.Size() > SW * SH * 4) stream.SetSize(SW * SH * 4);
}

// ---------------------------------------------------------------------------------------------
// Compressed image streams

void TImg::JpegProgress() {
    if (ImgYieldHook) ImgYieldHook();
}

// Header, alpha runs, then the JPEG if there are several visible colours. The header is two zeros,
// the quality and 'q', or two zeros, 1, 'r' and the colour as red, green, blue. Quality is updated
// to match.
void TImg::SaveCompressedTo(TImgByteStream& stream, int quality) {
    if (IsEmpty()) return;
    quality = std::clamp(quality, 1, 100);
    std::vector<uint8_t> out;
    uint32_t colour;
    const bool q = SeveralColours(*this, colour);
    if (q) {
        out = {0, 0, uint8_t(quality), 'q'};
        Quality = quality;
    } else {
        out = {0, 0, 1, 'r', uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
        Quality = 1;
    }
    out.reserve(out.size() + 1024);
    AppendAlphaRuns(*this, out);
    if (q) {
        std::vector<uint8_t> jpeg;
        JpegEncode(Pixels, Width, Height, size_t(Width), quality, jpeg);
        out.insert(out.end(), jpeg.begin(), jpeg.end());
    }
    // Keeps the length different from that of the raw form, 40000 bytes for 100 x 100 pixels. The
    // extra byte lies behind everything the loader needs.
    if (int64_t(out.size()) == int64_t(Width) * Height * 4) out.push_back(0);
    stream.SetSize(0);
    stream.WriteAt(0, out.data(), int64_t(out.size()));
}

// The alpha stream starts directly with 'q' or 'r', without the zeros and the quality, and the
// raster's own Quality stays as it is. With one colour no file is written, and one already at
// jpegPath is left alone.
void TImg::SaveCompressedSplitTo(int quality, TImgByteStream& alphaStream, const std::string& jpegPath) const {
    if (IsEmpty()) return;
    quality = std::clamp(quality, 1, 100);
    std::vector<uint8_t> out;
    uint32_t colour;
    const bool q = SeveralColours(*this, colour);
    if (q) out = {'q'};
    else out = {'r', uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
    AppendAlphaRuns(*this, out);
    alphaStream.SetSize(0);
    alphaStream.WriteAt(0, out.data(), int64_t(out.size()));
    if (q) {
        std::vector<uint8_t> jpeg;
        if (JpegEncode(Pixels, Width, Height, size_t(Width), quality, jpeg)) {
            std::ofstream f(jpegPath, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
        }
    }
}

// Fills the raster at its present size; the stream does not hold the dimensions. An empty stream
// returns 0 and changes nothing, a cleared or raw one returns 100, and the others return Quality.
int TImg::LoadCompressedFrom(TImgByteStream& stream) {
    const std::vector<uint8_t> data = ReadAll(stream);
    if (data.empty()) return 0;
    // Padded with zeros so that streams shorter than four bytes can be tested too: a single 0 byte
    // matches no letter and ends in the branch that clears the raster.
    uint8_t head[4] = {0, 0, 0, 0};
    std::memcpy(head, data.data(), std::min<size_t>(4, data.size()));
    enum { Q, R, Legacy } form = Legacy;
    uint32_t colour = 0;
    size_t codeAt = 0;
    if (head[0] == 0 && head[1] == 0 && head[3] == 'q') {
        form = Q;
        Quality = head[2];
        codeAt = 4;
    } else if (head[0] == 0 && head[1] == 0 && head[3] == 'r') {
        form = R;
        Quality = 1;
        uint8_t c[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k)
            if (4 + size_t(k) < data.size()) c[k] = data[4 + k];
        colour = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
        codeAt = 7;
    } else if (head[0] == 0 && head[1] == 0 && data.size() <= 4) {
        Fill(0);
        return 100;
    }
    if (IsEmpty()) return form == Legacy ? Quality : Quality;
    const size_t n = size_t(Width) * size_t(Height);
    std::vector<uint8_t> alpha(n);
    // An 'r' stream may end before byte 7, so the start is held within the data; the runs then
    // decode as fully transparent.
    ByteReader r{data.data(), data.size(), std::min(codeAt, data.size())};
    if (form == Legacy) {
        // The trial writes only to alpha, so Pixels is still unchanged if the pair code does not
        // fit.
        if (!DecodeLegacy(r, alpha.data(), n)) {
            // Not pair code after all: the stream holds raw pixels.
            ReloadFromStream(stream, SourceRect);
            // Set after the reload, which resets Quality to 0.
            Quality = 100;
            return 100;
        }
    } else {
        DecodeRuns(r, alpha.data(), n);
    }
    if (form == R) {
        for (size_t k = 0; k < n; ++k) Pixels[k] = uint32_t(alpha[k]) << 24 | colour;
        return Quality;
    }
    std::vector<uint32_t> rgb;
    int jw = 0, jh = 0;
    // The decoders stop right behind the alpha code, so r.pos is where the JPEG begins.
    const size_t jpegAt = std::min(r.pos, data.size());
    const bool ok = JpegDecode(data.data() + jpegAt, data.size() - jpegAt, App().FastDisplay != 0, MaxPixels,
                               &TImg::JpegProgress, rgb, jw, jh);
    // Without a usable JPEG the alpha is kept and the colours become black. A larger image is
    // accepted because JpegEncode widens a one-pixel side to two: a raster 1 wide comes back with
    // jw = 2, so source rows step by jw, not Width.
    if (!ok || jw < Width || jh < Height) {
        for (size_t k = 0; k < n; ++k) Pixels[k] = uint32_t(alpha[k]) << 24;
    } else {
        for (int32_t y = 0; y < Height; ++y) {
            const uint32_t* s = rgb.data() + size_t(y) * size_t(jw);
            const uint8_t* a = alpha.data() + size_t(y) * size_t(Width);
            uint32_t* d = Row(y);
            for (int32_t x = 0; x < Width; ++x) d[x] = uint32_t(a[x]) << 24 | (s[x] & 0x00FFFFFFu);
        }
    }
    return Quality;
}
