// The HTML export dialog.
#include "export/SaveHTMLFileF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QAbstractItemView>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QCoreApplication>

#include <filesystem>
#include <memory>

#include "export/DeleteSelectFileF.h"
#include "export/HtmlIndex.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"

namespace {

// Q and S both convert through UTF-8, so Japanese text passes unchanged from the settings into the
// widgets and back.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The applet page runs from the archive that has to lie beside the program; without it only the
// still-picture page works, so the standard options choose that one.
bool AppletArchiveBesideProgram() {
    // An unknown program path counts as "no archive". For a program "/opt/x/prog" the file looked
    // for is "/opt/x/vevarizi.jar", and the error code form makes a failed lookup return false
    // instead of throwing.
    const std::string program = RunningProgramPath();
    if (program.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::path(program).parent_path() / "vevarizi.jar", ec);
}
std::string S(const QString& s) { return s.toStdString(); }

// Enter selects the whole text of the edit and goes no further.
class TEnterSelects : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                if (auto* edit = qobject_cast<QLineEdit*>(o)) edit->selectAll();
                // Returning true consumes the key. Otherwise Enter in an edit would travel up to
                // the dialog and press the default OK button, starting the export.
                return true;
            }
        }
        return false;
    }
};

// The function that stands in for the user when set; while it is empty, ShowSaveHtmlDialog runs
// the dialog normally. Held in a function so that it exists at first use.
std::function<void(TSaveHTMLFileF&)>& Answer() {
    static std::function<void(TSaveHTMLFileF&)> answer;
    return answer;
}

// The one dialog, built on the first show and reused after that. Whatever belongs to a single call
// must therefore be set again each time.
std::unique_ptr<TSaveHTMLFileF>& Instance() {
    static std::unique_ptr<TSaveHTMLFileF> form;
    return form;
}

} // namespace

