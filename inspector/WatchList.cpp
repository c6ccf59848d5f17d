/*
 * Keeps the set of watched properties and variables and prints the call stack when a reported
 * value is one of them. The set is an immutable list behind a shared pointer: readers take a
 * snapshot under the lock and search it unlocked, while writers publish a new list. Each toggle of
 * a part or clearing then calls UpdateInspectorWatch. TraceWatchedVar joins the two halves, asking
 * Matches first and calling PrintCallTrace on a hit.
 */
#include "inspector/WatchList.h"

#include <algorithm>

#include "inspector/InspectorWatch.h"

#include "model/Host.h"
#include "model/Obj.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Exec.h"
#include "script/Prog.h"

namespace {

// After the 101st printed frame the count exceeds 100, so one closing line ending in "..." follows
// and the trace stops.
constexpr int kMaxTraceLevels = 100;

std::string Trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '\n')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
    // For blank text a has reached the end and b stops there too, so the result is empty.
    return s.substr(a, b - a);
}

} // namespace

std::shared_ptr<const TWatchList::TKeys> TWatchList::Snapshot() const {
    std::lock_guard<std::mutex> hold(Lock);
    // The copied pointer keeps this list alive for the reader even if a writer replaces it
    // meanwhile.
    return Keys;
}

bool TWatchList::Empty() const {
    auto keys = Snapshot();
    return !keys || keys->empty();
}

bool TWatchList::IsWatchedProperty(TObj* part, int code) const {
    auto keys = Snapshot();
    if (!keys || !part) return false;
    // Code 0 marks a variable's key, so a query with code 0 finds nothing here.
    return std::any_of(keys->begin(), keys->end(),
                       [&](const TKey& k) { return k.Code == code && k.Code && k.Part.Get() == part; });
}

bool TWatchList::IsWatchedVariable(TObj* owner, const std::string& name) const {
    auto keys = Snapshot();
    if (!keys || !owner) return false;
    return std::any_of(keys->begin(), keys->end(),
                       [&](const TKey& k) { return !k.Code && k.Name == name && k.Part.Get() == owner; });
}

void TWatchList::Toggle(TObj* part, int code, const std::string& name) {
    if (!part) return;
    {
        // The inner block frees the lock before UpdateInspectorWatch runs; std::mutex is not
        // recursive, so a query of this list from there would otherwise block.
        std::lock_guard<std::mutex> hold(Lock);
        Replace(part, code, name);
    }
    // The trace listens while something is watched.
    UpdateInspectorWatch();
}

// The caller must hold Lock. The published list is never edited, as readers may be walking it; a
// copy is built without the key if it was there, or with it added if not. Toggling "x" twice thus
// restores the former state.
void TWatchList::Replace(TObj* part, int code, const std::string& name) {
    auto next = std::make_shared<TKeys>();
    bool removed = false;
    if (Keys)
        for (const TKey& k : *Keys) {
            // Keys of parts that are gone are dropped along the way.
            if (!k.Part.Alive()) continue;
            if (k.Part.Get() == part && k.Code == code && (code || k.Name == name)) {
                removed = true;
                continue;
            }
            next->push_back(k);
        }
    if (!removed) next->push_back(TKey{TObjWatch(part), part, code, code ? std::string() : name});
    // An empty list is none: the interpreter then stops asking.
    if (next->empty()) Keys.reset();
    else Keys = std::move(next);
}

void TWatchList::ToggleProperty(TObj* part, int code) { Toggle(part, code, {}); }

void TWatchList::ToggleVariable(TObj* owner, const std::string& name) { Toggle(owner, 0, name); }

void TWatchList::Clear() {
    {
        std::lock_guard<std::mutex> hold(Lock);
        Keys.reset();
    }
    UpdateInspectorWatch();
}

bool TWatchList::Matches(const std::string& name, int flags, void* holder) const {
    auto keys = Snapshot();
    if (!keys || !holder) return false;
    // The code decides what holder points to: a part when non-zero, a variable's cell when 0.
    // Flags that do not belong to the holder would make the cast below wrong.
    const int code = ValEntryFlags::Code(uint32_t(flags));
    // The part a property belongs to, or the part that owns the cell of a variable.
    TObj* part = code ? static_cast<TObj*>(holder) : static_cast<TValData*>(holder)->Owner;
    for (const TKey& k : *keys) {
        // The stored address is compared first; Alive then rules out a new part that happens to
        // reuse the address of a deleted one.
        if (k.Code != code || k.At != part || !k.Part.Alive()) continue;
        if (code || k.Name == name) return true;
    }
    return false;
}

TWatchList& WatchList() {
    static TWatchList list;
    return list;
}

int PrintCallTrace(TExecDM* exec, int height, const std::string& tail) {
    if (!exec) return 0;
    // The height indexes the frame arrays, so it is cut to the stack size; zero or less prints
    // nothing.
    height = std::min(height, TExecDM::StackSize);
    std::string indent;
    int count = 0;
    for (int i = 0; i < height; ++i) {
        TObj* part = exec->FrameObj[i];
        if (!part) continue;
        std::string statement;
        if (const uint32_t* code = exec->FrameCode[i]; code && !part->CodeWords.empty()) {
            const uint32_t* base = reinterpret_cast<const uint32_t*>(part->CodeWords.data());
            // The frame's code pointer is turned into a word index only if it lies inside this
            // part's code; otherwise the line goes without a statement.
            if (code >= base && code < base + part->CodeWords.size())
                statement = Trim(ProgF().GetStatementText(part, int(code - base), true, ""));
        }
        std::string line = "? " + indent + TObj::GetPathName(part) + statement;
        if (i == height - 1) line += tail;
        line += ProgF().GetRunCauseText(part, exec->FrameSource[i], exec->FrameEvent[i]);
        Console().AddMessage(line);
        // Each printed frame indents the next, so the third line starts with "? - - ".
        indent += "- ";
        if (++count > kMaxTraceLevels) {
            Console().AddMessage("? " + indent + TObj::GetPathName(part) + "...");
            break;
        }
    }
    return count;
}

// The match is tested first, so the value text and the trace are built only for watched values.
void TraceWatchedVar(TExecDM* exec, const std::string& name, int flags, void* holder, int height) {
    if (!WatchList().Matches(name, flags, holder)) return;
    PrintCallTrace(exec, height, " ( " + ProgF().GetValStr(name, uint32_t(flags), holder) + " )");
}
