#include "media/MidiOutput.h"

#include "media/AlsaMidiOutput.h"
#include "media/FluidMidiOutput.h"
#include "platform/ProgramSettings.h"

#include <algorithm>
#include <cmath>

namespace {

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TMidiOutputFactory& Factory() {
    static TMidiOutputFactory factory;
    return factory;
}

} // namespace

void TMidiOutput::Send(TMidiStreamBuffer* buffer) {
    if (!buffer) return;
    if (Queue.empty()) EventIndex = 0;
    Queue.push_back(buffer);
}

void TMidiOutput::Pause() {
    if (IsPaused) return;
    IsPaused = true;
    AllNotesOff();
}

void TMidiOutput::Restart() { IsPaused = false; }

void TMidiOutput::StopStream() {
    IsPaused = true;
    std::deque<TMidiStreamBuffer*> dropped;
    dropped.swap(Queue);
    EventIndex = 0;
    TicksDue = 0;
    AllNotesOff();
    for (TMidiStreamBuffer* b : dropped)
        if (Done) Done(b);
}

void TMidiOutput::Reset() { AllNotesOff(); }

void TMidiOutput::AllNotesOff() {
    // Control change 123 (all notes off) and 120 (all sound off) on every channel.
    for (uint32_t ch = 0; ch < 16; ++ch) {
        ShortMessage(0, 0xB0u | ch | 123u << 8);
        ShortMessage(0, 0xB0u | ch | 120u << 8);
    }
}

void TMidiOutput::Advance(int frames) {
    if (IsPaused || InAdvance || frames <= 0) return;
    InAdvance = true;
    int done = 0;
    int handedBack = 0;
    while (done < frames) {
        if (Queue.empty()) break;
        TMidiStreamBuffer* buffer = Queue.front();
        const size_t events = size_t(std::max(0, std::min<int32_t>(buffer->BytesRecorded, int32_t(buffer->Data.size())))) / 12;
        if (EventIndex >= events) {
            // Played to its end: handed back (the player may queue it again at once). A song
            // whose events take no time (a tempo of 0, all events on one tick) hands back at most
            // a round of buffers per step, so that a looping one cannot hold the step forever.
            Queue.pop_front();
            EventIndex = 0;
            if (Done) Done(buffer);
            if (++handedBack >= 16) break;
            continue;
        }
        const uint8_t* e = buffer->Data.data() + EventIndex * 12;
        const uint32_t delta = Word(e);
        const uint32_t event = Word(e + 8);
        // Frames until the event: ticks x tempo (µs a quarter) / division (ticks a quarter).
        const double framesPerTick = double(Tempo) * FrameRate / (1e6 * std::max(Division, 1));
        const double waitFrames = (double(delta) - TicksDue) * framesPerTick;
        const int left = frames - done;
        if (waitFrames > left) {
            TicksDue += left / framesPerTick;
            done = frames;
            break;
        }
        const double whole = std::max(0.0, std::floor(waitFrames));
        const int at = done + int(whole);
        done = at;
        // The part of a frame the event came early is carried, so that times do not drift.
        TicksDue = -(std::max(0.0, waitFrames) - whole) / framesPerTick;
        ++EventIndex;
        if ((event >> 24) == 0x01)
            SetTempo(event & 0xFFFFFFu);
        else if ((event >> 24) == 0)
            ShortMessage(at, event & 0xFFFFFFu);
    }
    InAdvance = false;
}

void TNullMidiOutput::Play(int frames) {
    while (frames > 0) {
        const int step = std::min(frames, 512);
        Advance(step);
        Frames += step;
        frames -= step;
    }
}

void SetMidiOutputFactory(TMidiOutputFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TMidiOutput> MakeMidiOutput() {
    if (Factory()) return Factory()();
    // The program's settings may send MIDI to a synthesizer of the user's own.
    if (platform::ProgramSettingText("Sound/MidiOutput", "fluidsynth") == "alsa")
        return std::make_unique<TAlsaMidiOutput>(platform::ProgramSettingText("Sound/MidiPort", ""));
    return MakeFluidMidiOutput();
}
