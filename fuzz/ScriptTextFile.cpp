// Bytes of a script text file through the decoder and the line splitter: the text is always
// well-formed UTF-8 and no line holds a line break.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/Prog.h"
#include "script/ScriptTextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string text = DecodeScriptTextFile(bytes);
    // Well-formed text survives a round trip through UTF-16 unchanged.
    if (FromUtf16(ToUtf16(text)) != text) std::abort();
    size_t total = 0;
    for (const std::string& line : SplitTextLines(text)) {
        if (line.find_first_of("\r\n") != std::string::npos) std::abort();
        total += line.size();
    }
    if (total > text.size()) std::abort();
    return 0;
}
