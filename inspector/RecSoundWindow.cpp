/*
 * Records from one capture ring into a scratch stream for one user at a time: the sound editor,
 * through a small dialog, or a recording part, without a window. Editor and RecPart say who holds
 * the recorder, and Recording whether buffers are kept or just measured. A 10 ms timer takes the
 * filled buffers while the device is open. For the editor, Stop reads the stream back and inserts
 * it, and every way of closing ends in hideEvent. A recording part goes through prepare, begin,
 * stop and finish in that order, and the finish turns the stream into a child sound part.
 */
#include "inspector/RecSoundWindow.h"

#include "inspector/InspectorWindow.h"
#include "inspector/SoundEditWindow.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>

#include <cstdio>

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

const char* const kCaption = "録音 - ";
const char* const kReady = "録音開始ﾎﾞﾀﾝで録音開始";
const char* const kNoDevice = "録音デバイスが開けません。";
const char* const kSoundMemo =
    "記録部品によって作成されたｻｳﾝﾄﾞ部品です。記録再生中のｸﾘｯｸでｻｳﾝﾄﾞ再生を停止出来ます。\n\n"
    "記録部品は、子部品のｻｳﾝﾄﾞ部品に対して再生開始時にﾍﾟｰｼﾞ1を停止時にﾍﾟｰｼﾞ0を設定し、ｻｳﾝﾄﾞを再生します。";

// A part inside a tree uses the container of its root; a part without a root has its own.
TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

} // namespace

