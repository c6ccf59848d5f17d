#include "model/RasterArena.h"
#include "model/HeapPages.h"
#include "model/Prefault.h"

#include <cstdint>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr size_t kGranule = 4096;
constexpr size_t kPage = kLargePageBytes;
// Regions are reserved 32 MB at a time; only the large pages in use are present.
constexpr size_t kRegionBytes = size_t(32) << 20;
constexpr size_t kRegionPages = kRegionBytes / kPage;
// Free large pages kept present for the next rasters (the rest go back at once).
constexpr size_t kKeptFreePages = 16;

// Memory nobody holds is no raster's: the sanitizer build reports any use of it, and keeps a
// poisoned granule after every block so that a write past a raster's end is caught as well.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kRedZone = kGranule;
void Poison(void* data, size_t bytes) { ASAN_POISON_MEMORY_REGION(data, bytes); }
void Unpoison(void* data, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(data, bytes); }
#else
constexpr size_t kRedZone = 0;
void Poison(void*, size_t) {}
void Unpoison(void*, size_t) {}
#endif

struct TRegion {
    uint8_t* Base = nullptr;
    std::map<size_t, size_t> Free;  // offset -> length of each free run, runs never touching
    uint32_t Present = 0;           // one bit per large page made present
};

struct TArena {
    std::mutex Lock;
    std::vector<TRegion*> Regions;
    size_t FreePresent = 0;  // present large pages wholly free
};

TArena& Arena() {
    static auto* arena = new TArena;  // rasters of statics are freed after every static
    return *arena;
}

TRegion* NewRegion() {
    const size_t room = kRegionBytes + kPage;
    void* map = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (map == MAP_FAILED) return nullptr;
    auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(map) + kPage - 1) & ~(kPage - 1));
    const size_t head = size_t(base - static_cast<uint8_t*>(map)), tail = room - head - kRegionBytes;
    if (head) ::munmap(map, head);
    if (tail) ::munmap(base + kRegionBytes, tail);
#ifdef MADV_HUGEPAGE
    ::madvise(base, kRegionBytes, MADV_HUGEPAGE);
#endif
    Poison(base, kRegionBytes);
    auto* r = new TRegion;
    r->Base = base;
    r->Free.emplace(0, kRegionBytes);
    return r;
}

// Whether large page p of the region lies wholly in one free run.
bool PageFree(const TRegion& r, size_t p) {
    const size_t from = p * kPage, to = from + kPage;
    auto it = r.Free.upper_bound(from);
    if (it == r.Free.begin()) return false;
    --it;
    return it->first <= from && it->first + it->second >= to;
}

void DropPage(TArena& a, TRegion& r, size_t p) {
#ifdef MADV_DONTNEED
    ::madvise(r.Base + p * kPage, kPage, MADV_DONTNEED);
#endif
    r.Present &= ~(uint32_t(1) << p);
    --a.FreePresent;
}

TRegion* RegionOf(TArena& a, const void* data) {
    const auto* at = static_cast<const uint8_t*>(data);
    for (TRegion* r : a.Regions)
        if (at >= r->Base && at < r->Base + kRegionBytes) return r;
    return nullptr;
}

} // namespace

void* ArenaAllocate(size_t bytes, size_t& room) {
    room = 0;
    if (bytes == 0 || bytes > kArenaMaxBytes) return nullptr;
    const size_t need = (bytes + kRedZone + kGranule - 1) & ~(kGranule - 1);
    TArena& a = Arena();
    uint8_t* data = nullptr;
    std::vector<uint8_t*> populate;
    {
        std::lock_guard<std::mutex> lock(a.Lock);
        TRegion* region = nullptr;
        std::map<size_t, size_t>::iterator run;
        // The lowest free run that holds it (memory in use stays packed at the regions' starts).
        for (TRegion* r : a.Regions) {
            for (run = r->Free.begin(); run != r->Free.end() && run->second < need; ++run) {
            }
            if (run != r->Free.end()) {
                region = r;
                break;
            }
        }
        if (!region) {
            region = NewRegion();
            if (!region) return nullptr;
            a.Regions.push_back(region);
            run = region->Free.begin();
        }
        const size_t at = run->first, end = run->first + run->second;
        for (size_t p = at / kPage; p * kPage < at + need; ++p) {
            const uint32_t bit = uint32_t(1) << p;
            if (!(region->Present & bit)) {
                region->Present |= bit;
                populate.push_back(region->Base + p * kPage);
            } else if (p * kPage >= at && (p + 1) * kPage <= end) {
                --a.FreePresent;  // a free present page taken into use
            }
        }
        region->Free.erase(run);
        if (end > at + need) region->Free.emplace(at + need, end - at - need);
        data = region->Base + at;
    }
    // A large page made present in one step (a thread writing into it meanwhile only faults it
    // in itself).
    for (uint8_t* p : populate) PrefaultPages(p, kPage);
    room = need - kRedZone;
    Unpoison(data, room);
    return data;
}

void ArenaFree(void* data, size_t room) {
    if (!data) return;
    const size_t need = room + kRedZone;
    Poison(data, need);
    TArena& a = Arena();
    std::lock_guard<std::mutex> lock(a.Lock);
    TRegion* r = RegionOf(a, data);
    if (!r) return;
    size_t at = size_t(static_cast<uint8_t*>(data) - r->Base), len = need;
    const size_t first = at / kPage, last = (at + need - 1) / kPage;
    // Joined with the free runs on either side.
    auto next = r->Free.lower_bound(at);
    if (next != r->Free.end() && next->first == at + len) {
        len += next->second;
        next = r->Free.erase(next);
    }
    if (next != r->Free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == at) {
            at = prev->first;
            len += prev->second;
            r->Free.erase(prev);
        }
    }
    r->Free.emplace(at, len);
    for (size_t p = first; p <= last; ++p) {
        if (!(r->Present & (uint32_t(1) << p)) || !PageFree(*r, p)) continue;
        ++a.FreePresent;
        if (a.FreePresent > kKeptFreePages) DropPage(a, *r, p);
    }
}

bool ArenaOwns(const void* data) {
    TArena& a = Arena();
    std::lock_guard<std::mutex> lock(a.Lock);
    return RegionOf(a, data) != nullptr;
}

size_t ArenaRelease() {
    TArena& a = Arena();
    std::lock_guard<std::mutex> lock(a.Lock);
    size_t bytes = 0;
    for (auto it = a.Regions.begin(); it != a.Regions.end();) {
        TRegion* r = *it;
        for (size_t p = 0; p < kRegionPages; ++p)
            if ((r->Present & (uint32_t(1) << p)) && PageFree(*r, p)) {
                DropPage(a, *r, p);
                bytes += kPage;
            }
        if (r->Free.size() == 1 && r->Free.begin()->second == kRegionBytes) {
            Unpoison(r->Base, kRegionBytes);  // whatever is mapped there later is not ours
            ::munmap(r->Base, kRegionBytes);
            delete r;
            it = a.Regions.erase(it);
        } else {
            ++it;
        }
    }
    return bytes;
}

size_t ArenaPresentBytes() {
    TArena& a = Arena();
    std::lock_guard<std::mutex> lock(a.Lock);
    size_t pages = 0;
    for (const TRegion* r : a.Regions) pages += size_t(__builtin_popcount(r->Present));
    return pages * kPage;
}
