#include "parts/midi/MidiObjData.h"

#include "media/AngleToRate.h"
#include "media/MidiM.h"
#include "media/StereoBalance.h"
#include "model/EventCodes.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/MediaKind.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

#include <algorithm>
#include <cmath>
#include <fstream>

namespace {

constexpr int kIcon = 11; // the note (12 while it plays)
constexpr char kMidiMemo[] = "ｸﾘｯｸでMIDIを再生します。";
constexpr int kChunk = 4096;

bool Offline() { return SimState().OfflineStepping != 0; }

} // namespace

TMidiObjData::TMidiObjData(TObj* part) : TKindData(part, okMidi) {
    File = std::make_unique<TVFile>(Container(), TObj::GetPathName(Owner) + "!0");
}

TMidiObjData::~TMidiObjData() {
    // Only this part's own song stops with it; the player keeps its own reference to the bytes.
    if (MidiMExists() && PlayerPlaysOurs()) MidiM2().Stop();
}

TPFile* TMidiObjData::Container() const { return Owner->Root ? Owner->Root->Container : Owner->Container; }

bool TMidiObjData::Looping() const { return MediaLoops(Owner); }

bool TMidiObjData::PlayerPlaysOurs() const {
    return Copy && MidiMExists() && MidiM2().Stream() == Copy.get();
}

int TMidiObjData::TempoNow() const { return AngleToTempoPercent(Owner->Angle); }

void TMidiObjData::VolumesNow(int& left, int& right) const {
    const int b = StereoBalance(Owner), rate = Owner->DrawRate;
    right = int(int64_t(b) * rate * 4096 / 25500);
    left = int(int64_t(200 - b) * rate * 4096 / 25500);
}

void TMidiObjData::FreeCopy() { Copy.reset(); }

// Loop, tempo and volume of this part onto the player.
void TMidiObjData::ApplyTo() {
    TMidiM& player = MidiM2();
    int left = 0, right = 0;
    VolumesNow(left, right);
    player.Loop = Looping();
    player.SetTempo(TempoNow());
    player.SetVolume(left, right);
}

// ---------------------------------------------------------------------------------------------
// Playing.

void TMidiObjData::Play() {
    // While an export makes its pictures, songs do not start.
    if (SimState().SuppressMediaPlayback) return;
    if (std::trunc(Owner->PagePos) == 0) {
        // Page 0: a song plays to its end; a looping one stops.
        if (Looping()) {
            if (Copy && !Offline() && PlayerPlaysOurs()) MidiM2().Stop();
            FreeCopy();
            Restart = true;
        }
        return;
    }
    TMidiM& player = MidiM2();
    if (Copy && player.IsPlaying() && player.Stream() != Copy.get()) {
        player.Stop();
        Restart = true;
    }
    if (!Copy) {
        Restart = true;
        std::vector<uint8_t> bytes(size_t(std::max<int32_t>(0, File->Size())));
        File->Seek(0);
        if (!bytes.empty()) File->Read(bytes.data(), int32_t(bytes.size()));
        Copy = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    }
    if (player.IsPlaying()) {
        if (player.Stream() == Copy.get()) {
            ApplyTo();
        } else {
            if (!Offline()) player.Stop();
            ApplyTo();
            if (!Offline()) player.Play(Copy);
        }
        if (Restart && !Looping()) {
            if (!Offline()) {
                player.Stop();
                ApplyTo();
                player.Play(Copy);
            }
            Restart = false;
        }
    } else if (Restart) {
        ApplyTo();
        if (!Offline()) player.Play(Copy);
        // The device opened by the play takes the tempo and volume now.
        ApplyTo();
        Restart = false;
    }
}

void TMidiObjData::ApplySettings() {
    // Another part's song is never changed by this part.
    if (!PlayerPlaysOurs() || !MidiM2().IsPlaying()) return;
    int left = 0, right = 0;
    VolumesNow(left, right);
    MidiM2().SetTempo(TempoNow());
    MidiM2().SetVolume(left, right);
}

