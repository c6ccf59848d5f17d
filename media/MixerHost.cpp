#include "media/MixerHost.h"

#include "media/MidiM.h"
#include "media/WaveM.h"

bool TMixerHost::HasMixer() { return WaveMExists(); }

void TMixerHost::MixerRefill() {
    if (WaveMExists()) WaveM().WaveTimerTimer();
}

void TMixerHost::SetPlaybackPaused(bool paused) {
    if (WaveMExists()) WaveM().SetPaused(paused);
    if (MidiMExists()) MidiM2().SetPaused(paused);
}

void InstallMixerHost() {
    static TMixerHost host;
    // A host that does more (the sound recorder's, itself a mixer host) stays: the two may be
    // installed in either order.
    if (dynamic_cast<TMixerHost*>(&Media())) return;
    InstallMedia(&host);
}
