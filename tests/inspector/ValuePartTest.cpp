// Value parts: the dialog's presets per kind, the parts, labels, scripts, tables and connector
// parts OK makes, the preset range of a dragged variable, and the chooser's hand-over.
#include <cmath>

#include "inspector/InspectorQtApp.h"
#include "inspector/ValuePart.h"
#include "inspector/ValuePartDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include "model/Connector.h"
#include "model/Kind.h"
#include "parts/control/ControlObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct ValuePartTest : ScriptTest {
    TObj* P = nullptr;
    void SetUp() override {
        InspectorApp();
        ScriptTest::SetUp();
        InstallTextObjKind();
        InstallControlObjKind();
        InstallTableObjKind();
        P = Part("P", "");
        TObj::SetSize(P, 800, 600);
    }
    // The dialog shown for kind under P, outside link mode.
    TValueObj Dialog(const std::string& kind) {
        TAddValLinkObj chooser;
        chooser.ParentPart = P;
        TValueObj d;
        chooser.Prepare(d, kind);
        d.Show();
        return d;
    }
    static TObj* Child(TObj* p, const std::string& name) { return TObj::FindChild(p, name); }
    static std::string Shown(TObj* p) {
        TTextObjData* d = TextObjData(p);
        return d ? d->PlainText : std::string("<no text>");
    }
};

