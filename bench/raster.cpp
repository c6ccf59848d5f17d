// Raster throughput against QPainter on the same 1920 x 1080 images, and JPEG coding against
// bare libjpeg-turbo and against TurboJPEG with its buffers allocated once. Prints one table;
// each figure is the median of rounds in which ours and its anchors run in turn, so that a
// busy machine slows them alike.
#include <sched.h>

#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#ifdef PICTAVO_TURBOJPEG
#include <turbojpeg.h>
#endif

#include <QImage>
#include <QPainter>
#include <QTransform>
#include <chrono>
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "bench/BenchRounds.h"
#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "imaging/Jpeg.h"
#include "model/Host.h"

namespace {

constexpr int W = 1920, H = 1080;

// Runs the functions in turn, rounds times after one warm-up round, and returns the median
// seconds of each.
std::vector<double> MedianSeconds(int rounds, const std::vector<std::function<void()>>& fns) {
    for (const auto& fn : fns) fn();
    std::vector<std::vector<double>> times(fns.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < fns.size(); ++k) {
            auto t0 = std::chrono::steady_clock::now();
            fns[k]();
            auto t1 = std::chrono::steady_clock::now();
            times[k].push_back(std::chrono::duration<double>(t1 - t0).count());
        }
    std::vector<double> out;
    for (auto& t : times) {
        std::nth_element(t.begin(), t.begin() + t.size() / 2, t.end());
        out.push_back(t[t.size() / 2]);
    }
    return out;
}

// Runs f with this thread held to the processor it is on, and returns what f returns.
template <class F> auto Pinned(F&& f) {
    cpu_set_t was, one;
    CPU_ZERO(&one);
    const bool pinned = sched_getaffinity(0, sizeof was, &was) == 0;
    if (pinned) {
        CPU_SET(std::max(0, sched_getcpu()), &one);
        sched_setaffinity(0, sizeof one, &one);
    }
    auto out = f();
    if (pinned) sched_setaffinity(0, sizeof was, &was);
    return out;
}

// How many threads a large transformed draw uses: the band pool's.
int TransformThreadCount() { return TransformBandThreads(); }

// Photo-like content: smooth gradients, some noise, and an alpha ramp with flat and
// transparent areas (the translucent source).
TImg MakeSource() {
    TImg img(W, H);
    uint32_t seed = 1;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            uint32_t n = (seed >> 24) & 15;
            uint32_t r = (x * 255 / W + n) & 255, g = (y * 255 / H) & 255, b = ((x + y) * 255 / (W + H) + n) & 255;
            uint32_t a = (x / 64 + y / 64) % 5 == 0 ? 0 : ((x * 3 + y) % 256);
            img.At(x, y) = a << 24 | r << 16 | g << 8 | b;
        }
    return img;
}

TImg MakeOpaque() {
    TImg img(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img.At(x, y) = 0xFF000000u | uint32_t((y * 255 / H) << 16) | uint32_t((x * 200 / W) << 8) | 0x30;
    return img;
}

// A photograph-like picture made at run time: smooth shading of several overlapping shapes,
// hard edges, fine texture and sensor noise, so that the JPEG coder sees realistic detail (a
// gradient codes far faster than a photo). Opaque.
TImg MakePhoto() {
    TImg img(W, H);
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        // Sum of three uniforms: roughly normal, -12..12.
        return int((seed >> 27) & 7) + int((seed >> 22) & 7) + int((seed >> 17) & 7) - 10;
    };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double fx = double(x) / W, fy = double(y) / H;
            double r = 120 + 70 * std::sin(fx * 5.1 + fy * 2.3) + 30 * std::cos(fy * 9.7);
            double g = 110 + 60 * std::sin(fx * 3.3 - fy * 4.1 + 1.0) + 25 * std::sin(fx * 17.0) * std::cos(fy * 13.0);
            double b = 100 + 80 * std::cos(fx * 2.2 + fy * 6.5);
            const double dx = x - W * 0.6, dy = y - H * 0.45;
            if (dx * dx + dy * dy < 300.0 * 300.0) r = r * 0.5 + 110, g *= 0.6, b = b * 0.4 + 20;  // a round object
            if ((x / 90 + y / 70) % 7 == 0) g += 35 * std::sin(x * 0.9) * std::sin(y * 1.1);    // texture patches
            if (y > H * 0.8) r *= 0.7, g = g * 0.8 + 30, b *= 0.6;                               // a horizon
            auto ch = [&](double v) { return uint32_t(std::clamp(int(v) + noise(), 0, 255)); };
            img.At(x, y) = 0xFF000000u | ch(r) << 16 | ch(g) << 8 | ch(b);
        }
    return img;
}

