// Object editing from the board, driven through the object-edit panel offscreen: what the panel
// shows and returns, delete from the shown page against delete from every page, duplicate with
// the ink over the part, copy to the next page (adding one after the last) with the ink under
// the part, copy to every page, mouse operation, the drop panel's result and options, the
// camera part and a new text part placed at the mouse.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "board/CommandPanel.h"
#include "board/ObjEdit.h"
#include "board/QVExe.h"
#include "board/ToolButtons.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/control/ControlObjData.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/text/TextObjData.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "tests/model/TestKinds.h"

namespace {

// The board's centre is layer pixel (100, 75), and part positions count from there with y upwards
// while layer rows run down. A 40 x 30 part at (10, -5) thus covers layer x 90..129 and y 65..94.
constexpr int kW = 200, kH = 150;

// Stores the focus part in SimState, where the tests read it and where PrepareTextEdit looks for a
// text to edit.
struct RunLog : TRunEngineServices {
    void SetFocusObj(TObj* obj) override { SimState().FocusObj = obj; }
};

// What the test does with the next panel. It is global because Act is a plain function handed to
// the services once, while each test needs its own action.
std::function<void(TQVExePanelF&)> gAct;
int gShown = 0;
// Counts each shown panel even when no action is set. The check is needed because calling an empty
// std::function throws.
void Act(TQVExePanelF& p) {
    ++gShown;
    if (gAct) gAct(p);
}

// Clicks the button of the shown panel whose caption is text.
void Click(TQVExePanelF& p, const char* text) {
    // Captions may occur more than once in the panel, so a button counts only if its parent would
    // be visible along with the panel. isVisibleTo answers that without the panel being on the
    // screen.
    for (QPushButton* b : p.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text) && b->parentWidget()->isVisibleTo(&p)) {
            // Qt ignores click() on a disabled button, so without this check the test would go on
            // as if the choice had been made. The assertion leaves only this function, not the
            // test that called it.
            ASSERT_TRUE(b->isEnabled()) << text;
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << text;
}

// Declaration order matters: services is given references to root, dm, run, form and rec, so it
// comes after them and is destroyed before them.
struct EditBoard {
    TInstalledKind text{okText, InstallTextObjKind}; // new texts
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    RunLog run;
    CommandRecorder form;
    AddedLog rec;
    InspectorRecorder inspector;
    BoardTestServices services{root, dm, run, form, rec, Act};
    explicit EditBoard(int pages = 1) {
        // The kind has to be installed before root's kind data can be made. Root itself is a
        // member and was built before this body ran, hence the separate call.
        InstallImageObjKind();
        TObj::CreateKindData(&root);
        SetUpTestBoard(root, dm, kW, kH, pages);
        dm.FToolBtnIndex = tbArrow;
        gAct = nullptr;
        gShown = 0;
    }
    // The actions often capture a test's locals by reference, so the action must not outlive the
    // test.
    ~EditBoard() { gAct = nullptr; }
    EditBoard(const EditBoard&) = delete;
    EditBoard& operator=(const EditBoard&) = delete;
    uint8_t& Px(int x, int y) { return LayerPx(dm, x, y); }
    // Both corners are included: 95..114 is 20 pixels wide. InkCount uses the same convention and
    // counts any byte other than 0, whatever its colour.
    void Ink(int x0, int y0, int x1, int y1, uint8_t v = 0xC3) { InkLayer(dm, x0, y0, x1, y1, v); }
    int InkCount(int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += Px(x, y) != 0;
        return n;
    }
    // An image part of w x h at the board's centre (layer x 80..119, y 60..89 for 40 x 30).
    TObj* Part(const char* name, int w = 40, int h = 30) {
        auto* p = new TObj(&root, name, okImage);
        TObj::SetSize(p, w, h);
        return p;
    }
    // The object-edit panel for part with a button clicked.
    void Choose(TObj* part, const char* button, int hint = 0) {
        // The lambda keeps only the pointer to the caption, which is enough for the string
        // literals used here. The action stays set after the panel closes, so the next panel
        // repeats it unless the test replaces it.
        gAct = [button](TQVExePanelF& p) { Click(p, button); };
        dm.RunObjEditPanel(part, hint);
    }
};

// Counts how often child is placed on a page, so 2 would reveal a duplicate placement. A page
// without a list gives 0 and empty slots are skipped. The child's address is compared but not
// followed.
int EntriesOf(TObj* parent, int page, TObj* child) {
    int n = 0;
    if (const TPageEntryList* list = TObj::PageList(parent, page))
        for (const auto& e : *list) n += e && e->Child == child;
    return n;
}

TEST(ObjEdit, PanelForAPartAndForTheBoard) {
    TTestKinds kinds; // the sound kind's editor
    EditBoard b;
    TObj* part = b.Part("Pic");
    QString title, focus;
    bool deleteEnabled = false;
    // Captures the panel's state while it is open, since the checks run only after the command has
    // returned. Cancel then ends it with the close tag 0.
    gAct = [&](TQVExePanelF& p) {
        title = p.windowTitle();
        deleteEnabled = p.DeleteBtn->isEnabled();
        if (QWidget* w = p.focusWidget()) focus = w->objectName();
        Click(p, "キャンセル");
    };
    b.dm.RunBoardCommand(mcObjEditPanel, part, 0);
    EXPECT_EQ(gShown, 1);
    EXPECT_EQ(title, QString::fromUtf8("編集 - Pic/"));
    EXPECT_TRUE(deleteEnabled);
    EXPECT_EQ(focus, "DeleteBtn");
    EXPECT_EQ(cQVExePanelF()->Result, 0) << "キャンセル returns 0";
    EXPECT_EQ(SimState().FocusObj, part) << "the part keeps the focus";

    gAct = [&](TQVExePanelF& p) {
        title = p.windowTitle();
        if (QWidget* w = p.focusWidget()) focus = w->objectName();
        p.EditTextOrSoundBtn->click();
    };
    // A null part means the board, and the last argument is the focus hint: 1 puts the focus on
    // copy, where 0 above put it on delete.
    b.dm.RunBoardCommand(mcObjEditPanel, nullptr, 1);
    EXPECT_EQ(title, QString::fromUtf8("編集 - (白板)"));
    EXPECT_EQ(focus, "DupBtn");
    EXPECT_EQ(cQVExePanelF()->TextEditObj, &b.root) << "the board's text button asks for a new text";
    // The text button does not return a tag. It leaves -1, names its object in TextEditObj and
    // queues mcEditBoardText, and the second child counted below is the new text made for it.
    EXPECT_EQ(cQVExePanelF()->Result, -1);
    ASSERT_FALSE(b.form.Commands.empty());
    EXPECT_EQ(b.form.Commands.back().Command, mcEditBoardText);
    ASSERT_EQ(b.root.Children.size(), 2u);

    auto* sound = new TObj(&b.root, "Snd", okSound);
    gAct = [](TQVExePanelF& p) { p.EditTextOrSoundBtn->click(); };
    // Drops the calls recorded so far, so that Take returns only what the sound part's button
    // caused.
    b.inspector.Calls.clear();
    b.dm.RunObjEditPanel(sound, 0);
    EXPECT_EQ(cQVExePanelF()->MediaEditObj, sound);
    EXPECT_EQ(b.inspector.Take(), std::vector<std::string>{"sound:Snd"});
}

// The two buttons differ in what survives. Plain delete removes the entry on the shown page and
// the part lives on through page 1; the other button destroys the part with all its entries.
TEST(ObjEdit, DeleteTakesThePartOffTheShownPageAndDeleteEverywhereDeletesIt) {
    EditBoard b(2);
    TObj* part = b.Part("Pic");
    TObj::ShowOnAllPages(part);
    TObjWatch watch(part);
    b.Choose(part, "削除");
    ASSERT_TRUE(watch.Alive());
    EXPECT_EQ(EntriesOf(&b.root, 0, part), 0);
    EXPECT_EQ(EntriesOf(&b.root, 1, part), 1) << "still on the other page";

    TObj* other = b.Part("Other");
    TObj::ShowOnAllPages(other);
    gAct = [](TQVExePanelF& p) { p.DeleteFromAllPageBtn->click(); };
    b.dm.RunObjEditPanel(other, 0);
    // Looked up by name, because the pointer no longer leads to a part after the deletion.
    EXPECT_EQ(TObj::FindChild(&b.root, "Other"), nullptr);
    EXPECT_EQ(SimState().FocusObj, nullptr) << "a deleted part is no longer the focus part";
    EXPECT_EQ(EntriesOf(&b.root, 1, other), 0);
}

TEST(ObjEdit, DuplicateCarriesTheInkAsAnImageChildOnEveryPage) {
    EditBoard b;
    TObj* part = b.Part("Pic");
    // Two pages in the part make two in the copy, which lets the test see that the ink child is
    // placed on both.
    part->Pages.resize(2);
    TObj::SetPosX(part, 10);
    TObj::SetPosY(part, -5); // layer x 90..129, y 65..94
    // The ink's centre is at layer (105, 76) and the part's at (110, 80), so the child should sit
    // about 5 to the left and 4 above. The checks below test only the signs.
    b.Ink(95, 66, 114, 85);  // 20 x 20 left of and above the part's centre
    b.Ink(5, 5, 9, 9);       // away from it
    // A full copy of the layer, taken before the panel runs, to prove that duplicating does not
    // alter the board's own ink.
    const std::vector<uint8_t> drawn = b.dm.LayerPixels;
    b.Choose(part, "複写", 1);
    ASSERT_EQ(b.root.Children.size(), 2u);
    TObj* copy = b.dm.LastCreatedObj.Get();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, part);
    // The copy is shifted by 8 to the right and 8 down so that it does not hide the original: 10
    // becomes 18 and -5 becomes -13.
    EXPECT_EQ(copy->PosX, 18);
    EXPECT_EQ(copy->PosY, -13);
    EXPECT_EQ(SimState().FocusObj, copy);
    ASSERT_EQ(copy->Children.size(), 1u);
    TObj* ink = copy->Children[0];
    EXPECT_EQ(ink->Kind, okImage);
    EXPECT_EQ(ink->Name, "Image");
    EXPECT_EQ(ink->Settings.MouseDragMode(), 4);
    EXPECT_EQ(EntriesOf(copy, 0, ink), 1);
    EXPECT_EQ(EntriesOf(copy, 1, ink), 1);
    // The child is as large as the ink, 20 x 20, and not as large as the 40 x 30 part.
    EXPECT_EQ(ink->Width, 20);
    EXPECT_EQ(ink->Height, 20);
    EXPECT_LT(ink->PosX, 0) << "left of the copy's centre";
    EXPECT_GT(ink->PosY, 0) << "above the copy's centre";
    EXPECT_TRUE(part->Children.empty());
    EXPECT_EQ(b.dm.LayerPixels, drawn) << "the ink stays on the board";

