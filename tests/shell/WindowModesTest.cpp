// Window modes of the main window: the key-colour conversion, the sizing rules of the normal and
// translucent windows, the mode switch, the transparent display with its overlay and its
// one-instance rule, the z-order steps around dialogs, and the hint settings.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Host.h"
#include "platform/TransparentWindow.h"
#include "shell/BoardHooks.h"
#include "shell/HintWindow.h"
#include "shell/TrWindow.h"
#include "shell/WindowModes.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// Packs the four components as 0xAARRGGBB, the layout the rasters use. Nothing is masked, so each
// component must be at most 255 or it spills into its neighbour. Argb(255, 10, 20, 30) gives
// 0xFF0A141E.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return a << 24 | r << 16 | g << 8 | b;
}

// ---------------------------------------------------------------------------------------------
// Key-colour conversion

TEST(WindowMasks, BoardRasterThresholdsCheckerboardAndSubstitute) {
    struct Case {
        const char* what;
        uint32_t pixel;
        uint32_t even, odd; // at a pixel where x and y agree in parity, and where they differ
    };
    const uint32_t opaque = Argb(255, 10, 20, 30);
    // The alpha cases sit on both sides of two limits. Below 85 a pixel becomes the key colour,
    // from 85 to 169 it survives on one half of a checkerboard, and from 170 it is kept
    // everywhere. The colour cases sit around the key colour 248, 240, 240: a pixel up to 3 above
    // it per component is substituted, while a red of 247, just one below, stays as it is.
    const std::vector<Case> cases = {
        {"alpha 0", Argb(0, 10, 20, 30), kKeyPixel, kKeyPixel},
        {"alpha 84", Argb(84, 10, 20, 30), kKeyPixel, kKeyPixel},
        {"alpha 85", Argb(85, 10, 20, 30), Argb(85, 10, 20, 30), kKeyPixel},
        {"alpha 169", Argb(169, 10, 20, 30), Argb(169, 10, 20, 30), kKeyPixel},
        {"alpha 170", Argb(170, 10, 20, 30), Argb(170, 10, 20, 30), Argb(170, 10, 20, 30)},
        {"opaque", opaque, opaque, opaque},
        {"near the key colour", Argb(255, 250, 243, 241), kSubstitutePixel, kSubstitutePixel},
        {"the key colour itself", Argb(255, 248, 240, 240), kSubstitutePixel, kSubstitutePixel},
        {"just off the key colour", Argb(255, 247, 240, 240), Argb(255, 247, 240, 240), Argb(255, 247, 240, 240)},
    };
    for (const Case& c : cases) {
        // Placed at an odd origin: the parity counts in the raster's own rectangle.
        TImg img(5, 3, 7, 5);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                img.At(x, y) = c.pixel;
        // The conversion works in place, so the raster filled above is also the one read back.
        MaskBoardImage(img);
        EXPECT_EQ(img.At(0, 0), c.even) << c.what;
        EXPECT_EQ(img.At(1, 1), c.even) << c.what;
        EXPECT_EQ(img.At(1, 0), c.odd) << c.what;
        EXPECT_EQ(img.At(0, 1), c.odd) << c.what;
    }
    // The three constants depend on each other. The pixel form has red in the high colour byte and
    // the colour reference has it in the low one, so both name 248, 240, 240. The substitute
    // differs from the key colour in red alone, 0xF0 against 0xF8, which is enough to keep a
    // replaced pixel from being taken for a see-through one.
    EXPECT_EQ(kKeyPixel, 0x00F8F0F0u);
    EXPECT_EQ(kKeyColorRef, 0x00F0F0F8u);
    EXPECT_EQ(kSubstitutePixel, 0x00F0F0F0u);
}

