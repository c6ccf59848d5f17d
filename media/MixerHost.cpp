#include "media/MixerHost.h"

#include "media/MidiM.h"
#include "media/WaveM.h"
#include "model/Host.h"

namespace {

TRecordingHooks gRecordingHooks;

class TMixerHost : public TMediaServices {
public:
    void StopRecordingsIn(TObj* root) override {
        if (gRecordingHooks.StopRecordingsIn) gRecordingHooks.StopRecordingsIn(root);
    }
    void RescaleRecording(TObj* recPart, TObj* parent, double dx, double dy) override {
        if (gRecordingHooks.RescaleRecording) gRecordingHooks.RescaleRecording(recPart, parent, dx, dy);
    }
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

void SetRecordingHooks(const TRecordingHooks& hooks) { gRecordingHooks = hooks; }

void InstallMixerHost() {
    static TMixerHost host;
    InstallMedia(&host);
}
