// The program's main window: it shows and runs the document's root part, owns the document,
// holds the options decoded from the document header and the command line, and carries the
// start-up sequence and the shutdown road.
#pragma once

#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/DisplayList.h"
#include "model/InstanceLock.h"
#include "model/ObjTransform.h"
#include "model/Host.h"

class TObj;
class TImg;
class QPainter;
class TPrintF;
class TTrWindowF;
class TRunTimeWinF;
class TTransparentRegistry;

class TMainForRunF : public QMainWindow, public TMainFormServices, public TCommandOwner {
    Q_OBJECT
  public:
    explicit TMainForRunF(QWidget* parent = nullptr);
    ~TMainForRunF() override;

    // ---- document ----
    TObj* Root = nullptr;
    TObj* ShownObj = nullptr;

    // ---- the deferred command queue (the form answers what it asks as its TCommandOwner) ----
    TCommandQueue Commands{*this};
    TPrintF* Console = nullptr; // the message console (a tool window owned by the form)

    // ---- form parts ----
    QTimer StartTimer;
    QTimer MouseCheckTimer;
    std::array<uint32_t, 256> Palette256{};
    uint64_t MainWindowHandle = 0;
    TMutexHandle WindowMutex = nullptr;
    std::string DocumentsFolder;
    // Folders the file dialogs start in.
    std::string OpenDialogDir, SaveDialogDir, JPEGObjSaveDialogDir, BmpSaveDialogDir;

    // ---- command-line values ----
    std::string RunPassword = "\t"; // never shown, never logged
    int VolumePercent = 100;
    int SpeedPercent = 100;

    // ---- document options ----
    uint32_t RunWindowFlags = 0;
    uint32_t DocOptionFlags = 0;
    uint8_t HideRunErrors = 0, DivZeroNoError = 0, NoPageKeys = 0, TopMost = 0;
    uint8_t PasswordRequired = 0, ConfirmExit = 0, NoFileDrops = 0, AcceptDrops = 0;
    int BorderStyle = 0; // 0 sizeable frame, 1 dialog frame, 2 none
    int WindowPlacement = 0, SavedLeft = 0, SavedTop = 0;

    // ---- window modes and hints ----
    int WindowMode = -1;
    QRect NormalBounds;
    uint8_t TransparentOn = 0, OverlayCatchMouse = 0;
    // The window's transparent colour: pixels of the key colour show the desktop through.
    uint8_t KeyColourOn = 0;
    // The overlay of the transparent board display; non-null exactly while it exists.
    TTrWindowF* TrColorWinF = nullptr;
    int DialogLeft = -30000, ParkedLeft = -30000;
    uint8_t RestorePending = 0;
    int ScreenBits = 32;
    int HintMode = 5, EditorFontSize = 15;
    bool ShowHints = false;
    std::string LastHint;
    QPoint HoverPoint{-1000, 0};
    uint8_t CaptionRefresh = 0;
    // The application title (what the taskbar showed for the program).
    std::string AppTitle;

    // ---- shutdown ----
    uint8_t CloseAllowed = 0, ExitLaunched = 0;
    int ShutdownState = 0;

    // ---- drops and imports ----
    std::vector<std::string> PendingDropFiles;
    int DropChoice = -1, DropOptions = 0;
    uint8_t DropPending = 0;
    TObj* DroppedObj = nullptr;
    int PreloadPageCount = 0;
    TObj* DragOutObj = nullptr;
    QWidget* DragOutForm = nullptr;

    // ---- mouse ----
    uint8_t MouseButtonsDown = 0, IgnoreMouseUp = 0, SyntheticMovePending = 0, CursorNudgePending = 0;
    Qt::KeyboardModifiers LastShift;

    TObj* ScratchObj = nullptr;
    int ZoomCentreX = 0, ZoomCentreY = 0;

