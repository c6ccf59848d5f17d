// Value cells: the typed storage of every script variable and array of a part.
//
// A cell holds doubles, int32 values or strings in up to four dimensions (at most 100,000,000
// elements, row-major with the last dimension varying fastest). It keeps two buffers: the
// current (visible) one, written at once by "=", and the next one, written by "#=" and committed
// once per tick by the run engine. A cell also knows who depends on it: listening statements,
// the connector bound to it, the equations that use it and links of connection parts.
//
// Cells belong to the user-interface thread. While worker threads are registered with the run
// engine, the buffer-changing members take App().ValDataLock (re-entrant); otherwise no lock is
// taken. Notification always runs after the lock is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/ValBuf.h"

class TObj;
class TValData;
class TVFile;
class TExecDM;
class TConnector;
struct ObjIdTable;

// Type byte of a cell.
enum ValType : uint8_t {
    vtDouble = 0,
    vtInt = 1,
    vtString = 2,
    vtUnset = 9, // never typed: the cell holds no values
};

// Flag bits of a cell (only bits 0-3 are stored).
enum : uint8_t {
    vfSolved = 0x01,      // solved by an equation: a connector net does not drive the cell
    vfAssigned = 0x02,
    vfDeclared = 0x04,    // the type is fixed: type conversion is refused
    vfStoredEmpty = 0x08, // stream form only: no dimensions and values follow
    vfHasListeners = 0x10,  // stream form only
    vfHasEquations = 0x20,  // stream form only
    vfCompilerMark1 = 0x40,
    vfCompilerMark2 = 0x80,
};

constexpr int32_t kValMaxElements = 100000000;
constexpr int32_t kValGrowHeadroom = 1024;

// A statement runs once per element of its largest array or range, and each run may write one
// element of a cell: a count beyond kValMaxElements, or one whose number cell would take the
// value cells past the script engine's memory limit, is refused before the statement runs. The
// array size or memory error text for such a count, or "" when the count may run.
std::string IterationCountError(int64_t count);
constexpr int32_t kValNotQueued = 0x10000;

// A statement that listens to a cell: the listening part and the word offset of the statement
// in that part's code words (-1 = registered but runs nothing).
struct TValListener {
    TObj* Part = nullptr;
    int32_t CodeOffset = -1;
};

// A connection part's link to a cell and the link value it is told on change.
struct TValCommLink {
    TObj* Part = nullptr;
    int32_t LinkValue = 0;
};

// A cell's written flags: the tight buffer form, so that they share the cell's second line with
// the next values and the listeners.
using TWrittenFlags = TValBuf<uint8_t, true>;

class alignas(64) TValData {
public:
    TValData();
    TValData(TObj* owner, const TValData& source);
    ~TValData();
    TValData(const TValData&) = delete;
    TValData& operator=(const TValData&) = delete;

    // --- fields ---
    // Those a tick reads and writes for each cell (the commit, the listeners, a statement's
    // read and write of one number) come first, in two cache lines: the first holds what a read
    // of one number takes (type, count, the current value and the generation), the second what
    // a write and its commit take besides (the next value, the written flag and who listens).
    // The stream form does not follow this order.
    TObj* Owner = nullptr;
    uint8_t Type = vtUnset;
    uint8_t Flags = 0;
    uint8_t DimCount = 0;
    uint8_t OpenSize = 0;
    uint8_t CommitPending = 0;
    int32_t QueueSlot = kValNotQueued;
    int32_t Count = 1;
    int32_t ChangeMark = 0;                // bit 0 "=" change, bit 1 "#=" write
    int32_t ConnectorIndex = -1;
    // Buffers: only the pair of the cell's type is used; each holds Capacity elements (a buffer
    // of one element inside the cell itself).
    TValBuf<double> DblCur;
    // Changes whenever the cell's type, sizes or buffers may have changed (and when it is
    // freed); drawn from one program-wide counter, so no two states of any cells share a
    // value. A reader that kept a view of the buffers reuses it only while this is unchanged.
    uint64_t Generation = NewGeneration();
    alignas(64) TValBuf<double> DblNext;
    TWrittenFlags Written;                 // one flag per element (Capacity entries)
    std::vector<TValListener> Listeners;   // empty = none
    std::vector<TValCommLink> CommLinks;   // empty = none
    int32_t Dims[4] = {1, 0, 0, 0};
    int32_t Capacity = 1;
    // The rest.
    TValBuf<int32_t> IntCur, IntNext;
    std::vector<std::string> StrCur, StrNext;
    std::vector<int32_t> EquationIndices;  // empty = none
    int32_t Scratch = 0;                   // object id while saving, columns while solving
    static uint64_t NewGeneration();
    // The generation the next change will take: it moves whenever any cell is created, freed,
    // resized or retyped.
    static uint64_t LatestGeneration() { return GenerationCounter.load(std::memory_order_relaxed); }

    // --- operations ---
    void ConvertType(int type, TExecDM* exec = nullptr);
    void SetDimensionCount(int n, TExecDM* exec = nullptr);
    void SetDimensions(int32_t s0, int32_t s1, int32_t s2, int32_t s3, TExecDM* exec = nullptr);
    void SetCount(int32_t count, TExecDM* exec = nullptr);
    void Clear(int eventId, TObj* part);
    void AssignFrom(const TValData& source, int eventId, TObj* part);
    void NotifyChanged(int eventId, TObj* sourcePart);
    bool Commit();

    // Stream form inside the part record. Load returns false (and leaves the cell a valid one
    // element double cell) when the body is truncated or inconsistent.
    void Save(TVFile* stream) const;
    bool Load(TObj* owner, TVFile* stream, ObjIdTable* ids);

    // Element access on the current (next = false) or next buffer, with conversion; an index
    // outside 0..Count-1 or an unset cell gives 0 / "".
    double GetDouble(int32_t i, bool next = false) const;
    int32_t GetInt(int32_t i, bool next = false) const;
    std::string GetText(int32_t i, bool next = false) const;
    // Stores into element i of the current buffer converted to the cell's type; false when the
    // index is outside 0..Count-1 or the cell is unset. Does not notify.
    bool SetDouble(int32_t i, double v);
    bool SetInt(int32_t i, int32_t v);
    bool SetText(int32_t i, const std::string& v);

    // Bytes the value cells hold together, and whether this cell may hold capacity elements
    // of type within the script engine's limit (CellMemoryLimit).
    static int64_t HeldBytesTotal();
    bool MemoryAllows(int type, int64_t capacity) const;

private:
    static inline std::atomic<uint64_t> GenerationCounter{1};
    int64_t HeldBytes = 0;   // this cell's share of HeldBytesTotal
    void Account();
    bool AllocBuffers(int type, int32_t capacity);
    void ResetToOneDouble();
    bool CommitElements();
    void SetCountImpl(__int128 count, TExecDM* exec);
};

// Name of the owner's symbol-table entry that holds the cell; "" when none.
std::string GetValueName(const TValData* cell);

// Conversions used by cells (and by the interpreter for the same rules).
int32_t ValDoubleToInt(double v);            // truncate toward zero, saturate
std::string ValDoubleToText(double v);       // NumberToText of the helper module
double ValTextToDouble(const std::string& s);

// Comma text of a string list: the form in which string cells are stored and compared.
std::string MakeCommaText(const std::vector<std::string>& list, size_t count);
std::vector<std::string> SplitCommaText(const std::string& text);
