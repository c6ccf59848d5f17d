// Statement compiler: the statement walk with its block stack and if/else blocks, equation
// detection, the conversion of a statement into evaluation order, the emission of code words
// with the constant pools and read sets, and the compilation of linear equations into
// equation blocks and TEquationData records.
//
// Every block is a CodeBlock (script/ExecOpcode.h): OpBlockBegin, status word, body,
// OpStatementEnd with the first token's index | 0x80000000.
#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "model/Equation.h"
#include "script/ExecOpcode.h"
#include "script/Prog.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/Convert.h"

namespace {

constexpr const char* kMsgBraces = "{} の数が一致していません。";
constexpr const char* kMsgIfCond = "if()内の式が正しくありません。";
constexpr const char* kMsgIfBrace = "if()の後には、{文} が必要です。";
constexpr const char* kMsgElseNoIf = "else に対応するifが見つかりません。";
constexpr const char* kMsgElseBrace = "else の後には、{文} が必要です。";
constexpr const char* kMsgUnknown = "不明なエラーが発生しました。";
constexpr const char* kMsgNoCloseParen = "対応する')'がありません。";
constexpr const char* kMsgNoCloseBracket = "対応する']'がありません。";
constexpr const char* kMsgNoOpenParen = "対応する'('がありません。";
constexpr const char* kMsgNoOpenBracket = "対応する'['がありません。";
constexpr const char* kMsgTooManyParens = "'('の数が多すぎます。";
constexpr const char* kMsgColonNoQuestion = "'：'に対応する'？'がありません。";
constexpr const char* kMsgVarNotFound = "変数が見つかりません。";
constexpr const char* kMsgTooManyIndex = "[]の数が多すぎます。";
constexpr const char* kMsgSysVarIndex = "ｼｽﾃﾑ変数には@Dの配列以外の [] は使用出来ません。";
constexpr const char* kMsgIndexNotArray = "配列でない変数に[]を２回以上使用しています。";
constexpr const char* kMsgSumOutside = "Sum()は方程式の変数に対してのみ使用可能です。";
constexpr const char* kMsgCompoundTarget = "代入先が変数ではありません。";
constexpr const char* kMsgSyntax = "式の構文エラーです。";
constexpr const char* kMsgNextOnSysVar = "ｼｽﾃﾑ変数への#=での値のｾｯﾄは出来ません。";
constexpr const char* kMsgCannotCompute = "計算が出来ません。";
constexpr const char* kMsgTooComplex = "計算が複雑すぎます。";

// The fail helper of CompileEquation puts this in front of the texts below, so they hold only the
// reason itself.
constexpr const char* kEquPrefix = "方程式エラー ";
constexpr const char* kEquEnded = "式が途中で終了しています";
constexpr const char* kEquNoCoef = "係数が見つかりません";
constexpr const char* kEquSumOpen = "Sumの後の(がありません";
constexpr const char* kEquSumClose = "Sumの後の)がありません";
constexpr const char* kEquBracket = "[ に対応する ] がありません";
constexpr const char* kEquIndex = "[]のエラー";
constexpr const char* kEquNoVar = "*変数 が見つかりません";
constexpr const char* kEquNotOwn = "方程式の変数には、他の部品の変数やｼｽﾃﾑ変数は使用出来ません";
constexpr const char* kEquNotDouble = "方程式の変数がdouble型でありません";
constexpr const char* kEquAssigned = "方程式の変数が既に代入で使用されています";
constexpr const char* kEquDims = "方程式の変数の配列の次元が一致してていません";

// Limit on nested "(" in one conversion; "[" is not counted here.
constexpr int kMaxParenDepth = 1024;
// Upper bound for the operand stack of EmitCode, tested after each item of the evaluation order.
constexpr size_t kMaxOperands = 255;
// Marks a condition on the block stack as being in its else part. It lies just above the 16 bits
// of an entry number: entry 12 is stored as 12 inside the if braces and as 65548 inside the else
// braces.
constexpr int32_t kElseBit = 0x10000;
// Both markers are negative, so a test for ">= 0" on the block stack picks out the condition
// entries alone.
constexpr int32_t kBlockOpen = -2;
constexpr int32_t kStackBottom = -1;

// An index outside the list gives kind 0, so callers can look one token ahead or behind without a
// bounds check of their own.
int KindAt(const TTokenList& t, int k) {
    return k >= 0 && k < static_cast<int>(t.size()) ? t[size_t(k)].Kind() : 0;
}

bool IsSumToken(const TToken& t) {
    return t.Kind() == tkFunction && CompareNoCase(t.Text, "Sum") == 0;
}

// The kind tkAssign also covers other assignment operators, such as the one with OpAssignNext, so
// the opcode has to be compared as well.
bool IsPlainAssign(const TToken& t) {
    return t.Kind() == tkAssign && t.Def && t.Def->Opcode == OpAssign;
}

// The token's text as written in the source: string constants back in quotes with escapes.
std::string SourceText(const TToken& t) {
    // Tokens other than string constants are already held as written. The quotes matter for
    // strings because the result names the if-cells, where the string "a" and the variable a must
    // stay apart.
    if (t.Kind() != tkStringConst) return t.Text;
    std::string s = "\"";
    static const char hex[] = "0123456789ABCDEF";
    // Read as unsigned, because a byte above 0x7F in a signed char would be negative, pass the
    // test for c < 0x20 and index hex[] out of range.
    for (unsigned char c : t.Text) {
        switch (c) {
        case '"':
            s += "\\\"";
            break;
        case '\\':
            s += "\\\\";
            break;
        case '\n':
            s += "\\n";
            break;
        case '\r':
            s += "\\r";
            break;
        case '\t':
            s += "\\t";
            break;
        default:
            // The remaining control bytes are written as two hex digits, for example byte 0x1F as
            // \x1F.
            if (c < 0x20) {
                s += "\\x";
                s.push_back(hex[c >> 4]);
                s.push_back(hex[c & 15]);
            } else {
                s.push_back(static_cast<char>(c));
            }
        }
    }
    s += "\"";
    return s;
}

// Value of an int constant token: decimal, or hexadecimal after "0x" (up to 32 bits).
bool ParseIntConst(const std::string& text, int32_t& out) {
    // The bare text "0x" has only two characters, so it falls through to the decimal branch and is
    // refused there at the "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Ten characters are "0x" and eight digits, which just fill the uint32_t. All 32 bits are
        // kept, so 0xFFFFFFFF becomes -1.
        if (text.size() > 10) return false;
        uint32_t v = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            char c = text[i];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0) return false;
            v = v * 16 + uint32_t(d);
        }
        out = static_cast<int32_t>(v);
        return true;
    }
    if (text.empty()) return false;
    int64_t v = 0;
    size_t i = 0;
    bool neg = false;
    if (text[0] == '-' || text[0] == '+') {
        neg = text[0] == '-';
        i = 1;
    }
    if (i >= text.size()) return false;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        // Stopping here keeps v far from a 64-bit overflow however long the text is. The bound is
        // one above INT32_MAX so that -2147483648 gets through; 2147483648 without the minus is
        // refused by the range test after the loop.
        if (v > 2147483648LL) return false;
    }
    if (neg) v = -v;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

bool ParseDoubleConst(const std::string& text, double& out) {
    // The whole token must be a number; its value is read like every other text that becomes
    // a number, so a constant beyond the double range is the largest double, not an error.
    const char* b = text.data();
    const char* e = b + text.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over for the check.
    if (b != e && *b == '+') ++b;
    double v = 0;
    auto r = std::from_chars(b, e, v);
    // Trailing characters make the token invalid. Empty text fails too, since from_chars then
    // reports invalid_argument, while result_out_of_range is let through on purpose.
    if (r.ptr != e || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) return false;
    out = TextToNumber(text);
    return true;
}

