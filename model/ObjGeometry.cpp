// Part geometry: frames, view rectangles, ObjTransform matrices, corners, content and subtree
// rectangles, hit tests and effective opacity.
#include "model/ObjGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "model/Host.h"

namespace {

bool IsRunning() {
    return App().IsRunning != 0;
}

// A zero width or height already counts as empty, as do reversed edges, so a flat rectangle adds
// nothing to a union.
bool IsEmpty(const TRect& r) {
    return r.Right <= r.Left || r.Bottom <= r.Top;
}

// Union that ignores an empty second rectangle.
void Unite(TRect& r, const TRect& o) {
    // Only the second rectangle is checked. A caller whose r may still be empty assigns instead of
    // uniting, since the edges of an empty r would otherwise stretch the result.
    if (IsEmpty(o)) return;
    r.Left = std::min(r.Left, o.Left);
    r.Top = std::min(r.Top, o.Top);
    r.Right = std::max(r.Right, o.Right);
    r.Bottom = std::max(r.Bottom, o.Bottom);
}

// Truncation to int32 that reports a value the integer cannot hold (a floating-point fault of
// the conversion) instead of producing an undefined result.
bool TruncInt(double v, int32_t& out) {
    // The limits apply to the truncated value, so -2147483648.9 is accepted and becomes INT32_MIN.
    // On failure out is left as it was.
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0) return false;
    out = int32_t(std::trunc(v));
    return true;
}
int32_t TruncOr0(double v) {
    int32_t r = 0;
    return TruncInt(v, r) ? r : 0;
}

