// Timed exports driven by the run engine's offline stepping: an animated GIF of a board whose
// pages turn, read back with giflib (frames, rectangles, delays, loop).
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "RunEngineFixture.h"
#include "export/SaveAvi.h"
#include "export/SaveGif.h"
#include "tests/export/ExportFixture.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/TestKinds.h"

namespace fs = std::filesystem;

namespace {

// The run engine as the exports step it offline: each step is noted, and a test may act on it
// (a cancel through the progress window).
class TSteppingEngine : public TSimMainF {
  public:
    using TSimMainF::TSimMainF;
    void StepToTime(int ms) override {
        Steps.push_back(ms);
        TSimMainF::StepToTime(ms);
        if (OnStep) OnStep(int(Steps.size()));
    }
    std::vector<int> Steps;
    std::function<void(int steps)> OnStep;
};

class TimedExportTest : public TEngineTreeTest<TEngineRecorder> {
  protected:
    void SetUp() override {
        TEngineTreeTest::SetUp();
        InstallImageObjKind();
        char tmpl[] = "/tmp/pictavo-timed-XXXXXX";
        Dir = mkdtemp(tmpl);
        // The fixture's engine gives way to one that notes the offline steps.
        engine.reset();
        auto stepping = std::make_unique<TSteppingEngine>(&clock);
        Stepping = stepping.get();
        engine = std::move(stepping);
        host.Attach(*engine);
        Board = std::make_unique<TObj>(nullptr, "Board", okImage);
        TObj::CreateKindData(Board.get());
        Board->Width = 40;
        Board->Height = 30;
        Board->Pages.resize(3);
        for (int k = 0; k < 3; ++k) {
            TImg img(40, 30);
            img.Fill(0xFF000000u | Colour(k));
            // Page 2 differs from page 1 only in one pixel near the right edge.
            if (k == 2) {
                img.Fill(0xFF000000u | Colour(1));
                img.At(38, 10) = 0xFF000000u | Colour(2);
            }
            ImageObjData(Board.get())->StorePage(k, img);
        }
    }
    void TearDown() override {
        engine->StopRun(true, true);
        Board.reset();
        std::error_code ec;
        fs::remove_all(Dir, ec);
        TEngineTreeTest::TearDown();
    }
    static uint32_t Colour(int k) { return k == 0 ? 0xFF0000u : k == 1 ? 0x00FF00u : 0x0000FFu; }
    std::unique_ptr<TObj> Board;
    TSteppingEngine* Stepping = nullptr;
    TTestKinds Kinds;
    std::string Dir;
};

} // namespace

TEST_F(TimedExportTest, AnimatedGifKeepsTheFramesThatChangedWithTheirTimesAndRectangles) {
    TGifOptions o;
    o.Transparent = false;
    o.Fps = 10;
    o.Loop = 3;
    bool cancelled = false;
    const std::string path = Dir + "/anim.gif";
    ASSERT_TRUE(SaveAnimatedGif(Board.get(), path, true, 40, 30, o, cancelled));
    EXPECT_FALSE(cancelled);
    // Steps every 100 ms to the end of the first pass, then to each kept frame's end.
    const std::vector<int>& steps = Stepping->Steps;
    ASSERT_GE(steps.size(), 14u);
    EXPECT_EQ(steps[0], 100);
    EXPECT_EQ(steps[13], 1400);

    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 3) << "one frame a page";
    int delays[3];
    for (int i = 0; i < 3; ++i) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        delays[i] = gcb.DelayTime;
        EXPECT_EQ(gcb.DisposalMode, 1);
        EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
    }
    EXPECT_EQ(delays[0] + delays[1] + delays[2], 150) << "the frames last the whole run";
    EXPECT_EQ(delays[0], 50);
    // The first two frames are whole; the third differs in one pixel at x = W - 2: its
    // rectangle, rounded to a width of 4, reaches the right edge and becomes the full width.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Width, 40);
        EXPECT_EQ(gif->SavedImages[i].ImageDesc.Height, 30);
    }
    const GifImageDesc& last = gif->SavedImages[2].ImageDesc;
    EXPECT_EQ(last.Left, 0);
    EXPECT_EQ(last.Width, 40);
    EXPECT_EQ(last.Top, 10);
    EXPECT_EQ(last.Height, 1);
    // The loop extension with its repeat count.
    bool loop = false;
    const SavedImage& first = gif->SavedImages[0];
    for (int e = 0; e + 1 < first.ExtensionBlockCount; ++e)
        if (first.ExtensionBlocks[e].Function == APPLICATION_EXT_FUNC_CODE && first.ExtensionBlocks[e].ByteCount == 11 &&
            std::string(reinterpret_cast<char*>(first.ExtensionBlocks[e].Bytes), 11) == "NETSCAPE2.0") {
            const ExtensionBlock& sub = first.ExtensionBlocks[e + 1];
            loop = sub.ByteCount == 3 && sub.Bytes[0] == 1 && sub.Bytes[1] == 3 && sub.Bytes[2] == 0;
        }
    EXPECT_TRUE(loop);
    // Colours of each frame.
    const int centre = 15 * 40 + 20;
    for (int i = 0; i < 2; ++i) {
        const GifColorType c = gif->SColorMap->Colors[gif->SavedImages[i].RasterBits[centre]];
        EXPECT_EQ(uint32_t(c.Red) << 16 | uint32_t(c.Green) << 8 | c.Blue, Colour(i)) << "frame " << i;
    }
    DGifCloseFile(gif, &error);
    EXPECT_FALSE(App().IsRunning) << "a stopped document stays stopped";
    EXPECT_EQ(SimState().OfflineStepping, 0);
    for (const std::string& name : Board->Container->StreamNames())
        EXPECT_EQ(name.find("SaveGIFData"), std::string::npos) << "no frame stream is left: " << name;
}