// Entry lookup by reference text through an index of the part's table (first entry of each
// kind, part name and variable name), so that a statement walk over a large table does not
// search it linearly for every name. The table only grows while statements are compiled (the
// hidden if-cells); the index catches up with new rows, starts again for another part or a
// shorter table, and every hit is checked against the entry itself.
struct TEntryIndex {
    // The address of the table serves as the identity of the part the index was built for.
    const std::vector<TValRow>* Rows = nullptr;
    // Number of table rows already in Map. An entry takes two rows, so this goes up in steps of
    // two and equals the entry number of the next entry to add.
    size_t Indexed = 0;
    std::unordered_map<std::string, int> Map;
    void Reset() {
        Rows = nullptr;
        Indexed = 0;
        Map.clear();
    }
};
// One index per thread, so compilations on different threads do not disturb each other's map.
// CompileStatements resets it at its start.
thread_local TEntryIndex g_entryIndex;

// The zero byte between the names keeps pairs apart that would otherwise run together, such as
// "ab" with "c" and "a" with "bc".
std::string EntryKey(int kind, const std::string& partName, const std::string& varName) {
    std::string k(1, static_cast<char>(kind));
    k += partName;
    k.push_back('\0');
    k += varName;
    return k;
}

// Gives the entry number for a reference text, or a negative value when there is none, which
// callers turn into their own message. A miss in the map is not final: the part's table is still
// searched through FindValEntry.
int LookupEntry(TProgF& p, TObj* part, const std::string& text) {
    if (!part) return -1;
    TEntryIndex& ix = g_entryIndex;
    const std::vector<TValRow>& rows = part->ValTable;
    if (ix.Rows != &rows || ix.Indexed > rows.size()) {
        ix.Reset();
        ix.Rows = &rows;
    }
    TValTable vt(part->ValTable);
    // Adds only the rows appended since the last call, and only complete pairs of rows, so a table
    // that has not grown costs nothing here.
    for (; ix.Indexed + 1 < rows.size(); ix.Indexed += 2) {
        const int n = static_cast<int>(ix.Indexed);
        // emplace leaves an existing key alone, so of several entries with the same name the first
        // one wins.
        ix.Map.emplace(EntryKey(vt.RefKind(n), vt.PartName(n), vt.Name(n)), n);
    }
    const TNameRef r = TProgF::ParseNameRef(text);
    auto it = ix.Map.find(EntryKey(r.Kind, r.PartName, r.VarName));
    if (it != ix.Map.end()) {
        const int n = it->second;
        // Rows may have been renamed or replaced without a change in the table's length, which the
        // test at the top cannot notice; hence the comparison with the entry itself.
        if (vt.ValidEntry(n) && vt.RefKind(n) == r.Kind && vt.Name(n) == r.VarName &&
            vt.PartName(n) == r.PartName)
            return n;
        ix.Reset(); // the table changed under the index
    }
    return p.FindValEntry(part, text);
}

// Takes out a single occurrence, not all of them. In "a = a + 1" the entry of a joins the read set
// twice, once as target and once as operand; removing one leaves the real read in place.
void RemoveOnce(std::vector<int>& set, int entry) {
    auto it = std::find(set.begin(), set.end(), entry);
    if (it != set.end()) set.erase(it);
}

// Keeps the last occurrence of every entry.
void RemoveEarlierDuplicates(std::vector<int>& set) {
    // Walks from the back and reverses the result at the end, so the order of the survivors is
    // kept: 3, 5, 3 becomes 5, 3.
    std::unordered_set<int> seen;
    std::vector<int> out;
    out.reserve(set.size());
    for (size_t i = set.size(); i-- > 0;)
        if (seen.insert(set[i]).second) out.push_back(set[i]);
    set.assign(out.rbegin(), out.rend());
}

// ---------------------------------------------------------------------------------------------
// Evaluation order

enum TOpType : uint8_t { otOp, otParen, otBracket, otQuestion, otIndexed, otCall, otHash, otClose };

// An operator, opener or call waiting on the stack of RpnConvert until its operands have been put
// out.
struct TOpEntry {
    const TokenDef* Def;
    std::string Text;
    // Index of the token in the source list; it travels with the item so that a message from the
    // emission can point at the token.
    int Source;
    // Number of open "(" and "[" at this token. EmitCode uses it to tell a comma between declared
    // names (level 0) from one inside brackets.
    int Level;
    TOpType Type;
    // For a "(": it opens the argument list of a call. For a call: a "(" follows its name.
    bool ArgList;
};

// These entries are barriers: a binary operator pops the stack only down to the nearest one, so it
// cannot take operands from outside its parentheses, brackets or branch.
bool IsOpener(TOpType t) {
    return t == otParen || t == otBracket || t == otQuestion;
}

