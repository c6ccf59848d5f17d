// TImg construction, fills, colour operations, plain blits, icon data and the 16-colour dump.
#include "model/Image.h"
#include "model/HeapPages.h"
#include "model/Prefault.h"
#include "model/RasterArena.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

// GCC 12 reads the deliberately undefined start values inside its AVX-512 helpers as
// uninitialised ones and warns in the optimised build; the warning is about its own header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "model/BlendRow.h"
#include "model/PixelOps.h"
#include "model/Progress.h"
#include "model/MsgBox.h"



namespace {

void Yield() {
    YieldDuringWork();
}

// Row-yield rule of the blits: the first row yields, then every 8192 / (width + 1) rows.
struct RowYield {
    int64_t counter = 0;
    int64_t width;
    explicit RowYield(int64_t w) : width(w) {}
    void Step() {
        if (counter <= 0) {
            Yield();
            counter = 8192 / (width + 1);
        } else {
            --counter;
        }
    }
};

int32_t HalfTrunc(int32_t v) { return v / 2; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Memory stream

void TMemByteStream::ReadAt(int64_t offset, void* dst, int64_t count) {
    if (count <= 0) return;
    auto* out = static_cast<uint8_t*>(dst);
    int64_t n = 0;  // bytes there are; the rest read as zeros
    if (offset >= 0 && offset < int64_t(Data.size())) {
        n = std::min<int64_t>(count, int64_t(Data.size()) - offset);
        std::memcpy(out, Data.data() + offset, size_t(n));
    }
    std::memset(out + n, 0, size_t(count - n));
}

void TMemByteStream::WriteAt(int64_t offset, const void* src, int64_t count) {
    if (count <= 0 || offset < 0) return;
    const auto* in = static_cast<const uint8_t*>(src);
    const int64_t size = int64_t(Data.size());
    // Bytes beyond the end are appended (a gap before them reads as zeros), not first cleared.
    if (offset > size) Data.resize(size_t(offset), 0);
    const int64_t inside = std::min<int64_t>(count, std::max<int64_t>(size - offset, 0));
    if (inside > 0) std::memcpy(Data.data() + offset, in, size_t(inside));
    Data.insert(Data.end(), in + inside, in + count);
}

void TMemByteStream::SetSize(int64_t size) { Data.resize(size_t(std::max<int64_t>(size, 0)), 0); }

// ---------------------------------------------------------------------------------------------
// Construction and lifetime

void PrefaultPages(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = uintptr_t(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(data) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(data) + bytes) & ~(page - 1);
    // Kernels without it refuse (EINVAL) and the pages fault in as they are written.
    if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data, (void)bytes;
#endif
}

namespace {

// Rasters from this size on have their pages made present at once: up to kArenaMaxBytes in the
// raster arena's large pages, larger ones in large pages of their own.
constexpr size_t kPrefaultBytes = size_t(64) << 10;

// Rasters from the size of a large page (2 MB) on start on a large-page boundary and ask for
// large pages over the whole large pages they hold: a frame's pixels then take a few translations
// instead of two thousand (whole-frame blends and part-sized ones in a frame gain 5-15 %), and a
// fresh frame is made present in a few faults. A tail past the last whole large page keeps small
// pages while it is shorter than half a large page; a longer one is rounded up to a whole large
// page, whose few hundred kilobytes more cost less than making the tail's small pages present
// and writing them first (a 1280 x 800 picture's second half, page by page).
constexpr size_t kLargePage = kLargePageBytes;

size_t LargePageSpan(const void* data, size_t bytes) {
    return bytes >= kLargePage && uintptr_t(data) % kLargePage == 0 ? bytes & ~(kLargePage - 1) : 0;
}

// Memory of large rasters given back, kept for the next ones (the samples of a page just turned
// to, the rasters of the next document opened): reused memory is present already, where fresh
// memory faults in page by page (a sample raster of a part cost more in faults than its
// drawing). At most kSpareBytes are kept; ReleaseSpareRasters gives them back at rest. Rasters
// are made and freed on worker threads as well.
constexpr size_t kSpareBytes = size_t(32) << 20;

// Spare memory is no raster's: the sanitizer build reports any use of it as of freed memory.
#if defined(__SANITIZE_ADDRESS__)
void MarkSpare(void* data, size_t bytes) { ASAN_POISON_MEMORY_REGION(data, bytes); }
void MarkInUse(void* data, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(data, bytes); }
#else
void MarkSpare(void*, size_t) {}
void MarkInUse(void*, size_t) {}
#endif

struct TRasterMemory {
    std::mutex Lock;
    std::unordered_map<void*, size_t> Held;  // every large raster's memory in use -> its bytes
    std::multimap<size_t, void*> Spare;      // memory given back, by its bytes
    size_t SpareBytes = 0;
};

TRasterMemory& RasterMemory() {
    static auto* memory = new TRasterMemory;  // rasters of statics are freed after every static
    return *memory;
}

void FreeLargeMemory(void* data, size_t bytes) {
#ifdef MADV_NOHUGEPAGE
    // Freed memory inside the heap stays mapped and is reused for anything: it must not keep
    // asking for large pages, or the kernel would fill a whole large page again around a few
    // small pages still in use after the free memory has been handed back.
    if (const size_t span = LargePageSpan(data, bytes)) ::madvise(data, span, MADV_NOHUGEPAGE);
#endif
    std::free(data);
}

// Zeroed, or (clear false) as the memory was.
uint32_t* AllocatePixels(size_t bytes, bool clear) {
    if (bytes < kPrefaultBytes) return static_cast<uint32_t*>(clear ? std::calloc(bytes / 4, 4) : std::malloc(bytes));
    TRasterMemory& m = RasterMemory();
    void* spare = nullptr;
    {
        // Spare memory at most half as large again as asked for (so little is held unused): the
        // smallest that fits. Memory from 2 MB on starts on a large page boundary, so a raster
        // from 2 MB on gets its large pages here as well.
        std::lock_guard<std::mutex> lock(m.Lock);
        const auto it = m.Spare.lower_bound(bytes);
        if (it != m.Spare.end() && it->first <= bytes + bytes / 2) {
            spare = it->second;
            m.Held.emplace(spare, it->first);
            m.SpareBytes -= it->first;
            m.Spare.erase(it);
        }
    }
    if (spare) {
        // Cleared outside the lock: rasters are made on several threads at once.
        MarkInUse(spare, bytes);
        if (clear) std::memset(spare, 0, bytes);
        return static_cast<uint32_t*>(spare);
    }
    // Middle sizes are carved out of the arena's large pages.
    if (bytes <= kArenaMaxBytes) {
        size_t room = 0;
        if (void* data = ArenaAllocate(bytes, room)) {
            if (clear) std::memset(data, 0, bytes);
            std::lock_guard<std::mutex> lock(m.Lock);
            m.Held.emplace(data, room);
            return static_cast<uint32_t*>(data);
        }
    }
    // A large raster is written whole: its fresh pages are made present in one call instead of
    // faulting in one by one at the first write (which costs several times as much).
    void* data = nullptr;
    const size_t tail = bytes % kLargePage;
    const size_t size = bytes >= kLargePage && tail >= kLargePage / 2 ? bytes - tail + kLargePage : bytes;
    if (size < kLargePage) data = std::malloc(size);
    else if (::posix_memalign(&data, kLargePage, size) != 0) data = nullptr;
    if (!data) return nullptr;
#ifdef MADV_HUGEPAGE
    // Without large pages (switched off, or another system) the pages come as before.
    if (const size_t span = LargePageSpan(data, size)) ::madvise(data, span, MADV_HUGEPAGE);
#endif
    PrefaultPages(data, size);
    if (clear) std::memset(data, 0, bytes);
    MarkSpare(static_cast<uint8_t*>(data) + bytes, size - bytes); // (the rounding is no raster's)
    {
        std::lock_guard<std::mutex> lock(m.Lock);
        m.Held.emplace(data, size);
    }
    return static_cast<uint32_t*>(data);
}

// Frees what AllocatePixels gave for bytes (the arena's memory goes back to it, large rasters'
// memory is kept as spare while there is room).
void FreeBytes(void* data, size_t asked) {
    if (!data) return;
    if (asked < kPrefaultBytes) {
        std::free(data);
        return;
    }
    TRasterMemory& m = RasterMemory();
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> lock(m.Lock);
        const auto it = m.Held.find(data);
        if (it == m.Held.end()) {
            bytes = asked;
        } else {
            bytes = it->second;
            m.Held.erase(it);
            if (bytes <= kArenaMaxBytes && ArenaOwns(data)) {
                ArenaFree(data, bytes);
                return;
            }
            if (m.SpareBytes + bytes <= kSpareBytes) {
                MarkSpare(data, bytes);
                m.Spare.emplace(bytes, data);
                m.SpareBytes += bytes;
                return;
            }
        }
    }
    MarkInUse(data, bytes);  // (the tail past a smaller raster reusing it was never its)
    FreeLargeMemory(data, bytes);
}

void FreePixels(uint32_t* data, int32_t width, int32_t height) {
    FreeBytes(data, size_t(width) * (size_t(height) + 2) * 4);
}

} // namespace

void* AllocateRasterBytes(size_t bytes) { return AllocatePixels((bytes + 3) & ~size_t(3), false); }

void FreeRasterBytes(void* data, size_t bytes) { FreeBytes(data, (bytes + 3) & ~size_t(3)); }

size_t ReleaseSpareRasters() {
    TRasterMemory& m = RasterMemory();
    std::multimap<size_t, void*> spare;
    {
        std::lock_guard<std::mutex> lock(m.Lock);
        spare.swap(m.Spare);
        m.SpareBytes = 0;
    }
    size_t bytes = 0;
    for (const auto& [size, data] : spare) {
        MarkInUse(data, size);
        FreeLargeMemory(data, size);
        bytes += size;
    }
    return bytes + ArenaRelease();
}

bool TImg::Allocate(int32_t width, int32_t height, bool clear) {
    FreePixels(Pixels, Width, Height);
    Pixels = nullptr;
    Width = Height = 0;
    if (width <= 0 || height <= 0) return false;
    int64_t words = int64_t(width) * (int64_t(height) + 2);
    if (int64_t(width) * height > MaxPixels) {
        ShowErrorBox("ﾒﾓﾘが足りません (Image)");
        return false;
    }
    Pixels = AllocatePixels(size_t(words) * sizeof(uint32_t), clear);
    if (!Pixels) {
        ShowErrorBox("ﾒﾓﾘが足りません (Image)");
        return false;
    }
    Width = width;
    Height = height;
    return true;
}

void TImg::Clear() {
    FreePixels(Pixels, Width, Height);
    Pixels = nullptr;
    Width = Height = 0;
    Rect = TRect();
}

TImg::TImg(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    if (!Allocate(width, height)) return;
    Rect = TRect(-HalfTrunc(width), -HalfTrunc(height), -HalfTrunc(width) + width, -HalfTrunc(height) + height);
    SourceRect = Rect;
}

bool TImg::Refit(const TRect& r, bool clear) {
    if (!Pixels || RectEmpty(r) || RectWidth(r) > INT32_MAX || RectHeight(r) > INT32_MAX ||
        RectWidth(r) * RectHeight(r) > MaxPixels)
        return false;
    const size_t bytes = size_t(RectWidth(r)) * size_t(RectHeight(r) + 2) * 4;
    const size_t had = size_t(Width) * (size_t(Height) + 2) * 4;
    // Small and large rasters' memory is freed in different ways: a raster stays on its side.
    if ((bytes < kPrefaultBytes) != (had < kPrefaultBytes)) return false;
    size_t room = had;
    if (had < kPrefaultBytes) {
        room = std::max(room, ::malloc_usable_size(Pixels));
    } else {
        TRasterMemory& m = RasterMemory();
        std::lock_guard<std::mutex> lock(m.Lock);
        const auto it = m.Held.find(Pixels);
        if (it != m.Held.end()) room = it->second;
    }
    if (bytes > room) return false;
    MarkInUse(Pixels, bytes);
    Width = int32_t(RectWidth(r));
    Height = int32_t(RectHeight(r));
    if (clear) std::memset(Pixels, 0, bytes);
    else std::memset(Row(Height), 0, size_t(Width) * 2 * 4);
    Rect = SourceRect = r;
    SourceFile = nullptr;
    return true;
}

bool TImg::Regrow(const TRect& r, int64_t spareRows) {
    Clear();
    if (RectEmpty(r) || RectWidth(r) > INT32_MAX || RectHeight(r) > INT32_MAX) return false;
    const int64_t w = RectWidth(r), h = RectHeight(r);
    int64_t spare = std::max<int64_t>(0, spareRows);
    if (size_t(w) * size_t(h + 2) * 4 < kPrefaultBytes)
        spare = std::min(spare, int64_t((kPrefaultBytes - 1) / (size_t(w) * 4)) - (h + 2));
    if (spare < 0 || h + spare > INT32_MAX || w * (h + spare) > MaxPixels) spare = 0;
    if (!Allocate(int32_t(w), int32_t(h + spare), false)) return false;
    return Refit(r, false);
}

TImg::TImg(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    TRect r(left, top, right, bottom);
    if (RectEmpty(r) || RectWidth(r) > INT32_MAX || RectHeight(r) > INT32_MAX) return;
    if (!Allocate(int32_t(RectWidth(r)), int32_t(RectHeight(r)))) return;
    Rect = r;
    SourceRect = r;
}

void TImg::CopyFrom(const TImg& o) {
    Clear();
    Rect = o.Rect;
    SourceRect = o.SourceRect;
    SourceFile = o.SourceFile;
    Quality = 0;
    if (!o.Pixels) {
        Rect = TRect();  // an empty raster has an empty rectangle
        return;
    }
    if (!Allocate(o.Width, o.Height)) {
        Rect = TRect();
        return;
    }
    std::memcpy(Pixels, o.Pixels, size_t(Width) * (size_t(Height) + 2) * 4);
}

TImg::TImg(const TImg& other) { CopyFrom(other); }

TImg& TImg::operator=(const TImg& other) {
    if (this != &other) {
        CopyFrom(other);
        Quality = other.Quality;
    }
    return *this;
}

TImg::TImg(TImg&& o) noexcept
    : Width(o.Width), Height(o.Height), Pixels(o.Pixels), Rect(o.Rect), SourceRect(o.SourceRect),
      SourceFile(o.SourceFile), Quality(o.Quality) {
    o.Pixels = nullptr;
    o.Width = o.Height = 0;
    o.Rect = TRect();
}

TImg& TImg::operator=(TImg&& o) noexcept {
    if (this != &o) {
        FreePixels(Pixels, Width, Height);
        Width = o.Width;
        Height = o.Height;
        Pixels = o.Pixels;
        Rect = o.Rect;
        SourceRect = o.SourceRect;
        SourceFile = o.SourceFile;
        Quality = o.Quality;
        o.Pixels = nullptr;
        o.Width = o.Height = 0;
        o.Rect = TRect();
    }
    return *this;
}

TImg::~TImg() { FreePixels(Pixels, Width, Height); }

void TImg::ResizeCentered(int32_t width, int32_t height) {
    // Both sizes must be positive (a product of two negatives is no size).
    if (width <= 0 || height <= 0) {
        Clear();
        SourceRect = TRect();
        return;
    }
    TImg old(std::move(*this));
    SourceFile = old.SourceFile;
    Quality = old.Quality;
    if (!Allocate(width, height)) {
        Rect = SourceRect = TRect();
        return;
    }
    if (old.Pixels) {
        int32_t dx = (width - old.Width) / 2, dy = (height - old.Height) / 2;
        int32_t srcX = dx < 0 ? -dx : 0, dstX = dx < 0 ? 0 : dx;
        int32_t srcY = dy < 0 ? -dy : 0, dstY = dy < 0 ? 0 : dy;
        int32_t cols = std::min(old.Width - srcX, width - dstX);
        int32_t rows = std::min(old.Height - srcY, height - dstY);
        for (int32_t r = 0; r < rows && cols > 0; ++r)
            std::memcpy(Row(dstY + r) + dstX, old.Row(srcY + r) + srcX, size_t(cols) * 4);
    }
    Rect = SourceRect = TRect(0, 0, width, height);
}

// ---------------------------------------------------------------------------------------------
// Fills, shapes and bounds

void TImg::Fill(uint32_t value) {
    if (IsEmpty()) return;
    std::fill(Pixels, Pixels + size_t(Width) * size_t(Height), value);
}

void TImg::FillRect(const TRect& rect, uint32_t value) {
    if (IsEmpty()) return;
    TRect r = RectIntersect(rect, Rect);
    if (RectEmpty(r)) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        uint32_t* row = Row(y - Rect.Top);
        std::fill(row + (r.Left - Rect.Left), row + (r.Right - Rect.Left), value);
    }
}

