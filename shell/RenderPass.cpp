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
#include "model/Progress.h"

namespace {

bool Meets(const TRect& a, const TRect& b) {
    return !RectEmpty(RectIntersect(a, b));
}

TRect Grown(const TRect& r, int32_t d) {
    return TRect{r.Left - d, r.Top - d, r.Right + d, r.Bottom + d};
}

// Bounding box of two rectangles; an empty one adds nothing.
TRect Unite(const TRect& a, const TRect& b) { return UnionRect(a, b); }

int32_t Clamp32(double v) {
    if (!std::isfinite(v)) return 0;
    return int32_t(std::clamp(v, -1.0e9, 1.0e9));
}

bool IsPenOrPaint(const TObj* p) {
    return p->Kind == okPen || p->Kind == okPaint;
}

} // namespace

void TMainForRunF::PaintToMainForm(const TImg& image, const TRect& rect) {
    if (TMainForRunF* f = AppGlobals().MainForRunF) f->DrawImgToScreen(image, rect);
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
    if (!RectEmpty(FocusRect)) {
        bool touched = false;
        for (const TRect& r : DirtyRects)
            if (!RectEmpty(r) && Meets(Grown(r, 1), FocusRect)) touched = true;
        if (touched) DirtyRects.push_back(Grown(FocusRect, 1));
        FocusRect = TRect{};
    }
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
    WalkNumber = 0;
    DirtyRects.clear();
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
        if (ShownObj) ShownObj->ChangeFlags |= 0x73;
    }
    for (TDisplayRecord& r : DisplayList)
        r.Seen = 0;
}

int TMainForRunF::WalkTree(TObj* part, bool dirty, int index) {
    if (!part) return index;
    // 1.
    dirty = dirty || (part->ChangeFlags & 0x01);
    part->ChangeFlags &= uint8_t(~0x02);
    TObj* focus = SimState().FocusObj;
    // 2. Pens and buckets of a figure are drawn by the figure.
    if (IsPenOrPaint(part) && part->Parent && part->Parent->Kind == okDraw && part != ShownObj && part != focus)
        return index;
    // 3.
    index = VisitPart(part, dirty, index);
    // 4.
    TPageEntryList* entries = TObj::PageList(part, part->PageIndex);
    if (!entries) return index;
    const bool running = App().IsRunning != 0;
    for (size_t i = 0; i < entries->size(); ++i) {
        TObj* child = (*entries)[i] ? (*entries)[i]->Child : nullptr;
        if (!child) continue;
        if (running && child->Local && child->Clip && part != ShownObj && child != focus) continue;
        if (child->DrawRate == 0 && child != focus) continue;
        index = WalkTree(child, dirty, index);
    }
    return index;
}

namespace {

// A record's view rectangle and transform; connectors enlarge it while the board shows them.
TRect RecordRect(TObj* part, TObj* shown, ObjTransform& xf) {
    const TAppGlobals& g = AppGlobals();
    TRect r = TObj::GetViewRect(part, shown, g.ScaleX, g.ScaleY, &xf);
    if (part->Connectors.empty() || !BoardHooks().ShowsConnectors()) return r;
    for (const TConnector* c : part->Connectors) {
        if (!c) continue;
        const int32_t R = Clamp32(std::trunc(c->Radius * (g.ScaleX + g.ScaleY) / 2));
        if (R < 0) continue;
        const int32_t cx = Clamp32(std::floor(xf.Fwd[0] * c->LocalX + xf.Fwd[1] * c->LocalY + xf.Fwd[2] + 0.5));
        const int32_t cy = Clamp32(std::floor(xf.Fwd[3] * c->LocalX + xf.Fwd[4] * c->LocalY + xf.Fwd[5] + 0.5));
        r = Unite(r, TRect{cx - R, cy - R, cx + R + 1, cy + R + 1});
    }
    return r;
}

} // namespace

int TMainForRunF::VisitPart(TObj* part, bool dirty, int index) {
    ++WalkNumber;
    const size_t start = size_t(std::clamp<int>(index, 0, int(DisplayList.size())));
    size_t at = start;
    while (at < DisplayList.size() && DisplayList[at].Part != part)
        ++at;
    if (at == DisplayList.size()) {
        // A part new in view: listed here, its whole rectangle repainted.
        TDisplayRecord rec;
        rec.Part = part;
        rec.Number = WalkNumber;
        rec.Seen = 1;
        rec.Rect = RecordRect(part, ShownObj, rec.Xform);
        DisplayList.insert(DisplayList.begin() + std::ptrdiff_t(start), rec);
        DirtyRects.push_back(rec.Rect);
        return int(start) + 1;
    }
    TDisplayRecord& rec = DisplayList[at];
    rec.Number = WalkNumber;
    rec.Seen = 1;
    if (dirty) {
        // Where it was (with the pixel its edge may have touched) and where it is now.
        DirtyRects.push_back(Grown(rec.Rect, 1));
        rec.Rect = RecordRect(part, ShownObj, rec.Xform);
        DirtyRects.push_back(rec.Rect);
    } else if (TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr) {
        // A launcher or camera part repaints only the area of its picture that changed.
        TKindRect area;
        if (exe->TakeChangedArea(area) && area.Right > area.Left && area.Bottom > area.Top) {
            // Part pixels from the top-left corner to the local frame centred on the part.
            const double l = area.Left - part->Width / 2.0, t = area.Top - part->Height / 2.0;
            const double r = area.Right - part->Width / 2.0, b = area.Bottom - part->Height / 2.0;
            const double* f = rec.Xform.Fwd;
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (const auto& [u, v] : {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}}) {
                const double x = f[0] * u + f[1] * v + f[2], y = f[3] * u + f[4] * v + f[5];
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
            DirtyRects.push_back(TRect{Clamp32(std::floor(x0)) - 1, Clamp32(std::floor(y0)) - 1,
                                       Clamp32(std::floor(x1)) + 2, Clamp32(std::floor(y1)) + 2});
        }
    }
    return int(at) + 1;
}

