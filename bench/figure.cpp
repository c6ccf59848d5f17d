// Figure parts drawn into a 1920 x 1080 picture: 200 figures of straight pieces and arcs with
// pens 5 to 40 pixels thick, every second one filled, through the figure kind's Draw (as the
// window draws them). The same shapes drawn by QPainter with antialiasing (a QPainterPath with
// arcs, a round-capped QPen) are timed beside them. Figures are the best of several runs.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/FigurePath.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"

namespace {

constexpr int W = 1920, H = 1080, kFigures = 200, kRuns = 5;
// FNV-1a over the pixels of the picture drawn by the figure raster.
constexpr uint64_t kPictureHash = 0x8705c390252a4f3dull;

struct Shape {
    TObj* Part = nullptr;
    ObjTransform Xf;
    double Thickness = 0;
    bool Filled = false;
    uint32_t PenColour = 0, FillColour = 0;
};

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The same path for QPainter: straight pieces and arcs from the figure's own path entries.
QPainterPath PainterPath(const TFigurePath& path) {
    QPainterPath qp;
    const auto& s = path.Segments;
    qp.moveTo(s[0].VX, s[0].VY);
    for (size_t i = 1; i < s.size(); ++i) {
        const PathSegment& e = s[i];
        if (e.Kind == ppkArc && i + 1 < s.size()) {
            // Translation only: the centre's view position is the part's centre plus the offset.
            const double cx = e.VX + (s[i - 1].VX - s[i - 1].X), cy = e.VY + (s[i - 1].VY - s[i - 1].Y);
            const double r = e.Radius;
            qp.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), -e.InAngle * 180 / M_PI,
                     -(e.OutAngle - e.InAngle) * 180 / M_PI);
            ++i;
            continue;
        }
        qp.lineTo(e.VX, e.VY);
    }
    return qp;
}

} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallDrawObjKind();
    InstallPenObjKind();
    InstallPaintObjKind();

    TObj root(nullptr, "Doc", okImage);
    root.Width = W;
    root.Height = H;
    std::mt19937 rng(50);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    std::vector<Shape> shapes;
    int arcs = 0;
    for (int f = 0; f < kFigures; ++f) {
        Shape sh;
        sh.Part = new TObj(&root, "fig" + std::to_string(f), okDraw);
        TDrawObjData& fig = *DrawObjData(sh.Part);
        const int n = 3 + f % 6;
        const double radius = uni(40, 140);
        for (int k = 0; k < n; ++k) {
            const double a = 2 * M_PI * k / n + uni(-0.2, 0.2);
            const double r = radius * uni(0.6, 1.0);
            const bool smooth = (f % 3 != 0) && (k % 2 == 1) && k < n - 1;
            arcs += smooth;
            fig.Points.push_back(FigurePoint{smooth ? dptSmooth : dptCorner, r * std::cos(a), r * std::sin(a)});
        }
        sh.Filled = f % 2 == 0;
        if (sh.Filled) fig.Points.push_back(fig.Points.front()); // filled ones are closed
        sh.Thickness = 5 + (f * 7) % 36;
        TObj* pen = new TObj(sh.Part, "pen", okPen);
        pen->Width = 30;
        pen->Height = sh.Thickness;
        sh.PenColour = 0x102030u + uint32_t(f) * 0x010203u;
        PenObjData(pen)->Mode = f % 4 == 3 ? pmSquareSolid : pmRoundSolid;
        PenObjData(pen)->Color = sh.PenColour;
        if (sh.Filled) {
            TObj* paint = new TObj(sh.Part, "paint", okPaint);
            sh.FillColour = 0xC08040u ^ (uint32_t(f) * 0x030507u);
            PaintObjData(paint)->Color = sh.FillColour;
        }
        sh.Part->Width = 300;
        sh.Part->Height = 300;
        sh.Xf = ObjTransform::Translation(uni(150, W - 150), uni(150, H - 150));
        shapes.push_back(sh);
    }

    // Ours: each figure through its kind's Draw with the whole picture as clip.
    TImg img(0, 0, W, H);
    double ours = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        img.Fill(0xFFFFFFFFu);
        const auto t0 = std::chrono::steady_clock::now();
        for (const Shape& sh : shapes) {
            TKindDrawArgs a;
            a.Target = &img;
            a.Clip = TKindRect{0, 0, W, H};
            a.Transform = &sh.Xf;
            a.ViewRoot = &root;
            TObj::DrawKindData(sh.Part, a);
        }
        ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - t0));
    }

    // QPainter: the same paths (after the first drawing turned unusable smooth points into corners).
    std::vector<QPainterPath> paths;
    for (const Shape& sh : shapes)
        paths.push_back(PainterPath(BuildFigurePath(*DrawObjData(sh.Part), sh.Xf, 30)));
    QImage q(W, H, QImage::Format_ARGB32_Premultiplied);
    double qt = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        q.fill(Qt::white);
        const auto t0 = std::chrono::steady_clock::now();
        QPainter p(&q);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (size_t k = 0; k < shapes.size(); ++k) {
            const Shape& sh = shapes[k];
            if (sh.Filled) p.fillPath(paths[k], QColor::fromRgb(QRgb(sh.FillColour)));
            QPen pen(QColor::fromRgb(QRgb(sh.PenColour)), sh.Thickness);
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            p.strokePath(paths[k], pen);
        }
        p.end();
        qt = std::min(qt, Seconds(std::chrono::steady_clock::now() - t0));
    }

    std::printf("figures: %d (%d arcs, %d filled), pens 5-40 px, picture %d x %d\n", kFigures, arcs, kFigures / 2, W,
                H);
    std::printf("%-28s %10s %14s\n", "", "total ms", "per figure us");
    std::printf("%-28s %10.2f %14.1f\n", "figure Draw", ours * 1e3, ours * 1e6 / kFigures);
    std::printf("%-28s %10.2f %14.1f\n", "QPainter (antialiased)", qt * 1e3, qt * 1e6 / kFigures);
    std::printf("ratio (ours / QPainter): %.2f\n", ours / qt);
    // The picture must not change when the raster gets faster: its hash is pinned.
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            hash ^= img.At(x, y);
            hash *= 1099511628211ull;
        }
    std::printf("picture hash: %016llx (%s)\n", (unsigned long long)hash,
                hash == kPictureHash ? "as before" : "CHANGED");
    if (argc > 1) {
        // A picture of both for a look: bench_figure out-prefix
        QImage mine(W, H, QImage::Format_ARGB32);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                mine.setPixel(x, y, img.At(x, y));
        mine.save(QString(argv[1]) + "_ours.png");
        q.save(QString(argv[1]) + "_qpainter.png");
    }
    return hash == kPictureHash ? 0 : 1;
}
