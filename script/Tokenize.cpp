// Tokenizer: characters to tokens, context classes, range colons; the "[" rule; name-number
// expansion; the editor's queries on the cached token list.
//
// The scan runs over UTF-16 text so that token positions are character positions as the
// editor counts them.
#include <cstdlib>

#include "script/Prog.h"
#include "script/Utf8.h"
#include "model/Obj.h"

namespace {

// Decodes UTF-8 into UTF-16. A stray or cut-off lead byte gives one U+FFFD and advances one byte,
// so the loop makes progress on every input.
std::u16string ToU16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6 && i + 1 < n) {
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if ((c >> 4) == 0xE && i + 2 < n) {
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < n) {
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu);
            len = 4;
        }
        // Reject malformed continuation bytes.
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                // Only the lead byte is given up; the next byte is decoded afresh. The bytes E3 41
                // become U+FFFD and "A", so a delimiter after a broken sequence is not lost.
                cp = 0xFFFD;
                len = 1;
                break;
            }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        if (cp >= 0x10000) {
            // Characters above U+FFFF take two units and so count as two positions: U+1F600 leaves
            // 0xF600, which splits into D83D and DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// The reverse of ToU16: a surrogate pair is joined into one character, and a surrogate without its
// partner becomes U+FFFD, so the result holds no encoded surrogates.
std::string ToU8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// Trim of characters up to and including blank at both ends.
std::u16string Trim(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] <= u' ') ++a;
    while (b > a && s[b - 1] <= u' ') --b;
    return s.substr(a, b - a);
}

bool IsDelimiter(char16_t c) {
    switch (c) {
        case u'?': case u'"': case u';': case u':': case u'+': case u'-': case u'*': case u'/':
        case u'%': case u'#': case u',': case u'!': case u'=': case u'<': case u'>': case u'&':
        case u'|': case u'^': case u'~': case u'(': case u')': case u'[': case u']': case u'{':
        case u'}': case u' ':
            return true;
        default:
            return false;
    }
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    return -1;
}

// Value of a decimal integer text within -2147483647 .. 2147483647; false when the text is no
// decimal integer or lies outside.
bool DecimalInRange(const std::string& s, bool& isInteger) {
    // Kept apart from the return value so that the caller can tell a number that is too large from
    // text that is no integer: "3000000000" returns false with isInteger true, "12a" returns false
    // with isInteger false.
    isInteger = false;
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
    if (i >= s.size()) return false;
    long double v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        if (v > 1e12L) v = 1e12L;  // saturate: beyond the range anyway
    }
    isInteger = true;
    if (neg) v = -v;
    return v >= -2147483647.0L && v <= 2147483647.0L;
}

// The third pass of Tokenize uses this to see whether a range colon already has its left bound;
// CanStartOperand does the same for the right one.
bool CanEndOperand(int k) {
    return k == tkName || k == tkIndexedName || k == tkIntConst || k == tkDoubleConst ||
           k == tkStringConst || k == tkCloseParen || k == tkCloseBracket;
}

bool CanStartOperand(int k) {
    // These tests rely on the numbering of TokenKind: the kinds from tkUnaryPlus to tkUnaryQQ (26
    // to 30) must stay contiguous.
    return (k >= tkName && k <= 8) || (k >= tkUnaryPlus && k <= tkUnaryQQ) || k == tkIntConst ||
           k == tkDoubleConst || k == tkStringConst || k == tkOpenParen || k == tkHash;
}

}  // namespace

// Other sources use this same conversion to edit a script by token position: ConvertOldStrPlus
// indexes the converted text with Pos - 1, which fits only if both decode alike.
std::u16string ToUtf16(const std::string& s) { return ToU16(s); }
std::string FromUtf16(const std::u16string& s) { return ToU8(s); }

// Carriage returns in a token text (they do not count in editor lengths).
static int CountCR(const std::u16string& s) {
    size_t p = s.find(u'\r');
    if (p == std::u16string::npos) return 0;
    int n = 0;
    for (size_t i = p; i < s.size(); ++i)
        if (s[i] == u'\r') ++n;
    return n;
}

