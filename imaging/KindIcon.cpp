/*
 * Draws an icon stretched to its part by rescaling a copy of the caller's transform, so the
 * caller's matrices stay unchanged.
 */
#include "imaging/KindIcon.h"

#include <algorithm>

#include "model/Image.h"
#include "model/Kind.h"
#include "model/ObjTransform.h"

void DrawKindIconStretched(const TKindDrawArgs& args, const TImg& icon, int partWidth, int partHeight, bool centred) {
    if (!args.Target || !args.Transform || icon.IsEmpty()) return;
    // The part's frame scaled by icon width / part width and icon height / part height.
    const double sx = double(icon.Width) / std::max(partWidth, 1), sy = double(icon.Height) / std::max(partHeight, 1);
    ObjTransform xf = *args.Transform;
    // Inv leads from target to icon, so its rows scale; Fwd scales its x and y columns inversely.
    // A 32-wide icon on a 64-wide part has sx 0.5.
    for (int k = 0; k < 3; ++k) {
        xf.Inv[k] *= sx;
        xf.Inv[3 + k] *= sy;
    }
    xf.Fwd[0] /= sx;
    xf.Fwd[3] /= sx;
    xf.Fwd[1] /= sy;
    xf.Fwd[4] /= sy;
    const TRect clip{args.Clip.Left, args.Clip.Top, args.Clip.Right, args.Clip.Bottom};
    const double ox = centred ? 0.0 : icon.Width / 2.0, oy = centred ? 0.0 : icon.Height / 2.0;
    icon.DrawTransformedTo(*args.Target, clip, xf, args.Opacity, ox, oy);
}
