// Image parts: page streams with repeats, insert/delete/swap, packing, lazy decoding, drawing
// (plain, transformed, with a transition between pages), compression for saving, the HTML JPEG
// export with its set-aside streams, save and open through the container, damaged pages.
#include <cmath>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/ImageCodec.h"
#include "imaging/AnimEffect.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/File.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {

using Bytes = std::vector<uint8_t>;

TImg Solid(int w, int h, uint32_t c) {
    TImg img(0, 0, w, h);
    img.Fill(c);
    return img;
}

// Distinct opaque pixels, so that every misplaced pixel shows.
TImg Pattern(int w, int h, uint32_t seed) {
    TImg img(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.At(x, y) = 0xFF000000u | (seed << 16) | uint32_t(y << 8) | uint32_t(x);
    return img;
}

Bytes StreamBytes(TVFile& f) {
    Bytes b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

Bytes RawBytes(const TImg& img) {
    Bytes b;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) {
            const uint32_t v = img.At(x, y);
            for (int k = 0; k < 4; ++k)
                b.push_back(uint8_t(v >> (8 * k)));
        }
    return b;
}

class ImagePart : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallImageObjKind();
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Img", okImage);
        Part->Width = 4;
        Part->Height = 2;
        Data = ImageObjData(Part);
    }
    void TearDown() override {
        Root.reset();
        ResetExportDuplicates();
    }

    // Pages given as rasters (null = an empty repeat page).
    // A fresh part of the same path and size.
    void SetPages(const std::vector<const TImg*>& pages) {
        const int w = Part->Width, h = Part->Height;
        delete Part;
        Root->Container->DeleteObjStreamsByPath("Doc/Img", false);
        Part = new TObj(Root.get(), "Img", okImage);
        Part->Width = w;
        Part->Height = h;
        Data = ImageObjData(Part);
        Part->Pages.resize(pages.size());
        for (size_t k = 0; k < pages.size(); ++k) {
            TVFile* f = Page(int(k));
            f->Clear();
            if (pages[k])
                f->Write(RawBytes(*pages[k]).data(), int32_t(pages[k]->Width * pages[k]->Height * 4));
        }
    }
    // Page stream n (opened when missing), with every cache released so that the test may
    // write into it.
    TVFile* Page(int n) {
        if (n >= int(Data->PageFiles.size())) Data->GetPageFile(n, false);
        Data->DropPageCache(-1);
        return Data->PageFiles[size_t(n)].get();
    }
    TVFile Named(const std::string& name) { return TVFile(Root->Container, name); }
    // A new document on the file at path, for a part of the same path.
    static std::unique_ptr<TObj> OpenDocument(const std::string& path) {
        auto doc = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        delete doc->Container;
        doc->Container = NewPFile(path);
        doc->Container->RootObj = doc.get();
        return doc;
    }
    // Saves the document to path, runs check on the part as a document opened from that file
    // holds it (its pages read from the file), and removes the file.
    void FromSavedFile(const std::string& path, const std::function<void(TImageObjData*)>& check) {
        Data->Save();
        ASSERT_EQ(SaveContainer(*Root->Container, path, true, 0, 0), 0);
        {
            auto doc = OpenDocument(path);
            ASSERT_TRUE(doc->Container->IsOpen());
            FileM().FlushAll();
            TObj* img = new TObj(doc.get(), "Img", okImage);
            img->Width = Part->Width;
            img->Height = Part->Height;
            check(ImageObjData(img));
        }
        std::filesystem::remove(path);
    }
    // Deletes the part, whose kept samples give their bytes back to the caches' budget (which
    // then holds `before` again), and puts a fresh part in its place for TearDown.
    void DeletePartExpectingCacheAt(int64_t before) {
        delete Part;
        Part = nullptr;
        EXPECT_EQ(FileM().CacheBytes, before);
        Part = new TObj(Root.get(), "Img", okImage);
        Data = ImageObjData(Part);
    }
    bool Shows(int n, const TImg& img) { return Data->PageEquals(n, img); }

    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TImageObjData* Data = nullptr;
    const TImg A = Pattern(4, 2, 0xA), B = Pattern(4, 2, 0xB), C = Pattern(4, 2, 0xC);
};

} // namespace

TEST_F(ImagePart, KindServesBothImageKinds) {
    ASSERT_NE(Data, nullptr);
    EXPECT_EQ(Data->PageStreamName(3), "Doc/Img!3");
    EXPECT_EQ(RegisteredKind(okImage), &CreateImageObjData);
    EXPECT_EQ(RegisteredKind(okJImage), &CreateImageObjData);
    EXPECT_EQ(Data->Owner, Part);
    EXPECT_EQ(Data->Kind(), okImage);
    TObj* j = new TObj(Root.get(), "J", okJImage);
    ASSERT_NE(ImageObjData(j), nullptr);
    EXPECT_EQ(ImageObjData(j)->Kind(), okJImage);
    EXPECT_EQ(ImageObjData(Root.get()), nullptr); // a figure root has no image data
    delete j;
    SetPages({&A});
    // The model reaches the pages through the kind's image-pages group.
    TKindImagePages* pages = Part->KindData->AsImagePages();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Part->KindData->AsWorkImage(), pages);
    EXPECT_EQ(pages->GetPageFile(0, false), Data->GetPageFile(0, false));
    EXPECT_TRUE(pages->PageEquals(0, &A));
    EXPECT_FALSE(pages->PageEquals(0, nullptr));
}

TEST_F(ImagePart, RepeatPagesShowTheEarlierPicture) {
    SetPages({&A, nullptr, nullptr});
    for (int n = 0; n < 3; ++n)
        EXPECT_TRUE(Shows(n, A)) << n;
    EXPECT_TRUE(Data->IsSameAsPrevPage(1));
    EXPECT_TRUE(Data->IsSameAsPrevPage(2));
    EXPECT_TRUE(Data->IsSameAsPrevPage(0)); // nothing later holds an image
    EXPECT_TRUE(Data->IsSameAsPrevPage(7)); // beyond the streams
    Part->Pages.resize(11);
    EXPECT_FALSE(Data->IsSameAsPrevPage(0));
    Part->Pages.resize(3);
    SetPages({&A, nullptr, &B});
    EXPECT_FALSE(Data->IsSameAsPrevPage(0));
    EXPECT_FALSE(Data->IsSameAsPrevPage(2));
    // An empty page 0 is transparent: nothing to draw, and no raster decoded for it.
    SetPages({nullptr});
    TImg dest(-4, -4, 4, 4);
    Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ(dest.Pixels[k], 0u);
    EXPECT_FALSE(Root->Container->HasStream("Doc/Img!0i"));
    // So is a transparent fill; a coloured fill covers the whole part.
    for (uint32_t fill : {0x00FFFFFFu, 0x80FF0000u}) {
        Page(0)->Clear();
        Page(0)->WriteUInt(fill);
        TImg d(-4, -4, 4, 4);
        d.Fill(0xFF000000);
        Data->Draw(d, d.Rect, ObjTransform{}, 255);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool in = fill >> 24 && x >= 2 && x < 6 && y >= 3 && y < 5;
                ASSERT_EQ(d.At(x, y), in ? 0xFF800000u : 0xFF000000u) << x << "," << y;
            }
        EXPECT_FALSE(Root->Container->HasStream("Doc/Img!0i"));
    }
    // Page indices far beyond the part's pages open no streams.
    EXPECT_EQ(Data->GetPageFile(1000000, false), Data->GetPageFile(0, false));
    EXPECT_EQ(Data->PageFiles.size(), 1u);
}

