/*
 * Reads movies, sounds and pictures through FFmpeg and hands out their frames and sound, if wanted
 * from a worker thread. TMovieReader::Open looks into a file, keeps its description and path and
 * closes it again; Read opens it anew, so Open has to come first. Read decodes from the start of
 * the file, converts to 32-bit images and 16-bit sound and passes what lies in the range to a
 * sink. TDecodeJob runs a pass on its own thread and holds the results in two bounded queues
 * guarded by one lock, so that a fast decoder waits for its consumer.
 */
#include "media/MovieReader.h"

#include "media/FfmpegLibrary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// Decoding

namespace {

// The opened file with a decoder for its picture and one for its sound.
struct TDecoders {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* Audio = nullptr;
    // -1 means there is no usable stream of that kind; otherwise the decoder beside it is open.
    int VideoIndex = -1, AudioIndex = -1;
    std::string OwnPath;
    // FFmpeg's own open function, which the replacement set in Open calls once it has accepted the
    // name.
    int (*DefaultOpen)(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) = nullptr;

    ~TDecoders() {
        if (!Format && !Video && !Audio) return; // nothing opened (FFmpeg may not be there)
        // Open can return halfway, so some of the three may still be null.
        avcodec_free_context(&Video);
        avcodec_free_context(&Audio);
        if (Format) avformat_close_input(&Format);
    }

    // The caller owns the decoder returned. Null means that FFmpeg has no decoder for the stream
    // or could not open it, and the search goes on with the next stream.
    AVCodecContext* OpenDecoder(int index) {
        const AVStream* st = Format->streams[index];
        const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (!codec) return nullptr;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c) return nullptr;
        c->thread_count = 0; // as many as the decoder likes
        if (avcodec_parameters_to_context(c, st->codecpar) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            return nullptr;
        }
        return c;
    }

    // Opens the file with FFmpeg limited to that one file: the file protocol only, no demuxer
    // that reads other files it names (playlists, concatenation lists, manifests, companion
    // files, numbered image series, scripts), and every further open of any other name refused.
    // TMovieReader::Ok, ::Unreadable or ::Refused.
    int Open(const std::string& path) {
        if (!LoadFfmpeg()) return TMovieReader::Unreadable;
        // A fresh dictionary for each open, since FFmpeg takes out the entries it has used and
        // leaves the rest to be freed by the caller.
        auto options = [] {
            AVDictionary* o = nullptr;
            av_dict_set(&o, "protocol_whitelist", "file", 0);
            return o;
        };
        // The format, found from the file's own bytes first.
        const AVInputFormat* format = nullptr;
        {
            AVDictionary* o = options();
            AVIOContext* pb = nullptr;
            const int opened = avio_open2(&pb, path.c_str(), AVIO_FLAG_READ, nullptr, &o);
            av_dict_free(&o);
            if (opened < 0) return TMovieReader::Unreadable;
            // The format is settled here and given to avformat_open_input later, so a demuxer from
            // the list below is turned down before it gets to read the file.
            const int probed = av_probe_input_buffer2(pb, &format, path.c_str(), nullptr, 0, 0);
            avio_closep(&pb);
            if (probed < 0 || !format) return TMovieReader::Unreadable;
        }
        static const char* const kRefused[] = {"hls", "applehttp", "concat", "dash", "imf", "vobsub", "avisynth",
                                               "vapoursynth", "sdp", "rtsp", "rtp", "webm_dash_manifest"};
        const std::string name = format->name ? format->name : "";
        for (const char* r : kRefused)
            if (name == r) return TMovieReader::Refused;
        Format = avformat_alloc_context();
        if (!Format) return TMovieReader::Unreadable;
        // Every open by the demuxer goes through here: only the file itself.
        DefaultOpen = Format->io_open;
        OwnPath = path;
        // io_open is a plain function pointer and its lambda can capture nothing; opaque is its
        // way back to this object. The object must therefore stay at its address while Format is
        // open.
        Format->opaque = this;
        Format->io_open = [](AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** o) {
            auto* self = static_cast<TDecoders*>(s->opaque);
            if (!self || !url || self->OwnPath != url || (flags & AVIO_FLAG_WRITE)) return AVERROR(EPERM);
            return self->DefaultOpen(s, pb, url, flags, o);
        };
        AVDictionary* o = options();
        av_dict_set(&o, "pattern_type", "none", 0); // a picture's name is never a series
        av_dict_set(&o, "enable_drefs", "0", 0);    // no data a movie refers to elsewhere
        const int opened = avformat_open_input(&Format, path.c_str(), format, &o);
        av_dict_free(&o);
        if (opened < 0) {
            // avformat_open_input has already freed the context when it fails; a pointer left here
            // would be closed a second time by the destructor.
            Format = nullptr;
            return TMovieReader::Unreadable;
        }
        // Some formats state sizes and rates only in their packets. This reads ahead to fill them
        // in before the loop tests them.
        if (avformat_find_stream_info(Format, nullptr) < 0) return TMovieReader::Unreadable;
        // Takes the first stream of each kind that passes the limits and whose decoder opens; the
        // index is set only then, so a stream that fails leaves the place to a later one. Attached
        // pictures are passed over, which keeps a song with cover art from counting as a movie.
        for (unsigned i = 0; i < Format->nb_streams; ++i) {
            const AVStream* st = Format->streams[i];
            const AVCodecParameters* p = st->codecpar;
            if (p->codec_type == AVMEDIA_TYPE_VIDEO && VideoIndex < 0 &&
                !(st->disposition & AV_DISPOSITION_ATTACHED_PIC) && p->width > 0 && p->height > 0 &&
                p->width <= TMovieReader::MaxSide && p->height <= TMovieReader::MaxSide) {
                if ((Video = OpenDecoder(int(i)))) VideoIndex = int(i);
            } else if (p->codec_type == AVMEDIA_TYPE_AUDIO && AudioIndex < 0 && p->ch_layout.nb_channels > 0 &&
                       p->sample_rate > 0 && p->sample_rate <= 384000) {
                if ((Audio = OpenDecoder(int(i)))) AudioIndex = int(i);
            }
        }
        return VideoIndex >= 0 || AudioIndex >= 0 ? TMovieReader::Ok : TMovieReader::Unreadable;
    }

