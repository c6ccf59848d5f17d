// The drop choices that draw parts into pictures, expand parts, turn the page into a part and
// make translucent pages.
#include <cmath>

#include "inspector/InspectorServices.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "shell/BoardHooks.h"
#include "shell/InsertObj.h"

#include "tests/shell/ShellFixture.h"
#include "tests/model/TestKinds.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/control/ControlObjData.h"
#include "parts/recording/RecObjData.h"

using namespace shelltest;

namespace {

struct LayerBoard : TBoardHooks {
    int frontCleared = 0;
    std::vector<std::pair<TObj*, bool>> drawn; // part, whole
    void ClearFrontLayer() override { ++frontCleared; }
    void DrawObjToLayer(TObj* part, int, bool whole) override { drawn.emplace_back(part, whole); }
};

// A w x h image part under parent (a new root when null) whose page 0 is filled with argb.
TObj* MakePicture(TObj* parent, const std::string& name, int w, int h, uint32_t argb) {
    auto* part = new TObj(parent, name, okImage);
    TObj::SetSize(part, w, h);
    TImg img(w, h);
    img.Fill(argb);
    ImageObjData(part)->StorePage(0, img);
    return part;
}

// The part's own picture on page n.
TImg Picture(TObj* part, int n) {
    TImg img(part->Width, part->Height);
    img.Fill(0);
    TObj::DrawSelf(part, part, &img, n, 1, 1);
    return img;
}

class InsertObjDrawTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallBoardHooks(&board);
        doc = ShowRunningDoc(*form, 1);
        TObj::SetSize(doc, 64, 48);
        ImageObjData(doc)->StorePage(0, *std::make_unique<TImg>(64, 48));
    }
    void TearDown() override {
        InstallBoardHooks(nullptr);
        ShellTest::TearDown();
    }
    TObj* Run(TObj* source, TObj* target, int code) {
        return InsertObjByDrawing(*form, source, target, code, 0, 0, nullptr);
    }
    ImageKindInstalled imageKind;
    TTestKinds kinds; // sound, MIDI and recording
    TInstalledKind control{okControl, InstallControlObjKind}, connect{okConnect, InstallConnectObjKind};
    LayerBoard board;
    TObj* doc = nullptr;
};

// Each use makes the page named "TrPage" about four times more transparent; the copy of the
// page made on first use keeps the picture as it was.
TEST_F(InsertObjDrawTest, TranslucentPageQuartersAlphaEachTime) {
    TObj* part = MakePicture(doc, "pic", 8, 8, 0xFFFF0000);
    {
        TImg img = Picture(part, 0);
        img.At(0, 0) = 0x010000FF;
        ImageObjData(part)->StorePage(0, img);
    }
    const uint32_t expected[] = {64, 16, 4};
    for (uint32_t alpha : expected) {
        EXPECT_EQ(Run(part, part, 112), nullptr);
        ASSERT_EQ(TObj::PageCount(part), 2);
        EXPECT_EQ(part->Pages[0].Name, "TrPage");
        EXPECT_EQ(part->PageIndex, 0);
        const TImg tr = Picture(part, 0);
        EXPECT_EQ(tr.At(4, 4) >> 24, alpha);
        EXPECT_EQ(tr.At(4, 4) & 0xFFFFFF, 0xFF0000u);
        EXPECT_EQ(tr.At(0, 0) >> 24, 1u);
        EXPECT_EQ(Picture(part, 1).At(4, 4), 0xFFFF0000u);
    }
    EXPECT_EQ(part->Settings.MouseMode(), 1);
}