    // ---- start-up results used later ----
    int InitialBoardWindowMode = 0;
    int ContentWidth = 0, ContentHeight = 0;
    // The folder of this instance inside the per-user temporary folder, and its owner lock.
    std::string InstanceTempDir;
    TMutexHandle TempLock = nullptr;
    // The jobs waiting for the first frame; the fallback timer runs them when none is painted.
    std::vector<std::function<void()>> FirstFrameJobs;
    bool FirstFrameDone = false;
    QTimer FirstFrameFallback;
    // The start-up has shown the window and waits for its first frame to reach the screen; the
    // run engine does not sleep between its ticks meanwhile, so that the window system's expose
    // is answered at once.
    bool FirstFrameAwaited = false;
    // The parts of the shown page are held back from the frames until the first frame is on
    // the screen: that frame shows the board (its page, tool bar and layers) at once, and the
    // parts follow in the next pass. HeldRect: client rectangle where parts were left out.
    bool PartsHeld = false;
    TRect HeldRect{};

    // ---- render pass (display list, dirty rectangles, painting) ----
    using TDisplayRecord = ::TDisplayRecord;
    std::vector<TDisplayRecord> DisplayList;
    std::vector<TRect> DirtyRects; // view coordinates; an empty one was merged away
    TRect PendingRepaint{};        // client coordinates; empty = none
    TRect FocusRect{};             // view coordinates of the focus part's frame drawn last
    int32_t WalkNumber = 0;
    // What the client area shows; the pass changes it and asks the window system to show the
    // changed rectangles (ScreenChanged), which the paint event copies from it.
    QImage ScreenImg;
    QRegion ScreenChanged;

    void UpdatePass() override;
    void BeginPass();
    int WalkTree(TObj* part, bool dirty, int index);
    int VisitPart(TObj* part, bool dirty, int index);
    void FlushDirtyRects();
    void ClearDrawnFlags();
    void PaintRect(int left, int top, int right, int bottom);
    void FormPaint(const QRect& clip);
    void RepaintRect(int left, int top, int right, int bottom);
    // Puts a composed client rectangle on the screen; PaintToMainForm does it for the program's
    // main form (the board compositor's way to the screen).
    void DrawImgToScreen(const TImg& image, const TRect& rect);
    static void PaintToMainForm(const TImg& image, const TRect& rect);
    // The same for a composed picture that is not needed afterwards: where the window's picture
    // is made anew (its first frame, a new size) and the image covers the whole client area, its
    // memory becomes the window's picture instead of being copied into fresh memory.
    void DrawImgToScreen(TImg&& image, const TRect& rect);
    static void PaintToMainForm(TImg&& image, const TRect& rect);
    // Copies the shown pixels of a clip rectangle onto a painter of the form.
    void PaintScreen(QPainter& painter, const QRect& clip);
    void ClearDisplayList();
    void DisplayListForget(TObj* removed);
    // The walk over DisplayList at the main window's view scale.
    TDisplayWalk MainWalk();
    // ---- end of render pass ----

    // ---- file commands ----
    // Saves the document as a JPEG part (asking for a name when it has none of that type): the
    // path written, empty when cancelled, failed or in a standalone board.
    std::string SaveDocument() override;
    // Command 32 (new board, open false) and 33 (open a document, open true).
    void OpenFileCommand(bool open);
    // Saves the root or a part under a chosen name as one of the save types; empty when the
    // dialog was cancelled.
    std::string SaveDocumentAs(int type, TObj* part);
    void OpenDocumentsFolder();
    // Command 23 and the board's F1: the help.
    void ShowHelpFile();
    // The drop target's callback for a dropped link, item name and picture.
    void DropCallback(const std::string& link, const std::string& name, const QImage* picture, int kind);
    // Writes the root as a JPEG part to path with the board's settings (its window mode the
    // window's), under the progress; 0 or the store's error code (the store reported it).
    int SaveRootAsJpegPart(const std::string& path);
    // Writes the board executable (the path's extension becomes ".exe") with the board's
    // thumbnail as its icon, then opens its folder.
    void SaveStandaloneExe(const std::string& path);
    // The save dialog's new default extension when the user picks entry index (from 1) of filter.
    static std::string SaveDialogTypeChange(const std::string& filter, int index);
    // Command 35: the information dialog of the running document.
    void ShowAboutDialog();
    // The run-time popup menu (made on first use), the menu shown at a screen point, its checks
    // set as the window is, and its exit item.
    class QMenu* RunTimeMenu();
    void PopupRunTimeMenu(int x, int y) override;
    void RunTimePopupMenuPopup();
    void ExitMItemClick();
    // The mouse left the window: buttons held as pressed are released there.
    void FormMouseLeave();
    // Command 12: a drag out of the window ended.
    void EndDragOut();
    // Runs the commands of this section (12, 23, 32, 33, 35); false for another command.
    bool RunFileCommand(const TEventData& entry);
    class QMenu* RunTimePopupMenu = nullptr;
    // ---- end of file commands ----

