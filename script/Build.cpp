// Building a part's script: the order of the passes, the first run of the new code, listener
// registration in event tables and cells, unhooking, relinking the parts that refer to a part,
// rebuilding dependents, retargeting copied references and the build messages.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "script/Exec.h"
#include "script/Prog.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

// Parts whose build is in progress (a build may trigger builds of other parts, which must not
// come back to one of these), and how deep such builds nest.
std::vector<TObj*> g_building;
constexpr size_t kMaxBuildNesting = 64;

// Parts whose last build reported an error, while a tree build runs its first runs.
std::unordered_set<TObj*>* g_failed = nullptr;

TObj* RootOf(TObj* p) {
    while (p && p->Parent) p = p->Parent;
    return p;
}

bool StarNamed(TObj* part) {
    for (TObj* p = part; p; p = p->Parent)
        if (!p->Name.empty() && p->Name[0] == '*') return true;
    return false;
}

constexpr size_t kNoPos = static_cast<size_t>(-1);

// Positions of children in their parent's list, by child. A hint is used only while the list
// still holds that child at that place (lists are re-sorted and shortened at any time); when it
// does not, the hints of all the parent's children are taken again, once per `renewed` flag.
std::unordered_map<const TObj*, size_t> g_childPos;

size_t ChildPos(const TObj* parent, const TObj* child, bool* renewed = nullptr) {
    const std::vector<TObj*>& list = parent->Children;
    auto valid = [&](std::unordered_map<const TObj*, size_t>::const_iterator it) {
        return it != g_childPos.end() && it->second < list.size() && list[it->second] == child;
    };
    auto it = g_childPos.find(child);
    if (valid(it)) return it->second;
    if (renewed && *renewed) return kNoPos;
    if (g_childPos.size() > (size_t(1) << 22)) g_childPos.clear();  // hints of parts long gone
    for (size_t k = 0; k < list.size(); ++k) g_childPos[list[k]] = k;
    if (renewed) *renewed = true;
    it = g_childPos.find(child);
    return valid(it) ? it->second : kNoPos;
}

// True when a comes after b in a pre-order walk of their tree.
bool ComesAfter(TObj* a, TObj* b) {
    if (a == b || !a || !b) return false;
    static thread_local std::vector<TObj*> pa, pb;
    pa.clear();
    pb.clear();
    for (TObj* p = a; p; p = p->Parent) pa.push_back(p);
    for (TObj* p = b; p; p = p->Parent) pb.push_back(p);
    if (pa.back() != pb.back()) return false;  // different trees: keep the order of arrival
    size_t i = pa.size(), j = pb.size();
    while (i > 0 && j > 0 && pa[i - 1] == pb[j - 1]) {
        --i;
        --j;
    }
    if (i == 0) return false;  // a is an ancestor of b: a comes first
    if (j == 0) return true;   // b is an ancestor of a
    TObj* ca = pa[i - 1];
    TObj* cb = pb[j - 1];
    // Siblings: the one earlier in the parent's list comes first.
    const TObj* parent = ca->Parent;
    const size_t posA = ChildPos(parent, ca), posB = ChildPos(parent, cb);
    return posB != kNoPos && (posA == kNoPos || posB < posA);
}

bool RunningRoot(TObj* table) { return App().IsRunning && table && SimState().RootObj == table; }

void InsertTriple(TObj* table, int code, TObj* part, int pos) {
    auto& et = table->EventTable;
    size_t i = et.size();
    while (i > 0 && ComesAfter(et[i - 1].Part, part)) --i;
    et.insert(et.begin() + static_cast<long>(i), TEventTriple{code, part, pos});
    if (RunningRoot(table)) SimMain().InsertEventIndex(static_cast<int>(i) * 3, code);
}

void InsertListener(TValData* cell, TObj* part, int pos) {
    auto& l = cell->Listeners;
    size_t i = l.size();
    while (i > 0 && ComesAfter(l[i - 1].Part, part)) --i;
    l.insert(l.begin() + static_cast<long>(i), TValListener{part, pos});
}

void RemoveTriplesOf(TObj* table, TObj* listener) {
    if (!table) return;
    auto& et = table->EventTable;
    for (size_t i = et.size(); i-- > 0;) {
        if (et[i].Part != listener) continue;
        et.erase(et.begin() + static_cast<long>(i));
        if (RunningRoot(table)) SimMain().RemoveEventIndex(static_cast<int>(i) * 3);
    }
    if (et.empty()) std::vector<TEventTriple>().swap(et);
}

