/*
 * Moves page drawings between one-byte-per-pixel rasters, run-coded container streams and 32-bit
 * images. Writing clears the page's stream, then pushes size and run code through a TDrawDataSink.
 * Reading pulls the bytes back through a TDrawDataSource, size first, because the run code itself
 * does not say where the raster ends. Rendering decodes a page, resamples it when its size differs
 * from the image, and blends it in, with a transition between two pages when one is in progress.
 * Conversion to image parts and cropping start from the same decode step and change the streams
 * afterwards.
 */
#include "imaging/DrawRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "imaging/AnimEffect.h"
#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"

namespace {

constexpr size_t kWindow = 65536;
// An item takes at most 6 bytes (a code, four count bytes and the value), so a buffer filled to
// 65,520 can grow only to 65,526 before the next check, inside the encoder's buffer.
constexpr size_t kFlushAt = 65520; // pending output beyond this is handed to the sink

constexpr uint64_t kSplat = 0x0101010101010101ull;
// A word masked with this is zero exactly when all eight bytes are below 64, whatever the host's
// byte order.
constexpr uint64_t kAlphaBits = 0xC0C0C0C0C0C0C0C0ull;

inline uint64_t Load8(const uint8_t* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// ARGB word of every DrawPixel.
struct TArgbTable {
    std::array<uint32_t, 256> V{};
    constexpr TArgbTable() {
        for (int b = 0; b < 256; ++b) {
            uint32_t a = uint32_t(DrawLevel8(b >> 6));
            uint32_t r = uint32_t(DrawLevel8(b & 3));
            uint32_t g = uint32_t(DrawLevel8((b >> 2) & 3));
            uint32_t bl = uint32_t(DrawLevel8((b >> 4) & 3));
            // For byte 0xC6 the levels are alpha 3, blue 0, green 1 and red 2, which gives
            // 0xFFAA5500.
            V[size_t(b)] = (a << 24) | (r << 16) | (g << 8) | bl;
        }
    }
};
constexpr TArgbTable kArgb;

class TVFileSink : public TDrawDataSink {
  public:
    explicit TVFileSink(TVFile& f) : F(f) {}
    void Put(const uint8_t* data, size_t n) override { F.Write(data, int32_t(n)); }
    TVFile& F;
};

inline void PutInt32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    // Unsigned shifts write the low byte first on any host, matching NextInt32: 300 gives 44, 1,
    // 0, 0.
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

TAnimEffectDM& Transitions() {
    if (AnimEffectDM) return *AnimEffectDM;
    static TAnimEffectDM own;
    return own;
}

void SetPageFields(TObj* part, double page) {
    part->PagePos = page;
    // Converting NaN or a value outside int32_t is undefined in C++, so such positions give index
    // 0. Others are cut toward zero: 2.7 gives 2.
    part->PageIndex = std::isfinite(page) && std::fabs(page) < 2e9 ? int32_t(page) : 0;
}

} // namespace

extern const std::array<uint32_t, 256> DrawPixelArgb = kArgb.V;

bool DrawRasterSizeValid(int32_t width, int32_t height) {
    // The product is taken in 64 bits because two permitted sides can exceed int32_t: 65,535 *
    // 65,535 is about 4.29 * 10^9. 8192 * 8192 just passes.
    return width > 0 && height > 0 && width <= kMaxDrawRasterSide && height <= kMaxDrawRasterSide &&
           int64_t(width) * height <= kMaxDrawRasterPixels;
}

DrawRaster::DrawRaster(int32_t width, int32_t height) {
    if (!DrawRasterSizeValid(width, height)) return;
    Width = width;
    Height = height;
    Pixels.assign(size_t(width) * (size_t(height) + 2), 0);
}

std::string DrawDataStreamName(int page) {
    return "DrawData." + std::to_string(page);
}

bool DrawRasterHasInk(const uint8_t* p, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        if (Load8(p + i) & kAlphaBits) return true;
    for (; i < n; ++i)
        if (p[i] >= 64) return true;
    return false;
}

// ---- run code ----

void EncodeDrawDataRuns(const uint8_t* px, size_t n, TDrawDataSink& out) {
    uint8_t buf[kWindow + 16];
    size_t len = 0;
    size_t i = 0;
    while (i < n) {
        // Transparent pixels lose their colour bits here. The values 1..63 must not appear as
        // pixels, since the decoder takes them for run codes; transparent pixels with differing
        // colour bits can also share one run this way.
        uint8_t v = px[i] < 64 ? 0 : px[i];
        size_t j = i + 1;
        if (v == 0) {
            while (j + 8 <= n && (Load8(px + j) & kAlphaBits) == 0)
                j += 8;
            while (j < n && px[j] < 64)
                ++j;
        } else {
            const uint64_t splat = v * kSplat;
            while (j + 8 <= n && Load8(px + j) == splat)
                j += 8;
            while (j < n && px[j] == v)
                ++j;
        }
        // A run is written in pieces of at most 2^32 bytes (only rasters beyond any stored
        // size need more than one).
        uint64_t left = j - i;
        while (left > 0) {
            uint64_t piece = std::min<uint64_t>(left, uint64_t(1) << 32);
            // The stored count is one less than the length, so a full piece of 2^32 still fits
            // four bytes.
            uint64_t k = piece - 1;
            if (k == 0) {
                buf[len++] = v;
            } else if (k <= 59) {
                buf[len++] = uint8_t(k);
                buf[len++] = v;
            } else {
                // The shortest count that fits is used. For 300 equal pixels k is 299, nb is 2,
                // and the bytes are 61, 1, 43, v.
                int nb = k <= 0xFF ? 1 : k <= 0xFFFF ? 2 : k <= 0xFFFFFF ? 3 : 4;
                buf[len++] = uint8_t(59 + nb);
                for (int s = nb - 1; s >= 0; --s)
                    buf[len++] = uint8_t(k >> (8 * s));
                buf[len++] = v;
            }
            left -= piece;
            if (len > kFlushAt) {
                out.Put(buf, len);
                len = 0;
            }
        }
        i = j;
    }
    if (len) out.Put(buf, len);
}

void EncodeDrawData(const uint8_t* pixels, int32_t width, int32_t height, TDrawDataSink& out) {
    uint8_t head[8];
    PutInt32(head, width);
    PutInt32(head + 4, height);
    out.Put(head, 8);
    if (width > 0 && height > 0) EncodeDrawDataRuns(pixels, size_t(width) * size_t(height), out);
}

std::vector<uint8_t> EncodeDrawDataBytes(const uint8_t* pixels, int32_t width, int32_t height) {
    TDrawDataVectorSink sink;
    EncodeDrawData(pixels, width, height, sink);
    return std::move(sink.Bytes);
}

TDrawDataSource::TDrawDataSource(TVFile& stream) : Stream(&stream) {
    StreamLeft = std::max<int64_t>(0, int64_t(stream.Size()) - stream.GetPosition());
}

TDrawDataSource::TDrawDataSource(const uint8_t* data, size_t n) : Cur(data), Len(data ? n : 0) {}

TDrawDataSource::~TDrawDataSource() = default;

bool TDrawDataSource::Refill() {
    if (!Stream || StreamLeft <= 0) return false;
    if (Window.empty()) Window.resize(kWindow);
    size_t n = size_t(std::min<int64_t>(StreamLeft, int64_t(kWindow)));
    Stream->Read(Window.data(), int32_t(n));
    StreamLeft -= int64_t(n);
    Cur = Window.data();
    Pos = 0;
    Len = n;
    return true;
}

int32_t TDrawDataSource::NextInt32() {
    uint32_t v = 0;
    // Missing bytes come in as 0, so an empty stream yields 0 and ReadDrawDataSize reports no
    // drawing.
    for (int s = 0; s < 4; ++s)
        v |= uint32_t(Next()) << (8 * s);
    return int32_t(v);
}

void DecodeDrawDataRuns(TDrawDataSource& in, uint8_t* out, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (in.Exhausted()) {
            // Every further byte reads as 0, a one-pixel item of 0.
            std::memset(out + i, 0, n - i);
            return;
        }
        uint8_t c = in.Next();
        if (c == 0 || c >= 64) {
            out[i++] = c;
            continue;
        }
        uint64_t k = c;
        if (c >= 60) {
            // The code gives the number of count bytes, high byte first: 61, 1, 43 yields 299 and
            // so 300 copies.
            k = 0;
            for (int s = c - 59; s > 0; --s)
                k = (k << 8) | in.Next();
        }
        uint8_t v = in.Next();
        // 64-bit arithmetic keeps k + 1 from wrapping to 0 when k is 0xFFFFFFFF, and the limit n -
        // i stops a run at the raster's end.
        uint64_t count = std::min<uint64_t>(k + 1, n - i);
        std::memset(out + i, v, size_t(count));
        i += size_t(count);
    }
}

