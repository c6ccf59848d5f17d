#include "platform/Folders.h"

#include <QComboBox>
#include <QDir>
#include <QStandardPaths>
#include <QVariant>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
std::string Location(QStandardPaths::StandardLocation loc) {
    QString p = QStandardPaths::writableLocation(loc);
    while (p.size() > 1 && p.endsWith('/')) p.chop(1);
    return p.toStdString();
}
} // namespace

std::string DesktopFolder() { return Location(QStandardPaths::DesktopLocation); }
std::string DocumentsFolder() { return Location(QStandardPaths::DocumentsLocation); }

std::string RuntimeFolder() {
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        struct stat st{};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
    }
    // No runtime folder: a private folder of this user in the temporary folder.
    std::string dir = QDir::tempPath().toStdString() + "/pictavo-runtime-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return {};
    return dir;
}

std::string AppConfigFolder() {
    const char* xdg = ::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg && xdg[0] == '/') base = xdg;
    else if (const char* home = ::getenv("HOME"); home && *home) base = std::string(home) + "/.config";
    else base = QDir::homePath().toStdString() + "/.config";
    ::mkdir(base.c_str(), 0700);
    std::string dir = base + "/pictavo";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void SelectColorCBoxItem(QComboBox* box, uint32_t colour) {
    if (!box) return;
    while (box->count() < 9) box->addItem(QStringLiteral(" "));
    uint32_t r = colour & 0xFF, g = (colour >> 8) & 0xFF, b = (colour >> 16) & 0xFF;
    auto pure = [](uint32_t x) { return x == 0 || x == 255; };
    int index = 8;
    if (pure(r) && pure(g) && pure(b)) index = (b == 255 ? 1 : 0) + (g == 255 ? 2 : 0) + (r == 255 ? 4 : 0);
    box->setCurrentIndex(index);
    box->setProperty("tag", QVariant::fromValue<quint32>(colour));
}
} // namespace platform