    // Without ink over it the copy gets no child.
    TObj* plain = b.Part("Plain");
    // At -70 the part covers layer x 10..49, clear of both ink patches.
    TObj::SetPosX(plain, -70);
    b.Choose(plain, "複写", 1);
    TObj* copy2 = b.dm.LastCreatedObj.Get();
    ASSERT_NE(copy2, nullptr);
    EXPECT_TRUE(copy2->Children.empty());
}

TEST(ObjEdit, NextPageOnTheLastPageAddsAPageAndCarriesTheInkUnderThePart) {
    EditBoard b;
    TObj* part = b.Part("Pic"); // layer x 80..119, y 60..89
    b.Ink(85, 65, 94, 74);     // under the part
    b.Ink(5, 5, 9, 9);         // elsewhere
    b.Choose(part, "次ページ");
    ASSERT_EQ(TObj::PageCount(&b.root), 2);
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_EQ(EntriesOf(&b.root, 0, part), 1);
    EXPECT_EQ(EntriesOf(&b.root, 1, part), 1);
    // The checks read the layer held in dm, so each page's layer has to be loaded before its
    // pixels are counted. The 10 x 10 patch must be found on both pages, because the ink is copied
    // and not moved, while the 5 x 5 patch stays on page 0 alone.
    b.dm.LoadDrawLayer(1);
    EXPECT_EQ(b.InkCount(85, 65, 94, 74), 100) << "the ink under the part came along";
    EXPECT_EQ(b.InkCount(5, 5, 9, 9), 0) << "ink elsewhere stays on its page";
    b.dm.LoadDrawLayer(0);
    EXPECT_EQ(b.InkCount(85, 65, 94, 74), 100);
    EXPECT_EQ(b.InkCount(5, 5, 9, 9), 25);
}

