// The metafile player: each record kind drawn from a small file written here (pixel probes and
// golden pictures), header and palette reading, and hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRectF>

#include "imaging/ImageCodec.h"
#include "imaging/Metafile.h"
#include "imaging/MetafileBuilder.h"
#include "model/Image.h"
#include "parts/GoldenImage.h"

namespace {

void EnsureApp() {
    static int argc = 1;
    static char name[] = "test_imaging";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
    }
}

TImg Play(const std::vector<uint8_t>& bytes, int w = 48, int h = 48, bool* ok = nullptr) {
    EnsureApp();
    QImage surface(w, h, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    bool drawn;
    {
        QPainter p(&surface);
        drawn = DrawMetafile(p, bytes.data(), bytes.size(), QRectF(0, 0, w, h));
    }
    if (ok) *ok = drawn;
    TImg img;
    FromBitmap(img, surface, false);
    return img;
}

int32_t FloatBits(float f) {
    int32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kCyan = 0x00FFFF;
constexpr int32_t kNullPen = int32_t(0x80000008u);

// EMF with a solid brush of the colour selected (object 1) and no pen.
EmfBuilder EmfFill(uint32_t colour) {
    EmfBuilder b(48, 48);
    b.Rec(39, {1, 0, Cref(colour), 0}).Rec(37, {1}).Rec(37, {kNullPen});
    return b;
}
// EMF with a solid pen of the colour and width selected (object 2).
EmfBuilder EmfPen(uint32_t colour, int width) {
    EmfBuilder b(48, 48);
    b.Rec(38, {2, 0, width, 0, Cref(colour)}).Rec(37, {2});
    return b;
}
// EMF with a green brush and a window of 100 x 100 on the viewport of 48 x 48.
EmfBuilder EmfAnisotropic() {
    return EmfFill(kGreen).Rec(17, {8}).Rec(9, {100, 100}).Rec(11, {48, 48});
}
// WMF with a solid brush (object 0) and no pen (object 1).
WmfBuilder WmfFill(uint32_t colour) {
    WmfBuilder b(48, 48);
    b.Rec(0x02FC, {0, WmfBuilder::Lo(colour), WmfBuilder::Hi(colour), 0}).Rec(0x012D, {0});
    b.Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1});
    return b;
}