    // With a time base of 1/25, a timestamp of 50 gives 2.0 seconds. A missing timestamp gives
    // NAN, which callers must test for with isfinite.
    double Seconds(int stream, int64_t ts) const {
        if (ts == AV_NOPTS_VALUE) return NAN;
        return double(ts) * av_q2d(Format->streams[stream]->time_base);
    }
};

// The container's start is counted in units of AV_TIME_BASE, a millionth of a second: 1,500,000
// gives 1.5.
double StartOf(const AVFormatContext* f) {
    return f->start_time == AV_NOPTS_VALUE ? 0.0 : double(f->start_time) / AV_TIME_BASE;
}

} // namespace

std::string MovieLibraryError() { return FfmpegError(); }

TMovieReader::TMovieReader() = default;
TMovieReader::~TMovieReader() = default;

// Returns Ok, Unreadable or Refused. The decoders live only as long as this call; what remains is
// Media and Path, which Read relies on.
int TMovieReader::Open(const std::string& path) {
    Media = TMovieInfo();
    Path = path;
    TDecoders d;
    if (!LoadFfmpeg()) return Unreadable;
    // This setting holds for the whole process, and it can be made only once the library is
    // loaded.
    av_log_set_level(AV_LOG_QUIET);
    if (const int opened = d.Open(path); opened != Ok) return opened;
    Media.HasVideo = d.VideoIndex >= 0;
    Media.HasSound = d.AudioIndex >= 0;
    if (Media.HasVideo) {
        Media.Width = d.Video->width;
        Media.Height = d.Video->height;
    }
    if (Media.HasSound) {
        // Describes the sound as Read will deliver it, not as the file stores it: six channels at
        // 48,000 Hz become two channels of 16 bits, 4 bytes a frame and 192,000 bytes a second.
        TWaveFormat& w = Media.Sound;
        w.FormatTag = 1;
        w.Channels = uint16_t(std::min(d.Audio->ch_layout.nb_channels, 2));
        w.SamplesPerSec = uint32_t(d.Audio->sample_rate);
        w.BitsPerSample = 16;
        w.BlockAlign = uint16_t(w.Channels * 2);
        w.AvgBytesPerSec = w.SamplesPerSec * w.BlockAlign;
        w.ExtraSize = 0;
    }
    const AVFormatContext* f = d.Format;
    const std::string demuxer = f->iformat && f->iformat->name ? f->iformat->name : "";
    const bool imageFormat = demuxer.find("_pipe") != std::string::npos || demuxer == "image2";
    double start = StartOf(f), length = f->duration == AV_NOPTS_VALUE ? 0.0 : double(f->duration) / AV_TIME_BASE;
    // An unknown, negative or non-finite duration counts as 0, and a long one is cut to
    // MaxSeconds.
    if (!(std::isfinite(start) && std::isfinite(length)) || length < 0) length = 0;
    length = std::min(length, MaxSeconds);
    // A picture without sound is still when an image demuxer read it or when it has no length.
    Media.Still = Media.HasVideo && !Media.HasSound && (imageFormat || length <= 0);
    if (Media.Still) length = 0;
    Media.Start = start;
    Media.Stop = start + length;
    // Without a length the start is dropped too: a start of 1.5 and a length of 0 give 0 and 0.
    if (Media.Start >= Media.Stop) Media.Start = Media.Stop = 0;
    return 0;
}

