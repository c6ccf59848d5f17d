// The run commands (SimStop, SimStart, SimEnd) and the part commands @Run, @Stop, @Goto,
// @SetPageTime, @ShowWindow, @HideWindow, @SetImage, @Copy and @Delete. See ExecFunctions.h.
//
// A part command names its part with the operand word after the opcode: -1 for the executing
// part, else the ValTable entry whose object is the part. Only @SetPageTime and @SetImage act
// while editing; the others do nothing unless the document runs.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>

#include "model/Image.h"
#include "script/Assign.h"
#include "script/Exec.h"
#include "script/ExecFunctions.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

const char* const kBadCode = "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ";
const char* const kInvalidOp = "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算";
const char* const kCopyNoPart = "@Copy() 作成する元になる部品が見つかりません。";
const char* const kCopyRoot = "@Copy() 最上位の部品の作成は出来ません。";
const char* const kCopyLimit = "@Copy() で指定可能な同じ名前で始まる部品の最大数は100までです。";
const char* const kDeleteRoot = "@Delete() 最上位部品の削除は出来ません。";

constexpr int kErrCopy = 9;
constexpr int kErrDelete = 10;
constexpr int kCopyMax = 100;       // parts of one parent whose names start alike
constexpr int kCmdCloseApp = 9;     // main form command that ends the run and the program

[[noreturn]] void Fail(const char* text) { throw ExecFault{ExecErrRunTime, text}; }

bool Running() { return App().IsRunning != 0; }

// The part the command acts on (null when the entry names none).
TObj* Target(TExecDM& x) {
    const uint32_t w = x.Operand();
    if (w == 0xFFFFFFFFu) return x.part;
    return ExecBinding().EntryObj(x.part, static_cast<int>(w));
}

// The top n operands as plain values; returns the slot of the first.
int Args(TExecDM& x, int n) {
    if (x.OperandSlots() < n) Fail(kBadCode);
    if (n > 0) x.DerefTopN(n);
    return x.sp - n;
}

// The command's result in place of its n arguments.
void Result(TExecDM& x, int n, double v) {
    const int p = Args(x, n);
    x.Tags[p] = ExecTagDouble;
    x.Values[p] = v;
    x.sp = p + 1;
}

// Truncation toward zero into the int range; beyond it the conversion traps.
int32_t TruncInt(double d) {
    d = std::trunc(d);
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) Fail(kInvalidOp);
    return static_cast<int32_t>(d);
}

// Milliseconds of a time in seconds, rounded half up.
int32_t Millis(double seconds) { return TruncInt(seconds * 1000 + 0.5); }

// --- SimStop, SimStart, SimEnd --------------------------------------------------------------

void SimEnd(TExecDM& x) {
    TObj* p = x.part;
    if (!Running() || !p) return;
    // Only the root and its children may end the run.
    if (p->Parent && p->Parent->Parent) return;
    TMainFormServices& form = MainForm();
    if (form.CountQueuedCommands(kCmdCloseApp, nullptr, 0) == 0) form.PostCommand(kCmdCloseApp, nullptr, 0);
}

// --- @SetPageTime ----------------------------------------------------------------------------

// The per-page list, created with every page at the shared page time when missing.
std::vector<int32_t>& PageTimesOf(TObj* h) {
    const size_t count = h->Pages.size();
    if (h->PageTimes.size() != count) h->PageTimes.resize(count, h->Settings.PageTime);
    return h->PageTimes;
}

void SetPageTime(TExecDM& x, TObj* h, int n) {
    const int p = Args(x, n);
    if (h) {
        const int count = static_cast<int>(h->Pages.size());
        if (n == 1) {
            const int32_t t = Millis(x.Number(p));
            if (x.iterations != 0) {
                // An iterating statement gives each page its own time.
                x.RaiseIterations(count);
                if (x.iteration < count) PageTimesOf(h)[size_t(x.iteration)] = t;
            } else {
                h->PageTimes.clear();
                h->Settings.PageTime = t;
            }
        } else if (count > 0) {
            const int page = std::clamp(x.ToInt(p), 0, count - 1);
            PageTimesOf(h)[size_t(page)] = Millis(x.Number(p + 1));
        }
        TObj::SetModified(h, kAllChanged);
    }
    Result(x, n, 0.0);
}

// --- @SetImage -------------------------------------------------------------------------------

// A pixel word from a number: the low 32 bits of the truncated value (an ARGB word beyond the
// int range keeps its bits); NaN and values beyond 64 bits give 0.
uint32_t PixelOfNumber(double d) {
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(d)));
}

