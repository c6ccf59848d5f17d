/*
 * Turns a MIDI file in memory into a running stream of timed events for an output device. Play()
 * opens the output, and PrepareStream() parses the file, then fills and sends the ring of buffers;
 * from then on BufferDone() refills each one as it comes back. FillBuffer() merges the tracks by
 * tick, with Flags and Pending carrying its position from one buffer to the next. MState and
 * BuffersBack link the hand-back to Stop(), which waits for the count to be complete before it
 * frees the tracks and buffers and closes the output.
 */
#include "media/MidiM.h"

#include "model/Host.h"

#include <algorithm>
#include <cstring>

namespace {

// Holds the player without making it, so MidiMExists() can ask without side effects. After
// DestroyMidiM() the holder is empty and MidiM2() makes a new player.
std::unique_ptr<TMidiM>& Instance() {
    static std::unique_ptr<TMidiM> player;
    return player;
}

// MIDI files store numbers high byte first: 00 00 01 E0 is 480.
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Stream events are written low byte first, the reverse of the file: 0x00643C90 becomes 90 3C 64
// 00.
void PutWord(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}

} // namespace

TMidiM& MidiM2() {
    if (!Instance()) Instance() = std::make_unique<TMidiM>();
    return *Instance();
}
bool MidiMExists() { return Instance() != nullptr; }
void DestroyMidiM() { Instance().reset(); }

TMidiM::TMidiM() = default;

TMidiM::~TMidiM() {
    if (Out) CloseDevice();
    // The output's volume as it was found (a later output starts from it).
    FreeTracks();
}

// ---------------------------------------------------------------------------------------------
// The device.

void TMidiM::OpenDevice() {
    // These settings are reset even when the output is already open, so a caller that needs the
    // old tempo must save it first, as Play() does.
    Paused = false;
    RequestedTempo = 0;
    AppliedLeft = AppliedRight = -1;
    Percent = 100;
    if (Out) return;
    std::unique_ptr<TMidiOutput> out = MakeMidiOutput();
    if (!out || !out->Open()) {
        ErrorText = "MidiStreamOpen";
        return;
    }
    Out = std::move(out);
    Out->SetBufferDone([this](TMidiStreamBuffer* b) { BufferDone(b); });
    // FirstLeft is known once a volume has been applied; a newly opened output then starts from
    // the level the first one had.
    if (FirstLeft >= 0) Out->SetOutputVolume(FirstLeft, FirstRight);
}

void TMidiM::CloseDevice() {
    if (!Out) return;
    SetPaused(true);
    // A left value of -1 just records the request; the output's volume is not changed.
    SetVolume(-1, -1);
    Stop();
    // Stop() leaves the output open when nothing was playing and the state is not msStopped; the
    // lines below handle that case.
    if (!Out) return; // the stop closed it
    FreeBuffers();
    AppliedLeft = AppliedRight = -1;
    Out->Close();
    Out.reset();
}

// ---------------------------------------------------------------------------------------------
// Playing.

void TMidiM::Play(std::shared_ptr<const std::vector<uint8_t>> smf) {
    // Comes first because it closes the output of a song that ran out, which makes the code below
    // open a fresh one.
    FinishEnded();
    Smf = std::move(smf);
    if (!Out) {
        // Opening sets the percent back to 100; the tempo asked for before applies from the
        // song's first buffers, not only from those converted after the next change.
        const int wanted = RequestedTempo;
        OpenDevice();
        if (wanted >= 2) RequestedTempo = Percent = wanted;
    }
    if (Playing) return;
    if (!Out) return;
    if (!Converted) PrepareStream();
    if (Converted) {
        // BufferDone() refills in this state alone, so it is set before the output starts to run.
        MState = msPlaying;
        Out->Restart();
        Playing = true;
    } else {
        Playing = false;
        Stop();
    }
}

void TMidiM::FinishEnded() {
    if (!EndedPending) return;
    EndedPending = false;
    // The song ended by itself: the clean-up that the output's hand-back could not do.
    Playing = true;
    Stop();
}

