// Finishing a recording: the trailing wait, the initial-state block in front of the events, the
// recorded subtree and board put back as they were, payloads reduced to what changes and
// renumbered, and the script text.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

void TRecObjData::StopRecording() {
    if (!RecordingFlag) return;
    // Off the recorder list; the sound recorded alongside becomes a child part.
    RecordingFlag = false;
    Media().StopSoundForRec(Owner);
    RecordingRelay().RemoveRecorder(Owner);
    int32_t soundMs = 0;
    TObj* sound = Media().FinishSoundForRec(Owner, soundMs);
    const bool wasEmpty = IsEmpty();
    // The trailing wait: 25 ticks after the last event, or one after the sound ends.
    const int64_t length = int64_t(LastEventTick) - StartTick;
    int64_t w = RecState == rsArmed ? 1 : length + 25;
    if (sound) w = std::max<int64_t>(w, soundMs / 10 + 1);
    w -= length;
    if (w > 0) EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(std::min<int64_t>(w, INT32_MAX))});
    PrependInitialState();
    PackArrays();
    Snapshot.reset();
    BoardPixels = TBoardPixels();
    PageCopies.clear();
    PageOriginals.clear();
    // The recorded cells and properties as they were before recording.
    ApplyInitialState();
    // The script text (and its length) and the drawing area.
    ScriptText = ToScript();
    UpdateDrawingArea();
    // Nothing recorded: an empty recording. A short one pauses at its end.
    if (wasEmpty && !sound) {
        EventList.clear();
        ScriptText.clear();
    } else if (TotalTicks < 100) {
        TObj::SetMagY(Owner, -std::fabs(Owner->MagY));
    }
}

TValData* TRecObjData::FindCellByName(TObj* part, const std::string& name) {
    if (!part) return nullptr;
    const auto& vt = part->ValTable;
    for (size_t k = 0; k + 1 < vt.size(); k += 2)
        if (IsOwnVariableEntry(vt[k].Flags) && vt[k].Text == name) return static_cast<TValData*>(vt[k + 1].Holder);
    return nullptr;
}

namespace {

// The snapshot's parts by their path below its root ("" the root, else names each followed by
// "/").
void IndexSnapshot(TObj* part, TObj* root, std::map<std::string, TObj*>& index) {
    if (!part) return;
    index.emplace(TObj::GetPathBelow(part, root), part);
    for (TObj* c : part->Children) IndexSnapshot(c, root, index);
}

TObj* SnapshotPartOf(TObj* live, TObj* root, const std::map<std::string, TObj*>& index) {
    if (!live || !root) return nullptr;
    if (live != root && !TObj::Contains(root, live)) return nullptr;
    auto it = index.find(TObj::GetPathBelow(live, root));
    return it == index.end() ? nullptr : it->second;
}

} // namespace

void TRecObjData::PrependInitialState() {
    TObj* root = TargetRoot.Get();
    if (!root) return;
    BindTargets();
    std::map<std::string, TObj*> index;
    IndexSnapshot(Snapshot.get(), Snapshot.get(), index);
    // What the recording touched, in order of first occurrence.
    struct TCellSeen {
        TValData* Cell;
        TObj* Owner;
        TValData* Snap;
    };
    struct TPartSeen {
        TObj* Part;
        TObj* Snap;
        std::vector<int> Codes;
    };
    std::vector<TCellSeen> cells;
    std::set<const TValData*> cellSeen;
    std::vector<TPartSeen> parts;
    std::map<TObj*, size_t> partAt;
    std::set<std::tuple<TObj*, int, uint32_t>> entriesDone;
    bool board = false;
    for (TRecEvent& e : EventList) {
        if (e.Target.IsNone()) continue;
        if (RecCode::IsCell(e.Code)) {
            TValData* cell = e.Target.GetCell();
            if (!cell || !cellSeen.insert(cell).second) continue;
            TObj* owner = e.Target.Part();
            TObj* snapOwner = SnapshotPartOf(owner, root, index);
            cells.push_back({cell, owner, FindCellByName(snapOwner, GetValueName(cell))});
            continue;
        }
        const int code = RecCode::Code(e.Code);
        if (code == RecCode::BoardDrawing) {
            board = true;
            continue;
        }
        TObj* part = e.Target.Part();
        if (!part || code >= 16) continue;
        auto [it, first] = partAt.emplace(part, parts.size());
        if (first) parts.push_back({part, SnapshotPartOf(part, root, index), {}});
        TPartSeen& seen = parts[it->second];
        if (std::find(seen.Codes.begin(), seen.Codes.end(), code) == seen.Codes.end()) seen.Codes.push_back(code);
        const uint32_t page = RecCode::Page(e.Code);
        if (page != RecCode::NoPage) {
            e.Code |= RecCode::NoPage << 8;
            if (entriesDone.emplace(part, code, page).second) CopyPageEntryField(part, seen.Snap, page, code, e.Value);
        }
    }
    // The block: cells first, then each part's codes.
    std::vector<TRecEvent> block;
    for (const TCellSeen& c : cells)
        if (c.Snap) block.push_back(TRecEvent{TRecTarget::OfCell(c.Cell, c.Owner), RecCode::CellBit, SnapshotValue(c.Snap)});
    for (const TPartSeen& p : parts)
        for (int code : p.Codes) {
            uint32_t value;
            if (p.Snap)
                value = EncodeProperty(p.Snap, code);
            else if (code == svR)
                value = RecValue::Make(rvSmallInt, 0x10000); // a part made while recording: invisible
            else
                value = EncodeProperty(p.Part, code);
            block.push_back(TRecEvent{TRecTarget::OfPart(p.Part), uint32_t(code) | (RecCode::NoPage << 8), value});
        }
    if (!block.empty()) {
        block.insert(block.end(), std::make_move_iterator(EventList.begin()), std::make_move_iterator(EventList.end()));
        EventList = std::move(block);
    }
    PruneArrayEvents();
    if (board) ApplyOriginalDrawings();
}

