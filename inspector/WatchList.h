// Watch list and call trace of the part information window: the values the user watches, and the
// chain of calls printed to the message console when a statement changes one of them (or when a
// run-time error is reported).
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/ObjHooks.h"

class TExecDM;
class TObj;
class TValData;

// Watched things are kept by what stays the same while they live, never by an address a new
// object could take over: a property by its part (held weakly: a destroyed part matches nothing
// again) and its code; a variable by its owning part and its name in that part, so a watch
// covers every part that refers to the variable and survives rebuilding the owner's script.
class TWatchList {
public:
    bool Empty() const;
    bool IsWatchedProperty(TObj* part, int code) const;
    bool IsWatchedVariable(TObj* owner, const std::string& name) const;
    // Adds the pair, or removes it when present; pairs of destroyed parts are dropped on the way.
    void ToggleProperty(TObj* part, int code);
    void ToggleVariable(TObj* owner, const std::string& name);
    void Clear();
    // Whether a published entry (name, flag word and holder: the cell of a variable or the part
    // of a property) is watched. Safe on any thread: it reads a snapshot that toggling replaces.
    bool Matches(const std::string& name, int flags, void* holder) const;

private:
    struct TKey {
        TObjWatch Part;
        TObj* At = nullptr; // compared only while Part is alive
        int Code = 0;       // 0: a variable
        std::string Name;
    };
    using TKeys = std::vector<TKey>;
    std::shared_ptr<const TKeys> Snapshot() const;
    void Toggle(TObj* part, int code, const std::string& name);
    // Toggle's new list, under Lock.
    void Replace(TObj* part, int code, const std::string& name);

    mutable std::mutex Lock;
    std::shared_ptr<const TKeys> Keys;
};

TWatchList& WatchList();

// Prints the interpreter's calls from the outermost to the innermost (stack slots below height
// that name a part), tail on the innermost, at most 101 levels and then a "..." line; returns
// the levels printed. Runs on the interpreter's thread.
int PrintCallTrace(TExecDM* exec, int height, const std::string& tail);
// A published entry of a running statement: its trace with the new value when it is watched.
void TraceWatchedVar(TExecDM* exec, const std::string& name, int flags, void* holder, int height);
