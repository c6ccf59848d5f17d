// TExecDM: the bytecode interpreter of the relation-expression language.
//
// One instance per thread that runs scripts (the global ExecDM for the user-interface thread,
// one per registered worker thread). All nested executions on a thread share its instance: one
// value stack, one frame array, one list of changed entries. Run executes one CodeBlock
// (ExecOpcode.h) for one part. The stack and every list are fixed arrays inside the instance,
// so nothing is allocated per operation; stack texts keep their capacity between uses.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "script/ExecBinding.h"
#include "script/ExecOpcode.h"

class TObj;
class TValData;

// Tag of a value stack slot.
enum ExecTag : uint8_t { ExecTagDouble = 0, ExecTagInt = 1, ExecTagString = 2, ExecTagRef = 3, ExecTagRange = 4 };

// ValEntryFlags bits the interpreter uses.
constexpr uint32_t ExecEntryChanged = 1u << 29;     // listed on the changed list, not yet published
constexpr int ExecEntryCodeShift = 8;                // SysVarCode of a property entry, bits 8-19
constexpr uint32_t ExecEntryCodeMask = 0xFFFu;

// Run-time error kinds reported by the interpreter.
enum ExecErrKind { ExecErrDivZero = 1, ExecErrArray = 2, ExecErrRunTime = 4, ExecErrTimeOut = 5, ExecErrStack = 6 };

// An error that ends the current block (what the run-time library's exceptions were on the
// platform the language was designed on). Thrown only on error paths; caught by Run.
struct ExecFault {
    int kind;
    std::string text;
};

class TExecDM {
public:
    static constexpr int StackSize = 1024;
    static constexpr int StackCheck = 768;     // more slots in use at a statement end: error 6
    static constexpr int ChangedSize = 1024;
    static constexpr int ArgCellSize = 256;
    static constexpr uint32_t TimeLimitMs = 30000;

    TExecDM();
    ~TExecDM();
    TExecDM(const TExecDM&) = delete;
    TExecDM& operator=(const TExecDM&) = delete;

    // Executes the CodeBlock at block (word 0) for part. source is the cell, the part or null
    // that caused the run (kept in the frame only); eventId is the ExecEventId. A call from a
    // thread other than the owner is forwarded to that thread's registered instance; a thread
    // without one is refused with a console line.
    void Run(TObj* part, uint32_t* block, const void* source, int eventId);
    int GetStackDepth() const { return sp; }

    // Millisecond tick source (steady clock by default); tests install a fake clock.
    uint32_t (*tickSource)() = nullptr;
    // Numeric statements of the common shapes (an element-wise "=" of sums, differences and
    // products of number cells and constants into a double cell; "=+=", "=-=", "=*=" of a
    // number cell into a double cell) run as one loop over their iterations, with the same
    // results, changes and checks as opcode by opcode. Tests switch it off to compare.
    bool fuseStatements = true;
    // A block of one plain statement (a number variable set with "=" or "#=" to an expression of
    // number variables, number properties, constants, "+", "-" and "*") runs in one pass without
    // the opcode loop, with the same results, changes and checks. Tests switch it off to compare.
    bool leanStatements = true;
    // A part-function call whose argument's one listener is such a plain statement of the same
    // part runs it without the listener call (with the same frame, changes, publication and
    // errors); a function or argument cell that nothing would run for is not notified at all.
    // Tests switch it off to compare.
    bool plainCalls = true;
    // Argument statements run that way (tests read it to tell which way a call went).
    uint64_t plainCallRuns = 0;
    // Plain statements run under the light frame (leanStatements), without the rest of Run's
    // context; tests read it to tell which way a run went.
    uint64_t leanFrameRuns = 0;

