#include "shell/MainForRun.h"
#include "shell/DropTarget.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHideEvent>
#include <QMoveEvent>
#include <QPaintEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QToolTip>

#include <filesystem>

#include "export/Printer.h"
#include "model/Host.h"
#include "platform/QtDialogHost.h"
#include "platform/TransparentWindow.h"
#include "platform/WindowHelpers.h"
#include "shell/BoardHooks.h"
#include "shell/DocStreams.h"
#include "shell/HintWindow.h"
#include "shell/InstanceTransfer.h"
#include "shell/TrWindow.h"
#include "shell/WindowModes.h"
#include "shell/MainInputKeys.h"
#include "shell/SimMain.h"
#include "shell/Startup.h"
#include "shell/print.h"
#include "shell/RunTimeWin.h"
#include "model/FileUtil.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

namespace {

// The first paragraph of a memo on one line.
std::string CaptionMemo(const std::string& memo) {
    std::string m = memo.substr(0, memo.find('\r'));
    m = m.substr(0, m.find('\n'));
    for (char& c : m)
        if (c == '\t') c = ' ';
    size_t b = 0, e = m.size();
    while (b < e && uint8_t(m[b]) <= 32)
        ++b;
    while (e > b && uint8_t(m[e - 1]) <= 32)
        --e;
    return m.substr(b, e - b);
}

std::string LowerText(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

} // namespace

TMainForRunF::TMainForRunF(QWidget* parent) : QMainWindow(parent) {
    // 1. Initial state.
    setWindowTitle(QStringLiteral("起動中"));
    setProperty("tag", 1);
    App().UpdatePending = 0;
    App().FastDisplay = 1;
    App().VolumePercent = VolumePercent;
    TAppGlobals& g = AppGlobals();
    g.ScaleX = g.ScaleY = 1.0;
    g.ShutdownState = 0;
    g.ViewState = 2;
    // 2. Thread and globals.
    g.MainThreadId = std::this_thread::get_id();
    SimState().MainThreadId = g.MainThreadId;
    g.RunForm = this;
    InstallMainForm(this);
    // Parts removed from the document are let go of before the later listeners hear of them.
    App().Changes.AddListener(&Removals, TListenTo::Tree);
    // The helper module's dialogs go to Qt, owned by this form.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QtDialogHost().SetMainFormWidget(this);
        InstallWindowSystemHost(&QtDialogHost());
    }
    // 4. Folders, the shared scratch bitmap, the temporary folder.
    CreateMonoBitmap();
    PrepareTempFolder(*this);
    // 5. Park the form until the start-up places it.
    SavedLeft = x();
    SavedTop = y();
    move(ParkedLeft, y());
    resize(800, 600);
    // 6. Application activation.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            AppActivate();
        else
            AppDeactivate();
    });
    // Timers.
    StartTimer.setSingleShot(true);
    StartTimer.setInterval(1);
    connect(&StartTimer, &QTimer::timeout, this, [this] { StartTimerTimer(); });
    FirstFrameFallback.setSingleShot(true);
    FirstFrameFallback.setInterval(2000);
    connect(&FirstFrameFallback, &QTimer::timeout, this, [this] { RunFirstFrameJobs(); });
    MouseCheckTimer.setInterval(100);
    connect(&MouseCheckTimer, &QTimer::timeout, this, [this] { MouseCheckTimerTimer(); });
    // The window's pixels may be see-through (the transparent display) where windows are composed.
    if (CompositingActive()) SetTranslucentWindow(this, true);
    // The program's own hint pop-up in place of the toolkit's tooltips.
    InstallHintManager(this);
    // The window is never larger than the screen, and a stay-on-top board does not jump in
    // front of the hint or another stay-on-top form of the program that is in use.
    InstallWindowPosLimiter(this);
    // The window lock that tells other instances this window is one of ours.
    WindowMutex = CreateWindowMutex(uint64_t(winId()));
    // Links, pictures and files dropped from other programs.
    MainDropTarget = InstallDropTarget(*this, this);
    // The channel other running instances reach this one through.
    StartInstanceChannel(*this);
}