    // ---- import and placing inserted parts ----
    // Carries out a drop-choice code for a part arriving on target (null: the document root) at
    // client point x, y of window (an object edit window; null: the main window). The part made,
    // or null.
    TObj* InsertObjByChoice(TObj* source, TObj* target, int code, int x, int y, QWidget* window);
    // The drop panel for a part built from the clipboard, then the insertion it chose.
    TObj* PasteObjWithPanel(TObj* pasted, QWidget* editor);
    // The same with the drop point given (client pixels of editor, or of the main window): the
    // board's paste at the cursor or at the window's centre.
    TObj* PasteObjWithPanelAt(TObj* pasted, QWidget* editor, QPoint at);
    // Places part (a prepared new part) at the mouse position as a child of the document root.
    void ImportFileAtCursor(TObj* part);
    // Adds a page to target after its current page, made from source's current page (options:
    // the keying bits of DropOptions).
    void AddPageFromObj(TObj* target, TObj* source, int options);
    // ---- end of import and placing ----

    // ---- drop target and dropped files ----
    // Files dropped on the main window (window null) or on an object edit window.
    void AcceptDroppedFiles(const std::vector<std::string>& files, QWidget* window);
    // A link, an item name and a picture dropped on the main window: a new pending list, then
    // command 10.
    void OnOleDrop(const std::string& url, const std::string& name, const QImage* bitmap, int kind);
    // Command 10: settings files, the receiving window, the prepared part, the drop panel and
    // what it chose (window: the window the drop arrived on, null: none).
    void DropFiles(QWidget* window);
    // DropPos and DropTargetObj from the cursor over window (the main form when it is no object
    // edit window); a drop within 24 pixels of the shown focus part targets it.
    void LocateDropTarget(QWidget* window);
    // The program's own drag over and onto the main window (client point x, y).
    bool FormDragOver();
    void FormDragDrop(int x, int y);
    // A variable of owner dragged out of the part information window: taken where the drop
    // targets owner or its parent; the drop opens the value-part chooser (client point x, y).
    bool VariableDragOver(TObj* owner);
    void VariableDrop(TObj* owner, const std::string& name, int x, int y);
    // The end of the program's own drag of a part: a part no window took opens in its object
    // edit window.
    void PaintBoxEndDrag();
    // Runs the program's own drag of DragOutObj (kind kDragKindPart) until it ends.
    void StartPartDrag(int kind);
    QPoint DropPos;
    TObj* DropTargetObj = nullptr;
    std::string DropItemName;
    QImage PendingDropPicture; // the picture of the pending "*2" entry
    uint8_t DragKind = 0;
    QWidget* DropWindow = nullptr; // the object edit window that received the drop, or null
    class TDropTarget* MainDropTarget = nullptr;
    // ---- end of drop target ----