void TImg::FillEllipse(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t value) {
    if (IsEmpty() || left == right || top == bottom) return;
    int64_t cx = (int64_t(left) + right) / 2, cy = (int64_t(top) + bottom) / 2;
    int64_t dw = int64_t(right) - left, dh = int64_t(bottom) - top;
    int64_t x0 = std::max<int64_t>(left, Rect.Left), x1 = std::min<int64_t>(right, int64_t(Rect.Right) - 1);
    int64_t y0 = std::max<int64_t>(top, Rect.Top), y1 = std::min<int64_t>(bottom, int64_t(Rect.Bottom) - 1);
    for (int64_t y = y0; y <= y1; ++y) {
        int64_t ny = ((y - cy) * 2048) / dh;
        uint32_t* row = Row(int32_t(y - Rect.Top));
        for (int64_t x = x0; x <= x1; ++x) {
            int64_t nx = ((x - cx) * 2048) / dw;
            if (nx * nx + ny * ny < 1048576) row[x - Rect.Left] = value;
        }
    }
}

TRect TImg::GetOpaqueRect() const {
    if (IsEmpty()) return TRect(0, Rect.Top, 0, Rect.Top);
    int32_t top = -1, bottom = -1, left = INT32_MAX, right = -1;
    for (int32_t y = 0; y < Height; ++y) {
        const uint32_t* row = Row(y);
        int32_t first = -1, last = -1;
        for (int32_t x = 0; x < Width; ++x)
            if (row[x] >> 24) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        if (top < 0) top = y;
        bottom = y + 1;
        left = std::min(left, first);
        right = std::max(right, last + 1);
    }
    if (top < 0) return TRect(0, Rect.Top, 0, Rect.Top);
    return TRect(Rect.Left + left, Rect.Top + top, Rect.Left + right, Rect.Top + bottom);
}

