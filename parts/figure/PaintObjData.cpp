/*
 * Paints a figure's masked area in one flat colour, in a gradient of one or two colours, or in a
 * repeated tile of the part's own children, and draws the part's preview and icon. FillMask picks
 * the fill by kind; each fill works out a colour and a weight per masked pixel, scales the weight
 * by the part's opacity and the mask byte, and hands both to one blend routine. Gradients and
 * patterns first turn the pixel into the paint's own frame around the figure's fill centre. The
 * settings live in a small fixed record, which the constructor reads, and other code reaches some
 * of them through the field getters and setters.
 */
#include "parts/figure/PaintObjData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/ByteOrder.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/StyleRaster.h"

namespace {

int Channel(uint32_t c, int shift) {
    return int((c >> shift) & 0xFF);
}

// Truncation of a double held inside int64 (NaN gives 0).
int64_t TruncTo64(double v) {
    // NaN fails to equal itself, and std::clamp would pass it on to a cast with no defined result.
    // The limits lie below 2^53, where a double still holds each whole number exactly, and far
    // inside int64.
    if (!(v == v)) return 0;
    return int64_t(std::clamp(v, -9.0e15, 9.0e15));
}

// The pixel's place in the paint's turned frame around the fill centre.
struct TTurn {
    // C and S are the cosine and sine of the paint's angle. With C = 0 and S = 1, a pixel 5 rows
    // below the centre gets u = -5, v = 0.
    double C, S, Cx, Cy;
    void At(int x, int y, double& u, double& v) const {
        const double dx = x - Cx, dy = y - Cy;
        u = dx * C - dy * S;
        v = dx * S + dy * C;
    }
};

// Calls f(x, y, mask byte, pixel) for every pixel of the image whose mask byte is not 0, and
// full(x, y, pixels) for eight pixels in a row whose mask bytes are all 255, in place of f; x and
// y count from the image's top-left pixel.
template <typename F, typename G> void ForMaskedRuns(TImg& image, const uint8_t* mask, F&& f, G&& full) {
    for (int32_t y = 0; y < image.Height; ++y) {
        const uint8_t* mrow = mask + size_t(y) * size_t(image.Width);
        uint32_t* row = image.Row(y);
        int32_t x = 0;
        while (x < image.Width) {
            // Eight unmasked (or fully masked) pixels at a time.
            if (x + 8 <= image.Width) {
                // Copied through memcpy because x can be any column, so the eight bytes need not
                // be aligned. A mixed group advances by one pixel only, so a full run is found
                // wherever it starts: after three zero bytes and eight of 255, x = 3 begins the
                // run.
                uint64_t eight;
                std::memcpy(&eight, mrow + x, 8);
                if (eight == 0 || eight == ~uint64_t(0)) {
                    if (eight) full(x, y, row + x);
                    x += 8;
                    continue;
                }
            }
            if (const int c = mrow[x]) f(x, y, c, row[x]);
            ++x;
        }
    }
}

// The same with f for every pixel.
template <typename F> void ForMaskedPixels(TImg& image, const uint8_t* mask, F&& f) {
    // f goes in as an lvalue, not forwarded, since the lambda for full runs calls the same object.
    ForMaskedRuns(image, mask, f, [&](int32_t x, int32_t y, uint32_t* px) {
        for (int k = 0; k < 8; ++k)
            f(x + k, y, 255, px[k]);
    });
}

} // namespace

TPaintObjData::TPaintObjData(TObj* owner) : TStylePartData(owner, okPaint) {
    ReadOwnRecord();
}

// ---------------------------------------------------------------------------------------------
// Record

std::array<uint8_t, TPaintObjData::kRecordSize> TPaintObjData::ToBytes() const {
    // Fourteen bytes are set, the two colours little-endian at offsets 2 and 6. FromBytes reads
    // the same offsets, so the two must change together.
    std::array<uint8_t, kRecordSize> b{};
    b[0] = Kind;
    b[1] = BlendMode;
    PutLE(&b[2], Color, 4);
    PutLE(&b[6], Color2, 4);
    b[10] = Reserved1;
    b[11] = Reserved2;
    b[12] = Tint;
    b[13] = UseColor2;
    return b;
}