TEST_F(TimedExportTest, ACancelWritesNoFileAndLeavesNoFrameStream) {
    TGifOptions o;
    bool cancelled = false;
    // The offline run cancels through the progress window after the first steps.
    Stepping->OnStep = [&](int steps) {
        if (steps == 6) cancelled = true;
    };
    const std::string path = Dir + "/cancelled.gif";
    SaveAnimatedGif(Board.get(), path, true, 40, 30, o, cancelled);
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(fs::exists(path));
    for (const std::string& name : Board->Container->StreamNames())
        EXPECT_EQ(name.find("SaveGIFData"), std::string::npos) << name;
}

TEST_F(TimedExportTest, SamplingTimesAndRunLengths) {
    // Three frames a second on a board that does not change: the run is stepped to 330, 660,
    // 990, 1330; one frame lasting the whole run, without a loop extension.
    for (int k = 0; k < 3; ++k) {
        TImg img(40, 30);
        img.Fill(0xFF808080u);
        ImageObjData(Board.get())->StorePage(k, img);
    }
    TGifOptions o;
    o.Fps = 3;
    bool cancelled = false;
    const std::string path = Dir + "/still.gif";
    ASSERT_TRUE(SaveAnimatedGif(Board.get(), path, true, 40, 30, o, cancelled));
    const std::vector<int>& steps = Stepping->Steps;
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 4), (std::vector<int>{330, 660, 990, 1330}));
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 1);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 150);
    EXPECT_EQ(gcb.DisposalMode, 2) << "a transparent export restores the background";
    EXPECT_EQ(gcb.TransparentColor, 0);
    for (int e = 0; e < gif->SavedImages[0].ExtensionBlockCount; ++e)
        EXPECT_NE(gif->SavedImages[0].ExtensionBlocks[e].Function, APPLICATION_EXT_FUNC_CODE) << "no loop for one frame";
    DGifCloseFile(gif, &error);

    // Run lengths: page times, and back and forth (0-1-2-1-0) without the last page twice.
    struct Case {
        int pages, pageTime, animMode;
        std::vector<int> times;
        int total;
    } cases[] = {
        {3, 500, 1, {}, 1500},
        {3, 500, 2, {}, 2000},
        {1, 500, 2, {}, 1000},
        {3, 0, 1, {100, 200, 300}, 600},
        {3, 0, 2, {100, 200, 300}, 600},
    };
    for (const Case& c : cases) {
        TObj part(nullptr, "P", okNone);
        part.Pages.resize(size_t(c.pages));
        part.Settings.PageTime = c.pageTime;
        part.Settings.AnimMode = uint8_t(c.animMode);
        for (size_t i = 0; i < c.times.size(); ++i) TObj::SetPageTime(&part, int(i), c.times[i]);
        EXPECT_EQ(GifTotalTime(&part), c.total) << c.pages << " pages, mode " << c.animMode;
    }
}

