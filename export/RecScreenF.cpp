// The screen recorder window.
#include "export/RecScreenF.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QMenu>
#include <QThread>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/RecScreenBuild.h"
#include "export/RecScreenInput.h"
#include "export/RecScreenStartF.h"
#include "export/ScreenGrab.h"
#include "media/SoundCapture.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "model/MsgBox.h"
#include "model/ObjEdit.h"
#include "model/Progress.h"

namespace {

// Runs the screen recorder dialog: it freezes the screen, lets the user pick an area on it, and
// turns that area into a new image part, either still or recorded. Mouse events on TRecPicture go
// to the form, which passes them to Model and repaints from Model's selection and scales.
// OKBtnClick does a whole recording in one call: it waits, runs the loop into a scratch stream,
// then builds the pages. The Recording flag blocks closing meanwhile and must be cleared before
// reject can work. RunScreenRecorder captures the screen before showing the form, and two stored
// callbacks can replace the modal loops.
std::function<void(TRecScreenF&)>& Answer() {
    static std::function<void(TRecScreenF&)> answer;
    return answer;
}

std::function<void(TRecScreenStartF&)>& StartAnswer() {
    static std::function<void(TRecScreenStartF&)> answer;
    return answer;
}

// A part without a Root is taken to be the root itself, so its own Container is used. The result
// can be null, which is why the stream deletions in OKBtnClick test it.
TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

const char* const kPictureHint =
    "取り込み範囲の選択\nﾄﾞﾗｯｸﾞかｳｨﾝﾄﾞｳｸﾘｯｸで範囲を選択します。右ｸﾘｯｸや取り込みﾎﾞﾀﾝで取り込みを行います。"
    "ｳｨﾝﾄﾞｳ選択中にもう一度ｸﾘｯｸするとｳｨﾝﾄﾞｳの内側領域を選択します。\n\n画面サイズの選択で全画面等の範囲指定も可能です。"
    "ｳｨﾝﾄﾞｳ選択中に画面サイズを選択することでｳｨﾝﾄﾞｳのサイズ変更も可能です。";

} // namespace

// The frozen screen with the selection frame; mouse events go to the recorder.
class TRecPicture : public QWidget {
  public:
    explicit TRecPicture(TRecScreenF& f) : Form(f) { setToolTip(QString::fromUtf8(kPictureHint)); }
    // An image with its own pixels, so Model.Screen can be emptied without affecting painting.
    // When it is null, just the selection frame is drawn.
    QImage Shown;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!Shown.isNull()) p.drawImage(rect(), Shown);
        const TRect& s = Form.Model.Selection;
        // The selection is kept in screen pixels and scaled on each paint, so it follows a resize.
        // With ScaleX 0.5, Left 100 and Right 740 give x 50 and width 320.
        const QRect r(int(s.Left * Form.Model.ScaleX), int(s.Top * Form.Model.ScaleY),
                      int((s.Right - s.Left) * Form.Model.ScaleX), int((s.Bottom - s.Top) * Form.Model.ScaleY));
        p.setPen(QPen(Qt::red, 2, Qt::DotLine));
        p.drawRect(r.adjusted(-1, -1, 1, 1));
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.drawRect(r);
    }
    void mousePressEvent(QMouseEvent* e) override {
        Form.Image1MouseDown(int(e->position().x()), int(e->position().y()), e->button() == Qt::LeftButton);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        // A move event reports no single button, so the held state has to come from buttons(),
        // while press and release use button().
        Form.Image1MouseMove(int(e->position().x()), int(e->position().y()), e->buttons() & Qt::LeftButton);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        Form.Image1MouseUp(int(e->position().x()), int(e->position().y()), e->button() == Qt::LeftButton,
                           e->button() == Qt::RightButton);
    }

  private:
    TRecScreenF& Form;
};

