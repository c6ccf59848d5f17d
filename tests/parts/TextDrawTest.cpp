// Text parts on the screen and in files: line placement by alignment, columns from the right,
// scaling, the printing scale, background pictures, the compressed picture and its decoded
// copy, the HTML export, whole-pixel and transformed drawing, file import, a paint during the
// layout, and golden images of whole parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QSemaphore>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QThreadPool>

#include "TextFixture.h"
#include "parts/GoldenImage.h"
#include "imaging/ImageObjData.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "parts/richtext/FontMap.h"
#include "parts/richtext/RichLayout.h"
#include "parts/richtext/RichText.h"

namespace {

// Columns (x) and rows (y) of the raster that hold ink (alpha above a little), as a rectangle
// in buffer coordinates; empty when there is none.
TRect InkBounds(const TImg& img, int32_t x0 = 0, int32_t x1 = -1) {
    if (x1 < 0) x1 = img.Width;
    TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = x0; x < x1; ++x)
            if ((img.At(x, y) >> 24) > 40) {
                r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
                r.Right = std::max(r.Right, x + 1), r.Bottom = std::max(r.Bottom, y + 1);
            }
    return r.Left == INT32_MAX ? TRect{} : r;
}

// The rendered picture of the part (0, 0, Width, Height).
TImg Rendered(TTextObjData& data, TObj* part) {
    TImg img(0, 0, part->Width, part->Height);
    data.Render(&img);
    return img;
}

std::string TempDir() {
    char tmpl[] = "/tmp/pictavo-textdraw-XXXXXX";
    return mkdtemp(tmpl);
}

// A document of plain text in one paragraph format, with the char format changed per piece.
void TwoColourText(QTextDocument& doc) {
    SetPlainText(doc, "赤と黒", DefaultCharFormat(), QTextBlockFormat());
    QTextCursor c(&doc);
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    c.mergeCharFormat(red);
}

// ---- layout ----

struct TAlignCase {
    const char* Name;
    Qt::Alignment Align;
    int Start; // -1: (width - L) / 2, -2: width - L, else pixels
};

TEST_F(TextPart, LinesStartByTheirAlignment) {
    const TAlignCase cases[] = {
        {"left", Qt::AlignLeft, 6}, {"centre", Qt::AlignHCenter, -1}, {"right", Qt::AlignRight, -2}};
    for (const TAlignCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Data->AutoSize = 0;
        QTextDocument doc;
        QTextBlockFormat bf;
        bf.setAlignment(c.Align);
        SetPlainText(doc, "HHHH", DefaultCharFormat(), bf);
        Data->StoreRichEdit(doc, true);
        const TRect m = Data->MeasureText();
        const int L = (m.Right - m.Left) - 12; // the line's own length, without the margins
        Part->Width = 300;
        Part->Height = m.Bottom - m.Top;
        const int start = c.Start == -1 ? (300 - L) / 2 : c.Start == -2 ? 300 - L : c.Start;
        const TRect ink = InkBounds(Rendered(*Data, Part));
        ASSERT_FALSE(RectEmpty(ink));
        // "H" has a side bearing of a pixel or two on each side.
        EXPECT_GE(ink.Left, start);
        EXPECT_LE(ink.Left, start + 4);
        EXPECT_LE(ink.Right, start + L);
        EXPECT_GE(ink.Right, start + L - 4);
    }
}

// Text in huge fonts lays out within a memory bound: no glyph needs a scratch bitmap beyond
// 16 MB (four times oversampling of a 1332-pixel font needs far more), the glyph cache stays
// within its 16 MB however many large glyphs pass through it, and the huge characters are still
// drawn where they land.
TEST_F(TextPart, HugeTextLaysOutWithinAMemoryBound) {
    struct Case {
        const char* Name;
        int HalfPoints;
        bool Vertical;
    } cases[] = {{"fs999", 999, false}, {"fs999 vertical", 999, true}, {"fs3276", 3276, false}, {"fs380", 380, false}};
    constexpr size_t kBound = size_t(16) << 20;
    for (const Case& c : cases) {
        std::string text;
        for (int k = 0; k < 100; ++k) text += char('!' + k % 90);
        QTextDocument doc;
        ASSERT_TRUE(ReadRtf("{\\rtf1\\fs" + std::to_string(c.HalfPoints) + " " + text + "}", doc)) << c.Name;
        ResetRichGlyphCache();
        TRichLayoutOptions o;
        o.Vertical = c.Vertical;
        TImg img(0, 0, 1000, 3000);
        // Lines run past the image on purpose: only what lands in it costs pixels.
        LayRichText(doc, &img, img.Width, img.Height, o);
        EXPECT_LE(RichGlyphStats().LargestScratch, kBound) << c.Name;
        EXPECT_LE(RichGlyphStats().CacheBytes, kBound) << c.Name;
        EXPECT_FALSE(RectEmpty(InkBounds(img))) << c.Name;
    }
}

