// The codecs of the stored sound stream: raw PCM in and out, WAV import, the AU file of the
// HTML export and the head repair after loading.
#include "media/NibbleDeltaCode.h"
#include "media/SoundReader.h"
#include "media/WaveM.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/VFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <vector>

namespace {

constexpr int32_t kChunk = 65536;

// Copies n bytes from the reader's position of src to the end of dst in 64 KB chunks; 8-bit
// data goes through the nibble delta code, the coder's state carried from chunk to chunk.
// Returns the number of bytes written (streams keep none beyond 2 GB).
template <class ReadChunk> int64_t WriteSamples(bool eightBit, bool stereo, int64_t n, TVFile& dst, ReadChunk&& read) {
    std::vector<uint8_t> in(size_t(std::min<int64_t>(std::max<int64_t>(n, 0), kChunk)));
    std::vector<uint8_t> out;
    NibbleDeltaCode::Encoder coder(stereo);
    int64_t written = 0;
    for (int64_t left = n; left > 0;) {
        const int32_t part = int32_t(std::min<int64_t>(left, kChunk));
        read(in.data(), part);
        if (eightBit) {
            out.clear();
            coder.Encode(in.data(), size_t(part), out);
            dst.Write(out.data(), int32_t(out.size()));
            written += int64_t(out.size());
        } else {
            dst.Write(in.data(), part);
            written += part;
        }
        left -= part;
    }
    if (eightBit) {
        out.clear();
        coder.Finish(out);
        if (!out.empty()) dst.Write(out.data(), int32_t(out.size()));
        written += int64_t(out.size());
    }
    return written;
}

uint32_t Le32(const uint8_t* b) { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }

void PutBe32(std::string& s, uint32_t v) {
    for (int k = 3; k >= 0; --k) s += char(uint8_t(v >> (8 * k)));
}

// The speed of a sound part's angle in 1/4096: 1 + A/pi forward, 1 / (1 - A/pi) backward.
int64_t SpeedOfAngle(double a) {
    const double s = a >= 0 ? std::floor(4096.0 * (1.0 + a / std::numbers::pi))
                            : std::floor(4096.0 / (1.0 - a / std::numbers::pi));
    if (!(s > 0)) return 1;
    return s > 1e12 ? int64_t(1e12) : int64_t(s);
}

} // namespace

void TWaveM::EncodeSound(const TWaveFormat& format, TVFile* raw, TVFile* stored) {
    raw->Seek(0);
    stored->Clear();
    SoundStreamHeader head;
    head.Format = format;
    head.PcmLength = uint32_t(raw->Size());
    head.Write(*stored);
    WriteSamples(format.EightBit(), format.Stereo(), raw->Size(), *stored,
                 [&](uint8_t* buf, int32_t n) { raw->Read(buf, n); });
}

void TWaveM::DecodeSound(TWaveFormat* formatOut, TVFile* stored, TVFile* raw) {
    stored->Seek(0);
    raw->Seek(0);
    raw->Clear();
    SoundStreamHeader head;
    head.Read(*stored);
    if (formatOut) *formatOut = head.Format;
    // The samples start at 26: the extra-byte count is not applied here.
    const int64_t length = std::min<int64_t>(head.PcmLength, INT32_MAX);
    std::vector<uint8_t> buf(size_t(std::min<int64_t>(length, kChunk)));
    if (head.Format.EightBit()) {
        TSoundReader reader;
        reader.Begin(stored, SoundStreamHeader::Size);
        const bool stereo = head.Format.Stereo();
        int ch = 0;
        for (int64_t left = length; left > 0;) {
            const int32_t part = int32_t(std::min<int64_t>(left, kChunk));
            for (int32_t k = 0; k < part; ++k) {
                const int v = ch == 0 ? reader.ReadSample8L() : reader.ReadSample8R();
                buf[size_t(k)] = uint8_t(v + 128);
                if (stereo) ch ^= 1;
            }
            raw->Write(buf.data(), part);
            left -= part;
        }
    } else {
        for (int64_t at = 0; at < length;) {
            const int32_t part = int32_t(std::min<int64_t>(length - at, kChunk));
            stored->Seek(int32_t(SoundStreamHeader::Size + at));
            stored->Read(buf.data(), part);
            raw->Write(buf.data(), part);
            at += part;
        }
    }
}

