// The grid of a table-graph part as comma-separated text: import, export and the filling of the
// grid from a list of fields.
#include "parts/tablegraph/TableObjData.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "model/Convert.h"
#include "model/FileUtil.h"
#include "model/MsgBox.h"
#include "model/SafeWrite.h"
#include "model/StreamText.h"

namespace {

// The whole file; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string& out) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            ok = n == 0;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// The text of a CSV file: what DecodeTextBytes makes of it, and UTF-16LE without a byte-order
// mark (the form ExportCsv writes) when it holds a NUL byte, which text in UTF-8 or CP932 never
// does.
std::string DecodeCsv(const std::string& bytes) {
    const bool marked = bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0 ||
                        bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (!marked && bytes.size() % 2 == 0 && bytes.find('\0') != std::string::npos) return Utf16LeToUtf8(bytes);
    return DecodeTextBytes(bytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Import.

void TTableObjData::ImportCsv(const std::string& fileName) {
    CommitEdit(false);
    std::string bytes;
    if (!ReadWholeFile(fileName, bytes)) {
        ShowErrorBox(CannotOpenText(fileName));
        return;
    }
    ImportCsvBytes(bytes);
}

void TTableObjData::ImportCsvBytes(const std::string& bytes) {
    CommitEdit(false);
    // The text is UTF-8 here: the bytes that matter (quote, comma, CR, LF) are ASCII, and no byte
    // of a multi-byte character is, so the text is read byte by byte.
    const std::string text = DecodeCsv(bytes);
    std::vector<std::string> list;
    std::string field;
    bool quoted = false;
    char lastEnd = 0;      // the line-end byte just taken, 0 after any other byte
    int32_t fields = 0;    // fields of the current row so far
    int32_t rows = 0, widest = 0;
    size_t lineBytes = 0;  // bytes since the last line end
    auto endLine = [&](char c) {
        widest = std::max(widest, ++fields);
        fields = 0;
        if (lastEnd != 0 && lastEnd != c) {
            lastEnd = 0; // the second byte of a CR LF or LF CR pair
            return;
        }
        list.push_back(std::move(field));
        field.clear();
        list.emplace_back("\r");
        ++rows;
        lastEnd = c;
        lineBytes = 0;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (!quoted && (c == '\r' || c == '\n')) {
            endLine(c);
            ++i;
            continue;
        }
        lastEnd = 0;
        ++lineBytes;
        if (c == '"') {
            const bool doubled = i + 1 < n && text[i + 1] == '"';
            // Outside quotes, three quotes open a quoted field that starts with a quote (the
            // form the export gives it); two before anything else stand for one quote.
            const bool opensQuoted = !quoted && doubled && i + 2 < n && text[i + 2] == '"';
            if (doubled && !opensQuoted) {
                field += '"';
                ++lineBytes;
                i += 2;
            } else {
                quoted = !quoted;
                ++i;
            }
            continue;
        }
        if (!quoted && c == ',') {
            list.push_back(std::move(field));
            field.clear();
            ++fields;
        } else {
            field += c;
        }
        ++i;
    }
    if (lineBytes > 0) {
        lastEnd = 0;
        endLine('\n');
    }
    if (rows == 0) {
        rows = 1;
        list.emplace_back("\r");
    }
    SetSize(widest, rows);
    SetCellsFromList(&list, rows, lmRows);
}

void TTableObjData::SetCellsFromList(const std::vector<std::string>* list, int32_t rowCount, TListMode mode) {
    CommitEdit(false);
    bool changed = false;
    if (mode == lmRows && list) {
        rowCount = std::max(rowCount, 1);
        // Rows keep their heights; a new row takes the last height kept before it.
        std::vector<int32_t> heights(static_cast<size_t>(rowCount));
        int32_t last = 16;
        for (size_t i = 0; i < heights.size(); ++i) {
            if (i < RowHeights.size() && RowHeights[i] > 0) last = RowHeights[i];
            heights[i] = last;
        }
        RowHeights = std::move(heights);
        RowCount = rowCount;
        const size_t total = size_t(ColCount) * size_t(RowCount);
        if (Cells.size() != total) {
            Cells.resize(total);
            changed = true;
        }
        size_t at = 0;
        for (int32_t row = 0; row < RowCount && at < list->size(); ++row) {
            for (int32_t col = 0; at < list->size() && (*list)[at] != "\r"; ++col, ++at) {
                if (col >= ColCount) continue;
                std::string& cell = Cells[size_t(row) + size_t(col) * size_t(RowCount)];
                if (cell != (*list)[at]) {
                    cell = (*list)[at];
                    changed = true;
                }
            }
            ++at; // the row's terminator
        }
    } else {
        // No list: every cell emptied; flat: the entries in list order, the rest emptied.
        const size_t given = mode == lmFlat && list ? std::min(list->size(), Cells.size()) : 0;
        for (size_t i = 0; i < Cells.size(); ++i) {
            const std::string& want = i < given ? (*list)[i] : std::string();
            if (Cells[i] != want) {
                Cells[i] = want;
                changed = true;
            }
        }
    }
    if (changed) NotifyCellsChanged();
}

// ---------------------------------------------------------------------------------------------
// Export.

std::string TTableObjData::ExportCsv(const std::string& fileName) {
    CommitEdit(true);
    std::string text;
    for (int32_t row = 0; row < RowCount; ++row) {
        for (int32_t col = 0; col < ColCount; ++col) {
            if (col > 0) text += ',';
            std::string cell = Cell(row, col);
            while (!cell.empty() && uint8_t(cell.back()) <= ' ') cell.pop_back();
            // Line ends are quoted too, so that the field reads back as one cell.
            if (cell.find_first_of("\",\r\n") != std::string::npos)
                text += QuoteCsvField(cell);
            else
                text += cell;
        }
        text += "\r\n";
    }
    if (fileName.empty()) return text;
    // Written beside the target and moved over it only when complete.
    const std::string bytes = Utf8ToUtf16Le(text);
    const bool ok = WriteBytesReplacing(fileName, bytes);
    if (!ok) {
        ShowErrorBox(CannotOpenText(fileName));
        return {};
    }
    return text;
}
