// Raw and compressed raster streams: exact bytes of the alpha run code, round trips, fills,
// and damaged streams that must decode inside the raster without crashing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <random>

#include "imaging/ImageCodec.h"
#include "imaging/Jpeg.h"
#include "model/Image.h"

namespace {

std::vector<uint8_t> Runs(const std::vector<uint8_t>& alpha, int w, int h) {
    TImg img(0, 0, w, h);
    for (size_t k = 0; k < alpha.size(); ++k) img.Pixels[k] = uint32_t(alpha[k]) << 24 | 0x123456;
    std::vector<uint8_t> out;
    AppendAlphaRuns(img, out);
    return out;
}

TImg Photo(int w, int h, uint32_t seed) {
    TImg img(0, 0, w, h);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a = (x + y) % 5 == 0 ? 0 : (x * 7 + y * 3) % 3 == 0 ? 128 : 255;
            img.At(x, y) = a << 24 | uint32_t((x * 255) / w) << 16 | uint32_t((y * 255) / h) << 8 | (rng() & 15);
        }
    return img;
}

// A progressive JPEG of the photo's colours (the program itself writes baseline ones).
std::vector<uint8_t> ProgressiveJpeg(const TImg& img) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(img.Width);
    c.image_height = JDIMENSION(img.Height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    for (int y = 0; y < img.Height; ++y) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(img.Pixels + size_t(y) * size_t(img.Width)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    std::free(buf);
    return out;
}

// Writes another image size into the frame header (SOF0 or SOF2), as damaged data would.
void ClaimSize(std::vector<uint8_t>& jpeg, uint16_t w, uint16_t h) {
    for (size_t k = 0; k + 8 < jpeg.size(); ++k)
        if (jpeg[k] == 0xFF && (jpeg[k + 1] == 0xC0 || jpeg[k + 1] == 0xC2)) {
            jpeg[k + 5] = uint8_t(h >> 8);
            jpeg[k + 6] = uint8_t(h);
            jpeg[k + 7] = uint8_t(w >> 8);
            jpeg[k + 8] = uint8_t(w);
            return;
        }
    FAIL() << "no frame header";
}

}  // namespace

TEST(Stream, RegionDecodingKeepsOnlyTheRegion) {
    TImg photo = Photo(64, 48, 5);
    std::vector<uint8_t> baseline;
    ASSERT_TRUE(JpegEncode(photo.Pixels, 64, 48, 64, 90, baseline));
    for (const std::vector<uint8_t>& jpeg : {baseline, ProgressiveJpeg(photo)}) {
        std::vector<uint32_t> full, part;
        int w = 0, h = 0;
        ASSERT_TRUE(JpegDecode(jpeg.data(), jpeg.size(), false, TImg::MaxPixels, nullptr, full, w, h));
        ASSERT_TRUE(JpegDecodeRegion(jpeg.data(), jpeg.size(), false, 20, 10, nullptr, part, w, h));
        EXPECT_EQ(w, 64);
        EXPECT_EQ(h, 48);
        ASSERT_EQ(part.size(), 200u);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) ASSERT_EQ(part[size_t(y * 20 + x)], full[size_t(y * 64 + x)]) << x << "," << y;
        // The whole image is a region too; a region larger than the image is refused.
        EXPECT_TRUE(JpegDecodeRegion(jpeg.data(), jpeg.size(), false, 64, 48, nullptr, part, w, h));
        EXPECT_EQ(part, full);
        EXPECT_FALSE(JpegDecodeRegion(jpeg.data(), jpeg.size(), false, 65, 48, nullptr, part, w, h));
        EXPECT_TRUE(part.empty());
    }
}

