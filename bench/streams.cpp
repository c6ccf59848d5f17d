// Stream throughput: sequential and random 4 KB reads and writes through TVFile, beside plain
// file reads and writes of the same bytes in the same run. Usage: bench_streams [megabytes]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchRounds.h"
#include "model/File.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

namespace {
using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a) { return std::chrono::duration<double>(Clock::now() - a).count(); }

void Report(const char* what, double streamSec, double fileSec, double mb) {
    std::printf("%-22s TVFile %8.1f MB/s   file %8.1f MB/s   ratio %5.2f\n", what, mb / streamSec, mb / fileSec,
                streamSec / fileSec);
}
} // namespace

int main(int argc, char** argv) {
    const bench::TLoadLines loadLines;
    int mb = argc > 1 ? std::atoi(argv[1]) : 64;
    if (mb <= 0) mb = 64;
    const int blocks = mb * 256;   // 4 KB blocks
    char tmpl[] = "/tmp/pictavo-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    App().TempDir = dir + "/tmp";
    std::vector<uint8_t> block(4096);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    std::vector<int> order(static_cast<size_t>(blocks));
    for (int i = 0; i < blocks; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(1));

    std::string plain = dir + "/plain.bin";
    int fd = open(plain.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    TPFile f("");
    TVFile v(f, "bench");
    std::printf("%d MB in 4 KB operations\n", mb);

    auto t = Clock::now();
    for (int i = 0; i < blocks; ++i) v.Write(block.data(), 4096);
    double sw = Seconds(t);
    t = Clock::now();
    for (int i = 0; i < blocks; ++i) (void)!pwrite(fd, block.data(), 4096, static_cast<off_t>(i) * 4096);
    double fw = Seconds(t);
    Report("sequential write", sw, fw, mb);

    t = Clock::now();
    v.Seek(0);
    for (int i = 0; i < blocks; ++i) v.Read(block.data(), 4096);
    double sr = Seconds(t);
    t = Clock::now();
    for (int i = 0; i < blocks; ++i) (void)!pread(fd, block.data(), 4096, static_cast<off_t>(i) * 4096);
    double fr = Seconds(t);
    Report("sequential read", sr, fr, mb);

    t = Clock::now();
    for (int i : order) {
        v.Seek(i * 4096);
        v.Write(block.data(), 4096);
    }
    sw = Seconds(t);
    t = Clock::now();
    for (int i : order) (void)!pwrite(fd, block.data(), 4096, static_cast<off_t>(i) * 4096);
    fw = Seconds(t);
    Report("random write", sw, fw, mb);

    t = Clock::now();
    for (int i : order) {
        v.Seek(i * 4096);
        v.Read(block.data(), 4096);
    }
    sr = Seconds(t);
    t = Clock::now();
    for (int i : order) (void)!pread(fd, block.data(), 4096, static_cast<off_t>(i) * 4096);
    fr = Seconds(t);
    Report("random read", sr, fr, mb);

    close(fd);
    std::filesystem::remove_all(dir);
    return 0;
}
