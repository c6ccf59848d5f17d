/*
 * Manages an equation's value array and its stream record: code offset, counted references,
 * counted doubles. Load reads in the order Save writes and checks each count against the stream
 * before allocating for it.
 */
#include "model/Equation.h"

#include <cstddef>

#include "model/StreamGuard.h"

TEquationData::TEquationData(TObj* owner) : Owner(owner) {}

TEquationData::~TEquationData() { delete[] Values; }

void TEquationData::AllocValues(int32_t count) {
    // The old values are dropped even when the count stays the same.
    delete[] Values;
    Values = nullptr;
    ValueCount = 0;
    if (count <= 0) return;
    Values = new double[size_t(count)]();
    ValueCount = count;
}

void TEquationData::Save(TVFile* f) const {
    f->WriteInt(CodeOffset);
    f->WriteInt(int32_t(Refs.size()));
    for (int32_t r : Refs) f->WriteInt(r);
    int32_t m = Values ? ValueCount : 0;
    f->WriteInt(m);
    for (int32_t k = 0; k < m; ++k) f->WriteDouble(Values[k]);
}

bool TEquationData::Load(TVFile* f) {
    Refs.clear();
    AllocValues(0);
    if (!StreamHas(f, 8)) return false;
    CodeOffset = f->ReadInt();
    int32_t n = f->ReadInt();
    // Two references need 12 bytes: 8 for them and 4 for the value count. The 64-bit product keeps
    // a huge count from overflowing.
    if (n < 0 || !StreamHas(f, int64_t(n) * 4 + 4)) return false;
    Refs.resize(size_t(n));
    for (int32_t k = 0; k < n; ++k) Refs[size_t(k)] = f->ReadInt();
    int32_t m = f->ReadInt();
    if (m < 0 || !StreamHas(f, int64_t(m) * 8)) {
        Refs.clear();
        return false;
    }
    AllocValues(m);
    for (int32_t k = 0; k < m; ++k) Values[k] = f->ReadDouble();
    return true;
}