uint32_t PixelOf(TExecDM& x, int pos) {
    if (x.Tags[pos] == ExecTagInt) return static_cast<uint32_t>(x.Ints[pos]);
    return PixelOfNumber(x.Number(pos));
}

uint32_t PixelOfElement(const ExecCellView& v, int64_t k, std::u16string& tmp) {
    switch (v.type) {
    case 0: return PixelOfNumber(v.doubles[k]);
    case 1: return static_cast<uint32_t>(v.ints[k]);
    case 2:
        ExecBinding().ReadText(v, static_cast<int>(k), tmp);
        return PixelOfNumber(ExecTextToNumber(tmp));
    default: return 0;
    }
}

// The variable reference at refPos (indices already single slots) as a source block: its
// elements from the index position fill the pixels, the last one repeated. False, with nothing
// written, when the block cannot be taken at once (range indices, substrings, no cell).
bool TakeBlock(TExecDM& x, int refPos, uint32_t* px, int64_t count) {
    TExecBinding& b = ExecBinding();
    ExecCellView v;
    if (!b.GetCell(x.part, x.Ints[refPos], v) || v.count <= 0) return false;
    const int ti = x.IndexCounts[refPos];
    if (ti > v.dimCount) return false;
    int64_t L = 0;
    for (int j = 0; j < ti; ++j) {
        const int p = refPos - ti + j;
        if (x.Tags[p] != ExecTagDouble && x.Tags[p] != ExecTagInt && x.Tags[p] != ExecTagString) return false;
        const int32_t size = std::max(v.sizes[j], 1);
        double iv = x.Number(p);
        if (!(iv >= 0)) iv = 0;
        if (iv >= size) iv = size - 1;
        L = static_cast<int64_t>(std::floor(iv)) + size * L;
    }
    int64_t C = 1;
    for (int j = ti; j < v.dimCount; ++j) C *= std::max(v.sizes[j], 1);
    const int64_t start = L * C;
    if (start >= v.count) return false;
    const int64_t block = std::min<int64_t>(C, v.count - start);
    const int64_t n = std::min(block, count);
    std::u16string tmp;
    for (int64_t k = 0; k < n; ++k) px[k] = PixelOfElement(v, start + k, tmp);
    if (n < count) {
        const uint32_t last = PixelOfElement(v, start + block - 1, tmp);
        std::fill(px + n, px + count, last);
    }
    return true;
}

void SetImage(TExecDM& x, TObj* h) {
    if (x.OperandSlots() < 1) Fail(kBadCode);
    TKindWorkImage* work = h && h->KindData ? h->KindData->AsWorkImage() : nullptr;
    TImg* img = nullptr;
    if (work) {
        img = work->GetWorkImg();
        if (!img) img = work->CreateWorkImg(h->Width, h->Height);
    }
    if (!img) {
        x.DropOperand();
        x.PushInt(1);
        return;
    }
    // The image's own size bounds every write (the part may have been resized since).
    const int64_t count = img->IsEmpty() ? 0 : int64_t(img->Width) * img->Height;
    uint32_t* px = img->Pixels;

    int top = x.sp - 1;
    bool perPixel = x.iterations != 0;
    if (!perPixel && x.Tags[top] == ExecTagRef) {
        TExecBinding& b = ExecBinding();
        const uint32_t f = b.EntryFlags(x.part, x.Ints[top]);
        if (((f >> ExecEntryCodeShift) & ExecEntryCodeMask) == 0) {
            top = ExecNormalizeIndices(x, top);
            // Index values read from arrays make the statement iterate: one pixel per iteration.
            if (x.iterations == 0 && TakeBlock(x, top, px, count)) {
                x.DropOperand();
                x.PushInt(0);
                top = -1;
            } else {
                perPixel = true;
            }
        }
    }
    if (top >= 0) {
        x.DerefTop();
        const int v = x.sp - 1;
        if (perPixel || x.iterations != 0) {
            // One pixel per iteration of the statement.
            if (x.iteration < count) px[x.iteration] = PixelOf(x, v);
            x.RaiseIterations(count);
        } else {
            std::fill(px, px + count, PixelOf(x, v));
        }
        x.Tags[v] = ExecTagInt;
        x.Ints[v] = 0;
    }
    TObj::SetModified(h, kAllChanged);
    if (x.iteration >= x.iterations - 1) {
        work->DropPixelCache();
        if (!Running()) work->CommitWorkImg();
    }
}

// --- @Copy, @Delete --------------------------------------------------------------------------

