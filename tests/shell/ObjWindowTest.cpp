// The object edit windows: fitting the view to the window, the form's sizes, the grid drawn over
// the parts, which parts the window lists and repaints, closing the window of a removed part,
// and the folder an HTML export goes to.
#include <gtest/gtest.h>

#include <QDir>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/ObjGeometry.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"
#include "shell/BoardHooks.h"
#include "shell/RunTimeWin.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"
#include "tests/shell/ShellFixture.h"

namespace {

namespace fs = std::filesystem;
using shelltest::ShellTest;

std::string Str(const TRect& r) {
    return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
           std::to_string(r.Bottom);
}

std::string Str(const std::vector<TRect>& v) {
    std::string s;
    for (const TRect& r : v)
        s += (s.empty() ? "" : " ") + Str(r);
    return s;
}

TEST(ObjWindowFit, IntegerZoomAndScaleFollowTheWindowAndPartSizes) {
    struct Case {
        int client, extent;
        int zoom;
        double scale;
    };
    const std::vector<Case> cases = {
        // A 100 px part in windows of 500, 200 and 50 px.
        {500, 100, 3, 167.5 / 100},
        {200, 100, 1, 2.0},
        {50, 100, 1, 0.505},
        // Parts of 200 and 50 px in a 500 px window.
        {500, 200, 1, 500.5 / 200},
        {500, 50, 5, 100.5 / 50},
        // Exactly the part's size.
        {100, 100, 1, 1.0},
        // A window dragged to nothing counts as 1 px; an empty part as 1 px.
        {0, 100, 1, 1.5 / 100},
        {300, 0, 150, 2.5 / 1},
    };
    for (const Case& c : cases) {
        int32_t zoom = 0;
        double scale = 0;
        TRunTimeWinF::FitAxis(c.client, c.extent, zoom, scale);
        EXPECT_EQ(zoom, c.zoom) << c.client << " / " << c.extent;
        EXPECT_DOUBLE_EQ(scale, c.scale) << c.client << " / " << c.extent;
    }
}

TEST(ObjWindowGrid, LineAlphasFollowTheToolAndTheDisplay) {
    struct Case {
        bool pen, transparent;
        uint32_t colour;
        int major, minor;
    };
    const std::vector<Case> cases = {
        {false, false, 0x00FF00, 128, 64}, // edit mode
        {false, true, 0x00FF00, 128, 64},
        {true, false, 0x0000FF, 64, 32}, // the drawing pen
        {true, true, 0x0000FF, 128, 0},
    };
    for (const Case& c : cases) {
        const TRunTimeWinF::TGridStyle style = TRunTimeWinF::GridStyle(c.pen, c.transparent);
        // One transparent row away from the horizontal lines: x = 0 is a fifth line, 10 an
        // ordinary one, 11 the shadow after it, 5 nothing.
        TImg raster(-5, 5, 25, 6);
        ASSERT_FALSE(raster.IsEmpty());
        raster.Fill(0);
        TRunTimeWinF::DrawGrid(raster, 10, 1.0, 1.0, style);
        const uint32_t* row = raster.Row(0);
        auto at = [&](int x) { return row[x + 5]; };
        EXPECT_EQ(at(0), uint32_t(c.major) << 24 | c.colour) << c.pen << c.transparent;
        EXPECT_EQ(at(10), uint32_t(c.minor) << 24 | c.colour) << c.pen << c.transparent;
        EXPECT_EQ(at(11), 0x40FFFFFFu);
        EXPECT_EQ(at(5), 0u);
    }
    // Over opaque pixels the line blends in at its alpha and the result is opaque.
    TImg white(0, 5, 12, 6);
    white.Fill(0xFFFFFFFFu);
    TRunTimeWinF::DrawGrid(white, 10, 1.0, 1.0, TRunTimeWinF::GridStyle(false, false));
    EXPECT_EQ(white.Row(0)[0], 0xFF7FFF7Fu);  // 255 x 128 / 256 = 127
    EXPECT_EQ(white.Row(0)[10], 0xFFBFFFBFu); // 255 x 192 / 256 = 191
    // Lines closer than 3 view pixels are thinned out to every third one.
    TImg dense(0, 5, 7, 6);
    dense.Fill(0);
    TRunTimeWinF::DrawGrid(dense, 1, 1.0, 1.0, TRunTimeWinF::GridStyle(false, false));
    EXPECT_EQ(dense.Row(0)[3] >> 24, 64u);
    EXPECT_EQ(dense.Row(0)[2], 0u);
}

TEST(ObjWindowMerge, OnlyRectanglesThatShareHalfAnAreaAreMerged) {
    struct Case {
        std::vector<TRect> dirty;
        std::string painted;
    };
    const std::vector<Case> cases = {
        // Half of the second one lies in the first: one rectangle.
        {{{0, 0, 10, 10}, {5, 0, 15, 10}}, "0,0,15,10"},
        // A thin overlap: both are painted as they are.
        {{{0, 0, 10, 10}, {9, 0, 19, 10}}, "0,0,10,10 9,0,19,10"},
        // A small one inside a large one goes into it.
        {{{0, 0, 100, 100}, {40, 40, 50, 50}}, "0,0,100,100"},
        // Apart: both.
        {{{0, 0, 10, 10}, {20, 20, 30, 30}}, "0,0,10,10 20,20,30,30"},
    };
    for (const Case& c : cases) {
        std::vector<TRect> dirty = c.dirty, painted;
        MergeDirtyRects(dirty, TMergeRule::HalfOverlap, [&](const TRect& r) { painted.push_back(r); });
        EXPECT_EQ(Str(painted), c.painted);
        EXPECT_TRUE(dirty.empty());
    }
}

class ObjWindow : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        root = shelltest::ShowRunningDoc(*form, 1);
    }
    void TearDown() override {
        form->DestroyObjWindows();
        InstallDialogHost(nullptr);
        App().IsRunning = 0;
        ShellTest::TearDown();
    }
    TObj* AddPart(const std::string& name, uint8_t kind, double x, double y, int w, int h, TObj* parent) {
        auto* p = new TObj(parent, name, kind);
        p->PosX = x;
        p->PosY = y;
        p->Width = w;
        p->Height = h;
        return p;
    }
    TRunTimeWinF* Open(TObj* part) {
        form->ShowObjWindow(part, 0);
        return FindObjWindow(part);
    }
    bool Listed(TRunTimeWinF* w, TObj* part) {
        for (const TDisplayRecord& r : w->DisplayList)
            if (r.Part == part) return true;
        return false;
    }

    FakeDialogHost dialogs;
    TObj* root = nullptr;
};

