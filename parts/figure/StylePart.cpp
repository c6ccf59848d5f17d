/*
 * Connects pens and paints to their stream and icon: without a container, loading keeps the field
 * defaults and saving does nothing, while Drawing, held around MakeIcon, stops an icon from
 * nesting in its own preview.
 */
#include "parts/figure/StylePart.h"

#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/figure/StyleRaster.h"

void TStylePartData::ReadOwnRecord() {
    TPFile* container = PartContainer(Owner);
    if (!container) return;
    TVFile f(container, TObj::GetPathName(Owner) + "!0");
    ReadRecord(f);
}

void TStylePartData::Save() {
    TPFile* container = PartContainer(Owner);
    if (!container) return;
    TVFile f(container, TObj::GetPathName(Owner) + "!0");
    WriteRecord(f);
}

void TStylePartData::Draw(const TKindDrawArgs& args) {
    if (!args.Target || args.Target != IconTargetImg || Drawing) return;
    TDrawingScope busy(Drawing);
    DrawIconInto(args, MakeIcon());
}
