/*
 * Runs a modal editor for the sound of one part. It draws the sound as waveforms, turns mouse
 * input into a selection, and passes preview, edit and option requests to Model, which holds the
 * samples and the selection. The call order matters: SetObj binds a part, ShowModal shows the
 * window, showEvent queues Open to load the sound, and hideEvent drops the binding again. Edits go
 * through RunEdit, whose EditBusy flag refuses a second edit and also keeps the window from
 * closing. The main view paints from two cached images, while the start and end views compute
 * their columns at every paint.
 */
#include "inspector/SoundEditWindow.h"

#include "inspector/InspectorWindow.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/DShowF.h"
#include "shell/MainForRun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

// A paint box: shows a picture the window draws, and reports the mouse.
class TWaveBox : public QWidget {
public:
    // The size is fixed because the views' drawing and mouse arithmetic count in columns of
    // exactly this width.
    TWaveBox(int w, int h, QWidget* parent) : QWidget(parent) {
        setFixedSize(w, h);
        // Qt does not clear the background of an opaque widget, so paintEvent has to cover the
        // whole rectangle itself; its black fill does that even when no Paint is set.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    // The four callbacks are optional and tested before use. The main view sets all four, the
    // start and end views only Paint and Down.
    std::function<void(QPainter&)> Paint;
    std::function<void(int x, bool right)> Down;
    std::function<void(int x)> Move;
    std::function<void()> Up;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (Paint) Paint(p);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (Down) Down(int(e->position().x()), e->button() == Qt::RightButton);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // Moves count only while the left or right button is held, so merely passing over the box
        // reports nothing.
        if (Move && (e->buttons() & (Qt::LeftButton | Qt::RightButton))) Move(int(e->position().x()));
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (Up) Up();
    }
};

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

const char* const kCaption = "サウンド編集";
const char* const kProgressText = "ｻｳﾝﾄﾞ変更";
const char* const kAskCutOutside = "サウンドの一部分が選択されています。\r範囲外を削除してから更新しますか？";
const char* const kLoadTitle = "ｻｳﾝﾄﾞﾌｧｲﾙの読込み";
const char* const kLoadFilter = "ｻｳﾝﾄﾞﾌｧｲﾙ (*.wav)|*.wav|全てのﾌｧｲﾙ (*.*)|*.*";
const char* const kLoadError = "サウンド読込みエラーが発生しました。\rファイルからのサウンド読込みに失敗しました。";

// The position in this list is the index exchanged with Model.ChooseFormat and Model.ChosenIndex,
// so the order must not change on its own. The rate steps fastest, then the sample size, then the
// channels: 22.05KHz, 16 bits, mono is 1 + 3 = 4, and its stereo form is 4 + 6 = 10.
const char* const kFormats[12] = {
    "11.025KHz,8bits,ﾓﾉﾗﾙ (電話品質)", "22.05KHz,8bits,ﾓﾉﾗﾙ (ラジオ品質)", "44.1KHz,8bits,ﾓﾉﾗﾙ",
    "11.025KHz,16bits,ﾓﾉﾗﾙ ",         "22.05KHz,16bits,ﾓﾉﾗﾙ (中品質)",   "44.1KHz,16bits,ﾓﾉﾗﾙ (高品質)",
    "11.025KHz,8bits,ｽﾃﾚｵ",           "22.05KHz,8bits,ｽﾃﾚｵ",             "44.1KHz,8bits,ｽﾃﾚｵ",
    "11.025KHz,16bits,ｽﾃﾚｵ",          "22.05KHz,16bits,ｽﾃﾚｵ",            "44.1KHz,16bits,ｽﾃﾚｵ"};

const QColor kDarkBlue(0x00, 0x00, 0x84);
constexpr int kMainW = 500, kViewH = 130, kStartW = 229, kEndW = 230;

// The recorder the editor hands its selection to (set by the recorder's window).
std::function<void(TSoundEditF*)>& RecorderOpener() {
    // A function-local static is built at its first use, so the opener can be set at any time,
    // even before other statics of the program exist.
    static std::function<void(TSoundEditF*)> opener;
    return opener;
}

} // namespace