TRecSoundF::TRecSoundF(QWidget* parent) : QDialog(parent) {
    setObjectName("RecSoundF");
    setWindowTitle(Q(kCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowModality(Qt::ApplicationModal);
    auto* grid = new QGridLayout(this);
    auto button = [&](const char* caption) {
        auto* b = new QPushButton(Q(caption), this);
        // Without this, Enter in the dialog would press one of the buttons.
        b->setAutoDefault(false);
        return b;
    };
    BitBtn3 = button("録音ﾎﾞﾘｭｰﾑ調整");
    BitBtn4 = button("再生ﾎﾞﾘｭｰﾑ調整");
    LoadFromFileBtn = button("ﾌｧｲﾙから読込み");
    StartRecBtn = button("録音開始");
    StopRecBtn = button("録音終了");
    CancelBtn = button("録音キャンセル");
    StopRecBtn->setEnabled(false);
    auto meter = [&] {
        auto* m = new QProgressBar(this);
        m->setOrientation(Qt::Vertical);
        m->setRange(0, 128);
        m->setValue(0);
        m->setTextVisible(false);
        m->setToolTip(Q("現在のﾚﾍﾞﾙ（音量）"));
        m->setFixedWidth(14);
        return m;
    };
    LeftLevelBar2 = meter();
    RightLevelBar2 = meter();
    grid->addWidget(LeftLevelBar2, 0, 0, 6, 1);
    grid->addWidget(RightLevelBar2, 0, 1, 6, 1);
    grid->addWidget(BitBtn3, 0, 2);
    grid->addWidget(BitBtn4, 1, 2);
    grid->addWidget(LoadFromFileBtn, 2, 2);
    grid->addWidget(StartRecBtn, 3, 2);
    grid->addWidget(StopRecBtn, 4, 2);
    grid->addWidget(CancelBtn, 5, 2);
    // The panel's size, grown to what the captions need in the desktop's font.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    setMinimumSize(201, 177);
    connect(BitBtn3, &QPushButton::clicked, this, [this] { OpenMixer(true); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { OpenMixer(false); });
    connect(LoadFromFileBtn, &QPushButton::clicked, this, [this] { LoadFromFileClick(); });
    connect(StartRecBtn, &QPushButton::clicked, this, [this] { StartRecBtnClick(); });
    connect(StopRecBtn, &QPushButton::clicked, this, [this] { StopRecBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // The interval is just set here; OpenDevice starts the timer and CloseDevice stops it.
    RecSoundTimer.setInterval(10);
    connect(&RecSoundTimer, &QTimer::timeout, this, [this] { RecSoundTimerTimer(); });
}

// The ring is closed in the body, while Stream, which it may still have as its target, exists;
// members are destroyed after the body.
TRecSoundF::~TRecSoundF() { Capture.CloseDevice(false); }

// ---- the device and the recording ----

bool TRecSoundF::OpenDevice() {
    const bool ok = Capture.OpenDevice(RecSoundFormat(FormatCode));
    if (ok) RecSoundTimer.start();
    return ok;
}

// A recording stopped before its first timer tick has no stream yet, so one is made before the
// ring is closed. Recording is cleared last because both steps before it read it.
void TRecSoundF::CloseDevice() {
    RecSoundTimer.stop();
    if (Recording) EnsureStream();
    Capture.CloseDevice(Recording);
    Recording = false;
}

// Does nothing when a stream is already there, so it can be called on each tick without losing
// data. A new one is cleared, since FreeStream(false) may have left an earlier recording under the
// same name.
void TRecSoundF::EnsureStream() {
    if (Stream || !TargetPart) return;
    Stream = std::make_unique<TVFile>(ContainerOf(TargetPart), "*RecSound");
    Stream->Clear();
    Capture.SetTarget(Stream.get());
}

// The ring lets go of its target before the stream is destroyed, or it would keep a dangling
// pointer. With empty false the data stays behind under the stream's name.
void TRecSoundF::FreeStream(bool empty) {
    if (Stream && empty) Stream->Clear();
    Capture.SetTarget(nullptr);
    Stream.reset();
}

void TRecSoundF::RecSoundTimerTimer() {
    // Buffers are taken while a run goes on, and always for the dialog.
    if (!App().IsRunning && !Editor) return;
    // Recording alone is not enough: without an editor or a recording part nobody would take the
    // data.
    const bool keep = Recording && (Editor || RecPart);
    if (keep) EnsureStream();
    Capture.ProcessPending(keep);
    if (!Editor) return;
    LeftLevelBar2->setValue(Capture.Levels().Left);
    RightLevelBar2->setValue(Capture.Levels().Right);
    if (Recording) ShowRecordedTime();
}

// For 16 bits, stereo, 44100 Hz a second is 2 * 44100 * 2 = 176400 bytes, so a stream of 441000
// bytes gives 2500 ms and shows as 2.5. The 64-bit product matters: 3000000 bytes times 1000 no
// longer fits 32 bits. A format with no bytes per second shows 0.
void TRecSoundF::ShowRecordedTime() {
    const TWaveFormat& f = Capture.Format();
    const int64_t perSecond = int64_t(f.BitsPerSample / 8) * f.SamplesPerSec * f.Channels;
    const int64_t ms = Stream && perSecond ? int64_t(Stream->Size()) * 1000 / perSecond : 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "録音中 -%8.1f秒", double(ms) * 0.001);
    const QString text = Q(buf);
    // The text changes about every tenth of a second while ticks come every 10 ms, so most title
    // updates are skipped.
    if (windowTitle() != text) setWindowTitle(text);
}

// ---- the dialog ----

void TRecSoundF::ServeEditor(TSoundEditF* editor) {
    if (!editor) return;
    editor->setEnabled(false);
    // Set before show(), because showEvent returns early without an editor. The editor stays
    // disabled until hideEvent enables it again.
    Editor = editor;
    show();
}

void TRecSoundF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    StopRecBtn->setEnabled(false);
    if (!Editor) return;
    // The dialog takes the recorder from a recording part (that recording gets no sound).
    if (RecPart) {
        // Closed while TargetPart is still the recording part, so a stream made now belongs to
        // that part; FreeStream(true) below empties it.
        CloseDevice();
        RecPart = nullptr;
    }
    TargetPart = Editor->Edit().Part();
    Recording = LoadFromFile = false;
    FreeStream(true);
    for (QPushButton* b : {BitBtn3, BitBtn4, LoadFromFileBtn, StartRecBtn}) b->setEnabled(true);
    setWindowTitle(Q(kReady));
    // The editor's own format: nothing to convert afterwards.
    FormatCode = Editor->Edit().WorkingIndex();
    // The dialog stays up after a failure, so a sound can still be loaded from a file.
    if (!OpenDevice()) ShowErrorBox(kNoDevice);
    PlaceNearCursor(this, false);
}

void TRecSoundF::StartRecBtnClick() {
    setWindowTitle(Q("録音中 -     0.0秒"));
    // What came before the start is measured, not kept.
    Capture.ProcessPending(false);
    Recording = true;
    EnsureStream();
    // While recording runs, Stop and Cancel are the buttons left; showEvent enables the others for
    // the next use.
    for (QPushButton* b : {BitBtn3, BitBtn4, LoadFromFileBtn, StartRecBtn}) b->setEnabled(false);
    StopRecBtn->setEnabled(true);
}

void TRecSoundF::StopRecBtnClick() {
    // Closing comes first, so that the stream is complete before it is read.
    if (Capture.IsOpen()) CloseDevice();
    if (Stream) {
        TPcm raw(size_t(std::max<int32_t>(0, Stream->Size())));
        Stream->Seek(0);
        if (!raw.empty()) Stream->Read(raw.data(), int32_t(raw.size()));
        // A null format tells the editor that the data is in its working format already, which
        // holds because showEvent took FormatCode from it. This must come before hide(), whose
        // hideEvent clears Editor.
        if (Editor) Editor->InsertSound(nullptr, raw);
        FreeStream(true);
    }
    hide();
}

void TRecSoundF::CancelBtnClick() {
    // Cleared before the device is closed, so that CloseDevice makes no stream and keeps nothing.
    Recording = false;
    if (Capture.IsOpen()) CloseDevice();
    FreeStream(true);
    hide();
}

// Escape and the closing of the window arrive here, so they clean up as the Cancel button does.
void TRecSoundF::reject() { CancelBtnClick(); }

void TRecSoundF::LoadFromFileClick() {
    // Just a note for hideEvent, which loads the file once the recorder is released and the editor
    // is enabled.
    LoadFromFile = true;
    hide();
}

// The common end of every use of the dialog. Stop and Cancel have already closed the device and
// emptied the stream, so those steps matter when the dialog is hidden another way, as for loading
// a file.
void TRecSoundF::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    if (!Editor) return;
    if (Capture.IsOpen()) CloseDevice();
    FreeStream(false);
    TSoundEditF* editor = Editor;
    // Cleared before the editor is called, so the recorder already counts as free while the file
    // is loaded.
    Editor = nullptr;
    editor->setEnabled(true);
    if (LoadFromFile) {
        LoadFromFile = false;
        editor->LoadSoundFile();
    }
}

void TRecSoundF::keyPressEvent(QKeyEvent* e) {
    TInspectorWindow::ForwardKeyToMainForm(this, *e);
    QDialog::keyPressEvent(e);
}

void TRecSoundF::OpenMixer(bool recording) {
    // The desktop's volume controls: the sound server's own mixer on its input or output
    // devices, else the desktop settings' sound page.
    const QStringList args = {recording ? QStringLiteral("--tab=4") : QStringLiteral("--tab=3")};
    // The second program is tried when the first cannot be started.
    if (!QProcess::startDetached(QStringLiteral("pavucontrol"), args))
        QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("sound")});
}

