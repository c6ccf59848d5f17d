// Shortcut files and number texts from outside: the readers must never over-read or crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "model/Convert.h"
#include "model/Shortcutfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ShortcutRecord r;
    ParseShortcutBytes(r, data, size);
    std::string text(reinterpret_cast<const char*>(data), size);
    double v = TextToNumber(text);
    FormatSignificant(v, static_cast<int>(size % 65) - 32, static_cast<int>(size % 7));
    FormatByPattern(v, text.substr(0, 64));
    ValidateObjName(text, false);
    ExpandTabs(text);
    FindGraphKeyword(text);
    return 0;
}
