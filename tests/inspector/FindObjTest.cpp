// The part search window: matching, sorting, revealing a part on the pages of its ancestors,
// and staying correct when listed parts are removed.
#include <QApplication>
#include <QComboBox>
#include <QTableWidget>

#include "inspector/FindObj.h"
#include "inspector/InspectorServices.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct FocusOnly : TRunEngineServices {
    void SetFocusObj(TObj* obj) override { SimState().FocusObj = obj; }
};

struct FindObjTest : ScriptTest {
    FocusOnly Engine;
    void SetUp() override {
        InspectorApp();
        ScriptTest::SetUp();
        InstallInspectorServices();
        InstallRunEngine(&Engine);
        SimState().RootObj = Root;
        SimState().FocusObj = nullptr;
    }
    void TearDown() override {
        DestroyFindObjF();
        UninstallInspectorServices();
        InstallRunEngine(nullptr);
        SimState().RootObj = nullptr;
        SimState().FocusObj = nullptr;
        App().IsRunning = 0;
        ScriptTest::TearDown();
    }
    static std::vector<std::string> Names(const std::vector<TObj*>& parts) {
        std::vector<std::string> out;
        for (TObj* p : parts) out.push_back(p ? p->Name : "<gone>");
        return out;
    }
    TFindObjF* Search(const char* keyword) {
        TFindObjF* w = CreateFindObjF();
        w->show();
        w->KeywordComboBox->setEditText(keyword);
        w->FindExecBtnClick();
        return w;
    }
};

TEST_F(FindObjTest, KeywordsMatchAnyTextOfAPart) {
    TObj* a = Part("a", "");
    TObj* b = Part("B", "");
    TObj* c = Part("c", "", a);
    c->Memo = "Has ABC inside";
    b->ScriptSource = "x = 1;";
    struct Case {
        const char* keyword;
        std::vector<std::string> found;
    } cases[] = {
        {"", {"doc", "a", "c", "B"}}, // every part, the root first, children in stored order
        {"abc", {"c"}},               // the memo, any case
        {"X = 1", {"B"}},             // the script
        {"a", {"a", "c"}},            // a's name, and c by its parent's name
        {"nothing", {}},
    };
    for (const Case& k : cases) {
        std::vector<TObj*> found;
        CollectFindMatches(Root, QString(k.keyword).toLower().toStdString(), found);
        EXPECT_EQ(Names(found), k.found) << k.keyword;
    }
}

TEST_F(FindObjTest, SortingByAColumn) {
    TObj* g = Part("g", "");
    std::vector<TObj*> matches;
    for (const char* n : {"c", "a", "B"}) matches.push_back(Part(n, "", g));
    EXPECT_EQ(Names(SortFindMatches(matches, 3)), (std::vector<std::string>{"a", "B", "c"}));
    // Empty memos come last, in search order.
    matches[0]->Memo = "z";
    EXPECT_EQ(Names(SortFindMatches(matches, 5)), (std::vector<std::string>{"c", "a", "B"}));
    matches[2]->Memo = "m";
    EXPECT_EQ(Names(SortFindMatches(matches, 5)), (std::vector<std::string>{"B", "c", "a"}));
    // Equal keys go by the search index as text: 10 before 2.
    std::vector<TObj*> same(11, matches[1]);
    same[2] = matches[0];
    matches[0]->Name = "a";
    const auto sorted = SortFindMatches(same, 3);
    EXPECT_EQ(sorted[1], matches[1]);  // index 1
    EXPECT_EQ(sorted[2], matches[1]);  // index 10
    EXPECT_EQ(sorted[3], matches[0]);  // index 2
    // The window: a press on a title sorts, a second press on it goes back to search order.
    TFindObjF* w = Search("");
    w->ClickCell(0, 3);
    EXPECT_EQ(w->ObjStringGrid->horizontalHeaderItem(3)->text().toStdString(), "部品名 ▲");
    EXPECT_EQ(w->ObjStringGrid->item(0, 3)->text().toStdString(), "a");
    w->ClickCell(0, 3);
    EXPECT_EQ(w->SortColumn, -1);
    EXPECT_EQ(w->ObjStringGrid->item(0, 3)->text().toStdString(), "doc");
}