// Returns the furthest time reached, or range.Begin when the file cannot be opened again. There is
// no seeking: everything before Begin is decoded and passed over, so a late range takes longer.
// The stop flag is looked at once a packet.
double TMovieReader::Read(const TMovieRange& range, TMovieSink& sink, const std::atomic<bool>& stop) {
    TDecoders d;
    if (d.Open(Path) != Ok) return range.Begin;
    const bool wantFrames = range.Frames && d.VideoIndex >= 0;
    const bool wantSound = range.Sound && d.AudioIndex >= 0 && Media.HasSound;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    SwsContext* scale = nullptr;
    SwrContext* resample = nullptr;
    std::vector<uint8_t> pcm;
    TImg last; // the latest frame decoded, for a file that ends before a frame was taken
    double lastTime = range.Begin;
    int frames = 0;
    bool framesDone = !wantFrames, soundDone = !wantSound;
    int64_t soundBytes = 0;
    // The time from which the next frame is wanted; frames before it are skipped, which thins the
    // movie to one frame per Interval.
    double next = range.Begin;
    double reached = range.Begin;
    const int channels = Media.Sound.Channels;
    const int rate = int(Media.Sound.SamplesPerSec);
    // Sound samples counted from Begin, so that the sound taken is exactly End - Begin long.
    const int64_t soundEnd = int64_t(std::llround((range.End - range.Begin) * rate));
    // Samples per channel handed over so far, measured against soundEnd.
    int64_t soundAt = 0;
    double soundClock = NAN; // the time of the next sample the resampler gives

    // Each frame is brought to the size found by Open, even if the stream changes its size on the
    // way; the cached scaler is rebuilt only when its parameters change. Returns false when there
    // is no scaler or no image memory, and the frame is then left out.
    auto toImage = [&](AVFrame* f, TImg& out) {
        scale = sws_getCachedContext(scale, f->width, f->height, AVPixelFormat(f->format), Media.Width, Media.Height,
                                     AV_PIX_FMT_BGRA, SWS_POINT | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
        if (!scale) return false;
        out = TImg(Media.Width, Media.Height);
        if (out.IsEmpty()) return false;
        uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(out.Pixels), nullptr, nullptr, nullptr};
        int stride[4] = {Media.Width * 4, 0, 0, 0};
        sws_scale(scale, f->data, f->linesize, 0, f->height, dst, stride);
        return true;
    };
    auto takeFrame = [&](TImg&& img, double t) {
        sink.Frame(std::move(img), t);
        ++frames;
        if (frames >= MaxFrames) framesDone = true;
    };
    auto onVideo = [&](AVFrame* f) {
        int64_t pts = f->best_effort_timestamp;
        double t = d.Seconds(d.VideoIndex, pts);
        if (!std::isfinite(t)) t = lastTime;
        reached = std::max(reached, t);
        sink.Position(t);
        // The end counts only after a frame has been taken. For the range 1.01 to 1.03 and frames
        // at 1.00 and 1.04, the one at 1.04 is still delivered, so that a short range does not
        // come out empty.
        if (t >= range.End && frames > 0) {
            framesDone = true;
            return;
        }
        // Times are rationals of the stream: a frame due at next may lie a rounding below it.
        if (t + 1e-6 >= range.Begin && t + 1e-6 >= next) {
            // Counted from the frame just taken and not from the time it was due: at 25 frames a
            // second and an interval of 0.1, the frames at 0, 0.12 and 0.24 are taken.
            next = t + range.Interval;
            TImg img;
            if (toImage(f, img)) takeFrame(std::move(img), t);
            // A range without length asks for a single picture.
            if (range.End <= range.Begin) framesDone = true;
        } else if (frames == 0) {
            toImage(f, last);
            lastTime = t;
        }
    };
    auto onAudio = [&](AVFrame* f) {
        // Built from the first decoded frame, whose format is certain by then. If that fails, the
        // sound is marked as done so that the pass can still end with its frames.
        if (!resample) {
            AVChannelLayout out;
            av_channel_layout_default(&out, channels);
            if (swr_alloc_set_opts2(&resample, &out, AV_SAMPLE_FMT_S16, rate, &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(resample) < 0) {
                swr_free(&resample);
                soundDone = true;
                return;
            }
        }
        double t = d.Seconds(d.AudioIndex, f->best_effort_timestamp);
        // Only the first frame's timestamp sets the clock. After that it advances by the samples
        // received, so uneven timestamps leave no gaps or overlaps.
        if (!std::isfinite(soundClock)) soundClock = std::isfinite(t) ? t : Media.Start;
        // An upper bound that includes samples the resampler still holds from earlier frames.
        const int room = swr_get_out_samples(resample, f->nb_samples);
        if (room <= 0) return;
        pcm.resize(size_t(room) * size_t(channels) * 2);
        uint8_t* out[1] = {pcm.data()};
        const int got = swr_convert(resample, out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        if (got <= 0) return;
        // Samples before Begin are skipped, those after End dropped.
        int64_t first = 0;
        const double begin = range.Begin;
        // With the clock at 0.98, Begin at 1.0 and 44,100 Hz, 882 samples are skipped; of 1,024
        // received, 142 remain.
        if (soundClock < begin) first = std::min<int64_t>(got, std::llround((begin - soundClock) * rate));
        soundClock += double(got) / rate;
        int64_t count = got - first;
        count = std::min<int64_t>(count, soundEnd - soundAt);
        if (count > 0) {
            // Two bytes a sample for each channel, cut off where the total reaches MaxSoundBytes;
            // the test below then ends the sound.
            const int64_t bytes = std::min<int64_t>(count * channels * 2, MaxSoundBytes - soundBytes);
            sink.Sound(pcm.data() + first * channels * 2, size_t(bytes));
            soundBytes += bytes;
            soundAt += count;
        }
        if (soundAt >= soundEnd || soundBytes >= MaxSoundBytes) soundDone = true;
        // While frames are wanted they report the position; the sound does so only when it is read
        // alone.
        if (!wantFrames) {
            reached = std::max(reached, soundClock);
            sink.Position(soundClock);
        }
    };
    // A packet may yield no frame or several, so the decoder is asked until it has no more. Frames
    // that come after their kind is done are released unused.
    auto drain = [&](AVCodecContext* c, bool video) {
        while (avcodec_receive_frame(c, frame) >= 0) {
            if (video && !framesDone) onVideo(frame);
            else if (!video && !soundDone) onAudio(frame);
            av_frame_unref(frame);
        }
    };
    bool eof = false;
    while (!stop.load() && !(framesDone && soundDone)) {
        // A read error is treated like the end of the file: what was decoded up to there is still
        // delivered.
        const int r = av_read_frame(d.Format, packet);
        if (r < 0) {
            eof = true;
            break;
        }
        if (packet->stream_index == d.VideoIndex && !framesDone) {
            avcodec_send_packet(d.Video, packet);
            drain(d.Video, true);
        } else if (packet->stream_index == d.AudioIndex && !soundDone) {
            avcodec_send_packet(d.Audio, packet);
            drain(d.Audio, false);
        }
        av_packet_unref(packet);
    }
    if (eof && !stop.load()) {
        // The decoders give what they still hold.
        if (!framesDone) {
            // A null packet tells the decoder that no more input follows, which makes it release
            // the frames it held back for reordering.
            avcodec_send_packet(d.Video, nullptr);
            drain(d.Video, true);
        }
        if (!soundDone) {
            avcodec_send_packet(d.Audio, nullptr);
            drain(d.Audio, false);
        }
        // A file that ended before a frame was due gives its last frame.
        if (wantFrames && frames == 0 && !last.IsEmpty()) takeFrame(std::move(last), lastTime);
        // The last frame begins before the movie ends, for example at 9.96 of 10 seconds; at the
        // end of the file the full length is reported.
        reached = std::max(reached, Media.Stop);
    }
    sws_freeContext(scale);
    swr_free(&resample);
    av_packet_free(&packet);
    av_frame_free(&frame);
    return reached;
}

// ---------------------------------------------------------------------------------------------
// The worker

TDecodeJob::TDecodeJob(TPass pass) {
    // Started in the constructor's body, when all members exist. The thread uses this object until
    // the pass returns, so the destructor has to join it.
    Worker = std::thread([this, pass = std::move(pass)] {
        // Runs without the lock, because Frame and Sound take it themselves. The end position and
        // Done are then set together under it, so whoever sees Done also sees the final position.
        const double end = pass(*this, Stopping);
        std::lock_guard<std::mutex> hold(Lock);
        Last = end;
        Done = true;
        Changed.notify_all();
    });
}

TDecodeJob::~TDecodeJob() {
    // Without this the worker could wait forever for room in a queue that nobody empties any more,
    // and the join would never return.
    Stop();
    if (Worker.joinable()) Worker.join();
}

void TDecodeJob::Stop() {
    Stopping.store(true);
    // Taking the lock closes a gap: a worker that has just tested the flag but does not wait yet
    // would otherwise miss the wake-up. Stop does not wait for the worker to end.
    std::lock_guard<std::mutex> hold(Lock);
    Changed.notify_all();
}

// Holds the decoding thread while the queue is full. Once the job is stopping, the image is
// dropped.
void TDecodeJob::Frame(TImg&& image, double t, int delayMs, bool paletteMissing) {
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait(hold, [&] { return Queue.size() < QueueFrames || Stopping.load(); });
    if (Stopping.load()) return;
    Queue.push_back(TFrame{std::move(image), t, delayMs, paletteMissing});
    Changed.notify_all();
}

void TDecodeJob::Sound(const uint8_t* pcm, size_t bytes) {
    std::unique_lock<std::mutex> hold(Lock);
    // The limit is tested before adding, so the buffer can exceed it by the length of one call.
    Changed.wait(hold, [&] { return Pcm.size() < QueueSoundBytes || Stopping.load(); });
    if (Stopping.load()) return;
    Pcm.insert(Pcm.end(), pcm, pcm + bytes);
    Changed.notify_all();
}

// Also returns early when the sound buffer is full: the worker may then be stuck in Sound, and no
// frame would come until TakeSound makes room. False therefore does not mean the end; Finished
// tells that.
bool TDecodeJob::Take(TFrame& frame, int waitMs) {
    std::unique_lock<std::mutex> hold(Lock);
    Changed.wait_for(hold, std::chrono::milliseconds(std::max(waitMs, 0)),
                     [&] { return !Queue.empty() || Done || Pcm.size() >= QueueSoundBytes; });
    if (Queue.empty()) return false;
    frame = std::move(Queue.front());
    Queue.pop_front();
    Changed.notify_all();
    return true;
}

// Appends to what the caller already has, then wakes a worker waiting for room.
void TDecodeJob::TakeSound(std::vector<uint8_t>& pcm) {
    std::lock_guard<std::mutex> hold(Lock);
    pcm.insert(pcm.end(), Pcm.begin(), Pcm.end());
    Pcm.clear();
    Changed.notify_all();
}

// Looks at the frames only. Sound may still be waiting, so call TakeSound once more after this
// turns true.
bool TDecodeJob::Finished() {
    std::lock_guard<std::mutex> hold(Lock);
    return Done && Queue.empty();
}

// Holds the result of the pass only once the pass has returned.
double TDecodeJob::EndPosition() {
    std::lock_guard<std::mutex> hold(Lock);
    return Last;
}
