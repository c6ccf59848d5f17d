// Image files with "_M" masks, files written by ImageMagick, damaged files, and the stream
// forms on named streams of a container.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cstdlib>
#include <new>
#include <filesystem>
#include <fstream>
#include <random>
#include <zlib.h>

#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {

class ImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pictavo-imaging-XXXXXX";
        Dir = mkdtemp(tmpl);
        std::filesystem::create_directories(Dir + "/tmp");
        App().TempDir = Dir + "/tmp";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string Path(const std::string& n) const { return Dir + "/" + n; }
    std::string Dir;
};

std::vector<uint8_t> Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void Spit(const std::string& p, const std::vector<uint8_t>& d) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
}

TImg Gradient(int w, int h) {
    TImg img(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.At(x, y) = 0xFF000000u | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x40;
    return img;
}

bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// The largest single allocation through operator new while armed (the loaders' file buffers
// and pixel vectors).
std::atomic<bool> gAllocArmed{false};
std::atomic<size_t> gLargestAlloc{0};

struct TAllocWatch {
    TAllocWatch() {
        gLargestAlloc = 0;
        gAllocArmed = true;
    }
    ~TAllocWatch() { gAllocArmed = false; }
    size_t Largest() const { return gLargestAlloc.load(); }
};

void PutBigEndian(std::vector<uint8_t>& d, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) d[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
}

}  // namespace

