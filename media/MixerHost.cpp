#include "media/MixerHost.h"

#include "media/MidiM.h"
#include "media/WaveM.h"
#include "model/Host.h"

namespace {

class TMixerHost : public TMediaServices {
public:
    bool HasMixer() override { return WaveMExists(); }
    void MixerRefill() override {
        if (WaveMExists()) WaveM().WaveTimerTimer();
    }
    void SetPlaybackPaused(bool paused) override {
        if (WaveMExists()) WaveM().SetPaused(paused);
        if (MidiMExists()) MidiM2().SetPaused(paused);
    }
};

} // namespace

void InstallMixerHost() {
    static TMixerHost host;
    InstallMedia(&host);
}
