// Applying events: the values, properties, clicks, keys and page commands a recording holds go
// back into the running board, the recording part being the cause of every change it makes.
#include <cmath>
#include <cstdio>

#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

namespace {

// The event number value listeners hear for a replayed change.
constexpr int kReplayEventId = 210;

// One value of an event or of a payload element.
struct TElem {
    // Says which of Num and Text holds the value; the other one keeps its default.
    bool IsText = false;
    bool IsWhole = false; // an int32 or a pixel byte: written as a plain integer
    double Num = 0.0;
    std::string Text;
};

// Leading blanks, an optional sign, then digits (and for a real a fraction and an exponent) up
// to the first other character; 0 when there are none.
double LeadingNumber(const std::string& s, bool real) {
    // With real set, "  -12.5e3x" gives -12500; without it the scan stops at the point and gives
    // -12.
    size_t k = 0;
    while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
    size_t end = k;
    if (end < s.size() && (s[end] == '+' || s[end] == '-')) ++end;
    // Marks the place after the sign, so that a sign with no digits behind it can be told from a
    // number further down.
    const size_t digits = end;
    while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
    if (real) {
        if (end < s.size() && s[end] == '.') {
            ++end;
            while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        }
        // The exponent is taken in when at least one digit follows it. "7e+" leaves end in front
        // of the e and reads as 7.
        if (end > digits && end < s.size() && (s[end] == 'e' || s[end] == 'E')) {
            size_t e = end + 1;
            if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
            if (e < s.size() && s[e] >= '0' && s[e] <= '9') {
                while (e < s.size() && s[e] >= '0' && s[e] <= '9') ++e;
                end = e;
            }
        }
    }
    if (end == digits) return 0.0;
    // strtod gets the scanned characters and no more, because by itself it also accepts forms such
    // as hexadecimal. "0x1F" therefore reads as 0.
    const double v = std::strtod(s.substr(k, end - k).c_str(), nullptr);
    // A text such as "1e999" overflows to infinity in strtod and becomes 0 here.
    return std::isfinite(v) ? v : 0.0;
}

// Numbers that are not whole get 15 significant digits, which hides the last bits of binary
// rounding: 0.1 + 0.2 becomes "0.3" and 2.0 becomes "2". The longest such text, with sign, point
// and exponent, fits the buffer easily.
std::string NumberText(const TElem& v) {
    if (v.IsWhole) return std::to_string(int64_t(v.Num));
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.15g", v.Num);
    return buf;
}

// Puts a value into element i of the current or next buffer as the cell's type takes it; true
// when the element changed.
bool PutElement(TValData* cell, int32_t i, const TElem& v, bool next) {
    // A negative i turns into a huge size_t, so the upper bound test in each case rejects it as
    // well.
    const size_t k = size_t(i);
    switch (cell->Type) {
    case vtInt: {
        auto& buf = next ? cell->IntNext : cell->IntCur;
        if (k >= buf.size()) return false;
        // Text is scanned as a whole number, so "12.7" gives 12. A number skips the scan and is
        // left to ValDoubleToInt.
        const int32_t n = v.IsText ? ValDoubleToInt(std::trunc(LeadingNumber(v.Text, false))) : ValDoubleToInt(v.Num);
        if (buf[k] == n) return false;
        buf[k] = n;
        return true;
    }
    case vtDouble: {
        auto& buf = next ? cell->DblNext : cell->DblCur;
        if (k >= buf.size()) return false;
        const double n = v.IsText ? LeadingNumber(v.Text, true) : v.Num;
        if (buf[k] == n) return false;
        buf[k] = n;
        return true;
    }
    case vtString: {
        auto& buf = next ? cell->StrNext : cell->StrCur;
        if (k >= buf.size()) return false;
        std::string t = v.IsText ? v.Text : NumberText(v);
        if (buf[k] == t) return false;
        buf[k] = std::move(t);
        return true;
    }
    // Cells of other types are left untouched and count as unchanged.
    default: return false;
    }
}

// Calls f(element position, value) for every element a payload of kind 1, 2, 3 or 7 holds.
template <typename F> void ForEachElement(const TRecArrayData& p, F f) {
    // Counts the stored values across all ranges, while i is the position in the target. Ranges
    // {2, 4, 7, 8} with Ints {10, 20, 30} give the calls (2, 10), (3, 20) and (7, 30).
    size_t at = 0;
    // Ranges holds pairs of a first position and the position after the last; an odd entry left at
    // the end is ignored.
    for (size_t r = 0; r + 1 < p.Ranges.size(); r += 2) {
        for (int32_t i = p.Ranges[r]; i < p.Ranges[r + 1]; ++i, ++at) {
            TElem v;
            switch (p.Kind) {
            case rakInts:
                // When there are fewer values than positions, the walk ends and the remaining
                // positions are not visited.
                if (at >= p.Ints.size()) return;
                v.Num = p.Ints[at];
                v.IsWhole = true;
                break;
            case rakDoubles:
                if (at >= p.Doubles.size()) return;
                v.Num = p.Doubles[at];
                break;
            case rakStrings:
                if (at >= p.Strings.size()) return;
                v.IsText = true;
                v.Text = p.Strings[at];
                break;
            case rakBoard:
                if (at >= p.Bytes.size()) return;
                v.Num = p.Bytes[at];
                v.IsWhole = true;
                break;
            default: return;
            }
            f(i, v);
        }
    }
}

} // namespace

