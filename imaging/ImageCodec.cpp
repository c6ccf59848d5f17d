// The compressed image stream (alpha run code plus a JPEG of the colours, or one colour).
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "imaging/ImageCodec.h"
#include "imaging/Jpeg.h"
#include "model/Host.h"
#include "model/VFile.h"
#include "model/Progress.h"

namespace {

// ---- alpha run code -------------------------------------------------------------------------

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
#ifdef __SSE2__
        // Sixteen literal bytes at once: none equals the byte before it.
        if (r.pos + 16 <= r.n && count - done >= 16) {
            const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.p + r.pos));
            const __m128i before = _mm_or_si128(_mm_slli_si128(cur, 1), _mm_cvtsi32_si128(prev));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(cur, before)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + done), cur);
                done += 16;
                r.pos += 16;
                prev = r.p[r.pos - 1];
                continue;
            }
        }
#endif
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Eight literal bytes at once: each differs from the byte before it (no zero byte in
        // the difference of the bytes and the bytes shifted by one).
        if (r.pos + 8 <= r.n && count - done >= 8) {
            uint64_t cur;
            std::memcpy(&cur, r.p + r.pos, 8);
            const uint64_t x = cur ^ (cur << 8 | prev);
            if (((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0) {
                std::memcpy(alpha + done, &cur, 8);
                done += 8;
                r.pos += 8;
                prev = uint8_t(cur >> 56);
                continue;
            }
        }
#endif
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

// A stream's bytes, read into memory that is not cleared first (ReadAt writes every byte).
struct TBytes {
    std::unique_ptr<uint8_t[]> p;
    size_t n = 0;
    const uint8_t* data() const { return p.get(); }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    uint8_t operator[](size_t k) const { return p[k]; }
};

TBytes ReadAll(TImgByteStream& s) {
    TBytes d;
    d.n = size_t(std::max<int64_t>(s.Size(), 0));
    d.p.reset(new uint8_t[std::max<size_t>(d.n, 1)]);
    if (d.n) s.ReadAt(0, d.p.get(), int64_t(d.n));
    return d;
}

}  // namespace

namespace {

// Writes the alpha run code of n pixels from o on (at most 1.5 bytes a pixel plus 16) and
// returns its end.
uint8_t* EmitAlphaRuns(const uint32_t* px, size_t n, uint8_t* o) {
    auto putCount = [&](uint64_t c) {
        if (c <= 254) {
            *o++ = uint8_t(c);
        } else if (c <= 65279) {
            *o++ = 0xFF;
            *o++ = uint8_t(c >> 8);
            *o++ = uint8_t(c);
        } else {
            *o++ = 0xFF;
            *o++ = 0xFF;
            for (int sh = 24; sh >= 0; sh -= 8) *o++ = uint8_t(c >> sh);
        }
    };
    size_t k = 0;
    bool first = true;
    while (k < n) {
#ifdef __SSE2__
        // Sixteen runs of one pixel each (every alpha differs from the next, up to pixel k + 16)
        // are sixteen literal bytes.
        if (!first && k + 17 <= n) {
            auto alphas = [&](size_t at) {
                const __m128i lo = _mm_packs_epi32(
                    _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at)), 24),
                    _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at + 4)), 24));
                const __m128i hi = _mm_packs_epi32(
                    _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at + 8)), 24),
                    _mm_srli_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(px + at + 12)), 24));
                return _mm_packus_epi16(lo, hi);
            };
            const __m128i a = alphas(k);
            const __m128i next = _mm_or_si128(_mm_srli_si128(a, 1), _mm_slli_si128(_mm_cvtsi32_si128(int(px[k + 16] >> 24)), 15));
            if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, next)) == 0) {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), a);
                o += 16;
                k += 16;
                continue;
            }
        }
