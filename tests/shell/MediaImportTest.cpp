// The media import: movies and sounds made here with ffmpeg imported with the right pages, page
// times and sound length; stills without the dialog; GIF files as pages; Cancel; the dialog's
// defaults; drops of media files taking this way instead of becoming launchers.
#include <QLineEdit>
#include <QScrollBar>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "media/WaveM.h"
#include "model/VFile.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/sound/SoundObjData.h"
#include "export/SaveAvi.h"
#include "shell/DShowF.h"
#include "shell/ImportFile.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

class MediaImportTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        InstallDialogHost(&dialogs);
        InstallSoundObjKind();
        dir = ProcessFolder() + "/media-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        SetDShowAnswer(nullptr);
        RegisterKind(okSound, nullptr);
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    // A movie of seconds at 25 frames a second, 64 x 48, with a 440 Hz tone at 22,050 Hz mono
    // unless silent.
    std::string Movie(const std::string& name, double seconds, bool withSound = true) {
        const std::string path = dir + "/" + name;
        const std::string len = std::to_string(seconds);
        std::string cmd = "ffmpeg -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25:duration=" + len;
        if (withSound) cmd += " -f lavfi -i sine=frequency=440:sample_rate=22050:duration=" + len + " -ac 1";
        cmd += " -c:v mpeg4 -q:v 5" + std::string(withSound ? " -c:a pcm_s16le" : "") + " " + path;
        EXPECT_TRUE(Shell(cmd)) << cmd;
        return path;
    }
    // The PCM bytes of a sound part.
    static int32_t PcmBytes(TObj* sound, TWaveFormat* format = nullptr) {
        auto* data = sound ? dynamic_cast<TSoundObjData*>(sound->KindData.get()) : nullptr;
        if (!data) return -1;
        TVFile raw(sound->Root ? sound->Root->Container : sound->Container, "*check");
        TWaveM::DecodeSound(format, data->Stream(), &raw);
        const int32_t n = raw.Size();
        raw.Clear();
        return n;
    }
    static TObj* FindChild(TObj* part, const std::string& name) {
        for (TObj* c : part->Children)
            if (c->Name == name) return c;
        return nullptr;
    }
    FakeDialogHost dialogs;
    ImageKindInstalled imageKind;
    std::string dir;
};

} // namespace

// A 2 s movie with sound at 5 frames a second: an extra first page without the sound, then 10
// frames of 200 ms; "Sound" on page 1 only, as long as the movie.
TEST_F(MediaImportTest, MovieWithSoundGivesTimedPagesAndItsSound) {
    const std::string path = Movie("clip.avi", 2.0);
    SetDShowAnswer([](TDShowF& f) {
        EXPECT_TRUE(f.HasVideo);
        EXPECT_TRUE(f.HasSound);
        EXPECT_NEAR(f.Duration, 2.0, 0.05);
        EXPECT_EQ(f.FpsScrollBar->value(), 10); // the default of a short movie
        EXPECT_EQ(f.FpsEdit->text().trimmed().toStdString(), "10.00");
        f.FpsScrollBar->setValue(5);
        f.OkBtnClick();
    });
    TDShowF form;
    std::unique_ptr<TObj> part(form.ImportFile(path, nullptr));
    ASSERT_NE(part, nullptr);
    EXPECT_FALSE(form.Cancelled);
    EXPECT_EQ(part->Kind, okImage);
    EXPECT_EQ(part->Name, "clip");
    EXPECT_EQ(part->Width, 64);
    EXPECT_EQ(part->Height, 48);
    ASSERT_EQ(part->Pages.size(), 11u);
    ASSERT_EQ(part->PageTimes.size(), 11u);
    EXPECT_EQ(part->PageTimes[0], 0);
    for (size_t k = 1; k < 11; ++k) EXPECT_NEAR(part->PageTimes[k], 200, 1) << "page " << k;
    EXPECT_EQ(part->Settings.AutoZeroPage, 1);
    EXPECT_EQ(part->Settings.AnimMode, 3);
    EXPECT_EQ(part->Settings.MouseMode(), 3);
    EXPECT_EQ(part->Settings.AnimCount, 1);
    EXPECT_EQ(part->Settings.DispAnim, 0);
    TObj* sound = FindChild(part.get(), "Sound");
    ASSERT_NE(sound, nullptr);
    EXPECT_TRUE(sound->Local);
    TWaveFormat format;
    const int32_t bytes = PcmBytes(sound, &format);
    EXPECT_EQ(format.SamplesPerSec, 22050u);
    EXPECT_EQ(format.Channels, 1);
    EXPECT_NEAR(bytes, 2 * 22050 * 2, 2 * 22050 * 2 / 100); // 2 s within 1 %
    // "Sound" stands on page 1 only.
    int pagesWithSound = 0;
    for (int p = 0; p < int(part->Pages.size()); ++p) {
        const TPageEntryList* list = TObj::PageList(part.get(), p);
        if (!list) continue;
        for (const auto& e : *list)
            if (e->Child == sound) {
                ++pagesWithSound;
                EXPECT_EQ(p, 1);
            }
    }
    EXPECT_EQ(pagesWithSound, 1);
    // No scratch stream is left in the document.
    EXPECT_FALSE(part->Container->HasStream("*Sound"));
}