// Puts the part's name before a variable that starts with digits and moves the digits to the end.
// In a part named Box, "@12" becomes "Box_12", "@@3abc" becomes "@@Box_abc_3" and "Root@0" becomes
// "Root@Box". Text without "@", or without a digit right after the prefix, comes back unchanged.
std::string TProgF::ExpandNameNumber(const std::string& text, TObj* part) const {
    std::string prefix, var;
    bool own = false;
    if (text.rfind("@@", 0) == 0) {
        prefix = "@@";
        var = text.substr(2);
    } else if (!text.empty() && text[0] == '@') {
        size_t second = text.find('@', 1);
        if (second != std::string::npos) {
            prefix = text.substr(0, second + 1);
            var = text.substr(second + 1);
        } else {
            own = true;
            var = text.substr(1);
        }
    } else {
        size_t at = text.find('@');
        if (at == std::string::npos) return text;
        prefix = text.substr(0, at + 1);
        var = text.substr(at + 1);
    }
    size_t nd = 0;
    while (nd < var.size() && var[nd] >= '0' && var[nd] <= '9') ++nd;
    if (nd == 0) return text;
    std::string digits = var.substr(0, nd);
    std::string rest = var.substr(nd);
    if (!rest.empty()) rest = "_" + rest;
    // A number made up only of zeros stands for the bare name, so no suffix is added.
    bool zero = digits.find_first_not_of('0') == std::string::npos;
    std::string name = part ? part->Name : std::string();
    std::string out = (own ? std::string() : prefix) + name + rest;
    if (!zero) out += "_" + digits;
    return out;
}