#endif
        // Eight runs of one pixel each (every alpha differs from the next, up to pixel k + 8)
        // are eight literal bytes.
        if (!first && k + 9 <= n) {
            uint8_t a[9];
            for (int i = 0; i < 9; ++i) a[i] = uint8_t(px[k + size_t(i)] >> 24);
            bool single = true;
            for (int i = 0; i < 8; ++i) single &= a[i] != a[i + 1];
            if (single) {
                std::memcpy(o, a, 8);
                o += 8;
                k += 8;
                continue;
            }
        }
        const uint32_t v = px[k] >> 24;
        size_t m = k + 1;
        // Long runs are scanned eight pixels at a time.
        while (m + 8 <= n) {
            bool same = true;
            for (int i = 0; i < 8; ++i) same &= (px[m + size_t(i)] >> 24) == v;
            if (!same) break;
            m += 8;
        }
        while (m < n && (px[m] >> 24) == v) ++m;
        const size_t len = m - k;
        *o++ = uint8_t(v);
        if (first) {
            *o++ = uint8_t(v);
            putCount(len);
            first = false;
        } else if (len >= 2) {
            *o++ = uint8_t(v);
            putCount(len - 1);
        }
        k = m;
    }
    return o;
}

}  // namespace

void AppendAlphaRuns(const TImg& img, std::vector<uint8_t>& out) {
    if (img.IsEmpty()) return;
    const size_t n = size_t(img.Width) * size_t(img.Height);
    // Coded into a buffer kept between calls (no clearing of the worst-case size each time),
    // then appended at its own length.
    thread_local std::vector<uint8_t> code;
    if (code.size() < n * 3 / 2 + 16) code.resize(n * 3 / 2 + 16);
    const uint8_t* begin = code.data();
    const uint8_t* end = EmitAlphaRuns(img.Pixels, n, code.data());
    out.insert(out.end(), begin, end);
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
    // Room for the longest alpha code and the JPEG coder's first guess, taken once (neither
    // is cleared, nor copied as the stream grows).
    const size_t n = size_t(img.Width) * size_t(img.Height);
    out.reserve(7 + n * 3 / 2 + 16 + (q ? std::max<size_t>(65536, n / 4) : 0));
    if (q) {
        out = {0, 0, uint8_t(quality), 'q'};
        img.Quality = quality;
    } else {
        out = {0, 0, 1, 'r', uint8_t(colour >> 16), uint8_t(colour >> 8), uint8_t(colour)};
        img.Quality = 1;
    }
    AppendAlphaRuns(img, out);
    if (q) JpegEncodeAppend(img.Pixels, img.Width, img.Height, size_t(img.Width), quality, out);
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
    const TBytes data = ReadAll(stream);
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
    // Not cleared: both run codes write every byte before it is used.
    const std::unique_ptr<uint8_t[]> alphaBytes(new uint8_t[n]);
    uint8_t* const alpha = alphaBytes.get();
    ByteReader r{data.data(), data.size(), std::min(codeAt, data.size())};
    if (form == Legacy) {
        if (!DecodeLegacy(r, alpha, n)) {
            // Not pair code after all: the stream holds raw pixels.
            img.ReloadFromStream(stream, img.SourceRect);
            img.Quality = 100;
            return 100;
        }
    } else {
        DecodeRuns(r, alpha, n);
    }
    if (form == R) {
        for (size_t k = 0; k < n; ++k) img.Pixels[k] = uint32_t(alpha[k]) << 24 | colour;
        return img.Quality;
    }
    int jw = 0, jh = 0;
    const size_t jpegAt = std::min(r.pos, data.size());
    // Only the raster's part of the picture is decoded, straight into the raster's rows, each
    // taking its alpha as it comes: a picture larger than the raster (or data claiming one)
    // costs no more than the raster.
    const bool ok = JpegDecodeInto(data.data() + jpegAt, data.size() - jpegAt, App().FastDisplay != 0, img.Width,
                                   img.Height, &JpegProgress, img.Pixels, size_t(img.Width), alpha, jw, jh);
    if (!ok)
        for (size_t k = 0; k < n; ++k) img.Pixels[k] = uint32_t(alpha[k]) << 24;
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

