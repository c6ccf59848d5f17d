/*
 * Edits the picture effect of a text part beside a live preview and stores it with the part.
 * showEvent reads the stored effect into Settings, and LoadControls copies Settings to the
 * controls; the change handlers go the other way and call DataChangeReq. That starts a timer whose
 * tick renders the text, applies Settings and shows the result. Updating stops control signals
 * from writing back while code fills the controls. Rendering makes OK and close requests wait
 * until RenderPreview ends, which then carries them out. Only OK writes to the store.
 */
#include "inspector/EffectEdit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "imaging/ImageCodec.h"
#include "inspector/ColorEditDialog.h"
#include "inspector/ColorSwatchBox.h"
#include "inspector/LeadingInteger.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"

int TEffectEditF::LastPage = 0;

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

TKindText* TextDataOf(TObj* part) {
    return part && part->KindData ? part->KindData->AsText() : nullptr;
}

// Takes the root's container when the part has a root, else its own. The part must not be null;
// callers test the result for null.
TPFile* StoreOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

// A typed number: an optional sign and the leading digits (0 when there are none), kept within
// lo..hi (a blur radius of 100000 would keep one render busy for minutes).
int NumberOf(const QComboBox* box, int lo, int hi) {
    return int(std::clamp<long>(LeadingInteger(box->currentText()), lo, hi));
}

// Reads a box's number into the settings and shows the clamped value in the box when the typed
// one lay outside lo..hi. Text without digits (an empty box, a sign still being typed) stays.
int TakeNumber(QComboBox* box, int lo, int hi) {
    const int kept = NumberOf(box, lo, hi);
    const QString text = box->currentText();
    const bool hasDigits = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    // With limits 0 to 10, a typed 25 becomes 10 in both places. With limits 1 to 15, a lone minus
    // sign counts as 1 but stays in the box.
    if (hasDigits && LeadingInteger(text) != kept) {
        // Without the blocker the new text would raise currentTextChanged and run ParamDataChange
        // again inside itself.
        const QSignalBlocker block(box);
        box->setCurrentText(QString::number(kept));
    }
    return kept;
}

QComboBox* NumberBox(QWidget* parent, std::initializer_list<const char*> items) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (const char* s : items) box->addItem(QString::fromLatin1(s));
    box->setFixedWidth(64);
    return box;
}

QComboBox* Range(QWidget* parent, int from, int to) {
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    for (int v = from; v <= to; ++v) box->addItem(QString::number(v));
    box->setFixedWidth(64);
    return box;
}

void SetNumber(QComboBox* box, int v) { box->setCurrentText(QString::number(v)); }

struct TBarRow {
    const char* labels[4];
    int lo[4], hi[4], reset[4];
};
// Indexed by ColorMode, so the rows must stay in the order of the ColorTypeComboBox items. A
// slider with an empty label still has a range, and its value still goes into ColorParams.
const TBarRow kColourRows[5] = {
    {{"透明度増分", "赤増分", "緑増分", "青増分"}, {-255, -255, -255, -255}, {255, 255, 255, 255}, {0, 0, 0, 0}},
    {{"透明度倍率", "赤倍率", "緑倍率", "青倍率"}, {0, 0, 0, 0}, {200, 200, 200, 200}, {100, 100, 100, 100}},
    {{"色相倍率", "色相増分", "", ""}, {0, 0, 0, 0}, {200, 360, 200, 200}, {100, 0, 0, 0}},
    {{"彩度倍率", "彩度増分", "", ""}, {0, -100, 0, 0}, {200, 100, 200, 200}, {100, 0, 0, 0}},
    {{"明度倍率", "明度増分", "", ""}, {0, -100, 0, 0}, {200, 100, 200, 200}, {100, 0, 0, 0}},
};
const char* const kWarpLabels[3][4] = {
    {"傾き", "Ｘ拡大", "", ""}, {"Ｘ傾き", "Ｙ傾き", "Ｘ拡大", "Ｙ拡大"}, {"Ｘ周期", "Ｘ振幅", "Ｙ周期", "Ｙ振幅"}};

