// Drawing the part tree into rasters: collection rules (Local, Clip, pens), opacity, clipping
// masks while running and while editing, page switching around a draw, draw-under, tiles,
// icons and their cache, selection frames and handle sizes, flattening into an image part, and
// a seed-driven checksum of a larger scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <unistd.h>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "model/Connector.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/ObjDraw.h"
#include "model/WorkPool.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "model/Kind.h"
#include "model/File.h"
#include "model/RestTrim.h"
#include "tests/imaging/PictureBoard.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

class ObjDraw : public ::testing::Test {
  protected:
    void SetUp() override {
        InstallImageObjKind();
        App().IsRunning = 0;
        App().BoardMode = 0;
        App().WhiteBackground = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        TObj::FreeKindData(Root.get());
        Root->Kind = okNone;
        Root->Width = 40;
        Root->Height = 20;
        if (Root->Pages.empty()) Root->Pages.resize(1);
    }
    void TearDown() override {
        Root.reset();
        App().IsRunning = 0;
        // Later tests of the part tree expect the image kinds not to be installed.
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
        RegisterKind(okText, nullptr);
    }

    // Places child on page pg of its parent at (x, y) (y up, as PosY) with the given rate.
    static void Place(TObj* child, int pg, double x, double y, int rate = 255) {
        TPage& page = child->Parent->Pages[size_t(pg)];
        if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
        TPageEntry* e = TObj::FindPageEntry(child, pg);
        if (!e) {
            page.Entries->push_back(std::make_unique<TPageEntry>());
            e = page.Entries->back().get();
            e->Child = child;
        }
        e->PosX = x, e->PosY = y, e->DrawRate = rate;
        if (pg == child->Parent->PageIndex) child->PosX = x, child->PosY = y, child->DrawRate = rate;
    }
    static void Unplace(TObj* child, int pg) {
        auto& list = *child->Parent->Pages[size_t(pg)].Entries;
        for (size_t k = 0; k < list.size(); ++k)
            if (list[k]->Child == child) {
                list.erase(list.begin() + long(k));
                return;
            }
    }
    // An image part of w x h filled with colour, on page 0 of parent at (x, y).
    TObj* Image(TObj* parent, const std::string& name, int w, int h, uint32_t colour, double x, double y,
                int rate = 255) {
        auto* p = new TObj(parent, name, okImage);
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        TImg img(0, 0, w, h);
        img.Fill(colour);
        ImageObjData(p)->StorePage(0, img);
        Unplace(p, parent->PageIndex);
        Place(p, parent->PageIndex, x, y, rate);
        return p;
    }
    // A group part (no kind data) of w x h.
    TObj* Group(TObj* parent, const std::string& name, int w, int h, double x, double y) {
        auto* p = new TObj(parent, name, okDraw);
        TObj::FreeKindData(p);
        p->Kind = okNone;
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        Unplace(p, parent->PageIndex);
        Place(p, parent->PageIndex, x, y);
        return p;
    }
    // The root's view at scale 1 (centred on the origin).
    TImg View(int page = -1) {
        TImg img(Root->Width, Root->Height);
        img.Fill(0);
        TObj::Draw(Root.get(), Root.get(), &img, page, 1, 1, false);
        return img;
    }
    static uint32_t At(const TImg& img, int x, int y) { return img.At(x - img.Rect.Left, y - img.Rect.Top); }
    void SeededScene();

    std::unique_ptr<TObj> Root;
};

TEST_F(ObjDraw, ImagesDrawAtTheirPlacesWithOpacityInPageOrder) {
    Image(Root.get(), "A", 10, 10, kRed, -10, 0);       // x -15..-5, y -5..5
    Image(Root.get(), "B", 10, 10, kBlue, -5, 0, 128);  // x -10..0, half over A
    TImg v = View();
    EXPECT_EQ(At(v, -14, 0), kRed);
    EXPECT_EQ(At(v, -15, -5), kRed);
    EXPECT_EQ(At(v, -16, 0), 0u);
    EXPECT_EQ(At(v, -5, 5), 0u);
    const uint32_t mixed = At(v, -7, 0); // blue at rate 128 over red
    EXPECT_EQ(mixed >> 24, 0xFFu);
    EXPECT_NEAR(int((mixed >> 16) & 0xFF), 127, 2);
    EXPECT_NEAR(int(mixed & 0xFF), 128, 2);
    const uint32_t alone = At(v, -2, 0); // blue at rate 128 over nothing
    EXPECT_NEAR(int(alone >> 24), 128, 2);
    EXPECT_EQ(At(v, 1, 0), 0u);
    EXPECT_EQ(App().PaintLockCount, 0);
    EXPECT_EQ(DrawingInProgress, 0);
}

