// Playback: the events replayed tick by tick at the part's speed, relative to the scene when
// playback starts; stopping puts back every recorded value, property, child page entry and board
// pixel as it was at the start.
#include <algorithm>
#include <cmath>
#include <exception>

#include "media/AngleToRate.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ScriptEngine.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

namespace {

// Playback puts the sound children on page 1 when it starts and on page 0 when it stops. Only
// direct children are reached.
void SetSoundChildren(TObj* part, double page) {
    for (size_t k = 0; k < part->Children.size(); ++k)
        if (TObj* c = part->Children[k]; c && KindPlays(c, TKindRole::Sound)) TObj::SetPageNo(c, page);
}

// The page-entry field of a placement code (null for codes that have none).
double* EntryField(TPageEntry& e, int code) {
    // The draw rate has no case because it is not a double in the entry. Callers take null as the
    // sign to handle it separately.
    switch (code) {
    case svP: return &e.ChildPagePos;
    case svX: return &e.PosX;
    case svY: return &e.PosY;
    case svA: return &e.Angle;
    case svMX: return &e.MagX;
    case svMY: return &e.MagY;
    default: return nullptr;
    }
}

} // namespace

// The order matters: the flag goes up first so that a second start does nothing, the events must
// exist before PreparePlayback reads them, and the sounds start after the scene has been captured.
void TRecObjData::StartPlayback() {
    if (PlayingFlag) return;
    PlayingFlag = true;
    if (IsEmpty()) {
        FromScript();
        UpdateDrawingArea();
    }
    NextEvent = 0;
    // This also moves NextEvent past the initial block, whose events are played when playback
    // stops, not when it starts.
    PreparePlayback();
    RecordingRelay().AddPlayer(Owner);
    SetSoundChildren(Owner, 1.0);
    TObj::SetModified(Owner, kAllChanged);
}

// Overwrites the values in the initial block with what the scene holds now. That makes playback
// start from the present scene and lets ApplyInitialState bring it back. The child states of an
// earlier run are dropped first, since the new ones are numbered from 0.
void TRecObjData::PreparePlayback() {
    ChildStateParts.clear();
    ChildStateFirst.clear();
    ChildStates.clear();
    PageSnapshots.clear();
    ChildLookupCache = 0;
    // The initial-state block takes the values of the scene now.
    const size_t end = InitialBlockEnd();
    // A placement event of a child, held back until the events can be grouped by child.
    struct TPending {
        size_t Event;
        TObj* Child;
        int Code;
    };
    std::vector<TPending> pending;
    for (size_t k = 0; k < end; ++k) {
        TRecEvent& e = EventList[k];
        if (RecCode::IsCell(e.Code)) {
            if (TValData* cell = e.Target.GetCell()) e.Value = PrepareValue(cell, e.Value);
            continue;
        }
        TObj* part = e.Target.Part();
        const int code = RecCode::Code(e.Code);
        if (!part || code == RecCode::BoardDrawing) continue;
        // A child's placement is kept per page of its parent, and playback may change it on
        // several pages. One value in the event cannot hold that, so these events get a child
        // state instead.
        if (part->Parent && code < 9) {
            pending.push_back({k, part, code});
            continue;
        }
        e.Value = PrepareProperty(part, code, e.Value);
    }
    // Child states grouped by child, in order of first appearance.
    for (const TPending& p : pending)
        if (std::find_if(ChildStateParts.begin(), ChildStateParts.end(),
                         [&](const TObjWatch& w) { return w.Get() == p.Child; }) == ChildStateParts.end())
            ChildStateParts.emplace_back(p.Child);
    // ChildStateFirst gives the index where each child's run begins. Events for A, B, A produce
    // the states A, A, B and the starts 0 and 2.
    for (const TObjWatch& w : ChildStateParts) {
        ChildStateFirst.push_back(int32_t(ChildStates.size()));
        for (const TPending& p : pending) {
            if (p.Child != w.Get()) continue;
            TSaveChildData s;
            s.Child = TObjWatch(p.Child);
            s.Parent = TObjWatch(p.Child->Parent);
            s.Code = p.Code;
            s.EventIndex = int32_t(p.Event);
            s.PageCount = TObj::PageCount(p.Child->Parent);
            // Nothing is saved yet. SaveChildState fills in a page when playback is about to
            // change it, so untouched pages cost no work at the stop.
            s.Saved.assign(size_t(std::max(s.PageCount, 0)), 0);
            s.Values.assign(size_t(std::max(s.PageCount, 0)), 0.0);
            // The size before push_back is the index this state will get, which is how
            // PlayProperty finds it when the block is replayed.
            EventList[p.Event].Value = RecValue::Make(rvChildState, uint32_t(ChildStates.size()));
            ChildStates.push_back(std::move(s));
        }
    }
    SpeedAccu = PlayPos = Progress = 0;
    NextEvent = int32_t(end);
    DueTick = 0;
    if (end < EventList.size()) {
        const TRecEvent& e = EventList[end];
        // An event without a target carries its wait in the value, other events in the code.
        DueTick = e.Target.IsNone() ? int32_t(e.Value) : RecCode::Wait(e.Code);
    }
    int64_t total = 0;
    // The length is used for the progress display. Pause points have a negative value and count by
    // its size, so waits of 5 and 10 and a pause of -1 add up to 16. The 64-bit sum cannot wrap
    // before it is capped below.
    for (size_t k = end; k < EventList.size(); ++k) {
        const TRecEvent& e = EventList[k];
        total += e.Target.IsNone() && RecCode::Code(e.Code) == 0 ? std::abs(int64_t(int32_t(e.Value)))
                                                                  : RecCode::Wait(e.Code);
    }
    TotalTicks = int32_t(std::min<int64_t>(total, INT32_MAX));
}