TEST(Stream, DataClaimingAHugePictureCostsOnlyTheRegion) {
    // A few hundred bytes whose header claims 16000 x 16000 pixels (a gigabyte decoded).
    TImg photo = Photo(16, 16, 9);
    std::vector<uint8_t> baseline;
    ASSERT_TRUE(JpegEncode(photo.Pixels, 16, 16, 16, 90, baseline));
    ClaimSize(baseline, 16000, 16000);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    // Single scan: the rows of the region are decoded, nothing below them.
    ASSERT_TRUE(JpegDecodeRegion(baseline.data(), baseline.size(), false, 8, 8, nullptr, px, w, h));
    EXPECT_EQ(w, 16000);
    EXPECT_EQ(h, 16000);
    EXPECT_EQ(px.size(), 64u);
    // Multi-scan: the decoder would buffer the whole claimed image, so the data is refused.
    std::vector<uint8_t> progressive = ProgressiveJpeg(photo);
    ClaimSize(progressive, 16000, 16000);
    EXPECT_FALSE(JpegDecodeRegion(progressive.data(), progressive.size(), false, 8, 8, nullptr, px, w, h));
    EXPECT_TRUE(px.empty());

    // In a compressed raster stream the alpha values still apply, the colours are black.
    TImg alphaOnly(0, 0, 8, 8);
    alphaOnly.Fill(0x80FFFFFF);
    std::vector<uint8_t> stream{0, 0, 90, 'q'};
    AppendAlphaRuns(alphaOnly, stream);
    stream.insert(stream.end(), progressive.begin(), progressive.end());
    TMemByteStream s(stream);
    TImg back(0, 0, 8, 8);
    EXPECT_EQ(LoadCompressedFrom(back, s), 90);
    for (int k = 0; k < 64; ++k) ASSERT_EQ(back.Pixels[k], 0x80000000u) << k;
}

TEST(Stream, CompressedRasterTakesTheTopLeftOfALargerPicture) {
    TImg photo = Photo(64, 48, 5);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(JpegEncode(photo.Pixels, 64, 48, 64, 90, jpeg));
    std::vector<uint32_t> full;
    int w = 0, h = 0;
    ASSERT_TRUE(JpegDecode(jpeg.data(), jpeg.size(), false, TImg::MaxPixels, nullptr, full, w, h));
    TImg alpha(0, 0, 20, 10);
    alpha.Fill(0xFF000000);
    std::vector<uint8_t> stream{0, 0, 90, 'q'};
    AppendAlphaRuns(alpha, stream);
    stream.insert(stream.end(), jpeg.begin(), jpeg.end());
    TMemByteStream s(stream);
    TImg back(0, 0, 20, 10);
    EXPECT_EQ(LoadCompressedFrom(back, s), 90);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(back.At(x, y), full[size_t(y * 64 + x)] | 0xFF000000u) << x << "," << y;
}

TEST(Stream, AlphaRunCodeBytes) {
    EXPECT_EQ(Runs({255, 255, 0, 0}, 2, 2), (std::vector<uint8_t>{0xFF, 0xFF, 0x02, 0x00, 0x00, 0x01}));
    EXPECT_EQ(Runs({0, 7, 7}, 1, 3), (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x07, 0x07, 0x01}));
    std::vector<uint8_t> a(1 + 255, 9);
    a[0] = 1;
    EXPECT_EQ(Runs(a, 256, 1), (std::vector<uint8_t>{1, 1, 1, 9, 9, 0xFE}));
    a.push_back(9);
    EXPECT_EQ(Runs(a, 257, 1), (std::vector<uint8_t>{1, 1, 1, 9, 9, 0xFF, 0x00, 0xFF}));
    std::vector<uint8_t> big(70000, 3);
    EXPECT_EQ(Runs(big, 70000, 1), (std::vector<uint8_t>{3, 3, 0xFF, 0xFF, 0x00, 0x01, 0x11, 0x70}));
}

