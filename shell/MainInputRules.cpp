/*
 * Answers mouse questions from geometry, the part tree and pixel data alone, so every result
 * follows from the arguments. The grab code compares a point with two centred boxes; the clickable
 * part is found by climbing Parent links from the part under the mouse. The probe distance scans a
 * picture's alpha, and the hint is put together from names, page numbers and memos.
 */
#include "shell/MainInputRules.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "model/Image.h"
#include "model/Obj.h"

namespace {

// Truncation towards zero into an int, saturating far outside any part size.
int TruncSat(double v) {
    // NaN fails to equal itself and becomes 0; the limits below keep the cast in int's range,
    // outside which it is undefined.
    if (!(v == v)) return 0;
    if (v > 1e9) return 1000000000;
    if (v < -1e9) return -1000000000;
    return int(std::trunc(v));
}

struct TIntRect {
    int Left, Top, Right, Bottom;
};

// A rectangle of size s x t centred on the origin as the grab rules place it.
TIntRect Centred(int s, int t) {
    TIntRect r;
    // An odd size puts its extra unit right and below: 5 gives -2 to 3.
    r.Left = -(s / 2);
    r.Top = -(t / 2);
    r.Right = r.Left + s;
    r.Bottom = r.Top + t;
    return r;
}

// Read as unsigned, UTF-8 bytes from 128 up count as text; as negative chars they would pass for
// blanks.
bool Blank(const std::string& s) {
    for (unsigned char c : s)
        if (c > 32) return false;
    return true;
}

} // namespace

int GrabCodeAt(double x, double y, int w, int h, int handleW, int handleH, double ux, double uy) {
    const double hw = handleW * ux, hh = handleH * uy;
    // S is the body, half a handle inside the frame: width 100 with handles of 8 units gives -46
    // to 46.
    int s = TruncSat(w - hw), t = TruncSat(h - hh);
    if (s < 0) s = 0;
    if (t < 0) t = 0;
    const TIntRect S = Centred(s, t);
    // H keeps at least a handle's size on small parts. Width and height 10 with handles of 8 give
    // S -1 to 1 and H -4 to 4; (-3, -2) lies between them, 2 beyond S's left and 1 above its top,
    // so the left edge (3) wins.
    const TIntRect H = Centred(s < hw ? TruncSat(hw) : s, t < hh ? TruncSat(hh) : t);

    if (S.Left < x && x < S.Right) {
        if (y <= S.Top) return 8;
        if (y >= S.Bottom) return 9;
        return 1;
    }
    if (x <= S.Left) {
        if (S.Top < y && y < S.Bottom) return 3;
        if (y <= S.Top) {
            if (y < H.Top) return x < H.Left ? 2 : 8;
            if (x < H.Left) return 3;
            return std::fabs(x - S.Left) > std::fabs(y - S.Top) ? 3 : 8;
        }
        if (y > H.Bottom) return x < H.Left ? 4 : 9;
        if (x < H.Left) return 3;
        return std::fabs(x - S.Left) > std::fabs(y - S.Bottom) ? 3 : 9;
    }
    // x >= S.Right: the mirror image.
    if (S.Top < y && y < S.Bottom) return 6;
    if (y <= S.Top) {
        if (y < H.Top) return x > H.Right ? 5 : 8;
        if (x > H.Right) return 6;
        return std::fabs(x - S.Right) > std::fabs(y - S.Top) ? 6 : 8;
    }
    if (y > H.Bottom) return x > H.Right ? 7 : 9;
    if (x > H.Right) return 6;
    return std::fabs(x - S.Right) > std::fabs(y - S.Bottom) ? 6 : 9;
}

TObj* FindClickableObjRule(TObj* context, TObj* part, TObj* focus, bool boardMode, bool editMode,
                           bool windowDragsWhole) {
    if (!part) return nullptr;
    if (focus && focus != context && TObj::Contains(focus, part) && context && TObj::Contains(context, focus)) {
        for (TObj* p = part; p; p = p->Parent) {
            if (p == focus) return p;
            // Only a direct child of focus can win here; from anything deeper the climb goes on,
            // ending at focus itself if that child does not qualify.
            if (p->Parent == focus && (p->Settings.MouseDragMode() != 0 || p->Settings.MouseModes != 0 || editMode))
                return p;
        }
        return nullptr;
    }
    if (KindHas(part, kfValueDrag)) return part;
    const bool rootChildrenFixed = !boardMode && context && !context->Parent && windowDragsWhole;
    for (TObj* p = part; p && p != context; p = p->Parent) {
        int d = editMode ? 4 : p->Settings.MouseDragMode();
        // This also overrides the 4 of edit mode; parts with MouseModes still take the mouse.
        if (rootChildrenFixed) d = 0;
        // Click modes count at any depth below context, dragging only for its direct children.
        if (p->Settings.MouseModes != 0) return p;
        if (p->Parent == context && d != 0) return p;
    }
    return nullptr;
}

int ProbeDistance(const TImg& img, int cx, int cy) {
    if (img.IsEmpty()) return 10000;
    if (cx >= 0 && cy >= 0 && cx < img.Width && cy < img.Height && (img.At(cx, cy) >> 24) != 0) return 0;
    // The start value is also a cap: a pixel 100 or more away reads as none, one 3 across and 4
    // down gives 25.
    int best = 10000;
    for (int y = 0; y < img.Height; ++y) {
        const uint32_t* row = img.Row(y);
        const int dy = y - cy;
        for (int x = 0; x < img.Width; ++x) {
            if ((row[x] >> 24) == 0) continue;
            const int dx = x - cx;
            const int d = dx * dx + dy * dy;
            if (d < best) best = d;
        }
    }
    return best;
}

std::string HoverHintText(TObj* part, TObj* root, bool boardMode) {
    if (!part) {
        if (boardMode || !root || Blank(root->Memo)) return std::string();
        return "【" + root->Name + "】\n" + root->Memo;
    }
    const bool isRoot = !part->Parent;
    const std::string name = isRoot ? TObj::GetPathName(part) : TObj::GetRelPathName(part);
    if (const TKindInfo* kind = KindInfoOf(part); kind && kind->FixedHint) {
        const std::string kOnlyThere = kind->FixedHint;
        if (isRoot) return kOnlyThere;
        return "【" + name + "】\n" + kOnlyThere;
    }
    std::string text = "【" + name + "】";
    const size_t pages = part->Pages.size();
    if (pages > 1) {
        text += '(';
        text += std::to_string(part->PageIndex);
        text += '/';
        text += std::to_string(pages);
        text += ')';
    }
    text += "\n";
    // The name line and its line break stay even without a memo.
    if (!Blank(part->Memo)) text += part->Memo;
    return text;
}
