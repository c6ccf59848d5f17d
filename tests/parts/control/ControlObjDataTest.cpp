// Control parts: the stored record, the control state bits and the control picture.
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>

#include "ControlFixture.h"

namespace {

// Exercises a control part from its stored bytes to its picture. The tests set fields on Data or
// Part and then look at one of three results: the record read back through Record and Reread, the
// Qt widget that Widget builds, or the picture found in a canvas or in the picture stream. Two
// flags tie the drawing tests together: resizing empties the picture stream and leaves
// PictureStale at 1, while a running text change empties it and raises PushPending. Drawing a
// running part fills the stream again.
TEST_F(ControlPart, NewPartWritesTheDefaultRecord) {
    TVFile f = Record();
    // Integers are stored low byte first, so 16, 0, 0, 0 is a size of 16. The fields follow each
    // other without padding: 3 + 4 + 4 + 4 + 2 + 4 + 4 = 25 bytes.
    const std::vector<uint8_t> expected = {
        0, 0, 0,                // type, commit on change, use background
        0xFF, 0xFF, 0xFF, 0x00, // background colour
        16, 0, 0, 0,            // font size
        0, 0, 0, 0,             // font colour
        0, 0,                   // bold, italic
        0, 0, 0, 0,             // value
        100, 0, 0, 0,           // extra value
    };
    EXPECT_EQ(Bytes(f), expected);
    EXPECT_EQ(Data->GetControlValue(), 0);
    EXPECT_EQ(Data->PushPending, 0);
    EXPECT_EQ(Data->PictureStale, 0);
}

// The values written here differ from the defaults, so a field that is not stored or not read back
// shows up as its default. The -1 also checks that the value keeps its sign.
TEST_F(ControlPart, RecordRoundTripsEveryField) {
    Data->ControlType = ctListBox;
    Data->CommitOnChange = 1;
    Data->UseBackColor = 1;
    Data->BackColor = 0x123456;
    Data->FontSize = 28;
    Data->FontColor = 0xABCDEF;
    Data->Bold = 1;
    Data->Italic = 1;
    Data->Value = -1;
    Data->ExtraValue = 77;
    Data->Save();
    TVFile f = Record();
    EXPECT_EQ(f.Size(), TControlObjData::kRecordSize);
    auto back = Reread();
    EXPECT_EQ(back->ControlType, ctListBox);
    EXPECT_EQ(back->CommitOnChange, 1);
    EXPECT_EQ(back->UseBackColor, 1);
    EXPECT_EQ(back->BackColor, 0x123456u);
    EXPECT_EQ(back->FontSize, 28);
    EXPECT_EQ(back->FontColor, 0xABCDEFu);
    EXPECT_EQ(back->Bold, 1);
    EXPECT_EQ(back->Italic, 1);
    EXPECT_EQ(back->Value, -1);
    EXPECT_EQ(back->ExtraValue, 77);
}

// Types 0 to 6 are kept and larger bytes fall back to the button: 6 stays a drop-down list, 7 and
// 255 become buttons.
TEST_F(ControlPart, StoredTypeOutsideTheRangeReadsAsButton) {
    const struct {
        uint8_t stored;
        uint8_t read;
    } cases[] = {{0, ctButton}, {1, ctEdit}, {4, ctRadioButtons}, {6, ctDropDown}, {7, ctButton}, {9, ctButton}, {255, ctButton}};
    for (const auto& c : cases) {
        TVFile f = Record();
        std::vector<uint8_t> bytes = Bytes(f);
        // Byte 0 holds the type. The other bytes stay a valid record, so a wrong result can come
        // only from the type.
        bytes[0] = c.stored;
        PutBytes(f, bytes);
        EXPECT_EQ(Reread()->ControlType, c.read) << "stored " << int(c.stored);
    }
}

TEST_F(ControlPart, ShortRecordKeepsTheDefaultsItDoesNotReach) {
    TVFile f = Record();
    // Type 1, commit on change, then half of the background colour.
    PutBytes(f, {1, 1, 1, 0x00, 0x01});
    auto back = Reread();
    EXPECT_EQ(back->ControlType, ctEdit);
    EXPECT_EQ(back->CommitOnChange, 1);
    EXPECT_EQ(back->UseBackColor, 1);
    // The two colour bytes present are ignored as a whole. Laid over the default they would have
    // given 0xFF0100 instead of 0xFFFFFF.
    EXPECT_EQ(back->BackColor, 0xFFFFFFu);
    EXPECT_EQ(back->FontSize, 16);
    EXPECT_EQ(back->ExtraValue, 100);
}

TEST_F(ControlPart, SavingRewritesInPlaceWithoutGrowing) {
    // A save that appended would leave several records in the stream; the size must stay that of
    // one.
    for (int i = 0; i < 3; ++i) Data->Save();
    TVFile f = Record();
    EXPECT_EQ(f.Size(), TControlObjData::kRecordSize);
}

// Values are clamped to -100000 and 100000 on both sides, so 100001 is kept as 100000. The -1 has
// to pass unchanged, because a list uses it for "nothing chosen".
TEST_F(ControlPart, ValueWritesAreLimited) {
    const struct {
        int32_t written, kept;
    } cases[] = {{5, 5}, {-1, -1}, {100000, 100000}, {100001, 100000}, {-2000000, -100000}};
    for (const auto& c : cases) {
        Data->SetControlValue(c.written);
        EXPECT_EQ(Data->GetControlValue(), c.kept) << c.written;
    }
}

TEST_F(ControlPart, DrawRateGivesTheControlState) {
    Data->ControlType = ctEdit;
    const struct {
        int rate;
        bool enabled, input;
    } cases[] = {{150, true, false}, {255, true, true}, {100, false, true}, {0, false, false}, {192, true, true}};
    for (const auto& c : cases) {
        Part->DrawRate = c.rate;
        EXPECT_EQ(Data->Enabled(), c.enabled) << c.rate;
        EXPECT_EQ(Data->TakesInput(), c.input) << c.rate;
        auto w = Widget();
        auto* edit = qobject_cast<QLineEdit*>(w.get());
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->isEnabled(), c.enabled) << c.rate;
        // Missing input appears as read-only, separately from the enabled state: at rate 150 the
        // edit is enabled and read-only, at 100 the reverse.
        EXPECT_EQ(edit->isReadOnly(), !c.input) << c.rate;
    }
}

