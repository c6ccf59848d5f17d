// The colour quantiser on a 1920 x 1080 photograph-like picture (smooth gradients, shapes and
// noise), reduced to 256 colours with dithering, beside ImageMagick's "convert -colors 256"
// (with its default dithering) on the same picture in the same run. Prints the time of each and
// the PSNR of each result against the source.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchRounds.h"
#include "export/CompressColor.h"

namespace fs = std::filesystem;

namespace {

// Builds one synthetic picture in memory and hands the same pixels to both quantisers: ours reads
// the vector directly, the other a PPM copy in a temporary directory. Rounds append their times to
// two lists, while the palette, indices and output file keep only the latest result. After the
// last round both results are scored against the original vector, so the loops, the buffers and
// the scoring all depend on the one fixed size W x H.
constexpr int W = 1920, H = 1080;

// The fixed seed gives the same picture on every run, so figures from different runs can be
// compared.
std::vector<uint32_t> Photo() {
    std::vector<uint32_t> px(size_t(W) * H);
    uint32_t seed = 12345;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            // The top four bits give 0..15, so the noise is -8..7; the low bits of such a
            // generator repeat after short periods.
            const int n = int(seed >> 28) - 8;
            const double dx = x - W * 0.35, dy = y - H * 0.45;
            const bool disc = dx * dx + dy * dy < 300.0 * 300.0;
            int r = int(120 + 90 * std::sin(x * 0.004) + 30 * std::cos(y * 0.011));
            int g = int(110 + 80 * std::cos(y * 0.003 + x * 0.001));
            int b = int(90 + 100 * std::sin((x + y) * 0.002));
            if (disc) r = 230 - int(std::sqrt(dx * dx + dy * dy) / 3), g = g / 2 + 60, b = 40;
            // Blue can fall to about -10 before noise. Unclamped, a negative value cast to
            // uint32_t would set the high bits and spoil the other channels.
            r = std::clamp(r + n, 0, 255), g = std::clamp(g + n, 0, 255), b = std::clamp(b + n, 0, 255);
            px[size_t(y) * W + x] = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
        }
    return px;
}

// Averages the squared error over the three colour channels, ignoring alpha. If every channel is
// off by 5, the mean is 25 and the result about 34.15 dB. Identical pictures return 99, which
// avoids dividing by zero. The image must cover W x H.
double Psnr(const std::vector<uint32_t>& a, const QImage& b) {
    double sum = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = a[size_t(y) * W + x];
            const QRgb q = b.pixel(x, y);
            // The casts to int keep the subtraction signed; in uint32_t a darker source channel
            // would wrap to a huge difference.
            const double dr = int(p >> 16 & 0xFF) - qRed(q), dg = int(p >> 8 & 0xFF) - qGreen(q), db = int(p & 0xFF) - qBlue(q);
            sum += dr * dr + dg * dg + db * db;
        }
    const double mse = sum / (3.0 * W * H);
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    // Qt reads this when the application object is constructed, so it must come first; no display
    // is then needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::vector<uint32_t> px = Photo();
    // The process id keeps runs at the same time out of each other's files.
    const fs::path dir = fs::temp_directory_path() / ("pictavo-bench-quantise-" + std::to_string(getpid()));
    fs::create_directories(dir);

    // Ours (histogram, palette and mapping) and ImageMagick on the same picture (its file is
    // written before the clock starts), in turn; the medians of the rounds with their range.
    std::vector<uint8_t> indices(px.size());
    uint8_t palette[768];
    int entries = 0;
    // This constructor wraps the pixels without copying, so px must outlive source.
    QImage source(reinterpret_cast<const uchar*>(px.data()), W, H, QImage::Format_ARGB32);
    const std::string in = (dir / "source.ppm").string(), out = (dir / "out.png").string();
    source.convertToFormat(QImage::Format_RGB888).save(QString::fromStdString(in), "PPM");
    // Text that is not a number gives 0 from atoi and so one round.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    bench::PrintLoad("at the start");
    std::vector<double> ours, theirs;
    bool magick = true;
    for (int run = 0; run < rounds; ++run) {
        auto runOurs = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            // A fresh quantiser each round carries no histogram over from the last; its
            // destruction falls outside the measured time.
            TCompressColorF q;
            q.BeginHistogram();
            q.CountColors(W, H, px.data());
            q.BuildPalette(palette, false);
            entries = q.MapImage(W, H, px.data(), indices.data(), palette, false);
            q.EndHistogram();
            ours.push_back(Seconds(std::chrono::steady_clock::now() - t0) * 1000);
        };
        auto runTheirs = [&] {
            if (!magick) return;
            const auto t0 = std::chrono::steady_clock::now();
            const int status = std::system(("convert '" + in + "' -colors 256 '" + out + "' 2>/dev/null").c_str());
            const double s = Seconds(std::chrono::steady_clock::now() - t0);
            // One failure ends the other side's rounds and drops it from the report, even if
            // earlier rounds were timed.
            if (status != 0) magick = false;
            else theirs.push_back(s * 1000);
        };
        // Odd rounds run ImageMagick first and even rounds run it second, so neither side always
        // has the same place.
        if (run % 2) runTheirs();
        runOurs();
        if (!(run % 2)) runTheirs();
    }
    QImage mapped(W, H, QImage::Format_RGB32);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Palette entries are three bytes, red first: index 5 starts at byte 15.
            const uint8_t* c = palette + indices[size_t(y) * W + x] * 3;
            mapped.setPixel(x, y, qRgb(c[0], c[1], c[2]));
        }
    const double theirPsnr = magick ? Psnr(px, QImage(QString::fromStdString(out))) : 0;
    const double ourPsnr = Psnr(px, mapped);
    const bench::TStat o = bench::Stat(ours), t = bench::Stat(theirs);

    std::printf("quantise: %d x %d photograph-like picture to 256 colours with dithering, medians of %d interleaved "
                "rounds (range)\n",
                W, H, rounds);
    std::printf("  ours:        %s ms  PSNR %.2f dB  (%d palette entries)\n", bench::Text(o, "%.1f").c_str(), ourPsnr,
                entries);
    if (magick)
        std::printf("  ImageMagick: %s ms  PSNR %.2f dB  (convert -colors 256, file read and write included)\n",
                    bench::Text(t, "%.1f").c_str(), theirPsnr);
    else
        std::printf("  ImageMagick: not available\n");
    if (magick)
        std::printf("  goals: at least as fast: %s; PSNR no worse: %s\n", o.Median <= t.Median ? "met" : "NOT met",
                    ourPsnr >= theirPsnr ? "met" : "NOT met");
    bench::PrintLoad("at the end");
    std::error_code ec;
    // The error_code overload keeps a failed clean-up from throwing after the results are printed.
    fs::remove_all(dir, ec);
    return 0;
}
