// An image part whose page streams come from arbitrary bytes: byte 0 and 1 give the part's
// width and height (1..64), byte 2 the page count (1..4) and the effect word's mode and variant;
// the rest is split into the page streams at the positions bytes 3.. give. Every page operation
// must stay inside its rasters.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > (1u << 16)) return 0;
    static bool installed = (InstallImageObjKind(), true);
    (void)installed;
    auto root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    TObj* part = new TObj(root.get(), "Img", okImage);
    part->Width = 1 + data[0] % 64;
    part->Height = 1 + data[1] % 64;
    const int pages = 1 + data[2] % 4;
    part->Pages.resize(size_t(pages));
    part->Settings.EffectWord =
        uint32_t(1 + (data[2] >> 2) % 4) << 16 | uint32_t((data[2] >> 4) % 8) << 8 | 16u;
    part->PagePos = (data[3] % (pages * 4)) / 4.0;
    part->PageIndex = int(part->PagePos);
    TImageObjData* d = ImageObjData(part);
    size_t at = 8;
    for (int n = 0; n < pages; ++n) {
        const size_t len = n == pages - 1 ? size - at : std::min(size - at, size_t(data[4 + n]) * 8);
        d->GetPageFile(n, false); // opens the stream
        d->DropPageCache(-1);
        TVFile* f = d->PageFiles[size_t(n)].get();
        f->Clear();
        if (len) f->Write(data + at, int32_t(len));
        at += len;
    }
    TImg dest(-40, -40, 40, 40);
    d->Draw(dest, dest.Rect, ObjTransform{}, 255);
    ObjTransform turn;
    turn.Inv[0] = 0.8, turn.Inv[1] = 0.6, turn.Inv[3] = -0.6, turn.Inv[4] = 0.8;
    turn.Fwd[0] = 0.8, turn.Fwd[1] = -0.6, turn.Fwd[3] = 0.6, turn.Fwd[4] = 0.8;
    d->Draw(dest, TRect{-10, -30, 30, 5}, turn, 180);
    d->GetPixel(data[5], data[6]);
    d->GetOpaqueRect();
    TImg probe(0, 0, part->Width, part->Height);
    d->PageEquals(pages - 1, probe);
    d->UnpackSamePages(-1);
    d->PackSamePages(-1);
    if (pages > 1) d->SwapPages(0, pages - 1);
    d->InsertPage(0, 0);
    d->DeletePage(1);
    std::vector<std::string> aside;
    d->CompressPages(40, aside);
    for (const std::string& name : aside)
        root->Container->RenameStream(":" + name, name);
    d->ReopenPageFiles();
    d->ResizeCanvas(TRect{-3, -2, 4, 3});
    return 0;
}
