// MIDI parts on the logging null output: pages start and stop the song, one song plays at a
// time, the part's angle, draw rate and place give tempo and volume (to its own song only), the
// tempo holds from the song's first note, exports and the offline run leave the player alone,
// ".mid" files import and export byte for byte, and the icon.
#include "media/MidiM.h"
#include "media/MidiOutput.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/midi/MidiObjData.h"
#include "tests/media/SmfBuilder.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kQuarter = 22050; // frames of a quarter note at 120 bpm

struct IconConsole : TConsoleServices {
    std::vector<int> icons;
    void CopyIcon2x(int n, TImg* image) override {
        icons.push_back(n);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) image->At(x, y) = x < 32 ? 0xFFC6C6C6u : 0xFF000000u + uint32_t(n);
    }
};

// A song of one note of key, a quarter long, and a quarter's rest after it.
std::vector<uint8_t> OneNote(int key) {
    TSmfTrack t;
    t.Tempo(0, 500000).Ev(0, {0x90, uint8_t(key), 100}).Ev(96, {0x80, uint8_t(key), 0}).Ev(96, {0xB0, 7, 100}).End();
    return MakeSmf(0, 96, {t});
}

class MidiPartTest : public ::testing::Test {
protected:
    void SetUp() override {
        App().VolumePercent = 100;
        SetMidiOutputFactory([this] {
            auto out = std::make_unique<TNullMidiOutput>();
            out->Into = &log;
            return out;
        });
        root = std::make_unique<TObj>(nullptr, "Board", okDraw);
        root->Width = 800, root->Height = 600;
        InstallDialogHost(&dialogs);
        InstallConsole(&console);
    }
    void TearDown() override {
        root.reset();
        DestroyMidiM();
        SetMidiOutputFactory(nullptr);
        InstallDialogHost(nullptr);
        InstallConsole(nullptr);
        SimState().SuppressMediaPlayback = 0;
        SimState().OfflineStepping = 0;
        App().IsRunning = 0;
    }
    TObj* Part(const std::vector<uint8_t>& smf, const std::string& name = "Midi") {
        TObj* part = new TObj(root.get(), name, okMidi);
        TVFile* f = Data(part)->Stream();
        f->Clear();
        f->Write(smf.data(), int32_t(smf.size()));
        part->Settings.SettingsFlags |= 0x10; // in view
        return part;
    }
    static TMidiObjData* Data(TObj* part) { return dynamic_cast<TMidiObjData*>(part->KindData.get()); }
    static void ShowPage(TObj* part, double page) {
        TObj::SetPageNo(part, page);
        TObj::KindPageChanged(part);
    }
    void Run(int frames) {
        if (MidiMExists())
            if (auto* out = static_cast<TNullMidiOutput*>(MidiM2().Output())) out->Play(frames);
    }
    // Keys of the note-ons logged so far.
    std::vector<int> Onsets() const {
        std::vector<int> keys;
        for (const auto& e : log)
            if ((e.Message & 0xF0) == 0x90 && (e.Message >> 16) != 0) keys.push_back(int((e.Message >> 8) & 0x7F));
        return keys;
    }
    TKindDrawArgs DrawArgs(TImg& target) {
        TKindDrawArgs args;
        args.Target = &target;
        args.Transform = &xf;
        args.Clip = {0, 0, 64, 64};
        return args;
    }

    TInstalledKind kind{okMidi, InstallMidiObjKind};
    ObjTransform xf = ObjTransform::Translation(32, 32);
    std::unique_ptr<TObj> root;
    FakeDialogHost dialogs;
    IconConsole console;
    std::vector<TNullMidiOutput::TEntry> log;
};

} // namespace

