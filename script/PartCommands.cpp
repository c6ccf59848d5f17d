// The part commands @Set, @Get, @DrawImage, @GetImage, @GetBackImage, @GetViewImage and the
// function Load. Each handler takes its target part from the operand word (-1 the executing
// part, else the ValTable entry whose object slot holds the part), its arguments from the value
// stack (the last one on top), and pushes its result in their place.
#include "script/PartCommands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "model/Image.h"
#include "script/Exec.h"
#include "model/Convert.h"
#include "model/File.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"

namespace {

// Run-time error kinds of the two key commands.
constexpr int kErrSetKey = 7;
constexpr int kErrGetKey = 8;
// The sampled square of @GetBackImage / @GetViewImage is at most (2 * kMaxRadius - 1) pixels wide,
// so that a huge radius from a script cannot ask for an image beyond memory or loop for hours.
constexpr int32_t kMaxRadius = 1024;

// --- conversions -------------------------------------------------------------------------------

// A double as int, saturated at the int range (NaN gives 0).
int32_t SatInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// The low 16 bits of the truncated value (what a 16-bit field keeps of it).
uint16_t Low16(double v) {
    if (!std::isfinite(v)) return 0;
    double m = std::fmod(std::trunc(v), 65536.0);
    if (m < 0) m += 65536.0;
    return static_cast<uint16_t>(m);
}

std::string Trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string IntText(int64_t v) { return std::to_string(v); }

std::string FloatText(double v) {
    std::u16string t;
    ExecDoubleToText(v, t);
    return ExecToUtf8(t);
}

std::string SlotText(TExecDM& x, int pos) {
    std::u16string t;
    x.ToTextOf(pos, t);
    return ExecToUtf8(t);
}

// A setting nibble: the value limited to 0..15.
int Nibble(int32_t i) { return i < 0 ? 0 : std::min(i, 15); }
uint32_t ByteOf(int32_t i) { return i < 0 ? 0u : static_cast<uint32_t>(std::min(i, 255)); }

int CurrentPage(TObj* p) {
    const double pos = std::isfinite(p->PagePos) ? p->PagePos : 0.0;
    return SatInt(std::trunc(pos));
}

// --- settings by key ---------------------------------------------------------------------------

// Stores byte value b at bit shift of the effect word(s) for index (-1 all pages).
void StoreEffectByte(TObj* p, int index, int shift, uint32_t b) {
    auto put = [&](uint32_t& w) { w = (w & ~(0xFFu << shift)) | (b << shift); };
    const int pages = TObj::PageCount(p);
    if (!p->EffectWords.empty()) {
        if (index == -1) {
            for (uint32_t& w : p->EffectWords) put(w);
        } else if (index >= 0 && index < pages && size_t(index) < p->EffectWords.size()) {
            put(p->EffectWords[size_t(index)]);
        }
    }
    if (p->EffectWords.empty() || index == -1 || index == CurrentPage(p)) put(p->Settings.EffectWord);
}

// The effect word a per-page read uses: the page's own word, index held to the pages.
uint32_t EffectWordAt(TObj* p, int index) {
    if (p->EffectWords.empty()) return p->Settings.EffectWord;
    const int last = std::min<int64_t>(TObj::PageCount(p), int64_t(p->EffectWords.size())) - 1;
    if (last < 0) return p->Settings.EffectWord;
    return p->EffectWords[size_t(std::clamp(index, 0, last))];
}

void SetMemo(TObj* p, const std::string& value) {
    if (p->Memo == value) return;
    p->Memo = value;
    if (TKindControl* control = p->KindData ? p->KindData->AsControl() : nullptr) control->SetImageStale();
    if (!p->Parent) MainForm().RefreshCaption();
    if (Inspector().HintEditExists() && Inspector().GetObj() == p) Inspector().SetRefresh();
}

void SetPageTimeKey(TObj* p, int index, double n) {
    const int32_t ms = SatInt(std::trunc(n * 1000 + 0.5));
    const int pages = TObj::PageCount(p);
    if (index == -1) {
        p->PageTimes.clear();
        p->Settings.PageTime = ms;
        return;
    }
    if (index < 0 || index >= pages) return;
    if (p->PageTimes.size() != size_t(pages)) p->PageTimes.resize(size_t(pages), p->Settings.PageTime);
    p->PageTimes[size_t(index)] = ms;
}

// --- pixels ------------------------------------------------------------------------------------

// The part's picture the pixel commands read and draw on (image, J-image, launcher), or null.
TKindWorkImage* PixelsOf(TObj* p) {
    return p && p->KindData ? p->KindData->AsWorkImage() : nullptr;
}

// One byte of an 0xAARRGGBB value for channel c (0 alpha .. 3 blue, the byte at bit
// (24 - 8c) mod 32, also for negative c), or the whole value for c of 4 or more.
int32_t Channel(uint32_t v, int32_t c) {
    if (c >= 4) return static_cast<int32_t>(v);
    const int64_t shift = ((24 - 8 * int64_t(c)) % 32 + 32) % 32;
    return static_cast<int32_t>((v >> shift) & 0xFF);
}

void DrawImage(TExecDM& x, TObj* part, int32_t v) {
    TObj* P = part ? part->Parent : nullptr;
    TKindWorkImage* pixels = PixelsOf(P);
    if (!pixels) return;
    TImg* work = pixels->GetWorkImg();
    if (!work) {
        // The work image starts as the parent's own picture (its children left out).
        TImg self(P->Width, P->Height);
        if (!self.IsEmpty()) TObj::DrawSelf(P, P, &self, -1, 1.0, 1.0);
        work = pixels->CreateWorkImg(P->Width, P->Height);
        if (!work) return;
        if (!self.IsEmpty() && !work->IsEmpty() && self.Width == work->Width && self.Height == work->Height)
            std::memcpy(work->Pixels, self.Pixels, size_t(self.Width) * size_t(self.Height) * sizeof(uint32_t));
    }
    if (!work->IsEmpty()) {
        // In the parent's frame: the parent's centre at (0, 0).
        const int32_t left = -(P->Width / 2), top = -(P->Height / 2);
        work->Rect = TRect{left, top, left + work->Width, top + work->Height};
        const TRect inParent = TObj::GetTreeRect(part, P, 1.0, 1.0, false);
        const TRect hit = RectIntersect(inParent, work->Rect);
        if (!RectEmpty(hit)) {
            const TRect own = TObj::GetTreeRect(part, part, 1.0, 1.0, false);
            TImg src(own.Left, own.Top, own.Right, own.Bottom);
            if (!src.IsEmpty()) {
                TObj::Draw(part, part, &src, -1, 1.0, 1.0, true);
                ObjTransform xf;
                TObj::GetViewRect(part, P, 1.0, 1.0, &xf);
                // One pixel around the rectangle for the resampled edge.
                const TRect area = RectIntersect(
                    TRect{hit.Left - 1, hit.Top - 1, hit.Right + 1, hit.Bottom + 1}, work->Rect);
                if (v >= 0)
                    src.DrawTransformedTo(*work, area, xf, std::min<int32_t>(v, 255), 0.0, 0.0);
                else
                    src.EraseTransformedFrom(*work, area, xf, int(std::min<int64_t>(-int64_t(v), 255)), 0.0, 0.0);
            }
        }
        work->Rect = TRect{0, 0, work->Width, work->Height};
    }
    TObj::MarkChanged(P);
    if (x.iteration >= x.iterations - 1) {
        pixels->DropPixelCache();
        if (!App().IsRunning) pixels->CommitWorkImg();
    }
}

int32_t GetImage(TExecDM& x, TObj* part, int32_t c, double px0, double py0) {
    if (!part) return 0;
    int32_t px = 0, py = 0;
    const int32_t w = part->Width, h = part->Height;
    if (c == 5) {
        // The whole image, one pixel per iteration in row order.
        x.iterations = w > 0 && h > 0 ? SatInt(double(w) * double(h)) : 0;
        if (w > 0) {
            px = x.iteration % w;
            py = x.iteration / w;
        }
    } else {
        px = SatInt(std::floor(w * 0.5 + px0));
        py = SatInt(-std::floor(py0 - h * 0.5));
    }
    uint32_t v = 0;
    if (TKindWorkImage* pixels = PixelsOf(part)) {
        v = pixels->GetPixel(px, py);
        if (!App().IsRunning && x.iterations == x.iteration + 1) pixels->DropPixelCache();
    }
    return Channel(v, c);
}

int32_t SampleImage(TObj* part, int32_t m, double sx, double sy, int32_t r, bool behind) {
    // Modes below 0 select nothing.
    if (m < 0 || !part || !part->Parent) return 0;
    r = std::clamp(r, 1, kMaxRadius);
    const int32_t h = r - 1;
    const int32_t agg = m / 5, c = m % 5;
    TObj* P = part->Parent;
    ObjTransform xf;
    TObj::GetViewRect(part, P, 1.0, 1.0, &xf);
    const double* f = xf.Fwd;
    const double fx = std::floor(f[0] * sx + f[1] * -sy + f[2] + 0.5);
    const double fy = std::floor(f[3] * sx + f[4] * -sy + f[5] + 0.5);
    // A point far outside every raster sees only transparent pixels.
    if (!(std::fabs(fx) < 1e9 && std::fabs(fy) < 1e9)) return 0;
    const int32_t cx = int32_t(fx), cy = int32_t(fy);
    TImg img(cx - h, cy - h, cx + h + 1, cy + h + 1);
    if (img.IsEmpty()) return 0;
    TObj::DrawUnder(P, &img, behind ? part : nullptr);
    int64_t sum[4] = {0, 0, 0, 0};
    int32_t hi[4] = {0, 0, 0, 0};
    int32_t lo[4] = {255, 255, 255, 255};
    int64_t count = 0;
    const int64_t r2 = int64_t(r) * r;
    for (int32_t j = -h; j <= h; ++j) {
        const uint32_t* row = img.Row(j + h);
        for (int32_t i = -h; i <= h; ++i) {
            if (int64_t(i) * i + int64_t(j) * j > r2) continue;
            const uint32_t v = row[i + h];
            const int32_t ch[4] = {int32_t(v >> 24), int32_t((v >> 16) & 255), int32_t((v >> 8) & 255),
                                   int32_t(v & 255)};
            for (int k = 0; k < 4; ++k) {
                sum[k] += ch[k];
                hi[k] = std::max(hi[k], ch[k]);
                lo[k] = std::min(lo[k], ch[k]);
            }
            ++count;
        }
    }
    int32_t out[4];
    for (int k = 0; k < 4; ++k) {
        if (agg == 0) out[k] = int32_t(count > 0 ? sum[k] / count : 0);
        else if (agg == 1) out[k] = hi[k];
        else out[k] = lo[k];
    }
    if (c == 4)
        return static_cast<int32_t>(uint32_t(out[0]) << 24 | uint32_t(out[1]) << 16 | uint32_t(out[2]) << 8 |
                                    uint32_t(out[3]));
    return out[c];
}

// --- Load --------------------------------------------------------------------------------------

// The extension of a Load name: the part up to its first line break or "?", after its last
// "." unless a "/" or "\" comes later; lower case; "" when none.
std::string LoadExtension(const std::string& name) {
    size_t end = name.find_first_of("\n\r?");
    if (end == std::string::npos) end = name.size();
    for (size_t k = end; k-- > 0;) {
        const char ch = name[k];
        if (ch == '.') return LowerAscii(name.substr(k + 1, end - k - 1));
        if (ch == '/' || ch == '\\') return {};
    }
    return {};
}

std::string FolderOf(const std::string& file) {
    if (file.empty()) return {};
    return std::filesystem::path(file).parent_path().string();
}

std::string WithSeparator(const std::string& folder) {
    if (folder.empty() || folder.back() == '/') return folder;
    return folder + "/";
}

// The document a Load belongs to: the running one, else (a statement run once while the
// document is read, before its run starts) the executing part's own document.
TObj* LoadDocumentRoot(TObj* part) {
    TObj* root = SimState().RootObj;
    if (App().IsRunning && root && root->Container) return root;
    root = part ? part->Root : nullptr;
    if (!root && part)
        for (root = part; root->Parent; root = root->Parent) {
        }
    return root && root->Container ? root : nullptr;
}

// The folder relative Load names are taken from: the document's folder, else the user data
// folder.
std::string LoadBaseFolder(TObj* part) {
    if (TObj* root = LoadDocumentRoot(part)) {
        const std::string given = FolderOf(root->Container->GivenFileName);
        std::error_code ec;
        if (!given.empty() && std::filesystem::is_directory(given, ec)) return WithSeparator(given);
        const std::string current = FolderOf(root->Container->FileName);
        if (!current.empty()) return WithSeparator(current);
    }
    return WithSeparator(App().UserDataDir);
}

// Breaks the text into lines of at most 71 characters (UTF-16 code units, as the box shows them).
std::string Fold71(const std::string& s) {
    std::string out;
    int units = 0;
    for (size_t k = 0; k < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[k]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, s.size() - k);
        const int u = len == 4 ? 2 : 1;
        if (c == '\n') {
            units = 0;
        } else {
            if (units + u > 71) {
                out += '\n';
                units = 0;
            }
            units += u;
        }
        out.append(s, k, len);
        k += len;
    }
    return out;
}