TWavImport ImportWavFile(const std::string& fileName, TVFile* stored, int* durationMs) {
    if (durationMs) *durationMs = -1;
    stored->Seek(0);
    if (fileName.empty() || fileName == "0") {
        SoundStreamHeader empty;
        empty.Format = TWaveFormat::Pcm(22050, 1, 16);
        empty.Write(*stored);
        return TWavImport::NoWaveFile;
    }
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return TWavImport::NoWaveFile;
    in.seekg(0, std::ios::end);
    const int64_t fileSize = int64_t(in.tellg());
    in.seekg(0);
    uint8_t riff[12];
    if (fileSize < 12 || !in.read(reinterpret_cast<char*>(riff), 12) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return TWavImport::NoWaveFile;
    // The chunks of the form, each word-aligned; the form ends at its size or the file's end.
    const int64_t formEnd = std::min<int64_t>(fileSize, 8 + int64_t(Le32(riff + 4)));
    int64_t fmtAt = -1, dataAt = -1;
    uint32_t fmtSize = 0, dataSize = 0;
    for (int64_t at = 12; at + 8 <= formEnd;) {
        uint8_t h[8];
        in.seekg(at);
        if (!in.read(reinterpret_cast<char*>(h), 8)) break;
        const uint32_t size = Le32(h + 4);
        if (fmtAt < 0 && std::memcmp(h, "fmt ", 4) == 0) fmtAt = at + 8, fmtSize = size;
        if (dataAt < 0 && std::memcmp(h, "data", 4) == 0) dataAt = at + 8, dataSize = size;
        if (fmtAt >= 0 && dataAt >= 0) break;
        at += 8 + int64_t(size) + (size & 1);
    }
    // A head that promises more than the file holds is damaged, like one that names no
    // channels, an unknown sample size or a rate no sound card plays.
    if (fmtAt < 0 || dataAt < 0 || dataSize == 0) return TWavImport::Damaged;
    if (fmtAt + int64_t(fmtSize) > fileSize || dataAt + int64_t(dataSize) > fileSize) return TWavImport::Damaged;
    uint8_t fmt[TWaveFormat::Size] = {};
    in.seekg(fmtAt);
    if (!in.read(reinterpret_cast<char*>(fmt), std::min<uint32_t>(fmtSize, TWaveFormat::Size))) return TWavImport::Damaged;
    TWaveFormat format;
    format.FromBytes(fmt);
    if (format.FormatTag != 1 || (format.Channels != 1 && format.Channels != 2) ||
        (format.BitsPerSample != 8 && format.BitsPerSample != 16) || format.SamplesPerSec < 1000 ||
        format.SamplesPerSec > 384000)
        return TWavImport::Damaged;
    // A stream holds less than 2 GB: samples that do not fit are refused rather than cut (16-bit
    // samples are stored as they are; 8-bit ones are known once coded).
    constexpr int64_t maxStored = INT32_MAX - int64_t(SoundStreamHeader::Size);
    if (!format.EightBit() && int64_t(dataSize) > maxStored) return TWavImport::TooLarge;
    SoundStreamHeader head;
    head.Format = format;
    head.PcmLength = dataSize;
    head.Write(*stored);
    in.seekg(dataAt);
    const int64_t storedBytes = WriteSamples(format.EightBit(), format.Stereo(), dataSize, *stored,
                                             [&](uint8_t* buf, int32_t n) { in.read(reinterpret_cast<char*>(buf), n); });
    if (storedBytes > maxStored) {
        stored->Clear();
        return TWavImport::TooLarge;
    }
    const uint32_t perSecond = format.SamplesPerSec * (format.BitsPerSample / 8u) * format.Channels;
    if (durationMs) *durationMs = int(uint32_t(uint64_t(dataSize) * 1000u / perSecond) & 0x7FFFFFFF);
    return TWavImport::Ok;
}

int TWaveM::ImportWav(const std::string& fileName, TVFile* stored) {
    int ms = -1;
    return ImportWavFile(fileName, stored, &ms) == TWavImport::Ok ? ms : -1;
}

uint8_t MuLawEncode(int sample) {
    const int sign = (sample >> 8) & 0x80;
    int magnitude = sample < 0 ? -sample : sample;
    if (magnitude > 32635) magnitude = 32635;
    magnitude += 132;
    int exponent = 7;
    for (int mask = 0x4000; exponent > 0 && !(magnitude & mask); mask >>= 1) --exponent;
    const int mantissa = (magnitude >> (exponent + 3)) & 15;
    const uint8_t byte = uint8_t(~(sign | exponent << 4 | mantissa));
    return byte == 0 ? 2 : byte;
}

void TWaveM::WriteAuFile(TVFile* stored, const std::string& fileName, TObj* part) {
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        ShowErrorBox("ﾌｧｲﾙ " + fileName + " の書き込みに失敗しました。");
        return;
    }
    SoundStreamHeader head;
    if (stored) head.Read(*stored);
    // No stream, no samples or a rate of 0: one second of silence at 8,000 Hz.
    const bool samples = stored && head.PcmLength != 0 && head.Format.SamplesPerSec != 0;
    if (!samples) {
        head.Format = TWaveFormat::Pcm(8000, 1, 8);
        head.PcmLength = 8000;
    }
    // Volume and angle: the averages over the pages of the parent that show the part; a part
    // on none of them (or without a parent) uses its own.
    int64_t volume = 255;
    double angle = 0;
    if (part) {
        volume = part->DrawRate;
        angle = part->Angle;
        if (part->Parent) {
            double rates = 0, angles = 0;
            int pages = 0;
            for (int p = 0; p < TObj::PageCount(part->Parent); ++p)
                if (const TPageEntry* e = TObj::FindPageEntry(part, p)) {
                    rates += e->DrawRate;
                    angles += e->Angle;
                    ++pages;
                }
            if (pages > 0) {
                volume = int64_t(std::floor(rates / pages + 0.5));
                angle = std::floor(angles / pages + 0.5);
            }
        }
    }
    const int64_t speed = SpeedOfAngle(angle);
    const __int128 divisor = __int128(head.Format.SamplesPerSec) * speed;
    const int64_t step = int64_t(__int128(44100) * 8000 * 4096 / divisor);
    uint32_t frames = head.PcmLength;
    if (head.Format.BitsPerSample == 16) frames /= 2;
    if (head.Format.Channels == 2) frames /= 2;
    const uint32_t n = uint32_t(std::min<__int128>(__int128(frames) * 8000 * 4096 / divisor, UINT32_MAX));

    std::string out = ".snd";
    for (uint32_t v : {28u, n, 1u, 8000u, 1u}) PutBe32(out, v);
    out += std::string("SND\0", 4);
    bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // The samples go out through a 64 KB buffer.
    std::vector<uint8_t> buf;
    buf.reserve(kChunk);
    uint32_t written = 0;
    auto put = [&](uint8_t byte) {
        buf.push_back(byte);
        ++written;
        if (buf.size() == size_t(kChunk)) {
            ok = ok && std::fwrite(buf.data(), 1, buf.size(), file) == buf.size();
            buf.clear();
        }
    };
    if (samples) {
        TSoundReader reader;
        reader.Begin(stored, SoundStreamHeader::Size);
        const bool eight = head.Format.EightBit(), stereo = head.Format.Stereo();
        int64_t sum = 0, count = 0, acc = 0;
        for (uint32_t f = 0; f < frames && written < n && ok; ++f) {
            int64_t m;
            if (eight) {
                const int l = reader.ReadSample8L() * 256;
                m = stereo ? (l + reader.ReadSample8R() * 256) / 2 : l;
            } else {
                const int l = reader.ReadSample16();
                m = stereo ? (l + reader.ReadSample16()) / 2 : l;
            }
            sum += m;
            ++count;
            acc += step;
            if (acc >= 0) {
                put(MuLawEncode(int(sum * volume / 255 / count)));
                sum = count = 0;
                acc -= 44100;
            }
        }
    }
    // The head's count is what the file holds: samples the speed did not produce are silence.
    while (written < n && ok) put(0xFF);
    ok = ok && std::fwrite(buf.data(), 1, buf.size(), file) == buf.size();
    ok = (std::fclose(file) == 0) && ok;
    if (!ok) ShowErrorBox("ﾌｧｲﾙ " + fileName + " の書き込みに失敗しました。");
}

void RepairSoundHeader(TVFile& stream, bool strict) {
    SoundStreamHeader head;
    head.Read(stream);
    const int64_t z = stream.Size();
    if (strict && head.ExtraBytes == 0 && z * 32 > int64_t(head.PcmLength)) {
        stream.Seek(0);
        return;
    }
    int64_t length = 0;
    if (!head.Format.EightBit()) {
        length = std::max<int64_t>(z - SoundStreamHeader::Size, 0);
    } else {
        // Frames that decode completely from the bytes the stream holds.
        TSoundReader reader;
        reader.Begin(&stream, SoundStreamHeader::Size);
        const bool stereo = head.Format.Stereo();
        for (int64_t i = 0; i < z * 256; ++i) {
            reader.ReadSample8L();
            if (stereo) reader.ReadSample8R();
            if (reader.NextOffset() > z) break;
            length = i + 1;
        }
        if (stereo) length *= 2;
    }
    length = std::min<int64_t>(length, UINT32_MAX);
    if (head.ExtraBytes == 0 && uint32_t(length) == head.PcmLength) return;
    head.ExtraBytes = 0;
    head.PcmLength = uint32_t(length);
    stream.Seek(0);
    head.Write(stream);
    stream.Seek(0);
}
