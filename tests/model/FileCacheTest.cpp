#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/mman.h>
#include <mutex>
#include <thread>
#include <unistd.h>

#include "StoreTestUtil.h"
#include "model/File.h"
#include "model/WorkPool.h"
#include "tests/model/HangLimit.h"

namespace {
class FileCacheTest : public StoreTest {
protected:
    int OpenFile(const std::string& name, const Bytes& content, int flags = O_RDWR) {
        WriteAll(Path(name), content);
        int fd = open(Path(name).c_str(), flags);
        EXPECT_GE(fd, 0);
        fds.push_back(fd);
        return fd;
    }
    // A file of n pattern bytes whose page 2 is cached and changed (not written back): content
    // holds the bytes a read must give.
    int OpenWithChangedPage(TFileM& m, size_t n, uint32_t seed, Bytes& content) {
        content = Pattern(n, seed);
        const int fd = OpenFile("a", content);
        const Bytes changed(100, 9);
        m.CachedWrite(fd, changed.data(), 2 * 65536 + 10, 100);
        std::memcpy(content.data() + 2 * 65536 + 10, changed.data(), 100);
        return fd;
    }
    // Whether got holds the bytes of content from offset on (zeros past its end).
    static ::testing::AssertionResult SameBytes(const Bytes& content, uint32_t offset, const Bytes& got) {
        for (size_t k = 0; k < got.size(); ++k) {
            const uint8_t want = offset + k < content.size() ? content[offset + k] : 0;
            if (got[k] != want)
                return ::testing::AssertionFailure() << "read of " << got.size() << " bytes at " << offset << ": byte "
                                                     << k << " is " << int(got[k]) << ", not " << int(want);
        }
        return ::testing::AssertionSuccess();
    }
    void TearDown() override {
        for (int fd : fds) close(fd);
        StoreTest::TearDown();
    }
    std::vector<int> fds;
};
} // namespace

TEST_F(FileCacheTest, ReadsSpanPagesAndPastEndGiveZeros) {
    TFileM m;
    Bytes content = Pattern(70000, 1);
    int fd = OpenFile("a", content);
    uint8_t buf[10];
    m.CachedRead(fd, buf, 65530, 10);
    EXPECT_EQ(m.PageLoads, 2u);   // 6 bytes from page 0, 4 from page 1
    EXPECT_EQ(0, std::memcmp(buf, content.data() + 65530, 10));
    m.CachedRead(fd, buf, 200000, 10);   // a page beyond the end of the file
    for (uint8_t b : buf) EXPECT_EQ(b, 0);
    m.CachedRead(fd, buf, 69995, 10);    // partly past the end
    EXPECT_EQ(0, std::memcmp(buf, content.data() + 69995, 5));
    EXPECT_EQ(buf[5], 0);
}

// Peeks read the current bytes, the cached (and changed) pages' from the cache and the others'
// from the file, whatever pages a read crosses, and keep nothing in the cache.
TEST_F(FileCacheTest, PeeksReadCachedAndUncachedPagesAlikeAndKeepNothing) {
    TFileM m;
    Bytes content;
    const int fd = OpenWithChangedPage(m, 300000, 3, content);
    const uint64_t loads = m.PageLoads;
    const size_t pages = m.PageCount();
    struct Case {
        uint32_t offset, n;
    } cases[] = {
        {100, 500},                // inside one page
        {65000, 2000},             // across two pages not cached
        {60000, 3 * 65536},        // not cached, cached, not cached
        {2 * 65536 + 5, 70000},    // from the cached page into one that is not
        {299000, 3000},            // partly past the end
    };
    for (const Case& c : cases) {
        Bytes got(c.n, 0xEE);
        m.PeekRead(fd, got.data(), c.offset, c.n);
        EXPECT_TRUE(SameBytes(content, c.offset, got));
    }
    EXPECT_EQ(m.PageLoads, loads);
    EXPECT_EQ(m.PageCount(), pages);
}

