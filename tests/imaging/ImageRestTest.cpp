// What image parts give back at rest: the samples kept for their next turned draw go (and their
// bytes leave the caches' budget), decoded pages stay, and the next draw gives the same pixels
// and keeps samples again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "imaging/ImageObjData.h"
#include "imaging/ImageRest.h"
#include "model/File.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/RestTrim.h"
#include "model/VFile.h"
#include "tests/imaging/PictureBoard.h"

namespace {

TImg Picture(int w, int h, uint32_t seed) {
    TImg p(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t k = uint32_t(y * w + x) * 2654435761u + seed;
            p.At(x, y) = (k % 3 == 0 ? 0x80000000u : 0xFF000000u) | ((k >> 8) & 0xFFFFFF);
        }
    return p;
}

} // namespace

TEST(ImageRest, KeptSamplesGoAtRestAndTheNextDrawsGiveTheSamePixels) {
    InstallImageObjKind();
    InstallImageRestRelease();
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    const int w = 37, h = 23;
    // A raw page, and a page stored compressed (drawn from its decoded copy).
    std::vector<TObj*> parts;
    for (const char* name : {"Raw", "Packed"}) {
        TObj* p = new TObj(root.get(), name, okImage);
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        TImg pic = Picture(w, h, uint32_t(parts.size()) + 1);
        ImageObjData(p)->StorePage(0, pic);
        parts.push_back(p);
    }
    std::vector<std::string> aside;
    ImageObjData(parts[1])->CompressPages(90, aside);
    ASSERT_EQ(parts[1]->Kind, okJImage);

    ObjTransform turned;
    const double inv[6] = {0.6, 0.8, 0.1, -0.8, 0.6, -0.2}, fwd[6] = {0.6, -0.8, -0.22, 0.8, 0.6, 0.04};
    std::copy(inv, inv + 6, turned.Inv);
    std::copy(fwd, fwd + 6, turned.Fwd);
    auto draw = [&](TObj* p) {
        TImg d(-30, -30, 30, 30);
        d.Fill(0xFF204060u);
        ImageObjData(p)->Draw(d, d.Rect, turned, 200);
        return std::vector<uint32_t>(d.Pixels, d.Pixels + d.Width * d.Height);
    };
    auto keeps = [](TObj* p) {
        TImageObjData* data = ImageObjData(p);
        return data->DrawCache.HasLast && data->SamplesValid(*data->GetPageFile(0, false));
    };

    const int64_t before = FileM().CacheBytes;
    std::vector<std::vector<uint32_t>> shown;
    for (TObj* p : parts) {
        shown.push_back(draw(p));
        EXPECT_EQ(draw(p), shown.back()); // the same placement again: samples kept
        EXPECT_TRUE(keeps(p)) << p->Name;
    }
    ASSERT_GT(FileM().CacheBytes, before);
    TVFile* decoded = ImageObjData(parts[1])->PageCaches[0];
    ASSERT_NE(decoded, nullptr);

    EXPECT_EQ(ReleaseImageSamples(), 2u);
    EXPECT_EQ(FileM().CacheBytes, before);
    for (TObj* p : parts) {
        SCOPED_TRACE(p->Name);
        EXPECT_FALSE(ImageObjData(p)->DrawCache.HasLast);
        EXPECT_FALSE(keeps(p));
    }
    // The decoded copy is not made again: the next draw needs no decoding.
    EXPECT_EQ(ImageObjData(parts[1])->PageCaches[0], decoded);
    // Nothing kept: a rest releases nothing more.
    EXPECT_EQ(ReleaseImageSamples(), 0u);

    for (size_t k = 0; k < parts.size(); ++k) {
        SCOPED_TRACE(parts[k]->Name);
        EXPECT_EQ(draw(parts[k]), shown[k]);
        EXPECT_EQ(draw(parts[k]), shown[k]);
        EXPECT_TRUE(keeps(parts[k]));
    }
    // The release registered for the program's rests is the same one.
    ReleaseAtRest();
    for (TObj* p : parts)
        EXPECT_FALSE(ImageObjData(p)->DrawCache.HasLast);
    EXPECT_EQ(FileM().CacheBytes, before);
}

// A document opened from its file: at rest the page cache lets go of the pages its file holds,
// and the next frame reads them again and gives the same pixels.
TEST(ImageRest, PagesOfAnOpenedDocumentGoAtRestAndTheNextFrameIsTheSame) {
    InstallImageObjKind();
    InstallImageRestRelease();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("imagerest-" + std::to_string(::getpid()) + ".bhn")).string();
    {
        TObj root(nullptr, "Doc", okImage);
        const std::vector<TObj*> parts =
            FillPictureBoard(root, 320, 240, 3, 300, 200, [](int k) { return Picture(300, 200, uint32_t(k) + 5); });
        for (int k = 0; k < 3; ++k) TObj::SetPosX(parts[size_t(k)], k * 20 - 20);
        parts[1]->Angle = 0.4;
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    }
    auto doc = std::make_unique<TObj>(path);
    auto frame = [&] {
        TImg img(320, 240);
        img.Fill(0xFFFFFFFFu);
        TObj::Draw(doc.get(), doc.get(), &img, -1, 1, 1, false);
        return std::vector<uint32_t>(img.Pixels, img.Pixels + img.Width * img.Height);
    };
    const std::vector<uint32_t> first = frame();
    ASSERT_GT(FileM().PageCount(), FileM().DirtyCount());
    ReleaseAtRest();
    EXPECT_EQ(FileM().PageCount(), FileM().DirtyCount());
    EXPECT_EQ(frame(), first);
    EXPECT_GT(FileM().PageCount(), FileM().DirtyCount());
    doc.reset();
    std::filesystem::remove(path);
}