void ClearMsgsOf(std::vector<TMsgItem>& list, TObj* part) {
    for (size_t i = list.size(); i-- > 0;)
        if (list[i].Obj == part) list.erase(list.begin() + static_cast<long>(i));
}

void RunBlocks(TObj* part, bool subtree) {
    TProgF& pf = ProgF();
    if (!part || !ExecDM) return;
    if (!g_failed || !g_failed->count(part)) {
        size_t pos = 0;
        while (!pf.ErrorFlag) {
            std::vector<int32_t>& code = part->CodeWords;
            if (pos + 4 > code.size() || code[pos] != OpBlockBegin) break;
            uint32_t len = static_cast<uint32_t>(code[pos + 1]) & 0x0FFFFFFFu & ExecBlockLengthMask;
            if (len < 4 || pos + len > code.size()) break;
            ExecDM->Run(part, reinterpret_cast<uint32_t*>(code.data() + pos), nullptr, 200);
            pos += len;
        }
    }
    if (!subtree) return;
    // Handlers may add or remove parts: walk a copy and skip parts that went away.
    std::vector<TObj*> children = part->Children;
    for (size_t k = 0; k < children.size(); ++k) {
        if (pf.ErrorFlag) break;
        TObj* c = children[k];
        const bool inPlace = k < part->Children.size() && part->Children[k] == c;
        if (!inPlace && std::find(part->Children.begin(), part->Children.end(), c) == part->Children.end()) continue;
        RunBlocks(c, true);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Builds

void TProgF::BuildObj(TObj* part, bool run) {
    if (!part) return;
    if (std::find(g_building.begin(), g_building.end(), part) != g_building.end()) return;
    if (g_building.size() >= kMaxBuildNesting) return;
    g_building.push_back(part);
    struct TPop {
        ~TPop() { g_building.pop_back(); }
    } pop;

    // 1. Error flag, messages and requests of this build.
    ResetBuildState();

    // 2. The variable each connector is bound to.
    std::vector<std::string> bound(part->Connectors.size());
    {
        TValTable vt(part->ValTable);
        for (size_t k = 0; k < part->Connectors.size(); ++k) {
            TConnector* c = part->Connectors[k];
            if (c && c->ValueIndex >= 0 && vt.ValidEntry(c->ValueIndex)) bound[k] = vt.Name(c->ValueIndex);
        }
    }

    // 3. Old messages and registrations.
    ClearObjMsgs(part, false);
    UnhookObj(part);

    // 4. Tokens, the "[" rule, declarations and names.
    TTokenList tokens;
    Tokenize(part, "", tokens);
    CheckBracketUse(part, tokens);
    ResolveNames(part, tokens);
    std::vector<TObj*> rebuild = RebuildRequests;
    std::vector<TObj*> relink = RelinkRequests;
    const bool newOwn = NewOwnVariables;

    // 5. Code, constant pools and equations.
    part->CodeWords.clear();
    part->DoubleConsts.clear();
    part->StringConsts.clear();
    for (TEquationData* eq : part->Equations) delete eq;
    part->Equations.clear();
    for (size_t n = 0; n + 1 < part->ValTable.size(); n += 2)
        if (IsOwnVariableEntry(part->ValTable[n].Flags))
            if (auto* cell = static_cast<TValData*>(part->ValTable[n + 1].Holder)) cell->EquationIndices.clear();

    // 6. Statements; each block registers as a listener of what it reads.
    bool blank = true;
    for (char ch : part->ScriptSource)
        if (static_cast<unsigned char>(ch) > ' ') {
            blank = false;
            break;
        }
    if (!ErrorFlag && !blank) {
        RegisterBlockListeners = [this](const std::vector<int>& entries, TObj* p, int pos) {
            RegisterListeners(entries, p, pos);
        };
        CompileStatements(part, tokens);
    }

    // 7. References no block listens to are still recorded.
    {
        std::vector<int> rest;
        TValTable vt(part->ValTable);
        for (int n = 0; n < vt.RowCount(); n += 2)
            if (!(vt.Flags(n) & (ValEntryFlags::Registered | ValEntryFlags::Kept))) rest.push_back(n);
        if (!rest.empty()) RegisterListeners(rest, part, -1);
    }

    // 8. Connectors follow their variables by name.
    {
        TValTable vt(part->ValTable);
        for (size_t k = 0; k < part->Connectors.size(); ++k) {
            TConnector* c = part->Connectors[k];
            if (!c || bound[k].empty()) continue;
            c->ValueIndex = -1;
            for (int n = 0; n < vt.RowCount(); n += 2)
                if (vt.IsOwnVariable(n) && vt.Name(n) == bound[k] && vt.Cell(n)) {
                    c->ValueIndex = n;
                    vt.Cell(n)->ConnectorIndex = static_cast<int32_t>(k);
                    break;
                }
        }
    }

    // 9. The first run.
    const bool failed = ErrorFlag != 0;
    if (run && !failed && !part->CodeWords.empty()) RunInitial(part, false);

    // Work the name resolution left: other parts built again, referrers relinked. Their
    // errors do not fail this build.
    const uint8_t flag = ErrorFlag;
    for (TObj* p : rebuild)
        if (p != part) {
            BuildObj(p, true);
            ErrorFlag = flag;
        }
    for (TObj* p : relink) {
        RelinkReferrers(p);
        RebuildDependents(p);
        ErrorFlag = flag;
    }
    if (newOwn) {
        RebuildDependents(part);
        ErrorFlag = flag;
    }
    if (failed) ErrorFlag = 1;
}

void TProgF::RunInitial(TObj* part, bool subtree) { RunBlocks(part, subtree); }

// ---------------------------------------------------------------------------------------------
// Index of reference rows while a tree build runs

struct TProgF::TRefIndex {
    // The parts filed under one key, most often one. A part is filed again each time it is
    // built; PartsAround gives each candidate once.
    struct TFiled {
        TObj* First = nullptr;
        std::vector<TObj*> More;
        void Add(TObj* part) {
            if (!First) First = part;
            else if (part != First && (More.empty() || More.back() != part)) More.push_back(part);
        }
    };
    // The keys are hashes already: one flat table of keys, each at its hash or just after, with
    // the filed parts beside it in order of arrival; sized from the part count when the build
    // starts, so that a lookup is one miss of the cache rather than three.
    class TTable {
    public:
        // Room for about `keys` keys without growing, taken with the first key: a build with
        // no reference rows makes no table.
        void Reserve(size_t keys) {
            planned_ = std::max(planned_, keys);
            if (!slots_.empty()) Grow();
        }
        TFiled& operator[](uint64_t key) {
            if (slots_.empty()) Grow();
            if ((filed_.size() + 1) * 2 > slots_.size()) Rehash(std::max<size_t>(16, slots_.size() * 2));
            TSlot& slot = slots_[Probe(Stored(key))];
            if (!slot.Key) {
                slot.Key = Stored(key);
                slot.Index = filed_.size();
                filed_.emplace_back();
            }
            return filed_[slot.Index];
        }
        bool Empty() const { return filed_.empty(); }
        // Null when nothing is filed under the key; valid until the next key is added.
        const TFiled* Find(uint64_t key) const {
            if (filed_.empty()) return nullptr;
            const TSlot& slot = slots_[Probe(Stored(key))];
            return slot.Key ? &filed_[slot.Index] : nullptr;
        }

    private:
        struct TSlot {
            uint64_t Key = 0;  // 0: empty
            size_t Index = 0;  // in filed_
        };
        static uint64_t Stored(uint64_t key) { return key ? key : 1; }
        // The slot holding the key, or the empty one where it goes.
        size_t Probe(uint64_t key) const {
            const size_t mask = slots_.size() - 1;
            size_t i = size_t(key ^ (key >> 29)) & mask;
            while (slots_[i].Key && slots_[i].Key != key) i = (i + 1) & mask;
            return i;
        }
        void Grow() {
            size_t want = 16;
            while (want < planned_ * 2) want *= 2;
            if (want > slots_.size()) Rehash(want);
            filed_.reserve(planned_);
        }
        void Rehash(size_t size) {
            std::vector<TSlot> old(size);
            old.swap(slots_);
            for (const TSlot& slot : old)
                if (slot.Key) slots_[Probe(slot.Key)] = slot;
        }
        std::vector<TSlot> slots_;
        std::vector<TFiled> filed_;
        size_t planned_ = 0;
    };
    TTable Parts;
    // Children by name (the first of each name) of parents with many children.
    std::unordered_map<const TObj*, std::unordered_map<std::string, TObj*>> Names;
};

std::string TProgF::CodeKey(int code) { return std::string(1, '\0') + std::to_string(code); }

namespace {

// The index files a reference row under what it can name: its variable (or property code), the
// parent of the part it names and that part's name (ASCII letters folded, as names compare).
// A reference to the parent ("@@x") is filed under the parent itself and "\1", which no name
// holds. So a part's new variable finds the rows that may name it, not every row of that
// variable name around it. The three are hashed into one word: two keys that meet only bring
// a few more candidates, which the callers check anyway.
uint64_t RefKey(std::string_view key, const TObj* anchor, std::string_view partName) {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ull;
    };
    for (char c : key) mix(static_cast<unsigned char>(c));
    mix(0xFF);  // no byte of a name's text
    const auto bits = reinterpret_cast<uintptr_t>(anchor);
    for (size_t k = 0; k < sizeof bits; ++k) mix(static_cast<unsigned char>(bits >> (8 * k)));
    for (char c : partName) mix(static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c));
    return h;
}

constexpr std::string_view kParentMark = "\1";

// Room on the heap for what a tree build makes (cells, reference rows, code), taken in one step
// before the build. A new page costs a fault when it is first written, and on a virtual machine
// such a fault can cost as much as compiling a part; the parts of a large document would take
// their pages one at a time. Here the heap's top is grown once by the estimate and that stretch
// is marked for large pages, so the build writes into pages mapped 2 MB at a time.
//
// The allocator maps a block of this size on its own, and raises that limit to a block's size
// when such a block is freed: so the block is taken and freed once, then taken again from the
// heap's top, marked, and freed into the top, where the build's allocations are then cut from.
// The stretch before the first 2 MB boundary is held (never written, so never mapped) while the
// build runs, so that the build starts in the large pages.
//
// Clearing a new large page still costs the kernel a few milliseconds, as long as compiling a
// few hundred parts. A helper thread makes the room's pages after the first present, one after
// another in the order the build takes them, while the build runs: the build finds them ready
// instead of clearing them itself. Making a page present changes none of its bytes, so the
// helper may run over memory the build is already writing.
class THeapRoom {
public:
    // About what the build of a part keeps: its cells, rows and code, which grow with its text.
    static size_t Estimate(size_t parts, size_t sourceBytes) { return parts * 640 + sourceBytes * 32; }

    explicit THeapRoom(size_t bytes) {
        constexpr uintptr_t kLarge = uintptr_t(2) << 20;
        // Under the allocator's largest limit for blocks mapped on their own (32 MB).
        constexpr size_t kLeast = size_t(1) << 20, kMost = size_t(30) << 20;
        if (bytes < kLeast) return;
        bytes = std::min((bytes + 2 * kLarge - 1) & ~(kLarge - 1), kMost);
        void* block = std::malloc(bytes);
        asm volatile("" : : "r"(block) : "memory");  // the pair must not be left out
        std::free(block);
        block = std::malloc(bytes);
        if (!block) return;
        const auto from = reinterpret_cast<uintptr_t>(block);
        const auto top = reinterpret_cast<uintptr_t>(sbrk(0));
        uintptr_t first = from, last = from;
        if (from < top && from + bytes <= top) {
            first = (from + kLarge - 1) & ~(kLarge - 1);
            last = (from + bytes) & ~(kLarge - 1);
#ifdef MADV_HUGEPAGE
            // Without large pages (switched off, or another system) the pages come as before.
            if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
            else first = from;
#endif
        }
        std::free(block);
        // The block's header lies just before it: the held stretch ends a header short of the
        // boundary, so that the next block cut from the top starts on it.
        constexpr size_t kHeader = 2 * sizeof(size_t);
        if (first - from > 4 * kHeader) held_ = std::malloc(first - from - kHeader);
#ifdef MADV_POPULATE_WRITE
        // The room's large pages but the first: the build writes into it at once, and two
        // threads clearing one page both pay for it. (The build's freed pieces leave gaps, so
        // it may take the whole room.)
        if (last > first + kLarge) Present(first + kLarge, last, kLarge);
#endif
    }
    ~THeapRoom() {
        if (stop_) stop_->store(true, std::memory_order_relaxed);
        std::free(held_);
    }
    THeapRoom(const THeapRoom&) = delete;
    THeapRoom& operator=(const THeapRoom&) = delete;

private:
    // Makes [first, end) present a large page at a time on the helper, which stops at the next
    // page once the build is over (it is not waited for: what it has begun changes nothing).
    // Kernels without the call refuse it and the pages fault in as before.
#ifdef MADV_POPULATE_WRITE
    void Present(uintptr_t first, uintptr_t end, uintptr_t step) {
        stop_ = std::make_shared<std::atomic<bool>>(false);
        try {
            std::thread([stop = stop_, first, end, step] {
                for (uintptr_t at = first; at < end && !stop->load(std::memory_order_relaxed); at += step)
                    if (madvise(reinterpret_cast<void*>(at), std::min(step, end - at), MADV_POPULATE_WRITE) != 0) break;
            }).detach();
        } catch (const std::system_error&) {
            // No thread to be had: the build takes its pages itself.
        }
    }
#endif

    void* held_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_;
};

} // namespace

