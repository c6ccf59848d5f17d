// The program file's options dialog.
#include "export/SaveExeFileF.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "export/SaveExeFile.h"
#include "imaging/DrawRaster.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/InstanceLock.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

namespace {

// Function-local static, so it exists from the first use on. It is returned by reference:
// SetSaveExeDialogAnswer assigns through it and ShowSaveExeDialog calls through it. An empty
// function means that the real dialog is shown.
std::function<void(TSaveExeFileF&)>& Answer() {
    static std::function<void(TSaveExeFileF&)> answer;
    return answer;
}

// The run word's bits of the check boxes.
constexpr uint32_t kRunFast = 1u << 16, kRunNoPageKeys = 1u << 18, kRunOnTop = 1u << 19, kRunTransparent = 1u << 21,
                   kRunPassword = 1u << 24, kRunSet = 1u << 27, kRunNotEdit = 1u << 28, kRunCloseAsk = 1u << 29,
                   kRunNoErrors = 1u << 30, kRunDivZero = 1u << 31;
// The option word's.
constexpr uint32_t kOptCompress = 1u << 16, kOptFillIcon = 1u << 17, kOptOpenFolder = 1u << 18, kOptSet = 1u << 31;

// The same check box means two things. For the panel kind it is a wish that OkBtnClick withdraws
// when the picture is mostly transparent; for the window kind it is stored as ticked.
// QVExeRBtnClick therefore swaps caption and tooltip together.
const char* const kTrHintPanel =
    "透明部分が80%以下ならば透明表示\n保存時の画像の透明部分が80%以下ならば透明表示を有効にします。透明でｳｨﾝﾄﾞｳが見えなくなった場合"
    "は、ﾀｽｸﾊﾞｰの右ｸﾘｯｸなどで終了して下さい。常に透明表示を行なう場合は、通常ｳｨﾝﾄﾞｳ実行形式での保存を選択することで設定可能です。";
const char* const kTrHintExe =
    "透明ｳｨﾝﾄﾞｳを使用し透明表示を行う\n透明ｳｨﾝﾄﾞｳを有効にします。透明部分が透明な表示になります。透明でｳｨﾝﾄﾞｳが見えなくなった場合は、"
    "ﾀｽｸﾊﾞｰの右ｸﾘｯｸなどで終了して下さい。";

QString Q(const char* s) { return QString::fromUtf8(s); }

// The whole program-file work happens on this copy; it is freed with the object.
struct TCopyRoot {
    // OkBtnClick releases it by hand, after Obj points back to the source, so that Obj does not
    // keep the address of a freed copy.
    std::unique_ptr<TObj> Part;
};

} // namespace