TEST_F(ImagePart, StorePageFoldsIdenticalNeighboursAndGrowsThePart) {
    SetPages({&A, &B});
    TImg same(A);
    Data->StorePage(1, same);
    EXPECT_EQ(Page(1)->Size(), 0); // became a repeat of page 0
    EXPECT_TRUE(Shows(1, A));
    // A smaller raster is padded centred to the part's size.
    TImg small = Solid(2, 2, 0xFF00FF00);
    Data->StorePage(1, small);
    EXPECT_EQ(small.Width, 4);
    TImg expect(0, 0, 4, 2);
    expect.FillRect(TRect{1, 0, 3, 2}, 0xFF00FF00);
    EXPECT_TRUE(Shows(1, expect));
    // A larger raster grows the part; the other pages are re-cut around the centre.
    TImg big = Solid(6, 4, 0xFFFF0000);
    Data->StorePage(1, big);
    EXPECT_EQ(Part->Width, 6);
    EXPECT_EQ(Part->Height, 4);
    EXPECT_TRUE(Shows(1, Solid(6, 4, 0xFFFF0000)));
    TImg grownA(0, 0, 6, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            grownA.At(x + 1, y + 1) = A.At(x, y);
    EXPECT_TRUE(Shows(0, grownA));
    // n < 0 is the current page.
    Part->PagePos = 1.6;
    TImg c = Solid(6, 4, 0xFF0000FF);
    Data->StorePage(-1, c);
    EXPECT_TRUE(Shows(1, c));
}

TEST_F(ImagePart, InsertDeleteAndSwapKeepTheRightPictures) {
    struct Case {
        const char* what;
        std::vector<const TImg*> before;
        std::function<void(TImageObjData*)> op;
        std::vector<const TImg*> shows; // what each page shows afterwards (null = transparent fill)
        std::vector<bool> empty;        // which page streams are repeats afterwards
    };
    const TImg T(0, 0, 4, 2);
    const std::vector<Case> cases = {
        {"delete 0 of [A, -, B]",
         {&A, nullptr, &B},
         [](TImageObjData* d) { d->DeletePage(0); },
         {&A, &B},
         {false, false}},
        {"delete 1 of [A, B, -]",
         {&A, &B, nullptr},
         [](TImageObjData* d) { d->DeletePage(1); },
         {&A, &B},
         {false, false}},
        {"insert -1 at 1 of [A, B]",
         {&A, &B},
         [](TImageObjData* d) { d->InsertPage(-1, 1); },
         {&A, &T, &B},
         {false, false, false}},
        {"insert 0 at 0 of [A, B]",
         {&A, &B},
         [](TImageObjData* d) { d->InsertPage(0, 0); },
         {&A, &A, &B},
         {false, true, false}},
        {"insert 1 at 0 of [A, B]",
         {&A, &B},
         [](TImageObjData* d) { d->InsertPage(1, 0); },
         {&B, &A, &B},
         {false, false, false}},
        {"insert 0 at 2 of [A, B]",
         {&A, &B},
         [](TImageObjData* d) { d->InsertPage(0, 2); },
         {&A, &B, &A},
         {false, false, false}},
        {"swap 0, 2 of [A, -, B]",
         {&A, nullptr, &B},
         [](TImageObjData* d) { d->SwapPages(0, 2); },
         {&B, &A, &A},
         {false, false, false}},
        {"swap 1, 2 of [A, -, B, -]",
         {&A, nullptr, &B, nullptr},
         [](TImageObjData* d) { d->SwapPages(1, 2); },
         {&A, &B, &A, &B},
         {false, false, false, false}},
        // The page operations the model and the board call on any kind's data.
        {"kind insert 1 at 0 of [A, B]",
         {&A, &B},
         [](TImageObjData* d) { static_cast<TKindData*>(d)->InsertPage(1, 0); },
         {&B, &A, &B},
         {false, false, false}},
        {"kind delete 1 of [A, B, -]",
         {&A, &B, nullptr},
         [](TImageObjData* d) { static_cast<TKindData*>(d)->DeletePage(1); },
         {&A, &B},
         {false, false}},
        {"kind swap 0, 2 of [A, -, B]",
         {&A, nullptr, &B},
         [](TImageObjData* d) { static_cast<TKindData*>(d)->SwapPages(0, 2); },
         {&B, &A, &A},
         {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        SetPages(c.before);
        c.op(Data);
        ASSERT_EQ(Data->PageFiles.size(), c.shows.size());
        for (size_t k = 0; k < c.shows.size(); ++k) {
            EXPECT_EQ(Data->PageFiles[k]->Size() == 0, c.empty[k]) << k;
            // Every page stream is found under its own number.
            EXPECT_TRUE(Data->PageFiles[k]->IsNamed(Data->PageStreamName(int(k)))) << k;
            if (c.shows[k] == &T) {
                TVFile* f = Data->GetPageFile(int(k), false);
                EXPECT_EQ(StreamBytes(*f), (Bytes{0, 0, 0, 0})) << k;
            } else {
                EXPECT_TRUE(Shows(int(k), *c.shows[k])) << k;
            }
        }
        // No page stream is left behind beyond the last page.
        TVFile beyond = Named(Data->PageStreamName(int(c.shows.size())));
        EXPECT_EQ(beyond.Size(), 0);
    }
}

TEST_F(ImagePart, PackingAndUnpackingOfEqualPages) {
    SetPages({&A, &A, &B, &B, &B, &A});
    Data->PackSamePages(-1);
    const std::vector<int32_t> packed = {32, 0, 32, 0, 0, 32};
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(Page(k)->Size(), packed[size_t(k)]) << k;
    const std::vector<const TImg*> shows = {&A, &A, &B, &B, &B, &A};
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(Shows(k, *shows[size_t(k)])) << k;
    // One page: its own copy, and the page after it keeps its picture.
    Data->UnpackSamePages(3);
    EXPECT_EQ(Page(3)->Size(), 32);
    EXPECT_EQ(Page(4)->Size(), 32);
    EXPECT_EQ(Page(1)->Size(), 0);
    // All pages.
    Data->UnpackSamePages(-1);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Page(k)->Size(), 32) << k;
        EXPECT_TRUE(Shows(k, *shows[size_t(k)])) << k;
    }
    // Repeat streams dropped by the container are written under their names again.
    Data->PackSamePages(-1);
    Root->Container->DropEmptyStreams();
    // Dropped, or re-bound empty by the kind data when the container re-opens its streams.
    EXPECT_TRUE(!Root->Container->HasStream("Doc/Img!1") ||
                TVFile(Root->Container, "Doc/Img!1").Size() == 0);
    Data->UnpackSamePages(1);
    EXPECT_EQ(StreamBytes(*std::make_unique<TVFile>(Root->Container, "Doc/Img!1")), RawBytes(A));
    // An empty page 0 gets a transparent fill.
    SetPages({nullptr, &A});
    Data->UnpackSamePages(-1);
    EXPECT_EQ(StreamBytes(*Page(0)), (Bytes{0, 0, 0, 0}));
    // Packing one page compares it with the page before only.
    SetPages({&A, &B, &B});
    Data->PackSamePages(1);
    EXPECT_EQ(Page(1)->Size(), 32);
    Data->PackSamePages(2);
    EXPECT_EQ(Page(2)->Size(), 0);
}

TEST_F(ImagePart, CompressedPagesDecodeOnceIntoTheirCache) {
    // One colour with varying alpha: the compressed form is exact.
    TImg pic(0, 0, 4, 2);
    for (int k = 0; k < 8; ++k)
        pic.Pixels[k] = uint32_t(k * 30) << 24 | 0x00336699;
    Part->Pages.resize(2);
    SaveCompressed(pic, *Page(0), 80);
    const Bytes stored = StreamBytes(*Page(0));
    ASSERT_TRUE(Data->IsCompressedPage(*Page(0)));
    TVFile* cache = Data->GetPageFile(1, false); // the repeat page reaches page 0
    ASSERT_NE(cache, Data->PageFiles[0].get());
    EXPECT_TRUE(cache->IsNamed("Doc/Img!0i"));
    EXPECT_EQ(cache->Size(), 4 * 2 * 4 + 1);
    Bytes expect = RawBytes(pic);
    expect.push_back(0);
    EXPECT_EQ(StreamBytes(*cache), expect);
    EXPECT_EQ(Data->GetPageFile(0, false), cache); // decoded once, reused
    EXPECT_EQ(Data->GetPageFile(1, false), cache);
    // Released unchanged: the page keeps its compressed bytes, the cache stream is emptied.
    Data->DropPageCache(-1);
    EXPECT_EQ(StreamBytes(*Page(0)), stored);
    EXPECT_EQ(Named("Doc/Img!0i").Size(), 0);
    // Rewritten through the raster's raw writer: the page becomes that raw picture.
    cache = Data->GetPageFile(0, false);
    TImg changed = Pattern(4, 2, 0x5);
    changed.SaveToVFile(*cache);
    EXPECT_EQ(cache->Size(), 32);
    Data->DropPageCache(0);
    EXPECT_EQ(StreamBytes(*Page(0)), RawBytes(changed));
    // A 4-byte fill written into the cache also goes back.
    SaveCompressed(pic, *Page(0), 80);
    cache = Data->GetPageFile(0, false);
    cache->Clear();
    cache->WriteUInt(0x80FF0000);
    Data->DropPageCache(0);
    EXPECT_EQ(StreamBytes(*Page(0)), (Bytes{0, 0, 0xFF, 0x80}));
}

TEST_F(ImagePart, DrawsPlainAndTransformedWithExactPixels) {
    SetPages({&A});
    // Plain: the part's centre at the target's origin; page pixel (x, y) lands on (x - 2, y - 1).
    TImg dest(-3, -2, 3, 2);
    Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
    for (int y = -2; y < 2; ++y)
        for (int x = -3; x < 3; ++x) {
            const int px = x + 2, py = y + 1;
            const uint32_t want = px >= 0 && px < 4 && py >= 0 && py < 2 ? A.At(px, py) : 0;
            EXPECT_EQ(dest.At(x + 3, y + 2), want) << x << "," << y;
        }
    // Moved by whole pixels, clipped: nothing outside the clip is touched.
    TImg d2(-3, -2, 3, 2);
    Data->Draw(d2, TRect{0, -2, 3, 2}, ObjTransform::Translation(1, 0), 255);
    for (int y = -2; y < 2; ++y)
        for (int x = -3; x < 3; ++x) {
            const int px = x - 1 + 2, py = y + 1;
            const bool in = x >= 0 && px >= 0 && px < 4 && py >= 0 && py < 2;
            EXPECT_EQ(d2.At(x + 3, y + 2), in ? A.At(px, py) : 0u) << x << "," << y;
        }
    // Quarter turn: view (x, y) comes from local (y, -x).
    ObjTransform rot;
    const double inv[6] = {0, 1, 0, -1, 0, 0}, fwd[6] = {0, -1, 0, 1, 0, 0};
    std::copy(inv, inv + 6, rot.Inv);
    std::copy(fwd, fwd + 6, rot.Fwd);
    TImg d3(-3, -3, 3, 3);
    Data->Draw(d3, d3.Rect, rot, 255);
    for (int y = -3; y < 3; ++y)
        for (int x = -3; x < 3; ++x) {
            const double su = (y + 0.5) + 2.0, sv = -(x + 0.5) + 1.0;
            const bool in = su >= 0 && su < 4 && sv >= 0 && sv < 2;
            const uint32_t want = in ? A.At(int(su), int(sv)) : 0u;
            EXPECT_EQ(d3.At(x + 3, y + 3), want) << x << "," << y;
        }
    // Half opacity over an opaque target follows the blend rule.
    TImg d4(-2, -1, 2, 1);
    d4.Fill(0xFF000000);
    Data->Draw(d4, d4.Rect, ObjTransform{}, 128);
    const uint32_t s = A.At(0, 0);
    const uint32_t e = (128 * 255 + 128) / 255;
    auto ch = [&](int sh) { return ((e * ((s >> sh) & 255) + (255 - e) * 0 + 127) / 255) << sh; };
    EXPECT_EQ(d4.At(0, 0), 0xFF000000u | ch(16) | ch(8) | ch(0));
}

TEST_F(ImagePart, DrawsTheTransitionAtAFractionalPage) {
    const TImg red = Solid(4, 2, 0xFFFF0000), blue = Solid(4, 2, 0xFF0000FF);
    SetPages({&red, &blue});
    Part->PagePos = 0.5;
    Part->PageIndex = 0;
    // Wipe from the left over the whole step: at 0.5 the left two columns show page 1.
    Part->Settings.EffectWord = 2u << 16 | 1u << 8 | 16u;
    EXPECT_DOUBLE_EQ(ImageObjEffectRate(Part), 0.5);
    TImg dest(-2, -1, 2, 1);
    Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(dest.At(x, y), x < 2 ? 0xFF0000FFu : 0xFFFF0000u) << x;
    // A clip that reads only a window of the page keeps the picture's own columns.
    TImg win(-2, -1, 2, 1);
    Data->Draw(win, TRect{-1, -1, 1, 1}, ObjTransform{}, 255);
    for (int y = 0; y < 2; ++y) {
        EXPECT_EQ(win.At(0, y), 0u);
        EXPECT_EQ(win.At(1, y), 0xFF0000FFu);
        EXPECT_EQ(win.At(2, y), 0xFFFF0000u);
        EXPECT_EQ(win.At(3, y), 0u);
    }
    // Transformed (quarter turn): the mixed picture is turned as a whole.
    ObjTransform rot;
    const double inv[6] = {0, 1, 0, -1, 0, 0}, fwd[6] = {0, -1, 0, 1, 0, 0};
    std::copy(inv, inv + 6, rot.Inv);
    std::copy(fwd, fwd + 6, rot.Fwd);
    TImg d3(-3, -3, 3, 3);
    Data->Draw(d3, d3.Rect, rot, 255);
    for (int y = -3; y < 3; ++y)
        for (int x = -3; x < 3; ++x) {
            const double su = (y + 0.5) + 2.0, sv = -(x + 0.5) + 1.0;
            const bool in = su >= 0 && su < 4 && sv >= 0 && sv < 2;
            const uint32_t want = !in ? 0u : int(su) < 2 ? 0xFF0000FFu : 0xFFFF0000u;
            EXPECT_EQ(d3.At(x + 3, y + 3), want) << x << "," << y;
        }
    // Effect time 2 (0.5 s) of a 1000 ms page: no transition before the last half of the step.
    Part->Settings.EffectWord = 2u << 16 | 1u << 8 | 2u;
    Part->Settings.PageTime = 1000;
    Part->PagePos = 0.25;
    EXPECT_DOUBLE_EQ(ImageObjEffectRate(Part), 0.0);
    TImg d5(-2, -1, 2, 1);
    Data->Draw(d5, d5.Rect, ObjTransform{}, 255);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(d5.Pixels[k], 0xFFFF0000u);
    Part->PagePos = 0.75;
    EXPECT_DOUBLE_EQ(ImageObjEffectRate(Part), 0.5);
    // A transparent page with a transition set still draws the incoming page.
    const TImg clear(0, 0, 4, 2);
    SetPages({nullptr, &blue});
    Part->Settings.EffectWord = 4u << 16 | 16u; // blend
    Part->PagePos = 0.5;
    TImg d6(-2, -1, 2, 1);
    Data->Draw(d6, d6.Rect, ObjTransform{}, 255);
    EXPECT_EQ(d6.At(0, 0), 0x7F00007Fu);
}

TEST_F(ImagePart, WorkImageIsDrawnAndCommittedAsTheOnlyPage) {
    SetPages({&A, &B, nullptr});
    Part->PagePos = 1;
    Part->PageIndex = 1;
    TImg* work = Data->GetWorkImg(true);
    ASSERT_NE(work, nullptr);
    work->Fill(0xFF123456);
    TImg dest(-2, -1, 2, 1);
    Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(dest.Pixels[k], 0xFF123456u);
    EXPECT_EQ(Data->GetPixel(99, -5), 0xFF123456u);
    Data->CommitWorkImg();
    EXPECT_EQ(Data->WorkImg, nullptr);
    EXPECT_TRUE(Shows(0, Solid(4, 2, 0xFF123456)));
    EXPECT_EQ(Page(1)->Size(), 0);
    EXPECT_EQ(Page(2)->Size(), 0);
    // The pixel cache follows the current page and clamps its coordinates.
    SetPages({&A, &B});
    Part->PagePos = 1.3;
    EXPECT_EQ(Data->GetPixel(3, 1), B.At(3, 1));
    EXPECT_EQ(Data->GetPixel(-7, 40), B.At(0, 1));
    EXPECT_EQ(Data->PixelImgPage, 1);
    // KeepCurrentPageOnly walks back from a repeat page.
    SetPages({&A, &B, nullptr});
    Part->PagePos = 2;
    EXPECT_EQ(Data->KeepCurrentPageOnly(), 1);
    EXPECT_TRUE(Shows(0, B));
    EXPECT_EQ(Page(1)->Size(), 0);
}

TEST_F(ImagePart, OpaqueRectCanvasResizeAndTransform) {
    TImg one(0, 0, 4, 2), two(0, 0, 4, 2);
    one.At(3, 0) = 0xFF000001;
    two.At(0, 1) = 0x01000002;
    SetPages({&one, nullptr, &two});
    EXPECT_EQ(Data->GetOpaqueRect(), (TRect{-2, -1, 2, 1}));
    SetPages({&one});
    EXPECT_EQ(Data->GetOpaqueRect(), (TRect{1, -1, 2, 0}));
    SetPages({nullptr});
    EXPECT_TRUE(RectEmpty(Data->GetOpaqueRect()));
    // Growing the canvas keeps pixels in place around the centre; new areas are transparent.
    SetPages({&A, nullptr});
    Data->ResizeCanvas(TRect{-3, -2, 3, 2});
    Part->Width = 6;
    Part->Height = 4;
    TImg grown(0, 0, 6, 4);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            grown.At(x + 1, y + 1) = A.At(x, y);
    EXPECT_TRUE(Shows(0, grown));
    EXPECT_EQ(Page(1)->Size(), 0);
    Data->ResizeCanvas(TRect{-3, -2, 3, 2}); // already the size: nothing
    EXPECT_TRUE(Shows(0, grown));
    // A quarter turn baked into the pages: 6 x 4 becomes 4 x 6.
    ObjTransform rot;
    const double inv[6] = {0, 1, 0, -1, 0, 0};
    std::copy(inv, inv + 6, rot.Inv);
    App().FastDisplay = 1;
    Data->TransformPages(rot, 4, 6);
    EXPECT_EQ(App().FastDisplay, 1);
    App().FastDisplay = 0;
    EXPECT_EQ(Page(0)->Size(), 4 * 6 * 4);
    Part->Width = 4;
    Part->Height = 6;
    TImg turned(-2, -3, 2, 3);
    turned.ReloadFromVFile(*Page(0), turned.Rect);
    // Local (u, v) of the new page comes from (v, -u) of the old one (both part-centred).
    for (int y = -3; y < 3; ++y)
        for (int x = -2; x < 2; ++x) {
            const double u = y + 0.5, v = -(x + 0.5);
            const int ox = int(std::floor(u + 3)), oy = int(std::floor(v + 2));
            const uint32_t want = ox >= 0 && ox < 6 && oy >= 0 && oy < 4 ? grown.At(ox, oy) : 0u;
            EXPECT_EQ(turned.At(x + 2, y + 3), want) << x << "," << y;
        }
}

TEST_F(ImagePart, CompressPagesKeepsGoodPagesAndSetsOthersAside) {
    const TImg pic = Pattern(4, 2, 0x3);
    Part->Pages.resize(4);
    TImg q70(pic), q90(pic);
    SaveCompressed(q70, *Page(0), 70);
    SaveCompressed(q90, *Page(1), 90);
    Page(2)->Write(RawBytes(pic).data(), 32);
    Page(3)->Clear();
    const Bytes p0 = StreamBytes(*Page(0)), p1 = StreamBytes(*Page(1)), p2 = StreamBytes(*Page(2));
    std::vector<std::string> aside;
    Data->CompressPages(80, aside);
    EXPECT_EQ(aside, (std::vector<std::string>{"Doc/Img!1", "Doc/Img!2"}));
    EXPECT_EQ(StreamBytes(*Page(0)), p0);
    EXPECT_EQ(StreamBytes(*Page(1))[2], 80);
    EXPECT_EQ(StreamBytes(*Page(2))[2], 80);
    EXPECT_EQ(Page(3)->Size(), 0);
    EXPECT_EQ(StreamBytes(*std::make_unique<TVFile>(Root->Container, ":Doc/Img!1")), p1);
    EXPECT_EQ(StreamBytes(*std::make_unique<TVFile>(Root->Container, ":Doc/Img!2")), p2);
    EXPECT_EQ(Part->Kind, okJImage);
    EXPECT_EQ(Part->KindState, 1);
    // The compressed pages draw: alpha exact, colours close to the original.
    TVFile* f = Data->GetPageFile(2, false);
    TImg back(0, 0, 4, 2);
    back.ReloadFromVFile(*f, back.Rect);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(back.Pixels[k] >> 24, 0xFFu);
        for (int sh : {0, 8, 16})
            EXPECT_NEAR(int((back.Pixels[k] >> sh) & 255), int((pic.Pixels[k] >> sh) & 255), 24);
    }
    // The saver restores the set-aside streams; reopening turns the part back into kind 1.
    for (const std::string& name : aside)
        Root->Container->RenameStream(":" + name, name);
    Data->ReopenPageFiles();
    EXPECT_EQ(Part->Kind, okImage);
    EXPECT_EQ(StreamBytes(*Page(1)), p1);
    EXPECT_EQ(StreamBytes(*Page(2)), p2);
    // A part read as kind 8 stays kind 8.
    Part->Kind = okJImage;
    Part->KindState = 0;
    Data->ReopenPageFiles();
    EXPECT_EQ(Part->Kind, okJImage);
}

