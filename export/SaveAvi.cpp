// The AVI movie export: the part's run stepped offline, one picture every 1 / f second, and the
// mixer's sound of the sound parts, muxed by FFmpeg's libavformat into an AVI file (raw BGR24,
// or an MJPEG or H.264 encoder where FFmpeg has one, and 16-bit stereo PCM at 44,100 Hz).
#include "export/SaveAvi.h"


#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "export/SaveGif.h"
#include "media/FfmpegLibrary.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/SafeWrite.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSampleRate = 44100;
constexpr int kBytesPerSample = 4; // 16-bit stereo

struct TCodecEntry {
    TAviCodec Codec;
    const char* Caption;
};
const TCodecEntry kCodecs[] = {
    {acRaw, "非圧縮 (RGB 24ﾋﾞｯﾄ)"},
    {acMjpeg, "Motion JPEG"},
    {acH264, "H.264"},
};

const AVCodec* EncoderOf(TAviCodec codec) {
    if (!LoadFfmpeg()) return nullptr;
    switch (codec) {
    case acMjpeg: return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    case acH264: return avcodec_find_encoder(AV_CODEC_ID_H264);
    default: return avcodec_find_encoder(AV_CODEC_ID_RAWVIDEO);
    }
}

// The movie being written: the muxer, its two streams and their encoders. Raw frames need no
// encoder: each one is written as a bottom-up 24-bit DIB (rows padded to 4 bytes) straight into
// a packet buffer that a pool hands round again once the muxer has written it.
struct TMovie {
    AVFormatContext* Format = nullptr;
    AVCodecContext* Video = nullptr;
    AVCodecContext* Audio = nullptr;
    AVStream* VideoStream = nullptr;
    AVStream* AudioStream = nullptr;
    AVFrame* Picture = nullptr;
    AVPacket* Packet = nullptr;
    AVBufferPool* RawFrames = nullptr;
    AVRational FrameTime{1, 1};
    int RawStride = 0; // bytes a row of a raw frame
    int64_t AudioWritten = 0; // samples
    bool Opened = false;

    ~TMovie() {
        av_packet_free(&Packet);
        av_frame_free(&Picture);
        avcodec_free_context(&Video);
        avcodec_free_context(&Audio);
        if (Format) {
            if (Opened) avio_closep(&Format->pb);
            avformat_free_context(Format);
        }
        av_buffer_pool_uninit(&RawFrames);
    }
    bool Raw() const { return RawFrames != nullptr; }

    bool Drain(AVCodecContext* ctx, AVStream* stream) {
        for (;;) {
            const int r = avcodec_receive_packet(ctx, Packet);
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
            if (r < 0) return false;
            av_packet_rescale_ts(Packet, ctx->time_base, stream->time_base);
            Packet->stream_index = stream->index;
            if (av_interleaved_write_frame(Format, Packet) < 0) return false;
        }
    }
    bool Encode(AVCodecContext* ctx, AVStream* stream, AVFrame* frame) {
        return avcodec_send_frame(ctx, frame) >= 0 && Drain(ctx, stream);
    }
};

