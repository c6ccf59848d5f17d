// The sound editor window on a real sound part: the selection made with the mouse in the main
// view (ends crossing over), an edit button, OK writing the edited sound into the part, Cancel
// giving back the options, the question on OK with a partial selection, a new part's editor
// asking for a file at once, and (under an X server) the whole road from the inspector seam to
// the saved document.
#include "inspector/InspectorServices.h"
#include "inspector/SoundEditWindow.h"
#include "media/AudioDevice.h"
#include "media/NullAudioDevice.h"
#include "media/WaveM.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "imaging/ImageObjData.h"
#include "parts/sound/SoundObjData.h"
#include "shell/DShowF.h"
#include "tests/inspector/InspectorQtApp.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QMouseEvent>
#include <QWindow>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using TTestBytes = std::vector<uint8_t>;

TPcm Bytes(TVFile& f) {
    TPcm b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

// A WAV file of 8-bit mono PCM.
void WriteWav(const std::string& path, uint32_t rate, const TPcm& pcm) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(uint32_t(36 + pcm.size()));
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate);
    u16(1);
    u16(8);
    f.write("data", 4);
    u32(uint32_t(pcm.size()));
    f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(pcm.size()));
}

// Lets events run until cond holds (gives up after a generous while).
bool WaitFor(const std::function<bool()>& cond) {
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return cond();
}

// Runs action once cond holds, from the event loop (a modal window's own loop included).
void WhenReady(std::function<bool()> cond, std::function<void()> action) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, cond, action] {
        if (!cond()) return;
        t->stop();
        t->deleteLater();
        action();
    });
    t->start();
}

// Mouse events sent to a widget as the window system would deliver them.
void Mouse(QWidget* w, QEvent::Type type, Qt::MouseButton button, QPoint at) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), type == QEvent::MouseMove ? Qt::NoButton : button,
                  held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}
void Click(QWidget* w, Qt::MouseButton button, QPoint at) {
    Mouse(w, QEvent::MouseButtonPress, button, at);
    Mouse(w, QEvent::MouseButtonRelease, button, at);
}
void ClickButton(QWidget* b) { Click(b, Qt::LeftButton, b->rect().center()); }

class SoundEditWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        InspectorApp();
        InstallDialogHost(&host);
        SetAudioDeviceFactory([] { return std::make_unique<TNullAudioDevice>(); });
        root = std::make_unique<TObj>(nullptr, "Board", okDraw);
        root->Width = 800, root->Height = 600;
        part = new TObj(root.get(), "Snd", okSound);
        dir = std::filesystem::temp_directory_path() / ("soundedit_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        if (SoundEditFExists() && SoundEditF().isVisible()) SoundEditF().CancelClick();
        root.reset();
        DestroyWaveM();
        SetAudioDeviceFactory(nullptr);
        InstallDialogHost(nullptr);
        std::filesystem::remove_all(dir);
    }
    void Store(const TWaveFormat& format, const TPcm& pcm) {
        TVFile raw(*root->Container, "*raw");
        raw.Clear();
        raw.Write(pcm.data(), int32_t(pcm.size()));
        TWaveM::EncodeSound(format, &raw, Sound()->Stream());
        raw.Clear();
    }
    TPcm Stored(TWaveFormat& format) {
        TVFile raw(*root->Container, "*out");
        TWaveM::DecodeSound(&format, Sound()->Stream(), &raw);
        TPcm b = Bytes(raw);
        raw.Clear();
        return b;
    }
    TPcm StoredBytes() { return Bytes(*Sound()->Stream()); }
    TSoundObjData* Sound() { return dynamic_cast<TSoundObjData*>(part->KindData.get()); }

    // Shows the editor on the part (not modally) and waits until it opened the sound.
    TSoundEditF& Show() {
        TSoundEditF& w = SoundEditF();
        w.SetObj(part);
        w.show();
        WaitFor([&] { return w.Edit().Part() == part; });
        return w;
    }

    FakeDialogHost host;
    TInstalledKind kind{okSound, InstallSoundObjKind};
    std::unique_ptr<TObj> root;
    TObj* part = nullptr;
    std::filesystem::path dir;
};