// The page step belongs to the part's parent, here the group. The group already has a second page,
// so none is added; the child gets an entry there with its old position, and mouse mode 1 lets a
// click step the group.
TEST(ObjEdit, NextPageOfAPartInsideAPartMakesItsParentStepOnClick) {
    EditBoard b;
    TObj* group = b.Part("Group", 100, 100);
    group->Pages.resize(2);
    auto* child = new TObj(group, "Child", okImage);
    TObj::SetSize(child, 20, 20);
    TObj::SetPosX(child, 7);
    TObj::SetPageNo(group, 0);
    b.Choose(child, "次ページ");
    EXPECT_EQ(group->PageIndex, 1);
    ASSERT_NE(TObj::FindPageEntry(child, 1), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(child, 1)->PosX, 7);
    EXPECT_EQ(group->Settings.MouseMode(), 1);
    EXPECT_EQ(TObj::PageCount(&b.root), 1) << "the board gets no page";
}

TEST(ObjEdit, CopyToAllPagesAddsThePartOnlyWhereItIsMissing) {
    EditBoard b(3);
    TObj* part = b.Part("Pic");
    TObj::SetPosX(part, 12);
    // Builds an entry on page 2 by hand with a position of its own. Page 1 is left without one, so
    // a single click shows both the adding and the skipping.
    TPage& last = b.root.Pages[2];
    last.Entries = std::make_unique<TPageEntryList>();
    last.Entries->push_back(std::make_unique<TPageEntry>());
    last.Entries->back()->Child = part;
    last.Entries->back()->PosX = -30;
    gAct = [](TQVExePanelF& p) { p.DupToAllPageBtn->click(); };
    b.dm.RunObjEditPanel(part, 0);
    for (int page = 0; page < 3; ++page) EXPECT_EQ(EntriesOf(&b.root, page, part), 1) << page;
    // The new entry takes its position from the shown page, 12, while page 2 keeps -30.
    EXPECT_EQ(TObj::FindPageEntry(part, 1)->PosX, 12);
    EXPECT_EQ(TObj::FindPageEntry(part, 2)->PosX, -30) << "an existing placement stays";
}