TSaveHTMLFileF::TSaveHTMLFileF(QWidget* parent) : QDialog(parent) {
    // With CustomizeWindowHint only the listed decorations are requested, so no close button is
    // asked for and the dialog is left through its own buttons or keys.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    // One filter object serves all the edits; as a child of the dialog it lives as long as they
    // do.
    auto* enter = new TEnterSelects(this);
    // A maxLen of 0 keeps Qt's own length limit. The widgets made here have no parent yet; the
    // layouts below hand them to the dialog, which then owns them.
    auto edit = [&](int maxLen = 0) {
        auto* e = new QLineEdit;
        if (maxLen) e->setMaxLength(maxLen);
        e->installEventFilter(enter);
        return e;
    };
    auto box = [](const char* text) { return new QCheckBox(QString::fromUtf8(text)); };
    PageTitleEdit = edit();
    IndexTitleEdit = edit();
    // Made without the filter, so Enter is not swallowed here.
    AppletNameEdit = new QLineEdit;
    WidthEdit = edit();
    HeightEdit = edit();
    PassWordEdit = edit(31);
    PassWordEdit->setEchoMode(QLineEdit::Password);
    auto swatch = [] {
        auto* b = new QPushButton;
        b->setFixedSize(40, 22);
        // Pressing a swatch does not take the keyboard focus away from the field being edited.
        b->setFocusPolicy(Qt::NoFocus);
        return b;
    };
    BkColorShape = swatch();
    BkColorShape2 = swatch();
    PageMemo = new QPlainTextEdit;
    IndexMemo = new QPlainTextEdit;
    PageMemo->setMaximumHeight(60);
    IndexMemo->setMaximumHeight(60);
    PageTitleCBox = box("ﾀｲﾄﾙとｺﾒﾝﾄ（説明）を表示する");
    UseAppletCBox = box("Javaｱﾌﾟﾚｯﾄを使った動くﾍﾟｰｼﾞとして作成");
    PageBtnCBox = box("ﾍﾟｰｼﾞﾎﾞﾀﾝ");
    QVBtnCBox = box("白板");
    LoadSaveBtnCBox = box("読込・保存");
    AddLinkCBox = box("新しいｱﾄﾞﾚｽに更新");
    AddLinkConfirmCBox = box("ｱﾄﾞﾚｽ更新の確認");
    LinkToIndexCBox = box("目次へ戻るﾘﾝｸ");
    LinkToJPGBhnFileCBox = box("部品ﾌｧｲﾙへのﾘﾝｸ");
    IndexTitleCBox = box("目次のﾀｲﾄﾙとﾃｷｽﾄを表示する");
    IndexLinkCBox = box("[ 目次種類 ]　と ﾘﾝｸを表示する");
    UseCommentIndexCBox = box("目次に各ﾍﾟｰｼﾞのｺﾒﾝﾄ(説明)を含める");
    HintDispCheckBox = box("ﾋﾝﾄをｽﾃｰﾀｽﾊﾞｰに表示する");
    DisableSpaceKeyCBox = box("ｽﾍﾟｰｽｷｰ等でのﾍﾟｰｼﾞ変更を禁止");
    UsePassWordCBox = box("ﾊﾟｽﾜｰﾄﾞを設定");
    OpenAfterSaveCheckBox = box("保存後にHTMLﾌｧｲﾙ保存先ﾌｫﾙﾀﾞを開く");
    IndexFileSelectCBox = new QComboBox;
    // The settings store the position in the list (IndexChoice 0 to 2), not the text, so
    // reordering the items would change the meaning of saved settings.
    IndexFileSelectCBox->addItems({QString::fromUtf8("index.html（日時順）,index2（名前）"),
                                   QString::fromUtf8("index.html（名前順）,index2（日時）"),
                                   QString::fromUtf8("保存なし、indexﾃｷｽﾄのみを出力")});
    WidthComboBox = new QComboBox;
    HeightComboBox = new QComboBox;
    // Both lists share the positions 0 actual size, 1 pixels, 2 percent. SizeComboChange and
    // FromSettings test these numbers directly.
    for (QComboBox* c : {WidthComboBox, HeightComboBox})
        c->addItems({QString::fromUtf8("実ｻｲｽﾞ(１倍)"), QString::fromUtf8("ﾋﾟｸｾﾙを指定"), QString::fromUtf8("％を指定")});
    PreLoadComboBox = new QComboBox;
    // PreLoad is likewise stored as the position in this list, 0 for automatic up to 6 for the
    // maximum.
    PreLoadComboBox->addItems({QString::fromUtf8("自動"), "16M", "32M", "64M", "128M", "256M", QString::fromUtf8("最大")});
    CompTrackBar = new QSlider(Qt::Horizontal);
    // 0 lies at the label for high quality on the left, 10 at the label for high compression on
    // the right.
    CompTrackBar->setRange(0, 10);
    ParamListEditor = new QTableWidget(0, 2);
    ParamListEditor->setHorizontalHeaderLabels({QString::fromUtf8("変数名 (Name)"), QString::fromUtf8("値 (Value)")});
    ParamListEditor->horizontalHeader()->setStretchLastSection(true);
    ParamListEditor->setMaximumHeight(120);
    OkBtn = new QPushButton("OK");
    CancelBtn = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"));
    SetDefaultBtn = new QPushButton(QString::fromUtf8("標準設定"));
    SetMinBtn = new QPushButton(QString::fromUtf8("最小設定"));
    DeleteHTMLFileBtn = new QPushButton(QString::fromUtf8("HTMLﾌｧｲﾙの削除"));
    OkBtn->setDefault(true);

    auto* v = new QVBoxLayout(this);
    auto* pageBox = new QGroupBox(QString::fromUtf8("ﾍﾟｰｼﾞ"));
    {
        auto* g = new QGridLayout(pageBox);
        g->addWidget(new QLabel(QString::fromUtf8("ﾀｲﾄﾙ")), 0, 0);
        g->addWidget(PageTitleEdit, 0, 1, 1, 3);
        g->addWidget(new QLabel(QString::fromUtf8("ｺﾒﾝﾄ\n(説明)")), 1, 0);
        g->addWidget(PageMemo, 1, 1, 1, 3);
        g->addWidget(PageTitleCBox, 2, 0, 1, 2);
        g->addWidget(UseAppletCBox, 2, 2, 1, 2);
        g->addWidget(PageBtnCBox, 3, 0);
        g->addWidget(LinkToIndexCBox, 3, 1);
        g->addWidget(LinkToJPGBhnFileCBox, 3, 2);
        g->addWidget(new QLabel(QString::fromUtf8("背景色")), 4, 0);
        g->addWidget(BkColorShape, 4, 1);
        g->addWidget(new QLabel(QString::fromUtf8("目次画像背景")), 4, 2);
        g->addWidget(BkColorShape2, 4, 3);
        g->addWidget(new QLabel(QString::fromUtf8("高品質")), 5, 0);
        g->addWidget(CompTrackBar, 5, 1, 1, 2);
        g->addWidget(new QLabel(QString::fromUtf8("高圧縮")), 5, 3);
    }
    v->addWidget(pageBox);
    GroupBoxApplet = new QGroupBox(QString::fromUtf8("アプレット"));
    {
        auto* g = new QGridLayout(GroupBoxApplet);
        // These two labels are members because UseAppletCBoxClick changes their wording between
        // applet and still picture.
        Label4 = new QLabel(QString::fromUtf8("ｱﾌﾟﾚｯﾄ幅"));
        Label5 = new QLabel(QString::fromUtf8("ｱﾌﾟﾚｯﾄ高さ"));
        g->addWidget(new QLabel(QString::fromUtf8("ｱﾌﾟﾚｯﾄ名")), 0, 0);
        g->addWidget(AppletNameEdit, 0, 1);
        g->addWidget(new QLabel(QString::fromUtf8("先読み")), 0, 2);
        g->addWidget(PreLoadComboBox, 0, 3);
        g->addWidget(Label4, 1, 0);
        g->addWidget(WidthComboBox, 1, 1);
        g->addWidget(WidthEdit, 1, 2);
        g->addWidget(Label5, 2, 0);
        g->addWidget(HeightComboBox, 2, 1);
        g->addWidget(HeightEdit, 2, 2);
        g->addWidget(QVBtnCBox, 3, 0);
        g->addWidget(LoadSaveBtnCBox, 3, 1);
        g->addWidget(AddLinkCBox, 3, 2);
        g->addWidget(AddLinkConfirmCBox, 3, 3);
        g->addWidget(HintDispCheckBox, 4, 0, 1, 2);
        g->addWidget(DisableSpaceKeyCBox, 4, 2, 1, 2);
        g->addWidget(UsePassWordCBox, 5, 0);
        g->addWidget(PassWordEdit, 5, 1);
        g->addWidget(ParamListEditor, 6, 0, 1, 4);
    }
    v->addWidget(GroupBoxApplet);
    auto* indexBox = new QGroupBox(QString::fromUtf8("目次"));
    {
        auto* g = new QGridLayout(indexBox);
        g->addWidget(IndexFileSelectCBox, 0, 0, 1, 2);
        g->addWidget(new QLabel(QString::fromUtf8("ﾀｲﾄﾙ")), 1, 0);
        g->addWidget(IndexTitleEdit, 1, 1);
        g->addWidget(new QLabel(QString::fromUtf8("ﾃｷｽﾄ")), 2, 0);
        g->addWidget(IndexMemo, 2, 1);
        g->addWidget(IndexTitleCBox, 3, 0, 1, 2);
        g->addWidget(IndexLinkCBox, 4, 0, 1, 2);
        g->addWidget(UseCommentIndexCBox, 5, 0, 1, 2);
    }
    v->addWidget(indexBox);
    v->addWidget(OpenAfterSaveCheckBox);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {OkBtn, CancelBtn, SetDefaultBtn, SetMinBtn, DeleteHTMLFileBtn}) row->addWidget(b);
    v->addLayout(row);

    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(SetDefaultBtn, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(false); });
    connect(SetMinBtn, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(true); });
    connect(DeleteHTMLFileBtn, &QPushButton::clicked, this, [this] { DeleteHTMLFileBtnClick(); });
    // toggled also fires when code changes the box, so FromSettings can trigger this handler.
    connect(UseAppletCBox, &QCheckBox::toggled, this, [this] { UseAppletCBoxClick(); });
    // activated fires only on a choice by the user. Filling the dialog from settings therefore
    // does not overwrite the stored size text.
    connect(WidthComboBox, qOverload<int>(&QComboBox::activated), this, [this] { WidthComboBoxChange(); });
    connect(HeightComboBox, qOverload<int>(&QComboBox::activated), this, [this] { HeightComboBoxChange(); });
    for (QPushButton* b : {BkColorShape, BkColorShape2})
        connect(b, &QPushButton::pressed, this, [this, b] { ColorButtonClick(b); });
    // The drop-down lists of the index file, width and height kinds.
    for (QComboBox* c : {IndexFileSelectCBox, WidthComboBox, HeightComboBox}) c->view()->window()->installEventFilter(this);
    SetSwatch(BkColorShape, BkColor, 0xFFFFFF);
    SetSwatch(BkColorShape2, BkColor2, 0xFFFFFF);
}

