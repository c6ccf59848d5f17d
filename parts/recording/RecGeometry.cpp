// Recordings kept in step with the frames they were recorded in: positions and magnifications
// re-expressed in a new parent frame, renamed targets in the script text, and the rectangle of
// all recorded board drawing.
#include <algorithm>
#include <cmath>

#include "imaging/DrawRaster.h"
#include "model/EventCodes.h"
#include "model/ObjTransform.h"
#include "model/Obj.h"
#include "parts/recording/RecObjData.h"

namespace {

// Calls f(x, y, n) for every row run of a board payload's runs, cut where a run crosses into a
// further row, at centred coordinates (the layer's centre at 0, 0).
template <typename F> void ForEachRowRun(const TRecArrayData& p, F f) {
    const int64_t w = p.BoardWidth(), h = p.BoardHeight();
    if (w <= 0 || h <= 0) return;
    // The first range pair covers the four size bytes, so pixel runs start at index 2 and their
    // positions are 4 too high. With w 10 and h 4, the range 12..27 is pixels 8 to 22 and gives
    // f(3, -2, 2), f(-5, -1, 10) and f(-5, 0, 3).
    for (size_t k = 2; k + 1 < p.Ranges.size(); k += 2) {
        int64_t pos = int64_t(p.Ranges[k]) - 4;
        const int64_t end = int64_t(p.Ranges[k + 1]) - 4;
        // A run that starts inside the size bytes is no pixel run; the division and remainder
        // below need a position of 0 or more.
        if (pos < 0) continue;
        while (pos < end) {
            const int64_t y = pos / w, x0 = pos % w;
            const int64_t n = std::min(end - pos, w - x0);
            f(x0 - w / 2, y - h / 2, n);
            pos += n;
        }
    }
}

} // namespace

void TRecObjData::UpdateDrawingArea() {
    if (EventList.empty()) FromScript();
    DrawingArea = TRect();
    if (EventList.empty()) return;
    // Inverted extremes: they stay that way when no run is met, which the test after the loop uses
    // to leave the area empty.
    int64_t minX = 99999, minY = 99999, maxX = -99999, maxY = -99999;
    for (const TRecEvent& e : EventList) {
        if (e.Target.IsNone() || RecCode::IsCell(e.Code) || RecCode::Code(e.Code) != RecCode::BoardDrawing ||
            RecValue::Type(e.Value) != rvPayload)
            continue;
        const TRecArrayData* p = PayloadAt(RecValue::Datum(e.Value));
        if (!p || p->Kind != rakBoard) continue;
        ForEachRowRun(*p, [&](int64_t x, int64_t y, int64_t n) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x + n);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y + 1);
        });
    }
    if (maxX < minX) return;
    // The right and bottom edges are already exclusive; one more pixel is added on every side. A
    // single run of 3 pixels at (-5, 0) gives -6, -1, -1, 2. TransformDrawings relies on this
    // margin when it places runs in its canvas.
    DrawingArea = TRect{int32_t(minX - 1), int32_t(minY - 1), int32_t(maxX + 1), int32_t(maxY + 1)};
}

TKindRect TRecObjData::DrawingBounds() {
    const TRect r = GetDrawingBounds();
    return {r.Left, r.Top, r.Right, r.Bottom};
}

// Returns the stored rectangle and computes it only when the events had to be rebuilt from the
// script. Code that changes drawing payloads must call UpdateDrawingArea itself, or the old
// rectangle is returned here.
TRect TRecObjData::GetDrawingBounds() {
    if (EventList.empty()) {
        FromScript();
        UpdateDrawingArea();
    }
    return EventList.empty() ? TRect() : DrawingArea;
}