// An empty function takes the recorder away again, and RecClick then falls back to asking for a
// file.
void SetSoundRecorderOpener(std::function<void(TSoundEditF*)> opener) { RecorderOpener() = std::move(opener); }

// Builds the controls and wires them to the handlers. No sound is touched here: the window is made
// once and reused, and Open fills the controls for the part of each showing.
TSoundEditF::TSoundEditF(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Q(kCaption));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);
    auto* top = new QVBoxLayout(this);

    MainPaintBox = new TWaveBox(kMainW, kViewH, this);
    // Lays the selected strip of MainSel over MainWave. Both images show the same waveform in
    // different colours, so a moved selection needs a repaint but no new scan of the samples.
    MainPaintBox->Paint = [this](QPainter& p) {
        if (MainWave.isNull()) return;
        p.drawImage(0, 0, MainWave);
        const int64_t q = MainScale();
        // The added 1 keeps an empty selection visible as one column. With 11 frames per pixel,
        // frames 1100 to 2200 cover columns 100 up to, not including, 201.
        const int from = int(Model.SelStart() / q), to = int(Model.SelEnd() / q + 1);
        if (to > from) p.drawImage(QRect(from, 0, to - from, kViewH), MainSel, QRect(from, 0, to - from, kViewH));
    };
    MainPaintBox->Down = [this](int x, bool right) { MainMouseDown(x, right); };
    MainPaintBox->Move = [this](int x) { MainMouseMove(x); };
    MainPaintBox->Up = [this] { MainMouseUp(); };
    top->addWidget(MainPaintBox, 0, Qt::AlignHCenter);

    auto* row1 = new QHBoxLayout;
    TimeLabel = new QLabel(Q("選択範囲 0.000 - 0.000 (0.000)"), this);
    SoundTypeComboBox = new QComboBox(this);
    for (const char* f : kFormats) SoundTypeComboBox->addItem(Q(f));
    row1->addWidget(TimeLabel, 1);
    row1->addWidget(SoundTypeComboBox);
    top->addLayout(row1);

    // The start and end views with their scales.
    auto* views = new QHBoxLayout;
    // Builds one side view and stores its widgets in the start or end members. It captures by
    // reference because it runs only inside this constructor; the handlers it connects outlive it
    // and so capture by value.
    auto makeView = [&](bool start) {
        auto* box = new QGroupBox(Q(start ? " 開始位置 " : " 終了位置 "), this);
        auto* v = new QVBoxLayout(box);
        TWaveBox* paint = new TWaveBox(start ? kStartW : kEndW, kViewH, box);
        paint->Paint = [this, start, paint](QPainter& p) {
            QImage img(paint->width(), kViewH, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter ip(&img);
            const int half = paint->width() / 2;
            // The edge of the selection sits at the middle column. The selected side is blue:
            // right of the middle in the start view, left of it in the end view.
            ip.fillRect(start ? QRect(half, 0, paint->width() - half, kViewH) : QRect(0, 0, half, kViewH), kDarkBlue);
            if (Model.Part()) {
                const int64_t q = Scale[start ? 0 : 1];
                const int64_t centre = start ? Model.SelStart() : Model.SelEnd();
                const bool eight = Model.Format().EightBit();
                ip.setPen(QColor(0x00, 0xFF, 0x00));
                for (int c = 0; c < paint->width(); ++c) {
                    int lo = 0, hi = 0;
                    // Columns count outwards from the edge, so the first frame can be negative:
                    // with the start at 0 and scale 16, column 0 asks for frame -114 * 16 = -1824.
                    Model.ColumnRange(centre + int64_t(c - half) * q, q, lo, hi);
                    const int y0 = eight ? 128 - lo / 2 : 65 - lo / 512, y1 = eight ? 127 - hi / 2 : 64 - hi / 512;
                    ip.drawLine(c, y0, c, y1);
                }
            }
            ip.end();
            p.drawImage(0, 0, img);
        };
        paint->Down = [this, start](int x, bool) {
            StopPreview();
            if (start) StartViewClick(x);
            else EndViewClick(x);
        };
        auto* label = new QLabel(Q("表示倍率 (1/16)"), box);
        auto* bar = new QScrollBar(Qt::Horizontal, box);
        bar->setRange(0, 63);
        // Set before the connection below, so that ScaleChanged does not run while the label and
        // scroll bar members are still null.
        bar->setValue(48);
        connect(bar, &QScrollBar::valueChanged, this, [this, start] { ScaleChanged(start); });
        v->addWidget(paint);
        v->addWidget(label);
        v->addWidget(bar);
        (start ? StartPaintBox : EndPaintBox) = paint;
        (start ? StartScaleLabel : EndScaleLabel) = label;
        (start ? StartScaleScrollBar : EndScaleScrollBar) = bar;
        views->addWidget(box);
    };
    makeView(true);
    makeView(false);
    top->addLayout(views);

    // The edits.
    auto* edits = new QGridLayout;
    struct TButtonDef {
        TEditAction action;
        const char* caption;
        int row, col;
    };
    // There is one entry for each TEditAction, so the loop below fills every slot of EditButtons,
    // which is indexed by the action's value.
    const TButtonDef defs[] = {
        {TEditAction::VolumeUp, "音量を上げる", 0, 0},     {TEditAction::VolumeDown, "音量を下げる", 0, 1},
        {TEditAction::Silence, "音量０にする", 0, 2},      {TEditAction::FadeIn, "フェードイン", 1, 0},
        {TEditAction::FadeOut, "フェードアウト", 1, 1},    {TEditAction::Smooth, "滑らかにする", 1, 2},
        {TEditAction::DropInside, "範囲内を削除", 2, 0},   {TEditAction::KeepInside, "範囲外を削除", 2, 1},
        {TEditAction::Duplicate, "範囲内を複写", 2, 2},    {TEditAction::InsertSilence, "無音を挿入", 2, 3},
    };
    for (const TButtonDef& d : defs) {
        auto* b = new QPushButton(Q(d.caption), this);
        const TEditAction action = d.action;
        connect(b, &QPushButton::clicked, this, [this, action] { EditClick(action); });
        EditButtons[size_t(action)] = b;
        edits->addWidget(b, d.row, d.col);
    }
    RecBtn = new QPushButton(Q("読込み、録音"), this);
    connect(RecBtn, &QPushButton::clicked, this, [this] { RecClick(); });
    edits->addWidget(RecBtn, 0, 3);
    top->addLayout(edits);

    auto* play = new QHBoxLayout;
    PlayBtn = new QPushButton(Q("範囲内を再生"), this);
    StopBtn = new QPushButton(Q("停止"), this);
    PlayProgress = new QProgressBar(this);
    // The range equals the width of the main view in pixels, so the bar fills in step with the
    // waveform drawn above it.
    PlayProgress->setRange(0, 500);
    PlayProgress->setValue(0);
    PlayProgress->setTextVisible(false);
    connect(PlayBtn, &QPushButton::clicked, this, [this] { PlayClick(); });
    connect(StopBtn, &QPushButton::clicked, this, [this] { StopClick(); });
    play->addWidget(PlayBtn);
    play->addWidget(StopBtn);
    play->addWidget(PlayProgress, 1);
    top->addLayout(play);

    auto* options = new QGridLayout;
    // Makes an option box and sends its clicks to OptionClicked. The clicked signal does not come
    // from setChecked, so LoadOptions can set the boxes without writing back into the part.
    auto box = [&](QCheckBox*& b, const char* caption, int row, int col, int span) {
        b = new QCheckBox(Q(caption), this);
        QCheckBox* self = b;
        connect(b, &QCheckBox::clicked, this, [this, self] { OptionClicked(self); });
        options->addWidget(b, row, col, 1, span);
    };
    box(LoopPlayCheckBox, "繰返し再生", 0, 0, 1);
    box(StereoPlayCBox, "部品位置で左右の音量ﾊﾞﾗﾝｽを変化させる", 0, 1, 2);
    box(AutoPlayCBox, "自動実行", 1, 0, 1);
    box(LocalCBox, "表示なし（ﾛｰｶﾙ）", 1, 1, 1);
    box(NoMouseCBox, "ﾏｳｽ操作なし", 1, 2, 1);
    box(AdjustParentPageTimeCBox, "OKﾎﾞﾀﾝで親部品のﾍﾟｰｼﾞ時間をｻｳﾝﾄﾞに合わせる", 2, 0, 3);
    top->addLayout(options);

    auto* close = new QHBoxLayout;
    close->addStretch(1);
    OkBtn = new QPushButton(Q("OK"), this);
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
    // Keeps Qt from choosing OK or Cancel as the button that Enter presses in the dialog.
    OkBtn->setAutoDefault(false);
    CancelBtn->setAutoDefault(false);
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelClick(); });
    close->addWidget(OkBtn);
    close->addWidget(CancelBtn);
    top->addLayout(close);

    // The activated signal reports only choices by the user, so setCurrentIndex in Open does not
    // start a conversion.
    connect(SoundTypeComboBox, &QComboBox::activated, this, [this](int i) { FormatChanged(i); });
    // PreviewTick adds the same 200 ms per tick; change both together or the progress bar runs at
    // the wrong speed.
    Timer1.setInterval(200);
    connect(&Timer1, &QTimer::timeout, this, [this] { PreviewTick(); });
    StartTimer.setInterval(100);
    StartTimer.setSingleShot(true);
    connect(&StartTimer, &QTimer::timeout, this, [this] {
        // The flag is cleared before the recorder opens, so one request opens it once.
        AutoRecord = false;
        RecClick();
    });
}

