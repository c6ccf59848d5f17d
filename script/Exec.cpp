// The script interpreter: the execution loop, iterations, if-statements, publication of the
// changed entries, limits, and the reading side of the language (values, references, ranges,
// operators). See Exec.h and ExecOpcode.h.
#include "script/Exec.h"
#include "script/ExecTable.h"
#include "script/Assign.h"
#include "script/ScriptServices.h"
#include "script/Utf8.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#include "model/Host.h"
#include "model/Convert.h"
#include "model/Valdata.h"
#include "model/WorkerGate.h"

TExecDM* ExecDM = nullptr;

// ---------------------------------------------------------------------------------------------
// Binding default

TObjExecBinding ExecBindingSlot::partTree;
TExecBinding* ExecBindingSlot::installed = &ExecBindingSlot::partTree;

namespace {

const char* const kTimeOut = "実行時間タイムオーバー(３０秒)エラー";
const char* const kStackOverflow = "計算スタックオーバーフローエラー";
const char* const kDivZero = "ゼロ除算エラー";
const char* const kRunTime = "ﾗﾝﾀｲﾑｴﾗｰ ";
const char* const kInvalidOp = "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算";
const char* const kOverflow = "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ";
const char* const kBadCode = "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ";

// Millisecond tick of the monotonic clock. The coarse clock is read at every outermost Run:
// a few milliseconds of resolution are plenty for a 30 s limit, and it costs far less than the
// precise one.
uint32_t SteadyTick() {
#if defined(CLOCK_MONOTONIC_COARSE)
    timespec ts{};
    if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) == 0)
        return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
#endif
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

const int32_t kZeroInt = 0;

// True when c->NotifyChanged would run nothing: no listener with a statement, no connector, no
// link of a connection part.
inline bool NotifiesNothing(const TValData* c) {
    if (c->ConnectorIndex != -1 || !c->CommLinks.empty()) return false;
    for (const TValListener& l : c->Listeners)
        if (l.CodeOffset != -1) return false;
    return true;
}

// The run state and the application state: one object each for the whole program, so the
// reference is taken once instead of calling for it on every run and property read.
[[gnu::always_inline]] inline TRunEngineState& RunState() {
    static TRunEngineState& state = SimState();
    return state;
}
[[gnu::always_inline]] inline TAppState& AppState() {
    static TAppState& state = App();
    return state;
}

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}
} // namespace

void SetExecBinding(TExecBinding* binding) {
    ExecBindingSlot::installed = binding ? binding : &ExecBindingSlot::partTree;
}

void TExecBinding::ReportRunTimeErr(TExecDM*, TObj*, int kind, const std::string& message) {
    Console().AddMessage(">>" + std::to_string(kind) + ":" + message);
}

// ---------------------------------------------------------------------------------------------
// Conversions

std::u16string ExecToUtf16(const std::string& s) {
    std::u16string out;
    ExecToUtf16(s, out);
    return out;
}

void ExecToUtf16(const std::string& s, std::u16string& out) {
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        int n;
        if (c < 0x80) { cp = c; n = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
        else { out.push_back(0xFFFD); ++i; continue; }
        if (i + n > s.size()) { out.push_back(0xFFFD); break; }
        bool ok = true;
        for (int k = 1; k < n; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) { ok = false; break; }
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) { out.push_back(0xFFFD); ++i; continue; }
        i += n;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string ExecToUtf8(const std::u16string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

double ExecTextToNumber(const std::u16string& s) { return TextToNumber(std::u16string_view(s)); }

void ExecIntToText(int32_t v, std::u16string& out) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "%d", v);
    out.assign(buf, buf + n);
}

void ExecDoubleToText(double v, std::u16string& out) {
    char buf[kNumberTextMax];
    const size_t n = NumberToText(v, buf);
    out.assign(buf, buf + n);
}

bool ExecLooksNumeric(const std::u16string& s) {
    size_t a = 0, b = s.size();
    while (a < b && s[a] <= u' ') ++a;
    while (b > a && s[b - 1] <= u' ') --b;
    size_t n = b - a;
    if (n == 0) return true;
    auto digit = [&](size_t k) { return s[a + k] >= u'0' && s[a + k] <= u'9'; };
    char16_t c0 = s[a];
    if (digit(0)) return true;
    if (n >= 2 && (c0 == u'.' || c0 == u'+' || c0 == u'-') && digit(1)) return true;
    if (n >= 3 && (c0 == u'+' || c0 == u'-') && s[a + 1] == u'.' && digit(2)) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Instance

TExecDM::TExecDM() : tickSource(&SteadyTick), ownerThread(std::this_thread::get_id()) {}

TExecDM::~TExecDM() = default;

uint32_t TExecDM::Tick() const { return tickSource ? tickSource() : SteadyTick(); }

void TExecDM::Fault(int kind, const char* text) const { throw ExecFault{kind, text}; }

void TExecDM::Report(int kind, const std::string& text) {
    CellCacheOff off(*this);  // the report may run error handlers
    ExecBinding().ReportRunTimeErr(this, part, kind, text);
}

void TExecDM::PushText(const std::u16string& v) {
    NeedPush();
    Tags[sp] = ExecTagString;
    Texts[sp] = v;
    ++sp;
}

void TExecDM::SwapTexts(int a, int b) { Texts[a].swap(Texts[b]); }

void TExecDM::HoldPush() {
    int s = --sp;
    int h = holdSp_++;
    holdTags_[h] = Tags[s];
    holdInts_[h] = Ints[s];
    holdValues_[h] = Values[s];
    holdEnds_[h] = RangeEnds[s];
    holdSteps_[h] = RangeSteps[s];
    holdCounts_[h] = IndexCounts[s];
    if (Tags[s] == ExecTagString) holdTexts_[h].swap(Texts[s]);
}

void TExecDM::HoldPop() {
    int h = --holdSp_;
    int s = sp++;
    Tags[s] = holdTags_[h];
    Ints[s] = holdInts_[h];
    Values[s] = holdValues_[h];
    RangeEnds[s] = holdEnds_[h];
    RangeSteps[s] = holdSteps_[h];
    IndexCounts[s] = holdCounts_[h];
    if (Tags[s] == ExecTagString) Texts[s].swap(holdTexts_[h]);
}

double TExecDM::NumberSlow(int pos) const {
    switch (Tags[pos]) {
    case ExecTagDouble: return Values[pos];
    case ExecTagInt: return Ints[pos];
    case ExecTagString: return ExecTextToNumber(Texts[pos]);
    case ExecTagRange: return Values[pos];
    default: return 0.0;
    }
}

int32_t TExecDM::ToInt(int pos) const {
    if (Tags[pos] == ExecTagInt) return Ints[pos];
    double d = std::trunc(Number(pos));
    // The conversion traps on an invalid operation where the language was designed; keep that
    // error instead of an undefined conversion.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) Fault(ExecErrRunTime, kInvalidOp);
    return static_cast<int32_t>(d);
}

void TExecDM::ToTextOf(int pos, std::u16string& out) const {
    switch (Tags[pos]) {
    case ExecTagString: out = Texts[pos]; break;
    case ExecTagInt: ExecIntToText(Ints[pos], out); break;
    default: ExecDoubleToText(Number(pos), out); break;
    }
}

bool TExecDM::IsTrue(int pos) const {
    if (Tags[pos] == ExecTagInt) return Ints[pos] >= 1;
    return Number(pos) >= 1.0;
}

void TExecDM::FaultChangedListFull() const { Fault(ExecErrStack, kStackOverflow); }

void TExecDM::RaiseIterationsTo(int64_t n) {
    // Refused before the runs start, instead of running element by element into the time limit.
    std::string error = IterationCountError(n);
    if (!error.empty()) throw ExecFault{ExecErrArray, std::move(error)};
    iterations = static_cast<int32_t>(n);
}

bool TExecDM::MarkChanged(int entry) {
    if (ExecBindingIsPartTree()) return ExecTable::MarkChanged(*this, entry);
    uint32_t f = ExecEntryFlags(part, entry);
    if (f & ExecEntryChanged) return false;
    if (changedCount >= ChangedSize) FaultChangedListFull();
    changed[changedCount++] = entry;
    ExecSetEntryFlags(part, entry, f | ExecEntryChanged);
    return true;
}


// ---------------------------------------------------------------------------------------------
// Run

void TExecDM::Run(TObj* obj, uint32_t* block, const void* source, int eventId) {
    ++runCount_;
    if (std::this_thread::get_id() != ownerThread) [[unlikely]] {
        RunForeign(obj, block, source, eventId);
        return;
    }
    if (!block) return;
    if (sp >= StackSize) [[unlikely]] {
        ReportTooDeep(obj);
        return;
    }

    // A block already running further down this thread's nesting is only marked re-entered
    // (what its OpBlockBegin does): nothing else of the run would be seen.
    if (block[0] == OpBlockBegin && (block[1] & ExecBlockRunning)) {
        block[1] |= ExecBlockReentered;
        return;
    }

    // A plain statement runs under the light frame; any other block (or a plain one whose values
    // need the opcode loop) under the full one below.
    const bool leanTried = leanStatements && obj && ExecBindingIsPartTree() && LeanShape(block) &&
                           !RunState().TraceMode;
    if (leanTried && RunLeanFrame(obj, block, source, eventId)) return;
    RunFull(obj, block, source, eventId, leanTried);
}

// Run called from a thread other than the owner: forwarded to that thread's registered instance, or
// refused with a console line.
void TExecDM::RunForeign(TObj* obj, uint32_t* block, const void* source, int eventId) {
    const std::thread::id self = std::this_thread::get_id();
    TExecDM* other = SimMain().GetThreadExecutor(self);
    if (other && other != this && other->ownerThread == self) {
        // A worker's statement blocks begin at a safe point: it waits there while paused.
        if (other->depth == 0) WorkerGate().SafePoint();
        other->Run(obj, block, source, eventId);
    } else {
        Console().AddMessage(">>" + std::to_string(ExecErrRunTime) + ":" + kRunTime +
                             "登録されていないｽﾚｯﾄﾞからの実行を拒否しました");
    }
}

// No slot left for a frame: the nesting is too deep. The report runs @error handlers, which are
// refused here too: report once.
void TExecDM::ReportTooDeep(TObj* obj) {
    if (inOverflowReport_) return;
    inOverflowReport_ = true;
    TObj* savedPart = part;
    part = obj;
    Report(ExecErrStack, kStackOverflow);
    part = savedPart;
    inOverflowReport_ = false;
}

// Run of a block under the full frame: the caller's whole context is saved and restored around it.
void TExecDM::RunFull(TObj* obj, uint32_t* block, const void* source, int eventId, bool leanTried) {
    // Save the caller's context.
    uint32_t* savedIp = ip;
    uint32_t* savedEnd = ipEnd_;
    uint32_t* savedBlock = block_;
    TObj* savedPart = part;
    int32_t savedIterations = iterations, savedIteration = iteration;
    int32_t changedStart = changedCount;
    const double* savedDpool = dpool_;
    int savedDcount = dpoolCount_;
    const std::string* savedSpool = spool_;
    int savedScount = spoolCount_;
    int savedValSize = valTableSize_;
    int savedFrameSp = frameSp_;
    int savedHold = holdSp_;
    int savedArgs = argCount;
    int savedCacheHold = cellCacheHold_;

    TExecBinding& b = ExecBinding();
    part = obj;
    block_ = block;
    ip = block;
    ipEnd_ = block + std::max<uint32_t>(block[1] & ExecBlockLengthMask, 2);
    iterations = 0;
    iteration = 0;
    if (obj && ExecBindingIsPartTree()) {
        dpool_ = obj->DoubleConsts.data();
        dpoolCount_ = static_cast<int>(obj->DoubleConsts.size());
        spool_ = obj->StringConsts.data();
        spoolCount_ = static_cast<int>(obj->StringConsts.size());
        valTableSize_ = ExecTable::RowCount(obj);
    } else {
        dpool_ = b.DoublePool(obj, dpoolCount_);
        spool_ = b.StringPool(obj, spoolCount_);
        valTableSize_ = b.ValTableSize(obj);
    }
    FrameObj[sp] = obj;
    FrameCode[sp] = block;
    FrameSource[sp] = source;
    FrameEvent[sp] = eventId;

    if (RunState().TraceMode && !(block[1] & ExecBlockRunning)) Trace(block, source, eventId);

    ++depth;
    cellCacheHold_ = 0;
    ++cellEpoch_;  // another part, or cells changed by whatever started this run
    if (sp == 0 || startPending_) {
        startTick = Tick();
        startPending_ = false;
    }
    int frameSp = sp;
    frameSp_ = frameSp;
    ++sp;

    RunGuarded(block, frameSp, changedStart, savedHold, leanTried ? LoopOnly : LeanFirst);

    ip = savedIp;
    ipEnd_ = savedEnd;
    block_ = savedBlock;
    part = savedPart;
    iterations = savedIterations;
    iteration = savedIteration;
    sp = frameSp;
    changedCount = changedStart;
    dpool_ = savedDpool;
    dpoolCount_ = savedDcount;
    spool_ = savedSpool;
    spoolCount_ = savedScount;
    valTableSize_ = savedValSize;
    frameSp_ = savedFrameSp;
    holdSp_ = savedHold;
    argCount = savedArgs;
    cellCacheHold_ = savedCacheHold;
    ++cellEpoch_;  // the caller's views may be stale now
    FrameObj[sp] = nullptr;
    FrameCode[sp] = nullptr;
    --depth;
}

// The block's statement in one pass (RunLean, unless LoopOnly) or, unless LeanOnly, in the opcode
// loop; an error ends the block (FailBlock). False when LeanOnly and the statement is not one of
// RunLean's.
inline bool TExecDM::RunGuarded(uint32_t* block, int frameSp, int changedStart, int savedHold, GuardedWay way) {
    try {
        if (way == LeanOnly ? RunLean<true>(block, frameSp, changedStart)
                            : way != LoopOnly && leanStatements && RunLean(block, frameSp, changedStart))
            return true;
        if (way == LeanOnly) return false;
        Execute(block, frameSp, changedStart);
    } catch (const ExecFault& f) {
        FailBlock(block, frameSp, savedHold, f.kind, f.text);
    } catch (const std::bad_alloc&) {
        FailBlock(block, frameSp, savedHold, ExecErrRunTime, std::string(kRunTime) + "ﾒﾓﾘ不足");
    }
    return true;
}

// A plain statement (RunLean) of obj under a light frame: the frame slot, depth, changed list and
// iteration state a Run gives its block, without the parts of Run's context that only the opcode
// loop uses (code position and end, text constants, the hold stack, the cell cache: the statement
// reads and writes its cells directly, and its publication moves the cache's epoch on both
// sides). The outermost run
// takes its start tick only when a block nested in it needs one (a statement of one pass never
// checks the time limit). False, with nothing changed, when RunLean does not take the statement.
[[gnu::always_inline]] inline bool TExecDM::RunLeanFrame(TObj* obj, uint32_t* block, const void* source,
                                                         int eventId) {
    TObj* const savedPart = part;
    const int32_t savedIterations = iterations, savedIteration = iteration;
    const double* const savedDpool = dpool_;
    const int savedDcount = dpoolCount_, savedValSize = valTableSize_;
    const int32_t changedStart = changedCount;
    const int frameSp = sp;
    part = obj;
    dpool_ = obj->DoubleConsts.data();
    dpoolCount_ = static_cast<int>(obj->DoubleConsts.size());
    valTableSize_ = ExecTable::RowCount(obj);
    FrameObj[frameSp] = obj;
    FrameCode[frameSp] = block;
    FrameSource[frameSp] = source;
    FrameEvent[frameSp] = eventId;
    iterations = 0;
    iteration = 0;
    ++depth;
    const bool outermost = frameSp == 0;
    if (outermost) startPending_ = true;
    ++sp;
    const bool ran = RunGuarded(block, frameSp, changedStart, holdSp_, LeanOnly);
    if (outermost) startPending_ = false;
    part = savedPart;
    iterations = savedIterations;
    iteration = savedIteration;
    dpool_ = savedDpool;
    dpoolCount_ = savedDcount;
    valTableSize_ = savedValSize;
    sp = frameSp;
    changedCount = changedStart;
    FrameObj[frameSp] = nullptr;
    FrameCode[frameSp] = nullptr;
    --depth;
    leanFrameRuns += ran;
    return ran;
}

// A block that ended in an error: reported for the part, its status reset and every entry on the
// changed list unmarked.
void TExecDM::FailBlock(uint32_t* block, int frameSp, int savedHold, int kind, const std::string& text) {
    sp = frameSp + 1;
    holdSp_ = savedHold;
    Report(kind, text);
    block[1] &= ~ExecBlockFlagsMask;
    for (int k = 0; k < changedCount; ++k) {
        int e = changed[k];
        if (e >= 0 && e + 1 < valTableSize_) ExecSetEntryFlags(part, e, ExecEntryFlags(part, e) & ~ExecEntryChanged);
    }
}

void TExecDM::Trace(uint32_t* block, const void* source, int eventId) {
    TExecBinding& b = ExecBinding();
    std::string line;
    for (int k = 0; k <= depth; ++k) line += "|-";
    std::string prefix;
    uint32_t len = block[1] & ExecBlockLengthMask;
    if (len > 4 && block[2] == OpIfGuard) {
        uint32_t n = block[3];
        if (n <= len - 4) {
            prefix = "if(";
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t item = block[4 + k];
                if (k) prefix += "&&";
                if (item & ExecGuardElse) prefix += "!";
                prefix += b.EntryName(part, static_cast<int>(item & ExecGuardEntryMask));
            }
            prefix += "){";
        }
    }
    line += b.ObjPath(part) + Trimmed(b.StatementText(part, block, true, prefix)) + b.RunCauseText(part, source, eventId);
    Console().AddMessage(line);
}