void TPaintObjData::FromBytes(const uint8_t* b) {
    Kind = b[0];
    BlendMode = b[1];
    Color = uint32_t(GetLE(&b[2], 4));
    Color2 = uint32_t(GetLE(&b[6], 4));
    Reserved1 = b[10];
    Reserved2 = b[11];
    Tint = b[12];
    UseColor2 = b[13];
}

void TPaintObjData::ReadRecord(TVFile& f) {
    // Zeroed first, so an empty file gives a record with every field 0.
    uint8_t b[kRecordSize] = {};
    if (f.Size() > 0) {
        f.Seek(0);
        f.Read(b, kRecordSize);
    }
    FromBytes(b);
}

void TPaintObjData::WriteRecord(TVFile& f) const {
    const auto b = ToBytes();
    // Emptied before writing, so nothing of an earlier record is left behind the new one.
    f.Clear();
    f.Write(b.data(), kRecordSize);
}

// ---------------------------------------------------------------------------------------------
// Fills

namespace {

// Mixes rgb into dest at weight a. The destination counts with what a leaves of its alpha, and the
// result's alpha is the higher of the two, not their sum. With both alphas 100, k = 100 * 155 /
// 255 = 60 and s = 160, so a channel of 200 over 50 gives (20000 + 3000) / 160 = 143, at alpha
// 100.
inline void BlendFillPixel(uint32_t& dest, uint32_t rgb, int a) {
    if (a <= 0) return;
    a = std::min(a, 255);
    const int da = int(dest >> 24);
    const int k = da * (255 - a) / 255;
    if (k == 0) {
        // Nothing of the destination shows through: the channels are the paint's own.
        dest = uint32_t(std::max(da, a)) << 24 | (rgb & 0x00FFFFFFu);
        return;
    }
    const int s = a + k;
    uint32_t out = uint32_t(std::max(da, a)) << 24;
    for (int sh = 0; sh < 24; sh += 8)
        out |= uint32_t((a * Channel(rgb, sh) + Channel(dest, sh) * k) / s) << sh;
    dest = out;
}

} // namespace

void TPaintObjData::BlendFill(uint32_t& dest, uint32_t rgb, int a) {
    BlendFillPixel(dest, rgb, a);
}

// The order of the tests relies on the gradient kinds being numbered no higher than pkEllipse; any
// larger value is filled as a pattern.
void TPaintObjData::FillMask(TImg& image, const uint8_t* mask, const TDrawObjData& figure) {
    if (BlendMode == kPaintNoFill || !mask || image.IsEmpty()) return;
    if (Kind == pkFlat)
        FillFlat(image, mask);
    else if (Kind <= pkEllipse)
        FillGradient(image, mask, figure);
    else
        FillPattern(image, mask, figure);
}

// Returns the one pixel value that a fully masked pixel ends up with, or 0 when that depends on
// the destination. Black comes back as 0xFF000000, so it can't be mistaken for 0.
uint32_t TPaintObjData::SolidFill() const {
    if (BlendMode == kPaintNoFill || Kind != pkFlat) return 0;
    const int d = StyleOpacity(Owner);
    // An opaque paint covers fully masked pixels whatever was there.
    return (d * 255 + 128) / 255 < 255 ? 0 : 0xFF000000u | (Color & 0x00FFFFFFu);
}

void TPaintObjData::FillFlat(TImg& image, const uint8_t* mask) {
    if (!mask || image.IsEmpty()) return;
    const int d = StyleOpacity(Owner);
    const auto one = [&](int32_t, int32_t, int c, uint32_t& px) { BlendFillPixel(px, Color, (d * c + 128) / 255); };
    if ((d * 255 + 128) / 255 < 255) return ForMaskedPixels(image, mask, one);
    const uint32_t solid = 0xFF000000u | (Color & 0x00FFFFFFu);
    // Writing the solid value directly equals blending at weight 255: k is then 0 and the alpha
    // becomes 255 whatever it was.
    ForMaskedRuns(image, mask, one, [&](int32_t, int32_t, uint32_t* px) { std::fill_n(px, 8, solid); });
}