    // ---- object edit windows ----
    // The object edit windows: visible ones and hidden ones kept for reuse, each bound to at
    // most one part.
    std::vector<QPointer<TRunTimeWinF>> ObjWindows;
    // Opens or raises the window of part (mode -1, or a part outside the document: closes it).
    void ShowObjWindow(TObj* part, int mode) override;
    // A synthetic mouse move for the main window and every object edit window, so that hover
    // states and hints follow parts that move under a resting mouse.
    void RecheckHover();
    // The window moved: the overlay of the transparent board stays on the client area.
    void WMMove();
    // Whether a click may activate the main window: not while the overlay exists.
    bool WMMouseActivate() const { return TrColorWinF == nullptr; }
    // The update pass's share of the visible windows: their walks and flushes, and the
    // change flags they have drawn.
    void UpdateObjWindows();
    void ClearObjWindowFlags();
    // Every window unbound and destroyed (shutdown).
    void DestroyObjWindows();
    // The visible windows.
    std::vector<TRunTimeWinF*> VisibleObjWindows() const;
    // ---- end of object edit windows ----

    // ---- operations ----
    // Asks the run to end; its stop shuts the application down. Without a run the shutdown
    // follows at once.
    void RequestStop();
    // The commands the form runs itself (9 close, 7 save); the others belong to other units.
    void RunFormCommand(const TEventData& entry) override;
    void UpdateCaption();
    void ComputeViewScale();
    void FormResize();
    void FormActivate();
    void StartTimerTimer();
    // Work of the start-up that the first frame need not wait for: it runs once the window's
    // first frame is on the screen (or when the fallback timer fires, for a window that is
    // never painted, such as one started minimised). After that a job runs at once.
    void AfterFirstFrame(std::function<void()> job);
    // A window placed at start-up before the window manager framed it: once its frame is known,
    // the window with its frame is brought within the work area when it does not fit.
    void FitFrameIntoWorkArea();
    bool FirstFrameShown() const { return FirstFrameDone; }
    bool AwaitingFirstFrame() const { return FirstFrameAwaited && !FirstFrameDone; }
    // Ends PartsHeld: what was left out is painted by the next pass, which runs at once.
    void ReleaseHeldParts();
    void RunFirstFrameJobs();
    // Close road.
    bool FormCloseQuery();
    void AllowClose();
    void Exit1Click();
    void Shutdown();
    void FormClose(bool& freeForm);
    void AppActivate();
    void AppDeactivate();
    void FormDeactivate();
    QSize ClientSize() const;
    void SetClientSize(int width, int height);
    void ApplyBorderStyle();
    // Border icons as the resize rule leaves them (true: minimise and maximise offered).
    bool HasMinMaxButtons() const { return MinMaxButtons; }

    // ---- window modes, the transparent display, hints and the run-time popup menu ----
    // Switches to a TWindowMode (a negative value is only stored: the next request counts as a
    // repeated choice, which toggles the normal and translucent windows between 100 % and 50 %).
    void SetWindowMode(int mode);
    // The mode as the window shows it.
    int CurrentWindowMode() const;
    // Transparent display over the desktop on or off (with the overlay in board mode).
    void SetTransparentMode(bool on);
    bool OverlayExists() const override { return TrColorWinF != nullptr; }
    // The overlay takes every click (1) or lets clicks on its pass pixels through (0).
    void SetOverlayCatchMouse(bool catchAll) override;
    // Puts a composed rectangle on the screen: in the transparent display it is first turned
    // into its key-colour form (MaskBoardImage in board mode, MaskRunImage otherwise).
    static void MaskBoardImage(TImg* img);
    static void MaskRunImage(TImg* img);
    // The overlay (if any), then the main window, to the top of the stay-on-top windows.
    void MakeTopmost() override;
    // Wrap a modal dialog shown over the transparent display: the board steps down from
    // stay-on-top (and is disabled) and comes back after. Outside the transparent display both do
    // nothing, so every dialog may be wrapped.
    void DropTopmost() override;
    void RestoreTopmost() override;
    // 0 off the screen, 1 back at the next update pass (opaque), 2 back now.
    void ParkWindow(int step);
    // The overlay back over the main window, the transparent colour on again (after a park).
    void AlignOverlay();
    // A common dialog of the main window is shown: it stays on top of the board.
    void DialogShow(QWidget* dialog);
    // Hints on only when flag is 0 and the transparent display is off.
    void SuppressHints(bool flag) override;
    // The pixels whose clicks the main window takes in the transparent display (empty: all).
    QRegion InputRegion() const;
    // The hint mode (see the hint table), the application's hint handler (the hint display
    // window's text) and the hint pop-up.
    void SetHintMode(int mode);
    void AppHint(const std::string& hint);
    void AboutMItemClick();
    void DispBoarderMItemClick();
    void DispTrMItemClick();
    // Character height of the script and message editors and of the pop-up hint.
    void SetEditorFontSize(int size);

