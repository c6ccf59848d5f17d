#include "board/LassoStroke.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <utility>

#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "board/ScreenCapture.h"
#include "board/Scissors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/CommandQueue.h"

namespace {

constexpr int32_t kClickBox = 7; // a bucket stroke box of at most 7 x 7 is a click

int32_t Clamp32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -2.0e9, 2.0e9));
}

// A client point in view coordinates (the board image's pixels), while zoomed through the view.
std::pair<double, double> ToView(const TQVExeDM& dm, double x, double y) {
    if (dm.Zoomed() && dm.BoardImgWidth > 0 && dm.BoardImgHeight > 0)
        return {dm.ViewRect.Left + x * double(RectWidth(dm.ViewRect)) / dm.BoardImgWidth,
                dm.ViewRect.Top + y * double(RectHeight(dm.ViewRect)) / dm.BoardImgHeight};
    return {x, y};
}

// A client point as a pixel of what the stamps change: the page image in edit mode, else the
// layer.
std::pair<int32_t, int32_t> ToTarget(const TQVExeDM& dm, double x, double y) {
    auto [vx, vy] = ToView(dm, x, y);
    double fx = 1.0, fy = 1.0;
    if (dm.BoardImgWidth > 0 && dm.BoardImgHeight > 0) {
        const double w = dm.EditImg ? dm.EditImg->Width : dm.LayerWidth;
        const double h = dm.EditImg ? dm.EditImg->Height : dm.LayerHeight;
        fx = w / dm.BoardImgWidth;
        fy = h / dm.BoardImgHeight;
    }
    return {Clamp32(vx * fx), Clamp32(vy * fy)};
}

// The open bucket drag's brush: size 2 at the board's scale (at most 2), the pen's colour.
void SetupLineBrush(TQVExeDM& dm) {
    double scale = 1.0;
    if (dm.FBoardObj && dm.FBoardObj->Width > 0 && dm.FBoardObj->Height > 0) {
        const double w = dm.GridShown ? dm.BoardImgWidth : dm.LayerWidth;
        const double h = dm.GridShown ? dm.BoardImgHeight : dm.LayerHeight;
        scale = std::min((w / dm.FBoardObj->Width + h / dm.FBoardObj->Height) / 2, 2.0);
    }
    const int32_t r = std::max<int32_t>(1, int32_t(std::floor(2 * scale + 0.5)));
    dm.BrushSize = 2;
    dm.BrushReachX = dm.BrushReachY = r + 2;
    dm.BrushRadiusSq = r * r;
    dm.BrushCoreSq = (r - 1) * (r - 1);
    dm.RimColor = DrawPixel((dm.BrushColor & 0x3F) | 0x40);
}

// The edit image goes back into its page stream and the box is repainted from the scene; or
// the layer's box is invalidated and told to the recording.
void ShowChange(TQVExeDM& dm, const TRect& box) {
    if (dm.EditImg) {
        if (dm.EditImgFile) {
            dm.EditImgFile->Seek(0);
            dm.EditImg->SaveToVFile(*dm.EditImgFile);
        }
        RepaintBoardClientRect(box.Left, box.Top, box.Right, box.Bottom);
        return;
    }
    dm.InvalidateBoardRect(box.Left, box.Top, box.Right, box.Bottom);
    App().Changes.BoardDrawingChanged(box.Left, box.Top, box.Right, box.Bottom);
}

// A bucket click fills the area of the clicked colour (or clears it when it already has the
// bucket's colour), zoomed or not, on the layer or in edit mode on the page image.
void ClickFill(TQVExeDM& dm, int x, int y) {
    const TRect dirty = BucketClickFill(dm, x, y);
    if (RectEmpty(dirty)) return;
    const int64_t W = dm.LayerWidth, H = dm.LayerHeight, bw = dm.BoardImgWidth, bh = dm.BoardImgHeight;
    TRect box{int32_t(dirty.Left * bw / W - 2), int32_t(dirty.Top * bh / H - 2), int32_t(dirty.Right * bw / W + 2),
              int32_t(dirty.Bottom * bh / H + 2)};
    // While zoomed the area is shown enlarged somewhere in the client: repaint all of it.
    if (dm.Zoomed()) box = TRect{0, 0, dm.BoardImgWidth, dm.BoardImgHeight};
    ShowChange(dm, box);
}

