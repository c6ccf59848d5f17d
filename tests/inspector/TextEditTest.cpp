// The rich-text editor: rich text kept through editing, a control's caption and a table's cells
// as CSV text, the placement beside the part, the colour list, the removal of a new empty text
// part, and the CSV reader of table-graph parts.
#include <gtest/gtest.h>

#include "tests/inspector/InspectorQtApp.h"

#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolButton>

#include <cstdlib>
#include <iostream>

#include <memory>
#include <string>
#include <vector>

#include "inspector/TextEdit.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "parts/richtext/FontMap.h"
#include "tests/model/FakeDialogHost.h"

namespace {

struct TextEditTest : ::testing::Test {
    std::unique_ptr<TObj> Root;
    std::unique_ptr<TTextEditF> E;
    void SetUp() override {
        InspectorApp();
        InstallTextObjKind();
        InstallDrawObjKind();
        InstallControlObjKind();
        InstallTableObjKind();
        App().IsRunning = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        E = std::make_unique<TTextEditF>();
    }
    void TearDown() override {
        E.reset();
        Root.reset();
        App().IsRunning = 0;
    }
    TTableObjData* Table(int cols, int rows, const std::vector<std::string>& rowMajor) {
        TObj* p = new TObj(Root.get(), "Tbl", okTable);
        auto* t = dynamic_cast<TTableObjData*>(p->KindData.get());
        t->SetSize(cols, rows);
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < cols; ++k)
                t->Cells[size_t(j + k * rows)] = rowMajor[size_t(k + j * cols)];
        return t;
    }
    static std::vector<std::string> RowMajor(TTableObjData* t, int cols, int rows) {
        std::vector<std::string> out;
        for (int j = 0; j < rows; ++j)
            for (int k = 0; k < cols; ++k) out.push_back(t->Cells[size_t(j + k * rows)]);
        return out;
    }
    void Open(TObj* part) {
        E->Open(part, TRect{100, 100, 200, 150}, -2, false);
        QApplication::processEvents();
    }
};

// The CSV reader fills the grid; missing cells empty.
TEST_F(TextEditTest, CsvTextFillsTheTableGrid) {
    const std::vector<std::string> start = {"1", "2", "3", "4", "5", "6"};
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> expected;
    } cases[] = {
        {"plain", "a,b,c\r\nd,e,f\r\n", {"a", "b", "c", "d", "e", "f"}},
        {"fewer lines and fields", "a,b\r\n", {"a", "b", "", "", "", ""}},
        {"blank lines after the last row add none", "a,b,c\r\nd,e,f\r\n\r\n\r\n", {"a", "b", "c", "d", "e", "f"}},
        {"quoted comma", "\"a,b\",c,d\r\ne,f,g\r\n", {"a,b", "c", "d", "e", "f", "g"}},
        {"doubled quote inside quotes", "\"a\"\"b\",,\r\n,,\r\n", {"a\"b", "", "", "", "", ""}},
        {"two quotes are an empty quoted field", "\"\",x,y\r\n,,\r\n", {"", "x", "y", "", "", ""}},
        {"trailing blanks only at the line end", "a ,b ,c  \r\n,,\r\n", {"a ", "b ", "c", "", "", ""}},
        {"Japanese", "日本,語,ｶﾅ\r\n,,\r\n", {"日本", "語", "ｶﾅ", "", "", ""}},
        {"last line without a line end is not used", "a,b,c\r\nd,e,f", {"a", "b", "c", "", "", ""}},
        {"line break inside an open quote stores nothing", "\"a\r\nb\",c,d\r\n", start},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        TTableObjData* t = Table(3, 2, start);
        ParseCsvIntoTable(QString::fromUtf8(c.text), t->Owner);
        EXPECT_EQ(RowMajor(t, 3, 2), c.expected);
        EXPECT_EQ(t->ColCount, 3);
        EXPECT_EQ(t->RowCount, 2);
    }
}

