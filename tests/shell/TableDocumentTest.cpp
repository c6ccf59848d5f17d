// A saved lesson with an editable table, a bar graph and a text part its script writes from both:
// opened again and run, a click on a table cell and typed digits change the cell, a bar dragged
// upwards changes its value, the script shows both in the text part, and the board saved and
// opened again keeps the new values (a typed value still pending is stored by the save). The
// main window's hit test gives a press over a table's input area the value grab. With
// PICTAVO_TABLE_LESSON_DOC set, the document is also written there (tests/desktop/run_table.sh
// plays it in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "LessonFixture.h"
#include "RunEngineFixture.h"
#include "ShellQtApp.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "script/ScriptServices.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

std::string CellOf(TObj* part, int row, int col) {
    TTableObjData* d = part ? TableObjData(part) : nullptr;
    return d ? d->Cell(row, col) : "<no table>";
}

// An 800 x 600 lesson on a light green ground: the table "tbl" (2 columns of 3 rows, 240 x 120,
// upper left), the bar graph "bar" (one column of 3 rows on 0..10, 240 x 101, upper right) and
// the text part "out" (below) that shows the first cell of the table and the second bar.
void WriteTableLesson(const std::string& path) {
    InstallImageObjKind();
    InstallTextObjKind();
    InstallTableObjKind();
    TObj root(nullptr, "tables", okImage);
    PaintGround(root, 0xFFC0FFC0);

    auto* tbl = new TObj(&root, "tbl", okTable);
    Place(tbl, 240, 120, -200, 100);
    TTableObjData* t = TableObjData(tbl);
    t->SetSize(2, 3);
    const char* cells[6] = {"1", "2", "3", "4", "5", "6"};
    for (int i = 0; i < 6; ++i) t->Cells[size_t(i)] = cells[i];
    t->Header.FontSize = 14;

    auto* bar = new TObj(&root, "bar", okTable);
    Place(bar, 240, 101, 200, 100);
    TTableObjData* b = TableObjData(bar);
    b->SetSize(1, 3);
    b->Cells = {"2", "4", "6"};
    b->SetDispType(*b->Series[0], tdBar);
    b->Series[0]->YMin.Set("0");
    b->Series[0]->YMax.Set("10");
    b->Series[0]->XHideScale = b->Series[0]->YHideScale = 1;
    b->Series[0]->ImgColorS = b->Series[0]->ImgColorE = 0xFF0000;

    auto* out = new TObj(&root, "out", okText);
    TextObjData(out)->SetText("", 28);
    TextObjData(out)->Save();
    Place(out, 300, 60, 0, -180);
    root.ScriptSource = "out@t = tbl@d[0][0] !! \"/\" !! bar@d[0][1];\n";
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(TableDocument, TypedAndDraggedValuesReachTheScriptAndTheSavedBoard) {
    ShellTestApp(); // the text part lays out its text with fonts
    InstallScriptServices();
    const std::string stem = (fs::temp_directory_path() / ("tables-" + std::to_string(::getpid()))).string();
    const std::string path = stem + ".bhn", saved = stem + "-saved.bhn";
    WriteTableLesson(path);
    if (const char* doc = std::getenv("PICTAVO_TABLE_LESSON_DOC")) WriteTableLesson(doc);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    TObj* tbl = TObj::FindChild(doc, "tbl");
    TObj* bar = TObj::FindChild(doc, "bar");
    TObj* out = TObj::FindChild(doc, "out");
    ASSERT_TRUE(tbl && bar && out);

    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        StartLessonRun(engine, doc);
        TTimerDriver timer(engine, clock);
        timer.RunFor(100);
        EXPECT_EQ(out->Text, "1/4");
        // The table's first cell (its centre in the view: the part at (-200, -100), the cell
        // 60 pixels left of and 40 above the part's centre) is clicked and "42" typed.
        engine.RunMouseHover(-260, -140, tbl, doc, nullptr, 10, 1.0, 1.0);
        engine.RunMouseDown(-260, -140, tbl, doc, 10, mbLeft, 0, 1.0, 1.0);
        engine.RunMouseUp(-260, -140, tbl, nullptr, doc, tbl, nullptr, false, mbLeft);
        for (char16_t c : std::u16string(u"42\r")) {
            // As the window hands keys on: the key down, then its character unless the key down
            // was used (digits go on to their characters, Return is taken at once).
            int key = c == u'\r' ? int(vkReturn) : int(c);
            engine.RunKeyDown(doc, key, 0);
            EXPECT_EQ(key, c == u'\r' ? 0 : int(c));
            if (key == 0) continue;
            char16_t ch = c;
            engine.RunKeyPress(doc, ch);
            EXPECT_EQ(ch, 0) << "the table takes the character";
        }
        EXPECT_EQ(CellOf(tbl, 0, 0), "42");
        EXPECT_EQ(TableObjData(tbl)->CurRow, 1);
        // The second bar (value 4) is pressed at its top and dragged up by 30 pixels of the
        // value axis (10 per 100 pixels): 7.
        engine.RunMouseHover(200, -90, bar, doc, nullptr, 10, 1.0, 1.0);
        engine.RunMouseDown(200, -90, bar, doc, 10, mbLeft, 0, 1.0, 1.0);
        engine.RunMouseMove(200, -105);
        engine.RunMouseMove(200, -120);
        engine.RunMouseUp(200, -120, bar, nullptr, doc, bar, nullptr, true, mbLeft);
        EXPECT_EQ(CellOf(bar, 1, 0), "7");
        EXPECT_EQ(CellOf(bar, 0, 0), "2");
        EXPECT_EQ(CellOf(bar, 2, 0), "6");
        timer.RunFor(100);
        EXPECT_EQ(out->Text, "42/7");
        // A value typed into the table's next cell and left pending.
        engine.RunMouseHover(-260, -100, tbl, doc, nullptr, 10, 1.0, 1.0);
        char16_t nine = u'9';
        engine.RunKeyPress(doc, nine);
        EXPECT_EQ(CellOf(tbl, 1, 0), "2");
        engine.StopRun(true, true);
    }
    ASSERT_EQ(TObj::SaveToFile(doc, saved, false), 0);
    delete doc;
    TObj* again = OpenDocumentFile(saved);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(CellOf(TObj::FindChild(again, "tbl"), 0, 0), "42");
    EXPECT_EQ(CellOf(TObj::FindChild(again, "tbl"), 1, 0), "9");
    EXPECT_EQ(CellOf(TObj::FindChild(again, "bar"), 1, 0), "7");
    delete again;
    fs::remove(path);
    fs::remove(saved);
}

} // namespace
