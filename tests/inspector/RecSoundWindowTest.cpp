// The sound recorder with a fed input: the editor's dialog flow (meters, what comes before the
// start is not kept, the recording inserted at the editor's selection, no device), and the
// recording-part service (a child "Sound" part with the trimmed sound, nothing when nothing was
// heard, the dialog taking the recorder from a recording part).
#include "inspector/RecSoundWindow.h"
#include "inspector/SoundEditWindow.h"
#include "media/MixerHost.h"
#include "media/NullAudioDevice.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/sound/SoundObjData.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

namespace {

TPcm Bytes(TVFile& f) {
    TPcm b(size_t(std::max<int32_t>(0, f.Size())));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

class RecSoundWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InspectorApp();
        InstallDialogHost(&host);
        SetAudioDeviceFactory([] { return std::make_unique<TNullAudioDevice>(); });
        SetAudioInputFactory([this] {
            auto input = std::make_unique<TFedAudioInput>();
            input->FailOpen = noDevice;
            return input;
        });
        InstallSoundRecorder();
        root = std::make_unique<TObj>(nullptr, "Board", okDraw);
        root->Width = 800, root->Height = 600;
        part = new TObj(root.get(), "Snd", okSound);
        rec = new TObj(root.get(), "Rec", okDraw);
        App().IsRunning = 1;
    }
    void TearDown() override {
        App().IsRunning = 0;
        if (RecSoundF().isVisible()) RecSoundF().CancelBtnClick();
        if (SoundEditF().isVisible()) SoundEditF().CancelClick();
        root.reset();
        DestroyWaveM();
        SetAudioInputFactory(nullptr);
        SetAudioDeviceFactory(nullptr);
        InstallMedia(nullptr);
        SetSoundRecorderOpener(nullptr);
        InstallDialogHost(nullptr);
    }
    TSoundObjData* Sound(TObj* p) { return dynamic_cast<TSoundObjData*>(p->KindData.get()); }
    void Store(const TWaveFormat& format, const TPcm& pcm) {
        TVFile raw(*root->Container, "*raw");
        raw.Clear();
        raw.Write(pcm.data(), int32_t(pcm.size()));
        TWaveM::EncodeSound(format, &raw, Sound(part)->Stream());
        raw.Clear();
    }
    TPcm Decoded(TObj* p, TWaveFormat& format) {
        TVFile raw(*root->Container, "*out");
        TWaveM::DecodeSound(&format, Sound(p)->Stream(), &raw);
        TPcm b = Bytes(raw);
        raw.Clear();
        return b;
    }
    TSoundEditF& ShowEditor() {
        TSoundEditF& w = SoundEditF();
        w.SetObj(part);
        w.show();
        QElapsedTimer t;
        t.start();
        while (w.Edit().Part() != part && t.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        return w;
    }
    void Feed(const TPcm& bytes) {
        ASSERT_NE(LastFedInput(), nullptr);
        LastFedInput()->Feed(bytes.data(), int64_t(bytes.size()));
    }

    FakeDialogHost host;
    TInstalledKind kind{okSound, InstallSoundObjKind};
    std::unique_ptr<TObj> root;
    TObj *part = nullptr, *rec = nullptr;
    bool noDevice = false;
};

// The sound recorder's host is also the mixer's: whichever is installed first, the recorder
// stays installed and is not lost to the plain mixer host.
TEST(RecorderHost, StaysWhateverTheOrderOfInstalling) {
    InstallMedia(nullptr);
    InstallSoundRecorder();
    InstallMixerHost();
    EXPECT_NE(dynamic_cast<TRecorderHost*>(&Media()), nullptr);
    InstallMedia(nullptr);
    InstallMixerHost();
    EXPECT_NE(dynamic_cast<TMixerHost*>(&Media()), nullptr);
    InstallSoundRecorder();
    EXPECT_NE(dynamic_cast<TRecorderHost*>(&Media()), nullptr);
    InstallMedia(nullptr);
    SetSoundRecorderOpener(nullptr);
}

TEST_F(RecSoundWindowTest, TheEditorsRecordingIsInsertedAtItsSelection) {
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm(1000, 128));
    TSoundEditF& editor = ShowEditor();
    editor.Edit().Select(500, 500);
    editor.RecButton()->click();
    TRecSoundF& r = RecSoundF();
    ASSERT_TRUE(r.isVisible());
    EXPECT_FALSE(editor.isEnabled()) << "the editor waits while the recorder is up";
    EXPECT_EQ(r.windowTitle().toStdString(), "録音開始ﾎﾞﾀﾝで録音開始");
    ASSERT_NE(LastFedInput(), nullptr);
    EXPECT_EQ(LastFedInput()->Format.SamplesPerSec, 22050u) << "captured in the editor's own format";
    EXPECT_FALSE(r.StopButton()->isEnabled());