TEST_F(ObjDraw, ClipMasksToTheParentFrameTransparentWhileRunningHalfWhileEditing) {
    TObj* g = Group(Root.get(), "G", 10, 10, 10, 0); // frame x 5..15, y -5..5
    TObj* c = Image(g, "C", 20, 4, kGreen, 0, 0);    // x 0..20, y -2..2
    c->Clip = true;
    App().IsRunning = 1;
    TImg run = View();
    EXPECT_EQ(At(run, 6, 0), kGreen);
    EXPECT_EQ(At(run, 14, 0), kGreen);
    EXPECT_EQ(At(run, 4, 0), 0u);
    EXPECT_EQ(At(run, 16, 0), 0u);
    App().IsRunning = 0;
    TImg edit = View();
    EXPECT_EQ(At(edit, 10, 1), kGreen);
    EXPECT_EQ(At(edit, 3, 0), 0x7F00FF00u);
    EXPECT_EQ(At(edit, 17, 0), 0x7F00FF00u);
    // Without Clip the whole image shows.
    c->Clip = false;
    EXPECT_EQ(At(View(), 3, 0), kGreen);
}

TEST_F(ObjDraw, ClipFollowsARotatedParentFrame) {
    TObj* g = Group(Root.get(), "G", 12, 12, 0, 0);
    g->Angle = M_PI / 6;
    TObj* c = Image(g, "C", 40, 40, kGreen, 0, 0);
    c->Clip = true;
    App().IsRunning = 1;
    TImg v = View();
    // Inside the rotated square: opaque; beyond its corner along an axis but inside the
    // unrotated box: transparent (a corner of the unrotated square lies outside the rotated one).
    EXPECT_EQ(At(v, 0, 0), kGreen);
    EXPECT_EQ(At(v, 5, 5), 0u);
    EXPECT_EQ(At(v, -6, -6), 0u);
    int shown = 0;
    for (int y = v.Rect.Top; y < v.Rect.Bottom; ++y)
        for (int x = v.Rect.Left; x < v.Rect.Right; ++x)
            shown += At(v, x, y) != 0;
    EXPECT_NEAR(shown, 144, 16);
}

// Clipped parts are drawn through a scratch raster that must be clear wherever the part leaves
// it: also when the raster is made anew (after rest) in memory that other rasters left written.
TEST_F(ObjDraw, ClippedDrawsStayTheSameAfterRestOverMemoryOtherRastersLeftWritten) {
    Root->Width = 400;
    Root->Height = 300;
    TObj* g = Group(Root.get(), "G", 240, 240, 0, 0);
    g->Angle = M_PI / 6;
    // Smaller than its group: the corners of its turned square leave the scratch untouched.
    TObj* c = Image(g, "C", 200, 100, kGreen, 0, 0);
    c->Clip = true;
    App().IsRunning = 1;
    const TImg first = View();
    int shown = 0;
    for (int64_t k = 0; k < int64_t(first.Width) * first.Height; ++k) shown += first.Pixels[k] != 0;
    EXPECT_NEAR(shown, 200 * 100, 600);
    for (int round = 0; round < 2; ++round) {
        ReleaseAtRest();
        {
            std::vector<TImg> written;
            for (const int side : {300, 330, 360, 400}) {
                written.emplace_back(side, side);
                written.back().Fill(0xFFFFFFFFu);
            }
        }
        const TImg again = View();
        ASSERT_TRUE(std::equal(first.Pixels, first.Pixels + int64_t(first.Width) * first.Height, again.Pixels))
            << "round " << round;
    }
}

TEST_F(ObjDraw, LocalPartsAreLeftOutUnlessTheyClipUnderTheViewRoot) {
    TObj* a = Image(Root.get(), "A", 4, 4, kRed, -10, 0);
    TObj* b = Image(Root.get(), "B", 4, 4, kBlue, 10, 0);
    TObj* bb = Image(b, "BB", 2, 2, kGreen, 0, 0);
    (void)bb;
    b->Pages.resize(1);
    a->Local = true;
    b->Local = true;
    b->Clip = true;
    std::vector<TDrawItem> items;
    TObj::CollectDrawItems(Root.get(), Root.get(), 1, 1, items);
    ASSERT_EQ(items.size(), 2u); // B and its child; A left out with its subtree
    EXPECT_EQ(items[0].Part, b);
    EXPECT_EQ(items[1].Part->Name, "BB");
    // A Local part with Clip under the view root is drawn at its own rate, not halved.
    EXPECT_EQ(GetEffectiveDrawRate(b, Root.get()), 255);
    TImg v = View();
    EXPECT_EQ(At(v, -10, 0), 0u);
    EXPECT_EQ(At(v, 11, 1), kBlue);
}

TEST_F(ObjDraw, PageArgumentDrawsAnotherPageAndRestoresTheShownOne) {
    Root->Pages.resize(2);
    TObj* a = Image(Root.get(), "A", 6, 6, kRed, -10, 0);
    TObj* b = new TObj(Root.get(), "B", okImage);
    b->Width = b->Height = 6;
    b->Pages.resize(1);
    TImg blue(0, 0, 6, 6);
    blue.Fill(kBlue);
    ImageObjData(b)->StorePage(0, blue);
    Unplace(b, 0);
    Place(b, 1, 10, 0);
    Place(a, 1, -10, 0);
    TImg p0 = View(), p1 = View(1);
    EXPECT_EQ(At(p0, 10, 0), 0u);
    EXPECT_EQ(At(p0, -10, 0), kRed);
    EXPECT_EQ(At(p1, 10, 0), kBlue);
    EXPECT_EQ(At(p1, -10, 0), kRed);
    EXPECT_EQ(Root->PagePos, 0.0);
    EXPECT_EQ(Root->PageIndex, 0);
    EXPECT_EQ(b->DrawRate, 255);
}

