// One compiled equation of a part's script: where its code block starts, which variables its
// terms use, and the coefficients, index values and constant its code computed last.
// The owner part's equation list owns its equations.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

class TObj;
class TVFile;
class TValData;
class TConnector;

// One statement of the system an equation network implies, as the inspector shows it: Kind 0
// says the two (cell, element) pairs are the same unknown, 1 that the one pair is 0, 2 that the
// pairs add up to 0.
struct TEquDescribeItem {
    int Kind = 0;
    std::vector<std::pair<TValData*, int32_t>> Cells;
};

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

    // --- networks and solving (script/EquationSolve.cpp) ---
    // Stores n new values (when given) and solves the equation's network; with pending, every
    // equation the solve covered is taken off that list.
    void Solve(const double* values, int n, std::vector<TEquationData*>* pending);
    // Runs the equation's code (event 202): true when it reaches its equation step.
    bool IsActive();
    // Gathers the active equations and their cells reachable from this equation.
    void CollectNet(std::vector<TEquationData*>& eqs, std::vector<TValData*>& cells);
    static void CollectNetConnector(TConnector* conn, std::vector<TEquationData*>& eqs, uint8_t flags,
                                    std::vector<TValData*>& cells, std::vector<TConnector*>& visited);
    // Gaussian elimination with partial pivoting and back substitution on `rows` rows of
    // `columns` doubles (the last column holds the constants); the solution goes into x
    // (columns - 1 values). Returns 0, -1 (too few equations) or 1 (contradictory).
    static int Eliminate(double* const* rows, int columns, int rowCount, double* x);

    // Shared unknowns of one net: the cells of solve list `cells` that the net of conn reaches
    // with the given flag byte are appended to groups and marked followers of leader.
    static void GroupNetCells(TConnector* conn, std::vector<TValData*>& groups, uint8_t flags, int leader,
                              const std::vector<TValData*>& cells, std::vector<TConnector*>& visited);

    // Returns false (leaving an empty equation) when the record is truncated or its counts do
    // not fit the data left in the stream.
    bool Load(TVFile* stream);
};