TEST_F(MidiPartTest, PropertiesGiveTempoAndVolumes) {
    TObj* part = Part(OneNote(60));
    struct Tempo {
        double angle;
        int percent;
    };
    for (const Tempo& c : {Tempo{0, 100}, Tempo{kPi, 200}, Tempo{-kPi, 50}, Tempo{0.1, 103}}) {
        part->Angle = c.angle;
        EXPECT_EQ(Data(part)->TempoNow(), c.percent) << c.angle;
    }
    struct Place {
        const char* what;
        int drawRate;
        double magY, x;
        int left, right;
    };
    for (const Place& p : {Place{"centred at full volume", 255, 1, 0, 4096, 4096},
                           Place{"at the root's left edge", 255, -1, -400, 8192, 0},
                           Place{"half volume", 128, 1, 0, 2056, 2056}}) {
        part->DrawRate = p.drawRate;
        part->MagY = p.magY;
        part->PosX = p.x;
        int l = 0, r = 0;
        Data(part)->VolumesNow(l, r);
        EXPECT_EQ(l, p.left) << p.what;
        EXPECT_EQ(r, p.right) << p.what;
    }
}

TEST_F(MidiPartTest, PagesStartAndStopTheSong) {
    TObj* once = Part(OneNote(60), "Once");
    TObj::KindEnterView(once);
    EXPECT_FALSE(MidiMExists() && MidiM2().IsPlaying()) << "page 0 does not play";
    ShowPage(once, 1);
    ASSERT_TRUE(MidiM2().IsPlaying());
    Run(512);
    EXPECT_EQ(Onsets(), std::vector<int>{60});
    // Page 0 on a song that does not loop lets it play on while the part plays its pages...
    once->Settings.Playing = 1;
    ShowPage(once, 0);
    EXPECT_TRUE(MidiM2().IsPlaying());
    EXPECT_TRUE(Data(once)->HasPlayingCopy());
    TObj::KindEnterView(once);
    EXPECT_TRUE(MidiM2().IsPlaying()) << "entering the view on page 0 leaves it playing";
    once->Settings.Playing = 0;
    // ...and stops it when the page was set from outside.
    ShowPage(once, 0);
    EXPECT_FALSE(MidiM2().IsPlaying());
    // A looping song stops at page 0 and its copy goes.
    once->MagX = -1;
    ShowPage(once, 1);
    ASSERT_TRUE(MidiM2().IsPlaying());
    ShowPage(once, 0);
    EXPECT_FALSE(MidiM2().IsPlaying());
    EXPECT_FALSE(Data(once)->HasPlayingCopy());
    // Every turn to a playing page starts the song from its beginning.
    once->MagX = 1;
    log.clear();
    ShowPage(once, 1);
    Run(kQuarter / 2);
    ShowPage(once, 2);
    Run(512);
    EXPECT_EQ(Onsets(), (std::vector<int>{60, 60}));
    // Leaving the view stops it.
    TObj::KindLeaveView(once);
    EXPECT_FALSE(MidiM2().IsPlaying());
}

TEST_F(MidiPartTest, OneSongAtATimeAndSettingsReachOnlyTheirOwnSong) {
    TObj* first = Part(OneNote(60), "First");
    TObj* second = Part(OneNote(72), "Second");
    ShowPage(first, 1);
    Run(512);
    // The second part starts its song: the first one's stops, the first part keeps its copy.
    second->Angle = kPi;
    ShowPage(second, 1);
    Run(512);
    EXPECT_EQ(Onsets(), (std::vector<int>{60, 72}));
    EXPECT_TRUE(Data(first)->HasPlayingCopy());
    EXPECT_EQ(MidiM2().TempoPercent(), 200);
    // The first part's repaint (its own tempo is 100 %) leaves the second's song alone.
    App().IsRunning = 1;
    TImg target(0, 0, 64, 64);
    first->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(MidiM2().TempoPercent(), 200);
    // The second part's own change reaches its song, drawn or published by a script (through
    // the kind's hook: nobody listens to the document's change stream).
    second->Angle = 0;
    second->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(MidiM2().TempoPercent(), 100);
    EXPECT_FALSE(App().Changes.HasListeners());
    App().IsRunning = 0;
    second->Angle = kPi;
    TObj::PublishAngle(second, nullptr);
    EXPECT_EQ(MidiM2().TempoPercent(), 200);
    App().IsRunning = 1;
    // Deleting the first part does not stop the second's song.
    delete first;
    EXPECT_TRUE(MidiM2().IsPlaying());
}

