#include "board/DrawPenFigure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/PenFigure.h"
#include "shell/AppGlobals.h"

namespace {

// The figure in progress: its part (watched, so that a figure removed by other means is
// forgotten), the index of the point that follows the pointer, whether that point is a curve
// point being dragged out, and the board-part point of the press that started or extended it.
struct TDrawPen {
    TObj* Figure = nullptr;
    TObjWatch Watch;
    int Point = 0;
    bool Handle = false;
    int StartX = 0, StartY = 0;
};
TDrawPen gPen;

TObj* Figure() {
    if (gPen.Figure && !gPen.Watch.Alive()) gPen = TDrawPen{};
    return gPen.Figure;
}

// The figure's points, through its kind's figure interface (null when it has none).
TKindFigure* Data() {
    TObj* figure = Figure();
    TKindFigure* data = figure && figure->KindData ? figure->KindData->AsFigure() : nullptr;
    return data && data->PointList() ? data : nullptr;
}

// Board-part point (y up) of a client point through the main view, snapped to the grid while
// one is shown, truncated.
void BoardPoint(const TQVExeDM& dm, int x, int y, int& bx, int& by) {
    const TAppGlobals& g = AppGlobals();
    double px = g.ScaleX != 0 ? (x + g.OriginX) / g.ScaleX : 0.0;
    double py = g.ScaleY != 0 ? -(y + g.OriginY) / g.ScaleY : 0.0;
    if (dm.GridShown && dm.GridSpacing > 0) {
        const double s = dm.GridSpacing;
        px = std::floor(px / s + 0.5) * s;
        py = std::floor(py / s + 0.5) * s;
    }
    auto trunc = [](double v) { return std::isfinite(v) ? int(std::clamp(v, -1e9, 1e9)) : 0; };
    bx = trunc(px);
    by = trunc(py);
}

void Repaint(TQVExeDM& dm) {
    dm.InvalidateBoardRect(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
}

// Whether two figure points lie less than 5 client pixels apart (their differences truncated
// and scaled by the view).
bool NearOnScreen(const FigurePoint& a, const FigurePoint& b) {
    const TAppGlobals& g = AppGlobals();
    const double dx = std::trunc(a.X - b.X) * g.ScaleX, dy = std::trunc(a.Y - b.Y) * g.ScaleY;
    return dx * dx + dy * dy < 25.0;
}

} // namespace

void DrawPenPress(TQVExeDM& dm, int x, int y) {
    int bx = 0, by = 0;
    BoardPoint(dm, x, y, bx, by);
    if (!Figure()) {
        TObj* board = dm.FBoardObj;
        if (!board || !TObj::CanAddChild(board, "Draw")) return;
        dm.DragAction = daFillStroke;
        const int pen = dm.FToolBtnIndex - kToolPen0 + 1;
        const uint32_t colour = pen >= 1 && pen <= 5 ? dm.PenColor[pen] : 0;
        TObj* figure = NewPenFigure(board, bx, by, colour);
        if (!figure) return;
        gPen = TDrawPen{};
        gPen.Figure = figure;
        gPen.Watch = TObjWatch(figure);
        gPen.Point = 0;
    }
    gPen.StartX = bx;
    gPen.StartY = by;
}

void DrawPenMove(TQVExeDM& dm, int x, int y, int buttons) {
    TObj* figure = Figure();
    TKindFigure* data = Data();
    if (!figure || !data) return;
    int bx = 0, by = 0;
    BoardPoint(dm, x, y, bx, by);
    const double m = std::trunc(bx - figure->PosX), n = std::trunc(by - figure->PosY);
    const bool away = std::abs(x - dm.PressPoint.X) > 4 || std::abs(y - dm.PressPoint.Y) > 4;
    if (buttons != 0 && away && !gPen.Handle) {
        const double sx = gPen.StartX - figure->PosX, sy = -(gPen.StartY - figure->PosY);
        data->SetPoint(gPen.Point, dptSmooth, sx, sy);
        data->SetPoint(gPen.Point + 1, dptCorner, sx, sy);
        gPen.Handle = true;
    }
    data->SetPoint(gPen.Point, gPen.Handle ? dptSmooth : dptCorner, m, -n);
    data->FitSize();
    Repaint(dm);
}

void Finish(TQVExeDM& dm, TObj* figure, TKindFigure* data) {
    TObjWatch watch(figure);
    gPen = TDrawPen{}; // no figure in progress: the tool change below keeps it
    (void)data;
    if (!FinishPenFigure(figure)) return;
    if (!watch.Alive()) return;
    dm.ResetToArrowTool();
    dm.UpdateGrid();
    SimMain().SetFocusObj(figure);
    dm.EndStroke();
    Repaint(dm);
}

void DrawPenRelease(TQVExeDM& dm, int /*x*/, int /*y*/, int buttons) {
    TObj* figure = Figure();
    TKindFigure* data = Data();
    if (!figure || !data) return;
    if (buttons == 1) {
        std::vector<FigurePoint>& pts = *data->PointList();
        const int k = int(pts.size()) - 1;
        if (k > 1 && NearOnScreen(pts[size_t(k)], pts[size_t(k - 1)])) {
            data->SetPoint(-2, dptDelete, 0, 0);
            // The outline closes when its new last point lies near the first one.
            if (k - 1 > 1) {
                FigurePoint& last = pts.back();
                const FigurePoint& first = pts.front();
                const double dx = std::trunc(last.X - first.X), dy = std::trunc(last.Y - first.Y);
                if (dx * dx + dy * dy <= 100.0 || NearOnScreen(last, first)) {
                    last.X = first.X;
                    last.Y = first.Y;
                }
            }
            Finish(dm, figure, data);
        } else {
            gPen.Point = NextPenFigurePoint(gPen.Point, gPen.Handle, int(pts.size()));
            gPen.Handle = false;
        }
    }
    dm.DropEditImg();
    dm.DragAction = daNone;
}

void DrawPenRightPress(TQVExeDM& dm) {
    TObj* figure = Figure();
    TKindFigure* data = Data();
    if (!figure || !data) return;
    if (data->PointList()->size() < 2) {
        if (dm.PressPart == figure) dm.PressPart = nullptr;
        gPen = TDrawPen{};
        TObj::Remove(figure, -1);
    } else {
        data->SetPoint(-2, dptDelete, 0, 0);
        gPen.Point = std::max(0, gPen.Point - 1);
        gPen.Handle = false;
    }
    Repaint(dm);
}

void DiscardDrawPenFigure(TQVExeDM& dm) {
    TObj* figure = Figure();
    if (!figure) return;
    if (dm.PressPart == figure) dm.PressPart = nullptr;
    gPen = TDrawPen{};
    TObj::Remove(figure, -1);
    Repaint(dm);
}

TObj* DrawPenFigureInProgress() {
    return Figure();
}
