// Structural edits of the part tree (copy, add or place, replace, remove, rename, delete
// connectors) and the kind-data dispatch with the size changes; the TObj members are declared in
// Obj.h. The script work these edits need (building, unhooking, relinking referrers) is asked of
// the script engine (model/ScriptEngine.h).
#pragma once