// Builds the controls and their connections but loads no settings: FormShow does that and has to
// run before the dialog is used.
TSaveExeFileF::TSaveExeFileF(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    auto check = [](const char* text) { return new QCheckBox(Q(text)); };

    // Both radio buttons get this box as their parent through its layout, which is what makes Qt
    // treat them as mutually exclusive.
    GroupBoxFile = new QGroupBox(Q("ﾌｧｲﾙ形式"));
    ExeRBtn = new QRadioButton(Q("通常ｳｨﾝﾄﾞｳ実行形式 (*.exe)"));
    ExeRBtn->setToolTip(Q("通常ｳｨﾝﾄﾞｳ実行形式　(*.exe)\n通常ｳｨﾝﾄﾞｳでの実行形式で保存します。透明ｳｨﾝﾄﾞｳを使用をﾁｪｯｸすることで"
                          "透明表示の設定も可能です。単体での実行だけでなくﾌｧｲﾙを白板にﾄﾞﾗｯｸﾞして読込みも可能です。"));
    JPEGBhnRBtn = new QRadioButton(Q("ﾊﾟﾈﾙまたは透明実行形式 (*.exe)"));
    JPEGBhnRBtn->setToolTip(Q("ﾊﾟﾈﾙまたは透明実行形式　(*.exe)\n透明部分が多い場合はﾊﾟﾈﾙ形式、それ以外は透明表示を有効にした実行形式で"
                              "保存します。単体での実行だけでなくﾌｧｲﾙを白板にﾄﾞﾗｯｸﾞして読込みも可能です。"));
    auto* fileLayout = new QHBoxLayout(GroupBoxFile);
    fileLayout->addWidget(ExeRBtn);
    fileLayout->addWidget(JPEGBhnRBtn);

    GroupBoxWindowFrame = new QGroupBox(Q("実行形式の設定"));
    WindowTypeCBox = new QComboBox;
    // The order of the items is a stored format: the index goes into bits 0 to 3 of the run word,
    // and QVExeRBtnClick picks entry 2 (no frame) and entry 0 by number.
    for (const char* t : {"標準枠(ｻｲｽﾞ変更可）", "ﾀﾞｲｱﾛｸﾞ枠を使用", "枠なし"}) WindowTypeCBox->addItem(Q(t));
    WindowPosCBox = new QComboBox;
    // This index is stored too, in bits 4 to 7 of the run word, so new entries belong at the end
    // and the clamp in FormShow must follow.
    for (const char* t : {"画面中央にｳｨﾝﾄﾞｳ表示", "ｳｨﾝﾄﾞｳｽﾞが決める位置", "最大化して表示", "最小化して表示"})
        WindowPosCBox->addItem(Q(t));
    UseTrColor2CBox = check("透明ｳｨﾝﾄﾞｳを使用し透明表示を行う");
    StayOnTopCBox = check("常に最上位のｳｨﾝﾄﾞｳとして表示する");
    FastDispModeCBox = check("高速表示を使用する");
    NotEditCBox = check("部品としての再編集を禁止する");
    CloseAskCBox = check("ｳｨﾝﾄﾞｳを閉じて終了時に確認を行う");
    auto* frameLayout = new QVBoxLayout(GroupBoxWindowFrame);
    for (QWidget* w : std::initializer_list<QWidget*>{WindowTypeCBox, WindowPosCBox, UseTrColor2CBox, StayOnTopCBox,
                                                      FastDispModeCBox, NotEditCBox, CloseAskCBox})
        frameLayout->addWidget(w);

    GroupBoxSet = new QGroupBox(Q("基本設定"));
    SizeLabel = new QLabel(Q("画面ｻｲｽﾞ"));
    WidthEdit = new QSpinBox;
    HeightEdit = new QSpinBox;
    for (QSpinBox* e : {WidthEdit, HeightEdit}) {
        // Negative values make sense while the edits hold margins; AutoResizeCBoxClick raises the
        // minimum to 1 when they hold a size.
        e->setRange(-999, 9999);
        e->setValue(64);
        e->installEventFilter(this);
    }
    BkColorShape = new QFrame;
    BkColorShape->setFixedSize(40, 20);
    BkColorShape->setFrameShape(QFrame::Box);
    // Without this the frame would not paint its palette's Window colour, which is how ShowSwatch
    // displays the colour.
    BkColorShape->setAutoFillBackground(true);
    BkColorShape->setToolTip(Q("背景色"));
    BkColorShape->installEventFilter(this);
    AutoResizeCBox = check("透明部分を除いたｻｲｽﾞ+画面ｻｲｽﾞに調整");
    ShowErrMessageCBox = check("実行時ｴﾗｰ表示なし");
    DivZeroErrCBox = check("0割りｴﾗｰ");
    DisableSpaceKeyCBox = check("ｽﾍﾟｰｽｷｰ等でのﾍﾟｰｼﾞ変更を禁止");
    UsePassWordCBox = check("ﾊﾟｽﾜｰﾄﾞを設定");
    PassWordEdit = new QLineEdit;
    PassWordEdit->setMaxLength(31);
    PassWordEdit->setEchoMode(QLineEdit::Password);
    PassWordEdit->setAttribute(Qt::WA_InputMethodEnabled, false);
    PassWordEdit->setToolTip(Q("ﾊﾟｽﾜｰﾄﾞ\n半角の英数字で入力して下さい。空白や全角文字は使用出来ません。"));
    PassWordEdit->installEventFilter(this);
    HintDispComboBox = new QComboBox;
    // The index is stored in bits 20 to 23 of the option word; FormShow clamps it to 5, the last
    // entry here.
    for (const char* t : {"ﾋﾝﾄを表示しない", "部品のﾋﾝﾄを表示 (部品ﾒﾓのみ）", "部品のﾋﾝﾄを表示 (名前と部品ﾒﾓ）",
                          "道具のﾋﾝﾄを表示", "全てのﾋﾝﾄを表示 (部品ﾒﾓのみ）", "全てのﾋﾝﾄを表示 (名前と部品ﾒﾓ）"})
        HintDispComboBox->addItem(Q(t));
    auto* set = new QGridLayout(GroupBoxSet);
    set->addWidget(SizeLabel, 0, 0);
    set->addWidget(WidthEdit, 0, 1);
    set->addWidget(new QLabel(QStringLiteral("x")), 0, 2);
    set->addWidget(HeightEdit, 0, 3);
    set->addWidget(new QLabel(Q("背景色")), 0, 4);
    set->addWidget(BkColorShape, 0, 5);
    set->addWidget(AutoResizeCBox, 1, 0, 1, 6);
    set->addWidget(ShowErrMessageCBox, 2, 0, 1, 3);
    set->addWidget(DivZeroErrCBox, 2, 3, 1, 3);
    set->addWidget(DisableSpaceKeyCBox, 3, 0, 1, 6);
    set->addWidget(UsePassWordCBox, 4, 0, 1, 3);
    set->addWidget(PassWordEdit, 4, 3, 1, 3);
    set->addWidget(HintDispComboBox, 5, 0, 1, 6);

    GroupBoxComp = new QGroupBox(Q(" ﾃﾞｰﾀ圧縮 "));
    CompCBox = check("JPEGで画像を圧縮しｻｲｽﾞを小さくする");
    CompTrackBar = new QSlider(Qt::Horizontal);
    // The position is stored in the option word's low byte, and SaveJpegQuality takes 5 off the
    // quality for each step: 0 gives 100, 4 gives 80 and 10 gives 50.
    CompTrackBar->setRange(0, 10);
    FillCheckBox = check("ｱｲｺﾝの透明部分を背景色で塗る");
    auto* comp = new QGridLayout(GroupBoxComp);
    comp->addWidget(CompCBox, 0, 0, 1, 3);
    comp->addWidget(new QLabel(Q("高品質")), 1, 0);
    comp->addWidget(CompTrackBar, 1, 1);
    comp->addWidget(new QLabel(Q("高圧縮")), 1, 2);
    comp->addWidget(FillCheckBox, 2, 0, 1, 3);

    OpenAfterSaveCheckBox = check("保存後にﾌｫﾙﾀﾞを開く");
    SetDefaultBtn = new QPushButton(Q("標準設定に戻す"));
    SetDefaultBtn->setToolTip(Q("実行形式での保存の設定を標準設定に戻します。"));
    OkBtn = new QPushButton(Q("OK"));
    // Stays disabled until FormShow has filled the controls.
    OkBtn->setEnabled(false);
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(GroupBoxFile, 0, 0, 1, 2);
    grid->addWidget(GroupBoxWindowFrame, 1, 0, 2, 1);
    grid->addWidget(GroupBoxSet, 1, 1);
    grid->addWidget(GroupBoxComp, 2, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(OpenAfterSaveCheckBox);
    buttons->addStretch();
    buttons->addWidget(SetDefaultBtn);
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);
    grid->addLayout(buttons, 3, 0, 1, 2);
    setMinimumSize(474, 261);

    // clicked is emitted for the user's clicks but not for setChecked, so code that ticks these
    // boxes has to call the handlers itself, as FormShow does.
    connect(ExeRBtn, &QRadioButton::clicked, this, [this] { QVExeRBtnClick(); });
    connect(JPEGBhnRBtn, &QRadioButton::clicked, this, [this] { QVExeRBtnClick(); });
    connect(AutoResizeCBox, &QCheckBox::clicked, this, [this] { AutoResizeCBoxClick(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    connect(SetDefaultBtn, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(); });
    // The frame, position and hint lists: the application's hints are off while one is open.
    for (QComboBox* list : {WindowTypeCBox, WindowPosCBox, HintDispComboBox})
        list->view()->window()->installEventFilter(this);
}

void TSaveExeFileF::keyPressEvent(QKeyEvent* e) {
    // Keys no control used go on to the main form, so that the board's shortcuts keep working.
    MainForm().DialogKeyDown(this, e->key(), int(e->modifiers()));
    // The base class still sees the key whatever the main form did with it; it turns Escape into a
    // reject and Enter into a click on the default button.
    QDialog::keyPressEvent(e);
}

// FormShow runs before the dialog is visible and then skips the placing, so the first placing
// happens here.
void TSaveExeFileF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
}

// Serves the lists' popup windows, the colour swatch and the three edits. Returning true swallows
// the event; whatever is not handled goes to the base class.
bool TSaveExeFileF::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
        // Show and Hide of the edits and the swatch arrive here as well; they match none of the
        // popup windows and pass through unchanged.
        for (QComboBox* list : {WindowTypeCBox, WindowPosCBox, HintDispComboBox})
            if (watched == list->view()->window()) MainForm().SuppressHints(event->type() == QEvent::Show);
        return QDialog::eventFilter(watched, event);
    }
    if (watched == BkColorShape && event->type() == QEvent::MouseButtonPress) {
        BkColorShapeMouseDown();
        return true;
    }
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Swallowed for the three edits, since an unhandled Enter would travel up to the dialog and
    // press OK. In a list's popup it passes, so that Enter can still choose an entry.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // Enter selects the edit's text and never closes the dialog.
        if (watched == PassWordEdit) PassWordEdit->selectAll();
        if (watched == WidthEdit) WidthEdit->selectAll();
        if (watched == HeightEdit) HeightEdit->selectAll();
        return watched == PassWordEdit || watched == WidthEdit || watched == HeightEdit;
    }
    // Typing a password ticks its box. Characters up to the space and Delete do not count: "a"
    // (0x61) ticks it, Backspace (0x08) does not. The key itself still reaches the edit.
    if (watched == PassWordEdit) {
        const QString text = key->text();
        if (!text.isEmpty() && text[0].unicode() > 0x20 && text[0].unicode() != 0x7F) UsePassWordCBox->setChecked(true);
    }
    return QDialog::eventFilter(watched, event);
}

