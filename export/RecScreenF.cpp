// The screen recorder window.
#include "export/RecScreenF.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/ScreenGrab.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Progress.h"

namespace {

std::function<void(TRecScreenF&)>& Answer() {
    static std::function<void(TRecScreenF&)> answer;
    return answer;
}

const char* const kPictureHint =
    "取り込み範囲の選択\nﾄﾞﾗｯｸﾞかｳｨﾝﾄﾞｳｸﾘｯｸで範囲を選択します。右ｸﾘｯｸや取り込みﾎﾞﾀﾝで取り込みを行います。"
    "ｳｨﾝﾄﾞｳ選択中にもう一度ｸﾘｯｸするとｳｨﾝﾄﾞｳの内側領域を選択します。\n\n画面サイズの選択で全画面等の範囲指定も可能です。"
    "ｳｨﾝﾄﾞｳ選択中に画面サイズを選択することでｳｨﾝﾄﾞｳのサイズ変更も可能です。";

} // namespace

// The frozen screen with the selection frame; mouse events go to the recorder.
class TRecPicture : public QWidget {
  public:
    explicit TRecPicture(TRecScreenF& f) : Form(f) { setToolTip(QString::fromUtf8(kPictureHint)); }
    QImage Shown;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!Shown.isNull()) p.drawImage(rect(), Shown);
        const TRect& s = Form.Model.Selection;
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
    // Recording with cursor, mouse and sound is not part of this program yet.
    RecScreenStartBtn->setEnabled(false);
    CancelBtn = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"));
    for (QWidget* w : std::initializer_list<QWidget*>{label, AreaComboBox, GetSimpleImageBtn, RecScreenStartBtn, CancelBtn})
        row->addWidget(w);
    row->addStretch();
    v->addLayout(row);
    Image1 = new TRecPicture(*this);
    v->addWidget(Image1, 1);
    connect(AreaComboBox, qOverload<int>(&QComboBox::activated), this, [this] { AreaComboBoxChange(); });
    connect(GetSimpleImageBtn, &QPushButton::clicked, this, [this] { GetSimpleImageBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // The program's own windows leave the screen while it is read.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->isVisible()) {
            HiddenForms.push_back({w, w->geometry()});
            w->hide();
            w->move(w->x() - 30000, w->y());
        }
}

TRecScreenF::~TRecScreenF() {
    for (auto& [w, g] : HiddenForms) {
        w->setGeometry(g);
        w->show();
    }
}

void TRecScreenF::ShowSelection() {
    setWindowTitle(QString::fromStdString(Model.Caption()));
    AreaComboBox->setCurrentIndex(Model.Area);
    Image1->update();
}

void TRecScreenF::CaptureScreen() {
    Model.CaptureScreen(TRect{});
    const TImg& s = Model.Screen;
    Image1->Shown = s.IsEmpty() ? QImage()
                                : QImage(reinterpret_cast<const uchar*>(s.Pixels), s.Width, s.Height, s.Width * 4,
                                         QImage::Format_ARGB32).copy();
    FormResize();
    ShowSelection();
}

void TRecScreenF::FormResize() {
    const TImg& s = Model.Screen;
    if (s.IsEmpty() || Image1->width() <= 0 || Image1->height() <= 0) return;
    Model.ScaleX = double(Image1->width()) / s.Width;
    Model.ScaleY = double(Image1->height()) / s.Height;
    Image1->update();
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
    if (Model.MouseUp(x, y, left, right))
        GetSimpleImageBtnClick();
    else
        ShowSelection();
}

void TRecScreenF::GetSimpleImageBtnClick() {
    TObj* part = Model.StillCapture(ParentObj);
    if (!part) return;
    Image1->Shown = QImage();
    ResultObj = part;
    accept();
}

void TRecScreenF::CancelBtnClick() { reject(); }

void SetRecScreenAnswer(std::function<void(TRecScreenF&)> answer) { Answer() = std::move(answer); }

TObj* RunScreenRecorder(TObj* parent) {
    const std::string reason = ScreenUnreadableReason();
    if (!reason.empty()) {
        ShowErrorBox(reason);
        return nullptr;
    }
    TRecScreenF form(DesktopScreenSource());
    form.ParentObj = parent ? parent : SimState().RootObj;
    form.AreaComboBox->setCurrentIndex(raChosen);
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