// Expanding a rotated or stretched part: every piece looks as it did, with its angle within half
// a turn of its own; sound, MIDI, recording and connection pieces keep their angle and draw
// rate, control pieces are never rotated.
TEST_F(InsertObjDrawTest, ExpandKeepsTheLookOfEachPiece) {
    const double pi = M_PI;
    const struct {
        uint8_t kind;
        double groupAngle, childAngle, groupMagX;
        bool keepsAngle, zeroAngle;
    } cases[] = {
        {okImage, pi / 2, 0, 1, false, false},    {okImage, 3 * pi / 4, pi / 2, 1, false, false},
        {okImage, -3 * pi / 4, -pi / 2, 1, false, false}, {okImage, 0, 0, 2, false, false},
        {okControl, pi / 2, 0, 1, false, true},   {okSound, pi / 2, 0.25, 1, true, false},
        {okMidi, pi / 2, 0, 1, true, false},      {okRec, pi / 2, 0, 1, true, false},
        {okConnect, pi / 2, 0, 1, true, false},
    };
    for (const auto& c : cases) {
        // A group with a transparent picture of its own holding one piece.
        TObj* group = MakePicture(doc, "group", 40, 40, 0);
        TObj::SetPosX(group, 50);
        TObj::SetAngle(group, c.groupAngle);
        TObj::SetMagX(group, c.groupMagX);
        auto* piece = new TObj(group, "piece", c.kind);
        TObj::SetPosX(piece, 20);
        TObj::SetAngle(piece, c.childAngle);
        TObj::SetDrawRate(piece, 200);
        TRect before = TObj::GetViewRect(piece, doc, 1, 1);

        EXPECT_EQ(Run(group, doc, 111), nullptr) << int(c.kind) << " " << c.groupAngle;
        ASSERT_EQ(doc->Children.size(), 1u);
        TObj* copy = doc->Children[0];
        EXPECT_EQ(copy->Kind, c.kind);
        // Position: the piece's centre where it appeared.
        const double gx = 50 + 20 * c.groupMagX * std::cos(c.groupAngle);
        const double gy = 20 * c.groupMagX * std::sin(c.groupAngle);
        EXPECT_NEAR(copy->PosX, gx, 1e-6) << int(c.kind);
        EXPECT_NEAR(copy->PosY, gy, 1e-6) << int(c.kind);
        if (c.keepsAngle) {
            EXPECT_DOUBLE_EQ(copy->Angle, c.childAngle) << int(c.kind);
            EXPECT_EQ(copy->DrawRate, 200);
            EXPECT_NEAR(copy->MagX, 1.0, 1e-9);
        } else if (c.zeroAngle) {
            EXPECT_EQ(copy->Angle, 0.0);
        } else {
            const double total = c.groupAngle + c.childAngle;
            EXPECT_NEAR(std::cos(copy->Angle), std::cos(total), 1e-9) << c.groupAngle << " " << c.childAngle;
            EXPECT_NEAR(std::sin(copy->Angle), std::sin(total), 1e-9) << c.groupAngle << " " << c.childAngle;
            EXPECT_LE(std::abs(copy->Angle - c.childAngle), pi + 1e-9);
            EXPECT_NEAR(copy->MagX, c.groupMagX, 1e-9);
            const TRect after = TObj::GetViewRect(copy, doc, 1, 1);
            EXPECT_NEAR(after.Left, before.Left, 1);
            EXPECT_NEAR(after.Bottom, before.Bottom, 1);
        }
        delete copy;
    }
}

// A part with a picture of its own becomes that picture plus its pieces (the first is the
// result); an empty part without pieces just leaves the page.
TEST_F(InsertObjDrawTest, ExpandPicturesAndEmptyParts) {
    TObj* withPicture = MakePicture(doc, "holder", 20, 20, 0xFF00FF00);
    MakePicture(withPicture, "inner", 4, 4, 0xFF0000FF);
    TObj* first = Run(withPicture, doc, 111);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Kind, okImage);
    EXPECT_TRUE(first->Children.empty());
    EXPECT_EQ(doc->Children.size(), 2u);
    for (TObj* c : std::vector<TObj*>(doc->Children)) delete c;

    TObj* empty = MakePicture(doc, "empty", 20, 20, 0);
    EXPECT_EQ(Run(empty, doc, 111), nullptr);
    EXPECT_TRUE(doc->Children.empty());
}

