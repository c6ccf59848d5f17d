// Sound parts on the offline mixer: pages start and stop the sound, the part's angle, draw rate,
// magnifications and place steer its voice, a voice that ends tells its part, a script's change
// reaches a playing sound, WAV files import into playing parts, AU export and the icon.
#include "tests/media/VoiceFixture.h"

#include "media/WaveM.h"
#include "model/EventCodes.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "parts/sound/SoundObjData.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The kind icons as the console hands them out: one colour a number, the light grey of the
// animation mark on the left half.
struct IconConsole : TConsoleServices {
    std::vector<int> icons;
    void CopyIcon2x(int n, TImg* image) override {
        icons.push_back(n);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) image->At(x, y) = x < 32 ? 0xFFC6C6C6u : 0xFF000000u + uint32_t(n);
    }
};

class SoundPartTest : public TMixerFixture {
protected:
    void SetUp() override {
        TMixerFixture::SetUp();
        SimState().OfflineStepping = 1;
        WaveM().Start();
        root = std::make_unique<TObj>(nullptr, "Board", okDraw);
        root->Width = 800, root->Height = 600;
        InstallDialogHost(&dialogs);
        InstallConsole(&console);
    }
    void TearDown() override {
        root.reset();
        InstallDialogHost(nullptr);
        InstallConsole(nullptr);
        SimState().SuppressMediaPlayback = 0;
        App().IsRunning = 0;
        TMixerFixture::TearDown();
    }
    // A sound part in view holding the sound.
    TObj* Part(const TSound& s, const std::string& name = "Snd") {
        TObj* part = new TObj(root.get(), name, okSound);
        TVFile raw(*root->Container, "*raw");
        SetStreamBytes(raw, PcmBytes(s.samples, s.format.BitsPerSample));
        TWaveM::EncodeSound(s.format, &raw, Data(part)->Stream());
        part->Settings.SettingsFlags |= 0x10;
        return part;
    }
    static TSoundObjData* Data(TObj* part) { return dynamic_cast<TSoundObjData*>(part->KindData.get()); }
    // Drawing a 64 x 64 part into a 64 x 64 target with its centre at (32, 32).
    TKindDrawArgs DrawArgs(TImg& target) {
        TKindDrawArgs args;
        args.Target = &target;
        args.Transform = &xf;
        args.Clip = {0, 0, 64, 64};
        return args;
    }
    static void ShowPage(TObj* part, double page) {
        TObj::SetPageNo(part, page);
        TObj::KindPageChanged(part);
    }

    TInstalledKind kind{okSound, InstallSoundObjKind};
    ObjTransform xf = ObjTransform::Translation(32, 32);
    std::unique_ptr<TObj> root;
    FakeDialogHost dialogs;
    IconConsole console;
};

} // namespace

TEST_F(SoundPartTest, PropertiesGiveSpeedVolumesAndBalance) {
    TObj* part = Part(Sine(22050, 1, 16, 1000, 10000));
    struct Case {
        double angle;
        int pitch;
    } speeds[] = {{0, 4096}, {kPi, 8192}, {-kPi, 2048}, {kPi / 2, 6144}};
    for (const Case& c : speeds) {
        part->Angle = c.angle;
        EXPECT_EQ(Data(part)->PitchNow(), c.pitch) << c.angle;
    }
    struct Place {
        const char* what;
        int drawRate;
        double magY, x;
        int left, right;
    } places[] = {
        {"centred at full volume", 255, 1, 0, 3072, 3072},
        {"MagY positive ignores the place", 255, 1, -400, 3072, 3072},
        {"draw rate 0 silences", 0, 1, 0, 0, 0},
        {"at the root's left edge", 255, -1, -400, 6144, 0},
        {"beyond the right edge", 255, -1, 900, 0, 6144},
        {"a quarter to the right", 255, -1, 200, 1566, 4577},
    };
    for (const Place& p : places) {
        part->DrawRate = p.drawRate;
        part->MagY = p.magY;
        part->PosX = p.x;
        int l = 0, r = 0;
        Data(part)->VolumesNow(l, r);
        EXPECT_EQ(l, p.left) << p.what;
        EXPECT_EQ(r, p.right) << p.what;
    }
}

