// The main window's update pass: queued commands first, then a walk of the shown part's tree
// against the display list of the last pass, collecting the view rectangles that changed
// (moved, new, gone or flagged parts), merging them and rendering only those rectangles. The
// rendered raster goes through the board compositor, which puts it on the screen.
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "model/Image.h"
#include "model/Connector.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"
#include "shell/TrWindow.h"
#include "shell/WindowModes.h"
#include "model/Host.h"
#include "model/Colors.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/PFile.h"
#include "model/Prefault.h"
#include "model/Progress.h"

namespace {

// A window-sized picture whose memory is made present in one call rather than page by page as
// it is first written (which costs the first frame several milliseconds).
QImage PresentImage(const QSize& size, QImage::Format format) {
    const qsizetype stride = qsizetype(size.width()) * 4;
    const size_t bytes = size_t(stride) * size_t(size.height());
    void* data = bytes > 0 ? std::malloc(bytes) : nullptr;
    if (!data) return QImage(size, format);
    PrefaultPages(data, bytes);
    return QImage(static_cast<uchar*>(data), size.width(), size.height(), stride, format,
                  [](void* p) { std::free(p); }, data);
}

} // namespace

void TMainForRunF::PaintToMainForm(const TImg& image, const TRect& rect) {
    if (TMainForRunF* f = AppGlobals().MainForRunF) f->DrawImgToScreen(image, rect);
}

void TMainForRunF::PaintToMainForm(TImg&& image, const TRect& rect) {
    if (TMainForRunF* f = AppGlobals().MainForRunF) f->DrawImgToScreen(std::move(image), rect);
}

// ---------------------------------------------------------------------------------------------
// The pass

void TMainForRunF::UpdatePass() {
    TAppState& app = App();
    // 1.
    if (!ShownObj || CloseAllowed) return;
    // 2. Painting held, the board painting on its own, or the run engine inside its loop call.
    if (app.PaintLockCount > 0 || BoardHooks().ExclusiveMode() || (SimMainF && SimMainF->InLoopCall)) {
        app.UpdatePending = 1;
        return;
    }
    // 3. Queued commands run in a pass of their own; painting follows in the next one.
    if (Commands.Size() > 0) {
        Commands.RunPending();
        if (!isEnabled()) {
            setEnabled(true);
            YieldDuringWork();
        }
        app.UpdatePending = 1;
        return;
    }
    // 4.
    if (GetMessagePumpDepth() > 0) {
        app.UpdatePending = 1;
        return;
    }
    // 5.
    app.UpdatePending = 0;
    ++app.PaintLockCount;
    const int queuedBefore = Commands.Size();
    // 6. A zoom's pending view rectangle.
    BoardHooks().TakePendingViewRect();
    // 7.
    BeginPass();
    WalkTree(ShownObj, false, 0);
    // 8. The focus frame drawn last time goes when anything next to it is repainted.
    MainWalk().TakeFocusFrame(FocusRect);
    // 9. The object edit windows walk their own lists.
    UpdateObjWindows();
    // 10.
    FlushDirtyRects();
    // 11.
    if (!RectEmpty(PendingRepaint)) {
        const TRect r = PendingRepaint;
        PendingRepaint = TRect{};
        PaintRect(r.Left, r.Top, r.Right, r.Bottom);
    }
    // 12.
    BoardHooks().PaintPendingRect();
    // 13.
    ClearDrawnFlags();
    ClearObjWindowFlags();
    // 14. The window comes back from where a mode switch parked it.
    if (RestorePending) {
        if (app.BoardMode) {
            if (RestorePending == 1) {
                // Back from a screen capture: an opaque picture until AlignOverlay.
                move(ParkedLeft, y());
                SetKeyColour(false);
                ParkedLeft = -30000;
            }
        } else if (TransparentOn && x() == -30000) {
            QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
            const QRect work = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
            const QPoint centred(work.x() + (work.width() - width()) / 2, work.y() + (work.height() - height()) / 2);
            switch (WindowPlacement) {
            case 1:
                move(SavedLeft, SavedTop);
                break;
            case 2:
                move(centred);
                showMaximized();
                break;
            case 3:
                move(centred);
                showMinimized();
                break;
            default:
                move(centred);
                break;
            }
            TransparentOn = 0;
            SetWindowMode(3); // the transparent display
        }
        RestorePending = 0;
    }
    // 15.
    app.FastDisplay = uint8_t((RunWindowFlags >> 16) & 1);
    // 16.
    --app.PaintLockCount;
    if (Commands.Size() > queuedBefore) app.UpdatePending = 1;
}

