// Reading the part tree of documents up to container version 500: a record without object ids,
// whose children are embedded in the page lists, and an old animation block that is mapped
// onto the current settings block.
#include <cmath>
#include <cstring>
#include <memory>

#include "model/StreamGuard.h"
#include "model/Obj.h"
#include "model/ObjStream.h"
#include "model/PFile.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"

using namespace PartStream;

namespace {

// Applies to the connector count of a single part record; the total over the whole tree is not
// limited by it.
constexpr int32_t kMaxLegacyConnectors = 10000;
// Size of the full old block and of the zeroed buffer it is read into. MapOldBlock reads offsets
// up to 35, so the buffer must keep this size even when the stored block is shorter.
constexpr int kOldBlockSize = 40;

// The block is little-endian whatever the host is. Going through uint16_t brings the sign back:
// bytes FE FF give 0xFFFE, which becomes -2.
int16_t BlockI16(const uint8_t* b, int at) { return int16_t(uint16_t(b[at] | (b[at + 1] << 8))); }
int32_t BlockI32(const uint8_t* b, int at) {
    // Widening to uint32_t before shifting matters for the top byte: a value of 0x80 or more
    // shifted left by 24 as an int would not fit.
    return int32_t(uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24));
}
double BlockDouble(const uint8_t* b, int at) {
    uint64_t v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t(b[at + k]) << (8 * k);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}
void PutBlockI16(uint8_t* b, int at, int16_t v) {
    b[at] = uint8_t(uint16_t(v));
    b[at + 1] = uint8_t(uint16_t(v) >> 8);
}
void PutBlockI32(uint8_t* b, int at, int32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(uint32_t(v) >> (8 * k));
}

bool ReadDouble(TVFile* f, double& d) {
    if (!StreamHas(f, 8)) return false;
    d = f->ReadDouble();
    return true;
}

// Which variant of the legacy record the container's family magic selects.
struct TLegacyVariant {
    bool Family = false;     // the magic begins with the current family word
    bool MapOldKinds = true; // kinds 20, 30 and 50 are the image, pen and figure kinds
};

// Without a magic the defaults stand: not the current family, old kinds mapped. Mapping is
// switched off for the current family and for two early magics, whose kind bytes are taken as
// stored. Up to 16 bytes are compared, so magic must point to at least that many.
TLegacyVariant VariantOf(const uint8_t* magic) {
    TLegacyVariant v;
    if (!magic) return v;
    v.Family = std::memcmp(magic, "Zentorial", 9) == 0;
    bool beta = std::memcmp(magic, "KX2_Beta_0626___", 16) == 0;
    bool kx0200 = std::memcmp(magic, "KX0200A_0", 9) == 0;
    v.MapOldKinds = !beta && !kx0200 && !v.Family;
    return v;
}

// Skips the old variable declarations (their values are rebuilt from the script).
bool SkipOldDeclarations(TVFile* f) {
    // Nothing is kept from the declarations, but their length depends on their content, so they
    // have to be walked one by one to reach the animation block behind them. The check against 8
    // bytes per declaration rejects an absurd count before the loop starts.
    int32_t count;
    if (!ReadI32(f, count) || count < 0 || int64_t(count) * 8 > Remaining(f)) return false;
    // Types other than 0, 1, 2 and 4 carry the element size of the declaration before them.
    int64_t elementSize = 4;
    for (int32_t k = 0; k < count; ++k) {
        std::string name;
        if (!ReadStr(f, name) || !StreamHas(f, 4)) return false;
        uint8_t type = f->ReadByte();
        f->ReadByte();
        int16_t tag = f->ReadShort();
        // Tag -2 announces four 16-bit dimensions and stored data; with other tags the next
        // declaration follows at once.
        if (tag != -2) continue;
        if (!StreamHas(f, 8)) return false;
        int64_t elements = 1;
        for (int d = 0; d < 4; ++d) {
            int16_t size = f->ReadShort();
            if (size < 0) return false;
            // An unused dimension is stored as 0 and counts as 1, so the sizes 10, 0, 0, 0 mean 10
            // elements, or 80 bytes to skip for type 0.
            elements *= size == 0 ? 1 : size;
        }
        int t = type & 0x0F;
        // Type 2 stores one string whatever the dimensions say, and it leaves elementSize as it
        // was for the declarations after it.
        if (t == 2) {
            std::string text;
            if (!ReadStr(f, text)) return false;
            continue;
        }
        if (t == 0) elementSize = 8;
        else if (t == 1 || t == 4) elementSize = 4;
        // elements <= 32767^4, so the product stays below 2^63.
        if (elements > Remaining(f) || elementSize * elements > Remaining(f)) return false;
        if (!Skip(f, elementSize * elements)) return false;
    }
    return true;
}

