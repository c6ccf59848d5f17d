// The camera service and its settings form "カメラ設定": one instance serves every camera part
// of the running document (launcher parts whose _CommandLine$ is "*CaptureImage.sys"). Camera
// parts reach it only through Notify with a TCaptureEvent code; shown modally, the form edits
// one camera part's device, capture size, keying, brightness and click behaviour.
//
// Threads: Notify, the form, CloseGraph and DrawFrame run on the user-interface thread. The
// device is opened on an opening thread after 200 ms, so that the board keeps running; frames
// arrive on the backend's streaming thread. Neither touches a part: a frame goes into the back
// half of a double buffer and is swapped in under FrameLock, and captions, statuses and repaints
// are posted to the user-interface thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QDialog>

#include "platform/camera/Camera.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TExeObjData;
class TImg;
class TObj;

struct TCaptureSize {
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const TCaptureSize&) const = default;
};

// The capture sizes a camera part may pick, smallest first.
extern const TCaptureSize CaptureSizeTable[7];

class TCaptureImageF : public QDialog {
    Q_OBJECT
  public:
    explicit TCaptureImageF(std::unique_ptr<platform::TCameraBackend> backend, QWidget* parent = nullptr);
    ~TCaptureImageF() override;

    // ---- controls ----
    QComboBox* DeviceNoCBox = nullptr;
    QLabel* Label2 = nullptr;
    QComboBox* SizeCBox = nullptr;
    QCheckBox* BackColorToTrColorCBox = nullptr;
    QCheckBox* AdjustBrightCBox = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* OKBtn = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QRadioButton* RecAndStopRBtn = nullptr;
    QRadioButton* AutoCaptureRBtn = nullptr;
    QComboBox* WaitTimeCBox = nullptr;

    // ---- state (user-interface thread unless said otherwise) ----
    std::string StatusText;
    int32_t LastPageIndex = -1;
    int32_t DeviceIndex = 0;
    TObj* EditedPart = nullptr;
    std::atomic<bool> NewFrame{false};        // a changed frame waits for its captions
    std::atomic<bool> FailureReported{false}; // capture will not start before a rebuild
    TCaptureSize CaptureSize{160, 120};
    std::atomic<bool> OpenThreadDone{false};
    std::atomic<int32_t> GraphState{0};        // 0 closed, 1 opening, 2 open, 3 closing
    std::atomic<bool> Capturing{false};
    std::vector<TObj*> AttachedParts;

    // The size frames are delivered at, and the latest frame (0xFF000000 | red, green, blue, rows
    // top-down; empty while closed), under FrameLock.
    TCaptureSize FrameSize() const;
    bool HasFrameBuffer() const;

    // ---- the camera parts' entry point ----
    void Notify(int code, TExeObjData* data, TImg* picture);

    void PickCaptureSize();
    void RefreshCaptureState();
    void StartOpen();
    void StartCapture();
    void StopCapture();
    void CloseGraph();
    void UpdateCaptions();
    void SetStatus(const std::string& text, uint32_t colour);
    void DrawFrame(TObj* part, TImg& picture);
    void SyncDeviceIndex(int n);
    // The device names (at most 256).
    std::vector<std::string> ListDevices();

    // ---- the form ----
    void FormShow();
    void OKBtnClick();
    void AutoCaptureRBtnClick();

    // Runs what the opening and streaming threads posted (tests without an event loop).
    static void RunPosted();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void BuildGraph();
    void ReportCameraFailure(const std::string& text);
    void OnFrame(const uint32_t* pixels, int32_t width, int32_t height);
    // Runs f on the user-interface thread later (dropped when the form is gone).
    void Post(std::function<void()> f);
    TObj* FirstPartOrRoot() const;

    std::unique_ptr<platform::TCameraBackend> Backend;
    std::thread OpenThread;
    int32_t OpenDeviceIndex = 0; // DeviceIndex when the opening thread started
    std::atomic<bool> RunPaused{false};

    mutable std::mutex FrameLock;
    TCaptureSize Frame;                // FrameSize
    std::vector<uint32_t> FrontBuffer; // read by DrawFrame
    std::vector<uint32_t> BackBuffer;  // filled by the streaming thread
};

// The application's camera service (made on first use with the multimedia backend), or the one
// installed for tests.
TCaptureImageF& CaptureImageF();
void SetCaptureImageF(TCaptureImageF* service);
// Routes the camera parts' events and settings forms to CaptureImageF() (installing a service
// routes the settings forms too).
void InstallCaptureService();
// Shows the settings form for a camera part; false when the user cancelled.
bool EditCameraSettings(TObj* part);