// Works in two stages: first the queued buffers are called back, then, once the state is
// msStopped, everything is released. Calling it without an output does nothing.
void TMidiM::Stop() {
    if (!Out) return;
    if (Playing && (Converted || MState != msStopped)) {
        Paused = false;
        Playing = false;
        // Tells BufferDone() to count the buffers without refilling them; with all 8 back it sets
        // msStopped. A song already in msEnd gets there by its own branch.
        if (MState != msStopped && MState != msEnd) MState = msStopping;
        // Every queued buffer comes back at once.
        Out->StopStream();
        Out->Reset();
        // Still not msStopped after the reset means that some buffer was not counted back; the
        // state is then forced so that the release below goes ahead.
        if (MState != msStopped) {
            ErrorText = "Timed out waiting for MIDI callback";
            MState = msStopped;
        }
    }
    if (MState == msStopped) {
        // msPlaying is also the resting state between songs. FreeBuffers() clears Prepared, and
        // that is what makes BufferDone() ignore a hand-back arriving from here on.
        MState = msPlaying;
        if (Converted) {
            FreeTracks();
            FreeBuffers();
            Converted = false;
        }
        if (Out) {
            // The device is closed after every stop and opened again by the next Play.
            std::unique_ptr<TMidiOutput> out = std::move(Out);
            AppliedLeft = AppliedRight = -1;
            out->Close();
        }
    }
    Playing = false;
    // A song in msEnd whose last buffers came back during the reset has set this; left set, it
    // would make the next Play() clean up again.
    EndedPending = false;
}

void TMidiM::SetPaused(bool pause) {
    if (!Out) {
        Paused = false;
        return;
    }
    if (pause) {
        if (!Paused) Out->Pause();
        Paused = true;
    } else {
        // Resuming without a song just clears the flag; the output is restarted when there is
        // something to play.
        if (Paused && Playing) Out->Restart();
        Paused = false;
    }
}

void TMidiM::SetTempo(int percent) {
    // Remembered even when it is not applied, so RefreshTempo() repeats the last request.
    RequestedTempo = percent;
    if (percent == Percent || percent < 2) return;
    Percent = percent;
    // A tempo is microseconds per quarter note, so a higher percentage gives a smaller number:
    // 500000 at 200 percent becomes 250000. The check above keeps the divisor at 2 or more.
    if (Out) Out->SetTempo(uint32_t(uint64_t(CurrentTempo) * 100 / uint32_t(percent)));
}

void TMidiM::SetVolume(int left, int right) {
    ReqLeft = left;
    ReqRight = right;
    if (left == -1 || !Out) return;
    left = std::min(left, 4096);
    right = std::min(right, 4096);
    // The first volume applied reads the output's own level and keeps the larger side as the full
    // scale for both sides.
    if (FirstLeft < 0) {
        int l = -1, r = -1;
        SynthVolume(l, r, true);
        FirstLeft = l;
        FirstRight = r;
        BaseVolume = std::max(l, r);
    }
    const int m = App().VolumePercent;
    // With 2048 asked for, a VolumePercent of 50 and a BaseVolume of 65535, the first step gives
    // 1024 and the result is 16383. A VolumePercent of -1 leaves the request unscaled.
    const int64_t l = int64_t(m == -1 ? left : left * m / 100) * BaseVolume / 4096;
    const int64_t r = int64_t(m == -1 ? right : right * m / 100) * BaseVolume / 4096;
    if (l != AppliedLeft || r != AppliedRight) {
        int sl = int(l), sr = int(r);
        SynthVolume(sl, sr, false);
        AppliedLeft = int(l);
        AppliedRight = int(r);
    }
}

void TMidiM::SynthVolume(int& left, int& right, bool query) {
    // Only the program's own output is turned: the desktop's mixer is never touched.
    if (!Out) return;
    if (query) {
        left = Out->OutputVolumeLeft();
        right = Out->OutputVolumeRight();
    } else {
        Out->SetOutputVolume(std::clamp(left, 0, 0xFFFF), std::clamp(right, 0, 0xFFFF));
    }
}

// ---------------------------------------------------------------------------------------------
// Reading the file.

void TMidiM::FreeTracks() {
    Tracks.clear();
    Tracks.shrink_to_fit();
    Flags = 0;
}

