// Array declarations, assignments to variables, elements, substrings, bit fields and part
// properties, block assignment, and the write-back of changed properties. See Assign.h.
//
// The handlers work on the executing interpreter's value stack. An operand is one slot, or a
// reference with the operands of its index values below it (which may be references in turn);
// Span() measures one. Index values that are references are turned into values first
// (NormalizeIndices), so that every index is one slot: a number or a range.
#include "script/Assign.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "script/Exec.h"
#include "script/ExecTable.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/Host.h"

// ---------------------------------------------------------------------------------------------
// Part-tree operations

namespace {

// Runs every handler registered for the event in the part's event table (event numbers are
// bytes).
void FirePartEvent(TObj* part, int eventId) {
    if (eventId >= 0 && eventId <= 255) TObj::FireEvent(part, static_cast<uint8_t>(eventId));
}

// Publish operation of a property (1, 2, 3, 4, 5, 6, 8, 10, 15): layout and change flags,
// the change stream, then the event.
void PublishProperty(TObj* part, int sysVarCode, TObj* cause) {
    switch (sysVarCode) {
    case 1: TObj::PublishPageNo(part, cause); break;
    case 2: TObj::PublishPosX(part, cause); break;
    case 3: TObj::PublishPosY(part, cause); break;
    case 4: TObj::PublishDrawRate(part, cause); break;
    case 5: TObj::PublishAngle(part, cause); break;
    case 6: TObj::PublishMagX(part, cause); break;
    case 8: TObj::PublishMagY(part, cause); break;
    case 10: TObj::PublishText(part, cause); break;
    case 15: TObj::PublishPageName(part, cause); break;
    default:
        App().Changes.PartChanged(part, sysVarCode, cause);
        FirePartEvent(part, sysVarCode);
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

const char* const kBadCode = "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ";
const char* const kRangeSize = "配列宣言には、範囲の指定は出来ません。";
constexpr int kTmp = TExecDM::StackSize + 1;  // the handlers' scratch slot

[[noreturn]] void BadCode() { throw ExecFault{ExecErrRunTime, kBadCode}; }

int Bottom(const TExecDM& x) { return x.sp - x.OperandSlots(); }

int CodeOf(uint32_t f) { return static_cast<int>((f >> ExecEntryCodeShift) & ExecEntryCodeMask); }

// Slots of the operand whose top slot is p.
int Span(const TExecDM& x, int p, int bottom) {
    if (p < bottom) BadCode();
    if (x.Tags[p] != ExecTagRef) return 1;
    int s = 1, q = p - 1;
    for (int k = x.IndexCounts[p]; k > 0; --k) {
        int s2 = Span(x, q, bottom);
        s += s2;
        q -= s2;
    }
    return s;
}

void CopySlot(TExecDM& x, int dst, int src) {
    if (dst == src) return;
    x.Tags[dst] = x.Tags[src];
    x.Ints[dst] = x.Ints[src];
    x.Values[dst] = x.Values[src];
    x.RangeEnds[dst] = x.RangeEnds[src];
    x.RangeSteps[dst] = x.RangeSteps[src];
    x.IndexCounts[dst] = x.IndexCounts[src];
    if (x.Tags[src] == ExecTagString) x.Texts[dst].swap(x.Texts[src]);
}

// Moves the slots from `from` up to the top down to `to`.
void ShiftDown(TExecDM& x, int from, int to) {
    if (from == to) return;
    for (int p = from; p < x.sp; ++p) CopySlot(x, to + (p - from), p);
    x.sp -= from - to;
}

// Index operands of the reference at refPos that are references become their values (ranges
// stay ranges); every index is then one slot. Slots above the reference move down with it.
// Returns the reference's new position.
int NormalizeIndices(TExecDM& x, int refPos) {
    const int t = x.IndexCounts[refPos];
    if (t == 0) return refPos;
    const int bottom = Bottom(x);
    int tops[256], starts[256];
    bool simple = true;
    int q = refPos - 1;
    for (int j = t - 1; j >= 0; --j) {
        int s = Span(x, q, bottom);
        tops[j] = q;
        starts[j] = q - s + 1;
        if (x.Tags[q] == ExecTagRef) simple = false;
        q -= s;
    }
    if (simple) return refPos;
    const int savedSp = x.sp;
    int w = starts[0];
    for (int j = 0; j < t; ++j) {
        if (x.Tags[tops[j]] == ExecTagRef) {
            x.sp = tops[j] + 1;
            x.DerefTop();  // the operand's value lands at starts[j]
        }
        CopySlot(x, w, starts[j]);
        ++w;
    }
    x.sp = savedSp;
    ShiftDown(x, refPos, w);
    return w;
}

// Moves the top slot down to pos; pos becomes the top.
void PlaceResult(TExecDM& x, int pos) {
    CopySlot(x, pos, x.sp - 1);
    x.sp = pos + 1;
}

struct RangeEval {
    double value;
    int64_t count;
};

// A range evaluated for iteration i with block size `block` (index ranges wrap).
RangeEval EvalRange(double start, double end, double step, int64_t i, int64_t block) {
    if (step == 0) step = start < end ? 1 : -1;
    double c = std::floor((end - start) / step + 0.01) + 1;
    int64_t count = 1;
    if (c >= 1 && c < 2147483647.0) count = static_cast<int64_t>(c);
    else if (c >= 2147483647.0) count = 2147483647;
    int64_t k = (i / std::max<int64_t>(block, 1)) % count;
    double v = start + static_cast<double>(k) * step;
    if (step > 0) { if (v > end) v = end; }
    else if (v < end) v = end;
    return {v, count};
}

int64_t TruncIndex(double v) {
    if (!(v > -4.0e18 && v < 4.0e18)) return v > 0 ? std::numeric_limits<int64_t>::max() / 2 : -1;
    return static_cast<int64_t>(v);
}

// Type of the value at slot p (a reference counts with its target's type).
uint8_t ValueTypeOf(TExecDM& x, int p) {
    switch (x.Tags[p]) {
    case ExecTagDouble: return vtDouble;
    case ExecTagInt: return vtInt;
    case ExecTagString: return vtString;
    case ExecTagRef: {
        int e = x.Ints[p];
        int code = CodeOf(ExecEntryFlags(x.part, e));
        if (code == 0) {
            TValData* c = ExecEntryCell(x.part, e);
            return c && c->Type <= vtString ? c->Type : uint8_t(vtDouble);
        }
        if (code == 10) return vtString;
        if (code == 14) {
            TObj* h = ExecEntryObj(x.part, e);
            return KindHas(h, kfTextValue) ? vtString : vtDouble;
        }
        return vtDouble;
    }
    default: return vtDouble;
    }
}

// An undeclared cell takes the value's type (see the rules); true when the type changed.
bool AdaptType(TExecDM& x, TValData* cell, uint8_t vt) {
    if (cell->Flags & vfDeclared) return false;
    if (cell->Type == vt) return false;
    if (cell->CommitPending && cell->Type == vtString) return false;
    if (x.iteration >= 1 && cell->Type != vtUnset &&
        !(cell->Type == vtInt || (cell->Type == vtDouble && vt == vtString)))
        return false;
    cell->ConvertType(vt, &x);
    x.InvalidateCells();
    return cell->Type == vt;
}

// The element being written: a cell, the cells of a table-graph part, or a control's value.
struct TTarget {
    TValData* cell = nullptr;
    std::vector<std::string>* texts = nullptr;
    TKindControl* control = nullptr;
    bool next = false;        // "#=": the next buffer
    uint8_t type = vtUnset;
    int dims = 0;
    int32_t sizes[4] = {1, 0, 0, 0};
    int64_t count = 0;
};

void TargetOfCell(TTarget& t, TValData* c, bool next) {
    t.cell = c;
    t.next = next;
    t.type = c->Type;
    t.dims = std::clamp<int>(c->DimCount, 0, 4);
    for (int j = 0; j < 4; ++j) t.sizes[j] = c->Dims[j];
    int64_t n = c->Count;
    switch (c->Type) {
    case vtDouble: n = std::min<int64_t>({n, int64_t(c->DblCur.size()), int64_t(c->DblNext.size())}); break;
    case vtInt: n = std::min<int64_t>({n, int64_t(c->IntCur.size()), int64_t(c->IntNext.size())}); break;
    case vtString: n = std::min<int64_t>({n, int64_t(c->StrCur.size()), int64_t(c->StrNext.size())}); break;
    default: n = 0; break;
    }
    if (next) n = std::min<int64_t>(n, int64_t(c->Written.size()));
    t.count = std::max<int64_t>(n, 0);
}

// The @d array of a part: false when the part has none that can be written.
bool TargetOfObj(TTarget& t, TObj* h) {
    if (!h || !h->KindData) return false;
    if (TKindTable* table = h->KindData->AsTable()) {
        int rows = 0, cols = 0;
        std::vector<std::string>* cells = table->GetCells(rows, cols);
        if (!cells) return false;
        t.texts = cells;
        t.type = vtString;
        t.dims = 2;
        t.sizes[0] = std::max(rows, 1);
        t.sizes[1] = std::max(cols, 1);
        t.count = std::min<int64_t>(int64_t(cells->size()), int64_t(rows) * cols);
        return true;
    }
    if (TKindControl* control = h->KindData->AsControl()) {
        t.control = control;
        t.type = vtInt;
        t.dims = 2;
        t.sizes[0] = t.sizes[1] = 1;
        t.count = 1;
        return true;
    }
    return false;
}

int32_t ControlValueOf(TExecDM& x, int pos) {
    double v = x.Tags[pos] == ExecTagInt ? x.Ints[pos] : x.Number(pos);
    if (!(v >= -100000.0)) v = -100000.0;  // also NaN
    if (v > 100000.0) v = 100000.0;
    return static_cast<int32_t>(v);
}

// StoreValue: element k receives the plain value at slot pos, converted to the element's type.
// True when the element changed.
bool StoreElement(TExecDM& x, TTarget& t, int64_t k, int pos) {
    if (k < 0 || k >= t.count) return false;
    if (TValData* c = t.cell) {
        const size_t i = size_t(k);
        if (t.next) c->Written[i] = 1;
        switch (c->Type) {
        case vtDouble: {
            double v = x.Number(pos);
            double& d = t.next ? c->DblNext[i] : c->DblCur[i];
            if (d == v) return false;
            d = v;
            return true;
        }
        case vtInt: {
            int32_t v = x.Tags[pos] == ExecTagInt ? x.Ints[pos] : ValDoubleToInt(x.Number(pos));
            int32_t& d = t.next ? c->IntNext[i] : c->IntCur[i];
            if (d == v) return false;
            d = v;
            return true;
        }
        case vtString: {
            std::u16string tmp;
            x.ToTextOf(pos, tmp);
            std::string v = ExecToUtf8(tmp);
            std::string& d = t.next ? c->StrNext[i] : c->StrCur[i];
            if (d == v) return false;
            d.swap(v);
            return true;
        }
        default: return false;
        }
    }
    if (t.texts) {
        std::u16string tmp;
        x.ToTextOf(pos, tmp);
        std::string v = ExecToUtf8(tmp);
        std::string& d = (*t.texts)[size_t(k)];
        if (d == v) return false;
        d.swap(v);
        return true;
    }
    if (t.control) {
        int32_t v = ControlValueOf(x, pos);
        if (t.control->GetControlValue() == v) return false;
        t.control->SetControlValue(v);
        return true;
    }
    return false;
}

// Element k of the target into slot out (for "#=", the next value once written this tick).
void LoadElement(TExecDM& x, const TTarget& t, int64_t k, int out) {
    x.Tags[out] = ExecTagDouble;
    x.Values[out] = 0;
    if (k < 0 || k >= t.count) return;
    const size_t i = size_t(k);
    if (TValData* c = t.cell) {
        bool nx = t.next && c->Written[i];
        switch (c->Type) {
        case vtDouble: x.Values[out] = nx ? c->DblNext[i] : c->DblCur[i]; break;
        case vtInt: x.Tags[out] = ExecTagInt; x.Ints[out] = nx ? c->IntNext[i] : c->IntCur[i]; break;
        case vtString: x.Tags[out] = ExecTagString; ExecToUtf16(nx ? c->StrNext[i] : c->StrCur[i], x.Texts[out]); break;
        default: break;
        }
    } else if (t.texts) {
        x.Tags[out] = ExecTagString;
        ExecToUtf16((*t.texts)[i], x.Texts[out]);
    } else if (t.control) {
        x.Tags[out] = ExecTagInt;
        x.Ints[out] = t.control->GetControlValue();
    }
}

enum BlockResult { NotHandled, Unchanged, Changed };

// BlockAssign: n elements from F receive the value at the top of the stack at once.
BlockResult BlockAssign(TExecDM& x, TTarget& t, int64_t F, int64_t n) {
    const int v = x.sp - 1;
    n = std::min<int64_t>(n, t.count - F);
    if (n <= 0) return NotHandled;
    bool changed = false;
    switch (x.Tags[v]) {
    case ExecTagDouble:
    case ExecTagInt:
    case ExecTagString:
        for (int64_t k = 0; k < n; ++k) changed |= StoreElement(x, t, F + k, v);
        return changed ? Changed : Unchanged;
    case ExecTagRef: break;
    default: return NotHandled;
    }
    if (x.iterations != 0) return NotHandled;
    const int e = x.Ints[v];
    if (CodeOf(ExecEntryFlags(x.part, e)) != 0) return NotHandled;
    TValData* src = ExecEntryCell(x.part, e);
    if (!src) return NotHandled;
    TTarget s;
    TargetOfCell(s, src, false);
    if (s.count <= 0) return NotHandled;
    const int ti = x.IndexCounts[v];
    if (ti > s.dims) return NotHandled;  // a substring or bit field
    int64_t L = 0;
    for (int j = 0; j < ti; ++j) {
        int p = v - ti + j;
        if (x.Tags[p] != ExecTagDouble && x.Tags[p] != ExecTagInt && x.Tags[p] != ExecTagString) return NotHandled;
        int32_t size = std::max(s.sizes[j], 1);
        double iv = x.Number(p);
        if (!(iv >= 0)) iv = 0;
        if (iv >= size) iv = size - 1;
        L = static_cast<int64_t>(std::floor(iv)) + size * L;
    }
    int64_t C = 1;
    for (int j = ti; j < s.dims; ++j) C *= std::max(s.sizes[j], 1);
    int64_t start = L * C;
    if (start >= s.count) return NotHandled;
    int64_t block = std::min<int64_t>(C, s.count - start);
    int64_t m = std::min(n, block);

    if (src == t.cell && src->Type == vtString) {
        // Copying inside one cell: take the source block first.
        std::vector<std::string> snap(src->StrCur.begin() + start, src->StrCur.begin() + start + block);
        for (int64_t k = 0; k < n; ++k) {
            const std::string& val = snap[size_t(std::min(k, block - 1))];
            std::string& d = t.next ? src->StrNext[size_t(F + k)] : src->StrCur[size_t(F + k)];
            if (t.next) src->Written[size_t(F + k)] = 1;
            if (d != val) {
                d = val;
                changed = true;
            }
        }
        return changed ? Changed : Unchanged;
    }
    if (t.cell && !t.next && t.cell->Type == src->Type && src->Type != vtString) {
        // Same number type: one pass over the buffers.
        auto copy = [&](auto& dst, const auto& from) {
            using T = std::decay_t<decltype(dst[0])>;
            T last = from[size_t(start + m - 1)];
            std::vector<T> tmp;
            const T* from0 = from.data() + start;
            if (src == t.cell) {  // copying inside one cell
                tmp.assign(from0, from0 + m);
                from0 = tmp.data();
            }
            for (int64_t k = 0; k < n; ++k) {
                T val = k < m ? from0[k] : last;
                T& d = dst[size_t(F + k)];
                if (!(d == val)) {
                    d = val;
                    changed = true;
                }
            }
        };
        if (src->Type == vtDouble) copy(t.cell->DblCur, src->DblCur);
        else copy(t.cell->IntCur, src->IntCur);
        return changed ? Changed : Unchanged;
    }
    // Element by element with conversion.
    for (int64_t k = 0; k < m; ++k) {
        LoadElement(x, s, start + k, kTmp);
        changed |= StoreElement(x, t, F + k, kTmp);
    }
    if (n > m) {
        LoadElement(x, s, start + m - 1, kTmp);
        for (int64_t k = m; k < n; ++k) changed |= StoreElement(x, t, F + k, kTmp);
    }
    return changed ? Changed : Unchanged;
}

// Lists a changed variable entry (publication happens when the statement ends).
void MarkCell(TExecDM& x, int e, TValData* cell, bool next) {
    ExecTable::SetChangeMark(cell, ExecBindingIsPartTree() ? ExecTable::MarkChanged(x, e) : x.MarkChanged(e), next);
}

void MarkProperty(TExecDM& x, int e) { x.MarkChanged(e); }

void UpdateEntryType(TExecDM& x, int e, TValData* cell) {
    uint32_t f = ExecEntryFlags(x.part, e);
    ExecSetEntryFlags(x.part, e, (f & ~ValEntryFlags::TypeMask) | cell->Type);
}

std::string TrimText(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

// Page position as an @p assignment sets it: stored without layout or events, remembered as
// the last set page, copied into the parent's entries.
void SetPagePosition(TObj* h, double p) {
    TObj::StorePageNo(h, p);
    h->Settings.AnimPos = h->PagePos;
    TObj::StorePageNoInParent(h);
}

// --- assignment to a property (14, 16, 123 on a property entry) ------------------------------
void AssignProperty(TExecDM& x, int e, int code, TObj* h, int tstart) {
    x.DerefTop();
    const int v = x.sp - 1;
    bool changed = false;
    auto num = [&] { return x.Number(v); };
    auto text = [&] {
        std::u16string t;
        x.ToTextOf(v, t);
        return ExecToUtf8(t);
    };
    auto setDouble = [&](double& field) {
        double d = num();
        if (field != d) {
            field = d;
            changed = true;
        }
    };
    if (h) switch (code) {
    case 1: {
        double p = num();
        if (h->Settings.StepAnim) p = std::floor(p);
        if (p != h->PagePos) {
            SetPagePosition(h, p);
            changed = true;
        }
        break;
    }
    case 2: setDouble(h->PosX); break;
    case 3: setDouble(h->PosY); break;
    case 5: setDouble(h->Angle); break;
    case 6: setDouble(h->MagX); break;
    case 8: setDouble(h->MagY); break;
    case 4: {
        int32_t r = ValDoubleToInt(num());
        if (h->DrawRate != r) {
            h->DrawRate = r;
            changed = true;
        }
        break;
    }
    case 10: {
        std::string s = text();
        if (h->Text != s) {
            h->Text.swap(s);
            changed = true;
        }
        break;
    }
    case 14: {
        TTarget t;
        if (!TargetOfObj(t, h)) break;
        if (t.texts) {
            x.RaiseIterations(t.count);
            changed = true;
            if (x.iteration < t.count) StoreElement(x, t, x.iteration, v);
        } else {
            changed = StoreElement(x, t, 0, v);
        }
        break;
    }
    case 15: {
        std::string s = TrimText(text());
        int cur = h->PageIndex;
        std::string curName = cur >= 0 && size_t(cur) < h->Pages.size() ? h->Pages[size_t(cur)].Name : std::string();
        if (s == curName) break;
        for (size_t k = 0; k < h->Pages.size(); ++k)
            if (h->Pages[k].Name == s) {
                if (static_cast<int>(k) != cur || h->PagePos != static_cast<double>(k)) {
                    SetPagePosition(h, static_cast<double>(k));
                    changed = true;
                }
                break;
            }
        break;
    }
    case 18:
        if (App().IsRunning) {
            x.focusRequest = num() != 0 && h->Parent && h->Settings.MouseDragMode() != 0 ? h : nullptr;
            changed = true;
        }
        break;
    case 20: SimState().KeyHandled = 1; break;
    case 43: {
        TRunEngineState& st = SimState();
        if (st.ErrorObj == h) {
            std::string s = text();
            if (st.ErrorText != s) st.ErrorText.swap(s);
        }
        break;
    }
    default: break;
    }
    // Page moves and control values reach other code: resolve the cells afresh.
    x.InvalidateCells();
    if (changed) MarkProperty(x, e);
    PlaceResult(x, tstart);
}

// --- 14 "=", 16 "#=", 123 compound -----------------------------------------------------------

// "=" or a compound assignment of a number to a number cell whose type and size stay as they
// are: what AssignVariable does then, without its type, size and block steps. False (nothing
// done) when one of those steps applies.
// True when a number of tag `tag` goes into the cell in place with `iterations` iterations
// asked so far: no type change, resize or block assignment.
bool NumberInPlace(const TValData* cell, bool compound, uint8_t tag, int32_t iterations) {
    if (tag > ExecTagInt) return false;
    const uint8_t type = cell->Type;
    if (type != vtDouble && type != vtInt) return false;
    if (!(cell->Flags & vfDeclared) && type != (tag == ExecTagInt ? vtInt : vtDouble)) return false;
    const int32_t count = cell->Count;
    if (cell->OpenSize && (compound ? count > 1 : iterations != count)) return false;
    return count <= 1 || iterations != 0;  // else a block assignment
}

// "#=" (next) writes the next buffer and marks the element written; the cell is then listed
// for the commit whether or not the value changed, as the general path does.
bool AssignNumber(TExecDM& x, TValData* cell, bool compound, bool next, int e, int tstart) {
    const int v = x.sp - 1;
    const uint8_t tag = x.Tags[v];
    // An open-size cell whose count the iterations leave as it is (they ask for its count, or it
    // has no dimensions): the general path only raises the iterations to that count.
    const int32_t count = cell->Count;
    const bool openKeeps = cell->OpenSize && !compound && x.iterations != count &&
                           (std::max(x.iterations, 1) == count || cell->DimCount == 0);
    if (!NumberInPlace(cell, compound, tag, openKeeps ? count : x.iterations)) return false;
    if (openKeeps) x.RaiseIterations(count);
    const uint8_t type = cell->Type;
    if (count > 1) x.RaiseIterations(count);
    const int64_t k = cell->DimCount == 0 || compound ? 0 : x.iteration;
    bool changed = false;
    if (type == vtDouble) {
        int64_t n = std::min<int64_t>({count, int64_t(cell->DblCur.size()), int64_t(cell->DblNext.size())});
        if (next) n = std::min<int64_t>(n, int64_t(cell->Written.size()));
        if (k < n) changed = ExecTable::StoreDoubleAt(cell, k, next, tag == ExecTagDouble ? x.Values[v] : x.Ints[v]);
    } else {
        int64_t n = std::min<int64_t>({count, int64_t(cell->IntCur.size()), int64_t(cell->IntNext.size())});
        if (next) n = std::min<int64_t>(n, int64_t(cell->Written.size()));
        if (k < n) {
            const int32_t val = tag == ExecTagInt ? x.Ints[v] : ValDoubleToInt(x.Values[v]);
            if (next) cell->Written[size_t(k)] = 1;
            int32_t& d = next ? cell->IntNext[size_t(k)] : cell->IntCur[size_t(k)];
            if (d != val) {
                d = val;
                changed = true;
            }
        }
    }
    PlaceResult(x, tstart);
    if (changed || next) MarkCell(x, e, cell, next);
    return true;
}

void AssignVariable(TExecDM& x, uint32_t op) {
    const int bottom = Bottom(x);
    if (x.sp - bottom < 2) BadCode();
    int top = x.sp - 1;
    const int tpos = top - Span(x, top, bottom);
    if (tpos < bottom || x.Tags[tpos] != ExecTagRef) BadCode();
    const int tstart = tpos - (Span(x, tpos, bottom) - 1);
    const int e = x.Ints[tpos];
    const int code = CodeOf(ExecEntryFlags(x.part, e));
    if (code) {
        AssignProperty(x, e, code, ExecEntryObj(x.part, e), tstart);
        return;
    }
    TValData* cell = ExecEntryCell(x.part, e);
    if (!cell) {
        x.DerefTop();
        PlaceResult(x, tstart);
        return;
    }
    const bool next = op == OpAssignNext;
    const bool compound = op == OpAssignCompound;
    if (AssignNumber(x, cell, compound, next, e, tstart)) return;
    bool changed = false;
    bool plain = false;
    if (cell->OpenSize) {
        x.DerefTop();
        plain = true;
        int32_t before = cell->Count;
        if (!compound) {
            if (x.iterations != cell->Count) {
                // Views move only when the count really changes (a cell without dimensions
                // keeps its count).
                const int32_t n = std::max(x.iterations, 1);
                if (n != cell->Count && cell->DimCount != 0) {
                    cell->SetCount(n, &x);
                    x.InvalidateCells();
                }
                x.RaiseIterations(cell->Count);
            }
        } else if (cell->Count > 1) {
            cell->SetCount(1, &x);
            x.InvalidateCells();
        }
        if (cell->Count != before) changed = true;
    }
    if (AdaptType(x, cell, ValueTypeOf(x, x.sp - 1))) {
        changed = true;
        UpdateEntryType(x, e, cell);
    }
    TTarget t;
    TargetOfCell(t, cell, next);
    if (cell->Count > 1 && x.iterations == 0) {
        if (x.Tags[x.sp - 1] == ExecTagRef) NormalizeIndices(x, x.sp - 1);
        BlockResult r = BlockAssign(x, t, 0, t.count);
        if (r != NotHandled) {
            if (r == Changed) changed = true;
            // The value (a reference for a block copy) is the result.
            top = x.sp - 1;
            ShiftDown(x, top - (Span(x, top, Bottom(x)) - 1), tstart);
            if (changed || next) MarkCell(x, e, cell, next);
            return;
        }
    }
    if (cell->Count > 1) x.RaiseIterations(cell->Count);
    if (!plain) x.DerefTop();
    int64_t k = cell->DimCount == 0 || compound ? 0 : x.iteration;
    if (k < cell->Count && StoreElement(x, t, k, x.sp - 1)) changed = true;
    PlaceResult(x, tstart);
    if (changed || next) MarkCell(x, e, cell, next);
}

// --- slice writes --------------------------------------------------------------------------

// Bits start, start +- |step| ... toward end of the element take the value's bits from bit
// |end - start| downwards. True when the element changed.
bool WriteBits(TExecDM& x, TTarget& t, int64_t F, int64_t a, int64_t bEnd, int64_t s, bool isRange,
               bool endGiven, int v) {
    if (!isRange) {
        bEnd = a;
        s = 0;
    } else {
        if (!endGiven) bEnd = 0;
        if (s == 0) s = a < bEnd ? 1 : -1;
    }
    double dv = x.Number(v);
    int64_t val;
    if (!(dv > -9.2e18 && dv < 9.2e18)) val = dv > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    else val = static_cast<int64_t>(dv);
    if (x.Tags[v] == ExecTagInt) val = x.Ints[v];
    LoadElement(x, t, F, kTmp);
    const bool isInt = x.Tags[kTmp] == ExecTagInt;
    uint64_t bits;
    if (isInt) bits = static_cast<uint64_t>(static_cast<int64_t>(x.Ints[kTmp]));
    else if (x.Tags[kTmp] == ExecTagDouble) std::memcpy(&bits, &x.Values[kTmp], sizeof bits);
    else {
        double d = x.Number(kTmp);
        std::memcpy(&bits, &d, sizeof bits);
    }
    uint64_t out = bits;
    if (s == 0) {
        if (a >= 0 && a < 64) out = (out & ~(uint64_t(1) << a)) | (uint64_t(val & 1) << a);
    } else {
        int64_t step = s < 0 ? -s : s;
        int64_t span = a > bEnd ? a - bEnd : bEnd - a;
        int64_t total = span / step + 1;
        for (int64_t n = std::max<int64_t>(0, span - 63); n < total; ++n) {
            int64_t pos = s < 0 ? a - n * step : a + n * step;
            int64_t from = span - n;
            if (pos < 0 || pos >= 64) continue;
            uint64_t bit = from >= 0 && from < 64 ? (static_cast<uint64_t>(val) >> from) & 1 : 0;
            out = (out & ~(uint64_t(1) << pos)) | (bit << pos);
        }
    }
    if (out == bits) {
        if (t.next && t.cell && F < t.count) t.cell->Written[size_t(F)] = 1;
        return false;
    }
    if (isInt) {
        x.Tags[kTmp] = ExecTagInt;
        x.Ints[kTmp] = static_cast<int32_t>(static_cast<uint32_t>(out));
    } else {
        double d;
        std::memcpy(&d, &out, sizeof d);
        x.Tags[kTmp] = ExecTagDouble;
        x.Values[kTmp] = d;
    }
    return StoreElement(x, t, F, kTmp);
}

// Characters start, start + |step| ... up to end of the element's text take the value's
// characters; positions left over when the value is used up are removed.
bool WriteChars(TExecDM& x, TTarget& t, int64_t F, int64_t a, int64_t bEnd, int64_t s, bool isRange,
                bool endGiven, int v) {
    std::u16string val;
    x.ToTextOf(v, val);
    LoadElement(x, t, F, kTmp);
    std::u16string cur;
    x.ToTextOf(kTmp, cur);
    const std::u16string before = cur;
    // A longer text than any element can hold is refused as the cell would refuse it.
    constexpr int64_t kMaxPos = 1 << 26;
    if (a < 0) a = 0;
    if (!isRange) {
        s = 0;
    } else {
        // An omitted end reaches the last character.
        if (!endGiven) bEnd = std::max<int64_t>(static_cast<int64_t>(cur.size()) - 1, a);
        if (bEnd < 0) bEnd = 0;
        if (s == 0) s = a < bEnd ? 1 : -1;
    }
    if (bEnd < 0) bEnd = 0;
    if (a > kMaxPos || bEnd > kMaxPos) return false;
    if ((a < bEnd && s < 0) || (a >= bEnd && s > 0)) s = 0;
    if (s == 0) {
        if (static_cast<int64_t>(cur.size()) < a + 1) cur.resize(size_t(a + 1), u' ');
        if (val.empty()) cur.erase(size_t(a), 1);
        else cur[size_t(a)] = val[0];
    } else {
        int64_t step = s < 0 ? -s : s;
        int64_t lo = a, hi;
        if (s < 0) {
            int64_t k = (a - bEnd) / step;
            lo = a - k * step;
            hi = a;
            std::reverse(val.begin(), val.end());
        } else {
            hi = a + ((bEnd - a) / step) * step;
        }
        int64_t need = std::max(a, bEnd) + 1;
        if (static_cast<int64_t>(cur.size()) < need) cur.resize(size_t(need), u' ');
        std::u16string out;
        out.reserve(cur.size());
        const int64_t m = static_cast<int64_t>(val.size());
        for (int64_t i = 0; i < static_cast<int64_t>(cur.size()); ++i) {
            if (i >= lo && i <= hi && (i - lo) % step == 0) {
                int64_t j = (i - lo) / step;
                if (j < m) out.push_back(val[size_t(j)]);
            } else {
                out.push_back(cur[size_t(i)]);
            }
        }
        cur.swap(out);
    }
    if (cur == before) {
        if (t.next && t.cell && F < t.count) t.cell->Written[size_t(F)] = 1;
        return false;
    }
    x.Tags[kTmp] = ExecTagString;
    x.Texts[kTmp] = cur;
    return StoreElement(x, t, F, kTmp);
}

// --- 15 "=" and 17 "#=" to an element ---------------------------------------------------------
void AssignElement(TExecDM& x, uint32_t op) {
    int bottom = Bottom(x);
    if (x.sp - bottom < 2) BadCode();
    int top = x.sp - 1;
    int tpos = top - Span(x, top, bottom);
    if (tpos < bottom || x.Tags[tpos] != ExecTagRef) BadCode();
    tpos = NormalizeIndices(x, tpos);
    const int t = x.IndexCounts[tpos];
    const int tstart = tpos - t;
    const int e = x.Ints[tpos];
    const int code = CodeOf(ExecEntryFlags(x.part, e));
    const bool next = op == OpAssignElementNext && code == 0;
    bool changed = false;
    TTarget tg;
    TValData* cell = nullptr;
    if (code == 0) {
        cell = ExecEntryCell(x.part, e);
        if (cell) {
            if (AdaptType(x, cell, ValueTypeOf(x, x.sp - 1))) {
                changed = true;
                UpdateEntryType(x, e, cell);
            }
            TargetOfCell(tg, cell, next);
        }
    }
    if ((code == 0 && !cell) || (code != 0 && (code != 14 || !TargetOfObj(tg, ExecEntryObj(x.part, e))))) {
        // No array to write: the assignment only yields its value.
        x.DerefTop();
        PlaceResult(x, tstart);
        return;
    }
    const int d = tg.dims;

    // Slice index: one index more than the dimensions.
    bool slice = false, endGiven = false, sliceRange = false;
    int64_t sa = 0, sb = 0, ss = 0;
    int tt = t;
    if (tt > d) {
        const int p = tstart + tt - 1;
        slice = true;
        if (x.Tags[p] == ExecTagRange) {
            sliceRange = true;
            sa = TruncIndex(x.Values[p]);
            sb = TruncIndex(x.RangeEnds[p]);
            ss = TruncIndex(x.RangeSteps[p]);
            endGiven = x.Ints[p] == 0;
        } else {
            sa = TruncIndex(x.Number(p));
        }
        tt = d;
    }
    int64_t C = 1;
    for (int j = tt; j < d; ++j) C *= std::max(tg.sizes[j], 1);
    int64_t B = C;
    int64_t idx[4] = {0, 0, 0, 0};
    for (int j = tt - 1; j >= 0; --j) {
        const int p = tstart + j;
        if (x.Tags[p] == ExecTagRange) {
            double end = x.Ints[p] ? static_cast<double>(tg.sizes[j] - 1) : x.RangeEnds[p];
            RangeEval r = EvalRange(x.Values[p], end, x.RangeSteps[p], x.iteration, B);
            idx[j] = TruncIndex(r.value);
            B = std::min<int64_t>(B * r.count, std::numeric_limits<int32_t>::max());
        } else {
            idx[j] = TruncIndex(x.Number(p));
        }
    }
    bool out = false;
    int64_t L = 0;
    for (int j = 0; j < tt; ++j) {
        int32_t size = std::max(tg.sizes[j], 1);
        if (idx[j] < 0 || idx[j] >= size) out = true;
        L = idx[j] + size * L;
    }
    const int64_t F = out ? 0 : L * C + (x.iteration % C);
    if (!out && F >= tg.count) out = true;

    // The evaluated index values and the target reference, as the result.
    auto pushBack = [&](bool asInt) {
        x.sp = tstart;
        for (int j = 0; j < tt; ++j) {
            if (asInt) x.PushInt(static_cast<int32_t>(std::clamp<int64_t>(idx[j], INT32_MIN, INT32_MAX)));
            else x.PushDouble(static_cast<double>(idx[j]));
        }
        x.PushRef(e, tt);
    };
    if (out) {
        pushBack(true);
        if (B > 1 && B != C && x.iterations < B) x.RaiseIterations(B);
        return;
    }
    if (!slice) {
        if (C > 1 && B == C && x.iterations == 0) {
            if (x.Tags[x.sp - 1] == ExecTagRef) NormalizeIndices(x, x.sp - 1);
            BlockResult r = BlockAssign(x, tg, F, C);
            if (r != NotHandled) {
                if (r == Changed) changed = true;
                pushBack(false);
                if (changed || next) {
                    if (cell) MarkCell(x, e, cell, next);
                    else MarkProperty(x, e);
                }
                return;
            }
        }
        x.DerefTop();
        if (B > 1) x.RaiseIterations(B);
        changed |= StoreElement(x, tg, F, x.sp - 1);
    } else {
        x.DerefTop();
        x.RaiseIterations(B);
        const int v = x.sp - 1;
        if (tg.type == vtString) changed |= WriteChars(x, tg, F, sa, sb, ss, sliceRange, endGiven, v);
        else changed |= WriteBits(x, tg, F, sa, sb, ss, sliceRange, endGiven, v);
        if (next && F < tg.count) tg.cell->Written[size_t(F)] = 1;
    }
    PlaceResult(x, tstart);
    if (!cell) x.InvalidateCells();  // a part's @d was written
    if (changed || next) {
        if (cell) MarkCell(x, e, cell, next);
        else MarkProperty(x, e);
    }
}

// --- 12, 13 array declarations ------------------------------------------------------------
void DeclareArray(TExecDM& x) {
    const int e = static_cast<int>(x.Operand());
    const int n = static_cast<int>(x.Operand());
    if (n < 0 || n > 255 || x.OperandSlots() < n) BadCode();
    int32_t sizes[4] = {1, 1, 1, 1};
    for (int j = n - 1; j >= 0; --j) {
        int32_t size = 1;
        if (x.Tags[x.sp - 1] == ExecTagRange) {
            x.Report(ExecErrArray, kRangeSize);
            x.DropOperand();
        } else {
            x.DerefTop();
            double v = std::trunc(x.Number(x.sp - 1));
            if (v > 2147483647.0) size = INT32_MAX;
            else if (v >= 1) size = static_cast<int32_t>(v);
            --x.sp;
        }
        if (j < 4) sizes[j] = size;
    }
    const int nd = std::min(n, 4);
    TValData* cell = CodeOf(ExecEntryFlags(x.part, e)) == 0 ? ExecEntryCell(x.part, e) : nullptr;
    if (cell && nd > 0) {
        bool differs = cell->DimCount != nd;
        for (int j = 0; j < nd && !differs; ++j) differs = cell->Dims[j] != sizes[j];
        if (differs) {
            if (cell->DimCount != nd) cell->SetDimensionCount(nd, &x);
            int32_t s[4] = {0, 0, 0, 0};
            for (int j = 0; j < nd; ++j) s[j] = sizes[j];
            cell->SetDimensions(s[0], s[1], s[2], s[3], &x);
            x.InvalidateCells();
            MarkCell(x, e, cell, false);
        }
    }
    x.PushRef(e, 0);
}

} // namespace

int ExecNormalizeIndices(TExecDM& exec, int refPos) { return NormalizeIndices(exec, refPos); }

bool ExecAssignNumberInPlace(TExecDM& exec, TValData* cell, int entry, bool next) {
    return AssignNumber(exec, cell, false, next, entry, exec.sp - 1);
}

bool ExecDoubleTarget(TExecDM& exec, int entry, bool compound, int32_t iterations, ExecDoubleTargetView& t) {
    if (CodeOf(ExecEntryFlags(exec.part, entry))) return false;
    TValData* cell = ExecEntryCell(exec.part, entry);
    if (!cell || cell->Type != vtDouble || !NumberInPlace(cell, compound, ExecTagDouble, iterations)) return false;
    t.handle = cell;
    t.doubles = cell->DblCur.data();
    t.count = cell->Count;
    t.elements = std::min<int64_t>({cell->Count, int64_t(cell->DblCur.size()), int64_t(cell->DblNext.size())});
    t.indexed = cell->DimCount != 0 && !compound;
    return true;
}

void ExecMarkAssigned(TExecDM& exec, int entry, const ExecDoubleTargetView& t) {
    MarkCell(exec, entry, static_cast<TValData*>(const_cast<void*>(t.handle)), false);
}

bool ExecAssignOpcode(TExecDM& exec, uint32_t opcode) {
    switch (opcode) {
    case OpDeclareArray:
    case OpDeclareArrayAssign: DeclareArray(exec); return true;
    case OpAssign:
    case OpAssignNext:
    case OpAssignCompound: AssignVariable(exec, opcode); return true;
    case OpAssignElement:
    case OpAssignElementNext: AssignElement(exec, opcode); return true;
    default: return false;
    }
}

void WriteBackProperty(TExecDM& exec, TObj* h, int code) {
    if (!h) return;
    TObj* cause = exec.part;
    switch (code) {
    case 1: case 2: case 3: case 4: case 5: case 6: case 8: case 10: case 15:
        PublishProperty(h, code, cause);
        break;
    case 14:
        App().Changes.PartChanged(h, code, cause);
        if (TKindData* d = h->KindData.get()) {
            if (TKindTable* table = d->AsTable())
                table->SetImageStale();
            else if (TKindControl* control = d->AsControl())
                control->SetImageStale();
        }
        TObj::MarkChanged(h);
        FirePartEvent(h, code);
        break;
    case 18:
        App().Changes.PartChanged(h, code, cause);
        SimMain().SetFocusObj(exec.focusRequest);
        break;
    default:
        App().Changes.PartChanged(h, code, cause);
        FirePartEvent(h, code);
        break;
    }
}
