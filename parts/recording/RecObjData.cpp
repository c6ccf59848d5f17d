/*
 * Drives a recording part through its states and keeps the data that recording needs. Page changes
 * act as clicks: OnPageChanged reads RecState, starts or stops recording and playback, and moves
 * to the next state. StartRecording empties the old events and tables, takes a snapshot of the
 * surroundings and joins the relay's recorder list, which the destructor leaves again by looking
 * at the flags. Once a run has stopped, ScriptText decides whether the part rests as idle or as
 * recorded. Event targets are weak handles, checked again on use because parts and cells can
 * vanish in between.
 */
#include "parts/recording/RecObjData.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "imaging/KindIcon.h"
#include "media/AngleToRate.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/Valdata.h"
#include "parts/recording/RecordingRelay.h"

namespace {

// The run engine's in-view bit of a part's run flags (Settings.SettingsFlags).
constexpr uint8_t kRunInView = 0x10;
// Icons 19 to 24 of the part-kind icon set stand for states 0 to 5.
constexpr int kFirstStateIcon = 19;

} // namespace

// ---------------------------------------------------------------------------------------------
// Targets.

TRecTarget TRecTarget::OfPart(TObj* part) {
    TRecTarget t;
    if (part) {
        t.Watch = TObjWatch(part);
        // HasPart stays true after the part dies, so an event whose target has gone (Part() null,
        // IsNone() false) is still told apart from a wait event, which never had one.
        t.HasPart = true;
    }
    return t;
}

TRecTarget TRecTarget::OfCell(TValData* cell, TObj* owner) {
    TRecTarget t;
    t.Cell = cell;
    // Without an owner the cell pointer is kept but unbound: GetCell gives null until Bind
    // supplies the part.
    if (cell && owner) t.Bind(owner);
    return t;
}

void TRecTarget::Bind(TObj* owner) {
    Watch = TObjWatch(owner);
    HasPart = owner != nullptr;
}

// The stored pointer may be stale, so it is handed out only if the living owner's table still
// lists that address; the cell itself is not touched to find out.
TValData* TRecTarget::GetCell() const {
    if (!Cell || !HasPart) return nullptr;
    TObj* owner = Watch.Get();
    return owner && PartHoldsCell(owner, Cell) ? Cell : nullptr;
}

bool PartHoldsCell(const TObj* part, const TValData* cell) {
    if (!part || !cell) return false;
    const auto& vt = part->ValTable;
    // ValTable is read in pairs, the flags in the even entry and the holder in the odd one after
    // it. The k + 1 bound also covers an empty table and ignores an unpaired last entry.
    for (size_t k = 0; k + 1 < vt.size(); k += 2)
        if (IsOwnVariableEntry(vt[k].Flags) && vt[k + 1].Holder == cell) return true;
    return false;
}

// ---------------------------------------------------------------------------------------------
// Life.

TRecObjData::TRecObjData(TObj* owner) : TKindData(owner, okRec) {
    // Starting from the owner's present page keeps the first notification from counting as a click
    // unless the page really differs.
    LastPageIndex = owner ? owner->PageIndex : 0;
    RecordingRelay().KindDataMade();
}

TRecObjData::~TRecObjData() {
    // The part goes with its tree: nothing is finished or put back (the parts it would touch
    // may be going too), it only leaves the relay's lists.
    if (RecordingFlag) RecordingRelay().RemoveRecorder(Owner);
    if (PlayingFlag) RecordingRelay().RemovePlayer(Owner);
    RecordingFlag = PlayingFlag = false;
    RecordingRelay().KindDataGone();
}

void TRecObjData::Load(const ObjIdTable* ids, int flag) {
    if (flag == 1) LoadRecords(ids);
}

void TRecObjData::LoadRecords(const ObjIdTable* ids) {
    LoadStream(ids);
    // A part copy reads the copied streams without a table: it keeps script, tables and
    // payloads and rebuilds its events from the script when it is played.
    if (!ids) EventList.clear();
}

// Unlike Reset, this ends in idle even when ScriptText still holds a recording.
void TRecObjData::Halt() {
    if (RecState == rsIdle) return;
    StopRecording();
    StopPlayback();
    RecState = rsIdle;
}

void TRecObjData::AddScriptMsg(const std::string& text, int tokenLength) {
    // ScriptWarnings returns the list only while this flag is set.
    HasScriptMessages = true;
    ScriptMessages.emplace_back(text, tokenLength);
}

// ---------------------------------------------------------------------------------------------
// Options: attributes of the part itself.