TEST_F(ObjWindow, NewWindowHasTheDesignSizesAndFitsItsPart) {
    TRunTimeWinF fresh(form.get());
    EXPECT_EQ(fresh.minimumSize(), QSize(160, 120));
    EXPECT_EQ(fresh.size(), QSize(394, 289));
    EXPECT_EQ(fresh.property("Tag").toInt(), 2);

    TObj* part = AddPart("Ball", okImage, 0, 0, 100, 100, root);
    part->Pages.resize(3);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Str(w->TreeRect), "-50,-50,50,50");
    EXPECT_EQ(w->windowTitle().toStdString(), "Ball (0/3)");
    // 100 x 100 is below the minimum size: the window keeps 160 x 120 and magnifies.
    EXPECT_EQ(w->size(), QSize(160, 120));
    EXPECT_DOUBLE_EQ(w->ScaleX, 1.6);
    EXPECT_DOUBLE_EQ(w->ScaleY, 1.2);
    w->resize(500, 500);
    EXPECT_EQ(w->ZoomX, 3);
    EXPECT_DOUBLE_EQ(w->ScaleX, 1.675);
    // The tree's left edge meets the window's.
    EXPECT_EQ(w->ScrollX, -251);
    EXPECT_EQ(w->ClientToView(0, 0).x(), -84);
    // Opening it again reuses the window.
    EXPECT_EQ(Open(part), w);
    EXPECT_EQ(form->ObjWindows.size(), 1u);
}

