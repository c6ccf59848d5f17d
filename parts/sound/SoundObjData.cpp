#include "parts/sound/SoundObjData.h"

#include "media/AngleToRate.h"
#include "media/StereoBalance.h"
#include "media/WaveM.h"
#include "model/EventCodes.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MediaKind.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIcon = 9; // the speaker (10 while it plays)
constexpr char kSoundMemo[] = "ｸﾘｯｸでｻｳﾝﾄﾞを再生します。";

bool AncestorPlaysPages(const TObj* part) {
    for (const TObj* a = part->Parent; a; a = a->Parent)
        if (a->Settings.Playing) return true;
    return false;
}

} // namespace

TSoundObjData::TSoundObjData(TObj* part) : TKindData(part, okSound) {
    File = std::make_unique<TVFile>(Container(), TObj::GetPathName(Owner) + "!0");
}

TSoundObjData::~TSoundObjData() {
    // The voice stops with take-out as it goes.
    Voice.reset();
}

TPFile* TSoundObjData::Container() const { return Owner->Root ? Owner->Root->Container : Owner->Container; }

bool TSoundObjData::Looping() const { return MediaLoops(Owner); }

int TSoundObjData::PitchNow() const { return AngleToRate4096(Owner->Angle); }

void TSoundObjData::VolumesNow(int& left, int& right) const {
    BalanceVolumes(Owner->DrawRate, StereoBalance(Owner), left, right);
}

void TSoundObjData::DropPlayer(bool takeOut) {
    if (Voice) {
        Voice->Stop(false, takeOut);
        Voice.reset();
    }
    Restart = true;
}

// ---------------------------------------------------------------------------------------------
// Playing.

void TSoundObjData::Play() {
    // While an export makes its pictures, sounds do not start.
    if (SimState().SuppressMediaPlayback) return;
    if (std::trunc(Owner->PagePos) == 0) {
        // Page 0: a sound plays to its end; a looping one stops at once.
        if (Looping()) DropPlayer(true);
        return;
    }
    if (!Voice) Voice = std::make_unique<TWaveData>(File.get(), WaveM(), this);
    ApplySettings();
    if (Restart) {
        Voice->Stop(false, true);
        Voice->Start();
        Restart = false;
    }
}

void TSoundObjData::ApplySettings() {
    if (!Voice) return;
    int left = 0, right = 0;
    VolumesNow(left, right);
    Voice->Loop = Looping();
    Voice->SetPitch(PitchNow());
    Voice->SetVolume(left, right);
}

void TSoundObjData::Stop(bool takeOut) { DropPlayer(takeOut); }

void TSoundObjData::PlayerEnded() {
    // Called by the voice from inside its own stop; letting it go deletes it.
    Voice.reset();
    Restart = true;
}

void TSoundObjData::PageChanged() {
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
    DropPlayer(true);
}

void TSoundObjData::LeaveView() {
    // The run's stop (it ends the run before the parts leave the view) takes every sound out.
    DropPlayer(!App().IsRunning || Looping() || !AncestorPlaysPages(Owner));
}

// ---------------------------------------------------------------------------------------------
// The stream.

void TSoundObjData::Load(const ObjIdTable* /*ids*/, int flag) { RepairSoundHeader(*File, flag == 1); }

void TSoundObjData::ReopenStream() {
    const std::string name = TObj::GetPathName(Owner) + "!0";
    if (Voice && File && File->IsNamed(name)) return;
    File = std::make_unique<TVFile>(Container(), name);
    if (Voice) Voice->SetStream(File.get());
}

int TSoundObjData::Reload(int mode) {
    if (mode == 0) {
        if (!Voice) return 2;
        DropPlayer(true);
        return 1;
    }
    File = std::make_unique<TVFile>(Container(), TObj::GetPathName(Owner) + "!0");
    DropPlayer(true);
    if (mode == 1 && !(std::trunc(Owner->PagePos) == 0 && Looping())) {
        Voice = std::make_unique<TWaveData>(File.get(), WaveM(), this);
        ApplySettings();
        Voice->Start();
        Restart = false;
    }
    return 0;
}

bool TSoundObjData::LoadWaveFile(const std::string& fileName) {
    DropPlayer(true);
    File->Clear();
    int ms = -1;
    const TWavImport result = ImportWavFile(fileName, File.get(), &ms);
    LoadDamaged = result == TWavImport::Damaged;
    return result == TWavImport::Ok;
}

void TSoundObjData::ExportAu(const std::string& folder) {
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    TWaveM::WriteAuFile(File.get(), dir + std::to_string(Owner->ObjId) + ".au", Owner);
    ExcludeStreamFromExport(Container(), TObj::GetPathName(Owner) + "!0");
}

void TSoundObjData::ExportHtmlImage(int /*quality*/, std::vector<std::string>& /*setAside*/, const std::string& folder) {
    ExportAu(folder);
}

// ---------------------------------------------------------------------------------------------
// The icon.

void TSoundObjData::Draw(const TKindDrawArgs& args) { DrawIcon(args); }

// Changes a script makes to the part reach its playing sound at once (drawing the part applies
// them too, but a part out of the drawn area is not drawn).
void TSoundObjData::PropertyChanged(int what) {
    if (what != svX && what != svY && what != svR && what != svA && what != svMX && what != svMY) return;
    if (Player()) ApplySettings();
}

void TSoundObjData::DrawIcon(const TKindDrawArgs& args) {
    // Changes of speed, volume, loop and place reach a playing sound at the next repaint.
    if (App().IsRunning) ApplySettings();
    // The speaker itself keeps its grey when the part plays its pages.
    static const TIconMask speaker = [] {
        TIconMask mask{};
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                if ((x >= 8 && x <= 13 && y >= 26 && y <= 38) || (x >= 14 && x <= 25 && 38 - x <= y && y <= 35) ||
                    (x >= 26 && x <= 27 && y >= 13 && y <= 15) || (x >= 26 && x <= 31 && y >= 26 && y <= 38))
                    mask[size_t(y)] |= uint64_t(1) << x;
        return mask;
    }();
    DrawMediaIcon(args, Owner, kIcon, &speaker);
}

// ---------------------------------------------------------------------------------------------
// The kind.

namespace {

std::unique_ptr<TKindData> CreateSoundObjData(TObj* part) { return std::make_unique<TSoundObjData>(part); }

std::string LoadWav(TKindData* data, const std::string& path) {
    auto* sound = dynamic_cast<TSoundObjData*>(data);
    if (sound && sound->LoadWaveFile(path)) return {};
    return sound && sound->LastLoadDamaged() ? "ｻｳﾝﾄﾞﾌｧｲﾙ " + path + " は壊れているため、読み込めません。"
                                             : CannotOpenText(path);
}

// A WAV file becomes a sound part that plays when clicked.
TObj* ImportWav(const TKindImport& file) { return ImportMediaPart(file, okSound, kSoundMemo, LoadWav); }

} // namespace

void InstallSoundObjKind() {
    TKindInfo info = MediaKindInfo("Sound", kIcon, kfMovieSound, ".wav", ImportWav, TKindColours::Sound);
    info.Role = TKindRole::Sound;
    info.EditCaption = "ｻｳﾝﾄﾞ編集";
    info.Editor = TKindEditor::Sound;
    RegisterKind(okSound, CreateSoundObjData, info);
}
