// Kind-data dispatch and size changes: creating and freeing kind data, the kind operations and
// run hooks (the virtual members of TKindData, model/Kind.h), copying and re-opening a part's
// streams, and the size operations (internal size, bounds, resizing with the children, baking a
// magnification or a rotation into the content).
//
// Every operation reaches the kind data of every part that has it: a kind that has nothing to do
// keeps the neutral default of model/Kind.h.
//
// A kind that is not registered has no kind data, so nothing ever rewrites the streams of its
// parts, which are copied, moved and saved byte for byte.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include "model/EventCodes.h"
#include "model/Obj.h"
#include "model/ObjGeometry.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/StreamText.h"
#include "model/VFile.h"

namespace {

bool ValidKind(uint8_t k) {
    return k >= 1 && k < kKindCount;
}

// The part's kind data, or null.
TKindData* DataOf(TObj* part) {
    return part ? part->KindData.get() : nullptr;
}

TPFile* ContainerOf(TObj* part) {
    return part && part->Root ? part->Root->Container : nullptr;
}

// Suspends link propagation for a scope and restores the previous state.
struct TLinksSuspend {
    bool Saved;
    TLinksSuspend() : Saved(LinksSuspended) { LinksSuspended = true; }
    ~TLinksSuspend() { LinksSuspended = Saved; }
    TLinksSuspend(const TLinksSuspend&) = delete;
    TLinksSuspend& operator=(const TLinksSuspend&) = delete;
};

// The internal-rectangle row: the kinds that keep a picture of their own size follow it.
void KindRectChanged(TObj* part, const TRect& r) {
    if (TKindData* d = DataOf(part)) d->SetBounds(TKindRect{r.Left, r.Top, r.Right, r.Bottom});
}

void FireSizeEvents(TObj* part, bool widthChanged, bool heightChanged) {
    if (part->EventTable.empty()) return;
    TObjWatch w(part);
    if (widthChanged) TObj::FireEvent(part, svW);
    if (heightChanged && w.Alive()) TObj::FireEvent(part, svH);
}

// One level of the local-to-parent mapping (scale, rotate, translate).
void MapToParent(TObj* part, double& x, double& y) {
    double u = x * TObj::GetMagX(part), v = y * TObj::GetMagY(part);
    if (part->Angle != 0.0) {
        double c = std::cos(part->Angle), s = std::sin(part->Angle);
        double nu = u * c + v * s, nv = -u * s + v * c;
        u = nu;
        v = nv;
    }
    x = u + part->PosX;
    y = v - part->PosY;
}

int TruncInt(double v) {
    if (!std::isfinite(v)) return 0;
    if (v > 2147483647.0) return 2147483647;
    if (v < -2147483648.0) return int(-2147483647 - 1);
    return int(std::trunc(v));
}

// d reduced into [-pi, pi).
double ReduceAngle(double d) {
    const double twoPi = 2.0 * M_PI;
    return d - twoPi * std::floor((d + M_PI) / twoPi);
}

double Sign(double v) {
    return v < 0 ? -1.0 : 1.0;
}

// 2 x 2 matrix, row-major: (a b; c d).
struct TMat2 {
    double A = 1, B = 0, C = 0, D = 1;
    void Apply(double& x, double& y) const {
        double nx = A * x + B * y, ny = C * x + D * y;
        x = nx;
        y = ny;
    }
};

// Saves a child's placement, sets it from an entry for a measurement, and restores it.
struct TChildPlacement {
    TObj* Child;
    double PosX, PosY, MagX, MagY, Angle;
    explicit TChildPlacement(TObj* c)
        : Child(c), PosX(c->PosX), PosY(c->PosY), MagX(c->MagX), MagY(c->MagY), Angle(c->Angle) {}
    void From(const TPageEntry& e) {
        Child->PosX = e.PosX;
        Child->PosY = e.PosY;
        Child->MagX = e.MagX;
        Child->MagY = e.MagY;
        Child->Angle = e.Angle;
    }
    void Restore() {
        Child->PosX = PosX;
        Child->PosY = PosY;
        Child->MagX = MagX;
        Child->MagY = MagY;
        Child->Angle = Angle;
    }
};

int EntryCount(const TPage& p) {
    return p.Entries ? int(p.Entries->size()) : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creating and freeing kind data.

TKindData* TObj::CreateKindData(TObj* part) {
    if (!part || !ValidKind(part->Kind)) return nullptr;
    if (part->KindData) FreeKindData(part);
    part->KindData = MakeKindData(part);
    return part->KindData.get();
}

void TObj::FreeKindData(TObj* part) {
    if (!part) return;
    // Taken off the part first: a destructor that looks at the part sees no kind data.
    std::unique_ptr<TKindData> data = std::move(part->KindData);
    data.reset();
}

void TObj::ChangeKind(TObj* part, uint8_t kind) {
    if (!part) return;
    FreeKindData(part);
    part->Kind = kind;
    CreateKindData(part);
}

// ---------------------------------------------------------------------------------------------
// Kind operations.

void TObj::SaveKindData(TObj* part, bool record) {
    if (TKindData* d = DataOf(part)) {
        if (record)
            d->SaveRecord();
        else
            d->Save();
    }
}

void TObj::LoadKindData(TObj* part, const ObjIdTable* ids, int flag) {
    if (TKindData* d = DataOf(part)) d->Load(ids, flag);
}

void TObj::DrawKindData(TObj* part, const TKindDrawArgs& args) {
    if (TKindData* d = DataOf(part)) d->Draw(args);
}

void TObj::CompressKindImages(TObj* part, int quality, std::vector<std::string>& setAside) {
    if (TKindData* d = DataOf(part)) d->CompressImage(quality, setAside);
}

void TObj::ExportKindHtml(TObj* part, int quality, std::vector<std::string>& setAside,
                          const std::string& folder) {
    if (TKindData* d = DataOf(part)) d->ExportHtmlImage(quality, setAside, folder);
}

void TObj::KindActivate(TObj* part) {
    if (TKindData* d = DataOf(part)) d->Activate();
}

void TObj::KindPageChanged(TObj* part) {
    if (TKindData* d = DataOf(part)) d->PageChanged();
}

void TObj::KindEnterView(TObj* part) {
    if (TKindData* d = DataOf(part)) d->EnterView();
}

void TObj::KindLeaveView(TObj* part) {
    if (TKindData* d = DataOf(part)) d->LeaveView();
}

void TObj::KindRunStop(TObj* part) {
    if (TKindData* d = DataOf(part)) d->RunStop();
}

// ---------------------------------------------------------------------------------------------
// Streams.

int TObj::CopyDataStreams(TObj* target, TObj* source) {
    if (!target || !source) return 0;
    SaveKindData(source, false);
    TPFile* from = ContainerOf(source);
    TPFile* to = ContainerOf(target);
    if (!from || !to) return 0;
    std::string sp = GetPathName(source) + "!";
    std::string tp = GetPathName(target) + "!";
    if (from == to && CompareNoCase(sp, tp) == 0) return 0;
    auto first = from->Dir.find(sp + "0");
    if (first == from->Dir.end()) return 0;
    // The names first: new streams of the same container must not join the walk.
    std::vector<std::string> names;
    for (auto it = first; it != from->Dir.end() && StartsWithNoCase(it->first, sp); ++it)
        names.push_back(it->first);
    int count = int(from->Dir.size());
    int position = int(std::distance(from->Dir.begin(), first));
    for (size_t k = 0; k < names.size(); ++k, ++position) {
        if (k % 10 == 0 && count > 0 && ShowProgress("データ複写中", int(int64_t(position) * 100 / count)))
            break;
        if (!from->HasStream(names[k])) continue;
        TVFile src(from, names[k]);
        TVFile dst(to, tp + names[k].substr(sp.size()));
        src.CopyTo(dst);
    }
    return 0;
}

void TObj::ReopenDataStreams(TObj* part) {
    if (!part) return;
    if (TKindData* d = DataOf(part)) d->ReopenStreams();
    for (size_t k = 0; k < part->Children.size(); ++k)
        if (TObj* c = part->Children[k]) ReopenDataStreams(c);
}

// ---------------------------------------------------------------------------------------------
// Sizes.

void TObj::UnlockTree(TObj* part, std::vector<TObj*>& list) {
    if (!part) return;
    for (size_t k = 0; k < part->Children.size(); ++k) {
        TObj* c = part->Children[k];
        if (!c) continue;
        if (c->Lock) {
            list.push_back(c);
            SetLock(c, false);
        }
        UnlockTree(c, list);
    }
}

void TObj::SetInternalSize(TObj* part, int w, int h) {
    if (!part || (w == part->Width && h == part->Height)) return;
    bool wc = w != part->Width, hc = h != part->Height;
    part->Width = w;
    part->Height = h;
    KindRectChanged(part, CentredRect(w, h));
    FireSizeEvents(part, wc, hc);
}

void TObj::SetSize(TObj* part, int w, int h) { SetBounds(part, CentredRect(w, h)); }

int TObj::SetBounds(TObj* part, const TRect& rect) {
    if (!part) return 0;
    // 1. Icon-sized kinds.
    TRect r = rect;
    if (KindHas(part, kfIconSize)) r = TRect{-16, -16, 16, 16};
    // 2. Ordered edges, at least one pixel.
    if (r.Left > r.Right) std::swap(r.Left, r.Right);
    if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
    if (r.Right == r.Left) {
        if (r.Right < INT32_MAX)
            r.Right += 1;
        else
            r.Left -= 1;
    }
    if (r.Bottom == r.Top) {
        if (r.Bottom < INT32_MAX)
            r.Bottom += 1;
        else
            r.Top -= 1;
    }
    // A rectangle wider or higher than a size can hold is no size.
    if (int64_t(r.Right) - r.Left > INT32_MAX || int64_t(r.Bottom) - r.Top > INT32_MAX) return 0;
    // 3. Centre of the new rectangle in the part's frame.
    int cx = TruncInt((double(r.Left) + double(r.Right)) * 0.5);
    int cy = TruncInt((double(r.Top) + double(r.Bottom)) * 0.5);
    if (int64_t(r.Right) - r.Left == part->Width && int64_t(r.Bottom) - r.Top == part->Height && cx == 0 &&
        cy == 0)
        return 0;
    TObjWatch self(part);
    {
        TLinksSuspend suspend;
        // 4. At least two pixels each way.
        if (int64_t(r.Right) - r.Left < 2) {
            r.Left = cx - 1;
            r.Right = cx + 1;
        }
        if (int64_t(r.Bottom) - r.Top < 2) {
            r.Top = cy - 1;
            r.Bottom = cy + 1;
        }
        // 5. On the whole page.
        double savedPage = part->PagePos;
        SetPageNo(part, part->PageIndex);
        if (!self.Alive()) return 0;
        // 6. The new centre in the parent's frame.
        double dx = cx, dy = cy;
        MapToParent(part, dx, dy);
        // 7. The content keeps its place.
        if (TKindFigure* figure = part->KindData ? part->KindData->AsFigure() : nullptr)
            figure->ShiftPoints(-cx, -cy);
        else
            KindRectChanged(part, r);
        // 8. The part's placements on every page of the parent move with it.
        double oldX = part->PosX, oldY = part->PosY;
        if (TObj* parent = part->Parent)
            for (int pg = 0; pg < PageCount(parent); ++pg)
                if (TPageEntry* e = FindPageEntry(part, pg)) {
                    e->PosX += dx - oldX;
                    e->PosY += -dy - oldY;
                }
        // 9. The children the other way.
        for (TPage& page : part->Pages)
            if (page.Entries)
                for (auto& e : *page.Entries)
                    if (e) {
                        e->PosX -= cx;
                        e->PosY += cy;
                    }
        if (TPageEntryList* cur = PageList(part, part->PageIndex)) {
            std::vector<TObj*> shown;
            for (auto& e : *cur)
                if (e && e->Child) shown.push_back(e->Child);
            for (TObj* c : shown) {
                TObjWatch cw(c);
                double nx = c->PosX - cx, ny = c->PosY + cy;
                SetPosX(c, nx);
                if (cw.Alive()) SetPosY(c, ny);
                if (!self.Alive()) return 0;
            }
        }
        // 10. The part itself and its connectors.
        SetPosX(part, dx);
        if (self.Alive()) SetPosY(part, -dy);
        if (!self.Alive()) return 0;
        for (TConnector* c : part->Connectors)
            if (c) {
                c->LocalX -= cx;
                c->LocalY -= cy;
            }
        // 11. The new size.
        int w = int(int64_t(r.Right) - r.Left), h = int(int64_t(r.Bottom) - r.Top);
        bool wc = w != part->Width, hc = h != part->Height;
        part->Width = w;
        part->Height = h;
        FireSizeEvents(part, wc, hc);
        if (!self.Alive()) return 0;
        if (TKindMetafile* metafile = part->KindData ? part->KindData->AsMetafile() : nullptr)
            metafile->Render();
        // 12.
        SetPageNo(part, savedPage);
        if (!self.Alive()) return 0;
    }
    MarkChanged(part);
    return 0;
}

namespace {

// The children of P re-expressed after P's local frame was mapped by M (bake and resize).
// resize: the resize rule (locked children keep their magnifications, every kind's angle is
// corrected); otherwise the bake rule (kinds that keep their angle, controls lose theirs).
void MapChildren(TObj* part, const TMat2& m, bool resize) {
    TObjWatch self(part);
    std::string text = part->Name + " 変換中";
    for (int pg = 0; pg < TObj::PageCount(part); ++pg) {
        int count = EntryCount(part->Pages[size_t(pg)]);
        for (int k = 0; k < count; ++k) {
            if (!self.Alive()) return;
            TPageEntryList* list = TObj::PageList(part, pg);
            if (!list || size_t(k) >= list->size()) break;
            TPageEntry* e = (*list)[size_t(k)].get();
            if (!e || !e->Child) continue;
            TObj* c = e->Child;
            if (KindHas(c, kfStyle)) continue;
            ShowProgress(text, k * 100 / count);
            TChildPlacement saved(c);
            saved.From(*e);
            ObjTransform xf;
            TObj::GetScaledRect(c, part, 1.0, &xf);
            saved.Restore();
            double x = e->PosX, y = -e->PosY;
            m.Apply(x, y);
            e->PosX = x;
            e->PosY = -y;
            double w1x = xf.Fwd[0], w1y = xf.Fwd[3];
            m.Apply(w1x, w1y);
            double theta = (w1x == 0.0 && w1y == 0.0) ? 0.0 : std::atan2(w1y, w1x);
            double ct = std::cos(theta), st = std::sin(theta);
            double zx, zy;
            if (resize) {
                zx = xf.Fwd[0] + xf.Fwd[1];
                zy = xf.Fwd[3] + xf.Fwd[4];
            } else {
                zx = xf.Fwd[1];
                zy = xf.Fwd[4];
            }
            m.Apply(zx, zy);
            double nmx, nmy;
            if (resize) {
                nmx = zx * ct + zy * st;
            } else {
                nmx = w1x * ct + w1y * st;
            }
            nmy = -zx * st + zy * ct;
            bool correctAngle = true;
            if (resize) {
                if (!c->Lock) {
                    e->MagX = nmx;
                    e->MagY = nmy;
                }
            } else if (KindHas(c, kfIconPart)) {
                // An icon keeps its turn and its mirroring.
                e->MagX = Sign(e->MagX) * std::fabs(nmx);
                e->MagY = Sign(e->MagY) * std::fabs(nmy);
                correctAngle = false;
            } else if (KindHas(c, kfLiveControl)) {
                // A live control is never turned.
                e->MagX = nmx;
                e->MagY = nmy;
                e->Angle = 0.0;
                correctAngle = false;
            } else {
                e->MagX = nmx;
                e->MagY = nmy;
            }
            if (correctAngle) {
                double d = ReduceAngle(theta + e->Angle);
                if (std::fabs(d) > 1e-10) e->Angle -= d;
            }
        }
    }
}

// Every recording part among the children of P and of each of P's ancestors re-maps what it
// recorded of P.
void TellRecordings(TObj* part, const TMat2& m) {
    double mat[6] = {m.A, m.B, 0.0, m.C, m.D, 0.0};
    for (TObj* level = part; level; level = level->Parent)
        for (size_t k = 0; k < level->Children.size(); ++k) {
            TObj* c = level->Children[k];
            if (TKindRec* rec = c && c->KindData ? c->KindData->AsRec() : nullptr)
                rec->RecTransform(part, mat, 0);
        }
}

} // namespace

void TObj::BakeMagOrAngle(TObj* part, bool magnification) {
    if (!part) return;
    // 1. Nothing to bake.
    if (magnification ? (GetMagX(part) == 1.0 && GetMagY(part) == 1.0) : part->Angle == 0.0) return;
    TObjWatch self(part);
    TMessagePumpBlock block;
    // 2. Whole page, descendants and the part unlocked, links suspended.
    double savedPage = part->PagePos;
    SetPageNo(part, part->PageIndex);
    if (!self.Alive()) return;
    std::vector<TObj*> unlocked;
    UnlockTree(part, unlocked);
    std::vector<TObjWatch> unlockedWatch;
    for (TObj* u : unlocked)
        unlockedWatch.emplace_back(u);
    TLinksSuspend suspend;
    bool lock = part->Lock;
    SetLock(part, false);
    if (!self.Alive()) return;
    // 3. The values baked.
    if (std::fabs(part->MagX) < 1e-10 || !std::isfinite(part->MagX))
        part->MagX = part->MagX < 0 ? -1e-10 : 1e-10;
    if (std::fabs(part->MagY) < 1e-10 || !std::isfinite(part->MagY))
        part->MagY = part->MagY < 0 ? -1e-10 : 1e-10;
    double mx = GetMagX(part), my = GetMagY(part), a = part->Angle;
    // 4. The turned bounding box in the parent (the corners mapped one level up). Edges within
    // 1e-9 of a whole pixel count as that pixel, so that the rounding noise of a quarter turn's
    // sine and cosine does not add a pixel on each side.
    TRect r0;
    {
        double xs[4], ys[4];
        double hw = part->Width * 0.5, hh = part->Height * 0.5;
        const double cxs[4] = {-hw, hw, hw, -hw}, cys[4] = {-hh, -hh, hh, hh};
        for (int k = 0; k < 4; ++k) {
            xs[k] = cxs[k];
            ys[k] = cys[k];
            MapToParent(part, xs[k], ys[k]);
        }
        const double eps = 1e-9;
        r0.Left = TruncInt(std::floor(*std::min_element(xs, xs + 4) + eps));
        r0.Right = TruncInt(std::ceil(*std::max_element(xs, xs + 4) - eps));
        r0.Top = TruncInt(std::floor(*std::min_element(ys, ys + 4) + eps));
        r0.Bottom = TruncInt(std::ceil(*std::max_element(ys, ys + 4) - eps));
    }
    // 5.-6. The reset and the bake matrix M (old local frame to new local frame) with its
    // inverse T. Rotation: M = diag(mx, my)^-1 R(A) diag(mx, my); magnification: diag(mx, my).
    double c = std::cos(a), s = std::sin(a);
    TMat2 m, t;
    double scale;
    if (magnification) {
        part->MagX = 1.0;
        part->MagY = 1.0;
        scale = std::fabs(my);
        m = TMat2{mx, 0, 0, my};
        t = TMat2{1.0 / mx, 0, 0, 1.0 / my};
    } else {
        part->Angle = 0.0;
        scale = 1.0;
        m = TMat2{c, s * my / mx, -s * mx / my, c};
        t = TMat2{c, -s * my / mx, s * mx / my, c};
    }
    // 7. The new internal size.
    int w, h;
    if (magnification) {
        w = TruncInt(std::fabs(mx) * part->Width + 0.5);
        h = TruncInt(std::fabs(my) * part->Height + 0.5);
    } else {
        w = TruncInt((double(r0.Right) - r0.Left) / std::fabs(mx) + 0.5);
        h = TruncInt((double(r0.Bottom) - r0.Top) / std::fabs(my) + 0.5);
    }
    int least = KindHas(part, kfLiveControl) ? 8 : 1;
    w = std::max(w, least);
    h = std::max(h, least);
    // 8. The content.
    if (TKindData* d = part->KindData.get()) {
        ObjTransform xf;
        xf.Inv[0] = t.A;
        xf.Inv[1] = t.B;
        xf.Inv[2] = 0.0;
        xf.Inv[3] = t.C;
        xf.Inv[4] = t.D;
        xf.Inv[5] = 0.0;
        double mat[6] = {m.A, m.B, 0.0, m.C, m.D, 0.0};
        if (TKindImagePages* pages = d->AsImagePages()) {
            pages->TransformPages(xf, w, h);
        } else if (TKindExe* exe = d->AsExe()) {
            exe->ApplyTransform(xf, w, h);
        } else if (TKindFigure* figure = d->AsFigure()) {
            figure->TransformPoints(mat);
        } else if (TKindControl* control = d->AsControl()) {
            int32_t size = control->GetFontSize();
            control->SetFontSize(std::max(TruncInt(size * scale + 0.5), 1));
        } else if (TKindTable* table = d->AsTable()) {
            table->SetRerender();
            table->ScaleSizes(scale);
            table->ClearRenderCache();
        }
    }
    // 9. The part's placements on the parent's other pages keep their look: the magnification
    // is taken out, or the content's turn by A is taken back (magnification pair turned back,
    // and the entry's angle reduced by A, which is exact whenever the page's look can be kept).
    if (TObj* parent = part->Parent)
        for (int pg = 0; pg < PageCount(parent); ++pg) {
            if (pg == parent->PageIndex) continue;
            TPageEntry* e = FindPageEntry(part, pg);
            if (!e) continue;
            if (magnification) {
                e->MagX /= mx;
                e->MagY /= my;
            } else {
                double ea = e->MagX * (m.A + m.B), eb = e->MagY * (m.C + m.D);
                e->MagX = ea * c - eb * s;
                e->MagY = ea * s + eb * c;
                e->Angle -= a;
            }
        }
    // 10. Connectors.
    for (TConnector* conn : part->Connectors)
        if (conn) m.Apply(conn->LocalX, conn->LocalY);
    // 11. The size.
    if (w != part->Width || h != part->Height) SetInternalSize(part, w, h);
    if (!self.Alive()) return;
    // 12. Recordings.
    TellRecordings(part, m);
    // 13. The final values, through the apply operations (entries and events).
    if (magnification) {
        part->MagX = 1.0;
        ApplyMagX(part, true);
        if (self.Alive()) {
            part->MagY = 1.0;
            ApplyMagY(part, true);
        }
    } else {
        part->Angle = 0.0;
        ApplyAngle(part, true);
        if (self.Alive() && (part->MagX != mx || part->MagY != my)) {
            part->MagX = mx;
            part->MagY = my;
            ApplyMagX(part, true);
            if (self.Alive()) ApplyMagY(part, true);
        }
    }
    if (!self.Alive()) return;
    // 14. Kind after-steps, the part's lock back.
    if (TKindData* d = part->KindData.get()) {
        if (TKindFigure* figure = d->AsFigure()) {
            figure->FitSize();
        } else if (TKindMetafile* metafile = d->AsMetafile()) {
            metafile->ToggleMirror(GetMagX(part) * mx < 0, GetMagY(part) * my < 0);
            metafile->Render();
        } else if (TKindControl* control = d->AsControl()) {
            control->RenderImage();
        }
    }
    SetLock(part, lock);
    if (!self.Alive()) return;
    // 15. The children.
    MapChildren(part, m, false);
    if (!self.Alive()) return;
    // 16. Layout, locks back, kind after-steps again.
    LayoutPage(part, 1);
    if (!self.Alive()) return;
    for (size_t k = 0; k < unlocked.size(); ++k)
        if (unlockedWatch[k].Alive()) SetLock(unlocked[k], true);
    if (!self.Alive()) return;
    if (TKindData* d = part->KindData.get()) {
        if (TKindFigure* figure = d->AsFigure())
            figure->FitSize();
        else if (TKindText* text = d->AsText())
            text->ScaleToSize(w, h);
    }
    // 17.
    LinksSuspended = suspend.Saved;
    UpdateLinks(part);
    if (self.Alive()) SetPageNo(part, savedPage);
}

void TObj::ResizeKeepLook(TObj* part, const TRect& rect) {
    if (!part) return;
    int64_t nw = int64_t(rect.Right) - rect.Left, nh = int64_t(rect.Bottom) - rect.Top;
    if (nw < 1 || nh < 1 || nw > 2147483647 || nh > 2147483647) return;
    if (nw == part->Width && nh == part->Height) return;
    if (part->Width <= 0 || part->Height <= 0) return;
    TObjWatch self(part);
    TMessagePumpBlock block;
    double savedPage = part->PagePos;
    SetPageNo(part, part->PageIndex);
    if (!self.Alive()) return;
    TLinksSuspend suspend;
    bool lock = part->Lock;
    SetLock(part, false);
    if (!self.Alive()) return;
    // M maps the old local frame to the new one: the content is stretched with the size.
    TMat2 m{double(nw) / part->Width, 0.0, 0.0, double(nh) / part->Height};
    for (TConnector* c : part->Connectors)
        if (c) m.Apply(c->LocalX, c->LocalY);
    bool wc = nw != part->Width, hc = nh != part->Height;
    part->Width = int(nw);
    part->Height = int(nh);
    FireSizeEvents(part, wc, hc);
    if (!self.Alive()) return;
    SetLock(part, lock);
    if (!self.Alive()) return;
    MapChildren(part, m, true);
    if (!self.Alive()) return;
    LayoutPage(part, 1);
    if (!self.Alive()) return;
    LinksSuspended = suspend.Saved;
    UpdateLinks(part);
    if (self.Alive()) SetPageNo(part, savedPage);
}
