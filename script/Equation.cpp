/*
 * Manages the lifetime of an equation's value buffer.
 */
#include "script/Equation.h"

#include <cstddef>

TEquationData::TEquationData(TObj* owner) : Owner(owner) {}

TEquationData::~TEquationData() { delete[] Values; }

void TEquationData::AllocValues(int32_t count) {
    delete[] Values;
    // Reset before new: if it throws, the destructor must not free the old buffer again.
    Values = nullptr;
    ValueCount = 0;
    if (count <= 0) return;
    Values = new double[size_t(count)]();
    ValueCount = count;
}