void TMainForRunF::FlushDirtyRects() {
    // 1. Records not seen in this pass: their parts left the view (or were removed).
    for (size_t i = DisplayList.size(); i-- > 0;) {
        if (DisplayList[i].Seen) continue;
        DirtyRects.push_back(DisplayList[i].Rect);
        TObj* gone = DisplayList[i].Part;
        DisplayList.erase(DisplayList.begin() + std::ptrdiff_t(i));
        // A control whose part is listed nowhere else hides its live control.
        TKindControl* control = gone && gone->KindData ? gone->KindData->AsControl() : nullptr;
        if (control && std::none_of(DisplayList.begin(), DisplayList.end(),
                                    [gone](const TDisplayRecord& r) { return r.Part == gone; }))
            control->HideControl();
    }
    // 2. Overlapping rectangles are merged, so that no pixel is rendered twice.
    const TAppGlobals& g = AppGlobals();
    for (size_t i = 0; i < DirtyRects.size(); ++i) {
        TRect& r = DirtyRects[i];
        if (RectEmpty(r)) continue;
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t j = i + 1; j < DirtyRects.size(); ++j) {
                TRect& o = DirtyRects[j];
                if (RectEmpty(o) || !Meets(r, o)) continue;
                r = Unite(r, o);
                o.Right = o.Left;
                grew = true;
            }
        }
        const TRect c = r;
        PaintRect(c.Left - g.OriginX, c.Top - g.OriginY, c.Right - g.OriginX, c.Bottom - g.OriginY);
    }
    // 3.
    DirtyRects.clear();
}

void TMainForRunF::ClearDrawnFlags() {
    for (const TDisplayRecord& r : DisplayList)
        if (r.Part && !(r.Part->ChangeFlags & 0x02)) r.Part->ChangeFlags &= uint8_t(~0x41);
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
    const TRect grown = Grown(client, 1);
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
    for (size_t i = 0; i < DisplayList.size(); ++i) {
        const TDisplayRecord rec = DisplayList[i];
        if (!rec.Part) continue;
        if (rec.Part->Kind == okControl && App().IsRunning) {
            // A live control is a child of this window: it is placed over the part's rectangle
            // in client coordinates, whatever part of the raster this pass renders.
            const TRect onClient{rec.Rect.Left - g.OriginX, rec.Rect.Top - g.OriginY, rec.Rect.Right - g.OriginX,
                                 rec.Rect.Bottom - g.OriginY};
            TObj::DrawItem(rec.Part, &raster, onClient, rec.Xform, ShownObj, g.ScaleX, g.ScaleY,
                           static_cast<QWidget*>(this));
            YieldDuringWork();
            continue;
        }
        if (!Meets(rec.Rect, raster.Rect) && rec.Part->Kind != okControl) continue;
        TObj::DrawItem(rec.Part, &raster, raster.Rect, rec.Xform, ShownObj, g.ScaleX, g.ScaleY,
                       static_cast<QWidget*>(this));
        YieldDuringWork();
    }
    // 4. The run-time focus part's selection frame.
    TObj* focus = SimState().FocusObj;
    if (focus && focus != ShownObj)
        FocusRect = Unite(FocusRect, TObj::DrawSelection(focus, &raster, ShownObj, g.ScaleX, g.ScaleY));
    // 5. The board adds its layers and puts the pixels on the screen.
    BoardHooks().SetScreenPainter(&TMainForRunF::PaintToMainForm);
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
        PendingRepaint = Unite(PendingRepaint, t);
        App().UpdatePending = 1;
    }
}

void TMainForRunF::RepaintRect(int left, int top, int right, int bottom) {
    if (App().PaintLockCount > 0 || BoardHooks().ExclusiveMode() || GetMessagePumpDepth() > 0) {
        PendingRepaint = Unite(PendingRepaint, TRect{left, top, right, bottom});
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
        QImage next(cs, format);
        uint32_t back = 0xFFFFFF;
        if (Root && Root->Container) back = ColorToRgb(Root->Container->BackColor()) & 0xFFFFFF;
        next.fill(QColor::fromRgb(0xFF000000u | back));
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
    for (const TDisplayRecord& r : DisplayList)
        if (TKindControl* control = r.Part && r.Part->KindData ? r.Part->KindData->AsControl() : nullptr)
            control->HideControl();
    DisplayList.clear();
}

void TMainForRunF::DisplayListForget(TObj* removed) {
    if (!removed) return;
    // The removed part and everything under it (all still alive at this point).
    for (TDisplayRecord& r : DisplayList) {
        for (TObj* p = r.Part; p; p = p->Parent)
            if (p == removed) {
                r.Part = nullptr;
                break;
            }
    }
}