// Shows the name the file will get, without changing FileName: "plan.dat" appears as "plan.exe".
// Without an Obj the part name is left empty.
void TSaveExeFileF::UpdateCaption() {
    const std::string name = Obj ? Obj->Name : std::string();
    const std::string file = fs::path(FileName).filename().replace_extension(".exe").string();
    setWindowTitle(QString::fromStdString("実行形式の保存 - " + name + " (" + file + ")"));
}

void TSaveExeFileF::ShowSwatch() {
    QPalette p = BkColorShape->palette();
    p.setColor(QPalette::Window, QColor::fromRgb(QRgb(0xFF000000u | (BkColor & 0xFFFFFFu))));
    BkColorShape->setPalette(p);
}

// Fills the controls from Obj and the settings of its root. With sender true the stored words are
// used and OK gets the focus; with false the defaults are shown. Obj, FileName, RunTimeOnly and
// MainFormBordered must be set before the call.
void TSaveExeFileF::FormShow(bool sender) {
    raise();
    if (sender && isVisible()) PlaceNearCursor(this, false);
    // The settings are read from the root's container, also when Obj is a part further down the
    // tree.
    TObj* root = Obj ? (Obj->Root ? Obj->Root : Obj) : nullptr;
    TPFile* c = root ? root->Container : nullptr;
    // A run word of 0 means the first frame and position entries and no ticks, before the presets
    // of the kind are applied.
    uint32_t run = 0, option = kExeDefaultOptionWord;
    BkColor = 0xFFFFFF;
    HasStoredPassword = false;
    // An option word of 0 counts as nothing stored. A word written by this dialog cannot be 0,
    // because OptionWordFromControls sets kOptSet in it.
    if (sender && c && c->DocOptionWord() != 0) {
        BkColor = c->BackColor() & 0xFFFFFFu;
        run = c->RunWindowWord();
        option = c->DocOptionWord();
        HasStoredPassword = c->HasPassword();
        std::memcpy(StoredPassword, c->Header + ContainerHeader::Password, sizeof StoredPassword);
    }
    // A stored password is not put into the edit; the placeholder tells that there is one. Leaving
    // the edit empty makes OkBtnClick keep it.
    PassWordEdit->clear();
    PassWordEdit->setPlaceholderText(HasStoredPassword ? Q("(設定済み)") : QString());
    SetDefaultBtn->setVisible(!RunTimeOnly);
    // Preselects the kind. With RunTimeOnly the main form's border decides; otherwise the whole
    // open document suggests the window kind and a single part the panel kind.
    const bool wholeDocument = Obj && App().OpenDoc && Obj == App().OpenDoc;
    ((RunTimeOnly ? MainFormBordered : wholeDocument) ? ExeRBtn : JPEGBhnRBtn)->setChecked(true);
    QVExeRBtnClick();
    ShowSwatch();
    // Four bits can hold 0 to 15 but the list ends at 2, so a stored 7 shows the last entry
    // instead of clearing the selection.
    WindowTypeCBox->setCurrentIndex(std::min<int>(run & 0xF, 2));
    WindowPosCBox->setCurrentIndex(std::min<int>(run >> 4 & 0xF, 3));
    FastDispModeCBox->setChecked(run & kRunFast);
    DisableSpaceKeyCBox->setChecked(run & kRunNoPageKeys);
    StayOnTopCBox->setChecked(run & kRunOnTop);
    UseTrColor2CBox->setChecked(run & kRunTransparent);
    UsePassWordCBox->setChecked(run & kRunPassword);
    NotEditCBox->setChecked(run & kRunNotEdit);
    CloseAskCBox->setChecked(run & kRunCloseAsk);
    ShowErrMessageCBox->setChecked(run & kRunNoErrors);
    DivZeroErrCBox->setChecked(run & kRunDivZero);
    // The low byte may hold up to 255; anything above 10 is shown as the strongest compression.
    CompTrackBar->setValue(std::min<int>(option & 0xFF, 10));
    CompCBox->setChecked(option & kOptCompress);
    FillCheckBox->setChecked(option & kOptFillIcon);
    OpenAfterSaveCheckBox->setChecked(option & kOptOpenFolder);
    HintDispComboBox->setCurrentIndex(std::min<int>(option >> 20 & 0xF, 5));
    if (Obj) {
        WidthEdit->setValue(Obj->Width);
        HeightEdit->setValue(Obj->Height);
    }
    // The kind's presets win over the stored frame, transparency, top and size adjustment.
    QVExeRBtnClick();
    // Has to follow the presets, since it reads the size box they have just set and gives the two
    // edits their meaning, range and values.
    AutoResizeCBoxClick();
    OkBtn->setEnabled(true);
    if (sender) OkBtn->setFocus();
}