TEST_F(ImagePart, ExportPagesAsJpegWritesFilesAndReferences) {
    const auto dir = std::filesystem::temp_directory_path() / ("imgpart-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    TImg twoColours = Pattern(4, 2, 0x9);
    SetPages({&twoColours, nullptr, &B});
    Part->ObjId = 7;
    static TObj* earlierPart;
    earlierPart = Part;
    ResetExportDuplicates();
    ExportDuplicateListForWriting().push_back({earlierPart, 0, Part, 2});
    std::vector<std::string> aside;
    Data->ExportPagesAsJpeg(75, aside, dir.string());
    EXPECT_EQ(aside, (std::vector<std::string>{"Doc/Img!0", "Doc/Img!2"}));
    EXPECT_TRUE(std::filesystem::exists(dir / "7-0.jpg"));
    EXPECT_FALSE(std::filesystem::exists(dir / "7-2.jpg"));
    const Bytes alpha = StreamBytes(*Page(0));
    ASSERT_FALSE(alpha.empty());
    EXPECT_EQ(alpha[0], 'q');
    EXPECT_EQ(StreamBytes(*Page(2)), (Bytes{'s', 0, 0, 0, 7, 0, 0, 0, 0}));
    EXPECT_EQ(Page(1)->Size(), 0);
    EXPECT_EQ(StreamBytes(*std::make_unique<TVFile>(Root->Container, ":Doc/Img!0")), RawBytes(twoColours));
    // The JPEG is a standard file of the page's size.
    TImg jpg;
    EXPECT_EQ(LoadJpegFile(jpg, (dir / "7-0.jpg").string(), false), 1);
    EXPECT_EQ(jpg.Width, 4);
    EXPECT_EQ(jpg.Height, 2);
    std::filesystem::remove_all(dir);
}

TEST_F(ImagePart, PagesSurviveSaveAndOpenPackedOrNot) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("imgpart-" + std::to_string(::getpid()) + ".qvd"))
            .string();
    TImg pic(0, 0, 4, 2);
    for (int k = 0; k < 8; ++k)
        pic.Pixels[k] = uint32_t(k * 30) << 24 | 0x00336699;
    for (bool packed : {true, false}) {
        SCOPED_TRACE(packed);
        SetUp();
        SetPages({&A, &A, &B});
        SaveCompressed(pic, *Page(2), 60);
        if (packed) Data->PackSamePages(-1);
        Data->GetPageFile(2, false); // a decoded cache exists while saving
        Data->Save();
        Root->Container->DropEmptyStreams();
        ASSERT_EQ(SaveContainer(*Root->Container, path, true, 0, 0), 0);
        // A new document on the saved file, with a part of the same path.
        auto doc = OpenDocument(path);
        ASSERT_TRUE(doc->Container->IsOpen());
        EXPECT_FALSE(doc->Container->HasStream("Doc/Img!2i"));
        // A packed repeat page is stored without data.
        EXPECT_EQ(doc->Container->HasStream("Doc/Img!1") &&
                      TVFile(doc->Container, "Doc/Img!1").Size() > 0,
                  !packed);
        TObj* img = new TObj(doc.get(), "Img", okJImage);
        img->Width = 4;
        img->Height = 2;
        img->Pages.resize(3);
        TImageObjData* d = ImageObjData(img);
        EXPECT_TRUE(d->PageEquals(0, A));
        EXPECT_TRUE(d->PageEquals(1, A));
        EXPECT_TRUE(d->PageEquals(2, pic));
        EXPECT_EQ(img->Kind, okJImage);
        doc.reset();
    }
    std::filesystem::remove(path);
}