// A payload is loaded when it is first asked for. The result is null for an index outside the
// table, or when loading leaves the slot empty, so callers have to check it. Payloads keeps the
// ownership.
TRecArrayData* TRecObjData::PayloadAt(uint32_t index) {
    if (index >= Payloads.size()) return nullptr;
    if (!Payloads[index]) LoadArraysUpTo(int32_t(index));
    return Payloads[index].get();
}

// The block is the leading run of events that have a target and no wait. Waits of 0, 0, 5, 0 give
// 2, and an event without a target ends the run too. PreparePlayback changes the values of these
// events but not their codes, so ApplyInitialState finds the same block again at the stop.
size_t TRecObjData::InitialBlockEnd() const {
    size_t k = 0;
    while (k < EventList.size() && !EventList[k].Target.IsNone() && RecCode::Wait(EventList[k].Code) == 0) ++k;
    return k;
}

namespace {

// The decoded value of an event: a number, a text or a payload.
struct TDecoded {
    bool IsPayload = false;
    TElem Value;
    // Not owned. It may be null while IsPayload is set, and then no element is written.
    TRecArrayData* Payload = nullptr;
};

} // namespace

// Writes a decoded value into a cell (current buffer: only changes; next buffer: every element
// concerned, flagged written). Returns whether an element changed.
static bool FillCell(TValData* cell, const TDecoded& v, bool next) {
    // Numbers and number payloads make a double cell, texts a string cell (a declared cell
    // keeps its type).
    const bool text = v.IsPayload ? v.Payload && v.Payload->Kind == rakStrings : v.Value.IsText;
    const int want = text ? vtString : vtDouble;
    // want is never vtInt, so an undeclared int cell becomes a double cell here as well. The type
    // has to be settled before put runs, because PutElement picks the buffer by it.
    if (cell->Type != want && !(cell->Flags & vfDeclared)) cell->ConvertType(want);
    bool changed = false;
    auto put = [&](int32_t i, const TElem& e) {
        // Payload positions come from the recording and the cell may have fewer elements now;
        // positions outside it are dropped.
        if (i < 0 || i >= cell->Count) return;
        changed |= PutElement(cell, i, e, next);
        // The flag is set even when the element already held the value: it tells which elements
        // were addressed, not which differ.
        if (next && size_t(i) < cell->Written.size()) cell->Written[size_t(i)] = 1;
    };
    if (v.IsPayload) {
        if (v.Payload) ForEachElement(*v.Payload, put);
    } else {
        // A single value goes to every element, so 5 played into a cell of three elements gives 5,
        // 5, 5.
        for (int32_t i = 0; i < cell->Count; ++i) put(i, v.Value);
    }
    return changed;
}

// Turns the packed type and datum of an event into a value. For doubles, strings and payloads the
// datum is an index; one outside its table gives 0, an empty text or a null payload. Types without
// a case come out as the number 0.
static TDecoded DecodeValue(TRecObjData& r, uint32_t value) {
    TDecoded d;
    const uint32_t datum = RecValue::Datum(value);
    switch (RecValue::Type(value)) {
    // Small integers are stored with 0x10000 added so that negative ones fit an unsigned field:
    // 0x10005 is 5 and 0xFFFF is -1.
    case rvSmallInt: d.Value.Num = double(int32_t(datum) - 0x10000); break;
    case rvDouble: d.Value.Num = datum < r.DoubleTable.size() ? r.DoubleTable[datum] : 0.0; break;
    case rvString:
        d.Value.IsText = true;
        if (datum < r.StringTable.size()) d.Value.Text = r.StringTable[datum];
        break;
    case rvPayload:
        d.IsPayload = true;
        d.Payload = r.PayloadAt(datum);
        break;
    default: break;
    }
    return d;
}

