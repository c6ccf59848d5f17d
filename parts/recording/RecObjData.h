// TRecObjData: the kind data of recording parts (kind 6): the recording's state machine, its
// event list with the double and string tables, the payloads of array and board changes, the
// board copy used while recording and the playback counters; the "!0" and "!1" streams.
//
// An event is three 32-bit words in the streams and the script: target, code, value. In memory
// the target is a typed handle (TRecTarget) checked each time it is used.
//
// Code word: bit 31 the target is a value cell; bits 24-30 the wait before the event in ticks
// (0-127); bits 8-23 a page index (0xFFFF none); bits 0-7 the code (a cell: 0 whole value, 1
// elements written; a part: a SysVarCode, or 50 a change of the board's drawing layer).
// Value word: bits 24-31 the type, bits 0-23 the datum: 1 small integer + 0x10000, 2 index into
// DoubleTable, 3 into StringTable, 4 into Payloads, 5 into ChildStates (playback only).
// A wait event has no target and code 0; its value is a plain signed tick count (negative: a
// pause point).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/VFile.h"
#include "parts/recording/RecArrayData.h"

class TObj;
class TValData;
class TImg;
struct TToken;
using TTokenList = std::vector<TToken>;

// States of a recording part.
enum TRecState : uint8_t {
    rsIdle = 0,      // no recording (the script text is empty)
    rsArmed = 1,     // registered as a recorder, waits for the first change or the next click
    rsRecording = 2, // events are appended
    rsRecorded = 3,  // a recording exists, nothing runs
    rsPlaying = 4,   // playback advances every tick
    rsPaused = 5,    // playback registered but not advancing
};

// Value types of an event's value word.
enum TRecValueType : uint8_t {
    rvSmallInt = 1,
    rvDouble = 2,
    rvString = 3,
    rvPayload = 4,
    rvChildState = 5,
};

namespace RecCode {
constexpr uint32_t CellBit = 0x80000000u;
constexpr uint32_t NoPage = 0xFFFF;
constexpr int BoardDrawing = 50;
constexpr int MaxWait = 127;
inline uint32_t Make(bool cell, int wait, uint32_t page, int code) {
    return (cell ? CellBit : 0u) | (uint32_t(wait & 0x7F) << 24) | ((page & 0xFFFF) << 8) | uint32_t(code & 0xFF);
}
inline bool IsCell(uint32_t w) { return (w & CellBit) != 0; }
inline int Wait(uint32_t w) { return int((w >> 24) & 0x7F); }
inline uint32_t Page(uint32_t w) { return (w >> 8) & 0xFFFF; }
inline int Code(uint32_t w) { return int(w & 0xFF); }
} // namespace RecCode

namespace RecValue {
inline uint32_t Make(uint8_t type, uint32_t datum) { return uint32_t(type) << 24 | (datum & 0xFFFFFF); }
inline uint8_t Type(uint32_t v) { return uint8_t(v >> 24); }
inline uint32_t Datum(uint32_t v) { return v & 0xFFFFFF; }
} // namespace RecValue

// What an event acts on: a part, a value cell of a part, or nothing.
class TRecTarget {
public:
    TRecTarget() = default;
    static TRecTarget OfPart(TObj* part);
    // owner null: a cell read from a stream, whose owner is found when the document is complete.
    static TRecTarget OfCell(TValData* cell, TObj* owner);

    bool IsNone() const { return !HasPart && !Cell; }
    bool IsCell() const { return Cell != nullptr; }
    bool Unbound() const { return Cell && !HasPart; }
    // The part, or the cell's owner, while it exists; null otherwise.
    TObj* Part() const { return Watch.Get(); }
    // The cell while its owner still holds it; null otherwise (also while unbound).
    TValData* GetCell() const;
    // The cell pointer as stored, for matching only (never dereferenced).
    const TValData* CellKey() const { return Cell; }
    void Bind(TObj* owner);

private:
    TObjWatch Watch;
    bool HasPart = false;
    TValData* Cell = nullptr;
};

struct TRecEvent {
    TRecTarget Target;
    uint32_t Code = 0;
    uint32_t Value = 0;
};

