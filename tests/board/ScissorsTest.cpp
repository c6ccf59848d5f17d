// The scissors' cut: classifying parts against the region, cropping cut images, and the new
// part for an empty board, ink only, a group of enclosed and cut parts, a stroke that encloses
// nothing, and edit mode.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "board/Scissors.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjTransform.h"
#include "tests/board/TestBoard.h"
#include "tests/model/TestKinds.h"

namespace {

constexpr int kW = 200, kH = 150; // board part, board image and layer: one layer pixel per unit
constexpr uint8_t kRedInk = 0xC3;

// The rescales recording parts are told.
struct RescaleEntry {
    TObj* Part;
    TObj* Parent;
    double Dx, Dy;
};
std::vector<RescaleEntry> gRescaled;

// A recording kind whose parts log the rescales they are told.
struct LoggingRec : TKindData, TKindRec {
    explicit LoggingRec(TObj* part) : TKindData(part, okRec) {}
    TKindRec* AsRec() override { return this; }
    void Rescale(TObj* parent, double dx, double dy) override { gRescaled.push_back({Owner, parent, dx, dy}); }
};

// Parts the change stream reports added.
struct RecordingLog : TDocumentListener {
    std::vector<TObj*> Added;
    void PartAdded(TObj* obj) override { Added.push_back(obj); }
};

struct CutBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    RecordingLog log;
    CutBoard() {
        InstallImageObjKind();
        TObj::CreateKindData(&root);
        SetUpTestBoard(root, dm, kW, kH);
        InstallBoard(&dm);
        App().OpenDoc = &root;
        App().Changes.AddListener(&log);
        dm.FToolBtnIndex = tbCutter;
    }
    ~CutBoard() {
        App().Changes.RemoveListener(&log);
        App().OpenDoc = nullptr;
        InstallBoard(nullptr);
        App().BoardMode = 0;
    }
    CutBoard(const CutBoard&) = delete;
    CutBoard& operator=(const CutBoard&) = delete;
    uint8_t& Px(int x, int y) { return dm.LayerPixels[size_t(y) * kW + size_t(x)]; }
    // A closed square stroke on the layer pixels left .. right x top .. bottom (inclusive).
    void Lasso(int left, int top, int right, int bottom) {
        dm.BeginStrokeMask();
        for (int x = left; x <= right; ++x)
            dm.StrokeMask[size_t(top) * kW + x] = dm.StrokeMask[size_t(bottom) * kW + x] = 192;
        for (int y = top; y <= bottom; ++y)
            dm.StrokeMask[size_t(y) * kW + left] = dm.StrokeMask[size_t(y) * kW + right] = 192;
        dm.StrokeBox = TRect{left, top, right + 1, bottom + 1};
    }
    // An image part of w x h filled with colour, centred on layer pixel (x, y).
    TObj* Card(const char* name, int x, int y, int w, int h, uint32_t colour, uint8_t kind = okImage) {
        auto* part = new TObj(&root, name, kind);
        TObj::SetSize(part, w, h);
        part->PosX = x - kW / 2;
        part->PosY = -(y - kH / 2);
        if (TImageObjData* data = ImageObjData(part)) {
            TImg img(w, h);
            img.Fill(colour);
            data->StorePage(0, img);
        }
        return part;
    }
    TObj* NewPart() { return root.Children.empty() ? nullptr : Newest(); }
    TObj* Newest() {
        const TPageEntryList* list = TObj::PageList(&root, root.PageIndex);
        return list && !list->empty() ? list->back()->Child : nullptr;
    }
};

// The picture of a part at its own size (no magnification).
TImg Picture(TObj* part) {
    TImg img(part->Width, part->Height);
    TObj::Draw(part, part, &img, 0, 1, 1, false);
    return img;
}

TEST(Scissors, PartsAreClassifiedByTheirPixelsInTheRegion) {
    CutBoard b;
    b.dm.StrokeMask.assign(size_t(kW) * kH, 3);
    for (int y = 40; y <= 80; ++y)
        for (int x = 50; x <= 90; ++x) b.dm.StrokeMask[size_t(y) * kW + x] = 0; // the region
    struct Case {
        const char* name;
        int x, y, code;
    };
    for (const Case& c : {Case{"inside", 70, 60, 2}, Case{"across the edge", 90, 60, 1}, Case{"far away", 150, 120, 0},
                          Case{"next to it", 97, 60, 0}}) {
        TObj* part = b.Card("P", c.x, c.y, 10, 10, 0xFF0000FF);
        ObjTransform t;
        const TRect view = TObj::GetViewRect(part, &b.root, 1, 1, &t);
        const TRect box{50 - kW / 2 - 1, 40 - kH / 2 - 1, 92 - kW / 2 + 10, 82 - kH / 2}; // C, grown towards it
        EXPECT_EQ(ClassifyObjInRegion(b.dm, RectIntersect(view, box), part, t), c.code) << c.name;
        delete part;
    }
}

