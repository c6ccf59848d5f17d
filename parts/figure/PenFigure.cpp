#include "parts/figure/PenFigure.h"

#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PenObjData.h"

TObj* NewPenFigure(TObj* parent, double x, double y, uint32_t colour) {
    if (!parent || !TObj::CanAddChild(parent, "Draw")) return nullptr;
    TObj* figure = new TObj(parent, "Draw", okDraw);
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
    if (TDrawObjData* data = DrawObjData(figure)) data->SetPoint(0, dptCorner, 0, 0);
    return figure;
}

bool FinishPenFigure(TObj* figure) {
    TDrawObjData* data = DrawObjData(figure);
    if (!data) return false;
    TObjWatch watch(figure);
    data->AlignToStroke();
    data->FitSize();
    data->AddEndConnectors();
    if (!watch.Alive()) return false;
    TObj::SetBounds(figure, TObj::GetContentRect(figure, false));
    if (!watch.Alive()) return false;
    TObj::UpdateLinks(figure);
    return watch.Alive();
}
