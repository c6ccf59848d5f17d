// Files taken in from outside that are no pictures: ".url" link files (launcher parts), text
// files (CP932, UTF-16 with or without byte-order mark, or RTF) replacing a text part's text
// (CSV and wave files have targets of their own). The first byte picks the reader; the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "model/Obj.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/text/TextObjData.h"
#include "shell/ImportFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    static bool installed = (InstallTextObjKind(), InstallExeObjKind(), true);
    (void)installed;
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    const size_t n = size - 1;
    switch (data[0] % 5) {
    case 0: {
        auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        TObj* part = new TObj(root.get(), "Exe", okExe);
        SetupLauncherFromFile(part, FuzzFile(body, n, ".url"));
        break;
    }
    case 1:
    case 2: {
        auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        TObj* part = new TObj(root.get(), "Txt", okText);
        if (TTextObjData* t = TextObjData(part)) {
            std::string error;
            t->ImportFile(FuzzFile(body, n, data[0] % 5 == 1 ? ".txt" : ".rtf"), &error);
            TKindRect r;
            t->GetContentRect(r);
        }
        break;
    }
    default:
        break;
    }
    FuzzSettle();
    return 0;
}