// The main view's mouse: the nearer end follows the press, dragging across the other end swaps
// their roles; the fade button fades the selection and OK writes it in the listed format.
TEST_F(SoundEditWindowTest, MouseSelectionFadeAndOkWriteTheFadedSound) {
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm(2000, 168));
    TSoundEditF& w = Show();
    ASSERT_EQ(w.Edit().Part(), part);
    EXPECT_EQ(w.windowTitle().toStdString(), "ｻｳﾝﾄﾞ編集 - Snd");
    EXPECT_EQ(w.FormatBox()->currentIndex(), 1);
    EXPECT_EQ(w.FormatBox()->currentText().toStdString(), "22.05KHz,8bits,ﾓﾉﾗﾙ (ラジオ品質)");
    EXPECT_EQ(w.MainScale(), 5) << "(500 + 2,000) / 500 frames a pixel";

    QWidget* view = w.MainView();
    Click(view, Qt::RightButton, QPoint(200, 60));
    EXPECT_EQ(w.Edit().SelEnd(), 1000) << "the right button moves the end";
    Mouse(view, QEvent::MouseButtonPress, Qt::LeftButton, QPoint(40, 60));
    EXPECT_EQ(w.Edit().SelStart(), 200) << "the start is nearer";
    Mouse(view, QEvent::MouseMove, Qt::LeftButton, QPoint(240, 60));
    Mouse(view, QEvent::MouseButtonRelease, Qt::LeftButton, QPoint(240, 60));
    EXPECT_EQ(w.Edit().SelStart(), 1000) << "dragged across the end: the end's old place becomes the start";
    EXPECT_EQ(w.Edit().SelEnd(), 1200);
    EXPECT_EQ(w.TimeText()->text().toStdString(), "選択範囲 0.05秒  - 0.05秒 ( 0.01秒)");

    w.Button(TSoundEditF::TEditAction::FadeOut)->click();
    EXPECT_EQ(w.Edit().WorkingIndex(), 4) << "faded in 16 bits";
    EXPECT_EQ(w.FormatBox()->currentIndex(), 1);
    ASSERT_EQ(w.Edit().SelStart(), 1000);
    w.OkButton()->click();
    EXPECT_TRUE(w.isVisible()) << "a part of the sound is selected: the question's Cancel keeps the window";
    w.OkButton()->click();
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.Obj(), part);

    TWaveFormat f;
    const TPcm out = Stored(f);
    EXPECT_EQ(f.BitsPerSample, 8);
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    ASSERT_EQ(out.size(), 2000u);
    EXPECT_EQ(out[999], 168);
    EXPECT_EQ(out[1000], 168 - 1) << "the first faded value keeps 199/200 of its height";
    EXPECT_EQ(out[1100], 128 + 19) << "halfway: 40 x 256 x 99/200, back in 8 bits";
    EXPECT_EQ(out[1199], 128) << "the last value is silent";
    EXPECT_EQ(out[1200], 168);
}

// Cancel leaves the stream byte for byte and gives back the options toggled in the window;
// OK with a partial selection asks first: Cancel there keeps the window with everything
// selected, Yes cuts outside the selection.
TEST_F(SoundEditWindowTest, CancelRestoresAndOkAsksAboutAPartialSelection) {
    Store(TWaveFormat::Pcm(11025, 1, 16), TPcm(4000, 7));
    part->MagX = 1.0;
    part->Settings.SetMouseMode(3);
    part->Settings.SetMouseDragMode(4);
    const TPcm before = StoredBytes();
    {
        TSoundEditF& w = Show();
        EXPECT_EQ(w.FormatBox()->currentIndex(), 3);
        w.LoopBox()->click();
        EXPECT_LT(part->MagX, 0);
        w.NoMouseBox()->click();
        EXPECT_EQ(part->Settings.MouseModes & 0x0F, 0);
        w.Button(TSoundEditF::TEditAction::Duplicate)->click();
        EXPECT_EQ(w.Edit().Frames(), 4000) << "all selected: duplicated";
        w.CancelButton()->click();
        EXPECT_FALSE(w.isVisible());
        EXPECT_EQ(w.Obj(), nullptr) << "a cancelled editor lets go of the part";
    }
    EXPECT_EQ(StoredBytes(), before);
    EXPECT_GT(part->MagX, 0);
    EXPECT_EQ(part->Settings.MouseModes & 0x0F, 3);
    EXPECT_EQ(part->Settings.MouseDragModes & 0x0F, 4);

    TSoundEditF& w = Show();
    w.Edit().Select(100, 600);
    host.answers = {mrCancel};
    w.OkButton()->click();
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "サウンドの一部分が選択されています。\r範囲外を削除してから更新しますか？");
    EXPECT_TRUE(w.isVisible());
    EXPECT_EQ(w.Edit().SelStart(), 0);
    EXPECT_EQ(w.Edit().SelEnd(), 2000);
    w.Edit().Select(100, 600);
    host.answers = {mrYes};
    w.OkButton()->click();
    EXPECT_FALSE(w.isVisible());
    TWaveFormat f;
    EXPECT_EQ(Stored(f).size(), 1000u) << "500 frames of 16 bits kept";
}

