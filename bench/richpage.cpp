// A page of Japanese rich text laid out and drawn, as a text part shows it (LayRichText into a
// raster), beside QTextDocument laying out and drawing the same document into a QImage of the
// same size. Fonts are loaded by the process (one page of each is drawn first) in every figure.
// Warm: the same document again (our glyph cache filled, Qt's layout redone after marking the
// contents changed). Cold: each round a new document whose font sizes neither side has drawn
// before, so that both pay for their font engines, glyph images and layout: our glyph cache is
// emptied, and Qt keeps its glyph images in its font engines, which a new size does not have.
// Our sizes are whole pixels (as parts hold them) and Qt's half a pixel more, so that neither
// side makes a font engine the other then uses; two sizes a round, 10 to 39 pixels in 15 rounds.
// Cold, Qt warm: a copy of the page document for Qt, our cache emptied: Qt keeps the glyph
// images of earlier rounds, so this figure flatters Qt; shown, no goal.
// Rounds are interleaved (each side first in every other cold round) and medians printed, so
// that a loaded machine moves both alike.
// Goals: warm at most QTextDocument's time, cold at most 2 x.
// Usage: bench_richpage [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>

#include "bench/BenchRounds.h"
#include "model/Image.h"
#include "parts/richtext/FontMap.h"
#include "parts/richtext/RichLayout.h"

namespace {

constexpr int W = 1024, H = 768;

// About 30 lines of 25 to 40 characters: kanji and kana with some Latin words and digits, a
// change of size, colour or weight every few words, as lesson pages hold them. Font sizes in
// pixels: the page's own four, or (size > 0) size and size + 1.
void FillPage(QTextDocument& doc, double size = 0) {
    const QString words[] = {
        QString::fromUtf8("日本語の文章を"),     QString::fromUtf8("表示します。"),
        QString::fromUtf8("漢字とかなの"),       QString::fromUtf8("混じった行が"),
        QStringLiteral("Pictavo 2024 "),         QString::fromUtf8("続きます、"),
        QString::fromUtf8("授業で使う教材の"),   QString::fromUtf8("説明文です。"),
        QString::fromUtf8("カタカナのコトバも"), QStringLiteral("(x + y) = 42 "),
    };
    const QColor colours[] = {Qt::black, QColor(200, 0, 0), QColor(0, 0, 180), QColor(0, 120, 0)};
    const int sizes[] = {16, 20, 24, 18};
    QTextCursor c(&doc);
    const QString family = JapaneseFamily();
    int k = 0;
    for (int line = 0; line < 30; ++line) {
        if (line) c.insertBlock();
        const int n = 3 + line % 3;
        for (int w = 0; w < n; ++w, ++k) {
            QTextCharFormat f;
            f.setFontFamilies({family});
            f.setFontPointSize((size > 0 ? size + k % 2 : sizes[k % 4]) * 0.75);
            f.setForeground(colours[k % 4]);
            f.setFontWeight(k % 7 == 3 ? QFont::Bold : QFont::Normal);
            c.insertText(words[(k * 3 + line) % 10], f);
        }
    }
}

using Clock = std::chrono::steady_clock;
double Since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Pixels the last page of each left other than white: both must have drawn the text.
long OursInk = 0, QtInk = 0;

double Ours(const QTextDocument& doc, bool cold) {
    if (cold) ResetRichGlyphCache();
    TImg img(0, 0, W, H);
    img.Fill(0xFFFFFFFFu);
    const auto t = Clock::now();
    LayRichText(doc, &img, W, H, TRichLayoutOptions{});
    const double ms = Since(t);
    OursInk = std::count_if(img.Pixels, img.Pixels + W * H, [](uint32_t p) { return p != 0xFFFFFFFFu; });
    return ms;
}

double QtPage(QTextDocument& doc, bool cold) {
    QImage img(W, H, QImage::Format_ARGB32);
    SetTextResolution(img);
    img.fill(Qt::white);
    // The copy is made before the clock starts: only its first layout and drawing count.
    std::unique_ptr<QTextDocument> copy(cold ? doc.clone() : nullptr);
    QTextDocument* d = cold ? copy.get() : &doc;
    const auto t = Clock::now();
    if (!cold) doc.markContentsDirty(0, doc.characterCount());
    QPainter p(&img);
    d->drawContents(&p, QRectF(0, 0, W, H));
    p.end();
    const double ms = Since(t);
    QtInk = 0;
    for (int y = 0; y < H; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(img.constScanLine(y));
        QtInk += std::count_if(row, row + W, [](uint32_t px) { return px != 0xFFFFFFFFu; });
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 15;
    QTextDocument doc;
    doc.setDocumentMargin(kRichTextMargin);
    FillPage(doc);
    // One page of each first, so that neither pays for loading the fonts in its figures; the
    // font files stay open throughout (Qt closes a font file when no font engine of the process
    // uses it, and the first side to need it again would pay for opening it).
    Ours(doc, false);
    QtPage(doc, false);
    std::vector<QFontMetricsF> open;
    for (const int weight : {QFont::Normal, QFont::Bold}) {
        QFont font(JapaneseFamily());
        font.setPixelSize(7);
        font.setWeight(QFont::Weight(weight));
        open.emplace_back(font);
        open.back().horizontalAdvance(QString::fromUtf8("日本 Ag"));
    }
    std::vector<double> oursWarm, oursCold, qtWarm, qtCold, oursFlat, qtFlat;
    long pageInk[2] = {0, 0};
    for (int r = 0; r < rounds; ++r) {
        // Sizes 10 + 2 r and 11 + 2 r: none drawn before by either side.
        QTextDocument mine, theirs;
        mine.setDocumentMargin(kRichTextMargin);
        theirs.setDocumentMargin(kRichTextMargin);
        FillPage(mine, 10 + 2 * r);
        FillPage(theirs, 10.5 + 2 * r);
        // Each side first in every other round.
        if (r % 2) qtCold.push_back(QtPage(theirs, true));
        oursCold.push_back(Ours(mine, true));
        if (r % 2 == 0) qtCold.push_back(QtPage(theirs, true));
        oursFlat.push_back(Ours(doc, true));
        qtFlat.push_back(QtPage(doc, true));
        oursWarm.push_back(Ours(doc, false));
        qtWarm.push_back(QtPage(doc, false));
        pageInk[0] = OursInk, pageInk[1] = QtInk;
    }
    const double ow = Median(oursWarm), oc = Median(oursCold), qw = Median(qtWarm), qc = Median(qtCold);
    const double of = Median(oursFlat), qf = Median(qtFlat);
    std::printf("rich-text page %dx%d, %d characters, medians of %d interleaved rounds (pixels inked: ours %ld, "
                "QTextDocument %ld)\n",
                W, H, doc.characterCount(), rounds, pageInk[0], pageInk[1]);
    std::printf("  warm: ours %7.2f ms, QTextDocument %7.2f ms  (%.2f x; goal <= 1: %s)\n", ow, qw, ow / qw,
                ow <= qw ? "met" : "not met");
    std::printf("  cold (sizes new to both): ours %7.2f ms, QTextDocument %7.2f ms  (%.2f x; goal <= 2: %s)\n", oc, qc,
                oc / qc, oc <= 2 * qc ? "met" : "not met");
    std::printf("  cold, Qt's glyph images kept (flatters Qt, no goal): ours %7.2f ms, QTextDocument %7.2f ms  (%.2f x)\n",
                of, qf, of / qf);
    return 0;
}
