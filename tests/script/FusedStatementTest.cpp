// Numeric statements that the interpreter runs as one loop give what running them opcode by
// opcode gives: the values, the changes their listeners see, and the hand-over to the opcode
// loop part-way (results that are not finite, iteration counts the loop does not know).
#include <cmath>

#include "ScriptEnv.h"

namespace {

struct FusedCase {
    const char* script;  // p's script; its last statement is run again after the sources change
    const char* vars;    // p's variables compared, blank-separated
};

const FusedCase kCases[] = {
    {"double b[5]; double a[5]; b[0] = 1; b[1] = 2; b[2] = 3; b[3] = 4; b[4] = 5; a = b * 2 + 1;", "a b"},
    {"double b[3]; double c[5]; c[4] = 7; b[1] = 2; double a[5]; a = b + c - 0.5;", "a b c"},
    {"double b[3]; double c[5]; c[4] = 7; b[1] = 2; a = b + c;", "a b c"},
    {"int b[4]; b[2] = 9; double a[4]; a = b - 1.5;", "a b"},
    {"double a[4]; a[1] = 3; a = a * 2;", "a"},
    {"double b[3]; b[1] = 1e308; double a[3]; a = b * 10 + 1;", "a b"},
    {"double b[2][3]; b[1][2] = 4; double a[2][3]; a = (b + 1) * (b - 1);", "a b"},
    {"double b[4]; b[3] = 2; double a[4]; a = 2 * 3 + b;", "a b"},
    {"double b[4]; b[3] = 2; x = b * 1;", "x b"},
    {"double b[5]; b[1] = 1; b[4] = 2; double a[5]; a = b * 1 + 0;", "a b"},
    {"double v[5]; v[3] = 2; s =+= v;", "s v"},
    {"double v[250]; v[7] = 3; v[200] = -1; s =+= v;", "s v"},
    {"double v[250]; v[7] = 3; v[200] = -1; double s; s =-= v;", "s v"},
    {"double v[4]; v[0] = 2; v[1] = 3; v[2] = 4; v[3] = 5; s =*= v;", "s v"},
    {"int v[5]; v[2] = 6; s =+= v;", "s v"},
    {"double v[3]; v[1] = 1e308; v[2] = 1e308; s =+= v;", "s v"},
    {"double v[3]; int s; s =+= v;", "s v"},
    {"double v[120]; v[3] = 1; double s[2]; s =+= v;", "s v"},
};

struct FusedStatementTest : ScriptTest {
    // Builds p (with the case's script) and its listener q, runs p's last statement again after
    // changing the first element of every variable, and gives p's variables and q's counts.
    std::vector<double> RunCase(const FusedCase& c, bool fuse) {
        Exec->fuseStatements = fuse;
        TObj* p = Part("p", c.script);
        std::string names = c.vars;
        std::vector<std::string> vars;
        for (size_t a = 0; a < names.size();) {
            size_t b = names.find(' ', a);
            if (b == std::string::npos) b = names.size();
            vars.push_back(names.substr(a, b - a));
            a = b + 1;
        }
        const std::string first = vars[0];
        TObj* q = Part("q", "r = @p@" + first + "; k = r * 0 + k + 1;");
        ProgF().BuildTree(Root, true);
        EXPECT_TRUE(Msgs().empty()) << c.script;
        std::vector<double> out;
        auto take = [&] {
            for (const std::string& v : vars) {
                TValData* cell = Var(p, v);
                if (!cell) {
                    out.push_back(-1);
                    continue;
                }
                out.push_back(cell->Count);
                for (int k = 0; k < cell->Count; ++k) out.push_back(cell->GetDouble(k));
            }
            out.push_back(Num(q, "k"));
            out.push_back(Num(q, "r"));
        };
        take();
        std::vector<int> blocks = Blocks(p);
        uint32_t* last = reinterpret_cast<uint32_t*>(p->CodeWords.data() + blocks.back());
        for (int round = 0; round < 3; ++round) {
            if (round == 1)
                for (const std::string& v : vars)
                    if (TValData* cell = Var(p, v); cell && cell->Count > 0) cell->SetDouble(0, 0.25);
            Exec->Run(p, last, nullptr, 0);
            take();
        }
        EXPECT_EQ(Exec->sp, 0);
        EXPECT_EQ(Exec->depth, 0);
        delete p;
        delete q;
        Exec->fuseStatements = true;
        return out;
    }
};

TEST_F(FusedStatementTest, SameResultsAsOpcodeByOpcode) {
    for (const FusedCase& c : kCases) {
        const std::vector<double> plain = RunCase(c, false);
        const std::vector<double> fused = RunCase(c, true);
        ASSERT_EQ(plain.size(), fused.size()) << c.script;
        for (size_t k = 0; k < plain.size(); ++k) {
            if (std::isnan(plain[k]) && std::isnan(fused[k])) continue;
            EXPECT_EQ(plain[k], fused[k]) << c.script << " at " << k;
        }
    }
}

} // namespace
