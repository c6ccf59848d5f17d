#include "model/File.h"
#include "model/Prefault.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <iterator>
#include <new>
#include <system_error>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "model/FileUtil.h"
#include "model/PFile.h"
#include "model/RestTrim.h"
#include "model/Host.h"
#include "model/WorkPool.h"
#include "model/StoreMsg.h"
#include "model/StreamText.h"

// 2 MB of memory holding the bytes of 32 cache pages (read ahead together, or taken in one by
// one). Fresh memory costs most at its first touch, page by page; blocks of pages read ahead
// together lie on large page boundaries and (where the system gives large pages) are made
// present 2 MB at a time.
struct TPageBlock {
    void* Map = nullptr;
    int32_t Users = 0;
    std::chrono::steady_clock::time_point Left;  // when its last page went
};

namespace {
constexpr size_t kBlockBytes = size_t(2) << 20;
constexpr size_t kBlockPages = kBlockBytes / TFileM::PageSize;
// Blocks whose pages are all gone, kept a little while for the next document's pages (a
// document opened replaces the one closed): their memory is present already. At most 128 MB
// (the most the cache holds), given back when the program rests. Touched on the user-interface
// thread only.
constexpr size_t kSpareBlocks = 64;
std::vector<TPageBlock*>& SpareBlocks = *new std::vector<TPageBlock*>();  // outlives every cache

void FreeBlock(TPageBlock* b) {
    munmap(b->Map, kBlockBytes);
    delete b;
}

// Gives back the spare blocks left before the time given.
void FreeSpareBlocks(std::chrono::steady_clock::time_point before) {
    for (auto it = SpareBlocks.begin(); it != SpareBlocks.end();)
        if ((*it)->Left < before) {
            FreeBlock(*it);
            it = SpareBlocks.erase(it);
        } else {
            ++it;
        }
}

// n blocks: spare ones first, the others mapped together (each given back on its own later).
// Fewer when memory cannot be mapped. Blocks filled whole at once (pages read ahead together, or
// taken by a large write) ask for large pages; a block whose pages are taken one by one otherwise
// does not, so that a few pages in it hold only their own memory.
std::vector<TPageBlock*> TakeBlocks(size_t n, bool large) {
    std::vector<TPageBlock*> out;
    while (out.size() < n && !SpareBlocks.empty()) {
        out.push_back(SpareBlocks.back());
        SpareBlocks.pop_back();
    }
    if (out.size() == n) return out;
    // Mapped with room to start on a large page boundary; the room is given back.
    const size_t bytes = (n - out.size()) * kBlockBytes, room = bytes + kBlockBytes;
    void* map = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return out;
    auto* base = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(map) + kBlockBytes - 1) & ~(kBlockBytes - 1));
    const size_t head = size_t(base - static_cast<uint8_t*>(map)), tail = room - head - bytes;
    if (head) munmap(map, head);
    if (tail) munmap(base + bytes, tail);
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    madvise(base, bytes, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#endif
    for (size_t at = 0; at < bytes; at += kBlockBytes) out.push_back(new TPageBlock{base + at, 0, {}});
    return out;
}
// One user of the block less; a block without users becomes a spare one (or goes).
void LeaveBlock(TPageBlock* b) {
    if (--b->Users > 0) return;
    if (SpareBlocks.size() >= kSpareBlocks) {
        FreeBlock(b);
        return;
    }
    b->Left = std::chrono::steady_clock::now();
    SpareBlocks.push_back(b);
}

// The block that pages taken one at a time get their bytes from, in turn, and the next of its
// pages. It counts one user more while it has pages to give.
TPageBlock* OpenBlock = nullptr;
size_t OpenNext = 0;
// While a large write takes its pages (TBulkWrite).
bool BulkWrite = false;

void CloseOpenBlock() {
    if (!OpenBlock) return;
    TPageBlock* b = OpenBlock;
    OpenBlock = nullptr;
    LeaveBlock(b);
}
} // namespace

TBulkWrite::TBulkWrite(int64_t bytes) : Was(BulkWrite) {
    BulkWrite = Was || bytes >= int64_t(kBlockBytes / 4);
}

TBulkWrite::~TBulkWrite() { BulkWrite = Was; }

void TPageBytesFree::operator()(uint8_t* bytes) const {
    if (!Block) {
        delete[] bytes;
        return;
    }
    LeaveBlock(Block);
}

