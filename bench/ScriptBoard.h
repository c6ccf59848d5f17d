// Boards of parts with scripts for the compile and tick benchmarks, and the reading of a part's
// variable. Parts are named P000000, P000001, ... so that they are created in their sorted order.
//   self-contained  every part has "v #= @simtime + 1; w = v * 2;"
//   next sibling    half the parts are top-level, each with one child C; top-level part i sets
//                   its own v, reads its next sibling's v and its child's c
//                   ("w = @P000002@v + C@c;"), the child reads its parent's v ("c = @@v * 2;")
//   previous        the same with the previous sibling
// So w of top-level part i is the other part's v plus twice its own v.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Prog.h"

enum class TScriptRefs { None, Next, Previous };

inline std::string ScriptPartName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "P%06d", i);
    return name;
}

// The top-level part whose v top-level part i reads (boards with references).
inline int ScriptOtherPart(int i, int top, TScriptRefs refs) {
    return refs == TScriptRefs::Next ? (i + 1) % top : (i + top - 1) % top;
}

// A board of `parts` parts (references: half of them top-level, each with one child). The
// top-level part i of a board with references sets its v with `ownV` followed by i, e.g.
// "v = " or "v #= @simtime + ".
inline std::unique_ptr<TObj> MakeScriptBoard(int parts, TScriptRefs refs, const std::string& ownV = "v = ") {
    auto root = std::make_unique<TObj>(nullptr, "Board", okDraw);
    if (refs == TScriptRefs::None) {
        root->Children.reserve(size_t(parts));
        for (int i = 0; i < parts; ++i)
            (new TObj(root.get(), ScriptPartName(i), okDraw))->ScriptSource = "v #= @simtime + 1; w = v * 2;";
        return root;
    }
    const int top = parts / 2;
    root->Children.reserve(size_t(top));
    for (int i = 0; i < top; ++i) {
        auto* p = new TObj(root.get(), ScriptPartName(i), okDraw);
        p->ScriptSource = ownV + std::to_string(i) + "; w = @" +
                          ScriptPartName(ScriptOtherPart(i, top, refs)) + "@v + C@c;";
        (new TObj(p, "C", okDraw))->ScriptSource = "c = @@v * 2;";
    }
    return root;
}

// The first element of the part's variable, or -1 when it has none.
inline double ScriptNum(TObj* part, const char* name) {
    const int n = ProgF().FindValEntry(part, name);
    TValData* c = n >= 0 ? TValTable(part->ValTable).Cell(n) : nullptr;
    return c ? c->GetDouble(0) : -1.0;
}

// True when every top-level part's w is the other part's v plus twice its own v (self-contained:
// the last part's w is twice its v).
inline bool ScriptValuesRight(TObj* root, TScriptRefs refs) {
    if (refs == TScriptRefs::None) {
        TObj* last = root->Children.back();
        return ScriptNum(last, "w") == 2 * ScriptNum(last, "v");
    }
    const int top = int(root->Children.size());
    for (int i = 0; i < top; ++i) {
        TObj* p = root->Children[size_t(i)];
        TObj* other = root->Children[size_t(ScriptOtherPart(i, top, refs))];
        if (ScriptNum(p, "w") != ScriptNum(other, "v") + 2 * ScriptNum(p, "v")) return false;
    }
    return true;
}