TEST_F(ObjDraw, DrawSelfDrawUnderAndDrawChildren) {
    TObj* g = Group(Root.get(), "G", 20, 10, 0, 0);
    Image(g, "A", 4, 4, kRed, -5, 0);
    TObj* b = Image(g, "B", 4, 4, kBlue, 5, 0);
    // A group has no item: DrawSelf draws the first visible descendant only.
    TImg self(20, 10);
    self.Fill(0);
    TObj::DrawSelf(g, g, &self, -1, 1, 1);
    EXPECT_EQ(At(self, -5, 0), kRed);
    EXPECT_EQ(At(self, 5, 0), 0u);
    // Draw-under stops before the given part.
    TImg under(40, 20);
    under.Fill(0);
    TObj::DrawUnder(Root.get(), &under, b);
    EXPECT_EQ(At(under, -5, 0), kRed);
    EXPECT_EQ(At(under, 5, 0), 0u);
    // DrawChildren leaves out the view root's own item.
    TImg kids(20, 10);
    kids.Fill(0);
    TObj::DrawChildren(b, b, &kids, -1, 1, 1);
    EXPECT_EQ(At(kids, 0, 0), 0u);
}

TEST_F(ObjDraw, DrawTiledRepeatsThePartOverTheRectangle) {
    TObj* t = Image(Root.get(), "T", 4, 2, kRed, 0, 0);
    TImg small(0, 0, 4, 2);
    small.Fill(kRed);
    small.At(0, 0) = kBlue; // the tile's top-left pixel
    ImageObjData(t)->StorePage(0, small);
    TImg img(0, 0, 12, 6);
    img.Fill(0);
    TObj::DrawTiled(t, &img, TRect{1, 1, 11, 5}, -1, false);
    // Tiles start at x0 = ((1 - 2) div 4) * 4 - 2 = -6 -> tiles at x -6, -2, 2, 6, 10.
    EXPECT_EQ(img.At(2, 1), kBlue);
    EXPECT_EQ(img.At(6, 1), kBlue);
    EXPECT_EQ(img.At(3, 1), kRed);
    EXPECT_EQ(img.At(0, 0), 0u);  // outside the rectangle
    EXPECT_EQ(img.At(11, 5), 0u);
}

TEST_F(ObjDraw, IconsUseTheUserIconThenTheCacheUnlessStale) {
    TObj* a = Image(Root.get(), "A", 8, 4, kRed, 0, 0);
    TImg icon(32, 32);
    icon.Fill(0);
    a->ChangeFlags = 0x20;
    TObj::DrawIcon(a, &icon, false);
    EXPECT_EQ(At(icon, 0, 0), kRed); // scaled so the width fills the icon
    EXPECT_EQ(At(icon, 0, -10), 0u);
    EXPECT_EQ(a->ChangeFlags & 0x20, 0);
    EXPECT_NE(a->ChangeFlags & 0x10, 0);
    TVFile cache(Root->Container, "Doc/A!Icon");
    EXPECT_GT(cache.Size(), 0);
    // A different picture is not rendered while the cache is fresh, and is when stale.
    TImg blue(0, 0, 8, 4);
    blue.Fill(kBlue);
    ImageObjData(a)->StorePage(0, blue);
    a->ChangeFlags &= uint8_t(~0x20); // storing a page marks the icon stale; pretend it is not
    icon.Fill(0);
    TObj::DrawIcon(a, &icon, false);
    EXPECT_EQ(At(icon, 0, 0), kRed);
    a->ChangeFlags |= 0x20;
    TObj::DrawIcon(a, &icon, false);
    EXPECT_EQ(At(icon, 0, 0), kBlue);
    // A user icon wins over everything.
    TImg user(0, 0, 32, 32);
    user.Fill(kGreen);
    {
        TVFile f(Root->Container, "Doc/A!UserIcon");
        user.SourceRect = user.Rect;
        user.SaveToVFile(f);
        user.SourceFile = nullptr;
    }
    a->ChangeFlags |= 0x20;
    TObj::DrawIcon(a, &icon, false);
    EXPECT_EQ(At(icon, 5, 5), kGreen);
    TObj::ClearIconCacheTree(Root.get());
    EXPECT_EQ(cache.Size(), 0);
}

// The preview of the part-information window stands on the document's background colour,
// stored in window-system order (red in the low byte).
TEST_F(ObjDraw, IconPreviewStandsOnTheDocumentBackgroundColour) {
    Root->Container->SetBackColor(0x000000FF); // red
    TImg icon(32, 32);
    TObj::DrawIconPreview(Root.get(), &icon);
    EXPECT_EQ(At(icon, 0, 0), kRed);
    EXPECT_EQ(At(icon, -16, 15), kRed);
    TObj* a = Image(Root.get(), "A", 8, 2, kGreen, 0, 0);
    Root->Container->SetBackColor(0x00FF0000); // blue
    TObj::DrawIconPreview(a, &icon);
    EXPECT_EQ(At(icon, 0, 0), kGreen);   // the part, scaled so its width fills the icon
    EXPECT_EQ(At(icon, 0, -15), kBlue);  // the background above and below it
    EXPECT_EQ(At(icon, 0, 15), kBlue);
}

