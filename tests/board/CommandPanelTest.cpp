// The board command panel driven offscreen through the board's tool dialogs: the pen panel's
// swatches and size buttons, closing by the mouse, the eraser panel's actions and enabled
// states, the page-add and page panels (page times included), ink and page image turned into
// parts, swapping front and background, and new parts of each kind.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "board/BoardMouse.h"
#include "board/BoardTools.h"
#include "board/BoardUndo.h"
#include "board/AuxPanel.h"
#include "board/CommandPanel.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "board/ToolDialogs.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/text/TextObjData.h"
#include "shell/CommandQueue.h"
#include "tests/model/TestKinds.h"

namespace {

// Panels are opened through the board's own calls, such as ShowToolDialog and ShowPagePanel, and a
// test acts on them while they count as shown. PanelBoard installs services that call Act, which
// counts the showing and runs gAct; two tests remove the seam and queue their clicks for the real
// modal loop instead. The action must therefore be set before the panel is opened, and results are
// read from the board after the call returns. Focus, posted commands, played shows and added parts
// go to small recorders owned by the same fixture. The last test is separate and reads a saved
// board from disk.
constexpr int kW = 200, kH = 150;

// Playing is written down and not carried out, so a test can check which part was started and how
// often it should run.
struct RunLog : TRunEngineServices {
    std::vector<std::pair<TObj*, int>> Played;
    // The focus is really stored, because tests read it back from SimState and AddObjectOfKind can
    // place a part under it.
    void SetFocusObj(TObj* obj) override { SimState().FocusObj = obj; }
    void PlayObj(TObj* obj, int count, int) override { Played.push_back({obj, count}); }
};

// Commands are kept in order and not executed, so a test sees that the board asked for something
// without its window opening.
struct FormLog : TMainFormServices {
    std::vector<std::pair<int, void*>> Posts;
    void PostCommand(int command, void* ptr, int64_t) override { Posts.push_back({command, ptr}); }
};

// What the test does while a panel is "shown" (the panel's show handling has run).
std::function<void(TQVExePanelF&)> gAct;
// Tells a panel that was shown from one that was skipped; PanelBoard sets it back to 0.
int gShown = 0;
void Act(TQVExePanelF& p) {
    ++gShown;
    // A test without an action still gets its showing counted.
    if (gAct) gAct(p);
}

// Member order matters: the text kind is installed first, and the services hold references to the
// part, the module and the recorders, so they are built after them and destroyed before them.
struct PanelBoard {
    TInstalledKind text{okText, InstallTextObjKind}; // new texts
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    RunLog run;
    FormLog form;
    AddedLog rec;
    InspectorRecorder inspector;
    BoardTestServices services{root, dm, run, form, rec, Act};
    explicit PanelBoard(int pages = 1) {
        InstallImageObjKind();
        // The part was constructed before this body installed the image kind, so its kind data is
        // created here, ahead of the calls that use ImageObjData.
        TObj::CreateKindData(&root);
        SetUpTestBoard(root, dm, kW, kH, pages);
        gAct = nullptr;
        gShown = 0;
    }
    ~PanelBoard() {
        // The action often captures a test's locals by reference and must not stay behind when the
        // test ends.
        gAct = nullptr;
        DropQVExePanel2F();
    }
    PanelBoard(const PanelBoard&) = delete;
    PanelBoard& operator=(const PanelBoard&) = delete;
    uint8_t& Px(int x, int y) { return LayerPx(dm, x, y); }
    void Ink(int x0, int y0, int x1, int y1, uint8_t v = 0xC3) { InkLayer(dm, x0, y0, x1, y1, v); }
    bool LayerEmpty() const {
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
            if (dm.LayerPixels[i]) return false;
        return true;
    }
    // The board part's page image set to a picture (pixel function of x, y).
    void SetPage(const std::function<uint32_t(int, int)>& pixel) {
        // The picture has the board's size, so page image coordinates and layer coordinates are
        // the same in these tests.
        TImg img(kW, kH);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) img.At(x, y) = pixel(x, y);
        ImageObjData(&root)->StorePage(-1, img);
    }
    // Reads the current page afresh and hands the image to the caller, so an image fetched earlier
    // does not show later changes.
    std::unique_ptr<TImg> Page() { return ReadPageImage(*ImageObjData(&root), &root, root.PageIndex); }
    // Looks at the direct children, in their order in the board, which is the order the tests
    // index by.
    std::vector<TObj*> Parts(uint8_t kind) {
        std::vector<TObj*> out;
        for (TObj* c : root.Children)
            if (c->Kind == kind) out.push_back(c);
        return out;
    }
};

void SendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button) {
    // The event is placed at the middle of the widget and sent directly, so it is handled before
    // the call returns. On release no button is reported as held, as Qt does for a real mouse.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent e(type, local, w->mapToGlobal(local), button,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button), Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

TEST(CommandPanel, PenSwatchClickedInTheShownPanelBecomesThePenColour) {
    PanelBoard b;
    SetBoardTestSeam(nullptr); // the real modal loop
    b.dm.FToolBtnIndex = tbPen0 + 1;
    b.dm.PenColor[2] = 0x000000;
    b.dm.PenType[2] = 2;
    bool stillOpenAfterRight = false, stillOpenForTheSize = false;
    // Queued before the dialog is opened: the timer fires inside the modal loop, which is where
    // ShowToolDialog waits until the panel closes.
    QTimer::singleShot(0, [&] {
        TQVExePanelF* p = cQVExePanelF();
        ASSERT_NE(p, nullptr);
        // The right button on a swatch does nothing there.
        SendMouse(p->Swatches[0], QEvent::MouseButtonPress, Qt::RightButton);
        SendMouse(p->Swatches[0], QEvent::MouseButtonRelease, Qt::RightButton);
        // A Result of -1 means that no colour has been chosen yet.
        stillOpenAfterRight = p->isVisible() && p->Result == -1;
        // Swatches are stored row by row, eight in a row, so row 6, column 5 is number 53.
        QWidget* swatch = p->Swatches[6 * 8 + 5];
        SendMouse(swatch, QEvent::MouseButtonPress, Qt::LeftButton);
        SendMouse(swatch, QEvent::MouseButtonRelease, Qt::LeftButton);
        // The colour first: the panel waits for the size, whose click ends the choice.
        stillOpenForTheSize = p->isVisible();
        // The colour is already chosen, so this size click completes the pair and closes the
        // panel.
        p->PenSizeBtns[4]->click();
    });
    b.dm.ShowToolDialog();
    EXPECT_TRUE(stillOpenAfterRight);
    EXPECT_TRUE(stillOpenForTheSize);
    TQVExePanelF* p = cQVExePanelF();
    // Panel and pen hold red and blue in opposite places: 0xFF55AA here is red AA, green 55, blue
    // FF, which the pen stores as 0xAA55FF.
    EXPECT_EQ(p->Result, 0xFF55AA) << "screen order, blue in the high byte";
    EXPECT_EQ(b.dm.PenColor[2], 0xAA55FFu) << "the pen keeps 0xRRGGBB";
    EXPECT_EQ(b.dm.PenType[2], 4);
    EXPECT_EQ(p->Indicator->property("Row").toInt(), 6);
    EXPECT_EQ(p->Indicator->property("Col").toInt(), 5);
}

// The size first and then a colour ends the choice at the colour; a colour alone is kept when
// the mouse leaves the panel.
TEST(CommandPanel, PenPanelClosesOnceColourAndSizeAreChosen) {
    // In the first row the colour click is the second choice and closes the panel. In the second
    // row no size is chosen, so leaving with the mouse has to close it.
    struct Case {
        const char* what;
        bool sizeFirst;
        int penType;
    } const cases[] = {{"size, then colour", true, 5}, {"colour, then the mouse leaves", false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBoard b;
        SetBoardTestSeam(nullptr); // the real modal loop
        b.dm.FToolBtnIndex = tbPen0 + 2;
        b.dm.PenType[3] = 1;
        bool openAfterColour = false;
        QTimer::singleShot(0, [&] {
            TQVExePanelF* p = cQVExePanelF();
            ASSERT_NE(p, nullptr);
            if (c.sizeFirst) p->PenSizeBtns[5]->click();
            QWidget* swatch = p->Swatches[1 * 8 + 3]; // red 55, green FF, blue 00
            SendMouse(swatch, QEvent::MouseButtonPress, Qt::LeftButton);
            SendMouse(swatch, QEvent::MouseButtonRelease, Qt::LeftButton);
            openAfterColour = p->isVisible();
            if (openAfterColour) {
                const QRect r = p->frameGeometry();
                // The panel must have seen the mouse inside before a position outside counts as
                // leaving, hence the call with the centre first.
                p->MouseCheck(r.center(), false);
                p->MouseCheck(QPoint(r.right() + 20, r.center().y()), false);
            }
        });
        b.dm.ShowToolDialog();
        EXPECT_EQ(openAfterColour, !c.sizeFirst);
        EXPECT_EQ(cQVExePanelF()->Result, 0x00FF55);
        // Without a size click the pen keeps type 1, although its colour changes.
        EXPECT_EQ(b.dm.PenType[3], c.penType);
        EXPECT_EQ(b.dm.PenColor[3], 0x55FF00u);
    }
}

TEST(CommandPanel, PenPanelShowsTheCurrentColourAndSize) {
    PanelBoard b;
    b.dm.FToolBtnIndex = tbPen0;
    b.dm.PenColor[1] = 0xAA55FF; // red AA, green 55, blue FF
    b.dm.PenType[1] = 7;
    gAct = [](TQVExePanelF& p) {
        EXPECT_EQ(p.Mode, pmPen);
        // The pen's 0xAA55FF arrives with red and blue exchanged, and the indicator must then find
        // the swatch at row 6, column 5.
        EXPECT_EQ(p.CurColor, 0xFF55AAu);
        EXPECT_EQ(p.Indicator->property("Row").toInt(), 6);
        EXPECT_EQ(p.Indicator->property("Col").toInt(), 5);
        EXPECT_TRUE(p.PenSizeBtns[7]->isChecked());
        EXPECT_EQ(p.windowTitle().toStdString(), "ペン・バケツ");
        p.CloseBtnClick();
    };
    b.dm.ShowToolDialog();
    EXPECT_EQ(gShown, 1);
    // Closing without a choice must not write the shown colour back in the wrong byte order.
    EXPECT_EQ(b.dm.PenColor[1], 0xAA55FFu);
}

TEST(CommandPanel, SizeThenMouseLeaveKeepsTheSizeAndCancelRestoresIt) {
    struct Case {
        const char* what;
        std::function<void(TQVExePanelF&)> act;
        int penType;
    };
    const Case cases[] = {
        {"size, then the mouse leaves",
         [](TQVExePanelF& p) {
             // The handler gets the pen type itself, so the bucket and the drawing pen are chosen
             // in the same way as a line size.
             p.SpeedButton1Click(kPenTypeBucket);
             const QRect r = p.frameGeometry();
             EXPECT_FALSE(p.MouseCheck(r.center(), false));                      // entered
             EXPECT_FALSE(p.MouseCheck(QPoint(r.right() + 4, r.center().y()), false)); // within 5 px
             EXPECT_TRUE(p.MouseCheck(QPoint(r.right() + 7, r.center().y()), false));
         },
         kPenTypeBucket},
        {"size, then Cancel",
         [](TQVExePanelF& p) {
             // Cancel has to undo the size already clicked, so the pen ends with type 1 and not 3.
             p.SpeedButton1Click(3);
             p.PenConfigCancelBtnClick();
         },
         1},
        {"size, then OK",
         [](TQVExePanelF& p) {
             p.SpeedButton1Click(kPenTypeDrawPen);
             p.PenOKBtnClick();
         },
         kPenTypeDrawPen},
        {"size, then the right button",
         [](TQVExePanelF& p) {
             p.SpeedButton1Click(5);
             const QPoint c = p.frameGeometry().center();
             EXPECT_FALSE(p.MouseCheck(c, true)) << "a press before the mouse came in is forgotten";
             // The pointer is known to be inside by now, so the right button closes the panel. The
             // size chosen before is kept.
             EXPECT_TRUE(p.MouseCheck(c, true));
         },
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBoard b;
        b.dm.FToolBtnIndex = tbPen0 + 2;
        b.dm.PenType[3] = 1;
        b.dm.PenColor[3] = 0x123456;
        gAct = c.act;
        b.dm.ShowToolDialog();
        // None of these cases picks a colour, so Result stays -1 and the pen's colour must be left
        // as it was.
        EXPECT_EQ(cQVExePanelF()->Result, -1);
        EXPECT_EQ(b.dm.PenType[3], c.penType);
        EXPECT_EQ(b.dm.PenColor[3], 0x123456u);
    }
}

TEST(CommandPanel, EraserPanelEnablesWhatThereIsToDo) {
    struct Case {
        const char* what;
        bool ink, back, modified, undo;
    };
    const Case cases[] = {
        {"nothing at all", false, false, false, false},
        {"ink only, unsaved", true, false, true, false},
        {"a page image and an undo copy", false, true, false, true},
        {"both", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBoard b;
        b.dm.FToolBtnIndex = tbErase;
        if (c.ink) b.Ink(10, 10, 12, 12);
        if (c.back) b.SetPage([](int x, int) { return x == 5 ? 0xFF0000FFu : 0u; });
        // Set after the ink and the page image, so that the case alone decides both flags.
        b.dm.LayerModified = c.modified;
        b.dm.UndoAvailable = c.undo;
        gAct = [&](TQVExePanelF& p) {
            EXPECT_EQ(p.Mode, pmErase);
            EXPECT_EQ(p.ClearFrontBtn->isEnabled(), c.ink);
            EXPECT_EQ(p.ClearBackBtn->isEnabled(), c.back);
            // Swapping makes sense as soon as one side has something, while each clear button
            // looks at its own side.
            EXPECT_EQ(p.SwapBtn->isEnabled(), c.ink || c.back);
            // Reloading depends on unsaved changes and not on ink: the third case has neither
            // changes nor ink, the second has both.
            EXPECT_EQ(p.ReloadBtn->isEnabled(), c.modified);
            EXPECT_EQ(p.UndoBtn->isEnabled(), c.undo);
            EXPECT_EQ(p.windowTitle().toStdString(), "消しゴム");
            p.CloseBtnClick();
        };
        b.dm.ShowToolDialog();
        EXPECT_EQ(gShown, 1);
    }
}

TEST(CommandPanel, EraserActionsAndSize) {
    {
        SCOPED_TRACE("clear the front, undo brings it back");
        PanelBoard b;
        b.dm.FToolBtnIndex = tbErase;
        b.Ink(1, 1, 20, 20);
        const std::vector<uint8_t> drawn = b.dm.LayerPixels;
        gAct = [](TQVExePanelF& p) { p.ClearFrontBtn->click(); };
        b.dm.ShowToolDialog();
        EXPECT_TRUE(b.LayerEmpty());
        // A second showing on the same board: the clear has left an undo copy, so the undo button
        // is now enabled.
        gAct = [](TQVExePanelF& p) {
            EXPECT_TRUE(p.UndoBtn->isEnabled());
            p.UndoBtn->click();
        };
        b.dm.ShowToolDialog();
        EXPECT_EQ(b.dm.LayerPixels, drawn);
    }
    {
        SCOPED_TRACE("a size button closes and becomes the eraser size");
        PanelBoard b;
        b.dm.FToolBtnIndex = tbErase;
        // Index 0 of PenType is the eraser's size.
        b.dm.PenType[0] = 2;
        gAct = [](TQVExePanelF& p) {
            EXPECT_TRUE(p.EraseSizeBtns[2]->isChecked());
            p.EraseSizeBtns[6]->click();
        };
        b.dm.ShowToolDialog();
        // An eraser size is no colour, so the panel's Result stays at -1 even though the click
        // closed it.
        EXPECT_EQ(cQVExePanelF()->Result, -1);
        EXPECT_EQ(b.dm.PenType[0], 6);
    }
    {
        SCOPED_TRACE("clear the background keeps it for undo");
        PanelBoard b;
        b.dm.FToolBtnIndex = tbErase;
        b.SetPage([](int x, int y) { return x < 50 && y < 40 ? 0xFF00FF00u : 0u; });
        gAct = [](TQVExePanelF& p) { p.ClearBackBtn->click(); };
        b.dm.ShowToolDialog();
        std::unique_ptr<TImg> page = b.Page();
        ASSERT_TRUE(page);
        EXPECT_EQ(page->At(10, 10), 0u);
        // The undo copy now belongs to the page image and not to the drawing layer, so the
        // UndoDrawing call below restores the picture.
        ASSERT_TRUE(b.dm.UndoImageTarget());
        b.dm.UndoDrawing(false);
        EXPECT_EQ(b.Page()->At(10, 10), 0xFF00FF00u);
    }
}

TEST(CommandPanel, SwappingFrontAndBackTwiceRestoresBoth) {
    PanelBoard b;
    b.Ink(30, 40, 60, 50, 0xC3);  // opaque red ink
    // Partly transparent ink is included to check that its alpha also survives the way to the page
    // image and back.
    b.Ink(100, 10, 101, 11, 0x7C); // half-transparent blue-green
    // The page image holds colours the layer's 2-bit levels can hold.
    b.SetPage([](int x, int y) { return x >= 150 && y >= 100 ? 0xFF55AAFFu : 0u; });
    const std::vector<uint8_t> layer = b.dm.LayerPixels;
    b.dm.SwapFrontAndBack();
    // 55, AA and FF are levels 1, 2 and 3 of a two-bit channel, so this colour fits into a layer
    // byte without loss. Other colours would be rounded, and the second swap could not restore
    // them.
    EXPECT_EQ(b.Px(160, 120), ColourToDrawPixel(0xFF55AAFF));
    EXPECT_EQ(b.Px(40, 45), 0);
    EXPECT_EQ(b.Page()->At(40, 45), 0xFFFF0000u);
    // The layer got new content, so it must count as unsaved, and both sides must be covered by
    // the undo copy.
    EXPECT_TRUE(b.dm.LayerModified);
    EXPECT_TRUE(b.dm.UndoAvailable);
    EXPECT_TRUE(b.dm.UndoWithLayer);
    b.dm.SwapFrontAndBack();
    EXPECT_EQ(b.dm.LayerPixels, layer);
    EXPECT_EQ(b.Page()->At(160, 120), 0xFF55AAFFu);
    EXPECT_EQ(b.Page()->At(40, 45), 0u);
}

TEST(CommandPanel, InkBecomesImagePartsWhereItWasAndUndoBringsItBack) {
    PanelBoard b;
    b.dm.FToolBtnIndex = tbCutter;
    // The two patches do not touch, and each becomes a part of its own.
    b.Ink(20, 30, 39, 49);   // 20 x 20
    b.Ink(120, 60, 149, 79); // 30 x 20
    const std::vector<uint8_t> drawn = b.dm.LayerPixels;
    // The scissors use the second panel class, which has its own hook in the seam; gAct would not
    // be called for it.
    b.services.seam.Panel2 = [](TQVExePanel2F& p) {
        ASSERT_EQ(p.Mode, p2Cutter);
        p.DrawToObjBtn->click();
    };
    b.dm.ShowToolDialog();
    const std::vector<TObj*> parts = b.Parts(okImage);
    ASSERT_EQ(parts.size(), 2u);
    struct Expect {
        int w, h;
        double x, y;
    };
    // Parts are placed by their centre, measured from the middle of the 200 x 150 board with y
    // upwards. The first patch gives 20 + 10 - 100 = -70 and 75 - 30 - 10 = 35, the second 35 and
    // 5.
    const Expect expected[] = {{20, 20, 20 + 10 - 100, 75 - 30 - 10}, {30, 20, 120 + 15 - 100, 75 - 60 - 10}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i]->Width, expected[i].w);
        EXPECT_EQ(parts[i]->Height, expected[i].h);
        EXPECT_EQ(parts[i]->PosX, expected[i].x);
        EXPECT_EQ(parts[i]->PosY, expected[i].y);
        EXPECT_EQ(parts[i]->Settings.MouseDragMode(), 4);
        EXPECT_TRUE(parts[i]->Settings.SettingsFlags & 0x10);
    }
    std::unique_ptr<TImg> pic = ReadPageImage(*ImageObjData(parts[0]), parts[0], 0);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(b.rec.Added.size(), 2u);
    // With several new parts the first one gets the focus, and the tool changes to the arrow.
    EXPECT_EQ(SimState().FocusObj, parts[0]);
    EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
    EXPECT_TRUE(b.LayerEmpty());
    // The ink was taken out of the layer, so one undo must bring back both patches together.
    b.dm.UndoDrawing(false);
    EXPECT_EQ(b.dm.LayerPixels, drawn);
}

TEST(CommandPanel, PageImageBecomesPartsAndIsCleared) {
    PanelBoard b;
    b.dm.FToolBtnIndex = tbCutter;
    // A 20 x 10 patch with alpha 0x80; the rest of the page is fully transparent and must not
    // become part of the cut.
    b.SetPage([](int x, int y) { return x >= 10 && x < 30 && y >= 100 && y < 110 ? 0x80123456u : 0u; });
    b.services.seam.Panel2 = [](TQVExePanel2F& p) {
        ASSERT_EQ(p.Mode, p2Cutter);
        p.BkToObjBtn->click();
    };
    b.dm.ShowToolDialog();
    const std::vector<TObj*> parts = b.Parts(okImage);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0]->Width, 20);
    EXPECT_EQ(parts[0]->Height, 10);
    // The same placing rule as for ink: 10 + 10 - 100 = -80, and below 75 - 100 - 5 = -30.
    EXPECT_EQ(parts[0]->PosX, 10 + 10 - 100);
    EXPECT_EQ(parts[0]->PosY, 75 - 100 - 5);
    // The pixel is copied with its alpha, not blended with what lies behind it.
    EXPECT_EQ(ReadPageImage(*ImageObjData(parts[0]), parts[0], 0)->At(3, 3), 0x80123456u);
    EXPECT_EQ(b.Page()->At(15, 105), 0u);
    EXPECT_EQ(SimState().FocusObj, parts[0]);
    b.dm.UndoDrawing(false);
    EXPECT_EQ(b.Page()->At(15, 105), 0x80123456u);
}