QSlider* Bar(QWidget* parent) {
    auto* bar = new QSlider(Qt::Horizontal, parent);
    bar->setSingleStep(100);
    bar->setPageStep(1);
    bar->setTickPosition(QSlider::TicksBothSides);
    bar->setTickInterval(0);
    return bar;
}

} // namespace

// Builds all controls first and connects the signals last, so filling the lists and adding the
// tabs calls no handler. Values and slider labels come later from LoadControls.
TEffectEditF::TEffectEditF(QWidget* owner) : QDialog(owner, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(Q("画像効果の設定 - "));
    QFont f(Q("ＭＳ ゴシック"));
    f.setPixelSize(12);
    setFont(f);
    resize(554, 307);
    SetHint(this, "画像効果の設定\n画像効果の設定を行いOKﾎﾞﾀﾝで適用（実行）を行います。ﾃｷｽﾄ部品に対しては、設定が保存されﾃｷｽﾄ変更時に画像効果が適用されます。");
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    ScrollBox = new QScrollArea(this);
    ScrollBox->setFixedSize(255, 255);
    ScrollBox->setAlignment(Qt::AlignCenter);
    SetHint(ScrollBox, "プレビュー画像\n画像効果の結果画像です。更新に時間がかかる場合もあります。");
    Image = new QLabel;
    // The pixmap has the size of the part and the label stretches it, so zooming is a matter of
    // resizing the label.
    Image->setScaledContents(true);
    ScrollBox->setWidget(Image);
    left->addWidget(ScrollBox);
    auto* under = new QHBoxLayout;
    UpDateLabel = new QLabel(Q("画像更新中"), this);
    SetHint(UpDateLabel, "画像更新中です。しばらくお待ち下さい。");
    under->addWidget(UpDateLabel);
    under->addStretch(1);
    under->addWidget(new QLabel(Q("表示倍率"), this));
    ZoomComboBox = new QComboBox(this);
    for (const char* s : {"標準", "２倍", "３倍", "４倍", "５倍", "６倍", "７倍", "８倍"}) ZoomComboBox->addItem(Q(s));
    SetHint(ZoomComboBox, "表示倍率\nプレビュー画像の表示倍率です。");
    under->addWidget(ZoomComboBox);
    left->addLayout(under);
    outer->addLayout(left);

    auto* right = new QVBoxLayout;
    PageControl = new QTabWidget(this);
    // First page: border, shadow, blur.
    auto* p1 = new QWidget;
    auto* g1 = new QGridLayout(p1);
    FrameCBox = new QCheckBox(Q("枠を付ける"), p1);
    FrameOutWidthCBox = Range(p1, 0, 10);
    FrameInWidthCBox = Range(p1, 0, 10);
    FrameLightCBox = NumberBox(p1, {"0", "20", "40", "60", "80", "100", "-20", "-40", "-60", "-80", "-100"});
    FrameShadeCBox = Range(p1, 0, 10);
    FrameColorCBox = new QCheckBox(Q("色の指定"), p1);
    FrameColorComboBox = new QComboBox(p1);
    FillColorList(FrameColorComboBox);
    JustFrameCBox = new QCheckBox(Q("内部を透明にする"), p1);
    ShadowCBox = new QCheckBox(Q("影を付ける"), p1);
    ShadowAngleCBox = NumberBox(p1, {"0", "45", "90", "135", "180", "225", "270", "305"});
    ShadowLenCBox = Range(p1, 1, 15);
    ShadowDrawRateCBox = NumberBox(p1, {"255", "224", "192", "160", "128", "96", "64", "32"});
    ShadowColorCBox = new QCheckBox(Q("色の指定"), p1);
    ShadowColorComboBox = new QComboBox(p1);
    FillColorList(ShadowColorComboBox);
    ShadeCBox = new QCheckBox(Q("画像をぼかす"), p1);
    ShadeRCBox = Range(p1, 1, 10);
    ShadeRateCBox = NumberBox(p1, {"-1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
    auto* resetEffect = new QPushButton(Q("初期値に戻す"), p1);
    auto labelled = [](QGridLayout* g, int row, int col, const char* label, QWidget* w) {
        g->addWidget(new QLabel(Q(label)), row, col);
        g->addWidget(w, row, col + 1);
    };
    g1->addWidget(FrameCBox, 0, 0, 1, 2);
    labelled(g1, 1, 0, "外側幅", FrameOutWidthCBox);
    labelled(g1, 1, 2, "内側幅", FrameInWidthCBox);
    labelled(g1, 2, 0, "立体効果", FrameLightCBox);
    labelled(g1, 2, 2, "ぼかし", FrameShadeCBox);
    g1->addWidget(FrameColorCBox, 3, 0);
    g1->addWidget(FrameColorComboBox, 3, 1);
    g1->addWidget(JustFrameCBox, 3, 2, 1, 2);
    g1->addWidget(ShadowCBox, 4, 0, 1, 2);
    labelled(g1, 5, 0, "角度", ShadowAngleCBox);
    labelled(g1, 5, 2, "距離", ShadowLenCBox);
    labelled(g1, 6, 0, "不透明度", ShadowDrawRateCBox);
    g1->addWidget(ShadowColorCBox, 6, 2);
    g1->addWidget(ShadowColorComboBox, 6, 3);
    g1->addWidget(ShadeCBox, 7, 0, 1, 2);
    labelled(g1, 8, 0, "ぼかし半径", ShadeRCBox);
    labelled(g1, 8, 2, "効果", ShadeRateCBox);
    g1->addWidget(resetEffect, 9, 3);
    PageControl->addTab(p1, Q("枠,影,ぼかし"));
    // Second page: colour and brightness.
    auto* p2 = new QWidget;
    auto* g2 = new QGridLayout(p2);
    ChangeColorCBox = new QCheckBox(Q("色や明るさなどを変更する"), p2);
    ColorTypeComboBox = new QComboBox(p2);
    for (const char* s : {"透明度、赤、青、緑を増減する", "透明度、赤、青、緑の倍率を変更する", "色を変更する",
                          "色の鮮やかさを変更する", "明るさを変更する"})
        ColorTypeComboBox->addItem(Q(s));
    g2->addWidget(ChangeColorCBox, 0, 0, 1, 2);
    labelled(g2, 1, 0, "種類", ColorTypeComboBox);
    for (int i = 0; i < 4; ++i) {
        ColorLabel[i] = new QLabel(p2);
        ColorBar[i] = Bar(p2);
        g2->addWidget(ColorLabel[i], 2 + i, 0);
        g2->addWidget(ColorBar[i], 2 + i, 1);
    }
    auto* resetColour = new QPushButton(Q("初期値に戻す"), p2);
    g2->addWidget(resetColour, 6, 1, Qt::AlignRight);
    PageControl->addTab(p2, Q("色,明るさ"));
    // Third page: warping.
    auto* p3 = new QWidget;
    auto* g3 = new QGridLayout(p3);
    TransCBox = new QCheckBox(Q("画像の変形を行なう"), p3);
    TransTypeComboBox = new QComboBox(p3);
    for (const char* s : {"台形に変形する", "斜めに変形する", "波形に変形する"}) TransTypeComboBox->addItem(Q(s));
    g3->addWidget(TransCBox, 0, 0, 1, 2);
    labelled(g3, 1, 0, "種類", TransTypeComboBox);
    for (int i = 0; i < 4; ++i) {
        TransLabel[i] = new QLabel(p3);
        TransBar[i] = Bar(p3);
        TransBar[i]->setRange(0, 100);
        g3->addWidget(TransLabel[i], 2 + i, 0);
        g3->addWidget(TransBar[i], 2 + i, 1);
    }
    auto* resetWarp = new QPushButton(Q("初期値に戻す"), p3);
    g3->addWidget(resetWarp, 6, 1, Qt::AlignRight);
    PageControl->addTab(p3, Q("変形"));
    right->addWidget(PageControl, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    OKBtn = new QPushButton(Q("OK"), this);
    SetHint(OKBtn, "OKボタン\n画像効果を適用します。");
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"), this);
    SetHint(CancelBtn, "ｷｬﾝｾﾙボタン\n画像効果の編集をｷｬﾝｾﾙします。");
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    right->addLayout(buttons);
    outer->addLayout(right, 1);

    ReExecTimer = new QTimer(this);
    ReExecTimer->setInterval(100);
    connect(ReExecTimer, &QTimer::timeout, this, [this] { ReExecTimerTimer(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });
    for (QCheckBox* c : {FrameCBox, FrameColorCBox, JustFrameCBox, ShadowCBox, ShadowColorCBox, ShadeCBox, ChangeColorCBox, TransCBox})
        connect(c, &QCheckBox::toggled, this, [this] { ParamDataChange(); });
    for (QComboBox* c : {FrameOutWidthCBox, FrameInWidthCBox, FrameLightCBox, FrameShadeCBox, ShadowAngleCBox,
                         ShadowLenCBox, ShadowDrawRateCBox, ShadeRCBox, ShadeRateCBox})
        connect(c, &QComboBox::currentTextChanged, this, [this] { ParamDataChange(); });
    for (int i = 0; i < 4; ++i) {
        connect(ColorBar[i], &QSlider::valueChanged, this, [this] { ParamDataChange(); });
        connect(TransBar[i], &QSlider::valueChanged, this, [this] { ParamDataChange(); });
    }
    // currentIndexChanged also fires when LoadControls sets the index; Updating makes
    // SelectDataChange ignore that.
    connect(ColorTypeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { SelectDataChange(); });
    connect(TransTypeComboBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { SelectDataChange(); });
    // activated fires for the user's choice only, so showing a colour cannot open the colour
    // dialog. It also fires when the current item is picked again, so item 8 works twice in a row.
    connect(FrameColorComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ColorListChange(false, i); });
    connect(ShadowColorComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ColorListChange(true, i); });
    connect(ZoomComboBox, qOverload<int>(&QComboBox::activated), this, [this](int i) { ZoomChange(i); });
    connect(resetEffect, &QPushButton::clicked, this, [this] { ResetEffectBtnClick(); });
    connect(resetColour, &QPushButton::clicked, this, [this] { ResetColorBtnClick(); });
    connect(resetWarp, &QPushButton::clicked, this, [this] { ResetTransBtnClick(); });
    // Fills the controls from Settings again on a tab change, which replaces unfinished text in a
    // number box by the stored number.
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { LoadControls(); });
}

TEffectEditF::~TEffectEditF() = default;

// Must run before exec, because showEvent works on TargetObj. The dialog object is reused, so
// flags from the run before are cleared here; Updating stays set until LoadControls has filled the
// controls.
void TEffectEditF::SetTargetObj(TObj* part) {
    TargetObj = part;
    Updating = true;
    Rendering = OKPending = ClosePending = false;
}

// Computes the scale at which the part fits the preview box, times the zoom factor. Example with a
// viewport of 250 by 250: a part of 400 by 200 gives min(0.625, 1.25) = 0.625; factor 1 rounds
// this down to 0.62, and factor 2 gives 1.25. The result stays within 0.01 and 5, so a tiny part
// can show the same size at several factors.
void TEffectEditF::FitScale(int factor) {
    const int w = std::max(TargetObj ? TargetObj->Width : 1, 1), h = std::max(TargetObj ? TargetObj->Height : 1, 1);
    const QSize client = ScrollBox->maximumViewportSize();
    double fit = std::min(double(client.width()) / w, double(client.height()) / h);
    if (factor == 1) fit = std::floor(fit * 100) * 0.01;
    PreviewScale = std::clamp(fit * factor, 0.01, 5.0);
}

void TEffectEditF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
    if (!TargetObj || !TextDataOf(TargetObj)) {
        // exec shows the dialog before it starts its event loop, so the close is queued; closing
        // at this point would come too early to end that loop.
        QTimer::singleShot(0, this, [this] { CloseNow(QDialog::Rejected); });
        return;
    }
    setWindowTitle(Q("画像効果の設定 - ") + QString::fromStdString(TargetObj->Name));
    // Starts from defaults, so a part without a stored effect does not inherit the settings of the
    // part edited before.
    Settings = TEffect();
    if (TPFile* store = StoreOf(TargetObj)) {
        TVFile stream(store, TObj::GetPathName(TargetObj) + "!Effect");
        if (stream.Size() > 0) Settings = TEffect(&stream);
    }
    SettingsCopy = std::make_unique<TEffect>();
    SettingsCopy->Assign(Settings);
    {
        const QSignalBlocker block(PageControl);
        PageControl->setCurrentIndex(std::clamp(LastPage, 0, 2));
    }
    PageIndex = int(std::floor(TargetObj->PagePos));
    PreviewImage = TImg();
    {
        const QSignalBlocker block(ZoomComboBox);
        ZoomComboBox->setCurrentIndex(0);
    }
    // Comes before LoadControls, which sizes the preview label by PreviewScale.
    FitScale(1);
    LoadControls();
    UpDateLabel->show();
    ReExecTimer->start();
}

