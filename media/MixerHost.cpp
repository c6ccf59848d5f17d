#include "media/MixerHost.h"

#include "media/WaveM.h"
#include "model/Host.h"

namespace {

class TMixerHost : public TRecordingServices {
public:
    bool HasMixer() override { return WaveMExists(); }
    void MixerRefill() override {
        if (WaveMExists()) WaveM().WaveTimerTimer();
    }
    void SetPlaybackPaused(bool paused) override {
        if (WaveMExists()) WaveM().SetPaused(paused);
    }
};

} // namespace

void InstallMixerHost() {
    static TMixerHost host;
    InstallRecording(&host);
}
