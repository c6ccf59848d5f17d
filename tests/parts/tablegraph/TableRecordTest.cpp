// Table-graph parts: defaults, the stored record with its versions, the export form, the render
// cache and the golden record files.
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "TableFixture.h"
#include "model/PFile.h"

namespace {

// A little-endian int32 of a byte string.
int32_t Le32(const std::string& b, size_t at) {
    return int32_t(uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
                   uint32_t(uint8_t(b[at + 3])) << 24);
}

TEST_F(TablePart, WithoutARecordThePartHasTheDefaults) {
    EXPECT_EQ(Data->ColCount, 2);
    EXPECT_EQ(Data->RowCount, 5);
    EXPECT_EQ(Data->ColWidths, (std::vector<int32_t>{64, 64}));
    EXPECT_EQ(Data->RowHeights, (std::vector<int32_t>(5, 16)));
    EXPECT_EQ(Data->Cells, (std::vector<std::string>(10)));
    ASSERT_EQ(Data->Series.size(), 1u);
    EXPECT_TRUE(Data->RenderDirty);
    EXPECT_EQ(Data->CurRow, -1);
    EXPECT_EQ(Data->LastPagePos, -1.0);
    EXPECT_TRUE(Errors().empty());

    // Every byte of the default header and series at its offset.
    uint8_t h[TableGraphHeader::kSize];
    Data->Header.ToBytes(h);
    uint8_t want[TableGraphHeader::kSize] = {};
    want[72] = 12;                                    // FontSize
    want[100] = want[101] = want[102] = 0xFF;         // BackColor1 0xFFFFFF
    want[172] = want[173] = want[174] = want[175] = 1; // frame, axis, h and v line types
    EXPECT_EQ(std::memcmp(h, want, sizeof h), 0);

    uint8_t s[TableGraphSeries::kSize];
    Data->Series[0]->ToBytes(s);
    uint8_t ws[TableGraphSeries::kSize] = {};
    ws[28] = 1;                                       // WallType
    ws[32] = ws[33] = ws[34] = 0xFF;                  // WallColor1
    ws[112] = 0xFF;                                   // LineColorE 0x0000FF
    ws[116] = 1;                                      // LineWidth
    ws[124] = 0xFF;                                   // ImgColorS 0x0000FF
    ws[130] = 0xFF;                                   // ImgColorE 0xFF0000
    ws[132] = 4;                                      // ImgSize
    ws[201] = 1;                                      // ChangeColor2
    ws[204] = 1;                                      // InputEnableMode
    ws[269] = ws[501] = 12;                           // XTitleSize, YTitleSize
    ws[430] = 1;                                      // XScaleAlign
    ws[432] = ws[664] = 100;                          // XDispEPos, YDispEPos
    ws[662] = 2;                                      // YScaleAlign
    EXPECT_EQ(std::memcmp(s, ws, sizeof s), 0);
}

TEST_F(TablePart, FieldsSitAtTheirOffsets) {
    TableGraphHeader h;
    h.Version = 0x01020304;
    h.FontName.Set("ab");
    h.FontColor = 0xA1A2A3;
    h.BackType = -2;
    h.BackName.Set("名");
    h.SubLineType = 7;
    h.SubLineColor = 0xC0FFEE;
    h.VSubLineCount = 9;
    uint8_t b[TableGraphHeader::kSize];
    h.ToBytes(b);
    EXPECT_EQ(Le32(std::string(reinterpret_cast<char*>(b), sizeof b), 0), 0x01020304);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b) + 4, 3), std::string("ab\0", 3));
    EXPECT_EQ(b[68], 0xA3);
    EXPECT_EQ(b[96], 0xFE);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b) + 108, 2), "\x96\xBC"); // 名 in CP932
    EXPECT_EQ(b[176], 7);
    EXPECT_EQ(b[196], 0xEE);
    EXPECT_EQ(b[206], 9);

    TableGraphSeries s;
    s.SelectCol = 5;
    s.WallName.Set("w");
    s.InputEnableMode = 3;
    s.XTitle.Set("x");
    s.XTitleSize = -1;
    s.XScaleFmt.Set("f");
    s.XHideLattice = 1;
    s.YTitle.Set("y");
    s.YScaleFmt.Set("g");
    s.YHideLattice = 1;
    uint8_t r[TableGraphSeries::kSize];
    s.ToBytes(r);
    EXPECT_EQ(r[24], 5);
    EXPECT_EQ(r[40], 'w');
    EXPECT_EQ(r[204], 3);
    EXPECT_EQ(r[205], 'x');
    EXPECT_EQ(r[269], 0xFF);
    EXPECT_EQ(r[366], 'f');
    EXPECT_EQ(r[436], 1);
    EXPECT_EQ(r[437], 'y');
    EXPECT_EQ(r[598], 'g');
    EXPECT_EQ(r[668], 1);
    // And back.
    TableGraphSeries t;
    t.FromBytes(r);
    EXPECT_EQ(t.XTitleSize, -1);
    EXPECT_EQ(t.YScaleFmt.Get(), "g");
}