// Unlike the board raster, the run raster has a single cut and no checkerboard: alpha 127 becomes
// the key colour, 128 is kept, and the four pixels of the square must come out the same. The pixel
// with alpha 200 shows that the substitution also reaches pixels that are not fully opaque.
TEST(WindowMasks, RunRasterCutsAtHalfAlpha) {
    struct Case {
        uint32_t pixel, expected;
    };
    const std::vector<Case> cases = {
        {Argb(127, 1, 2, 3), kKeyPixel},
        {Argb(128, 1, 2, 3), Argb(128, 1, 2, 3)},
        {Argb(200, 250, 243, 241), kSubstitutePixel},
        {Argb(255, 1, 2, 3), Argb(255, 1, 2, 3)},
    };
    for (const Case& c : cases) {
        TImg img(2, 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                img.At(x, y) = c.pixel;
        MaskRunImage(img);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                EXPECT_EQ(img.At(x, y), c.expected) << std::hex << c.pixel;
    }
}

TEST(WindowMasks, WindowModeShownByTheWindowsState) {
    struct Case {
        bool overlay, maximised, frameless, onTop;
        int mode;
    };
    // The rows fix the order in which the state is judged. The overlay wins over the other flags
    // and gives 3. A maximised window is 1 with a frame and 2 without. Then staying on top gives
    // 4. A frameless window that is neither maximised nor on top still counts as normal, 0.
    for (const Case& c : std::vector<Case>{{true, false, true, true, 3},
                                           {false, true, false, false, 1},
                                           {false, true, true, false, 2},
                                           {false, false, false, true, 4},
                                           {false, false, true, false, 0},
                                           {false, false, false, false, 0}})
        EXPECT_EQ(WindowModeShown(c.overlay, c.maximised, c.frameless, c.onTop), c.mode)
            << c.overlay << c.maximised << c.frameless << c.onTop;
}

// ---------------------------------------------------------------------------------------------
// Sizing of the normal and translucent windows

TEST(WindowSizing, StartUpSizesTheClientToTheDocumentWithinLimits) {
    struct Case {
        QSize doc, expected;
    };
    const QRect work(0, 0, 1024, 738);
    // The limits act per side at the small end and on the whole shape at the large end. 300 x 600
    // only has its width raised to 320, so its shape changes. 3000 x 2000 must fit into 1014 x
    // 708, the work area less the frame; the width binds, and 2000 x 1014 / 3000 gives 676.
    for (const Case& c : std::vector<Case>{{{640, 480}, {640, 480}},
                                           {{100, 50}, {320, 240}},
                                           {{300, 600}, {320, 600}},
                                           {{3000, 2000}, {1014, 676}}}) {
        TNormalSizing in;
        // Start-up takes its own path, in which the document decides the size. The current client
        // rectangle set below matches no expected result, so a size taken from it would fail the
        // test.
        in.Running = false;
        in.Doc = c.doc;
        in.Client = QRect(5, 5, 800, 600);
        in.FrameExtra = QSize(10, 30);
        in.Work = work;
        in.Screen = QSize(1024, 768);
        // For the 640 x 480 document the left edge is (1024 - 640 - 10) / 2 = 187 and the top edge
        // (738 - 480 - 30) / 2 = 114.
        const QRect r = PlaceNormalWindow(in);
        EXPECT_EQ(r.size(), c.expected) << c.doc.width();
        // Centred: half of (work area - outer size), toward zero.
        EXPECT_EQ(r.topLeft(), QPoint((1024 - c.expected.width() - 10) / 2, (738 - c.expected.height() - 30) / 2));
    }
}

// A board larger than the work area shrinks with its frame into it and keeps its shape; the
// frame, not the client area, is centred. A board that fits the work area keeps its size, and its
// title bar stays on the screen.
TEST(WindowSizing, StartUpFitsTheFramedWindowIntoTheWorkArea) {
    struct Case {
        QRect work;
        // The frame is the total the decoration adds to the client's width and height. The offset
        // below is the part of it that lies left of and above the client area.
        QSize doc, frame;
        QPoint offset;
        QRect expected;
    };
    // In the first row the work area less the frame leaves 510 x 371. The height binds, so the
    // width is 371 x 800 / 600 = 494, rounded down. The outer window is then 496 x 384, centred at
    // x = 8 and y = 0, and adding the offset puts the client at (9, 10). In the last row centring
    // would put the frame at x = -2, outside the work area, so it is held at the area's top-left
    // corner instead.
    for (const Case& c : std::vector<Case>{
             // 800 x 600 at a scale of 2 on a 1024 x 768 screen, under a title bar.
             {{0, 0, 512, 384}, {800, 600}, {2, 13}, {1, 10}, {9, 10, 494, 371}},
             // The same work area below a panel.
             {{0, 24, 512, 360}, {800, 600}, {2, 13}, {1, 10}, {25, 34, 462, 347}},
             // A wide board is bounded by the width.
             {{0, 0, 1024, 768}, {1600, 900}, {10, 30}, {5, 25}, {5, 109, 1014, 570}},
             // Exactly as large as the screen without a frame: unchanged.
             {{0, 0, 800, 600}, {800, 600}, {0, 0}, {0, 0}, {0, 0, 800, 600}},
             // As large as the work area with a frame: the size stays, the frame's top-left on it.
             {{0, 30, 800, 600}, {800, 600}, {4, 24}, {2, 22}, {2, 52, 800, 600}},
         }) {
        TNormalSizing in;
        in.Running = false;
        in.Doc = c.doc;
        in.Client = QRect(0, 0, 100, 100);
        in.FrameExtra = c.frame;
        in.FrameOffset = c.offset;
        in.Work = c.work;
        in.Screen = QSize(1024, 768);
        const QRect r = PlaceNormalWindow(in);
        EXPECT_EQ(r, c.expected) << c.doc.width() << "x" << c.doc.height() << " in " << c.work.height();
        // Taking the offset off the position and adding the frame to the size gives the outer
        // window. The check is limited to boards larger than the work area, because a board
        // exactly as large keeps its size and its frame then sticks out on the right and at the
        // bottom.
        if (c.doc.width() > c.work.width() || c.doc.height() > c.work.height())
            EXPECT_TRUE(c.work.contains(QRect(r.topLeft() - c.offset, r.size() + c.frame)));
    }
}

TEST(WindowSizing, ChoosingTheModeAgainTogglesBetweenFullAndHalfSize) {
    TNormalSizing in;
    // A previous mode of -1 is what turns a repeated choice into a toggle. SetWindowMode(-1)
    // stores the same value, as the form tests further down use it.
    in.Previous = -1;
    in.Doc = QSize(640, 480);
    in.Work = QRect(0, 0, 1024, 768);
    in.Screen = QSize(1024, 768);
    // 100 % -> 50 %: shifted by a quarter, so the centre stays.
    in.Client = QRect(100, 100, 640, 480);
    // The size halves to 320 x 240 and the corner moves by a quarter of the old size, 160 and 120,
    // from (100, 100) to (260, 220).
    QRect r = PlaceNormalWindow(in);
    EXPECT_EQ(r, QRect(260, 220, 320, 240));
    // 50 % -> 100 %, centred on the work area.
    in.Client = r;
    // The half-size result is fed back as the client rectangle, so this step depends on the one
    // before. The left edge is (1024 - 640) / 2 = 192 and the top edge (768 - 480) / 2 = 144.
    r = PlaceNormalWindow(in);
    EXPECT_EQ(r, QRect(192, 144, 640, 480));
    // Near the bottom-right corner the half-size window stays on the screen.
    in.Client = QRect(700, 500, 640, 480);
    // The quarter shift alone would give (860, 620). The corner is held at 1024 - 320 = 704 and
    // 768 - 240 = 528, the last place where the half-size window still fits.
    EXPECT_EQ(PlaceNormalWindow(in), QRect(704, 528, 320, 240));
    // And at the top-left it stays at 0 or more.
    in.Doc = QSize(2000, 1600);
    // A quarter of 2000 x 1600 is 500 and 400, so the shifted corner would be (-100, -100) before
    // it is raised to 0.
    in.Client = QRect(-600, -500, 2000, 1600);
    EXPECT_EQ(PlaceNormalWindow(in).topLeft(), QPoint(0, 0));
    // Run-time only: the normal window is always centred at full size; the translucent one toggles.
    in.Doc = QSize(640, 480);
    in.Client = QRect(100, 100, 640, 480);
    in.RunTimeOnly = true;
    EXPECT_EQ(PlaceNormalWindow(in), QRect(192, 144, 640, 480));
    // The same input gives a different result once the mode is translucent, so the run-time-only
    // rule must look at the mode as well as the flag.
    in.Mode = wmTranslucent;
    EXPECT_EQ(PlaceNormalWindow(in), QRect(260, 220, 320, 240));
}

TEST(WindowSizing, RememberedBoundsAndWindowsThatDoNotFit) {
    TNormalSizing in;
    in.Previous = 1;
    in.Doc = QSize(640, 480);
    in.Work = QRect(0, 0, 1024, 768);
    in.Screen = QSize(1024, 768);
    in.Client = QRect(0, 0, 1024, 768);
    in.NormalBounds = QRect(50, 60, 400, 300);
    // Usable remembered bounds are returned exactly as stored, without centring or fitting them to
    // the document.
    EXPECT_EQ(PlaceNormalWindow(in), QRect(50, 60, 400, 300)) << "usable bounds";
    // A left edge of 2000 lies beyond the 1024 pixels of the screen. These bounds stay in place
    // for the checks below, which therefore exercise the path without usable bounds.
    in.NormalBounds = QRect(2000, 60, 400, 300);
    EXPECT_EQ(PlaceNormalWindow(in), QRect(192, 144, 640, 480)) << "bounds off the screen: the document size";
    in.Client = QRect(10, 10, 500, 400);
    in.FrameExtra = QSize(10, 30);
    EXPECT_EQ(PlaceNormalWindow(in), QRect(10, 10, 500, 400)) << "a window that fits stays";
    // The client's 1020 pixels would fit alone, but with 10 pixels of frame the window needs 1030
    // of the 1024 available, so it falls back to the document size.
    in.Client = QRect(10, 10, 1020, 400);
    EXPECT_EQ(PlaceNormalWindow(in).size(), QSize(640, 480)) << "its frame makes it too wide";
    EXPECT_FALSE(NormalBoundsUsable(QRect(), QSize(1024, 768)));
    // These bounds cover the pixels from -100 to 0 on both axes, so a single pixel, (0, 0), lies
    // on the screen. That is already enough, while a null rectangle is refused.
    EXPECT_TRUE(NormalBoundsUsable(QRect(-100, -100, 101, 101), QSize(1024, 768)));
}

// ---------------------------------------------------------------------------------------------
// The one-instance rule

TEST(TransparentRegistryTest, OnlyOneHolderAtATime) {
    // A folder of its own keeps this test's lock apart from the registries in the other tests. Two
    // objects on the same folder count as two holders although they live in one process.
    const QString folder = QString::fromStdString(ProcessFolder() + "/registry");
    TTransparentRegistry a(folder), b(folder);
    EXPECT_FALSE(b.HeldElsewhere());
    ASSERT_TRUE(a.Claim());
    EXPECT_TRUE(a.Claim()) << "claiming again is fine";
    EXPECT_TRUE(b.HeldElsewhere());
    EXPECT_FALSE(b.Claim());
    EXPECT_FALSE(a.HeldElsewhere()) << "its own lock";
    // Releasing must make the place free at once: the object refused a moment ago can now claim it
    // without being built again.
    a.Release();
    EXPECT_FALSE(b.HeldElsewhere());
    EXPECT_TRUE(b.Claim());
}

TEST(TransparentRegistryTest, BoardsOnOtherDisplaysDoNotCount) {
    const QString folder = QString::fromStdString(ProcessFolder() + "/registry-displays");
    // Both variables are saved first because the test changes the process environment, which later
    // tests share.
    const QByteArray display = qgetenv("DISPLAY"), wayland = qgetenv("WAYLAND_DISPLAY");
    // With the Wayland variable gone, DISPLAY is the one value that differs between the
    // registries.
    qunsetenv("WAYLAND_DISPLAY");
    qputenv("DISPLAY", ":7");
    TTransparentRegistry first(folder), same(folder);
    qputenv("DISPLAY", ":8.0");
    // The display is fixed when a registry is built. DISPLAY is already :8.0 when the first one
    // claims; if it were read at that moment, all three would share a desktop and the last would
    // see the lock as held.
    TTransparentRegistry other(folder);
    ASSERT_TRUE(first.Claim());
    EXPECT_TRUE(same.HeldElsewhere()) << "the same desktop";
    EXPECT_FALSE(other.HeldElsewhere()) << "another desktop";
    EXPECT_TRUE(other.Claim());
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being restored as an empty string.
    if (display.isNull())
        qunsetenv("DISPLAY");
    else
        qputenv("DISPLAY", display);
    if (!wayland.isNull()) qputenv("WAYLAND_DISPLAY", wayland);
}

// ---------------------------------------------------------------------------------------------
// The main form's modes

struct ModeBoard : TBoardHooks {
    int Alpha = 128;
    // No window mode has this value, so a test can tell whether the settings window was told about
    // a mode.
    int SettingsMode = -5;
    bool Overlay = false;
    bool Zoomed = false;
    int TopMostAlpha() override { return Alpha; }
    void SetSettingsWindowMode(int mode) override { SettingsMode = mode; }
    void SetOverlayShown(bool shown) override { Overlay = shown; }
    bool IsBoardZoomed() override { return Zoomed; }
};

class WindowModes : public ShellTest {
  protected:
    // The base set-up runs first because the form is used here. The form starts at 400 x 300 while
    // its root is 640 x 480, so a size taken from the document can be told from an unchanged
    // window.
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallBoardHooks(&board);
        // Overriding with 1 makes the outcome independent of the desktop the tests run on. A test
        // sets 0 to act as if there were no compositor, and the tear-down passes -1 to end the
        // override.
        SetCompositingOverride(1);
        form->Root = new TObj(nullptr, "board", okGroup);
        TObj::SetSize(form->Root, 640, 480);
        form->resize(400, 300);
        form->move(30, 40);
    }
    void TearDown() override {
        // The transparent display is left while the hooks are still installed, because leaving it
        // reports the hidden overlay to the board. The hooks point at members of this fixture and
        // so must be taken out before it is destroyed.
        form->SetTransparentMode(false);
        SetCompositingOverride(-1);
        InstallBoardHooks(nullptr);
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    bool OnTop() const { return form->windowFlags() & Qt::WindowStaysOnTopHint; }
    bool Frameless() const { return form->windowFlags() & Qt::FramelessWindowHint; }

    FakeDialogHost dialogs;
    ModeBoard board;
};

TEST_F(WindowModes, SwitchesBetweenTheModes) {
    ::App().IsRunning = 1;
    struct Step {
        int mode;
        int shown;
        bool onTop, frameless, overlay;
        double opacity;
    };
    // The order is part of the test, since each step starts from the state the previous one left.
    // The transparent display is left once for the normal and once for the translucent mode, and
    // both must undo its frameless flag and its overlay.
    const std::vector<Step> steps = {
        {wmTranslucent, 4, true, false, false, 128 / 255.0},
        {wmMaximised, 1, false, false, false, 1.0},
        {wmFullScreen, 2, false, true, false, 1.0},
        {wmTransparent, 3, true, true, true, 1.0},
        {wmNormal, 0, false, false, false, 1.0},
        {wmTransparent, 3, true, true, true, 1.0},
        {wmTranslucent, 4, true, false, false, 128 / 255.0},
        {wmNormal, 0, false, false, false, 1.0},
    };
    for (const Step& s : steps) {
        form->SetWindowMode(s.mode);
        // WindowMode is the mode that was asked for, while CurrentWindowMode reports the one the
        // window's state shows. Both are compared so that a mode that was stored but not applied
        // is noticed.
        EXPECT_EQ(form->WindowMode, s.mode);
        EXPECT_EQ(form->CurrentWindowMode(), s.shown) << s.mode;
        EXPECT_EQ(OnTop(), s.onTop) << s.mode;
        EXPECT_EQ(Frameless(), s.frameless) << s.mode;
        // The overlay window, the board's notice of it and the form's own flag must change
        // together. A mismatch would leave the board and the form disagreeing about the
        // transparent display.
        EXPECT_EQ(form->OverlayExists(), s.overlay) << s.mode;
        EXPECT_EQ(board.Overlay, s.overlay) << s.mode;
        EXPECT_EQ(form->TransparentOn != 0, s.overlay) << s.mode;
        EXPECT_NEAR(form->windowOpacity(), s.opacity, 0.01) << s.mode;
    }
    EXPECT_TRUE(dialogs.messages.empty());
    // A negative mode is only stored.
    const QRect before = form->geometry();
    form->SetWindowMode(-1);
    EXPECT_EQ(form->WindowMode, -1);
    EXPECT_EQ(form->geometry(), before);
}

TEST_F(WindowModes, TransparentDisplayCoversTheScreenAndWaitsOffItAtStartUp) {
    const QSize screen = form->screen()->geometry().size();
    ::App().IsRunning = 0;
    form->SetWindowMode(wmTransparent);
    // The window already has the size of the screen but waits one pixel left of -30000, so it is
    // not seen before the board is ready.
    EXPECT_EQ(form->geometry(), QRect(QPoint(-30001, 0), screen));
    // DialogLeft holds the left edge RestoreTopmost moves the window to. Presetting it to 0 lets
    // the first restore bring the window in without a drop before it; afterwards it goes back to
    // -30000, which stands for nothing to restore.
    EXPECT_EQ(form->DialogLeft, 0);
    ASSERT_TRUE(form->TrColorWinF);
    EXPECT_EQ(form->TrColorWinF->windowTitle(), QStringLiteral("Pictavo-TransparentWindow"));
    EXPECT_EQ(form->TrColorWinF->objectName(), QStringLiteral("TrColorWin"));
    EXPECT_FALSE(AppShowHint()) << "no hints over the desktop";
    // The first RestoreTopmost brings it to the left edge.
    form->RestoreTopmost();
    EXPECT_EQ(form->x(), 0);
    EXPECT_EQ(form->DialogLeft, -30000);
    form->SetWindowMode(wmNormal);
    // Leaving the transparent display clears the overlay pointer, so code that keeps a copy of it
    // must not use that copy after a mode change.
    EXPECT_FALSE(form->TrColorWinF);
    EXPECT_TRUE(AppShowHint());
    // While running it lies at (0, 0) at once.
    ::App().IsRunning = 1;
    form->SetWindowMode(wmTransparent);
    EXPECT_EQ(form->geometry(), QRect(QPoint(0, 0), screen));
}

TEST_F(WindowModes, ChoosingNormalAgainTogglesTheSize) {
    ::App().IsRunning = 1;
    form->SetWindowMode(wmNormal);
    // The toggle compares against the document, so the client is first brought to the full 640 x
    // 480. The next choice then has to halve it.
    form->SetClientSize(640, 480);
    form->SetWindowMode(-1);
    form->SetWindowMode(wmNormal);
    EXPECT_EQ(form->size(), QSize(320, 240));
    form->SetWindowMode(-1);
    form->SetWindowMode(wmNormal);
    EXPECT_EQ(form->size(), QSize(640, 480));
    // Choosing it again without the -1 first changes nothing.
    form->SetWindowMode(wmNormal);
    EXPECT_EQ(form->size(), QSize(640, 480));
}

TEST_F(WindowModes, AnotherInstanceShowingTransparentlyRefusesTheMode) {
    ::App().IsRunning = 1;
    // Built without a folder, this registry shares the default one with the form and so plays the
    // part of a second instance.
    TTransparentRegistry other;
    ASSERT_TRUE(other.Claim());
    const QRect before = form->geometry();
    form->SetWindowMode(wmTransparent);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "別のPictavoが、すでに透明表示中です。\n\n２つのPictavoを同時に透明表示にする事は出来ません。");
    // A refused mode must leave no trace: the stored mode is normal, there is no overlay, and the
    // window has not moved or changed its size.
    EXPECT_EQ(form->WindowMode, 0);
    EXPECT_FALSE(form->OverlayExists());
    EXPECT_EQ(form->TransparentOn, 0);
    EXPECT_EQ(form->geometry(), before);
    other.Release();
    // The refusal is not remembered. Once the other holder lets go, the same call succeeds and
    // takes the lock for this form, as the third registry confirms.
    form->SetWindowMode(wmTransparent);
    EXPECT_TRUE(form->OverlayExists());
    // Now this instance holds it: another one would be refused.
    TTransparentRegistry third;
    EXPECT_TRUE(third.HeldElsewhere());
}