// A stretched DIB record: the n x n pixels (rows top-down) onto the rectangle at x, y of w x h,
// through the raster operation.
EmfBuilder& EmfDib(EmfBuilder& b, int x, int y, int w, int h, int n, const std::vector<uint32_t>& px,
                   uint32_t rop = 0x00CC0020) {
    std::vector<uint8_t> bits;
    const std::vector<uint8_t> head = MakeDib24(n, n, px, &bits);
    std::vector<uint8_t> p;
    for (int32_t v : {0, 0, 47, 47, x, y, 0, 0, n, n, 80, 40, 120, int32_t(bits.size()), 0, int32_t(rop), w, h})
        PutU32(p, uint32_t(v));
    p.insert(p.end(), head.begin(), head.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return b.Raw(81, p);
}
WmfBuilder& WmfDib(WmfBuilder& b, int x, int y, int w, int h, int n, const std::vector<uint32_t>& px,
                   uint32_t rop = 0x00CC0020) {
    std::vector<uint8_t> bits;
    const std::vector<uint8_t> head = MakeDib24(n, n, px, &bits);
    std::vector<uint8_t> p;
    for (int v : {int(rop & 0xFFFF), int(rop >> 16), 0, n, n, 0, 0, h, w, y, x}) PutU16(p, uint32_t(v));
    p.insert(p.end(), head.begin(), head.end());
    p.insert(p.end(), bits.begin(), bits.end());
    return b.Raw(0x0F43, p);
}

std::vector<uint8_t> EmfStretchDib() {
    EmfBuilder b(48, 48);
    return EmfDib(b, 0, 0, 48, 48, 2, {kRed, kGreen, kBlue, kWhite}).Finish();
}

std::vector<uint8_t> WmfStretchDib() {
    WmfBuilder b(48, 48);
    return WmfDib(b, 0, 0, 48, 48, 2, {kRed, kGreen, kBlue, kWhite}).Finish();
}

// A poly-draw record: points (32-bit, or 16-bit for the short record) and their type bytes.
std::vector<uint8_t> PolyDrawPayload(bool small, std::initializer_list<int32_t> xy, std::initializer_list<uint8_t> types) {
    std::vector<uint8_t> p;
    for (int k = 0; k < 4; ++k) PutU32(p, 0);
    PutU32(p, uint32_t(types.size()));
    for (int32_t v : xy) small ? PutU16(p, uint32_t(v) & 0xFFFF) : PutU32(p, uint32_t(v));
    p.insert(p.end(), types.begin(), types.end());
    return p;
}

// A path of one line from (4, 24) to (44, 24), widened with a pen 8 wide.
EmfBuilder EmfWidenedLine() {
    EmfBuilder b(48, 48);
    b.Rec(38, {2, 0, 8, 0, Cref(kRed)}).Rec(37, {2}).Rec(39, {1, 0, Cref(kBlue), 0}).Rec(37, {1});
    b.Rec(59, {}).Rec(27, {4, 24}).Rec(54, {44, 24}).Rec(60, {}).Rec(66, {0, 0, 48, 48});
    return b;
}

struct Probe {
    int X, Y;
    uint32_t Pixel; // 0xAARRGGBB; 0 transparent
};
struct Case {
    const char* Name;
    std::function<std::vector<uint8_t>()> Make;
    std::vector<Probe> Probes;
};

constexpr uint32_t Opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

const std::vector<Case>& Cases() {
    static const std::vector<Case> cases = {
        {"emf_rectangle", [] { return EmfFill(kWhite).Rec(43, {8, 8, 40, 40}).Finish(); },
         {{24, 24, Opaque(kWhite)}, {2, 2, 0}, {44, 44, 0}}},
        {"emf_ellipse", [] { return EmfFill(kCyan).Rec(42, {4, 4, 44, 44}).Finish(); },
         {{24, 24, Opaque(kCyan)}, {6, 6, 0}}},
        {"emf_polygon16",
         [] {
             auto b = EmfFill(kRed);
             std::vector<uint8_t> p;
             for (int32_t v : {0, 0, 0, 0, 3}) PutU32(p, uint32_t(v));
             for (int v : {0, 0, 47, 0, 0, 47}) PutU16(p, uint32_t(v));
             return b.Raw(86, p).Finish();
         },
         {{5, 5, Opaque(kRed)}, {40, 40, 0}}},
        {"emf_polypolygon",
         [] {
             auto b = EmfFill(kBlue);
             std::vector<uint8_t> p;
             for (int32_t v : {0, 0, 0, 0, 2, 8, 4, 4, 4, 4, 44, 4, 44, 44, 4, 44, 16, 16, 32, 16, 32, 32, 16, 32})
                 PutU32(p, uint32_t(v));
             return b.Raw(8, p).Finish();
         },
         {{8, 8, Opaque(kBlue)}, {24, 24, 0}, {46, 46, 0}}},
        {"emf_polyline", [] { return EmfPen(kGreen, 4).Poly(4, {4, 24, 44, 24}).Finish(); },
         {{24, 24, Opaque(kGreen)}, {24, 10, 0}}},
        {"emf_bezier", [] { return EmfPen(kRed, 3).Poly(2, {4, 40, 4, 4, 44, 4, 44, 40}).Finish(); },
         {{24, 13, Opaque(kRed)}, {24, 30, 0}}},
        {"emf_roundrect", [] { return EmfFill(kGreen).Rec(44, {8, 8, 40, 40, 12, 12}).Finish(); },
         {{24, 24, Opaque(kGreen)}, {8, 8, 0}}},
        {"emf_pie", [] { return EmfFill(kRed).Rec(47, {4, 4, 44, 44, 44, 24, 24, 4}).Finish(); },
         {{34, 14, Opaque(kRed)}, {14, 34, 0}, {14, 14, 0}}},
        {"emf_chord", [] { return EmfFill(kRed).Rec(46, {4, 4, 44, 44, 44, 24, 24, 4}).Finish(); },
         {{38, 14, Opaque(kRed)}, {30, 14, 0}}},
        {"emf_arc", [] { return EmfPen(kBlue, 3).Rec(45, {4, 4, 44, 44, 44, 24, 24, 4}).Finish(); },
         {{38, 10, Opaque(kBlue)}, {10, 38, 0}, {24, 24, 0}}},
        {"emf_lineto", [] { return EmfPen(kRed, 3).Rec(27, {4, 4}).Rec(54, {44, 44}).Finish(); },
         {{24, 24, Opaque(kRed)}, {40, 8, 0}}},
        {"emf_stretchdibits", EmfStretchDib,
         {{12, 12, Opaque(kRed)}, {36, 12, Opaque(kGreen)}, {12, 36, Opaque(kBlue)}, {36, 36, Opaque(kWhite)}}},
        {"emf_clip", [] { return EmfFill(kRed).Rec(30, {0, 0, 24, 48}).Rec(43, {0, 0, 48, 48}).Finish(); },
         {{12, 24, Opaque(kRed)}, {36, 24, 0}}},
        {"emf_world_transform",
         [] {
             return EmfFill(kBlue)
                 .Rec(35, {FloatBits(0.5f), 0, 0, FloatBits(0.5f), 0, 0})
                 .Rec(43, {0, 0, 48, 48})
                 .Finish();
         },
         {{12, 12, Opaque(kBlue)}, {36, 36, 0}}},
        {"emf_modify_world_transform",
         [] {
             // Scale by one half, then move by 24 (right multiply): the square lands lower right.
             return EmfFill(kBlue)
                 .Rec(35, {FloatBits(0.5f), 0, 0, FloatBits(0.5f), 0, 0})
                 .Rec(36, {FloatBits(1), 0, 0, FloatBits(1), FloatBits(24), FloatBits(24), 3})
                 .Rec(43, {0, 0, 48, 48})
                 .Finish();
         },
         {{36, 36, Opaque(kBlue)}, {12, 12, 0}}},
        {"emf_save_restore",
         [] {
             return EmfFill(kRed)
                 .Rec(33, {})
                 .Rec(39, {3, 0, Cref(kBlue), 0})
                 .Rec(37, {3})
                 .Rec(30, {0, 0, 1, 1})
                 .Rec(34, {-1})
                 .Rec(43, {0, 0, 48, 48})
                 .Finish();
         },
         {{24, 24, Opaque(kRed)}, {40, 40, Opaque(kRed)}}},
        {"emf_anisotropic",
         [] {
             return EmfAnisotropic().Rec(43, {50, 0, 100, 50}).Finish();
         },
         {{36, 12, Opaque(kGreen)}, {12, 36, 0}}},
        {"emf_hatch",
         [] {
             auto b = EmfBuilder(48, 48);
             return b.Rec(39, {1, 2, Cref(kRed), 4})
                 .Rec(37, {1})
                 .Rec(37, {kNullPen})
                 .Rec(18, {1})
                 .Rec(43, {0, 0, 48, 48})
                 .Finish();
         },
         {}},
        {"emf_dashed_pen",
         [] {
             auto b = EmfBuilder(48, 48);
             return b.Rec(38, {2, 1, 2, 0, Cref(kBlue)}).Rec(37, {2}).Poly(4, {0, 24, 48, 24}).Finish();
         },
         {{24, 10, 0}}},
        {"emf_path_fill",
         [] {
             return EmfFill(kBlue)
                 .Rec(59, {})
                 .Rec(27, {4, 4})
                 .Poly(6, {44, 4, 44, 44})
                 .Rec(54, {4, 44})
                 .Rec(61, {})
                 .Rec(60, {})
                 .Rec(62, {0, 0, 48, 48})
                 .Finish();
         },
         {{24, 24, Opaque(kBlue)}, {40, 40, Opaque(kBlue)}, {2, 24, 0}, {46, 24, 0}}},
        {"emf_path_unfinished",
         [] {
             // Figures between the start and end of a path are not drawn by themselves.
             return EmfFill(kBlue).Rec(59, {}).Rec(43, {0, 0, 48, 48}).Rec(60, {}).Finish();
         },
         {{24, 24, 0}}},
        {"emf_clip_path",
         [] {
             return EmfFill(kRed)
                 .Rec(59, {})
                 .Poly(3, {0, 0, 47, 0, 0, 47})
                 .Rec(60, {})
                 .Rec(67, {5})
                 .Rec(43, {0, 0, 48, 48})
                 .Finish();
         },
         {{5, 5, Opaque(kRed)}, {40, 40, 0}}},
        {"emf_arc_clockwise",
         [] { return EmfPen(kBlue, 3).Rec(57, {2}).Rec(45, {4, 4, 44, 44, 44, 24, 24, 4}).Finish(); },
         {{38, 10, 0}, {10, 38, Opaque(kBlue)}}},
        {"wmf_pattern_brush",
         [] {
             // A 2 x 2 pattern of red and green, tiled over the rectangle.
             std::vector<uint8_t> bits;
             std::vector<uint8_t> p;
             PutU16(p, 5);
             PutU16(p, 0);
             const std::vector<uint8_t> head = MakeDib24(2, 2, {kRed, kGreen, kGreen, kRed}, &bits);
             p.insert(p.end(), head.begin(), head.end());
             p.insert(p.end(), bits.begin(), bits.end());
             WmfBuilder b(48, 48);
             return b.Raw(0x0142, p).Rec(0x012D, {0}).Rec(0x02FA, {5, 0, 0, 0, 0}).Rec(0x012D, {1})
                 .Rec(0x041B, {48, 48, 0, 0})
                 .Finish();
         },
         {{24, 24, Opaque(kRed)}, {25, 24, Opaque(kGreen)}, {24, 25, Opaque(kGreen)}}},
        {"wmf_rectangle", [] { return WmfFill(kWhite).Rec(0x041B, {40, 40, 8, 8}).Finish(); },
         {{24, 24, Opaque(kWhite)}, {2, 2, 0}}},
        {"wmf_ellipse", [] { return WmfFill(kCyan).Rec(0x0418, {44, 44, 4, 4}).Finish(); },
         {{24, 24, Opaque(kCyan)}, {6, 6, 0}}},
        {"wmf_polygon", [] { return WmfFill(kRed).Rec(0x0324, {3, 0, 0, 47, 0, 0, 47}).Finish(); },
         {{5, 5, Opaque(kRed)}, {40, 40, 0}}},
        {"wmf_polypolygon",
         [] {
             return WmfFill(kBlue)
                 .Rec(0x0538, {2, 4, 4, 4, 4, 44, 4, 44, 44, 4, 44, 16, 16, 32, 16, 32, 32, 16, 32})
                 .Finish();
         },
         {{8, 8, Opaque(kBlue)}, {24, 24, 0}}},
        {"wmf_pie", [] { return WmfFill(kRed).Rec(0x081A, {4, 24, 24, 44, 44, 44, 4, 4}).Finish(); },
         {{34, 14, Opaque(kRed)}, {14, 34, 0}}},
        {"wmf_chord", [] { return WmfFill(kRed).Rec(0x0830, {4, 24, 24, 44, 44, 44, 4, 4}).Finish(); },
         {{38, 14, Opaque(kRed)}, {30, 14, 0}}},
        {"wmf_roundrect", [] { return WmfFill(kGreen).Rec(0x061C, {12, 12, 40, 40, 8, 8}).Finish(); },
         {{24, 24, Opaque(kGreen)}, {8, 8, 0}}},
        {"wmf_polyline_pen",
         [] {
             WmfBuilder b(48, 48);
             return b.Rec(0x02FA, {0, 4, 0, WmfBuilder::Lo(kGreen), WmfBuilder::Hi(kGreen)})
                 .Rec(0x012D, {0})
                 .Rec(0x0325, {2, 4, 24, 44, 24})
                 .Finish();
         },
         {{24, 24, Opaque(kGreen)}, {24, 10, 0}}},
        {"wmf_moveto_lineto",
         [] {
             WmfBuilder b(48, 48);
             return b.Rec(0x02FA, {0, 3, 0, WmfBuilder::Lo(kRed), WmfBuilder::Hi(kRed)})
                 .Rec(0x012D, {0})
                 .Rec(0x0214, {4, 4})
                 .Rec(0x0213, {44, 44})
                 .Finish();
         },
         {{24, 24, Opaque(kRed)}, {40, 8, 0}}},
        {"wmf_stretchdib", WmfStretchDib,
         {{12, 12, Opaque(kRed)}, {36, 12, Opaque(kGreen)}, {12, 36, Opaque(kBlue)}, {36, 36, Opaque(kWhite)}}},
        {"wmf_window", [] { return WmfFill(kGreen).Rec(0x020B, {0, 0}).Rec(0x020C, {100, 100}).Rec(0x041B, {50, 100, 0, 50}).Finish(); },
         {{36, 12, Opaque(kGreen)}, {12, 36, 0}}},
        {"wmf_save_clip_restore",
         [] {
             return WmfFill(kRed)
                 .Rec(0x001E, {})
                 .Rec(0x0416, {48, 24, 0, 0})
                 .Rec(0x041B, {48, 48, 0, 0})
                 .Rec(0x0127, {-1})
                 .Rec(0x02FC, {0, WmfBuilder::Lo(kBlue), WmfBuilder::Hi(kBlue), 0})
                 .Rec(0x012D, {2})
                 .Rec(0x041B, {8, 48, 0, 24})
                 .Finish();
         },
         {{12, 24, Opaque(kRed)}, {36, 24, 0}, {36, 4, Opaque(kBlue)}}},
        {"wmf_viewport",
         [] {
             // The viewport half the frame's size at its centre: the whole window lands there.
             return WmfFill(kGreen).Rec(0x020E, {24, 24}).Rec(0x020D, {24, 24}).Rec(0x041B, {48, 48, 0, 0}).Finish();
         },
         {{36, 36, Opaque(kGreen)}, {12, 12, 0}, {36, 12, 0}, {12, 36, 0}}},
        {"wmf_offset_scale",
         [] {
             // The window doubled and moved right by 48: the logical rectangle 48..96 fills the
             // left half; the viewport then moved right by 24 and halved puts the same rectangle
             // into the top of the third quarter.
             return WmfFill(kBlue)
                 .Rec(0x0410, {1, 2, 1, 2})
                 .Rec(0x020F, {0, 48})
                 .Rec(0x041B, {96, 96, 0, 48})
                 .Rec(0x02FC, {0, WmfBuilder::Lo(kRed), WmfBuilder::Hi(kRed), 0})
                 .Rec(0x012D, {2})
                 .Rec(0x0211, {0, 24})
                 .Rec(0x0412, {2, 1, 2, 1})
                 .Rec(0x041B, {96, 96, 0, 48})
                 .Finish();
         },
         {{12, 24, Opaque(kBlue)}, {30, 12, Opaque(kRed)}, {30, 36, 0}, {42, 12, 0}}},
        {"wmf_isotropic",
         [] {
             // A window twice as wide as high keeps its shape: it fills the top half only.
             return WmfFill(kRed).Rec(0x0103, {7}).Rec(0x020C, {50, 100}).Rec(0x041B, {50, 100, 0, 0}).Finish();
         },
         {{24, 12, Opaque(kRed)}, {24, 36, 0}}},
        {"emf_scale_extents",
         [] {
             return EmfAnisotropic()
                 .Rec(32, {2, 1, 1, 1})
                 .Rec(31, {1, 1, 1, 2})
                 .Rec(43, {0, 0, 200, 100})
                 .Finish();
         },
         {{24, 12, Opaque(kGreen)}, {24, 36, 0}}},
        {"emf_polydraw",
         [] {
             // Move, line, line and close: the closing line is drawn, nothing is filled.
             return EmfPen(kRed, 3).Raw(56, PolyDrawPayload(false, {4, 4, 44, 4, 44, 44}, {6, 2, 3})).Finish();
         },
         {{24, 4, Opaque(kRed)}, {44, 24, Opaque(kRed)}, {24, 24, Opaque(kRed)}, {4, 24, 0}, {34, 14, 0}}},
        {"emf_polydraw16_bezier",
         [] {
             return EmfPen(kBlue, 3)
                 .Rec(27, {4, 40})
                 .Raw(92, PolyDrawPayload(true, {4, 4, 44, 4, 44, 40}, {4, 4, 4}))
                 .Finish();
         },
         {{24, 13, Opaque(kBlue)}, {24, 30, 0}}},
        {"emf_polydraw_path_fill",
         [] {
             return EmfFill(kBlue)
                 .Rec(59, {})
                 .Raw(56, PolyDrawPayload(false, {4, 4, 44, 4, 44, 44}, {6, 2, 3}))
                 .Rec(60, {})
                 .Rec(62, {0, 0, 48, 48})
                 .Finish();
         },
         {{34, 14, Opaque(kBlue)}, {14, 34, 0}}},
        {"emf_flatten",
         [] {
             return EmfPen(kRed, 3)
                 .Rec(59, {})
                 .Rec(27, {4, 40})
                 .Poly(5, {4, 4, 44, 4, 44, 40})
                 .Rec(60, {})
                 .Rec(65, {})
                 .Rec(64, {0, 0, 48, 48})
                 .Finish();
         },
         {{24, 13, Opaque(kRed)}, {24, 30, 0}}},
        {"emf_widen_fill",
         [] {
             // The widened line filled: a band 8 high in the brush's colour.
             return EmfWidenedLine().Rec(62, {0, 0, 48, 48}).Finish();
         },
         {{24, 24, Opaque(kBlue)}, {24, 21, Opaque(kBlue)}, {24, 27, Opaque(kBlue)}, {24, 14, 0}, {24, 34, 0}}},
        {"emf_widen_stroke",
         [] {
             // The widened line stroked with a thin pen: its outline only.
             return EmfWidenedLine().Rec(38, {3, 0, 1, 0, Cref(kRed)}).Rec(37, {3}).Rec(64, {0, 0, 48, 48}).Finish();
         },
         {{24, 24, 0}, {24, 14, 0}}},
        {"emf_mask_blit",
         [] {
             // A mask ANDed in, then the picture ORed over it: only the masked corner shows,
             // the paper around it stays transparent.
             EmfBuilder b(48, 48);
             EmfDib(b, 0, 0, 48, 48, 2, {0, kWhite, kWhite, kWhite}, 0x008800C6);
             return EmfDib(b, 0, 0, 48, 48, 2, {kRed, 0, 0, 0}, 0x00EE0086).Finish();
         },
         {{12, 12, Opaque(kRed)}, {36, 12, 0}, {12, 36, 0}, {36, 36, 0}}},
        {"emf_rop2_xor_pen",
         [] {
             return EmfFill(kRed)
                 .Rec(43, {0, 0, 24, 48})
                 .Rec(38, {2, 0, 4, 0, Cref(kBlue)})
                 .Rec(37, {2})
                 .Rec(20, {7})
                 .Poly(4, {4, 24, 44, 24})
                 .Finish();
         },
         {{12, 24, Opaque(0xFF00FF)}, {36, 24, Opaque(0xFFFF00)}, {12, 8, Opaque(kRed)}, {36, 8, 0}}},
    };
    return cases;
}

} // namespace