// The icon of a document opened from its file reads its pictures straight from the file: it
// leaves no pages of theirs in the cache, and it is the icon the document gave before it was
// saved (a picture inside the board, one half past its edge, one turned).
TEST(ObjDrawIcon, AnOpenedDocumentsIconLeavesNoPagesInTheCacheAndIsTheSame) {
    InstallImageObjKind();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("drawicon-" + std::to_string(::getpid()) + ".bhn")).string();
    TImg before(32, 32);
    {
        TObj root(nullptr, "Doc", okImage);
        const std::vector<TObj*> parts = FillPictureBoard(root, 320, 240, 3, 300, 200, [](int k) {
            TImg pic(0, 0, 300, 200);
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 300; ++x) pic.At(x, y) = 0xFF000000u | uint32_t((x * 5 + k) ^ (y * 11)) * 2654435761u >> 8;
            return pic;
        });
        TObj::SetPosX(parts[1], 200);
        parts[2]->Angle = 0.4;
        before.Fill(0);
        TObj::DrawIcon(&root, &before, false);
        ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
    }
    auto doc = std::make_unique<TObj>(path);
    TObj::SetModified(doc.get(), kAllChanged); // the stored icon is out of date: drawn anew
    const size_t clean = FileM().PageCount() - FileM().DirtyCount();
    TImg icon(32, 32);
    icon.Fill(0);
    TObj::DrawIcon(doc.get(), &icon, false);
    EXPECT_EQ(FileM().PageCount() - FileM().DirtyCount(), clean);
    EXPECT_TRUE(std::equal(before.Pixels, before.Pixels + 32 * 32, icon.Pixels));
    doc.reset();
    std::filesystem::remove(path);
}

TEST_F(ObjDraw, SelectionHandlesFollowTheSizeOnScreen) {
    struct Case {
        int w, h, hx, hy;
    } cases[] = {{60, 10, 20, 8}, {100, 240, 24, 24}, {10, 30, 8, 10}};
    for (const Case& k : cases) {
        TObj* p = Image(Root.get(), "P", k.w, k.h, 0xFF808080u, 0, 0);
        TImg img(300, 300);
        img.Fill(0);
        const TRect r = TObj::DrawSelection(p, &img, Root.get(), 1, 1);
        EXPECT_EQ(SimState().HandleWidth, k.hx) << k.w;
        EXPECT_EQ(SimState().HandleHeight, k.hy) << k.h;
        EXPECT_EQ(r.Right - r.Left, k.w);
        delete p;
    }
    // Not on the parent's current page: nothing.
    TObj* q = Image(Root.get(), "Q", 10, 10, kRed, 0, 0);
    Unplace(q, 0);
    TImg img(40, 20);
    const TRect none = TObj::DrawSelection(q, &img, Root.get(), 1, 1);
    EXPECT_EQ(none.Right - none.Left, 0);
}

TEST_F(ObjDraw, FrameBandTintsTheBorderAndKeepsTheInside) {
    TObj* p = Image(Root.get(), "P", 30, 30, 0xFF000000u, 0, 0);
    p->Settings.SetMouseDragMode(1); // red frame
    TImg v = View();
    TObj::DrawSelection(p, &v, Root.get(), 1, 1);
    EXPECT_EQ(At(v, 0, 0), 0xFF000000u); // inside: untouched
    const uint32_t edge = At(v, -14, 0); // on the band, mid edge
    EXPECT_EQ(edge >> 24, 0xFFu);
    EXPECT_EQ((edge >> 16) & 0xFF, (255u * 384) / (255 + 384));
    EXPECT_EQ(edge & 0xFFFF, 0u);
    // Frames without handles (text edit dialog visible: handle size -8).
    struct TextEditOpen : TInspectorServices {
        bool TextEditVisible() override { return true; }
    } insp;
    InstallInspector(&insp);
    TImg w = View();
    TObj::DrawSelection(p, &w, Root.get(), 1, 1);
    InstallInspector(nullptr);
    const uint32_t outer = At(w, -14, 0), inner = At(w, -9, 0);
    EXPECT_EQ((outer >> 16) & 0xFF, (255u * 384) / (255 + 384));
    EXPECT_EQ((inner >> 16) & 0xFF, (255u * 256) / (255 + 256));
    EXPECT_EQ(At(w, 0, 0), 0xFF000000u);
}

TEST_F(ObjDraw, ConnectorOutOfRangeAndImageContent) {
    TObj* a = Image(Root.get(), "A", 4, 4, kRed, 0, 0);
    TImg img(10, 10);
    const TRect r = TObj::DrawConnector(a, &img, int(a->Connectors.size()), ObjTransform{}, 1, false);
    EXPECT_EQ(r, TRect{});
    EXPECT_TRUE(TObj::HasImageContent(a));
    EXPECT_FALSE(TObj::HasImageContent(Root.get()));
}

