// A board holding a table and a line graph: both draw on the board through the model's draw of
// the part tree, and survive saving. With PICTAVO_TABLE_DOC set, the board is also written there
// (tests/desktop/table_graph.sh shows it in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "tests/parts/tablegraph/TableFixture.h"

namespace fs = std::filesystem;

namespace {

// A table-graph child of the board at (x, y).
TTableObjData* AddTable(TObj* board, const char* name, int w, int h, double x) {
    auto* part = new TObj(board, name, okTable);
    part->Width = w;
    part->Height = h;
    part->PosX = x;
    if (TPageEntry* e = TObj::FindPageEntry(part, 0)) e->PosX = x;
    return TableObjData(part);
}

// An 800 x 600 white board: left a light yellow table of numbers, right a line graph of two
// columns (red and blue lines with square markers) on a light cyan wall.
// A white board of w x h named name, with the picture and table kinds installed.
std::unique_ptr<TObj> WhiteBoard(const char* name, int w, int h) {
    InstallImageObjKind();
    InstallTableObjKind();
    auto root = std::make_unique<TObj>(nullptr, name, okImage);
    root->Width = w;
    root->Height = h;
    root->Pages.resize(1);
    TImg white(w, h);
    white.Fill(0xFFFFFFFF);
    ImageObjData(root.get())->StorePage(0, white);
    return root;
}

std::unique_ptr<TObj> TableBoard() {
    auto root = WhiteBoard("tableboard", 800, 600);
    TTableObjData* table = AddTable(root.get(), "table", 300, 200, -200);
    table->SetSize(3, 6);
    const char* cells[] = {"x", "1", "2", "3", "4", "5", "a", "3", "8", "5", "6", "2", "b", "1", "4", "9", "7", "3"};
    for (int i = 0; i < 18; ++i) table->Cells[size_t(i)] = cells[i];
    table->Series[0]->WallColor1 = 0xFFFFC0;
    table->SetDataChanged();

    TTableObjData* graph = AddTable(root.get(), "graph", 320, 240, 200);
    graph->SetSize(2, 8);
    const char* values[] = {"1", "4", "2", "6", "3", "7", "5", "8", "6", "2", "5", "1", "4", "3", "2", "0"};
    for (int i = 0; i < 16; ++i) graph->Cells[size_t(i)] = values[i];
    TableGraphSeries& s = *graph->Series[0];
    graph->SetDispType(s, tdLine);
    s.LineColorS = 0xFF0000;
    s.LineColorE = 0x0000FF;
    s.LineWidth = 3;
    s.ImgColorS = s.ImgColorE = 0x008000;
    s.WallColor1 = 0xC0FFFF;
    s.XTitle.Set("時間");
    s.YTitle.Set("value");
    graph->SetDataChanged();
    return root;
}

int CountColour(const TImg& img, uint32_t colour) {
    int n = 0;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) n += img.At(x, y) == colour;
    return n;
}

} // namespace

TEST(TableBoard, TheTableAndTheLineGraphShowOnTheBoardAndAreSaved) {
    EnsureGuiApp();
    std::unique_ptr<TObj> root = TableBoard();
    TImg view(-400, -300, 400, 300);
    TObj::Draw(root.get(), root.get(), &view, -1, 1.0, 1.0, false);
    EXPECT_GT(CountColour(view, 0xFFFFFFC0u), 20000); // the table's wall
    EXPECT_GT(CountColour(view, 0xFFC0FFFFu), 20000); // the graph's wall
    EXPECT_GT(CountColour(view, 0xFFFF0000u), 300);   // the first column's line
    EXPECT_GT(CountColour(view, 0xFF0000FFu), 300);   // the second column's line
    EXPECT_GT(CountColour(view, 0xFF008000u), 200);   // the markers
    // The table stands left of the centre, the graph right of it.
    EXPECT_EQ(view.At(200, 250), 0xFFFFFFC0u);
    EXPECT_EQ(view.At(400 + 200, 300 - 100) >> 24, 0xFFu);

    const std::string path = (fs::temp_directory_path() / ("tableboard-" + std::to_string(::getpid()) + ".bhn")).string();
    ASSERT_EQ(TObj::SaveToFile(root.get(), path, false), 0);
    EXPECT_GT(fs::file_size(path), 0u);
    fs::remove(path);
    if (const char* doc = std::getenv("PICTAVO_TABLE_DOC")) ASSERT_EQ(TObj::SaveToFile(root.get(), doc, false), 0);
    root.reset();
    RegisterKind(okTable, nullptr);
}

namespace {

// A 1200 x 700 white board with one part of each display kind, each on a wall of its own
// colour: table, line, area and bar graphs in the top row, pie, bubble and time charts below.
constexpr uint32_t kKindWalls[7] = {0xFFFFC0, 0xC0FFFF, 0xFFC0FF, 0xC0FFC0, 0xFFE0C0, 0xC0C0FF, 0xE0E0E0};

std::unique_ptr<TObj> KindsBoard() {
    auto root = WhiteBoard("tablekinds", 1200, 700);
    for (int kind = 0; kind < 7; ++kind) {
        const double x = kind < 4 ? -450 + 300 * kind : -300 + 300 * (kind - 4);
        const double y = kind < 4 ? 170 : -170; // y points up
        TTableObjData* d = AddTable(root.get(), ("kind" + std::to_string(kind)).c_str(), 280, 300, x);
        d->Owner->PosY = y;
        if (TPageEntry* e = TObj::FindPageEntry(d->Owner, 0)) e->PosY = y;
        if (kind == tdBubble) {
            d->SetSize(3, 5);
            const char* v[] = {"1", "3", "5", "7", "9", "2", "6", "3", "5", "8", "1", "2", "3", "1.5", "2"};
            for (int i = 0; i < 15; ++i) d->Cells[size_t(i)] = v[i];
        } else if (kind == tdTimeChart) {
            d->SetSize(2, 6);
            const char* v[] = {"0", "1", "1", "0", "1", "0", "A", "A", "B", "", "C", "C"};
            for (int i = 0; i < 12; ++i) d->Cells[size_t(i)] = v[i];
        } else {
            d->SetSize(2, 5);
            const char* v[] = {"3", "5", "2", "6", "4", "1", "2", "4", "3", "5"};
            for (int i = 0; i < 10; ++i) d->Cells[size_t(i)] = v[i];
        }
        TableGraphSeries& s = *d->Series[0];
        d->SetDispType(s, kind);
        s.WallColor1 = kKindWalls[kind];
        if (kind == tdTable) s.ImgType = 0;
        if (kind == tdPie) s.YDispAxisPos = 30;
        d->SetDataChanged();
    }
    return root;
}

} // namespace

TEST(TableBoard, AllSevenKindsShowSideBySide) {
    EnsureGuiApp();
    std::unique_ptr<TObj> root = KindsBoard();
    TImg view(-600, -350, 600, 350);
    TObj::Draw(root.get(), root.get(), &view, -1, 1.0, 1.0, false);
    for (int kind = 0; kind < 7; ++kind)
        EXPECT_GT(CountColour(view, 0xFF000000u | kKindWalls[kind]), 3000) << "kind " << kind;
    if (const char* doc = std::getenv("PICTAVO_TABLE_KINDS_DOC")) ASSERT_EQ(TObj::SaveToFile(root.get(), doc, false), 0);
    root.reset();
    RegisterKind(okTable, nullptr);
}