// Many different large characters drawn one layout after another: the glyph cache keeps within
// its bytes (here 1 MB, which 48 glyphs of 133 pixels exceed), where a count of glyphs alone let
// it grow to gigabytes.
TEST_F(TextPart, TheGlyphCacheStaysWithinItsBytes) {
    ResetRichGlyphCache(size_t(1) << 20);
    for (int k = 0; k < 4; ++k) {
        std::string rtf = "{\\rtf1\\fs200 ";
        for (int n = 0; n < 12; ++n) {
            rtf += "\\u" + std::to_string(0x4E00 + k * 12 + n) + "?";
            if (n == 5) rtf += "\\line ";
        }
        QTextDocument doc;
        ASSERT_TRUE(ReadRtf(rtf + "}", doc));
        TImg img(0, 0, 1000, 400);
        LayRichText(doc, &img, img.Width, img.Height, TRichLayoutOptions());
        EXPECT_LE(RichGlyphStats().CacheBytes, size_t(1) << 20) << k;
        EXPECT_FALSE(RectEmpty(InkBounds(img))) << k;
    }
    ResetRichGlyphCache();
}

// Layouts at one and two times the size, one after another (as the preview and the printed
// sheet draw a text part): each draws the characters at its own size, though the fonts of
// consecutive layouts may stand at the same address.
TEST_F(TextPart, LayoutsAtAlternatingScalesDrawTheirOwnCharacterSizes) {
    ResetRichGlyphCache();
    QTextDocument doc;
    SetPlainText(doc, "印刷 Print", DefaultCharFormat(), QTextBlockFormat());
    auto inkHeight = [&doc](int scale) {
        TRichLayoutOptions o;
        o.Scale = scale;
        TImg img(0, 0, 400 * scale, 100 * scale);
        LayRichText(doc, &img, img.Width, img.Height, o);
        const TRect ink = InkBounds(img);
        return ink.Bottom - ink.Top;
    };
    const int one = inkHeight(1);
    ASSERT_GT(one, 4);
    for (int round = 0; round < 3; ++round) {
        EXPECT_NEAR(inkHeight(2), 2 * one, 3) << "round " << round;
        EXPECT_EQ(inkHeight(1), one) << "round " << round;
    }
}

// Characters drawn from the glyph cache are the characters drawn into an empty one, pixel for
// pixel: for every font, size, weight, style, scale and writing direction, with the cache warm
// and with one so small that it empties itself in the middle of a page.
TEST_F(TextPart, CachedGlyphsDrawAsFreshOnes) {
    const std::string rtfs[] = {
        "{\\rtf1\\fs40 \\u26085?\\u26412? Ag,\\tab y \\i it\\i0 \\b bo\\b0 \\ul un\\ulnone \\strike st\\strike0\\par \\fs20 "
        "\\u-10174?\\u-8289? \\u12354?}",
        "{\\rtf1\\fs24 small \\fs60 BIG \\fs24 \\u28450?\\u23383?\\par\\qc\\fs32 mid \\fs18 x}",
    };
    struct Case {
        int Doc;
        bool Vertical;
        int Scale;
    } cases[] = {{0, false, 1}, {0, true, 1}, {1, false, 1}, {1, true, 2}, {0, false, 2}, {1, false, 1}};
    std::vector<std::vector<uint32_t>> fresh;
    auto draw = [&](const Case& c) {
        QTextDocument doc;
        EXPECT_TRUE(ReadRtf(rtfs[c.Doc], doc));
        TRichLayoutOptions o;
        o.Vertical = c.Vertical;
        o.Scale = c.Scale;
        TImg img(0, 0, 420 * c.Scale, 300 * c.Scale);
        img.Fill(0xFFFFFFFFu);
        LayRichText(doc, &img, img.Width, img.Height, o);
        return std::vector<uint32_t>(img.Pixels, img.Pixels + size_t(img.Width) * size_t(img.Height));
    };
    for (const Case& c : cases) {
        ResetRichGlyphCache();
        fresh.push_back(draw(c));
    }
    for (const size_t limit : {kRichGlyphCacheBytes, size_t(24) << 10}) {
        ResetRichGlyphCache(limit);
        for (int round = 0; round < 2; ++round)
            for (size_t k = 0; k < std::size(cases); ++k)
                EXPECT_TRUE(draw(cases[k]) == fresh[k]) << "case " << k << ", round " << round << ", limit " << limit;
    }
    ResetRichGlyphCache();
}