TSoundEditF::~TSoundEditF() = default;

QWidget* TSoundEditF::MainView() const { return MainPaintBox; }

// Only remembers the part and starts with an empty model. Call it while the window is hidden: the
// sound is opened by the next showEvent, and clearing Opened is what lets that happen.
void TSoundEditF::SetObj(TObj* part) {
    Pending = part;
    Opened = false;
    Model = TSoundEditModel();
}

bool TSoundEditF::ShowModal() {
    // exec() returns after the window is hidden, so hideEvent has already undone a cancelled edit
    // when the result is read.
    exec();
    return ClosedByOk;
}

// The quotient is 1 + Frames / 500 rounded down, so the whole sound fits in the 500 columns and
// the scale is never 0. For 5000 frames it is 5500 / 500 = 11, and the sound ends at column 454.
int64_t TSoundEditF::MainScale() const { return std::max<int64_t>(1, (kMainW + Model.Frames()) / kMainW); }

void TSoundEditF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A further show event during the same session must not load the sound again, as that would
    // discard the edits; hideEvent clears the flag.
    if (Opened) return;
    Opened = true;
    ClosedByOk = false;
    EditBusy = false;
    std::string path = Pending ? TObj::GetRelPathName(Pending) : std::string();
    setWindowTitle(Q("ｻｳﾝﾄﾞ編集 - ") + QString::fromStdString(path));
    PlaceNearCursor(this, false);
    // The sound is opened once the window is up (the busy cursor shows meanwhile).
    QTimer::singleShot(0, this, [this] { Open(); });
}

