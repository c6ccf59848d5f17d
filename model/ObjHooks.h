// Seams of the page, property and geometry code of the part tree into units that sit above it
// or are built later: the interpreter that runs event handlers and the connector nets. Each is
// an interface with do-nothing defaults; the owning unit derives from it and installs its
// instance at start-up (tests install doubles). Also the weak part reference TObjWatch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class TObj;
class TConnector;
class TEquationData;

// ---------------------------------------------------------------------------------------------
// Running event handlers. TObj::FireEvent walks the part's event table and hands each matching
// triple to the installed runner: the listening part, the word offset of the handler in the
// listener's CodeWords, the part whose event fires and the event number (ExecEventId). The
// interpreter installs a runner that calls TExecDM::Run on the main instance.
class TObjEventRunner {
  public:
    virtual ~TObjEventRunner() = default;
    virtual void RunHandler(TObj* /*listener*/, int32_t /*codeOffset*/, TObj* /*source*/, int /*eventId*/) {}
};
TObjEventRunner& ObjEventRunner();
void InstallObjEventRunner(TObjEventRunner* runner); // null restores the default

// ---------------------------------------------------------------------------------------------
// Connector nets (linking, pulling, dragging, equation solving). TObj::UpdateLinks and its
// relatives call these; until the nets exist nothing propagates.
class TConnectorNetHooks {
  public:
    virtual ~TConnectorNetHooks() = default;
    virtual void PullLinked(TConnector* /*c*/) {}
    virtual void UpdateLinkedOwners(TConnector* /*c*/) {}
    // Appends equations to be solved to pending.
    virtual void AutoLink(TConnector* /*c*/, std::vector<TEquationData*>* /*pending*/) {}
    virtual void UnlinkAll(TConnector* /*c*/) {}
    virtual void DragTo(TConnector* /*c*/, double /*x*/, double /*y*/) {}
    virtual bool EquationIsActive(TEquationData* /*eq*/) { return false; }
    // Solves one equation; removes from pending every equation the solve covered.
    virtual void SolveEquation(TEquationData* /*eq*/, std::vector<TEquationData*>* /*pending*/) {}
};
TConnectorNetHooks& ConnectorNets();
void InstallConnectorNets(TConnectorNetHooks* hooks);

// Set while documents are read and parts are moved in bulk: link propagation, automatic linking,
// unlinking and equation solving do nothing meanwhile (connector positions are still updated).
extern bool LinksSuspended;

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
