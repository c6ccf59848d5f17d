/*
 * Fills the script language's token and system variable tables, looks up @-names in them, and
 * turns build messages into text lines with a line and column. The tables are filled when the
 * compiler object is constructed. Messages sent through Report go to AddCompileError when they
 * concern the part's own script and to AddRecScriptMsg when a text was given. Both set ErrorFlag,
 * add to Messages and tokenize the script again to find the token's place. While they do so,
 * QuietTokenize silences Report and AddingMessage stops a message from starting another.
 */
#include "script/Prog.h"

#include <algorithm>

#include "model/Kind.h"
#include "model/Obj.h"

// The instance is made on the first call, and its constructor builds the tables, so a caller never
// sees them empty. It lives until the program exits.
TProgF& ProgF() {
    static TProgF instance;
    return instance;
}

TProgF::TProgF() { BuildTables(); }

TProgF::~TProgF() { FormDestroy(); }

// The arguments of Add are text, token kind, precedence, operand count and opcode. Rows that other
// code must name directly also leave their pointer in a Def member.
void TProgF::BuildTables() {
    TTokenTable& t = TokenTable;

    // Punctuation, keywords and type words.
    SemicolonDef = t.Add(";", tkSemicolon, -3, 0, 0);
    t.Add(",", tkComma, 16, 2, 41);
    OpenParenDef = t.Add("(", tkOpenParen, 100, 0, 0);
    CloseParenDef = t.Add(")", tkCloseParen, 100, 0, 0);
    OpenBracketDef = t.Add("[", tkOpenBracket, 100, 0, 0);
    CloseBracketDef = t.Add("]", tkCloseBracket, 100, 0, 0);
    t.Add("{", tkOpenBrace, 100, 0, 0);
    t.Add("}", tkCloseBrace, 100, 0, 0);
    t.Add("if", tkIf, -3, 1, 0);
    t.Add("else", tkElse, -3, 1, 0);
    for (const char* w : {"int", ".i", "..i"}) t.Add(w, tkTypeInt, 0, 0, 0);
    for (const char* w : {"double", ".d", "..d"}) t.Add(w, tkTypeDouble, 0, 0, 0);
    for (const char* w : {"string", ".s", "..s", ".."}) t.Add(w, tkTypeString, 0, 0, 0);
    // The rows with empty text cannot be told apart by what stands in the source. They are reached
    // through these pointers once the context has shown what a token is.
    NameDef = t.Add("", tkName, 0, 0, 0);
    IndexedNameDef = t.Add("", tkIndexedName, 0, 0, 0);
    PartFuncDef = t.Add("", tkPartFunc, 0, -1, 0);
    IntConstDef = t.Add("", tkIntConst, 0, 0, 3);
    DoubleConstDef = t.Add("", tkDoubleConst, 0, 0, 4);
    StringConstDef = t.Add("", tkStringConst, 0, 0, 5);
    RangeColonDef = t.Add("", tkRangeColon, 18, 2, 122);

    // Assignment operators.
    AssignDef = t.Add("=", tkAssign, 16, 0, 14);
    t.Add("#=", tkAssign, 16, 2, 16);
    struct Op { const char* text; int kind; int opcode; };
    // The first ten rows share their opcode with the plain binary operator, for example "*=" and
    // "*" both have 23 and "+=" and binary "+" both have 116, so a change to one must be matched
    // in the other. The rows from "=+=" on have opcodes of their own.
    static const Op compound[] = {
        {"*=", 25, 23},  {"/=", 25, 24},  {"%=", 25, 25},  {"+=", 25, 116}, {"-=", 25, 27},
        {"&=", 25, 30},  {"^=", 25, 31},  {"|=", 25, 32},  {"<<=", 25, 33}, {">>=", 25, 34},
        {"=+=", 25, 50}, {"=-=", 25, 51}, {"=*=", 25, 52}, {"=/=", 25, 54}, {"=%=", 25, 65},
        {"=&=", 25, 68}, {"=|=", 25, 71}, {"=^=", 25, 72},
    };
    for (const Op& o : compound) t.Add(o.text, static_cast<uint8_t>(o.kind), 16, 2, o.opcode);

    // Unary and binary operators.
    UnaryPlusDef = t.Add("+", tkUnaryPlus, 2, 1, 18);
    UnaryMinusDef = t.Add("-", tkUnaryMinus, 2, 1, 19);
    t.Add("!", tkNot, 2, 1, 20);
    t.Add("~", tkBitNot, 2, 1, 21);
    t.Add("??", tkUnaryQQ, 2, 1, 22);
    t.Add("#", tkHash, 2, 1, 0);
    struct BinOp { const char* text; int prec; int kind; int opcode; };
    // A smaller precedence number binds tighter, as in C: "*" is 4, binary "+" 5, "==" 9, "||" 14
    // and the assignments 16. Kinds repeat ("&", "^" and "&&" are all 37), so the opcode is what
    // tells such operators apart.
    static const BinOp binary[] = {
        {"*", 4, 34, 23},  {"/", 4, 35, 24},  {"%", 4, 36, 25},  {"!!", 6, 32, 117},
        {"<<", 7, 40, 33}, {">>", 7, 41, 34}, {">", 8, 44, 37},  {"<", 8, 45, 38},
        {">=", 8, 46, 39}, {"<=", 8, 47, 40}, {"==", 9, 42, 35}, {"!=", 9, 43, 36},
        {"&", 10, 37, 30}, {"^", 11, 37, 31}, {"|", 12, 38, 32}, {"&&", 13, 37, 28},
        {"||", 14, 38, 29}, {"?", 15, 52, 0}, {":", 18, 54, 0},
    };
    BinaryPlusDef = t.Add("+", tkBinaryPlus, 5, 2, 116);
    BinaryMinusDef = t.Add("-", tkBinaryMinus, 5, 2, 27);
    for (const BinOp& o : binary) {
        TokenDef* d = t.Add(o.text, static_cast<uint8_t>(o.kind), o.prec, 2, o.opcode);
        if (o.kind == tkColon) ColonDef = d;
    }

    // Built-in functions.
    struct Fn { const char* text; int args; int opcode; };
    // A name may have several rows that differ in argument count and opcode: "Rand" is 96 with one
    // argument and 97 with none. The commands below follow the same pattern, "@Set" being 56 with
    // two arguments and 57 with three.
    static const Fn functions[] = {
        {"Abs", 1, 74},     {"ACos", 1, 75},     {"ACosh", 1, 76},   {"ASin", 1, 77},
        {"ASinh", 1, 78},   {"ATan", 1, 79},     {"ATan2", 2, 80},   {"ATanh", 1, 81},
        {"Ceil", 1, 82},    {"Cos", 1, 83},      {"Cosh", 1, 84},    {"CoTan", 1, 85},
        {"Exp", 1, 86},     {"Fact", 1, 87},     {"Floor", 1, 88},   {"Hypot", 2, 89},
        {"Log", 1, 90},     {"Log2", 1, 91},     {"Log10", 1, 92},   {"LogN", 2, 93},
        {"Pow", 2, 94},     {"RandG", 2, 95},    {"Rand", 1, 96},    {"Rand", 0, 97},
        {"Sin", 1, 98},     {"Sinh", 1, 99},     {"Sqrt", 1, 100},   {"Tan", 1, 101},
        {"Tanh", 1, 102},   {"Sum", 1, 18},      {"Str", 1, 103},    {"Str", 2, 69},
        {"StrF", 2, 104},   {"StrH", 1, 109},    {"StrH", 2, 105},   {"StrPos", 2, 70},
        {"StrPos", 3, 73},  {"$", 1, 106},       {"Num", 1, 107},    {"CharCode", 1, 108},
        {"@", 0, 48},       {"SimStop", 0, 110}, {"SimStart", 0, 124}, {"SimEnd", 0, 125},
        {"Load", 2, 126},   {"GetDays", 1, 111}, {"GetDate", 1, 112},
    };
    for (const Fn& f : functions) {
        TokenDef* d = t.Add(f.text, tkFunction, -3, f.args, f.opcode);
        if (std::string(f.text) == "Sum") SumDef = d;
    }

    // @commands.
    static const Fn commands[] = {
        {"@GetImage", 3, 49},     {"@GetBackImage", 4, 118}, {"@GetViewImage", 4, 119},
        {"@SetImage", 1, 53},     {"@DrawImage", 1, 55},     {"@Set", 2, 56},
        {"@Set", 3, 57},          {"@Get", 1, 113},          {"@Get", 2, 114},
        {"@SetPageTime", 2, 67},  {"@SetPageTime", 1, 66},   {"@Run", 2, 58},
        {"@Run", 1, 60},          {"@Run", 0, 59},           {"@Stop", 0, 61},
        {"@Goto", 2, 63},         {"@Goto", 1, 62},          {"@Copy", 0, 120},
        {"@Delete", 0, 121},      {"@ShowWindow", 0, 64},    {"@HideWindow", 0, 115},
    };
    for (const Fn& c : commands) t.Add(c.text, tkCommand, -3, c.args, c.opcode);

    // The Def pointers were taken before this call, so sorting must leave the TokenDef objects at
    // their addresses.
    t.Sort();

    // System variables, properties, events and commands.
    static const std::pair<const char*, int> sysVars[] = {
        {"@p", 1},           {"@x", 2},            {"@y", 3},           {"@r", 4},
        {"@a", 5},           {"@mx", 6},           {"@w", 7},           {"@my", 8},
        {"@h", 9},           {"@t", 10},           {"@c", 11},          {"@", 12},
        {"@n", 13},          {"@d", 14},           {"@s", 15},          {"@mousedown", 16},
        {"@mouseclick", 17}, {"@mouseselect", 18}, {"@mousedrag", 19},  {"@keydown", 20},
        {"@keypress", 21},   {"@keyup", 22},       {"@mouseover", 23},  {"@mousex", 24},
        {"@mousey", 25},     {"@simstart", 26},    {"@simtime", 27},    {"@nowtime", 28},
        {"@nowdate", 29},    {"@getimage", 30},    {"@setimage", 31},   {"@drawimage", 32},
        {"@set", 33},        {"@get", 34},         {"@setpagetime", 35}, {"@run", 36},
        {"@stop", 37},       {"@goto", 38},        {"@copy", 39},       {"@delete", 40},
        {"@showwindow", 41}, {"@hidewindow", 42},  {"@error", 43},      {"@error", 43},
    };
    for (const auto& [name, code] : sysVars) SysVarTable.Add(name, code);
    SysVarTable.Sort();
}

