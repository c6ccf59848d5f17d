// Clipboard query of the new/open dialog, answered by the window system's clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/Platform.h"
#include "store/File.h"

bool ClipboardHasData() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    if (!m) return false;
    if (m->hasText() || m->hasImage() || m->hasUrls()) return true;
    for (const QString& f : m->formats())
        if (f.contains("metafile", Qt::CaseInsensitive) || f == "image/x-emf" || f == "image/emf") return true;
    return false;
}
