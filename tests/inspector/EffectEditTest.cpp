// The image-effect dialog: defaults of a part without effect, typed numbers kept within their
// lists' ranges, the preview, OK while a preview renders, Cancel, the zoom and the resets.
#include <gtest/gtest.h>

#include "tests/inspector/InspectorQtApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QScrollArea>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <string>

#include "inspector/EffectEdit.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/VFile.h"
#include "parts/figure/FigureObjData.h"
#include "parts/text/TextObjData.h"

namespace {

struct EffectEditTest : ::testing::Test {
    std::unique_ptr<TObj> Root;
    std::unique_ptr<TEffectEditF> D;
    TObj* Text = nullptr;
    void SetUp() override {
        InspectorApp();
        InstallTextObjKind();
        InstallDrawObjKind();
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Root->Width = 800;
        Root->Height = 600;
        Text = new TObj(Root.get(), "Txt", okText);
        Text->Width = 200;
        Text->Height = 60;
        TObj::SetText(Text, "あいう");
        D = std::make_unique<TEffectEditF>();
    }
    void TearDown() override {
        D.reset();
        Root.reset();
    }
    std::string EffectBytes(TObj* part) {
        TVFile f(Root->Container, TObj::GetPathName(part) + "!Effect");
        std::string out(size_t(f.Size()), '\0');
        f.Seek(0);
        if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
        return out;
    }
    void Show(TObj* part) {
        D->SetTargetObj(part);
        D->show();
        QApplication::processEvents();
    }
};

// A text part without effect stream opens with the defaults, everything off; the preview shows
// once the timer has run.
TEST_F(EffectEditTest, OpensWithTheDefaultsAndShowsAPreview) {
    Show(Text);
    EXPECT_EQ(D->windowTitle(), QString::fromUtf8("画像効果の設定 - Txt"));
    const TEffect& s = D->Settings;
    EXPECT_EQ(s.ShadowAngle, 45);
    EXPECT_EQ(s.ShadowDistance, 4);
    EXPECT_EQ(s.ShadowOpacity, 128);
    EXPECT_EQ(s.BorderOuter, 2);
    EXPECT_EQ(s.BlurRadius, 1);
    EXPECT_EQ(s.BlurAmount, 10);
    EXPECT_FALSE(s.ShadowOn || s.BorderOn || s.BlurOn || s.ColorOn || s.WarpOn);
    EXPECT_EQ(D->ShadowAngleCBox->currentText(), QStringLiteral("45"));
    EXPECT_EQ(D->ShadowAngleCBox->itemText(D->ShadowAngleCBox->count() - 1), QStringLiteral("305"));
    EXPECT_TRUE(D->ReExecTimer->isActive());
    D->ReExecTimerTimer();
    EXPECT_FALSE(D->Image->pixmap().isNull());
    EXPECT_FALSE(D->PreviewImage.IsEmpty());
    D->CancelBtnClick();
    EXPECT_FALSE(D->isVisible());
}

// A part that is not a text part closes the dialog at once and changes nothing.
TEST_F(EffectEditTest, OtherKindsCloseAtOnce) {
    TObj* fig = new TObj(Root.get(), "Fig", okDraw);
    Show(fig);
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(D->isVisible());
    EXPECT_TRUE(EffectBytes(fig).empty());
}

// Typed numbers are read as their leading integer and kept within the lists' ranges, so that a
// huge blur radius cannot keep one render busy for minutes; a number outside the range is
// replaced in its box by the one kept. An angle is kept as the same direction, text without
// digits (which may be the start of a number being typed) stays.
TEST_F(EffectEditTest, TypedNumbersAreClampedToTheLists) {
    Show(Text);
    struct Case {
        QComboBox* TEffectEditF::*box;
        const char* typed;
        int32_t TEffect::*field;
        int32_t want;
        const char* shown;
    };
    const Case cases[] = {
        {&TEffectEditF::ShadeRCBox, "100000", &TEffect::BlurRadius, 10, "10"},
        {&TEffectEditF::ShadeRCBox, "0", &TEffect::BlurRadius, 1, "1"},
        {&TEffectEditF::ShadeRCBox, "7px", &TEffect::BlurRadius, 7, "7px"},
        {&TEffectEditF::ShadeRateCBox, "-50", &TEffect::BlurAmount, -1, "-1"},
        {&TEffectEditF::ShadowLenCBox, "9999", &TEffect::ShadowDistance, 15, "15"},
        {&TEffectEditF::ShadowLenCBox, "99", &TEffect::ShadowDistance, 15, "15"},
        {&TEffectEditF::ShadowDrawRateCBox, "300", &TEffect::ShadowOpacity, 255, "255"},
        {&TEffectEditF::ShadowAngleCBox, "405", &TEffect::ShadowAngle, 45, "405"},
        {&TEffectEditF::FrameOutWidthCBox, "abc", &TEffect::BorderOuter, 0, "abc"},
        {&TEffectEditF::FrameOutWidthCBox, "64", &TEffect::BorderOuter, 10, "10"},
        {&TEffectEditF::FrameLightCBox, "-120", &TEffect::BorderLight, -100, "-100"},
        {&TEffectEditF::FrameLightCBox, "-", &TEffect::BorderLight, 0, "-"},
    };
    for (const Case& c : cases) {
        QComboBox* box = D.get()->*c.box;
        box->setCurrentText(QString::fromLatin1(c.typed));
        EXPECT_EQ(D->Settings.*c.field, c.want) << c.typed;
        EXPECT_EQ(box->currentText().toStdString(), c.shown) << c.typed;
    }
    // Typed key by key into the distance box: "9" stays, "99" shows the 15 kept.
    D->ShadowLenCBox->setCurrentText(QString());
    D->ShadowLenCBox->setCurrentText(QStringLiteral("9"));
    EXPECT_EQ(D->ShadowLenCBox->currentText().toStdString(), "9");
    D->ShadowLenCBox->setCurrentText(QStringLiteral("99"));
    EXPECT_EQ(D->Settings.ShadowDistance, 15);
    EXPECT_EQ(D->ShadowLenCBox->currentText().toStdString(), "15");
    D->CancelBtnClick();
}

// OK stores the settings in "!Effect" and renders the part with them; while a preview renders it
// waits for the render's end. Cancel stores nothing.
TEST_F(EffectEditTest, OkWaitsForTheRenderAndCancelStoresNothing) {
    Show(Text);
    D->ShadeCBox->setChecked(true);
    D->FrameCBox->setChecked(true);
    D->Rendering = true; // a preview is being rendered
    D->OKBtnClick();
    EXPECT_TRUE(D->OKPending);
    EXPECT_TRUE(EffectBytes(Text).empty()) << "nothing stored during the render";
    EXPECT_TRUE(D->isVisible());
    D->Rendering = false;
    D->RenderPreview(); // the render ends by running OK
    EXPECT_FALSE(D->isVisible());
    const std::string stored = EffectBytes(Text);
    ASSERT_FALSE(stored.empty());
    TVFile f(Root->Container, TObj::GetPathName(Text) + "!Effect");
    TEffect back(&f);
    EXPECT_TRUE(back.BlurOn);
    EXPECT_TRUE(back.BorderOn);

    Show(Text);
    EXPECT_TRUE(D->Settings.BlurOn) << "read back on the next show";
    D->ShadowCBox->setChecked(true);
    D->CancelBtnClick();
    EXPECT_EQ(EffectBytes(Text), stored) << "Cancel leaves the stream byte for byte";
}

// The zoom multiplies the fitting scale; the colour page's reset gives each type's values and a
// type change keeps the parameters; a fractional page position comes back unchanged.
TEST_F(EffectEditTest, ZoomResetsAndPagePosition) {
    TObj::InsertPage(Text, 1, "", nullptr, 0, 0, false);
    Text->PagePos = 1.5;
    Show(Text);
    EXPECT_EQ(D->PageIndex, 1);
    const double fit = D->PreviewScale;
    EXPECT_GT(fit, 0.0);
    EXPECT_LE(fit, 5.0);
    D->ZoomChange(1);
    // "２倍": twice the fitting scale (the first show truncates it to hundredths).
    EXPECT_NEAR(D->PreviewScale, std::min(5.0, 2 * fit), 0.021);
    D->ZoomChange(0);
    EXPECT_NEAR(D->PreviewScale, fit, 0.01);
    D->ReExecTimerTimer();
    EXPECT_DOUBLE_EQ(Text->PagePos, 1.5);
    const struct {
        int type;
        int want[4];
    } resets[] = {{0, {0, 0, 0, 0}}, {1, {100, 100, 100, 100}}, {2, {100, 0, 0, 0}}, {4, {100, 0, 0, 0}}};
    for (const auto& r : resets) {
        D->ColorTypeComboBox->setCurrentIndex(r.type);
        D->ResetColorBtnClick();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(int(D->Settings.ColorParams[i]), r.want[i]) << r.type << " " << i;
    }
    D->ColorTypeComboBox->setCurrentIndex(3);
    EXPECT_EQ(int(D->Settings.ColorParams[0]), 100) << "a type change keeps the parameters";
    EXPECT_EQ(D->Settings.ColorMode, 3);
    D->ShadowLenCBox->setCurrentText(QStringLiteral("9"));
    D->ResetEffectBtnClick();
    EXPECT_EQ(D->Settings.ShadowDistance, 4);
    D->CancelBtnClick();
}

} // namespace