TEST_F(ImagePart, CompressedSaveRestoresTheOpenDocumentAndOpensAsKind8) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("imgpartq-" + std::to_string(::getpid()) + ".qvd"))
            .string();
    const TImg pic = Pattern(4, 2, 0x40);
    SetPages({&pic, nullptr, &B});
    const Bytes raw0 = StreamBytes(*Page(0)), raw2 = StreamBytes(*Page(2));
    // The saver: flush, compress with set-aside, write, restore, reopen.
    Data->Save();
    std::vector<std::string> aside;
    Data->CompressPages(85, aside);
    ASSERT_EQ(aside.size(), 2u);
    ASSERT_EQ(SaveContainer(*Root->Container, path, true, 0, 0), 0);
    for (const std::string& name : aside)
        Root->Container->RenameStream(":" + name, name);
    Data->ReopenPageFiles();
    EXPECT_EQ(Part->Kind, okImage);
    EXPECT_EQ(StreamBytes(*Page(0)), raw0);
    EXPECT_EQ(StreamBytes(*Page(2)), raw2);
    EXPECT_EQ(Page(1)->Size(), 0);
    // The saved document holds compressed pages and no set-aside copies.
    auto doc = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    delete doc->Container;
    doc->Container = NewPFile(path);
    ASSERT_TRUE(doc->Container->IsOpen());
    doc->Container->RootObj = doc.get();
    EXPECT_FALSE(doc->Container->HasStream(":Doc/Img!0"));
    TObj* img = new TObj(doc.get(), "Img", okJImage);
    img->Width = 4;
    img->Height = 2;
    img->Pages.resize(3);
    TImageObjData* d = ImageObjData(img);
    EXPECT_TRUE(d->IsCompressedPage(*d->PageFiles[0]));
    for (int n = 0; n < 3; ++n) {
        const TImg& want = n == 2 ? B : pic;
        TImg got(0, 0, 4, 2);
        got.ReloadFromVFile(*d->GetPageFile(n, false), got.Rect);
        for (int k = 0; k < 8; ++k) {
            ASSERT_EQ(got.Pixels[k] >> 24, want.Pixels[k] >> 24) << n;
            for (int sh : {0, 8, 16})
                EXPECT_NEAR(int((got.Pixels[k] >> sh) & 255), int((want.Pixels[k] >> sh) & 255), 24) << n;
        }
    }
    doc.reset();
    std::filesystem::remove(path);
}