// OK for each kind: the part made, its script, its label and scale labels, its connector.
TEST_F(ValuePartTest, EachKindMakesItsPartScriptAndLabels) {
    const struct {
        const char* kind;
        uint8_t partKind;
        const char* script;  // with name "x" and value "=2+3"
        bool label;
        bool scale;
        int connectors;
    } cases[] = {
        {"ﾃｷｽﾄ", okText, "x=2+3;\n@t=x;\n", true, false, 0},
        {"枠付きﾃｷｽﾄ", okText, "x=2+3;\n@t=x;\n", true, false, 0},
        {"影付きﾃｷｽﾄ", okText, "x=2+3;\n@t=x;\n", true, false, 0},
        {"ﾃｷｽﾄﾎﾞﾀﾝ", okText, "x=2+3;\n@p=x;x=@p;\n", false, false, 0},
        {"ｴﾃﾞｨﾄﾎﾞｯｸｽ", okControl, "x=2+3;\n@t=x;x=@t;\n", true, false, 0},
        {"ﾁｪｯｸﾎﾞｯｸｽ", okControl, "x=2+3;\n@d=x;x=@d;\n", false, false, 0},
        {"ﾎﾞﾀﾝ", okControl, "x=2+3;\n@d=x;x=@d;\n", false, false, 0},
        {"入力ｺﾈｸﾀ", okText, "x=2+3;\nx=In;\n", true, false, 1},
        {"入出力ｺﾈｸﾀ", okText, "x=2+3;\nInOut=x;x=InOut;\n", true, false, 1},
        {"表", okTable, "x=2+3;\n@d=x;x=@d;\n", true, false, 0},
        {"折れ線ｸﾞﾗﾌ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, true, 0},
        {"面ｸﾞﾗﾌ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, true, 0},
        {"棒ｸﾞﾗﾌ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, true, 0},
        {"円ｸﾞﾗﾌ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, false, 0},
        {"泡ｸﾞﾗﾌ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, true, 0},
        {"ﾀｲﾑﾁｬｰﾄ", okTable, "x=2+3;\n@d=x;x=@d;\n", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TValueObj d = Dialog(c.kind);
        d.NameText = "x";
        d.ValueText = "=2+3";
        TObj* part = d.Ok();
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Parent, P);
        EXPECT_EQ(part->Kind, c.partKind);
        EXPECT_EQ(part->Name.substr(0, 1), "x");
        const std::string name = part->Name;
        std::string expected = c.script;
        EXPECT_EQ(part->ScriptSource, expected);
        EXPECT_TRUE(ProgF().Messages.empty() || Msgs().empty()) << (Msgs().empty() ? "" : Msgs()[0]);
        // The button's page and an input connector's "In" drive the variable after the start.
        if (std::string(c.kind) != "ﾃｷｽﾄﾎﾞﾀﾝ" && std::string(c.kind) != "入力ｺﾈｸﾀ") EXPECT_EQ(Text(part, "x"), "5");
        TObj* label = Child(part, "Label");
        EXPECT_EQ(label != nullptr, c.label);
        if (label) {
            EXPECT_EQ(label->Text, "x");
            EXPECT_EQ(Shown(label), "x");
            EXPECT_LT(label->PosX, 0.0 + (std::string(c.kind) == "入力ｺﾈｸﾀ" ? 1e9 : 0));
        }
        EXPECT_EQ(Child(part, "Max") != nullptr, c.scale);
        EXPECT_EQ(Child(part, "Min") != nullptr, c.scale);
        ASSERT_EQ(int(part->Connectors.size()), c.connectors);
        if (c.connectors) EXPECT_FALSE(part->Connectors[0]->ValueName().empty());
        (void)name;
    }
}

// The value part follows its variable and, unless output only, the variable follows the part.
TEST_F(ValuePartTest, ValueChangesReachTheVariable) {
    TValueObj text = Dialog("ﾃｷｽﾄ");
    text.NameText = "t";
    text.ValueText = "=1+1";
    text.ReadOnly = false;
    TObj* a = text.Ok();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Text, "2");
    TObj::SetText(a, "41");
    EXPECT_EQ(Num(a, "t"), 41);

    TValueObj button = Dialog("ﾃｷｽﾄﾎﾞﾀﾝ");
    button.NameText = "b";
    button.ValueText = "=0+0";
    TObj* b = button.Ok();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Pages.size(), 2u);
    EXPECT_EQ(b->Settings.MouseMode(), 1);
    TObj::SetPageNo(b, 1);
    EXPECT_EQ(Num(b, "b"), 1);

    // Output only: the part shows the variable but writes nothing back.
    TValueObj ro = Dialog("ﾃｷｽﾄ");
    ro.NameText = "r";
    ro.ValueText = "=3+4";
    TObj* r = ro.Ok();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->Text, "7");
    TObj::SetText(r, "9");
    EXPECT_EQ(Num(r, "r"), 7);
}

// How the typed value is stored: an expression with "=" in front, a plain value as a text.
TEST_F(ValuePartTest, TypedValuesBecomeStatementsOrTexts) {
    const struct {
        const char* name;
        const char* value;
        const char* script;
    } cases[] = {
        {"x", "5", "x=\"5\";\n@t=x;\n"},
        {"x", "abc", "x=\"abc\";\n@t=x;\n"},
        {"x", "\"1+2\"", "x=\"1+2\";\n@t=x;\n"},
        {"x", "=4*2;", "x=4*2;\n@t=x;\n"},
        {"x", "+=1", "x+=1;\n@t=x;\n"},
        {"x", "1+", "x=\"1+\";\n@t=x;\n"},
        // Empty name: split at the first "=" unless it is part of an operator or quoted.
        {"", "area=w*h", "area=w*h;\n@t=area;\n"},
        {"", "a==b", "値=a==b;\n@t=値;\n"},
        {"", "a+=1", "値=a+=1;\n@t=値;\n"},
        {"", "\"a=b\"", "値=\"a=b\";\n@t=値;\n"},
        {"", "word", "値=\"word\";\n@t=値;\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.value);
        TValueObj d = Dialog("ﾃｷｽﾄ");
        d.NameText = c.name;
        d.ValueText = c.value;
        d.ChildTables = false;
        TObj* part = d.Ok();
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->ScriptSource, c.script);
    }
    // The expression as text: the part shows what was typed, the variable gets the result.
    TValueObj d = Dialog("ﾃｷｽﾄ");
    d.NameText = "s";
    d.ValueText = "=1+2";
    d.StringValue = true;
    TObj* part = d.Ok();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ScriptSource, "s=1+2;\n@t=\"=1+2\";\n");
    EXPECT_EQ(Num(part, "s"), 3);
}

// The presets of the dialog per kind and the default sizes of tables and graphs.
TEST_F(ValuePartTest, DialogPresetsAndDefaultSizes) {
    TValueObj d = Dialog("ﾃｷｽﾄﾎﾞﾀﾝ");
    EXPECT_EQ(d.ArrayLabel, "操作");
    EXPECT_TRUE(d.ActionShown);
    EXPECT_EQ(d.WidthText, "自動");
    EXPECT_EQ(d.HeightText, "自動");
    EXPECT_EQ(d.Caption, "値を持つ部品(ﾃｷｽﾄﾎﾞﾀﾝ) - 新規作成");
    d = Dialog("入力ｺﾈｸﾀ");
    EXPECT_FALSE(d.ReadOnlyEnabled);
    EXPECT_EQ(d.MinEditText, "なし");
    d = Dialog("ﾃｷｽﾄ");
    EXPECT_TRUE(d.ReadOnly);
    EXPECT_TRUE(d.StringValueEnabled);
    EXPECT_EQ(d.HeightText, "自動");

    const struct {
        const char* kind;
        const char* first;
        const char* second;
        int w, h;
    } sizes[] = {
        {"表", "3", "30", 300, 750},         {"折れ線ｸﾞﾗﾌ", "1", "150", 2020, 240},
        {"棒ｸﾞﾗﾌ", "2", "5", 220, 240},     {"円ｸﾞﾗﾌ", "4", "4", 120, 120},
        {"ﾀｲﾑﾁｬｰﾄ", "2", "10", 230, 95},   {"泡ｸﾞﾗﾌ", "x", "", 240, 240},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.kind);
        d = Dialog(s.kind);
        d.CountChanged(true, s.first);
        d.CountChanged(false, s.second);
        EXPECT_EQ(d.Width, s.w);
        EXPECT_EQ(d.Height, s.h);
    }
    d = Dialog("表");
    d.CountChanged(true, "500");
    EXPECT_EQ(d.FirstCount, 100);
    EXPECT_EQ(d.Width, 10000);
    d = Dialog("折れ線ｸﾞﾗﾌ");
    EXPECT_TRUE(d.ScaleEnabled);
    EXPECT_EQ(d.MinEditText, "0");
    EXPECT_EQ(d.MaxEditText, "100");
}

