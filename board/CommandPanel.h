// The board command panel (TQVExePanelF, global cQVExePanelF): the small modal panel the board
// opens next to the cursor when one thing has to be chosen quickly. One form carries the pen and
// bucket panel, the eraser panel, the page panel (with the page times), the page-add panel and
// the object-edit and drop-target panels. A request selects the panel, the panel closes on the
// first choice (or when the mouse leaves it or the right button is pressed), and the caller
// reads Result and SizeIndex.
#pragma once

#include <array>
#include <cstdint>

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;
class QTimer;
class QWidget;
class TObj;
class TQVExeDM;

// QVPanelMode: which panel a request shows.
enum TQVPanelMode : int {
    pmPen = 0,
    pmErase = 1,
    pmPage = 3,
    pmPageAdd = 4,
    pmObjEdit = 6,
    pmDrop = 7,
};

class TQVExePanelF : public QDialog {
    Q_OBJECT
  public:
    TQVExePanelF(TQVExeDM& board, QWidget* owner);
    ~TQVExePanelF() override;

    // ---- request and result ----
    int Mode = pmPen;
    int Result = -1;           // -1 nothing chosen; a button's Tag; in the pen panel a colour 0x00BBGGRR
    uint32_t CurColor = 0;     // screen colour shown by the indicator (kept across requests)
    int SizeIndex = -1;        // pen type 0..11 or eraser size 0..9; out: the last size clicked
    TObj* TargetObj = nullptr; // page add, object edit
    TObj* DropTargetObj = nullptr;
    TObj* DropSourceObj = nullptr;
    int DropOptions = 0;       // drop panel, out: 1 background colour to transparent, 2 adjust brightness
    QWidget* OpenerForm = nullptr;
    int SubMode = 0;
    bool CanUndo = false, CanReload = false;
    // One-shot: the document opened at start-up was an image larger than the screen (the next
    // drop panel asks to choose, and clears it).
    bool LargeImageAtStart = false;
    TObj* TextEditObj = nullptr;
    TObj* MediaEditObj = nullptr;
    // Clears the request fields (CurColor stays).
    void ResetRequest();
    // Shows the panel modally; returns Result.
    int ShowModal();

    // ---- handlers ----
    void FormShow();
    void FormHide();
    // Keys: every key goes to the main window as a dialog key first; in the page-add panel
    // BackSpace, PageUp and Delete cancel and Insert chooses the same page. True when it closed.
    bool FormKeyDown(int qtKey, Qt::KeyboardModifiers mods);
    // Keys of the panel's controls reach FormKeyDown first (a key the panel takes goes no further).
    bool PreviewKey(QObject* watched, QEvent* e);
    // Swatch index = row x 8 + column; button: Qt mouse button.
    void Shape1MouseDown(int index, Qt::MouseButton button);
    void Shape1MouseUp(int index, Qt::MouseButton button);
    void SpeedButton1Click(int tag);  // pen size and type buttons
    void SpeedButton11Click(int tag); // eraser size buttons
    void AnimConfigBtnClick(int tag); // eraser, page-add (and drop) action buttons
    void PenOKBtnClick();
    void PenConfigCancelBtnClick();
    void CloseBtnClick();
    // The 100 ms mouse check at a cursor point (screen) with the right button's state; true
    // when the panel closed.
    bool MouseCheck(const QPoint& cursor, bool rightDown);
    void DialogMouseCheckTimerTimer();

    // ---- page panel ----
    // Refreshes the page panel (sender null: a full refresh that rebuilds the digit lists).
    void RefreshPagePanel(QObject* sender);
    void BitBtn11Click(int tag); // the six page buttons
    void PageListBox10Click();
    void PageListBox1Click();
    // Up/Left and Down/Right at the ends of the units list cross into the next tens; true when taken.
    bool PageListBox1KeyDown(int qtKey);
    // Up and Down in a time edit (ctrl: 10 ms steps); Enter and Escape. True when taken.
    bool TimeEditKeyDown(QLineEdit* edit, int qtKey, bool ctrl);
    void TimeEditExit();
    void TimeScrollBarChange();
    // Spreads a new total (sender: the total bar, the total edit, or null for the arrow keys).
    void TotalTimeEditExit(QObject* sender);
    void StartSlideShowClick();
    void SkipPageAddDlgCBox2Click();
    // The part whose pages the page panels work on (the run's root part, else the board part).
    TObj* PageRoot() const;