void TSoundEditF::Open() {
    // Lets the new window paint itself before the load occupies the thread.
    QApplication::processEvents();
    SetBusyCursor(nullptr, true);
    // Pending is null when the window was hidden before this queued call ran. EditBusy is false
    // here, so reject() really closes the window, and ShowModal returns false.
    if (!Pending || !Model.Open(Pending)) {
        SetBusyCursor(nullptr, false);
        reject();
        return;
    }
    Scale = {16, 16};
    {
        // With the signals blocked ScaleChanged does not run, which is why Scale and both labels
        // are reset by hand around this block.
        const QSignalBlocker a(StartScaleScrollBar), b(EndScaleScrollBar);
        StartScaleScrollBar->setValue(48);
        EndScaleScrollBar->setValue(48);
    }
    StartScaleLabel->setText(Q("表示倍率 (1/16)"));
    EndScaleLabel->setText(Q("表示倍率 (1/16)"));
    SoundTypeComboBox->setCurrentIndex(Model.ChosenIndex());
    LoadOptions();
    RedrawAll();
    SetBusyCursor(nullptr, false);
    if (AutoRecord) StartTimer.start();
}

// Reads the option boxes from the part's own fields. Needs an opened part, since Model.Part() is
// used without a test.
void TSoundEditF::LoadOptions() {
    TObj* part = Model.Part();
    // The sign of MagX carries the loop option and the sign of MagY the balance option; a negative
    // value means on.
    LoopPlayCheckBox->setChecked(!(part->MagX >= 0));
    StereoPlayCBox->setChecked(part->MagY < 0);
    LocalCBox->setChecked(part->Local);
    const bool mouseOff = (part->Settings.MouseModes & 0x0F) == 0, dragOff = (part->Settings.MouseDragModes & 0x0F) == 0;
    // The box stands for two settings, clicks and drags. When only one of them is off it shows the
    // grey third state, which needs tristate switched on first.
    NoMouseCBox->setTristate(mouseOff != dragOff);
    NoMouseCBox->setCheckState(mouseOff && dragOff ? Qt::Checked : mouseOff != dragOff ? Qt::PartiallyChecked : Qt::Unchecked);
    AutoPlayCBox->setChecked(part->Settings.DispAnim != 0);
    AdjustParentPageTimeCBox->setChecked(part->HeaderWord & 1);
}