// The main form sees the key first, then QDialog gives it the usual dialog handling, such as
// Escape to cancel.
void TSaveHTMLFileF::keyPressEvent(QKeyEvent* e) {
    MainForm().DialogKeyDown(this, e->key(), int(e->modifiers()));
    QDialog::keyPressEvent(e);
}

bool TSaveHTMLFileF::eventFilter(QObject* watched, QEvent* e) {
    // Hints are held back while one of the watched drop-down lists is open and allowed again when
    // it closes. The event itself is passed on.
    if (e->type() == QEvent::Show || e->type() == QEvent::Hide) MainForm().SuppressHints(e->type() == QEvent::Show);
    return QDialog::eventFilter(watched, e);
}

// Sets the stored colour and the button's look together, so the two cannot drift apart; ToSettings
// reads the stored colour, not the button. The mask drops the top byte: 0xFF336699 is kept as
// 0x336699 and shown as #336699, and small values are padded, 0xFF giving #0000FF.
void TSaveHTMLFileF::SetSwatch(QPushButton* swatch, uint32_t& colour, uint32_t rgb) {
    colour = rgb & 0xFFFFFF;
    swatch->setStyleSheet(QString::asprintf("QPushButton { background-color: #%06X; border: 1px solid #808080; }", colour));
}