// Re-expresses the recorded positions and magnifications of parent's direct children: a position v
// becomes (d + v) / mag, a magnification v / mag. With a parent magnification of 2 and dx 10, a
// recorded x of 30 becomes 20. Board drawing is not touched here; the shift and scale are kept in
// the Offset and Scale fields, from which TransformDrawings derives its sampling.
void TRecObjData::Rescale(TObj* parent, double dx, double dy) {
    if (!parent) return;
    // Events are needed: rebuilt from the script when there are none.
    if (IsEmpty()) {
        FromScript();
        UpdateDrawingArea();
    }
    if (IsEmpty()) return;
    const double mx = TObj::GetMagX(parent), my = TObj::GetMagY(parent);
    // Clamped before the cast, since converting a double outside the int32_t range is undefined.
    OffsetX = int32_t(std::clamp(std::trunc(dx), -2.0e9, 2.0e9));
    OffsetY = int32_t(std::clamp(std::trunc(dy), -2.0e9, 2.0e9));
    ScaleX = mx;
    ScaleY = my;
    bool rewritten = false;
    for (TRecEvent& e : EventList) {
        if (e.Target.IsNone() || RecCode::IsCell(e.Code)) continue;
        TObj* part = e.Target.Part();
        // Deeper parts are placed relative to their own parent, so their recorded numbers stay
        // valid.
        if (!part || part->Parent != parent) continue;
        const int code = RecCode::Code(e.Code);
        if (code != svX && code != svY && code != svMX && code != svMY) continue;
        // A frame without size has no coordinates to re-express in.
        const double mag = code == svX || code == svMX ? mx : my;
        if (mag == 0.0 || !std::isfinite(mag)) continue;
        const uint32_t datum = RecValue::Datum(e.Value);
        double v = 0.0;
        if (RecValue::Type(e.Value) == rvSmallInt)
            v = double(int32_t(datum) - 0x10000);
        else if (RecValue::Type(e.Value) == rvDouble && datum < DoubleTable.size())
            v = DoubleTable[datum];
        if (code == svX)
            v = (dx + v) / mag;
        else if (code == svY)
            v = (dy + v) / mag;
        else
            v = v / mag;
        // Whole values below 65536 in size are stored in the event itself with 0x10000 added, so
        // -3 is kept as 65533. Other values go to the double table, in the event's own slot if it
        // has one, otherwise in a new one: a small integer 3 divided by 2 needs a new slot for
        // 1.5.
        if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 65536.0)
            e.Value = RecValue::Make(rvSmallInt, uint32_t(int32_t(v) + 0x10000));
        else if (RecValue::Type(e.Value) == rvDouble && datum < DoubleTable.size())
            DoubleTable[datum] = v;
        else
            e.Value = RecValue::Make(rvDouble, uint32_t(AddDouble(v)));
        rewritten = true;
    }
    if (!rewritten) return;
    TakeStartTime();
    ScriptText = ToScript();
    Flush();
}