void TSoundEditF::RedrawAll() {
    DrawMain();
    DrawSide(true);
    DrawSide(false);
    ShowTime();
}

// Scans the sound once and draws it into both cached images. Needed after a change of the samples;
// a change of the selection alone only needs MainPaintBox->update().
void TSoundEditF::DrawMain() {
    MainWave = QImage(kMainW, kViewH, QImage::Format_RGB32);
    MainSel = QImage(kMainW, kViewH, QImage::Format_RGB32);
    MainWave.fill(Qt::black);
    MainSel.fill(kDarkBlue);
    if (Model.Part()) {
        QPainter wave(&MainWave), sel(&MainSel);
        wave.setPen(QColor(0x00, 0x80, 0x00));
        sel.setPen(Qt::white);
        const int64_t q = MainScale();
        const bool eight = Model.Format().EightBit();
        for (int c = 0; c < kMainW; ++c) {
            int lo = 0, hi = 0;
            Model.ColumnRange(int64_t(c) * q, q, lo, hi);
            // Sixteen-bit values are centred on 0 and eight-bit ones on 128. Value 0 in 16 bits
            // gives rows 65 to 64, value 128 in 8 bits rows 64 to 63, so silence still draws a
            // line two pixels high.
            const int y0 = eight ? 128 - lo / 2 : 65 - lo / 512, y1 = eight ? 127 - hi / 2 : 64 - hi / 512;
            wave.drawLine(c, y0, c, y1);
            sel.drawLine(c, y0, c, y1);
        }
    }
    MainPaintBox->update();
}

void TSoundEditF::DrawSide(bool startView) { (startView ? StartPaintBox : EndPaintBox)->update(); }

void TSoundEditF::ShowTime() {
    // A rate of 0 is replaced by 1 so that the divisions stay defined. At 22050 Hz, frames 11025
    // to 33075 show as 0.50, 1.50 and 1.00 seconds.
    const double rate = Model.Format().SamplesPerSec ? double(Model.Format().SamplesPerSec) : 1.0;
    char buf[128];
    std::snprintf(buf, sizeof buf, "選択範囲 %.2f秒  - %.2f秒 ( %.2f秒)", double(Model.SelStart()) / rate,
                  double(Model.SelEnd()) / rate, double(Model.SelEnd() - Model.SelStart()) / rate);
    TimeLabel->setText(Q(buf));
}

// ---- selection ----