// Peeks noted ahead give zeros while noted; read on helper threads (already while they are
// noted), then asked for in the same order, they give the current bytes as plain peeks do (the
// cached and changed page from the cache, past the end zeros), also when more are noted than
// room was made for, when their bytes pass the ring several times over, when one is longer
// than half the ring, and when one noted is not asked for; a peek not noted still reads the file.
TEST_F(FileCacheTest, PeeksNotedAheadGiveTheBytesOfPlainPeeks) {
    TFileM m;
    Bytes content;
    const int fd = OpenWithChangedPage(m, 900000, 5, content);
    struct Case {
        uint32_t offset, n;
    };
    std::vector<Case> cases = {
        {100, 500}, {65000, 2000}, {60000, 3 * 65536}, {2 * 65536 + 5, 70000}, {899000, 3000},
    };
    // Enough small scattered peeks for the helpers to take part, larger ones that pass the
    // ring of fetched bytes several times, and one longer than half of it.
    for (uint32_t k = 0; k < 300; ++k) cases.push_back({(k * 7919u * 97u) % 880000u, 600 + k % 300});
    for (uint32_t k = 0; k < 120; ++k) cases.push_back({(k * 104729u) % 800000u, 30000 + k * 16});
    cases.push_back({200000, 600000});
    for (uint32_t k = 0; k < 50; ++k) cases.push_back({(k * 7919u) % 880000u, 700});
    const uint64_t loads = m.PageLoads;
    const size_t pages = m.PageCount();
    // Three helpers, reading while the peeks are noted; more are noted than room was made for.
    m.RecordPeeks(3, 100);
    for (const Case& c : cases) {
        Bytes got(c.n, 0xEE);
        m.PeekRead(fd, got.data(), c.offset, c.n);
        EXPECT_EQ(got, Bytes(c.n, 0)) << "noted peek at " << c.offset;
    }
    const size_t noted = m.FetchPeeks();
    EXPECT_GT(noted, 64u);
    // The first peek noted (one span) is not asked for.
    for (size_t k = 1; k < cases.size(); ++k) {
        const Case& c = cases[k];
        Bytes got(c.n, 0xEE);
        m.PeekRead(fd, got.data(), c.offset, c.n);
        EXPECT_TRUE(SameBytes(content, c.offset, got)) << "fetched, peek " << k;
    }
    // Every span but the one not asked for and the long one came fetched.
    EXPECT_EQ(m.PeeksFetched, noted - 2);
    Bytes other(4000, 0xEE);
    m.PeekRead(fd, other.data(), 123457, 4000);
    EXPECT_TRUE(SameBytes(content, 123457, other)) << "not noted";
    m.EndPeeks();
    EXPECT_EQ(m.PageLoads, loads);
    EXPECT_EQ(m.PageCount(), pages);
}

// Peeks noted and handed to the system to read ahead: nearby spans go in one request, the
// recording ends, and the peeks then read the current bytes (a changed cached page's included).
TEST_F(FileCacheTest, PeeksAdvisedToTheSystemThenReadTheCurrentBytes) {
    TFileM m;
    Bytes content;
    const int fd = OpenWithChangedPage(m, 900000, 6, content);
    struct Case {
        uint32_t offset, n;
    } cases[] = {{100, 500}, {700, 300}, {1500, 200}, {300000, 1000}, {2 * 65536, 200}, {899000, 3000}};
    m.RecordPeeks(0, 16);
    for (const Case& c : cases) {
        Bytes got(c.n, 0xEE);
        m.PeekRead(fd, got.data(), c.offset, c.n);
    }
    // The first three lie within a few KB of one another; page 2 is cached, so not noted.
    EXPECT_EQ(m.AdvisePeeks(), 3u);
    EXPECT_EQ(m.PeeksAdvised, 3u);
    EXPECT_FALSE(m.RecordingPeeks());
    for (const Case& c : cases) {
        Bytes got(c.n, 0xEE);
        m.PeekRead(fd, got.data(), c.offset, c.n);
        EXPECT_TRUE(SameBytes(content, c.offset, got)) << "peek at " << c.offset;
    }
}

