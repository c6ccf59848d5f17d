// Pen parts: the 17-byte record in both export modes, the stroke tip (solid, patterned from the
// pen's own drawing, recoloured, flattened, soft edge), the preview and the icon.
#include <cmath>
#include <cstring>

#include "FigureFixture.h"
#include "imaging/ImageObjData.h"
#include "model/ObjDraw.h"

namespace {

// Patterned tips draw image children, so the image kind is registered as well. Being a member, it
// is in place before SetUp creates any part.
class Pen : public FigureKinds {
  protected:
    TScopedKind ImageKind{okImage, CreateImageObjData};
    TObj* Fig = nullptr;
    TObj* PenPart = nullptr;
    void SetUp() override {
        FigureKinds::SetUp();
        Fig = new TObj(Root.get(), "fig", okDraw);
        PenPart = new TObj(Fig, "pen", okPen);
    }
    TPenObjData* Data() { return PenObjData(PenPart); }
    // An image child of the pen covering the pen's whole rectangle with one colour.
    TObj* AddImageChild(uint32_t colour) {
        TObj* img = new TObj(PenPart, "img", okImage);
        // The size is copied at this moment, so a test must set the pen's Width and Height before
        // it adds the child.
        img->Width = PenPart->Width;
        img->Height = PenPart->Height;
        TImg raster(0, 0, img->Width, img->Height);
        raster.Fill(colour);
        EXPECT_TRUE(StoreImagePartPage(img, raster));
        return img;
    }
};

const Bytes kRecord = {2,    5,    0x33, 0x22, 0x11, 0x00, 0x66, 0x55, 0x44,
                       0x00, 0xCE, 0xFF, 1,    1,    0x7A, 0x34, 0x12};

// An empty stream is no error for a pen, and saving it still writes the complete record.
TEST_F(Pen, EmptyRecordReadsAsZerosAndSavesSeventeenBytes) {
    ASSERT_NE(Data(), nullptr);
    EXPECT_EQ(Data()->Mode, 0);
    EXPECT_EQ(Data()->Type, 0);
    EXPECT_EQ(Data()->Color, 0u);
    EXPECT_EQ(Data()->Softness, 0);
    EXPECT_EQ(Data()->Recolor, 0);
    Data()->Save();
    EXPECT_EQ(StreamOf(PenPart), Bytes(17, 0));
}

// Unlike the figure record, this one keeps its byte order when ExportMode is 1. Softness is a
// signed 16-bit field, so 0xFFCE reads as -50, and the reserved fields must survive loading and
// saving unchanged.
TEST_F(Pen, RecordIsLittleEndianInBothExportModes) {
    Reload(PenPart, kRecord);
    EXPECT_EQ(Data()->Mode, 2);
    EXPECT_EQ(Data()->Type, 5);
    EXPECT_EQ(Data()->Color, 0x112233u);
    EXPECT_EQ(Data()->BackColor, 0x445566u);
    EXPECT_EQ(Data()->Softness, -50);
    EXPECT_EQ(Data()->Recolor, 1);
    EXPECT_EQ(Data()->OnBackColor, 1);
    EXPECT_EQ(Data()->Reserved1, 0x7A);
    EXPECT_EQ(Data()->Reserved2, 0x1234);
    for (uint8_t mode : {0, 1}) {
        // Emptied before each save, so bytes from the previous round cannot make the comparison
        // pass.
        SetStream(PenPart, {});
        ExportMode = mode;
        Data()->Save();
        ExportMode = 0;
        EXPECT_EQ(StreamOf(PenPart), kRecord) << int(mode);
    }
    // Saving writes over the start of the stream and keeps what follows.
    Bytes longer(20, 0xAB);
    // A figure's Save empties its stream, a pen's does not: of the 20 old bytes the first 17 are
    // replaced and 3 remain.
    SetStream(PenPart, longer);
    Data()->Save();
    Bytes expect = kRecord;
    expect.insert(expect.end(), {0xAB, 0xAB, 0xAB});
    EXPECT_EQ(StreamOf(PenPart), expect);
}

// Distance is counted from row 5, which makes the fade uneven: row 0 is 5 away and gets 0, while
// row 9 is 4 away and gets 255 x (5 - 4) / 2.5 = 102.
TEST_F(Pen, SoftEdgeFadesRowsOutsideTheCore) {
    // Softness 50 on a tip 10 rows high: rows nearer the middle than half the half height keep
    // the opacity, farther rows fade linearly to 0 at the edge row.
    const int expect[10] = {0, 102, 204, 255, 255, 255, 255, 255, 204, 102};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(TPenObjData::TipRowFactor(i, 10, 50, 255), expect[i]) << i;
    // No softness: every row inside keeps the opacity; a tip of 2 rows has no soft edge.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(TPenObjData::TipRowFactor(i, 10, 0, 200), 200) << i;
    EXPECT_EQ(TPenObjData::TipRowFactor(0, 2, 90, 255), 255);
    EXPECT_EQ(TPenObjData::TipRowFactor(1, 2, 90, 255), 255);

    PenPart->Width = 20;
    PenPart->Height = 10;
    Data()->Color = 0x123456;
    Data()->Softness = 50;
    // The same factors must arrive as alpha in the finished tip. The colour is not multiplied by
    // alpha, so row 0 still holds 0x123456 at alpha 0.
    std::unique_ptr<TImg> tip = Data()->MakeTipImage(1.0);
    ASSERT_EQ(tip->Width, 20);
    ASSERT_EQ(tip->Height, 10);
    EXPECT_EQ(tip->Rect, (TRect{-10, -5, 10, 5}));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; x += 7)
            EXPECT_EQ(tip->At(x, y), (uint32_t(expect[y]) << 24) | 0x123456u) << x << "," << y;
}

