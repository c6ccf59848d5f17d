// "DrawData." streams from hostile bytes: decoded by the page-drawing reader and by the board's
// layer loader; what decodes is encoded again, decoded again, resampled and blended.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        // Layers above 64 K pixels run the same code as small ones and only cost time (and a
        // legitimate 64 M-pixel layer is above the fuzzer's allocation limit): their size check
        // is all that is exercised.
        TDrawDataSource in(data, size);
        int32_t w = 0, h = 0;
        if (ReadDrawDataSize(in, w, h) && int64_t(w) * h > (int64_t(1) << 16)) return 0;
    }
    DrawRaster r = DecodeDrawDataBytes(data, size);
    if (!r.Empty() && r.Count() <= (size_t(1) << 20)) {
        std::vector<uint8_t> enc = EncodeDrawDataBytes(r.Data(), r.Width, r.Height);
        DrawRaster back = DecodeDrawDataBytes(enc.data(), enc.size());
        if (back.Width != r.Width || back.Height != r.Height) std::abort();
        for (size_t i = 0; i < r.Count(); ++i)
            if (back.Pixels[i] != (r.Pixels[i] < 64 ? 0 : r.Pixels[i])) std::abort();
        TImg img(0, 0, 7, 5);
        DrawRaster small = ResampleRaster(r, 7, 5);
        BlendDrawPixels(img, small.Data(), small.Width, small.Height);
    }
    TObj root(nullptr, "Board", okImage);
    root.Width = 16;
    root.Height = 16;
    {
        TVFile s(root.Container, "DrawData.0");
        if (size) s.Write(data, int32_t(size));
    }
    TQVExeDM dm;
    dm.FBoardObj = &root;
    dm.MakeBoardImage(16, 16);
    dm.AllocLayer(16, 16);
    dm.LoadDrawLayer(0);
    if (dm.LayerWidth > 0 && size_t(dm.LayerWidth) * size_t(dm.LayerHeight) <= (size_t(1) << 20)) {
        dm.PenType[1] = 4;
        dm.SetupBrush(daPen0);
        dm.StampLine(-3, -3, dm.LayerWidth + 3, dm.LayerHeight / 2);
        dm.LayerModified = true;
        dm.SaveDrawLayer(-1);
        TImg img(-8, -8, 8, 8);
        dm.DrawLayerToImg(&img);
    }
    return 0;
}