void TSaveHTMLFileF::ColorButtonClick(QObject* sender) {
    QPushButton* swatch = sender == BkColorShape ? BkColorShape : sender == BkColorShape2 ? BkColorShape2 : nullptr;
    if (!swatch) return;
    uint32_t& colour = swatch == BkColorShape ? BkColor : BkColor2;
    // The picker works on a copy, so BkColor or BkColor2 changes only through SetSwatch after a
    // result of 1.
    uint32_t rgb = colour;
    // The chosen colour after OK; the old one after Cancel (or without a colour dialog).
    if (Inspector().PickColor(rgb, "") == 1) SetSwatch(swatch, colour, rgb);
}

void TSaveHTMLFileF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
}

void TSaveHTMLFileF::FillParams(const std::vector<std::pair<std::string, std::string>>& rows) {
    // Removes the rows of the previous fill; without this a second FromSettings would list each
    // parameter twice.
    ParamListEditor->setRowCount(0);
    for (const auto& [name, value] : rows) {
        const int r = ParamListEditor->rowCount();
        ParamListEditor->insertRow(r);
        auto* n = new QTableWidgetItem(Q(name));
        // Names are fixed and only the value column can be edited. ToSettings reads both columns
        // back, so an editable name would end up in the settings.
        n->setFlags(n->flags() & ~Qt::ItemIsEditable);
        ParamListEditor->setItem(r, 0, n);
        ParamListEditor->setItem(r, 1, new QTableWidgetItem(Q(value)));
    }
}