    // Before the start the meters move but nothing is kept.
    TPcm swing(512);
    for (size_t i = 0; i < swing.size(); ++i) swing[i] = i % 2 ? 170 : 90;
    Feed(swing);
    r.RecSoundTimerTimer();
    EXPECT_EQ(r.LeftMeter()->value(), 40);
    EXPECT_EQ(r.RightMeter()->value(), 40);
    r.StartButton()->click();
    EXPECT_EQ(r.windowTitle().toStdString(), "録音中 -     0.0秒");
    EXPECT_TRUE(r.StopButton()->isEnabled());
    EXPECT_FALSE(r.StartButton()->isEnabled());
    // A second of a steady swing, then stop: the last buffers are still kept.
    TPcm second(22050 / 256 * 256);
    for (size_t i = 0; i < second.size(); ++i) second[i] = i % 2 ? 200 : 56;
    Feed(TPcm(second.begin(), second.begin() + 11264));
    r.RecSoundTimerTimer();
    EXPECT_EQ(r.windowTitle().toStdString(), "録音中 -     0.5秒");
    Feed(TPcm(second.begin() + 11264, second.end()));
    r.StopButton()->click();
    EXPECT_FALSE(r.isVisible());
    EXPECT_TRUE(editor.isEnabled());
    ASSERT_EQ(editor.Edit().Frames(), int64_t(1000 + second.size()));
    const TPcm& pcm = editor.Edit().Pcm();
    EXPECT_EQ(pcm[499], 128);
    EXPECT_EQ(pcm[500], 56) << "the recording starts at the selection start";
    EXPECT_EQ(pcm[501], 200);
    EXPECT_EQ(pcm[500 + second.size()], 128);
    editor.CancelClick();
}

TEST_F(RecSoundWindowTest, NoInputDeviceSaysSoAndLoadingAFileGoesBackToTheEditor) {
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm(100, 128));
    noDevice = true;
    TSoundEditF& editor = ShowEditor();
    editor.RecButton()->click();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "録音デバイスが開けません。");
    TRecSoundF& r = RecSoundF();
    EXPECT_TRUE(r.isVisible()) << "the dialog stays, with nothing to record";
    EXPECT_FALSE(r.DeviceOpen());
    // "ﾌｧｲﾙから読込み": the recorder closes and the editor asks for a file.
    r.LoadFromFileClick();
    EXPECT_FALSE(r.isVisible());
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    EXPECT_EQ(host.fileDialogs[0].title, "ｻｳﾝﾄﾞﾌｧｲﾙの読込み");
    EXPECT_TRUE(editor.isEnabled());
    editor.CancelClick();
}