TEST_F(WindowModes, WithoutACompositorTransparentBecomesTranslucent) {
    ::App().IsRunning = 1;
    SetCompositingOverride(0);
    form->SetWindowMode(wmTransparent);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Warning);
    // The replacement is stored as the form's own mode and also passed to the settings window,
    // which would otherwise still show the transparent mode as chosen.
    EXPECT_EQ(form->WindowMode, wmTranslucent);
    EXPECT_EQ(board.SettingsMode, wmTranslucent);
    EXPECT_EQ(form->CurrentWindowMode(), wmTranslucent);
    EXPECT_EQ(form->TransparentOn, 0);
    EXPECT_FALSE(form->OverlayExists());
}

TEST_F(WindowModes, DropAndRestoreTopmostPairAroundADialog) {
    ::App().IsRunning = 1;
    // Outside the transparent display both do nothing.
    form->DropTopmost();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(form->DialogLeft, -30000);
    const QPoint at = form->pos();
    form->RestoreTopmost();
    EXPECT_EQ(form->pos(), at);

    form->SetWindowMode(wmTransparent);
    ASSERT_TRUE(OnTop());
    form->show();
    form->move(0, 0);
    // The position is read back instead of being taken as 0, because the window system may place a
    // shown window elsewhere.
    const int left = form->x();
    // Dropping disables the main window, takes it and the overlay out of the topmost layer so that
    // a dialog can lie above them, and notes the left edge for the restore.
    form->DropTopmost();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_FALSE(OnTop());
    EXPECT_FALSE(form->TrColorWinF->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->DialogLeft, left);
    // A second drop inside the first changes nothing (the window is disabled).
    form->move(7, 0);
    form->DropTopmost();
    EXPECT_EQ(form->DialogLeft, left);
    // One restore ends the nested drops: drops are not counted, so the second one needs no restore
    // of its own.
    form->RestoreTopmost();
    EXPECT_EQ(form->x(), left);
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(OnTop());
    EXPECT_TRUE(form->TrColorWinF->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(form->DialogLeft, -30000);
    // An unpaired restore does nothing.
    form->move(5, 0);
    const QPoint unpaired = form->pos();
    form->RestoreTopmost();
    EXPECT_EQ(form->pos(), unpaired);
}

TEST_F(WindowModes, ParkingForACaptureAndComingBack) {
    ::App().IsRunning = 1;
    form->SetWindowMode(wmTransparent);
    form->show();
    const int left = form->x();
    // Parking moves the main window and its overlay off the screen together and keeps the old left
    // edge in ParkedLeft.
    form->ParkWindow(0);
    EXPECT_EQ(form->x(), -30000);
    EXPECT_EQ(form->ParkedLeft, left);
    EXPECT_EQ(form->TrColorWinF->x(), -30000);
    // Recording the position again here would store -30000 as the place to return to, and the
    // window could not come back.
    form->ParkWindow(0);
    EXPECT_EQ(form->ParkedLeft, left) << "a second park keeps the place to come back to";
    form->ParkWindow(2);
    EXPECT_EQ(form->x(), left);
    EXPECT_EQ(form->TrColorWinF->x(), left);
    // Unlike 2, which moves both windows back at once, 1 is checked here for the pending flag it
    // leaves.
    form->ParkWindow(1);
    EXPECT_EQ(form->RestorePending, 1);
    // After the capture the board shows an opaque picture; AlignOverlay makes it see-through again.
    form->KeyColourOn = 0;
    form->SetOverlayCatchMouse(false);
    form->AlignOverlay();
    EXPECT_EQ(form->KeyColourOn, 1);
    EXPECT_TRUE(form->TrColorWinF->KeyColourOn());
}

TEST_F(WindowModes, KeyColourPixelsLetClicksThroughAndTheOverlayCatchesHalfTransparentOnes) {
    ::App().IsRunning = 1;
    ::App().BoardMode = 1;
    form->SetWindowMode(wmTransparent);
    ASSERT_TRUE(form->TrColorWinF);
    // With catching switched off, the picture's alpha decides which pixels take clicks. With it
    // on, the region would cover everything and the checks below would prove nothing.
    form->SetOverlayCatchMouse(false);
    // A row of four: empty, half transparent (checkerboard), opaque, empty.
    TImg img(0, 0, 4, 2);
    for (int y = 0; y < 2; ++y) {
        img.At(0, y) = 0;
        img.At(1, y) = Argb(128, 255, 0, 0);
        img.At(2, y) = Argb(255, 0, 0, 255);
        img.At(3, y) = Argb(0x3F, 0, 0, 0);
    }
    form->DrawImgToScreen(img, TRect{0, 0, 4, 2});
    EXPECT_EQ(form->ScreenImg.pixel(0, 0) >> 24, 0u) << "see-through";
    // The kept pixel is stored fully opaque with its colour unchanged, because the window itself
    // shows it.
    EXPECT_EQ(form->ScreenImg.pixel(2, 0), 0xFF0000FFu);
    EXPECT_EQ(form->ScreenImg.pixel(1, 1) >> 24, 0xFFu) << "checkerboard: kept where x, y agree";
    EXPECT_EQ(form->ScreenImg.pixel(1, 0) >> 24, 0u) << "and see-through where they differ";
    // The mask is white where the overlay takes the mouse and black where it does not. It marks
    // the half-transparent pixels, whose see-through half the main window cannot catch.
    const QImage& mask = form->TrColorWinF->Mask();
    EXPECT_EQ(qGray(mask.pixel(1, 1)), 255) << "the overlay catches there";
    EXPECT_EQ(qGray(mask.pixel(2, 1)), 0) << "opaque: the main window catches";
    // The region joins what the main window catches with what the overlay catches. That is why (1,
    // 0), see-through in the main window, is still inside, while the empty columns 0 and 3 let
    // clicks reach the desktop.
    QRegion r = form->InputRegion();
    EXPECT_FALSE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(1, 0))) << "a see-through pixel of the checkerboard: the overlay catches it";
    EXPECT_TRUE(r.contains(QPoint(1, 1)));
    EXPECT_TRUE(r.contains(QPoint(2, 1)));
    EXPECT_FALSE(r.contains(QPoint(3, 0)));
    // Catching everything: every pixel takes clicks.
    form->SetOverlayCatchMouse(true);
    r = form->InputRegion();
    EXPECT_TRUE(r.contains(QPoint(0, 0)));
    EXPECT_TRUE(r.contains(QPoint(3, 1)));
    // While zoomed the mask keeps what it had; the zoomed view's pixels are opaque anyway.
    form->SetOverlayCatchMouse(false);
    board.Zoomed = true;
    TImg clear(0, 0, 4, 2);
    form->DrawImgToScreen(clear, TRect{0, 0, 4, 2});
    EXPECT_TRUE(form->InputRegion().contains(QPoint(1, 1)));
}