// goal: the least ratio to QPainter's premultiplied figure, 0 for none.
void Row(const char* name, double ourSec, double qtSec, double qtPreSec, double pixels, double goal) {
    const double our = pixels / ourSec / 1e9, qt = pixels / qtSec / 1e9, pre = pixels / qtPreSec / 1e9;
    std::printf("%-38s %7.3f %9.3f %7.2fx %9.3f %7.2fx", name, our, qt, our / qt, pre, our / pre);
    if (goal > 0) std::printf(" %6.2fx  %s", goal, our / pre >= goal ? "met" : "goal not met");
    std::printf("\n");
}

// Bare libjpeg-turbo on the same buffers (the reference for the codec figures).
std::vector<uint8_t> BareEncode(const TImg& img, int quality) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = JDIMENSION(img.Width);
    c.image_height = JDIMENSION(img.Height);
    c.input_components = 4;
    c.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(img.Row(int(c.next_scanline))));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::vector<uint8_t> out(buf, buf + size);
    free(buf);
    return out;
}

void BareDecode(const std::vector<uint8_t>& data, std::vector<uint32_t>& px) {
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&d, TRUE);
    d.out_color_space = JCS_EXT_BGRA;
    jpeg_start_decompress(&d);
    px.resize(size_t(d.output_width) * d.output_height);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(px.data() + size_t(d.output_scanline) * d.output_width);
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
}

}  // namespace

