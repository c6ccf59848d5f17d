// The cursor module: cursor numbers and their fallback, the sizing cursors of grab handles at
// any rotation and mirroring, and the part-kind icons copied into rasters.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>

#include <cmath>
#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "ShellQtApp.h"
#include "shell/Cursor.h"
#include "model/Image.h"
#include "model/Obj.h"

namespace {

QByteArray ImageBytes(const QImage& img) {
    const QImage c = img.convertToFormat(QImage::Format_ARGB32);
    return QByteArray(reinterpret_cast<const char*>(c.constBits()), int(c.sizeInBytes()));
}

TEST(Cursor, NumbersMapToDistinctCursorsOfTheirOwn) {
    ShellTestApp();
    TCursorDM dm;
    std::set<QByteArray> pictures;
    for (int i = 0; i < kCursorCount; ++i) {
        const int no = 1000 + i;
        EXPECT_EQ(dm.CursorNo[size_t(i)], no);
        EXPECT_TRUE(dm.HasOwnCursor(no)) << kCursorNames[i];
        const QCursor c = dm.Cursor(no);
        ASSERT_EQ(c.shape(), Qt::BitmapCursor) << kCursorNames[i];
        const QImage img = c.pixmap().toImage();
        EXPECT_EQ(img.size(), QSize(32, 32)) << kCursorNames[i];
        pictures.insert(ImageBytes(img));
        // The hot spot lies inside the picture, on or next to a drawn pixel.
        const QPoint hot = c.hotSpot();
        ASSERT_TRUE(hot.x() >= 0 && hot.y() >= 0 && hot.x() < 32 && hot.y() < 32) << kCursorNames[i];
        int drawn = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) {
                const QPoint q = hot + QPoint(dx, dy);
                if (QRect(0, 0, 32, 32).contains(q) && qAlpha(img.pixel(q)) > 0) ++drawn;
            }
        EXPECT_GT(drawn, 0) << kCursorNames[i];
    }
    EXPECT_EQ(pictures.size(), size_t(kCursorCount));
    // The class library's numbers: the default pointer and the size-all cursor.
    EXPECT_EQ(dm.Cursor(0).shape(), Qt::ArrowCursor);
    EXPECT_EQ(dm.Cursor(kCursorSizeAll).shape(), Qt::SizeAllCursor);
    EXPECT_EQ(dm.Cursor(999).shape(), Qt::ArrowCursor);
    EXPECT_EQ(dm.Cursor(1033).shape(), Qt::ArrowCursor);
    const std::array<int32_t, 5> sizing = {1018, 1020, 1019, 1021, -22};
    EXPECT_EQ(dm.SizingCursors, sizing);
}

TEST(Cursor, MissingPicturesFallBackToTheDefaultPointer) {
    ShellTestApp();
    std::vector<std::string> asked;
    TCursorDM dm([&](int index, const char* name, TCursorArt& art) {
        asked.push_back(name);
        if (index == 5 || std::string(name) == "CURQVERA") return false;
        if (index == 9) return true; // claims success with no picture
        art = DrawCursorArt(index);
        return true;
    });
    ASSERT_EQ(asked.size(), size_t(kCursorCount));
    EXPECT_EQ(asked.front(), "CURPTON");
    EXPECT_EQ(asked.back(), "CURQVERA");
    for (int no : {1005, 1009, 1032}) {
        EXPECT_FALSE(dm.HasOwnCursor(no)) << no;
        EXPECT_EQ(dm.Cursor(no).shape(), Qt::ArrowCursor) << no;
        EXPECT_EQ(dm.CursorNo[size_t(no - 1000)], no) << "the number stays usable";
    }
    EXPECT_TRUE(dm.HasOwnCursor(1004));
    EXPECT_EQ(dm.Cursor(1031).shape(), Qt::BitmapCursor);
}

