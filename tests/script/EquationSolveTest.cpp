// Equation networks: equations are real code blocks run by the interpreter, whose equation step
// hands the values to the solver; networks span shared cells and connector nets.
#include <cmath>
#include <memory>
#include <random>

#include "NetFixture.h"
#include "ScriptEnv.h"
#include "script/EquationSolve.h"
#include "script/Exec.h"
#include "model/Host.h"

namespace {

class ConsoleLog : public TConsoleServices {
  public:
    std::vector<std::string> lines;
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};

class SolverBinding : public TObjExecBinding {
  public:
    std::vector<std::pair<int, std::string>> reports;
    void EquationSolve(TObj* part, int equation, const double* values, int n) override {
        SolveEquationStep(part, equation, values, n);
    }
    void ReportRunTimeErr(TExecDM*, TObj* part, int kind, const std::string& message) override {
        EXPECT_EQ(part, nullptr);
        reports.emplace_back(kind, message);
    }
    std::string StatementText(TObj*, const uint32_t*, bool, const std::string&) override {
        return "  (1) eq  ";
    }
};

struct Term {
    Term(const char* v, double c = 1, bool s = false, std::vector<double> i = {})
        : var(v), coef(c), sum(s), index(std::move(i)) {}
    std::string var;
    double coef;
    bool sum;
    std::vector<double> index;
};

class EquationSolve : public NetFixture {
  protected:
    std::unique_ptr<TExecDM> exec;
    TExecDM* savedExec = nullptr;
    SolverBinding binding;
    ConsoleLog console;

    void SetUp() override {
        NetFixture::SetUp();
        exec = std::make_unique<TExecDM>();
        savedExec = ExecDM;
        ExecDM = exec.get();
        SetExecBinding(&binding);
        InstallConsole(&console);
    }
    void TearDown() override {
        InstallConsole(nullptr);
        SetExecBinding(nullptr);
        ExecDM = savedExec;
        NetFixture::TearDown();
    }

    // Adds the equation sum(coef * var) = constant (constant from a variable when kVar is
    // given) as a code block; with guard, the step runs only while that variable is true.
    TEquationData* Eq(TObj* p, const std::vector<Term>& terms, double constant, const std::string& kVar = "",
                      const std::string& guard = "") {
        int index = int(p->Equations.size());
        auto* eq = new TEquationData(p);
        p->Equations.push_back(eq);
        std::vector<uint32_t> body;
        auto push = [&](double v) {
            body.push_back(OpPushDouble);
            body.push_back(uint32_t(p->DoubleConsts.size()));
            p->DoubleConsts.push_back(v);
        };
        int values = 0;
        for (const Term& t : terms) {
            int e = Entry(p, t.var);
            EXPECT_GE(e, 0) << t.var;
            eq->Refs.push_back(int32_t(uint32_t(e) | (t.sum ? kEquRefInSum : 0)));
            TValData* cell = TValTable(p->ValTable).Cell(e);
            cell->Flags |= vfSolved;
            if (std::find(cell->EquationIndices.begin(), cell->EquationIndices.end(), index) ==
                cell->EquationIndices.end())
                cell->EquationIndices.push_back(index);
            push(t.coef);
            for (double i : t.index)
                push(i);
            values += 1 + int(t.index.size());
        }
        if (kVar.empty()) {
            push(constant);
        } else {
            body.push_back(OpPushRef);
            body.push_back(uint32_t(Entry(p, kVar)));
        }
        ++values;
        body.push_back(OpEquationSum);
        body.push_back(uint32_t(index));
        if (!guard.empty()) {
            std::vector<uint32_t> g{OpPushRef, uint32_t(Entry(p, guard)), OpJumpIfFalse,
                                    uint32_t(body.size())};
            body.insert(body.begin(), g.begin(), g.end());
        }
        eq->AllocValues(values);
        eq->CodeOffset = int32_t(p->CodeWords.size());
        p->CodeWords.push_back(OpBlockBegin);
        p->CodeWords.push_back(int32_t(uint32_t(body.size() + 4) | ExecBlockNoListener));
        for (uint32_t w : body)
            p->CodeWords.push_back(int32_t(w));
        p->CodeWords.push_back(OpStatementEnd);
        p->CodeWords.push_back(int32_t(ExecStatementTokenBit));
        return eq;
    }
    // Runs an equation's block as a statement: its equation step solves the network.
    void Run(TEquationData* eq) {
        exec->Run(eq->Owner, reinterpret_cast<uint32_t*>(eq->Owner->CodeWords.data() + eq->CodeOffset),
                  nullptr, 0);
        EXPECT_EQ(exec->sp, 0);
    }
};

TEST_F(EquationSolve, TwoIndependentEquationsAndADroppedMultiple) {
    TObj* p = Part("p");
    TValData* x = Var(p, "x", 0);
    TValData* y = Var(p, "y", 0);
    TEquationData* e0 = Eq(p, {{"x"}, {"y"}}, 3);
    Eq(p, {{"x"}, {"y", -1}}, 1);
    Run(e0);
    EXPECT_EQ(x->GetDouble(0), 2);
    EXPECT_EQ(y->GetDouble(0), 1);
    EXPECT_EQ(log.Count(x, 203), 1);
    EXPECT_EQ(log.Count(y, 203), 1);
    EXPECT_TRUE(binding.reports.empty());
    for (TEquationData* e : p->Equations) {
        EXPECT_EQ(e->Active, 0);
        EXPECT_EQ(e->Collecting, 0);
    }
    EXPECT_EQ(x->Flags & 0x80, 0);

    // A positive multiple of the first adds nothing; the same results notify nobody.
    Eq(p, {{"x", 2}, {"y", 2}}, 6);
    log.events.clear();
    Run(e0);
    EXPECT_EQ(x->GetDouble(0), 2);
    EXPECT_EQ(y->GetDouble(0), 1);
    EXPECT_TRUE(log.events.empty());
    EXPECT_TRUE(binding.reports.empty());
}

TEST_F(EquationSolve, ContradictionAndTooFewReportAfterTheFallback) {
    TObj* p = Part("p");
    TValData* x = Var(p, "x", 0, 0.5);
    TEquationData* e0 = Eq(p, {{"x"}}, 1);
    Eq(p, {{"x", -2}}, -4.5);
    Run(e0);
    EXPECT_EQ(x->GetDouble(0), 0.5);
    ASSERT_EQ(binding.reports.size(), 1u);
    EXPECT_EQ(binding.reports[0], (std::pair<int, std::string>{3, "方程式計算エラー(式に矛盾があります)"}));
    std::string path = TObj::GetPathName(p);
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "? " + path + "(1) eq << 1*x = 1 >>");
    EXPECT_EQ(console.lines[1], "? " + path + "(1) eq << -2*x = -4.5 >>");