TMainForRunF::~TMainForRunF() {
    StartTimer.stop();
    FirstFrameFallback.stop();
    FirstFrameJobs.clear();
    DestroyObjWindows();
    delete TrColorWinF;
    TrColorWinF = nullptr;
    TransparentRegistry.reset();
    // The engine and the console are children of the form: they go first, while it still exists.
    if (SimMainF && SimMainF->parent() == this) delete SimMainF;
    if (Console) {
        if (&::Console() == static_cast<TConsoleServices*>(Console)) InstallConsole(nullptr);
        delete Console;
        Console = nullptr;
    }
    MouseCheckTimer.stop();
    ReleaseWindowMutex(WindowMutex);
    WindowMutex = nullptr;
    if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    delete DroppedObj;
    DroppedObj = nullptr;
    delete ReceivedObj;
    ReceivedObj = nullptr;
    delete ScratchObj;
    ScratchObj = nullptr;
    PendingDropFiles.clear();
    if (App().OpenDoc == Root) App().OpenDoc = nullptr;
    delete Root;
    Root = nullptr;
    ShownObj = nullptr;
    App().ShownObj = nullptr;
    AppGlobals().ShownObjGlobal = nullptr;
    StopInstanceChannel(*this);
    RemoveTempFolder(*this);
    FreeMonoBitmap();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && QtDialogHost().MainFormWidget() == this)
        QtDialogHost().SetMainFormWidget(nullptr);
    if (&MainForm() == this) InstallMainForm(nullptr);
    App().Changes.RemoveListener(&Removals);
    if (AppGlobals().RunForm == this) AppGlobals().RunForm = nullptr;
    if (AppGlobals().MainForRunF == this) AppGlobals().MainForRunF = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Client area and view scale

QSize TMainForRunF::ClientSize() const {
    return size();
}

void TMainForRunF::SetClientSize(int width, int height) {
    resize(std::max(1, width), std::max(1, height));
}

void TMainForRunF::ApplyBorderStyle() {
    const bool visible = isVisible();
    Qt::WindowFlags fl = windowFlags() & Qt::WindowStaysOnTopHint;
    fl |= Qt::Window;
    if (BorderStyle == 2)
        fl |= Qt::FramelessWindowHint;
    else if (BorderStyle == 1)
        fl |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    setWindowFlags(fl);
    MinMaxButtons = BorderStyle == 0;
    if (visible) show();
}

void TMainForRunF::SetBorderIcons(bool minMax) {
    if (MinMaxButtons == minMax) return;
    MinMaxButtons = minMax;
    // Changing the frame re-creates the native window: do it after the resize has been handled.
    QMetaObject::invokeMethod(
        this,
        [this, minMax] {
            if (BorderStyle == 2 || MinMaxButtons != minMax) return;
            const bool visible = isVisible();
            Qt::WindowFlags fl = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            fl.setFlag(Qt::WindowMinimizeButtonHint, minMax);
            fl.setFlag(Qt::WindowMaximizeButtonHint, minMax);
            if (fl == windowFlags()) return;
            setWindowFlags(fl);
            if (visible) show();
        },
        Qt::QueuedConnection);
}

void TMainForRunF::ComputeViewScale() {
    TAppGlobals& g = AppGlobals();
    const int cw = ClientSize().width(), ch = ClientSize().height();
    if (!ShownObj || ShownObj->Width <= 0 || ShownObj->Height <= 0) return;
    g.ScaleX = double(cw) / double(ShownObj->Width);
    g.ScaleY = double(ch) / double(ShownObj->Height);
    g.OriginX = -(cw / 2);
    g.OriginY = -(ch / 2);
    if (g.ViewSizeChanged) {
        g.ScaleX *= g.ZoomScaleX;
        g.ScaleY *= g.ZoomScaleY;
        g.OriginX = int(double(ZoomCentreX - cw / 2) * g.ZoomScaleX - double(cw / 2));
        g.OriginY = int(double(ZoomCentreY - ch / 2) * g.ZoomScaleY - double(ch / 2));
    }
}

