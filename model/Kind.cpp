#include "model/Kind.h"

#include <array>

#include "model/Obj.h"

namespace {
std::array<TKindFactory, kKindCount>& Factories() {
    static std::array<TKindFactory, kKindCount> factories{};
    return factories;
}

bool KindByte(int kind) {
    return kind >= 1 && kind < kKindCount;
}
} // namespace

void RegisterKind(int kind, TKindFactory create) {
    if (KindByte(kind)) Factories()[size_t(kind)] = create;
}

TKindFactory RegisteredKind(int kind) {
    return KindByte(kind) ? Factories()[size_t(kind)] : nullptr;
}

std::unique_ptr<TKindData> MakeKindData(TObj* part) {
    if (!part) return nullptr;
    TKindFactory create = RegisteredKind(part->Kind);
    return create ? create(part) : nullptr;
}