void TMainForRunF::BeginPass() {
    TAppGlobals& g = AppGlobals();
    const QSize cs = ClientSize();
    TRect view{};
    const bool wasZoomed = g.ViewSizeChanged != 0;
    const bool zoomed = App().BoardMode && BoardHooks().GetViewRect(view) && !RectEmpty(view) &&
                        !(view == TRect{0, 0, cs.width(), cs.height()});
    g.ViewSizeChanged = zoomed ? 1 : 0;
    bool changed = zoomed != wasZoomed;
    if (zoomed) {
        const double zx = double(cs.width()) / double(RectWidth(view));
        const double zy = double(cs.height()) / double(RectHeight(view));
        const int cx = int((int64_t(view.Left) + view.Right) / 2);
        const int cy = int((int64_t(view.Top) + view.Bottom) / 2);
        if (zx != g.ZoomScaleX || zy != g.ZoomScaleY || cx != ZoomCentreX || cy != ZoomCentreY) changed = true;
        g.ZoomScaleX = zx;
        g.ZoomScaleY = zy;
        ZoomCentreX = cx;
        ZoomCentreY = cy;
    }
    if (changed) {
        ComputeViewScale();
        if (ShownObj) ShownObj->ChangeFlags |= kAllChanged;
    }
    MainWalk().Begin();
}

TDisplayWalk TMainForRunF::MainWalk() {
    const TAppGlobals& g = AppGlobals();
    return TDisplayWalk{DisplayList, DirtyRects, WalkNumber, ShownObj, g.ScaleX, g.ScaleY};
}

int TMainForRunF::WalkTree(TObj* part, bool dirty, int index) {
    return MainWalk().Walk(part, dirty, index);
}

int TMainForRunF::VisitPart(TObj* part, bool dirty, int index) {
    return MainWalk().Visit(part, dirty, index);
}

void TMainForRunF::FlushDirtyRects() {
    // 1. Records not seen in this pass: their parts left the view (or were removed).
    DropUnseenRecords(DisplayList, DirtyRects, [](TKindControl& control) { control.HideControl(); });
    // 2. Overlapping rectangles are merged, so that no pixel is rendered twice.
    const TAppGlobals& g = AppGlobals();
    MergeDirtyRects(DirtyRects, TMergeRule::AnyOverlap, [this, &g](const TRect& c) {
        PaintRect(c.Left - g.OriginX, c.Top - g.OriginY, c.Right - g.OriginX, c.Bottom - g.OriginY);
    });
}

void TMainForRunF::ClearDrawnFlags() {
    ::ClearDrawnFlags(DisplayList);
}

// ---------------------------------------------------------------------------------------------
// Painting

