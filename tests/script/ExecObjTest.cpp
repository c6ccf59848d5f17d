// The interpreter on real parts and value cells: an if-statement over an array fills its if-cell,
// whose listener (a guarded block) runs through the script engine.
#include <gtest/gtest.h>

#include <cstdlib>

#include "script/Exec.h"
#include "script/ScriptServices.h"
#include "model/ValTable.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

// Collects console messages in the order they arrive, so a test can compare what a run printed.
// InstallConsole receives a bare pointer to it, which is why each test uninstalls the console
// before the object goes out of scope.
class Lines : public TConsoleServices {
public:
    std::vector<std::string> lines;
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};

// Frames body as one executable block: begin word, status word, body, statement end, token. The
// status word starts as the total length, so a nine-word body gives 13. The caller gets the start
// as an index in pos and not as a pointer, because a later Append may reallocate CodeWords.
uint32_t* Append(TObj* p, const std::vector<uint32_t>& body, size_t& pos) {
    pos = p->CodeWords.size();
    p->CodeWords.push_back(OpBlockBegin);
    p->CodeWords.push_back(int32_t(body.size() + 4));
    for (uint32_t w : body) p->CodeWords.push_back(int32_t(w));
    p->CodeWords.push_back(OpStatementEnd);
    p->CodeWords.push_back(int32_t(ExecStatementTokenBit));
    return nullptr;
}

// The condition a>2 is evaluated for the values 0 to 4 and gives 0, 0, 0, 1, 1. Filling the
// if-cell then runs the guarded block, which prints the iteration number for elements 3 and 4
// only.
TEST(ExecObj, IfStatementOverArrayRunsItsBranchPerElement) {
    auto exec = std::make_unique<TExecDM>();
    TExecDM* savedExec = ExecDM;
    // The global points at a local interpreter, so the saved pointer has to be put back before
    // exec is destroyed.
    ExecDM = exec.get();
    InstallScriptServices();
    Lines console;
    InstallConsole(&console);

    auto* p = new TObj();
    TValTable t(p->ValTable);
    auto* a = new TValData();
    a->Owner = p;
    a->ConvertType(vtDouble);
    a->SetDimensionCount(1);
    a->SetDimensions(5, 0, 0, 0);
    for (int k = 0; k < 5; ++k) a->SetDouble(k, k);
    // The if-cell gets a type and one dimension but no size. The run itself has to grow it to the
    // five elements checked below.
    auto* c = new TValData();
    c->Owner = p;
    c->ConvertType(vtInt);
    c->SetDimensionCount(1);
    // Append returns the number that code words use for the entry. It counts table slots: the
    // flags sit at that number and the holder in the next slot, so entry 0 has its cell in
    // ValTable[1].
    int ea = t.Append("a", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", a);
    int ec = t.Append("(a>2)", ValEntryFlags::Make(rkOwnVar, 0, vtInt), "", c);
    int self = t.Append("@", ValEntryFlags::Make(rkOwnProp, 12, ValEntryFlags::PropertyType), "", p);

    size_t cond, branch;
    Append(p, {OpPushRef, uint32_t(ea), OpPushInt, 2, OpGreater, OpPop, 1, OpIfCellAssign, uint32_t(ec)}, cond);
    Append(p, {OpIfGuard, 1, uint32_t(ec), OpPushRef, uint32_t(self), OpDebugPrint, OpPop, 1}, branch);
    // The block position ties the branch to the if-cell. The test never runs the branch directly,
    // so the printed lines prove that the listener was called.
    c->Listeners.push_back({p, int32_t(branch)});

    exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + cond), nullptr, 200);
    EXPECT_EQ(exec->sp, 0);

    ASSERT_EQ(c->Count, 5);
    std::vector<int32_t> truth;
    for (int k = 0; k < 5; ++k) truth.push_back(c->GetInt(k));
    EXPECT_EQ(truth, (std::vector<int32_t>{0, 0, 0, 1, 1}));
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_NE(console.lines[0].find(" > 3"), std::string::npos);
    EXPECT_NE(console.lines[1].find(" > 4"), std::string::npos);
    EXPECT_EQ(p->ValTable[size_t(ec)].Flags & ExecEntryChanged, 0u);
    // The status word carries flag bits beside the length. They must be gone after the run, or the
    // next run would find the block still marked.
    EXPECT_EQ(uint32_t(p->CodeWords[cond + 1]) & ExecBlockFlagsMask, 0u);

    // Running the condition again changes nothing: the branch does not run again.
    console.lines.clear();
    exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + cond), nullptr, 0);
    EXPECT_TRUE(console.lines.empty());

    delete p;
    InstallConsole(nullptr);
    InstallScriptEngine(nullptr);
    ExecDM = savedExec;
}

