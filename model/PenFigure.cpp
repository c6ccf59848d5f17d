/*
 * Starts a figure part for a pen stroke and later brings it to its final shape, both through the
 * part's TKindFigure data.
 */
#include "model/PenFigure.h"

#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"

namespace {
TKindFigure* FigureOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsFigure() : nullptr;
}
} // namespace

TObj* NewPenFigure(TObj* parent, double x, double y, uint32_t colour) {
    const TKindInfo* info = KindForRole(TKindRole::Figure);
    if (!info || !parent || !TObj::CanAddChild(parent, "Draw")) return nullptr;
    // The figure is told to the change stream once its stroke is finished.
    TNewParts untold(TNewParts::Untold);
    TObj* figure = new TObj(parent, "Draw", info->Kind);
    // A part without figure data is still returned, but FinishPenFigure then answers false for it.
    if (TKindFigure* data = FigureOf(figure)) data->StartPenStroke(x, y, colour);
    return figure;
}

bool FinishPenFigure(TObj* figure) {
    TKindFigure* data = FigureOf(figure);
    if (!data) return false;
    // Set before the first step and asked between the later ones, so that none touches a figure
    // that has gone.
    TObjWatch watch(figure);
    data->AlignToStroke();
    data->FitSize();
    data->AddEndConnectors();
    if (!watch.Alive()) return false;
    TObj::SetBounds(figure, TObj::GetContentRect(figure, false));
    if (!watch.Alive()) return false;
    TObj::UpdateLinks(figure);
    if (!watch.Alive()) return false;
    // Told last, when bounds and links are settled.
    TellPartMade(figure);
    return watch.Alive();
}