TEST(Scissors, CutImagesAreCroppedAndWidenedTowardsSixteen) {
    CutBoard b;
    b.dm.StrokeMask.assign(size_t(kW) * kH, 0); // all inside
    struct Case {
        int areaW, px;  // area width (height 40), opaque pixel's column in it
        TRect expected; // in absolute layer pixels; the area starts at (10, 20)
    };
    // A lone pixel grows one pixel on either side per step (to 17), or on one side only at the
    // area's edge (to 16), never beyond the area.
    for (const Case& c : {Case{40, 20, TRect{22, 32, 39, 49}}, Case{40, 0, TRect{10, 32, 26, 49}},
                          Case{10, 5, TRect{10, 32, 20, 49}}}) {
        TImg img(10, 20, 10 + c.areaW, 60);
        img.At(c.px, 20) = 0xFF123456;
        std::unique_ptr<TImg> cut = CutRegionImage(b.dm, img, 10, 20, 10 + c.areaW, 60);
        ASSERT_TRUE(cut) << c.areaW;
        EXPECT_EQ(cut->Rect, c.expected) << c.areaW << " " << c.px;
        EXPECT_EQ(cut->At(10 + c.px - c.expected.Left, 40 - c.expected.Top), 0xFF123456u);
    }
    // Pixels outside the region are cleared before the crop; nothing left gives none.
    b.dm.StrokeMask.assign(size_t(kW) * kH, 3);
    TImg img(10, 20, 50, 60);
    img.Fill(0xFFFFFFFF);
    EXPECT_FALSE(CutRegionImage(b.dm, img, 10, 20, 50, 60));
}

TEST(Scissors, LassoOnAnEmptyBoardMakesA32By32TransparentPart) {
    CutBoard b;
    b.Lasso(50, 40, 60, 50);
    ASSERT_EQ(ScissorsRegion(b.dm, false), 1);
    TObj* n = b.NewPart();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Kind, okImage);
    EXPECT_EQ(n->Name, "Image");
    EXPECT_EQ(n->Width, 32);
    EXPECT_EQ(n->Height, 32);
    // Centred on the lasso's box grown by a pixel: (49 .. 62) x (39 .. 52).
    EXPECT_DOUBLE_EQ(n->PosX, 55.5 - kW / 2);
    EXPECT_DOUBLE_EQ(n->PosY, -(45.5 - kH / 2));
    EXPECT_EQ(n->Settings.MouseDragMode(), 4);
    EXPECT_TRUE(n->Settings.SettingsFlags & 0x10);
    TImg pic = Picture(n);
    EXPECT_TRUE(RectEmpty(pic.GetOpaqueRect())) << "transparent";
    for (uint8_t v : b.dm.LayerPixels) ASSERT_EQ(v, 0);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
    EXPECT_EQ(b.log.Added, std::vector<TObj*>{n});
}

TEST(Scissors, LassoAboutInkTakesItOutOfTheLayer) {
    CutBoard b;
    b.root.ScriptSource = "x = 1;";
    for (int y = 50; y < 60; ++y)
        for (int x = 60; x < 70; ++x) b.Px(x, y) = kRedInk;
    b.Px(10, 10) = kRedInk; // outside the lasso
    b.Lasso(50, 40, 90, 80);
    ASSERT_EQ(ScissorsRegion(b.dm, false), 1);
    TObj* n = b.NewPart();
    ASSERT_NE(n, nullptr);
    // The ink's 10 x 10 box widened to 16 x 16 at (57 .. 73) x (47 .. 63), the part at least 32.
    EXPECT_EQ(n->Width, 32);
    EXPECT_DOUBLE_EQ(n->PosX, 65 - kW / 2);
    EXPECT_DOUBLE_EQ(n->PosY, -(55 - kH / 2));
    EXPECT_EQ(n->ScriptSource, "x = 1;") << "the board's script";
    TImg pic = Picture(n);
    EXPECT_EQ(pic.At(16, 16), 0xFFFF0000u);
    EXPECT_EQ(pic.At(4, 4), 0u) << "a corner of the widened box";
    EXPECT_EQ(b.Px(65, 55), 0) << "cut out of the layer";
    EXPECT_EQ(b.Px(10, 10), kRedInk);
    EXPECT_TRUE(b.dm.LayerModified);
}

TEST(Scissors, StrokeEnclosingNothingCutsItsBox) {
    CutBoard b;
    b.Px(69, 59) = kRedInk;
    b.Px(71, 61) = kRedInk;
    b.dm.StrokeBox = TRect{50, 40, 70, 60}; // client pixels: the layer's own here
    ASSERT_EQ(ScissorsRegion(b.dm, true), 1);
    EXPECT_EQ(b.Px(69, 59), 0) << "inside the box (its edges included)";
    EXPECT_EQ(b.Px(71, 61), kRedInk);
    TObj* n = b.NewPart();
    ASSERT_NE(n, nullptr);
    // The ink pixel's box widened to 16 x 16 within the box (56 .. 72) x (46 .. 62), centred in
    // the 32 x 32 part: the pixel lies 5 right of and 5 below its centre.
    EXPECT_EQ(Picture(n).At(21, 21), 0xFFFF0000u);
    EXPECT_DOUBLE_EQ(n->PosX, 64 - kW / 2);
}