    // ---- controls (tests read and click them) ----
    QWidget* PenPanel = nullptr;
    QWidget* ErasePanel = nullptr;
    QWidget* PagePanel = nullptr;
    QWidget* PageAddPanel = nullptr;
    QWidget* ObjEditPanel = nullptr;
    QWidget* DropObjPanel = nullptr;
    std::array<QWidget*, 64> Swatches{};
    QWidget* Indicator = nullptr; // the current-colour indicator
    std::array<QAbstractButton*, 12> PenSizeBtns{};
    std::array<QAbstractButton*, 10> EraseSizeBtns{};
    QPushButton* PenOKBtn = nullptr;
    QPushButton* PenCancelBtn = nullptr;
    // Eraser actions by Result: 1 clear front, 2 undo, 3 back to the page's start, 5 clear
    // background, 7 swap front and background.
    QPushButton* ClearFrontBtn = nullptr;
    QPushButton* UndoBtn = nullptr;
    QPushButton* ReloadBtn = nullptr;
    QPushButton* ClearBackBtn = nullptr;
    QPushButton* SwapBtn = nullptr;
    QPushButton* EraseCancelBtn = nullptr;
    QPushButton* AddNewPageBtn = nullptr;  // Tag 0
    QPushButton* AddSamePageBtn = nullptr; // Tag 1
    QPushButton* PageAddCancelBtn = nullptr;
    QCheckBox* SkipPageAddDlgCBox = nullptr;
    std::array<QPushButton*, 6> PageBtns{}; // BitBtn11 .. BitBtn16 (Tags 0..5)
    QPushButton* StartShowBtn = nullptr;
    QPushButton* PageCloseBtn = nullptr;
    QCheckBox* SkipPageAddDlgCBox2 = nullptr;
    QListWidget* PageListBox10 = nullptr;
    QListWidget* PageListBox1 = nullptr;
    QLineEdit* TimeEdit = nullptr;
    QScrollBar* TimeScrollBar = nullptr;
    QLineEdit* TotalTimeEdit = nullptr;
    QScrollBar* TotalTimeScrollBar = nullptr;
    // Object-edit panel (Tags and captions set at showing).
    QPushButton* DeleteBtn = nullptr;
    QPushButton* DupBtn = nullptr;
    QPushButton* DrawFrontAndDeleteBtn = nullptr;
    QPushButton* DrawToBackAndDeleteBtn = nullptr;
    QPushButton* PutObjBtn = nullptr;
    QPushButton* DrawObjToObjBtn = nullptr;
    QPushButton* DupToNextPageBtn = nullptr;
    QPushButton* DragMoveBtn = nullptr;
    QPushButton* ClickBtn = nullptr;
    QPushButton* ApplyMagBtn = nullptr;
    QPushButton* DeleteFromAllPageBtn = nullptr;
    QPushButton* DupToAllPageBtn = nullptr;
    QPushButton* SaveBhnBitBtn = nullptr;
    QPushButton* ColorEditBtn = nullptr;
    QPushButton* ObjInfoBtn = nullptr;
    QPushButton* AnimConfigBtn = nullptr;
    QPushButton* EditWinBtn = nullptr;
    QPushButton* FindObjBtn = nullptr;
    QPushButton* EditTextOrSoundBtn = nullptr;
    QPushButton* ObjEditCloseBtn = nullptr;
    // Drop-target panel.
    QLabel* DropTargetImage = nullptr; // 128 x 128 preview of the target
    QLabel* DropSourceImage = nullptr; // 96 x 96 preview of the part being added
    QLabel* DropSourceLabel = nullptr;
    QLabel* DropTargetLabel = nullptr;
    QPushButton* DragBitBtnNew = nullptr;
    QPushButton* DragBitBtnImg = nullptr;
    QPushButton* DragBitBtnObj = nullptr;
    QPushButton* DragBitBtnPage = nullptr;
    QCheckBox* BackColorToAlphaCBox = nullptr; // "背景色を透明化"
    QCheckBox* BrightnessCBox = nullptr;       // "明るさ調整"
    QPushButton* DropCloseBtn = nullptr;
    // Clicks of the object-edit panel: the text/media button, and every other button (its Tag).
    void EditTextOrSoundBtnClick();
    void ObjEditBtnClick(QPushButton* button);
    QTimer* DialogMouseCheckTimer = nullptr;

    TQVExeDM& Board;
    bool FrontEmpty = true, BackEmpty = true;
    bool Updating = false;
    int64_t TotalFromKeys = 0;

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void BuildPenPanel();
    void BuildErasePanel();
    void BuildPagePanel();
    void BuildPageAddPanel();
    void BuildObjEditPanel();
    void BuildDropPanel();
    void SetUpObjEditPanel();
    void SetUpDropPanel();
    void MoveIndicator(uint32_t colour);
    void PressSizeButtons();
    void ComputeEmptyStates();
    void PlaceNearCursor();
    void PlaceAtCursor(int dx, int dy);
    void ChooseAndClose(int result);
    // Page change of the page panel: the main window shows it although the panel is modal.
    void BringMainWindowUpToDate();
    void GoToPage(int page);
    void SetCurrentPageTime(int64_t ms);
    void ApplySpread(int64_t total);

    TObj* BoardRoot = nullptr;
    int SizeIndexOnShow = -1;
    bool SwatchPressed = false;
    // The pen panel's two choices made in this showing: the panel closes once both are made
    // (a colour chosen first leaves it open for the size).
    bool SizeChosen = false, ColourChosen = false;
    bool MouseEntered = false;
    bool RightPressed = false; // a right press arrived since the last mouse check
    QString TimeShown, TotalShown; // what the time edits were last set to
};

// The panel of the running program, created on first use with the main window as owner (made
// again for another board controller).
TQVExePanelF& QVExePanelF(TQVExeDM& board);
// The panel if it was created (null otherwise); DropQVExePanelF destroys it (tests, shut-down).
TQVExePanelF* cQVExePanelF();
void DropQVExePanelF();