    // One equation in three unknowns: pinning one at a time is not enough.
    TObj* q = Part("q");
    Var(q, "a", 0);
    Var(q, "b", 0);
    TValData* c = Var(q, "c", 0, 3);
    binding.reports.clear();
    console.lines.clear();
    Run(Eq(q, {{"a"}, {"b", 2}, {"c", -1}}, 1));
    ASSERT_EQ(binding.reports.size(), 1u);
    EXPECT_EQ(binding.reports[0].second, "方程式計算エラー(式が不足しています)");
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "? " + TObj::GetPathName(q) + "(1) eq << 1*a+2*b-1*c = 1 >>");
    EXPECT_EQ(c->GetDouble(0), 3);
}

TEST_F(EquationSolve, TooFewEquationsPinTheSmallerUnknown) {
    TObj* p = Part("p");
    TValData* x = Var(p, "x", 0, 5);
    TValData* y = Var(p, "y", 0, -2);
    Run(Eq(p, {{"x"}, {"y"}}, 10));
    EXPECT_EQ(x->GetDouble(0), 10);
    EXPECT_EQ(y->GetDouble(0), 0);
    EXPECT_TRUE(binding.reports.empty());
    EXPECT_EQ(log.Count(y, 203), 1);
}

TEST_F(EquationSolve, AnInactiveEquationTakesNoPart) {
    TObj* p = Part("p");
    TValData* x = Var(p, "x", 0);
    TValData* y = Var(p, "y", 0);
    TValData* g = Var(p, "g", 0, 0);
    TEquationData* e0 = Eq(p, {{"x"}, {"y"}}, 3);
    TEquationData* e1 = Eq(p, {{"x"}, {"y", -1}}, 1, "", "g");
    EXPECT_TRUE(e0->IsActive());
    EXPECT_FALSE(e1->IsActive());
    EXPECT_EQ(e0->Collecting, 0);

    // Its own step is not reached: nothing is solved.
    Run(e1);
    EXPECT_EQ(x->GetDouble(0), 0);
    EXPECT_EQ(y->GetDouble(0), 0);
    // Without it the network is short of one equation: x (the lower index of a tie) is pinned.
    Run(e0);
    EXPECT_EQ(x->GetDouble(0), 0);
    EXPECT_EQ(y->GetDouble(0), 3);
    g->SetDouble(0, 1);
    Run(e0);
    EXPECT_EQ(x->GetDouble(0), 2);
    EXPECT_EQ(y->GetDouble(0), 1);
}

