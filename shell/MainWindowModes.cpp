// The main window's window modes, its transparent display with the overlay, the z-order steps
// around dialogs and screen captures, and its hint settings.
#include <QBitmap>
#include <QGuiApplication>
#include <QScreen>

#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "platform/TransparentWindow.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/HintWindow.h"
#include "shell/MainForRun.h"
#include "shell/TrWindow.h"
#include "shell/WindowModes.h"
#include "shell/print.h"

namespace {

constexpr int kOffScreen = -30000;

const char* const kOtherInstanceTransparent =
    "別のPictavoが、すでに透明表示中です。\n\n２つのPictavoを同時に透明表示にする事は出来ません。";
const char* const kNoLayeredWindow =
    "透明ｳｨﾝﾄﾞｳの作成に失敗しました。\r透明表示には、デスクトップで合成マネージャ (コンポジタ) が動作している"
    "必要があります。\r合成マネージャを有効にしてから、もう一度透明表示を選んで下さい。";

QScreen* ScreenOf(const QWidget* w) {
    return w->screen() ? w->screen() : QGuiApplication::primaryScreen();
}

QSize ScreenSize(const QWidget* w) {
    QScreen* s = ScreenOf(w);
    return s ? s->geometry().size() : QSize(1024, 768);
}

QRect WorkArea(const QWidget* w) {
    QScreen* s = ScreenOf(w);
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

bool IsStayOnTop(const QWidget* w) {
    return w->windowFlags() & Qt::WindowStaysOnTopHint;
}

void SetFrameless(QWidget* w, bool on) {
    SetWindowFlagInPlace(w, Qt::FramelessWindowHint, on);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Modes

int TMainForRunF::CurrentWindowMode() const {
    const Qt::WindowStates s = windowState();
    return WindowModeShown(OverlayExists(), bool(s & (Qt::WindowMaximized | Qt::WindowFullScreen)),
                           bool(windowFlags() & Qt::FramelessWindowHint) || bool(s & Qt::WindowFullScreen),
                           IsStayOnTop(this));
}

void TMainForRunF::LeaveSpecialModes() {
    SetTransparentMode(false);
    if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) showNormal();
    SetFrameless(this, false);
}

void TMainForRunF::PlaceNormal(int mode, int previous, bool startUp) {
    TNormalSizing in;
    in.Mode = mode;
    in.Previous = previous;
    in.Running = !startUp && App().IsRunning != 0;
    in.RunTimeOnly = AppGlobals().RunTimeOnly != 0;
    in.Doc = Root ? QSize(Root->Width, Root->Height) : ClientSize();
    in.Client = geometry();
    in.FrameExtra = frameGeometry().size() - geometry().size();
    in.FrameOffset = geometry().topLeft() - frameGeometry().topLeft();
    in.Work = WorkArea(this);
    in.Screen = ScreenSize(this);
    in.NormalBounds = NormalBounds;
    const QRect r = PlaceNormalWindow(in);
    // Before the window is shown its frame is not known yet (it counts as none).
    FitFramePending = !in.Running && in.FrameExtra.isNull();
    if (startUp) {
        // The client rectangle itself: the window manager keeps the frame around it.
        setGeometry(r);
        return;
    }
    if (r.size() != geometry().size()) SetClientSize(r.width(), r.height());
    // The window's position counts its frame.
    move(r.topLeft() - (geometry().topLeft() - frameGeometry().topLeft()));
}

void TMainForRunF::FitFrameIntoWorkArea() {
    if (!FitFramePending || !isVisible() || testAttribute(Qt::WA_DontShowOnScreen)) return;
    const QRect outer = frameGeometry();
    if (outer.size() == geometry().size()) return; // not framed yet
    FitFramePending = false;
    if ((WindowMode != wmNormal && WindowMode != wmTranslucent) || windowState() != Qt::WindowNoState) return;
    if (WorkArea(this).contains(outer)) return;
    PlaceNormal(WindowMode, WindowMode, true);
}

void TMainForRunF::SetWindowMode(int mode) {
    // 1-3.
    const int current = CurrentWindowMode();
    const int previous = WindowMode;
    const QSize screen = ScreenSize(this);
    if (!OverlayExists() && windowState() == Qt::WindowNoState && width() < screen.width() &&
        height() < screen.height())
        NormalBounds = geometry();
    // 4-5.
    if (mode == WindowMode && mode == current) return;
    WindowMode = mode;
    FitFramePending = false;
    if (mode < 0) return;
    switch (mode) {
    case wmNormal:
    case wmTranslucent:
        if (mode == wmNormal) setWindowOpacity(1.0);
        LeaveSpecialModes();
        PlaceNormal(mode, previous);
        SetStayOnTop(this, mode == wmTranslucent);
        if (mode == wmTranslucent) setWindowOpacity(BoardHooks().TopMostAlpha() / 255.0);
        break;
    case wmMaximised:
        setWindowOpacity(1.0);
        SetTransparentMode(false);
        SetFrameless(this, false);
        SetStayOnTop(this, false);
        if (isVisible())
            showMaximized();
        else
            setWindowState(Qt::WindowMaximized);
        break;
    case wmFullScreen:
        setWindowOpacity(1.0);
        SetTransparentMode(false);
        SetStayOnTop(this, false);
        SetFrameless(this, true);
        // The desktop's rectangle first, also where no window manager sizes a full-screen window
        // (placing a window afterwards would take its full-screen state away again).
        if (QScreen* s = ScreenOf(this)) setGeometry(s->geometry());
        if (isVisible())
            showFullScreen();
        else
            setWindowState(Qt::WindowFullScreen);
        break;
    case wmTransparent:
        setWindowOpacity(1.0);
        if (App().BoardMode) {
            // a. One instance at a time shows transparently.
            if (!TransparentRegistry) TransparentRegistry = std::make_unique<TTransparentRegistry>();
            if (!TransparentRegistry->Held() && TransparentRegistry->HeldElsewhere()) {
                ShowInfoBox(kOtherInstanceTransparent);
                WindowMode = wmNormal;
                return;
            }
            // Without a compositing manager nothing can be seen through a window: the board
            // becomes translucent instead.
            if (!CompositingActive()) {
                ShowWarningBox(kNoLayeredWindow);
                WindowMode = wmTranslucent;
                BoardHooks().SetSettingsWindowMode(wmTranslucent);
                SetWindowMode(wmTranslucent);
                return;
            }
            // b-c.
            if (windowState() != Qt::WindowNoState) showNormal();
            SetFrameless(this, true);
            SetStayOnTop(this, true);
            if (App().IsRunning) {
                setGeometry(QRect(QPoint(0, 0), screen));
            } else {
                // At start-up the window waits off the screen: the first RestoreTopmost (or
                // paint) brings it to the left edge.
                setGeometry(QRect(QPoint(-30001, 0), screen));
                DialogLeft = 0;
            }
        }
        SetTransparentMode(true);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------
// The transparent display

void TMainForRunF::SetKeyColour(bool on) {
    if (bool(KeyColourOn) == on) return;
    KeyColourOn = on ? 1 : 0;
    // What the window shows changes form: everything is drawn anew.
    if (ShownObj) TObj::MarkChanged(ShownObj);
    ClearDisplayList();
    if (App().BoardMode) BoardHooks().InvalidateBoardRect(0, 0, width(), height());
    App().UpdatePending = 1;
    ScheduleInputRegion();
}

void TMainForRunF::SetTransparentMode(bool on) {
    if (bool(TransparentOn) == on) return;
    TransparentOn = on ? 1 : 0;
    const bool board = App().BoardMode != 0;
    if (on) {
        if (board) {
            // a. Hints and the tool windows go while the board lies over the desktop.
            SuppressHints(true);
            Inspector().HideForTransparentDisplay();
            if (Console && Console->isVisible()) Console->hide();
        }
        // b. The window's transparent colour needs a compositing manager.
        if (!CompositingActive()) {
            ShowWarningBox(kNoLayeredWindow);
            TransparentOn = 0;
            if (board) SuppressHints(false);
            return;
        }
        SetKeyColour(true);
        if (board) {
            if (!TransparentRegistry) TransparentRegistry = std::make_unique<TTransparentRegistry>();
            TransparentRegistry->Claim();
            // d. The overlay, with the main window's bounds and cursor.
            if (!TrColorWinF) {
                TrColorWinF = new TTrWindowF(this);
                TrColorWinF->SetKeyColourOn(!OverlayCatchMouse);
                if (TTrWindowF::ShownSeparately()) TrColorWinF->show();
                BoardHooks().SetOverlayShown(true);
            }
        }
        // h.
        if (!isVisible() && AppGlobals().ViewState == 0) show();
    } else {
        SetKeyColour(false);
        if (TrColorWinF) {
            TrColorWinF->move(kOffScreen, TrColorWinF->y());
            delete TrColorWinF;
            TrColorWinF = nullptr;
            BoardHooks().SetOverlayShown(false);
        }
        if (TransparentRegistry) TransparentRegistry->Release();
        if (board) SuppressHints(false);
    }
    ScheduleInputRegion();
}

void TMainForRunF::SetOverlayCatchMouse(bool catchAll) {
    OverlayCatchMouse = catchAll ? 1 : 0;
    if (TrColorWinF) TrColorWinF->SetKeyColourOn(!catchAll);
    ScheduleInputRegion();
}

void TMainForRunF::MaskBoardImage(TImg* img) {
    if (img) ::MaskBoardImage(*img);
}

void TMainForRunF::MaskRunImage(TImg* img) {
    if (img) ::MaskRunImage(*img);
}

QRegion TMainForRunF::InputRegion() const {
    if (!TransparentOn || !KeyColourOn || ScreenImg.isNull()) return QRegion();
    if (TrColorWinF && !TrColorWinF->KeyColourOn()) return QRegion(rect());
    // The pixels the window shows (not the key colour), with the overlay's catching pixels.
    QImage bits(ScreenImg.size(), QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, 0xFFFFFFFFu);
    bits.setColor(1, 0xFF000000u);
    bits.fill(0);
    const QImage* mask = TrColorWinF && !TrColorWinF->Mask().isNull() ? &TrColorWinF->Mask() : nullptr;
    for (int y = 0; y < ScreenImg.height(); ++y) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(ScreenImg.constScanLine(y));
        const uchar* catches = mask && y < mask->height() ? mask->constScanLine(y) : nullptr;
        const int mw = mask ? mask->width() : 0;
        uchar* dst = bits.scanLine(y);
        for (int x = 0; x < ScreenImg.width(); ++x)
            if ((src[x] >> 24) || (catches && x < mw && catches[x])) dst[x >> 3] |= uchar(1u << (x & 7));
    }
    QRegion r(QBitmap::fromImage(bits));
    // An empty shape would mean "the whole window" to the window system.
    return r.isEmpty() ? QRegion(-1, -1, 1, 1) : r;
}

void TMainForRunF::ScheduleInputRegion() {
    if (InputRegionPending) return;
    InputRegionPending = true;
    QMetaObject::invokeMethod(this, [this] { ApplyInputRegion(); }, Qt::QueuedConnection);
}

void TMainForRunF::ApplyInputRegion() {
    InputRegionPending = false;
    // Where the overlay is a window of its own, it takes the clicks of its mask itself.
    const QRegion region = TrColorWinF && TTrWindowF::ShownSeparately() && !(TransparentOn && KeyColourOn)
                               ? QRegion()
                               : InputRegion();
    const QRegion before = mask();
    SetInputRegion(this, region);
    // The window system shows only the pixels inside the shape, and painting was clipped to the
    // old one: what a grown shape lets in (the whole window after a switch from an opaque
    // picture of another size) is copied from the picture now, nothing repaints it otherwise.
    if (before.isEmpty()) return;
    const QRegion added = (region.isEmpty() ? QRegion(rect()) : region) - before;
    if (added.isEmpty()) return;
    ScreenChanged += added;
    update(added);
}

// ---------------------------------------------------------------------------------------------
// Z-order

void TMainForRunF::MakeTopmost() {
    if (TrColorWinF && TrColorWinF->isVisible()) TrColorWinF->raise();
    raise();
}

void TMainForRunF::DropTopmost() {
    if (!TransparentOn || !isEnabled() || !KeyColourOn) return;
    if (x() != kOffScreen) DialogLeft = x();
    setEnabled(false);
    SetStayOnTop(this, false);
    raise();
    if (TrColorWinF) {
        SetStayOnTop(TrColorWinF, false);
        if (TrColorWinF->isVisible()) TrColorWinF->raise();
    }
}

void TMainForRunF::RestoreTopmost() {
    if (!TransparentOn || DialogLeft == kOffScreen || !KeyColourOn) return;
    move(DialogLeft, y());
    DialogLeft = kOffScreen;
    if (TrColorWinF) {
        TrColorWinF->move(x(), TrColorWinF->y());
        SetStayOnTop(TrColorWinF, true);
        if (TrColorWinF->isVisible()) TrColorWinF->raise();
    }
    SetStayOnTop(this, true);
    raise();
    setEnabled(true);
}

void TMainForRunF::ParkWindow(int step) {
    if (!TransparentOn) return;
    switch (step) {
    case 0:
        if (x() != kOffScreen) ParkedLeft = x();
        move(kOffScreen, y());
        if (TrColorWinF) TrColorWinF->move(kOffScreen, TrColorWinF->y());
        break;
    case 1:
        RestorePending = 1;
        App().UpdatePending = 1;
        break;
    case 2:
        move(ParkedLeft, y());
        if (TrColorWinF) {
            TrColorWinF->move(x(), TrColorWinF->y());
            TrColorWinF->SetKeyColourOn(!OverlayCatchMouse);
        }
        ScheduleInputRegion();
        break;
    default:
        break;
    }
}

void TMainForRunF::AlignOverlay() {
    if (!TransparentOn || KeyColourOn) return;
    if (TrColorWinF) {
        TrColorWinF->move(x(), TrColorWinF->y());
        TrColorWinF->SetKeyColourOn(!OverlayCatchMouse);
    }
    SetKeyColour(true);
}

void TMainForRunF::DialogShow(QWidget* dialog) {
    if (!dialog || !dialog->isWindow()) return;
    SetStayOnTop(dialog, true);
    dialog->raise();
}

// ---------------------------------------------------------------------------------------------
// Hints and text size

void TMainForRunF::SuppressHints(bool flag) {
    AppShowHint() = !flag && !TransparentOn;
    if (!AppShowHint()) HideAppHint();
}

void TMainForRunF::SetHintMode(int mode) {
    HintMode = mode;
    if (Root && Root->Container) {
        const uint32_t w = Root->Container->DocOptionWord();
        Root->Container->SetDocOptionWord((w & ~(15u << 20)) | (uint32_t(mode & 15) << 20));
    }
    DocOptionFlags = (DocOptionFlags & ~(15u << 20)) | (uint32_t(mode & 15) << 20);
    ShowHints = mode != 0;
    if (!ShowHints) {
        HideAppHint();
        if (Inspector().HintWinVisible()) Inspector().HideHintWin();
    }
    if (App().BoardMode && App().IsRunning) BoardHooks().SetSettingsHintMode(mode);
    // The hint is worked out anew at the cursor.
    HoverPoint.setX(-1000);
    LastHint.clear();
}

void TMainForRunF::AppHint(const std::string& hint) {
    if (!Inspector().HintWinVisible()) return;
    std::string text = hint;
    if (text.empty())
        text = LastHint;
    else
        LastHint = text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    Inspector().SetHintWinText(out);
}

void TMainForRunF::SetEditorFontSize(int size) {
    if (size < 9) size = 15;
    EditorFontSize = size;
    Inspector().SetEditorFontSize(size);
    if (Console) Console->SetMemoFontSize(size);
}