void TEffectEditF::LoadControls() {
    // Each setter below can raise a change signal. If ParamDataChange ran in the middle, it would
    // read controls not yet filled and overwrite the Settings being loaded, since s only refers to
    // them.
    Updating = true;
    if (TargetObj) {
        const QSize size(int(TargetObj->Width * PreviewScale), int(TargetObj->Height * PreviewScale));
        Image->resize(size);
    }
    const TEffect& s = Settings;
    FrameCBox->setChecked(s.BorderOn);
    SetNumber(FrameOutWidthCBox, s.BorderOuter);
    SetNumber(FrameInWidthCBox, s.BorderInner);
    SetNumber(FrameLightCBox, s.BorderLight);
    SetNumber(FrameShadeCBox, s.BorderBlur);
    FrameColorCBox->setChecked(s.BorderColorSet);
    ShowColorListColour(FrameColorComboBox, s.BorderColor);
    JustFrameCBox->setChecked(s.BorderHollow);
    ShadowCBox->setChecked(s.ShadowOn);
    SetNumber(ShadowAngleCBox, s.ShadowAngle);
    SetNumber(ShadowLenCBox, s.ShadowDistance);
    SetNumber(ShadowDrawRateCBox, s.ShadowOpacity);
    ShadowColorCBox->setChecked(s.ShadowColorSet);
    ShowColorListColour(ShadowColorComboBox, s.ShadowColor);
    ShadeCBox->setChecked(s.BlurOn);
    SetNumber(ShadeRCBox, s.BlurRadius);
    SetNumber(ShadeRateCBox, s.BlurAmount);
    ChangeColorCBox->setChecked(s.ColorOn);
    TransCBox->setChecked(s.WarpOn);
    // Guards the table index; a mode outside the table leaves the list, labels and ranges as they
    // were.
    if (s.ColorMode >= 0 && s.ColorMode <= 4) {
        ColorTypeComboBox->setCurrentIndex(s.ColorMode);
        const TBarRow& row = kColourRows[s.ColorMode];
        for (int i = 0; i < 4; ++i) {
            ColorLabel[i]->setText(Q(row.labels[i]));
            // The range must be set before the value further down, because a slider clips its
            // value: a hue shift of 300 would stop at 255 under the limits of mode 0.
            ColorBar[i]->setRange(row.lo[i], row.hi[i]);
        }
    }
    if (s.WarpMode >= 0 && s.WarpMode <= 2) {
        TransTypeComboBox->setCurrentIndex(s.WarpMode);
        for (int i = 0; i < 4; ++i) TransLabel[i]->setText(Q(kWarpLabels[s.WarpMode][i]));
    }
    for (int i = 0; i < 4; ++i) {
        if (ColorBar[i]->value() != int(s.ColorParams[i])) ColorBar[i]->setValue(int(s.ColorParams[i]));
        if (TransBar[i]->value() != int(s.WarpParams[i])) TransBar[i]->setValue(int(s.WarpParams[i]));
    }
    Updating = false;
}