void TMainForRunF::FormResize() {
    if (!Root) return;
    // 1. No empty client area.
    if (width() == 0 || height() == 0) {
        resize(std::max(1, width()), std::max(1, height()));
        return;
    }
    // 2. Bounds of the normal window.
    if (windowState() == Qt::WindowNoState) {
        QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
        const QSize sz = s ? s->geometry().size() : QSize(INT_MAX, INT_MAX);
        if (width() < sz.width() && height() < sz.height()) NormalBounds = geometry();
    }
    // 3. Drops, scale, hover.
    if (AcceptDrops) setAcceptDrops(true);
    ComputeViewScale();
    SyntheticMovePending = 1;
    // 4. Border icons.
    if (BorderStyle != 2) SetBorderIcons(width() >= 100);
    // 5. While the document is shown: everything is drawn anew.
    if (AppGlobals().ViewState == 0) {
        ClearDisplayList();
        if (ShownObj) TObj::MarkChanged(ShownObj);
        // The board's view follows the client area.
        if (App().BoardMode) {
            const QSize cs = ClientSize();
            BoardHooks().UpdateBoardImage(nullptr, TRect{0, 0, cs.width(), cs.height()}, cs.width(),
                                          cs.height());
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Caption

void TMainForRunF::UpdateCaption() {
    if (!Root) return;
    TObj* part = SimState().FocusObj ? SimState().FocusObj : Root;
    const std::string memo = CaptionMemo(part->Memo);
    const std::string pages =
        std::to_string(part->PageIndex) + "/" + std::to_string(part->Pages.size()) + ") ";
    const std::string& docPath = App().DocPath;
    std::string title, caption;
    if (App().BoardMode) {
        std::string name = fs::path(docPath).filename().string();
        if (name.empty()) name = "ﾌｧｲﾙ名なし";
        if (Root->Container && Root->Container->ReadOnly) name = "保存ﾌｧｲﾙ名なし";
        title = name + " - " + Root->Name;
        caption = name + " - " + TObj::GetPathName(part) + (part->Settings.Playing ? " [A] (" : " (") +
                  pages + memo;
    } else {
        title = Root->Name;
        caption = TObj::GetPathName(part) + " (" + pages + memo;
    }
    // A panel, menu or dialog that holds the run is no pause of the user's.
    if (UserPaused()) caption = "[Pause 一時停止中] " + caption;
    if (part == Root) {
        if (VolumePercent != -1) caption += "音量↓[" + std::to_string(VolumePercent) + "%] ";
        if (SpeedPercent != -1) caption += "速度←[" + std::to_string(SpeedPercent) + "%] ";
    }
    if (!App().BoardMode && LowerText(fs::path(docPath).extension().string()) == ".bhn")
        caption = LowerText(docPath) + " [ Zentorial RunTime ] ";
    if (AppTitle != title) AppTitle = title;
    const QString q = QString::fromStdString(caption);
    if (windowTitle() != q) setWindowTitle(q);
    // Each object edit window names its part and the page the part shows now.
    for (const QPointer<TRunTimeWinF>& w : ObjWindows) {
        if (!w || !w->BoundObj) continue;
        TObj* p = w->BoundObj;
        const QString c = QString::fromStdString(p->Name + " (" + std::to_string(p->PageIndex) + "/" +
                                                 std::to_string(TObj::PageCount(p)) + ")");
        if (w->windowTitle() != c) w->setWindowTitle(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Activation and start-up

void TMainForRunF::FormActivate() {
    MainWindowHandle = uint64_t(winId());
    TAppGlobals& g = AppGlobals();
    if (!g.FirstActivation) {
        g.FirstActivation = 1;
        StartTimer.start();
    } else if (QWidget* w = focusWidget()) {
        w->clearFocus();
    }
}

void TMainForRunF::StartTimerTimer() {
    RunStartup(*this);
}

void TMainForRunF::AfterFirstFrame(std::function<void()> job) {
    if (!job) return;
    if (FirstFrameDone) {
        job();
        return;
    }
    FirstFrameJobs.push_back(std::move(job));
    if (!FirstFrameFallback.isActive()) FirstFrameFallback.start();
}

void TMainForRunF::RunFirstFrameJobs() {
    FirstFrameFallback.stop();
    FirstFrameDone = true;
    // A job may add another: it runs at once.
    std::vector<std::function<void()>> jobs;
    jobs.swap(FirstFrameJobs);
    for (std::function<void()>& job : jobs)
        job();
}

void TMainForRunF::AppDeactivate() {
    if (!App().IsRunning) return;
    IgnoreMouseUp = 1;
    HideAppHint();
    if (SimMainF) SimMainF->SetAppActive(false);
    // Another program came to the front: the transparent board and its overlay stay on top, and
    // the overlay's mouse catching is applied again.
    if (OverlayExists() && (windowFlags() & Qt::WindowStaysOnTopHint)) {
        MakeTopmost();
        SetOverlayCatchMouse(!OverlayCatchMouse);
        SetOverlayCatchMouse(!OverlayCatchMouse);
    }
}

void TMainForRunF::AppActivate() {
    if (!App().IsRunning) return;
    if (SimMainF) SimMainF->SetAppActive(true);
    if (TransparentOn)
        if (QWidget* w = focusWidget()) w->clearFocus();
}

void TMainForRunF::FormDeactivate() {
    // A control part's edit box or memo commits its input when it loses the focus.
    if (QWidget* w = focusWidget()) w->clearFocus();
    if (App().BoardMode) BoardHooks().EndDrawPenFigure();
}

// ---------------------------------------------------------------------------------------------
// Close and shutdown

bool TMainForRunF::FormCloseQuery() {
    if (CloseAllowed) return true;
    if (App().BoardMode) {
        PostCommand(20, nullptr, 0);
    } else if (ConfirmExit) {
        if (AskYesCancel("本当に、終了しますか？\r")) RequestStop();
    } else {
        RequestStop();
    }
    return false;
}

void TMainForRunF::AllowClose() {
    CloseAllowed = 1;
    ConfirmExit = 0;
}

void TMainForRunF::Exit1Click() {
    AllowClose();
    hide();
    ProcessMessagesGuarded();
    close();
}

void TMainForRunF::Shutdown() {
    // 1-2. Windows away.
    MouseCheckTimer.stop();
    hide();
    DestroyObjWindows();
    ProcessMessagesGuarded();
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !QApplication::overrideCursor())
        QApplication::setOverrideCursor(Qt::WaitCursor);
    AppGlobals().ViewState = 2;
    // 3. A JPEG part keeps its picture backup: written to a new file that replaces the old one
    // only when it is complete.
    const std::string& docPath = App().DocPath;
    if (Root && Root->Container && DocExtension(docPath) == ".jpeg")
        ExportStreamReplacing(Root->Container, ":QVJpgFileBK.dat", docPath);
    // 4. The document.
    if (App().OpenDoc == Root) App().OpenDoc = nullptr;
    delete Root;
    Root = nullptr;
    ShownObj = nullptr;
    App().ShownObj = nullptr;
    AppGlobals().ShownObjGlobal = nullptr;
    ProcessMessagesGuarded();
    // 6. The exit command the run left.
    if (SimMainF && !SimMainF->ExitFile.empty()) {
        ExitLaunched = 1;
        LaunchFile(SimMainF->ExitFile, SimMainF->ExitParameters);
    }
    // 7. Close for good.
    ShutdownState = 2;
    AppGlobals().ShutdownState = 2;
    CloseAllowed = 1;
    close();
}

void TMainForRunF::FormClose(bool& freeForm) {
    delete ScratchObj;
    ScratchObj = nullptr;
    RequestStop();
    freeForm = ShutdownState == 2;
    setWindowTitle(QString());
    if (freeForm) {
        // Only this instance's own temporary folder is emptied and removed.
        RemoveTempFolder(*this);
        if (!App().UserDataDir.empty()) DeleteStaleFiles(App().UserDataDir + "/メール送信用");
    }
}

void TMainForRunF::RequestStop() {
    if (SimMainF && SimMainF->Started) {
        SimMainF->RequestStop();
        return;
    }
    // No run to end: the application shutdown follows at once, as the run's stop would call it.
    if (ShutdownState == 2) return;
    QPointer<TMainForRunF> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->ShutdownState != 2) self->Shutdown();
    });
}

void TMainForRunF::RunFormCommand(const TEventData& entry) {
    switch (entry.Type) {
    case mcCloseApp:
        close();
        break;
    case mcSave:
        SaveDocument();
        break;
    case mcBoardMenu:
        BoardHooks().RunBoardDialog();
        break;
    case mcPaste:
    case mcApplyChangeItem:
    case mcApplyScale:
    case mcEditBoardText:
    case mcColorEdit:
    case mcAnimEdit:
        BoardHooks().RunBoardCommand(entry.Type, entry.DataObj(), entry.Value);
        break;
    case mcObjEditPanel:
        // A part that went away while the command waited is not replaced by the board.
        if (!entry.TargetGone) BoardHooks().RunBoardCommand(entry.Type, entry.DataObj(), entry.Value);
        break;
    case mcPagePanel:
        BoardHooks().ShowPagePanel();
        break;
    case mcEffectEdit:
    case mcTextBkColorEdit:
    case mcTextEdit:
    case mcSaveHintScript:
    case mcLoadHintScript:
    case mcDeleteAnimPages:
        // A part that went away while the command waited is left alone.
        if (!entry.TargetGone) Inspector().RunEditorCommand(entry.Type, entry.DataObj());
        break;
    case mcRenameObj:
        // The name box of the part information window: the part is the value.
        if (TObj* part = entry.ValueObj()) TObj::Rename(part, entry.Text, false);
        break;
    case mcToolDialog:
        BoardHooks().ShowToolDialog();
        break;
    case mcDropFiles:
        DropFiles(static_cast<QWidget*>(entry.Data));
        break;
    case mcDropClipObj:
        DropClipObj();
        break;
    case mcObjWindowRefit:
        // A pen pressed on a part without a picture: the part becomes an image of itself, the
        // press is repeated and the window takes the part's tree rectangle again.
        for (TRunTimeWinF* w : VisibleObjWindows())
            if (w == entry.Data && w->BoundObj) w->FlattenAndRetool();
        break;
    default:
        if (RunFileCommand(entry)) break;
        // The commands of the board menu, the object edit
        // windows and the dialogs belong to units that are not built yet.
        break;
    }
}

void TMainForRunF::closeEvent(QCloseEvent* e) {
    if (InCloseEvent) {
        e->ignore();
        return;
    }
    InCloseEvent = true;
    bool freeForm = false;
    if (FormCloseQuery()) FormClose(freeForm);
    InCloseEvent = false;
    if (!freeForm) {
        e->ignore();
        return;
    }
    e->accept();
    // The shutdown hid the form before this close, so Qt's own rule (the last visible window
    // was closed) never ends the loop: the final close says so itself.
    emit Closed();
}

// ---------------------------------------------------------------------------------------------
// Window events

void TMainForRunF::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    if (TrColorWinF) TrColorWinF->setGeometry(geometry());
    FormResize();
    FitFrameIntoWorkArea();
}

void TMainForRunF::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Without a window manager the window may never be activated: the first show counts as the
    // first activation.
    if (!AppGlobals().FirstActivation) FormActivate();
}

