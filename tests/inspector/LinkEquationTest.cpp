// The link-equation and connector dialog's model: target rows and equations for each equation
// kind, connectors added on each side and spread, deleted and assigned (with a proxy variable
// for a property), and the nets they form.
#include "inspector/AddValLinkEqu.h"
#include "model/Connector.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct LinkEquationTest : ScriptTest {
    TObj* Parent = nullptr;
    TObj* Target = nullptr;
    TAddValLinkEquF Dialog;
    void SetUp() override {
        ScriptTest::SetUp();
        Parent = Part("P", "speed = 1; k = 2;");
        Target = Part("T", "v = 3; h = @x;", Parent);
        Part("S", "w = 4;", Parent);
        Part("C", "u = 5;", Target);
        TObj::SetSize(Target, 100, 60);
        ProgF().BuildTree(Root, true);
    }
    void Show(const std::string& var, int type) {
        Dialog.Target = Target;
        Dialog.VarText = var;
        Dialog.EquEnabled = !var.empty();
        Dialog.EquType = type;
        Dialog.FormShow();
    }
    int Row(const std::string& text) const {
        for (size_t i = 0; i < Dialog.Rows.size(); ++i)
            if (Dialog.Rows[i] == text) return int(i);
        return -1;
    }
};

TEST_F(LinkEquationTest, EquationsForEachKindAndTarget) {
    Show("v", 1);
    EXPECT_EQ(Dialog.Caption, "ｺﾈｸﾀ編集・式の追加 - T  変数:v");
    EXPECT_EQ(Dialog.TargetListLabel, "対象 (親部品と表示中の兄弟部品と子部品の通常変数を選択）");
    // Parent, sibling and child rows, sorted ignoring case, with a new-variable row for v.
    ASSERT_GE(Row(" v  (親部品に新規作成)"), 0);
    EXPECT_GE(Row(" speed  (親部品の変数)"), 0);
    EXPECT_GE(Row("@S@w  (兄弟部品の変数)"), 0);
    EXPECT_GE(Row("C@u  (子部品の変数)"), 0);
    // The new-variable row is selected first.
    EXPECT_EQ(Dialog.Selected, Row(" v  (親部品に新規作成)"));
    EXPECT_EQ(Dialog.NewVarText, "v");
    EXPECT_EQ(Dialog.EquText, "v=@@v; /// 入力式");
    const struct {
        int type;
        const char* row;
        const char* equation;
    } cases[] = {
        {1, " speed  (親部品の変数)", "v=@@speed; /// 入力式"},
        {2, " speed  (親部品の変数)", "@@speed=v; /// 出力式"},
        {3, "@S@w  (兄弟部品の変数)", "@S@w=v;v=@S@w; /// 入出力式"},
        {2, "C@u  (子部品の変数)", "C@u=v; /// 出力式"},
    };
    for (const auto& c : cases) {
        Show("v", c.type);
        Dialog.Selected = Row(c.row);
        ASSERT_GE(Dialog.Selected, 0) << c.row;
        Dialog.ValNameListBoxClick();
        Dialog.OKBtnClick();
        EXPECT_EQ(Dialog.ResultText, c.equation);
    }
    // A variable whose name the parent already has: no new-variable row; the parent's last entry.
    Show("k", 1);
    EXPECT_EQ(Row(" k  (親部品に新規作成)"), -1);
    EXPECT_EQ(Dialog.Rows[size_t(Dialog.Selected)].find("(親部品の変数)") != std::string::npos, true);
}

