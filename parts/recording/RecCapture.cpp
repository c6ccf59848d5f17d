// Capturing changes: each change the relay hands on becomes a timed event, when it happened
// inside the recorded subtree and nothing inside that subtree caused it.
#include <algorithm>
#include <cmath>

#include "imaging/DrawRaster.h"
#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

namespace {

bool IsRecordingPart(const TObj* part) { return part && part->Kind == okRec; }

// The root itself counts as inside, and a null root or part gives false.
bool Inside(TObj* root, TObj* part) { return root && part && (root == part || TObj::Contains(root, part)); }

// Codes by which a recording part is worked: its page and its clicks.
bool IsWorkingCode(int code) {
    return code == svP || code == svS || code == svMouseClick || code == TRecordingRelay::kLongClickCode;
}

} // namespace

// Whole numbers from -65535 to 65535 are stored in the value itself, shifted by 65536 to stay
// positive: -3 becomes 65533. Fractions, larger numbers, infinities and NaN go through AddDouble,
// and its result is stored instead.
uint32_t TRecObjData::EncodeNumber(double v) {
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 65536.0)
        return RecValue::Make(rvSmallInt, uint32_t(int32_t(v) + 0x10000));
    return RecValue::Make(rvDouble, uint32_t(AddDouble(v)));
}

// The text is appended without a search for an equal one, and the value holds its index, so
// entries must not be reordered while events refer to them. EncodePayload works the same way.
uint32_t TRecObjData::EncodeText(const std::string& text) {
    StringTable.push_back(text);
    return RecValue::Make(rvString, uint32_t(StringTable.size() - 1));
}

uint32_t TRecObjData::EncodePayload(std::unique_ptr<TRecArrayData> payload) {
    Payloads.push_back(std::move(payload));
    return RecValue::Make(rvPayload, uint32_t(Payloads.size() - 1));
}

// Reads the part as it is now, so it has to run after the change took place. Only the low byte of
// code selects the property. The text and table cases add an entry on each call, so call it only
// for an event that will be stored.
uint32_t TRecObjData::EncodeProperty(TObj* part, int code) {
    TRunEngineState& run = SimState();
    const bool running = App().IsRunning != 0;
    switch (code & 0xFF) {
    case svP: return EncodeNumber(part->PagePos);
    case svX: return EncodeNumber(part->PosX);
    case svY: return EncodeNumber(part->PosY);
    case svR: return EncodeNumber(part->DrawRate);
    case svA: return EncodeNumber(part->Angle);
    case svMX: return EncodeNumber(part->MagX);
    case svW: return EncodeNumber(part->Width);
    case svMY: return EncodeNumber(part->MagY);
    case svH: return EncodeNumber(part->Height);
    case svT: return EncodeText(part->Text);
    case svC: return EncodeNumber(TObj::PageCount(part));
    case svN: return EncodeNumber(TObj::GetNameNumber(part));
    // A table is recorded whole, its cells in one string payload without the row and column
    // counts. A control gives its number, and other parts give 0.
    case svD: {
        if (TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr) {
            int rows = 0, cols = 0;
            auto payload = std::make_unique<TRecArrayData>();
            if (std::vector<std::string>* cells = table->GetCells(rows, cols))
                payload->CopyStrings(int32_t(cells->size()), cells->data());
            else
                payload->CopyStrings(0, nullptr);
            return EncodePayload(std::move(payload));
        }
        if (TKindControl* control = part->KindData ? part->KindData->AsControl() : nullptr)
            return EncodeNumber(control->GetControlValue());
        return EncodeNumber(0);
    }
    case svS: {
        const int page = part->PageIndex;
        return EncodeText(page >= 0 && page < TObj::PageCount(part) ? part->Pages[size_t(page)].Name : std::string());
    }
    // Mouse, focus, drag and key state belongs to one part at a time, so a part that does not hold
    // it gets 0 or an empty text.
    case svMouseDown: return EncodeNumber(running && run.MouseObj == part ? run.MouseDown : 0);
    case svMouseClick:
    case svRun:
    case svStop: return EncodeNumber(1);
    case TRecordingRelay::kLongClickCode: return EncodeNumber(2);
    case svMouseSelect: return EncodeNumber(running && run.FocusObj == part ? 1 : 0);
    case svMouseDrag: return EncodeNumber(running && run.DragObj == part ? 1 : 0);
    case svKeyDown: return EncodeText(run.KeyDownObj == part ? run.KeyDownText : std::string());
    case svKeyPress: return EncodeText(run.KeyPressObj == part ? run.KeyPressText : std::string());
    case svKeyUp: return EncodeText(run.KeyUpObj == part ? run.KeyUpText : std::string());
    case svMouseOver: return EncodeNumber(running && run.MouseObj == part ? 1 : 0);
    case svMouseX: return EncodeNumber(SimMain().GetMousePosInObj(part, 0));
    case svMouseY: return EncodeNumber(SimMain().GetMousePosInObj(part, 1));
    case svGoto: return EncodeNumber(part->Settings.TargetPage);
    default: return EncodeNumber(0);
    }
}

