// The MIDI stream output behind the MIDI player (`TMidiM`): it takes buffers of 12-byte stream
// events (delta ticks, stream id, event word), plays them at the stream's time division and
// tempo, and hands each buffer back to the player when its last event has been played. Tempo
// events in a buffer (top byte 0x01) change the tempo from their place on.
//
// The timing is done here, in frames of 44,100 Hz: an implementation advances the stream by a
// number of frames and receives every channel message that falls due with its frame offset.
// Three implementations exist: FluidSynth rendering into the program's mixer (every desktop,
// the default), the ALSA sequencer (a synthesizer of the user's own, chosen in the settings) and
// a logging null output for tests.
//
// Threads: every call, including the buffer hand-back, happens on the user-interface thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TMidiStreamBuffer {
    std::vector<uint8_t> Data; // 4,096 bytes
    int32_t BytesRecorded = 0; // events in use, 12 bytes each
};

class TMidiOutput {
public:
    static constexpr int FrameRate = 44100;
    // The buffer hand-back: called with the buffer that has been played (or dropped by Stop).
    using TBufferDone = std::function<void(TMidiStreamBuffer*)>;

    virtual ~TMidiOutput() = default;
    // Opens the synthesizer; false when it cannot play.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    // The volume of this output alone (0..0xFFFF a side), never the system's.
    virtual void SetOutputVolume(int left, int right) {
        VolumeLeft = left;
        VolumeRight = right;
    }
    int OutputVolumeLeft() const { return VolumeLeft; }
    int OutputVolumeRight() const { return VolumeRight; }
    // A short name for the settings and the messages.
    virtual std::string Name() const = 0;

    // ---- the stream ----
    void SetBufferDone(TBufferDone done) { Done = std::move(done); }
    void SetTimeDivision(int division) { Division = division; }
    int TimeDivision() const { return Division; }
    // The stream's tempo property (µs per quarter note).
    void SetTempo(uint32_t usPerQuarter) { Tempo = usPerQuarter ? usPerQuarter : 1; }
    uint32_t CurrentTempo() const { return Tempo; }
    // Queues a buffer; it plays after the ones queued before it.
    void Send(TMidiStreamBuffer* buffer);
    // Pause holds the stream where it is (notes sounding are silenced); Restart goes on.
    void Pause();
    void Restart();
    bool Paused() const { return IsPaused; }
    // Drops every queued buffer (each is handed back) and silences the synthesizer; the stream
    // stays paused until the next Restart.
    void StopStream();
    // Notes off on every channel.
    void Reset();
    // Plays the next frames of the stream: every channel message that falls due goes to
    // ShortMessage with its offset in frames from the start of the step.
    void Advance(int frames);
    // Buffers waiting to be played.
    size_t QueuedBuffers() const { return Queue.size(); }

protected:
    virtual void ShortMessage(int frameOffset, uint32_t message) = 0;
    virtual void AllNotesOff();

private:
    std::deque<TMidiStreamBuffer*> Queue;
    size_t EventIndex = 0;   // next event of the buffer at the front
    double TicksDue = 0;     // ticks elapsed since the last event played
    int Division = 96;
    uint32_t Tempo = 500000;
    bool IsPaused = true;
    int VolumeLeft = 0xFFFF, VolumeRight = 0xFFFF;
    TBufferDone Done;
    bool InAdvance = false;
};

// The output of tests: every channel message with its time in frames since the output opened,
// and the tempo changes with theirs.
class TNullMidiOutput : public TMidiOutput {
public:
    struct TEntry {
        int64_t Frame;
        uint32_t Message;
    };
    bool Open() override {
        Opened = true;
        return true;
    }
    void Close() override { Opened = false; }
    std::string Name() const override { return "null"; }
    // Advances in steps of one mixer block and counts the frames.
    void Play(int frames);

    bool Opened = false;
    int64_t Frames = 0;
    std::vector<TEntry> Log;
    // Where the log goes instead, when set (it outlives the output).
    std::vector<TEntry>* Into = nullptr;
    int* NotesOffInto = nullptr;
    int NotesOffCount = 0;

protected:
    void ShortMessage(int frameOffset, uint32_t message) override {
        (Into ? *Into : Log).push_back({Frames + frameOffset, message});
    }
    void AllNotesOff() override {
        ++NotesOffCount;
        if (NotesOffInto) ++*NotesOffInto;
    }
};

// Which output the MIDI player opens: FluidSynth into the mixer (default), the ALSA sequencer,
// or what a test installs.
using TMidiOutputFactory = std::function<std::unique_ptr<TMidiOutput>()>;
void SetMidiOutputFactory(TMidiOutputFactory factory);
std::unique_ptr<TMidiOutput> MakeMidiOutput();
