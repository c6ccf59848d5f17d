/*
 * Edits raw PCM held in byte vectors. The structural edits return a new buffer, while the volume,
 * fade and smoothing edits change theirs in place and read it as 16-bit values, so 8-bit data has
 * to pass through To16Bit before them. Selections are limited to the data before use.
 * ConvertSoundFormat brings each frame to a left/right pair on the 16-bit scale, resamples there
 * and writes the result in the target's layout.
 */
#include "media/SoundEdit.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kRates[3] = {11025, 22050, 44100};

int16_t Value(const TPcm& p, int64_t i) { return int16_t(uint16_t(p[size_t(2 * i)] | p[size_t(2 * i + 1)] << 8)); }

void SetValue(TPcm& p, int64_t i, int v) {
    // Values beyond 16 bits saturate; storing the low two bytes alone would turn 32,768 into
    // -32,768.
    v = std::clamp(v, -32768, 32767);
    p[size_t(2 * i)] = uint8_t(v & 0xFF);
    p[size_t(2 * i + 1)] = uint8_t((v >> 8) & 0xFF);
}

// The selection [start, end) of values limited to the data.
void Clip(const TPcm& pcm16, int64_t& start, int64_t& end) {
    const int64_t n = int64_t(pcm16.size() / 2);
    // The start is limited first because it is the lower bound for the end: a reversed selection
    // becomes empty, and std::clamp never gets its bounds in the wrong order.
    start = std::clamp<int64_t>(start, 0, n);
    end = std::clamp<int64_t>(end, start, n);
}

struct TFrame {
    int Left, Right;
};

TFrame ReadFrame(const TPcm& pcm, const TWaveFormat& f, int64_t frame) {
    const int64_t bpf = BytesPerFrame(f);
    const uint8_t* p = pcm.data() + frame * bpf;
    auto sample = [&](int k) {
        // Bytes are spread over the 16-bit range (0 gives -32,768, 128 gives 0, 255 gives 32,512),
        // so callers handle both sample sizes with the same arithmetic.
        return f.EightBit() ? int(p[k]) * 256 - 32768 : int(int16_t(uint16_t(p[2 * k] | p[2 * k + 1] << 8)));
    };
    const int left = sample(0);
    // Mono fills both sides, so the average WriteFrame takes for a mono target gives the value
    // back unchanged.
    return {left, f.Stereo() ? sample(1) : left};
}

void WriteFrame(TPcm& out, const TWaveFormat& f, TFrame fr) {
    auto put = [&](int s) {
        if (f.EightBit()) {
            // Undoes the scaling of ReadFrame exactly: byte 200 was read as 18,432, and 18,432 /
            // 256 + 128 is 200 again.
            out.push_back(uint8_t(s / 256 + 128));
        } else {
            out.push_back(uint8_t(s & 0xFF));
            out.push_back(uint8_t((s >> 8) & 0xFF));
        }
    };
    if (f.Stereo()) {
        put(fr.Left);
        put(fr.Right);
    } else {
        put((fr.Left + fr.Right) / 2);
    }
}

} // namespace

TWaveFormat SoundFormatOfIndex(int index) {
    index = std::clamp(index, 0, 11);
    // Index 10, for example: 10 mod 3 = 1 picks 22,050 Hz, 10 is above 5, so stereo, and 10 div 3
    // = 3 is odd, so 16 bits. SoundFormatIndex gets back there as 6 + 3 + 1.
    return TWaveFormat::Pcm(kRates[index % 3], index > 5 ? 2 : 1, (index / 3) % 2 ? 16 : 8);
}

int SoundFormatIndex(const TWaveFormat& format) {
    int index = format.Stereo() ? 6 : 0;
    if (!format.EightBit()) index += 3;
    if (format.SamplesPerSec > 33074)
        index += 2;
    else if (format.SamplesPerSec > 16536)
        index += 1;
    return index;
}

int BytesPerFrame(const TWaveFormat& format) { return (format.Stereo() ? 2 : 1) * (format.EightBit() ? 1 : 2); }