int TRecObjData::SpeedPercent() const { return AngleToRatePercent(Owner->Angle); }
// The options borrow the signs of the magnifications: a negative MagX loops, a negative MagY
// pauses. Zero counts as off.
bool TRecObjData::Loops() const { return Owner->MagX < 0.0; }
bool TRecObjData::PausesAtEnd() const { return TObj::GetMagY(Owner) < 0.0; }
bool TRecObjData::AutoPlay() const { return Owner->Settings.DispAnim != 0; }
bool TRecObjData::Hidden() const { return Owner->Local; }

// ---------------------------------------------------------------------------------------------
// States.

bool TRecObjData::IsEmpty() const {
    if (EventList.empty()) return true;
    // A lone event without target, code or value is a wait of zero ticks and counts as no
    // recording.
    if (EventList.size() != 1) return false;
    const TRecEvent& e = EventList[0];
    return e.Target.IsNone() && e.Code == 0 && e.Value == 0;
}

int32_t TRecObjData::AddDouble(double value) {
    const int32_t at = int32_t(DoubleTable.size());
    // Capacity grows one entry early, so a slot is always spare: with 1024 reserved, adding at
    // index 1023 first raises it to 2048.
    if (at + 1 >= DoubleCapacity) {
        DoubleCapacity += kTableStep;
        DoubleTable.reserve(size_t(DoubleCapacity));
    }
    DoubleTable.push_back(value);
    return at;
}

void TRecObjData::OnPageChanged() {
    TObj* part = Owner;
    const int page = part->PageIndex;
    if (part->Settings.SettingsFlags & kRunInView) {
        if (page == LastPageIndex) return;
        // The page is stored before the test for page 0, so leaving page 0 is noted without effect
        // and the return to it is the click. Going 0, 1, 0 therefore advances the state once.
        LastPageIndex = page;
        if (page != 0) return;
        switch (RecState) {
        case rsIdle:
            RecState = rsArmed;
            StopPlayback();
            StartRecording();
            break;
        case rsArmed:
            RecState = rsRecording;
            // Ticks count from this click; StartRecording left both at 0 while the part was only
            // armed.
            StartTick = LastEventTick = int32_t(SimState().SimTime);
            TakeStartTime();
            Media().BeginSoundForRec(part);
            break;
        case rsRecording:
            StopRecording();
            StopPlayback();
            // Tested after the stops, so a recording that ends without a script goes back to idle.
            RecState = ScriptText.empty() ? rsIdle : rsRecorded;
            break;
        case rsRecorded:
            RecState = rsPlaying;
            StopRecording();
            StartPlayback();
            break;
        case rsPlaying:
            // The same sign test as PausesAtEnd: without the option a click ends playback, with it
            // playback is held. Pausing makes no StopPlayback call, so the part can resume from
            // where it stood; its direct sound children are set to page 0.
            if (TObj::GetMagY(part) >= 0.0) {
                StopRecording();
                StopPlayback();
                RecState = rsRecorded;
            } else {
                RecState = rsPaused;
                for (size_t k = 0; k < part->Children.size(); ++k)
                    if (TObj* c = part->Children[k]; c && KindPlays(c, TKindRole::Sound)) TObj::SetPageNo(c, 0.0);
            }
            break;
        case rsPaused:
            // Resumes while PlayPos has not reached DueTick; otherwise the click ends the
            // playback.
            if (PlayPos < DueTick) {
                RecState = rsPlaying;
            } else {
                StopRecording();
                StopPlayback();
                RecState = rsRecorded;
            }
            break;
        default:
            StopRecording();
            StopPlayback();
            break;
        }
    } else {
        // Outside the run view a page change is no click: it stops everything, and the page is
        // noted so that it is not taken for one later.
        LastPageIndex = page;
        StopRecording();
        StopPlayback();
        RecState = ScriptText.empty() ? rsIdle : rsRecorded;
    }
    TObj::SetModified(part, kAllChanged);
}

void TRecObjData::Reset() {
    StopRecording();
    StopPlayback();
    RecState = ScriptText.empty() ? rsIdle : rsRecorded;
}

void TRecObjData::OnObjectRemoved(TObj* removed) {
    if (!removed) return;
    // Cells read from a stream have no owner yet, and an unbound cell's Part() is null, so without
    // this step their events would not match the removed part.
    BindTargets();
    bool concerned = removed == Owner || removed == Owner->Parent;
    for (size_t k = 0; !concerned && k < EventList.size(); ++k) {
        const TRecTarget& t = EventList[k].Target;
        // A cell event concerns the part that holds the cell.
        concerned = !t.IsNone() && t.Part() == removed;
    }
    if (!concerned) return;
    if (RecordingFlag || PlayingFlag || RecState == rsRecording || RecState == rsPlaying) {
        RecState = rsRecorded;
        StopRecording();
        StopPlayback();
    }
    // Only the events go; ScriptText stays, and they can be rebuilt from it.
    EventList.clear();
}

