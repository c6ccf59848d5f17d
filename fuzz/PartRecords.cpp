// The records of the figure, pen, paint, control, connection, launcher and illustration parts
// as a document holds them: the first byte picks the kind, the rest is the part's "!0" stream.
// Reading, measuring, drawing and saving must never crash, hang or allocate beyond the record.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzSupport.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/control/ControlObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/metafile/WMFObjData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzApp();
    static bool installed = [] {
        InstallDrawObjKind();
        InstallPenObjKind();
        InstallPaintObjKind();
        InstallControlObjKind();
        InstallConnectObjKind();
        InstallExeObjKind();
        InstallWMFObjKind();
        return true;
    }();
    (void)installed;
    if (size < 1) return 0;
    static const uint8_t kinds[] = {okDraw, okPen, okPaint, okControl, okConnect, okExe, okWMF};
    const uint8_t kind = kinds[data[0] % sizeof kinds];
    // The second byte gives the part's size (1..64 each way) where there is one.
    const int side = size > 1 ? 1 + data[1] % 64 : 16;

    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    {
        TVFile f(root->Container, "Doc/P!0");
        if (size > 1) f.Write(data + 1, int32_t(size - 1));
    }
    TObj* part = new TObj(root.get(), "P", kind);
    part->Width = side;
    part->Height = side;
    if (TKindData* k = part->KindData.get()) {
        k->Load(nullptr, 1);
        TKindRect r;
        k->GetContentRect(r);
        if (TKindFigure* figure = k->AsFigure()) {
            figure->RefreshStyle();
            figure->FitSize();
        }
        if (TKindControl* control = k->AsControl()) control->RenderImage();
        if (TKindMetafile* metafile = k->AsMetafile()) {
            metafile->Render();
            delete metafile->GetImage();
        }
        TImg target(0, 0, 64, 64);
        TObj::DrawThumbnail(part, &target, 0);
        k->Save();
        k->RunStop();
    }
    root.reset();
    FuzzSettle();
    return 0;
}