void TProgF::IndexRefs(TObj* part) {
    if (!RefIndex || !part) return;
    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        const int kind = vt.RefKind(n);
        if (kind < rkChild) continue;
        // The parent of the part the row names, and that part's name.
        const TObj* anchor = kind == rkChild ? part : part->Parent;
        const std::string_view named = kind == rkParent ? kParentMark : std::string_view(vt.PartName(n));
        RefIndex->Parts[RefKey(vt.Name(n), anchor, named)].Add(part);
        if (const int code = vt.Code(n)) RefIndex->Parts[RefKey(CodeKey(code), anchor, named)].Add(part);
    }
}

std::vector<TObj*> TProgF::PartsAround(TObj* part, const std::string& key, bool parentFirst) {
    std::vector<TObj*> around;
    TObj* parent = part->Parent;
    if (!RefIndex) {
        if (parent && parentFirst) around.push_back(parent);
        if (parent)
            for (TObj* s : parent->Children)
                if (s != part) around.push_back(s);
        for (TObj* c : part->Children) around.push_back(c);
        if (parent && !parentFirst) around.push_back(parent);
        return around;
    }
    // Nothing refers to anything (self-contained scripts): no key to make.
    if (RefIndex->Parts.Empty()) return around;
    // Rows naming the part by its name (its siblings' and its parent's) and its children's rows
    // naming their parent.
    const TRefIndex::TFiled* sets[2] = {nullptr, nullptr};
    if (parent) sets[0] = RefIndex->Parts.Find(RefKey(key, parent, part->Name));
    sets[1] = RefIndex->Parts.Find(RefKey(key, part, kParentMark));
    if (!sets[0] && !sets[1]) return around;
    // The candidates that still stand around the part, in the order of the walk above: the
    // parent (first or last), then the siblings, then the children, each by list position.
    std::vector<std::pair<size_t, TObj*>> found;
    const size_t siblings = parent ? parent->Children.size() : 0;
    const size_t last = siblings + part->Children.size();
    bool renewedSiblings = false, renewedChildren = false;
    // Rows filed under the part's name are its siblings' and its parent's; rows filed under the
    // part itself are its children's. A candidate is looked for only where its row can stand
    // (a candidate elsewhere does not name the part): the siblings' positions are not taken
    // again for every child of the part.
    auto filedUnder = [](const TRefIndex::TFiled* filed, auto&& take) {
        if (!filed) return;
        take(filed->First);
        for (TObj* c : filed->More) take(c);
    };
    filedUnder(sets[0], [&](TObj* c) {
        if (c == part) return;
        if (c == parent) {
            found.emplace_back(parentFirst ? 0 : last + 1, c);
            return;
        }
        const size_t pos = ChildPos(parent, c, &renewedSiblings);
        if (pos != kNoPos) found.emplace_back(1 + pos, c);
    });
    filedUnder(sets[1], [&](TObj* c) {
        const size_t pos = c == part ? kNoPos : ChildPos(part, c, &renewedChildren);
        if (pos != kNoPos) found.emplace_back(1 + siblings + pos, c);
    });
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    around.reserve(found.size());
    for (const auto& f : found) around.push_back(f.second);
    return around;
}

