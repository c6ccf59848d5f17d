// Property setters, change flags and part events; the seams of model/ObjHooks.h.
#include <algorithm>
#include <cmath>

#include "model/EventCodes.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"

// ---------------------------------------------------------------------------------------------
// Seams.
namespace {
} // namespace

// Changing a position, angle or magnification runs one chain: the setter drops equal values, then
// the apply step marks the part changed, copies the value into the parent's page entries, updates
// connector links and fires the event. The publish form runs the same apply step without its
// event, tells the kind data and the change list, and fires the event last. Links and events can
// run handlers that delete the part, so code that carries on afterwards holds a TObjWatch and asks
// it first. LinksSuspended, set while a document is read, makes UpdateLinks stop after refreshing
// connector positions and UnlinkConnectors do nothing.
bool LinksSuspended = false;

TObjWatch::TObjWatch(TObj* obj) : obj_(obj) {
    if (!obj) return;
    // The first watch on an object makes its token; later watches share that one. A null obj
    // leaves token_ as constructed.
    if (!obj->LifeToken) obj->LifeToken = std::make_shared<uint8_t>(0);
    token_ = obj->LifeToken;
}

// ---------------------------------------------------------------------------------------------
// Change flags.

namespace {

bool IsRunning() {
    return App().IsRunning != 0;
}

void MarkAllChanged(TObj* part) {
    TObj::MarkChanged(part);
}

// Copies a value into the part's entries on its parent's current page (curPage) and, when the
// parent stands between pages, on the next page. Nothing while the parent lays out.
template <typename F> void CopyToEntries(TObj* part, int curPage, F store) {
    TObj* parent = part->Parent;
    if (!parent || (parent->Settings.SettingsFlags & 0x80)) return;
    int count = TObj::PageCount(parent);
    if (count <= 0) return;
    if (TPageEntry* e = TObj::FindPageEntry(part, curPage)) store(*e);
    // Rounds up and wraps past the last page: with 3 pages, position 2.5 gives 3 and then page 0.
    // At a whole position such as 2.0 the result is the current page itself, which the test below
    // keeps from being stored twice.
    double c = std::ceil(parent->PagePos);
    if (!std::isfinite(c)) return;
    int next = int(std::fmod(c, double(count)));
    if (next != curPage)
        if (TPageEntry* e = TObj::FindPageEntry(part, next)) store(*e);
}

// Steps 1 to 4 of an apply operation for the placement properties.
template <typename F>
void ApplyPlacement(TObj* part, bool fireEvent, uint8_t code, bool posY, bool links, F store) {
    MarkAllChanged(part);
    if (TObj* parent = part->Parent) {
        int cur = parent->PageIndex;
        // The Y position takes its page from PagePos rounded down instead of PageIndex. A position
        // that is not finite or is too large for an int becomes -1, because converting it directly
        // would be undefined.
        if (posY) {
            double f = std::floor(parent->PagePos);
            cur = std::isfinite(f) && std::fabs(f) < 2e9 ? int(f) : -1;
        }
        CopyToEntries(part, cur, store);
    }
    if (links && (part->Settings.SettingsFlags & 0x10)) {
        // Updating links can run handlers that delete the part, so the watch must exist before the
        // call and be asked before the event touches the part.
        TObjWatch w(part);
        TObj::UpdateLinks(part);
        if (!w.Alive()) return;
    }
    if (fireEvent) TObj::FireEvent(part, code);
}

// The publish form: apply without the event, relay, then the event.
template <typename A> void Publish(TObj* part, TObj* cause, uint8_t code, A apply) {
    TObjWatch w(part);
    // Passing false holds the event back until the kind data and the change list have heard of the
    // new value. Each of these steps is followed by a new check that the part still exists.
    apply(part, false);
    if (!w.Alive()) return;
    if (TKindData* d = part->KindData.get()) d->PropertyChanged(code);
    if (!w.Alive()) return;
    App().Changes.PartChanged(part, code, cause);
    if (!w.Alive()) return;
    TObj::FireEvent(part, code);
}

} // namespace

