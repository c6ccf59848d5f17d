// Container figures: opening a document of many streams (directory only, pages read lazily),
// an in-place save after changing one small stream, and a full save of the same document.
// Usage: bench_container [megabytes streams]   (the large case: bench_container 200 2000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "model/File.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {
using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }
} // namespace

int main(int argc, char** argv) {
    int mb = argc > 1 ? std::atoi(argv[1]) : 20;
    int streams = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (mb <= 0) mb = 20;
    if (streams <= 0) streams = 2000;
    char tmpl[] = "/tmp/pictavo-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    App().TempDir = dir + "/tmp";
    std::string path = dir + "/doc.qvd";
    const int64_t per = static_cast<int64_t>(mb) * 1048576 / streams;
    std::vector<uint8_t> data(static_cast<size_t>(per));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13);
    {
        TPFile f("");
        for (int i = 0; i < streams; ++i) {
            TVFile v(f, "Root/Part" + std::to_string(i) + "!0");
            v.Write(data.data(), static_cast<int32_t>(data.size()));
        }
        auto t = Clock::now();
        if (SaveContainer(f, path, true, 0, 0) != 0) return 1;
        std::printf("built %d MB in %d streams, first full save %.1f ms\n", mb, streams, Ms(t));
    }
    FileM().FlushAll();

    uint64_t loads = FileM().PageLoads;
    auto t = Clock::now();
    TPFile* f = NewPFile(path);
    double open = Ms(t);
    std::printf("open (directory only)       %9.2f ms  (%zu streams, %llu pages loaded)\n", open,
                f->StreamNames().size(), static_cast<unsigned long long>(FileM().PageLoads - loads));
    {
        TVFile v(*f, "Root/Part7!0");
        v.Seek(10);
        v.WriteInt(12345);
    }
    t = Clock::now();
    int32_t r = SaveContainerInPlace(*f);
    std::printf("in-place save, one change   %9.2f ms  (result %d)\n", Ms(t), r);
    {
        TVFile v(*f, "Root/Part8!0");
        v.WriteInt(1);
    }
    t = Clock::now();
    r = SaveContainer(*f, path, true, 0, 0);
    std::printf("full save of the same       %9.2f ms  (result %d)\n", Ms(t), r);
    delete f;
    std::filesystem::remove_all(dir);
    return 0;
}