// For paged parts the switch sets the mouse mode: 3 with a stop page, marked by -1 in the page
// times, else 1. A control keeps its switch in the draw rate, as 128 on top of the rate: 100
// becomes 228 when turned on, and 200 becomes 72 when turned off.
TEST(ObjEdit, MouseOperationOnAndOff) {
    struct Case {
        const char* what;
        uint8_t kind;
        int pages;
        std::vector<int32_t> times;
        bool on;
        int mouseBefore, mouseAfter;
        int rateBefore, rateAfter;
    };
    const Case cases[] = {
        {"paged part with a stop page: click plays", okImage, 2, {500, -1}, true, 0, 3, 255, 255},
        {"paged part without a stop page: click steps", okImage, 2, {}, true, 0, 1, 255, 255},
        {"single page part stays", okImage, 1, {}, true, 0, 0, 255, 255},
        {"off clears both mouse modes", okImage, 2, {}, false, 0x31, 0, 255, 255},
        {"control on", okControl, 1, {}, true, 0, 0, 100, 228},
        {"control off", okControl, 1, {}, false, 0, 0, 200, 72},
    };
    TInstalledKind control(okControl, InstallControlObjKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TObj root(nullptr, "R", okImage);
        root.Pages.resize(1);
        auto* part = new TObj(&root, "P", c.kind);
        part->Pages.resize(size_t(c.pages));
        part->PageTimes = c.times;
        part->Settings.MouseModes = uint8_t(c.mouseBefore);
        part->DrawRate = c.rateBefore;
        SetMouseOperation(part, c.on);
        EXPECT_EQ(part->Settings.MouseModes, c.mouseAfter);
        EXPECT_EQ(part->DrawRate, c.rateAfter);
    }
    // The board's button acts on every part of its page.
    EditBoard b;
    TObj* a = b.Part("A");
    TObj* z = b.Part("Z");
    // Both parts need a second page, because a part with a single page keeps mode 0 and the
    // board's button would show no effect.
    a->Pages.resize(2);
    z->Pages.resize(2);
    // The trailing space is part of the caption, and Click compares exactly. The order matters
    // too: "(無効)" is offered only once the parts react to the mouse, which this first run brings
    // about.
    gAct = [](TQVExePanelF& p) { Click(p, "(有効) "); };
    b.dm.RunObjEditPanel(nullptr, 0);
    EXPECT_EQ(a->Settings.MouseModes, 1);
    EXPECT_EQ(z->Settings.MouseModes, 1);
    gAct = [](TQVExePanelF& p) { Click(p, "(無効)"); };
    b.dm.RunObjEditPanel(nullptr, 0);
    EXPECT_EQ(a->Settings.MouseModes, 0);
    EXPECT_EQ(z->Settings.MouseModes, 0);
}