// Glyphs drawn afresh give the same pixels every time, and the same as a draw made on a thread
// of Qt's global pool (where Qt keeps each fill on its own thread): Qt shares out the fills of
// other threads among the pool's threads, which on the one-bit glyph bitmap wrote bits of the
// same bytes at once and lost samples at random (seen in about one draw in five of this page).
TEST_F(TextPart, FreshGlyphsDrawTheSameEveryTime) {
    QString text;
    for (char16_t c = 0x21; c < 0x7F; ++c) text += QChar(c);
    for (char16_t c = 0x3041; c < 0x3097; ++c) text += QChar(c);
    for (char16_t c = 0x4E00; c < 0x9FA0; c += 97) text += QChar(c);
    QTextDocument doc;
    QTextCursor cursor(&doc);
    for (const int size : {9, 12, 15, 18}) {
        QTextCharFormat f;
        f.setFontFamilies({JapaneseFamily()});
        f.setFontPointSize(size);
        for (qsizetype k = 0; k < text.size(); k += 40) {
            if (k || size != 9) cursor.insertBlock();
            cursor.insertText(text.mid(k, 40), f);
        }
    }
    auto draw = [&] {
        ResetRichGlyphCache();
        TImg img(0, 0, 900, 2000);
        img.Fill(0xFFFFFFFFu);
        LayRichText(doc, &img, img.Width, img.Height, TRichLayoutOptions{});
        return std::vector<uint32_t>(img.Pixels, img.Pixels + size_t(img.Width) * size_t(img.Height));
    };
    std::vector<uint32_t> inPool;
    QSemaphore done;
    QThreadPool::globalInstance()->start([&] {
        inPool = draw();
        done.release();
    });
    done.acquire();
    ASSERT_GT(std::count_if(inPool.begin(), inPool.end(), [](uint32_t p) { return p != 0xFFFFFFFFu; }), 100000);
    for (int round = 0; round < 4; ++round) EXPECT_TRUE(draw() == inPool) << "round " << round;
    ResetRichGlyphCache();
}

// Ink blends over what lies under it in straight alpha: over an opaque pixel the result stays
// opaque with each channel (c a + b (255 - a)) / 255, over a translucent one the pixel's share
// is its alpha times 255 - a. The coverage alpha a of each pixel is read from the same text
// drawn over nothing.
TEST_F(TextPart, InkBlendsInStraightAlpha) {
    QTextDocument doc;
    ASSERT_TRUE(ReadRtf("{\\rtf1{\\colortbl;\\red200\\green30\\blue90;}\\cf1\\fs36 W\\u26085?g\\u12354? i}", doc));
    TRichLayoutOptions o;
    o.CharSpacing = 12; // no two characters ink the same pixel
    auto draw = [&](uint32_t under) {
        TImg img(0, 0, 300, 80);
        img.Fill(under);
        LayRichText(doc, &img, img.Width, img.Height, o);
        return img;
    };
    const TImg ink = draw(0);
    for (const uint32_t under : {0xFF4080C0u, 0x80FF8040u, 0x01102030u}) {
        const TImg img = draw(under);
        const uint32_t da = under >> 24;
        int inked = 0, wrong = 0;
        for (int32_t y = 0; y < img.Height; ++y)
            for (int32_t x = 0; x < img.Width; ++x) {
                const uint32_t s = ink.At(x, y), a = s >> 24;
                uint32_t want = under;
                if (a == 255) {
                    want = s;
                } else if (a > 0) {
                    ++inked;
                    const uint32_t keep = da * (255 - a) / 255, oa = a + keep;
                    want = oa << 24;
                    for (int sh = 0; sh < 24; sh += 8)
                        want |= ((((s >> sh) & 0xFF) * a + ((under >> sh) & 0xFF) * keep) / oa) << sh;
                }
                wrong += img.At(x, y) != want;
            }
        EXPECT_GT(inked, 50) << std::hex << under;
        EXPECT_EQ(wrong, 0) << std::hex << under;
    }
}

TEST_F(TextPart, APreviewRenderLeavesAStalePictureStale) {
    Data->SetText("前", 0);
    Data->Render();
    Data->SetText("後", 0);
    ASSERT_EQ(Data->ImageStale, 1);
    TImg preview(0, 0, Part->Width, Part->Height);
    Data->Render(&preview);
    EXPECT_FALSE(RectEmpty(InkBounds(preview)));
    EXPECT_EQ(Data->ImageStale, 1);
    Data->Render();
    EXPECT_EQ(Data->ImageStale, 0);
}

TEST_F(TextPart, EmptyTextMeasures12By12AndRendersNothing) {
    EXPECT_EQ(Data->MeasureText(), (TRect{-6, -6, 6, 6}));
    Data->SetText("", 0);
    EXPECT_EQ(Part->Width, 12);
    EXPECT_EQ(Part->Height, 12);
    EXPECT_TRUE(RectEmpty(InkBounds(Rendered(*Data, Part))));
}