// A connector draws its symbol (a red ring round its spot, the spot lightened) where its
// transform puts it, and gives the symbol's rectangle; n past the list draws nothing.
TEST_F(ObjDraw, ConnectorDrawsItsSymbol) {
    TObj* a = Image(Root.get(), "A", 4, 4, kRed, 0, 0);
    auto* conn = new TConnector();
    conn->Owner = a;
    conn->LocalX = 3;
    conn->LocalY = 2;
    conn->Radius = 4;
    a->Connectors.push_back(conn);
    TImg img(0, 0, 40, 40); // view pixels (0, 0) to (40, 40)
    img.Fill(0xFF000000u);
    ObjTransform xf;
    xf.Fwd[0] = xf.Fwd[4] = 2; // twice the size, moved to (20, 20)
    xf.Fwd[2] = xf.Fwd[5] = 20;
    const TRect r = TObj::DrawConnector(a, &img, 0, xf, 1.5, false);
    // Centre (26, 24), radius 6.
    EXPECT_EQ(r, (TRect{20, 18, 33, 31}));
    const auto at = [&](int x, int y) { return img.Pixels[y * img.Width + x]; };
    EXPECT_GT((at(26, 18) >> 16) & 0xFF, 0x80u) << "the ring is red";
    EXPECT_EQ(at(26, 18) & 0xFF, 0u);
    EXPECT_GT(at(28, 26) & 0xFF, 0u) << "inside the ring the spot is lightened";
    EXPECT_EQ(at(10, 10), 0xFF000000u) << "nothing outside the symbol";
    EXPECT_EQ(TObj::DrawConnector(a, &img, 1, xf, 1.5, false), TRect{});
}

TEST_F(ObjDraw, FlattenGrowsSymmetricallyAndShowsTheOldLook) {
    TObj* g = Image(Root.get(), "G", 10, 10, kRed, 0, 0);
    Image(g, "K", 10, 4, kBlue, 10, 0); // extends to x = 15 on one side only
    TObj::FlattenToImage(g, false, false);
    EXPECT_EQ(g->Kind, okImage);
    EXPECT_EQ(g->Width, 30);
    EXPECT_EQ(g->Height, 10);
    ASSERT_NE(g->KindData, nullptr);
    ASSERT_EQ(g->Children.size(), 1u);
    // Its own look on the page, without the child; the child still draws as a child.
    TImg self(30, 10);
    self.Fill(0);
    TObj::DrawSelf(g, g, &self, -1, 1, 1);
    EXPECT_EQ(At(self, 0, 0), kRed);
    EXPECT_EQ(At(self, 12, 0), 0u);
    EXPECT_EQ(At(self, -12, 0), 0u);
    EXPECT_EQ(At(View(), 12, 0), kBlue);
    EXPECT_FALSE(Root->Container->HasStream("Doc/G!0**"));
}

TEST_F(ObjDraw, XformedThumbnailAndBoardBackground) {
    Image(Root.get(), "A", 10, 10, kRed, -10, 0); // x -15..-5
    TObj* b = Image(Root.get(), "B", 10, 4, kGreen, 0, 0); // centred: x -5..5, y -2..2
    // Forward matrix with a = 0: scales (b, c) and the rows exchanged (x and y swapped).
    const double swapRows[6] = {0, 1, 0, 1, 0, 0};
    TImg x(40, 40);
    x.Fill(0);
    TObj::DrawXformed(Root.get(), nullptr, &x, swapRows, -1);
    EXPECT_EQ(At(x, 0, -4), kGreen);
    EXPECT_EQ(At(x, 1, 4), kGreen);
    EXPECT_NE(At(x, 4, 0), kGreen);
    delete b;
    // Degenerate and huge matrices draw nothing and do not fault.
    const double zero[6] = {0, 0, 0, 0, 0, 0}, huge[6] = {1e300, 0, 1e300, 0, 1e300, -1e300};
    TImg z(8, 8);
    z.Fill(0);
    TObj::DrawXformed(Root.get(), nullptr, &z, zero, -1);
    TObj::DrawXformed(Root.get(), nullptr, &z, huge, -1);
    EXPECT_EQ(z.Rect, (TRect{-4, -4, 4, 4}));
    // An offset moves the picture and leaves the raster's placement as it was.
    const double moved[6] = {1, 0, 5, 0, 1, 0};
    TImg m(40, 20);
    m.Fill(0);
    TObj::DrawXformed(Root.get(), nullptr, &m, moved, -1);
    EXPECT_EQ(m.Rect, (TRect{-20, -10, 20, 10}));
    EXPECT_EQ(At(m, -5 + 5 - 1, 0), kRed);
    EXPECT_EQ(At(m, -15 + 5 - 1, 0), 0u);
    // Thumbnail: the wider side fills the image width (40 -> 20: scale 1/2).
    TImg t(20, 10);
    t.Fill(0);
    App().UpdatePending = 1;
    TObj::DrawThumbnail(Root.get(), &t, -1);
    EXPECT_EQ(App().UpdatePending, 1);
    EXPECT_EQ(At(t, -5, 0), kRed);
    EXPECT_EQ(At(t, -2, 0), 0u);
    // The board's background image goes under the main window's root.
    struct Board : TBoardServices {
        TImg Back{40, 20}, Screen{40, 20};
        bool Exists() override { return true; }
        TImg* BackImage() override { return &Back; }
        TImg* BoardImage() override { return &Screen; }
        bool LayersHidden() override { return true; }
        void RenderPageDrawing(TObj*, TImg*, int page) override { drawnPage = page; }
        int drawnPage = -1;
    } board;
    board.Back.Fill(kBlue);
    InstallBoard(&board);
    App().ShownObj = Root.get();
    TImg v = View();
    App().ShownObj = nullptr;
    InstallBoard(nullptr);
    EXPECT_EQ(board.drawnPage, -1); // the board's layers are hidden: no page drawing on top
    EXPECT_EQ(At(v, 0, 0), kBlue);
    EXPECT_EQ(At(v, -10, 0), kRed);
}

