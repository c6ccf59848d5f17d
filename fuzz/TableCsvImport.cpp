// CSV import from arbitrary bytes into a table-graph part. The grid must stay whole and within
// its limits (rows, columns, cell bytes), and the file the export writes of it must read back as
// the same grid (cells without their trailing blanks, which the export drops).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "model/Obj.h"
#include "model/StreamText.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

std::vector<std::string> Trimmed(const std::vector<std::string>& cells) {
    std::vector<std::string> out = cells;
    for (std::string& c : out)
        while (!c.empty() && uint8_t(c.back()) <= ' ') c.pop_back();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static bool installed = (InstallTableObjKind(), true);
    (void)installed;
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    TObj* part = new TObj(root.get(), "T", okTable);
    TTableObjData* d = TableObjData(part);
    d->ImportCsvBytes(std::string(reinterpret_cast<const char*>(data), size));
    if (d->ColCount < 1 || d->ColCount > TTableObjData::kMaxCols || d->RowCount < 1 ||
        d->RowCount > TTableObjData::kMaxRows ||
        std::any_of(d->Cells.begin(), d->Cells.end(),
                    [](const std::string& c) { return c.size() > size_t(TTableObjData::kMaxCellBytes); }) ||
        d->Cells.size() != size_t(d->ColCount) * size_t(d->RowCount) ||
        d->RowHeights.size() != size_t(d->RowCount) || d->ColWidths.size() != size_t(d->ColCount))
        std::abort();
    const std::vector<std::string> want = Trimmed(d->Cells);
    const int32_t cols = d->ColCount, rows = d->RowCount;
    const std::string file = Utf8ToUtf16Le(d->ExportCsv(""));
    // A first cell that starts with a character whose bytes look like a byte-order mark is read
    // as one: no comparison then.
    if (file.compare(0, 2, "\xFF\xFE") == 0 || file.compare(0, 2, "\xFE\xFF") == 0 ||
        file.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return 0;
    d->ImportCsvBytes(file);
    if (d->ColCount != cols || d->RowCount != rows || d->Cells != want) std::abort();
    return 0;
}
