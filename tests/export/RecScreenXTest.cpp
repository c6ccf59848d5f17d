// The screen recording on a real X server: keys and clicks injected through XTest reach the
// recording however short they are, each stop condition ends a real recording, the start
// dialog's road from the recorder window gives a part, and a window that changes its colour
// every second becomes a part whose pages show the changes with the cursor where it was moved.
#include "tests/export/XServerFixture.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTimer>

#include <cmath>
#include <fstream>

#include "export/RecScreenBuild.h"
#include "export/RecScreenF.h"
#include "export/RecScreenInput.h"
#include "export/RecScreenStartF.h"
#include "media/WaveM.h"
#include "parts/sound/SoundObjData.h"
#include "tests/model/ChangeLog.h"
#include "tests/media/ProcessUtil.h"

namespace {

constexpr uint32_t kEscape = 0xff1b, kNumLock = 0xff7f, kPrint = 0xff61;

class RecScreenXTest : public XServerTest {
  protected:
    void SetUp() override {
        XServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        Temp = std::make_unique<TVFile>(Root->Container, "*TempData");
        Temp->Clear();
    }
    void TearDown() override {
        Temp.reset();
        XServerTest::TearDown();
    }
    // The frames (rows records) and the cursor records of the scratch stream.
    int RowsRecords(int stride) {
        int n = 0;
        Temp->Seek(0);
        TRecRecord r;
        while (ReadRecRecord(*Temp, r))
            if (r.Code == kRecRows) {
                ++n;
                Temp->Seek(Temp->GetPosition() + (r.B - r.A + 1) * stride);
            }
        return n;
    }
    std::unique_ptr<TVFile> Temp;
};

TEST_F(RecScreenXTest, ShortClicksAndKeysAreSeenOnce) {
    TXRecInput in;
    ASSERT_TRUE(in.Ok()) << "XInput2 raw events";
    EXPECT_TRUE(in.HasCursorShapes());
    EXPECT_EQ(in.ScreenDepth(), 32);
    struct Case {
        bool key;
        uint32_t what;
        TRecKey seen;
    } cases[] = {{false, 1, rkLeft}, {false, 3, rkRight}, {false, 2, rkMiddle},
                 {true, kEscape, rkEscape}, {true, kNumLock, rkNumLock}, {true, kPrint, rkPrint}};
    for (const Case& c : cases) {
        for (int k = 0; k < rkKeyCount; ++k) in.Counts(TRecKey(k));
        Tap(c.key, c.what);
        in.Wait(5000); // wakes at the event
        EXPECT_TRUE(in.Counts(c.seen)) << c.what;
        EXPECT_FALSE(in.Counts(c.seen)) << c.what << ": once";
        for (int k = 0; k < rkKeyCount; ++k)
            if (k != c.seen) {
                EXPECT_FALSE(in.Counts(TRecKey(k))) << c.what << " is not " << k;
            }
    }
    // The cursor: a shape with its picture, and the position XTest gave it.
    MovePointer(123, 45);
    uint64_t id = 0;
    int x = 0, y = 0;
    in.Cursor(id, x, y);
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 45);
    TRecCursorShape shape;
    ASSERT_TRUE(in.CursorShape(id, shape));
    EXPECT_GT(shape.Width, 0);
    EXPECT_EQ(shape.Pixels.size(), size_t(shape.Width) * size_t(shape.Height));
}

