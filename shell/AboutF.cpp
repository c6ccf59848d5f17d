// The information dialog of a running document and the document password panel.
#include "shell/AboutF.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "export/SaveExeFileF.h"
#include "model/Convert.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/StreamText.h"
#include "platform/TransparentWindow.h"
#include "shell/AppGlobals.h"
#include "shell/FileCommands.h"
#include "shell/MainForRun.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

const char* const kWrongPassword = "ﾊﾟｽﾜｰﾄﾞが正しくありません。";

// Strips bytes up to and including the space from the end. The unsigned cast matters where char is
// signed: UTF-8 bytes from 0x80 up would otherwise compare as negative and be cut off.
std::string RightTrim(std::string s) {
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
    return s;
}

std::string Trim(const std::string& s) {
    // For "  ab " b stops at 2 and RightTrim gets "ab ". For text of blanks only b reaches size(),
    // where substr still returns an empty string.
    size_t b = 0;
    while (b < s.size() && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    return RightTrim(s.substr(b));
}

QString Q(const char* text) {
    return QString::fromUtf8(text);
}

} // namespace

std::string ComputerName() {
    char name[1025] = {};
    // The last byte is held back from gethostname, so the zero-filled array stays terminated even
    // when a long name is cut. A failure gives an empty name.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

// Composes the text in UTF-8 and converts it as a whole to code page 932. If the conversion fails,
// the UTF-8 text is returned, so a caller can get either encoding.
std::string PasswordFileText(const std::string& computerName, const std::string& token) {
    const std::string utf8 = "このファイルはパスワード保存で作成されたテキストファイルです。\r\n"
                             "コンピュータ名：" + computerName + "\r\n" +
                             "パスワードデータ：" + token + "\r\n";
    std::string ansi;
    if (!Utf8ToCp932(utf8, ansi)) return utf8;
    return ansi;
}

// Builds both panels into one layout and leaves both hidden. ShowInfoPanel or ShowPasswordPanel
// has to run before exec(), or the dialog comes up without content.
TAboutF::TAboutF(QWidget* owner) : QDialog(owner) {
    setWindowTitle(Q("情報"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    // The information panel.
    AboutPanel = new QWidget(this);
    auto* info = new QVBoxLayout(AboutPanel);
    ObjNameEdit = new QLineEdit(AboutPanel);
    ObjNameEdit->setObjectName("ObjNameEdit");
    ObjNameEdit->installEventFilter(this);
    InfoMemo = new QPlainTextEdit(AboutPanel);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Memo1 = new QLabel(Q("終了はALT+F4や右ｸﾘｯｸﾒﾆｭｰ等でも\n行えます。枠なし表示中のﾄﾞﾗｯｸﾞや右\nﾄﾞﾗｯｸﾞはｳｨﾝﾄﾞｳ移動になります。"),
                       AboutPanel);
    SaveExeBtn = new QPushButton(Q("別名保存"), AboutPanel);
    AppCloseBtn = new QPushButton(Q("ｱﾌﾟﾘｹｰｼｮﾝ終了"), AboutPanel);
    OKButton = new QPushButton(Q("OK"), AboutPanel);
    for (QPushButton* b : {SaveExeBtn, AppCloseBtn, OKButton}) {
        // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a field would
        // then click one. Enter is handled in eventFilter instead.
        b->setAutoDefault(false);
        b->installEventFilter(this);
    }
    info->addWidget(ObjNameEdit);
    info->addWidget(InfoMemo, 1);
    auto* infoRow = new QHBoxLayout;
    infoRow->addWidget(Memo1, 1);
    auto* infoButtons = new QVBoxLayout;
    infoButtons->addWidget(SaveExeBtn);
    infoButtons->addWidget(AppCloseBtn);
    infoButtons->addWidget(OKButton);
    infoRow->addLayout(infoButtons);
    info->addLayout(infoRow);
    outer->addWidget(AboutPanel);
    // Each edit goes straight into the document's memo; OK only closes the dialog and there is
    // nothing to take back.
    connect(InfoMemo, &QPlainTextEdit::textChanged, this, [this] { InfoMemoChange(); });
    connect(SaveExeBtn, &QPushButton::clicked, this, [this] { SaveExeBtnClick(); });
    connect(AppCloseBtn, &QPushButton::clicked, this, [this] { AppCloseBtnClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { accept(); });

    // The password panel.
    PassWordPanel = new QWidget(this);
    auto* pw = new QVBoxLayout(PassWordPanel);
    pw->addWidget(new QLabel(Q("このﾌｧｲﾙには、ﾊﾟｽﾜｰﾄﾞが設定されています"), PassWordPanel));
    pw->addWidget(new QLabel(Q("正しいﾊﾟｽﾜｰﾄﾞを入力しOKﾎﾞﾀﾝを押して下さい"), PassWordPanel));
    MaskEdit1 = new QLineEdit(PassWordPanel);
    MaskEdit1->setObjectName("MaskEdit1");
    MaskEdit1->setEchoMode(QLineEdit::Password);
    MaskEdit1->setAttribute(Qt::WA_InputMethodEnabled, false);
    MaskEdit1->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    MaskEdit1->installEventFilter(this);
    pw->addWidget(MaskEdit1);
    SavePasswordTextCBox = new QCheckBox(Q("ﾃｷｽﾄﾌｧｲﾙに保存して次回から参照する"), PassWordPanel);
    SavePasswordTextCBox->setChecked(true);
    pw->addWidget(SavePasswordTextCBox);
    auto* pwButtons = new QHBoxLayout;
    PasswordOkBtn = new QPushButton(Q("OK"), PassWordPanel);
    PasswordOkBtn->setEnabled(false);
    CancleBtn = new QPushButton(Q("ｷｬﾝｾﾙ"), PassWordPanel);
    for (QPushButton* b : {PasswordOkBtn, CancleBtn}) b->setAutoDefault(false);
    pwButtons->addStretch(1);
    pwButtons->addWidget(PasswordOkBtn);
    pwButtons->addWidget(CancleBtn);
    pw->addLayout(pwButtons);
    outer->addWidget(PassWordPanel);
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this] { MaskEdit1Change(); });
    connect(PasswordOkBtn, &QPushButton::clicked, this, [this] { PasswordOkBtnClick(); });
    connect(CancleBtn, &QPushButton::clicked, this, [this] { reject(); });

    AboutPanel->hide();
    PassWordPanel->hide();
}

// Shows one panel and hides and disables the other. Hidden widgets take no room in the layout, so
// adjustSize() then fits the dialog to the panel shown.
void TAboutF::ShowPanel(QWidget* panel) {
    for (QWidget* p : {AboutPanel, PassWordPanel}) {
        p->setEnabled(p == panel);
        p->setVisible(p == panel);
    }
    adjustSize();
}

void TAboutF::ShowInfoPanel(TObj* root, bool canSaveExe) {
    Root = root;
    setWindowTitle(Q("ｱﾌﾟﾘｹｰｼｮﾝ情報"));
    {
        // Filling the memo must not run InfoMemoChange. The editor turns CR LF into LF, so a memo
        // "a\r\nb" would come back different and mark the document as changed without any typing.
        const QSignalBlocker quiet(InfoMemo);
        ObjNameEdit->setText(root ? QString::fromStdString(root->Name) : QString());
        InfoMemo->setPlainText(root ? QString::fromStdString(root->Memo) : QString());
    }
    // Measured from the fixed font set in the constructor: a tab is two characters wide.
    InfoMemo->setTabStopDistance(2 * InfoMemo->fontMetrics().averageCharWidth());
    SaveExeBtn->setVisible(canSaveExe);
    ShowPanel(AboutPanel);
    // With the focus here, F1 closes the dialog at once through eventFilter.
    OKButton->setFocus();
}

void TAboutF::ShowPasswordPanel(TPFile* container, const std::string& passwordFile) {
    Container = container;
    PasswordFilePath = passwordFile;
    PasswordAccepted = 0;
    WrongAnswers = 0;
    MaskEdit1->clear();
    // Called directly because clear() sends no textChanged when the field is already empty, while
    // the button's state also depends on the container just set.
    MaskEdit1Change();
    ShowPanel(PassWordPanel);
    MaskEdit1->setFocus();
}

void TAboutF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // exec() shows the dialog and so passes here; the flag means something only after exec() has
    // returned.
    CloseApplication = 0;
    PlaceNearCursor(this, false);
}

bool TAboutF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, e);
    const int key = static_cast<QKeyEvent*>(e)->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (watched == ObjNameEdit && enter) {
        // Enter renames and never closes the dialog.
        ObjNameEditEnter();
        return true;
    }
    if (watched == MaskEdit1 && enter) {
        // Enter obeys the button's state, so an empty answer is ignored unless the stored password
        // is empty. The key is consumed in both cases and does not reach the dialog.
        if (PasswordOkBtn->isEnabled()) PasswordOkBtnClick();
        return true;
    }
    // F1 acts as OK only while one of these three buttons has the focus; in the edit fields it
    // passes on.
    if (key == Qt::Key_F1 && (watched == OKButton || watched == AppCloseBtn || watched == SaveExeBtn)) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

