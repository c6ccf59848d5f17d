// Connector nets and the equation solver, wired into the layers that call them: the part tree's
// link operations (TConnectorNetHooks of store/ObjHooks.h), the value cells' propagation
// (TValDataHooks::PropagateConnector) and the interpreter's equation step
// (TExecBinding::EquationSolve).
#pragma once

#include <cstdint>

class TObj;

// Installs the three seams. Call once at start-up after the interpreter's own hooks are in place
// (after InstallExecValDataHooks() and after any SetExecBinding of the shell): the value-cell
// hooks installed then are kept and only extended by propagation, and the interpreter binding
// becomes the part-tree binding with the real equation step. Calling it again does nothing.
void InstallConnectorNetsAndSolver();
// Undoes InstallConnectorNetsAndSolver (tests): restores the hooks that were installed before.
void UninstallConnectorNetsAndSolver();

// The interpreter's equation step on a part's equation `equation` with n values: what
// TObjExecBinding::EquationSolve does once the solver is installed.
void SolveEquationStep(TObj* part, int equation, const double* values, int n);