TEST(MetafilePlayer, EachRecordKindDrawsWhatItSays) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.Name);
        bool ok = false;
        const TImg img = Play(c.Make(), 48, 48, &ok);
        ASSERT_TRUE(ok);
        for (const Probe& p : c.Probes)
            EXPECT_EQ(img.At(p.X, p.Y), p.Pixel) << "at " << p.X << "," << p.Y;
        ExpectGolden(img, "imaging/golden", c.Name);
    }
}

TEST(MetafilePlayer, HatchAndDashesLeaveGaps) {
    for (const char* name : {"emf_hatch", "emf_dashed_pen"}) {
        SCOPED_TRACE(name);
        for (const Case& c : Cases()) {
            if (std::string(c.Name) != name) continue;
            const TImg img = Play(c.Make());
            int covered = 0, empty = 0;
            const int y = name == std::string("emf_hatch") ? 20 : 24;
            for (int x = 0; x < 48; ++x) (img.At(x, y) >> 24 == 0xFF ? covered : empty) += 1;
            EXPECT_GT(covered, 4);
            EXPECT_GT(empty, 4);
        }
    }
}

// Mix modes and raster operations: the left half is red, the right half paper nothing has
// drawn on; a band across the middle is drawn through the operation. Paper counts as white, and
// a pixel the operation leaves unchanged stays as it was (paper stays transparent).
struct MixCase {
    uint32_t Rop;
    uint32_t OverRed, OverPaper; // 0xAARRGGBB
};
void ExpectMix(const TImg& img, const MixCase& c) {
    SCOPED_TRACE(testing::Message() << std::hex << "rop 0x" << c.Rop);
    EXPECT_EQ(img.At(12, 24), c.OverRed);
    EXPECT_EQ(img.At(36, 24), c.OverPaper);
    EXPECT_EQ(img.At(12, 8), Opaque(kRed));
    EXPECT_EQ(img.At(36, 8), 0u);
}