// Replaces the first path component of script lines by the current name of the part paired with
// it, so the parts must already carry their new names. With "a" paired to a part now named "c", a
// line starting "a/b" then starts "c/b".
void TRecObjData::RenameTargets(TObj* parent, const std::vector<std::pair<std::string, TObj*>>& renamed) {
    if (!parent || renamed.empty()) return;
    // The events are dropped because the script text becomes the only source; methods that need
    // events rebuild them from it with FromScript.
    EventList.clear();
    std::vector<std::pair<std::string, TObj*>> list(renamed);
    // The lookup below is a binary search and needs the old names in order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    bool changed = false;
    size_t at = 0;
    while (at < ScriptText.size()) {
        size_t end = ScriptText.find('\n', at);
        // The line keeps its newline, so joining the pieces restores the text exactly; a last line
        // without one runs to the end of the text.
        end = end == std::string::npos ? ScriptText.size() : end + 1;
        std::string line = ScriptText.substr(at, end - at);
        at = end;
        // Only a full match of the text before the first slash counts. Lines without a slash, or
        // whose name is paired with a null part, are copied unchanged.
        const size_t slash = line.find('/');
        if (slash != std::string::npos) {
            const std::string first = line.substr(0, slash);
            auto it = std::lower_bound(list.begin(), list.end(), first,
                                       [](const auto& e, const std::string& key) { return e.first < key; });
            if (it != list.end() && it->first == first && it->second) {
                line = it->second->Name + line.substr(slash);
                changed = true;
            }
        }
        out += line;
    }
    if (!changed) return;
    ScriptText = std::move(out);
    Flush();
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// Placement of a child: position, magnifications, angle.
struct TPlace {
    double X = 0, Y = 0, MX = 1, MY = 1, A = 0;
};

// Where a child of parent lands under the map m (or in the frame of reference without it).
TPlace MappedPlace(TObj* c, TObj* parent, const double* m, TObj* reference) {
    TPlace out;
    ObjTransform xf;
    double ux, uy, vx, vy;
    if (m) {
        TObj::GetScaledRect(c, parent, 1.0, &xf);
        // The map works with y pointing the other way from PosY, so y is negated on the way in and
        // out. With m = {2, 0, 5, 0, 2, 7}, a child at (3, 4) lands at X = 2*3 + 5 = 11 and Y =
        // -(2*-4 + 7) = 1.
        const double x = c->PosX, y = -c->PosY;
        out.X = m[0] * x + m[1] * y + m[2];
        out.Y = -(m[3] * x + m[4] * y + m[5]);
        // (ux, uy) and (vx, vy) are the images of the child's own x and y axes: the linear part of
        // m times that of the child's transform.
        const double a = xf.Fwd[0], b = xf.Fwd[1], d = xf.Fwd[3], e = xf.Fwd[4];
        ux = m[0] * a + m[1] * d;
        uy = m[3] * a + m[4] * d;
        vx = m[0] * b + m[1] * e;
        vy = m[3] * b + m[4] * e;
    } else {
        TObj::GetScaledRect(c, reference, 1.0, &xf);
        out.X = xf.Fwd[2];
        out.Y = -xf.Fwd[5];
        ux = xf.Fwd[0];
        uy = xf.Fwd[3];
        vx = xf.Fwd[1];
        vy = xf.Fwd[4];
    }
    // The angle is the direction of the mapped x axis; an axis collapsed to nothing has no
    // direction and counts as 0.
    const double theta = ux == 0.0 && uy == 0.0 ? 0.0 : std::atan2(uy, ux);
    // MX is the length of the mapped x axis, MY the signed part of the mapped y axis at right
    // angles to it. A mirroring therefore shows as a negative MY, and shear, which a placement
    // cannot hold, is dropped. For u = (0, 2) and v = (-3, 0), theta is a quarter turn, MX 2 and
    // MY 3.
    out.MX = std::cos(theta) * ux + std::sin(theta) * uy;
    out.MY = -std::sin(theta) * vx + std::cos(theta) * vy;
    // Under a map, a child with Lock set moves and turns but keeps its magnifications.
    if (m && c->Lock) {
        out.MX = TObj::GetMagX(c);
        out.MY = TObj::GetMagY(c);
    }
    // s is the turn between old and new angle, wrapped to half a turn either way, so full turns in
    // the old angle survive. With Angle = 2 pi + 0.1 and theta = -0.3, s wraps to -0.2 and the
    // result is 2 pi + 0.3, not 0.3. Below 1e-10 the old angle is returned exactly, so rounding
    // does not pass for a change.
    double s = theta + c->Angle;
    s -= 2 * kPi * std::floor((s + kPi) / (2 * kPi));
    out.A = std::fabs(s) > 1e-10 ? c->Angle - s : c->Angle;
    return out;
}

TPlace PlaceOf(const TObj* c) { return TPlace{c->PosX, c->PosY, c->MagX, c->MagY, c->Angle}; }

void PutPlace(TObj* c, const TPlace& p) {
    c->PosX = p.X;
    c->PosY = p.Y;
    c->MagX = p.MX;
    c->MagY = p.MY;
    c->Angle = p.A;
}

bool IsPlacementCode(int code) { return code == svX || code == svY || code == svA || code == svMX || code == svMY; }

} // namespace