// Spans fetched ahead are never given once the file changed under them: a page written back
// (here to make room in the cache) and no longer cached is read from the file again; and after
// a file's pages were dropped (as before it is closed) a peek at a file that got its handle
// reads that file.
TEST_F(FileCacheTest, FetchedPeeksAreForgottenWhenTheFileChanges) {
    TFileM m;
    m.PageBudget = 1;
    const uint32_t at = 4 * 65536 + 100;
    int fd = OpenFile("a", Pattern(400000, 6));
    auto noteAndFetch = [&](int h) {
        m.RecordPeeks();
        Bytes got(200, 0);
        m.PeekRead(h, got.data(), at, 200);
        ASSERT_EQ(m.FetchPeeks(), 1u);
    };
    noteAndFetch(fd);
    const Bytes now(200, 20);
    m.CachedWrite(fd, now.data(), at, 200);
    uint8_t b = 0;
    m.CachedRead(fd, &b, 0, 1); // the changed page is written back and its place taken
    ASSERT_EQ(m.PageCount(), 1u);
    Bytes got(200, 0);
    m.PeekRead(fd, got.data(), at, 200);
    EXPECT_EQ(got, now) << "a page written back";
    m.EndPeeks();

    noteAndFetch(fd);
    m.DropPages(fd, false);
    close(fd);
    fds.clear();
    const Bytes other = Pattern(400000, 7);
    const int again = OpenFile("b", other);
    ASSERT_EQ(again, fd) << "the handle of the closed file comes back";
    m.PeekRead(again, got.data(), at, 200);
    EXPECT_EQ(got, Bytes(other.begin() + at, other.begin() + at + 200)) << "another file on the same handle";
    m.EndPeeks();
}

TEST_F(FileCacheTest, WholePageWriteDoesNotLoadThePage) {
    TFileM m;
    int fd = OpenFile("a", Pattern(300000, 2));
    Bytes page(65536, 7);
    m.CachedWrite(fd, page.data(), 131072, 65536);
    EXPECT_EQ(m.PageLoads, 0u);
    m.CachedWrite(fd, page.data(), 196608 + 5, 1);
    EXPECT_EQ(m.PageLoads, 1u);
    EXPECT_TRUE(m.FlushFile(fd));
    Bytes disk = ReadAll(Path("a"));
    EXPECT_EQ(disk[131072], 7);
    EXPECT_EQ(disk[196608 + 5], 7);
}

