// What the memory given back at rest costs the next frame: the start-up benchmark's 50-part
// document (bench/startup/write_document.cpp, a third of its parts turned, some magnified) opened
// from its file and drawn at 1024 x 720, its steady frame beside the first frame after the
// program came to rest (ReleaseAtRest: the turned parts' kept samples, the page cache's clean
// pages, the workers' buffers and the heap's free memory given back), in interleaved rounds,
// with the heap's bytes in use and the process's resident memory before and after the rest.
// Every frame must give the pixels of the first.
// Usage: bench_rest [document (default: written next to the program by startup_write_document)]
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "imaging/ImageObjData.h"
#include "imaging/ImageRest.h"
#include "bench/FrameBench.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/RestTrim.h"

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double HeapMB() { return double(mallinfo2().uordblks + mallinfo2().hblkhd) / (1 << 20); }

// The process's resident memory.
double ResidentMB() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    long pages = 0, resident = 0;
    const bool read = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
    std::fclose(f);
    return read ? double(resident) * double(sysconf(_SC_PAGESIZE)) / (1 << 20) : 0;
}

} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    InstallImageObjKind();
    InstallImageRestRelease();
    std::string path = argc > 1 ? argv[1] : std::string();
    bool written = false;
    if (path.empty()) {
        const auto here = std::filesystem::canonical("/proc/self/exe").parent_path();
        path = (std::filesystem::temp_directory_path() / "pictavo-bench-rest.bhn").string();
        const std::string cmd = "'" + (here / "startup_write_document").string() + "' '" + path + "'";
        if (std::system(cmd.c_str()) != 0) {
            std::printf("writing the document failed: %s\n", cmd.c_str());
            return 1;
        }
        written = true;
    }
    auto root = std::make_unique<TObj>(path);
    const int w = root->Width > 0 ? int(root->Width) : 1024, h = root->Height > 0 ? int(root->Height) : 720;
    TImg img(w, h);
    const double first = DrawMs(root.get(), img);
    const uint64_t pixels = Hash(img);
    bool same = true;
    const int Rounds = std::getenv("REST_ROUNDS") ? std::max(1, std::atoi(std::getenv("REST_ROUNDS"))) : 15;
    std::vector<double> steady, afterRest, heapBefore, heapAfter, residentBefore, residentAfter;
    for (int round = 0; round < Rounds; ++round) {
        for (int k = 0; k < 5; ++k) {
            steady.push_back(DrawMs(root.get(), img));
            same = same && Hash(img) == pixels;
        }
        heapBefore.push_back(HeapMB());
        residentBefore.push_back(ResidentMB());
        ReleaseAtRest();
        heapAfter.push_back(HeapMB());
        residentAfter.push_back(ResidentMB());
        afterRest.push_back(DrawMs(root.get(), img));
        same = same && Hash(img) == pixels;
    }
    const double s = Median(steady), a = Median(afterRest);
    std::printf("rest: 50-part document %d x %d, %d rounds (medians)\n", w, h, Rounds);
    std::printf("  first frame after opening %8.2f ms\n", first);
    std::printf("  steady frame              %8.2f ms\n", s);
    std::printf("  first frame after rest    %8.2f ms  (%.1f x the steady frame, %.2f x the first frame after opening)\n", a,
                a / s, a / first);
    std::printf("  heap in use at rest       %8.1f MB before the release, %.1f MB after\n", Median(heapBefore),
                Median(heapAfter));
    std::printf("  resident memory at rest   %8.1f MB before the release, %.1f MB after\n", Median(residentBefore),
                Median(residentAfter));
    std::printf("  every frame %s\n", same ? "the same as the first" : "NOT THE SAME AS THE FIRST");
    root.reset();
    if (written) std::filesystem::remove(path);
    return same ? 0 : 1;
}