TEST_F(TimedExportTest, AnAnimationOfMoreThan999FramesKeepsTheFirst999) {
    FakeDialogHost dialogs;
    InstallDialogHost(&dialogs);
    const int pages = 1005;
    Board->Width = 4;
    Board->Height = 4;
    Board->Pages.resize(pages);
    Board->Settings.PageTime = 10;
    for (int k = 0; k < pages; ++k) {
        TImg img(4, 4);
        img.Fill(0xFF000000u | uint32_t(k * 97 % 256) << 16 | uint32_t(k / 4));
        ImageObjData(Board.get())->StorePage(k, img);
    }
    TGifOptions o;
    o.Fps = 100;
    o.Transparent = false;
    bool cancelled = false;
    const std::string path = Dir + "/long.gif";
    ASSERT_TRUE(SaveAnimatedGif(Board.get(), path, true, 4, 4, o, cancelled));
    InstallDialogHost(nullptr);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "保存ﾌﾚｰﾑ数が999を超えるため、そこまでの保存にしました。");
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    EXPECT_EQ(gif->ImageCount, 999) << "the limit the dialog names";
    DGifCloseFile(gif, &error);
}

namespace {
// ffprobe's value of a field of the first stream of a kind ("v" or "a"), counting frames.
std::string Probe(const std::string& path, const std::string& stream, const std::string& field) {
    std::string out = Shell("ffprobe -v error -count_frames -select_streams " + stream + " -show_entries stream=" + field +
                            " -of default=noprint_wrappers=1:nokey=1 '" + path + "' 2>/dev/null");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}
bool HaveFfmpeg() {
    return Shell("command -v ffprobe && command -v ffmpeg").find("ffmpeg") != std::string::npos;
}
} // namespace

TEST_F(TimedExportTest, AviHoldsOneRawFrameEveryTenthOfASecondOfTheRun) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    // Page 0 with a white bottom band, so that the frames show which way up they stand.
    TImg first(40, 30);
    first.Fill(0xFF000000u | Colour(0));
    for (int y = 24; y < 30; ++y)
        for (int x = 0; x < 40; ++x) first.At(x, y) = 0xFFFFFFFFu;
    ImageObjData(Board.get())->StorePage(0, first);
    const std::string path = Dir + "/movie.avi";
    { std::ofstream(path) << "an earlier file"; }
    TAviOptions o;
    o.Fps = 10;
    bool cancelled = false;
    ASSERT_TRUE(SaveAvi(Board.get(), Dir + "/movie", 40, 30, o, cancelled));
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format=nb_streams,format_name -of default=noprint_wrappers=1 '" +
                    path + "'"),
              "nb_streams=1\nformat_name=avi\n")
        << "no sound parts: one stream";
    EXPECT_EQ(Probe(path, "v", "codec_name"), "rawvideo");
    EXPECT_EQ(Probe(path, "v", "width"), "40");
    EXPECT_EQ(Probe(path, "v", "height"), "30");
    EXPECT_EQ(Probe(path, "v", "pix_fmt"), "bgr24");
    EXPECT_EQ(Probe(path, "v", "nb_read_frames"), "15") << "1.5 s at 10 frames a second";
    EXPECT_EQ(Probe(path, "v", "r_frame_rate"), "10/1");
    EXPECT_NEAR(std::atof(Probe(path, "v", "duration").c_str()), 1.5, 1e-6);
    // Frame 7 (700 ms) shows page 1; frame 2 (200 ms) page 0: decoded and compared.
    for (int frame : {2, 7}) {
        const std::string png = Dir + "/f" + std::to_string(frame) + ".png";
        Shell("ffmpeg -v error -i '" + path + "' -vf 'select=eq(n\\," + std::to_string(frame) + ")' -vframes 1 '" + png + "'");
        const QImage img(QString::fromStdString(png));
        ASSERT_FALSE(img.isNull()) << frame;
        EXPECT_EQ(img.size(), QSize(40, 30));
        EXPECT_EQ(img.pixel(5, 5) & 0xFFFFFF, Colour(frame < 5 ? 0 : 1)) << "frame " << frame;
        EXPECT_EQ(img.pixel(5, 28) & 0xFFFFFF, frame < 5 ? 0xFFFFFFu : Colour(1)) << "rows are not upside down";
    }
    // A bottom-up DIB of 24 bits: the first frame's first row in the file is the picture's last.
    const std::string packet = Shell("ffmpeg -v error -i '" + path + "' -map 0:v -c copy -frames:v 1 -f rawvideo - | head -c 3 | od -An -tx1");
    EXPECT_EQ(packet, " ff ff ff\n");
    for (const fs::directory_entry& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
    EXPECT_FALSE(App().IsRunning);
}