TEST_F(RecScreenXTest, EachStopConditionEndsARealRecording) {
    const xcb_window_t win = MakeWindow(40, 30, 64, 48);
    (void)win;
    using S = TRecStartSettings;
    struct Case {
        const char* name;
        int start, stop;
        bool key;
        uint32_t inject; // key symbol or button, injected while waiting and after the third frame
        bool startByInput;
    } cases[] = {
        {"Escape or 15 s", S::StartAfterMouse, S::StopEscOr15sec, true, kEscape, false},
        {"NumLock", S::StartAfterMouse, S::StopNumLock, true, kNumLock, false},
        {"Escape", S::StartAfterMouse, S::StopEsc, true, kEscape, true},
        {"PrintScreen", S::StartAfter3sec, S::StopEsc, true, kPrint, false},
        {"at once", S::StartNow, S::StopNow, true, 0, false},
    };
    for (const Case& c : cases) {
        TXRecInput in;
        ASSERT_TRUE(in.Ok());
        TRecStartSettings s;
        s.Start = c.start, s.Stop = c.stop, s.Speed = 0;
        int pumps = 0, injectAt = 3;
        TRecLoopIo io;
        io.Input = &in;
        io.Tick = [] { return HelperTick(); };
        io.Grab = [&in](uint8_t* f) { return in.Grab(f); };
        // The wait and the recording end anyway after 400 pumps (20 s at the least), so a
        // missed key fails the test instead of hanging it.
        io.Pump = [&] {
            if (++pumps == injectAt && c.inject) Tap(c.key, c.inject);
        };
        io.Activated = [&] { return pumps >= 400; };
        for (int k = 0; k < rkKeyCount; ++k) in.Counts(TRecKey(k));
        // While waiting: the mouse starts "after mouse" (a stop key would do too), PrintScreen
        // starts a 3 s wait early.
        if (c.start != S::StartNow) {
            const uint32_t startInput = c.start == S::StartAfterMouse ? (c.startByInput ? 1 : 2) : kPrint;
            const bool key = c.start != S::StartAfterMouse;
            auto pump = io.Pump;
            io.Pump = [&, key, startInput] {
                if (++pumps == 3) Tap(key, startInput);
            };
            WaitForStart(s, io);
            EXPECT_LT(pumps, 250) << c.name << ": started by the injected input";
            io.Pump = pump;
            in.Counts(rkPrint);
            injectAt = pumps + 3;
        }
        in.SetArea(40, 30, 64, 48);
        Temp->Clear();
        TRecLoop loop(s, io, 64, 48, in.FrameFormat());
        loop.Run(*Temp, 1 << 30);
        EXPECT_LT(pumps, 400) << c.name << ": stopped by its key";
        if (c.stop == S::StopNow) {
            EXPECT_EQ(loop.Frames, 1) << c.name;
        }
        EXPECT_EQ(RowsRecords(in.FrameFormat().Stride(64)), 1) << c.name << ": the window did not change";
    }
}

TEST_F(RecScreenXTest, TheRecorderRecordsThroughItsStartDialog) {
    HtmlTestApp();
    MakeWindow(200, 100, 80, 60);
    TRecStartSettings seen;
    SetRecScreenAnswer([](TRecScreenF& f) {
        f.Model.SetSelection(200, 100, 280, 160);
        f.RecScreenStartBtnClick();
    });
    SetRecScreenStartAnswer([&seen](TRecScreenStartF& d) {
        seen = d.Settings();
        d.StopNowRBtn->setChecked(true);
        d.MouseBhnComboBox->setCurrentIndex(0);
        d.RecStartBtnClick();
    });
    // The document's listeners hear of the recorded part once, finished: its cursor comes with it.
    TChangeLog log;
    TObj* const wasOpen = App().OpenDoc;
    App().OpenDoc = Root.get();
    log.Start();
    TObj* part = RunScreenRecorder(Root.get());
    log.Stop();
    App().OpenDoc = wasOpen;
    SetRecScreenAnswer(nullptr);
    SetRecScreenStartAnswer(nullptr);
    std::vector<std::string> added;
    for (const std::string& line : log.Lines)
        if (line.rfind("added ", 0) == 0) added.push_back(line);
    EXPECT_EQ(added, std::vector<std::string>{"added Image"});
    EXPECT_EQ(seen.Stop, TRecStartSettings::StopEscOr15sec) << "the dialog opens with its defaults";
    EXPECT_EQ(seen.Speed, 2);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Name, "Image");
    EXPECT_EQ(part->Parent, Root.get());
    EXPECT_EQ(part->Width, 80);
    EXPECT_EQ(part->Height, 60);
    EXPECT_EQ(TObj::PageCount(part), 1);
    TImg expected(0, 0, 80, 60);
    for (int j = 0; j < 60; ++j)
        for (int i = 0; i < 80; ++i) expected.Row(j)[i] = Pattern(i, j);
    EXPECT_TRUE(ImagePagesOf(part)->PageEquals(0, &expected));
    EXPECT_NE(TObj::FindChild(part, "Cursor"), nullptr);
    EXPECT_EQ(SimState().SuppressMediaPlayback, 0);
}

