// Lessons whose button starts a sound or a MIDI part.
//
// A saved lesson with a button part (next page on click: red, then blue) and a sound part that
// holds a 440 Hz tone at 22,050 Hz turned half a turn forward (twice the speed: 880 Hz at the
// output). The board's script sets the sound part to its playing page once the button has turned.
// Opened again and run, a click on the button starts the sound at its pitch. With
// PICTAVO_SOUND_DOC set, the document is also written there (tests/desktop/sound_lesson.sh plays
// it in a real window and records what the program sends to a sound server of its own).
//
// The same with a MIDI part that holds an ocarina's A (440 Hz) for a second and a half
// (PICTAVO_MIDI_DOC: tests/desktop/sound_lesson.sh midi).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "RunEngineFixture.h"
#include "imaging/ImageObjData.h"
#include "media/MidiM.h"
#include "media/MidiOutput.h"
#include "media/NullAudioDevice.h"
#include "media/SoundStream.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/VFile.h"
#include "parts/midi/MidiObjData.h"
#include "parts/sound/SoundObjData.h"
#include "script/ScriptServices.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
constexpr double kHalfTurn = 3.14159265358979323846;

// The button: "button" (200 x 200, left of the centre), red, blue when clicked.
void AddButton(TObj& root) {
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    auto* button = new TObj(&root, "button", okImage);
    button->Width = button->Height = 200;
    button->Pages.resize(2);
    int page = 0;
    for (const uint32_t colour : {kRed, kBlue}) {
        TImg picture(200, 200);
        picture.Fill(colour);
        ImageObjData(button)->StorePage(page++, picture);
    }
    button->PosX = -200;
    TObj::FindPageEntry(button, 0)->PosX = -200;
    button->Settings.SetMouseMode(1);
}

// A sound or MIDI part (64 x 64, right of the centre) on its page 0, turned by angle.
TObj* AddMediaPart(TObj& root, const char* name, uint8_t kind, double angle) {
    auto* part = new TObj(&root, name, kind);
    part->Width = part->Height = 64;
    part->Pages.resize(2);
    part->PosX = 200;
    part->Angle = angle;
    TObj::FindPageEntry(part, 0)->PosX = 200;
    TObj::FindPageEntry(part, 0)->Angle = angle;
    return part;
}

// The lesson runs half a second, the button is clicked and the run goes on half a second;
// before and after the click, check tells what plays.
void RunAndClick(TObj* doc, const std::function<void(bool clicked)>& check) {
    TObj* button = TObj::FindChild(doc, "button");
    ASSERT_NE(button, nullptr);
    TFakeClock clock;
    TSimMainF engine(&clock);
    StartLessonRun(engine, doc);
    TTimerDriver timer(engine, clock);
    timer.RunFor(500);
    check(false);
    engine.RunMouseHover(-200, 0, button, doc, nullptr, 1, 1.0, 1.0);
    engine.RunMouseDown(-200, 0, button, doc, 1, mbLeft, 0, 1.0, 1.0);
    engine.RunMouseUp(-200, 0, button, nullptr, doc, button, nullptr, false, mbLeft);
    timer.RunFor(500);
    EXPECT_EQ(button->PageIndex, 1);
    check(true);
    engine.StopRun(true, true);
}

// An 800 x 600 board: the button and "snd" (64 x 64, right), with the script.
void WriteSoundLesson(const std::string& path) {
    InstallImageObjKind();
    InstallSoundObjKind();
    TObj root(nullptr, "lesson", okImage);
    AddButton(root);
    TObj* snd = AddMediaPart(root, "snd", okSound, kHalfTurn);
    // Three seconds of the tone, 16-bit mono.
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 3 * 22050; ++i) {
        const int v = int(std::lround(12000 * std::sin(2 * kHalfTurn * 440 * i / 22050.0)));
        pcm.push_back(uint8_t(v & 0xFF));
        pcm.push_back(uint8_t((v >> 8) & 0xFF));
    }
    TVFile raw(*root.Container, "*raw");
    raw.Write(pcm.data(), int32_t(pcm.size()));
    raw.Seek(0);
    auto* data = dynamic_cast<TSoundObjData*>(snd->KindData.get());
    ASSERT_NE(data, nullptr);
    TWaveM::EncodeSound(TWaveFormat::Pcm(22050, 1, 16), &raw, data->Stream());
    root.ScriptSource = "if (button@p >= 1) { snd@p = 1; }\n";
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

