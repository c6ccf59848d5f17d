/*
 * Turns a pen's stored settings into the tip image for strokes and into its icon. The registered
 * factory makes the object, and its constructor loads the record at once, so later calls find the
 * fields filled. Tip and preview follow one scheme: size an image, fill it with a colour or with
 * the part's children, then scale its alpha by softness and opacity. The tip fades row by row, the
 * preview by distance from its centre. A patterned pen alters Owner for as long as its children
 * are drawn, so the two must not run at once for one part.
 */
#include "parts/figure/PenObjData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "model/ByteOrder.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/figure/StyleRaster.h"

namespace {

// ceil(|v|) as a pixel count; 0 when it is not a number, and 0 (nothing drawn) beyond what a
// raster may hold.
int32_t PixelCount(double v) {
    const double c = std::ceil(std::fabs(v));
    if (!(c >= 0.0) || c > 65536.0) return 0;
    return int32_t(c);
}

} // namespace

TPenObjData::TPenObjData(TObj* owner) : TStylePartData(owner, okPen) {
    // This calls the virtual ReadRecord, which is pure in the base class; the base constructor
    // could not reach this class's version.
    ReadOwnRecord();
}

// ---------------------------------------------------------------------------------------------
// Record

std::array<uint8_t, TPenObjData::kRecordSize> TPenObjData::ToBytes() const {
    std::array<uint8_t, kRecordSize> b{};
    b[0] = Mode;
    b[1] = Type;
    // The fields are packed without padding: the colours fill bytes 2 to 5 and 6 to 9, Softness 10
    // and 11. FromBytes must use the same offsets.
    PutLE(&b[2], Color, 4);
    PutLE(&b[6], BackColor, 4);
    PutLE(&b[10], uint16_t(Softness), 2);
    b[12] = Recolor;
    b[13] = OnBackColor;
    b[14] = Reserved1;
    PutLE(&b[15], uint16_t(Reserved2), 2);
    return b;
}

void TPenObjData::FromBytes(const uint8_t* b) {
    Mode = b[0];
    Type = b[1];
    Color = uint32_t(GetLE(&b[2], 4));
    BackColor = uint32_t(GetLE(&b[6], 4));
    // The cast through uint16_t keeps the sign: -1 is stored as FF FF and comes back as -1.
    Softness = int16_t(uint16_t(GetLE(&b[10], 2)));
    Recolor = b[12];
    OnBackColor = b[13];
    Reserved1 = b[14];
    Reserved2 = int16_t(uint16_t(GetLE(&b[15], 2)));
}

void TPenObjData::ReadRecord(TVFile& f) {
    // Zeroed first, so bytes that a short or empty stream doesn't supply read as 0: a round,
    // solid, hard black pen.
    uint8_t b[kRecordSize] = {};
    f.Seek(0);
    f.Read(b, kRecordSize);
    FromBytes(b);
}

void TPenObjData::WriteRecord(TVFile& f) const {
    // Raw bytes: the record keeps its byte order whatever the export mode.
    const auto b = ToBytes();
    f.Seek(0);
    f.Write(b.data(), kRecordSize);
}

// ---------------------------------------------------------------------------------------------
// Tip and preview

int TPenObjData::TipRowFactor(int row, int h, int softness, int opacity) {
    // With t = |i - h/2| x 2 / h and k = softness / 100, in whole numbers so that no rounding
    // of the fractions moves a row across the edge or its factor: 1 - t = (h - |2i - h|) / h.
    if (h <= 0) return 0;
    // With h = 10, softness 50 and opacity 200, rows 0 to 3 have inside 0, 2, 4 and 6 and give 0,
    // 80, 160 and 200. Row 9 gives 80, not 0, because rows are measured at their upper edge.
    const int64_t inside = int64_t(h) - std::llabs(2 * int64_t(row) - h); // h x (1 - t)
    if (inside < 0) return 0;                                             // t > 1
    // A tip one row high has inside 0 and would vanish, so heights up to 2 are not faded. Negative
    // softness fails the last test and leaves a hard edge. Above 100 even the middle is dimmed:
    // 200 halves it.
    if (softness != 0 && h > 2 && 100 * inside <= int64_t(softness) * h)  // t >= 1 - k
        return int(int64_t(opacity) * inside * 100 / (int64_t(h) * softness));
    return opacity;
}