void TSoundEditF::MoveMainEnd(int64_t frame) {
    // Moves the edge chosen by DragEnd to a frame kept within the sound. When the edge passes the
    // other one the two swap roles, so start never exceeds end: with 100 to 200 selected, dragging
    // the end to 50 gives 50 to 100, and the drag goes on with the start.
    frame = std::clamp<int64_t>(frame, 0, Model.Frames());
    int64_t start = Model.SelStart(), end = Model.SelEnd();
    if (DragEnd) {
        if (frame < start) {
            // Dragged across the start: the start takes the end's place, the end the dragged one.
            end = start;
            start = frame;
            DragEnd = false;
        } else {
            end = frame;
        }
    } else {
        if (frame > end) {
            start = end;
            end = frame;
            DragEnd = true;
        } else {
            start = frame;
        }
    }
    Model.Select(start, end);
    ShowTime();
    MainPaintBox->update();
}

void TSoundEditF::MainMouseDown(int x, bool rightButton) {
    if (!Model.Part()) return;
    StopPreview();
    const int64_t frame = int64_t(std::max(x, 0)) * MainScale();
    const int64_t toStart = std::llabs(frame - Model.SelStart()), toEnd = std::llabs(frame - Model.SelEnd());
    // The right button takes the end, the left one the nearer edge, and a tie goes to the end.
    // With 1000 to 5000 selected, a left press at frame 2000 moves the start and one at 3000 the
    // end.
    DragEnd = rightButton || toEnd <= toStart;
    Dragging = true;
    MoveMainEnd(frame);
}

void TSoundEditF::MainMouseMove(int x) {
    // InMove stops a nested call, since processEvents below runs the event loop from inside this
    // handler.
    if (!Dragging || InMove) return;
    InMove = true;
    MoveMainEnd(int64_t(std::max(x, 0)) * MainScale());
    // Paints the new selection at once while the drag goes on; user input stays queued until this
    // move is done.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    InMove = false;
}

void TSoundEditF::MainMouseUp() {
    if (!Dragging) return;
    Dragging = false;
    // The side views are redrawn only here; during the drag just the main view and the time text
    // follow the mouse.
    DrawSide(true);
    DrawSide(false);
    ShowTime();
}

void TSoundEditF::StartViewClick(int x) {
    if (!Model.Part()) return;
    // The middle column 114 stands for the present start. At scale 16 a click at x = 124 moves it
    // by 10 * 16 = 160 frames, limited to the range from 0 to the selection end; the redraw then
    // centres the view on the new start.
    const int64_t start = Model.SelStart() + int64_t(x - kStartW / 2) * Scale[0];
    Model.Select(std::clamp<int64_t>(start, 0, Model.SelEnd()), Model.SelEnd());
    RedrawAll();
}

void TSoundEditF::EndViewClick(int x) {
    if (!Model.Part()) return;
    const int64_t end = Model.SelEnd() + int64_t(x - kEndW / 2) * Scale[1];
    Model.Select(Model.SelStart(), std::clamp<int64_t>(end, Model.SelStart(), Model.Frames()));
    RedrawAll();
}

void TSoundEditF::ScaleChanged(bool startView) {
    QScrollBar* bar = startView ? StartScaleScrollBar : EndScaleScrollBar;
    // The bar runs from 0 to 63, so the scale runs from 64 down to 1 frame per pixel and never
    // reaches 0. The initial 48 gives 16.
    const int scale = 64 - bar->value();
    Scale[startView ? 0 : 1] = scale;
    (startView ? StartScaleLabel : EndScaleLabel)->setText(Q("表示倍率 (1/") + QString::number(scale) + Q(")"));
    DrawSide(startView);
}

// ---- preview ----

void TSoundEditF::StopPreview() {
    Model.StopPreview();
    Timer1.stop();
}

void TSoundEditF::PlayClick() {
    if (EditBusy || !Model.Part()) return;
    Model.PlaySelection(LoopPlayCheckBox->isChecked());
    PlayedMs = 0;
    Timer1.start();
}

void TSoundEditF::StopClick() {
    StopPreview();
    PlayProgress->setValue(0);
}