TPcm CutSound(const TPcm& pcm, const TWaveFormat& format, int64_t start, int64_t end, TSoundCut how) {
    const int64_t bpf = BytesPerFrame(format);
    const int64_t frames = int64_t(pcm.size()) / bpf;
    start = std::clamp<int64_t>(start, 0, frames);
    end = std::clamp<int64_t>(end, start, frames);
    // Cutting at frame borders keeps the channels and the two bytes of a sample in step. Bytes of
    // an incomplete last frame lie past at(frames) and are left out.
    const auto at = [&](int64_t frame) { return pcm.begin() + frame * bpf; };
    TPcm out;
    switch (how) {
    case TSoundCut::KeepInside: out.assign(at(start), at(end)); break;
    case TSoundCut::DropInside:
        out.assign(at(0), at(start));
        out.insert(out.end(), at(end), at(frames));
        break;
    case TSoundCut::Duplicate:
        // The two ranges overlap by the selection: of 10 frames with 2 to 5 selected, frames 0 to
        // 5 are followed by 2 to 10, which makes 13.
        out.assign(at(0), at(end));
        out.insert(out.end(), at(start), at(frames));
        break;
    case TSoundCut::InsertSilence:
        out.assign(at(0), at(start));
        out.insert(out.end(), size_t((end - start) * bpf), format.EightBit() ? uint8_t(128) : uint8_t(0));
        out.insert(out.end(), at(start), at(frames));
        break;
    }
    return out;
}

TPcm InsertPcm(const TPcm& pcm, const TWaveFormat& format, int64_t at, const TPcm& inserted) {
    const int64_t bpf = BytesPerFrame(format);
    const int64_t frames = int64_t(pcm.size()) / bpf;
    at = std::clamp<int64_t>(at, 0, frames);
    TPcm out(pcm.begin(), pcm.begin() + at * bpf);
    // The inserted data must already be in this format. Its length is rounded down to whole frames
    // (10 bytes of 4-byte frames give 8), or everything after it would be shifted.
    out.insert(out.end(), inserted.begin(), inserted.begin() + int64_t(inserted.size()) / bpf * bpf);
    out.insert(out.end(), pcm.begin() + at * bpf, pcm.begin() + frames * bpf);
    return out;
}

TPcm To16Bit(const TPcm& pcm, TWaveFormat& format) {
    if (!format.EightBit()) return pcm;
    TPcm out;
    out.reserve(pcm.size() * 2);
    for (uint8_t b : pcm) {
        const int v = int(b) * 256 - 32768;
        out.push_back(uint8_t(v & 0xFF));
        out.push_back(uint8_t((v >> 8) & 0xFF));
    }
    // Pcm also recomputes the block size and the byte rate, which depend on the sample size.
    format = TWaveFormat::Pcm(format.SamplesPerSec, format.Channels, 16);
    return out;
}

void VolumeUp(TPcm& pcm16, int64_t start, int64_t end) {
    Clip(pcm16, start, end);
    int64_t mean = 0;
    if (end - start > 1024) {
        double sum = 0;
        for (int64_t i = start; i < end; ++i) sum += Value(pcm16, i);
        mean = int64_t(std::trunc(sum / double(end - start)));
    }
    for (int64_t i = start; i < end; ++i) {
        const int64_t d = Value(pcm16, i) - mean;
        // The mean is not added back, so a constant offset disappears: with a mean of 200, a value
        // of 1,000 becomes 800 + 100 = 900.
        SetValue(pcm16, i, int(std::clamp<int64_t>(d + d / 8, -32768, 32767)));
    }
}

void VolumeDown(TPcm& pcm16, int64_t start, int64_t end) {
    Clip(pcm16, start, end);
    for (int64_t i = start; i < end; ++i) {
        const int x = Value(pcm16, i);
        // The division rounds towards zero, so values from -7 to 7 stay as they are.
        SetValue(pcm16, i, x - x / 8);
    }
}

void Silence(TPcm& pcm, const TWaveFormat& format, int64_t startByte, int64_t endByte) {
    startByte = std::clamp<int64_t>(startByte, 0, int64_t(pcm.size()));
    endByte = std::clamp<int64_t>(endByte, startByte, int64_t(pcm.size()));
    std::fill(pcm.begin() + startByte, pcm.begin() + endByte, format.EightBit() ? uint8_t(128) : uint8_t(0));
}