// Replays the recorded placements on the live children, maps each complete placement with
// MappedPlace and records the fields that differ from the last mapped ones. Whole placements are
// needed because a map can mix the fields. The children serve as scratch space and get their saved
// placement back at the end. Without m, the result is expressed in the frame of reference.
void TRecObjData::Transform(TObj* parent, const double* m, TObj* reference) {
    if (!parent || (!m && !reference)) return;
    if (IsEmpty()) {
        FromScript();
        UpdateDrawingArea();
    }
    if (IsEmpty()) return;
    // The children the recording places, with their placement now and where it maps to.
    struct TChild {
        TObj* Part;
        TPlace Saved, Last;
    };
    std::vector<TChild> children;
    auto find = [&](const TObj* part) -> TChild* {
        for (TChild& c : children)
            if (c.Part == part) return &c;
        return nullptr;
    };
    for (const TRecEvent& e : EventList) {
        if (e.Target.IsNone() || RecCode::IsCell(e.Code) || !IsPlacementCode(RecCode::Code(e.Code))) continue;
        TObj* part = e.Target.Part();
        if (!part || part->Parent != parent || find(part)) continue;
        // Last starts as the mapped live placement, so the first group of a child yields events
        // only for fields that differ from where the child already lands. The list is complete
        // before the second loop, which keeps the pointers returned by find valid.
        children.push_back({part, PlaceOf(part), MappedPlace(part, parent, m, reference)});
    }
    // Each group of same-tick placement events of a child becomes the events of its mapped
    // placement that changed.
    std::vector<TRecEvent> out;
    bool drawing = false;
    for (size_t k = 0; k < EventList.size(); ++k) {
        const TRecEvent& e = EventList[k];
        TChild* child = nullptr;
        if (!e.Target.IsNone() && !RecCode::IsCell(e.Code)) {
            if (RecCode::Code(e.Code) == RecCode::BoardDrawing) drawing = true;
            if (IsPlacementCode(RecCode::Code(e.Code))) child = find(e.Target.Part());
        }
        const uint8_t type = RecValue::Type(e.Value);
        // Events that are not numeric placements of these children pass through in order, their
        // waits included.
        if (!child || (type != rvSmallInt && type != rvDouble)) {
            out.push_back(e);
            continue;
        }
        uint32_t waitBits = 0;
        // Collects the events up to the next one that has a wait, another target or another kind.
        // Mapping X before a Y of the same tick was applied would record a position the child
        // never had.
        for (;;) {
            const TRecEvent& g = EventList[k];
            const uint32_t datum = RecValue::Datum(g.Value);
            const double v = RecValue::Type(g.Value) == rvSmallInt
                                 ? double(int32_t(datum) - 0x10000)
                                 : (datum < DoubleTable.size() ? DoubleTable[datum] : 0.0);
            switch (RecCode::Code(g.Code)) {
            case svX: child->Part->PosX = v; break;
            case svY: child->Part->PosY = v; break;
            case svMX: child->Part->MagX = v; break;
            case svMY: child->Part->MagY = v; break;
            default: child->Part->Angle = v; break;
            }
            // The wait sits in bits 24 to 30. Only the first event of a group can have one, since
            // a later event with a wait ends the group.
            waitBits |= g.Code & 0x7F000000u;
            if (k + 1 >= EventList.size()) break;
            const TRecEvent& n = EventList[k + 1];
            const uint8_t nt = RecValue::Type(n.Value);
            if (n.Target.IsNone() || RecCode::IsCell(n.Code) || n.Target.Part() != child->Part ||
                !IsPlacementCode(RecCode::Code(n.Code)) || RecCode::Wait(n.Code) != 0 ||
                (nt != rvSmallInt && nt != rvDouble))
                break;
            ++k;
        }
        const TPlace mapped = MappedPlace(child->Part, parent, m, reference);
        const std::pair<int, double TPlace::*> fields[] = {
            {svX, &TPlace::X}, {svY, &TPlace::Y}, {svMX, &TPlace::MX}, {svMY, &TPlace::MY}, {svA, &TPlace::A}};
        bool appended = false;
        for (const auto& [code, field] : fields) {
            // Under the quarter turn m = {0, -1, 0, 1, 0, 0}, X becomes PosY and Y becomes -PosX:
            // a recorded x going from 3 to 5 yields no svX event but an svY event of -5.
            if (std::fabs(mapped.*field - child->Last.*field) <= 1e-10) continue;
            // The first event written takes over the group's wait; the others get none and so fall
            // on the same tick.
            out.push_back(TRecEvent{TRecTarget::OfPart(child->Part), (appended ? 0u : waitBits) | uint32_t(code),
                                    RecValue::Make(rvDouble, uint32_t(AddDouble(mapped.*field)))});
            // Last moves only when an event is written, so drifts below the tolerance add up until
            // they are recorded.
            child->Last.*field = mapped.*field;
            appended = true;
        }
        // A group that changes nothing after mapping still takes time. Its wait becomes an event
        // without target that holds the ticks as its value, or all later events would come too
        // early.
        if (!appended && waitBits) out.push_back(TRecEvent{TRecTarget(), 0, waitBits >> 24});
    }
    EventList = std::move(out);
    // Board drawing recorded by a part that no longer records the document root.
    if (drawing && Owner->Parent && Owner->Parent->Parent) TransformDrawings(parent, m, reference);
    // The script carries the result.
    TakeStartTime();
    ScriptText = ToScript();
    // Only after ToScript, which needs the events; from here on they are rebuilt from the script
    // on demand.
    ClearEvents();
    Flush();
    for (const TChild& c : children) PutPlace(c.Part, c.Saved);
    OffsetX = OffsetY = 0;
    ScaleX = ScaleY = 1.0;
}