// Scans the characters into raw tokens, classifies each by the token table, then corrects the
// kinds by their neighbours and completes the range colons. An empty givenText means the part's
// own script. The old contents of tokens are dropped even when the text is blank, which returns 0.
int TProgF::Tokenize(TObj* part, const std::string& givenText, TTokenList& tokens) {
    tokens.clear();
    std::u16string s = ToU16(givenText.empty() ? (part ? part->ScriptSource : std::string())
                                               : givenText);
    if (Trim(s).empty()) return 0;
    // The return value includes these three blanks, so the script "a" returns 4.
    s += u"   ";
    const size_t len = s.size();
    // Reading past the end gives NUL, so the lookaheads below need no bounds check of their own.
    auto at = [&](size_t i) -> char16_t { return i < len ? s[i] : u'\0'; };

    // ---- first pass: characters to tokens
    struct Raw {
        std::u16string text;
        size_t start;
        bool isString;
        // Counts the source characters, quotes and escapes included, while text holds the decoded
        // content: "\n" in quotes has a sourceLength of 4 and a text of one character.
        size_t sourceLength;
    };
    std::vector<Raw> raw;
    // Grows in step with raw: each push to one is paired with a push to the other, so one index
    // serves both.
    std::vector<std::string> pendingError;  // per token: message to report after it
    std::string pending;

    size_t i = 0;
    while (i < len) {
        // Skip blanks and control characters before a token.
        while (i < len && s[i] <= u' ') ++i;
        if (i >= len) break;
        size_t start = i;
        char16_t c = s[i];

        if (c == u'"') {
            // String constant.
            std::u16string content;
            ++i;
            bool closed = false;
            while (i < len) {
                char16_t ch = s[i];
                if (ch == u'"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (ch == u'\\' && i + 1 < len) {
                    char16_t e = s[i + 1];
                    i += 2;
                    switch (e) {
                        case u'n': content.push_back(u'\n'); break;
                        case u'r': content.push_back(u'\r'); break;
                        case u't': content.push_back(u'\t'); break;
                        case u'x': {
                            // Two characters are consumed, and they add a character only if both
                            // are hex digits: \x41 gives 4 * 16 + 1 = 65, "A".
                            int h1 = HexValue(at(i)), h2 = HexValue(at(i + 1));
                            size_t take = std::min<size_t>(2, len - i);
                            i += take;
                            if (take == 2 && h1 >= 0 && h2 >= 0)
                                content.push_back(static_cast<char16_t>(h1 * 16 + h2));
                            break;
                        }
                        default: content.push_back(e); break;
                    }
                    continue;
                }
                content.push_back(ch);
                ++i;
            }
            // An unclosed string runs to the end of the text and still becomes a token, so the
            // later passes find an operand in its place; the message waits until all tokens are
            // classified.
            if (!closed) pending = "文字列が\"で閉じていません。";
            raw.push_back({content, start, true, i - start});
            pendingError.push_back(pending);
            pending.clear();
            continue;
        }

        std::u16string tok;
        if (IsDelimiter(c)) {
            tok.push_back(c);
            ++i;
            // Comments.
            if (c == u'/' && at(i) == u'*') {
                int depth = 1;
                ++i;
                while (i < len && depth > 0) {
                    if (s[i] == u'/' && at(i + 1) == u'*') {
                        ++depth;
                        i += 2;
                    } else if (s[i] == u'*' && at(i + 1) == u'/') {
                        --depth;
                        i += 2;
                    } else {
                        ++i;
                    }
                }
                continue;
            }
            if (c == u'/' && at(i) == u'/') {
                while (i < len && s[i] != u'\n') ++i;
                continue;
            }
            // Operators of several characters.
            char16_t n1 = at(i);
            // Takes the three characters of forms such as "=+=" as one token. The closing "=" is
            // required, so "a=-1" still scans as "=" followed by "-".
            if (c == u'=' && n1 != u'=' && std::u16string_view(u"+-*/&^|%").find(n1) !=
                                               std::u16string_view::npos && at(i + 1) == u'=') {
                tok.push_back(n1);
                tok.push_back(u'=');
                i += 2;
            } else if (n1 == u'=' &&
                       std::u16string_view(u"=!><+-*/&^|%#").find(c) != std::u16string_view::npos) {
                tok.push_back(u'=');
                ++i;
            } else if (n1 == c &&
                       std::u16string_view(u"!&|?<>").find(c) != std::u16string_view::npos) {
                tok.push_back(c);
                ++i;
                if ((c == u'<' || c == u'>') && at(i) == u'=') {
                    tok.push_back(u'=');
                    ++i;
                }
            }
        } else {
            // A run of non-delimiters; control characters do not end it.
            while (i < len && (s[i] < u' ' || !IsDelimiter(s[i]))) tok.push_back(s[i++]);
            // Exponent of a number: "1.5e-3" is one token.
            for (;;) {
                // Applies only to a run that starts like a number and ends in "e" or "E" just
                // before a sign and a digit. The test for "x" keeps hex apart: "0x1e+2" stays the
                // sum of 0x1e and 2.
                if (tok.empty() || !(IsDigit(tok[0]) || tok[0] == u'.')) break;
                char16_t last = tok.back();
                if (last != u'e' && last != u'E') break;
                if ((at(i) == u'+' || at(i) == u'-') && IsDigit(at(i + 1)) &&
                    tok.find(u'x') == std::u16string::npos && tok.find(u'X') == std::u16string::npos) {
                    tok.push_back(s[i++]);
                    while (i < len && (s[i] < u' ' || !IsDelimiter(s[i]))) tok.push_back(s[i++]);
                    continue;
                }
                break;
            }
            // Control characters do not end the run, so a word at the end of a line carries its
            // line break, which would make the table lookup fail. The token starts at a visible
            // character, so only its end is cut and start stays right.
            tok = Trim(tok);
        }
        raw.push_back({tok, start, false, i - start});
        pendingError.push_back(pending);
        pending.clear();
    }

    // Classification.
    auto nextNonBlank = [&](size_t from) -> char16_t {
        while (from < len && s[from] <= u' ') ++from;
        return at(from);
    };
    tokens.reserve(raw.size());
    for (size_t k = 0; k < raw.size(); ++k) {
        const Raw& r = raw[k];
        TToken t;
        t.Pos = static_cast<int>(r.start) + 1;
        if (r.isString) {
            t.Text = ToU8(r.text);
            t.Def = StringConstDef;
            tokens.push_back(std::move(t));
            continue;
        }
        std::string text = ToU8(r.text);
        // The table holds "@" words without a path, so "@Root@P" is looked up as "@P", while the
        // token keeps its full text. Words with a path but no leading "@" are looked up whole
        // here; the second pass tries their "@" part when "(" follows.
        std::string key = text;
        if (!text.empty() && text[0] == '@') {
            size_t second = text.find('@', 1);
            if (second != std::string::npos) key = text.substr(second);
        }
        const TokenDef* def = TokenTable.Lookup(key);
        if (def && def->Kind == tkFunction) {
            // Functions only where "(" follows; otherwise the word is a name.
            size_t after = r.start + r.text.size();
            if (nextNonBlank(after) != u'(') def = nullptr;
        }
        t.Text = text;
        if (def) {
            t.Def = def;
        } else if (!text.empty() && (IsDigit(r.text[0]) || r.text[0] == u'.')) {
            // The order of the tests matters: a number-like word with "@" is a name, and hex must
            // be recognised before the search for "e" and "E", or 0x1E would become a double. A
            // decimal integer beyond the int range, such as 2147483648, becomes a double constant.
            if (text.find('@') != std::string::npos) {
                t.Def = NameDef;
            } else if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
                t.Def = IntConstDef;
            } else if (text.find_first_of(".eE") != std::string::npos) {
                t.Def = DoubleConstDef;
            } else {
                bool isInteger = false;
                bool inRange = DecimalInRange(text, isInteger);
                t.Def = (isInteger && !inRange) ? DoubleConstDef : IntConstDef;
            }
        } else if (text.find('@') != std::string::npos) {
            t.Text = ExpandNameNumber(text, part);
            t.Def = NameDef;
        } else {
            t.Def = NameDef;
        }
        tokens.push_back(std::move(t));
    }
    // The index passed on counts the tokens as scanned, before the third pass inserts any.
    for (size_t k = 0; k < pendingError.size(); ++k)
        if (!pendingError[k].empty())
            Report(part, givenText, static_cast<int>(k), pendingError[k],
                   static_cast<int>(raw[k].sourceLength));

    // ---- second pass: context
    std::vector<int> origKind(tokens.size());
    // The pass replaces Defs while it looks at neighbours, so it decides by this copy of the kinds
    // from the classification. Whatever reorders tokens has to reorder the copy too.
    for (size_t k = 0; k < tokens.size(); ++k) origKind[k] = tokens[k].Kind();
    // In "a[x?1:2:5]" the "[" opens a new count, "?" raises it to 1, the first colon brings it
    // back to 0 and the second, finding 0, becomes a range colon. The bottom entry is never
    // popped, so back() stays valid even with surplus closing brackets.
    std::vector<int> questions{0};  // "?" open per bracket level
    for (size_t k = 0; k < tokens.size(); ++k) {
        TToken& t = tokens[k];
        const int kind = origKind[k];
        const int prev = k > 0 ? origKind[k - 1] : 0;
        if (kind == tkOpenParen || kind == tkOpenBracket) {
            questions.push_back(0);
        } else if (kind == tkCloseParen || kind == tkCloseBracket) {
            if (questions.size() > 1) questions.pop_back();
        } else if (kind == tkQuestion) {
            ++questions.back();
        } else if (kind == tkColon) {
            if (questions.back() == 0)
                t.Def = RangeColonDef;
            else
                --questions.back();
        }
        if (t.Text == "+" || t.Text == "-") {
            // A sign is binary only after something that can end an operand: in "a-1" the minus is
            // binary, in "a*-1" and at the start of the text it is unary. The table holds both
            // forms under one text, so the lookup alone cannot choose.
            bool binary = prev == tkName || prev == tkIndexedName || prev == tkIntConst ||
                          prev == tkDoubleConst || prev == tkStringConst || prev == tkCloseParen ||
                          prev == tkCloseBracket;
            if (t.Text == "+")
                t.Def = binary ? BinaryPlusDef : UnaryPlusDef;
            else
                t.Def = binary ? BinaryMinusDef : UnaryMinusDef;
        }
        if (k > 0 && (prev == tkPartFunc || prev == tkFunction || prev == tkCommand) &&
            kind != tkOpenParen && !(t.Text == "+" || t.Text == "-")) {
            // A callable word without "(" after it is an ordinary reference, indexed if "["
            // follows. A sign after it leaves its definition as it was.
            tokens[k - 1].Def = kind == tkOpenBracket ? IndexedNameDef : NameDef;
        }
        if (k > 0 && kind == tkOpenParen && prev == tkName) {
            TToken& nameTok = tokens[k - 1];
            // A name before "(" is a call to a part function, unless the text from its first "@"
            // is a command: "Box@Word(" is looked up as "@Word". Names with "@" at the very start
            // were already looked up during classification.
            nameTok.Def = PartFuncDef;
            size_t atPos = nameTok.Text.find('@');
            if (atPos != std::string::npos && atPos >= 1) {
                const TokenDef* d = TokenTable.Lookup(std::string_view(nameTok.Text).substr(atPos));
                if (d && d->Kind == tkCommand) nameTok.Def = d;
            }
        }
        if (k > 0 && kind == tkQuestion && origKind[k - 1] == tkUnaryQQ) {
            std::swap(tokens[k - 1].Text, tokens[k].Text);
            std::swap(tokens[k - 1].Def, tokens[k].Def);
            std::swap(tokens[k - 1].Pos, tokens[k].Pos);
            std::swap(origKind[k - 1], origKind[k]);
        }
    }

    // ---- third pass: range colons
    std::vector<int> openers;  // innermost unclosed bracket kinds
    TTokenList out;
    out.reserve(tokens.size());
    for (size_t k = 0; k < tokens.size(); ++k) {
        TToken& t = tokens[k];
        const int kind = t.Kind();
        if (kind == tkOpenParen || kind == tkOpenBracket || kind == tkOpenBrace) {
            openers.push_back(kind);
        } else if (kind == tkCloseParen || kind == tkCloseBracket || kind == tkCloseBrace) {
            if (!openers.empty()) openers.pop_back();
        } else if (kind == tkRangeColon) {
            if (openers.empty() || openers.back() != tkOpenBracket) {
                t.Def = ColonDef;
            } else {
                int before = out.empty() ? 0 : out.back().Kind();
                // A missing bound is filled with an empty string constant, so a range colon has an
                // operand on both sides: "a[:3]" reads as a, [, "", :, 3, ] and "a[:]" gets two
                // such constants. They take the position of the colon or of the token after it.
                if (!CanEndOperand(before)) out.push_back({"", StringConstDef, t.Pos});
                out.push_back(t);
                int after = k + 1 < tokens.size() ? tokens[k + 1].Kind() : 0;
                if (!CanStartOperand(after)) {
                    int pos = k + 1 < tokens.size() ? tokens[k + 1].Pos : t.Pos;
                    out.push_back({"", StringConstDef, pos});
                }
                // The colon is already in the output; falling through would add it a second time.
                continue;
            }
        }
        out.push_back(std::move(t));
    }
    tokens = std::move(out);
    return static_cast<int>(len);
}