void TMainForRunF::PaintRect(int left, int top, int right, int bottom) {
    TAppGlobals& g = AppGlobals();
    if (g.ViewState != 0) return;
    // 1. Clipped to the client area, grown by a pixel, rendered in view coordinates.
    const QSize cs = ClientSize();
    const TRect client = RectIntersect(TRect{left, top, right, bottom}, TRect{0, 0, cs.width(), cs.height()});
    if (RectEmpty(client)) return;
    YieldDuringWork();
    const TRect grown = RectGrown(client, 1);
    TImg raster(grown.Left + g.OriginX, grown.Top + g.OriginY, grown.Right + g.OriginX, grown.Bottom + g.OriginY);
    if (raster.IsEmpty()) return;
    // 2. Background.
    App().OverlayDisplay = TransparentOn;
    uint32_t back = 0xFFFFFF;
    if (Root && Root->Container) back = ColorToRgb(Root->Container->BackColor()) & 0xFFFFFF;
    if (TransparentOn) {
        // Nothing drawn: see-through grey. While the board is zoomed the magnified desktop
        // captured behind it takes that place.
        raster.Fill(0x00808080u);
        if (App().BoardMode) {
            const TRect view = raster.Rect;
            raster.Rect = grown;
            BoardHooks().FillScreenCaptureBehind(raster);
            raster.Rect = view;
        }
    } else if (App().BoardMode && QVExeDM().EditMode()) {
        raster.Fill(0xFF000000u | back);
        // A checkerboard of 10-pixel squares.
        for (int32_t y = 0; y < raster.Height; ++y) {
            const int64_t cy = (int64_t(raster.Rect.Top) + y + 10240) / 10;
            uint32_t* row = raster.Row(y);
            for (int32_t x = 0; x < raster.Width; ++x) {
                const int64_t cx = (int64_t(raster.Rect.Left) + x + 10240) / 10;
                if (((cx ^ cy) & 1) == 0) row[x] ^= 0x1F1F1F;
            }
        }
    } else {
        raster.Fill(0xFF000000u | back);
    }
    // 3. The listed parts that meet the raster, in list order (controls always, so that their
    // live control is placed).
    const auto toClient = [&g](const TRect& v) {
        return TRect{v.Left - g.OriginX, v.Top - g.OriginY, v.Right - g.OriginX, v.Bottom - g.OriginY};
    };
    if (PartsHeld) {
        // Only the shown part's own page until the first frame is on the screen.
        std::vector<TDisplayRecord> page;
        bool left = false;
        for (const TDisplayRecord& rec : DisplayList)
            if (rec.Part == ShownObj)
                page.push_back(rec);
            else if (rec.Part)
                left = true;
        DrawDisplayRecords(page, raster, ShownObj, g.ScaleX, g.ScaleY, this, toClient);
        if (left) HeldRect = RectUnite(HeldRect, client);
    } else {
        DrawDisplayRecords(DisplayList, raster, ShownObj, g.ScaleX, g.ScaleY, this, toClient);
    }
    // 4. The run-time focus part's selection frame.
    TObj* focus = SimState().FocusObj;
    if (focus && focus != ShownObj)
        FocusRect = RectUnite(FocusRect, TObj::DrawSelection(focus, &raster, ShownObj, g.ScaleX, g.ScaleY));
    // 5. The board adds its layers and puts the pixels on the screen.
    if (!BoardHooks().UpdateBoardImage(&raster, grown, cs.width(), cs.height())) DrawImgToScreen(raster, grown);
    // 6.
    if (SyntheticMovePending) {
        SyntheticMovePending = 0;
        const QPointF local = mapFromGlobal(QCursor::pos());
        QMouseEvent move(QEvent::MouseMove, local, mapToGlobal(local), Qt::NoButton,
                         QGuiApplication::mouseButtons(), LastShift);
        QCoreApplication::sendEvent(this, &move);
    }
    // 7. The window system refreshes the cursor shape when the mouse moves.
    if (CursorNudgePending) {
        CursorNudgePending = 0;
        const QPoint p = QCursor::pos();
        QCursor::setPos(p + QPoint(1, 0));
        QCursor::setPos(p);
    }
}

void TMainForRunF::ReleaseHeldParts() {
    if (!PartsHeld) return;
    PartsHeld = false;
    const TRect held = HeldRect;
    HeldRect = TRect{};
    if (RectEmpty(held)) return;
    PendingRepaint = RectUnite(PendingRepaint, held);
    App().UpdatePending = 1;
    UpdateIfRunning();
}