bool OpenMovie(TMovie& m, const std::string& path, int w, int h, int fps, TAviCodec codec, bool sound) {
    if (avformat_alloc_output_context2(&m.Format, nullptr, "avi", path.c_str()) < 0 || !m.Format) return false;
    m.VideoStream = avformat_new_stream(m.Format, nullptr);
    if (!m.VideoStream) return false;
    m.FrameTime = AVRational{1, fps};
    m.VideoStream->time_base = m.FrameTime;
    m.VideoStream->avg_frame_rate = AVRational{fps, 1};
    const AVCodec* vc = codec == acRaw ? nullptr : EncoderOf(codec);
    if (!vc) {
        // BI_RGB frames of 24 bits.
        AVCodecParameters* p = m.VideoStream->codecpar;
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = AV_CODEC_ID_RAWVIDEO;
        p->codec_tag = 0;
        p->format = AV_PIX_FMT_BGR24;
        p->bits_per_coded_sample = 24;
        p->width = w;
        p->height = h;
        m.RawStride = (3 * w + 3) & ~3;
        m.RawFrames = av_buffer_pool_init(size_t(m.RawStride) * size_t(h) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        if (!m.RawFrames) return false;
    } else {
        m.Video = avcodec_alloc_context3(vc);
        if (!m.Video) return false;
        m.Video->width = w;
        m.Video->height = h;
        m.Video->time_base = m.FrameTime;
        m.Video->framerate = AVRational{fps, 1};
        m.Video->gop_size = fps;
        m.Video->pix_fmt = vc->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
        if (vc->id == AV_CODEC_ID_MJPEG) m.Video->qmin = m.Video->qmax = 3;
        if (m.Format->oformat->flags & AVFMT_GLOBALHEADER) m.Video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(m.Video, vc, nullptr) < 0) return false;
        if (avcodec_parameters_from_context(m.VideoStream->codecpar, m.Video) < 0) return false;
    }
    if (sound) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (!ac) return false;
        m.AudioStream = avformat_new_stream(m.Format, nullptr);
        m.Audio = avcodec_alloc_context3(ac);
        if (!m.AudioStream || !m.Audio) return false;
        m.Audio->sample_fmt = AV_SAMPLE_FMT_S16;
        m.Audio->sample_rate = kSampleRate;
        av_channel_layout_default(&m.Audio->ch_layout, 2);
        m.Audio->time_base = AVRational{1, kSampleRate};
        if (avcodec_open2(m.Audio, ac, nullptr) < 0) return false;
        if (avcodec_parameters_from_context(m.AudioStream->codecpar, m.Audio) < 0) return false;
        m.AudioStream->time_base = m.Audio->time_base;
    }
    m.Packet = av_packet_alloc();
    if (!m.Packet) return false;
    if (m.Video) {
        m.Picture = av_frame_alloc();
        if (!m.Picture) return false;
        m.Picture->format = m.Video->pix_fmt;
        m.Picture->width = w;
        m.Picture->height = h;
        if (av_frame_get_buffer(m.Picture, 0) < 0) return false;
    }
    if (avio_open(&m.Format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return false;
    m.Opened = true;
    // Raw frames stand bottom-up, as a DIB with a positive height.
    AVDictionary* options = nullptr;
    if (m.Raw()) av_dict_set(&options, "flipped_raw_rgb", "1", 0);
    const bool written = avformat_write_header(m.Format, &options) >= 0;
    av_dict_free(&options);
    return written;
}

// Frame i as a raw packet: the picture's rows from the last to the first, each pixel as its blue,
// green and red bytes, each row padded with zeros to a multiple of 4 bytes.
bool WriteRawFrame(TMovie& m, const TImg& img, int i) {
    AVBufferRef* buf = av_buffer_pool_get(m.RawFrames);
    if (!buf) return false;
    const int w = img.Width, h = img.Height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = buf->data + ptrdiff_t(h - 1 - y) * m.RawStride;
        const uint32_t* src = img.Row(y);
        // Four bytes a pixel are stored and the next pixel overwrites the fourth; the last one
        // lands in the row's padding, the next row or the buffer's padding.
        for (int x = 0; x < w; ++x) std::memcpy(row + 3 * x, &src[x], 4);
        std::memset(row + 3 * w, 0, size_t(m.RawStride - 3 * w));
    }
    AVPacket* pkt = m.Packet;
    av_packet_unref(pkt);
    pkt->buf = buf;
    pkt->data = buf->data;
    pkt->size = m.RawStride * h;
    pkt->pts = pkt->dts = i;
    pkt->duration = 1;
    pkt->flags |= AV_PKT_FLAG_KEY;
    pkt->stream_index = m.VideoStream->index;
    av_packet_rescale_ts(pkt, m.FrameTime, m.VideoStream->time_base);
    return av_interleaved_write_frame(m.Format, pkt) >= 0;
}