TEST(MetafilePlayer, PenAndBrushMixModesWorkOnEachPixel) {
    static const MixCase cases[] = {
        {1, Opaque(0), Opaque(0)},                      // black
        {4, Opaque(0xFFFF00), Opaque(0xFFFF00)},        // not the brush
        {3, Opaque(kRed), Opaque(0xFFFF00)},            // not brush and destination
        {5, Opaque(kBlue), Opaque(0)},                  // brush and not destination
        {6, Opaque(kCyan), Opaque(0)},                  // not destination
        {7, Opaque(0xFF00FF), Opaque(0xFFFF00)},        // brush xor destination
        {9, Opaque(0), Opaque(kBlue)},                  // brush and destination
        {11, Opaque(kRed), 0},                          // nothing
        {12, Opaque(0xFFFF00), 0},                      // not brush or destination
        {13, Opaque(kBlue), Opaque(kBlue)},             // the brush
        {15, Opaque(0xFF00FF), 0},                      // brush or destination
        {16, Opaque(kWhite), Opaque(kWhite)},           // white
    };
    for (const MixCase& c : cases) {
        auto emf = EmfFill(kRed).Rec(43, {0, 0, 24, 48}).Rec(39, {3, 0, Cref(kBlue), 0}).Rec(37, {3});
        ExpectMix(Play(emf.Rec(20, {int32_t(c.Rop)}).Rec(43, {0, 16, 48, 32}).Finish()), c);
        auto wmf = WmfFill(kRed).Rec(0x041B, {48, 24, 0, 0});
        wmf.Rec(0x02FC, {0, WmfBuilder::Lo(kBlue), WmfBuilder::Hi(kBlue), 0}).Rec(0x012D, {2});
        ExpectMix(Play(wmf.Rec(0x0104, {int32_t(c.Rop)}).Rec(0x041B, {32, 48, 16, 0}).Finish()), c);
    }
    // Modes out of range leave the last one set.
    auto emf = EmfFill(kRed).Rec(43, {0, 0, 24, 48}).Rec(39, {3, 0, Cref(kBlue), 0}).Rec(37, {3});
    ExpectMix(Play(emf.Rec(20, {7}).Rec(20, {0}).Rec(20, {17}).Rec(43, {0, 16, 48, 32}).Finish()),
              {7, Opaque(0xFF00FF), Opaque(0xFFFF00)});
}