TRecScreenF::TRecScreenF(TRecScreenSource source, QWidget* owner) : QDialog(owner), Model(std::move(source)) {
    setWindowTitle(QString::fromUtf8("PC画面の録画"));
    setMinimumSize(500, 440);
    setToolTip(QString::fromUtf8(kPictureHint));
    auto* v = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(QString::fromUtf8("画面ｻｲｽﾞ"));
    AreaComboBox = new QComboBox;
    for (const char* item : kRecAreaItems) AreaComboBox->addItem(QString::fromUtf8(item));
    const QString areaHint = QString::fromUtf8(
        "画面ｻｲｽﾞ\n記録する範囲を指定します。ｳｨﾝﾄﾞｳを指定してから640x480や320x240を指定することでｳｨﾝﾄﾞｳｻｲｽﾞ変更が出来ます。");
    label->setToolTip(areaHint);
    AreaComboBox->setToolTip(areaHint);
    GetSimpleImageBtn = new QPushButton(QString::fromUtf8("静止画像取り込み"));
    GetSimpleImageBtn->setToolTip(QString::fromUtf8(
        "静止画像取り込み\n指定した範囲の静止画を取り込みます。選択範囲内の右ｸﾘｯｸでも可能です。\n\nﾏｳｽｶｰｿﾙの所得や、録音は行われません。"));
    RecScreenStartBtn = new QPushButton(QString::fromUtf8("録画開始ﾀﾞｲｱﾛｸﾞを表示"));
    RecScreenStartBtn->setToolTip(QString::fromUtf8(
        "録画開始ﾀﾞｲｱﾛｸﾞを表示\nマウスやカーソルの動きを含めた録画を行います。指定した画面範囲を録画開始ﾀﾞｲｱﾛｸﾞで指定した条件で録画します。"
        "\n\n一定時間後からの録画も可能なのでメニューを開いた状態の取込等にも利用可能です。"));
    CancelBtn = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"));
    for (QWidget* w : std::initializer_list<QWidget*>{label, AreaComboBox, GetSimpleImageBtn, RecScreenStartBtn, CancelBtn})
        row->addWidget(w);
    row->addStretch();
    v->addLayout(row);
    v->addStretch(1);
    // Placed by FormResize: as large as the window allows with the screen's aspect.
    Image1 = new TRecPicture(*this);
    // Made a child by hand and left out of the layout, which would otherwise override the geometry
    // FormResize sets.
    Image1->setParent(this);
    // The activated signal comes from user choices alone. ShowSelection sets the index from the
    // model, and a signal that also fired then would call AreaChange again.
    connect(AreaComboBox, qOverload<int>(&QComboBox::activated), this, [this] { AreaComboBoxChange(); });
    connect(GetSimpleImageBtn, &QPushButton::clicked, this, [this] { GetSimpleImageBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(RecScreenStartBtn, &QPushButton::clicked, this, [this] { RecScreenStartBtnClick(); });
    RecScreenPopupMenu = new QMenu(this);
    RecScreenPopupMenu->addAction(QString::fromUtf8("静止画像を取込"), this, [this] { GetSimpleImageBtnClick(); });
    RecScreenPopupMenu->addAction(QString::fromUtf8("録画開始ﾀﾞｲｱﾛｸﾞを表示"), this, [this] { RecScreenStartBtnClick(); });
    RecScreenPopupMenu->addSeparator();
    RecScreenPopupMenu->addAction(QString::fromUtf8("キャンセル"), this, [this] { CancelBtnClick(); });
    StartF = new TRecScreenStartF(this);
    StartF->MouseBhnComboBox->setToolTip(QString::fromUtf8(
        "ﾏｳｽ部品\n録画したﾏｳｽｶｰｿﾙ位置に配置する部品を指定します。ﾏｳｽ部品は録画で作成された部品の子部品として配置されます。"
        "静止画でも開始条件指定時には有効です。"));
    // The user bringing the program back (from the task bar) ends the wait and the recording.
    // Only a return counts: the program must have lost the activation first.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Two steps are needed: leaving sets AppLeft, and a later activation sets AppActivated.
        // Becoming active without having left first changes nothing.
        if (state != Qt::ApplicationActive)
            AppLeft = true;
        else if (AppLeft)
            AppActivated = true;
    });
    // The program's own windows leave the screen while it is read.
    QuitOnLastWindowClosed = QGuiApplication::quitOnLastWindowClosed();
    QGuiApplication::setQuitOnLastWindowClosed(false);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) {
            // The geometry is saved before the window is hidden and moved, so the destructor can
            // put it back where it was. The QPointer turns null if the window is deleted in the
            // meantime.
            HiddenForms.push_back({w, w->geometry()});
            w->hide();
            w->move(w->x() - 30000, w->y());
        }
}

