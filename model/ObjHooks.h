// The weak part reference TObjWatch and the flag that holds link propagation while documents are
// read. Event handlers and connector nets are reached through the script engine
// (model/ScriptEngine.h).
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