TEST_F(WindowModes, TheOverlayHandsItsInputToTheMainWindow) {
    ::App().IsRunning = 1;
    form->SetWindowMode(wmTransparent);
    TTrWindowF* overlay = form->TrColorWinF;
    ASSERT_TRUE(overlay);
    // The overlay must not take activation or focus from the main window, or key presses would go
    // to a window that does nothing with them. It accepts drops because it covers the area where
    // they land.
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(overlay->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(overlay->acceptDrops());
    EXPECT_EQ(overlay->geometry(), form->geometry());
    // The state is cleared first so that the bit found below can only come from the press sent to
    // the overlay.
    form->MouseButtonsDown = 0;
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), overlay->mapToGlobal(QPointF(12, 34)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the result can be checked at once. Both
    // windows share one geometry, so the point (12, 34) arrives in the main window unchanged.
    QCoreApplication::sendEvent(overlay, &press);
    EXPECT_EQ(form->PressPos, QPoint(12, 34));
    EXPECT_TRUE(form->MouseButtonsDown & 1);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(12, 34), overlay->mapToGlobal(QPointF(12, 34)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &release);
    EXPECT_FALSE(form->MouseButtonsDown & 1);
    // It follows the main window.
    form->show();
    form->move(0, 10);
    EXPECT_EQ(overlay->geometry(), form->geometry());
}

TEST_F(WindowModes, TheWindowStaysWithinTheScreenAndItsMinimumSize) {
    const QSize screen = form->screen()->geometry().size();
    form->setMinimumSize(200, 150);
    // A visible widget gets its resize event at once, while a hidden one gets it when it is shown.
    form->show();
    form->resize(screen.width() + 300, screen.height() + 200);
    EXPECT_EQ(form->size(), screen);
    // Width and height are limited separately: the width is 10 below the limit and stays, while
    // the height is one pixel over and is cut back.
    form->resize(screen.width() - 10, screen.height() + 1);
    EXPECT_EQ(form->size(), QSize(screen.width() - 10, screen.height()));
    form->resize(50, 40);
    EXPECT_EQ(form->size(), QSize(200, 150));
}

TEST_F(WindowModes, SuppressHintsFollowsTheFlagAndTheTransparentDisplay) {
    ::App().IsRunning = 1;
    struct Case {
        bool transparent, flag, shown;
    };
    // Hints appear only if neither the flag nor the transparent display suppresses them. The third
    // row matters most: clearing the flag must not bring hints back over the desktop.
    for (const Case& c : std::vector<Case>{{false, false, true}, {false, true, false}, {true, false, false}, {true, true, false}}) {
        form->SetWindowMode(c.transparent ? wmTransparent : wmNormal);
        form->SuppressHints(c.flag);
        EXPECT_EQ(AppShowHint(), c.shown) << c.transparent << c.flag;
    }
    // The last row passed true to SuppressHints, yet returning to the normal mode turns hints on
    // again. Code that wants them suppressed after a mode change has to say so once more.
    form->SetWindowMode(wmNormal);
    EXPECT_TRUE(AppShowHint());
}

// ---------------------------------------------------------------------------------------------
// Hints

TEST(HintRules, WhatEachModeShows) {
    // A part's hint starts with its name in brackets on a line of its own, followed by the memo.
    // The control's text has no such line, and that is how the two kinds are told apart.
    const std::string part = "【名前】\nメモ";
    const std::string emptyMemo = "【名前】\n";
    const std::string control = "ボタン";
    struct Case {
        int mode;
        int part, emptyMemo, control;
    };
    // The results are 0 for no hint, 1 for the memo alone and 2 for the whole text. A memo-only
    // mode shows nothing for an empty memo, while modes 2 and 5 still show the name. Modes 4 and 5
    // treat parts as 1 and 2 do and add the controls; 7 gives the same results as 4.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0},
                                           {1, 1, 0, 0},
                                           {2, 2, 2, 0},
                                           {3, 0, 0, 2},
                                           {4, 1, 0, 2},
                                           {5, 2, 2, 2},
                                           {7, 1, 0, 2}}) {
        EXPECT_EQ(HintFormFor(c.mode, part), c.part) << c.mode;
        EXPECT_EQ(HintFormFor(c.mode, emptyMemo), c.emptyMemo) << c.mode;
        EXPECT_EQ(HintFormFor(c.mode, control), c.control) << c.mode;
    }
    EXPECT_EQ(HintFormFor(1, "【a】\nx"), 1) << "a one-letter memo";
    EXPECT_EQ(HintMemo(CutHintText("【a】\nx")), "x");
}

