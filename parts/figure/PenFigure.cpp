// The figure kind's part of a figure the drawing pen builds (model/PenFigure.h): its pen child,
// its place and its first point.
#include "model/Obj.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"

void TDrawObjData::StartPenStroke(double x, double y, uint32_t colour) {
    TObj* figure = Owner;
    figure->Settings.SetMouseDragMode(4);
    if (TObj::CanAddChild(figure, "Pen")) {
        TObj* penPart = new TObj(figure, "Pen", okPen);
        TObj::SetMagX(penPart, 0.09375);
        TObj::SetMagY(penPart, 0.09375);
        if (TPenObjData* data = PenObjData(penPart)) {
            data->Mode = pmRoundSolid;
            data->Color = 0xFF000000u | (colour & 0xFFFFFF);
        }
    }
    TObj::SetPosX(figure, x);
    TObj::SetPosY(figure, y);
    SetPoint(0, dptCorner, 0, 0);
}
