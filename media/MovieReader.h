// Movies, sounds and stills of any format FFmpeg reads: what a file holds, and one pass over it
// that hands the frames taken at a sampling rate and the sound as 16-bit PCM to a sink. The pass
// runs on a worker thread (TDecodeJob), which hands both to the interface thread through a locked
// queue; only the interface thread writes the document.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/SoundStream.h"
#include "model/Image.h"

struct TMovieInfo {
    bool HasVideo = false;
    bool HasSound = false;
    // A single picture (an image format, or video without a length).
    bool Still = false;
    int Width = 0, Height = 0;
    // The playable range of the file in seconds.
    double Start = 0, Stop = 0;
    double Duration() const { return Stop - Start; }
    // The sound as it is taken: 16-bit PCM, the file's rate, mono or stereo.
    TWaveFormat Sound;
};

// What one pass takes: frames from Begin at most one per Interval seconds until End (at least
// one frame), and the sound between Begin and End.
struct TMovieRange {
    double Begin = 0, End = 0, Interval = 1;
    bool Frames = true;
    bool Sound = true;
};

// Where a decoding pass hands its frames and sound (on the pass's thread).
class TMovieSink {
public:
    virtual ~TMovieSink() = default;
    // A frame taken at t seconds (file time), 0xAARRGGBB; delayMs: how long it shows (GIF
    // frames); paletteMissing: a GIF frame drawn without a colour table of its own.
    virtual void Frame(TImg&& image, double t, int delayMs = 0, bool paletteMissing = false) = 0;
    virtual void Sound(const uint8_t* pcm, size_t bytes) = 0;
    // The pass reached t seconds.
    virtual void Position(double /*t*/) {}
};

class TMovieReader {
public:
    // Limits that keep a hostile file from allocating or running without end.
    static constexpr int MaxSide = 4096;
    static constexpr double MaxSeconds = 4 * 3600.0;
    static constexpr int MaxFrames = 10000;
    static constexpr int64_t MaxSoundBytes = int64_t(1) << 30;

    TMovieReader();
    ~TMovieReader();
    TMovieReader(const TMovieReader&) = delete;
    TMovieReader& operator=(const TMovieReader&) = delete;

    // What Open found: a picture or a sound that can be decoded; nothing that can; or a file
    // that would make the reader open other files (a playlist, a list of files, a manifest),
    // which is never read.
    static constexpr int Ok = 0, Unreadable = -1, Refused = -2;
    // Ok, Unreadable or Refused. Only the file itself is ever opened.
    int Open(const std::string& path);
    const TMovieInfo& Info() const { return Media; }

    // One pass from the beginning of the file; returns the last position reached (seconds; the
    // end of the file when it was read to its end). Ends early when stop becomes true.
    double Read(const TMovieRange& range, TMovieSink& sink, const std::atomic<bool>& stop);

private:
    std::string Path;
    TMovieInfo Media;
};

// Why no movie or sound file can be read ("" when FFmpeg is there): the FFmpeg module or a
// library it needs could not be loaded.
std::string MovieLibraryError();

// A decoding pass on a worker thread (a movie reader's Read, a GIF reader's frames). The
// interface thread takes the frames (Take) and the sound (TakeSound) as they come and reads the
// position; Stop ends the pass early. The frames wait in a short queue, so that a pass never
// holds more than QueueFrames pictures, and the sound waits until QueueSoundBytes are pending.
class TDecodeJob : private TMovieSink {
public:
    struct TFrame {
        TImg Image;
        double Time = 0;
        int DelayMs = 0;
        bool PaletteMissing = false;
    };
    static constexpr size_t QueueFrames = 8;
    static constexpr size_t QueueSoundBytes = size_t(1) << 20;
    // The pass: returns the last position it reached; ends early when stop becomes true.
    using TPass = std::function<double(TMovieSink& sink, const std::atomic<bool>& stop)>;

    explicit TDecodeJob(TPass pass);
    ~TDecodeJob();
    TDecodeJob(const TDecodeJob&) = delete;
    TDecodeJob& operator=(const TDecodeJob&) = delete;

    void Stop();
    // The next frame when one is queued; waits at most waitMs for one, or less when sound
    // waits to be taken. False when none came.
    bool Take(TFrame& frame, int waitMs);
    // Moves the sound received since the last call to the end of pcm.
    void TakeSound(std::vector<uint8_t>& pcm);
    // The pass ended and every frame was taken.
    bool Finished();
    double Position() const { return Pos.load(); }
    // After Finished: the last position the pass reached.
    double EndPosition();

private:
    void Frame(TImg&& image, double t, int delayMs, bool paletteMissing) override;
    void Sound(const uint8_t* pcm, size_t bytes) override;
    void Position(double t) override { Pos.store(t); }

    std::atomic<bool> Stopping{false};
    std::atomic<double> Pos{0};
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TFrame> Queue;
    std::vector<uint8_t> Pcm;
    bool Done = false;
    double Last = 0;
    std::thread Worker;
};
