// The script-engine seam: what the model (and imaging) asks of the compiler, the interpreter
// and the connector nets, which sit above it.
//
// One interface whose defaults do nothing, so that the part tree, the value cells and the
// readers work alone: no script is built or run, nothing propagates along connector links and
// no equation is solved. The script layer derives from it (TScriptEngineDM, script/
// ScriptServices.h) and installs its instance at start-up; tests install doubles, or derive
// from the script layer's class and override one call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TValData;
class TExecDM;
class TConnector;
class TEquationData;

class TScriptEngine {
public:
    virtual ~TScriptEngine() = default;

    // --- interpreter ---------------------------------------------------------------------
    // Runs a part-event handler (TObj::FireEvent): the statement at codeOffset of the
    // listener's code words, with the firing part as source and the event number.
    virtual void RunHandler(TObj* /*listener*/, int32_t /*codeOffset*/, TObj* /*source*/, int /*eventId*/) {}
    // Runs a statement that listens to a value cell (TValData::NotifyChanged), with the cell as
    // source; sourcePart is the part whose change caused it, or null.
    virtual void RunListener(TObj* /*listener*/, int32_t /*codeOffset*/, TValData* /*cell*/,
                             int /*eventId*/, TObj* /*sourcePart*/) {}
    // Reports a run-time error of a part (kind 2: array size or memory, from the value cells).
    virtual void ReportRunTimeErr(TObj* /*part*/, TExecDM* /*exec*/, int /*kind*/,
                                  const std::string& /*text*/) {}

    // --- compiler ------------------------------------------------------------------------
    // Builds the scripts of the part's subtree (BuildTree) or of the part alone (BuildObj);
    // with run each built statement runs once.
    virtual void BuildTree(TObj* /*part*/, bool /*run*/) {}
    virtual void BuildObj(TObj* /*part*/, bool /*run*/) {}
    // Rebuilds the parts whose scripts refer to the part or its subtree.
    virtual void RebuildDependents(TObj* /*part*/) {}
    // Runs the statements of the part (and with subtree, its descendants) once.
    virtual void RunInitial(TObj* /*part*/, bool /*subtree*/) {}
    // Drops the document's build and run messages of the part (and its descendants).
    virtual void ClearObjMsgs(TObj* /*part*/, bool /*subtree*/) {}
    // Takes the part's (subtree's) listeners out of every event table and cell.
    virtual void UnhookObj(TObj* /*part*/) {}
    virtual void UnhookTree(TObj* /*part*/) {}
    // Rebuilds the references other parts hold to the part (subtree) by name.
    virtual void RelinkReferrers(TObj* /*part*/) {}
    virtual void RelinkReferrersTree(TObj* /*part*/) {}
    // Clears the symbol-table rows of other parts that point into the part.
    virtual void ClearRefEntries(TObj* /*part*/) {}
    // Upgrades of the scripts of older documents, run on the root before the build.
    virtual void ConvertOldSysVarNames(TObj* /*part*/) {}
    virtual void ConvertOldGetSyntax(TObj* /*part*/) {}
    virtual int ConvertOldStrPlus(TObj* /*part*/, bool /*ask*/) { return 1; }

    // --- connector nets and equations ----------------------------------------------------
    // Drags the owners of the connectors linked to c after c's owner moved, then updates
    // their own links (TObj::UpdateLinks).
    virtual void PullLinked(TConnector* /*c*/) {}
    virtual void UpdateLinkedOwners(TConnector* /*c*/) {}
    // Links c to the overlapping connectors of its siblings and drops links that no longer
    // overlap; equations to re-solve are appended to pending (solved at once when null).
    virtual void AutoLink(TConnector* /*c*/, std::vector<TEquationData*>* /*pending*/) {}
    virtual void UnlinkAll(TConnector* /*c*/) {}
    // Moves c's owner so that c lies at (x, y) in the frame of the owner's parent (y down).
    virtual void DragTo(TConnector* /*c*/, double /*x*/, double /*y*/) {}
    // Makes every connector linked to conn follow conn's changed cell; visited holds conn.
    virtual void PropagateConnector(TConnector* /*conn*/, std::vector<TConnector*>& /*visited*/) {}
    // Solves an equation whose statement has run (an inactive one is left); removes from
    // pending every equation the solve covered.
    virtual void SolveEquation(TEquationData* /*eq*/, std::vector<TEquationData*>* /*pending*/) {}

    // --- memory --------------------------------------------------------------------------
    // The most bytes the value cells may hold together (a program setting, 1 GB unless set):
    // a declaration or resize beyond it gets the allocation error instead of the memory.
    static constexpr int64_t kDefaultCellMemoryLimit = int64_t(1) << 30;
    int64_t CellMemoryLimit() const { return CellMemoryLimitBytes; }
    void SetCellMemoryLimit(int64_t bytes) { CellMemoryLimitBytes = bytes > 0 ? bytes : kDefaultCellMemoryLimit; }

private:
    int64_t CellMemoryLimitBytes = kDefaultCellMemoryLimit;
};

// The installed engine, or the do-nothing default.
TScriptEngine& ScriptEngine();
// Installs the engine (null restores the default). The caller keeps ownership.
void InstallScriptEngine(TScriptEngine* engine);
