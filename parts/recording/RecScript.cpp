// The recording's script text: the events written as assignments and waits, one statement a
// line, and read back with the script language's tokenizer.
//
//   // 
//   // 記録作成 2024/05/01 10:20:30(1.25秒)
//   // 
//   ball/@x=120;          a part's property ("#=" means the same as "=")
//   #25;                  a wait of 25 ticks (waits in a row add up)
//   count=3;              a value cell of the recorded part ("#=": only the elements written)
//   ball/v#=D2;           a value given by payload 2 of "!1"
//   +qv=D3;               board drawing, payload 3
//   #-40;                 a pause point
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "model/Convert.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "script/Prog.h"
#include "script/TokenTable.h"

namespace {

// Words the tokenizer classed as functions, commands or type names are accepted too, so a part or
// variable that shares such a word can still be named in a script. Tokens without text are
// refused, so a target name has a first character to test for "@".
bool IsNameToken(const TToken& t) {
    switch (t.Kind()) {
    case tkName:
    case tkIndexedName:
    case tkPartFunc:
    case tkFunction:
    case tkCommand:
    case tkTypeInt:
    case tkTypeDouble:
    case tkTypeString: return !t.Text.empty();
    default: return false;
    }
}

// Both token kinds count, because whether a sign is unary or binary depends on the tokens before
// it, which does not matter here.
bool IsPlus(const TToken& t) { return t.Kind() == tkUnaryPlus || t.Kind() == tkBinaryPlus; }
bool IsMinus(const TToken& t) { return t.Kind() == tkUnaryMinus || t.Kind() == tkBinaryMinus; }

// "D" + n (or "d"), n written as the writer writes it: decimal digits without sign or leading
// zeros. Returns -1 when the text is no payload reference.
int64_t PayloadRef(const std::string& text) {
    if (text.size() < 2 || (text[0] != 'D' && text[0] != 'd')) return -1;
    // "D0" passes, while "D01" is refused as a form the writer never produces.
    if (text.size() > 2 && text[1] == '0') return -1;
    int64_t n = 0;
    for (size_t k = 1; k < text.size(); ++k) {
        // The bound is tested before the digit is added, so n never exceeds 1000000009 and the
        // later cast to uint32_t loses nothing.
        if (text[k] < '0' || text[k] > '9' || n > 100000000) return -1;
        n = n * 10 + (text[k] - '0');
    }
    return n;
}

std::string FormatNumber(double v) {
    char buf[40];
    // Fifteen significant digits keep the text short: 0.1 is written as "0.1". The last bits of a
    // computed value may be rounded away, so 0.1 + 0.2 is written as "0.3".
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing.

std::string TRecObjData::ValueText(uint32_t code, uint32_t value) const {
    const uint32_t datum = RecValue::Datum(value);
    switch (RecValue::Type(value)) {
    // Small integers are stored with 0x10000 added so that negative ones fit an unsigned field:
    // datum 65656 gives "120" and datum 65535 gives "-1".
    case rvSmallInt: return std::to_string(int64_t(datum) - 0x10000);
    // An index past the end of the table gives empty text instead of a read outside it; strings
    // below do the same.
    case rvDouble: return datum < DoubleTable.size() ? FormatNumber(DoubleTable[datum]) : std::string();
    case rvString: return datum < StringTable.size() ? "\"" + EscapeStringLiteral(StringTable[datum]) + "\"" : std::string();
    case rvPayload: return "D" + std::to_string(datum);
    case rvChildState: {
        // The written value comes from the event's code alone; the datum is not used.
        const int c = RecCode::Code(code);
        return c == 6 || c == 8 ? "1" : "0";
    }
    default: return std::string();
    }
}

std::string TRecObjData::ToScript() {
    // Must run before any path is written: a cell loaded before its part was known has no part
    // yet, and the path is built from that part.
    BindTargets();
    // Paths are written relative to the owner's parent, the same part from which ParseScript
    // resolves them. An owner without a parent serves as its own root here, but such a script is
    // refused on reading.
    TObj* root = Owner->Parent ? Owner->Parent : Owner;
    TargetRoot = TObjWatch(root);
    if (IsEmpty()) return std::string();
    // The length saturates: a damaged list of long waits may add up beyond 32 bits.
    int64_t total = 0;
    std::string body;
    TProgF& prog = ProgF();
    for (const TRecEvent& e : EventList) {
        // Code 0 without a target marks a pure wait, whose value is a signed tick count. A
        // negative count is a pause point and still adds its size to the length: -40 adds 40.
        if (e.Code == 0 && e.Target.IsNone()) {
            const int32_t ticks = int32_t(e.Value);
            body += "#" + std::to_string(ticks) + ";\r\n";
            // Widened before the sign is changed, since the smallest 32-bit value has no positive
            // 32-bit twin.
            total += ticks < 0 ? -int64_t(ticks) : int64_t(ticks);
            continue;
        }
        // An event carries the wait that precedes it, so its "#n;" line goes out before its
        // assignment. The wait is counted even when the target is gone, which keeps later events
        // at their times.
        const int wait = RecCode::Wait(e.Code);
        total += wait;
        if (wait != 0) body += "#" + std::to_string(wait) + ";\r\n";
        const std::string value = ValueText(e.Code, e.Value);
        if (RecCode::IsCell(e.Code)) {
            // A cell whose part went writes only its wait.
            TValData* cell = e.Target.GetCell();
            if (!cell) continue;
            // For a cell event the code is no property number: non-zero means that only the
            // written elements are set, hence "#=".
            body += TObj::GetPathBelow(e.Target.Part(), root) + GetValueName(cell) +
                    (RecCode::Code(e.Code) ? "#=" : "=") + value + ";\r\n";
        } else if (RecCode::Code(e.Code) == RecCode::BoardDrawing) {
            // No path is written, as the reader always assigns board drawing to the document's
            // root part.
            body += "+qv=" + value + ";\r\n";
        } else if (TObj* part = e.Target.Part()) {
            body += TObj::GetPathBelow(part, root) + prog.GetSysVarName(RecCode::Code(e.Code)) + "=" + value + ";\r\n";
        }
    }
    TotalTicks = int32_t(std::min<int64_t>(total, INT32_MAX));
    char date[64], time[64], length[64];
    // The arrays are not in printing order: the date is held as year, day, month, and the time as
    // minute, hour, an unused element, second.
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", StartDate[0], StartDate[2], StartDate[1]);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", StartTime[1], StartTime[0], StartTime[3]);
    // A tick is a hundredth of a second, so 125 ticks are shown as 1.25.
    std::snprintf(length, sizeof length, "(%.2f秒)", TotalTicks * 0.01);
    return "// \r\n// 記録作成 " + std::string(date) + " " + time + length + "\r\n// \r\n" + body;
}

// ---------------------------------------------------------------------------------------------
// Reading.

void TRecObjData::ScriptError(const std::vector<int>& starts, int token, const std::string& message) {
    ScriptErrorFlag = true;
    // The marked length runs from this token's start to the next token's start, so blanks between
    // them are included: starts 4 and 9 give 5. The last token, or an index outside the list,
    // gives 0.
    const int length = token >= 0 && size_t(token) + 1 < starts.size() ? starts[size_t(token) + 1] - starts[size_t(token)] : 0;
    ProgF().AddRecScriptMsg(Owner, ScriptText, token, message.empty() ? "文法エラーがあります。" : message, length);
}

// Payloads are left alone, because the script refers to them by number and ParseScript checks each
// reference against the list.
void TRecObjData::ClearEvents() {
    EventList.clear();
    DoubleTable.clear();
    DoubleCapacity = 0;
    StringTable.clear();
    // Set even though the list is empty, so that Flush stores a count of 0 rather than the -1 that
    // means no message list.
    HasScriptMessages = true;
    ScriptMessages.clear();
}

void TRecObjData::FromScript() {
    ClearEvents();
    TTokenList tokens;
    TProgF& prog = ProgF();
    prog.Tokenize(Owner, ScriptText, tokens);
    // Reset after tokenizing, so that a flag raised there does not outlast it.
    prog.ErrorFlag = 0;
    std::vector<int> starts;
    starts.reserve(tokens.size());
    for (const TToken& t : tokens) starts.push_back(t.Pos);
    ParseScript(tokens, starts);
    if (IsEmpty()) {
        EventList.clear();
        EventList.push_back(TRecEvent{});
    }
    // While playing, the state stays as it is and the owner is not marked as modified; only the
    // events are replaced.
    if (RecState != rsPlaying) {
        RecState = IsEmpty() ? rsIdle : rsRecorded;
        TObj::SetModified(Owner, kAllChanged);
    }
}

void TRecObjData::ParseScript(const TTokenList& tokens, const std::vector<int>& starts) {
    EventList.clear();
    DoubleTable.clear();
    DoubleCapacity = kTableStep;
    DoubleTable.reserve(size_t(DoubleCapacity));
    StringTable.clear();
    // Ticks waited since the last stored entry. A statement that fails leaves them untouched, so
    // the next good event still happens at its proper time.
    int32_t pending = 0;
    TObj* base = Owner->Parent;
    if (!base) {
        ScriptError(starts, 0, "記録対象となる親部品がないため記録や再生が出来ません。");
        return;
    }
    TObj* docRoot = Owner->Root ? Owner->Root : Owner;
    const int n = int(tokens.size());
    // Stands in for tokens outside the list, so the look-ahead below needs no bounds checks.
    static const TToken kEnd;
    auto at = [&](int i) -> const TToken& { return i >= 0 && i < n ? tokens[size_t(i)] : kEnd; };
    auto isSemicolon = [&](int i) { return at(i).Kind() == tkSemicolon; };
    // Parts already found in this parse, keyed by the whole path so far with its trailing "/", so
    // equal names under different parents stay apart.
    std::map<std::string, TObj*> paths;

    // Flushes the pending wait as a wait entry of its own when it is too long for an event.
    auto flushLongWait = [&] {
        // A wait of exactly MaxWait still fits into the event's code. A longer one goes ahead as
        // its own entry, and the event then carries 0.
        if (pending > RecCode::MaxWait) {
            EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(pending)});
            pending = 0;
        }
    };
    // Skips to the token after the next ";" (error recovery).
    auto recover = [&](int i) {
        while (i < n && !isSemicolon(i)) ++i;
        ScriptErrorFlag = false;
        // Without a further ";" the result lies past n, which ends the main loop.
        return i + 1;
    };

    // Where a path or a target name should go on: a ";" ends the statement silently, anything
    // else is an error.
    auto endOrFail = [&](int& at_, bool& ended, bool& failed) {
        if (isSemicolon(at_)) {
            ended = true;
            ++at_;
        } else {
            ScriptError(starts, at_, "設定する変数が見つかりません。");
            failed = true;
        }
    };

    int i = 0;
    while (i < n) {
        const TToken& first = at(i);
        if (isSemicolon(i)) {
            ++i;
        } else if (IsNameToken(first)) {
            // ---- an assignment: path, target name, "=" or "#=", value
            TObj* part = base;
            std::string pathText;
            int nameAt = -1;
            bool elements = false;
            bool failed = false, ended = false;
            // For "ball/@x=120;" the first round sees "/" after "ball" and steps into that child;
            // the second takes "@x" as the target name and "=" after it, leaving i at 120.
            while (true) {
                if (!IsNameToken(at(i))) {
                    endOrFail(i, ended, failed);
                    break;
                }
                if (at(i + 1).Kind() == tkDiv) {
                    const std::string& name = at(i).Text;
                    pathText += name + "/";
                    auto cached = paths.find(pathText);
                    if (cached != paths.end()) {
                        part = cached->second;
                    } else {
                        TObj* child = nullptr;
                        // Among children of the same name the first one wins.
                        for (TObj* c : part->Children)
                            if (c && c->Name == name) {
                                child = c;
                                break;
                            }
                        if (!child) {
                            ScriptError(starts, i, "部品名 " + name + " が見つかりません。");
                            failed = true;
                            break;
                        }
                        paths.emplace(pathText, child);
                        part = child;
                    }
                    i += 2;
                    continue;
                }
                nameAt = i++;
                if (at(i).Kind() == tkAssign) {
                    // Both forms arrive as the same token kind, so only the text tells them apart.
                    elements = at(i).Text == "#=";
                    ++i;
                } else {
                    endOrFail(i, ended, failed);
                }
                break;
            }
            if (ended) continue;
            if (failed) {
                i = recover(i);
                continue;
            }
            // The target: a property by its "@"-name, or an own variable of the part.
            const std::string& name = at(nameAt).Text;
            int code = 0;
            TValData* cell = nullptr;
            if (name[0] == '@') {
                code = ProgF().GetSysVarCode(name);
                if (code == 0) {
                    ScriptError(starts, nameAt, "設定する変数が見つかりません。");
                    i = recover(i);
                    continue;
                }
            } else {
                // The table holds pairs: flags and name in one entry, the holder in the next. A
                // variable not found is reported only after the value has been read, so a bad
                // value is reported first and a statement gets one message.
                const auto& vt = part->ValTable;
                for (size_t k = 0; k + 1 < vt.size(); k += 2)
                    if (IsOwnVariableEntry(vt[k].Flags) && vt[k].Text == name && vt[k + 1].Holder) {
                        cell = static_cast<TValData*>(vt[k + 1].Holder);
                        break;
                    }
            }
            // The value.
            bool negative = false;
            if (IsMinus(at(i))) {
                negative = true;
                ++i;
            }
            const TToken& v = at(i);
            // Read first, stored once the statement is known to be whole.
            enum { vNone, vNumber, vText, vPayload } kind = vNone;
            double number = 0.0;
            int64_t ref = -1;
            if (v.Kind() == tkIntConst) {
                // Decimal is tried first, so "010" is 10 and not octal 8. A result of zero is read
                // again by prefix: "0x1F" stops at 0 in decimal and then gives 31.
                number = double(std::strtoll(v.Text.c_str(), nullptr, 10));
                if (number == 0.0) number = double(uint32_t(std::strtoull(v.Text.c_str(), nullptr, 0)));
                if (negative) number = -number;
                kind = vNumber;
            } else if (v.Kind() == tkDoubleConst) {
                number = TextToNumber(v.Text);
                if (negative) number = -number;
                kind = vNumber;
            } else if (v.Kind() == tkStringConst) {
                if (negative)
                    ScriptError(starts, i, "文字列定数にマイナスは付けられません。");
                else
                    kind = vText;
            } else if (IsNameToken(v) && (ref = PayloadRef(v.Text)) >= 0) {
                // Numbering starts at 0, so "D2" needs at least three payloads.
                if (ref >= int64_t(Payloads.size()))
                    ScriptError(starts, i, "ﾃﾞｰﾀ D" + std::to_string(ref) + " が記録ﾃﾞｰﾀにありません。");
                else
                    kind = vPayload;
            } else {
                ScriptError(starts, i, "設定する値が見つかりません。");
            }
            if (kind == vNone) {
                i = recover(i);
                continue;
            }
            ++i;
            if (code == 0 && !cell) {
                ScriptError(starts, nameAt, "設定する変数が見つかりません。");
                i = recover(i);
                continue;
            }
            const uint32_t value = kind == vNumber ? EncodeNumber(number)
                                   : kind == vText ? EncodeText(v.Text)
                                                   : RecValue::Make(rvPayload, uint32_t(ref));
            flushLongWait();
            if (cell)
                EventList.push_back(TRecEvent{TRecTarget::OfCell(cell, part),
                                              RecCode::Make(true, pending, 0, elements ? 1 : 0), value});
            else
                EventList.push_back(TRecEvent{TRecTarget::OfPart(part), RecCode::Make(false, pending, RecCode::NoPage, code), value});
            pending = 0;
        } else if (IsPlus(first)) {
            // ---- board drawing: "+qv=D" n
            const TToken& word = at(i + 1);
            // Only ASCII letters are folded, so "+QV=D3" is accepted as well.
            std::string lower = word.Text;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            if (!IsNameToken(word) || lower != "qv") {
                ScriptError(starts, i + 1, "+の後の " + word.Text + " に一致する単語が見つかりません。");
                i = recover(i + 1);
                continue;
            }
            if (at(i + 2).Kind() != tkAssign) {
                ScriptError(starts, i + 2, "+qvの後の=がありません。");
                i = recover(i + 2);
                continue;
            }
            const int64_t ref = IsNameToken(at(i + 3)) ? PayloadRef(at(i + 3).Text) : -1;
            if (ref < 0) {
                ScriptError(starts, i + 3, "+qvに設定する値が見つかりません。");
                i = recover(i + 3);
                continue;
            }
            if (ref >= int64_t(Payloads.size())) {
                ScriptError(starts, i + 3, "ﾃﾞｰﾀ D" + std::to_string(ref) + " が記録ﾃﾞｰﾀにありません。");
                i = recover(i + 3);
                continue;
            }
            flushLongWait();
            EventList.push_back(TRecEvent{TRecTarget::OfPart(docRoot), RecCode::Make(false, pending, 0, RecCode::BoardDrawing),
                                          RecValue::Make(rvPayload, uint32_t(ref))});
            pending = 0;
            // Passes "+", "qv", "=" and "D3"; the main loop consumes the ";".
            i += 4;
        } else if (first.Kind() == tkHash) {
            // ---- a wait, or a pause point
            if (at(i + 1).Kind() == tkIntConst) {
                // "#25;#10;" leaves 35 pending, to be carried by the next event.
                pending = int32_t(std::min<int64_t>(int64_t(pending) + std::strtoll(at(i + 1).Text.c_str(), nullptr, 10),
                                                     INT32_MAX));
                i += 2;
            } else if (IsMinus(at(i + 1)) && at(i + 2).Kind() == tkIntConst) {
                // The pending wait is stored first, otherwise the pause would move ahead of it.
                if (pending != 0) EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(pending)});
                pending = 0;
                const int64_t ticks = std::min<int64_t>(std::strtoll(at(i + 2).Text.c_str(), nullptr, 10), INT32_MAX);
                // "#-40" is stored as 4294967256, which ToScript casts back to -40. The cap above
                // keeps the negated count within 32 bits.
                EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(int32_t(-ticks))});
                i += 3;
            } else {
                ScriptError(starts, i + 1, "#の後に数値がありません。");
                i = recover(i + 1);
            }
        } else {
            // A token that cannot begin a statement is passed over without a message.
            ++i;
        }
    }
    // A wait at the end has no event to carry it; its own entry keeps the recording's full length.
    if (pending != 0) EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(pending)});
}
