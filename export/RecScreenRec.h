// The screen recording itself, without a window: the start dialog's settings, the start and stop
// conditions, and the loop that writes what changed on the area into the scratch stream
// "*TempData" (cursor records "C", rows records "I", the end record). The window system is
// reached through TRecInput and the frame grabber the recorder hands in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TVFile;

// What the start dialog holds (item indices of its lists and choices of its groups).
struct TRecStartSettings {
    enum { StartNow = 0, StartAfter3sec = 1, StartAfterMouse = 2 };
    enum { StopEscOr15sec = 0, StopNumLock = 1, StopEsc = 2, StopNow = 3 };
    int Start = StartNow;
    bool StartPrKey = true;
    int Stop = StopEscOr15sec;
    bool StopPrKey = true;
    int Speed = 2;     // RecSpeedComboBox: 20, 15, 10, 5, 4, 3, 2, 1 pages a second
    int MouseDisp = 1; // MouseDispComboBox: 0 no cursor, 1..4 its magnification
    int MouseBhn = 1;  // MouseBhnComboBox: 0 no mouse part, 1..4 the mouse part's variant
    int Sound = 0;     // RecSoundComboBox: 0 no sound, 1..12 the sound format

    int PageRate() const { return Speed <= 2 ? 20 - 5 * Speed : 8 - Speed; }
    // Milliseconds between frames: 50, 67, 100, 200, 250, 333, 500, 1000.
    int Interval() const { return int(1000.0 / PageRate() + 0.5); }
};

// Keys and buttons the recorder watches.
enum TRecKey { rkEscape, rkNumLock, rkLeft, rkRight, rkMiddle, rkPrint, rkKeyCount };

// The mouse cursor as the loop sees it: a shape id (0: no cursor shown or not known), the
// hot spot and the picture of a shape (0xAARRGGBB, not premultiplied) and the position on the
// screen.
struct TRecCursorShape {
    uint64_t Id = 0;
    int HotX = 0, HotY = 0;
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels;
};

// Input of the recording: keys and buttons, the cursor, and the wait between two polls.
class TRecInput {
  public:
    virtual ~TRecInput() = default;
    // The key or button is down now or was pressed since the previous query of it; the query
    // clears its pressed state.
    virtual bool Counts(TRecKey key) = 0;
    // Waits up to ms milliseconds; returns early when a key or button is pressed or released.
    virtual void Wait(int ms) = 0;
    // The cursor's shape id and position; shape is filled with a picture when the shape is new
    // to the caller (asked with a shape id it has not seen).
    virtual void Cursor(uint64_t& id, int& x, int& y) = 0;
    virtual bool CursorShape(uint64_t id, TRecCursorShape& shape) = 0;
};

// The record layout of "*TempData": eight little-endian int32 fields, 32 bytes.
enum : int32_t { kRecCursor = 67, kRecRows = 73, kRecEnd = 64 };
constexpr int kRecRecordSize = 32;
struct TRecRecord {
    int32_t Code = 0, Time = 0, A = 0, B = 0, C = 0, D = 0;
};
void WriteRecRecord(TVFile& f, const TRecRecord& r);
// False at the end of the stream (a short record reads as the end).
bool ReadRecRecord(TVFile& f, TRecRecord& r);

// The pixel format of the frames: bits per pixel (15, 16, 24 or 32) and, for 15 and 16 bits,
// the channel masks.
struct TRecFrameFormat {
    int Bits = 32;
    uint32_t RedMask = 0xF800, GreenMask = 0x07E0, BlueMask = 0x001F;
    int BytesPerPixel() const { return (Bits + 7) / 8; }
    int Stride(int width) const { return (width * BytesPerPixel() + 3) & ~3; }
};

// Messages of the recording.
extern const char* const kRecMsgDiskLimit;
extern const char* const kRecMsgSizeLimit;
extern const char* const kRecMsgPageLimit;

// Clock, pump and the outside world of one recording.
struct TRecLoopIo {
    TRecInput* Input = nullptr;
    std::function<uint32_t()> Tick;             // milliseconds
    std::function<bool(uint8_t* frame)> Grab;   // the area into height x stride bytes
    std::function<void()> Pump;                 // pending events; the sound taken so far is stored
    std::function<bool()> Activated;            // the user brought the program back
    std::function<void(const std::string&)> Info; // the limit messages
};

// Waits for the start condition (the stop key or the program's activation also start); false
// never: the wait always ends, at the latest after 60 s.
void WaitForStart(const TRecStartSettings& s, TRecLoopIo& io);
// The stop test after a frame; elapsed: ms since the recording started.
bool StopReached(const TRecStartSettings& s, TRecInput& input, uint32_t elapsed, bool activated);

// The recording loop.
class TRecLoop {
  public:
    TRecLoop(const TRecStartSettings& s, TRecLoopIo& io, int width, int height, TRecFrameFormat format);
    // Records until the stop test, a limit or the program's activation ends it, and writes the
    // end record. diskLimit: bytes the scratch stream may reach (below 0: ends after a frame).
    void Run(TVFile& tempData, int64_t diskLimit);

    // Shapes in the order first seen (shape index = position); Id 0 is the hidden cursor.
    std::vector<TRecCursorShape> Shapes;
    int Frames = 0;         // frame slots counted
    int64_t Written = 0;    // bytes written
    std::string Ended;      // the limit message that ended it, empty otherwise

  private:
    int ShapeIndex(uint64_t id);
    const TRecStartSettings& S;
    TRecLoopIo& Io;
    int Width, Height;
    TRecFrameFormat Format;
};

// The disk limit for a scratch stream in folder: 2^31 - 1 with 2 GiB or more free, else the
// free bytes less 256 MiB.
int64_t RecDiskLimit(const std::string& folder);