TEST(Cursor, ApplyingACursorSetsTheWidgetsPointer) {
    ShellTestApp();
    TCursorDM dm;
    QWidget w;
    dm.ApplyCursor(&w, curQvEra);
    EXPECT_EQ(w.cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(w.cursor().hotSpot(), dm.Cursor(curQvEra).hotSpot());
    dm.ApplyCursor(&w, curZoom);
    EXPECT_EQ(ImageBytes(w.cursor().pixmap().toImage()), ImageBytes(dm.Cursor(curZoom).pixmap().toImage()));
    dm.ApplyCursor(&w, 0);
    EXPECT_EQ(w.cursor().shape(), Qt::ArrowCursor);
    dm.ApplyCursor(nullptr, curZoom); // nothing to do
}

// A part of 100 x 40 on a board, turned and mirrored as asked.
struct GripBoard {
    TObj root{nullptr, "Board", okImage};
    TObj* part = new TObj(&root, "Part", okImage);
    GripBoard(double angle, double magX, double magY) {
        root.Width = 800;
        root.Height = 600;
        part->Width = 100;
        part->Height = 40;
        part->Angle = angle;
        part->MagX = magX;
        part->MagY = magY;
    }
};

TEST(Cursor, GripCursorTurnsWithThePart) {
    TCursorDM dm([](int, const char*, TCursorArt&) { return false; });
    struct Case {
        const char* what;
        double angle, magX, magY;
        int offset;
        int sides, rows, corners27, corners45; // grab codes 3/6, 8/9, 2/7, 4/5
    };
    const double q = std::numbers::pi / 2;
    const std::vector<Case> cases = {
        {"unrotated", 0, 1, 1, 0, 1018, 1019, 1021, 1020},
        {"turned 90 degrees", q, 1, 1, 0, 1019, 1018, 1021, 1020},
        {"turned -90 degrees", -q, 1, 1, 0, 1019, 1018, 1021, 1020},
        {"turned 180 degrees", 2 * q, 1, 1, 0, 1018, 1019, 1021, 1020},
        {"turned 45 degrees", q / 2, 1, 1, 0, -1, -1, -1, -1},
        {"mirrored across", 0, -1, 1, 0, 1018, 1019, 1020, 1021},
        {"mirrored upside down", 0, 1, -1, 0, 1018, 1019, 1020, 1021},
        {"mirrored on both axes", 0, -1, -1, 0, 1018, 1019, 1021, 1020},
        {"unrotated, two steps more (drag mode 2)", 0, 1, 1, 2, 1019, 1018, 1020, 1021},
    };
    for (const Case& c : cases) {
        GripBoard b(c.angle, c.magX, c.magY);
        if (c.sides < 0) {
            // 45 degrees: the side edges take a diagonal, the corners the straight cursors.
            const int side = dm.GripCursor(b.part, &b.root, 3, 0);
            EXPECT_TRUE(side == 1020 || side == 1021) << c.what;
            const int corner = dm.GripCursor(b.part, &b.root, 2, 0);
            EXPECT_TRUE(corner == 1018 || corner == 1019) << c.what;
            continue;
        }
        for (uint8_t code : {3, 6}) EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), c.sides) << c.what;
        for (uint8_t code : {8, 9}) EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), c.rows) << c.what;
        for (uint8_t code : {2, 7})
            EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), c.corners27) << c.what;
        for (uint8_t code : {4, 5})
            EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), c.corners45) << c.what;
        for (uint8_t code : {1, 11}) EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), 1002) << c.what;
        for (uint8_t code : {0, 10, 12, 255}) EXPECT_EQ(dm.GripCursor(b.part, &b.root, code, c.offset), 0) << c.what;
    }
    // The view root itself counts as unmirrored; no part gives the default pointer.
    GripBoard b(0, 1, 1);
    EXPECT_EQ(dm.GripCursor(&b.root, &b.root, 2, 0), 1021);
    EXPECT_EQ(dm.GripCursor(&b.root, &b.root, 4, 0), 1020);
    EXPECT_EQ(dm.GripCursor(nullptr, &b.root, 3, 0), 0);
}

