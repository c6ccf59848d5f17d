// The MIDI output that sounds on every desktop: FluidSynth with the General MIDI sound font,
// rendering into the program's mixer shortly before each block is played (so MIDI shares the
// mixer's device, its pause and the main window's volume with the sound parts).
#pragma once

#include "media/MixerMidiOutput.h"

#include <memory>
#include <string>
#include <vector>

struct _fluid_hashtable_t;
struct _fluid_synth_t;

class TFluidMidiOutput : public TMixerMidiOutput {
public:
    // The sound font: the General MIDI font of the system unless one is given.
    explicit TFluidMidiOutput(std::string soundFont = {});
    ~TFluidMidiOutput() override;
    // Loads the synthesizer and the font; with mixer, it plays through the program's mixer.
    bool Open() override;
    void Close() override;
    std::string Name() const override { return "FluidSynth"; }
    // Plays the next frames of the stream and adds the synthesizer's sound into a block of
    // interleaved 16-bit stereo (saturating), at this output's own volume.
    void MixBlock(int16_t* block, int frames) override;
    // The sound font found on this system (empty when none).
    static std::string DefaultSoundFont();
    // The synthesizer's gain: a single note at full velocity and the channels' standard volume
    // reaches about the level of a full-scale sound part (the General MIDI font renders far
    // below full scale at FluidSynth's own gain).
    static constexpr double kGain = 4.0;
    // Samples (full scale 1.0) pass unchanged below the knee and bend smoothly toward full scale
    // above it, so that loud chords round off instead of clipping.
    static float SoftLimit(float x);
    // Whether Open attaches the output to the mixer (off for offline rendering).
    bool UseMixer = true;

private:
    void Dispatch(uint32_t message);

    std::string Font;
    _fluid_hashtable_t* Settings = nullptr;
    _fluid_synth_t* Synth = nullptr;
    std::vector<float> Scratch;
};

std::unique_ptr<TMidiOutput> MakeFluidMidiOutput();