// ---------------------------------------------------------------------------------------------
// Colour operations

void TImg::BackColorToAlpha(int flags, uint32_t key) {
    if (IsEmpty()) return;
    if (flags & 2) {
        if (flags & 1) StretchLevelsFromBorder(key);
        else ContrastCurve();
    }
    if (!(flags & 1)) return;
    const int kr = (key >> 16) & 255, kg = (key >> 8) & 255, kb = key & 255;
    const size_t n = size_t(Width) * size_t(Height);
    for (size_t k = 0; k < n; ++k) {
        uint32_t p = Pixels[k];
        int a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
        int r2 = r, g2 = g, b2 = b;
        if (a != 255) {
            r2 = (r * a + (255 - a) * kr) / 255;
            g2 = (g * a + (255 - a) * kg) / 255;
            b2 = (b * a + (255 - a) * kb) / 255;
        }
        int d = std::max({std::abs(r2 - kr), std::abs(g2 - kg), std::abs(b2 - kb)});
        int v = d < 4 ? 0 : std::min(2 * d, 255);
        if (v == 0) {
            Pixels[k] = (uint32_t(kr) << 16) | (uint32_t(kg) << 8) | uint32_t(kb);
            continue;
        }
        auto ch = [v](int c, int kc) { return std::clamp(kc + ((c - kc) * 255) / v, 0, 255); };
        Pixels[k] = (uint32_t(v) << 24) | (uint32_t(ch(r, kr)) << 16) | (uint32_t(ch(g, kg)) << 8) | uint32_t(ch(b, kb));
    }
}