// On a page without parts the whole page becomes one part "PageImage" cut to what it shows (at
// least 16 x 16); the board's picture and front layer are left empty.
TEST_F(InsertObjDrawTest, PageToPartOnAnEmptyPage) {
    TImg page(64, 48);
    page.Fill(0);
    page.FillRect(TRect{-5, -5, 5, 5}, 0xFF0000FF);
    ImageObjData(doc)->StorePage(0, page);

    TObj* made = Run(doc, doc, 110);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name, "PageImage");
    EXPECT_EQ(made->Parent, doc);
    EXPECT_EQ(made->Width, 16);
    EXPECT_EQ(made->Height, 16);
    EXPECT_EQ(TObj::PageCount(made), 1);
    const TImg shown = Picture(made, 0);
    EXPECT_EQ(shown.At(8, 8), 0xFF0000FFu);
    EXPECT_EQ(shown.At(0, 0) >> 24, 0u);
    const TImg rest = Picture(doc, 0);
    EXPECT_EQ(rest.GetOpaqueRect().Right - rest.GetOpaqueRect().Left, 0);
    EXPECT_EQ(board.frontCleared, 1);
    EXPECT_EQ(doc->Width, 64);
}

// The board's parts drawn into the board's picture: the board keeps its size even where a part
// reached past its edge, and the parts leave the page.
TEST_F(InsertObjDrawTest, DrawChildrenIntoTheBoardKeepsItsSize) {
    TObj* red = MakePicture(doc, "red", 8, 8, 0xFFFF0000);
    TObj::SetPosX(red, 30);
    TObj* blue = MakePicture(doc, "blue", 4, 4, 0xFF0000FF);
    TObj::SetPosY(blue, 10);
    EXPECT_EQ(Run(doc, doc, 108), nullptr);
    EXPECT_EQ(doc->Width, 64);
    EXPECT_EQ(doc->Height, 48);
    EXPECT_TRUE(doc->Children.empty());
    const TImg pic = Picture(doc, 0);
    EXPECT_EQ(pic.At(32 + 28, 24), 0xFFFF0000u);
    EXPECT_EQ(pic.At(32, 24 - 10), 0xFF0000FFu);
    EXPECT_EQ(pic.At(5, 5) >> 24, 0u);
}

// Drawn into the front layer, a part leaves its page; the board drawn into its own layer stays
// the board (only its parts are drawn and removed).
TEST_F(InsertObjDrawTest, FrontLayerTakesPartsNotTheBoard) {
    TObj* part = MakePicture(doc, "part", 8, 8, 0xFFFF0000);
    EXPECT_EQ(Run(part, doc, 102), nullptr);
    ASSERT_EQ(board.drawn.size(), 1u);
    EXPECT_TRUE(board.drawn[0].second);
    EXPECT_TRUE(doc->Children.empty());

    board.drawn.clear();
    MakePicture(doc, "other", 8, 8, 0xFF00FF00);
    EXPECT_EQ(Run(doc, doc, 102), nullptr);
    EXPECT_EQ(form->Root, doc);
    EXPECT_EQ(doc->Children.size(), 1u);
    EXPECT_EQ(Run(doc, doc, 107), nullptr);
    ASSERT_EQ(board.drawn.size(), 2u);
    EXPECT_EQ(board.drawn[1], std::make_pair(doc, false));
    EXPECT_TRUE(doc->Children.empty());
    EXPECT_EQ(doc->Kind, okImage);
}

// The drawn parts' scripts live on in the part that stays: a child drawn into its parent (103),
// the children drawn into their part (107, 108), and pieces whose copies took other names (111).
class InsertObjScriptsTest : public InsertObjDrawTest {
  protected:
    void SetUp() override {
        InsertObjDrawTest::SetUp();
        InstallScriptServices();
        InstallInspectorServices();
    }
    void TearDown() override {
        InstallInspector(nullptr);
        InsertObjDrawTest::TearDown();
    }
    static double Num(TObj* part, const std::string& name) {
        const int n = ProgF().FindValEntry(part, name);
        TValData* cell = n >= 0 ? TValTable(part->ValTable).Cell(n) : nullptr;
        return cell ? cell->GetDouble(0) : -999999.0;
    }
    // A group picture on the board holding the child "c" with a script.
    TObj* Group() {
        TObj* group = MakePicture(doc, "group", 40, 40, 0xFF00FF00);
        TObj* c = MakePicture(group, "c", 8, 8, 0xFFFF0000);
        c->ScriptSource = "v = 2; w = v * 3;";
        ProgF().BuildTree(doc, true);
        return group;
    }
};