// Each side is size x magnification x scale, rounded up: 10 x 1.5 x 0.5 = 7.5 gives 8. A negative
// magnification counts by its amount, so the height is 4 x 1 x 0.5 = 2.
TEST_F(Pen, TipSizeFollowsScaleAndMagnification) {
    PenPart->Width = 10;
    PenPart->Height = 4;
    PenPart->MagX = 1.5;
    PenPart->MagY = -1;
    std::unique_ptr<TImg> tip = Data()->MakeTipImage(0.5);
    EXPECT_EQ(tip->Width, 8); // ceil(7.5)
    EXPECT_EQ(tip->Height, 2);
    EXPECT_EQ(tip->Rect, (TRect{-4, -1, 4, 1}));
    // Nothing to stroke with: a transparent 2 x 2 tip.
    for (auto setup :
         {+[](TObj*p, TPenObjData*) { p->Width = 0; }, +[](TObj*, TPenObjData*d) { d->Type = 3; },
          +[](TObj*p, TPenObjData*) { p->MagY = 0; }}) {
        // Each case spoils one value, so all of them are restored first; otherwise a later case
        // could pass because of an earlier one.
        PenPart->Width = 10;
        PenPart->MagY = 1;
        Data()->Type = 0;
        setup(PenPart, Data());
        tip = Data()->MakeTipImage(1.0);
        EXPECT_EQ(tip->Rect, (TRect{-1, -1, 1, 1}));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(tip->Pixels[k], 0u);
    }
}

// The pen is given a position and an angle, which must neither move the pattern within the tip nor
// be changed by drawing it.
TEST_F(Pen, PatternedTipDrawsTheChildrenAndLeavesThePenAsItWas) {
    PenPart->Width = 16;
    PenPart->Height = 8;
    PenPart->PosX = 12;
    PenPart->PosY = -3;
    PenPart->Angle = 0.5;
    AddImageChild(0x80FF0000u);
    Data()->Mode = pmRoundPattern;
    std::unique_ptr<TImg> tip = Data()->MakeTipImage(1.0);
    ASSERT_EQ(tip->Width, 16);
    EXPECT_EQ(tip->At(8, 4), 0x80FF0000u);
    EXPECT_EQ(PenPart->Kind, okPen);
    EXPECT_EQ(PenPart->PosX, 12);
    EXPECT_EQ(PenPart->PosY, -3);
    EXPECT_EQ(PenPart->Angle, 0.5);

    // Recolouring replaces the red of the drawing with Color but keeps its alpha of 0x80.
    Data()->Recolor = 1;
    Data()->Color = 0x0000FF;
    tip = Data()->MakeTipImage(1.0);
    EXPECT_EQ(tip->At(8, 4), 0x800000FFu);

    // The background goes under the recoloured pattern: at alpha 128, white keeps 127 of 255 in
    // red and green, which is 0x7F, and blue stays full.
    Data()->OnBackColor = 1;
    Data()->BackColor = 0xFFFFFF;
    tip = Data()->MakeTipImage(1.0);
    // Half blue over white, opaque.
    EXPECT_EQ(tip->At(8, 4), 0xFF7F7FFFu);
}

