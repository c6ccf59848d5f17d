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
#include "parts/tablegraph/TableDraw.h"

namespace {

// At most `limit` bytes of the file; false when it cannot be opened or read. `more`: the file
// goes on after them.
bool ReadFileHead(const std::string& path, size_t limit, std::string& out, bool& more) {
    more = false;
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    out.clear();
    char buf[65536];
    bool ok = true;
    for (;;) {
        const size_t want = out.size() < limit ? std::min(sizeof buf, limit - out.size()) : 1;
        const ssize_t n = ::read(fd, buf, want);
        if (n > 0) {
            if (out.size() >= limit) {
                more = true;
                break;
            }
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

// Whether the bytes begin with a byte-order mark (UTF-16LE, UTF-16BE or UTF-8).
bool Marked(const std::string& bytes) {
    return bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0 ||
           bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
}

// The text of a CSV file: what DecodeTextBytes makes of it, and UTF-16LE without a byte-order
// mark (the form ExportCsv writes) when it holds a NUL byte, which text in UTF-8 or CP932 never
// does.
std::string DecodeCsv(const std::string& bytes) {
    if (!Marked(bytes) && bytes.size() % 2 == 0 && bytes.find('\0') != std::string::npos) return Utf16LeToUtf8(bytes);
    return DecodeTextBytes(bytes);
}

// Whether the UTF-16LE bytes of the text begin as a byte-order mark would.
bool StartsLikeAMark(const std::string& text) { return Marked(Utf8ToUtf16Le(text.substr(0, 8))); }

} // namespace

void CutUtf8(std::string& text, size_t bytes) {
    if (text.size() < bytes) return;
    text.resize(bytes);
    // A character the cut left incomplete goes as well.
    size_t lead = text.size();
    while (lead > 0 && text.size() - lead < 4 && (uint8_t(text[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead == 0) return;
    const uint8_t b = uint8_t(text[lead - 1]);
    const size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (text.size() - (lead - 1) < len) text.resize(lead - 1);
}

// ---------------------------------------------------------------------------------------------
// Import.

std::string TTableObjData::CsvCutMessage(const std::string& fileName, int cut) {
    std::string text = "ﾌｧｲﾙ " + fileName + " は表ｸﾞﾗﾌに入りきらないため、一部を読み込みませんでした。\r";
    if (cut & kCsvCutRows) text += "\r・" + std::to_string(kMaxRows + 1) + " 行目から後";
    if (cut & kCsvCutCols) text += "\r・" + std::to_string(kMaxCols + 1) + " 列目から後";
    if (cut & kCsvCutCells) text += "\r・" + std::to_string(kMaxCellBytes) + " ﾊﾞｲﾄを超えるｾﾙの残り";
    if (cut & kCsvCutFile)
        text += "\r・ﾌｧｲﾙの " + std::to_string(kMaxCsvFileBytes / (1024 * 1024)) + " MB から後";
    return text;
}

void TTableObjData::ImportCsv(const std::string& fileName) {
    CommitEdit(false);
    std::string bytes;
    bool more = false;
    if (!ReadFileHead(fileName, size_t(kMaxCsvFileBytes), bytes, more)) {
        ShowErrorBox(CannotOpenText(fileName));
        return;
    }
    const int cut = ImportCsvBytes(bytes) | (more ? kCsvCutFile : 0);
    if (cut != 0) ShowWarningBox(CsvCutMessage(fileName, cut));
}

int TTableObjData::ImportCsvBytes(const std::string& bytes) {
    CommitEdit(false);
    // The text is UTF-8 here: the bytes that matter (quote, comma, CR, LF) are ASCII, and no byte
    // of a multi-byte character is, so the text is read byte by byte.
    const std::string text = DecodeCsv(bytes);
    int cut = 0;
    std::vector<std::string> list;
    std::string field;
    bool quoted = false;
    bool started = false;  // the current field has begun (a byte or an opening quote)
    bool stop = false;     // the grid is full: the rest is not read
    char lastEnd = 0;      // the line-end byte just taken, 0 after any other byte
    int32_t fields = 0;    // fields of the current row so far
    int32_t rows = 0, widest = 0;
    size_t lineBytes = 0;  // bytes since the last line end
    auto add = [&](char c) {
        if (field.size() < size_t(kMaxCellBytes))
            field += c;
        else
            cut |= kCsvCutCells;
    };
    auto endField = [&] {
        if (field.size() >= size_t(kMaxCellBytes)) CutUtf8(field, size_t(kMaxCellBytes));
        if (fields < kMaxCols)
            list.push_back(std::move(field));
        else
            cut |= kCsvCutCols;
        ++fields;
        field.clear();
        started = false;
    };
    auto endLine = [&](char c) {
        if (lastEnd != 0 && lastEnd != c) {
            lastEnd = 0; // the second byte of a CR LF or LF CR pair
            return;
        }
        if (rows >= kMaxRows) {
            cut |= kCsvCutRows;
            stop = true;
            return;
        }
        endField();
        widest = std::max(widest, fields);
        fields = 0;
        list.emplace_back("\r");
        ++rows;
        lastEnd = c;
        lineBytes = 0;
    };
    const size_t n = text.size();
    for (size_t i = 0; i < n && !stop;) {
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
            if (quoted && doubled) {
                add('"'); // a doubled quote inside a quoted field is one quote
                ++lineBytes;
                i += 2;
            } else if (quoted) {
                quoted = false; // the closing quote
                ++i;
            } else if (!started) {
                quoted = true; // a quote that starts a field opens a quoted field ("" is empty)
                started = true;
                ++i;
            } else if (doubled) {
                add('"'); // two quotes inside an unquoted field stand for one
                ++lineBytes;
                i += 2;
            } else {
                quoted = true; // a quote inside an unquoted field opens quoted text
                ++i;
            }
            continue;
        }
        if (!quoted && c == ',') {
            endField();
        } else {
            add(c);
            started = true;
        }
        ++i;
    }
    if (lineBytes > 0 && !stop) {
        lastEnd = 0;
        endLine('\n');
    }
    if (rows == 0) {
        rows = 1;
        list.emplace_back("\r");
    }
    SetSize(widest, rows);
    SetCellsFromList(&list, rows, lmRows);
    return cut;
}

void TTableObjData::SetCellsFromList(const std::vector<std::string>* list, int32_t rowCount, TListMode mode) {
    CommitEdit(false);
    bool changed = false;
    if (mode == lmRows && list) {
        rowCount = std::clamp(rowCount, 1, kMaxRows);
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
            // Line ends are quoted too, so that the field reads back as one cell; and so is a
            // first field whose first bytes in the file would read as a byte-order mark (a cell
            // starting with U+FFFE, U+FEFF, or U+BBEF and U+00BF), which made the whole file
            // read in another encoding.
            if (cell.find_first_of("\",\r\n") != std::string::npos || (text.empty() && StartsLikeAMark(cell)))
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
