/*
 * Edits the frame, margins, background and shadow of a text part on a working copy. showEvent
 * builds PreviewObj from TargetObj and points PageZeroData and OtherPagesData at the copy's two
 * records; LoadControls moves a record into the controls and DataChange writes the controls back.
 * Busy keeps these two from triggering each other through the controls' signals. Changes restart a
 * short timer that redraws the preview, and TargetObj receives the result only in OkBtnClick. The
 * record pointers live exactly as long as PreviewObj, which hideEvent deletes.
 */
#include "inspector/TextBkColorEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "imaging/ImageCodec.h"
#include "inspector/ColorEditDialog.h"
#include "inspector/ColorSwatchBox.h"
#include "inspector/LeadingInteger.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/TextFrame.h"
#include "shell/AppGlobals.h"
#include "shell/ImportFile.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Gives null for a null part, for one without kind data and for one that is not text, so a single
// test covers all three.
TKindText* TextOf(TObj* part) { return part && part->KindData ? part->KindData->AsText() : nullptr; }

QComboBox* Box(QWidget* parent, std::initializer_list<const char*> items, const char* text, bool editable = true) {
    auto* box = new QComboBox(parent);
    box->setEditable(editable);
    for (const char* s : items) box->addItem(Q(s));
    if (text) box->setCurrentText(Q(text));
    box->setMinimumWidth(56);
    return box;
}

// A colour list keeps its 24-bit colour in a dynamic property; the top byte of a record's colour
// lives in the rate box beside it.
uint32_t ListColour(const QComboBox* list) { return list->property("colour").toUInt(); }
void SetListColour(QComboBox* list, uint32_t colour) {
    list->setProperty("colour", colour & 0xFFFFFF);
    ShowColorListColour(list, colour);
}

const char* const kMargins[] = {"0", "1", "2", "3", "4", "5", "10", "15", "20", "25", "30", "40", "50",
                                "1%", "2%", "3%", "4%", "5%", "10%", "15%", "20%", "25%", "30%", "40%", "50%"};

// Percent margins are stored with 0x1000000 added, so one integer holds both forms: 15 is shown as
// "15" and 16777231 as "15%". The 64-bit arithmetic avoids overflow at the lowest 32-bit value.
QString MarginText(int32_t v) {
    return std::abs(int64_t(v)) > 0xFFFFFF ? QString::number(int64_t(v) - 0x1000000) + QLatin1Char('%') : QString::number(v);
}

int32_t MarginValue(const QComboBox* box) {
    const long n = LeadingInteger(box->currentText());
    // Counterpart of MarginText: "15%" becomes 15 + 0x1000000. A percentage outside 0 to 10000 is
    // taken as a plain number.
    if (n >= 0 && n <= 10000 && box->currentText().contains(QLatin1Char('%'))) return int32_t(n + 0x1000000);
    return int32_t(n);
}

// Whether a record draws anything (kept on OK).
bool ShowsSomething(const TTextBkColorData& r) {
    // A colour counts only when its top byte is not 0, and a frame also needs a type and a width.
    // Source 1 is a plain colour, 2 and above a named child part. A margin or a text opacity below
    // 255 is enough by itself.
    return (r.ShadowDistance != 0 && (r.ShadowColor >> 24) != 0) ||
           (r.FrameType != 0 && r.FrameWidth != 0 && ((r.FrameColor1 >> 24) != 0 || (r.FrameColor2 >> 24) != 0)) ||
           (r.BkSource() == 1 && (r.BkColor >> 24) != 0) || (r.BkSource() >= 2 && !r.BkObjName.empty()) ||
           r.MarginLeft != 0 || r.MarginRight != 0 || r.MarginTop != 0 || r.MarginBottom != 0 || r.TextOpacity() < 0xFF;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

TObj* ChildNamed(TObj* part, const std::string& name) {
    // Searches the direct children only and returns the first match. The part itself must not be
    // null.
    for (TObj* c : part->Children)
        if (SameNameIgnoringCase(c->Name, name)) return c;
    return nullptr;
}

} // namespace

