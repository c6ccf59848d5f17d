// Settings of the image effects and their stored form ("!Effect" streams and file handles).
// Kept apart from the pixel work so that it needs only the stream headers.
#include <algorithm>
#include <cmath>

#include "imaging/Effect.h"
#include "model/FileUtil.h"
#include "model/VFile.h"

namespace {

// Field reader over a named stream.
struct TVFileFieldReader {
    // Held by reference, so each read moves the position of the caller's own stream, which the
    // constructor later compares with the size.
    TVFile& F;
    int32_t Int() { return F.ReadInt(); }
    uint32_t UInt() { return F.ReadUInt(); }
    bool Bool() { return F.ReadBool(); }
    double Double() { return F.ReadDouble(); }
    std::string Text() { return F.ReadString(); }
};

// Field reader over a file handle.
struct THandleFieldReader {
    // Borrowed: the reader has no destructor and leaves the handle open for its owner.
    int H;
    int32_t Int() { return ReadHandleInt(H); }
    uint32_t UInt() { return ReadHandleUInt(H); }
    // Any non-zero byte counts as true, not just 1.
    bool Bool() { return ReadHandleByte(H) != 0; }
    double Double() { return ReadHandleDouble(H); }
    std::string Text() {
        std::string t;
        ReadHandleString(H, t);
        return t;
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings and the stored form

TEffect::TEffect(TVFile* stream) {
    // Runs first so that a null stream leaves a complete set of defaults.
    SetDefaults();
    if (!stream) return;
    const int64_t size = stream->Size();
    Tag = stream->ReadInt();
    if (Tag != TagCurrent && Tag != TagOld && Tag != TagOlder) {
        // SetDefaults does not touch Tag, so the unrecognised value stays in it for the caller to
        // see.
        SetDefaults();
        return;
    }
    TVFileFieldReader r{*stream};
    // Only the current tag stores the eight parameters as doubles; both older tags store integers.
    ReadFields(r, Tag == TagCurrent);
    // The reader stops after the last two texts; what follows is not read.
    TailFlags[0] = TailFlags[1] = false;
    TailList.reset();
    // Ending exactly at the size passes: with 200 bytes, position 200 is accepted and 201 is not.
    // The test depends on reads past the end still advancing the position.
    if (stream->GetPosition() > size) {  // cut short: a corrupt stream means no effect
        const int32_t tag = Tag;
        SetDefaults();
        Tag = tag;
        return;
    }
    ClampRead();
}

// Repeats the initial values of the class declaration, so the two must be changed together. Tag
// and Scale are left as they are, since they are not effect settings.
void TEffect::SetDefaults() {
    ShadowOn = false;
    ShadowAngle = 45;
    ShadowDistance = 4;
    ShadowReserved[0] = ShadowReserved[1] = 0;
    ShadowOpacity = 128;
    ShadowColorSet = false;
    ShadowColor = 0;
    BorderOn = false;
    BorderOuter = 2;
    BorderInner = 0;
    BorderLight = 0;
    BorderBlur = 0;
    BorderColorSet = false;
    BorderColor = 0;
    BorderHollow = false;
    BlurOn = false;
    BlurRadius = 1;
    BlurAmount = 10;
    ColorOn = false;
    ColorMode = 0;
    for (int i = 0; i < 4; ++i) {
        ColorTexts[i].clear();
        ColorParams[i] = 0;
        WarpPreTexts[i].clear();
        WarpTexts[i].clear();
        WarpParams[i] = 0;
    }
    WarpOn = false;
    WarpMode = 0;
    TailTexts[0].clear();
    TailTexts[1].clear();
    TailFlags[0] = TailFlags[1] = false;
    TailList.reset();
}

void TEffect::Assign(const TEffect& other) {
    if (&other == this) return;
    // The whole-object copy overwrites these two as well, so they are set aside first and put back
    // after it.
    const int32_t tag = Tag, scale = Scale;
    *this = other;
    Tag = tag;
    Scale = scale;
}

// Values from a document are limited so that no stored number can make a rendering run for
// minutes or overflow the pixel arithmetic.
void TEffect::ClampRead() {
    // Distance keeps its sign, so 5000 becomes 4096 and -5000 becomes -4096.
    ShadowDistance = std::clamp(ShadowDistance, -MaxShadowDistance, MaxShadowDistance);
    ShadowOpacity = std::clamp(ShadowOpacity, 0, 255);
    BorderOuter = std::clamp(BorderOuter, 0, MaxBorderWidth);
    BorderInner = std::clamp(BorderInner, 0, MaxBorderWidth);
    BorderBlur = std::clamp(BorderBlur, 0, MaxBorderWidth);
    BorderLight = std::clamp(BorderLight, -255, 255);
    BlurRadius = std::clamp(BlurRadius, 0, MaxBlurRadius);
    BlurAmount = std::clamp(BlurAmount, -1000, 1000);
    // Infinity and NaN become 0; finite parameters of any size pass unchanged.
    for (double* p : {&ColorParams[0], &ColorParams[1], &ColorParams[2], &ColorParams[3], &WarpParams[0],
                      &WarpParams[1], &WarpParams[2], &WarpParams[3]})
        if (!std::isfinite(*p)) *p = 0;
}

// Shared by both constructors: R needs only Int, UInt, Bool, Double and Text. Nothing in the data
// names a field, so the order here must match Save exactly; one field moved or added on one side
// shifts everything after it.
template <class R>
void TEffect::ReadFields(R& r, bool doubles) {
    ShadowOn = r.Bool();
    ShadowAngle = r.Int();
    ShadowDistance = r.Int();
    ShadowReserved[0] = r.Int();
    ShadowReserved[1] = r.Int();
    ShadowOpacity = r.Int();
    ShadowColorSet = r.Bool();
    ShadowColor = r.UInt();
    BorderOn = r.Bool();
    BorderOuter = r.Int();
    BorderInner = r.Int();
    BorderLight = r.Int();
    BorderBlur = r.Int();
    BorderColorSet = r.Bool();
    BorderColor = r.UInt();
    BorderHollow = r.Bool();
    BlurOn = r.Bool();
    BlurRadius = r.Int();
    BlurAmount = r.Int();
    ColorOn = r.Bool();
    ColorMode = r.Int();
    for (auto& t : ColorTexts) t = r.Text();
    // With an older tag, a stored integer 3 becomes 3.0. Reading the wrong width here would
    // misplace all later fields.
    for (double& d : ColorParams) d = doubles ? r.Double() : double(r.Int());
    for (auto& t : WarpPreTexts) t = r.Text();
    WarpOn = r.Bool();
    WarpMode = r.Int();
    for (auto& t : WarpTexts) t = r.Text();
    for (double& d : WarpParams) d = doubles ? r.Double() : double(r.Int());
    for (auto& t : TailTexts) t = r.Text();
}

void TEffect::Save(TVFile* stream) {
    // Set before the null check, so Tag changes even when nothing is written. The parameters below
    // are written as doubles, which is the form this tag announces to ReadFields.
    Tag = TagCurrent;
    if (!stream) return;
    TVFile& f = *stream;
    f.WriteInt(Tag);
    f.WriteBool(ShadowOn);
    f.WriteInt(ShadowAngle);
    f.WriteInt(ShadowDistance);
    f.WriteInt(ShadowReserved[0]);
    f.WriteInt(ShadowReserved[1]);
    f.WriteInt(ShadowOpacity);
    f.WriteBool(ShadowColorSet);
    f.WriteUInt(ShadowColor);
    f.WriteBool(BorderOn);
    f.WriteInt(BorderOuter);
    f.WriteInt(BorderInner);
    f.WriteInt(BorderLight);
    f.WriteInt(BorderBlur);
    f.WriteBool(BorderColorSet);
    f.WriteUInt(BorderColor);
    f.WriteBool(BorderHollow);
    f.WriteBool(BlurOn);
    f.WriteInt(BlurRadius);
    f.WriteInt(BlurAmount);
    f.WriteBool(ColorOn);
    f.WriteInt(ColorMode);
    for (const auto& t : ColorTexts) f.WriteString(t);
    for (double d : ColorParams) f.WriteDouble(d);
    for (const auto& t : WarpPreTexts) f.WriteString(t);
    f.WriteBool(WarpOn);
    f.WriteInt(WarpMode);
    for (const auto& t : WarpTexts) f.WriteString(t);
    for (double d : WarpParams) f.WriteDouble(d);
    for (const auto& t : TailTexts) f.WriteString(t);
    f.WriteBool(TailFlags[0]);
    f.WriteBool(TailFlags[1]);
    // No list and an empty list both write a count of 0, so the handle constructor reads either
    // back as no list.
    const int32_t n = TailList ? int32_t(TailList->size()) : 0;
    f.WriteInt(n);
    if (TailList)
        for (uint32_t v : *TailList) f.WriteUInt(v);
}

TEffect::TEffect(int handle) {
    SetDefaults();
    // Tag keeps its initial 0 here, as no read has taken place.
    if (handle < 0) return;
    Tag = ReadHandleInt(handle);
    if (Tag != TagCurrent && Tag != TagOld && Tag != TagOlder) {
        SetDefaults();
        return;
    }
    THandleFieldReader r{handle};
    ReadFields(r, Tag == TagCurrent);
    // In the oldest form the data ends with the two tail texts, so reading on would consume bytes
    // that belong to whatever follows.
    if (Tag != TagOlder) {
        TailFlags[0] = ReadHandleByte(handle) != 0;
        TailFlags[1] = ReadHandleByte(handle) != 0;
        const int32_t n = ReadHandleInt(handle);
        // The count is checked before memory is taken: 256 is accepted, while 0, a negative number
        // or 257 leaves TailList without a value and reads no entries.
        if (n > 0 && n < 257) {
            TailList.emplace(size_t(n));
            for (uint32_t& v : *TailList) v = ReadHandleUInt(handle);
        }
    }
    ClampRead();
}