// Reads page count and, when flagged, the page times.
bool ReadPageCountAndTimes(TVFile* f, TObj* part, bool withTimes, int32_t& pageCount) {
    if (!ReadI32(f, pageCount) || pageCount < 0) return false;
    part->PageTimes.clear();
    if (!withTimes) return true;
    // Checked before the resize, so that a corrupt count cannot trigger a huge allocation. Without
    // times the count goes unchecked here, and the page loop fails when the stream runs out.
    if (int64_t(pageCount) * 4 > Remaining(f)) return false;
    part->PageTimes.resize(size_t(pageCount));
    for (int32_t& t : part->PageTimes) t = f->ReadInt();
    return true;
}

// The old animation block mapped onto the settings block.
void MapOldBlock(TObj* part, const uint8_t* ob) {
    static const uint8_t kMouseModes[8] = {0, 2, 5, 3, 4, 1, 6, 7};
    TObjSettings s;
    s.SettingsFlags = 0;
    s.DispAnim = ob[1];
    s.AutoZeroPage = ob[2];
    s.LoopAnim = ob[3];
    s.StepAnim = ob[4];
    int parentMode = ob[5] >> 4;
    if (parentMode >= 9) parentMode = 1;
    // Byte 5 packs three values: bits 0-2 the mouse mode, renumbered through the table, bit 3 the
    // drag flag, and the high nibble the parent mode, where 9 and above fall back to 1. Example:
    // 0x2A has mode 2, which becomes 5, and parent mode 2, giving 0x25 with drag set to 1.
    s.MouseModes = uint8_t(kMouseModes[ob[5] & 7] | (parentMode << 4));
    s.MouseDragModes = (ob[5] & 0x08) ? 1 : 0;
    s.AnimMode = ob[7];
    // The old value is zero-based: 0 becomes 1 and 11 becomes 12, while 12 and above become 0.
    s.AnimCount = ob[35] < 12 ? uint8_t(ob[35] + 1) : 0;
    s.AnimDirection = 0;
    s.Playing = 0;
    s.GoingToTarget = 0;
    s.MouseJumpPage = BlockI16(ob, 10);
    s.RemainingCount = 0;
    s.PageTime = BlockI32(ob, 12);
    s.AnimMinWaitTime = uint16_t(BlockI16(ob, 16));
    s.AnimMaxWaitTime = uint16_t(BlockI16(ob, 18));
    s.StartDelay = BlockI32(ob, 20);
    // These three bytes are stored high byte first, unlike the other numbers of the block: 12 34
    // 56 (hex) at offsets 32 to 34 gives 0x123456.
    s.EffectWord = uint32_t(ob[34]) | (uint32_t(ob[33]) << 8) | (uint32_t(ob[32]) << 16);
    s.AnimPos = BlockDouble(ob, 24);
    s.TargetPage = -1.0;
    part->Settings = s;
    part->EffectWords.clear();
}

bool ReadLegacyRecord(TReadContext& ctx, TObj* part, TVFile* f, TLegacyConnectorList* conns, int depth);

