/*
 * Turns stored margin words into pixels and moves the record to and from a stream, field by field
 * in one fixed order.
 */
#include "model/TextFrame.h"

#include <algorithm>
#include <climits>

#include "model/VFile.h"

// With size 400, 0x100000A gives 400 * 10 / 200 = 20 pixels; negative values pass unchanged.
int32_t TTextBkColorData::MarginPixels(int32_t value, int32_t size) {
    if (value <= 0xFFFFFF) return value;
    const int64_t m = int64_t(size) * (int64_t(value) - 0x1000000) / 200;
    return int32_t(std::clamp<int64_t>(m, INT32_MIN, INT32_MAX));
}

// Read must take the fields in exactly this order and width, since nothing in the stream marks
// them.
void TTextBkColorData::Write(TVFile& f) const {
    f.WriteUInt(BkWord);
    f.WriteString(BkObjName);
    f.WriteUInt(BkColor);
    f.WriteInt(FrameType);
    f.WriteInt(FrameWidth);
    f.WriteInt(MarginLeft);
    f.WriteInt(MarginRight);
    f.WriteInt(MarginTop);
    f.WriteInt(MarginBottom);
    f.WriteUInt(FrameColor1);
    f.WriteUInt(FrameColor2);
    f.WriteInt(ShadowDistance);
    f.WriteUInt(ShadowColor);
}

void TTextBkColorData::Read(TVFile& f) {
    BkWord = f.ReadUInt();
    BkObjName = f.ReadString();
    BkColor = f.ReadUInt();
    FrameType = f.ReadInt();
    FrameWidth = f.ReadInt();
    MarginLeft = f.ReadInt();
    MarginRight = f.ReadInt();
    MarginTop = f.ReadInt();
    MarginBottom = f.ReadInt();
    FrameColor1 = f.ReadUInt();
    FrameColor2 = f.ReadUInt();
    ShadowDistance = f.ReadInt();
    ShadowColor = f.ReadUInt();
}