// The board with the button and "midi" (64 x 64, right): one ocarina A of 1.5 s at 120 bpm.
void WriteMidiLesson(const std::string& path) {
    InstallImageObjKind();
    InstallMidiObjKind();
    TObj root(nullptr, "lesson", okImage);
    AddButton(root);
    TObj* midi = AddMediaPart(root, "midi", okMidi, 0);
    const std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                       'M', 'T', 'r', 'k', 0, 0, 0, 23,
                                       0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, // 500,000 µs a quarter
                                       0, 0xC0, 79,                        // ocarina
                                       0, 0x90, 69, 110,                   // A4
                                       0x82, 0x20, 0x80, 69, 0,            // 288 ticks later
                                       0, 0xFF, 0x2F, 0};
    auto* data = dynamic_cast<TMidiObjData*>(midi->KindData.get());
    ASSERT_NE(data, nullptr);
    data->Stream()->Write(song.data(), int32_t(song.size()));
    root.ScriptSource = "if (button@p >= 1) { midi@p = 1; }\n";
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(SoundLesson, AClickOnTheButtonStartsTheSoundAtTwiceItsSpeed) {
    const std::string path = (fs::temp_directory_path() / ("sound-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteSoundLesson(path);
    if (const char* doc = std::getenv("PICTAVO_SOUND_DOC")) WriteSoundLesson(doc);
    SetAudioDeviceFactory([] { return std::unique_ptr<TAudioDevice>(new TNullAudioDevice); });
    InstallScriptServices();
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    TObj* snd = TObj::FindChild(doc, "snd");
    ASSERT_NE(snd, nullptr);
    auto* data = dynamic_cast<TSoundObjData*>(snd->KindData.get());
    ASSERT_NE(data, nullptr);
    RunAndClick(doc, [&](bool clicked) {
        if (!clicked) {
            EXPECT_EQ(data->Player(), nullptr) << "the sound waits for the click";
            return;
        }
        EXPECT_GE(snd->PagePos, 1.0);
        ASSERT_NE(data->Player(), nullptr) << "the script's page change starts the sound";
        EXPECT_EQ(data->Player()->GetPitch(), 8192);
        EXPECT_TRUE(WaveM().HasVoice(data->Player()));
    });
    EXPECT_EQ(data->Player(), nullptr) << "the run's stop ends the sound";
    delete doc;
    DestroyWaveM();
    SetAudioDeviceFactory(nullptr);
    fs::remove(path);
}

TEST(SoundLesson, AClickOnTheButtonStartsTheMidiSong) {
    const std::string path = (fs::temp_directory_path() / ("midi-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteMidiLesson(path);
    if (const char* doc = std::getenv("PICTAVO_MIDI_DOC")) WriteMidiLesson(doc);
    std::vector<TNullMidiOutput::TEntry> log;
    SetMidiOutputFactory([&log] {
        auto out = std::make_unique<TNullMidiOutput>();
        out->Into = &log;
        return out;
    });
    InstallScriptServices();
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    ASSERT_NE(TObj::FindChild(doc, "midi"), nullptr);
    RunAndClick(doc, [&](bool clicked) {
        if (!clicked) {
            EXPECT_FALSE(MidiMExists() && MidiM2().IsPlaying()) << "the song waits for the click";
            return;
        }
        ASSERT_TRUE(MidiMExists() && MidiM2().IsPlaying()) << "the script's page change starts the song";
        static_cast<TNullMidiOutput*>(MidiM2().Output())->Play(512);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].Message, 0xC0u | 79u << 8);
    });
    EXPECT_FALSE(MidiM2().IsPlaying()) << "the run's stop ends the song";
    delete doc;
    DestroyMidiM();
    SetMidiOutputFactory(nullptr);
    fs::remove(path);
}

} // namespace
