// Interpreter speed: three loops run as code blocks on a part, in ns per iteration, beside the
// same loops in Lua 5.4 when lua5.4 is installed.
//   1. an element-wise expression over a range of 1,000,000 iterations: (1:1000000) * 2 + 1
//   2. an accumulation over 10,000 doubles, repeated 100 times: 0 =+= a
//   3. 100,000 part-function calls: f(5) per iteration of a range
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRounds.h"
#include "script/Exec.h"
#include "script/ScriptServices.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"

namespace {

// Hand-assembled code blocks are appended to one part's code words, run by a TExecDM and timed,
// and each figure is set beside the time a Lua process reports for its own loop. The blocks refer
// to their variables by the entry numbers that the part's value table returned, so cells and
// entries are made before the block that uses them. A block is known by its offset in the code
// words, which stays right when later appends move the storage.
size_t AppendBlock(TObj* p, const std::vector<uint32_t>& body) {
    size_t pos = p->CodeWords.size();
    p->CodeWords.push_back(OpBlockBegin);
    p->CodeWords.push_back(int32_t(body.size() + 4));
    for (uint32_t w : body) p->CodeWords.push_back(int32_t(w));
    p->CodeWords.push_back(OpStatementEnd);
    p->CodeWords.push_back(int32_t(ExecStatementTokenBit));
    return pos;
}

TValData* NewCell(TObj* p, int type, int count) {
    auto* c = new TValData();
    c->Owner = p;
    c->ConvertType(type);
    c->SetDimensionCount(1);
    if (count > 1) c->SetDimensions(count, 0, 0, 0);
    return c;
}

double TimeNs(const std::function<void()>& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
}

// The script goes to the shell between single quotes, so it must contain none itself. It prints
// its elapsed seconds: 0.005 over 1e6 iterations gives 5 ns. Without lua5.4 the shell's message is
// discarded, nothing can be read and the result is -1.
double LuaNsPerIteration(const char* script, double iterations) {
    std::string cmd = std::string("lua5.4 -e '") + script + "' 2>/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return -1;
    double seconds = -1;
    if (std::fscanf(f, "%lf", &seconds) != 1) seconds = -1;
    pclose(f);
    return seconds < 0 ? -1 : seconds * 1e9 / iterations;
}

// A ratio above 1 means that Lua is faster. A Lua time of 0 also takes the second branch, which
// keeps it out of the division.
void Print(const char* name, double ns, double lua) {
    if (lua > 0)
        std::printf("%-34s %8.2f ns/iter   lua5.4 %8.2f ns/iter   ratio %.2f\n", name, ns, lua, ns / lua);
    else
        std::printf("%-34s %8.2f ns/iter   lua5.4 not available\n", name, ns);
}

} // namespace

int main() {
    const bench::TLoadLines loadLines;
    auto exec = std::make_unique<TExecDM>();
    ExecDM = exec.get();
    InstallScriptServices();
    auto* p = new TObj();
    TValTable t(p->ValTable);

    // 1. Element-wise expression over a range.
    size_t b1 = AppendBlock(p, {OpPushInt, 1, OpPushInt, 1000000, OpRange, OpPushInt, 2, OpMul, OpPushInt, 1,
                                OpAdd, OpPop, 1});
    // 2. Accumulation over an array of 10,000 doubles.
    TValData* a = NewCell(p, vtDouble, 10000);
    for (int k = 0; k < 10000; ++k) a->SetDouble(k, k * 0.5);
    int ea = t.Append("a", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", a);
    // Each run adds up all 10,000 elements from a fresh 0, as the Lua loop resets s for each
    // repetition.
    size_t b2 = AppendBlock(p, {OpPushInt, 0, OpPushRef, uint32_t(ea), OpAccumulateAdd, OpPop, 1});
    // 3. Part-function calls.
    TValData* f = NewCell(p, vtDouble, 1);
    TValData* f1 = NewCell(p, vtDouble, 1);
    int ef = t.Append("f", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", f);
    int ef1 = t.Append("f_1", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", f1);
    // The argument is f_1 + 1, the counterpart of y=f(y+1) in the Lua loop.
    size_t b3 = AppendBlock(p, {OpPushInt, 1, OpPushInt, 100000, OpRange, OpPushRef, uint32_t(ef1), OpPushInt, 1,
                                OpAdd, OpCallPartFunction, uint32_t(ef), 1, uint32_t(ef1), OpComma, OpPop, 1});

    // The address is worked out at each call, because a pointer taken before the last AppendBlock
    // could be left dangling.
    auto run = [&](size_t pos) { exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + pos), nullptr, 0); };
    run(b1);  // warm up
    double n1 = TimeNs([&] { run(b1); }) / 1e6;
    // 100 runs over 10,000 elements make the 1e6 iterations divided by.
    double n2 = TimeNs([&] { for (int r = 0; r < 100; ++r) run(b2); }) / 1e6;
    double n3 = TimeNs([&] { run(b3); }) / 1e5;

    Print("range expression (1e6)", n1,
          LuaNsPerIteration("local t=os.clock() local x for i=1,1000000 do x=i*2+1 end print(os.clock()-t)", 1e6));
    // Lua reads its clock after filling the table, so only the additions are timed.
    Print("accumulate 10,000 x 100", n2,
          LuaNsPerIteration("local a={} for i=1,10000 do a[i]=(i-1)*0.5 end local t=os.clock() "
                            "for r=1,100 do local s=0 for i=1,10000 do s=s+a[i] end end print(os.clock()-t)",
                            1e6));
    Print("part-function calls (1e5)", n3,
          LuaNsPerIteration("local function f(x) return x end local t=os.clock() local y=0 "
                            "for i=1,100000 do y=f(y+1) end print(os.clock()-t)",
                            1e5));
    // The part goes while exec still lives, so ExecDM stays valid during its destruction.
    delete p;
    return 0;
}