TEST(Scissors, EnclosedAndCutPartsMakeAGroupInOrder) {
    TScopedKind kind(okRec, MakeFake<LoggingRec>, TestRecInfo()); // recordings follow their new parent
    gRescaled.clear();
    CutBoard b;
    TObj* enclosed = b.Card("Blue", 70, 60, 20, 20, 0xFF0000FF);
    TObj* cut = b.Card("Green", 140, 75, 20, 20, 0xFF00FF00);
    TObj* rec = b.Card("Rec", 90, 90, 64, 64, 0, okRec);
    for (int y = 100; y < 110; ++y)
        for (int x = 100; x < 110; ++x) b.Px(x, y) = kRedInk;
    b.Lasso(30, 20, 140, 130);
    ASSERT_EQ(ScissorsRegion(b.dm, false), 1);
    TObj* n = b.NewPart();
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n, cut);
    // Children in the order of the page's parts, then the ink.
    const TPageEntryList* list = TObj::PageList(n, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 4u);
    TObj* blueCopy = (*list)[0]->Child;
    TObj* greenPiece = (*list)[1]->Child;
    TObj* recCopy = (*list)[2]->Child;
    TObj* ink = (*list)[3]->Child;
    EXPECT_EQ(blueCopy->Name, "Blue");
    EXPECT_EQ(greenPiece->Kind, okImage);
    EXPECT_EQ(recCopy->Kind, okRec);
    EXPECT_EQ(ink->Kind, okImage);
    // Copies keep their place on the board: offsets from N in N's pixels.
    EXPECT_DOUBLE_EQ(blueCopy->PosX, (70 - kW / 2) - n->PosX);
    EXPECT_DOUBLE_EQ(blueCopy->PosY, -(60 - kH / 2) - n->PosY);
    EXPECT_EQ(Picture(ink).At(ink->Width / 2, ink->Height / 2), 0xFFFF0000u);
    // The green part's left half, 10 x 20 inside the lasso (x 130 .. 140), widened to 16 wide.
    EXPECT_EQ(greenPiece->Width, 16);
    EXPECT_EQ(greenPiece->Height, 20);
    EXPECT_EQ(greenPiece->Settings.MouseDragMode(), 4);
    // The enclosed parts leave the board, the cut part stays; N holds its children.
    EXPECT_EQ(TObj::FindPageEntry(cut, 0) != nullptr, true);
    for (TObj* c : b.root.Children) {
        EXPECT_NE(c->Name, "Blue");
        EXPECT_NE(c->Name, "Rec");
    }
    (void)enclosed;
    (void)rec;
    const TRect tree = TObj::GetTreeRect(n, n, 1, 1, false);
    EXPECT_GE(n->Width, RectWidth(tree));
    EXPECT_GE(n->Height, RectHeight(tree));
    ASSERT_EQ(gRescaled.size(), 1u);
    EXPECT_EQ(gRescaled[0].Part, recCopy);
    EXPECT_EQ(gRescaled[0].Parent, n);
    EXPECT_DOUBLE_EQ(gRescaled[0].Dx, -n->PosX);
    EXPECT_DOUBLE_EQ(gRescaled[0].Dy, -n->PosY);
    // The group's own picture holds neither the ink nor the enclosed part.
    TImg own(n->Width, n->Height);
    TObj::DrawSelf(n, n, &own, 0, 1, 1);
    EXPECT_TRUE(RectEmpty(own.GetOpaqueRect()));
}

TEST(Scissors, EditModeCutsThePageImageAndKeepsTheInk) {
    CutBoard b;
    TImageObjData* data = ImageObjData(&b.root);
    ASSERT_NE(data, nullptr);
    TImg page(kW, kH);
    page.Fill(0xFFFFFF00);
    data->StorePage(0, page);
    b.Px(60, 50) = kRedInk;
    b.dm.FEditMode = 1;
    b.Lasso(50, 40, 90, 80);
    ASSERT_EQ(ScissorsRegion(b.dm, false), 1);
    EXPECT_EQ(b.Px(60, 50), kRedInk) << "the ink stays in edit mode";
    b.dm.MakeEditImg();
    ASSERT_TRUE(b.dm.EditImg);
    EXPECT_EQ(b.dm.EditImg->At(70, 60), 0u) << "the page image lost the region";
    EXPECT_EQ(b.dm.EditImg->At(20, 20), 0xFFFFFF00u);
    b.dm.DropEditImg();
    TObj* n = b.NewPart();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Picture(n).At(n->Width / 2, n->Height / 2), 0xFFFFFF00u) << "the part shows the page's piece";
}

} // namespace
