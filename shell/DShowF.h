// The media import (TDShowF, "ﾌｧｲﾙ読込"): a GIF file becomes an image part with one page per
// frame; a still picture an image part with one page; a movie an image part whose pages are
// frames taken at a chosen rate between a chosen start and stop, with its sound as a child sound
// part; a sound file a sound part. Decoding runs on a worker thread (media/MovieReader.h); this
// window takes the frames and the sound from it and alone writes the document.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

#include "media/MovieReader.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollBar;
class TObj;

class TDShowF : public QDialog {
public:
    explicit TDShowF(QWidget* owner = nullptr);
    ~TDShowF() override;

    // The new part under parent (null: a new root), or null (nothing readable, or cancelled:
    // Cancelled tells).
    TObj* ImportFile(const std::string& path, TObj* parent);
    TObj* ImportGif(const std::string& path, const std::string& name, TObj* parent);
    // Opens the file: 0, or -1 when it holds nothing that can be decoded.
    int BuildGraph(const std::string& path);
    static std::string FormatTime(double seconds);

    // Handlers.
    void FormShow();
    void StartScrollBarChange();
    void StopScrollBarChange();
    void FpsScrollBarChange();
    void TestPlayBtnClick();
    void OkBtnClick();
    void CancelBtnClick();
    void PlaySoundCBoxClick();

    // The frames per second the fps bar gives.
    double FramesPerSecond() const;

    QLabel* Panel1;
    QLabel* ActionLabel;
    QLabel* TimeLabel;
    QCheckBox* PlaySoundCBox;
    QLineEdit *StartEdit, *StopEdit, *FpsEdit;
    QScrollBar *StartScrollBar, *StopScrollBar, *FpsScrollBar;
    QPushButton *TestPlayBtn, *OkBtn, *CancelBtn;

    TMovieReader Reader;
    TObj* ParentObj = nullptr;
    std::string Name, Path;
    std::string ProgressTitle; // "ﾌｧｲﾙ読み込み - " and the file name
    double Start = 0, Stop = 0, Duration = 0;
    double FrameRateBase = 30.0;
    bool HasVideo = false, HasSound = false;
    // Ends a running import or test play; also set when the window closes.
    bool StopRequested = false;
    bool Cancelled = false;
    bool ImportRunning = false, TestPlayRunning = false;
    TObj* Result = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // The dialog's preview: the picture about one second into the file.
    void PreparePreview();
    void ShowFrame(const TImg& image);
    // A still picture as one page.
    TObj* ImportStill();
};

// Tests answer the import dialog in place of the user (null restores the modal window).
void SetDShowAnswer(std::function<void(TDShowF&)> answer);

// The media import of the main form (or of another window, the owner): the dialog made for
// this call and freed after it. cancelled tells that the user cancelled.
TObj* ImportMediaFile(const std::string& path, bool& cancelled, QWidget* owner = nullptr);