// Stores the cell's present value where the event's value points and returns the value to keep in
// the event. A table slot of the fitting type is overwritten in place; otherwise a new value is
// encoded, so the caller must store the result.
uint32_t TRecObjData::PrepareValue(TValData* cell, uint32_t value) {
    const uint8_t type = RecValue::Type(value);
    const uint32_t datum = RecValue::Datum(value);
    const bool text = cell->Type == vtString;
    if (type == rvPayload) {
        TRecArrayData* p = PayloadAt(datum);
        if (!p) return value;
        // The payload's element positions take the cell's values there.
        std::vector<int32_t> positions;
        // Flattens the ranges into one list that runs parallel to the payload's values, in the
        // order ForEachElement reads them.
        for (size_t r = 0; r + 1 < p->Ranges.size(); r += 2)
            for (int32_t i = p->Ranges[r]; i < p->Ranges[r + 1]; ++i) positions.push_back(i);
        if (text) {
            // The payload must become a text payload, because FillCell chooses the cell type by
            // its kind.
            if (p->Kind != rakStrings) {
                p->Strings.assign(positions.size(), std::string());
                p->Ints.clear();
                p->Doubles.clear();
                p->Kind = rakStrings;
            }
            // The list is never shortened here, so there is a slot for every position. Positions
            // beyond the cell keep the text they had.
            p->Strings.resize(std::max(p->Strings.size(), positions.size()));
            for (size_t k = 0; k < positions.size(); ++k)
                if (positions[k] < cell->Count) p->Strings[k] = cell->GetText(positions[k]);
        } else {
            if (p->Kind == rakInts) {
                // Whole numbers are widened to doubles first; a present value of 2.5 would
                // otherwise lose its fraction.
                p->Doubles.assign(p->Ints.begin(), p->Ints.end());
                p->Ints.clear();
                p->Kind = rakDoubles;
            }
            if (p->Kind == rakDoubles) {
                p->Doubles.resize(positions.size(), 0.0);
                for (size_t k = 0; k < positions.size(); ++k)
                    if (positions[k] < cell->Count) p->Doubles[k] = cell->GetDouble(positions[k]);
            } else if (p->Kind == rakStrings) {
                // Numbers can be kept as text too: PutElement reads them back when the cell is a
                // numeric one.
                p->Strings.resize(std::max(p->Strings.size(), positions.size()));
                for (size_t k = 0; k < positions.size(); ++k)
                    if (positions[k] < cell->Count) p->Strings[k] = cell->GetText(positions[k]);
            }
        }
        // The payload was changed in place, so its index in the event stays valid.
        return value;
    }
    if (text) {
        const std::string now = cell->Count > 0 ? cell->GetText(0) : std::string();
        if (type == rvString && datum < StringTable.size()) {
            StringTable[datum] = now;
            return value;
        }
        if (type == rvDouble && datum < DoubleTable.size()) DoubleTable[datum] = 0.0;
        return EncodeText(now);
    }
    const double now = cell->Count > 0 ? cell->GetDouble(0) : 0.0;
    if (type == rvDouble && datum < DoubleTable.size()) {
        DoubleTable[datum] = now;
        return value;
    }
    if (type == rvString && datum < StringTable.size()) {
        StringTable[datum] = cell->GetText(0);
        return value;
    }
    // A small integer sits in the event value itself and has no table slot to overwrite, so the
    // number is encoded anew.
    return EncodeNumber(now);
}