// The question asked before Load opens a file of another kind; true to open. everyTime: asked
// even after "yes to all" (a document started by Load asks before each instance it starts).
bool AskLoadPermission(TObj* part, const std::string& name, const std::string& param, bool everyTime = false) {
    int32_t& answer = SimState().LaunchAnswer;
    if (answer == 1 && !everyTime) return true;
    if (answer != 0) return false;
    // A script of a worker thread cannot show a window: it is not asked, and nothing opens.
    if (std::this_thread::get_id() != SimState().MainThreadId) return false;
    std::string path;
    if (part) path = part->Parent ? TObj::GetRelPathName(part) : part->Name;
    const std::string text = Fold71("【" + path + "】(Load関数) からの実行要求です。") + "\n\n" +
                             Fold71("\"" + name + " " + param + "\"" + "を開いてよろしいですか？") + "\n";
    HoldRunForDialog(true);
    const int r = AskYesNoAll(text);
    HoldRunForDialog(false);
    switch (r) {
    case mrYesToAll: answer = 1; return true;
    case mrNoToAll: answer = 2; return false;
    case mrYes: return true;
    default: return false;
    }
}

// True when name is the file of the document the Load belongs to (a document must not start
// itself).
bool IsRunningDocument(TObj* part, const std::string& name) {
    std::vector<std::string> own;
    if (TObj* root = LoadDocumentRoot(part)) {
        own.push_back(root->Container->FileName);
        own.push_back(root->Container->GivenFileName);
    }
    own.push_back(App().DocPath);
    for (const std::string& o : own) {
        std::error_code ec;
        if (!o.empty() && std::filesystem::equivalent(o, name, ec) && !ec) return true;
    }
    return false;
}