// The saved page-entry values of one property of one child part while playback runs.
struct TSaveChildData {
    TObjWatch Child;
    TObjWatch Parent;
    int32_t Code = 0;       // 1 page position, 2 PosX, 3 PosY, 4 DrawRate, 5 Angle, 6 MagX, 8 MagY
    int32_t EventIndex = 0; // the initial-state event it stands for
    int32_t PageCount = 0;
    std::vector<uint8_t> Saved;  // per parent page
    std::vector<double> Values;  // per parent page
};

// True when part's own variables hold cell (pointer comparison only).
bool PartHoldsCell(const TObj* part, const TValData* cell);

class TRecObjData : public TKindData, public TKindRec {
public:
    // EventList holds at most this many 32-bit entries (three per event).
    static constexpr int64_t kMaxEntries = 1000000;
    // Tables grow by this many entries.
    static constexpr int32_t kTableStep = 1024;
    // Size of the state icon.
    static constexpr int kIconSize = 64;

    explicit TRecObjData(TObj* owner);
    ~TRecObjData() override;

    // ---- data ----
    std::vector<double> DoubleTable; // size = used count
    int32_t DoubleCapacity = 0;
    std::vector<std::string> StringTable;
    std::vector<std::unique_ptr<TRecArrayData>> Payloads; // null until read from "!1"
    int32_t PayloadNext = 0;    // next payload to read
    int32_t PayloadPos = 0;     // where it starts in "!1"
    // Child states of playback.
    std::vector<TObjWatch> ChildStateParts;
    std::vector<int32_t> ChildStateFirst;
    std::vector<TSaveChildData> ChildStates;
    int32_t ChildLookupCache = 0;
    // One slot per board page, filled while playback draws on the board.
    std::vector<std::unique_ptr<TRecArrayData>> PageSnapshots;
    // The picture part showing replayed board drawing while the recording is no longer on the
    // document root, and the picture it shows (the part's size, centred).
    TObjWatch DrawingPart;
    std::unique_ptr<TImg> DrawingPixels;
    // Geometry of recorded board drawing.
    int32_t OffsetX = 0, OffsetY = 0;
    double ScaleX = 1.0, ScaleY = 1.0;
    TRect DrawingArea;
    int32_t LastPageIndex = 0;
    bool RecordingFlag = false; // on the recorder list
    bool PlayingFlag = false;   // on the player list
    // Playback counters.
    int32_t SpeedAccu = 0, PlayPos = 0, DueTick = 0, NextEvent = 0, TotalTicks = 0, Progress = 0;
    TObjWatch TargetRoot;
    std::unique_ptr<TObj> Snapshot;
    int32_t StartTick = 0, LastEventTick = 0;
    uint8_t StartTime[4] = {0, 0, 0, 0}; // minute, hour, hundredths, second
    uint16_t StartDate[3] = {0, 0, 0};   // year, day, month
    uint8_t RecState = rsIdle;
    std::string ScriptText;
    // The script's messages with their token lengths; absent (no list) unless made.
    bool HasScriptMessages = false;
    std::vector<std::pair<std::string, int32_t>> ScriptMessages;
    std::vector<TRecEvent> EventList;
    TBoardPixels BoardPixels;
    // Board pages seen while recording: their current copy (kept when BoardPixels moves to
    // another page) and their drawing as recording first saw it.
    std::map<int32_t, DrawRaster> PageCopies, PageOriginals;
    bool RecordPlayback = false;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override { DrawIcon(args); }
    void Save() override { Flush(); }
    // The current reader's records (flag 1); the older formats keep none.
    void Load(const ObjIdTable* ids, int flag) override;
    // A part copy reads the copied streams.
    void CopyFrom(TKindData& /*source*/) override { LoadRecords(nullptr); }
    void LoadRecords(const ObjIdTable* ids);
    void ReopenStreams() override;
    void PageChanged() override { OnPageChanged(); }
    void LeaveView() override { Reset(); }
    void RunStop() override { Reset(); }
    TKindRec* AsRec() override { return this; }
    void AddScriptMsg(const std::string& text, int tokenLength) override;
    int ScriptMsgCount() override { return int(ScriptMessages.size()); }
    std::string GetScriptText() override { return ScriptText; }
    void SetScriptText(const std::string& text) override {
        ScriptText = text;
        FromScript();
    }
    bool HasEvents() override { return !EventList.empty(); }
    std::vector<std::pair<std::string, int32_t>> ScriptWarnings() override {
        return HasScriptMessages ? ScriptMessages : std::vector<std::pair<std::string, int32_t>>();
    }
    bool GetRecordPlayback() override { return RecordPlayback; }
    void SetRecordPlayback(bool on) override { RecordPlayback = on; }
    bool IsPlaying() override { return RecState == rsPlaying; }
    bool IsIdle() override { return RecState == rsIdle; }
    void Halt() override;

