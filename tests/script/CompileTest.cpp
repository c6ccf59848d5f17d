// Statement compiler: emitted code (through the disassembler), listen sets, if/else blocks,
// equations with their records, every compile message at its token, and a few scripts run
// through the interpreter.
#include <gtest/gtest.h>

#include <memory>

#include "script/Disasm.h"
#include "model/Equation.h"
#include "script/Exec.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "MakePart.h"
#include "model/Host.h"

namespace {


// Puts the separator between pieces, not after them, and keeps empty pieces. Three listen sets of
// which just the middle one has names therefore print as " | k c | ", so the expected strings show
// which block is empty. An empty vector and a vector of one empty string both give "".
std::string Join(const std::vector<std::string>& v, const char* sep) {
    std::string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) s += sep;
        s += v[i];
    }
    return s;
}

// Spells a value table entry the way a script would refer to it, taking the prefix from the kind
// of reference: own property "@x", child "panel@x", parent "@@x", sibling "@box@y", anything else
// the bare name. The prefix keeps a variable x and the property @x apart in the expected listen
// sets.
std::string EntryName(TObj* part, int e) {
    TValTable vt(part->ValTable);
    // An index outside the table is printed as a number instead of being looked up, so a wrong
    // read set shows up as a readable mismatch such as "#99".
    if (!vt.ValidEntry(e)) return "#" + std::to_string(e);
    switch (vt.RefKind(e)) {
    case rkOwnProp:
        return "@" + vt.Name(e);
    case rkChild:
        return vt.PartName(e) + "@" + vt.Name(e);
    case rkParent:
        return "@@" + vt.Name(e);
    case rkSibling:
        return "@" + vt.PartName(e) + "@" + vt.Name(e);
    default:
        return vt.Name(e);
    }
}

// Everything a test compares after one build, flattened to text so that a mismatch prints whole.
// Code and Listens are cut into blocks in the same order, so the n-th piece of one belongs to the
// n-th piece of the other.
struct TBuild {
    std::string Code;     // blocks joined by " | "
    std::string Listens;  // per block, names joined by " ", blocks by " | "
    // The number before the colon is the zero-based index of the token the message is attached to;
    // in "x = (a + 1;" the ";" is token 6.
    std::string Messages; // "token:message" lines
    TTokenList Tokens;
};

// Tokenizes, resolves and compiles the part's script. With `compileAnyway` the statement
// compiler also runs after messages of the resolution (which are then dropped), so that its
// own messages can be seen.
TBuild Build(TObj* part, bool compileAnyway = false) {
    // ProgF() hands out one shared object whose messages, error flag and compiled blocks outlast a
    // build. They are reset first, and the tests that read CompiledBlocks afterwards see the
    // blocks of the latest Build, whichever part that was for.
    TProgF& p = ProgF();
    p.ResetBuildState();
    part->CodeWords.clear();
    part->DoubleConsts.clear();
    part->StringConsts.clear();
    // The part holds its equation records through plain pointers, so they are deleted before the
    // vector is cleared; clearing alone would leak them when the same part is built twice.
    for (TEquationData* e : part->Equations)
        delete e;
    part->Equations.clear();
    TBuild b;
    // The order matters: the later passes work on the token list filled here, and the statement
    // compiler needs the value table entries that name resolution provides.
    p.Tokenize(part, "", b.Tokens);
    p.CheckBracketUse(part, b.Tokens);
    p.ResolveNames(part, b.Tokens);
    // Clearing the flag opens the gate on the statement compiler below, and clearing the messages
    // leaves just those that the compiler itself adds.
    if (compileAnyway) {
        p.ErrorFlag = 0;
        p.Messages.clear();
    }
    // With an error from an earlier pass nothing is compiled. The code words were emptied above,
    // so Code then comes out empty rather than showing the previous build.
    if (!p.ErrorFlag) p.CompileStatements(part, b.Tokens);
    b.Code = Join(DisasmCode(part), " | ");
    std::vector<std::string> listens;
    // ReadSet holds entry indices of the part's own value table, in the order in which the block
    // should list them; they are translated to names while that table is still the one this build
    // produced.
    for (const TProgF::TCompiledBlock& blk : p.CompiledBlocks) {
        std::vector<std::string> names;
        for (int e : blk.ReadSet)
            names.push_back(EntryName(part, e));
        listens.push_back(Join(names, " "));
    }
    b.Listens = Join(listens, " | ");
    std::vector<std::string> msgs;
    for (const TCompileMsg& m : p.Messages)
        msgs.push_back(std::to_string(m.TokenIndex) + ":" + m.Message);
    b.Messages = Join(msgs, "\n");
    return b;
}

// One script with its expected disassembly and listen sets. Blocks are separated by " | " in both
// strings, and an empty string between separators stands for a block that emits or listens to
// nothing.
struct TCase {
    const char* script;
    const char* code;
    const char* listens;
};

// Compiles each script in a part that has a parent, a sibling "box" and a child "panel", so one
// script can use all the reference forms. The tree is made anew for every case, because variables
// created by one script would otherwise still be in the table for the next.
void RunCases(const std::vector<TCase>& cases) {
    for (const TCase& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root"));
        TObj* part = MakePart(root.get(), "ball", c.script);
        MakePart(root.get(), "box");
        MakePart(part, "panel");
        TBuild b = Build(part);
        // The messages are compared first: a script that fails to resolve has empty code, and the
        // message tells why the two comparisons after it fail too.
        EXPECT_EQ(b.Messages, "") << c.script;
        EXPECT_EQ(b.Code, c.code) << c.script;
        EXPECT_EQ(b.Listens, c.listens) << c.script;
    }
}

