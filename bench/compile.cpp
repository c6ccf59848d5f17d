// Compiling at open: a board of 100, 1,000 and 10,000 parts with one small script each is built
// and run once as opening a document does (the whole tree, then every part's first run). Prints
// the time per board and per part beside the goal (10,000 parts under 1 s, linear growth).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/Obj.h"
#include "script/Exec.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"

namespace {

using Clock = std::chrono::steady_clock;

// One board: its parts are named so that they are created in their sorted order.
std::unique_ptr<TObj> MakeBoard(int parts, const char* script) {
    auto root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    root->Children.reserve(size_t(parts));
    char name[32];
    for (int i = 0; i < parts; ++i) {
        std::snprintf(name, sizeof name, "P%06d", i);
        auto* p = new TObj(root.get(), name, okDraw);
        p->ScriptSource = script;
    }
    return root;
}

} // namespace

int main() {
    InstallScriptServices();
    const char* script = "v #= @simtime + 1; w = v * 2;";
    std::printf("compile at open: every part has the script \"%s\"\n", script);
    std::printf("%8s %12s %12s %10s\n", "parts", "ms", "us/part", "messages");
    double last = 0;
    for (int n : {100, 1000, 10000}) {
        auto root = MakeBoard(n, script);
        const auto t0 = Clock::now();
        ProgF().BuildTree(root.get(), true);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        std::printf("%8d %12.2f %12.2f %10zu\n", n, ms, ms * 1000.0 / n, root->MsgList.size());
        last = ms;
    }
    std::printf("goal: 10,000 parts under 1000 ms, us/part flat across the rows; 10,000 parts took %.0f ms (%s)\n",
                last, last < 1000.0 ? "met" : "not met");
    return 0;
}
