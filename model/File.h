// Page cache of the container files, registry of open containers and the file-open queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

class TPFile;

// A file handle of the page cache is a POSIX file descriptor.
using TFileHandle = int;

// The bytes of a cache page: an allocation of its own, or a share of a block made for many
// pages read ahead together (the block goes with its last page).
struct TPageBlock;
struct TPageBytesFree {
    TPageBlock* Block = nullptr;
    void operator()(uint8_t* bytes) const;
};

// One 64 KB page of a file.
struct TCachePage {
    TFileHandle Handle = -1;
    int32_t PageNo = 0;                 // file offset / 65,536
    std::unique_ptr<uint8_t[], TPageBytesFree> Data;    // 65,536 bytes (null while queued)
    // The bytes from Filled on are zeros not yet put into Data: a page that lay past the end of
    // its file when a write took it in is filled by the writes (and zeros where they leave a gap)
    // and the rest only when its bytes are read or written back. Stream pieces cover only bytes
    // written, which lie below it.
    uint32_t Filled = 65536;
    bool InRead = false, InDirty = false;
    bool Pending = false;               // queued for a read ahead, not read yet
    std::list<TCachePage*>::iterator ReadIt, DirtyIt, PageIt;
};

// Worker thread that opens one file with its associated program.
class TFileExecTh {
public:
    TFileExecTh(const std::string& fileName, const std::string& params);
    // Passes the arguments one by one, as given (no splitting of a command-line text).
    TFileExecTh(const std::string& fileName, const std::vector<std::string>& args, bool openOnly = false);
    ~TFileExecTh();   // waits for the thread to end
    void Start();
    bool Busy() const { return BusyFlag.load(std::memory_order_acquire); }

    std::string FileName, Params, ErrorText;
    std::vector<std::string> Args;
    bool HasArgs = false;
    bool OpenOnly = false;   // handed to the desktop's opener, never started as a program
    // Set before the thread starts, cleared by the thread as its last action; the texts are read
    // only after it is clear.
    std::atomic<bool> BusyFlag{true};

private:
    void Execute();
    std::thread Thread;
};

class TFileM {
public:
    static constexpr int PageSize = 65536;
    static constexpr int32_t DefaultCacheLimit = 1073741824;

    TFileM();
    ~TFileM();

    // Copies n bytes of the file from offset through the cache (bytes past the end read as 0).
    void CachedRead(TFileHandle h, void* buf, uint32_t offset, uint32_t n);
    // As CachedRead, but a page that is not cached is read from the file for just these bytes
    // and not kept (small scattered reads). Dirty pages are always cached, so the file holds the
    // current bytes of every page that is not.
    void PeekRead(TFileHandle h, void* buf, uint32_t offset, uint32_t n);
    // Peeks gathered ahead of a drawing that makes many small ones (the document icon): while
    // recording, PeekRead notes the spans it would read from the file and gives zeros instead,
    // and helper threads (as many as asked for, when expected spans are worth them) read the
    // spans noted so far; FetchPeeks ends the recording and returns how many spans there are
    // (without helpers it reads what the ring holds itself). Until EndPeeks, a PeekRead asking
    // for the next span noted takes its bytes as fetched, or reads it itself when no helper has
    // come to it yet; any other peek reads the file as usual. Cached pages are still taken from
    // the cache, and a write-back of a page forgets the fetched spans (the file changes under
    // them).
    void RecordPeeks(unsigned helpers = 0, size_t expected = 0);
    size_t FetchPeeks();
    void EndPeeks();
    // Ends the recording (started without helpers) and asks the system to read the spans noted
    // into its own cache in the background, nearby spans together; later peeks read the file
    // as usual. Returns how many requests were made.
    size_t AdvisePeeks();
    // Whether every byte of the file is in the system's own cache (reading ahead gains nothing).
    static bool InSystemCache(TFileHandle h);
    // Whether peeks are being recorded: what a drawing makes of the zeros it is given then
    // does not matter, only which peeks it asks for.
    bool RecordingPeeks() const { return PeekMode == 1; }
    // The cached bytes of the file from offset, read in as CachedRead does: a pointer to them
    // and how many follow in the same page (at most n). Valid until the next call on the cache.
    const uint8_t* CachedSpan(TFileHandle h, uint32_t offset, uint32_t n, uint32_t& got);
    // Reading ahead on the worker threads: Prefetch queues the pages holding n bytes of the file
    // from offset that are not cached (as long as the budget has room for them without
    // recycling a page), RunPrefetch reads every queued page, the reads spread over the workers.
    // A queued page asked for before is read at once.
    void Prefetch(TFileHandle h, uint32_t offset, uint32_t n);
    void RunPrefetch();
    // RunPrefetch in steps, for a caller that hands out the reads among jobs of its own:
    // PlanPrefetch takes the queued pages and returns how many reads they make (runs of pages
    // that follow one another, up to 1 MB each; PlannedBytes tells their sizes), ReadPlanned(r)
    // does read r on any thread while the cache stays put, and EndPrefetch marks the pages read.
    // Nothing else may ask the cache for pages between PlanPrefetch and EndPrefetch.
    int32_t PlanPrefetch();
    int64_t PlannedBytes(int32_t r) const;
    void ReadPlanned(int32_t r);
    void EndPrefetch();
    // The bytes of a cached page, or null; changes nothing, so the workers may ask while the
    // cache stays put.
    const uint8_t* LoadedPage(TFileHandle h, int32_t page) const;
    // Copies n bytes into the cached pages; the file is written when the pages are written back.
    void CachedWrite(TFileHandle h, const void* buf, uint32_t offset, uint32_t n);
    // Removes every page of the file (from page fromPage on), writing dirty ones back first when
    // asked to. Returns false when a write-back failed; the failed pages then stay cached and
    // dirty.
    bool DropPages(TFileHandle h, bool writeBack, int32_t fromPage = 0);
    // Writes back every dirty page of the file (pages stay cached). False when one failed.
    bool FlushFile(TFileHandle h);
    // True once a write-back of a page of the file failed since the last call (the flag is
    // cleared by the call). Savers use it to learn of failures of the background write-back.
    bool TakeWriteError(TFileHandle h);

