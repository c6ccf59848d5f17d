// Equation networks and their solution.
//
// When an equation runs, every equation linked to it through shared cells and connector nets is
// gathered, each is run once more to take its current coefficients, and one linear system is
// built: cells of different parts whose connectors are joined in one net are the same unknown
// (like the potential of a circuit node), cells written inside Sum( ... ) are separate unknowns
// that add up to zero over the net (like the currents at a node). The system is solved by
// Gaussian elimination with partial pivoting; when it has too few equations the unknowns with
// the smallest present values are pinned to 0 one at a time. The results are written into the
// cells and their listeners are told.
//
// Work lists and matrices live in per-thread workspaces, one per nesting level (the listeners
// of solved cells may start solves of other networks), and keep their capacity: a solve of a
// size seen before allocates nothing.
#include "script/EquationSolve.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/Connector.h"
#include "model/Equation.h"
#include "script/Exec.h"
#include "script/ExecBinding.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Host.h"

namespace {

constexpr uint8_t kCellCollected = 0x80;
constexpr int32_t kFollowerBit = 0x8000;
constexpr int32_t kColumnMask = 0x7FFF;

struct TSolveWork {
    // Solve's lists.
    std::vector<TEquationData*> eqs;
    std::vector<TValData*> cells;
    // SolveNet's tables.
    std::vector<TValData*> groups;
    std::vector<int32_t> firstCol, leader, groupBegin, groupEnd, groupOf;
    std::vector<int32_t> groupCells;
    std::vector<int32_t> colCell, colElem, colUnknown;
    std::vector<uint8_t> colUsed, colSum;
    std::vector<int32_t> unkCol;
    std::vector<uint8_t> unkSum, covered, candidate;
    std::vector<double> store, saved, work, x;
    std::vector<double*> rows, workRows;
    std::vector<TObjWatch> owners;
    std::vector<TConnector*> visited;
};

// One workspace per nesting level of Solve on this thread.
thread_local std::vector<std::unique_ptr<TSolveWork>> tWork;
thread_local int tDepth = 0;
// Visited lists of the collection walks, one per recursion level.
thread_local std::vector<std::unique_ptr<std::vector<TConnector*>>> tVisited;
thread_local int tVisitedDepth = 0;

TSolveWork& WorkAt(int depth) {
    while (int(tWork.size()) <= depth)
        tWork.push_back(std::make_unique<TSolveWork>());
    return *tWork[size_t(depth)];
}

class TVisitedList {
  public:
    TVisitedList() {
        while (int(tVisited.size()) <= tVisitedDepth)
            tVisited.push_back(std::make_unique<std::vector<TConnector*>>());
        list_ = tVisited[size_t(tVisitedDepth++)].get();
        list_->clear();
    }
    ~TVisitedList() { --tVisitedDepth; }
    std::vector<TConnector*>& operator*() { return *list_; }