// Reads every number, check box and slider, whichever one changed. The two colours and the two
// modes are not read here; ColorListChange and SelectDataChange keep those.
void TEffectEditF::ParamDataChange() {
    if (Updating) return;
    TEffect& s = Settings;
    s.BorderOn = FrameCBox->isChecked();
    s.BorderOuter = TakeNumber(FrameOutWidthCBox, 0, 10);
    s.BorderInner = TakeNumber(FrameInWidthCBox, 0, 10);
    s.BorderLight = TakeNumber(FrameLightCBox, -100, 100);
    s.BorderBlur = TakeNumber(FrameShadeCBox, 0, 10);
    s.BorderColorSet = FrameColorCBox->isChecked();
    s.BorderHollow = JustFrameCBox->isChecked();
    s.ShadowOn = ShadowCBox->isChecked();
    // Brings the angle into 0 to 359. The remainder keeps the sign in C++, hence the added turn:
    // -45 becomes 315, 405 becomes 45 and 360 becomes 0.
    s.ShadowAngle = ((TakeNumber(ShadowAngleCBox, -100000, 100000) % 360) + 360) % 360;
    s.ShadowDistance = TakeNumber(ShadowLenCBox, 1, 15);
    s.ShadowOpacity = TakeNumber(ShadowDrawRateCBox, 0, 255);
    s.ShadowColorSet = ShadowColorCBox->isChecked();
    s.BlurOn = ShadeCBox->isChecked();
    s.BlurRadius = TakeNumber(ShadeRCBox, 1, 10);
    s.BlurAmount = TakeNumber(ShadeRateCBox, -1, 10);
    s.ColorOn = ChangeColorCBox->isChecked();
    s.WarpOn = TransCBox->isChecked();
    for (int i = 0; i < 4; ++i) {
        s.ColorParams[i] = ColorBar[i]->value();
        s.WarpParams[i] = TransBar[i]->value();
    }
    DataChangeReq();
}