void TPaintObjData::FillGradient(TImg& image, const uint8_t* mask, const TDrawObjData& figure) {
    if (!mask || image.IsEmpty()) return;
    const double mx = TObj::GetMagX(Owner), my = TObj::GetMagY(Owner);
    // Multiplies the first colour's weight below: a ratio of 2 turns 100 into 200 and anything
    // from 128 up into 255, while a negative ratio turns every weight into 0.
    const double ratio = my != 0.0 ? mx / my : 1.0;
    int64_t w = figure.FillWidth, h = figure.FillHeight;
    const double angle = Owner->Angle;
    if (Kind == pkEllipse) {
        // Half of the enlarged size is the ellipse's reach, so an unturned fill area stays inside
        // it even at its corners: u / W and v / H are 1/3 there, a distance of about 0.47, below
        // the 0.5 limit.
        w = TruncTo64(1.5 * double(w));
        h = TruncTo64(1.5 * double(h));
    } else if (angle != 0.0) {
        // A square of 1.5 times the longer side holds the area at any angle, as its diagonal is at
        // most 1.42 times that side. An area of 100 by 60 gives 150 by 150.
        w = h = TruncTo64(1.5 * double(std::max(w, h)));
    }
    // Both sizes are divisors below.
    if (w == 0 || h == 0) return;
    const double W = double(w), H = double(h);
    // From here to 1, twice the ellipse distance fades out: the last pixel along the shorter half
    // axis. For a size of 150, e is about 0.987.
    const double e = 1.0 - 2.0 / double(std::min(w, h));
    const int d = StyleOpacity(Owner);
    const TTurn turn{std::cos(angle), std::sin(angle), double(figure.FillCenterX),
                     double(figure.FillCenterY)};
    ForMaskedPixels(image, mask, [&](int32_t x, int32_t y, int c, uint32_t& px) {
        double u, v;
        turn.At(x, y, u, v);
        double dist = 0.0;
        int64_t pos;
        if (Kind == pkLinear) {
            // Runs from 0 at v = -H/2 (first colour in full) through 128 at the centre to 255 at v
            // = H/2 (second colour, or nothing).
            pos = TruncTo64(255.0 * v / H + 128.0);
        } else if (Kind == pkBox) {
            // 0 at the centre and 255 at the edge, where the larger ratio is 0.5. At 0.51 it is
            // 260, which wraps to 4, so the colours start over.
            pos = TruncTo64(510.0 * std::max(std::fabs(u) / W, std::fabs(v) / H));
        } else {
            dist = std::sqrt((u / W) * (u / W) + (v / H) * (v / H));
            if (dist > 0.5) return;
            pos = TruncTo64(510.0 * dist);
        }
        // The position wraps as a byte.
        int t = 255 - int(uint8_t(pos & 0xFF));
        // A mirrored paint (negative ratio) keeps the weight inside 0..255.
        if (t * ratio < 255.0)
            t = std::max(0, int(t * ratio));
        else
            t = 255;
        const int t2 = 255 - t;
        uint32_t rgb;
        int a;
        if (UseColor2) {
            rgb = 0;
            for (int sh = 0; sh < 24; sh += 8)
                rgb |= uint32_t((Channel(Color, sh) * t + Channel(Color2, sh) * t2) / 255) << sh;
            a = (d * c + 128) / 255;
            if (Kind == pkEllipse && 2.0 * dist > e) a = int(a * (1.0 - 2.0 * dist) / (1.0 - e));
        } else {
            // Without a second colour the gradient runs in opacity instead: t joins the weight as
            // a third factor, hence the division by 255 squared.
            rgb = Color & 0x00FFFFFFu;
            a = (d * c * t + 32640) / 65025;
        }
        BlendFillPixel(px, rgb, a);
    });
}