TEST(HintRules, TheTextEndsAtItsFirstBlankLine) {
    struct Case {
        std::string in, out;
    };
    // A line of spaces and tabs counts as blank, and so does an empty line with a carriage return.
    // An empty first line does not end the text, and blanks at the very end are dropped.
    for (const Case& c : std::vector<Case>{{"one\n\nthree", "one"},
                                           {"one\n \t\nthree", "one"},
                                           {"one\\n\\nthree", "one\\n"}, // a written line break is not a blank: it stays, and lays out as no line,
                                           {"one\ntwo\nthree  \n ", "one\ntwo\nthree"},
                                           {"\nafter an empty first line", "\nafter an empty first line"},
                                           {"a\r\n\r\nb", "a"}})
        EXPECT_EQ(CutHintText(c.in), c.out) << c.in;
}

TEST(HintRules, LinesBreakAtLineFeedsAndWrapAt320Pixels) {
    // Every character 10 pixels wide.
    const THintMeasure width = [](const std::string& s) { return int(s.size()) * 10; };
    // 40 characters = 400 pixels: the 33rd character passes 320 and starts the second line.
    const THintLines l = LayoutHintText(std::string(40, 'x'), width);
    ASSERT_EQ(l.Lines.size(), 2u);
    EXPECT_EQ(l.Lines[0].size(), 32u);
    EXPECT_EQ(l.Lines[1].size(), 8u);
    EXPECT_EQ(l.Widest, 320);
    // A written line break splits the line just as a real one does, the tab becomes a single
    // space, and the line feed at the end adds no empty line.
    const THintLines m = LayoutHintText("ab\\ncd\n\tx\n", width);
    EXPECT_EQ(m.Lines, (std::vector<std::string>{"ab", "cd", " x"}));
    EXPECT_EQ(m.Widest, 20);
    // The rectangle: (8, 2) to (widest + 16, (size + 2) x lines + 6).
    EXPECT_EQ(HintBaseRect(l, 15), (TRect{8, 2, 336, 40}));
    // The widest line is 20, so the right edge is 20 + 16 = 36. Three lines at 9 + 2 pixels plus 6
    // give a bottom of 39.
    EXPECT_EQ(HintBaseRect(m, 9), (TRect{8, 2, 36, 39}));
    EXPECT_EQ(HintLineTop(0, 15), 4);
    // Lines start at 4 and follow each other at the size plus 2, so the third one begins at 4 + 2
    // x 17 = 38.
    EXPECT_EQ(HintLineTop(2, 15), 38);
}