// The "@" is put in front here, so "x" is looked up as "@x" (code 2) and an empty name as the row
// "@" (code 12). With allowCommands false a command gives 0, a code that no row uses.
// GetSysVarCode takes the name with its "@" and does not filter.
int TProgF::FindSysVarCode(const std::string& name, bool allowCommands) const {
    int code = SysVarTable.Lookup("@" + name);
    if (!allowCommands && IsCommandCode(code)) return 0;
    return code;
}

int TProgF::GetSysVarCode(const std::string& atName) const { return SysVarTable.Lookup(atName); }

std::string TProgF::GetSysVarName(int code) const { return SysVarTable.NameOf(code); }

// ErrorFlag is set before the guard, so even a message that arrives while another is being added
// marks the build as failed. Messages keeps tokenIndex as it was passed, before any RPN
// translation. Without a part there is no document to write to, and the entry in Messages is all
// that remains.
void TProgF::AddCompileError(TObj* part, int tokenIndex, const std::string& message) {
    ErrorFlag = 1;
    if (AddingMessage) return;
    AddingMessage = true;
    Messages.push_back({part, tokenIndex, message, false});
    if (part) {
        // An RPN element names its source token through the RPN index list.
        if (tokenIndex >= 1000000) {
            // With RpnTokenIndex {0, 2, 1}, index 1000002 means element 2 and becomes source token
            // 1. An element outside the list keeps its large index and is then handled below as
            // lying past the last token.
            size_t k = size_t(tokenIndex - 1000000);
            if (k < RpnTokenIndex.size()) tokenIndex = RpnTokenIndex[k];
        }
        // A script with many errors is tokenized once for all of them, not once per error.
        if (!ErrorTokensValid || ErrorTokensSource != part->ScriptSource || ErrorTokensName != part->Name) {
            // Report drops everything while this flag is set, so reading the script again does not
            // report its token errors anew. The earlier value is restored, not simply false, to
            // leave an outer quiet run quiet.
            const bool quiet = QuietTokenize;
            QuietTokenize = true;
            Tokenize(part, "", ErrorTokens);
            QuietTokenize = quiet;
            ErrorTokensText = ToUtf16(part->ScriptSource);
            ErrorLineStarts.assign(1, 0);
            for (size_t i = 0; i < ErrorTokensText.size(); ++i)
                if (ErrorTokensText[i] == u'\n') ErrorLineStarts.push_back(i + 1);
            ErrorTokensSource = part->ScriptSource;
            ErrorTokensName = part->Name;
            ErrorTokensValid = true;
        }
        const TTokenList& tokens = ErrorTokens;
        const std::u16string& text = ErrorTokensText;
        std::string tokenText;
        int pos = 1;
        if (tokenIndex < 0) tokenIndex = 0;
        if (!tokens.empty()) {
            // A message past the last token quotes that token but is placed at the end of the
            // script. With no tokens at all the quoted text is empty and the place is (1,1).
            if (size_t(tokenIndex) >= tokens.size()) {
                tokenText = tokens.back().Text;
                pos = static_cast<int>(text.size());
            } else {
                tokenText = tokens[size_t(tokenIndex)].Text;
                pos = tokens[size_t(tokenIndex)].Pos;
            }
        }
        // Line and column from 1 of the character before `pos`; carriage returns are not counted.
        const size_t limit = size_t(std::clamp(pos - 1, 0, static_cast<int>(text.size())));
        const auto next = std::upper_bound(ErrorLineStarts.begin(), ErrorLineStarts.end(), limit);
        const int line = static_cast<int>(next - ErrorLineStarts.begin());
        int column = 1;
        for (size_t i = *(next - 1); i < limit; ++i)
            if (text[i] != u'\r') ++column;
        // The line goes to the topmost ancestor, and the entry keeps the part so that it can be
        // matched to its origin.
        TObj* root = part;
        while (root->Parent) root = root->Parent;
        root->MsgList.push_back({"** ｴﾗｰ ** " + TObj::GetPathName(part) + " (" + std::to_string(line) +
                                     "," + std::to_string(column) + ") \"" + tokenText + "\" << " +
                                     message + " >>",
                                 part});
    }
    AddingMessage = false;
}