TEST_F(ImagePart, DamagedPagesNeverCrash) {
    Part->Pages.resize(2);
    std::mt19937 rng(5);
    Bytes randomBytes(100);
    for (auto& b : randomBytes)
        b = uint8_t(rng());
    TImg ok(A);
    TVFile good(Root->Container, "x");
    SaveCompressed(ok, good, 80);
    const Bytes full = StreamBytes(good);
    const std::vector<Bytes> cases = {
        {0x12},
        {1, 2, 3},
        {0, 0, 50, 'q'},
        {0, 0, 50, 'q', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 1, 'r', 1},
        {0, 0, 1, 'r', 9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
        Bytes(full.begin(), full.begin() + long(full.size() / 2)),
        Bytes(31, 0xFF),
        Bytes(33, 0x80),
        randomBytes,
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(k);
        Data->DropPageCache(-1);
        Data->DropPixelCache();
        TVFile* p = Page(0);
        p->Clear();
        p->Write(cases[k].data(), int32_t(cases[k].size()));
        TVFile* f = Data->GetPageFile(1, false);
        ASSERT_NE(f, nullptr);
        EXPECT_LE(f->Size(), 33);
        TImg dest(-3, -3, 3, 3);
        Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
        ObjTransform skew;
        skew.Inv[1] = 0.3;
        skew.Fwd[1] = -0.3;
        Data->Draw(dest, dest.Rect, skew, 200);
        Data->GetPixel(1, 1);
        Data->GetOpaqueRect();
        std::vector<std::string> aside;
        Data->CompressPages(50, aside);
        Data->ReopenPageFiles();
    }
    // A hostile part size gives empty rasters, not a crash.
    Part->Width = -5;
    Part->Height = 7;
    Data->DropPixelCache();
    TImg dest(-3, -3, 3, 3);
    Data->Draw(dest, dest.Rect, ObjTransform{}, 255);
    EXPECT_EQ(Data->GetPixel(0, 0), 0u);
}

// A plain placement is blended from the page's bytes where the page cache holds them. A page
// whose stream lies in blocks out of order (rows across the ends of blocks and cache pages) and
// the same page read from a document file draw, for every offset, clip and opacity, what the
// one-step blend of the picture draws.
TEST_F(ImagePart, PlainDrawsFromScatteredPagesGiveTheOneStepBlend) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("imgpart-plain-" + std::to_string(::getpid()) + ".qvd")).string();
    const int w = 301, h = 157; // rows of 1,204 bytes
    Part->Width = w;
    Part->Height = h;
    TImg pic(0, 0, w, h);
    std::mt19937 rng(71);
    for (int k = 0; k < w * h; ++k)
        pic.Pixels[k] = (k % 7 == 0 ? 0u : k % 3 == 0 ? uint32_t(rng() & 255) << 24 : 0xFF000000u) | (rng() & 0xFFFFFF);
    SetPages({&pic});
    {
        // Rewritten in runs between writes to another stream: its blocks interleave with those.
        TVFile* f = Page(0);
        f->Clear();
        TVFile other(Root->Container, "Doc/Other!0");
        const Bytes raw = RawBytes(pic), filler(3000, 0x5A);
        for (size_t at = 0; at < raw.size(); at += 2500) {
            f->Seek(int32_t(at));
            f->Write(raw.data() + at, int32_t(std::min<size_t>(2500, raw.size() - at)));
            other.Write(filler.data(), int32_t(filler.size()));
        }
        ASSERT_GT(f->Pieces()->Pieces.size(), 40u);
    }
    struct Case {
        int dx, dy, opacity;
        TRect clip;
    };
    const Case cases[] = {
        {0, 0, 255, {-200, -100, 200, 100}},   {-37, 12, 255, {-200, -100, 200, 100}},
        {150, -60, 77, {-200, -100, 200, 100}}, {-5, 3, 128, {-60, -20, 41, 33}},
        {200, 90, 255, {-200, -100, 200, 100}}, {0, 0, 1, {-151, -79, 151, 79}},
    };
    auto check = [&](TImageObjData* d, const char* where) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(where) + " offset " + std::to_string(c.dx) + "," + std::to_string(c.dy));
            ObjTransform xf;
            xf.Fwd[2] = c.dx, xf.Fwd[5] = c.dy;
            xf.Inv[2] = -c.dx, xf.Inv[5] = -c.dy;
            TImg got(-200, -100, 200, 100), want(-200, -100, 200, 100);
            got.Fill(0x80406080u);
            want.Fill(0x80406080u);
            for (int frame = 0; frame < 2; ++frame) d->Draw(got, c.clip, xf, c.opacity);
            // The picture's pixels that land inside the clip, blended where they land.
            const TRect placed{c.dx - w / 2, c.dy - h / 2, c.dx - w / 2 + w, c.dy - h / 2 + h};
            const TRect T = RectIntersect(RectIntersect(placed, c.clip), want.Rect);
            if (!RectEmpty(T)) {
                TImg part(T.Left, T.Top, T.Right, T.Bottom);
                for (int y = T.Top; y < T.Bottom; ++y)
                    for (int x = T.Left; x < T.Right; ++x)
                        part.At(x - T.Left, y - T.Top) = pic.At(x - placed.Left, y - placed.Top);
                for (int frame = 0; frame < 2; ++frame) part.BlendTo(want, T, c.opacity);
            }
            for (int k = 0; k < 400 * 200; ++k) ASSERT_EQ(got.Pixels[k], want.Pixels[k]) << k;
        }
    };
    check(Data, "scattered blocks");
    FromSavedFile(path, [&](TImageObjData* d) { check(d, "file"); });
}

