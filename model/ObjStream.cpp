// The part-tree stream "/": writing a part record with its subtree, reading it back in the
// current layout (container versions 555 and later) and in the layout of versions 501..554, and
// opening a document file into its part tree.
#include "model/ByteOrder.h"
#include "model/ObjStream.h"
#include "model/WorkPool.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "model/StreamGuard.h"
#include "model/File.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/ScriptEngine.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"

std::string PartReadErrorText(const std::string& rootName) {
    return std::string("部品が正しく読み込めません。") + "\r\"" + rootName + "\"";
}

// ---------------------------------------------------------------------------------------------
// Shared reading helpers.

namespace PartStream {

namespace {
TReadContext* gRead = nullptr;
constexpr int32_t kMaxTextBytes = 0x100000; // longest stored text the named streams accept
} // namespace

TReadContext* CurrentRead() { return gRead; }

TReadScope::TReadScope(TReadContext* ctx) : Saved(gRead) { gRead = ctx; }
TReadScope::~TReadScope() { gRead = Saved; }

int64_t Remaining(TVFile* f) {
    int64_t pos = f->GetPosition(), size = f->Size();
    return (pos >= 0 && pos <= size) ? size - pos : 0;
}

bool ReadI32(TVFile* f, int32_t& v) {
    if (!StreamHas(f, 4)) return false;
    v = f->ReadInt();
    return true;
}

bool Skip(TVFile* f, int64_t n) {
    if (!StreamHas(f, n)) return false;
    f->Seek(int32_t(f->GetPosition() + n));
    return true;
}

bool ReadStr(TVFile* f, std::string& out) {
    out.clear();
    if (!StreamHas(f, 4)) return false;
    int32_t at = f->GetPosition();
    uint32_t w = f->ReadUInt();
    uint32_t n = (w & 0xC0000000u) ? (w & 0x0FFFFFFFu) : w;
    // A count of 0 or of 0x100000 and more (after masking) is the empty text: only the length
    // word is consumed and the next field follows it.
    if (n == 0 || n >= uint32_t(kMaxTextBytes)) return true;
    // A text that runs past the end of the stream is damage.
    if (!StreamHas(f, n)) return false;
    f->Seek(at);
    out = f->ReadString();
    return f->GetPosition() == at + 4 + int32_t(n);
}

void CreateKind(TObj* part) {
    TObj::FreeKindData(part);
    part->KindData = MakeKindData(part);
}

void KindLoadStep(TObj* part, ObjIdTable* ids, int flag) {
    TObj::LoadKindData(part, ids, flag);
}

void ShowReadError() {
    TReadContext* ctx = CurrentRead();
    StoreError(PartReadErrorText(ctx && ctx->Root ? ctx->Root->Name : std::string()));
}

} // namespace PartStream

using namespace PartStream;

// ---------------------------------------------------------------------------------------------
// Writing.

