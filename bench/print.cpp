// Printing a 50-page board (a photograph-like picture, a text part and a figure on every page,
// 1024 x 768 pixels) into a PDF file at 300 dpi through the print dialog, one page a sheet, and
// poppler's pdftoppm rendering that PDF back at the same resolution in the same run (the
// anchor: its own pixmap output, written to nothing, so that the figure is its rendering and
// not the compression of an output file). Prints both times in seconds for every round, with
// the goals: printing within 5 s and within the anchor's time.
//   bench_print [rounds] [copy.pdf]     (default 3 rounds; the last PDF is kept as copy.pdf)
#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string pdf = (dir / "board.pdf").string();
    std::printf("print: %d pages of %d x %d (picture, text, figure) to PDF at 300 dpi, one page a sheet\n", Pages, W, H);
    std::fflush(stdout);
    bool allMet = true;
    for (int round = 1; round <= rounds; ++round) {
        std::error_code removed;
        fs::remove(pdf, removed);
        TPrinterF dialog;
        dialog.UsePdfFile(pdf);
        dialog.Printer().setPageSize(QPageSize(QPageSize::A4));
        dialog.Printer().setPageOrientation(QPageLayout::Landscape);
        dialog.Printer().setResolution(300);
        dialog.FormActivate(&root);

        const auto t0 = std::chrono::steady_clock::now();
        const bool printed = dialog.PrintBtnClick();
        const double ours = Seconds(std::chrono::steady_clock::now() - t0);
        if (!printed || !fs::exists(pdf)) {
            std::printf("print: the PDF was not written\n");
            return 1;
        }
        std::printf("  round %d  ours:     %6.2f s  (%.0f ms a sheet, %.1f MB)\n", round, ours, ours * 1000 / Pages,
                    fs::file_size(pdf) / 1e6);
        std::fflush(stdout);
        const auto t1 = std::chrono::steady_clock::now();
        const std::string command = "pdftoppm -r 300 '" + pdf + "' > /dev/null 2>&1";
        const int status = std::system(command.c_str());
        const double anchor = Seconds(std::chrono::steady_clock::now() - t1);
        if (status == 0)
            std::printf("  round %d  pdftoppm: %6.2f s  rendering it back at 300 dpi\n", round, anchor);
        else
            std::printf("  round %d  pdftoppm: not available (poppler-utils)\n", round);
        const bool fast = ours <= 5, beside = status == 0 && ours <= anchor;
        allMet = allMet && fast && beside;
        std::printf("  round %d  goals: at most 5 s: %s; at most pdftoppm's time: %s\n", round, fast ? "met" : "NOT met",
                    status != 0 ? "not measured" : beside ? "met" : "NOT met");
        std::fflush(stdout);
    }
    std::printf("print: %s\n", allMet ? "every goal met in every round" : "a goal was NOT met");
    if (argc > 2) {
        std::error_code copied;
        fs::copy_file(pdf, argv[2], fs::copy_options::overwrite_existing, copied);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