    // --- for the opcode handlers of the other modules ---------------------------------------
    [[gnu::always_inline]] uint32_t Operand() {  // next operand word at ip
        if (!ip || ip >= ipEnd_) [[unlikely]] Fault(ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ");
        return *ip++;
    }
    void PushDouble(double v) { NeedPush(); SetDouble(sp++, v); }
    void PushInt(int32_t v) { NeedPush(); SetInt(sp++, v); }
    void PushText(const std::u16string& v);
    [[gnu::always_inline]] void PushRef(int entry, int indexCount) {
        NeedPush();
        if (entry < 0 || entry + 1 >= valTableSize_) [[unlikely]] Fault(ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ");
        Tags[sp] = ExecTagRef;
        Ints[sp] = entry;
        IndexCounts[sp] = static_cast<uint8_t>(indexCount < 0 ? 0 : (indexCount > 255 ? 255 : indexCount));
        ++sp;
    }
    int OperandSlots() const { return sp - frameSp_ - 1; }  // slots above the current frame
    void DerefTop();                             // top operand becomes a plain value in one slot
    void DerefTopN(int n);                       // the top n operands become plain values
    void DropOperand();                          // pops the top operand with its index values
    double Number(int pos) const {               // slot as a number (text read as a number)
        if (Tags[pos] == ExecTagDouble) return Values[pos];
        if (Tags[pos] == ExecTagInt) return Ints[pos];
        return NumberSlow(pos);
    }
    int32_t ToInt(int pos) const;                // truncated; out of the int range is an error
    void ToTextOf(int pos, std::u16string& out) const;
    bool IsTrue(int pos) const;                  // >= 1 for numbers and numeric texts
    void RaiseIterations(int64_t n) {
        if (n > iterations) [[unlikely]] RaiseIterationsTo(n);
    }
    // The statement's runs become n, or it ends with the array size or memory error when no
    // cell could hold n elements (IterationCountError).
    [[gnu::cold]] void RaiseIterationsTo(int64_t n);
    // Lists entry on the changed list unless its changed bit is set; sets the bit. True when it
    // was listed now, false when it was listed already. (ExecTable::MarkChanged is the same for
    // the part-tree binding, inline.)
    bool MarkChanged(int entry);
    // The error of a full changed list (ends the statement).
    [[noreturn, gnu::cold]] void FaultChangedListFull() const;
    // Reports a run-time error for the executing part.
    void Report(int kind, const std::string& text);
    // ReadProperty: the value of property code of holder, into slot out.
    void ReadProperty(TObj* holder, int code, int out);
    // Forgets the cell views resolved for the running statement. The interpreter resolves a
    // variable's cell once and reuses the view across iterations; whatever resizes, retypes,
    // replaces or frees a cell, or changes a ValTable, while a statement runs must call this
    // (the assignment handlers do; every other handler, part-function call, publication and
    // error report does it through the interpreter).
    void InvalidateCells() { ++cellEpoch_; }
    // Reads a math library error of function fn (1 domain, 2 singularity, 3 overflow,
    // 4 underflow, 5 loss of significance) as run-time error 4; the caller uses 0.0.
    void ReportMathError(const std::string& fn, int type);

    // --- instance data -----------------------------------------------------------------------
    int32_t sp = 0;                  // occupied stack slots
    int32_t iterations = 0;          // iterations the statement runs (0 = not asked, runs once)
    int32_t iteration = 0;           // current iteration
    uint32_t startTick = 0;          // tick at the outermost Run
    // Frame arrays, by stack slot: read by the call trace of the part information window.
    TObj* FrameObj[StackSize] = {};
    const uint32_t* FrameCode[StackSize] = {};
    const void* FrameSource[StackSize] = {};
    int32_t FrameEvent[StackSize] = {};
    TObj* part = nullptr;            // executing part
    uint32_t* ip = nullptr;          // next code word; null ends the loop
    int32_t depth = 0;               // active Run calls
    // Value stack slots; the two extra slots are scratch for the handlers.
    static constexpr int SlotCount = StackSize + 2;
    uint8_t Tags[SlotCount] = {};
    int32_t Ints[SlotCount] = {};    // int value; ValTable index of a ref; end-omitted of a range
    double Values[SlotCount] = {};   // double value; start of a range
    double RangeEnds[SlotCount] = {};
    double RangeSteps[SlotCount] = {};
    std::u16string Texts[SlotCount];
    uint8_t IndexCounts[SlotCount] = {};
    TValData* argCells[ArgCellSize] = {};
    int32_t argCount = 0;
    int32_t changed[ChangedSize] = {};
    int32_t changedCount = 0;
    std::thread::id ownerThread;
    TObj* focusRequest = nullptr;

private:
    static constexpr int Scratch = StackSize;   // first scratch slot

    void Execute(uint32_t* block, int frameSp, int changedStart);
    enum FuseResult { FuseNo, FuseDone, FuseContinue };
    // The rest of the statement at block as one loop (fuseStatements), from the iteration after
    // its first; FuseNo and FuseContinue leave the iterations not yet run to the opcode loop (ip
    // at the body).
    FuseResult RunFused(uint32_t* block, int frameSp, int changedStart, uint32_t status);
    void Publish(int changedStart);
    // The block as one plain statement (leanStatements); false, with nothing changed, when the
    // block is not of that shape or one of its values needs the opcode loop.
    // ShapeKnown: the caller found the block idle and of LeanShape's outline.
    template <bool ShapeKnown = false>
    bool RunLean(uint32_t* block, int frameSp, int changedStart);
    static constexpr int kLeanDepth = 8;          // operands a plain statement may stack
    static constexpr uint32_t kLeanWords = 64;    // longest plain statement taken
    enum LeanStep { LeanRef, LeanConstant, LeanAdd, LeanSub, LeanMul };
    template <bool ShapeKnown = false, class Visit>
    bool WalkLean(const uint32_t* block, int& target, bool& next, Visit&& visit) const;
    bool LeanRead(int entry, double& value, bool& isInt);
    inline bool LeanReadNumber(int entry, double& value, bool& isInt);
    static constexpr int kSimTimeCode = 27;      // SysVarCode of @simtime
    inline int32_t SimTimeValue();
    bool ProgressCheck();                        // true when the time limit is exceeded
    uint32_t Tick() const;
    void Trace(uint32_t* block, const void* source, int eventId);
    [[noreturn]] void Fault(int kind, const char* text) const;
    double NumberSlow(int pos) const;
    void NeedSlots(int n) const {                // at least n operands above the frame
        if (sp - frameSp_ - 1 < n) [[unlikely]] Fault(ExecErrRunTime, "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ");
    }
    void NeedPush() const {
        if (sp >= StackSize) [[unlikely]] Fault(ExecErrStack, "計算スタックオーバーフローエラー");
    }
    bool DerefInPlace(int n);                    // top n slots, when none is an indexed reference
    void MoveSlot(int dst, int src) {
        if (dst == src) return;
        Tags[dst] = Tags[src];
        Ints[dst] = Ints[src];
        Values[dst] = Values[src];
        RangeEnds[dst] = RangeEnds[src];
        RangeSteps[dst] = RangeSteps[src];
        IndexCounts[dst] = IndexCounts[src];
        if (Tags[src] == ExecTagString) SwapTexts(dst, src);
    }
    [[gnu::noinline]] void SwapTexts(int a, int b);
    void SetDouble(int pos, double v) { Tags[pos] = ExecTagDouble; Values[pos] = v; }
    void SetInt(int pos, int32_t v) { Tags[pos] = ExecTagInt; Ints[pos] = v; }
    void DerefTopRefsOnly();
    void DerefIndices(int t);                    // references among the top t index values
    void ReadReference(int refPos, bool interpolate, int out);
    void ReadIndexed(const ExecCellView& v, int refPos, bool interpolate, int out);
    void ReadWhole(const ExecCellView& v, int64_t block, int out);
    [[gnu::noinline]] void ReadUncached(int refPos, bool interpolate, int out);
    void ReadElement(const ExecCellView& v, int64_t k, int out);
    void RangeValue(int pos, int out);           // a range slot on its own, iteration k
    void SliceValue(int out, double a, double b, double s, bool endGiven);
    void Binary(uint32_t op);
    void Compare(uint32_t op);
    void Arith(uint32_t op);
    void AddSubMul(uint32_t op);                 // OpAdd, OpAddAlt, OpSub, OpMul
    void BitOp(uint32_t op);
    void CallPartFunction();
    // What notifying part-function argument cell c (ExecEventId 207) does, run here without the
    // listener call when it is at most one plain statement of the executing part (RunLean's
    // shape) and nothing else (no connector, no link, no trace): the same frame, changes,
    // publication and error handling as the listener's Run. False when c must be notified.
    bool RunArgumentListener(TValData* c);
    enum GuardedWay { LeanFirst, LeanOnly, LoopOnly };
    [[gnu::always_inline]] inline bool RunGuarded(uint32_t* block, int frameSp, int changedStart, int savedHold,
                                                  GuardedWay way);
    // (block is idle and of LeanShape's outline.)
    bool RunLeanFrame(TObj* obj, uint32_t* block, const void* source, int eventId);
    [[gnu::noinline, gnu::cold]] void RunForeign(TObj* obj, uint32_t* block, const void* source, int eventId);
    [[gnu::noinline, gnu::cold]] void ReportTooDeep(TObj* obj);
    [[gnu::noinline]] void RunFull(TObj* obj, uint32_t* block, const void* source, int eventId, bool leanTried);
    // True when block has the outline of a plain statement (WalkLean decides).
    [[gnu::always_inline]] static bool LeanShape(const uint32_t* block) {
        const uint32_t len = block[1] & ExecBlockLengthMask;
        if (block[0] != OpBlockBegin || len < 11 || len > kLeanWords + 2 || block[2] != OpPushTargetRef) return false;
        const uint32_t op = block[len - 5];
        return (op == OpAssign || op == OpAssignNext) && block[len - 2] == OpStatementEnd;
    }
    void FailBlock(uint32_t* block, int frameSp, int savedHold, int kind, const std::string& text);
    void EquationSum();
    void DebugPrint(uint32_t* block);
    void DefaultOpcode(uint32_t op);
    void HoldPush();                             // moves the top slot to the hold stack
    void HoldPop();                              // moves it back

    // Per-Run context of the executing part.
    uint32_t* ipEnd_ = nullptr;
    uint32_t* block_ = nullptr;
    const double* dpool_ = nullptr;
    int dpoolCount_ = 0;
    const std::string* spool_ = nullptr;
    int spoolCount_ = 0;
    int valTableSize_ = 0;
    int frameSp_ = 0;
    // Hold stack: operands set aside while those below them are dereferenced.
    uint8_t holdTags_[StackSize] = {};
    int32_t holdInts_[StackSize] = {};
    double holdValues_[StackSize] = {};
    double holdEnds_[StackSize] = {};
    double holdSteps_[StackSize] = {};
    uint8_t holdCounts_[StackSize] = {};
    std::u16string holdTexts_[StackSize];
    int holdSp_ = 0;
    bool inOverflowReport_ = false;

    // Cell views of variable entries (by entry / 2). A slot is used without a look while its
    // epoch equals cellEpoch_; InvalidateCells and every Run entry and exit move the epoch on.
    // A slot of an older epoch is taken up again when it was resolved for the same part, the
    // entry still names the same cell (EntryCell) and that cell's generation has not moved since the view was taken: the view
    // then holds across runs until the cell is resized, retyped, reloaded or freed. While cellCacheHold_ is set (code outside the interpreter is running
    // on this statement's behalf) nothing is resolved into the cache.
    struct CellSlot {
        uint64_t epoch = 0;
        bool hasCell = false;        // false: the entry holds no cell (reads as 0)
        int64_t block = 1;           // elements of a whole-array read: product of the sizes
        ExecCellView view;
        TObj* part = nullptr;            // the part whose entry was resolved
        const TValData* cell = nullptr;  // the cell the view was taken of; null: not reusable
        uint64_t generation = 0;         // its generation then
    };
    static constexpr int CellCacheSize = 512;
    CellSlot cellCache_[CellCacheSize];
    uint64_t cellEpoch_ = 1;
    int cellCacheHold_ = 0;
    inline const CellSlot* CachedCell(int entry);  // the slot of entry, resolved if need be
    const CellSlot* ResolveCell(int entry);      // null for properties and uncached entries
    // Holds the cache off (and drops it) while outside code runs for the statement.
    struct CellCacheOff {
        explicit CellCacheOff(TExecDM& x) : x_(x) { ++x_.cellCacheHold_; ++x_.cellEpoch_; }
        ~CellCacheOff() { --x_.cellCacheHold_; ++x_.cellEpoch_; }
        CellCacheOff(const CellCacheOff&) = delete;
        CellCacheOff& operator=(const CellCacheOff&) = delete;
        TExecDM& x_;
    };
    // Holds the cache off while outside code runs for the statement, and drops it afterwards
    // only when that code may have moved what the views show: a statement block ran on this
    // interpreter, or a cell anywhere was created, freed, resized or retyped (the latest cell
    // generation moved). Views of a statement that calls a part function whose argument did not
    // change then survive the call. The outside code must not read cells through this
    // interpreter other than by running blocks (Run moves the epoch on entry).
    struct CellCacheKeep {
        explicit CellCacheKeep(TExecDM& x);
        ~CellCacheKeep();
        CellCacheKeep(const CellCacheKeep&) = delete;
        CellCacheKeep& operator=(const CellCacheKeep&) = delete;
        TExecDM& x_;
        uint64_t runs_, generation_;
    };
    uint64_t runCount_ = 0;  // Run calls on this interpreter
    bool startPending_ = false;  // the outermost run has not taken its start tick yet
    std::u16string textTmp_;
    double eqValues_[StackSize] = {};
};

// The user-interface thread's instance.
extern TExecDM* ExecDM;

// Math library error of the calling thread's running script: reports it and returns true (the
// function's result is then 0.0); false outside an execution.
bool ExecMathError(const std::string& fn, int type);

// --- value conversions ---------------------------------------------------------------------
// Number from text: the helper module's TextToNumber (the one reader of the program).
double ExecTextToNumber(const std::u16string& s);
// Text of a double: the helper module's NumberToText (the one number text of the program).
void ExecDoubleToText(double v, std::u16string& out);
void ExecIntToText(int32_t v, std::u16string& out);
// A text that compares numerically (empty, digit first, or a sign/point followed by a digit).
bool ExecLooksNumeric(const std::u16string& s);
std::u16string ExecToUtf16(const std::string& s);
void ExecToUtf16(const std::string& s, std::u16string& out);  // reuses out's capacity
std::string ExecToUtf8(const std::u16string& s);
