/*
 * Implements the tree of parts: construction, destruction, naming, path lookup and tree queries,
 * plus the settings bytes and the table that resolves ids to objects. A part owns its children,
 * and a root also owns a container that points back to it. The constructor links a part into its
 * parent's children and current page, and the destructor undoes both. Naming and sorting work
 * together: a name is made unique among the siblings first, and only then are the siblings sorted
 * by it.
 */
#include "model/ByteOrder.h"
#include "model/Obj.h"

#include <algorithm>
#include <cstring>

#include "model/Convert.h"
#include "model/File.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/ObjEdit.h"

// ---------------------------------------------------------------------------------------------
// Calls into other units of the store, each in one small function.
namespace {

std::string ValidateObjNameQuiet(const std::string& name) { return ValidateObjName(name, false); }

// Releases the decoded pixel and page caches that an image part keeps.
void DropImageCachesOf(TObj* part) {
    // Parts without kind data, or whose kind data offers no image pages, are passed over.
    if (TKindImagePages* pages = part->KindData ? part->KindData->AsImagePages() : nullptr)
        pages->DropPixelCache();
}

// Removing a part from its parent as a removal from the user interface does (unhooking its
// scripts first).
void RemoveAndDeleteSeam(TObj* part) { TObj::Remove(part, -1); }

// Only the bytes A to Z change, whatever the locale; every other byte, such as those of Japanese
// text, must match exactly.
inline char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }


} // namespace

// ---------------------------------------------------------------------------------------------
// Settings block.

void TObjSettings::ToBytes(uint8_t out[kSize]) const {
    // The fields fill offsets 0 to 47 without gaps. Clearing first gives any byte beyond them a
    // fixed value.
    std::memset(out, 0, kSize);
    out[0] = SettingsFlags;
    out[1] = DispAnim;
    out[2] = AutoZeroPage;
    out[3] = LoopAnim;
    out[4] = StepAnim;
    out[5] = MouseModes;
    out[6] = MouseDragModes;
    out[7] = AnimMode;
    out[8] = AnimCount;
    // The sign survives as a bit pattern: -1 is stored as 0xFF, and FromBytes casts it back to -1.
    out[9] = uint8_t(AnimDirection);
    out[10] = Playing;
    out[11] = GoingToTarget;
    PutLE(out + 12, uint16_t(MouseJumpPage), 2);
    PutLE(out + 14, RemainingCount, 2);
    PutLE(out + 16, uint32_t(PageTime), 4);
    PutLE(out + 20, AnimMinWaitTime, 2);
    PutLE(out + 22, AnimMaxWaitTime, 2);
    PutLE(out + 24, uint32_t(StartDelay), 4);
    PutLE(out + 28, EffectWord, 4);
    PutDouble(out + 32, AnimPos);
    PutDouble(out + 40, TargetPage);
}

// Mirrors ToBytes offset by offset; a field moved or resized in one must change in the other, or
// stored settings are misread.
void TObjSettings::FromBytes(const uint8_t in[kSize]) {
    SettingsFlags = in[0];
    DispAnim = in[1];
    AutoZeroPage = in[2];
    LoopAnim = in[3];
    StepAnim = in[4];
    MouseModes = in[5];
    MouseDragModes = in[6];
    AnimMode = in[7];
    AnimCount = in[8];
    AnimDirection = int8_t(in[9]);
    Playing = in[10];
    GoingToTarget = in[11];
    // GetLE's result is cut to 16 unsigned bits before it becomes signed, so 0xFFFF is read as -1.
    MouseJumpPage = int16_t(uint16_t(GetLE(in + 12, 2)));
    RemainingCount = uint16_t(GetLE(in + 14, 2));
    PageTime = int32_t(uint32_t(GetLE(in + 16, 4)));
    AnimMinWaitTime = uint16_t(GetLE(in + 20, 2));
    AnimMaxWaitTime = uint16_t(GetLE(in + 22, 2));
    StartDelay = int32_t(uint32_t(GetLE(in + 24, 4)));
    EffectWord = uint32_t(GetLE(in + 28, 4));
    AnimPos = GetDouble(in + 32);
    TargetPage = GetDouble(in + 40);
}

// ---------------------------------------------------------------------------------------------
// Object-id table.

