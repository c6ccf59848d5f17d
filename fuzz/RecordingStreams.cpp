// A recording part's streams as a document holds them: the first two bytes (little-endian) give
// the length of "!0", the rest of that many bytes is "!0" and what follows is "!1"; the third
// byte's low bit says whether the header is read with the document's object-id table. Reading,
// the lazy payloads, their range algebra and writing both streams again must never crash, hang
// or allocate beyond what the streams hold.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "model/VFile.h"
#include "parts/recording/RecObjData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool installed = [] {
        InstallRecObjKind();
        return true;
    }();
    (void)installed;
    if (size < 3) return 0;
    const size_t headerLen = std::min<size_t>(size - 3, size_t(data[0]) | size_t(data[1]) << 8);
    const bool withIds = data[2] & 1;
    const uint8_t* header = data + 3;
    const uint8_t* payloads = header + headerLen;
    const size_t payloadLen = size - 3 - headerLen;

    auto root = std::make_unique<TObj>(nullptr, "Doc", okImage);
    TObj* rec = new TObj(root.get(), "Rec", okRec);
    new TObj(root.get(), "T", okImage);
    {
        TVFile f(root->Container, TObj::GetPathName(rec) + "!0");
        if (headerLen) f.Write(header, int32_t(headerLen));
        TVFile g(root->Container, TObj::GetPathName(rec) + "!1");
        if (payloadLen) g.Write(payloads, int32_t(payloadLen));
    }
    ObjIdTable ids(16);
    ids.SetObj(0, root.get());
    ids.SetObj(1, rec);
    auto* r = static_cast<TRecObjData*>(rec->KindData->AsRec());
    r->LoadStream(withIds ? &ids : nullptr);
    r->BindTargets();
    if (!r->Payloads.empty()) r->LoadArraysUpTo(int32_t(r->Payloads.size()) - 1);
    // The range algebra on what was read, kept small: elements beyond 65536 are not expanded.
    std::vector<uint8_t> page(64 * 32, 0x40);
    TRecArrayData packed;
    packed.PackPage(64, 32, page.data());
    TRecArrayData state;
    for (const auto& p : r->Payloads) {
        if (!p || p->MaxEnd() > 65536) continue;
        TRecArrayData copy = *p;
        if (state.Kind != copy.Kind) state.ExpandFrom(copy);
        copy.DiffAgainst(state);
        copy.KeepTouched(state);
        p->FlagTouched(packed);
    }
    TRecArrayData unpacked;
    unpacked.UnpackTouched(packed);
    TObj::NumberObjects(root.get(), 0);
    r->Flush();
    r->WritePayloadStream();
    r->LoadStream(nullptr);
    root.reset();
    // Placeholders the header asked for that no document reader claimed.
    for (ObjIdTable::TSlot& s : ids.Slots) {
        if (!s.Placeholder) continue;
        if (s.Kind == ObjIdTable::skObj) delete static_cast<TObj*>(s.Ptr);
        if (s.Kind == ObjIdTable::skCell) delete static_cast<TValData*>(s.Ptr);
        if (s.Kind == ObjIdTable::skConnector) continue; // never asked for by a recording
    }
    return 0;
}
