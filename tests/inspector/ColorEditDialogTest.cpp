// The colour dialog: the numbers of its three pages, the pictures under the mouse, the samples,
// the eyedropper, pick mode's OK and Cancel, and part mode on each kind of part with Cancel
// putting every stored byte back.
#include <gtest/gtest.h>

#include "tests/inspector/InspectorQtApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

#include "imaging/ImageObjData.h"
#include "inspector/ColorEditDialog.h"
#include "inspector/ColorSwatchBox.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/control/ControlObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/recording/RecObjData.h"
#include "parts/midi/MidiObjData.h"
#include "parts/sound/SoundObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"

namespace {

// Tab indices of the pages (samples, RGB, HSB).
constexpr int kSamplesTab = 0, kRgbTab = 1, kHsbTab = 2;

struct ColorDialogTest : ::testing::Test {
    std::unique_ptr<TColorEditDialogF> D;
    int Var = 0;
    void SetUp() override {
        InspectorApp();
        D = std::make_unique<TColorEditDialogF>();
        D->resize(320, 200);
    }
    void Pick(uint32_t colour, int tab) {
        Var = int(colour);
        D->SetupPickColor(&Var, "");
        D->PageControl1->setCurrentIndex(tab);
    }
    void SetEditText(int edit, const char* text) {
        auto edits = D->findChildren<QLineEdit*>();
        for (QLineEdit* e : edits)
            if (e->property("editIndex").toInt() == edit) e->setText(QString::fromUtf8(text));
    }
    int EditValue(int edit) const { return D->EditText(edit).trimmed().toInt(); }
};

// The three pages show a colour's numbers: channels on the samples and RGB pages, hue in
// degrees and saturation and brightness in percent on the HSB page.
TEST_F(ColorDialogTest, PagesShowTheNumbersOfAColour) {
    const struct {
        uint32_t colour;
        int r, g, b, h, s, v;
    } cases[] = {
        {0xFF0000, 255, 0, 0, 0, 100, 100},   {0x00FF00, 0, 255, 0, 120, 100, 100},
        {0x0000FF, 0, 0, 255, 240, 100, 100}, {0xFFFFFF, 255, 255, 255, 0, 0, 100},
        {0x808080, 128, 128, 128, 0, 0, 50},  {0x804020, 128, 64, 32, 20, 75, 50},
        {0x000000, 0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.colour);
        // A fresh dialog: the HSB state carries the hue of greys over from the colour before.
        D = std::make_unique<TColorEditDialogF>();
        Pick(c.colour, kHsbTab);
        EXPECT_EQ(EditValue(6), c.h);
        EXPECT_EQ(EditValue(7), c.s);
        EXPECT_EQ(EditValue(8), c.v);
        D->PageControl1->setCurrentIndex(kRgbTab);
        EXPECT_EQ(EditValue(3), c.r);
        EXPECT_EQ(EditValue(4), c.g);
        EXPECT_EQ(EditValue(5), c.b);
        D->PageControl1->setCurrentIndex(kSamplesTab);
        EXPECT_EQ(EditValue(0), c.r);
        EXPECT_EQ(D->EditText(0).size(), 3) << "numbers are shown three wide";
    }
}

// Typed numbers are clamped to their ranges; text that is no number counts as 0; the up-down
// steps one past a limit and the value comes back to it.
TEST_F(ColorDialogTest, TypedNumbersAreClampedAndTheUpDownStopsAtTheLimit) {
    const struct {
        int edit;
        const char* text;
        uint32_t start, expected;
        int shown;
    } cases[] = {
        {3, "300", 0x102030, 0xFF2030, 255}, {3, "-5", 0x102030, 0x002030, 0},
        {3, "abc", 0x102030, 0x002030, 0},   {1, "77", 0x102030, 0x104D30, 77},
        {5, "256", 0x000000, 0x0000FF, 255}, {6, "360", 0x00FF00, 0xFF0000, 360},
        {6, "400", 0x00FF00, 0xFF0000, 360}, {8, "0", 0xFF0000, 0x000000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Pick(c.start, c.edit < 3 ? kSamplesTab : c.edit < 6 ? kRgbTab : kHsbTab);
        SetEditText(c.edit, c.text);
        D->EditExit(c.edit);
        EXPECT_EQ(D->CurColor, c.expected);
        EXPECT_EQ(EditValue(c.edit), c.shown);
    }
    Pick(0xFF0000, kRgbTab);
    D->UpDownClick(3, +1);
    EXPECT_EQ(D->CurColor, 0xFF0000u);
    EXPECT_EQ(EditValue(3), 255);
    Pick(0x00FF00, kHsbTab);
    SetEditText(6, "360");
    D->EditExit(6);
    D->UpDownClick(6, +1);
    EXPECT_EQ(EditValue(6), 360);
    EXPECT_EQ(D->Hsv >> 16, 3600u) << "hue 360 is kept as 3600, shown as red";
    EXPECT_EQ(D->CurColor, 0xFF0000u);
    D->UpDownClick(6, -1);
    EXPECT_EQ(EditValue(6), 359);
}

// A grey or black colour made on the RGB page keeps the hue (and for black the saturation) the
// HSB page had.
TEST_F(ColorDialogTest, GreyAndBlackKeepTheEarlierHue) {
    Pick(0x00FF00, kHsbTab);
    D->PageControl1->setCurrentIndex(kRgbTab);
    for (int e : {3, 4, 5}) SetEditText(e, "128"), D->EditExit(e);
    EXPECT_EQ(D->CurColor, 0x808080u);
    D->PageControl1->setCurrentIndex(kHsbTab);
    EXPECT_EQ(EditValue(6), 120);
    EXPECT_EQ(EditValue(7), 0);
    Pick(0x0000FF, kHsbTab);
    SetEditText(7, "40");
    D->EditExit(7);
    D->PageControl1->setCurrentIndex(kRgbTab);
    for (int e : {3, 4, 5}) SetEditText(e, "0"), D->EditExit(e);
    D->PageControl1->setCurrentIndex(kHsbTab);
    EXPECT_EQ(EditValue(6), 240);
    EXPECT_EQ(EditValue(7), 40);
    EXPECT_EQ(EditValue(8), 0);
}

// The pictures: the plane's corners and the depth bar's top give the extreme values of the
// quantities they show.
TEST_F(ColorDialogTest, PressesOnThePicturesSetTheQuantitiesTheyShow) {
    D->show();
    QApplication::processEvents();
    const struct {
        bool hsb;
        int depth;
        uint32_t start;
        bool far, top, bar;
        uint32_t expected;
    } cases[] = {
        // RGB, red depth: x blue, y green.
        {false, 0, 0x804020, false, true, false, 0x80FF00},
        {false, 0, 0x804020, true, false, false, 0x8000FF},
        {false, 0, 0x804020, false, true, true, 0xFF4020},
        // green depth: x blue, y red; blue depth: x red, y green.
        {false, 1, 0x804020, true, true, false, 0xFF40FF},
        {false, 2, 0x804020, true, false, false, 0xFF0020},
        // HSB, hue depth: the plane is saturation x brightness; the bar's top is hue 360 (red).
        {true, 0, 0x0000FF, true, true, false, 0x0000FF},
        {true, 0, 0x0000FF, false, true, false, 0xFFFFFF},
        {true, 0, 0x0000FF, false, true, true, 0xFF0000},
        // brightness depth: the plane is hue x saturation, its bottom grey at the brightness.
        {true, 2, 0xFF0000, false, false, false, 0xFFFFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        Pick(c.start, c.hsb ? kHsbTab : kRgbTab);
        QApplication::processEvents();
        if (c.hsb) D->SetHsbDepth(c.depth);
        else D->SetRgbDepth(c.depth);
        QWidget* pic = D->PageControl1->currentWidget()->findChildren<QWidget*>().value(0);
        ASSERT_NE(pic, nullptr);
        const int w = pic->width(), h = pic->height();
        const int x = c.bar ? w - 5 : c.far ? w - 16 : 0;
        D->PictureMouse(c.hsb, x, c.top ? 0 : h, true);
        D->PictureRelease();
        EXPECT_EQ(D->CurColor, c.expected);
    }
}

// Pick mode: the caption, the variable written only on OK, and the samples (past index 255 a
// cell is white).
TEST_F(ColorDialogTest, PickModeWritesTheVariableOnlyOnOk) {
    Pick(0x123456, kSamplesTab);
    EXPECT_EQ(D->windowTitle(), QString::fromUtf8("色設定"));
    EXPECT_EQ(D->Mode, cdmPick);
    D->SelectSample(4);
    EXPECT_EQ(D->CurColor, 0xFF0000u);
    D->SelectSample(300);
    EXPECT_EQ(D->CurColor, 0xFFFFFFu);
    D->show();
    D->CancelClick();
    EXPECT_EQ(Var, 0x123456);

    D->SetupPickColor(&Var, "ペンの色");
    EXPECT_EQ(D->windowTitle(), QString::fromUtf8("ペンの色"));
    D->SelectSample(2);
    D->show();
    D->OkClick();
    EXPECT_EQ(Var, 0x00FF00);
    EXPECT_EQ(D->PrevColor, 0x123456u) << "the previous colour is the one set up";
}

// The eyedropper follows the screen pixel without applying it; a left release applies it (and
// replaces the selected sample on the samples page), another button leaves everything; the
// dialog's own swatches give their stored colours exactly.
TEST_F(ColorDialogTest, EyedropperTakesTheScreenColourOnALeftRelease) {
    const auto saved = TColorEditDialogF::ScreenPixel;
    TColorEditDialogF::ScreenPixel = [](int x, int, uint32_t& rgb) {
        rgb = x < 5000 ? 0x336699 : 0x000001;
        return true;
    };
    D->show();
    Pick(0x111111, kSamplesTab);
    D->SelectSample(7);
    const uint32_t sample7 = D->CurColor;
    D->StartEyedropper();
    ASSERT_TRUE(D->EyedropperActive());
    D->EyedropperMove(10, 10);
    EXPECT_EQ(D->CurColor, 0x336699u);
    D->EyedropperRelease(false);
    EXPECT_EQ(D->CurColor, sample7) << "another button cancels";
    D->StartEyedropper();
    D->EyedropperMove(10, 10);
    D->EyedropperRelease(true);
    EXPECT_EQ(D->CurColor, 0x336699u);
    D->SelectSample(7);
    EXPECT_EQ(D->CurColor, 0x336699u) << "the selected sample took the picked colour";

    // Over the dialog's own swatch: the stored colour, not the pixel shown.
    D->PageControl1->setCurrentIndex(kRgbTab);
    QApplication::processEvents();
    auto labels = D->PageControl1->currentWidget()->findChildren<QLabel*>();
    QLabel* swatch = nullptr;
    for (QLabel* l : labels)
        if (l->property("hint").toString() == QString::fromUtf8("設定前の色")) swatch = l;
    ASSERT_NE(swatch, nullptr);
    const QPoint centre = swatch->mapToGlobal(swatch->rect().center());
    EXPECT_EQ(D->PickScreenColor(centre.x(), centre.y()), int64_t(D->PrevColor));
    TColorEditDialogF::ScreenPixel = saved;
}

// The dialogs' colour swatch chooses through the global dialog in pick mode under its caption;
// Cancel keeps its colour.
TEST_F(ColorDialogTest, SwatchBoxChoosesInPickMode) {
    TColorSwatchBox box("文字色");
    box.SetColor(0x123456);
    uint32_t got = 0;
    box.Changed = [&](uint32_t c) { got = c; };
    QString caption;
    QTimer::singleShot(0, [&] {
        caption = ColorEditDialogF().windowTitle();
        ColorEditDialogF().SelectSample(4);
        ColorEditDialogF().OkClick();
    });
    EXPECT_TRUE(box.Choose());
    EXPECT_EQ(caption, QString::fromUtf8("文字色"));
    EXPECT_EQ(box.Color(), 0xFF0000u);
    EXPECT_EQ(got, 0xFF0000u);
    QTimer::singleShot(0, [] {
        ColorEditDialogF().SelectSample(2);
        ColorEditDialogF().CancelClick();
    });
    EXPECT_FALSE(box.Choose());
    EXPECT_EQ(box.Color(), 0xFF0000u);
}

// ---------------------------------------------------------------------------------------------
// Part mode

struct PartColorTest : ColorDialogTest {
    std::unique_ptr<TObj> Root;
    void SetUp() override {
        ColorDialogTest::SetUp();
        InstallTextObjKind();
        InstallDrawObjKind();
        InstallPenObjKind();
        InstallPaintObjKind();
        InstallControlObjKind();
        InstallTableObjKind();
        InstallSoundObjKind();
        InstallMidiObjKind();
        InstallRecObjKind();
        InstallImageObjKind();
        App().BoardMode = 0;
        App().IsRunning = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
    }
    void TearDown() override {
        D.reset();
        Root.reset();
        App().BoardMode = 0;
    }
    // Everything a part tree keeps: the part records (saved first), the tree with each part's
    // flags and settings bytes, and the document background. Rendered pictures ("!1") and
    // scratch streams are left out.
    std::string Snapshot() {
        std::string out;
        std::function<void(TObj*)> walk = [&](TObj* p) {
            // A figure keeps the size of the pen it finds, as it does when it is drawn.
            if (p->KindData && p->KindData->AsFigure()) p->KindData->AsFigure()->FindPen();
            if (p->KindData) p->KindData->Save();
            out += TObj::GetPathName(p) + "|" + std::to_string(p->Local) + "|" + std::to_string(p->Settings.DispAnim) + "|" +
                   std::to_string(p->Settings.MouseModes) + "|" + std::to_string(p->Settings.MouseDragModes) + "\n";
            for (TObj* c : p->Children) walk(c);
        };
        walk(Root.get());
        TPFile* f = Root->Container;
        out += "bk " + std::to_string(f->BackColor()) + "\n";
        for (const std::string& name : f->StreamNames()) {
            if (name.find('*') != std::string::npos || name.size() < 2 || name.substr(name.size() - 2) == "!1") continue;
            if (name == "/") continue;
            TVFile s(f, name);
            std::string bytes(size_t(s.Size()), '\0');
            s.Seek(0);
            if (!bytes.empty()) s.Read(bytes.data(), int32_t(bytes.size()));
            out += name + ":" + bytes + "\n";
        }
        return out;
    }
    // Opens the dialog on part, tries every target it offers (a colour, the transparency box
    // both ways, the one-colour box), then closes it with Cancel (or OK).
    std::vector<int> Exercise(TObj* part, bool ok, const std::string& before = std::string()) {
        D->SetupObjColor(part);
        D->show();
        std::vector<int> targets;
        for (int t = 1; t <= kColorTargetCount; ++t)
            if (D->TargetEnabled[size_t(t)]) targets.push_back(t);
        for (size_t i = 0; i < targets.size(); ++i) {
            D->ChooseTarget(int(i));
            EXPECT_EQ(D->Target, targets[i]);
            D->ApplyColor(0x2468AC);
            D->SetTransparent(true);
            D->SetTransparent(false);
            D->ApplyColor(0x13579B);
            D->SetOneColor(!D->OneColorCBox->isChecked());
        }
        if (!before.empty()) {
            EXPECT_NE(Snapshot(), before) << "trying the targets changed the part";
        }
        if (ok) D->OkClick();
        else D->CancelClick();
        return targets;
    }
};

// For every kind of part the dialog serves, the targets offered and Cancel after trying each of
// them: every record, flag and stream is as before, byte for byte.
TEST_F(PartColorTest, CancelPutsEveryKindBackByteForByte) {
    using Maker = std::function<TObj*(TObj*)>;
    const struct {
        const char* name;
        bool board;
        Maker make;
        std::vector<int> targets;
    } cases[] = {
        {"text", false,
         [](TObj* root) {
             TObj* p = new TObj(root, "Txt", okText);
             TextObjData(p)->SetText("色の文字");
             return p;
         },
         {8, 9, 10, 11, 12}},
        {"control", false, [](TObj* root) { return new TObj(root, "Ctl", okControl); }, {8, 13}},
        {"table", false, [](TObj* root) { return new TObj(root, "Tbl", okTable); }, {8, 18, 19, 22, 23}},
        {"figure without pen", false, [](TObj* root) { return new TObj(root, "Fig", okDraw); }, {14, 16}},
        {"figure with pen", false,
         [](TObj* root) {
             TObj* fig = new TObj(root, "Fig", okDraw);
             TObj* pen = new TObj(fig, "Pen", okPen);
             pen->Local = true;
             auto* data = dynamic_cast<TPenObjData*>(pen->KindData.get());
             data->Color = 0x112233;
             data->OnBackColor = 1;
             data->Save();
             return fig;
         },
         {14, 15, 16}},
        {"sound", false, [](TObj* root) { return new TObj(root, "Snd", okSound); }, {26}},
        {"MIDI", false, [](TObj* root) { return new TObj(root, "Mid", okMidi); }, {27}},
        {"recording", false, [](TObj* root) { return new TObj(root, "Rec", okRec); }, {28}},
        {"image", true,
         [](TObj* root) {
             TImg img(0, 0, 4, 3);
             for (int k = 0; k < 12; ++k) img.Pixels[k] = k == 5 ? 0x00FFFFFFu : 0xFF000000u | uint32_t(0x203040 * (k + 1));
             return NewPicturePart(root, img, 0);
         },
         {24}},
        {"board", true, [](TObj* root) { return root; }, {14, 16, 25}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Root.reset();
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        ASSERT_NE(Root->Container, nullptr);
        Root->Container->SetBackColor(0x405060);
        App().BoardMode = c.board ? 1 : 0;
        TObj* part = c.make(Root.get());
        ASSERT_NE(part, nullptr);
        const size_t children = part->Children.size();
        const std::string before = Snapshot();
        EXPECT_EQ(Exercise(part, false, before), c.targets);
        EXPECT_EQ(part->Children.size(), children) << "a pen or bucket made for the dialog is gone again";
        const std::string after = Snapshot();
        EXPECT_EQ(after, before);
    }
}

// A figure without a pen: the dialog adds a transparent local "Pen" child at the tool's size;
// OK keeps it with the colour chosen.
TEST_F(PartColorTest, FigurePenMadeForTheDialogStaysOnOk) {
    TObj* fig = new TObj(Root.get(), "Fig", okDraw);
    D->SetupObjColor(fig);
    ASSERT_EQ(fig->Children.size(), 2u);
    TObj* pen = nullptr;
    for (TObj* c : fig->Children)
        if (c->Kind == okPen) pen = c;
    ASSERT_NE(pen, nullptr);
    EXPECT_TRUE(pen->Local);
    EXPECT_DOUBLE_EQ(TObj::GetMagX(pen), 0.09375);
    auto* data = dynamic_cast<TPenObjData*>(pen->KindData.get());
    EXPECT_EQ(data->Type, 3);
    EXPECT_TRUE(D->Tr0CheckBox->isChecked());
    D->show();
    D->ChooseTarget(0); // "ﾍﾟﾝ"
    EXPECT_EQ(D->Target, ctPen);
    // A sample unticks the transparency box, makes the pen draw and gives it the colour.
    D->SelectSample(4);
    EXPECT_EQ(data->Type, 0);
    EXPECT_EQ(data->Color, 0xFF0000u);
    EXPECT_TRUE(pen->Local);
    D->OkClick();
    ASSERT_EQ(fig->Children.size(), 2u);
    EXPECT_EQ(data->Color, 0xFF0000u);
}

// Unticking a pen's transparency by hand: the pen stops being local and copies the pen its
// figure would inherit from the figure around it.
TEST_F(PartColorTest, UntickedPenTakesTheInheritedPen) {
    TObj* outer = new TObj(Root.get(), "Out", okDraw);
    TObj* outerPen = new TObj(outer, "Pen", okPen);
    outerPen->Local = true;
    auto* od = dynamic_cast<TPenObjData*>(outerPen->KindData.get());
    od->Color = 0x00AA00;
    od->BackColor = 0x0000AA;
    od->Type = 1;
    od->Save();
    TObj* inner = new TObj(outer, "In", okDraw);
    TObj* pen = new TObj(inner, "Pen", okPen);
    pen->Local = true;
    auto* pd = dynamic_cast<TPenObjData*>(pen->KindData.get());
    pd->Type = 3;
    pd->Save();
    D->SetupObjColor(inner);
    D->show();
    D->ChooseTarget(0);
    ASSERT_EQ(D->Target, ctPen);
    ASSERT_TRUE(D->Tr0CheckBox->isChecked());
    D->Tr0CheckBox->setChecked(false);
    EXPECT_FALSE(pen->Local);
    EXPECT_EQ(pd->Type, 1);
    EXPECT_EQ(pd->Color, 0x00AA00u);
    EXPECT_EQ(pd->BackColor, 0x0000AAu);
    EXPECT_EQ(D->CurColor, 0x00AA00u);
    D->CancelClick();
    EXPECT_TRUE(pen->Local);
    EXPECT_EQ(pd->Type, 3);
}

// A text part: the text colour reaches every character; a frame colour makes a frame record
// (solid, 3 wide, opaque), which Cancel removes again; OK after only the text colour leaves the
// part without a frame record.
TEST_F(PartColorTest, TextColourAndFrameRecords) {
    TObj* p = new TObj(Root.get(), "Txt", okText);
    TTextObjData* t = TextObjData(p);
    t->SetText("ab");
    D->SetupObjColor(p);
    D->show();
    ASSERT_NE(t->BkData, nullptr) << "the dialog works on a frame record of its own";
    D->ChooseTarget(1); // "文字枠"
    ASSERT_EQ(D->Target, ctFrame1);
    EXPECT_TRUE(D->Tr0CheckBox->isChecked()) << "no frame yet";
    D->ApplyColor(0x336699);
    EXPECT_EQ(t->BkData->FrameType, 1);
    EXPECT_EQ(t->BkData->FrameWidth, 3);
    EXPECT_EQ(t->BkData->FrameColor1, 0xFF336699u);
    D->ChooseTarget(0);
    D->ApplyColor(0x0000FF);
    EXPECT_EQ(t->GetColor(), 0x0000FFu);
    D->CancelClick();
    EXPECT_EQ(t->BkData, nullptr);
    EXPECT_EQ(t->GetColor(), 0u);

    D->SetupObjColor(p);
    D->show();
    D->ApplyColor(0xFF8000);
    D->OkClick();
    EXPECT_EQ(t->BkData, nullptr) << "a frame record that shows nothing is dropped";
    EXPECT_EQ(t->GetColor(), 0xFF8000u);
}

// Image colour: with one colour every visible pixel takes the chosen hue, saturation and
// brightness shifted by the difference to the starting colour; applying twice gives the last
// colour's result only; transparent pixels stay transparent.
TEST_F(PartColorTest, ImageColourRecolours) {
    App().BoardMode = 1;
    TImg img(0, 0, 2, 1);
    img.Pixels[0] = 0xFF800000; // dark red
    img.Pixels[1] = 0x00000000; // transparent
    TObj* p = NewPicturePart(Root.get(), img, 0);
    ASSERT_NE(p, nullptr);
    D->SetupObjColor(p);
    D->show();
    ASSERT_EQ(D->Target, ctImage);
    EXPECT_EQ(D->CurColor, 0x800000u) << "the average of the visible pixels";
    D->ApplyColor(0x0000FF);
    D->ApplyColor(0x008000);
    std::unique_ptr<TVFile> file;
    auto pic = ImagePagesOf(p)->OpenPagePicture(file);
    ASSERT_NE(pic, nullptr);
    uint32_t visible = 0, hidden = 0;
    for (int k = 0; k < pic->Width * pic->Height; ++k) {
        if ((pic->Pixels[k] >> 24) == 0xFF) visible = pic->Pixels[k];
        else hidden = pic->Pixels[k];
    }
    EXPECT_EQ(visible & 0xFFFFFF, 0x008000u);
    EXPECT_EQ(hidden >> 24, 0u);
    D->OkClick();
}

// Sound parts: the boxes read "実行" and "透明" and set the run settings.
TEST_F(PartColorTest, SoundPartBoxesSetRunSettings) {
    TObj* p = new TObj(Root.get(), "Snd", okSound);
    p->Settings.DispAnim = 0;
    D->SetupObjColor(p);
    D->show();
    EXPECT_EQ(D->OneColorCBox->text(), QString::fromUtf8("実行"));
    EXPECT_EQ(D->Tr0CheckBox->text(), QString::fromUtf8("透明"));
    D->OneColorCBox->setChecked(true);
    EXPECT_EQ(p->Settings.DispAnim, 1);
    EXPECT_EQ(p->Settings.MouseMode(), 0);
    D->OneColorCBox->setChecked(false);
    EXPECT_EQ(p->Settings.DispAnim, 0);
    EXPECT_EQ(p->Settings.MouseMode(), 3);
    D->Tr0CheckBox->setChecked(true);
    EXPECT_TRUE(p->Local);
    EXPECT_EQ(p->Settings.MouseDragMode(), 0);
    D->OkClick();
    EXPECT_TRUE(p->Local);
}

// The board: ticking transparency makes the document background white.
TEST_F(PartColorTest, BoardBackgroundTransparencyIsWhite) {
    App().BoardMode = 1;
    Root->Container->SetBackColor(0x203040);
    D->SetupObjColor(Root.get());
    D->show();
    ASSERT_EQ(D->Target, ctBackground);
    EXPECT_EQ(D->CurColor, 0x203040u);
    D->Tr0CheckBox->setChecked(true);
    EXPECT_EQ(Root->Container->BackColor(), 0xFFFFFFu);
    D->Tr0CheckBox->setChecked(false);
    EXPECT_EQ(Root->Container->BackColor(), 0x203040u);
    D->ApplyColor(0x000080);
    D->OkClick();
    EXPECT_EQ(Root->Container->BackColor(), 0x000080u);
}

} // namespace

namespace {

// On a real X server (tests/desktop/in_xvfb.sh with QT_QPA_PLATFORM=xcb): the eyedropper reads a
// window's colour from the screen, and the figure's bucket takes it on OK and fills with it.
TEST_F(PartColorTest, DesktopEyedropperRecoloursAFigure) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "needs an X server";
    QWidget patch;
    patch.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    patch.setAutoFillBackground(true);
    QPalette pal = patch.palette();
    pal.setColor(QPalette::Window, QColor(0x33, 0x66, 0xCC));
    patch.setPalette(pal);
    patch.setGeometry(600, 400, 80, 80);
    patch.show();
    const QPoint centre(640, 440);
    // Wait until the window is on the screen (the screen pixel shows its colour).
    uint32_t seen = 0;
    for (int i = 0; i < 500 && seen != 0x3366CC; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!TColorEditDialogF::ScreenPixel(centre.x(), centre.y(), seen)) seen = 0;
    }
    ASSERT_EQ(seen, 0x3366CCu) << "the patch never reached the screen";

    TObj* fig = new TObj(Root.get(), "Fig", okDraw);
    fig->Width = fig->Height = 64;
    *fig->KindData->AsFigure()->PointList() = {{dptCorner, -20, -20}, {dptCorner, 20, -20}, {dptCorner, 20, 20},
                                                {dptCorner, -20, 20}, {dptCorner, -20, -20}};
    TObj* paint = new TObj(fig, "Paint", okPaint);
    paint->Local = true;
    D->SetupObjColor(fig);
    D->show();
    ASSERT_EQ(D->Target, ctPaint);
    D->StartEyedropper();
    ASSERT_TRUE(D->EyedropperActive());
    D->EyedropperMove(centre.x(), centre.y());
    D->EyedropperRelease(true);
    EXPECT_EQ(D->CurColor, 0x3366CCu);
    D->OkClick();

    TImg img(0, 0, 64, 64);
    img.Fill(0);
    const ObjTransform xf = ObjTransform::Translation(32, 32);
    TKindDrawArgs args;
    args.Target = &img;
    args.Clip = TKindRect{0, 0, 64, 64};
    args.Transform = &xf;
    args.ViewRoot = Root.get();
    fig->KindData->Draw(args);
    EXPECT_EQ(img.At(32, 32), 0xFF3366CCu) << "the figure fills with the picked colour";
}

} // namespace
