/*
 * Imports a picture, movie or sound file as a part of a document. A GIF takes its own reader and a
 * still picture is stored at once; other media open a dialog for choosing the range and the frame
 * rate, with a test play. Decoding runs in a TDecodeJob, while the interface thread polls it for
 * frames and sound and pumps events, so button clicks arrive in the middle of a pass. They act
 * through StopRequested, which the loops test each round. ImportFile must open Reader before the
 * dialog's handlers can work, and they leave the finished part in Result, which stays null when
 * nothing was kept.
 */
#include "shell/DShowF.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollBar>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "media/GifReader.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace fs = std::filesystem;

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Holds the callback that stands in for the user. While it is empty, ImportFile runs the dialog
// with exec(); otherwise the callback gets the prepared form and can work its controls directly.
std::function<void(TDShowF&)>& Answer() {
    static std::function<void(TDShowF&)> answer;
    return answer;
}

// Folds only ASCII letters, so ".GIF" matches ".gif" while the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A part below a root uses the root's container; a part without a root uses its own.
TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

// A new page at the end of an image part, transparent until a picture is stored in it.
void AppendPage(TObj* part, TKindImagePages* pages, int at) {
    // The object's page list and the kind's picture list have to grow together, at the same index,
    // before StorePage can fill the new page.
    TObj::InsertPage(part, at, std::string(), nullptr, 0, 0, false);
    pages->InsertPage(-1, at);
}

// Keeps the window's event queue moving while a pass runs.
void Pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// The time list of a frame pass as page times: page 0 lasts L1, page k (k >= 1) L(k+1) - Lk,
// a negative value counting as 0.
std::vector<int32_t> PageTimesOf(const std::vector<int64_t>& list, int pages) {
    std::vector<int32_t> times(size_t(std::max(pages, 0)), 0);
    // An index past the end reads the last entry, so a page without a following time gets a
    // difference of 0 instead of an out-of-range read.
    auto at = [&](size_t i) { return i < list.size() ? list[i] : (list.empty() ? 0 : list.back()); };
    for (int k = 0; k < pages; ++k) {
        // For the list 0, 500, 1200, 2000 and three pages, page 0 lasts 500, page 1 lasts 1200 -
        // 500 = 700 and page 2 lasts 2000 - 1200 = 800. The list therefore needs one entry more
        // than there are pages: the end time.
        const int64_t t = k == 0 ? at(1) : at(size_t(k) + 1) - at(size_t(k));
        times[size_t(k)] = int32_t(std::clamp<int64_t>(t, 0, INT32_MAX));
    }
    return times;
}

} // namespace

void SetDShowAnswer(std::function<void(TDShowF&)> answer) { Answer() = std::move(answer); }

