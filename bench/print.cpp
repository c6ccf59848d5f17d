// Printing a 50-page board (a photograph-like picture, a text part and a figure on every page,
// 1024 x 768 pixels) into a PDF file at 300 dpi through the print dialog, one page a sheet.
// The anchor, in rounds interleaved with ours: a plain QPdfWriter writing the same sheets with
// the same layout and resolution, each sheet the same pictures (as many, of the same pixel sizes,
// as our PDF holds, read from it with pdfimages) made from the same page's photograph; making
// those pictures is not timed, only writing them into the PDF. Prints the medians with their
// range, with the goals: printing within 5 s and within the anchor's time.
//   bench_print [rounds] [copy.pdf]     (default 5 rounds; the last PDF is kept as copy.pdf)
#include <QApplication>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "export/Printer.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/FigurePath.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/text/TextObjData.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 1024, H = 768, Pages = 50;

// The child's entry on page k of its parent, at (x, y).
void Place(TObj* child, int k, double x, double y) {
    TPage& page = child->Parent->Pages[size_t(k)];
    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
    page.Entries->push_back(std::make_unique<TPageEntry>());
    TPageEntry* e = page.Entries->back().get();
    e->Child = child;
    e->PosX = x;
    e->PosY = y;
}

// Smooth gradients with a little noise, different on every page.
TImg Photo(int k) {
    TImg img(W, H);
    uint32_t seed = 2166136261u ^ uint32_t(k);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int n = int(seed >> 28) - 8;
            const int r = std::clamp(int(128 + 100 * std::sin((x + k * 37) * 0.01)) + n, 0, 255);
            const int g = std::clamp(int(128 + 100 * std::cos((y + k * 11) * 0.013)) + n, 0, 255);
            const int b = std::clamp((x + y + k * 20) / 7 % 256 + n, 0, 255);
            img.At(x, y) = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    return img;
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The pixel sizes of the pictures on the first page of a PDF (pdfimages -list), in order.
std::vector<QSize> PictureSizes(const std::string& pdf) {
    std::vector<QSize> sizes;
    FILE* f = popen(("pdfimages -f 1 -l 1 -list '" + pdf + "' 2>/dev/null").c_str(), "r");
    if (!f) return sizes;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        std::istringstream in(line);
        int page = 0, num = 0, w = 0, h = 0;
        std::string type;
        if (in >> page >> num >> type >> w >> h && type == "image" && w > 0 && h > 0) sizes.emplace_back(w, h);
    }
    pclose(f);
    return sizes;
}