void TImg::ContrastCurve() {
    if (IsEmpty()) return;
    const size_t n = size_t(Width) * size_t(Height);
    for (size_t k = 0; k < n; ++k) {
        uint32_t p = Pixels[k], out = p & 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            int x = (p >> sh) & 255;
            out |= uint32_t(std::clamp(x + (x - 128) / 4, 0, 255)) << sh;
        }
        Pixels[k] = out;
    }
}

void TImg::StretchLevelsFromBorder(uint32_t key) {
    if (IsEmpty()) return;
    // Border pixels: top row, bottom row (a one-row raster counts its row twice), then the left
    // and right columns of the rows in between.
    std::vector<uint32_t> border;
    border.reserve(size_t(Width) * 2 + size_t(Height) * 2);
    for (int32_t x = 0; x < Width; ++x) border.push_back(At(x, 0));
    for (int32_t x = 0; x < Width; ++x) border.push_back(At(x, Height - 1));
    for (int32_t y = 1; y <= Height - 2; ++y) {
        border.push_back(At(0, y));
        border.push_back(At(Width - 1, y));
    }
    int64_t sum[3] = {0, 0, 0}, n = 0;
    for (uint32_t p : border)
        if (p >> 24) {
            ++n;
            for (int c = 0; c < 3; ++c) sum[c] += (p >> (16 - 8 * c)) & 255;
        }
    int64_t avg[3], mn[3] = {255, 255, 255};
    for (int c = 0; c < 3; ++c) avg[c] = n ? (sum[c] + n / 2) / n : 0;
    for (uint32_t p : border)
        if (p >> 24)
            for (int c = 0; c < 3; ++c) {
                int64_t v = (p >> (16 - 8 * c)) & 255;
                if (v < mn[c] && v > avg[c] / 2) mn[c] = v;
            }
    int64_t f[3];
    for (int c = 0; c < 3; ++c) {
        if (avg[c] == 0) avg[c] = 1;
        if (mn[c] == 0) mn[c] = 1;
        int64_t kc = (key >> (16 - 8 * c)) & 255;
        f[c] = kc == 255 ? (255 * 10000) / mn[c] : kc * 10000 / avg[c];
        f[c] = std::clamp<int64_t>(f[c], 5000, 15000);
    }
    const size_t cnt = size_t(Width) * size_t(Height);
    for (size_t k = 0; k < cnt; ++k) {
        uint32_t p = Pixels[k], out = p & 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
            int sh = 16 - 8 * c;
            int64_t v = (p >> sh) & 255;
            out |= uint32_t(std::min<int64_t>(v * f[c] / 10000, 255)) << sh;
        }
        Pixels[k] = out;
    }
}