void BucketRelease(TQVExeDM& dm, int x, int y) {
    if (dm.GridShown) dm.MakeEditImg();
    const int pen = dm.FToolBtnIndex - tbPen0 + 1;
    const uint32_t colour = pen >= 1 && pen <= 5 ? dm.PenColor[pen] & 0xFFFFFF : 0;
    dm.BrushColor = TQVExeDM::ColorToDrawPixel(colour);
    dm.FillColor32 = 0xFF000000u | colour;
    TRect box = dm.StrokeBox;
    const int32_t W = dm.LayerWidth, H = dm.LayerHeight;
    const size_t count = W > 0 && H > 0 ? size_t(W) * size_t(H) : 0;
    if (RectWidth(box) <= kClickBox && RectHeight(box) <= kClickBox) {
        ClickFill(dm, x, y);
        dm.DragAction = daNone;
        return;
    }
    const bool nearRelease = IsNearRelease(dm.PressPoint.X, dm.PressPoint.Y, x, y);
    if (nearRelease) {
        if (dm.StrokeMask.size() >= count && count > 0) {
            // Everything the fill from a corner outside the loop does not reach is inside it
            // (or on its line).
            int32_t cx = 0, cy = 0;
            OutsideCorner(box, W, H, cx, cy);
            FillMaskRows(dm.StrokeMask, W, H, cx, cy);
            TImg* img = dm.EditImg.get();
            for (int32_t row = 0; row < H; ++row) {
                const uint8_t* m = dm.StrokeMask.data() + size_t(row) * size_t(W);
                uint8_t* layer = dm.LayerPixels.data() + size_t(row) * size_t(W);
                for (int32_t col = 0; col < W; ++col) {
                    if ((m[col] & 3) == 3) continue;
                    if (img) {
                        const int64_t ix = int64_t(col) * img->Width / W, iy = int64_t(row) * img->Height / H;
                        if (ix < img->Width && iy < img->Height) img->Row(int32_t(iy))[ix] = dm.FillColor32;
                    } else {
                        layer[col] = dm.BrushColor;
                    }
                }
            }
            if (!img) {
                dm.LayerModified = true;
                dm.TransitionPage = -1;
            }
        }
    } else {
        SetupLineBrush(dm);
        // Straight when every core pixel of the stroke lies near the chord from the press.
        bool straight = false;
        if (dm.StrokeMask.size() >= count && count > 0 && dm.BoardImgWidth > 0 && dm.BoardImgHeight > 0) {
            auto [vx, vy] = ToView(dm, dm.PressPoint.X, dm.PressPoint.Y);
            const double px = vx * double(W) / dm.BoardImgWidth, py = vy * double(H) / dm.BoardImgHeight;
            const double theta = std::atan2(double(dm.PressPoint.Y) - y, double(dm.PressPoint.X) - x);
            straight = IsStraightStroke(dm.StrokeMask, W, H, px, py, theta);
        }
        dm.StrokeMask = std::vector<uint8_t>();
        dm.LayerModified = true;
        dm.TransitionPage = -1;
        if (!dm.GridShown) dm.KeepBoardUndoImage(nullptr);
        if (straight) {
            double ex = 0, ey = 0;
            SnappedLineEnd(dm.PressPoint.X, dm.PressPoint.Y, x, y, ex, ey);
            auto [x0, y0] = ToTarget(dm, dm.PressPoint.X, dm.PressPoint.Y);
            auto [x1, y1] = ToTarget(dm, ex, ey);
            dm.StampLine(x0, y0, x1, y1);
            box.Left = std::min(box.Left, Clamp32(std::floor(ex)));
            box.Top = std::min(box.Top, Clamp32(std::floor(ey)));
            box.Right = std::max(box.Right, Clamp32(std::ceil(ex)));
            box.Bottom = std::max(box.Bottom, Clamp32(std::ceil(ey)));
        } else {
            // The stroke's box, filled with small stamps.
            const TRect area = RectIntersect(box, TRect{0, 0, dm.BoardImgWidth, dm.BoardImgHeight});
            for (int32_t j = area.Top; j < area.Bottom; ++j)
                for (int32_t i = area.Left; i < area.Right; ++i) {
                    auto [lx, ly] = ToTarget(dm, i, j);
                    dm.BrushReachX = dm.BrushReachY = 1;
                    dm.StampBrush(lx, ly);
                }
        }
    }
    int32_t grow = 4;
    if (dm.Zoomed() && RectWidth(dm.ViewRect) > 0)
        grow += 4 * int32_t(dm.BoardImgWidth / RectWidth(dm.ViewRect));
    box = TRect{box.Left - grow, box.Top - grow, box.Right + grow, box.Bottom + grow};
    ShowChange(dm, box);
    dm.DragAction = daNone;
}