TEST_F(TablePart, Version320RecordReadsAndWritesItsOwnBytes) {
    const std::string v320 = Golden("v320.bin");
    ASSERT_FALSE(v320.empty());
    TVFile f = Record();
    PutStream(f, v320);
    auto d = Reread();
    EXPECT_EQ(d->ColCount, 2);
    EXPECT_EQ(d->RowCount, 2);
    EXPECT_EQ(d->ColWidths, (std::vector<int32_t>{70, 64}));
    EXPECT_EQ(d->RowHeights, (std::vector<int32_t>{16, 20}));
    EXPECT_EQ(d->Cell(0, 0), "名前");
    EXPECT_EQ(d->Cell(1, 0), "a,b");
    EXPECT_EQ(d->Cell(1, 1), "12");
    EXPECT_EQ(d->Header.FontName.Get(), "ＭＳ ゴシック");
    EXPECT_EQ(d->Header.FontSize, 14);
    // The margin fields come apart: settings in the header, live margins beside it.
    EXPECT_EQ(d->Header.LeftOff, 10);
    EXPECT_EQ(d->Header.BottomOff, 20);
    EXPECT_EQ(d->PlotMargin[0], 5);
    EXPECT_EQ(d->PlotMargin[3], 7);
    ASSERT_EQ(d->Series.size(), 2u);
    EXPECT_EQ(d->Series[0]->LineType, 2); // no fix-ups for a current record
    EXPECT_EQ(d->Series[1]->YMax.Get(), "50");
    EXPECT_EQ(d->Series[0]->YTitle.Get(), std::string(64, 'x')); // a full array, no NUL
    EXPECT_EQ(d->ExtraValue, 7);
    EXPECT_EQ(d->ExtraText, "extra");
    d->Save();
    TVFile g = Record();
    EXPECT_EQ(StreamBytes(g), v320);
    // Outside Save the header never carries the live half.
    EXPECT_EQ(d->Header.LeftOff, 10);
}

TEST_F(TablePart, OlderRecordsGetTheirFixUps) {
    // 305: no extra value and text, the fix-ups applied, written again as 320.
    EXPECT_EQ(Rewrite(Golden("v305.bin")), Golden("v305_saved.bin"));
    // 310 reads the extra value and text and still gets the fix-ups.
    std::string v310 = Golden("v320.bin");
    const size_t header = 12 + 16 + 8 + 7 + 4 + 6; // reserved, counts, sizes, the four cells
    v310[header] = '\x36'; // the header's version word: 0x136 = 310
    v310[header + 1] = '\x01';
    TVFile f = Record();
    PutStream(f, v310);
    auto d = Reread();
    EXPECT_EQ(d->Header.Version, 310);
    EXPECT_EQ(d->Series[0]->LineType, 0);
    EXPECT_EQ(d->Series[1]->YHideScale, 1);
    EXPECT_EQ(d->Series[1]->YMax.Get(), "");
    EXPECT_EQ(d->ExtraValue, 7);
    EXPECT_EQ(d->ExtraText, "extra");
}