// ---------------------------------------------------------------------------------------------
// Plain blits

namespace {

// Pixels from..to-1 of a row by rule 1. At opacity 255 the effective alpha (255*sa + 128)/255 is
// sa itself, which needs no working out.
inline void BlendPixels(uint32_t* __restrict d, const uint32_t* __restrict s, int from, int to, uint32_t op) {
    if (op == 255)
        for (int k = from; k < to; ++k) d[k] = pix::BlendStd(s[k], d[k], s[k] >> 24);
    else
        for (int k = from; k < to; ++k) d[k] = pix::BlendStd(s[k], d[k], pix::EffAlpha(s[k] >> 24, op));
}

// One row of rule 1 (pix::BlendRow); opacity 0 or less leaves the row as it is.
void BlendRow(uint32_t* d, const uint32_t* s, int n, int opacity) {
    pix::BlendRow(d, s, n, uint32_t(std::clamp(opacity, 0, 255)));
}

// Rows of rule 1 (strides in pixels), eight pixels at a time: where all eight source pixels are
// transparent the destination stays as it is, and at opacity 255 where all are opaque it takes
// them, which is what the rule gives them; the others are blended. clear: the source pixels
// blended are set to 0 (s is written only then).
__attribute__((target("default"))) void BlendLayerRows(uint32_t* __restrict d, int64_t dStride,
                                                       uint32_t* __restrict s, int64_t sStride, int n, int rows,
                                                       uint32_t op, bool clear) {
    constexpr uint64_t kAlphas = 0xFF000000FF000000ull; // the alpha bytes of two pixels
    for (int r = 0; r < rows; ++r, d += dStride, s += sStride) {
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            uint64_t q0, q1, q2, q3;
            std::memcpy(&q0, s + k, 8);
            std::memcpy(&q1, s + k + 2, 8);
            std::memcpy(&q2, s + k + 4, 8);
            std::memcpy(&q3, s + k + 6, 8);
            if ((((q0 | q1) | (q2 | q3)) & kAlphas) == 0) continue;
            if (op == 255 && (((q0 & q1) & (q2 & q3)) & kAlphas) == kAlphas)
                std::copy_n(s + k, 8, d + k);
            else
                BlendPixels(d, s, k, k + 8, op);
            if (clear) std::fill_n(s + k, 8, 0u);
        }
        BlendPixels(d, s, k, n, op);
        if (clear) std::fill(s + k, s + n, 0u);
    }
}

// The same with one test of the eight alpha bytes (the default form above runs on processors
// without these instructions only); Full: at opacity 255.
template <bool Full, bool Clear>
__attribute__((target("avx2"))) void BlendLayerRowsAvx2(uint32_t* __restrict d, int64_t dStride,
                                                        uint32_t* __restrict s, int64_t sStride, int n, int rows,
                                                        uint32_t op) {
    if (Full) op = 255; // a constant: the blend loops below need no test of it
    const __m256i alphas = _mm256_set1_epi32(int(0xFF000000u));
    for (int r = 0; r < rows; ++r, d += dStride, s += sStride) {
        int k = 0;
        for (; k + 8 <= n; k += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k));
            if (_mm256_testz_si256(v, alphas)) continue;
            if (Full && _mm256_testc_si256(v, alphas))
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + k), v);
            else
                BlendPixels(d, s, k, k + 8, op);
            if (Clear) _mm256_storeu_si256(reinterpret_cast<__m256i*>(s + k), _mm256_setzero_si256());
        }
        if (k == n) continue;
        // The last pixels of the row are blended only if one of them is not transparent.
        const __m256i last = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i v = _mm256_maskload_epi32(reinterpret_cast<const int*>(s + k), last);
        if (_mm256_testz_si256(v, alphas)) continue;
        BlendPixels(d, s, k, n, op);
        if (Clear) _mm256_maskstore_epi32(reinterpret_cast<int*>(s + k), last, _mm256_setzero_si256());
    }
}

