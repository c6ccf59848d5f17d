// Helpers of the part-edit and size tests: stream bytes, doubles of the run engine and the
// script engine.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "StoreTestUtil.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"

namespace edittest {

inline std::vector<uint8_t> StreamBytes(TPFile* f, const std::string& name) {
    if (!f->HasStream(name)) return {};
    TVFile v(f, name);
    std::vector<uint8_t> b(size_t(v.Size()));
    if (!b.empty()) v.Read(b.data(), int32_t(b.size()));
    return b;
}

inline void PutStream(TPFile* f, const std::string& name, const std::vector<uint8_t>& bytes) {
    TVFile v(f, name);
    v.Clear();
    if (!bytes.empty()) v.Write(bytes.data(), int32_t(bytes.size()));
}

inline std::vector<uint8_t> TextBytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Every name of the container, in directory order.
inline std::vector<std::string> Names(TPFile* f) {
    return f->StreamNames();
}

// Run engine double: takes parts over while "running" and remembers forgotten parts.
struct EngineDouble : TRunEngineServices {
    bool Running = false;
    std::vector<TObj*> Taken;
    std::vector<TObj*> Forgotten;
    bool QueueObjRequest(TObj* obj) override {
        if (!Running) return false;
        Taken.push_back(obj);
        return true;
    }
    void ForgetObj(TObj* obj) override { Forgotten.push_back(obj); }
};

// Script engine double: logs each handler run "<listener> <event> <removing>" into Lines and
// each script call "<call> <part>" into Calls.
struct ScriptsDouble : TScriptEngine {
    std::vector<std::string> Lines;
    std::vector<std::string> Calls;
    std::function<void(TObj*)> OnBuild; // e.g. registers handlers as a build would
    void RunHandler(TObj* listener, int32_t, TObj*, int eventId) override {
        TObj* removing = SimState().RemovingObj;
        Lines.push_back(listener->Name + " " + std::to_string(eventId) + " " +
                        (removing == listener ? "removing" : "-"));
    }
    void BuildTree(TObj* p, bool run) override {
        if (OnBuild) OnBuild(p);
        Calls.push_back(std::string("build") + (run ? "+run " : " ") + p->Name);
    }
    void RebuildDependents(TObj* p) override { Calls.push_back("dependents " + p->Name); }
    void RunInitial(TObj* p, bool) override { Calls.push_back("run " + p->Name); }
    void ClearObjMsgs(TObj* p, bool) override { Calls.push_back("msgs " + p->Name); }
    void UnhookObj(TObj* p) override { Calls.push_back("unhook " + p->Name); }
    void UnhookTree(TObj* p) override { Calls.push_back("unhooktree " + p->Name); }
    void RelinkReferrers(TObj* p) override { Calls.push_back("relink " + p->Name); }
    void RelinkReferrersTree(TObj* p) override { Calls.push_back("relinktree " + p->Name); }
    void ClearRefEntries(TObj* p) override { Calls.push_back("clearrefs " + p->Name); }
};

class EditTest : public StoreTest {
  protected:
    EngineDouble Engine;
    ScriptsDouble Scripts;
    void SetUp() override {
        StoreTest::SetUp();
        InstallRunEngine(&Engine);
        InstallScriptEngine(&Scripts);
        App().IsRunning = 0;
        LinksSuspended = false;
    }
    void TearDown() override {
        InstallRunEngine(nullptr);
        InstallScriptEngine(nullptr);
        SimState().RemovingObj = nullptr;
        StoreTest::TearDown();
    }
};

// The child's entry on page pg of its parent, created when missing.
inline TPageEntry& Entry(TObj* child, int pg) {
    if (TPageEntry* e = TObj::FindPageEntry(child, pg)) return *e;
    TPage& page = child->Parent->Pages[size_t(pg)];
    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
    auto e = std::make_unique<TPageEntry>();
    e->Child = child;
    e->PosX = child->PosX;
    e->PosY = child->PosY;
    e->MagX = child->MagX;
    e->MagY = child->MagY;
    e->Angle = child->Angle;
    e->DrawRate = child->DrawRate;
    page.Entries->push_back(std::move(e));
    return *page.Entries->back();
}

inline void GivePages(TObj* part, int n) {
    part->Pages.resize(size_t(n));
    for (int k = 1; k < n; ++k)
        part->Pages[size_t(k)].Name = std::to_string(k);
}

// An own variable with one double element.
inline TValData* AddVar(TObj* part, const std::string& name, double v) {
    auto* cell = new TValData();
    cell->Owner = part;
    cell->ConvertType(vtDouble);
    cell->SetDouble(0, v);
    part->ValTable.push_back({name, kValEntryOwnVariable | vtDouble, nullptr});
    part->ValTable.push_back({"", 0, cell});
    return cell;
}

} // namespace edittest