// The counterpart of PlayProperty: it reads the setting which that method writes for the same
// code. As in PrepareValue, the result replaces the event's value.
uint32_t TRecObjData::PrepareProperty(TObj* part, int code, uint32_t value) {
    const uint8_t type = RecValue::Type(value);
    const uint32_t datum = RecValue::Datum(value);
    auto number = [&](double v) {
        // Reusing the slot keeps DoubleTable from growing at every start. A new entry is added
        // when the event held another type.
        if (type == rvDouble && datum < DoubleTable.size()) {
            DoubleTable[datum] = v;
            return value;
        }
        return RecValue::Make(rvDouble, uint32_t(AddDouble(v)));
    };
    auto text = [&](const std::string& t) {
        if (type == rvString && datum < StringTable.size()) {
            StringTable[datum] = t;
            return value;
        }
        return EncodeText(t);
    };
    switch (code) {
    case svP: return number(part->PagePos);
    case svX: return number(part->PosX);
    case svY: return number(part->PosY);
    case svR: return number(part->DrawRate);
    case svA: return number(part->Angle);
    case svMX: return number(TObj::GetMagX(part));
    case svMY: return number(TObj::GetMagY(part));
    case svT: return text(part->Text);
    case svS: {
        const int page = part->PageIndex;
        // The page is kept by name, as PlayProperty looks it up. An index outside the pages gives
        // an empty text.
        return text(page >= 0 && page < TObj::PageCount(part) ? part->Pages[size_t(page)].Name : std::string());
    }
    case svD: {
        if (TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr) {
            int rows = 0, cols = 0;
            const std::vector<std::string>* cells = table->GetCells(rows, cols);
            auto cellText = [&](int32_t i) -> std::string {
                if (!cells || cells->empty()) return std::string();
                // A position past the end reads the last cell: with four cells, position 9 gives
                // cell 3.
                return (*cells)[size_t(std::min<int64_t>(i, int64_t(cells->size()) - 1))];
            };
            if (type == rvPayload) {
                if (TRecArrayData* p = PayloadAt(datum)) {
                    std::vector<std::string> texts;
                    for (size_t r = 0; r + 1 < p->Ranges.size(); r += 2)
                        for (int32_t i = p->Ranges[r]; i < p->Ranges[r + 1]; ++i) texts.push_back(cellText(i));
                    // Table cells are texts, so the payload becomes a text payload whatever it
                    // held, with one text for each position.
                    p->Ints.clear();
                    p->Doubles.clear();
                    p->Strings = std::move(texts);
                    p->Kind = rakStrings;
                }
                return value;
            }
            return text(cellText(0));
        }
        if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr)
            return number(control->GetControlValue());
        return value;
    }
    // Clicks, keys, run, stop and goto are actions with no state to read, so their recorded value
    // stays.
    default: return value;
    }
}

void TRecObjData::Tick() {
    if (!PlayingFlag || RecState == rsPaused) return;
    try {
        // The rate is a percentage gathered over the ticks. At 250 a tick makes two steps and
        // leaves 50 over; at 50 there is one step every second tick.
        SpeedAccu += AngleToRatePercent(Owner->Angle);
        // PlayingFlag is tested on each round because a handler run by an event may stop playback
        // in the middle of a tick.
        while (SpeedAccu >= 100 && PlayingFlag) {
            SpeedAccu -= 100;
            PlayPos += 1;
            // Progress runs from 0 to 50: step 30 of 120 gives 12. The product is formed in 64
            // bits so long recordings do not overflow, and a total of 0 takes the other branch and
            // never divides.
            const int32_t progress = PlayPos < TotalTicks ? int32_t(int64_t(PlayPos) * 50 / TotalTicks) : 50;
            if (progress != Progress) {
                Progress = progress;
                TObj::SetModified(Owner, kAllChanged);
            }
            if (PlayPos < DueTick) continue;
            if (size_t(NextEvent) < EventList.size()) PlayEvents();
            // A pause point ends the step: the rest of this tick waits for the next click.
            if (RecState == rsPaused) return;
            // After a stop by a handler NextEvent has not been moved on, so control comes back to
            // the loop test, which sees the cleared flag.
            if (size_t(NextEvent) < EventList.size()) continue;
            // The end.
            TObj::SetModified(Owner, kAllChanged);
            // A negative MagX repeats the recording. The stop has to come first: it restores the
            // scene, and StartPlayback returns at once while PlayingFlag is set.
            if (Owner->MagX < 0.0 && !IsEmpty()) {
                StopPlayback();
                StartPlayback();
            } else if (ScriptText.empty()) {
                StopPlayback();
                RecState = rsIdle;
            } else if (TObj::GetMagY(Owner) >= 0.0) {
                StopPlayback();
                RecState = rsRecorded;
            } else {
                // Here the final scene stays visible. PlayingFlag is still set, so a later
                // StopPlayback restores the start as usual.
                RecState = rsPaused;
            }
            return;
        }
    } catch (const std::exception&) {
        // The scene is put back before the error is reported.
        AbortPlayback();
        ScriptEngine().ReportRunTimeErr(Owner, nullptr, 11, "記録の再生時にエラーが発生しました。");
    }
}