    // ---- input (keys, mouse, hit tests, hover hints, mouse check) ----
    // Key cores (source: TKeySource; the sender is the object edit window for source 1 and the
    // control part for source 2). A core that uses the key sets it to 0.
    void KeyDownCore(void* sender, int& key, int shift, int source);
    void KeyPressCore(void* sender, char16_t& key, int source);
    void KeyUpCore(void* sender, int& key, int shift, int source);
    // The form's own key events: only while running and while no control has the focus.
    void FormKeyDown(QObject* sender, int& key, int shift);
    void FormKeyPress(QObject* sender, char16_t& key);
    void FormKeyUp(QObject* sender, int& key, int shift);
    // Keys of a control part's live control (the control part is the target).
    void ControlKeyDown(TObj* control, int& key, int shift) override;
    void ControlKeyPress(TObj* control, char16_t& key) override;
    void ControlKeyUp(TObj* control, int& key, int shift) override;
    int KeyNumber(int qtKey, int qtModifiers) override;
    int ShiftBits(int qtModifiers) override;
    // Child controls (the live controls of control parts) hidden while the board's scissors is
    // current: false hides every visible one and keeps them in a list (unless one is kept
    // already); true shows the kept ones that are still children again and drops the list.
    void ShowChildControls(bool show);
    bool HoldChildControl(void* control) override;
    bool ReleaseChildControl(void* control) override;
    std::unique_ptr<std::vector<QPointer<QWidget>>> SuspendedControls;
    // Keys of another window of the program, or of one of its dialogs.
    void ForwardKeyDown(QObject* sender, int& key, bool fromDialog, int shift);
    void ForwardKeyPress(QObject* sender, char16_t& key, bool fromDialog);
    // A key a dialog of the lower layers does not use: ForwardKeyDown from a dialog, and Ctrl with
    // a letter also as its control character.
    void DialogKeyDown(QWidget* dialog, int qtKey, int qtModifiers) override;
    // Mouse events in client pixels (button: TMouseButton; shift: shift-state bits). A move with
    // a null sender is synthetic: the position is then the cursor's.
    void FormMouseDown(QObject* sender, int button, int shift, int x, int y);
    void FormMouseMove(QObject* sender, int shift, int x, int y);
    void FormMouseUp(QObject* sender, int button, int shift, int x, int y);
    // The part under a view point and its grab code; the part a dragged part would drop on.
    TObj* HitTestObj(int x, int y, int& grab);
    TObj* FindDropTarget(int x, int y);
    void SetHoverHint(TObj* part);
    // The 100 ms check: caption, board idle work, lost releases, overlay, long right press.
    void MouseCheckTimerTimer();
    // Full screen on or off (run-time popup, Alt+Enter, F4).
    void FullScreenMItemClick();
    bool IsMaximisedWindow() const;
    bool IsFramelessWindow() const;

    QPoint PressPos, ReleasePos; // client points of the last press and release
    QPoint PressCursor;          // screen point of the cursor at the last press
    uint8_t Moved = 0, MovedSinceRelease = 0;
    uint8_t WindowDragging = 0, WindowDragMoved = 0;
    uint8_t MouseInClient = 0;
    TObj* HitObj = nullptr;
    int HitGrab = 0;
    TObj* HoverObj = nullptr; // the first part under the mouse in the last hit test
    uint8_t PressConsumed = 0;
    // Right-button long press of the transparent display: 0 idle, 1 held, 2 moved away.
    uint8_t LongRightPress = 0;
    uint32_t LongRightStart = 0;
    QPoint LongRightPos;

