/*
 * Builds a fixed-size dialog with a read-only prompt, one edit and two buttons, and keeps its
 * value in ValueText. Setup fills in the texts. OK and Enter store the edit's text in ValueText
 * and accept; Cancel and Esc put ValueText back into the edit and reject, so the two agree after
 * either way out.
 */
#include "platform/InputDlgF.h"

#include "platform/WindowHelpers.h"

#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>

TInputDlgF::TInputDlgF(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("InputDlgF"));
    // CustomizeWindowHint turns off the default title bar buttons, so only the title is asked for.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setFixedSize(291, 103);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(11, 11, 271, 13);
    Memo1->setReadOnly(true);
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo1->document()->setDocumentMargin(0);
    QPalette pal = Memo1->palette();
    // Gives the memo the button colour as its background, so that it looks like a label on the
    // form.
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    Memo1->setPalette(pal);

    NewValEdit = new QLineEdit(this);
    NewValEdit->setObjectName(QStringLiteral("NewValEdit"));
    NewValEdit->setGeometry(40, 36, 201, 24);
    QFont f(QStringLiteral("ＭＳ ゴシック"));
    f.setPixelSize(16);
    f.setBold(true);
    f.setFixedPitch(true);
    f.setStyleHint(QFont::TypeWriter);
    NewValEdit->setFont(f);
    SetHint(NewValEdit, "値を入力して下さい。");

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setGeometry(70, 72, 68, 23);
    // With autoDefault on, Enter in the edit would also press a button through QDialog, on top of
    // returnPressed.
    OKBtn->setAutoDefault(false);
    SetHint(OKBtn, "OKボタン");

    CancelBtn = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setGeometry(150, 72, 68, 23);
    CancelBtn->setAutoDefault(false);
    SetHint(CancelBtn, "ｷｬﾝｾﾙボタン");

    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    // Enter in the edit is OK; the key goes no further.
    connect(NewValEdit, &QLineEdit::returnPressed, this, [this] { OKBtnClick(); });
}

void TInputDlgF::Setup(const QString& caption, const QString& initialText, const QString& prompt) {
    setWindowTitle(caption);
    ValueText = initialText;
    NewValEdit->setText(initialText);
    NewValEdit->selectAll();
    Prompt = prompt;
    Memo1->setPlainText(prompt);
}

void TInputDlgF::OKBtnClick() {
    ValueText = NewValEdit->text();
    done(QDialog::Accepted);
}

void TInputDlgF::CancelBtnClick() {
    NewValEdit->setText(ValueText);
    done(QDialog::Rejected);
}

// QDialog calls reject() for Esc; this override restores the edit as the button does.
// CancelBtnClick ends in done(), so it does not call back into reject().
void TInputDlgF::reject() {
    CancelBtnClick();
}

void TInputDlgF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    NewValEdit->setFocus();
}