// Besides operator order, the listen column pins what counts as a read. "x = x + 1" listens to x,
// while "x += 2" reads its target through PushTargetRefAndValue and listens to nothing. A "#"
// takes the operand after it out of the set: "#(a + b) * c" leaves c, and "#a[i] + b" drops the
// index i as well. 0xFFFFFFFF wraps to the 32-bit value -1.
TEST(Compile, AssignmentsAndOperators) {
    RunCases({
        {"x = a + b;", "PushTargetRef x, PushRef a, PushRef b, Add, Assign, Pop 1", "a b"},
        {"y = #a + b;", "PushTargetRef y, PushRef a, PushRef b, Add, Assign, Pop 1", "b"},
        {"x = x + 1;", "PushTargetRef x, PushRef x, PushInt 1, Add, Assign, Pop 1", "x"},
        {"a = b = c;", "PushTargetRef a, PushTargetRef b, PushRef c, Assign, Assign, Pop 1", "c"},
        {"x = 1 + 2 * 3;", "PushTargetRef x, PushInt 1, PushInt 2, PushInt 3, Mul, Add, Assign, Pop 1", ""},
        {"x = (1 + 2) * 3;", "PushTargetRef x, PushInt 1, PushInt 2, Add, PushInt 3, Mul, Assign, Pop 1", ""},
        {"x = a - b - c;", "PushTargetRef x, PushRef a, PushRef b, Sub, PushRef c, Sub, Assign, Pop 1",
         "a b c"},
        {"x = -a * b;", "PushTargetRef x, PushRef a, Negate, PushRef b, Mul, Assign, Pop 1", "a b"},
        {"x = a * -b;", "PushTargetRef x, PushRef a, PushRef b, Negate, Mul, Assign, Pop 1", "a b"},
        {"x = !a && b || c;",
         "PushTargetRef x, PushRef a, Not, PushRef b, LogicalAnd, PushRef c, LogicalOr, Assign, Pop 1",
         "a b c"},
        {"x = a < b == c;", "PushTargetRef x, PushRef a, PushRef b, Less, PushRef c, Equal, Assign, Pop 1",
         "a b c"},
        {"x = a !! \"q\\\"\";", "PushTargetRef x, PushRef a, PushString \"q\"\", Concat, Assign, Pop 1", "a"},
        {"x = 0x10 + 0xFFFFFFFF + 2.5;",
         "PushTargetRef x, PushInt 16, PushInt -1, Add, PushDouble 2.5, Add, Assign, Pop 1", ""},
        {"x = a, y = b;",
         "PushTargetRef x, PushRef a, Assign, PushTargetRef y, PushRef b, Assign, Comma, Pop 1", "a b"},
        {"x = .5 + 1e5 + 1. + 2.5E-1;",
         "PushTargetRef x, PushDouble 0.5, PushDouble 100000, Add, PushDouble 1, Add, PushDouble 0.25, Add, "
         "Assign, Pop 1",
         ""},
        {"??x;", "PushRef x, DebugPrint, Pop 1", "x"},
        {"x = #(a + b) * c;", "PushTargetRef x, PushRef a, PushRef b, Add, PushRef c, Mul, Assign, Pop 1",
         "c"},
        {"x = #a[i] + b;", "PushTargetRef x, PushRef i, PushIndexedRef a 1, PushRef b, Add, Assign, Pop 1",
         "b"},
        {"a #= b;", "PushTargetRef a, PushRef b, AssignNext, Pop 1", "b"},
        {"a[1] #= b;", "PushInt 1, PushIndexedTargetRef a 1, PushRef b, AssignElementNext, Pop 1", "b"},
        {"a[i] = b;", "PushRef i, PushIndexedTargetRef a 1, PushRef b, AssignElement, Pop 1", "i b"},
        {"a[i][j] = 0;", "PushRef i, PushRef j, PushIndexedTargetRef a 2, PushInt 0, AssignElement, Pop 1",
         "i j"},
        {"x = a[1:3];", "PushTargetRef x, PushInt 1, PushInt 3, Range, PushIndexedRef a 1, Assign, Pop 1",
         "a"},
        {"x = a[:];",
         "PushTargetRef x, PushString \"\", PushString \"\", Range, PushIndexedRef a 1, Assign, Pop 1", "a"},
        {"x += 2;", "PushTargetRefAndValue x, PushInt 2, Add, AssignCompound, Pop 1", ""},
        {"x =+= a;", "PushTargetRefAndValue x, PushRef a, AccumulateAdd, AssignCompound, Pop 1", "a"},
        {"a[i] <<= 1;",
         "PushRef i, PushIndexedTargetRefAndValue a 1, PushInt 1, ShiftLeft, AssignElement, Pop 1", "i"},
        {"@x = @y + 1;", "PushTargetRef @x, PushRef @y, PushInt 1, Add, Assign, Pop 1", "@y"},
        {"@d[1][2] = panel@x;",
         "PushInt 1, PushInt 2, PushIndexedTargetRef @d 2, PushRef panel@x, AssignElement, Pop 1", "panel@x"},
        {"x = @@x + @box@y;", "PushTargetRef x, PushRef @@x, PushRef @box@y, Add, Assign, Pop 1",
         "@@x @box@y"},
        {";", "", ""},
    });
}

// Jump distances count code words from the end of the jump instruction. In the first case
// JumpIfFalse +4 passes PushString (2 words) and Jump (2 words) to land on the else value, and
// Jump +2 passes that value. In "y : y + 1" the else part is 2 + 2 + 1 words, hence Jump +5. A
// branch left out still pushes an empty string, so both ways leave one value.
TEST(Compile, Conditionals) {
    RunCases({
        {"s = c ? \"yes\" : \"no\";",
         "PushTargetRef s, PushRef c, JumpIfFalse +4, PushString \"yes\", Jump +2, PushString \"no\", "
         "Assign, Pop 1",
         "c"},
        {"x = c ? a;",
         "PushTargetRef x, PushRef c, JumpIfFalse +4, PushRef a, Jump +2, PushString \"\", Assign, Pop 1",
         "c a"},
        {"x = c ? : b;",
         "PushTargetRef x, PushRef c, JumpIfFalse +4, PushString \"\", Jump +2, PushRef b, Assign, Pop 1",
         "c b"},
        {"x = a > 0 ? y : y + 1;",
         "PushTargetRef x, PushRef a, PushInt 0, Greater, JumpIfFalse +4, PushRef y, Jump +5, PushRef y, "
         "PushInt 1, "
         "Add, Assign, Pop 1",
         "a y"},
        {"x = a ? b : c ? d : e;",
         "PushTargetRef x, PushRef a, JumpIfFalse +4, PushRef b, Jump +10, PushRef c, JumpIfFalse +4, "
         "PushRef d, "
         "Jump +2, PushRef e, Assign, Pop 1",
         "a b c d e"},
        {"x = c ? d ? 1 : 2 : 3;",
         "PushTargetRef x, PushRef c, JumpIfFalse +12, PushRef d, JumpIfFalse +4, PushInt 1, Jump +2, "
         "PushInt 2, "
         "Jump +2, PushInt 3, Assign, Pop 1",
         "c d"},
        {"x = Str(c ? a : b, 2);",
         "PushTargetRef x, PushRef c, JumpIfFalse +4, PushRef a, Jump +2, PushRef b, PushInt 2, StrDigits, "
         "Assign, Pop 1",
         "c a b"},
    });
}