TEST_F(RecScreenXTest, AWindowChangingColourEverySecondBecomesPages) {
    const int W = 160, H = 120, L = 50, T = 40;
    const xcb_window_t win = MakeWindow(L, T, W, H);
    const uint32_t colours[6] = {0xC02020, 0x20C020, 0x2020C0, 0xC0C020, 0x20C0C0, 0xC020C0};
    Paint(win, colours[0], W, H);
    MovePointer(L + 10, T + 10);
    TXRecInput in;
    ASSERT_TRUE(in.Ok());
    TRecStartSettings s;
    s.MouseBhn = 0; // the cursor only
    TRecLoopIo io;
    io.Input = &in;
    io.Tick = [] { return HelperTick(); };
    io.Grab = [&in](uint8_t* f) { return in.Grab(f); };
    uint32_t start = 0;
    int shown = 0;
    // After each frame: every second the next colour, and the pointer moves with it.
    io.Pump = [&] {
        const int second = int((HelperTick() - start) / 1000);
        if (second != shown && second < 6) {
            shown = second;
            Paint(win, colours[second], W, H);
            MovePointer(L + 10 + 20 * second, T + 10 + 10 * second);
        }
    };
    // Five seconds of changes, and the last colour recorded for a moment.
    io.Activated = [&] { return HelperTick() - start >= 5400; };
    in.SetArea(L, T, W, H);
    start = HelperTick();
    TRecLoop loop(s, io, W, H, in.FrameFormat());
    loop.Run(*Temp, 1 << 30);
    ASSERT_EQ(shown, 5);

    TObj* image = MakeKindPart(TKindRole::Picture, Root.get(), "Image");
    TObj::SetSize(image, W, H);
    TRecBuilder b(image, TRect{L, T, L + W, T + H}, in.FrameFormat(), loop.Shapes, s);
    ASSERT_TRUE(b.BuildRecordedObj(*Temp));
    // The pages show the colours in their order; the cursor stands where the pointer was moved.
    TKindImagePages* pages = ImagePagesOf(image);
    TObj* cursor = b.CursorObj;
    ASSERT_NE(cursor, nullptr);
    std::vector<int> order;
    int at = 0;
    for (int p = 0; p < TObj::PageCount(image); ++p) {
        int colour = -1;
        for (int k = 0; k < 6; ++k) {
            TImg solid(0, 0, W, H);
            solid.Fill(0xFF000000u | colours[k]);
            if (pages->PageEquals(p, &solid)) colour = k;
        }
        ASSERT_NE(colour, -1) << "page " << p << " is one of the colours";
        if (order.empty() || order.back() != colour) order.push_back(colour);
        const int hot = b.HotSpots.empty() || b.HotSpots[0] < 0 ? 0 : b.HotSpots[0];
        const TPageEntry* e = TObj::FindPageEntry(cursor, p);
        ASSERT_NE(e, nullptr);
        const double x = e->PosX - 16 + hot / 100 + L + W / 2;
        EXPECT_EQ(int(x), L + 10 + 20 * colour) << "page " << p;
        at += TObj::GetPageTime(image, p);
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_GE(at, 4000) << "the pages' times add up to the recording";
}

// The sound: a PulseAudio daemon of the test's own whose default input hears a tone played into
// its null sink; the recording takes it into the part's "Sound" child.
TEST_F(RecScreenXTest, TheRecordingTakesTheSoundOfTheInput) {
    using namespace testproc;
    if (!OnPath("pulseaudio") || !OnPath("paplay") || !OnPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    TPulseServer server{"screenrec"};
    const std::string failed = server.Start({"module-null-sink sink_name=pictavo_rec rate=22050 channels=1",
                                             "module-remap-source master=pictavo_rec.monitor source_name=pictavo_mic"});
    ASSERT_TRUE(failed.empty()) << failed;
    ASSERT_TRUE(server.Run({"pactl", "set-default-source", "pictavo_mic"}));
    // Twenty seconds of 440 Hz, 16-bit mono.
    const std::string wav = (server.dir / "tone.wav").string();
    {
        std::vector<int16_t> pcm(22050 * 20);
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(std::lround(12000 * std::sin(2 * M_PI * 440 * double(i) / 22050)));
        std::ofstream f(wav, std::ios::binary);
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        const uint32_t bytes = uint32_t(pcm.size() * 2);
        f.write("RIFF", 4), u32(36 + bytes), f.write("WAVEfmt ", 8), u32(16), u16(1), u16(1), u32(22050), u32(44100);
        u16(2), u16(16), f.write("data", 4), u32(bytes);
        f.write(reinterpret_cast<const char*>(pcm.data()), std::streamsize(bytes));
    }
    HtmlTestApp();
    InstallSoundObjKind();
    MakeWindow(200, 100, 80, 60);
    const pid_t player = Spawn({"paplay", "--device=pictavo_rec", wav}, (server.dir / "paplay.log").string());
    ASSERT_GT(player, 0);
    SetRecScreenAnswer([](TRecScreenF& f) {
        f.Model.SetSelection(200, 100, 280, 160);
        f.RecScreenStartBtnClick();
    });
    // 22.05 kHz, 16 bits, mono; Escape ends it once more than a second of sound came in (or
    // after 60 s, when none comes).
    QTimer watch;
    int checks = 0;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        TVFile recorded(Root->Container, "*RecSound");
        if (recorded.Size() > 22050 * 2 * 3 / 2 || ++checks > 600) {
            watch.stop();
            Tap(true, kEscape);
        }
    });
    SetRecScreenStartAnswer([&watch](TRecScreenStartF& d) {
        d.StopAfter15secRBtn->setChecked(true);
        d.MouseBhnComboBox->setCurrentIndex(0);
        d.RecSoundComboBox->setCurrentIndex(5);
        watch.start(100);
        d.RecStartBtnClick();
    });
    // The document's listeners hear of the recorded part once, finished: its cursor comes with it.
    TChangeLog log;
    TObj* const wasOpen = App().OpenDoc;
    App().OpenDoc = Root.get();
    log.Start();
    TObj* part = RunScreenRecorder(Root.get());
    log.Stop();
    App().OpenDoc = wasOpen;
    SetRecScreenAnswer(nullptr);
    SetRecScreenStartAnswer(nullptr);
    std::vector<std::string> added;
    for (const std::string& line : log.Lines)
        if (line.rfind("added ", 0) == 0) added.push_back(line);
    EXPECT_EQ(added, std::vector<std::string>{"added Image"});
    End(player, SIGTERM);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(TObj::PageCount(part), 2) << "the first page and the recorded one";
    TObj* sound = TObj::FindChild(part, "Sound");
    ASSERT_NE(sound, nullptr);
    auto* data = dynamic_cast<TSoundObjData*>(sound->KindData.get());
    ASSERT_NE(data, nullptr);
    TWaveFormat f;
    TVFile raw(Root->Container, "*Check");
    TWaveM::DecodeSound(&f, data->Stream(), &raw);
    EXPECT_EQ(f.SamplesPerSec, 22050u);
    EXPECT_EQ(f.BitsPerSample, 16);
    EXPECT_EQ(f.Channels, 1);
    const int32_t n = raw.Size() / 2;
    EXPECT_GT(n, 22050) << "more than a second of sound; messages: " << testing::PrintToString(MessageTexts())
                        << "\n" << server.Log();
    std::vector<int16_t> pcm(size_t(std::max(0, n)));
    raw.Seek(0);
    raw.Read(pcm.data(), n * 2);
    double sum = 0;
    for (int16_t v : pcm) sum += double(v) * v;
    EXPECT_GT(std::sqrt(sum / std::max(1, n)), 1000.0) << "the tone was heard";
    RegisterKind(okSound, nullptr);
}

} // namespace