// The message enters Messages even when the part has no recording data or its list is full; only
// the visible line is left out then. AddingMessage is set after these early returns, so none of
// them can leave it on.
void TProgF::AddRecScriptMsg(TObj* part, const std::string& text, int tokenIndex,
                             const std::string& message, int tokenLength) {
    ErrorFlag = 1;
    if (AddingMessage) return;
    Messages.push_back({part, tokenIndex, message, true, tokenLength});
    TKindRec* rec = part && part->KindData ? part->KindData->AsRec() : nullptr;
    if (!rec) return;
    const int count = rec->ScriptMsgCount();
    if (count > 100) return;
    // At most 100 warnings, then one notice.
    const std::string msg = count == 100 ? "ﾒｯｾｰｼﾞが100を超えたためﾒｯｾｰｼﾞの追加を中断しました。" : message;
    AddingMessage = true;
    // With the blank, given is never empty; an empty text would make Tokenize read the part's own
    // script instead.
    const std::string given = text + " ";
    TTokenList tokens;
    const bool quiet = QuietTokenize;
    QuietTokenize = true;
    Tokenize(part, given, tokens);
    QuietTokenize = quiet;
    std::u16string src = ToUtf16(given);
    const bool hasToken = tokenIndex >= 0 && size_t(tokenIndex) < tokens.size();
    // Without a matching token the place is that of the added blank: for "a=b" src has 4 units,
    // and the result is column 4, just after the text. No token is quoted in that case.
    int pos = hasToken ? tokens[size_t(tokenIndex)].Pos : static_cast<int>(src.size());
    int line = 1, column = 1;
    for (int i = 0; i < pos - 1 && i < static_cast<int>(src.size()); ++i) {
        char16_t c = src[size_t(i)];
        if (c == u'\n') {
            ++line;
            column = 1;
        } else if (c != u'\r') {
            ++column;
        }
    }
    std::string line_ = "** 警告 ** " + TObj::GetPathName(part) + " (" + std::to_string(line) + "," +
                        std::to_string(column) + ") ";
    if (hasToken) line_ += "\"" + tokens[size_t(tokenIndex)].Text + "\" ";
    line_ += "<< " + msg + " >>";
    rec->AddScriptMsg(line_, tokenLength);
    AddingMessage = false;
}

// Lines already written to a document's MsgList stay; ClearObjMsgs is what removes them.
// RpnTokenIndex is not reset here either.
void TProgF::ResetBuildState() {
    ErrorFlag = 0;
    DropErrorTokens();
    Messages.clear();
    LookupText.clear();
    RebuildRequests.clear();
    RelinkRequests.clear();
    NewOwnVariables = false;
}

// In a quiet run the message vanishes completely: ErrorFlag is not set and nothing is added to
// Messages.
void TProgF::Report(TObj* part, const std::string& givenText, int tokenIndex,
                    const std::string& msg, int tokenLength) {
    if (QuietTokenize) return;
    if (givenText.empty())
        AddCompileError(part, tokenIndex, msg);
    else
        AddRecScriptMsg(part, givenText, tokenIndex, msg, tokenLength);
}