// Replaces the definition of whatever stands before "[". CheckBracketUse accepts a tkName there
// but not a tkIndexedName, so it has to see the list before this has run.
void TProgF::SetIndexedNames(TTokenList& tokens) const {
    for (size_t k = 0; k + 1 < tokens.size(); ++k)
        if (tokens[k + 1].Kind() == tkOpenBracket) tokens[k].Def = IndexedNameDef;
}

void TProgF::CheckBracketUse(TObj* part, const TTokenList& tokens) {
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (tokens[k].Kind() != tkOpenBracket) continue;
        // A "[" at the very start has no token before it, gets 0 here and is reported as well.
        int prev = k > 0 ? tokens[k - 1].Kind() : 0;
        if (prev != tkCloseBracket && prev != tkName)
            AddCompileError(part, static_cast<int>(k), "\"[\"は、\"]\"か変数の後にしか書けません。");
    }
}

// ---- editor queries

void TProgF::TokenizeCached(TObj* part) {
    std::u16string text = ToU16(part ? part->ScriptSource : std::string());
    std::string name = part ? part->Name : std::string();
    // The name belongs to the key because ExpandNameNumber writes it into the tokens, so renaming
    // a part changes them even when its script stays the same. CacheValid tells a cached empty
    // script from a cache that was never filled.
    if (CacheValid && text == CacheText && name == CacheName) return;
    QuietTokenize = true;
    Tokenize(part, "", CacheTokens);
    QuietTokenize = false;
    // Tokenize marks only some of the names before "[", so the cached list needs this step before
    // the editor queries look at kinds.
    SetIndexedNames(CacheTokens);
    CacheText = text;
    CacheName = name;
    CacheValid = true;
}