// A sound file: a sound part of the file's length that plays when clicked.
TEST_F(MediaImportTest, SoundFileGivesSoundPart) {
    const std::string path = dir + "/tone.flac";
    ASSERT_TRUE(Shell("ffmpeg -y -loglevel error -f lavfi -i sine=frequency=330:sample_rate=44100:duration=1.5 -ac 2 " +
                      path));
    SetDShowAnswer([](TDShowF& f) {
        EXPECT_FALSE(f.HasVideo);
        EXPECT_FALSE(f.FpsScrollBar->isEnabled());
        f.OkBtnClick();
    });
    TDShowF form;
    std::unique_ptr<TObj> part(form.ImportFile(path, nullptr));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okSound);
    EXPECT_EQ(part->Name, "tone");
    EXPECT_EQ(part->Memo, "ｸﾘｯｸでｻｳﾝﾄﾞを再生します。");
    EXPECT_EQ(part->Settings.MouseMode(), 3);
    EXPECT_FALSE(part->Local);
    TWaveFormat format;
    EXPECT_EQ(PcmBytes(part.get(), &format), int32_t(1.5 * 44100) * 4);
    EXPECT_EQ(format.Channels, 2);
    EXPECT_EQ(format.SamplesPerSec, 44100u);
}

// The range and rate of the dialog: start and stop at the same place give one frame and no
// sound; a part of the movie at 5 frames a second gives its frames only.
TEST_F(MediaImportTest, RangeAndRateChooseTheFrames) {
    const std::string path = Movie("range.mkv", 4.0);
    struct Case {
        int start, stop, fps;
        size_t pages;
        bool sound;
    } cases[] = {
        {50, 50, 10, 1, false},  // one frame, no sound
        {25, 75, 5, 1 + 10, true}, // 1 s to 3 s at 5 a second, after the extra page
    };
    for (const Case& c : cases) {
        SetDShowAnswer([&](TDShowF& f) {
            f.StartScrollBar->setValue(c.start);
            f.StopScrollBar->setValue(c.stop);
            f.FpsScrollBar->setValue(c.fps);
            f.OkBtnClick();
        });
        TDShowF form;
        std::unique_ptr<TObj> part(form.ImportFile(path, nullptr));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Pages.size(), c.pages) << c.start;
        TObj* sound = FindChild(part.get(), "Sound");
        EXPECT_EQ(sound != nullptr, c.sound) << c.start;
        if (sound) EXPECT_NEAR(PcmBytes(sound), 2 * 22050 * 2, 2 * 22050 * 2 / 100);
    }
}

// The frames per second the dialog starts with: 10, and about 3000 frames at most for long
// movies; the start bar pushes the stop bar along.
TEST_F(MediaImportTest, DialogDefaultsFollowTheLength) {
    struct Case {
        double seconds;
        int position;
    } cases[] = {{2, 10}, {60, 10}, {100, 10}, {150, 20}, {1000, 3}, {100000, 1}};
    for (const Case& c : cases) {
        TDShowF f;
        f.HasVideo = true;
        f.Duration = c.seconds;
        f.Stop = c.seconds;
        f.FormShow();
        EXPECT_EQ(f.FpsScrollBar->value(), c.position) << c.seconds;
    }
    TDShowF f;
    f.HasVideo = true;
    f.Duration = f.Stop = 200;
    f.FormShow();
    EXPECT_EQ(f.StopEdit->text().toStdString(), "03:20.00");
    f.StopScrollBar->setValue(40);
    f.StartScrollBar->setValue(60);
    EXPECT_EQ(f.StopScrollBar->value(), 60);
    EXPECT_EQ(f.StartEdit->text().toStdString(), "02:00.00");
    EXPECT_EQ(TDShowF::FormatTime(61.256), "01:01.26");
}

// Cancel in the dialog: no part, the import counts as failed and the board is unchanged.
TEST_F(MediaImportTest, CancelLeavesTheDocumentUnchanged) {
    const std::string path = Movie("cancel.avi", 1.0);
    TObj* root = MakeDoc("board", 1);
    form->Root = root;
    form->ShownObj = root;
    ::App().ShownObj = root;
    const size_t children = root->Children.size();
    int asked = 0;
    SetDShowAnswer([&](TDShowF& f) {
        ++asked;
        f.CancelBtnClick();
    });
    ImportFile(form.get(), path, root, 0, 10, 10, false, nullptr, 1);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(root->Children.size(), children);
    bool cancelled = false;
    EXPECT_EQ(ImportMediaFile(path, cancelled), nullptr);
    EXPECT_TRUE(cancelled);
}

