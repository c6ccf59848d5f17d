// The instruction set of the script interpreter (TExecDM).
//
// Code is a list of 32-bit words. Each statement or equation is one CodeBlock:
//   word 0      OpBlockBegin
//   word 1      status word (ExecBlockLength / ExecBlock* bits below)
//   word 2 ...  body: opcode words, each followed by its operand words
//   last two    OpStatementEnd and the statement's first token index | 0x80000000
// A word of 127 or more in opcode position is skipped (the next word is read as an opcode).
//
// Notation: "ops" = operand words after the opcode; the stack effect lists values popped ->
// pushed; ref is a reference slot, idx the index values lying below an indexed reference;
// entry = ValTable index of a name/object pair; part = ValTable entry naming the target part
// (-1 = the executing part); dist = words to skip, counted from the word after the operand.
#pragma once

#include <cstdint>

enum ExecOpcode : uint32_t {
    OpBlockBegin = 0,                  // ops: status          block header; marks the block running, a running block is a re-entry
    OpStatementEnd = 1,                // ops: first token     ends one iteration; publishes the changes after the last
    OpPop = 2,                         // ops: n               n -> 0; popped refs/ranges are dereferenced while iterating
    OpPushInt = 3,                     // ops: value           -> int value
    OpPushDouble = 4,                  // ops: pool index      -> double constant
    OpPushString = 5,                  // ops: pool index      -> string constant ("" for -1)
    OpPushRef = 6,                     // ops: entry           -> ref(entry)
    OpPushIndexedRef = 7,              // ops: entry, n        idx stay -> ref(entry, n indices)
    OpPushTargetRef = 8,               // ops: entry           -> ref(entry), the target of "="
    OpPushTargetRefAndValue = 9,       // ops: entry           -> ref, ref (target and current value)
    OpPushIndexedTargetRef = 10,       // ops: entry, n        idx stay -> ref(entry, n indices)
    OpPushIndexedTargetRefAndValue = 11, // ops: entry, n      idx stay -> ref, element value (floored indices)
    OpDeclareArray = 12,               // ops: entry, dims     sizes -> ref; resizes the array
    OpDeclareArrayAssign = 13,         // ops: entry, dims     sizes -> ref; declaration with "="
    OpAssign = 14,                     // "="                  ref, value -> value; writes the current buffer
    OpAssignElement = 15,              // "=" to a[i]          idx, ref, value -> value
    OpAssignNext = 16,                 // "#="                 ref, value -> value; writes the next buffer
    OpAssignElementNext = 17,          // "#=" to a[i]         idx, ref, value -> value
    OpPlus = 18,                       // unary "+", Sum()     a -> double(a)
    OpNegate = 19,                     // unary "-"            a -> double(-a)
    OpNot = 20,                        // "!"                  a -> 1.0 when a is not true, else 0.0
    OpBitNot = 21,                     // "~"                  a -> int(~int(a))
    OpDebugPrint = 22,                 // "??"                 a -> a; prints the value to the console
    OpMul = 23,                        // "*"                  a, b -> double(a * b)
    OpDiv = 24,                        // "/"                  a, b -> double(a / b); b == 0: error 1, divides by 1e-100
    OpMod = 25,                        // "%"                  a, b -> double(a - trunc(a / b) * b)
    OpAddAlt = 26,                     // "+" (second form)    a, b -> double(a + b)
    OpSub = 27,                        // "-"                  a, b -> double(a - b)
    OpLogicalAnd = 28,                 // "&&"                 a, b -> int(a true and b true)
    OpLogicalOr = 29,                  // "||"                 a, b -> int(a true or b true)
    OpBitAnd = 30,                     // "&"                  a, b -> int(a & b)
    OpBitXor = 31,                     // "^"                  a, b -> int(a ^ b)
    OpBitOr = 32,                      // "|"                  a, b -> int(a | b)
    OpShiftLeft = 33,                  // "<<"                 a, b -> int(a << b); negative b shifts right, |b| > 31 gives 0
    OpShiftRight = 34,                 // ">>"                 a, b -> int(a >> b) arithmetic; negative b shifts left
    OpEqual = 35,                      // "=="                 a, b -> int(a == b)
    OpNotEqual = 36,                   // "!="                 a, b -> int(a != b)
    OpGreater = 37,                    // ">"                  a, b -> int(a > b)
    OpLess = 38,                       // "<"                  a, b -> int(a < b)
    OpGreaterEqual = 39,               // ">="                 a, b -> int(a >= b)
    OpLessEqual = 40,                  // "<="                 a, b -> int(a <= b)
    OpComma = 41,                      // ","                  a, b -> b
    OpEquationSum = 42,                // ops: equation        n values -> 0; hands the values to the equation
    OpIfGuard = 43,                    // ops: n, n items      skips the iteration unless every if-cell item holds
    OpIfCellAssign = 44,               // ops: entry           stores the truth of the popped value in the if-cell; ends the iteration
    OpJumpIfFalse = 45,                // "?"  ops: dist       a -> 0; skips dist words when a is not true
    OpJump = 46,                       // ":"  ops: dist       skips dist words
    OpCallPartFunction = 47,           // ops: r, n, n params  n values -> value of result cell r
    OpSelect = 48,                     // "@(...)" ops: n      n values -> value number (iteration mod n)
    OpGetImage = 49,                   // @GetImage ops: part  3 values -> value
    OpAccumulateAdd = 50,              // "=+="                a, b -> b in iteration 0, else double(a + b)
    OpAccumulateSub = 51,              // "=-="                a, b -> b in iteration 0, else double(a - b)
    OpAccumulateMul = 52,              // "=*="                a, b -> b in iteration 0, else double(a * b)
    OpSetImage = 53,                   // @SetImage ops: part  value -> int
    OpAccumulateDiv = 54,              // "=/="                a, b -> b in iteration 0, else double(a / b)
    OpDrawImage = 55,                  // @DrawImage ops: part value -> value
    OpSet2 = 56,                       // @Set(k, v) ops: part 2 values -> value
    OpSet3 = 57,                       // @Set(k, i, v) ops: part 3 values -> value
    OpRunCountDelay = 58,              // @Run(n, d) ops: part 2 values -> double
    OpRun = 59,                        // @Run() ops: part     -> double
    OpRunCount = 60,                   // @Run(n) ops: part    1 value -> double
    OpStop = 61,                       // @Stop ops: part      -> double
    OpGoto = 62,                       // @Goto(p) ops: part   1 value -> double
    OpGotoFrom = 63,                   // @Goto(a, p) ops: part 2 values -> double
    OpShowWindow = 64,                 // @ShowWindow ops: part -> double; opens the part's object window
    OpAccumulateMod = 65,              // "=%="                a, b -> b in iteration 0, else double(a % b)
    OpSetPageTime = 66,                // @SetPageTime(t) ops: part 1 value -> double
    OpSetPageTimeAt = 67,              // @SetPageTime(p, t) ops: part 2 values -> double
    OpAccumulateBitAnd = 68,           // "=&="                a, b -> b in iteration 0, else int(a & b)
    OpStrDigits = 69,                  // Str(x, n)            2 values -> string
    OpStrPos = 70,                     // StrPos(s, t)         2 values -> int
    OpAccumulateBitOr = 71,            // "=|="                a, b -> b in iteration 0, else int(a | b)
    OpAccumulateBitXor = 72,           // "=^="                a, b -> b in iteration 0, else int(a ^ b)
    OpStrPosFrom = 73,                 // StrPos(s, t, i)      3 values -> int
    OpAbs = 74,                        // Abs(x)               1 value -> double
    OpACos = 75,                       // ACos(x)              1 value -> double
    OpACosh = 76,                      // ACosh(x)             1 value -> double
    OpASin = 77,                       // ASin(x)              1 value -> double
    OpASinh = 78,                      // ASinh(x)             1 value -> double
    OpATan = 79,                       // ATan(x)              1 value -> double
    OpATan2 = 80,                      // ATan2(y, x)          2 values -> double
    OpATanh = 81,                      // ATanh(x)             1 value -> double
    OpCeil = 82,                       // Ceil(x)              1 value -> double
    OpCos = 83,                        // Cos(x)               1 value -> double
    OpCosh = 84,                       // Cosh(x)              1 value -> double
    OpCoTan = 85,                      // CoTan(x)             1 value -> double
    OpExp = 86,                        // Exp(x)               1 value -> double
    OpFact = 87,                       // Fact(n)              1 value -> double
    OpFloor = 88,                      // Floor(x)             1 value -> double
    OpHypot = 89,                      // Hypot(x, y)          2 values -> double
    OpLog = 90,                        // Log(x)               1 value -> double
    OpLog2 = 91,                       // Log2(x)              1 value -> double
    OpLog10 = 92,                      // Log10(x)             1 value -> double
    OpLogN = 93,                       // LogN(b, x)           2 values -> double
    OpPow = 94,                        // Pow(x, y)            2 values -> double
    OpRandG = 95,                      // RandG(mean, sd)      2 values -> double
    OpRand = 96,                       // Rand(n)              1 value -> double
    OpRand0 = 97,                      // Rand()               -> double
    OpSin = 98,                        // Sin(x)               1 value -> double
    OpSinh = 99,                       // Sinh(x)              1 value -> double
    OpSqrt = 100,                      // Sqrt(x)              1 value -> double
    OpTan = 101,                       // Tan(x)               1 value -> double
    OpTanh = 102,                      // Tanh(x)              1 value -> double
    OpStr = 103,                       // Str(x)               1 value -> string
    OpStrF = 104,                      // StrF(fmt, x)         2 values -> string
    OpStrHexDigits = 105,              // StrH(x, n)           2 values -> string
    OpChar = 106,                      // $(code)              1 value -> string
    OpNum = 107,                       // Num(s)               1 value -> double
    OpCharCode = 108,                  // CharCode(s)          1 value -> double
    OpStrHex = 109,                    // StrH(x)              1 value -> string
    OpSimStop = 110,                   // SimStop()            -> double
    OpGetDays = 111,                   // GetDays(date)        1 value -> int
    OpGetDate = 112,                   // GetDate(days)        1 value -> int
    OpGet1 = 113,                      // @Get(k) ops: part    1 value -> value
    OpGet2 = 114,                      // @Get(k, i) ops: part 2 values -> value
    OpHideWindow = 115,                // @HideWindow ops: part -> double; closes the part's object window
    OpAdd = 116,                       // "+"                  a, b -> double(a + b)
    OpConcat = 117,                    // "!!"                 a, b -> string(text(a) text(b))
    OpGetBackImage = 118,              // @GetBackImage ops: part 4 values -> value
    OpGetViewImage = 119,              // @GetViewImage ops: part 4 values -> value
    OpCopy = 120,                      // @Copy ops: part      -> double
    OpDelete = 121,                    // @Delete ops: part    -> double
    OpRange = 122,                     // ":" inside brackets  a, b -> range(a : b), or the step of range a
    OpAssignCompound = 123,            // "+=" and the others  ref, value -> value; writes the current buffer
    OpSimStart = 124,                  // SimStart()           -> double
    OpSimEnd = 125,                    // SimEnd()             -> double
    OpLoad = 126,                      // Load(name, kind)     2 values -> value
    ExecOpcodeCount = 127
};