TEST_F(TablePart, DefaultsReplaceWhatARecordCannotHold) {
    const std::string v320 = Golden("v320.bin");
    const size_t header = 12 + 16 + 8 + 7 + 4 + 6; // reserved, counts, sizes, the four cells
    struct Case {
        const char* what;
        std::string record;
        bool cellsKept, damaged;
    } cases[] = {
        // Below version 300: cells and sizes stay, header and series are the defaults.
        {"version 299", [&] { std::string r = v320; r[header] = '\x2B'; r[header + 1] = '\x01'; return r; }(), true, false},
        // More than 100 series: the same.
        {"101 series", [&] { std::string r = v320; r[header + 208] = 101; return r; }(), true, false},
        // More columns than a grid may have, or more cells than the stream holds: damage.
        {"101 columns", [&] { std::string r = v320; r[4] = 101; return r; }(), false, true},
        {"rows beyond the stream", [&] { std::string r = v320; r[8] = r[9] = r[10] = '\x7F'; return r; }(), false, true},
        {"cut short", v320.substr(0, 20), false, true},
    };
    for (const Case& c : cases) {
        Dialogs.messages.clear();
        TVFile f = Record();
        PutStream(f, c.record);
        auto d = Reread();
        EXPECT_EQ(d->Cell(0, 0), c.cellsKept ? "名前" : "") << c.what;
        EXPECT_EQ(d->ColCount, c.cellsKept ? 2 : 2) << c.what;
        EXPECT_EQ(d->RowCount, c.cellsKept ? 2 : 5) << c.what;
        EXPECT_EQ(d->Header.FontSize, 12) << c.what;
        EXPECT_EQ(d->Header.FontName.Get(), "") << c.what;
        ASSERT_EQ(d->Series.size(), 1u) << c.what;
        EXPECT_EQ(d->Series[0]->ImgSize, 4) << c.what;
        EXPECT_EQ(Errors().size(), c.damaged ? 1u : 0u) << c.what;
        if (c.damaged) EXPECT_NE(Errors()[0].find("Doc/T"), std::string::npos) << c.what;
    }
}

TEST_F(TablePart, MarginsArePackedWithinTheirHalves) {
    struct Case {
        int32_t setting, live, wantSetting, wantLive;
    } cases[] = {
        {10, 5, 10, 5},
        {10, -3, 10, 0},       // a negative live margin never reaches the setting's half
        {-4, 2, 0, 2},         // a setting outside 16 bits is kept to them
        {70000, 40000, 65535, 32767},
    };
    for (const Case& c : cases) {
        Data->Header.TopOff = c.setting;
        Data->PlotMargin[2] = c.live;
        Data->Save();
        auto d = Reread();
        EXPECT_EQ(d->Header.TopOff, c.wantSetting) << c.setting << " " << c.live;
        EXPECT_EQ(d->PlotMargin[2], c.wantLive) << c.setting << " " << c.live;
    }
}

