/*
 * Turns the tooltip text of the widget under the cursor into a pop-up drawn by the program itself.
 * An application-wide event filter restarts a timer on mouse moves; when it fires, the text goes
 * to the pop-up, which filters it by hint mode, cuts and wraps it and works out its place. Anchor,
 * the cursor position of the last hint, links these steps: placement starts from it, later moves
 * are measured against it, and a hint at the same position is refused. Layout and painting must
 * count with the same line size, or the text no longer fits its frame.
 */
#include "shell/HintWindow.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>

#include <algorithm>

#include "model/Host.h"
#include "model/Image.h"
#include "model/Progress.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

const std::string kPartHintMark = "【";

bool IsBlank(char c) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and count
    // as blank, and TrimRight would eat the end of Japanese text.
    return uint8_t(c) <= 32;
}

std::string TrimRight(std::string s) {
    while (!s.empty() && IsBlank(s.back()))
        s.pop_back();
    return s;
}

// Bytes of the UTF-8 character that starts at s[i].
size_t CharLength(const std::string& s, size_t i) {
    const uint8_t c = uint8_t(s[i]);
    // A stray continuation byte (0x80 to 0xBF) counts as one byte, so the caller still advances;
    // the minimum below keeps a character truncated at the end inside the string.
    size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, s.size() - i);
}

// length is written only on a break; CutHintText relies on its preset 1 to step over an ordinary
// byte.
bool BreakAt(const std::string& s, size_t i, size_t& length) {
    if (s[i] == '\n') {
        length = 1;
        return true;
    }
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
        length = 2;
        return true;
    }
    return false;
}

bool gAppShowHint = true;

} // namespace

bool& AppShowHint() {
    return gAppShowHint;
}

// For a part hint with a memo, mode 5 gives the whole text (5 % 3 = 2), mode 4 the memo (1) and
// mode 3 nothing (0), though mode 3 still shows other hints.
int HintFormFor(int mode, const std::string& hint) {
    if (hint.empty() || mode <= 0) return 0;
    if (hint.compare(0, kPartHintMark.size(), kPartHintMark) != 0) return mode >= 3 ? 2 : 0;
    const int form = mode % 3;
    if (form == 1) {
        const size_t lf = hint.find('\n');
        if (lf == std::string::npos || lf + 1 == hint.size()) return 0;
    }
    return form;
}

std::string CutHintText(const std::string& hint) {
    std::string text = TrimRight(hint);
    // Counts the bytes above blank since the last break; starting at 1 keeps a break at the very
    // beginning from cutting everything. With "Name", two line feeds and "More", the first break
    // sets 0, the second finds 0 and cuts there, and the final trim leaves "Name".
    int count = 1;
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        if (BreakAt(text, i, len)) {
            if (count == 0) {
                text.resize(i);
                break;
            }
            count = 0;
        } else if (!IsBlank(text[i])) {
            ++count;
        }
        i += len;
    }
    return TrimRight(text);
}

std::string HintMemo(const std::string& text) {
    const size_t lf = text.find('\n');
    return lf == std::string::npos ? text : text.substr(lf + 1);
}

THintLines LayoutHintText(const std::string& text, const THintMeasure& width, int maxWidth) {
    THintLines out;
    std::string line;
    int lineWidth = 0;
    auto finish = [&] {
        out.Lines.push_back(line);
        out.Widest = std::max(out.Widest, lineWidth);
        line.clear();
        lineWidth = 0;
    };
    for (size_t i = 0; i < text.size();) {
        size_t len = 1;
        if (BreakAt(text, i, len)) {
            finish();
            i += len;
            continue;
        }
        len = CharLength(text, i);
        std::string ch = text.substr(i, len);
        i += len;
        if (ch == "\r") continue;
        if (ch == "\t") ch = " ";
        // The whole line is measured, not the character alone, since advances in a proportional
        // font need not add up. At 10 pixels a character and a limit of 320, 32 characters fit and
        // the 33rd starts the next line.
        const int w = width(line + ch);
        // A character wider than maxWidth by itself still gets a line; without the empty test a
        // blank line would come before it.
        if (w > maxWidth && !line.empty()) {
            finish();
            line = ch;
            lineWidth = width(line);
        } else {
            line += ch;
            lineWidth = w;
        }
    }
    // A break at the very end adds no empty line and empty text gives no lines, while empty lines
    // between breaks are kept.
    if (!line.empty()) finish();
    return out;
}