std::string BaseName(const std::string& name) { return name.substr(0, name.find('_')); }

double Copy(TExecDM& x, TObj* h) {
    if (!Running()) return -1.0;
    if (!h) {
        x.Report(kErrCopy, kCopyNoPart);
        return -1.0;
    }
    if (!h->Parent) {
        x.Report(kErrCopy, kCopyRoot);
        return -1.0;
    }
    TRunEngineServices& engine = SimMain();
    {
        // The count and the request belong together: scripts of worker threads queue too.
        std::lock_guard<std::recursive_mutex> lock(App().RunLock);
        const std::string base = BaseName(h->Name);
        int same = 0;
        for (TObj* c : h->Parent->Children)
            if (c && BaseName(c->Name) == base && !engine.HasDeferredObjRequest(c, false)) ++same;
        if (same < kCopyMax) {
            engine.AddDeferredObjRequest(h, true);
            return 0.0;
        }
    }
    x.Report(kErrCopy, kCopyLimit);
    return -1.0;
}

double Delete(TExecDM& x, TObj* h) {
    if (!Running() || !h) return -1.0;
    if (!h->Parent) {
        x.Report(kErrDelete, kDeleteRoot);
        return -1.0;
    }
    TRunEngineServices& engine = SimMain();
    std::lock_guard<std::recursive_mutex> lock(App().RunLock);
    // A copy of the part asked for in the same pass does not keep it from being removed.
    if (!engine.HasDeferredObjRequest(h, false)) engine.AddDeferredObjRequest(h, false);
    return 0.0;
}

} // namespace

bool ExecRunCommandOpcode(TExecDM& x, uint32_t op) {
    switch (op) {
    case OpSimStop:
        if (!SimState().Paused) SimMain().UserTogglePause();
        x.PushDouble(0.0);
        return true;
    case OpSimStart:
        if (SimState().Paused) SimMain().UserTogglePause();
        x.PushDouble(0.0);
        return true;
    case OpSimEnd:
        SimEnd(x);
        x.PushDouble(0.0);
        return true;

    case OpRun: {
        TObj* h = Target(x);
        if (h && Running()) SimMain().PlayObj(h, h->Settings.AnimCount, -1);
        x.PushDouble(0.0);
        return true;
    }
    case OpRunCount: {
        TObj* h = Target(x);
        const int p = Args(x, 1);
        if (h && Running()) SimMain().PlayObj(h, x.ToInt(p), -1);
        Result(x, 1, 0.0);
        return true;
    }
    case OpRunCountDelay: {
        TObj* h = Target(x);
        const int p = Args(x, 2);
        if (h && Running()) {
            const int32_t count = TruncInt(x.Number(p));
            const int32_t delay = TruncInt(std::floor(x.Number(p + 1) * 1000 + 0.5));
            SimMain().PlayObj(h, count, delay);
        }
        Result(x, 2, 0.0);
        return true;
    }
    case OpStop: {
        TObj* h = Target(x);
        if (h && Running()) {
            // A go-to in progress ends where the part stands.
            if (h->Settings.GoingToTarget) SimMain().GoToPage(h, h->PagePos);
            SimMain().StopObj(h);
        }
        x.PushDouble(0.0);
        return true;
    }
    case OpGoto: {
        TObj* h = Target(x);
        const int p = Args(x, 1);
        if (h && Running()) SimMain().GoToPage(h, x.Number(p));
        Result(x, 1, 0.0);
        return true;
    }
    case OpGotoFrom: {
        TObj* h = Target(x);
        const int p = Args(x, 2);
        if (h && Running()) {
            const double from = x.Number(p), to = x.Number(p + 1);
            TObj::SetPageNo(h, from);
            SimMain().GoToPage(h, to);
        }
        Result(x, 2, 0.0);
        return true;
    }
    case OpSetPageTime: SetPageTime(x, Target(x), 1); return true;
    case OpSetPageTimeAt: SetPageTime(x, Target(x), 2); return true;
    case OpShowWindow:
    case OpHideWindow: {
        TObj* h = Target(x);
        if (h && Running()) MainForm().ShowObjWindow(h, op == OpShowWindow ? 0 : -1);
        x.PushDouble(0.0);
        return true;
    }
    case OpSetImage: SetImage(x, Target(x)); return true;
    case OpCopy: {
        TObj* h = Target(x);
        x.PushDouble(Copy(x, h));
        return true;
    }
    case OpDelete: {
        TObj* h = Target(x);
        x.PushDouble(Delete(x, h));
        return true;
    }
    default: return false;
    }
}