TEST(CommandPanel, NextPageOrAddOnTheLastPage) {
    {
        SCOPED_TRACE("option 0x10 adds a blank page without a panel");
        PanelBoard b;
        // This is the bit that the panel's check box sets when the user wants no more questions;
        // with it NextPageOrAdd goes straight to the new page.
        b.dm.MailOptionsWord |= 0x10;
        b.dm.NextPageOrAdd();
        EXPECT_EQ(gShown, 0);
        EXPECT_EQ(TObj::PageCount(&b.root), 2);
        EXPECT_EQ(b.root.PageIndex, 1);
    }
    struct Case {
        const char* what;
        std::function<void(TQVExePanelF&)> act;
        int pages;
        bool same;
        bool optionAfter;
    };
    // The check box counts only together with a choice: the first row sets the option, while the
    // row that ticks the box and then presses Delete leaves it off and adds no page.
    const Case cases[] = {
        {"the same page, asking no more", [](TQVExePanelF& p) {
             p.SkipPageAddDlgCBox->setChecked(true);
             p.AddSamePageBtn->click();
         }, 2, true, true},
        {"a new page", [](TQVExePanelF& p) { p.AddNewPageBtn->click(); }, 2, false, false},
        {"Insert chooses the same page", [](TQVExePanelF& p) { p.FormKeyDown(Qt::Key_Insert, Qt::NoModifier); }, 2,
         true, false},
        {"Delete closes without a choice", [](TQVExePanelF& p) {
             p.SkipPageAddDlgCBox->setChecked(true);
             p.FormKeyDown(Qt::Key_Delete, Qt::NoModifier);
         }, 1, false, false},
        {"Cancel", [](TQVExePanelF& p) { p.PageAddCancelBtn->click(); }, 1, false, false},
        {"Delete typed on a focused button closes without a choice", [](TQVExePanelF& p) {
             p.AddNewPageBtn->setFocus();
             // The event goes to the focused button and not to the form's handler, so it checks
             // that the key still reaches the panel from there.
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
             QApplication::sendEvent(p.AddNewPageBtn, &key);
         }, 1, false, false},
        {"Insert typed on a focused button chooses the same page", [](TQVExePanelF& p) {
             p.AddNewPageBtn->setFocus();
             QKeyEvent key(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
             QApplication::sendEvent(p.AddNewPageBtn, &key);
         }, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBoard b;
        gAct = [&](TQVExePanelF& p) {
            EXPECT_EQ(p.Mode, pmPageAdd);
            EXPECT_EQ(p.windowTitle().toStdString(), "ページの追加");
            c.act(p);
        };
        // The board has a single page, so the current page is the last one and the question must
        // come up.
        b.dm.NextPageOrAdd();
        EXPECT_EQ(gShown, 1);
        EXPECT_EQ(TObj::PageCount(&b.root), c.pages);
        EXPECT_EQ(b.dm.LastPageAddWasSame, c.same);
        EXPECT_EQ((b.dm.MailOptionsWord & 0x10) != 0, c.optionAfter);
    }
    {
        SCOPED_TRACE("not the last page: one page on");
        // From page 0 of 3 there is a next page, so nothing is added or asked.
        PanelBoard b(3);
        b.dm.NextPageOrAdd();
        EXPECT_EQ(gShown, 0);
        EXPECT_EQ(b.root.PageIndex, 1);
    }
}

TEST(CommandPanel, PagePanelListsAndButtons) {
    struct Case {
        int pages, page;
        // A page number is split over two lists, tens and units, and the units list holds just the
        // pages of the chosen ten. With 23 pages and page 21 the tens run to 2, and the units are
        // 0 to 2 for pages 20 to 22, with row 1 selected.
        std::vector<std::string> tens, units;
        int tensRow, unitsRow;
        // With 23 pages shuffling is off, as it is with a single page; with 5 it is on. The two
        // move buttons depend on the page's place.
        bool shuffle, prev, next;
    };
    const Case cases[] = {
        {1, 0, {"０"}, {"０"}, 0, 0, false, false, false},
        {23, 21, {"０", "１", "２"}, {"０", "１", "２"}, 2, 1, false, true, true},
        {5, 2, {"０"}, {"０", "１", "２", "３", "４"}, 0, 2, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pages);
        PanelBoard b(c.pages);
        // The page is set before the panel opens, because the panel selects its list rows while it
        // is being shown.
        TObj::SetPageNo(&b.root, c.page);
        gAct = [&](TQVExePanelF& p) {
            auto items = [](QListWidget* l) {
                std::vector<std::string> out;
                for (int i = 0; i < l->count(); ++i) out.push_back(l->item(i)->text().toStdString());
                return out;
            };
            EXPECT_EQ(items(p.PageListBox10), c.tens);
            EXPECT_EQ(items(p.PageListBox1), c.units);
            EXPECT_EQ(p.PageListBox10->currentRow(), c.tensRow);
            EXPECT_EQ(p.PageListBox1->currentRow(), c.unitsRow);
            // Deleting stays possible even for a board's single page.
            EXPECT_TRUE(p.PageBtns[2]->isEnabled());
            EXPECT_EQ(p.PageBtns[3]->isEnabled(), c.shuffle);
            EXPECT_EQ(p.PageBtns[4]->isEnabled(), c.prev);
            EXPECT_EQ(p.PageBtns[5]->isEnabled(), c.next);
            EXPECT_EQ(p.windowTitle().toStdString(), "ページ");
            p.CloseBtnClick();
        };
        b.dm.ShowPagePanel();
        EXPECT_EQ(gShown, 1);
    }
}

TEST(CommandPanel, PagePanelGoesToAPageAndSetsItsTime) {
    PanelBoard b(3);
    // Gives the pages their starting time of 1000 ms, which pages 0 and 2 still have in the sums
    // below.
    b.root.Settings.PageTime = 1000;
    gAct = [&](TQVExePanelF& p) {
        p.PageListBox1->setCurrentRow(1);
        // Changing the row from code is followed by the click handler, which is what turns the
        // page.
        p.PageListBox1Click();
        EXPECT_EQ(b.root.PageIndex, 1);
        // One minute, 30 seconds and a half: 60000 + 30500 = 90500 ms.
        p.TimeEdit->setText("1'30.5");
        p.TimeEditExit();
        EXPECT_EQ(TObj::GetPageTime(&b.root, 1), 90500);
        EXPECT_EQ(p.TimeEdit->text().toStdString(), " 1'30.50");
        EXPECT_EQ(p.TimeScrollBar->value(), TimeToBarPos(90500));
        // The total covers all three pages: 1000 + 90500 + 1000 = 92500 ms.
        EXPECT_EQ(p.TotalTimeEdit->text().toStdString(), FormatPageTime(92500));
        p.TimeEdit->setText("2.5");
        p.TimeEditExit();
        EXPECT_EQ(TObj::GetPageTime(&b.root, 1), 2500);
        // A time under a minute is shown with three decimals, one with minutes with two.
        EXPECT_EQ(p.TimeEdit->text().toStdString(), "   2.500");
        // A negative entry is not kept as typed: it becomes -1000, the value for a page that
        // stops, and the bar goes to its end.
        p.TimeEdit->setText("-3");
        p.TimeEditExit();
        EXPECT_EQ(TObj::GetPageTime(&b.root, 1), -1000);
        EXPECT_EQ(p.TimeEdit->text().toStdString(), " -1:停止");
        EXPECT_EQ(p.TimeScrollBar->value(), kTimeBarMax);
        // The bar sets the time of its position.
        p.TimeScrollBar->setValue(36);
        EXPECT_EQ(TObj::GetPageTime(&b.root, 1), 1000);
        // Pages 0 and 2 keep 1000 ms; page 1 stops: a total of 6 s goes to the two others.
        p.TimeEdit->setText("-1");
        p.TimeEditExit();
        p.TotalTimeEdit->setText("6");
        // The stopped page takes no share, so 6000 ms are divided between two pages at 3000 each,
        // and page 1 keeps -1000.
        p.TotalTimeEditExit(p.TotalTimeEdit);
        EXPECT_EQ(TObj::GetPageTime(&b.root, 0), 3000);
        EXPECT_EQ(TObj::GetPageTime(&b.root, 1), -1000);
        EXPECT_EQ(TObj::GetPageTime(&b.root, 2), 3000);
        // Ctrl+Up in the total adds 10 ms and spreads it.
        EXPECT_TRUE(p.TimeEditKeyDown(p.TotalTimeEdit, Qt::Key_Up, true));
        // Only the sum is checked, since the 10 ms may be spread over the two pages in different
        // ways.
        EXPECT_EQ(TObj::GetPageTime(&b.root, 0) + TObj::GetPageTime(&b.root, 2), 6010);
        // The slide show starts with the board's own repeat count.
        p.StartShowBtn->click();
    };
    // Set after the action is written but before the panel opens, so the start button inside it
    // already sees 3.
    b.root.Settings.AnimCount = 3;
    b.dm.ShowPagePanel();
    // The show is started once, with the board itself as the part to play.
    ASSERT_EQ(b.run.Played.size(), 1u);
    EXPECT_EQ(b.run.Played[0].first, &b.root);
    EXPECT_EQ(b.run.Played[0].second, 3);
}

TEST(CommandPanel, PagePanelButtonsActOnTheBoard) {
    PanelBoard b(2);
    gAct = [&](TQVExePanelF& p) {
        p.PageBtns[0]->click(); // new page after page 0
        EXPECT_EQ(TObj::PageCount(&b.root), 3);
        EXPECT_EQ(b.root.PageIndex, 1);
        EXPECT_EQ(p.PageListBox1->count(), 3);
        // The page moves from place 1 to place 0 and stays the current one, so the same button
        // must then be disabled.
        p.PageBtns[4]->click(); // one place towards the start
        EXPECT_EQ(b.root.PageIndex, 0);
        EXPECT_FALSE(p.PageBtns[4]->isEnabled());
        p.PageBtns[2]->click(); // delete
        EXPECT_EQ(TObj::PageCount(&b.root), 2);
        // The page panel has its own check box for the option that the page-add panel sets; both
        // end in the bit checked after closing.
        p.SkipPageAddDlgCBox2->click();
        p.PageCloseBtn->click();
    };
    b.dm.ShowPagePanel();
    EXPECT_TRUE(b.dm.MailOptionsWord & 0x10);
}

TEST(CommandPanel, NewPartsOfEachKind) {
    // A null name marks a type that makes no part under the conditions of this test.
    struct Case {
        int type;
        uint8_t kind;
        const char* name;
        const char* memoStart;
    };
    const Case cases[] = {
        {3, okSound, "Sound", "ｸﾘｯｸでｻｳﾝﾄﾞを再生します。"},
        {10, okRec, "Rec", "記録部品は部品操作や描画を記録します。"},
        {11, okConnect, "Connect", "接続部品は、子部品に配置することで"},
        {1, okText, "Text", ""},
        {2, 0, nullptr, nullptr},
        {5, 0, nullptr, nullptr},
        {12, 0, nullptr, nullptr},
        {4, 0, nullptr, nullptr},
    };
    // The kinds are installed outside the loop, so they outlive each board and the parts on it.
    TTestKinds kinds; // sound and recording
    TInstalledKind connect(okConnect, InstallConnectObjKind);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        PanelBoard b;
        // Starting from a pen makes the change to the arrow visible. It happens even when no part
        // is made in the end.
        b.dm.FToolBtnIndex = tbPen0;
        CameraService camera;
        // The answer has to be prepared before the part is requested, because the settings are
        // asked for during that call.
        camera.AnswerNext(false); // the camera part's settings are cancelled
        TObj* made = b.dm.AddObjectOfKind(c.type, false);
        EXPECT_EQ(b.dm.FToolBtnIndex, tbArrow);
        if (!c.name) {
            EXPECT_EQ(made, nullptr);
            EXPECT_TRUE(b.root.Children.empty());
            EXPECT_TRUE(b.rec.Added.empty()); // a cancelled camera part was never added
            continue;
        }
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Parent, &b.root);
        EXPECT_EQ(made->Kind, c.kind);
        EXPECT_EQ(made->Name, c.name);
        // Searching backwards from position 0 is a test for the beginning of the text. The empty
        // start used for the text part matches any memo.
        EXPECT_EQ(made->Memo.rfind(c.memoStart, 0), 0u) << made->Memo;
        EXPECT_EQ(made->PosX, 0);
        EXPECT_EQ(made->PosY, 0);
        EXPECT_EQ(made->Settings.MouseDragMode(), 4);
        EXPECT_TRUE(made->Settings.SettingsFlags & 0x10);
        EXPECT_EQ(b.rec.Added, std::vector<TObj*>{made});
        // A text part goes to editing: it is stored as the edit target and one command is posted,
        // where the other kinds get the focus.
        if (c.type == 1) {
            EXPECT_EQ(b.dm.TextEditTarget.Get(), made);
            ASSERT_EQ(b.form.Posts.size(), 1u);
            EXPECT_EQ(b.form.Posts[0].first, mcEditBoardText);
        } else {
            EXPECT_EQ(SimState().FocusObj, made);
        }
        // Sound is the one kind here that also gets a mouse mode, to go with its memo about
        // playing on a click.
        if (c.type == 3) EXPECT_EQ(made->Settings.MouseMode(), 3);
    }
}