namespace {

int32_t GetI32(const uint8_t* p) { return int32_t(uint32_t(GetLE(p, 4))); }

constexpr int kHeaderSize = 112;
constexpr int32_t kMaxConnectors = 10000;

// The counts of a record header.
struct TRecordCounts {
    int32_t Pages = 0, Connectors = 0, ValStrings = 0, CodeWords = 0, Doubles = 0, Strings = 0,
            Equations = 0, EventInts = 0, Children = 0;
};

int SysVarCodeOf(uint32_t flags) { return int((flags >> 8) & 0xFF); }


TRecordCounts CountsOf(const TObj* p) {
    TRecordCounts c;
    c.Pages = int32_t(p->Pages.size());
    c.Connectors = int32_t(p->Connectors.size());
    c.ValStrings = int32_t(p->ValTable.size() / 2 * 2);
    c.CodeWords = int32_t(p->CodeWords.size());
    c.Doubles = int32_t(p->DoubleConsts.size());
    c.Strings = int32_t(p->StringConsts.size());
    c.Equations = int32_t(p->Equations.size());
    c.EventInts = int32_t(p->EventTable.size() * 3);
    c.Children = int32_t(p->Children.size());
    return c;
}

int32_t FlagWordOf(const TObj* p) {
    return int32_t((p->Lock ? 1u : 0u) | (p->Local ? 2u : 0u) | (p->Clip ? 4u : 0u) | (uint32_t(p->HeaderWord) << 16));
}

void WriteHeader(const TObj* p, TVFile* f) {
    TRecordCounts c = CountsOf(p);
    const int32_t counts[9] = {c.Pages,   c.Connectors, c.ValStrings, c.CodeWords, c.Doubles,
                               c.Strings, c.Equations,  c.EventInts,  c.Children};
    if (ExportMode) {
        f->WriteByte(p->Kind);
        f->WriteInt(FlagWordOf(p));
        f->WriteInt(p->Width);
        f->WriteInt(p->Height);
        f->WriteDouble(p->PosX);
        f->WriteDouble(p->PosY);
        f->WriteShort(int16_t(p->DrawRate));
        f->WriteDouble(p->MagX);
        f->WriteDouble(p->MagY);
        f->WriteDouble(p->Angle);
        f->WriteDouble(p->PagePos);
        for (int32_t v : counts) f->WriteInt(v);
        return;
    }
    uint8_t h[kHeaderSize] = {};
    h[0] = p->Kind;
    PutLE(h + 4, uint32_t(FlagWordOf(p)), 4);
    PutLE(h + 8, uint32_t(p->Width), 4);
    PutLE(h + 12, uint32_t(p->Height), 4);
    PutDouble(h + 16, p->PosX);
    PutDouble(h + 24, p->PosY);
    PutLE(h + 32, uint16_t(int16_t(p->DrawRate)), 2);
    PutLE(h + 34, uint16_t(p->KindState), 2);
    PutDouble(h + 40, p->MagX);
    PutDouble(h + 48, p->MagY);
    PutDouble(h + 56, p->Angle);
    PutDouble(h + 64, p->PagePos);
    for (int k = 0; k < 9; ++k) PutLE(h + 72 + 4 * k, uint32_t(counts[k]), 4);
    f->WriteBuf(h, kHeaderSize);
}

void WriteSettings(const TObjSettings& s, TVFile* f) {
    if (!ExportMode) {
        uint8_t b[TObjSettings::kSize];
        s.ToBytes(b);
        f->WriteBuf(b, TObjSettings::kSize);
        return;
    }
    f->WriteByte(s.SettingsFlags);
    f->WriteByte(s.DispAnim);
    f->WriteByte(s.AutoZeroPage);
    f->WriteByte(s.LoopAnim);
    f->WriteByte(s.StepAnim);
    f->WriteByte(s.MouseModes);
    f->WriteByte(s.MouseDragModes);
    f->WriteByte(s.AnimMode);
    f->WriteByte(s.AnimCount);
    f->WriteByte(uint8_t(s.AnimDirection));
    f->WriteByte(s.Playing);
    f->WriteByte(s.GoingToTarget);
    f->WriteShort(s.MouseJumpPage);
    f->WriteWord(s.RemainingCount);
    f->WriteInt(s.PageTime);
    f->WriteWord(s.AnimMinWaitTime);
    f->WriteWord(s.AnimMaxWaitTime);
    f->WriteInt(s.StartDelay);
    f->WriteUInt(s.EffectWord);
    f->WriteDouble(s.AnimPos);
    f->WriteDouble(s.TargetPage);
}

} // namespace

