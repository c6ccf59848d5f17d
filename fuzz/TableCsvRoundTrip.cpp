// The CSV file a table-graph part writes, read back by its import: any grid of cells (quotes,
// commas, line ends, blanks, any character) must come back as the same grid, each cell without
// its trailing blanks (which the export drops).
//
// Input: byte 0 the columns, byte 1 the rows, then the cells' text, column by column down each
// row, as tokens: most bytes pick a character that matters to CSV or a few others, F0-FE take the
// next two bytes as a character (U+0080 to U+FFFF, not a surrogate), FF ends the cell.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableObjData.h"

namespace {

void PutUtf8(std::string& s, uint32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | c >> 6);
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | c >> 12);
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

std::string Trimmed(std::string c) {
    while (!c.empty() && uint8_t(c.back()) <= ' ') c.pop_back();
    return c;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 16)) return 0;
    static bool installed = (InstallTableObjKind(), true);
    (void)installed;
    // Mostly small grids; the most columns or the most rows the part allows now and then. The
    // two limits are separate: a grid at both at once costs a hundred times a run and reaches
    // nothing more, so the row limit is taken with a small column count only.
    const int32_t cols = data[0] == 0xFF ? TTableObjData::kMaxCols : 1 + data[0] % 12;
    const int32_t rows = data[1] == 0xFF && data[0] != 0xFF ? TTableObjData::kMaxRows : 1 + data[1] % 24;
    static const char* const tokens[] = {"\"", ",", "\r", "\n", " ", "\t", "a", "Z", "0", "-", "\"\"", "\r\n",
                                         "あ", "表", "ｱ", "=", ";", "'", "\\", "\x1F", "e+9"};
    constexpr size_t kTokens = sizeof tokens / sizeof tokens[0];
    std::vector<std::string> cells(size_t(cols) * size_t(rows));
    size_t cell = 0;
    for (size_t at = 2; at < size && cell < cells.size(); ++at) {
        const uint8_t b = data[at];
        if (b == 0xFF) {
            ++cell;
        } else if (b >= 0xF0 && at + 2 < size) {
            const uint32_t c = 0x80 + (uint32_t(data[at + 1]) << 8 | data[at + 2]) % (0x10000 - 0x80);
            if (c < 0xD800 || c > 0xDFFF) PutUtf8(cells[cell], c);
            at += 2;
        } else {
            cells[cell] += tokens[b % kTokens];
        }
    }
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    TObj* part = new TObj(root.get(), "T", okTable);
    TTableObjData* d = TableObjData(part);
    d->SetSize(cols, rows);
    if (d->ColCount != cols || d->RowCount != rows || d->Cells.size() != cells.size()) std::abort();
    // Cells lie column by column.
    for (int32_t c = 0; c < cols; ++c)
        for (int32_t r = 0; r < rows; ++r) d->Cells[size_t(r) + size_t(c) * size_t(rows)] = cells[size_t(r) * size_t(cols) + size_t(c)];

    const std::string path = FuzzFile(nullptr, 0, ".csv");
    d->ExportCsv(path);
    d->ImportCsv(path);
    if (d->ColCount != cols || d->RowCount != rows) std::abort();
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            if (d->Cell(r, c) != Trimmed(cells[size_t(r) * size_t(cols) + size_t(c)])) std::abort();
    return 0;
}
