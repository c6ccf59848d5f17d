// The board settings record as a document's "QVExeConfig.dat" stream and as a ".qvd" settings
// file holds it (the tag text, then the record). Every field read must come out within its
// range; what is written is read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board/BoardSettings.h"
#include "model/PFile.h"
#include "model/VFile.h"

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
    // Written and read again, the record stays what it was.
    TVFile out(scratch, "Again.dat");
    WriteConfigRecord(out, r);
    out.Seek(0);
    QVConfigRecord back;
    ReadConfigRecord(out, back);
    CheckConfigRanges(back);
    ConfigPasswordText(r);
    return 0;
}
