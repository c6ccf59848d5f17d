// Sound capture: the input device behind the sound recorder (the desktop's default input through
// Qt Multimedia, or a fed source for tests), and the recorder's capture ring: 256 buffers of
// about 11.6 ms each, filled by the input in ring order and processed (DC offset removed, levels
// measured, appended to the recording) by a 10 ms timer on the user-interface thread.
#pragma once

#include "media/SoundStream.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TVFile;

// An input device. Captured bytes are handed to the sink on the user-interface thread, in any
// amounts, in the format asked for at Open.
class TAudioInput {
public:
    using TSink = std::function<void(const uint8_t* data, int64_t n)>;
    virtual ~TAudioInput() = default;
    // Opens the device (not yet capturing); false when there is no input.
    virtual bool Open(const TWaveFormat& format, TSink sink) = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    // Stops and closes; nothing reaches the sink afterwards.
    virtual void Close() = 0;
};

using TAudioInputFactory = std::function<std::unique_ptr<TAudioInput>()>;
// The inputs the recorder opens: the desktop's (Qt Multimedia) unless a test installed another
// factory. Setting null restores the desktop's.
void SetAudioInputFactory(TAudioInputFactory factory);
std::unique_ptr<TAudioInput> MakeAudioInput();

// An input a test feeds: Feed hands bytes to the sink while the input is open and started.
class TFedAudioInput : public TAudioInput {
public:
    bool Open(const TWaveFormat& format, TSink sink) override;
    void Start() override { Started = true; }
    void Stop() override { Started = false; }
    void Close() override;
    void Feed(const uint8_t* data, int64_t n);

    bool FailOpen = false;
    bool IsOpen = false, Started = false;
    TWaveFormat Format;

private:
    TSink Sink;
};
// The fed input the recorder opened last (null when none is open).
TFedAudioInput* LastFedInput();

// The recorder's format code (0..11, as the sound editor's format list).
TWaveFormat RecSoundFormat(int code);
// The bytes used in each ring buffer: about 11.6 ms in any format.
int RecBufferBytes(const TWaveFormat& format);

// Levels (0..128) of one buffer after its DC offset was removed in place.
struct TRecLevels {
    int Left = 0, Right = 0;
};
TRecLevels RemoveDcOffset(uint8_t* data, int bytes, const TWaveFormat& format);

// Where a recording part's captured sound ends (8-bit data): the last loud byte plus 10 ms, and
// whether anything was heard at all. The bytes are scanned in 64 KiB chunks against a running
// middle.
struct TRecTrim {
    int64_t End = 0;
    bool Heard = false;
};
TRecTrim FindRecordingEnd(TVFile& stream, uint32_t samplesPerSec);

// The capture ring and its processing, without a window.
class TCaptureRing {
public:
    static constexpr int Buffers = 256;
    static constexpr int BufferSize = 2048;

    ~TCaptureRing() { CloseDevice(false); }
    // Opens the input on the format (both positions 0, the last five buffers silent) and starts
    // it; false when the input cannot be opened.
    bool OpenDevice(const TWaveFormat& format);
    bool IsOpen() const { return Input != nullptr; }
    // Stops or starts an open input (the run's pause; a recording part waiting for its start).
    void SetStarted(bool on);
    // The input is closed; buffers still pending are processed (and recorded when record is set).
    void CloseDevice(bool record);
    // Every filled buffer not yet processed: DC offset removed, levels measured, appended to the
    // recording when record is set.
    void ProcessPending(bool record);

    const TWaveFormat& Format() const { return Fmt; }
    int BufferBytes() const { return Bytes; }
    TRecLevels Levels() const { return Level; }
    // Where appended buffers go (null: nothing is kept).
    void SetTarget(TVFile* stream) { Target = stream; }
    // How many filled buffers wait to be processed.
    int Pending() const { return (Queue - Process + Buffers) % Buffers; }

private:
    void Receive(const uint8_t* data, int64_t n);

    std::unique_ptr<TAudioInput> Input;
    TWaveFormat Fmt;
    std::vector<uint8_t> Ring;
    int Bytes = 0, Queue = 0, Process = 0, Filled = 0;
    TRecLevels Level;
    TVFile* Target = nullptr;
};