// Applies the presets of the chosen kind over whatever the controls show. A panel has no frame, so
// its list is locked on entry 2, and transparency, topmost and size adjustment are ticked; the
// window kind resets all of these and unlocks the list.
void TSaveExeFileF::QVExeRBtnClick() {
    const bool panel = JPEGBhnRBtn->isChecked();
    WindowTypeCBox->setCurrentIndex(panel ? 2 : 0);
    WindowTypeCBox->setEnabled(!panel);
    UseTrColor2CBox->setChecked(panel);
    UseTrColor2CBox->setEnabled(true);
    UseTrColor2CBox->setText(Q(panel ? "透明部分が80%以下ならば透明表示" : "透明ｳｨﾝﾄﾞｳを使用し透明表示を行う"));
    UseTrColor2CBox->setToolTip(Q(panel ? kTrHintPanel : kTrHintExe));
    StayOnTopCBox->setChecked(panel);
    AutoResizeCBox->setChecked(panel);
    UpdateCaption();
}

// Switches the two edits between margins around the opaque content (ticked) and the final size
// (not ticked). Either way the typed values are replaced, by 16 or by the size of Obj.
void TSaveExeFileF::AutoResizeCBoxClick() {
    if (AutoResizeCBox->isChecked()) {
        SizeLabel->setText(Q("+画面ｻｲｽﾞ"));
        WidthEdit->setMinimum(-999);
        HeightEdit->setMinimum(-999);
        WidthEdit->setValue(16);
        HeightEdit->setValue(16);
    } else {
        SizeLabel->setText(Q("画面ｻｲｽﾞ"));
        // Raising the minimum also lifts a negative margin to 1, so a valid size remains even when
        // there is no Obj to take one from.
        WidthEdit->setMinimum(1);
        HeightEdit->setMinimum(1);
        if (Obj) {
            WidthEdit->setValue(Obj->Width);
            HeightEdit->setValue(Obj->Height);
        }
    }
}

