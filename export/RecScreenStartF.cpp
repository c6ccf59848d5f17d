// The recording start dialog.
#include "export/RecScreenStartF.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QVBoxLayout>

#include "model/Host.h"

// Lets the user choose how a screen recording starts, stops and what it captures, and hands the
// choices over as TRecStartSettings. List positions are the stored values, so the order of the
// items is part of the data and must match the settings' meaning. SetSettings fills the widgets
// and Settings reads them back; the defaults are applied at construction and again on each show.
// Starting sets Confirmed, moves the window off the screen and accepts, while cancelling leaves
// Confirmed false.
const char* const kRecSoundItems[13] = {
    "ｻｳﾝﾄﾞ録音なし",         "11.025KHz,8bits (電話)", "22.05KHz,8bits (ラジオ)", "44.1KHz,8bits",
    "11.025KHz,16bits ",     "22.05KHz,16bits (中品質)", "44.1KHz,16bits (高品質)", "11.025KHz,8bits,ｽﾃﾚｵ",
    "22.05KHz,8bits,ｽﾃﾚｵ",   "44.1KHz,8bits,ｽﾃﾚｵ",   "11.025KHz,16bits,ｽﾃﾚｵ", "22.05KHz,16bits,ｽﾃﾚｵ",
    "44.1KHz,16bits,ｽﾃﾚｵ"};
// The position is the MouseBhn value; 0 makes the recording loop leave out button records.
const char* const kRecMouseBhnItems[5] = {"なし", "ﾏｳｽ", "ﾏｳｽ（音入り）", "ﾏｳｽ大", "ﾏｳｽ大（音入り）"};

namespace {

// The literals are UTF-8 and are decoded explicitly, independent of the locale.
QString Q(const char* s) { return QString::fromUtf8(s); }

// The layout makes the box the parent of the inner widget, so deleting the box deletes both. The
// box itself gets its parent when it is put into the dialog's grid.
QGroupBox* Group(const char* title, QWidget* inside, const char* hint = nullptr) {
    auto* g = new QGroupBox(Q(title));
    auto* l = new QVBoxLayout(g);
    l->addWidget(inside);
    if (hint) g->setToolTip(Q(hint));
    return g;
}

// A group of choices (its radio buttons exclude each other).
QGroupBox* Choices(const char* title, const char* hint, std::initializer_list<QWidget*> items) {
    // Radio buttons exclude each other only among children of one parent. Each set of choices
    // therefore needs a box of its own, and a check box in it stays independent.
    auto* g = new QGroupBox(Q(title));
    g->setToolTip(Q(hint));
    auto* l = new QVBoxLayout(g);
    for (QWidget* w : items) l->addWidget(w);
    return g;
}

// The items' order gives their index, which Settings stores unchanged.
QComboBox* List(std::initializer_list<const char*> items, const char* hint) {
    auto* c = new QComboBox;
    for (const char* i : items) c->addItem(Q(i));
    if (hint) c->setToolTip(Q(hint));
    return c;
}

} // namespace

