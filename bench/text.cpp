// Text parts drawn into a 1920 x 1080 picture: 20 parts of 200 characters each (Japanese and
// Latin mixed, every fourth part in vertical writing, some in framed and shadowed boxes),
// through the text kind's Draw as the window draws them, each at its place on the page.
//  - first render: every part lays its text out and renders its picture (the glyph coverage
//    kept from earlier runs; the very first run, with no glyph kept yet, is printed as well);
//  - redraw: the pictures are drawn again from their streams.
// Figures are the best of several runs.
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "parts/text/TextObjData.h"

namespace {

constexpr int W = 1920, H = 1080, kParts = 20, kChars = 200, kRuns = 7;
constexpr double kRedrawGoalMs = 3, kFirstGoalMs = 50;

double Ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// 200 characters in lines of 25, the mix changing from part to part.
std::string PartText(int n) {
    static const char* const kWords[] = {"日本語", "の", "テキスト", "Text ", "部品", "を", "描く", "draw ",
                                         "速さ", "は", "12345", "ページ", "、", "。", "Board ", "漢字"};
    std::u32string all;
    for (int k = 0; int(all.size()) < kChars; ++k) {
        const QString w = QString::fromUtf8(kWords[(n * 7 + k * 3) % 16]);
        for (char32_t c : w.toUcs4()) all += c;
    }
    all.resize(kChars);
    std::u32string lines;
    for (size_t k = 0; k < all.size(); ++k) {
        if (k && k % 25 == 0) lines += U"\r\n";
        lines += all[k];
    }
    return QString::fromUcs4(lines.data(), qsizetype(lines.size())).toStdString();
}

struct TPlaced {
    TObj* Part = nullptr;
    TTextObjData* Data = nullptr;
    ObjTransform Xf;
};

void DrawAll(std::vector<TPlaced>& parts, TImg& page) {
    for (TPlaced& p : parts) {
        TKindDrawArgs a;
        a.Target = &page;
        a.Clip = TKindRect{0, 0, W, H};
        a.Transform = &p.Xf;
        p.Data->Draw(a);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    InstallTextObjKind();

    TObj root(nullptr, "Doc", okDraw);
    root.Width = W;
    root.Height = H;
    std::vector<TPlaced> parts;
    for (int n = 0; n < kParts; ++n) {
        TPlaced p;
        p.Part = new TObj(&root, "text" + std::to_string(n), okText);
        p.Data = TextObjData(p.Part);
        p.Data->Vertical = n % 4 == 3 ? 1 : 0;
        p.Data->SetText(PartText(n), 14);
        if (n % 3 == 0) {
            p.Data->BkData = std::make_unique<TTextBkColorData>();
            TTextObjData::InitButtonBkData(*p.Data->BkData, n % 4);
        }
        // Five columns of four rows.
        p.Xf = ObjTransform::Translation(192 + (n % 5) * 384, 135 + (n / 5) * 270);
        parts.push_back(p);
    }
    TImg page(0, 0, W, H);
    auto stale = [&] {
        for (TPlaced& p : parts) p.Data->SetBounds(TKindRect{});
    };

    double coldFirst = 0, first = 1e9, redraw = 1e9;
    for (int run = 0; run < kRuns; ++run) {
        page.Fill(0xFFFFFFFF);
        stale();
        const auto t0 = std::chrono::steady_clock::now();
        DrawAll(parts, page);
        const double ms = Ms(std::chrono::steady_clock::now() - t0);
        if (run == 0)
            coldFirst = ms;
        else
            first = std::min(first, ms);
    }
    for (int run = 0; run < kRuns * 4; ++run) {
        page.Fill(0xFFFFFFFF);
        const auto t0 = std::chrono::steady_clock::now();
        DrawAll(parts, page);
        redraw = std::min(redraw, Ms(std::chrono::steady_clock::now() - t0));
    }
    int64_t inked = 0;
    for (int32_t y = 0; y < page.Height; ++y)
        for (int32_t x = 0; x < page.Width; ++x) inked += page.At(x, y) != 0xFFFFFFFFu;

    int sw = 0, sh = 0;
    for (const TPlaced& p : parts) sw += p.Part->Width, sh += p.Part->Height;
    std::printf("text parts: %d of %d characters (every 4th vertical), mean %d x %d px, page %d x %d\n", kParts, kChars,
                sw / kParts, sh / kParts, W, H);
    std::printf("%-34s %10s %10s\n", "", "ms", "goal ms");
    std::printf("%-34s %10.2f %10s\n", "first render, no glyph kept yet", coldFirst, "");
    std::printf("%-34s %10.2f %10.0f  %s\n", "first render", first, kFirstGoalMs, first < kFirstGoalMs ? "met" : "MISSED");
    std::printf("%-34s %10.2f %10.0f  %s\n", "redraw", redraw, kRedrawGoalMs, redraw < kRedrawGoalMs ? "met" : "MISSED");
    std::printf("pixels drawn: %lld\n", (long long)inked);
    return 0;
}