// The pop-up is tall enough for every line in the font it draws with, the last one included,
// whatever the installed face makes of the editor font size.
TEST_F(WindowModes, HintPopUpShowsItsLastLineWhole) {
    form->HintMode = 5;
    form->EditorFontSize = 15;
    TMyHintWindow hint(form.get());
    // The cursor position is supplied by the test, so the real pointer has no influence on the
    // result.
    hint.CursorPos = [] { return QPoint(200, 200); };
    const TRect r = hint.CalcHintRect(320, "【部品】\n一行目\n二行目\n三行目");
    ASSERT_EQ(hint.Lines.Lines.size(), 4u);
    const int lineHeight = QFontMetrics(hint.HintFont()).height();
    // The last of the four lines has index 3. Its top comes from LineSize, but its height from the
    // font actually used, and the two can differ when a face is taller than its nominal size.
    const int lastBottom = HintLineTop(3, hint.LineSize()) + lineHeight;
    EXPECT_GE(int(RectHeight(r)), lastBottom) << "line height " << lineHeight;
    // The step between lines must also cover the font's height, or neighbouring lines would
    // overlap even in a pop-up that is tall enough.
    EXPECT_GE(HintLineTop(1, hint.LineSize()) - HintLineTop(0, hint.LineSize()), lineHeight);
}