TEST(MetafilePlayer, BlockTransfersMixSourcePatternAndDestination) {
    // Source: green; pattern: the blue brush.
    static const MixCase cases[] = {
        {0x00CC0020, Opaque(kGreen), Opaque(kGreen)},       // source copy
        {0x00EE0086, Opaque(0xFFFF00), 0},                  // source paint (or)
        {0x008800C6, Opaque(0), Opaque(kGreen)},            // source and
        {0x00660046, Opaque(0xFFFF00), Opaque(0xFF00FF)},   // source invert (xor)
        {0x00440328, Opaque(kGreen), Opaque(0)},            // source erase (and not destination)
        {0x00330008, Opaque(0xFF00FF), Opaque(0xFF00FF)},   // not source
        {0x001100A6, Opaque(kBlue), Opaque(0)},             // not source erase
        {0x00C000CA, Opaque(0), Opaque(0)},                 // merge copy (pattern and source)
        {0x00BB0226, Opaque(0xFF00FF), 0},                  // merge paint (not source or destination)
        {0x00F00021, Opaque(kBlue), Opaque(kBlue)},         // pattern copy
        {0x00FB0A09, Opaque(0xFF00FF), 0},                  // pattern paint
        {0x005A0049, Opaque(0xFF00FF), Opaque(0xFFFF00)},   // pattern invert
        {0x00550009, Opaque(kCyan), Opaque(0)},             // destination invert
        {0x00B8074A, Opaque(kBlue), Opaque(kCyan)},         // source picks pattern or destination
        {0x00000042, Opaque(0), Opaque(0)},                 // black
        {0x00FF0062, Opaque(kWhite), Opaque(kWhite)},       // white
        {0x00AA0029, Opaque(kRed), 0},                      // destination kept
    };
    for (const MixCase& c : cases) {
        auto emf = EmfFill(kRed).Rec(43, {0, 0, 24, 48}).Rec(39, {3, 0, Cref(kBlue), 0}).Rec(37, {3});
        ExpectMix(Play(EmfDib(emf, 0, 16, 48, 16, 1, {kGreen}, c.Rop).Finish()), c);
        auto wmf = WmfFill(kRed).Rec(0x041B, {48, 24, 0, 0});
        wmf.Rec(0x02FC, {0, WmfBuilder::Lo(kBlue), WmfBuilder::Hi(kBlue), 0}).Rec(0x012D, {2});
        ExpectMix(Play(WmfDib(wmf, 0, 16, 48, 16, 1, {kGreen}, c.Rop).Finish()), c);
    }
    // Without a bitmap: the pattern block transfer of placeable metafiles and the bit block
    // transfer of enhanced ones; operations that need a source draw nothing then.
    static const MixCase noSource[] = {
        {0x005A0049, Opaque(0xFF00FF), Opaque(0xFFFF00)},
        {0x00550009, Opaque(kCyan), Opaque(0)},
        {0x00F00021, Opaque(kBlue), Opaque(kBlue)},
        {0x00660046, Opaque(kRed), 0},
    };
    for (const MixCase& c : noSource) {
        auto wmf = WmfFill(kRed).Rec(0x041B, {48, 24, 0, 0});
        wmf.Rec(0x02FC, {0, WmfBuilder::Lo(kBlue), WmfBuilder::Hi(kBlue), 0}).Rec(0x012D, {2});
        const int32_t lo = int32_t(c.Rop & 0xFFFF), hi = int32_t(c.Rop >> 16);
        ExpectMix(Play(wmf.Rec(0x061D, {lo, hi, 16, 48, 16, 0}).Finish()), c);
        auto emf = EmfFill(kRed).Rec(43, {0, 0, 24, 48}).Rec(39, {3, 0, Cref(kBlue), 0}).Rec(37, {3});
        std::vector<uint8_t> blt;
        for (int32_t v : {0, 0, 47, 47, 0, 16, 48, 16, int32_t(c.Rop)}) PutU32(blt, uint32_t(v));
        blt.resize(100 - 8, 0);
        ExpectMix(Play(emf.Raw(76, blt).Finish()), c);
    }
}

TEST(MetafilePlayer, MixedEdgesKeepTheirCoverage) {
    // An ellipse xored over paper: its inside is opaque, its antialiased rim partly covered,
    // outside untouched.
    const TImg img = Play(EmfFill(kBlue).Rec(20, {7}).Rec(42, {4, 4, 44, 44}).Finish());
    EXPECT_EQ(img.At(24, 24), Opaque(0xFFFF00));
    EXPECT_EQ(img.At(1, 1), 0u);
    int partial = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) partial += (img.At(x, y) >> 24) > 0 && (img.At(x, y) >> 24) < 255;
    EXPECT_GT(partial, 10);
}

TEST(MetafilePlayer, MixModesOnDevicesThatCannotBeReadPaintOver) {
    EnsureApp();
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    {
        QPainter p(&pixmap);
        const std::vector<uint8_t> emf = EmfFill(kBlue).Rec(20, {7}).Rec(43, {0, 16, 48, 32}).Finish();
        ASSERT_TRUE(DrawMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 48, 48)));
    }
    const QImage img = pixmap.toImage();
    EXPECT_EQ(img.pixel(24, 24), 0xFF0000FFu);
    EXPECT_EQ(qAlpha(img.pixel(24, 8)), 0);
}

TEST(MetafilePlayer, FlattenedCurvesDrawLikeTheCurves) {
    auto curve = [](bool flatten) {
        auto b = EmfPen(kRed, 3).Rec(59, {}).Rec(27, {4, 40}).Poly(5, {4, 4, 44, 4, 44, 40}).Rec(60, {});
        if (flatten) b.Rec(65, {});
        return Play(b.Rec(64, {0, 0, 48, 48}).Finish());
    };
    const TImg a = curve(false), b = curve(true);
    int differ = 0, drawn = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            drawn += (a.At(x, y) >> 24) == 255;
            differ += ((a.At(x, y) >> 24) == 255) != ((b.At(x, y) >> 24) == 255);
        }
    EXPECT_GT(drawn, 60);
    EXPECT_LT(differ, drawn / 10);
}

TEST(MetafilePlayer, PolyDrawWithBadTypesDrawsNothing) {
    for (std::initializer_list<uint8_t> types : {std::initializer_list<uint8_t>{6, 2, 8}, {6, 4, 4}, {4, 4, 2}}) {
        const TImg img = Play(EmfPen(kRed, 3).Raw(56, PolyDrawPayload(false, {4, 4, 44, 4, 44, 44}, types)).Finish());
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 48; ++x) ASSERT_EQ(img.At(x, y), 0u);
    }
}