// A part turned half a turn forward plays its song at twice the tempo from the first note on:
// the note-off comes after half a quarter.
TEST_F(MidiPartTest, TheTempoHoldsFromTheFirstNote) {
    TObj* part = Part(OneNote(60));
    part->Angle = kPi;
    ShowPage(part, 1);
    Run(kQuarter);
    std::vector<int64_t> offs;
    for (const auto& e : log)
        if ((e.Message & 0xF0) == 0x80) offs.push_back(e.Frame);
    ASSERT_FALSE(offs.empty());
    EXPECT_NEAR(double(offs[0]), kQuarter / 2.0, 2);
}

TEST_F(MidiPartTest, ExportsAndTheOfflineRunLeaveThePlayerAlone) {
    TObj* part = Part(OneNote(60));
    SimState().SuppressMediaPlayback = 1;
    ShowPage(part, 1);
    EXPECT_FALSE(MidiMExists() && MidiM2().IsPlaying()) << "no song starts while an export draws";
    SimState().SuppressMediaPlayback = 0;
    ShowPage(part, 2);
    ASSERT_TRUE(MidiM2().IsPlaying());
    // Stepping offline (movie export): the part neither stops nor restarts the player.
    SimState().OfflineStepping = 1;
    part->MagX = -1;
    ShowPage(part, 0);
    TObj::KindLeaveView(part);
    EXPECT_TRUE(MidiM2().IsPlaying());
    SimState().OfflineStepping = 0;
    TObj::KindLeaveView(part);
    EXPECT_FALSE(MidiM2().IsPlaying());
}

TEST_F(MidiPartTest, MidFilesImportAndExportByteForByte) {
    const fs::path dir = fs::temp_directory_path() / ("midi_part_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // A song longer than the copy's chunks.
    TSmfTrack t;
    t.Tempo(0, 500000);
    for (int k = 0; k < 2000; ++k) t.Ev(10, {0x90, uint8_t(40 + k % 40), 90}).Ev(10, {0x80, uint8_t(40 + k % 40), 0});
    t.End();
    const std::vector<uint8_t> song = MakeSmf(0, 96, {t});
    const std::string path = (dir / "tune.mid").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(song.data()), std::streamsize(song.size()));
    const TKindInfo* info = KindForExtension(".mid");
    ASSERT_TRUE(info && info->Import);
    std::unique_ptr<TObj> part(info->Import({path, "tune", ".mid", {}}));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okMidi);
    EXPECT_EQ(part->Memo, "ｸﾘｯｸでMIDIを再生します。");
    EXPECT_EQ(part->Settings.MouseMode(), 3);
    EXPECT_EQ(TObj::PageCount(part.get()), 2);
    EXPECT_EQ(Data(part.get())->Stream()->Size(), int32_t(song.size()));

    part->ObjId = 7;
    std::vector<std::string> setAside;
    part->KindData->ExportHtmlImage(80, setAside, dir.string());
    std::ifstream in(dir / "7.mid", std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, song);
    const auto& excluded = part->Container->ExcludedNames;
    EXPECT_EQ(std::count(excluded.begin(), excluded.end(), TObj::GetPathName(part.get()) + "!0"), 1);

    // A file that cannot be read makes no part and says so.
    EXPECT_EQ(info->Import({(dir / "missing.mid").string(), "x", ".mid", {}}), nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].text.find("missing.mid"), std::string::npos);
    fs::remove_all(dir);
}

TEST_F(MidiPartTest, IconShowsThePageAndMarksEveryGreyOfAPartThatPlaysItsPages) {
    TObj* part = Part(OneNote(60));
    TImg target(0, 0, 64, 64);
    target.Fill(0);
    part->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(target.At(10, 30), 0xFFC6C6C6u);
    part->PagePos = 1.0;
    part->Settings.LoopAnim = 1;
    part->KindData->Draw(DrawArgs(target));
    EXPECT_EQ(console.icons, (std::vector<int>{11, 12}));
    EXPECT_EQ(target.At(10, 30), 0xFF00C6C6u) << "no area of the notes is spared";
    EXPECT_EQ(target.At(40, 40), 0xFF00000Cu);
}