// ---- the recording-part service ----

void TRecSoundF::PrepareForRecObj(TObj* part) {
    // Whoever holds the recorder keeps it. A part turned away here is not RecPart, so its later
    // begin, stop and finish calls do nothing and it gets no sound.
    if (Editor || RecPart || !part) return;
    FreeStream(true);
    TargetPart = part;
    RecPart = part;
    // Set each time, since the dialog leaves the format of its last editor here.
    FormatCode = 1;
    Recording = false;
    if (OpenDevice()) Capture.SetStarted(false); // capture waits for the recording's start
    else RecPart = nullptr;                      // the recording goes on without sound
}

// Recording is set before the ring starts, so the first buffers are kept. The stream is made
// later, by the first tick or by CloseDevice.
void TRecSoundF::BeginCapture(TObj* part) {
    if (!part || part != RecPart) return;
    Recording = true;
    Capture.SetStarted(true);
}

void TRecSoundF::StopForRecObj(TObj* part) {
    if (!part || part != RecPart || !Capture.IsOpen()) return;
    // RecPart and Stream stay, because FinishForRecObj needs both.
    CloseDevice();
}

namespace {
// The recording stops while its part lays out a page (the state steps there), when placement
// setters leave the page entries alone: the sound's entry on every page of the recording part
// takes its placement, so that it stands beside the icon whichever page the part shows.
void PlaceOnEveryPage(TObj* sound) {
    TObj* parent = sound->Parent;
    if (!parent) return;
    for (int page = 0; page < TObj::PageCount(parent); ++page)
        if (TPageEntry* e = TObj::FindPageEntry(sound, page)) {
            e->DrawRate = sound->DrawRate;
            e->PosX = sound->PosX;
            e->PosY = sound->PosY;
            e->MagX = sound->MagX;
            e->MagY = sound->MagY;
            e->Angle = sound->Angle;
            e->ChildPagePos = sound->PagePos;
        }
    TObj::ShowOnAllPages(sound); // the pages without an entry get one from the same placement
}
} // namespace

