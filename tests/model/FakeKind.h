// Test kinds: a scoped registration of a kind factory, and the factory of a fake kind class.
//
// A test derives a small class from TKindData (and the group interfaces it needs), overrides
// what it observes, and registers it for a kind byte for one scope:
//     struct FakeText : TKindData, TKindText {
//         explicit FakeText(TObj* p) : TKindData(p, p->Kind) {}
//         TKindText* AsText() override { return this; }
//         std::string GetText() override { return "hello"; }
//     };
//     TScopedKind text(okText, MakeFake<FakeText>);
#pragma once

#include <memory>

#include "model/Kind.h"
#include "model/Obj.h"

// The factory of a fake kind class constructed from its part.
template <typename T> std::unique_ptr<TKindData> MakeFake(TObj* part) {
    return std::make_unique<T>(part);
}

// Registers a factory (and a descriptor) for a kind byte for the scope, then restores what was
// registered before.
class TScopedKind {
  public:
    TScopedKind(int kind, TKindFactory create, const TKindInfo& info = TKindInfo())
        : kind_(kind), saved_(RegisteredKind(kind)) {
        if (const TKindInfo* old = KindInfo(kind)) savedInfo_ = *old;
        RegisterKind(kind, create, info);
    }
    ~TScopedKind() { RegisterKind(kind_, saved_, savedInfo_); }
    TScopedKind(const TScopedKind&) = delete;
    TScopedKind& operator=(const TScopedKind&) = delete;

  private:
    int kind_;
    TKindFactory saved_;
    TKindInfo savedInfo_;
};

// A real kind installed through its own install function for the scope (its factory and
// descriptor), then what was registered before restored:
//     TInstalledKind control(okControl, InstallControlObjKind);
class TInstalledKind {
  public:
    TInstalledKind(int kind, void (*install)())
        : saved_(kind, RegisteredKind(kind), KindInfo(kind) ? *KindInfo(kind) : TKindInfo()) {
        install();
    }

  private:
    TScopedKind saved_;
};