TRecScreenStartF::TRecScreenStartF(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Q("録画-終了条件かﾀｽｸﾊﾞｰｸﾘｯｸでｱｸﾃｨﾌﾞになった時に終了します"));
    // With CustomizeWindowHint only the hints named here apply, so the title bar asks for no close
    // button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont f(Q("Tahoma"));
    // Converts 11 points at 96 dpi to pixels; integer division gives 1056 / 72 = 14. A pixel size
    // keeps the text the same on screens with another dpi.
    f.setPixelSize(11 * 96 / 72);
    setFont(f);

    StartNowRBtn = new QRadioButton(Q("すぐに開始"));
    StartAfter3secRBtn = new QRadioButton(Q("３秒後に開始"));
    StartAfterMouseRBtn = new QRadioButton(Q("ﾏｳｽﾎﾞﾀﾝが押されてから開始"));
    StartPrKeyCBox = new QCheckBox(Q("PrintScreenｷｰで開始"));
    QGroupBox* start = Choices("開始条件", "開始条件\n録画開始ボタンが押された後にこの開始条件を満たすことで録画が開始します。",
                               {StartNowRBtn, StartAfter3secRBtn, StartAfterMouseRBtn, StartPrKeyCBox});
    StopESCKeyRBtn = new QRadioButton(Q("ESCｷｰまたは15秒後に終了"));
    StopNumLockKeyRBtn = new QRadioButton(Q("NumLockｷｰが押されたら終了"));
    // Despite the name this is the choice with Escape alone; the one with the 15 second limit is
    // StopESCKeyRBtn. Settings and SetSettings follow the labels.
    StopAfter15secRBtn = new QRadioButton(Q("ESCｷｰが押されたら終了"));
    StopNowRBtn = new QRadioButton(Q("すぐに終了"));
    StopPrKeyCBox = new QCheckBox(Q("PrintScreenｷｰで終了"));
    QGroupBox* stop = Choices("終了条件", "終了条件\n録画開始後にこの終了条件を満たすことで録画が終了します。",
                              {StopESCKeyRBtn, StopNumLockKeyRBtn, StopAfter15secRBtn, StopNowRBtn, StopPrKeyCBox});

    // The order must agree with TRecStartSettings::PageRate: index 2 gives 20 - 5 * 2 = 10 pages,
    // index 3 gives 8 - 3 = 5.
    RecSpeedComboBox = List({"20 ﾍﾟｰｼﾞ/秒", "15 ﾍﾟｰｼﾞ/秒", "10 ﾍﾟｰｼﾞ/秒", "5 ﾍﾟｰｼﾞ/秒", "4 ﾍﾟｰｼﾞ/秒", "3 ﾍﾟｰｼﾞ/秒",
                             "2 ﾍﾟｰｼﾞ/秒", "1 ﾍﾟｰｼﾞ/秒"},
                            "録画速度\n録画時の画面変化をチェックする速度を指定します。チェックして変化がある場合に録画ページが進みます。"
                            "値が大きい場合はサイズが大きくなります。");
    RecSpeedComboBox->setMaxVisibleItems(16);
    MouseDispComboBox = List({"表示しない", "通常ｻｲｽﾞで表示", "２倍ｻｲｽﾞで表示", "３倍ｻｲｽﾞで表示", "４倍ｻｲｽﾞで表示"},
                             "ﾏｳｽｶｰｿﾙ\nﾏｳｽｶｰｿﾙを記録するかを指定します。ﾏｳｽｶｰｿﾙは、子部品として配置されます。");
    MouseBhnComboBox = new QComboBox;
    for (const char* i : kRecMouseBhnItems) MouseBhnComboBox->addItem(Q(i));
    RecSoundComboBox = new QComboBox;
    for (const char* i : kRecSoundItems) RecSoundComboBox->addItem(Q(i));
    // The list has 13 entries and a combo box shows 10 by default, so this avoids scrolling.
    RecSoundComboBox->setMaxVisibleItems(16);
    RecSoundComboBox->setToolTip(Q("録音\n録画時に、サウンドの同時記録を行うかどうかを指定します。記録時は子部品としてｻｳﾝﾄﾞ部品が作成されます。"
                                   "静止画の場合は無効です。"));

    RecStartBtn = new QPushButton(Q("録画開始 （開始条件～終了条件）"));
    RecStartBtn->setToolTip(Q("録画開始\n開始条件を待ってから録画を開始します。終了条件または、ﾀｽｸﾊﾞｰでこのｱﾌﾟﾘｹｰｼｮﾝが再度選択された時に停止します。"
                              "録画の一時ﾌｧｲﾙサイズが規定以上になった場合にも自動停止します。"));
    // Enter starts the recording unless another button has the focus.
    RecStartBtn->setDefault(true);
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"));
    CancelBtn->setToolTip(Q("ｷｬﾝｾﾙﾎﾞﾀﾝ"));
    SetDefaultBtn = new QPushButton(Q("標準設定に戻す"));
    // The button is hidden, but its handler still serves the constructor and showEvent as the
    // reset to defaults.
    SetDefaultBtn->setVisible(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(start, 0, 0);
    grid->addWidget(stop, 0, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(Group("録画速度 (画像変化チェック)", RecSpeedComboBox));
    right->addWidget(Group("マウスｶｰｿﾙ", MouseDispComboBox));
    right->addWidget(Group("マウス部品", MouseBhnComboBox));
    right->addWidget(Group("サウンドの録音", RecSoundComboBox));
    right->addStretch();
    // The right column spans both rows, while the buttons sit below the two condition groups only.
    grid->addLayout(right, 0, 2, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RecStartBtn, 1);
    buttons->addWidget(CancelBtn);
    buttons->addWidget(SetDefaultBtn);
    grid->addLayout(buttons, 1, 0, 1, 2);

    connect(RecStartBtn, &QPushButton::clicked, this, [this] { RecStartBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(SetDefaultBtn, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(); });
    // The application's hints stay off while a list is dropped down.
    for (QComboBox* c : {RecSpeedComboBox, MouseDispComboBox, MouseBhnComboBox, RecSoundComboBox})
        c->view()->window()->installEventFilter(this);
    // Has to come last, because SetSettings touches the choice widgets and they must all exist by
    // now.
    SetDefaultBtnClick();
}

// Watches the popup windows of the lists: Show suppresses the hints, Hide allows them again. The
// event is passed on, so the popups behave as usual.
bool TRecScreenStartF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) MainForm().SuppressHints(e->type() == QEvent::Show);
    return QDialog::eventFilter(watched, e);
}