// Takes the whole cell from the Cur arrays. A type not handled here is encoded as the number 0,
// which differs from the plain 0 by which SnapshotChangedElements reports that there is nothing to
// record.
uint32_t TRecObjData::SnapshotValue(TValData* cell) {
    if (cell->Count > 1) {
        auto payload = std::make_unique<TRecArrayData>();
        switch (cell->Type) {
        case vtInt: payload->CopyInts(cell->Count, cell->IntCur.data()); break;
        case vtDouble: payload->CopyDoubles(cell->Count, cell->DblCur.data()); break;
        case vtString: payload->CopyStrings(cell->Count, cell->StrCur.data()); break;
        default: return EncodeNumber(0);
        }
        return EncodePayload(std::move(payload));
    }
    switch (cell->Type) {
    case vtInt:
    case vtDouble: return EncodeNumber(cell->GetDouble(0));
    case vtString: return EncodeText(cell->GetText(0));
    default: return EncodeNumber(0);
    }
}

// Takes the elements flagged in Written from the Next arrays; 0 tells RecordChange to drop the
// change. The length tests come before the copying because CopyWritten relies on count alone and
// would read past a shorter vector.
uint32_t TRecObjData::SnapshotChangedElements(TValData* cell) {
    const size_t n = size_t(std::max(cell->Count, 0));
    if (cell->Written.size() < n) return 0;
    if (cell->Count > 1) {
        auto payload = std::make_unique<TRecArrayData>();
        switch (cell->Type) {
        case vtInt:
            if (cell->IntNext.size() < n) return 0;
            payload->CopyWrittenInts(cell->Count, cell->Written.data(), cell->IntNext.data());
            break;
        case vtDouble:
            if (cell->DblNext.size() < n) return 0;
            payload->CopyWrittenDoubles(cell->Count, cell->Written.data(), cell->DblNext.data());
            break;
        case vtString:
            if (cell->StrNext.size() < n) return 0;
            payload->CopyWrittenStrings(cell->Count, cell->Written.data(), cell->StrNext.data());
            break;
        default: return 0;
        }
        // Tested before EncodePayload, so that no empty payload enters the table.
        if (payload->Ranges.empty()) return 0;
        return EncodePayload(std::move(payload));
    }
    if (n == 0 || !cell->Written[0]) return 0;
    switch (cell->Type) {
    case vtInt:
    case vtDouble: return EncodeNumber(cell->GetDouble(0, true));
    case vtString: return EncodeText(cell->GetText(0, true));
    default: return 0;
    }
}

// The wait before an event (arming the recording on its first one); a wait above 127 ticks
// becomes a wait event of its own and 0 is returned.
int TRecObjData::TakeWait() {
    // Call this only once an event is certain to follow, because it can arm the recording and it
    // moves LastEventTick. Callers therefore settle first whether there is anything to record.
    const int32_t now = int32_t(SimState().SimTime);
    int32_t wait;
    // The first event has no earlier one to measure from, so both ticks start at now and the wait
    // is set to 1.
    if (RecState == rsArmed) {
        RecState = rsRecording;
        StartTick = LastEventTick = now;
        TakeStartTime();
        TObj::SetModified(Owner, kAllChanged);
        Media().BeginSoundForRec(Owner);
        wait = 1;
    } else {
        wait = now - LastEventTick;
    }
    LastEventTick = now;
    // With the last event at tick 100, one at 130 returns 30, while one at 400 adds a wait event
    // of 300 and returns 0. If the clock has gone back, the negative wait becomes 0.
    if (wait > RecCode::MaxWait) {
        EventList.push_back(TRecEvent{TRecTarget(), 0, uint32_t(wait)});
        wait = 0;
    }
    return std::max(wait, 0);
}

void TRecObjData::EndByLimit(const std::string& message) {
    PrintObjMsg(Owner, message);
    RecState = rsRecorded;
    StopRecording();
    TObj::SetModified(Owner, kAllChanged);
}

