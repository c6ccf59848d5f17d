#include "platform/Folders.h"

#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QVariant>
#include <QtGlobal>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
std::string Location(QStandardPaths::StandardLocation loc) {
    QString p = QStandardPaths::writableLocation(loc);
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p.toStdString();
}

// Makes path a folder of this user that only the user may enter (mode 0700): true when it is
// one, a folder of another owner or a link is refused.
bool PrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}
} // namespace

std::string DesktopFolder() {
    return Location(QStandardPaths::DesktopLocation);
}
std::string DocumentsFolder() {
    return Location(QStandardPaths::DocumentsLocation);
}

std::string RuntimeFolder() {
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
    }
    // No runtime folder: a private folder of this user in the temporary folder.
    std::string dir = QDir::tempPath().toStdString() + "/pictavo-runtime-" + std::to_string(::getuid());
    if (PrivateFolder(dir)) return dir;
    // Another user made that name first (or it is no folder): every instance of this user
    // takes the same private folder in the user's own configuration folder instead.
    const std::string own = AppConfigFolder() + "/runtime";
    qWarning("%s is not a private folder of this user; the instances meet in %s instead.", dir.c_str(),
             own.c_str());
    if (PrivateFolder(own)) return own;
    qWarning("No private runtime folder: instances of the program cannot reach each other.");
    return {};
}

std::string AppConfigFolder() {
    const char* xdg = ::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = ::getenv("HOME"); home && *home)
        base = std::string(home) + "/.config";
    else
        base = QDir::homePath().toStdString() + "/.config";
    ::mkdir(base.c_str(), 0700);
    std::string dir = base + "/pictavo";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void SelectColorCBoxItem(QComboBox* box, uint32_t colour) {
    if (!box) return;
    while (box->count() < 9)
        box->addItem(QStringLiteral(" "));
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    auto pure = [](uint32_t x) { return x == 0 || x == 255; };
    int index = 8;
    if (pure(r) && pure(g) && pure(b)) index = (b == 255 ? 1 : 0) + (g == 255 ? 2 : 0) + (r == 255 ? 4 : 0);
    box->setCurrentIndex(index);
    box->setProperty("tag", QVariant::fromValue<quint32>(colour));
}
} // namespace platform