// The state is set even if playback had already ended, in which case StopPlayback does nothing.
void TRecObjData::AbortPlayback() {
    StopPlayback();
    RecState = ScriptText.empty() ? rsIdle : rsRecorded;
    TObj::SetModified(Owner, kAllChanged);
}

// Plays the group of events due now and schedules the next one. With waits of 5, 0, 0, 8 the first
// three play together at tick 5, and the 8 moves DueTick to 13.
void TRecObjData::PlayEvents() {
    TObj* root = TargetRoot.Get();
    if (!root) {
        ToScript(); // sets TargetRoot
        root = TargetRoot.Get();
    }
    size_t k = size_t(NextEvent);
    // The wait of the first event has already passed, so the tests below skip it; otherwise the
    // group would end before it began.
    const size_t first = k;
    int32_t next = 0;
    bool more = false;
    for (; k < EventList.size(); ++k) {
        const TRecEvent e = EventList[k];
        if (e.Target.IsNone()) {
            if (k == first) continue;
            next = int32_t(e.Value);
            more = true;
            break;
        }
        if (k != first && RecCode::Wait(e.Code) != 0) {
            next = RecCode::Wait(e.Code);
            more = true;
            break;
        }
        if (RecCode::IsCell(e.Code)) {
            PlayCellEvent(e);
            continue;
        }
        TObj* part = e.Target.Part();
        // The target no longer exists; the rest of the group still plays.
        if (!part) continue;
        if (RecCode::Code(e.Code) == RecCode::BoardDrawing) {
            if (!root || RecValue::Type(e.Value) != rvPayload) continue;
            const int32_t page = root->PageIndex;
            if (page < 0) continue;
            TRecArrayData* p = PayloadAt(RecValue::Datum(e.Value));
            if (!p || p->Kind != rakBoard) continue;
            // Moved off the document root, or a lesson played without the board's drawing
            // layer: the drawing shows in a picture part of the parent.
            if ((Owner->Parent && Owner->Parent->Parent) || !App().BoardMode) {
                PlayBoardPixelsIntoPart(*p);
                continue;
            }
            if (PageSnapshots.size() <= size_t(page)) PageSnapshots.resize(size_t(page) + 1);
            // The snapshot must be taken before the first recorded pixels reach the page, or
            // stopping would put those pixels back. Later drawings on the same page keep the first
            // snapshot.
            if (!PageSnapshots[size_t(page)]) PageSnapshots[size_t(page)] = SnapshotPage(page);
            PlayBoardPixels(page, *p, false);
            if (PageSnapshots[size_t(page)]) p->FlagTouched(*PageSnapshots[size_t(page)]);
            continue;
        }
        PlayProperty(part, RecCode::Code(e.Code), e.Value);
        if (!PlayingFlag) return; // a handler stopped this playback
    }
    // This is the event that ended the group and will be the first of the next one. If the list
    // ran out it equals the size, which Tick takes as the end.
    NextEvent = int32_t(k);
    if (!more) return;
    if (next >= 0) {
        // The wait is added to the planned tick, not to PlayPos, so a late group does not shift
        // those after it.
        DueTick += next;
    } else if (RecState != rsPaused) {
        // A pause point: the next click stops playback.
        RecState = rsPaused;
        TObj::SetModified(Owner, kAllChanged);
    }
}

