/*
 * Finds an icon for a file by trying sources in turn, from the given name through the theme's MIME
 * type icons to the widget style, and renders the first usable one as a 32 x 32 ARGB image.
 */
#include "platform/FileIcon.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QMimeDatabase>

namespace platform {

QImage FileIcon32(const std::string& path, const std::string& iconName) {
    if (!QGuiApplication::instance()) return QImage();
    QIcon icon;
    if (!iconName.empty()) {
        const QString name = QString::fromStdString(iconName);
        icon = QFileInfo(name).isAbsolute() && QFileInfo::exists(name) ? QIcon(name) : QIcon::fromTheme(name);
    }
    const QString file = QString::fromStdString(path);
    // Also reached when iconName gave a null icon, so an unknown name falls back to the file's
    // type.
    if (icon.isNull()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file);
        icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    }
    // Without an icon theme the widget style's file and folder icons stand in.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QFileIconProvider().icon(QFileInfo(file));
    if (icon.isNull()) return QImage();
    QImage img = icon.pixmap(32, 32).toImage();
    if (img.isNull()) return QImage();
    // QIcon may return a pixmap smaller than asked for, so the size is forced here.
    if (img.width() != 32 || img.height() != 32)
        img = img.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img.convertToFormat(QImage::Format_ARGB32);
}

} // namespace platform