// Escape and NumLock stop a recording and the part is built; the recorder's window, which has
// the keyboard while it records and is the program's last shown window then, does not close on
// Escape, and no window of the recorder ends the program. The program's windows come back with
// their own titles, and the frozen picture keeps the screen's aspect.
TEST_F(RecScreenXTest, EveryStopKeyEndsTheRecordingAndTheProgramGoesOn) {
    QApplication& app = HtmlTestApp();
    MakeWindow(200, 100, 80, 60);
    QWidget board;
    board.setWindowTitle(QStringLiteral("board"));
    board.resize(300, 200);
    board.show();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    int lastClosed = 0;
    const QMetaObject::Connection watch =
        QObject::connect(&app, &QGuiApplication::lastWindowClosed, [&lastClosed] { ++lastClosed; });
    using S = TRecStartSettings;
    const struct {
        const char* name;
        int stop;
        uint32_t key;
    } cases[] = {{"Escape or 15 s", S::StopEscOr15sec, kEscape}, {"NumLock", S::StopNumLock, kNumLock}, {"Escape", S::StopEsc, kEscape}};
    for (const auto& c : cases) {
        QSize picture;
        SetRecScreenAnswer([&picture](TRecScreenF& f) {
            f.resize(1265, 981);
            f.FormResize();
            picture = f.Picture()->size();
            f.show();
            f.Model.SetSelection(200, 100, 280, 160);
            f.RecScreenStartBtnClick();
        });
        SetRecScreenStartAnswer([&](TRecScreenStartF& d) {
            d.SetSettings(S{});
            if (c.stop == S::StopNumLock) d.StopNumLockKeyRBtn->setChecked(true);
            if (c.stop == S::StopEsc) d.StopAfter15secRBtn->setChecked(true);
            d.MouseBhnComboBox->setCurrentIndex(0);
            // Once the recording runs, the key: the recorder's window has the keyboard, and the
            // recording reads the key from the window system.
            QTimer::singleShot(600, [this, &c] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* rec = dynamic_cast<TRecScreenF*>(w)) {
                        QKeyEvent press(QEvent::KeyPress, c.key == kEscape ? Qt::Key_Escape : Qt::Key_NumLock, Qt::NoModifier);
                        QCoreApplication::sendEvent(rec, &press);
                    }
                Tap(true, c.key);
            });
            d.RecStartBtnClick();
        });
        TObj* part = RunScreenRecorder(Root.get());
        SetRecScreenAnswer(nullptr);
        SetRecScreenStartAnswer(nullptr);
        QCoreApplication::processEvents();
        ASSERT_NE(part, nullptr) << c.name;
        EXPECT_EQ(part->Width, 80) << c.name;
        EXPECT_GE(TObj::PageCount(part), 1) << c.name;
        EXPECT_EQ(lastClosed, 0) << c.name << ": no window of the recorder ends the program";
        EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed()) << c.name;
        EXPECT_TRUE(board.isVisible()) << c.name << ": the board is back";
        EXPECT_NE(QGuiApplication::applicationDisplayName().toStdString(), QCoreApplication::applicationName().toStdString())
            << c.name << ": no display name is left set (it would stand after every window's title)";
        // 1265 x 981 less the margins and the row of controls: the picture as wide as it fits
        // with the screen's aspect (640 x 480 here).
        EXPECT_NEAR(double(picture.width()) / picture.height(), 640.0 / 480.0, 0.01) << c.name;
    }
    QObject::disconnect(watch);
    EXPECT_EQ(FitRecPicture(1272, 945, 1280, 1024), QSize(1181, 945));
    EXPECT_EQ(FitRecPicture(1000, 945, 1280, 1024), QSize(1000, 800));
}
