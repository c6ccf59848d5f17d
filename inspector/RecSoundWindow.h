// The sound recorder (TRecSoundF): captures sound from the input device through the capture ring
// (media/SoundCapture.h). The sound editor shows it as a small dialog with level meters, whose
// recording goes back into the editor at its selection; a recording part takes it without a
// window, and the sound captured while the part records becomes the part's child sound part
// "Sound", with its trailing silence cut off.
#pragma once

#include "media/SoundCapture.h"
#include "media/MixerHost.h"

#include <memory>

#include <QDialog>
#include <QTimer>

class QProgressBar;
class QPushButton;
class TObj;
class TSoundEditF;

class TRecSoundF : public QDialog {
public:
    explicit TRecSoundF(QWidget* parent = nullptr);
    ~TRecSoundF() override;

    // The editor's "読込み、録音": the editor is disabled and the dialog shown for it.
    void ServeEditor(TSoundEditF* editor);

    // ---- the recording-part service ----
    void PrepareForRecObj(TObj* part);
    void BeginCapture(TObj* part);
    void StopForRecObj(TObj* part);
    // The captured sound as the part's new child "Sound" (null when nothing was heard); lengthMs
    // the sound's length (left alone for a part that does not hold the recorder).
    TObj* FinishForRecObj(TObj* part, int32_t& lengthMs);
    void SetPaused(bool paused);

    // The 10 ms timer's work: every filled buffer processed (public for the tests).
    void RecSoundTimerTimer();

    // ---- the dialog's buttons (public for the tests) ----
    void StartRecBtnClick();
    void StopRecBtnClick();
    void CancelBtnClick();
    void LoadFromFileClick();
    void OpenMixer(bool recording);

    QPushButton* StartButton() const { return StartRecBtn; }
    QPushButton* StopButton() const { return StopRecBtn; }
    QProgressBar* LeftMeter() const { return LeftLevelBar2; }
    QProgressBar* RightMeter() const { return RightLevelBar2; }
    TObj* Holder() const { return RecPart; }
    bool DeviceOpen() const { return Capture.IsOpen(); }

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    bool OpenDevice();
    void CloseDevice();
    void EnsureStream();
    void FreeStream(bool empty);
    void ShowRecordedTime();

    QPushButton *BitBtn3 = nullptr, *BitBtn4 = nullptr, *LoadFromFileBtn = nullptr, *StartRecBtn = nullptr,
                *StopRecBtn = nullptr, *CancelBtn = nullptr;
    QProgressBar *LeftLevelBar2 = nullptr, *RightLevelBar2 = nullptr;
    QTimer RecSoundTimer;

    TCaptureRing Capture;
    TSoundEditF* Editor = nullptr;
    TObj* RecPart = nullptr;
    TObj* TargetPart = nullptr;
    int FormatCode = 1;
    bool Recording = false, LoadFromFile = false;
    std::unique_ptr<TVFile> Stream;
};

// The program's recorder (made at its first use).
TRecSoundF& RecSoundF();

// The media seam with the recorder: the mixer's services and the recording-part hooks.
class TRecorderHost : public TMixerHost {
public:
    void SetRecorderPaused(bool paused) override;
    void PrepareSoundForRec(TObj* recPart) override;
    void BeginSoundForRec(TObj* recPart) override;
    void StopSoundForRec(TObj* recPart) override;
    TObj* FinishSoundForRec(TObj* recPart, int32_t& lengthMs) override;
};

// Installs the recorder: the media seam becomes TRecorderHost and the sound editor's recording
// button opens the recorder.
void InstallSoundRecorder();