TObj* TProgF::FindChildPart(TObj* parent, const std::string& name) {
    constexpr size_t kManyChildren = 64;
    if (!RefIndex || parent->Children.size() < kManyChildren) return TObj::FindChild(parent, name);
    auto [it, made] = RefIndex->Names.try_emplace(parent);
    if (made)
        for (TObj* c : parent->Children)
            if (c) it->second.try_emplace(c->Name, c);
    auto hit = it->second.find(name);
    // A part still in the list under that name is the one (names are unique among siblings);
    // anything else (parts added, renamed or gone since) is looked for along the list.
    if (hit != it->second.end()) {
        const size_t pos = ChildPos(parent, hit->second);
        if (pos != kNoPos && hit->second->Name == name) return hit->second;
    }
    return TObj::FindChild(parent, name);
}

void TProgF::BuildTree(TObj* part, bool run) {
    if (!part) return;
    // Opening a document builds the whole tree: the references are indexed once for it.
    std::unique_ptr<TRefIndex> index;
    if (!RefIndex && !part->Parent) {
        index = std::make_unique<TRefIndex>();
        RefIndex = index.get();
    }
    struct TIndexScope {
        TProgF& pf;
        bool owner;
        ~TIndexScope() {
            if (owner) pf.RefIndex = nullptr;
        }
    } scope{*this, index != nullptr};
    size_t parts = 0, sourceBytes = 0;
    if (RefIndex) {
        struct TIndexWalk {
            static void Walk(TProgF& pf, TObj* p, size_t& parts, size_t& bytes) {
                pf.IndexRefs(p);
                ++parts;
                bytes += p->ScriptSource.size();
                for (TObj* c : p->Children)
                    if (c) Walk(pf, c, parts, bytes);
            }
        };
        TIndexWalk::Walk(*this, part, parts, sourceBytes);
    }
    std::unique_ptr<THeapRoom> room;
    if (index) {
        room = std::make_unique<THeapRoom>(THeapRoom::Estimate(parts, sourceBytes));
        index->Parts.Reserve(parts + parts / 2);  // about the reference rows of a part
    }
    struct TWalk {
        static void Build(TProgF& pf, TObj* p) {
            pf.BuildObj(p, false);
            std::vector<TObj*> children = p->Children;
            for (TObj* c : children)
                if (c) Build(pf, c);
        }
    };
    TWalk::Build(*this, part);
    // The parts whose build failed are those with messages now (a part built again later in
    // the walk, because another part's variable now resolves its reference, has none).
    std::unordered_set<TObj*> failed;
    if (TObj* root = RootOf(part))
        for (const TMsgItem& m : root->MsgList)
            if (m.Obj && TObj::Contains(part, m.Obj)) failed.insert(m.Obj);
    if (run) {
        // Every part that built without errors runs once, whatever the last build reported.
        ErrorFlag = 0;
        std::unordered_set<TObj*>* saved = g_failed;
        g_failed = &failed;
        RunBlocks(part, true);
        g_failed = saved;
    }
    if (!failed.empty()) ErrorFlag = 1;
}