// Dropped media files take the media import: a movie becomes pages, a GIF file its frames; a
// file that holds no media still becomes a launcher.
TEST_F(MediaImportTest, DroppedMediaFilesAreNotLaunchers) {
    InstallExeObjKind();
    const std::string movie = Movie("drop.mp4", 1.0, false);
    const std::string gif = dir + "/anim.GIF";
    ASSERT_TRUE(Shell("convert -loop 0 -delay 0 -size 12x10 xc:red -delay 7 xc:blue xc:lime " + gif));
    std::ofstream(dir + "/notes.xyz") << "not a media file";
    SetDShowAnswer([](TDShowF& f) {
        f.FpsScrollBar->setValue(5);
        f.OkBtnClick();
    });
    auto preload = [&](const std::string& path) {
        delete form->DroppedObj;
        form->DroppedObj = nullptr;
        ImportFile(form.get(), path, nullptr, 0, 0, 0, true, nullptr, 1);
        return form->DroppedObj;
    };
    TObj* part = preload(movie);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okImage);
    EXPECT_EQ(part->Pages.size(), 5u); // 1 s at 5 frames a second, no sound: no extra page
    part = preload(gif);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okImage);
    EXPECT_EQ(part->Name, "anim");
    EXPECT_EQ(part->Width, 12);
    ASSERT_EQ(part->Pages.size(), 3u);
    EXPECT_EQ(part->PageTimes, (std::vector<int32_t>{100, 70, 70}));
    EXPECT_EQ(part->Settings.DispAnim, 1);
    EXPECT_EQ(part->Settings.MouseMode(), 1);
    EXPECT_EQ(part->Settings.AnimCount, 0); // loop 0: endlessly
    part = preload(dir + "/notes.xyz");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okExe);
    delete form->DroppedObj;
    form->DroppedObj = nullptr;
    RegisterKind(okExe, nullptr);
}

// A still picture in a format the picture kind does not read: one page, no dialog.
TEST_F(MediaImportTest, StillPictureNeedsNoDialog) {
    const std::string path = dir + "/still.tiff";
    ASSERT_TRUE(Shell("convert -size 9x7 xc:'#336699' -depth 8 " + path));
    SetDShowAnswer([](TDShowF&) { ADD_FAILURE() << "the dialog was shown"; });
    TDShowF form;
    std::unique_ptr<TObj> part(form.ImportFile(path, nullptr));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okImage);
    EXPECT_EQ(part->Pages.size(), 1u);
    EXPECT_EQ(part->Width, 9);
    TImg img(9, 7);
    img.Fill(0);
    TObj::DrawSelf(part.get(), part.get(), &img, 0, 1, 1);
    EXPECT_EQ(img.At(4, 3), 0xFF336699u);
}

// A movie whose frames cannot be read says so and leaves no part behind.
TEST_F(MediaImportTest, MovieWithoutFramesSaysSoAndLeavesNothing) {
    const std::string full = Movie("full.avi", 1.0, false);
    // The head of the file only: the streams are known, no frame is there.
    std::ifstream in(full, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string path = dir + "/head.avi";
    const size_t movi = bytes.find("movi");
    ASSERT_NE(movi, std::string::npos);
    std::ofstream(path, std::ios::binary) << bytes.substr(0, movi + 4);
    int asked = 0;
    SetDShowAnswer([&](TDShowF& f) {
        ++asked;
        f.OkBtnClick();
    });
    TObj* board = MakeDoc("board", 1);
    std::unique_ptr<TObj> root(board);
    TDShowF form;
    EXPECT_EQ(form.ImportFile(path, board), nullptr);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(board->Children.empty());
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "読込に失敗しました。");
}

