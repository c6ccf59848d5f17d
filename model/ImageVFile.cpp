// The raw raster stream form on named streams of the document container.
#include <cstring>
#include <vector>

#include "model/Image.h"
#include "model/VFile.h"

int64_t TVFileBytes::Size() { return F.Size(); }

void TVFileBytes::ReadAt(int64_t offset, void* dst, int64_t count) {
    if (count <= 0) return;
    // The stream takes 32-bit positions, so a range ending past INT32_MAX isn't read at all and
    // dst gets zeros for the whole count.
    if (offset < 0 || offset + count > INT32_MAX) {
        std::memset(dst, 0, size_t(count));
        return;
    }
    F.Seek(int32_t(offset));
    F.Read(dst, int32_t(count));
}

void TVFileBytes::WriteAt(int64_t offset, const void* src, int64_t count) {
    // A range that doesn't fit is dropped whole; no part of it is written.
    if (count <= 0 || offset < 0 || offset + count > INT32_MAX) return;
    F.Seek(int32_t(offset));
    F.Write(src, int32_t(count));
}

void TVFileBytes::SetSize(int64_t size) {
    if (size <= 0) {
        F.Clear();
        return;
    }
    if (size > INT32_MAX) return;
    const int64_t cur = F.Size();
    if (size < cur) {
        F.Truncate(int32_t(size));
    } else if (size > cur) {
        // Growing appends zero bytes at the old end: from 10 to 16, six zeros go in at offset 10.
        std::vector<uint8_t> zeros(size_t(size - cur));
        F.Seek(int32_t(cur));
        F.Write(zeros.data(), int32_t(zeros.size()));
    }
}

TImg::TImg(TVFile& stream, const TRect& sourceRect, const TRect& rect) {
    TVFileBytes b(stream);
    *this = TImg(b, sourceRect, rect);
    // Set after the assignment, which replaces the whole object and would overwrite both fields.
    SourceFile = &stream;
    Quality = 0;
}

void TImg::ReloadFromVFile(TVFile& stream, const TRect& sourceRect) {
    TVFileBytes b(stream);
    ReloadFromStream(b, sourceRect);
    SourceFile = &stream;
}

void TImg::LoadFromVFile(TVFile& stream, const TRect& sourceRect, const TRect& rect) {
    TVFileBytes b(stream);
    // Kept across the load so that the object's Quality survives it; the constructor above starts
    // at 0 instead.
    const int32_t q = Quality;
    LoadFromStream(b, sourceRect, rect);
    SourceFile = &stream;
    Quality = q;
}

void TImg::SaveToVFile(TVFile& stream) {
    SourceFile = &stream;
    TVFileBytes b(stream);
    SaveToStream(b);
}

void TImg::Write16Color(TVFile& stream) const {
    for (uint8_t byte : Make16ColorDump()) stream.WriteChar(byte);
}