// The opcode is picked by name and argument count together: Str with one argument is Str, with two
// StrDigits. Select takes a variable number of arguments and therefore carries the count as an
// operand. A call on the part itself prints "self", while a call on another part names the entry
// it goes through.
TEST(Compile, CallsChooseTheirOverloadByArgumentCount) {
    RunCases({
        {"x = Str(y);", "PushTargetRef x, PushRef y, Str, Assign, Pop 1", "y"},
        {"x = Str(y, 3);", "PushTargetRef x, PushRef y, PushInt 3, StrDigits, Assign, Pop 1", "y"},
        {"x = rand(2);", "PushTargetRef x, PushInt 2, Rand, Assign, Pop 1", ""},
        {"x = Rand();", "PushTargetRef x, Rand0, Assign, Pop 1", ""},
        {"x = Sin(a) * 2;", "PushTargetRef x, PushRef a, Sin, PushInt 2, Mul, Assign, Pop 1", "a"},
        {"x = StrPos(s, \"a\", 2);",
         "PushTargetRef x, PushRef s, PushString \"a\", PushInt 2, StrPosFrom, Assign, Pop 1", "s"},
        {"x = @(1, 2, 3);", "PushTargetRef x, PushInt 1, PushInt 2, PushInt 3, Select 3, Assign, Pop 1", ""},
        {"x = Pow(Abs(a), 2);", "PushTargetRef x, PushRef a, Abs, PushInt 2, Pow, Assign, Pop 1", "a"},
        {"@Run(2);", "PushInt 2, RunCount self, Pop 1", ""},
        {"@Run();", "Run self, Pop 1", ""},
        {"@Run(1, 2);", "PushInt 1, PushInt 2, RunCountDelay self, Pop 1", ""},
        {"panel@Set(1, 2);", "PushInt 1, PushInt 2, Set2 panel@Set, Pop 1", ""},
        {"@@Stop();", "Stop @@Stop, Pop 1", ""},
        {"x = panel@GetImage(1, 0, 0) + @GetImage(5, 0, 0);",
         "PushTargetRef x, PushInt 1, PushInt 0, PushInt 0, GetImage panel@GetImage, PushInt 5, PushInt 0, "
         "PushInt 0, "
         "GetImage self, Add, Assign, Pop 1",
         ""},
        {"@box@Goto(1, 2);", "PushInt 1, PushInt 2, GotoFrom @box@Goto, Pop 1", ""},
        {"x = @Get(k);", "PushTargetRef x, PushRef k, Get1 self, Assign, Pop 1", "k"},
    });
}

// Arguments travel through ordinary variables of the part named after the function with _1, _2 and
// so on. CallPartFunction carries the function's entry, the argument count and those cells, so
// f(3, a) lists f_1 and f_2. The caller listens to a but not to the argument cells; the block that
// defines f is the one listening to them.
TEST(Compile, PartFunctionsPassTheirArgumentCells) {
    RunCases({
        {"f = f_1 * f_2; y = f(3, a);",
         "PushTargetRef f, PushRef f_1, PushRef f_2, Mul, Assign, Pop 1 | "
         "PushTargetRef y, PushInt 3, PushRef a, CallPartFunction f 2 f_1 f_2, Assign, Pop 1",
         "f_1 f_2 | a"},
        {"g = 1; y = g();",
         "PushTargetRef g, PushInt 1, Assign, Pop 1 | PushTargetRef y, CallPartFunction g 0, Assign, Pop 1",
         " | "},
        // A part may define a function under the name of a built-in one.
        {"Sin = Sin_1 + 1; y = Sin(2);",
         "PushTargetRef Sin, PushRef Sin_1, PushInt 1, Add, Assign, Pop 1 | "
         "PushTargetRef y, PushInt 2, CallPartFunction Sin 1 Sin_1, Assign, Pop 1",
         "Sin_1 | "},
    });
}

// A sized name pushes its dimensions and declares the array. With an initializer
// DeclareArrayAssign is used instead, and the Assign after the value completes the statement. A
// name without size or value becomes a plain PushRef. The declared names stay out of the listen
// sets, while names in sizes and initializers are included, and the whole list ends in one Pop.
TEST(Compile, Declarations) {
    RunCases({
        {"int a[3], b;", "PushInt 3, DeclareArray a 1, PushRef b, Pop 1", ""},
        {"int a[n] = 0;", "PushRef n, DeclareArrayAssign a 1, PushInt 0, Assign, Pop 1", "n"},
        {"double d = 1.5, e;", "PushTargetRef d, PushDouble 1.5, Assign, PushRef e, Pop 1", ""},
        {"string s[2][3];", "PushInt 2, PushInt 3, DeclareArray s 2, Pop 1", ""},
        {"int a = Pow(x, y), b;", "PushTargetRef a, PushRef x, PushRef y, Pow, Assign, PushRef b, Pop 1",
         "x y"},
    });
}

// An if is compiled to separate blocks linked by a hidden variable: the condition block stores its
// result there, and the statements of both branches begin with a guard that tests it.
TEST(Compile, IfElseBlocks) {
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", "if (a > 0) { b = 1; } else { b = 2; }"));
    TBuild b = Build(root.get());
    EXPECT_EQ(b.Messages, "");
    EXPECT_EQ(b.Code, "PushRef a, PushInt 0, Greater, Pop 1, IfCellAssign (a>0) | "
                      "IfGuard (a>0), PushTargetRef b, PushInt 1, Assign, Pop 1 | "
                      "IfGuard !(a>0), PushTargetRef b, PushInt 2, Assign, Pop 1");
    // The branches listen to the hidden cell and not to a. A change of a runs the condition block,
    // and storing its result is what leads to the branches, so they see the new condition and not
    // a stale one.
    EXPECT_EQ(b.Listens, "a | (a>0) | (a>0)");

    // The hidden cell: an own int variable with one dimension, used, listeners registered.
    TValTable vt(root->ValTable);
    // The hidden cell is found by the text of the condition with the spaces taken out, brackets
    // included.
    int e = ProgF().FindValEntry(root.get(), "(a>0)");
    ASSERT_GE(e, 0);
    // The mask leaves out the state bits, which are set as well and are checked one by one below;
    // comparing the whole flag word would fail.
    EXPECT_EQ(vt.Flags(e) & (ValEntryFlags::TypeMask | ValEntryFlags::RefKindMask | ValEntryFlags::CodeMask),
              ValEntryFlags::Make(rkOwnVar, 0, vtInt));
    EXPECT_TRUE(vt.Flags(e) & ValEntryFlags::Used);
    EXPECT_TRUE(vt.Flags(e) & ValEntryFlags::Registered);
    ASSERT_NE(vt.Cell(e), nullptr);
    EXPECT_EQ(vt.Cell(e)->Type, vtInt);
    EXPECT_EQ(vt.Cell(e)->DimCount, 1);

    // Raw words: the condition block ends in OpPop 1, OpIfCellAssign, OpStatementEnd; the
    // else guard carries bit 16.
    const auto& w = root->CodeWords;
    // The condition block is block start 2 words, PushRef 2, PushInt 2, Greater 1, Pop 2,
    // IfCellAssign 2 and statement end 2, together 13. A branch is 2 for the start, 3 for the
    // guard (opcode, count, one item), 2 + 2 + 1 + 2 for the assignment and its Pop, and 2 for the
    // end, together 14.
    ASSERT_EQ(w.size(), 13u + 14u + 14u);
    // The second word of a block is its length in words, counted from the block's own first word,
    // which is how a reader steps to the next block.
    EXPECT_EQ(w[1], 13);
    EXPECT_EQ(w[7], OpPop);
    EXPECT_EQ(w[9], OpIfCellAssign);
    EXPECT_EQ(w[10], e);
    EXPECT_EQ(uint32_t(w[12]), 1u | ExecStatementTokenBit); // the "(" after "if"
    EXPECT_EQ(w[13 + 2], OpIfGuard);
    // The number of guard items that follow. An outer if adds another item, and the interpreter
    // and the disassembler depend on this count to find the next instruction.
    EXPECT_EQ(w[13 + 3], 1);
    EXPECT_EQ(w[13 + 4], e);
    // The else block starts at word 13 + 14 = 27. It names the same cell as the other branch, and
    // the extra bit alone turns the test round.
    EXPECT_EQ(w[27 + 4], e | int32_t(ExecGuardElse));
    ASSERT_EQ(ProgF().CompiledBlocks.size(), 3u);
    EXPECT_EQ(ProgF().CompiledBlocks[1].CodePos, 13);

    // Rebuilding drops the old hidden cell and makes a new one under the same name.
    Build(root.get());
    int count = 0;
    // A table entry takes two rows, with the name on the first, so the loop goes in steps of two.
    // Entry indices are row numbers and therefore even.
    for (int n = 0; n < vt.RowCount(); n += 2)
        count += vt.Name(n) == "(a>0)";
    EXPECT_EQ(count, 1);
}

