// The MIDI player (`TMidiM`): plays the bytes of a Standard MIDI File (formats 0 and 1) held in
// memory through a MIDI stream output (media/MidiOutput.h). The tracks are merged by tick and
// converted as the song plays into 8 stream buffers of 4,096 bytes (12-byte events, at most
// about 240 ms of music each), each refilled when the output hands it back; the song loops when
// asked, its tempo follows a percentage and its volume applies to the program's own output
// only. One player exists (`MidiM2`), made by the first MIDI part that plays; one song plays at
// a time.
//
// Hostile files: every count, length and offset is checked against the bytes of the file; no
// allocation depends on a length read from it, and a file that does not parse does not play.
#pragma once

#include "media/MidiOutput.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One track while it is converted.
struct MidiTrackState {
    bool Ended = false;
    uint32_t Length = 0;    // bytes of the track's data
    uint32_t Offset = 0;    // file offset of the track's data
    uint32_t Pos = 0;       // file offset of the next byte to read
    uint32_t End = 0;       // file offset after the track's data
    uint32_t NextTick = 0;  // tick of its next event
    uint8_t RunningStatus = 0;
};

// One event read from a track. Data points into the file (SysEx and meta events).
struct MidiEvent {
    uint32_t Tick = 0;
    uint8_t Status = 0;
    uint8_t Data1 = 0; // meta type for meta events
    uint8_t Data2 = 0;
    uint32_t Length = 0;
    const uint8_t* Data = nullptr;
};

class TMidiM {
public:
    static constexpr int BufferCount = 8;
    static constexpr int BufferBytes = 4096;
    enum TState { msPlaying = 0, msStopping = 100, msStopped = 200, msEnd = 300 };
    // Results of filling a buffer.
    enum TFill { fillOk, fillEnd, fillError };

    TMidiM();
    ~TMidiM();
    TMidiM(const TMidiM&) = delete;
    TMidiM& operator=(const TMidiM&) = delete;

    void OpenDevice();
    void CloseDevice();
    // Plays the song (kept by the caller while it plays): from its start unless it plays already.
    void Play(std::shared_ptr<const std::vector<uint8_t>> smf);
    void Stop();
    void SetPaused(bool pause);
    void SetTempo(int percent);
    void RefreshTempo() { SetTempo(RequestedTempo); }
    void SetVolume(int left, int right);

    bool IsPlaying() const { return Playing; }
    const std::vector<uint8_t>* Stream() const { return Smf.get(); }
    bool Loop = true;
    // The name of the last call that failed (nothing shows it).
    const std::string& LastError() const { return ErrorText; }
    TMidiOutput* Output() const { return Out.get(); }
    int State() const { return MState; }
    int TempoPercent() const { return Percent; }
    uint32_t TickLimit() const { return TickLimitValue; }
    int RequestedLeft() const { return ReqLeft; }
    int RequestedRight() const { return ReqRight; }

    // ---- conversion (public for the tests and the fuzz target) ----
    bool ParseSmf(const std::vector<uint8_t>& smf);
    bool ReadEvent(MidiTrackState& t, MidiEvent& e);
    TFill FillBuffer(int index, bool reset);
    void RewindTracks();
    // The bytes of buffer index as last filled (12-byte events).
    const std::vector<uint8_t>& BufferData(int index) const { return Buffers[size_t(index)].Buf.Data; }
    int BufferUsed(int index) const { return Buffers[size_t(index)].Used; }
    void AllocateBuffers();
    int TrackCount() const { return int(Tracks.size()); }
    int Division() const { return DivisionValue; }

private:
    struct TBufferRec {
        TMidiStreamBuffer Buf;
        int Used = 0;
        uint32_t FirstTick = 0;
        bool Limit = false;
    };
    enum TAdd { addOk, addFull };

    bool ReadByte(MidiTrackState& t, uint8_t& b);
    bool ReadVarLen(MidiTrackState& t, uint32_t& v);
    TAdd AddEvent(TBufferRec& b, const MidiEvent& e);
    bool PrepareStream();
    void BufferDone(TMidiStreamBuffer* buffer);
    void FreeTracks();
    void FreeBuffers();
    void SynthVolume(int& left, int& right, bool query);
    void FinishEnded();

    std::shared_ptr<const std::vector<uint8_t>> Smf;
    std::unique_ptr<TMidiOutput> Out;
    bool Playing = false;
    int RequestedTempo = 100;
    int ReqLeft = 0, ReqRight = 0;
    int AppliedLeft = -1, AppliedRight = -1;
    int FirstLeft = -1, FirstRight = -1;
    int BaseVolume = 0xFFFF;
    std::string ErrorText;

    int MState = msPlaying;
    bool Converted = false;
    bool Prepared = false;
    bool Paused = false;
    bool EndedPending = false;
    int CurrentBuffer = 0;
    int BuffersBack = 0;

    // Conversion state.
    const uint8_t* File = nullptr;
    uint32_t FileSize = 0;
    int DivisionValue = 0;
    int Format = 0;
    std::vector<MidiTrackState> Tracks;
    uint32_t ReferenceTick = 0;
    int Percent = 100;
    uint32_t CurrentTempo = 0;
    uint32_t TickLimitValue = 0;
    MidiEvent Pending;
    int Flags = 0; // 1 all tracks ended, 2 read error, 4 an event is pending
    std::array<TBufferRec, BufferCount> Buffers;
    bool BuffersAllocated = false;
};

// The one MIDI player, made on first use.
TMidiM& MidiM2();
bool MidiMExists();
void DestroyMidiM();
