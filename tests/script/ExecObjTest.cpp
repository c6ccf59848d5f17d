// The interpreter on real parts and value cells: an if-statement over an array fills its if-cell,
// whose listener (a guarded block) runs through the value cells' hook.
#include <gtest/gtest.h>

#include "script/Exec.h"
#include "script/ValTable.h"
#include "script/Valdata.h"
#include "store/Obj.h"
#include "store/Services.h"

namespace {

class Lines : public TConsoleServices {
public:
    std::vector<std::string> lines;
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};

uint32_t* Append(TObj* p, const std::vector<uint32_t>& body, size_t& pos) {
    pos = p->CodeWords.size();
    p->CodeWords.push_back(OpBlockBegin);
    p->CodeWords.push_back(int32_t(body.size() + 4));
    for (uint32_t w : body) p->CodeWords.push_back(int32_t(w));
    p->CodeWords.push_back(OpStatementEnd);
    p->CodeWords.push_back(int32_t(ExecStatementTokenBit));
    return nullptr;
}

TEST(ExecObj, IfStatementOverArrayRunsItsBranchPerElement) {
    auto exec = std::make_unique<TExecDM>();
    TExecDM* savedExec = ExecDM;
    ExecDM = exec.get();
    InstallExecValDataHooks();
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
    auto* c = new TValData();
    c->Owner = p;
    c->ConvertType(vtInt);
    c->SetDimensionCount(1);
    int ea = t.Append("a", ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", a);
    int ec = t.Append("(a>2)", ValEntryFlags::Make(rkOwnVar, 0, vtInt), "", c);
    int self = t.Append("@", ValEntryFlags::Make(rkOwnProp, 12, ValEntryFlags::PropertyType), "", p);

    size_t cond, branch;
    Append(p, {OpPushRef, uint32_t(ea), OpPushInt, 2, OpGreater, OpPop, 1, OpIfCellAssign, uint32_t(ec)}, cond);
    Append(p, {OpIfGuard, 1, uint32_t(ec), OpPushRef, uint32_t(self), OpDebugPrint, OpPop, 1}, branch);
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
    EXPECT_EQ(uint32_t(p->CodeWords[cond + 1]) & ExecBlockFlagsMask, 0u);

    // Running the condition again changes nothing: the branch does not run again.
    console.lines.clear();
    exec->Run(p, reinterpret_cast<uint32_t*>(p->CodeWords.data() + cond), nullptr, 0);
    EXPECT_TRUE(console.lines.empty());

    delete p;
    InstallConsole(nullptr);
    InstallValDataHooks(nullptr);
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