TEST(ObjEdit, FixMoveAndApplyForThePartAndForTheBoard) {
    EditBoard b;
    TObj* a = b.Part("A");
    TObj* z = b.Part("Z");
    TObj::SetMagX(a, 2);
    b.Choose(a, "固定");
    EXPECT_EQ(a->Settings.MouseDragMode(), 0);
    EXPECT_EQ(z->Settings.MouseDragMode(), 4);
    // This depends on A having been fixed just before. With all parts movable the board would
    // offer "(固定)", and Click would find no such button.
    b.Choose(nullptr, "(移動)");
    EXPECT_EQ(a->Settings.MouseDragMode(), 4);
    // Applying turns the magnification into real size: 40 wide at 2 becomes 80 wide at 1. The
    // button is enabled because A was magnified at the start.
    b.Choose(a, "適用");
    EXPECT_EQ(a->Width, 80);
    EXPECT_DOUBLE_EQ(TObj::GetMagX(a), 1.0);
}

TEST(ObjEdit, DropPanelReturnsTheChoiceAndItsOptions) {
    EditBoard b;
    TObj* part = b.Part("Pic");
    QString caption, target;
    gAct = [&](TQVExePanelF& p) {
        caption = p.windowTitle();
        target = p.DropTargetLabel->text();
        p.BackColorToAlphaCBox->setChecked(true);
        p.DragBitBtnObj->click();
    };
    // Starts at a value the panel would not report, so the check shows that options was really
    // written. The one ticked box comes back as 1.
    int options = -1;
    EXPECT_EQ(b.dm.ShowDropPanel(&b.root, part, nullptr, options), 102) << "the topmost part on the board";
    EXPECT_EQ(options, 1);
    EXPECT_EQ(caption, QString::fromUtf8("Pic⇒Board"));
    EXPECT_EQ(target, QString::fromUtf8("白板"));
    // The second run ticks nothing, which shows that the box ticked in the first run does not
    // carry over. A cancelled drop gives -1, where the edit panel's cancel gives 0.
    gAct = [](TQVExePanelF& p) { p.DropCloseBtn->click(); };
    EXPECT_EQ(b.dm.ShowDropPanel(&b.root, part, nullptr, options), -1) << "キャンセル returns -1";
    EXPECT_EQ(options, 0) << "the check boxes start cleared";
}

TEST(ObjEdit, CameraPartHasItsScriptAndStartsOnItsSecondPage) {
    TInstalledKind launcher(okExe, InstallExeObjKind);
    EditBoard b;
    CameraService camera;
    camera.AnswerNext(true);
    TObj* cam = AddCameraObject(b.dm, &b.root);
    ASSERT_NE(cam, nullptr);
    // The script is compared byte for byte, including the CRLF line ends and the blank line that
    // closes it.
    const std::string script = "//\r\n"
                               "// カメラからの画像取込部品\r\n"
                               "// カメラからの取り込みを行う実行部品です。\r\n"
                               "// カメラが接続されていない場合は動きません。\r\n"
                               "//\r\n"
                               "_CommandLine$ = \"*CaptureImage.sys\";\r\n"
                               "_CommandArg$ = \"\";\r\n"
                               "\r\n";
    EXPECT_EQ(cam->ScriptSource, script);
    EXPECT_EQ(cam->ScriptSource.substr(cam->ScriptSource.size() - 4), "\r\n\r\n");
    EXPECT_EQ(cam->Name, "Camera");
    EXPECT_EQ(cam->Kind, 13);
    EXPECT_EQ(cam->Width, 320);
    EXPECT_EQ(cam->Height, 240);
    ASSERT_EQ(TObj::PageCount(cam), 2);
    EXPECT_EQ(cam->Pages[1].Name, "REC");
    EXPECT_EQ(cam->PageIndex, 1);
    // The 320 x 240 part is scaled to fill the 200 x 150 board, which is 0.625 in both directions.
    EXPECT_DOUBLE_EQ(cam->MagX, 200.0 / 320);
    EXPECT_DOUBLE_EQ(cam->MagY, 150.0 / 240);
    EXPECT_EQ(cam->Settings.MouseModes, 1);
    EXPECT_EQ(cam->Settings.MouseDragModes, 4);
    // A find result of 0 means that the memo begins with this text; what follows is left open.
    EXPECT_EQ(cam->Memo.find("ｸﾘｯｸでｶﾒﾗ画像と静止画(撮影)を切り替えます。\n\n接続"), 0u);
    EXPECT_EQ(SimState().FocusObj, cam);

    camera.AnswerNext(false);
    EXPECT_EQ(AddCameraObject(b.dm, &b.root), nullptr);
    // The one child left is the first camera part.
    EXPECT_EQ(b.root.Children.size(), 1u) << "a cancelled camera part is discarded";
}