void TMainForRunF::hideEvent(QHideEvent* e) {
    QMainWindow::hideEvent(e);
    // The overlay goes with the main window.
    if (TrColorWinF && !e->spontaneous()) TrColorWinF->hide();
}

void TMainForRunF::moveEvent(QMoveEvent* e) {
    QMainWindow::moveEvent(e);
    WMMove();
    FitFrameIntoWorkArea();
}

void TMainForRunF::paintEvent(QPaintEvent* e) {
    // What the update pass changed is only copied to the window; any other part of the paint
    // is a request of the window system, served as the form's paint event.
    const QRegion asked = e->region() - ScreenChanged;
    ScreenChanged -= e->region();
    if (!asked.isEmpty()) FormPaint(asked.boundingRect());
    QPainter p(this);
    // Until the document is shown (and from the shutdown on) only the background is filled.
    if (AppGlobals().ViewState == 0) PaintScreen(p, rect());
    else p.fillRect(rect(), Qt::white);
    // The first frame that reaches the screen lets the waiting start-up work run, after the
    // window system has taken the frame.
    if (!FirstFrameDone && !FirstFrameJobs.empty() && !testAttribute(Qt::WA_DontShowOnScreen)) {
        QPointer<TMainForRunF> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->FirstFrameDone) self->RunFirstFrameJobs();
        });
    }
}

