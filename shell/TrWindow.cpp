/*
 * Turns the alpha of rendered board rasters into a mask of click-catching pixels and relays the
 * input that reaches its own window. DrawMask fills the mask, CatchRegion combines it with the
 * key-colour switch, and ApplyInputRegion puts the result on the window where the overlay is shown
 * separately. The input handlers keep no state: they translate Qt buttons, keys and modifiers and
 * call the main form with this window as the sender. Without a main form they do nothing.
 */
#include "shell/TrWindow.h"

#include <QBitmap>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "model/Image.h"
#include "platform/TransparentWindow.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/WindowModes.h"


TTrWindowF::TTrWindowF(TMainForRunF* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      Main(owner) {
    setObjectName(QStringLiteral("TrColorWin"));
    setWindowTitle(QStringLiteral("Pictavo-TransparentWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setAcceptDrops(true);
    // Almost invisible: it is there to take clicks, not to be seen.
    setWindowOpacity((owner && owner->ScreenBits < 32 ? 8 : 1) / 255.0);
    if (owner) {
        setGeometry(owner->geometry());
        setCursor(owner->cursor());
    }
}

bool TTrWindowF::ShownSeparately() {
    return !HasInputShape();
}

// Overwrites the mask inside rect and leaves the rest. After a size change the mask starts over
// with all pixels passing, so areas outside rect let clicks through until they are drawn again.
void TTrWindowF::DrawMask(const TImg& img, const TRect& rect) {
    if (MaskImg.size() != size()) {
        QImage next(size(), QImage::Format_Grayscale8);
        next.fill(0);
        MaskImg = next;
    }
    // rect may reach outside the window: the loops run over the clipped part while sx and sy count
    // from the unclipped corner. With rect.Left = -10, mask column 0 reads raster column 10.
    const TRect r = RectIntersect(rect, TRect{0, 0, MaskImg.width(), MaskImg.height()});
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int32_t sy = y - rect.Top;
        if (sy < 0 || sy >= img.Height) continue;
        uchar* dst = MaskImg.scanLine(y);
        for (int32_t x = r.Left; x < r.Right; ++x) {
            const int32_t sx = x - rect.Left;
            if (sx < 0 || sx >= img.Width) continue;
            dst[x] = OverlayCatchesAlpha(img.Row(sy)[sx] >> 24) ? 0xFF : 0;
        }
    }
    if (ShownSeparately()) ApplyInputRegion();
}

void TTrWindowF::SetKeyColourOn(bool on) {
    // The mask itself does not change here, so switching the key colour back on needs no new
    // drawing.
    if (KeyOn == on) return;
    KeyOn = on;
    if (ShownSeparately()) ApplyInputRegion();
}

// With the key colour off the whole client area catches, whatever the mask holds. With it on, a
// mask not drawn yet or without a catching pixel gives an empty region, which ApplyInputRegion
// must translate.
QRegion TTrWindowF::CatchRegion() const {
    if (!KeyOn || MaskImg.isNull()) return KeyOn ? QRegion() : QRegion(rect());
    // A bitmap's set bits are the catching pixels.
    QImage bits(MaskImg.size(), QImage::Format_MonoLSB);
    bits.setColorCount(2);
    bits.setColor(0, 0xFFFFFFFFu);
    bits.setColor(1, 0xFF000000u);
    bits.fill(0);
    bool any = false;
    for (int y = 0; y < MaskImg.height(); ++y) {
        const uchar* src = MaskImg.constScanLine(y);
        uchar* dst = bits.scanLine(y);
        for (int x = 0; x < MaskImg.width(); ++x)
            if (src[x]) {
                // The format keeps the leftmost pixel in the lowest bit: x = 10 sets bit 2 of byte
                // 1.
                dst[x >> 3] |= uchar(1u << (x & 7));
                any = true;
            }
    }
    return any ? QRegion(QBitmap::fromImage(bits)) : QRegion();
}

void TTrWindowF::ApplyInputRegion() {
    const QRegion r = CatchRegion();
    // An empty region would mean "no shape" to the window system: one pixel off the client stands
    // for "nothing caught".
    if (r.isEmpty())
        setMask(QRegion(-1, -1, 1, 1));
    else
        setMask(r);
}

void TTrWindowF::mousePressEvent(QMouseEvent* e) {
    const int b = MouseButtonOf(e->button());
    if (b < 0 || !Main) return;
    const QPoint p = e->position().toPoint();
    Main->FormMouseDown(this, b, MouseEventShift(e), p.x(), p.y());
}

void TTrWindowF::mouseMoveEvent(QMouseEvent* e) {
    if (!Main) return;
    const QPoint p = e->position().toPoint();
    Main->FormMouseMove(this, MouseEventShift(e), p.x(), p.y());
}

void TTrWindowF::mouseReleaseEvent(QMouseEvent* e) {
    const int b = MouseButtonOf(e->button());
    if (b < 0 || !Main) return;
    const QPoint p = e->position().toPoint();
    Main->FormMouseUp(this, b, MouseEventShift(e), p.x(), p.y());
}

void TTrWindowF::keyPressEvent(QKeyEvent* e) {
    if (!Main) return;
    int key = QtKeyToVirtualKey(e->key(), e->modifiers());
    // Key down goes first and the character follows, the order the form's handlers get. A key
    // without a virtual key code sends neither.
    if (key != 0) Main->FormKeyDown(this, key, ShiftFromModifiers(e->modifiers()));
    if (key != 0 && !e->text().isEmpty()) {
        char16_t ch = char16_t(e->text().at(0).unicode());
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ch = u'\r';
        Main->FormKeyPress(this, ch);
    }
    e->accept();
}

void TTrWindowF::keyReleaseEvent(QKeyEvent* e) {
    // Qt reports a held key as repeated press and release pairs; the form hears of the release
    // just once, when the key really goes up.
    if (!Main || e->isAutoRepeat()) return;
    int key = QtKeyToVirtualKey(e->key(), e->modifiers());
    if (key != 0) Main->FormKeyUp(this, key, ShiftFromModifiers(e->modifiers()));
    e->accept();
}

// Drops arrive at the main window as if dropped there: both windows have the same bounds.
void TTrWindowF::dragEnterEvent(QDragEnterEvent* e) {
    // The same event object is passed on, so what the main window accepts or refuses is what the
    // drag's source gets back.
    if (Main) QCoreApplication::sendEvent(Main, e);
}
void TTrWindowF::dragMoveEvent(QDragMoveEvent* e) {
    if (Main) QCoreApplication::sendEvent(Main, e);
}
void TTrWindowF::dropEvent(QDropEvent* e) {
    if (Main) QCoreApplication::sendEvent(Main, e);
}

void TTrWindowF::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    setAcceptDrops(true);
}

void TTrWindowF::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    raise();
}

void TTrWindowF::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
}