TEST_F(ObjWindow, CaptionFollowsTheNameAndPageOfThePartAtTheNextCaptionUpdate) {
    TObj* part = AddPart("Ball", okImage, 0, 0, 80, 80, root);
    part->Pages.resize(3);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle().toStdString(), "Ball (0/3)");
    part->Name = "Ring";
    part->PageIndex = 2;
    form->UpdateCaption();
    EXPECT_EQ(w->windowTitle().toStdString(), "Ring (2/3)");
}

TEST_F(ObjWindow, APenInsideAFigureIsListedOnlyWhenBoundOrFocused) {
    TInstalledKind draws(okDraw, InstallDrawObjKind), pens(okPen, InstallPenObjKind);
    TObj* figure = AddPart("Draw", okDraw, 0, 0, 200, 100, root);
    figure->Pages.resize(1);
    TObj* pen = AddPart("Pen", okPen, 10, 0, 20, 20, figure);
    struct Case {
        TObj* bound;
        TObj* focus;
        bool listed;
    };
    const std::vector<Case> cases = {
        {figure, nullptr, false},
        {figure, pen, true},
        {root, nullptr, false},
        {pen, nullptr, true},
    };
    TRunTimeWinF w(form.get());
    for (const Case& c : cases) {
        w.Bind(c.bound);
        SimState().FocusObj = c.focus;
        w.ResetMarks();
        w.MarkObj(w.BoundObj, false, 0);
        EXPECT_EQ(Listed(&w, pen), c.listed) << c.bound->Name << " " << (c.focus ? c.focus->Name : "-");
        EXPECT_TRUE(Listed(&w, c.bound));
    }
    SimState().FocusObj = nullptr;
    w.Unbind();
}

TEST_F(ObjWindow, AMovedPartRepaintsOnlyItsOldAndNewRectangles) {
    TObj* group = AddPart("group", okImage, 0, 0, 300, 200, root);
    group->Pages.resize(1);
    TObj* a = AddPart("a", okImage, -100, 50, 40, 30, group);
    AddPart("b", okImage, 100, -50, 30, 30, group); // never changes
    TRunTimeWinF* w = Open(group);
    ASSERT_NE(w, nullptr);
    form->UpdatePass();
    form->UpdatePass();
    // Settled: nothing waits.
    w->ResetMarks();
    w->MarkObj(w->BoundObj, false, 0);
    EXPECT_EQ(Str(w->PendingRects), "");

    const TRect before = TObj::GetViewRect(a, group, w->ScaleX, w->ScaleY);
    a->PosX += 60;
    a->ChangeFlags |= 0x01;
    w->ResetMarks();
    w->MarkObj(w->BoundObj, false, 0);
    const TRect after = TObj::GetViewRect(a, group, w->ScaleX, w->ScaleY);
    EXPECT_EQ(Str(w->PendingRects), Str(RectGrown(before, 1)) + " " + Str(after));
    // The two do not overlap: each is painted alone, and the flag is used up.
    w->FlushPendingRects();
    w->ClearDrawnFlags();
    EXPECT_EQ(a->ChangeFlags & 0x01, 0);
    w->ResetMarks();
    w->MarkObj(w->BoundObj, false, 0);
    EXPECT_EQ(Str(w->PendingRects), "");
}