void TRecObjData::RecordChange(TObj* part, TValData* cell, int code, TObj* cause) {
    // Only changes inside the recorded subtree that nothing inside it caused.
    TObj* root = TargetRoot.Get();
    if (!RecordingFlag || !Inside(root, part)) return;
    // The owner's own page and clicks are never recorded. For other recording parts RecordPlayback
    // decides: when on, their page and clicks are skipped and the next test lets through the
    // changes they cause; when off, it is the other way round.
    if (!cell && IsRecordingPart(part) && IsWorkingCode(code) && (part == Owner || RecordPlayback)) return;
    if (cause && Inside(root, cause) && (!RecordPlayback || !IsRecordingPart(cause))) return;
    // A cell's value, or the elements written.
    uint32_t value = 0;
    // Code 0 records the whole cell, any other code just the elements written. An empty result has
    // to leave before TakeWait, or the time would move on without an event.
    if (cell) {
        value = code != 0 ? SnapshotChangedElements(cell) : SnapshotValue(cell);
        if (value == 0) return;
    }
    // Timing.
    const int wait = TakeWait();
    if (cell) {
        EventList.push_back(TRecEvent{TRecTarget::OfCell(cell, part), RecCode::Make(true, wait, 0, code), value});
    } else {
        // Property events remember the page their parent showed.
        uint32_t page = RecCode::NoPage;
        // The span test relies on the numeric order of the codes from svP to svMX, so renumbering
        // them changes which events carry a page.
        const int c = code & 0xFF;
        if (part->Parent && ((c >= svP && c <= svMX) || c == svMY || c == svS)) {
            // The change itself is not stored in this case, though TakeWait may already have added
            // a wait event.
            if (part->Parent->PageIndex >= 0xFFFF) {
                EndByLimit("記録部品 " + TObj::GetPathName(part) +
                           " の親部品のﾍﾟｰｼﾞ数が65535を超えているため記録を停止します。");
                return;
            }
            page = uint32_t(part->Parent->PageIndex);
        }
        // A long click is stored as a click whose value is 2.
        value = EncodeProperty(part, code);
        const int stored = code == TRecordingRelay::kLongClickCode ? svMouseClick : code;
        EventList.push_back(TRecEvent{TRecTarget::OfPart(part), RecCode::Make(false, wait, page, stored), value});
        // The board turned its page: the copy follows it.
        if (c == svP && part == root && !root->Parent && App().BoardMode) SwitchDrawPage();
    }
    // The event list's limit.
    if (EntryCount() > kMaxEntries) EndByLimit("記録行数が1000000を超えたため記録を停止します。");
}

// Does nothing without Snapshot or when the copy already holds the page shown. The changed copy
// has to be put away before Page and Pixels are overwritten.
void TRecObjData::SwitchDrawPage() {
    TObj* root = TargetRoot.Get();
    if (!root || !Snapshot) return;
    const int32_t page = root->PageIndex;
    if (BoardPixels.Page == page) return;
    // The page left keeps its copy.
    if (BoardPixels.Page >= 0 && BoardPixels.Dirty) {
        BoardPixels.Dirty = false;
        PageCopies[BoardPixels.Page] = BoardPixels.Pixels;
    }
    BoardPixels.Page = page;
    // A kept copy is preferred to the current drawing because it holds the page as last recorded,
    // so later diffs continue from there.
    auto kept = PageCopies.find(page);
    if (kept != PageCopies.end() && !kept->second.Empty())
        BoardPixels.Pixels = kept->second;
    else
        BoardPixels.Pixels = BoardPageDrawing(root, page);
    // try_emplace leaves an existing entry alone, so PageOriginals keeps the page as it was when
    // first loaded, however often the board returns to it.
    PageOriginals.try_emplace(page, BoardPixels.Pixels);
}

void TRecObjData::RecordBoardDrawing(const TRect* rect, TObj* cause) {
    // Only the document root's board, and only drawing nothing inside it caused (or that a
    // recording part replays, when replays are recorded).
    TObj* root = TargetRoot.Get();
    if (!RecordingFlag || !App().BoardMode || !root || root->Parent) return;
    if (cause && Inside(root, cause) && !(RecordPlayback && IsRecordingPart(cause))) return;
    TBoardServices& board = QVExeDM();
    int32_t w = 0, h = 0, layerPage = -1;
    const uint8_t* layer = board.BoardObj() == root ? board.DrawLayer(w, h, layerPage) : nullptr;
    // The layer must show the root's current page, otherwise its pixels would be compared with the
    // copy of a different page and recorded under the wrong number.
    if (!layer || layerPage != root->PageIndex || root->PageIndex >= int32_t(RecCode::NoPage)) return;
    SwitchDrawPage();
    // The pixels that differ from the copy.
    auto payload = std::make_unique<TRecArrayData>();
    // DiffBoard also brings the copy up to date, so the same pixels are not recorded again by the
    // next call. It runs before TakeWait so that drawing without a difference neither arms the
    // recording nor moves its clock.
    if (payload->DiffBoard(BoardPixels, w, h, rect, layer) == 0) return;
    // Timed like every change, on the page the board shows.
    const int wait = TakeWait();
    EventList.push_back(TRecEvent{TRecTarget::OfPart(root),
                                  RecCode::Make(false, wait, uint32_t(root->PageIndex), RecCode::BoardDrawing),
                                  EncodePayload(std::move(payload))});
    if (EntryCount() > kMaxEntries) EndByLimit("記録行数が1000000を超えたため記録を停止します。");
}
