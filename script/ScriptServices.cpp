#include "script/ScriptServices.h"

#include <vector>

#include "model/Connector.h"
#include "model/Equation.h"
#include "model/Obj.h"
#include "script/ConnectorNet.h"
#include "script/Exec.h"
#include "script/ExecBinding.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"

namespace {

// The block header at codeOffset of the part's code words, or null when the offset names no
// whole block inside them.
uint32_t* BlockAt(TObj* part, int32_t codeOffset) {
    if (!part || codeOffset < 0) return nullptr;
    std::vector<int32_t>& code = part->CodeWords;
    if (size_t(codeOffset) + 4 > code.size() || code[size_t(codeOffset)] != OpBlockBegin) return nullptr;
    uint32_t len = uint32_t(code[size_t(codeOffset) + 1]) & ExecBlockLengthMask;
    if (len < 4 || size_t(codeOffset) + len > code.size()) return nullptr;
    return reinterpret_cast<uint32_t*>(code.data() + codeOffset);
}

TScriptServices gServices;

} // namespace

// ---------------------------------------------------------------------------------------------
// Interpreter: handlers and listeners run on the user-interface thread's instance.

void TScriptServices::RunHandler(TObj* listener, int32_t codeOffset, TObj* source, int eventId) {
    if (!ExecDM) return;
    if (uint32_t* block = BlockAt(listener, codeOffset)) ExecDM->Run(listener, block, source, eventId);
}

void TScriptServices::RunListener(TObj* listener, int32_t codeOffset, TValData* cell, int eventId, TObj*) {
    if (!ExecDM) return;
    if (uint32_t* block = BlockAt(listener, codeOffset)) ExecDM->Run(listener, block, cell, eventId);
}

void TScriptServices::ReportRunTimeErr(TObj* part, TExecDM* exec, int kind, const std::string& text) {
    ExecBinding().ReportRunTimeErr(exec, part, kind, text);
}

// ---------------------------------------------------------------------------------------------
// Compiler.

void TScriptServices::BuildTree(TObj* part, bool run) { ProgF().BuildTree(part, run); }
void TScriptServices::BuildObj(TObj* part, bool run) { ProgF().BuildObj(part, run); }
void TScriptServices::RebuildDependents(TObj* part) { ProgF().RebuildDependents(part); }
void TScriptServices::RunInitial(TObj* part, bool subtree) { ProgF().RunInitial(part, subtree); }
void TScriptServices::ClearObjMsgs(TObj* part, bool subtree) { ProgF().ClearObjMsgs(part, subtree); }
void TScriptServices::UnhookObj(TObj* part) { ProgF().UnhookObj(part); }
void TScriptServices::UnhookTree(TObj* part) { ProgF().UnhookTree(part); }
void TScriptServices::RelinkReferrers(TObj* part) { ProgF().RelinkReferrers(part); }
void TScriptServices::RelinkReferrersTree(TObj* part) { ProgF().RelinkReferrersTree(part); }
void TScriptServices::ClearRefEntries(TObj* part) { ProgF().ClearRefEntries(part); }
void TScriptServices::ConvertOldSysVarNames(TObj* part) { ProgF().ConvertOldSysVarNames(part); }
void TScriptServices::ConvertOldGetSyntax(TObj* part) { ProgF().ConvertOldGetSyntax(part); }
int TScriptServices::ConvertOldStrPlus(TObj* part, bool ask) { return ProgF().ConvertOldStrPlus(part, ask); }

// ---------------------------------------------------------------------------------------------
// Connector nets and equations.

void TScriptServices::PullLinked(TConnector* c) {
    if (c) c->PullLinked();
}
void TScriptServices::UpdateLinkedOwners(TConnector* c) {
    if (c) c->UpdateLinkedOwners();
}
void TScriptServices::AutoLink(TConnector* c, std::vector<TEquationData*>* pending) {
    if (c) c->AutoLink(pending);
}
void TScriptServices::UnlinkAll(TConnector* c) {
    if (c) c->UnlinkAll();
}
void TScriptServices::DragTo(TConnector* c, double x, double y) {
    if (c) c->DragTo(x, y);
}
void TScriptServices::PropagateConnector(TConnector* conn, std::vector<TConnector*>& visited) {
    PropagateChangedCell(conn, visited);
}
void TScriptServices::SolveEquation(TEquationData* eq, std::vector<TEquationData*>* pending) {
    if (eq && eq->IsActive()) eq->Solve(nullptr, 0, pending);
}

// ---------------------------------------------------------------------------------------------

void InstallScriptServices() {
    if (!ExecDM) ExecDM = new TExecDM();
    InstallScriptEngine(&gServices);
}