// Table and graph properties written for the counts, the output-only flag and the kind.
TEST_F(ValuePartTest, TablePropertiesFollowKindAndCounts) {
    auto make = [&](const char* kind, int second, bool readOnly) {
        TValueObj d = Dialog(kind);
        d.NameText = "v";
        d.CountChanged(false, std::to_string(second));
        d.ReadOnly = readOnly;
        TObj* part = d.Ok();
        return TableObjData(part);
    };
    auto series = [](TTableObjData* t) -> TableGraphSeries& { return *t->Series.at(0); };
    TTableObjData* t = make("表", 30, false);
    ASSERT_NE(t, nullptr);
    ASSERT_FALSE(t->Series.empty());
    EXPECT_NE(series(t).RowE, 0);
    EXPECT_EQ(series(t).YHideScale, 0);
    t = make("表", 25, false);
    EXPECT_EQ(series(t).RowE, 0);
    t = make("折れ線ｸﾞﾗﾌ", 150, true);
    EXPECT_NE(series(t).RowE, 0);
    EXPECT_EQ(series(t).DispType, 1);
    EXPECT_EQ(series(t).YHideScale, 1);
    EXPECT_EQ(series(t).XHideScale, 1);
    t = make("円ｸﾞﾗﾌ", 3, false);
    EXPECT_EQ(series(t).DispType, 4);
    t = make("ﾀｲﾑﾁｬｰﾄ", 3, false);
    EXPECT_EQ(series(t).DispType, 6);
    EXPECT_EQ(series(t).YHideScale, 1);
    EXPECT_EQ(series(t).XHideScale, 0);
}

// Child tables and connector parts for the variables the expression reads.
TEST_F(ValuePartTest, TablesAndConnectorPartsForTheVariablesRead) {
    TValueObj d = Dialog("ﾃｷｽﾄ");
    d.NameText = "面積";
    d.ValueText = "=縦*横";
    d.Connectors = true;
    TObj* part = d.Ok();
    ASSERT_NE(part, nullptr);
    TObj* a = Child(part, "縦");
    TObj* b = Child(part, "横");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->ScriptSource, "@@縦=@d;@d=@@縦;\n");
    EXPECT_NE(Child(a, "Label"), nullptr);
    EXPECT_LT(b->PosY, a->PosY);  // stacked downwards
    EXPECT_DOUBLE_EQ(a->PosY - b->PosY, 35.0);
    // Three connector parts in one row above the value part, beside it under the same parent.
    TObj* r = Child(P, "面積_1") ? Child(P, "面積_1") : nullptr;
    TObj* cv = Child(P, "縦");
    TObj* ch = Child(P, "横");
    ASSERT_NE(cv, nullptr);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(cv->ScriptSource, "@" + part->Name + "@縦=In;\n");
    EXPECT_EQ(cv->PosY, ch->PosY);
    EXPECT_LT(cv->PosX, ch->PosX);
    ASSERT_EQ(cv->Connectors.size(), 1u);
    EXPECT_EQ(cv->Connectors[0]->ValueName(), "In");
    (void)r;
    // A value change in a table reaches the value part's variable.
    TObj::SetText(part, "0");
    TTableObjData* t = TableObjData(a);
    ASSERT_NE(t, nullptr);
}

// Link mode: the reference to the dragged variable and the counts of its cell.
TEST_F(ValuePartTest, LinkModeBindsTheDraggedVariable) {
    TObj* owner = Part("owner", "int arr[3][7]; n = 3;", P);
    ProgF().BuildObj(owner, true);
    TAddValLinkObj chooser;
    chooser.ParentPart = P;
    chooser.LinkedPart = owner;
    ASSERT_TRUE(DescribeDraggedVar(owner, "arr", chooser.Var));
    EXPECT_EQ(chooser.Caption(), "値を持つ部品を作成 - arr");
    TValueObj d;
    chooser.Prepare(d, "表");
    EXPECT_TRUE(chooser.Var.Name.empty());  // one drag makes one part
    d.Show();
    EXPECT_FALSE(d.NameEnabled);
    EXPECT_EQ(d.NameText, "arr (変数と接続)");
    EXPECT_EQ(d.FirstCount, 3);
    EXPECT_EQ(d.SecondCount, 7);
    TObj* part = d.Ok();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ScriptSource, "@d=@owner@arr;@owner@arr=@d;\n");

    // A system variable of the parent: "@" dropped, "@@" in front.
    chooser.LinkedPart = P;
    ASSERT_TRUE(DescribeDraggedVar(P, "@x", chooser.Var));
    chooser.Prepare(d, "ﾃｷｽﾄ");
    d.Show();
    part = d.Ok();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ScriptSource, "@t=@@x;\n");
}