bool ReadDrawDataSize(TDrawDataSource& in, int32_t& width, int32_t& height) {
    // Both numbers are consumed before the check, so on success the source stands at the first run
    // item. On failure the caller sees 0 for both.
    int32_t w = in.NextInt32();
    int32_t h = in.NextInt32();
    width = height = 0;
    if (!DrawRasterSizeValid(w, h)) return false;
    width = w;
    height = h;
    return true;
}

DrawRaster DecodeDrawDataBytes(const uint8_t* data, size_t n) {
    TDrawDataSource in(data, n);
    int32_t w, h;
    if (!ReadDrawDataSize(in, w, h)) return {};
    DrawRaster r(w, h);
    if (r.Empty()) return {};
    DecodeDrawDataRuns(in, r.Data(), r.Count());
    return r;
}

void WriteDrawDataStream(TVFile& stream, const uint8_t* pixels, int32_t width, int32_t height) {
    // Clearing comes first, so each early return below leaves an empty stream, which reads back as
    // no drawing.
    stream.Clear();
    if (width <= 0 || height <= 0 || !pixels) return;
    if (!DrawRasterHasInk(pixels, size_t(width) * size_t(height))) return;
    TVFileSink sink(stream);
    EncodeDrawData(pixels, width, height, sink);
}

