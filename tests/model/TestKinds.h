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
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfRecording | kfPagedPicture;
    k.NewPart = TKindNewPart{64, "PLAY", 20, 3};
    return k;
}

inline TKindInfo TestSoundInfo() {
    TKindInfo k;
    k.Role = TKindRole::Sound;
    k.Name = "Sound";
    k.EditCaption = "ｻｳﾝﾄﾞ編集";
    k.Editor = TKindEditor::Sound;
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfStopsWithRun | kfMovieSound |
              kfIconSize | kfPagedPicture;
    k.NewPart = TKindNewPart{64, "PLAY", 200, -1};
    k.ImportExts = {".wav"};
    k.Import = TestKindImport;
    return k;
}

inline TKindInfo TestMidiInfo() {
    TKindInfo k;
    k.Name = "Midi";
    k.Flags = kfColourEdit | kfIconPart | kfLocalTransparency | kfHtmlIcons | kfNoMovieSound | kfIconSize |
              kfPagedPicture;
    k.NewPart = TKindNewPart{64, "PLAY", 200, -1};
    k.ImportExts = {".mid"};
    k.Import = TestKindImport;
    return k;
}

inline TKindInfo TestTableInfo() {
    TKindInfo k;
    k.Name = "Table";
    k.EditCaption = "ﾃｷｽﾄ編集";
    k.Editor = TKindEditor::OwnText;
    k.Flags = kfColourEdit | kfOwnMouse | kfTextValue | kfValueDrag | kfPageEffect | kfPagedPicture;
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

// The parts of the built kinds' descriptors that the model reads (flags, roles and a new part's
// shape), for model tests that make parts of those bytes without the kinds' folders.
inline TKindInfo ModelShapeOf(int kind) {
    TKindInfo k;
    switch (kind) {
    case okImage:
        k.Role = TKindRole::Picture;
        k.Flags = kfImageLike | kfOwnTranslucentPage | kfPageEffect | kfPagedPicture | kfImportSeries;
        break;
    case okJImage:
        k.Flags = kfImageLike | kfOwnTranslucentPage | kfPageEffect | kfPagedPicture;
        break;
    case okPen:
        k.Role = TKindRole::Pen;
        k.Flags = kfStyle | kfIconSize;
        break;
    case okPaint:
        k.Role = TKindRole::Paint;
        k.Flags = kfStyle | kfIconSize;
        break;
    case okDraw:
        k.Role = TKindRole::Figure;
        k.Flags = kfHoldsStyles | kfColourEdit | kfPagedPicture;
        break;
    case okControl:
        k.Role = TKindRole::Control;
        k.Flags = kfColourEdit | kfOwnMouse | kfMouseInDrawRate | kfLiveControl;
        break;
    case okRec:
        k = TestRecInfo();
        break;
    case okText:
        k.Role = TKindRole::Text;
        k.Flags = kfColourEdit | kfOwnTranslucentPage | kfPageEffect | kfPagedPicture;
        break;
    case okConnect:
        k.Role = TKindRole::Connection;
        k.Flags = kfIconPart | kfLocalTransparency | kfPagedPicture;
        k.NewPart = TKindNewPart{64, "CONNECT", -1, 1};
        break;
    case okSound:
        k = TestSoundInfo();
        break;
    case okMidi:
        k = TestMidiInfo();
        break;
    case okTable:
        k = TestTableInfo();
        k.Role = TKindRole::Table;
        break;
    case okExe:
        k.Role = TKindRole::Launcher;
        k.Flags = kfLocalTransparency;
        break;
    case okWMF:
        k.Role = TKindRole::Metafile;
        k.Flags = kfPageEffect;
        break;
    default:
        break;
    }
    k.Import = nullptr;
    k.ImportExts.clear();
    return k;
}

// No kind data: the parts of a byte registered with it keep their streams as stored.
inline std::unique_ptr<TKindData> NoKindData(TObj*) {
    return nullptr;
}

// The built kinds' descriptors (ModelShapeOf) registered for the scope on every byte, with a
// factory that makes no kind data (or the given one).
class TModelShapes {
  public:
    explicit TModelShapes(TKindFactory create = NoKindData) {
        for (int k = 1; k < kKindCount; ++k)
            kinds_.push_back(std::make_unique<TScopedKind>(k, create, ModelShapeOf(k)));
    }

  private:
    std::vector<std::unique_ptr<TScopedKind>> kinds_;
};