TEST_F(TextPart, VerticalColumnsRunFromTheRight) {
    Data->Vertical = 1;
    Data->SetText("あいうえ\r\nか", 0);
    const TImg img = Rendered(*Data, Part);
    const int mid = Part->Width / 2;
    const TRect right = InkBounds(img, mid, Part->Width), left = InkBounds(img, 0, mid);
    ASSERT_FALSE(RectEmpty(right));
    ASSERT_FALSE(RectEmpty(left));
    // The first line (four characters) is the right column, the second (one) the left.
    EXPECT_GT(right.Bottom - right.Top, 3 * (left.Bottom - left.Top));
    EXPECT_NEAR(right.Top, left.Top, 4);
    // Upright CJK: each character about as wide as it is high.
    EXPECT_NEAR(left.Right - left.Left, left.Bottom - left.Top, 6);
}

TEST_F(TextPart, VerticalLatinTurnsAQuarterClockwise) {
    Data->Vertical = 1;
    Data->SetText("HHHHHHHH", 0);
    const TRect ink = InkBounds(Rendered(*Data, Part));
    ASSERT_FALSE(RectEmpty(ink));
    // The run of letters goes down the column: much taller than wide.
    EXPECT_GT(ink.Bottom - ink.Top, 3 * (ink.Right - ink.Left));
}

