// Compiling at open: boards of 1,000, 3,000 and 10,000 parts are built and run once as opening
// a document does (the whole tree, then every part's first run). Three boards per size:
//   self-contained  every part has "v #= @simtime + 1; w = v * 2;"
//   next sibling    half the parts are top-level, each with one child; a top-level part reads
//                   its next sibling's v and its child's c ("w = @P000002@v + C@c;"), the child
//                   reads its parent's v ("c = @@v * 2;"): every reference to a later sibling
//                   is resolved only once that sibling is built
//   previous        the same with the previous sibling
// Prints the time per board and per part beside the goal (10,000 parts under 1 s, us/part
// flat from 1,000 to 10,000) and checks that the values came out right.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Exec.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"

namespace {

using Clock = std::chrono::steady_clock;

enum class TRefs { None, Next, Previous };

std::string PartName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%06d", i);
    return name;
}

// One board of `parts` parts: named so that they are created in their sorted order.
std::unique_ptr<TObj> MakeBoard(int parts, TRefs refs) {
    auto root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    if (refs == TRefs::None) {
        root->Children.reserve(size_t(parts));
        for (int i = 0; i < parts; ++i)
            (new TObj(root.get(), PartName(i), okDraw))->ScriptSource = "v #= @simtime + 1; w = v * 2;";
        return root;
    }
    const int top = parts / 2;
    root->Children.reserve(size_t(top));
    for (int i = 0; i < top; ++i) {
        const int other = refs == TRefs::Next ? (i + 1) % top : (i + top - 1) % top;
        auto* p = new TObj(root.get(), PartName(i), okDraw);
        p->ScriptSource = "v = " + std::to_string(i) + "; w = @" + PartName(other) + "@v + C@c;";
        (new TObj(p, "C", okDraw))->ScriptSource = "c = @@v * 2;";
    }
    return root;
}

double Num(TObj* part, const char* name) {
    const int n = ProgF().FindValEntry(part, name);
    TValData* c = n >= 0 ? TValTable(part->ValTable).Cell(n) : nullptr;
    return c ? c->GetDouble(0) : -1.0;
}

// Every top-level part's w is its neighbour's v plus twice its own v.
bool ValuesRight(TObj* root, TRefs refs) {
    if (refs == TRefs::None) return Num(root->Children.back(), "w") == 2 * Num(root->Children.back(), "v");
    const int top = int(root->Children.size());
    for (int i = 0; i < top; ++i) {
        const int other = refs == TRefs::Next ? (i + 1) % top : (i + top - 1) % top;
        if (Num(root->Children[size_t(i)], "w") != double(other + 2 * i)) return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // For profiling: "bench_compile N [C]" builds only the boards of N parts (of case C, 0 to 2).
    const int only = argc > 1 ? std::atoi(argv[1]) : 0;
    const int onlyCase = argc > 2 ? std::atoi(argv[2]) : -1;
    int caseNo = -1;
    InstallScriptServices();
    std::printf("compile at open (goal: 10,000 parts under 1000 ms, us/part flat from 1,000 to 10,000)\n");
    std::printf("%-16s %8s %12s %12s %10s  %s\n", "references", "parts", "ms", "us/part", "messages", "values");
    struct TCase {
        const char* label;
        TRefs refs;
    };
    bool allMet = true;
    for (const TCase& c : {TCase{"self-contained", TRefs::None}, TCase{"next sibling", TRefs::Next},
                           TCase{"previous", TRefs::Previous}}) {
        if (++caseNo != onlyCase && onlyCase >= 0) continue;
        double first = 0, last = 0;
        for (int n : {1000, 3000, 10000}) {
            if (only && n != only) continue;
            auto root = MakeBoard(n, c.refs);
            const auto t0 = Clock::now();
            ProgF().BuildTree(root.get(), true);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            std::printf("%-16s %8d %12.2f %12.2f %10zu  %s\n", c.label, n, ms, ms * 1000.0 / n, root->MsgList.size(),
                        ValuesRight(root.get(), c.refs) ? "right" : "WRONG");
            if (n == 1000) first = ms * 1000.0 / n;
            last = ms;
            if (n == 10000) {
                // Linear: the 10,000 row costs at most 1.5 times the 1,000 row per part.
                const double perPart = ms * 1000.0 / n;
                const bool met = ms < 1000.0 && perPart <= 1.5 * first;
                allMet = allMet && met;
                std::printf("%-16s 10,000 parts %.0f ms, us/part x%.2f of the 1,000 row: %s\n", c.label, last,
                            perPart / first, met ? "goal met" : "goal not met");
            }
        }
    }
    std::printf("compile goal: %s\n", allMet ? "met" : "not met");
    return 0;
}
