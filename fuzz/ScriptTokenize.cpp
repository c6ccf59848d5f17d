// Script text through the tokenizer, the "[" rule and the name resolution of a small part tree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "script/Prog.h"
#include "model/Obj.h"
#include "ScriptFuzzTree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TProgF& p = ProgF();
    TObj* ball = nullptr;
    TObj* root = MakeScriptFuzzTree(text, ball);

    TTokenList t;
    p.Tokenize(ball, "", t);
    p.CheckBracketUse(ball, t);
    p.ResolveNames(ball, t);
    // A second build over the same table, then the editor queries.
    p.Tokenize(ball, "", t);
    p.ResolveNames(ball, t);
    int len = 0;
    p.GetTokenLength(ball, 3);
    p.FindNextNameRef(ball, 2, "x", len);
    p.LocateIfCond(ball, 0, len);
    p.Tokenize(ball, text, t);  // as a recording script
    p.Messages.clear();
    p.RebuildRequests.clear();
    p.RelinkRequests.clear();
    p.FormDestroy();
    delete root;
    return 0;
}