// The picture into the encoder's frame: full-range / video-range YUV 4:2:0.
void FillPicture(TMovie& m, const TImg& img) {
    AVFrame* f = m.Picture;
    av_frame_make_writable(f);
    const int w = img.Width, h = img.Height;
    const bool full = f->format == AV_PIX_FMT_YUVJ420P;
    for (int y = 0; y < h; ++y) {
        uint8_t* yr = f->data[0] + ptrdiff_t(y) * f->linesize[0];
        const uint32_t* src = img.Row(y);
        for (int x = 0; x < w; ++x) {
            const int r = int(src[x] >> 16 & 0xFF), g = int(src[x] >> 8 & 0xFF), b = int(src[x] & 0xFF);
            const int lum = full ? (77 * r + 150 * g + 29 * b + 128) >> 8 : ((66 * r + 129 * g + 25 * b + 128) >> 8) + 16;
            yr[x] = uint8_t(std::clamp(lum, 0, 255));
        }
    }
    for (int y = 0; y < (h + 1) / 2; ++y) {
        uint8_t* ur = f->data[1] + ptrdiff_t(y) * f->linesize[1];
        uint8_t* vr = f->data[2] + ptrdiff_t(y) * f->linesize[2];
        for (int x = 0; x < (w + 1) / 2; ++x) {
            int r = 0, g = 0, b = 0, n = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = std::min(2 * x + dx, w - 1), sy = std::min(2 * y + dy, h - 1);
                    const uint32_t p = img.Row(sy)[sx];
                    r += int(p >> 16 & 0xFF), g += int(p >> 8 & 0xFF), b += int(p & 0xFF), ++n;
                }
            r /= n, g /= n, b /= n;
            int u, v;
            if (full) {
                u = ((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128;
                v = ((128 * r - 107 * g - 21 * b + 128) >> 8) + 128;
            } else {
                u = ((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128;
                v = ((112 * r - 94 * g - 18 * b + 128) >> 8) + 128;
            }
            ur[x] = uint8_t(std::clamp(u, 0, 255));
            vr[x] = uint8_t(std::clamp(v, 0, 255));
        }
    }
}

// Writes samples [m.AudioWritten, upTo) from the mixed sound; samples the mixer has not
// produced are silence.
bool WriteSound(TMovie& m, const std::vector<uint8_t>& mixed, int64_t upTo) {
    const int chunk = 4096;
    AVFrame* frame = av_frame_alloc();
    if (!frame) return false;
    bool ok = true;
    while (ok && m.AudioWritten < upTo) {
        const int n = int(std::min<int64_t>(chunk, upTo - m.AudioWritten));
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = kSampleRate;
        av_channel_layout_default(&frame->ch_layout, 2);
        frame->nb_samples = n;
        if (av_frame_get_buffer(frame, 0) < 0) {
            ok = false;
            break;
        }
        uint8_t* dst = frame->data[0];
        std::memset(dst, 0, size_t(n) * kBytesPerSample);
        const int64_t have = int64_t(mixed.size()) / kBytesPerSample;
        if (m.AudioWritten < have) {
            const int64_t copy = std::min<int64_t>(n, have - m.AudioWritten);
            std::memcpy(dst, mixed.data() + m.AudioWritten * kBytesPerSample, size_t(copy) * kBytesPerSample);
        }
        frame->pts = m.AudioWritten;
        ok = m.Encode(m.Audio, m.AudioStream, frame);
        m.AudioWritten += n;
    }
    av_frame_free(&frame);
    return ok;
}

// Sound parts play into the mixer but stay out of the picture: each one not already Local is
// made Local for the export.
std::vector<TObj*> HideSoundParts(TObj* part) {
    std::vector<TObj*> hidden;
    std::vector<TObj*> todo{part};
    while (!todo.empty()) {
        TObj* p = todo.back();
        todo.pop_back();
        if (KindHas(p, kfMovieSound) && !p->Local) {
            p->Local = true;
            hidden.push_back(p);
        }
        for (TObj* c : p->Children) todo.push_back(c);
    }
    return hidden;
}

} // namespace

std::vector<std::pair<TAviCodec, std::string>> AvailableAviCodecs() {
    std::vector<std::pair<TAviCodec, std::string>> out;
    for (const TCodecEntry& e : kCodecs)
        if (EncoderOf(e.Codec)) out.push_back({e.Codec, e.Caption});
    return out;
}

bool SaveAvi(TObj* part, const std::string& base, int w, int h, const TAviOptions& o, bool& cancelled) {
    if (!part || w <= 0 || h <= 0 || part->Width <= 0 || part->Height <= 0) return false;
    const std::string path = fs::path(base).replace_extension(".avi").string();
    if (TreeHasKindFlag(part, kfNoMovieSound) &&
        !ConfirmOkCancel(part->Name + " 内に含まれるMIDI部品は、\r動画保存時には、無効になります。\r\r保存を行ってよろしいですか？")) {
        cancelled = true;
        return false;
    }
    // FFmpeg writes the movie: without it nothing is written, and the user is told why.
    if (!LoadFfmpeg()) {
        ShowErrorBox("動画の保存に必要なﾗｲﾌﾞﾗﾘを読み込めません。\r\r" + FfmpegError());
        cancelled = true;
        return false;
    }
    const int fps = std::clamp(o.Fps, 1, 100);
    const int total = GifTotalTime(part);
    const int frames = int(int64_t(fps) * total / 1000);
    const bool sound = TreeHasKindFlag(part, kfMovieSound);
    const int64_t sampleCount = int64_t(frames) * kSampleRate / fps;
    if (frames <= 0) {
        ShowErrorBox("保存する動画の長さがありません。");
        cancelled = true;
        return false;
    }
    // The codec may need even sizes (4:2:0); raw frames take any size.
    int vw = w, vh = h;
    TAviCodec codec = o.Codec;
    if (!EncoderOf(codec)) codec = acRaw;
    if (codec != acRaw) vw &= ~1, vh &= ~1;
    if (vw <= 0 || vh <= 0) codec = acRaw, vw = w, vh = h;

    // The movie is written beside the target and replaces it only when complete.
    auto movie = std::make_unique<TMovie>();
    std::string temp;
    const int tempFd = BeginReplacing(path, temp);
    if (tempFd < 0 || !OpenMovie(*movie, temp, vw, vh, fps, codec, sound)) {
        ShowErrorBox("ﾌｧｲﾙ " + path + " の書込みオープンに失敗しました。\r書き込み禁止か別アプリケーションで使用中の可能性があります。");
        movie.reset();
        if (tempFd >= 0) EndReplacing(tempFd, temp, path, false);
        cancelled = true;
        return false;
    }
    const std::vector<TObj*> hidden = HideSoundParts(part);
    TRunEngineServices& run = SimMain();
    SimState().SuppressMediaPlayback = 0;
    TObj::SetPageNo(part, 0);
    run.SaveRunState(part, true);
    TImg image(vw, vh);
    const uint32_t back = 0xFF000000u | (o.BackColor & 0xFFFFFFu);
    auto render = [&] {
        image.Fill(back);
        TObj::Draw(part, part, &image, -1, double(vw) / part->Width, double(vh) / part->Height, true);
    };
    std::vector<uint8_t> mixed;
    const size_t soundBytes = sound ? size_t(sampleCount) * kBytesPerSample : 0;
    if (sound) mixed.reserve(soundBytes + TWaveM::BlockBytes);
    int lastTime = 0;
    int64_t owed = 0;
    // Steps the run to time t, taking the sound the mixer makes meanwhile.
    auto catchUp = [&](int t) {
        if (t <= lastTime) return;
        if (sound) {
            owed += int64_t((t - lastTime) / 10) * 1764;
            while (owed >= TWaveM::BlockBytes) {
                owed -= TWaveM::BlockBytes;
                if (mixed.size() >= soundBytes) break;
                const uint8_t* block = WaveMExists() ? WaveM().MixNextBlock() : nullptr;
                if (block)
                    mixed.insert(mixed.end(), block, block + TWaveM::BlockBytes);
                else
                    mixed.insert(mixed.end(), size_t(TWaveM::BlockBytes), uint8_t(0));
            }
        }
        run.StepToTime(t);
        lastTime = t;
        render();
    };
    render();
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        const int t = int(int64_t(i) * total / frames) / 10 * 10;
        catchUp(t);
        if (movie->Raw()) {
            ok = WriteRawFrame(*movie, image, i);
        } else {
            FillPicture(*movie, image);
            movie->Picture->pts = i;
            ok = movie->Encode(movie->Video, movie->VideoStream, movie->Picture);
        }
        if (ok && sound) {
            // The sound up to the end of this frame, as far as the mixer has made it.
            const int64_t frameEnd = int64_t(i + 1) * kSampleRate / fps;
            ok = WriteSound(*movie, mixed, std::min<int64_t>(frameEnd, int64_t(mixed.size()) / kBytesPerSample));
        }
        if (ShowProgress("", int(int64_t(i + 1) * 100 / frames))) cancelled = true;
        if (cancelled) break;
    }
    if (ok && !cancelled && sound) {
        catchUp(total / 10 * 10);
        ok = WriteSound(*movie, mixed, sampleCount);
    }
    if (ok && !cancelled) {
        if (movie->Video) ok = movie->Encode(movie->Video, movie->VideoStream, nullptr);
        if (ok && sound) ok = movie->Encode(movie->Audio, movie->AudioStream, nullptr);
        ok = ok && av_write_trailer(movie->Format) >= 0;
    }
    run.RestoreRunState(true);
    for (TObj* p : hidden) p->Local = false;
    movie.reset(); // the file is closed
    if (cancelled || !ok) {
        EndReplacing(tempFd, temp, path, false);
        if (!ok && !cancelled) {
            ShowErrorBox("ﾌｧｲﾙ " + path + " の書込みに失敗しました。");
            cancelled = true;
        }
        return false;
    }
    // The finished movie replaces the target.
    if (!EndReplacing(tempFd, temp, path, true)) {
        ShowErrorBox("AVI保存のための一時ﾌｧｲﾙ " + temp + " から\r" + path + " への名前の変更に失敗しました。\r" +
                     "書き込み禁止か別アプリケーションで使用中の可能性があります。");
        cancelled = true;
        return false;
    }
    return true;
}