ObjIdTable::ObjIdTable(int32_t count) : Slots(size_t(count > 0 ? count : 0)) {}

// The first request for an empty slot fixes its type. If id 5 is asked for here first, a blank
// part is made as a placeholder, later calls return that same part, and ConnectorAt(5) or
// CellAt(5) then gives null. An id outside the table also gives null.
TObj* ObjIdTable::ObjAt(int32_t id) {
    if (id < 0 || id >= Size()) return nullptr;
    TSlot& s = Slots[size_t(id)];
    if (s.Kind == skEmpty) {
        s.Kind = skObj;
        s.Placeholder = true;
        s.Ptr = new TObj();
    }
    return s.Kind == skObj ? static_cast<TObj*>(s.Ptr) : nullptr;
}

// Follows the rule of ObjAt for connectors: an empty slot gets a placeholder, a slot of another
// type gives null.
TConnector* ObjIdTable::ConnectorAt(int32_t id) {
    if (id < 0 || id >= Size()) return nullptr;
    TSlot& s = Slots[size_t(id)];
    if (s.Kind == skEmpty) {
        s.Kind = skConnector;
        s.Placeholder = true;
        s.Ptr = new TConnector();
    }
    return s.Kind == skConnector ? static_cast<TConnector*>(s.Ptr) : nullptr;
}

// The same again for value cells.
TValData* ObjIdTable::CellAt(int32_t id) {
    if (id < 0 || id >= Size()) return nullptr;
    TSlot& s = Slots[size_t(id)];
    if (s.Kind == skEmpty) {
        s.Kind = skCell;
        s.Placeholder = true;
        s.Ptr = new TValData();
    }
    return s.Kind == skCell ? static_cast<TValData*>(s.Ptr) : nullptr;
}

bool ObjIdTable::SetObj(int32_t id, TObj* obj) {
    if (id < 0 || id >= Size()) return false;
    TSlot& s = Slots[size_t(id)];
    // A filled slot is never replaced, not even a placeholder, so an object must be set before
    // ObjAt is asked for its id. Setting the same object twice succeeds and changes nothing.
    if (s.Kind != skEmpty) return s.Kind == skObj && s.Ptr == obj;
    s.Kind = skObj;
    s.Placeholder = false;
    s.Ptr = obj;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Name order.

int CompareObjNameText(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        unsigned char x = (unsigned char)FoldAscii(a[k]), y = (unsigned char)FoldAscii(b[k]);
        if (x != y) return x < y ? -1 : 1;
    }
    // When one name begins with the other, the shorter comes first: Ball before Ball_1. Digits
    // compare as text, so Ball_10 comes before Ball_2.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    // Names that differ only in letter case still get a fixed order, BALL before Ball. Zero
    // therefore means identical text, which is stricter than SameObjName.
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool SameObjName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (FoldAscii(a[k]) != FoldAscii(b[k])) return false;
    return true;
}

int CompareObjNames(TObj* a, TObj* b) { return CompareObjNameText(a->Name, b->Name); }