void TProgF::ClearObjMsgs(TObj* part, bool subtree) {
    if (!part) return;
    if (TObj* root = RootOf(part)) ClearMsgsOf(root->MsgList, part);
    if (subtree)
        for (TObj* c : part->Children) ClearObjMsgs(c, true);
}

// ---------------------------------------------------------------------------------------------
// Registrations

void TProgF::RegisterListeners(const std::vector<int>& entries, TObj* part, int pos) {
    if (!part || StarNamed(part)) return;
    TValTable vt(part->ValTable);
    for (int e : entries) {
        if (!vt.ValidEntry(e)) continue;
        vt.Flags(e) |= ValEntryFlags::Registered;
        const int code = vt.Code(e);
        if (code == 0) {
            if (TValData* cell = vt.Cell(e)) InsertListener(cell, part, pos);
        } else if (code == 12) {
            continue;
        } else if (TObj* named = vt.Obj(e)) {
            InsertTriple(code >= 24 && code <= 29 ? RootOf(named) : named, code, part, pos);
        }
    }
}

void TProgF::UnhookObj(TObj* part) {
    if (!part) return;
    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (vt.Code(n) != 0) {
            TObj* named = vt.Obj(n);
            if (!named) continue;
            RemoveTriplesOf(named, part);
            TObj* root = RootOf(named);
            if (root != named) RemoveTriplesOf(root, part);
        } else if (TValData* cell = vt.Cell(n)) {
            auto& l = cell->Listeners;
            l.erase(std::remove_if(l.begin(), l.end(), [&](const TValListener& x) { return x.Part == part; }), l.end());
            if (l.empty()) std::vector<TValListener>().swap(l);
        }
    }
}

