// The object-edit and drop-target panels' button rules: what each offers for a shown, hidden,
// movable or magnified part and for the board, where the focus goes and where the panel sits,
// and the drop choices for the board on itself, a part on its parent, files on the board and a
// part on itself; then the same facts read from a real part tree.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/ObjEditRules.h"
#include "board/PanelRules.h"
#include "tests/model/TestKinds.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "parts/figure/PenObjData.h"

namespace {

// Enabled states in one string, in the order D(elete) C(opy) F(ront) B(ack) P(ut) W (draw into)
// N(ext page) M(ove/fix) K (click) A(pply) X (delete from all) Y (copy to all) S(ave) L (colour):
// the letter when enabled, '-' when not.
std::string Enabled(const TObjEditButtons& b) {
    // The expected strings are read by position, so changing this order means rewriting each one.
    // "DCFB--NM----SL" has 14 places: put, draw into, click, apply, delete from all and copy to
    // all are off. Close, Find and EditText have no letter and are checked on their own.
    const std::pair<char, const TPanelButton*> order[] = {
        {'D', &b.Delete}, {'C', &b.Dup},    {'F', &b.DrawFront}, {'B', &b.DrawBack},           {'P', &b.PutObj},
        {'W', &b.DrawObjToObj}, {'N', &b.NextPage}, {'M', &b.DragMove}, {'K', &b.Click},       {'A', &b.ApplyMag},
        {'X', &b.DeleteFromAllPages}, {'Y', &b.DupToAllPages}, {'S', &b.Save}, {'L', &b.Colour}};
    std::string s;
    for (const auto& [c, btn] : order) s += btn->Enabled ? c : '-';
    return s;
}

// Each row starts from default facts, sets only what differs, and compares the enabled string as
// well as the captions and tags of the two toggles. Move and click name the action on offer, not
// the present state: a movable part shows "固定" with tag 19, a fixed one "移動" with tag 18.
TEST(ObjEditRules, ButtonsFollowThePartOrTheBoard) {
    struct Row {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Facts that a row does not touch keep the defaults of TObjEditFacts, so changing a
        // default changes what these rows mean.
        void (*set)(TObjEditFacts&);
        const char* enabled;
        const char* move;
        int moveTag;
        const char* click;
        int clickTag;
    };
    const Row rows[] = {
        {"shown image part without children, fixed",
         [](TObjEditFacts& f) { f.Shown = f.ImagePart = f.ColourAllowed = true; }, "DCFB--NM----SL", "移動", 18,
         "有効", 24},
        {"hidden text part on several pages of a paged parent, magnified",
         [](TObjEditFacts& f) {
             f.ColourAllowed = f.CanTakeMouseAction = f.Magnified = f.OnOtherPage = f.ParentManyPages = true;
         },
         "-------MK---SL", "移動", 18, "有効", 24},
        {"shown movable group with children, magnified, clickable, on two pages",
         [](TObjEditFacts& f) {
             // Everything is on except colour, because ColourAllowed is not set here. The hidden
             // row above also has Magnified, OnOtherPage and ParentManyPages, yet its A, X and Y
             // are off, so those three facts do not suffice for a part that is not shown.
             f.Shown = f.HasContent = f.Movable = f.HasMouseAction = f.Magnified = true;
             f.OnOtherPage = f.ParentManyPages = true;
         },
         "DCFBPWNMKAXYS-", "固定", 19, "無効", 25},
        {"shown image part with children in a standalone board",
         [](TObjEditFacts& f) { f.Shown = f.HasContent = f.ImagePart = f.ColourAllowed = f.Standalone = true; },
         "DCFBPWNM-----L", "移動", 18, "有効", 24},
        {"board with fixed, clickable and magnified parts",
         [](TObjEditFacts& f) {
             // On the board the toggles sum up the children. One fixed child is enough to offer
             // "(移動)" with tag 18, and one clickable child to offer "(無効)" with tag 25. W stays
             // off although the board has content.
             f.Board = f.BoardHasContent = f.SomeChildFixed = f.SomeChildHasMouseAction = true;
             f.SomeChildMagnified = true;
         },
         "DCFBP-NMKA--SL", "(移動)", 18, "(無効)", 25},
        {"board with only pens and buckets, empty layer and background",
         [](TObjEditFacts& f) { f.Board = true; }, "DC----N-----SL", "(固定)", 19, "(有効) ", 24},
        {"board without parts but with ink", [](TObjEditFacts& f) {
             // Only FrontEmpty differs from the row before, and only P changes, from '-' to 'P'.
             // Ink alone is therefore enough to turn the page into a part, while drawing parts to
             // front or back still needs parts. The click caption "(有効) " ends in a space that
             // belongs to the text.
             f.Board = true;
             f.FrontEmpty = false;
         },
         "DC--P-N-----SL", "(固定)", 19, "(有効) ", 24},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TObjEditFacts f;
        r.set(f);
        const TObjEditButtons b = ObjEditButtons(f);
        EXPECT_EQ(Enabled(b), r.enabled);
        EXPECT_EQ(b.DragMove.Caption, r.move);
        EXPECT_EQ(b.DragMove.Tag, r.moveTag);
        EXPECT_EQ(b.Click.Caption, r.click);
        EXPECT_EQ(b.Click.Tag, r.clickTag);
        // Drawing into a part makes no sense for the board, so the button is hidden there and not
        // merely disabled. Close carries tag 0 in both cases.
        EXPECT_EQ(b.DrawObjToObj.Visible, !f.Board);
        EXPECT_EQ(b.Close.Tag, 0);
    }
}

// The tag alone tells the part's action from the board's. For delete, copy, front, back, put and
// next page the board's tag is the part's less 6, for example 7 and 1 for delete. Apply has tag 20
// for both and differs only by the parentheses in its caption.
TEST(ObjEditRules, TagsAndCaptionsOfThePartAndTheBoard) {
    TObjEditFacts part;
    part.Shown = true;
    // The parent decides the wording of the draw-back button: on the board the part is drawn into
    // the background, and inside another part it is drawn into that part, as the check after the
    // table shows.
    part.ParentIsBoard = true;
    TObjEditButtons b = ObjEditButtons(part);
    // Comparing whole vectors lets one failure print every caption and tag together, so a shifted
    // pair is easy to spot.
    const std::vector<std::pair<std::string, int>> partCase = {
        {b.Delete.Caption, b.Delete.Tag},     {b.Dup.Caption, b.Dup.Tag},         {b.DrawFront.Caption, b.DrawFront.Tag},
        {b.DrawBack.Caption, b.DrawBack.Tag}, {b.PutObj.Caption, b.PutObj.Tag},   {b.DrawObjToObj.Caption, b.DrawObjToObj.Tag},
        {b.NextPage.Caption, b.NextPage.Tag}, {b.ApplyMag.Caption, b.ApplyMag.Tag}};
    const std::vector<std::pair<std::string, int>> partExpected = {
        {"削除", 7}, {"複写", 10}, {"前面に描画（削除）", 8}, {"背景に描画（削除）", 9},
        {"子部品配置", 11}, {"描画", 108}, {"次ページ", 12}, {"適用", 20}};
    EXPECT_EQ(partCase, partExpected);
    part.ParentIsBoard = false;
    EXPECT_EQ(ObjEditButtons(part).DrawBack.Caption, "部品に描画（削除）");

    TObjEditFacts board;
    board.Board = true;
    b = ObjEditButtons(board);
    // DrawObjToObj is left out because it is not visible for the board. EditText takes its place,
    // with tag 0.
    const std::vector<std::pair<std::string, int>> boardCase = {
        {b.Delete.Caption, b.Delete.Tag},     {b.Dup.Caption, b.Dup.Tag},       {b.DrawFront.Caption, b.DrawFront.Tag},
        {b.DrawBack.Caption, b.DrawBack.Tag}, {b.PutObj.Caption, b.PutObj.Tag}, {b.NextPage.Caption, b.NextPage.Tag},
        {b.ApplyMag.Caption, b.ApplyMag.Tag}, {b.EditText.Caption, b.EditText.Tag}};
    const std::vector<std::pair<std::string, int>> boardExpected = {
        {"削除", 1}, {"複写", 4}, {"部品を前面に描画", 2}, {"部品を背景に描画", 3},
        {"ﾍﾟｰｼﾞを部品に変換", 5}, {"新ページ", 6}, {"(適用)", 20}, {"ﾃｷｽﾄ作成", 0}};
    EXPECT_EQ(boardCase, boardExpected);

    // The caption is the kind's own; kinds without one, and parts of no registered kind, make text.
    const TKindInfo sound = TestSoundInfo(), table = TestTableInfo(), rec = TestRecInfo(), plain;
    // The null entry stands for a part whose kind is not registered. It must give the same caption
    // as a kind that names none.
    const std::pair<const TKindInfo*, const char*> texts[] = {
        {&sound, "ｻｳﾝﾄﾞ編集"}, {&table, "ﾃｷｽﾄ編集"}, {&rec, "記録編集"}, {&plain, "ﾃｷｽﾄ作成"}, {nullptr, "ﾃｷｽﾄ作成"}};
    for (const auto& [kind, caption] : texts) EXPECT_EQ(EditTextCaption(kind, false), caption) << caption;
    // With the second argument true the camera caption replaces the one that the same plain kind
    // got in the loop above.
    EXPECT_EQ(EditTextCaption(&plain, true), "カメラ設定");

    TObjEditFacts transparent;
    transparent.Transparent = true;
    EXPECT_FALSE(ObjEditButtons(transparent).Find.Enabled);
    EXPECT_TRUE(ObjEditButtons(part).Find.Enabled);
}

// Focus 0 goes with delete, 1 with copy, and 2 is the answer when neither is enabled. Sub modes 3
// and 4 give 2 even with both enabled.
TEST(ObjEditRules, FocusAndPlacementBySubMode) {
    struct Row {
        int subMode;
        bool del, dup;
        int focus, dx, dy;
    };
    // The offsets are those for 300 and 200 passed in. In sub modes 0 and 1 only dy follows the
    // enabled buttons: 70 with delete on, 0 with copy alone, -50 with neither. Sub mode 3 is the
    // one row whose dx is not 100.
    const Row rows[] = {
        {0, true, true, 0, 100, 70},  {0, false, false, 2, 100, -50}, {1, true, true, 1, 100, 70},
        {1, false, true, 1, 100, 0},  {1, false, false, 2, 100, -50}, {3, true, true, 2, 145, 95},
        {4, true, true, 2, 100, 70},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "sub mode " << r.subMode << " delete " << r.del << " copy " << r.dup);
        EXPECT_EQ(ObjEditFocus(r.subMode, r.del, r.dup), r.focus);
        int dx = 0, dy = 0;
        ObjEditOffset(r.subMode, 300, 200, r.del, r.dup, dx, dy);
        EXPECT_EQ(dx, r.dx);
        EXPECT_EQ(dy, r.dy);
    }
}