// Works on the current buffer, so the new value counts at once. Listeners are told when at least
// one element really changed.
void TRecObjData::PlayWholeValue(TValData* cell, uint32_t value) {
    if (!cell) return;
    if (FillCell(cell, DecodeValue(*this, value), false)) cell->NotifyChanged(kReplayEventId, Owner);
}

void TRecObjData::PlayValueElements(TValData* cell, uint32_t value) {
    if (!cell) return;
    // FillCell skips the flag of an element that Written has no room for, so the vector must cover
    // the whole cell before the call.
    if (cell->Written.size() < size_t(std::max(cell->Count, 0))) cell->Written.resize(size_t(cell->Count), 0);
    FillCell(cell, DecodeValue(*this, value), true);
    // Taken over at the next commit, as a script's element writes are.
    if (cell->QueueSlot == kValNotQueued) SimMain().QueueChangedValue(cell);
}

// Most cases compare first and leave without any effect when the part already has the value.
// Otherwise they store it and then publish it with the recording part as the cause.
void TRecObjData::PlayProperty(TObj* part, int code, uint32_t value) {
    if (!part) return;
    // A child's saved page entries go back.
    if (RecValue::Type(value) == rvChildState) {
        if (RecValue::Datum(value) < ChildStates.size()) RestoreChildState(ChildStates[RecValue::Datum(value)]);
        return;
    }
    // Each page entry of a child is saved once, before playback first changes it.
    if (PlayingFlag && part->Parent && code <= svMY) SaveChildState(part, code);
    // Number and text are both worked out here because the code decides which one is used. A
    // payload leaves them at 0 and "0"; the data case is the one that looks into payloads.
    const TDecoded d = DecodeValue(*this, value);
    const double num = d.Value.IsText ? LeadingNumber(d.Value.Text, true) : d.Value.Num;
    const std::string text = d.Value.IsText ? d.Value.Text : NumberText(d.Value);
    TObj* cause = Owner;
    switch (code) {
    case svP: {
        // Stepping parts take whole pages. The comparison comes after the rounding, so 2.7 is no
        // change for a part on page 2.
        const double p = part->Settings.StepAnim ? std::floor(num) : num;
        if (p == part->PagePos) break;
        TObj::StorePageNo(part, p);
        TObj::StorePageNoInParent(part);
        TObj::PublishPageNo(part, cause);
        break;
    }
    case svX:
    case svY:
    case svA:
    case svMX:
    case svMY: {
        // A reference to the matching field lets one comparison and one assignment serve all five
        // codes. The field is set before its publish call, so whatever reacts to that call finds
        // the new value.
        double& field = code == svX    ? part->PosX
                        : code == svY  ? part->PosY
                        : code == svA  ? part->Angle
                        : code == svMX ? part->MagX
                                       : part->MagY;
        if (num == field) break;
        field = num;
        switch (code) {
        case svX: TObj::PublishPosX(part, cause); break;
        case svY: TObj::PublishPosY(part, cause); break;
        case svA: TObj::PublishAngle(part, cause); break;
        case svMX: TObj::PublishMagX(part, cause); break;
        default: TObj::PublishMagY(part, cause); break;
        }
        break;
    }
    case svR: {
        const int rate = ValDoubleToInt(num);
        if (rate != part->DrawRate) {
            part->DrawRate = rate;
            TObj::PublishDrawRate(part, cause);
        }
        break;
    }
    case svT:
        if (text != part->Text) {
            part->Text = text;
            TObj::PublishText(part, cause);
        }
        break;
    case svD: {
        if (TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr) {
            int rows = 0, cols = 0;
            std::vector<std::string>* cells = table->GetCells(rows, cols);
            if (!cells) break;
            bool changed = false;
            auto put = [&](int32_t i, const TElem& e) {
                // Payload positions index the flat cell list, which may be shorter now than when
                // the recording was made.
                if (i < 0 || size_t(i) >= cells->size()) return;
                std::string t = e.IsText ? e.Text : NumberText(e);
                if ((*cells)[size_t(i)] != t) {
                    (*cells)[size_t(i)] = std::move(t);
                    changed = true;
                }
            };
            if (d.IsPayload) {
                if (d.Payload) ForEachElement(*d.Payload, put);
            } else {
                for (size_t i = 0; i < cells->size(); ++i) put(int32_t(i), d.Value);
            }
            // If no cell differs, nothing is passed to the relay, nothing is redrawn and no data
            // event fires.
            if (!changed) break;
            RecordingRelay().RecordObjChange(part, svD, cause);
            table->SetDataChanged();
            TObj::SetModified(part, kAllChanged);
            TObj::FireEvent(part, svD);
        } else if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr) {
            // The limit is applied before the comparison: 250000 becomes 100000, and a control
            // already standing there is left alone.
            const int32_t v = ValDoubleToInt(std::clamp(num, -100000.0, 100000.0));
            if (v == control->GetControlValue()) break;
            control->SetControlValue(v);
            RecordingRelay().RecordObjChange(part, svD, cause);
            control->SetImageStale();
            TObj::SetModified(part, kAllChanged);
            TObj::FireEvent(part, svD);
        }
        break;
    }
    case svS: {
        // The page of that name, gone to as a page change.
        std::string name = text;
        const size_t b = name.find_first_not_of(" \t\r\n");
        name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(" \t\r\n") - b + 1);
        const int count = TObj::PageCount(part);
        const int cur = part->PageIndex;
        // The current page is tested before the search. With duplicate names, a part already on
        // one of those pages would otherwise jump to the first of them.
        if (cur >= 0 && cur < count && part->Pages[size_t(cur)].Name == name) break;
        for (int k = 0; k < count; ++k)
            if (part->Pages[size_t(k)].Name == name) {
                // The first page with the name wins; if there is none, the part stays where it is.
                TObj::StorePageNo(part, double(k));
                TObj::StorePageNoInParent(part);
                TObj::PublishPageNo(part, cause);
                break;
            }
        break;
    }
    // A value of exactly 1 passes false and any other number passes true, including the 0 that an
    // unreadable value decodes to.
    case svMouseClick: SimMain().ClickAction(part, num != 1.0, cause); break;
    case svKeyDown:
    case svKeyPress:
    case svKeyUp: SimMain().FireKey(part, code, text, cause); break;
    case svRun:
        SimMain().PlayObj(part, -1, -1);
        RecordingRelay().RecordObjChange(part, code, cause);
        break;
    case svStop:
        SimMain().StopObj(part);
        RecordingRelay().RecordObjChange(part, code, cause);
        break;
    case svGoto:
        SimMain().GoToPage(part, num);
        RecordingRelay().RecordObjChange(part, code, cause);
        break;
    default: break;
    }
}