// Replaces the part's own flags but only adds to those of its ancestors. Without bit 0x01 the
// ancestors gain just the high four bits and no update is requested: 0x10 reaches each of them as
// 0x10, and 0 clears the part while leaving them as they were.
void TObj::SetModified(TObj* part, uint8_t flags) {
    part->ChangeFlags = flags;
    if (!(flags & 0x01)) {
        for (TObj* a = part->Parent; a; a = a->Parent)
            a->ChangeFlags |= uint8_t(flags & 0xF0);
        return;
    }
    MainForm().RequestUpdate();
    // Climbs in pairs of child c and parent a. A parent whose own look depends on c, as a style
    // holder, table, text or control, also gets 0x03; other parents get the high bits alone. The
    // next step then tests that parent as the child.
    for (TObj* c = part; TObj* a = c->Parent; c = a) {
        if (KindHas(a, kfHoldsStyles) && KindHas(c, kfStyle)) {
            a->ChangeFlags |= 0x03;
        } else if (TKindTable* table = a->KindData ? a->KindData->AsTable() : nullptr;
                   table && table->UsesImageObj(c->Name)) {
            table->SetImageStale();
            a->ChangeFlags |= 0x03;
        } else if (TKindText* text = a->KindData ? a->KindData->AsText() : nullptr;
                   text && text->UsesBkObject(c->Name)) {
            a->ChangeFlags |= 0x03;
        } else if (KindPlays(a, TKindRole::Control)) {
            if (TKindControl* control = a->KindData ? a->KindData->AsControl() : nullptr)
                control->SetImageStale();
            a->ChangeFlags |= 0x03;
        }
        a->ChangeFlags |= uint8_t(flags & 0xF0);
    }
}

// ---------------------------------------------------------------------------------------------
// Placement properties.

void TObj::SetPosX(TObj* part, double v) {
    // An equal value ends here, so no flags, page entries, links or event follow.
    if (v == part->PosX) return;
    part->PosX = v;
    ApplyPosX(part, true);
}
void TObj::ApplyPosX(TObj* part, bool fireEvent) {
    double v = part->PosX;
    ApplyPlacement(part, fireEvent, 2, false, true, [v](TPageEntry& e) { e.PosX = v; });
}
void TObj::PublishPosX(TObj* part, TObj* cause) {
    Publish(part, cause, svX, ApplyPosX);
}

void TObj::SetPosY(TObj* part, double v) {
    if (v == part->PosY) return;
    part->PosY = v;
    ApplyPosY(part, true);
}
void TObj::ApplyPosY(TObj* part, bool fireEvent) {
    double v = part->PosY;
    ApplyPlacement(part, fireEvent, 3, true, true, [v](TPageEntry& e) { e.PosY = v; });
}
void TObj::PublishPosY(TObj* part, TObj* cause) {
    Publish(part, cause, svY, ApplyPosY);
}

void TObj::SetDrawRate(TObj* part, int v) {
    if (v == part->DrawRate) return;
    part->DrawRate = v;
    ApplyDrawRate(part, true);
}
void TObj::ApplyDrawRate(TObj* part, bool fireEvent) {
    MarkAllChanged(part);
    // The setter stores the raw number and the limit is applied here, so a value written straight
    // to the field is covered too: 300 becomes 255 and -5 becomes 0. It must come before the copy
    // into the page entries.
    part->DrawRate = std::clamp(part->DrawRate, 0, 255);
    if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr;
        control && !IsRunning())
        control->SetImageStale();
    int32_t v = part->DrawRate;
    if (part->Parent) CopyToEntries(part, part->Parent->PageIndex, [v](TPageEntry& e) { e.DrawRate = v; });
    if (fireEvent) FireEvent(part, svR);
}
void TObj::PublishDrawRate(TObj* part, TObj* cause) {
    Publish(part, cause, svR, ApplyDrawRate);
}

void TObj::SetAngle(TObj* part, double v) {
    if (v == part->Angle) return;
    part->Angle = v;
    ApplyAngle(part, true);
}
void TObj::ApplyAngle(TObj* part, bool fireEvent) {
    double v = part->Angle;
    ApplyPlacement(part, fireEvent, 5, false, true, [v](TPageEntry& e) { e.Angle = v; });
}
void TObj::PublishAngle(TObj* part, TObj* cause) {
    Publish(part, cause, svA, ApplyAngle);
}

// Keeps a magnification's size between 1e-10 and 10000 and keeps its sign, so it is never 0 and
// can be divided by. For example -20000 gives -10000, while 0 and NaN both give 1e-10.
double TObj::ClampMag(double v) {
    if (std::isnan(v)) return 1e-10;
    double m = std::fabs(v);
    double sign = v >= 0 ? 1.0 : -1.0;
    if (m > 10000.0) return sign * 10000.0;
    if (m < 1e-10) return sign * 1e-10;
    return v;
}

void TObj::SetMagX(TObj* part, double v) {
    // Clamping before the comparison means that setting 20000 on a part already at 10000 counts as
    // no change.
    v = ClampMag(v);
    if (v == part->MagX) return;
    part->MagX = v;
    ApplyMagX(part, true);
}
void TObj::ApplyMagX(TObj* part, bool fireEvent) {
    // Clamped again because SetLock and the publish form arrive here without passing through the
    // setter.
    part->MagX = ClampMag(part->MagX);
    double v = part->MagX;
    ApplyPlacement(part, fireEvent, 6, false, true, [v](TPageEntry& e) { e.MagX = v; });
}
void TObj::PublishMagX(TObj* part, TObj* cause) {
    Publish(part, cause, svMX, ApplyMagX);
}