// Checks the structure and sets each track to its first event; no event is converted yet. File
// points into smf, so those bytes must outlive the conversion.
bool TMidiM::ParseSmf(const std::vector<uint8_t>& smf) {
    FreeTracks();
    File = smf.data();
    // The cap keeps sums of 32-bit offsets from wrapping round.
    FileSize = uint32_t(std::min<size_t>(smf.size(), 0x7FFFFFFF));
    DivisionValue = 0;
    Format = 0;
    ReferenceTick = 0;
    CurrentTempo = 0;
    TickLimitValue = 0;
    Pending = {};
    uint32_t at = 0;
    auto fail = [&] {
        FreeTracks();
        return false;
    };
    if (FileSize < 14 || std::memcmp(File, "MThd", 4) != 0) return fail();
    const uint32_t headLength = Be32(File + 4);
    if (headLength < 6 || headLength > FileSize - 8) return fail();
    Format = Be16(File + 8);
    const int count = Be16(File + 10);
    DivisionValue = Be16(File + 12);
    // A header longer than the usual 6 bytes is skipped by its stated length. Since at never
    // passes FileSize, the subtractions below cannot wrap.
    at = 8 + headLength;
    // Each track needs at least its 8-byte chunk head: a count the file cannot hold fails
    // before anything is allocated for it.
    if (uint64_t(count) * 8 > FileSize - at) return fail();
    Tracks.resize(size_t(count));
    for (MidiTrackState& t : Tracks) {
        if (FileSize - at < 8 || std::memcmp(File + at, "MTrk", 4) != 0) return fail();
        t.Length = Be32(File + at + 4);
        t.Offset = at + 8;
        // The first piece of the track must be there (as a first read of up to 4,096 bytes).
        const uint32_t first = std::min<uint32_t>(t.Length, BufferBytes);
        if (first > FileSize - t.Offset) return fail();
        t.Pos = t.Offset;
        // A track claiming 10000 bytes with 5000 left is accepted and ends with the file, while
        // one claiming 3000 with 2000 left has failed above. After a cut track, at is the file's
        // end, so a further track fails.
        t.End = t.Length > FileSize - t.Offset ? FileSize : t.Offset + t.Length;
        if (t.Length > 0) {
            uint32_t delta = 0;
            if (!ReadVarLen(t, delta)) return fail();
            t.NextTick = delta;
        } else {
            t.Ended = true;
        }
        if (t.Length > FileSize - t.Offset) {
            at = FileSize;
        } else {
            at = t.Offset + t.Length;
        }
    }
    return true;
}

bool TMidiM::ReadByte(MidiTrackState& t, uint8_t& b) {
    if (t.Pos >= t.End) return false;
    b = File[t.Pos++];
    return true;
}

// Each byte carries 7 bits, and a set top bit says another follows: 81 48 is 1 * 128 + 72 = 200.
// Running out of bytes marks the track as ended.
bool TMidiM::ReadVarLen(MidiTrackState& t, uint32_t& v) {
    v = 0;
    for (;;) {
        uint8_t b = 0;
        if (!ReadByte(t, b)) {
            t.Ended = true;
            return false;
        }
        v = (v << 7) | (b & 0x7F);
        if (b < 0x80) return true;
    }
}

// Returns the event at the track's current tick and then reads the delta after it, so NextTick is
// ready for the merge in FillBuffer(). False means the data is malformed or has run out.
bool TMidiM::ReadEvent(MidiTrackState& t, MidiEvent& e) {
    e = {};
    uint8_t b = 0;
    if (!ReadByte(t, b)) {
        t.Ended = true;
        return false;
    }
    if (b < 0xF0) {
        // A channel message; a data byte first goes on with the running status.
        if (b < 0x80) {
            // After 90 3C 64 and a delta, the bytes 40 64 are read as a second 90 message. A data
            // byte with no status before it is an error.
            if (!t.RunningStatus) return false;
            e.Status = t.RunningStatus;
            e.Data1 = b;
        } else {
            e.Status = b;
            t.RunningStatus = b;
            if (!ReadByte(t, e.Data1)) return false;
        }
        // Program change (C0) and channel pressure (D0) have a single data byte.
        const bool oneDataByte = (e.Status & 0xF0) == 0xC0 || (e.Status & 0xF0) == 0xD0;
        if (!oneDataByte && !ReadByte(t, e.Data2)) return false;
        e.Length = oneDataByte ? 2 : 3;
    } else if (b == 0xF0 || b == 0xF7 || b == 0xFF) {
        // SysEx, or a meta event with its type first: a length and that many bytes of data.
        e.Status = b;
        uint32_t n = 0;
        if (b == 0xFF && !ReadByte(t, e.Data1)) return false;
        if (!ReadVarLen(t, n)) return false;
        // Compared with the bytes remaining, as adding n to Pos could wrap.
        if (n > t.End - t.Pos) {
            t.Ended = true;
            return false;
        }
        e.Length = n;
        e.Data = File + t.Pos;
        t.Pos += n;
        // The end-of-track event closes the track here, so no delta is read after it.
        if (b == 0xFF && e.Data1 == 0x2F) t.Ended = true;
    } else {
        return false;
    }
    e.Tick = t.NextTick;
    if (!t.Ended) {
        uint32_t delta = 0;
        // A track whose bytes run out after an event simply ends there.
        if (ReadVarLen(t, delta)) t.NextTick += delta;
    }
    return true;
}