void TRecObjData::CopyPageEntryField(TObj* part, TObj* snap, uint32_t page, int code, uint32_t value) {
    TObj* parent = part ? part->Parent : nullptr;
    if (!parent || int64_t(page) >= TObj::PageCount(parent)) return;
    TPageEntry* e = TObj::FindPageEntry(part, int(page));
    if (!e) return;
    double v = 0.0;
    bool fromValue = true;
    if (snap && !snap->Parent) {
        // The copy of the recorded root itself: its own values.
        fromValue = false;
        switch (code) {
        case svP: v = snap->PagePos; break;
        case svX: v = snap->PosX; break;
        case svY: v = snap->PosY; break;
        case svR: v = snap->DrawRate; break;
        case svA: v = snap->Angle; break;
        case svMX: v = TObj::GetMagX(snap); break;
        case svMY: v = TObj::GetMagY(snap); break;
        default: return;
        }
    } else if (snap && snap->Parent && int64_t(page) < TObj::PageCount(snap->Parent)) {
        const TPageEntry* s = TObj::FindPageEntry(snap, int(page));
        if (!s) {
            if (code == svR) e->DrawRate = 1;
            return;
        }
        fromValue = false;
        switch (code) {
        case svP: v = s->ChildPagePos; break;
        case svX: v = s->PosX; break;
        case svY: v = s->PosY; break;
        case svR: v = s->DrawRate; break;
        case svA: v = s->Angle; break;
        case svMX: v = s->MagX; break;
        case svMY: v = s->MagY; break;
        default: return;
        }
    }
    if (fromValue) {
        const uint32_t datum = RecValue::Datum(value);
        if (RecValue::Type(value) == rvSmallInt)
            v = double(int32_t(datum) - 0x10000);
        else if (RecValue::Type(value) == rvDouble && datum < DoubleTable.size())
            v = DoubleTable[datum];
        if (code == svR) v = snap ? std::trunc(v) : 1.0;
    }
    switch (code) {
    case svP: e->ChildPagePos = v; break;
    case svX: e->PosX = v; break;
    case svY: e->PosY = v; break;
    case svR: e->DrawRate = std::clamp(ValDoubleToInt(v), 0, 255); break;
    case svA: e->Angle = v; break;
    case svMX: e->MagX = v; break;
    case svMY: e->MagY = v; break;
    default: break;
    }
}

void TRecObjData::ApplyOriginalDrawings() {
    // The page in hand keeps its copy.
    if (BoardPixels.Page >= 0 && BoardPixels.Dirty) {
        BoardPixels.Dirty = false;
        PageCopies[BoardPixels.Page] = BoardPixels.Pixels;
    }
    for (auto& [page, original] : PageOriginals) {
        if (original.Empty()) continue;
        // A raster that differs from the original exactly where recorded drawing touched it.
        TBoardPixels touched;
        touched.Pixels = original;
        uint8_t* px = touched.Pixels.Data();
        const uint8_t* org = original.Data();
        const int64_t n = int64_t(original.Count());
        bool any = false;
        for (const TRecEvent& e : EventList) {
            if (e.Target.IsNone() || RecCode::IsCell(e.Code) || RecCode::Code(e.Code) != RecCode::BoardDrawing ||
                int32_t(RecCode::Page(e.Code)) != page || RecValue::Type(e.Value) != rvPayload)
                continue;
            const TRecArrayData* p = PayloadAt(RecValue::Datum(e.Value));
            if (!p || p->Kind != rakBoard) continue;
            any = true;
            if (p->BoardWidth() != original.Width || p->BoardHeight() != original.Height) {
                for (int64_t k = 0; k < n; ++k) px[k] = uint8_t(~org[k]);
                continue;
            }
            for (size_t r = 2; r + 1 < p->Ranges.size(); r += 2)
                for (int64_t i = int64_t(p->Ranges[r]) - 4; i < int64_t(p->Ranges[r + 1]) - 4; ++i)
                    if (i >= 0 && i < n) px[i] = uint8_t(~org[i]);
        }
        if (!any) continue;
        // The original pixels wherever recording changed them go back on the page.
        TRecArrayData back;
        if (back.DiffBoard(touched, original.Width, original.Height, nullptr, org) != 0) PlayBoardPixels(page, back, false);
    }
}

