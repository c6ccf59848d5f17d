/*
 * Keeps a typed array of doubles, 32-bit integers or strings in two buffers, current and next, and
 * resizes, converts, commits, saves and loads it. The setters write the current buffer directly,
 * while Commit copies next values over current ones and reports whether a value differed. Clear
 * and AssignFrom work under the cell lock and call NotifyChanged once it is released, which runs
 * listeners, then the connector, then bound connection parts. Changes of type or size give the
 * cell a new generation and report its bytes to a shared total that is checked before larger
 * buffers are made. Save and Load share one field order, so a change to one needs the same change
 * in the other.
 */
#include "model/Valdata.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include "model/Connector.h"
#include "model/StreamGuard.h"
#include "model/VFile.h"
#include "model/Convert.h"
#include "model/Obj.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"
#include "model/WorkerGate.h"

// ---------------------------------------------------------------------------------------------
// Listeners, error reports and connector propagation go to the script engine; connection parts
// are told through their kind.

namespace {

// Holds ValDataLock for the lifetime of the object, but only while worker threads are
// registered with the run engine; remembers whether it locked so that it always unlocks. A
// worker passes its pause safe point before it takes the lock, never while it holds it.
class TValLock {
public:
    // Clear and AssignFrom call SetCount with the lock already held, so one thread can construct
    // this object twice in a nest. ValDataLock therefore has to accept a second lock by the thread
    // that holds it.
    TValLock() {
        if (SimState().ThreadsRegistered) {
            WorkerGate().SafePoint();
            App().ValDataLock.lock();
            Hold.emplace();
        }
    }
    ~TValLock() {
        // Hold, not ThreadsRegistered, decides here: the flag may have changed since construction,
        // and unlocking on its present value could release a lock that was not taken or keep one
        // that was.
        if (Hold) {
            Hold.reset();
            App().ValDataLock.unlock();
        }
    }
    TValLock(const TValLock&) = delete;
    TValLock& operator=(const TValLock&) = delete;

private:
    std::optional<TWorkerGate::THold> Hold;
};

using Wide = __int128;

// Produces the digits from the lowest up and reverses them at the end; the sign is appended last
// so that the reversal puts it in front. Zero needs its own return because the loop would yield no
// digit.
std::string WideToText(Wide v) {
    if (v == 0) return "0";
    bool neg = v < 0;
    // Negating the most negative value would overflow, so one is added before the negation and
    // again after it in unsigned arithmetic: for -5 this gives -(-4) = 4, then 5.
    unsigned __int128 u = neg ? (unsigned __int128)(-(v + 1)) + 1 : (unsigned __int128)v;
    std::string s;
    while (u) {
        s.push_back(char('0' + int(u % 10)));
        u /= 10;
    }
    if (neg) s.push_back('-');
    std::reverse(s.begin(), s.end());
    return s;
}

// The limit in the message is literal text, so a change of kValMaxElements has to be repeated
// here.
std::string SizeErrorText(Wide product) {
    return "配列ｻｲｽﾞｵｰﾊﾞｰ( " + WideToText(product) + " > " + "100000000" + " )エラー";
}

std::string MemoryErrorText(Wide count) { return "配列ﾒﾓﾘ確保エラー ( " + WideToText(count) + " )"; }

// Moves the rows of a row-major buffer from rows of oldL to rows of newL elements. Rows that
// grow repeat their last old element. Works in place (src == dst) when the buffer is large
// enough for both layouts: shrinking walks forwards, growing backwards.
template <class B>
void Relayout(const B& src, B& dst, int64_t rows, int64_t oldL, int64_t newL) {
    // Buffers too short for the asked layout are left untouched. This also covers the empty
    // buffers of a cell without a value type.
    if (rows <= 0 || oldL <= 0 || newL <= 0) return;
    if (int64_t(src.size()) < rows * oldL || int64_t(dst.size()) < rows * newL) return;
    // Walking forwards is right when rows shrink, because a write never lands beyond the element
    // being read. Two rows cut from 3 to 2 turn a b c d e f into a b d e, followed by leftovers
    // that the new count hides.
    if (&src != &dst || newL <= oldL) {
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t j = 0; j < newL; ++j) {
                int64_t sj = j < oldL ? j : oldL - 1;
                dst[size_t(r * newL + j)] = src[size_t(r * oldL + sj)];
            }
    } else {
        // In place, growing rows must start at the end, or the first row would overwrite the start
        // of the second before it is read. Two rows grown from 2 to 3 turn a b c d into a b b c d
        // d.
        for (int64_t r = rows - 1; r >= 0; --r)
            for (int64_t j = newL - 1; j >= 0; --j) {
                int64_t sj = j < oldL ? j : oldL - 1;
                dst[size_t(r * newL + j)] = src[size_t(r * oldL + sj)];
            }
    }
}

} // namespace

// Tells a connection part's kind data that a bound variable changed.
static void NotifyConnectVarChanged(TObj* connectPart, int32_t linkValue) {
    // Does nothing for a null part, a part without kind data, or a kind that is not a connection.
    if (TKindConnect* connect =
            connectPart && connectPart->KindData ? connectPart->KindData->AsConnect() : nullptr)
        connect->NotifyVarChanged(linkValue);
}

// A cell bound to a connection part keeps its type and size: the link agreed on both when it
// bound the cell. A change is refused with a run-time error; true when it was refused.
static bool BoundRefuses(const TValData& cell, TExecDM* exec) {
    // Callers ask this before they touch a buffer or a size, so a refused change leaves the cell
    // as it was.
    if (cell.CommLinks.empty()) return false;
    ScriptEngine().ReportRunTimeErr(cell.Owner, exec, 2, "接続中の変数の型と配列ｻｲｽﾞは変更できません");
    return true;
}

// ---------------------------------------------------------------------------------------------
// Conversions.

int32_t ValDoubleToInt(double v) {
    // NaN has to be tested first: it compares false with both limits and would reach the cast,
    // which is undefined for values an int32_t cannot hold. Values beyond the range stop at its
    // ends, so 3e9 becomes 2147483647, while -2.9 becomes -2.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return int32_t(v); // truncates toward zero
}

std::string ValDoubleToText(double v) { return NumberToText(v); }

double ValTextToDouble(const std::string& s) { return TextToNumber(s); }

// ---------------------------------------------------------------------------------------------
// Comma text.