void TRecScreenStartF::keyPressEvent(QKeyEvent* e) {
    // Escape and Enter belong to QDialog, which cancels or presses the default button. Other keys
    // go to the main form first and then to the dialog as well.
    if (e->key() != Qt::Key_Escape && e->key() != Qt::Key_Return && e->key() != Qt::Key_Enter)
        MainForm().DialogKeyDown(this, e->key(), int(e->modifiers()));
    QDialog::keyPressEvent(e);
}

void TRecScreenStartF::showEvent(QShowEvent* e) {
    // The dialog object can be shown again; without this reset a cancelled second run would still
    // look confirmed.
    Confirmed = false;
    QDialog::showEvent(e);
    RecStartBtn->setFocus();
    // Each show returns to the defaults, so values given to SetSettings before showing are
    // overwritten.
    SetDefaultBtnClick();
}

void TRecScreenStartF::SetDefaultBtnClick() { SetSettings(TRecStartSettings{}); }

// Out-of-range values are pulled to the nearest choice instead of indexing past the arrays: Start
// 7 selects the third button. Checking one radio button unchecks its neighbours.
void TRecScreenStartF::SetSettings(const TRecStartSettings& s) {
    QRadioButton* starts[3] = {StartNowRBtn, StartAfter3secRBtn, StartAfterMouseRBtn};
    QRadioButton* stops[4] = {StopESCKeyRBtn, StopNumLockKeyRBtn, StopAfter15secRBtn, StopNowRBtn};
    starts[std::clamp(s.Start, 0, 2)]->setChecked(true);
    stops[std::clamp(s.Stop, 0, 3)]->setChecked(true);
    StartPrKeyCBox->setChecked(s.StartPrKey);
    StopPrKeyCBox->setChecked(s.StopPrKey);
    RecSpeedComboBox->setCurrentIndex(std::clamp(s.Speed, 0, 7));
    MouseDispComboBox->setCurrentIndex(std::clamp(s.MouseDisp, 0, 4));
    // The upper bound comes from the list itself, so it follows a change of kRecMouseBhnItems.
    MouseBhnComboBox->setCurrentIndex(std::clamp(s.MouseBhn, 0, MouseBhnComboBox->count() - 1));
    RecSoundComboBox->setCurrentIndex(std::clamp(s.Sound, 0, 12));
}

TRecStartSettings TRecScreenStartF::Settings() const {
    TRecStartSettings s;
    // Start now is the fallback when neither of the other two is checked; the stop choice below
    // works the same way.
    s.Start = StartAfter3secRBtn->isChecked()    ? TRecStartSettings::StartAfter3sec
              : StartAfterMouseRBtn->isChecked() ? TRecStartSettings::StartAfterMouse
                                                 : TRecStartSettings::StartNow;
    s.Stop = StopNumLockKeyRBtn->isChecked()   ? TRecStartSettings::StopNumLock
             : StopAfter15secRBtn->isChecked() ? TRecStartSettings::StopEsc
             : StopNowRBtn->isChecked()        ? TRecStartSettings::StopNow
                                               : TRecStartSettings::StopEscOr15sec;
    s.StartPrKey = StartPrKeyCBox->isChecked();
    s.StopPrKey = StopPrKeyCBox->isChecked();
    // A combo box without a selection reports -1, which becomes the first entry.
    s.Speed = std::max(0, RecSpeedComboBox->currentIndex());
    s.MouseDisp = std::max(0, MouseDispComboBox->currentIndex());
    s.MouseBhn = std::max(0, MouseBhnComboBox->currentIndex());
    s.Sound = std::max(0, RecSoundComboBox->currentIndex());
    return s;
}

// Confirmed is set before events are processed, so code running in between already sees the
// decision.
void TRecScreenStartF::RecStartBtnClick() {
    Confirmed = true;
    // The dialog leaves the screen before the recorder reads it.
    move(-30000, y());
    // Repaints at once, then handles pending events and pauses briefly, giving the window system
    // time to carry out the move before accept returns control to the caller.
    repaint();
    QCoreApplication::processEvents();
    QThread::msleep(10);
    accept();
}

// Escape reaches reject through QDialog too, so both ways of cancelling end alike.
void TRecScreenStartF::CancelBtnClick() { reject(); }