TEST(HintRules, NearTheCornerThePopUpMovesLeftOfTheCursor) {
    // The rectangle is relative to the cursor: 100 pixels wide, 38 high, starting 8 to the right
    // and 2 below.
    const TRect r{8, 2, 108, 40};
    const QSize work(1024, 768);
    EXPECT_EQ(PlaceHintRect(r, QPoint(100, 100), work), r) << "room below the cursor";
    EXPECT_EQ(PlaceHintRect(r, QPoint(1000, 100), work), r) << "shifted left only: still below the cursor";
    EXPECT_EQ(PlaceHintRect(r, QPoint(100, 750), work), r) << "shifted up only: still right of the cursor";
    // Here 1000 + 108 passes 1024 and 750 + 40 passes 768. Shifting left and up together would lay
    // the pop-up over the cursor, so it goes to the left side: its right edge lies 8 before the
    // cursor and its width stays 100.
    EXPECT_EQ(PlaceHintRect(r, QPoint(1000, 750), work), (TRect{-108, 2, -8, 40})) << "it would cover the cursor";
    // On the screen it ends left of the cursor, inside the work area.
    const QRect s = HintScreenRect(TRect{-108, 2, -8, 40}, QPoint(1000, 750), QRect(0, 0, 1024, 768));
    // QRect::right() names the last pixel inside, hence the extra 1. The bottom would be at 750 +
    // 40 = 790, so the rectangle must also be moved up to end within the 768 rows.
    EXPECT_EQ(s.right(), 1000 - 8 - 1);
    EXPECT_LE(s.bottom(), 767);
}

