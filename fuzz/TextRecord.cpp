// Text part records from hostile bytes, as a document delivers them: the part reads its record
// (with the RTF inside it), measures its content, reads it again and writes it back.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "model/Obj.h"
#include "model/VFile.h"
#include "parts/text/TextObjData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    static bool installed = (InstallTextObjKind(), true);
    (void)installed;
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    {
        TVFile f(root->Container, "Doc/Txt!0");
        f.Write(data, int32_t(size));
    }
    TObj* part = new TObj(root.get(), "Txt", okText);
    if (TTextObjData* t = TextObjData(part)) {
        TKindRect r;
        t->GetContentRect(r);
        t->Reload();
        t->Save();
    }
    root.reset();
    FuzzSettle();
    return 0;
}
