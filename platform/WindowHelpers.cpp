/*
 * Holds the window behaviour that forms share, mostly as event filters that act without the forms'
 * help. One filter per tool window corrects its size and stacking; two more sit on the application
 * object, making each dialog transient for its opener and holding back mouse input while a widget
 * has the capture. The hint window, the capture filter, the opener rule and the mono bitmap are
 * single objects for the whole program. The rest computes tab stops from font measurements.
 */
#include "platform/WindowHelpers.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextOption>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <optional>

void SetHint(QWidget* w, const char* hint) {
    const QString h = QString::fromUtf8(hint);
    w->setProperty("hint", h);
    QString tip = h;
    tip.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    w->setToolTip(tip);
}

namespace {
QPointer<QWidget> gHintWindow;
// Empty means not created or already freed, which differs from a created bitmap whose image is
// null.
std::optional<QImage> gMono;
} // namespace

void SetAppHintWindow(QWidget* w) {
    gHintWindow = w;
}
QWidget* AppHintWindow() {
    return gHintWindow.data();
}

static bool StaysOnTop(const QWidget* w) {
    return w && (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

// Works only on the record; the caller applies the result. The size is clamped first and for every
// window, the z-order rule follows only for stay-on-top windows while the program is active.
void LimitWindowPosChanging(TWindowPos& pos, QWidget* active, bool appActive) {
    QWidget* form = pos.window;
    if (!form) return;
    pos.cx = std::max(pos.cx, form->minimumWidth());
    pos.cy = std::max(pos.cy, form->minimumHeight());
    if (QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen()) {
        // The screen limit comes after the minimum and so wins over it. On a screen 1920 wide with
        // a minimum of 200, a width of 150 becomes 200 and 2500 becomes 1920.
        pos.cx = std::min(pos.cx, s->geometry().width());
        pos.cy = std::min(pos.cy, s->geometry().height());
    }
    if (!StaysOnTop(form) || (pos.flags & kWindowPosNoZOrder) || !appActive) return;
    QWidget* a = active;
    // The rule protects a window in use: one that is enabled, is not the window being changed, and
    // belongs to a program where some widget has the keyboard focus.
    if (!a || a == form || !QApplication::focusWidget() || !a->isEnabled()) return;
    if (a == AppHintWindow()) {
        pos.flags |= kWindowPosNoZOrder;
        return;
    }
    // The first named stay-on-top top-level form that is the active window decides.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != a || !StaysOnTop(w) || w->objectName().isEmpty()) continue;
        // Two windows without a parent also count as having the same owner, and so does the active
        // window when it is itself the insert-after window.
        if (pos.insertAfter && pos.insertAfter->parentWidget() == a->parentWidget())
            pos.flags |= kWindowPosNoZOrder;
        return;
    }
}

namespace {
class TWindowPosLimiter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = qobject_cast<QWidget*>(o);
        // The corrections below cause resize and z-order events of their own; busy makes the
        // filter ignore those, so it does not answer itself.
        if (!w || !w->isWindow() || busy) return false;
        if (e->type() == QEvent::Resize) {
            // The event arrives after the size has changed, so an unsuitable size is put right by
            // a second resize. The flag limits this call to the size part of the rule.
            TWindowPos p{w, nullptr, w->x(), w->y(), w->width(), w->height(), kWindowPosNoZOrder};
            LimitWindowPosChanging(p, QApplication::activeWindow(), true);
            if (p.cx != w->width() || p.cy != w->height()) {
                busy = true;
                w->resize(p.cx, p.cy);
                busy = false;
            }
        } else if (e->type() == QEvent::ZOrderChange) {
            QWidget* a = QApplication::activeWindow();
            // The active window is passed as the insert-after window too, so the same-owner test
            // holds for it and any named stay-on-top active window is kept in front.
            TWindowPos p{w, a, w->x(), w->y(), w->width(), w->height(), 0};
            LimitWindowPosChanging(p, a, QApplication::activeWindow() != nullptr);
            if ((p.flags & kWindowPosNoZOrder) && a) {
                busy = true;
                a->raise();
                busy = false;
            }
        }
        return false;
    }
    bool busy = false;
};
} // namespace