void TSaveExeFileF::BkColorShapeMouseDown() {
    // The picker works on a local copy, so any result other than 1 leaves BkColor as it was.
    uint32_t colour = BkColor & 0xFFFFFFu;
    if (Inspector().PickColor(colour, "背景色") == 1) BkColor = colour & 0xFFFFFFu;
    ShowSwatch();
}

// Packs the controls into the layout FormShow unpacks: frame in bits 0 to 3, position in bits 4 to
// 7, one bit for each check box. No frame (2), position 1 and topmost alone give 0x08080012. An
// empty selection (-1) is stored as 0.
uint32_t TSaveExeFileF::RunWordFromControls() const {
    uint32_t w = kRunSet | uint32_t(std::max(WindowTypeCBox->currentIndex(), 0)) |
                 uint32_t(std::max(WindowPosCBox->currentIndex(), 0)) << 4;
    const std::pair<QCheckBox*, uint32_t> bits[] = {
        {FastDispModeCBox, kRunFast},  {DisableSpaceKeyCBox, kRunNoPageKeys}, {StayOnTopCBox, kRunOnTop},
        {UseTrColor2CBox, kRunTransparent}, {UsePassWordCBox, kRunPassword}, {NotEditCBox, kRunNotEdit},
        {CloseAskCBox, kRunCloseAsk},  {ShowErrMessageCBox, kRunNoErrors},   {DivZeroErrCBox, kRunDivZero}};
    for (const auto& [box, bit] : bits)
        if (box->isChecked()) w |= bit;
    return w;
}

// Counterpart for the option word: slider in the low byte, hint entry in bits 20 to 23. Slider 4,
// compression and hint entry 3 give 0x80310004, from which SaveJpegQuality gets 80.
uint32_t TSaveExeFileF::OptionWordFromControls() const {
    uint32_t w = kOptSet | uint32_t(CompTrackBar->value()) | uint32_t(std::max(HintDispComboBox->currentIndex(), 0)) << 20;
    if (CompCBox->isChecked()) w |= kOptCompress;
    if (FillCheckBox->isChecked()) w |= kOptFillIcon;
    if (OpenAfterSaveCheckBox->isChecked()) w |= kOptOpenFolder;
    return w;
}