DrawRaster ReadDrawDataStream(TVFile& stream) {
    // The source measures the remaining length from the current position when it is built, so the
    // seek has to precede it.
    stream.Seek(0);
    TDrawDataSource in(stream);
    int32_t w, h;
    if (!ReadDrawDataSize(in, w, h)) return {};
    DrawRaster r(w, h);
    if (r.Empty()) return {};
    DecodeDrawDataRuns(in, r.Data(), r.Count());
    return r;
}

// ---- resampling ----

void ResampleDrawPixels(const uint8_t* src, int32_t ow, int32_t oh, uint8_t* dst, int32_t nw, int32_t nh) {
    if (ow <= 0 || oh <= 0 || nw <= 0 || nh <= 0) return;
    for (int32_t i = 0; i < nh; ++i) {
        int64_t ty = int64_t(i) * oh;
        // Row i lies at i * oh / nh in the source; sy is the whole part, fy the rest in 1/256.
        // Going from 3 rows to 2, row 1 falls at 1.5, so sy is 1 and fy is 128.
        int32_t sy = int32_t(ty / nh);
        int32_t fy = int32_t((ty * 256) / nh - int64_t(sy) * 256);
        const uint8_t* r0 = src + size_t(sy) * size_t(ow);
        // At the last row or column the neighbour is the pixel itself, which avoids reading past
        // the source.
        const uint8_t* r1 = sy + 1 < oh ? r0 + ow : r0;
        uint8_t* out = dst + size_t(i) * size_t(nw);
        for (int32_t j = 0; j < nw; ++j) {
            int64_t tx = int64_t(j) * ow;
            int32_t sx = int32_t(tx / nw);
            int32_t fx = int32_t((tx * 256) / nw - int64_t(sx) * 256);
            int32_t sx1 = sx + 1 < ow ? sx + 1 : sx;
            uint8_t p00 = r0[sx], p10 = r0[sx1], p01 = r1[sx], p11 = r1[sx1];
            if ((p00 | p10 | p01 | p11) < 64) {
                out[j] = 0;
                continue;
            }
            // Each weight is alpha level times distance share, so a transparent neighbour adds no
            // colour. W1 reaches 768 at most (3 * 256).
            int u0 = (p00 >> 6) * (256 - fx), u1 = (p10 >> 6) * fx, W1 = u0 + u1;
            int red1 = 0, green1 = 0, blue1 = 0;
            if (W1 > 0) {
                // The factor 16 keeps fractions until the final rounding: two opaque pixels with
                // red 3 and 0, sampled halfway between, give 1152 * 16 / 768 = 24, or 1.5 levels.
                red1 = ((p00 & 3) * u0 + (p10 & 3) * u1) * 16 / W1;
                green1 = (((p00 >> 2) & 3) * u0 + ((p10 >> 2) & 3) * u1) * 16 / W1;
                blue1 = (((p00 >> 4) & 3) * u0 + ((p10 >> 4) & 3) * u1) * 16 / W1;
            }
            int v0 = (p01 >> 6) * (256 - fx), v1 = (p11 >> 6) * fx, W2 = v0 + v1;
            int red2 = 0, green2 = 0, blue2 = 0;
            if (W2 > 0) {
                red2 = ((p01 & 3) * v0 + (p11 & 3) * v1) * 16 / W2;
                green2 = (((p01 >> 2) & 3) * v0 + ((p11 >> 2) & 3) * v1) * 16 / W2;
                blue2 = (((p01 >> 4) & 3) * v0 + ((p11 >> 4) & 3) * v1) * 16 / W2;
            }
            // Second pass, between the two rows. V carries the alpha level scaled by 65,536, so
            // full coverage is 196,608.
            int64_t V1 = int64_t(W1) * (256 - fy), V2 = int64_t(W2) * fy, V = V1 + V2;
            int red = 0, green = 0, blue = 0;
            if (V > 0) {
                red = int((red1 * V1 + red2 * V2) / V);
                green = int((green1 * V1 + green2 * V2) / V);
                blue = int((blue1 * V1 + blue2 * V2) / V);
            }
            red = (red + 8) >> 4;
            green = (green + 8) >> 4;
            blue = (blue + 8) >> 4;
            // Half coverage by opaque pixels gives V = 98,304, then 384, then (384 + 128) >> 8 =
            // 2.
            int alpha = int(((V >> 8) + 128) >> 8);
            out[j] = uint8_t((alpha << 6) + (blue << 4) + (green << 2) + red);
        }
    }
}