// Reads one record strictly in stream order and recurses for children embedded in the page lists.
// A false return leaves the part partly filled, with the children created so far still attached to
// it.
bool ReadLegacyBody(TReadContext& ctx, TObj* part, TVFile* f, TLegacyConnectorList* conns, int depth) {
    const TLegacyVariant variant = VariantOf(ctx.Magic);

    // 1. Kind.
    if (!StreamHas(f, 2)) return false;
    int kind = f->ReadByte();
    f->ReadByte();
    if (variant.MapOldKinds) {
        if (kind == 20) kind = okImage;
        else if (kind == 30) kind = okPen;
        else if (kind == 50) kind = okDraw;
    }
    // This folding applies to all variants, unlike the mapping above.
    if (kind == 5 || kind == 6) kind = okImage;
    else if (kind == 9) kind = okJImage;
    part->Kind = uint8_t(kind);

    // 2. Name, memo, flags.
    std::string name;
    // An empty name is refused here, which is also what lets the later check look at the first
    // character.
    if (!ReadStr(f, name) || name.empty()) return false;
    part->Name = name;
    if (!ReadStr(f, part->Memo) || !StreamHas(f, 1)) return false;
    uint8_t flags = f->ReadByte();
    part->Lock = (flags & 1) != 0;
    part->Local = (flags & 2) != 0;
    part->Clip = (flags & 4) != 0;
    // Outside the current family a locked part carries 4 more bytes after the flags; missing them
    // would shift all the fields that follow.
    if (!variant.Family && part->Lock && !Skip(f, 4)) return false;
    if (!Skip(f, 2)) return false;

    // 3-5. Size, placement, text, script.
    if (!StreamHas(f, 28)) return false;
    part->Width = f->ReadInt();
    part->Height = f->ReadInt();
    part->PosX = f->ReadDouble();
    part->PosY = f->ReadDouble();
    int32_t textTag = f->ReadInt();
    part->Text.clear();
    // Both tags announce a text and differ in the bytes before it: 16 for 4661, 8 for 4660. With
    // another value no text is stored here and the script fields follow directly.
    if (textTag == 4661 || textTag == 4660) {
        if (!Skip(f, textTag == 4661 ? 16 : 8) || !ReadStr(f, part->Text)) return false;
    }
    if (!StreamHas(f, 36)) return false;
    part->DrawRate = f->ReadInt();
    part->MagX = f->ReadDouble();
    part->MagY = f->ReadDouble();
    part->Angle = f->ReadDouble();
    part->PagePos = f->ReadDouble();
    // Provisional index. The range test keeps NaN and huge values away from the cast, whose result
    // would be undefined; the position is checked against the real page count after the pages are
    // read.
    part->PageIndex = (part->PagePos >= 0.0 && part->PagePos < 2147483647.0) ? int32_t(part->PagePos) : 0;
    if (!ReadStr(f, part->ScriptSource)) return false;
    if (part->Width < 1) part->Width = 1;
    if (part->Height < 1) part->Height = 1;
    // A table gets its kind data here, after the size is clamped to at least 1 and before its
    // children are read. Other kinds get theirs after the pages, so CreateKind runs once per
    // record.
    if (part->Kind == okTable) CreateKind(part);

    // 6. Connectors, unbound: the opening sequence binds them by name after the build.
    int32_t connCount;
    if (!ReadI32(f, connCount) || connCount < 0 || connCount > kMaxLegacyConnectors) return false;
    // 26 bytes is the least a connector takes: 22 bytes of fixed fields plus 4 for its name.
    if (int64_t(connCount) * 26 > Remaining(f)) return false;
    part->Connectors.clear();
    for (int32_t k = 0; k < connCount; ++k) {
        std::string varName;
        if (!ReadStr(f, varName) || !StreamHas(f, 22)) return false;
        auto* conn = new TConnector();
        conn->Owner = part;
        conn->LocalX = f->ReadDouble();
        conn->LocalY = f->ReadDouble();
        conn->Radius = f->ReadInt();
        conn->Mode = f->ReadByte();
        f->ReadByte();
        // The connector goes into the shared list with its variable name, while part->Connectors
        // stays empty. The list collects the connectors of the whole tree, and those already added
        // remain in it if a later step fails.
        conns->emplace_back(varName, conn);
    }

    // 7. Old declarations.
    if (!SkipOldDeclarations(f)) return false;

    // 8. The old animation block, the page count and the page times.
    int32_t size;
    if (!ReadI32(f, size) || size < 0) return false;
    uint8_t ob[kOldBlockSize] = {};
    int32_t blockTag = 0; // sizes below 41 count as tag 0
    int32_t pageCount = 0;
    // The stored size selects the layout. Size 0 is still followed by 44 bytes to skip, 32 is a
    // shorter block that is used, other sizes below 40 are skipped and leave the buffer zero, and
    // from 41 on a tag follows the 40 bytes.
    if (size == 0) {
        if (!Skip(f, 44) || !ReadPageCountAndTimes(f, part, false, pageCount)) return false;
    } else if (size == 32) {
        if (!StreamHas(f, 32)) return false;
        f->ReadBuf(ob, 32);
        if (!ReadPageCountAndTimes(f, part, ob[6] != 0, pageCount)) return false;
        if (BlockI16(ob, 8) < 1) PutBlockI16(ob, 8, 1);
        // A page time of 0 in the short block stands for 3000.
        if (BlockI32(ob, 12) == 0) PutBlockI32(ob, 12, 3000);
    } else if (size < kOldBlockSize) {
        if (!Skip(f, size) || !ReadPageCountAndTimes(f, part, false, pageCount)) return false;
    } else if (size == kOldBlockSize) {
        if (!StreamHas(f, kOldBlockSize)) return false;
        f->ReadBuf(ob, kOldBlockSize);
        if (!ReadPageCountAndTimes(f, part, ob[6] != 0, pageCount)) return false;
    } else {
        if (!StreamHas(f, kOldBlockSize + 4)) return false;
        f->ReadBuf(ob, kOldBlockSize);
        blockTag = f->ReadInt();
        // With these tags the size is not used for skipping: 16 bytes and a string follow, and the
        // string replaces the text read earlier. Otherwise the rest is skipped by size, so a size
        // of 50 leaves 6 bytes after the block and tag.
        if (blockTag == 534 || blockTag == 533) {
            if (!Skip(f, 16) || !ReadStr(f, part->Text)) return false;
        } else {
            // The block and its tag took 44 of the size's bytes; a size of 41..43 would
            // step backwards into them, which no writer produced.
            if (size < kOldBlockSize + 4 || !Skip(f, int64_t(size) - 44)) return false;
        }
        if (!ReadPageCountAndTimes(f, part, ob[6] != 0, pageCount)) return false;
    }
    if (blockTag != 534) {
        // Older documents had y pointing down and the opposite sense of rotation.
        part->PosY = -part->PosY;
        part->Angle = -part->Angle;
    }
    // Blocks below 40 bytes number the animation mode differently: 0 becomes 1, 1 becomes 2 and so
    // on. This must happen before MapOldBlock copies the byte.
    if (size < 41 && size != kOldBlockSize) ob[7] = ob[7] >= 1 ? uint8_t(ob[7] + 1) : 1;

    // 9. The settings block.
    MapOldBlock(part, ob);

    // 10. The name.
    if (part->Name[0] == '*') {
        ShowReadError();
        return false;
    }

    // 11. Pages with their entries; a child's record follows its first entry.
    const bool negateEntries = blockTag < 534;
    const bool isRoot = depth == 0;
    part->Pages.clear();
    for (int32_t k = 0; k < pageCount; ++k) {
        if (f->GetPosition() > f->Size()) return false;
        if (isRoot) {
            ctx.ProgressShown = true;
            StoreProgress("読み込み中", int(int64_t(k) * 100 / pageCount));
        }
        part->Pages.emplace_back();
        TPage& page = part->Pages.back();
        int32_t n;
        if (!ReadStr(f, page.Name) || !Skip(f, 24) || !ReadI32(f, n)) return false;
        // 49 bytes is the fixed part of the smaller entry layout, so this is a lower bound for
        // both variants; the exact size is checked per entry.
        if (n < 0 || int64_t(n) * 49 > Remaining(f)) return false;
        for (int32_t j = 0; j < n; ++j) {
            std::string childName;
            if (!ReadStr(f, childName) || childName.empty()) return false;
            auto e = std::make_unique<TPageEntry>();
            if (!variant.Family) {
                if (!StreamHas(f, 49)) return false;
                e->PosX = f->ReadDouble();
                e->PosY = f->ReadDouble();
                f->ReadInt();
                e->DrawRate = f->ReadInt();
                e->MagX = f->ReadDouble();
                e->MagY = f->ReadDouble();
                e->Angle = f->ReadDouble();
                f->ReadByte();
                e->ChildPagePos = 0.0;
            } else {
                if (!StreamHas(f, 52)) return false;
                e->DrawRate = f->ReadInt();
                e->PosX = f->ReadDouble();
                e->PosY = f->ReadDouble();
                e->MagX = f->ReadDouble();
                e->MagY = f->ReadDouble();
                e->Angle = f->ReadDouble();
                double pos;
                if (!ReadDouble(f, pos)) return false;
                // NaN, negative and huge positions fall back to the first page.
                e->ChildPagePos = (pos >= 0.0 && pos < 1e10) ? pos : 0.0;
            }
            if (negateEntries) {
                e->PosY = -e->PosY;
                e->Angle = -e->Angle;
            }
            // A child may appear on several pages. Its first entry creates the object and is
            // followed by its record; later entries find it by name and share the object, with no
            // record behind them. Reading a record again for a known child would lose the place in
            // the stream.
            TObj* child = TObj::FindChild(part, childName);
            bool fresh = child == nullptr;
            if (fresh) child = new TObj(part, std::string(), okNone); // owned by part from here
            e->Child = child;
            if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
            page.Entries->push_back(std::move(e));
            // The child's whole subtree is consumed here, before the next entry of this page.
            if (fresh && !ReadLegacyRecord(ctx, child, f, conns, depth + 1)) return false;
        }
    }

    // 12. Page position, kind data, kind steps.
    if (!(part->PagePos >= 0.0 && part->PagePos < double(pageCount))) {
        ShowReadError();
        return false;
    }
    part->PageIndex = int32_t(part->PagePos);
    if (part->Kind != okTable) CreateKind(part);
    if (part->Kind == okSound || part->Kind == okMidi) {
        // Local has to be tested before it is overwritten: its old value moves into Clip, and
        // sound and midi parts then always end up local.
        if (part->Local) part->Clip = true;
        part->Local = true;
    }
    KindLoadStep(part, nullptr, 0);
    return true;
}