TRecScreenF::~TRecScreenF() {
    for (auto& [w, g] : HiddenForms) {
        if (!w) continue;
        w->setGeometry(g);
        w->show();
    }
    // Restored after the other windows are shown again, so the program has visible windows when
    // the ordinary quit rule returns.
    QGuiApplication::setQuitOnLastWindowClosed(QuitOnLastWindowClosed);
}

// Escape and the cancel button both arrive here. While Recording is set the call does nothing, so
// code that wants to close the form must clear the flag first.
void TRecScreenF::reject() {
    if (!Recording) QDialog::reject();
}

void TRecScreenF::closeEvent(QCloseEvent* e) {
    if (Recording)
        e->ignore();
    else
        QDialog::closeEvent(e);
}

void TRecScreenF::ShowSelection() {
    setWindowTitle(QString::fromStdString(Model.Caption()));
    AreaComboBox->setCurrentIndex(Model.Area);
    Image1->update();
}

void TRecScreenF::CaptureScreen() {
    Model.CaptureScreen(TRect{});
    MouseBhnName = "ﾏｳｽ";
    StartF->SetDefaultBtnClick();
    const TImg& s = Model.Screen;
    // The QImage constructor merely wraps the pixel buffer, so copy() is needed to outlive
    // Model.Screen, which OKBtnClick replaces. Each row is Width * 4 bytes.
    Image1->Shown = s.IsEmpty() ? QImage()
                                : QImage(reinterpret_cast<const uchar*>(s.Pixels), s.Width, s.Height, s.Width * 4,
                                         QImage::Format_ARGB32).copy();
    FormResize();
    ShowSelection();
}

QWidget* TRecScreenF::Picture() const { return Image1; }

void TRecScreenF::FormResize() {
    const TImg& s = Model.Screen;
    // Below the row of controls, 4 pixels from the window's edges.
    const int top = std::max(32, GetSimpleImageBtn->geometry().bottom() + 5);
    // The 8 is a 4 pixel margin on both sides. QRect::bottom() is the last row inside the button,
    // so the 5 added to it above leaves 4 free rows.
    const QSize size = FitRecPicture(width() - 8, height() - top - 4, s.Width, s.Height);
    Image1->setGeometry(4, top, size.width(), size.height());
    // A resize can arrive before a screen is captured or after it is dropped. The old scales then
    // stay, and the divisions by zero are avoided.
    if (s.IsEmpty() || Image1->width() <= 0 || Image1->height() <= 0) return;
    // Taken from the widget's final whole-pixel size, so the two scales can differ slightly: 888 /
    // 1920 is 0.4625 while 500 / 1080 is about 0.463.
    Model.ScaleX = double(Image1->width()) / s.Width;
    Model.ScaleY = double(Image1->height()) / s.Height;
    Image1->update();
}

QSize FitRecPicture(int width, int height, int screenWidth, int screenHeight) {
    width = std::max(width, 0), height = std::max(height, 0);
    if (screenWidth <= 0 || screenHeight <= 0) return {width, height};
    // Full width when the height allows it, else full height.
    if (double(height) / screenHeight >= double(width) / screenWidth)
        return {width, int(double(width) / screenWidth * screenHeight)};
    // Example: a 1920x1080 screen in 1000x500 has ratios 0.521 across and 0.463 down, so height
    // limits it and the result is 888x500. In 960x700 the width limits it, giving 960x540.
    // Fractions are cut off, so the picture does not exceed the area.
    return {int(double(height) / screenHeight * screenWidth), height};
}

void TRecScreenF::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    FormResize();
}

void TRecScreenF::AreaComboBoxChange() {
    Model.AreaChange(AreaComboBox->currentIndex());
    ShowSelection();
}

void TRecScreenF::Image1MouseDown(int x, int y, bool left) { Model.MouseDown(x, y, left); }
void TRecScreenF::Image1MouseMove(int x, int y, bool leftHeld) {
    Model.MouseMove(x, y, leftHeld);
    ShowSelection();
}
void TRecScreenF::Image1MouseUp(int x, int y, bool left, bool right) {
    // True from the model means this release asks for a still picture. Otherwise the release just
    // ended a selection step and the display is refreshed.
    if (Model.MouseUp(x, y, left, right))
        GetSimpleImageBtnClick();
    else
        ShowSelection();
}