// A statement carries one guard item for every if around it, outermost first, with "!" for an else
// branch. In the first case x is guarded by (a) and (b), y by (a) alone and z by nothing. The
// listen set starts with the same cells, so a change of any of the conditions brings the statement
// up again. An empty body emits no block.
TEST(Compile, NestedIfsGuardEveryStatementByItsConditions) {
    RunCases({
        {"if (a) { if (b) { x = 1; } else { x = 2; } y = 3; } z = 4;",
         "PushRef a, Pop 1, IfCellAssign (a) | "
         "PushRef b, Pop 1, IfCellAssign (b) | "
         "IfGuard (a) (b), PushTargetRef x, PushInt 1, Assign, Pop 1 | "
         "IfGuard (a) !(b), PushTargetRef x, PushInt 2, Assign, Pop 1 | "
         "IfGuard (a), PushTargetRef y, PushInt 3, Assign, Pop 1 | "
         "PushTargetRef z, PushInt 4, Assign, Pop 1",
         "a | b | (a) (b) | (a) (b) | (a) | "},
        {"if (s == \"q\\n\") { x = 1; }",
         "PushRef s, PushString \"q\n\", Equal, Pop 1, IfCellAssign (s==\"q\\n\") | "
         "IfGuard (s==\"q\\n\"), PushTargetRef x, PushInt 1, Assign, Pop 1",
         "s | (s==\"q\\n\")"},
        {"if (a) { x + y = k; }",
         "PushRef a, Pop 1, IfCellAssign (a) | [eq] IfGuard (a), PushInt 1, PushInt 1, PushRef k, EquationSum 0",
         "a | (a) k"},
        // The condition of an inner if is computed unguarded; its braced statements carry
        // both guards.
        {"if (a) { } else { if (b) { x = 1; } }",
         "PushRef a, Pop 1, IfCellAssign (a) | PushRef b, Pop 1, IfCellAssign (b) | "
         "IfGuard !(a) (b), PushTargetRef x, PushInt 1, Assign, Pop 1",
         "a | b | (a) (b)"},
    });
}