// Code 0 sets the whole cell at once; other codes write elements that wait for the next commit. A
// cell that no longer exists arrives as null, which both methods ignore.
void TRecObjData::PlayCellEvent(const TRecEvent& e) {
    TValData* cell = e.Target.GetCell();
    if (RecCode::Code(e.Code) == 0)
        PlayWholeValue(cell, e.Value);
    else
        PlayValueElements(cell, e.Value);
}

// Plays the initial block again. After PreparePlayback this block holds the scene as it was at the
// start, so replaying it undoes the playback. StopPlayback clears PlayingFlag beforehand, which
// keeps PlayProperty from saving child entries during the restore.
void TRecObjData::ApplyInitialState() {
    if (EventList.empty()) return;
    std::vector<TObjWatch> parents;
    const size_t end = InitialBlockEnd();
    for (size_t k = 0; k < end && k < EventList.size(); ++k) {
        // Copied, so the event stays usable even if EventList changes while its value is applied.
        const TRecEvent e = EventList[k];
        if (RecCode::IsCell(e.Code)) {
            PlayCellEvent(e);
            continue;
        }
        TObj* part = e.Target.Part();
        const int code = RecCode::Code(e.Code);
        if (!part || code == RecCode::BoardDrawing) continue;
        if (part->Parent && code <= svMY) {
            // Children go back through their parent's page entries, laid out once at the end.
            if (RecValue::Type(e.Value) == rvChildState) PlayProperty(part, code, e.Value);
            bool listed = false;
            // Each parent is noted once, so ten restored children of one parent cost a single
            // layout. The watches are read again at the end and a parent that is gone is skipped.
            for (const TObjWatch& w : parents) listed |= w.Get() == part->Parent;
            if (!listed) parents.emplace_back(part->Parent);
            continue;
        }
        PlayProperty(part, code, e.Value);
    }
    for (const TObjWatch& w : parents)
        if (TObj* parent = w.Get()) TObj::LayoutPage(parent, 0);
}