__attribute__((target("avx2"))) void BlendLayerRows(uint32_t* __restrict d, int64_t dStride,
                                                    uint32_t* __restrict s, int64_t sStride, int n, int rows,
                                                    uint32_t op, bool clear) {
    if (op == 255)
        (clear ? BlendLayerRowsAvx2<true, true> : BlendLayerRowsAvx2<true, false>)(d, dStride, s, sStride, n, rows, op);
    else
        (clear ? BlendLayerRowsAvx2<false, true> : BlendLayerRowsAvx2<false, false>)(d, dStride, s, sStride, n, rows, op);
}

// Rule 1 where the destination is visible, rule 2 (over the colour, opaque) where it is not.
inline uint32_t BlendOverColorPixel(uint32_t s, uint32_t d, uint32_t e, uint32_t colour) {
    if (e == 0) return d;
    if (e == 255) return s;
    if ((d >> 24) != 0) return pix::BlendStd(s, d, e);
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        uint32_t sc = (s >> sh) & 255, kc = (colour >> sh) & 255;
        out |= ((e * sc + (255 - e) * kc) / 255) << sh;
    }
    return out;
}

// Clips a blit of a source region onto the destination. Source pixel (j, i) counted from the
// region's start goes to destination point (rect.Left + j, rect.Top + i); the usable region is
// at most maxW x maxH. Yields the destination buffer rectangle and the source offset.
struct BlitClip {
    int32_t dx = 0, dy = 0;  // first destination buffer pixel
    int32_t sj = 0, si = 0;  // matching j, i
    int32_t w = 0, h = 0;
};

bool ClipBlit(const TImg& dest, const TRect& rect, int64_t maxW, int64_t maxH, BlitClip& c) {
    if (dest.IsEmpty() || RectEmpty(rect)) return false;
    TRect r(rect.Left, rect.Top, int32_t(std::min<int64_t>(rect.Right, rect.Left + maxW)),
            int32_t(std::min<int64_t>(rect.Bottom, rect.Top + maxH)));
    TRect k = RectIntersect(r, dest.Rect);
    if (RectEmpty(k)) return false;
    c.dx = k.Left - dest.Rect.Left;
    c.dy = k.Top - dest.Rect.Top;
    c.sj = k.Left - rect.Left;
    c.si = k.Top - rect.Top;
    c.w = int32_t(RectWidth(k));
    c.h = int32_t(RectHeight(k));
    return true;
}

}  // namespace

void TImg::DrawCenteredAt(int32_t x, int32_t y, const TImg& source) {
    if (IsEmpty() || source.IsEmpty()) return;
    int64_t ox = int64_t(x) - source.Width / 2 - Rect.Left, oy = int64_t(y) - source.Height / 2 - Rect.Top;
    for (int32_t i = 0; i < source.Height; ++i) {
        int64_t ty = oy + i;
        if (ty < 0 || ty >= Height) continue;
        const uint32_t* s = source.Row(i);
        uint32_t* d = Row(int32_t(ty));
        int32_t j0 = int32_t(std::max<int64_t>(0, -ox)), j1 = int32_t(std::min<int64_t>(source.Width, Width - ox));
        for (int32_t j = j0; j < j1; ++j) {
            uint32_t sp = s[j], sa = sp >> 24;
            if (!sa) continue;
            uint32_t& dp = d[ox + j];
            uint32_t da = dp >> 24;
            uint32_t w = (da * (255 - sa)) / 255, a = sa + w;
            uint32_t out = (std::max(da, sa)) << 24;
            for (int sh = 0; sh < 24; sh += 8)
                out |= ((sa * ((sp >> sh) & 255) + w * ((dp >> sh) & 255) + a / 2) / a) << sh;
            dp = out;
        }
    }
}

void TImg::BlendTo(TImg& dest, const TRect& rect, int opacity) const {
    if (IsEmpty() || opacity <= 0) return;
    opacity = std::min(opacity, 255);
    BlitClip c;
    if (!ClipBlit(dest, rect, Width, Height, c)) return;
    RowYield ry(RectWidth(rect));
    for (int32_t i = 0; i < c.h; ++i) {
        ry.Step();
        BlendRow(dest.Row(c.dy + i) + c.dx, Row(c.si + i) + c.sj, c.w, opacity);
    }
}

void TImg::BlendPixels(uint32_t* d, const uint32_t* s, int n, int opacity) {
    if (opacity > 0) BlendRow(d, s, n, opacity);
}