void TProgF::UnhookTree(TObj* part) {
    if (!part) return;
    UnhookObj(part);
    for (TObj* c : part->Children) UnhookTree(c);
}

void TProgF::ClearRefEntries(TObj* part) {
    if (!part) return;
    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (vt.IsOwnVariable(n)) continue;
        vt.Name(n).clear();
        vt.PartName(n).clear();
        vt.Holder(n) = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Relinking and rebuilding

void TProgF::RelinkReferrers(TObj* part) {
    if (!part) return;
    // 1. Who refers to this part.
    std::vector<TObj*> referrers;
    auto add = [&](TObj* p) {
        if (p && p != part && !p->ValTable.empty() && std::find(referrers.begin(), referrers.end(), p) == referrers.end())
            referrers.push_back(p);
    };
    for (const TEventTriple& t : part->EventTable) add(t.Part);
    std::vector<TValData*> ownCells;
    {
        TValTable vt(part->ValTable);
        for (int n = 0; n < vt.RowCount(); n += 2) {
            if (!vt.IsOwnVariable(n)) continue;
            TValData* cell = vt.Cell(n);
            if (!cell) continue;
            ownCells.push_back(cell);
            for (const TValListener& l : cell->Listeners) add(l.Part);
            SimMain().PurgeValue(cell);
        }
    }
    // Parts named "*..." refer without registering: the parts that can name this one (its
    // parent, siblings and children) are looked at as well, so none keeps a stale holder.
    if (TObj* parent = part->Parent) {
        add(parent);
        for (TObj* s : parent->Children) add(s);
    }
    for (TObj* c : part->Children) add(c);
    // 2. Their entries that point here resolve again.
    std::vector<TObj*> queued;
    for (TObj* r : referrers) {
        TValTable rt(r->ValTable);
        std::vector<int> stale;
        for (int n = 0; n < rt.RowCount(); n += 2) {
            void* holder = rt.Holder(n);
            if (!holder) continue;
            const int code = rt.Code(n);
            bool here = code != 0 ? holder == part
                                  : std::find(ownCells.begin(), ownCells.end(), static_cast<TValData*>(holder)) != ownCells.end();
            if (!here) continue;
            const int kind = rt.RefKind(n);
            if (kind < rkChild) continue;  // r's own entries
            int c = FindSysVarCode(rt.Name(n), true);
            THolder h = ResolvePartRef(kind, r, rt.PartName(n), rt.Name(n), c);
            void* now = h.Cell ? static_cast<void*>(h.Cell) : static_cast<void*>(h.Obj);
            if (now != holder) stale.push_back(n);
        }
        if (stale.empty()) continue;
        // Its registrations go first: once the holders are cleared they cannot be found.
        UnhookObj(r);
        for (int n : stale) rt.Holder(n) = nullptr;
        queued.push_back(r);
    }
    // 3. Built again; their errors are theirs.
    const uint8_t flag = ErrorFlag;
    for (TObj* r : queued) {
        BuildObj(r, true);
        ErrorFlag = flag;
    }
    // 4. Variables of other parts created only for this part's references.
    std::vector<TValData*> referred;
    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2)
        if (vt.Code(n) == 0 && vt.RefKind(n) >= rkChild)
            if (TValData* cell = vt.Cell(n)) referred.push_back(cell);
    if (!referred.empty()) {
        DropKeptVariablesAround(part, &referred);
        std::vector<TObj*> relink = RelinkRequests;
        RelinkRequests.clear();
        for (TObj* p : relink)
            if (p != part) {
                RelinkReferrers(p);
                RebuildDependents(p);
            }
        ErrorFlag = flag;
    }
}