int TObj::WriteObj(TObj* part, TVFile* f) {
    // 1-2. Kind data into its streams; the icon cache follows a stale icon; the part is saved.
    TObj::SaveKindData(part, true);
    if (part->ChangeFlags & 0x20) {
        part->ChangeFlags &= uint8_t(~0x20);
        DropIconStream(part);
    }
    part->ChangeFlags = 0;

    // 3. The record.
    f->WriteString(part->Name);
    f->WriteString(part->Memo);
    WriteHeader(part, f);
    f->WriteString(part->Text);
    for (TConnector* c : part->Connectors) {
        f->WriteInt(c ? c->Id : -1);
        if (c) c->Save(f);
        else TConnector().Save(f);
    }
    f->WriteString(part->ScriptSource);
    for (size_t k = 0; k + 1 < part->ValTable.size(); k += 2) {
        const TValRow& nameRow = part->ValTable[k];
        const TValRow& objRow = part->ValTable[k + 1];
        f->WriteString(nameRow.Text);
        f->WriteInt(int32_t(nameRow.Flags));
        f->WriteString(objRow.Text);
        int32_t id = -1;
        if (objRow.Holder) {
            if (SysVarCodeOf(nameRow.Flags) != 0) id = static_cast<TObj*>(objRow.Holder)->ObjId;
            else id = static_cast<TValData*>(objRow.Holder)->Scratch;
        }
        f->WriteInt(id);
        if (IsOwnVariableEntry(nameRow.Flags)) {
            if (objRow.Holder) static_cast<TValData*>(objRow.Holder)->Save(f);
            else TValData().Save(f);
        }
    }
    for (int32_t w : part->CodeWords) f->WriteInt(w);
    for (double d : part->DoubleConsts) f->WriteDouble(d);
    for (const std::string& s : part->StringConsts) f->WriteString(s);
    for (TEquationData* e : part->Equations) {
        if (e) e->Save(f);
        else TEquationData(part).Save(f);
    }
    for (const TEventTriple& t : part->EventTable) {
        f->WriteInt(t.EventId);
        f->WriteInt(t.Part ? t.Part->ObjId : -1);
        f->WriteInt(t.CodeOffset);
    }
    part->Settings.MouseDragModes |= 0xC0;
    WriteSettings(part->Settings, f);
    // The per-page lists hold one value per page of the header's count; a list out of step
    // with the pages is cut, or filled with the shared value, so the record stays readable.
    size_t pages = part->Pages.size();
    bool times = !part->PageTimes.empty();
    bool effects = !part->EffectWords.empty();
    f->WriteInt((times ? 1 : 0) | (effects ? 2 : 0));
    if (times)
        for (size_t k = 0; k < pages; ++k)
            f->WriteInt(k < part->PageTimes.size() ? part->PageTimes[k] : part->Settings.PageTime);
    if (effects)
        for (size_t k = 0; k < pages; ++k)
            f->WriteUInt(k < part->EffectWords.size() ? part->EffectWords[k] : part->Settings.EffectWord);
    for (TObj* child : part->Children) {
        f->WriteInt(child->ObjId);
        WriteObj(child, f);
    }
    for (const TPage& page : part->Pages) {
        f->WriteString(page.Name);
        int32_t n = page.Entries ? int32_t(page.Entries->size()) : 0;
        f->WriteInt(n);
        if (!page.Entries) continue;
        for (const auto& e : *page.Entries) {
            f->WriteInt(e->Child ? e->Child->ObjId : -1);
            f->WriteInt(e->DrawRate);
            f->WriteDouble(e->PosX);
            f->WriteDouble(e->PosY);
            f->WriteDouble(e->MagX);
            f->WriteDouble(e->MagY);
            f->WriteDouble(e->Angle);
            f->WriteDouble(e->ChildPagePos);
        }
    }
    if (!part->Parent && !ExportMode) {
        f->WriteInt(int32_t(part->MsgList.size()));
        for (const TMsgItem& m : part->MsgList) {
            f->WriteString(m.Text);
            f->WriteInt(m.Obj ? m.Obj->ObjId : -1);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Reading the current layout and the layout of versions 501..554.

namespace {

// Claims the object of a slot for its owner in the tree: only a placeholder the table made
// (never the root, never an object already owned) may be claimed, once.
bool Claim(ObjIdTable& ids, int32_t id) {
    if (id < 0 || id >= ids.Size()) return false;
    ObjIdTable::TSlot& s = ids.Slots[size_t(id)];
    if (s.Kind == ObjIdTable::skEmpty || !s.Placeholder) return false;
    s.Placeholder = false;
    return true;
}

// The part already read under an id, or null (never creates a placeholder).
TObj* ReadPartAt(ObjIdTable& ids, int32_t id) {
    if (id < 0 || id >= ids.Size()) return nullptr;
    const ObjIdTable::TSlot& s = ids.Slots[size_t(id)];
    if (s.Kind != ObjIdTable::skObj || s.Placeholder) return nullptr;
    return static_cast<TObj*>(s.Ptr);
}

// Old settings blocks (told by bits 6 and 7 of byte 6) converted to the current block.
void UpgradeOldSettings(TObj* part) {
    TObjSettings& s = part->Settings;
    uint8_t b6 = s.MouseDragModes, b5 = s.MouseModes;
    auto countPlusOne = [&] { s.AnimCount = s.AnimCount < 12 ? uint8_t(s.AnimCount + 1) : 0; };
    if (b6 < 0xC0) {
        if (b6 >= 0x80) {
            // Older blocks counted the effect time in 500 ms units.
            s.EffectWord = (s.EffectWord & ~0xFFu) | uint8_t((s.EffectWord & 0xFF) * 2);
        } else if (b6 >= 0x40) {
            s.Playing = s.SettingsFlags & 1;
            s.GoingToTarget = 0;
            s.TargetPage = -1.0;
            s.AnimDirection = 1;
            s.RemainingCount = 0;
            s.EffectWord = 0;
            countPlusOne();
        } else {
            s.Playing = 0;
            s.GoingToTarget = 0;
            s.TargetPage = -1.0;
            countPlusOne();
            int mouse = b5 & 0x0F, drag = 0;
            if (mouse == 6) mouse = 0, drag = 1;
            else if (mouse == 7) mouse = 0, drag = 4;
            s.SetMouseMode(mouse);
            s.MouseDragModes = uint8_t(drag + ((b6 & 1) ? 0x10 : 0) + 0x40);
            if (s.MouseParentMode() == 9) s.SetMouseParentMode(1);
            int oldParentMode = b5 >> 4;
            if (oldParentMode == 7 || oldParentMode == 8 || oldParentMode == 10 || oldParentMode == 11)
                StoreMessage(TStoreMsgKind::Warning, part->Name + " の親の親ﾍﾟｰｼﾞに対する操作は削除されました。");
            if (part->Kind == okSound || part->Kind == okMidi) {
                if (part->Local) part->Clip = true;
                part->Local = true;
            }
            part->ChangeFlags |= 0x20;
        }
    }
    if (int8_t(s.AnimMode) < 0) s.AnimMode = uint8_t(-int(int8_t(s.AnimMode)));
    s.AnimDirection = 1;
    if (s.MouseParentMode() >= 9) s.SetMouseParentMode(s.MouseParentMode() - 8);
}

enum class TLayout { Current, Old };

bool ReadRecord(TReadContext& ctx, TObj* part, TVFile* f, TLayout layout, int depth);

bool ReadRecordBody(TReadContext& ctx, TObj* part, TVFile* f, TLayout layout, int depth) {
    ObjIdTable& ids = *ctx.Ids;
    const bool old = layout == TLayout::Old;

    // 1. Name.
    std::string name;
    if (!ReadStr(f, name)) return false;
    if (name.empty() || name[0] == '*') {
        ShowReadError();
        return false;
    }
    if (!old && name[0] >= '0' && name[0] <= '9' && ctx.Root->Container) ctx.Root->Container->NameRepair = 1;
    part->Name = name;

    // 2. Memo, header, text.
    if (!ReadStr(f, part->Memo)) return false;
    if (!StreamHas(f, kHeaderSize)) return false;
    uint8_t h[kHeaderSize];
    f->ReadBuf(h, kHeaderSize);
    part->Kind = h[0];
    uint32_t flagWord = uint32_t(GetI32(h + 4));
    part->Lock = (flagWord & 1) != 0;
    part->Local = (flagWord & 2) != 0;
    part->Clip = (flagWord & 4) != 0;
    part->HeaderWord = uint16_t(flagWord >> 16);
    part->Width = GetI32(h + 8);
    part->Height = GetI32(h + 12);
    part->PosX = GetDouble(h + 16);
    part->PosY = GetDouble(h + 24);
    part->DrawRate = int16_t(uint16_t(GetLE(h + 32, 2)));
    part->KindState = int16_t(uint16_t(GetLE(h + 34, 2)));
    part->MagX = GetDouble(h + 40);
    part->MagY = GetDouble(h + 48);
    part->Angle = GetDouble(h + 56);
    part->PagePos = GetDouble(h + 64);
    // The page index follows the position; a position no int can hold is rejected below.
    part->PageIndex = (part->PagePos >= 0.0 && part->PagePos < 2147483647.0) ? int32_t(part->PagePos) : 0;
    TRecordCounts c;
    int32_t* counts[9] = {&c.Pages,   &c.Connectors, &c.ValStrings, &c.CodeWords, &c.Doubles,
                          &c.Strings, &c.Equations,  &c.EventInts,  &c.Children};
    for (int k = 0; k < 9; ++k) {
        *counts[k] = GetI32(h + 72 + 4 * k);
        if (*counts[k] < 0) return false;
    }
    if (!ReadStr(f, part->Text)) return false;

    // 3. Kinds whose data must exist while the rest of the record is read.
    bool early = part->Kind == okControl || part->Kind == okTable || (!old && part->Kind == okText);
    if (early) CreateKind(part);

    // 4. Connectors: each slot's connector is owned by this part from here on.
    if (c.Connectors > kMaxConnectors) return false;
    if (int64_t(c.Connectors) * (4 + TConnector::RecordSize(0)) > Remaining(f)) return false;
    for (int32_t k = 0; k < c.Connectors; ++k) {
        int32_t id;
        if (!ReadI32(f, id)) return false;
        TConnector* conn = ids.ConnectorAt(id);
        if (!conn || !Claim(ids, id)) return false;
        conn->Owner = part;
        part->Connectors.push_back(conn);
        if (!conn->Load(f, &ids)) return false;
    }

    // 5. Script and value table.
    if (!ReadStr(f, part->ScriptSource)) return false;
    if (c.ValStrings & 1) return false;
    int32_t entries = c.ValStrings / 2;
    if (int64_t(entries) * 16 > Remaining(f)) return false;
    part->ValTable.reserve(size_t(entries) * 2);
    for (int32_t k = 0; k < entries; ++k) {
        TValRow nameRow, objRow;
        int32_t flags, id;
        if (!ReadStr(f, nameRow.Text) || !ReadI32(f, flags) || !ReadStr(f, objRow.Text) || !ReadI32(f, id))
            return false;
        nameRow.Flags = uint32_t(flags);
        bool own = IsOwnVariableEntry(nameRow.Flags);
        bool inTable = id >= 0 && id < ids.Size();
        TValData* cell = nullptr;
        if (own) {
            // The cell belongs to this entry: it must be the table's still unowned cell of
            // that id. An entry without an id still gets a cell of its own for its body.
            if (inTable) {
                cell = ids.CellAt(id);
                if (!cell || !Claim(ids, id)) return false;
            } else {
                cell = new TValData();
            }
            objRow.Holder = cell;
        } else if (inTable) {
            if (SysVarCodeOf(nameRow.Flags) != 0) objRow.Holder = ids.ObjAt(id);
            else objRow.Holder = ids.CellAt(id);
            if (!objRow.Holder) return false; // the slot holds another type of object
        }
        part->ValTable.push_back(std::move(nameRow));
        part->ValTable.push_back(std::move(objRow));
        if (cell && !cell->Load(part, f, &ids)) return false;
    }

    // 6. Code, constants, equations.
    if (int64_t(c.CodeWords) * 4 > Remaining(f)) return false;
    part->CodeWords.resize(size_t(c.CodeWords));
    for (int32_t& w : part->CodeWords) w = f->ReadInt();
    if (int64_t(c.Doubles) * 8 > Remaining(f)) return false;
    part->DoubleConsts.resize(size_t(c.Doubles));
    for (double& d : part->DoubleConsts) d = f->ReadDouble();
    if (int64_t(c.Strings) * 4 > Remaining(f)) return false;
    part->StringConsts.resize(size_t(c.Strings));
    for (std::string& s : part->StringConsts)
        if (!ReadStr(f, s)) return false;
    if (int64_t(c.Equations) * TEquationData::RecordSize(0, 0) > Remaining(f)) return false;
    for (int32_t k = 0; k < c.Equations; ++k) {
        auto* e = new TEquationData(part);
        part->Equations.push_back(e);
        if (!e->Load(f)) return false;
    }

    // 7. Event table: triples whose listening part must be a part of this document.
    if (c.EventInts % 3 != 0 || int64_t(c.EventInts) * 4 > Remaining(f)) return false;
    part->EventTable.reserve(size_t(c.EventInts / 3));
    for (int32_t k = 0; k < c.EventInts; k += 3) {
        TEventTriple t;
        t.EventId = f->ReadInt();
        int32_t id = f->ReadInt();
        t.CodeOffset = f->ReadInt();
        t.Part = ids.ObjAt(id);
        if (!t.Part) return false;
        part->EventTable.push_back(t);
    }

    // 8. Settings block, page times and effect words.
    if (!StreamHas(f, TObjSettings::kSize + 4)) return false;
    uint8_t block[TObjSettings::kSize];
    f->ReadBuf(block, TObjSettings::kSize);
    part->Settings.FromBytes(block);
    if (old) UpgradeOldSettings(part);
    int32_t listFlags = f->ReadInt();
    part->PageTimes.clear();
    part->EffectWords.clear();
    if (listFlags & 1) {
        if (int64_t(c.Pages) * 4 > Remaining(f)) return false;
        part->PageTimes.resize(size_t(c.Pages));
        for (int32_t& t : part->PageTimes) t = f->ReadInt();
    }
    if (listFlags & 2) {
        if (int64_t(c.Pages) * 4 > Remaining(f)) return false;
        part->EffectWords.resize(size_t(c.Pages));
        for (uint32_t& e : part->EffectWords) e = f->ReadUInt();
    }

    // 9. Children: each is the still unowned part of its slot, owned by this part at once.
    if (int64_t(c.Children) * 4 > Remaining(f)) return false;
    part->Children.clear();
    for (int32_t k = 0; k < c.Children; ++k) {
        int32_t id;
        if (!ReadI32(f, id)) return false;
        TObj* child = ids.ObjAt(id);
        if (!child || !Claim(ids, id)) return false;
        child->Parent = part;
        child->Root = part->Root;
        part->Children.push_back(child);
        if (!ReadRecord(ctx, child, f, layout, depth + 1)) return false;
    }

    // 10. Pages: every entry names one of this part's children.
    const bool shortEntries = old && ctx.Version != 501;
    const int entryBytes = 4 + (shortEntries ? 44 : 52);
    if (int64_t(c.Pages) * 8 > Remaining(f)) return false;
    part->Pages.clear();
    part->Pages.reserve(size_t(c.Pages));
    for (int32_t k = 0; k < c.Pages; ++k) {
        part->Pages.emplace_back();
        TPage& page = part->Pages.back();
        int32_t n;
        if (!ReadStr(f, page.Name) || !ReadI32(f, n)) return false;
        if (n < 0 || int64_t(n) * entryBytes > Remaining(f)) return false;
        if (n == 0) continue;
        page.Entries = std::make_unique<TPageEntryList>();
        page.Entries->reserve(size_t(n));
        for (int32_t j = 0; j < n; ++j) {
            TObj* child = ReadPartAt(ids, f->ReadInt());
            if (!child || child->Parent != part) return false;
            auto e = std::make_unique<TPageEntry>();
            e->Child = child;
            e->DrawRate = f->ReadInt();
            e->PosX = f->ReadDouble();
            e->PosY = f->ReadDouble();
            e->MagX = f->ReadDouble();
            e->MagY = f->ReadDouble();
            e->Angle = f->ReadDouble();
            e->ChildPagePos = shortEntries ? 0.0 : f->ReadDouble();
            if (old) {
                double last = double(child->Pages.size()) - 1.0;
                if (!(e->ChildPagePos < double(child->Pages.size()))) e->ChildPagePos = last;
            }
            page.Entries->push_back(std::move(e));
        }
    }

    // 11. The page position lies on a page (a part without pages has none).
    if (!(part->PagePos >= 0.0 && part->PagePos < double(c.Pages))) {
        ShowReadError();
        return false;
    }
    part->PageIndex = int32_t(part->PagePos);

    // 12. Kind data of the other kinds, then the kind's load step.
    if (!early) CreateKind(part);
    KindLoadStep(part, &ids, old ? 0 : 1);

    // 13. The document's messages; a message whose part is not in the document is dropped.
    if (depth == 0) {
        int32_t m;
        if (!ReadI32(f, m) || m < 0 || int64_t(m) * 8 > Remaining(f)) return false;
        part->MsgList.clear();
        for (int32_t k = 0; k < m; ++k) {
            TMsgItem item;
            int32_t id;
            if (!ReadStr(f, item.Text) || !ReadI32(f, id)) return false;
            item.Obj = ReadPartAt(ids, id);
            if (item.Obj) part->MsgList.push_back(std::move(item));
        }
    }
    return true;
}

bool ReadRecord(TReadContext& ctx, TObj* part, TVFile* f, TLayout layout, int depth) {
    if (!ctx.Ids || depth > kMaxPartDepth) return false;
    part->LinkFlags = 0xFF;
    part->ChangeFlags = layout == TLayout::Old ? kAllChanged : 0;
    if (!ReadRecordBody(ctx, part, f, layout, depth)) return false;
    part->LinkFlags = 0;
    return true;
}

} // namespace

bool TObj::ReadObj(TObj* part, TVFile* f) {
    TReadContext* ctx = CurrentRead();
    return ctx && ReadRecord(*ctx, part, f, TLayout::Current, part == ctx->Root ? 0 : 1);
}

bool TObj::ReadObjOld(TObj* part, TVFile* f) {
    TReadContext* ctx = CurrentRead();
    return ctx && ReadRecord(*ctx, part, f, TLayout::Old, part == ctx->Root ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// Opening a document.

namespace {

// Frees what a read leaves behind: every placeholder of the table that no part of the tree
// owns. Returns how many there were.
int FreeUnclaimed(ObjIdTable& ids) {
    int n = 0;
    for (ObjIdTable::TSlot& s : ids.Slots) {
        if (s.Kind == ObjIdTable::skEmpty || !s.Placeholder) continue;
        ++n;
        switch (s.Kind) {
        case ObjIdTable::skObj: delete static_cast<TObj*>(s.Ptr); break;
        case ObjIdTable::skConnector: delete static_cast<TConnector*>(s.Ptr); break;
        case ObjIdTable::skCell: delete static_cast<TValData*>(s.Ptr); break;
        default: break;
        }
        s = ObjIdTable::TSlot();
    }
    return n;
}

// Takes everything a read put into the root out of it and destroys it, as the destructor
// would: the root keeps only its identity and its container.
void DiscardContents(TObj* root) {
    auto* junk = new TObj();
    junk->Pages.clear();
    junk->Kind = root->Kind;
    std::swap(junk->KindData, root->KindData);
    std::swap(junk->Connectors, root->Connectors);
    std::swap(junk->ValTable, root->ValTable);
    std::swap(junk->Equations, root->Equations);
    std::swap(junk->Children, root->Children);
    std::swap(junk->Pages, root->Pages);
    std::swap(junk->EventTable, root->EventTable);
    std::swap(junk->MsgList, root->MsgList);
    std::swap(junk->PageTimes, root->PageTimes);
    std::swap(junk->EffectWords, root->EffectWords);
    std::swap(junk->CodeWords, root->CodeWords);
    std::swap(junk->DoubleConsts, root->DoubleConsts);
    std::swap(junk->StringConsts, root->StringConsts);
    for (TObj* c : junk->Children) c->Parent = junk;
    delete junk;
    root->Kind = okNone;
    root->Name.clear();
    root->Memo.clear();
    root->Text.clear();
    root->ScriptSource.clear();
}

// Reads a tree in the current or the 501..554 layout.
bool ReadIdLayout(TObj* root, TVFile* f, int32_t version, TLayout layout) {
    int32_t count;
    if (!ReadI32(f, count)) return false;
    // Every id stands for a part, connector or cell of at least six bytes in the stream, so a
    // larger count is damage (and would ask for more memory than the document can justify).
    if (count <= 0 || int64_t(count) > Remaining(f) / 6 + 1) return false;
    ObjIdTable ids(count);
    ids.SetObj(0, root);
    TReadContext ctx;
    ctx.Root = root;
    ctx.Version = version;
    ctx.Magic = root->Container->Header + ContainerHeader::Magic;
    ctx.Ids = &ids;
    bool ok;
    {
        TReadScope scope(&ctx);
        ok = ReadRecord(ctx, root, f, layout, 0);
    }
    // A reference to an id whose object the stream never read leaves a placeholder without
    // an owner: the tree would point at an object outside the document.
    if (ok && FreeUnclaimed(ids) != 0) ok = false;
    if (!ok) {
        DiscardContents(root);
        FreeUnclaimed(ids);
    }
    return ok;
}

bool ReadLegacyLayout(TObj* root, TVFile* f, int32_t version) {
    TLegacyConnectorList conns;
    TReadContext ctx;
    ctx.Root = root;
    ctx.Version = version;
    ctx.Magic = root->Container->Header + ContainerHeader::Magic;
    bool ok;
    {
        TReadScope scope(&ctx);
        ok = TObj::ReadObjLegacy(root, f, &conns);
    }
    if (!ok) {
        for (auto& c : conns) delete c.second;
        DiscardContents(root);
        return false;
    }
    TScriptEngine& scripts = ScriptEngine();
    scripts.BuildTree(root, true);
    for (auto& c : conns) c.second->Owner->Connectors.push_back(c.second);
    for (auto& c : conns) c.second->BindValueByName(c.first);
    for (auto& c : conns) scripts.AutoLink(c.second, nullptr);
    root->Container->NameRepair = 0;
    TObj::FixLeadingDigitNames(root);
    return true;
}

} // namespace

bool TObj::ReadDocument(TObj* root) {
    TPFile* container = root ? root->Container : nullptr;
    if (!container) return false;
    TScriptEngine& scripts = ScriptEngine();
    auto f = std::make_unique<TVFile>(container, "/");
    const int32_t version = container->Version;
    bool ok = false;
    bool suspended = false;
    if (f->Size() > 0) {
        LinksSuspended = true;
        suspended = true;
        if (version >= 555) {
            ok = ReadIdLayout(root, f.get(), version, TLayout::Current);
            if (ok && container->NameRepair) {
                container->NameRepair = 0;
                FixLeadingDigitNames(root);
            }
        } else if (version <= 500) {
            ok = ReadLegacyLayout(root, f.get(), version);
        } else {
            ok = ReadIdLayout(root, f.get(), version, TLayout::Old);
            if (ok) {
                container->NameRepair = 0;
                FixLeadingDigitNames(root);
            }
        }
    }
    if (!ok) {
        root->Kind = okNone;
        f.reset();
        DiscardContents(root);
        root->Container = nullptr;
        if (container->RootObj == root) container->RootObj = nullptr;
        delete container;
        if (suspended) LinksSuspended = false;
        return false;
    }
    f.reset();
    if (version < 610) SortChildrenTree(root);
    if (version < 970) {
        if (version <= 200) scripts.ConvertOldSysVarNames(root);
        if (version < 610) scripts.ConvertOldGetSyntax(root);
        if (version <= 610) scripts.ConvertOldStrPlus(root, true);
        scripts.BuildTree(root, true);
    }
    LinksSuspended = false;
    return true;
}

TObj::TObj(const std::string& fileName) {
    Root = this;
    Parent = nullptr;
    ChangeFlags = kAllChanged;
    Pages.clear();
    TPFile* container = NewPFile(fileName);
    if (!container) return;
    Container = container;
    container->RootObj = this;
    if (!container->IsOpen()) {
        Container = nullptr;
        container->RootObj = nullptr;
        delete container;
        return;
    }
    // Its first frame spreads its work over the workers: they start while it is read.
    StartWorkers();
    ReadDocument(this);
}

void TObj::FixLeadingDigitNames(TObj* part) {
    if (!part) return;
    if (!part->Name.empty() && part->Name[0] >= '0' && part->Name[0] <= '9') {
        Rename(part, "_" + part->Name, false);
        ScriptEngine().BuildObj(part, true);
    }
    // Renaming re-sorts the children, so walk a copy of the list.
    std::vector<TObj*> children = part->Children;
    for (TObj* c : children) FixLeadingDigitNames(c);
}
