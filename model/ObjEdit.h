// Structural edits of the part tree (copy, add or place, replace, remove, rename, delete
// connectors) and the kind-data dispatch with the size changes; the TObj members are declared in
// Obj.h. The script work these edits need (building, unhooking, relinking referrers) is asked of
// the script engine (model/ScriptEngine.h).
#pragma once

// Installs the part tree's own implementations of the seams that the pages code and the
// container call (removal from a page, the image kind's page comparison, re-opening kind-data
// streams after the container changed). Called by the edit and dispatch code on first use and
// safe to call at start-up; it replaces only the do-nothing defaults, never a test's double.
void InstallPartEditSeams();