// A strongly reduced transformed draw (document icons) reads only the page pixels its samples
// reach, from the scratch store or straight from the document file; the pixels drawn equal
// those of drawing the whole page, in both sampling modes.
TEST_F(ImagePart, ReducedDrawsReadOnlySampledPixelsWithTheSameResult) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("imgpart-sparse-" + std::to_string(::getpid()) + ".qvd")).string();
    Part->Width = 600;
    Part->Height = 451;
    TImg pic(0, 0, 600, 451);
    std::mt19937 rng(56);
    for (int k = 0; k < pic.Width * pic.Height; ++k)
        pic.Pixels[k] = (k % 5 == 0 ? 0u : k % 3 == 0 ? uint32_t(rng() & 255) << 24 : 0xFF000000u) | (rng() & 0xFFFFFF);
    SetPages({&pic});
    auto check = [&](TImageObjData* d, const char* where) {
        TImg whole(*d->GetPageFile(0, false), TRect{0, 0, 600, 451}, TRect{0, 0, 600, 451});
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(std::string(where) + " round " + std::to_string(round));
            const bool fast = round % 4 == 3;
            const uint8_t oldFast = App().FastDisplay;
            App().FastDisplay = fast;
            const double a = round * 0.37, s = 1.0 / (30 + round % 7), c = std::cos(a) * s, n = std::sin(a) * s;
            ObjTransform xf;
            const double fwd[6] = {c, -n, 0.25 * round, n, c, -0.5 * round};
            const double det = c * c + n * n;
            const double inv[6] = {c / det, n / det, -(c * fwd[2] + n * fwd[5]) / det,
                                   -n / det, c / det, (n * fwd[2] - c * fwd[5]) / det};
            std::copy(fwd, fwd + 6, xf.Fwd);
            std::copy(inv, inv + 6, xf.Inv);
            const int opacity = round % 3 == 0 ? 255 : 90 + round;
            TImg got(-16, -16, 16, 16), want(-16, -16, 16, 16);
            got.Fill(0x80406080u);
            want.Fill(0x80406080u);
            d->Draw(got, got.Rect, xf, opacity);
            whole.DrawTransformedTo(want, want.Rect, xf, opacity, 300, 225.5);
            App().FastDisplay = oldFast;
            for (int k = 0; k < 32 * 32; ++k) ASSERT_EQ(got.Pixels[k], want.Pixels[k]) << k;
        }
    };
    check(Data, "scratch");
    {
        // After a plain draw the page's bytes are in the page cache; the reduced draws read
        // them from there.
        TImg d(-16, -16, 16, 16);
        Data->Draw(d, d.Rect, ObjTransform{}, 255);
        check(Data, "page cached");
    }
    FromSavedFile(path, [&](TImageObjData* d) { check(d, "file"); });
}