// The modes are stored before LoadControls runs, since it takes the slider labels and ranges from
// them.
void TEffectEditF::SelectDataChange() {
    if (Updating) return;
    Settings.ColorMode = ColorTypeComboBox->currentIndex();
    Settings.WarpMode = TransTypeComboBox->currentIndex();
    LoadControls();
    DataChangeReq();
}

void TEffectEditF::ColorListChange(bool shadow, int item) {
    if (!TargetObj) return;
    QComboBox* list = shadow ? ShadowColorComboBox : FrameColorComboBox;
    uint32_t colour = shadow ? Settings.ShadowColor : Settings.BorderColor;
    if (item >= 8) {
        if (!PickColorDialog(colour, std::string())) {
            // Picking the item has already moved the list to item 8; after a cancel this goes back
            // to the item of the old colour, such as item 2 for 0x00FF00.
            ShowColorListColour(list, colour);
            return;
        }
    } else {
        colour = ColorListSwatch(std::max(item, 0));
    }
    ShowColorListColour(list, colour);
    (shadow ? Settings.ShadowColor : Settings.BorderColor) = colour;
    DataChangeReq();
    RenderPreview();
}

void TEffectEditF::ZoomChange(int index) {
    FitScale(index + 1);
    LoadControls();
    DataChangeReq();
}

