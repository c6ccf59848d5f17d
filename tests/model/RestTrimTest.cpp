// The releases at rest: registered releases run, thread buffers not in use are emptied (a held
// one stays, one whose thread has ended is never touched again), the memory kept for the next
// large rasters goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "model/Image.h"
#include "model/RestTrim.h"

TEST(RestTrim, RegisteredReleasesRunAtEveryRest) {
    // A release stays registered for the rest of the program.
    static int runs = 0;
    const TRestRelease before = ReleaseAtRest();
    AddRestRelease([] { ++runs; });
    AddRestRelease(nullptr); // ignored
    const TRestRelease first = ReleaseAtRest();
    ReleaseAtRest();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(first.Releases, before.Releases + 1);
}

TEST(RestTrim, ScratchIsEmptiedAtRestUnlessHeld) {
    TRestScratch<uint32_t> scratch;
    {
        auto buf = scratch.Hold();
        buf->assign(1 << 18, 7u);
    }
    ASSERT_GE(scratch.KeptBytes(), size_t(1) << 20);
    {
        // A job holding its buffer through the rest keeps it, contents and all.
        auto buf = scratch.Hold();
        std::thread rest([] { ReleaseAtRest(); });
        rest.join();
        ASSERT_EQ(buf->size(), size_t(1) << 18);
        EXPECT_EQ((*buf)[12345], 7u);
    }
    ReleaseAtRest();
    EXPECT_EQ(scratch.KeptBytes(), 0u);
    // Emptied, it serves the next job as a fresh buffer.
    auto buf = scratch.Hold();
    EXPECT_TRUE(buf->empty());
    buf->resize(10, 1u);
    EXPECT_EQ(buf->size(), 10u);
}

TEST(RestTrim, BuffersOfThreadsGoWithTheirThreads) {
    // Worker threads keep their buffers thread_local; one that ends unregisters its buffers, and
    // rests while other threads use theirs never touch memory in use (the sanitizer build checks).
    std::atomic<bool> stop{false};
    std::atomic<size_t> jobs{0};
    std::thread worker([&] {
        thread_local TRestScratch<uint8_t> keep;
        while (!stop.load()) {
            auto buf = keep.Hold();
            buf->resize(4096 + jobs % 4096);
            for (uint8_t& b : *buf)
                b = uint8_t(jobs);
            ++jobs;
        }
    });
    for (int k = 0; k < 200 || jobs.load() < 50; ++k)
        ReleaseAtRest();
    stop = true;
    worker.join();
    for (int k = 0; k < 5; ++k) {
        std::thread brief([] {
            thread_local TRestScratch<int> keep;
            keep.Hold()->resize(1000);
        });
        brief.join();
    }
    ReleaseAtRest();
    EXPECT_GE(jobs.load(), 50u);
}

TEST(RestTrim, MemoryOfLargeRastersComesBackZeroAndGoesAtRest) {
    // A large raster's memory is kept when it goes and serves a later raster of about its size
    // (much smaller ones and larger ones get memory of their own); the raster it serves starts
    // all zero, whatever the one before wrote. The rest gives the kept memory back.
    ReleaseSpareRasters();
    struct TCase {
        int32_t W, H, NextW, NextH;
        bool Reused;
    };
    const TCase cases[] = {
        {600, 400, 600, 400, true},    // the same size (about 1 MB)
        {800, 700, 700, 700, true},    // a little smaller (2 MB, on a large page boundary)
        {1000, 1000, 300, 300, false}, // far smaller: not given 4 MB
        {700, 500, 1000, 1000, false}, // larger: never memory too small
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.W);
        const uint32_t* was;
        {
            TImg img(c.W, c.H);
            ASSERT_FALSE(img.IsEmpty());
            was = img.Pixels;
            img.Fill(0xFF123456u);
            std::fill_n(img.Row(img.Height), size_t(img.Width) * 2, 0xABCDEF01u);
        }
        TImg next(c.NextW, c.NextH);
        ASSERT_FALSE(next.IsEmpty());
        EXPECT_EQ(next.Pixels == was, c.Reused);
        const int64_t words = int64_t(next.Width) * (next.Height + 2);
        EXPECT_EQ(std::count(next.Pixels, next.Pixels + words, 0u), words);
    }
    {
        TImg big(900, 600);
    }
    ReleaseAtRest();
    EXPECT_EQ(ReleaseSpareRasters(), 0u);
}
