// The drawing pen through the main window: a finishing click whose release the window system has
// already queued behind its press finishes the figure, even when the press's hit test draws a
// slow part that lets waiting events run.
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "board/BoardMouse.h"
#include "board/DrawPenFigure.h"
#include "board/QVExe.h"
#include "model/Progress.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"
#include "shell/BoardHooks.h"
#include "tests/model/FakeKind.h"
#include "tests/shell/ShellFixture.h"

namespace {

// A part that lets waiting events run at its armed drawing (counted from 1), as a slow picture
// does through the guarded message pump.
int gDraws = 0, gYieldAt = 0;
struct SlowKind : TKindData {
    explicit SlowKind(TObj* p) : TKindData(p, p->Kind) {}
    void Draw(const TKindDrawArgs& a) override {
        for (int y = 0; y < a.Target->Height; ++y)
            for (int x = 0; x < a.Target->Width; ++x)
                a.Target->At(x, y) = 0xFF336699u;
        if (++gDraws == gYieldAt) ProcessMessagesGuarded();
    }
};

class DrawPenWindow : public shelltest::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        root = shelltest::ShowRunningDoc(*form, 1);
        SimState().RootObj = root;
        SimState().RunActive = 1;
        dm.FBoardObj = root;
        dm.PenType[1] = 10;
        dm.PenColor[1] = 0x00FF00;
        dm.FToolBtnIndex = tbPen0;
        dm.LastPenTool = tbPen0;
        InstallBoardHooks(&dm);
        form->setMouseTracking(true);
    }
    void TearDown() override {
        InstallBoardHooks(nullptr);
        SimState().FocusObj = SimState().MouseObj = SimState().DragObj = nullptr;
        SimState().RunActive = 0;
        gYieldAt = 0;
        ShellTest::TearDown();
    }
    void Send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint at) {
        QMouseEvent e(type, QPointF(at), QPointF(form->mapToGlobal(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &e);
    }
    void Move(QPoint at) { Send(QEvent::MouseMove, Qt::NoButton, Qt::NoButton, at); }
    void Click(QPoint at) {
        Move(at);
        Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
        Send(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, at);
    }

    TInstalledKind DrawKind{okDraw, InstallDrawObjKind}; // with its role: the pen figure
    TScopedKind PenKind{okPen, CreatePenObjData};
    TScopedKind Slow{okWMF, MakeFake<SlowKind>};
    TQVExeDM dm;
    TObj* root = nullptr;
};

TEST_F(DrawPenWindow, ReleasesQueuedBehindTheirPressesStillPlaceAndFinishTheFigure) {
    const QPoint a(250, 300), b(320, 200), c(390, 300);
    struct Case {
        bool firstClickOnC; // the click that places C, else the one that finishes
        int yieldAt;        // the press's own move is hit-tested first (1), then the press (2)
    } cases[] = {{true, 1}, {true, 2}, {false, 1}, {false, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.firstClickOnC ? "placing" : "finishing") + " click, drawing " +
                     std::to_string(k.yieldAt));
        // A slow part under the last point, taking the mouse.
        auto* slow = new TObj(root, "slow", okWMF);
        slow->Width = slow->Height = 60;
        const TAppGlobals& g = AppGlobals();
        slow->PosX = (c.x() + g.OriginX) / g.ScaleX;
        slow->PosY = -(c.y() + g.OriginY) / g.ScaleY;
        slow->Settings.SetMouseMode(1);
        form->UpdatePass();
        ASSERT_GT(dm.BoardImgWidth, 0);
        dm.FToolBtnIndex = tbPen0;
        // A click whose release is already queued when its press is handled.
        auto queuedClick = [&](QPoint at) {
            Move(at);
            gDraws = 0;
            gYieldAt = k.yieldAt;
            QCoreApplication::postEvent(form.get(), new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at),
                                                                    QPointF(form->mapToGlobal(at)), Qt::LeftButton,
                                                                    Qt::NoButton, Qt::NoModifier));
            Send(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, at);
            QCoreApplication::processEvents();
            EXPECT_GE(gDraws, k.yieldAt) << "the slow part was drawn";
            gYieldAt = 0;
            EXPECT_EQ(form->MouseButtonsDown, 0);
            EXPECT_EQ(dm.ButtonState, 0);
        };
        Click(a);
        Click(b);
        if (k.firstClickOnC)
            queuedClick(c);
        else
            Click(c);
        TObj* figure = DrawPenFigureInProgress();
        ASSERT_NE(figure, nullptr);
        Move(c + QPoint(6, 0));
        Move(c);
        if (k.firstClickOnC)
            Click(c);
        else
            queuedClick(c);
        EXPECT_EQ(DrawPenFigureInProgress(), nullptr) << "finished";
        EXPECT_EQ(dm.FToolBtnIndex, tbArrow);
        EXPECT_EQ(SimState().FocusObj, figure);
        TDrawObjData* data = DrawObjData(figure);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->Points.size(), 3u) << "an open figure of two pieces";
        for (const FigurePoint& p : data->Points)
            EXPECT_NE(p.Type, dptSmooth) << "no curve point";
        // The pointer moves on without a button: the figure stays where it is.
        const double x = figure->PosX, y = figure->PosY;
        Move(QPoint(450, 100));
        EXPECT_EQ(SimState().DragObj, nullptr);
        EXPECT_EQ(figure->PosX, x);
        EXPECT_EQ(figure->PosY, y);
        SimState().FocusObj = nullptr;
        TObj::Remove(figure, -1);
        TObj::Remove(slow, -1);
    }
}

} // namespace