// Writes into pages past the end of the file (or partly past it) leave zeros wherever they wrote
// nothing, whether the page's memory held other bytes before (pages recycled within a small
// budget, or the memory of pages given up) and whether the bytes are read from the cache or
// from the file once written back.
TEST_F(FileCacheTest, PagesWrittenInPartPastTheEndAreZeroWhereNothingWasWritten) {
    struct Write {
        uint32_t Offset, N;
    };
    std::vector<Write> writes = {
        {3 * 65536, 100},               // the start of a page wholly past the end
        {4 * 65536 + 5000, 300},        // inside one, a gap before it
        {4 * 65536 + 100, 50},          // then into that gap
        {65536 + 6000, 10},             // a page the file ends in (70,000 bytes: 4,464 into it)
        {7 * 65536 + 65000, 1000},      // across two pages past the end
    };
    for (uint32_t k = 0; k < 16; ++k) writes.push_back({5 * 65536 + k * 4096, 4096}); // a page whole, in blocks
    for (uint32_t k = 0; k < 5; ++k) writes.push_back({6 * 65536 + k * 4096, 4096});  // one in part
    struct Case {
        const char* Name;
        int32_t Budget;     // 0: the usual one
        bool ReadFirst;     // read from the cache before the pages are written back
    } cases[] = {{"memory of pages given up, read from the cache", 0, true},
                 {"memory of pages given up, written back first", 0, false},
                 {"pages recycled within a budget of 2", 2, true}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TFileM m;
        if (c.Budget) m.PageBudget = c.Budget;
        // Other bytes in the memory the pages get next.
        const int old = OpenFile("old" + std::to_string(round), Bytes(0));
        const Bytes ones(65536, 0xAB);
        for (uint32_t k = 0; k < 64; ++k) m.CachedWrite(old, ones.data(), k * 65536, 65536);
        if (!c.Budget) {
            ASSERT_TRUE(m.DropPages(old, false));
        }
        const std::string name = "b" + std::to_string(round++);
        Bytes want = Pattern(70000, 21);
        const int fd = OpenFile(name, want);
        want.resize(9 * 65536, 0);
        uint8_t seed = 1;
        for (const Write& w : writes) {
            const Bytes bytes = Pattern(w.N, seed++);
            m.CachedWrite(fd, bytes.data(), w.Offset, w.N);
            std::memcpy(want.data() + w.Offset, bytes.data(), w.N);
        }
        auto readBack = [&] {
            for (uint32_t page = 0; page < 9; ++page) {
                Bytes got(65536);
                m.CachedRead(fd, got.data(), page * 65536, 65536);
                EXPECT_TRUE(SameBytes(want, page * 65536, got)) << "page " << page;
            }
        };
        if (c.ReadFirst) readBack();
        ASSERT_TRUE(m.FlushFile(fd));
        Bytes disk = ReadAll(Path(name));
        disk.resize(want.size(), 0);
        EXPECT_TRUE(SameBytes(want, 0, disk));
        if (!c.ReadFirst) readBack();
    }
}

TEST_F(FileCacheTest, RecyclesFromTheLongerListWritingBackFirst) {
    TFileM m;
    m.PageBudget = 6;
    int fd = OpenFile("a", Bytes(65536 * 10, 0));
    uint8_t b = 0;
    for (int p = 0; p < 3; ++p) m.CachedRead(fd, &b, static_cast<uint32_t>(p) * 65536, 1);
    uint8_t one = 9;
    for (int p = 3; p < 6; ++p) m.CachedWrite(fd, &one, static_cast<uint32_t>(p) * 65536, 1);
    ASSERT_EQ(m.ReadCount(), 3u);
    ASSERT_EQ(m.DirtyCount(), 3u);
    m.CachedRead(fd, &b, 8 * 65536, 1);   // budget reached: the oldest dirty page goes
    EXPECT_EQ(m.PageCount(), 6u);
    EXPECT_EQ(m.DirtyCount(), 2u);
    EXPECT_EQ(m.PageWrites, 1u);
    EXPECT_EQ(ReadAll(Path("a"))[3 * 65536], 9);
    m.CachedRead(fd, &b, 9 * 65536, 1);   // now the read list is longer
    EXPECT_EQ(m.DirtyCount(), 2u);
    EXPECT_EQ(m.ReadCount(), 4u);
}

TEST_F(FileCacheTest, TimerWritesBackOnePagePerTickDownToFifteen) {
    TFileM m;
    int fd = OpenFile("a", {});
    uint8_t one = 1;
    for (int p = 0; p < 20; ++p) m.CachedWrite(fd, &one, static_cast<uint32_t>(p) * 65536, 1);
    for (int t = 0; t < 5; ++t) m.FileTimerTimer();
    EXPECT_EQ(m.DirtyCount(), 15u);
    m.FileTimerTimer();
    EXPECT_EQ(m.DirtyCount(), 15u);
    EXPECT_EQ(m.PageCount(), 15u);   // written pages not read are freed
    EXPECT_TRUE(m.FlushAll());
    EXPECT_EQ(m.DirtyCount(), 0u);
}

