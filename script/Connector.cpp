/*
 * Frees a connector's link list, finds a sibling part's connector by id on the current page, and
 * derives the board position from the owner's placement.
 */
#include "script/Connector.h"

#include <cmath>

#include "store/Obj.h"

TConnector::~TConnector() { delete Links; }

TConnector* TConnector::FindById(int32_t id) const {
    if (!Owner || !Owner->Parent) return nullptr;
    TObj* parent = Owner->Parent;
    if (parent->PageIndex < 0 || size_t(parent->PageIndex) >= parent->Pages.size()) return nullptr;
    const TPage& page = parent->Pages[size_t(parent->PageIndex)];
    if (!page.Entries) return nullptr;
    for (const auto& e : *page.Entries) {
        TObj* part = e ? e->Child : nullptr;
        if (!part || part == Owner) continue;
        for (TConnector* c : part->Connectors)
            if (c && c->Id == id) return c;
    }
    return nullptr;
}

void TConnector::UpdatePos() {
    if (!Owner) return;
    double u = LocalX * Owner->MagX;
    double v = LocalY * Owner->MagY;
    if (Owner->Angle == 0.0) {
        BoardX = u + Owner->PosX;
        BoardY = v - Owner->PosY;
    } else {
        // Board y points down, so PosY is subtracted: at unit magnification and Angle pi/2, local
        // (1, 0) lands at (PosX, -PosY - 1), above the centre.
        double c = std::cos(Owner->Angle), s = std::sin(Owner->Angle);
        BoardX = u * c + v * s + Owner->PosX;
        BoardY = -u * s + v * c - Owner->PosY;
    }
}
