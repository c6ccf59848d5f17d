// The window system's clipboard as the new/open dialog asks it, and the page cache's
// write-back timer.
#include "shell/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include "model/File.h"

bool ClipboardHasData() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m) return false;
    if (m->hasText() || m->hasImage() || m->hasUrls()) return true;
    for (const QString& f : m->formats())
        if (f.contains("metafile", Qt::CaseInsensitive) || f == "image/x-emf" || f == "image/emf") return true;
    return false;
}

void StartFileCacheTimer() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->findChild<QTimer*>("FileCacheTimer")) return;
    // Owned by the application object, so it stops before the page cache goes at exit.
    auto* t = new QTimer(app);
    t->setObjectName("FileCacheTimer");
    t->setTimerType(Qt::PreciseTimer);
    t->setInterval(100);
    QObject::connect(t, &QTimer::timeout, [] { FileM().FileTimerTimer(); });
    t->start();
}
