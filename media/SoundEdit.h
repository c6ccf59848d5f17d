// The sound editor's edits of raw PCM (8-bit unsigned or 16-bit signed little-endian samples,
// interleaved), as plain functions: the structural edits by frames, the volume, fade and
// smoothing edits on 16-bit values, and the conversion among the twelve formats of the editor's
// list (index 0..11: 11,025, 22,050 or 44,100 Hz by index mod 3; 16 bits when index div 3 is odd,
// else 8; stereo above 5).
#pragma once

#include "media/SoundStream.h"

#include <cstdint>
#include <vector>

using TPcm = std::vector<uint8_t>;

// The format of a list index, and the index of a format (rates above 33,074 Hz count as 44,100,
// above 16,536 Hz as 22,050, the rest as 11,025).
TWaveFormat SoundFormatOfIndex(int index);
int SoundFormatIndex(const TWaveFormat& format);
int BytesPerFrame(const TWaveFormat& format);

// ---- structural edits on the frames [start, end) ----
enum class TSoundCut {
    KeepInside,     // "範囲外を削除": the selection alone
    DropInside,     // "範囲内を削除": everything but the selection
    Duplicate,      // "範囲内を複写": the selection twice
    InsertSilence,  // "無音を挿入": silence as long as the selection at its start
};
TPcm CutSound(const TPcm& pcm, const TWaveFormat& format, int64_t start, int64_t end, TSoundCut how);
// Raw data inserted at a frame.
TPcm InsertPcm(const TPcm& pcm, const TWaveFormat& format, int64_t at, const TPcm& inserted);

// ---- edits of 16-bit values; start and end count values (both channels of a frame) ----
// 8-bit data as 16 bits: each byte b becomes b x 256 - 32,768; the format becomes 16 bits.
TPcm To16Bit(const TPcm& pcm, TWaveFormat& format);
// Louder by an eighth around the mean (taken out when more than 1,024 values are selected).
void VolumeUp(TPcm& pcm16, int64_t start, int64_t end);
// Softer by an eighth.
void VolumeDown(TPcm& pcm16, int64_t start, int64_t end);
// The selection silent (values 0, or bytes 128 for 8-bit data).
void Silence(TPcm& pcm, const TWaveFormat& format, int64_t startByte, int64_t endByte);
void FadeIn(TPcm& pcm16, int64_t start, int64_t end);
void FadeOut(TPcm& pcm16, int64_t start, int64_t end);
// A one-pole low-pass per channel (y = floor((3 y + x + 2) / 4)) from the value before the
// selection on.
void Smooth(TPcm& pcm16, const TWaveFormat& format, int64_t start, int64_t end);

// The sound in another format: linear interpolation up, averaging down.
TPcm ConvertSoundFormat(const TWaveFormat& from, const TWaveFormat& to, const TPcm& pcm);
