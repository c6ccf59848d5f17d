// Structural edits of the part tree (copy, add or place, replace, remove, rename, delete
// connectors) and the kind-data dispatch with the size changes; the TObj members are declared in
// Obj.h. This header holds the seams of those edits into the script compiler and the connector
// records, which sit above the store: the compiler installs its implementation at start-up,
// tests install doubles. The defaults do no script work; connector binding has a working
// default.
#pragma once

#include <string>

class TObj;
class TConnector;

class TObjEditScriptHooks {
  public:
    virtual ~TObjEditScriptHooks() = default;

    // Builds the scripts of the part's subtree; with run each built statement runs once.
    virtual void BuildTree(TObj* /*part*/, bool /*run*/) {}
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

    // Binds a connector to its owner's own variable of that name (unbound when there is none).
    virtual void BindValueByName(TConnector* conn, const std::string& name);
    // Binds a connector to the own-variable entry (row index of the name row) of its owner's
    // table, or unbinds it with -1; the bound cell records the connector's index.
    virtual void BindValue(TConnector* conn, int entry);
};

TObjEditScriptHooks& ObjEditScripts();
// Installs the hooks (null restores the defaults). The caller keeps ownership.
void InstallObjEditScripts(TObjEditScriptHooks* hooks);
