// Figure parts: the "!0" record (sizes, damaged records, both byte orders), content rectangles
// with arcs, size fitting, the style links with inheritance, point editing and the finishing
// steps of a freehand stroke.
#include <cmath>
#include <cstring>

#include "FigureFixture.h"

namespace {

// One point as the tables below write it: Type 1 is a corner and Type 2 a smooth point that lies
// on an arc. SetPoints copies it into the figure, FigureRecord into bytes.
struct P {
    uint8_t Type;
    double X, Y;
};

// Builds the expected little-endian record independently of Save: a 4-byte count, 17 bytes per
// point, two reserved bytes, 16 bytes of bounds and 16 of widths. That makes 38 + 17 x n bytes, so
// two points take 72. The size checks below rest on this formula.
Bytes FigureRecord(const std::vector<P>& points, TRect bounds = {-2, -2, 2, 2}, double penW = 3,
                   double penH = 4) {
    Bytes b;
    PutLE32(b, uint32_t(points.size()));
    for (const P& p : points) {
        b.push_back(p.Type);
        PutLE64(b, p.X);
        PutLE64(b, p.Y);
    }
    // The two reserved bytes are zero and stay single bytes, so the byte order does not touch
    // them.
    b.push_back(0);
    b.push_back(0);
    PutLE32(b, uint32_t(bounds.Left));
    PutLE32(b, uint32_t(bounds.Top));
    PutLE32(b, uint32_t(bounds.Right));
    PutLE32(b, uint32_t(bounds.Bottom));
    PutLE64(b, penW);
    PutLE64(b, penH);
    return b;
}

class Figure : public FigureKinds {
  protected:
    TObj* Fig = nullptr;
    // The base set-up must run first, because the figure needs Root as its parent and the dialog
    // host has to be in place before a part can report anything.
    void SetUp() override {
        FigureKinds::SetUp();
        Fig = new TObj(Root.get(), "fig", okDraw);
    }
    // Fetched anew on each call, since Reload makes the kind data again and a pointer kept from
    // before it would be stale.
    TDrawObjData* Data() { return DrawObjData(Fig); }
    // Replaces the list directly, without refitting the size, updating Bounds or setting change
    // flags, so a test sees just the effect of the method it calls next.
    void SetPoints(const std::vector<P>& pts) {
        Data()->Points.clear();
        for (const P& p : pts)
            Data()->Points.push_back(FigurePoint{p.Type, p.X, p.Y});
    }
};

// The widths are checked before GetContentRect because that call looks for the pen and overwrites
// them. With no points the content rectangle is 4 units each way around the origin, larger than
// the initial Bounds of 2.
TEST_F(Figure, NewFigureIsEmptyWithDefaultBoundsAndWidths) {
    ASSERT_NE(Data(), nullptr);
    EXPECT_TRUE(Data()->Points.empty());
    EXPECT_EQ(Data()->Bounds, (TRect{-2, -2, 2, 2}));
    EXPECT_EQ(Data()->PenWidth, 0.001);
    EXPECT_EQ(Data()->PenHeight, 0.001);
    EXPECT_TRUE(Host.messages.empty());
    TKindRect r;
    ASSERT_TRUE(Data()->GetContentRect(r));
    EXPECT_EQ((TRect{r.Left, r.Top, r.Right, r.Bottom}), (TRect{-4, -4, 4, 4}));
    EXPECT_EQ(Data()->PenWidth, 0.0); // no pen: FindPen clears both
}

// A record with points must have exactly the size its count calls for. A bad one leaves an empty
// figure and a single error message naming the part, while an empty stream or a count of 0 is
// accepted quietly whatever follows.
TEST_F(Figure, RecordSizeDecidesWhetherTheRecordIsRead) {
    const std::string message = "図形部品のデータが正しく読み込めません。\r\"Doc/fig\"\r";
    const Bytes two = FigureRecord({{1, 1.5, -2.5}, {2, 7, 8}}, {-9, -8, 7, 6}, 3, 4);
    Bytes countMinusOne = FigureRecord({});
    // 21 bytes is 38 + 17 x (-1), the size the formula gives for a count of -1. The size therefore
    // matches, and the record has to be refused for its negative count.
    countMinusOne.resize(21);
    countMinusOne[0] = countMinusOne[1] = countMinusOne[2] = countMinusOne[3] = 0xFF;
    // A count whose record size wraps to the stream's size in 32 bits.
    Bytes wrapping(47, 0);
    // 17 x 2021161081 is 34359738377, which is 9 more than 2 to the 35th, so in 32 bits the size
    // comes to 38 + 9 = 47. A size computed in 32 bits would accept this stream and then read far
    // beyond it.
    const uint32_t n = 2021161081u;
    ASSERT_EQ(uint32_t(38u + 17u * n), 47u);
    for (int k = 0; k < 4; ++k)
        wrapping[size_t(k)] = uint8_t(n >> (8 * k));
    Bytes zeroCountLong(100, 0x11);
    zeroCountLong[0] = zeroCountLong[1] = zeroCountLong[2] = zeroCountLong[3] = 0;
    Bytes twoPlusOne = two;
    twoPlusOne.push_back(0);
    struct Case {
        const char* what;
        Bytes record;
        bool error;
        size_t points;
    } cases[] = {
        {"empty stream", {}, false, 0},
        {"count 0, short", {0, 0, 0, 0, 9}, false, 0},
        {"count 0, long", zeroCountLong, false, 0},
        {"two points, exact", two, false, 2},
        {"two points, one byte more", twoPlusOne, true, 0},
        {"two points, cut short", Bytes(two.begin(), two.end() - 1), true, 0},
        {"negative count", countMinusOne, true, 0},
        {"count wrapping in 32 bits", wrapping, true, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that the message list holds just what this reload reported.
        Host.messages.clear();
        Reload(Fig, c.record);
        ASSERT_NE(Data(), nullptr) << c.what;
        EXPECT_EQ(Data()->Points.size(), c.points) << c.what;
        if (c.error) {
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{message}) << c.what;
            EXPECT_EQ(Host.messages[0].type, TMsgDlgType::Error) << c.what;
        } else {
            EXPECT_TRUE(Host.messages.empty()) << c.what;
        }
    }
    // The loop ended on a refused record, so the valid one is loaded again before its fields are
    // compared.
    Reload(Fig, two);
    EXPECT_EQ(Data()->Points[0].Type, 1);
    EXPECT_EQ(Data()->Points[0].X, 1.5);
    EXPECT_EQ(Data()->Points[0].Y, -2.5);
    EXPECT_EQ(Data()->Points[1].Type, 2);
    EXPECT_EQ(Data()->Bounds, (TRect{-9, -8, 7, 6}));
    EXPECT_EQ(Data()->PenWidth, 3);
    EXPECT_EQ(Data()->PenHeight, 4);
}

// Both widths have a floor of 0.001, which a smaller value and NaN also end up at. Bounds from 5
// to 5 have no width, so the default rectangle replaces all four sides although top and bottom
// were usable.
TEST_F(Figure, TinyOrInvalidWidthsAndEmptyBoundsAreRepaired) {
    Reload(Fig, FigureRecord({{1, 0, 0}}, {5, 5, 5, 9}, 0.0001, std::nan("")));
    EXPECT_EQ(Data()->PenWidth, 0.001);
    EXPECT_EQ(Data()->PenHeight, 0.001);
    EXPECT_EQ(Data()->Bounds, (TRect{-2, -2, 2, 2}));
}

TEST_F(Figure, SaveWritesTheRecordInBothByteOrders) {
    SetPoints({{1, 1.5, -2.5}, {2, 7, 8}});
    Data()->Bounds = TRect{-9, -8, 7, 6};
    Data()->PenWidth = 3;
    Data()->PenHeight = 4;
    // 200 stale bytes are more than the 72 of the new record, so any left behind would show in the
    // size and the comparison.
    SetStream(Fig, Bytes(200, 0xEE)); // saving empties the stream first
    Data()->Save();
    const Bytes little = StreamOf(Fig);
    EXPECT_EQ(little, FigureRecord({{1, 1.5, -2.5}, {2, 7, 8}}, {-9, -8, 7, 6}, 3, 4));
    EXPECT_EQ(little.size(), size_t(38 + 17 * 2));

    // ExportMode is global: it is set just for the Save call and put back before the stream is
    // read.
    ExportMode = 1;
    Data()->Save();
    ExportMode = 0;
    const Bytes big = StreamOf(Fig);
    ASSERT_EQ(big.size(), little.size());
    // Each multi-byte field reversed, the type and reserved bytes as they are.
    size_t at = 0;
    // Compares one field of n bytes with its mirror image and moves on to the next field. For the
    // count at offset 0, big[0] must equal little[3].
    auto reversed = [&](int n) {
        for (int k = 0; k < n; ++k)
            EXPECT_EQ(big[at + size_t(k)], little[at + size_t(n - 1 - k)]) << "offset " << at;
        at += size_t(n);
    };
    reversed(4);
    for (int p = 0; p < 2; ++p) {
        EXPECT_EQ(big[at], little[at]);
        ++at;
        reversed(8);
        reversed(8);
    }
    EXPECT_EQ(big[at], 0);
    EXPECT_EQ(big[at + 1], 0);
    at += 2;
    for (int k = 0; k < 4; ++k)
        reversed(4);
    reversed(8);
    reversed(8);
    // 4 + 2 x 17 + 2 + 16 + 16 = 72, so reaching the end shows that no byte went uncompared.
    EXPECT_EQ(at, big.size());
}

// An arc needs a neighbour on both sides, so UpdateBounds turns a smooth first or last point into
// a corner in the list itself, and Save then writes that. The type bytes lie at 4, after the
// count, and at 4 + 34 = 38 for the third point.
TEST_F(Figure, SmoothEndPointIsStoredAsCorner) {
    SetPoints({{2, 0, 0}, {1, 10, 0}, {2, 10, 10}});
    Data()->UpdateBounds();
    EXPECT_EQ(Data()->Points[0].Type, 1);
    EXPECT_EQ(Data()->Points[2].Type, 1);
    Data()->Save();
    const Bytes b = StreamOf(Fig);
    EXPECT_EQ(b[4], 1);
    EXPECT_EQ(b[4 + 17 * 2], 1);
}

// Without a pen the rectangle is the extent of the points widened by 4 on each side. The margin is
// added before truncation: 0.5 - 4 = -3.5 gives a top of -3, where truncating first would give -4.
// The same call also stores the result in Bounds.
TEST_F(Figure, ContentRectCoversPointsAndArcExtremes) {
    struct Case {
        const char* what;
        std::vector<P> points;
        TRect bounds;
    } cases[] = {
        {"no points", {}, {-4, -4, 4, 4}},
        {"corners", {{1, 1, 2}, {1, 5, -3}}, {-3, -7, 9, 6}},
        {"arc over the top", {{1, -10, 0}, {2, 0, -10}, {1, 10, 0}}, {-14, -14, 14, 4}},
        {"arc under the bottom", {{1, -10, 0}, {2, 0, 10}, {1, 10, 0}}, {-14, -4, 14, 14}},
        {"arc across angle 0", {{1, 0, -10}, {2, 10, 0}, {1, 0, 10}}, {-4, -14, 14, 14}},
        {"arc across angle pi", {{1, 0, -10}, {2, -10, 0}, {1, 0, 10}}, {-14, -14, 4, 14}},
        {"smooth last point is a corner", {{1, 0, 0}, {2, 20, 10}}, {-4, -4, 24, 14}},
        {"fractions truncate toward zero", {{1, -0.5, 0.5}, {1, 2.5, 3.7}}, {-4, -3, 6, 7}},
    };
    for (const Case& c : cases) {
        SetPoints(c.points);
        TKindRect r;
        ASSERT_TRUE(Data()->GetContentRect(r));
        EXPECT_EQ((TRect{r.Left, r.Top, r.Right, r.Bottom}), c.bounds) << c.what;
        EXPECT_EQ(Data()->Bounds, c.bounds) << c.what;
    }
}

// The size is symmetric about the part's origin, so each axis takes twice the farther side. For
// (10, 20, 12, 30) that is 2 x 12 = 24 and 2 x 30 = 60, although the content is just 2 by 10.
TEST_F(Figure, FitSizeTakesTwiceTheLargestReachAtLeast16) {
    struct Case {
        TRect bounds;
        int w, h;
    } cases[] = {
        {{-3, -2, 5, 1}, 16, 16},
        {{-40, -7, 30, 9}, 80, 18},
        {{-4, -4, 4, 4}, 16, 16},
        {{10, 20, 12, 30}, 24, 60},
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0;
        TDrawObjData::SizeForBounds(c.bounds, w, h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
    // Points whose content rectangle is (-40, -7, 30, 9).
    SetPoints({{1, -36, -3}, {1, 26, 5}});
    // Cleared so that the first call must set the flags itself; the second call then shows that an
    // unchanged size leaves them alone.
    Fig->ChangeFlags = 0;
    Data()->FitSize();
    EXPECT_EQ(Data()->Bounds, (TRect{-40, -7, 30, 9}));
    EXPECT_EQ(Fig->Width, 80);
    EXPECT_EQ(Fig->Height, 18);
    EXPECT_EQ(Fig->ChangeFlags & kAllChanged, kAllChanged);
    Fig->ChangeFlags = 0;
    Data()->FitSize(); // no change, no flags
    EXPECT_EQ(Fig->ChangeFlags, 0);
}

// An index outside the list appends when setting but is refused when deleting, apart from two
// negative values with a meaning of their own. The steps build on each other, so their order
// matters.
TEST_F(Figure, SetPointSetsAppendsAndDeletes) {
    SetPoints({{1, 0, 0}, {1, 1, 1}, {1, 2, 2}});
    Fig->ChangeFlags = 0;
    EXPECT_TRUE(Data()->SetPoint(7, 1, 9, 9));
    ASSERT_EQ(Data()->Points.size(), 4u);
    EXPECT_EQ(Data()->Points[3].X, 9);
    EXPECT_EQ(Fig->ChangeFlags & kAllChanged, kAllChanged);
    EXPECT_TRUE(Data()->SetPoint(1, 2, 5, 6));
    EXPECT_EQ(Data()->Points[1].Type, 2);
    EXPECT_EQ(Data()->Points[1].X, 5);
    EXPECT_EQ(Data()->Points[1].Y, 6);
    EXPECT_TRUE(Data()->SetPoint(-1, 1, 4, 4)); // a negative index appends
    EXPECT_EQ(Data()->Points.size(), 5u);

    EXPECT_TRUE(Data()->SetPoint(0, dptDelete, 0, 0));
    EXPECT_EQ(Data()->Points.size(), 4u);
    EXPECT_EQ(Data()->Points[0].X, 5);
    // For deletion, -2 stands for the last point: (4, 4) goes and (9, 9) becomes the end of the
    // list.
    EXPECT_TRUE(Data()->SetPoint(-2, dptDelete, 0, 0));
    EXPECT_EQ(Data()->Points.size(), 3u);
    EXPECT_EQ(Data()->Points.back().X, 9);

    // Deleting outside the list changes nothing and says so.
    Fig->ChangeFlags = 0;
    for (int index : {3, 100, -3}) {
        EXPECT_FALSE(Data()->SetPoint(index, dptDelete, 0, 0)) << index;
        EXPECT_EQ(Data()->Points.size(), 3u) << index;
    }
    EXPECT_EQ(Fig->ChangeFlags, 0);

    // For deletion, -1 empties the whole list, here three points at once. Once it is empty,
    // neither -2 nor index 0 finds anything to remove.
    EXPECT_TRUE(Data()->SetPoint(-1, dptDelete, 0, 0));
    EXPECT_TRUE(Data()->Points.empty());
    EXPECT_FALSE(Data()->SetPoint(-2, dptDelete, 0, 0));
    EXPECT_FALSE(Data()->SetPoint(0, dptDelete, 0, 0));
}

// FindPen has to run again after each change to the children or to Local, because it is what
// renews the pen link and the widths. The widths are the pen's size times its magnification: 40 x
// 0.5 = 20 and 6 x 2 = 12.
TEST_F(Figure, PenAndPaintComeFromChildrenOrTheEnclosingFigure) {
    TObj* outerPen = new TObj(Fig, "pen", okPen);
    outerPen->Width = 40;
    outerPen->Height = 6;
    outerPen->MagX = 0.5;
    outerPen->MagY = 2;
    TObj* outerPaint = new TObj(Fig, "paint", okPaint);
    TObj* inner = new TObj(Fig, "inner", okDraw);
    TDrawObjData* in = DrawObjData(inner);

    Data()->FindPen();
    EXPECT_EQ(Data()->GetPen(), outerPen);
    EXPECT_EQ(Data()->PenWidth, 20);
    EXPECT_EQ(Data()->PenHeight, 12);
    EXPECT_EQ(Data()->FindPaint(), outerPaint);

    // Without children of its own: the outer pen, but no paint.
    in->FindPen();
    EXPECT_EQ(in->GetPen(), outerPen);
    EXPECT_EQ(in->PenHeight, 12);
    EXPECT_EQ(in->FindPaint(), nullptr);

    // Own pen and paint that are not Local give way to the outer ones.
    TObj* innerPen = new TObj(inner, "pen", okPen);
    // The inner paint decides whether there is a fill at all; as long as it is not Local, the
    // outer paint supplies the style.
    TObj* innerPaint = new TObj(inner, "paint", okPaint);
    in->FindPen();
    EXPECT_EQ(in->GetPen(), outerPen);
    EXPECT_EQ(in->FindPaint(), outerPaint);
    // Local ones are always used.
    innerPen->Local = true;
    innerPaint->Local = true;
    in->FindPen();
    EXPECT_EQ(in->GetPen(), innerPen);
    EXPECT_EQ(in->FindPaint(), innerPaint);
    // A figure whose own pen is not Local keeps it when the outer figure has none.
    innerPen->Local = false;
    delete outerPen;
    in->FindPen();
    EXPECT_EQ(in->GetPen(), innerPen);

    // Load refreshes the links of the figure and of the nested ones when the figure is a root
    // or Local; a figure inside another part takes its style from there and leaves them.
    in->Pen = nullptr;
    // The figure lies under Root and is not Local yet, so the cleared link must stay null. After
    // Local is set, the same call finds innerPen, the outer pen being deleted by now.
    Data()->Load(nullptr, 1);
    EXPECT_EQ(in->Pen, nullptr);
    Fig->Local = true;
    Data()->Load(nullptr, 1);
    EXPECT_EQ(in->Pen, innerPen);
}

// Of the six numbers the third and sixth are the shift, and they are ignored: (1, 2) becomes 2 x 1
// + 2 = 4 and 3 x 2 = 6, without the 100 and 50.
TEST_F(Figure, TransformPointsUsesTheLinearPartAndRefits) {
    SetPoints({{1, 1, 2}, {1, -3, 4}});
    const double m[6] = {2, 1, 100, 0, 3, 50};
    Data()->TransformPoints(m);
    EXPECT_EQ(Data()->Points[0].X, 4);
    EXPECT_EQ(Data()->Points[0].Y, 6);
    EXPECT_EQ(Data()->Points[1].X, -2);
    EXPECT_EQ(Data()->Points[1].Y, 12);
    EXPECT_EQ(Fig->Width, 16);
    EXPECT_EQ(Fig->Height, 32); // content (-6, 2, 8, 16)
}

TEST_F(Figure, AlignToStrokeTurnsOnlyLongThinStrokes) {
    SetPoints({{1, 0, 0}, {1, 0, 30}, {1, 30, 30}}); // an L: extents alike
    Data()->AlignToStroke();
    EXPECT_EQ(Fig->Angle, 0.0);
    EXPECT_EQ(Data()->Points[1].Y, 30);

    // The middle point strays about 0.7 from the line between the ends, so the stroke counts as
    // thin. The points are turned until that line is level, with length 42.43, and Angle takes
    // -pi/4.
    SetPoints({{1, 0, 0}, {1, 15, 16}, {1, 30, 30}}); // closed? no: a thin diagonal
    Data()->AlignToStroke();
    EXPECT_NEAR(Fig->Angle, -std::atan2(30.0, 30.0), 1e-12);
    EXPECT_NEAR(Data()->Points.front().Y, Data()->Points.back().Y, 1e-9);
    EXPECT_NEAR(Data()->Points.back().X, std::hypot(30.0, 30.0), 1e-9);

    // The previous stroke set Angle, so it is reset first. These ends nearly meet, and the line
    // between them says nothing about the stroke's direction.
    Fig->Angle = 0;
    SetPoints({{1, 0, 0}, {1, 50, 1}, {1, 0, 0.0001}}); // closed stroke
    Data()->AlignToStroke();
    EXPECT_EQ(Fig->Angle, 0.0);
}

// The closed stroke comes first, so the two connectors counted later can come just from the open
// one. They follow the stroke's order, first point then last, and the middle point gets none.
TEST_F(Figure, EndConnectorsOnlyForOpenStrokes) {
    SetPoints({{1, 0, 0}, {1, 10, 0}, {1, 0, 0}});
    Data()->AddEndConnectors();
    EXPECT_TRUE(Fig->Connectors.empty());
    SetPoints({{1, -5, 1}, {1, 10, 0}, {1, 20, 7}});
    Data()->AddEndConnectors();
    ASSERT_EQ(Fig->Connectors.size(), 2u);
    EXPECT_EQ(Fig->Connectors[0]->LocalX, -5);
    EXPECT_EQ(Fig->Connectors[0]->LocalY, 1);
    EXPECT_EQ(Fig->Connectors[1]->LocalX, 20);
    EXPECT_EQ(Fig->Connectors[1]->LocalY, 7);
    for (TConnector* c : Fig->Connectors) {
        EXPECT_EQ(c->Radius, 5);
        EXPECT_EQ(c->Mode, 1);
        EXPECT_EQ(c->Owner, Fig);
    }
}

// Points are relative to the centre of the part. The new bounds have their centre at (20, 5), so
// each point shifts by (-20, -5).
TEST_F(Figure, MovedBoundsShiftThePoints) {
    SetPoints({{1, 0, 0}, {1, 40, 10}});
    TObj::SetBounds(Fig, TRect{0, 0, 40, 10});
    EXPECT_EQ(Data()->Points[0].X, -20);
    EXPECT_EQ(Data()->Points[0].Y, -5);
    EXPECT_EQ(Data()->Points[1].X, 20);
    EXPECT_EQ(Data()->Points[1].Y, 5);
}

} // namespace