void TImg::BlendPartTo(TImg& dest, const TRect& rect, int opacity, int64_t startIndex) const {
    if (IsEmpty() || opacity <= 0 || startIndex < 0) return;
    opacity = std::min(opacity, 255);
    const int64_t total = int64_t(Width) * Height;
    if (startIndex >= total) return;
    BlitClip c;
    if (!ClipBlit(dest, rect, INT32_MAX, INT32_MAX, c)) return;
    RowYield ry(RectWidth(rect));
    for (int32_t i = 0; i < c.h; ++i) {
        ry.Step();
        // Source pixels run on through the buffer from startIndex, rows Width apart.
        int64_t idx = startIndex + int64_t(c.si + i) * Width + c.sj;
        if (idx >= total) break;
        int64_t n = std::min<int64_t>(c.w, total - idx);
        BlendRow(dest.Row(c.dy + i) + c.dx, Pixels + idx, int(n), opacity);
    }
}

void TImg::BlendLayerTo(TImg& dest, const TRect& rect, int opacity) const {
    // Nothing is written to this raster without clear.
    const_cast<TImg*>(this)->BlendLayer(dest, rect, opacity, false);
}

TRect TImg::BlendLayerToAndClear(TImg& dest, const TRect& rect, int opacity) {
    return BlendLayer(dest, rect, opacity, true);
}

TRect TImg::BlendLayer(TImg& dest, const TRect& rect, int opacity, bool clear) {
    if (IsEmpty() || dest.IsEmpty() || opacity <= 0) return TRect{};
    const TRect r = RectIntersect(RectIntersect(rect, Rect), dest.Rect);
    if (RectEmpty(r)) return TRect{};
    const int32_t w = int32_t(RectWidth(r));
    // The rows between two yields of the row-yield rule, blended in one go.
    const int32_t every = int32_t(8192 / (int64_t(w) + 1) + 1);
    for (int32_t top = 0, h = int32_t(RectHeight(r)); top < h; top += every) {
        Yield();
        const int32_t y = r.Top + top;
        BlendLayerRows(dest.Row(y - dest.Rect.Top) + (r.Left - dest.Rect.Left), dest.Width,
                       Row(y - Rect.Top) + (r.Left - Rect.Left), Width, w, std::min(every, h - top),
                       uint32_t(std::min(opacity, 255)), clear);
    }
    return r;
}

void TImg::TileTo(TImg& dest, const TRect& rect) const {
    if (IsEmpty()) return;
    BlitClip c;
    if (!ClipBlit(dest, rect, INT32_MAX, INT32_MAX, c)) return;
    RowYield ry(RectWidth(rect));
    for (int32_t i = 0; i < c.h; ++i) {
        ry.Step();
        const uint32_t* s = Row((c.si + i) % Height);
        uint32_t* d = dest.Row(c.dy + i) + c.dx;
        int32_t j = 0, sx = c.sj % Width;
        while (j < c.w) {
            int32_t n = std::min(c.w - j, Width - sx);
            BlendRow(d + j, s + sx, n, 255);
            j += n;
            sx = 0;
        }
    }
}

