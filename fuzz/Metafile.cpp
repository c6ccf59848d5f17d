// Placeable WMF and EMF bytes from hostile input, played onto a small transparent surface. The
// first byte gives the surface size (1..64 each way); the rest is the metafile.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QImage>
#include <QPainter>
#include <QRectF>

#include "FuzzSupport.h"
#include "imaging/Metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Text records reach Qt's font database, whose fontconfig caches FuzzSupport.h keeps out
    // of the leak report.
    FuzzApp();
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