// Converts tokens from `first` on; the token at `end` (when not -1) is read as ";".
int RpnConvert(TProgF& p, TObj* part, const TTokenList& tokens, TProgF::TRpnList& rpn, int first, int end) {
    // Operator-precedence conversion: operands go straight to rpn, operators wait in ops until one
    // that binds no tighter arrives. A smaller Precedence number binds tighter. The result is the
    // count of tokens used up, by which the caller moves on, and it is valid even after an error.
    rpn.clear();
    std::vector<TOpEntry> ops;
    const int n = static_cast<int>(tokens.size());
    int parenDepth = 0;
    int level = 0; // open "(" and "[" on the operator stack

    auto out = [&](const std::string& text, const TokenDef* def, int src, int lvl, bool argList) {
        rpn.push_back({text, def, src, lvl, argList});
    };
    // The item ")" with the colon's definition ends a conditional. EmitCode tells it from the real
    // ":" by its text.
    auto closing = [&](const TOpEntry& e) { out(")", p.ColonDef, e.Source, e.Level, false); };
    // Pops the top operator to the output (a "?" sentinel as the end of its conditional).
    auto popOne = [&]() {
        // The entry is moved out before pop_back, since a reference to it would dangle afterwards.
        TOpEntry e = std::move(ops.back());
        ops.pop_back();
        if (e.Type == otQuestion)
            closing(e);
        else if (e.Type == otHash)
            out("#", e.Def, e.Source, e.Level, false);
        else if (e.Type == otParen || e.Type == otBracket)
            --level;
        else
            out(e.Text, e.Def, e.Source, e.Level, e.ArgList);
    };
    // Empties the operator stack at the end of a statement. Each kind of unclosed opener is
    // reported once, however many are open, and the remaining operators still go out.
    auto finish = [&](int at) {
        bool paren = false, bracket = false;
        while (!ops.empty()) {
            TOpType t = ops.back().Type;
            if (t == otParen && !paren) {
                p.AddCompileError(part, at, kMsgNoCloseParen);
                paren = true;
            } else if (t == otBracket && !bracket) {
                p.AddCompileError(part, at, kMsgNoCloseBracket);
                bracket = true;
            }
            popOne();
        }
    };
    // Keeps RpnTokenIndex parallel to rpn: item i came from token RpnTokenIndex[i]. It is filled
    // on each way out of the function.
    auto fillIndex = [&]() {
        p.RpnTokenIndex.clear();
        for (const TProgF::TRpnItem& it : rpn)
            p.RpnTokenIndex.push_back(it.Source);
    };

    if (first < 0) first = 0;
    if (first >= n) {
        fillIndex();
        return 0;
    }
    int k = first;
    for (; k < n; ++k) {
        const TToken& t = tokens[size_t(k)];
        const int kind = t.Kind();
        // The ending token counts as used: "a = 1 ;" from token 0 gives 4. The test for `end` has
        // to come before the one for braces, because the "{" after an if condition is passed as
        // `end` and must be read as a semicolon.
        if (k == end || kind == tkSemicolon || kind == tkIf || kind == tkElse) {
            finish(k);
            fillIndex();
            return k + 1 - first;
        }
        // A brace is not used up; the statement walk has to see it to keep its block stack right.
        if (kind == tkOpenBrace || kind == tkCloseBrace) {
            finish(k);
            fillIndex();
            return k - first;
        }
        switch (kind) {
        case tkName:
        case tkIntConst:
        case tkDoubleConst:
        case tkStringConst:
        case tkTypeInt:
        case tkTypeDouble:
        case tkTypeString:
            out(t.Text, t.Def, k, level, false);
            break;
        // The "[" item goes out first as a marker and the name waits for its last index group, so
        // a[1][2] becomes [ 1 2 a. EmitCode then counts the groups as the operands above the
        // marker.
        case tkIndexedName:
            if (KindAt(tokens, k + 1) == tkOpenBracket) {
                ops.push_back({t.Def, t.Text, k, level, otIndexed, false});
                out("[", p.OpenBracketDef, k, level, false);
            } else {
                // Without brackets there is no marker, so the item must go out with NameDef; with
                // its own definition EmitCode would look for one.
                out(t.Text, p.NameDef, k, level, false);
            }
            break;
        case tkPartFunc:
        case tkFunction:
        case tkCommand: {
            // A call with parentheses puts out a "(" marker ahead of its arguments, so f(a, b)
            // becomes ( a b f. Without parentheses there is no marker, and EmitCode takes the call
            // as having no arguments.
            bool args = KindAt(tokens, k + 1) == tkOpenParen;
            ops.push_back({t.Def, t.Text, k, level, otCall, args});
            if (args) out("(", p.OpenParenDef, k, level, false);
            break;
        }
        case tkOpenParen: {
            if (parenDepth >= kMaxParenDepth) {
                p.AddCompileError(part, k, kMsgTooManyParens);
                break;
            }
            const int prev = KindAt(tokens, k - 1);
            // The look back is limited to tokens of this statement, so a call that ends just
            // before `first` cannot turn a grouping "(" into an argument list.
            bool args = k > first && (prev == tkPartFunc || prev == tkFunction || prev == tkCommand);
            ops.push_back({t.Def, t.Text, k, level, otParen, args});
            ++parenDepth;
            ++level;
            break;
        }
        case tkOpenBracket:
            ops.push_back({t.Def, t.Text, k, level, otBracket, false});
            ++level;
            break;
        case tkUnaryPlus:
        case tkUnaryMinus:
        case tkNot:
        case tkBitNot:
        case tkUnaryQQ:
            // A prefix operator is pushed without popping anything, because its operand has not
            // been read yet. In "- - a" the inner one is therefore applied first.
            ops.push_back({t.Def, t.Text, k, level, otOp, false});
            break;
        case tkCloseParen: {
            // Stops at "[" as well, so a ")" cannot close a bracket: "(a[1)" is reported as having
            // no matching "(". An open conditional in between is ended by popOne on the way.
            while (!ops.empty() && ops.back().Type != otParen && ops.back().Type != otBracket)
                popOne();
            if (ops.empty() || ops.back().Type != otParen) {
                p.AddCompileError(part, k, kMsgNoOpenParen);
                break;
            }
            // Only the parenthesis goes. A call standing in front of it stays on the stack and is
            // put out by a later operator or by the end of the statement.
            popOne(); // drops the "("
            --parenDepth;
            break;
        }
        case tkCloseBracket: {
            while (!ops.empty() && ops.back().Type != otParen && ops.back().Type != otBracket)
                popOne();
            if (ops.empty() || ops.back().Type != otBracket) {
                p.AddCompileError(part, k, kMsgNoOpenBracket);
                break;
            }
            popOne(); // drops the "["
            // The waiting name may go out only after its last group; while another "[" follows, it
            // stays.
            if (KindAt(tokens, k + 1) != tkOpenBracket && !ops.empty() && ops.back().Type == otIndexed)
                popOne();
            break;
        }
        case tkHash:
            // Puts out a pair of items around the operand: one with empty text now and one with
            // the text "#" when the operator is popped. EmitCode keeps names between them out of
            // the read set.
            ops.push_back({t.Def, t.Text, k, level, otHash, false});
            out("", t.Def, k, level, false);
            break;
        case tkQuestion:
            // Completes the condition. Operators with a precedence number of 15 or more stay on
            // the stack and later take the value of the whole conditional.
            while (!ops.empty() && !IsOpener(ops.back().Type) &&
                   (ops.back().Def ? ops.back().Def->Precedence : 0) < 15)
                popOne();
            out(t.Text, t.Def, k, level, false);
            ops.push_back({t.Def, "?", k, level, otQuestion, false});
            break;
        case tkColon: {
            // The colon goes with the nearest open "?". Finished inner conditionals lie above it
            // as otClose entries and are put out on the way, so "c ? x ? 1 : 2 : 3" nests
            // correctly.
            while (!ops.empty() && ops.back().Type != otQuestion && ops.back().Type != otParen &&
                   ops.back().Type != otBracket)
                popOne();
            if (ops.empty() || ops.back().Type != otQuestion) {
                p.AddCompileError(part, k, kMsgColonNoQuestion);
                break;
            }
            ops.pop_back();
            out(":", t.Def, k, level, false);
            // The sentinel is replaced by an entry that becomes the closing ")" once the else
            // branch is complete: "a ? b : c" goes out as a ? b : c ).
            ops.push_back({p.ColonDef, ")", k, level, otClose, false});
            break;
        }
        default: {
            if (kind == tkComma) {
                // Inside an argument list the comma separates arguments.
                const TOpEntry* inner = nullptr;
                // Only the innermost opener decides. In a grouping parenthesis, an index or the
                // open statement the comma is an ordinary operator and is handled below.
                for (auto it = ops.rbegin(); it != ops.rend(); ++it)
                    if (it->Type == otParen || it->Type == otBracket) {
                        inner = &*it;
                        break;
                    }
                if (inner && inner->Type == otParen && inner->ArgList) {
                    // No test for an empty stack is needed, since the search above has just found
                    // this "(". The comma itself is not put out: each argument simply stays as an
                    // operand of its own.
                    while (ops.back().Type != otParen)
                        popOne();
                    break;
                }
            }
            if (kind < tkAssign || kind > tkComma || !t.Def) {
                // Nothing else belongs inside an expression; the emission reports it.
                out(t.Text, t.Def, k, level, false);
                break;
            }
            const int prec = t.Def->Precedence;
            const bool assign = kind == tkAssign || kind == tkCompoundAssign;
            auto topPrec = [&]() { return ops.back().Def ? ops.back().Def->Precedence : 0; };
            // The new operator binds tighter than the one on top, so it has to wait above it.
            // Assignments do this at equal precedence too, which groups them from the right: "a =
            // b = 1" becomes a b 1 = =.
            if (ops.empty() || IsOpener(ops.back().Type) || prec < topPrec() ||
                (assign && prec <= topPrec())) {
                ops.push_back({t.Def, t.Text, k, level, otOp, false});
                break;
            }
            // Equal precedence pops, so other operators group from the left: "a - b - c" becomes a
            // b - c -.
            while (!ops.empty() && !IsOpener(ops.back().Type) && topPrec() <= prec)
                popOne();
            ops.push_back({t.Def, t.Text, k, level, otOp, false});
            break;
        }
        }
    }
    // The list ended without a ";". Messages need a token to point at, so the last one is used.
    finish(n > 0 ? n - 1 : 0);
    fillIndex();
    return n - first;
}

// ---------------------------------------------------------------------------------------------
// Blocks

void BeginBlock(std::vector<int32_t>& code, const std::vector<int32_t>& guard) {
    code.push_back(OpBlockBegin);
    // Placeholder for the status word; EndBlock fills it in when the length is known.
    code.push_back(0);
    code.insert(code.end(), guard.begin(), guard.end());
}

// Closes the block that BeginBlock opened at `start`. The length in the status word covers
// everything from OpBlockBegin through the token word, so a block with no guard and no body has
// length 4.
void EndBlock(std::vector<int32_t>& code, size_t start, int firstToken, uint32_t statusBits) {
    code.push_back(OpStatementEnd);
    code.push_back(static_cast<int32_t>(uint32_t(firstToken) | ExecStatementTokenBit));
    code[start + 1] =
        static_cast<int32_t>((uint32_t(code.size() - start) & ExecBlockLengthMask) | statusBits);
}

