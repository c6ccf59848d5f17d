// The one-line input dialog: a prompt, an edit and OK / ｷｬﾝｾﾙ. A new instance for each use,
// owned by the main form; InputTextDialog (model/InputDlg.h) drives it.
#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QLineEdit;
class QPushButton;

class TInputDlgF : public QDialog {
    Q_OBJECT
  public:
    explicit TInputDlgF(QWidget* owner = nullptr);

    QPlainTextEdit* Memo1;
    QLineEdit* NewValEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // The initial text; replaced by the entered text on OK.
    QString ValueText;
    // The prompt shown in Memo1.
    QString Prompt;

    // Caption, initial text (shown all selected) and prompt.
    void Setup(const QString& caption, const QString& initialText, const QString& prompt);

    // OK or Enter in the edit: take the edit's text and close.
    void OKBtnClick();
    // Cancel or Esc: the edit gets the initial text back and the dialog closes.
    void CancelBtnClick();

  protected:
    void reject() override;
    void showEvent(QShowEvent* e) override;
};