    // Container registry.
    void RegisterFile(TPFile* f);
    void ReleaseFile(TPFile* f);
    const std::vector<TPFile*>& OpenFiles() const { return Files; }

    // Regenerable cache streams (TPFile::AddCacheStream).
    int64_t CacheBytes = 0;
    int64_t CacheLimit = DefaultCacheLimit;

    // File-open queue: one file at a time is opened or started by the file-open thread; a file
    // already queued (name compared without case) is not queued again. QueueExec passes params
    // as a command-line text; QueueExecArgs passes each argument as one, unchanged. Both may be
    // called from any thread (the queue is guarded by App().RunLock).
    void QueueExec(const std::string& file, const std::string& params);
    void QueueExecArgs(const std::string& file, const std::vector<std::string>& args);
    // Queues a file to be handed to the desktop's opener (OpenFileArgs): it is never started as
    // a program, whatever its mode.
    void QueueOpenArgs(const std::string& file, const std::vector<std::string>& args);
    size_t ExecQueueSize() const;
    bool HasExecThread() const { return ExecThread != nullptr; }

    // The 100 ms timer: write-back of one page while more than 15 are dirty, then the queue.
    // The write-back step; the shell calls it every 100 ms while the program runs.
    void FileTimerTimer();
    // Writes back every dirty page of every file (for use without an event loop).
    bool FlushAll();
    // At rest: the pages whose bytes the files hold (read, or written back) give their memory
    // back, with the blocks kept for later pages; the next read takes the bytes from the
    // system's cache again. Pages with changes not yet written stay. Returns how many went.
    size_t ReleaseCleanPages();