std::unique_ptr<TImg> TPenObjData::MakeTipImage(double s) {
    const int32_t w = Type == 3 ? 0 : PixelCount(Owner->Width * Owner->MagX * s);
    const int32_t h = PixelCount(Owner->Height * Owner->MagY * s);
    // A nonzero count needs a nonzero Width or Height, so this test also guards the divisions
    // below. The product is taken in 64 bits because 65536 x 65536 overflows 32.
    if (w == 0 || h == 0 || int64_t(w) * h > TImg::MaxPixels)
        return std::make_unique<TImg>(EmptyStyleImage());
    const int32_t hw = w / 2, hh = h / 2;
    // An odd size puts its extra pixel on the positive side: w = 5 spans -2 to 3. The middle is
    // then 0.5, which is the position passed to DrawOwnChildren.
    auto img = std::make_unique<TImg>(-hw, -hh, w - hw, h - hh);
    if (img->IsEmpty()) return std::make_unique<TImg>(EmptyStyleImage());
    if (!IsPatterned()) {
        img->Fill(0xFF000000u | (Color & 0x00FFFFFFu));
    } else {
        // The scales come from the rounded pixel counts, so the drawing is stretched to the full
        // tip; angle 0 keeps the part's rotation out of the texture.
        DrawOwnChildren(Owner, *img, double(w) / Owner->Width, double(h) / Owner->Height, (w - 2 * hw) / 2.0,
                        (h - 2 * hh) / 2.0, 0.0, std::nullopt);
        // The tint must come first: flattening makes the pixels opaque, and tinting after it would
        // leave a solid block of Color.
        if (Recolor) TintKeepAlpha(*img, Color);
        if (OnBackColor) FlattenOverColor(*img, BackColor);
    }
    const int d = StyleOpacity(Owner);
    for (int32_t i = 0; i < h; ++i) {
        const int factor = TipRowFactor(i, h, Softness, d);
        if (factor == 255) continue; // leaves the alpha as it is
        uint32_t* row = img->Row(i);
        for (int32_t x = 0; x < w; ++x)
            row[x] = ScaleAlpha(row[x], factor);
    }
    return img;
}

