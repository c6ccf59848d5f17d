#include "board/Scissors.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "board/BoardMouse.h"
#include "board/BucketFill.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "board/ScreenCapture.h"
#include "imaging/BrushStamp.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/ObjEdit.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

namespace {

// A part taken into the cut: its classification and its Local and Clip flags before the cut.
// Whether an absolute layer pixel lies in the region: the stroke and what it encloses, that is
// every mask byte the region fill from outside did not reach.
inline bool Inside(const TQVExeDM& dm, int64_t x, int64_t y) {
    return (dm.StrokeMask[size_t(y) * size_t(dm.LayerWidth) + size_t(x)] & 3) != 3;
}

// The centre of a rectangle of absolute layer pixels in board coordinates (y up).
void BoardCentre(const TQVExeDM& dm, const TRect& r, double f, double g, double& x, double& y) {
    const int32_t W = dm.FBoardObj->Width, H = dm.FBoardObj->Height;
    x = (double(r.Left) + r.Right) / 2 / f - W / 2;
    y = -((double(r.Top) + r.Bottom) / 2 / g - H / 2);
}


// Rectangle of a stroke box in client pixels as absolute layer pixels (through the view while
// zoomed), clamped to the layer.
TRect ClientBoxToLayer(const TQVExeDM& dm, const TRect& box) {
    const int64_t bw = std::max(dm.BoardImgWidth, 1), bh = std::max(dm.BoardImgHeight, 1);
    int64_t l = box.Left, t = box.Top, r = box.Right, b = box.Bottom;
    if (dm.Zoomed()) {
        const int64_t vw = RectWidth(dm.ViewRect), vh = RectHeight(dm.ViewRect);
        l = vw * l / bw + dm.ViewRect.Left;
        r = vw * r / bw + dm.ViewRect.Left;
        t = vh * t / bh + dm.ViewRect.Top;
        b = vh * b / bh + dm.ViewRect.Top;
    }
    l = l * dm.LayerWidth / bw;
    r = r * dm.LayerWidth / bw;
    t = t * dm.LayerHeight / bh;
    b = b * dm.LayerHeight / bh;
    return TRect{int32_t(std::max<int64_t>(l, 0)), int32_t(std::max<int64_t>(t, 0)),
                 int32_t(std::min<int64_t>(r, dm.LayerWidth - 1)), int32_t(std::min<int64_t>(b, dm.LayerHeight - 1))};
}

} // namespace

int ClassifyObjInRegion(const TQVExeDM& dm, const TRect& rect, TObj* part, const ObjTransform& t) {
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    return ClassifyPartInMask(dm.StrokeMask, W, H, W / 2, H / 2, rect, part, t);
}

std::unique_ptr<TImg> CutRegionImage(const TQVExeDM& dm, const TImg& img, int32_t left, int32_t top, int32_t right,
                                     int32_t bottom) {
    return CutMaskRegionImage(dm.StrokeMask, dm.LayerWidth, dm.LayerHeight, img, left, top, right, bottom);
}