TEST_F(WindowModes, HintPopUpShowsOnceAtAPointAndAFivePixelMoveHidesIt) {
    form->HintMode = 5;
    form->EditorFontSize = 15;
    TMyHintWindow hint(form.get());
    QPoint cursor(200, 200);
    hint.CursorPos = [&cursor] { return cursor; };
    const TRect r = hint.CalcHintRect(320, "【部品】\nメモ");
    EXPECT_FALSE(RectEmpty(r));
    // The anchor remembers where the hint was calculated. A second request at the same point gives
    // an empty rectangle, so a hint that has gone does not pop up again under a resting cursor.
    EXPECT_EQ(hint.Anchor, cursor);
    EXPECT_EQ(form->HoverPoint.x(), -1000);
    EXPECT_TRUE(RectEmpty(hint.CalcHintRect(320, "【部品】\nメモ"))) << "the same cursor position";
    // Memo only: the name line goes; an empty memo shows nothing.
    form->HintMode = 1;
    // The cursor has to move before each further calculation, because an unchanged position would
    // give an empty rectangle whatever the text.
    cursor = QPoint(300, 300);
    EXPECT_FALSE(RectEmpty(hint.CalcHintRect(320, "【部品】\nx")));
    EXPECT_EQ(hint.HintText, "x");
    cursor = QPoint(310, 300);
    EXPECT_TRUE(RectEmpty(hint.CalcHintRect(320, "【部品】\n")));
    // Moves: under 5 pixels the hint stays (the anchor is reset), from 5 pixels it goes.
    hint.Anchor = QPoint(100, 100);
    // The distance is judged per axis: 4 across and 4 up are both under 5, although they add up to
    // 8. The anchor then jumps far away, so the following move is bound to exceed the limit.
    EXPECT_FALSE(hint.IsHintMsg(QEvent::MouseMove, QPoint(104, 96)));
    EXPECT_EQ(hint.Anchor, QPoint(-10000, -10000));
    EXPECT_TRUE(hint.IsHintMsg(QEvent::MouseMove, QPoint(105, 96))) << "the next move hides it";
    hint.Anchor = QPoint(100, 100);
    EXPECT_TRUE(hint.IsHintMsg(QEvent::MouseMove, QPoint(100, 105)));
    // The anchor is set again before the next check because a move under the limit, or a hint that
    // was hidden, must not influence it.
    hint.Anchor = QPoint(100, 100);
    EXPECT_FALSE(hint.IsHintMsg(QEvent::MouseMove, QPoint(100, 100)));
    EXPECT_TRUE(hint.IsHintMsg(QEvent::MouseButtonPress, QPoint(100, 100)));
    EXPECT_TRUE(hint.IsHintMsg(QEvent::KeyPress, QPoint(100, 100)));
    // A wheel turn does not hide the hint, unlike a mouse press or a key.
    EXPECT_FALSE(hint.IsHintMsg(QEvent::Wheel, QPoint(100, 100)));
}

TEST_F(WindowModes, HintModeAndEditorFontSize) {
    form->SetEditorFontSize(8);
    // A size of 8 is not raised to the nearest allowed value but replaced by 15, while 9 is
    // accepted as it is.
    EXPECT_EQ(form->EditorFontSize, 15);
    form->SetEditorFontSize(9);
    EXPECT_EQ(form->EditorFontSize, 9);
    form->SetHintMode(0);
    EXPECT_FALSE(form->ShowHints);
    // The hint mode is also kept in bits 20 to 23 of the document's option flags, so mode 4
    // appears there as 0x400000. ShowHints follows from the mode and is off at 0.
    EXPECT_EQ((form->DocOptionFlags >> 20) & 15, 0u);
    form->SetHintMode(4);
    EXPECT_TRUE(form->ShowHints);
    EXPECT_EQ((form->DocOptionFlags >> 20) & 15, 4u);
}

} // namespace
