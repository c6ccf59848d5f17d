// The main window's update pass: which client rectangles it renders for moved, removed, hidden
// and new parts, how paint requests of the window system are served, and the pixels that reach
// the window through the board compositor.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPaintEvent>
#include <QPointer>

#include <string>
#include <vector>

#include "model/Image.h"
#include "shell/BoardHooks.h"
#include "model/Host.h"
#include "tests/model/FakeKind.h"
#include "model/PFile.h"
#include "model/ObjGeometry.h"
#include "parts/control/ControlObjData.h"
#include "tests/shell/ShellFixture.h"

namespace {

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

TRect Grow(const TRect& r, int d) {
    return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d};
}

TRect Unite(const TRect& a, const TRect& b) {
    return TRect{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                 std::max(a.Bottom, b.Bottom)};
}

// Records the client rectangles the pass hands over for composing, and the invalidations.
struct RecordingBoard : TBoardHooks {
    std::vector<TRect> painted, invalidated;
    TImg lastScene;
    TRect view{};
    bool hasView = false;
    bool UpdateBoardImage(const TImg* scene, const TRect& rect, int32_t, int32_t) override {
        if (scene) {
            EXPECT_EQ(scene->Width, rect.Right - rect.Left);
            EXPECT_EQ(scene->Height, rect.Bottom - rect.Top);
            painted.push_back(rect);
            lastScene = *scene;
        }
        return true;
    }
    void InvalidateBoardRect(int32_t l, int32_t t, int32_t r, int32_t b) override {
        invalidated.push_back(TRect{l, t, r, b});
    }
    bool GetViewRect(TRect& r) override {
        r = view;
        return hasView;
    }
};

class RenderPass : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallBoardHooks(&board);
        root = shelltest::ShowRunningDoc(*form, 1);
    }
    void TearDown() override {
        InstallBoardHooks(nullptr);
        App().IsRunning = 0;
        ShellTest::TearDown();
    }
    TObj* AddPart(const std::string& name, double x, double y, int w, int h, TObj* parent = nullptr) {
        auto* p = new TObj(parent ? parent : root, name, okImage);
        p->PosX = x;
        p->PosY = y;
        p->Width = w;
        p->Height = h;
        return p;
    }
    // View rectangle of a part, and the client rectangle a view rectangle is painted as.
    TRect ViewOf(TObj* p) {
        return TObj::GetViewRect(p, root, AppGlobals().ScaleX, AppGlobals().ScaleY);
    }
    TRect PaintedAs(const TRect& view) {
        const TAppGlobals& g = AppGlobals();
        TRect c{view.Left - g.OriginX, view.Top - g.OriginY, view.Right - g.OriginX, view.Bottom - g.OriginY};
        c = RectIntersect(c, TRect{0, 0, root->Width, root->Height});
        return Grow(c, 1);
    }
    // A first pass lists everything; afterwards only changes are painted.
    void Settle() {
        form->UpdatePass();
        board.painted.clear();
        form->UpdatePass();
        ASSERT_EQ(Str(board.painted), "");
    }

    RecordingBoard board;
    TObj* root = nullptr;
};

TEST_F(RenderPass, MovedPartRepaintsItsOldRectGrownByOneAndItsNewRect) {
    struct Case {
        double dx, dy;
        bool overlapping;
    };
    const std::vector<Case> cases = {{7, 0, true}, {0, -3, true}, {250, 120, false}};
    for (const Case& c : cases) {
        TObj* a = AddPart("a", -100, 50, 60, 40);
        AddPart("b", 200, -150, 30, 30); // never changes
        Settle();
        const TRect before = ViewOf(a);
        a->PosX += c.dx;
        a->PosY += c.dy;
        a->ChangeFlags |= 0x01;
        form->UpdatePass();
        const TRect after = ViewOf(a);
        ASSERT_NE(Str(before), Str(after));
        if (c.overlapping)
            EXPECT_EQ(Str(board.painted), Str(PaintedAs(Unite(Grow(before, 1), after))));
        else
            EXPECT_EQ(Str(board.painted), Str(PaintedAs(Grow(before, 1))) + " " + Str(PaintedAs(after)));
        // The redraw flag is used up: the next pass paints nothing.
        board.painted.clear();
        form->UpdatePass();
        EXPECT_EQ(Str(board.painted), "");
        TObj::Remove(a, -1);
        TObj::Remove(TObj::FindChild(root, "b"), -1);
        form->UpdatePass();
    }
}