TEST(ExecObj, StringConstantsAndTextCells) {
    auto exec = std::make_unique<TExecDM>();
    Lines console;
    InstallConsole(&console);
    auto* p = new TObj();
    TValTable t(p->ValTable);
    auto* s = new TValData();
    s->Owner = p;
    s->ConvertType(vtString);
    // Three characters of three UTF-8 bytes each come before "abc". Index 3 must therefore count
    // characters: counting bytes would start the slice at the second character.
    s->SetText(0, "関係式abc");
    int es = t.Append("s", ValEntryFlags::Make(rkOwnVar, 0, vtString), "", s);
    p->StringConsts.push_back("!");
    size_t pos;
    // s[3] !! "!" printed.
    Append(p, {OpPushInt, 3, OpPushIndexedRef, uint32_t(es), 1, OpPushString, 0, OpConcat, OpDebugPrint, OpPop, 1}, pos);
    exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + pos), nullptr, 0);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_NE(console.lines[0].find(" > abc!"), std::string::npos);
    delete p;
    InstallConsole(nullptr);
}

} // namespace

namespace {

// A double cell of n elements, all of value v.
TValData* FilledCell(TObj* owner, int n, double v) {
    // The type is set before the size and the size before the values, since each SetDouble needs
    // an element of the right type to write to.
    auto* c = new TValData();
    c->Owner = owner;
    c->ConvertType(vtDouble);
    c->SetDimensionCount(1);
    c->SetDimensions(n, 0, 0, 0);
    for (int k = 0; k < n; ++k) c->SetDouble(k, v);
    return c;
}

// A part whose one statement prints element 1 of its array "a" (entry 0).
TObj* PrintingPart(TValData* a, size_t& pos) {
    auto* p = new TObj();
    // Cells are built with a null owner when their part does not exist yet, and the part takes
    // them over here.
    a->Owner = p;
    TValTable t(p->ValTable);
    int ea = t.Append("a", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", a);
    // The block reads index 1, so a cell handed to this helper needs at least two elements for the
    // printed value to be its own second element.
    Append(p, {OpPushInt, 1, OpPushIndexedRef, uint32_t(ea), 1, OpDebugPrint, OpPop, 1}, pos);
    return p;
}

// The interpreter keeps the views of the cells it read from one run to the next; every change of
// a cell's layout, and the cell or its part going away, must make it look again.
TEST(ExecObj, KeptCellViewsAreDroppedWhenTheCellChanges) {
    // One interpreter serves all the cases below. A new one per case would start without kept
    // views and the test would prove nothing.
    auto exec = std::make_unique<TExecDM>();
    Lines console;
    InstallConsole(&console);
    // Runs the statement once and returns the text after the last " > ". When the run printed no
    // line or several, the count comes back as text, so the comparison fails with a readable value
    // instead of indexing a missing line.
    auto printed = [&](TObj* p, size_t pos) {
        console.lines.clear();
        exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + pos), nullptr, 0);
        EXPECT_EQ(exec->sp, 0);
        if (console.lines.size() != 1) return std::string("(" + std::to_string(console.lines.size()) + " lines)");
        const std::string& line = console.lines[0];
        return line.substr(line.rfind(" > ") + 3);
    };
    TPFile store("");
    {
        TValData nines;
        nines.ConvertType(vtDouble);
        nines.SetDimensionCount(1);
        nines.SetDimensions(3, 0, 0, 0);
        for (int k = 0; k < 3; ++k) nines.SetDouble(k, 9);
        TVFile f(&store, "/nines");
        nines.Save(&f);
    }
    struct Change {
        const char* name;
        const char* expected;
        // Changes part p (entry 0 holds "a"); may replace the part and its statement.
        void (*run)(TObj*& p, size_t& pos, TPFile& store);
    };
    const Change changes[] = {
        {"resize", "9", [](TObj*& p, size_t&, TPFile&) {
             // The cell object stays the same while its size goes from 2 to 5000. A view kept from
             // before would still describe the old elements and their value 4.
             auto* a = static_cast<TValData*>(p->ValTable[1].Holder);
             a->SetDimensions(5000, 0, 0, 0);
             for (int k = 0; k < 5000; ++k) a->SetDouble(k, 9);
         }},
        {"retype", "xyz", [](TObj*& p, size_t&, TPFile&) {
             auto* a = static_cast<TValData*>(p->ValTable[1].Holder);
             a->ConvertType(vtString);
             for (int k = 0; k < a->Count; ++k) a->SetText(k, "xyz");
         }},
        {"delete of the cell", "9", [](TObj*& p, size_t&, TPFile&) {
             // The replacement goes into the same entry and may even get the address of the
             // deleted cell, so comparing addresses is not enough to notice the change.
             delete static_cast<TValData*>(p->ValTable[1].Holder);
             p->ValTable[1].Holder = FilledCell(p, 2, 9);
         }},
        {"reload", "9", [](TObj*& p, size_t&, TPFile& st) {
             // Loading replaces the contents in place: the two 4s become the three 9s saved above,
             // while the entry and the cell object stay as they were.
             TVFile f(&st, "/nines");
             EXPECT_TRUE(static_cast<TValData*>(p->ValTable[1].Holder)->Load(p, &f, nullptr));
         }},
        {"delete of the part", "9", [](TObj*& p, size_t& pos, TPFile&) {
             // The new part may reuse the old address and has the same entry number, so a view
             // that outlived the old part could be mistaken for a current one.
             delete p;
             p = PrintingPart(FilledCell(nullptr, 2, 9), pos);
         }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        size_t pos = 0;
        TObj* p = PrintingPart(FilledCell(nullptr, 2, 4), pos);
        EXPECT_EQ(printed(p, pos), "4");
        EXPECT_EQ(printed(p, pos), "4");  // from the kept view
        change.run(p, pos, store);
        EXPECT_EQ(printed(p, pos), change.expected);
        delete p;
    }

    // Two parts with the same entry numbers: each run reads its own part's cell.
    size_t pos1 = 0, pos2 = 0;
    TObj* p1 = PrintingPart(FilledCell(nullptr, 2, 1), pos1);
    TObj* p2 = PrintingPart(FilledCell(nullptr, 2, 2), pos2);
    // The runs alternate, so from the second round on both cells have been read before. A view
    // found by entry number alone would print the other part's value.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(printed(p1, pos1), "1");
        EXPECT_EQ(printed(p2, pos2), "2");
    }
    delete p1;
    delete p2;
    InstallConsole(nullptr);
}