// Fills every widget from the settings and is the counterpart of ToSettings: a new option has to
// be added to both, or it is lost as soon as the dialog is read back.
void TSaveHTMLFileF::FromSettings(const THtmlExportSettings& s) {
    // While Busy is set SizeComboChange does nothing, so the stored width and height texts are not
    // replaced by the drawn size.
    Busy = true;
    IndexFileSelectCBox->setCurrentIndex(s.IndexChoice);
    IndexTitleEdit->setText(Q(s.IndexTitle));
    UseCommentIndexCBox->setChecked(s.UseCommentIndex);
    IndexTitleCBox->setChecked(s.IndexTitleShown);
    LinkToIndexCBox->setChecked(s.LinkToIndex);
    IndexLinkCBox->setChecked(s.IndexLink);
    LinkToJPGBhnFileCBox->setChecked(s.LinkToPartFile);
    IndexMemo->setPlainText(Q(s.IndexText));
    PageTitleEdit->setText(Q(s.PageTitle));
    SetSwatch(BkColorShape2, BkColor2, s.ThumbBkColor);
    UseAppletCBox->setChecked(s.UseApplet);
    PageTitleCBox->setChecked(s.PageTitleShown);
    PageBtnCBox->setChecked(s.PageButtons);
    QVBtnCBox->setChecked(s.BoardButton);
    AddLinkCBox->setChecked(s.AddLink);
    AddLinkConfirmCBox->setChecked(s.AddLinkConfirm);
    LoadSaveBtnCBox->setChecked(s.LoadSaveButtons);
    PageMemo->setPlainText(Q(s.PageComment));
    OpenAfterSaveCheckBox->setChecked(s.OpenAfterSave);
    AppletNameEdit->setText(Q(s.AppletName));
    WidthComboBox->setCurrentIndex(s.WidthKind);
    WidthEdit->setText(Q(s.WidthText));
    HeightComboBox->setCurrentIndex(s.HeightKind);
    HeightEdit->setText(Q(s.HeightText));
    // SizeComboChange does not run during the fill, so its rule is repeated here: a size can be
    // typed only when the kind is not 0.
    WidthEdit->setEnabled(s.WidthKind != 0);
    HeightEdit->setEnabled(s.HeightKind != 0);
    SetSwatch(BkColorShape, BkColor, s.AppletBkColor);
    PreLoadComboBox->setCurrentIndex(s.PreLoad);
    DisableSpaceKeyCBox->setChecked(s.DisableSpaceKey);
    HintDispCheckBox->setChecked(s.HintOnStatusBar);
    UsePassWordCBox->setChecked(s.UsePassword);
    // The stored password is a hash: the edit stays empty and an empty edit keeps it.
    StoredPassword = s.PasswordSlot;
    PassWordEdit->clear();
    // The edit is empty in either case; the placeholder is the user's only sign that a password is
    // already stored.
    PassWordEdit->setPlaceholderText(StoredPassword.empty() ? QString() : QString::fromUtf8("(設定済み)"));
    CompTrackBar->setValue(s.CompPosition);
    FillParams(s.Params);
    Busy = false;
    // Called directly because toggled stays silent when the box already had the right state. A new
    // dialog starts unticked, so settings without the applet would otherwise leave the applet
    // wording in place.
    UseAppletCBoxClick();
}

