// Three scripts through the real compiler and interpreter, printed in ns per iteration beside
// the same loops in Lua 5.4 (when lua5.4 is installed). The Lua tables are filled before the
// clock starts, as the script's arrays are declared before its timed statement runs; the arrays
// Lua sets to 1, 2, 3, ... are set so here too (a part function whose argument repeats does not
// run its statement, so calls with all-zero arguments would time no function at all). Both
// sides run on the same processor.
#include <algorithm>
#include <sched.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/BenchRounds.h"
#include "script/Exec.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "model/Obj.h"
#include "model/Valdata.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRepeats = 5;

struct Case {
    const char* name;
    const char* script;  // compiled in a part; its last statement is timed
    int runs;            // how often the timed statement runs
    double iterations;   // iterations per run
    const char* lua;     // the same loop in Lua
    const char* filled;  // an array set to 1, 2, 3, ... before the clock starts (as in Lua), or null
};

const Case kCases[] = {
    {"element-wise arithmetic, 1,000,000 elements",
     "double b[1000000]; double a[1000000]; a = b * 2 + 1;", 5, 1e6,
     "local b={} local a={} for i=1,1000000 do b[i]=0 a[i]=0 end "
     "local t=os.clock() for r=1,5 do for i=1,1000000 do a[i]=b[i]*2+1 end end "
     "print((os.clock()-t)*1e9/5e6)", nullptr},
    {"accumulating =+= over 10,000 doubles, x100",
     "double v[10000]; s =+= v;", 100, 1e4,
     "local v={} for i=1,10000 do v[i]=i end "
     "local t=os.clock() for r=1,100 do local s=0 for i=1,10000 do s=s+v[i] end end "
     "print((os.clock()-t)*1e9/1e6)", "v"},
    {"part-function calls, 100,000",
     "f = f_1 * 2; double q[100000]; double r[100000]; r = f(q);", 5, 1e5,
     "local function f(x) return x*2 end local q={} local r={} for i=1,100000 do q[i]=i r[i]=0 end "
     "local t=os.clock() for k=1,5 do for i=1,100000 do r[i]=f(q[i]) end end "
     "print((os.clock()-t)*1e9/5e5)", "q"},
    // The call inside a longer expression: each call is made by the opcode loop.
    {"part-function calls in an expression, 100,000",
     "f = f_1 * 2; double q[100000]; double r[100000]; r = f(q) + q;", 5, 1e5,
     "local function f(x) return x*2 end local q={} local r={} for i=1,100000 do q[i]=i r[i]=0 end "
     "local t=os.clock() for k=1,5 do for i=1,100000 do r[i]=f(q[i])+q[i] end end "
     "print((os.clock()-t)*1e9/5e5)", "q"},
};

// Sets the double array name of part to 1, 2, 3, ...: every call of a part function then gets an
// argument that differs from the last one, so its body really runs for each element.
void Fill(TObj* part, const char* name) {
    for (size_t k = 0; k + 1 < part->ValTable.size(); k += 2) {
        if (part->ValTable[k].Text != name) continue;
        auto* cell = static_cast<TValData*>(part->ValTable[k + 1].Holder);
        if (!cell || cell->Type != vtDouble) return;
        for (int32_t i = 0; i < cell->Count && size_t(i) < cell->DblCur.size(); ++i) cell->DblCur[size_t(i)] = i + 1;
        return;
    }
}

double LuaFigure(const char* code) {
    std::string cmd = std::string("lua5.4 -e '") + code + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[64] = {};
    double v = -1;
    if (std::fgets(buf, sizeof buf, p)) v = std::atof(buf);
    if (pclose(p) != 0) return -1;
    return v;
}

} // namespace

int main(int argc, char** argv) {
    // For profiling: "bench_script N [M]" runs case N only (1-based), its timed loops M times longer.
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    const int longer = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    // Both sides on one processor: on a shared machine the processors differ in speed from one
    // moment to the next, and the Lua process would otherwise often run on another one than us.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    InstallScriptServices();
    bench::PrintLoad("at the start");
    std::printf("medians of %d interleaved rounds (range)\n", kRepeats);
    std::printf("%-50s %22s %22s %8s\n", "script", "ns/iter", "Lua ns/iter", "ratio");
    int number = 0;
    for (const Case& c : kCases) {
        if (only && ++number != only) continue;
        TObj root(nullptr, "bench", okExe);
        auto* part = new TObj(&root, "p", okExe);
        part->ScriptSource = c.script;
        ProgF().BuildObj(part, true); // the first run declares the arrays
        if (ProgF().CompiledBlocks.empty() || !root.MsgList.empty()) {
            std::printf("%-50s  did not compile%s%s\n", c.name, root.MsgList.empty() ? "" : ": ",
                        root.MsgList.empty() ? "" : root.MsgList[0].Text.c_str());
            continue;
        }
        if (c.filled) Fill(part, c.filled);
        const auto block = ProgF().CompiledBlocks.back().CodePos;
        uint32_t* code = reinterpret_cast<uint32_t*>(part->CodeWords.data() + block);
        ExecDM->Run(part, code, nullptr, 200); // warm up
        // Both sides in turn, kRepeats rounds; the medians with their range.
        std::vector<double> ours, luas;
        for (int rep = 0; rep < kRepeats; ++rep) {
            const auto t0 = Clock::now();
            for (int r = 0; r < c.runs * longer; ++r) ExecDM->Run(part, code, nullptr, 200);
            ours.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                           (c.runs * longer * c.iterations));
            const double l = LuaFigure(c.lua);
            if (l > 0) luas.push_back(l);
        }
        const bench::TStat o = bench::Stat(ours), l = bench::Stat(luas);
        if (!luas.empty())
            std::printf("%-50s %22s %22s %8.2f\n", c.name, bench::Text(o, "%.1f").c_str(), bench::Text(l, "%.1f").c_str(),
                        o.Median / l.Median);
        else
            std::printf("%-50s %22s %22s %8s\n", c.name, bench::Text(o, "%.1f").c_str(), "(no lua5.4)", "-");
    }
    bench::PrintLoad("at the end");
    return 0;
}