    // Statistics and tuning.
    int32_t PageBudget = 0;
    size_t PageCount() const { return Pages.size(); }
    size_t DirtyCount() const { return DirtyList.size(); }
    size_t ReadCount() const { return ReadList.size(); }
    uint64_t PageLoads = 0;         // pages read from files
    uint64_t PageWrites = 0;        // pages written to files
    uint64_t PeeksFetched = 0;      // peeks that found their span fetched ahead
    uint64_t PeeksAdvised = 0;      // requests of AdvisePeeks to the system
    // Test seam: called just before a page is written back to its file.
    void (*WriteBackHook)(TFileHandle h) = nullptr;
    // Computes the budget from physical memory (40 %, 128 MB above 8 MB); shows the
    // memory message and returns false when it is below 6 MB.
    static int64_t BudgetBytes(uint64_t physicalBytes);

private:
    using Key = uint64_t;
    static Key MakeKey(TFileHandle h, int32_t page) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(h)) << 32) | static_cast<uint32_t>(page);
    }
    TCachePage* Find(TFileHandle h, int32_t page);
    // A page to bind: an unused one, a recycled one, or a new one (without its bytes when
    // withBytes is false: a page queued for a read ahead gets them when the reads are planned).
    TCachePage* TakePage(bool withBytes = true);
    static void GiveBytes(TCachePage* p);
    // Reads the page from its file. With forWrite, what lies past the end of the file is left
    // for the writes (Filled) instead of being zero-filled.
    void LoadPage(TCachePage* p, bool forWrite = false);
    // Reads the page's bytes from its file (zeros past the end, or with lazyZeros only noted in
    // Filled); false when the read failed.
    static bool ReadPageBytes(TCachePage* p, bool lazyZeros = false);
    // Puts the zeros a write left to later into the page (Filled becomes the page size).
    static void Complete(TCachePage* p);
    std::vector<TCachePage*> PrefetchQueue;
    // The pages of the planned reads, sorted, the first page of each read (and the end), and
    // which reads failed.
    std::vector<TCachePage*> Planned;
    std::vector<size_t> PlannedRuns;
    std::vector<uint8_t> PlannedFailed;
    bool FlushPage(TCachePage* p);
    void Bind(TCachePage* p, TFileHandle h, int32_t page);
    void Unbind(TCachePage* p);
    void FreePage(TCachePage* p);
    void ToRead(TCachePage* p);
    void ToDirty(TCachePage* p);
    void OffRead(TCachePage* p);
    void OffDirty(TCachePage* p);

    // Spans of the file noted by RecordPeeks. The fetched bytes pass through a ring of
    // PeekRingSize bytes: span i lies at Pos (its place in the ring is Pos % PeekRingSize) and
    // is read only once the drawing has taken the spans before Pos + Length - PeekRingSize.
    // Spans longer than half the ring are read by the drawing itself (Pos is kDirect).
    static constexpr size_t PeekRingSize = 1 << 20;
    static constexpr uint64_t kDirect = ~uint64_t(0);
    struct TPeekSpan {
        TFileHandle Handle;
        uint32_t Offset, Length;
        uint64_t Pos;
    };
    // Copies [offset, offset + n) of the file from the next fetched span when it is that span;
    // false otherwise.
    bool FetchedPeek(TFileHandle h, uint8_t* out, uint32_t offset, uint32_t n);
    // Whether span i's place in the ring is free.
    bool PeekRoom(size_t i) const;
    // Reads span i unless another thread has taken it (a helper waits for its place in the
    // ring, the drawing claims only spans with room); true when this call read it.
    bool ClaimPeek(size_t i, bool wait);
    uint8_t PeekMode = 0; // 0 plain, 1 recording, 2 fetched
    // The ring and the state array stay from one drawing to the next: fresh memory costs more
    // to touch than the reads cost.
    std::vector<TPeekSpan> PeekSpans;
    std::unique_ptr<uint8_t[]> PeekRing;
    std::unique_ptr<std::atomic<uint8_t>[]> PeekState; // per span: 0 free, 1 being read, 2 read
    size_t PeekStateSize = 0;
    // Starts the helpers: they take the spans published so far, in order, until the recording
    // is over and none is left.
    void StartPeekHelpers(unsigned count);
    // Notes a span while recording, with its place in the ring.
    void NotePeek(TFileHandle h, uint32_t offset, uint32_t n);
    std::vector<TPeekSpan> PeekLate;                    // noted past the room reserved
    std::atomic<size_t> PeekPublished{0};               // spans the helpers may take
    std::atomic<bool> PeekRecording{false};
    uint64_t PeekPos = 0;                               // the next span's place in the ring
    unsigned PeekHelperCount = 0;
    std::atomic<size_t> PeekNext{0};                    // the next span a helper takes
    std::atomic<uint64_t> PeekTaken{0};                 // ring position the drawing has taken up to
    std::atomic<bool> PeekStop{false};
    size_t PeekCursor = 0;                              // the next span the drawing asks for
    std::vector<std::thread> PeekHelpers;
    std::list<TCachePage*> ReadList, DirtyList, Pages;
    std::unordered_map<Key, TCachePage*> Index;
    std::set<TFileHandle> WriteErrors;
    std::vector<TPFile*> Files;
    struct TExecRequest {
        std::string File, Params;
        std::vector<std::string> Args;
        bool HasArgs = false;
        bool OpenOnly = false;
    };
    void QueueRequest(TExecRequest request);
    std::deque<TExecRequest> ExecQueue;
    std::unique_ptr<TFileExecTh> ExecThread;
};

// The one page cache of the program, created on first use.
TFileM& FileM();

// While one lives for a write of a quarter of a block of pages (512 KB) or more, the blocks the
// cache opens for pages taken one at a time ask for large pages: such writes fill them, and in
// small pages the first writes of a 4 MB picture, or of a movie's frames being imported, cost
// several times those of large pages made present in a few steps. Nests.
class TBulkWrite {
  public:
    explicit TBulkWrite(int64_t bytes);
    ~TBulkWrite();
    TBulkWrite(const TBulkWrite&) = delete;
    TBulkWrite& operator=(const TBulkWrite&) = delete;

  private:
    bool Was;
};

// Creates a container for the path (also when opening fails) and registers it.
TPFile* NewPFile(const std::string& path);

// Opens a file with its associated program; returns "" or an error text. The default does
// nothing; the application installs the helper module's launcher.
void SetLaunchFileHandler(std::string (*handler)(const std::string& file, const std::string& params));
// The launcher of requests queued with an argument list; the default is LaunchFileArgs (the helper
// module). Tests install a fake. Null restores the default.
// It also stands in for the opener of QueueOpenArgs requests (default OpenFileArgs).
void SetLaunchArgsHandler(std::string (*handler)(const std::string& file, const std::vector<std::string>& args));