// A larger scene from a fixed seed, pinned by a checksum of its pixels (groups, rotations,
// magnifications, clipping, opacity, while running and while editing).
uint64_t SceneChecksum(TObj* root, bool running) {
    App().IsRunning = running ? 1 : 0;
    TImg img(root->Width, root->Height);
    img.Fill(0);
    TObj::Draw(root, root, &img, -1, 1.5, 1.5, false);
    App().IsRunning = 0;
    uint64_t h = 1469598103934665603ull;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) {
            h ^= img.At(x, y);
            h *= 1099511628211ull;
        }
    return h;
}

// A scene of 40 parts from the seed: images of random pixels, some turned, magnified,
// translucent or clipping, some inside turned groups.
void ObjDraw::SeededScene() {
    std::mt19937 rng(12345);
    auto r = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Root->Width = 160;
    Root->Height = 120;
    std::vector<TObj*> groups{Root.get()};
    for (int k = 0; k < 40; ++k) {
        TObj* parent = groups[size_t(r(0, int(groups.size()) - 1))];
        const std::string name = "P" + std::to_string(k);
        if (r(0, 5) == 0) {
            TObj* g = Group(parent, name, r(10, 60), r(10, 60), r(-40, 40), r(-30, 30));
            g->Angle = r(0, 3) * 0.4;
            groups.push_back(g);
            continue;
        }
        const int w = r(2, 30), h = r(2, 30);
        auto* p = new TObj(parent, name, okImage);
        p->Width = w;
        p->Height = h;
        p->Pages.resize(1);
        TImg img(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.At(x, y) = uint32_t(rng()) | (r(0, 3) ? 0xFF000000u : 0u);
        ImageObjData(p)->StorePage(0, img);
        Unplace(p, parent->PageIndex);
        Place(p, parent->PageIndex, r(-40, 40), r(-30, 30), r(0, 2) ? 255 : r(0, 255));
        p->Angle = r(0, 2) ? 0.0 : r(1, 20) * 0.3;
        p->MagX = r(0, 2) ? 1.0 : r(5, 20) / 10.0;
        p->Clip = r(0, 3) == 0;
    }
}

TEST_F(ObjDraw, SeededSceneChecksum) {
    SeededScene();
    const uint64_t edit = SceneChecksum(Root.get(), false), run = SceneChecksum(Root.get(), true);
    EXPECT_EQ(edit, SceneChecksum(Root.get(), false)); // drawing changes nothing of the tree
    EXPECT_NE(edit, run);
    EXPECT_EQ(edit, 0xea3ae1c9ad6ddae8ull) << std::hex << edit;
    EXPECT_EQ(run, 0xe3e2481e1ac51341ull) << std::hex << run;
}

// A document just opened from its file: the first frame reads its pages ahead and makes the
// samples of its turned parts on the worker threads before it draws. Its pixels, and those of
// the frames after it, are the ones of drawing the parts one by one without that, editing and
// running (the clipping chain cut by the parents); the turned parts keep their samples from the
// first frame on.
TEST_F(ObjDraw, PreparedFramesOfADocumentJustOpenedDrawWhatPartByPartDrawingDoes) {
    SeededScene();
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pictavo-prepared-" + std::to_string(::getpid()) + ".qvd")).string();
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    FileM().FlushAll();
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "editing");
        App().IsRunning = running ? 1 : 0;
        auto pixels = [](const TImg& img) { return std::vector<uint32_t>(img.Pixels, img.Pixels + img.Width * img.Height); };
        // One part after another, nothing prepared.
        std::vector<uint32_t> expected;
        {
            TObj plain(path);
            TImg img(160, 120);
            img.Fill(0xFF204060u);
            std::vector<TDrawItem> list;
            TObj::CollectDrawItems(&plain, &plain, 1.5, 1.5, list);
            for (TDrawItem& it : list) TObj::DrawItem(it.Part, &img, img.Rect, it.Xform, &plain, 1.5, 1.5, nullptr);
            expected = pixels(img);
        }
        TObj opened(path);
        // The turned image parts that drew, and those that kept their samples.
        auto turnedAndKept = [&opened] {
            int turned = 0, kept = 0;
            std::vector<TObj*> parts{&opened};
            for (size_t k = 0; k < parts.size(); ++k) {
                for (TObj* c : parts[k]->Children) parts.push_back(c);
                TImageObjData* d = ImageObjData(parts[k]);
                if (!d || parts[k]->Angle == 0.0 || !d->DrawCache.HasLast) continue;
                ++turned;
                kept += d->SamplesValid(*d->GetPageFile(0, false)) ? 1 : 0;
            }
            return std::make_pair(turned, kept);
        };
        for (int frame = 0; frame < 3; ++frame) {
            TImg img(160, 120);
            img.Fill(0xFF204060u);
            TObj::Draw(&opened, &opened, &img, -1, 1.5, 1.5, false);
            EXPECT_TRUE(pixels(img) == expected) << "frame " << frame;
            if (frame == 0) {
                const auto [turned, kept] = turnedAndKept();
                EXPECT_GT(turned, 3);
                EXPECT_GT(kept, turned / 2);
            }
        }
        // A turned part given a new picture (its bytes only in the cache's changed pages): the
        // next frame makes its samples afresh from them.
        for (TObj* root : {Root.get(), static_cast<TObj*>(&opened)}) {
            std::vector<TObj*> parts{root};
            for (size_t k = 0; k < parts.size(); ++k)
                for (TObj* c : parts[k]->Children) parts.push_back(c);
            for (TObj* p : parts)
                if (ImageObjData(p) && p->Angle != 0.0) {
                    TImg img(0, 0, p->Width, p->Height);
                    for (int k = 0; k < p->Width * p->Height; ++k) img.Pixels[k] = 0xFF000000u | uint32_t(k) * 0x9E3779u;
                    ImageObjData(p)->StorePage(0, img);
                    break;
                }
        }
        TImg changed(160, 120);
        changed.Fill(0xFF204060u);
        std::vector<TDrawItem> list;
        TObj::CollectDrawItems(Root.get(), Root.get(), 1.5, 1.5, list);
        for (TDrawItem& it : list) TObj::DrawItem(it.Part, &changed, changed.Rect, it.Xform, Root.get(), 1.5, 1.5, nullptr);
        TImg img(160, 120);
        img.Fill(0xFF204060u);
        TObj::Draw(&opened, &opened, &img, -1, 1.5, 1.5, false);
        EXPECT_TRUE(pixels(img) == pixels(changed));
        EXPECT_FALSE(pixels(img) == expected);
    }
    App().IsRunning = 0;
    std::filesystem::remove(path);
}

