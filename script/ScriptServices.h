// The script layer behind the model's script-engine seam (model/ScriptEngine.h): part-event
// handlers and value listeners run on the user-interface thread's interpreter, builds and the
// upgrades of older scripts go to the compiler (TProgF), links, drags and propagation to the
// connector nets, equations to the solver.
#pragma once

#include "model/ScriptEngine.h"

class TScriptEngineDM : public TScriptEngine {
public:
    // Interpreter.
    void RunHandler(TObj* listener, int32_t codeOffset, TObj* source, int eventId) override;
    void RunListener(TObj* listener, int32_t codeOffset, TValData* cell, int eventId, TObj* sourcePart) override;
    void ReportRunTimeErr(TObj* part, TExecDM* exec, int kind, const std::string& text) override;

    // Compiler.
    void BuildTree(TObj* part, bool run) override;
    void BuildObj(TObj* part, bool run) override;
    void RebuildDependents(TObj* part) override;
    void RunInitial(TObj* part, bool subtree) override;
    void ClearObjMsgs(TObj* part, bool subtree) override;
    void UnhookObj(TObj* part) override;
    void UnhookTree(TObj* part) override;
    void RelinkReferrers(TObj* part) override;
    void RelinkReferrersTree(TObj* part) override;
    void ClearRefEntries(TObj* part) override;
    void ConvertOldSysVarNames(TObj* part) override;
    void ConvertOldGetSyntax(TObj* part) override;
    int ConvertOldStrPlus(TObj* part, bool ask) override;

    // Connector nets and equations.
    void PullLinked(TConnector* c) override;
    void UpdateLinkedOwners(TConnector* c) override;
    void AutoLink(TConnector* c, std::vector<TEquationData*>* pending) override;
    void UnlinkAll(TConnector* c) override;
    void DragTo(TConnector* c, double x, double y) override;
    void PropagateConnector(TConnector* conn, std::vector<TConnector*>& visited) override;
    void SolveEquation(TEquationData* eq, std::vector<TEquationData*>* pending) override;
};

// Creates ExecDM when none exists and makes the script layer (one shared TScriptEngineDM) the
// model's script engine. Calling it again installs the same engine again.
void InstallScriptServices();
// True while that engine is the installed one (not a double or a class derived from it).
bool ScriptServicesInstalled();