namespace {

// Grows the expanded state so that a payload's elements beyond its end are compared too.
void GrowState(TRecArrayData& state, const TRecArrayData& p) {
    const int32_t need = p.MaxEnd();
    if (p.Kind != state.Kind || need <= state.MaxEnd()) return;
    switch (state.Kind) {
    case rakInts: state.Ints.resize(size_t(need), 0); break;
    case rakDoubles: state.Doubles.resize(size_t(need), 0.0); break;
    case rakStrings: state.Strings.resize(size_t(need)); break;
    default: return;
    }
    state.Touched.resize(size_t(need), 0);
    state.Ranges = {0, need};
}

// The values a payload holds at its element positions go into the expanded state (grown when
// they reach beyond it) and are flagged touched there where they differ.
void TakeElementsInto(TRecArrayData& state, const TRecArrayData& p) {
    if (p.Kind != state.Kind) return;
    GrowState(state, p);
    size_t at = 0;
    for (size_t r = 0; r + 1 < p.Ranges.size(); r += 2)
        for (int32_t i = p.Ranges[r]; i < p.Ranges[r + 1]; ++i, ++at) {
            const size_t k = size_t(i);
            if (k >= state.Touched.size()) return;
            switch (p.Kind) {
            case rakInts:
                if (at < p.Ints.size() && state.Ints[k] != p.Ints[at]) state.Ints[k] = p.Ints[at], state.Touched[k] = 1;
                break;
            case rakDoubles:
                if (at < p.Doubles.size() && state.Doubles[k] != p.Doubles[at])
                    state.Doubles[k] = p.Doubles[at], state.Touched[k] = 1;
                break;
            case rakStrings:
                if (at < p.Strings.size() && state.Strings[k] != p.Strings[at])
                    state.Strings[k] = p.Strings[at], state.Touched[k] = 1;
                break;
            default: break;
            }
        }
}

} // namespace

void TRecObjData::PruneArrayEvents() {
    if (EventList.empty()) return;
    const size_t block = InitialBlockEnd();
    // A stream per cell (whole values) and per table part (its data): the expanded state of the
    // values so far and the payload that heads the stream.
    struct TStream {
        TRecArrayData State;
        TRecArrayData* Head = nullptr;
        bool HeadIsInitial = false;
    };
    std::map<const void*, TStream> cellStreams, tableStreams;
    for (size_t k = 0; k < EventList.size(); ++k) {
        const TRecEvent& e = EventList[k];
        if (e.Target.IsNone() || RecValue::Type(e.Value) != rvPayload) continue;
        const bool cell = RecCode::IsCell(e.Code);
        const int code = RecCode::Code(e.Code);
        if (!cell && code != svD) continue;
        TRecArrayData* p = PayloadAt(RecValue::Datum(e.Value));
        if (!p || p->Kind < rakInts || p->Kind > rakStrings) continue;
        auto& streams = cell ? cellStreams : tableStreams;
        const void* key = cell ? static_cast<const void*>(e.Target.CellKey()) : static_cast<const void*>(e.Target.Part());
        if (cell && code != 0) {
            // Elements written: they stay as recorded (each holds only what was written then);
            // the state takes their values so that later whole values compare with what the
            // cell really held, and the initial state keeps the elements they change.
            auto it = streams.find(key);
            if (it != streams.end() && it->second.Head) TakeElementsInto(it->second.State, *p);
            continue;
        }
        TStream& s = streams[key];
        if (!s.Head) {
            s.State.ExpandFrom(*p);
            s.Head = p;
            s.HeadIsInitial = k < block;
            continue;
        }
        GrowState(s.State, *p);
        p->DiffAgainst(s.State);
    }
    // An initial state keeps only what the recording changes later. A stream headed by a
    // recorded change (a cell that had no counterpart before recording) keeps it whole: every
    // value of it is a change playback makes.
    for (auto* streams : {&cellStreams, &tableStreams})
        for (auto& [key, s] : *streams)
            if (s.Head && s.HeadIsInitial) s.Head->KeepTouched(s.State);
}

void TRecObjData::PackArrays() {
    if (!Payloads.empty()) {
        LoadArraysUpTo(int32_t(Payloads.size()) - 1);
        std::vector<std::unique_ptr<TRecArrayData>> used;
        std::vector<int64_t> renumber(Payloads.size(), -1);
        for (TRecEvent& e : EventList) {
            if (e.Target.IsNone() || RecValue::Type(e.Value) != rvPayload) continue;
            const uint32_t old = RecValue::Datum(e.Value);
            if (old >= Payloads.size()) continue;
            if (renumber[old] < 0) {
                renumber[old] = int64_t(used.size());
                used.push_back(std::move(Payloads[old]));
            }
            e.Value = RecValue::Make(rvPayload, uint32_t(renumber[old]));
        }
        Payloads = std::move(used);
    }
    WritePayloadStream();
}