void TSoundEditF::PreviewTick() {
    PlayedMs += 200;
    const int64_t rate = Model.Format().SamplesPerSec;
    // The position is estimated from the ticks, not asked from the player: at 22050 Hz, 400 ms put
    // it 8820 frames after the selection start.
    int64_t position = rate * PlayedMs / 1000 + Model.SelStart();
    // Past the selection end the ticking stops and the bar goes back to 0.
    if (position > Model.SelEnd()) {
        Timer1.stop();
        position = 0;
    }
    PlayProgress->setValue(int(std::min<int64_t>(position / MainScale(), 500)));
}

// ---- edits ----

void TSoundEditF::RunEdit(const std::function<void()>& edit) {
    if (EditBusy || !Model.Part()) return;
    EditBusy = true;
    // The preview stops before the samples or the selection it was started with are changed.
    StopPreview();
    ShowProgressText(kProgressText, false);
    ShowProgress(kProgressText, 0);
    edit();
    ShowProgress(kProgressText, 100);
    ShowProgressText("", false);
    // An edit can change the length, the format and the selection, so the main images, both side
    // views and the time are all renewed.
    RedrawAll();
    EditBusy = false;
}

void TSoundEditF::EditClick(TEditAction action) {
    RunEdit([&] {
        switch (action) {
        case TEditAction::VolumeUp: Model.VolumeUp(); break;
        case TEditAction::VolumeDown: Model.VolumeDown(); break;
        case TEditAction::Silence: Model.Silence(); break;
        case TEditAction::FadeIn: Model.FadeIn(); break;
        case TEditAction::FadeOut: Model.FadeOut(); break;
        case TEditAction::Smooth: Model.Smooth(); break;
        case TEditAction::KeepInside: Model.Cut(TSoundCut::KeepInside); break;
        case TEditAction::DropInside: Model.Cut(TSoundCut::DropInside); break;
        case TEditAction::Duplicate: Model.Cut(TSoundCut::Duplicate); break;
        case TEditAction::InsertSilence: Model.Cut(TSoundCut::InsertSilence); break;
        }
    });
}

void TSoundEditF::FormatChanged(int index) {
    // The list also reports a second choice of the same entry, which would otherwise run a
    // needless conversion.
    if (index == Model.ChosenIndex()) return;
    RunEdit([&] { Model.ChooseFormat(index); });
}

void TSoundEditF::InsertSound(const TWaveFormat* format, const TPcm& raw) {
    if (raw.empty()) return;
    RunEdit([&] { Model.InsertSound(format, raw); });
}

bool TSoundEditF::LoadSoundFrom(const std::string& fileName) {
    SetBusyCursor(nullptr, true);
    bool ok = false;
    // The lambda runs before RunEdit returns, so capturing the local ok by reference is valid; ok
    // stays false if the edit is refused.
    RunEdit([&] { ok = Model.LoadSoundFile(fileName); });
    SetBusyCursor(nullptr, false);
    if (ok) return true;
    // Any other file goes through the media import: a sound file gives a sound part, which is
    // taken; a movie gives a picture part, which is not.
    bool cancelled = false;
    // The imported part belongs to this function and is deleted on return, whether its sound was
    // taken or not.
    std::unique_ptr<TObj> imported(ImportMediaFile(fileName, cancelled, this));
    TObj* sound = imported.get();
    if (sound && Model.IsSoundPart(sound)) RunEdit([&] { ok = Model.InsertSoundOf(sound); });
    // An import the user cancelled ends without the error box.
    if (!ok && !cancelled) ShowErrorBox(kLoadError);
    return ok;
}

void TSoundEditF::LoadSoundFile() {
    TFileDlgRequest r;
    r.title = kLoadTitle;
    r.filter = kLoadFilter;
    r.defaultExt = "wav";
    r.folder = Model.Part() ? TObj::GetDocFolder(Model.Part()) : std::string();
    std::string path;
    if (DialogHost().FileDialog(r, path) && !path.empty()) LoadSoundFrom(path);
}

void TSoundEditF::RecClick() {
    if (!Model.Part()) return;
    StopPreview();
    PlayProgress->setValue(0);
    if (RecorderOpener()) RecorderOpener()(this);
    else LoadSoundFile();
}