void FadeIn(TPcm& pcm16, int64_t start, int64_t end) {
    Clip(pcm16, start, end);
    const int64_t n = end - start;
    for (int64_t k = 0; k < n; ++k) {
        // Four values get the factors 0, 1/4, 1/2 and 3/4 in 65,536ths; full volume comes with the
        // value after the selection. An empty selection never reaches the division by n.
        const int64_t factor = k * 65536 / n;
        SetValue(pcm16, start + k, int(Value(pcm16, start + k) * factor / 65536));
    }
}

void FadeOut(TPcm& pcm16, int64_t start, int64_t end) {
    Clip(pcm16, start, end);
    const int64_t n = end - start;
    for (int64_t k = 0; k < n; ++k) {
        // The mirror of FadeIn: four values get 3/4, 1/2, 1/4 and 0, so the last one is silent.
        const int64_t factor = (n - k - 1) * 65536 / n;
        SetValue(pcm16, start + k, int(Value(pcm16, start + k) * factor / 65536));
    }
}

void Smooth(TPcm& pcm16, const TWaveFormat& format, int64_t start, int64_t end) {
    Clip(pcm16, start, end);
    const int channels = format.Stereo() ? 2 : 1;
    for (int c = 0; c < channels; ++c) {
        // The values of one channel are every channels-th value; the filter starts from the
        // channel's value just before the selection.
        int64_t first = start;
        while (first < end && (first % channels) != c) ++first;
        // Starting from the preceding value avoids a jump at the selection's edge; at the very
        // start of the data there is none, and the filter begins at 0.
        int y = first - channels >= 0 ? Value(pcm16, first - channels) : 0;
        for (int64_t i = first; i < end; i += channels) {
            // From y = 0, inputs of 100 give 25, then 44. The floor also rounds negative values
            // down, where integer division would round them up.
            y = int(std::floor((3.0 * y + Value(pcm16, i) + 2) / 4.0));
            SetValue(pcm16, i, y);
        }
    }
}

TPcm ConvertSoundFormat(const TWaveFormat& from, const TWaveFormat& to, const TPcm& pcm) {
    const int64_t frames = int64_t(pcm.size()) / BytesPerFrame(from);
    const uint32_t fromRate = std::max<uint32_t>(from.SamplesPerSec, 1), toRate = std::max<uint32_t>(to.SamplesPerSec, 1);
    const int64_t target = int64_t(uint64_t(toRate) * uint64_t(frames) / fromRate);
    TPcm out;
    out.reserve(size_t(std::max<int64_t>(target, 0) * BytesPerFrame(to)));
    if (frames == 0) return out;
    if (target == frames) {
        for (int64_t i = 0; i < frames; ++i) WriteFrame(out, to, ReadFrame(pcm, from, i));
    } else if (target > frames) {
        // Output frames per source frame in 1/1024: 11,025 to 44,100 Hz gives 4,096, so acc runs
        // 0, 1,024, 2,048, 3,072 and f becomes 0, 256, 512, 768.
        const int64_t step = int64_t(toRate) * 1024 / fromRate;
        TFrame previous = ReadFrame(pcm, from, 0);
        int64_t acc = 0;
        for (int64_t i = 0; i < frames; ++i) {
            // The last frame has no successor to blend towards and is held.
            const TFrame current = i + 1 < frames ? ReadFrame(pcm, from, i + 1) : previous;
            for (; acc < step; acc += 1024) {
                const int64_t f = acc * 1024 / step;
                WriteFrame(out, to,
                           {int(((1024 - f) * previous.Left + f * current.Left) / 1024),
                            int(((1024 - f) * previous.Right + f * current.Right) / 1024)});
            }
            // The remainder carries the position over to the next source frame when the rates do
            // not divide evenly.
            acc -= step;
            previous = current;
        }
    } else {
        const int64_t step = int64_t(fromRate) * 1024 / toRate;
        int64_t sumL = 0, sumR = 0, count = 0, acc = 0;
        for (int64_t i = 0; i < frames; ++i) {
            const TFrame fr = ReadFrame(pcm, from, i);
            sumL += fr.Left;
            sumR += fr.Right;
            ++count;
            acc += 1024;
            if (acc >= step) {
                // From 44,100 to 22,050 Hz step is 2,048, so each pair of frames is averaged. A
                // group still incomplete at the end is not written.
                WriteFrame(out, to, {int(sumL / count), int(sumR / count)});
                sumL = sumR = count = 0;
                acc -= step;
            }
        }
    }
    return out;
}
