// A document root with parts whose scripts are built and run by the real compiler and
// interpreter, with the script layer installed as the model's script engine; console lines are
// collected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/Exec.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Host.h"

// Each test runs against its own interpreter and root object, which SetUp puts behind the
// process-wide ExecDM pointer and service hooks and TearDown takes away again. Parts only store
// their script, so a test has to build them through ProgF before it reads values, messages or
// block offsets. The console object keeps the text it is given and merely counts trim requests.
struct ScriptConsole : TConsoleServices {
    std::vector<std::string> Lines;
    int Trims = 0;
    void AddMessage(const std::string& text) override { Lines.push_back(text); }
    void TrimQueueForErrors() override { ++Trims; }
    // Lines containing the text.
    int Count(const std::string& text) const {
        // A line counts once, however often the text occurs in it.
        int n = 0;
        for (const auto& l : Lines) n += l.find(text) != std::string::npos;
        return n;
    }
};

struct ScriptTest : ::testing::Test {
    std::unique_ptr<TExecDM> Exec;
    TExecDM* SavedExec = nullptr;
    ScriptConsole Console_;
    TObj* Root = nullptr;

    void SetUp() override {
        Exec = std::make_unique<TExecDM>();
        SavedExec = ExecDM;
        ExecDM = Exec.get();
        InstallScriptServices();
        InstallConsole(&Console_);
        App().IsRunning = 0;
        App().DivZeroNoError = 0;
        ProgF().HideRunTimeErrors = 0;
        SimState().ErrorObj = nullptr;
        SimState().ErrorText.clear();
        Root = new TObj(nullptr, "doc", okExe);
    }
    void TearDown() override {
        // The tree is deleted first, while the engine, console and interpreter it was used with
        // are still installed.
        delete Root;
        InstallConsole(nullptr);
        InstallScriptEngine(nullptr);
        ExecDM = SavedExec;
        ProgF().ErrorFlag = 0;
    }
    TObj* Part(const std::string& name, const std::string& script, TObj* parent = nullptr) {
        auto* p = new TObj(parent ? parent : Root, name, okExe);
        p->ScriptSource = script;
        return p;
    }
    static TValData* Var(TObj* p, const std::string& name) {
        int n = ProgF().FindValEntry(p, name);
        if (n < 0) return nullptr;
        return TValTable(p->ValTable).Cell(n);
    }
    static std::string Text(TObj* p, const std::string& name, int k = 0) {
        TValData* c = Var(p, name);
        return c ? c->GetText(k) : std::string("<none>");
    }
    static double Num(TObj* p, const std::string& name, int k = 0) {
        TValData* c = Var(p, name);
        return c ? c->GetDouble(k) : -999999.0;
    }
    // Code positions of the part's blocks.
    static std::vector<int> Blocks(TObj* p) {
        // A block starts with a zero word, and the low 24 bits of the next word give its length in
        // words: lengths 6 and 5 yield offsets 0 and 6.
        std::vector<int> v;
        size_t pos = 0;
        while (pos + 4 <= p->CodeWords.size() && p->CodeWords[pos] == 0) {
            v.push_back(int(pos));
            pos += uint32_t(p->CodeWords[pos + 1]) & 0xFFFFFF;
        }
        return v;
    }
    std::vector<std::string> Msgs() const {
        std::vector<std::string> v;
        for (const auto& m : Root->MsgList) v.push_back(m.Text);
        return v;
    }
};