// Collects the dialog's state into a fresh settings object. A field without a widget here keeps
// the default of THtmlExportSettings.
THtmlExportSettings TSaveHTMLFileF::ToSettings() const {
    THtmlExportSettings s;
    s.IndexChoice = IndexFileSelectCBox->currentIndex();
    s.IndexTitle = S(IndexTitleEdit->text());
    s.UseCommentIndex = UseCommentIndexCBox->isChecked();
    s.IndexTitleShown = IndexTitleCBox->isChecked();
    s.LinkToIndex = LinkToIndexCBox->isChecked();
    s.IndexLink = IndexLinkCBox->isChecked();
    s.LinkToPartFile = LinkToJPGBhnFileCBox->isChecked();
    s.IndexText = S(IndexMemo->toPlainText());
    s.PageTitle = S(PageTitleEdit->text());
    s.ThumbBkColor = BkColor2;
    s.UseApplet = UseAppletCBox->isChecked();
    s.PageTitleShown = PageTitleCBox->isChecked();
    s.PageButtons = PageBtnCBox->isChecked();
    s.BoardButton = QVBtnCBox->isChecked();
    s.AddLink = AddLinkCBox->isChecked();
    s.AddLinkConfirm = AddLinkConfirmCBox->isChecked();
    s.LoadSaveButtons = LoadSaveBtnCBox->isChecked();
    s.PageComment = S(PageMemo->toPlainText());
    s.OpenAfterSave = OpenAfterSaveCheckBox->isChecked();
    s.AppletName = S(AppletNameEdit->text());
    s.WidthKind = WidthComboBox->currentIndex();
    s.WidthText = S(WidthEdit->text());
    s.HeightKind = HeightComboBox->currentIndex();
    s.HeightText = S(HeightEdit->text());
    s.AppletBkColor = BkColor;
    s.PreLoad = PreLoadComboBox->currentIndex();
    s.DisableSpaceKey = DisableSpaceKeyCBox->isChecked();
    s.HintOnStatusBar = HintDispCheckBox->isChecked();
    s.UsePassword = UsePassWordCBox->isChecked();
    const std::string typed = S(PassWordEdit->text());
    // Typed text replaces the stored hash with its own hash. An empty edit returns StoredPassword
    // unchanged, so a password once set cannot be removed by clearing the edit; UsePassword
    // switches its use separately.
    s.PasswordSlot = typed.empty() ? StoredPassword : HashHtmlPassword(typed);
    s.CompPosition = CompTrackBar->value();
    for (int r = 0; r < ParamListEditor->rowCount(); ++r) {
        auto* n = ParamListEditor->item(r, 0);
        auto* v = ParamListEditor->item(r, 1);
        // A cell without an item is read as empty text, so the row is kept and the order of the
        // parameters stays the same.
        s.Params.push_back({n ? S(n->text()) : "", v ? S(v->text()) : ""});
    }
    return s;
}

// Prepares the reused dialog for one call. It reads TargetObj and FileName, so both must be set
// before. An empty FileName means that only settings are edited: the title says so and the button
// for deleting files is hidden, as there is no folder to work on.
void TSaveHTMLFileF::FormShow() {
    // The form is reused, so the button is put back to its starting state on each show.
    OkBtn->setEnabled(true);
    // The file name with its blanks (and anything unsafe) replaced.
    if (!FileName.empty()) FileName = CleanHtmlFilePath(FileName);
    const std::string name = TargetObj ? TargetObj->Name : "";
    setWindowTitle(Q(FileName.empty() ? "HTMLﾌｧｲﾙ保存設定 - " + name
                                      : "HTMLﾌｧｲﾙで保存 - " + name + " (" +
                                            std::filesystem::path(FileName).filename().string() + ")"));
    DeleteHTMLFileBtn->setVisible(!FileName.empty());
    THtmlExportSettings s;
    // When ReadHtmlSettings returns false, the archive decides the applet choice: with the archive
    // beside the program the box is ticked, without it the still picture is preselected. Settings
    // that were read keep their own choice.
    if (!ReadHtmlSettings(TargetObj, s)) s.UseApplet = AppletArchiveBesideProgram();
    FromSettings(s);
}

// Switches the dialog between applet and still picture. The size fields stay usable because both
// forms have a width and a height, so only their labels change, while the options listed here are
// disabled. Their values are kept and still go into ToSettings.
void TSaveHTMLFileF::UseAppletCBoxClick() {
    const bool on = UseAppletCBox->isChecked();
    GroupBoxApplet->setTitle(QString::fromUtf8(on ? "アプレット" : "静止画像"));
    Label4->setText(QString::fromUtf8(on ? "ｱﾌﾟﾚｯﾄ幅" : "画像幅"));
    Label5->setText(QString::fromUtf8(on ? "ｱﾌﾟﾚｯﾄ高さ" : "画像高さ"));
    for (QWidget* w : std::initializer_list<QWidget*>{AppletNameEdit, PreLoadComboBox, QVBtnCBox, AddLinkCBox,
                                                      AddLinkConfirmCBox, LoadSaveBtnCBox, HintDispCheckBox,
                                                      DisableSpaceKeyCBox, UsePassWordCBox, PassWordEdit})
        w->setEnabled(on);
    // The parameter table is hidden, not just disabled, which also frees its space in the layout.
    ParamListEditor->setVisible(on);
}