// Five pixels a row: 15 bytes and one byte of padding, which readers skip.
TEST_F(TimedExportTest, RawRowsArePaddedToFourBytes) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    TImg picture(5, 3);
    picture.Fill(0xFFFFFFFFu);
    TObj::Draw(Board.get(), Board.get(), &picture, -1, 5.0 / 40, 3.0 / 30, true);
    TAviOptions o;
    bool cancelled = false;
    ASSERT_TRUE(SaveAvi(Board.get(), Dir + "/narrow", 5, 3, o, cancelled));
    const std::string path = Dir + "/narrow.avi";
    EXPECT_EQ(Shell("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '" + path + "' | head -n 1"),
              "48\n");
    EXPECT_EQ(Probe(path, "v", "width"), "5");
    // Decoded: the board's first picture at that size, no row shifted by the padding.
    const std::string rgb = Shell("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -v -tx1 | tr -d ' \\n'");
    std::string expected;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%06x", picture.At(x, y) & 0xFFFFFFu);
            expected += hex;
        }
    EXPECT_EQ(rgb, expected);
    EXPECT_NE(expected.find("ff0000"), std::string::npos) << "page 0 shows";
}

TEST_F(TimedExportTest, ACancelledMovieLeavesTheEarlierFileAndNoTemporaryOne) {
    const std::string path = Dir + "/kept.avi";
    { std::ofstream(path) << "an earlier file"; }
    bool cancelled = false;
    Stepping->OnStep = [&](int steps) {
        if (steps == 4) cancelled = true;
    };
    TAviOptions o;
    EXPECT_FALSE(SaveAvi(Board.get(), Dir + "/kept", 40, 30, o, cancelled));
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "an earlier file");
    for (const fs::directory_entry& e : fs::directory_iterator(Dir)) EXPECT_EQ(e.path().filename(), "kept.avi");
}

// A movie export killed while it writes (after its temporary file was made, or once the movie
// is complete but before it replaces the target) leaves the earlier file; the next export
// removes the temporary file and replaces the target.
TEST_F(TimedExportTest, AKilledMovieLeavesTheEarlierFileAndTheNextRemovesItsTemporaryOne) {
    const std::string path = Dir + "/kept.avi";
    for (int step : {1, 2}) {
        SCOPED_TRACE("killed at step " + std::to_string(step));
        { std::ofstream(path) << "an earlier file"; }
        const int status = RunKilledAtStep(step, [&] {
            bool cancelled = false;
            return SaveAvi(Board.get(), Dir + "/kept", 40, 30, TAviOptions{}, cancelled);
        });
        EXPECT_TRUE(WIFSIGNALED(status));
        std::ifstream in(path);
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "an earlier file");
        size_t entries = 0;
        for (const fs::directory_entry& e : fs::directory_iterator(Dir)) entries += e.path().filename() != "kept.avi";
        EXPECT_EQ(entries, 1u) << "the killed export's temporary file";
        bool cancelled = false;
        ASSERT_TRUE(SaveAvi(Board.get(), Dir + "/kept", 40, 30, TAviOptions{}, cancelled));
        for (const fs::directory_entry& e : fs::directory_iterator(Dir)) EXPECT_EQ(e.path().filename(), "kept.avi");
    }
}

TEST_F(TimedExportTest, ABoardWithSoundPartsGetsAPcmTrackOfTheMoviesLength) {
    if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg not installed";
    auto* snd = new TObj(Board.get(), "Snd", okSound);
    const std::string path = Dir + "/sound.avi";
    TAviOptions o;
    o.Fps = 10;
    bool cancelled = false;
    ASSERT_TRUE(SaveAvi(Board.get(), Dir + "/sound.avi", 40, 30, o, cancelled));
    EXPECT_EQ(Shell("ffprobe -v error -show_entries format=nb_streams -of default=noprint_wrappers=1:nokey=1 '" + path +
                    "'"),
              "2\n");
    EXPECT_EQ(Probe(path, "a", "codec_name"), "pcm_s16le");
    EXPECT_EQ(Probe(path, "a", "sample_rate"), "44100");
    EXPECT_EQ(Probe(path, "a", "channels"), "2");
    // The decoded track: 15 frames x 4,410 samples of 4 bytes.
    EXPECT_EQ(Shell("ffmpeg -v error -i '" + path + "' -map 0:a -f s16le - | wc -c"), "264600\n");
    EXPECT_EQ(Probe(path, "v", "nb_read_frames"), "15");
    EXPECT_NEAR(std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str()),
                1.5, 1e-6);
    EXPECT_FALSE(snd->Local) << "sound parts keep their Local setting";
}