  private:
    TObj* KeyTarget(void* sender, int source);
    void StartWindowDrag();
    QPoint CursorClientPos();
    int HeldShift() const;
    // The parts the hit tests walk, in drawing order, with their view rectangles and transforms.
    void CollectHitList(std::vector<struct TDrawItem>& list);
    // Squared distance from a view point to the nearest drawn pixel of a part rendered alone
    // into a (2 * radius + 1) square around the point.
    int ProbeObj(TObj* part, const struct ObjTransform& xform, int x, int y, int radius);

  public:
    // ---- end of input ----

    // A part leaves the document (the change stream tells the form first, as it registered at
    // start): the input's remembered parts, the display list and the object edit windows let go
    // of it and of the parts inside it.
    void ForgetRemovedObj(TObj* removed, TObj* replacement);

    // ---- TMainFormServices ----
    void RequestUpdate() override;
    void PostCommand(int command, void* ptr, int64_t value) override;
    int CountQueuedCommands(int command, void* ptr, int64_t value) override;
    void UpdateIfRunning() override;
    void RefreshCaption() override { UpdateCaption(); }
    void SetMainFormEnabled(bool enabled) override;
    bool IsMainFormEnabled() override;

    // ---- transfer between instances ----
    // A part another instance's drag brought onto window (the main window or an object edit
    // window): kept until command 11 drops it there.
    void ReceiveInstancePart(TObj* part, QWidget* window);
    // Command 11: the received part through the drop panel onto its window, then deleted.
    void DropClipObj();
    // The end of a drag-out that no window took: the part opens in its object edit window,
    // unless it is the whole document dragged out of the main window.
    void OpenUntakenPart(TObj* part, bool fromMain);
    TObj* ReceivedObj = nullptr;
    QPointer<QWidget> ReceivedWindow;
    // ---- end of transfer between instances ----

  signals:
    // The final close after the shutdown: the form is done and the program's event loop ends.
    void Closed();

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    // Input events of the window system (defined with the input handling).
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    // What only the command queue asks of the form (the rest of TCommandOwner are the form's
    // own commands above).
    void SetInputEnabled(bool enabled) override;
    TObj* ObjWindowPart(void* window) override;
    void ResetWindowCursor(void* window) override;
    void IgnoreNextMouseUp() override { IgnoreMouseUp = 1; }
    void AllowCloseAndStop() override;
    bool HasPrinter() override;
    void OpenPrintDialog() override;
    bool StaysOnTop() override { return TopMost != 0; }
    // The desktop's foreground window is not known: only a program the command started counts.
    bool ForegroundIsOtherProcess() override { return false; }
    bool OverlayCatchesMouse() override { return OverlayCatchMouse != 0; }
    // Hears the tree's changes of the open document for as long as the form lives (the run's
    // value changes are not delivered to it).
    struct TRemovals : TDocumentListener {
        TMainForRunF& Form;
        explicit TRemovals(TMainForRunF& form) : Form(form) {}
        void PartRemoved(TObj* part, TObj* replacement) override { Form.ForgetRemovedObj(part, replacement); }
    };
    TRemovals Removals{*this};
    // Window modes: leave the special modes; the sizes of modes 0 and 4; the input region.
    void LeaveSpecialModes();
    // startUp: sized as at start-up, whether the run engine runs or not.
    void PlaceNormal(int mode, int previous, bool startUp = false);
    bool FitFramePending = false;
    void ScheduleInputRegion();
    void ApplyInputRegion();
    void SetKeyColour(bool on);
    bool InputRegionPending = false;
    std::unique_ptr<TTransparentRegistry> TransparentRegistry;
    void SetBorderIcons(bool minMax);
    bool MinMaxButtons = true;
    bool InCloseEvent = false;
};
