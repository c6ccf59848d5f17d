// Paint parts: the 14-byte record in both export modes, the fill blend, flat fills, the three
// gradients (also turned and with a stretched ramp), pattern tiles from the paint's own drawing,
// the preview swatches and the icon.
#include <cmath>
#include <cstring>

#include "FigureFixture.h"
#include "imaging/ImageObjData.h"

namespace {

class Paint : public FigureKinds {
  protected:
    TScopedKind ImageKind{okImage, CreateImageObjData};
    TObj* Fig = nullptr;
    TObj* PaintPart = nullptr;
    void SetUp() override {
        FigureKinds::SetUp();
        Fig = new TObj(Root.get(), "fig", okDraw);
        PaintPart = new TObj(Fig, "paint", okPaint);
    }
    TPaintObjData* Data() { return PaintObjData(PaintPart); }
    TDrawObjData& Figure() { return *DrawObjData(Fig); }
    void Geometry(int cx, int cy, int w, int h) {
        Figure().FillCenterX = cx;
        Figure().FillCenterY = cy;
        Figure().FillWidth = w;
        Figure().FillHeight = h;
    }
};

// A transparent image of w x h with a mask of 255 everywhere.
struct Canvas {
    TImg Img;
    std::vector<uint8_t> Mask;
    Canvas(int w, int h) : Img(0, 0, w, h), Mask(size_t(w) * size_t(h), 255) {}
    uint32_t At(int x, int y) const { return Img.At(x, y); }
};

int Red(uint32_t c) {
    return int((c >> 16) & 0xFF);
}
int Blue(uint32_t c) {
    return int(c & 0xFF);
}

const Bytes kRecord = {5, 2, 0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44, 0x00, 0x9A, 0xBC, 1, 1};

TEST_F(Paint, EmptyRecordIsFlatBlackAndSaveWritesFourteenBytes) {
    ASSERT_NE(Data(), nullptr);
    EXPECT_EQ(Data()->Kind, pkFlat);
    EXPECT_EQ(Data()->BlendMode, 0);
    EXPECT_EQ(Data()->Color, 0u);
    SetStream(PaintPart, Bytes(30, 0xAA));
    Data()->Save();
    EXPECT_EQ(StreamOf(PaintPart), Bytes(14, 0));
}

TEST_F(Paint, RecordIsLittleEndianInBothExportModes) {
    Reload(PaintPart, kRecord);
    EXPECT_EQ(Data()->Kind, 5);
    EXPECT_EQ(Data()->BlendMode, 2);
    EXPECT_EQ(Data()->Color, 0x112233u);
    EXPECT_EQ(Data()->Color2, 0x445566u);
    EXPECT_EQ(Data()->Reserved1, 0x9A);
    EXPECT_EQ(Data()->Reserved2, 0xBC);
    EXPECT_EQ(Data()->Tint, 1);
    EXPECT_EQ(Data()->UseColor2, 1);
    for (uint8_t mode : {0, 1}) {
        ExportMode = mode;
        Data()->Save();
        ExportMode = 0;
        EXPECT_EQ(StreamOf(PaintPart), kRecord) << int(mode);
    }
}

TEST_F(Paint, FillBlend) {
    struct Case {
        uint32_t dest, rgb;
        int a;
        uint32_t out;
    } cases[] = {
        {0x00000000u, 0x102030u, 0, 0x00000000u},   // no alpha: untouched
        {0x00000000u, 0x102030u, 200, 0xC8102030u}, // transparent: the colour at its alpha
        {0xFF000000u, 0xFFFFFFu, 255, 0xFFFFFFFFu}, // opaque over opaque
        {0xFF0000FFu, 0xFF0000u, 128, 0xFF80007Fu}, // half red over opaque blue
        {0x80000000u, 0x0000FFu, 64, 0x80000066u},  // alpha keeps the larger
    };
    for (const Case& c : cases) {
        uint32_t d = c.dest;
        TPaintObjData::BlendFill(d, c.rgb, c.a);
        EXPECT_EQ(d, c.out) << std::hex << c.dest << " " << c.rgb << " " << std::dec << c.a;
    }
}

TEST_F(Paint, FlatFillUsesMaskAndOpacityAndBlendModeThreeFillsNothing) {
    Canvas cv(4, 1);
    cv.Mask = {255, 128, 0, 255};
    Data()->Color = 0x336699;
    PaintPart->DrawRate = 255;
    Data()->FillMask(cv.Img, cv.Mask.data(), Figure());
    EXPECT_EQ(cv.At(0, 0), 0xFF336699u);
    EXPECT_EQ(cv.At(1, 0), 0x80336699u);
    EXPECT_EQ(cv.At(2, 0), 0u);
    Canvas none(4, 1);
    Data()->BlendMode = kPaintNoFill;
    Data()->FillMask(none.Img, none.Mask.data(), Figure());
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(none.At(x, 0), 0u);
}

TEST_F(Paint, LinearGradientRunsTopToBottom) {
    Canvas cv(100, 100);
    Geometry(50, 50, 100, 100);
    Data()->Kind = pkLinear;
    Data()->Color = 0xFF0000;
    Data()->Color2 = 0x0000FF;
    Data()->UseColor2 = 1;
    Data()->FillMask(cv.Img, cv.Mask.data(), Figure());
    EXPECT_EQ(cv.At(10, 0), 0xFFFF0000u);   // h 0: Color
    EXPECT_EQ(cv.At(10, 50), 0xFF7F0080u);  // h 128: t 127
    EXPECT_EQ(cv.At(10, 99), 0xFF0300FCu);  // h 252: t 3
    EXPECT_EQ(cv.At(0, 50), cv.At(99, 50)); // constant along a row

    // Without Color2 the colour fades out toward the bottom.
    Canvas fade(100, 100);
    Data()->UseColor2 = 0;
    Data()->FillMask(fade.Img, fade.Mask.data(), Figure());
    EXPECT_EQ(fade.At(10, 0), 0xFFFF0000u);
    EXPECT_EQ(fade.At(10, 50) >> 24, uint32_t((255 * 255 * 127 + 32640) / 65025));
    EXPECT_EQ(fade.At(10, 99) >> 24, uint32_t((255 * 255 * 3 + 32640) / 65025));

    // MagX twice MagY: Color over the upper half, the ramp over the lower half.
    Canvas ramp(100, 100);
    Data()->UseColor2 = 1;
    PaintPart->MagX = 2;
    Data()->FillMask(ramp.Img, ramp.Mask.data(), Figure());
    for (int y : {0, 25, 49})
        EXPECT_EQ(ramp.At(10, y), 0xFFFF0000u) << y;
    EXPECT_EQ(Red(ramp.At(10, 75)), 128); // h 191: t 64 x 2
    EXPECT_EQ(Red(ramp.At(10, 99)), 6);
}

TEST_F(Paint, BoxAndEllipticalGradients) {
    Canvas box(61, 61);
    Geometry(30, 30, 60, 60);
    Data()->Kind = pkBox;
    Data()->Color = 0xFF0000;
    Data()->Color2 = 0x0000FF;
    Data()->UseColor2 = 1;
    Data()->FillMask(box.Img, box.Mask.data(), Figure());
    EXPECT_EQ(box.At(30, 30), 0xFFFF0000u);
    EXPECT_EQ(box.At(0, 30), 0xFF0000FFu); // |u| / W = 0.5: h 255
    EXPECT_EQ(box.At(30, 0), box.At(0, 30));
    EXPECT_EQ(box.At(15, 30), box.At(30, 45)); // the same box ring

    // The ellipse is 1.5 times the view rectangle: the rectangle's corners (d = 0.471) are
    // filled, points beyond d = 0.5 are not.
    Canvas ell(100, 61);
    Data()->Kind = pkEllipse;
    Data()->FillMask(ell.Img, ell.Mask.data(), Figure());
    EXPECT_EQ(ell.At(30, 30), 0xFFFF0000u);
    EXPECT_EQ(ell.At(0, 0) >> 24, 255u);
    EXPECT_EQ(Red(ell.At(0, 0)), (255 * 15) / 255); // h = trunc(510 x 0.4714) = 240
    EXPECT_EQ(ell.At(80, 30), 0u);                  // d = 0.556
    // The rim pixels soften: d = 0.492, just below 0.5.
    EXPECT_EQ(ell.At(74, 35) >> 24, 182u);
}

TEST_F(Paint, TurnedGradientTurnsAroundTheCentre) {
    Canvas cv(101, 101);
    Geometry(50, 50, 100, 60);
    Data()->Kind = pkLinear;
    Data()->Color = 0xFF0000;
    Data()->Color2 = 0x0000FF;
    Data()->UseColor2 = 1;
    PaintPart->Angle = M_PI / 2;
    Data()->FillMask(cv.Img, cv.Mask.data(), Figure());
    // The reference box is a square of 1.5 x 100: v = x - 50 after the quarter turn.
    EXPECT_EQ(cv.At(61, 10), cv.At(61, 90)); // constant along a column
    EXPECT_EQ(Red(cv.At(80, 50)), 255 - 179);
    EXPECT_EQ(Red(cv.At(20, 50)), 255 - 77);
    EXPECT_EQ(Blue(cv.At(20, 50)), 77);
}

TEST_F(Paint, PatternRepeatsTheTileAroundTheFigureCentre) {
    // Tile 8 x 6 pixels: the paint part's 32 x 32 at FillScale 0.25 and MagY 0.75.
    TObj* img = new TObj(PaintPart, "img", okImage);
    img->Width = 32;
    img->Height = 32;
    TImg raster(0, 0, 32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            raster.At(x, y) = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8);
    ASSERT_TRUE(StoreImagePartPage(img, raster));
    PaintPart->MagY = 0.75;
    PaintPart->PosX = 3;
    PaintPart->DrawRate = 255;
    Data()->Kind = pkPattern;
    Geometry(20, 15, 40, 30);
    Figure().FillScale = 0.25;
    Canvas cv(40, 30);
    Data()->FillMask(cv.Img, cv.Mask.data(), Figure());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(cv.At(x, y), cv.At(x + 8, y)) << x << "," << y;
            ASSERT_EQ(cv.At(x, y), cv.At(x, y + 6)) << x << "," << y;
        }
    // Columns differ within a tile: the tile is not one colour.
    EXPECT_NE(cv.At(0, 0), cv.At(5, 0));
    EXPECT_NE(cv.At(0, 0), cv.At(0, 4));
    // The centre shows the tile's middle pixel (column 4, row 3): the figure's centre sits in
    // the middle of a tile.
    EXPECT_EQ(cv.At(20, 15), cv.At(12, 9));
    // The paint part is left as it was.
    EXPECT_EQ(PaintPart->Kind, okPaint);
    EXPECT_EQ(PaintPart->PosX, 3);
    EXPECT_EQ(PaintPart->DrawRate, 255);