namespace {
// Reads n bytes of the file at offset; what lies past the end or fails to read (a later cached
// read reports it) gives zeros.
void PreadOrZeros(TFileHandle h, uint8_t* out, uint32_t offset, uint32_t n) {
    size_t got = 0;
    while (got < n) {
        const ssize_t r = pread(h, out + got, n - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
    }
    if (got < n) std::memset(out + got, 0, n - got);
}

std::string (*gLaunchFile)(const std::string&, const std::string&) = &LaunchFile;
std::string (*gLaunchArgs)(const std::string&, const std::vector<std::string>&) = &LaunchFileArgs;
std::string (*gOpenArgs)(const std::string&, const std::vector<std::string>&) = &OpenFileArgs;
} // namespace

void SetLaunchArgsHandler(std::string (*handler)(const std::string&, const std::vector<std::string>&)) {
    gLaunchArgs = handler ? handler : &LaunchFileArgs;
    gOpenArgs = handler ? handler : &OpenFileArgs;
}

void SetLaunchFileHandler(std::string (*handler)(const std::string&, const std::string&)) {
    gLaunchFile = handler;
}

// ---------------------------------------------------------------------------------------------
// TFileExecTh

TFileExecTh::TFileExecTh(const std::string& fileName, const std::string& params)
    : FileName(fileName), Params(params) {}

TFileExecTh::TFileExecTh(const std::string& fileName, const std::vector<std::string>& args, bool openOnly)
    : FileName(fileName), Args(args), HasArgs(true), OpenOnly(openOnly) {}

TFileExecTh::~TFileExecTh() {
    if (Thread.joinable()) Thread.join();
}

void TFileExecTh::Start() {
    BusyFlag.store(true, std::memory_order_release);
    Thread = std::thread([this] { Execute(); });
}

void TFileExecTh::Execute() {
    std::string err;
    if (OpenOnly) {
        if (gOpenArgs) err = gOpenArgs(FileName, Args);
    } else if (HasArgs) {
        if (gLaunchArgs) err = gLaunchArgs(FileName, Args);
    } else if (gLaunchFile) {
        err = gLaunchFile(FileName, Params);
    }
    ErrorText = err;
    BusyFlag.store(false, std::memory_order_release);
}

// ---------------------------------------------------------------------------------------------
// TFileM

int64_t TFileM::BudgetBytes(uint64_t physicalBytes) {
    uint64_t b = physicalBytes / 10 * 4 + (physicalBytes % 10) * 4 / 10;
    if (b > 0x800000) b = 0x8000000;
    return static_cast<int64_t>(b);
}

TFileM::TFileM() {
    // The queue's lock lives in the application state: made first, it outlives this cache.
    (void)App();
    long pages = sysconf(_SC_PHYS_PAGES);
    long psize = sysconf(_SC_PAGE_SIZE);
    uint64_t phys = (pages > 0 && psize > 0) ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(psize) : 0;
    int64_t b = BudgetBytes(phys);
    PageBudget = static_cast<int32_t>(b / PageSize);
    if (b < 0x600000) {
        StoreError("メモリが少なすぎます。");
        MainForm().PostCommand(9, nullptr, 0);   // end the program
    }
}

TFileM::~TFileM() {
    EndPeeks();
    {
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        ExecQueue.clear();
    }
    if (ExecThread) {
        for (int i = 0; i < 100 && ExecThread->Busy(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ExecThread.reset();
    }
    for (TCachePage* p : Pages) delete p;
    Pages.clear();
    CloseOpenBlock();
    FreeSpareBlocks(std::chrono::steady_clock::time_point::max());
    ReadList.clear();
    DirtyList.clear();
    Index.clear();
}

TCachePage* TFileM::Find(TFileHandle h, int32_t page) {
    auto it = Index.find(MakeKey(h, page));
    if (it == Index.end()) return nullptr;
    TCachePage* p = it->second;
    if (p->Pending) {
        // Queued for a read ahead: read now, and left out of the queued reads.
        const auto q = std::find(PrefetchQueue.begin(), PrefetchQueue.end(), p);
        if (q != PrefetchQueue.end()) PrefetchQueue.erase(q);
        p->Pending = false;
        GiveBytes(p);
        LoadPage(p);
        ToRead(p);
    }
    return p;
}

void TFileM::Bind(TCachePage* p, TFileHandle h, int32_t page) {
    p->Handle = h;
    p->PageNo = page;
    Index[MakeKey(h, page)] = p;
}

void TFileM::Unbind(TCachePage* p) {
    if (p->Pending) {
        const auto q = std::find(PrefetchQueue.begin(), PrefetchQueue.end(), p);
        if (q != PrefetchQueue.end()) PrefetchQueue.erase(q);
        p->Pending = false;
    }
    if (p->Handle >= 0) {
        auto it = Index.find(MakeKey(p->Handle, p->PageNo));
        if (it != Index.end() && it->second == p) Index.erase(it);
    }
    p->Handle = -1;
    p->PageNo = 0;
}

void TFileM::ToRead(TCachePage* p) {
    if (p->InRead) ReadList.erase(p->ReadIt);
    p->ReadIt = ReadList.insert(ReadList.end(), p);
    p->InRead = true;
}

void TFileM::ToDirty(TCachePage* p) {
    // Already the last dirty page (small writes one after another): nothing moves.
    if (p->InDirty && std::next(p->DirtyIt) == DirtyList.end()) return;
    if (p->InDirty) DirtyList.erase(p->DirtyIt);
    p->DirtyIt = DirtyList.insert(DirtyList.end(), p);
    p->InDirty = true;
}

void TFileM::OffRead(TCachePage* p) {
    if (p->InRead) ReadList.erase(p->ReadIt);
    p->InRead = false;
}

void TFileM::OffDirty(TCachePage* p) {
    if (p->InDirty) DirtyList.erase(p->DirtyIt);
    p->InDirty = false;
}

void TFileM::FreePage(TCachePage* p) {
    OffRead(p);
    OffDirty(p);
    Unbind(p);
    Pages.erase(p->PageIt);
    delete p;
}

void TFileM::GiveBytes(TCachePage* p) {
    if (p->Data) return;
    if (!OpenBlock) {
        const std::vector<TPageBlock*> b = TakeBlocks(1, BulkWrite);
        if (!b.empty()) {
            OpenBlock = b[0];
            OpenBlock->Users = 1;
            OpenNext = 0;
        }
    }
    if (!OpenBlock) {
        p->Data = std::unique_ptr<uint8_t[], TPageBytesFree>(new uint8_t[PageSize]);
        return;
    }
    p->Data = std::unique_ptr<uint8_t[], TPageBytesFree>(
        static_cast<uint8_t*>(OpenBlock->Map) + OpenNext * size_t(PageSize), TPageBytesFree{OpenBlock});
    // Present at once: one call in place of a fault for each of its small pages as a read fills
    // it (the pages a document icon read came in about half the time).
    PrefaultPages(p->Data.get(), size_t(PageSize));
    ++OpenBlock->Users;
    if (++OpenNext == kBlockPages) CloseOpenBlock();
}

TCachePage* TFileM::TakePage(bool withBytes) {
    if (static_cast<int64_t>(Pages.size()) < PageBudget) {
        auto* p = new TCachePage;
        if (withBytes) GiveBytes(p);
        p->PageIt = Pages.insert(Pages.end(), p);
        return p;
    }
    // Recycle from the longer list. A dirty page that cannot be written back is kept (its data
    // would be lost otherwise); another candidate is tried, and when none can be freed the
    // cache grows past its budget for now.
    TCachePage* victim = nullptr;
    if (ReadList.size() > DirtyList.size()) {
        for (auto it = ReadList.begin(); it != ReadList.end() && !victim; ++it) {
            TCachePage* p = *it;
            if (p->InDirty && !FlushPage(p)) continue;
            victim = p;
        }
    } else {
        for (auto it = DirtyList.begin(); it != DirtyList.end() && !victim;) {
            TCachePage* p = *it;
            ++it;   // writing back takes the page off the dirty list
            if (!FlushPage(p)) continue;
            victim = p;
        }
    }
    if (!victim) {
        // Pages in neither list (allocated, unbound) are free for use.
        for (TCachePage* p : Pages)
            if (!p->InRead && !p->InDirty && !p->Pending) { victim = p; break; }
    }
    if (!victim) {
        auto* p = new TCachePage;
        if (withBytes) GiveBytes(p);
        p->PageIt = Pages.insert(Pages.end(), p);
        return p;
    }
    OffRead(victim);
    OffDirty(victim);
    Unbind(victim);
    if (withBytes) GiveBytes(victim);  // (a page queued for a read ahead gets them later)
    return victim;
}

bool TFileM::ReadPageBytes(TCachePage* p, bool lazyZeros) {
    uint8_t* d = p->Data.get();
    size_t got = 0;
    off_t base = static_cast<off_t>(p->PageNo) * PageSize;
    bool failed = false;
    while (got < static_cast<size_t>(PageSize)) {
        ssize_t r = pread(p->Handle, d + got, PageSize - got, base + static_cast<off_t>(got));
        if (r < 0) {
            if (errno == EINTR) continue;
            failed = true;
            break;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    p->Filled = static_cast<uint32_t>(got);
    if (!lazyZeros) Complete(p);
    return !failed;
}

void TFileM::Complete(TCachePage* p) {
    if (p->Filled >= static_cast<uint32_t>(PageSize)) return;
    std::memset(p->Data.get() + p->Filled, 0, PageSize - p->Filled);
    p->Filled = PageSize;
}

void TFileM::LoadPage(TCachePage* p, bool forWrite) {
    ++PageLoads;
    if (!ReadPageBytes(p, forWrite)) StoreError("読み込みエラー #1");
}

void TFileM::Prefetch(TFileHandle h, uint32_t offset, uint32_t n) {
    if (h < 0 || n == 0) return;
    const int32_t first = static_cast<int32_t>(offset / PageSize);
    const int32_t last = static_cast<int32_t>((uint64_t(offset) + n - 1) / PageSize);
    for (int32_t page = first; page <= last; ++page) {
        if (Index.count(MakeKey(h, page))) continue;
        if (static_cast<int64_t>(Pages.size()) >= PageBudget) return;
        TCachePage* p = TakePage(false);
        Bind(p, h, page);
        p->Pending = true;
        PrefetchQueue.push_back(p);
    }
}

void TFileM::RunPrefetch() {
    const int32_t reads = PlanPrefetch();
    RunParallel(reads, [this](int32_t r) { ReadPlanned(r); });
    EndPrefetch();
}

int32_t TFileM::PlanPrefetch() {
    Planned.clear();
    PlannedRuns.clear();
    PlannedFailed.clear();
    if (PrefetchQueue.empty()) return 0;
    Planned.swap(PrefetchQueue);
    // Pages that follow one another in a file come in one read (up to 1 MB), straight into
    // their buffers.
    std::sort(Planned.begin(), Planned.end(), [](const TCachePage* a, const TCachePage* b) {
        return a->Handle != b->Handle ? a->Handle < b->Handle : a->PageNo < b->PageNo;
    });
    for (size_t k = 0; k < Planned.size(); ++k)
        if (k == 0 || Planned[k]->Handle != Planned[k - 1]->Handle || Planned[k]->PageNo != Planned[k - 1]->PageNo + 1 ||
            k - PlannedRuns.back() >= 16)
            PlannedRuns.push_back(k);
    PlannedRuns.push_back(Planned.size());
    PlannedFailed.assign(PlannedRuns.size() - 1, 0);
    // Pages new to the cache get their bytes here, 32 to a block; those left over (and all
    // when no memory can be mapped) get their own.
    std::vector<TCachePage*> fresh;
    for (TCachePage* p : Planned)
        if (!p->Data) fresh.push_back(p);
    const std::vector<TPageBlock*> blocks = TakeBlocks(fresh.size() / kBlockPages, true);
    for (size_t k = 0; k < blocks.size() * kBlockPages; ++k) {
        TPageBlock* block = blocks[k / kBlockPages];
        fresh[k]->Data = std::unique_ptr<uint8_t[], TPageBytesFree>(
            static_cast<uint8_t*>(block->Map) + (k % kBlockPages) * size_t(PageSize), TPageBytesFree{block});
        ++block->Users;
    }
    for (TCachePage* p : Planned) {
        GiveBytes(p);
        p->Filled = PageSize;  // read whole (zeros past the end)
    }
    return int32_t(PlannedRuns.size() - 1);
}

int64_t TFileM::PlannedBytes(int32_t r) const {
    return int64_t(PlannedRuns[size_t(r) + 1] - PlannedRuns[size_t(r)]) * PageSize;
}

void TFileM::ReadPlanned(int32_t r) {
    const size_t first = PlannedRuns[size_t(r)], end = PlannedRuns[size_t(r) + 1];
    iovec parts[16];
    for (size_t k = first; k < end; ++k) parts[k - first] = iovec{Planned[k]->Data.get(), size_t(PageSize)};
    const size_t total = (end - first) * size_t(PageSize);
    const off_t base = static_cast<off_t>(Planned[first]->PageNo) * PageSize;
    size_t got = 0;
    while (got < total) {
        // The pieces still to fill: the first one partly when a read stopped inside it.
        const size_t page = got / size_t(PageSize), in = got % size_t(PageSize);
        iovec left[16];
        const size_t n = end - first - page;
        for (size_t j = 0; j < n; ++j) left[j] = parts[page + j];
        left[0].iov_base = static_cast<uint8_t*>(left[0].iov_base) + in;
        left[0].iov_len -= in;
        const ssize_t got1 = preadv(Planned[first]->Handle, left, int(n), base + off_t(got));
        if (got1 < 0 && errno == EINTR) continue;
        if (got1 < 0) PlannedFailed[size_t(r)] = 1;
        if (got1 <= 0) break;
        got += size_t(got1);
    }
    // Past the end of the file (or after a failed read): zeros.
    for (size_t k = got / size_t(PageSize); k < end - first; ++k) {
        const size_t in = k == got / size_t(PageSize) ? got % size_t(PageSize) : 0;
        std::memset(Planned[first + k]->Data.get() + in, 0, size_t(PageSize) - in);
    }
}

void TFileM::EndPrefetch() {
    for (size_t r = 0; r + 1 < PlannedRuns.size(); ++r) {
        for (size_t k = PlannedRuns[r]; k < PlannedRuns[r + 1]; ++k) {
            TCachePage* p = Planned[k];
            p->Pending = false;
            ++PageLoads;
            ToRead(p);
        }
        if (PlannedFailed[r]) StoreError("読み込みエラー #1");
    }
    Planned.clear();
    PlannedRuns.clear();
    PlannedFailed.clear();
}

const uint8_t* TFileM::LoadedPage(TFileHandle h, int32_t page) const {
    const auto it = Index.find(MakeKey(h, page));
    return it == Index.end() || it->second->Pending ? nullptr : it->second->Data.get();
}

bool TFileM::FlushPage(TCachePage* p) {
    if (!p->InDirty) return true;
    // The file changes under the fetched peeks.
    if (PeekMode == 2) EndPeeks();
    ++PageWrites;
    if (WriteBackHook) WriteBackHook(p->Handle);
    Complete(p);
    off_t base = static_cast<off_t>(p->PageNo) * PageSize;
    size_t done = 0;
    while (done < static_cast<size_t>(PageSize)) {
        ssize_t r = pwrite(p->Handle, p->Data.get() + done, PageSize - done, base + static_cast<off_t>(done));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // The page stays dirty: its bytes are not lost, and the saver learns of the failure.
            bool first = WriteErrors.insert(p->Handle).second;
            if (first) StoreError(r < 0 ? "書き込みエラー #1" : "書き込みエラー #2");
            return false;
        }
        done += static_cast<size_t>(r);
    }
    OffDirty(p);
    return true;
}

void TFileM::CachedRead(TFileHandle h, void* buf, uint32_t offset, uint32_t n) {
    auto* out = static_cast<uint8_t*>(buf);
    while (n > 0) {
        int32_t page = static_cast<int32_t>(offset / PageSize);
        uint32_t in = offset % PageSize;
        uint32_t chunk = std::min<uint32_t>(n, PageSize - in);
        TCachePage* p = Find(h, page);
        if (p) {
            ToRead(p);
        } else {
            p = TakePage();
            Bind(p, h, page);
            LoadPage(p);
            ToRead(p);
        }
        Complete(p);
        std::memcpy(out, p->Data.get() + in, chunk);
        out += chunk;
        offset += chunk;
        n -= chunk;
    }
}

const uint8_t* TFileM::CachedSpan(TFileHandle h, uint32_t offset, uint32_t n, uint32_t& got) {
    const int32_t page = static_cast<int32_t>(offset / PageSize);
    const uint32_t in = offset % PageSize;
    TCachePage* p = Find(h, page);
    if (!p) {
        p = TakePage();
        Bind(p, h, page);
        LoadPage(p);
    }
    ToRead(p);
    Complete(p);
    got = std::min<uint32_t>(n, PageSize - in);
    return p->Data.get() + in;
}

void TFileM::PeekRead(TFileHandle h, void* buf, uint32_t offset, uint32_t n) {
    auto* out = static_cast<uint8_t*>(buf);
    while (n > 0) {
        const int32_t page = static_cast<int32_t>(offset / PageSize);
        const uint32_t in = offset % PageSize;
        uint32_t chunk = std::min<uint32_t>(n, PageSize - in);
        if (TCachePage* p = Find(h, page)) {
            // While recording the bytes do not matter.
            if (PeekMode == 1) {
                std::memset(out, 0, chunk);
            } else {
                Complete(p);
                std::memcpy(out, p->Data.get() + in, chunk);
            }
        } else {
            // The bytes of the following pages that are not cached either come in the same read.
            for (int32_t next = page + 1; chunk < n && !Find(h, next); ++next)
                chunk = std::min<uint32_t>(n, chunk + PageSize);
            if (PeekMode == 1) {
                NotePeek(h, offset, chunk);
                std::memset(out, 0, chunk);
            } else if (PeekMode != 2 || !FetchedPeek(h, out, offset, chunk)) {
                PreadOrZeros(h, out, offset, chunk);
            }
        }
        out += chunk;
        offset += chunk;
        n -= chunk;
    }
}

void TFileM::RecordPeeks(unsigned helpers, size_t expected) {
    EndPeeks();
    PeekLate.clear();
    PeekPos = 0;
    PeekNext.store(0, std::memory_order_relaxed);
    PeekTaken.store(0, std::memory_order_relaxed);
    PeekPublished.store(0, std::memory_order_relaxed);
    PeekStop.store(false, std::memory_order_relaxed);
    PeekCursor = 0;
    // Room for the spans expected, so that the list does not move while helpers read it.
    const size_t room = std::max<size_t>(expected, 256);
    if (!PeekRing) PeekRing.reset(new (std::nothrow) uint8_t[PeekRingSize]);
    if (PeekStateSize < room) {
        PeekState.reset(new (std::nothrow) std::atomic<uint8_t>[room]);
        PeekStateSize = PeekState ? room : 0;
    }
    if (!PeekRing || !PeekState) return; // peeks read the file as usual
    for (size_t i = 0; i < PeekStateSize; ++i) PeekState[i].store(0, std::memory_order_relaxed);
    try {
        PeekSpans.reserve(PeekStateSize);
    } catch (const std::bad_alloc&) {
        return;
    }
    PeekMode = 1;
    PeekRecording.store(true, std::memory_order_relaxed);
    // A few spans are not worth a thread.
    PeekHelperCount = expected >= 64 ? helpers : 0;
    StartPeekHelpers(PeekHelperCount);
}

void TFileM::NotePeek(TFileHandle h, uint32_t offset, uint32_t n) {
    TPeekSpan s{h, offset, n, kDirect};
    // Places in the ring, one after the other; a span that would cross the ring's end starts
    // it again. Spans longer than half the ring are read when asked for.
    if (n <= PeekRingSize / 2) {
        if (PeekPos % PeekRingSize + n > PeekRingSize) PeekPos += PeekRingSize - PeekPos % PeekRingSize;
        s.Pos = PeekPos;
        PeekPos += n;
    }
    if (PeekLate.empty() && PeekSpans.size() < PeekStateSize) {
        PeekSpans.push_back(s);
        PeekPublished.store(PeekSpans.size(), std::memory_order_release);
    } else {
        PeekLate.push_back(s);
    }
}

void TFileM::StartPeekHelpers(unsigned count) {
    for (unsigned k = 0; k < count; ++k) {
        try {
            PeekHelpers.emplace_back([this] {
                for (;;) {
                    size_t i = PeekNext.load(std::memory_order_relaxed);
                    if (i < PeekPublished.load(std::memory_order_acquire)) {
                        if (PeekNext.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) ClaimPeek(i, true);
                    } else if (!PeekRecording.load(std::memory_order_acquire) || PeekStop.load(std::memory_order_relaxed)) {
                        return;
                    } else {
                        // Ahead of the recording: a short rest leaves the processor to it.
                        std::this_thread::sleep_for(std::chrono::microseconds(20));
                    }
                }
            });
        } catch (const std::system_error&) {
            break; // no thread to be had: the drawing reads the spans itself
        }
    }
}

size_t TFileM::FetchPeeks() {
    if (PeekMode != 1) return 0;
    PeekMode = 0;
    if (!PeekLate.empty()) {
        // More spans than room was made for: the helpers stop while the list grows.
        PeekRecording.store(false, std::memory_order_release);
        PeekStop.store(true, std::memory_order_relaxed);
        for (std::thread& t : PeekHelpers) t.join();
        PeekHelpers.clear();
        PeekStop.store(false, std::memory_order_relaxed);
        const size_t was = PeekSpans.size(), n = was + PeekLate.size();
        std::unique_ptr<std::atomic<uint8_t>[]> state(new (std::nothrow) std::atomic<uint8_t>[n]);
        try {
            if (!state) throw std::bad_alloc();
            PeekSpans.insert(PeekSpans.end(), PeekLate.begin(), PeekLate.end());
        } catch (const std::bad_alloc&) {
            EndPeeks();
            return 0;
        }
        // A span a helper gave up while it waited for room is free again.
        for (size_t i = 0; i < n; ++i) {
            const uint8_t at = i < was ? PeekState[i].load(std::memory_order_relaxed) : uint8_t(0);
            state[i].store(at == 2 ? 2 : 0, std::memory_order_relaxed);
        }
        PeekNext.store(0, std::memory_order_relaxed);
        PeekState = std::move(state);
        PeekStateSize = n;
        PeekLate.clear();
        PeekPublished.store(n, std::memory_order_release);
        StartPeekHelpers(PeekHelperCount);
    }
    PeekRecording.store(false, std::memory_order_release);
    const size_t n = PeekSpans.size();
    if (n == 0) {
        EndPeeks();
        return 0;
    }
    PeekMode = 2;
    // Without helpers the spans the ring holds are read here and now, the rest as the drawing
    // asks for them.
    if (PeekHelpers.empty()) {
        for (size_t i = 0; i < n; ++i)
            if (PeekSpans[i].Pos != kDirect && !ClaimPeek(i, false)) break;
        PeekNext.store(n, std::memory_order_relaxed);
    }
    return n;
}

bool TFileM::InSystemCache(TFileHandle h) {
    struct stat st {};
    if (h < 0 || fstat(h, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const size_t bytes = size_t(st.st_size);
    void* map = mmap(nullptr, bytes, PROT_READ, MAP_SHARED, h, 0);
    if (map == MAP_FAILED) return false;
    const size_t page = size_t(sysconf(_SC_PAGE_SIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    const bool known = mincore(map, bytes, in.data()) == 0;
    munmap(map, bytes);
    return known && std::all_of(in.begin(), in.end(), [](unsigned char c) { return (c & 1) != 0; });
}

size_t TFileM::AdvisePeeks() {
    if (PeekMode != 1) return 0;
    PeekMode = 0;
    PeekRecording.store(false, std::memory_order_release);
    size_t n = 0;
    // Spans one after the other in a file are asked for together.
    auto advise = [this, &n](const std::vector<TPeekSpan>& spans) {
        for (size_t i = 0; i < spans.size();) {
            const TPeekSpan& s = spans[i];
            uint64_t end = uint64_t(s.Offset) + s.Length;
            size_t j = i + 1;
            for (; j < spans.size() && spans[j].Handle == s.Handle && spans[j].Offset >= s.Offset &&
                   spans[j].Offset <= end + 4096;
                 ++j)
                end = std::max<uint64_t>(end, uint64_t(spans[j].Offset) + spans[j].Length);
            posix_fadvise(s.Handle, off_t(s.Offset), off_t(end - s.Offset), POSIX_FADV_WILLNEED);
            ++n;
            ++PeeksAdvised;
            i = j;
        }
    };
    advise(PeekSpans);
    advise(PeekLate);
    EndPeeks();
    return n;
}

bool TFileM::PeekRoom(size_t i) const {
    const TPeekSpan& s = PeekSpans[i];
    return s.Pos + s.Length <= PeekTaken.load(std::memory_order_acquire) + PeekRingSize;
}

bool TFileM::ClaimPeek(size_t i, bool wait) {
    const TPeekSpan& s = PeekSpans[i];
    if (s.Pos == kDirect || (!wait && !PeekRoom(i))) return false;
    uint8_t free = 0;
    if (!PeekState[i].compare_exchange_strong(free, 1, std::memory_order_acq_rel)) return false;
    while (!PeekRoom(i)) {
        if (PeekStop.load(std::memory_order_relaxed)) return true; // nobody takes it any more
        std::this_thread::sleep_for(std::chrono::microseconds(20)); // ahead of the drawing
    }
    PreadOrZeros(s.Handle, PeekRing.get() + s.Pos % PeekRingSize, s.Offset, s.Length);
    PeekState[i].store(2, std::memory_order_release);
    return true;
}

void TFileM::EndPeeks() {
    // Helpers still reading, or waiting for room in the ring, stop.
    PeekStop.store(true, std::memory_order_relaxed);
    PeekRecording.store(false, std::memory_order_relaxed);
    for (std::thread& t : PeekHelpers) t.join();
    PeekHelpers.clear();
    PeekMode = 0;
    PeekSpans.clear();
    PeekLate.clear();
    PeekPublished.store(0, std::memory_order_relaxed);
    PeekCursor = 0;
}

bool TFileM::FetchedPeek(TFileHandle h, uint8_t* out, uint32_t offset, uint32_t n) {
    // The drawing asks in the order noted; a span or two may come otherwise (pages the
    // drawing loaded meanwhile): the next few are looked at.
    for (size_t i = PeekCursor; i < PeekSpans.size() && i < PeekCursor + 4; ++i) {
        const TPeekSpan& s = PeekSpans[i];
        if (s.Handle != h || s.Offset != offset || s.Length != n) continue;
        // The spans passed over are not asked for: nobody reads them any more, and their
        // places in the ring come free once a thread reading one has finished.
        for (size_t j = PeekCursor; j < i; ++j) {
            uint8_t free = 0;
            if (!PeekState[j].compare_exchange_strong(free, 2, std::memory_order_acq_rel))
                while (PeekState[j].load(std::memory_order_acquire) != 2) std::this_thread::yield();
            if (PeekSpans[j].Pos != kDirect)
                PeekTaken.store(PeekSpans[j].Pos + PeekSpans[j].Length, std::memory_order_release);
        }
        PeekCursor = i + 1;
        if (s.Pos == kDirect) {
            PreadOrZeros(h, out, offset, n);
            return true;
        }
        // The spans before it are taken, so it has room; while a helper reads it, this thread
        // reads the next span nobody took that has room.
        if (!ClaimPeek(i, false)) {
            while (PeekState[i].load(std::memory_order_acquire) != 2) {
                size_t next = PeekNext.load(std::memory_order_relaxed);
                if (next < PeekSpans.size() && PeekRoom(next) &&
                    PeekNext.compare_exchange_weak(next, next + 1, std::memory_order_relaxed))
                    ClaimPeek(next, false);
                else
                    std::this_thread::yield();
            }
        }
        std::memcpy(out, PeekRing.get() + s.Pos % PeekRingSize, n);
        PeekTaken.store(s.Pos + n, std::memory_order_release);
        ++PeeksFetched;
        return true;
    }
    return false;
}

void TFileM::CachedWrite(TFileHandle h, const void* buf, uint32_t offset, uint32_t n) {
    auto* src = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        int32_t page = static_cast<int32_t>(offset / PageSize);
        uint32_t in = offset % PageSize;
        uint32_t chunk = std::min<uint32_t>(n, PageSize - in);
        TCachePage* p = Find(h, page);
        if (p) {
            ToDirty(p);
        } else {
            p = TakePage();
            Bind(p, h, page);
            // A page written whole needs nothing of the file; one written in part is read, what
            // lies past the end of the file left to the writes that follow.
            p->Filled = PageSize;
            if (in != 0 || chunk < static_cast<uint32_t>(PageSize)) LoadPage(p, true);
            ToDirty(p);
        }
        if (p->Filled < in) std::memset(p->Data.get() + p->Filled, 0, in - p->Filled);
        std::memcpy(p->Data.get() + in, src, chunk);
        p->Filled = std::max(p->Filled, in + chunk);
        src += chunk;
        offset += chunk;
        n -= chunk;
    }
}

bool TFileM::FlushFile(TFileHandle h) {
    bool ok = true;
    std::vector<TCachePage*> dirty;
    for (TCachePage* p : DirtyList)
        if (p->Handle == h) dirty.push_back(p);
    for (TCachePage* p : dirty)
        if (!FlushPage(p)) ok = false;
    return ok;
}

bool TFileM::DropPages(TFileHandle h, bool writeBack, int32_t fromPage) {
    // A file's pages go before the file is closed or replaced: its handle may come back for
    // another file.
    if (PeekMode != 0) EndPeeks();
    bool ok = true;
    std::vector<TCachePage*> mine;
    for (TCachePage* p : Pages)
        if (p->Handle == h && p->PageNo >= fromPage) mine.push_back(p);
    for (TCachePage* p : mine) {
        if (writeBack && p->InDirty && !FlushPage(p)) {
            ok = false;
            continue;   // keep the unwritten page
        }
        FreePage(p);
    }
    return ok;
}

bool TFileM::TakeWriteError(TFileHandle h) { return WriteErrors.erase(h) > 0; }

bool TFileM::FlushAll() {
    bool ok = true;
    std::vector<TCachePage*> dirty(DirtyList.begin(), DirtyList.end());
    for (TCachePage* p : dirty)
        if (!FlushPage(p)) ok = false;
    return ok;
}

void TFileM::RegisterFile(TPFile* f) { Files.push_back(f); }

void TFileM::ReleaseFile(TPFile* f) {
    if (f->DocHandle >= 0 && !DropPages(f->DocHandle, true)) DropPages(f->DocHandle, false);
    if (f->ScratchHandle >= 0) DropPages(f->ScratchHandle, false);
    Files.erase(std::remove(Files.begin(), Files.end(), f), Files.end());
}

void TFileM::QueueRequest(TExecRequest request) {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    for (auto& e : ExecQueue)
        if (CompareNoCase(e.File, request.File) == 0) return;
    ExecQueue.push_back(std::move(request));
}

void TFileM::QueueExec(const std::string& file, const std::string& params) {
    TExecRequest r;
    r.File = file;
    r.Params = params;
    QueueRequest(std::move(r));
}

void TFileM::QueueExecArgs(const std::string& file, const std::vector<std::string>& args) {
    TExecRequest r;
    r.File = file;
    r.Args = args;
    r.HasArgs = true;
    QueueRequest(std::move(r));
}

void TFileM::QueueOpenArgs(const std::string& file, const std::vector<std::string>& args) {
    TExecRequest r;
    r.File = file;
    r.Args = args;
    r.HasArgs = true;
    r.OpenOnly = true;
    QueueRequest(std::move(r));
}

size_t TFileM::ExecQueueSize() const {
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    return ExecQueue.size();
}

void TFileM::FileTimerTimer() {
    // Spare page blocks unused for a second are given back.
    if (!SpareBlocks.empty()) FreeSpareBlocks(std::chrono::steady_clock::now() - std::chrono::seconds(1));
    if (DirtyList.size() > 15) {
        TCachePage* p = DirtyList.front();
        if (FlushPage(p)) {
            if (!p->InRead) FreePage(p);
        } else {
            ToDirty(p);   // retry later, after the other pages
        }
    }
    // Scripts of worker threads may queue requests meanwhile: the queue is read under the lock,
    // the launch and the error box happen outside it.
    std::unique_lock<std::recursive_mutex> lock(App().RunLock);
    if (!ExecQueue.empty()) {
        if (!ExecThread) {
            const TExecRequest& r = ExecQueue.front();
            ExecThread = r.HasArgs ? std::make_unique<TFileExecTh>(r.File, r.Args, r.OpenOnly)
                                   : std::make_unique<TFileExecTh>(r.File, r.Params);
            lock.unlock();
            ExecThread->Start();
        } else if (!ExecThread->Busy()) {
            std::string err = ExecThread->ErrorText;
            ExecQueue.pop_front();
            lock.unlock();
            ExecThread.reset();
            if (!err.empty()) StoreError(err);
        }
    } else if (ExecThread && !ExecThread->Busy()) {
        lock.unlock();
        ExecThread.reset();
    }
}

size_t TFileM::ReleaseCleanPages() {
    size_t n = 0;
    for (auto it = Pages.begin(); it != Pages.end();) {
        TCachePage* p = *it;
        ++it;  // freeing takes the page out of the list
        if (p->InDirty || p->Pending) continue;
        // A page whose block others still hold hands its memory back itself (a block's places
        // are taken in turn and never again, so nothing else would use them).
        const TPageBlock* block = p->Data ? p->Data.get_deleter().Block : nullptr;
        if (block && block->Users > 1) madvise(p->Data.get(), PageSize, MADV_DONTNEED);
        FreePage(p);
        ++n;
    }
    CloseOpenBlock();
    FreeSpareBlocks(std::chrono::steady_clock::time_point::max());
    return n;
}

TFileM& FileM() {
    // Made once, with its release at rest.
    static TFileM& instance = [] () -> TFileM& {
        static TFileM made;
        AddRestRelease([] { FileM().ReleaseCleanPages(); });
        return made;
    }();
    return instance;
}

TPFile* NewPFile(const std::string& path) {
    auto* f = new TPFile(path);
    FileM().RegisterFile(f);
    return f;
}
