/*
 * Maps kind bytes to factories, descriptors, flags and roles in one process-wide table.
 * RegisterKind is its writer and the look-ups only read it, answering null or 0 for an
 * unregistered byte, so kinds must be registered before parts ask for their data. The part helpers
 * reach a kind through its role or through the part's kind data, so they need no fixed kind byte.
 */
#include "model/Kind.h"

#include <algorithm>
#include <array>

#include "model/Image.h"
#include "model/Obj.h"
#include "model/VFile.h"

namespace {
struct TKindSlot {
    TKindFactory Create = nullptr;
    TKindInfo Info;
};

struct TKindRegistry {
    std::array<TKindSlot, kKindCount> Slots{};
    // One entry per byte value, so KindFlags can index it with a part's kind without a range
    // check.
    std::array<uint32_t, 256> Flags{}; // by kind byte, 0 when not registered
    std::array<uint8_t, kKindRoleCount> RoleKind{};
};

TKindRegistry& Table() {
    // Built on the first call, so registration doesn't depend on the order of static
    // initialisation.
    static TKindRegistry table;
    return table;
}

bool KindByte(int kind) {
    return kind >= 1 && kind < kKindCount;
}
} // namespace

void RegisterKind(int kind, TKindFactory create, const TKindInfo& info) {
    if (!KindByte(kind)) return;
    TKindRegistry& t = Table();
    TKindSlot& slot = t.Slots[size_t(kind)];
    // Gives up the role this byte held before, so that neither a new role nor unregistering leaves
    // a stale entry.
    for (uint8_t& k : t.RoleKind)
        if (k == kind) k = 0;
    slot.Create = create;
    slot.Info = create ? info : TKindInfo();
    slot.Info.Kind = uint8_t(kind);
    t.Flags[size_t(kind)] = create ? info.Flags : 0;
    const size_t role = size_t(slot.Info.Role);
    // The last registration of a role wins: if 1 and then 8 register as Picture, KindForRole
    // answers 8.
    if (create && role > 0 && role < t.RoleKind.size()) t.RoleKind[role] = uint8_t(kind);
}

TKindFactory RegisteredKind(int kind) {
    return KindByte(kind) ? Table().Slots[size_t(kind)].Create : nullptr;
}

std::unique_ptr<TKindData> MakeKindData(TObj* part) {
    if (!part) return nullptr;
    TKindFactory create = RegisteredKind(part->Kind);
    return create ? create(part) : nullptr;
}

const TKindInfo* KindInfo(int kind) {
    if (!KindByte(kind)) return nullptr;
    const TKindSlot& slot = Table().Slots[size_t(kind)];
    // The pointer leads into the static table, so registering the byte again changes what it
    // shows.
    return slot.Create ? &slot.Info : nullptr;
}

const TKindInfo* KindInfoOf(const TObj* part) {
    return part ? KindInfo(part->Kind) : nullptr;
}

uint32_t KindFlags(const TObj* part) {
    return part ? Table().Flags[part->Kind] : 0;
}

bool TreeHasKindFlag(const TObj* part, uint32_t flags) {
    if (!part) return false;
    if (KindHas(part, flags)) return true;
    for (const TObj* c : part->Children)
        if (TreeHasKindFlag(c, flags)) return true;
    return false;
}

const TKindInfo* KindForRole(TKindRole role) {
    const size_t r = size_t(role);
    if (r == 0 || r >= kKindRoleCount) return nullptr;
    const uint8_t kind = Table().RoleKind[r];
    return kind ? KindInfo(kind) : nullptr;
}

bool KindPlays(const TObj* part, TKindRole role) {
    const TKindInfo* info = KindInfoOf(part);
    return info && role != TKindRole::None && info->Role == role;
}

const TKindInfo* KindForExtension(const std::string& ext) {
    if (ext.empty()) return nullptr;
    // Slots are searched by rising kind byte, so the lowest kind wins a shared extension.
    for (const TKindSlot& slot : Table().Slots) {
        if (!slot.Create) continue;
        for (const std::string& e : slot.Info.ImportExts)
            if (e == ext) return &slot.Info;
    }
    return nullptr;
}

TObj* MakeKindPart(TKindRole role, TObj* parent, const std::string& name) {
    const TKindInfo* info = KindForRole(role);
    if (!info) return nullptr;
    return new TObj(parent, name.empty() ? std::string(info->Name) : name, info->Kind);
}

std::unique_ptr<TImg> TKindImagePages::OpenPagePicture(std::unique_ptr<TVFile>& file) {
    file.reset();
    return nullptr;
}

TKindImagePages* ImagePagesOf(const TObj* part) {
    return part && part->KindData ? part->KindData->AsImagePages() : nullptr;
}

TKindSound* SoundOf(const TObj* part) {
    return part && part->KindData ? part->KindData->AsSound() : nullptr;
}

TObj* NewPicturePart(TObj* parent, TImg& img, int32_t minSize) {
    const TKindInfo* info = KindForRole(TKindRole::Picture);
    // Checked before the part is made, so a refusal leaves nothing to free.
    if (!info || !TObj::CanAddChild(parent, "Image")) return nullptr;
    auto* part = new TObj(parent, "Image", info->Kind);
    part->Settings.SettingsFlags |= 0x10;
    part->Settings.SetMouseDragMode(4);
    // A 20 x 50 picture with minSize 32 gives a 32 x 50 part, and the caller's img itself is
    // resized to match.
    const int32_t w = std::max(img.Width, minSize), h = std::max(img.Height, minSize);
    TObj::SetSize(part, w, h);
    if (img.Width != w || img.Height != h) img.ResizeCentered(w, h);
    if (TKindImagePages* pages = ImagePagesOf(part)) pages->StorePage(0, img);
    return part;
}