// A web address or other name with a scheme ("http://...", "mailto:..."): never a local file.
bool IsWebAddress(const std::string& name) {
    const size_t colon = name.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t k = 0; k < colon; ++k) {
        const char c = name[k];
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

// How deep in a chain of documents started by Load this instance is: 0 when the user started
// it. Instances started by this one are told one more through the environment, which a
// document's script cannot set (the name and parameter of Load can only reach the command line).
constexpr const char* kLoadChainVariable = "PICTAVO_LOAD_CHAIN";
int32_t gLoadChainDepth = 0;

// Instances Load may start in one run without a question, and the least time between two.
// Only an instance the user started starts any quietly: an instance that Load started asks
// before every document it would start in turn, so documents that load each other stop at the
// question one level down however often their scripts call Load ("yes to all" there answers
// for other files only). Whatever the answers, one instance starts at most kMostInstances and
// a chain ends kMostChainDepth levels down.
constexpr int32_t kQuietInstances = 5;
constexpr int32_t kMostInstances = 10;
constexpr int32_t kMostChainDepth = 3;
constexpr int64_t kInstanceSpacingMs = 1000;

void Load(TObj* part, const std::string& fileText, const std::string& param) {
    std::string name = Trimmed(fileText);
    const std::string ext = LoadExtension(name);
    const size_t colon = name.find(':'), question = name.find('?');
    if (colon == std::string::npos || (question != std::string::npos && question < colon)) {
        // A relative name: document paths may use "\" as the separator.
        const size_t end = question == std::string::npos ? name.size() : question;
        std::replace(name.begin(), name.begin() + std::ptrdiff_t(end), '\\', '/');
        if (!name.empty() && name[0] == '/') name.erase(0, 1);
        name = LoadBaseFolder(part) + name;
    }
    // The parameter is handed on as one argument, whatever it holds (blanks, quotes, switches).
    std::vector<std::string> args;
    const bool hasParam = param.find_first_not_of(" \t\r\n") != std::string::npos;
    std::string program;
    bool openOnly = false;
    if (ext == "jpeg" || ext == "bhn" || ext == "exe") {
        // A document or program file opens in a new instance of this program: never the
        // running document itself, and beyond a few instances, or one within a second of the
        // last, only with the user's permission, so that documents cannot multiply themselves.
        if (IsRunningDocument(part, name)) return;
        auto& s = SimState();
        const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now().time_since_epoch())
                                .count();
        // The same document asked for again within the spacing is already on its way.
        if (s.InstancesStarted > 0 && name == s.LastInstanceName && now - s.LastInstanceMs < kInstanceSpacingMs)
            return;
        if (gLoadChainDepth >= kMostChainDepth || s.InstancesStarted >= kMostInstances) return;
        const bool quiet = gLoadChainDepth == 0 && s.InstancesStarted < kQuietInstances &&
                           (s.InstancesStarted == 0 || now - s.LastInstanceMs >= kInstanceSpacingMs);
        if (!quiet && !AskLoadPermission(part, name, param, gLoadChainDepth > 0)) return;
        ++s.InstancesStarted;
        s.LastInstanceMs = now;
        s.LastInstanceName = name;
        program = RunningProgramPath();
        args.push_back(name);
        args.push_back("/V" + std::to_string(App().VolumePercent));
    } else {
        // A text file opens without a question once a run; a second one, and any web address,
        // is asked about like any other file, so that a document cannot keep opening them.
        auto& s = SimState();
        const bool quiet = ext == "txt" && s.TextFilesOpened == 0 && !IsWebAddress(name);
        if (!quiet && !AskLoadPermission(part, name, param)) return;
        if (ext == "txt") ++s.TextFilesOpened;
        // A file a document names is opened with its associated program, never run itself:
        // an executable text file must not become a program a document can start.
        program = name;
        openOnly = true;
    }
    if (hasParam) args.push_back(param);
    if (program.empty()) return;
    if (openOnly)
        FileM().QueueOpenArgs(program, args);
    else
        FileM().QueueExecArgs(program, args);
}