// Resamples the recorded board drawing into the new frame. The runs of each payload are painted
// into one source canvas, the area they cover is sampled into a destination raster, and the
// payload is rewritten in place with the pixels that changed there. Event order matters, as each
// payload holds only the difference to those before it. A positive canvasW or canvasH replaces the
// target's own size.
void TRecObjData::TransformDrawings(TObj* parent, const double* m, TObj* reference, int32_t canvasW, int32_t canvasH) {
    // N maps new drawing coordinates to old ones: the inverse of the map.
    double N[6] = {1, 0, 0, 0, 1, 0};
    if (m) {
        const double det = m[0] * m[4] - m[1] * m[3];
        // A map that cannot be inverted leaves N as the identity.
        if (std::fabs(det) > 1e-10) {
            N[0] = m[4] / det;
            N[1] = -m[1] / det;
            N[3] = -m[3] / det;
            N[4] = m[0] / det;
            // For m = {2, 0, 10, 0, 2, 0}, N[0] is 0.5 and N[2] is -5, so new x 10 leads back to
            // old x 0.
            N[2] = -(N[0] * m[2] + N[1] * m[5]);
            N[5] = -(N[3] * m[2] + N[4] * m[5]);
        }
    } else {
        if (!parent || !reference) return;
        ObjTransform xf;
        TObj::GetScaledRect(parent, reference, 1.0, &xf);
        std::copy(xf.Inv, xf.Inv + 6, N);
    }
    // The sampling matrix A, its inverse B, in fixed point of 10 fraction bits.
    double A[6] = {ScaleX * N[0], ScaleY * N[1], N[2] - OffsetX, ScaleX * N[3], ScaleY * N[4], N[5] + OffsetY};
    int64_t a[6], b[6];
    auto fix = [&] {
        const double det = A[0] * A[4] - A[1] * A[3];
        double B[6] = {0, 0, 0, 0, 0, 0};
        // With a singular A, B stays zero: every corner then maps to the centre and the
        // destination rectangle is empty.
        if (std::fabs(det) > 1e-10) {
            B[0] = A[4] / det;
            B[1] = -A[1] / det;
            B[2] = (A[1] * A[5] - A[2] * A[4]) / det;
            B[3] = -A[3] / det;
            B[4] = A[0] / det;
            B[5] = (A[2] * A[3] - A[0] * A[5]) / det;
        }
        for (int k = 0; k < 6; ++k) {
            // Clamped so that the conversion to int64_t stays defined; 1.5 becomes 1536.
            a[k] = int64_t(std::clamp(A[k] * 1024.0, -9.0e15, 9.0e15));
            b[k] = int64_t(std::clamp(B[k] * 1024.0, -9.0e15, 9.0e15));
        }
    };
    fix();
    // Rounded to the nearest whole pixel on both sides of 0 (a division would round the
    // negative half of the board towards 0 and lose its edge rows).
    auto back = [](int64_t v) { return (v + 512) >> 10; };
    // The source canvas over all recorded drawing.
    UpdateDrawingArea();
    const TRect bounds = GetDrawingBounds();
    const int64_t W = int64_t(bounds.Right) - bounds.Left, H = int64_t(bounds.Bottom) - bounds.Top;
    if (W <= 0 || H <= 0 || W * H > kMaxDrawRasterPixels) return;
    // Never cleared between events: a later payload samples everything drawn up to then, not just
    // its own runs.
    std::vector<uint8_t> source(size_t(W * H), 0);
    if (!Payloads.empty()) LoadArraysUpTo(int32_t(Payloads.size()) - 1);
    int64_t dw = -1, dh = -1;
    // fresh is the destination as sampled so far, running the destination as the rewritten
    // payloads build it up; their difference goes into the next payload.
    std::vector<uint8_t> fresh, running;
    for (const TRecEvent& e : EventList) {
        if (e.Target.IsNone() || RecCode::IsCell(e.Code) || RecCode::Code(e.Code) != RecCode::BoardDrawing ||
            RecValue::Type(e.Value) != rvPayload)
            continue;
        TRecArrayData* p = PayloadAt(RecValue::Datum(e.Value));
        TObj* target = e.Target.Part();
        if (!p || p->Kind != rakBoard || !target) continue;
        const int64_t w = p->BoardWidth(), h = p->BoardHeight();
        if (w <= 0 || h <= 0) continue;
        // The destination's size, fixed at the first payload.
        if (dw < 0) {
            dw = canvasW > 0 ? canvasW : target->Width;
            dh = canvasH > 0 ? canvasH : target->Height;
            // When the payload's raster and the target differ in size, the diagonal of A is set to
            // that ratio: 200 recorded columns on a target 100 wide give 2 at ScaleX 1, so new
            // column 10 reads old column 20, both counted from the centre.
            if (canvasW > 0 && (target->Width != w || target->Height != h) && target->Width > 0 && target->Height > 0) {
                A[0] = ScaleX * double(w) / double(target->Width);
                A[4] = ScaleY * double(h) / double(target->Height);
                fix();
            }
            // The payload header has two bytes per dimension. This return comes before any payload
            // has been rewritten.
            if (dw <= 0 || dh <= 0 || dw > 0xFFFF || dh > 0xFFFF || dw * dh > kMaxDrawRasterPixels) return;
            fresh.assign(size_t(dw * dh), 0);
            running.assign(size_t(dw * dh), 0);
        }
        // The row runs into the source canvas.
        int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
        // Pixel bytes follow the four size bytes, in the order of the runs.
        size_t at = 4;
        for (size_t k = 2; k + 1 < p->Ranges.size(); k += 2) {
            int64_t pos = int64_t(p->Ranges[k]) - 4;
            const int64_t end = int64_t(p->Ranges[k + 1]) - 4;
            while (pos >= 0 && pos < end && at < p->Bytes.size()) {
                const int64_t y = pos / w, x0 = pos % w, n = std::min(end - pos, w - x0);
                const int64_t cx = x0 - w / 2, cy = y - h / 2;
                minX = std::min(minX, cx);
                maxX = std::max(maxX, cx + n);
                minY = std::min(minY, cy);
                maxY = std::max(maxY, cy + 1);
                const int64_t off = (cy - bounds.Top) * W + (cx - bounds.Left);
                // Thanks to the one pixel margin of the bounds, no run starts at offset 0 or
                // reaches the last pixel, so the strict comparisons lose nothing.
                if (off > 0 && off + n < W * H && at + size_t(n) <= p->Bytes.size())
                    std::copy(p->Bytes.begin() + int64_t(at), p->Bytes.begin() + int64_t(at) + n, source.begin() + off);
                // Advances even when the copy was skipped, which keeps the bytes in step with the
                // positions.
                at += size_t(n);
                pos += n;
            }
        }
        if (maxX < minX) continue;
        // The destination rectangle: the event's corners mapped by B.
        int64_t l = INT64_MAX, t = INT64_MAX, r = INT64_MIN, bt = INT64_MIN;
        // All four corners are needed: under a rotation any of them can be the outermost.
        for (const int64_t cx : {minX, maxX})
            for (const int64_t cy : {minY, maxY}) {
                const int64_t x = back(b[0] * cx + b[1] * cy + b[2]);
                const int64_t y = back(b[3] * cx + b[4] * cy + b[5]);
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                bt = std::max(bt, y);
            }
        // From centred coordinates to raster columns, cut to the raster: with dw 100, a left edge
        // of -60 becomes -10 and then 0.
        l = std::max<int64_t>(l + dw / 2, 0);
        r = std::min<int64_t>(r + dw / 2, dw);
        t = std::max<int64_t>(t + dh / 2, 0);
        bt = std::min<int64_t>(bt + dh / 2, dh);
        // Nearest-neighbour sampling of the source canvas.
        for (int64_t y = t; y < bt; ++y)
            for (int64_t x = l; x < r; ++x) {
                const int64_t X = x - dw / 2, Y = y - dh / 2;
                const int64_t sx = back(a[0] * X + a[1] * Y + a[2]) - bounds.Left;
                const int64_t sy = back(a[3] * X + a[4] * Y + a[5]) - bounds.Top;
                // A destination pixel that falls outside the source canvas keeps what it had.
                if (sx >= 0 && sx < W && sy >= 0 && sy < H) fresh[size_t(y * dw + x)] = source[size_t(sy * W + sx)];
            }
        // The payload: what the destination gained against what earlier payloads made.
        p->Clear();
        p->Kind = rakBoard;
        p->Ranges = {0, 4};
        // Low byte first: a width of 300 is stored as 44, 1.
        p->Bytes = {uint8_t(dw), uint8_t(dw >> 8), uint8_t(dh), uint8_t(dh >> 8)};
        for (int64_t y = t; y < bt; ++y) {
            // Runs are closed at the end of each row, so a run written here never crosses into the
            // next one.
            bool inRun = false;
            for (int64_t x = l; x < r; ++x) {
                const size_t i = size_t(y * dw + x);
                if (fresh[i] == running[i]) {
                    inRun = false;
                    continue;
                }
                running[i] = fresh[i];
                if (inRun)
                    ++p->Ranges.back();
                else {
                    // Changed pixels 7 and 8 first give the range 11..12, which the branch above
                    // then extends to 11..13.
                    p->Ranges.push_back(int32_t(i + 4));
                    p->Ranges.push_back(int32_t(i + 5));
                    inRun = true;
                }
                p->Bytes.push_back(fresh[i]);
            }
        }
    }
    // dw is still -1 when no usable drawing payload was met; the payloads are then unchanged and
    // need no new stream.
    if (dw > 0) {
        WritePayloadStream();
        // The drawing's rectangle follows it.
        UpdateDrawingArea();
    }
}
