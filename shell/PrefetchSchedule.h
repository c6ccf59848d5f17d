#pragma once
// Asking the memory for lines ahead of a long pass, and remembering which lines they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Asks for the line holding p, which is not null (a hint: never faults, whatever p is).
inline void AskLine(const void* p) {
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
    __builtin_prefetch(p, 0, 3);
#endif
}

// Asks for the line holding p, if any.
inline void PrefetchLine(const void* p) {
    if (p) AskLine(p);
}

// The lines that each run of a long pass reads, as a pass that followed the pointers to them
// found them. The next passes over the same runs (the same key: the list of runs, in order) ask
// for the lines run after run, a window of lines ahead of the run at hand, instead of following
// every pointer again in stages: a few instructions a run instead of a few hundred. The lines are
// only ever prefetched, never read, so a recorded address that went stale (a part recompiled, a
// cell freed) costs a miss and never a fault. To keep such misses few, the lines are found
// afresh every kReplays passes and whenever the runs change. Noting the lines costs more than
// following the pointers alone, so runs are recorded only once kSeens passes in a row had them:
// passes whose runs keep changing only follow.
class TPrefetchSchedule {
  public:
    static constexpr size_t kLines = 48;   // lines remembered for one run
    static constexpr int kReplays = 127;   // passes that replay before the lines are found again
    static constexpr size_t kWindow = 160; // lines asked for ahead of the run at hand
    static constexpr int kSeens = 4;       // passes over the same runs before they are recorded

    // How a pass asks for the lines of its runs.
    enum TWay {
        Follow, // follows the pointers in stages, as a pass over runs not seen before
        Record, // follows them and notes each line (Note)
        Replay, // asks for the lines noted (Ask)
    };

    // Starts a pass of n runs identified by key.
    TWay Start(const void* key, size_t bytes, size_t n) {
        const auto* k = static_cast<const unsigned char*>(key);
        if (n != Runs || bytes != Key.size() || (bytes != 0 && std::memcmp(Key.data(), k, bytes) != 0)) {
            Key.assign(k, k + bytes);
            Runs = n;
            State = Seen;
            Seens = 1;
            return Follow;
        }
        if (State == Seen && ++Seens < kSeens) return Follow;
        if (State == Seen || Replays >= kReplays) {
            Counts.assign(n, 0);
            if (Staged.size() < n * kLines) Staged.resize(n * kLines);
            State = Recording;
            Replays = 0;
            return Record;
        }
        if (State == Recording) Gather();
        ++Replays;
        Asked = 0;
        return Replay;
    }

    // While recording: the line at p is read by run k.
    void Note(size_t k, const void* p) {
        if (!p || State != Recording || k >= Runs) return;
        const void* line = reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) & ~uintptr_t(63));
        const void** lines = Staged.data() + k * kLines;
        uint8_t& count = Counts[k];
        // A line comes again mostly right after itself (a row's flag word and holder, a cell's
        // first line as its holder and as a cell): that is not kept twice. The others are
        // kept once when the run's room is full and when the recording ends.
        if (count != 0 && lines[count - 1] == line) return;
        if (count == kLines) count = uint8_t(Distinct(lines, count));
        if (count < kLines) lines[count++] = line;
    }

    // While replaying: asks for the lines of the runs from k on, up to the window.
    void Ask(size_t k) {
        if (k >= Runs) return;
        const size_t want = std::min<size_t>(Offsets[k] + kWindow, Lines.size());
        if (Asked >= want) return;
        const void* const* line = Lines.data() + Asked;
        const void* const* end = Lines.data() + want;
        Asked = want;
        for (; line < end; ++line)
            AskLine(*line); // recorded lines are never null
    }

    // Passes start again from following (a new run: the parts and cells may be others).
    void Forget() {
        Key.clear();
        Runs = 0;
        State = Seen;
        Seens = 0;
    }

    // Forgets the lines and gives their room back (the run ended).
    void Release() { *this = TPrefetchSchedule(); }

    // Takes the room for the lines of n runs now, so that the passes take none.
    void Reserve(size_t n) {
        // The room is written once, so that its pages are there before the passes need them.
        Key.resize(std::max(Key.size(), n * sizeof(void*)));
        Key.clear();
        Counts.resize(std::max(Counts.size(), n));
        if (Staged.size() < n * kLines) Staged.resize(n * kLines);
        if (Lines.size() < n * kLines) Lines.resize(n * kLines);
        Offsets.resize(std::max(Offsets.size(), n + 1));
    }

  private:
    // Keeps each of the n lines once, in any order (the lines of a run are asked for together):
    // how many are left.
    static size_t Distinct(const void** lines, size_t n) {
        std::sort(lines, lines + n);
        return size_t(std::unique(lines, lines + n) - lines);
    }

    // The recorded lines, run after run.
    void Gather() {
        State = Ready;
        Lines.clear();
        Offsets.resize(Runs + 1);
        for (size_t k = 0; k < Runs; ++k) {
            Offsets[k] = uint32_t(Lines.size());
            const void** lines = Staged.data() + k * kLines;
            Lines.insert(Lines.end(), lines, lines + Distinct(lines, Counts[k]));
        }
        Offsets[Runs] = uint32_t(Lines.size());
    }

    std::vector<unsigned char> Key;
    size_t Runs = 0;
    enum { Seen, Recording, Ready } State = Seen;
    int Seens = 0;   // passes in a row over the runs of the key, while Seen
    int Replays = 0; // passes that replayed since the lines were recorded
    std::vector<uint8_t> Counts;          // lines of each run recorded
    std::vector<const void*> Staged;      // kLines slots a run while recording
    std::vector<const void*> Lines;       // every run's lines in run order
    std::vector<uint32_t> Offsets;        // where each run's lines start in Lines
    size_t Asked = 0;                     // lines asked for in this pass
};

// Prefetches for one run of a pass, noting each line in a schedule that records.
struct TPrefetcher {
    TPrefetchSchedule* Schedule = nullptr; // null: not recording
    size_t Run = 0;
    void operator()(const void* p) const {
        PrefetchLine(p);
        if (Schedule) Schedule->Note(Run, p);
    }
};