// --- stack handling ----------------------------------------------------------------------------

TObj* TargetPart(TExecDM& x) {
    const int32_t e = static_cast<int32_t>(x.Operand());
    if (e == -1) return x.part;
    return ExecBinding().EntryObj(x.part, e);
}

void DropArgs(TExecDM& x, int n) {
    for (int k = 0; k < n; ++k) x.DropOperand();
}

} // namespace

int32_t LoadChainDepth() {
    return gLoadChainDepth;
}

void AdoptLoadChain() {
    int32_t depth = 0;
    if (const char* v = std::getenv(kLoadChainVariable)) {
        char* end = nullptr;
        const long n = std::strtol(v, &end, 10);
        if (end != v && *end == '\0' && n > 0) depth = int32_t(std::min<long>(n, kMostChainDepth));
    }
    gLoadChainDepth = depth;
    ::setenv(kLoadChainVariable, std::to_string(depth + 1).c_str(), 1);
}

// ---------------------------------------------------------------------------------------------

void SetPartKey(TExecDM& x, TObj* p, const std::string& key, int index, const std::string& value) {
    if (!p) return;
    const std::string k = LowerAscii(Trimmed(key));
    const double n = TextToNumber(value);
    const int32_t i = SatInt(n);
    TObjSettings& s = p->Settings;
    bool known = true;
    int64_t raise = 0;
    // Per-page keys step through the pages only in a statement that already repeats (an array
    // value): a single value has set every page at index -1, and further rounds would only
    // rebuild the per-page lists it just removed.
    const int64_t pageRaise = x.iterations != 0 ? TObj::PageCount(p) : 0;
    if (k == "memo") {
        SetMemo(p, value);
    } else if (k == "dispanim") {
        s.DispAnim = i != 0;
        SimMain().PlayOrStopByDispAnim(p);
    } else if (k == "animcount") {
        TObj::SetAnimCount(p, i);
    } else if (k == "loopanim") {
        s.LoopAnim = i != 0;
        SimMain().PlayOrStopByDispAnim(p);
    } else if (k == "animminwaittime") {
        s.AnimMinWaitTime = Low16(n * 1000);
    } else if (k == "animmaxwaittime") {
        s.AnimMaxWaitTime = Low16(n * 1000);
    } else if (k == "pagetime") {
        SetPageTimeKey(p, index, n);
        raise = pageRaise;
    } else if (k == "animmode") {
        s.AnimMode = i <= 0 ? 1 : i == 1 ? 3 : 2;
    } else if (k == "autozeropage") {
        s.AutoZeroPage = i != 0;
    } else if (k == "stepanim") {
        s.StepAnim = i != 0;
        if (i != 0) TObj::SetPageNo(p, std::isfinite(p->PagePos) ? std::floor(p->PagePos) : 0.0);
    } else if (k == "mousedragmode") {
        s.SetMouseDragMode(Nibble(i));
        SimMain().ResendMouseMove();
    } else if (k == "mousemode") {
        s.SetMouseMode(Nibble(i));
        SimMain().ResendMouseMove();
    } else if (k == "mouseparentmode") {
        s.SetMouseParentMode(Nibble(i));
        SimMain().ResendMouseMove();
    } else if (k == "mousejumppage") {
        int64_t page = std::max<int64_t>(i, -4);
        const int pages = TObj::PageCount(p);
        if (page >= pages) page = pages - 1;
        s.MouseJumpPage = int16_t(std::clamp<int64_t>(page, -4, std::numeric_limits<int16_t>::max()));
    } else if (k == "mouseoveranim") {
        s.MouseDragModes = uint8_t(i != 0 ? s.MouseDragModes | 0x10 : s.MouseDragModes & ~0x10);
    } else if (k == "animeffecttime") {
        const double t = std::trunc(n * 4);
        StoreEffectByte(p, index, 0, uint32_t(std::isfinite(t) ? std::clamp(t, 0.0, 16.0) : t > 0 ? 16 : 0));
        raise = pageRaise;
    } else if (k == "animeffectmode") {
        StoreEffectByte(p, index, 16, ByteOf(i));
        raise = pageRaise;
    } else if (k == "animeffectparam") {
        StoreEffectByte(p, index, 8, ByteOf(i));
        raise = pageRaise;
    } else if (TKindTable* table = p->KindData ? p->KindData->AsTable() : nullptr) {
        int changed = 0;
        try {
            changed = table->SetProperty(k, index, value);
        } catch (const std::out_of_range& e) {
            // A series index outside the part's series list.
            throw ExecFault{ExecErrRunTime, std::string("ﾗﾝﾀｲﾑｴﾗｰ ") + e.what()};
        }
        known = changed != 0;
        raise = changed;
    } else {
        // A table-graph setting on a part of another kind: accepted, nothing to change.
        known = FindGraphKeyword(k) >= 0;
    }
    if (!known) {
        x.Report(kErrSetKey, "@Setのﾊﾟﾗﾒｰﾀ " + key + " が見つかりません。");
        return;
    }
    TObj::MarkChanged(p);
    MainForm().RequestUpdate();
    if (raise > 0) x.RaiseIterations(raise);
}