// Finds the area worth keeping, over all pages, and returns it relative to the part's centre. For
// a 100 x 60 part with opaque pixels at x 20 to 69 and y 10 to 39 and margins of 16, the box
// 20,10,70,40 grows to 4,0,86,56 within the part, and the result is -46,-30,36,26.
TRect ExeCropRect(TObj* part, int marginX, int marginY) {
    const int W = part->Width, H = part->Height;
    // Inverted limits: the first pixel found sets all four, and l > r afterwards means that
    // nothing was found.
    int l = INT32_MAX, t = INT32_MAX, r = INT32_MIN, b = INT32_MIN;
    const int pages = std::max(TObj::PageCount(part), 1);
    const int shown = int(part->PageIndex);
    for (int i = 0; i < pages && W > 0 && H > 0; ++i) {
        TImg img(W, H);
        if (img.IsEmpty()) break;
        // Cleared to full transparency so that whatever has alpha afterwards was drawn by the
        // part. Even the faintest alpha counts as content.
        img.Fill(0);
        TObj::Draw(part, part, &img, i, 1.0, 1.0, true);
        for (int y = 0; y < H; ++y) {
            const uint32_t* row = img.Row(y);
            for (int x = 0; x < W; ++x)
                if (row[x] >> 24) {
                    l = std::min(l, x), r = std::max(r, x);
                    t = std::min(t, y), b = std::max(b, y);
                }
        }
    }
    // Drawing other pages may have moved the part's current page; it is set back if so.
    if (int(part->PageIndex) != shown) TObj::SetPageNo(part, shown);
    // The board drawing that the part's recordings draw when played lies inside the crop too.
    for (TObj* child : part->Children) {
        TKindRec* rec = child && child->KindData ? child->KindData->AsRec() : nullptr;
        if (!rec) continue;
        const TKindRect d = rec->DrawingBounds();
        if (d.Right <= d.Left || d.Bottom <= d.Top) continue;
        // The bounds are relative to the centre with exclusive right and bottom edges, while l to
        // b are inclusive pixel positions. With W = 100, bounds from -10 to 10 become pixels 40 to
        // 59.
        l = std::min(l, d.Left + W / 2), r = std::max(r, d.Right - 1 + W / 2);
        t = std::min(t, d.Top + H / 2), b = std::max(b, d.Bottom - 1 + H / 2);
    }
    // Back to exclusive edges, hence the + 1. A part with no visible content keeps its whole area.
    TRect box = l > r ? TRect(0, 0, W, H) : TRect(l, t, r + 1, b + 1);
    box = TRect(std::max(box.Left - marginX, 0), std::max(box.Top - marginY, 0), std::min(box.Right + marginX, W),
                std::min(box.Bottom + marginY, H));
    // Negative margins can use up the box: 50 pixels of content with -30 on both sides leaves
    // nothing. One pixel then stands in, so the caller does not get an empty rectangle.
    if (box.Right <= box.Left || box.Bottom <= box.Top) box = TRect(0, 0, 1, 1);
    const int dx = W / 2, dy = H / 2;
    return TRect(box.Left - dx, box.Top - dy, box.Right - dx, box.Bottom - dy);
}