void TRecScreenF::GetSimpleImageBtnClick() {
    TObj* part = Model.StillCapture(ParentObj);
    // Without a new part the window stays open with its picture and selection intact.
    if (!part) return;
    Image1->Shown = QImage();
    ResultObj = part;
    accept();
}

void TRecScreenF::CancelBtnClick() { reject(); }

void TRecScreenF::contextMenuEvent(QContextMenuEvent* e) {
    // Right clicks on the picture are handled by its mouse release, so the menu is limited to the
    // space around it. Both positions are in form coordinates.
    if (!Image1->geometry().contains(e->pos())) RecScreenPopupMenu->popup(e->globalPos());
}

void TRecScreenF::RecScreenStartBtnClick() {
    // Centred on the recorder at the size it opens with.
    StartF->adjustSize();
    const QRect outer = frameGeometry();
    StartF->move(outer.left() + (outer.width() - StartF->width()) / 2, outer.top() + (outer.height() - StartF->height()) / 2);
    if (StartAnswer()) {
        // The callback starts from a clean state, so a confirmation left from an earlier use
        // cannot start a recording.
        StartF->Confirmed = false;
        StartF->SetDefaultBtnClick();
        StartAnswer()(*StartF);
    } else {
        StartF->exec();
    }
    if (StartF->Confirmed)
        OKBtnClick();
    else
        reject();
}