// Lists that make the reader open other files (an HLS playlist, an ffconcat list, each also
// under a movie's name) are refused with a message: nothing of the files they name is read,
// no part is made and the dialog never shows.
TEST_F(MediaImportTest, PlaylistsAreRefusedAndReadNothingElse) {
    Movie("a.avi", 1.0, false);
    Movie("b.avi", 1.0, false);
    const std::string hls = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                            "#EXTINF:1.0,\na.avi\n#EXTINF:1.0,\n" + dir + "/b.avi\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile a.avi\nfile '" + dir + "/b.avi'\n";
    const std::pair<const char*, std::string> lists[] = {
        {"list.m3u8", hls}, {"list.ffconcat", concat}, {"hls.avi", hls}, {"concat.mp4", concat}};
    SetDShowAnswer([](TDShowF&) { ADD_FAILURE() << "the dialog was shown"; });
    for (const auto& [name, text] : lists) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        TMovieReader reader;
        EXPECT_NE(reader.Open(path), TMovieReader::Ok) << name;
        dialogs.messages.clear();
        TDShowF form;
        std::unique_ptr<TObj> part(form.ImportFile(path, nullptr));
        EXPECT_EQ(part, nullptr) << name;
        if (reader.Open(path) == TMovieReader::Refused) {
            EXPECT_TRUE(form.Cancelled) << name;
            ASSERT_EQ(dialogs.messages.size(), 1u) << name;
            EXPECT_NE(dialogs.messages[0].text.find("読み込めません"), std::string::npos) << name;
        }
    }
    // The list's own formats are refused by name, not only by what they open.
    TMovieReader reader;
    EXPECT_EQ(reader.Open(dir + "/list.m3u8"), TMovieReader::Refused);
    EXPECT_EQ(reader.Open(dir + "/list.ffconcat"), TMovieReader::Refused);
    // The movies themselves still import.
    EXPECT_EQ(reader.Open(dir + "/a.avi"), TMovieReader::Ok);
}

namespace {
// The sound of a file as ffmpeg decodes it: mono 16-bit samples at 44,100 Hz.
std::vector<int16_t> DecodedSound(const std::string& path) {
    std::vector<int16_t> samples;
    FILE* p = popen(("ffmpeg -v error -i '" + path + "' -map 0:a -ac 1 -ar 44100 -f s16le -").c_str(), "r");
    if (!p) return samples;
    int16_t buf[4096];
    size_t n;
    while ((n = fread(buf, sizeof(int16_t), 4096, p)) > 0) samples.insert(samples.end(), buf, buf + n);
    pclose(p);
    return samples;
}
double Rms(const std::vector<int16_t>& s) {
    double sum = 0;
    for (int16_t v : s) sum += double(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / double(s.size()));
}
} // namespace

// A movie of 4 s with a 440 Hz tone (H.264 and AAC), imported onto a board and exported as an
// AVI while a dialog of the board holds its run: the movie carries the sound the lesson plays
// when the part is clicked. The part's sound stands on its page 1 (about 0.1 s); when that page
// is left the sound is not taken out but its queued audio plays on (about 2.8 s, at the part's
// full volume of 3/4), also in the movie.
TEST_F(MediaImportTest, AnAviOfAnImportedMovieCarriesTheSoundTheLessonPlays) {
    const std::string path = dir + "/tone.mp4";
    ASSERT_TRUE(Shell("ffmpeg -y -loglevel error -f lavfi -i testsrc=size=64x48:rate=25:duration=4 -f lavfi -i "
                      "sine=frequency=440:sample_rate=44100:duration=4 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest " +
                      path));
    SetDShowAnswer([](TDShowF& f) { f.OkBtnClick(); });
    std::unique_ptr<TObj> board(MakeDoc("board", 1));
    TDShowF form;
    TObj* imported = form.ImportFile(path, board.get());
    ASSERT_NE(imported, nullptr);
    ASSERT_NE(FindChild(imported, "Sound"), nullptr);
    // A part of a board is exported from a copy of its own, as the image export dialog does.
    std::unique_ptr<TObj> part(new TObj(nullptr, imported, false, 0));
    TAviOptions o;
    o.Fps = 10;
    bool cancelled = false;
    HoldRunForDialog(true);
    ASSERT_TRUE(SimState().Paused);
    const bool saved = SaveAvi(part.get(), dir + "/tone", 64, 48, o, cancelled);
    EXPECT_TRUE(SimState().Paused) << "the held run stays held";
    HoldRunForDialog(false);
    DestroyWaveM(); // the export's mixer goes with the test
    ASSERT_TRUE(saved);
    const std::vector<int16_t> source = DecodedSound(path), movie = DecodedSound(dir + "/tone.avi");
    ASSERT_GT(source.size(), 44100u * 39 / 10);
    // The movie lasts as long as the part's pages: about the source's 4 s.
    EXPECT_NEAR(double(movie.size()) / 44100, 4.0, 0.15);
    const double tone = Rms(source);
    ASSERT_GT(tone, 1000.0);
    // What the lesson plays: the tone at 3/4 for the 122,880 samples queued when it started.
    const double played = 122880.0 / 44100;
    const double lesson = 0.75 * tone * std::sqrt(played / (double(movie.size()) / 44100));
    EXPECT_NEAR(Rms(movie), lesson, lesson * 0.1) << "the movie's sound over its whole length";
    const std::vector<int16_t> middle(movie.begin() + 44100 / 5, movie.begin() + std::min<size_t>(movie.size(), 44100 * 27 / 10));
    EXPECT_NEAR(Rms(middle), 0.75 * tone, 0.75 * tone * 0.1) << "the tone from 0.2 s to 2.7 s";
}
