// The sound editor window (TSoundEditF): the sound of one sound part as waveforms, a selection
// made with the mouse, a preview of it, the edits, the format list and the part's playback
// options; a thin form over TSoundEditModel. OK writes the edited sound into the part, Cancel
// gives the part back its options.
#pragma once

#include "inspector/SoundEditModel.h"

#include <array>
#include <functional>

#include <QDialog>
#include <QImage>
#include <QTimer>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollBar;
class TObj;
class TWaveBox;

class TSoundEditF : public QDialog {
public:
    explicit TSoundEditF(QWidget* parent = nullptr);
    ~TSoundEditF() override;

    // Binds the window to a sound part; the next showing opens its sound.
    void SetObj(TObj* part);
    // The recorder opens as soon as the window shows (a new sound part).
    void SetAutoRecord(bool on) { AutoRecord = on; }
    // Shows the window modally; true when it closed with OK (the part then holds the new sound).
    bool ShowModal();
    // The part still bound after the window closed (null after Cancel).
    TObj* Obj() const { return Model.Part(); }

    // Called back by the recorder: raw PCM (in format, or in the working format when null) is
    // inserted at the selection start; LoadSoundFile asks for a sound file and inserts it.
    void InsertSound(const TWaveFormat* format, const TPcm& raw);
    void LoadSoundFile();
    // A sound file inserted at the selection start; false (with the error box) when it cannot be
    // read.
    bool LoadSoundFrom(const std::string& fileName);

    TSoundEditModel& Edit() { return Model; }
    const TWaveFormat& WorkingFormat() const { return Model.Format(); }

    // ---- the controls' handlers (public for the tests) ----
    void MainMouseDown(int x, bool rightButton);
    void MainMouseMove(int x);
    void MainMouseUp();
    void StartViewClick(int x);
    void EndViewClick(int x);
    void ScaleChanged(bool startView);
    void PlayClick();
    void StopClick();
    void PreviewTick();
    void RecClick();
    // The edit buttons by their caption's action.
    enum class TEditAction { VolumeUp, VolumeDown, Silence, FadeIn, FadeOut, Smooth, KeepInside, DropInside, Duplicate, InsertSilence };
    void EditClick(TEditAction action);
    void FormatChanged(int index);
    void OptionClicked(QCheckBox* box);
    void OkClick();
    void CancelClick();

    QPushButton* Button(TEditAction action) const { return EditButtons[size_t(action)]; }
    QPushButton* OkButton() const { return OkBtn; }
    QPushButton* CancelButton() const { return CancelBtn; }
    QPushButton* PlayButton() const { return PlayBtn; }
    QPushButton* RecButton() const { return RecBtn; }
    QWidget* MainView() const;
    QComboBox* FormatBox() const { return SoundTypeComboBox; }
    QLabel* TimeText() const { return TimeLabel; }
    QProgressBar* PlayBar() const { return PlayProgress; }
    QCheckBox* LoopBox() const { return LoopPlayCheckBox; }
    QCheckBox* NoMouseBox() const { return NoMouseCBox; }
    // Frames per pixel of the main view.
    int64_t MainScale() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void Open();
    void LoadOptions();
    void RedrawAll();
    void DrawMain();
    void DrawSide(bool startView);
    void ShowTime();
    void StopPreview();
    void MoveMainEnd(int64_t frame);
    // Runs an edit with the busy flag and the progress text; refused while another runs.
    void RunEdit(const std::function<void()>& edit);

    TSoundEditModel Model;
    TObj* Pending = nullptr;
    bool AutoRecord = false, ClosedByOk = false, Opened = false, EditBusy = false;
    // The end the main view's mouse moves (true: the end), while the button is down.
    bool Dragging = false, DragEnd = false, InMove = false;
    std::array<int, 2> Scale{16, 16};
    int PlayedMs = 0;

    QImage MainWave, MainSel;
    TWaveBox *MainPaintBox = nullptr, *StartPaintBox = nullptr, *EndPaintBox = nullptr;
    QLabel *TimeLabel = nullptr, *StartScaleLabel = nullptr, *EndScaleLabel = nullptr;
    QComboBox* SoundTypeComboBox = nullptr;
    QScrollBar *StartScaleScrollBar = nullptr, *EndScaleScrollBar = nullptr;
    std::array<QPushButton*, 10> EditButtons{};
    QPushButton *RecBtn = nullptr, *PlayBtn = nullptr, *StopBtn = nullptr, *OkBtn = nullptr, *CancelBtn = nullptr;
    QProgressBar* PlayProgress = nullptr;
    QCheckBox *LoopPlayCheckBox = nullptr, *StereoPlayCBox = nullptr, *AutoPlayCBox = nullptr, *LocalCBox = nullptr,
              *NoMouseCBox = nullptr, *AdjustParentPageTimeCBox = nullptr;
    QTimer Timer1, StartTimer;
};

// The one editor of the program (made at its first use, over the main window).
TSoundEditF& SoundEditF();
bool SoundEditFExists();
// The editor on an existing sound part, modally.
void RunSoundEditor(TObj* part);
// The editor on a new sound part with the recorder opened at once: false when it ended without
// a result (the part is to be deleted).
bool RunSoundEditorOnNewPart(TObj* part);
// What the editor's "読込み、録音" button opens: the sound recorder serving the editor (without
// one, the editor asks for a sound file at once).
void SetSoundRecorderOpener(std::function<void(TSoundEditF*)> opener);