TEST_F(FileCacheTest, FailedWriteBackKeepsPageDirtyAndReportsIt) {
    TFileM m;
    Bytes content = Pattern(1000, 3);
    int fd = OpenFile("ro", content, O_RDONLY);
    uint8_t x = 0xEE;
    m.CachedWrite(fd, &x, 10, 1);
    EXPECT_FALSE(m.FlushFile(fd));
    EXPECT_EQ(StoreLastMessage, "書き込みエラー #1");
    EXPECT_EQ(m.DirtyCount(), 1u);
    EXPECT_TRUE(m.TakeWriteError(fd));
    EXPECT_FALSE(m.TakeWriteError(fd));
    uint8_t back = 0;
    m.CachedRead(fd, &back, 10, 1);
    EXPECT_EQ(back, 0xEE);   // the written byte is not lost
    for (int i = 0; i < 20; ++i) m.FileTimerTimer();
    EXPECT_EQ(m.DirtyCount(), 1u);
    EXPECT_FALSE(m.DropPages(fd, true));
    EXPECT_EQ(m.DirtyCount(), 1u);
    EXPECT_TRUE(m.DropPages(fd, false));
    EXPECT_EQ(m.PageCount(), 0u);
}

TEST_F(FileCacheTest, BudgetFollowsPhysicalMemory) {
    EXPECT_EQ(TFileM::BudgetBytes(8ull << 30), 0x8000000);
    EXPECT_EQ(TFileM::BudgetBytes(10u << 20), 4u << 20);
    EXPECT_EQ(TFileM::BudgetBytes(21u << 20), 0x8000000);
}

namespace {
std::mutex gLaunchMutex;
std::vector<std::string> gLaunched;
std::string RecordLaunch(const std::string& file, const std::string& params) {
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    gLaunched.push_back(file + "|" + params);
    return file == "bad.txt" ? "ファイルを開けません" : "";
}
} // namespace

TEST_F(FileCacheTest, ExecQueueOpensOneFileAtATimeWithoutDuplicates) {
    SetLaunchFileHandler(&RecordLaunch);
    gLaunched.clear();
    {
        TFileM m;
        m.QueueExec("a.txt", "1");
        m.QueueExec("A.TXT", "2");
        m.QueueExec("bad.txt", "");
        EXPECT_EQ(m.ExecQueueSize(), 2u);
        EXPECT_TRUE(RunOpenQueueToItsEnd(m));
        EXPECT_EQ(m.ExecQueueSize(), 0u);
        EXPECT_FALSE(m.HasExecThread());
    }
    SetLaunchFileHandler(nullptr);
    std::lock_guard<std::mutex> lock(gLaunchMutex);
    EXPECT_EQ(gLaunched, (std::vector<std::string>{"a.txt|1", "bad.txt|"}));
    EXPECT_EQ(StoreLastMessage, "ファイルを開けません");
}