TEST_F(TablePart, ExportFormIsByteReversedFieldByField) {
    Data->Cells[0] = "é";
    Data->ExtraValue = 0x01020304;
    Data->Series[0]->XTitle.Set("T");
    TVFile f(Root->Container, "export");
    ExportMode = 1;
    Data->WriteRecord(f);
    ExportMode = 0;
    const std::string b = StreamBytes(f);
    // The first three words stay little-endian; widths and heights are byte-reversed.
    EXPECT_EQ(Le32(b, 4), 2);
    EXPECT_EQ(Le32(b, 8), 5);
    EXPECT_EQ(b.substr(12, 4), std::string("\0\0\0\x40", 4));
    size_t at = 12 + 7 * 4;
    // Cells as a 16-bit big-endian count and UTF-8.
    EXPECT_EQ(b.substr(at, 4), std::string("\0\x02\xC3\xA9", 4));
    at += 4 + 9 * 2;
    // The header field by field: version, the font name as a string, colour, size ...
    EXPECT_EQ(b.substr(at, 4), std::string("\0\0\x01\x40", 4)); // 320
    EXPECT_EQ(b.substr(at + 4, 2), std::string("\0\0", 2));      // empty font name
    EXPECT_EQ(b.substr(at + 10, 4), std::string("\0\0\0\x0C", 4)); // font size 12
    // Header: 4 + 2 + 4 + 4 + 2 + 16 + 1 + 8 + 2 + 5 + 20 + 7 bytes with the two empty names.
    at += 75;
    EXPECT_EQ(Le32(b, at), 1); // the series count stays little-endian
    at += 4;
    EXPECT_EQ(b.substr(at, 4), std::string("\0\0\0\0", 4)); // DispType
    // The series: 7 ints, byte, 2 uints, name, byte, 2 uints, int, byte, 2 uints, int, name,
    // 5 bytes, then XTitle as a string.
    const size_t xtitle = at + 28 + 1 + 8 + 2 + 1 + 8 + 4 + 1 + 8 + 4 + 2 + 5;
    EXPECT_EQ(b.substr(xtitle, 3), std::string("\0\x01T", 3));
    EXPECT_EQ(Le32(b, b.size() - 6), 0x01020304); // ExtraValue little-endian, then ""
}

TEST_F(TablePart, SavingEmptiesTheRenderCacheAndReopeningFollowsThePath) {
    TVFile cache(Root->Container, "Doc/T!1");
    PutStream(cache, "picture");
    Data->Save();
    EXPECT_EQ(cache.Size(), 0);
    PutStream(cache, "picture");
    Data->ClearRenderCache();
    EXPECT_EQ(cache.Size(), 0);
    ASSERT_EQ(TObj::Rename(Part, "U", true), 0);
    Data->ReopenImageCache();
    TVFile moved(Root->Container, "Doc/U!1");
    PutStream(moved, "x");
    Data->ClearRenderCache();
    EXPECT_EQ(moved.Size(), 0);
    QImage& mask = Data->GetMaskBitmap(20, 10);
    EXPECT_EQ(mask.format(), QImage::Format_Mono);
    EXPECT_EQ(Data->GetMaskBitmap(30, 10).width(), 30);
}

TEST_F(TablePart, ADocumentSavedReopenedAndSavedAgainKeepsItsBytes) {
    const std::string dir = std::filesystem::temp_directory_path() / ("pictavo-table-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    App().TempDir = dir + "/tmp";
    TVFile f = Record();
    PutStream(f, Golden("v320.bin"));
    Part->KindData = CreateTableObjData(Part);
    Data = TableObjData(Part);
    Data->SetProperty("xtitle", 1, "時間");
    ASSERT_EQ(TObj::SaveToFile(Root.get(), dir + "/a.bhn", false), 0);
    std::string first, second;
    {
        TObj doc(dir + "/a.bhn");
        ASSERT_NE(doc.Kind, 0);
        TTableObjData* t = TableObjData(TObj::FindChild(&doc, "T"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Series[1]->XTitle.Get(), "時間");
        EXPECT_EQ(t->Cell(0, 0), "名前");
        TVFile r1(doc.Container, "Doc/T!0");
        first = StreamBytes(r1);
        ASSERT_EQ(TObj::SaveToFile(&doc, dir + "/b.bhn", false), 0);
    }
    {
        TObj doc(dir + "/b.bhn");
        TVFile r2(doc.Container, "Doc/T!0");
        second = StreamBytes(r2);
        ASSERT_EQ(TObj::SaveToFile(&doc, dir + "/c.bhn", false), 0);
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(FileBytes(dir + "/b.bhn"), FileBytes(dir + "/c.bhn"));
    std::filesystem::remove_all(dir);
}

} // namespace
