// A table-graph part whose record "!0" comes from arbitrary bytes (all but the first): the part
// reads it (its grid within the limits), takes a property named by the first byte, is written
// (also in the export form), read again and written again, which must give the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "model/Convert.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

std::string Bytes(TVFile& f) {
    std::string out(size_t(f.Size()), '\0');
    f.Seek(0);
    if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    static bool installed = (InstallTableObjKind(), true);
    (void)installed;
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    {
        TVFile f(root->Container, "Doc/T!0");
        f.Clear();
        if (size > 1) f.Write(data + 1, int32_t(size - 1));
    }
    TObj* part = new TObj(root.get(), "T", okTable);
    TTableObjData* d = TableObjData(part);
    // Whatever the record says, the grid stays within its limits before anything is sized from it.
    if (!d || d->Cells.size() != size_t(d->ColCount) * size_t(d->RowCount) || d->ColCount > TTableObjData::kMaxCols ||
        d->RowCount > TTableObjData::kMaxRows || d->RowHeights.size() != size_t(d->RowCount))
        std::abort();

    // One property, on every series or on one that may not be there.
    const int key = data[0] % 83;
    const int index = (data[0] >> 7) ? -1 : int(data[0] % 3);
    try {
        d->SetProperty(GraphKeyword(key), index, std::to_string(int(data[0]) * 37 - 400));
    } catch (const std::out_of_range&) {
    }
    int handled = 0;
    d->GetProperty("rowatmouse", 0, handled);
    part->PagePos = data[0] / 97.0;
    d->OnPageChanged();
    d->UsesImageObj("a");
    d->ScaleSizes(0.5);
    d->ExportCsv("");

    TVFile out(root->Container, "export");
    ExportMode = 1;
    d->WriteRecord(out);
    ExportMode = 0;

    d->Save();
    std::string first;
    {
        TVFile f(root->Container, "Doc/T!0");
        first = Bytes(f);
    }
    TTableObjData again(part);
    again.Save();
    TVFile f(root->Container, "Doc/T!0");
    if (Bytes(f) != first) std::abort();
    return 0;
}