TDShowF::TDShowF(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Q("ﾌｧｲﾙ読込"));
    // CustomizeWindowHint with only the title hint asks for a title bar without a close button, so
    // the dialog is normally left through its own buttons or Escape.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(288, 333);
    QFont font(Q("ＭＳ Ｐゴシック"));
    font.setPixelSize(12);
    setFont(font);

    Panel1 = new QLabel(this);
    Panel1->setGeometry(8, 8, 272, 150);
    Panel1->setAutoFillBackground(true);
    Panel1->setStyleSheet(QStringLiteral("background: white;"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setToolTip(Q("読み込みファイルのプレビュー表示"));

    ActionLabel = new QLabel(this);
    ActionLabel->setGeometry(8, 164, 120, 18);
    ActionLabel->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    TimeLabel = new QLabel(Q("00:00.00 "), this);
    TimeLabel->setGeometry(130, 162, 150, 20);
    TimeLabel->setAlignment(Qt::AlignCenter);
    QFont timeFont = font;
    timeFont.setPixelSize(13);
    timeFont.setBold(true);
    TimeLabel->setFont(timeFont);

    PlaySoundCBox = new QCheckBox(Q("ｻｳﾝﾄﾞ再生"), this);
    PlaySoundCBox->setGeometry(8, 184, 150, 18);
    PlaySoundCBox->setChecked(true);
    PlaySoundCBox->setToolTip(Q("読込み中もｻｳﾝﾄﾞを再生します。"));
    connect(PlaySoundCBox, &QCheckBox::clicked, this, [this] { PlaySoundCBoxClick(); });

    auto* group = new QGroupBox(this);
    group->setGeometry(8, 204, 272, 92);
    // Builds one line of the group: label, read-only edit and scroll bar. The edit and the bar are
    // handed back through the reference parameters; the edit only displays what the bar sets.
    auto row = [&](const char* label, int y, QLineEdit*& edit, QScrollBar*& bar, const char* hint) {
        auto* l = new QLabel(Q(label), group);
        l->setGeometry(8, y + 2, 48, 16);
        edit = new QLineEdit(group);
        edit->setReadOnly(true);
        edit->setGeometry(56, y, 64, 20);
        edit->setToolTip(Q(hint));
        bar = new QScrollBar(Qt::Horizontal, group);
        bar->setGeometry(126, y + 2, 138, 16);
        bar->setToolTip(Q(hint));
    };
    row("開始", 10, StartEdit, StartScrollBar, "読込み開始時間を設定します。");
    row("終了", 36, StopEdit, StopScrollBar, "読込み終了時間を設定します。");
    row("ﾌﾚｰﾑ/秒", 62, FpsEdit, FpsScrollBar,
        "１秒間に表示する最大画面数を設定します。この値が大きいと滑らかな表示になりますがﾌｧｲﾙｻｲｽﾞが大きくなります。"
        "実際の画面数は、この値より少なくなります。");
    StartEdit->setText(Q("00:00.00"));
    StopEdit->setText(Q("00:00.00"));
    StartScrollBar->setRange(0, 100);
    StartScrollBar->setValue(0);
    StopScrollBar->setRange(0, 100);
    StopScrollBar->setValue(100);
    FpsScrollBar->setRange(1, 30);
    FpsScrollBar->setValue(1);
    // Connected only after the ranges and first values are set, so that setting them up does not
    // call the handlers while Duration and Start are not yet known.
    connect(StartScrollBar, &QScrollBar::valueChanged, this, [this] { StartScrollBarChange(); });
    connect(StopScrollBar, &QScrollBar::valueChanged, this, [this] { StopScrollBarChange(); });
    connect(FpsScrollBar, &QScrollBar::valueChanged, this, [this] { FpsScrollBarChange(); });

    TestPlayBtn = new QPushButton(Q("ﾃｽﾄ再生開始"), this);
    TestPlayBtn->setGeometry(8, 302, 96, 24);
    TestPlayBtn->setToolTip(Q("テスト再生を行います。実際の読み込みは行いません。"));
    OkBtn = new QPushButton(Q("読込開始"), this);
    OkBtn->setGeometry(110, 302, 84, 24);
    OkBtn->setToolTip(Q("読み込みを開始します。"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
    CancelBtn->setGeometry(200, 302, 80, 24);
    CancelBtn->setToolTip(Q("ｷｬﾝｾﾙﾎﾞﾀﾝ"));
    connect(TestPlayBtn, &QPushButton::clicked, this, [this] { TestPlayBtnClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

TDShowF::~TDShowF() = default;

// Minutes are not wrapped into hours: 75.5 gives "01:15.50" and 3600 gives "60:00.00". Infinity
// and NaN are shown as zero, because converting them to int would be undefined.
std::string TDShowF::FormatTime(double x) {
    if (!std::isfinite(x)) x = 0;
    const int minutes = int(std::trunc(x / 60));
    char text[64];
    std::snprintf(text, sizeof text, "%02d:%05.2f", minutes, x - minutes * 60.0);
    return text;
}

// Opens the file in Reader and copies what the dialog needs from its info. Returns 0 on success,
// otherwise the reader's code, which ImportFile uses to tell a refused file from one that cannot
// be read.
int TDShowF::BuildGraph(const std::string& path) {
    HasVideo = HasSound = false;
    ShowProgress(ProgressTitle, 41);
    if (const int opened = Reader.Open(path); opened != TMovieReader::Ok) {
        // Without FFmpeg no media file is read: the user is told why, and the run goes on.
        const std::string missing = MovieLibraryError();
        if (!missing.empty()) ShowErrorBox("動画・音声の読込みに必要なﾗｲﾌﾞﾗﾘを読み込めません。\r\r" + missing);
        return opened;
    }
    ShowProgress(ProgressTitle, 46);
    const TMovieInfo& info = Reader.Info();
    HasVideo = info.HasVideo;
    HasSound = info.HasSound;
    Start = info.Start;
    Stop = info.Stop;
    Duration = Stop - Start;
    // A fixed base, not the file's own rate. With 30 here, FramesPerSecond() equals the position
    // of the frame-rate bar.
    FrameRateBase = 30.0;
    return 0;
}

// Returns the new part or null. After a null, Cancelled tells the caller whether the import was
// called off or refused (true) or simply failed (false).
TObj* TDShowF::ImportFile(const std::string& path, TObj* parent) {
    StopRequested = false;
    Cancelled = false;
    Result = nullptr;
    ParentObj = parent;
    Path = path;
    Name = fs::path(path).stem().string();
    const std::string title = ProgressTitle = "ﾌｧｲﾙ読み込み - " + fs::path(path).filename().string();
    ShowProgressText(title, true);
    ShowProgress(title, -1);
    // GIF files never reach the dialog or Reader: all their frames are taken, with their own
    // delays.
    if (Lower(fs::path(path).extension().string()) == ".gif") {
        TObj* part = ImportGif(path, Name, parent);
        ShowProgressText("", false);
        return part;
    }
    // ShowProgress answers true when the user wants to stop, so this is the last chance to leave
    // before the file is opened.
    if (ShowProgress(title, 50)) {
        StopRequested = true;
        Cancelled = true;
        ShowProgressText("", false);
        return nullptr;
    }
    const int built = BuildGraph(path);
    ShowProgressText("", false);
    if (built == TMovieReader::Refused) {
        // A playlist or list of files: what it names is never read, and nothing is imported.
        ShowErrorBox("ﾌｧｲﾙ " + path + " は他のﾌｧｲﾙを読み込む形式（ﾌﾟﾚｲﾘｽﾄ等）のため、読み込めません。");
        Cancelled = true;
        return nullptr;
    }
    if (built != 0) return nullptr;
    // Nothing to make the part of: no kind keeps pictures or sounds.
    if (!KindForRole(HasVideo ? TKindRole::Picture : TKindRole::Sound)) return nullptr;
    // A still has no range or rate to choose, so it is stored without showing the dialog.
    if (HasVideo && Reader.Info().Still) return Result = ImportStill();
    if (HasVideo || HasSound) {
        PreparePreview();
        FormShow();
        if (Answer()) {
            Answer()(*this);
        } else {
            // The hold spans exactly the modal loop and is released as soon as exec() returns,
            // whichever way the dialog was closed.
            HoldRunForDialog(true);
            exec();
            HoldRunForDialog(false);
        }
    }
    return Result;
}

TObj* TDShowF::ImportGif(const std::string& path, const std::string& name, TObj* parent) {
    TGifReader gif;
    if (!gif.Open(path)) return nullptr;
    TObj* part = MakeKindPart(TKindRole::Picture, parent, name);
    TKindImagePages* pages = ImagePagesOf(part);
    if (!pages) {
        delete part;
        return nullptr;
    }
    part->Width = gif.Width();
    part->Height = gif.Height();
    std::vector<int32_t> times;
    int n = 0;
    {
        TDecodeJob job([&gif](TMovieSink& sink, const std::atomic<bool>& stop) { return gif.Read(sink, stop); });
        while (!job.Finished()) {
            if (ShowProgress("画像読込み中", int(job.Position()))) {
                // Stopping keeps the frames stored so far; the part is given up only if there was
                // none.
                StopRequested = true;
                break;
            }
            TDecodeJob::TFrame frame;
            if (!job.Take(frame, 50)) continue;
            if (frame.PaletteMissing) ShowErrorBox("GIFImageのパレット所得に失敗しました。");
            // The new part already has page 0, which takes the first frame; a page is appended
            // only from the second frame on.
            if (n > 0) AppendPage(part, pages, n);
            pages->StorePage(n, frame.Image);
            times.push_back(frame.DelayMs);
            ++n;
        }
    } // the pass has ended here: the reader is the interface thread's again
    if (n == 0) {
        // A file without a frame leaves no empty part behind.
        if (parent) TObj::Remove(part, -1);
        else delete part;
        return nullptr;
    }
    // A single frame needs no animation, so the display settings of a new part are left as they
    // are.
    if (n > 1) {
        part->Settings.DispAnim = 1;
        part->Settings.SetMouseMode(1);
    }
    part->PageTimes = std::move(times);
    // A negative loop count leaves AnimCount untouched. Otherwise the low eight bits are stored,
    // so 3 stays 3 and 300 becomes 44.
    if (gif.LoopCount() >= 0) part->Settings.AnimCount = uint8_t(gif.LoopCount() & 0xFF);
    return part;
}

// Frames of a pass as they come, until it ends; each one handed to take. Sound goes to sound.
// The job stops once StopRequested is set; position is shown in TimeLabel.
static void RunPass(TDShowF& form, TDecodeJob& job, const std::function<void(TDecodeJob::TFrame&)>& take,
                    const std::function<void(std::vector<uint8_t>&)>& sound) {
    std::vector<uint8_t> pcm;
    while (!job.Finished()) {
        // After Stop() the loop still runs until the job reports its end, so frames that arrive in
        // between are still handed to take.
        if (form.StopRequested) job.Stop();
        TDecodeJob::TFrame frame;
        if (job.Take(frame, 30)) take(frame);
        job.TakeSound(pcm);
        if (!pcm.empty() && sound) sound(pcm);
        pcm.clear();
        form.TimeLabel->setText(QString::fromStdString(TDShowF::FormatTime(job.Position())));
        // Lets a click on the stop button or a close of the window through; their handlers set
        // StopRequested, which the next round sees.
        Pump();
    }
    // Sound can arrive between the last round's TakeSound and the end of the job, so it is
    // collected once more here.
    job.TakeSound(pcm);
    if (!pcm.empty() && sound) sound(pcm);
}

TObj* TDShowF::ImportStill() {
    TObj* part = MakeKindPart(TKindRole::Picture, ParentObj, Name);
    TKindImagePages* pages = ImagePagesOf(part);
    if (!pages) {
        delete part;
        return nullptr;
    }
    TObj::SetSize(part, Reader.Info().Width, Reader.Info().Height);
    TMovieRange range;
    // Begin equal to End asks for the picture at one position. Should more than one frame arrive,
    // only the first is stored, while RunPass still drains the job.
    range.Begin = range.End = Start;
    range.Sound = false;
    bool stored = false;
    TDecodeJob job([this, range](TMovieSink& sink, const std::atomic<bool>& stop) { return Reader.Read(range, sink, stop); });
    RunPass(*this, job, [&](TDecodeJob::TFrame& f) {
        if (!stored) pages->StorePage(0, f.Image);
        stored = true;
    }, nullptr);
    if (!stored) {
        if (ParentObj) TObj::Remove(part, -1);
        else delete part;
        return nullptr;
    }
    return part;
}

void TDShowF::ShowFrame(const TImg& image) {
    if (image.IsEmpty()) return;
    // QImage wraps the caller's pixels without copying them, so they have to stay valid until the
    // pixmap has been made from the scaled picture.
    const QImage picture(reinterpret_cast<const uchar*>(image.Pixels), image.Width, image.Height, image.Width * 4,
                         QImage::Format_ARGB32);
    Panel1->setPixmap(QPixmap::fromImage(
        picture.scaled(Panel1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TDShowF::PreparePreview() {
    if (!HasVideo) return;
    // The picture reached after at most one second.
    TMovieRange range;
    // A movie of 10 seconds is previewed at Start + 1, one of 0.4 seconds at Start + 0.4; a
    // negative Duration counts as 0.
    range.Begin = range.End = Start + std::min(1.0, std::max(Duration, 0.0));
    range.Sound = false;
    TDecodeJob job([this, range](TMovieSink& sink, const std::atomic<bool>& stop) { return Reader.Read(range, sink, stop); });
    TDecodeJob::TFrame frame;
    while (!job.Finished())
        if (job.Take(frame, 50)) ShowFrame(frame.Image);
}

void TDShowF::FormShow() {
    StartEdit->setText(QString::fromStdString(FormatTime(Start)));
    StopEdit->setText(QString::fromStdString(FormatTime(Stop)));
    if (HasVideo) {
        char text[32];
        std::snprintf(text, sizeof text, "%5.2f", FrameRateBase);
        FpsEdit->setText(QString::fromLatin1(text));
        // About 3000 frames at most for a long movie.
        double position = std::trunc(300 / FrameRateBase);
        // Up to 100 seconds the bar starts at 300 / 30 = 10. A movie of 600 seconds gives 90000 /
        // 18000 = 5, so 5 frames a second and 3000 in all. Beyond 3000 seconds the quotient drops
        // below 1 and the clamp holds the bar at 1.
        if (Duration * FrameRateBase > 3000) position = std::trunc(90000 / (Duration * FrameRateBase));
        FpsScrollBar->setValue(int(std::clamp(position, 1.0, 30.0)));
        // Called directly because setValue emits no signal when the bar already stands at that
        // value, and the edit would go on showing the base rate.
        FpsScrollBarChange();
        FpsEdit->setEnabled(true);
        FpsScrollBar->setEnabled(true);
    } else {
        FpsEdit->setStyleSheet(QStringLiteral("background: palette(button);"));
        FpsEdit->setEnabled(false);
        FpsScrollBar->setEnabled(false);
    }
}

double TDShowF::FramesPerSecond() const { return FpsScrollBar->value() * FrameRateBase / 30; }

void TDShowF::FpsScrollBarChange() {
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f", FramesPerSecond());
    FpsEdit->setText(QString::fromLatin1(text));
}

void TDShowF::StartScrollBarChange() {
    // Pushes the stop bar along so that start never lies behind stop. That setValue runs
    // StopScrollBarChange, which finds both bars equal and goes no further, so the two handlers do
    // not call each other endlessly.
    if (StopScrollBar->value() < StartScrollBar->value()) StopScrollBar->setValue(StartScrollBar->value());
    // The bars count in percent of the duration: position 25 of a 200 second file that starts at 0
    // is 50 seconds.
    StartEdit->setText(QString::fromStdString(FormatTime(StartScrollBar->value() * Duration * 0.01 + Start)));
}

void TDShowF::StopScrollBarChange() {
    if (StartScrollBar->value() > StopScrollBar->value()) StartScrollBar->setValue(StopScrollBar->value());
    StopEdit->setText(QString::fromStdString(FormatTime(StopScrollBar->value() * Duration * 0.01 + Start)));
}

void TDShowF::PlaySoundCBoxClick() {
    // The sound is taken faster than it plays, so there is nothing to hear while it is taken;
    // the box keeps its state for the next test play.
}

void TDShowF::TestPlayBtnClick() {
    // The same button starts and stops. The second click comes in through Pump() while the first
    // call is still running, so it only leaves a request for that call's loops.
    if (TestPlayRunning) {
        StopRequested = true;
        return;
    }
    TestPlayRunning = true;
    // An import must not start a second pass on Reader while this one runs. With the Cancel button
    // disabled, keyPressEvent ignores Escape too.
    OkBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
    TestPlayBtn->setText(Q("ﾃｽﾄ再生停止"));
    ActionLabel->setText(Q("ﾃｽﾄ再生中"));
    Pump();
    // The whole file from its beginning: each frame shown at its own time, the sound through
    // the program's sound output as it is decoded.
    TMovieRange range;
    range.Begin = Start;
    range.End = Stop;
    range.Interval = 1.0 / 30;
    range.Frames = HasVideo;
    range.Sound = HasSound;
    const TWaveFormat& format = Reader.Info().Sound;
    TStreamSource* out = HasSound ? WaveM().PlayStream(format, 2) : nullptr;
    // At least 1, because the room is divided by it below.
    const size_t align = std::max<size_t>(format.BlockAlign, 1);
    std::vector<uint8_t> pending;
    size_t pendingAt = 0;
    uint64_t soundBytes = 0;
    QElapsedTimer clock;
    clock.start();
    auto elapsed = [&] { return double(clock.elapsed()) / 1000.0; };
    // Hands the decoded sound to the output as far as it has room; the pass waits meanwhile.
    auto feed = [&](TDecodeJob& job) {
        // New sound is fetched only once the last batch has been handed over completely; pendingAt
        // marks how far that has got.
        if (pendingAt >= pending.size()) {
            pending.clear();
            pendingAt = 0;
            job.TakeSound(pending);
        }
        size_t n = pending.size() - pendingAt;
        // Only whole sample blocks are passed on: room for 1003 bytes with blocks of 4 gives 1000.
        // Without an output the sound is just counted, so the play time still follows its length.
        if (out) n = std::min(n, out->Room()) / align * align;
        if (n == 0) return;
        if (out) out->Append(pending.data() + pendingAt, n);
        pendingAt += n;
        soundBytes += n;
    };
    auto wait = [&](TDecodeJob& job) {
        feed(job);
        TimeLabel->setText(QString::fromStdString(FormatTime(Start + elapsed())));
        Pump();
    };
    {
        TDecodeJob job([this, range](TMovieSink& sink, const std::atomic<bool>& stop) { return Reader.Read(range, sink, stop); });
        while (!StopRequested && !job.Finished()) {
            TDecodeJob::TFrame f;
            if (job.Take(f, 10)) {
                while (!StopRequested && elapsed() < f.Time - Start) wait(job);
                if (!StopRequested) ShowFrame(f.Image);
            }
            wait(job);
        }
        // The sound plays to its end; the output's own buffer plays out after its last pull.
        const double bytesPerSecond = std::max<double>(format.AvgBytesPerSec, 1);
        const double tail = out ? 0.15 : 0.0;
        while (!StopRequested) {
            wait(job);
            // The length follows from the bytes handed over: 352800 bytes at 176400 a second are 2
            // seconds.
            const double length = double(soundBytes) / bytesPerSecond;
            // The limit of one second past the computed length keeps an output that stops pulling
            // from holding the loop forever.
            const bool playing = out && out->Played() < out->Appended() && elapsed() < length + 1;
            if (pendingAt >= pending.size() && elapsed() >= length + tail && !playing) break;
        }
    }
    if (out) WaveM().StopPreview();
    if (!StopRequested) TimeLabel->setText(Q("00:00.00"));
    // Cleared again, since a leftover request would end the next import in its first round.
    StopRequested = false;
    OkBtn->setEnabled(true);
    CancelBtn->setEnabled(true);
    TestPlayBtn->setText(Q("ﾃｽﾄ再生開始"));
    ActionLabel->setText(QString());
    Pump();
    TestPlayRunning = false;
}

void TDShowF::OkBtnClick() {
    // During an import this button reads as "finish": the second click ends the pass early, and
    // the frames taken so far are kept.
    if (ImportRunning) {
        StopRequested = true;
        return;
    }
    ImportRunning = true;
    const double fps = FramesPerSecond();
    const double interval = FrameRateBase == 0 || fps <= 0 ? 1.0 : 1.0 / fps;
    TestPlayBtn->setEnabled(false);
    CancelBtn->setEnabled(false);
    OkBtn->setText(Q("読込終了"));
    const double begin = StartScrollBar->value() * Duration * 0.01 + Start;
    double end = StopScrollBar->value() * Duration * 0.01 + Start;
    bool withSound = HasSound;
    // With both bars at the same position a movie gives the one picture there, without sound.
    // Written as a negation, the test also catches NaN.
    if (!(end > begin)) {
        end = begin;
        withSound = false;
    }
    TMovieRange range;
    range.Begin = begin;
    range.End = end;
    range.Interval = interval;
    range.Frames = HasVideo;
    range.Sound = withSound;

    TObj* image = nullptr;
    TKindImagePages* pages = nullptr;
    TObj* sound = nullptr;
    if (HasVideo) {
        ActionLabel->setText(Q("画像読込中"));
        image = MakeKindPart(TKindRole::Picture, ParentObj, Name);
        pages = ImagePagesOf(image);
        if (image && pages) TObj::SetSize(image, Reader.Info().Width, Reader.Info().Height);
    } else {
        ActionLabel->setText(Q("サウンド読込中"));
        sound = MakeKindPart(TKindRole::Sound, ParentObj, Name);
    }
    Pump();
    TObj* made = image ? image : sound;
    // Gives up a part made by this call, in the way its parent requires; null is allowed.
    auto drop = [&](TObj* part) {
        if (!part) return;
        if (ParentObj) TObj::Remove(part, -1);
        else delete part;
    };
    if (!made || (HasVideo && !pages)) {
        drop(image);
        drop(sound);
        ShowErrorBox("読込に失敗しました。");
        ImportRunning = false;
        close();
        return;
    }
    // Saved and switched off for the pass only; it is put back right after, before success or
    // failure is looked at.
    const uint8_t oldFast = App().FastDisplay;
    App().FastDisplay = 0;
    // The sound is gathered in the scratch stream of the new part's document.
    auto raw = std::make_unique<TVFile>(ContainerOf(made), "*Sound");
    raw->Clear();
    int64_t soundBytes = 0;
    int frames = 0;
    std::vector<int64_t> times;
    double endTime = begin;
    {
        TDecodeJob job([this, range](TMovieSink& sink, const std::atomic<bool>& stop) { return Reader.Read(range, sink, stop); });
        RunPass(*this, job, [&](TDecodeJob::TFrame& f) {
            // Milliseconds from the chosen begin, not from the start of the file, so page times do
            // not depend on where the range lies.
            const int64_t time = int64_t(std::trunc((f.Time - begin) * 1000));
            if (frames > 0) AppendPage(image, pages, frames);
            // With sound, frames at 0, 500 and 1000 ms that end at 1500 give the times 0, 0, 500,
            // 1000, 1500 and four pages: the lead page lasts 0 ms and the three frames 500 ms
            // each.
            if (withSound && frames == 0) {
                // The part starts with a page showing the first frame without the sound.
                pages->StorePage(0, f.Image);
                frames = 1;
                times.push_back(0);
                AppendPage(image, pages, frames);
            }
            times.push_back(time);
            pages->StorePage(frames, f.Image);
            ++frames;
        }, [&](std::vector<uint8_t>& pcm) {
            raw->Write(pcm.data(), int32_t(pcm.size()));
            soundBytes += int64_t(pcm.size());
        });
        endTime = job.EndPosition();
    }
    App().FastDisplay = oldFast;
    TimeLabel->setText(Q("00:00.00"));
    const bool taken = HasVideo ? frames > 0 : soundBytes > 0;
    if (!taken) {
        // Nothing taken: no part is left behind.
        raw->Clear();
        raw.reset();
        drop(made);
        ShowErrorBox("読込に失敗しました。");
        ImportRunning = false;
        close();
        return;
    }
    if (HasVideo) {
        // The end of the pass closes the list; without it PageTimesOf would give the last page a
        // time of 0.
        times.push_back(int64_t(std::trunc((endTime - begin) * 1000)));
        TObjSettings& s = image->Settings;
        s.DispAnim = 0;
        s.LoopAnim = 0;
        if (image->Pages.size() > 1) {
            s.AutoZeroPage = 1;
            s.AnimMode = 3;
            s.SetMouseMode(3);
        }
        s.AnimCount = 1;
        image->PageTimes = PageTimesOf(times, int(image->Pages.size()));
        Result = image;
    } else {
        Result = sound;
    }
    // Stopping early keeps the pictures but leaves the sound out.
    if (withSound && soundBytes > 0 && !StopRequested) {
        ActionLabel->setText(Q("サウンド読込中"));
        if (image) {
            // The sound part is made with the image on page 1, the first page after the silent
            // lead page, and is tied to that page; the image then goes back to page 0.
            TObj::SetPageNo(image, 1);
            sound = MakeKindPart(TKindRole::Sound, image, "Sound");
            if (sound) {
                sound->Local = true;
                TObj::SetPageNo(sound, 1.0);
            }
            TObj::SetPageNo(image, 0);
        } else {
            sound->Memo = "ｸﾘｯｸでｻｳﾝﾄﾞを再生します。";
            sound->Local = false;
            TObj::SetPageNo(sound, 0);
            sound->Settings.SetMouseMode(3);
        }
        TKindSound* data = SoundOf(sound);
        // The gathered bytes are still raw samples in the reader's sound format; here they are
        // encoded into the part's own stream.
        if (data && data->Stream()) TWaveM::EncodeSound(Reader.Info().Sound, raw.get(), data->Stream());
        Result->Settings.SetMouseMode(3);
    } else if (!image) {
        // A sound file stopped before its sound was kept.
        drop(sound);
        Result = nullptr;
    }
    raw->Clear();
    raw.reset();
    if (TPFile* c = ContainerOf(made)) c->DeleteStream("*Sound");
    ActionLabel->setText(QString());
    Pump();
    ImportRunning = false;
    close();
}

void TDShowF::CancelBtnClick() {
    Cancelled = true;
    StopRequested = true;
    close();
}

void TDShowF::closeEvent(QCloseEvent* e) {
    // Makes a pass that is still running end when the window closes. OkBtnClick calls close() only
    // after its own test of StopRequested, so its normal end does not lose the sound.
    StopRequested = true;
    QDialog::closeEvent(e);
}

void TDShowF::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowHelpFile();
        return;
    }
    // Handled here because QDialog would answer Escape with reject(), closing the dialog even
    // while a pass has the Cancel button disabled.
    if (e->key() == Qt::Key_Escape) {
        if (CancelBtn->isEnabled()) CancelBtnClick();
        return;
    }
    QDialog::keyPressEvent(e);
}

// The part is made without a parent and outlives the form, so placing or deleting it is up to the
// caller. Null with cancelled false means that the import failed or took nothing.
TObj* ImportMediaFile(const std::string& path, bool& cancelled, QWidget* owner) {
    TDShowF form(owner ? owner : AppGlobals().MainForRunF);
    TObj* part = form.ImportFile(path, nullptr);
    cancelled = form.Cancelled;
    return part;
}