// A part of another kind: its frame's rectangle in the view, half covered with a colour over
// whatever was drawn before it there.
class TVeilKind : public TKindData {
  public:
    explicit TVeilKind(TObj* owner) : TKindData(owner, okText) {}
    void Draw(const TKindDrawArgs& a) override {
        if (!a.Target || !a.Transform) return;
        const double w = Owner->Width * 0.5, h = Owner->Height * 0.5;
        const double* f = a.Transform->Fwd;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (const double x : {-w, w})
            for (const double y : {-h, h}) {
                x0 = std::min(x0, f[0] * x + f[1] * y + f[2]), x1 = std::max(x1, f[0] * x + f[1] * y + f[2]);
                y0 = std::min(y0, f[3] * x + f[4] * y + f[5]), y1 = std::max(y1, f[3] * x + f[4] * y + f[5]);
            }
        TImg& t = *a.Target;
        const TRect r = RectIntersect(RectIntersect(TRect{int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)},
                                                    TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}),
                                      t.Rect);
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x) {
                uint32_t& px = t.At(x - t.Rect.Left, y - t.Rect.Top);
                px = ((px >> 1) & 0x7F7F7F7Fu) + 0x60306010u;
            }
    }
    static std::unique_ptr<TKindData> Create(TObj* part) { return std::make_unique<TVeilKind>(part); }
};

