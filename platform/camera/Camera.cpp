#include "platform/camera/Camera.h"

#include "platform/MultimediaModule.h"

namespace platform {

namespace {

// What the program sees when the multimedia module cannot be loaded: no camera at all.
class TNoCameraBackend : public TCameraBackend {
  public:
    std::vector<std::string> ListDevices() override { return {}; }
    bool SelectDevice(int) override { return false; }
    bool OfferFormat(int32_t, int32_t) override { return false; }
    TCameraSize CurrentFormat() override { return {}; }
    void SetFrameSink(TCameraFrameSink) override {}
    bool Start() override { return false; }
    void Stop() override {}
    void Close() override {}
};

} // namespace

std::unique_ptr<TCameraBackend> MakeQtCameraBackend() {
    auto make = reinterpret_cast<TCameraBackend* (*)()>(MultimediaFunction("pictavo_multimedia_camera"));
    if (TCameraBackend* backend = make ? make() : nullptr) return std::unique_ptr<TCameraBackend>(backend);
    return std::make_unique<TNoCameraBackend>();
}

} // namespace platform
