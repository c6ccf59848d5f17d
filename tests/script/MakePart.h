// A bare part for compiler tests: named, with a script, hung under a parent without the page
// entries and unique naming of the normal constructor.
#pragma once

#include <string>

#include "model/Obj.h"

inline TObj* MakePart(TObj* parent, const std::string& name, const std::string& script = "") {
    auto* p = new TObj();
    p->Name = name;
    p->ScriptSource = script;
    if (parent) {
        p->Parent = parent;
        p->Root = parent->Root;
        parent->Children.push_back(p);
    } else {
        p->Root = p;
    }
    return p;
}