std::string GetPartKey(TExecDM& x, TObj* p, const std::string& key, int index) {
    if (!p) return {};
    const std::string k = LowerAscii(Trimmed(key));
    const TObjSettings& s = p->Settings;
    auto flag = [](uint8_t b) { return std::string(b ? "1" : "0"); };
    if (k == "name") return p->Name;
    if (k == "memo") return p->Memo;
    if (k == "dispanim") return flag(s.DispAnim);
    if (k == "loopanim") return flag(s.LoopAnim);
    if (k == "autozeropage") return flag(s.AutoZeroPage);
    if (k == "stepanim") return flag(s.StepAnim);
    if (k == "animcount") return IntText(s.AnimCount);
    if (k == "animminwaittime") return FloatText(s.AnimMinWaitTime * 0.001);
    if (k == "animmaxwaittime") return FloatText(s.AnimMaxWaitTime * 0.001);
    if (k == "pagetime") {
        int32_t t = s.PageTime;
        if (!p->PageTimes.empty()) {
            t = p->PageTimes[size_t(std::clamp<int64_t>(index, 0, int64_t(p->PageTimes.size()) - 1))];
            x.RaiseIterations(TObj::PageCount(p));
        }
        return t < 0 ? std::string("-1") : FloatText(t * 0.001);
    }
    if (k == "animmode") return s.AnimMode == 3 ? "1" : s.AnimMode == 2 ? "2" : "0";
    if (k == "mousedragmode") return IntText(s.MouseDragMode());
    if (k == "mousemode") return IntText(s.MouseMode());
    if (k == "mouseparentmode") return IntText(s.MouseParentMode());
    if (k == "mousejumppage") return IntText(s.MouseJumpPage);
    if (k == "mouseoveranim") return flag(s.MouseOverAnim());
    if (k == "animeffecttime" || k == "animeffectmode" || k == "animeffectparam") {
        const uint32_t w = EffectWordAt(p, index);
        x.RaiseIterations(TObj::PageCount(p));
        if (k == "animeffecttime") return FloatText((w & 0xFF) * 0.25);
        return IntText(k == "animeffectmode" ? (w >> 16) & 0xFF : (w >> 8) & 0xFF);
    }
    if (TKindTable* table = p->KindData ? p->KindData->AsTable() : nullptr) {
        int handled = 0;
        std::string r = table->GetProperty(k, index, handled);
        if (handled != 0) {
            x.RaiseIterations(handled);
            return r;
        }
    } else if (FindGraphKeyword(k) >= 0) {
        return {};
    }
    x.Report(kErrGetKey, "@Getのﾊﾟﾗﾒｰﾀ " + key + " が見つかりません。");
    return {};
}