std::unique_ptr<TImg> TPenObjData::MakePreview(double s) {
    TObj* frame = Owner->Parent ? Owner->Parent : Owner;
    ObjTransform xf;
    const TRect r = TObj::GetScaledRect(Owner, frame, s, &xf);
    const int64_t w = int64_t(r.Right) - r.Left - 1, h = int64_t(r.Bottom) - r.Top - 1;
    // The image is even-sized about the origin: w = 21 gives hw = 11 and 22 columns, so i and j
    // below are offsets from the centre.
    const int64_t hw = (w + 1) / 2, hh = (h + 1) / 2; // ceil of the halves
    if (hw <= 0 || hh <= 0 || Owner->Width == 0 || Owner->Height == 0 || 4 * hw * hh > TImg::MaxPixels)
        return std::make_unique<TImg>(EmptyStyleImage());
    auto img = std::make_unique<TImg>(int32_t(-hw), int32_t(-hh), int32_t(hw), int32_t(hh));
    if (img->IsEmpty()) return std::make_unique<TImg>(EmptyStyleImage());
    const int d = StyleOpacity(Owner);
    // Keeps a faint pen visible: opacity 1 gives 64 and 255 gives 255, while 0 still hides the
    // preview.
    const int level = d == 0 ? 0 : d * 3 / 4 + 64;
    if (!IsPatterned()) {
        img->Fill(0xFF00FFFFu);
    } else {
        DrawOwnChildren(Owner, *img, double(img->Width) / Owner->Width, double(img->Height) / Owner->Height,
                        0.0, 0.0, std::nullopt, std::nullopt);
        if (OnBackColor) FlattenOverColor(*img, BackColor);
    }
    // Preview pixels to the pen's own frame, normalised so that its edge lies at distance 1.
    const double m00 = xf.Inv[0] * 2.0 / Owner->Width, m01 = xf.Inv[1] * 2.0 / Owner->Width;
    // The translation terms of xf.Inv are left out because i and j already count from the centre.
    const double m10 = xf.Inv[3] * 2.0 / Owner->Height, m11 = xf.Inv[4] * 2.0 / Owner->Height;
    double k = Softness * 0.01;
    // A hard pen still gets a thin smooth rim: with hw = hh = 10, k is 0.1, and level 255 at
    // distance 0.95 gives 127. With negative softness the edge moves out to 999, so the division
    // by k is not reached.
    if (k == 0.0) k = 1.0 / double(std::min(hw, hh));
    const double edge = k > 0.0 ? 1.0 - k : 999.0;
    for (int64_t j = -hh; j < hh; ++j) {
        uint32_t* row = img->Row(int32_t(j + hh));
        for (int64_t i = -hw; i < hw; ++i) {
            const double u = i * m00 + j * m01, v = i * m10 + j * m11;
            const double dist = IsSquare() ? std::max(std::fabs(u), std::fabs(v)) : std::sqrt(u * u + v * v);
            int factor = level;
            // Written as a negation so that a distance that is not a number counts as outside.
            if (!(dist <= 1.0))
                factor = 0;
            else if (dist >= edge)
                factor = int(level * (1.0 - dist) / k);
            uint32_t& px = row[i + hw];
            px = ScaleAlpha(px, factor);
        }
    }
    return img;
}

// ---------------------------------------------------------------------------------------------
// Icon

TImg TPenObjData::MakeIcon() {
    TImg icon = NewIcon();
    const double scale = IconPreviewScale(Owner);
    if (std::unique_ptr<TImg> preview = MakePreview(scale)) icon.DrawCenteredAt(-7, -6, *preview);
    const bool white = Type == 2 || Type == 3 || Type == 5 || (IsPatterned() && !Recolor);
    // Point (0, 31) samples the picture's background and (12, 20) the pen's tip. Stamping after
    // the preview puts the pen on top of it.
    StampToolPicture(icon, ToolPicture(Type), 0, 31, 12, 20, white ? 0xFFFFFFu : Color);
    if (scale < 1.0) MarkReducedPreview(icon);
    return icon;
}

// ---------------------------------------------------------------------------------------------
// Registration

std::unique_ptr<TKindData> CreatePenObjData(TObj* part) {
    return std::make_unique<TPenObjData>(part);
}

bool TPenObjData::GetField(TKindField field, int32_t& value) {
    switch (field) {
    case TKindField::PenColour: value = int32_t(Color & 0xFFFFFF); return true;
    case TKindField::PenBackColour: value = int32_t(BackColor & 0xFFFFFF); return true;
    case TKindField::PenType: value = Type; return true;
    case TKindField::PenOnBackColour: value = OnBackColor; return true;
    default: return false;
    }
}

bool TPenObjData::SetField(TKindField field, int32_t value) {
    switch (field) {
    case TKindField::PenColour: Color = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::PenBackColour: BackColor = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::PenType: Type = uint8_t(value); return true;
    case TKindField::PenOnBackColour: OnBackColor = value != 0 ? 1 : 0; return true;
    default: return false;
    }
}

void InstallPenObjKind() {
    TKindInfo info;
    info.Name = "Pen";
    info.Flags = kfStyle | kfIconSize;
    info.Role = TKindRole::Pen;
    RegisterKind(okPen, CreatePenObjData, info);
}

TPenObjData* PenObjData(TObj* part) {
    // While DrawOwnChildren runs, the part's Kind is okGroup, so this returns null for a pen until
    // that call ends.
    if (!part || part->Kind != okPen || !part->KindData) return nullptr;
    return dynamic_cast<TPenObjData*>(part->KindData.get());
}