TEST(CommandPanel, NewPartsThroughTheirWindows) {
    TTestKinds kinds; // sound and recording
    {
        SCOPED_TRACE("the sound editor ends without a result: the part goes");
        PanelBoard b;
        // The editor opens for a part that already exists, so a refusal has to remove it from the
        // board again.
        b.inspector.NewSoundAnswer = false;
        EXPECT_EQ(b.dm.AddObjectOfKind(3, false), nullptr);
        EXPECT_TRUE(b.root.Children.empty());
        ASSERT_EQ(b.inspector.Calls.size(), 1u);
        EXPECT_EQ(b.inspector.Calls[0].rfind("new-sound:", 0), 0u) << b.inspector.Calls[0];
    }
    {
        SCOPED_TRACE("a screen recording larger than its parent is scaled down");
        PanelBoard b;
        // The recorder gives back a finished part of 400 x 100, which is wider than the 200 x 150
        // board but not higher.
        b.inspector.ScreenRecording = [](TObj* parent) {
            auto* part = new TObj(parent, "Capture", okImage);
            TObj::SetSize(part, 400, 100);
            return part;
        };
        TObj* made = b.dm.AddObjectOfKind(5, false);
        EXPECT_EQ(b.inspector.Take(), std::vector<std::string>{"record-screen:Board"});
        ASSERT_NE(made, nullptr);
        // Width and height are fitted separately: 200 / 400 gives 0.5, while 100 fits into 150 and
        // stays at 1.0.
        EXPECT_DOUBLE_EQ(made->MagX, 0.5);
        EXPECT_DOUBLE_EQ(made->MagY, 1.0);
        EXPECT_EQ(made->Settings.MouseDragMode(), 4);
        EXPECT_EQ(SimState().FocusObj, made);
    }
    {
        SCOPED_TRACE("under the focus part");
        PanelBoard b;
        auto* group = new TObj(&b.root, "Group", okGroup);
        SimState().FocusObj = group;
        // The second argument puts the new part under the focus part; with false, as in the tests
        // above, it goes under the board.
        TObj* made = b.dm.AddObjectOfKind(10, true);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Parent, group);
    }
}