void TEffectEditF::ResetEffectBtnClick() {
    // Holds back the handler while many controls change, so that one ParamDataChange at the end
    // takes them all over.
    Updating = true;
    for (QCheckBox* c : {FrameColorCBox, ShadowColorCBox, FrameCBox, JustFrameCBox, ShadowCBox, ShadeCBox})
        c->setChecked(false);
    SetNumber(ShadowAngleCBox, 45);
    SetNumber(ShadowLenCBox, 4);
    SetNumber(ShadowDrawRateCBox, 128);
    SetNumber(FrameOutWidthCBox, 2);
    SetNumber(FrameInWidthCBox, 0);
    SetNumber(FrameLightCBox, 0);
    SetNumber(FrameShadeCBox, 0);
    ShowColorListColour(FrameColorComboBox, 0);
    ShowColorListColour(ShadowColorComboBox, 0);
    SetNumber(ShadeRCBox, 1);
    SetNumber(ShadeRateCBox, 10);
    // Set directly, because ParamDataChange does not read the colour lists.
    Settings.BorderColor = Settings.ShadowColor = 0;
    Updating = false;
    ParamDataChange();
}

void TEffectEditF::ResetColorBtnClick() {
    const int type = ColorTypeComboBox->currentIndex();
    // The list gives -1 when nothing is selected, which would index outside the table.
    if (type < 0 || type > 4) return;
    Updating = true;
    for (int i = 0; i < 4; ++i) ColorBar[i]->setValue(kColourRows[type].reset[i]);
    Updating = false;
    ParamDataChange();
}