// Random code on real cells and part fields: the binding must refuse what does not fit.
TEST(ExecObj, RandomBlocksOnRealCells) {
    auto exec = std::make_unique<TExecDM>();
    Lines console;
    InstallConsole(&console);
    auto* p = new TObj();
    TValTable t(p->ValTable);
    auto cell = [&](int type, int count) {
        auto* c = new TValData();
        c->Owner = p;
        c->ConvertType(type);
        c->SetDimensionCount(1);
        if (count > 1) c->SetDimensions(count, 0, 0, 0);
        return c;
    };
    // Arrays, single values, texts, an unset cell and part properties are mixed. The name "s"
    // occurs twice without harm here, because the code addresses entries by number.
    std::vector<uint32_t> entries = {
        uint32_t(t.Append("a", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", cell(vtDouble, 4))),
        uint32_t(t.Append("n", ValEntryFlags::Make(rkOwnVar, 0, vtInt), "", cell(vtInt, 1))),
        uint32_t(t.Append("s", ValEntryFlags::Make(rkOwnVar, 0, vtString), "", cell(vtString, 2))),
        uint32_t(t.Append("u", ValEntryFlags::Make(rkOwnVar, 0, vtUnset), "", new TValData())),
        uint32_t(t.Append("x", ValEntryFlags::Make(rkOwnProp, 2, ValEntryFlags::PropertyType), "", p)),
        uint32_t(t.Append("d", ValEntryFlags::Make(rkOwnProp, 14, ValEntryFlags::PropertyType), "", p)),
        uint32_t(t.Append("s", ValEntryFlags::Make(rkOwnProp, 15, ValEntryFlags::PropertyType), "", p)),
    };
    // Two constants of each kind against small operands 0 to 3 means that random code hits both
    // existing and missing constants.
    p->DoubleConsts = {2.5, -1};
    p->StringConsts = {"x", ""};
    // The fixed seed makes each run produce the same sequence. Cells keep what earlier rounds
    // wrote, so repeating a failing round means running all rounds before it too.
    uint64_t state = 99;
    auto next = [&] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    };
    const int rounds = std::getenv("EXEC_RANDOM_ROUNDS") ? std::atoi(std::getenv("EXEC_RANDOM_ROUNDS")) : 3000;
    for (int round = 0; round < rounds; ++round) {
        p->CodeWords.clear();
        std::vector<uint32_t> body;
        int len = 1 + next() % 24;
        for (int k = 0; k < len; ++k) {
            uint32_t r = next() % 10;
            if (r < 5) body.push_back(next() % 131);
            else if (r < 8) body.push_back(next() % 4);
            else if (r < 9) body.push_back(entries[next() % entries.size()]);
            else body.push_back(0xFFFFFFFFu - next() % 3);
        }
        size_t pos;
        Append(p, body, pos);
        exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + pos), nullptr, 0);
        // Whatever the random words did, the stack must be empty again. The running bit must be
        // off as well, since a block that keeps it would look re-entered.
        ASSERT_EQ(exec->sp, 0) << round;
        ASSERT_EQ(uint32_t(p->CodeWords[pos + 1]) & ExecBlockRunning, 0u) << round;
    }
    delete p;
    InstallConsole(nullptr);
}

} // namespace
