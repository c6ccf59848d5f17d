// Placeable WMF and EMF bytes from hostile input, played onto a small transparent surface. The
// first byte gives the surface size (1..64 each way); the rest is the metafile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRectF>

#include "imaging/Metafile.h"

// Fontconfig's caches, filled by Qt's font database when a record draws text, live until the
// process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_metafile";
    static char* argv[] = {name, nullptr};
    if (!QGuiApplication::instance()) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QGuiApplication(argc, argv);
    }
    if (size < 1) return 0;
    const int w = 1 + data[0] % 64, h = 1 + (data[0] >> 2) % 64;
    TMetafileInfo info;
    ReadMetafileInfo(data + 1, size - 1, info);
    QImage surface(w, h, QImage::Format_ARGB32_Premultiplied);
    surface.fill(Qt::transparent);
    QPainter p(&surface);
    DrawMetafile(p, data + 1, size - 1, QRectF(0, 0, w, h));
    return 0;
}
