// Reading an animated or still GIF file frame by frame through giflib, each frame composed over
// the frames before it as its disposal method says: the pages of a GIF import.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/Image.h"

class TMovieSink;

class TGifReader {
public:
    // Limits that keep a hostile file from allocating or decoding without end.
    static constexpr int MaxSide = 8192;
    static constexpr int64_t MaxScreenPixels = int64_t(4096) * 4096;
    static constexpr int MaxFrames = 10000;
    static constexpr int64_t MaxFileBytes = int64_t(512) << 20;

    TGifReader();
    ~TGifReader();
    TGifReader(const TGifReader&) = delete;
    TGifReader& operator=(const TGifReader&) = delete;

    // Opens a file / bytes already read; false when it is no GIF file or its logical screen
    // is empty or beyond the limits.
    bool Open(const std::string& path);
    bool OpenBytes(std::vector<uint8_t> bytes);

    int Width() const { return ScreenW; }
    int Height() const { return ScreenH; }
    // The loop count of the file's application extension (NETSCAPE2.0 / ANIMEXTS1.0), -1 when
    // it has none; known once the frame that carries it was read.
    int LoopCount() const { return Loop; }
    // Share of the file read so far, 0..100.
    int Percent() const;

    // Reads the next frame and composes it into the work image (Work), which then shows the page
    // of that frame. delayMs: the frame's delay (100 ms when it has none or 0). False at the end
    // of the file or when the data is damaged (Damaged() tells which).
    bool NextFrame(int& delayMs);
    // Every frame in order handed to sink with its delay (the pass of a TDecodeJob); the
    // position reported is the share of the file read (percent). Returns that share.
    double Read(TMovieSink& sink, const std::atomic<bool>& stop);
    // The composed picture of the last frame read (Width x Height, 0xAARRGGBB, 0 transparent).
    TImg Work;
    bool Damaged() const { return Broken; }
    // The last frame read had no colour table (it was drawn with the table of the frame before).
    bool PaletteMissing = false;
    int FramesRead() const { return Frames; }

    // Reading callback of giflib (the bytes and position).
    std::vector<uint8_t> Bytes;
    size_t At = 0;

private:
    void Close();
    // Undoes the disposal of the frame shown last before the next frame is drawn.
    void Dispose();

    void* Gif = nullptr; // GifFileType
    int ScreenW = 0, ScreenH = 0;
    int Loop = -1;
    int Frames = 0;
    bool Broken = false;
    // The frame shown last: its disposal method and rectangle (clipped to the screen).
    int LastDisposal = 0;
    int LastX = 0, LastY = 0, LastW = 0, LastH = 0;
    TImg Saved; // the picture before a "restore to previous" frame
    std::vector<uint8_t> Line;
    std::vector<int> Rows;
    uint32_t Palette[256] = {};
};
