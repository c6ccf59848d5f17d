// One compiled equation of a part's script: where its code block starts, which variables its
// terms use, and the coefficients, index values and constant its code computed last.
// The owner part's equation list owns its equations.
#pragma once

#include <cstdint>
#include <vector>

class TObj;
class TVFile;

// Bits of a Refs entry.
constexpr uint32_t kEquRefIndexMask = 0x00FFFFFF; // ValTable index of the variable's name entry
constexpr uint32_t kEquRefInSum = 0x01000000;     // the term stands inside Sum( ... )

class TEquationData {
public:
    explicit TEquationData(TObj* owner);
    ~TEquationData();
    TEquationData(const TEquationData&) = delete;
    TEquationData& operator=(const TEquationData&) = delete;

    TObj* Owner = nullptr;
    int32_t CodeOffset = 0;
    std::vector<int32_t> Refs;
    int32_t ValueCount = 0;
    double* Values = nullptr; // ValueCount doubles, null when ValueCount is 0
    uint8_t Active = 0;
    uint8_t Collecting = 0;

    // Replaces Values by count zeroed doubles (null for 0).
    void AllocValues(int32_t count);

    static constexpr int RecordSize(int n, int m) { return 12 + 4 * n + 8 * m; }

    void Save(TVFile* stream) const;
    // Returns false (leaving an empty equation) when the record is truncated or its counts do
    // not fit the data left in the stream.
    bool Load(TVFile* stream);
};