// A row or a column typed beyond the table's size grows the table and keeps every cell; beyond the
// grid's limits (999 rows, 100 columns) the rest is left out and a message says so, once.
TEST_F(TextEditTest, CsvTextBeyondTheTableGrowsItWithinItsLimits) {
    FakeDialogHost dialogs;
    InstallDialogHost(&dialogs);
    TTableObjData* t = Table(3, 5, std::vector<std::string>(15, "0"));
    // A sixth row, and a fourth field on the second line.
    ParseCsvIntoTable(QString::fromUtf8("a,b,c\nd,e,f,g\n1,2,3\n4,5,6\n7,8,9\nx,y,z\n"), t->Owner);
    ASSERT_EQ(t->ColCount, 4);
    ASSERT_EQ(t->RowCount, 6);
    EXPECT_EQ(RowMajor(t, 4, 6), (std::vector<std::string>{"a", "b", "c", "", "d", "e", "f", "g", "1", "2", "3", "",
                                                           "4", "5", "6", "", "7", "8", "9", "", "x", "y", "z", ""}));
    EXPECT_TRUE(dialogs.messages.empty());

    // 1200 lines of 120 fields: 999 rows of 100 columns, and the message once for the same cut.
    std::string line;
    for (int k = 0; k < 120; ++k) line += (k ? "," : "") + std::to_string(k);
    std::string text;
    for (int j = 0; j < 1200; ++j) text += std::to_string(j) + line.substr(1) + "\n";
    ParseCsvIntoTable(QString::fromStdString(text), t->Owner);
    EXPECT_EQ(t->ColCount, 100);
    EXPECT_EQ(t->RowCount, 999);
    EXPECT_EQ(t->Cell(998, 0), "998");
    EXPECT_EQ(t->Cell(998, 99), "99");
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].type, TMsgDlgType::Warning);
    EXPECT_NE(dialogs.messages[0].text.find("999"), std::string::npos);
    EXPECT_NE(dialogs.messages[0].text.find("100"), std::string::npos);
    ParseCsvIntoTable(QString::fromStdString(text + "more\n"), t->Owner);
    EXPECT_EQ(dialogs.messages.size(), 1u);
    InstallDialogHost(nullptr);
}

// The editor of a table's CSV text takes the keys as soon as it opens.
TEST_F(TextEditTest, TheCsvEditorOpensWithTheKeyboardFocus) {
    TTableObjData* t = Table(2, 2, {"a", "b", "c", "d"});
    Open(t->Owner);
    EXPECT_TRUE(E->isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), E->RichEdit);
    E->CloseEditor();
}

// Export and read back: nothing changes, also for cells holding quote characters and commas.
TEST_F(TextEditTest, CsvRoundTripKeepsEveryCell) {
    const std::vector<std::string> cells = {"\"", "a,b", "x\"y", "  lead", "日本語", ""};
    TTableObjData* t = Table(3, 2, cells);
    const std::string csv = t->ExportCsvText();
    ParseCsvIntoTable(QString::fromStdString(csv), t->Owner);
    EXPECT_EQ(RowMajor(t, 3, 2), cells) << csv;
}

