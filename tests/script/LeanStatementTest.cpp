// Plain one-statement blocks that the interpreter runs in one pass give what running them opcode
// by opcode gives: the values (current and next buffers), the types and counts, the changes their
// listeners see, the commits asked and the errors reported; also when the pass must leave the
// statement to the opcode loop (arrays, texts, results that are not finite, type changes).
#include <cmath>

#include <string>
#include <vector>

#include "ScriptEnv.h"
#include "model/Valdata.h"

namespace {

struct LeanCase {
    const char* script;             // p's script; its last statement is run again after the values change
    std::vector<std::string> vars;  // p's variables compared; q listens to the first
};

const LeanCase kCases[] = {
    {"a = 3; b = 2; x = a * b + 1;", {"x", "a", "b"}},
    {"a = 3; x #= a + 1;", {"x", "a"}},
    {"a = 3; x #= a + 1; x #= a + 1;", {"x", "a"}},
    {"int n; n = 4; x = n * 2;", {"x", "n"}},
    {"int x; x = 5; x = x + 1.5;", {"x"}},
    {"int x; x = 5; x #= x * 3;", {"x"}},
    {"x = 2; y = @x + x;", {"y", "x"}},
    {"y #= @x - 1;", {"y"}},
    {"double b[3]; b[1] = 4; x = b + 1;", {"x", "b"}},
    {"s = \"ab\"; x = s + 1;", {"x", "s"}},
    {"a = 1e308; x = a * 10;", {"x", "a"}},
    {"a = 1e308; x = a * 10 - a * 10;", {"x", "a"}},
    {"x = 0; x = x - 1;", {"x"}},
    {"double x[3]; x = 4 - 1;", {"x"}},
    {"x = 1; x = 2 * 3 * 4 - 5 + 0.5;", {"x"}},
    {"x = \"t\"; x = 1 + 2;", {"x"}},
    {"a = 2; b = 3; c = 4; x = a * (b + c * (a - b * (c + a)));", {"x", "a", "b", "c"}},
};

// What a variable shows: count, type, commit flag, current elements and the first next element.
void AppendCell(const TValData* cell, std::vector<double>& out) {
    if (!cell) {
        out.push_back(-1);
        return;
    }
    out.insert(out.end(), {double(cell->Count), double(cell->Type), double(cell->CommitPending)});
    for (int k = 0; k < cell->Count; ++k) out.push_back(cell->GetDouble(k));
    if (cell->Type == vtDouble && !cell->DblNext.empty()) out.push_back(cell->DblNext[0]);
    if (cell->Type == vtInt && !cell->IntNext.empty()) out.push_back(cell->IntNext[0]);
}

struct LeanStatementTest : ScriptTest {
    // Builds p (with the case's script) and its listener q, runs p's last statement again three
    // times (changing the first element of every number variable before the second run), and
    // gives what p's variables and q's counts show after each run.
    std::vector<double> RunCase(const LeanCase& c, bool lean, std::vector<std::string>& lines) {
        Exec->leanStatements = lean;
        Console_.Lines.clear();
        TObj* p = Part("p", c.script);
        TObj* q = Part("q", "r = @p@" + c.vars[0] + "; k = r * 0 + k + 1;");
        ProgF().BuildTree(Root, true);
        EXPECT_TRUE(Msgs().empty()) << c.script;
        std::vector<double> out;
        auto take = [&] {
            for (const std::string& v : c.vars) AppendCell(Var(p, v), out);
            out.insert(out.end(), {Num(q, "k"), Num(q, "r")});
        };
        take();
        std::vector<int> blocks = Blocks(p);
        uint32_t* last = reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back());
        for (int round = 0; round < 3; ++round) {
            if (round == 1)
                for (const std::string& v : c.vars)
                    if (TValData* cell = Var(p, v); cell && cell->Count > 0 && cell->Type != vtString)
                        cell->SetDouble(0, 0.25);
            Exec->Run(p, last, nullptr, 0);
            take();
        }
        EXPECT_EQ(Exec->sp, 0);
        EXPECT_EQ(Exec->depth, 0);
        EXPECT_EQ(last[1] & 0xFF000000u, 0u) << c.script;  // no running or re-entry mark left
        lines = Console_.Lines;
        delete p;
        delete q;
        Exec->leanStatements = true;
        return out;
    }
};

TEST_F(LeanStatementTest, SameResultsAsOpcodeByOpcode) {
    App().IsRunning = 1;
    for (const LeanCase& c : kCases) {
        std::vector<std::string> plainLines, leanLines;
        const std::vector<double> plain = RunCase(c, false, plainLines);
        const std::vector<double> lean = RunCase(c, true, leanLines);
        EXPECT_EQ(plainLines, leanLines) << c.script;
        ASSERT_EQ(plain.size(), lean.size()) << c.script;
        for (size_t k = 0; k < plain.size(); ++k) {
            if (std::isnan(plain[k]) && std::isnan(lean[k])) continue;
            EXPECT_EQ(plain[k], lean[k]) << c.script << " at " << k;
        }
    }
    App().IsRunning = 0;
}

} // namespace
