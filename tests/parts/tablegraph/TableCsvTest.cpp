// Table-graph parts: CSV import and export.
#include <unistd.h>

#include <filesystem>

#include "TableFixture.h"
#include "model/Image.h"
#include "model/ObjTransform.h"
#include "model/StreamText.h"

namespace {

class TableCsv : public TablePart {
  protected:
    void SetUp() override {
        TablePart::SetUp();
        Dir = std::filesystem::temp_directory_path() / ("pictavo-csv-" + std::to_string(getpid()));
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override {
        std::filesystem::remove_all(Dir);
        TablePart::TearDown();
    }
    // The grid row by row.
    std::vector<std::vector<std::string>> Table() const {
        std::vector<std::vector<std::string>> g(size_t(Data->RowCount));
        for (int32_t r = 0; r < Data->RowCount; ++r)
            for (int32_t c = 0; c < Data->ColCount; ++c) g[size_t(r)].push_back(Data->Cell(r, c));
        return g;
    }
    std::string Dir;
};

using Grid = std::vector<std::vector<std::string>>;

TEST_F(TableCsv, ImportCases) {
    std::string wide;
    for (int i = 1; i <= 120; ++i) wide += (i > 1 ? "," : "") + std::to_string(i);
    struct Case {
        const char* what;
        std::string bytes;
        Grid want;
    } cases[] = {
        {"empty file", "", {{""}}},
        {"short second row", "a,b\r\nc,\r\n", {{"a", "b"}, {"c", ""}}},
        {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
        {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
        {"CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
        {"CR CR", "a,b\r\rc,d\r", {{"a", "b"}, {"", ""}, {"c", "d"}}},
        {"LF LF", "a\n\nb", {{"a"}, {""}, {"b"}}},
        {"quoted comma", "\"x,y\",z\r\n", {{"x,y", "z"}}},
        {"doubled quote", "\"say \"\"hi\"\"\"\r\n", {{"say \"hi\""}}},
        // Quoted fields as RFC 4180 has them: a quote that starts a field opens it, so two
        // quotes there are an empty field (and whatever follows them joins it).
        {"two quotes first", "\"\"x\r\n", {{"x"}}},
        {"empty quoted fields", "\"\",\"a\",\"\"\r\n\"\",\"\",\"\"\r\n", {{"", "a", ""}, {"", "", ""}}},
        {"quoted field of one quote", "\"\"\"\"\r\n", {{"\""}}},
        {"quoted field starting with a quote", "\"\"\"x\"\r\n", {{"\"x"}}},
        {"two quotes inside an unquoted field", "a\"\"b\r\n", {{"a\"b"}}},
        {"lone CR in a quoted field", "\"a\rb\",c\r\nd,e\r\n", {{"a\rb", "c"}, {"d", "e"}}},
        {"lone CR in a quoted field, CR ends", "\"a\rb\",c\rd,e\r", {{"a\rb", "c"}, {"d", "e"}}},
        {"CR LF in a quoted field", "\"a\r\nb\"\r\n\"\"\r\n", {{"a\r\nb"}, {""}}},
        {"quote-all, as Python writes it", "\"1\",\"\",\"x\r\"\r\n\"\",\"2\",\"\"\r\n",
         {{"1", "", "x\r"}, {"", "2", ""}}},
        {"quoted line end", "\"1\r\n2\",3\r\n", {{"1\r\n2", "3"}}},
        {"line end after closing quote", "\"a\"\nb", {{"a"}, {"b"}}},
        {"last line unended", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}},
        {"UTF-8 with mark", "\xEF\xBB\xBF名前,値\r\n", {{"名前", "値"}}},
        {"UTF-8", "名前,値\r\n", {{"名前", "値"}}},
        {"CP932", "\x96\xBC\x91\x4F,\x92\x6C\r\n", {{"名前", "値"}}},
        {"UTF-16 with mark", std::string("\xFF\xFE", 2) + Utf8ToUtf16Le("名,a\r\n"), {{"名", "a"}}},
    };
    for (const Case& c : cases) {
        const std::string path = Dir + "/in.csv";
        WriteFileBytes(path, c.bytes);
        Data->ImportCsv(path);
        EXPECT_EQ(Table(), c.want) << c.what;
        EXPECT_EQ(Data->Cells.size(), size_t(Data->ColCount) * size_t(Data->RowCount)) << c.what;
    }
    EXPECT_TRUE(Dialogs.messages.empty()); // nothing was left out of these
}

// A file saved by a spreadsheet with every field quoted: "" for the empty cells, CR LF line
// ends, a line end and a comma inside quoted cells.
TEST_F(TableCsv, AQuoteAllFileKeepsItsEmptyCells) {
    Data->ImportCsv(std::string(PICTAVO_TEST_DATA) + "/tablegraph/quote_all.csv");
    EXPECT_EQ(Table(), (Grid{{"名前", "点数", "メモ"},
                             {"山田", "80", ""},
                             {"佐藤", "", "遅刻, 早退"},
                             {"", "95", "改行\nあり"},
                             {"鈴木", "70", "say \"hi\""},
                             {"", "", ""}}));
    EXPECT_TRUE(Dialogs.messages.empty());
}

// What does not fit a grid is left out, and the message says what: rows after the 999th (the
// rest of the file is not even read), columns after the 100th, the bytes of a cell after the
// limit (never inside a character).
TEST_F(TableCsv, AnImportCutToTheGridsLimitsSaysSo) {
    auto warnings = [&] {
        const std::vector<std::string> out = Messages(TMsgDlgType::Warning);
        Dialogs.messages.clear();
        return out;
    };
    std::string wide;
    for (int i = 1; i <= 120; ++i) wide += (i > 1 ? "," : "") + std::to_string(i);
    WriteFileBytes(Dir + "/wide.csv", wide + "\r\n");
    Data->ImportCsv(Dir + "/wide.csv");
    EXPECT_EQ(Data->ColCount, 100);
    EXPECT_EQ(Data->Cell(0, 99), "100");
    EXPECT_EQ(warnings(), (std::vector<std::string>{TTableObjData::CsvCutMessage(Dir + "/wide.csv", TTableObjData::kCsvCutCols)}));

    std::string tall;
    for (int i = 0; i < 100000; ++i) tall += std::to_string(i) + "\n";
    WriteFileBytes(Dir + "/tall.csv", tall);
    Data->ImportCsv(Dir + "/tall.csv");
    EXPECT_EQ(Data->RowCount, 999);
    EXPECT_EQ(Data->RowHeights.size(), 999u);
    EXPECT_EQ(Data->Cells.size(), 999u);
    EXPECT_EQ(Data->Cell(998, 0), "998");
    EXPECT_EQ(warnings(), (std::vector<std::string>{TTableObjData::CsvCutMessage(Dir + "/tall.csv", TTableObjData::kCsvCutRows)}));
    // Exactly 999 lines fit, and say nothing.
    tall.clear();
    for (int i = 0; i < 999; ++i) tall += std::to_string(i) + "\r\n";
    WriteFileBytes(Dir + "/fits.csv", tall);
    Data->ImportCsv(Dir + "/fits.csv");
    EXPECT_EQ(Data->RowCount, 999);
    EXPECT_TRUE(warnings().empty());

    // A cell of 5 MB keeps its first 4096 bytes; a two-byte character across the limit goes.
    const std::string big = "a" + std::string(5 << 20, 'x');
    const std::string accented = std::string(4095, 'y') + "é" + "z";
    WriteFileBytes(Dir + "/big.csv", big + ",\"" + accented + "\"\r\nnext,row\r\n");
    Data->ImportCsv(Dir + "/big.csv");
    ASSERT_EQ(Data->RowCount, 2);
    EXPECT_EQ(Data->Cell(0, 0), big.substr(0, 4096));
    EXPECT_EQ(Data->Cell(0, 1), std::string(4095, 'y'));
    EXPECT_EQ(Data->Cell(1, 1), "row");
    EXPECT_EQ(warnings(), (std::vector<std::string>{TTableObjData::CsvCutMessage(Dir + "/big.csv", TTableObjData::kCsvCutCells)}));
    EXPECT_TRUE(Errors().empty());
}

// An import makes a part a board can show: 800 rows of 100 cells give a part within 2048
// pixels a side, whose picture (and everything the import keeps) stays far below 100 MB.
TEST_F(TableCsv, ALargeImportMakesAPartABoardCanShow) {
    std::string text;
    for (int r = 0; r < 800; ++r)
        for (int c = 0; c < 100; ++c) text += std::to_string(r * 100 + c) + (c == 99 ? "\r\n" : ",");
    WriteFileBytes(Dir + "/big.csv", text);
    const TKindInfo* kind = KindForExtension(".csv");
    ASSERT_TRUE(kind && kind->Import);
    std::unique_ptr<TObj> part(kind->Import(TKindImport{Dir + "/big.csv", "big", ".csv", {}}));
    ASSERT_TRUE(part);
    TTableObjData* d = TableObjData(part.get());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->ColCount, 100);
    EXPECT_EQ(d->RowCount, 800);
    EXPECT_EQ(d->Cell(799, 99), "79999");
    EXPECT_LE(part->Width, 2048);
    EXPECT_LE(part->Height, 2048);
    EXPECT_GT(part->Width, 0);
    TImg target(0, 0, 64, 64);
    TKindDrawArgs a;
    a.Target = &target;
    const ObjTransform xf;
    a.Transform = &xf;
    d->Draw(a);
    int64_t bytes = int64_t(d->Shown.Width) * d->Shown.Height * 4 * 2; // the picture and its cache
    for (const std::string& cell : d->Cells) bytes += int64_t(sizeof cell + cell.capacity());
    EXPECT_GT(d->Shown.Width, 0);
    EXPECT_LT(bytes, int64_t(100) << 20);
    EXPECT_TRUE(Dialogs.messages.empty());
}

TEST_F(TableCsv, ImportReportsOnceAndAnUnopenableFileOnce) {
    WriteFileBytes(Dir + "/in.csv", "1,2\r\n3,4\r\n");
    Recorder.changes = 0;
    Data->ImportCsv(Dir + "/in.csv");
    // The resize and the filling each report the change of the cells once.
    EXPECT_EQ(Recorder.changes, 2);
    Recorder.changes = 0;
    Data->ImportCsv(Dir + "/in.csv"); // the same grid again: nothing changed
    EXPECT_EQ(Recorder.changes, 0);
    Data->ImportCsv(Dir + "/missing.csv");
    Data->ImportCsv(Dir); // a folder
    EXPECT_EQ(Table(), (Grid{{"1", "2"}, {"3", "4"}}));
    ASSERT_EQ(Errors().size(), 2u);
    EXPECT_EQ(Errors()[0], "ﾌｧｲﾙ " + Dir + "/missing.csv が開けません。");
}

TEST_F(TableCsv, ExportTextAndFileBytes) {
    Data->SetSize(2, 2);
    EXPECT_EQ(Data->ExportCsv(""), ",\r\n,\r\n");
    ASSERT_FALSE(Data->ExportCsv(Dir + "/empty.csv").empty());
    EXPECT_EQ(FileBytes(Dir + "/empty.csv"), std::string(",\0\r\0\n\0,\0\r\0\n\0", 12));
    Data->Cells = {"a,b", "trail  \t", "say \"hi\"", "1\n2"}; // column by column
    EXPECT_EQ(Data->ExportCsv(""), "\"a,b\",\"say \"\"hi\"\"\"\r\ntrail,\"1\n2\"\r\n");
    // A file that cannot be made: the message and no text.
    EXPECT_EQ(Data->ExportCsv(Dir + "/no/such/folder.csv"), "");
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0], "ﾌｧｲﾙ " + Dir + "/no/such/folder.csv が開けません。");
}

TEST_F(TableCsv, ExportedFileReadsBackTheSame) {
    Data->SetSize(3, 3);
    Data->Cells = {"名前", "カンマ,入り", "\"引用\"", "改行\r\nあり", "", "\"", "a\"\"b", "LF\nだけ", "末尾"};
    const Grid before = Table();
    ASSERT_FALSE(Data->ExportCsv(Dir + "/out.csv").empty());
    Data->SetSize(1, 1);
    Data->ImportCsv(Dir + "/out.csv");
    EXPECT_EQ(Table(), before);
}

// A first cell whose first characters, written as UTF-16LE, look like a byte-order mark (FE FF,
// FF FE, EF BB BF) is quoted, so that the file reads back in its own encoding; before, the file
// read as UTF-16BE or UTF-8 and the grid came back as one cell of other characters.
TEST_F(TableCsv, AFirstCellThatLooksLikeAByteOrderMarkReadsBack) {
    const struct {
        const char* first;
        bool quoted;
    } cases[] = {{"\uFFFE0", true}, {"\uFEFFa", true}, {"\uBBEF\u00BFx", true}, {"\uBBEFx", false}, {"表", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Data->SetSize(3, 2);
        Data->Cells = {c.first, "b", "\uFFFE", "d", "e", "f"}; // column by column
        const Grid before = Table();
        const std::string text = Data->ExportCsv(Dir + "/mark.csv");
        EXPECT_EQ(text.rfind("\"", 0) == 0, c.quoted) << text;
        Data->SetSize(1, 1);
        Data->ImportCsv(Dir + "/mark.csv");
        EXPECT_EQ(Table(), before);
    }
}

TEST_F(TableCsv, CellsFromAListInItsModes) {
    Data->SetSize(2, 2);
    // Rows mode: rows keep their heights; a new row takes the last height kept.
    Data->RowHeights = {20, 0};
    const std::vector<std::string> rows = {"a", "b", "extra", "\r", "c", "\r", "d", "e", "\r"};
    Recorder.changes = 0;
    Data->SetCellsFromList(&rows, 3, TTableObjData::lmRows);
    EXPECT_EQ(Table(), (Grid{{"a", "b"}, {"c", ""}, {"d", "e"}}));
    EXPECT_EQ(Data->RowHeights, (std::vector<int32_t>{20, 20, 20}));
    EXPECT_EQ(Recorder.changes, 1);
    // Flat: the entries in list order, the rest emptied; no list: every cell emptied.
    const std::vector<std::string> flat = {"1", "2"};
    Data->SetCellsFromList(&flat, 0, TTableObjData::lmFlat);
    EXPECT_EQ(Data->Cells, (std::vector<std::string>{"1", "2", "", "", "", ""}));
    Data->SetCellsFromList(nullptr, 0, TTableObjData::lmClear);
    EXPECT_EQ(Data->Cells, (std::vector<std::string>(6)));
    Recorder.changes = 0;
    Data->SetCellsFromList(nullptr, 0, TTableObjData::lmClear); // nothing to change
    EXPECT_EQ(Recorder.changes, 0);
}

} // namespace