// ---------------------------------------------------------------------------------------------
// Information panel

void TAboutF::InfoMemoChange() {
    // Root stays null while the dialog is used for the password only.
    if (!Root) return;
    const std::string text = InfoMemo->toPlainText().toStdString();
    // A difference in trailing blanks or line ends is no change: "abc" against "abc\n" leaves memo
    // and modified state alone. Once something else differs, the text is stored untrimmed.
    if (RightTrim(text) == RightTrim(Root->Memo)) return;
    Root->Memo = text;
    TObj::SetModified(Root, kAllChanged);
    MainForm().RequestUpdate();
    MainForm().RefreshCaption();
}

void TAboutF::ObjNameEditEnter() {
    if (!Root) return;
    const std::string typed = Trim(ObjNameEdit->text().toStdString());
    if (typed == Root->Name) return;
    // The name is validated first and made unique afterwards, so uniqueness is decided on the
    // validated spelling and not on the typed one.
    std::string name = ValidateObjName(typed, true);
    name = TObj::MakeUniqueName(Root, name, false);
    TObj::Rename(Root, name, true);
    {
        const QSignalBlocker quiet(ObjNameEdit);
        // Validation or the uniqueness step may have altered the typed name, so the field is
        // filled again from the document.
        ObjNameEdit->setText(QString::fromStdString(Root->Name));
    }
    MainForm().RequestUpdate();
    MainForm().RefreshCaption();
}