// Two parts whose variables are bound to linked connectors share one unknown; linking re-solves,
// and so does a change of a value the other part's equation reads.
TEST_F(EquationSolve, LinkedNetsShareAnUnknownAndReSolve) {
    TObj* a = Part("a");
    TObj* b = Part("b");
    TValData* va = Var(a, "v", 0);
    TValData* k = Var(a, "k", 0, 5);
    TValData* vb = Var(b, "v", 0, 1);
    TValData* w = Var(b, "w", 0, 7);
    TEquationData* ea = Eq(a, {{"v"}}, 0, "k");
    TEquationData* eb = Eq(b, {{"v"}, {"w"}}, 8);
    TConnector* ca = Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    Run(eb); // alone: v (smaller) is pinned to 0
    EXPECT_EQ(vb->GetDouble(0), 0);
    EXPECT_EQ(w->GetDouble(0), 8);

    cb->Link(ca, nullptr);
    EXPECT_EQ(va->GetDouble(0), 5);
    EXPECT_EQ(vb->GetDouble(0), 5);
    EXPECT_EQ(w->GetDouble(0), 3);

    k->SetDouble(0, 6);
    Run(ea);
    EXPECT_EQ(vb->GetDouble(0), 6);
    EXPECT_EQ(w->GetDouble(0), 2);
    EXPECT_TRUE(binding.reports.empty());

    // Unlinking re-solves each side through its first active equation.
    log.events.clear();
    ca->UnlinkAll();
    EXPECT_EQ(va->GetDouble(0), 6);
    // b's own network is short of one equation again: w, the smaller present value, is pinned.
    EXPECT_EQ(vb->GetDouble(0), 8);
    EXPECT_EQ(w->GetDouble(0), 0);
    EXPECT_TRUE(binding.reports.empty());
}

// A wire end linked to two terminals is a junction: all three terminals are one unknown,
// whichever part starts the solve.
TEST_F(EquationSolve, AJunctionAtOneWireEndJoinsEveryTerminal) {
    for (int start = 0; start < 3; ++start) {
        SCOPED_TRACE(start);
        TObj* a = Part("a");
        TObj* b = Part("b");
        TObj* c = Part("c");
        TObj* wire = Part("wire");
        TValData* va = Var(a, "v", 0);
        TValData* vb = Var(b, "v", 0);
        TValData* y = Var(b, "y", 0);
        TValData* vc = Var(c, "v", 0);
        TValData* z = Var(c, "z", 0);
        TEquationData* eqs[3] = {Eq(a, {{"v"}}, 1), Eq(b, {{"v"}, {"y"}}, 5), Eq(c, {{"v"}, {"z"}}, 7)};
        TConnector* ca = Conn(a, 0, 0, 0, "v");
        TConnector* cb = Conn(b, 0, 0, 0, "v");
        TConnector* cc = Conn(c, 0, 0, 0, "v");
        TConnector* w0 = Conn(wire, 0, 0);
        TConnector* w1 = Conn(wire, 10, 0);
        for (auto [x, k] : {std::pair{w0, ca}, std::pair{w0, cb}, std::pair{w1, cc}}) {
            if (!x->Links) x->Links = new std::vector<TConnector*>();
            if (!k->Links) k->Links = new std::vector<TConnector*>();
            x->Links->push_back(k);
            k->Links->push_back(x);
        }
        Run(eqs[start]);
        EXPECT_EQ(va->GetDouble(0), 1);
        EXPECT_EQ(vb->GetDouble(0), 1);
        EXPECT_EQ(vc->GetDouble(0), 1);
        EXPECT_EQ(y->GetDouble(0), 4);
        EXPECT_EQ(z->GetDouble(0), 6);
        EXPECT_TRUE(binding.reports.empty());
        for (TObj* p : {a, b, c, wire})
            delete p;
    }
}

// Moving a part onto another links their connectors through the part tree's link update, whose
// pending equations are solved at the end.
TEST_F(EquationSolve, MovingAPartIntoReachLinksAndSolves) {
    TObj* a = Part("a");
    TObj* b = Part("b", 300, 0);
    TValData* va = Var(a, "v", 0);
    TValData* vb = Var(b, "v", 0);
    TValData* w = Var(b, "w", 0, 1);
    Eq(a, {{"v"}}, 5);
    Eq(b, {{"v"}, {"w"}}, 8);
    Conn(a, 0, 0, 0, "v");
    TConnector* cb = Conn(b, 0, 0, 0, "v");
    TObj::SetPosX(b, 2);
    ASSERT_NE(cb->Links, nullptr);
    EXPECT_EQ(va->GetDouble(0), 5);
    EXPECT_EQ(vb->GetDouble(0), 5);
    EXPECT_EQ(w->GetDouble(0), 3);
    EXPECT_TRUE(binding.reports.empty());
}

