// The MIDI outputs whose clock is the program's mixer (FluidSynth, the ALSA sequencer): the mixer
// asks them for each block shortly before it is played; the stream advances by the block's
// frames and the messages due in it are collected with their frame offsets.
#pragma once

#include "media/MidiOutput.h"
#include "media/WaveM.h"

#include <vector>

class TMixerMidiOutput : public TMidiOutput, public TBlockSynth {
public:
    void MixerGone() override { InMixer = false; }

protected:
    struct TPending {
        int Offset;
        uint32_t Message;
    };
    void ShortMessage(int frameOffset, uint32_t message) override { Pending.push_back({frameOffset, message}); }
    // The mixer (opened for the run unless it is) starts asking this output for its blocks.
    void AttachToMixer() {
        TWaveM& mixer = WaveM();
        mixer.Start();
        mixer.SetSynth(this);
        InMixer = true;
    }
    void DetachFromMixer() {
        if (InMixer && WaveMExists()) WaveM().RemoveSynth(this);
        InMixer = false;
        Pending.clear();
    }

    std::vector<TPending> Pending;

private:
    bool InMixer = false;
};