void TEffectEditF::ResetTransBtnClick() {
    Updating = true;
    for (QSlider* bar : TransBar) bar->setValue(0);
    Updating = false;
    ParamDataChange();
}

// A running timer is not restarted. While a slider is dragged, the preview therefore keeps
// refreshing instead of waiting for the hand to stop.
void TEffectEditF::DataChangeReq() {
    if (!ReExecTimer->isActive()) ReExecTimer->start();
}

void TEffectEditF::RenderPreview() {
    if (Rendering) {
        DataChangeReq();
        return;
    }
    TKindText* text = TextDataOf(TargetObj);
    if (!text) return;
    Rendering = true;
    TObj* part = TargetObj;
    // The render moves the part itself to another page; the old position is kept as a double so
    // its fraction comes back at the end.
    const double keptPage = part->PagePos;
    TObj::SetPageNo(part, PageIndex);
    const int w = std::max(part->Width, 1), h = std::max(part->Height, 1);
    PreviewImage = TImg(0, 0, w, h);
    PreviewImage.Fill(0);
    text->RenderText(&PreviewImage);
    Settings.Apply(PreviewImage);
    // An active timer means another render is due, so this result is not shown.
    if (!ReExecTimer->isActive()) {
        TImg board(0, 0, w, h);
        // Chequered ground that shows where the picture is transparent. Its 8-pixel squares are
        // cut at the edge: with a width of 20 the third runs from 16 to 20.
        for (int y = 0; y < h; y += 8)
            for (int x = 0; x < w; x += 8)
                board.FillRect(TRect{x, y, std::min(x + 8, w), std::min(y + 8, h)},
                               ((x / 8 + y / 8) % 2 == 0) ? 0xFFF0F0F0u : 0xFFFFFFFFu);
        PreviewImage.BlendTo(board, board.Rect, 255);
        Image->setPixmap(QPixmap::fromImage(AsQImage(board).copy()));
    }
    TObj::SetPageNo(part, keptPage);
    // Page and flag are put back before a waiting request runs: with Rendering still set,
    // OKBtnClick and CloseNow would only postpone themselves again. OK goes before a close when
    // both wait.
    Rendering = false;
    if (OKPending) OKBtnClick();
    else if (ClosePending) CloseNow(QDialog::Rejected);
}