bool ReadLegacyRecord(TReadContext& ctx, TObj* part, TVFile* f, TLegacyConnectorList* conns, int depth) {
    // Bounds the recursion, since nesting depth comes from the stream.
    if (depth > kMaxPartDepth) return false;
    // The link flags stay fully set during the read and are cleared on success; after a failure
    // they remain set.
    part->LinkFlags = 0xFF;
    part->ChangeFlags = kAllChanged;
    bool ok = ReadLegacyBody(ctx, part, f, conns, depth);
    // Closing the progress display here, not in the body, covers all of the body's early returns.
    if (depth == 0 && ctx.ProgressShown) {
        ctx.ProgressShown = false;
        StoreProgressEnd();
    }
    if (ok) part->LinkFlags = 0;
    return ok;
}

} // namespace

bool TObj::ReadObjLegacy(TObj* part, TVFile* f, TLegacyConnectorList* connectors) {
    if (!part || !f || !connectors) return false;
    TReadContext* ctx = CurrentRead();
    // Depth 0 is reserved for the document root, as it turns on the progress display; reading
    // another part starts at 1.
    if (ctx) return ReadLegacyRecord(*ctx, part, f, connectors, part == ctx->Root ? 0 : 1);
    // Outside a document read: the part's own document gives the root and the magic.
    TReadContext own;
    own.Root = part->Root ? part->Root : part;
    if (own.Root->Container) {
        own.Version = own.Root->Container->Version;
        own.Magic = own.Root->Container->Header + ContainerHeader::Magic;
    }
    // Declared after own, so the scope ends before the context it points to is destroyed.
    TReadScope scope(&own);
    return ReadLegacyRecord(own, part, f, connectors, part == own.Root ? 0 : 1);
}