DrawRaster ResampleRaster(const DrawRaster& raster, int32_t newWidth, int32_t newHeight) {
    DrawRaster out(newWidth, newHeight);
    if (out.Empty() || raster.Empty()) return out;
    ResampleDrawPixels(raster.Data(), raster.Width, raster.Height, out.Data(), newWidth, newHeight);
    return out;
}

// ---- blending ----

void BlendDrawPixels(TImg& image, const uint8_t* px, int32_t width, int32_t height) {
    if (image.IsEmpty() || !px || image.Width != width || image.Height != height) return;
    const size_t n = size_t(width) * size_t(height);
    uint32_t* d = image.Pixels;
    size_t i = 0;
    while (i < n) {
        // Skip transparent stretches eight bytes at a time.
        if (i + 8 <= n && (Load8(px + i) & kAlphaBits) == 0) {
            i += 8;
            continue;
        }
        uint8_t b = px[i];
        uint32_t level = b >> 6;
        if (level == 3)
            d[i] = kArgb.V[b];
        else if (level != 0)
            d[i] = BlendArgbOver(d[i], kArgb.V[b], level * 85);
        ++i;
    }
}

void LayImageOver(TImg& image, const TImg& src) {
    if (image.IsEmpty() || src.IsEmpty() || image.Width != src.Width || image.Height != src.Height) return;
    const size_t n = size_t(image.Width) * size_t(image.Height);
    uint32_t* d = image.Pixels;
    const uint32_t* s = src.Pixels;
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = s[i] >> 24;
        if (a == 0) continue;
        d[i] = a == 255 ? s[i] : BlendArgbOver(d[i], s[i], a);
    }
}

// ---- page drawings ----

DrawRaster DecodePageDrawing(TObj* root, int page) {
    if (!root || !root->Container || page == -2) return {};
    if (page == -1) page = root->PageIndex;
    if (page < 0) return {};
    std::string name = DrawDataStreamName(page);
    if (!root->Container->HasStream(name)) return {};
    TVFile f(root->Container, name);
    return ReadDrawDataStream(f);
}

void EncodePageDrawing(TObj* root, int page, int32_t width, int32_t height, const uint8_t* pixels) {
    if (!root || !root->Container) return;
    if (page == -1) page = root->PageIndex;
    if (page < 0) return;
    TVFile f(root->Container, DrawDataStreamName(page));
    WriteDrawDataStream(f, pixels, width, height);
}