// "bench_raster blend" prints the blend rows only.
int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    App().FastDisplay = 0;
    const bool blendOnly = argc > 1 && std::strcmp(argv[1], "blend") == 0;
    const TImg src = MakeSource();
    const TImg base = MakeOpaque();
    TImg dst = base;
    QImage srcQ = AsQImage(const_cast<TImg&>(src)).copy();
    QImage srcPre = srcQ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage dstQ = AsQImage(dst).copy();
    QImage dstPre = dstQ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double px = double(W) * H;
    const int rounds = 15;

    std::printf("1920 x 1080, GPix/s (median of %d, whole-frame blends %d) %7s %9s %8s %9s %8s %7s\n", rounds,
                rounds * 3, "ours", "QPainter",
                "ratio", "premul", "ratio", "goal");

    auto qtBlend = [&](QImage& d, const QImage& s, double opacity) {
        QPainter p(&d);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(opacity);
        p.drawImage(0, 0, s);
    };
    // QPainter's premultiplied blend is the goal: ours keeps straight alpha and its exact results.
    // A whole frame goes at the speed of memory for both, so it takes more rounds than the others
    // for a median that one busy moment does not move.
    for (int opacity : {255, 128}) {
        const auto t = MedianSeconds(rounds * 3, {[&] { src.BlendTo(dst, dst.Rect, opacity); },
                                              [&] { qtBlend(dstQ, srcQ, opacity / 255.0); },
                                              [&] { qtBlend(dstPre, srcPre, opacity / 255.0); }});
        Row(opacity == 255 ? "blend translucent over opaque" : "blend at opacity 128", t[0], t[1], t[2], px, 1.0);
    }
    // A part-sized picture blended again and again (its pixels stay in the cache, as a part's
    // do from frame to frame): the blend's own work rather than the memory's.
    {
        constexpr int PW = 480, PH = 270;
        const TRect part(dst.Rect.Left, dst.Rect.Top, dst.Rect.Left + PW, dst.Rect.Top + PH);
        auto qtPart = [&](QImage& d, const QImage& s) {
            QPainter p(&d);
            p.drawImage(0, 0, s, 0, 0, PW, PH);
        };
        const auto t = MedianSeconds(rounds * 20, {[&] { src.BlendTo(dst, part, 255); }, [&] { qtPart(dstQ, srcQ); },
                                                   [&] { qtPart(dstPre, srcPre); }});
        Row("blend 480 x 270 part, cache-warm", t[0], t[1], t[2], double(PW) * PH, 1.0);
    }
    if (blendOnly) return 0;

    // Rotation 30 degrees (anticlockwise on screen), scale 1.3, about the centres.
    const double a = 30 * M_PI / 180, s = 1.3, c = std::cos(a) * s, sn = std::sin(a) * s;
    ObjTransform xf;
    // Forward: x = c*u + sn*v, y = -sn*u + c*v (y down); inverse divides by s^2.
    xf.Fwd[0] = c;
    xf.Fwd[1] = sn;
    xf.Fwd[2] = 0;
    xf.Fwd[3] = -sn;
    xf.Fwd[4] = c;
    xf.Fwd[5] = 0;
    const double det = c * c + sn * sn;
    xf.Inv[0] = c / det;
    xf.Inv[1] = -sn / det;
    xf.Inv[2] = 0;
    xf.Inv[3] = sn / det;
    xf.Inv[4] = c / det;
    xf.Inv[5] = 0;
    TImg dstC = base;  // centred like the source
    // QPainter's same draw of a picture of w x h pixels about its centre, at the frame's centre.
    auto qtTurned = [](double w, double h) {
        QTransform t;
        t.translate(W / 2.0, H / 2.0);
        t.rotate(-30);
        t.scale(1.3, 1.3);
        t.translate(-w / 2.0, -h / 2.0);
        return [t](QImage& d, const QImage& sImg) {
            QPainter p(&d);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.setTransform(t);
            p.setOpacity(200 / 255.0);
            p.drawImage(0, 0, sImg);
        };
    };
    const auto qtXform = qtTurned(W, H);
    {
        // One thread first, as QPainter draws: the target in strips of rows too small for the
        // blit to share out (every pixel is computed on its own, so the picture is the same).
        auto oneThread = [&] {
            constexpr int32_t kStrip = 200;
            for (int32_t top = dstC.Rect.Top; top < dstC.Rect.Bottom; top += kStrip) {
                TRect strip = dstC.Rect;
                strip.Top = top;
                strip.Bottom = std::min(dstC.Rect.Bottom, top + kStrip);
                src.DrawTransformedTo(dstC, strip, xf, 200, 0, 0);
            }
        };
        // The one-thread rows run with the process held to one processor, ours and QPainter
        // alike, so that "one thread" is one core; the threaded rows run free, beside QPainter's
        // one thread, with the number of threads printed.
        const auto t = Pinned([&] {
            return MedianSeconds(rounds, {oneThread, [&] { qtXform(dstQ, srcQ); }, [&] { qtXform(dstPre, srcPre); }});
        });
        Row("bilinear 30deg x1.3 op. 200, 1 core", t[0], t[1], t[2], px, 0);
        const auto tt = MedianSeconds(rounds, {[&] { src.DrawTransformedTo(dstC, dstC.Rect, xf, 200, 0, 0); },
                                               [&] { qtXform(dstQ, srcQ); }, [&] { qtXform(dstPre, srcPre); }});
        char label[96];
        std::snprintf(label, sizeof label, "bilinear, %d threads vs QPainter's 1", TransformThreadCount());
        Row(label, tt[0], tt[1], tt[2], px, 0);
        // A part-sized picture turned the same way, as a board draws its parts: the source stays
        // in the cache (the kernels gather its pixels). One core first, then the thread pool.
        {
            constexpr int PW = 300, PH = 200;
            TImg part(0, 0, PW, PH);
            for (int y = 0; y < PH; ++y)
                for (int x = 0; x < PW; ++x) part.At(x, y) = src.At(x + 700, y + 400);
            QImage partQ = AsQImage(part).copy(), partPre = partQ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
            const auto qtPart = qtTurned(PW, PH);
            const TRect around(-240, -215, 240, 215);
            auto ours = [&](int threads) {
                return [&, threads] {
                    SetTransformThreads(threads);
                    part.DrawTransformedTo(dstC, around, xf, 200, PW / 2.0, PH / 2.0);
                    SetTransformThreads(0);
                };
            };
            const double partPx = PW * PH * 1.3 * 1.3;
            const auto t = Pinned([&] {
                return MedianSeconds(rounds * 20,
                                     {ours(1), [&] { qtPart(dstQ, partQ); }, [&] { qtPart(dstPre, partPre); }});
            });
            Row("bilinear 300 x 200 part, 1 core", t[0], t[1], t[2], partPx, 0);
            const auto tt = MedianSeconds(rounds * 20, {ours(0), [&] { qtPart(dstQ, partQ); },
                                                         [&] { qtPart(dstPre, partPre); }});
            std::snprintf(label, sizeof label, "bilinear 300 x 200 part, %d threads", TransformThreadCount());
            Row(label, tt[0], tt[1], tt[2], partPx, 0);
        }
        App().FastDisplay = 1;
        const double near = MedianSeconds(rounds, {[&] { src.DrawTransformedTo(dstC, dstC.Rect, xf, 200, 0, 0); }})[0];
        App().FastDisplay = 0;
        std::printf("  (nearest, FastDisplay set: %.3f GPix/s)\n", px / near / 1e9);
    }

    // JPEG at quality 90: the opaque gradient, the translucent image the page forms code (beside
    // libjpeg on that same image) and the photograph-like picture. Each group encodes before it
    // decodes, in its warm-up round too.
    const int jrounds = 9;
    std::vector<uint8_t> ourJpeg, bareJpeg, srcJpeg, photoOurs, photoBare;
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    const auto g = MedianSeconds(
        jrounds, {[&] { JpegEncode(base.Pixels, W, H, W, 90, ourJpeg); }, [&] { bareJpeg = BareEncode(base, 90); },
                  [&] { JpegDecode(ourJpeg.data(), ourJpeg.size(), false, TImg::MaxPixels, nullptr, pixels, w, h); },
                  [&] { BareDecode(bareJpeg, pixels); }});
    TMemByteStream stream;
    TImg work = src;
    const auto tr = MedianSeconds(jrounds, {[&] { SaveCompressedTo(work, stream, 90); },
                                            [&] { srcJpeg = BareEncode(src, 90); },
                                            [&] { LoadCompressedFrom(work, stream); },
                                            [&] { BareDecode(srcJpeg, pixels); }});
    const TImg photo = MakePhoto();
    TImg photoWork = photo;
    TMemByteStream photoStream;
    std::vector<std::function<void()>> photoFns = {
        [&] { JpegEncode(photo.Pixels, W, H, W, 90, photoOurs); }, [&] { photoBare = BareEncode(photo, 90); },
        [&] { JpegDecode(photoOurs.data(), photoOurs.size(), false, TImg::MaxPixels, nullptr, pixels, w, h); },
        [&] { BareDecode(photoBare, pixels); }, [&] { SaveCompressedTo(photoWork, photoStream, 90); },
        [&] { LoadCompressedFrom(photoWork, photoStream); }};