bool TMainForRunF::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    else if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    else if (e->type() == QEvent::Leave)
        FormMouseLeave();
    return QMainWindow::event(e);
}

bool TMainForRunF::eventFilter(QObject* watched, QEvent* e) {
    return QMainWindow::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Services for the lower layers

namespace {
// Whether p is removed or one of its descendants (p itself is not read: it may be stale).
bool InSubtree(const TObj* removed, const TObj* p) {
    if (!p) return false;
    if (removed == p) return true;
    for (const TObj* c : removed->Children)
        if (c && InSubtree(c, p)) return true;
    return false;
}
} // namespace

void TMainForRunF::ForgetRemovedObj(TObj* removed, TObj* replacement) {
    if (!removed) return;
    // The input's remembered parts let go of it.
    for (TObj** p : {&HitObj, &HoverObj, &DragOutObj})
        if (InSubtree(removed, *p)) *p = nullptr;
    DisplayListForget(removed);
    // The object edit windows: a window showing the removed part (or a part inside it) lets it
    // go and is put away; the visible ones drop their entries of it.
    for (const QPointer<TRunTimeWinF>& w : ObjWindows) {
        if (!w) continue;
        for (TObj** p : {&w->HoverObj, &w->PressTargetObj, &w->DragOutFocusObj, &w->FigureObj})
            if (InSubtree(removed, *p)) *p = nullptr;
        if (w->BoundObj && InSubtree(removed, w->BoundObj)) {
            w->Unbind();
            w->hide();
            continue;
        }
        if (w->isVisible()) w->ForgetObj(removed, replacement);
    }
}

void TMainForRunF::RequestUpdate() {
    App().UpdatePending = 1;
}

void TMainForRunF::PostCommand(int command, void* ptr, int64_t value) {
    Commands.PostCommand(ptr, intptr_t(value), uint8_t(command));
}

int TMainForRunF::CountQueuedCommands(int command, void* ptr, int64_t value) {
    return Commands.CountQueuedCommands(uint8_t(command), ptr, intptr_t(value));
}

void TMainForRunF::UpdateIfRunning() {
    if (App().IsRunning) UpdatePass();
}

void TMainForRunF::SetMainFormEnabled(bool enabled) {
    setEnabled(enabled);
}
bool TMainForRunF::IsMainFormEnabled() {
    return isEnabled();
}

// ---------------------------------------------------------------------------------------------
// What the command queue asks of the form.

void TMainForRunF::SetInputEnabled(bool enabled) {
    // The object edit windows first, then the main form.
    for (const QPointer<TRunTimeWinF>& w : ObjWindows)
        if (w && w->isEnabled() != enabled) w->setEnabled(enabled);
    if (isEnabled() != enabled) setEnabled(enabled);
}

TObj* TMainForRunF::ObjWindowPart(void* window) {
    for (const QPointer<TRunTimeWinF>& w : ObjWindows)
        if (w && static_cast<void*>(w.data()) == window) return w->BoundObj;
    return nullptr;
}

void TMainForRunF::ResetWindowCursor(void* window) {
    for (const QPointer<TRunTimeWinF>& w : ObjWindows)
        if (w && static_cast<void*>(w.data()) == window) SetBoardToolCursor(w.data());
}

void TMainForRunF::AllowCloseAndStop() {
    CloseAllowed = 1;
    RequestStop();
}

// Printing is always possible (into a PDF file without a printer).
bool TMainForRunF::HasPrinter() {
    return PrintOutputAvailable();
}

void TMainForRunF::OpenPrintDialog() {
    ShowPrintDialog();
}

int TMainForRunF::KeyNumber(int qtKey, int qtModifiers) {
    return QtKeyToVirtualKey(qtKey, Qt::KeyboardModifiers(qtModifiers));
}

int TMainForRunF::ShiftBits(int qtModifiers) {
    return ShiftFromModifiers(Qt::KeyboardModifiers(qtModifiers));
}
