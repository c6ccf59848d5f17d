// Equation networks: gathering the equations linked through shared cells and connector nets,
// building one linear system from their coefficients and solving it (TEquationData::Solve and
// its helpers, declared with the record in model/Equation.h), and SolveNet, the solve of a
// gathered network.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TEquationData;
class TValData;
struct TEquDescribeItem;

// Elements of all cells of one network together: column numbers are kept in 15 bits.
constexpr int32_t kEquMaxElements = 32767;
// Doubles of one dense system (rows x (unknowns + 1)); a larger network is refused.
constexpr int64_t kEquMaxMatrix = int64_t(1) << 23;

// Run-time error texts of a failed solve (kind 3, reported without a part).
inline const char* const kEquErrTooFew = "方程式計算エラー(式が不足しています)";
inline const char* const kEquErrContradiction = "方程式計算エラー(式に矛盾があります)";
inline const char* const kEquErrTooLarge = "方程式計算エラー(変数が多すぎます)";

// ExecEventId values of equations.
constexpr int kEquEventCollect = 201;
constexpr int kEquEventTest = 202;
constexpr int kEquEventSolved = 203;

// Builds and solves the system of a gathered network (the equations eqs and their cells, as
// TEquationData::CollectNet gathers them); with describe, only describes it.
// Returns 0 solved, -1 too few equations, 1 contradictory, 2 too large, 3 described.
int SolveNet(std::vector<TEquationData*>& eqs, std::vector<TValData*>& cells, std::vector<TEquDescribeItem>* describe);