// The flag is cleared first, so a stop called from within this one returns at once.
void TRecObjData::StopPlayback() {
    if (!PlayingFlag) return;
    PlayingFlag = false;
    SetSoundChildren(Owner, 0.0);
    RecordingRelay().RemovePlayer(Owner);
    // The board pages get back the pixels they had where playback drew.
    for (size_t page = 0; page < PageSnapshots.size(); ++page)
        if (PageSnapshots[page]) PlayBoardPixels(int32_t(page), *PageSnapshots[page], false);
    PageSnapshots.clear();
    // This must run while ChildStates is still filled, because the child events of the initial
    // block hold indexes into it.
    ApplyInitialState();
    ChildStateParts.clear();
    ChildStateFirst.clear();
    ChildStates.clear();
    if (TObj* part = DrawingPart.Get()) TObj::Remove(part, -1);
    DrawingPart = TObjWatch();
    DrawingPixels.reset();
    TObj::SetModified(Owner, kAllChanged);
}

// Keeps the value from before playback: a child moved from 10 to 20 and then to 30 on one page is
// saved as 10, since the second call finds the page marked. Changes whose code has no child state
// are not saved.
void TRecObjData::SaveChildState(TObj* child, int code) {
    TObj* parent = child ? child->Parent : nullptr;
    if (!parent) return;
    const int page = parent->PageIndex;
    for (TSaveChildData& s : ChildStates) {
        if (s.Child.Get() != child || s.Code != code) continue;
        if (page < 0 || size_t(page) >= s.Saved.size() || s.Saved[size_t(page)]) return;
        TPageEntry* e = TObj::FindPageEntry(child, page);
        if (!e) return;
        double* field = EntryField(*e, code);
        // The draw rate goes into the same list as a double and is turned back by
        // RestoreChildState.
        s.Values[size_t(page)] = field ? *field : double(e->DrawRate);
        s.Saved[size_t(page)] = 1;
        return;
    }
}

// Writes the saved values into the page entries alone. ApplyInitialState lays out the parent
// afterwards, which brings them into view.
void TRecObjData::RestoreChildState(TSaveChildData& s) {
    TObj* child = s.Child.Get();
    if (!child || !child->Parent) return;
    for (size_t page = 0; page < s.Saved.size(); ++page) {
        if (!s.Saved[page]) continue;
        TPageEntry* e = TObj::FindPageEntry(child, int(page));
        if (!e) continue;
        double v = s.Values[page];
        if (s.Code == svR) {
            // The conversion gives an int, which is held to the range 0 to 255 before it goes into
            // the entry.
            e->DrawRate = std::clamp(ValDoubleToInt(v), 0, 255);
            continue;
        }
        if (s.Code == svP && child->Settings.StepAnim) v = std::floor(v);
        if (double* field = EntryField(*e, s.Code)) *field = v;
    }
}

// Keeps the lists that are indexed by page in step with the pages. A negative a means a page
// inserted at b, a negative b means page a removed, and two valid indexes mean a swap. Inserting
// at 1 turns the saved flags 1, 0, 1 into 1, 0, 0, 1.
void TRecObjData::OnPagesChanged(TObj* part, int a, int b) {
    if (!part) return;
    auto move = [&](auto& list, auto empty) {
        const int top = std::max(a, b);
        // Snapshots reach only as far as the highest page drawn on, so the list is extended before
        // an index is used on it.
        if (top >= 0 && list.size() <= size_t(top)) list.resize(size_t(top) + 1);
        if (a < 0 && b >= 0)
            list.insert(list.begin() + b, std::move(empty));
        else if (b < 0 && a >= 0)
            list.erase(list.begin() + a);
        else if (a >= 0 && b >= 0)
            std::swap(list[size_t(a)], list[size_t(b)]);
    };
    if (part == TargetRoot.Get() && !part->Parent && App().BoardMode && !PageSnapshots.empty())
        move(PageSnapshots, std::unique_ptr<TRecArrayData>());
    for (TSaveChildData& s : ChildStates) {
        if (s.Parent.Get() != part) continue;
        // Saved and Values must move together, as both are read with the same page index. An
        // inserted page starts as not saved, so its entry is captured when playback first changes
        // it.
        move(s.Saved, uint8_t(0));
        move(s.Values, 0.0);
        s.PageCount = int32_t(s.Saved.size());
    }
}