void InstallWindowPosLimiter(QWidget* w) {
    // The filter is a child of w and is destroyed with it. w must not be null.
    w->installEventFilter(new TWindowPosLimiter(w));
}

namespace {
// A window that can own a dialog: shown, a window of its own (not a menu or a tip), and on a
// screen.
bool CanOwnDialogs(const QWidget* w) {
    if (!w || !w->isWindow() || !w->isVisible() || w->isMinimized()) return false;
    switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
        return false;
    default:
        break;
    }
    // Touching one screen is enough. A 400 pixel wide window at left -30000 ends near -29600,
    // meets no screen and so cannot own a dialog.
    const QRect frame = w->frameGeometry();
    for (const QScreen* s : QGuiApplication::screens())
        if (s->geometry().intersects(frame)) return true;
    return false;
}
} // namespace

QWidget* DialogOpener(const QWidget* except) {
    auto fits = [except](QWidget* w) {
        return CanOwnDialogs(w) && w != except && !(except && except->isAncestorOf(w));
    };
    // The modal dialog is asked first, but if it is hidden, minimised or off the screens the
    // active window still gets its turn.
    if (QWidget* modal = QApplication::activeModalWidget(); fits(modal)) return modal;
    if (QWidget* active = QApplication::activeWindow(); fits(active)) return active;
    return nullptr;
}

QWidget* DialogOwner(QWidget* fallback) {
    QWidget* opener = DialogOpener();
    return opener ? opener : fallback;
}

void AttachToOpener(QWidget* dialog) {
    if (!dialog || !dialog->isWindow()) return;
    QWindow* handle = dialog->windowHandle();
    if (!handle) {
        // The transient relation is kept between native windows, and a dialog that was never shown
        // may have none yet. Asking for winId creates it; the owner gets the same treatment below.
        dialog->winId();
        handle = dialog->windowHandle();
        if (!handle) return;
    }
    // The dialog is excluded so that it cannot become its own owner.
    QWidget* opener = DialogOpener(dialog);
    QWidget* owner = opener ? opener : dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (owner && !owner->windowHandle()) owner->winId();
    QWindow* transient = owner ? owner->windowHandle() : nullptr;
    // A null transient is set as well, which drops the link to an owner from an earlier showing.
    if (handle->transientParent() != transient) handle->setTransientParent(transient);
}

namespace {
// Before a dialog is shown (the show event comes before the window is mapped), it is made
// transient for its opener.
class TDialogOpenerRule : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        // An application filter sees the events of every object, so the widget test has to come
        // before the cast.
        if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        if (w->isWindow() && (w->windowType() == Qt::Dialog || w->windowType() == Qt::Sheet)) AttachToOpener(w);
        return false;
    }
};
QPointer<TDialogOpenerRule> gOpenerRule;
} // namespace

void InstallDialogOpenerRule() {
    QCoreApplication* app = QCoreApplication::instance();
    // The guarded pointer turns null when the application object deletes the rule, so a later
    // application gets its own, while repeated calls for one application add nothing.
    if (!app || gOpenerRule) return;
    // Owned by the application object, so it goes with it.
    gOpenerRule = new TDialogOpenerRule(app);
    app->installEventFilter(gOpenerRule);
}