// Status word (word 1 of a CodeBlock).
constexpr uint32_t ExecBlockLengthMask = 0x00FFFFFFu; // words in the block, word 0 through the last
constexpr uint32_t ExecBlockFlagsMask = 0xFF000000u;  // bits 24-31, cleared when a block is reset
constexpr uint32_t ExecBlockNoListener = 1u << 29;    // equation block, or the re-run of an if
constexpr uint32_t ExecBlockReentered = 1u << 30;     // started again while it was running
constexpr uint32_t ExecBlockRunning = 1u << 31;       // executing now on this thread
// Operand of OpStatementEnd: the statement's first token index with this bit set.
constexpr uint32_t ExecStatementTokenBit = 0x80000000u;
// If-guard item: the if-cell's ValTable index in bits 0-15; this bit runs the else branch.
constexpr uint32_t ExecGuardEntryMask = 0xFFFFu;
constexpr uint32_t ExecGuardElse = 1u << 16;

// Fixed operand words of each opcode (OpIfGuard and OpCallPartFunction take more: their counts
// follow as operands). Used to step over opcodes whose handlers belong to other modules.
constexpr uint8_t ExecOperandWords[ExecOpcodeCount] = {
    1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 2, 2, 0, 0, 0, 0, 0, 0,  //   0- 19
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  20- 39
    0, 0, 1, 1, 1, 1, 1, 2, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1,  //  40- 59
    1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  60- 79
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //  80- 99
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 1,  // 100-119
    1, 1, 0, 0, 0, 0, 0,                                         // 120-126
};
