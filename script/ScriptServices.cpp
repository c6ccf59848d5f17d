#include "script/ScriptServices.h"

#include "script/ConnectorNet.h"
#include "script/Exec.h"
#include "script/ExecBinding.h"
#include "script/Prog.h"
#include "model/ObjEdit.h"
#include "model/ObjStream.h"

namespace {

// Opening a document builds its scripts through the compiler.
class TScriptOpenHooks : public TPartTreeOpenHooks {
public:
    void BindValueByName(TConnector* conn, const std::string& name) override {
        if (conn) conn->BindValueByName(name);
    }
    void BuildTree(TObj* part, bool run) override { ProgF().BuildTree(part, run); }
    void BuildObj(TObj* part, bool run) override { ProgF().BuildObj(part, run); }
    void ConvertOldSysVarNames(TObj* part) override { ProgF().ConvertOldSysVarNames(part); }
    void ConvertOldGetSyntax(TObj* part) override { ProgF().ConvertOldGetSyntax(part); }
    int ConvertOldStrPlus(TObj* part, bool ask) override { return ProgF().ConvertOldStrPlus(part, ask); }
};

// Copying, removing and renaming parts keep their scripts and referrers in step.
class TScriptEditHooks : public TObjEditScriptHooks {
public:
    void BuildTree(TObj* part, bool run) override { ProgF().BuildTree(part, run); }
    void RebuildDependents(TObj* part) override { ProgF().RebuildDependents(part); }
    void RunInitial(TObj* part, bool subtree) override { ProgF().RunInitial(part, subtree); }
    void ClearObjMsgs(TObj* part, bool subtree) override { ProgF().ClearObjMsgs(part, subtree); }
    void UnhookObj(TObj* part) override { ProgF().UnhookObj(part); }
    void UnhookTree(TObj* part) override { ProgF().UnhookTree(part); }
    void RelinkReferrers(TObj* part) override { ProgF().RelinkReferrers(part); }
    void RelinkReferrersTree(TObj* part) override { ProgF().RelinkReferrersTree(part); }
    void ClearRefEntries(TObj* part) override { ProgF().ClearRefEntries(part); }
};

TScriptOpenHooks gOpenHooks;
TScriptEditHooks gEditHooks;
bool gInstalled = false;

} // namespace

void InstallScriptServices() {
    if (gInstalled) return;
    gInstalled = true;
    if (!ExecDM) ExecDM = new TExecDM();
    InstallExecValDataHooks();
    // After the interpreter's own hooks, which it wraps.
    InstallConnectorNetsAndSolver();
    InstallPartTreeOpenHooks(&gOpenHooks);
    InstallObjEditScripts(&gEditHooks);
}
