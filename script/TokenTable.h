// Vocabulary of the relation-expression language: token definitions (operators, punctuation,
// keywords, type words, built-in functions, @commands) and the @-names of system variables,
// properties, events and commands with their numbers.
//
// Both tables are built once by the compiler and are read-only afterwards.
#pragma once

#include "model/EventCodes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Token classes. The compiler and the interpreter switch on these numbers.
enum TokenKind : uint8_t {
    tkName = 2,            // variable or property reference
    tkIndexedName = 3,     // name followed by "["
    tkPartFunc = 4,        // name followed by "(" that is no built-in function
    tkFunction = 5,        // built-in function
    tkCommand = 6,         // @command acting on a part
    tkIntConst = 10,
    tkDoubleConst = 11,
    tkStringConst = 12,
    tkTypeInt = 13,
    tkTypeDouble = 14,
    tkTypeString = 15,
    tkSemicolon = 17,
    tkOpenParen = 18,
    tkCloseParen = 19,
    tkOpenBracket = 20,
    tkCloseBracket = 21,
    tkOpenBrace = 22,
    tkCloseBrace = 23,
    tkAssign = 24,         // "=" and "#="
    tkCompoundAssign = 25,
    tkUnaryPlus = 26,
    tkUnaryMinus = 27,
    tkNot = 28,            // "!"
    tkBitNot = 29,         // "~"
    tkUnaryQQ = 30,        // "??"
    tkBinaryPlus = 31,
    tkBangBang = 32,       // "!!"
    tkBinaryMinus = 33,
    tkMul = 34,
    tkDiv = 35,
    tkMod = 36,
    tkAnd = 37,            // "&", "^", "&&"
    tkOr = 38,             // "|", "||"
    tkShl = 40,
    tkShr = 41,
    tkEq = 42,
    tkNe = 43,
    tkGt = 44,
    tkLt = 45,
    tkGe = 46,
    tkLe = 47,
    tkHash = 48,           // unary "#": read without listening
    tkRangeColon = 49,     // ":" inside "[...]" that belongs to no "?"
    tkComma = 50,
    tkIf = 51,
    tkQuestion = 52,
    tkElse = 53,
    tkColon = 54,          // ":" of a conditional expression
};

// One row of the token table.
struct TokenDef {
    int32_t SortedIndex = -1;  // position in the sorted table
    uint8_t Kind = 0;          // TokenKind
    int32_t Precedence = 0;    // lower binds tighter; -3 statements and calls, 100 brackets
    int32_t ArgCount = 0;      // operands or arguments; -1 on the part-function class
    int32_t Opcode = 0;        // code word emitted for the token, 0 when none
};

// Case-insensitive ordering used by both tables (ASCII letters fold; other bytes compare as is).
int CompareNoCase(std::string_view a, std::string_view b);

// Text -> TokenDef, sorted without regard to case. Several rows may share a text (unary and
// binary "+"/"-", overloads of functions and commands by argument count); they lie together.
class TTokenTable {
public:
    struct Row {
        std::string Text;
        TokenDef* Def;
    };

    TokenDef* Add(const std::string& text, uint8_t kind, int prec, int args, int opcode);
    void Sort();  // sorts and numbers the rows

    int Count() const { return static_cast<int>(Rows.size()); }
    const Row& operator[](int i) const { return Rows[static_cast<size_t>(i)]; }

    // Index of the first row whose text equals `text` without regard to case, or -1.
    int Find(std::string_view text) const;
    // The row found by Find, or null.
    const TokenDef* Lookup(std::string_view text) const;
    // All rows of that text (overloads), in table order.
    std::vector<const TokenDef*> LookupAll(std::string_view text) const;
    // The row of that text with the given argument count, or null.
    const TokenDef* LookupArgs(std::string_view text, int args) const;

private:
    std::vector<Row> Rows;
    std::vector<std::unique_ptr<TokenDef>> Defs;
};

// "@name" -> SysVarCode, sorted and searched without regard to case. 44 rows.
class TSysVarTable {
public:
    struct Row {
        std::string Name;  // with its "@"
        int32_t Code;
    };
    void Add(const std::string& name, int code);
    void Sort();
    int Count() const { return static_cast<int>(Rows.size()); }
    const Row& operator[](int i) const { return Rows[static_cast<size_t>(i)]; }
    // Code of the name (with "@"), or 0.
    int Lookup(std::string_view name) const;
    // Index of the row or -1.
    int Find(std::string_view name) const;
    // First name (in table order) carrying the code, or "".
    std::string NameOf(int code) const;

private:
    std::vector<Row> Rows;
};