void TAboutF::SaveExeBtnClick() {
    const std::string doc = App().DocPath;
    const std::string folder = fs::path(doc).parent_path().string();
    // Numbered names not yet used in the folder the dialog starts in.
    const std::string name = NumberedExeName(doc, [&folder](const std::string& n) {
        // With an error_code exists() does not throw; a path that cannot be examined counts as
        // unused.
        std::error_code ec;
        return fs::exists(folder.empty() ? fs::path(n) : fs::path(folder) / n, ec);
    });
    TFileDlgRequest r;
    r.save = true;
    r.defaultExt = "exe";
    r.fileName = name;
    r.title = "実行形式保存 (単体で動作するｱﾌﾟﾘｹｰｼｮﾝ実行形式）";
    r.filter = "実行形式ﾌｧｲﾙ (*.exe)|*.exe";
    r.folder = folder;
    r.overwritePrompt = true;
    std::string path;
    // Cancelling skips the export, but accept() below still closes the information dialog.
    if (DialogHost().FileDialog(r, path) && !path.empty()) {
        TMainForRunF* form = AppGlobals().MainForRunF;
        // The last argument is false only when a main form exists and its BorderStyle is 2.
        ShowSaveExeDialog(Root, path, AppGlobals().RunTimeOnly != 0, !form || form->BorderStyle != 2);
    }
    accept();
}