TEST_F(Pen, PreviewIsRoundOrSquareWithTheOpacityLevel) {
    PenPart->Width = 20;
    PenPart->Height = 20;
    std::unique_ptr<TImg> round = Data()->MakePreview(1.0);
    ASSERT_FALSE(round->IsEmpty());
    // Rect is centred on the origin while At counts from the top left corner, so the negated left
    // and top give the middle pixel.
    const int hw = -round->Rect.Left, hh = -round->Rect.Top;
    // DrawRate 255: level 255 * 3 / 4 + 64 = 255 in the middle.
    EXPECT_EQ(round->At(hw, hh), 0xFF00FFFFu);
    EXPECT_EQ(round->At(0, 0) >> 24, 0u); // the corner lies outside the circle
    Data()->Mode = pmSquareSolid;
    std::unique_ptr<TImg> square = Data()->MakePreview(1.0);
    EXPECT_GT(square->At(1, 1) >> 24, 0u);
    // Opacity 0 makes the middle fully transparent. The pen's size has not changed, so hw and hh
    // still point to the middle.
    PenPart->DrawRate = 0;
    square = Data()->MakePreview(1.0);
    EXPECT_EQ(square->At(hw, hh) >> 24, 0u);
}

// A pen 100 wide does not fit the icon at full size, so nine black pixels in the lower right
// corner mark the reduced preview. At 16 by 16 the mark is absent.
TEST_F(Pen, IconShowsTheToolPictureAndMarksAReducedPreview) {
    const int triangle[9][2] = {{29, 26}, {28, 27}, {29, 27}, {30, 27}, {27, 28},
                                {28, 28}, {29, 28}, {30, 28}, {31, 28}};
    PenPart->Width = 100;
    PenPart->Height = 10;
    Data()->Color = 0x00FF00;
    TImg icon = Data()->MakeIcon();
    for (const auto& c : triangle)
        EXPECT_EQ(icon.At(c[0], c[1]), 0xFF000000u) << c[0] << "," << c[1];
    // The tool picture's ink takes the pen colour.
    EXPECT_EQ(icon.At(12, 20), 0xFF00FF00u);
    // With Type 2 the ink is white, whatever Color holds.
    Data()->Type = 2;
    icon = Data()->MakeIcon();
    EXPECT_EQ(icon.At(12, 20), 0xFFFFFFFFu);

    PenPart->Width = 16;
    PenPart->Height = 16;
    icon = Data()->MakeIcon();
    for (const auto& c : triangle)
        EXPECT_NE(icon.At(c[0], c[1]), 0xFF000000u) << c[0] << "," << c[1];
}

// A pen is a style and leaves no trace of its own on a page, even with a complete set of draw
// arguments. The width of 100 is chosen so that the icon carries the reduction mark, which then
// proves that DrawIcon reached the image.
TEST_F(Pen, DrawsOnlyIntoTheIconImage) {
    PenPart->Width = 100;
    PenPart->Height = 10;
    TImg page(-16, -16, 16, 16);
    ObjTransform identity;
    TKindDrawArgs args;
    args.Target = &page;
    args.Clip = TKindRect{-16, -16, 16, 16};
    args.Transform = &identity;
    Data()->Draw(args);
    for (int k = 0; k < 32 * 32; ++k)
        ASSERT_EQ(page.Pixels[k], 0u);

    TImg icon(32, 32);
    TObj::DrawIcon(PenPart, &icon, false);
    EXPECT_EQ(icon.At(29, 26), 0xFF000000u);
    EXPECT_EQ(icon.At(31, 28), 0xFF000000u);
    // The flag must be down again after drawing has returned.
    EXPECT_FALSE(Data()->Drawing);
}

} // namespace