void TPaintObjData::FillPattern(TImg& image, const uint8_t* mask, const TDrawObjData& figure) {
    if (!mask || image.IsEmpty() || Owner->Width == 0 || Owner->Height == 0) return;
    const double fw = std::floor(std::fabs(TObj::GetMagX(Owner) * Owner->Width * figure.FillScale) + 0.5);
    const double fh = std::floor(std::fabs(TObj::GetMagY(Owner) * Owner->Height * figure.FillScale) + 0.5);
    // Written as a negated test so that NaN is refused too. The upper limit keeps the casts and
    // the 64-bit product below in range.
    if (!(fw >= 1.0) || !(fh >= 1.0) || fw > 65536.0 || fh > 65536.0) return;
    const int32_t W = int32_t(fw), H = int32_t(fh);
    if (int64_t(W) * H > TImg::MaxPixels) return;
    const int32_t hw = W / 2, hh = H / 2;
    TImg tile(-hw, -hh, W - hw, H - hh);
    if (tile.IsEmpty()) return;
    // With an odd size the tile's middle lies half a pixel off its origin, which the offsets make
    // up for: W = 5 spans -2 to 3 and gives 0.5. An even size gives 0.
    DrawOwnChildren(Owner, tile, double(W) / Owner->Width, double(H) / Owner->Height, (W - 2 * hw) / 2.0,
                    -(H - 2 * hh) / 2.0, 0.0, 255);
    const int d = StyleOpacity(Owner);
    const TTurn turn{std::cos(Owner->Angle), std::sin(Owner->Angle), double(figure.FillCenterX),
                     double(figure.FillCenterY)};
    ForMaskedPixels(image, mask, [&](int32_t x, int32_t y, int c, uint32_t& px) {
        double u, v;
        turn.At(x, y, u, v);
        // The half tile puts the tile's middle on the fill centre, and the thousand whole tiles
        // keep the sum positive, so that truncation rounds the same way on both sides of the
        // centre. With W = 10, u = 0 gives column 5 and u = -6 gives 9. Only further out than that
        // can the remainder be negative.
        int64_t col = TruncTo64(1000.5 * W + u) % W, line = TruncTo64(1000.5 * H + v) % H;
        if (col < 0) col += W;
        if (line < 0) line += H;
        const uint32_t p = tile.At(int32_t(col), int32_t(line));
        const int alpha = int(p >> 24);
        uint32_t rgb = Tint ? (Color & 0x00FFFFFFu) : (p & 0x00FFFFFFu);
        int a;
        // The tile is laid over the second colour, so its transparent pixels show that colour and
        // its alpha no longer thins the paint. Otherwise the alpha goes into the weight and the
        // destination shows through.
        if (UseColor2) {
            uint32_t mixed = 0;
            for (int sh = 0; sh < 24; sh += 8)
                mixed |= uint32_t((Channel(rgb, sh) * alpha + Channel(Color2, sh) * (255 - alpha)) / 255)
                         << sh;
            rgb = mixed;
            a = (d * c + 128) / 255;
        } else {
            a = (c * alpha * d + 32640) / 65025;
        }
        BlendFillPixel(px, rgb, a);
    });
}

// ---------------------------------------------------------------------------------------------
// Preview and icon

std::unique_ptr<TImg> TPaintObjData::MakePreview(double s) {
    if (IsPattern()) {
        TObj* frame = Owner->Parent ? Owner->Parent : Owner;
        const TRect r = TObj::GetScaledRect(Owner, frame, s);
        const int64_t w = int64_t(r.Right) - r.Left - 1, h = int64_t(r.Bottom) - r.Top - 1;
        // Rounded up to whole halves, so the image is even-sized and centred on its origin: w = 5
        // gives hw = 3, six columns.
        const int64_t hw = (w + 1) / 2, hh = (h + 1) / 2;
        if (hw <= 0 || hh <= 0 || Owner->Width == 0 || Owner->Height == 0 || 4 * hw * hh > TImg::MaxPixels)
            return std::make_unique<TImg>(EmptyStyleImage());
        auto img = std::make_unique<TImg>(int32_t(-hw), int32_t(-hh), int32_t(hw), int32_t(hh));
        if (img->IsEmpty()) return std::make_unique<TImg>(EmptyStyleImage());
        DrawOwnChildren(Owner, *img, double(img->Width) / Owner->Width, double(img->Height) / Owner->Height,
                        0.0, 0.0, std::nullopt, 255);
        // Tinted before the backdrop goes in, so the second colour keeps its own hue.
        if (Tint) TintKeepAlpha(*img, Color);
        if (UseColor2) {
            auto back =
                std::make_unique<TImg>(img->Rect.Left, img->Rect.Top, img->Rect.Right, img->Rect.Bottom);
            back->Fill(0xFF000000u | (Color2 & 0x00FFFFFFu));
            back->DrawCenteredAt(0, 0, *img);
            return back;
        }
        return img;
    }
    auto img = std::make_unique<TImg>(-16, -16, 17, 17);
    if (img->IsEmpty()) return img;
    if (Kind == pkFlat) {
        img->Fill(0xFF000000u | (Color & 0x00FFFFFFu));
        return img;
    }
    const double c = std::cos(Owner->Angle), sn = std::sin(Owner->Angle);
    for (int j = -16; j <= 16; ++j)
        for (int i = -16; i <= 16; ++i) {
            // The same turn as TTurn::At, here around the preview's middle pixel.
            const double g = i * c - j * sn, f = i * sn + j * c;
            if (g < -16 || g > 16 || f < -16 || f > 16) continue;
            double p;
            if (Kind == pkLinear) {
                p = (16 - f) / 32;
            } else if (Kind == pkBox) {
                p = 1 - std::max(std::fabs(g), std::fabs(f)) / 16;
            } else {
                const double r = std::hypot(g, f);
                if (r > 16) continue;
                p = 1 - r / 16;
            }
            uint32_t px = 0;
            for (int sh = 0; sh < 24; sh += 8) {
                // p is the first colour's share. With no second colour the preview runs to mid
                // grey, where the fill itself would turn transparent.
                const double base = UseColor2 ? Channel(Color2, sh) : 128;
                px |= uint32_t(int(base * (1 - p) + Channel(Color, sh) * p)) << sh;
            }
            // The ellipse's outer tenth fades: p = 0.05 gives alpha 127, and 0.1 reaches 255.
            const uint32_t alpha = (Kind == pkEllipse && p < 0.1) ? uint32_t(int(p * 2550)) : 255u;
            img->At(i + 16, j + 16) = (alpha << 24) | px;
        }
    return img;
}