TRect HintBaseRect(const THintLines& lines, int fontSize) {
    // Two lines at size 15 with the widest at 100 give {8, 2, 116, 40}, the bottom being 17 x 2 +
    // 6.
    return TRect{8, 2, lines.Widest + 16, (fontSize + 2) * int(lines.Lines.size()) + 6};
}

TRect PlaceHintRect(const TRect& rect, QPoint anchor, QSize work) {
    // Only a trial of where the clamping would end: the result stays relative to the anchor, and
    // HintScreenRect repeats the shift and the clamping.
    TRect at{rect.Left + anchor.x(), rect.Top + anchor.y() + 28, rect.Right + anchor.x(), rect.Bottom + anchor.y() + 28};
    if (at.Right > work.width()) {
        const int d = at.Right - work.width();
        at.Left -= d, at.Right -= d;
    }
    if (at.Bottom > work.height()) {
        const int d = at.Bottom - work.height();
        at.Top -= d, at.Bottom -= d;
    }
    // A box from HintBaseRect must be pushed back on both axes to get here. Anchor (1000, 750),
    // work 1024 x 768 and box {8, 2, 116, 40} give left 916 and top 730, below the limits 1008 and
    // 762, so the box moves to the left of the cursor.
    if (at.Top < anchor.y() + 12 && at.Left < anchor.x() + 8)
        return TRect{int32_t(-8 - RectWidth(rect)), rect.Top, -8, rect.Bottom};
    return rect;
}

QRect HintScreenRect(const TRect& placed, QPoint anchor, const QRect& work) {
    QRect r(placed.Left + anchor.x(), placed.Top + anchor.y() + 28, int(RectWidth(placed)), int(RectHeight(placed)));
    if (r.right() > work.right()) r.moveRight(work.right());
    if (r.bottom() > work.bottom()) r.moveBottom(work.bottom());
    // Left and top are corrected last, so a pop-up larger than the work area shows its beginning.
    if (r.left() < work.left()) r.moveLeft(work.left());
    if (r.top() < work.top()) r.moveTop(work.top());
    return r;
}

// ---------------------------------------------------------------------------------------------
// The pop-up

TMyHintWindow::TMyHintWindow(TMainForRunF* form)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FormWidget(static_cast<QWidget*>(form)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    CursorPos = [] { return QCursor::pos(); };
    HideTimer.setSingleShot(true);
    HideTimer.setInterval(kHintHidePauseMs);
    QObject::connect(&HideTimer, &QTimer::timeout, this, [this] { HideHint(); });
}

TMyHintWindow::~TMyHintWindow() {
    // paintEvent registers the pop-up; clearing that here avoids a dangling pointer, and the test
    // spares another window's registration.
    if (AppHintWindow() == this) SetAppHintWindow(nullptr);
}

void TMyHintWindow::SetMainForm(TMainForRunF* form) {
    FormWidget = static_cast<QWidget*>(form);
}

TMainForRunF* TMyHintWindow::MainForm() const {
    // Null once the form is destroyed, so callers test it and fall back to size 15 and mode 5.
    return static_cast<TMainForRunF*>(FormWidget.data());
}

QFont TMyHintWindow::HintFont() const {
    QFont f(QStringLiteral("ＭＳ Ｐゴシック"));
    f.setPixelSize(std::max(1, MainForm() ? MainForm()->EditorFontSize : 15));
    return f;
}