bool ExecPartCommandOpcode(TExecDM& x, uint32_t op) {
    switch (op) {
    case OpSet2:
    case OpSet3: {
        TObj* p = TargetPart(x);
        const int n = op == OpSet2 ? 2 : 3;
        x.DerefTopN(n);
        const int base = x.sp - n;
        const std::string key = SlotText(x, base);
        const int index = n == 3 ? x.ToInt(base + 1) : (x.iterations != 0 ? x.iteration : -1);
        const std::string value = SlotText(x, x.sp - 1);
        DropArgs(x, n);
        SetPartKey(x, p, key, index, value);
        x.PushInt(0);
        return true;
    }
    case OpGet1:
    case OpGet2: {
        TObj* p = TargetPart(x);
        const int n = op == OpGet1 ? 1 : 2;
        x.DerefTopN(n);
        const int base = x.sp - n;
        const std::string key = SlotText(x, base);
        const int index = n == 2 ? x.ToInt(base + 1) : (x.iterations != 0 ? x.iteration : -1);
        DropArgs(x, n);
        x.PushText(ExecToUtf16(GetPartKey(x, p, key, index)));
        return true;
    }
    case OpDrawImage: {
        TObj* p = TargetPart(x);
        x.DerefTopN(1);
        const int32_t v = x.ToInt(x.sp - 1);
        DropArgs(x, 1);
        DrawImage(x, p, v);
        x.PushInt(v);
        return true;
    }
    case OpGetImage: {
        TObj* p = TargetPart(x);
        x.DerefTopN(3);
        const int base = x.sp - 3;
        const int32_t c = x.ToInt(base);
        const double px = x.Number(base + 1), py = x.Number(base + 2);
        DropArgs(x, 3);
        x.PushInt(GetImage(x, p, c, px, py));
        return true;
    }
    case OpGetBackImage:
    case OpGetViewImage: {
        TObj* p = TargetPart(x);
        x.DerefTopN(4);
        const int base = x.sp - 4;
        const int32_t m = x.ToInt(base);
        const double px = x.Number(base + 1), py = x.Number(base + 2);
        const int32_t r = x.ToInt(base + 3);
        DropArgs(x, 4);
        x.PushInt(SampleImage(p, m, px, py, r, op == OpGetBackImage));
        return true;
    }
    case OpLoad: {
        x.DerefTopN(2);
        const std::string file = SlotText(x, x.sp - 2);
        const std::string param = SlotText(x, x.sp - 1);
        DropArgs(x, 2);
        Load(x.part, file, param);
        x.PushInt(0);
        return true;
    }
    default: return false;
    }
}
