// Seams of the page, property and geometry code of the part tree into units that sit above it
// or are built later: the removal of parts and the image kind's page comparison. Each is an
// interface with do-nothing defaults; the owning unit derives from it and installs its instance
// at start-up (tests install doubles). Event handlers and connector nets are reached through
// the script engine (model/ScriptEngine.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TObj;
class TConnector;
class TEquationData;

// ---------------------------------------------------------------------------------------------
// Set while documents are read and parts are moved in bulk: link propagation, automatic linking,
// unlinking and equation solving do nothing meanwhile (connector positions are still updated).
extern bool LinksSuspended;

// ---------------------------------------------------------------------------------------------
// Page operations owned by other units.
class TObjPageHooks {
  public:
    virtual ~TObjPageHooks() = default;
    // Takes a child off page n of its parent, or (page -1) removes and deletes it. The default
    // removes the entry (dropping a list that becomes empty) or deletes the part.
    virtual void RemoveFromPage(TObj* child, int page);
    // An image part's page n repeats the page before it (nothing to redraw when stepping on).
    virtual bool IsSameAsPrevPage(TObj* /*part*/, int /*page*/) { return false; }
};
TObjPageHooks& ObjPageHooks();
void InstallObjPageHooks(TObjPageHooks* hooks);

// ---------------------------------------------------------------------------------------------
// A weak reference to a part: Alive() turns false once the part is destroyed, even when a new
// part is later made at the same address. Used around every call that may run script handlers.
class TObjWatch {
  public:
    TObjWatch() = default;
    explicit TObjWatch(TObj* obj);
    bool Alive() const { return obj_ && !token_.expired(); }
    TObj* Get() const { return Alive() ? obj_ : nullptr; }

  private:
    TObj* obj_ = nullptr;
    std::weak_ptr<uint8_t> token_;
};