TEST_F(LinkEquationTest, ConnectorsAreAddedSpreadDeletedAndAssigned) {
    // Connector editing only: the equation buttons are off without a variable.
    Show("", 2);
    EXPECT_EQ(Dialog.EquType, 0);
    EXPECT_EQ(Dialog.Caption, "ｺﾈｸﾀ編集 - T  変数なし");
    ASSERT_EQ(Dialog.Rows.size(), 5u);
    EXPECT_EQ(Dialog.Rows[1], "右側にｺﾈｸﾀを追加 変数なし");
    // Right side twice: spread to a quarter above and below the middle of the right edge.
    for (int i = 0; i < 2; ++i) {
        Show("v", 0);
        Dialog.Selected = 1;
        Dialog.OKBtnClick();
        EXPECT_TRUE(Dialog.ResultText.empty());
    }
    ASSERT_EQ(Target->Connectors.size(), 2u);
    EXPECT_DOUBLE_EQ(Target->Connectors[0]->LocalX, 50);
    EXPECT_DOUBLE_EQ(Target->Connectors[0]->LocalY, -15);
    EXPECT_DOUBLE_EQ(Target->Connectors[1]->LocalY, 15);
    // A variable has one connector: the newer one carries it.
    EXPECT_EQ(Target->Connectors[0]->ValueName(), "");
    EXPECT_EQ(Target->Connectors[1]->ValueName(), "v");
    // Rows of the connectors: whole numbers, Y upwards.
    Show("", 0);
    EXPECT_EQ(Dialog.Rows[5], "ｺﾈｸﾀ0 (X=50,Y=15) 削除 (変数割当:なし)");
    EXPECT_EQ(Dialog.Rows[6], "ｺﾈｸﾀ0 (X=50,Y=15) に変数なしを割当");
    EXPECT_EQ(Dialog.Rows.back(), "T の全てのｺﾈｸﾀを削除");
    Target->Connectors[1]->LocalX = 2.5;
    Show("", 0);
    EXPECT_EQ(Dialog.Rows[7], "ｺﾈｸﾀ1 (X=2.5,Y=-15.0) 削除 (変数割当:v)");
    // Assigning "no variable" unbinds connector 1; deleting it leaves one.
    Dialog.Selected = 8;
    Dialog.OKBtnClick();
    EXPECT_FALSE(Target->Connectors[1]->IsBound());
    Show("", 0);
    Dialog.Selected = 7;
    Dialog.OKBtnClick();
    ASSERT_EQ(Target->Connectors.size(), 1u);
    // A property gets an own proxy variable that follows it both ways.
    Show("@x", 0);
    Dialog.Selected = 6;
    Dialog.OKBtnClick();
    EXPECT_NE(Target->ScriptSource.find("x=@x;@x=x; /// ｺﾈｸﾀ変数 x"), std::string::npos);
    EXPECT_EQ(Target->Connectors[0]->ValueName(), "x");
    // Delete all.
    Show("", 0);
    Dialog.Selected = int(Dialog.Rows.size()) - 1;
    Dialog.OKBtnClick();
    EXPECT_TRUE(Target->Connectors.empty());
}

TEST_F(LinkEquationTest, TheRootTakesNoNewConnectors) {
    Dialog.Target = Root;
    Dialog.VarText.clear();
    Dialog.EquEnabled = false;
    Dialog.FormShow();
    ASSERT_EQ(Dialog.Rows.size(), 1u);
    EXPECT_EQ(Dialog.Rows[0], "白板(最上位部品)へのｺﾈｸﾀの追加は出来ません");
    Dialog.Selected = 0;
    Dialog.OKBtnClick();
    EXPECT_TRUE(Root->Connectors.empty());
}

TEST_F(LinkEquationTest, ConnectedConnectorsCarryTheValueAfterAssignment) {
    TObj* s = TObj::FindChild(Parent, "S");
    // One connector on T carrying v, one on S carrying w, at the same point: linked, the net
    // carries the value of the one assigned.
    Show("v", 0);
    Dialog.Selected = 4;
    Dialog.OKBtnClick();
    Dialog.Target = s;
    Dialog.VarText = "w";
    Dialog.EquEnabled = true;
    Dialog.EquType = 0;
    Dialog.FormShow();
    Dialog.Selected = 4;
    Dialog.OKBtnClick();
    ASSERT_EQ(Target->Connectors.size(), 1u);
    ASSERT_EQ(s->Connectors.size(), 1u);
    TObj::SetPosX(s, Target->PosX);
    TObj::SetPosY(s, Target->PosY);
    TObj::UpdateLinks(s);
    ASSERT_NE(s->Connectors[0]->Links, nullptr);
    EXPECT_EQ(s->Connectors[0]->Links->size(), 1u);
}

} // namespace