TEST_F(FindObjTest, ClicksRevealThePartPageByPage) {
    App().IsRunning = 1;
    TObj* group = Part("group", "");
    TObj* a = Part("a", "", group);
    group->Pages.resize(4);
    // a stands on pages 1 and 3 of its parent (it was made on page 0: taken off it).
    for (int p : {1, 3}) {
        group->PageIndex = p;
        TObj::AddToParentPage(group, a);
    }
    TObj::Remove(a, 0);
    group->PageIndex = 0;
    group->PagePos = 0;
    TFindObjF* w = Search("a");
    const auto row = std::find(w->Rows.begin(), w->Rows.end(), a) - w->Rows.begin() + 1;
    w->ClickCell(int(row), 3);
    EXPECT_EQ(SimState().FocusObj, a);
    EXPECT_EQ(group->PagePos, 1);
    EXPECT_EQ(w->Reference(), a);
    EXPECT_EQ(w->KeywordComboBox->currentText().toStdString(), "a");
    w->ClickCell(int(row), 3);
    EXPECT_EQ(group->PagePos, 3);
    w->ClickCell(int(row), 3);
    EXPECT_EQ(group->PagePos, 1);
}

TEST_F(FindObjTest, RemovedPartsLeaveTheListsAndTheReference) {
    TObj* g = Part("g", "");
    TObj* c = Part("c", "", g);
    TObj* d = Part("d", "", c);
    Part("e", "");
    SimState().FocusObj = d;
    // The keyword follows the focus part, also while the window is hidden: its text, else its name.
    Inspector().FindFocusObj();
    EXPECT_EQ(FindObjF()->KeywordComboBox->currentText().toStdString(), "d");
    d->Text = " written ";
    SimState().FocusObj = c;
    Inspector().FindFocusObj();
    SimState().FocusObj = d;
    Inspector().FindFocusObj();
    EXPECT_EQ(FindObjF()->KeywordComboBox->currentText().toStdString(), "written");
    TFindObjF* w = Search("");
    EXPECT_EQ(w->Reference(), d);
    TObj::Remove(c, -1); // c and d go
    EXPECT_EQ(Names(w->Matches), (std::vector<std::string>{"doc", "e", "g"}));
    EXPECT_EQ(w->Reference(), Root);
    int gone = 0;
    for (TObj* r : w->Rows) gone += r == nullptr;
    EXPECT_EQ(gone, 2);
    // Sorting, clicking the removed rows and searching again touch nothing that went (ASan).
    w->ClickCell(0, 3);
    w->ClickCell(0, 6);
    for (int r = 1; r <= int(w->Rows.size()); ++r) w->ClickCell(r, 3);
    w->KeywordComboBox->setEditText("");
    w->FindExecBtnClick();
    EXPECT_EQ(w->Matches.size(), 3u);
}

TEST_F(FindObjTest, HistoryKeepsTwentyOneKeywords) {
    TFindObjF* w = Search("k0");
    for (int i = 1; i <= 25; ++i) {
        w->KeywordComboBox->setEditText(QString("k%1").arg(i));
        w->FindExecBtnClick();
    }
    EXPECT_EQ(w->KeywordComboBox->count(), 21);
    EXPECT_EQ(w->KeywordComboBox->itemText(0).toStdString(), "k25");
    w->KeywordComboBox->setEditText("k20");
    w->FindExecBtnClick();
    EXPECT_EQ(w->KeywordComboBox->count(), 21);
    EXPECT_EQ(w->KeywordComboBox->itemText(0).toStdString(), "k20");
    EXPECT_EQ(w->windowTitle().toStdString(), "部品検索 - \"k20\"");
}

} // namespace
