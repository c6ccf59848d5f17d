/*
 * Connects the model's script-engine interface to the interpreter, the compiler and the connector
 * nets through one shared object. Events arrive as a listener and a code offset; the offset is
 * turned into a code block, which runs on the global ExecDM. Build and conversion calls go
 * straight to the compiler returned by ProgF(), and connector calls to the connector itself.
 * InstallScriptServices has to run first: as long as ExecDM is null, events are dropped without a
 * message.
 */
#include "script/ScriptServices.h"

#include <vector>

#include "model/Connector.h"
#include "model/Equation.h"
#include "model/Obj.h"
#include "script/ConnectorNet.h"
#include "script/Exec.h"
#include "script/ExecBinding.h"
#include "script/ExecTable.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"

namespace {

// Has static lifetime, so the pointer given to InstallScriptEngine stays valid while the program
// runs. Its address also identifies the engine in ScriptServicesInstalled.
TScriptEngineDM gServices;

} // namespace

// ---------------------------------------------------------------------------------------------
// Interpreter: handlers and listeners run on the user-interface thread's instance.

void TScriptEngineDM::RunHandler(TObj* listener, int32_t codeOffset, TObj* source, int eventId) {
    // Nothing runs without an interpreter, nor when the offset yields no code block.
    if (!ExecDM) return;
    if (uint32_t* block = ExecBlockAt(listener, codeOffset)) ExecDM->Run(listener, block, source, eventId);
}

// Differs from RunHandler in passing the changed cell as the cause, which GetRunCauseText later
// compares with the holders of variable entries. The source part is not used.
void TScriptEngineDM::RunListener(TObj* listener, int32_t codeOffset, TValData* cell, int eventId, TObj*) {
    if (!ExecDM) return;
    if (uint32_t* block = ExecBlockAt(listener, codeOffset)) ExecDM->Run(listener, block, cell, eventId);
}

void TScriptEngineDM::ReportRunTimeErr(TObj* part, TExecDM* exec, int kind, const std::string& text) {
    // Part and interpreter change places between the two signatures.
    ExecBinding().ReportRunTimeErr(exec, part, kind, text);
}

// ---------------------------------------------------------------------------------------------
// Compiler.

void TScriptEngineDM::BuildTree(TObj* part, bool run) { ProgF().BuildTree(part, run); }
void TScriptEngineDM::BuildObj(TObj* part, bool run) { ProgF().BuildObj(part, run); }
void TScriptEngineDM::RebuildDependents(TObj* part) { ProgF().RebuildDependents(part); }
void TScriptEngineDM::RunInitial(TObj* part, bool subtree) { ProgF().RunInitial(part, subtree); }
void TScriptEngineDM::ClearObjMsgs(TObj* part, bool subtree) { ProgF().ClearObjMsgs(part, subtree); }
void TScriptEngineDM::UnhookObj(TObj* part) { ProgF().UnhookObj(part); }
void TScriptEngineDM::UnhookTree(TObj* part) { ProgF().UnhookTree(part); }
void TScriptEngineDM::RelinkReferrers(TObj* part) { ProgF().RelinkReferrers(part); }
void TScriptEngineDM::RelinkReferrersTree(TObj* part) { ProgF().RelinkReferrersTree(part); }
void TScriptEngineDM::ClearRefEntries(TObj* part) { ProgF().ClearRefEntries(part); }
void TScriptEngineDM::ConvertOldSysVarNames(TObj* part) { ProgF().ConvertOldSysVarNames(part); }
void TScriptEngineDM::ConvertOldGetSyntax(TObj* part) { ProgF().ConvertOldGetSyntax(part); }
int TScriptEngineDM::ConvertOldStrPlus(TObj* part, bool ask) { return ProgF().ConvertOldStrPlus(part, ask); }

// ---------------------------------------------------------------------------------------------
// Connector nets and equations.

void TScriptEngineDM::PullLinked(TConnector* c) {
    if (c) c->PullLinked();
}
void TScriptEngineDM::UpdateLinkedOwners(TConnector* c) {
    if (c) c->UpdateLinkedOwners();
}
void TScriptEngineDM::AutoLink(TConnector* c, std::vector<TEquationData*>* pending) {
    if (c) c->AutoLink(pending);
}
void TScriptEngineDM::UnlinkAll(TConnector* c) {
    if (c) c->UnlinkAll();
}
void TScriptEngineDM::DragTo(TConnector* c, double x, double y) {
    if (c) c->DragTo(x, y);
}
void TScriptEngineDM::PropagateConnector(TConnector* conn, std::vector<TConnector*>& visited) {
    // The visited list belongs to the caller and is passed on by reference, so additions made
    // during propagation are seen by the caller.
    PropagateChangedCell(conn, visited);
}
void TScriptEngineDM::SolveEquation(TEquationData* eq, std::vector<TEquationData*>* pending) {
    // An inactive equation is skipped without being put on the pending list here.
    if (eq && eq->IsActive()) eq->Solve(nullptr, 0, pending);
}

// ---------------------------------------------------------------------------------------------

bool ScriptServicesInstalled() { return &ScriptEngine() == &gServices; }

void InstallScriptServices() {
    // The interpreter is created before the engine is installed, so no event that comes through
    // the engine finds ExecDM null. An existing one is kept, and pointers to it stay valid.
    if (!ExecDM) ExecDM = new TExecDM();
    InstallScriptEngine(&gServices);
}
