// Changes of a part from the board's popup menu: layer order, transparency, rotation,
// magnification and mirroring, baking magnification and rotation into the internal size, and
// resizing through the resize dialog. The items post main-window command 29 (the part and the
// item), so that the change runs outside the menu's event; the scale keys post command 34.
#pragma once

#include <cstdint>

class TObj;
class TQVExeDM;

// The popup items that change a part (the value of command 29).
enum TChangeItem : int {
    ciNone = 0,
    ciZMF,      // frontmost layer on the current page
    ciZMB,      // backmost layer on the current page
    ciZF,       // one layer forward
    ciZB,       // one layer back
    ciZMFAll,   // frontmost on every page
    ciZMBAll,   // backmost on every page
    ciTr100,    // DrawRate 255
    ciTr75,     // 192
    ciTr50,     // 128
    ciTr25,     // 64
    ciTr0,      // 0
    ciMag1AndAngle0,
    ciAngle0,
    ciLeft15, ciLeft45, ciLeft90, ciLeft180, ciLeft360,
    ciRight15, ciRight45, ciRight90, ciRight180, ciRight360,
    ciApplyMagAndAngle,
    ciMag1,
    ciMag2,
    ciMag05,
    ciMagH,
    ciMagV,
    ciApplyMag,
    ciResizeUsedRect,
    ciCount
};

// The part the change items act on: the run-time focus part when it lies inside the board,
// else the part of the object edit window the popup is open in, else the board part.
TObj* ChangeWorkPart(TQVExeDM& dm);
// An item chosen: posts command 29 for the work part (the resize item asks the resize dialog
// first and posts only when it was confirmed).
void ChangeMItemClick(TQVExeDM& dm, int item);
// Command 29: the item applied to the part (nothing without a part).
void ApplyChangeMItem(TQVExeDM& dm, int item, TObj* part);
// Command 34 (item: TApplyScaleItem): magnification, or magnification and rotation, baked
// into the internal size of the focus part (else the popup's part), or the resize dialog; the
// board part itself is left alone.
void ApplyMagToObj(TQVExeDM& dm, int item);
