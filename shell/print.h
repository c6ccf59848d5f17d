// TPrintF: the message console. A small stay-on-top tool window that shows the lines a running
// document produces (script output and trace, run-time errors, notices of the run engine).
// Any thread may add a line: lines wait in a queue under App().RunLock and a 200 ms timer moves
// at most 10 of them per tick into the memo on the user-interface thread, showing the window
// when it is hidden. The tool bar carries the run controls: reset, pause, stepping by 1, 10, 100
// or to a typed SimTime, the run speed, the trace switch, the sound volume, clearing and saving.
// Clicking a line that names a part (and a script line) opens that part's script there.
#pragma once

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>

#include "model/Host.h"

class QComboBox;
class QPlainTextEdit;
class QTimer;
class QToolButton;
class QFrame;
class TSimMainF;

// The part path and script line a console line names: a leading "#<SimTime>" and the trace
// marks "?", "|", ">", "-" and blanks are skipped; the path ends at "(", "=" or ">", the line
// number follows "(" (0 without one).
void ParseConsoleLine(const std::string& line, std::string& path, int& lineNo);
// The leading integer of a text (0 when there is none; saturates far above the speed limit).
int LeadingInt(const std::string& text);

class TPrintF : public QWidget, public TConsoleServices {
    Q_OBJECT
  public:
    static constexpr size_t kQueueLimit = 10000;
    static constexpr int kMemoLimit = 10000;
    static constexpr int kLinesPerFlush = 10;

    // engine null: the global run engine.
    explicit TPrintF(TSimMainF* engine = nullptr, QWidget* parent = nullptr);
    ~TPrintF() override;

    // --- TConsoleServices (AddMessage: any thread) ---
    void AddMessage(const std::string& text) override;
    void TrimQueueForErrors() override;
    void SetConsoleEnabled(bool enabled) override { setEnabled(enabled); }
    // Part-kind icons come from the cursor module (nothing before it exists).
    void CopyIcon(int n, TImg* image) override;
    void CopyIcon2x(int n, TImg* image) override;

    int ShowSpeed(int percent);
    void FlushMessages();
    void UpdateDispTimer();

    // Handlers of the tool bar and the memo.
    void ClearMItemClick();
    void ResetBtnClick();
    void SaveMItemClick();
    void SoundVolumeMItemClick();
    void PauseMItemClick();
    void TraceBtnClick();
    // step: 1, 10, 100, or 0 for the typed target.
    void SimStepMItemClick(int step);
    void ApplySpeedText();
    void SpeedBoxKey(int key);
    void Memo1Click();

    // State for tests and the main form.
    size_t QueuedCount();
    int MemoLineCount() const;
    std::string MemoLine(int i) const;
    bool FlushPendingFlag() const { return FlushPending.load(); }
    QTimer* DispTimer() const { return PrintFUpdateDispTimer; }
    // The controls (built on first use).
    QComboBox* SpeedBox() { return EnsureControls(), CLKSpeedComboBox; }
    QToolButton* PauseButton() { return EnsureControls(), PauseBtn; }
    QToolButton* TraceButton() { return EnsureControls(), TraceBtn; }
    QPlainTextEdit* Memo() { return EnsureControls(), Memo1; }
    void setVisible(bool visible) override;

    // The memo's character height in pixels (the editors' text size).
    void SetMemoFontSize(int pixels);

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void EnsureControls();
    TSimMainF* Engine();
    void ArmTimer();
    void AppendToMemo(const std::string& lines);

    QPointer<TSimMainF> EnginePtr;

    std::deque<std::string> ConsoleQueue; // guarded by App().RunLock
    std::atomic<bool> FlushPending{false};
    std::atomic<bool> FormEnabled{true};
    std::atomic<bool> Shown{false};
    int MemoLines = 0;
    bool MemoFull = false; // the notice was appended; nothing more until cleared
    bool PauseDown = false; // the pause button's state, kept while the controls are not built
    int MemoPixelSize = 0;  // the memo's character height once set (0: the default font)

    QFrame* Panel1 = nullptr;
    QToolButton* ClrTextBtn = nullptr;
    QToolButton* ResetBtn = nullptr;
    QToolButton* SaveTextBtn = nullptr;
    QToolButton* SoundVolBtn = nullptr;
    QComboBox* CLKSpeedComboBox = nullptr;
    QToolButton* TraceBtn = nullptr;
    QToolButton* PauseBtn = nullptr;
    QToolButton* CLKStep1Btn = nullptr;
    QToolButton* CLKStep10Btn = nullptr;
    QToolButton* CLKStep100Btn = nullptr;
    QToolButton* CLKStepToBtn = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTimer* PrintFUpdateDispTimer = nullptr;
};

// The single console (null until created).
extern TPrintF* PrintF;
