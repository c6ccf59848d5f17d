// Data dropped from other programs: a URI list, a link record ("text/x-moz-url", UTF-16), a
// promised file name, a picture, plain text and the program's own drag payload. The first byte
// picks the format the rest is offered under; every question the drop road asks of the data
// must answer without crash, hang or allocation beyond what the bytes describe.
#include <cstddef>
#include <cstdint>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QMimeData>

#include "FuzzSupport.h"
#include "shell/DropTarget.h"
#include "shell/InstanceTransfer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    if (size < 1) return 0;
    static const char* const formats[] = {kUriListMime, kUrlMime,    kDescriptorMime, kPartDragMime,
                                          "image/png",  "image/bmp", "text/plain"};
    const char* format = formats[data[0] % (sizeof formats / sizeof *formats)];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QMimeData mime;
    mime.setData(QString::fromLatin1(format), bytes);
    DropEffectFor(&mime);
    for (const char* f : formats) {
        HasFormat(&mime, f);
        GetText(&mime, f);
    }
    HasFormat(&mime, "image/*");
    // Pictures within the picture limit may be larger than the fuzz runs' allocation limit allows
    // (a few bytes of header can ask for 100 MB of pixels): those of more than 2048 x 2048 pixels
    // are left out; the header check that refuses pictures over the limit runs on the rest.
    QByteArray picture = bytes;
    QBuffer buffer(&picture);
    const QSize declared = QImageReader(&buffer).size();
    if (int64_t(declared.width()) * declared.height() <= int64_t(2048) * 2048) GetBitmap(&mime);
    DroppedLocalFiles(&mime);
    TDragSource source;
    ParseDragPayload(bytes, source);
    return 0;
}
