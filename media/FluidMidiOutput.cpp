/*
 * Renders MIDI through FluidSynth and adds it to the mixer's blocks. Open builds settings,
 * synthesizer and font, then attaches to the mixer if UseMixer is set. For each block MixBlock
 * advances the stream, hands the Pending messages to Dispatch between pieces of rendering, and
 * mixes Scratch into the block through SoftLimit.
 */
#include "media/FluidMidiOutput.h"

#include "media/FluidSynthLibrary.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

TFluidMidiOutput::TFluidMidiOutput(std::string soundFont) : Font(std::move(soundFont)) {}

TFluidMidiOutput::~TFluidMidiOutput() { Close(); }

// The first path that exists wins, so the order of the list is the preference.
std::string TFluidMidiOutput::DefaultSoundFont() {
    for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                             "/usr/share/soundfonts/default.sf2"})
        if (std::filesystem::exists(path)) return path;
    return {};
}

bool TFluidMidiOutput::Open() {
    if (Synth) return true;
    const std::string font = Font.empty() ? DefaultSoundFont() : Font;
    if (font.empty() || !LoadFluidSynth()) return false;
    // FluidSynth's own messages stay out of the program's output.
    for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level) fluid_set_log_function(level, nullptr, nullptr);
    Settings = new_fluid_settings();
    if (!Settings) return false;
    // The settings must be in place before new_fluid_synth, which reads them when it creates the
    // synthesizer.
    fluid_settings_setnum(Settings, "synth.sample-rate", double(FrameRate));
    // Turns off FluidSynth's own locking, so calls on Synth must not overlap between threads.
    fluid_settings_setint(Settings, "synth.threadsafe-api", 0);
    fluid_settings_setnum(Settings, "synth.gain", kGain);
    Synth = new_fluid_synth(Settings);
    if (!Synth || fluid_synth_sfload(Synth, font.c_str(), 1) == FLUID_FAILED) {
        Close();
        return false;
    }
    if (UseMixer) AttachToMixer();
    return true;
}

float TFluidMidiOutput::SoftLimit(float x) {
    constexpr float knee = 0.7f, room = 1.0f - knee;
    const float a = std::fabs(x);
    if (a <= knee) return x;
    return std::copysign(knee + room * std::tanh((a - knee) / room), x);
}

void TFluidMidiOutput::Close() {
    DetachFromMixer();
    // The synthesizer goes before the settings it was created from.
    if (Synth) delete_fluid_synth(Synth);
    Synth = nullptr;
    if (Settings) delete_fluid_settings(Settings);
    Settings = nullptr;
}

void TFluidMidiOutput::Dispatch(uint32_t message) {
    if (!Synth) return;
    const int status = int(message & 0xFF), channel = status & 0x0F;
    const int d1 = int((message >> 8) & 0x7F), d2 = int((message >> 16) & 0x7F);
    switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(Synth, channel, d1); break;
    case 0x90: fluid_synth_noteon(Synth, channel, d1, d2); break; // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(Synth, channel, d1, d2); break;
    case 0xB0: fluid_synth_cc(Synth, channel, d1, d2); break;
    case 0xC0: fluid_synth_program_change(Synth, channel, d1); break;
    case 0xD0: fluid_synth_channel_pressure(Synth, channel, d1); break;
    // FluidSynth takes the bend as 0 to 16383 with 8192 as the centre, so nothing is subtracted.
    case 0xE0: fluid_synth_pitch_bend(Synth, channel, d1 | d2 << 7); break;
    default: break;
    }
}

void TFluidMidiOutput::MixBlock(int16_t* block, int frames) {
    if (!Synth || frames <= 0) return;
    Advance(frames);
    Scratch.assign(size_t(frames) * 2, 0);
    // Messages take effect at their frame: the block is rendered in pieces between them.
    std::stable_sort(Pending.begin(), Pending.end(), [](const TPending& a, const TPending& b) { return a.Offset < b.Offset; });
    // With 512 frames and messages at 0 and 100, the loop dispatches the first, renders 100
    // frames, dispatches the second and renders the other 412. The stable sort keeps messages of
    // one frame in order, so a program change still precedes its note.
    int at = 0;
    size_t next = 0;
    while (at < frames) {
        while (next < Pending.size() && Pending[next].Offset <= at) Dispatch(Pending[next++].Message);
        const int until = next < Pending.size() ? std::min(frames, Pending[next].Offset) : frames;
        // Left samples go to the even places of Scratch and right samples to the odd ones.
        if (until > at)
            fluid_synth_write_float(Synth, until - at, Scratch.data() + size_t(at) * 2, 0, 2, Scratch.data() + size_t(at) * 2, 1, 2);
        at = std::max(until, at + (until > at ? 0 : 1));
    }
    while (next < Pending.size()) Dispatch(Pending[next++].Message);
    // Messages at or past the block's end were dispatched just above, so clearing loses no
    // note-off.
    Pending.clear();
    const float vl = float(OutputVolumeLeft()) / 0xFFFF, vr = float(OutputVolumeRight()) / 0xFFFF;
    for (int i = 0; i < frames; ++i) {
        // The sum is wider than 16 bits until it is clamped: 30000 in the block plus 8192 from the
        // synthesizer is 38192, stored as 32767.
        const int64_t l = block[2 * i] + std::lrint(SoftLimit(Scratch[size_t(2 * i)] * vl) * 32767.0f);
        const int64_t r = block[2 * i + 1] + std::lrint(SoftLimit(Scratch[size_t(2 * i + 1)] * vr) * 32767.0f);
        block[2 * i] = int16_t(std::clamp<int64_t>(l, -32768, 32767));
        block[2 * i + 1] = int16_t(std::clamp<int64_t>(r, -32768, 32767));
    }
}

// The output is returned unopened, so it stays silent until Open succeeds.
std::unique_ptr<TMidiOutput> MakeFluidMidiOutput() { return std::make_unique<TFluidMidiOutput>(); }