    // ---- states (user-interface thread) ----
    void OnPageChanged();
    void Reset();
    void OnObjectRemoved(TObj* part);
    bool IsEmpty() const;
    int32_t AddDouble(double value);
    // Number of 32-bit entries of the event list.
    int64_t EntryCount() const { return int64_t(EventList.size()) * 3; }
    // Playback speed in percent from the part's angle.
    int SpeedPercent() const;
    bool Loops() const;
    bool PausesAtEnd() const;
    bool AutoPlay() const;
    bool Hidden() const;

    // ---- recording and playback registration ----
    void StartRecording();
    void StopRecording() override;
    void StartPlayback();
    void StopPlayback();
    // What the relay hands on (capture, playback).
    void RecordChange(TObj* part, TValData* cell, int code, TObj* cause);
    // Value words of a part's property (code: its low 8 bits), of a whole cell, and of the
    // elements of a cell written since its last commit (0 when none).
    uint32_t EncodeProperty(TObj* part, int code);
    uint32_t SnapshotValue(TValData* cell);
    uint32_t SnapshotChangedElements(TValData* cell);
    // A number (small integer or double table), a text (string table), a payload.
    uint32_t EncodeNumber(double v);
    uint32_t EncodeText(const std::string& text);
    uint32_t EncodePayload(std::unique_ptr<TRecArrayData> payload);
    // rect: the changed layer pixels (null: the whole layer).
    void RecordBoardDrawing(const TRect* rect, TObj* cause);
    // BoardPixels takes the page the document root shows (its kept copy, the live layer when it
    // holds that page, else the page's stored drawing).
    void SwitchDrawPage();
    void OnPagesChanged(TObj* part, int a, int b);
    void Tick();

    // ---- finishing a recording ----
    // Builds and puts in front the initial-state block, then prunes payloads and puts the board
    // back; the page fields of property events become "none".
    void PrependInitialState();
    void CopyPageEntryField(TObj* part, TObj* snapshotPart, uint32_t page, int code, uint32_t value);
    void ApplyOriginalDrawings();
    void PruneArrayEvents();
    // Renumbers the payloads the events use in order of first use, drops the others and writes
    // "!1".
    void PackArrays();
    // The own cell of part with that name (null when none).
    static TValData* FindCellByName(TObj* part, const std::string& name);
    // Index of the first event after the initial-state block.
    size_t InitialBlockEnd() const;

    // ---- playback ----
    void PreparePlayback();
    uint32_t PrepareValue(TValData* cell, uint32_t value);
    uint32_t PrepareProperty(TObj* part, int code, uint32_t value);
    void PlayEvents();
    void SaveChildState(TObj* child, int code);
    void RestoreChildState(TSaveChildData& state);
    // Ends playback after a fault: stopped, the scene put back, the state as at a normal end.
    void AbortPlayback();