void TEffectEditF::ReExecTimerTimer() {
    // Returning leaves the timer running, so the tick is tried again 100 ms later. TimerRunning
    // covers ticks that arrive while messages are processed below.
    if (IsProgressShown() || TimerRunning) return;
    TimerRunning = true;
    ReExecTimer->stop();
    UpDateLabel->show();
    ProcessMessagesGuarded();
    RenderPreview();
    TimerRunning = false;
    if (!ReExecTimer->isActive()) UpDateLabel->hide();
}

// Can run twice for one click: during a render it only sets OKPending, and RenderPreview calls it
// again at its end to save and close.
void TEffectEditF::OKBtnClick() {
    TObj* part = TargetObj;
    if (!part) return;
    TObj::MarkChanged(part);
    ReExecTimer->stop();
    UpDateLabel->show();
    if (Rendering) {
        OKPending = true;
        return;
    }
    OKPending = false;
    if (TPFile* store = StoreOf(part)) {
        TVFile stream(store, TObj::GetPathName(part) + "!Effect");
        // Empties the old record first, so a shorter new one leaves no remains; the stream ends
        // with this block, before the text is rendered.
        stream.Clear();
        Settings.Save(&stream);
    }
    if (TKindText* text = TextDataOf(part)) text->RenderText(nullptr);
    TObj::MarkChanged(part);
    CloseNow(QDialog::Accepted);
    MainForm().RequestUpdate();
}

// Has nothing to undo: the edits live in Settings, which the next showEvent replaces.
void TEffectEditF::CancelBtnClick() {
    ReExecTimer->stop();
    CloseNow(QDialog::Rejected);
}

// Common end of OK, Cancel, Esc and the close box. During a render it only sets ClosePending, and
// the later close counts as rejected. The dialog object lives on, so the pictures are released
// here.
void TEffectEditF::CloseNow(int result) {
    if (Rendering) {
        ClosePending = true;
        return;
    }
    ClosePending = false;
    LastPage = PageControl->currentIndex();
    Image->clear();
    Image->resize(10, 10);
    SettingsCopy.reset();
    PreviewImage = TImg();
    ReExecTimer->stop();
    // Must name the base class: the done of this class calls CloseNow, which would recurse without
    // end.
    QDialog::done(result);
}

void TEffectEditF::done(int result) {
    // Esc and the close box: as Cancel, after a running render.
    if (isVisible()) {
        ReExecTimer->stop();
        CloseNow(result);
    }
}

void TEffectEditF::closeEvent(QCloseEvent* e) {
    if (Rendering) {
        ClosePending = true;
        // An ignored event keeps the window open; RenderPreview closes it when the render ends.
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Receives keys the focused control did not take. The main form gets those with a virtual-key code
// first; the base class then still handles Esc and Enter.
void TEffectEditF::keyPressEvent(QKeyEvent* e) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        int key = QtKeyToVirtualKey(e->key(), e->modifiers());
        if (key != 0) form->ForwardKeyDown(this, key, true, ShiftFromModifiers(e->modifiers()));
    }
    QDialog::keyPressEvent(e);
}

// Created on first use and kept. A static pointer has no destructor run at exit, so the widget is
// not destroyed after the QApplication is gone.
TEffectEditF& EffectEditF() {
    static TEffectEditF* dialog = new TEffectEditF(nullptr);
    return *dialog;
}

// Does nothing for a null part or one without text data. exec returns when the dialog has closed,
// so the part must live until then.
void RunEffectDialog(TObj* part) {
    if (!TextDataOf(part)) return;
    TEffectEditF& d = EffectEditF();
    d.SetTargetObj(part);
    d.exec();
}