// Builds the controls once and connects them. The lists that depend on the part, the background
// and frame types, stay empty until showEvent fills them.
TTextBkColorEditF::TTextBkColorEditF(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(Q("ﾃｷｽﾄ枠・背景 - "));
    QFont f(Q("ＭＳ Ｐゴシック"));
    f.setPixelSize(12);
    setFont(f);
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* scroll = new QScrollArea(this);
    scroll->setFixedSize(210, 210);
    scroll->setAlignment(Qt::AlignCenter);
    Image = new QLabel;
    // The picture is stretched to the label's size, so UpdatePreview only has to resize the label.
    Image->setScaledContents(true);
    Image->resize(200, 200);
    scroll->setWidget(Image);
    left->addWidget(scroll);
    auto* under = new QHBoxLayout;
    DispMag1CheckBox = new QCheckBox(Q("１倍表示"), this);
    PageSelectComboBox = Box(this, {"0ページの設定", "0ページ以外の設定"}, nullptr, false);
    under->addWidget(DispMag1CheckBox);
    under->addWidget(PageSelectComboBox);
    left->addLayout(under);
    auto* pages = new QGroupBox(Q("ﾍﾟｰｼﾞ"), this);
    auto* pv = new QVBoxLayout(pages);
    UseOther0PageConfigCheckBox = new QCheckBox(Q("ﾍﾟｰｼﾞごとに設定を行う"), pages);
    SetNextPageMouseActionCheckBox = new QCheckBox(Q("ｸﾘｯｸで次ﾍﾟｰｼﾞを設定"), pages);
    SetNextPageMouseActionCheckBox->setText(Q("ｸﾘｯｸで次ページを設定"));
    pv->addWidget(UseOther0PageConfigCheckBox);
    pv->addWidget(SetNextPageMouseActionCheckBox);
    left->addWidget(pages);
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    auto* frame = new QGroupBox(Q("枠"), this);
    auto* fg = new QGridLayout(frame);
    FrameTypeComboBox = Box(frame, {}, nullptr, false);
    FrameTypeComboBox->setMaxVisibleItems(64);
    FrameColor1ComboBox = new QComboBox(frame);
    FrameColor2ComboBox = new QComboBox(frame);
    FrameTrRate1ComboBox = Box(frame, {"255", "192", "128", "64", "0"}, "255");
    FrameTrRate2ComboBox = Box(frame, {"255", "192", "128", "64", "0"}, "255");
    FrameLineSizeComboBox = Box(frame, {"1", "2", "3", "4", "5", "10", "15", "20", "25", "30", "40", "50"}, "3");
    fg->addWidget(FrameTypeComboBox, 0, 0, 1, 2);
    fg->addWidget(FrameColor1ComboBox, 0, 2);
    fg->addWidget(FrameTrRate1ComboBox, 0, 3);
    fg->addWidget(new QLabel(Q("幅")), 1, 0);
    fg->addWidget(FrameLineSizeComboBox, 1, 1);
    fg->addWidget(FrameColor2ComboBox, 1, 2);
    fg->addWidget(FrameTrRate2ComboBox, 1, 3);
    auto* margins = new QGroupBox(frame);
    auto* mg = new QGridLayout(margins);
    // Pointers to the members, so that the loop can create the four boxes and store them in one
    // pass.
    QComboBox** boxes[4] = {&FrameAddSizeLComboBox, &FrameAddSizeTComboBox, &FrameAddSizeBComboBox, &FrameAddSizeRComboBox};
    for (QComboBox** b : boxes) {
        *b = Box(margins, {}, nullptr);
        for (const char* s : kMargins) (*b)->addItem(Q(s));
        (*b)->setCurrentText(Q("0"));
    }
    NotSameLRTBSizeCheckBox = new QCheckBox(Q("個別に設定"), margins);
    mg->addWidget(new QLabel(Q("余白")), 0, 0);
    mg->addWidget(FrameAddSizeLComboBox, 0, 1);
    mg->addWidget(new QLabel(Q("上")), 0, 2);
    mg->addWidget(FrameAddSizeTComboBox, 0, 3);
    mg->addWidget(NotSameLRTBSizeCheckBox, 1, 0, 1, 2);
    mg->addWidget(new QLabel(Q("下")), 1, 2);
    mg->addWidget(FrameAddSizeBComboBox, 1, 3);
    mg->addWidget(new QLabel(Q("右")), 0, 4);
    mg->addWidget(FrameAddSizeRComboBox, 0, 5);
    fg->addWidget(margins, 2, 0, 1, 4);
    right->addWidget(frame);

    auto* bk = new QGroupBox(Q("背景・影"), this);
    auto* bg = new QGridLayout(bk);
    BkTypeComboBox = Box(bk, {}, nullptr, false);
    BkTypeComboBox->setMaxVisibleItems(64);
    BkColorComboBox = new QComboBox(bk);
    BkTrRateComboBox = Box(bk, {"255", "192", "128", "64", "32", "16", "8", "4", "0"}, "255");
    BkDispTypeComboBox = Box(bk, {"拡大表示", "並べて表示"}, nullptr, false);
    // Stretching or tiling means something only for a background part, so the list is enabled only
    // when one is chosen.
    BkDispTypeComboBox->setEnabled(false);
    TextTrRateComboBox = Box(bk, {"255", "192", "128", "64", "32", "16", "8", "4", "0"}, "255");
    ShadowLengthComboBox = Box(bk, {"なし", "1", "2", "3", "4", "5", "10", "15", "20", "25", "30", "40", "50"}, "なし");
    ShadowColorComboBox = new QComboBox(bk);
    ShadowTrRateComboBox = Box(bk, {"255", "192", "128", "64", "0"}, "255");
    bg->addWidget(BkTypeComboBox, 0, 0, 1, 2);
    bg->addWidget(BkColorComboBox, 0, 2);
    bg->addWidget(BkTrRateComboBox, 0, 3);
    bg->addWidget(BkDispTypeComboBox, 1, 0, 1, 2);
    bg->addWidget(new QLabel(Q("文字透明度")), 1, 2);
    bg->addWidget(TextTrRateComboBox, 1, 3);
    bg->addWidget(new QLabel(Q("影 (四角)")), 2, 0);
    bg->addWidget(ShadowLengthComboBox, 2, 1);
    bg->addWidget(ShadowColorComboBox, 2, 2);
    bg->addWidget(ShadowTrRateComboBox, 2, 3);
    right->addWidget(bk);
    auto* buttons = new QHBoxLayout;
    auto* setDefault = new QPushButton(Q("標準設定に戻す"), this);
    auto* ok = new QPushButton(Q("OK"), this);
    auto* cancel = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
    buttons->addWidget(setDefault);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    right->addLayout(buttons);
    outer->addLayout(right, 1);
    for (QComboBox* c : {FrameColor1ComboBox, FrameColor2ComboBox, BkColorComboBox, ShadowColorComboBox}) {
        FillColorList(c);
        c->setProperty("colour", 0u);
        // The activated signal comes from the user's choice alone, so setting these lists in code
        // does not call the handler.
        connect(c, qOverload<int>(&QComboBox::activated), this, [this, c](int i) { ColorComboBoxChange(c, i); });
    }
    // Each start() begins the 100 ms again, so a quick run of changes, such as typing digits, ends
    // in one redraw.
    UpdateDispTimer = new QTimer(this);
    UpdateDispTimer->setSingleShot(true);
    UpdateDispTimer->setInterval(100);
    connect(UpdateDispTimer, &QTimer::timeout, this, [this] { UpdatePreview(); });

    // Unlike activated, currentTextChanged also fires when code sets the text. That is why the
    // handlers test Busy and corrections are made under a QSignalBlocker.
    for (QComboBox* c : {FrameTrRate1ComboBox, FrameTrRate2ComboBox, BkTrRateComboBox, TextTrRateComboBox, ShadowTrRateComboBox})
        connect(c, &QComboBox::currentTextChanged, this, [this, c] { RateComboBoxChange(c); });
    for (QComboBox* c : {FrameLineSizeComboBox, FrameAddSizeLComboBox, FrameAddSizeTComboBox, FrameAddSizeBComboBox, FrameAddSizeRComboBox})
        connect(c, &QComboBox::currentTextChanged, this, [this, c] { SizeComboBoxChange(c); });
    connect(ShadowLengthComboBox, &QComboBox::currentTextChanged, this, [this] { DataChange(ShadowLengthComboBox); });
    connect(FrameTypeComboBox, qOverload<int>(&QComboBox::activated), this, [this] { DataChange(FrameTypeComboBox); });
    connect(BkDispTypeComboBox, qOverload<int>(&QComboBox::activated), this, [this] { DataChange(BkDispTypeComboBox); });
    connect(BkTypeComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { BkTypeComboBoxSelect(i); });
    connect(UseOther0PageConfigCheckBox, &QCheckBox::clicked, this, [this] { UseOther0PageConfigCheckBoxClick(); });
    connect(PageSelectComboBox, qOverload<int>(&QComboBox::activated), this, [this] { PageSelectComboBoxSelect(); });
    connect(NotSameLRTBSizeCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        // LoadControls enables or disables the three other margin boxes. When the box is switched
        // off, DataChange then copies the left margin over the others and stores the result.
        LoadControls();
        if (!on) DataChange(NotSameLRTBSizeCheckBox);
    });
    connect(DispMag1CheckBox, &QCheckBox::toggled, this, [this] { UpdateDispTimer->start(); });
    connect(setDefault, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(); });
    connect(ok, &QPushButton::clicked, this, [this] { OkBtnClick(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// hideEvent normally has deleted the copy and cleared the pointer already; deleting null does
// nothing.
TTextBkColorEditF::~TTextBkColorEditF() { delete PreviewObj; }

// The result points into PreviewObj and is null outside a session, so callers check the record
// pointers first.
TTextBkColorData* TTextBkColorEditF::SelectedRecord() const {
    return PageSelectComboBox->currentIndex() == 1 ? OtherPagesData : PageZeroData;
}

// The order of this list is relied on elsewhere: 0 is none, 1 a plain colour, then the children of
// the preview, and the last entry loads a file. Searches for a child therefore run from 2 to the
// entry before the last.
void TTextBkColorEditF::FillBkTypes() {
    const QSignalBlocker block(BkTypeComboBox);
    BkTypeComboBox->clear();
    BkTypeComboBox->addItem(Q("なし"));
    BkTypeComboBox->addItem(Q("指定色で塗る"));
    if (PreviewObj)
        for (TObj* c : PreviewObj->Children) BkTypeComboBox->addItem(QString::fromStdString(c->Name));
    BkTypeComboBox->addItem(Q("(背景の読込み)"));
}

void TTextBkColorEditF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Setting up the check boxes and lists must not write half-loaded controls into a record.
    Busy = true;
    PlaceNearCursor(this, false);
    if (!TextOf(TargetObj)) {
        Busy = false;
        // Closing is put off until the show event is over and the dialog's event loop runs.
        QTimer::singleShot(0, this, [this] { reject(); });
        return;
    }
    {
        const QSignalBlocker block(DispMag1CheckBox);
        DispMag1CheckBox->setChecked(false);
    }
    delete PreviewObj;
    // The edits go to this second object, so cancelling needs no undo: hideEvent just deletes it.
    PreviewObj = new TObj(nullptr, TargetObj, true, 0);
    // The preview needs a second page to show the settings of the other pages; the target itself
    // keeps its page count for now.
    if (TObj::PageCount(PreviewObj) == 1) DuplicateFirstPage(PreviewObj);
    // Blank text would leave nothing to judge the text opacity by. The sample goes into the
    // preview only.
    if (QString::fromStdString(PreviewObj->Text).trimmed().isEmpty()) TObj::SetText(PreviewObj, "ABC");
    TKindText* text = TextOf(PreviewObj);
    std::unique_ptr<TTextBkColorData>* zero = text->FrameData(0);
    std::unique_ptr<TTextBkColorData>* other = text->FrameData(1);
    // Must be read before the loop below, which creates missing records: an existing second record
    // is what says that the pages are set separately.
    UseOther0PageConfigCheckBox->setChecked(other && *other);
    SetNextPageMouseActionCheckBox->setChecked(TargetObj->Settings.MouseMode() == 1);
    // Both records exist from here on, so the rest of the dialog can edit either without creating
    // it; OkBtnClick decides which are kept.
    for (std::unique_ptr<TTextBkColorData>* r : {zero, other})
        if (r && !*r) {
            *r = std::make_unique<TTextBkColorData>();
            **r = TTextBkColorData();
        }
    PageZeroData = zero ? zero->get() : nullptr;
    OtherPagesData = other ? other->get() : nullptr;
    setWindowTitle(Q("ﾃｷｽﾄ枠・背景 - ") + QString::fromStdString(TargetObj->Name));
    FillBkTypes();
    FrameTypeComboBox->clear();
    FrameTypeComboBox->addItem(Q("なし"));
    // Eleven frame types after the "none" entry; LoadControls limits a record's type to the same 0
    // to 11.
    for (int i = 1; i <= 11; ++i) FrameTypeComboBox->addItem(Q("枠線") + QString::number(i));
    PageSelectComboBox->setCurrentIndex(0);
    const TTextBkColorData& z = *PageZeroData;
    // Separate margins are switched on when the four values of page 0 are not all equal.
    NotSameLRTBSizeCheckBox->setChecked(
        !(z.MarginLeft == z.MarginRight && z.MarginLeft == z.MarginTop && z.MarginLeft == z.MarginBottom));
    // Has to be cleared before the next call, because LoadControls returns at once while Busy is
    // set.
    Busy = false;
    LoadControls();
    UpdateDispTimer->start();
}

// Shows the selected record in the controls. Busy is held throughout, since the text boxes signal
// every change made here and DataChange would otherwise store a mixture of old and new values.
void TTextBkColorEditF::LoadControls() {
    if (Busy || !PageZeroData || !OtherPagesData) return;
    Busy = true;
    const bool perPage = UseOther0PageConfigCheckBox->isChecked();
    // Without separate pages only the page 0 record is edited, so the selection goes back to it
    // before the record is fetched.
    if (!perPage) PageSelectComboBox->setCurrentIndex(0);
    Image->setCursor(perPage ? Qt::PointingHandCursor : Qt::ArrowCursor);
    const TTextBkColorData& r = *SelectedRecord();
    FrameTypeComboBox->setCurrentIndex(std::clamp(r.FrameType, 0, 11));
    FrameLineSizeComboBox->setCurrentText(QString::number(r.FrameWidth));
    const struct {
        QComboBox *colour, *rate;
        uint32_t value;
    } colours[] = {{FrameColor1ComboBox, FrameTrRate1ComboBox, r.FrameColor1},
                   {FrameColor2ComboBox, FrameTrRate2ComboBox, r.FrameColor2},
                   {BkColorComboBox, BkTrRateComboBox, r.BkColor},
                   {ShadowColorComboBox, ShadowTrRateComboBox, r.ShadowColor}};
    for (const auto& c : colours) {
        SetListColour(c.colour, c.value);
        // The top byte goes to the rate box and the rest to the colour list: 0x80FF0000 shows as
        // colour FF0000 with rate 128.
        c.rate->setCurrentText(QString::number(c.value >> 24));
    }
    const bool each = NotSameLRTBSizeCheckBox->isChecked();
    // With common margins only the left box can be edited; DataChange copies its value to the
    // other three.
    for (QComboBox* b : {FrameAddSizeRComboBox, FrameAddSizeTComboBox, FrameAddSizeBComboBox}) b->setEnabled(each);
    FrameAddSizeLComboBox->setCurrentText(MarginText(r.MarginLeft));
    FrameAddSizeRComboBox->setCurrentText(MarginText(r.MarginRight));
    FrameAddSizeTComboBox->setCurrentText(MarginText(r.MarginTop));
    FrameAddSizeBComboBox->setCurrentText(MarginText(r.MarginBottom));
    // Sources 0 and 1 are list positions as they stand. From 2 on the child is looked up by the
    // stored name, because its position may have changed; a name not in the list falls back to
    // "none".
    int item = r.BkSource();
    if (item > 1) {
        item = 0;
        for (int i = 2; i + 1 < BkTypeComboBox->count(); ++i)
            if (BkTypeComboBox->itemText(i).toStdString() == r.BkObjName) item = i;
    }
    BkTypeComboBox->setCurrentIndex(std::min(item, BkTypeComboBox->count() - 1));
    BkDispTypeComboBox->setEnabled(BkTypeComboBox->currentIndex() > 1);
    BkDispTypeComboBox->setCurrentIndex(r.TileBk() ? 1 : 0);
    TextTrRateComboBox->setCurrentText(QString::number(r.TextOpacity()));
    if (r.ShadowDistance != 0) ShadowLengthComboBox->setCurrentText(QString::number(r.ShadowDistance));
    else ShadowLengthComboBox->setCurrentIndex(0);
    PageSelectComboBox->setEnabled(perPage);
    Busy = false;
}

// Writes the selected record anew from the controls, whichever one changed. The argument matters
// only for the three rules at the start, which switch a feature on when one of its details is set.
void TTextBkColorEditF::DataChange(QObject* changed) {
    if (Busy || !PageZeroData) return;
    Busy = true;
    // Picking a colour, rate or width while there is no frame selects the first frame type, as the
    // choice would otherwise show nothing. The background follows the same rule.
    if (FrameTypeComboBox->currentIndex() == 0 &&
        (changed == FrameColor1ComboBox || changed == FrameColor2ComboBox || changed == FrameTrRate1ComboBox ||
         changed == FrameTrRate2ComboBox || changed == FrameLineSizeComboBox))
        FrameTypeComboBox->setCurrentIndex(1);
    if (BkTypeComboBox->currentIndex() == 0 && (changed == BkColorComboBox || changed == BkTrRateComboBox))
        BkTypeComboBox->setCurrentIndex(1);
    if (ShadowLengthComboBox->currentIndex() == 0 && ShadowLengthComboBox->currentText() == Q("なし") &&
        (changed == ShadowColorComboBox || changed == ShadowTrRateComboBox))
        ShadowLengthComboBox->setCurrentIndex(5);
    TTextBkColorData& r = *SelectedRecord();
    auto rate = [](const QComboBox* box) { return uint32_t(std::clamp<long>(LeadingInteger(box->currentText()), 0, 255)); };
    r.FrameType = FrameTypeComboBox->currentIndex();
    r.FrameWidth = int32_t(LeadingInteger(FrameLineSizeComboBox->currentText()));
    r.FrameColor1 = (rate(FrameTrRate1ComboBox) << 24) | ListColour(FrameColor1ComboBox);
    r.FrameColor2 = (rate(FrameTrRate2ComboBox) << 24) | ListColour(FrameColor2ComboBox);
    if (!NotSameLRTBSizeCheckBox->isChecked())
        for (QComboBox* b : {FrameAddSizeRComboBox, FrameAddSizeTComboBox, FrameAddSizeBComboBox})
            b->setCurrentText(FrameAddSizeLComboBox->currentText());
    r.MarginLeft = MarginValue(FrameAddSizeLComboBox);
    r.MarginRight = MarginValue(FrameAddSizeRComboBox);
    r.MarginTop = MarginValue(FrameAddSizeTComboBox);
    r.MarginBottom = MarginValue(FrameAddSizeBComboBox);
    const int bkItem = std::max(BkTypeComboBox->currentIndex(), 0);
    // Packs three values: the list position in the low part, tiling in bit 16 and the text opacity
    // in the top byte. The second background entry after "none", tiled, at opacity 128 gives
    // 0x80010002.
    r.BkWord = uint32_t(bkItem) + (BkDispTypeComboBox->currentIndex() == 1 ? 0x10000u : 0u) + (rate(TextTrRateComboBox) << 24);
    // The name is kept only for a background part, so a plain colour leaves no stale reference
    // behind.
    r.BkObjName = bkItem > 1 ? BkTypeComboBox->currentText().toStdString() : std::string();
    r.BkColor = (rate(BkTrRateComboBox) << 24) | ListColour(BkColorComboBox);
    r.ShadowDistance = int32_t(LeadingInteger(ShadowLengthComboBox->currentText()));
    r.ShadowColor = (rate(ShadowTrRateComboBox) << 24) | ListColour(ShadowColorComboBox);
    BkDispTypeComboBox->setEnabled(bkItem > 1);
    Busy = false;
    UpdateDispTimer->start();
}

void TTextBkColorEditF::RateComboBoxChange(QComboBox* box) {
    if (Busy) return;
    const long n = LeadingInteger(box->currentText());
    // Keeps a typed rate within one byte: 300 is replaced by 255. The blocker stops the correction
    // from calling this handler again, and DataChange then runs once.
    const long kept = std::clamp<long>(n, 0, 255);
    if (kept != n) {
        const QSignalBlocker block(box);
        box->setCurrentText(QString::number(kept));
    }
    DataChange(box);
}

void TTextBkColorEditF::SizeComboBoxChange(QComboBox* box) {
    if (Busy) return;
    const QString t = box->currentText();
    const long n = LeadingInteger(t);
    // Drops a percent sign that MarginValue would ignore, so that the box shows what is stored:
    // "20000%" becomes "20000".
    if (t.contains(QLatin1Char('%')) && (n < 0 || n > 10000)) {
        const QSignalBlocker block(box);
        box->setCurrentText(QString::number(n));
    }
    DataChange(box);
}

void TTextBkColorEditF::ColorComboBoxChange(QComboBox* list, int item) {
    uint32_t colour = ListColour(list);
    // Positions 0 to 7 are swatches; the entries after them open the colour dialog.
    if (item >= 8) {
        if (!PickColorDialog(colour, std::string())) {
            // The user's click has already changed the list's display; setting the stored colour
            // again restores it, and the record stays as it was.
            SetListColour(list, ListColour(list));
            return;
        }
    } else {
        colour = ColorListSwatch(std::max(item, 0));
    }
    SetListColour(list, colour);
    DataChange(list);
}

void TTextBkColorEditF::UseOther0PageConfigCheckBoxClick() {
    if (Busy || !PageZeroData || !OtherPagesData) return;
    // Switching on starts the other pages from the settings of page 0. Switching off keeps the
    // record on screen, so the other pages' settings move to page 0 if they were being edited.
    // This must come before LoadControls, which resets the page list.
    if (UseOther0PageConfigCheckBox->isChecked()) *OtherPagesData = *PageZeroData;
    else if (PageSelectComboBox->currentIndex() == 1) *PageZeroData = *OtherPagesData;
    // The click action follows the page setting, but the user can still change it separately
    // afterwards.
    SetNextPageMouseActionCheckBox->setChecked(UseOther0PageConfigCheckBox->isChecked());
    LoadControls();
    UpdateDispTimer->start();
}

void TTextBkColorEditF::PageSelectComboBoxSelect() {
    if (!PreviewObj) return;
    const bool other = UseOther0PageConfigCheckBox->isChecked() && PageSelectComboBox->currentIndex() == 1;
    // Turns the preview itself to the page whose record is edited.
    TObj::SetPageNo(PreviewObj, other && TObj::PageCount(PreviewObj) > 1 ? 1.0 : 0.0);
    LoadControls();
    UpdateDispTimer->start();
}

void TTextBkColorEditF::SetDefaultBtnClick() {
    DispMag1CheckBox->setChecked(false);
    // click() is used because the handlers listen to clicked, which setChecked does not send. The
    // boxes are switched off before the records are reset, since their handlers copy and rewrite
    // records.
    if (NotSameLRTBSizeCheckBox->isChecked()) NotSameLRTBSizeCheckBox->click();
    if (UseOther0PageConfigCheckBox->isChecked()) UseOther0PageConfigCheckBox->click();
    if (PageZeroData) *PageZeroData = TTextBkColorData();
    if (OtherPagesData) *OtherPagesData = TTextBkColorData();
    LoadControls();
    // A null argument matches none of the rules that switch a feature on, so the defaults are
    // stored as they are.
    DataChange(nullptr);
    UpdateDispTimer->start();
}

void TTextBkColorEditF::BkTypeComboBoxSelect(int item, const std::string& fileName) {
    if (Busy) return;
    // Every entry but the last is a plain choice that only has to be stored; the last one loads a
    // new background. A non-empty fileName skips the file dialog.
    if (item + 1 < BkTypeComboBox->count()) {
        DataChange(BkTypeComboBox);
        return;
    }
    std::string path = fileName;
    if (path.empty()) {
        // The file dialog belongs to this one and shows above it.
        const QString dir = QString::fromStdString(App().UserDataDir) + Q("/部品");
        path = QFileDialog::getOpenFileName(
                   this, Q("背景ﾌｧｲﾙの読込み"), dir,
                   Q("部品,画像ﾌｧｲﾙ (*.bhn *.jpeg *.gif *.bmp *.dib *.jpg *.png);;全てのﾌｧｲﾙ (*.*)"))
                   .toStdString();
    }
    if (path.empty()) {
        LoadControls(); // the list goes back to the record's item
        return;
    }
    std::string ext = std::filesystem::path(path).extension().string();
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // bytes of a non-ASCII name can give.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    TObj* part = nullptr;
    // These types are first opened as a part. A JPEG that yields no container or kind data is
    // dropped here and imported as a plain picture below.
    if (ext == ".bhn" || ext == ".jpg" || ext == ".jpeg") {
        part = new TObj(path);
        if (!part->Container || !part->KindData) {
            delete part;
            part = nullptr;
        }
    }
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!part && (ext == ".bmp" || ext == ".dib" || ext == ".png" || ext == ".jpg" || ext == ".jpeg")) {
        part = ImportImageFile(form, path);
    } else if (!part && form) {
        // Movies and other media: the import builds the part without placing it.
        ImportFile(form, path, nullptr, 0, 0, 0, true, nullptr, 1);
        part = form->DroppedObj;
        // The part is taken over from the form, so the form's pointer is cleared;
        // AddBackgroundPart deletes the part later.
        form->DroppedObj = nullptr;
    }
    if (!part) {
        // Nothing was loaded, so the list returns from the load entry to the record's own
        // background.
        LoadControls();
        return;
    }
    AddBackgroundPart(part);
}

// Takes ownership of part and deletes it on both ways out. The preview gets its own child built
// from it, and the target receives one only on OK.
void TTextBkColorEditF::AddBackgroundPart(TObj* part) {
    if (!PreviewObj || !TargetObj || !part) {
        delete part;
        return;
    }
    // A name no child of the target or of the preview has (without regard to case), so that the
    // record can never point at another child of the same name.
    const std::string base = part->Name.empty() ? std::string("Image") : part->Name;
    std::string name = base;
    // Numbers are appended from 2 on until the name is free: Image, Image2, Image3.
    for (int n = 2; ChildNamed(TargetObj, name) || ChildNamed(PreviewObj, name); ++n) name = base + std::to_string(n);
    part->Name = name;
    auto* child = new TObj(PreviewObj, part, true, 0);
    delete part;
    child->Name = name;
    child->PosX = 0;
    child->PosY = -TargetObj->Height * 0.5;
    child->Angle = 0;
    // Scales the child to 32 by 32 whatever its proportions: a width of 640 gives 0.05. A size of
    // 0 keeps the factor 1 and avoids a division by zero.
    child->MagX = child->Width > 0 ? 32.0 / child->Width : 1.0;
    child->MagY = child->Height > 0 ? 32.0 / child->Height : 1.0;
    child->Local = true;
    TObj::SetLock(child, true);
    // Only an empty low half of the byte is set to 4; the high half is kept.
    if ((child->Settings.MouseDragModes & 0x0F) == 0) child->Settings.MouseDragModes = uint8_t((child->Settings.MouseDragModes & 0xF0) | 4);
    // The list is rebuilt to hold the new child, which is then selected. Only after that may
    // DataChange run, as it takes the name to store from the list's current text.
    FillBkTypes();
    for (int i = 2; i + 1 < BkTypeComboBox->count(); ++i)
        if (BkTypeComboBox->itemText(i).toStdString() == name) BkTypeComboBox->setCurrentIndex(i);
    DataChange(BkTypeComboBox);
}

void TTextBkColorEditF::UpdatePreview() {
    UpdateDispTimer->stop();
    // The timer can still fire after the dialog was hidden and the copy deleted.
    if (!PreviewObj) return;
    TKindText* text = TextOf(PreviewObj);
    // The text's stored rendering is discarded so that drawing uses the changed record.
    if (text) text->DropRendering();
    const TRect v = TObj::GetViewRect(PreviewObj, PreviewObj, 1, 1);
    const int w = std::max(v.Right - v.Left, 1), h = std::max(v.Bottom - v.Top, 1);
    double scale = 1;
    QSize size(w, h);
    if (!DispMag1CheckBox->isChecked()) {
        // Fits the longer side to 200 pixels: 400 by 100 is drawn at scale 0.5 as 200 by 50. The
        // shorter side stays at least 1.
        if (h < w) {
            scale = 200.0 / w;
            size = QSize(200, std::max(h * 200 / w, 1));
        } else {
            scale = 200.0 / h;
            size = QSize(std::max(w * 200 / h, 1), 200);
        }
    }
    // The rectangle is asked for again at the final scale, and the image is made at least one
    // pixel in each direction.
    const TRect s = TObj::GetViewRect(PreviewObj, PreviewObj, scale, scale);
    TImg img(s.Left, s.Top, std::max(s.Right, s.Left + 1), std::max(s.Bottom, s.Top + 1));
    img.Fill(0xFFFFFFFF);
    const bool other = PageSelectComboBox->currentIndex() == 1 && TObj::PageCount(PreviewObj) > 1;
    TObj::DrawSelf(PreviewObj, PreviewObj, &img, other ? 1 : 0, scale, scale);
    // copy() makes a deep copy, so the displayed picture does not depend on img, which ends with
    // this function.
    Image->setPixmap(QPixmap::fromImage(AsQImage(img).copy()));
    Image->resize(size);
}

void TTextBkColorEditF::OkBtnClick() {
    TObj* target = TargetObj;
    TKindText* text = TextOf(target);
    if (!text || !PageZeroData || !OtherPagesData) return;
    // The page 0 record is kept only if it draws something. The second one is kept whenever pages
    // are set separately, even if it is plain, because its presence is what marks the separate
    // setting.
    const bool keep[2] = {ShowsSomething(*PageZeroData), UseOther0PageConfigCheckBox->isChecked()};
    const TTextBkColorData* edited[2] = {PageZeroData, OtherPagesData};
    for (int which = 0; which < 2; ++which) {
        std::unique_ptr<TTextBkColorData>* rec = text->FrameData(which);
        if (!rec) continue;
        if (keep[which]) {
            if (!*rec) *rec = std::make_unique<TTextBkColorData>();
            **rec = *edited[which];
        } else {
            // An empty slot means no settings.
            rec->reset();
        }
        // The background part the record names comes from the preview when the part lacks it.
        if (*rec && (*rec)->BkSource() >= 2 && !(*rec)->BkObjName.empty() && !ChildNamed(target, (*rec)->BkObjName))
            if (TObj* source = ChildNamed(PreviewObj, (*rec)->BkObjName)) {
                auto* child = new TObj(target, source, true, 0);
                child->Name = source->Name;
                // While the program is running, a new child also has to be prepared and shown on
                // its current page before it joins the view.
                if (App().IsRunning && SimMainF) {
                    SimMainF->PrepareRunTree(child);
                    SimMainF->ShowPage(child, int(std::floor(child->PagePos)));
                    SimMainF->EnterView(child);
                }
            }
    }
    // A second record needs a second page to apply to, so a one-page part gets a copy of its first
    // page.
    if (*text->FrameData(1) && TObj::PageCount(target) == 1) DuplicateFirstPage(target);
    if (SetNextPageMouseActionCheckBox->isChecked()) target->Settings.SetMouseMode(1);
    else if (target->Settings.MouseMode() == 1) target->Settings.SetMouseMode(0);
    text->DropRendering();
    target->KindData->Save();
    TObj::MarkChanged(target);
    // accept() hides the dialog, and hideEvent deletes the preview, so the edited records must not
    // be used after this line.
    accept();
    MainForm().RequestUpdate();
}

void TTextBkColorEditF::hideEvent(QHideEvent* e) {
    QDialog::hideEvent(e);
    delete PreviewObj;
    PreviewObj = nullptr;
    // Both pointed into the deleted copy; null makes the handlers return until the next showing.
    PageZeroData = OtherPagesData = nullptr;
    Image->clear();
    Image->resize(200, 200);
    // Blocks the toggled signal, which would start the preview timer for a closed dialog.
    const QSignalBlocker block(DispMag1CheckBox);
    DispMag1CheckBox->setChecked(false);
}

void TTextBkColorEditF::DuplicateFirstPage(TObj* part) {
    // Callers use it when a part has exactly one page. The kind data gets its page first, then the
    // part's own page list.
    if (!part || TObj::PageCount(part) < 1) return;
    // An image part repeats its picture; page 1 becomes a copy of page 0 with the same parts.
    if (part->KindData) part->KindData->InsertPage(0, 1);
    // Taken as a copy, since the insertion below changes the page list it comes from.
    const std::string name = part->Pages[0].Name;
    TObj::InsertPage(part, 1, name, TObj::PageList(part, 0), TObj::GetPageTime(part, 0), TObj::GetEffectWord(part, 0), true);
}

TTextBkColorEditF& TextBkColorEditF() {
    // Made at the first call and kept without a parent for the whole run, so the dialog and its
    // controls are reused.
    static TTextBkColorEditF* dialog = new TTextBkColorEditF(nullptr);
    return *dialog;
}

void RunTextBkColorDialog(TObj* part) {
    if (!TextOf(part)) return;
    TTextBkColorEditF& d = TextBkColorEditF();
    // Must be set before exec(), because showEvent reads the target to build the preview.
    d.TargetObj = part;
    d.exec();
}