TEST(ObjEdit, NewTextIsPlacedAtTheMouseWithinTwoFifthsOfItsTarget) {
    struct Case {
        const char* what;
        int mouseX, mouseY; // client pixels; the view's origin is the board's centre
        double x, y;
    };
    // With the origin at the centre, mouse (130, 50) is 130 - 100 = 30 to the right and 75 - 50 =
    // 25 up. The limits are two fifths of the board's sides, 80 and 60. A mouse y of -1000 lies
    // far above the board, so it gives +60.
    const Case cases[] = {
        {"at the mouse", 130, 50, 30, 25},
        {"held to two fifths", 1000, -1000, 80, 60},
        {"held on the other side", -1000, 1000, -80, -60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditBoard b;
        AppGlobals().ScaleX = AppGlobals().ScaleY = 1.0;
        AppGlobals().OriginX = -kW / 2;
        AppGlobals().OriginY = -kH / 2;
        b.dm.LastMousePos = {c.mouseX, c.mouseY};
        b.dm.PrepareTextEdit();
        ASSERT_EQ(b.root.Children.size(), 1u);
        TObj* text = b.root.Children[0];
        EXPECT_EQ(text->Kind, okText);
        EXPECT_EQ(text->PosX, c.x);
        EXPECT_EQ(text->PosY, c.y);
        EXPECT_EQ(text->Settings.MouseDragModes, 4);
        EXPECT_EQ(b.dm.TextEditTarget.Get(), text);
        // Flags 0 mark a text made from nothing. The next test shows the other two values:
        // 0x1000000 for one copied from an earlier text and -2 for a text that already exists.
        EXPECT_EQ(b.dm.TextEditFlags, 0);
        ASSERT_EQ(b.form.Commands.size(), 1u);
        EXPECT_EQ(b.form.Commands[0].Command, mcEditBoardText);
        ResetAppGlobals();
    }
}

// PrepareTextEdit has two paths. With no text in focus it makes a new one from the previous page's
// text, taking over the memo but not the script or the children; with a text in focus it edits
// that very part.
TEST(ObjEdit, TextEditingTakesTheTopmostTextAsTemplateOrEditsATextPart) {
    EditBoard b(2);
    auto* note = new TObj(&b.root, "Note", okText);
    note->ScriptSource = "x = 1;";
    note->Memo = "look";
    new TObj(note, "Child", okImage);
    TObj::SetPageNo(&b.root, 1);
    b.dm.PrepareTextEdit();
    TObj* made = b.dm.TextEditTarget.Get();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, note);
    EXPECT_EQ(made->Memo, "look") << "a copy of the previous page's text";
    EXPECT_TRUE(made->ScriptSource.empty());
    EXPECT_TRUE(made->Children.empty());
    EXPECT_EQ(b.dm.TextEditFlags, 0x1000000);

    SimState().FocusObj = note;
    b.dm.PrepareTextEdit();
    EXPECT_EQ(b.dm.TextEditTarget.Get(), note);
    EXPECT_EQ(b.dm.TextEditFlags, -2);
    b.inspector.Calls.clear();
    // True means that the inspector's editor takes the job. With false, ShowTextEditor opens the
    // plain dialog that the following tests drive.
    b.inspector.TextEditorAnswer = true;
    b.dm.ShowTextEditor();
    ASSERT_EQ(b.inspector.Calls.size(), 1u);
    EXPECT_EQ(b.inspector.Calls[0].rfind("text", 0), 0u) << b.inspector.Calls[0];
    EXPECT_EQ(b.inspector.TextEditorFlags, -2);
    // The flags are handed over once and then reset, so a later edit does not inherit them.
    EXPECT_EQ(b.dm.TextEditFlags, 0) << "the editor takes the flags";
}