// Saves a copy of the root, so that cropping, resizing and the dialog's settings do not touch the
// open document. LastResult is 0 only after a successful save, and that decides between accept and
// reject. Without an Obj or a container it returns and the dialog stays open.
void TSaveExeFileF::OkBtnClick() {
    if (!Obj) return;
    TObj* source = Obj->Root ? Obj->Root : Obj;
    TPFile* sc = source->Container;
    if (!sc) return;
    // 1. What OK changes of the source is put back at the end.
    uint8_t keptHeader[ContainerHeader::Size];
    std::memcpy(keptHeader, sc->Header, sizeof keptHeader);
    const uint16_t keptWord = source->HeaderWord;
    // The save processes messages, so the dialog is locked against a second click. OK is disabled
    // separately and stays so when the dialog is enabled again, until the next FormShow.
    setEnabled(false);
    OkBtn->setEnabled(false);
    // Comes before the copying, so that the DrawData streams taken over below can include what was
    // last drawn on the shown page.
    if (App().BoardMode && QVExeDM().Exists() && QVExeDM().BoardObj())
        QVExeDM().SaveDrawLayer(int(QVExeDM().BoardObj()->PageIndex));
    // Not const: the transparency test further down may clear a bit before the word is stored.
    uint32_t run = RunWordFromControls();
    const uint32_t option = OptionWordFromControls();
    // Stays -1 when no save is attempted, for example without a file name, and then the dialog
    // ends as rejected.
    LastResult = -1;
    FileName = FileName.empty() ? FileName : fs::path(FileName).replace_extension(".exe").string();
    // Checked before the copy is made, so this exit only has to unlock and close the dialog.
    if (!FileName.empty() && IsFileInUse(FileName)) {
        ShowErrorBox(FileName + " は、使用中のため保存出来ません。\r別の名前か形式で保存して下さい。");
        setEnabled(true);
        reject();
        return;
    }
    ShowProgressText("実行形式保存中", false);
    ShowProgress("実行形式保存中", -1);
    // 6. The copy as a new root, with the board drawings and the board settings; the console
    // takes no input meanwhile.
    Console().SetConsoleEnabled(false);
    TCopyRoot copy{std::make_unique<TObj>(nullptr, source, false, 0)};
    TObj* c = copy.Part.get();
    if (c->Container) {
        // The document's settings travel with it; the dialog's own are written over them below.
        std::memcpy(c->Container->Header, sc->Header, ContainerHeader::Size);
        // Each page's drawing is a stream of its own, "DrawData.0", "DrawData.1" and so on; pages
        // without one are skipped.
        for (int i = 0; i < std::max(TObj::PageCount(source), 1); ++i) {
            const std::string name = "DrawData." + std::to_string(i);
            if (sc->HasStream(name)) {
                TVFile from(sc, name), to(c->Container, name);
                from.CopyTo(to);
            }
        }
        if (sc->HasStream("QVExeConfig.dat")) {
            TVFile from(sc, "QVExeConfig.dat"), to(c->Container, "QVExeConfig.dat");
            from.CopyTo(to);
        }
    }
    Console().SetConsoleEnabled(true);
    // 7. Cropped to the opaque content, or resampled to the size given.
    if (AutoResizeCBox->isChecked()) {
        // In this mode the edits hold margins, not a size.
        const TRect r = ExeCropRect(c, WidthEdit->value(), HeightEdit->value());
        // The recordings follow the children, which move by the crop's centre, and their
        // board drawing moves onto the cropped board.
        const double cx = (r.Left + r.Right) / 2, cy = (r.Top + r.Bottom) / 2;
        // A 2 x 3 matrix that moves by the negative centre. For a crop from -46 to 36 the centre
        // is -5, so everything shifts 5 to the right. The halving is done on integers and drops
        // any fraction.
        const double shift[6] = {1, 0, -cx, 0, 1, -cy};
        // Runs over a copy of the list, so that changes to Children during the calls cannot upset
        // the loop.
        for (TObj* child : std::vector<TObj*>(c->Children))
            if (TKindRec* rec = child && child->KindData ? child->KindData->AsRec() : nullptr) {
                rec->RecTransform(c, shift, 0);
                rec->RecTransformDrawings(c, shift, r.Right - r.Left, r.Bottom - r.Top);
            }
        // The rectangle was measured on the uncropped copy, so the drawings are cut with it before
        // SetBounds gives the copy its new bounds.
        CropAllPageDrawings(c, r.Left, r.Top, r.Right, r.Bottom);
        TObj::SetBounds(c, r);
    } else {
        const int w = std::max(WidthEdit->value(), 1), h = std::max(HeightEdit->value(), 1);
        if (w != c->Width || h != c->Height) {
            // The scale is relative to the present size: from 200 to 100 pixels it is 0.5.
            // BakeMagOrAngle then turns the scale into the copy's real size.
            TObj::SetMagX(c, double(w) / c->Width);
            TObj::SetMagY(c, double(h) / c->Height);
            TObj::BakeMagOrAngle(c, true);
        }
    }
    // 8. A panel when at least 80 % of the picture is transparent.
    if (JPEGBhnRBtn->isChecked() && c->Width > 0 && c->Height > 0) {
        // Measured after the crop or resize, because the share of transparent pixels has to be
        // that of the picture that is saved.
        TImg img(c->Width, c->Height);
        img.Fill(0);
        TObj::Draw(c, c, &img, int(c->PageIndex), 1.0, 1.0, true);
        int64_t clear = 0;
        const int64_t pixels = int64_t(img.Width) * img.Height;
        for (int64_t i = 0; i < pixels; ++i) clear += (img.Pixels[i] >> 24) == 0;
        // Only pixels with an alpha of exactly 0 were counted. A 100 x 50 picture has 5000, so
        // from 4000 on the transparency bit goes, even if the box is ticked.
        if (clear >= pixels * 80 / 100) run &= ~kRunTransparent;
    }
    // 9.
    if (!FileName.empty() && c->Container) {
        // Painting is held while the copy is saved; the count has to be lowered again after
        // SaveExe.
        ++App().PaintLockCount;
        TPFile& h = *c->Container;
        h.SetBackColor(BkColor & 0xFFFFFFu);
        h.SetRunWindowWord(run);
        h.SetDocOptionWord(option);
        const std::string typed = PassWordEdit->text().toStdString();
        // The stored password is carried over as raw header bytes, since its text is not known
        // here. Typed text replaces it.
        if (typed.empty() && HasStoredPassword)
            std::memcpy(h.Header + ContainerHeader::Password, StoredPassword, sizeof StoredPassword);
        else
            h.SetPassword(typed);
        // SaveExe works on Obj, so Obj points to the copy until the save is over.
        Obj = c;
        LastResult = SaveExe();
        --App().PaintLockCount;
        hide();
    }
    ShowProgressText("", false);
    // 10.
    if (LastResult == 0 && OpenAfterSaveCheckBox->isChecked()) {
        ShowProgressText("実行形式保存中", false);
        ShowProgress("実行形式保存中", -1);
        DialogHost().OpenPath(fs::path(FileName).parent_path().string());
        ShowProgressText("", false);
    }
    // 12-13. The source keeps its header; it is only flagged as changed.
    Obj = source;
    copy.Part.reset();
    // Undoes whatever the save did to the source's header, so the settings chosen here live on in
    // the written file and not in the open document.
    std::memcpy(sc->Header, keptHeader, sizeof keptHeader);
    source->HeaderWord = keptWord;
    TObj::SetModified(source, uint8_t(source->ChangeFlags | kAllChanged));
    setEnabled(true);
    if (LastResult == 0)
        accept();
    else
        reject();
}

