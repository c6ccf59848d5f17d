#include "shell/WindowModes.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>

#include <algorithm>

#include "model/Image.h"
#include "model/InstanceLock.h"

namespace {

// An opaque pixel keeps its colour unless the window system would read it as the key colour.
inline uint32_t OpaqueMasked(uint32_t p) {
    return (p & 0xF8F8F8u) == kKeyPixel ? kSubstitutePixel : p;
}

} // namespace

void MaskBoardImage(TImg& img) {
    for (int32_t y = 0; y < img.Height; ++y) {
        uint32_t* row = img.Row(y);
        for (int32_t x = 0; x < img.Width; ++x) {
            const uint32_t p = row[x], a = p >> 24;
            if (a < 85)
                row[x] = kKeyPixel;
            else if (a < 170)
                row[x] = ((x ^ y) & 1) ? kKeyPixel : p;
            else
                row[x] = OpaqueMasked(p);
        }
    }
}

void MaskRunImage(TImg& img) {
    for (int32_t y = 0; y < img.Height; ++y) {
        uint32_t* row = img.Row(y);
        for (int32_t x = 0; x < img.Width; ++x) {
            const uint32_t p = row[x];
            row[x] = (p >> 24) < 128 ? kKeyPixel : OpaqueMasked(p);
        }
    }
}

int WindowModeShown(bool overlay, bool maximised, bool frameless, bool stayOnTop) {
    if (overlay) return wmTransparent;
    if (maximised) return frameless ? wmFullScreen : wmMaximised;
    return stayOnTop ? wmTranslucent : wmNormal;
}

bool NormalBoundsUsable(const QRect& bounds, const QSize& screen) {
    return !bounds.isEmpty() && bounds.intersects(QRect(QPoint(0, 0), screen));
}

namespace {

// The client size at start-up: the document's size, at least 320 x 240. A board larger than the
// work area shrinks as a whole (its page keeps its shape) until the window with its frame fits.
QSize StartUpClientSize(const QSize& doc, const QSize& frameExtra, const QSize& work) {
    const QSize client = QSize(doc.width(), doc.height()).expandedTo(QSize(320, 240));
    if (client.width() <= work.width() && client.height() <= work.height()) return client;
    // The room the client area has once the frame is on the work area.
    const QSize room = (work - frameExtra).expandedTo(QSize(1, 1));
    return client.scaled(room, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)).boundedTo(room);
}

} // namespace

QRect PlaceNormalWindow(const TNormalSizing& in) {
    const QSize doc(std::max(1, in.Doc.width()), std::max(1, in.Doc.height()));
    const QSize outer = in.Client.size() + in.FrameExtra;
    QRect client = in.Client;
    bool centre = false;
    if (!in.Running) {
        // At start-up: the document's size, at least 320 x 240, the window with its frame within
        // the work area.
        client.setSize(StartUpClientSize(doc, in.FrameExtra, in.Work.size()));
        centre = true;
    } else if (in.Previous < 0) {
        // The mode chosen again: 100 % centred, or 50 % around the same centre.
        centre = in.Client.size() != doc || (in.RunTimeOnly && in.Mode == wmNormal);
        if (centre) {
            client.setSize(doc);
        } else {
            client.setSize(QSize(doc.width() / 2, doc.height() / 2));
            QPoint at = in.Client.topLeft() + QPoint(doc.width() / 4, doc.height() / 4);
            const QSize o = client.size() + in.FrameExtra;
            if (at.x() + o.width() > in.Screen.width()) at.setX(in.Screen.width() - o.width());
            if (at.y() + o.height() > in.Screen.height()) at.setY(in.Screen.height() - o.height());
            at.setX(std::max(0, at.x()));
            at.setY(std::max(0, at.y()));
            client.moveTopLeft(at);
        }
    } else if (NormalBoundsUsable(in.NormalBounds, in.Screen)) {
        client = in.NormalBounds;
    } else {
        const bool fits = in.Client.width() < in.Screen.width() && outer.width() < in.Screen.width() &&
                          in.Client.height() < in.Screen.height() && outer.height() < in.Screen.height();
        if (!fits) {
            client.setSize(doc);
            centre = true;
        }
    }
    if (centre) {
        // The frame is centred; the client area lies within it.
        const QSize o = client.size() + in.FrameExtra;
        QPoint frame((in.Work.width() - o.width()) / 2, (in.Work.height() - o.height()) / 2);
        // At start-up the title bar stays on the screen even where the frame does not fit.
        if (!in.Running) frame = QPoint(std::max(0, frame.x()), std::max(0, frame.y()));
        client.moveTopLeft(in.Work.topLeft() + in.FrameOffset + frame);
    }
    return client;
}

// ---------------------------------------------------------------------------------------------
// The registry of the transparent display

TTransparentRegistry::TTransparentRegistry(QString folder) {
    if (folder.isEmpty()) folder = QString::fromStdString(LockFolder());
    if (folder.isEmpty()) folder = QDir::tempPath();
    // One transparent board per desktop: boards on other displays lie over other desktops.
    QString desktop = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (desktop.isEmpty()) desktop = qEnvironmentVariable("DISPLAY");
    for (QChar& c : desktop)
        if (!c.isLetterOrNumber()) c = QLatin1Char('_');
    LockPath = folder + QStringLiteral("/transparent-display") +
               (desktop.isEmpty() ? QString() : QLatin1Char('-') + desktop) + QStringLiteral(".lock");
}

TTransparentRegistry::~TTransparentRegistry() {
    Release();
}

bool TTransparentRegistry::Claim() {
    if (Owned) return true;
    QDir().mkpath(QFileInfo(LockPath).absolutePath());
    Lock = std::make_unique<QLockFile>(LockPath);
    // Only the lock of a process that ended is stale, however old it is.
    Lock->setStaleLockTime(0);
    Owned = Lock->tryLock(0);
    if (!Owned) Lock.reset();
    return Owned;
}

void TTransparentRegistry::Release() {
    if (Lock) Lock->unlock();
    Lock.reset();
    Owned = false;
}

bool TTransparentRegistry::HeldElsewhere() const {
    if (Owned) return false;
    QLockFile probe(LockPath);
    probe.setStaleLockTime(0);
    if (!probe.tryLock(0)) return probe.error() == QLockFile::LockFailedError;
    probe.unlock();
    return false;
}
