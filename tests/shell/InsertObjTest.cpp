// Placing parts that arrive on a board: the page limit, fitting and limiting on the board,
// pens replacing pens, pages added from parts with the board's drawing layers, replacing, the
// Local toggle and the pasted part's drop panel.
#include <algorithm>

#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "shell/BoardHooks.h"
#include "shell/InsertObj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

// The drop panel answers with a code and records what it was shown.
struct FakeDropPanel : TBoardHooks {
    int answer = -1, options = 0, shown = 0;
    TObj* target = nullptr;
    TObj* source = nullptr;
    int ShowDropPanel(TObj* t, TObj* s, QWidget*, int& o) override {
        ++shown;
        target = t, source = s;
        o = options;
        return answer;
    }
};

std::string StreamText(TObj* root, const std::string& name) {
    TVFile f(root->Container, name);
    std::string s(size_t(f.Size()), '\0');
    if (!s.empty()) {
        f.Seek(0);
        f.Read(s.data(), int32_t(s.size()));
    }
    return s;
}

void SetStreamText(TObj* root, const std::string& name, const std::string& text) {
    TVFile f(root->Container, name);
    f.Clear();
    f.Write(text.data(), int32_t(text.size()));
}

class InsertObjTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallBoardHooks(&panel);
    }
    void TearDown() override {
        ShellTest::TearDown();
        InstallDialogHost(nullptr);
        InstallBoardHooks(nullptr);
    }
    // A board of w x h pixels and pages pages shown in a window of its size.
    TObj* ShowBoard(int w, int h, int pages) {
        TObj* root = MakeDoc("board", pages);
        root->Width = w;
        root->Height = h;
        form->Root = root;
        form->ShownObj = root;
        ::App().ShownObj = root;
        form->resize(w, h);
        AppGlobals().ViewState = 0;
        form->ComputeViewScale();
        return root;
    }
    // A new root image part of w x h (owned by the caller).
    static std::unique_ptr<TObj> Picture(const std::string& name, int w, int h) {
        auto part = std::make_unique<TObj>(nullptr, name, okImage);
        TObj::SetSize(part.get(), w, h);
        return part;
    }
    std::vector<std::string> Infos() const {
        std::vector<std::string> out;
        for (const TMessageDlgRequest& m : dialogs.messages)
            if (m.type == TMsgDlgType::Information) out.push_back(m.text);
        return out;
    }
    FakeDialogHost dialogs;
    FakeDropPanel panel;
    ImageKindInstalled imageKind;
    TInstalledKind draws{okDraw, InstallDrawObjKind}, pens{okPen, InstallPenObjKind}; // figures hold pens
};

TEST_F(InsertObjTest, PageAddingCodesStopAtAThousandPages) {
    struct Case {
        int code;
        int pages;
        bool added;
    } cases[] = {
        {115, 999, true}, {115, 1000, false}, {116, 999, true},
        {116, 1000, false}, {117, 999, true}, {117, 1000, false},
    };
    for (const Case& c : cases) {
        dialogs.messages.clear();
        TObj* root = ShowBoard(200, 100, c.pages);
        auto source = Picture("Src", 50, 50);
        form->InsertObjByChoice(source.get(), root, c.code, 100, 50, nullptr);
        EXPECT_EQ(TObj::PageCount(root), c.pages + (c.added ? 1 : 0)) << c.code << " on " << c.pages;
        if (c.added) {
            EXPECT_TRUE(Infos().empty());
        } else {
            EXPECT_EQ(Infos(), std::vector<std::string>{"ページ追加後のページ数が1000を超えるため追加出来ません。 "});
        }
        form->Root = nullptr;
        form->ShownObj = nullptr;
        ::App().ShownObj = nullptr;
        delete root;
    }
    EXPECT_EQ(AppGlobals().InsertingObj, 0);
}