// A new part's editor goes to the recorder at once; without one it asks for a sound file, which
// is inserted at the selection start. A file that is no sound says so and changes nothing.
TEST_F(SoundEditWindowTest, NewPartLoadsAFileAndABadFileSaysSo) {
    Store(TWaveFormat::Pcm(22050, 1, 8), TPcm());
    const std::string wav = (dir / "tone.wav").string();
    WriteWav(wav, 11025, TPcm(300, 200));
    host.fileAnswer = wav;
    bool ok = false;
    // Inside the modal loop: once the recorder's turn brought the file, OK.
    WhenReady([&] { return SoundEditF().Edit().Part() == part && SoundEditF().Edit().Frames() > 0; },
              [] { SoundEditF().OkButton()->click(); });
    ok = RunSoundEditorOnNewPart(part);
    EXPECT_TRUE(ok);
    ASSERT_EQ(host.fileDialogs.size(), 1u);
    EXPECT_EQ(host.fileDialogs[0].title, "ｻｳﾝﾄﾞﾌｧｲﾙの読込み");
    TWaveFormat f;
    const TPcm out = Stored(f);
    EXPECT_EQ(out.size(), 600u) << "11,025 Hz made 22,050 Hz";
    EXPECT_EQ(out[10], 200);

    const std::string bad = (dir / "bad.wav").string();
    std::ofstream(bad) << "not a sound";
    TSoundEditF& w = Show();
    host.messages.clear();
    EXPECT_FALSE(w.LoadSoundFrom(bad));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, "サウンド読込みエラーが発生しました。\rファイルからのサウンド読込みに失敗しました。");
    EXPECT_EQ(w.Edit().Frames(), 600);

    // Cancel on a new part's editor: no result, the board deletes the part.
    WhenReady([&] { return SoundEditF().Edit().Part() == part; }, [] { SoundEditF().CancelButton()->click(); });
    w.hide();
    host.fileAnswer.reset();
    EXPECT_FALSE(RunSoundEditorOnNewPart(part));
}

// Files that are no WAV files go through the media import: a FLAC sound is inserted; a movie,
// with or without sound, gives no sound part and the load error; a cancelled import changes
// nothing and says nothing.
TEST_F(SoundEditWindowTest, OtherSoundFilesLoadThroughTheMediaImportAndMoviesAreRefused) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
    TInstalledKind jimage{okJImage, [] {}};
    TInstalledKind image{okImage, InstallImageObjKind};
    auto make = [&](const std::string& name, const std::string& inputs) {
        const std::string path = (dir / name).string();
        EXPECT_EQ(std::system(("ffmpeg -y -loglevel error " + inputs + " " + path).c_str()), 0) << name;
        return path;
    };
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=22050:duration=";
    const std::string flac = make("tone.flac", tone + "0.5 -ac 1");
    const std::string movie = make("clip.mkv", "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 " + tone +
                                                   "1 -ac 1 -c:v mpeg4 -c:a pcm_s16le");
    const std::string silent = make("silent.mkv", "-f lavfi -i testsrc=size=32x24:rate=10:duration=1 -c:v mpeg4");
    Store(TWaveFormat::Pcm(22050, 1, 16), TPcm());
    TSoundEditF& w = Show();
    host.messages.clear();
    SetDShowAnswer([](TDShowF& f) { f.OkBtnClick(); });
    EXPECT_TRUE(w.LoadSoundFrom(flac));
    EXPECT_EQ(w.Edit().Frames(), 11025) << "0.5 s at 22,050 Hz";
    EXPECT_TRUE(host.messages.empty());
    const int64_t frames = w.Edit().Frames();
    for (const std::string& file : {movie, silent}) {
        host.messages.clear();
        EXPECT_FALSE(w.LoadSoundFrom(file)) << file;
        ASSERT_EQ(host.messages.size(), 1u) << file;
        EXPECT_EQ(host.messages[0].text, "サウンド読込みエラーが発生しました。\rファイルからのサウンド読込みに失敗しました。");
        EXPECT_EQ(w.Edit().Frames(), frames) << file;
    }
    SetDShowAnswer([](TDShowF& f) { f.CancelBtnClick(); });
    host.messages.clear();
    EXPECT_FALSE(w.LoadSoundFrom(flac));
    EXPECT_TRUE(host.messages.empty()) << "a cancel says nothing";
    EXPECT_EQ(w.Edit().Frames(), frames);
    SetDShowAnswer(nullptr);
}

