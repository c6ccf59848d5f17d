// RTF from documents and from outside: the reader must never crash, hang or allocate beyond
// what the input holds; what it read must write and read back, measure, draw and lay out.
// (Text part records are the TextRecord target's.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextDocument>

#include "model/Image.h"
#include "parts/richtext/RichLayout.h"
#include "parts/richtext/RichText.h"

// Fontconfig's caches, filled by Qt's font database, live until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace {
QGuiApplication& FuzzApp() {
    static int argc = 1;
    static char name[] = "fuzz_RichText";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    const char* text = reinterpret_cast<const char*>(data);

    // The bytes as RTF (with "{\rtf1" put in front when they lack it, so that every input
    // reaches the reader).
    std::string rtf(text, size);
    if (!IsRtf(rtf)) rtf = "{\\rtf1 " + rtf;
    QTextDocument doc;
    ReadRtf(rtf, doc);
    const std::string again = WriteRtf(doc);
    QTextDocument back;
    if (!ReadRtf(again, back) || PlainText(back) != PlainText(doc)) std::abort();
    TRichLayoutOptions o;
    o.Vertical = size % 2 == 1;
    o.CharSpacing = int(size % 7) - 3;
    MeasureRichText(doc, o);
    QImage img(48, 48, QImage::Format_ARGB32_Premultiplied);
    img.fill(0);
    {
        QPainter p(&img);
        DrawRichText(doc, p, img.width(), img.height(), o);
    }
    TImg glyphs(0, 0, 48, 48);
    LayRichText(doc, &glyphs, glyphs.Width, glyphs.Height, o);
    return 0;
}
