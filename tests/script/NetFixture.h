// Parts on one page of a parent, with own double variables and connectors, for the connector
// net and equation tests. The script layer is the script engine, except that value listeners
// are recorded (cell, event id) instead of run.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/Connector.h"
#include "script/ConnectorNet.h"
#include "script/ScriptServices.h"
#include "model/Equation.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"

// Stands in for the script engine and builds the objects that net tests work on. The fixture
// installs its log before a test body runs; the test then makes parts under root with Part and
// gives them cells with Var and connectors with Conn. The events list is never cleared here, so
// counts cover everything since the test began.
class TListenerLog : public TScriptEngineDM {
  public:
    std::vector<std::pair<TValData*, int>> events;
    void RunListener(TObj*, int32_t, TValData* cell, int eventId, TObj*) override {
        events.emplace_back(cell, eventId);
    }
    // A pair counts only if both cell and event id match: after (c,1), (c,2), (c,1), Count(c, 1)
    // is 2.
    int Count(TValData* cell, int eventId) const {
        int n = 0;
        for (const auto& e : events)
            n += e.first == cell && e.second == eventId;
        return n;
    }
};

class NetFixture : public ::testing::Test {
  protected:
    TObj* root = nullptr;
    TListenerLog log;

    void SetUp() override {
        root = new TObj();
        root->Pages.resize(1);
        root->Settings.SettingsFlags |= 0x10;
        InstallScriptEngine(&log);
    }
    void TearDown() override {
        // The log is taken out first, so deleting the tree is not recorded in it.
        InstallScriptEngine(nullptr);
        delete root;
    }

    TObj* Part(const std::string& name, double x = 0, double y = 0) {
        auto* p = new TObj(root, name, 0);
        p->Name = name;
        p->PosX = x;
        p->PosY = y;
        p->Settings.SettingsFlags |= 0x10;
        TObj::AddToParentPage(root, p);
        return p;
    }
    // An own double variable with the given flags and a recorded listener; returns its cell.
    TValData* Var(TObj* p, const std::string& name, uint8_t flags, double value = 0, int count = 1) {
        auto* c = new TValData();
        c->Owner = p;
        c->ConvertType(vtDouble);
        if (count > 1) {
            c->SetDimensionCount(1);
            c->SetDimensions(count, 0, 0, 0);
        }
        for (int k = 0; k < c->Count; ++k)
            c->SetDouble(k, value);
        // Assigned after the fill, so exactly the caller's flags remain, whatever the steps above
        // left.
        c->Flags = flags;
        // Added after the fill, so setting the start values cannot reach this listener.
        c->Listeners.push_back({p, 0});
        TValTable(p->ValTable).Append(name, ValEntryFlags::Make(rkOwnVar, 0, vtDouble), "", c);
        return c;
    }
    // Looks at even rows only and returns the row number, not a running index: the second name
    // gives 2.
    int Entry(TObj* p, const std::string& name) {
        TValTable t(p->ValTable);
        for (int n = 0; n < t.RowCount(); n += 2)
            if (t.Name(n) == name) return n;
        return -1;
    }
    TConnector* Conn(TObj* p, double lx, double ly, uint8_t mode = 0, const std::string& bind = "") {
        auto* c = new TConnector();
        c->Owner = p;
        c->LocalX = lx;
        c->LocalY = ly;
        c->Mode = mode;
        p->Connectors.push_back(c);
        c->UpdatePos();
        if (!bind.empty()) c->BindValueByName(bind);
        return c;
    }
    // Needs the link in both directions; a null list counts as no links.
    static bool Linked(TConnector* a, TConnector* b) {
        auto has = [](TConnector* x, TConnector* y) {
            return x->Links && std::find(x->Links->begin(), x->Links->end(), y) != x->Links->end();
        };
        return has(a, b) && has(b, a);
    }
};