void TMainForRunF::FormPaint(const QRect& clip) {
    TAppGlobals& g = AppGlobals();
    // 1.
    if (IsProgressShown() || g.ViewState == 2 || !App().IsRunning || CloseAllowed) return;
    // 2.
    if (WindowMode == 3 && x() == -30001) move(0, y());
    // 3.
    const QSize cs = ClientSize();
    const QRect r = clip.isEmpty() ? QRect(0, 0, cs.width(), cs.height()) : clip;
    const TRect t{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    if (App().BoardMode) {
        BoardHooks().InvalidateBoardRect(t.Left, t.Top, t.Right, t.Bottom);
    } else if (SimState().Paused || DropPending || g.Printing) {
        PaintRect(t.Left, t.Top, t.Right, t.Bottom);
    } else {
        PendingRepaint = RectUnite(PendingRepaint, t);
        App().UpdatePending = 1;
    }
}

void TMainForRunF::RepaintRect(int left, int top, int right, int bottom) {
    if (App().PaintLockCount > 0 || BoardHooks().ExclusiveMode() || GetMessagePumpDepth() > 0) {
        PendingRepaint = RectUnite(PendingRepaint, TRect{left, top, right, bottom});
        App().UpdatePending = 1;
        return;
    }
    BlockProcessMessages();
    PaintRect(left, top, right, bottom);
    UnblockProcessMessages();
}

void TMainForRunF::DrawImgToScreen(const TImg& image, const TRect& rect) {
    const QSize cs = ClientSize();
    if (cs.isEmpty() || image.IsEmpty()) return;
    // The transparent display: the overlay's mask first (on the board only while unzoomed), then
    // the raster in its key-colour form, whose key pixels show the desktop through.
    const bool keyed = TransparentOn && KeyColourOn;
    TImg masked;
    if (keyed) {
        if (TrColorWinF && (!App().BoardMode || !BoardHooks().IsBoardZoomed())) TrColorWinF->DrawMask(image, rect);
        masked = image;
        if (App().BoardMode)
            MaskBoardImage(&masked);
        else
            MaskRunImage(&masked);
    }
    const TImg& shown = keyed ? masked : image;
    // Only the keyed picture has see-through pixels; an opaque one is copied to the window as it is.
    const QImage::Format format = keyed ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (ScreenImg.size() != cs || ScreenImg.format() != format) {
        QImage next = PresentImage(cs, format);
        // The background where neither the old picture nor this image reaches (the first image
        // of a window is mostly its whole client area, which needs none).
        const bool covered = ScreenImg.isNull() && rect.Left <= 0 && rect.Top <= 0 &&
                             int64_t(rect.Left) + image.Width >= cs.width() &&
                             int64_t(rect.Top) + image.Height >= cs.height();
        if (!covered) {
            uint32_t back = 0xFFFFFF;
            if (Root && Root->Container) back = ColorToRgb(Root->Container->BackColor()) & 0xFFFFFF;
            next.fill(QColor::fromRgb(0xFF000000u | back));
        }
        if (!ScreenImg.isNull()) {
            QPainter p(&next);
            p.drawImage(0, 0, ScreenImg);
        }
        ScreenImg = next;
    }
    // The image's pixel (0, 0) lies at rect's top-left corner.
    const TRect r = RectIntersect(rect, TRect{0, 0, cs.width(), cs.height()});
    if (RectEmpty(r)) return;
    const int32_t sx = r.Left - rect.Left, sy0 = r.Top - rect.Top;
    const int32_t w = int32_t(std::min<int64_t>(RectWidth(r), int64_t(image.Width) - sx));
    if (sx < 0 || sy0 < 0 || w <= 0) return;
    for (int32_t y = r.Top; y < r.Bottom; ++y) {
        const int32_t sy = y - rect.Top;
        if (sy >= image.Height) break;
        const uint32_t* src = shown.Row(sy) + sx;
        uint32_t* dst = reinterpret_cast<uint32_t*>(ScreenImg.scanLine(y)) + r.Left;
        if (keyed) {
            for (int32_t x = 0; x < w; ++x)
                dst[x] = IsKeyPixel(src[x]) ? 0u : src[x] | 0xFF000000u;
        } else {
            for (int32_t x = 0; x < w; ++x)
                dst[x] = src[x] | 0xFF000000u;
        }
    }
    if (keyed) ScheduleInputRegion();
    const QRect q(r.Left, r.Top, int(RectWidth(r)), int(RectHeight(r)));
    ScreenChanged += q;
    update(q);
}

void TMainForRunF::DrawImgToScreen(TImg&& image, const TRect& rect) {
    const QSize cs = ClientSize();
    const bool whole = !image.IsEmpty() && rect.Left == 0 && rect.Top == 0 && image.Width == cs.width() &&
                       image.Height == cs.height();
    // Only an opaque picture is shown as it is (the transparent display keys its pixels).
    if (!whole || (TransparentOn && KeyColourOn) ||
        (ScreenImg.size() == cs && ScreenImg.format() == QImage::Format_RGB32)) {
        DrawImgToScreen(static_cast<const TImg&>(image), rect);
        return;
    }
    const size_t n = size_t(image.Width) * size_t(image.Height);
    for (size_t i = 0; i < n; ++i)
        image.Pixels[i] |= 0xFF000000u;
    auto* held = new TImg(std::move(image));
    ScreenImg = QImage(reinterpret_cast<uchar*>(held->Pixels), cs.width(), cs.height(), qsizetype(cs.width()) * 4,
                       QImage::Format_RGB32, [](void* p) { delete static_cast<TImg*>(p); }, held);
    const QRect q(0, 0, cs.width(), cs.height());
    ScreenChanged += q;
    update(q);
}

void TMainForRunF::PaintScreen(QPainter& painter, const QRect& clip) {
    if (ScreenImg.isNull()) {
        uint32_t back = 0xFFFFFF;
        if (Root && Root->Container) back = ColorToRgb(Root->Container->BackColor()) & 0xFFFFFF;
        painter.fillRect(clip, QColor::fromRgb(0xFF000000u | back));
        return;
    }
    painter.drawImage(clip.topLeft(), ScreenImg, clip);
}

void TMainForRunF::ClearDisplayList() {
    // The live controls of the listed control parts give way until a pass lists them again.
    ClearDisplayRecords(DisplayList, [](TKindControl& control) { control.HideControl(); });
}

void TMainForRunF::DisplayListForget(TObj* removed) {
    ForgetRemovedPart(DisplayList, removed);
}