// One statement block; `end` is read as ";" when not -1; ifCell >= 0 stores the statement's
// value into that if-cell (OpIfCellAssign) before the statement end. `left` receives the
// values the statement left (-1 when nothing was emitted).
int StatementBlock(TProgF& p, TObj* part, TTokenList& tokens, std::vector<int>& readSet, int first,
                   const std::vector<int32_t>& guard, int end, int ifCell, int* left) {
    // The code goes directly to the end of the part's code words, and `start` must be taken before
    // BeginBlock to find the status word again.
    std::vector<int32_t>& code = part->CodeWords;
    const size_t start = code.size();
    BeginBlock(code, guard);
    TProgF::TRpnList rpn;
    int consumed = RpnConvert(p, part, tokens, rpn, first, end);
    int values = -1;
    // ErrorFlag belongs to the whole compilation, so after a first error later statements get
    // blocks without a body. The conversion above still runs, which yields further messages and
    // the token count the walk needs.
    if (!p.ErrorFlag) {
        values = p.EmitCode(rpn, part, code, readSet);
        // What the expression leaves on the run-time stack is dropped here, so statements do not
        // pile up values.
        if (values > 0) {
            code.push_back(OpPop);
            code.push_back(values);
        } else if (values < 0 && !p.ErrorFlag) {
            // EmitCode returns a negative value without a message when the structure of the items
            // does not fit together; this makes sure the user sees an error.
            p.AddCompileError(part, 0, kMsgUnknown);
        }
    }
    if (ifCell >= 0) {
        code.push_back(OpIfCellAssign);
        code.push_back(ifCell);
    }
    EndBlock(code, start, first, 0);
    if (left) *left = values;
    return consumed;
}

// Index of the ")" matching the "(" at k, or -1.
int MatchingParen(const TTokenList& tokens, int k) {
    // The caller passes the index of a "(". Brackets are not counted, and a ";" or a brace ends
    // the search, since a condition cannot reach past either.
    int depth = 0;
    for (int j = k; j < static_cast<int>(tokens.size()); ++j) {
        const int kind = tokens[size_t(j)].Kind();
        if (kind == tkOpenParen) {
            ++depth;
        } else if (kind == tkCloseParen) {
            if (--depth == 0) return j;
        } else if (kind == tkSemicolon || kind == tkOpenBrace || kind == tkCloseBrace) {
            return -1;
        }
    }
    return -1;
}

// Where an equation statement ends: the index of its end token and whether that token is
// consumed (";", and "," or "else" after the "=").
int EquationEnd(const TTokenList& tokens, int first, bool& consume) {
    // CompileEquation calls this before it compiles anything, so the walk resumes at the right
    // token even if the equation turns out to be wrong.
    const int n = static_cast<int>(tokens.size());
    int depth = 0;
    bool right = false;
    consume = false;
    for (int k = first; k < n; ++k) {
        const TToken& t = tokens[size_t(k)];
        const int kind = t.Kind();
        // A brace ends the statement even inside open parentheses and is left for the walk.
        if (kind == tkOpenBrace || kind == tkCloseBrace) return k;
        if (kind == tkOpenParen || kind == tkOpenBracket)
            ++depth;
        else if ((kind == tkCloseParen || kind == tkCloseBracket) && depth > 0)
            --depth;
        // Before the "=" a comma or "else" does not end the equation; after it they do, but only
        // outside parentheses, so the comma in "x + y = f(1, 2)" is passed over.
        if (kind == tkSemicolon || (right && depth == 0 && (kind == tkComma || kind == tkElse))) {
            consume = true;
            return k;
        }
        if (depth == 0 && IsPlainAssign(t)) right = true;
    }
    return n;
}

} // namespace

// ---------------------------------------------------------------------------------------------

int TProgF::ToRpn(TObj* part, const TTokenList& tokens, TRpnList& rpn, int first) {
    return RpnConvert(*this, part, tokens, rpn, first, -1);
}

bool TProgF::IsEquation(const TTokenList& tokens, int first) const {
    // The decision is made on the part before the first plain "=" at depth 0: it is an equation if
    // that part has an arithmetic operator or a Sum. So "2*x + y = 5" is one, while "a = 2*b" and
    // "a[i+1] = 3" are assignments.
    int depth = 0;
    bool term = false;
    for (int k = std::max(first, 0); k < static_cast<int>(tokens.size()); ++k) {
        const TToken& t = tokens[size_t(k)];
        const int kind = t.Kind();
        if (kind == tkSemicolon || kind == tkOpenBrace || kind == tkCloseBrace) return false;
        // Holds at any depth: another kind of assignment makes this an ordinary statement at once.
        if (kind == tkCompoundAssign || (kind == tkAssign && !IsPlainAssign(t))) return false;
        if (IsSumToken(t)) term = true;
        if (kind == tkOpenParen || kind == tkOpenBracket) {
            ++depth;
            continue;
        }
        if (kind == tkCloseParen || kind == tkCloseBracket) {
            --depth;
            continue;
        }
        if (depth != 0) continue;
        switch (kind) {
        case tkAssign:
            return term;
        case tkComma:
        case tkIf:
        case tkQuestion:
            return false;
        case tkUnaryPlus:
        case tkUnaryMinus:
        case tkBinaryPlus:
        case tkBinaryMinus:
        case tkMul:
        case tkDiv:
            // Division counts as well, although CompileEquation does not accept it at depth 0. "x
            // / 2 = 3" therefore gets an equation message instead of being compiled as an
            // assignment.
            term = true;
            break;
        default:
            break;
        }
    }
    return false;
}

