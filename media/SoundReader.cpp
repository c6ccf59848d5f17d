/*
 * Hands out a stream's bytes through a window in memory. Begin, Resume and Rewind only set the
 * position, and the next read calls Fill once Index has reached the window's end. The stream is
 * not owned and must outlive the reading.
 */
#include "media/SoundReader.h"

#include "model/VFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

TSoundReader::TSoundReader() : Window(new uint8_t[WindowSize]) {}

void TSoundReader::Begin(TVFile* stream, int64_t offset) {
    Stream = stream;
    // With Index at the window's end, NextOffset already gives offset although nothing is loaded
    // yet.
    WindowStart = offset - WindowSize;
    NextRead = offset;
    Index = WindowSize;
    Filled = false;
    Code.Reset();
}

void TSoundReader::Resume(int64_t offset, const NibbleDeltaCode::Decoder& code) {
    Code = code;
    if (offset == NextOffset()) return;
    WindowStart = offset - WindowSize;
    NextRead = offset;
    Index = WindowSize;
    Filled = false;
}

void TSoundReader::Rewind(int64_t offset) {
    // Only a filled window may be reused, since Begin sets WindowStart without loading any bytes.
    if (!Filled || offset < WindowStart || offset >= WindowStart + WindowSize) {
        Begin(Stream, offset);
        return;
    }
    Index = int32_t(offset - WindowStart);
    Code.Reset();
}

void TSoundReader::Fill() {
    WindowStart = NextRead;
    NextRead += WindowSize;
    Index = 0;
    Filled = true;
    // Streams end below 2 GB; beyond that (and without a stream) everything reads as zero.
    if (!Stream || WindowStart >= std::numeric_limits<int32_t>::max() - WindowSize) {
        std::memset(Window.get(), 0, WindowSize);
        return;
    }
    Stream->Seek(int32_t(WindowStart));
    Stream->Read(Window.get(), WindowSize);
}

void TSoundReader::ReadBytes(uint8_t* dst, int32_t n) {
    while (n > 0) {
        if (Index >= WindowSize) Fill();
        // Each copy stops at the window's end, so a request may span several fills.
        const int32_t run = std::min(n, WindowSize - Index);
        std::memcpy(dst, Window.get() + Index, size_t(run));
        Index += run;
        dst += run;
        n -= run;
    }
}