TEST_F(RenderPass, RemovedAndHiddenPartsRepaintWhatLayUnderThem) {
    TObj* a = AddPart("a", 0, 0, 50, 50);
    TObj* kid = AddPart("kid", 10, 10, 10, 10, a);
    a->Pages.resize(1);
    TObj* h = AddPart("h", -200, -100, 20, 20);
    Settle();
    const TRect ra = ViewOf(a), rh = ViewOf(h);
    (void)kid;
    // Removed during the run: its records go, its rectangle is painted with what lies below.
    TObj::Remove(a, -1);
    for (const auto& r : form->DisplayList)
        EXPECT_NE(r.Part, a);
    form->UpdatePass();
    EXPECT_EQ(Str(board.painted), Str(PaintedAs(ra)));
    // A part whose opacity falls to 0 leaves the list, and comes back as the focus part.
    board.painted.clear();
    h->DrawRate = 0;
    form->UpdatePass();
    EXPECT_EQ(Str(board.painted), Str(PaintedAs(rh)));
    board.painted.clear();
    SimState().FocusObj = h;
    form->UpdatePass();
    ASSERT_FALSE(board.painted.empty());
    EXPECT_EQ(Str(board.painted[0]), Str(PaintedAs(rh)));
    SimState().FocusObj = nullptr;
}

TEST_F(RenderPass, ZoomChangeRedrawsEverything) {
    AddPart("a", 0, 0, 50, 50);
    Settle();
    board.view = TRect{100, 100, 420, 340}; // half the client in each direction
    board.hasView = true;
    form->UpdatePass();
    EXPECT_EQ(AppGlobals().ViewSizeChanged, 1);
    EXPECT_DOUBLE_EQ(AppGlobals().ZoomScaleX, 2.0);
    EXPECT_EQ(form->ZoomCentreX, 260);
    ASSERT_FALSE(board.painted.empty());
    EXPECT_EQ(Str(board.painted[0]), Str(Grow(TRect{0, 0, 640, 480}, 1)));
    // The same zoom again: nothing more.
    board.painted.clear();
    form->UpdatePass();
    EXPECT_EQ(Str(board.painted), "");
}

TEST_F(RenderPass, PaintRequestsServedAtOnceOnlyWhilePaused) {
    Settle();
    App().BoardMode = 0;
    const QRect clip(10, 20, 30, 40);
    const std::string asPainted = Str(Grow(TRect{10, 20, 40, 60}, 1));
    // Paused: painted at once.
    SimState().Paused = 1;
    form->FormPaint(clip);
    EXPECT_EQ(Str(board.painted), asPainted);
    // Running: recorded, painted by the next update pass.
    board.painted.clear();
    SimState().Paused = 0;
    App().UpdatePending = 0;
    form->FormPaint(clip);
    form->FormPaint(QRect(35, 20, 10, 10));
    EXPECT_EQ(Str(board.painted), "");
    EXPECT_EQ(App().UpdatePending, 1);
    EXPECT_EQ(Str(form->PendingRepaint), "10,20,45,60");
    form->UpdatePass();
    EXPECT_EQ(Str(board.painted), Str(Grow(TRect{10, 20, 45, 60}, 1)));
    EXPECT_TRUE(RectEmpty(form->PendingRepaint));
    // An empty clip means the whole client area.
    board.painted.clear();
    form->FormPaint(QRect());
    EXPECT_EQ(Str(form->PendingRepaint), "0,0,640,480");
    form->PendingRepaint = TRect{};
    // Without a run nothing is done; in board mode the board takes the rectangle.
    App().IsRunning = 0;
    form->FormPaint(clip);
    EXPECT_TRUE(RectEmpty(form->PendingRepaint));
    App().IsRunning = 1;
    App().BoardMode = 1;
    form->FormPaint(clip);
    EXPECT_EQ(Str(board.invalidated), "10,20,40,60");
    EXPECT_EQ(Str(board.painted), "");
    // A direct repaint while painting is held waits as well.
    ++App().PaintLockCount;
    form->RepaintRect(1, 2, 3, 4);
    --App().PaintLockCount;
    EXPECT_EQ(Str(form->PendingRepaint), "1,2,3,4");
    form->RepaintRect(5, 6, 7, 8);
    EXPECT_EQ(Str(board.painted), Str(Grow(TRect{5, 6, 7, 8}, 1)));
}

struct EditModeBoard : TBoardServices {
    bool EditMode() override { return true; }
};