TEST(Stream, AlphaRunCodeOfMixedLiteralsAndRuns) {
    // Stretches of alphas that each differ from the next (coded as literal bytes, many at a
    // time) of every length around the coder's block sizes, between runs, with the last pixels
    // in either: the bytes are those of the code's rule, one run at a time, and decode back.
    auto rule = [](const std::vector<uint8_t>& a) {
        std::vector<uint8_t> out;
        auto count = [&](size_t c) {
            if (c <= 254) out.push_back(uint8_t(c));
            else out.insert(out.end(), {0xFF, uint8_t(c >> 8), uint8_t(c)});  // (runs stay short here)
        };
        for (size_t k = 0; k < a.size();) {
            size_t m = k + 1;
            while (m < a.size() && a[m] == a[k]) ++m;
            out.push_back(a[k]);
            if (k == 0) out.push_back(a[k]), count(m - k);
            else if (m - k >= 2) out.push_back(a[k]), count(m - k - 1);
            k = m;
        }
        return out;
    };
    std::mt19937 rng(3);
    for (int round = 0; round < 60; ++round) {
        std::vector<uint8_t> a;
        while (a.size() < 600) {
            const size_t literal = rng() % 40;  // 0..39 differing values
            for (size_t k = 0; k < literal; ++k) {
                uint8_t v = uint8_t(rng());
                if (!a.empty() && v == a.back()) ++v;
                a.push_back(v);
            }
            a.insert(a.end(), rng() % 4 + 1, uint8_t(rng() % 3));  // then a run (or one pixel)
        }
        const int w = int(a.size());
        ASSERT_EQ(Runs(a, w, 1), rule(a)) << round;
        TImg img(0, 0, w, 1);
        for (int k = 0; k < w; ++k) img.Pixels[k] = uint32_t(a[size_t(k)]) << 24 | 0x445566;
        TMemByteStream s;
        SaveCompressedTo(img, s, 90);
        TImg back(0, 0, w, 1);
        ASSERT_EQ(LoadCompressedFrom(back, s), 1);
        for (int k = 0; k < w; ++k) ASSERT_EQ(back.Pixels[k] >> 24, a[size_t(k)]) << round << " " << k;
    }
}

TEST(Stream, TransparentRasterCompressesToTheOneColourForm) {
    TImg img(0, 0, 30, 20);
    TMemByteStream s;
    SaveCompressedTo(img, s, 80);
    EXPECT_EQ(s.Data, (std::vector<uint8_t>{0, 0, 1, 'r', 0, 0, 0, 0, 0, 0xFF, 0x02, 0x58}));
    EXPECT_EQ(img.Quality, 1);
    TImg back(0, 0, 30, 20);
    back.Fill(0xFFFFFFFF);
    EXPECT_EQ(LoadCompressedFrom(back, s), 1);
    for (int k = 0; k < 600; ++k) ASSERT_EQ(back.Pixels[k], 0u);
}

TEST(Stream, CompressedRoundTrips) {
    // One colour: exact.
    TImg one(0, 0, 17, 9);
    for (int k = 0; k < 17 * 9; ++k) one.Pixels[k] = uint32_t(k * 3 % 256) << 24 | 0x00A0B0C0;
    TMemByteStream s1;
    SaveCompressedTo(one, s1, 90);
    ASSERT_EQ(s1.Data[3], 'r');
    TImg b1(0, 0, 17, 9);
    EXPECT_EQ(LoadCompressedFrom(b1, s1), 1);
    for (int k = 0; k < 17 * 9; ++k) {
        uint32_t want = one.Pixels[k] >> 24 ? one.Pixels[k] : 0x00A0B0C0u & (one.Pixels[k] | 0xFFFFFF);
        ASSERT_EQ(b1.Pixels[k], want) << k;
    }
    // Several colours: alpha exact, colours close (JPEG).
    for (auto [w, h] : {std::pair{64, 48}, std::pair{1, 5}, std::pair{7, 1}, std::pair{1, 1}}) {
        TImg img = Photo(w, h, 7);
        TMemByteStream s;
        SaveCompressedTo(img, s, 90);
        EXPECT_EQ(img.Quality, w * h > 1 ? 90 : 1);
        TImg back(0, 0, w, h);
        EXPECT_EQ(LoadCompressedFrom(back, s), img.Quality);
        for (int k = 0; k < w * h; ++k) {
            ASSERT_EQ(back.Pixels[k] >> 24, img.Pixels[k] >> 24) << k;
            // Thin rasters share chroma with the black padding column or row: alpha only.
            for (int sh = 0; sh < 24 && w > 1 && h > 1; sh += 8)
                ASSERT_NEAR(int((back.Pixels[k] >> sh) & 255), int((img.Pixels[k] >> sh) & 255), 40) << w << "x" << h << " " << k;
        }
    }
}