void TObj::SetMagY(TObj* part, double v) {
    v = ClampMag(v);
    if (v == part->MagY) return;
    part->MagY = v;
    ApplyMagY(part, true);
}
void TObj::ApplyMagY(TObj* part, bool fireEvent) {
    part->MagY = ClampMag(part->MagY);
    double v = part->MagY;
    ApplyPlacement(part, fireEvent, 8, false, true, [v](TPageEntry& e) { e.MagY = v; });
}
void TObj::PublishMagY(TObj* part, TObj* cause) {
    Publish(part, cause, svMY, ApplyMagY);
}

// ---------------------------------------------------------------------------------------------
// Text.

void TObj::SetText(TObj* part, const std::string& text) {
    if (text == part->Text) return;
    part->Text = text;
    ApplyText(part, true);
}

void TObj::ApplyText(TObj* part, bool fireEvent) {
    if (KindPlays(part, TKindRole::Text)) {
        MarkAllChanged(part);
        // Text the kind data already holds is not set a second time.
        if (TKindText* text = part->KindData ? part->KindData->AsText() : nullptr)
            if (text->GetText() != part->Text) text->SetText(part->Text);
    } else if (KindPlays(part, TKindRole::Control)) {
        MarkAllChanged(part);
        if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr) {
            if (IsRunning())
                control->TextChangedWhileRunning();
            else
                control->SetImageStale();
        }
    } else {
        // Adds 0x10 to the flags already there. If 0x01 was among them, SetModified takes its full
        // path with an update request; otherwise the ancestors only gain the high bits.
        SetModified(part, uint8_t(part->ChangeFlags | 0x10));
    }
    if (fireEvent) FireEvent(part, svT);
}

void TObj::PublishText(TObj* part, TObj* cause) {
    Publish(part, cause, svT, ApplyText);
}

// ---------------------------------------------------------------------------------------------
// Lock: a locked part's stored magnifications include its parent's scale along the part's own
// rotated axes; GetMagX / GetMagY take that scale out again.

double TObj::GetMagX(TObj* part) {
    TObj* p = part->Parent;
    if (!part->Lock || !p) return part->MagX;
    double b;
    if (part->Angle != 0.0) {
        double a = -part->Angle;
        // Length of the parent's scale along the part's turned X axis, with the angle in radians.
        // For a quarter turn and a parent scaled 2 by 3 this is 3, so a stored MagX of 6 reads as
        // 2.
        b = std::hypot(std::cos(a) * std::fabs(p->MagX), std::sin(a) * std::fabs(p->MagY));
    } else {
        b = std::fabs(p->MagX);
    }
    // Written as a negated comparison so that NaN is caught along with values too small to divide
    // by.
    if (!(b >= 1e-10)) return 1e-10;
    return part->MagX / b;
}

double TObj::GetMagY(TObj* part) {
    TObj* p = part->Parent;
    if (!part->Lock || !p) return part->MagY;
    double b;
    if (part->Angle != 0.0) {
        double a = -part->Angle;
        // Sine and cosine trade places compared with GetMagX, since this axis is perpendicular to
        // that one.
        b = std::hypot(std::sin(a) * std::fabs(p->MagX), std::cos(a) * std::fabs(p->MagY));
    } else {
        b = std::fabs(p->MagY);
    }
    if (!(b >= 1e-10)) return 1e-10;
    return part->MagY / b;
}

// Converts the stored magnifications so that GetMagX and GetMagY report the same values before and
// after. With no rotation and a parent MagX of 2, locking turns 1.5 into 3 and unlocking turns 3
// back into 1.5.
void TObj::SetLock(TObj* part, bool on) {
    if (part->Lock == on) return;
    MarkAllChanged(part);
    TObj* p = part->Parent;
    if (!p) {
        part->Lock = on;
        return;
    }
    double a = -part->Angle;
    // Both factors are worked out before anything is changed, and the same pair serves the part
    // and its page entries. The length drops the sign, so a mirrored parent does not flip the
    // part.
    double sx = std::hypot(std::cos(a) * p->MagX, std::sin(a) * p->MagY);
    double sy = std::hypot(std::sin(a) * p->MagX, std::cos(a) * p->MagY);
    // A parent scale of 0 (only from a damaged record) would divide by zero when unlocking.
    if (!(sx >= 1e-10)) sx = 1e-10;
    if (!(sy >= 1e-10)) sy = 1e-10;
    auto scale = [on](double& v, double s) { v = on ? v * s : v / s; };
    scale(part->MagX, sx);
    scale(part->MagY, sy);
    // Every page is converted here because the apply steps below reach only the current and the
    // next page.
    for (int pg = 0; pg < PageCount(p); ++pg)
        if (TPageEntry* e = FindPageEntry(part, pg)) {
            scale(e->MagX, sx);
            scale(e->MagY, sy);
        }
    // Set before the apply steps, so that a handler they run reads magnifications that match the
    // lock state.
    part->Lock = on;
    TObjWatch w(part);
    // A factor of exactly 1 changed nothing on that axis, so its apply step and event are left
    // out.
    if (sx != 1.0) ApplyMagX(part, true);
    if (sy != 1.0 && w.Alive()) ApplyMagY(part, true);
}