void ScissorsRelease(TQVExeDM& dm, int x, int y) {
    const TRect box = dm.StrokeBox;
    if (RectWidth(box) < 8 && RectHeight(box) < 8) {
        MainForm().PostCommand(mcObjEditPanel, dm.PressPart, 3);
    } else {
        ScissorsRegion(dm, !IsNearRelease(dm.PressPoint.X, dm.PressPoint.Y, x, y));
    }
    dm.InvalidateBoardRect(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
}

void MagnifierRelease(TQVExeDM& dm, int /*x*/, int /*y*/) {
    dm.StrokeMask = std::vector<uint8_t>();
    const TRect box = dm.StrokeBox;
    if (dm.OverlayWindowShown)
        dm.PaintBoardRect(TRect{box.Left - 20, box.Top - 20, box.Right + 20, box.Bottom + 20}, false);
    const int32_t W = dm.BoardImgWidth, H = dm.BoardImgHeight;
    if (W <= 0 || H <= 0) return;
    const int64_t cx = (int64_t(box.Left) + box.Right) / 2, cy = (int64_t(box.Top) + box.Bottom) / 2;
    if (!dm.Zoomed()) {
        if (RectWidth(box) <= 4 && RectHeight(box) <= 4) {
            dm.ResetToArrowTool();
            return;
        }
        const double f = ZoomFraction(dm.ViewRect, RectWidth(box), RectHeight(box), W, H);
        dm.ViewRect = ZoomViewRect(dm.ViewRect, f, cx, cy, W, H);
        // Over the desktop the zoomed view needs the desktop magnified too: it is taken now.
        if (BoardShownTransparent(dm)) CaptureScreenUnderBoard(dm);
        dm.LayoutToolButtons();
        dm.InvalidateBoardRect(0, 0, W, H);
    } else if (!dm.MovedAway) {
        dm.ViewRect = PanViewHalfway(dm.ViewRect, cx, cy, W, H);
        dm.InvalidateBoardRect(0, 0, W, H);
    }
}


// Moves a rectangle of the given size inside 0..w x 0..h.
TRect PlaceInside(int64_t left, int64_t top, int64_t width, int64_t height, int32_t w, int32_t h) {
    width = std::clamp<int64_t>(width, 1, std::max(w, 1));
    height = std::clamp<int64_t>(height, 1, std::max(h, 1));
    left = std::clamp<int64_t>(left, 0, std::max<int64_t>(w - width, 0));
    top = std::clamp<int64_t>(top, 0, std::max<int64_t>(h - height, 0));
    return TRect{int32_t(left), int32_t(top), int32_t(left + width), int32_t(top + height)};
}

} // namespace

void EndLassoStroke(TQVExeDM& dm, int x, int y) {
    if (dm.DragAction == daLasso) {
        MagnifierRelease(dm, x, y);
        return;
    }
    const int tool = dm.FToolBtnIndex;
    if (tool >= tbPen0 && tool <= tbPen4 && dm.PenType[tool - tbPen0 + 1] == 11)
        BucketRelease(dm, x, y);
    else
        ScissorsRelease(dm, x, y);
}

double ZoomFraction(const TRect& view, int64_t boxW, int64_t boxH, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return 1.0;
    const double fx = double(RectWidth(view) * boxW / w) / w;
    const double fy = double(RectHeight(view) * boxH / h) / h;
    return std::max({fx, fy, 0.1});
}

TRect ZoomViewRect(const TRect& view, double f, int64_t cx, int64_t cy, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return view;
    const int64_t nw = int64_t(f * w), nh = int64_t(f * h);
    const int64_t vx = view.Left + cx * RectWidth(view) / w, vy = view.Top + cy * RectHeight(view) / h;
    return PlaceInside(vx - nw / 2, vy - nh / 2, nw, nh, w, h);
}

TRect PanViewHalfway(const TRect& view, int64_t cx, int64_t cy, int32_t w, int32_t h) {
    if (w <= 0 || h <= 0) return view;
    const int64_t vw = RectWidth(view), vh = RectHeight(view);
    const int64_t ncx = view.Left + vw * (w / 2 + (cx - w / 2) / 2) / w;
    const int64_t ncy = view.Top + vh * (h / 2 + (cy - h / 2) / 2) / h;
    return PlaceInside(ncx - vw / 2, ncy - vh / 2, vw, vh, w, h);
}