TEST_F(EquationSolve, SumTermsAddUpOverANetAndVanishAlone) {
    // Unlinked connector: the Sum variable is forced to 0.
    TObj* p = Part("p");
    TValData* i = Var(p, "i", 0, 9);
    TValData* x = Var(p, "x", 0);
    Conn(p, 0, 0, 0, "i");
    Run(Eq(p, {{"i", 1, true}, {"x"}}, 4));
    EXPECT_EQ(i->GetDouble(0), 0);
    EXPECT_EQ(x->GetDouble(0), 4);

    // No connector: an ordinary unknown, and Sum unknowns are never the ones pinned.
    TObj* q = Part("q");
    TValData* j = Var(q, "j", 0, 9);
    TValData* z = Var(q, "z", 0, 1);
    Run(Eq(q, {{"j", 1, true}, {"z"}}, 4));
    EXPECT_EQ(j->GetDouble(0), 4);
    EXPECT_EQ(z->GetDouble(0), 0);

    // Linked: the Sum variables of the net add up to 0.
    TObj* a = Part("a");
    TObj* b = Part("b");
    TValData* ia = Var(a, "i", 0);
    TValData* ib = Var(b, "i", 0);
    TValData* y = Var(b, "y", 0);
    TEquationData* ea = Eq(a, {{"i", 1, true}}, 3);
    Eq(b, {{"i", 1, true}, {"y", -1}}, 0);
    TConnector* ca = Conn(a, 0, 0, 0, "i");
    TConnector* cb = Conn(b, 0, 0, 0, "i");
    ca->Links = new std::vector<TConnector*>{cb};
    cb->Links = new std::vector<TConnector*>{ca};
    Run(ea);
    EXPECT_EQ(ia->GetDouble(0), 3);
    EXPECT_EQ(ib->GetDouble(0), -3);
    EXPECT_EQ(y->GetDouble(0), -3);
    EXPECT_TRUE(binding.reports.empty());

    // Describe mode states the Sum row and changes nothing.
    std::vector<TEquationData*> eqs;
    std::vector<TValData*> cells;
    ea->CollectNet(eqs, cells);
    std::vector<TEquDescribeItem> items;
    EXPECT_EQ(SolveNet(eqs, cells, &items), 3);
    for (TEquationData* e : eqs)
        e->Collecting = e->Active = 0;
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Kind, 2);
    ASSERT_EQ(items[0].Cells.size(), 2u);
    EXPECT_EQ(items[0].Cells[0].first, ib);
    EXPECT_EQ(items[0].Cells[1].first, ia);
}

TEST_F(EquationSolve, ArrayTermsUseRowMajorElementsAndKeepUnusedOnes) {
    TObj* p = Part("p");
    TValData* a = Var(p, "a", 0, 9);
    a->SetDimensionCount(2);
    a->SetDimensions(2, 3, 0, 0);
    for (int k = 0; k < 6; ++k)
        a->SetDouble(k, 9);
    Run(Eq(p, {{"a", 1, false, {1, 2}}}, 7));
    // Out-of-range indices clamp per dimension: (5, -1) is (1, 0).
    Run(Eq(p, {{"a", 1, false, {5, -1}}}, 4));
    EXPECT_EQ(a->GetDouble(5), 7);
    EXPECT_EQ(a->GetDouble(3), 4);
    for (int k : {0, 1, 2, 4})
        EXPECT_EQ(a->GetDouble(k), 9) << k;
    EXPECT_TRUE(binding.reports.empty());
}

TEST_F(EquationSolve, OversizedNetworksAreRefused) {
    TObj* p = Part("p");
    TValData* a = Var(p, "a", 0, 2);
    a->SetDimensionCount(1);
    a->SetDimensions(40000, 0, 0, 0);
    a->SetDouble(0, 2);
    Run(Eq(p, {{"a", 1, false, {0}}}, 1));
    ASSERT_EQ(binding.reports.size(), 1u);
    EXPECT_EQ(binding.reports[0].second, kEquErrTooLarge);
    EXPECT_EQ(a->GetDouble(0), 2);
    EXPECT_EQ(a->Flags & 0x80, 0);
}