// Saturating narrowing: rectangles of damaged parts must not overflow.
int32_t Sat(int64_t v) {
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The part's own rectangle in its local frame: a text part's drawing rectangle (frame, margins,
// shadow), otherwise the centred Width x Height rectangle.
TRect OwnRect(TObj* part) {
    // Falls through to the centred rectangle when the text part reports no drawing rectangle.
    if (TKindText* text = part->KindData ? part->KindData->AsText() : nullptr) {
        TKindRect k;
        if (text->GetDrawRect(k)) return TRect{k.Left, k.Top, k.Right, k.Bottom};
    }
    return CentredRect(part->Width, part->Height);
}

// One level of the child-to-parent mapping with the given magnifications.
inline void MapUp(TObj* p, double mx, double my, double& x, double& y) {
    // The order scale, turn, translate must stay, because the position is given in the parent's
    // frame. PosY counts upwards while y runs down, hence the subtraction. With Angle at a quarter
    // turn, (1, 0) becomes (0, -1), which is a counterclockwise turn on screen.
    x *= mx;
    y *= my;
    if (p->Angle != 0.0) {
        double c = std::cos(p->Angle), s = std::sin(p->Angle);
        double nx = x * c + y * s;
        double ny = -x * s + y * c;
        x = nx;
        y = ny;
    }
    x += p->PosX;
    y -= p->PosY;
}

// Corners mapped up to the ancestor with the corner rules (magnification 1 skipped, magnitudes
// below 1e-10 replaced by +1e-10). True when some level transformed.
bool MapCorners(TObj* part, TObj* ancestor, double xs[4], double ys[4]) {
    bool transformed = false;
    // The root has no Parent, so its own placement is never applied, even when ancestor is not on
    // the path.
    for (TObj* p = part; p && p != ancestor && p->Parent; p = p->Parent) {
        double mx = TObj::GetMagX(p), my = TObj::GetMagY(p);
        // The negated comparison also catches NaN. A tiny negative magnification such as -1e-12
        // becomes +1e-10 and loses its mirroring.
        if (mx != 1.0 && !(std::fabs(mx) >= 1e-10)) mx = 1e-10;
        if (my != 1.0 && !(std::fabs(my) >= 1e-10)) my = 1e-10;
        // A plain shift does not count as a transformation; GetViewRect then writes a matrix with
        // unit linear terms instead of probing the mapping.
        if (mx != 1.0 || my != 1.0 || p->Angle != 0.0) transformed = true;
        for (int k = 0; k < 4; ++k)
            MapUp(p, mx, my, xs[k], ys[k]);
    }
    return transformed;
}

// Bounding rectangle of four corners; false on a conversion fault.
bool CornerBounds(const double xs[4], const double ys[4], TRect& r) {
    double minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
    double miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
    // Edges are rounded outwards, so corners at -2.5 and 2.5 give -3 and 3. Evaluation stops at
    // the first fault and leaves r partly written, so callers must replace it.
    return TruncInt(std::floor(minx), r.Left) && TruncInt(std::floor(miny), r.Top) &&
           TruncInt(std::ceil(maxx), r.Right) && TruncInt(std::ceil(maxy), r.Bottom);
}

// A figure's rectangle grows by its pen's line margin.
void InflateForPen(TObj* part, TRect& r, double sx, double sy) {
    // The margin is the pen's magnified height, doubled for pen modes 1 and 3, then scaled to the
    // view. A pen of height 4 at magnification 1.5 gives 6, in mode 1 it gives 12, and at view
    // scale 0.5 each side grows by 6. A value that does not fit an int32 counts as no margin.
    TKindFigure* figure = part->KindData ? part->KindData->AsFigure() : nullptr;
    if (!figure) return;
    figure->FindPen();
    TObj* pen = figure->GetPen();
    if (!pen) return;
    // Held in 64 bits so that negating INT32_MIN and doubling cannot overflow.
    int64_t m = TruncOr0(TObj::GetMagY(pen) * pen->Height);
    m = m < 0 ? -m : m;
    if (TKindPen* penData = pen->KindData ? pen->KindData->AsPen() : nullptr) {
        uint8_t mode = penData->GetPenMode();
        if (mode == 1 || mode == 3) m *= 2;
    }
    int64_t dx = TruncOr0(double(m) * sx), dy = TruncOr0(double(m) * sy);
    r.Left = Sat(int64_t(r.Left) - dx);
    r.Right = Sat(int64_t(r.Right) + dx);
    r.Top = Sat(int64_t(r.Top) - dy);
    r.Bottom = Sat(int64_t(r.Bottom) + dy);
}

// Deliberately not empty: IsEmpty is false for it, so a faulted part still takes part in a union.
const TRect kFaultRect{-1, -1, 1, 1};

} // namespace

TRect CentredRect(int32_t w, int32_t h) {
    TRect r;
    // The halves are truncated and the far edges derived from the near ones, which keeps the exact
    // size: a width of 5 gives -2 to 3.
    r.Left = -(w / 2);
    r.Top = -(h / 2);
    r.Right = r.Left + w;
    r.Bottom = r.Top + h;
    return r;
}

void LocalToAncestor(TObj* part, TObj* ancestor, double* xs, double* ys, int count) {
    for (TObj* p = part; p && p != ancestor && p->Parent; p = p->Parent) {
        // Unlike MapCorners, magnifications are used as they are. A zero one collapses the points,
        // which GetViewRect catches through the determinant.
        double mx = TObj::GetMagX(p), my = TObj::GetMagY(p);
        for (int k = 0; k < count; ++k)
            MapUp(p, mx, my, xs[k], ys[k]);
    }
}

bool TObj::GetCorners(TObj* part, TObj* ancestor, double xs[4], double ys[4]) {
    // Halves are kept as fractions, so a width of 5 spans -2.5 to 2.5 here, not the -2 to 3 of
    // CentredRect. The corners run top left, top right, bottom right, bottom left; GetViewRect
    // relies on index 0 being the top left.
    double hw = part->Width * 0.5, hh = part->Height * 0.5;
    xs[0] = -hw, ys[0] = -hh;
    xs[1] = hw, ys[1] = -hh;
    xs[2] = hw, ys[2] = hh;
    xs[3] = -hw, ys[3] = hh;
    return MapCorners(part, ancestor, xs, ys);
}

bool TObj::GetTextFrameCorners(TObj* part, TObj* ancestor, double xs[4], double ys[4]) {
    TRect r = OwnRect(part);
    xs[0] = r.Left, ys[0] = r.Top;
    xs[1] = r.Right, ys[1] = r.Top;
    xs[2] = r.Right, ys[2] = r.Bottom;
    xs[3] = r.Left, ys[3] = r.Bottom;
    return MapCorners(part, ancestor, xs, ys);
}

TRect TObj::GetViewRect(TObj* part, TObj* viewRoot, double sx, double sy, ObjTransform* xform) {
    // A vertical scale of 0 means the same scale as the horizontal one.
    if (sy == 0.0) sy = sx;
    TKindText* text = part->KindData ? part->KindData->AsText() : nullptr;
    // Done before the size and drawing rectangle are read below, so that they are measured after
    // the pending text is applied.
    if (text && text->HasPendingText()) text->ApplyPendingText();

    // The view root's own position, magnification and angle play no part in its view; only the
    // view scales apply.
    if (part == viewRoot) {
        if (xform) {
            *xform = ObjTransform();
            // Each matrix is two rows of three, with the linear terms at 0, 1, 3, 4 and the shifts
            // at 2 and 5. A zero scale gets a zero inverse instead of a division by zero.
            xform->Inv[0] = sx != 0.0 ? 1.0 / sx : 0.0;
            xform->Inv[4] = sy != 0.0 ? 1.0 / sy : 0.0;
            xform->Fwd[0] = sx;
            xform->Fwd[4] = sy;
        }
        int32_t w = 0, h = 0;
        // INT32_MIN is refused as well, because its sign could not be flipped in the next step.
        if (!TruncInt(part->Width * sx, w) || !TruncInt(part->Height * sy, h) || w == INT32_MIN ||
            h == INT32_MIN)
            return kFaultRect;
        TRect r = CentredRect(w < 0 ? -w : w, h < 0 ? -h : h);
        InflateForPen(part, r, sx, sy);
        if (text) {
            TRect d = OwnRect(part);
            TRect t;
            if (!TruncInt(d.Left * sx, t.Left) || !TruncInt(d.Right * sx, t.Right) ||
                !TruncInt(d.Top * sy, t.Top) || !TruncInt(d.Bottom * sy, t.Bottom))
                return kFaultRect;
            // The drawing rectangle replaces the size rectangle rather than being united with it.
            r = t;
        }
        return r;
    }

    double xs[4], ys[4];
    bool transformed = GetCorners(part, viewRoot, xs, ys);
    if (sx != 1.0) {
        for (double& x : xs)
            x *= sx;
        transformed = true;
    }
    if (sy != 1.0) {
        for (double& y : ys)
            y *= sy;
        transformed = true;
    }
    TRect r;
    if (!CornerBounds(xs, ys, r)) r = kFaultRect;
    InflateForPen(part, r, sx, sy);
    if (text) {
        double tx[4], ty[4];
        GetTextFrameCorners(part, viewRoot, tx, ty);
        // Only r is taken from the text corners. xs and ys keep the corners of the Width x Height
        // frame, from which the matrix below is built.
        for (int k = 0; k < 4; ++k) {
            if (sx != 1.0) tx[k] *= sx;
            if (sy != 1.0) ty[k] *= sy;
        }
        if (!CornerBounds(tx, ty, r)) r = kFaultRect;
    }

    if (xform) {
        double hw = part->Width * 0.5, hh = part->Height * 0.5;
        double x0 = xs[0], y0 = ys[0];
        double minx = *std::min_element(xs, xs + 4), maxx = *std::max_element(xs, xs + 4);
        double miny = *std::min_element(ys, ys + 4), maxy = *std::max_element(ys, ys + 4);
        ObjTransform& t = *xform;
        // The mapped frame has no extent in at least one direction, so no usable linear mapping
        // exists.
        bool degenerate = minx == maxx || miny == maxy;
        if (degenerate || !transformed) {
            double lin = degenerate ? 0.0 : 1.0; // degenerate: all linear terms 0
            t.Inv[0] = t.Inv[4] = t.Fwd[0] = t.Fwd[4] = lin;
            t.Inv[1] = t.Inv[3] = t.Fwd[1] = t.Fwd[3] = 0.0;
            // For an untransformed part this is just the shift: with Width 10 and PosX 30 under
            // the view root, x0 is 25, so Inv[2] is -30 and Fwd[2] is 30.
            t.Inv[2] = -hw - x0;
            t.Inv[5] = -hh - y0;
            t.Fwd[2] = x0 + hw;
            t.Fwd[5] = y0 + hh;
        } else {
            // The mapping is probed with the origin and the two unit points; their differences are
            // the matrix columns and the mapped origin is the shift. For magnification 2, PosX 30
            // and sx 1.5, px is 30, 32, 30, giving f[0] = 3 and f[2] = 45.
            double px[3] = {0, 1, 0}, py[3] = {0, 0, 1};
            LocalToAncestor(part, viewRoot, px, py, 3);
            double* f = t.Fwd;
            f[0] = (px[1] - px[0]) * sx;
            f[1] = (px[2] - px[0]) * sx;
            f[2] = sx * px[0];
            f[3] = (py[1] - py[0]) * sy;
            f[4] = (py[2] - py[0]) * sy;
            f[5] = sy * py[0];
            double det = f[0] * f[4] - f[1] * f[3];
            double* i = t.Inv;
            // The negated test also catches a NaN determinant. A nearly singular mapping gets an
            // all-zero inverse, so users of Inv see zeros rather than huge values.
            if (!(std::fabs(det) > 1e-10)) {
                std::fill(i, i + 6, 0.0);
            } else {
                i[0] = f[4] / det;
                i[1] = -f[1] / det;
                // The shift is the inverse linear part applied to the negated forward shift, so
                // Inv undoes Fwd.
                i[2] = (f[1] * f[5] - f[2] * f[4]) / det;
                i[3] = -f[3] / det;
                i[4] = f[0] / det;
                i[5] = (f[2] * f[3] - f[0] * f[5]) / det;
            }
        }
    }
    return r;
}

TRect TObj::GetScaledRect(TObj* part, TObj* viewRoot, double scale, ObjTransform* xform) {
    return GetViewRect(part, viewRoot, scale, scale, xform);
}

TRect TObj::GetContentRect(TObj* part, bool withChildren) {
    TRect r = CentredRect(part->Width, part->Height);
    TKindRect k;
    if (part->KindData && part->KindData->GetContentRect(k)) r = TRect{k.Left, k.Top, k.Right, k.Bottom};
    if (withChildren) {
        // Measured in the part's own frame at scale 1 and without the part itself, whose content
        // is already in r.
        TRect c = GetTreeRect(part, part, 1.0, 1.0, true);
        if (IsEmpty(r))
            r = c;
        else
            Unite(r, c);
    }
    int64_t w = int64_t(r.Right) - r.Left;
    if (w < 16) {
        // Widens both sides equally to at least 16: a width of 0 grows by 8 each side to 16, 14
        // becomes 16, and 15 becomes 17.
        int64_t d = (17 - w) / 2;
        r.Left = Sat(r.Left - d);
        r.Right = Sat(r.Right + d);
    }
    int64_t h = int64_t(r.Bottom) - r.Top;
    if (h < 16) {
        int64_t d = (17 - h) / 2;
        r.Top = Sat(r.Top - d);
        r.Bottom = Sat(r.Bottom + d);
    }
    return r;
}

TRect TObj::GetTreeRect(TObj* part, TObj* viewRoot, double sx, double sy, bool childrenOnly) {
    TRect r;
    // childrenOnly holds for this level only; the recursion below passes false, so each visited
    // descendant adds its own rectangle.
    if (!childrenOnly) r = GetViewRect(part, viewRoot, sx, sy);
    const bool running = IsRunning();
    // A child shown on several pages adds the same rectangle each time: it is visited once.
    std::vector<TObj*> seen;
    for (int pg = 0; pg < PageCount(part); ++pg) {
        TPageEntryList* list = PageList(part, pg);
        if (!list) continue;
        for (const auto& e : *list) {
            TObj* c = e ? e->Child : nullptr;
            if (!c || KindHas(c, kfStyle)) continue;
            // While running, a child counts if it is neither Local nor Clip, or if it is both and
            // sits directly under the view root. One that fails is skipped with its whole subtree.
            if (running && !((!c->Local && !c->Clip) || (c->Local && c->Clip && c->Parent == viewRoot)))
                continue;
            if (std::find(seen.begin(), seen.end(), c) != seen.end()) continue;
            seen.push_back(c);
            TRect cr = GetTreeRect(c, viewRoot, sx, sy, false);
            // The first non-empty rectangle is taken over as it is; uniting it with the empty
            // start value would draw that value's edges into the result.
            if (IsEmpty(r))
                r = cr;
            else
                Unite(r, cr);
        }
    }
    return r;
}

// x and y are in the part's local frame, while margin is in view pixels. The point must first lie
// in the part's own rectangle, then within the parent of each clipping level on the way up to the
// view root.
bool TObj::HitTest(TObj* part, TObj* viewRoot, double x, double y, int margin, const ObjTransform& xform) {
    TRect r = OwnRect(part);
    if (margin != 0) {
        const double* i = xform.Inv;
        // The length of an inverse row converts view pixels to local units: at view scale 2,
        // Inv[0] is 0.5 and a margin of 4 becomes 2.
        double mx = margin * std::sqrt(i[0] * i[0] + i[1] * i[1]);
        double my = margin * std::sqrt(i[3] * i[3] + i[4] * i[4]);
        if (!(r.Left - mx <= x && x <= r.Right + mx && r.Top - my <= y && y <= r.Bottom + my)) return false;
    } else if (!(r.Left <= x && x <= r.Right && r.Top <= y && y <= r.Bottom)) {
        return false;
    }
    TObj* focus = SimState().FocusObj;
    // The focus part and its direct children skip the clipping test, but have already had to pass
    // the rectangle test.
    if (focus && (focus == part || focus == part->Parent)) return true;
    bool clipped = false;
    // Looks for a clipping level first, so the point is mapped only when there is something to
    // test it against.
    for (TObj* p = part; p && p != viewRoot && p->Parent; p = p->Parent)
        if (p->Clip && !p->Local) {
            clipped = true;
            break;
        }
    if (!clipped) return true;
    for (TObj* p = part; p && p != viewRoot && p->Parent; p = p->Parent) {
        // After this call the point is in the frame of p's parent, the frame whose size limits a
        // clipped p. The mapping must therefore run at every level, clipped or not.
        MapUp(p, GetMagX(p), GetMagY(p), x, y);
        if (p->Clip && !p->Local) {
            TObj* a = p->Parent;
            if (!(std::fabs(x) <= a->Width / 2 && std::fabs(y) <= a->Height / 2)) return false;
        }
    }
    return true;
}

int GetEffectiveDrawRate(TObj* part, TObj* viewRoot) {
    const bool running = IsRunning();
    TObj* focus = SimState().FocusObj;
    int rate = 255;
    for (TObj* r = part; r && r != viewRoot; r = r->Parent) {
        // A Local part, unless it is a style or a Clip part directly under the view root, is
        // halved when not running or in edit mode. Otherwise it hides itself and everything below
        // it.
        if (r->Local && !KindHas(r, kfStyle) && !(r->Clip && r->Parent == viewRoot)) {
            if (!running || QVExeDM().EditMode())
                rate /= 2;
            else
                return 0;
        }
        // The walk passes through the ancestors, so the focus part dims its descendants too: 255
        // becomes 191.
        if (running && focus && r == focus) rate = rate * 3 / 4;
        // Rates multiply down the tree with integer truncation at each level: 127 with a DrawRate
        // of 128 gives 63. The clamp keeps the result within 0 to 255 for out-of-range rates.
        rate = rate * std::clamp(r->DrawRate, 0, 255) / 255;
    }
    return rate;
}