TEST_F(ControlPart, WidgetOfEachTypeCarriesTextAndValue) {
    Part->Text = "one\r\ntwo\r\n\r\nthree";
    Data->Value = 1;
    Data->ControlType = ctListBox;
    {
        auto w = Widget();
        auto* list = qobject_cast<QListWidget*>(w.get());
        ASSERT_NE(list, nullptr);
        // The text has four lines, one of them empty. The empty one gives no row, which puts
        // "three" at row 2.
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(list->item(2)->text(), QString("three"));
    }
    Data->ControlType = ctDropDown;
    // -1 is Qt's index for no current item, so the drop-down list must show none although it has
    // three.
    Data->Value = -1;
    {
        auto w = Widget();
        auto* combo = qobject_cast<QComboBox*>(w.get());
        ASSERT_NE(combo, nullptr);
        EXPECT_EQ(combo->count(), 3);
        EXPECT_EQ(combo->currentIndex(), -1);
    }
    Data->ControlType = ctEdit;
    {
        auto w = Widget();
        // A one-line edit shows the text up to its first control character.
        EXPECT_EQ(qobject_cast<QLineEdit*>(w.get())->text(), QString("one"));
    }
    Data->ControlType = ctMemo;
    {
        auto w = Widget();
        EXPECT_TRUE(qobject_cast<QPlainTextEdit*>(w.get())->toPlainText().contains("three"));
    }
}