TEST(CommandPanel, ANewTextPartCopiesTheLatestTextPart) {
    struct Case {
        const char* what;
        bool onCurrentPage;
        std::string text;
        std::string expectedText;
    };
    const Case cases[] = {
        {"on the current page", true, "Hello", ""},
        {"on the page before", false, "Hello", ""},
        {"a blank text stays", true, "  ", "  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PanelBoard b(2);
        // Two text parts with different memos, so the copied memo tells which of them was taken as
        // the pattern.
        auto* older = new TObj(&b.root, "Older", okText);
        auto* latest = new TObj(&b.root, "Note", okText);
        // The child is there to show that the copy leaves children out.
        new TObj(latest, "Child", okGroup);
        latest->Text = c.text;
        latest->Memo = "the latest";
        (void)older;
        // Turning to page 1 leaves the latest text on the page before, and it must still be found
        // as the pattern.
        if (!c.onCurrentPage) TObj::SetPageNo(&b.root, 1);
        TObj* made = b.dm.AddObjectOfKind(1, false);
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, latest);
        EXPECT_EQ(made->Kind, okText);
        EXPECT_EQ(made->Memo, "the latest") << "a copy of the latest text part";
        EXPECT_TRUE(made->Children.empty());
        // Real text is emptied in the copy so that the user starts afresh, while a text of blanks
        // alone is kept with its blanks.
        EXPECT_EQ(made->Text, c.expectedText);
    }
}

} // namespace