// ---------------------------------------------------------------------------------------------
// Events.

void TObj::FireEvent(TObj* part, uint8_t id) {
    if (!part || part->EventTable.empty()) return;
    // A handler may change the table or delete the part: the table's length is read again at
    // every step, and the walk ends as soon as the part is gone.
    TObjWatch w(part);
    for (size_t k = 0; w.Alive() && k < part->EventTable.size(); ++k) {
        // Taken as a copy, because the handler may resize the table and a reference into it would
        // dangle.
        TEventTriple t = part->EventTable[k];
        if (t.EventId != id || t.CodeOffset == -1 || !t.Part) continue;
        ScriptEngine().RunHandler(t.Part, t.CodeOffset, part, id);
    }
}

void TObj::FirePageCountChanged(TObj* part) {
    FireEvent(part, svC);
}

// ---------------------------------------------------------------------------------------------
// Connector links.

void TObj::UpdateLinks(TObj* part) {
    // Connector positions are refreshed even while links are suspended; only the work that reaches
    // partners is skipped.
    if (part->Connectors.empty()) return;
    for (TConnector* c : part->Connectors)
        if (c) c->UpdatePos();
    if (LinksSuspended) return;
    TObjWatch w(part);
    TScriptEngine& nets = ScriptEngine();
    // Connectors are read by index: pulling partners runs their setters and handlers.
    auto each = [&](auto fn) {
        for (size_t k = 0; w.Alive() && k < part->Connectors.size(); ++k)
            if (TConnector* c = part->Connectors[k]) fn(c);
    };
    // LinkFlags gates two stages: pulling needs a value below 0x10, auto-linking needs the low
    // four bits clear. So 0x01 pulls only, 0x10 auto-links only, 0 does both, and the 0xFF a part
    // carries while its record is read does neither.
    if (part->LinkFlags < 0x10) {
        // All connectors pull first and owners are updated in a second walk, so no owner is
        // updated with some pulls still to come.
        each([&](TConnector* c) { nets.PullLinked(c); });
        each([&](TConnector* c) { nets.UpdateLinkedOwners(c); });
    }
    if (!w.Alive() || (part->LinkFlags & 0x0F) != 0) return;
    std::vector<TEquationData*> pending;
    each([&](TConnector* c) { nets.AutoLink(c, &pending); });
    while (!pending.empty()) {
        TEquationData* eq = pending.front();
        // Removed before solving, because SolveEquation receives this same list and may change it.
        // The loop runs until the list is empty, oldest equation first.
        pending.erase(pending.begin());
        if (eq) nets.SolveEquation(eq, &pending);
    }
}

// Works from the bottom up: a child's whole subtree is done before the child's own links. The part
// passed in does not get its own links updated.
void TObj::UpdateTreeLinks(TObj* part) {
    TObjWatch w(part);
    for (size_t k = 0; w.Alive() && k < part->Children.size(); ++k) {
        TObj* c = part->Children[k];
        if (!c) continue;
        TObjWatch cw(c);
        UpdateTreeLinks(c);
        if (cw.Alive()) UpdateLinks(c);
    }
}

// Moves connectors of Mode 1 to the board position of their first linked partner. Partners of Mode
// 1 are handled in the first pass and those of Mode 0 in the second, so the latter have the last
// word on position.
void TObj::ReapplyConnectorLinks(TObj* part) {
    TObjWatch w(part);
    for (int pass = 0; pass < 2; ++pass) {
        uint8_t partnerMode = pass == 0 ? 1 : 0;
        for (size_t k = 0; w.Alive() && k < part->Connectors.size(); ++k) {
            TConnector* c = part->Connectors[k];
            if (!c || c->Mode != 1 || !c->Links || c->Links->empty()) continue;
            TConnector* first = c->Links->front();
            if (first && first->Mode == partnerMode) ScriptEngine().DragTo(c, first->BoardX, first->BoardY);
        }
    }
}

void TObj::UnlinkConnectors(TObj* part) {
    // While a document is being read, its links stay as they are.
    if (LinksSuspended) return;
    for (size_t k = 0; k < part->Connectors.size(); ++k)
        if (TConnector* c = part->Connectors[k]) ScriptEngine().UnlinkAll(c);
}