TEST_F(ObjWindow, ARemovedPartClosesItsWindowAndModeMinusOneDestroysIt) {
    TObj* keep = AddPart("keep", okImage, 0, 0, 50, 50, root);
    TObj* gone = AddPart("gone", okImage, 40, 0, 50, 50, root);
    gone->Pages.resize(1);
    TObj* inner = AddPart("inner", okImage, 0, 0, 10, 10, gone);
    TRunTimeWinF* wk = Open(keep);
    TRunTimeWinF* wi = Open(inner);
    ASSERT_NE(wk, nullptr);
    ASSERT_NE(wi, nullptr);
    form->UpdatePass();
    ASSERT_TRUE(Listed(wk, keep));
    // Removing the parent of a window's part closes that window; the other stays.
    TObj::Remove(gone, -1);
    EXPECT_EQ(wi->BoundObj, nullptr);
    EXPECT_FALSE(wi->isVisible());
    EXPECT_EQ(wk->BoundObj, keep);
    EXPECT_TRUE(wk->isVisible());
    form->UpdatePass();
    // The hidden window is reused for the next part.
    TObj* next = AddPart("next", okImage, 0, 0, 20, 20, root);
    EXPECT_EQ(Open(next), wi);
    // Mode -1 closes and destroys; a part outside the document does the same.
    form->ShowObjWindow(next, -1);
    EXPECT_EQ(FindObjWindow(next), nullptr);
    EXPECT_EQ(form->ObjWindows.size(), 1u);
    TObj* stray = new TObj(nullptr, "stray", okImage);
    form->ShowObjWindow(stray, 0);
    EXPECT_EQ(FindObjWindow(stray), nullptr);
    delete stray;
}

TEST_F(ObjWindow, PopupCommandNamesTheWindowsPart) {
    TObj* part = AddPart("k", okImage, 0, 0, 50, 50, root);
    TRunTimeWinF* w = Open(part);
    ASSERT_NE(w, nullptr);
    form->Commands.RunPending();
    // The queue's popup command names the window's part.
    TCommandOwner& owner = *form;
    EXPECT_EQ(owner.ObjWindowPart(w), part);
    EXPECT_EQ(owner.ObjWindowPart(form.get()), nullptr);
}

TEST_F(ObjWindow, HtmlExportFolderTakesTheLastSortingFolderOrAsksToCreateOne) {
    const fs::path base = fs::path(shelltest::ProcessFolder()) / "html-export";
    fs::remove_all(base);
    const fs::path data = base / "data", elsewhere = base / "elsewhere";
    fs::create_directories(data / "HTML_2009");
    fs::create_directories(data / "HTML_2010");
    fs::create_directories(elsewhere);
    { std::ofstream(data / "HTML_notes.txt") << "a file, not a folder"; }
    EXPECT_EQ(FindHtmlExportFolder(data.string()), (data / "HTML_2010").string());
    EXPECT_TRUE(dialogs.messages.empty());

    // A later-sorting link to a folder elsewhere, and a desktop entry that sorts later still.
    fs::create_directory_symlink(elsewhere, data / "HTML_x");
    EXPECT_EQ(FindHtmlExportFolder(data.string()), (data / "HTML_x").string());
    {
        std::ofstream(data / "HTML_y.desktop") << "[Desktop Entry]\nType=Link\nURL=file://" << elsewhere.string()
                                               << "\n";
    }
    EXPECT_EQ(FindHtmlExportFolder(data.string()), elsewhere.string());

    // Nothing there: the user is asked; No creates nothing.
    const fs::path empty = base / "empty";
    fs::create_directories(empty);
    App().UserDataDir = empty.string();
    dialogs.answers = {mrNo};
    EXPECT_EQ(FindHtmlExportFolder(empty.string()), "");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              (empty / "HTML").string() + "\nが見つかりません。フォルダを作成してよろしいですか？");
    EXPECT_FALSE(fs::exists(empty / "HTML"));
    dialogs.answers = {mrYes};
    EXPECT_EQ(FindHtmlExportFolder(empty.string()), (empty / "HTML").string());
    EXPECT_TRUE(fs::is_directory(empty / "HTML"));
    fs::remove_all(base);
}

} // namespace
