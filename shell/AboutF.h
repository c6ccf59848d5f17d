// The small stay-on-top dialog of a running document with two panels: the information panel
// (rename the document, edit its memo, save it as a standalone program, end the program) and
// the password panel that asks for a document's password before the document is shown.
#pragma once

#include <QDialog>

#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
class TObj;
class TPFile;

class TAboutF : public QDialog {
    Q_OBJECT
  public:
    explicit TAboutF(QWidget* owner);

    // The information panel for root; canSaveExe shows the save button.
    void ShowInfoPanel(TObj* root, bool canSaveExe);
    // The password panel for the document of container: the typed text is checked against the
    // container's stored password; an accepted password may be remembered in passwordFile.
    void ShowPasswordPanel(TPFile* container, const std::string& passwordFile);

    // Set when the right password was entered.
    uint8_t PasswordAccepted = 0;
    // Set by the "ｱﾌﾟﾘｹｰｼｮﾝ終了" button; cleared each time the dialog is shown.
    uint8_t CloseApplication = 0;
    // Wrong answers so far; the third one closes the dialog as a refusal.
    int WrongAnswers = 0;
    static constexpr int kMaxWrongAnswers = 3;

    // Handlers (public so that a test drives the dialog without showing it).
    void InfoMemoChange();
    void ObjNameEditEnter();
    void SaveExeBtnClick();
    void AppCloseBtnClick();
    void MaskEdit1Change();
    void PasswordOkBtnClick();

    QWidget* AboutPanel = nullptr;
    QLineEdit* ObjNameEdit = nullptr;
    QPlainTextEdit* InfoMemo = nullptr;
    QLabel* Memo1 = nullptr;
    QPushButton* SaveExeBtn = nullptr;
    QPushButton* AppCloseBtn = nullptr;
    QPushButton* OKButton = nullptr;

    QWidget* PassWordPanel = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QCheckBox* SavePasswordTextCBox = nullptr;
    QPushButton* PasswordOkBtn = nullptr;
    QPushButton* CancleBtn = nullptr;

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

  private:
    void ShowPanel(QWidget* panel);
    bool WritePasswordFile();
    TObj* Root = nullptr;
    TPFile* Container = nullptr;
    std::string PasswordFilePath;
};

// The password file's three lines (CR LF each) for this computer's name and a token, as the
// system's ANSI code page writes them.
std::string PasswordFileText(const std::string& computerName, const std::string& token);
// This computer's name (at most 1024 characters).
std::string ComputerName();

// The start-up's password question: the password panel, shown modally; true when the right
// password was given.
bool AskDocumentPassword(const std::string& caption, TPFile* container, const std::string& passwordFile);
