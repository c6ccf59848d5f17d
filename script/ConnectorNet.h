// Connector nets and the equation solver: the steps the script engine (TScriptEngineDM) and the
// interpreter's equation step (TObjExecBinding::EquationSolve) hand to them. The nets' own
// operations are TConnector members (model/Connector.h) defined in ConnectorNet.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TObj;
class TConnector;
class TValData;

// A changed cell drives its own net: every connector linked to conn (bound to the cell) follows
// it. visited holds the connectors already reached (conn among them).
void PropagateChangedCell(TConnector* conn, std::vector<TConnector*>& visited);

// The interpreter's equation step on a part's equation `equation` with n values: the equation
// takes the values and its network is solved.
void SolveEquationStep(TObj* part, int equation, const double* values, int n);

// The bound cells of conn's net as (entry name, cell) pairs, each cell once. visited holds the
// connectors already reached; conn is added to it.
void CollectNetValues(TConnector* conn, std::vector<TConnector*>& visited,
                      std::vector<std::pair<std::string, TValData*>>& out);
