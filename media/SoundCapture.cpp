/*
 * Captures sound into a ring of buffers and centres it for recording. OpenDevice gets an input
 * from the factory or the multimedia module; its bytes arrive in Receive, which fills buffers and
 * advances Queue. ProcessPending follows with Process until it meets Queue, correcting, measuring
 * and writing each buffer. These positions have no lock, so both sides must run on one thread.
 * FindRecordingEnd works apart from the ring, on a stream already written.
 */
#include "media/SoundCapture.h"

#include "model/VFile.h"

#include "platform/MultimediaModule.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

TAudioInputFactory& Factory() {
    static TAudioInputFactory factory;
    return factory;
}

TFedAudioInput*& FedInput() {
    static TFedAudioInput* input = nullptr;
    return input;
}

} // namespace

void SetAudioInputFactory(TAudioInputFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<TAudioInput> MakeAudioInput() {
    if (Factory()) return Factory()();
    // The function is looked up at run time; when it is not found the result is null, which
    // OpenDevice reports as failure.
    auto make = reinterpret_cast<TAudioInput* (*)()>(platform::MultimediaFunction("pictavo_multimedia_audio_input"));
    return std::unique_ptr<TAudioInput>(make ? make() : nullptr);
}

bool TFedAudioInput::Open(const TWaveFormat& format, TSink sink) {
    if (FailOpen) return false;
    Format = format;
    Sink = std::move(sink);
    IsOpen = true;
    Started = false;
    FedInput() = this;
    return true;
}

void TFedAudioInput::Close() {
    IsOpen = Started = false;
    Sink = nullptr;
    // An input opened later may hold the slot by now, and its entry must stay.
    if (FedInput() == this) FedInput() = nullptr;
}

void TFedAudioInput::Feed(const uint8_t* data, int64_t n) {
    if (IsOpen && Started && Sink) Sink(data, n);
}

TFedAudioInput* LastFedInput() { return FedInput(); }

TWaveFormat RecSoundFormat(int code) {
    code = std::clamp(code, 0, 11);
    static const uint32_t rates[3] = {11025, 22050, 44100};
    // The rate changes fastest, then the sample size, then the channels: code 10 gives 22050 Hz,
    // 16-bit, stereo.
    return TWaveFormat::Pcm(rates[code % 3], code > 5 ? 2 : 1, (code / 3) % 2 ? 16 : 8);
}

int RecBufferBytes(const TWaveFormat& format) {
    // Scales 2048 bytes at 176400 bytes per second (44.1 kHz, 16-bit, stereo) to the format; 11025
    // Hz, 8-bit, mono gives 128.
    return int(uint32_t(format.SamplesPerSec) * format.BlockAlign * 2048u / 176400u);
}

TRecLevels RemoveDcOffset(uint8_t* data, int bytes, const TWaveFormat& format) {
    const bool eight = format.EightBit();
    const int channels = format.Stereo() ? 2 : 1;
    const int sampleBytes = eight ? 1 : 2;
    const int n = bytes / (sampleBytes * channels);
    int levels[2] = {0, 0};
    if (n <= 0) return {};
    auto at = [&](int i, int c) -> uint8_t* { return data + (size_t(i) * channels + c) * sampleBytes; };
    auto get = [&](int i, int c) -> int {
        uint8_t* p = at(i, c);
        return eight ? int(p[0]) : int(int16_t(uint16_t(p[0] | (p[1] << 8))));
    };
    for (int c = 0; c < channels; ++c) {
        int64_t sum = 0;
        int hi = eight ? 0 : -99999, lo = eight ? 255 : 99999;
        for (int i = 0; i < n; ++i) {
            const int v = get(i, c);
            sum += v;
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        // For 8-bit samples 130 and 150 the mean is 140 and the level 10; they are stored as 118
        // and 138, centred on 128.
        const int mean = int((sum + n / 2) / n);
        levels[c] = std::max(hi - mean, std::abs(lo - mean));
        for (int i = 0; i < n; ++i) {
            uint8_t* p = at(i, c);
            if (eight) {
                p[0] = uint8_t(std::clamp(get(i, c) - mean + 128, 0, 255));
            } else {
                const int v = std::clamp(get(i, c) - mean, -32768, 32767);
                p[0] = uint8_t(v & 0xFF);
                p[1] = uint8_t((v >> 8) & 0xFF);
            }
        }
        // Brings 16-bit peaks to the 8-bit scale, so 8192 becomes 32.
        if (!eight) levels[c] /= 256;
    }
    if (channels == 1) levels[1] = levels[0];
    return {levels[0], levels[1]};
}

TRecTrim FindRecordingEnd(TVFile& stream, uint32_t samplesPerSec) {
    TRecTrim trim;
    const int64_t size = std::max<int32_t>(0, stream.Size());
    std::vector<uint8_t> chunk(65536);
    int lo = 255, hi = 0;
    int64_t lastLoud = 0;
    stream.Seek(0);
    for (int64_t pos = 0; pos < size;) {
        const int n = int(std::min<int64_t>(65536, size - pos));
        stream.Read(chunk.data(), n);
        // The middle comes from the chunks before this one; the first chunk uses 127, so bytes
        // above 139 or below 115 count as loud.
        const int middle = (lo + hi) / 2;
        for (int i = 0; i < n; ++i) {
            const int b = chunk[size_t(i)];
            lo = std::min(lo, b);
            hi = std::max(hi, b);
            if (b > middle + 12 || b < middle - 12) lastLoud = pos + i;
        }
        pos += n;
        if (hi - lo > 24) trim.Heard = true;
    }
    // With nothing loud, End is just these 10 ms: 220 bytes at 22050 Hz.
    trim.End = lastLoud + samplesPerSec / 100;
    return trim;
}

bool TCaptureRing::OpenDevice(const TWaveFormat& format) {
    if (Input) CloseDevice(false);
    Queue = Process = Filled = 0;
    Level = {};
    Fmt = format;
    Ring.assign(size_t(Buffers) * BufferSize, 0);
    // The last five buffers start silent.
    std::fill(Ring.begin() + size_t(Buffers - 5) * BufferSize, Ring.end(), uint8_t(format.EightBit() ? 128 : 0));
    // At least 1, so that Receive always advances; at most BufferSize, so that a buffer stays
    // within its slot.
    Bytes = std::clamp(RecBufferBytes(format), 1, BufferSize);
    std::unique_ptr<TAudioInput> input = MakeAudioInput();
    // The sink holds this object's address, so the ring must not move while the input is open.
    // Input is set only after a successful open, which keeps IsOpen false on failure.
    if (!input || !input->Open(format, [this](const uint8_t* d, int64_t n) { Receive(d, n); })) return false;
    Input = std::move(input);
    Input->Start();
    return true;
}

void TCaptureRing::SetStarted(bool on) {
    if (!Input) return;
    if (on) Input->Start();
    else Input->Stop();
}

void TCaptureRing::Receive(const uint8_t* data, int64_t n) {
    // Bytes fill the buffer at the queue position; a full buffer goes to the processing side
    // and the next one is filled (as a device hands back its buffers in ring order).
    while (n > 0) {
        const int take = int(std::min<int64_t>(n, Bytes - Filled));
        std::memcpy(Ring.data() + size_t(Queue) * BufferSize + size_t(Filled), data, size_t(take));
        Filled += take;
        data += take;
        n -= take;
        // Queue moves only past full buffers, so ProcessPending never sees a partly filled one.
        if (Filled == Bytes) {
            Filled = 0;
            Queue = (Queue + 1) % Buffers;
        }
    }
}

void TCaptureRing::ProcessPending(bool record) {
    while (Process != Queue) {
        uint8_t* buffer = Ring.data() + size_t(Process) * BufferSize;
        Level = RemoveDcOffset(buffer, Bytes, Fmt);
        // Written after the correction, so the recording holds the centred samples.
        if (record && Target) Target->Write(buffer, Bytes);
        Process = (Process + 1) % Buffers;
    }
}

void TCaptureRing::CloseDevice(bool record) {
    if (Input) {
        // Closing first stops further bytes, so the processing below sees the final Queue; a
        // partly filled last buffer is not recorded.
        Input->Close();
        Input.reset();
    }
    ProcessPending(record);
}