// Parts turning every frame: with the draws' threads their samples are made beside each other
// on the worker threads, into the memory of the frame before, and their blends done together in
// bands of rows on the threads; held to one thread every part draws directly. Both give, frame
// after frame, the pixels of drawing the parts one by one, editing and running, with parts of
// another kind between them (over some turning parts, under others), small and magnified.
TEST_F(ObjDraw, TurningPartsDrawTheSameWithThreadsOnOneThreadAndPartByPart) {
    RegisterKind(okText, &TVeilKind::Create);
    SeededScene();
    {
        // Veils at three places of the root's page, between the turning parts.
        auto& entries = *Root->Pages[0].Entries;
        const size_t n = entries.size();
        for (int k = 0; k < 3; ++k) {
            auto* v = new TObj(Root.get(), "V" + std::to_string(k), okText);
            v->Width = 50 + 20 * k;
            v->Height = 30 + 10 * k;
            v->Pages.resize(1);
            Place(v, 0, -30 + 30 * k, 10 - 10 * k);
            std::rotate(entries.begin() + long(n * size_t(k + 1) / 4), entries.end() - 1, entries.end());
        }
    }
    const std::string path = (std::filesystem::temp_directory_path() /
                              ("pictavo-turning-" + std::to_string(::getpid()) + ".qvd")).string();
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, false), 0);
    FileM().FlushAll();
    auto pixels = [](const TImg& img) { return std::vector<uint32_t>(img.Pixels, img.Pixels + img.Width * img.Height); };
    auto imageParts = [](TObj* root) {
        std::vector<TObj*> parts{root}, images;
        for (size_t k = 0; k < parts.size(); ++k) {
            for (TObj* c : parts[k]->Children) parts.push_back(c);
            if (ImageObjData(parts[k])) images.push_back(parts[k]);
        }
        return images;
    };
    for (const bool running : {false, true})
    for (const double scale : {1.5, 9.0}) {
        SCOPED_TRACE(running ? "running" : "editing");
        SCOPED_TRACE(scale);
        App().IsRunning = running ? 1 : 0;
        TObj threads(path), alone(path), plain(path);
        const std::vector<TObj*> a = imageParts(&threads), b = imageParts(&alone), c = imageParts(&plain);
        const int32_t width = int32_t(160 * scale / 1.5), height = int32_t(120 * scale / 1.5);
        ASSERT_EQ(a.size(), b.size());
        ASSERT_EQ(a.size(), c.size());
        std::vector<double> base;
        for (TObj* p : a) base.push_back(p->Angle);
        for (int frame = 0; frame < 5; ++frame) {
            SCOPED_TRACE(frame);
            for (size_t k = 0; k < a.size(); ++k)
                a[k]->Angle = b[k]->Angle = c[k]->Angle = base[k] + 0.07 * (frame + 1);
            TImg expected(width, height), one(width, height), many(width, height);
            for (TImg* img : {&expected, &one, &many}) img->Fill(0xFF204060u);
            std::vector<TDrawItem> list;
            TObj::CollectDrawItems(&plain, &plain, scale, scale, list);
            for (TDrawItem& it : list)
                TObj::DrawItem(it.Part, &expected, expected.Rect, it.Xform, &plain, scale, scale, nullptr);
            SetTransformThreads(1);
            TObj::Draw(&alone, &alone, &one, -1, scale, scale, false);
            SetTransformThreads(0);
            // (Workers that came late just before, on a busy machine, leave the parts to draw
            // directly for a while.)
            const bool spread = WorkThreads() > 1 && !WorkersLate();
            TObj::Draw(&threads, &threads, &many, -1, scale, scale, false);
            EXPECT_TRUE(pixels(one) == pixels(expected));
            EXPECT_TRUE(pixels(many) == pixels(expected));
            // From the second frame on, the parts placed anew have their samples made for them
            // (where the draws have threads to spare); on one thread none are.
            int kept = 0, keptAlone = 0;
            for (size_t k = 0; k < a.size(); ++k) {
                kept += ImageObjData(a[k])->SamplesValid(*ImageObjData(a[k])->GetPageFile(0, false)) ? 1 : 0;
                if (frame > 0)
                    keptAlone += ImageObjData(b[k])->SamplesValid(*ImageObjData(b[k])->GetPageFile(0, false)) ? 1 : 0;
            }
            if (frame > 0 && spread) EXPECT_GT(kept, int(a.size()) / 2);
            EXPECT_EQ(keptAlone, 0);
        }
    }
    App().IsRunning = 0;
    std::filesystem::remove(path);
}

// A document whose pictures are stored compressed: the first frame decodes the pages on the
// worker threads and keeps the decoded copies, drawing what decoding them part by part draws.
TEST_F(ObjDraw, PreparedFramesDecodeCompressedPagesAsPartByPartDrawingDoes) {
    SeededScene();
    std::vector<TObj*> images, parts{Root.get()};
    for (size_t k = 0; k < parts.size(); ++k) {
        for (TObj* c : parts[k]->Children) parts.push_back(c);
        if (ImageObjData(parts[k])) images.push_back(parts[k]);
    }
    ASSERT_GT(images.size(), 10u);
    for (TObj* p : images) {
        std::vector<std::string> aside;
        ImageObjData(p)->CompressPages(80, aside);
        ASSERT_EQ(p->Kind, okJImage);
    }
    auto pixels = [](const TImg& img) { return std::vector<uint32_t>(img.Pixels, img.Pixels + img.Width * img.Height); };
    auto decoded = [&] {
        size_t n = 0;
        for (TObj* p : images) {
            TImageObjData* d = ImageObjData(p);
            n += d->PageCaches[0] && d->PageCaches[0] != d->PageFiles[0].get() ? 1 : 0;
        }
        return n;
    };
    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "running" : "editing");
        App().IsRunning = running ? 1 : 0;
        for (TObj* p : images) ImageObjData(p)->DropPageCache(-1);
        ASSERT_EQ(decoded(), 0u);
        TImg expected(160, 120);
        expected.Fill(0xFF204060u);
        std::vector<TDrawItem> list;
        TObj::CollectDrawItems(Root.get(), Root.get(), 1.5, 1.5, list);
        for (TDrawItem& it : list) TObj::DrawItem(it.Part, &expected, expected.Rect, it.Xform, Root.get(), 1.5, 1.5, nullptr);
        const size_t drawn = decoded();
        ASSERT_GT(drawn, 5u);
        for (TObj* p : images) ImageObjData(p)->DropPageCache(-1);
        {
            // The preparation alone decodes the pages the frame shows.
            TImg img(160, 120);
            TDrawPrep prep;
            for (TDrawItem& it : list) prep.Add(it.Part, &img, img.Rect, it.Xform, Root.get(), 1.5, 1.5);
            prep.Run();
            EXPECT_EQ(decoded(), drawn);
        }
        for (TObj* p : images) ImageObjData(p)->DropPageCache(-1);
        for (int frame = 0; frame < 2; ++frame) {
            TImg img(160, 120);
            img.Fill(0xFF204060u);
            TObj::Draw(Root.get(), Root.get(), &img, -1, 1.5, 1.5, false);
            EXPECT_TRUE(pixels(img) == pixels(expected)) << "frame " << frame;
            // (The frame leaves out the parts outside the view.)
            EXPECT_GT(decoded(), 5u) << "frame " << frame;
            EXPECT_LE(decoded(), drawn) << "frame " << frame;
        }
    }
    App().IsRunning = 0;
}

} // namespace