    // Tint keeps the tile's alpha and takes Color.
    Canvas tinted(40, 30);
    Data()->Tint = 1;
    Data()->Color = 0x00FF00;
    Data()->FillMask(tinted.Img, tinted.Mask.data(), Figure());
    EXPECT_EQ(tinted.At(5, 2), 0xFF00FF00u);

    // A tile below one pixel fills nothing.
    Canvas nothing(10, 10);
    Figure().FillScale = 0.01;
    Data()->FillMask(nothing.Img, nothing.Mask.data(), Figure());
    EXPECT_EQ(nothing.At(5, 5), 0u);
}

TEST_F(Paint, PreviewSwatches) {
    Data()->Color = 0xFF0000;
    Data()->Color2 = 0x0000FF;
    std::unique_ptr<TImg> flat = Data()->MakePreview(1.0);
    ASSERT_EQ(flat->Width, 33);
    EXPECT_EQ(flat->Rect, (TRect{-16, -16, 17, 17}));
    EXPECT_EQ(flat->At(0, 0), 0xFFFF0000u);

    Data()->Kind = pkLinear;
    Data()->UseColor2 = 1;
    std::unique_ptr<TImg> lin = Data()->MakePreview(1.0);
    EXPECT_EQ(lin->At(16, 0), 0xFFFF0000u);  // top: p = 1
    EXPECT_EQ(lin->At(16, 32), 0xFF0000FFu); // bottom: p = 0
    Data()->UseColor2 = 0;
    lin = Data()->MakePreview(1.0);
    EXPECT_EQ(lin->At(16, 32), 0xFF808080u); // the grey base

    Data()->Kind = pkEllipse;
    std::unique_ptr<TImg> ell = Data()->MakePreview(1.0);
    EXPECT_EQ(ell->At(0, 0), 0u);            // outside the circle
    EXPECT_EQ(ell->At(16, 16), 0xFFFF0000u); // centre
    EXPECT_LT(ell->At(16, 1) >> 24, 255u);   // the rim fades (p < 0.1)

    // A pattern paint without size gives a transparent 2 x 2 preview.
    Data()->Kind = pkPattern;
    PaintPart->Width = 0;
    std::unique_ptr<TImg> empty = Data()->MakePreview(1.0);
    EXPECT_EQ(empty->Rect, (TRect{-1, -1, 1, 1}));
}

