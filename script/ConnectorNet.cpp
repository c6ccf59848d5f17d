// Connector nets: finding a net's driving value and copying it into the other values of the net,
// linking and unlinking (by hand and automatically when parts overlap), dragging a part by one
// of its connectors, and drawing the connector symbol. Binding a connector to a variable is the
// model's own (model/Connector.cpp).
//
// A net is the set of connectors reachable by links and, inside one part, from an unbound
// connector to the part's other unbound connectors (they form one node). A bound connector is a
// terminal: walks pass through its links but not through its part.
//
// Every operation here may run script handlers (value listeners, property events), which may
// move, relink or delete parts. Link lists are re-read by index at every step, and the parts
// that matter are watched so that a walk stops when its part is gone.
#include "script/ConnectorNet.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "model/Image.h"
#include "model/Connector.h"
#include "model/Equation.h"
#include "script/Exec.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"

namespace {

constexpr uint8_t kLinkDragged = 0x01;     // the part is dragged by one of its connectors
constexpr uint8_t kLinkPulling = 0x10;     // its linked partners are being pulled
constexpr uint8_t kLinkUpdating = 0x20;    // its links are updated on behalf of a partner
constexpr uint8_t kLinkAutoDragged = 0x40; // dragged by a partner's automatic link
constexpr uint8_t kLinkFocus = 0x80;       // the run engine changes the focus part

bool Guarded(const TObj* part) {
    return part && part->LinkFlags >= 0x10;
}

bool Visited(const std::vector<TConnector*>& v, const TConnector* c) {
    return std::find(v.begin(), v.end(), c) != v.end();
}

size_t LinkCount(const TConnector* c) {
    return c->Links ? c->Links->size() : 0;
}
TConnector* LinkAt(const TConnector* c, size_t i) {
    return c->Links && i < c->Links->size() ? (*c->Links)[i] : nullptr;
}

bool Lists(const TConnector* c, const TConnector* other) {
    return c->Links && std::find(c->Links->begin(), c->Links->end(), other) != c->Links->end();
}

// Re-solving a net whose driver is solved by an equation: the first active equation of the
// driving cell is solved (or queued on pending).
void ReSolve(TValData* driver, std::vector<TEquationData*>* pending) {
    TObj* owner = driver ? driver->Owner : nullptr;
    if (!owner) return;
    for (size_t k = 0; k < driver->EquationIndices.size(); ++k) {
        int32_t ei = driver->EquationIndices[k];
        if (ei < 0 || size_t(ei) >= owner->Equations.size()) continue;
        TEquationData* eq = owner->Equations[size_t(ei)];
        if (!eq || !eq->IsActive()) continue;
        if (pending)
            pending->push_back(eq);
        else
            eq->Solve(nullptr, 0, nullptr);
        return;
    }
}

void Translate(TObj* part, double dx, double dy, const TObjWatch& w) {
    TObj::SetPosX(part, part->PosX + dx);
    if (w.Alive()) TObj::SetPosY(part, part->PosY - dy);
}

// Direction of a vector as the turn step measures it: an axis-parallel vector gets 0 or pi.
double Direction(double x, double y) {
    if (y == 0) return x > 0 ? 0.0 : M_PI;
    return std::atan2(y, x);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Walks.

TValData* TConnector::FindDriver(std::vector<TConnector*>& visited) {
    visited.push_back(this);
    if (IsBound()) {
        TValData* cell = Cell();
        if (cell && (cell->Flags & (vfSolved | vfAssigned))) return cell;
    } else if (Owner) {
        for (size_t k = 0; k < Owner->Connectors.size(); ++k) {
            TConnector* c = Owner->Connectors[k];
            if (!c || c->IsBound() || Visited(visited, c)) continue;
            if (TValData* d = c->FindDriver(visited)) return d;
        }
    }
    for (size_t i = 0; i < LinkCount(this); ++i) {
        TConnector* l = LinkAt(this, i);
        if (!l || Visited(visited, l)) continue;
        if (TValData* d = l->FindDriver(visited)) return d;
    }
    return nullptr;
}

void TConnector::Propagate(TValData* driver, std::vector<TConnector*>& visited) {
    visited.push_back(this);
    TObjWatch w(Owner);
    if (!IsBound()) {
        for (size_t k = 0; w.Alive() && k < Owner->Connectors.size(); ++k) {
            TConnector* c = Owner->Connectors[k];
            if (!c || c->IsBound() || Visited(visited, c)) continue;
            c->Propagate(driver, visited);
        }
    } else if (TValData* cell = Cell(); cell && cell != driver && !(cell->Flags & vfSolved)) {
        if (driver)
            cell->AssignFrom(*driver, 205, Owner);
        else
            cell->Clear(204, Owner);
    }
    // The link list is read again at every step: the listeners may have changed it.
    for (size_t i = 0; w.Alive() && i < LinkCount(this); ++i) {
        TConnector* l = LinkAt(this, i);
        if (!l || Visited(visited, l)) continue;
        l->Propagate(driver, visited);
    }
}

void CollectNetValues(TConnector* conn, std::vector<TConnector*>& visited,
                      std::vector<std::pair<std::string, TValData*>>& out) {
    visited.push_back(conn);
    if (conn->IsBound()) {
        if (TValData* cell = conn->Cell())
            if (std::none_of(out.begin(), out.end(), [cell](const auto& p) { return p.second == cell; }))
                out.emplace_back(conn->ValueName(), cell);
    } else if (conn->Owner) {
        for (TConnector* c : conn->Owner->Connectors)
            if (c && !c->IsBound() && !Visited(visited, c)) CollectNetValues(c, visited, out);
    }
    for (size_t i = 0; i < LinkCount(conn); ++i) {
        TConnector* l = LinkAt(conn, i);
        if (l && !Visited(visited, l)) CollectNetValues(l, visited, out);
    }
}

// ---------------------------------------------------------------------------------------------
// Linking.

void TConnector::Link(TConnector* other, std::vector<TEquationData*>* pending) {
    if (!other || other == this) return;
    if (!Links) Links = new std::vector<TConnector*>();
    if (!Lists(this, other)) Links->push_back(other);
    if (!Lists(other, this)) {
        other->Link(this, pending);
        return;
    }
    std::vector<TConnector*> visited;
    TValData* driver = FindDriver(visited);
    if (!driver) return;
    if (driver->Flags & vfSolved) {
        ReSolve(driver, pending);
    } else {
        visited.clear();
        Propagate(driver, visited);
    }
}

void TConnector::Unlink(int i, std::vector<TEquationData*>* pending) {
    if (i < 0 || size_t(i) >= LinkCount(this)) return;
    TObjWatch w(Owner);
    std::vector<TConnector*> visited;
    TValData* before = FindDriver(visited);
    TObjWatch beforeOwner(before ? before->Owner : nullptr);
    TConnector* partner = (*Links)[size_t(i)];
    Links->erase(Links->begin() + i);
    if (Links->empty()) {
        delete Links;
        Links = nullptr;
    }
    if (partner && partner->Links) {
        auto it = std::find(partner->Links->begin(), partner->Links->end(), this);
        if (it != partner->Links->end()) partner->Unlink(int(it - partner->Links->begin()), pending);
    }
    if (!w.Alive() || !before) return;
    // The driver found before the split is used only while its part still exists.
    if (!beforeOwner.Alive()) before = nullptr;
    visited.clear();
    TValData* after = FindDriver(visited);
    if (after) {
        if (after->Flags & vfSolved) {
            ReSolve(after, pending);
        } else if (after != before) {
            visited.clear();
            Propagate(after, visited);
        }
    } else if (before) {
        if (before->Flags & vfSolved) {
            ReSolve(before, pending);
        } else {
            visited.clear();
            Propagate(nullptr, visited);
        }
    }
}

void TConnector::UnlinkAll() {
    if (!Links || Links->empty()) return;
    TObjWatch w(Owner);
    std::vector<TEquationData*> pending;
    for (size_t i = Links ? Links->size() : 0; i-- > 0 && w.Alive();)
        if (Links && i < Links->size()) Unlink(int(i), &pending);
    while (!pending.empty()) {
        TEquationData* eq = pending.front();
        pending.erase(pending.begin());
        if (eq && eq->IsActive()) eq->Solve(nullptr, 0, &pending);
    }
}

void TConnector::AutoLink(std::vector<TEquationData*>* pending) {
    TObj* owner = Owner;
    TObj* parent = owner ? owner->Parent : nullptr;
    if (!parent) return;
    TPageEntryList* list = TObj::PageList(parent, parent->PageIndex);
    if (!list) return;

    // One partner per sibling part: the most deeply overlapping connector.
    std::vector<TConnector*> partners;
    bool hasLinks = LinkCount(this) > 0;
    bool focusChange = (owner->LinkFlags & kLinkFocus) != 0;
    for (const auto& e : *list) {
        TObj* part = e ? e->Child : nullptr;
        if (!part || part == owner || part->Connectors.empty()) continue;
        TConnector* best = nullptr;
        double bestD = 0;
        for (TConnector* k : part->Connectors) {
            if (!k) continue;
            double dx = BoardX - k->BoardX, dy = BoardY - k->BoardY;
            double rr = double(Radius) + double(k->Radius);
            double d = dx * dx + dy * dy - rr * rr;
            if (!focusChange && k->Mode != 0 && hasLinks) {
                if (Lists(this, k))
                    d = -100000000.0;
                else if (Mode != 0)
                    d = 100000000.0;
            }
            if (d < 0 && (!best || d < bestD)) {
                best = k;
                bestD = d;
            }
        }
        if (best) partners.push_back(best);
    }

    TObjWatch w(owner);
    std::vector<TObjWatch> partnerOwners;
    partnerOwners.reserve(partners.size());
    for (TConnector* p : partners)
        partnerOwners.emplace_back(p->Owner);

    for (size_t i = LinkCount(this); i-- > 0 && w.Alive();) {
        TConnector* l = LinkAt(this, i);
        if (std::find(partners.begin(), partners.end(), l) == partners.end()) Unlink(int(i), pending);
    }
    for (size_t k = 0; k < partners.size() && w.Alive(); ++k) {
        TConnector* p = partners[k];
        if (!partnerOwners[k].Alive() || Lists(this, p)) continue;
        Link(p, pending);
        if (!w.Alive() || !partnerOwners[k].Alive()) continue;
        if (p->Mode != 0 && !Guarded(p->Owner)) {
            TObj* po = p->Owner;
            po->LinkFlags |= kLinkAutoDragged;
            p->DragTo(BoardX, BoardY);
            if (partnerOwners[k].Alive()) po->LinkFlags &= uint8_t(~kLinkAutoDragged);
        }
    }
}

void TConnector::PullLinked() {
    if (!LinkCount(this) || !Owner || Guarded(Owner)) return;
    TObj* owner = Owner;
    TObjWatch w(owner);
    owner->LinkFlags |= kLinkPulling;
    for (size_t i = 0; w.Alive() && i < LinkCount(this); ++i) {
        TConnector* k = LinkAt(this, i);
        if (k && k->Mode != 0 && k->Owner && !Guarded(k->Owner)) k->DragTo(BoardX, BoardY);
    }
    if (w.Alive()) owner->LinkFlags &= uint8_t(~kLinkPulling);
}

void TConnector::UpdateLinkedOwners() {
    if (!LinkCount(this) || !Owner || Guarded(Owner)) return;
    std::vector<TObjWatch> owners;
    std::vector<TObj*> seen;
    for (size_t i = 0; i < LinkCount(this); ++i) {
        TConnector* k = LinkAt(this, i);
        if (!k || k->Mode == 0 || !k->Owner || Guarded(k->Owner)) continue;
        if (std::find(seen.begin(), seen.end(), k->Owner) != seen.end()) continue;
        seen.push_back(k->Owner);
        owners.emplace_back(k->Owner);
    }
    for (const TObjWatch& o : owners) {
        TObj* part = o.Get();
        if (!part) continue;
        part->LinkFlags |= kLinkUpdating;
        TObj::UpdateLinks(part);
        if (o.Alive()) part->LinkFlags &= uint8_t(~kLinkUpdating);
    }
}

// ---------------------------------------------------------------------------------------------
// Dragging a part by a connector.

void TConnector::DragTo(double x, double y) {
    TObj* owner = Owner;
    if (!owner || !std::isfinite(x) || !std::isfinite(y)) return;
    UpdatePos();
    double dx = x - BoardX, dy = y - BoardY;
    if (!(dx * dx + dy * dy >= 0.01)) return;

    TObjWatch w(owner);
    owner->LinkFlags |= kLinkDragged;
    // Whatever path is taken, the flag is cleared again while the part exists.
    struct ClearFlag {
        TObj* part;
        const TObjWatch& watch;
        ~ClearFlag() {
            if (watch.Alive()) part->LinkFlags &= uint8_t(~kLinkDragged);
        }
    } clear{owner, w};

    TConnector* pivot = nullptr;
    int following = 0;
    for (TConnector* c : owner->Connectors)
        if (c && c != this && c->Mode != 0) {
            ++following;
            pivot = c;
        }
    if (following != 1) {
        Translate(owner, dx, dy, w);
        return;
    }

    pivot->UpdatePos();
    double ex = x - pivot->BoardX, ey = y - pivot->BoardY;
    if (ex * ex + ey * ey <= 1) return;

    double lx = pivot->LocalX - LocalX, ly = pivot->LocalY - LocalY;
    double phi = (lx == 0 && ly == 0) ? 0.0 : std::atan2(ly, lx);
    double deg = std::trunc(phi * 180.0 / M_PI + 360.0);
    int t = int(std::fmod(deg, 180.0));
    if (t < 0) t += 180;

    bool turn = false;
    double u = 0, v = 0;
    if (t < 15 || t > 165) {
        double a = LocalX - pivot->LocalX;
        v = (LocalY - pivot->LocalY) * owner->MagY;
        if (a * a < 1) {
            Translate(owner, ex, ey, w);
            return;
        }
        double m = std::sqrt(std::fabs(ex * ex + ey * ey - v * v) / (a * a));
        if (owner->MagX < 0) m = -m;
        u = a * m;
        TObj::SetMagX(owner, m);
        turn = true;
    } else if (t >= 76 && t <= 104) {
        u = (LocalX - pivot->LocalX) * owner->MagX;
        double b = LocalY - pivot->LocalY;
        if (b * b < 1) {
            Translate(owner, ex, ey, w);
            return;
        }
        double m = std::sqrt(std::fabs(ex * ex + ey * ey - u * u) / (b * b));
        if (owner->MagY < 0) m = -m;
        v = b * m;
        TObj::SetMagY(owner, m);
        turn = true;
    } else {
        double c = std::cos(owner->Angle), s = std::sin(owner->Angle);
        double ax = LocalX - pivot->LocalX, ay = LocalY - pivot->LocalY;
        // Diagonal directions have both components; the checks only keep bad data finite.
        if (ax != 0) TObj::SetMagX(owner, (ex * c - ey * s) / ax);
        if (w.Alive() && ay != 0) TObj::SetMagY(owner, (ex * s + ey * c) / ay);
    }
    if (!w.Alive()) return;
    if (turn) {
        double E = Direction(ex, ey);
        double G = Direction(u, v);
        double wAng = (E - G) + owner->Angle;
        double W =
            wAng >= 0 ? std::fmod(wAng + M_PI, 2 * M_PI) - M_PI : -(std::fmod(M_PI - wAng, 2 * M_PI) - M_PI);
        TObj::SetAngle(owner, owner->Angle - W);
        if (!w.Alive()) return;
    }
    UpdatePos();
    double rx = x - BoardX, ry = y - BoardY;
    Translate(owner, rx, ry, w);
}

// ---------------------------------------------------------------------------------------------
// Steps of the script engine and the interpreter.

void SolveEquationStep(TObj* part, int equation, const double* values, int n) {
    if (!part || equation < 0 || size_t(equation) >= part->Equations.size()) return;
    if (TEquationData* eq = part->Equations[size_t(equation)]) eq->Solve(values, n, nullptr);
}

void PropagateChangedCell(TConnector* conn, std::vector<TConnector*>& visited) {
    TValData* cell = conn ? conn->Cell() : nullptr;
    if (!cell) return;
    TObjWatch w(conn->Owner);
    for (size_t i = 0; w.Alive() && i < LinkCount(conn); ++i) {
        TConnector* l = LinkAt(conn, i);
        if (l && !Visited(visited, l)) l->Propagate(cell, visited);
    }
}
