// The part information window (THintEditF): shows one part, or the board root, with its kind and
// icon, its name among its relatives, its page, its Lock/Local/Clip flags, its placement fields,
// its memo, its script and the list of messages and variables; what is changed here goes into
// the part at once through the model's setters. One instance for the run (HintEditF()).
#pragma once

#include <array>
#include <string>
#include <vector>

#include <QPoint>

#include "inspector/HintEditFields.h"
#include "inspector/InspectorWindow.h"
#include "model/ObjHooks.h"

class QCheckBox;
class QKeyEvent;
class QString;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMimeData;
class QPlainTextEdit;
class QSplitter;
class QTimer;
class QToolButton;
class TObj;

class THintEditF : public TInspectorWindow {
public:
    explicit THintEditF(QWidget* owner = nullptr);
    ~THintEditF() override;

    // Shows a part (null: the document root). The previous part's memo and script are committed
    // first; the other controls follow at the next refresh.
    void SetObj(TObj* part);
    // The part shown (null while hidden or when it went away).
    TObj* GetObj() const;
    // Shows a part and selects line (from 1) from column (from 1) to the end of that line in
    // its script; line -1 selects nothing.
    void ShowObjAtLine(TObj* part, int line, int column);
    // Everything shown again from the part (only while the document runs).
    void RefreshAll();
    // The refresh tick (every 200 ms while shown).
    void UpdateDispTimerTimer();
    // Applies the stored window size and split; with a sender (a real show) the window is placed
    // at the mouse cursor.
    void FormShow(bool fromShow);
    // The size the window comes up with when the board keeps none: wide enough for the message
    // list's heading row in the list's font, high enough for every control, never below the
    // minimum size.
    QSize DefaultSize() const;
    // Fields and lists; tick mode leaves alone what the user is typing into.
    void RefreshFields(bool tick);
    void FillNameList(bool tick);
    void FillPageList(bool tick);
    // Commits the memo and the script text into the shown part.
    void CommitObjMemo();
    void EquMemoExit();
    // Ctrl+Enter: stores the script as typed, builds and runs it.
    void ExecMItemClick();
    // A field's text applied to the shown part (a text that is not a number is refused and
    // the field shows the part's value again).
    void ApplyFieldText(THintField f, const std::string& text);
    // Up or Down in a field (ctrl, shift: the held keys), or a spinner arrow.
    void StepField(THintField f, bool up, bool ctrl, bool shift);
    void ChangeMItemClick(THintMenuItem item);
    // The refresh flag of the window: the next tick runs a full refresh.
    void SetRefresh() { RefreshPending = true; }
    // Renaming and page entry as Enter in the two boxes does them.
    void ObjNameEnter();
    void PageEnter();
    // ---- the script editor ----
    // The word help looks up: the selection, or the word of letters, digits and "@" at the
    // caret (or the single character there); empty without a shown part.
    std::string GetWordAtCaret() const;
    // The editing menu (right button in the script editor) and its items.
    QMenu* EditMenu();
    void PopupEditMenu();
    void EquUndo();
    void EquReset();
    void EquCut();
    void EquCopy();
    void EquPaste();
    void EquSelectAll();
    void EquDeleteAll();
    void EquFind();
    void ShowConsole();
    // Saving and loading every script as one text file: the menu items and keys only post
    // commands 30 and 31; the main form runs them after the key or menu handling has ended.
    void PostSaveToFile();
    void PostLoadFromFile();
    void SaveToFileMItemClick();
    void LoadFromFileMItemClick();
    // Drops on the script editor: whether a drag's data is a variable picked up from this
    // instance's list; and the drop itself, by its kind: kDragKindVariable writes an equation
    // with the dragged variable through the link-equation dialog (appended on a new line and
    // built), kDragKindConnectors (the board's connector editing) edits the connectors of
    // focus (the run-time focus part; null: the run's root), any other edits the shown part's
    // connectors when a variable has been picked up.
    static bool EquMemoDragOver(const QMimeData* data);
    void EquMemoDragDrop(int dragKind, TObj* focus = nullptr);

    // A part that is being removed: the window shows the run's root instead.
    void OnPartRemoved(TObj* part);
    void SetEditorFontSize(int size);