TEST_F(InsertObjTest, AddedPartFitsOnTheBoardAndStaysInside) {
    struct Case {
        int w, h;
        int x, y; // drop point, client pixels
        double mag;
        double posX, posY;
    } cases[] = {
        {1600, 1200, 400, 300, 0.5, 0, 0},   // halved to fit the 800 x 600 board
        {400, 300, 400, 300, 1.0, 0, 0},     // fits as it is
        {400, 300, 780, 20, 1.0, 200, 150},  // dropped near a corner: pulled inside
        {100, 50, 100, 500, 1.0, -300, -200},
    };
    for (const Case& c : cases) {
        TObj* root = ShowBoard(800, 600, 1);
        auto source = Picture("Pic", c.w, c.h);
        TObj* made = form->InsertObjByChoice(source.get(), nullptr, 0, c.x, c.y, nullptr);
        ASSERT_NE(made, nullptr) << c.w;
        EXPECT_EQ(made->Parent, root);
        EXPECT_NE(made, source.get()) << "a copy is placed";
        EXPECT_DOUBLE_EQ(TObj::GetMagX(made), c.mag) << c.w;
        EXPECT_DOUBLE_EQ(TObj::GetMagY(made), c.mag) << c.w;
        EXPECT_DOUBLE_EQ(made->PosX, c.posX) << c.w << " at " << c.x;
        EXPECT_DOUBLE_EQ(made->PosY, c.posY) << c.w << " at " << c.y;
        EXPECT_EQ(made->Settings.MouseDragMode(), 4);
        form->Root = nullptr;
        form->ShownObj = nullptr;
        delete root;
    }
}