void* operator new(size_t n) {
    if (gAllocArmed.load(std::memory_order_relaxed)) {
        size_t cur = gLargestAlloc.load(std::memory_order_relaxed);
        while (n > cur && !gLargestAlloc.compare_exchange_weak(cur, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The standard library also takes memory through the non-throwing form (temporary buffers):
// it must come from the same heap that the replaced delete gives back to.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }

TEST_F(ImageFileTest, MaskFileNames) {
    EXPECT_EQ(MaskFileName("/a/pic.bmp"), "/a/pic_M.bmp");
    EXPECT_EQ(MaskFileName("/a.b/pic"), "/a.b/pic_M");
    EXPECT_EQ(MaskFileName("x.tar.jpg"), "x.tar_M.jpg");
}

TEST_F(ImageFileTest, BmpWithMask) {
    QImage colour(3, 2, QImage::Format_RGB32);
    colour.fill(QColor(10, 20, 30));
    ASSERT_TRUE(colour.save(QString::fromStdString(Path("a.bmp")), "BMP"));
    TImg img;
    ASSERT_EQ(LoadBmpFile(img, Path("a.bmp"), false), 1);
    EXPECT_EQ(img.Rect, TRect(0, 0, 3, 2));
    EXPECT_EQ(img.Pixels[5], 0xFF0A141Eu);  // no mask: opaque
    QImage mask(3, 2, QImage::Format_RGB32);
    mask.fill(QColor(0, 0, 0));
    mask.setPixel(1, 1, qRgb(200, 100, 77));
    ASSERT_TRUE(mask.save(QString::fromStdString(Path("a_M.bmp")), "BMP"));
    ASSERT_EQ(LoadBmpFile(img, Path("a.bmp"), false), 1);
    EXPECT_EQ(img.Pixels[0], 0x000A141Eu);
    EXPECT_EQ(img.Pixels[4], 0x4D0A141Eu);  // blue byte of the mask
    // keepSize: the size must match.
    TImg other(0, 0, 4, 4);
    EXPECT_EQ(LoadBmpFile(other, Path("a.bmp"), true), 0);
    TImg same(0, 0, 3, 2);
    EXPECT_EQ(LoadBmpFile(same, Path("a.bmp"), true), 1);
    // A mask of another size leaves the bitmap's own fourth bytes (opaque here).
    mask.scaled(5, 5).save(QString::fromStdString(Path("a_M.bmp")), "BMP");
    ASSERT_EQ(LoadBmpFile(img, Path("a.bmp"), false), 1);
    EXPECT_EQ(img.Pixels[0], 0xFF0A141Eu);
    // A mask that cannot be read fails the load (as for JPEG); the image stays opaque.
    Spit(Path("a_M.bmp"), {'B', 'M', 1, 2, 3});
    EXPECT_EQ(LoadBmpFile(img, Path("a.bmp"), false), 0);
    EXPECT_EQ(img.Pixels[0], 0xFF0A141Eu);
    EXPECT_EQ(LoadBmpFile(img, Path("missing.bmp"), false), 0);
}

TEST_F(ImageFileTest, JpegWithMaskAndScaling) {
    TImg img = Gradient(40, 30);
    ASSERT_EQ(SaveJpegFile(img, Path("p.jpg"), 95), 1);
    auto data = Slurp(Path("p.jpg"));
    ASSERT_GT(data.size(), 4u);
    EXPECT_EQ(data[0], 0xFF);
    EXPECT_EQ(data[1], 0xD8);
    TImg back;
    ASSERT_EQ(LoadJpegFile(back, Path("p.jpg"), false), 1);
    ASSERT_EQ(back.Width, 40);
    EXPECT_EQ(back.Rect, TRect(0, 0, 40, 30));
    for (int k = 0; k < 1200; ++k) {
        ASSERT_EQ(back.Pixels[k] >> 24, 255u);
        for (int sh = 0; sh < 24; sh += 8)
            ASSERT_NEAR(int((back.Pixels[k] >> sh) & 255), int((img.Pixels[k] >> sh) & 255), 12);
    }
    // The mask's blue bytes become alpha.
    TImg mask(0, 0, 40, 30);
    mask.Fill(0xFF000000);
    mask.FillRect(TRect(0, 0, 20, 30), 0xFFFFFFFF);
    ASSERT_EQ(SaveJpegFile(mask, Path("p_M.jpg"), 100), 1);
    ASSERT_EQ(LoadJpegFile(back, Path("p.jpg"), false), 1);
    EXPECT_GT(back.At(2, 5) >> 24, 240u);
    EXPECT_LT(back.At(38, 5) >> 24, 15u);
    // scaleToSize never reads the mask and maps rows and columns nearest.
    TImg small(0, 0, 4, 3);
    ASSERT_EQ(LoadJpegFile(small, Path("p.jpg"), true), 1);
    EXPECT_EQ(small.Rect, TRect(0, 0, 4, 3));
    EXPECT_EQ(small.At(3, 2) >> 24, 255u);
    EXPECT_NEAR(int((small.At(3, 2) >> 16) & 255), 30 * 255 / 40, 12);
    // An undecodable mask: result 0, the image stays opaque.
    Spit(Path("p_M.jpg"), {0xFF, 0xD8, 0xFF, 0x00});
    EXPECT_EQ(LoadJpegFile(back, Path("p.jpg"), false), 0);
    EXPECT_EQ(back.At(38, 5) >> 24, 255u);
    // Quality below 0 means 100; one-pixel images are written with a padding column.
    TImg dot(0, 0, 1, 1);
    dot.Fill(0xFF808080);
    ASSERT_EQ(SaveJpegFile(dot, Path("dot.jpg"), -1), 1);
    TImg d2;
    ASSERT_EQ(LoadJpegFile(d2, Path("dot.jpg"), false), 1);
    EXPECT_EQ(d2.Width, 2);
    EXPECT_EQ(d2.Height, 2);
}

TEST_F(ImageFileTest, PngWithAndWithoutAlpha) {
    TImg img = Gradient(9, 7);
    img.At(3, 3) = 0x00000000;
    img.At(4, 3) = 0x80FF0000;
    ASSERT_EQ(SavePngFile(img, Path("a.png"), true), 1);
    TImg back;
    ASSERT_EQ(LoadPngFile(back, Path("a.png")), 1);
    EXPECT_EQ(back.Rect, TRect(0, 0, 9, 7));
    for (int k = 0; k < 63; ++k) ASSERT_EQ(back.Pixels[k], img.Pixels[k]) << k;
    ASSERT_EQ(SavePngFile(img, Path("b.png"), false), 1);
    ASSERT_EQ(LoadPngFile(back, Path("b.png")), 1);
    EXPECT_EQ(back.At(4, 3), 0xFFFF0000u);
    EXPECT_EQ(back.At(0, 0), img.At(0, 0));
    EXPECT_EQ(SavePngFile(img, Dir + "/no/such/dir/x.png", true), 0);
}

TEST_F(ImageFileTest, FilesWrittenByImageMagickLoad) {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick convert is not installed";
    const std::string d = Dir;
    ASSERT_EQ(std::system(("convert -size 16x8 gradient:red-blue " + d + "/g.bmp && "
                           "convert -size 16x8 gradient:red-blue -quality 90 " + d + "/g.jpg && "
                           "convert -size 16x8 gradient:red-blue -alpha set -channel A -evaluate set 50% +channel " +
                           d + "/ga.png && "
                           "convert -size 4x4 xc:white -fill red -draw 'point 1,1' -transparent red PNG8:" + d + "/pal.png && "
                           "convert -size 4x4 xc:white -fill red -draw 'point 1,1' -transparent red PNG24:" + d +
                           "/key.png && "
                           "convert -size 16x8 xc:gray50 BMP3:" + d + "/g3.bmp && "
                           "convert -size 16x8 gradient:white-black -depth 16 " + d + "/g16.png && "
                           "convert -size 16x8 gradient:red-blue -interlace JPEG " + d + "/prog.jpg")
                              .c_str()),
              0);
    TImg img;
    ASSERT_EQ(LoadBmpFile(img, d + "/g.bmp", false), 1);
    EXPECT_EQ(img.Width, 16);
    EXPECT_GT((img.At(0, 0) >> 16) & 255, 200u);
    EXPECT_EQ(img.At(0, 0) >> 24, 255u);
    ASSERT_EQ(LoadBmpFile(img, d + "/g3.bmp", false), 1);
    EXPECT_NEAR(int(img.At(5, 5) & 255), 128, 2);
    ASSERT_EQ(LoadJpegFile(img, d + "/g.jpg", false), 1);
    EXPECT_EQ(img.Height, 8);
    ASSERT_EQ(LoadJpegFile(img, d + "/prog.jpg", false), 1);
    EXPECT_EQ(img.Width, 16);
    ASSERT_EQ(LoadPngFile(img, d + "/ga.png"), 1);
    EXPECT_NEAR(int(img.At(3, 3) >> 24), 128, 1);
    ASSERT_EQ(LoadPngFile(img, d + "/pal.png"), 1);
    EXPECT_EQ(img.At(1, 1) >> 24, 0u);
    EXPECT_EQ(img.At(0, 0), 0xFFFFFFFFu);
    ASSERT_EQ(LoadPngFile(img, d + "/key.png"), 1);  // transparent colour
    EXPECT_EQ(img.At(1, 1) >> 24, 0u);
    EXPECT_EQ(img.At(2, 1), 0xFFFFFFFFu);
    ASSERT_EQ(LoadPngFile(img, d + "/g16.png"), 1);
    EXPECT_EQ(img.At(0, 0), 0xFFFFFFFFu);
}

TEST_F(ImageFileTest, DamagedFilesFailCleanly) {
    TImg src = Gradient(30, 20);
    ASSERT_EQ(SaveJpegFile(src, Path("ok.jpg"), 80), 1);
    ASSERT_EQ(SavePngFile(src, Path("ok.png"), true), 1);
    QImage q(30, 20, QImage::Format_RGB32);
    q.fill(Qt::red);
    ASSERT_TRUE(q.save(QString::fromStdString(Path("ok.bmp")), "BMP"));
    std::mt19937 rng(5);
    for (const char* name : {"ok.jpg", "ok.png", "ok.bmp"}) {
        const auto good = Slurp(Path(name));
        for (int round = 0; round < 60; ++round) {
            auto d = good;
            if (round % 2) d.resize(rng() % d.size());
            else
                for (int k = 0; k < 6; ++k) d[rng() % d.size()] = uint8_t(rng());
            const std::string ext = std::string(name).substr(2);
            const std::string p = Path("bad" + ext);
            Spit(p, d);
            TImg img(0, 0, 2, 2);
            img.Fill(0x12345678);
            int r = ext == ".jpg" ? LoadJpegFile(img, p, false) : ext == ".png" ? LoadPngFile(img, p) : LoadBmpFile(img, p, false);
            if (r == 0) {
                // A failed load leaves the raster as it was.
                EXPECT_EQ(img.Width, 2);
                EXPECT_EQ(img.Pixels[0], 0x12345678u);
            } else {
                EXPECT_FALSE(img.IsEmpty());
            }
        }
    }
    // Huge declared sizes are refused before allocating.
    std::vector<uint8_t> png = Slurp(Path("ok.png"));
    png[16] = 0x7F;  // width 0x7F00001E
    Spit(Path("huge.png"), png);
    TImg img;
    EXPECT_EQ(LoadPngFile(img, Path("huge.png")), 0);
}

TEST_F(ImageFileTest, StreamFormsOnNamedStreams) {
    TPFile file("");
    TVFile raw(file, "Img!1");
    TImg img = Gradient(6, 5);
    img.Rect = img.SourceRect = TRect(-3, -2, 3, 3);
    img.SaveToVFile(raw);
    EXPECT_EQ(img.SourceFile, &raw);
    EXPECT_EQ(raw.Size(), 6 * 5 * 4);
    TImg back(raw, img.SourceRect, TRect(-1, -1, 2, 2));
    EXPECT_EQ(back.SourceFile, &raw);
    EXPECT_EQ(back.At(0, 0), img.At(2, 1));
    back.Fill(0xFF00FF00);
    back.SaveToVFile(raw);
    TImg whole;
    whole.LoadFromVFile(raw, img.SourceRect, img.SourceRect);
    EXPECT_EQ(whole.At(2, 1), 0xFF00FF00u);
    EXPECT_EQ(whole.At(0, 0), img.At(0, 0));

    TVFile comp(file, "Img!0");
    comp.Write("junk that is longer than the result will be, to be cleared first", 60);
    TImg alpha(0, 0, 5, 5);
    alpha.Fill(0x80FFFFFF);
    SaveCompressed(alpha, comp, 70);
    EXPECT_EQ(comp.Size(), 10);
    TImg b2(0, 0, 5, 5);
    EXPECT_EQ(LoadCompressed(b2, comp), 1);
    EXPECT_EQ(b2.Pixels[24], 0x80FFFFFFu);
    TImg q = Gradient(5, 5);
    SaveCompressed(q, comp, 70);
    EXPECT_EQ(LoadCompressed(b2, comp), 70);
    EXPECT_EQ(b2.Pixels[0] >> 24, 255u);

    TVFile dump(file, "dump");
    TImg three(0, 0, 3, 1);
    three.Pixels[0] = 0xFFFFFFFF;
    three.Pixels[2] = 0xFFFF0000;
    three.Write16Color(dump);
    EXPECT_EQ(dump.Size(), 2);
    dump.Seek(0);
    EXPECT_EQ(dump.ReadChar(), 0x0F);
    EXPECT_EQ(dump.ReadChar(), 0x99);
}

// A picture whose header claims more than the largest board, and a picture file larger than its
// header's picture can be, are refused from the header: nothing near the claimed pixels or the
// file's size is allocated, and a sparse file of 1.5 GB is not read.
TEST_F(ImageFileTest, HugeClaimsAndHugeFilesAreRefusedBeforeReadingOrAllocating) {
    TImg src = Gradient(4, 3);
    ASSERT_EQ(SavePngFile(src, Path("small.png"), true), 1);
    ASSERT_EQ(SaveJpegFile(src, Path("small.jpg"), 80), 1);
    const std::vector<uint8_t> png = Slurp(Path("small.png"));
    const std::vector<uint8_t> jpeg = Slurp(Path("small.jpg"));
    auto claim = [&](uint32_t w, uint32_t h) {
        std::vector<uint8_t> d = png;
        PutBigEndian(d, 16, w);
        PutBigEndian(d, 20, h);
        // The header chunk's check word follows its data, so the claim reads as valid.
        PutBigEndian(d, 29, uint32_t(crc32(0, d.data() + 12, 17)));
        return d;
    };
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        uintmax_t SparseSize; // 0: the bytes as they are
    } cases[] = {
        {"claim16000.png", claim(16000, 16000), 0},
        {"claim40000x1.png", claim(40000, 1), 0},
        {"sparse.png", png, uintmax_t(3) << 29},
        {"sparse.jpg", jpeg, uintmax_t(3) << 29},
    };
    for (Case& c : cases) {
        const std::string p = Path(c.Name);
        Spit(p, c.Bytes);
        if (c.SparseSize) std::filesystem::resize_file(p, c.SparseSize);
        TImg img;
        int r;
        {
            TAllocWatch watch;
            r = std::string(c.Name).ends_with(".jpg") ? LoadJpegFile(img, p, false) : LoadPngFile(img, p);
            EXPECT_LT(watch.Largest(), size_t(1) << 20) << c.Name;
        }
        EXPECT_EQ(r, 0) << c.Name;
        EXPECT_TRUE(img.IsEmpty()) << c.Name;
        std::filesystem::remove(p);
    }
    // The header's size against the limit, and a picture within it still loads.
    int64_t w = 0, h = 0;
    ASSERT_TRUE(ReadPictureHeaderSize(Path("small.jpg"), w, h));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_FALSE(PictureSizeAllowed(16000, 16000));
    EXPECT_TRUE(PictureSizeAllowed(7000, 7000));
    TImg img;
    EXPECT_EQ(LoadPngFile(img, Path("small.png")), 1);
    EXPECT_EQ(img.Width, 4);
}

// A file named as a bitmap or an icon that holds another format (here a GIF whose screen claims
// 2 x 19458 or 258 x 32768 pixels) is not decoded by the reader its content would pick: that
// reader's size was never checked against the largest board.
TEST_F(ImageFileTest, PicturesOfAnotherFormatUnderABitmapOrIconNameAreRefused) {
    const std::vector<uint8_t> tall = {'G', 'I', 'F', '8', '9', 'a', 0x02, 0x00, 0x02, 0x4C, 0x80, 0, 0, 0, 0,
                                       0xFF, 0xFF, 0xFF, 0x21, 0x2C, 'G', 'I', 'F', '8', '9', 'a', 0, 0, 0x02, 0,
                                       0x02, 0x02, 0x02, 0x3B};
    std::vector<uint8_t> wide = tall;
    wide[6] = 0x02, wide[7] = 0x01, wide[8] = 0x00, wide[9] = 0x80;
    for (const auto& [name, bytes] : {std::pair{"tall.bmp", tall}, std::pair{"wide.bmp", wide},
                                      std::pair{"tall.ico", tall}, std::pair{"wide.ico", wide}}) {
        const std::string p = Path(name);
        Spit(p, bytes);
        TImg img;
        TAllocWatch watch;
        const bool loaded = std::string(name).ends_with(".bmp") ? LoadBmpFile(img, p, false) != 0 : LoadIconPicture(img, p);
        EXPECT_LT(watch.Largest(), size_t(1) << 20) << name;
        EXPECT_FALSE(loaded) << name;
        EXPECT_TRUE(img.IsEmpty()) << name;
    }
}