// Draws the program's icon into the container of Obj, then writes the file. The run and option
// words must already be in the header: they are read from there and not from the controls, because
// OkBtnClick may have changed the run word. Returns 1 without a container, otherwise the result of
// SavePartOrExe.
int TSaveExeFileF::SaveExe() {
    TObj* part = Obj;
    if (!part || !part->Container) return 1;
    if (!FileName.empty()) FileName = fs::path(FileName).replace_extension(".exe").string();
    ShowProgressText("実行形式保存中 - " + part->Name, false);
    ShowProgress("実行形式保存中 - " + part->Name, -1);
    TPFile& h = *part->Container;
    TObj::ClearIconCacheTree(part);
    // The icon: the part over its background box (or transparent), on the base.
    const uint32_t back = 0xFF000000u | (BkColor & 0xFFFFFFu);
    // Both are 32 x 32 pixels with the origin in the middle, so a box reaching equally far either
    // way is centred.
    TImg picture(-16, -16, 16, 16), base(-16, -16, 16, 16);
    picture.Fill(0);
    if (!(h.RunWindowWord() & kRunTransparent) && part->Width > 0 && part->Height > 0) {
        if (part->Height < part->Width) {
            // Half the height of a box 32 wide in the part's proportions, rounded: 200 x 100 gives
            // (1600 + 100) / 200 = 8, so the box is 32 x 16.
            const int hh = (part->Height * 16 + part->Width / 2) / part->Width;
            picture.FillRect(TRect(-16, -hh, 16, hh), back);
        } else {
            // The same for tall parts, with the width scaled. A square part comes here too and
            // gets 16, the full icon.
            const int hw = (part->Width * 16 + part->Height / 2) / part->Height;
            picture.FillRect(TRect(-hw, -16, hw, 16), back);
        }
    }
    // With the fill option the background colour covers the whole icon, including the strips
    // beside the box; otherwise they stay transparent.
    base.Fill((h.DocOptionWord() & kOptFillIcon) ? back : 0);
    if (App().IsRunning) {
        TObj::DrawThumbnail(part, &picture, int(part->PageIndex));
    } else {
        // DrawIcon is called with the running flag set, and the flag is cleared right after, so
        // that the rest of the program does not take itself to be running.
        App().IsRunning = 1;
        TObj::DrawIcon(part, &picture, false);
        App().IsRunning = 0;
    }
    picture.BlendTo(base, picture.Rect, 255);
    // Has to precede SavePartOrExe, which writes this container into the file.
    h.SetIconImage(base);
    ShowProgressText("", false);
    // Width and height matter for JPEG parts alone, so 0 does for a program file.
    return SavePartOrExe(part, FileName, false, 0, 0);
}

// Sets a function that runs in place of the modal dialog. It gets the filled form and can change
// controls or call OkBtnClick itself; an empty function brings the dialog back.
void SetSaveExeDialogAnswer(std::function<void(TSaveExeFileF&)> answer) { Answer() = std::move(answer); }

// Fills the form before FormShow, which reads all four fields, and returns LastResult, which is 0
// after a successful save.
int ShowSaveExeDialog(TObj* obj, const std::string& fileName, bool runTimeOnly, bool mainFormBordered) {
    TSaveExeFileF form;
    form.RunTimeOnly = runTimeOnly;
    form.MainFormBordered = mainFormBordered;
    form.Obj = obj;
    form.FileName = fileName;
    form.FormShow(true);
    // Held for the dialog as well as for the answer function, and released once either has
    // returned.
    HoldRunForDialog(true);
    if (Answer())
        Answer()(form);
    else
        form.exec();
    HoldRunForDialog(false);
    return form.LastResult;
}