TEST_F(RenderPass, BackgroundsOfTheRenderedRaster) {
    Settle();
    root->Container->SetBackColor(0x00336699); // window-system order: red 0x99, blue 0x33
    struct Case {
        bool board, edit, transparent;
        uint32_t at00, at10; // view pixels (-320, -240) and (-310, -240)
    };
    const std::vector<Case> cases = {
        {false, false, false, 0xFF996633, 0xFF996633},
        {true, false, false, 0xFF996633, 0xFF996633},
        // Edit mode: 10-pixel squares of equal cell parity XORed with 0x1F1F1F.
        {true, true, false, 0xFF996633 ^ 0x1F1F1F, 0xFF996633},
        // The transparent display: see-through grey, where nothing is drawn the desktop shows.
        {false, false, true, 0x00808080, 0x00808080},
    };
    EditModeBoard edit;
    for (const Case& c : cases) {
        App().BoardMode = c.board;
        InstallBoard(c.edit ? &edit : nullptr);
        form->TransparentOn = c.transparent;
        board.painted.clear();
        form->PaintRect(0, 0, 20, 5);
        InstallBoard(nullptr);
        ASSERT_EQ(Str(board.painted), "-1,-1,21,6");
        const TImg& s = board.lastScene;
        ASSERT_EQ(s.Rect.Left, -321);
        EXPECT_EQ(s.At(1, 1), c.at00) << c.board << c.edit << c.transparent;
        EXPECT_EQ(s.At(11, 1), c.at10) << c.board << c.edit << c.transparent;
    }
    form->TransparentOn = 0;
}

TEST_F(RenderPass, AComposedPictureOfTheWholeWindowBecomesItsPictureWhereThatIsMadeAnew) {
    const QSize cs = form->ClientSize();
    const TRect whole{0, 0, cs.width(), cs.height()};
    auto picture = [](const TRect& r, uint32_t word) {
        TImg t(r.Left, r.Top, r.Right, r.Bottom);
        t.Fill(word);
        return t;
    };
    // Made anew (the first frame): the picture's own memory, opaque.
    form->ScreenImg = QImage();
    TImg first = picture(whole, 0x00102030);
    const uint32_t* memory = first.Pixels;
    form->DrawImgToScreen(std::move(first), whole);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(form->ScreenImg.constBits()), memory);
    EXPECT_EQ(form->ScreenImg.format(), QImage::Format_RGB32);
    EXPECT_EQ(form->ScreenImg.pixel(5, 5), 0xFF102030u);
    EXPECT_TRUE(form->ScreenChanged.contains(QRect(0, 0, cs.width(), cs.height())));
    // Copied instead: into the picture the window has; a part of the window; the keyed display.
    struct Case {
        const char* what;
        bool keep, keyed;
        TRect rect;
        QImage::Format format;
    };
    const std::vector<Case> cases = {
        {"the window's picture is there", true, false, whole, QImage::Format_RGB32},
        {"a part of the window", false, false, TRect{0, 0, cs.width() / 2, cs.height()}, QImage::Format_RGB32},
        {"the keyed display", false, true, whole, QImage::Format_ARGB32_Premultiplied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.keep) form->ScreenImg = QImage();
        const uint32_t* before = reinterpret_cast<const uint32_t*>(form->ScreenImg.constBits());
        form->TransparentOn = form->KeyColourOn = c.keyed;
        TImg t = picture(c.rect, 0xFF405060);
        form->DrawImgToScreen(std::move(t), c.rect);
        form->TransparentOn = form->KeyColourOn = 0;
        const uint32_t* now = reinterpret_cast<const uint32_t*>(form->ScreenImg.constBits());
        EXPECT_NE(now, t.Pixels);
        if (c.keep) {
            EXPECT_EQ(now, before);
        }
        EXPECT_EQ(form->ScreenImg.format(), c.format);
        EXPECT_EQ(form->ScreenImg.pixel(5, 5), 0xFF405060u);
    }
}

// Kind data of the control part below.
int gHiddenControls = 0;

struct FakeControl : TKindData, TKindControl {
    explicit FakeControl(TObj* p) : TKindData(p, p->Kind) {}
    TKindControl* AsControl() override { return this; }
    void HideControl() override { ++gHiddenControls; }
};

TEST_F(RenderPass, ControlsLeavingTheViewHide) {
    TScopedKind control(okControl, MakeFake<FakeControl>);
    auto* ctl = new TObj(root, "ctl", okControl);
    ctl->Width = 40;
    ctl->Height = 20;
    ctl->PosX = 200;
    Settle();
    // The control leaves the view: its live control is hidden once.
    gHiddenControls = 0;
    ctl->DrawRate = 0;
    form->UpdatePass();
    EXPECT_EQ(gHiddenControls, 1);
    form->UpdatePass();
    EXPECT_EQ(gHiddenControls, 1);
    TObj::Remove(ctl, -1);
}