TEST(MetafilePlayer, TextIsDrawnInTheTextColourAtItsReferencePoint) {
    // A font 16 units high, transparent background, text aligned top-left at (4, 4).
    std::vector<uint8_t> font;
    for (int32_t v : {5, -16, 0, 0, 0, 700}) PutU32(font, uint32_t(v));
    for (int k = 0; k < 8; ++k) font.push_back(0);
    for (int k = 0; k < 64; ++k) font.push_back(0);
    std::vector<uint8_t> text;
    for (int32_t v : {0, 0, 0, 0, 1, 0, 0, 4, 4, 4, 76, 0, 0, 0, 0, 0, 0}) PutU32(text, uint32_t(v));
    for (char16_t c : std::u16string(u"HHHH")) PutU16(text, c);
    EmfBuilder b(48, 48);
    b.Raw(82, font).Rec(37, {5}).Rec(18, {1}).Rec(24, {Cref(kRed)}).Rec(22, {0});
    const TImg img = Play(b.Raw(84, text).Finish());
    int red = 0, other = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) {
            const uint32_t px = img.At(x, y);
            if (px >> 24 == 0) continue;
            ((px & 0xFFFFFF) == kRed ? red : other) += 1;
            EXPECT_TRUE(x >= 3 && y >= 3 && y < 24) << x << "," << y;
        }
    EXPECT_GT(red, 20);

    // The same in a placeable metafile (TEXTOUT).
    WmfBuilder w(48, 48);
    std::vector<uint8_t> lf;
    for (int v : {-16, 0, 0, 0, 700}) PutU16(lf, uint32_t(v));
    for (int k = 0; k < 8 + 32; ++k) lf.push_back(0);
    w.Raw(0x02FB, lf).Rec(0x012D, {0}).Rec(0x0102, {1});
    w.Rec(0x0209, {WmfBuilder::Lo(kBlue), WmfBuilder::Hi(kBlue)});
    std::vector<uint8_t> to;
    PutU16(to, 4);
    for (char c : std::string("HHHH")) to.push_back(uint8_t(c));
    PutU16(to, 4);
    PutU16(to, 4);
    const TImg wi = Play(w.Raw(0x0521, to).Finish());
    int blue = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) blue += wi.At(x, y) == Opaque(kBlue);
    EXPECT_GT(blue, 20);
}