    // ---- applying events ----
    void ApplyInitialState();
    void PlayWholeValue(TValData* cell, uint32_t value);
    // A cell's event: its whole value, or the elements it wrote.
    void PlayCellEvent(const TRecEvent& e);
    // Empties the events, the tables and the script's messages.
    void ClearEvents();
    void PlayValueElements(TValData* cell, uint32_t value);
    void PlayProperty(TObj* part, int code, uint32_t value);
    // Draws (erase clear) or clears (erase set) a board or packed payload on a board page.
    void PlayBoardPixels(int32_t page, const TRecArrayData& payload, bool erase);
    // Draws a board or packed payload into DrawingPart (made on first use under the parent).
    void PlayBoardPixelsIntoPart(const TRecArrayData& payload);
    // The packed page (pixels and touched flags) of a board page as it stands now.
    std::unique_ptr<TRecArrayData> SnapshotPage(int32_t page);
    // A payload by index, read from "!1" when needed (null when there is none).
    TRecArrayData* PayloadAt(uint32_t index);

    // ---- geometry ----
    void UpdateDrawingArea();
    TRect GetDrawingBounds();
    void Rescale(TObj* parent, double dx, double dy) override;
    // Re-expresses recorded positions, magnifications and angles of parent's children through
    // the map m (2 x 3 in the parent's pixels, y down: x' = m0 x + m1 y + m2, y' = m3 x + m4 y +
    // m5) or, without it, in the frame of reference; board drawing follows. The script carries
    // the result: the events are rebuilt from it when next needed.
    void Transform(TObj* parent, const double* m, TObj* reference);
    // Resamples the recorded board drawing through the same map (canvasW, canvasH > 0: the
    // drawing's new canvas size, the map a pure translation).
    void TransformDrawings(TObj* parent, const double* m, TObj* reference, int32_t canvasW = 0, int32_t canvasH = 0);
    void RecTransform(TObj* part, const double matrix[6], int) override { Transform(part, matrix, nullptr); }
    void TransformInto(TObj* parent, TObj* reference) override { Transform(parent, nullptr, reference); }
    TKindRect DrawingBounds() override;
    void RecTransformDrawings(TObj* parent, const double matrix[6], int32_t canvasW, int32_t canvasH) override {
        TransformDrawings(parent, matrix, nullptr, canvasW, canvasH);
    }
    // Lines of the script whose first name is a key take the current name of its part.
    void RenameTargets(TObj* parent, const std::vector<std::pair<std::string, TObj*>>& renamed) override;

    // ---- script text ----
    // The script for the events (empty for an empty recording); sets TargetRoot and TotalTicks.
    std::string ToScript();
    // Rebuilds the events and tables from ScriptText; its warnings go to ScriptMessages.
    void FromScript();
    void ParseScript(const TTokenList& tokens, const std::vector<int>& starts);
    void ScriptError(const std::vector<int>& starts, int token, const std::string& message);
    // The value as the script writes it.
    std::string ValueText(uint32_t code, uint32_t value) const;
    bool ScriptErrorFlag = false;

    // ---- icon ----
    void DrawIcon(const TKindDrawArgs& args);
    // The 64 x 64 icon of the current state as DrawIcon draws it before stretching.
    TImg MakeIcon() const;

    // ---- streams ----
    void Flush();
    // Reads "!0"; with ids (a document being read) stored targets are resolved through them.
    // A damaged stream leaves an empty recording and shows the part-read message; false then.
    bool LoadStream(const ObjIdTable* ids);
    // Makes sure the payloads up to index are read from "!1"; false when "!1" is damaged (the
    // payloads from the damaged one on stay empty).
    bool LoadArraysUpTo(int32_t index);
    // Rewrites "!1" whole from the payloads (reading those still in the stream first).
    void WritePayloadStream();
    // Finds the owners of cells read from a stream (after the document was read).
    void BindTargets();

private:
    void TakeStartTime();
    int TakeWait();
    void EndByLimit(const std::string& message);
    void ClearRecording();
    TVFile* HeaderStream();
    TVFile* PayloadStream();
    std::unique_ptr<TVFile> Header;
    std::unique_ptr<TVFile> PayloadFile;
    bool UnboundCells = false;
};

// The drawing of a board page of root as it stands: the live layer when it holds the page, else
// the page's stored drawing; a blank one of the layer's size when the page has none.
DrawRaster BoardPageDrawing(TObj* root, int32_t page);

// Registers the recording kind (kind 6) and its descriptor.
void InstallRecObjKind();