void TProgF::RelinkReferrersTree(TObj* part) {
    if (!part) return;
    RelinkReferrers(part);
    std::vector<TObj*> children = part->Children;
    for (TObj* c : children) RelinkReferrersTree(c);
}

void TProgF::RebuildDependents(TObj* part) {
    if (!part) return;
    std::vector<TObj*> parts;
    auto add = [&](TObj* p) {
        if (p && p != part && std::find(parts.begin(), parts.end(), p) == parts.end()) parts.push_back(p);
    };
    if (TObj* root = RootOf(part))
        for (const TMsgItem& m : root->MsgList) add(m.Obj);

    TValTable vt(part->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (!vt.IsOwnVariable(n) || !vt.Cell(n)) continue;
        const std::string& name = vt.Name(n);
        TValData* cell = vt.Cell(n);
        // Only rows of this name can refer here (a property reference's name gives its code).
        const std::vector<TObj*> around = PartsAround(part, name, false);
        if (around.empty()) continue;
        const int propCode = FindSysVarCode(name, false);
        for (TObj* r : around) {
            TValTable rt(r->ValTable);
            std::vector<int> stale;
            for (int m = 0; m < rt.RowCount(); m += 2) {
                if (rt.Name(m) != name || rt.Holder(m) == cell) continue;
                const int kind = rt.RefKind(m);
                bool refersHere = (kind == rkParent && r->Parent == part) ||
                                  (kind == rkSibling && r->Parent == part->Parent && SameObjName(rt.PartName(m), part->Name)) ||
                                  (kind == rkChild && part->Parent == r && SameObjName(rt.PartName(m), part->Name));
                bool toProperty = propCode != 0 && rt.Code(m) == propCode && rt.Holder(m) == part;
                if (refersHere || toProperty) stale.push_back(m);
            }
            if (stale.empty()) continue;
            UnhookObj(r);
            for (int m : stale) rt.Holder(m) = nullptr;
            add(r);
        }
    }
    const uint8_t flag = ErrorFlag;
    for (TObj* p : parts) {
        BuildObj(p, true);
        ErrorFlag = flag;
    }
}