// The anchor: the sheets written by a plain QPdfWriter with our PDF's layout and resolution,
// each holding pictures of the sizes our sheets hold, stacked as our bands are. Returns the
// seconds spent writing (not making the pictures).
double PlainPdf(const std::string& path, const QPageLayout& layout, int resolution, const std::vector<QSize>& bands) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageLayout(layout);
    writer.setResolution(resolution);
    double spent = 0;
    auto t0 = std::chrono::steady_clock::now();
    QPainter canvas(&writer);
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    spent += Seconds(std::chrono::steady_clock::now() - t0);
    const int sheetW = writer.width(), sheetH = writer.height();
    int totalH = 0;
    for (const QSize& b : bands) totalH += b.height();
    for (int k = 0; k < Pages; ++k) {
        const TImg photo = Photo(k);
        const QImage page(reinterpret_cast<const uchar*>(photo.Pixels), W, H, W * 4, QImage::Format_RGB32);
        const QImage whole = page.scaled(bands.empty() ? W : bands[0].width(), std::max(1, totalH),
                                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        t0 = std::chrono::steady_clock::now();
        if (k > 0) writer.newPage();
        spent += Seconds(std::chrono::steady_clock::now() - t0);
        int y = 0;
        for (const QSize& b : bands) {
            const QImage band = whole.copy(0, y, b.width(), b.height());
            t0 = std::chrono::steady_clock::now();
            canvas.drawImage(QRect(0, y * sheetH / std::max(1, totalH), sheetW, b.height() * sheetH / std::max(1, totalH)),
                             band);
            spent += Seconds(std::chrono::steady_clock::now() - t0);
            y += b.height();
        }
    }
    t0 = std::chrono::steady_clock::now();
    canvas.end();
    spent += Seconds(std::chrono::steady_clock::now() - t0);
    return spent;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InstallImageObjKind();
    InstallTextObjKind();
    InstallDrawObjKind();
    InstallPenObjKind();
    InstallPaintObjKind();
    const fs::path dir = fs::temp_directory_path() / ("pictavo-bench-print-" + std::to_string(getpid()));
    fs::create_directories(dir);
    App().TempDir = dir.string();

    TObj root(nullptr, "Board", okImage);
    TObj::CreateKindData(&root);
    root.Width = W;
    root.Height = H;
    root.Pages.resize(Pages);
    for (int k = 0; k < Pages; ++k) {
        TImg photo = Photo(k);
        ImageObjData(&root)->StorePage(k, photo);
    }
    auto* text = new TObj(&root, "text", okText);
    TextObjData(text)->SetText("ページごとの説明文 Printing benchmark: 白板の内容を印刷します。", 28);
    auto* fig = new TObj(&root, "fig", okDraw);
    for (int k = 0; k < 6; ++k)
        DrawObjData(fig)->Points.push_back(FigurePoint{k % 2 ? dptSmooth : dptCorner, 120 * std::cos(k * 1.05), 120 * std::sin(k * 1.05)});
    DrawObjData(fig)->Points.push_back(DrawObjData(fig)->Points.front());
    fig->Width = 300;
    fig->Height = 300;
    auto* pen = new TObj(fig, "pen", okPen);
    pen->Width = 30;
    pen->Height = 12;
    PenObjData(pen)->Color = 0x2040C0;
    auto* paint = new TObj(fig, "paint", okPaint);
    PaintObjData(paint)->Color = 0x40C0F0;
    for (int k = 0; k < Pages; ++k) {
        Place(text, k, -200 + k * 4, 250);
        Place(fig, k, 250, -100 + k * 3);
    }
    // The board shows page 0 with its parts in their places, as an opened document does.
    TObj::SetPageNo(&root, 0);
    TObj::LayoutPage(&root, 1);

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string pdf = (dir / "board.pdf").string(), plain = (dir / "plain.pdf").string();
    bench::PrintLoad("at the start");
    std::printf("print: %d pages of %d x %d (picture, text, figure) to PDF at 300 dpi, one page a sheet, medians of %d "
                "interleaved rounds (range)\n",
                Pages, W, H, rounds);
    std::fflush(stdout);
    std::vector<double> ours, anchor;
    std::vector<QSize> bands;
    QPageLayout layout;
    int resolution = 300;
    auto printOurs = [&]() -> bool {
        std::error_code removed;
        fs::remove(pdf, removed);
        TPrinterF dialog;
        dialog.UsePdfFile(pdf);
        dialog.Printer().setPageSize(QPageSize(QPageSize::A4));
        dialog.Printer().setPageOrientation(QPageLayout::Landscape);
        dialog.Printer().setResolution(300);
        dialog.FormActivate(&root);
        layout = dialog.Printer().pageLayout();
        resolution = dialog.Printer().resolution();
        const auto t0 = std::chrono::steady_clock::now();
        const bool printed = dialog.PrintBtnClick();
        ours.push_back(Seconds(std::chrono::steady_clock::now() - t0));
        return printed && fs::exists(pdf);
    };
    for (int round = 0; round < rounds; ++round) {
        const bool anchorFirst = round % 2 == 1 && !bands.empty();
        if (anchorFirst) anchor.push_back(PlainPdf(plain, layout, resolution, bands));
        if (!printOurs()) {
            std::printf("print: the PDF was not written\n");
            return 1;
        }
        if (bands.empty()) {
            bands = PictureSizes(pdf);
            if (bands.empty()) {
                std::printf("print: pdfimages (poppler-utils) could not read our PDF: no anchor\n");
                return 1;
            }
        }
        if (!anchorFirst) anchor.push_back(PlainPdf(plain, layout, resolution, bands));
    }
    const bench::TStat o = bench::Stat(ours), a = bench::Stat(anchor);
    std::printf("  ours:             %s s  (%.0f ms a sheet, %.1f MB; %zu pictures a sheet, the first %d x %d)\n",
                bench::Text(o).c_str(), o.Median * 1000 / Pages, fs::file_size(pdf) / 1e6, bands.size(),
                bands[0].width(), bands[0].height());
    std::printf("  plain QPdfWriter: %s s  (%.1f MB)\n", bench::Text(a).c_str(), fs::file_size(plain) / 1e6);
    std::printf("  goals: at most 5 s: %s; at most the plain writer's time: %s (%.2f x)\n",
                o.Median <= 5 ? "met" : "NOT met", o.Median <= a.Median ? "met" : "NOT met", o.Median / a.Median);
    bench::PrintLoad("at the end");
    if (argc > 2) {
        std::error_code copied;
        fs::copy_file(pdf, argv[2], fs::copy_options::overwrite_existing, copied);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