TEST(MetafilePlayer, HeaderGivesSizeAndPalette) {
    TMetafileInfo info;
    const std::vector<uint8_t> emf = EmfBuilder(120, 80, {0x000001, 0x000002, 0xFF8040}).Finish();
    ASSERT_TRUE(ReadMetafileInfo(emf.data(), emf.size(), info));
    EXPECT_TRUE(info.Enhanced);
    EXPECT_EQ(info.Width, 120);
    EXPECT_EQ(info.Height, 80);
    EXPECT_EQ(info.Palette, (std::vector<uint32_t>{0x000001, 0x000002, 0xFF8040}));

    WmfBuilder w(96, 48);
    w.Rec(0x00F7, {0x300, 2, WmfBuilder::Lo(0x102030), WmfBuilder::Hi(0x102030), WmfBuilder::Lo(0x405060),
                   WmfBuilder::Hi(0x405060)});
    const std::vector<uint8_t> wmf = w.Finish();
    ASSERT_TRUE(ReadMetafileInfo(wmf.data(), wmf.size(), info));
    EXPECT_FALSE(info.Enhanced);
    EXPECT_EQ(info.Width, 96);
    EXPECT_EQ(info.Height, 48);
    EXPECT_EQ(info.Palette, (std::vector<uint32_t>{0x102030, 0x405060}));

    std::string error;
    const std::vector<uint8_t> junk = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_FALSE(ReadMetafileInfo(junk.data(), junk.size(), info, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(ReadMetafileInfo(nullptr, 0, info));
    bool ok = true;
    Play(junk, 8, 8, &ok);
    EXPECT_FALSE(ok);
}

// Hostile files: every cut of every file above, counts far beyond the record, deep nesting of
// saved states, records that claim more bytes than there are, and random damage. None may
// read outside the bytes, crash or hang (the sanitizers watch the reads).
TEST(MetafilePlayer, HostileFilesDrawWithoutHarm) {
    std::vector<std::vector<uint8_t>> files;
    for (const Case& c : Cases()) files.push_back(c.Make());
    for (const auto& f : files)
        for (size_t n = 0; n < f.size(); n += 3) Play(std::vector<uint8_t>(f.begin(), f.begin() + long(n)), 8, 8);

    // Counts far beyond the record.
    EmfBuilder huge(48, 48);
    huge.Rec(4, {0, 0, 0, 0, int32_t(0x7FFFFFFF), 1, 2, 3, 4});
    huge.Rec(8, {0, 0, 0, 0, int32_t(0xFFFFFFFF), int32_t(0xFFFFFFFF), 3, 1, 2, 3});
    huge.Rec(91, {0, 0, 0, 0, 2, 0x40000000, 0x40000000, 0x40000000});
    huge.Rec(84, {0, 0, 0, 0, 1, 0, 0, 4, 4, int32_t(0x7FFFFFFF), int32_t(0xFFFFFFF0), 0, 0, 0, 0, 0, 0});
    huge.Rec(81, {0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 80, int32_t(0xFFFFFFFF), 0, int32_t(0xFFFFFFFF), 0, 0, 48, 48});
    huge.Rec(37, {int32_t(0x7FFFFFFF)}).Rec(40, {int32_t(0xFFFFFFFF)}).Rec(38, {int32_t(0xFFFFFFFF), 0, 1, 0, 0});
    huge.Rec(43, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    huge.Rec(42, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
    huge.Rec(38, {3, 0, INT32_MAX, 0, 0}).Rec(37, {3}).Poly(4, {INT32_MIN, 0, INT32_MAX, 0});
    bool ok = false;
    Play(huge.Finish(), 48, 48, &ok);
    EXPECT_TRUE(ok);

    WmfBuilder whuge(48, 48);
    whuge.Rec(0x0324, {0x7FFF, 1, 2}).Rec(0x0538, {0x7FFF, 0x7FFF}).Rec(0x0521, {0x7FFF, 1});
    whuge.Rec(0x0A32, {0, 0, 0x7FFF, 6, 0, 0, 1, 1});
    std::vector<uint8_t> dib;
    for (int v : {0x0020, 0x00CC, 0, 2, 2, 0, 0, 48, 48, 0, 0}) PutU16(dib, uint32_t(v));
    for (int32_t v : {40, 0x7FFFFFFF, 0x7FFFFFFF}) PutU32(dib, uint32_t(v));
    PutU16(dib, 1);
    PutU16(dib, 24);
    for (int k = 0; k < 6; ++k) PutU32(dib, 0);
    whuge.Raw(0x0F43, dib);
    for (int k = 0; k < 5000; ++k) whuge.Rec(0x02FC, {0, 0, 0, 0});
    Play(whuge.Finish(), 48, 48, &ok);
    EXPECT_TRUE(ok);

    // Deep nesting: far more saved states than are kept, and restores beyond them.
    EmfBuilder deep(48, 48);
    for (int k = 0; k < 20000; ++k) deep.Rec(33, {});
    deep.Rec(34, {INT32_MIN}).Rec(34, {INT32_MAX}).Rec(34, {-1}).Rec(34, {3});
    for (int k = 0; k < 300; ++k) deep.Rec(34, {-1});
    deep.Rec(43, {0, 0, 48, 48});
    Play(deep.Finish(), 16, 16);
    WmfBuilder wdeep(48, 48);
    for (int k = 0; k < 20000; ++k) wdeep.Rec(0x001E, {});
    wdeep.Rec(0x0127, {-32768}).Rec(0x0127, {32767});
    Play(wdeep.Finish(), 16, 16);

    // A record longer than the file, and a record of size zero.
    std::vector<uint8_t> longer = EmfFill(kRed).Finish();
    SetU32(longer, 88 + 4, 0x7FFFFFF0);
    Play(longer, 16, 16);
    std::vector<uint8_t> zero = WmfFill(kRed).Finish();
    SetU32(zero, 40, 0);
    Play(zero, 16, 16);

    // Random damage of every file, seeded.
    std::mt19937 rng(1234);
    for (int round = 0; round < 400; ++round) {
        std::vector<uint8_t> f = files[size_t(round) % files.size()];
        const int flips = 1 + int(rng() % 8);
        for (int k = 0; k < flips; ++k) f[rng() % f.size()] = uint8_t(rng());
        Play(f, 12, 12);
    }
}

// ---------------------------------------------------------------------------------------------
// Dashes of user styles, text in each character set, and files written by other programs.

namespace {

// An extended pen (object 2) of the style, width and colour with the user style's lengths,
// selected, and a line across the middle of a 48 x 48 picture.
std::vector<uint8_t> EmfUserStyleLine(uint32_t style, int width, std::vector<int32_t> lengths, int32_t count = -1) {
    std::vector<int32_t> words = {2, 0, 0, 0, 0, int32_t(style), width, 0, Cref(kRed), 0,
                                  count < 0 ? int32_t(lengths.size()) : count};
    words.insert(words.end(), lengths.begin(), lengths.end());
    std::vector<uint8_t> p;
    for (int32_t v : words) PutU32(p, uint32_t(v));
    EmfBuilder b(48, 48);
    return b.Raw(95, p).Rec(37, {2}).Poly(4, {0, 24, 48, 24}).Finish();
}

// Whether anything is drawn in the column near the row.
bool Inked(const TImg& img, int x, int y) {
    for (int dy = -2; dy <= 2; ++dy)
        if (img.At(x, y + dy) >> 24) return true;
    return false;
}

// The runs of the colour (within a margin, half covered or more) along the rows next to y.
int InkRuns(const TImg& img, int y, int width, uint32_t rgb) {
    const auto near = [rgb](uint32_t px) {
        if ((px >> 24) < 0x80) return false;
        for (int shift : {0, 8, 16})
            if (std::abs(int((px >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 96) return false;
        return true;
    };
    int runs = 0;
    bool in = false;
    for (int x = 0; x < width; ++x) {
        const bool on = near(img.At(x, y - 1)) || near(img.At(x, y)) || near(img.At(x, y + 1));
        if (on && !in) ++runs;
        in = on;
    }
    return runs;
}

// A paint device that keeps the texts drawn on it and the size of the largest figure.
class TextRecorder : public QPaintDevice {
  public:
    QString Texts() const { return Engine.Texts; }
    int LargestFigure() const { return Engine.Largest; }
    QPaintEngine* paintEngine() const override { return &Engine; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth: case PdmHeight: return 400;
        case PdmWidthMM: case PdmHeightMM: return 100;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        default: return 0;
        }
    }

  private:
    struct TEngine : QPaintEngine {
        TEngine() : QPaintEngine(AllFeatures) {}
        QString Texts;
        int Largest = 0;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath& path) override { Largest = std::max(Largest, path.elementCount()); }
        void drawPolygon(const QPointF*, int n, PolygonDrawMode) override { Largest = std::max(Largest, n); }
        void drawTextItem(const QPointF&, const QTextItem& item) override { Texts += item.text() + QLatin1Char('|'); }
        Type type() const override { return User; }
    };
    mutable TEngine Engine;
};

QString TextsOf(const std::vector<uint8_t>& bytes) {
    EnsureApp();
    TextRecorder device;
    {
        QPainter p(&device);
        DrawMetafile(p, bytes.data(), bytes.size(), QRectF(0, 0, 400, 400));
    }
    return device.Texts();
}

std::vector<uint8_t> FixtureBytes(const std::string& name) {
    std::ifstream in(std::string(PICTAVO_TEST_DATA) + "/foreign/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A logical font of the character set (EMF object 5 or WMF object 0, selected) and a text of
// the bytes, in an EMF (EXTTEXTOUTA) or a placeable WMF (EXTTEXTOUT).
std::vector<uint8_t> EmfAnsiText(int charset, const std::string& bytes) {
    std::vector<uint8_t> font;
    for (int32_t v : {5, -16, 0, 0, 0, 400}) PutU32(font, uint32_t(v));
    for (int k = 0; k < 8; ++k) font.push_back(k == 3 ? uint8_t(charset) : 0);
    for (int k = 0; k < 64; ++k) font.push_back(0);
    std::vector<uint8_t> text;
    for (int32_t v : {0, 0, 0, 0, 1, 0, 0, 4, 4, int32_t(bytes.size()), 76, 0, 0, 0, 0, 0, 0}) PutU32(text, uint32_t(v));
    text.insert(text.end(), bytes.begin(), bytes.end());
    EmfBuilder b(48, 48);
    return b.Raw(82, font).Rec(37, {5}).Rec(18, {1}).Raw(83, text).Finish();
}
std::vector<uint8_t> WmfAnsiText(int charset, const std::string& bytes) {
    WmfBuilder w(48, 48);
    std::vector<uint8_t> lf;
    for (int v : {-16, 0, 0, 0, 400}) PutU16(lf, uint32_t(v));
    for (int k = 0; k < 8; ++k) lf.push_back(k == 3 ? uint8_t(charset) : 0);
    // A face name in the font's own code page.
    for (char c : bytes) lf.push_back(uint8_t(c));
    lf.push_back(0);
    std::vector<uint8_t> to;
    for (int v : {4, 4, int(bytes.size()), 0}) PutU16(to, uint32_t(v));
    to.insert(to.end(), bytes.begin(), bytes.end());
    return w.Raw(0x02FB, lf).Rec(0x012D, {0}).Raw(0x0A32, to).Finish();
}

QStringList* g_faceNames = nullptr;
QString KeepFace(const QString& face) {
    if (g_faceNames) g_faceNames->push_back(face);
    return face;
}

} // namespace

TEST(MetafilePlayer, UserStylePensDrawTheirDashesAndGaps) {
    constexpr uint32_t kGeometricFlat = 0x10000 | 0x200 | 7, kCosmeticFlat = 0x200 | 7;
    struct TDashCase {
        const char* Name;
        std::vector<uint8_t> File;
        std::vector<int> Ink, Gaps; // columns along the line
    };
    const TDashCase cases[] = {
        // Lengths in logical units for a geometric pen: 12 on, 8 off.
        {"geometric", EmfUserStyleLine(kGeometricFlat, 4, {12, 8}), {6, 26, 44}, {16, 36}},
        // Device pixels for a cosmetic one: 4 on, 4 off.
        {"cosmetic", EmfUserStyleLine(kCosmeticFlat, 1, {4, 4}), {2, 10, 18}, {6, 14, 22}},
        // An odd list repeats with dashes and gaps exchanged: 6 on, 6 off.
        {"odd list", EmfUserStyleLine(kGeometricFlat, 2, {6}), {3, 15, 27}, {9, 21, 33}},
        // Lists that cannot be drawn as dashes draw solid.
        {"no lengths", EmfUserStyleLine(kGeometricFlat, 4, {0, 0}), {2, 14, 24, 40}, {}},
        {"more than 16 lengths",
         EmfUserStyleLine(kGeometricFlat, 4, std::vector<int32_t>(17, 8)), {2, 14, 24, 40}, {}},
        {"count beyond the record", EmfUserStyleLine(kGeometricFlat, 4, {12, 8}, 1000), {2, 14, 24, 40}, {}},
    };
    for (const TDashCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TImg img = Play(c.File);
        for (int x : c.Ink) EXPECT_TRUE(Inked(img, x, 24)) << "ink at " << x;
        for (int x : c.Gaps) EXPECT_FALSE(Inked(img, x, 24)) << "gap at " << x;
    }
}

TEST(MetafilePlayer, ByteTextReadsInTheCodePageOfTheFontsCharacterSet) {
    struct TTextCase {
        int Charset;
        std::string Bytes;
        QString Text;
    };
    const TTextCase cases[] = {
        {0, "\x93Q\x94 \x96 5 \x80", QStringLiteral("\u201CQ\u201D \u2013 5 \u20AC")},
        {128, "\x93\xFA\x96\x7B", QStringLiteral("日本")},
        {1, "\x93\xFA\x96\x7B", QStringLiteral("日本")},
        {134, "\xD6\xD0\xCE\xC4", QStringLiteral("中文")},
        {136, "\xA4\xA4\xA4\xE5", QStringLiteral("中文")},
        {129, "\xC7\xD1\xB1\xDB", QStringLiteral("한글")},
        {204, "\xCF\xF0\xE8", QStringLiteral("При")},
    };
    QStringList faces;
    g_faceNames = &faces;
    for (const TTextCase& c : cases) {
        SCOPED_TRACE(c.Charset);
        EXPECT_EQ(TextsOf(EmfAnsiText(c.Charset, c.Bytes)).remove(QLatin1Char('|')), c.Text);
        EXPECT_EQ(TextsOf(WmfAnsiText(c.Charset, c.Bytes)).remove(QLatin1Char('|')), c.Text);
        // The face name of a placeable metafile's font is read in the same code page.
        faces.clear();
        EnsureApp();
        QImage surface(48, 48, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&surface);
        const std::vector<uint8_t> wmf = WmfAnsiText(c.Charset, c.Bytes);
        DrawMetafile(p, wmf.data(), wmf.size(), QRectF(0, 0, 48, 48), KeepFace);
        EXPECT_TRUE(faces.contains(c.Text)) << faces.join(QLatin1Char(',')).toStdString();
    }
    g_faceNames = nullptr;
}

TEST(MetafilePlayer, FilesOfOtherProgramsDrawTheirTextAndDashes) {
    // LibreOffice writes Western text as Windows-1252 bytes and Japanese text as GBK bytes
    // (character set 134) in placeable metafiles, and UTF-16 in enhanced ones.
    for (const char* name : {"libreoffice_text.wmf", "libreoffice_text.emf"}) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = FixtureBytes(name);
        ASSERT_FALSE(file.empty());
        const QString texts = TextsOf(file).remove(QLatin1Char('|'));
        EXPECT_TRUE(texts.contains(QStringLiteral("\u201CQuote\u201D \u2013 5 \u20AC"))) << texts.toStdString();
        EXPECT_TRUE(texts.contains(QStringLiteral("日本語"))) << texts.toStdString();
    }
    // Inkscape's dashed lines are extended pens of user styles: on white, a red line of 12 on
    // and 8 off at y = 30 and a blue one of 4 on, 4 off, 12 on, 4 off at y = 60, 180 wide.
    const std::vector<uint8_t> dashes = FixtureBytes("inkscape_dashes.emf");
    TMetafileInfo info;
    ASSERT_TRUE(ReadMetafileInfo(dashes.data(), dashes.size(), info));
    const TImg img = Play(dashes, info.Width, info.Height);
    const int y30 = info.Height * 30 / 100, y60 = info.Height * 60 / 100;
    EXPECT_GE(InkRuns(img, y30, info.Width, kRed), 8);
    EXPECT_GE(InkRuns(img, y60, info.Width, kBlue), 14);
    EXPECT_TRUE(TextsOf(dashes).contains(QStringLiteral("日本語")));
}

// Widening multiplies a path's points: widened again and again (and flattened between), a path
// of a few hundred points stays within what a path may have, and the playback ends.
TEST(MetafilePlayer, RepeatedlyWidenedPathsStayWithinWhatAPathMayHave) {
    EnsureApp();
    std::vector<uint8_t> zigzag;
    for (int k = 0; k < 4; ++k) PutU32(zigzag, 0);
    PutU32(zigzag, 300);
    for (int k = 0; k < 300; ++k) {
        PutU32(zigzag, uint32_t(k * 40));
        PutU32(zigzag, uint32_t(k % 2 ? 100000 : -100000));
    }
    EmfBuilder b(48, 48);
    b.Rec(38, {2, 0, 5000, 0, Cref(kRed)}).Rec(37, {2}).Rec(59, {}).Raw(4, zigzag).Rec(60, {});
    for (int k = 0; k < 16; ++k) b.Rec(66, {0, 0, 48, 48}).Rec(k % 2 ? 65 : 61, {0, 0, 48, 48});
    const std::vector<uint8_t> emf = b.Rec(63, {0, 0, 48, 48}).Finish();
    TextRecorder device;
    {
        QPainter p(&device);
        DrawMetafile(p, emf.data(), emf.size(), QRectF(0, 0, 400, 400));
    }
    EXPECT_GT(device.LargestFigure(), 300);
    EXPECT_LE(device.LargestFigure(), kMetafileMaxPathPoints);
}