TEST_F(InsertObjScriptsTest, DrawnChildScriptRunsInItsParent) {
    TObj* group = Group();
    EXPECT_EQ(Run(group->Children[0], group, 103), nullptr);
    EXPECT_TRUE(group->Children.empty());
    EXPECT_NE(group->ScriptSource.find("c_w=c_v*3; ///c"), std::string::npos) << group->ScriptSource;
    EXPECT_EQ(Num(group, "c_w"), 6);
}

TEST_F(InsertObjScriptsTest, DrawnChildrenScriptsRunInTheirPart) {
    for (int code : {107, 108}) {
        TObj* group = Group();
        EXPECT_EQ(Run(group, group, code), nullptr);
        EXPECT_TRUE(group->Children.empty()) << code;
        EXPECT_NE(group->ScriptSource.find("c_w=c_v*3; ///c"), std::string::npos) << code << group->ScriptSource;
        EXPECT_EQ(Num(group, "c_w"), 6) << code;
        delete group;
    }
}

TEST_F(InsertObjScriptsTest, ExpandedPiecesFollowRenamedSiblings) {
    TObj* taken = MakePicture(doc, "x", 4, 4, 0xFF0000FF);
    taken->ScriptSource = "v = 100;";
    TObj* group = MakePicture(doc, "group", 40, 40, 0);
    MakePicture(group, "x", 4, 4, 0xFFFF0000)->ScriptSource = "v = 1;";
    MakePicture(group, "y", 4, 4, 0xFFFF0000)->ScriptSource = "w = @x@v + 1;";
    ProgF().BuildTree(doc, true);
    Run(group, doc, 111);
    TObj* x = nullptr;
    for (TObj* c : doc->Children)
        if (c->Name != "x" && c->Name.rfind("x_", 0) == 0) x = c;
    TObj* y = TObj::FindChild(doc, "y");
    ASSERT_NE(x, nullptr);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->ScriptSource, "w = @" + x->Name + "@v + 1;");
    EXPECT_EQ(Num(y, "w"), 2);
    EXPECT_EQ(Num(taken, "v"), 100);
}

// A recording inside an expanded part goes along with the pieces: what it recorded of them is
// re-expressed in the target's frame, and a piece whose copy took another name keeps being its
// target.
TEST_F(InsertObjDrawTest, ExpandedRecordingsFollowTheirPiecesIntoTheTarget) {
    TInstalledKind realRec{okRec, InstallRecObjKind};
    MakePicture(doc, "x", 4, 4, 0xFF0000FF); // the copy of the piece "x" takes another name
    TObj* group = MakePicture(doc, "group", 40, 40, 0);
    group->PosX = 100;
    if (TPageEntry* e = TObj::FindPageEntry(group, doc->PageIndex)) e->PosX = 100;
    MakePicture(group, "x", 4, 4, 0xFFFF0000);
    auto* rec = new TObj(group, "Rec", okRec);
    static_cast<TRecObjData*>(rec->KindData->AsRec())->ScriptText = "x/@x=10;\r\n#5;\r\nx/@x=20;\r\n";
    Run(group, doc, 111);
    TObj* copy = nullptr;
    TObj* x = nullptr;
    for (TObj* c : doc->Children) {
        if (c->Kind == okRec) copy = c;
        if (c->Name != "x" && c->Name.rfind("x_", 0) == 0) x = c;
    }
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(x, nullptr);
    const std::string& script = static_cast<TRecObjData*>(copy->KindData->AsRec())->ScriptText;
    EXPECT_NE(script.find(x->Name + "/@x=110;"), std::string::npos) << script;
    EXPECT_NE(script.find(x->Name + "/@x=120;"), std::string::npos) << script;
    EXPECT_EQ(script.find("\nx/"), std::string::npos) << "no line names the target's own x: " << script;
}

} // namespace
