// A saved lesson with a button part (next page on click: red, then blue) and a sound part that
// holds a 440 Hz tone at 22,050 Hz turned half a turn forward (twice the speed: 880 Hz at the
// output). The board's script sets the sound part to its playing page once the button has turned.
// Opened again and run, a click on the button starts the sound at its pitch. With
// PICTAVO_SOUND_DOC set, the document is also written there (tests/desktop/sound_lesson.sh plays
// it in a real window and records what the program sends to a sound server of its own).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "RunEngineFixture.h"
#include "imaging/ImageObjData.h"
#include "media/NullAudioDevice.h"
#include "media/SoundStream.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/VFile.h"
#include "parts/sound/SoundObjData.h"
#include "script/ScriptServices.h"
#include "shell/MainInputKeys.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF;
constexpr double kHalfTurn = 3.14159265358979323846;

// An 800 x 600 board: "button" (200 x 200, left) and "snd" (64 x 64, right), with the script.
void WriteSoundLesson(const std::string& path) {
    InstallImageObjKind();
    InstallSoundObjKind();
    TObj root(nullptr, "lesson", okImage);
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

    auto* snd = new TObj(&root, "snd", okSound);
    snd->Width = snd->Height = 64;
    snd->Pages.resize(2);
    snd->PosX = 200;
    snd->Angle = kHalfTurn;
    TObj::FindPageEntry(snd, 0)->PosX = 200;
    TObj::FindPageEntry(snd, 0)->Angle = kHalfTurn;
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

TEST(SoundLesson, AClickOnTheButtonStartsTheSoundAtTwiceItsSpeed) {
    const std::string path = (fs::temp_directory_path() / ("sound-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteSoundLesson(path);
    if (const char* doc = std::getenv("PICTAVO_SOUND_DOC")) WriteSoundLesson(doc);
    SetAudioDeviceFactory([] { return std::unique_ptr<TAudioDevice>(new TNullAudioDevice); });
    InstallScriptServices();
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    for (const TMsgItem& m : doc->MsgList) ADD_FAILURE() << m.Text;
    TObj* button = TObj::FindChild(doc, "button");
    TObj* snd = TObj::FindChild(doc, "snd");
    ASSERT_TRUE(button && snd);
    auto* data = dynamic_cast<TSoundObjData*>(snd->KindData.get());
    ASSERT_NE(data, nullptr);

    TFakeClock clock;
    {
        TSimMainF engine(&clock);
        App().IsRunning = 0;
        App().BoardMode = 0;
        SimState().Paused = 0;
        engine.StartRun(doc, true);
        TTimerDriver timer(engine, clock);
        timer.RunFor(500);
        EXPECT_EQ(data->Player(), nullptr) << "the sound waits for the click";
        engine.RunMouseHover(-200, 0, button, doc, nullptr, 1, 1.0, 1.0);
        engine.RunMouseDown(-200, 0, button, doc, 1, mbLeft, 0, 1.0, 1.0);
        engine.RunMouseUp(-200, 0, button, nullptr, doc, button, nullptr, false, mbLeft);
        timer.RunFor(500);
        EXPECT_EQ(button->PageIndex, 1);
        EXPECT_GE(snd->PagePos, 1.0);
        ASSERT_NE(data->Player(), nullptr) << "the script's page change starts the sound";
        EXPECT_EQ(data->Player()->GetPitch(), 8192);
        EXPECT_TRUE(WaveM().HasVoice(data->Player()));
        engine.StopRun(true, true);
        EXPECT_EQ(data->Player(), nullptr);
    }
    delete doc;
    DestroyWaveM();
    SetAudioDeviceFactory(nullptr);
    fs::remove(path);
}

} // namespace
