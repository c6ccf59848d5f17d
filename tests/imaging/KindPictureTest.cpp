// Drawing a part kind's stored picture onto a rendered raster.
#include <gtest/gtest.h>

#include "imaging/KindPicture.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"

TEST(KindPicture, HalfCoveredPixelsKeepTheirColourOverTheDesktop) {
    // A dark picture with soft edges: opaque, half-covered and barely covered pixels. Drawn onto
    // the see-through raster of a board over the desktop it gives what it gives in the window
    // (the key-colour conversion comes later); mixed with white, its edges turned light.
    TPFile store("");
    TKindPicture picture(&store, "Doc/P");
    TImg img(0, 0, 4, 2);
    const uint32_t pixels[4] = {0xFF202020u, 0xC0202020u, 0x80202020u, 0x30202020u};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) img.At(x, y) = pixels[x];
    picture.StoreRaw(img);
    for (const ObjTransform& xf : {ObjTransform(), ObjTransform::Translation(0.5, 0)}) {
        auto drawn = [&](uint8_t overlay) {
            App().OverlayDisplay = overlay;
            TImg target(-2, -1, 2, 1); // the part's centre at (0, 0)
            target.Fill(0x00808080u);
            TKindDrawArgs a;
            a.Target = &target;
            a.Clip = TKindRect{target.Rect.Left, target.Rect.Top, target.Rect.Right, target.Rect.Bottom};
            a.Transform = &xf;
            DrawKindPicture(picture, 4, 2, a, nullptr);
            return target;
        };
        const TImg window = drawn(0), desktop = drawn(1);
        App().OverlayDisplay = 0;
        int soft = 0;
        for (int32_t y = 0; y < desktop.Height; ++y)
            for (int32_t x = 0; x < desktop.Width; ++x) {
                const uint32_t p = desktop.At(x, y);
                EXPECT_EQ(p, window.At(x, y)) << x << "," << y;
                if ((p >> 24) != 0 && (p >> 24) != 255) {
                    ++soft;
                    EXPECT_LT(p & 0xFF, 0x80u) << "a light edge pixel at " << x << "," << y;
                }
            }
        EXPECT_GT(soft, 0);
    }
}