TEST_F(RecSoundWindowTest, ARecordingPartGetsItsTrimmedSoundAsAChild) {
    rec->ChangeFlags = 0x12;
    Media().PrepareSoundForRec(rec);
    TRecSoundF& r = RecSoundF();
    ASSERT_EQ(r.Holder(), rec);
    ASSERT_TRUE(r.DeviceOpen());
    ASSERT_NE(LastFedInput(), nullptr);
    EXPECT_EQ(LastFedInput()->Format.BitsPerSample, 8);
    EXPECT_FALSE(LastFedInput()->Started) << "armed: capture waits for the recording's start";
    Media().BeginSoundForRec(rec);
    EXPECT_TRUE(LastFedInput()->Started);
    // Half a second of tone, then half a second of silence.
    TPcm tone(22016, 128);
    for (size_t i = 0; i < 11008; ++i) tone[i] = i % 2 ? 220 : 36;
    Feed(tone);
    r.RecSoundTimerTimer();
    Media().StopSoundForRec(rec);
    int32_t ms = -1;
    TObj* sound = Media().FinishSoundForRec(rec, ms);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->Parent, rec);
    EXPECT_EQ(sound->Name, "Sound");
    EXPECT_EQ(sound->Kind, okSound);
    EXPECT_EQ(ms, (11007 + 220) * 1000 / 22050);
    EXPECT_EQ(sound->PosX, 64);
    EXPECT_EQ(sound->PagePos, 0);
    EXPECT_EQ(sound->Settings.MouseModes & 0x0F, 1);
    EXPECT_EQ(sound->Settings.MouseDragModes & 0x0F, 4);
    EXPECT_NE(sound->Memo.find("記録部品によって作成されたｻｳﾝﾄﾞ部品です。"), std::string::npos);
    EXPECT_EQ(rec->ChangeFlags, 0x12) << "the recording part's change flags are as before";
    TWaveFormat f;
    const TPcm pcm = Decoded(sound, f);
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    EXPECT_EQ(pcm.size(), size_t(11007 + 220)) << "cut 10 ms after the last loud byte";
    EXPECT_EQ(r.Holder(), nullptr);

    // Nothing heard: no part, the length 10 ms in; another part's finish gets nothing.
    Media().PrepareSoundForRec(rec);
    Media().BeginSoundForRec(rec);
    Feed(TPcm(2560, 130));
    r.RecSoundTimerTimer();
    Media().StopSoundForRec(rec);
    int32_t other = -1;
    EXPECT_EQ(Media().FinishSoundForRec(part, other), nullptr);
    EXPECT_EQ(Media().FinishSoundForRec(rec, ms), nullptr);
    EXPECT_EQ(ms, 9);
    EXPECT_EQ(rec->Children.size(), 1u);
}

// The recording stops while its part lays out its page 0 (its state steps there): the sound
// part's entries on both pages of the recording part (page 1 "PLAY" too) put it beside the
// icon, so that a click on the icon reaches the recording whichever page it shows.
TEST_F(RecSoundWindowTest, TheSoundStandsBesideTheIconOnEveryPageOfTheRecording) {
    rec->Pages.resize(2);
    rec->PageIndex = 0;
    Media().PrepareSoundForRec(rec);
    Media().BeginSoundForRec(rec);
    TPcm tone(22016, 128);
    for (size_t i = 0; i < 11008; ++i) tone[i] = i % 2 ? 220 : 36;
    Feed(tone);
    RecSoundF().RecSoundTimerTimer();
    Media().StopSoundForRec(rec);
    rec->Settings.SettingsFlags |= 0x80; // laying out
    int32_t ms = -1;
    TObj* sound = Media().FinishSoundForRec(rec, ms);
    rec->Settings.SettingsFlags &= uint8_t(~0x80);
    ASSERT_NE(sound, nullptr);
    for (int page : {0, 1}) {
        SCOPED_TRACE(page);
        const TPageEntry* e = TObj::FindPageEntry(sound, page);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->PosX, 64);
        EXPECT_EQ(e->PosY, 0);
        EXPECT_EQ(e->MagX, 1);
        EXPECT_EQ(e->ChildPagePos, 0);
    }
}

TEST_F(RecSoundWindowTest, TheDialogTakesTheRecorderFromARecordingPart) {
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm(100, 128));
    Media().PrepareSoundForRec(rec);
    Media().BeginSoundForRec(rec);
    ASSERT_EQ(RecSoundF().Holder(), rec);
    // The run's pause stops the input and resuming starts it again.
    Media().SetRecorderPaused(true);
    EXPECT_FALSE(LastFedInput()->Started);
    Media().SetRecorderPaused(false);
    EXPECT_TRUE(LastFedInput()->Started);
    TSoundEditF& editor = ShowEditor();
    editor.RecButton()->click();
    EXPECT_EQ(RecSoundF().Holder(), nullptr);
    RecSoundF().CancelBtnClick();
    Media().StopSoundForRec(rec);
    int32_t ms = -1;
    EXPECT_EQ(Media().FinishSoundForRec(rec, ms), nullptr) << "that recording gets no sound";
    EXPECT_TRUE(rec->Children.empty());
    editor.CancelClick();
}

} // namespace