void BlendPageDrawing(TObj* root, TImg& image, int page, const DrawRaster* raster) {
    if (image.IsEmpty()) return;
    DrawRaster own;
    if (!raster) {
        own = DecodePageDrawing(root, page);
        raster = &own;
    }
    if (raster->Empty()) return;
    if (raster->Width != image.Width || raster->Height != image.Height) {
        DrawRaster sized = ResampleRaster(*raster, image.Width, image.Height);
        BlendDrawPixels(image, sized.Data(), sized.Width, sized.Height);
        return;
    }
    BlendDrawPixels(image, raster->Data(), raster->Width, raster->Height);
}

bool InPageTransition(TObj* part, double& rate) {
    // Set before any return, so the caller can use rate without looking at the result, as
    // RenderDrawingToImage does.
    rate = 0.0;
    if (!part) return false;
    const uint32_t ew = part->Settings.EffectWord;
    if (AnimEffectTime(ew) == 0 || AnimEffectMode(ew) == 0) return false;
    rate = TObj::GetEffectRate(part);
    return rate > 1e-10;
}

void RenderDrawingToImage(TObj* root, TImg& image, double pagePos) {
    if (!root || image.IsEmpty() || !std::isfinite(pagePos)) return;
    TBoardServices& board = QVExeDM();
    // This stands ahead of all decoding, since the pages are then read from their streams. The
    // limit on pagePos keeps the conversion to int defined.
    if (SimState().OfflineStepping && board.Exists() && board.BoardObj() == root &&
        board.DrawLayerModified() && std::fabs(pagePos) < 2e9)
        board.SaveDrawLayer(int(std::trunc(pagePos)));
    uint32_t ew = root->Settings.EffectWord;
    double rate = 0.0;
    InPageTransition(root, rate);
    double fl = std::floor(pagePos);
    // Floor, not truncation, so -0.5 lies before page 0 and draws nothing.
    if (fl < 0 || fl > 2e9) return;
    int page = int(fl);
    if (!(rate > 1e-10)) {
        BlendPageDrawing(root, image, page);
        return;
    }
    // The pages are drawn on separate images, so the transition works on the ink alone and the
    // picture in image is touched only by the final LayImageOver.
    TImg a(0, 0, image.Width, image.Height);
    if (a.IsEmpty()) return;
    BlendPageDrawing(root, a, page);
    std::unique_ptr<TImg> b;
    size_t pages = root->Pages.size();
    if (pages > 1) {
        b = std::make_unique<TImg>(0, 0, image.Width, image.Height);
        // The page after the last is the first: with 3 pages, page 2 mixes with page 0. With one
        // page b stays null.
        BlendPageDrawing(root, *b, int((size_t(page) + 1) % pages));
    }
    Transitions().DrawTransition(&a, b.get(), ew, rate, root);
    LayImageOver(image, a);
}