// Pages read ahead hold the file's bytes (a cached page, changed or not, is left as it is); a
// queued page asked for before the queued reads is read at once, and a queued page dropped
// before them is not read at all.
TEST_F(FileCacheTest, ReadAheadPagesHoldTheCurrentBytes) {
    TFileM m;
    Bytes content = Pattern(6 * 65536 + 100, 5);
    int fd = OpenFile("a", content);
    Bytes changed(50, 7);
    m.CachedWrite(fd, changed.data(), 4 * 65536 + 20, 50);
    std::memcpy(content.data() + 4 * 65536 + 20, changed.data(), 50);
    const uint64_t loads = m.PageLoads;
    m.Prefetch(fd, 1000, 5 * 65536);   // pages 0 to 5; page 4 is cached
    EXPECT_EQ(m.PageCount(), 6u);
    EXPECT_EQ(m.LoadedPage(fd, 1), nullptr);
    uint8_t buf[16];
    m.CachedRead(fd, buf, 65536 + 3, 16);   // page 1, asked for before the queued reads
    EXPECT_EQ(0, std::memcmp(buf, content.data() + 65536 + 3, 16));
    EXPECT_EQ(m.PageLoads, loads + 1);
    m.RunPrefetch();
    EXPECT_EQ(m.PageLoads, loads + 5);
    for (int32_t page = 0; page < 6; ++page) {
        const uint8_t* p = m.LoadedPage(fd, page);
        ASSERT_NE(p, nullptr) << page;
        const size_t n = std::min<size_t>(65536, content.size() - size_t(page) * 65536);
        EXPECT_EQ(0, std::memcmp(p, content.data() + size_t(page) * 65536, n)) << page;
    }
    int other = OpenFile("b", Pattern(3 * 65536, 9));
    m.Prefetch(other, 0, 3 * 65536);
    EXPECT_TRUE(m.DropPages(other, false));
    m.RunPrefetch();
    EXPECT_EQ(m.PageLoads, loads + 5);
    EXPECT_EQ(m.LoadedPage(other, 0), nullptr);
}

// Many pages read ahead at once share one block of memory, which outlives their file as a spare
// for the next file's pages: every page holds its own file's bytes, pages changed in it are
// written back, and pages of the first file asked for again are read afresh.
TEST_F(FileCacheTest, PagesReadAheadTogetherHoldTheirFilesBytesWhenTheirMemoryComesAgain) {
    TFileM m;
    const Bytes first = Pattern(40 * 65536 + 10, 11);
    const int a = OpenFile("a", first);
    m.Prefetch(a, 0, uint32_t(first.size()));
    m.RunPrefetch();
    for (int32_t page = 0; page < 41; ++page) {
        const uint8_t* p = m.LoadedPage(a, page);
        ASSERT_NE(p, nullptr) << page;
        const size_t n = std::min<size_t>(65536, first.size() - size_t(page) * 65536);
        EXPECT_EQ(0, std::memcmp(p, first.data() + size_t(page) * 65536, n)) << page;
    }
    EXPECT_TRUE(m.DropPages(a, true));
    Bytes second = Pattern(33 * 65536, 12);
    const int b = OpenFile("b", second);
    m.Prefetch(b, 0, uint32_t(second.size()));
    m.RunPrefetch();
    const Bytes changed(300, 3);
    m.CachedWrite(b, changed.data(), 7 * 65536 - 100, 300);
    std::memcpy(second.data() + 7 * 65536 - 100, changed.data(), 300);
    for (uint32_t at : {0u, 65530u, 7u * 65536 - 150, 32u * 65536 + 65000})
        for (uint32_t n : {1u, 100u, 536u}) {
            Bytes got(n);
            m.CachedRead(b, got.data(), at, n);
            EXPECT_TRUE(SameBytes(second, at, got));
            m.CachedRead(a, got.data(), at, n);
            EXPECT_TRUE(SameBytes(first, at, got));
        }
    EXPECT_TRUE(m.FlushFile(b));
    EXPECT_EQ(ReadAll(Path("b")), second);
}

