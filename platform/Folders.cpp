#include "platform/Folders.h"

#include <QComboBox>
#include <QStandardPaths>
#include <QVariant>

namespace platform {
namespace {
std::string Location(QStandardPaths::StandardLocation loc) {
    QString p = QStandardPaths::writableLocation(loc);
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    return p.toStdString();
}
} // namespace

std::string DesktopFolder() {
    return Location(QStandardPaths::DesktopLocation);
}
std::string DocumentsFolder() {
    return Location(QStandardPaths::DocumentsLocation);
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
