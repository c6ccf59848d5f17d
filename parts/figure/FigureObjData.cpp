/*
 * Keeps a figure's outline as a list of points and moves it between memory and the part's stored
 * record. The constructor reads the record and Save writes it back in the same field order. Style
 * lookups climb from a figure to its enclosing figures, and results are kept in Pen, Paint and the
 * pen size. Measuring the outline refreshes those links first, then derives the box from which
 * FitSize sets the part's size. Point edits leave Bounds stale until the next measurement.
 */
#include "parts/figure/FigureObjData.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "model/Connector.h"
#include "model/Geometry.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "parts/figure/StyleRaster.h"

namespace {

constexpr double kTwoPi = 2.0 * M_PI;

// Truncation toward zero held inside int32 (NaN gives 0).
int32_t TruncToInt(double v) {
    if (!(v == v)) return 0;
    // The range tests must come before the cast, because converting a double that does not fit
    // int32 is undefined in C++.
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return int32_t(-2147483647 - 1);
    return int32_t(v);
}

// Expects an atan2 result, which lies between -pi and pi, so one added turn is enough: -pi/2
// becomes 3pi/2.
double AngleIn0To2Pi(double a) {
    return a < 0.0 ? a + kTwoPi : a;
}

// The first child of the kind among the part's entries on its current page.
TObj* FirstChildOfKind(TObj* part, uint8_t kind) {
    TPageEntryList* list = TObj::PageList(part, part->PageIndex);
    if (!list) return nullptr;
    for (const auto& e : *list)
        if (e && e->Child && e->Child->Kind == kind) return e->Child;
    return nullptr;
}

// Null for a root part and for a parent that is not a figure, which is what ends the upward
// recursion of FindPen and FindPaint.
TDrawObjData* ParentFigure(TObj* part) {
    return part->Parent ? DrawObjData(part->Parent) : nullptr;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Record

TDrawObjData::TDrawObjData(TObj* owner) : TKindData(owner, okDraw) {
    TPFile* container = PartContainer(owner);
    if (!container) return;
    TVFile f(container, TObj::GetPathName(owner) + "!0");
    if (ReadRecord(f)) InitSqrtTable();
}

std::string TDrawObjData::BadRecordMessage(const std::string& path) {
    return "図形部品のデータが正しく読み込めません。\r\"" + path + "\"\r";
}

bool TDrawObjData::ReadRecord(TVFile& f) {
    // Dropping the old points first means a failed read leaves an empty list rather than the
    // previous outline.
    Points.clear();
    f.Seek(0);
    const int32_t n = f.ReadInt();
    bool ok = true;
    // A negative count or one the stream does not hold exactly is a damaged record; the size
    // is computed in 64 bits so that no count can wrap around to a matching size.
    if (n != 0 && (n < 0 || int64_t(f.Size()) != RecordSize(n))) {
        ShowErrorBox(BadRecordMessage(TObj::GetPathName(Owner)));
        ok = false;
    } else {
        // Two points need 38 + 34 = 72 bytes. A count of 0 skips the size check and goes straight
        // on to the fields after the points.
        for (int32_t k = 0; k < n; ++k) {
            FigurePoint p;
            p.Type = f.ReadByte();
            p.X = f.ReadDouble();
            p.Y = f.ReadDouble();
            Points.push_back(p);
        }
        // Steps over the two bytes that WriteRecord puts after the points; without it Bounds would
        // be read two bytes early.
        f.ReadWord();
        Bounds = f.ReadRect();
        PenWidth = f.ReadDouble();
        PenHeight = f.ReadDouble();
    }
    // The negated test also catches NaN, which a plain "less than" would let through. These
    // repairs run after a damaged record too.
    if (!(PenWidth >= 0.001)) PenWidth = 0.001;
    if (!(PenHeight >= 0.001)) PenHeight = 0.001;
    if (Bounds.Right <= Bounds.Left || Bounds.Bottom <= Bounds.Top) Bounds = TRect{-2, -2, 2, 2};
    return ok;
}

void TDrawObjData::WriteRecord(TVFile& f) const {
    // The stream must be emptied first: an old, longer record would leave a tail, and ReadRecord
    // rejects a size that does not match the count exactly.
    f.Clear();
    f.WriteInt(int32_t(Points.size()));
    for (const FigurePoint& p : Points) {
        f.WriteByte(p.Type);
        f.WriteDouble(p.X);
        f.WriteDouble(p.Y);
    }
    f.WriteByte(0);
    f.WriteByte(0);
    f.WriteRect(Bounds);
    f.WriteDouble(PenWidth);
    f.WriteDouble(PenHeight);
}

void TDrawObjData::Save() {
    TPFile* container = PartContainer(Owner);
    if (!container) return;
    TVFile f(container, TObj::GetPathName(Owner) + "!0");
    WriteRecord(f);
}

// ---------------------------------------------------------------------------------------------
// Geometry

bool TDrawObjData::GetContentRect(TKindRect& rect) {
    // Asking for the rectangle is not a pure query: it rewrites Bounds and the style links, and
    // can change the type of an end point.
    const TRect r = UpdateBounds();
    rect = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

TRect TDrawObjData::UpdateBounds() {
    FindPen();
    FindPaint();
    double minX = 1e100, minY = 1e100, maxX = -1e100, maxY = -1e100;
    auto widen = [&](double x, double y) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    };
    const int count = int(Points.size());
    std::vector<TDPoint> xy(Points.size());
    for (int k = 0; k < count; ++k)
        xy[size_t(k)] = TDPoint{Points[size_t(k)].X, Points[size_t(k)].Y};
    for (int i = 0; i < count; ++i) {
        FigurePoint& p = Points[size_t(i)];
        // An arc needs a neighbour on both sides, so an end point cannot stay smooth. The change
        // is made in Points itself and is therefore saved with the record.
        if (p.Type == dptSmooth && (i == 0 || i == count - 1)) p.Type = dptCorner;
        if (p.Type != dptSmooth) {
            widen(p.X, p.Y);
            continue;
        }
        // Not the first or last point here: both neighbours exist.
        double cx = 0.0, cy = 0.0;
        CornerArcCenterAt(xy.data(), count, i, cx, cy);
        const double r = SafeHypot(p.X - cx, p.Y - cy);
        // Y is subtracted the other way round because it grows downward here, so a quarter turn
        // points up, towards minY.
        auto angleOf = [&](const FigurePoint& q) { return AngleIn0To2Pi(SafeAtan2(cy - q.Y, q.X - cx)); };
        const double mid = angleOf(p);
        double s = angleOf(Points[size_t(i - 1)]), e = angleOf(Points[size_t(i + 1)]);
        // Chooses which of the two arcs between the neighbours passes through the point. With
        // neighbours at 30 and 300 degrees and the point at 350, the range 30 to 300 misses it, so
        // the arc becomes 300 to 390.
        if (s > e) std::swap(s, e);
        if (!(s <= mid && mid <= e)) {
            std::swap(s, e);
            e += kTwoPi;
        }
        // The extremes of the circle that the arc passes: right, top, left, bottom.
        for (int q = 0; q < 8; ++q) {
            // Eight quarter turns are tried because a wrapped arc can end beyond a full turn. In
            // the 300 to 390 example, q = 4 (360 degrees) falls inside and widens the right side.
            const double a = q * (M_PI / 2.0);
            if (!(s < a && a < e)) continue;
            switch (q % 4) {
            case 0:
                maxX = std::max(maxX, cx + r);
                break;
            case 1:
                minY = std::min(minY, cy - r);
                break;
            case 2:
                minX = std::min(minX, cx - r);
                break;
            default:
                maxY = std::max(maxY, cy + r);
                break;
            }
        }
    }
    // The start value survives only if no point widened the box. Otherwise truncation toward zero
    // applies after the margin, so a minimum of -10.7 gives -14, slightly less than 4 pixels of
    // margin.
    if (minX == 1e100)
        Bounds = TRect{-4, -4, 4, 4};
    else
        Bounds =
            TRect{TruncToInt(minX - 4), TruncToInt(minY - 4), TruncToInt(maxX + 4), TruncToInt(maxY + 4)};
    return Bounds;
}

void TDrawObjData::SizeForBounds(const TRect& b, int32_t& width, int32_t& height) {
    // The size is symmetric about the origin: Left -30 and Right 50 give a width of 100, not 80.
    // The 64-bit arithmetic keeps the absolute value and the doubling of extreme int32 edges from
    // overflowing before the clamp.
    const int64_t w = 2 * std::max(std::llabs(int64_t(b.Left)), std::llabs(int64_t(b.Right)));
    const int64_t h = 2 * std::max(std::llabs(int64_t(b.Top)), std::llabs(int64_t(b.Bottom)));
    width = int32_t(std::clamp<int64_t>(w, 16, 2147483647));
    height = int32_t(std::clamp<int64_t>(h, 16, 2147483647));
}

void TDrawObjData::FitSize() {
    FindPen();
    FindPaint();
    int32_t w = 0, h = 0;
    SizeForBounds(UpdateBounds(), w, h);
    // With an unchanged size the part is not marked as changed here.
    if (w == Owner->Width && h == Owner->Height) return;
    Owner->Width = w;
    Owner->Height = h;
    MarkChanged();
}

void TDrawObjData::MarkChanged() {
    TObj::MarkChanged(Owner);
}

// ---------------------------------------------------------------------------------------------
// Style links

void TDrawObjData::FindPen() {
    Pen = FirstChildOfKind(Owner, okPen);
    // The enclosing figure is refreshed before its pen is read, so the lookup climbs the chain of
    // figures and updates Pen and the pen size at each level it visits. A pen child that is not
    // Local stays in effect if the enclosing figure has none.
    if (!Pen || !Pen->Local)
        if (TDrawObjData* outer = ParentFigure(Owner)) {
            outer->FindPen();
            if (outer->Pen) Pen = outer->Pen;
        }
    if (Pen) {
        PenWidth = TObj::GetMagX(Pen) * Pen->Width;
        PenHeight = TObj::GetMagY(Pen) * Pen->Height;
    } else {
        // Replaces the size read from the record as well, so that size lasts only until the first
        // lookup.
        PenWidth = PenHeight = 0.0;
    }
}

TObj* TDrawObjData::FindPaint() {
    Paint = FirstChildOfKind(Owner, okPaint);
    // Unlike FindPen, a missing child does not send the search outward.
    if (Paint && !Paint->Local)
        if (TDrawObjData* outer = ParentFigure(Owner))
            if (TObj* p = outer->FindPaint()) Paint = p;
    return Paint;
}

void TDrawObjData::RefreshStyle() {
    MarkChanged();
    FindPen();
    FindPaint();
    // Loops over a copy, so changes to Owner->Children during the nested calls cannot invalidate
    // the iteration. The descent stops at a Local figure, whose own nested figures are not visited
    // from here.
    for (TObj* c : std::vector<TObj*>(Owner->Children))
        if (c && !c->Local)
            if (TDrawObjData* figure = DrawObjData(c)) figure->RefreshStyle();
}

// ---------------------------------------------------------------------------------------------
// Editing

bool TDrawObjData::SetPoint(int index, uint8_t type, double x, double y) {
    if (type == dptDelete) {
        if (index == -1) {
            Points.clear();
        } else {
            // On an empty list -2 gives -1, which the next test refuses. With three points it
            // gives 2.
            const int at = index == -2 ? int(Points.size()) - 1 : index;
            // Deleting a point the list does not hold changes nothing.
            if (at < 0 || size_t(at) >= Points.size()) return false;
            Points.erase(Points.begin() + at);
        }
    } else if (index >= 0 && size_t(index) < Points.size()) {
        Points[size_t(index)] = FigurePoint{type, x, y};
    } else {
        Points.push_back(FigurePoint{type, x, y});
    }
    MarkChanged();
    return true;
}

void TDrawObjData::TransformPoints(const double m[6]) {
    for (FigurePoint& p : Points) {
        // Both results are computed before either is stored, since each needs the old X and Y. The
        // translation terms m[2] and m[5] are not applied.
        const double x = m[0] * p.X + m[1] * p.Y;
        const double y = m[3] * p.X + m[4] * p.Y;
        p.X = x;
        p.Y = y;
    }
    FitSize();
}

void TDrawObjData::ShiftPoints(double dx, double dy) {
    // Moves the coordinates only: Bounds and the part's size are not refitted, and the part is not
    // marked as changed.
    for (FigurePoint& p : Points) {
        p.X += dx;
        p.Y += dy;
    }
}

void TDrawObjData::AlignToStroke() {
    if (Points.size() < 2) return;
    const FigurePoint &first = Points.front(), &last = Points.back();
    // A closed stroke has no usable chord direction, so it is left unturned.
    if (std::fabs(first.X - last.X) + std::fabs(first.Y - last.Y) < 0.001) return;
    const double a = std::atan2(last.Y - first.Y, last.X - first.X);
    const double c = std::cos(a), s = std::sin(a);
    double minU = 1e300, maxU = -1e300, minV = 1e300, maxV = -1e300;
    for (const FigurePoint& p : Points) {
        // Here u runs along the chord and v across it. For a chord from (0, 0) to (30, 40), c is
        // 0.6 and s is 0.8, so the last point lands at u = 50, v = 0.
        const double u = p.X * c + p.Y * s, v = -p.X * s + p.Y * c;
        minU = std::min(minU, u);
        maxU = std::max(maxU, u);
        minV = std::min(minV, v);
        maxV = std::max(maxV, v);
    }
    const double du = maxU - minU, dv = maxV - minV;
    // Either direction may be the long one: extents of 100 by 20 pass, 100 by 30 do not.
    if (!(du <= 0.2 * dv || dv <= 0.2 * du)) return;
    TObj::SetAngle(Owner, -a);
    for (FigurePoint& p : Points) {
        const double u = p.X * c + p.Y * s, v = -p.X * s + p.Y * c;
        p.X = u;
        p.Y = v;
    }
}

void TDrawObjData::AddEndConnectors() {
    if (Points.size() < 2) return;
    const FigurePoint first = Points.front(), last = Points.back();
    if (std::fabs(first.X - last.X) + std::fabs(first.Y - last.Y) < 0.001) return;
    for (const FigurePoint* p : {&first, &last}) {
        // The connectors copy the end coordinates, so turning or moving the points later does not
        // carry them along. The raw pointers are handed to the part's list and not freed here.
        auto* c = new TConnector();
        c->LocalX = p->X;
        c->LocalY = p->Y;
        c->Radius = 5;
        c->Mode = 1;
        c->Owner = Owner;
        Owner->Connectors.push_back(c);
    }
    MarkChanged();
    // Kept in locals because no member may be touched once UpdateLinks has run.
    TObj* self = Owner;
    TObj* parent = self->Parent;
    TObjWatch parentWatch(parent);
    TObj::UpdateLinks(self);
    // The links may have run handlers: this kind data may be gone with its part.
    if (!parent || !parentWatch.Alive()) return;
    // Watched: a handler run by the links may delete parts of the page.
    std::vector<std::pair<TObj*, TObjWatch>> others;
    if (TPageEntryList* list = TObj::PageList(parent, parent->PageIndex))
        for (const auto& e : *list)
            if (e && e->Child && e->Child != self) others.emplace_back(e->Child, TObjWatch(e->Child));
    // Each part is tested just before its own update, since an earlier update in this same loop
    // may have deleted it.
    for (auto& o : others)
        if (o.second.Alive()) TObj::UpdateLinks(o.first);
}

// A figure inside another part takes its style from there: only a root or Local figure
// refreshes it after reading.
void TDrawObjData::Load(const ObjIdTable* /*ids*/, int /*flag*/) {
    // Other nested figures are reached through the RefreshStyle of the figure that encloses them.
    if (!Owner->Parent || Owner->Local) RefreshStyle();
}

// ---------------------------------------------------------------------------------------------
// Registration

std::unique_ptr<TKindData> CreateDrawObjData(TObj* part) {
    return std::make_unique<TDrawObjData>(part);
}

void InstallDrawObjKind() {
    TKindInfo info;
    info.Name = "Draw";
    info.Role = TKindRole::Figure;
    info.Flags = kfHoldsStyles | kfColourEdit | kfPagedPicture;
    info.Colours = TKindColours::Figure;
    RegisterKind(okDraw, CreateDrawObjData, info);
}

// Accepts null, and returns null for a part of another kind or without kind data, so callers can
// pass a child or parent untested and check only the result.
TDrawObjData* DrawObjData(TObj* part) {
    if (!part || part->Kind != okDraw || !part->KindData) return nullptr;
    return dynamic_cast<TDrawObjData*>(part->KindData.get());
}