#ifdef PICTAVO_TURBOJPEG
    // TurboJPEG as its users call it: one handle, a buffer of the largest size allocated once,
    // decoding into pixels allocated once.
    tjhandle enc = tjInitCompress(), dec = tjInitDecompress();
    const unsigned long cap = tjBufSize(W, H, TJSAMP_420);
    unsigned long size = cap;
    unsigned char* buf = tjAlloc(int(cap));
    std::vector<uint32_t> out(size_t(W) * H);
    photoFns.push_back([&] {
        size = cap;
        tjCompress2(enc, reinterpret_cast<const unsigned char*>(photo.Pixels), W, W * 4, H, TJPF_BGRX, &buf, &size,
                    TJSAMP_420, 90, TJFLAG_NOREALLOC);
    });
    photoFns.push_back([&] {
        tjDecompress2(dec, buf, size, reinterpret_cast<unsigned char*>(out.data()), W, W * 4, H, TJPF_BGRA, 0);
    });
#endif
    const auto ph = MedianSeconds(jrounds, photoFns);
#ifdef PICTAVO_TURBOJPEG
    tjFree(buf);
    tjDestroy(enc);
    tjDestroy(dec);
#endif
    std::printf("\nJPEG q90, ms per 1920 x 1080 image (median of %d)  %6s %9s %8s %7s\n", jrounds, "ours", "anchor",
                "speed", "goal");
    auto jrow = [](const char* name, double ours, double bare, double goal) {
        std::printf("%-42s %7.2f %9.2f %7.2fx %6.2fx%s\n", name, ours * 1e3, bare * 1e3, bare / ours, goal,
                    bare / ours >= goal ? "" : "  goal not met");
    };
    jrow("encode (gradient), libjpeg", g[0], g[1], 0.95);
    jrow("decode (gradient), libjpeg", g[2], g[3], 0.95);
    jrow("encode (photo with noise), libjpeg", ph[0], ph[1], 0.95);
    jrow("decode (photo with noise), libjpeg", ph[2], ph[3], 0.95);
#ifdef PICTAVO_TURBOJPEG
    jrow("encode (photo), TurboJPEG preset", ph[0], ph[6], 0.95);
    jrow("decode (photo), TurboJPEG preset", ph[2], ph[7], 0.95);
#endif
    jrow("page save, translucent (alpha+JPEG)", tr[0], tr[1], 0.9);
    jrow("page load, translucent (alpha+JPEG)", tr[2], tr[3], 0.9);
    jrow("page save, photo (alpha+JPEG)", ph[4], ph[1], 0.9);
    jrow("page load, photo (alpha+JPEG)", ph[5], ph[3], 0.9);
    std::printf("  (photo: %zu bytes of JPEG)\n", photoOurs.size());
    return 0;
}
