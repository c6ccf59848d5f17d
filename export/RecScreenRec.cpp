// The screen recording: start and stop conditions and the recording loop.
#include "export/RecScreenRec.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cstring>

#include "model/VFile.h"

// Records a screen area as a stream of fixed-size records, some followed by raw pixel rows.
// WaitForStart polls the input until a start condition holds; TRecLoop::Run then works in time
// slots counted from its first tick, writing cursor and button changes between frames and the
// changed rows at each frame. Written, the slot counter and StopReached decide after each frame
// whether the loop goes on. Queries through TRecInput::Counts consume a press, so the order in
// which keys are asked matters.
const char* const kRecMsgDiskLimit =
    "録画用一時ファイルのサイズが、\rハードディスクの空き容量に対して大きくなったため\r録画を終了します。";
const char* const kRecMsgSizeLimit =
    "録画用一時ファイルのサイズが、\r規定サイズ（1000000000バイト)を超えたため\r録画を終了します。";
const char* const kRecMsgPageLimit =
    "録画用一時ページ数が、\r1000ページになったため録画を終了します。\r実際のページ数は、録画用一時ページ数より\r"
    "少なくなる場合もありります。";

namespace {

// The message text quotes this number, so both must be changed together.
constexpr int64_t kSizeLimit = 1000000000;
// Compared with counted slots, including skipped ones, which is why the message says there may be
// fewer real pages.
constexpr int kPageLimit = 1000;

// Writes bytes by shifting, so the stream does not depend on the host's byte order: 1000 becomes
// E8 03 00 00. The unsigned copy makes shifting negative values well defined.
void PutInt(uint8_t* p, int32_t v) {
    const uint32_t u = uint32_t(v);
    p[0] = uint8_t(u), p[1] = uint8_t(u >> 8), p[2] = uint8_t(u >> 16), p[3] = uint8_t(u >> 24);
}
int32_t GetInt(const uint8_t* p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// The stop key of the stop choice counts (Escape or NumLock; the other choices have none).
bool StopKeyCounts(const TRecStartSettings& s, TRecInput& in) {
    // The query consumes the press, so a tap that ends the start wait does not also end the
    // recording.
    if (s.Stop == TRecStartSettings::StopEscOr15sec) return in.Counts(rkEscape);
    if (s.Stop == TRecStartSettings::StopNumLock) return in.Counts(rkNumLock);
    return false;
}

} // namespace

void WriteRecRecord(TVFile& f, const TRecRecord& r) {
    // Six fields fill 24 bytes; the last 8 of the record stay zero from this initialiser.
    uint8_t b[kRecRecordSize] = {};
    const int32_t v[6] = {r.Code, r.Time, r.A, r.B, r.C, r.D};
    for (int i = 0; i < 6; ++i) PutInt(b + 4 * i, v[i]);
    f.Write(b, kRecRecordSize);
}

bool ReadRecRecord(TVFile& f, TRecRecord& r) {
    // Tested before reading, so a short rest leaves the position where it was.
    if (f.Size() - f.GetPosition() < kRecRecordSize) return false;
    uint8_t b[kRecRecordSize];
    f.Read(b, kRecRecordSize);
    r = TRecRecord{GetInt(b), GetInt(b + 4), GetInt(b + 8), GetInt(b + 12), GetInt(b + 16), GetInt(b + 20)};
    return true;
}

void WaitForStart(const TRecStartSettings& s, TRecLoopIo& io) {
    TRecInput& in = *io.Input;
    const uint32_t start = io.Tick();
    for (;;) {
        // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10
        // gives 16.
        const uint32_t elapsed = io.Tick() - start;
        if (elapsed > 60000 || s.Start == TRecStartSettings::StartNow) return;
        if (s.Start == TRecStartSettings::StartAfterMouse) {
            // Once one button counts, the following ones are not asked and may keep a latched
            // press, which Run discards.
            if (in.Counts(rkLeft) || in.Counts(rkRight) || in.Counts(rkMiddle)) return;
        } else if (s.Start == TRecStartSettings::StartAfter3sec && elapsed >= 3000) {
            return;
        }
        if (s.StartPrKey && in.Counts(rkPrint)) return;
        if (StopKeyCounts(s, in)) return;
        if (io.Activated && io.Activated()) return;
        if (io.Pump) io.Pump();
        // Short steps keep the time limits and the activation test responsive even without input.
        in.Wait(10);
    }
}

bool StopReached(const TRecStartSettings& s, TRecInput& in, uint32_t elapsed, bool activated) {
    bool stop = false;
    switch (s.Stop) {
    case TRecStartSettings::StopEscOr15sec:
        // The limit is exclusive: at exactly 15000 ms the recording continues.
        stop = in.Counts(rkEscape) || elapsed > 15000;
        break;
    case TRecStartSettings::StopNumLock:
        stop = in.Counts(rkNumLock);
        break;
    case TRecStartSettings::StopEsc:
        stop = in.Counts(rkEscape);
        break;
    default:
        // StopNow lands here, as would an unknown value. Since Run tests after a frame, one frame
        // is still recorded.
        stop = true;
        break;
    }
    if (!stop && s.StopPrKey) stop = in.Counts(rkPrint);
    return stop || activated;
}

// Settings and io are held by reference and must outlive the loop.
TRecLoop::TRecLoop(const TRecStartSettings& s, TRecLoopIo& io, int width, int height, TRecFrameFormat format)
    : S(s), Io(io), Width(width), Height(height), Format(format) {}

// Shapes are only appended, so an index already written to the stream stays valid.
int TRecLoop::ShapeIndex(uint64_t id) {
    for (size_t i = 0; i < Shapes.size(); ++i)
        if (Shapes[i].Id == id) return int(i);
    TRecCursorShape shape;
    // An unreadable shape is stored empty under its id, so it is not requested again on each poll.
    if (id == 0 || !Io.Input->CursorShape(id, shape)) shape = TRecCursorShape{};
    shape.Id = id;
    Shapes.push_back(std::move(shape));
    return int(Shapes.size()) - 1;
}

void TRecLoop::Run(TVFile& f, int64_t diskLimit) {
    TRecInput& in = *Io.Input;
    const uint32_t interval = uint32_t(S.Interval());
    const size_t stride = size_t(Format.Stride(Width));
    // Every buffer is made before the first frame; the first frame is compared with zeros.
    std::vector<uint8_t> previous(stride * size_t(Height), 0), frame(stride * size_t(Height), 0);
    // No shape index is -1, so the first frame is certain to write a cursor record.
    int lastShape = -1, lastX = -1, lastY = -1, lastButtons = 0;
    Written = 0;
    Frames = 0;
    Ended.clear();
    const bool mouse = S.MouseBhn > 0;
    // Throws away clicks made before the recording, such as the one that started it.
    in.Counts(rkLeft), in.Counts(rkRight), in.Counts(rkMiddle);
    const uint32_t start = Io.Tick();
    uint32_t frameTime = start;
    int32_t lastTime = int32_t(start);
    auto write = [&](const TRecRecord& r) {
        WriteRecRecord(f, r);
        Written += kRecRecordSize;
        lastTime = r.Time;
    };
    // Slots are computed from the start, so delays do not add up: start 5000, interval 100, slot 3
    // is 5300.
    auto slot = [&](int n) { return start + uint32_t(n) * interval; };
    for (;;) {
        int shape = 0, x = 0, y = 0;
        // Between frames: the buttons, as soon as one is pressed or let go. The wait ends at the
        // next frame time or at the next key or button event, so a short click is seen once.
        for (;;) {
            uint64_t id = 0;
            in.Cursor(id, x, y);
            shape = ShapeIndex(id);
            int buttons = 0;
            if (mouse) {
                if (in.Counts(rkLeft)) buttons |= 1;
                if (in.Counts(rkRight)) buttons |= 2;
                if (in.Counts(rkMiddle)) buttons |= 4;
            }
            // A short click gives two records, one with its bit set and one with 0 on the next
            // pass.
            if (buttons != lastButtons) {
                write({kRecCursor, int32_t(frameTime), shape, x, y, buttons});
                lastShape = shape, lastX = x, lastY = y, lastButtons = buttons;
            }
            // The signed difference survives a wrap of the clock. For slot 0 it is at most 0, so
            // the first frame is taken at once.
            const int32_t wait = int32_t(slot(Frames) - Io.Tick());
            if (wait <= 0) break;
            in.Wait(wait);
        }
        // Keeps the time of the slot being served before the count moves on. With start 0,
        // interval 100, slot 3 and tick 530, the time is 300 and Frames becomes 6.
        frameTime = slot(Frames);
        while (int32_t(Io.Tick() - slot(Frames)) >= 0) ++Frames; // missed slots are skipped
        // A set button state forces a record that resets it to 0, so a button still held is
        // reported again before the next frame.
        if (shape != lastShape || x != lastX || y != lastY || lastButtons != 0) {
            write({kRecCursor, int32_t(frameTime), shape, x, y, 0});
            lastShape = shape, lastX = x, lastY = y, lastButtons = 0;
        }
        // Only the band of rows that changed since the previous frame is written.
        if (Io.Grab && Io.Grab(frame.data())) {
            int first = 0, last = Height - 1;
            while (first < Height && std::memcmp(&frame[size_t(first) * stride], &previous[size_t(first) * stride], stride) == 0)
                ++first;
            if (first < Height) {
                // Stops at first at the latest, since that row is known to differ. If rows 10 and
                // 40 changed, rows 10 to 40 are written, 31 in all.
                while (last > first && std::memcmp(&frame[size_t(last) * stride], &previous[size_t(last) * stride], stride) == 0)
                    --last;
                const size_t from = size_t(first) * stride, bytes = size_t(last - first + 1) * stride;
                std::memcpy(&previous[from], &frame[from], bytes);
                // The pixel bytes follow directly; a reader must take (last - first + 1) * stride
                // bytes before the next record.
                write({kRecRows, int32_t(frameTime), first, last, 0, 0});
                f.Write(&frame[from], int32_t(bytes));
                Written += int64_t(bytes);
            }
        }
        if (Written >= diskLimit)
            Ended = kRecMsgDiskLimit;
        else if (Written > kSizeLimit)
            Ended = kRecMsgSizeLimit;
        else if (Frames >= kPageLimit)
            Ended = kRecMsgPageLimit;
        if (!Ended.empty()) {
            if (Io.Info) Io.Info(Ended);
            break;
        }
        if (Io.Pump) Io.Pump();
        if (StopReached(S, in, Io.Tick() - start, Io.Activated && Io.Activated())) break;
    }
    // Both ways out of the loop arrive here, so the stream ends with this record, carrying the
    // time of the last one before it.
    write({kRecEnd, lastTime, 0, 0, 0, 0});
}

// A failed query returns -1, which Run treats as reached after the first frame.
int64_t RecDiskLimit(const std::string& folder) {
    struct statvfs st {};
    if (statvfs(folder.empty() ? "/tmp" : folder.c_str(), &st) != 0) return -1;
    const double freeBytes = double(st.f_bavail) * double(st.f_frsize);
    if (freeBytes >= 2147483648.0) return 2147483647;
    // 1 GiB free gives 805306368. With less than 256 MiB free the result is negative and also ends
    // the recording after one frame.
    return int64_t(freeBytes) - 268435456;
}