int TMyHintWindow::LineSize() const {
    // The editor font size, or more where the installed face draws taller lines than the size
    // (a Japanese face's line is about one and a half times its size): each line shows whole.
    const int size = MainForm() ? MainForm()->EditorFontSize : 15;
    // Rows lie LineSize() + 2 apart: a face 22 pixels high at size 15 gives 20, hence rows of 22.
    return std::max(size, QFontMetrics(HintFont()).height() - 2);
}

TRect TMyHintWindow::CalcHintRect(int /*maxWidth*/, const std::string& hint) {
    // 1. The hint display window takes the texts instead.
    if (Inspector().HintWinVisible()) return TRect{};
    // 2. The hint mode.
    const int form = HintFormFor(MainForm() ? MainForm()->HintMode : 5, hint);
    if (form == 0) return TRect{};
    // 3. Not while a button is down, a progress window is open, a part is being placed, or at the
    // cursor position of the last hint.
    const QPoint cursor = CursorPos();
    if ((QGuiApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)) || IsProgressShown() ||
        AppGlobals().InsertingObj || cursor == Anchor)
        return TRect{};
    // 4.
    Anchor = cursor;
    if (TMainForRunF* f = MainForm()) f->HoverPoint.setX(-1000);
    // 5-8. The text, cut at its first blank line; a memo-only hint loses its name line.
    HintText = CutHintText(hint);
    const bool partHint = hint.compare(0, kPartHintMark.size(), kPartHintMark) == 0;
    if (partHint && form == 1) HintText = HintMemo(HintText);
    // 9. Lines.
    const QFontMetrics fm(HintFont());
    Lines = LayoutHintText(HintText, [&fm](const std::string& s) {
        return fm.horizontalAdvance(QString::fromStdString(s));
    });
    // 10-11.
    const int fontSize = LineSize();
    QScreen* s = QGuiApplication::screenAt(cursor) ? QGuiApplication::screenAt(cursor) : QGuiApplication::primaryScreen();
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    // PlaceHintRect compares screen coordinates with this size, so it carries the work area's
    // right and bottom edges, not its extent; right() and bottom() are the last pixels inside,
    // hence the + 1.
    return PlaceHintRect(HintBaseRect(Lines, fontSize), cursor, QSize(work.right() + 1, work.bottom() + 1));
}

bool TMyHintWindow::IsHintMsg(QEvent::Type type, QPoint pos) {
    switch (type) {
    case QEvent::MouseMove: {
        if (pos == Anchor) return false;
        // Measured before Anchor is reset: a move under 5 pixels leaves the pop-up up, but the
        // reset makes the next one count as far.
        const bool far = std::abs(pos.x() - Anchor.x()) >= 5 || std::abs(pos.y() - Anchor.y()) >= 5;
        Anchor = QPoint(-10000, -10000);
        if (!far) return false;
        if (TMainForRunF* f = MainForm()) f->HoverPoint.setX(-1000);
        HideHint();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (TMainForRunF* f = MainForm()) f->HoverPoint.setX(-1000);
        Anchor = QPoint(-10000, -10000);
        HideHint();
        return true;
    case QEvent::KeyPress:
        // Unlike a button press, a key leaves Anchor alone, so CalcHintRect goes on refusing that
        // cursor position.
        if (TMainForRunF* f = MainForm()) f->HoverPoint.setX(-1000);
        HideHint();
        return true;
    default:
        return false;
    }
}

bool TMyHintWindow::ActivateHint(const std::string& hint) {
    const TRect r = CalcHintRect(kHintMaxWidth, hint);
    if (RectEmpty(r)) return false;
    QScreen* s = QGuiApplication::screenAt(Anchor) ? QGuiApplication::screenAt(Anchor) : QGuiApplication::primaryScreen();
    const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    setGeometry(HintScreenRect(r, Anchor, work));
    show();
    raise();
    HideTimer.start();
    return true;
}

void TMyHintWindow::HideHint() {
    HideTimer.stop();
    if (isVisible()) hide();
}

void TMyHintWindow::paintEvent(QPaintEvent*) {
    if (Inspector().HintWinVisible()) return;
    SetAppHintWindow(this);
    if (TMainForRunF* f = MainForm()) f->HoverPoint = CursorPos();
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::ToolTipBase));
    p.setPen(Qt::black);
    // The outline is drawn one pixel past the rectangle's width and height, so it is shrunk to
    // stay inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::ToolTipText));
    p.setFont(HintFont());
    const int fontSize = LineSize();
    for (size_t k = 0; k < Lines.Lines.size(); ++k)
        p.drawText(QRect(4, HintLineTop(int(k), fontSize), width() - 4, fontSize + 2),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, QString::fromStdString(Lines.Lines[k]));
}

