// What every benchmark prints beside its figures: medians of interleaved rounds with their
// range, the machine's load average, and runs of a fresh process of the same benchmark (a path a
// teacher waits for cold is timed in a process that has done nothing else before it).
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// The three load averages of /proc/loadavg ("1.02 0.87 0.50"), or "?" where it cannot be read.
inline std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    if (!(in >> a >> b >> c)) return "?";
    return a + " " + b + " " + c;
}

// Printed at the start and at the end of a benchmark, so that a figure is read with the load it
// was measured under.
inline void PrintLoad(const char* when) {
    std::printf("load average %s: %s (%ld processors online)\n", when, LoadAverage().c_str(),
                sysconf(_SC_NPROCESSORS_ONLN));
}

// Prints the load average when made and again when it goes, for a benchmark's main.
struct TLoadLines {
    TLoadLines() { PrintLoad("at the start"); }
    ~TLoadLines() { PrintLoad("at the end"); }
    TLoadLines(const TLoadLines&) = delete;
    TLoadLines& operator=(const TLoadLines&) = delete;
};

struct TStat {
    double Median = 0, Lo = 0, Hi = 0;
    size_t N = 0;
};

inline TStat Stat(std::vector<double> v) {
    TStat s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.N = v.size();
    s.Lo = v.front();
    s.Hi = v.back();
    s.Median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    return s;
}

// "12.34 (11.90-13.02)": a median with its range, in the given format for each number.
inline std::string Text(const TStat& s, const char* fmt = "%.2f") {
    char m[64], lo[64], hi[64];
    std::snprintf(m, sizeof m, fmt, s.Median);
    std::snprintf(lo, sizeof lo, fmt, s.Lo);
    std::snprintf(hi, sizeof hi, fmt, s.Hi);
    return std::string(m) + " (" + lo + "-" + hi + ")";
}

// Runs `rounds` rounds of every case in turn (case 0, case 1, ..., then again), so that a busy
// moment of the machine falls on all cases alike; returns each case's times in milliseconds.
template <class F> std::vector<std::vector<double>> Interleave(int rounds, const std::vector<F>& cases) {
    std::vector<std::vector<double>> out(cases.size());
    for (int r = 0; r < rounds; ++r)
        for (size_t k = 0; k < cases.size(); ++k) {
            // Every round starts with another case, so that none always runs right after another.
            const size_t c = (k + size_t(r)) % cases.size();
            const auto t0 = Clock::now();
            cases[c]();
            out[c].push_back(MsSince(t0));
        }
    return out;
}

// This program's own path, for running it again as a fresh process.
inline std::string SelfPath() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Runs `args` (args[0] the program) as a fresh process and returns what it printed on its
// standard output, or an empty string when it could not run or did not end with status 0.
inline std::string RunFresh(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return {};
    }
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
}

// The numbers of the line of `out` that starts with `key` ("first 12.5 3.1" gives 12.5, 3.1).
inline std::vector<double> Numbers(const std::string& out, const std::string& key) {
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, key.size(), key) != 0) continue;
        std::istringstream in(line.substr(key.size()));
        std::vector<double> v;
        for (double d; in >> d;) v.push_back(d);
        return v;
    }
    return {};
}

} // namespace bench