void TRecScreenF::OKBtnClick() {
    const TRecStartSettings s = StartF->Settings();
    MouseBhnName = s.MouseBhn >= 1 ? StartF->MouseBhnComboBox->currentText().toStdString() : std::string();
    const TRect area = Model.Selection;
    const int width = area.Right - area.Left, height = area.Bottom - area.Top;
    // This and the next two checks return before any state is changed, so the window stays open
    // with nothing to undo. An inverted rectangle is refused as well as an empty one.
    if (width <= 0 || height <= 0) {
        ShowErrorBox("範囲のサイズが０です。");
        return;
    }
    TXRecInput input;
    if (!input.Ok()) {
        ShowErrorBox("PC画面を読み取ることが出来ません。");
        return;
    }
    if (input.ScreenDepth() <= 8) {
        ShowErrorBox("画面の色数が256色以下です。\r32000色以上の色数で行って下さい。");
        return;
    }
    if (!input.HasCursorShapes()) ShowInfoBox("ｶｰｿﾙ形状所得が出来ません。\rｶｰｿﾙ形状は、常に標準ｶｰｿﾙになります。\r");

    // From here on, each way out must reset this flag, the display name and Recording.
    SimState().SuppressMediaPlayback = 1;
    Recording = true;
    // The application's title says what the recording waits for; the windows' own titles come
    // back afterwards (a display name left set would stand after every window's title).
    const QString title = QGuiApplication::applicationDisplayName() == QCoreApplication::applicationName()
                              ? QString()
                              : QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8("[開始待ち(PrintScreen)]"));
    // The recorder leaves the screen (a hidden modal window would end its own loop).
    const QRect was = geometry();
    showNormal();
    move(-100000, y());
    QThread::msleep(1);
    QCoreApplication::processEvents();
    // Cleared after the pending events have run, so activation changes caused by moving the window
    // away do not count as the user's return.
    AppActivated = AppLeft = false;
    // QRect's right() and bottom() are inclusive while TRect's are exclusive, hence the + 1: a
    // window 1920 wide at 0 has right() 1919 and gives 1920.
    Model.WaitSettled(TRect{was.left(), was.top(), was.right() + 1, was.bottom() + 1});
    Image1->Shown = QImage();
    Model.Screen = TImg();
    Model.WindowList.clear();

    TObj* parent = ParentObj ? ParentObj : SimState().RootObj;
    // The recorded part is told to the document's listeners once, finished, after the recording.
    TObj* image = nullptr;
    {
        TNewParts untold(TNewParts::Untold);
        image = parent ? MakeKindPart(TKindRole::Picture, parent, "Image") : nullptr;
    }
    if (!image) {
        QGuiApplication::setApplicationDisplayName(title);
        SimState().SuppressMediaPlayback = 0;
        Recording = false;
        reject();
        return;
    }
    // Sound goes into "*RecSound" from the start of the recording on.
    TCaptureRing ring;
    std::unique_ptr<TVFile> recSound;
    TWaveFormat format;
    // Pump captures this by reference, so changing it here changes how sound is handled at the
    // next pump, during both the wait and the loop.
    bool recording = false;
    if (s.Sound > 0) {
        format = RecSoundFormat(s.Sound - 1);
        if (!ring.OpenDevice(format)) ShowErrorBox("録音デバイスが開けません。");
        recSound = std::make_unique<TVFile>(ContainerOf(image), "*RecSound");
        recSound->Clear();
    }
    // The returned counts are dropped. The calls matter just for their effect inside input, which
    // the wait then uses through io.
    for (int k = 0; k < rkKeyCount; ++k) input.Counts(TRecKey(k));

    TRecLoopIo io;
    io.Input = &input;
    io.Tick = [] { return HelperTick(); };
    io.Grab = [&input](uint8_t* frame) { return input.Grab(frame); };
    io.Pump = [&] {
        // Event processing keeps activation changes coming in while this function blocks. It also
        // lets Escape and close requests through, which the Recording flag turns away.
        QCoreApplication::processEvents();
        if (ring.IsOpen()) ring.ProcessPending(recording);
    };
    io.Activated = [this] { return AppActivated; };
    io.Info = [](const std::string& text) { ShowInfoBox(text); };
    WaitForStart(s, io);
    input.Counts(rkPrint);

    input.SetArea(area.Left, area.Top, width, height);
    TObj::SetSize(image, width, height);
    auto temp = std::make_unique<TVFile>(ContainerOf(image), "*TempData");
    temp->Clear();
    if (ring.IsOpen()) {
        // The order matters: waiting sound is dropped first, then the target is set, and then
        // keeping is switched on, so the stream starts with the recording.
        ring.ProcessPending(false); // what came in while waiting is not kept
        ring.SetTarget(recSound.get());
        recording = true;
    }
    QGuiApplication::setApplicationDisplayName(QString::fromUtf8("[録画停止]"));
    TRecLoop loop(s, io, width, height, input.FrameFormat());
    loop.Run(*temp, RecDiskLimit(App().TempDir));
    // Keeping is switched off and the target detached before the device closes, so nothing more is
    // written to recSound when it is read for the sound part.
    recording = false;
    ring.SetTarget(nullptr);
    ring.CloseDevice(false);

    QGuiApplication::setApplicationDisplayName(title);
    ShowProgressText("録画ﾃﾞｰﾀ処理中", true);
    {
        // Its patches, cursor, mouse and sound come with it.
        TNewParts batch;
        TellPartMade(image);
        // The builder keeps a reference to loop.Shapes, so loop must outlive it. The frame format
        // comes from the same input the loop used, so the stored rows are read as they were
        // written.
        TRecBuilder builder(image, area, input.FrameFormat(), loop.Shapes, s);
        builder.BuildRecordedObj(*temp);
        ShowProgressText("", false);
        temp->Clear();
        temp.reset();
        FinishRecordedObj(image, recSound.get(), format);
    }
    if (recSound) {
        // The stream object is released before its stream is deleted from the container; temp was
        // reset earlier for the same reason.
        recSound.reset();
        if (TPFile* c = ContainerOf(image)) c->DeleteStream("*RecSound");
    }
    if (TPFile* c = ContainerOf(image)) c->DeleteStream("*TempData");
    ResultObj = image;
    SimState().SuppressMediaPlayback = 0;
    Recording = false;
    accept();
}

void SetRecScreenAnswer(std::function<void(TRecScreenF&)> answer) { Answer() = std::move(answer); }
void SetRecScreenStartAnswer(std::function<void(TRecScreenStartF&)> answer) { StartAnswer() = std::move(answer); }

TObj* RunScreenRecorder(TObj* parent) {
    const std::string reason = ScreenUnreadableReason();
    if (!reason.empty()) {
        ShowErrorBox(reason);
        return nullptr;
    }
    // Built after the readability check, because the constructor already hides the program's
    // windows. They return when form is destroyed at the end of this function.
    TRecScreenF form(DesktopScreenSource());
    form.ParentObj = parent ? parent : SimState().RootObj;
    form.AreaComboBox->setCurrentIndex(raChosen);
    // Must come before the window is shown or the callback runs, since both work on the captured
    // screen and its selection.
    form.CaptureScreen();
    HoldRunForDialog(true);
    if (Answer()) {
        Answer()(form);
    } else {
        form.showMaximized();
        form.exec();
    }
    HoldRunForDialog(false);
    return form.ResultObj;
}
