// The frame and background dialog: the automatic switches and clamps, margins in percent, OK and
// Cancel on the part's records, per-page settings, and background parts with names of their own.
#include <gtest/gtest.h>

#include "tests/inspector/InspectorQtApp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QAbstractItemView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QLabel>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "inspector/ColorSwatchBox.h"
#include "inspector/TextBkColorEdit.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/TextFrame.h"
#include "model/VFile.h"
#include "parts/figure/FigureObjData.h"
#include "parts/text/TextObjData.h"

namespace {

struct TextBkColorEditTest : ::testing::Test {
    std::unique_ptr<TObj> Root;
    std::unique_ptr<TTextBkColorEditF> D;
    TObj* Text = nullptr;
    void SetUp() override {
        InspectorApp();
        InstallTextObjKind();
        InstallDrawObjKind();
        InstallImageObjKind();
        App().IsRunning = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Root->Width = 800;
        Root->Height = 600;
        Text = new TObj(Root.get(), "Txt", okText);
        Text->Width = 160;
        Text->Height = 60;
        TObj::SetText(Text, "文字");
        D = std::make_unique<TTextBkColorEditF>();
    }
    void TearDown() override {
        D.reset();
        Root.reset();
    }
    void Show() {
        D->TargetObj = Text;
        D->show();
        QApplication::processEvents();
    }
    TTextBkColorData* Record(int which) { return Text->KindData->AsText()->FrameData(which)->get(); }
    std::string RecordBytes() {
        Text->KindData->Save();
        TVFile f(Root->Container, TObj::GetPathName(Text) + "!0");
        std::string out(size_t(f.Size()), '\0');
        f.Seek(0);
        if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
        return out;
    }
};

// Choosing a colour switches its element on; opacities are clamped as typed; margins in percent
// are stored with the percent flag and shown again as percent; a percentage beyond 10000 loses
// its "%".
TEST_F(TextBkColorEditTest, SwitchesAndClamps) {
    Show();
    ASSERT_NE(D->PageZeroData, nullptr);
    TTextBkColorData& r = *D->PageZeroData;
    D->ColorComboBoxChange(D->FrameColor1ComboBox, 1);
    EXPECT_EQ(r.FrameType, 1) << "a frame colour turns the first frame style on";
    EXPECT_EQ(r.FrameColor1, 0xFFFF0000u);
    D->ColorComboBoxChange(D->ShadowColorComboBox, 4);
    EXPECT_EQ(r.ShadowDistance, 5) << "a shadow colour gives a shadow of 5";
    EXPECT_EQ(r.ShadowColor, 0xFF0000FFu);
    D->ColorComboBoxChange(D->BkColorComboBox, 3);
    EXPECT_EQ(r.BkSource(), 1) << "a background colour fills with it";
    EXPECT_EQ(r.BkColor, 0xFFFFFF00u);
    const struct {
        QComboBox* TTextBkColorEditF::*box;
        const char* typed;
        const char* shown;
    } rates[] = {{&TTextBkColorEditF::BkTrRateComboBox, "300", "255"},
                 {&TTextBkColorEditF::BkTrRateComboBox, "-5", "0"},
                 {&TTextBkColorEditF::TextTrRateComboBox, "128", "128"}};
    for (const auto& c : rates) {
        (D.get()->*c.box)->setCurrentText(QString::fromLatin1(c.typed));
        EXPECT_EQ((D.get()->*c.box)->currentText(), QString::fromLatin1(c.shown)) << c.typed;
    }
    EXPECT_EQ(r.BkColor >> 24, 0u);
    EXPECT_EQ(r.TextOpacity(), 128);
    D->FrameAddSizeLComboBox->setCurrentText(QStringLiteral("10%"));
    EXPECT_EQ(r.MarginLeft, 0x1000000 + 10);
    EXPECT_EQ(r.MarginBottom, 0x1000000 + 10) << "one margin for all four sides";
    D->LoadControls();
    EXPECT_EQ(D->FrameAddSizeLComboBox->currentText(), QStringLiteral("10%"));
    D->FrameAddSizeLComboBox->setCurrentText(QStringLiteral("20000%"));
    EXPECT_EQ(D->FrameAddSizeLComboBox->currentText(), QStringLiteral("20000"));
    EXPECT_EQ(r.MarginLeft, 20000);
    D->reject();
}

// The open colour lists draw item 8 as a white box with a black outline and "設定", whatever
// colour the closed list shows in it; items 0-7 as boxes of their colours.
TEST_F(TextBkColorEditTest, OpenColourListsDrawTheChoiceItemAsABoxWithItsCaption) {
    Show();
    for (QComboBox* list : {D->FrameColor1ComboBox, D->FrameColor2ComboBox, D->BkColorComboBox, D->ShadowColorComboBox}) {
        SCOPED_TRACE(list->objectName().toStdString());
        ShowColorListColour(list, 0x123456);
        ASSERT_EQ(list->currentIndex(), 8);
        const QPixmap closed = list->itemIcon(8).pixmap(14, 14);
        EXPECT_EQ(closed.toImage().pixel(7, 7), 0xFF123456u) << "the closed list shows the colour";
        auto paint = [&](int item) {
            QImage image(80, 20, QImage::Format_ARGB32);
            image.fill(0xFF808080u);
            QPainter p(&image);
            QStyleOptionViewItem option;
            option.rect = image.rect();
            option.palette = list->palette();
            list->view()->itemDelegate()->paint(&p, option, list->model()->index(item, 0));
            p.end();
            return image;
        };
        const QImage choice = paint(8);
        int colour = 0, white = 0, dark = 0;
        for (int y = 0; y < choice.height(); ++y)
            for (int x = 0; x < choice.width(); ++x) {
                const QRgb c = choice.pixel(x, y) & 0xFFFFFFu;
                colour += c == 0x123456u;
                white += c == 0xFFFFFFu;
                dark += qGray(c) < 80;
            }
        EXPECT_EQ(colour, 0) << "no swatch of the current colour in the open list";
        EXPECT_GT(white, choice.width() * choice.height() / 2);
        EXPECT_GT(dark, 2 * choice.width()) << "outline and caption";
        EXPECT_EQ(choice.pixel(choice.width() - 8, 10) & 0xFFFFFFu, 0xFFFFFFu) << "the box is white";
        const QImage red = paint(1);
        EXPECT_EQ(red.pixel(red.width() / 2, 10) & 0xFFFFFFu, 0xFF0000u);
    }
    D->reject();
}

// OK copies a record that shows something into the part; Cancel leaves the part's record bytes
// as they were; OK after "標準設定に戻す" removes both records.
TEST_F(TextBkColorEditTest, OkCancelAndDefaults) {
    const std::string before = RecordBytes();
    Show();
    D->ColorComboBoxChange(D->FrameColor1ComboBox, 1);
    D->reject();
    EXPECT_EQ(RecordBytes(), before) << "Cancel";
    EXPECT_EQ(Record(0), nullptr);

    Show();
    D->ColorComboBoxChange(D->FrameColor1ComboBox, 1);
    D->ShadowLengthComboBox->setCurrentText(QStringLiteral("3"));
    D->OkBtnClick();
    ASSERT_NE(Record(0), nullptr);
    EXPECT_EQ(Record(0)->FrameType, 1);
    EXPECT_EQ(Record(0)->FrameColor1, 0xFFFF0000u);
    EXPECT_EQ(Record(0)->ShadowDistance, 3);
    EXPECT_EQ(Record(1), nullptr) << "no per-page settings";
    EXPECT_EQ(Text->Text, "文字");
    EXPECT_NE(RecordBytes(), before);

    Show();
    EXPECT_EQ(D->FrameTypeComboBox->currentIndex(), 1) << "read back";
    D->SetDefaultBtnClick();
    D->OkBtnClick();
    EXPECT_EQ(Record(0), nullptr);
    EXPECT_EQ(Record(1), nullptr);
}

// Per-page settings on a one-page part give it a second page and the other-pages record; turned
// off again, the record goes and the pages stay. A part without text previews as "ABC".
TEST_F(TextBkColorEditTest, PerPageSettingsAndPreview) {
    TObj::SetText(Text, "");
    ASSERT_EQ(TObj::PageCount(Text), 1);
    Show();
    EXPECT_EQ(D->PreviewObj->Text, "ABC");
    D->UpdatePreview();
    EXPECT_FALSE(D->Image->pixmap().isNull());
    D->UseOther0PageConfigCheckBox->click();
    EXPECT_TRUE(D->SetNextPageMouseActionCheckBox->isChecked());
    D->PageSelectComboBox->setCurrentIndex(1);
    D->PageSelectComboBoxSelect();
    D->ColorComboBoxChange(D->BkColorComboBox, 2);
    D->OkBtnClick();
    EXPECT_EQ(Text->Text, "") << "the preview's text is its own";
    EXPECT_EQ(TObj::PageCount(Text), 2);
    ASSERT_NE(Record(1), nullptr);
    EXPECT_EQ(Record(1)->BkSource(), 1);
    EXPECT_EQ(Record(1)->BkColor, 0xFF00FF00u);
    EXPECT_EQ(Text->Settings.MouseMode(), 1) << "a click shows the next page";

    Show();
    EXPECT_TRUE(D->UseOther0PageConfigCheckBox->isChecked());
    D->UseOther0PageConfigCheckBox->click();
    D->OkBtnClick();
    EXPECT_EQ(Record(1), nullptr);
    EXPECT_EQ(TObj::PageCount(Text), 2);
    EXPECT_EQ(Text->Settings.MouseMode(), 0);
}

// An imported background gets a name that no child of the part has, so that the record cannot
// point at an unrelated child of the same name; Cancel leaves it out of the part, OK makes it a
// local, locked child.
TEST_F(TextBkColorEditTest, ImportedBackgroundGetsAUniqueName) {
    TObj* unrelated = new TObj(Text, "image", okDraw);
    unrelated->Width = unrelated->Height = 10;
    QTemporaryDir dir;
    const std::string png = dir.filePath(QStringLiteral("Image.png")).toStdString();
    QImage picture(40, 20, QImage::Format_ARGB32);
    picture.fill(QColor(0, 0x80, 0xFF));
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));

    Show();
    D->BkTypeComboBoxSelect(D->BkTypeComboBox->count() - 1, png);
    TTextBkColorData& r = *D->PageZeroData;
    EXPECT_EQ(r.BkObjName, "Image2");
    EXPECT_GE(r.BkSource(), 2);
    TObj* child = TObj::FindChild(D->PreviewObj, "Image2");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->Local);
    EXPECT_DOUBLE_EQ(child->MagX, 32.0 / child->Width);
    D->reject();
    EXPECT_EQ(Text->Children.size(), 1u) << "Cancel";
    EXPECT_EQ(Record(0), nullptr);

    Show();
    D->BkTypeComboBoxSelect(D->BkTypeComboBox->count() - 1, png);
    D->OkBtnClick();
    ASSERT_NE(Record(0), nullptr);
    EXPECT_EQ(Record(0)->BkObjName, "Image2");
    TObj* bg = TObj::FindChild(Text, "Image2");
    ASSERT_NE(bg, nullptr);
    EXPECT_TRUE(bg->Local);
    EXPECT_EQ(TObj::FindChild(Text, "image"), unrelated) << "the unrelated child is untouched";
}

// A part that is not a text part closes the dialog at once.
TEST_F(TextBkColorEditTest, OtherKindsCloseAtOnce) {
    TObj* fig = new TObj(Root.get(), "Fig", okDraw);
    D->TargetObj = fig;
    D->show();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_FALSE(D->isVisible());
    EXPECT_EQ(D->PreviewObj, nullptr);
}

} // namespace