// Under an X server: the board's road to the editor (the inspector seam), a range selected with
// the mouse on the real window, the fade applied, OK; the saved document holds the faded sound.
TEST_F(SoundEditWindowTest, DesktopFadeIsSavedWithTheDocument) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    InstallInspectorServices();
    TPcm tone(4410);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = (i / 10) % 2 ? 228 : 28;
    Store(TWaveFormat::Pcm(22050, 1, 8), tone);
    TWaveFormat f;
    const TPcm before = Stored(f);
    WhenReady([&] {
        TSoundEditF& w = SoundEditF();
        return w.Edit().Part() == part && w.windowHandle() && w.windowHandle()->isExposed();
    }, [&] {
        TSoundEditF& w = SoundEditF();
        // (500 + 4,410) / 500 = 9 frames a pixel: x 240 .. 490 selects frames 2,160 .. 4,410.
        QWidget* view = w.MainView();
        Click(view, Qt::LeftButton, QPoint(240, 60));
        Click(view, Qt::RightButton, QPoint(490, 60));
        EXPECT_EQ(w.Edit().SelStart(), 2160);
        EXPECT_EQ(w.Edit().SelEnd(), 4410);
        ClickButton(w.Button(TSoundEditF::TEditAction::FadeOut));
        // OK on a part of the sound asks; Cancel there selects everything and keeps the window.
        ClickButton(w.OkButton());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(w.Edit().SelEnd() - w.Edit().SelStart(), 4410);
        ClickButton(w.OkButton());
    });
    host.onMessage = [](const TMessageDlgRequest&) { return mrCancel; };
    Inspector().SoundEditor(part);
    EXPECT_EQ(host.messages.size(), 1u);
    UninstallInspectorServices();

    const std::string path = (dir / "faded.zen").string();
    ASSERT_EQ(TObj::SaveToFile(root.get(), path, false), 0);
    root.reset();
    TObj reopened(path);
    ASSERT_NE(reopened.Kind, 0);
    TObj* snd = TObj::FindChild(&reopened, "Snd");
    ASSERT_NE(snd, nullptr);
    auto* data = dynamic_cast<TSoundObjData*>(snd->KindData.get());
    ASSERT_NE(data, nullptr);
    TVFile raw(*reopened.Container, "*out");
    TWaveM::DecodeSound(&f, data->Stream(), &raw);
    const TPcm out = Bytes(raw);
    ASSERT_EQ(out.size(), 4410u);
    EXPECT_EQ(f.BitsPerSample, 8);
    EXPECT_EQ(TTestBytes(out.begin(), out.begin() + 2160), TTestBytes(before.begin(), before.begin() + 2160))
        << "before the selection: untouched";
    EXPECT_EQ(out[4409], 128) << "the fade ends in silence";
    // Halfway through the fade (frame 3,285 of 2,160 .. 4,410): half the height.
    const int was = std::abs(int(before[3285]) - 128), now = std::abs(int(out[3285]) - 128);
    EXPECT_GT(was, 60);
    EXPECT_NEAR(now, was / 2, 3);
}

} // namespace