TEST_F(InsertObjTest, NewPenReplacesThePenOfTheTarget) {
    TObj* root = ShowBoard(800, 600, 1);
    auto* holder = new TObj(root, "Holder", okImage);
    TObj::SetSize(holder, 200, 200);
    TObj::SetPosX(holder, 100);
    auto* oldPen = new TObj(holder, "Pen", okPen);
    auto* figure = new TObj(holder, "Shape", okDraw);
    (void)figure;
    auto pen = std::make_unique<TObj>(nullptr, "Pen", okPen);
    TObjWatch oldWatch(oldPen);
    TObj* made = form->InsertObjByChoice(pen.get(), holder, 0, 510, 280, nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_FALSE(oldWatch.Alive());
    // The drop point in the holder's own frame.
    EXPECT_DOUBLE_EQ(made->PosX, 10.0);
    EXPECT_DOUBLE_EQ(made->PosY, 20.0);
    int pens = 0;
    for (TObj* c : holder->Children) pens += c->Kind == okPen;
    EXPECT_EQ(pens, 1);
    EXPECT_EQ(made->Parent, holder);
    EXPECT_NE(TObj::FindChild(holder, "Shape"), nullptr) << "other kinds stay";
}

TEST_F(InsertObjTest, OnePageOnTheBoardMovesTheDrawingLayersUp) {
    TObj* root = ShowBoard(200, 100, 3);
    for (int i = 0; i < 3; ++i) SetStreamText(root, "DrawData." + std::to_string(i), "ink" + std::to_string(i));
    auto source = Picture("Src", 200, 100);
    form->InsertObjByChoice(source.get(), root, 115, 0, 0, nullptr);
    ASSERT_EQ(TObj::PageCount(root), 4);
    EXPECT_EQ(root->PageIndex, 1) << "the new page is shown";
    EXPECT_EQ(StreamText(root, "DrawData.0"), "ink0");
    EXPECT_EQ(StreamText(root, "DrawData.1"), "") << "the new page starts without ink";
    EXPECT_EQ(StreamText(root, "DrawData.2"), "ink1");
    EXPECT_EQ(StreamText(root, "DrawData.3"), "ink2");

    // The same page again (117) on the board copies the current page's ink onto the new page.
    form->InsertObjByChoice(root, root, 117, 0, 0, nullptr);
    ASSERT_EQ(TObj::PageCount(root), 5);
    EXPECT_EQ(StreamText(root, "DrawData.2"), "") << "a copy of page 1's (empty) ink";
    EXPECT_EQ(StreamText(root, "DrawData.3"), "ink1");
    EXPECT_EQ(StreamText(root, "DrawData.4"), "ink2");

    // Code 117 on a child part leaves the board's layers alone.
    auto* child = new TObj(root, "Child", okImage);
    TObj::SetSize(child, 20, 20);
    form->InsertObjByChoice(child, child, 117, 0, 0, nullptr);
    EXPECT_EQ(TObj::PageCount(child), 2);
    EXPECT_EQ(child->PageIndex, 1);
    EXPECT_EQ(StreamText(root, "DrawData.3"), "ink1");
    EXPECT_EQ(child->Settings.MouseMode(), 1) << "a child with pages steps on a click";
}

TEST_F(InsertObjTest, PageFromAPartOfAnotherSizeKeepsTheSource) {
    TObj* root = ShowBoard(800, 600, 1);
    auto* target = new TObj(root, "Target", okImage);
    TObj::SetSize(target, 100, 100);
    auto source = Picture("Src", 50, 25);
    auto* child = new TObj(source.get(), "Dot", okImage);
    TObj::SetSize(child, 4, 4);
    TObj::SetPosX(child, 10);
    form->InsertObjByChoice(source.get(), target, 115, 0, 0, nullptr);
    EXPECT_EQ(TObj::PageCount(target), 2);
    EXPECT_EQ(target->PageIndex, 1);
    EXPECT_EQ(source->Width, 50) << "the dropped part keeps its size";
    TObj* dot = TObj::FindChild(target, "Dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_DOUBLE_EQ(dot->PosX, 20.0) << "positions follow the scale";
    EXPECT_NE(TObj::FindPageEntry(dot, 1), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(dot, 0), nullptr);
}

TEST_F(InsertObjTest, ReplaceAndLocalToggle) {
    TObj* root = ShowBoard(800, 600, 1);
    auto* target = new TObj(root, "Old", okImage);
    TObj::SetSize(target, 100, 100);
    TObj::SetPosX(target, 30);
    TObjWatch oldWatch(target);
    auto source = Picture("New", 40, 40);
    EXPECT_EQ(form->InsertObjByChoice(source.get(), target, 106, 0, 0, nullptr), nullptr);
    EXPECT_FALSE(oldWatch.Alive());
    TObj* now = TObj::FindChild(root, "Old");
    ASSERT_NE(now, nullptr) << "the replacement keeps the name";
    EXPECT_DOUBLE_EQ(now->PosX, 30.0);

    const bool local = now->Local;
    form->InsertObjByChoice(now, now, 114, 0, 0, nullptr);
    EXPECT_EQ(now->Local, !local);
    form->InsertObjByChoice(now, now, 114, 0, 0, nullptr);
    EXPECT_EQ(now->Local, local);
}

TEST_F(InsertObjTest, PastedPartGoesThroughTheDropPanel) {
    TObj* root = ShowBoard(800, 600, 1);
    auto pasted = Picture("Clip", 40, 40);
    // Cancelled: nothing is added.
    panel.answer = -1;
    EXPECT_EQ(form->PasteObjWithPanel(pasted.get(), nullptr), nullptr);
    EXPECT_EQ(panel.shown, 1);
    EXPECT_EQ(panel.source, pasted.get());
    EXPECT_EQ(panel.target, root);
    EXPECT_TRUE(root->Children.empty());
    EXPECT_EQ(form->DragOutObj, nullptr);
    // Added as a child at the window's centre.
    panel.answer = 0;
    TObj* made = form->PasteObjWithPanel(pasted.get(), nullptr);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Parent, root);
    EXPECT_DOUBLE_EQ(made->PosX, 0.0);
    EXPECT_DOUBLE_EQ(made->PosY, 0.0);
    EXPECT_EQ(form->DropChoice, -1);
    EXPECT_EQ(form->DragOutObj, nullptr);
    // The board's paste at the cursor gives its point.
    TObj* atCursor = form->PasteObjWithPanelAt(pasted.get(), nullptr, QPoint(500, 250));
    ASSERT_NE(atCursor, nullptr);
    EXPECT_DOUBLE_EQ(atCursor->PosX, 100.0);
    EXPECT_DOUBLE_EQ(atCursor->PosY, 50.0);
    // Deleting a pasted part of several pages takes its shown page.
    pasted->Pages.resize(3);
    panel.answer = 101;
    EXPECT_EQ(form->PasteObjWithPanel(pasted.get(), nullptr), nullptr);
    EXPECT_EQ(pasted->Pages.size(), 2u);
}

TEST_F(InsertObjTest, NullSourceDoesNothing) {
    TObj* root = ShowBoard(800, 600, 1);
    for (int code : {0, 106, 114, 115, 116, 117, 118})
        EXPECT_EQ(form->InsertObjByChoice(nullptr, root, code, 0, 0, nullptr), nullptr) << code;
    EXPECT_EQ(TObj::PageCount(root), 1);
    EXPECT_TRUE(root->Children.empty());
}

} // namespace