// ---- options ----

void TSoundEditF::OptionClicked(QCheckBox* box) {
    if (!Model.Part()) return;
    if (box == LoopPlayCheckBox) {
        // Loop and balance changes stop the running preview first; the options further down leave
        // it playing.
        StopPreview();
        Model.SetLooping(box->isChecked());
    } else if (box == StereoPlayCBox) {
        StopPreview();
        Model.SetBalance(box->isChecked());
    } else if (box == AutoPlayCBox) {
        Model.SetAutoPlay(box->isChecked());
    } else if (box == LocalCBox) {
        Model.SetLocal(box->isChecked());
    } else if (box == NoMouseCBox) {
        // A click from the grey state counts as checked.
        NoMouseCBox->setTristate(false);
        if (NoMouseCBox->checkState() == Qt::PartiallyChecked) NoMouseCBox->setCheckState(Qt::Checked);
        Model.SetNoMouse(box->isChecked());
    } else if (box == AdjustParentPageTimeCBox) {
        Model.SetAdjustParentPageTime(box->isChecked());
    }
}

// ---- closing ----

void TSoundEditF::OkClick() {
    if (!Model.Part() || EditBusy) return;
    Timer1.stop();
    bool cutOutside = false;
    if (Model.PartialSelection()) {
        if (!AskYesCancel(kAskCutOutside)) {
            // Declining the cut does not close the window: the whole sound is selected and shown,
            // and the user has to press OK again.
            Model.Select(0, Model.Frames());
            RedrawAll();
            return;
        }
        cutOutside = true;
    }
    EditBusy = true;
    StopPreview();
    ShowProgressText(kProgressText, false);
    Model.Ok(cutOutside);
    ShowProgressText("", false);
    EditBusy = false;
    // Must be set before accept(): accept() hides the window, and hideEvent calls Model.Cancel()
    // when the flag is false.
    ClosedByOk = true;
    accept();
}

void TSoundEditF::CancelClick() { reject(); }

void TSoundEditF::reject() {
    // Esc, the close button and CancelClick all end here, so a running edit cannot lose its window
    // or its model.
    if (EditBusy) return;
    QDialog::reject();
}

// Common end of both ways of closing. Stopping StartTimer keeps a pending recorder request from
// opening after the window is gone, and clearing Opened and Pending makes the next session bind a
// part again.
void TSoundEditF::hideEvent(QHideEvent* e) {
    StopPreview();
    StartTimer.stop();
    if (!ClosedByOk) Model.Cancel();
    Opened = false;
    Pending = nullptr;
    AutoRecord = false;
    MainWave = QImage();
    MainSel = QImage();
    QDialog::hideEvent(e);
}

void TSoundEditF::keyPressEvent(QKeyEvent* e) {
    // The main form sees the key first; the dialog then still handles it, so Esc keeps closing the
    // window.
    TInspectorWindow::ForwardKeyToMainForm(this, *e);
    QDialog::keyPressEvent(e);
}

// ---- the program's editor ----

namespace {
TSoundEditF*& EditorInstance() {
    static TSoundEditF* editor = nullptr;
    return editor;
}
} // namespace

TSoundEditF& SoundEditF() {
    if (!EditorInstance()) EditorInstance() = new TSoundEditF(AppGlobals().MainForRunF);
    return *EditorInstance();
}

// Lets a caller ask for the editor without creating it, which SoundEditF() would do.
bool SoundEditFExists() { return EditorInstance() != nullptr; }

void RunSoundEditor(TObj* part) {
    if (!part) return;
    TSoundEditF& editor = SoundEditF();
    editor.SetObj(part);
    editor.ShowModal();
}

bool RunSoundEditorOnNewPart(TObj* part) {
    if (!part) return false;
    TSoundEditF& editor = SoundEditF();
    editor.SetObj(part);
    // Set after SetObj and before ShowModal, because Open reads the flag while the window is
    // showing; hideEvent clears it, so it holds for one session.
    editor.SetAutoRecord(true);
    return editor.ShowModal();
}
