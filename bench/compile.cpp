// Compiling at open: boards of 1,000, 3,000 and 10,000 parts are built and run once as opening
// a document does (the whole tree, then every part's first run). Three boards per size (see
// ScriptBoard.h): self-contained scripts, and scripts that read the next or the previous
// sibling's, the parent's and a child's variables; with "next sibling" every reference to a later
// sibling is resolved only once that sibling is built.
//
// Two figures per row:
//   fresh  the board built in a program of its own, as a document opened just after start-up
//          (the median of the rounds): the heap is new, so the time includes the page faults of
//          the memory the build takes, shown per part, and the processor time of every thread of
//          the program while it builds (a large build clears its new memory on a helper thread)
//   warm   the median of rounds run one after another in this program, sizes interleaved: the
//          heap already holds the memory of earlier boards
// Prints both beside the goal (10,000 parts under 1 s, us/part at 10,000 within 1.2 x of the
// 1,000 row) and checks that the values came out right.
//
// A last table builds one part whose script has 250, 1,000 and 4,000 lines that each name a
// variable nobody defines (a pasted script from elsewhere): the time per message must stay flat
// as the script grows.
//
// "bench_compile [rounds]"; "bench_compile --one N C [builds]" builds a board of N parts of case C
// (0 to 2), once or `builds` times one after another, and prints the last build's figures (the
// fresh rounds, and profiling fresh or warm).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/BenchRounds.h"
#include "bench/ScriptBoard.h"
#include "script/Exec.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"