void TProgF::FormDestroy() {
    CacheTokens.clear();
    CacheText.clear();
    // CacheName keeps its old value; with this flag cleared it is not compared again before the
    // next fill.
    CacheValid = false;
    DropErrorTokens();
}

// The flag is cleared together with the lists and texts it vouches for, so it cannot outlast them.
void TProgF::DropErrorTokens() {
    ErrorTokens.clear();
    ErrorTokensSource.clear();
    ErrorTokensName.clear();
    ErrorTokensText.clear();
    ErrorLineStarts.clear();
    ErrorTokensValid = false;
}

// Measures the token's Text, not its source: a string constant counts without its quotes and with
// its escapes decoded.
static int TokenLength16(const TToken& t) {
    std::u16string u = ToU16(t.Text);
    return static_cast<int>(u.size()) - CountCR(u);
}

// Gives the length of the first token that starts at or after the position. Tokens with empty
// text, such as the bounds added to ranges, are passed over.
int TProgF::GetTokenLength(TObj* part, int position) {
    TokenizeCached(part);
    for (const TToken& t : CacheTokens)
        if (!t.Text.empty() && t.Pos >= position) return TokenLength16(t);
    int textLen = static_cast<int>(CacheText.size());
    if (CacheTokens.empty()) return textLen;
    // With no such token, the result is the number of characters behind the first one of the last
    // token: a text of 10 characters whose last token has Pos 8 gives 2. A text without tokens
    // gives its whole length.
    return textLen - CacheTokens.back().Pos;
}