// What a part draws follows its page: a page stored anew, a page stream written directly, a page
// switch and a released cache all draw the new picture. A plain placement keeps nothing (it is
// blended from the page's own bytes); a turned one keeps its samples, which count against the
// caches' budget and are given back; over the budget nothing is kept and the drawing is the same.
TEST_F(ImagePart, DrawCacheFollowsPageChangesAndTheBudget) {
    Part->Pages.resize(2);
    SetPages({&A, &B});
    const int64_t before = FileM().CacheBytes;
    ObjTransform turned;
    const double inv[6] = {0.6, 0.8, 0.1, -0.8, 0.6, -0.2}, fwd[6] = {0.6, -0.8, -0.22, 0.8, 0.6, 0.04};
    std::copy(inv, inv + 6, turned.Inv);
    std::copy(fwd, fwd + 6, turned.Fwd);
    auto draw = [&](const ObjTransform& xf) {
        TImg d(-4, -4, 4, 4);
        d.Fill(0xFF204060u);
        Data->Draw(d, d.Rect, xf, 200);
        return std::vector<uint32_t>(d.Pixels, d.Pixels + 64);
    };
    // What a part showing picture p draws, from a fresh part (no kept picture).
    auto fresh = [&](const TImg& p, const ObjTransform& xf) {
        TObj* other = new TObj(Root.get(), "Other", okImage);
        other->Width = 4;
        other->Height = 2;
        TImg copy = p;
        ImageObjData(other)->StorePage(0, copy);
        TImg d(-4, -4, 4, 4);
        d.Fill(0xFF204060u);
        ImageObjData(other)->Draw(d, d.Rect, xf, 200);
        delete other;
        return std::vector<uint32_t>(d.Pixels, d.Pixels + 64);
    };
    ObjTransform plain;
    for (const ObjTransform* xf : {&plain, &turned}) {
        SCOPED_TRACE(xf == &turned ? "turned" : "plain");
        SetPages({&A, &B});
        EXPECT_EQ(draw(*xf), fresh(A, *xf));
        EXPECT_EQ(draw(*xf), fresh(A, *xf)); // turned: from the kept samples
        if (xf == &turned) EXPECT_GT(FileM().CacheBytes, before);
        else EXPECT_EQ(FileM().CacheBytes, before);
        TImg c = C;
        Data->StorePage(0, c);
        EXPECT_EQ(draw(*xf), fresh(C, *xf));
        // Written into the page stream behind the part's back.
        TVFile* f = Data->PageFiles[0].get();
        f->Seek(0);
        f->Write(RawBytes(B).data(), 4 * 8);
        EXPECT_EQ(draw(*xf), fresh(B, *xf));
        Part->PageIndex = 1;
        Part->PagePos = 1;
        EXPECT_EQ(draw(*xf), fresh(B, *xf));
        Part->PageIndex = 0;
        Part->PagePos = 0;
        Data->DropPageCache(-1);
        EXPECT_EQ(FileM().CacheBytes, before);
        // Over the budget: drawn from the stream, nothing kept.
        const int64_t limit = FileM().CacheLimit;
        FileM().CacheLimit = FileM().CacheBytes;
        EXPECT_EQ(draw(*xf), fresh(B, *xf));
        EXPECT_EQ(FileM().CacheBytes, before);
        FileM().CacheLimit = limit;
    }
    DeletePartExpectingCacheAt(before);
}

// The samples kept of a raw page's turned placement outlive the release of page caches at a
// save and an in-place save of the container (the next frame draws from them), and still give
// way as soon as their page changes; samples of a decoded copy go with the copy.
TEST_F(ImagePart, KeptSamplesOutliveSavesUntilTheirPageChanges) {
    const auto path =
        (std::filesystem::temp_directory_path() / ("imgkeep-" + std::to_string(::getpid()) + ".qvd")).string();
    ObjTransform turned;
    const double inv[6] = {0.6, 0.8, 0.1, -0.8, 0.6, -0.2}, fwd[6] = {0.6, -0.8, -0.22, 0.8, 0.6, 0.04};
    std::copy(inv, inv + 6, turned.Inv);
    std::copy(fwd, fwd + 6, turned.Fwd);
    auto draw = [&] {
        TImg d(-4, -4, 4, 4);
        d.Fill(0xFF204060u);
        Data->Draw(d, d.Rect, turned, 200);
        return std::vector<uint32_t>(d.Pixels, d.Pixels + 64);
    };
    Part->Pages.resize(2);
    SetPages({&A, &B});
    ASSERT_EQ(SaveContainer(*Root->Container, path, true, 0, 0), 0);
    TObj::ReopenDataStreams(Root.get());
    const int64_t before = FileM().CacheBytes;
    const std::vector<uint32_t> showsA = draw();
    EXPECT_EQ(draw(), showsA); // the same placement again: its samples are kept
    const int64_t kept = FileM().CacheBytes;
    ASSERT_GT(kept, before);
    // 4: saved, and the file would gain from a full save.
    auto inPlace = [&] {
        const int r = SaveContainerInPlace(*Root->Container);
        EXPECT_TRUE(r == 0 || r == 4) << r;
    };
    struct Step {
        const char* name;
        std::function<void()> run;
    };
    const Step steps[] = {
        {"save row", [&] { Data->Save(); }},
        {"pixel caches dropped", [&] { Data->DropPixelCache(); }},
        {"empty streams dropped", [&] { Root->Container->DropEmptyStreams(); }},
        {"in-place save", inPlace},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.run();
        EXPECT_EQ(FileM().CacheBytes, kept);
        EXPECT_TRUE(Data->SamplesValid(*Data->PageFiles[0]));
        EXPECT_EQ(draw(), showsA);
        EXPECT_EQ(FileM().CacheBytes, kept);
    }
    // The page written behind the part's back, then saved in place: the new pixels show.
    TVFile* f = Data->PageFiles[0].get();
    f->Seek(0);
    f->Write(RawBytes(B).data(), 4 * 8);
    inPlace();
    EXPECT_FALSE(Data->SamplesValid(*f));
    const std::vector<uint32_t> showsB = draw();
    EXPECT_NE(showsB, showsA);
    Part->PageIndex = 1;
    Part->PagePos = 1;
    EXPECT_EQ(draw(), showsB);
    Part->PageIndex = 0;
    Part->PagePos = 0;
    // A compressed page is drawn from its decoded copy, which a save releases with its samples.
    TImg pic(0, 0, 4, 2);
    for (int k = 0; k < 8; ++k) pic.Pixels[k] = uint32_t(k * 30) << 24 | 0x00336699;
    f->Clear();
    SaveCompressed(pic, *f, 80);
    Data->DropPageCache(-1);
    ASSERT_NE(Data->GetPageFile(0, false), f);
    const std::vector<uint32_t> showsPic = draw();
    EXPECT_NE(showsPic, showsB);
    EXPECT_EQ(draw(), showsPic); // the same placement again: its samples are kept
    EXPECT_GT(FileM().CacheBytes, before);
    Data->Save();
    EXPECT_EQ(FileM().CacheBytes, before);
    Data->DropPageCache(-1);
    EXPECT_EQ(FileM().CacheBytes, before);
    std::filesystem::remove(path);
}