bool TExecDM::ProgressCheck() {
    CellCacheOff off(*this);
    if (startPending_) {
        startTick = Tick();
        startPending_ = false;
    }
    // A worker's long statement is a safe point too; the time it waited paused does not count.
    if (ownerThread != SimState().MainThreadId) {
        const uint32_t before = Tick();
        if (WorkerGate().SafePoint()) startTick += Tick() - before;
    }
    uint32_t d = Tick() - startTick;
    if (static_cast<int32_t>(d) < 0) d = 0u - d;
    if (ownerThread == SimState().MainThreadId && d >= 1000 && Inspector().HintEditExists())
        Inspector().SetCaption("関係式実行中 [Max30秒] (" + std::to_string(iteration) + "/" + std::to_string(iterations) + ")");
    if (d > TimeLimitMs) {
        Report(ExecErrTimeOut, kTimeOut);
        return true;
    }
    return false;
}

void TExecDM::Publish(int changedStart) {
    if (sp > StackCheck) {
        Report(ExecErrStack, kStackOverflow);
        return;
    }
    TExecBinding& b = ExecBinding();
    CellCacheOff off(*this);  // listeners and property write-back run from here
    for (int k = changedStart; k < changedCount; ++k) {
        int e = changed[k];
        if (e < 0 || e + 1 >= valTableSize_) continue;
        // Flags, their reset and the holder are read together: nothing runs in between.
        const bool direct = ExecBindingIsPartTree();
        TValRow* row = direct ? ExecTable::Row(part, e) : nullptr;
        uint32_t f = direct ? (row ? row->Flags : 0) : b.EntryFlags(part, e);
        if (!(f & ExecEntryChanged)) continue;
        if (direct) row->Flags = f & ~ExecEntryChanged;
        else b.SetEntryFlags(part, e, f & ~ExecEntryChanged);
        int code = static_cast<int>((f >> ExecEntryCodeShift) & ExecEntryCodeMask);
        if (code) {
            TObj* holder = direct ? static_cast<TObj*>(row[1].Holder) : b.EntryObj(part, e);
            App().Changes.EntryPublished(this, part, e, static_cast<int>(f), holder, sp);
            if (holder) b.WriteBackProperty(*this, holder, code);
        } else {
            TValData* cell = direct ? static_cast<TValData*>(row[1].Holder) : b.EntryCell(part, e);
            if (!cell) continue;
            uint32_t mark = direct ? ExecTable::TakeChangeMark(cell) : b.TakeChangeMark(cell);
            if (mark & 2) {
                App().Changes.CellWritten(cell, part, TCellWrite::NextElements);
                if (direct) ExecTable::QueueCommit(cell);
                else b.QueueCommit(cell);
            }
            App().Changes.EntryPublished(this, part, e, static_cast<int>(f), cell, sp);
            if (mark & 1) {
                App().Changes.CellWritten(cell, part, TCellWrite::Value);
                if (!direct) b.NotifyChanged(cell, 0, part);
                else if (!NotifiesNothing(cell)) cell->NotifyChanged(0, part);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Numeric statements as one loop

namespace {
constexpr int kFusedOps = 32, kFusedSources = 8, kFusedDepth = 8;

// One step of the expression: push a constant or a source's element, or combine the top two.
struct FusedOp {
    enum Kind : uint8_t { Constant, Source, Add, Sub, Mul, Call } kind;
    int source;
    double constant;
};

// A source as its resolved view gives it (plain fields: nothing to construct per statement).
struct FusedSource {
    int entry;
    uint8_t type;
    int64_t block;
    int64_t count;
    const double* doubles;
    const int32_t* ints;
    const void* handle;
};

// Element `iteration` of a whole-array read (ReadWhole) as a number.
inline double FusedElement(const FusedSource& s, int64_t i) {
    int64_t F = i < s.block ? i : s.block - 1;
    if (F >= s.count) F = s.count - 1;
    if (F < 0) F = 0;
    if (s.type == 0) return s.doubles ? s.doubles[F] : 0.0;
    return s.ints ? s.ints[F] : 0;
}

inline double FusedApply(int kind, double x, double y) {
    return kind == FusedOp::Mul ? x * y : (kind == FusedOp::Sub ? x - y : x + y);
}

// A part-function call of one parameter as the last step of the expression ("r = f(q)"). It runs
// in the loop when it stores a double argument into a double parameter of one element, the
// function's value is a double of one element, and storing the argument runs nothing or one
// plain statement of the same part (RunLean's shape, "=", with arithmetic) into a double of one
// element, and nothing else would run: no other listener, connector or link on the parameter,
// the function or that statement's target. The statement is then computed here from its
// operands, with the argument for the parameter.
constexpr int kFusedCallOps = 32, kFusedCallDepth = 8;
struct FusedCall {
    struct Op {
        uint8_t kind;            // FusedOp::Kind
        bool param;              // a Source: the parameter, that is the argument being stored
        double constant;
        const double* doubles;   // a Source: a double cell's element
        const int32_t* ints;     // a Source: an int cell's element (neither: no cell, reads 0)
    };
    bool present = false;
    int fn = 0, param = 0;       // entries of the function and parameter cells
    int pendingOps = 0;          // the steps before the argument's first one
    const TValData* param_ = nullptr;  // the parameter when running statements listen to it
    double* paramValue = nullptr;
    const double* result = nullptr;
    const void* cells[3] = {};   // parameter, function, statement target: never the loop's target
    bool body = false;           // a statement listens to the parameter
    Op ops[kFusedCallOps];
    int nops = 0;
    TValData* target = nullptr;  // the statement's target
    double* targetValue = nullptr;
    int targetEntry = 0;
};

// The statement of c for argument arg; false when a step is not finite (the opcode loop then
// reports it or keeps it).
inline bool FusedBody(const FusedCall& c, double arg, double& out) {
    double st[kFusedCallDepth];
    int d = 0;
    for (int j = 0; j < c.nops; ++j) {
        const FusedCall::Op& o = c.ops[j];
        if (o.kind == FusedOp::Constant) {
            st[d++] = o.constant;
        } else if (o.kind == FusedOp::Source) {
            st[d++] = o.param ? arg : (o.doubles ? *o.doubles : (o.ints ? double(*o.ints) : 0.0));
        } else {
            const double r = FusedApply(o.kind, st[d - 2], st[d - 1]);
            if (!std::isfinite(r)) return false;
            st[--d - 1] = r;
        }
    }
    out = st[0];
    return true;
}

// The one listener of c whose statement is not running now (a running one would only be marked
// re-entered by the notification), null when there is none, IdleListenersMany when there are
// more.
const TValListener IdleListenersMany{};
const TValListener* FirstIdleListener(const TValData* c, bool* running = nullptr) {
    const TValListener* only = nullptr;
    for (const TValListener& l : c->Listeners) {
        if (l.CodeOffset == -1) continue;
        const uint32_t* b = ExecBlockAt(l.Part, l.CodeOffset);
        if (!b) continue;
        if (b[1] & ExecBlockRunning) {
            if (running) *running = true;
            continue;
        }
        if (only) return &IdleListenersMany;
        only = &l;
    }
    return only;
}

// What notifying c does to its listeners' statements that are running: marks them re-entered.
void MarkRunningListeners(const TValData* c) {
    for (const TValListener& l : c->Listeners)
        if (l.CodeOffset != -1)
            if (uint32_t* b = ExecBlockAt(l.Part, l.CodeOffset); b && (b[1] & ExecBlockRunning))
                b[1] |= ExecBlockReentered;
}

// Elements of a whole-array read of view v: the product of its sizes.
int64_t BlockOf(const ExecCellView& v) {
    int64_t C = 1;
    for (int j = 0, d = std::clamp(v.dimCount, 0, 4); j < d; ++j) C *= std::max(v.sizes[j], 1);
    return C;
}
} // namespace

// The block at `block` as one statement "target = expression" or "target #= expression" with
// OpPushTargetRef, the expression's references, constants and "+", "-", "*", the assignment,
// OpPop 1 and OpStatementEnd: gives its target and whether it is "#=", and hands the
// expression's steps to visit in evaluation order (a reference's entry; a constant's value and
// whether it is an int; an operator). False, at the first step visit refuses or for any other
// block. Reads the code words only.
template <bool ShapeKnown, class Visit>
[[gnu::always_inline]] inline bool TExecDM::WalkLean(const uint32_t* block, int& target, bool& next,
                                                     Visit&& visit) const {
    if (!ShapeKnown && (!LeanShape(block) || (block[1] & ExecBlockRunning))) return false;
    const uint32_t* end = block + (block[1] & ExecBlockLengthMask);
    if (end[-4] != OpPop || end[-3] != 1) return false;
    target = static_cast<int>(block[3]);
    next = end[-5] == OpAssignNext;
    if (target < 0 || target + 1 >= valTableSize_) return false;
    auto push = [&](uint32_t op, uint32_t w) __attribute__((always_inline)) {
        if (op == OpPushRef) return visit(LeanRef, static_cast<int>(w), 0.0, false);
        if (op == OpPushInt) return visit(LeanConstant, 0, static_cast<int32_t>(w), true);
        const int k = static_cast<int>(w);
        return visit(LeanConstant, 0, k >= 0 && k < dpoolCount_ ? dpool_[k] : 0.0, false);
    };
    auto isPush = [](uint32_t op) { return op == OpPushRef || op == OpPushInt || op == OpPushDouble; };
    auto isArith = [](uint32_t op) { return op == OpAdd || op == OpAddAlt || op == OpSub || op == OpMul; };
    auto arith = [&](uint32_t op) __attribute__((always_inline)) {
        return visit(op == OpMul ? LeanMul : (op == OpSub ? LeanSub : LeanAdd), 0, 0.0, false);
    };
    const uint32_t* p = block + 4;
    const uint32_t* exprEnd = end - 5;
    // The common "a op b" at once.
    if (exprEnd - p == 5 && isPush(p[0]) && isPush(p[2]) && isArith(p[4]))
        return push(p[0], p[1]) && push(p[2], p[3]) && arith(p[4]);
    int d = 0;
    while (p < exprEnd) {
        const uint32_t op = *p++;
        if (isArith(op)) {
            if (d < 2 || !arith(op)) return false;
            --d;
            continue;
        }
        if (!isPush(op) || p >= exprEnd || d == kLeanDepth || !push(op, *p++)) return false;
        ++d;
    }
    return d == 1;
}

TExecDM::FuseResult TExecDM::RunFused(uint32_t* block, int frameSp, int changedStart, uint32_t status) {
    TExecBinding& b = ExecBinding();
    const uint32_t* w = block + 2;
    const int64_t words = ipEnd_ - w;
    auto word = [&](int64_t k) -> int64_t { return k < words ? int64_t(w[k]) : -1; };
    auto entryOk = [&](int64_t e) { return e >= 0 && e + 1 < valTableSize_; };

    FusedOp ops[kFusedOps];
    int nops = 0;
    FusedCall call;
    FusedSource src[kFusedSources];
    int nsrc = 0;
    auto sourceOf = [&](int e) {
        for (int j = 0; j < nsrc; ++j)
            if (src[j].entry == e) return j;
        if (nsrc == kFusedSources) return -1;
        src[nsrc].entry = e;
        return nsrc++;
    };

    // The shape: "target =+= source" or "target = expression" ending the statement. Its last
    // words first, which most statements fail at once.
    const bool accumulate = w[0] == OpPushTargetRefAndValue;
    {
        const uint32_t* e = ipEnd_;
        if (words < 7 || e[-5] != (accumulate ? uint32_t(OpAssignCompound) : uint32_t(OpAssign)) || e[-4] != OpPop ||
            e[-3] != 1 || e[-2] != OpStatementEnd)
            return FuseNo;
    }
    int accKind = FusedOp::Add;
    int64_t k = 0;
    const int64_t dstWord = word(1);
    if (!entryOk(dstWord)) return FuseNo;
    const int dst = int(dstWord);
    if (accumulate) {
        const int64_t acc = word(4);
        if (word(2) != OpPushRef || !entryOk(word(3)) || word(5) != OpAssignCompound) return FuseNo;
        if (acc == OpAccumulateAdd) accKind = FusedOp::Add;
        else if (acc == OpAccumulateSub) accKind = FusedOp::Sub;
        else if (acc == OpAccumulateMul) accKind = FusedOp::Mul;
        else return FuseNo;
        sourceOf(int(w[3]));
        k = 6;
    } else {
        k = 2;
        int depth = 0;
        bool arith = false;
        int startOp[kFusedDepth + 2];  // by stack position: the first step of the value there
        for (;;) {
            const int64_t op = word(k);
            if (op == OpAssign) {
                ++k;
                break;
            }
            if (nops == kFusedOps) return FuseNo;
            FusedOp& f = ops[nops++];
            if (op == OpPushRef) {
                if (!entryOk(word(k + 1))) return FuseNo;
                const int j = sourceOf(int(w[k + 1]));
                if (j < 0) return FuseNo;
                f = {FusedOp::Source, j, 0.0};
                startOp[depth++] = nops - 1;
                k += 2;
            } else if (op == OpPushInt && word(k + 1) >= 0) {
                f = {FusedOp::Constant, 0, double(static_cast<int32_t>(w[k + 1]))};
                startOp[depth++] = nops - 1;
                k += 2;
            } else if (op == OpPushDouble && word(k + 1) >= 0) {
                const int c = static_cast<int>(w[k + 1]);
                f = {FusedOp::Constant, 0, c >= 0 && c < dpoolCount_ ? dpool_[c] : 0.0};
                startOp[depth++] = nops - 1;
                k += 2;
            } else if (op == OpAdd || op == OpAddAlt || op == OpSub || op == OpMul) {
                if (depth < 2) return FuseNo;
                --depth;
                arith = true;
                f = {op == OpMul ? FusedOp::Mul : (op == OpSub ? FusedOp::Sub : FusedOp::Add), 0, 0.0};
                ++k;
            } else if (op == OpCallPartFunction && depth >= 1 && !call.present && word(k + 2) == 1 &&
                       entryOk(word(k + 1)) && entryOk(word(k + 3)) && plainCalls && leanStatements) {
                // One call; its argument is the value on top. The references pushed before that
                // value began are read after the call by the opcode loop (loadCall checks that
                // the call does not change them).
                call.present = true;
                call.fn = int(w[k + 1]);
                call.param = int(w[k + 3]);
                call.pendingOps = startOp[depth - 1];
                f = {FusedOp::Call, 0, 0.0};
                arith = true;  // the function's value is a double
                k += 4;
            } else {
                return FuseNo;
            }
            if (depth > kFusedDepth) return FuseNo;
        }
        if (depth != 1 || !arith) return FuseNo;  // the value must be a double
    }
    if (word(k) != OpPop || word(k + 1) != 1 || word(k + 2) != OpStatementEnd || word(k + 3) < 0) return FuseNo;

    // The cells of the call and of the statement it runs, and whether they still allow it in
    // the loop (FusedCall); taken again with the other views.
    auto loadCall = [&]() {
        TValData* pc = ExecTable::Cell(part, call.param);
        TValData* fc = ExecTable::Cell(part, call.fn);
        if (!ExecBindingIsPartTree() || !pc || !fc || pc == fc) return false;
        // StoreArgument's number into a double of one element; the function read as one double.
        if (pc->Type != vtDouble || pc->Count != 1 || pc->DblCur.empty() || fc->Type != vtDouble || fc->Count != 1 ||
            fc->DblCur.empty())
            return false;
        ExecCellView v;
        ExecTable::ViewOf(fc, v);
        if (BlockOf(v) != 1 || !NotifiesNothing(fc)) return false;
        if (pc->ConnectorIndex != -1 || !pc->CommLinks.empty()) return false;
        bool running = false;
        const TValListener* only = FirstIdleListener(pc, &running);
        if (only == &IdleListenersMany || (running && (!ExecDM || !ScriptServicesInstalled()))) return false;
        call.param_ = running ? pc : nullptr;
        call.paramValue = pc->DblCur.data();
        call.result = fc->DblCur.data();
        call.cells[0] = pc;
        call.cells[1] = fc;
        call.cells[2] = nullptr;
        call.body = only != nullptr;
        call.nops = 0;
        // A value that waits below the argument is read after the call: the call must not
        // change it (the loop reads it before).
        auto pendingReads = [&](const void* cell) {
            for (int j = 0; j < call.pendingOps; ++j)
                if (ops[j].kind == FusedOp::Source && src[ops[j].source].handle == cell) return true;
            return false;
        };
        if (pendingReads(pc)) return false;
        if (!only) return true;
        // The listening statement's Run: same part and thread, no trace line, no watch list, room
        // for its frame (one slot above the call's target reference) and its changed entry.
        if (only->Part != part || this != ExecDM || RunState().TraceMode || !ScriptServicesInstalled()) return false;
        uint32_t* body = ExecBlockAt(part, only->CodeOffset);
        if (!body || body == block || (body[1] & ExecBlockRunning)) return false;
        if (frameSp + 3 > StackCheck || changedCount + 2 >= ChangedSize) return false;
        if (TInspectorServices& insp = Inspector(); insp.HintEditExists() && insp.HasWatchList()) return false;
        static_assert(kLeanDepth <= kFusedCallDepth);
        int tentry = 0;
        bool next = false, arith = false;
        call.nops = 0;
        auto step = [&](int kind, int entry, double value, bool) {
            if (call.nops == kFusedCallOps) return false;
            FusedCall::Op& f = call.ops[call.nops++];
            f = {FusedOp::Constant, false, value, nullptr, nullptr};
            if (kind == LeanRef) {
                // A number variable of one element as LeanRead reads it (no cell: 0); no property.
                if (entry < 0 || entry + 1 >= valTableSize_ || ValEntryFlags::Code(ExecTable::Flags(part, entry)))
                    return false;
                f.kind = FusedOp::Source;
                f.constant = 0.0;
                if (TValData* c = ExecTable::Cell(part, entry)) {
                    ExecTable::ViewOf(c, v);
                    if (BlockOf(v) > 1 || v.type == vtString) return false;
                    f.param = c == pc;
                    f.doubles = v.type == vtDouble ? v.doubles : nullptr;
                    f.ints = v.type == vtInt ? v.ints : nullptr;
                }
            } else if (kind != LeanConstant) {
                f.kind = kind == LeanMul ? FusedOp::Mul : (kind == LeanSub ? FusedOp::Sub : FusedOp::Add);
                arith = true;
            }
            return true;
        };
        if (!WalkLean(body, tentry, next, step) || next) return false;
        const TValRow* trow = ExecTable::Row(part, tentry);
        if (!trow || ValEntryFlags::Code(trow->Flags) != 0) return false;
        TValData* tc = static_cast<TValData*>(trow[1].Holder);
        // Assigned in place: a double of one element that nothing runs for when it changes.
        if (!tc || tc == pc || tc->Type != vtDouble || tc->Count != 1 || tc->DblCur.empty() || tc->DblNext.empty() ||
            !NotifiesNothing(tc))
            return false;
        if (!arith || pendingReads(tc)) return false;  // its value is a double
        call.target = tc;
        call.targetValue = tc->DblCur.data();
        call.targetEntry = tentry;
        call.cells[2] = tc;
        return true;
    };

    // Views of the sources and of the target as the iteration finds them.
    ExecDoubleTargetView target;
    auto load = [&]() {
        for (int j = 0; j < nsrc; ++j) {
            const CellSlot* c = CachedCell(src[j].entry);
            if (!c || !c->hasCell || c->view.count < 1 || c->view.type > 1) return false;
            FusedSource& f = src[j];
            f.type = c->view.type;
            f.block = c->block;
            f.count = c->view.count;
            f.doubles = c->view.doubles;
            f.ints = c->view.ints;
            f.handle = c->view.handle;
        }
        if (!b.DoubleTarget(*this, dst, accumulate, iterations, target)) return false;
        for (int j = 0; j < nsrc; ++j)
            if (src[j].handle == target.handle) return false;
        if (call.present) {
            if (!loadCall()) return false;
            for (const void* c : call.cells)
                if (c == target.handle) return false;
        }
        if (accumulate) {
            // The target is read too: one element, as the read finds it.
            const CellSlot* c = CachedCell(dst);
            if (!c || !c->hasCell || c->block != 1 || c->view.type != 0 || c->view.doubles != target.doubles ||
                target.count != 1 || target.elements < 1)
                return false;
        }
        return true;
    };
    if (!load()) return FuseNo;

    auto handOver = [&]() {
        ip = block + 2;
        sp = frameSp + 1;
        return FuseContinue;
    };
    bool marked = false;
    for (;;) {
        const int64_t i = iteration;
        double val;
        if (accumulate) {
            const double x = FusedElement(src[0], i);
            if (i == 0) {
                val = x;
            } else {
                val = FusedApply(accKind, target.doubles[0], x);
                if (!std::isfinite(val)) return handOver();
            }
        } else {
            double st[kFusedDepth + 1];
            int d = 0;
            for (int j = 0; j < nops; ++j) {
                const FusedOp& f = ops[j];
                if (f.kind == FusedOp::Constant) {
                    st[d++] = f.constant;
                } else if (f.kind == FusedOp::Source) {
                    st[d++] = FusedElement(src[f.source], i);
                } else if (f.kind == FusedOp::Call) {
                    // Storing the argument, and the statement it runs, as CallPartFunction does;
                    // nothing is changed before the statement's value is known to be finite.
                    const double arg = st[d - 1];
                    if (!(*call.paramValue == arg)) {
                        if (call.body) {
                            double v;
                            if (!FusedBody(call, arg, v)) return handOver();
                            *call.paramValue = arg;
                            ++plainCallRuns;
                            if (!(*call.targetValue == v)) {
                                *call.targetValue = v;
                                // Marked and published at once, or left to the pending publication.
                                TValRow* row = part->ValTable.data() + call.targetEntry;
                                if (row->Flags & ExecEntryChanged) {
                                    call.target->ChangeMark |= 1;
                                } else {
                                    call.target->ChangeMark = 0;
                                    App().Changes.CellWritten(call.target, part, TCellWrite::Value);
                                }
                            }
                        } else {
                            *call.paramValue = arg;
                        }
                        if (call.param_) MarkRunningListeners(call.param_);
                    }
                    st[d - 1] = *call.result;
                } else {
                    const double r = FusedApply(f.kind, st[d - 2], st[d - 1]);
                    if (!std::isfinite(r)) return handOver();
                    st[--d - 1] = r;
                }
            }
            val = st[0];
        }
        const int64_t e = target.indexed ? i : 0;
        if (e < target.elements) {
            double& slot = target.doubles[e];
            if (!(slot == val)) {
                slot = val;
                if (!marked) {
                    b.MarkAssigned(*this, dst, target);
                    marked = true;
                }
            }
        }
        // The statement end.
        ++iteration;
        sp = frameSp + 1;
        if (iteration >= iterations) {
            Publish(changedStart);
            block[1] = status;
            return FuseDone;
        }
        if (iteration % 100 == 0) {
            if (ProgressCheck()) {
                block[1] = status;
                return FuseDone;
            }
            if (!load()) return handOver();
        }
    }
}

void TExecDM::Execute(uint32_t* block, int frameSp, int changedStart) {
    TExecBinding& b = ExecBinding();
    uint32_t status = block[1];
    bool fuseTried = !fuseStatements;
    for (;;) {
        if (!ip) return;
        if (ip >= ipEnd_) {
            // Ran off the block without a statement end: malformed code.
            block[1] = status;
            Fault(ExecErrRunTime, kBadCode);
        }
        uint32_t op = *ip++;
        switch (op) {
        case OpBlockBegin:
            if (ip - 1 != block) Fault(ExecErrRunTime, kBadCode);  // only word 0 opens a block
            status = Operand();
            if (status & ExecBlockRunning) {
                // Running further down this thread's nesting: record the re-entry and skip.
                block[1] = status | ExecBlockReentered;
                return;
            }
            block[1] = status | ExecBlockRunning;
            ipEnd_ = block + std::max<uint32_t>(status & ExecBlockLengthMask, 2);
            break;

        case OpStatementEnd:
            Operand();
            ++iteration;
            if (iteration >= iterations) {
                Publish(changedStart);
                block[1] = status;
                return;
            }
            ip = block + 2;
            sp = frameSp + 1;
            if (iteration % 100 == 0 && ProgressCheck()) {
                block[1] = status;
                return;
            }
            if (!fuseTried) {
                // The first iteration told how many follow: numeric shapes go on as one loop.
                fuseTried = true;
                if (iterations >= 2 && (block[2] == OpPushTargetRef || block[2] == OpPushTargetRefAndValue) &&
                    RunFused(block, frameSp, changedStart, status) == FuseDone)
                    return;
            }
            break;

        case OpIfGuard: {
            uint32_t n = Operand();
            if (n > static_cast<uint32_t>(ipEnd_ - ip)) Fault(ExecErrRunTime, kBadCode);
            bool blocked = false;
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t item = *ip++;
                int e = static_cast<int>(item & ExecGuardEntryMask);
                ExecCellView v;
                int32_t value = 0;
                if (e + 1 < valTableSize_ && ExecGetCell(part, e, v) && v.count > 0) {
                    if (v.count > 1 && iterations < v.count) iterations = v.count;
                    int64_t idx = std::min<int64_t>(iteration, v.count - 1);
                    ReadElement(v, idx, Scratch);
                    value = Tags[Scratch] == ExecTagInt ? Ints[Scratch] : (Number(Scratch) != 0 ? 1 : 0);
                }
                bool isElse = item & ExecGuardElse;
                if (isElse ? value != 0 : value == 0) blocked = true;
            }
            if (blocked) {
                ++iteration;
                if (iteration >= iterations) {
                    Publish(changedStart);
                    block[1] = status;
                    return;
                }
                ip = block + 2;
                sp = frameSp + 1;
            }
            break;
        }

        case OpIfCellAssign: {
            int e = static_cast<int>(Operand());
            if (e < 0 || e + 1 >= valTableSize_) Fault(ExecErrRunTime, kBadCode);
            // The value the final OpPop left just above the top.
            if (sp >= StackSize) Fault(ExecErrStack, kStackOverflow);
            if (sp <= frameSp) Fault(ExecErrRunTime, kBadCode);
            if (Tags[sp] > ExecTagString) {
                ++sp;
                DerefTop();
                --sp;
            }
            bool truth = IsTrue(sp);
            ExecCellView v;
            if (!ExecGetCell(part, e, v)) Fault(ExecErrRunTime, kBadCode);
            if (iterations != v.count && !(iterations == 0 && v.count == 1)) {
                b.SetCellCount(part, e, std::max(iterations, 1));
                InvalidateCells();
            }
            if (b.StoreCellInt(part, e, iteration, truth ? 1 : 0))
                ExecSetEntryFlags(part, e, ExecEntryFlags(part, e) | ExecEntryChanged);
            if (iteration < iterations - 1) {
                ++iteration;
                ip = block + 2;
                sp = frameSp + 1;
                if (iteration % 100 == 0 && ProgressCheck()) {
                    block[1] = status;
                    return;
                }
                break;
            }
            Publish(changedStart);
            changedCount = changedStart;
            uint32_t f = ExecEntryFlags(part, e);
            if ((f & ExecEntryChanged) && !(status & ExecBlockNoListener)) {
                if (TValData* cell = ExecEntryCell(part, e)) {
                    CellCacheOff off(*this);  // the if-cell's listeners run
                    b.NotifyChanged(cell, 209, part);
                }
                if (block[1] & ExecBlockReentered) {
                    // Triggered again while its listeners ran: evaluate once more, quietly.
                    block[1] = status | ExecBlockNoListener;
                    ip = block;
                    ipEnd_ = block + 2;
                    sp = frameSp + 1;
                    iteration = 0;
                    iterations = 0;
                    changedCount = changedStart;
                    break;
                }
            }
            block[1] = status & ~ExecBlockFlagsMask;
            ExecSetEntryFlags(part, e, ExecEntryFlags(part, e) & ~ExecEntryChanged);
            return;
        }

        case OpPop: {
            int n = static_cast<int>(Operand());
            if (n < 0) Fault(ExecErrRunTime, kBadCode);
            if (iterations != 0) {
                for (int k = 0; k < n && sp > frameSp + 1; ++k) {
                    if (Tags[sp - 1] > ExecTagString) DerefTop();
                    --sp;
                }
            } else {
                sp = std::max(sp - n, frameSp + 1);
            }
            break;
        }
        case OpPushInt: PushInt(static_cast<int32_t>(Operand())); break;
        case OpPushDouble: {
            int k = static_cast<int>(Operand());
            PushDouble(k >= 0 && k < dpoolCount_ ? dpool_[k] : 0.0);
            break;
        }
        case OpPushString: {
            int k = static_cast<int>(Operand());
            NeedPush();
            Tags[sp] = ExecTagString;
            if (k >= 0 && k < spoolCount_) ExecToUtf16(spool_[k], Texts[sp]);
            else Texts[sp].clear();
            ++sp;
            break;
        }
        case OpPushRef:
        case OpPushTargetRef: PushRef(static_cast<int>(Operand()), 0); break;
        case OpPushTargetRefAndValue: {
            int e = static_cast<int>(Operand());
            PushRef(e, 0);
            PushRef(e, 0);
            break;
        }
        case OpPushIndexedRef:
        case OpPushIndexedTargetRef: {
            int e = static_cast<int>(Operand());
            int n = static_cast<int>(Operand());
            if (n < 0 || n > 255) Fault(ExecErrRunTime, kBadCode);
            NeedSlots(n);
            PushRef(e, n);
            break;
        }
        case OpPushIndexedTargetRefAndValue: {
            int e = static_cast<int>(Operand());
            int n = static_cast<int>(Operand());
            if (n < 0 || n > 255) Fault(ExecErrRunTime, kBadCode);
            NeedSlots(n);
            DerefIndices(n);
            PushRef(e, n);
            ReadReference(sp - 1, false, Scratch);
            NeedPush();
            MoveSlot(sp++, Scratch);
            break;
        }

        case OpPlus:
        case OpNegate:
        case OpNot:
        case OpBitNot: {
            NeedSlots(1);
            DerefTop();
            int a = sp - 1;
            if (op == OpPlus) SetDouble(a, Number(a));
            else if (op == OpNegate) SetDouble(a, -Number(a));
            else if (op == OpNot) SetDouble(a, IsTrue(a) ? 0.0 : 1.0);
            else SetInt(a, ~ToInt(a));
            break;
        }
        case OpDebugPrint: NeedSlots(1); DebugPrint(block); break;

        case OpMul: case OpAddAlt: case OpSub: case OpAdd:
            NeedSlots(2);
            AddSubMul(op);
            break;
        case OpDiv: case OpMod:
        case OpLogicalAnd: case OpLogicalOr: case OpBitAnd: case OpBitXor: case OpBitOr:
        case OpShiftLeft: case OpShiftRight:
        case OpEqual: case OpNotEqual: case OpGreater: case OpLess: case OpGreaterEqual: case OpLessEqual:
        case OpConcat:
            NeedSlots(2);
            Binary(op);
            break;

        case OpAccumulateAdd: case OpAccumulateSub: case OpAccumulateMul: case OpAccumulateDiv:
        case OpAccumulateMod: case OpAccumulateBitAnd: case OpAccumulateBitOr: case OpAccumulateBitXor: {
            NeedSlots(2);
            if (iteration == 0) {
                DerefTopN(2);
                MoveSlot(sp - 2, sp - 1);
                --sp;
                break;
            }
            uint32_t base;
            switch (op) {
            case OpAccumulateAdd: base = OpAdd; break;
            case OpAccumulateSub: base = OpSub; break;
            case OpAccumulateMul: base = OpMul; break;
            case OpAccumulateDiv: base = OpDiv; break;
            case OpAccumulateMod: base = OpMod; break;
            case OpAccumulateBitAnd: base = OpBitAnd; break;
            case OpAccumulateBitOr: base = OpBitOr; break;
            default: base = OpBitXor; break;
            }
            if (base == OpAdd || base == OpSub || base == OpMul) AddSubMul(base);
            else Binary(base);
            break;
        }

        case OpComma:
            NeedSlots(2);
            DerefTopN(2);
            MoveSlot(sp - 2, sp - 1);
            --sp;
            break;

        case OpRange: {
            NeedSlots(2);
            DerefTopRefsOnly();
            if (Tags[sp - 2] == ExecTagRef) {
                HoldPush();
                DerefTopRefsOnly();
                HoldPop();
            }
            int l = sp - 2, u = sp - 1;
            if (Tags[l] == ExecTagRange) {
                double s = Number(u);
                RangeSteps[l] = RangeSteps[l] != 0 ? RangeSteps[l] * s : s;
            } else {
                bool omitted = Tags[u] == ExecTagString && Texts[u].empty();
                double start = Number(l), end = Number(u);
                Tags[l] = ExecTagRange;
                Values[l] = start;
                RangeEnds[l] = end;
                RangeSteps[l] = 0;
                Ints[l] = omitted ? 1 : 0;
                IndexCounts[l] = 0;
            }
            --sp;
            break;
        }

        case OpSelect: {
            int n = static_cast<int>(Operand());
            if (n <= 0) break;
            NeedSlots(n);
            RaiseIterations(n);
            DerefTopN(n);
            int k = iteration % n;
            MoveSlot(sp - n, sp - n + k);
            sp -= n - 1;
            break;
        }

        case OpJumpIfFalse: {
            int32_t d = static_cast<int32_t>(Operand());
            NeedSlots(1);
            DerefTop();
            bool t = IsTrue(sp - 1);
            --sp;
            if (!t) {
                if (d < 0 || d > ipEnd_ - ip) Fault(ExecErrRunTime, kBadCode);
                ip += d;
            }
            break;
        }
        case OpJump: {
            int32_t d = static_cast<int32_t>(Operand());
            if (d < 0 || d > ipEnd_ - ip) Fault(ExecErrRunTime, kBadCode);
            ip += d;
            break;
        }

        case OpEquationSum: EquationSum(); break;
        case OpCallPartFunction: CallPartFunction(); break;

        default:
            if (op >= ExecOpcodeCount) break;  // not an opcode: skipped
            if ((op == OpAssign || op == OpAssignNext || op == OpAssignCompound || op == OpAssignElement ||
                 op == OpAssignElementNext) &&
                ExecBindingIsPartTree()) {
                // What the part-tree binding does with them, without its two calls: the
                // assignment keeps the cell views (it drops them itself when it moves a cell).
                ExecAssignOpcode(*this, op);
                break;
            }
            if (b.KeepsCellViews(op)) {
                if (!b.ExecOpcode(*this, op)) DefaultOpcode(op);
            } else {
                CellCacheOff off(*this);
                if (!b.ExecOpcode(*this, op)) DefaultOpcode(op);
            }
            break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Dereferencing

// Ranges and references without index values turn into their values where they lie.
bool TExecDM::DerefInPlace(int n) {
    if (sp - frameSp_ - 1 < n) return false;
    for (int p = sp - n; p < sp; ++p)
        if (Tags[p] == ExecTagRef && IndexCounts[p] != 0) return false;
    for (int p = sp - 1; p >= sp - n; --p) {
        if (Tags[p] == ExecTagRange) RangeValue(p, p);
        else if (Tags[p] == ExecTagRef) ReadReference(p, true, p);
    }
    return true;
}

void TExecDM::DerefTopN(int n) {
    if (DerefInPlace(n)) return;
    int k = 0;
    for (; k < n && sp > frameSp_ + 1; ++k) {
        DerefTop();
        HoldPush();
    }
    if (k < n) {
        for (; k > 0; --k) HoldPop();
        Fault(ExecErrRunTime, kBadCode);
    }
    for (; k > 0; --k) HoldPop();
}

void TExecDM::DerefTopRefsOnly() {
    if (Tags[sp - 1] == ExecTagRef) DerefTop();
}

// Index values stay ranges (the reference evaluates them with its block size); references among
// them become their values.
void TExecDM::DerefIndices(int t) {
    int k = 0;
    for (; k < t && sp > frameSp_ + 1; ++k) {
        DerefTopRefsOnly();
        HoldPush();
    }
    bool missing = k < t;
    for (; k > 0; --k) HoldPop();
    if (missing) Fault(ExecErrRunTime, kBadCode);
}

void TExecDM::DerefTop() {
    int p = sp - 1;
    uint8_t tag = Tags[p];
    if (tag <= ExecTagString) return;
    if (tag == ExecTagRange) {
        RangeValue(p, p);
        return;
    }
    int t = IndexCounts[p];
    if (t > 0) {
        uint32_t f = ExecEntryFlags(part, Ints[p]);
        int code = static_cast<int>((f >> ExecEntryCodeShift) & ExecEntryCodeMask);
        if (code != 0 && code != 14) {
            // Only @d reads index values: for any other property they stay below the value.
            ReadReference(p, true, p);
            return;
        }
        // Index operands may be references themselves.
        HoldPush();
        DerefIndices(t);
        HoldPop();
        p = sp - 1;
    }
    ReadReference(p, true, Scratch);
    int dst = p - t;
    MoveSlot(dst, Scratch);
    sp = dst + 1;
}

void TExecDM::DropOperand() {
    if (sp <= frameSp_ + 1) Fault(ExecErrRunTime, kBadCode);
    int p = --sp;
    if (Tags[p] == ExecTagRef)
        for (int t = IndexCounts[p]; t > 0; --t) DropOperand();
}

namespace {
// floor() without the library call for the values ranges and indices meet.
inline double FastFloor(double x) {
    if (!(x > -4.0e18 && x < 4.0e18)) return std::floor(x);
    double t = static_cast<double>(static_cast<int64_t>(x));
    return t > x ? t - 1 : t;
}

struct RangeEval {
    double value;
    int64_t count;
    double end;
};

// A range evaluated for element k (start, end and step as stored; step 0 = by direction).
RangeEval EvalRange(double start, double end, double step, int64_t i, int64_t block, bool isIndex) {
    if (step == 0) step = start < end ? 1 : -1;
    double c = FastFloor((end - start) / step + 0.01) + 1;
    int64_t count = 1;
    if (c >= 1 && c < 2147483647.0) count = static_cast<int64_t>(c);
    else if (c >= 2147483647.0) count = 2147483647;
    int64_t k = isIndex ? (i / std::max<int64_t>(block, 1)) % count : i;
    double v = start + static_cast<double>(k) * step;
    if (step > 0) { if (v > end) v = end; }
    else if (v < end) v = end;
    return {v, count, end};
}
} // namespace

void TExecDM::RangeValue(int pos, int out) {
    RangeEval r = EvalRange(Values[pos], RangeEnds[pos], RangeSteps[pos], iteration, 1, false);
    if (r.count > 1) RaiseIterations(r.count);
    SetDouble(out, r.value);
}

void TExecDM::ReadElement(const ExecCellView& v, int64_t k, int out) {
    if (k < 0) k = 0;
    if (k >= v.count) k = v.count - 1;
    switch (v.type) {
    case 0: SetDouble(out, v.doubles ? v.doubles[k] : 0.0); break;
    case 1: SetInt(out, v.ints ? v.ints[k] : 0); break;
    case 2:
        Tags[out] = ExecTagString;
        ExecBinding().ReadText(v, static_cast<int>(k), Texts[out]);
        break;
    default: SetDouble(out, 0.0); break;
    }
}

inline TExecDM::CellCacheKeep::CellCacheKeep(TExecDM& x)
    : x_(x), runs_(x.runCount_), generation_(TValData::LatestGeneration()) {
    ++x_.cellCacheHold_;
}

inline TExecDM::CellCacheKeep::~CellCacheKeep() {
    --x_.cellCacheHold_;
    if (x_.runCount_ != runs_ || TValData::LatestGeneration() != generation_) ++x_.cellEpoch_;
}

// The slot of a variable entry. A slot of an older epoch that was resolved for this part is taken
// up again here without the call when the part's table still names the same cell at the entry
// and that cell's generation has not moved (what ResolveCell checks first, for the part tree).
inline const TExecDM::CellSlot* TExecDM::CachedCell(int e) {
    const unsigned k = static_cast<unsigned>(e) >> 1;
    if ((e & 1) == 0 && k < CellCacheSize) {
        CellSlot& s = cellCache_[k];
        if (s.epoch == cellEpoch_) return &s;
        if (s.cell && s.part == part && !cellCacheHold_ && e + 1 < valTableSize_ && ExecBindingIsPartTree() &&
            size_t(e) + 1 < part->ValTable.size()) {
            const TValRow* r = part->ValTable.data() + e;
            if (ValEntryFlags::Code(r[0].Flags) == 0 && r[1].Holder == s.cell && s.cell->Generation == s.generation) {
                s.epoch = cellEpoch_;
                return &s;
            }
        }
    }
    return ResolveCell(e);
}

const TExecDM::CellSlot* TExecDM::ResolveCell(int e) {
    const unsigned k = static_cast<unsigned>(e) >> 1;
    if (cellCacheHold_ || (e & 1) || k >= CellCacheSize || e + 1 >= valTableSize_) return nullptr;
    CellSlot& s = cellCache_[k];
    if (s.cell && s.part == part) {
        // EntryCell gives a live cell (or null for a property), so its generation may be read.
        const TValData* c = ExecEntryCell(part, e);
        if (c == s.cell && c->Generation == s.generation) {
            s.epoch = cellEpoch_;
            return &s;
        }
        s.cell = nullptr;
    }
    if ((ExecEntryFlags(part, e) >> ExecEntryCodeShift) & ExecEntryCodeMask) return nullptr;
    s.view = ExecCellView{};
    s.hasCell = ExecGetCell(part, e, s.view);
    s.block = BlockOf(s.view);
    s.epoch = cellEpoch_;
    s.cell = s.hasCell ? s.view.cell : nullptr;
    if (s.cell) {
        s.part = part;
        s.generation = s.cell->Generation;
    }
    return &s;
}

// ---------------------------------------------------------------------------------------------
// Plain statements in one pass

// An operand of a plain statement, read as the opcode loop reads a reference without index
// values in the first iteration: a number variable of one element (or no cell: 0), or a number
// property. False for what only the opcode loop reads (arrays, texts, @d, the iteration number).
//
// LeanReadNumber takes the common case inline (a double variable without dimensions, @simtime)
// and hands the rest to LeanRead.
[[gnu::always_inline]] inline bool TExecDM::LeanReadNumber(int e, double& value, bool& isInt) {
    if (e >= 0 && e + 1 < valTableSize_ && (e & 1) == 0) {
        const TValRow* row = part->ValTable.data() + e;
        const int code = ValEntryFlags::Code(row->Flags);
        if (code == 0) {
            const TValData* c = static_cast<const TValData*>(row[1].Holder);
            if (c && (c->DimCount == 0 || (c->DimCount == 1 && c->Dims[0] <= 1)) && c->Type == vtDouble &&
                !c->DblCur.empty()) {
                value = c->DblCur[0];
                isInt = false;
                return true;
            }
        } else if (code == kSimTimeCode) {
            value = SimTimeValue();
            isInt = true;
            return true;
        }
    }
    return LeanRead(e, value, isInt);
}

bool TExecDM::LeanRead(int e, double& value, bool& isInt) {
    if (e < 0 || e + 1 >= valTableSize_) return false;
    const TValRow* row = ExecTable::Row(part, e);
    const int code = row ? ValEntryFlags::Code(row->Flags) : 0;
    if (code == 0) {
        TValData* c = row ? static_cast<TValData*>(row[1].Holder) : nullptr;
        value = 0.0;
        isInt = false;
        if (!c) return true;
        // One element, as the cell's view reads it: an array read would set the iterations.
        int64_t block = 1;
        for (int j = 0, d = std::clamp<int>(c->DimCount, 0, 4); j < d; ++j) block *= std::max(c->Dims[j], 1);
        if (block > 1) return false;
        if (c->Type == vtDouble) {
            if (!c->DblCur.empty()) value = c->DblCur[0];
        } else if (c->Type == vtInt) {
            if (!c->IntCur.empty()) value = c->IntCur[0], isInt = true;
        } else if (c->Type == vtString) {
            if (!c->StrCur.empty()) return false;
        }
        return true;
    }
    if (code == 12 || code == 14) return false;
    ReadProperty(ExecTable::Obj(part, e), code, Scratch);
    if (Tags[Scratch] == ExecTagDouble) value = Values[Scratch], isInt = false;
    else if (Tags[Scratch] == ExecTagInt) value = Ints[Scratch], isInt = true;
    else return false;
    return true;
}

// The block as one plain statement (WalkLean) runs here when every operand is a number, every
// result finite and the target's cell takes the value in place: what the opcode loop would do,
// without it. Until the assignment only reads happen, so any other case leaves the block
// untouched to the loop.
template <bool ShapeKnown>
bool TExecDM::RunLean(uint32_t* block, int frameSp, int changedStart) {
    if (!ExecBindingIsPartTree() || sp + 2 >= StackSize) return false;
    double val[kLeanDepth];
    bool isInt[kLeanDepth];
    int d = 0;
    int target = 0;
    bool next = false;
    auto step = [&](int kind, int entry, double value, bool valueIsInt) __attribute__((always_inline)) {
        if (kind == LeanRef) {
            if (!LeanReadNumber(entry, val[d], isInt[d])) return false;
            ++d;
        } else if (kind == LeanConstant) {
            val[d] = value;
            isInt[d] = valueIsInt;
            ++d;
        } else {
            const double x = val[d - 2], y = val[d - 1];
            const double r = kind == LeanMul ? x * y : (kind == LeanSub ? x - y : x + y);
            if (!std::isfinite(r)) return false;  // the loop reports it, or keeps the NaN
            val[d - 2] = r;
            isInt[d - 2] = false;
            --d;
        }
        return true;
    };
    if (!WalkLean<ShapeKnown>(block, target, next, step)) return false;
    const uint32_t status = block[1];

    // The target: a number variable whose cell stays one element (the statement runs once).
    TValRow* trow = ExecTable::Row(part, target);
    if (!trow || ValEntryFlags::Code(trow->Flags) != 0) return false;
    TValData* cell = static_cast<TValData*>(trow[1].Holder);
    if (!cell || cell->Count > 1) return false;

    block[1] = status | ExecBlockRunning;
    // The value alone on the stack: the assignment's result, which OpPop drops, stays in its slot.
    if (isInt[0]) SetInt(sp, static_cast<int32_t>(val[0]));
    else SetDouble(sp, val[0]);
    ++sp;
    if ((isInt[0] || !ExecTable::AssignDoubleScalar(*this, trow, cell, target, next, val[0])) &&
        !ExecAssignNumberInPlace(*this, cell, target, next)) {
        sp = frameSp + 1;
        block[1] = status;
        return false;
    }
    // OpPop 1 and the statement end of the only iteration.
    sp = frameSp + 1;
    ++iteration;
    Publish(changedStart);
    block[1] = status;
    return true;
}

void TExecDM::ReadReference(int refPos, bool interpolate, int out) {
    const int e = Ints[refPos];
    if (const CellSlot* s = CachedCell(e)) {
        if (!s->hasCell || s->view.count < 1) {
            SetDouble(out, 0.0);
            return;
        }
        if (IndexCounts[refPos] != 0) {
            ReadIndexed(s->view, refPos, interpolate, out);
            return;
        }
        ReadWhole(s->view, s->block, out);
        return;
    }
    ReadUncached(refPos, interpolate, out);
}

// A reference without index values to view v (at least one element; C is the product of its
// sizes): element `iteration`, the last one once the iterations pass it.
inline void TExecDM::ReadWhole(const ExecCellView& v, int64_t C, int out) {
    const int64_t i = iteration;
    if (C > 1 && iterations < C) RaiseIterations(C);
    int64_t F = i < C ? i : C - 1;
    if (F >= v.count) F = v.count - 1;
    if (F < 0) F = 0;
    if (v.type == 0) SetDouble(out, v.doubles ? v.doubles[F] : 0.0);
    else if (v.type == 1) SetInt(out, v.ints ? v.ints[F] : 0);
    else ReadElement(v, F, out);
}

// ReadReference of a property, or of an entry the cache does not hold.
void TExecDM::ReadUncached(int refPos, bool interpolate, int out) {
    const int e = Ints[refPos];
    TExecBinding& b = ExecBinding();
    uint32_t f = ExecEntryFlags(part, e);
    int code = static_cast<int>((f >> ExecEntryCodeShift) & ExecEntryCodeMask);
    ExecCellView v;
    if (code) {
        TObj* holder = ExecEntryObj(part, e);
        if (code != 14) {
            ReadProperty(holder, code, out);
            return;
        }
        if (!holder || !b.GetObjData(holder, v)) {
            v = ExecCellView{};
            v.type = 1;
            v.dimCount = 2;
            v.sizes[0] = v.sizes[1] = 1;
            v.ints = &kZeroInt;
        }
    } else if (!ExecGetCell(part, e, v)) {
        SetDouble(out, 0.0);
        return;
    }
    if (v.count < 1) { SetDouble(out, 0.0); return; }
    if (IndexCounts[refPos] == 0) {
        ReadWhole(v, BlockOf(v), out);
        return;
    }
    ReadIndexed(v, refPos, interpolate, out);
}

// Element of view v that the reference at refPos (with its index values below it) reads in the
// current iteration.
void TExecDM::ReadIndexed(const ExecCellView& v, int refPos, bool interpolate, int out) {
    const int t = IndexCounts[refPos];
    const int base = refPos - t;
    int d = std::clamp(v.dimCount, 0, 4);

    // Slice index: one index more than the dimensions.
    bool slice = false;
    double sa = 0, sb = 0, ss = 0;
    bool sEnd = false;
    int tt = t;
    if (tt > d) {
        int sp2 = base + tt - 1;
        slice = true;
        if (Tags[sp2] == ExecTagRange) {
            sa = std::trunc(Values[sp2]);
            sb = std::trunc(RangeEnds[sp2]);
            ss = std::trunc(RangeSteps[sp2]);
            sEnd = Ints[sp2] == 0;
        } else {
            sa = std::trunc(Number(sp2));
        }
        tt = d;  // any further surplus index is ignored
    }

    int64_t C = 1;
    for (int j = tt; j < d; ++j) C *= std::max(v.sizes[j], 1);
    int64_t B = C;
    double vals[4] = {0, 0, 0, 0};
    double ends[4] = {0, 0, 0, 0};
    bool wasRange[4] = {false, false, false, false};
    int64_t i = iteration;
    for (int j = tt - 1; j >= 0; --j) {
        int pos = base + j;
        if (Tags[pos] == ExecTagRange) {
            double end = Ints[pos] ? static_cast<double>(v.sizes[j] - 1) : RangeEnds[pos];
            RangeEval r = EvalRange(Values[pos], end, RangeSteps[pos], i, B, true);
            vals[j] = r.value;
            ends[j] = end;
            wasRange[j] = true;
            B = std::min<int64_t>(B * r.count, std::numeric_limits<int32_t>::max());
        } else {
            vals[j] = Number(pos);
        }
    }
    if (B > 1 && iterations < B) RaiseIterations(B);

    int64_t L = 0;
    double frac = 0;
    for (int j = 0; j < tt; ++j) {
        double x = vals[j];
        if (i >= B && wasRange[j]) x = ends[j];
        int32_t s = std::max(v.sizes[j], 1);
        if (!(x >= 0)) x = 0;  // also NaN
        if (x >= s) x = s - 1;
        double fl = FastFloor(x);
        L = static_cast<int64_t>(fl) + s * L;
        frac = x - fl;
    }
    if (!interpolate) frac = 0;
    int64_t F = i < B ? (i % C) + L * C : L * C + C - 1;
    if (F >= v.count) F = v.count - 1;
    if (F < 0) F = 0;

    if (frac != 0 && F + C < v.count) {
        // Between element F and the next one along the last index.
        double a, bb;
        if (v.type == 0) { a = v.doubles[F]; bb = v.doubles[F + C]; }
        else if (v.type == 1) { a = v.ints[F]; bb = v.ints[F + C]; }
        else if (v.type == 2) {
            ReadElement(v, F, out);
            a = Number(out);
            ReadElement(v, F + C, out);
            bb = Number(out);
        } else { a = bb = 0; }
        double r = (1 - frac) * a + frac * bb;
        if (v.type == 1 && r == std::floor(r) && r >= -2147483648.0 && r <= 2147483647.0) SetInt(out, static_cast<int32_t>(r));
        else if (v.type == 2) { Tags[out] = ExecTagString; ExecDoubleToText(r, Texts[out]); }
        else SetDouble(out, r);
    } else {
        ReadElement(v, F, out);
    }
    if (slice) SliceValue(out, sa, sb, ss, sEnd);
}

void TExecDM::SliceValue(int out, double a, double b, double s, bool endGiven) {
    bool isText = Tags[out] == ExecTagString;
    // Positions beyond this are meaningless for texts (2^31) and bits (64): keep the loop short.
    auto clampPos = [](double x) { return std::clamp(x, -4.0e9, 4.0e9); };
    int64_t ia = static_cast<int64_t>(clampPos(a));
    int64_t ib = static_cast<int64_t>(clampPos(b));
    int64_t is = static_cast<int64_t>(clampPos(s));
    if (!endGiven) ib = isText ? static_cast<int64_t>(Texts[out].size()) : 0;
    if (is == 0) is = ia < ib ? 1 : -1;
    if (isText) {
        if (ia < 0) ia = 0;
        if (ib < 0) ib = 0;
        if ((ia < ib && is < 0) || (ia >= ib && is > 0)) is = 0;
        const std::u16string& src = Texts[out];
        int64_t len = static_cast<int64_t>(src.size());
        textTmp_.clear();
        if (is == 0) {
            if (ia < len) textTmp_.push_back(src[ia]);
        } else if (is > 0) {
            for (int64_t p = ia; p <= ib && p < len; p += is) textTmp_.push_back(src[p]);
        } else {
            int64_t step = -is;
            int64_t p = ia;
            if (p >= len) p -= ((p - len) / step + 1) * step;  // first position inside the text
            for (; p >= ib; p -= step) textTmp_.push_back(src[p]);
        }
        Texts[out].swap(textTmp_);
        return;
    }
    uint64_t x;
    if (Tags[out] == ExecTagInt) x = static_cast<uint64_t>(static_cast<int64_t>(Ints[out]));
    else {
        double dv = Number(out);
        std::memcpy(&x, &dv, sizeof x);
    }
    int64_t span = ia > ib ? ia - ib : ib - ia;
    int64_t step = is < 0 ? -is : is;
    int64_t total = span / step + 1;  // bits collected
    uint64_t r = 0;
    // Collected bit n goes to result bit span - n; only result bits 0..63 matter.
    int64_t n0 = std::max<int64_t>(0, span - 63);
    for (int64_t n = n0; n < total; ++n) {
        int64_t src = is < 0 ? ia - n * step : ia + n * step;
        int64_t dst = span - n;
        if (dst < 0) break;
        if (src >= 0 && src < 64 && ((x >> src) & 1)) r |= uint64_t(1) << dst;
    }
    SetDouble(out, static_cast<double>(static_cast<int64_t>(r)));
}

// @simtime: the ticks of the run, 0 when nothing runs.
[[gnu::always_inline]] inline int32_t TExecDM::SimTimeValue() {
    return AppState().IsRunning != 0 ? static_cast<int32_t>(RunState().SimTime) : 0;
}

void TExecDM::ReadProperty(TObj* holder, int code, int out) {
    TExecBinding& b = ExecBinding();
    TRunEngineState& st = RunState();
    bool running = AppState().IsRunning != 0;
    auto num = [&](int c) { return holder ? b.ObjNumber(holder, c) : 0.0; };
    auto asInt = [](double x) {
        return static_cast<int32_t>(std::clamp(std::trunc(x), -2147483648.0, 2147483647.0));
    };
    switch (code) {
    case 1: case 2: case 3: case 5: case 6: case 7: case 8: case 9:
        SetDouble(out, num(code));
        break;
    case 4: case 11: case 13: SetInt(out, asInt(num(code))); break;
    case 10: case 15:
        Tags[out] = ExecTagString;
        Texts[out] = holder ? b.ObjText(holder, code) : std::u16string();
        break;
    case 12:
        SetInt(out, iteration);
        if (iterations < 1) iterations = 1;
        break;
    case 16: SetInt(out, running && holder && st.MouseObj == holder ? st.MouseDown : 0); break;
    case 17: SetInt(out, running && holder && st.MouseObj == holder ? st.MouseClick : 0); break;
    case 18: SetInt(out, running && holder && st.FocusObj == holder ? 1 : 0); break;
    case 19: SetInt(out, running && holder && st.DragObj == holder ? 1 : 0); break;
    case 20: case 21: case 22: {
        TObj* o = code == 20 ? st.KeyDownObj : code == 21 ? st.KeyPressObj : st.KeyUpObj;
        const std::string& key = code == 20 ? st.KeyDownText : code == 21 ? st.KeyPressText : st.KeyUpText;
        Tags[out] = ExecTagString;
        Texts[out] = holder && o == holder ? ExecToUtf16(key) : u"-1";
        break;
    }
    case 23: SetInt(out, running && num(23) != 0 ? 1 : 0); break;
    case 24: case 25: SetDouble(out, holder ? SimMain().GetMousePosInObj(holder, code - 24) : 0.0); break;
    case 26: SetInt(out, holder && st.RemovingObj == holder ? -1 : (st.RunActive ? 1 : 0)); break;
    case kSimTimeCode: SetInt(out, SimTimeValue()); break;
    case 28: case 29: {
        if (running) {
            SetInt(out, code == 28 ? st.LastNowTime : st.LastNowDate);
            break;
        }
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        SetInt(out, code == 28 ? tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec
                               : (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday);
        break;
    }
    case 43:
        Tags[out] = ExecTagString;
        Texts[out] = holder && st.ErrorObj == holder ? ExecToUtf16(st.ErrorText) : std::u16string();
        break;
    default: SetDouble(out, 0.0); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Operators

// "+", "-" and "*" on the top two operands: plain values, ranges and whole-array references are
// read in place, the top one first (as DerefTopN does), and two numbers are computed here; the
// rest goes the general way.
inline void TExecDM::AddSubMul(uint32_t op) {
    const int a = sp - 2, bb = sp - 1;
    if ((Tags[a] == ExecTagRef && IndexCounts[a] != 0) || (Tags[bb] == ExecTagRef && IndexCounts[bb] != 0)) {
        Binary(op);
        return;
    }
    if (Tags[bb] > ExecTagString) {
        if (Tags[bb] == ExecTagRange) RangeValue(bb, bb);
        else ReadReference(bb, true, bb);
    }
    if (Tags[a] > ExecTagString) {
        if (Tags[a] == ExecTagRange) RangeValue(a, a);
        else ReadReference(a, true, a);
    }
    if (Tags[a] <= ExecTagInt && Tags[bb] <= ExecTagInt) {
        const double x = Tags[a] == ExecTagDouble ? Values[a] : Ints[a];
        const double y = Tags[bb] == ExecTagDouble ? Values[bb] : Ints[bb];
        const double r = op == OpMul ? x * y : (op == OpSub ? x - y : x + y);
        if (std::isfinite(r)) [[likely]] {
            SetDouble(a, r);
            --sp;
            return;
        }
    }
    Arith(op);  // texts, and the checks of results that are not finite
}

void TExecDM::Binary(uint32_t op) {
    int a0 = sp - 2, b0 = sp - 1;
    if (Tags[a0] > ExecTagString || Tags[b0] > ExecTagString) DerefTopN(2);
    switch (op) {
    case OpEqual: case OpNotEqual: case OpGreater: case OpLess: case OpGreaterEqual: case OpLessEqual:
        Compare(op);
        break;
    case OpBitAnd: case OpBitXor: case OpBitOr: case OpShiftLeft: case OpShiftRight:
        BitOp(op);
        break;
    case OpLogicalAnd: case OpLogicalOr: {
        int a = sp - 2, bb = sp - 1;
        bool x = IsTrue(a), y = IsTrue(bb);
        SetInt(a, op == OpLogicalAnd ? (x && y) : (x || y));
        --sp;
        break;
    }
    case OpConcat: {
        int a = sp - 2, bb = sp - 1;
        if (Tags[a] != ExecTagString) {
            ToTextOf(a, textTmp_);
            Texts[a].swap(textTmp_);
            Tags[a] = ExecTagString;
        }
        if (Tags[bb] == ExecTagString) Texts[a] += Texts[bb];
        else {
            ToTextOf(bb, textTmp_);
            Texts[a] += textTmp_;
        }
        --sp;
        break;
    }
    default: Arith(op); break;
    }
}

void TExecDM::Arith(uint32_t op) {
    int a = sp - 2, bb = sp - 1;
    double x = Number(a), y = Number(bb), r;
    switch (op) {
    case OpMul: r = x * y; break;
    case OpSub: r = x - y; break;
    case OpDiv:
        if (y == 0) {
            Report(ExecErrDivZero, kDivZero);
            y = 1e-100;
        }
        r = x / y;
        break;
    case OpMod:
        if (y == 0) {
            if (!App().DivZeroNoError) Report(ExecErrDivZero, kDivZero);
            y = 1e-100;
        }
        r = x - std::trunc(x / y) * y;
        break;
    default: r = x + y; break;  // OpAdd, OpAddAlt
    }
    // The floating-point unit traps these where the language was designed; check them here.
    if (std::isnan(r) && !std::isnan(x) && !std::isnan(y)) Fault(ExecErrRunTime, kInvalidOp);
    if (std::isinf(r) && std::isfinite(x) && std::isfinite(y)) Fault(ExecErrRunTime, kOverflow);
    SetDouble(a, r);
    --sp;
}

void TExecDM::BitOp(uint32_t op) {
    int a = sp - 2, bb = sp - 1;
    int32_t x = ToInt(a), y = ToInt(bb), r;
    uint32_t ux = static_cast<uint32_t>(x);
    switch (op) {
    case OpBitAnd: r = x & y; break;
    case OpBitXor: r = x ^ y; break;
    case OpBitOr: r = x | y; break;
    default: {
        int32_t n = op == OpShiftLeft ? y : -y;  // positive: left
        if (y < -31 || y > 31) r = 0;
        else if (n >= 0) r = static_cast<int32_t>(ux << n);
        else r = x >> (-n);
        break;
    }
    }
    SetInt(a, r);
    --sp;
}

void TExecDM::Compare(uint32_t op) {
    int a = sp - 2, bb = sp - 1;
    bool ta = Tags[a] == ExecTagString, tb = Tags[bb] == ExecTagString;
    int c;
    if ((!ta || ExecLooksNumeric(Texts[a])) && (!tb || ExecLooksNumeric(Texts[bb]))) {
        double x = Number(a), y = Number(bb);
        c = x < y ? -1 : (x > y ? 1 : 0);
        if (std::isnan(x) || std::isnan(y)) c = 2;  // unordered: only != holds
    } else {
        if (!ta) { ToTextOf(a, textTmp_); Texts[a].swap(textTmp_); Tags[a] = ExecTagString; }
        const std::u16string* right = &Texts[bb];
        if (!tb) { ToTextOf(bb, textTmp_); right = &textTmp_; }
        int r = Texts[a].compare(*right);
        c = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    bool res;
    switch (op) {
    case OpEqual: res = c == 0; break;
    case OpNotEqual: res = c != 0; break;
    case OpGreater: res = c == 1; break;
    case OpLess: res = c == -1; break;
    case OpGreaterEqual: res = c == 1 || c == 0; break;
    default: res = c == -1 || c == 0; break;
    }
    SetInt(a, res ? 1 : 0);
    --sp;
}

// ---------------------------------------------------------------------------------------------
// Equations, part functions, debug print, opcodes handled elsewhere

void TExecDM::EquationSum() {
    CellCacheOff off(*this);  // the solver writes cells
    int eq = static_cast<int>(Operand());
    TExecBinding& b = ExecBinding();
    int n = b.EquationValueCount(part, eq);
    if (n < 0 || n > StackSize) Fault(ExecErrRunTime, kBadCode);
    NeedSlots(n);
    DerefTopN(n);
    for (int j = 0; j < n; ++j) eqValues_[j] = Number(sp - n + j);
    sp -= n;
    b.EquationSolve(part, eq, eqValues_, n);
}


void TExecDM::CallPartFunction() {
    TExecBinding& b = ExecBinding();
    const bool partTree = ExecBindingIsPartTree();  // its calls are made directly
    int r = static_cast<int>(Operand());
    int n = static_cast<int>(Operand());
    if (n < 0 || n > ipEnd_ - ip || r < 0 || r + 1 >= valTableSize_) Fault(ExecErrRunTime, kBadCode);
    const uint32_t* params = ip;
    ip += n;
    if (iterations < 1) iterations = 1;
    NeedSlots(n);
    int argStart = argCount;
    for (int j = n - 1; j >= 0; --j) {
        DerefTop();
        int e = static_cast<int>(params[j]);
        int top = sp - 1;
        if (e >= 0 && e + 1 < valTableSize_) {
            bool stored;
            {
                CellCacheKeep keep(*this);  // storing may retype the parameter cell
                stored = partTree ? ExecBindingSlot::partTree.TObjExecBinding::StoreArgument(
                                        part, e, Tags[top], Values[top], Ints[top], Texts[top])
                                  : b.StoreArgument(part, e, Tags[top], Values[top], Ints[top], Texts[top]);
            }
            if (stored) {
                if (TValData* cell = ExecEntryCell(part, e)) {
                    if (argCount >= ArgCellSize) Fault(ExecErrStack, kStackOverflow);
                    argCells[argCount++] = cell;
                }
            }
        }
        --sp;
    }
    int32_t savedIteration = iteration;
    {
        CellCacheKeep keep(*this);  // the function's statements and the listeners run
        for (int k = argStart; k < argCount; ++k) {
            if (!partTree) b.NotifyChanged(argCells[k], 207, part);
            else if (!RunArgumentListener(argCells[k])) argCells[k]->NotifyChanged(207, part);
        }
        argCount = argStart;
        if (TValData* fn = ExecEntryCell(part, r)) {
            if (!partTree) b.NotifyChanged(fn, 208, part);
            else if (!plainCalls || !NotifiesNothing(fn)) fn->NotifyChanged(208, part);
        }
    }
    iteration = savedIteration;
    PushRef(r, 0);
    DerefTop();
}


bool TExecDM::RunArgumentListener(TValData* c) {
    if (!plainCalls || c->ConnectorIndex != -1 || !c->CommLinks.empty()) return false;
    bool running = false;
    const TValListener* only = FirstIdleListener(c, &running);
    // Running statements are marked here as the script layer's listener call would mark them.
    if (running && (!ExecDM || !ScriptServicesInstalled())) return false;
    if (!only) {
        MarkRunningListeners(c);  // only running statements listen: each is marked re-entered
        return true;
    }
    if (only == &IdleListenersMany) return false;
    if (!leanStatements || only->Part != part || this != ExecDM || RunState().TraceMode ||
        !ScriptServicesInstalled())
        return false;
    uint32_t* block = ExecBlockAt(part, only->CodeOffset);
    if (!block || (block[1] & ExecBlockRunning) || !LeanShape(block)) return false;
    // Room for the frame slot and the statement's stack check, and the part's tables as a Run
    // would fetch them now.
    if (sp + 1 >= StackSize || sp + 1 > StackCheck || valTableSize_ != ExecTable::RowCount(part) ||
        dpool_ != part->DoubleConsts.data() || dpoolCount_ != static_cast<int>(part->DoubleConsts.size()))
        return false;

    // What Run does around the block, for the same part on the owner thread without a trace.
    ++runCount_;
    const bool ran = RunLeanFrame(part, block, c, 207);
    if (!ran) return false;
    ++plainCallRuns;
    MarkRunningListeners(c);
    return true;
}

void TExecDM::DebugPrint(uint32_t* block) {
    int p = sp - 1;
    if (Tags[p] == ExecTagRef) {
        int t = IndexCounts[p];
        if (t > 0) {
            HoldPush();
            DerefIndices(t);
            HoldPop();
            p = sp - 1;
        }
        ReadReference(p, true, Scratch);
    } else if (Tags[p] == ExecTagRange) {
        RangeValue(p, Scratch);
    } else {
        MoveSlot(Scratch, p);  // swapped out and back below
    }
    std::u16string text;
    ToTextOf(Scratch, text);
    if (Tags[p] <= ExecTagString) MoveSlot(p, Scratch);
    TExecBinding& b = ExecBinding();
    CellCacheOff off(*this);
    Console().AddMessage(b.ObjPath(part) + Trimmed(b.StatementText(part, block, false, std::string())) + " > " +
                         ExecToUtf8(text));
}

namespace {
// Stack effect applied when no module handles an opcode: values popped, result kind
// (0 none, 1 double 0.0, 2 int 0, 3 text "").
struct DefaultEffect {
    uint8_t pops;
    uint8_t result;
};
DefaultEffect DefaultEffectOf(uint32_t op) {
    switch (op) {
    case OpGetImage: return {3, 1};
    case OpSetImage: return {1, 2};
    case OpDrawImage: return {1, 1};
    case OpSet2: return {2, 1};
    case OpSet3: return {3, 1};
    case OpRunCountDelay: return {2, 1};
    case OpRun: case OpStop: case OpCopy: case OpDelete: case OpSimStop: case OpSimStart: case OpSimEnd:
    case OpShowWindow: case OpHideWindow:
    case OpRand0: return {0, 1};
    case OpRunCount: case OpGoto: case OpSetPageTime: return {1, 1};
    case OpGotoFrom: case OpSetPageTimeAt: return {2, 1};
    case OpStrDigits: case OpStrF: case OpStrHexDigits: return {2, 3};
    case OpStrPos: return {2, 2};
    case OpStrPosFrom: return {3, 2};
    case OpATan2: case OpHypot: case OpLogN: case OpPow: case OpRandG: return {2, 1};
    case OpStr: case OpChar: case OpStrHex: return {1, 3};
    case OpNum: case OpCharCode: return {1, 1};
    case OpGetDays: case OpGetDate: return {1, 2};
    case OpGet1: return {1, 1};
    case OpGet2: return {2, 1};
    case OpGetBackImage: case OpGetViewImage: return {4, 1};
    case OpLoad: return {2, 1};
    default:
        if (op >= OpAbs && op <= OpTanh) return {1, 1};
        return {0, 0};
    }
}
} // namespace

void TExecDM::DefaultOpcode(uint32_t op) {
    switch (op) {
    case OpDeclareArray:
    case OpDeclareArrayAssign: {
        int e = static_cast<int>(Operand());
        int n = static_cast<int>(Operand());
        if (n < 0 || n > 255) Fault(ExecErrRunTime, kBadCode);
        for (int k = 0; k < n; ++k) DropOperand();
        PushRef(e, 0);
        return;
    }
    case OpAssign: case OpAssignElement: case OpAssignNext: case OpAssignElementNext: case OpAssignCompound:
        // Without the writing side the assignment only yields its value.
        NeedSlots(2);
        DerefTop();
        HoldPush();
        DropOperand();
        HoldPop();
        return;
    default: break;
    }
    for (int k = ExecOperandWords[op]; k > 0; --k) Operand();
    DefaultEffect eff = DefaultEffectOf(op);
    for (int k = 0; k < eff.pops; ++k) DropOperand();
    if (eff.result == 1) PushDouble(0.0);
    else if (eff.result == 2) PushInt(0);
    else if (eff.result == 3) {
        NeedPush();
        Tags[sp] = ExecTagString;
        Texts[sp].clear();
        ++sp;
    }
}

// ---------------------------------------------------------------------------------------------
// Math library errors

void TExecDM::ReportMathError(const std::string& fn, int type) {
    static const char* const texts[] = {"", "定義域外エラー", "異常値エラー", "オーバーフロー", "アンダーフロー", "有効桁エラー"};
    std::string text = fn + " ";
    if (type >= 1 && type <= 5) text += texts[type];
    Report(ExecErrRunTime, text);
}

bool ExecMathError(const std::string& fn, int type) {
    if (!ExecDM) return false;
    TExecDM* inst = ExecDM;
    std::thread::id self = std::this_thread::get_id();
    if (self != ExecDM->ownerThread)
        if (TExecDM* other = SimMain().GetThreadExecutor(self)) inst = other;
    if (inst->depth <= 0) return false;
    inst->ReportMathError(fn, type);
    return true;
}