// Sound and MIDI parts that play their pages recolour the icon's light grey 0xFFC6C6C6 to cyan; the
// sound part spares its speaker. Every one of the four icons must hold enough of that exact grey
// outside the spared areas for the mark to show.
TEST(Cursor, SoundAndMidiIconsCarryTheMarkGreyOutsideTheSpeaker) {
    TCursorDM dm([](int, const char*, TCursorArt&) { return false; });
    auto spared = [](int x, int y) {
        return (x >= 8 && x <= 13 && y >= 26 && y <= 38) || (x >= 14 && x <= 25 && 38 - x <= y && y <= 35) ||
               (x >= 26 && x <= 27 && y >= 13 && y <= 15) || (x >= 26 && x <= 31 && y >= 26 && y <= 38);
    };
    for (int n : {9, 10, 11, 12}) {
        TImg icon(64, 64);
        dm.CopyIcon2x(n, &icon);
        int marked = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if (icon.At(x, y) == 0xFFC6C6C6u && (n > 10 || !spared(x, y))) ++marked;
        EXPECT_GE(marked, 40) << "icon " << n;
    }
}

TEST(Cursor, KindIconsCopyOpaqueAndDoubled) {
    TCursorDM dm([](int, const char*, TCursorArt&) { return false; });
    // Nothing is drawn before an icon is first copied; the first copy draws them all.
    for (int n = 0; n < kKindIconCount; ++n) {
        ASSERT_TRUE(dm.ShareIconImageList[size_t(n)].isNull()) << n;
        ASSERT_TRUE(dm.KindIconBitmaps[size_t(n)].IsEmpty()) << n;
    }
    TImg first(32, 32);
    dm.CopyIcon(3, &first);
    std::set<QByteArray> pictures;
    for (int n = 0; n < kKindIconCount; ++n) {
        const QImage& img = dm.ShareIconImageList[size_t(n)];
        ASSERT_EQ(img.size(), QSize(32, 32)) << n;
        pictures.insert(ImageBytes(img));
        ASSERT_EQ(dm.KindIconBitmaps[size_t(n)].Width, 32) << n;
    }
    EXPECT_EQ(pictures.size(), size_t(kKindIconCount));

    // The corner of an icon is clear in the list: the copy makes it opaque (white).
    const TImg& bm = dm.KindIconBitmaps[9];
    ASSERT_EQ(bm.At(0, 0) >> 24, 0u);
    TImg one(32, 32);
    one.Fill(0x12345678);
    dm.CopyIcon(9, &one);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            ASSERT_EQ(one.At(x, y), bm.At(x, y) | 0xFF000000u) << x << "," << y;
    EXPECT_EQ(one.At(0, 0), 0xFFFFFFFFu);

    TImg two(64, 64);
    dm.CopyIcon2x(22, &two);
    const TImg& rec = dm.KindIconBitmaps[22];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(two.At(x, y), rec.At(x / 2, y / 2) | 0xFF000000u) << x << "," << y;

    // Unknown icons and rasters too small are left alone.
    for (int n : {-1, 31, 1000}) {
        TImg t(32, 32);
        t.Fill(7);
        dm.CopyIcon(n, &t);
        EXPECT_EQ(t.At(5, 5), 7u) << n;
    }
    TImg small(31, 32);
    small.Fill(7);
    dm.CopyIcon(0, &small);
    EXPECT_EQ(small.At(5, 5), 7u);
    TImg half(32, 32);
    half.Fill(7);
    dm.CopyIcon2x(0, &half);
    EXPECT_EQ(half.At(5, 5), 7u);
    dm.CopyIcon(0, nullptr);

    // Freed bitmaps copy nothing; building them again restores them.
    dm.DataModuleDestroy();
    TImg t(32, 32);
    t.Fill(7);
    dm.CopyIcon(9, &t);
    EXPECT_EQ(t.At(5, 5), 7u);
    dm.DataModuleCreate();
    dm.CopyIcon(9, &t);
    EXPECT_EQ(t.At(0, 0), 0xFFFFFFFFu);
}

} // namespace