// A transformed placement drawn frame after frame is blended from kept samples from its second
// frame on: every frame gives the words of a fresh part's one-step draw, also after the
// transform, the clip, the sampling mode, the opacity or the page changed; the kept samples
// count against the caches' budget and are given back; over the budget nothing is kept.
TEST_F(ImagePart, KeptSamplesOfARepeatedPlacementDrawTheSamePixels) {
    const int w = 37, h = 23;
    auto picture = [&](uint32_t seed) {
        TImg p(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const uint32_t k = uint32_t(y * w + x) * 2654435761u + seed;
                const uint32_t a = k % 5 == 0 ? 0 : k % 3 == 0 ? 0x80 : 0xFF;
                p.At(x, y) = a << 24 | ((k >> 8) & 0xFFFFFF);
            }
        return p;
    };
    const TImg P = picture(1), Q = picture(2);
    Part->Width = w;
    Part->Height = h;
    SetPages({&P});
    auto turned = [](double angle, double scale, double dx, double dy) {
        ObjTransform t;
        const double c = std::cos(angle), s = std::sin(angle);
        const double f[6] = {c * scale, -s * scale, dx, s * scale, c * scale, dy};
        const double det = f[0] * f[4] - f[1] * f[3];
        const double i[6] = {f[4] / det, -f[1] / det, (f[1] * dy - f[4] * dx) / det,
                             -f[3] / det, f[0] / det, (f[3] * dx - f[0] * dy) / det};
        std::copy(f, f + 6, t.Fwd);
        std::copy(i, i + 6, t.Inv);
        return t;
    };
    auto target = [] {
        TImg d(-30, -30, 30, 30);
        for (int k = 0; k < d.Width * d.Height; ++k)
            d.Pixels[k] = (k % 7 == 0 ? 0u : k % 2 ? 0x60000000u : 0xFF000000u) | (uint32_t(k) * 0x9E3779u & 0xFFFFFF);
        return d;
    };
    auto words = [](const TImg& d) { return std::vector<uint32_t>(d.Pixels, d.Pixels + d.Width * d.Height); };
    auto draw = [&](const ObjTransform& xf, const TRect& clip, int opacity) {
        TImg d = target();
        Data->Draw(d, clip, xf, opacity);
        return words(d);
    };
    auto fresh = [&](const TImg& p, const ObjTransform& xf, const TRect& clip, int opacity) {
        TObj* other = new TObj(Root.get(), "Other", okImage);
        other->Width = w;
        other->Height = h;
        TImg copy = p;
        ImageObjData(other)->StorePage(0, copy);
        TImg d = target();
        ImageObjData(other)->Draw(d, clip, xf, opacity);
        delete other;
        return words(d);
    };
    const int64_t before = FileM().CacheBytes;
    const TRect all{-30, -30, 30, 30}, part{-12, -20, 9, 25};
    struct Step {
        const char* name;
        ObjTransform xf;
        TRect clip;
        int opacity;
        bool fast;
    };
    const Step steps[] = {
        {"turned and magnified", turned(0.4, 1.3, 0.5, -1.25), all, 200, false},
        {"another turn", turned(-0.9, 0.8, 2, 1), all, 200, false},
        {"clipped", turned(-0.9, 0.8, 2, 1), part, 200, false},
        {"another opacity", turned(-0.9, 0.8, 2, 1), part, 255, false},
        {"nearest", turned(-0.9, 0.8, 2, 1), part, 255, true},
        {"magnified only", turned(0, 1.5, 0, 0), all, 90, false},
    };
    const uint8_t fast = App().FastDisplay;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        App().FastDisplay = s.fast ? 1 : 0;
        const std::vector<uint32_t> want = fresh(P, s.xf, s.clip, s.opacity);
        for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(draw(s.xf, s.clip, s.opacity), want) << "frame " << frame;
        EXPECT_GT(FileM().CacheBytes, before);
    }
    App().FastDisplay = fast;
    const Step& last = steps[0];
    for (int frame = 0; frame < 3; ++frame) draw(last.xf, last.clip, last.opacity);
    TImg q = Q;
    Data->StorePage(0, q);
    const std::vector<uint32_t> wantQ = fresh(Q, last.xf, last.clip, last.opacity);
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(draw(last.xf, last.clip, last.opacity), wantQ);
    Data->DropPageCache(-1);
    EXPECT_EQ(FileM().CacheBytes, before);
    // No room for the samples: nothing is kept, the pixels are the same.
    draw(last.xf, last.clip, last.opacity);
    const int64_t limit = FileM().CacheLimit;
    FileM().CacheLimit = FileM().CacheBytes;
    const int64_t atLimit = FileM().CacheBytes;
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(draw(last.xf, last.clip, last.opacity), wantQ);
    EXPECT_EQ(FileM().CacheBytes, atLimit);
    FileM().CacheLimit = limit;
    DeletePartExpectingCacheAt(before);
}

// The next page of a page transition is kept from frame to frame: a frame after that page was
// stored again, or written behind the part's back, or after the part moved on a page, shows the
// page as it is now.
TEST_F(ImagePart, TransitionFramesFollowTheNextPageAsItIsNow) {
    const TImg red = Solid(4, 2, 0xFFFF0000), blue = Solid(4, 2, 0xFF0000FF), green = Solid(4, 2, 0xFF00FF00);
    SetPages({&red, &blue, &green});
    Part->Settings.EffectWord = 4u << 16 | 16u; // blend over the whole step
    auto frame = [&](double pos) {
        Part->PagePos = pos;
        Part->PageIndex = int(pos);
        TImg d(-2, -1, 2, 1);
        Data->Draw(d, d.Rect, ObjTransform{}, 255);
        return d.At(0, 0);
    };
    EXPECT_EQ(frame(0.5), 0xFF7F007Fu);
    EXPECT_EQ(frame(0.5), 0xFF7F007Fu);
    TImg white = Solid(4, 2, 0xFFFFFFFF);
    Data->StorePage(1, white);
    EXPECT_EQ(frame(0.5), 0xFFFF7F7Fu);
    TVFile* f = Data->PageFiles[1].get();
    f->Seek(0);
    f->Write(RawBytes(green).data(), 4 * 8);
    EXPECT_EQ(frame(0.5), 0xFF7F7F00u);
    // Page 1 to page 2 (green to green), then page 2 to page 0 (green to red).
    EXPECT_EQ(frame(1.5), 0xFF00FF00u);
    EXPECT_EQ(frame(2.5), 0xFF7F7F00u);
}