// The rows of list boxes and drop-down lists are as high as the font, for every font size.
TEST_F(ControlPart, ListRowsAreAsHighAsTheFont) {
    Part->Text = "one\r\ntwo";
    for (int type : {int(ctListBox), int(ctDropDown)})
        for (int size : {8, 16, 40}) {
            SCOPED_TRACE(testing::Message() << "type " << type << ", size " << size);
            Data->ControlType = uint8_t(type);
            Data->FontSize = size;
            auto w = Widget();
            // QFontInfo gives the size of the font really in use, which can differ from the size
            // asked for.
            const int font = QFontInfo(w->font()).pixelSize();
            // A list box is itself an item view, while a drop-down list keeps one for its popup.
            // The common base class lets both go through the same row checks.
            QAbstractItemView* view = nullptr;
            if (auto* list = qobject_cast<QListWidget*>(w.get())) view = list;
            if (auto* combo = qobject_cast<QComboBox*>(w.get())) view = combo->view();
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->sizeHintForRow(0), font);
            EXPECT_EQ(view->sizeHintForRow(1), font);
        }
}

TEST_F(ControlPart, RadioTextMakesOneButtonPerNonEmptyLine) {
    Data->ControlType = ctRadioButtons;
    const struct {
        const char* text;
        int buttons;
    } cases[] = {{"A\n\nB", 2}, {"A\r\nB\r\nC", 3}, {"", 0}, {"\n\n", 0}, {"only", 1}};
    for (const auto& c : cases) {
        Part->Text = c.text;
        auto w = Widget();
        // The search covers nested children too, so it does not matter how deep in the widget the
        // buttons sit.
        EXPECT_EQ(w->findChildren<QRadioButton*>().size(), c.buttons) << c.text;
    }
}

TEST_F(ControlPart, CheckBoxIsTickedExactlyWhenTheValueIsNotZero) {
    Data->ControlType = ctCheckBox;
    const struct {
        int32_t value;
        bool ticked;
    } cases[] = {{0, false}, {1, true}, {-1, true}, {7, true}};
    // The tick tests for non-zero rather than for 1 or for a positive value, hence the -1 and the
    // 7.
    for (const auto& c : cases) {
        Data->Value = c.value;
        auto w = Widget();
        EXPECT_EQ(qobject_cast<QCheckBox*>(w.get())->isChecked(), c.ticked) << c.value;
    }
}

TEST_F(ControlPart, StoppedPartDrawsNothing) {
    App().IsRunning = 0;
    Data->SetImageStale();
    TImg target = Canvas(200, 200);
    // This rectangle puts the origin at pixel (100, 100), the middle of the canvas, where the part
    // would be drawn.
    target.Rect = TRect{-100, -100, 100, 100};
    DrawInto(*Data, target);
    EXPECT_EQ(OpaqueCount(target), 0);
    TVFile pic = PictureStream();
    EXPECT_EQ(pic.Size(), 0);
}

TEST_F(ControlPart, RunningPartDrawsItsPictureOverItsRectangle) {
    App().IsRunning = 1;
    Part->Text = "Go";
    TImg target = Canvas(200, 200);
    target.Rect = TRect{-100, -100, 100, 100};
    DrawInto(*Data, target);
    // The whole 120 x 80 button is opaque; nothing outside it is drawn.
    EXPECT_EQ(OpaqueCount(target), 120 * 80);
    EXPECT_EQ(target.At(100, 100) >> 24, 0xFFu);
    // A part 120 wide around column 100 begins at column 40, so column 30 lies outside it.
    EXPECT_EQ(target.At(30, 100), 0u);
    TVFile pic = PictureStream();
    // The stream holds four bytes for each pixel and nothing else: 38,400 bytes.
    EXPECT_EQ(pic.Size(), 120 * 80 * 4);
    EXPECT_EQ(Data->PictureStale, 0);
    EXPECT_EQ(Data->PushPending, 1);
}

TEST_F(ControlPart, EditPictureIsClearBelowTheControl) {
    Data->ControlType = ctEdit;
    // The part is made much taller than a one-line edit. The picture still covers the whole part,
    // so its last row, 199, exists and must be clear.
    Part->Height = 200;
    Data->RenderImage();
    TImg pic = Data->ReadPicture();
    ASSERT_FALSE(pic.IsEmpty());
    EXPECT_EQ(pic.At(10, 2) >> 24, 0xFFu);
    EXPECT_EQ(pic.At(10, 199), 0u);
}