namespace {
// SameObjName(StripNumberSuffix(name), base) without making the stripped text: a part is named
// among siblings by comparing each sibling's name so, which must not allocate per sibling.
bool SameBaseName(const std::string& name, const std::string& base) {
    const std::string_view s = StripNumberSuffixView(name);
    if (s.size() != base.size()) return false;
    // From the end: numbered siblings differ there first.
    for (size_t k = s.size(); k-- > 0;)
        if (FoldAscii(s[k]) != FoldAscii(base[k])) return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Construction and destruction.

TObj::TObj() { Pages.emplace_back(); }

// The order of steps matters. The part joins its parent's children while its Name is still empty,
// which is how UniqueNameUnder knows to skip it, and the children are sorted only once the name is
// set. A part without a parent becomes a root with its own container.
TObj::TObj(TObj* parent, const std::string& name, uint8_t kind) : Parent(parent), Kind(kind) {
    // Only bit 0x10 is taken over from the parent; the parent's other flags are not inherited.
    if (parent) Settings.SettingsFlags = uint8_t(parent->Settings.SettingsFlags & 0x10);
    if (parent) parent->Children.push_back(this);
    // A part of kind okNone stops here: it is among the parent's children but has no name, page
    // entry or kind data, and without a parent its Root stays null.
    if (kind == okNone) {
        Root = parent ? parent->Root : nullptr;
        if (parent) TellPartMade(this);
        return;
    }
    std::string clean = ValidateObjNameQuiet(name);
    if (parent) {
        Root = parent->Root;
        Name = MakeUniqueName(this, clean, false);
        SortChildren(parent);
        // Only the parent's current page gets an entry, so ShowsObj does not find the new part
        // through the parent's other pages.
        int pi = parent->PageIndex;
        if (pi >= 0 && size_t(pi) < parent->Pages.size()) {
            TPage& page = parent->Pages[size_t(pi)];
            if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
            auto e = std::make_unique<TPageEntry>();
            e->Child = this;
            page.Entries->push_back(std::move(e));
        }
    } else {
        Root = this;
        // The two pointers form a cycle that the destructor has to break before it deletes the
        // container.
        Container = NewPFile(std::string());
        if (Container) Container->RootObj = this;
        Name = clean;
    }
    // The new part's shape as its kind describes it.
    const TKindNewPart shape = KindInfo(kind) ? KindInfo(kind)->NewPart : TKindNewPart();
    // For the shape that MediaKindInfo describes, this gives a 64 x 64 part with a second page
    // PLAY, page times -1 and 200, and an untouched mouse mode, since -1 means none is set.
    if (shape.Size > 0) Width = Height = shape.Size;
    if (shape.SecondPage) {
        Pages.resize(2);
        Pages[1].Name = shape.SecondPage;
        Settings.AnimCount = 1;
        PageTimes = {-1, shape.SecondPageTime};
    } else {
        Pages.resize(1);
    }
    if (shape.MouseMode >= 0) Settings.SetMouseMode(shape.MouseMode);
    PagePos = 0.0;
    PageIndex = 0;
    CreateKindData(this);
    // Told last, when name, pages and kind data are in place.
    if (parent) TellPartMade(this);
}

// Deleting a part deletes its whole subtree. The part may still be linked to a parent, in which
// case it unlinks itself in step 5.
TObj::~TObj() {
    // 1. Code, constants and the symbol table with the own variables' cells.
    CodeWords.clear();
    DoubleConsts.clear();
    StringConsts.clear();
    // Entries come in pairs: the flags and name at k, the holder of the cell at k + 1. Only cells
    // of the part's own variables are deleted; the others are merely referred to. Writing k + 1 <
    // size also keeps an empty table from wrapping below zero.
    for (size_t k = 0; k + 1 < ValTable.size(); k += 2)
        if (IsOwnVariableEntry(ValTable[k].Flags)) {
            delete static_cast<TValData*>(ValTable[k + 1].Holder);
            ValTable[k + 1].Holder = nullptr;
        }
    ValTable.clear();
    // 2. Page times, effect words, messages, connectors, events, equations.
    PageTimes.clear();
    EffectWords.clear();
    MsgList.clear();
    for (TConnector* c : Connectors) delete c;
    Connectors.clear();
    EventTable.clear();
    for (TEquationData* e : Equations) delete e;
    Equations.clear();
    // 3. Children, last first; each forgets its parent so that it leaves our lists alone.
    while (!Children.empty()) {
        TObj* child = Children.back();
        // Taken off the list before the delete, so Children never holds a pointer to a part being
        // destroyed.
        Children.pop_back();
        if (!child) continue;
        child->Parent = nullptr;
        delete child;
    }
    // 4. Kind data and pages.
    FreeKindData(this);
    Pages.clear();
    // 5. Leave the parent's children and every page of the parent.
    if (Parent) {
        auto& sib = Parent->Children;
        // Needed when a part is deleted directly; a child deleted by step 3 has no parent by now
        // and skips this.
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
        for (TPage& page : Parent->Pages) {
            if (!page.Entries) continue;
            auto& list = *page.Entries;
            list.erase(std::remove_if(list.begin(), list.end(),
                                      [this](const std::unique_ptr<TPageEntry>& e) { return e && e->Child == this; }),
                       list.end());
            // A page without entries goes back to a null list, the state in which the constructor
            // expects to create one.
            if (list.empty()) page.Entries.reset();
        }
    }
    // 6. The root's container.
    if (Container) {
        TPFile* c = Container;
        // Both pointers are cleared before the delete, so neither side can reach the other while
        // the container is destroyed.
        Container = nullptr;
        if (c->RootObj == this) c->RootObj = nullptr;
        delete c;
    }
    // 7. The run engine drops its references.
    SimMain().ForgetObj(this);
    EntryIndexCache.clear();
}

// ---------------------------------------------------------------------------------------------
// Names and paths.

int TObj::GetNameNumber(TObj* part) {
    // Reads the digits after the last underscore: Ball_12 gives 12, and both Ball and Ball_x give
    // 0. Reading stops at the first character that is not a digit.
    const std::string& n = part->Name;
    size_t u = n.rfind('_');
    if (u == std::string::npos) return 0;
    int64_t v = 0;
    for (size_t k = u + 1; k < n.size() && n[k] >= '0' && n[k] <= '9'; ++k) {
        v = v * 10 + (n[k] - '0');
        // Capping at each digit keeps v far from the 64-bit limit however long the number is.
        if (v > 2147483647) v = 2147483647;
    }
    return int(v);
}

std::string TObj::MakeUniqueName(TObj* part, const std::string& name, bool exactOnly) {
    return UniqueNameUnder(part->Parent, part, name, exactOnly);
}

// The name is not reserved: it stays unique only until the children change.
std::string TObj::NewChildName(TObj* parent, const std::string& name) {
    return UniqueNameUnder(parent, nullptr, name, false);
}

// The unique name among parent's children for part (null: a part that is not a child yet).
std::string TObj::UniqueNameUnder(TObj* parent, TObj* part, const std::string& name, bool exactOnly) {
    // Works in three steps: split the wanted name into base and number, mark the numbers that
    // siblings of the same base hold, then keep the wanted name or take the lowest free number. A
    // name without a number counts as number 0. Beside Ball, Ball_1 and Ball_3, the wanted name
    // Ball becomes Ball_2, while Ball_7 is kept.
    std::string clean = ValidateObjNameQuiet(name);
    // With no siblings there is nothing to clash with, so only the validation applies.
    if (!parent || parent->Children.empty()) return clean;
    std::string base = StripNumberSuffix(clean);
    int n = 0;
    {
        size_t u = clean.rfind('_');
        if (u != std::string::npos) {
            int64_t v = 0;
            bool digits = false;
            for (size_t k = u + 1; k < clean.size() && clean[k] >= '0' && clean[k] <= '9'; ++k) {
                digits = true;
                v = v * 10 + (clean[k] - '0');
                if (v > 99999) v = 99999;
            }
            // Numbers above 9999 do not fit the table and are treated as 0; the cap at 99999 keeps
            // v small yet still above that limit.
            n = (digits && v <= 9999) ? int(v) : 0;
        }
    }
    std::vector<uint8_t> used(10000, 0);
    // h is one more than the highest number met so far, so numbers from h up are free without a
    // look at the table.
    int h = 0;
    for (TObj* sib : parent->Children) {
        if (!sib) continue;
        // A part being created has no name yet. A part being renamed counts with its own
        // number like any sibling (Ball_1 renamed to "Ball" beside Ball becomes Ball_2), except
        // when it holds the requested number under another spelling (a change of letter case
        // or of leading zeros keeps the number).
        if (sib == part && sib->Name.empty()) continue;
        if (!SameBaseName(sib->Name, base)) continue;
        int c = GetNameNumber(sib);
        // A sibling such as Ball_20000 is marked under 0 here; a clash with its real name is
        // caught by taken below.
        if (c < 0 || c > 9999) c = 0;
        // With exactOnly, a sibling holding the wanted number blocks it only if its name matches
        // too: Ball_01 does not stand in the way of Ball_1. The part itself is compared by exact
        // spelling, so a change from ball_1 to Ball_1 keeps the number.
        if (exactOnly && c == n && (sib == part ? sib->Name != clean : !SameObjName(sib->Name, clean))) continue;
        for (int k = h; k < c; ++k) used[size_t(k)] = 0;
        used[size_t(c)] = 1;
        if (c >= h) h = c + 1;
    }
    std::string result = clean;
    if (n < h && used[size_t(n)]) {
        result.clear();
        // The search starts at 0, not at the wanted number: if Ball_5 is the only sibling, another
        // Ball_5 becomes Ball_0.
        for (int j = 0; j <= 9999; ++j)
            if (j >= h || !used[size_t(j)]) {
                result = base + "_" + std::to_string(j);
                break;
            }
        // Reached only when all 10,000 numbers are taken; h is then 10000 and the name tried ends
        // in _10001.
        if (result.empty()) result = base + "_" + std::to_string(h + 1);
    }
    // Names beyond the numbering table (more than 10,000 siblings of one base, or numbers
    // written with more digits) are checked directly so that the result is always unique.
    auto taken = [&](const std::string& s) {
        for (TObj* sib : parent->Children)
            if (sib && sib != part && SameObjName(sib->Name, s)) return true;
        return false;
    };
    if (taken(result)) {
        // Ends because the siblings are finite in number and each round tries a different name.
        for (int64_t j = h + 1;; ++j) {
            std::string r = base + "_" + std::to_string(j);
            if (!taken(r)) {
                result = r;
                break;
            }
        }
    }
    return result;
}

// Must run after a child's name changes, since nothing else here restores the order.
void TObj::SortChildren(TObj* part) {
    auto& c = part->Children;
    if (c.size() < 2) return;
    auto less = [](TObj* a, TObj* b) { return CompareObjNames(a, b) < 0; };
    // A linear check that spares an already ordered list the sort and the buffer stable_sort may
    // allocate.
    if (std::is_sorted(c.begin(), c.end(), less)) return;
    std::stable_sort(c.begin(), c.end(), less);
}

void TObj::SortChildrenTree(TObj* part) {
    SortChildren(part);
    for (TObj* c : part->Children)
        if (c) SortChildrenTree(c);
}

// Starts with the root's name and has no leading slash, as in Root/A/B, the form FindByPath
// accepts when it is called on the root.
std::string TObj::GetPathName(TObj* part) {
    std::string s = part->Name;
    for (TObj* p = part->Parent; p; p = p->Parent) s = p->Name + "/" + s;
    return s;
}

std::string TObj::GetRelPathName(TObj* part) {
    // The root's own name is left out, so the root gives an empty text and a part below it gives
    // A/B. FindByPath on the root needs a slash put in front of this.
    if (!part->Parent) return std::string();
    std::string s = part->Name;
    for (TObj* p = part->Parent; p && p->Parent; p = p->Parent) s = p->Name + "/" + s;
    return s;
}

std::string TObj::GetPathBelow(TObj* part, TObj* ancestor) {
    // Each name is followed by a slash, so the result can be used as a prefix: A/B/. The ancestor
    // is not included, and if it is not above part the path runs up to the root. For part equal to
    // ancestor the text is empty.
    std::string s;
    for (TObj* p = part; p && p != ancestor; p = p->Parent) s = p->Name + "/" + s;
    return s;
}

std::string TObj::GetKindName(TObj* part) {
    static const char* const kNames[] = {"",       "画像", "ペン", "ﾊﾞｹﾂ",  "図形", "ｺﾝﾄﾛｰﾙ", "記録", "ﾃｷｽﾄ",
                                         "J画像", "接続", "ｻｳﾝﾄﾞ", "MIDI", "表ｸﾞﾗﾌ", "実行", "ｲﾗｽﾄ"};
    if (!part->KindData) return std::string();
    // The limits match the 15 entries of kNames, whose entry 0 is blank; a new kind needs both a
    // name there and a higher limit here.
    if (part->Kind < 1 || part->Kind > 14) return "???";
    return kNames[part->Kind];
}

TObj* TObj::FindChild(TObj* part, const std::string& name) {
    // Compares exact spelling, letter case included, unlike FindByPath, and looks at direct
    // children only.
    for (TObj* c : part->Children)
        if (c && c->Name == name) return c;
    return nullptr;
}

// A path with a leading slash starts at part's children; without one, its first segment must be
// part's own name. From the part Root, both /A/B and Root/A/B lead to B. Letter case of A to Z is
// ignored.
TObj* TObj::FindByPath(TObj* part, const std::string& path) {
    if (!part) return nullptr;
    std::vector<std::string> segs;
    size_t start = 0;
    bool leading = !path.empty() && path[0] == '/';
    if (leading) start = 1;
    // The <= lets a trailing slash yield a last, empty segment, so /A/ looks for a child of A with
    // an empty name rather than returning A.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            segs.push_back(path.substr(start));
            break;
        }
        segs.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    TObj* cur = part;
    size_t k = 0;
    if (!leading) {
        if (segs.empty() || !SameObjName(segs[0], part->Name)) return nullptr;
        k = 1;
    } else if (segs.size() == 1 && segs[0].empty()) {
        return part; // "/" alone
    }
    for (; k < segs.size(); ++k) {
        TObj* next = nullptr;
        for (TObj* c : cur->Children)
            if (c && SameObjName(c->Name, segs[k])) {
                next = c;
                break;
            }
        if (!next) return nullptr;
        cur = next;
    }
    return cur;
}

// ---------------------------------------------------------------------------------------------
// Tree queries.

int TObj::CountTree(TObj* part) {
    // The part counts itself, so a part without children gives 1.
    int n = 1;
    for (TObj* c : part->Children)
        if (c) n += CountTree(c);
    return n;
}

// Gives the position in a walk that visits each part before its children, the root being 0. Each
// level adds 1 for the parent and the full subtree of every earlier sibling. If A has two children
// and B follows A under the root, B gets 1 + 3 = 4. The result holds only until parts are added,
// removed or sorted.
int TObj::GetTreeIndex(TObj* part) {
    int index = 0;
    for (TObj* p = part; p->Parent; p = p->Parent) {
        index += 1;
        for (TObj* s : p->Parent->Children) {
            if (s == p) break;
            if (s) index += CountTree(s);
        }
    }
    return index;
}

bool TObj::ContainsKind(TObj* part, uint8_t kind) {
    if (part->Kind == kind) return true;
    for (TObj* c : part->Children)
        if (c && ContainsKind(c, kind)) return true;
    return false;
}

bool TObj::ContainsAnyKind(TObj* part, uint8_t a, uint8_t b, uint8_t c) {
    if (part->Kind == a || part->Kind == b || part->Kind == c) return true;
    for (TObj* ch : part->Children)
        if (ch && ContainsAnyKind(ch, a, b, c)) return true;
    return false;
}

bool TObj::Contains(TObj* part, TObj* other) {
    // Climbs from other instead of searching down, so the cost is the depth of the tree. A part
    // contains itself, and a null other gives false.
    for (TObj* p = other; p; p = p->Parent)
        if (p == part) return true;
    return false;
}

bool TObj::ShowsObj(TObj* part, TObj* other) {
    if (part == other) return true;
    // A page index out of range shows no children, so only part itself could have matched.
    if (part->PageIndex < 0 || size_t(part->PageIndex) >= part->Pages.size()) return false;
    const TPage& page = part->Pages[size_t(part->PageIndex)];
    if (!page.Entries) return false;
    // Follows the current page at every level: a part on a hidden page of any ancestor in between
    // is not found.
    for (const auto& e : *page.Entries)
        if (e && e->Child && ShowsObj(e->Child, other)) return true;
    return false;
}

std::string TObj::GetVarText(TObj* part, const std::string& name) {
    const auto& t = part->ValTable;
    for (size_t k = 0; k + 1 < t.size(); k += 2) {
        // The name is matched with its exact spelling, and the first own variable bearing it wins.
        if (!IsOwnVariableEntry(t[k].Flags) || t[k].Text != name) continue;
        const TValData* cell = static_cast<const TValData*>(t[k + 1].Holder);
        // A missing cell reads the same as an unknown variable, an empty text, so the caller
        // cannot tell them apart.
        if (!cell) return std::string();
        return cell->GetText(0);
    }
    return std::string();
}

void TObj::RemovePenChildren(TObj* part) {
    // Runs backwards so that a removal does not shift the children still to be visited.
    for (size_t k = part->Children.size(); k-- > 0;) {
        // One removal may shorten the list by more than one, so the index is checked again before
        // use.
        if (k >= part->Children.size()) continue;
        TObj* c = part->Children[k];
        if (c && KindPlays(c, TKindRole::Pen)) RemoveAndDeleteSeam(c);
    }
}

void TObj::DropImageCachesTree(TObj* part) {
    if (!part) return;
    // The part comes first, then its whole subtree, including children that the current page does
    // not show.
    DropImageCachesOf(part);
    for (TObj* c : part->Children)
        if (c) DropImageCachesTree(c);
}
