// Script text through tokenizing, resolution and the statement compiler (also after the
// resolution's messages, to reach the compiler's own checks). Every emitted block must be well
// formed: its length inside the code, every opcode's operands inside the block, and every jump
// landing on an instruction of its own block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "script/Disasm.h"
#include "model/Equation.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"
#include "model/Obj.h"
#include "ScriptFuzzTree.h"

namespace {

void CheckBlocks(const TObj* part) {
    const auto& code = part->CodeWords;
    size_t pos = 0;
    while (pos < code.size()) {
        if (code[pos] != OpBlockBegin || pos + 1 >= code.size()) std::abort();
        const size_t len = uint32_t(code[pos + 1]) & ExecBlockLengthMask;
        const size_t end = pos + len;
        if (len < 4 || end > code.size() || code[end - 2] != OpStatementEnd) std::abort();
        std::set<size_t> starts;
        std::set<size_t> targets;
        size_t ip = pos + 2;
        while (ip < end - 2) {
            starts.insert(ip);
            const uint32_t op = uint32_t(code[ip++]);
            if (op >= ExecOpcodeCount) std::abort();
            size_t operands = ExecOperandWords[op];
            if (op == OpGetImage) operands = 1; // the part it reads, as for every @command
            if (op == OpIfGuard) operands = 1 + size_t(code[ip]);
            if (op == OpCallPartFunction) operands = 2 + size_t(code[ip + 1]);
            if (ip + operands > end - 2) std::abort();
            if (op == OpJump || op == OpJumpIfFalse) {
                if (code[ip] < 0) std::abort();
                targets.insert(ip + 1 + size_t(code[ip]));
            }
            ip += operands;
        }
        starts.insert(end - 2);
        for (size_t t : targets)
            if (!starts.count(t)) std::abort();
        pos = end;
    }
    for (const TEquationData* eq : part->Equations)
        if (eq->CodeOffset < 0 || size_t(eq->CodeOffset) >= code.size() ||
            code[size_t(eq->CodeOffset)] != OpBlockBegin)
            std::abort();
}

void Compile(TProgF& p, TObj* part, bool anyway) {
    p.ResetBuildState();
    part->CodeWords.clear();
    part->DoubleConsts.clear();
    part->StringConsts.clear();
    for (TEquationData* e : part->Equations)
        delete e;
    part->Equations.clear();
    TTokenList t;
    p.Tokenize(part, "", t);
    p.CheckBracketUse(part, t);
    p.ResolveNames(part, t);
    if (anyway) p.ErrorFlag = 0;
    if (!p.ErrorFlag) p.CompileStatements(part, t);
    CheckBlocks(part);
    DisasmCode(part);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    TProgF& p = ProgF();
    TObj* ball = nullptr;
    TObj* root = MakeScriptFuzzTree(text, ball);

    Compile(p, ball, false);
    Compile(p, ball, true);
    p.ResetBuildState();
    p.FormDestroy();
    delete root;
    return 0;
}
