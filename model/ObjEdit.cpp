// Structural edits of the part tree: copying parts with their data and streams, placing or
// adding a copy, replacing, removing from pages or deleting (handed to the run engine while it
// runs), renaming with the streams, deleting connectors.
#include "model/ObjEdit.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/File.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "model/Convert.h"
#include "model/MsgBox.h"
#include "model/ObjStream.h"
#include "model/ScriptEngine.h"

// ---------------------------------------------------------------------------------------------
// Shared steps.

namespace {

// Takes the part's entries off the parent's lists: one page, or every page (page < 0). An
// emptied list is freed. Returns true when an entry was removed.
bool TakeOffPages(TObj* part, int page) {
    TObj* parent = part->Parent;
    if (!parent) return false;
    bool any = false;
    for (int pg = 0; pg < TObj::PageCount(parent); ++pg) {
        if (page >= 0 && pg != page) continue;
        TPage& p = parent->Pages[size_t(pg)];
        if (!p.Entries) continue;
        auto& list = *p.Entries;
        size_t before = list.size();
        list.erase(
            std::remove_if(list.begin(), list.end(),
                           [part](const std::unique_ptr<TPageEntry>& e) { return !e || e->Child == part; }),
            list.end());
        any = any || list.size() != before;
        if (list.empty()) p.Entries.reset();
    }
    return any;
}

// Runs the part's @simstart handlers registered on the root, with the run engine's removed-part
// reference set so that they read @simstart as -1. False when a handler destroyed the part.
bool RunRemovalHandlers(TObj* part) {
    TObj* root = part->Root;
    if (!root) return true;
    TObjWatch self(part), rootWatch(root);
    SimState().RemovingObj = part;
    for (size_t k = 0; rootWatch.Alive() && self.Alive() && k < root->EventTable.size(); ++k) {
        TEventTriple t = root->EventTable[k];
        if (t.EventId != 26 || t.Part != part || t.CodeOffset == -1) continue;
        ScriptEngine().RunHandler(part, t.CodeOffset, root, 26);
    }
    if (SimState().RemovingObj == part) SimState().RemovingObj = nullptr;
    return self.Alive();
}

TPFile* ContainerOf(TObj* part) {
    return part && part->Root ? part->Root->Container : nullptr;
}

void ReportCopyProgress(const std::string& what, const std::string& name, int index, int count) {
    if (count <= 0 || index % 10 != 0) return;
    ShowProgress(what + name, int(int64_t(index) * 80 / count));
    YieldDuringWork();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Limits of a document that opens again.

namespace {

// UTF-16 units kept behind every object path for the suffixes of the part's streams
// ("!UserIcon", "!Effect", page streams "!12345**" while a part is flattened).
constexpr size_t kStreamSuffixReserve = 12;
// Longest object path, in UTF-16 units, whose streams all fit the directory's name limit.
constexpr size_t kMaxObjPathUnits = size_t(MaxStreamNameBytes) / 2 - kStreamSuffixReserve;

const char* const kPathTooLongText =
    "部品名が長すぎるか、部品の階層が深すぎます。\r保存した文書が開けなくなるため、この操作は出来ません。\r\r";
std::string DepthTooDeepText() {
    return "部品の階層が深すぎます (" + std::to_string(kMaxPartDepth) +
           " 階層まで)。\r保存した文書が開けなくなるため、この操作は出来ません。";
}

size_t PathUnits(TObj* part) { return part ? Utf16Length(TObj::GetPathName(part)) : 0; }

int DepthOf(const TObj* part) {
    int d = 0;
    for (; part && part->Parent; part = part->Parent) ++d;
    return d;
}

// The longest extra length of the descendants' object paths beyond the part's own (UTF-16
// units, separators included) and the number of levels below the part.
void MeasureBelow(const TObj* part, size_t extra, int level, size_t& longest, int& levels) {
    longest = std::max(longest, extra);
    levels = std::max(levels, level);
    for (const TObj* c : part->Children)
        if (c) MeasureBelow(c, extra + 1 + Utf16Length(c->Name), level + 1, longest, levels);
}

// Whether a part named name with the subtree of shape (null: none) fits under parent; the
// path of the offending part is named in the warning.
bool FitsUnder(TObj* parent, const std::string& name, const TObj* shape) {
    size_t below = 0;
    int levels = 0;
    if (shape) MeasureBelow(shape, 0, 0, below, levels);
    if (parent && DepthOf(parent) + 1 + levels > kMaxPartDepth) {
        ShowWarningBox(DepthTooDeepText());
        return false;
    }
    const size_t own = (parent ? PathUnits(parent) + 1 : 0) + Utf16Length(name);
    if (own + below > kMaxObjPathUnits) {
        ShowWarningBox(kPathTooLongText + (parent ? TObj::GetPathName(parent) + "/" : std::string()) + name);
        return false;
    }
    return true;
}

} // namespace

bool TObj::CanAddChild(TObj* parent, const std::string& name, const TObj* source) {
    if (!parent) return true;
    return FitsUnder(parent, NewChildName(parent, name), source);
}

bool TObj::TreeFitsDocument(TObj* root) {
    if (!root) return true;
    // Long object paths matter only for parts with streams: the container checks the names of
    // the streams it writes.
    size_t longest = 0;
    int levels = 0;
    MeasureBelow(root, 0, 0, longest, levels);
    if (levels <= kMaxPartDepth) return true;
    ShowErrorBox("部品の階層が深すぎるため保存出来ません (" + std::to_string(kMaxPartDepth) + " 階層まで)。");
    return false;
}

// ---------------------------------------------------------------------------------------------
// New parts on the change stream.

namespace {

// The parts made while batches are open on this thread (parts are made on the user-interface
// thread; a worker builds only trees of its own, which are never the open document).
struct TMadeParts {
    int Depth = 0;
    std::vector<std::pair<TObj*, TObjWatch>> Parts;
};
thread_local TMadeParts gMade;

bool InOpenDocument(const TObj* part) {
    const TObj* doc = App().OpenDoc;
    if (!doc || !part || !part->Parent) return false;
    const TObj* root = part;
    while (root->Parent) root = root->Parent;
    return root == doc;
}

} // namespace

TNewParts::TNewParts(TMode mode) : Mode(mode), Mark(gMade.Parts.size()) { ++gMade.Depth; }

TNewParts::~TNewParts() {
    TMadeParts& made = gMade;
    --made.Depth;
    if (Mode == Untold && made.Parts.size() > Mark) made.Parts.resize(Mark);
    if (made.Depth > 0 || made.Parts.empty()) return;
    std::vector<std::pair<TObj*, TObjWatch>> parts;
    parts.swap(made.Parts);
    // Those still in the document, each once, and not those inside another part told with them
    // (a recording's thousands of patches inside its picture cost one walk up each).
    std::unordered_set<const TObj*> alive;
    for (const auto& [part, watch] : parts)
        if (watch.Alive()) alive.insert(part);
    std::vector<std::pair<TObj*, TObjWatch>> told;
    std::unordered_set<const TObj*> seen;
    for (const auto& [part, watch] : parts) {
        if (!watch.Alive() || !InOpenDocument(part)) continue;
        bool inside = false;
        for (const TObj* up = part->Parent; up && !inside; up = up->Parent) inside = alive.count(up) != 0;
        if (!inside && seen.insert(part).second) told.emplace_back(part, watch);
    }
    // A listener may remove parts while it hears of others.
    for (const auto& [part, watch] : told)
        if (watch.Alive()) App().Changes.PartAdded(part);
}

void TellPartMade(TObj* part) {
    if (!App().Changes.HasListeners()) return;
    if (PartStream::CurrentRead() || !InOpenDocument(part)) return;
    if (gMade.Depth > 0) {
        gMade.Parts.emplace_back(part, TObjWatch(part));
        return;
    }
    App().Changes.PartAdded(part);
}

// ---------------------------------------------------------------------------------------------
// Copying.

TObj::TObj(TObj* parent, TObj* source, bool top, int runMode) {
    // 1. Fields.
    Parent = parent;
    Kind = source->Kind;
    Memo = source->Memo;
    Lock = source->Lock;
    Local = source->Local;
    Clip = source->Clip;
    Width = source->Width;
    Height = source->Height;
    Settings = source->Settings;
    PosX = source->PosX;
    PosY = source->PosY;
    Text = source->Text;
    DrawRate = source->DrawRate;
    MagX = source->MagX;
    MagY = source->MagY;
    Angle = source->Angle;
    PagePos = source->PagePos;
    HeaderWord = source->HeaderWord;
    KindState = source->KindState;
    PageIndex = std::isfinite(PagePos) && std::fabs(PagePos) < 2e9 ? int(std::trunc(PagePos)) : 0;
    ChangeFlags = kAllChanged;
    LinkFlags = 0;
    ShownFlag = 0;
    Name = source->Name;
    if (top && parent) Name = MakeUniqueName(this, source->Name, false);
    // 2. Root and container.
    if (parent) {
        Root = parent->Root;
        // Descendant copies join their parent's children at once, in the source's order.
        if (!top) parent->Children.push_back(this);
    } else {
        Root = this;
        Container = NewPFile(std::string());
        if (Container) {
            Container->RootObj = this;
            TPFile* src = ContainerOf(source);
            if (top && src)
                std::copy(std::begin(src->Header), std::end(src->Header), std::begin(Container->Header));
        }
    }
    // 3. Page times and effect words.
    PageTimes = source->PageTimes;
    EffectWords = source->EffectWords;
    // 4. Children, in order.
    int childCount = int(source->Children.size());
    std::vector<TObj*> copies;
    copies.reserve(source->Children.size());
    for (int k = 0; k < childCount; ++k) {
        if (top) ReportCopyProgress("子部品作成中 ", Name, k, childCount);
        TObj* c = source->Children[size_t(k)];
        copies.push_back(c ? new TObj(this, c, false, 0) : nullptr);
    }
    // 5. Pages; entries point to the copy of their child.
    int pageCount = int(source->Pages.size());
    Pages.reserve(source->Pages.size());
    for (int pg = 0; pg < pageCount; ++pg) {
        if (top) ReportCopyProgress("ページ作成中 ", Name, pg, pageCount);
        const TPage& sp = source->Pages[size_t(pg)];
        TPage page;
        page.Name = sp.Name;
        if (sp.Entries) {
            auto list = std::make_unique<TPageEntryList>();
            for (const auto& e : *sp.Entries) {
                if (!e) continue;
                auto at = std::find(source->Children.begin(), source->Children.end(), e->Child);
                if (at == source->Children.end()) continue;
                TObj* copy = copies[size_t(at - source->Children.begin())];
                if (!copy) continue;
                auto ne = std::make_unique<TPageEntry>(*e);
                ne->Child = copy;
                list->push_back(std::move(ne));
            }
            if (!list->empty()) page.Entries = std::move(list);
        }
        Pages.push_back(std::move(page));
    }
    // 6. Streams, then the copy's kind data.
    CopyDataStreams(this, source);
    CreateKindData(this);
    // The copy takes over what the source holds only in memory (a recording reads the copied
    // streams).
    if (KindData && source->KindData && source->Kind == Kind) KindData->CopyFrom(*source->KindData);
    // 7. Script and own variables (references to other parts are left to the build).
    ScriptSource = source->ScriptSource;
    const auto& vt = source->ValTable;
    for (size_t k = 0; k + 1 < vt.size(); k += 2) {
        if (!IsOwnVariableEntry(vt[k].Flags)) continue;
        TValRow name = vt[k];
        TValRow holder = vt[k + 1];
        const TValData* cell = static_cast<const TValData*>(holder.Holder);
        holder.Holder = cell ? new TValData(this, *cell) : nullptr;
        ValTable.push_back(std::move(name));
        ValTable.push_back(std::move(holder));
    }
    // 8. Connectors: placement and mode only; bound ones bind to the copy's variable.
    for (TConnector* sc : source->Connectors) {
        if (!sc) continue;
        auto* c = new TConnector();
        c->LocalX = sc->LocalX;
        c->LocalY = sc->LocalY;
        c->Radius = sc->Radius;
        c->Mode = sc->Mode;
        c->Owner = this;
        Connectors.push_back(c);
        c->UpdatePos();
        if (sc->ValueIndex >= 0 && size_t(sc->ValueIndex) < vt.size())
            c->BindValueByName(vt[size_t(sc->ValueIndex)].Text);
    }
    // 9. The copy the user made joins its parent on the current page, on top.
    if (top && parent) {
        parent->Children.push_back(this);
        SortChildren(parent);
        int pi = parent->PageIndex;
        if (pi >= 0 && pi < PageCount(parent)) {
            TPage& page = parent->Pages[size_t(pi)];
            if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
            auto e = std::make_unique<TPageEntry>();
            e->Child = this;
            e->DrawRate = DrawRate;
            e->PosX = PosX;
            e->PosY = PosY;
            e->MagX = MagX;
            e->MagY = MagY;
            e->Angle = Angle;
            e->ChildPagePos = PagePos;
            page.Entries->push_back(std::move(e));
        }
        SetPageNo(parent, parent->PagePos);
    }
    // 10. Build the scripts; the opacity is applied last so that @r fires once.
    if (top) {
        int rate = DrawRate;
        DrawRate = 256;
        LinkFlags |= 0x11;
        TObjWatch self(this);
        ScriptEngine().BuildTree(this, runMode != 0);
        if (self.Alive()) ScriptEngine().RebuildDependents(this);
        if (self.Alive()) UpdateTreeLinks(this);
        if (!self.Alive()) return;
        SetModified(this, kAllChanged);
        LinkFlags &= uint8_t(~0x11);
        SetDrawRate(this, rate);
        if (!self.Alive()) return;
    }
    // 11. The copy the user or a script made is told to the change stream (its copied
    // descendants come with it).
    if (top && parent) TellPartMade(this);
}

TObj* TObj::AddChildOrCopy(TObj* parent, TObj* obj, bool place, int runMode) {
    if (!parent || !obj) return nullptr;
    if (place && obj->Parent == parent && !FindPageEntry(obj, parent->PageIndex) &&
        std::find(parent->Children.begin(), parent->Children.end(), obj) != parent->Children.end() &&
        parent->PageIndex >= 0 && parent->PageIndex < PageCount(parent)) {
        MarkChanged(parent);
        // The stored magnifications (with Lock they include the parent's scale), as a new entry
        // of AddToParentPage takes them: setting the apparent ones again would shrink a locked
        // part under a magnified parent.
        double x = obj->PosX, y = obj->PosY, mx = obj->MagX, my = obj->MagY, a = obj->Angle;
        int rate = obj->DrawRate;
        bool lock = obj->Lock, local = obj->Local, clip = obj->Clip;
        TPage& page = parent->Pages[size_t(parent->PageIndex)];
        if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
        auto e = std::make_unique<TPageEntry>();
        e->Child = obj;
        e->DrawRate = rate;
        e->PosX = x;
        e->PosY = y;
        e->MagX = mx;
        e->MagY = my;
        e->Angle = a;
        e->ChildPagePos = obj->PagePos;
        page.Entries->push_back(std::move(e));
        TObjWatch w(obj);
        SetPosX(obj, x);
        if (w.Alive()) SetPosY(obj, y);
        if (w.Alive()) SetMagX(obj, mx);
        if (w.Alive()) SetMagY(obj, my);
        if (w.Alive()) SetAngle(obj, a);
        if (w.Alive()) SetDrawRate(obj, rate);
        if (w.Alive()) SetLock(obj, lock);
        if (!w.Alive()) return nullptr;
        obj->Local = local;
        obj->Clip = clip;
        TellPartMade(obj);
        return w.Get();
    }
    // A copy whose object paths or nesting the reader would refuse is not made.
    if (!CanAddChild(parent, obj->Name, obj)) return nullptr;
    MarkChanged(parent);
    bool ownProgress = !HasProgressText();
    if (ownProgress) ShowProgressText("部品複写中 - " + parent->Name, false);
    TObj* copy = new TObj(parent, obj, true, runMode);
    if (ownProgress) ShowProgressText(std::string(), false);
    return copy;
}

// ---------------------------------------------------------------------------------------------
// Replacing.

TObj* TObj::ReplaceWithCopy(TObj* old, TObj* source, bool runMode) {
    if (!old || !source || !old->Parent || source == old) return old;
    // A part cannot take the place of one of its own ancestors.
    if (Contains(source, old)) return old;
    TObj* parent = old->Parent;
    std::string name = old->Name;
    // The new part stands under old's name with source's subtree: it must fit there.
    if (!FitsUnder(parent, name, source)) return old;
    bool lock = old->Lock, local = old->Local, clip = old->Clip;
    double x = old->PosX, y = old->PosY, a = old->Angle;
    int rate = old->DrawRate;
    double mx = source->Width != 0 ? double(old->Width) * old->MagX / source->Width : old->MagX;
    double my = source->Height != 0 ? double(old->Height) * old->MagY / source->Height : old->MagY;
    int oldW = old->Width, oldH = old->Height;

    TObjWatch parentWatch(parent), oldWatch(old);
    TObj* made = AddChildOrCopy(parent, source, true, runMode ? 1 : 0);
    if (!made && parentWatch.Alive() && oldWatch.Alive()) return old; // refused: nothing done
    if (!made || !parentWatch.Alive()) return made;
    TObjWatch madeWatch(made);
    if (oldWatch.Alive()) {
        int cur = parent->PageIndex;
        SetPosZ(made, cur, GetPosZ(old, cur));
        // Hand old's entries on the other pages to the new part, keeping the shown size.
        double cp = std::trunc(parent->PagePos);
        int curTrunc = std::isfinite(cp) && std::fabs(cp) < 2e9 ? int(cp) : -1;
        double sx = made->Width != 0 ? double(oldW) / made->Width : 1.0;
        double sy = made->Height != 0 ? double(oldH) / made->Height : 1.0;
        for (int pg = 0; pg < PageCount(parent); ++pg) {
            if (pg == curTrunc) continue;
            TPageEntry* e = FindPageEntry(old, pg);
            if (!e || FindPageEntry(made, pg)) continue;
            e->Child = made;
            e->MagX *= sx;
            e->MagY *= sy;
        }
        Remove(old, -1);
    }
    if (!madeWatch.Alive()) return nullptr;
    if (made->Name != name) Rename(made, name, false);
    if (!madeWatch.Alive()) return nullptr;
    ScriptEngine().BuildTree(made, false);
    if (madeWatch.Alive()) ScriptEngine().RebuildDependents(made);
    if (madeWatch.Alive() && runMode) ScriptEngine().RunInitial(made, true);
    if (!madeWatch.Alive()) return nullptr;
    SetLock(made, lock);
    made->Local = local;
    made->Clip = clip;
    SetPosX(made, x);
    if (madeWatch.Alive()) SetPosY(made, y);
    if (madeWatch.Alive()) SetMagX(made, mx);
    if (madeWatch.Alive()) SetMagY(made, my);
    if (madeWatch.Alive()) SetAngle(made, a);
    if (madeWatch.Alive()) SetDrawRate(made, rate);
    return madeWatch.Get();
}

// ---------------------------------------------------------------------------------------------
// Removing.

bool TObj::IsOnOtherPage(TObj* part, int page) {
    TObj* parent = part ? part->Parent : nullptr;
    if (!parent) return false;
    int found = 0;
    for (int pg = 0; pg < PageCount(parent); ++pg) {
        if (page >= 0 && pg == page) continue;
        if (!FindPageEntry(part, pg)) continue;
        if (page >= 0) return true;
        if (++found >= 2) return true;
    }
    return false;
}

void TObj::Remove(TObj* part, int page) {
    if (!part) return;
    // 1. A root is simply destroyed.
    TObj* parent = part->Parent;
    if (!parent) {
        delete part;
        return;
    }
    // 2.-3. Off one page; the part stays when it is still shown elsewhere.
    if (page == -2) page = parent->PageIndex;
    SetModified(part, kAllChanged);
    if (page != -1) {
        if (page == parent->PageIndex) UnlinkConnectors(part);
        TakeOffPages(part, page);
        if (IsOnOtherPage(part, page)) return;
    }
    TObjWatch self(part);
    // 4. The document's listeners hear of it (the main form, listening from its start, lets go
    // of the part first).
    App().Changes.PartRemoved(part, nullptr);
    if (!self.Alive()) return;
    // 5. The part's @simstart handlers see @simstart = -1.
    if (!RunRemovalHandlers(part)) return;
    parent = part->Parent;
    // 6. While running, the engine destroys the part at the end of its loop call.
    bool taken = SimMain().QueueObjRequest(part);
    // 7. Off every page and out of the parent's children.
    UnlinkConnectors(part);
    if (parent) {
        TakeOffPages(part, -1);
        auto& sib = parent->Children;
        sib.erase(std::remove(sib.begin(), sib.end(), part), sib.end());
    }
    // 8. Script bookkeeping.
    ScriptEngine().ClearObjMsgs(part, true);
    ScriptEngine().UnhookTree(part);
    ScriptEngine().RelinkReferrersTree(part);
    ScriptEngine().ClearRefEntries(part);
    if (!self.Alive()) return;
    // 9. The part's streams and those of its subtree leave the container.
    ReopenDataStreams(part);
    if (TPFile* f = ContainerOf(part)) f->DeleteObjStreamsByPath(GetPathName(part), true);
    // 10. The part no longer belongs to the parent.
    part->Parent = nullptr;
    if (!taken) delete part;
}

// ---------------------------------------------------------------------------------------------
// Renaming.

int TObj::Rename(TObj* part, const std::string& name, bool asGiven) {
    if (!part) return -1;
    if (name == part->Name) return 0;
    std::string newName = name;
    if (!asGiven) newName = MakeUniqueName(part, name, true);
    if (newName.empty()) return -1;
    if (newName == part->Name) return 0;
    // A name given as is must still be a name: separators of object paths and stream suffixes
    // would file the streams under another part.
    if (newName.find('/') != std::string::npos || newName.find('!') != std::string::npos) return -1;
    // Streams are named by path and compare without letter case: a sibling of the same name
    // (in any letter case) would lose its streams to this part. Refused in every case.
    if (TObj* parent = part->Parent)
        for (TObj* sib : parent->Children)
            if (sib && sib != part && SameObjName(sib->Name, newName)) return -1;
    // A longer name must leave every object path of the subtree short enough for its streams.
    if (Utf16Length(newName) > Utf16Length(part->Name)) {
        size_t below = 0;
        int levels = 0;
        MeasureBelow(part, 0, 0, below, levels);
        const size_t base = part->Parent ? PathUnits(part->Parent) + 1 : 0;
        if (base + Utf16Length(newName) + below > kMaxObjPathUnits) {
            ShowWarningBox(kPathTooLongText + (part->Parent ? GetPathName(part->Parent) + "/" : std::string()) + newName);
            return -1;
        }
    }
    TObjWatch self(part);
    if (!RunRemovalHandlers(part)) return 0;
    std::string oldPath = GetPathName(part);
    const std::string oldName = part->Name;
    std::string newPath = part->Parent ? GetPathName(part->Parent) + "/" + newName : newName;
    if (TPFile* f = ContainerOf(part)) f->RenameObjStreams(oldPath, newPath);
    part->Name = newName;
    ReopenDataStreams(part);
    if (part->Parent) SortChildren(part->Parent);
    if (!newName.empty() && newName[0] == '*') {
        ScriptEngine().ClearObjMsgs(part, true);
        if (self.Alive()) ScriptEngine().UnhookObj(part);
        if (self.Alive()) ScriptEngine().RelinkReferrersTree(part);
    } else {
        ScriptEngine().BuildTree(part, true);
        if (self.Alive()) ScriptEngine().RelinkReferrers(part);
        if (self.Alive()) ScriptEngine().RebuildDependents(part);
    }
    if (self.Alive()) SetModified(part, kAllChanged);
    if (self.Alive()) App().Changes.PartRenamed(part, oldName);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Connectors.

void TObj::DeleteConnectors(TObj* part, int n) {
    if (!part || part->Connectors.empty()) return;
    auto& list = part->Connectors;
    for (size_t k = list.size(); k-- > 0;) {
        if (n >= 0 && int(k) != n) continue;
        TConnector* c = list[k];
        if (c) {
            c->BindValue(-1);
            ScriptEngine().UnlinkAll(c);
        }
        // UnlinkAll may have changed nothing in the list, but re-check the slot anyway.
        if (k < list.size() && list[k] == c) list.erase(list.begin() + std::ptrdiff_t(k));
        delete c;
    }
    auto& t = part->ValTable;
    for (size_t k = 0; k + 1 < t.size(); k += 2) {
        if (!IsOwnVariableEntry(t[k].Flags)) continue;
        auto* cell = static_cast<TValData*>(t[k + 1].Holder);
        if (!cell || cell->ConnectorIndex == -1) continue;
        if (n < 0)
            cell->ConnectorIndex = -1;
        else if (cell->ConnectorIndex > n)
            cell->ConnectorIndex -= 1;
    }
    SetModified(part, kAllChanged);
}

TObj* CopyPartIntoCutOut(TObj* cutOut, TObj* source, double f, double g) {
    if (!cutOut || !source || !TObj::CanAddChild(cutOut, source->Name, source)) return nullptr;
    auto* copy = new TObj(cutOut, source, true, 0);
    copy->Settings.SettingsFlags |= 0x10;
    TObj::SetPosX(copy, (source->PosX - cutOut->PosX) * f);
    TObj::SetPosY(copy, (source->PosY - cutOut->PosY) * g);
    TObj::SetMagX(copy, TObj::GetMagX(source) * f);
    TObj::SetMagY(copy, TObj::GetMagY(source) * g);
    ScriptEngine().RunInitial(copy, true);
    return copy;
}