namespace {

// The page times a saved board holds. (The desktop script of the panels sets a page time through
// the page panel, saves the board and names it in PICTAVO_PAGE_TIMES_DOC, with the times it
// expects, in ms, in PICTAVO_PAGE_TIMES: "500,12500".)
TEST(CommandPanel, SavedBoardHoldsThePageTimesSetInThePanel) {
    // Both variables are needed, the file and the expected times; in an ordinary run the test
    // skips itself.
    const char* doc = std::getenv("PICTAVO_PAGE_TIMES_DOC");
    const char* times = std::getenv("PICTAVO_PAGE_TIMES");
    if (!doc || !times) GTEST_SKIP() << "only for the desktop script of the panels";
    InstallImageObjKind();
    // Constructing the part from a file name loads it. A Kind of 0 afterwards means that nothing
    // could be read, so the test ends there.
    TObj root{std::string(doc)};
    ASSERT_NE(root.Kind, 0) << "the saved board could not be read";
    std::vector<int> expected;
    std::stringstream list(times);
    // The list is cut at the commas, one entry per page: "500,12500" stands for a board of two
    // pages.
    for (std::string item; std::getline(list, item, ',');) expected.push_back(std::atoi(item.c_str()));
    // The counts must agree before the loop, which uses the position in the list as the page
    // number.
    ASSERT_EQ(TObj::PageCount(&root), int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(TObj::GetPageTime(&root, int(i)), expected[i]) << i;
}

} // namespace
