// The recording's streams: the header "<path>!0" and the payload stream "<path>!1".
//
// "<path>!0", little-endian, no magic and no version:
//   string   script text
//   int32    message count m, or -1 without a message list (then the next two are absent)
//   string   the messages, each followed by CR LF
//   m int32  per message its token length
//   int32    entry count (3 per event), then per event: int32 target object id (-1 none; a value
//            cell's id when bit 31 of the code is set), int32 code, int32 value
//   int32 d, d f64        the double table
//   int32 s, s strings    the string table
//   int32    payload count (records in "!1")
//   int32    flags (bit 0: record playback)
//   int32 x2 offset of board drawing, f64 x2 its scale, int32 x4 its area
// "<path>!1": one payload record after the other (TRecArrayData::Write), read lazily.
#include <algorithm>
#include <unordered_map>

#include "model/Obj.h"
#include "model/ObjStream.h"
#include "model/PFile.h"
#include "model/StoreMsg.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"

namespace {

TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

int64_t Remaining(TVFile& f) { return std::max<int64_t>(0, int64_t(f.Size()) - f.GetPosition()); }

// Lines of a message text: CR LF, CR or LF end a line; a last line without one counts too.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\r' && text[k] != '\n') continue;
        lines.push_back(text.substr(start, k - start));
        if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
        start = k + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A message is one line of the stored text.
std::string OneLine(std::string s) {
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

} // namespace

TVFile* TRecObjData::HeaderStream() {
    if (!Header) Header = std::make_unique<TVFile>(ContainerOf(Owner), TObj::GetPathName(Owner) + "!0");
    return Header.get();
}

TVFile* TRecObjData::PayloadStream() {
    if (!PayloadFile) PayloadFile = std::make_unique<TVFile>(ContainerOf(Owner), TObj::GetPathName(Owner) + "!1");
    return PayloadFile.get();
}

void TRecObjData::ReopenStreams() {
    if (Header) Header = std::make_unique<TVFile>(ContainerOf(Owner), TObj::GetPathName(Owner) + "!0");
    if (PayloadFile) PayloadFile = std::make_unique<TVFile>(ContainerOf(Owner), TObj::GetPathName(Owner) + "!1");
}

// ---------------------------------------------------------------------------------------------
// Writing.

void TRecObjData::Flush() {
    BindTargets();
    TVFile& f = *HeaderStream();
    f.Clear();
    f.WriteString(ScriptText);
    if (!HasScriptMessages) {
        f.WriteInt(-1);
    } else {
        f.WriteInt(int32_t(ScriptMessages.size()));
        std::string text;
        for (const auto& m : ScriptMessages) text += OneLine(m.first) + "\r\n";
        f.WriteString(text);
        for (const auto& m : ScriptMessages) f.WriteInt(m.second);
    }
    f.WriteInt(int32_t(EntryCount()));
    for (const TRecEvent& e : EventList) {
        int32_t id = -1;
        if (RecCode::IsCell(e.Code)) {
            if (TValData* cell = e.Target.GetCell()) id = cell->Scratch;
        } else if (TObj* part = e.Target.Part()) {
            id = part->ObjId;
        }
        f.WriteInt(id);
        f.WriteUInt(e.Code);
        f.WriteUInt(e.Value);
    }
    f.WriteInt(int32_t(DoubleTable.size()));
    for (double v : DoubleTable) f.WriteDouble(v);
    f.WriteInt(int32_t(StringTable.size()));
    for (const std::string& s : StringTable) f.WriteString(s);
    f.WriteInt(int32_t(Payloads.size()));
    f.WriteInt(RecordPlayback ? 1 : 0);
    f.WriteInt(OffsetX);
    f.WriteInt(OffsetY);
    f.WriteDouble(ScaleX);
    f.WriteDouble(ScaleY);
    f.WriteInt(DrawingArea.Left);
    f.WriteInt(DrawingArea.Top);
    f.WriteInt(DrawingArea.Right);
    f.WriteInt(DrawingArea.Bottom);
}

void TRecObjData::WritePayloadStream() {
    if (!Payloads.empty()) LoadArraysUpTo(int32_t(Payloads.size()) - 1);
    TVFile& f = *PayloadStream();
    f.Clear();
    for (const auto& p : Payloads) {
        if (p)
            p->Write(f);
        else
            f.WriteInt(0);
    }
    PayloadNext = int32_t(Payloads.size());
    PayloadPos = f.GetPosition();
}

// ---------------------------------------------------------------------------------------------
// Reading.

void TRecObjData::ClearRecording() {
    ScriptText.clear();
    HasScriptMessages = false;
    ScriptMessages.clear();
    EventList.clear();
    DoubleTable.clear();
    DoubleCapacity = 0;
    StringTable.clear();
    Payloads.clear();
    PayloadNext = PayloadPos = 0;
    RecordPlayback = false;
    OffsetX = OffsetY = 0;
    ScaleX = ScaleY = 1.0;
    DrawingArea = TRect();
    UnboundCells = false;
    RecState = rsIdle;
}

bool TRecObjData::LoadStream(const ObjIdTable* constIds) {
    TVFile& f = *HeaderStream();
    f.Seek(0);
    if (f.Size() <= 0) {
        ClearRecording();
        return true;
    }
    // Placeholders are made in the table for targets the document reader has not reached yet.
    ObjIdTable* ids = const_cast<ObjIdTable*>(constIds);
    bool ok = true;
    auto damaged = [&] { ok = false; };

    std::string script = f.ReadString();
    bool hasMessages = false;
    std::vector<std::pair<std::string, int32_t>> messages;
    const int32_t m = f.ReadInt();
    if (m < -1) damaged();
    if (ok && m != -1) {
        hasMessages = true;
        const std::vector<std::string> lines = SplitLines(f.ReadString());
        if (int64_t(lines.size()) != m || int64_t(m) * 4 > Remaining(f)) damaged();
        for (size_t k = 0; ok && k < lines.size(); ++k) messages.emplace_back(lines[k], f.ReadInt());
    }

    std::vector<TRecEvent> events;
    bool unbound = false;
    const int32_t n = ok ? f.ReadInt() : 0;
    if (ok && n != -1 && n != 0) {
        if (n < 0 || n % 3 != 0 || n > kMaxEntries || int64_t(n) * 4 > Remaining(f)) damaged();
    }
    if (ok && n > 0) {
        const size_t count = size_t(n / 3);
        const bool resolve = ids && EventList.size() != count;
        events.resize(count);
        for (size_t k = 0; ok && k < count; ++k) {
            const int32_t id = f.ReadInt();
            TRecEvent& e = events[k];
            e.Code = f.ReadUInt();
            e.Value = f.ReadUInt();
            // A wait holds a signed tick count whose size is its length: the one count without
            // a positive twin becomes the longest pause point.
            if (e.Code == 0 && e.Value == 0x80000000u) e.Value = uint32_t(-INT32_MAX);
            if (!resolve) {
                // Targets already in the list stay; new entries have none.
                if (k < EventList.size()) e.Target = EventList[k].Target;
                continue;
            }
            if (id < 0) continue;
            if (RecCode::IsCell(e.Code)) {
                TValData* cell = ids->CellAt(id);
                if (!cell) {
                    damaged();
                    break;
                }
                TObj* owner = cell->Owner && PartHoldsCell(cell->Owner, cell) ? cell->Owner : nullptr;
                e.Target = TRecTarget::OfCell(cell, owner);
                if (!owner) unbound = true;
            } else {
                TObj* part = ids->ObjAt(id);
                if (!part) {
                    damaged();
                    break;
                }
                e.Target = TRecTarget::OfPart(part);
            }
        }
    }

    std::vector<double> doubles;
    const int32_t d = ok ? f.ReadInt() : 0;
    if (d < 0 || int64_t(d) * 8 > Remaining(f)) damaged();
    if (ok) {
        doubles.resize(size_t(d));
        for (double& v : doubles) v = f.ReadDouble();
    }
    std::vector<std::string> strings;
    const int32_t s = ok ? f.ReadInt() : 0;
    if (s < 0 || int64_t(s) * 4 > Remaining(f)) damaged();
    for (int32_t k = 0; ok && k < s; ++k) strings.push_back(f.ReadString());
    const int32_t p = ok ? f.ReadInt() : 0;
    if (p < 0) damaged();
    if (ok && p > 0) {
        // Every payload record is at least one word of "!1".
        TVFile& payloads = *PayloadStream();
        if (int64_t(p) * 4 > payloads.Size()) damaged();
    }
    // Every table index an event names lies in its table.
    for (size_t k = 0; ok && k < events.size(); ++k) {
        const TRecEvent& e = events[k];
        if (e.Code == 0) continue; // a wait: its value is a tick count
        const uint32_t datum = RecValue::Datum(e.Value);
        switch (RecValue::Type(e.Value)) {
        case rvDouble: ok = datum < uint32_t(d); break;
        case rvString: ok = datum < uint32_t(s); break;
        case rvPayload: ok = datum < uint32_t(p); break;
        default: break;
        }
    }
    if (!ok) {
        ClearRecording();
        StoreError(PartReadErrorText(TObj::GetPathName(Owner)));
        return false;
    }

    const int32_t flags = f.ReadInt();
    const int32_t ox = f.ReadInt(), oy = f.ReadInt();
    const double sx = f.ReadDouble(), sy = f.ReadDouble();
    TRect area;
    area.Left = f.ReadInt();
    area.Top = f.ReadInt();
    area.Right = f.ReadInt();
    area.Bottom = f.ReadInt();

    ScriptText = std::move(script);
    HasScriptMessages = hasMessages;
    ScriptMessages = std::move(messages);
    EventList = std::move(events);
    UnboundCells = unbound;
    DoubleTable = std::move(doubles);
    DoubleCapacity = d;
    StringTable = std::move(strings);
    Payloads.clear();
    Payloads.resize(size_t(p));
    RecordPlayback = (flags & 1) != 0;
    OffsetX = ox;
    OffsetY = oy;
    ScaleX = sx == 0.0 ? 1.0 : sx;
    ScaleY = sy == 0.0 ? 1.0 : sy;
    DrawingArea = area;
    PayloadNext = PayloadPos = 0;
    RecState = ScriptText.empty() ? rsIdle : rsRecorded;
    return true;
}

bool TRecObjData::LoadArraysUpTo(int32_t index) {
    if (index < 0 || size_t(index) >= Payloads.size() || Payloads[size_t(index)]) return true;
    if (index < PayloadNext) return true;
    TVFile& f = *PayloadStream();
    if (f.GetPosition() != PayloadPos) f.Seek(PayloadPos);
    for (int32_t k = PayloadNext; k <= index; ++k) {
        TRecArrayData read;
        if (!read.Read(f)) {
            // The rest of the stream cannot be trusted: those payloads stay empty.
            for (size_t j = size_t(k); j < Payloads.size(); ++j)
                if (!Payloads[j]) Payloads[j] = std::make_unique<TRecArrayData>();
            PayloadNext = int32_t(Payloads.size());
            PayloadPos = f.GetPosition();
            StoreError(PartReadErrorText(TObj::GetPathName(Owner)));
            return false;
        }
        // A payload already in memory is kept (its record is only passed over).
        if (!Payloads[size_t(k)]) Payloads[size_t(k)] = std::make_unique<TRecArrayData>(std::move(read));
    }
    PayloadNext = index + 1;
    PayloadPos = f.GetPosition();
    return true;
}

void TRecObjData::BindTargets() {
    if (!UnboundCells) return;
    TObj* root = Owner->Root ? Owner->Root : Owner;
    std::unordered_map<const TValData*, TObj*> owners;
    std::vector<TObj*> stack{root};
    while (!stack.empty()) {
        TObj* part = stack.back();
        stack.pop_back();
        const auto& vt = part->ValTable;
        for (size_t k = 0; k + 1 < vt.size(); k += 2)
            if (IsOwnVariableEntry(vt[k].Flags) && vt[k + 1].Holder)
                owners[static_cast<const TValData*>(vt[k + 1].Holder)] = part;
        for (TObj* c : part->Children)
            if (c) stack.push_back(c);
    }
    bool left = false;
    for (TRecEvent& e : EventList) {
        if (!e.Target.Unbound()) continue;
        auto it = owners.find(e.Target.CellKey());
        if (it != owners.end())
            e.Target.Bind(it->second);
        else
            left = true;
    }
    UnboundCells = left;
}