// ---------------------------------------------------------------------------------------------
// The hint manager: the pop-up shows when the mouse rests kHintPauseMs on a widget with a hint.

namespace {

class THintManager : public QObject {
  public:
    explicit THintManager(TMainForRunF* form) : Form(form), Popup(new TMyHintWindow(form)) {
        Wake.setSingleShot(true);
        Wake.setInterval(kHintPauseMs);
        connect(&Wake, &QTimer::timeout, this, [this] { ShowAtCursor(); });
    }
    // The pop-up has no parent widget to delete it, so the manager owns it.
    ~THintManager() override { delete Popup; }

    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::ToolTip:
            // The toolkit's own tooltip never shows: the pop-up takes its place.
            return true;
        case QEvent::MouseMove:
            if (o->isWidgetType() && static_cast<QWidget*>(o) != Popup) {
                const QPoint p = static_cast<QMouseEvent*>(e)->globalPosition().toPoint();
                if (Popup->isVisible()) {
                    Popup->IsHintMsg(QEvent::MouseMove, p);
                    // A new wait starts only if this move hid the pop-up; while it stays up, the
                    // timer is left alone.
                    if (!Popup->isVisible()) StartWake();
                } else {
                    StartWake();
                }
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
            Wake.stop();
            HintActive = false;
            if (Popup->isVisible()) Popup->IsHintMsg(e->type(), QCursor::pos());
            break;
        default:
            break;
        }
        return false;
    }

    void ShowAtCursor() {
        if (!AppShowHint()) return;
        QWidget* w = QApplication::widgetAt(QCursor::pos());
        // A widget without a text of its own takes that of its nearest ancestor, up to its window.
        while (w && w->toolTip().isEmpty() && !w->isWindow())
            w = w->parentWidget();
        HintActive = false;
        if (!w || w->toolTip().isEmpty()) return;
        if (Form && w->window() == Form && !Form->ShowHints) return;
        const std::string text = w->toolTip().toStdString();
        if (Form) Form->AppHint(text);
        Popup->ActivateHint(text);
        HintActive = true;
    }

    // Moving on from a shown hint to the next control waits the short pause, else the full one.
    void StartWake() {
        Wake.setInterval(HintActive ? kHintShortPauseMs : kHintPauseMs);
        Wake.start();
    }

    QPointer<TMainForRunF> Form;
    TMyHintWindow* Popup;
    QTimer Wake;
    bool HintActive = false;
};

// Turns null when the application deletes the manager, its child, so AppHintPopup() then returns
// null.
QPointer<THintManager> gManager;

} // namespace

void InstallHintManager(TMainForRunF* form) {
    // A later call only swaps the form; a second filter would handle events twice.
    if (gManager) {
        gManager->Form = form;
        gManager->Popup->SetMainForm(form);
        return;
    }
    // Widgets need a QApplication; without one nothing is created, and a later call can still
    // install the manager.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    gManager = new THintManager(form);
    gManager->setParent(qApp);
    qApp->installEventFilter(gManager);
}

TMyHintWindow* AppHintPopup() {
    return gManager ? gManager->Popup : nullptr;
}

void HideAppHint() {
    if (TMyHintWindow* p = AppHintPopup()) p->HideHint();
}
