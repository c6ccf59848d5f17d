// Upgrades of the scripts of documents written by older versions into the present syntax. The
// document reader runs them after reading the part tree and before building it.
//
// The name and "get" upgrades look for ASCII words in an upper-cased copy of the script and make
// the same replacement in the script at the same place. Upper-casing only ASCII letters keeps
// every byte where it was (a UTF-8 sequence never holds an ASCII byte), so both texts can be
// edited at one offset.
#include <cstring>
#include <string>
#include <string_view>

#include "script/Prog.h"
#include "model/MsgBox.h"
#include "model/Obj.h"

namespace {

std::string UpperAscii(const std::string& s) {
    std::string u = s;
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return u;
}

// The delimiter characters of the language, as the old "get" syntax was delimited (a tab or a
// line break does not delimit here).
bool IsGetDelimiter(char c) {
    return c != '\0' && std::strchr("?\";:+-*/%#,!=<>&|^~()[]{} ", c) != nullptr;
}

// Old names of the properties and their present names, tried in this order.
constexpr std::pair<std::string_view, std::string_view> kOldSysVarNames[] = {
    {"@PAGENO", "@P"}, {"@POSX", "@X"},   {"@POSY", "@Y"},     {"@MAGX", "@MX"}, {"@MAGY", "@MY"},
    {"@WIDTH", "@W"},  {"@HEIGHT", "@H"}, {"@DRAWRATE", "@R"}, {"@ANGLE", "@A"}, {"@TEXT", "@T"},
};

} // namespace

void TProgF::ConvertOldSysVarNames(TObj* part) {
    if (!part) return;
    std::string& script = part->ScriptSource;
    if (!script.empty()) {
        std::string upper = UpperAscii(script);
        // Every replacement shortens the text, so the passes end.
        for (bool changed = true; changed;) {
            changed = false;
            for (const auto& [from, to] : kOldSysVarNames) {
                const size_t at = upper.find(from);
                if (at == std::string::npos) continue;
                upper.replace(at, from.size(), to);
                script.replace(at, from.size(), to);
                changed = true;
            }
        }
    }
    for (TObj* c : part->Children)
        ConvertOldSysVarNames(c);
}

void TProgF::ConvertOldGetSyntax(TObj* part) {
    if (!part) return;
    std::string& script = part->ScriptSource;
    if (!script.empty()) {
        std::string upper = UpperAscii(script);
        for (size_t at = upper.find("GET"); at != std::string::npos; at = upper.find("GET", at)) {
            upper[at] = 'g'; // this place is not found again
            const bool before = at == 0 || IsGetDelimiter(upper[at - 1]);
            const bool after = at + 3 >= upper.size() || IsGetDelimiter(upper[at + 3]);
            if (!before || !after) continue;
            upper.replace(at, 3, 1, '#');
            script.replace(at, 3, 1, '#');
        }
        for (size_t at = upper.find(":="); at != std::string::npos; at = upper.find(":=", at)) {
            upper[at] = '#';
            script[at] = '#';
        }
    }
    for (TObj* c : part->Children)
        ConvertOldGetSyntax(c);
}

int TProgF::ConvertOldStrPlus(TObj* part, bool ask) {
    if (!part) return 1;
    TTokenList tokens;
    const bool quiet = QuietTokenize;
    QuietTokenize = true;
    Tokenize(part, "", tokens);
    QuietTokenize = quiet;
    std::u16string text;
    bool changed = false;
    for (size_t k = 1; k + 1 < tokens.size(); ++k) {
        if (tokens[k].Def != BinaryPlusDef) continue;
        if (tokens[k - 1].Kind() != tkStringConst && tokens[k + 1].Kind() != tkStringConst) continue;
        if (ask) {
            TObj* root = part->Root ? part->Root : part;
            if (!AskYesNo(
                    root->Name +
                    " 部品の古いバージョンの関係式において\r文字列定数の文字列加算に＋の演算子が使われ"
                    "ている可能性があります。\r+をカットした現バージョンの文字列加算の式に変換しますか？"))
                return -1; // asked before any change of this part
            ask = false;
        }
        if (!changed) text = ToUtf16(part->ScriptSource);
        const size_t at = size_t(tokens[k].Pos - 1);
        if (tokens[k].Pos >= 1 && at < text.size() && text[at] == u'+') {
            text[at] = u' ';
            changed = true;
        }
    }
    if (changed) part->ScriptSource = FromUtf16(text);
    // Each child starts from this part's answer state; a sibling's answer does not carry over.
    for (TObj* c : part->Children)
        if (ConvertOldStrPlus(c, ask) == -1) return -1;
    return 1;
}