void TMidiObjData::Stop() {
    if (!Offline() && PlayerPlaysOurs()) {
        if (MidiM2().IsPlaying()) MidiM2().Stop();
        FreeCopy();
    }
    Restart = true;
}

void TMidiObjData::PageChanged() {
    switch (MediaPageTurn(Owner)) {
    case TMediaPageTurn::Restart:
        Restart = true;
        Play();
        return;
    case TMediaPageTurn::Keep:
        return;
    case TMediaPageTurn::Stop:
        break;
    }
    if (Copy && !Offline()) {
        if (PlayerPlaysOurs()) MidiM2().Stop();
        FreeCopy();
    }
    Restart = true;
}

// ---------------------------------------------------------------------------------------------
// The stream and files.

void TMidiObjData::ReopenStream() {
    const std::string name = TObj::GetPathName(Owner) + "!0";
    if (Copy && File && File->IsNamed(name)) return;
    File = std::make_unique<TVFile>(Container(), name);
}

bool TMidiObjData::LoadMidiFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    std::vector<char> bytes;
    char chunk[kChunk];
    while (in.read(chunk, kChunk) || in.gcount() > 0) bytes.insert(bytes.end(), chunk, chunk + in.gcount());
    if (in.bad()) return false;
    File->Clear();
    for (size_t at = 0; at < bytes.size(); at += kChunk)
        File->Write(bytes.data() + at, int32_t(std::min<size_t>(kChunk, bytes.size() - at)));
    File->Seek(0);
    return true;
}

bool TMidiObjData::WriteMidFile(const std::string& fileName) const {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    char chunk[kChunk];
    File->Seek(0);
    for (int32_t left = File->Size(); left > 0;) {
        const int32_t n = std::min<int32_t>(kChunk, left);
        File->Read(chunk, n);
        out.write(chunk, n);
        left -= n;
    }
    return bool(out.flush());
}

void TMidiObjData::ExportMid(const std::string& folder) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    WriteMidFile(dir + std::to_string(Owner->ObjId) + ".mid");
    ExcludeStreamFromExport(Container(), TObj::GetPathName(Owner) + "!0");
}

void TMidiObjData::ExportHtmlImage(int /*quality*/, std::vector<std::string>& /*setAside*/, const std::string& folder) {
    ExportMid(folder);
}

// ---------------------------------------------------------------------------------------------
// The icon.

void TMidiObjData::Draw(const TKindDrawArgs& args) {
    // Changes of tempo, volume and place reach the playing song at the next repaint.
    if (App().IsRunning) ApplySettings();
    DrawMediaIcon(args, Owner, kIcon, nullptr);
}

// ---------------------------------------------------------------------------------------------
// The kind.

namespace {

std::unique_ptr<TKindData> CreateMidiObjData(TObj* part) { return std::make_unique<TMidiObjData>(part); }

std::string LoadMid(TKindData* data, const std::string& path) {
    auto* midi = dynamic_cast<TMidiObjData*>(data);
    return midi && midi->LoadMidiFile(path) ? std::string() : CannotOpenText(path);
}

// A MIDI file becomes a MIDI part that plays when clicked.
TObj* ImportMid(const TKindImport& file) { return ImportMediaPart(file, okMidi, kMidiMemo, LoadMid); }

} // namespace

void InstallMidiObjKind() {
    RegisterKind(okMidi, CreateMidiObjData,
                 MediaKindInfo("MIDI", kIcon, kfNoMovieSound, ".mid", ImportMid, TKindColours::Midi));
}

// Changes a script makes to the part reach its playing song at once (drawing the part applies
// them too, but a part out of the drawn area is not drawn).
void TMidiObjData::PropertyChanged(int what) {
    if (what != svX && what != svY && what != svR && what != svA && what != svMY) return;
    ApplySettings();
}