TImg TPaintObjData::MakeIcon() {
    TImg icon = NewIcon();
    const double scale = IsPattern() ? IconPreviewScale(Owner) : 1.0;
    if (std::unique_ptr<TImg> preview = MakePreview(scale)) {
        if (IsPattern())
            icon.DrawCenteredAt(-7, 6, *preview);
        else
            icon.DrawCenteredAt(0, 0, *preview);
    }
    const int d = StyleOpacity(Owner);
    // Opacity 0..255 maps to 64..255, so a faint paint still gets a visible level; opacity 0 takes
    // key 0 instead.
    const uint32_t level = uint32_t(64 + d * 3 / 4);
    const uint32_t key = d == 0 ? 0u : (level << 8) | level;
    StampToolPicture(icon, ToolPicture(13 + BlendMode), 0, 0, 8, 15, key);
    if (scale < 1.0) MarkReducedPreview(icon);
    return icon;
}

// ---------------------------------------------------------------------------------------------
// Registration

std::unique_ptr<TKindData> CreatePaintObjData(TObj* part) {
    return std::make_unique<TPaintObjData>(part);
}

bool TPaintObjData::GetField(TKindField field, int32_t& value) {
    switch (field) {
    case TKindField::PaintColour1: value = int32_t(Color & 0xFFFFFF); return true;
    case TKindField::PaintColour2: value = int32_t(Color2 & 0xFFFFFF); return true;
    case TKindField::PaintBlendMode: value = BlendMode; return true;
    case TKindField::PaintUseColour2: value = UseColor2; return true;
    default: return false;
    }
}

// Colours lose their top byte and the flag becomes 0 or 1, whatever value comes in. An unknown
// field changes nothing and returns false.
bool TPaintObjData::SetField(TKindField field, int32_t value) {
    switch (field) {
    case TKindField::PaintColour1: Color = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::PaintColour2: Color2 = uint32_t(value) & 0xFFFFFF; return true;
    case TKindField::PaintBlendMode: BlendMode = uint8_t(value); return true;
    case TKindField::PaintUseColour2: UseColor2 = value != 0 ? 1 : 0; return true;
    default: return false;
    }
}

void InstallPaintObjKind() {
    TKindInfo info;
    info.Name = "Paint";
    info.Flags = kfStyle | kfIconSize;
    info.Role = TKindRole::Paint;
    RegisterKind(okPaint, CreatePaintObjData, info);
}

// Gives null for a null part, another kind or missing data. The part keeps ownership, so the
// pointer is good only as long as its KindData.
TPaintObjData* PaintObjData(TObj* part) {
    if (!part || part->Kind != okPaint || !part->KindData) return nullptr;
    return dynamic_cast<TPaintObjData*>(part->KindData.get());
}