TEST(Eliminate, SingularAndContradictorySystems) {
    double r0[] = {1, 2, 3}, r1[] = {2, 4, 6};
    double* rows[] = {r0, r1};
    double x[2];
    EXPECT_EQ(TEquationData::Eliminate(rows, 3, 2, x), -1);
    double s0[] = {1, 1}, s1[] = {1, 2};
    double* rows2[] = {s0, s1};
    EXPECT_EQ(TEquationData::Eliminate(rows2, 2, 2, x), 1);
    // Partial pivoting: a tiny leading pivot is not used.
    double t0[] = {1e-20, 1, 1}, t1[] = {1, 1, 2};
    double* rows3[] = {t0, t1};
    EXPECT_EQ(TEquationData::Eliminate(rows3, 3, 2, x), 0);
    EXPECT_NEAR(x[0], 1, 1e-12);
    EXPECT_NEAR(x[1], 1, 1e-12);
}

// Random well-conditioned systems against their known solutions (computed residual-free).
TEST(Eliminate, RandomWellConditionedSystems) {
    std::mt19937 rng(20261214);
    std::uniform_real_distribution<double> d(-1, 1);
    for (int trial = 0; trial < 300; ++trial) {
        int n = 1 + trial % 40;
        const size_t un = static_cast<size_t>(n);
        std::vector<double> a(un * (un + 1)), xs(un), x(un);
        std::vector<double*> rows(un);
        for (int i = 0; i < n; ++i)
            xs[size_t(i)] = d(rng) * 100;
        for (int i = 0; i < n; ++i) {
            double* r = a.data() + size_t(i) * (n + 1);
            rows[size_t(i)] = r;
            double b = 0;
            for (int j = 0; j < n; ++j) {
                r[j] = d(rng) + (i == j ? n + 1 : 0);
                b += r[j] * xs[size_t(j)];
            }
            r[n] = b;
        }
        // Shuffle the rows so that pivoting has work to do.
        std::shuffle(rows.begin(), rows.end(), rng);
        ASSERT_EQ(TEquationData::Eliminate(rows.data(), n + 1, n, x.data()), 0) << trial;
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(x[size_t(i)], xs[size_t(i)], 1e-9) << trial << " " << i;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scripts built by the compiler: equations solve when their statements run.

namespace {

// The script layer as the program installs it: the interpreter's equation step solves.
using ScriptEquations = ScriptTest;

TEST_F(ScriptEquations, CompiledEquationsSolveOnTheirFirstRun) {
    TObj* p = Part("p", "2*x + y = 4;\nx - y = -1;\n");
    ProgF().BuildObj(p, true);
    EXPECT_TRUE(Msgs().empty());
    ASSERT_EQ(p->Equations.size(), 2u);
    EXPECT_DOUBLE_EQ(Num(p, "x"), 1);
    EXPECT_DOUBLE_EQ(Num(p, "y"), 2);

    TObj* q = Part("q", "1*x = 1;\n2*x = 3;\n");
    ProgF().BuildObj(q, true);
    ASSERT_EQ(q->Equations.size(), 2u);
    EXPECT_EQ(Console_.Count("? doc/q(1) 1*x = 1 << 1*x = 1 >>"), 1);
    EXPECT_EQ(Console_.Count(" << 2*x = 3 >>"), 1);
    EXPECT_EQ(Console_.Count("方程式計算エラー(式に矛盾があります)"), 1);
    EXPECT_EQ(Console_.Count("? "), 2);
}

} // namespace

namespace {

// Damaged records: terms on missing entries, too few values, a connector bound past the table
// and null links are passed over without touching memory they do not own.
TEST_F(EquationSolve, DamagedRecordsAreSkipped) {
    TObj* p = Part("p");
    TValData* x = Var(p, "x", 0, 8);
    TValData* y = Var(p, "y", 0, 3);
    TEquationData* good = Eq(p, {{"x"}}, 2);
    TEquationData* shortValues = Eq(p, {{"x"}, {"y"}}, 1);
    shortValues->Refs.push_back(shortValues->Refs[0]); // a term without values: no row
    TEquationData* missing = Eq(p, {{"x"}, {"y"}}, 2);
    missing->Refs[1] = 1000; // names no entry: the term is left out, x = 2 again
    TConnector* c = Conn(p, 0, 0, 0, "y");
    c->ValueIndex = 77;
    c->Links = new std::vector<TConnector*>{nullptr};
    Run(good);
    EXPECT_EQ(x->GetDouble(0), 2);
    EXPECT_EQ(y->GetDouble(0), 3); // only in the skipped equation: not written
    EXPECT_TRUE(binding.reports.empty());
    std::vector<TConnector*> visited;
    EXPECT_EQ(c->FindDriver(visited), nullptr);
    c->UnlinkAll();
    EXPECT_EQ(c->Links, nullptr);
}

} // namespace