void TAboutF::AppCloseBtnClick() {
    // Only records the choice. ShowAboutDialog reads it after the modal loop and closes the main
    // window itself.
    CloseApplication = 1;
    accept();
}

// ---------------------------------------------------------------------------------------------
// Password panel

void TAboutF::MaskEdit1Change() {
    // The button never tells whether the text is right: it only needs an answer. A document
    // whose stored password is empty takes the empty answer.
    const bool storedEmpty = !Container || !Container->HasPassword();
    // Without a container the button is enabled as well, but PasswordOkBtnClick then counts the
    // answer as wrong.
    PasswordOkBtn->setEnabled(!MaskEdit1->text().isEmpty() || storedEmpty);
}

void TAboutF::PasswordOkBtnClick() {
    const std::string typed = MaskEdit1->text().toStdString();
    if (!Container || !Container->CheckPassword(typed)) {
        // Clearing sends textChanged, so MaskEdit1Change disables the button again unless the
        // stored password is empty.
        MaskEdit1->clear();
        // Answers one and two bring the warning and another try; the third makes the count 3 and
        // rejects without a warning, leaving PasswordAccepted at 0.
        if (++WrongAnswers >= kMaxWrongAnswers) {
            reject();
            return;
        }
        ShowWarningBox(kWrongPassword);
        MaskEdit1->setFocus();
        return;
    }
    // Set before the file is written: a failed save only warns, and the password still counts as
    // accepted.
    PasswordAccepted = 1;
    if (SavePasswordTextCBox->isChecked() && !WritePasswordFile())
        ShowWarningBox("ﾃｷｽﾄﾌｧｲﾙへの保存が出来ません。\n" + PasswordFilePath + "\n\n" +
                       "ﾊﾟｽﾜｰﾄﾞの保存は行われませんでした。");
    accept();
}

bool TAboutF::WritePasswordFile() {
    if (PasswordFilePath.empty() || !Container) return false;
    // The token comes from the password hash in the container's header, not from the typed text.
    const std::string token = PasswordFileToken(HeaderPasswordHash(*Container));
    // Has to come before the stream is opened, because opening truncates a file that already
    // exists.
    if (token.empty()) return false;
    std::ofstream out(PasswordFilePath, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << PasswordFileText(ComputerName(), token);
    // Closing flushes the buffer, so a write error that appears only then still shows in the
    // returned state.
    out.close();
    return bool(out);
}

bool AskDocumentPassword(const std::string& caption, TPFile* container, const std::string& passwordFile) {
    TAboutF dialog(nullptr);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.ShowPasswordPanel(container, passwordFile);
    dialog.exec();
    // The flag decides, not exec()'s result: Cancel, closing the window and the third wrong answer
    // all leave it 0.
    return dialog.PasswordAccepted != 0;
}

// ---------------------------------------------------------------------------------------------
// Command 35

void TMainForRunF::ShowAboutDialog() {
    auto* dialog = new TAboutF(this);
    // Bit 28 of the run-window word forbids saving and dropping.
    dialog->ShowInfoPanel(Root, !(RunWindowFlags & (1u << 28)));
    DropTopmost();
    dialog->exec();
    RestoreTopmost();
    // Copied out first, since the dialog is deleted before the main window is closed.
    const bool close = dialog->CloseApplication != 0;
    delete dialog;
    if (close) {
        // close() handles the close event before it returns, so the flag must be cleared ahead of
        // the call.
        ConfirmExit = 0;
        this->close();
    }
}
