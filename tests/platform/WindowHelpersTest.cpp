/*
 * Checks the window helpers by calling them directly and comparing what they leave in images, tab
 * stops, position records and press counts. The monochrome bitmap, the hint window and the mouse
 * capture are state that outlives a single call, so the tests that set them free or clear them
 * before they end. The tests that build widgets call TestApp() first, because Qt needs its
 * application object before any QWidget exists.
 */
#include <gtest/gtest.h>

#include "platform/WindowHelpers.h"
#include "tests/platform/QtAppEnv.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>
#include <cmath>

TEST(MonoBitmap, ResizedOnEachRequest) {
    CreateMonoBitmap();
    QImage& a = GetMonoBitmap(37, 5);
    EXPECT_EQ(a.format(), QImage::Format_Mono);
    EXPECT_EQ(a.size(), QSize(37, 5));
    // The second request resizes the same image, so the size seen through a changes too and its 37
    // by 5 bitmap is gone.
    QImage& b = GetMonoBitmap(8, 64);
    EXPECT_EQ(&a, &b); // one shared bitmap
    EXPECT_EQ(b.size(), QSize(8, 64));
    EXPECT_TRUE(GetMonoBitmap(0, 10).isNull());
    EXPECT_TRUE(GetMonoBitmap(-3, 10).isNull());
    FreeMonoBitmap();
    EXPECT_EQ(GetMonoBitmap(2, 2).size(), QSize(2, 2)); // made again on demand
    FreeMonoBitmap();
}

TEST(RichEditTabs, FortyStopsEveryTwoLetters) {
    TestApp();
    QTextEdit edit;
    SetRichEditTabs(&edit);
    const auto tabs = edit.document()->defaultTextOption().tabs();
    ASSERT_EQ(tabs.size(), 40);
    QWidget* vp = edit.viewport();
    const qreal dpi = vp->logicalDpiX();
    const qreal w40 =
        QFontMetricsF(edit.document()->defaultFont(), vp).horizontalAdvance(QString(40, QChar('A')));
    for (int i = 0; i < 40; ++i) {
        // Twenty steps cover the width of 40 letters, hence the factor 0.05, and each stop is
        // rounded down to a whole point. With w40 = 410 pixels at 96 dpi, stop 0 is floor(15.375)
        // = 15 points, which is 20 pixels.
        const qreal pt = std::floor((i + 1) * w40 * 72.0 / dpi * 0.05);
        EXPECT_NEAR(tabs[i].position, pt * dpi / 72.0, 1e-6) << i;
    }
    // Every two letters, within the rounding to whole points.
    EXPECT_NEAR(tabs[39].position, 2 * w40, 72.0 / dpi * 1.5); // 80 letters
    for (int i = 1; i < 40; ++i)
        EXPECT_GT(tabs[i].position, tabs[i - 1].position);

    QTextDocument doc;
    SetRichEditTabs(&doc);
    EXPECT_EQ(doc.defaultTextOption().tabs().size(), 40);
    // The cast picks the QTextEdit overload, since a bare nullptr would fit the QTextDocument one
    // as well.
    SetRichEditTabs(static_cast<QTextEdit*>(nullptr)); // nothing to do
}

TEST(WindowPos, SizeKeptBetweenMinimumAndScreen) {
    TestApp();
    QWidget w;
    w.setMinimumSize(120, 80);
    const QSize screen = w.screen()->geometry().size();
    // The requested 10 by 10 lies below the minimum size, so both sides are raised to 120 by 80.
    TWindowPos p{&w, nullptr, 0, 0, 10, 10, 0};
    LimitWindowPosChanging(p, nullptr, true);
    EXPECT_EQ(p.cx, 120);
    EXPECT_EQ(p.cy, 80);
    p.cx = screen.width() + 500;
    p.cy = screen.height() + 500;
    LimitWindowPosChanging(p, nullptr, true);
    EXPECT_EQ(p.cx, screen.width());
    EXPECT_EQ(p.cy, screen.height());
    TWindowPos none{};
    LimitWindowPosChanging(none, nullptr, true); // no window: nothing
}

// A stay-on-top tool window keeps its z-order while the hint window is the active window.
TEST(WindowPos, StayOnTopWindowDoesNotJumpOverHintWindow) {
    TestApp();
    QWidget tool;
    tool.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    QWidget hint;
    hint.setFocusPolicy(Qt::StrongFocus);
    hint.show();
    hint.setFocus();
    SetAppHintWindow(&hint);
    TWindowPos p{&tool, nullptr, 0, 0, 100, 100, 0};
    LimitWindowPosChanging(p, &hint, false); // application not active: no rule
    EXPECT_EQ(p.flags & kWindowPosNoZOrder, 0u);
    // The rule is checked only if the platform really gave a widget the focus.
    if (QApplication::focusWidget()) {
        LimitWindowPosChanging(p, &hint, true);
        EXPECT_NE(p.flags & kWindowPosNoZOrder, 0u);
    }
    QWidget plain; // not stay-on-top: never held back
    // A fresh record, since p may already carry the flag.
    TWindowPos q{&plain, nullptr, 0, 0, 100, 100, 0};
    LimitWindowPosChanging(q, &hint, true);
    EXPECT_EQ(q.flags & kWindowPosNoZOrder, 0u);
    // hint is a local widget, so the stored pointer must be cleared before it is destroyed.
    SetAppHintWindow(nullptr);
}

// While a widget holds the capture, clicks on other windows of the program are swallowed.
TEST(AppCapture, OnlyTheCapturingWidgetGetsButtons) {
    TestApp();
    struct Counter : QWidget {
        int presses = 0;
        void mousePressEvent(QMouseEvent*) override { ++presses; }
    };
    Counter a, b;
    auto press = [](QWidget* w) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
        // sendEvent delivers before it returns, so the counters can be read straight away.
        QApplication::sendEvent(w, &e);
    };
    SetAppCapture(&a);
    EXPECT_EQ(AppCapture(), &a);
    press(&a);
    press(&b);
    EXPECT_EQ(a.presses, 1);
    EXPECT_EQ(b.presses, 0);
    ReleaseAppCapture();
    EXPECT_EQ(AppCapture(), nullptr);
    press(&b);
    EXPECT_EQ(b.presses, 1);
}