// Line and column (both from 1) of a 1-based position: a line feed starts a new line, carriage
// returns are not counted.
static int LineColumn(const std::u16string& text, int pos, bool countCR) {
    int line = 1, col = 1;
    for (int i = 0; i < pos - 1 && i < static_cast<int>(text.size()); ++i) {
        if (text[static_cast<size_t>(i)] == u'\n') {
            ++line;
            col = 1;
        } else if (countCR || text[static_cast<size_t>(i)] != u'\r') {
            ++col;
        }
    }
    return (line << 16) + col;
}

// Searches forward from the position and wraps round to the first match in the text when none
// follows. Names are compared with regard to case and in their expanded form, so "@12" in a part
// named Box is found as "Box_12". Without a match it returns -1 and leaves length untouched.
int TProgF::FindNextNameRef(TObj* part, int position, const std::string& name, int& length) {
    TokenizeCached(part);
    const TToken* first = nullptr;
    const TToken* next = nullptr;
    for (const TToken& t : CacheTokens) {
        int k = t.Kind();
        if (!(k == tkName || k == tkIndexedName || k == tkPartFunc || k == tkCommand)) continue;
        if (t.Text != name) continue;
        if (!first) first = &t;
        if (t.Pos > position) {
            next = &t;
            break;
        }
    }
    const TToken* hit = next ? next : first;
    if (!hit) return -1;
    length = TokenLength16(*hit);
    return LineColumn(CacheText, hit->Pos, true);
}

// Finds the "if" number n, counted from 0, and measures from it to the token behind its condition.
// In "if (a) b=1" the "if" has Pos 1 and b has Pos 8, so length is 7 and covers the blank after
// ")" too.
int TProgF::LocateIfCond(TObj* part, int n, int& length) {
    TokenizeCached(part);
    int seen = -1;
    for (size_t k = 0; k < CacheTokens.size(); ++k) {
        if (CacheTokens[k].Kind() != tkIf) continue;
        if (++seen != n) continue;
        const TToken& ifTok = CacheTokens[k];
        // Matching ")" of the "(" after the "if".
        size_t j = k + 1;
        int depth = 0;
        // The size of the list means "no closing parenthesis found"; length then falls back to the
        // end of the text.
        size_t close = CacheTokens.size();
        for (; j < CacheTokens.size(); ++j) {
            int kind = CacheTokens[j].Kind();
            if (kind == tkOpenParen) ++depth;
            else if (kind == tkCloseParen && --depth <= 0) {
                close = j;
                break;
            }
            // Depth is still 0 here only when the token after "if" is not "(", so the search stops
            // instead of running on into a later pair of parentheses.
            if (depth == 0) break;
        }
        if (close + 1 < CacheTokens.size())
            length = CacheTokens[close + 1].Pos - ifTok.Pos;
        else
            length = static_cast<int>(CacheText.size()) - 1 - ifTok.Pos;
        return LineColumn(CacheText, ifTok.Pos, true);
    }
    length = 0;
    return -1;
}