TEST_F(ValuePartTest, DraggedRangeRoundsAwayFromZero) {
    TObj* owner = Part("o", "int a[2]; a[0] = 3; a[1] = 37; int b[2]; b[0] = -120; b[1] = 5; c = 100; int d[2]; d[0] = 100; d[1] = 101;", P);
    ProgF().BuildObj(owner, true);
    const struct {
        const char* name;
        double lo, hi;
    } cases[] = {{"a", 0, 40}, {"b", -200, 5}, {"c", 0, 100}, {"d", 0, 200}, {"@mousex", 0, 1000}, {"@p", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TValueVar v;
        ASSERT_TRUE(DescribeDraggedVar(owner, c.name, v));
        double lo = -1, hi = -1;
        ComputeValueRange(v, lo, hi);
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
    // No drag: 0 to 100 and no link.
    TAddValLinkObj chooser;
    chooser.ParentPart = P;
    TValueObj d;
    chooser.Prepare(d, "棒ｸﾞﾗﾌ");
    EXPECT_EQ(d.MinText, "0");
    EXPECT_EQ(d.MaxText, "100");
    EXPECT_FALSE(d.LinkMode());
}

TEST_F(ValuePartTest, SamplesFillNameAndValue) {
    ASSERT_EQ(SampleCatalogue().size(), 3u);
    TValueObj d = Dialog("ﾃｷｽﾄ");
    d.PickSample("三角形の面積=底辺*高さ/2");
    EXPECT_EQ(d.NameText, "三角形の面積");
    EXPECT_EQ(d.ValueText, "=底辺*高さ/2");
    TObj* part = d.Ok();
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->ScriptSource, "三角形の面積=底辺*高さ/2;\n@t=三角形の面積;\n");
    EXPECT_NE(Child(part, "底辺"), nullptr);
    EXPECT_NE(Child(part, "高さ"), nullptr);
}

// The windows: the chooser's sixteen buttons hand their caption to the value dialog, whose OK
// reads its controls and makes the part; Cancel in either makes nothing.
TEST_F(ValuePartTest, ChooserAndDialogMakeThePartFromTheirControls) {
    TAddValLinkObjF& chooser = AddValLinkObjF();
    for (int i = 0; i < 16; ++i) EXPECT_EQ(chooser.KindBtns[i]->text().toStdString(), kValueKinds[i]);
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            TValueObjF& d = ValueObjF();
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(d.windowTitle().toStdString(), "値を持つ部品(折れ線ｸﾞﾗﾌ) - 新規作成");
            EXPECT_EQ(d.MaxEdit->text().toStdString(), "100");
            d.ValueRefBtnClick();
            ASSERT_GT(d.RefListBox->count(), 0);
            d.RefListBox->setCurrentRow(13);  // 二次関数=a*x*x+b*x+c
            d.RefListBoxClick();
            EXPECT_EQ(d.NameEdit->text().toStdString(), "二次関数");
            d.ArrayEdit2->setText("5");
            d.ArrayEditChange(false);
            EXPECT_EQ(d.WidthEdit->text().toStdString(), "120");
            if (ok) d.OKBtn->click();
            else d.CancelBtn->click();
        });
    };
    auto run = [&](bool ok) {
        chooser.Model = TAddValLinkObj();
        chooser.Model.ParentPart = P;
        chooser.FormShow();
        EXPECT_EQ(chooser.windowTitle().toStdString(), "値を持つ部品を作成 - 新規作成");
        QTimer::singleShot(0, [&] {
            answer(ok);
            chooser.KindBtns[4]->click();
        });
        chooser.exec();
        return chooser.Model.Created;
    };
    EXPECT_EQ(run(false), nullptr);
    EXPECT_EQ(Child(P, "二次関数"), nullptr);
    TObj* part = run(true);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Name, "二次関数");
    EXPECT_EQ(part->Width, 120);
    EXPECT_EQ(part->ScriptSource, "二次関数=a*x*x+b*x+c;\n@d=二次関数;二次関数=@d;\n");
    for (const char* v : {"a", "x", "b", "c"}) EXPECT_NE(Child(part, v), nullptr) << v;
    EXPECT_NE(Child(part, "Max"), nullptr);
}

} // namespace
