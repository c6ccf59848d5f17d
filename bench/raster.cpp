// Raster throughput against QPainter on the same 1920 x 1080 images, and JPEG coding against
// bare libjpeg-turbo and against TurboJPEG with its buffers allocated once. Prints one table;
// figures are the best of several runs.
#include <cstdio>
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

#include "imaging/ImageCodec.h"
#include "model/Image.h"
#include "imaging/Jpeg.h"
#include "model/Host.h"

namespace {

constexpr int W = 1920, H = 1080;

double BestSeconds(int reps, const std::function<void()>& fn) {
    fn();  // warm up
    double best = 1e9;
    for (int r = 0; r < reps; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        fn();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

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

void Row(const char* name, double ourSec, double qtSec, double qtPreSec, double pixels) {
    const double our = pixels / ourSec / 1e9, qt = pixels / qtSec / 1e9, pre = pixels / qtPreSec / 1e9;
    std::printf("%-34s %8.3f %10.3f %9.2fx %12.3f %9.2fx\n", name, our, qt, our / qt, pre, our / pre);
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

int main() {
    App().FastDisplay = 0;
    const TImg src = MakeSource();
    const TImg base = MakeOpaque();
    TImg dst = base;
    QImage srcQ = AsQImage(const_cast<TImg&>(src)).copy();
    QImage srcPre = srcQ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage dstQ = AsQImage(dst).copy();
    QImage dstPre = dstQ.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double px = double(W) * H;
    const int reps = 15;

    std::printf("1920 x 1080, GPix/s (best of %d)   %8s %10s %10s %12s %10s\n", reps, "ours", "QPainter", "ratio",
                "QP premul", "ratio");

    auto qtBlend = [&](QImage& d, const QImage& s, double opacity) {
        QPainter p(&d);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setOpacity(opacity);
        p.drawImage(0, 0, s);
    };
    for (int opacity : {255, 128}) {
        double ours = BestSeconds(reps, [&] { src.BlendTo(dst, dst.Rect, opacity); });
        double qt = BestSeconds(reps, [&] { qtBlend(dstQ, srcQ, opacity / 255.0); });
        double pre = BestSeconds(reps, [&] { qtBlend(dstPre, srcPre, opacity / 255.0); });
        Row(opacity == 255 ? "blend translucent over opaque" : "blend at opacity 128", ours, qt, pre, px);
    }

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
    QTransform qt;
    qt.translate(W / 2.0, H / 2.0);
    qt.rotate(-30);
    qt.scale(1.3, 1.3);
    qt.translate(-W / 2.0, -H / 2.0);
    auto qtXform = [&](QImage& d, const QImage& sImg) {
        QPainter p(&d);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.setTransform(qt);
        p.setOpacity(200 / 255.0);
        p.drawImage(0, 0, sImg);
    };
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
        double one = BestSeconds(reps, oneThread);
        double ours = BestSeconds(reps, [&] { src.DrawTransformedTo(dstC, dstC.Rect, xf, 200, 0, 0); });
        double q = BestSeconds(reps, [&] { qtXform(dstQ, srcQ); });
        double pre = BestSeconds(reps, [&] { qtXform(dstPre, srcPre); });
        Row("bilinear 30deg x1.3 op. 200, 1 thread", one, q, pre, px);
        Row("bilinear, up to 4 threads", ours, q, pre, px);
        App().FastDisplay = 1;
        double near = BestSeconds(reps, [&] { src.DrawTransformedTo(dstC, dstC.Rect, xf, 200, 0, 0); });
        App().FastDisplay = 0;
        std::printf("  (nearest, FastDisplay set: %.3f GPix/s)\n", px / near / 1e9);
    }

    // JPEG at quality 90 on the opaque image.
    std::vector<uint8_t> ourJpeg, bareJpeg;
    const int jreps = 7;
    double encOurs = BestSeconds(jreps, [&] { JpegEncode(base.Pixels, W, H, W, 90, ourJpeg); });
    double encBare = BestSeconds(jreps, [&] { bareJpeg = BareEncode(base, 90); });
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    double decOurs = BestSeconds(jreps, [&] { JpegDecode(ourJpeg.data(), ourJpeg.size(), false, TImg::MaxPixels, nullptr, pixels, w, h); });
    double decBare = BestSeconds(jreps, [&] { BareDecode(bareJpeg, pixels); });
    TMemByteStream stream;
    TImg work = src;
    double saveComp = BestSeconds(jreps, [&] { SaveCompressedTo(work, stream, 90); });
    double loadComp = BestSeconds(jreps, [&] { LoadCompressedFrom(work, stream); });
    // The page forms code the translucent image: compare with libjpeg on that same image.
    std::vector<uint8_t> srcJpeg;
    double encBareSrc = BestSeconds(jreps, [&] { srcJpeg = BareEncode(src, 90); });
    double decBareSrc = BestSeconds(jreps, [&] { BareDecode(srcJpeg, pixels); });
    // The same on the photograph-like picture.
    const TImg photo = MakePhoto();
    std::vector<uint8_t> photoOurs, photoBare;
    double encPhoto = BestSeconds(jreps, [&] { JpegEncode(photo.Pixels, W, H, W, 90, photoOurs); });
    double encPhotoBare = BestSeconds(jreps, [&] { photoBare = BareEncode(photo, 90); });
    double decPhoto = BestSeconds(jreps, [&] { JpegDecode(photoOurs.data(), photoOurs.size(), false, TImg::MaxPixels, nullptr, pixels, w, h); });
    double decPhotoBare = BestSeconds(jreps, [&] { BareDecode(photoBare, pixels); });
    TImg photoWork = photo;
    TMemByteStream photoStream;
    double savePhoto = BestSeconds(jreps, [&] { SaveCompressedTo(photoWork, photoStream, 90); });
    double loadPhoto = BestSeconds(jreps, [&] { LoadCompressedFrom(photoWork, photoStream); });
#ifdef PICTAVO_TURBOJPEG
    // TurboJPEG as its users call it: one handle, a buffer of the largest size allocated once,
    // decoding into pixels allocated once.
    double encTurbo = 0, decTurbo = 0;
    {
        tjhandle enc = tjInitCompress(), dec = tjInitDecompress();
        unsigned long cap = tjBufSize(W, H, TJSAMP_420), size = cap;
        unsigned char* buf = tjAlloc(int(cap));
        encTurbo = BestSeconds(jreps, [&] {
            size = cap;
            tjCompress2(enc, reinterpret_cast<const unsigned char*>(photo.Pixels), W, W * 4, H, TJPF_BGRX, &buf, &size,
                        TJSAMP_420, 90, TJFLAG_NOREALLOC);
        });
        std::vector<uint32_t> out(size_t(W) * H);
        decTurbo = BestSeconds(jreps, [&] {
            tjDecompress2(dec, buf, size, reinterpret_cast<unsigned char*>(out.data()), W, W * 4, H, TJPF_BGRA, 0);
        });
        tjFree(buf);
        tjDestroy(enc);
        tjDestroy(dec);
    }
#endif
    std::printf("\nJPEG q90, ms per 1920 x 1080 image   %8s %10s %10s %10s\n", "ours", "libjpeg", "speed", "goal");
    auto jrow = [](const char* name, double ours, double bare, double goal) {
        std::printf("%-34s %8.2f %10.2f %9.2fx %9.2fx\n", name, ours * 1e3, bare * 1e3, bare / ours, goal);
    };
    jrow("encode (gradient)", encOurs, encBare, 0.95);
    jrow("decode (gradient)", decOurs, decBare, 0.95);
    jrow("encode (photo with noise)", encPhoto, encPhotoBare, 0.95);
    jrow("decode (photo with noise)", decPhoto, decPhotoBare, 0.95);
#ifdef PICTAVO_TURBOJPEG
    jrow("encode (photo), TurboJPEG preset", encPhoto, encTurbo, 0.95);
    jrow("decode (photo), TurboJPEG preset", decPhoto, decTurbo, 0.95);
#endif
    jrow("page save, translucent (alpha+JPEG)", saveComp, encBareSrc, 0.9);
    jrow("page load, translucent (alpha+JPEG)", loadComp, decBareSrc, 0.9);
    jrow("page save, photo (alpha+JPEG)", savePhoto, encPhotoBare, 0.9);
    jrow("page load, photo (alpha+JPEG)", loadPhoto, decPhotoBare, 0.9);
    std::printf("  (photo: %zu bytes of JPEG)\n", photoOurs.size());
    return 0;
}