TEST(Stream, CompressedLengthNeverEqualsTheRawLength) {
    // Search sizes and contents until the coded length hits W*H*4 and check the padding byte.
    bool found = false;
    // (The search starts where today's encoder hits, so it stays short; any hit will do.)
    for (int step = 0; step < 380 && !found; ++step)
        for (uint32_t seed = 0; seed < 40 && !found; ++seed) {
            const int n = 20 + (step + 330) % 380;
            TImg img = Photo(n, 1, seed);
            TMemByteStream s;
            SaveCompressedTo(img, s, 50);
            if (s.Data.size() == size_t(n) * 4 + 1 && s.Data.back() == 0) {
                TMemByteStream again;
                SaveCompressedTo(img, again, 50);
                found = true;
                TImg back(0, 0, n, 1);
                EXPECT_EQ(LoadCompressedFrom(back, s), 50);
                for (int k = 0; k < n; ++k) ASSERT_EQ(back.Pixels[k] >> 24, img.Pixels[k] >> 24);
            }
            ASSERT_NE(s.Data.size(), size_t(n) * 4);
        }
    EXPECT_TRUE(found);
}

TEST(Stream, SplitForm) {
    TImg img(0, 0, 2, 2);
    img.Fill(0xFF102030);
    TMemByteStream alpha;
    const std::string path = testing::TempDir() + "split.jpg";
    std::remove(path.c_str());
    SaveCompressedSplitTo(img, 90, alpha, path);
    EXPECT_EQ(alpha.Data, (std::vector<uint8_t>{'r', 0x10, 0x20, 0x30, 0xFF, 0xFF, 0x04}));
    EXPECT_EQ(img.Quality, 0);
    img.At(1, 1) = 0x80FFFFFF;
    SaveCompressedSplitTo(img, 90, alpha, path);
    EXPECT_EQ(alpha.Data, (std::vector<uint8_t>{'q', 0xFF, 0xFF, 0x03, 0x80}));
    TImg jpg;
    EXPECT_EQ(LoadJpegFile(jpg, path, false), 1);
    EXPECT_EQ(jpg.Width, 2);
}

TEST(Stream, LegacyPairCode) {
    // prev = 5; 5 5 02 -> three 5s, next prev 9; 9 'M' -> one 9, prev 'M'; then JPEG (none).
    TImg img(0, 0, 4, 1);
    TMemByteStream s(std::vector<uint8_t>{5, 5, 2, 9, 'M'});
    img.Quality = 33;
    EXPECT_EQ(LoadCompressedFrom(img, s), 33);
    const uint32_t want[4] = {0x05000000, 0x05000000, 0x05000000, 0x09000000};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(img.Pixels[k], want[k]) << k;
    // Not ending in 'M': the stream is raw pixels of the source rectangle.
    TImg raw(0, 0, 2, 1);
    TMemByteStream r(std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_EQ(LoadCompressedFrom(raw, r), 100);
    EXPECT_EQ(raw.Quality, 100);
    EXPECT_EQ(raw.Pixels[0], 0x04030201u);
    EXPECT_EQ(raw.Pixels[1], 0x08070605u);
    // Short 00 00 streams are transparent; an empty stream changes nothing.
    raw.Fill(0xFFFFFFFF);
    TMemByteStream z(std::vector<uint8_t>{0, 0, 7});
    EXPECT_EQ(LoadCompressedFrom(raw, z), 100);
    EXPECT_EQ(raw.Pixels[0], 0u);
    raw.Fill(0xFFFFFFFF);
    TMemByteStream e;
    EXPECT_EQ(LoadCompressedFrom(raw, e), 0);
    EXPECT_EQ(raw.Pixels[0], 0xFFFFFFFFu);
}

TEST(Stream, DamagedCompressedStreamsStayInsideTheRaster) {
    TImg img = Photo(40, 30, 3);
    TMemByteStream good;
    SaveCompressedTo(img, good, 75);
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> d = good.Data;
        if (round % 3 == 0) d.resize(rng() % d.size());
        else
            for (int k = 0; k < 1 + int(rng() % 8); ++k) d[rng() % d.size()] = uint8_t(rng());
        if (round % 5 == 0) {
            d.resize(rng() % 64);
            for (auto& b : d) b = uint8_t(rng() % 3 == 0 ? 0xFF : rng());
        }
        TMemByteStream s(d);
        TImg back(0, 0, 40, 30);
        back.SourceRect = back.Rect;
        LoadCompressedFrom(back, s);
        for (int k = 0; k < 80; ++k) ASSERT_EQ(back.Pixels[40 * 30 + k], 0u) << "spare row written";
    }
    // A cut code leaves the missing alpha values transparent.
    TImg cut(0, 0, 10, 1);
    TMemByteStream c(std::vector<uint8_t>{0, 0, 1, 'r', 1, 2, 3, 0xFF, 0xFF, 0x03});
    cut.Fill(0xFFFFFFFF);
    EXPECT_EQ(LoadCompressedFrom(cut, c), 1);
    EXPECT_EQ(cut.Pixels[0], 0xFF010203u);
    EXPECT_EQ(cut.Pixels[3], 0x00010203u);
}