TObj* TRecSoundF::FinishForRecObj(TObj* part, int32_t& lengthMs) {
    if (!part || part != RecPart) return nullptr;
    Recording = false;
    const TWaveFormat format = Capture.Format();
    // At least 1, as the length below is divided by it.
    const uint32_t rate = std::max<uint32_t>(format.SamplesPerSec, 1);
    TRecTrim trim;
    if (Stream) {
        trim = FindRecordingEnd(*Stream, rate);
        if (trim.End < Stream->Size()) Stream->Truncate(int32_t(trim.End));
        // An end of 33075 at a rate of 22050 gives 1500 ms.
        lengthMs = int32_t(trim.End * 1000 / rate);
    } else {
        lengthMs = 0;
    }
    TObj* sound = nullptr;
    if (trim.Heard) {
        const uint8_t flags = part->ChangeFlags;
        // Bit 0x80 is off while the child is built; the saved byte is put back afterwards,
        // whatever the steps between did to it.
        part->ChangeFlags = uint8_t(flags & ~0x80);
        sound = MakeKindPart(TKindRole::Sound, part, TObj::NewChildName(part, "Sound"));
        if (sound) {
            if (TKindSound* data = SoundOf(sound)) {
                data->Reload(0);
                Stream->Seek(0);
                TWaveM::EncodeSound(format, Stream.get(), data->Stream());
                data->Reload(2);
            }
            sound->Memo = kSoundMemo;
            // Page 0 is the stopped state: the recording part sets page 1 to play, as the memo
            // says. Page and position come before PlaceOnEveryPage, which copies them into the
            // page entries.
            TObj::SetPageNo(sound, 0);
            TObj::SetPosX(sound, 64);
            PlaceOnEveryPage(sound);
            sound->Settings.SetMouseMode(1);
            sound->Settings.SetMouseDragMode(4);
            ScriptEngine().BuildObj(sound, true);
        }
        part->ChangeFlags = flags;
    }
    // The data stays in the scratch stream until the next use empties it.
    FreeStream(false);
    // Frees the recorder for the next part or editor.
    RecPart = nullptr;
    return sound;
}

void TRecSoundF::SetPaused(bool paused) {
    // Recording is left as it is, so a resumed recording goes on in the same stream.
    if (Capture.IsOpen()) Capture.SetStarted(!paused);
}

// ---- the program's recorder ----

namespace {
// Returns the pointer by reference, so that RecSoundF can fill it while the hooks can test it
// without making a window.
TRecSoundF*& RecorderInstance() {
    static TRecSoundF* recorder = nullptr;
    return recorder;
}
} // namespace

TRecSoundF& RecSoundF() {
    if (!RecorderInstance()) RecorderInstance() = new TRecSoundF(nullptr);
    return *RecorderInstance();
}

void TRecorderHost::SetRecorderPaused(bool paused) {
    if (RecorderInstance()) RecorderInstance()->SetPaused(paused);
}
void TRecorderHost::PrepareSoundForRec(TObj* recPart) { RecSoundF().PrepareForRecObj(recPart); }
void TRecorderHost::BeginSoundForRec(TObj* recPart) {
    if (RecorderInstance()) RecorderInstance()->BeginCapture(recPart);
}
void TRecorderHost::StopSoundForRec(TObj* recPart) {
    if (RecorderInstance()) RecorderInstance()->StopForRecObj(recPart);
}
TObj* TRecorderHost::FinishSoundForRec(TObj* recPart, int32_t& lengthMs) {
    // Zeroed here because FinishForRecObj leaves it alone for a part that does not hold the
    // recorder.
    lengthMs = 0;
    return RecorderInstance() ? RecorderInstance()->FinishForRecObj(recPart, lengthMs) : nullptr;
}

void InstallSoundRecorder() {
    // Static, because the media seam gets its address and uses it after this function returns.
    static TRecorderHost host;
    InstallMedia(&host);
    SetSoundRecorderOpener([](TSoundEditF* editor) { RecSoundF().ServeEditor(editor); });
}