namespace {

using Clock = std::chrono::steady_clock;

struct TCase {
    const char* label;
    TScriptRefs refs;
};
constexpr TCase kCases[] = {{"self-contained", TScriptRefs::None},
                            {"next sibling", TScriptRefs::Next},
                            {"previous", TScriptRefs::Previous}};
constexpr int kSizes[] = {1000, 3000, 10000};
constexpr double kGoalMs = 1000.0;
constexpr double kGoalRatio = 1.2;

struct TBuild {
    double ms = 0;
    double cpuMs = 0;  // user and system time of all the program's threads
    long faults = 0;
    bool right = false;
    size_t messages = 0;
};

TBuild BuildOnce(int parts, TScriptRefs refs) {
    auto root = MakeScriptBoard(parts, refs);
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    const auto t0 = Clock::now();
    ProgF().BuildTree(root.get(), true);
    const auto t1 = Clock::now();
    getrusage(RUSAGE_SELF, &r1);
    TBuild b;
    b.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    b.faults = r1.ru_minflt - r0.ru_minflt;
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    b.cpuMs = ms(r1.ru_utime) + ms(r1.ru_stime) - ms(r0.ru_utime) - ms(r0.ru_stime);
    b.messages = root->MsgList.size();
    b.right = ScriptValuesRight(root.get(), refs);
    return b;
}

// The same board built in a program of its own.
bool BuildFresh(const std::string& self, int parts, int caseNo, TBuild& b) {
    const std::string cmd = "'" + self + "' --one " + std::to_string(parts) + " " + std::to_string(caseNo);
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return false;
    int right = 0;
    const int got = std::fscanf(f, "%lf %ld %zu %d %lf", &b.ms, &b.faults, &b.messages, &right, &b.cpuMs);
    b.right = right != 0;
    return pclose(f) == 0 && got == 5;
}

// One part of `lines` statements, each reporting one message; the build's time in ms.
double BuildErrors(int lines, size_t& messages) {
    auto root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    auto* part = new TObj(root.get(), "Pasted", okDraw);
    std::string source;
    for (int i = 0; i < lines; ++i) source += "x" + std::to_string(i) + " = @missing" + std::to_string(i) + " + 1;\n";
    part->ScriptSource = source;
    const auto t0 = Clock::now();
    ProgF().BuildTree(root.get(), true);
    const auto t1 = Clock::now();
    messages = root->MsgList.size();
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    InstallScriptServices();
    if (argc > 3 && std::strcmp(argv[1], "--one") == 0) {
        const int caseNo = std::clamp(std::atoi(argv[3]), 0, 2);
        const int builds = argc > 4 ? std::clamp(std::atoi(argv[4]), 1, 1000) : 1;
        TBuild b;
        for (int k = 0; k < builds; ++k) b = BuildOnce(std::max(2, std::atoi(argv[2])), kCases[caseNo].refs);
        std::printf("%.3f %ld %zu %d %.3f\n", b.ms, b.faults, b.messages, b.right ? 1 : 0, b.cpuMs);
        return 0;
    }
    const bench::TLoadLines loadLines;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    char selfPath[4096];
    const ssize_t len = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
    const std::string self = len > 0 ? std::string(selfPath, size_t(len)) : std::string(argv[0]);

    constexpr int kCaseCount = int(std::size(kCases)), kSizeCount = int(std::size(kSizes));
    std::vector<double> fresh[kCaseCount][kSizeCount], freshCpu[kCaseCount][kSizeCount], warm[kCaseCount][kSizeCount];
    long faults[kCaseCount][kSizeCount] = {}, warmFaults[kCaseCount][kSizeCount] = {};
    size_t messages[kCaseCount][kSizeCount] = {};
    bool right[kCaseCount][kSizeCount];
    for (auto& row : right)
        std::fill(std::begin(row), std::end(row), true);
    // Interleaved rounds: each round builds every board, fresh and warm, as many times as it
    // takes to build 10,000 parts (small boards take a few ms, which one preemption can double).
    for (int r = 0; r < rounds; ++r)
        for (int c = 0; c < kCaseCount; ++c)
            for (int s = 0; s < kSizeCount; ++s)
                for (int rep = 0; rep < std::max(1, kSizes[kSizeCount - 1] / kSizes[s]); ++rep) {
                    TBuild b;
                    if (BuildFresh(self, kSizes[s], c, b)) {
                        fresh[c][s].push_back(b.ms);
                        freshCpu[c][s].push_back(b.cpuMs);
                        faults[c][s] = b.faults;
                    } else {
                        b.right = false;
                    }
                    right[c][s] = right[c][s] && b.right;
                    messages[c][s] = std::max(messages[c][s], b.messages);
                    const TBuild w = BuildOnce(kSizes[s], kCases[c].refs);
                    warm[c][s].push_back(w.ms);
                    warmFaults[c][s] = w.faults;
                    right[c][s] = right[c][s] && w.right;
                    messages[c][s] = std::max(messages[c][s], w.messages);
                }

    std::printf(
        "compile at open, median of %d rounds (goal: 10,000 parts under %.0f ms, us/part at 10,000 at "
        "most %.1f x the 1,000 row)\n",
        rounds, kGoalMs, kGoalRatio);
    std::printf("%-16s %6s %10s %10s %10s %10s %10s %10s %10s %9s  %s\n", "references", "parts", "fresh ms",
                "us/part", "cpu ms", "faults/pt", "warm ms", "us/part", "faults/pt", "messages", "values");
    bool allMet = true;
    for (int c = 0; c < kCaseCount; ++c) {
        double perPart[2][kSizeCount] = {};
        for (int s = 0; s < kSizeCount; ++s) {
            const int n = kSizes[s];
            const double f = Median(fresh[c][s]), w = Median(warm[c][s]);
            perPart[0][s] = f * 1000.0 / n;
            perPart[1][s] = w * 1000.0 / n;
            std::printf("%-16s %6d %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %10.2f %9zu  %s\n", kCases[c].label,
                        n, f, perPart[0][s], Median(freshCpu[c][s]), double(faults[c][s]) / n, w, perPart[1][s],
                        double(warmFaults[c][s]) / n, messages[c][s], right[c][s] ? "right" : "WRONG");
        }
        const int last = kSizeCount - 1;
        const double freshRatio = perPart[0][last] / perPart[0][0],
                     warmRatio = perPart[1][last] / perPart[1][0];
        const double worstMs = std::max(Median(fresh[c][last]), Median(warm[c][last]));
        const bool met =
            worstMs < kGoalMs && freshRatio <= kGoalRatio && warmRatio <= kGoalRatio && right[c][last];
        allMet = allMet && met;
        std::printf(
            "%-16s 10,000 parts %.0f ms fresh, %.0f ms warm (goal %.0f); us/part x%.2f fresh, x%.2f warm of "
            "the 1,000 row (goal x%.1f): %s\n",
            kCases[c].label, Median(fresh[c][last]), Median(warm[c][last]), kGoalMs, freshRatio, warmRatio,
            kGoalRatio, met ? "goal met" : "goal not met");
    }
    std::printf("compile goal: %s\n", allMet ? "met" : "not met");

    constexpr int kErrorLines[] = {250, 1000, 4000};
    std::vector<double> errorMs[std::size(kErrorLines)];
    size_t errorMessages[std::size(kErrorLines)] = {};
    for (int r = 0; r < rounds; ++r)
        for (size_t s = 0; s < std::size(kErrorLines); ++s)
            errorMs[s].push_back(BuildErrors(kErrorLines[s], errorMessages[s]));
    std::printf("a script of lines that each give a message, median of %d interleaved rounds\n", rounds);
    std::printf("%8s %10s %10s %14s\n", "lines", "messages", "ms", "us/message");
    for (size_t s = 0; s < std::size(kErrorLines); ++s) {
        const double ms = Median(errorMs[s]);
        std::printf("%8d %10zu %10.2f %14.2f\n", kErrorLines[s], errorMessages[s], ms,
                    errorMessages[s] ? ms * 1000.0 / double(errorMessages[s]) : 0.0);
    }
    return 0;
}