// Packs caption, tag and state into one string, such as "部品として追加/0(off)". The suffix appears only
// for a disabled button, so an expected string without it also demands that the button is enabled.
std::string Describe(const TPanelButton& b) {
    return b.Caption + "/" + std::to_string(b.Tag) + (b.Enabled ? "" : "(off)");
}

TEST(ObjEditRules, DropChoicesForWhatWasDroppedWhere) {
    struct Row {
        const char* what;
        void (*set)(TDropFacts&);
        const char* newBtn;
        const char* obj;
        const char* img;
        const char* page;
    };
    const Row rows[] = {
        {"the board on itself",
         [](TDropFacts& f) {
             // TargetHasContent is the only difference from the next row. Without it the buttons
             // tagged 110 and 108 go off, while deleting the shown page (101) and adding the same
             // page (117) stay available.
             f.SourceIsRoot = f.TargetIsRoot = f.SourceIsTarget = f.SourceShownBelowTarget = true;
             f.TargetHasContent = true;
         },
         "ページを部品に変換/110", "表示中ページを削除/101", "部品を描画（削除）/108", "同じページを追加/117"},
        {"the empty board on itself",
         [](TDropFacts& f) { f.SourceIsRoot = f.TargetIsRoot = f.SourceIsTarget = f.SourceShownBelowTarget = true; },
         "ページを部品に変換/110(off)", "表示中ページを削除/101", "部品を描画（削除）/108(off)", "同じページを追加/117"},
        {"a part below the topmost on the board",
         [](TDropFacts& f) {
             f.TargetIsRoot = f.SourceShownBelowTarget = f.RootContainsSource = true;
             // SourceOnTop has to be cleared by hand because it starts out true. A covered part is
             // offered 113, to come to the front. The next row leaves the default and gets 102, to
             // be drawn into the front, as it is on top already.
             f.SourceOnTop = false;
         },
         "部品として追加/0", "前面に移動/113", "背景に描画（削除）/103", "新しいページに追加/116"},
        {"the topmost part on the board",
         [](TDropFacts& f) { f.TargetIsRoot = f.SourceShownBelowTarget = f.RootContainsSource = true; },
         "部品として追加/0", "前面に描画（削除）/102", "背景に描画（削除）/103", "新しいページに追加/116"},
        {"a part with children on the board, grid shown",
         [](TDropFacts& f) {
             // With the grid shown and children in the source, 103 moves from the picture button
             // to the object button and 111 takes the picture button. Code that handles the result
             // must therefore go by tag and not by which button was pressed.
             f.TargetIsRoot = f.SourceShownBelowTarget = f.RootContainsSource = f.GridShown = true;
             f.SourceHasContent = true;
         },
         "部品として追加/0", "背景に描画（削除）/103", "子部品を配置（展開）/111", "新しいページに追加/116"},
        {"a part on its parent part, grid shown",
         [](TDropFacts& f) { f.SourceShownBelowTarget = f.RootContainsSource = f.GridShown = true; },
         "子部品として追加/0", "部品に描画（削除）/103", "背景画像を置き換え/109", "１ページとして追加/115"},
        {"a part of an object edit window on its parent",
         [](TDropFacts& f) {
             // This gives the same four choices as the row before: being outside the main window
             // has the same effect here as the shown grid.
             f.SourceShownBelowTarget = f.RootContainsSource = true;
             f.InMainWindow = false;
         },
         "子部品として追加/0", "部品に描画（削除）/103", "背景画像を置き換え/109", "１ページとして追加/115"},
        {"files on the board",
         [](TDropFacts& f) {
             // Dropped files are what enables the shortcut choice, 118. The launcher row below
             // turns it off again, and a pasted part, which is no file, has it off too.
             f.TargetIsRoot = f.FilesDropped = true;
         },
         "部品として追加/0", "ｼｮｰﾄｶｯﾄを作成/118", "背景画像を置き換え/109", "１ページとして追加/115"},
        {"a launcher file on the board",
         [](TDropFacts& f) {
             f.TargetIsRoot = f.FilesDropped = true;
             f.SourceIsLauncher = true;
         },
         "部品として追加/0", "ｼｮｰﾄｶｯﾄを作成/118(off)", "背景画像を置き換え/109", "１ページとして追加/115"},
        {"a pasted part on the board", [](TDropFacts& f) { f.TargetIsRoot = true; }, "部品として追加/0",
         "ｼｮｰﾄｶｯﾄを作成/118(off)", "背景画像を置き換え/109", "１ページとして追加/115"},
        {"a new part on another part", [](TDropFacts&) {}, "子部品として追加/0", "部品を置き換え/106",
         "背景画像を置き換え/109", "１ページとして追加/115"},
        {"a sound part on itself",
         [](TDropFacts& f) {
             f.SourceIsTarget = f.SourceShownBelowTarget = true;
             f.SourceTakesLocal = true;
         },
         "部品として追加/0", "部品を削除/101", "透明(ﾛｰｶﾙ)を設定/114", "同じページを追加/117"},
        {"a local sound part on itself",
         [](TDropFacts& f) {
             // SourceLocal changes only the wording from set to clear. The tag is 114 both ways,
             // so whoever carries out the choice has to look at the part's present state.
             f.SourceIsTarget = f.SourceShownBelowTarget = f.SourceLocal = true;
             f.SourceTakesLocal = true;
         },
         "部品として追加/0", "部品を削除/101", "透明(ﾛｰｶﾙ)を解除/114", "同じページを追加/117"},
        {"an image part on itself",
         [](TDropFacts& f) {
             f.SourceIsTarget = f.SourceShownBelowTarget = true;
         },
         "部品として追加/0", "部品を削除/101", "半透明ページを挿入/112", "同じページを追加/117"},
        {"an image part with a translucent page on itself",
         [](TDropFacts& f) {
             // Compared with the plain image part, the captions change to deleting the shown page
             // and updating the translucent page, while the tags stay 101 and 112.
             f.SourceIsTarget = f.SourceShownBelowTarget = f.SourceHasTrPage = f.SourceManyPages = true;
         },
         "部品として追加/0", "表示中ページを削除/101", "半透明ページを更新/112", "同じページを追加/117"},
        {"a group with children on itself",
         [](TDropFacts& f) { f.SourceIsTarget = f.SourceShownBelowTarget = f.TargetHasContent = true; },
         "部品として追加/0", "部品を削除/101", "子部品を描画（削除）/108", "同じページを追加/117"},
        {"a pasted part on the board of a borderless run-time window",
         [](TDropFacts& f) { f.TargetIsRoot = f.NoBorderRunTimeOnly = true; }, "部品として追加/0(off)",
         "ｼｮｰﾄｶｯﾄを作成/118(off)", "背景画像を置き換え/109", "１ページとして追加/115(off)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        TDropFacts f;
        r.set(f);
        const TDropButtons b = DropButtons(f);
        EXPECT_EQ(Describe(b.New), r.newBtn);
        EXPECT_EQ(Describe(b.Obj), r.obj);
        EXPECT_EQ(Describe(b.Img), r.img);
        EXPECT_EQ(Describe(b.Page), r.page);
    }
    // The focus number follows the order new, image, object, page, so 1 means the image button.
    // The borderless window disables new, and image is the next one enabled. Once the flag is
    // cleared, new is enabled and 0 comes back.
    TDropFacts f;
    f.TargetIsRoot = f.NoBorderRunTimeOnly = true;
    EXPECT_EQ(DropFocus(DropButtons(f)), 1) << "the first enabled of new, image, object, page";
    f.NoBorderRunTimeOnly = false;
    EXPECT_EQ(DropFocus(DropButtons(f)), 0);
}

// A board of two pages: A, B and D on page 0 (D topmost, also on page 1), C only on page 1.
struct Tree {
    // Members are built in declaration order and destroyed in reverse, so this stands ahead of
    // root and outlives it.
    TScopedKind pen{okPen, nullptr}; // the pen kind's descriptor: pens are no content
    TObj root{nullptr, "Board", okImage};
    TObj* a;
    TObj* b;
    TObj* c;
    TObj* d;
    Tree() {
        InstallPenObjKind();
        root.Width = 200;
        root.Height = 100;
        // Both pages must exist before the parts are made, because the parts are placed on pages
        // below.
        root.Pages.resize(2);
        a = new TObj(&root, "A", okDraw);
        b = new TObj(&root, "B", okDraw);
        // D is made after A and B, which puts it on top of them on page 0. Creating it earlier
        // would break the SourceOnTop checks.
        d = new TObj(&root, "D", okDraw);
        TObj::ShowOnAllPages(d);
        // A new part lands on the page its parent shows, so switching to page 1 puts C there
        // alone. The index goes back to 0 afterwards because the facts are read for the shown
        // page.
        root.PageIndex = 1;
        c = new TObj(&root, "C", okImage);
        root.PageIndex = 0;
        new TObj(a, "Pen", okPen);
    }
};

TEST(ObjEditRules, FactsReadFromThePartTree) {
    Tree t;
    const TObjEditFacts shown = ObjEditFactsOf(t.a, &t.root, true, true);
    EXPECT_FALSE(shown.Board);
    EXPECT_TRUE(shown.Shown);
    EXPECT_FALSE(shown.HasContent) << "a pen is no content";
    EXPECT_TRUE(shown.ParentIsBoard);
    EXPECT_TRUE(shown.ParentManyPages);
    EXPECT_FALSE(shown.OnOtherPage);
    EXPECT_TRUE(ObjEditFactsOf(t.d, &t.root, true, true).OnOtherPage);
    const TObjEditFacts hidden = ObjEditFactsOf(t.c, &t.root, true, true);
    EXPECT_FALSE(hidden.Shown);
    // The first seven places are delete, copy, front, back, put, draw into and next page. All of
    // them are off for C, which is not on the shown page.
    EXPECT_EQ(Enabled(ObjEditButtons(hidden)).substr(0, 7), "-------");

    const TObjEditFacts board = ObjEditFactsOf(&t.root, &t.root, true, true);
    EXPECT_TRUE(board.Board);
    EXPECT_TRUE(board.BoardHasContent);
    EXPECT_FALSE(board.SomeChildFixed) << "new parts are movable";

    // DropFactsOf takes the target first and the source second, and reports through settled the
    // target that finally counts. That differs from the one passed in when the board is dropped on
    // B.
    TObj* settled = nullptr;
    TDropFacts under = DropFactsOf(&t.root, t.a, &t.root, true, settled);
    EXPECT_EQ(settled, &t.root);
    EXPECT_FALSE(under.SourceOnTop);
    EXPECT_TRUE(under.SourceShownBelowTarget);
    // This ties the tree to the rules: D covers A, so SourceOnTop is false and the object button
    // offers 113 and not 102.
    EXPECT_EQ(DropButtons(under).Obj.Tag, 113);
    EXPECT_TRUE(DropFactsOf(&t.root, t.d, &t.root, true, settled).SourceOnTop);
    const TDropFacts self = DropFactsOf(t.b, &t.root, &t.root, true, settled);
    EXPECT_EQ(settled, &t.root) << "the board dropped on a part is dropped on itself";
    EXPECT_TRUE(self.SourceIsTarget);
    EXPECT_EQ(DropButtons(self).New.Tag, 110);
}

// Judging by the rows for red, blue and white, a layer byte holds two bits each for alpha, blue,
// green and red, from the top down. Opaque white on blue 0xF0 gives 0xFA: alpha and blue stay 3,
// green and red reach only 2, so the old colour still shows through.
TEST(ObjEditRules, PicturePixelsBlendIntoLayerPixels) {
    struct Row {
        const char* what;
        uint8_t layer;
        uint32_t picture;
        uint8_t expected;
    };
    const Row rows[] = {
        {"transparent leaves the layer", 0x5A, 0x00FFFFFF, 0x5A},
        {"opaque red on nothing", 0x00, 0xFFFF0000, 0xC3},
        {"opaque white on opaque blue keeps some blue", 0xF0, 0xFFFFFFFF, 0xFA},
        {"half red on nothing", 0x00, 0x80FF0000, 0x83},
        {"half red on opaque blue", 0xF0, 0x80FF0000, 0xD1},
        {"opaque black on opaque white", 0xFF, 0xFF000000, 0xD5},
    };
    // The casts make gtest print numbers, since uint8_t is a character type.
    for (const Row& r : rows) EXPECT_EQ(int(BlendIntoDrawPixel(r.layer, r.picture)), int(r.expected)) << r.what;
}

} // namespace