TEST_F(Paint, IconShowsTheBucketInTheOpacityColourAndMarksAReducedPreview) {
    const int triangle[9][2] = {{29, 26}, {28, 27}, {29, 27}, {30, 27}, {27, 28},
                                {28, 28}, {29, 28}, {30, 28}, {31, 28}};
    PaintPart->DrawRate = 255;
    Data()->Color = 0xFF0000;
    TImg icon = Data()->MakeIcon();
    EXPECT_EQ(icon.At(8, 15), 0xFF00FFFFu); // 64 + 255 * 3 / 4
    for (const auto& c : triangle)
        EXPECT_NE(icon.At(c[0], c[1]), 0xFF000000u);
    PaintPart->DrawRate = 100;
    icon = Data()->MakeIcon();
    EXPECT_EQ(icon.At(8, 15), 0xFF008B8Bu); // 64 + 75
    PaintPart->DrawRate = 0;
    icon = Data()->MakeIcon();
    EXPECT_EQ(icon.At(8, 15), 0xFF000000u);

    // A pattern paint wider than 20 pixels is previewed reduced.
    PaintPart->DrawRate = 255;
    Data()->Kind = pkPattern;
    PaintPart->Width = 100;
    PaintPart->Height = 10;
    icon = Data()->MakeIcon();
    for (const auto& c : triangle)
        EXPECT_EQ(icon.At(c[0], c[1]), 0xFF000000u) << c[0] << "," << c[1];
}

} // namespace