TEST(ObjEdit, LinesTypedIntoThePlainEditorStayLines) {
    TestApp();
    EditBoard b;
    auto* note = new TObj(&b.root, "Note", okText);
    TObj::CreateKindData(note);
    TObj::SetText(note, "前\r\n後");
    SimState().FocusObj = note;
    b.dm.PrepareTextEdit();
    ASSERT_EQ(b.dm.TextEditTarget.Get(), note);
    b.inspector.TextEditorAnswer = false; // the program's own plain editor
    QString shown;
    // ShowTextEditor blocks in the dialog's own event loop, so the typing has to be queued
    // beforehand. The timer fires inside that loop, when the dialog is the active modal widget.
    QTimer::singleShot(0, [&shown] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        auto* edit = dialog->findChild<QPlainTextEdit*>();
        ASSERT_NE(edit, nullptr);
        shown = edit->toPlainText();
        edit->setPlainText(QString::fromUtf8("一行目\n二行目"));
        static_cast<QDialog*>(dialog)->accept();
    });
    b.dm.ShowTextEditor();
    EXPECT_EQ(shown, QString::fromUtf8("前\n後")) << "the editor shows the stored lines apart";
    // The editor works with a bare \n while the part stores \r\n, so the text is converted both
    // ways. The part's Text and its kind data must agree afterwards.
    EXPECT_EQ(note->Text, "一行目\r\n二行目");
    ASSERT_NE(note->KindData->AsText(), nullptr);
    EXPECT_EQ(note->KindData->AsText()->GetText(), "一行目\r\n二行目") << "the part keeps the line break";
    // The focus lives outside this test's board, so it is cleared before the note goes away with
    // it.
    SimState().FocusObj = nullptr;
}

// A new text made near the board's right edge and typed longer than the board is wide ends at
// the board's right edge; its top and bottom stay inside too.
TEST(ObjEdit, ANewTextStaysInsideTheBoard) {
    TestApp();
    EditBoard b;
    AppGlobals().ScaleX = AppGlobals().ScaleY = 1.0;
    AppGlobals().OriginX = -kW / 2;
    AppGlobals().OriginY = -kH / 2;
    b.dm.LastMousePos = {1000, 1000}; // held to two fifths: the lower right
    b.dm.PrepareTextEdit();
    TObj* text = b.dm.TextEditTarget.Get();
    ASSERT_NE(text, nullptr);
    b.inspector.TextEditorAnswer = false;
    QTimer::singleShot(0, [] {
        QWidget* dialog = QApplication::activeModalWidget();
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QPlainTextEdit*>()->setPlainText(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ ABCDEFGHIJ"));
        static_cast<QDialog*>(dialog)->accept();
    });
    b.dm.ShowTextEditor();
    const double hw = TObj::GetMagX(text) * text->Width / 2, hh = TObj::GetMagY(text) * text->Height / 2;
    // Guards the checks that follow: a text narrower than the board could satisfy them without
    // being moved far. Being wider, it has to run past the left edge once its right edge is held
    // at 100.
    ASSERT_GT(2 * hw, kW) << "the text is wider than the board";
    EXPECT_LE(text->PosX + hw, kW / 2 + 0.5) << "its right edge is the board's";
    // Top and bottom are held within 75 of the centre; the half pixel allows for rounding.
    EXPECT_GE(text->PosY - hh, -kH / 2 - 0.5);
    EXPECT_LE(text->PosY + hh, kH / 2 + 0.5);
    ResetAppGlobals();
}

TEST(ObjEdit, DrawingAPartIntoTheLayer) {
    EditBoard b;
    TObj* part = b.Part("Red", 20, 10); // layer x 90..109, y 70..79
    TImg red(20, 10);
    red.Fill(0xFFFF0000);
    ASSERT_TRUE(StoreImagePartPage(part, red));
    // Cleared first so that the later check proves the drawing itself set it.
    b.dm.LayerModified = false;
    b.dm.DrawObjToLayer(part, 0, true);
    EXPECT_TRUE(b.dm.LayerModified);
    EXPECT_EQ(int(b.Px(95, 75)), 0xC3);
    // The part's last pixel, which would be missed if the right or bottom edge were drawn one
    // short. The total of 200 is 20 x 10, so nothing spills over the edges either.
    EXPECT_EQ(int(b.Px(109, 79)), 0xC3);
    EXPECT_EQ(b.InkCount(0, 0, kW - 1, kH - 1), 200) << "nothing beside the part";
}

} // namespace