TEST(Stream, RawStreamRoundTripAndPartialRects) {
    const TRect src(-2, -1, 3, 2);  // 5 x 3
    TImg full(src.Left, src.Top, src.Right, src.Bottom);
    for (int k = 0; k < 15; ++k) full.Pixels[k] = 0x01010101u * uint32_t(k + 1);
    full.SourceRect = src;
    TMemByteStream s;
    full.SaveToStream(s);
    ASSERT_EQ(s.Data.size(), 60u);
    EXPECT_EQ(s.Data[4], 2);  // little-endian words
    // A window of the source reads its part; outside stays transparent.
    TImg win(s, src, TRect(1, 0, 5, 3));
    EXPECT_EQ(win.SourceRect, src);
    EXPECT_EQ(win.At(0, 0), full.At(3, 1));
    EXPECT_EQ(win.At(1, 1), full.At(4, 2));
    EXPECT_EQ(win.At(2, 0), 0u);
    EXPECT_EQ(win.At(0, 2), 0u);
    // Rewriting the window changes only its part of the stream.
    win.Fill(0xDEADBEEF);
    win.SaveToStream(s);
    TImg again(s, src, src);
    EXPECT_EQ(again.At(3, 1), 0xDEADBEEFu);
    EXPECT_EQ(again.At(2, 1), full.At(2, 1));
    EXPECT_EQ(s.Data.size(), 60u);
    // LoadFromStream replaces the buffer for a new size; Reload keeps other pixels.
    TImg img;
    img.LoadFromStream(s, src, TRect(0, 0, 2, 2));
    EXPECT_EQ(img.At(0, 0), full.At(2, 1));
    img.Fill(7);
    img.ReloadFromStream(s, TRect(0, 0, 1, 1));
    EXPECT_EQ(img.At(0, 0), 0x01010101u * 1);
    EXPECT_EQ(img.At(1, 1), 7u);
}

TEST(Stream, FillStreams) {
    // Four bytes hold one pixel for the whole source rectangle.
    TMemByteStream f(std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x80});
    TImg img(f, TRect(0, 0, 3, 2), TRect(0, 0, 3, 2));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(img.Pixels[k], 0x80FF0000u);
    TMemByteStream shortFill(std::vector<uint8_t>{0x11});
    img.ReloadFromStream(shortFill, TRect(0, 0, 3, 2));
    EXPECT_EQ(img.Pixels[5], 0x00000011u);
    // Writing part of the rectangle into a fill expands it first.
    TImg part(1, 1, 3, 2);
    part.Fill(0xFF00FF00);
    part.SourceRect = TRect(0, 0, 3, 2);
    part.SaveToStream(f);
    ASSERT_EQ(f.Data.size(), 24u);
    TImg all(f, TRect(0, 0, 3, 2), TRect(0, 0, 3, 2));
    const uint32_t want[6] = {0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000, 0xFF00FF00, 0xFF00FF00};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(all.Pixels[k], want[k]) << k;
    // A stream longer than the raw size is cut to it; a short one reads zeros past its end.
    TMemByteStream longer(std::vector<uint8_t>(30, 1));
    TImg one(0, 0, 1, 1);
    one.SourceRect = one.Rect;
    one.SaveToStream(longer);
    EXPECT_EQ(longer.Data.size(), 4u);
    TMemByteStream shortRaw(std::vector<uint8_t>(10, 0xFF));
    TImg sr(shortRaw, TRect(0, 0, 3, 2), TRect(0, 0, 3, 2));
    EXPECT_EQ(sr.Pixels[1], 0xFFFFFFFFu);
    EXPECT_EQ(sr.Pixels[2], 0x0000FFFFu);
    EXPECT_EQ(sr.Pixels[5], 0u);
}
