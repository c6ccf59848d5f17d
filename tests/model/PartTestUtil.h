// Helpers of the page, property and geometry tests: a log of fired events and relay calls, and
// small builders of parts with pages and entries.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/ScriptEngine.h"

// One line per handler run or change reported: "ev <part> <id>" or "rec <part> <code>".
struct TPartLog : TScriptEngine, TDocumentListener {
    std::vector<std::string> Lines;
    // Called for every handler run, after it is logged (may delete parts, change tables).
    std::function<void(TObj* source, int id)> OnEvent;
    std::vector<std::string> Moves; // PagesMoved "a,b"

    void RunHandler(TObj* /*listener*/, int32_t /*codeOffset*/, TObj* source, int eventId) override {
        Lines.push_back("ev " + source->Name + " " + std::to_string(eventId));
        if (OnEvent) OnEvent(source, eventId);
    }
    void PartChanged(TObj* obj, int code, TObj* /*cause*/) override {
        Lines.push_back("rec " + obj->Name + " " + std::to_string(code));
    }
    void PagesMoved(TObj* /*obj*/, int a, int b) override {
        Moves.push_back(std::to_string(a) + "," + std::to_string(b));
    }
    // Events of one part, in order.
    std::vector<int> EventsOf(const std::string& name) const {
        std::vector<int> v;
        for (const auto& l : Lines)
            if (l.rfind("ev " + name + " ", 0) == 0) v.push_back(std::stoi(l.substr(4 + name.size())));
        return v;
    }
};

// Installs the log as script engine (the event runner) and listener of the change stream;
// restores the defaults at the end.
struct PartTest : ::testing::Test {
    TPartLog Log;
    void SetUp() override {
        InstallScriptEngine(&Log);
        App().Changes.AddListener(&Log);
        App().IsRunning = 0;
        App().UpdatePending = 0;
        SimState().FocusObj = nullptr;
        LinksSuspended = false;
    }
    void TearDown() override {
        InstallScriptEngine(nullptr);
        App().Changes.RemoveListener(&Log);
        App().IsRunning = 0;
        SimState().FocusObj = nullptr;
    }
};

// Every event of interest registered on a part (code offset 0, the part listening to itself).
inline void ListenAll(TObj* part) {
    for (int id : {1, 2, 3, 4, 5, 6, 8, 10, 11, 15})
        part->EventTable.push_back({id, part, 0});
}

// Gives a part n pages (names "", "1", "2", ...).
inline void SetPages(TObj* part, int n) {
    part->Pages.resize(size_t(n));
    for (int k = 1; k < n; ++k)
        part->Pages[size_t(k)].Name = std::to_string(k);
}

// The child's entry on page pg of its parent, created when missing.
inline TPageEntry& EntryOn(TObj* child, int pg) {
    if (TPageEntry* e = TObj::FindPageEntry(child, pg)) return *e;
    TPage& page = child->Parent->Pages[size_t(pg)];
    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
    auto e = std::make_unique<TPageEntry>();
    e->Child = child;
    page.Entries->push_back(std::move(e));
    return *page.Entries->back();
}

inline bool HasEntry(TObj* child, int pg) {
    return TObj::FindPageEntry(child, pg) != nullptr;
}