// A statement is an equation when the left side of its "=" is a sum of terms instead of a target:
// "2*x = y" is one, "x = 2 * y" is not. Brackets around the left side, a comma, a "?" or another
// assignment operator rule it out.
TEST(Compile, IsEquation) {
    struct Case {
        const char* script;
        bool equation;
    };
    const Case cases[] = {
        {"a + b = 10;", true},     {"2*x = y;", true},    {"Sum(c) = 1;", true}, {"-x = 1;", true},
        {"x = a + b;", false},     {"x = 2 * y;", false}, {"a += b;", false},    {"a + b #= 1;", false},
        {"(a + b) = 1;", false},   {"a, b = 1;", false},  {"a + b;", false},     {"x = Sum(a);", false},
        {"a + b ? c = 1;", false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root", c.script));
        TTokenList t;
        // The decision is made on the tokens alone, without name resolution, so it cannot depend
        // on whether the variables exist or what type they have.
        ProgF().Tokenize(root.get(), "", t);
        EXPECT_EQ(ProgF().IsEquation(t, 0), c.equation) << c.script;
    }
}

// An equation block does not compute its unknowns. It pushes one coefficient per term and then the
// right side, and EquationSum names the record that takes them. In "2*x - k*y = c" that is 2, the
// negated k and c. The block listens to k and c, while the unknowns x and y appear only in the
// record.
TEST(Compile, EquationsMakeBlocksAndRecords) {
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", "a + b = 10; 2*x - k*y = c; -x + Sum(i) = 0;"));
    TBuild b = Build(root.get());
    EXPECT_EQ(b.Messages, "");
    EXPECT_EQ(b.Code, "[eq] PushInt 1, PushInt 1, PushInt 10, EquationSum 0 | "
                      "[eq] PushInt 2, PushRef k, Negate, PushRef c, EquationSum 1 | "
                      "[eq] PushInt -1, PushInt 1, PushInt 0, EquationSum 2");
    EXPECT_EQ(b.Listens, " | k c | ");
    ASSERT_EQ(root->Equations.size(), 3u);
    // A reference word packs the entry index in its low bits together with a flag for a variable
    // that stood inside Sum(). The index has to be masked out before it is used on the table.
    auto refs = [&](TEquationData* eq) {
        std::vector<std::string> s;
        for (int32_t r : eq->Refs)
            s.push_back(((r & kEquRefInSum) ? "Sum:" : "") +
                        EntryName(root.get(), r & int32_t(kEquRefIndexMask)));
        return Join(s, " ");
    };
    EXPECT_EQ(refs(root->Equations[0]), "a b");
    EXPECT_EQ(refs(root->Equations[1]), "x y");
    EXPECT_EQ(refs(root->Equations[2]), "x Sum:i");
    // Two coefficients and the right side. The count has to match what the block pushes, since the
    // values are taken from the stack by number.
    EXPECT_EQ(root->Equations[0]->ValueCount, 3);
    // The record points back at the start of its block. Both are offsets into CodeWords, so they
    // hold only until the part is compiled again.
    EXPECT_EQ(root->Equations[1]->CodeOffset, int32_t(ProgF().CompiledBlocks[1].CodePos));
    // The word that holds a block's length can carry flag bits as well, so code that steps through
    // blocks has to mask them off before using it.
    EXPECT_EQ(uint32_t(root->CodeWords[1]) & ExecBlockNoListener, ExecBlockNoListener);
    TValTable vt(root->ValTable);
    TValData* x = vt.Cell(ProgF().FindValEntry(root.get(), "x"));
    ASSERT_NE(x, nullptr);
    // Being an unknown of an equation marks the cell as solved and makes it a plain double without
    // dimensions, although the script declares nothing.
    EXPECT_TRUE(x->Flags & vfSolved);
    EXPECT_EQ(x->Type, vtDouble);
    EXPECT_EQ(x->DimCount, 0);
    // These are positions in the part's Equations list. x stands in the second and third equation,
    // hence 1 and 2.
    EXPECT_EQ(x->EquationIndices, (std::vector<int32_t>{1, 2}));
    TValData* k = vt.Cell(ProgF().FindValEntry(root.get(), "k"));
    // k is a coefficient here. It is read like any other variable, so it must not be marked as
    // something the equations solve.
    EXPECT_FALSE(k->Flags & vfSolved);

    // Arrays: one index value per dimension after the coefficient.
    std::unique_ptr<TObj> p(MakePart(nullptr, "p", "double v[3][2]; 2*v[i][1] + w = 1;"));
    b = Build(p.get());
    EXPECT_EQ(b.Messages, "");
    EXPECT_EQ(b.Code, "PushInt 3, PushInt 2, DeclareArray v 2, Pop 1 | "
                      "[eq] PushInt 2, PushRef i, PushInt 1, PushInt 1, PushInt 1, EquationSum 0");
    // v gives its coefficient 2 and the two indices i and 1, w gives its coefficient 1, and the
    // right side gives 1: five values for two terms.
    EXPECT_EQ(p->Equations[0]->ValueCount, 5);

    // An assignment that merely contains a product is no equation.
    std::unique_ptr<TObj> q(MakePart(nullptr, "q", "x = 2 * y;"));
    b = Build(q.get());
    EXPECT_EQ(b.Code, "PushTargetRef x, PushInt 2, PushRef y, Mul, Assign, Pop 1");
    EXPECT_TRUE(q->Equations.empty());
}

// Errors in an equation are reported at the first token of its statement, not at the token that is
// wrong: in "double s[3]; 2 * s = 1;" the declaration takes tokens 0 to 5, so the message sits at
// 6. Sum() on the right side is the exception; it is compiled as an ordinary expression and
// reported at its own token, 4.
TEST(Compile, EquationMessages) {
    struct Case {
        const char* script;
        const char* messages;
    };
    const Case cases[] = {
        {"double s[3]; 2 * s = 1;", "6:方程式エラー 方程式の変数の配列の次元が一致してていません"},
        {"a + -b = 1;", "0:方程式エラー \"-\"が方程式の文法に一致しません。"},
        {"a + b / 2 = 1;", "0:方程式エラー \"/\"が方程式の文法に一致しません。"},
        {"int n; n + m = 1;", "3:方程式エラー 方程式の変数がdouble型でありません"},
        {"a = 1; a + b = 2;", "4:方程式エラー 方程式の変数が既に代入で使用されています"},
        {"@x + b = 1;", "0:方程式エラー 方程式の変数には、他の部品の変数やｼｽﾃﾑ変数は使用出来ません"},
        {"2 * 3 * x = 1;", "0:方程式エラー 係数が見つかりません"},
        {"* x + y = 1;", "0:方程式エラー 係数が見つかりません"},
        {"x + 1 = 2;", "0:方程式エラー *変数 が見つかりません"},
        {"2 * = 1;", "0:方程式エラー *変数 が見つかりません"},
        {"a + Sum(x + y) = 1;", "0:方程式エラー Sumの後の)がありません"},
        {"a + b = ;", "0:方程式エラー 式が途中で終了しています"},
        {"a + b =", "0:方程式エラー 式が途中で終了しています"},
        {"double v[2]; v[] + w = 1;", "6:方程式エラー []のエラー"},
        {"double v[2]; v[1) + w = 1;", "6:方程式エラー [ に対応する ] がありません"},
        {"double v[2]; v[1, 2] + w = 1;", ""},
        {"a + b = Sum(c);", "4:Sum()は方程式の変数に対してのみ使用可能です。"},
        // After a message the following equations are framed but not compiled.
        {"a + -b = 1; x + 1 = 2;", "0:方程式エラー \"-\"が方程式の文法に一致しません。"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root", c.script));
        EXPECT_EQ(Build(root.get()).Messages, c.messages) << c.script;
    }
}

// The token index is part of what is tested, since it decides which place in the script the user
// is shown. A bracket left open is reported where the statement ends, a surplus one at itself, and
// unbalanced braces at the last token of the script. An operator short of an operand may take the
// assignment target instead: in "x = ~;" the "~" uses up x, and it is the "=" at token 1 that then
// fails.
TEST(Compile, StatementMessagesAtTheirTokens) {
    struct Case {
        const char* script;
        const char* messages;
    };
    const Case cases[] = {
        {"{ x = 1;", "4:{} の数が一致していません。"},
        {"x = 1; }", "4:{} の数が一致していません。"},
        {"if x { }", "0:if()内の式が正しくありません。"},
        {"if", "0:if()内の式が正しくありません。"},
        {"if (a { }", "0:if()内の式が正しくありません。\n3:対応する')'がありません。"},
        {"if () { }", "0:if()内の式が正しくありません。"},
        {"if (a > 0) b = 1;", "6:if()の後には、{文} が必要です。"},
        {"if (a)", "3:if()の後には、{文} が必要です。"},
        {"else { x = 1; }", "0:else に対応するifが見つかりません。"},
        {"if (a) { } else { } else { }", "9:else に対応するifが見つかりません。"},
        {"if (a) { } else x = 1;", "7:else の後には、{文} が必要です。"},
        {"x = (a + 1;", "6:対応する')'がありません。"},
        {"x = a + 1);", "5:対応する'('がありません。"},
        {"x = a[1;", "5:対応する']'がありません。"},
        {"x = (a[1);",
         "6:対応する'('がありません。\n7:対応する']'がありません。\n7:対応する')'がありません。"},
        {"x = 1];", "3:対応する'['がありません。"},
        {"x = a : b;", "3:'：'に対応する'？'がありません。"},
        {"int a; x = a[1][2];", "5:配列でない変数に[]を２回以上使用しています。"},
        {"int a[2]; x = a[1][2][3];", "8:[]の数が多すぎます。"},
        {"x = @x[1];", "2:ｼｽﾃﾑ変数には@Dの配列以外の [] は使用出来ません。"},
        {"x = @d[1][2][3][4];", "2:[]の数が多すぎます。"},
        {"x = @d[1][2][3];", ""},
        {"x = Str();", "2:引数の数が一致する Str 関数が見つかりません。"},
        {"x = Str(1, 2, 3);", "2:引数の数が一致する Str 関数が見つかりません。"},
        {"@Run(1, 2, 3);", "0:引数の数が一致する @Run 関数が見つかりません。"},
        {"x = @();", "2:引数の数が一致する @ 関数が見つかりません。"},
        {"??Sum(1);", "1:Sum()は方程式の変数に対してのみ使用可能です。"},
        {"1 = 2;", "1:代入先1が変数ではありません。"},
        {"(a + b) = 2;", "5:代入先+が変数ではありません。"},
        {"1 += 2;", "1:代入先が変数ではありません。"},
        {"= 5;", "0:代入先が変数ではありません。"},
        {"x = Str(= 5);", "4:代入先が変数ではありません。"},
        {"int a += 1;", "2:式の構文エラーです。"},
        {"int ,;", "1:式の構文エラーです。"},
        {"@x #= 1;", "1:ｼｽﾃﾑ変数への#=での値のｾｯﾄは出来ません。"},
        {"* 2;", "0:演算子 * の計算が出来ません。"},
        {"~;", "0:演算子 ~ の計算が出来ません。"},
        {"x = ~;", "1:代入先が変数ではありません。"},
        {"? 1 : 2;", "0:計算が出来ません。"},
        {"x = c ? a b : d;", "6:計算が出来ません。"},
        {"x = 12ab;", "2:式の構文エラーです。"},
        // The first failing statement keeps its partial block; later bodies are not emitted,
        // but their RPN conversion still reports.
        {"x = 1; y = * 2; z = (1;", "5:代入先が変数ではありません。\n13:対応する')'がありません。"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root", c.script));
        EXPECT_EQ(Build(root.get()).Messages, c.messages) << c.script;
    }
}

// These messages are a second line of defence within the compiler. In a normal build the
// resolution stops the script first, which is why Build is asked here to go on regardless.
TEST(Compile, MessagesThatNeedAnUnresolvedName) {
    // The resolution reports these first; the statement compiler has messages of its own for
    // them, seen here by compiling after the resolution's messages are dropped.
    struct Case {
        const char* script;
        const char* messages;
    };
    const Case cases[] = {
        {"@zz = 1;", "0:変数が見つかりません。"},
        {"@@g(1);", "0:関数 @@g が見つかりません。"},
        {"y = g(1);", "2:変数 g_1 が見つかりません。"},
        {"f = f_1; y = f(1, 2);", "6:変数 f_2 が見つかりません。"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root", c.script));
        EXPECT_EQ(Build(root.get(), true).Messages, c.messages) << c.script;
    }
}

// The operands stay PushRef y rather than PushTargetRef y because a name is turned into a target
// when its "=" is compiled, and the failed call comes before that. Arguments already compiled stay
// in the block. In "q(q(1))" the inner call at token 6 fails first, so the outer one is not
// reached.
TEST(Compile, CallsWhoseCellsOrPartAreMissingAreNotWrittenHalf) {
    // The resolution reports these; compiled anyway, the message comes before the call's
    // opcode, so that the block ends with what was complete (a call never lacks its operand
    // words, which would make the block unreadable).
    struct Case {
        const char* script;
        const char* code;
        const char* messages;
    };
    const Case cases[] = {
        {"x(x)", "PushRef x", "0:変数 x_1 が見つかりません。"},
        {"x(x);y = 1;", "PushRef x | ", "0:変数 x_1 が見つかりません。"},
        {"y = g(1);", "PushRef y, PushInt 1", "2:変数 g_1 が見つかりません。"},
        {"f = f_1; y = f(1, 2);", "PushTargetRef f, PushRef f_1, Assign, Pop 1 | PushRef y, PushInt 1, PushInt 2",
         "6:変数 f_2 が見つかりません。"},
        {"y = 2 + q(q(1));", "PushRef y, PushInt 2, PushInt 1", "6:変数 q_1 が見つかりません。"},
        {"zz@Run(1);", "PushInt 1", "0:関数 zz@Run が見つかりません。"},
        {"x = @zz@Get(k);", "PushRef x, PushRef k", "2:関数 @zz@Get が見つかりません。"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "root", c.script));
        TBuild b = Build(root.get(), true);
        EXPECT_EQ(b.Messages, c.messages) << c.script;
        EXPECT_EQ(b.Code, c.code) << c.script;
    }
}

// Two separate limits are tried on both sides of the edge: the nesting of brackets, and the number
// of operands that wait for their operator.
TEST(Compile, NestingAndOperandLimits) {
    // 1025 open parentheses: the last one is refused.
    std::string s = "x = " + std::string(1025, '(') + "1" + std::string(1025, ')') + ";";
    std::unique_ptr<TObj> a(MakePart(nullptr, "a", s));
    TBuild b = Build(a.get());
    // With x and "=" as tokens 0 and 1 the brackets start at token 2, so the 1025th is token 1026.
    // Only the first line is compared, because refusing that bracket may bring further messages
    // about the ones left unmatched.
    EXPECT_EQ(b.Messages.substr(0, b.Messages.find('\n')), "1026:'('の数が多すぎます。");

    // 1024 are fine.
    s = "x = " + std::string(1024, '(') + "1" + std::string(1024, ')') + ";";
    std::unique_ptr<TObj> c(MakePart(nullptr, "c", s));
    b = Build(c.get());
    EXPECT_EQ(b.Messages, "");
    EXPECT_EQ(b.Code, "PushTargetRef x, PushInt 1, Assign, Pop 1");

    // 256 operands waiting on the compile stack.
    std::string deep = "x = ";
    // Each "1 + (" leaves one more operand waiting, because its addition cannot be emitted before
    // the bracket closes.
    for (int k = 0; k < 300; ++k)
        deep += "1 + (";
    deep += "1" + std::string(300, ')') + ";";
    std::unique_ptr<TObj> d(MakePart(nullptr, "d", deep));
    b = Build(d.get());
    EXPECT_NE(b.Messages.find(":計算が複雑すぎます。"), std::string::npos) << b.Messages;

    // 255 are fine.
    deep = "x = ";
    // The target x, 253 waiting ones and the innermost 1 make 255 operands, the largest number
    // that is accepted.
    for (int k = 0; k < 253; ++k)
        deep += "1 + (";
    deep += "1" + std::string(253, ')') + ";";
    std::unique_ptr<TObj> e(MakePart(nullptr, "e", deep));
    EXPECT_EQ(Build(e.get()).Messages, "");
}

// The second statement fails because "*" has no left operand and takes y, leaving nothing for the
// "=". Its partial code is kept, but neither it nor the statement after it may be registered, or a
// change of b or c would run unfinished code.
TEST(Compile, OnlyBlocksBeforeAMessageAreRegisteredAsListeners) {
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", "x = a; y = * b; z = c;"));
    std::vector<int> positions;
    // The hook captures a local vector by reference while the object that stores it lives on after
    // the test, so it has to be taken off again before the vector goes away.
    ProgF().RegisterBlockListeners = [&](const std::vector<int>&, TObj*, int pos) {
        positions.push_back(pos);
    };
    TBuild b = Build(root.get());
    ProgF().RegisterBlockListeners = nullptr;
    EXPECT_EQ(positions, (std::vector<int>{0}));
    EXPECT_EQ(b.Code, "PushTargetRef x, PushRef a, Assign, Pop 1 | PushRef y, PushRef b, Mul | ");
    // The third statement still has its entry although no expression code was emitted for it, so
    // block numbers keep matching the statements.
    ASSERT_EQ(ProgF().CompiledBlocks.size(), 3u);
    EXPECT_FALSE(ProgF().CompiledBlocks[1].Registered);
    // The statement end names each statement's first token.
    size_t next = 0;
    DisasmBlock(root.get(), 0, &next);
    DisasmBlock(root.get(), next, &next);
    // The last word of the second block. "x = a ;" are tokens 0 to 3, so the statement begins with
    // y at token 4, stored together with the marker bit.
    EXPECT_EQ(uint32_t(root->CodeWords[next - 1]), 4u | ExecStatementTokenBit);
}

// A name counts as assigned whether it is a plain target, an indexed one with a compound operator
// or a property. The y on the right of "+=" is merely read and must stay unmarked. For a variable
// the mark is also set on the cell itself, where code that has no access to the table entry can
// see it.
TEST(Compile, TargetsAreFlaggedAssigned) {
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", "x = 1; a[2] += y; @x = 3;"));
    Build(root.get());
    TValTable vt(root->ValTable);
    for (const char* name : {"x", "a", "@x"}) {
        int e = ProgF().FindValEntry(root.get(), name);
        ASSERT_GE(e, 0);
        EXPECT_TRUE(vt.Flags(e) & ValEntryFlags::Assigned) << name;
    }
    EXPECT_FALSE(vt.Flags(ProgF().FindValEntry(root.get(), "y")) & ValEntryFlags::Assigned);
    EXPECT_TRUE(vt.Cell(ProgF().FindValEntry(root.get(), "x"))->Flags & vfAssigned);
}

// The disassembler has to stay within the words it is given, whatever they contain, because it is
// used to look at code that may be broken.
TEST(Compile, DisassemblerListsMalformedCodeSafely) {
    std::unique_ptr<TObj> root(MakePart(nullptr, "root"));
    // The block is well formed with its 6 words, but the part's table has no entry 99, so the
    // operand is printed as a number.
    root->CodeWords = {OpBlockBegin, 6, OpPushRef, 99, OpStatementEnd, int32_t(ExecStatementTokenBit)};
    EXPECT_EQ(DisasmBlock(root.get(), 0), "PushRef #99");
    // The guard claims five items where the block has just the two words of the statement end
    // left, so the count cannot be followed.
    root->CodeWords = {OpBlockBegin, 6, OpIfGuard, 5, OpStatementEnd, int32_t(ExecStatementTokenBit)};
    EXPECT_EQ(DisasmBlock(root.get(), 0), "<bad>");
    // The length word says 40 while three words exist; stepping by it would leave the vector.
    root->CodeWords = {OpBlockBegin, 40, OpPop};
    EXPECT_EQ(Join(DisasmCode(root.get()), "|"), "<bad>");
    EXPECT_EQ(ExecOpcodeName(OpAssignCompound), "AssignCompound");
    EXPECT_EQ(ExecOpcodeName(200), "?200");
}

// ---------------------------------------------------------------------------------------------
// Compiled scripts run through the interpreter.

class Lines : public TConsoleServices {
  public:
    std::vector<std::string> lines;
    // Collects what scripts print in place of a real console; Printed() reads the lines and
    // empties the list.
    void AddMessage(const std::string& text) override { lines.push_back(text); }
};

// Runs compiled blocks for real: a test builds a part, sets its variables, runs a block by number
// and compares what was printed. The fixture puts its own interpreter, console and listener hook
// into global places, so all of them have to be taken out again before the fixture is destroyed.
class CompileRun : public ::testing::Test {
  protected:
    void SetUp() override {
        exec = std::make_unique<TExecDM>();
        // The previous interpreter is remembered so that TearDown can put it back; otherwise the
        // global would point at the one destroyed with this fixture.
        saved = ExecDM;
        ExecDM = exec.get();
        InstallScriptServices();
        InstallConsole(&console);
        // Listener registration for variables, as the build driver does it.
        ProgF().RegisterBlockListeners = [](const std::vector<int>& entries, TObj* part, int pos) {
            TValTable vt(part->ValTable);
            // Registers variables alone: entries with a nonzero code are properties or functions
            // and are passed over, as are entries without a cell. The listener is the part with
            // the block's position in its code. Without this step the branches of an if would not
            // run after their condition.
            for (int e : entries)
                if (vt.ValidEntry(e) && vt.Code(e) == 0)
                    if (TValData* cell = vt.Cell(e)) cell->Listeners.push_back({part, pos});
        };
    }
    void TearDown() override {
        ProgF().RegisterBlockListeners = nullptr;
        InstallConsole(nullptr);
        InstallScriptEngine(nullptr);
        ExecDM = saved;
    }
    // Writes element 0 of the cell directly, so the variable must already be in the table from a
    // build. The assertion leaves this helper but not the calling test, which carries on with the
    // variable unset.
    void SetVar(TObj* part, const char* name, double v) {
        int e = ProgF().FindValEntry(part, name);
        ASSERT_GE(e, 0) << name;
        TValTable(part->ValTable).Cell(e)->SetDouble(0, v);
    }
    // Block numbers refer to the latest build, so the part passed in must be the one built last.
    // The interpreter gets a pointer into the part's own code vector, which must not be resized
    // while the block runs.
    void RunBlock(TObj* part, int index) {
        ASSERT_LT(size_t(index), ProgF().CompiledBlocks.size());
        exec->Run(part,
                  reinterpret_cast<uint32_t*>(part->CodeWords.data() +
                                              ProgF().CompiledBlocks[size_t(index)].CodePos),
                  nullptr, 200);
    }
    std::string Printed() {
        std::vector<std::string> v;
        for (const std::string& l : console.lines) {
            // A printed line has a prefix that ends in " > ", and the value is what follows the
            // last such mark. A value that contained the mark itself would be cut short.
            size_t at = l.rfind(" > ");
            v.push_back(at == std::string::npos ? l : l.substr(at + 3));
        }
        // Emptied after reading, so the next call reports just what was printed since this one.
        console.lines.clear();
        return Join(v, ",");
    }

    std::unique_ptr<TExecDM> exec;
    TExecDM* saved = nullptr;
    Lines console;
};

TEST_F(CompileRun, ExpressionsComputeTheirValues) {
    // The backslash in the doubled question mark is there because two question marks followed by
    // an opening bracket form a trigraph, which would change the script text before it is
    // compiled.
    std::unique_ptr<TObj> p(
        MakePart(nullptr, "p",
                 "?\?(a * 2 + b); ?\?(a - b - 1); ?\?(a / 2); ?\?(a > 2 ? \"big\" : \"small\");"
                 "?\?(b ? \"set\"); ?\?(0x10 | 1); ?\?(#a !! \"x\"); ?\?(b ? 1 : a > 5 ? 2 : 3);"));
    TBuild b = Build(p.get());
    ASSERT_EQ(b.Messages, "");
    SetVar(p.get(), "a", 3);
    SetVar(p.get(), "b", 0);
    for (int k = 0; k < 8; ++k)
        RunBlock(p.get(), k);
    // With a = 3 and b = 0 the blocks give 3 * 2 + 0 = 6, 3 - 0 - 1 = 2, 3 / 2 = 1.5 without
    // integer division, "big", nothing for the missing else value, 16 | 1 = 17, "3x", and 3 since
    // b is zero and a is not above 5.
    EXPECT_EQ(Printed(), "6,2,1.5,big,,17,3x,3");
    // The stack must be level after every block; a wrong jump or a missing Pop would leave values
    // behind.
    EXPECT_EQ(exec->sp, 0);
}

// Running the condition block alone is enough to reach the branches through the hidden cell. The
// blocks are 0 for a > 0, 1 and 2 for the two printing statements, 3 for the inner condition and 4
// for the last print.
TEST_F(CompileRun, IfAndElseBranchesFollowTheirCondition) {
    std::unique_ptr<TObj> p(MakePart(nullptr, "p", "if (a > 0) { ??1; } else { ??2; if (a < -5) { ??3; } }"));
    TBuild b = Build(p.get());
    ASSERT_EQ(b.Messages, "");
    SetVar(p.get(), "a", 5);
    RunBlock(p.get(), 0);
    EXPECT_EQ(Printed(), "1");
    SetVar(p.get(), "a", -1);
    RunBlock(p.get(), 0);
    EXPECT_EQ(Printed(), "2");
    SetVar(p.get(), "a", -9);
    // Block 4 is guarded by both conditions. The outer cell still holds false from the run with
    // -1, so running the inner condition for a = -9 lets it print. Block 2 listens to the outer
    // cell alone and does not print again.
    RunBlock(p.get(), 3); // the inner condition
    EXPECT_EQ(Printed(), "3");
    EXPECT_EQ(exec->sp, 0);
}

// With k = 4 and c = 9 the block hands over 2, -4 and 9 + 1 = 10: the coefficients in the order of
// the terms, then the right side.
TEST_F(CompileRun, EquationBlockHandsItsValuesToTheEquation) {
    std::unique_ptr<TObj> p(MakePart(nullptr, "p", "2*x - k*y = c + 1;"));
    TBuild b = Build(p.get());
    ASSERT_EQ(b.Messages, "");
    SetVar(p.get(), "k", 4);
    SetVar(p.get(), "c", 9);
    RunBlock(p.get(), 0);
    ASSERT_EQ(p->Equations.size(), 1u);
    TEquationData* eq = p->Equations[0];
    ASSERT_EQ(eq->ValueCount, 3);
    EXPECT_EQ(eq->Values[0], 2.0);
    EXPECT_EQ(eq->Values[1], -4.0);
    EXPECT_EQ(eq->Values[2], 10.0);
    EXPECT_EQ(exec->sp, 0);
}

// Block 0 is the function's body and block 1 the statement that calls it. Running block 1 shows
// that the call gets into the body and back with a level stack.
TEST_F(CompileRun, PartFunctionRunsItsBody) {
    std::unique_ptr<TObj> p(MakePart(nullptr, "p", "twice = twice_1 * 2; ??twice(21);"));
    TBuild b = Build(p.get());
    ASSERT_EQ(b.Messages, "");
    RunBlock(p.get(), 1);
    // Without the assignment module the body cannot store its result: the call runs and
    // leaves the result cell's value.
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(exec->sp, 0);
}

} // namespace

namespace {

// EmitCode takes a list already in postfix order, so malformed lists are handed to it directly,
// which no script could cause. A negative result means a broken list. Zero does not mean success:
// a user error also returns zero and is found through the messages.
TEST(Compile, EmitCodeRefusesMalformedLists) {
    // Building this script first puts the names used below into the part's table, so the lists
    // fail because of their shape and not because of an unknown name.
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", "x = a[1];"));
    TBuild b = Build(root.get());
    ASSERT_EQ(b.Messages, "");
    TProgF& p = ProgF();
    const TokenDef* indexed = p.IndexedNameDef;
    std::vector<int32_t> code;
    std::vector<int> reads;
    // An indexed name without its "[" sentinel, a call whose argument list never opened, and a
    // conditional that never closed are internal failures: negative, without a message.
    p.ResetBuildState();
    EXPECT_LT(p.EmitCode({{"a", indexed, 0, 0, false}}, root.get(), code, reads), 0);
    EXPECT_LT(p.EmitCode({{"Str", p.TokenTable.Lookup("Str"), 0, 0, true}}, root.get(), code, reads), 0);
    EXPECT_LT(p.EmitCode({{"1", p.IntConstDef, 0, 0, false},
                          {"?", p.TokenTable.Lookup("?"), 0, 0, false},
                          {"2", p.IntConstDef, 0, 0, false}},
                         root.get(), code, reads),
              0);
    EXPECT_EQ(p.ErrorFlag, 0);
    // A token that has no place in an expression is a syntax error.
    EXPECT_EQ(p.EmitCode({{"if", p.TokenTable.Lookup("if"), 0, 0, false}}, root.get(), code, reads), 0);
    EXPECT_EQ(p.Messages.size(), 1u);
    EXPECT_EQ(p.Messages[0].Message, "式の構文エラーです。");
}

// An entry read twice is kept at its last place, so "a + b + a" lists b before a, and the block is
// registered once per variable.
TEST(Compile, ReadSetKeepsTheLastOfEachEntry) {
    RunCases({
        {"x = a + b + a;", "PushTargetRef x, PushRef a, PushRef b, Add, PushRef a, Add, Assign, Pop 1",
         "b a"},
    });
}

} // namespace

namespace {

TEST(Compile, ConditionCellBeyondTheGuardRangeIsRefused) {
    // A guard item names its if-cell in 16 bits: a cell at entry 65536 cannot be guarded.
    std::string s;
    // Each variable takes two table rows, so 32768 of them fill entries 0 to 65535 and the hidden
    // cell of the if would be entry 65536. That number needs bit 16, which a guard item uses to
    // mark an else branch.
    for (int k = 0; k < 32768; ++k)
        s += "v" + std::to_string(k) + ";";
    s += "if (1) { }";
    std::unique_ptr<TObj> root(MakePart(nullptr, "root", s));
    TBuild b = Build(root.get());
    // The number here is a token index that happens to equal the entry: each "v0;" is two tokens,
    // so the "if" is token 65536.
    EXPECT_EQ(b.Messages, "65536:計算が複雑すぎます。");
}

} // namespace