TEST_F(TextPart, ScalingHalvesEveryCharacterHeightAtLeastToOne) {
    Data->AutoSize = 0;
    Data->LineSpacing = 10;
    Data->CharSpacing = 3;
    QTextDocument doc;
    SetPlainText(doc, "ab\r\ncd", DefaultCharFormat(), QTextBlockFormat());
    QTextCursor c(&doc);
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    QTextCharFormat big;
    big.setFontPointSize(40);
    c.mergeCharFormat(big);
    Data->StoreRichEdit(doc, true);
    auto sizes = [&] {
        QTextDocument back;
        ReadRtf(Data->Rtf, back);
        std::vector<int> out;
        for (QTextBlock b = back.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                for (int k = 0; k < it.fragment().length(); ++k) out.push_back(int(it.fragment().charFormat().fontPointSize()));
        return out;
    };
    EXPECT_EQ(sizes(), (std::vector<int>{40, 20, 20, 20}));
    const TRect m = Data->MeasureText();
    Data->ScaleToSize((m.Right - m.Left) / 2, (m.Bottom - m.Top) / 2);
    const std::vector<int> half = sizes();
    ASSERT_EQ(half.size(), 4u);
    EXPECT_NEAR(half[0], 20, 1);
    EXPECT_NEAR(half[1], 10, 1);
    EXPECT_NEAR(Data->LineSpacing, 5, 1);
    EXPECT_EQ(Data->CharSpacing, 3);
    Data->ScaleToSize(1, 1);
    EXPECT_EQ(sizes(), (std::vector<int>{1, 1, 1, 1}));
    EXPECT_EQ(Data->LineSpacing, 0);
    EXPECT_EQ(Data->CharSpacing, 3);
}

// ---- printing ----

struct TScaleCase {
    double Sx, Sy, Angle;
    int Expected;
};

TEST(TextPrinting, ScaleIsTheLongerRowRoundedAndAtMost256) {
    const TScaleCase cases[] = {{1, 1, 0, 1},   {3.4, 3.4, 0, 3},   {3.5, 1, 0, 4},  {1, 5.2, 0, 5},
                                {2, 2, 0.7, 2}, {300, 300, 0, 256}, {0.5, 0.5, 0, 1}};
    for (const TScaleCase& c : cases) {
        ObjTransform xf;
        xf.Fwd[0] = c.Sx * std::cos(c.Angle), xf.Fwd[1] = -c.Sy * std::sin(c.Angle);
        xf.Fwd[3] = c.Sx * std::sin(c.Angle), xf.Fwd[4] = c.Sy * std::cos(c.Angle);
        EXPECT_EQ(TTextObjData::PrintScale(xf), c.Expected) << c.Sx << " " << c.Sy << " " << c.Angle;
    }
}

ObjTransform Scaling(double s) {
    ObjTransform xf;
    xf.Fwd[0] = xf.Fwd[4] = s;
    xf.Inv[0] = xf.Inv[4] = 1 / s;
    return xf;
}

TEST_F(TextPart, PrintingRendersAtTheSheetsResolution) {
    Data->SetText("印刷 Print", 0);
    const int w = Part->Width, h = Part->Height;
    const ObjTransform xf = Scaling(3);
    TImg screen(-3 * w / 2, -3 * h / 2, 3 * w / 2, 3 * h / 2);
    DrawInto(*Data, screen, xf);
    App().PrintRendering = 1;
    TImg sheet(-3 * w / 2, -3 * h / 2, 3 * w / 2, 3 * h / 2);
    DrawInto(*Data, sheet, xf);
    const TRect a = InkBounds(screen), b = InkBounds(sheet);
    ASSERT_FALSE(RectEmpty(b));
    EXPECT_NEAR(b.Left, a.Left, 6);
    EXPECT_NEAR(b.Right, a.Right, 6);
    // Sharp edges: the enlarged screen picture has many half-covered pixels, the sheet few.
    auto soft = [](const TImg& img) {
        int n = 0;
        for (int32_t y = 0; y < img.Height; ++y)
            for (int32_t x = 0; x < img.Width; ++x) {
                const uint32_t al = img.At(x, y) >> 24;
                n += al > 30 && al < 225;
            }
        return n;
    };
    EXPECT_LT(soft(sheet) * 2, soft(screen));
    // Nothing was stored: "!1" still holds the screen picture.
    TVFile pic(Root->Container, "Doc/Txt!1");
    EXPECT_EQ(pic.Size(), int32_t(w * h * 4));
}

// ---- background pictures ----

class TextBackground : public TextPart {
  protected:
    // A child text part that draws a red box of 10 x 10 as the background picture.
    TObj* AddPicture(const std::string& name) {
        TObj* pic = new TObj(Part, name, okText);
        pic->Width = pic->Height = 10;
        TTextObjData* d = TextObjData(pic);
        d->BkData = std::make_unique<TTextBkColorData>();
        d->BkData->BkWord = 0xFF000001;
        d->BkData->BkColor = 0xFFFF0000;
        return pic;
    }
    // The pixels drawn mostly red (the stretched picture's edges are sampled), and where they lie.
    int RedPixels(TRect* where = nullptr) {
        TImg target(-20, -20, 20, 20);
        DrawInto(*Data, target);
        int n = 0;
        TRect r{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t y = 0; y < target.Height; ++y)
            for (int32_t x = 0; x < target.Width; ++x) {
                const uint32_t p = target.At(x, y);
                if ((p >> 24) < 0x80 || (p & 0xFFFFFF) != 0xFF0000) continue;
                ++n;
                r.Left = std::min(r.Left, x - 20), r.Top = std::min(r.Top, y - 20);
                r.Right = std::max(r.Right, x - 19), r.Bottom = std::max(r.Bottom, y - 19);
            }
        if (where) *where = n ? r : TRect{};
        return n;
    }
};

TEST_F(TextBackground, PictureFoundByIndexThenByNameAndNotWhenRenamed) {
    TTextBkColorData& box = SmallBoxedPart(); // 20 x 10
    AddPicture("b");
    AddPicture("c");
    box.BkObjName = "c";
    box.BkWord = 0xFF000000 | (1 + 2); // "c" is child 1
    TRect where;
    EXPECT_EQ(RedPixels(&where), 200); // stretched over the whole box
    EXPECT_EQ(where, (TRect{-10, -5, 10, 5}));
    // "a" comes first among the children: "c" moves to index 2 and is found by its name.
    AddPicture("a");
    EXPECT_EQ(RedPixels(), 200);
    EXPECT_EQ(box.BkWord, 0xFF000000u | (2 + 2));
    ASSERT_EQ(TObj::Rename(TObj::FindChild(Part, "c"), "d", true), 0);
    EXPECT_EQ(RedPixels(), 0);
}

TEST_F(TextBackground, TiledPictureRepeatsAtItsOwnSize) {
    TTextBkColorData& box = SmallBoxedPart();
    box.MarginLeft = box.MarginRight = 10; // a box 40 x 10
    box.BkObjName = "p";
    box.BkWord = 0xFF010002;
    TObj* pic = AddPicture("p");
    pic->Width = 4;
    // The 4 x 10 picture's red box covers the box in tiles: every pixel of the box.
    EXPECT_EQ(RedPixels(), 400);
    box.BkColor = 0x80FFFFFF; // the box alpha fades the picture
    TImg faded(-20, -20, 20, 20);
    DrawInto(*Data, faded);
    EXPECT_EQ(faded.At(20, 20) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NEAR(int(faded.At(20, 20) >> 24), 128, 1);
}

// ---- the stored picture ----

TEST_F(TextPart, CompressingKeepsABetterQualityAndDrawsThroughTheDecodedCopy) {
    QTextDocument doc;
    TwoColourText(doc);
    Data->StoreRichEdit(doc, true);
    const int w = Part->Width, h = Part->Height;
    TImg before(-w, -h, w, h);
    DrawInto(*Data, before);
    EXPECT_FALSE(Data->IsImageCompressed());

    std::vector<std::string> aside;
    Data->CompressImage(60, aside);
    EXPECT_EQ(aside, (std::vector<std::string>{"Doc/Txt!1"}));
    EXPECT_TRUE(Data->IsImageCompressed());
    EXPECT_EQ(Part->KindState, 2);
    TVFile set(Root->Container, ":Doc/Txt!1");
    EXPECT_EQ(set.Size(), int32_t(w * h * 4));
    // A view follows its stream when it is set aside: the stored picture is looked up anew.
    auto quality = [&] {
        TVFile pic(Root->Container, "Doc/Txt!1");
        pic.Seek(2);
        return int(pic.ReadChar());
    };
    auto size = [&] { return TVFile(Root->Container, "Doc/Txt!1").Size(); };
    EXPECT_EQ(quality(), 60);
    const int32_t size60 = size();

    struct TStep {
        int Quality;
        size_t Aside;
        int Stored;
    } steps[] = {{80, 0, 60}, {60, 0, 60}, {50, 1, 50}};
    for (const TStep& s : steps) {
        aside.clear();
        Data->CompressImage(s.Quality, aside);
        EXPECT_EQ(aside.size(), s.Aside) << s.Quality;
        EXPECT_EQ(quality(), s.Stored) << s.Quality;
    }
    EXPECT_NE(size(), size60);

    // A reopened part draws the compressed picture through "!1*", decoded once.
    auto again = Reread();
    TImg after(-w, -h, w, h);
    DrawInto(*again, after);
    TVFile cache(Root->Container, "Doc/Txt!1*");
    EXPECT_EQ(cache.Size(), int32_t(w * h * 4));
    EXPECT_EQ(InkBounds(after), InkBounds(before));
}

TEST_F(TextPart, HtmlExportWritesTheColoursBesideThePageAndTheAlphaIntoTheStream) {
    const std::string dir = TempDir();
    QTextDocument doc;
    TwoColourText(doc);
    Data->StoreRichEdit(doc, true);
    Part->ObjId = 17;
    std::vector<std::string> aside;
    Data->ExportHtmlImage(80, aside, dir);
    EXPECT_EQ(aside, (std::vector<std::string>{"Doc/Txt!1"}));
    EXPECT_TRUE(std::filesystem::exists(dir + "/17.jpg"));
    EXPECT_GT(TVFile(Root->Container, "Doc/Txt!1").Size(), 0);
    // A text a script writes leaves the stream empty and writes no file.
    Part->ObjId = 18;
    Data->FlagScriptText();
    aside.clear();
    Data->ExportHtmlImage(80, aside, dir);
    EXPECT_EQ(TVFile(Root->Container, "Doc/Txt!1").Size(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/18.jpg"));
    EXPECT_EQ(Data->LiveText, 0);
    std::filesystem::remove_all(dir);
}

// ---- drawing paths ----

TEST_F(TextPart, WholePixelAndTransformedDrawsAgree) {
    Data->SetText("移動 Move", 0);
    const int w = Part->Width, h = Part->Height;
    TImg still(-w, -h, w, h), moved(-w, -h, w, h), nearly(-w, -h, w, h);
    DrawInto(*Data, still);
    DrawInto(*Data, moved, ObjTransform::Translation(5, 3));
    DrawInto(*Data, nearly, ObjTransform::Translation(5.0001, 3));
    const TRect a = InkBounds(still), b = InkBounds(moved), c = InkBounds(nearly);
    EXPECT_EQ(b, (TRect{a.Left + 5, a.Top + 3, a.Right + 5, a.Bottom + 3}));
    EXPECT_NEAR(c.Left, b.Left, 1);
    EXPECT_NEAR(c.Bottom, b.Bottom, 1);
    // Only the clip is drawn.
    TImg clipped(-w, -h, w, h);
    TKindDrawArgs args;
    const ObjTransform xf;
    args.Target = &clipped;
    args.Clip = TKindRect{0, -h, w, h};
    args.Transform = &xf;
    Data->Draw(args);
    const TRect d = InkBounds(clipped);
    EXPECT_GE(d.Left, w);
}

TEST_F(TextPart, APageTransitionWipesTheText) {
    Data->SetText("ページ", 0);
    const int w = Part->Width, h = Part->Height;
    ASSERT_EQ(Part->Pages.size(), 1u); // a part of one page passes to an empty picture
    auto ink = [&](const ObjTransform& xf) {
        TImg t(-w, -h, w, h);
        DrawInto(*Data, t, xf);
        int n = 0;
        for (int32_t y = 0; y < t.Height; ++y)
            for (int32_t x = 0; x < t.Width; ++x) n += (t.At(x, y) >> 24) != 0;
        return n;
    };
    const ObjTransform whole = ObjTransform::Translation(1, 0), turned = ObjTransform::Translation(0.5, 0);
    const int before = ink(whole), beforeTurned = ink(turned);
    Part->Settings.EffectWord = 0x00020010; // a wipe over the whole page time
    Part->PagePos = 0.5;
    EXPECT_LT(ink(whole), before * 3 / 4);
    EXPECT_LT(ink(turned), beforeTurned * 3 / 4);
    Part->PagePos = 0;
    EXPECT_EQ(ink(whole), before);
}

TEST_F(TextPart, OverTheDesktopTheInkKeepsItsColourOnItsEdges) {
    // On a board laid over the desktop the text's half-covered pixels must not be mixed with a
    // colour that is not behind them (white washed the ink out to light grey): the text draws
    // as it does in the window, its coverage in the alpha, placed whole-pixel or turned.
    Data->SetText("白", 0);
    const int w = Part->Width, h = Part->Height;
    for (const ObjTransform& xf : {ObjTransform(), ObjTransform::Translation(0.5, 0)}) {
        auto drawn = [&](uint8_t overlay) {
            App().OverlayDisplay = overlay;
            TImg t(-w, -h, w, h);
            DrawInto(*Data, t, xf);
            return t;
        };
        const TImg window = drawn(0), desktop = drawn(1);
        int edges = 0;
        for (int32_t y = 0; y < desktop.Height; ++y)
            for (int32_t x = 0; x < desktop.Width; ++x) {
                const uint32_t p = desktop.At(x, y), a = p >> 24;
                ASSERT_EQ(p, window.At(x, y)) << x << "," << y;
                if (a == 0) continue;
                edges += a < 255;
                EXPECT_LT(std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255}), 0x80u)
                    << "a light ink pixel at " << x << "," << y;
            }
        EXPECT_GT(edges, 0) << "the glyph has anti-aliased edges";
    }
}

TTextObjData* gReentered = nullptr;
int gYields = 0;

TEST_F(TextPart, APaintDuringTheLayoutDoesNotLayTheSamePartOutAgain) {
    // The new text drops the picture: a nested draw finds nothing to show and no layout to start.
    Data->SetText("一行目\r\n二行目\r\n三行目", 0);
    gReentered = Data;
    gYields = 0;
    TTextObjData::LayoutYield = [] {
        ++gYields;
        ASSERT_TRUE(gReentered->LayoutBusy());
        TImg t(-100, -100, 100, 100);
        DrawInto(*gReentered, t);
        EXPECT_TRUE(gReentered->LayoutBusy());
    };
    TImg target(-100, -100, 100, 100);
    DrawInto(*Data, target);
    TTextObjData::LayoutYield = ProcessMessagesGuarded;
    EXPECT_EQ(gYields, 3); // once per line, never from the nested draws
    EXPECT_FALSE(Data->LayoutBusy());
    EXPECT_FALSE(RectEmpty(InkBounds(target)));
}

// ---- import ----

struct TImportCase {
    const char* Name;
    std::string Bytes;
    std::string Text;
};

TEST_F(TextPart, ImportReadsTextAndRtfFiles) {
    const std::string dir = TempDir();
    const TImportCase cases[] = {
        {"utf8.txt", "日本語\nABC", "日本語\r\nABC"},
        {"bom.txt", "\xEF\xBB\xBFx\r\ny", "x\r\ny"},
        {"sjis.txt", "\x93\xFA\x96\x7B", "日本"},
        {"utf16.txt", std::string("\xFF\xFE\x42\x00\x30\x00", 6), "B0"},
        {"doc.rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0\\fs48 Big}", "Big"},
    };
    for (const TImportCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = dir + "/" + c.Name;
        std::ofstream(path, std::ios::binary) << c.Bytes;
        std::string error;
        EXPECT_TRUE(Data->ImportFile(path, &error));
        EXPECT_EQ(Data->GetText(), c.Text);
        EXPECT_EQ(Part->Text, c.Text);
    }
    EXPECT_EQ(Data->FontSize, 24);
    std::filesystem::remove_all(dir);
}

TEST_F(TextPart, ImportOfAnUnreadableFileKeepsTheTextAndSaysWhy) {
    Data->SetText("残す", 0);
    const std::string rtf = Data->Rtf;
    const std::string dir = TempDir();
    for (const std::string& path : {dir + "/missing.txt", dir}) {
        std::string error;
        EXPECT_FALSE(Data->ImportFile(path, &error));
        EXPECT_EQ(error, "ﾌｧｲﾙ " + path + " が開けません。");
        EXPECT_EQ(Data->GetText(), "残す");
        EXPECT_EQ(Data->Rtf, rtf);
    }
    std::filesystem::remove_all(dir);
}

// ---- the document tests/desktop/text_session.sh shows ----

// A board of 800 x 600 with a horizontal text part (client 100..~340 x ~130..~200) and a
// vertical one (right half) in framed, shadowed boxes.
void WriteTextBoard(const std::string& path) {
    InstallImageObjKind();
    InstallTextObjKind();
    TObj root(nullptr, "text", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    auto add = [&](const std::string& name, const char* text, bool vertical, int frame, double x, double y) {
        auto* p = new TObj(&root, name, okText);
        TTextObjData* d = TextObjData(p);
        d->Vertical = vertical ? 1 : 0;
        d->SetText(text, 28);
        d->BkData = std::make_unique<TTextBkColorData>();
        TTextObjData::InitBkData(*d->BkData);
        d->BkData->FrameType = frame;
        d->BkData->FrameWidth = 6;
        d->BkData->FrameColor1 = 0xFF203080;
        d->BkData->FrameColor2 = 0xFFC0D0FF;
        d->BkData->BkWord = 0xFF000001;
        d->BkData->BkColor = 0xFFFFFFC0;
        d->BkData->ShadowDistance = 6;
        d->BkData->ShadowColor = 0xFF808080;
        d->BkData->MarginLeft = d->BkData->MarginRight = d->BkData->MarginTop = d->BkData->MarginBottom = 4;
        d->Save();
        p->PosX = x;
        p->PosY = y;
    };
    add("yoko", "横書きの文章\r\nテキスト部品", false, 2, -160, 140);
    add("tate", "縦書きの文章\r\nです", true, 9, 200, -20);
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(TextBoard, SavedTextPartsComeBackWithTheirBoxes) {
    PartsApp();
    const std::string dir = TempDir();
    WriteTextBoard(dir + "/text.bhn");
    if (const char* shown = std::getenv("PICTAVO_TEXT_DOC")) WriteTextBoard(shown);
    {
        TObj doc(dir + "/text.bhn");
        for (const char* name : {"yoko", "tate"}) {
            TTextObjData* t = TextObjData(TObj::FindChild(&doc, name));
            ASSERT_NE(t, nullptr) << name;
            ASSERT_TRUE(t->BkData);
            EXPECT_EQ(t->BkData->ShadowDistance, 6);
        }
        TImg centred(800, 600);
        centred.Fill(0xFFFFFFFF);
        TObj::Draw(&doc, &doc, &centred, -1, 1, 1, false);
        int frame = 0;
        for (int32_t y = 0; y < centred.Height; ++y)
            for (int32_t x = 0; x < centred.Width; ++x) frame += centred.At(x, y) == 0xFF203080u;
        EXPECT_GT(frame, 400);
    }
    std::filesystem::remove_all(dir);
}

// ---- golden images ----

struct TGoldenCase {
    const char* Name;
    const char* Text;
    bool Vertical;
    int Frame, FrameWidth, Shadow;
    uint32_t Fill;
};

TEST_F(TextPart, GoldenImages) {
    const TGoldenCase cases[] = {
        {"text_horizontal", "日本語のテキスト\r\nSecond line", false, 0, 0, 0, 0},
        {"text_vertical", "縦書きの文\r\nABC 123", true, 0, 0, 0, 0},
        {"text_framed_shadow", "枠と影", false, 9, 5, 4, 0xFFFFFFE0},
        {"text_vertical_framed", "縦の枠\r\nです", true, 2, 6, 3, 0xFFE0F0FF},
    };
    for (const TGoldenCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Txt", okText);
        Data = TextObjData(Part);
        Data->Vertical = c.Vertical ? 1 : 0;
        Data->SetText(c.Text, 0);
        if (c.Frame || c.Shadow) {
            Data->BkData = std::make_unique<TTextBkColorData>();
            TTextObjData::InitBkData(*Data->BkData);
            Data->BkData->FrameType = c.Frame;
            Data->BkData->FrameWidth = c.FrameWidth;
            Data->BkData->FrameColor1 = 0xFF203080;
            Data->BkData->FrameColor2 = 0xFFC0D0FF;
            Data->BkData->ShadowDistance = c.Shadow;
            Data->BkData->ShadowColor = 0x80000000;
            Data->BkData->BkWord = 0xFF000001;
            Data->BkData->BkColor = c.Fill;
            Data->BkData->MarginLeft = Data->BkData->MarginRight = 4;
        }
        const TRect r = Data->GetDrawRect();
        TImg out(r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 2);
        out.Fill(0xFFFFFFFF);
        DrawInto(*Data, out);
        ExpectGolden(out, "parts/golden", c.Name);
    }
}

} // namespace