std::string MakeCommaText(const std::vector<std::string>& list, size_t count) {
    count = std::min(count, list.size());
    // A list with one empty string needs visible quotes: empty text is read back by SplitCommaText
    // as no fields at all. Longer lists manage without, since two empty strings give a single
    // comma, which splits into two empty fields.
    if (count == 1 && list[0].empty()) return "\"\"";
    std::string out;
    for (size_t k = 0; k < count; ++k) {
        if (k) out.push_back(',');
        const std::string& s = list[k];
        bool quote = false;
        // Taken as unsigned char so that the bytes of multibyte text, 128 and up, are not negative
        // and so do not count as control characters that need quotes.
        for (unsigned char c : s)
            if (c <= 32 || c == ',' || c == '"') {
                quote = true;
                break;
            }
        if (!quote) {
            out += s;
            continue;
        }
        out.push_back('"');
        // Quotes inside a quoted field are doubled, so a"b is stored as "a""b" and SplitCommaText
        // can tell them from the closing quote.
        for (char c : s) {
            if (c == '"') out.push_back('"');
            out.push_back(c);
        }
        out.push_back('"');
    }
    return out;
}

std::vector<std::string> SplitCommaText(const std::string& text) {
    std::vector<std::string> out;
    // Empty text means an empty list, not a list with one empty field.
    if (text.empty()) return out;
    size_t i = 0, n = text.size();
    // Each pass reads one field and stops on the comma after it or at the end. Spaces are ordinary
    // characters here, and a missing closing quote lets the field run to the end of the text
    // instead of failing.
    for (;;) {
        std::string field;
        if (i < n && text[i] == '"') {
            ++i;
            while (i < n) {
                if (text[i] == '"') {
                    // A doubled quote stands for one quote character and the field goes on; a
                    // single one closes the quoted section.
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(text[i++]);
            }
            // Anything after the closing quote up to the next comma belongs to the field.
            while (i < n && text[i] != ',') field.push_back(text[i++]);
        } else {
            while (i < n && text[i] != ',') field.push_back(text[i++]);
        }
        out.push_back(std::move(field));
        if (i >= n) break;
        // A comma promises another field, so "a," gives "a" and an empty string. Without the check
        // below, the loop would still have to read past the end to find it.
        ++i; // the comma; a trailing comma yields a last empty field
        if (i >= n) {
            out.emplace_back();
            break;
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Construction.

namespace {
// Sum of HeldBytes over the live cells. It is atomic because cells may be resized on several
// threads; Account adds differences to it and the destructor takes a cell's share back out.
std::atomic<int64_t> gCellBytes{0};

// The buffers' bytes for capacity elements of a type: both value buffers and the written flags.
int64_t CellBytes(int type, int64_t capacity) {
    // Strings count with the size of their objects; characters they keep on the heap are not
    // included. Ten doubles come to 10 * (16 + 1) = 170 bytes, and a type without values is
    // charged for the written flags alone.
    const int64_t element = type == vtDouble ? 2 * int64_t(sizeof(double))
                            : type == vtInt  ? 2 * int64_t(sizeof(int32_t))
                            : type == vtString ? 2 * int64_t(sizeof(std::string))
                                               : 0;
    return std::max<int64_t>(capacity, 1) * (element + 1);
}
} // namespace

int64_t TValData::HeldBytesTotal() { return gCellBytes.load(); }

// Returns an empty string when the count is acceptable. The count is weighed like a new cell of
// doubles on top of what is held now, so both limits are tested without allocating anything.
std::string IterationCountError(int64_t count) {
    if (count > kValMaxElements) return SizeErrorText(count);
    if (gCellBytes.load() + CellBytes(vtDouble, count) > ScriptEngine().CellMemoryLimit()) return MemoryErrorText(count);
    return {};
}

namespace {
// Moves the cell's generation on when a change of its layout starts and again when it ends:
// views taken while the change runs code (an error report) do not outlive it.
struct TLayoutChange {
    // Nested changes are harmless: each start and each end draws a fresh number, so a view
    // compares unequal whichever of them it missed.
    explicit TLayoutChange(TValData& c) : cell(c) { cell.Generation = TValData::NewGeneration(); }
    ~TLayoutChange() { cell.Generation = TValData::NewGeneration(); }
    TLayoutChange(const TLayoutChange&) = delete;
    TLayoutChange& operator=(const TLayoutChange&) = delete;
    TValData& cell;
};
} // namespace

// The counter hands out a different number on each call, across all cells. Relaxed order is
// enough, because the numbers need to be distinct and do not publish other data.
uint64_t TValData::NewGeneration() { return GenerationCounter.fetch_add(1, std::memory_order_relaxed); }

// The cell's own bytes are taken off first, since the new buffers replace the old ones. The limit
// thus applies to the state after the change, although both sets exist for a moment while values
// are copied.
bool TValData::MemoryAllows(int type, int64_t capacity) const {
    return gCellBytes.load() - HeldBytes + CellBytes(type, capacity) <= ScriptEngine().CellMemoryLimit();
}

// Must run after each change of Type or Capacity, or the shared total drifts away from what the
// cells hold. It books the difference: a double cell going from capacity 1 to 10 moves from 17 to
// 170 bytes and adds 153.
void TValData::Account() {
    const int64_t now = CellBytes(Type, Capacity);
    gCellBytes += now - HeldBytes;
    HeldBytes = now;
}

TValData::TValData() : Written(1, 0) { Account(); }

// Copies values, type and sizes for a new owner. Listeners, equation indices, connector index and
// connection links are not taken over, because they belong to the source's place in the model.
TValData::TValData(TObj* owner, const TValData& source)
    : Owner(owner), Type(source.Type), Flags(source.Flags), DimCount(source.DimCount),
      OpenSize(source.OpenSize), CommitPending(source.CommitPending), Count(source.Count) {
    std::memcpy(Dims, source.Dims, sizeof Dims);
    // The copy gets room for its count alone, without the source's growth reserve, and for at
    // least one element.
    size_t n = size_t(std::max(Count, 1));
    Capacity = int32_t(n);
    // Buffers of the types not in use stay empty; a source buffer shorter than the count is filled
    // up with zeros or empty strings.
    auto copyPart = [n](const auto& from, auto& to) {
        if (from.empty()) return;
        to.assign(from.begin(), from.begin() + std::min(n, from.size()));
        to.resize(n);
    };
    copyPart(source.DblCur, DblCur);
    copyPart(source.DblNext, DblNext);
    copyPart(source.IntCur, IntCur);
    copyPart(source.IntNext, IntNext);
    copyPart(source.StrCur, StrCur);
    copyPart(source.StrNext, StrNext);
    Written.assign(n, 0);
    for (size_t i = 0; i < n && i < source.Written.size(); ++i) Written[i] = source.Written[i];
    // The queue of changed values holds cells by address, so a copy with uncommitted next values
    // has to be queued on its own account.
    if (CommitPending) SimMain().QueueChangedValue(this);
    Account();
}

TValData::~TValData() {
    // Connection parts still bound to the cell let go of it.
    for (size_t k = 0; k < CommLinks.size(); ++k)
        if (TObj* part = CommLinks[k].Part)
            if (TKindConnect* connect = part->KindData ? part->KindData->AsConnect() : nullptr)
                connect->ForgetCell(this);
    Generation = NewGeneration();
    // Gives the cell's share back to the total and removes its address from the queue, which would
    // otherwise keep a pointer to a destroyed cell.
    gCellBytes -= HeldBytes;
    SimMain().DropQueuedValue(this);
}

// ---------------------------------------------------------------------------------------------
// Element access.

double TValData::GetDouble(int32_t i, bool next) const {
    // Two bounds apply to a read: Count, the visible size, and the length of the buffer, which may
    // be shorter. Missing elements and cells without a value type read as 0.
    if (i < 0 || i >= Count) return 0.0;
    size_t k = size_t(i);
    switch (Type) {
    case vtDouble: {
        const auto& b = next ? DblNext : DblCur;
        return k < b.size() ? b[k] : 0.0;
    }
    case vtInt: {
        const auto& b = next ? IntNext : IntCur;
        return k < b.size() ? double(b[k]) : 0.0;
    }
    case vtString: {
        const auto& b = next ? StrNext : StrCur;
        return k < b.size() ? ValTextToDouble(b[k]) : 0.0;
    }
    default:
        return 0.0;
    }
}

int32_t TValData::GetInt(int32_t i, bool next) const {
    // Integers are read directly; the other types go through GetDouble and are then truncated and
    // limited to the int32_t range, with NaN giving 0.
    if (Type == vtInt) {
        const auto& b = next ? IntNext : IntCur;
        return (i >= 0 && i < Count && size_t(i) < b.size()) ? b[size_t(i)] : 0;
    }
    return ValDoubleToInt(GetDouble(i, next));
}

std::string TValData::GetText(int32_t i, bool next) const {
    // An index outside the count gives empty text for each type, whereas an element missing from a
    // numeric buffer inside the count gives "0".
    if (i < 0 || i >= Count) return std::string();
    size_t k = size_t(i);
    switch (Type) {
    case vtDouble: {
        const auto& b = next ? DblNext : DblCur;
        return k < b.size() ? ValDoubleToText(b[k]) : std::string("0");
    }
    case vtInt: {
        const auto& b = next ? IntNext : IntCur;
        return k < b.size() ? std::to_string(b[k]) : std::string("0");
    }
    case vtString: {
        const auto& b = next ? StrNext : StrCur;
        return k < b.size() ? b[k] : std::string();
    }
    default:
        return std::string();
    }
}

// Stores into the current buffer, converting to the cell's type, and returns false when nothing
// was stored. It takes no lock and tells no listener; true does not mean that the value is
// different from before.
bool TValData::SetDouble(int32_t i, double v) {
    if (i < 0 || i >= Count) return false;
    size_t k = size_t(i);
    switch (Type) {
    case vtDouble:
        if (k >= DblCur.size()) return false;
        DblCur[k] = v;
        return true;
    case vtInt:
        if (k >= IntCur.size()) return false;
        IntCur[k] = ValDoubleToInt(v);
        return true;
    case vtString:
        if (k >= StrCur.size()) return false;
        StrCur[k] = ValDoubleToText(v);
        return true;
    default:
        return false;
    }
}

bool TValData::SetInt(int32_t i, int32_t v) {
    // A string cell gets the integer's own digits. For numeric cells the route through double
    // loses nothing, since a double represents each int32_t exactly.
    if (Type == vtString) {
        if (i < 0 || i >= Count || size_t(i) >= StrCur.size()) return false;
        StrCur[size_t(i)] = std::to_string(v);
        return true;
    }
    return SetDouble(i, double(v));
}

bool TValData::SetText(int32_t i, const std::string& v) {
    if (Type == vtString) {
        if (i < 0 || i >= Count || size_t(i) >= StrCur.size()) return false;
        StrCur[size_t(i)] = v;
        return true;
    }
    // For a numeric cell the text is parsed first; an integer cell then truncates and limits the
    // result as SetDouble does.
    return SetDouble(i, ValTextToDouble(v));
}

// ---------------------------------------------------------------------------------------------
// Type and size.

// Replaces both buffers and the written flags by zeroed ones of the given capacity; the old
// ones stay when memory runs out.
bool TValData::AllocBuffers(int type, int32_t capacity) {
    // The type passed in has to be the cell's own Type, because Account below reckons with that
    // field. Old values are not carried over, so callers that need them must move them themselves.
    TLayoutChange change(*this);
    if (!MemoryAllows(type, capacity)) return false;
    try {
        TValBuf<double> d0, d1;
        TValBuf<int32_t> i0, i1;
        std::vector<std::string> s0, s1;
        if (type == vtDouble) {
            d0.assign(size_t(capacity), 0.0);
            d1.assign(size_t(capacity), 0.0);
        } else if (type == vtInt) {
            i0.assign(size_t(capacity), 0);
            i1.assign(size_t(capacity), 0);
        } else if (type == vtString) {
            s0.assign(size_t(capacity), std::string());
            s1.assign(size_t(capacity), std::string());
        }
        TWrittenFlags w(size_t(capacity), 0);
        // The swaps come after the last allocation, so running out of memory above leaves each old
        // buffer in place. The old contents are freed when the local buffers go out of scope.
        DblCur.swap(d0);
        DblNext.swap(d1);
        IntCur.swap(i0);
        IntNext.swap(i1);
        StrCur.swap(s0);
        StrNext.swap(s1);
        Written.swap(w);
        Capacity = capacity;
        Account();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Brings the cell to a state that the rest of the code can work with, whatever went wrong before.
// Owner, flags, listeners and links are kept, and the uncommitted next values are given up.
void TValData::ResetToOneDouble() {
    TLayoutChange change(*this);
    Type = vtDouble;
    DimCount = 0;
    OpenSize = 0;
    CommitPending = 0;
    Count = 1;
    // The first size is 1 even without dimensions, and unused sizes are 0; SetDimensions and Load
    // keep to the same form.
    Dims[0] = 1;
    Dims[1] = Dims[2] = Dims[3] = 0;
    DblCur.assign(1, 0.0);
    DblNext.assign(1, 0.0);
    IntCur.clear();
    IntNext.clear();
    StrCur.clear();
    StrNext.clear();
    Written.assign(1, 0);
    Capacity = 1;
    Account();
}

void TValData::ConvertType(int type, TExecDM* exec) {
    // A declared cell keeps its type. Callers therefore cannot rely on the new type afterwards and
    // have to look at Type again, as AssignFrom does.
    if ((Flags & vfDeclared) || Type == type) return;
    if (BoundRefuses(*this, exec)) return;
    TLayoutChange change(*this);
    TValLock lock;
    // A target without values empties the buffers but leaves count and sizes as they are; reads
    // then return 0 or empty text.
    if (type != vtDouble && type != vtInt && type != vtString) {
        DblCur.clear();
        DblNext.clear();
        IntCur.clear();
        IntNext.clear();
        StrCur.clear();
        StrNext.clear();
        Type = uint8_t(type);
        Account();
        return;
    }
    // Reads element k of either buffer of the old type, whatever the element count.
    auto oldDouble = [this](bool next, size_t k) -> double {
        switch (Type) {
        case vtDouble: { const auto& b = next ? DblNext : DblCur; return k < b.size() ? b[k] : 0.0; }
        case vtInt: { const auto& b = next ? IntNext : IntCur; return k < b.size() ? double(b[k]) : 0.0; }
        case vtString: { const auto& b = next ? StrNext : StrCur; return k < b.size() ? ValTextToDouble(b[k]) : 0.0; }
        default: return 0.0;
        }
    };
    auto oldText = [this](bool next, size_t k) -> std::string {
        switch (Type) {
        case vtDouble: { const auto& b = next ? DblNext : DblCur; return k < b.size() ? ValDoubleToText(b[k]) : "0"; }
        case vtInt: { const auto& b = next ? IntNext : IntCur; return k < b.size() ? std::to_string(b[k]) : "0"; }
        case vtString: { const auto& b = next ? StrNext : StrCur; return k < b.size() ? b[k] : std::string(); }
        default: return std::string();
        }
    };
    // The whole capacity is converted, not just the visible elements, so that the new buffers are
    // as long as Capacity says. SetCountImpl depends on that when it grows a cell without
    // allocating.
    size_t cap = size_t(Capacity);
    // Both new buffers are complete before either is swapped in, so a failed allocation leaves
    // type and values unchanged. Numbers turned into integers are truncated: 2.7 becomes 2.
    try {
        if (type == vtDouble) {
            TValBuf<double> a(cap, 0.0), b(cap, 0.0);
            for (size_t k = 0; k < cap; ++k) {
                a[k] = oldDouble(false, k);
                b[k] = oldDouble(true, k);
            }
            DblCur.swap(a);
            DblNext.swap(b);
        } else if (type == vtInt) {
            TValBuf<int32_t> a(cap, 0), b(cap, 0);
            for (size_t k = 0; k < cap; ++k) {
                if (Type == vtInt) {
                    a[k] = k < IntCur.size() ? IntCur[k] : 0;
                    b[k] = k < IntNext.size() ? IntNext[k] : 0;
                } else {
                    a[k] = ValDoubleToInt(oldDouble(false, k));
                    b[k] = ValDoubleToInt(oldDouble(true, k));
                }
            }
            IntCur.swap(a);
            IntNext.swap(b);
        } else {
            std::vector<std::string> a(cap), b(cap);
            for (size_t k = 0; k < cap; ++k) {
                a[k] = oldText(false, k);
                b[k] = oldText(true, k);
            }
            StrCur.swap(a);
            StrNext.swap(b);
        }
    } catch (const std::bad_alloc&) {
        ScriptEngine().ReportRunTimeErr(Owner, exec, 2, MemoryErrorText(Count));
        return;
    }
    // Runs after the swap, and Type changes last, because the two readers above choose their
    // source buffer by the old Type.
    if (type != vtDouble) { DblCur.clear(); DblNext.clear(); }
    if (type != vtInt) { IntCur.clear(); IntNext.clear(); }
    if (type != vtString) { StrCur.clear(); StrNext.clear(); }
    Type = uint8_t(type);
    Account();
}

void TValData::SetDimensionCount(int n, TExecDM* exec) {
    // The sign is ignored and the result limited to 4, the number of entries in Dims: -2 asks for
    // two dimensions and 9 for four.
    if (n < 0) n = -n;
    if (n > 4) n = 4;
    if (n == DimCount) return;
    if (BoundRefuses(*this, exec)) return;
    TLayoutChange change(*this);
    // Has to be set before the call, since SetDimensions reads DimCount to tell the used sizes
    // from the unused ones.
    DimCount = uint8_t(n);
    SetDimensions(1, 1, 1, 1, exec);
}

void TValData::SetDimensions(int32_t s0, int32_t s1, int32_t s2, int32_t s3, TExecDM* exec) {
    const int32_t s[4] = {s0, s1, s2, s3};
    if (s[0] == Dims[0] && s[1] == Dims[1] && s[2] == Dims[2] && s[3] == Dims[3]) return;
    if (BoundRefuses(*this, exec)) return;
    TLayoutChange change(*this);
    int dc = DimCount;
    // When the sizes before the last are unchanged, the rows stay the same and just get longer or
    // shorter, so SetCountImpl can keep the values. Going from 2 x 3 to 2 x 5 asks it for 10
    // elements.
    if (dc >= 1 && Dims[dc - 1] != 0) {
        bool innerSame = true;
        for (int k = 0; k < dc - 1; ++k)
            if (s[k] != Dims[k]) innerSame = false;
        if (innerSame) {
            Wide product = 1;
            for (int k = 0; k < dc; ++k)
                if (s[k] > 0) product *= s[k];
            SetCountImpl(product, exec);
            return;
        }
    }
    TValLock lock;
    // Four 32-bit sizes multiply to less than 2 to the power of 124, so the 128-bit product cannot
    // overflow before it is compared with the limit.
    Wide product = 1;
    // From here on values are not rearranged. Buffers that are large enough keep their contents in
    // flat order, and larger ones start zeroed. Sizes of zero or less count as 1.
    for (int k = 0; k < 4; ++k) {
        if (k < dc) {
            Dims[k] = s[k] <= 0 ? 1 : s[k];
            product *= Dims[k];
        } else {
            Dims[k] = 0;
        }
    }
    if (dc == 0) Dims[0] = 1;
    if (product > kValMaxElements) {
        ScriptEngine().ReportRunTimeErr(Owner, exec, 2, SizeErrorText(product));
        // After the error the cell goes on with one element, each used size being 1, so the script
        // can continue with a valid cell.
        for (int k = 0; k < 4; ++k) Dims[k] = k < std::max(dc, 1) ? 1 : 0;
        product = 1;
    }
    Count = int32_t(product);
    // Next values still waiting belong to the old layout and would be committed to the wrong
    // elements.
    CommitPending = 0;
    QueueSlot = kValNotQueued;
    // The reserve on top of the count lets later small growth stay within the buffers.
    if (Capacity < Count) {
        if (!AllocBuffers(Type, Count + kValGrowHeadroom)) {
            ScriptEngine().ReportRunTimeErr(Owner, exec, 2, "配列ﾒﾓﾘ確保エラー");
            // The cell stays usable with 100 elements along its last dimension.
            for (int k = 0; k < dc; ++k) Dims[k] = (k == dc - 1) ? 100 : 1;
            Count = 100;
            // The failed attempt kept the old, smaller buffers while Count was already raised. If
            // even 100 elements cannot be had, the cell turns into a single double, which gives up
            // its type and dimensions too.
            if (!AllocBuffers(Type, 100)) ResetToOneDouble();
        }
    }
}

// The work is done on a 128-bit count because SetDimensions passes the plain product of its sizes,
// which may exceed 32 bits and is judged there.
void TValData::SetCount(int32_t count, TExecDM* exec) { SetCountImpl(count, exec); }

void TValData::SetCountImpl(__int128 count, TExecDM* exec) {
    // A count below one becomes one, as a cell is never empty. A cell without dimensions is a
    // single value and ignores the request.
    if (count <= 0) count = 1;
    if (count == Count || DimCount == 0) return;
    TLayoutChange change(*this);
    TValLock lock;
    int dc = DimCount;
    int64_t inner = 1;
    for (int k = 0; k < dc - 1; ++k) inner *= std::max(Dims[k], 1);
    int64_t oldL = std::max(Dims[dc - 1], 1);
    // Only the last dimension gives way, so the count is rounded up to whole rows. With sizes 2 x
    // 3 and a count of 7, inner is 2 and the new length (7 + 1) / 2 = 4, which makes 2 x 4 and 8
    // elements.
    Wide wideL = (count + inner - 1) / inner;
    if (wideL < 1) wideL = 1;
    // Rounding can lead back to the present size: a count of 5 for 2 x 3 gives length 3 again, and
    // no buffer has to move. The refusal for bound cells comes after this, so such a request
    // raises no error.
    if (wideL == oldL) return;
    if (BoundRefuses(*this, exec)) return;
    int64_t newInner = inner;
    Wide wideCount = Wide(inner) * wideL;
    int64_t L = 1, newCount = 1;
    // Too large a request shrinks the cell to one element instead of keeping the old size. L and
    // newCount stay 1 and newInner becomes 1, so a single row is moved and the first value
    // survives.
    if (wideCount > kValMaxElements) {
        ScriptEngine().ReportRunTimeErr(Owner, exec, 2, SizeErrorText(wideCount));
        newInner = 1;
    } else {
        L = int64_t(wideL);
        newCount = int64_t(wideCount);
    }
    int64_t rows = std::min(inner, newInner);
    // Needs new buffers: they are filled from the old ones first and swapped in afterwards, so an
    // exception on the way leaves the old ones whole.
    if (Capacity < newCount) {
        int64_t cap = newCount + kValGrowHeadroom;
        try {
            // Beyond the cells' memory limit: the same error as when the system has none left.
            if (!MemoryAllows(Type, cap)) throw std::bad_alloc();
            TValBuf<double> d0, d1;
            TValBuf<int32_t> i0, i1;
            std::vector<std::string> s0, s1;
            TWrittenFlags w(size_t(cap), 0);
            if (Type == vtDouble) {
                d0.assign(size_t(cap), 0.0);
                d1.assign(size_t(cap), 0.0);
                Relayout(DblCur, d0, rows, oldL, L);
                Relayout(DblNext, d1, rows, oldL, L);
            } else if (Type == vtInt) {
                i0.assign(size_t(cap), 0);
                i1.assign(size_t(cap), 0);
                Relayout(IntCur, i0, rows, oldL, L);
                Relayout(IntNext, i1, rows, oldL, L);
            } else if (Type == vtString) {
                s0.assign(size_t(cap), std::string());
                s1.assign(size_t(cap), std::string());
                Relayout(StrCur, s0, rows, oldL, L);
                Relayout(StrNext, s1, rows, oldL, L);
            }
            // The written flags move in the same way as the values; otherwise a pending commit
            // would copy the wrong elements. An element repeated to fill a longer row takes its
            // flag along.
            Relayout(Written, w, rows, oldL, L);
            if (Type == vtDouble) { DblCur.swap(d0); DblNext.swap(d1); }
            if (Type == vtInt) { IntCur.swap(i0); IntNext.swap(i1); }
            if (Type == vtString) { StrCur.swap(s0); StrNext.swap(s1); }
            Written.swap(w);
            Capacity = int32_t(cap);
            Account();
        } catch (const std::bad_alloc&) {
            // The old buffers and Capacity are still valid here, so reducing sizes and count to 1
            // is enough and the first element keeps its value.
            ScriptEngine().ReportRunTimeErr(Owner, exec, 2, MemoryErrorText(newCount));
            for (int k = 0; k < 4; ++k) Dims[k] = k < dc ? 1 : 0;
            Count = 1;
            return;
        }
    } else {
        // The buffers hold Capacity elements, enough for both layouts, so the rows are moved in
        // place. Capacity does not shrink, which leaves room to grow again.
        if (Type == vtDouble) {
            Relayout(DblCur, DblCur, rows, oldL, L);
            Relayout(DblNext, DblNext, rows, oldL, L);
        } else if (Type == vtInt) {
            Relayout(IntCur, IntCur, rows, oldL, L);
            Relayout(IntNext, IntNext, rows, oldL, L);
        } else if (Type == vtString) {
            Relayout(StrCur, StrCur, rows, oldL, L);
            Relayout(StrNext, StrNext, rows, oldL, L);
        }
        Relayout(Written, Written, rows, oldL, L);
    }
    // The outer sizes change just in the oversize case above, where the cell is cut to one
    // element.
    if (newInner != inner)
        for (int k = 0; k < dc - 1; ++k) Dims[k] = 1;
    Dims[dc - 1] = int32_t(L);
    for (int k = dc; k < 4; ++k) Dims[k] = 0;
    Count = int32_t(newCount);
}

// ---------------------------------------------------------------------------------------------
// Value changes.

void TValData::Clear(int eventId, TObj* part) {
    bool changed = false;
    {
        // The inner block ends the lock before NotifyChanged is called: listeners run script code,
        // which must not happen while other threads wait for the cells.
        TValLock lock;
        // A cell of open size goes back to length 1 in its last dimension, so 2 x 3 becomes 2 x 1.
        // The change of size by itself does not set changed; a remaining value other than zero or
        // empty text does.
        if (OpenSize) SetCount(1);
        size_t n = size_t(Count);
        if (Type == vtDouble) {
            for (size_t k = 0; k < n && k < DblCur.size(); ++k)
                if (DblCur[k] != 0.0) { DblCur[k] = 0.0; changed = true; }
        } else if (Type == vtInt) {
            for (size_t k = 0; k < n && k < IntCur.size(); ++k)
                if (IntCur[k] != 0) { IntCur[k] = 0; changed = true; }
        } else if (Type == vtString) {
            for (size_t k = 0; k < n && k < StrCur.size(); ++k)
                if (!StrCur[k].empty()) { StrCur[k].clear(); changed = true; }
        }
    }
    if (changed) NotifyChanged(eventId, part);
}

void TValData::AssignFrom(const TValData& source, int eventId, TObj* part) {
    bool changed = false;
    {
        TValLock lock;
        int32_t srcCount = std::max(source.Count, 1);
        // Resized before the type changes, so that a conversion works on the final layout.
        // Assigning a cell to itself needs no new size.
        if (OpenSize && &source != this) SetCount(srcCount);
        // An unset source holds no values: the target keeps its type and receives zeros.
        if (Type != source.Type && source.Type != vtUnset) ConvertType(source.Type);
        // ConvertType may have refused, so the loop goes by the type the cell has now and lets the
        // source's getters convert.
        size_t n = size_t(Count);
        for (size_t k = 0; k < n; ++k) {
            // Past the end of the source its last value is repeated: a source of 1, 2 fills a
            // target of four with 1, 2, 2, 2.
            int32_t j = int32_t(std::min<size_t>(k, size_t(srcCount - 1)));
            if (Type == vtDouble) {
                if (k >= DblCur.size()) break;
                double v = source.GetDouble(j);
                // NaN is unequal to itself, so assigning it counts as a change even when the
                // element already was NaN.
                if (!(DblCur[k] == v)) { DblCur[k] = v; changed = true; }
            } else if (Type == vtInt) {
                if (k >= IntCur.size()) break;
                int32_t v = source.GetInt(j);
                if (IntCur[k] != v) { IntCur[k] = v; changed = true; }
            } else if (Type == vtString) {
                if (k >= StrCur.size()) break;
                std::string v = source.GetText(j);
                if (StrCur[k] != v) { StrCur[k] = std::move(v); changed = true; }
            } else {
                break;
            }
        }
    }
    if (changed) NotifyChanged(eventId, part);
}

// Commit under the cell lock (taken while worker threads are registered).
bool TValData::CommitElements() {
    bool changed = false;
    TValLock lock;
    size_t n = size_t(Count);
    // A single value is compared and copied without a look at its written flag; the flags matter
    // for arrays.
    if (Count == 1) {
        if (Type == vtDouble && !DblCur.empty() && !DblNext.empty()) {
            if (!(DblCur[0] == DblNext[0])) { DblCur[0] = DblNext[0]; changed = true; }
        } else if (Type == vtInt && !IntCur.empty() && !IntNext.empty()) {
            if (IntCur[0] != IntNext[0]) { IntCur[0] = IntNext[0]; changed = true; }
        } else if (Type == vtString && !StrCur.empty() && !StrNext.empty()) {
            // Only the visible element counts: entries beyond the count are stale capacity.
            if (StrCur[0] != StrNext[0]) { StrCur[0] = StrNext[0]; changed = true; }
        }
        return changed;
    }
    for (size_t k = 0; k < n && k < Written.size(); ++k) {
        // Elements that were not written keep their current value, although the next buffer may
        // hold something else there, such as zeros from Load.
        if (!Written[k]) continue;
        if (Type == vtDouble && k < DblCur.size() && k < DblNext.size()) {
            if (!(DblCur[k] == DblNext[k])) { DblCur[k] = DblNext[k]; changed = true; }
        } else if (Type == vtInt && k < IntCur.size() && k < IntNext.size()) {
            if (IntCur[k] != IntNext[k]) { IntCur[k] = IntNext[k]; changed = true; }
        } else if (Type == vtString && k < StrCur.size() && k < StrNext.size()) {
            if (StrCur[k] != StrNext[k]) { StrCur[k] = StrNext[k]; changed = true; }
        }
    }
    // Without this, elements written for this commit would be copied again by the next one. The
    // whole capacity is cleared, including flags beyond the count.
    std::fill(Written.begin(), Written.end(), uint8_t(0));
    return changed;
}

bool TValData::Commit() {
    // One double, no worker thread registered (no lock to take): most cells of a tick.
    if (!SimState().ThreadsRegistered && Count == 1 && Type == vtDouble && !DblCur.empty() && !DblNext.empty()) {
        // Gives the same result as CommitElements for this case, including NaN, which is stored
        // and reported as changed each time. Notifying is left to the caller.
        if (DblCur[0] == DblNext[0]) return false;
        DblCur[0] = DblNext[0];
        return true;
    }
    return CommitElements();
}

void TValData::NotifyChanged(int eventId, TObj* sourcePart) {
    // Listeners may unhook themselves (or others) while they run: re-read the size each step.
    for (size_t k = 0; k < Listeners.size(); ++k) {
        // Copied by value, because a listener that changes the list while it runs could leave a
        // reference pointing into freed memory.
        TValListener l = Listeners[k];
        // An offset of -1 marks an entry without code to run.
        if (l.CodeOffset != -1) ScriptEngine().RunListener(l.Part, l.CodeOffset, this, eventId, sourcePart);
    }
    // A cell flagged vfSolved does not pass its value on through the connector. The index is
    // checked against the owner's list, as it may come straight from a stored file.
    if (ConnectorIndex != -1 && !(Flags & vfSolved) && Owner && ConnectorIndex >= 0 &&
        size_t(ConnectorIndex) < Owner->Connectors.size()) {
        TConnector* c = Owner->Connectors[size_t(ConnectorIndex)];
        if (c && c->Links && !c->Links->empty()) {
            // The connector this change starts from is handed over as already visited.
            std::vector<TConnector*> visited{c};
            ScriptEngine().PropagateConnector(c, visited);
        }
    }
    for (size_t k = 0; k < CommLinks.size(); ++k) {
        TValCommLink l = CommLinks[k];
        NotifyConnectVarChanged(l.Part, l.LinkValue);
    }
}

// Searches the owner's table for the entry whose holder is this cell and returns the name from the
// row before it; the first match wins. A null cell, one without an owner or one not in the table
// gives an empty string.
std::string GetValueName(const TValData* cell) {
    if (!cell || !cell->Owner) return std::string();
    const auto& t = cell->Owner->ValTable;
    for (size_t k = 0; k + 1 < t.size(); k += 2)
        if (t[k + 1].Holder == cell) return t[k].Text;
    return std::string();
}

// ---------------------------------------------------------------------------------------------
// Stream form.

namespace {

// Largest string cell whose stored list may disagree with its element count: such a list is
// padded or cut to the count. Larger cells must store exactly their count of strings, so a
// damaged body cannot make the reader allocate far more strings than the stream holds.
constexpr int32_t kMaxPaddedStrings = 0x100000;

void WriteDoubles(TVFile* f, const TValBuf<double>& b, int32_t n) {
    // In export mode each value goes through the writer's own number call; otherwise values are
    // packed into blocks to save calls. Elements missing from the buffer are written as 0, so the
    // record has n values in either case.
    if (ExportMode) {
        for (int32_t k = 0; k < n; ++k) f->WriteDouble(size_t(k) < b.size() ? b[size_t(k)] : 0.0);
        return;
    }
    uint8_t chunk[8 * 1024];
    int32_t k = 0;
    while (k < n) {
        int32_t m = std::min<int32_t>(n - k, 1024);
        for (int32_t j = 0; j < m; ++j) {
            double d = size_t(k + j) < b.size() ? b[size_t(k + j)] : 0.0;
            uint64_t v;
            std::memcpy(&v, &d, 8);
            // Lowest byte first, whatever the byte order of the machine: 1.0 is stored as six zero
            // bytes, then F0 and 3F. ReadDoubles puts the bytes together in the same order.
            for (int q = 0; q < 8; ++q) chunk[j * 8 + q] = uint8_t(v >> (8 * q));
        }
        f->WriteBuf(chunk, m * 8);
        k += m;
    }
}

void WriteInts(TVFile* f, const TValBuf<int32_t>& b, int32_t n) {
    if (ExportMode) {
        for (int32_t k = 0; k < n; ++k) f->WriteInt(size_t(k) < b.size() ? b[size_t(k)] : 0);
        return;
    }
    uint8_t chunk[4 * 2048];
    int32_t k = 0;
    while (k < n) {
        int32_t m = std::min<int32_t>(n - k, 2048);
        for (int32_t j = 0; j < m; ++j) {
            // Converted to unsigned so that the shifts are well defined for negative values: -2 is
            // stored as FE FF FF FF.
            uint32_t v = uint32_t(size_t(k + j) < b.size() ? b[size_t(k + j)] : 0);
            for (int q = 0; q < 4; ++q) chunk[j * 4 + q] = uint8_t(v >> (8 * q));
        }
        f->WriteBuf(chunk, m * 4);
        k += m;
    }
}

void WriteStrings(TVFile* f, const std::vector<std::string>& b, int32_t n) {
    // Export writes one string per element, the normal form a single comma text for the whole
    // array. A string the writer refuses is replaced by an empty one, which keeps the number of
    // entries right.
    if (ExportMode) {
        for (int32_t k = 0; k < n; ++k)
            if (!f->WriteString(size_t(k) < b.size() ? b[size_t(k)] : std::string())) f->WriteString(std::string());
        return;
    }
    // A list too long for one stored string is refused by the writer; store an empty list
    // then, so that the record stays readable.
    if (!f->WriteString(MakeCommaText(b, size_t(n)))) f->WriteString(std::string());
}

bool ReadDoubles(TVFile* f, TValBuf<double>& b, int32_t n) {
    // Checked before the buffer is sized, so a damaged count cannot cause a large allocation. The
    // product is taken in 64 bits because n * 8 may not fit in 32.
    if (!StreamHas(f, int64_t(n) * 8)) return false;
    b.assign(size_t(n), 0.0);
    uint8_t chunk[8 * 1024];
    int32_t k = 0;
    while (k < n) {
        int32_t m = std::min<int32_t>(n - k, 1024);
        f->ReadBuf(chunk, m * 8);
        for (int32_t j = 0; j < m; ++j) {
            uint64_t v = 0;
            for (int q = 0; q < 8; ++q) v |= uint64_t(chunk[j * 8 + q]) << (8 * q);
            double d;
            std::memcpy(&d, &v, 8);
            b[size_t(k + j)] = d;
        }
        k += m;
    }
    return true;
}

bool ReadInts(TVFile* f, TValBuf<int32_t>& b, int32_t n) {
    // Same order of steps as ReadDoubles: make sure the bytes are there, size the buffer, then
    // read it block by block.
    if (!StreamHas(f, int64_t(n) * 4)) return false;
    b.assign(size_t(n), 0);
    uint8_t chunk[4 * 2048];
    int32_t k = 0;
    while (k < n) {
        int32_t m = std::min<int32_t>(n - k, 2048);
        f->ReadBuf(chunk, m * 4);
        for (int32_t j = 0; j < m; ++j) {
            uint32_t v = 0;
            for (int q = 0; q < 4; ++q) v |= uint32_t(chunk[j * 4 + q]) << (8 * q);
            b[size_t(k + j)] = int32_t(v);
        }
        k += m;
    }
    return true;
}

bool ReadStrings(TVFile* f, std::vector<std::string>& b, int32_t n) {
    if (!StreamHas(f, 4)) return false;
    std::string text = f->ReadString();
    if (!StreamInBounds(f)) return false;
    std::vector<std::string> list = SplitCommaText(text);
    // WriteStrings stores an empty list when the text was too long, and that splits into no fields
    // at all. For a cell of 3 strings it is filled up here to three empty ones.
    if (int64_t(list.size()) != n) {
        if (n > kMaxPaddedStrings) return false;
        list.resize(size_t(n));
    }
    // Reached after the last check, so a failed read leaves the caller's buffer alone.
    b.swap(list);
    return true;
}

} // namespace

void TValData::Save(TVFile* f) const {
    f->WriteByte(Type);
    uint8_t flags = uint8_t(Flags & 0x0F);
    // The two list bits are set from the lists themselves, since Load uses them to decide whether
    // a list follows.
    if (!Listeners.empty()) flags |= vfHasListeners;
    if (!EquationIndices.empty()) flags |= vfHasEquations;
    f->WriteByte(flags);
    f->WriteInt(ConnectorIndex);
    if (!Listeners.empty()) {
        // The stored number counts integers, two per listener, so 3 listeners are written as 6.
        // Load refuses an odd number.
        f->WriteInt(int32_t(Listeners.size() * 2));
        for (const TValListener& l : Listeners) {
            f->WriteInt(l.Part ? l.Part->ObjId : -1);
            f->WriteInt(l.CodeOffset);
        }
    }
    if (!EquationIndices.empty()) {
        f->WriteInt(int32_t(EquationIndices.size()));
        for (int32_t e : EquationIndices) f->WriteInt(e);
    }
    // Such a cell stores no sizes or values; Load rebuilds it as a single double 0 without
    // dimensions.
    if (flags & vfStoredEmpty) return;
    // Packs the number of dimensions into the low four bits, with 0x40 for pending next values and
    // 0x80 for open size. Two dimensions with both marks give 0xC2.
    uint8_t dimByte = uint8_t((DimCount & 0x0F) | (CommitPending ? 0x40 : 0) | (OpenSize ? 0x80 : 0));
    f->WriteByte(dimByte);
    f->WriteInt(Count);
    for (int k = 0; k < 4; ++k) f->WriteInt(Dims[k]);
    auto writeBuffer = [&](bool next) {
        if (Type == vtDouble) WriteDoubles(f, next ? DblNext : DblCur, Count);
        else if (Type == vtInt) WriteInts(f, next ? IntNext : IntCur, Count);
        else if (Type == vtString) WriteStrings(f, next ? StrNext : StrCur, Count);
    };
    writeBuffer(false);
    // Next values and written flags are stored just while a commit is pending; in other cases Load
    // fills them with zeros.
    if (CommitPending) {
        writeBuffer(true);
        // Written is usually as long as the capacity, so exactly Count flags are copied out and
        // reduced to 0 or 1.
        std::vector<uint8_t> w(size_t(Count), 0);
        for (size_t k = 0; k < w.size() && k < Written.size(); ++k) w[k] = Written[k] ? 1 : 0;
        f->WriteBuf(w.data(), Count);
    }
}

bool TValData::Load(TObj* owner, TVFile* f, ObjIdTable* ids) {
    TLayoutChange change(*this);
    Owner = owner;
    Listeners.clear();
    EquationIndices.clear();
    QueueSlot = kValNotQueued;
    // Load may be called on a cell in use. Starting from a single double leaves no old buffers
    // behind and is already the result for a cell stored as empty.
    ResetToOneDouble();
    // Each failure ends in the same usable cell: one double 0, without flags, connector, listeners
    // or equations. The owner set above stays.
    auto fail = [this]() {
        Listeners.clear();
        EquationIndices.clear();
        Flags = 0;
        ConnectorIndex = -1;
        ResetToOneDouble();
        return false;
    };
    // Type and flags take one byte each and the connector index four.
    if (!StreamHas(f, 6)) return fail();
    uint8_t type = f->ReadByte();
    uint8_t flags = f->ReadByte();
    ConnectorIndex = f->ReadInt();
    if (flags & vfHasListeners) {
        if (!StreamHas(f, 4)) return fail();
        int32_t n = f->ReadInt();
        // The number of integers has to be even and backed by bytes in the stream before memory is
        // reserved for it.
        if (n < 0 || (n & 1) || !StreamHas(f, int64_t(n) * 4)) return fail();
        Listeners.reserve(size_t(n / 2));
        for (int32_t k = 0; k < n; k += 2) {
            int32_t id = f->ReadInt();
            int32_t off = f->ReadInt();
            TObj* part = ids ? ids->ObjAt(id) : nullptr;
            if (!part) return fail(); // an id outside the table or naming no part
            Listeners.push_back({part, off});
        }
    }
    if (flags & vfHasEquations) {
        if (!StreamHas(f, 4)) return fail();
        int32_t m = f->ReadInt();
        if (m < 0 || !StreamHas(f, int64_t(m) * 4)) return fail();
        EquationIndices.resize(size_t(m));
        for (int32_t k = 0; k < m; ++k) EquationIndices[size_t(k)] = f->ReadInt();
    }
    if (flags & vfStoredEmpty) {
        Flags = uint8_t(flags & 0x07);
        return true; // a one-element double 0 without dimensions
    }
    // One byte for the dimensions, four for the count and 16 for the four sizes.
    if (!StreamHas(f, 21)) return fail();
    uint8_t dimByte = f->ReadByte();
    int32_t n = f->ReadInt();
    int32_t sizes[4];
    for (int k = 0; k < 4; ++k) sizes[k] = f->ReadInt();
    int dc = dimByte & 0x0F;
    if (dc > 4 || n < 1 || n > kValMaxElements) return fail();
    // Without dimensions the cell is a single value, so another count is refused and the first
    // size is set to 1 whatever was stored.
    if (dc == 0) {
        if (n != 1) return fail();
        sizes[0] = 1;
    } else {
        int64_t product = 1;
        for (int k = 0; k < dc; ++k) {
            if (sizes[k] < 1) return fail();
            product *= sizes[k];
            // Tested after each factor: the product stays within the limit before the next 32-bit
            // size is multiplied in, so 64 bits cannot overflow.
            if (product > kValMaxElements) return fail();
        }
        // Sizes and count must agree, since elements are addressed by both: 2 x 3 needs a count of
        // 6, and 7 is refused.
        if (product != n) return fail();
    }
    for (int k = dc == 0 ? 1 : dc; k < 4; ++k) sizes[k] = 0;
    bool pending = (dimByte & 0x40) != 0;
    // A cell of no value type stores no values: a count above one that no bytes back (no
    // written flags either) is damage, not a reason to allocate.
    if (type != vtDouble && type != vtInt && type != vtString && !pending && n > 1) return fail();
    // The reset above left one double in each buffer, which a cell of integers or strings must not
    // keep.
    DblCur.clear();
    DblNext.clear();
    auto readBuffer = [&](bool next) {
        if (type == vtDouble) return ReadDoubles(f, next ? DblNext : DblCur, n);
        if (type == vtInt) return ReadInts(f, next ? IntNext : IntCur, n);
        if (type == vtString) return ReadStrings(f, next ? StrNext : StrCur, n);
        return true; // an unset cell has no value bytes
    };
    if (!readBuffer(false)) return fail();
    if (pending) {
        if (!readBuffer(true)) return fail();
        if (!StreamHas(f, n)) return fail();
        Written.assign(size_t(n), 0);
        f->ReadBuf(Written.data(), n);
    } else {
        // The next buffers are sized like the current ones even with nothing pending, because a
        // commit skips elements that either buffer lacks.
        if (type == vtDouble) DblNext.assign(size_t(n), 0.0);
        else if (type == vtInt) IntNext.assign(size_t(n), 0);
        else if (type == vtString) StrNext.assign(StrCur.size(), std::string());
        Written.assign(size_t(n), 0);
    }
    // The fields are taken over after the last read that can fail, so type, sizes and buffers
    // change together.
    Type = type;
    Flags = uint8_t(flags & 0x0F);
    DimCount = uint8_t(dc);
    CommitPending = pending ? 1 : 0;
    OpenSize = (dimByte & 0x80) ? 1 : 0;
    Count = n;
    std::memcpy(Dims, sizes, sizeof Dims);
    // A loaded cell has no growth reserve; its first growth beyond this count allocates new
    // buffers.
    Capacity = n;
    Account();
    return true;
}