void TRecObjData::TakeStartTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // The slots run minute, hour, hundredths, second. Hundredths are 0 because time() gives whole
    // seconds.
    StartTime[0] = uint8_t(local.tm_min);
    StartTime[1] = uint8_t(local.tm_hour);
    StartTime[2] = 0;
    StartTime[3] = uint8_t(local.tm_sec);
    StartDate[0] = uint16_t(local.tm_year + 1900);
    StartDate[1] = uint16_t(local.tm_mday);
    // tm_mon counts from 0 and tm_year from 1900, hence the additions; the order is year, day,
    // month.
    StartDate[2] = uint16_t(local.tm_mon + 1);
}

// ---------------------------------------------------------------------------------------------
// Registration with the relay.

void TRecObjData::StartRecording() {
    // A second call must not wipe a recording in progress or register the part twice.
    if (RecordingFlag) return;
    EventList.clear();
    DoubleTable.clear();
    DoubleTable.shrink_to_fit();
    DoubleCapacity = kTableStep;
    DoubleTable.reserve(size_t(DoubleCapacity));
    StringTable.clear();
    Payloads.clear();
    PayloadNext = PayloadPos = 0;
    // Recording covers the parent and what it holds, or the part itself when it has no parent.
    TObj* root = Owner->Parent ? Owner->Parent : Owner;
    TargetRoot = TObjWatch(root);
    Snapshot.reset();
    BoardPixels = TBoardPixels();
    PageCopies.clear();
    PageOriginals.clear();
    // The snapshot is taken before the part joins the recorder list, so it shows the scene as it
    // was before any recorded change.
    Snapshot.reset(new TObj(nullptr, root, false, 0));
    // Board drawing is followed only when the recorded root is the document root.
    if (App().BoardMode && !root->Parent) SwitchDrawPage();
    RecordingFlag = true;
    RecordingRelay().AddRecorder(Owner);
    StartTick = LastEventTick = 0;
    OffsetX = OffsetY = 0;
    ScaleX = ScaleY = 1.0;
    DrawingArea = TRect();
    Media().PrepareSoundForRec(Owner);
}

// ---------------------------------------------------------------------------------------------
// Icon.

TImg TRecObjData::MakeIcon() const {
    TImg icon(kIconSize, kIconSize);
    if (icon.IsEmpty()) return icon;
    icon.Fill(0);
    // States above paused are held at the last icon: playing (4) gives icon 23, paused and beyond
    // give 24.
    Console().CopyIcon2x(kFirstStateIcon + std::min<int>(RecState, rsPaused), &icon);
    // The loops below address fixed pixels up to 63, so a picture of another size is returned as
    // it is.
    if (icon.Width != kIconSize || icon.Height != kIconSize) return icon;
    // Either animation setting recolours the pixels of exactly this grey; other shades stay.
    if (Owner->Settings.DispAnim || Owner->Settings.LoopAnim)
        for (int y = 0; y < kIconSize; ++y)
            for (int x = 0; x < kIconSize; ++x)
                if (icon.At(x, y) == 0xFFC6C6C6u) icon.At(x, y) = 0xFF00C6C6u;
    if (RecState == rsPlaying || RecState == rsPaused) {
        // The bar spans columns 7 to 56, so Progress runs from 0 to 50 and 20 lights columns 7 to
        // 26. Larger values just fill it.
        for (int y = 48; y <= 55; ++y)
            for (int x = 7; x <= 56; ++x) icon.At(x, y) = x < 7 + Progress ? 0xFF40FF40u : 0xFF004000u;
        for (int y = 56; y <= 57; ++y)
            for (int x = 7; x <= 56; ++x) icon.At(x, y) = 0xFF202020u;
    }
    return icon;
}

void TRecObjData::DrawIcon(const TKindDrawArgs& args) {
    if (!args.Target || !args.Transform) return;
    TImg icon = MakeIcon();
    if (icon.IsEmpty()) return;
    // Stretched over the part's rectangle about its centre.
    DrawKindIconStretched(args, icon, Owner->Width, Owner->Height, true);
}

// ---------------------------------------------------------------------------------------------
// Registration of the kind.

namespace {

std::unique_ptr<TKindData> CreateRecObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TRecObjData>(part);
}

} // namespace

// The kind number given here must be the one the TRecObjData constructor passes to its base, since
// the factory and the descriptor are registered under it.
void InstallRecObjKind() {
    TKindInfo info;
    info.Role = TKindRole::Recording;
    info.Name = "Rec";
    info.EditCaption = "記録編集";
    info.Editor = TKindEditor::Recording;
    info.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfRecording | kfPagedPicture;
    info.NewPart = TKindNewPart{64, "PLAY", 20, 3};
    info.Colours = TKindColours::Recording;
    RegisterKind(okRec, CreateRecObjData, info);
}