  private:
    std::vector<TConnector*>* list_;
};

bool Visited(const std::vector<TConnector*>& v, const TConnector* c) {
    return std::find(v.begin(), v.end(), c) != v.end();
}

size_t LinkCount(const TConnector* c) {
    return c->Links ? c->Links->size() : 0;
}
TConnector* LinkAt(const TConnector* c, size_t i) {
    return c->Links && i < c->Links->size() ? (*c->Links)[i] : nullptr;
}

// The own variable cell of ValTable entry `entry` of a part; null when there is none.
TValData* OwnCell(TObj* part, int64_t entry) {
    if (!part || entry < 0 || size_t(entry) + 1 >= part->ValTable.size() || (entry & 1)) return nullptr;
    if (!IsOwnVariableEntry(part->ValTable[size_t(entry)].Flags)) return nullptr;
    return static_cast<TValData*>(part->ValTable[size_t(entry) + 1].Holder);
}

std::string EntryName(TObj* part, int64_t entry) {
    if (!part || entry < 0 || size_t(entry) >= part->ValTable.size()) return std::string();
    return part->ValTable[size_t(entry)].Text;
}

// The connector a cell is bound to; null when none.
TConnector* CellConnector(const TValData* cell) {
    TObj* o = cell->Owner;
    if (!o || cell->ConnectorIndex < 0 || size_t(cell->ConnectorIndex) >= o->Connectors.size())
        return nullptr;
    return o->Connectors[size_t(cell->ConnectorIndex)];
}

TEquationData* EquationAt(TObj* part, int32_t index) {
    if (!part || index < 0 || size_t(index) >= part->Equations.size()) return nullptr;
    return part->Equations[size_t(index)];
}

// Runs the equation's code block with an event id; its equation step stores the values.
void RunEquationCode(TEquationData* eq, int eventId) {
    TObj* part = eq->Owner;
    if (!part || !ExecDM || eq->CodeOffset < 0) return;
    std::vector<int32_t>& code = part->CodeWords;
    size_t at = size_t(eq->CodeOffset);
    if (at + 4 > code.size() || code[at] != OpBlockBegin) return;
    uint32_t len = uint32_t(code[at + 1]) & ExecBlockLengthMask;
    if (len < 4 || at + len > code.size()) return;
    ExecDM->Run(part, reinterpret_cast<uint32_t*>(code.data() + at), nullptr, eventId);
}

// Walks the terms of an active equation: fn(cell, element, coefficient, inSum, term) per term
// whose variable is an own cell.
// Returns false when the values do not hold every term and the constant.
template <typename F> bool ForEachTerm(const TEquationData* eq, F fn, double& constant) {
    int32_t i = 0;
    const int32_t n = eq->Values ? eq->ValueCount : 0;
    for (size_t term = 0; term < eq->Refs.size(); ++term) {
        uint32_t r = uint32_t(eq->Refs[term]);
        TValData* cell = OwnCell(eq->Owner, int64_t(r & kEquRefIndexMask));
        int dims = cell ? std::clamp<int>(cell->DimCount, 0, 4) : 0;
        if (i + 1 + dims >= n) return false;
        double coef = eq->Values[i++];
        // Index values fold in the cells' row-major order, each clamped to its dimension.
        int64_t element = 0;
        for (int d = 0; d < dims; ++d) {
            double v = eq->Values[i++];
            int64_t s = cell ? std::max<int32_t>(cell->Dims[d], 1) : 1;
            double t = std::trunc(v);
            int64_t k = !(t >= 0) ? 0 : (t >= double(s) ? s - 1 : int64_t(t));
            element = element * s + k;
        }
        if (cell) {
            int64_t count = std::max<int32_t>(cell->Count, 1);
            element = std::clamp<int64_t>(element, 0, count - 1);
            fn(cell, int32_t(element), coef, (r & kEquRefInSum) != 0, term);
        }
    }
    if (i >= n) return false;
    constant = eq->Values[i];
    return true;
}

void ReportSolveError(const char* text) {
    ExecBinding().ReportRunTimeErr(nullptr, nullptr, 3, text);
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The console line of one equation of a failed solve.
std::string FailureLine(TEquationData* eq) {
    TObj* part = eq->Owner;
    std::string text = "? " + TObj::GetPathName(part);
    std::vector<int32_t>& code = part->CodeWords;
    if (eq->CodeOffset >= 0 && size_t(eq->CodeOffset) < code.size())
        text += Trim(ExecBinding().StatementText(
            part, reinterpret_cast<const uint32_t*>(code.data() + eq->CodeOffset), true, std::string()));
    text += " << ";
    double constant = 0;
    bool first = true;
    ForEachTerm(
        eq,
        [&](TValData*, int32_t, double coef, bool, size_t term) {
            std::string name = EntryName(part, int64_t(uint32_t(eq->Refs[term]) & kEquRefIndexMask));
            const bool minus = !first && coef < 0;
            if (!first) text += minus ? '-' : '+';
            text += ValDoubleToText(minus ? -coef : coef);
            text += '*';
            text += name;
            first = false;
        },
        constant);
    text += " = " + ValDoubleToText(constant) + " >>";
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Solve and activity.

void TEquationData::Solve(const double* values, int n, std::vector<TEquationData*>* pending) {
    if (values && Values) std::copy(values, values + std::clamp(n, 0, ValueCount), Values);
    if (Collecting) {
        Active = 1;
        return;
    }
    if (values) Active = 1;

    TSolveWork& w = WorkAt(tDepth);
    ++tDepth;
    struct Leave {
        ~Leave() { --tDepth; }
    } leave;
    w.eqs.clear();
    w.cells.clear();
    CollectNet(w.eqs, w.cells);
    SolveNet(w.eqs, w.cells, nullptr);
    for (TEquationData* eq : w.eqs) {
        eq->Collecting = 0;
        eq->Active = 0;
        if (pending) pending->erase(std::remove(pending->begin(), pending->end(), eq), pending->end());
    }
    // An equation that was not part of any network still ends its run.
    Collecting = 0;
    Active = 0;
}

bool TEquationData::IsActive() {
    if (Active) return true;
    uint8_t was = Collecting;
    Collecting = 1;
    RunEquationCode(this, kEquEventTest);
    bool active = Active != 0;
    Active = 0;
    Collecting = was;
    return active;
}

// ---------------------------------------------------------------------------------------------
// Collection.

void TEquationData::CollectNet(std::vector<TEquationData*>& eqs, std::vector<TValData*>& cells) {
    Collecting = 1;
    if (!Active) RunEquationCode(this, kEquEventCollect);
    if (!Active) {
        Collecting = 0;
        return;
    }
    eqs.push_back(this);
    for (size_t t = 0; t < Refs.size(); ++t) {
        TValData* cell = OwnCell(Owner, int64_t(uint32_t(Refs[t]) & kEquRefIndexMask));
        if (!cell || !(cell->Flags & vfSolved) || (cell->Flags & kCellCollected)) continue;
        uint8_t f = cell->Flags;
        cell->Flags |= kCellCollected;
        cells.push_back(cell);
        for (size_t k = 0; k < cell->EquationIndices.size(); ++k) {
            TEquationData* eq = EquationAt(Owner, cell->EquationIndices[k]);
            if (eq && !eq->Collecting) eq->CollectNet(eqs, cells);
        }
        if (TConnector* c = CellConnector(cell)) {
            TVisitedList visited;
            (*visited).push_back(c);
            for (size_t i = 0; i < LinkCount(c); ++i) {
                TConnector* l = LinkAt(c, i);
                if (l && !Visited(*visited, l)) CollectNetConnector(l, eqs, f, cells, *visited);
            }
        }
    }
}

void TEquationData::CollectNetConnector(TConnector* conn, std::vector<TEquationData*>& eqs, uint8_t f,
                                        std::vector<TValData*>& cells, std::vector<TConnector*>& visited) {
    visited.push_back(conn);
    if (!conn->IsBound()) {
        TObj* o = conn->Owner;
        for (size_t k = 0; o && k < o->Connectors.size(); ++k) {
            TConnector* c = o->Connectors[k];
            if (!c || c == conn || c->IsBound() || !c->Links || Visited(visited, c)) continue;
            for (size_t i = 0; i < LinkCount(c); ++i) {
                TConnector* l = LinkAt(c, i);
                if (l && !Visited(visited, l)) CollectNetConnector(l, eqs, f, cells, visited);
            }
        }
    } else if (TValData* cell = conn->Cell(); cell && cell->Flags == f) {
        cell->Flags |= kCellCollected;
        cells.push_back(cell);
        for (size_t k = 0; k < cell->EquationIndices.size(); ++k) {
            TEquationData* eq = EquationAt(cell->Owner, cell->EquationIndices[k]);
            if (eq && !eq->Collecting) eq->CollectNet(eqs, cells);
        }
    }
    // A connector's own links: for a bound one they continue the net; for an unbound one they
    // reach the other partners of a junction at this very connector.
    for (size_t i = 0; i < LinkCount(conn); ++i) {
        TConnector* l = LinkAt(conn, i);
        if (l && !Visited(visited, l)) CollectNetConnector(l, eqs, f, cells, visited);
    }
}

void TEquationData::GroupNetCells(TConnector* conn, std::vector<TValData*>& groups, uint8_t flags, int leader,
                                  const std::vector<TValData*>& cells, std::vector<TConnector*>& visited) {
    visited.push_back(conn);
    if (!conn->IsBound()) {
        TObj* o = conn->Owner;
        for (size_t k = 0; o && k < o->Connectors.size(); ++k) {
            TConnector* c = o->Connectors[k];
            if (!c || c == conn || c->IsBound() || !c->Links || Visited(visited, c)) continue;
            for (size_t i = 0; i < LinkCount(c); ++i) {
                TConnector* l = LinkAt(c, i);
                if (l && !Visited(visited, l)) GroupNetCells(l, groups, flags, leader, cells, visited);
            }
        }
    } else if (TValData* cell = conn->Cell(); cell && cell->Flags == flags) {
        // Only cells of this solve that lead no group of their own follow.
        int32_t idx = cell->Scratch & kColumnMask;
        if (!(cell->Scratch & kFollowerBit) && idx != leader && size_t(idx) < cells.size() &&
            cells[size_t(idx)] == cell && cell->Scratch == idx) {
            groups.push_back(cell);
            // Until the columns are numbered, bits 16-30 keep the follower's own index.
            cell->Scratch = leader | kFollowerBit | (idx << 16);
        }
    }
    for (size_t i = 0; i < LinkCount(conn); ++i) {
        TConnector* l = LinkAt(conn, i);
        if (l && !Visited(visited, l)) GroupNetCells(l, groups, flags, leader, cells, visited);
    }
}

// ---------------------------------------------------------------------------------------------
// Elimination.

int TEquationData::Eliminate(double* const* m, int n, int rowCount, double* x) {
    const int u = n - 1;
    double threshold = 0;
    double** rows = const_cast<double**>(m);
    for (int i = 0; i < u; ++i) {
        int pivot = -1;
        double best = 0;
        for (int j = i; j < rowCount; ++j) {
            double a = std::fabs(rows[j][i]);
            if (pivot < 0 || a > best) {
                pivot = j;
                best = a;
            }
        }
        if (pivot < 0 || !(best > threshold)) return -1;
        threshold = std::max(threshold, best * 1e-10);
        std::swap(rows[i], rows[pivot]);
        const double* pr = rows[i];
        const double p = pr[i];
        for (int j = i + 1; j < rowCount; ++j) {
            double* r = rows[j];
            if (r[i] == 0) continue;
            double factor = r[i] / p;
            for (int k = i + 1; k < n; ++k)
                r[k] -= factor * pr[k];
            r[i] = 0;
        }
    }
    for (int i = u - 1; i >= 0; --i) {
        const double* r = rows[i];
        if (std::fabs(r[i]) > 1e-100) {
            double s = r[n - 1];
            for (int j = i + 1; j < u; ++j)
                s -= r[j] * x[j];
            x[i] = s / r[i];
        } else {
            x[i] = 0;
        }
    }
    for (int j = 0; j < rowCount; ++j) {
        const double* r = rows[j];
        double sum = 0;
        for (int k = 0; k < u; ++k)
            sum += std::fabs(r[k]);
        if (sum < 1e-10 && std::fabs(r[n - 1]) > 1e-10) return 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Building and solving the system.

int SolveNet(std::vector<TEquationData*>& eqs, std::vector<TValData*>& cells, std::vector<TEquDescribeItem>* describe) {
    TSolveWork& w = WorkAt(tDepth > 0 ? tDepth - 1 : 0);
    const int cellCount = int(cells.size());

    // 1. Numbering; the network must fit the 15-bit column numbers.
    int64_t total = 0;
    for (int i = 0; i < cellCount; ++i) {
        cells[size_t(i)]->Flags &= uint8_t(~kCellCollected);
        cells[size_t(i)]->Scratch = i;
        total += std::max<int32_t>(cells[size_t(i)]->Count, 1);
    }
    if (total > kEquMaxElements) {
        if (!describe) ReportSolveError(kEquErrTooLarge);
        return 2;
    }

    // 2. Grouping: cells of one net with the same flag byte are one unknown, led by the first.
    w.groups.clear();
    w.groups.push_back(nullptr);
    w.groupCells.clear();
    w.groupBegin.clear();
    w.groupEnd.clear();
    w.groupOf.assign(size_t(cellCount), -1);
    for (int i = 0; i < cellCount; ++i) {
        TValData* cell = cells[size_t(i)];
        if (cell->Scratch & kFollowerBit) continue;
        TConnector* c = CellConnector(cell);
        if (!c) continue;
        size_t before = w.groups.size();
        w.visited.clear();
        w.visited.push_back(c);
        for (size_t k = 0; k < LinkCount(c); ++k) {
            TConnector* l = LinkAt(c, k);
            if (l && !Visited(w.visited, l)) TEquationData::GroupNetCells(l, w.groups, cell->Flags, i, cells, w.visited);
        }
        if (w.groups.size() > before) {
            w.groups.push_back(cell);
            int g = int(w.groupBegin.size());
            w.groupBegin.push_back(int32_t(w.groupCells.size()));
            for (size_t k = before; k < w.groups.size(); ++k) {
                int32_t idx = (w.groups[k] == cell) ? i : ((w.groups[k]->Scratch >> 16) & kColumnMask);
                w.groupCells.push_back(idx);
                w.groupOf[size_t(idx)] = g;
            }
            w.groupEnd.push_back(int32_t(w.groupCells.size()));
            w.groups.push_back(nullptr);
        }
        cell->Scratch = i;
    }
    w.leader.assign(size_t(cellCount), -1);
    for (int i = 0; i < cellCount; ++i)
        if (cells[size_t(i)]->Scratch & kFollowerBit)
            w.leader[size_t(i)] = cells[size_t(i)]->Scratch & kColumnMask;

    // 3. Columns: one per element, cells in list order.
    w.firstCol.resize(size_t(cellCount));
    w.colCell.clear();
    w.colElem.clear();
    int32_t col = 0;
    for (int i = 0; i < cellCount; ++i) {
        TValData* cell = cells[size_t(i)];
        w.firstCol[size_t(i)] = col;
        int32_t count = std::max<int32_t>(cell->Count, 1);
        for (int32_t r = 0; r < count; ++r) {
            w.colCell.push_back(i);
            w.colElem.push_back(r);
        }
        int32_t slot = col;
        if (w.leader[size_t(i)] >= 0) slot |= kFollowerBit | (w.firstCol[size_t(w.leader[size_t(i)])] << 16);
        cell->Scratch = slot;
        col += count;
    }
    const int32_t colCount = col;
    w.colUsed.assign(size_t(colCount), 0);
    w.colSum.assign(size_t(colCount), 0);
    // The column of a term's cell element; -1 when the cell is not part of this solve.
    auto columnOf = [&](TValData* cell, int32_t element) -> int32_t {
        int32_t first = cell->Scratch & kColumnMask;
        if (first >= colCount || w.colElem[size_t(first)] != 0 ||
            cells[size_t(w.colCell[size_t(first)])] != cell)
            return -1;
        return first + element;
    };

    // 4. Terms tag their columns. Malformed values (fewer than the terms need) give no row.
    int activeRows = 0;
    for (TEquationData* eq : eqs) {
        if (!eq->Active) continue;
        double constant = 0;
        if (!ForEachTerm(
                eq, [](TValData*, int32_t, double, bool, size_t) {}, constant))
            continue;
        bool ok = ForEachTerm(
            eq,
            [&](TValData* cell, int32_t element, double, bool inSum, size_t) {
                int32_t c = columnOf(cell, element);
                if (c < 0) return;
                w.colUsed[size_t(c)] = 1;
                if (inSum) w.colSum[size_t(c)] = 1;
            },
            constant);
        if (ok) ++activeRows;
    }

    // 5. Unknowns: followers share the leader's, Sum columns get their own.
    w.colUnknown.assign(size_t(colCount), -1);
    w.unkCol.clear();
    w.unkSum.clear();
    int sumCols = 0;
    for (int32_t j = 0; j < colCount; ++j) {
        int32_t i = w.colCell[size_t(j)], r = w.colElem[size_t(j)];
        int32_t ld = w.leader[size_t(i)];
        if (w.colSum[size_t(j)]) ++sumCols;
        if (ld >= 0 && !w.colSum[size_t(j)] && r < std::max<int32_t>(cells[size_t(ld)]->Count, 1)) {
            w.colUnknown[size_t(j)] = w.colUnknown[size_t(w.firstCol[size_t(ld)] + r)];
            if (describe) describe->push_back({0, {{cells[size_t(i)], r}, {cells[size_t(ld)], r}}});
        } else {
            w.colUnknown[size_t(j)] = int32_t(w.unkCol.size());
            w.unkCol.push_back(j);
            w.unkSum.push_back(w.colSum[size_t(j)]);
        }
    }
    const int u = int(w.unkCol.size());
    const int n = u + 1;

    // 6. The matrix, with room for the Sum rows, the rows of missing unknowns and a pin row.
    const int64_t maxRows = int64_t(activeRows) + sumCols + u + 2;
    if (maxRows * n > kEquMaxMatrix) {
        if (!describe) ReportSolveError(kEquErrTooLarge);
        return 2;
    }
    w.store.assign(size_t(maxRows * n), 0.0);
    w.rows.clear();
    auto newRow = [&]() {
        double* r = w.store.data() + w.rows.size() * size_t(n);
        w.rows.push_back(r);
        return r;
    };
    for (TEquationData* eq : eqs) {
        if (!eq->Active) continue;
        double constant = 0;
        bool ok = ForEachTerm(
            eq, [](TValData*, int32_t, double, bool, size_t) {}, constant);
        if (!ok) continue;
        double* row = newRow();
        ForEachTerm(
            eq,
            [&](TValData* cell, int32_t element, double coef, bool, size_t) {
                int32_t c = columnOf(cell, element);
                if (c >= 0) row[w.colUnknown[size_t(c)]] += coef;
            },
            constant);
        row[n - 1] = constant;
    }

    // 7. Sum rows: the Sum unknowns of one net add up to 0.
    w.covered.assign(size_t(u), 0);
    for (int32_t j = 0; j < colCount; ++j) {
        if (!w.colSum[size_t(j)]) continue;
        int32_t i = w.colCell[size_t(j)], r = w.colElem[size_t(j)];
        if (!CellConnector(cells[size_t(i)]) || w.covered[size_t(w.colUnknown[size_t(j)])]) continue;
        double* row = newRow();
        int g = w.groupOf[size_t(i)];
        if (g < 0) {
            int32_t uk = w.colUnknown[size_t(j)];
            row[uk] = 1;
            w.covered[size_t(uk)] = 1;
            if (describe) describe->push_back({1, {{cells[size_t(i)], r}}});
            continue;
        }
        TEquDescribeItem item{2, {}};
        for (int32_t k = w.groupBegin[size_t(g)]; k < w.groupEnd[size_t(g)]; ++k) {
            int32_t m = w.groupCells[size_t(k)];
            if (r >= std::max<int32_t>(cells[size_t(m)]->Count, 1)) continue;
            int32_t uk = w.colUnknown[size_t(w.firstCol[size_t(m)] + r)];
            if (describe && row[uk] == 0) item.Cells.emplace_back(cells[size_t(m)], r);
            row[uk] = 1;
            w.covered[size_t(uk)] = 1;
        }
        if (describe) describe->push_back(std::move(item));
    }
    if (describe) return 3;

    // 9. Rows that are positive multiples of an earlier row are dropped.
    for (size_t F = 0; F < w.rows.size(); ++F) {
        const double* f = w.rows[F];
        int first = -1;
        for (int j = 0; j < n; ++j)
            if (f[j] != 0) {
                first = j;
                break;
            }
        if (first < 0) continue;
        for (size_t I = F + 1; I < w.rows.size();) {
            const double* r = w.rows[I];
            bool multiple = r[first] != 0;
            double g = multiple ? f[first] / r[first] : 0;
            for (int j = 0; multiple && j < n; ++j) {
                if ((f[j] == 0) != (r[j] == 0))
                    multiple = false;
                else if (f[j] != 0 && !(std::fabs(f[j] - g * r[j]) <= g * 1e-10))
                    multiple = false;
            }
            if (multiple)
                w.rows.erase(w.rows.begin() + std::ptrdiff_t(I));
            else
                ++I;
        }
    }

    // 10. An unknown no row mentions is 0.
    for (int k = 0; k < u; ++k) {
        bool zero = true;
        for (double* r : w.rows)
            if (r[k] != 0) {
                zero = false;
                break;
            }
        if (!zero) continue;
        double* r = newRow();
        r[k] = 1;
    }

    // 11. Solve a copy; the saved system serves the fallback.
    const int m = int(w.rows.size());
    w.saved.resize(size_t(m) * size_t(n));
    for (int j = 0; j < m; ++j)
        std::copy(w.rows[size_t(j)], w.rows[size_t(j)] + n, w.saved.data() + size_t(j) * size_t(n));
    w.x.assign(size_t(std::max(u, 1)), 0.0);
    int result = TEquationData::Eliminate(w.rows.data(), n, m, w.x.data());

    // 12. Too few or contradictory: pin the unknown of the smallest present value to 0, one
    // candidate at a time.
    if (result != 0) {
        w.candidate.assign(size_t(u), 0);
        for (int k = 0; k < u; ++k)
            w.candidate[size_t(k)] = w.unkSum[size_t(k)] ? 0 : 1;
        w.work.resize(size_t(m + 1) * size_t(n));
        w.workRows.resize(size_t(m + 1));
        for (;;) {
            int pick = -1;
            double best = 0;
            for (int k = 0; k < u; ++k) {
                if (!w.candidate[size_t(k)]) continue;
                int32_t j = w.unkCol[size_t(k)];
                double a = std::fabs(cells[size_t(w.colCell[size_t(j)])]->GetDouble(w.colElem[size_t(j)]));
                if (pick < 0 || a < best) {
                    pick = k;
                    best = a;
                }
            }
            if (pick < 0) break;
            w.candidate[size_t(pick)] = 0;
            std::copy(w.saved.begin(), w.saved.end(), w.work.begin());
            double* pin = w.work.data() + size_t(m) * size_t(n);
            std::fill(pin, pin + n, 0.0);
            pin[pick] = 1;
            for (int j = 0; j <= m; ++j)
                w.workRows[size_t(j)] = w.work.data() + size_t(j) * size_t(n);
            result = TEquationData::Eliminate(w.workRows.data(), n, m + 1, w.x.data());
            if (result == 0) break;
        }
    }

    // 13. Failure: each equation on the console, then the report; nothing changes.
    if (result != 0) {
        TConsoleServices& console = Console();
        for (TEquationData* eq : eqs)
            if (eq && eq->Owner) console.AddMessage(FailureLine(eq));
        ReportSolveError(result < 0 ? kEquErrTooFew : kEquErrContradiction);
        return result;
    }

    // 14. Write the used elements, then tell the listeners of the cells that changed.
    w.owners.clear();
    std::vector<uint8_t>& changed = w.candidate;
    changed.assign(size_t(cellCount), 0);
    for (int32_t j = 0; j < colCount; ++j) {
        if (!w.colUsed[size_t(j)]) continue;
        TValData* cell = cells[size_t(w.colCell[size_t(j)])];
        int32_t r = w.colElem[size_t(j)];
        double v = w.x[size_t(w.colUnknown[size_t(j)])];
        if (cell->GetDouble(r) == v && cell->Type == vtDouble) continue;
        if (cell->SetDouble(r, v)) changed[size_t(w.colCell[size_t(j)])] = 1;
    }
    for (int i = 0; i < cellCount; ++i)
        w.owners.emplace_back(cells[size_t(i)]->Owner);
    for (int i = 0; i < cellCount; ++i) {
        if (!changed[size_t(i)] || !w.owners[size_t(i)].Alive()) continue;
        TValData* cell = cells[size_t(i)];
        cell->NotifyChanged(kEquEventSolved, cell->Owner);
    }
    return 0;
}