void TImg::BlendToOverColor(TImg& dest, const TRect& rect, int opacity, uint32_t colour) const {
    if (IsEmpty() || opacity <= 0) return;
    opacity = std::min(opacity, 255);
    BlitClip c;
    if (!ClipBlit(dest, rect, Width, Height, c)) return;
    RowYield ry(RectWidth(rect));
    for (int32_t i = 0; i < c.h; ++i) {
        ry.Step();
        const uint32_t* s = Row(c.si + i) + c.sj;
        uint32_t* d = dest.Row(c.dy + i) + c.dx;
        for (int32_t j = 0; j < c.w; ++j) {
            uint32_t sa = s[j] >> 24;
            uint32_t e = opacity == 255 ? sa : pix::EffAlpha(sa, uint32_t(opacity));
            d[j] = BlendOverColorPixel(s[j], d[j], e, colour);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Icon image data: a 256-colour 32 x 32 icon (palette, colour bits bottom-up, AND mask).

namespace {

// The icon's palette while it is reduced: each entry's colour, its channels, its nearest other
// entry and the distance to it, in arrays of their own so that the searches run as vector
// loops.
class TIconPalette {
  public:
    std::vector<uint32_t> Colour;
    std::vector<int32_t> NearestOf, Dist;

    size_t Size() const { return Colour.size(); }
    void Add(uint32_t colour) {
        Colour.push_back(colour);
        R.push_back(int32_t((colour >> 16) & 255));
        G.push_back(int32_t((colour >> 8) & 255));
        B.push_back(int32_t(colour & 255));
        NearestOf.push_back(-1);
        Dist.push_back(0);
    }
    // Entry k takes the last entry's place.
    void MoveLastTo(size_t k) {
        Colour[k] = Colour.back(), R[k] = R.back(), G[k] = G.back(), B[k] = B.back();
        NearestOf[k] = NearestOf.back(), Dist[k] = Dist.back();
        Colour.pop_back(), R.pop_back(), G.pop_back(), B.pop_back(), NearestOf.pop_back(), Dist.pop_back();
    }
    // The first entry at the least distance from colour (sum of the channel differences),
    // skipping entry skip; -1 when no entry is nearer than `none` (best is then `none`).
    int Nearest(uint32_t colour, int skip, int32_t none, int32_t& best) {
        const size_t n = Size();
        D.resize(n);
        Distances(D.data(), R.data(), G.data(), B.data(), n, int32_t((colour >> 16) & 255),
                  int32_t((colour >> 8) & 255), int32_t(colour & 255));
        if (skip >= 0) D[size_t(skip)] = INT32_MAX;
        best = std::min(none, Least(D.data(), n));
        if (best >= none) return -1;
        return int(std::find(D.begin(), D.end(), best) - D.begin());
    }
    // The first entry from `from` on with the least distance to its nearest.
    size_t FirstOfLeastDist(size_t from) const {
        const int32_t least = Least(Dist.data() + from, Size() - from);
        return size_t(std::find(Dist.begin() + std::ptrdiff_t(from), Dist.end(), least) - Dist.begin());
    }

  private:
    std::vector<int32_t> R, G, B, D;
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) static void Distances(
        int32_t* __restrict d, const int32_t* __restrict r, const int32_t* __restrict g,
        const int32_t* __restrict b, size_t n, int32_t cr, int32_t cg, int32_t cb) {
        for (size_t m = 0; m < n; ++m) d[m] = std::abs(r[m] - cr) + std::abs(g[m] - cg) + std::abs(b[m] - cb);
    }
    __attribute__((target_clones("arch=x86-64-v4", "avx2", "default"))) static int32_t Least(const int32_t* v,
                                                                                          size_t n) {
        int32_t least = INT32_MAX;
        for (size_t m = 0; m < n; ++m) least = std::min(least, v[m]);
        return least;
    }
};

}  // namespace

void TImg::MakeIconData(uint8_t* dest) const {
    std::memset(dest, 0, IconDataSize);
    auto px = [&](int k) -> uint32_t {
        if (IsEmpty() || k >= int64_t(Width) * Height) return 0;
        return Pixels[k];
    };
    // The 125 fixed colours, then each colour of the visible pixels in the order they come.
    TIconPalette pal;
    auto level = [](int k) { return k < 4 ? 64 * k : 255; };
    std::unordered_set<uint32_t> seen;
    for (int r = 0; r < 5; ++r)
        for (int g = 0; g < 5; ++g)
            for (int b = 0; b < 5; ++b) {
                const uint32_t c = uint32_t(level(r) << 16 | level(g) << 8 | level(b));
                pal.Add(c);
                seen.insert(c);
            }
    for (int k = 0; k < 1024; ++k) {
        uint32_t p = px(k);
        if (!(p >> 24)) continue;
        uint32_t c = p & 0xFFFFFF;
        if (seen.insert(c).second) pal.Add(c);
    }
    auto findNearest = [&](int idx) {
        pal.NearestOf[size_t(idx)] = pal.Nearest(pal.Colour[size_t(idx)], idx, 10000000, pal.Dist[size_t(idx)]);
    };
    for (int k = 125; k < int(pal.Size()); ++k) findNearest(k);
    // Down to 256 colours: the one nearest to another goes (the first such), the last entry
    // taking its place.
    while (pal.Size() > 256) {
        const int rm = int(pal.FirstOfLeastDist(125));
        const int last = int(pal.Size()) - 1;
        pal.MoveLastTo(size_t(rm));
        for (int k = 125; k < int(pal.Size()); ++k) {
            if (pal.NearestOf[size_t(k)] == rm) findNearest(k);
            else if (pal.NearestOf[size_t(k)] == last) pal.NearestOf[size_t(k)] = rm;
        }
    }
    for (size_t k = 0; k < pal.Size(); ++k) {
        dest[k * 4 + 0] = pal.Colour[k] & 255;
        dest[k * 4 + 1] = (pal.Colour[k] >> 8) & 255;
        dest[k * 4 + 2] = (pal.Colour[k] >> 16) & 255;
    }
    for (int y = 0; y < 32; ++y) {
        int outRow = 31 - y;
        for (int x = 0; x < 32; ++x) {
            uint32_t p = px(y * 32 + x);
            if ((p >> 24) > 25) {
                int32_t best = 0;
                const int bi = pal.Nearest(p, -1, 320000, best);
                dest[1024 + outRow * 32 + x] = uint8_t(std::max(bi, 0));
            } else {
                dest[2048 + outRow * 4 + x / 8] |= uint8_t(0x80 >> (x % 8));
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// 16-colour dump: two pixels per byte, the first in the low nibble.

std::vector<uint8_t> TImg::Make16ColorDump() const {
    static const uint32_t pal[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                     0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    std::vector<uint8_t> out;
    if (IsEmpty()) return out;
    const size_t n = size_t(Width) * size_t(Height);
    out.reserve((n + 1) / 2);
    auto index = [&](uint32_t p) {
        int best = INT32_MAX, bi = 0;
        for (int k = 0; k < 16; ++k) {
            int dr = int((p >> 16) & 255) - int((pal[k] >> 16) & 255);
            int dg = int((p >> 8) & 255) - int((pal[k] >> 8) & 255);
            int db = int(p & 255) - int(pal[k] & 255);
            int d = dr * dr + dg * dg + db * db;
            if (d < best) {
                best = d;
                bi = k;
            }
        }
        return uint8_t(bi);
    };
    for (size_t k = 0; k + 1 < n; k += 2) out.push_back(uint8_t(index(Pixels[k]) | index(Pixels[k + 1]) << 4));
    if (n % 2) {
        uint8_t i = index(Pixels[n - 1]);
        out.push_back(uint8_t(i | i << 4));
    }
    return out;
}

TRect RectIntersect(const TRect& a, const TRect& b) {
    TRect r{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right), std::min(a.Bottom, b.Bottom)};
    if (RectEmpty(r)) return TRect{};
    return r;
}