TEST_F(RenderPass, QueuedCommandsRunInAPassOfTheirOwn) {
    AddPart("a", 0, 0, 50, 50);
    Settle();
    form->Commands.PostCommand(nullptr, 0, 22); // a number no unit runs: it only passes the queue
    App().UpdatePending = 0;
    form->UpdatePass();
    EXPECT_EQ(form->Commands.Size(), 0);
    EXPECT_EQ(App().UpdatePending, 1);
    // Held painting only records the request.
    ++App().PaintLockCount;
    App().UpdatePending = 0;
    TObj::FindChild(root, "a")->ChangeFlags |= 1;
    form->UpdatePass();
    EXPECT_EQ(App().UpdatePending, 1);
    EXPECT_EQ(Str(board.painted), "");
    --App().PaintLockCount;
    form->UpdatePass();
    EXPECT_FALSE(board.painted.empty());
}

TEST_F(RenderPass, RunningControlGetsALiveControlOverItsRectangleUntilTheRunStops) {
    TScopedKind scoped(okControl, RegisteredKind(okControl));
    InstallControlObjKind();
    auto* ctl = new TObj(root, "ctl", okControl);
    ctl->Width = 60;
    ctl->Height = 24;
    ctl->PosX = 30;
    ctl->PosY = -20;
    auto* data = static_cast<TControlObjData*>(ctl->KindData.get());
    ASSERT_NE(data, nullptr);
    data->ControlType = ctCheckBox;
    SimState().RootObj = root;
    form->UpdatePass();
    // Only a part of the client area is painted: the control is still placed whole.
    form->PaintRect(0, 0, 2, 2);
    const QList<QCheckBox*> boxes = form->findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 1);
    QPointer<QCheckBox> box = boxes.front();
    EXPECT_EQ(box->parentWidget(), static_cast<QWidget*>(form.get()));
    EXPECT_FALSE(box->isHidden());
    const TRect view = ViewOf(ctl);
    const TAppGlobals& g = AppGlobals();
    EXPECT_EQ(box->geometry(), QRect(view.Left - g.OriginX, view.Top - g.OriginY, view.Right - view.Left,
                                     view.Bottom - view.Top));
    // Stopping the run takes the live control away; a later pass brings none back.
    ctl->KindData->LeaveView();
    ctl->KindData->RunStop();
    App().IsRunning = 0;
    EXPECT_TRUE(box.isNull() || box->isHidden());
    form->PaintRect(0, 0, root->Width, root->Height);
    for (QCheckBox* b : form->findChildren<QCheckBox*>()) EXPECT_TRUE(b->isHidden());
    SimState().RootObj = nullptr;
    TObj::Remove(ctl, -1);
}

TEST_F(RenderPass, LiveControlsStayHiddenWhileTheFormKeepsItsControlsHidden) {
    TScopedKind scoped(okControl, RegisteredKind(okControl));
    InstallControlObjKind();
    SimState().RootObj = root;
    auto* ctl = new TObj(root, "ctl", okControl);
    ctl->Width = 60;
    ctl->Height = 24;
    auto* data = static_cast<TControlObjData*>(ctl->KindData.get());
    ASSERT_NE(data, nullptr);
    data->ControlType = ctCheckBox;
    form->UpdatePass();
    form->PaintRect(0, 0, root->Width, root->Height);
    QPointer<QWidget> box = data->LiveControl(form.get());
    ASSERT_FALSE(box.isNull());
    EXPECT_FALSE(box->isHidden());

    // Hidden and kept; a repaint meanwhile does not bring the control back.
    form->ShowChildControls(false);
    EXPECT_TRUE(box->isHidden());
    ASSERT_TRUE(form->SuspendedControls);
    EXPECT_EQ(form->SuspendedControls->size(), 1u);
    form->PaintRect(0, 0, root->Width, root->Height);
    EXPECT_TRUE(box->isHidden());
    EXPECT_EQ(form->SuspendedControls->size(), 1u);
    form->ShowChildControls(true);
    EXPECT_FALSE(form->SuspendedControls);
    EXPECT_FALSE(box->isHidden());

    // A control hidden meanwhile leaves the list and stays hidden.
    form->ShowChildControls(false);
    data->HideControl();
    EXPECT_TRUE(form->SuspendedControls->empty());
    form->ShowChildControls(true);
    EXPECT_TRUE(box->isHidden());

    // Emptying the display list (the client area changed) hides the live control until a pass
    // lists the part again.
    form->PaintRect(0, 0, root->Width, root->Height);
    EXPECT_FALSE(box->isHidden());
    form->ClearDisplayList();
    EXPECT_TRUE(box->isHidden());
    form->UpdatePass();
    form->PaintRect(0, 0, root->Width, root->Height);
    EXPECT_FALSE(box->isHidden());

    data->RunStop();
    SimState().RootObj = nullptr;
    TObj::Remove(ctl, -1);
}

} // namespace
