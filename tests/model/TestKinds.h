// Test kinds for the part kinds not built yet (recording, sound, MIDI, table-graph): each is
// registered with the descriptor the board and shell will get from the real kind, and a kind
// data that does nothing, so that what is offered for them comes from the registry only.
#pragma once

#include <memory>
#include <vector>

#include "tests/model/FakeKind.h"
#include "model/Kind.h"
#include "model/Obj.h"

struct TTestKindData : TKindData {
    explicit TTestKindData(TObj* part) : TKindData(part, part->Kind) {}
};

// The test kinds' import: a new root part of the kind that takes the extension, its memo naming
// the file.
inline TObj* TestKindImport(const TKindImport& file) {
    const TKindInfo* kind = KindForExtension(file.Ext);
    if (!kind) return nullptr;
    auto* part = new TObj(nullptr, file.Name, kind->Kind);
    part->Memo = "imported " + file.Path;
    return part;
}

inline TKindInfo TestRecInfo() {
    TKindInfo k;
    k.Role = TKindRole::Recording;
    k.Name = "Rec";
    k.EditCaption = "記録編集";
    k.Editor = TKindEditor::Recording;
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfRecording;
    return k;
}

inline TKindInfo TestSoundInfo() {
    TKindInfo k;
    k.Role = TKindRole::Sound;
    k.Name = "Sound";
    k.EditCaption = "ｻｳﾝﾄﾞ編集";
    k.Editor = TKindEditor::Sound;
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfStopsWithRun | kfMovieSound;
    k.ImportExts = {".wav"};
    k.Import = TestKindImport;
    return k;
}

inline TKindInfo TestMidiInfo() {
    TKindInfo k;
    k.Name = "Midi";
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfNoMovieSound;
    k.ImportExts = {".mid"};
    k.Import = TestKindImport;
    return k;
}

inline TKindInfo TestTableInfo() {
    TKindInfo k;
    k.Name = "Table";
    k.EditCaption = "ﾃｷｽﾄ編集";
    k.Editor = TKindEditor::OwnText;
    k.Flags = kfColourEdit | kfOwnMouse | kfTextValue | kfValueDrag;
    k.ImportExts = {".csv"};
    k.Import = TestKindImport;
    return k;
}

// The four test kinds registered for the scope (bytes 6, 10, 11 and 12).
class TTestKinds {
  public:
    TTestKinds()
        : rec_(okRec, MakeFake<TTestKindData>, TestRecInfo()), sound_(okSound, MakeFake<TTestKindData>, TestSoundInfo()),
          midi_(okMidi, MakeFake<TTestKindData>, TestMidiInfo()), table_(okTable, MakeFake<TTestKindData>, TestTableInfo()) {}

  private:
    TScopedKind rec_, sound_, midi_, table_;
};