int DrawingToImageObjects(TObj* root, TObj* target, int page) {
    if (!root || root->Parent) return 0;
    if (!target) target = root;
    const double rootPos = root->PagePos, targetPos = target->PagePos;
    int made = 0;
    std::vector<int> emptied; // pages whose ink now lives in parts (or that had none)
    const int count = int(root->Pages.size());
    for (int r = 0; r < count; ++r) {
        DrawRaster d;
        int from;
        if (page == -1) {
            SetPageFields(root, r);
            SetPageFields(target, r);
            from = r;
        } else {
            if (page >= 0 && size_t(page) < target->Pages.size()) SetPageFields(target, page);
            // The ink comes from the root's own page index, which the line above changes only when
            // target is the root.
            from = root->PageIndex;
        }
        d = DecodePageDrawing(root, from);
        if (d.Empty() || !DrawRasterHasInk(d.Data(), d.Count())) {
            if (page == -1) emptied.push_back(from);
            continue;
        }
        // Starting values are inverted so that the first inked pixel sets all four. The ink test
        // above ensures there is one, so the box is at least 1 by 1.
        int32_t minx = d.Width, maxx = -1, miny = d.Height, maxy = -1;
        for (int32_t y = 0; y < d.Height; ++y) {
            const uint8_t* row = d.Data() + size_t(y) * size_t(d.Width);
            for (int32_t x = 0; x < d.Width; ++x) {
                if (row[x] < 64) continue;
                minx = std::min(minx, x);
                maxx = std::max(maxx, x);
                miny = std::min(miny, y);
                maxy = std::max(maxy, y);
            }
        }
        TImg img(0, 0, maxx - minx + 1, maxy - miny + 1);
        if (img.IsEmpty()) continue;
        for (int32_t y = miny; y <= maxy; ++y) {
            const uint8_t* row = d.Data() + size_t(y) * size_t(d.Width);
            uint32_t* out = img.Row(y - miny);
            for (int32_t x = minx; x <= maxx; ++x)
                out[x - minx] = kArgb.V[row[x]];
        }
        // No part the saved document could not hold (too long a path, too deep): refused once.
        if (!TObj::CanAddChild(target, "Image")) break;
        TObj* part = new TObj(target, "Image", okImage);
        part->Settings.SettingsFlags |= 0x10;
        if (App().BoardMode) part->Settings.MouseDragModes |= 4;
        // The picture is stored before the scripts are built. On failure the part is deleted and
        // the page is not listed in emptied, so its drawing stays.
        if (!StoreImagePartPage(part, img)) {
            delete part;
            continue;
        }
        // The new part gets its scripts built like any new part; they may remove it again.
        TObjWatch watch(part);
        ScriptEngine().BuildObj(part, true);
        // Scripts may delete the part in either call, so it is checked after both; touching it
        // later would use freed memory.
        if (watch.Alive()) ScriptEngine().RebuildDependents(part);
        if (!watch.Alive()) continue;
        const double rw = d.Width, rh = d.Height;
        const double sx = target->Width / rw, sy = target->Height / rh;
        // Places the part at the box's centre, measured from the raster's centre with y upwards.
        // Ink in columns 10 to 29 of 100 gives (40 - 100) / 2 = -30.
        TObj::SetPosX(part, ((minx + maxx + 1) - rw) / 2);
        TObj::SetPosY(part, (rh - (miny + maxy + 1)) / 2);
        TObj::SetMagX(part, sx);
        TObj::SetMagY(part, sy);
        // The offset was in raster pixels; with a target twice as wide as the raster, -30 becomes
        // -60.
        TObj::SetPosX(part, part->PosX * sx);
        TObj::SetPosY(part, part->PosY * sy);
        ++made;
        emptied.push_back(from);
        if (page != -1) break;
    }
    SetPageFields(root, rootPos);
    SetPageFields(target, targetPos);
    TObj::SetPageNo(root, rootPos);
    if (target != root) TObj::SetPageNo(target, targetPos);
    // The ink now lives in the image parts. Only streams whose ink was converted are emptied,
    // so a page whose part could not be made keeps its drawing.
    if (target == root && root->Container) {
        for (int r : emptied) {
            std::string name = DrawDataStreamName(r);
            if (!root->Container->HasStream(name)) continue;
            TVFile f(root->Container, name);
            f.Clear();
        }
    }
    return made;
}

void CropAllPageDrawings(TObj* root, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (!root || !root->Container) return;
    const int32_t W = root->Width, H = root->Height;
    const int64_t cw64 = int64_t(right) - left, ch64 = int64_t(bottom) - top;
    if (cw64 <= 0 || ch64 <= 0 || cw64 > W || ch64 > H || !DrawRasterSizeValid(W, H)) return;
    const int32_t cw = int32_t(cw64), ch = int32_t(ch64);
    // Shifts centred coordinates to raster columns: with W = 200, left = -50 and right = 50, x0 is
    // 50. The clamp keeps the whole block inside the raster, moving it rather than shrinking it.
    const int32_t x0 = std::clamp<int64_t>(int64_t(left) + W / 2, 0, W - cw);
    const int32_t y0 = std::clamp<int64_t>(int64_t(top) + H / 2, 0, H - ch);
    const int count = int(root->Pages.size());
    for (int p = 0; p < count; ++p) {
        DrawRaster d = DecodePageDrawing(root, p);
        if (d.Empty()) continue;
        // The rectangle is in units of the root's size, so the drawing is brought to that size
        // before cutting.
        if (d.Width != W || d.Height != H) d = ResampleRaster(d, W, H);
        if (d.Empty()) continue;
        DrawRaster block(cw, ch);
        for (int32_t y = 0; y < ch; ++y)
            std::memcpy(block.Data() + size_t(y) * size_t(cw), d.Data() + size_t(y0 + y) * size_t(W) + x0,
                        size_t(cw));
        EncodePageDrawing(root, p, cw, ch, block.Data());
    }
}
