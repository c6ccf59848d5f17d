/*
 * A small fixed-size progress dialog that holds no work logic: its caller sets the caption, label,
 * bar and cancel button through the setters. A click on the button only disables it, so a caller
 * that had enabled it learns of the cancel when CancelEnabled turns false. That needs the event
 * loop to run during the work, or the click is not delivered.
 */
#include "platform/ProgressF.h"

#include "platform/WindowHelpers.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

TProgressF::TProgressF(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgressF"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(247, 95);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(16, 8, 217, 12);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(40, 32, 169, 25);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    SetHint(ProgressBar1, "おおよその進行具合を示します。");

    CancelBtn = new QPushButton(QStringLiteral("中断"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(88, 64, 75, 25);
    // Otherwise Enter in the dialog could press the button, as QDialog makes its push buttons
    // auto-default.
    CancelBtn->setAutoDefault(false);
    CancelBtn->setEnabled(false);
    CancelBtn->setVisible(false);
    SetHint(CancelBtn, "キャンセルボタン\\n処理を中断します。ボタンを押してから実際に中断されるまでに"
                       "時間がかかる場合もあります。");
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
}

void TProgressF::CancelBtnClick() {
    CancelBtn->setEnabled(false);
}

void TProgressF::ShowForm() {
    show();
}

void TProgressF::HideForm() {
    hide();
}

void TProgressF::SetCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

std::string TProgressF::LabelText() {
    return Label1->text().toStdString();
}

void TProgressF::SetLabelText(const std::string& text) {
    Label1->setText(QString::fromStdString(text));
}

void TProgressF::RepaintLabel() {
    // Paints at once instead of queuing an update, so new text shows even while the caller keeps
    // the event loop waiting.
    Label1->repaint();
}

void TProgressF::SetBarPosition(int position) {
    // QProgressBar ignores values outside 0 to 100: 101 leaves the bar where it was.
    ProgressBar1->setValue(position);
}

void TProgressF::CenterOnScreen() {
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect g = s->geometry();
    // Adding the screen's left and top keeps this right on a second monitor. On a 1920 pixel wide
    // screen starting at 0, the 247 pixel form lands at x = 836.
    move(g.left() + (g.width() - width()) / 2, g.top() + (g.height() - height()) / 2);
}

void TProgressF::SetFormHeight(int height) {
    // setFixedSize excludes the window frame, so kFrameHeight is taken off the given height.
    setFixedSize(247, height - kFrameHeight);
}

bool TProgressF::CancelVisible() {
    // The button's isVisible() would be false whenever the form is hidden, so the requested state
    // is kept separately.
    return CancelShown;
}

bool TProgressF::CancelEnabled() {
    return CancelBtn->isEnabled();
}

void TProgressF::SetCancelVisible(bool on) {
    CancelShown = on;
    CancelBtn->setVisible(on);
}

void TProgressF::SetCancelEnabled(bool on) {
    CancelBtn->setEnabled(on);
}

void TProgressF::CaptureToCancel() {
    SetAppCapture(CancelBtn);
}

void TProgressF::CaptureToForm() {
    SetAppCapture(this);
}

// Esc is the cancel button; it never closes the form.
void TProgressF::reject() {
    // click() runs CancelBtnClick, which disables the button, so a second Esc does nothing.
    // QDialog::reject is not called, as it would hide the form.
    if (CancelShown && CancelBtn->isEnabled()) CancelBtn->click();
}

// The form has no close box; only the helper module hides it.
void TProgressF::closeEvent(QCloseEvent* e) {
    e->ignore();
}

void TProgressF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
}