int ScissorsRegion(TQVExeDM& dm, bool rectangle) {
    TObj* board = dm.FBoardObj;
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    const size_t count = W > 0 && H > 0 ? size_t(W) * size_t(H) : 0;
    if (!board || count == 0 || board->Width <= 0 || board->Height <= 0 || dm.LayerPixels.size() < count) return 0;
    const bool edit = dm.FEditMode != 0;
    SimMain().SetFocusObj(nullptr);

    // 1. The region.
    if (rectangle || dm.StrokeMask.size() < count) {
        const TRect r = ClientBoxToLayer(dm, dm.StrokeBox);
        dm.StrokeMask.assign(count, 3);
        for (int32_t y = r.Top; y <= r.Bottom; ++y)
            std::fill_n(dm.StrokeMask.begin() + ptrdiff_t(size_t(y) * size_t(W) + size_t(r.Left)),
                        std::max(r.Right - r.Left + 1, 0), uint8_t(192));
    } else {
        int32_t cx = 0, cy = 0;
        OutsideCorner(dm.StrokeBox, W, H, cx, cy);
        FillMaskRows(dm.StrokeMask, W, H, cx, cy);
    }
    // 2. Its box B (absolute layer pixels), one pixel wider where the layer allows, and C, the
    // same box centred.
    int32_t bl = W, bt = H, br = -1, bb = -1;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            if (Inside(dm, x, y)) {
                bl = std::min(bl, x);
                br = std::max(br, x + 1);
                bt = std::min(bt, y);
                bb = std::max(bb, y + 1);
            }
    TRect B = br < 0 ? dm.StrokeBox : TRect{bl, bt, br, bb};
    if (B.Left > 0) --B.Left;
    if (B.Top > 0) --B.Top;
    if (B.Right < W - 1) ++B.Right;
    if (B.Bottom < H - 1) ++B.Bottom;
    if (RectEmpty(B)) return 0;
    const TRect C{B.Left - W / 2, B.Top - H / 2, B.Right - W / 2, B.Bottom - H / 2};
    const double f = double(W) / board->Width, g = double(H) / board->Height;

    // 3. The parts of the current page against the region; a part wholly inside makes a group.
    TScissorsParts cut = CollectScissorsParts(board, f, g, C, dm.StrokeMask, W, H, W / 2, H / 2);
    std::vector<TScissorsPart>& parts = cut.Parts;
    const bool group = cut.Group;
    const TRect groupView = cut.GroupView;

    // 4. The scene S and the ink K over C.
    TImg S(C.Left, C.Top, C.Right, C.Bottom), K(C.Left, C.Top, C.Right, C.Bottom);
    if (S.IsEmpty() || K.IsEmpty()) return 0;
    if (edit) dm.MakeEditImg();
    // Over the desktop the board is see-through: the cut takes the desktop as its background.
    if (dm.OverlayWindowShown) CopyDesktopToLayerImage(dm, S, B.Left, B.Top);
    HideScissorsGroup(cut);
    dm.ScissorsRendering = true;
    TObj::Draw(board, board, &S, board->PageIndex, f, g, false);
    dm.ScissorsRendering = false;
    RestoreScissorsGroup(cut);

    // 5. The ink inside is taken out of the layer (in edit mode it stays there).
    for (int32_t y = B.Top; y < B.Bottom; ++y)
        for (int32_t x = B.Left; x < B.Right; ++x) {
            uint32_t& k = K.At(x - B.Left, y - B.Top);
            if (!Inside(dm, x, y)) {
                k = 0;
                continue;
            }
            uint8_t& v = dm.LayerPixels[size_t(y) * size_t(W) + size_t(x)];
            const uint8_t ink = v;
            if (!edit) v = 0;
            if (ink >> 6) k = DrawPixelToColour(ink);
        }
    if (!edit) {
        dm.LayerModified = true;
        dm.TransitionPage = -1;
    }
    // 6. In edit mode the region is cut out of the page image.
    if (edit && dm.EditImg && !dm.EditImg->IsEmpty()) {
        TImg& img = *dm.EditImg;
        for (int32_t r = 0; r < img.Height; ++r)
            for (int32_t c = 0; c < img.Width; ++c) {
                const int64_t lx = int64_t(c) * W / img.Width, ly = int64_t(r) * H / img.Height;
                if (Inside(dm, lx, ly)) img.At(c, r) = 0;
            }
        if (dm.EditImgFile) {
            dm.EditImgFile->Seek(0);
            img.SaveToVFile(*dm.EditImgFile);
        }
        TObj::MarkChanged(board);
    }
    dm.DropEditImg();
    if (!group) K.BlendTo(S, S.Rect, 255);

    // 7. The new part N: the scene's piece, its place the piece's (or the group's) rectangle P.
    // The change stream hears of N once it is complete (its pieces and copies come with it).
    TNewParts batch;
    std::unique_ptr<TImg> O = CutRegionImage(dm, S, B.Left, B.Top, B.Right, B.Bottom);
    TRect P = B;
    if (O) {
        P = O->Rect;
    } else if (group) {
        const double cx = (double(groupView.Left) + groupView.Right) / 2 + W / 2;
        const double cy = (double(groupView.Top) + groupView.Bottom) / 2 + H / 2;
        const int32_t l = int32_t(std::trunc(cx - 8)), t = int32_t(std::trunc(cy - 8));
        P = TRect{l, t, l + 16, t + 16};
    }
    TImg picture = O ? *O : TImg(int32_t(RectWidth(P)), int32_t(RectHeight(P)));
    TObj* N = NewPicturePart(board, picture, 32);
    if (!N) return 1;
    double nx = 0, ny = 0;
    BoardCentre(dm, P, f, g, nx, ny);
    TObj::SetPosX(N, nx);
    TObj::SetPosY(N, ny);
    TObj::SetMagX(N, 1 / f);
    TObj::SetMagY(N, 1 / g);
    TObjWatch nWatch(N);

    if (group) {
        auto addPiece = [&](std::unique_ptr<TImg> piece) {
            if (!piece || !nWatch.Alive()) return;
            const TRect at = piece->Rect;
            TObj* child = NewPicturePart(N, *piece, 1);
            if (!child) return;
            double x = 0, y = 0;
            BoardCentre(dm, at, f, g, x, y);
            TObj::SetPosX(child, (x - N->PosX) * f);
            TObj::SetPosY(child, (y - N->PosY) * g);
        };
        for (TScissorsPart& p : parts) {
            if (!p.Watch.Alive() || !nWatch.Alive()) continue;
            if (p.Code == 2) {
                CopyPartIntoCutOut(N, p.Part, f, g);
            } else {
                TImg alone(C.Left, C.Top, C.Right, C.Bottom);
                dm.ScissorsRendering = true;
                TObj::Draw(p.Part, board, &alone, p.Part->PageIndex, f, g, false);
                dm.ScissorsRendering = false;
                addPiece(CutRegionImage(dm, alone, B.Left, B.Top, B.Right, B.Bottom));
            }
        }
        addPiece(CutRegionImage(dm, K, B.Left, B.Top, B.Right, B.Bottom));
        for (TScissorsPart& p : parts)
            if (p.Code == 2 && p.Watch.Alive()) TObj::Remove(p.Part, board->PageIndex);
    }
    if (!nWatch.Alive()) return 1;

    // 8. N grows over its children; recordings among them follow N's place.
    const TRect tree = TObj::GetTreeRect(N, N, 1, 1, false);
    if (!RectEmpty(tree) && (N->Width < RectWidth(tree) || N->Height < RectHeight(tree))) TObj::SetBounds(N, tree);
    for (TObj* c : N->Children)
        if (TKindRec* rec = c && c->KindData ? c->KindData->AsRec() : nullptr) rec->Rescale(N, -N->PosX, -N->PosY);
    // 9. N runs the board's script and joins the run.
    N->ScriptSource = board->ScriptSource;
    ScriptEngine().BuildObj(N, true);
    if (!nWatch.Alive()) return 1;
    TObj::KindActivate(N);
    SimMain().ShowPage(N, N->PageIndex);
    if (SimMainF && nWatch.Alive()) SimMainF->EnterView(N);
    if (!nWatch.Alive()) return 1;

    // 10. The arrow tool; the change stream, the focus and a mouse move at the cursor.
    dm.ShowToolBtnDown(dm.FToolBtnIndex, false);
    dm.SelectArrowTool();
    dm.ShowToolBtnDown(tbArrow, true);
    dm.RefreshObjFrames();
    if (!edit) App().Changes.BoardDrawingChanged(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
    SimMain().SetFocusObj(N);
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SyntheticMovePending = 1;
    dm.InvalidateBoardRect(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
    return 1;
}
