/*
 * Turns a part's compiled code words into readable text, one line per block. DisasmCode walks the
 * blocks by the position DisasmBlock hands back, and DisasmBlock decodes one body opcode by
 * opcode, taking operands from the same word stream. Each opcode must consume exactly its own
 * operand words, or what follows would be read out of step. Variable operands are table entries
 * that EntryText turns into reference text. The code is only read, and its lengths, counts and
 * constant indices are checked before use.
 */
#include "script/Disasm.h"

#include <cstdio>

#include "script/ExecOpcode.h"
#include "model/ValTable.h"
#include "model/Obj.h"

namespace {

// Indexed directly by opcode number, so the order must match the opcode numbering. A list shorter
// than ExecOpcodeCount still compiles but leaves null pointers at its end, which ExecOpcodeName
// would pass to std::string.
const char* const kNames[ExecOpcodeCount] = {
    "BlockBegin",
    "StatementEnd",
    "Pop",
    "PushInt",
    "PushDouble",
    "PushString",
    "PushRef",
    "PushIndexedRef",
    "PushTargetRef",
    "PushTargetRefAndValue",
    "PushIndexedTargetRef",
    "PushIndexedTargetRefAndValue",
    "DeclareArray",
    "DeclareArrayAssign",
    "Assign",
    "AssignElement",
    "AssignNext",
    "AssignElementNext",
    "Plus",
    "Negate",
    "Not",
    "BitNot",
    "DebugPrint",
    "Mul",
    "Div",
    "Mod",
    "AddAlt",
    "Sub",
    "LogicalAnd",
    "LogicalOr",
    "BitAnd",
    "BitXor",
    "BitOr",
    "ShiftLeft",
    "ShiftRight",
    "Equal",
    "NotEqual",
    "Greater",
    "Less",
    "GreaterEqual",
    "LessEqual",
    "Comma",
    "EquationSum",
    "IfGuard",
    "IfCellAssign",
    "JumpIfFalse",
    "Jump",
    "CallPartFunction",
    "Select",
    "GetImage",
    "AccumulateAdd",
    "AccumulateSub",
    "AccumulateMul",
    "SetImage",
    "AccumulateDiv",
    "DrawImage",
    "Set2",
    "Set3",
    "RunCountDelay",
    "Run",
    "RunCount",
    "Stop",
    "Goto",
    "GotoFrom",
    "ShowWindow",
    "AccumulateMod",
    "SetPageTime",
    "SetPageTimeAt",
    "AccumulateBitAnd",
    "StrDigits",
    "StrPos",
    "AccumulateBitOr",
    "AccumulateBitXor",
    "StrPosFrom",
    "Abs",
    "ACos",
    "ACosh",
    "ASin",
    "ASinh",
    "ATan",
    "ATan2",
    "ATanh",
    "Ceil",
    "Cos",
    "Cosh",
    "CoTan",
    "Exp",
    "Fact",
    "Floor",
    "Hypot",
    "Log",
    "Log2",
    "Log10",
    "LogN",
    "Pow",
    "RandG",
    "Rand",
    "Rand0",
    "Sin",
    "Sinh",
    "Sqrt",
    "Tan",
    "Tanh",
    "Str",
    "StrF",
    "StrHexDigits",
    "Char",
    "Num",
    "CharCode",
    "StrHex",
    "SimStop",
    "GetDays",
    "GetDate",
    "Get1",
    "Get2",
    "HideWindow",
    "Add",
    "Concat",
    "GetBackImage",
    "GetViewImage",
    "Copy",
    "Delete",
    "Range",
    "AssignCompound",
    "SimStart",
    "SimEnd",
    "Load",
};

std::string EntryText(TObj* part, int32_t e) {
    TValTable vt(part->ValTable);
    // A bad entry number becomes text such as "#12" instead of an error, so the rest of the item
    // can still be listed.
    if (!vt.ValidEntry(e)) {
        std::string invalid(1, '#');
        invalid += std::to_string(e);
        return invalid;
    }
    const std::string& name = vt.Name(e);
    switch (vt.RefKind(e)) {
    case rkOwnProp:
        return "@" + name;
    case rkChild:
        return vt.PartName(e) + "@" + name;
    case rkParent:
        return "@@" + name;
    case rkSibling:
        return "@" + vt.PartName(e) + "@" + name;
    default:
        return name;
    }
}

// Opcodes of the @commands: their operand names the part they act on (-1 the own part).
// OpGetImage is one of them although the shared operand table lists no operand for it.
bool IsCommandOp(uint32_t op) {
    switch (op) {
    case OpGetImage:
    case OpSetImage:
    case OpDrawImage:
    case OpSet2:
    case OpSet3:
    case OpRunCountDelay:
    case OpRun:
    case OpRunCount:
    case OpStop:
    case OpGoto:
    case OpGotoFrom:
    case OpShowWindow:
    case OpSetPageTime:
    case OpSetPageTimeAt:
    case OpGet1:
    case OpGet2:
    case OpHideWindow:
    case OpGetBackImage:
    case OpGetViewImage:
    case OpCopy:
    case OpDelete:
        return true;
    default:
        return false;
    }
}

} // namespace

