// Structural edits of the part tree (copy, add or place, replace, remove, rename, delete
// connectors) and the kind-data dispatch with the size changes; the TObj members are declared in
// Obj.h. The script work these edits need (building, unhooking, relinking referrers) is asked of
// the script engine (model/ScriptEngine.h).
#pragma once


class TObj;

// A copy of source (a sibling of cutOut) under cutOut, a cut-out part shown at 1 / f x 1 / g of
// its parent's scale: it keeps its place and size on the parent, its links kept up to date, and
// its statements run once. Null when cutOut takes no such child.
TObj* CopyPartIntoCutOut(TObj* cutOut, TObj* source, double f, double g);
