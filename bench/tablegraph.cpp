// Table-graph parts rendered at 1280 x 800, beside Qt Charts drawing the same data into a QImage
// of the same size in the same run (when Qt Charts is installed):
//  - a line graph of 1000 rows and 4 columns (lines and axes);
//  - a table of 100 rows and 50 columns (cells, grid and texts);
//  - a cached redraw: the part's Draw with no change, the picture read back from "!1" and put on
//    the whole page, and on a 64 x 64 area of it (a window repainting a small damaged area).
// Figures are the best of several runs.
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "parts/tablegraph/TableObjData.h"

#ifdef PICTAVO_QTCHARTS
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <QGraphicsScene>
#endif

namespace {

constexpr int W = 1280, H = 800, kRuns = 20;

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Value(int row, int col) {
    return 50 + 40 * std::sin(row * 0.02 + col) + col * 5;
}

template <class F> double Best(F&& f, int runs = kRuns) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        best = std::min(best, Ms(std::chrono::steady_clock::now() - t0));
    }
    return best;
}

// The part drawn onto a raster through its draw entry, untransformed.
void DrawOnto(TTableObjData& d, TImg& target) {
    TKindDrawArgs a;
    a.Target = &target;
    a.Clip = TKindRect{target.Rect.Left, target.Rect.Top, target.Rect.Right, target.Rect.Bottom};
    const ObjTransform xf;
    a.Transform = &xf;
    d.Draw(a);
}

// Renders the part afresh (the model marked changed) through its draw entry.
void RenderFresh(TTableObjData& d, TImg& page) {
    d.SetDataChanged();
    d.ReloadMargins(); // the margins refit from the settings, as after any property change
    DrawOnto(d, page);
}

#ifdef PICTAVO_QTCHARTS
double ChartsLine() {
    QChart chart;
    chart.legend()->hide();
    auto* ax = new QValueAxis, *ay = new QValueAxis;
    chart.addAxis(ax, Qt::AlignBottom);
    chart.addAxis(ay, Qt::AlignLeft);
    for (int c = 0; c < 4; ++c) {
        auto* s = new QLineSeries;
        for (int r = 0; r < 1000; ++r) s->append(r, Value(r, c));
        chart.addSeries(s);
        s->attachAxis(ax);
        s->attachAxis(ay);
    }
    ax->setRange(0, 999);
    ay->setRange(0, 120);
    chart.resize(W, H);
    QImage img(W, H, QImage::Format_ARGB32_Premultiplied);
    return Best([&] {
        img.fill(0);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QGraphicsScene scene;
        scene.addItem(&chart);
        scene.render(&p, QRectF(0, 0, W, H), QRectF(0, 0, W, H));
        scene.removeItem(&chart);
    });
}
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef PICTAVO_QTCHARTS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    InstallTableObjKind();
    // A document root (a kind of its own, so that it has a container for the "!1" caches).
    TObj root(nullptr, "bench", okDraw);

    // The line graph: 1000 rows, 4 columns.
    auto* linePart = new TObj(&root, "line", okTable);
    TObj::SetSize(linePart, W, H);
    TTableObjData& line = *TableObjData(linePart);
    line.SetSize(4, 999);
    line.Cells.resize(size_t(4) * 1000);
    line.RowCount = 1000;
    line.RowHeights.resize(1000, 16);
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 1000; ++r) line.Cells[size_t(r + c * 1000)] = std::to_string(Value(r, c));
    line.SetDispType(*line.Series[0], tdLine);
    line.Series[0]->ImgType = 0;

    // The table: 100 rows, 50 columns.
    auto* tablePart = new TObj(&root, "table", okTable);
    TObj::SetSize(tablePart, W, H);
    TTableObjData& table = *TableObjData(tablePart);
    table.SetSize(50, 100);
    for (int c = 0; c < 50; ++c)
        for (int r = 0; r < 100; ++r) table.Cells[size_t(r + c * 100)] = std::to_string(r * 50 + c);

    TImg page(-(W / 2), -(H / 2), W - W / 2, H - H / 2);
    // "line N" or "cached N": only that case, N times (for a profiler).
    if (argc > 2) {
        const int n = std::max(1, std::atoi(argv[2]));
        const std::string what = argv[1];
        for (int i = 0; i < n; ++i) {
            if (what == "line") RenderFresh(line, page);
            else if (what == "cached") DrawOnto(line, page);
        }
        return 0;
    }
    const double lineMs = Best([&] { RenderFresh(line, page); });
    const double tableMs = Best([&] { RenderFresh(table, page); });
    const double cachedMs = Best([&] { DrawOnto(line, page); }, 20);
    const double smallMs = Best([&] {
        TImg area(0, 0, 64, 64);
        DrawOnto(line, area);
    }, 20);

    std::printf("table-graph at %d x %d (best of %d)\n", W, H, kRuns);
    std::printf("  line graph 1000 x 4, rendered:   %8.2f ms\n", lineMs);
    std::printf("  table 100 x 50, rendered:        %8.2f ms\n", tableMs);
    std::printf("  cached redraw, whole page:       %8.3f ms (goal under 0.2 ms)\n", cachedMs);
    std::printf("  cached redraw, 64 x 64 area:     %8.3f ms\n", smallMs);
#ifdef PICTAVO_QTCHARTS
    const double chartsMs = ChartsLine();
    std::printf("  Qt Charts line graph 1000 x 4:   %8.2f ms (goal: ours at most this)\n", chartsMs);
#else
    std::printf("  Qt Charts not installed: no comparison\n");
#endif
    return 0;
}