TEST_F(SoundPartTest, PageOnePlaysThePartsSound) {
    const TSound s = Sine(22050, 2, 16, 200000, 20000);
    TObj* part = Part(s);
    part->Angle = kPi; // double speed
    TObj::KindEnterView(part);
    EXPECT_EQ(Data(part)->Player(), nullptr) << "page 0 does not play";
    ShowPage(part, 1);
    ASSERT_NE(Data(part)->Player(), nullptr);
    EXPECT_TRUE(Data(part)->Player()->Registered());
    EXPECT_FALSE(Data(part)->Player()->Loop);
    Pull(100);
    Expect(ReferenceVoice(s, 8192, 3072, 3072, false, 93 * 512));
    EXPECT_EQ(FirstDifference(), got.size() / 2);
    // Back on page 0 while the part plays its own pages, a sound that does not loop plays on.
    part->Settings.Playing = 1;
    ShowPage(part, 0);
    EXPECT_NE(Data(part)->Player(), nullptr);
    // Entering the view on page 0 does not stop it either.
    TObj::KindEnterView(part);
    EXPECT_NE(Data(part)->Player(), nullptr);
}

TEST_F(SoundPartTest, PageZeroStopsALoopAtOnce) {
    const TSound s = Sine(22050, 2, 16, 30000, 20000);
    TObj* loop = Part(s, "Loop");
    loop->MagX = -1;
    loop->Settings.Playing = 1;
    ShowPage(loop, 1);
    ASSERT_NE(Data(loop)->Player(), nullptr);
    EXPECT_TRUE(Data(loop)->Player()->Loop);
    Pull(20);
    ShowPage(loop, 0);
    EXPECT_EQ(Data(loop)->Player(), nullptr);
    EXPECT_TRUE(Data(loop)->RestartPending());
    Pull(100);
    // Taken out from block 28 on (ring index 20 + 8), with a fade over that block.
    Expect(ReferenceVoice(s, 4096, 3072, 3072, true, 113 * 512,
                          {{(20 + 8 - 1 - 7) * 512, -1, -99999, -99999, TVoiceChange::Fade}}));
    EXPECT_EQ(FirstDifference(), got.size() / 2);
}

TEST_F(SoundPartTest, EveryTurnToAPlayingPageRestartsTheSound) {
    const TSound s = Sine(44100, 1, 16, 60000, 20000);
    TObj* part = Part(s);
    ShowPage(part, 1);
    Pull(30);
    ShowPage(part, 1.5); // within the playing pages: starts again from the beginning
    Pull(70);
    // The first start queued blocks 8..247; the restart took them out from block 38 on and
    // started the sound again there.
    Expect(ReferenceVoice(s, 4096, 3072, 3072, false, 31 * 512, {{(30 + 8 - 1 - 7) * 512, -1, -99999, -99999, TVoiceChange::Fade}}));
    Expect(ReferenceVoice(s, 4096, 3072, 3072, false, 63 * 512), 37);
    EXPECT_EQ(FirstDifference(), got.size() / 2);
}

TEST_F(SoundPartTest, OutOfViewAndDuringExportsNothingStarts) {
    TObj* part = Part(Sine(22050, 1, 16, 5000, 20000));
    part->Settings.SettingsFlags = 0;
    ShowPage(part, 1);
    EXPECT_EQ(Data(part)->Player(), nullptr) << "out of view";
    SimState().SuppressMediaPlayback = 1;
    part->Settings.SettingsFlags |= 0x10;
    TObj::KindEnterView(part);
    EXPECT_EQ(Data(part)->Player(), nullptr) << "an export makes its pictures";
    SimState().SuppressMediaPlayback = 0;
    TObj::KindEnterView(part);
    ASSERT_NE(Data(part)->Player(), nullptr);
    // Leaving the view stops it.
    TObj::KindLeaveView(part);
    EXPECT_EQ(Data(part)->Player(), nullptr);
    EXPECT_EQ(WaveM().VoiceCount(), 0);
}

TEST_F(SoundPartTest, AVoiceThatEndsTellsItsPart) {
    TObj* part = Part(Sine(22050, 1, 16, 300, 20000));
    ShowPage(part, 1);
    TWaveData* voice = Data(part)->Player();
    ASSERT_NE(voice, nullptr);
    EXPECT_FALSE(Data(part)->RestartPending());
    Pull(5);
    EXPECT_EQ(Data(part)->Player(), nullptr);
    EXPECT_TRUE(Data(part)->RestartPending());
    EXPECT_EQ(WaveM().VoiceCount(), 0);
    // The next turn to page 1 plays it again.
    ShowPage(part, 0);
    ShowPage(part, 1);
    EXPECT_NE(Data(part)->Player(), nullptr);
}

TEST_F(SoundPartTest, ScriptChangesReachThePlayingSound) {
    // The kind hears its own part's changes through its hook: with sound parts about, nobody
    // listens to the document's change stream, so that a script's writes cost nothing more.
    TObj* part = Part(Sine(22050, 1, 16, 100000, 20000));
    EXPECT_FALSE(App().Changes.HasListeners());
    ShowPage(part, 1);
    TWaveData* voice = Data(part)->Player();
    ASSERT_NE(voice, nullptr);
    part->Angle = -kPi;
    TObj::PublishAngle(part, nullptr);
    EXPECT_EQ(voice->GetPitch(), 2048);
    EXPECT_TRUE(voice->RemixPending());
    part->MagX = -1;
    TObj::PublishMagX(part, nullptr);
    EXPECT_TRUE(voice->Loop);
    // Drawing while the board runs applies them too.
    part->Angle = 0;
    App().IsRunning = 1;
    TImg target(0, 0, 64, 64);
    part->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(voice->GetPitch(), 4096);
}

