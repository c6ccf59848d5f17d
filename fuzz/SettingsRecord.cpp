// The board settings record as a document's "QVExeConfig.dat" stream and as a ".qvd" settings
// file holds it (the tag text, then the record). Every field read must come out within its
// range, and what is written must read as a record that writes the same bytes again (writing
// marks the record's version, so the first write is the fixed point, not the input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/BoardSettings.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace {

// The record as written, and the record that these bytes read back as.
std::string Written(TPFile& scratch, const char* name, const QVConfigRecord& r, QVConfigRecord& back) {
    TVFile out(scratch, name);
    WriteConfigRecord(out, r);
    std::string bytes(size_t(out.Size()), '\0');
    out.Seek(0);
    if (!bytes.empty()) out.Read(bytes.data(), int32_t(bytes.size()));
    out.Seek(0);
    ReadConfigRecord(out, back);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TPFile scratch("");
    TVFile s(scratch, "TmpQVExeConfig.dat");
    if (size > 0) s.Write(data, int32_t(size));
    // As a settings file: the tag first (a file without it is not read further).
    s.Seek(0);
    const bool tagged = s.ReadString().rfind(kSettingsFileTagStart, 0) == 0;
    if (!tagged) s.Seek(0);
    QVConfigRecord r;
    ReadConfigRecord(s, r);
    CheckConfigRanges(r);
    // Written and read again, the record writes the same bytes and keeps within its ranges.
    QVConfigRecord back, again;
    const std::string first = Written(scratch, "Again.dat", r, back);
    CheckConfigRanges(back);
    if (Written(scratch, "Twice.dat", back, again) != first) std::abort();
    if (!(again == back)) std::abort();
    ConfigPasswordText(r);
    return 0;
}