std::string ExecOpcodeName(uint32_t op) {
    // The bound check keeps a corrupt word from indexing past the name table; such a word,
    // negative ones included after the unsigned cast, is shown by number.
    if (op < ExecOpcodeCount) return kNames[op];
    std::string unknown(1, '?');
    unknown += std::to_string(op);
    return unknown;
}

std::string DisasmBlock(TObj* part, size_t pos, size_t* next) {
    const std::vector<int32_t>& code = part->CodeWords;
    // Set before any check, so that a caller looping over blocks stops after a bad header, where
    // no usable length is known.
    if (next) *next = code.size();
    if (pos + 1 >= code.size() || code[pos] != OpBlockBegin) return "<bad>";
    const uint32_t status = uint32_t(code[pos + 1]);
    // The length counts the whole block, header included. With pos 10 and length 7, the body is
    // words 12 to 14, bodyEnd is 15 and the next block starts at 17.
    size_t len = status & ExecBlockLengthMask;
    size_t end = pos + len;
    // Two header words and two closing words make 4 the smallest length; anything less would put
    // bodyEnd before the first body word. Exactly 4 gives an empty body.
    if (len < 4 || end > code.size()) return "<bad>";
    if (next) *next = end;
    std::string out = (status & ExecBlockNoListener) ? "[eq] " : "";
    bool firstItem = true;
    size_t ip = pos + 2;
    const size_t bodyEnd = end - 2;
    auto word = [&](size_t i) { return code[i]; };
    while (ip < bodyEnd) {
        const uint32_t op = uint32_t(word(ip++));
        std::string item = ExecOpcodeName(op);
        // One operand after a blank.
        auto operand = [&item](const std::string& text) {
            item += ' ';
            item += text;
        };
        // Measured against the body's end, not the end of the code, so a cut-off instruction
        // cannot take the closing words or the next block as its operands.
        auto need = [&](size_t k) { return ip + k <= bodyEnd; };
        bool bad = false;
        switch (op) {
        case OpPushRef:
        case OpPushTargetRef:
        case OpPushTargetRefAndValue:
        case OpIfCellAssign:
            if (!need(1)) {
                bad = true;
                break;
            }
            operand(EntryText(part, word(ip++)));
            break;
        case OpPushIndexedRef:
        case OpPushIndexedTargetRef:
        case OpPushIndexedTargetRefAndValue:
        case OpDeclareArray:
        case OpDeclareArrayAssign:
            if (!need(2)) {
                bad = true;
                break;
            }
            operand(EntryText(part, word(ip)));
            operand(std::to_string(word(ip + 1)));
            ip += 2;
            break;
        case OpPushDouble: {
            if (!need(1)) {
                bad = true;
                break;
            }
            int32_t k = word(ip++);
            // An index outside the constants is printed as "#" and its number, not marked bad: the
            // operand word was there, so decoding stays in step.
            if (k >= 0 && size_t(k) < part->DoubleConsts.size()) {
                char buf[40];
                // Seventeen significant digits identify a double exactly, so 0.1 is listed as
                // 0.10000000000000001. The longest such text is 24 characters and fits the buffer.
                std::snprintf(buf, sizeof buf, "%.17g", part->DoubleConsts[size_t(k)]);
                item += std::string(" ") + buf;
            } else {
                item += " #" + std::to_string(k);
            }
            break;
        }
        case OpPushString: {
            if (!need(1)) {
                bad = true;
                break;
            }
            int32_t k = word(ip++);
            if (k == -1)
                item += " \"\"";
            else if (k >= 0 && size_t(k) < part->StringConsts.size())
                item += " \"" + part->StringConsts[size_t(k)] + "\"";
            else
                item += " #" + std::to_string(k);
            break;
        }
        case OpJumpIfFalse:
        case OpJump:
            if (!need(1)) {
                bad = true;
                break;
            }
            // The distance is printed as stored; it is not resolved to a target position.
            item += " +" + std::to_string(word(ip++));
            break;
        case OpIfGuard: {
            if (!need(1)) {
                bad = true;
                break;
            }
            int32_t n = word(ip++);
            // The sign is tested first because a negative count converted to size_t would become
            // huge and could wrap the sum inside need.
            if (n < 0 || !need(size_t(n))) {
                bad = true;
                break;
            }
            for (int32_t i = 0; i < n; ++i) {
                // One word packs the else flag with the entry number, so the mask must strip the
                // flag before the table lookup.
                uint32_t g = uint32_t(word(ip++));
                item += std::string(" ") + ((g & ExecGuardElse) ? "!" : "") +
                        EntryText(part, int32_t(g & ExecGuardEntryMask));
            }
            break;
        }
        case OpCallPartFunction: {
            if (!need(2)) {
                bad = true;
                break;
            }
            operand(EntryText(part, word(ip)));
            int32_t n = word(ip + 1);
            ip += 2;
            operand(std::to_string(n));
            // The count is followed by that many entry words: a count of 2 makes the instruction
            // take four operand words, the function's entry, the count and two arguments.
            if (n < 0 || !need(size_t(n))) {
                bad = true;
                break;
            }
            for (int32_t i = 0; i < n; ++i)
                operand(EntryText(part, word(ip++)));
            break;
        }
        default:
            // Nothing is known about the operands of an unknown opcode, so none are consumed and
            // the next word is read as an opcode. Leaving here also keeps the operand table from
            // being indexed out of range.
            if (op >= ExecOpcodeCount) break;
            if (IsCommandOp(op)) {
                if (!need(1)) {
                    bad = true;
                    break;
                }
                int32_t e = word(ip++);
                // -1 is handled before EntryText, which would look it up as a table entry.
                operand(e == -1 ? std::string("self") : EntryText(part, e));
                break;
            }
            for (int k = ExecOperandWords[op]; k > 0; --k) {
                if (!need(1)) {
                    bad = true;
                    // Leaves only the operand loop; the bad flag carries the failure past the
                    // switch.
                    break;
                }
                operand(std::to_string(word(ip++)));
            }
            break;
        }
        if (!firstItem) out += ", ";
        // A faulty item is replaced as a whole, so operands already appended to it are dropped.
        out += bad ? "<bad>" : item;
        firstItem = false;
        // Outside the switch, so this ends the body loop: after a fault the start of the next
        // instruction is unknown.
        if (bad) break;
    }
    return out;
}

std::vector<std::string> DisasmCode(TObj* part) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < part->CodeWords.size()) {
        size_t next = 0;
        lines.push_back(DisasmBlock(part, pos, &next));
        // DisasmBlock moves next past pos for both good and bad blocks; this check keeps the loop
        // finite if that ever stops being true.
        if (next <= pos) break;
        pos = next;
    }
    return lines;
}