void TMidiM::RewindTracks() {
    for (MidiTrackState& t : Tracks) {
        t.Pos = t.Offset;
        t.RunningStatus = 0;
        t.NextTick = 0;
        t.Ended = t.Length == 0;
        if (!t.Ended) {
            uint32_t delta = 0;
            if (ReadVarLen(t, delta)) t.NextTick = delta;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Converting into stream buffers.

void TMidiM::AllocateBuffers() {
    for (TBufferRec& b : Buffers) {
        b.Buf.Data.assign(BufferBytes, 0);
        b.Buf.BytesRecorded = 0;
        b.Used = 0;
        b.FirstTick = 0;
        b.Limit = false;
    }
    BuffersAllocated = true;
}

void TMidiM::FreeBuffers() {
    for (TBufferRec& b : Buffers) {
        b.Buf.Data.clear();
        b.Buf.Data.shrink_to_fit();
    }
    BuffersAllocated = false;
    Prepared = false;
}

// ReferenceTick is the tick of the last event written, and each delta is counted from it. On
// addFull nothing was written and ReferenceTick is unchanged, so the caller can offer the same
// event to the next buffer.
TMidiM::TAdd TMidiM::AddEvent(TBufferRec& b, const MidiEvent& e) {
    if (b.Used == 0) b.FirstTick = ReferenceTick;
    // The span is measured up to the last event written, and the first event to find it too long
    // is still added. With a limit of 230 and FirstTick 0, after an event at 300 the next one sets
    // Limit and goes in; the one after that gets addFull.
    if (ReferenceTick > b.FirstTick && ReferenceTick - b.FirstTick > TickLimitValue) {
        if (b.Limit) {
            b.Limit = false;
            return addFull;
        }
        b.Limit = true;
    }
    const uint32_t delta = e.Tick - ReferenceTick;
    uint8_t* at = b.Buf.Data.data() + b.Used;
    // An event takes three words: delta, a zero and the message. 341 of them fit in 4,096 bytes.
    const bool room = BufferBytes - b.Used >= 12;
    if (e.Status < 0xF0) {
        if (!room) return addFull;
        PutWord(at, delta);
        PutWord(at + 4, 0);
        PutWord(at + 8, uint32_t(e.Status) | uint32_t(e.Data1) << 8 | uint32_t(e.Data2) << 16);
        b.Used += 12;
        ReferenceTick = e.Tick;
        return addOk;
    }
    // Dropped events leave ReferenceTick alone, so their time goes into the next delta: written at
    // 100, dropped at 150, next at 200 gives 100.
    if (e.Status != 0xFF || e.Data1 != 0x51) return addOk; // SysEx and other meta events are dropped
    if (!room) return addFull;
    uint32_t tempo = 0;
    if (e.Length >= 3) tempo = uint32_t(e.Data[0]) << 16 | uint32_t(e.Data[1]) << 8 | e.Data[2];
    CurrentTempo = tempo;
    PutWord(at, delta);
    PutWord(at + 4, 0);
    // The top byte 1 sets a tempo apart from channel messages, whose top byte is 0. 500000 at 200
    // percent gives 0x0103D090.
    PutWord(at + 8, ((uint32_t(uint64_t(tempo) * 100 / uint32_t(std::max(Percent, 1)))) & 0xFFFFFFu) | 0x01000000u);
    b.Used += 12;
    // The ticks of 240 ms; a tempo of 0 counts as the shortest one.
    TickLimitValue = uint32_t(uint64_t(DivisionValue) * 240000 / std::max<uint32_t>(tempo, 1));
    ReferenceTick = e.Tick;
    return addOk;
}

// fillOk means the buffer is to be sent, even if empty. The call that runs out of events still
// returns fillOk; the following one returns fillEnd, or starts over when Loop is set.
TMidiM::TFill TMidiM::FillBuffer(int index, bool reset) {
    TBufferRec& b = Buffers[size_t(index)];
    b.Used = 0;
    if (reset) {
        Flags = 0;
        Pending = {};
    }
    if (Flags & 1) {
        if (!Loop) return fillEnd;
        RewindTracks();
        ReferenceTick = 0;
        Flags = 0;
    }
    if (Flags & 2) return fillError;
    // The event that did not fit last time goes first, ahead of later events from the tracks.
    if (Flags & 4) {
        Flags &= ~4;
        if (!(Pending.Status == 0xFF && Pending.Data1 == 0x2F) && AddEvent(b, Pending) == addFull) {
            Flags |= 4;
            return fillOk;
        }
    }
    for (;;) {
        MidiTrackState* next = nullptr;
        for (MidiTrackState& t : Tracks)
            if (!t.Ended && (!next || t.NextTick < next->NextTick)) next = &t;
        if (!next) {
            Flags |= 1;
            return fillOk;
        }
        MidiEvent e;
        if (!ReadEvent(*next, e)) {
            Flags |= 2;
            return fillError;
        }
        // A single track's end is not the song's end; the loop goes on with the other tracks.
        if (e.Status == 0xFF && e.Data1 == 0x2F) continue;
        if (AddEvent(b, e) == addFull) {
            Pending = e;
            Flags |= 4;
            return fillOk;
        }
    }
}

bool TMidiM::PrepareStream() {
    AllocateBuffers();
    if (!Smf || !ParseSmf(*Smf)) {
        FreeBuffers();
        return false;
    }
    // The deltas in the buffers are counted in this unit, so it is set before the first one is
    // sent.
    Out->SetTimeDivision(DivisionValue);
    BuffersBack = 0;
    CurrentBuffer = 0;
    bool ended = false;
    const bool sending = true;
    for (int k = 0; k < BufferCount; ++k) {
        TBufferRec& b = Buffers[size_t(k)];
        b.Used = 0;
        b.FirstTick = 0;
        b.Limit = false;
        if (ended || !sending) {
            // For a song that fits in one buffer, with Loop off, buffer 0 holds it, buffer 1 is
            // sent empty and the other 6 are counted here. The two hand-backs then bring the count
            // to 8.
            ++BuffersBack; // never sent: counts as back
            continue;
        }
        const TFill r = FillBuffer(k, k == 0);
        // The end of the song is remembered; its (empty) buffer is still sent.
        if (r == fillEnd) ended = true;
        if (r == fillError) {
            ErrorText = "Initial conversion pass failed";
            FreeTracks();
            FreeBuffers();
            return false;
        }
        b.Buf.BytesRecorded = b.Used;
        Out->Send(&b.Buf);
    }
    // Set after the whole ring is filled: until then BufferDone() returns at once and does not
    // touch the conversion state this loop is using.
    Prepared = true;
    Converted = true;
    CurrentBuffer = 0;
    return true;
}

// Takes the buffers to come back in the order they were sent, so CurrentBuffer names the one to
// refill and the argument is not needed.
void TMidiM::BufferDone(TMidiStreamBuffer* buffer) {
    (void)buffer;
    if (MState == msStopped || !Prepared) return;
    ++BuffersBack;
    if (MState == msEnd && BuffersBack >= BufferCount) {
        // The song ended: the player stops; the output is let go at the next call (not from
        // inside the output's own hand-back).
        MState = msStopped;
        Playing = false;
        EndedPending = true;
        return;
    }
    if (MState == msStopping && BuffersBack >= BufferCount) {
        MState = msStopped;
        return;
    }
    if (MState != msPlaying) return;
    TBufferRec& b = Buffers[size_t(CurrentBuffer)];
    b.Used = 0;
    b.FirstTick = 0;
    b.Limit = false;
    const TFill r = FillBuffer(CurrentBuffer, false);
    if (r == fillOk) {
        b.Buf.BytesRecorded = b.Used;
        Out->Send(&b.Buf);
        CurrentBuffer = (CurrentBuffer + 1) % BufferCount;
        // The refilled buffer is out again, so the count stays at 0 while a song plays normally.
        --BuffersBack;
    } else if (r == fillEnd) {
        // Nothing is refilled from here on; the buffers still queued play out and are counted
        // until the last one ends the song.
        MState = msEnd;
        if (BuffersBack >= BufferCount) {
            MState = msStopped;
            Playing = false;
            EndedPending = true;
        }
    } else {
        FreeTracks();
    }
}