// Distance in points of two letters A: the width of 40 letters A in the font, in points, times
// 0.05. Measured for the device the text is laid out on, whose resolution also converts pixels
// to points.
namespace {
// Swallows button and wheel events meant for widgets outside the target. Mouse moves and keys
// pass, so hover effects and shortcuts elsewhere keep working during a capture.
class TAppCaptureFilter : public QObject {
  public:
    // If the capturing widget is destroyed this turns null, which ends the capture without a
    // release.
    QPointer<QWidget> target;
    bool eventFilter(QObject* o, QEvent* e) override {
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            break;
        default:
            return false;
        }
        auto* w = qobject_cast<QWidget*>(o);
        // Native window objects receive the event before the widgets do; they are let through
        // here, and the decision falls when the event reaches a widget.
        if (!w || !target) return false;
        return w != target && !target->isAncestorOf(w);
    }
};
TAppCaptureFilter* gCapture = nullptr;
} // namespace

void SetAppCapture(QWidget* w) {
    if (!w || !QCoreApplication::instance()) return;
    if (!gCapture) {
        gCapture = new TAppCaptureFilter;
        // Owned by the application object, so it goes with it.
        gCapture->setParent(QCoreApplication::instance());
        // Without this reset the global would dangle once the application object is gone, and a
        // later capture would use the deleted filter.
        QObject::connect(gCapture, &QObject::destroyed, [] { gCapture = nullptr; });
        QCoreApplication::instance()->installEventFilter(gCapture);
    }
    // There is one holder at a time: a new capture replaces the earlier one, and a release does
    // not bring that back.
    gCapture->target = w;
}

QWidget* AppCapture() {
    return gCapture ? gCapture->target.data() : nullptr;
}

void ReleaseAppCapture() {
    // The filter stays installed and lets everything pass while it has no target.
    if (gCapture) gCapture->target = nullptr;
}

static qreal TabStopDistance(const QFont& font, QPaintDevice* device, qreal dpi) {
    // With letters 9 pixels wide at 96 dpi, 40 letters take 360 pixels or 270 points, and 0.05 of
    // that is 13.5 points, the width of two letters.
    const qreal w = QFontMetricsF(font, device).horizontalAdvance(QString(40, QChar('A')));
    const qreal wPt = dpi > 0 ? w * 72.0 / dpi : w;
    return wPt * 0.05;
}

static void ApplyTabs(QTextDocument* doc, const QFont& font, QPaintDevice* device) {
    const qreal dpi = device->logicalDpiX();
    const qreal step = TabStopDistance(font, device, dpi);
    QTextOption opt = doc->defaultTextOption();
    QList<QTextOption::Tab> tabs;
    for (int i = 0; i < 40; ++i) {
        // Whole points, then back to the pixels the document lays out in.
        const qreal pt = std::floor((i + 1) * step);
        tabs.append(QTextOption::Tab(dpi > 0 ? pt * dpi / 72.0 : pt, QTextOption::LeftTab));
    }
    opt.setTabs(tabs);
    doc->setDefaultTextOption(opt);
}

void SetRichEditTabs(QTextEdit* edit) {
    if (!edit) return;
    ApplyTabs(edit->document(), edit->document()->defaultFont(), edit->viewport());
}

void SetRichEditTabs(QTextDocument* doc) {
    if (!doc) return;
    // A document without a view: measure on a scratch bitmap.
    QImage scratch(320, 20, QImage::Format_RGB32);
    // Nothing is painted on the bitmap; it only supplies the resolution for measuring.
    ApplyTabs(doc, doc->defaultFont(), &scratch);
}

void CreateMonoBitmap() {
    if (!gMono) gMono.emplace();
}

void FreeMonoBitmap() {
    gMono.reset();
}

// All callers share one image: the reference stays usable until FreeMonoBitmap, but the next
// request may change its size and contents. A request of the same size keeps the old pixels and a
// new size starts with undefined ones, so callers must fill it before use.
QImage& GetMonoBitmap(int width, int height) {
    CreateMonoBitmap();
    if (width <= 0 || height <= 0) {
        *gMono = QImage();
    } else if (gMono->width() != width || gMono->height() != height) {
        *gMono = QImage(width, height, QImage::Format_Mono);
    }
    return *gMono;
}