int TProgF::CompileStatement(TObj* part, TTokenList& tokens, std::vector<int>& readSet, int first,
                             const std::vector<int32_t>& guard) {
    if (!part) return 0;
    return StatementBlock(*this, part, tokens, readSet, first, guard, -1, -1, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Emission

int TProgF::EmitCode(const TRpnList& rpn, TObj* part, std::vector<int32_t>& code, std::vector<int>& readSet) {
    // Classes of an operand: a computed value, a reference that can still become an assignment
    // target, a constant, and the marker of an open "(" or "[".
    enum : uint8_t { clsValue = 0, clsRef = 3, clsConst = 6, clsSentinel = 7 };
    // The operand stack mirrors at compile time what the code will leave on the run-time stack.
    // Markers lie on it too, but stand for no code.
    struct TOperand {
        size_t CodePos; // where the operand's code begins (a reference: its push word)
        // Index into rpn, used for messages and for telling a "(" marker from a "[" marker.
        int Rpn;
        uint8_t Cls;
        // Needed when the name turns out to be a target: only then is there an occurrence to take
        // out of the read set again.
        bool Listened; // a name read outside "#": it joined the read set
    };
    // An open conditional. Depth separates its branch values from the operands before it, and
    // JumpPos is the word still to be patched.
    struct TCond {
        size_t Depth;   // operands below the conditional
        size_t JumpPos; // operand word of the pending jump
        size_t Start;   // where the condition's code begins
        bool Else;
    };
    if (!part) return -1;
    TValTable vt(part->ValTable);
    std::vector<TOperand> st;
    std::vector<TCond> conds;
    // Nesting depth of "#"; names are added to the read set only while it is 0.
    int hash = 0;
    // Set by a type name and kept to the end of the statement, so it covers all names declared in
    // it.
    bool decl = false;

    // Returns 0 so that a case can leave with "return report(...)". The message marks the failure,
    // not the number: callers check ErrorFlag.
    auto report = [&](size_t k, const std::string& msg) {
        AddCompileError(part, k < rpn.size() ? rpn[k].Source : 0, msg);
        return 0;
    };
    // Operands the element at hand may take: those above the innermost sentinel and above the
    // open conditional.
    auto floor = [&]() -> size_t {
        // Without this limit an operator with a missing operand inside f( ) or inside a branch
        // would take one that belongs to the surrounding expression.
        size_t f = 0;
        for (size_t i = st.size(); i-- > 0;)
            if (st[i].Cls == clsSentinel) {
                f = i + 1;
                break;
            }
        if (!conds.empty()) f = std::max(f, conds.back().Depth);
        return f;
    };
    auto topSentinel = [&]() -> long {
        for (size_t i = st.size(); i-- > 0;)
            if (st[i].Cls == clsSentinel) return long(i);
        return -1;
    };
    // Relies on the layout of both reference pushes: opcode first, entry in the next word.
    auto entryOfRef = [&](const TOperand& o) -> int {
        return o.CodePos + 1 < code.size() ? code[o.CodePos + 1] : -1;
    };
    // Handles a name that is declared without an initial value. An element push becomes an array
    // declaration, its groups then giving the sizes, and the name leaves the read set, since
    // declaring is not reading. An initialised name is a plain value by now and is skipped.
    auto finishDeclared = [&](const TOperand& o) {
        if (o.Cls != clsRef || o.CodePos + 1 >= code.size()) return;
        if (code[o.CodePos] == OpPushIndexedRef) code[o.CodePos] = OpDeclareArray;
        if (o.Listened) RemoveOnce(readSet, entryOfRef(o));
    };
    // The flag is set on the table entry and, for an own variable, on its cell. CompileEquation
    // refuses a variable whose entry carries it.
    auto markAssigned = [&](int entry) {
        if (!vt.ValidEntry(entry)) return;
        vt.Flags(entry) |= ValEntryFlags::Assigned;
        if (vt.IsOwnVariable(entry))
            if (TValData* cell = vt.Cell(entry)) cell->Flags |= vfAssigned;
    };

    for (size_t k = 0; k < rpn.size(); ++k) {
        if (ErrorFlag) return 0;
        const TRpnItem& it = rpn[k];
        // An item without a definition gets kind 0 and ends in the default case with a syntax
        // message.
        const int kind = it.Def ? it.Def->Kind : 0;
        const size_t here = code.size();
        switch (kind) {
        case tkName: {
            int e = LookupEntry(*this, part, it.Text);
            if (e < 0) return report(k, kMsgVarNotFound);
            code.push_back(OpPushRef);
            code.push_back(e);
            // The position of the push is kept because an assignment found later rewrites this
            // very opcode into a target push.
            st.push_back({here, int(k), clsRef, hash == 0});
            if (hash == 0) readSet.push_back(e);
            break;
        }
        case tkOpenParen:
        case tkOpenBracket:
            // Records where the argument or index code begins, which later becomes the start of
            // the whole call.
            st.push_back({here, int(k), clsSentinel, false});
            break;
        case tkIndexedName: {
            long s = topSentinel();
            // The nearest marker must be the "[" of this name. Anything else means the items do
            // not fit together, and the caller reports it.
            if (s < 0 || rpn[st[size_t(s)].Rpn].Def != OpenBracketDef) return -1;
            const int groups = int(st.size() - size_t(s) - 1);
            int e = LookupEntry(*this, part, it.Text);
            if (e < 0) return report(k, kMsgVarNotFound);
            if (vt.Code(e) != 0) {
                // Of the entries with a system code, only svD takes indices, at most three of
                // them.
                if (vt.Code(e) != svD)
                    report(k, kMsgSysVarIndex);
                else if (groups > 3)
                    report(k, kMsgTooManyIndex);
            } else {
                const TValData* cell = vt.Cell(e);
                const int d = cell ? cell->DimCount : 0;
                // One group more than the variable has dimensions is accepted: with no dimensions
                // a[1] passes and a[1][2] is reported, with the text depending on whether it is an
                // array at all.
                if (groups > d + 1) report(k, d > 0 ? kMsgTooManyIndex : kMsgIndexNotArray);
            }
            code.push_back(OpPushIndexedRef);
            code.push_back(e);
            code.push_back(groups);
            st.resize(size_t(s));
            // The marker and the index operands give way to a single reference. Its position is
            // the push opcode, not the index code before it, since that is the word an assignment
            // rewrites.
            st.push_back({here, int(k), clsRef, hash == 0});
            if (hash == 0) readSet.push_back(e);
            break;
        }
        case tkIntConst: {
            int32_t v = 0;
            if (!ParseIntConst(it.Text, v)) return report(k, kMsgSyntax);
            code.push_back(OpPushInt);
            code.push_back(v);
            st.push_back({here, int(k), clsConst, false});
            break;
        }
        case tkDoubleConst: {
            double v = 0;
            if (!ParseDoubleConst(it.Text, v)) return report(k, kMsgSyntax);
            code.push_back(OpPushDouble);
            // Each double constant takes a new slot in the pool, whereas equal strings share one.
            code.push_back(static_cast<int32_t>(part->DoubleConsts.size()));
            part->DoubleConsts.push_back(v);
            st.push_back({here, int(k), clsConst, false});
            break;
        }
        case tkStringConst: {
            auto& pool = part->StringConsts;
            auto f = std::find(pool.begin(), pool.end(), it.Text);
            int32_t index = static_cast<int32_t>(f - pool.begin());
            if (f == pool.end()) pool.push_back(it.Text);
            code.push_back(OpPushString);
            code.push_back(index);
            st.push_back({here, int(k), clsConst, false});
            break;
        }
        case tkTypeInt:
        case tkTypeDouble:
        case tkTypeString:
            decl = true;
            break;
        case tkAssign:
        case tkCompoundAssign: {
            const bool compound = kind == tkCompoundAssign;
            if (st.size() < floor() + 2) return report(k, kMsgCompoundTarget); // no target at all
            // The value lies on top and the target right below it. The target's push was written
            // before the value's code, so it has to be changed in place rather than appended.
            const TOperand target = st[st.size() - 2];
            if (target.Cls != clsRef) {
                if (compound) return report(k, kMsgCompoundTarget);
                return report(k, "代入先" + rpn[target.Rpn].Text + "が変数ではありません。");
            }
            if (compound && decl) return report(k, kMsgSyntax);
            const int e = entryOfRef(target);
            const int32_t first = code[target.CodePos];
            const int32_t opcode = it.Def->Opcode;
            if (!compound && opcode == OpAssignNext && vt.ValidEntry(e) && vt.Code(e) != 0)
                return report(k, kMsgNextOnSysVar);
            if (compound) {
                if (first == OpPushRef) {
                    // The old value is needed as the first operand of the operation. "a += 2"
                    // becomes the push of reference and value of a, the push of 2, the opcode of
                    // the operator and then OpAssignCompound.
                    code[target.CodePos] = OpPushTargetRefAndValue;
                    code.push_back(opcode);
                    code.push_back(OpAssignCompound);
                } else if (first == OpPushIndexedRef) {
                    code[target.CodePos] = OpPushIndexedTargetRefAndValue;
                    code.push_back(opcode);
                    code.push_back(OpAssignElement);
                } else {
                    return report(k, kMsgSyntax);
                }
            } else if (first == OpPushRef) {
                code[target.CodePos] = OpPushTargetRef;
                code.push_back(opcode);
            } else if (first == OpPushIndexedRef) {
                if (decl) {
                    code[target.CodePos] = OpDeclareArrayAssign;
                    code.push_back(opcode);
                } else {
                    code[target.CodePos] = OpPushIndexedTargetRef;
                    // The form for an array element is taken to be the opcode right after the
                    // plain one, so the assignment opcodes must keep this numbering.
                    code.push_back(opcode + 1);
                }
            } else {
                return report(k, kMsgSyntax);
            }
            markAssigned(e);
            // A statement must not listen to a variable merely because it writes to it. This
            // covers compound assignments too, so "a += 1" does not have a in its read set.
            if (target.Listened) RemoveOnce(readSet, e);
            st.resize(st.size() - 2);
            // The result is a value, not a reference, so it cannot itself be the target of another
            // assignment.
            st.push_back({target.CodePos, int(k), clsValue, false});
            break;
        }
        case tkHash:
            if (it.Text.empty())
                ++hash;
            else if (hash > 0)
                --hash;
            break;
        case tkQuestion: {
            if (st.size() < floor() + 1) return report(k, kMsgCannotCompute);
            // The condition's start is kept as the start of the whole conditional, as the
            // condition itself leaves the operand stack here.
            const size_t start = st.back().CodePos;
            st.pop_back();
            code.push_back(OpJumpIfFalse);
            code.push_back(0);
            conds.push_back({st.size(), code.size() - 1, start, false});
            break;
        }
        case tkColon: {
            if (conds.empty()) return report(k, kMsgCannotCompute);
            TCond& c = conds.back();
            const bool middle = it.Text == ":";
            if (middle && c.Else) return report(k, kMsgCannotCompute);
            const size_t values = st.size() >= c.Depth ? st.size() - c.Depth : 0;
            // A branch may leave one value at most, and a marker above Depth means a parenthesis
            // or bracket was left open inside it.
            if (values > 1 || topSentinel() >= long(c.Depth)) return report(k, kMsgCannotCompute);
            if (middle) {
                // An empty branch gets "" pushed, so both paths leave exactly one value and the
                // run-time stack has the same height after either.
                if (values == 0) {
                    code.push_back(OpPushString);
                    code.push_back(-1);
                }
                code.push_back(OpJump);
                code.push_back(0);
                // Jumps are relative to the word after their operand. For "a ? 1 : 2" the pushes
                // and jumps take words 0 to 7, with the first operand at 3; it becomes 8 - 4 = 4
                // and leads to word 8, the else value. The second, at 7, becomes 10 - 8 = 2 and
                // leads past it.
                code[c.JumpPos] = static_cast<int32_t>(code.size() - (c.JumpPos + 1));
                c.JumpPos = code.size() - 1;
                c.Else = true;
                st.resize(c.Depth);
                break;
            }
            if (!c.Else) {
                // No else-branch written: "" is the else value.
                if (values == 0) {
                    code.push_back(OpPushString);
                    code.push_back(-1);
                }
                code.push_back(OpJump);
                code.push_back(0);
                const size_t jump = code.size() - 1;
                // Patched after the OpJump is written, so a false condition lands on the "" push
                // and a true one skips it.
                code[c.JumpPos] = static_cast<int32_t>(code.size() - (c.JumpPos + 1));
                code.push_back(OpPushString);
                code.push_back(-1);
                code[jump] = static_cast<int32_t>(code.size() - (jump + 1));
            } else {
                if (values == 0) {
                    code.push_back(OpPushString);
                    code.push_back(-1);
                }
                code[c.JumpPos] = static_cast<int32_t>(code.size() - (c.JumpPos + 1));
            }
            // Copied first, because c is a reference into conds and is gone after pop_back.
            const size_t start = c.Start;
            st.resize(c.Depth);
            conds.pop_back();
            st.push_back({start, int(k), clsValue, false});
            break;
        }
        case tkFunction:
        case tkCommand:
        case tkPartFunc: {
            long s = -1;
            int args = 0;
            if (it.ArgList) {
                s = topSentinel();
                if (s < 0 || rpn[st[size_t(s)].Rpn].Def != OpenParenDef) return -1;
                // Each argument has left one operand above the marker, so their number is the
                // argument count; f() gives 0.
                args = int(st.size() - size_t(s) - 1);
            }
            // With an argument list the call's code begins at its first argument, without one at
            // its own opcode.
            const size_t start = s >= 0 ? st[size_t(s)].CodePos : here;
            if (kind == tkPartFunc) {
                // A part function is an entry without a system code. Its arguments are variables
                // named after it: a call of f with two arguments needs entries f_1 and f_2, whose
                // numbers follow the entry and the count in the code.
                int e = LookupEntry(*this, part, it.Text);
                if (e < 0 || vt.Code(e) != 0) return report(k, "関数 " + it.Text + " が見つかりません。");
                // Every argument cell is found before the call is written, so that a message
                // never leaves a call without its operand words.
                std::vector<int32_t> cells;
                for (int a = 1; a <= args; ++a) {
                    const std::string name = it.Text + "_" + std::to_string(a);
                    int ae = LookupEntry(*this, part, name);
                    if (ae < 0) return report(k, "変数 " + name + " が見つかりません。");
                    cells.push_back(ae);
                }
                code.push_back(OpCallPartFunction);
                code.push_back(e);
                code.push_back(args);
                code.insert(code.end(), cells.begin(), cells.end());
            } else if (kind == tkFunction && it.Text == "@") {
                // This function takes any number of arguments from one up, so it is handled apart
                // from the lookup by count and carries the count in its code.
                if (args == 0) return report(k, "引数の数が一致する " + it.Text + " 関数が見つかりません。");
                code.push_back(OpSelect);
                code.push_back(args);
            } else {
                // A Sum around an equation variable is read by CompileEquation itself and does not
                // get here; one inside a coefficient, an index or the right side does.
                if (kind == tkFunction && CompareNoCase(it.Text, "Sum") == 0)
                    return report(k, kMsgSumOutside);
                std::string rowText = it.Text;
                if (kind == tkCommand) {
                    // Only the part from the last "@" names the command in the token table: "x@y"
                    // is looked up as "@y". The full text is used further down to find the entry
                    // it acts on.
                    size_t at = rowText.rfind('@');
                    if (at != std::string::npos) rowText = rowText.substr(at);
                }
                const TokenDef* def = nullptr;
                // The same name may stand in the table several times with different argument
                // counts; the first row that fits in kind and count is taken.
                for (const TokenDef* d : TokenTable.LookupAll(rowText))
                    if (d->Kind == kind && d->ArgCount == args) {
                        def = d;
                        break;
                    }
                if (!def) return report(k, "引数の数が一致する " + it.Text + " 関数が見つかりません。");
                if (kind == tkCommand) {
                    // The part the command acts on: -1 for the own part; found before the
                    // opcode is written, so that a message never leaves it without its operand.
                    const bool own =
                        it.Text.size() > 1 && it.Text[0] == '@' && it.Text.find('@', 1) == std::string::npos;
                    int e = own ? -1 : LookupEntry(*this, part, it.Text);
                    if (!own && e < 0) return report(k, "関数 " + it.Text + " が見つかりません。");
                    code.push_back(def->Opcode);
                    code.push_back(e);
                } else {
                    code.push_back(def->Opcode);
                }
            }
            st.resize(s >= 0 ? size_t(s) : st.size());
            st.push_back({start, int(k), clsValue, false});
            break;
        }
        case tkComma:
            // In "int a, b, c" the items are a b , c , so each comma settles the name to its
            // right, and a is settled by the loop at the end.
            if (decl && it.Level == 0) {
                if (st.size() < floor() + 1) return report(k, kMsgSyntax);
                finishDeclared(st.back());
                st.pop_back();
                break;
            }
            [[fallthrough]];
        default: {
            const bool isOperator =
                (kind >= tkUnaryPlus && kind <= tkLe) || kind == tkRangeColon || kind == tkComma;
            if (!isOperator) return report(k, kMsgSyntax);
            const size_t need = size_t(std::max(it.Def->ArgCount, 0));
            if (st.size() < floor() + need) return report(k, "演算子 " + it.Text + " の計算が出来ません。");
            // An operator with opcode 0 writes no code; it only joins its operands into one value.
            if (it.Def->Opcode != 0) code.push_back(it.Def->Opcode);
            const size_t start = need > 0 ? st[st.size() - need].CodePos : here;
            st.resize(st.size() - need);
            st.push_back({start, int(k), clsValue, false});
            break;
        }
        }
        if (st.size() > kMaxOperands) return report(k, kMsgTooComplex);
    }

    // A conditional or marker still open here means the items ended too early; StatementBlock
    // turns the -1 into a message.
    if (!conds.empty() || topSentinel() >= 0) return -1;
    if (decl)
        for (const TOperand& o : st)
            finishDeclared(o);
    // Runs over the whole set, including the conditions that the walk put in before the
    // statement's own names.
    RemoveEarlierDuplicates(readSet);
    // The number of values left on the run-time stack: a statement pops them, an equation wants
    // exactly one per expression, and an if condition at least one.
    return static_cast<int>(st.size());
}

// ---------------------------------------------------------------------------------------------
// Equations

int TProgF::CompileEquation(TObj* part, TTokenList& tokens, std::vector<int>& readSet, int first,
                            const std::vector<int32_t>& guard, bool makeRecord) {
    if (!part) return 0;
    std::vector<int32_t>& code = part->CodeWords;
    const int n = static_cast<int>(tokens.size());
    const size_t start = code.size();
    BeginBlock(code, guard);
    bool consumeEnd = false;
    // The extent is fixed first, so the returned count does not depend on where the compilation
    // below stops.
    const int stmtEnd = EquationEnd(tokens, first, consumeEnd);
    const int consumed = (consumeEnd ? stmtEnd + 1 : stmtEnd) - first;

    TEquationData* eq = nullptr;
    // Taken before the record is appended, so it is the index the record will have.
    const int eqIndex = static_cast<int>(part->Equations.size());
    if (makeRecord) {
        eq = new TEquationData(part);
        // The block start taken above lets the record lead back to its code.
        eq->CodeOffset = static_cast<int32_t>(start);
        // The record joins the part before the equation is checked, so it stays in the list when
        // the equation fails.
        part->Equations.push_back(eq);
    }
    TValTable vt(part->ValTable);
    // Counts the values the block pushes. "-x + 2*y = 5" pushes -1, 2 and 5, so the record gets
    // room for three.
    int values = 0;
    // After an earlier error the body is skipped altogether; the block is still opened and closed,
    // and the tokens are still used up.
    bool failed = ErrorFlag != 0;
    // Only the first problem of an equation is reported. An empty text means that the conversion
    // or emission has already given its own message.
    auto fail = [&](const std::string& msg) {
        if (!failed && !msg.empty()) AddCompileError(part, first, kEquPrefix + msg);
        failed = true;
    };
    // Compiles tokens [s, e) as an expression; the values it leaves, or -1 when a message
    // was reported.
    auto expr = [&](int s, int e) -> int {
        TRpnList rpn;
        RpnConvert(*this, part, tokens, rpn, s, e);
        if (ErrorFlag) return -1;
        int left = EmitCode(rpn, part, code, readSet);
        if (ErrorFlag) return -1;
        return left;
    };
    auto grammar = [&](int k) { fail("\"" + tokens[size_t(k)].Text + "\"が方程式の文法に一致しません。"); };
    // Each coefficient, index and right side must leave exactly one value, or the count given to
    // AllocValues would not match the code.
    auto emitted = [&](int left, const char* msg) {
        if (left < 0)
            fail("");
        else if (left != 1)
            fail(msg);
        else
            ++values;
    };

    int k = first;
    bool minus = false;
    // Only the first term can start with a sign of its own; the sign of a later term is the binary
    // operator before it, taken over at the end of the loop.
    if (!failed && KindAt(tokens, k) == tkUnaryMinus) {
        minus = true;
        ++k;
    } else if (!failed && KindAt(tokens, k) == tkUnaryPlus) {
        ++k;
    }
    int termEnd = k;
    while (!failed) {
        // The term's extent at depth 0, its "*" and the token ending it.
        const int termStart = k;
        int star = -1, depth = 0, j = k;
        for (; !failed; ++j) {
            if (j >= n) {
                fail(kEquEnded);
                break;
            }
            const TToken& t = tokens[size_t(j)];
            const int kind = t.Kind();
            if (kind == tkSemicolon || kind == tkOpenBrace || kind == tkCloseBrace) {
                fail(kEquEnded);
                break;
            }
            if (kind == tkOpenParen || kind == tkOpenBracket) {
                ++depth;
                continue;
            }
            if (kind == tkCloseParen || kind == tkCloseBracket) {
                if (--depth < 0) grammar(j);
                continue;
            }
            if (depth > 0) continue;
            if (kind == tkMul) {
                // A term has one "*" at depth 0, between coefficient and variable. A product as
                // coefficient needs parentheses: "(2*a)*x" passes, "2*a*x" does not.
                if (star >= 0) fail(kEquNoCoef);
                star = j;
                continue;
            }
            // These tokens end the term and are looked at again after its variable has been
            // checked, to decide between the next term and the right side.
            if (kind == tkBinaryPlus || kind == tkBinaryMinus || IsPlainAssign(t)) break;
            if (kind == tkComma || kind == tkElse) {
                fail(kEquEnded);
                break;
            }
            if (kind == tkName || kind == tkIndexedName || kind == tkIntConst || kind == tkDoubleConst ||
                kind == tkStringConst || IsSumToken(t))
                continue;
            grammar(j);
        }
        if (failed) break;
        termEnd = j;

        // Coefficient.
        int v = termStart;
        if (star >= 0) {
            if (star == termStart) {
                fail(kEquNoCoef);
                break;
            }
            emitted(expr(termStart, star), kEquNoCoef);
            if (failed) break;
            if (minus) code.push_back(OpNegate);
            v = star + 1;
        } else {
            // A term without "*" still pushes a coefficient, 1 or -1, so the values of all terms
            // have the same layout: coefficient first, then the indices.
            code.push_back(OpPushInt);
            code.push_back(minus ? -1 : 1);
            ++values;
        }

        // Variable, inside Sum( ... ) or not, with its index groups.
        bool inSum = false;
        if (v < termEnd && IsSumToken(tokens[size_t(v)])) {
            if (KindAt(tokens, v + 1) != tkOpenParen || v + 1 >= termEnd) {
                fail(kEquSumOpen);
                break;
            }
            inSum = true;
            // Steps over "Sum" and its "(", so that v is at the variable as in a term without Sum.
            v += 2;
        }
        const int varKind = v < termEnd ? KindAt(tokens, v) : 0;
        if (varKind != tkName && varKind != tkIndexedName) {
            fail(kEquNoVar);
            break;
        }
        const int varTok = v++;
        int groups = 0;
        // Takes at most four groups; a fifth "[" is left over and fails the test for v != termEnd
        // below.
        while (varKind == tkIndexedName && groups < 4 && v < termEnd && KindAt(tokens, v) == tkOpenBracket) {
            int close = -1, d = 0;
            for (int m = v; m < termEnd; ++m) {
                const int km = KindAt(tokens, m);
                if (km == tkOpenBracket || km == tkOpenParen)
                    ++d;
                else if ((km == tkCloseBracket || km == tkCloseParen) && --d == 0) {
                    if (km == tkCloseBracket) close = m;
                    break;
                }
            }
            if (close < 0) {
                fail(kEquBracket);
                break;
            }
            if (close == v + 1) {
                fail(kEquIndex);
                break;
            }
            emitted(expr(v + 1, close), kEquIndex);
            if (failed) break;
            ++groups;
            v = close + 1;
        }
        if (failed) break;
        if (inSum) {
            if (v >= termEnd || KindAt(tokens, v) != tkCloseParen) {
                fail(kEquSumClose);
                break;
            }
            ++v;
        }
        if (v != termEnd) {
            grammar(v);
            break;
        }

        // The variable's checks.
        const int e = LookupEntry(*this, part, tokens[size_t(varTok)].Text);
        if (e < 0) {
            fail(kEquNoVar);
            break;
        }
        TValData* cell = vt.IsOwnVariable(e) ? vt.Cell(e) : nullptr;
        if (!cell) {
            fail(kEquNotOwn);
            break;
        }
        if (!(cell->Flags & vfDeclared)) {
            // An undeclared variable is declared by the equation: a double of the shape written.
            cell->ConvertType(vtDouble);
            cell->SetDimensionCount(groups);
            cell->Flags |= vfDeclared;
            // The type in the table entry has to be brought in line with the cell, whose type was
            // just changed; the entry's other flags are kept.
            vt.Flags(e) = (vt.Flags(e) & ~ValEntryFlags::TypeMask) | vtDouble;
        } else if (cell->Type != vtDouble) {
            fail(kEquNotDouble);
            break;
        }
        // Set by EmitCode for each assignment target: a variable gets its value either from
        // assignments or from equations, not both.
        if (vt.Flags(e) & ValEntryFlags::Assigned) {
            fail(kEquAssigned);
            break;
        }
        if (cell->DimCount != groups) {
            fail(kEquDims);
            break;
        }
        if (eq) {
            cell->Flags |= vfSolved;
            // One reference per term, in the order written, so a variable used in two terms
            // appears twice here.
            eq->Refs.push_back(static_cast<int32_t>(uint32_t(e) | (inSum ? kEquRefInSum : 0)));
            // In the cell, on the other hand, the equation is listed once: "x + 2*x = 3" adds its
            // index a single time.
            if (std::find(cell->EquationIndices.begin(), cell->EquationIndices.end(), eqIndex) ==
                cell->EquationIndices.end())
                cell->EquationIndices.push_back(eqIndex);
        }

        if (IsPlainAssign(tokens[size_t(termEnd)])) break;
        minus = tokens[size_t(termEnd)].Kind() == tkBinaryMinus;
        k = termEnd + 1;
    }

    if (!failed) {
        // Right side: up to ";", "else" or a "," at depth 0.
        const int rs = termEnd + 1;
        int re = rs, depth = 0;
        for (; re < n; ++re) {
            const int kind = KindAt(tokens, re);
            if (kind == tkOpenParen || kind == tkOpenBracket)
                ++depth;
            else if ((kind == tkCloseParen || kind == tkCloseBracket) && depth > 0)
                --depth;
            // Stops at the same tokens as EquationEnd, so the expression compiled here is exactly
            // what the returned count covers.
            if (kind == tkSemicolon || kind == tkOpenBrace || kind == tkCloseBrace ||
                (depth == 0 && (kind == tkComma || kind == tkElse)))
                break;
        }
        if (re == rs)
            fail(kEquEnded);
        else
            emitted(expr(rs, re), kEquEnded);
        if (!failed) {
            // Comes after all pushes, since it works on the values of the terms and the right side
            // together.
            code.push_back(OpEquationSum);
            code.push_back(eqIndex);
        }
    }
    // Done after a failure as well, with the values counted up to that point.
    if (eq) eq->AllocValues(values);
    EndBlock(code, start, first, ExecBlockNoListener);
    // At least 1, so that the caller always gets past the statement.
    return std::max(consumed, 1);
}

// ---------------------------------------------------------------------------------------------
// Statement walk

void TProgF::CompileStatements(TObj* part, TTokenList& tokens) {
    CompiledBlocks.clear();
    // The index knows a part only by the address of its table, and another table may since have
    // come to lie at the same address.
    g_entryIndex.Reset();
    if (!part) return;
    const int n = static_cast<int>(tokens.size());
    // Block stack: an open "{" is kBlockOpen, and an if is its cell's entry number, with kElseBit
    // added in the else part. The bottom marker is not popped, so back() is always valid.
    std::vector<int32_t> stack{kStackBottom};

    auto isCell = [&]() { return stack.back() >= 0; };
    // After a statement or a "}": an if whose braces are closed stays only for its "else".
    auto closeIf = [&](int next) {
        if (!isCell()) return;
        // An if may be followed by one "else"; once it has the else bit, a second one finds no
        // condition. Inside open braces the top is kBlockOpen, so statements there do not end the
        // if.
        const bool keep = KindAt(tokens, next) == tkElse && !(stack.back() & kElseBit);
        if (!keep) stack.pop_back();
    };
    // Every block is listed, but listeners are registered only for one compiled without any error
    // so far, because the others may have no body.
    auto record = [&](size_t pos, const std::vector<int>& readSet, bool clean) {
        CompiledBlocks.push_back({static_cast<int32_t>(pos), readSet, clean});
        if (clean && RegisterBlockListeners) RegisterBlockListeners(readSet, part, int(pos));
    };

    int k = 0;
    while (k < n) {
        const int kind = tokens[size_t(k)].Kind();
        if (kind == tkOpenBrace) {
            stack.push_back(kBlockOpen);
            ++k;
            continue;
        }
        if (kind == tkCloseBrace) {
            if (stack.size() > 1 && stack.back() == kBlockOpen)
                stack.pop_back();
            else
                AddCompileError(part, k, kMsgBraces);
            ++k;
            closeIf(k);
            continue;
        }
        if (kind == tkIf) {
            const int ifTok = k;
            // The matching ")" has to be found first, as it marks where the condition stops and
            // the statement that follows begins.
            const int close = KindAt(tokens, k + 1) == tkOpenParen ? MatchingParen(tokens, k + 1) : -1;
            if (close < 0) {
                AddCompileError(part, ifTok, kMsgIfCond);
                // Only the "if" itself is skipped; what follows is then walked as ordinary
                // statements, so its errors are found too.
                ++k;
                continue;
            }
            // The hidden condition cell, named by the condition's text.
            std::string text;
            for (int j = k + 1; j <= close; ++j)
                text += SourceText(tokens[size_t(j)]);
            auto* cell = new TValData();
            cell->Owner = part;
            cell->ConvertType(vtInt);
            cell->SetDimensionCount(1);
            TValTable vt(part->ValTable);
            const int e = vt.Append(text,
                                    ValEntryFlags::Make(rkOwnVar, 0, vtInt) | ValEntryFlags::Used |
                                        ValEntryFlags::Registered,
                                    "", cell);
            // Pushed before the braces are seen, so that the "{" lands on top of it and the
            // matching "}" uncovers it again.
            stack.push_back(e);
            // A guard item holds the cell's entry in 16 bits.
            if (uint32_t(e) > ExecGuardEntryMask) AddCompileError(part, ifTok, kMsgTooComplex);

            const bool before = ErrorFlag != 0;
            std::vector<int> readSet;
            const size_t pos = part->CodeWords.size();
            int left = -1;
            // Starts at the "(" and reads the token after the ")" as the end. The guard is empty,
            // so a nested condition is compiled without regard to the outer ones; only the
            // statements inside carry them all.
            const int used = StatementBlock(*this, part, tokens, readSet, k + 1, {}, close + 1, e, &left);
            // The conversion must have used the condition and its end token and nothing less. For
            // "if ( a ) {" that is 4: "(", a, ")" and "{". When the ")" is the last token there is
            // no end token, hence the min with n.
            if (!ErrorFlag && (used != std::min(close + 2, n) - (k + 1) || left < 1))
                AddCompileError(part, ifTok, kMsgIfCond);
            record(pos, readSet, !before && !ErrorFlag);
            // Set from `close` and not from `used`, because the "{" was only read as an end and
            // the walk still needs it.
            k = close + 1;
            if (KindAt(tokens, k) != tkOpenBrace) AddCompileError(part, std::min(k, n - 1), kMsgIfBrace);
            continue;
        }
        if (kind == tkElse) {
            if (!isCell() || (stack.back() & kElseBit)) {
                AddCompileError(part, k, kMsgElseNoIf);
            } else {
                // The same cell serves both branches; from here on the bit tells the guard to take
                // the condition the other way round.
                stack.back() |= kElseBit;
                if (KindAt(tokens, k + 1) != tkOpenBrace)
                    AddCompileError(part, std::min(k + 1, n - 1), kMsgElseBrace);
            }
            ++k;
            continue;
        }

        // A statement or an equation, guarded by the enclosing conditions.
        std::vector<int> readSet;
        std::vector<int32_t> guard;
        // Goes from the outermost condition to the innermost. The read set gets the plain entry,
        // so the block listens to the condition cells as well, while the guard keeps the else bit.
        for (int32_t entry : stack)
            if (entry >= 0) {
                readSet.push_back(entry & ~kElseBit);
                guard.push_back(entry);
            }
        // Puts the opcode and the item count in front: for a single condition with entry 12 the
        // guard is OpIfGuard, 1, 12. Outside any if it stays empty and no guard is written.
        if (!guard.empty()) guard.insert(guard.begin(), {OpIfGuard, static_cast<int32_t>(guard.size())});
        // Taken before compiling, to tell a block that is itself faulty or follows an error from
        // one that may get listeners.
        const bool before = ErrorFlag != 0;
        const size_t pos = part->CodeWords.size();
        const int used = IsEquation(tokens, k) ? CompileEquation(part, tokens, readSet, k, guard, true)
                                               : CompileStatement(part, tokens, readSet, k, guard);
        record(pos, readSet, !before && !ErrorFlag);
        // Moves on by at least one token, so the walk ends whatever the token is.
        k += std::max(used, 1);
        closeIf(k);
    }
    // Conditions still on the stack had their message already; open braces have not.
    if (std::find(stack.begin(), stack.end(), kBlockOpen) != stack.end())
        AddCompileError(part, n - 1, kMsgBraces);
}