TEST_F(ControlPart, DisabledAndEnabledPicturesDiffer) {
    Part->Text = "Go";
    Part->DrawRate = 255;
    Data->RenderImage();
    TImg enabled = Data->ReadPicture();
    Part->DrawRate = 100;
    Data->RenderImage();
    TImg disabled = Data->ReadPicture();
    ASSERT_FALSE(enabled.IsEmpty());
    ASSERT_FALSE(disabled.IsEmpty());
    bool differ = false;
    // The bounds come from the enabled picture, so both pictures need the same size; the draw rate
    // is the one thing changed between them.
    for (int32_t y = 0; y < enabled.Height && !differ; ++y)
        for (int32_t x = 0; x < enabled.Width && !differ; ++x) differ = enabled.At(x, y) != disabled.At(x, y);
    EXPECT_TRUE(differ);
}

TEST_F(ControlPart, PictureIsDroppedOnCreationResizeAndRunningTextChange) {
    Data->RenderImage();
    EXPECT_GT(PictureStream().Size(), 0);
    Data->SetBounds(TKindRect{});
    EXPECT_EQ(PictureStream().Size(), 0);
    EXPECT_EQ(Data->PictureStale, 1);

    Data->RenderImage();
    // Cleared first, so that the 1 found below can come only from the text change.
    Data->PushPending = 0;
    Data->TextChangedWhileRunning();
    EXPECT_EQ(PictureStream().Size(), 0);
    EXPECT_EQ(Data->PushPending, 1);

    Data->RenderImage();
    ASSERT_GT(PictureStream().Size(), 0);
    // Building a second data object from the same record drops the stored picture as well.
    auto again = Reread();
    EXPECT_EQ(PictureStream().Size(), 0);
}

} // namespace

namespace {

TEST_F(ControlPart, ButtonGlyphFill) {
    Part->Text = "OK  ";
    Data->FontColor = 0x0000FF;
    const struct {
        uint8_t useBack;
        uint32_t back;
        QRgb corner;
    } cases[] = {{1, 0x00FF00, 0xFF00FF00}, {1, 0x000000, 0xFF000000}, {0, 0x00FF00, 0x00000000}};
    for (const auto& c : cases) {
        Data->UseBackColor = c.useBack;
        Data->BackColor = c.back;
        const QImage glyph = Data->ButtonGlyph(60, 30, 16, true);
        ASSERT_EQ(glyph.size(), QSize(60, 30));
        EXPECT_EQ(glyph.pixel(0, 0), c.corner) << int(c.useBack);
        // The last row and column stay clear.
        EXPECT_EQ(qAlpha(glyph.pixel(59, 10)), 0);
        EXPECT_EQ(qAlpha(glyph.pixel(0, 29)), 0);
        bool caption = false;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 60; ++x) caption |= glyph.pixel(x, y) == 0xFF0000FFu;
        EXPECT_TRUE(caption) << "caption in the font colour";
    }
    // Sizes below one are raised to one pixel, so a collapsed button still gives a valid image.
    EXPECT_EQ(Data->ButtonGlyph(0, -3, 16, true).size(), QSize(1, 1));
}

TEST_F(ControlPart, DisabledButtonCaptionIsBlack) {
    // The background colour stays unused here, so it cannot supply the black pixels looked for
    // below.
    Part->Text = "OK";
    Data->FontColor = 0x0000FF;
    const QImage glyph = Data->ButtonGlyph(60, 30, 16, false);
    bool blue = false, black = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) {
            blue |= glyph.pixel(x, y) == 0xFF0000FFu;
            black |= glyph.pixel(x, y) == 0xFF000000u;
        }
    EXPECT_FALSE(blue);
    EXPECT_TRUE(black);
}

} // namespace