// A text part: formatted Japanese text typed in the editor is stored as rich text and comes back
// with its formatting when the part is opened again.
TEST_F(TextEditTest, RichTextKeepsItsFormattingThroughEditing) {
    TObj* p = new TObj(Root.get(), "Txt", okText);
    Open(p);
    ASSERT_TRUE(E->RichEdit->isVisible());
    QTextCursor c(E->RichEdit->document());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(QColor(0xFF, 0, 0));
    bold.setFontPointSize(36);
    c.insertText(QString::fromUtf8("日本語"), bold);
    QTextCharFormat plain;
    plain.setFontPointSize(12);
    plain.setForeground(QColor(0, 0, 0xFF));
    c.insertText(QString::fromUtf8("です"), plain);
    EXPECT_EQ(p->Text, "日本語です") << "stored keystroke by keystroke";
    E->CloseEditor();

    auto* t = TextObjData(p);
    EXPECT_NE(t->Rtf.find("\\b"), std::string::npos);
    t->Save();
    auto again = std::make_unique<TTextEditF>();
    again->Open(p, TRect{0, 0, 10, 10}, -2, false);
    QTextDocument* doc = again->RichEdit->document();
    EXPECT_EQ(doc->toPlainText(), QString::fromUtf8("日本語です"));
    QTextCursor at(doc);
    at.setPosition(1);
    EXPECT_GT(at.charFormat().fontWeight(), QFont::Medium);
    EXPECT_EQ(at.charFormat().foreground().color().rgb() & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(int(at.charFormat().fontPointSize()), 36);
    at.setPosition(5);
    EXPECT_LE(at.charFormat().fontWeight(), QFont::Medium);
    EXPECT_EQ(at.charFormat().foreground().color().rgb() & 0xFFFFFF, 0x0000FFu);
    EXPECT_TRUE(again->windowTitle().startsWith(QString::fromUtf8(" ﾃｷｽﾄ - Txt")));
    again->CloseEditor();
}

// Ctrl+Z takes back a formatting change as it takes back typing, and the font list shows the
// standard font as the board draws it (through the font substitution table), not whichever
// family happens to come first in the list.
TEST_F(TextEditTest, UndoTakesBackFormattingAndTheFontListShowsTheDrawnFont) {
    TObj* p = new TObj(Root.get(), "Txt", okText);
    Open(p);
    ASSERT_TRUE(E->RichEdit->isVisible());
    const QString drawn = MapFontFamily(QString::fromUtf8("ＭＳ ゴシック"));
    if (E->FontName->findText(drawn) >= 0) {
        EXPECT_EQ(E->FontName->currentText(), drawn);
    }
    E->RichEdit->textCursor().insertText(QStringLiteral("abc"));
    E->RichEdit->selectAll();
    E->MenuAction("BoldMItem")->trigger();
    QTextCursor at(E->RichEdit->document());
    at.setPosition(2);
    ASSERT_GT(at.charFormat().fontWeight(), QFont::Medium) << "bold";
    E->MenuAction("UndoMItem")->trigger();
    at = QTextCursor(E->RichEdit->document());
    at.setPosition(2);
    EXPECT_LE(at.charFormat().fontWeight(), QFont::Medium) << "Ctrl+Z takes the bold back";
    EXPECT_EQ(E->RichEdit->toPlainText(), QStringLiteral("abc")) << "and keeps the text";
    E->CloseEditor();
    EXPECT_EQ(TextObjData(p)->Rtf.find("\\b "), std::string::npos) << "the part keeps it too";
}

// A control part's caption is its @t text; a table's cells are CSV lines; both are stored as
// they are typed, with the part's own format for the whole text.
TEST_F(TextEditTest, ControlCaptionAndTableCellsAreEditedAsText) {
    TObj* ctl = new TObj(Root.get(), "Ctl", okControl);
    ctl->Text = "OK";
    Open(ctl);
    EXPECT_EQ(E->RichEdit->toPlainText(), QString::fromUtf8("OK"));
    EXPECT_FALSE(E->UnderlineBtn->isEnabled());
    EXPECT_TRUE(E->BoldBtn->isEnabled());
    QTextCursor c(E->RichEdit->document());
    c.movePosition(QTextCursor::End);
    c.insertText(QString::fromUtf8("押す"));
    EXPECT_EQ(ctl->Text, "OK押す");
    E->BoldBtn->click();
    EXPECT_EQ(dynamic_cast<TControlObjData*>(ctl->KindData.get())->Bold, 1);
    E->CloseEditor();

    TTableObjData* t = Table(2, 2, {"a", "b", "c", "d"});
    Open(t->Owner);
    EXPECT_EQ(E->RichEdit->toPlainText(), QString::fromUtf8("a,b\nc,d"));
    EXPECT_TRUE(E->windowTitle().startsWith(QString::fromUtf8(" ﾃｷｽﾄ(表ｸﾞﾗﾌ) - Tbl")));
    QTextCursor end(E->RichEdit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(QString::fromUtf8("x"));
    EXPECT_EQ(RowMajor(t, 2, 2), (std::vector<std::string>{"a", "b", "c", "dx"}));
    E->CloseEditor();
}

// Hiding the editor while running removes a new text part left without a visible character and
// without a script, but never one that holds parts (its background picture).
TEST_F(TextEditTest, EmptyNewTextPartGoesUnlessItHoldsParts) {
    const struct {
        const char* name;
        const char* text;
        bool child;
        const char* script;
        bool stays;
    } cases[] = {
        {"empty", "", false, "", false},
        {"only line breaks", "\r\n", false, "", false},
        {"one character", "a", false, "", true},
        {"a script", "", false, "x = 1;", true},
        {"a background part", "", true, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        TObj* p = new TObj(Root.get(), "Txt", okText);
        p->ScriptSource = c.script;
        if (c.child) new TObj(p, "Bk", okDraw);
        App().IsRunning = 1;
        E->Open(p, TRect{0, 0, 10, 10}, -2, false);
        p->Text = c.text;
        E->hide();
        App().IsRunning = 0;
        EXPECT_EQ(Root->Children.size(), c.stays ? 1u : 0u);
        EXPECT_EQ(E->TargetObj != nullptr, c.stays);
    }
}

// The window goes below the part, else above, left, right, or centred; the colour list picks a
// pure colour's swatch and item 8 for any other.
TEST_F(TextEditTest, PlacementAndColourItems) {
    const struct {
        TRect r;
        QRect expected;
    } cases[] = {
        {{100, 100, 200, 150}, QRect(0, 182, 300, 200)},      // below, pushed right of 0
        {{400, 500, 500, 560}, QRect(300, 268, 300, 200)},    // above
        {{400, 150, 500, 560}, QRect(68, 255, 300, 200)},     // no room above or below: left
        {{20, 150, 100, 560}, QRect(132, 255, 300, 200)},     // right
        {{20, 150, 900, 560}, QRect(310, 200, 300, 200)},     // centred (x kept)
    };
    for (const auto& c : cases) {
        const QRect got = TTextEditF::Placement(c.r, 300, 200, 1000, 600);
        EXPECT_EQ(got, c.expected) << c.r.Left << "," << c.r.Top;
    }
    const struct {
        uint32_t colour;
        int item;
    } items[] = {{0x000000, 0}, {0xFF0000, 1}, {0x00FF00, 2}, {0x0000FF, 4}, {0xFFFFFF, 7}, {0x7F0000, 8}, {0xFF00FE, 8}};
    for (const auto& i : items) EXPECT_EQ(TTextEditF::ColorItemIndex(i.colour), i.item) << i.colour;
}

} // namespace

namespace {

// The first text part below part (depth first).
TObj* FirstTextPart(TObj* part) {
    for (TObj* c : part->Children) {
        if (c->KindData && c->KindData->AsText()) return c;
        if (TObj* t = FirstTextPart(c)) return t;
    }
    return nullptr;
}

} // namespace

// The board that tests/desktop/rich_text.sh typed and saved through the real program: bold red
// Japanese at 24 points, then plain black "abc" at 20.
TEST(TextEditDesktop, SavedBoardKeepsTheTypedFormatting) {
    const char* saved = std::getenv("PICTAVO_RICH_SAVED");
    if (!saved) GTEST_SKIP() << "checks the board saved by tests/desktop/rich_text.sh";
    InspectorApp();
    InstallTextObjKind();
    InstallDrawObjKind();
    auto doc = std::make_unique<TObj>(std::string(saved));
    ASSERT_NE(doc->Container, nullptr);
    TObj* part = FirstTextPart(doc.get());
    ASSERT_NE(part, nullptr);
    QTextDocument rich;
    part->KindData->AsText()->LoadRichEdit(rich);
    std::cout << rich.toHtml().toStdString() << std::endl;
    EXPECT_EQ(rich.toPlainText(), QString::fromUtf8("日本語abc"));
    QTextCursor at(&rich);
    at.setPosition(2);
    EXPECT_GT(at.charFormat().fontWeight(), QFont::Medium) << "bold";
    EXPECT_EQ(at.charFormat().foreground().color().rgb() & 0xFFFFFF, 0xFF0000u) << "red";
    EXPECT_EQ(int(at.charFormat().fontPointSize() + 0.5), 24);
    at.setPosition(5);
    EXPECT_LE(at.charFormat().fontWeight(), QFont::Medium) << "not bold";
    EXPECT_EQ(at.charFormat().foreground().color().rgb() & 0xFFFFFF, 0x000000u) << "black";
    EXPECT_EQ(int(at.charFormat().fontPointSize() + 0.5), 20);
}

// The editor's commands through their menu actions (the keys trigger the same actions): a text
// part's selection takes the format into its rich text; a control's caption and a table's cells
// take bold, italic, size and colour for the whole text into the part's own settings.
TEST_F(TextEditTest, CommandsChangeTheRightRecord) {
    struct Case {
        const char* what;
        int kind;
        const char* action;
        const char* setting; // control field / table key, or a rich-text check
        int32_t want;
    };
    const Case cases[] = {
        {"text bold", okText, "BoldMItem", "bold", 1},
        {"text red", okText, "FontColor1MItem", "colour", 0xFF0000},
        {"text blue (Ctrl+5)", okText, "FontColor4MItem", "colour", 0x0000FF},
        {"text larger", okText, "LargeFontMItem", "size", 21},
        {"text smaller", okText, "SmallFontMItem", "size", 19},
        {"text italic", okText, "ItalicMItem", "italic", 1},
        {"text underline", okText, "UnderLineMItem", "underline", 1},
        {"text strike", okText, "StrikeMItem", "strike", 1},
        {"text centred", okText, "CenterJustifyMItem", "align", int32_t(Qt::AlignHCenter)},
        {"text right", okText, "RightJustifyMItem", "align", int32_t(Qt::AlignRight)},
        {"control bold", okControl, "BoldMItem", "Bold", 1},
        {"control italic", okControl, "ItalicMItem", "Italic", 1},
        {"control green", okControl, "FontColor2MItem", "Colour", 0x00FF00},
        {"control larger", okControl, "LargeFontMItem", "Size", 17},
        {"table bold", okTable, "BoldMItem", "Bold", 1},
        {"table yellow", okTable, "FontColor3MItem", "FontColor", 0xFFFF00},
        {"table smaller", okTable, "SmallFontMItem", "FontSize", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A name of its own: a deleted part's records stay in the container.
        TObj* p = new TObj(Root.get(), std::string("P") + std::to_string(&c - cases), uint8_t(c.kind));
        TKindData* data = p->KindData.get();
        if (c.kind == okText) {
            Open(p);
            E->RichEdit->insertPlainText(QStringLiteral("abc"));
            E->RichEdit->selectAll();
        } else {
            if (c.kind == okControl) {
                data->SetField(TKindField::TextFontSize, 16);
                TObj::SetText(p, "abc");
            } else {
                dynamic_cast<TTableObjData*>(data)->SetSize(2, 2);
                data->AsTable()->SetProperty("FontSize", 0, "16");
            }
            Open(p);
        }
        E->MenuAction(c.action)->trigger();
        QApplication::processEvents();
        const std::string s = c.setting;
        if (c.kind == okText) {
            E->CloseEditor();
            QTextDocument doc;
            data->AsText()->LoadRichEdit(doc);
            QTextCursor at(&doc);
            at.setPosition(2);
            const QTextCharFormat f = at.charFormat();
            int32_t got = 0;
            if (s == "bold") got = f.fontWeight() > QFont::Medium;
            if (s == "italic") got = f.fontItalic();
            if (s == "underline") got = f.fontUnderline();
            if (s == "strike") got = f.fontStrikeOut();
            if (s == "colour") got = int32_t(f.foreground().color().rgb() & 0xFFFFFF);
            if (s == "size") got = int32_t(f.fontPointSize() + 0.5);
            if (s == "align") got = int32_t(at.blockFormat().alignment() & Qt::AlignHorizontal_Mask);
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(p->Text, "abc") << "the text stays";
        } else if (c.kind == okControl) {
            const TKindField field = s == "Bold"     ? TKindField::TextBold
                                     : s == "Italic" ? TKindField::TextItalic
                                     : s == "Size"   ? TKindField::TextFontSize
                                                     : TKindField::TextColour;
            int32_t got = -1;
            data->GetField(field, got);
            EXPECT_EQ(got, c.want);
            EXPECT_EQ(p->Text, "abc");
            E->CloseEditor();
        } else {
            int32_t got = -1;
            data->AsTable()->GetKeyValue(s, -1, got);
            EXPECT_EQ(got, c.want);
            E->CloseEditor();
        }
        delete p;
    }
}

// Ctrl+Up stops at 999 and Ctrl+Down at 1; vertical writing without auto size turns the part.
TEST_F(TextEditTest, SizeLimitsAndVerticalWriting) {
    TObj* p = new TObj(Root.get(), "T", okText);
    p->Width = 120;
    p->Height = 40;
    Open(p);
    E->RichEdit->insertPlainText(QStringLiteral("x"));
    E->RichEdit->selectAll();
    E->FontSize->setCurrentText(QStringLiteral("999"));
    E->MenuAction("LargeFontMItem")->trigger();
    EXPECT_EQ(E->FontSize->currentText(), QStringLiteral("999"));
    E->FontSize->setCurrentText(QStringLiteral("1"));
    E->MenuAction("SmallFontMItem")->trigger();
    EXPECT_EQ(E->FontSize->currentText(), QStringLiteral("1"));
    // Auto size off: width and height change places.
    E->AutoSizeBtn->setChecked(false);
    emit E->AutoSizeBtn->clicked(false);
    E->VerticalBtn->setChecked(true);
    E->VerticalBtnClick(true);
    EXPECT_EQ(p->Width, 40);
    EXPECT_EQ(p->Height, 120);
    int32_t v = 0;
    p->KindData->GetField(TKindField::TextVertical, v);
    EXPECT_EQ(v, 1);
    E->CloseEditor();
}

// Clear attributes: formats, flags, magnification, turn and transparency back to the defaults;
// a part with three pages keeps one and its mouse mode byte becomes 0, a one-page part keeps it.
TEST_F(TextEditTest, ClearAttributesPutsEverythingBack) {
    for (int pages : {3, 1}) {
        SCOPED_TRACE(pages);
        TObj* p = new TObj(Root.get(), "T" + std::to_string(pages), okText);
        while (TObj::PageCount(p) < pages) TObj::InsertPage(p, TObj::PageCount(p), "", nullptr, 0, 0, false);
        p->Settings.MouseModes = 0x23;
        TObj::SetMagX(p, 2);
        TObj::SetAngle(p, 30);
        TObj::SetDrawRate(p, 100);
        Open(p);
        QTextCharFormat loud;
        loud.setFontWeight(QFont::Bold);
        loud.setForeground(QColor(0xFF, 0, 0));
        loud.setFontPointSize(40);
        E->RichEdit->textCursor().insertText(QStringLiteral("abc"), loud);
        E->ClrAttrBtnClick();
        E->CloseEditor();
        QTextDocument doc;
        p->KindData->AsText()->LoadRichEdit(doc);
        QTextCursor at(&doc);
        at.setPosition(2);
        EXPECT_LE(at.charFormat().fontWeight(), QFont::Medium);
        EXPECT_EQ(at.charFormat().foreground().color().rgb() & 0xFFFFFF, 0u);
        EXPECT_EQ(int(at.charFormat().fontPointSize() + 0.5), 20);
        EXPECT_EQ(p->Text, "abc");
        EXPECT_EQ(p->MagX, 1.0);
        EXPECT_EQ(p->Angle, 0.0);
        EXPECT_EQ(p->DrawRate, 255);
        EXPECT_EQ(TObj::PageCount(p), 1);
        EXPECT_EQ(p->Settings.MouseModes, pages > 1 ? 0 : 0x23);
        int32_t autoSize = 0;
        p->KindData->GetField(TKindField::TextAutoSize, autoSize);
        EXPECT_EQ(autoSize, 1);
        delete p;
    }
}