// At rest the pages the file holds go (read ahead, read one by one, or written back); a page
// changed and not yet written stays, and every read afterwards gives the current bytes.
TEST_F(FileCacheTest, RestLetsCleanPagesGoAndKeepsChangedOnes) {
    TFileM m;
    Bytes content;
    const int fd = OpenWithChangedPage(m, 40 * 65536 + 10, 21, content);
    m.Prefetch(fd, 0, 36 * 65536);
    m.RunPrefetch();
    uint8_t b = 0;
    m.CachedRead(fd, &b, 38 * 65536, 1);
    const uint8_t x = 0x5A, y = 0xA5;
    m.CachedWrite(fd, &x, 39 * 65536 + 4, 1);
    content[39 * 65536 + 4] = x;
    ASSERT_TRUE(m.FlushFile(fd));
    m.CachedWrite(fd, &y, 2 * 65536 + 3, 1);
    content[2 * 65536 + 3] = y;
    ASSERT_EQ(m.PageCount(), 38u);
    ASSERT_EQ(m.DirtyCount(), 1u);
    EXPECT_EQ(m.ReleaseCleanPages(), 37u);
    EXPECT_EQ(m.PageCount(), 1u);
    const uint8_t* kept = m.LoadedPage(fd, 2);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(m.LoadedPage(fd, 0), nullptr);
    // The changed page keeps its block (pages taken one by one share it, in turn); the memory of
    // the pages that went from it is the system's again.
    std::vector<unsigned char> present(5 * 65536 / size_t(sysconf(_SC_PAGESIZE)));
    ASSERT_EQ(mincore(const_cast<uint8_t*>(kept) + 65536, 5 * 65536, present.data()), 0);
    EXPECT_EQ(std::count_if(present.begin(), present.end(), [](unsigned char c) { return c & 1; }), 0);
    for (uint32_t at : {0u, 2u * 65536 + 5, 35u * 65536 + 65530, 39u * 65536}) {
        Bytes got(300);
        m.CachedRead(fd, got.data(), at, 300);
        EXPECT_TRUE(SameBytes(content, at, got));
    }
    EXPECT_TRUE(m.FlushAll());
    EXPECT_EQ(ReadAll(Path("a")), content);
}

// The flags the system keeps for the mapping holding address ("hg": asks for large pages).
std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        unsigned long from = 0, to = 0;
        if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(':') > line.find(' ')) {
            inside = at >= from && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            return line;
        }
    }
    return std::string();
}

// Pages written one at a time sit in small pages (a changed page holds only its own memory);
// those of a write of a quarter of a block of pages or more come in large pages. Both give the
// bytes written.
TEST_F(FileCacheTest, OnlyLargeWritesTakeLargePages) {
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) GTEST_SKIP() << "no large pages here";
    TFileM m;
    const int fd = OpenFile("a", Bytes(65536, 1));
    const Bytes one(65536, 7), bulk = Pattern(64 * 65536, 3);
    {
        const TBulkWrite small(4 * 65536); // a write of four pages
        m.CachedWrite(fd, one.data(), 0, 65536);
    }
    {
        const TBulkWrite large(int64_t(bulk.size()));
        m.CachedWrite(fd, bulk.data(), 65536, uint32_t(bulk.size()));
    }
    const uint8_t* single = m.LoadedPage(fd, 0);
    const uint8_t* last = m.LoadedPage(fd, 64);
    ASSERT_NE(single, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(MappingFlags(single).find(" hg"), std::string::npos) << MappingFlags(single);
    EXPECT_NE(MappingFlags(last).find(" hg"), std::string::npos) << MappingFlags(last);
    ASSERT_TRUE(m.FlushFile(fd));
    Bytes want(one.size() + bulk.size());
    std::copy(bulk.begin(), bulk.end(), std::copy(one.begin(), one.end(), want.begin()));
    EXPECT_EQ(ReadAll(Path("a")), want);
}

// Every job runs once, however many there are, and a job may hand out jobs of its own (done
// on its own thread while the workers are taken).
TEST(WorkPool, RunsEveryJobOnce) {
    for (const int32_t count : {0, 1, 3, 64, 1000}) {
        std::vector<std::atomic<int>> runs(size_t(count) * 4 + 1);
        for (int round = 0; round < 3; ++round)
            RunParallel(count, [&](int32_t k) {
                runs[size_t(k)].fetch_add(1);
                if (k % 100 == 7) RunParallel(3, [&](int32_t j) { runs[size_t(count) + size_t(k % 3) * size_t(count) + size_t(j)].fetch_add(1); });
            });
        for (int32_t k = 0; k < count; ++k) EXPECT_EQ(runs[size_t(k)].load(), 3) << count << " " << k;
    }
}
