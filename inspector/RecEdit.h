// The recording editor (TRecEditF): a recording part's script text, the warnings of its last
// build, the recording's options (autoplay, loop, pause, hidden, no mouse, recording of other
// recordings' playback) and its playback speed. Ctrl+Enter, or leaving the text with a change,
// rebuilds the events from the text; a click on a warning selects its token in the text.
// Closing applies the speed and, while the board runs, starts or stops autoplay.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QTimer>

#include "inspector/InspectorWindow.h"
#include "model/ObjHooks.h"

class QCheckBox;
class QEventLoop;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class TObj;
class TKindRec;

// The speed box: a percent as "<digits>:標準" (100), ":低速" (below) or ":高速" (above), and the
// percent a typed text asks for (its leading integer, 0 to 99999).
QString RecSpeedText(int percent);
int RecSpeedFromText(const QString& text);

class TRecEditF : public TInspectorWindow {
public:
    explicit TRecEditF(QWidget* owner = nullptr);
    ~TRecEditF() override;

    // The part the next showing edits (null: none).
    void SetObj(TObj* part);
    TObj* Obj() const { return Edited.Get(); }
    // Shows the window modally: returns when it is closed.
    void ShowModal();
    // The font height of the text and the warning list (rows 2 pixels higher).
    void SetEditorFontSize(int size);

    // ---- the handlers (public for the tests) ----
    void FillForm();
    void StartTimerTimer();
    // Rebuilds the events from the text and lists the warnings.
    void Build();
    void RefreshMessages();
    // Leaving the text: builds when the text (trimmed) differs from the one last built or shown.
    void RecMemoExit();
    // Moves to the token of the selected warning (the first row when none is selected).
    void MsgListBoxClick();
    void CBoxClick(QCheckBox* box);
    // Empties the text, builds it and deletes the part's sound children.
    void ClearMItemClick();
    void PlaySpeedComboBoxExit();
    void CloseBtnClick();

    QPlainTextEdit* Memo() const { return RecMemo; }
    QListWidget* MessageList() const { return MsgListBox; }
    TListComboBox* SpeedBox() const { return PlaySpeedComboBox; }
    QPushButton* ClearButton() const { return ClrTextBtn; }
    QPushButton* CloseButton() const { return CloseBtn; }
    QCheckBox* AutoPlayBox() const { return AutoPlayCBox; }
    QCheckBox* LoopBox() const { return LoopPlayCBox; }
    QCheckBox* PauseBox() const { return UsePauseCBox; }
    QCheckBox* LocalBox() const { return LocalCBox; }
    QCheckBox* NoMouseBox() const { return NoMouseCBox; }
    QCheckBox* RecPlayDataBox() const { return RecPlayDataCBox; }
    QMenu* PopupMenu() const { return RecEditPopupMenu; }

protected:
    bool ForwardsKey(QObject* control, const QKeyEvent& e) override;
    bool ControlKey(QObject* control, QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void BuildControls();
    // The warning list's rows (text and token length): written in place while the list keeps
    // its size and row count, else the list is filled again.
    void ShowRows(const std::vector<std::pair<QString, int>>& rows);
    TKindRec* Data() const;
    void WriteOptions(TObj* part);
    // The speed box's percent applied to the part (nothing when the part already plays at it).
    void ApplySpeed(TObj* part);
    void ApplyAutoPlay(TObj* part);
    void ShowRecEditMenu();
    // Passes a typed character to the main window, as the list and the speed box do.
    void ForwardCharacter(const QKeyEvent& e);

    TObjWatch Edited;
    // The text as of the last build or fill, as the memo shows it.
    QString Remembered;
    bool Filling = false, BuildPending = false;
    // The list's client size at the last refresh (-1: none yet) and its sideways scroll width.
    int ListWidth = -1, ListHeight = -1, ScrollWidth = 0;
    QEventLoop* ModalLoop = nullptr;

    QSplitter* Splitter1 = nullptr;
    QPlainTextEdit* RecMemo = nullptr;
    QListWidget* MsgListBox = nullptr;
    QPushButton *ClrTextBtn = nullptr, *CloseBtn = nullptr;
    QCheckBox *LoopPlayCBox = nullptr, *AutoPlayCBox = nullptr, *LocalCBox = nullptr, *NoMouseCBox = nullptr,
              *UsePauseCBox = nullptr, *RecPlayDataCBox = nullptr;
    TListComboBox* PlaySpeedComboBox = nullptr;
    QMenu* RecEditPopupMenu = nullptr;
    QTimer StartTimer;
    // 0 until the start timer has fired once in this run of the program.
    int StartTimerTag = 0;
};

// The program's one recording editor (made at its first use, over the main window).
TRecEditF& RecEditF();
bool RecEditFExists();
// The editors' font height, for the editor and for one made later.
void SetRecEditFontSize(int size);
// The editor on a recording part, modally.
void RunRecEditor(TObj* part);