// Gives the size edit a starting value for the newly chosen kind and replaces whatever was typed.
// Kind 0 shows the drawn size in a disabled edit, kind 1 the same number for editing, and kind 2
// starts at 95 percent.
void TSaveHTMLFileF::SizeComboChange(QComboBox* kind, QLineEdit* edit, bool width) {
    if (Busy) return;
    const int k = kind->currentIndex();
    edit->setEnabled(k != 0);
    edit->setText(k == 2 ? QString("95") : QString::number(width ? DrawnWidth(TargetObj) : DrawnHeight(TargetObj)));
}

void TSaveHTMLFileF::WidthComboBoxChange() { SizeComboChange(WidthComboBox, WidthEdit, true); }
void TSaveHTMLFileF::HeightComboBoxChange() { SizeComboChange(HeightComboBox, HeightEdit, false); }

void TSaveHTMLFileF::SetDefaultBtnClick(bool minimum) {
    // Starts from the dialog's present state, so whatever SetHtmlDefaults leaves alone survives. A
    // password just typed is carried along as its hash, since FromSettings clears the edit.
    THtmlExportSettings s = ToSettings();
    SetHtmlDefaults(s, TargetObj, minimum);
    // Comes after SetHtmlDefaults so that the presence of the archive has the last word on the
    // applet choice.
    s.UseApplet = AppletArchiveBesideProgram();
    FromSettings(s);
}

// LastResult is not touched here. The caller gets Declined, or Failed when an earlier OK in the
// same showing had failed.
void TSaveHTMLFileF::CancelBtnClick() { reject(); }

void TSaveHTMLFileF::OkBtnClick() {
    THtmlExportSettings s = ToSettings();
    // Disabled during the export, so a second press cannot start another run while the first is
    // working.
    OkBtn->setEnabled(false);
    // The result is stored in the form because ShowSaveHtmlDialog returns it after the dialog has
    // closed.
    LastResult = RunHtmlExport(TargetObj, FileName, s);
    OkBtn->setEnabled(true);
    if (LastResult == THtmlExportResult::Failed) return; // the error was shown; the options stay
    accept();
}

void TSaveHTMLFileF::DeleteHTMLFileBtnClick() {
    if (FileName.empty()) return;
    const std::string folder = std::filesystem::path(FileName).parent_path().string() + "/";
    // When this returns false the index pages are left as they are.
    if (!ShowDeleteSelectFile(folder)) return;
    // The index is written anew with the options as they stand in the dialog, even if they were
    // never confirmed with OK. The dialog stays open afterwards.
    const THtmlExportSettings s = ToSettings();
    WriteHtmlIndex({s.IndexChoice, s.IndexTitle, s.IndexText, s.IndexTitleShown, s.IndexLink, s.UseCommentIndex},
                   std::filesystem::path(FileName).parent_path().string());
}

// Setting an empty function brings back the normal modal dialog.
void SetSaveHtmlDialogAnswer(std::function<void(TSaveHTMLFileF&)> answer) { Answer() = std::move(answer); }

// Null before the first show and again once the application is quitting. The pointer is only
// borrowed; Instance keeps the ownership.
TSaveHTMLFileF* SaveHTMLFileF() { return Instance().get(); }

THtmlExportResult ShowSaveHtmlDialog(TObj* root, const std::string& fileName) {
    auto& form = Instance();
    if (!form) {
        form = std::make_unique<TSaveHTMLFileF>();
        // Gone with the application, before Qt itself.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Instance().reset(); });
    }
    form->TargetObj = root;
    form->FileName = fileName;
    // Without this reset, cancelling would return the result of the previous showing.
    form->LastResult = THtmlExportResult::Declined;
    // Has to follow the three assignments above, as it builds the title and reads the settings
    // from them.
    form->FormShow();
    // The hold covers both ways of answering and is released before the result is returned.
    HoldRunForDialog(true);
    if (Answer())
        Answer()(*form);
    else
        form->exec();
    HoldRunForDialog(false);
    return form->LastResult;
}