TEST_F(TimedExportTest, AMovieOfABoardWithAMidiPartAsksFirstAndWritesNothingWhenRefused) {
    new TObj(Board.get(), "Song", okMidi);
    FakeDialogHost dialogs;
    InstallDialogHost(&dialogs); // Esc: Cancel
    TAviOptions o;
    bool cancelled = false;
    EXPECT_FALSE(SaveAvi(Board.get(), Dir + "/song", 40, 30, o, cancelled));
    InstallDialogHost(nullptr);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Board 内に含まれるMIDI部品は、\r動画保存時には、無効になります。\r\r保存を行ってよろしいですか？");
    EXPECT_TRUE(fs::is_empty(Dir)) << "nothing written";
    EXPECT_TRUE(Stepping->Steps.empty()) << "the run was not stepped";
}

namespace {
std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}
} // namespace

// Every part's animation starts afresh at the export's time 0, whatever the board showed: two
// exports of one lesson, taken at different moments of its live run, are the same file.
TEST_F(TimedExportTest, ExportsOfOneLessonAreTheSameWhenTakenAtAnyMomentOfItsRun) {
    Board->PageTimes = {1000, 700, 500};
    auto* lamp = new TObj(Board.get(), "lamp", okImage);
    TObj::CreateKindData(lamp);
    lamp->Width = 12;
    lamp->Height = 10;
    lamp->Pages.resize(2);
    for (int k = 0; k < 2; ++k) {
        TImg img(12, 10);
        img.Fill(k == 0 ? 0xFFFFFF00u : 0xFF00FFFFu);
        ImageObjData(lamp)->StorePage(k, img);
    }
    TObj::ShowOnAllPages(lamp);
    lamp->Settings.PageTime = 250;
    lamp->Settings.LoopAnim = 1;
    lamp->Settings.AnimMode = 1;
    lamp->Settings.AnimCount = 0;
    ASSERT_EQ(GifTotalTime(Board.get()), 2200);

    // The lesson runs live; each export is taken at another moment of it.
    engine->StartRun(Board.get(), true);
    ASSERT_TRUE(App().IsRunning);
    auto export_ = [&](const std::string& name, int liveMs, bool avi) {
        engine->StepToTime(SimState().SimTime * 10 + liveMs);
        bool cancelled = false;
        // The live board gets its pages and animations back after the export.
        const double lampPage = lamp->PagePos;
        struct TBack {
            TObj* Lamp;
            double Page;
            ~TBack() {
                EXPECT_EQ(Lamp->PagePos, Page);
                EXPECT_TRUE(Lamp->Settings.Playing);
            }
        } back{lamp, lampPage};
        if (avi) {
            TAviOptions o;
            o.Fps = 20;
            EXPECT_TRUE(SaveAvi(Board.get(), Dir + "/" + name, 40, 30, o, cancelled)) << name;
            return FileBytes(Dir + "/" + name + ".avi");
        }
        TGifOptions o;
        o.Fps = 20;
        o.Transparent = false;
        EXPECT_TRUE(SaveAnimatedGif(Board.get(), Dir + "/" + name + ".gif", true, 40, 30, o, cancelled)) << name;
        EXPECT_TRUE(App().IsRunning) << "the live run goes on after the export";
        return FileBytes(Dir + "/" + name + ".gif");
    };
    const std::string gif1 = export_("first", 130, false), gif2 = export_("second", 70, false);
    ASSERT_FALSE(gif1.empty());
    EXPECT_TRUE(gif1 == gif2) << "two GIF exports of one lesson differ";
    const std::string avi1 = export_("first", 60, true), avi2 = export_("second", 110, true);
    ASSERT_FALSE(avi1.empty());
    EXPECT_TRUE(avi1 == avi2) << "two AVI exports of one lesson differ";

    // The GIF: the lamp's pages change every 250 ms from 0, the board's at 1000 and 1700 ms:
    // frames start at 0, 250, ..., 1500, 1700, 1750, 2000; the run ends at 2200.
    int error = 0;
    GifFileType* gif = DGifOpenFileName((Dir + "/first.gif").c_str(), &error);
    ASSERT_NE(gif, nullptr);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK);
    std::vector<int> delays;
    for (int i = 0; i < gif->ImageCount; ++i) {
        GraphicsControlBlock gcb;
        ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
        delays.push_back(gcb.DelayTime);
    }
    DGifCloseFile(gif, &error);
    EXPECT_EQ(delays, (std::vector<int>{25, 25, 25, 25, 25, 25, 20, 5, 25, 20}));
    engine->StopRun(true, true);
}
