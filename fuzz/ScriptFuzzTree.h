// The small part tree the script fuzz targets work on: root / ball / c, with the fuzz input as
// the script of "ball" (so that name numbers, parent and child references all have targets).
#pragma once

#include <string>

#include "model/Obj.h"

// Returns the root (the caller deletes it); ball receives the part holding the script.
inline TObj* MakeScriptFuzzTree(const std::string& script, TObj*& ball) {
    auto* root = new TObj();
    root->Name = "root";
    root->Root = root;
    ball = new TObj();
    ball->Name = "ball";
    ball->Parent = root;
    ball->Root = root;
    root->Children.push_back(ball);
    auto* kid = new TObj();
    kid->Name.assign(1, 'c');
    kid->Parent = ball;
    kid->Root = root;
    ball->Children.push_back(kid);
    ball->ScriptSource = script;
    return root;
}