    // ---- the message and variable list ----
    // Rebuilds the rows: header, the document's messages, the shown part's variables and the
    // properties others refer to (sorted, each behind its watch and assignment signs), if rows.
    void RefreshMsgList();
    // The row's watch (a variable or property row) is switched on or off.
    void ToggleWatchOfSelectedRow();
    // Selects in the script the place the selected row is about (a message's line and column,
    // the next use of a variable, an if's condition); a message of another part reveals it.
    void JumpToSelectedRow();
    int MessageRowCount() const { return MsgCount; }
    // The go-to menu of the selected variable row (right button): one item for each part the
    // row refers to; PopupMItemClick reveals the part an item names with the row selected there.
    void ShowGoToMenu();
    void PopupMItemClick(const std::string& caption);
    // The selected row as the variable a drag takes out (DraggedVar()).
    void PickUpVariable();
    // Drags the picked-up variable out of the list until the drop (the window shows again after).
    void StartVariableDrag();
    // The row the next full refresh selects and jumps to: "0" + a row index, or the start of a
    // variable row's name; empty: none.
    std::string PendingRow;
    // The name in front of the referring parts of the row the go-to menu was opened on.
    std::string GoToBaseName;
    // The width the list scrolls over horizontally (the widest row + 10), 0 while empty.
    int ScrollWidth() const { return MsgScrollWidth; }
    // Shown as a modal window until it is closed (the board's transparent display).
    void ShowModal(TObj* part);

    // Controls (tests reach them by these members).
    QWidget* IconBox = nullptr;
    QLabel* IconName = nullptr;
    QComboBox* ObjNameCBox = nullptr;
    QComboBox* PageCBox = nullptr;
    QCheckBox* LockChkBox = nullptr;
    QCheckBox* LocalChkBox = nullptr;
    QCheckBox* ClipChkBox = nullptr;
    std::array<QLineEdit*, hfCount> Edits{};
    std::array<QToolButton*, hfCount> Buttons{};
    QPlainTextEdit* ObjMemo = nullptr;
    QPlainTextEdit* EquMemo = nullptr;
    QListWidget* MsgListBox = nullptr;
    QWidget* MessagePanel = nullptr;
    QSplitter* Splitter1 = nullptr;
    QTimer* UpdateDispTimer = nullptr;
    QMenu* MsgPopupMenu = nullptr;
    QMenu* EquEditPopupMenu = nullptr;
    bool AngleRadians = false;
    bool RefreshPending = false;

protected:
    bool ControlKey(QObject* control, QKeyEvent* e) override;
    bool ForwardsKey(QObject* control, const QKeyEvent& e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void BuildControls();
    QMenu* MenuOf(THintField f);
    void PopupFieldMenu(THintField f);
    void ExecPopup(QMenu* menu, const QPoint& at);
    int FieldOf(QObject* control) const;
    void ObjMemoChange();
    void ChkBoxClick(int which);
    void SplitterMoved();
    void StoreSize();
    // The message list's heading row: the number of errors (0: none) and the time of the build.
    static std::string MsgHeadRow(size_t errors, const std::string& time);

    void ApplyPendingRow();
    bool EquMemoKey(QKeyEvent* e);
    int MsgCount = 0;      // messages listed (rows 1..MsgCount)
    int MsgScrollWidth = 0;
    QPoint DragStart{-1, -1}; // where the left button went down on the list (-1: not pressed)
    int LastJumpRow = -1;
    std::string LastMsgsSeen; // the messages at the last rebuild, and when they changed
    std::string BuildTimeText;
    TObjWatch Shown;
    std::vector<TObj*> NameRows; // the part of each row of the name list
    std::array<QMenu*, hfCount> Menus{};
    std::array<QWidget*, hfCount> Spinners{};
    bool Applying = false;
    bool SizeApplied = false; // the stored size was applied: later resizes are the user's
};

// The window of the run, made on first use with the main window as owner; null before.
THintEditF* HintEditF();
THintEditF* CreateHintEditF();
// The window for the board's object-information command: shows part, hides the window when it
// was shown, else shows it.
void ToggleHintEditF(TObj* part);
// Destroys the window (tests).
void DestroyHintEditF();

// The help word of text with the caret and selection given (Qt string positions).
QString WordAtCaret(const QString& text, int caret, int selStart, int selEnd);

// The items of the go-to menu for a variable row's text (its two sign characters first).
std::vector<std::string> GoToMenuItems(const std::string& rowText);

// The script text as the editor holds it (one character per line break) and as it is stored
// ("\r\n" per line break); offsets in the editor map to the stored text through these alone.
std::string EditorTextFromSource(const std::string& source);
std::string SourceFromEditorText(const std::string& text);
// An editor position as a position in the stored text (each line break before it counts two).
int SourcePosFromEditor(const std::string& editorText, int position);
// The editor position of a place given as line and column (both from 1) of the editor text.
int EditorPosFromPlace(const std::string& editorText, int line, int column);
