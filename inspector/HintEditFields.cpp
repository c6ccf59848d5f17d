/*
 * Turns a part's position, size, magnification, angle, draw rate, name and page into editable
 * text, and applies typed text, steps and menu choices back to the part. Nothing is kept between
 * calls: the part holds all state, and the text passed in is the only other source. Numeric input
 * goes through ReadFieldNumber before anything is changed, so a refused text leaves the part as it
 * was. Changes go mostly through the static setters of TObj, with a publish call after the set
 * where there is one. Stepping works on text alone, so its result still has to be applied to reach
 * the part.
 */
#include "inspector/HintEditFields.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "model/Convert.h"
#include "model/Host.h"
#include "model/Obj.h"

namespace {

// One full turn in radians; up to this size FormatField shows an angle with an extra decimal or
// two.
constexpr double kTwoPi = 6.283185307179586;
// The front of a page's layers (SetPosZ clamps it to the top).
constexpr int kFrontmostLayer = 32000;

// The result is cut to 63 characters if a huge value needs more.
std::string Format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

std::string FormatInt(const char* fmt, int v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Sets both magnifications, then publishes both.
void SetMags(TObj* part, double mx, double my) {
    // Both values are in place before the first publish, so neither publish happens while the part
    // has one new and one old magnification.
    TObj::SetMagX(part, mx);
    TObj::SetMagY(part, my);
    TObj::PublishMagX(part, nullptr);
    TObj::PublishMagY(part, nullptr);
}

// The publish call is handed the part but not the value, so the set has to come first. The same
// holds for the three helpers below.
void SetMagXPublished(TObj* part, double v) {
    TObj::SetMagX(part, v);
    TObj::PublishMagX(part, nullptr);
}

void SetMagYPublished(TObj* part, double v) {
    TObj::SetMagY(part, v);
    TObj::PublishMagY(part, nullptr);
}

void SetAnglePublished(TObj* part, double v) {
    TObj::SetAngle(part, v);
    TObj::PublishAngle(part, nullptr);
}

void SetDrawRatePublished(TObj* part, int v) {
    TObj::SetDrawRate(part, v);
    TObj::PublishDrawRate(part, nullptr);
}

std::string Trim(const std::string& s) {
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes of non-ASCII names can be. The second loop stops at a, so an all-blank text gives an
    // empty string.
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Gives an index that is valid for the page count, or 0 when there are no pages; callers that
// index Pages must rule out that last case themselves.
int CurrentPage(TObj* part) {
    const int n = TObj::PageCount(part);
    if (n <= 0) return 0;
    int p = part->PageIndex;
    // With PageIndex out of range the page comes from the position instead, e.g. 2.7 gives page 2,
    // and the return line then clamps it to 0..n-1.
    if (p < 0 || p >= n) p = int(std::floor(part->PagePos));
    return p < 0 ? 0 : (p >= n ? n - 1 : p);
}

} // namespace

bool FieldNeedsParent(THintField f) {
    return f == hfPosZ || f == hfWidth || f == hfHeight || f == hfMagX || f == hfMagY;
}

std::string FormatField(THintField f, TObj* part, bool radians) {
    switch (f) {
    case hfPosX: return Format("%7.1f", part->PosX);
    case hfPosY: return Format("%7.1f", part->PosY);
    case hfPosZ: return FormatInt("%4d", TObj::GetPosZ(part, -1));
    // A child shows its magnified size, e.g. 200 at magnification 1.5 shows 300.0; a part without
    // parent shows its plain size.
    case hfWidth: return Format("%7.1f", part->Parent ? part->Width * part->MagX : double(part->Width));
    case hfHeight: return Format("%7.1f", part->Parent ? part->Height * part->MagY : double(part->Height));
    case hfMagX: return Format("%4.1f", part->MagX);
    case hfMagY: return Format("%4.1f", part->MagY);
    case hfAngle: {
        const bool small = std::fabs(part->Angle) <= kTwoPi;
        // The tiny addition keeps a rounding residue such as -1e-12 from being shown as "-0.000".
        // It is far below the decimals shown.
        if (radians) return Format(small ? "%6.3f" : "%6.2f", part->Angle + 1e-10);
        return Format(small ? "%6.1f" : "%6.0f", part->Angle * 180.0 / std::numbers::pi + 1e-10);
    }
    case hfDrawRate: return FormatInt("%4d", part->DrawRate);
    default: return {};
    }
}

bool ReadFieldNumber(const std::string& text, double& value) {
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers while "." and "-" are
    // refused.
    size_t digits = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    // An exponent counts only when digits follow it.
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // Looks ahead with j and moves i only once a digit is found, so "2e" and "2e+" both read
        // as 2.
        size_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < n && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    // Only the scanned characters reach strtod, which would otherwise also accept forms such as
    // "0x10" or "inf"; here "0x10" reads as 0.
    const std::string number = text.substr(start, i - start);
    const double v = std::strtod(number.c_str(), nullptr);
    // An overflow such as "1e999" comes back as infinity and is refused; value is written only on
    // success.
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

bool ApplyFieldText(THintField f, TObj* part, const std::string& text, bool radians) {
    if (!part) return false;
    double v = 0;
    if (!ReadFieldNumber(text, v)) return false;
    // Checked before the switch, so the size and layer cases can rely on a parent being there.
    if (FieldNeedsParent(f) && !part->Parent) return false;
    switch (f) {
    case hfPosX:
        TObj::SetPosX(part, v);
        TObj::PublishPosX(part, nullptr);
        break;
    case hfPosY:
        TObj::SetPosY(part, v);
        TObj::PublishPosY(part, nullptr);
        break;
    case hfPosZ:
        // Rounds to the nearest layer, halves upward: 2.5 gives 3. The clamp comes first because
        // converting a double outside the int range is undefined.
        TObj::SetPosZ(part, -1, int(std::floor(std::clamp(v, -1e9, 1e9) + 0.5)));
        break;
    case hfWidth:
        // A part of zero size has no magnification that would yield the typed width, and the
        // division below needs a nonzero divisor.
        if (part->Width == 0) return false;
        // Inverts what FormatField shows: 300 typed for a part 200 wide sets magnification 1.5.
        // Width itself stays unchanged.
        TObj::SetMagX(part, v / part->Width);
        break;
    case hfHeight:
        if (part->Height == 0) return false;
        TObj::SetMagY(part, v / part->Height);
        break;
    case hfDrawRate:
        // Out-of-range input is limited rather than refused, and fractions are dropped: 300 gives
        // 255, 127.9 gives 127.
        SetDrawRatePublished(part, int(std::clamp(v, 0.0, 255.0)));
        break;
    case hfMagX: SetMagXPublished(part, v); break;
    case hfMagY: SetMagYPublished(part, v); break;
    // The part holds its angle in radians, so degrees are converted here.
    case hfAngle: SetAnglePublished(part, radians ? v : v * std::numbers::pi / 180.0); break;
    default: return false;
    }
    return true;
}

bool StepFieldText(THintField f, const std::string& text, bool up, bool ctrl, bool shift, std::string& result) {
    double v = 0;
    if (!ReadFieldNumber(text, v)) return false;
    double step = 1;
    if (const size_t dot = text.find('.'); dot != std::string::npos) {
        // Digits shown after the point: the step is one unit of the last but one of them.
        size_t d = 0;
        while (dot + 1 + d < text.size() && std::isdigit(static_cast<unsigned char>(text[dot + 1 + d]))) ++d;
        // "12.34" has two digits, giving step 0.1; "12.3" has one, giving step 1.
        step = std::pow(0.1, double(d) - 1.0);
    }
    if (ctrl) step *= 0.1;
    // Placed after the ctrl scaling and before the shift scaling: a magnification steps by 0.1
    // with or without ctrl, and by 1 with shift.
    if (f == hfMagX || f == hfMagY) step = 0.1;
    if (shift) step *= 10;
    // Snaps to a multiple of the step before moving, so the step must be final here. "12.34" up
    // snaps to 12.3 and gives 12.4; "12.3" up snaps to 12 and gives 13.
    v = std::floor(v / step + 0.5) * step;
    v += up ? step : -step;
    char buf[64];
    // Fifteen significant digits hide the binary residue of steps like 0.1, so the text reads 12.4
    // and not a long fraction.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    result = buf;
    return true;
}

void ApplyMenuItem(THintMenuItem item, TObj* part) {
    if (!part) return;
    const bool child = part->Parent != nullptr;
    const double deg = std::numbers::pi / 180.0;
    switch (item) {
    case hmPosXY0:
        TObj::SetPosX(part, 0);
        TObj::SetPosY(part, 0);
        TObj::PublishPosX(part, nullptr);
        TObj::PublishPosY(part, nullptr);
        break;
    case hmPosXYX:
        TObj::SetPosX(part, 0);
        TObj::PublishPosX(part, nullptr);
        break;
    case hmPosXYY:
        TObj::SetPosY(part, 0);
        TObj::PublishPosY(part, nullptr);
        break;
    case hmZFrontmost: if (child) TObj::SetPosZ(part, -1, kFrontmostLayer); break;
    case hmZBackmost: if (child) TObj::SetPosZ(part, -1, 0); break;
    case hmZForward: if (child) TObj::SetPosZ(part, -1, TObj::GetPosZ(part, -1) + 1); break;
    case hmZBackward: if (child) TObj::SetPosZ(part, -1, TObj::GetPosZ(part, -1) - 1); break;
    // The All items differ from the plain ones only in passing -2 instead of -1 as the second
    // argument of SetPosZ.
    case hmZFrontmostAll: if (child) TObj::SetPosZ(part, -2, kFrontmostLayer); break;
    case hmZBackmostAll: if (child) TObj::SetPosZ(part, -2, 0); break;
    case hmMagXY1: if (child) SetMags(part, 1, 1); break;
    case hmMagXYM2: if (child) SetMags(part, part->MagX * 2, part->MagY * 2); break;
    case hmMagXYD2: if (child) SetMags(part, part->MagX * 0.5, part->MagY * 0.5); break;
    case hmMagX1: if (child) SetMagXPublished(part, 1); break;
    case hmMagXM2: if (child) SetMagXPublished(part, part->MagX * 2); break;
    case hmMagXD2: if (child) SetMagXPublished(part, part->MagX * 0.5); break;
    case hmMagXRev: if (child) SetMagXPublished(part, -part->MagX); break;
    case hmMagXSameY: if (child) SetMagXPublished(part, part->MagY); break;
    case hmMagY1: if (child) SetMagYPublished(part, 1); break;
    case hmMagYM2: if (child) SetMagYPublished(part, part->MagY * 2); break;
    case hmMagYD2: if (child) SetMagYPublished(part, part->MagY * 0.5); break;
    case hmMagYRev: if (child) SetMagYPublished(part, -part->MagY); break;
    case hmMagYSameX: if (child) SetMagYPublished(part, part->MagX); break;
    case hmAngle0: SetAnglePublished(part, 0); break;
    // Left turns add to the angle and right turns subtract, starting from the part's present
    // angle; the sum is passed on without being reduced to one turn.
    case hmAngleLeft15: SetAnglePublished(part, part->Angle + 15 * deg); break;
    case hmAngleLeft45: SetAnglePublished(part, part->Angle + 45 * deg); break;
    case hmAngleLeft90: SetAnglePublished(part, part->Angle + 90 * deg); break;
    case hmAngleLeft180: SetAnglePublished(part, part->Angle + 180 * deg); break;
    case hmAngleLeft360: SetAnglePublished(part, part->Angle + 360 * deg); break;
    case hmAngleRight15: SetAnglePublished(part, part->Angle - 15 * deg); break;
    case hmAngleRight45: SetAnglePublished(part, part->Angle - 45 * deg); break;
    case hmAngleRight90: SetAnglePublished(part, part->Angle - 90 * deg); break;
    case hmAngleRight180: SetAnglePublished(part, part->Angle - 180 * deg); break;
    case hmAngleRight360: SetAnglePublished(part, part->Angle - 360 * deg); break;
    case hmTr255: SetDrawRatePublished(part, 255); break;
    case hmTr192: SetDrawRatePublished(part, 192); break;
    case hmTr128: SetDrawRatePublished(part, 128); break;
    case hmTr64: SetDrawRatePublished(part, 64); break;
    case hmTr0: SetDrawRatePublished(part, 0); break;
    }
}

bool ApplyFlag(TObj* part, int which, bool on) {
    if (!part) return false;
    // Any value of which other than 0 and 1 selects Clip. The reference lets the comparison and
    // the plain write below share one path.
    bool& flag = which == 0 ? part->Lock : (which == 1 ? part->Local : part->Clip);
    if (flag == on) return false;
    // Lock is changed through its setter, while Local and Clip are written directly.
    if (which == 0) TObj::SetLock(part, on);
    else flag = on;
    // The new bits are joined to the present ChangeFlags, so changes already marked stay marked.
    // An unchanged flag returned earlier and marks nothing.
    TObj::SetModified(part, uint8_t(part->ChangeFlags | kAllChanged));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Name and page lists

namespace {

// The children of part on its current page, in layer order.
std::vector<TObj*> ChildrenOnPage(TObj* part) {
    std::vector<TObj*> out;
    if (TPageEntryList* list = TObj::PageList(part, part->PageIndex))
        for (const auto& e : *list)
            if (e && e->Child) out.push_back(e->Child);
    return out;
}

} // namespace

std::vector<std::pair<std::string, TObj*>> NameListRows(TObj* part) {
    std::vector<std::pair<std::string, TObj*>> rows;
    if (!part) return rows;
    std::vector<TObj*> chain;
    // Climbs from the parent upward and inserts at the front, which leaves the root first.
    for (TObj* p = part->Parent; p; p = p->Parent) chain.insert(chain.begin(), p);
    size_t depth = 0;
    for (TObj* a : chain) rows.emplace_back(std::string(depth++, ' ') + a->Name, a);
    if (!part->Parent) {
        rows.emplace_back(part->Name, part);
        for (TObj* c : ChildrenOnPage(part)) rows.emplace_back(" " + c->Name, c);
        return rows;
    }
    // Here depth equals the number of ancestors. For root > A > part the indents are 0, 1 and 2,
    // and the part's children get 3. A part that is not on its parent's current page gets no row,
    // and neither do its children.
    for (TObj* sibling : ChildrenOnPage(part->Parent)) {
        rows.emplace_back(std::string(depth, ' ') + sibling->Name, sibling);
        if (sibling == part)
            for (TObj* c : ChildrenOnPage(part)) rows.emplace_back(std::string(depth + 1, ' ') + c->Name, c);
    }
    return rows;
}

std::string IndentedName(TObj* part) {
    size_t depth = 0;
    for (TObj* p = part->Parent; p; p = p->Parent) ++depth;
    return std::string(depth, ' ') + part->Name;
}

// Only works out the name; the target is not renamed here.
std::string RenameText(TObj* target, const std::string& typed) {
    const std::string text = Trim(typed);
    if (!target || text.empty() || text == target->Name) return {};
    const std::string clean = ValidateObjName(text, true);
    std::string unique = TObj::MakeUniqueName(target, clean, false);
    // Cleaning or making unique can lead back to the present name, which also counts as no change.
    return unique == target->Name ? std::string() : unique;
}

std::string PageRowText(TObj* part, int page) {
    const int n = TObj::PageCount(part);
    // An out-of-range page gives an empty name but still a row, e.g. "7/5:".
    const std::string name = page >= 0 && page < n ? part->Pages[size_t(page)].Name : std::string();
    return std::to_string(page) + "/" + std::to_string(n) + ":" + name;
}

std::string PageBoxText(TObj* part) {
    const int n = TObj::PageCount(part);
    const int cur = CurrentPage(part);
    if (part->PagePos == std::floor(part->PagePos)) return PageRowText(part, cur);
    // Without pages cur is 0 and n is 0, so this test keeps Pages from being indexed.
    const std::string name = cur < n ? part->Pages[size_t(cur)].Name : std::string();
    return Format("%.2f", part->PagePos) + "/" + std::to_string(n) + ":" + name;
}

void ApplyPageText(TObj* part, const std::string& typed) {
    if (!part || TObj::PageCount(part) <= 0) return;
    const std::string text = Trim(typed);
    std::string name;
    bool rename = false;
    if (!text.empty() && (text[0] == '.' || std::isdigit(static_cast<unsigned char>(text[0])))) {
        double p = 0;
        // Reading stops at the slash, so "3/5:Intro" moves to 3 and the page count is ignored. A
        // lone "." is no number and moves nowhere.
        if (ReadFieldNumber(text, p)) TObj::SetPageNo(part, p);
        // Without a colon the text only moves; with nothing after the colon the name becomes
        // empty.
        if (const size_t colon = text.find(':'); colon != std::string::npos) {
            name = text.substr(colon + 1);
            rename = true;
        }
    } else {
        // Blank text also comes here and empties the current page's name.
        name = text;
        rename = true;
    }
    if (!rename) return;
    // Asked after the move, so the name goes to the page that is current by then. The page count
    // test at the top keeps the index from standing for no page.
    const int cur = CurrentPage(part);
    // Entering the box's own text again ends here, without marking the part as modified.
    if (part->Pages[size_t(cur)].Name == name) return;
    part->Pages[size_t(cur)].Name = name;
    TObj::SetModified(part, uint8_t(part->ChangeFlags | kAllChanged));
    TObj::PublishPageName(part, nullptr);
}
