// Table-graph parts rendered at 1280 x 800, beside Qt Charts drawing the same data into a QImage
// of the same size (when Qt Charts is installed):
//  - cold: the first line graph of a fresh process (the kind installed, the part made and
//    filled, its first picture drawn), beside a fresh process making and drawing the same chart
//    with Qt Charts; each in rounds that alternate the two, medians with their range;
//  - warm: line graphs of 10, 100 and 999 rows of 4 columns (the part's own limit is 999 rows),
//    rendered afresh, interleaved round by round with Qt Charts drawing the same series;
//  - a table of 100 rows and 50 columns (cells, grid and texts);
//  - a cached redraw: the part's Draw with no change, the picture read back from "!1" and put on
//    the whole page, and on a 64 x 64 area of it (a window repainting a small damaged area).
// Usage: bench_tablegraph [rounds]      (bench_tablegraph line N [rows] | cached N: that case N times)
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "parts/tablegraph/TableObjData.h"

#ifdef PICTAVO_QTCHARTS
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QGraphicsScene>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#endif

namespace {

constexpr int W = 1280, H = 800, Cols = 4;

double Value(int row, int col) {
    return 50 + 40 * std::sin(row * 0.02 + col) + col * 5;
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

// A line graph part of `rows` rows and 4 columns under `root`.
TTableObjData& LinePart(TObj& root, int rows) {
    auto* part = new TObj(&root, "line" + std::to_string(rows), okTable);
    TObj::SetSize(part, W, H);
    TTableObjData& line = *TableObjData(part);
    line.SetSize(Cols, rows);
    for (int c = 0; c < Cols; ++c)
        for (int r = 0; r < rows; ++r) line.Cells[size_t(r + c * line.RowCount)] = std::to_string(Value(r, c));
    line.SetDispType(*line.Series[0], tdLine);
    line.Series[0]->ImgType = 0;
    return line;
}

#ifdef PICTAVO_QTCHARTS
// The same series drawn by Qt Charts into a picture of the same size.
struct TChartsLine {
    QChart Chart;
    QImage Img{W, H, QImage::Format_ARGB32_Premultiplied};
    explicit TChartsLine(int rows) {
        Chart.legend()->hide();
        auto* ax = new QValueAxis;
        auto* ay = new QValueAxis;
        Chart.addAxis(ax, Qt::AlignBottom);
        Chart.addAxis(ay, Qt::AlignLeft);
        for (int c = 0; c < Cols; ++c) {
            auto* s = new QLineSeries;
            for (int r = 0; r < rows; ++r) s->append(r, Value(r, c));
            Chart.addSeries(s);
            s->attachAxis(ax);
            s->attachAxis(ay);
        }
        ax->setRange(0, rows - 1);
        ay->setRange(0, 120);
        Chart.resize(W, H);
    }
    void Render() {
        Img.fill(0);
        QPainter p(&Img);
        p.setRenderHint(QPainter::Antialiasing);
        QGraphicsScene scene;
        scene.addItem(&Chart);
        scene.render(&p, QRectF(0, 0, W, H), QRectF(0, 0, W, H));
        scene.removeItem(&Chart);
    }
};
#endif

// The fresh process: "cold ours" or "cold charts", prints "cold <ms>" for the first line graph
// of 100 rows, from making the part (or chart) to its picture drawn.
int ColdChild(const std::string& which) {
    if (which == "ours") {
        const auto t0 = bench::Clock::now();
        InstallTableObjKind();
        TObj root(nullptr, "bench", okDraw);
        TTableObjData& line = LinePart(root, 100);
        TImg page(-(W / 2), -(H / 2), W - W / 2, H - H / 2);
        RenderFresh(line, page);
        std::printf("cold %.4f\n", bench::MsSince(t0));
        return 0;
    }
#ifdef PICTAVO_QTCHARTS
    const auto t0 = bench::Clock::now();
    TChartsLine chart(100);
    chart.Render();
    std::printf("cold %.4f\n", bench::MsSince(t0));
    return 0;
#else
    return 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
#ifdef PICTAVO_QTCHARTS
    QApplication app(argc, argv);
#else
    QGuiApplication app(argc, argv);
#endif
    if (argc > 2 && std::string(argv[1]) == "--cold") return ColdChild(argv[2]);
    InstallTableObjKind();
    TObj root(nullptr, "bench", okDraw);
    TTableObjData& line = LinePart(root, 999);

    // The table: 100 rows, 50 columns.
    auto* tablePart = new TObj(&root, "table", okTable);
    TObj::SetSize(tablePart, W, H);
    TTableObjData& table = *TableObjData(tablePart);
    table.SetSize(50, 100);
    for (int c = 0; c < 50; ++c)
        for (int r = 0; r < 100; ++r) table.Cells[size_t(r + c * table.RowCount)] = std::to_string(r * 50 + c);

    TImg page(-(W / 2), -(H / 2), W - W / 2, H - H / 2);
    // "line N [rows]" or "cached N": only that case, N times (for a profiler).
    if (argc > 2) {
        const int n = std::max(1, std::atoi(argv[2]));
        const std::string what = argv[1];
        TTableObjData& part = argc > 3 ? LinePart(root, std::clamp(std::atoi(argv[3]), 2, 999)) : line;
        for (int i = 0; i < n; ++i) {
            if (what == "line") RenderFresh(part, page);
            else if (what == "cached") DrawOnto(line, page);
        }
        return 0;
    }
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    bench::PrintLoad("at the start");
    std::printf("table-graph at %d x %d, medians of %d interleaved rounds (range)\n", W, H, rounds);

#ifdef PICTAVO_QTCHARTS
    {
        const std::string self = bench::SelfPath();
        std::vector<double> ours, charts;
        const int coldRounds = std::max(5, rounds / 2);
        for (int r = 0; r < coldRounds; ++r)
            for (const char* which : {"ours", "charts"}) {
                const std::vector<double> v = bench::Numbers(bench::RunFresh({self, "--cold", which}), "cold ");
                if (!v.empty()) (std::string(which) == "ours" ? ours : charts).push_back(v[0]);
            }
        const bench::TStat o = bench::Stat(ours), c = bench::Stat(charts);
        std::printf("  first line graph 100 x 4 of a fresh process: ours %s ms, Qt Charts %s ms  (goal: ours at most "
                    "Qt Charts': %s)\n",
                    bench::Text(o).c_str(), bench::Text(c).c_str(), o.Median <= c.Median ? "met" : "not met");
    }
#endif
    for (int rows : {10, 100, 999}) {
        TTableObjData& part = rows == 999 ? line : LinePart(root, rows);
        std::vector<std::function<void()>> cases{[&] { RenderFresh(part, page); }};
#ifdef PICTAVO_QTCHARTS
        TChartsLine chart(rows);
        cases.push_back([&] { chart.Render(); });
#endif
        const auto t = bench::Interleave(rounds, cases);
        const bench::TStat o = bench::Stat(t[0]);
        std::printf("  line graph %3d x 4, rendered:   ours %s ms", rows, bench::Text(o).c_str());
#ifdef PICTAVO_QTCHARTS
        const bench::TStat c = bench::Stat(t[1]);
        std::printf(", Qt Charts %s ms (%.2f x%s)", bench::Text(c).c_str(), o.Median / c.Median,
                    rows == 100 ? o.Median <= c.Median ? "; goal <= 1: met" : "; goal <= 1: not met" : "");
#endif
        std::printf("\n");
    }
    using F = std::function<void()>;
    const auto t = bench::Interleave(rounds, std::vector<F>{[&] { RenderFresh(table, page); },
                                                            [&] { DrawOnto(line, page); },
                                                            [&] {
                                                                TImg area(0, 0, 64, 64);
                                                                DrawOnto(line, area);
                                                            }});
    std::printf("  table 100 x 50, rendered:        %s ms\n", bench::Text(bench::Stat(t[0])).c_str());
    std::printf("  cached redraw, whole page:       %s ms (goal under 0.2 ms)\n",
                bench::Text(bench::Stat(t[1]), "%.3f").c_str());
    std::printf("  cached redraw, 64 x 64 area:     %s ms\n", bench::Text(bench::Stat(t[2]), "%.3f").c_str());
#ifndef PICTAVO_QTCHARTS
    std::printf("  Qt Charts not installed: no comparison\n");
#endif
    bench::PrintLoad("at the end");
    return 0;
}