TEST_F(SoundPartTest, ReloadStopsAndStartsAroundANewSound) {
    TObj* part = Part(Sine(22050, 1, 16, 30000, 20000));
    TSoundObjData* d = Data(part);
    EXPECT_EQ(d->Reload(0), 2) << "nothing played";
    TVFile* before = d->Stream();
    d->Reload(2);
    EXPECT_NE(d->Stream(), before) << "a new stream object";
    EXPECT_EQ(d->Player(), nullptr);
    ShowPage(part, 1);
    EXPECT_EQ(d->Reload(0), 1);
    EXPECT_EQ(d->Player(), nullptr);
    d->Reload(1);
    ASSERT_NE(d->Player(), nullptr);
    EXPECT_TRUE(d->Player()->Registered());
    // On page 0 a looping part does not start again.
    ShowPage(part, 0);
    part->MagX = -1;
    d->Reload(1);
    EXPECT_EQ(d->Player(), nullptr);
}

TEST_F(SoundPartTest, WavFilesImportAsPlayingParts) {
    const fs::path dir = fs::temp_directory_path() / ("sound_part_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const TSound s = Sine(11025, 1, 8, 4000, 20000);
    const std::string good = (dir / "bell.wav").string(), bad = (dir / "broken.wav").string(),
                      text = (dir / "notes.wav").string();
    std::ofstream(good, std::ios::binary) << WavFile(s.format, PcmBytes(s.samples, 8));
    std::string damaged = WavFile(s.format, PcmBytes(s.samples, 8));
    damaged[22] = 0; // no channels
    std::ofstream(bad, std::ios::binary) << damaged;
    std::ofstream(text) << "not a sound";
    const TKindInfo* kind = KindForExtension(".wav");
    ASSERT_NE(kind, nullptr);
    ASSERT_NE(kind->Import, nullptr);
    std::unique_ptr<TObj> part(kind->Import({good, "bell", ".wav", {}}));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okSound);
    EXPECT_EQ(TObj::PageCount(part.get()), 2);
    SoundStreamHeader head;
    head.Read(*Data(part.get())->Stream());
    EXPECT_EQ(head.Format.SamplesPerSec, 11025u);
    EXPECT_EQ(head.PcmLength, 4000u);
    EXPECT_TRUE(dialogs.messages.empty());
    for (const std::string& file : {bad, text}) {
        dialogs.messages.clear();
        EXPECT_EQ(kind->Import({file, "x", ".wav", {}}), nullptr) << file;
        ASSERT_EQ(dialogs.messages.size(), 1u) << file;
        EXPECT_NE(dialogs.messages[0].text.find(file), std::string::npos);
    }
    fs::remove_all(dir);
}

TEST_F(SoundPartTest, AuExportWritesTheSoundAndLeavesItsStreamOut) {
    TObj* part = Part(Sine(8000, 1, 16, 8000, 20000));
    part->ObjId = 42;
    const fs::path dir = fs::temp_directory_path() / ("sound_au_" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::vector<std::string> setAside;
    part->KindData->ExportHtmlImage(80, setAside, dir.string());
    ASSERT_TRUE(fs::exists(dir / "42.au"));
    EXPECT_EQ(fs::file_size(dir / "42.au"), 28u + 8000u);
    const auto& excluded = root->Container->ExcludedNames;
    EXPECT_EQ(std::count(excluded.begin(), excluded.end(), TObj::GetPathName(part) + "!0"), 1);
    fs::remove_all(dir);
}

TEST_F(SoundPartTest, IconShowsThePageAndMarksAPartThatPlaysItsPages) {
    TObj* part = Part(Sine(8000, 1, 16, 100, 20000));
    TImg target(0, 0, 64, 64);
    target.Fill(0);
    part->KindData->Draw(DrawArgs(target));
    ShowPage(part, 1);
    part->Settings.DispAnim = 1;
    part->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(console.icons, (std::vector<int>{9, 10}));
    // Light grey becomes cyan outside the speaker's areas.
    EXPECT_EQ(target.At(2, 2), 0xFF00C6C6u);
    EXPECT_EQ(target.At(10, 30), 0xFFC6C6C6u);
    EXPECT_EQ(target.At(40, 40), 0xFF00000Au);
}
