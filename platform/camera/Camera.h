// Video capture devices: the interface the camera service drives, and its implementation on
// Qt Multimedia (in the multimedia module, loaded when the first camera is asked for). Every call may come from any thread; frames arrive on a thread of the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct TCameraSize {
    int32_t Width = 0;
    int32_t Height = 0;
};

// Receives one frame: width x height pixels 0xAARRGGBB, rows top-down. Called on a thread of
// the backend; the pixels are valid for the call only.
using TCameraFrameSink = std::function<void(const uint32_t* pixels, int32_t width, int32_t height)>;

class TCameraBackend {
  public:
    virtual ~TCameraBackend() = default;
    // The names of the video input devices, in the system's order (at most 256).
    virtual std::vector<std::string> ListDevices() = 0;
    // Takes device n for the formats and the capture that follow; false when there is none.
    virtual bool SelectDevice(int index) = 0;
    // Asks the device for frames of w x h at 10 a second; false when it refuses the size.
    virtual bool OfferFormat(int32_t width, int32_t height) = 0;
    // The size the device delivers now (0 x 0 when unknown).
    virtual TCameraSize CurrentFormat() = 0;
    // Where frames go from Start on; an empty sink drops them.
    virtual void SetFrameSink(TCameraFrameSink sink) = 0;
    // Starts the frames; false when the device refuses to run.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Releases the device. No frame reaches the sink after Close has returned.
    virtual void Close() = 0;
};

// The backend on the platform's multimedia framework (needs a QCoreApplication); a backend
// without cameras when the multimedia module cannot be loaded.
std::unique_ptr<TCameraBackend> MakeQtCameraBackend();

} // namespace platform