void TProgF::RetargetCopiedRefs(TObj* copy, const std::vector<std::pair<TObj*, TObj*>>& pairs) {
    if (!copy) return;
    // Renames wanted: old sibling name -> name of its copy.
    std::vector<std::pair<std::string, std::string>> renames;
    TValTable vt(copy->ValTable);
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (vt.RefKind(n) != rkSibling || !vt.Holder(n)) continue;
        TObj* target = vt.Code(n) != 0 ? vt.Obj(n) : (vt.Cell(n) ? vt.Cell(n)->Owner : nullptr);
        for (const auto& [src, dup] : pairs) {
            if (src != target || !dup || dup->Name == src->Name) continue;
            bool known = false;
            for (auto& r : renames) known |= r.first == src->Name;
            if (!known) renames.emplace_back(src->Name, dup->Name);
        }
    }
    RenameSiblingRefs(copy, renames);
}

void TProgF::RenameSiblingRefs(TObj* copy, const std::vector<std::pair<std::string, std::string>>& renames) {
    if (!copy || renames.empty()) return;
    TTokenList tokens;
    const bool quiet = QuietTokenize;
    QuietTokenize = true;
    Tokenize(copy, "", tokens);
    QuietTokenize = quiet;
    std::u16string text = ToUtf16(copy->ScriptSource);
    bool changed = false;
    for (size_t i = tokens.size(); i-- > 0;) {
        const TToken& t = tokens[i];
        const int kind = t.Kind();
        if (kind != tkName && kind != tkIndexedName && kind != tkPartFunc && kind != tkCommand) continue;
        for (const auto& [from, to] : renames) {
            std::u16string old = ToUtf16("@" + from + "@");
            size_t p = t.Pos > 0 ? size_t(t.Pos - 1) : 0;
            if (p + old.size() > text.size() || text.compare(p, old.size(), old) != 0) continue;
            text.replace(p, old.size(), ToUtf16("@" + to + "@"));
            changed = true;
            break;
        }
    }
    if (!changed) return;
    copy->ScriptSource = FromUtf16(text);
    BuildObj(copy, false);
}
