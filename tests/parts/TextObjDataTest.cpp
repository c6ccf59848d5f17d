// Text parts: defaults of a new part, the "!0" record in both byte orders (spacing sign
// extension, boxes, presence bits, damaged records), text normalisation and deferral while
// running, margins in half-percents, box presets, pages and boxes, colour, reload, the
// character limit, auto size and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "PartsApp.h"
#include "TextFixture.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/richtext/RichText.h"
#include "parts/text/TextObjData.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the stream from its start, wherever earlier reads or writes left the position. An empty
// stream skips Read, since data() of an empty vector may be null.
Bytes StreamBytes(TVFile& f) {
    Bytes b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

// Builds the word from single bytes, so the result does not depend on the byte order of the
// machine running the test. The index is not checked: at + 3 must lie inside the vector.
uint32_t LE(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The same four bytes with the first as the highest: 00 00 00 14 gives 20 here and 0x14000000
// through LE.
uint32_t BE(const Bytes& b, size_t at) {
    return uint32_t(b[at + 3]) | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at]) << 24;
}

// Pins the values of a part that was never edited, then the exact size of its smallest record.
// With an empty RTF and no boxes that is 4 + 1 + 4 + 3 + 4 + 4 + 1 + 1 + 4 + 4 = 30 bytes.
TEST_F(TextPart, NewPartHasTheDefaultsAndSavesAnEmptyRtf) {
    EXPECT_EQ(Data->FontSize, 20);
    EXPECT_EQ(Data->AutoSize, 1);
    EXPECT_EQ(Data->GrayBack, 1);
    EXPECT_EQ(Data->ReservedOption, 0);
    EXPECT_EQ(Data->Vertical, 0);
    EXPECT_EQ(Data->LineSpacing, 0);
    EXPECT_EQ(Data->CharSpacing, 0);
    EXPECT_EQ(Data->TextColor, 0u);
    EXPECT_EQ(Data->Alignment, 0);
    EXPECT_TRUE(Data->Rtf.empty());
    EXPECT_FALSE(Data->BkData);
    EXPECT_FALSE(Data->BkDataPages);
    EXPECT_EQ(Data->ImageStale, 1);
    EXPECT_EQ(Part->KindData->AsText(), Data);
    Data->Save();
    TVFile f = Record();
    const Bytes b = StreamBytes(f);
    // length, vertical, spacing, 3 options, size, colour, bold, italic, alignment, presence
    ASSERT_EQ(b.size(), size_t(4 + 1 + 4 + 3 + 4 + 4 + 1 + 1 + 4 + 4));
    EXPECT_EQ(LE(b, 0), 0u);
    // The font size sits at 4 + 1 + 4 + 3 = 12 only because no RTF bytes follow the length word;
    // any RTF pushes the later fields back by its size.
    EXPECT_EQ(LE(b, 12), 20u);
    // Without boxes the presence word closes the record, and zero says that neither box follows.
    EXPECT_EQ(LE(b, b.size() - 4), 0u);
}

// The values that vary between round trips. The spacings must fit signed 16 bits, because both
// share one 32-bit word of the record.
struct TRecordCase {
    const char* Name;
    int32_t Line, Char;
    bool Box0, BoxN;
};

// Saves through Data and compares with a second object read from the stream, so a field that is
// not written or is read in the wrong place shows up as a difference. The spacing cases cover both
// ends of the signed 16-bit range.
TEST_F(TextPart, RecordRoundTripsWithSignedSpacingsAndBoxes) {
    const std::vector<TRecordCase> cases = {
        {"plain", 0, 0, false, false},
        {"negative spacings", -1, -2, true, false},
        {"extremes", -32768, 32767, false, true},
        {"both boxes", 7, -99, true, true},
    };
    for (const TRecordCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        // The two bytes 0x82 0xA0 are not valid UTF-8 on their own, so this fails if the RTF is
        // converted as text on its way to or from the stream.
        Data->Rtf = "{\\rtf1 \x82\xa0 raw bytes}";
        Data->Vertical = 1;
        Data->LineSpacing = tc.Line;
        Data->CharSpacing = tc.Char;
        Data->AutoSize = 0;
        Data->GrayBack = 0;
        // A value other than 0 or 1 shows that the option is kept as a number and not reduced to a
        // flag.
        Data->ReservedOption = 5;
        Data->FontSize = 33;
        Data->TextColor = 0x123456;
        Data->Bold = 1;
        Data->Italic = 0;
        Data->Alignment = 2;
        Data->Underline = 1;
        Data->StrikeOut = 0;
        // Data is reused by all cases. Without these resets the page-0 box of "negative spacings"
        // would still be there in "extremes", which expects none.
        Data->BkData.reset();
        Data->BkDataPages.reset();
        if (tc.Box0) {
            Data->BkData = std::make_unique<TTextBkColorData>();
            TTextObjData::InitButtonBkData(*Data->BkData, 3);
            Data->BkData->BkObjName = "背景";
            // A margin in half-percents must come back in its encoded form, not converted to
            // pixels for the current part size.
            Data->BkData->MarginLeft = 0x1000000 + 100;
        }
        if (tc.BoxN) {
            Data->BkDataPages = std::make_unique<TTextBkColorData>();
            Data->BkDataPages->FrameType = 11;
            Data->BkDataPages->BkObjName = "Back";
            // A negative distance checks that the sign survives.
            Data->BkDataPages->ShadowDistance = -4;
        }
        Data->Save();
        // The second object shares nothing with Data but the part and its streams, so the checks
        // below see stored values and not those still in memory.
        auto back = Reread();
        EXPECT_EQ(back->Rtf, Data->Rtf);
        EXPECT_EQ(back->Vertical, 1);
        EXPECT_EQ(back->LineSpacing, tc.Line);
        EXPECT_EQ(back->CharSpacing, tc.Char);
        EXPECT_EQ(back->AutoSize, 0);
        EXPECT_EQ(back->GrayBack, 0);
        EXPECT_EQ(back->ReservedOption, 5);
        EXPECT_EQ(back->FontSize, 33);
        EXPECT_EQ(back->TextColor, 0x123456u);
        EXPECT_EQ(back->Bold, 1);
        EXPECT_EQ(back->Italic, 0);
        EXPECT_EQ(back->Alignment, 2);
        EXPECT_EQ(back->Underline, 1);
        EXPECT_EQ(back->StrikeOut, 0);
        // Presence is asserted before the contents, because the comparisons below dereference the
        // boxes.
        ASSERT_EQ(bool(back->BkData), tc.Box0);
        ASSERT_EQ(bool(back->BkDataPages), tc.BoxN);
        if (tc.Box0) EXPECT_EQ(*back->BkData, *Data->BkData);
        if (tc.BoxN) EXPECT_EQ(*back->BkDataPages, *Data->BkDataPages);
    }
}

// Saves the same data in both byte orders and walks the two records side by side. The RTF and the
// single-byte fields must be identical, while the 32-bit words are reversed. The offsets agree up
// to the name of the box, where the export form becomes two bytes shorter.
TEST_F(TextPart, ExportModeReversesEveryWordButNeverTheRtf) {
    Data->Rtf = "{\\rtf1 ab}";
    Data->LineSpacing = -2;
    Data->CharSpacing = 3;
    Data->FontSize = 20;
    Data->TextColor = 0xAABBCC;
    Data->Alignment = 1;
    Data->StrikeOut = 1;
    Data->BkData = std::make_unique<TTextBkColorData>();
    Data->BkData->FrameType = 1;
    // Four different bytes make any wrong order visible; a value such as 0 would look the same in
    // both forms.
    Data->BkData->MarginTop = 0x01020304;
    Data->Save();
    TVFile f = Record();
    const Bytes le = StreamBytes(f);
    // ExportMode is global and changes how Save writes, so it is set for this one call and cleared
    // before anything else touches a stream.
    ExportMode = 1;
    Data->Save();
    ExportMode = 0;
    TVFile g = Record();
    const Bytes be = StreamBytes(g);
    const size_t n = Data->Rtf.size();
    // The export form of the empty background name is a 16-bit count, two bytes shorter.
    ASSERT_EQ(be.size() + 2, le.size());
    EXPECT_EQ(BE(be, 0), n);
    EXPECT_EQ(0, std::memcmp(be.data() + 4, Data->Rtf.data(), n));
    // Skips the length word and the RTF bytes; from here the offset moves field by field.
    size_t at = 4 + n;
    EXPECT_EQ(be[at], le[at]); // vertical
    ++at;
    EXPECT_EQ(BE(be, at), LE(le, at));
    // Character spacing 3 fills the high 16 bits and line spacing -2, which is 0xFFFE, the low
    // ones. The reader must sign-extend each half, or -2 would come back as 65534.
    EXPECT_EQ(LE(le, at), 0x0003FFFEu);
    // Passes the spacing word and the three option bytes, which have no byte order.
    at += 4 + 3;
    // size, colour, bold, italic, alignment word, presence
    EXPECT_EQ(BE(be, at), 20u);
    EXPECT_EQ(BE(be, at + 4), 0xAABBCCu);
    // Passes the size and colour words and the single bytes for bold and italic.
    at += 8 + 2;
    // One word carries both alignment 1 and strike-out 1: 0x200 + 1.
    EXPECT_EQ(BE(be, at), 0x201u);
    // Presence 1 stands for the page-0 box alone, the only box set here.
    EXPECT_EQ(BE(be, at + 4), 1u);
    at += 8;
    // The box: background word, empty name (zero count), colour, frame type, width, margins ...
    EXPECT_EQ(BE(be, at), LE(le, at));
    EXPECT_EQ(be[at + 4], 0);
    EXPECT_EQ(be[at + 5], 0);
    EXPECT_EQ(LE(le, at + 4), 0u);
    // After the name, a word at k in the export form is at k + 2 in the normal one, because the
    // empty name takes two bytes there and four here. The loop runs to the end of the record and
    // so covers the colour, frame, margin and shadow words.
    for (size_t k = at + 6; k + 4 <= be.size(); k += 4) EXPECT_EQ(BE(be, k), LE(le, k + 2)) << k;
    EXPECT_EQ(BE(be, be.size() - 4), 0xFF000000u);
}

// Writes broken records straight to the stream and reads each with a new object. Reading must go
// on past the damage: fields that can be read keep their values, and the missing ones become zero
// instead of the defaults of a new part.
TEST_F(TextPart, DamagedRecordsReadWithoutHarm) {
    TVFile f = Record();
    // An RTF length beyond the limit reads as no RTF; the fields follow the length word.
    f.Clear();
    // This is above the limit, whereas the 1000000 tried further down is still accepted as a
    // claim.
    f.WriteInt(2000000);
    f.WriteByte(1);
    // All bits set gives -1 in both 16-bit halves, hence -1 for both spacings.
    f.WriteUInt(0xFFFFFFFF);
    auto a = Reread();
    EXPECT_TRUE(a->Rtf.empty());
    EXPECT_EQ(a->Vertical, 1);
    EXPECT_EQ(a->LineSpacing, -1);
    EXPECT_EQ(a->CharSpacing, -1);
    // The record ends after the spacing word, so the size is 0 and not the 20 of a new part.
    EXPECT_EQ(a->FontSize, 0);
    // A negative length, then a cut record: what is missing reads as zeros.
    f.Clear();
    f.WriteInt(-5);
    auto b = Reread();
    EXPECT_TRUE(b->Rtf.empty());
    // A new part has 1 here; 0 shows that the cut record replaced the default.
    EXPECT_EQ(b->AutoSize, 0);
    EXPECT_FALSE(b->BkData);
    // A length word claiming more RTF than the record holds: the RTF is what is there (nothing
    // is sized from the claim) and the fields after it are missing.
    const std::string cut = "{\\rtf1 Hi}";
    // The text is 10 bytes long, so the first claim, 11, is just one byte too many; the others are
    // far beyond the end of the stream.
    for (const int32_t claim : {int32_t(cut.size()) + 1, 900000, 1000000}) {
        f.Clear();
        f.WriteInt(claim);
        f.Write(cut.data(), int32_t(cut.size()));
        auto d = Reread();
        EXPECT_EQ(d->Rtf, cut) << claim;
        EXPECT_EQ(d->Vertical, 0) << claim;
        EXPECT_EQ(d->FontSize, 0) << claim;
        EXPECT_FALSE(d->BkData) << claim;
    }
    // Presence bits with the boxes cut off: the boxes exist with zero fields.
    Data->BkData = std::make_unique<TTextBkColorData>();
    Data->BkDataPages = std::make_unique<TTextBkColorData>();
    Data->Save();
    // The last 20 bytes belong to the box of the other pages, which is written second. The
    // presence word lies before the cut, so both boxes are still created, and the shadow colour at
    // the very end reads as 0.
    f.Truncate(f.Size() - 20);
    auto c = Reread();
    ASSERT_TRUE(c->BkData);
    ASSERT_TRUE(c->BkDataPages);
    EXPECT_EQ(c->BkDataPages->ShadowColor, 0u);
}

// A tab becomes a space and a CR LF pair stays, while a lone CR, a lone LF and other control
// characters vanish. For example "a\tb\r\nc\rd" turns into "a b\r\ncd". SetText returns this
// cleaned text, and GetText gives the same back.
TEST_F(TextPart, SetTextNormalisesControlCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\tb\r\nc\rd", "a b\r\ncd"},
        {"ab\t", "ab "},
        {"ab\r", "ab"},
        {"\n\x01x\x1fy\r\n", "xy\r\n"},
        {"日本語\tテキスト", "日本語 テキスト"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(TTextObjData::NormalizeText(in), out);
        EXPECT_EQ(Data->SetText(in, 0), out);
        EXPECT_EQ(Data->GetText(), out);
    }
}

// New text takes the character and paragraph format found at the start of the old text. The source
// begins bold, red and centred and then turns bold off, so bold in both new lines can only come
// from the first characters.
TEST_F(TextPart, SetTextKeepsTheFormatOfTheStartAndWritesTheRecord) {
    QTextDocument doc;
    ReadRtf(std::string("{\\rtf1{\\fonttbl{\\f0\\fcharset0 Arial;}}{\\colortbl ;\\red255\\green0\\blue0;}"
                        "\\pard\\qc\\f0\\fs60\\cf1\\b Old\\b0 text\\par}"),
            doc);
    Data->StoreRichEdit(doc, false);
    EXPECT_EQ(Data->GetText(), "Oldtext");
    // RTF counts font sizes in half points, so fs60 is 30.
    EXPECT_EQ(Data->FontSize, 30);
    EXPECT_EQ(Data->TextColor, 0xFF0000u);
    EXPECT_EQ(Data->Alignment, 1);
    // A size of 0 keeps the current one, here 30.
    Data->SetText("new\r\nlines", 0);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(Data->Rtf, back));
    EXPECT_EQ(PlainText(back), "new\r\nlines");
    // Each line of the text is one block of the document. Reading the first fragment of a block
    // needs a block with text in it, which both lines have.
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next()) {
        const QTextCharFormat f = b.begin().fragment().charFormat();
        EXPECT_EQ(DocumentFontName(f), QStringLiteral("Arial"));
        EXPECT_DOUBLE_EQ(f.fontPointSize(), 30);
        // The mask drops the alpha byte that rgb() adds.
        EXPECT_EQ(f.foreground().color().rgb() & 0xFFFFFF, 0xFF0000u);
        EXPECT_GT(f.fontWeight(), QFont::Medium);
        EXPECT_TRUE(b.blockFormat().alignment() & Qt::AlignHCenter);
    }
    // The record on the stream holds the new RTF.
    TVFile f = Record();
    const Bytes rec = StreamBytes(f);
    ASSERT_GE(rec.size(), 4u);
    EXPECT_EQ(LE(rec, 0), Data->Rtf.size());
    // A font size given applies to the whole text.
    Data->SetText("x", 12);
    EXPECT_EQ(Data->FontSize, 12);
}

// While IsRunning is set, SetText only keeps the cleaned text and its size. GetText already
// answers with the pending text, but the RTF stays as it was until Save or a draw applies it. A
// later call replaces an earlier one, so "first" and its size 40 never reach the RTF.
TEST_F(TextPart, SetTextWhileRunningWaitsForTheNextDrawOrSave) {
    Data->SetText("before", 0);
    const std::string rtf = Data->Rtf;
    App().IsRunning = 1;
    EXPECT_EQ(Data->SetText("first", 40), "first");
    EXPECT_EQ(Data->SetText("second\t", 30), "second ");
    EXPECT_EQ(Data->Rtf, rtf);
    EXPECT_TRUE(Data->HasPendingText());
    EXPECT_EQ(Data->GetText(), "second ");
    Data->Save();
    EXPECT_FALSE(Data->HasPendingText());
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(Data->Rtf, back));
    EXPECT_EQ(PlainText(back), "second ");
    // The size comes from the last call, together with its text.
    EXPECT_EQ(Data->FontSize, 30);
    // A draw applies it as well.
    Data->SetText("third", 0);
    // The image covers -50 to 50 in both directions because a part is drawn around the origin, not
    // from its top left corner.
    TImg target(-50, -50, 50, 50);
    DrawInto(*Data, target);
    EXPECT_FALSE(Data->HasPendingText());
    ASSERT_TRUE(ReadRtf(Data->Rtf, back));
    EXPECT_EQ(PlainText(back), "third");
}

// From 0x1000000 upwards, the excess counts half-percents of the given extent: 100 of them are 50
// percent, so 300 gives 150. A single one gives 1.5, cut to 1. Smaller values, negative ones
// included, are plain pixels. A result too large for 32 bits stops at INT32_MAX.
TEST_F(TextPart, MarginsAbove0xFFFFFFAreHalfPercents) {
    EXPECT_EQ(TTextBkColorData::MarginPixels(0x1000000 + 100, 300), 150);
    EXPECT_EQ(TTextBkColorData::MarginPixels(0x1000000 + 1, 300), 1);
    EXPECT_EQ(TTextBkColorData::MarginPixels(0x1000000, 300), 0);
    EXPECT_EQ(TTextBkColorData::MarginPixels(0xFFFFFF, 300), 0xFFFFFF);
    EXPECT_EQ(TTextBkColorData::MarginPixels(20, 300), 20);
    EXPECT_EQ(TTextBkColorData::MarginPixels(-3, 300), -3);
    EXPECT_EQ(TTextBkColorData::MarginPixels(0x7FFFFFFF, 0x7FFFFFFF), INT32_MAX);
}

TEST_F(TextPart, BoxPresets) {
    struct TPreset {
        int Number;
        int32_t FrameType, Width;
        uint32_t BkColor;
        int32_t Shadow;
        uint32_t ShadowColor;
    };
    const std::vector<TPreset> presets = {
        {0, 9, 3, 0xFFFFFFFF, 0, 0xFF000000},
        {1, 9, 3, 0xFF80FF80, 0, 0xFF000000},
        {2, 1, 1, 0xFFFFFFFF, 0, 0xFF000000},
        {3, 1, 1, 0xFFFFFFFF, 3, 0x80000000},
    };
    for (const TPreset& p : presets) {
        SCOPED_TRACE(p.Number);
        TTextBkColorData box;
        // The leftover name and margin show that a preset resets the whole box and not just the
        // fields it sets specially.
        box.BkObjName = "old";
        box.MarginLeft = 9;
        TTextObjData::InitButtonBkData(box, p.Number);
        EXPECT_EQ(box.FrameType, p.FrameType);
        EXPECT_EQ(box.FrameWidth, p.Width);
        EXPECT_EQ(box.MarginLeft, 0);
        EXPECT_EQ(box.FrameColor1, 0xFF000000u);
        EXPECT_EQ(box.FrameColor2, 0xFFFFFFFFu);
        // The top byte holds the text opacity, here 255, and the low part the background source,
        // here 1. A default box has the same opacity with source 0.
        EXPECT_EQ(box.BkWord, 0xFF000001u);
        EXPECT_EQ(box.BkColor, p.BkColor);
        EXPECT_EQ(box.ShadowDistance, p.Shadow);
        EXPECT_EQ(box.ShadowColor, p.ShadowColor);
        EXPECT_TRUE(box.BkObjName.empty());
    }
    TTextBkColorData fresh;
    fresh.FrameType = 4;
    TTextObjData::InitBkData(fresh);
    EXPECT_EQ(fresh, TTextBkColorData());
    EXPECT_EQ(fresh.BkWord, 0xFF000000u);
    EXPECT_EQ(fresh.TextOpacity(), 255);
    EXPECT_EQ(fresh.BkSource(), 0);
}

// The opacity is divided by four without rounding but never falls below 1: 255 gives 63, 8 gives
// 2, and both 3 and 0 give 1.
TEST_F(TextPart, PrepareTrPageQuartersTheTextOpacity) {
    struct TCase {
        int Opacity, Expected;
    };
    for (const TCase& tc : std::vector<TCase>{{3, 1}, {255, 63}, {4, 1}, {8, 2}, {0, 1}}) {
        Data->BkData = std::make_unique<TTextBkColorData>();
        Data->BkData->SetTextOpacity(tc.Opacity);
        Data->BkData->FrameType = 5;
        // The copy is expected when the other pages have no box yet, so the one made in the
        // previous round must go.
        Data->BkDataPages.reset();
        Data->PrepareTrPage(false);
        EXPECT_EQ(Data->BkData->TextOpacity(), tc.Expected) << tc.Opacity;
        // An existing page-0 box is copied for the other pages (before the opacity changed).
        ASSERT_TRUE(Data->BkDataPages);
        EXPECT_EQ(Data->BkDataPages->FrameType, 5);
        EXPECT_EQ(Data->BkDataPages->TextOpacity(), tc.Opacity);
    }
    // A new page gets the new-box preset; a missing page-0 box is made with the defaults.
    Data->BkData.reset();
    Data->BkDataPages.reset();
    // The new page-0 box starts at the default opacity 255 and is quartered in the same call,
    // hence 63 below.
    Data->PrepareTrPage(true);
    ASSERT_TRUE(Data->BkData && Data->BkDataPages);
    EXPECT_EQ(*Data->BkDataPages, TTextBkColorData());
    EXPECT_EQ(Data->BkData->TextOpacity(), 63);
}

// One box serves page 0 and the other serves the remaining pages. Deleting page 0 makes a later
// page the first, so the second box moves into its place; frame type 7 marks which box survived.
TEST_F(TextPart, DeletingPagesMovesAndDropsBoxes) {
    Part->Pages.resize(3);
    Data->BkData = std::make_unique<TTextBkColorData>();
    Data->BkDataPages = std::make_unique<TTextBkColorData>();
    Data->BkDataPages->FrameType = 7;
    Data->DeletePage(0);
    ASSERT_TRUE(Data->BkData);
    EXPECT_EQ(Data->BkData->FrameType, 7);
    EXPECT_FALSE(Data->BkDataPages);

    Data->BkDataPages = std::make_unique<TTextBkColorData>();
    Part->Pages.resize(2);
    // Of two pages only page 0 is left, so the box of the other pages has nothing to serve and is
    // dropped.
    Data->DeletePage(1);
    EXPECT_TRUE(Data->BkData);
    EXPECT_FALSE(Data->BkDataPages);
}

// The name is found although only the box of the other pages has it, and upper and lower case do
// not matter. An empty name matches nothing.
TEST_F(TextPart, BackgroundPartNamesAndClearing) {
    EXPECT_FALSE(Data->UsesBkObject("Pic"));
    Data->BkDataPages = std::make_unique<TTextBkColorData>();
    Data->BkDataPages->BkObjName = "Pic";
    EXPECT_TRUE(Data->UsesBkObject("pic"));
    EXPECT_FALSE(Data->UsesBkObject("Other"));
    EXPECT_FALSE(Data->UsesBkObject(""));
    Data->ClearBkData();
    EXPECT_FALSE(Data->BkData);
    EXPECT_FALSE(Data->BkDataPages);
    EXPECT_FALSE(Data->UsesBkObject("Pic"));
}

// SetAllColor changes the RTF in memory only, which is why Reload can bring the saved colours back
// from the record.
TEST_F(TextPart, SetAllColorColoursEveryCharacterAndReloadUndoesIt) {
    Data->AutoSize = 0;
    QTextDocument doc;
    ReadRtf(std::string("{\\rtf1{\\colortbl ;\\red1\\green2\\blue3;}\\cf1 ab\\par\\par cd\\par}"), doc);
    Data->StoreRichEdit(doc, false);
    // Reload reads the stream, so the original state has to be written before the colour changes.
    Data->Save();
    const std::string saved = Data->Rtf;
    Data->SetAllColor(0x00FF8000);
    EXPECT_EQ(Data->TextColor, 0xFF8000u);
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(Data->Rtf, back));
    for (QTextBlock b = back.begin(); b.isValid(); b = b.next()) {
        // An empty line has length 1, its separator, and no fragments. Its colour sits in the
        // block's own character format, so the inner loop would miss it.
        if (b.length() <= 1) EXPECT_EQ(b.charFormat().foreground().color().rgb() & 0xFFFFFF, 0xFF8000u);
        for (auto it = b.begin(); !it.atEnd(); ++it)
            EXPECT_EQ(it.fragment().charFormat().foreground().color().rgb() & 0xFFFFFF, 0xFF8000u);
    }
    Data->Reload();
    EXPECT_EQ(Data->Rtf, saved);
    EXPECT_EQ(Data->GetText(), "ab\r\n\r\ncd");
    EXPECT_EQ(Data->ImageStale, 1);
}

// The text is cut at 1024, not refused. Each x is a single byte, so this test does not tell
// characters from bytes.
TEST_F(TextPart, TakingTextFromAnEditorKeeps1024Characters) {
    QTextDocument doc;
    SetPlainText(doc, std::string(1500, 'x'), DefaultCharFormat(), QTextBlockFormat());
    Data->StoreRichEdit(doc, false);
    EXPECT_EQ(Data->GetText(), std::string(1024, 'x'));
}

TEST_F(TextPart, AutoSizeFitsThePartToItsTextAndSpacingsResizeIt) {
    // Without text the measure is still 12 by 12, centred on the origin.
    EXPECT_EQ(Data->MeasureText(), (TRect{-6, -6, 6, 6}));
    Data->SetText("Hello", 0);
    const TRect r = Data->MeasureText();
    EXPECT_EQ(Part->Width, r.Right - r.Left);
    EXPECT_EQ(Part->Height, r.Bottom - r.Top);
    EXPECT_GT(Part->Width, 40);
    const int w = Part->Width;
    Data->SetCharSpacing(4);
    // Five letters have four gaps, and 4 more pixels in each make 16; nothing is added after the
    // last letter.
    EXPECT_EQ(Part->Width, w + 16);
    // Cleared by hand, so that a needless refresh by the next call would show.
    Data->ImageStale = 0;
    Data->SetCharSpacing(4); // unchanged: nothing happens
    EXPECT_EQ(Data->ImageStale, 0);
    TKindRect content;
    ASSERT_TRUE(Data->GetContentRect(content));
    EXPECT_EQ(content.Right - content.Left, Part->Width);
}

// With a fixed size the breaks are put into the text itself, so GetText returns them too. A part
// 2000 wide has room for the short text and leaves it unchanged.
TEST_F(TextPart, LongTextsBreakToFitWhenAutoSizeIsOff) {
    Data->AutoSize = 0;
    Part->Width = 100;
    Part->Height = 200;
    Data->SetText("abcdefghijklmnopqrstuvwxyz", 0);
    EXPECT_NE(Data->GetText().find("\r\n"), std::string::npos);
    Part->Width = 2000;
    Data->SetText("abcdef", 0);
    EXPECT_EQ(Data->GetText(), "abcdef");
}

TEST_F(TextPart, ScalingHalvesSizesAndLineSpacing) {
    Data->AutoSize = 0;
    Data->LineSpacing = 10;
    Data->CharSpacing = 3;
    Data->SetText("ab\r\ncd", 40);
    const TRect m = Data->MeasureText();
    const int mw = m.Right - m.Left, mh = m.Bottom - m.Top;
    Data->ScaleToSize(mw / 2, mh / 2);
    // The smaller ratio counts, so that the text fits both ways. It is taken from the halves
    // already cut to whole pixels: a width of 101 gives 50 / 101 = 0.495, and then size 40 becomes
    // 19 and line spacing 10 becomes 4. Using 0.5 here would expect 20 and 5.
    const double s = std::min(double(mw / 2) / mw, double(mh / 2) / mh);
    EXPECT_EQ(Data->FontSize, int(40 * s));
    EXPECT_EQ(Data->LineSpacing, int(10 * s));
    EXPECT_EQ(Data->CharSpacing, 3);
}

TEST_F(TextPart, DrawShowsTheText) {
    Data->SetText("Hello 日本", 0);
    ASSERT_GT(Part->Width, 12);
    const int w = Part->Width, h = Part->Height;
    // Twice the part's size each way, centred on the origin, so the text is not cut at the edges.
    TImg target(-w, -h, w, h);
    DrawInto(*Data, target);
    EXPECT_EQ(Data->ImageStale, 0);
    EXPECT_FALSE(RectEmpty(target.GetOpaqueRect()));
    // The picture was stored in "!1" and serves the next draw after a reopen.
    TVFile pic(Root->Container, "Doc/Txt!1");
    // The stream holds four bytes per pixel and nothing else.
    EXPECT_EQ(pic.Size(), int32_t(w * h * 4));
    auto again = Reread();
    // A new object finds the stored picture and therefore does not start out stale.
    EXPECT_EQ(again->ImageStale, 0);
    TImg second(-w, -h, w, h);
    DrawInto(*again, second);
    EXPECT_EQ(second.GetOpaqueRect(), target.GetOpaqueRect());
    // A box's text opacity 0 hides it.
    Data->BkData = std::make_unique<TTextBkColorData>();
    Data->BkData->SetTextOpacity(0);
    TImg third(-w, -h, w, h);
    DrawInto(*Data, third);
    EXPECT_TRUE(RectEmpty(third.GetOpaqueRect()));
}

// Both lines have four characters, so the text forms two columns of four and the part ends up
// taller than wide, the opposite of the same text written in rows.
TEST_F(TextPart, VerticalWritingRunsInColumns) {
    Data->Vertical = 1;
    Data->SetText("縦書きの\r\nテキスト", 0);
    EXPECT_GT(Part->Height, Part->Width);
    const TRect r = Data->MeasureText();
    EXPECT_EQ(Part->Height, r.Bottom - r.Top);
    const int w = Part->Width, h = Part->Height;
    TImg target(-w, -h, w, h);
    DrawInto(*Data, target);
    const TRect ink = target.GetOpaqueRect();
    ASSERT_FALSE(RectEmpty(ink));
    // Two columns, the first on the right: ink on both halves, taller than wide.
    EXPECT_LT(ink.Left, 0);
    EXPECT_GT(ink.Right, 0);
    EXPECT_GT(ink.Bottom - ink.Top, ink.Right - ink.Left);
}

TEST_F(TextPart, ADocumentWithATextPartSavesReopensAndShowsIt) {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/pictavo-textpart-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    App().TempDir = dir + "/tmp";
    Root->Width = 400;
    Root->Height = 200;
    TObj::SetText(Part, "保存 Saved");
    Data->BkData = std::make_unique<TTextBkColorData>();
    TTextObjData::InitButtonBkData(*Data->BkData, 2);
    const std::string rtf = Data->Rtf;
    const std::string path = dir + "/doc.zen";
    ASSERT_EQ(TObj::SaveToFile(Root.get(), path, true), 0);
    {
        // The inner block destroys the reopened document before its directory is removed.
        TObj doc(path);
        ASSERT_EQ(doc.Kind, okDraw);
        TTextObjData* t = TextObjData(TObj::FindChild(&doc, "Txt"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Rtf, rtf);
        EXPECT_EQ(t->GetText(), "保存 Saved");
        ASSERT_TRUE(t->BkData);
        EXPECT_EQ(t->BkData->FrameType, 1);
        TImg view(doc.Width, doc.Height);
        // Cleared first, so that any opaque pixel found below comes from the draw.
        view.Fill(0);
        TObj::Draw(&doc, &doc, &view, -1, 1, 1, false);
        EXPECT_FALSE(RectEmpty(view.GetOpaqueRect()));
        // Renaming the part moves its streams; the kind data follows them.
        ASSERT_EQ(TObj::Rename(TObj::FindChild(&doc, "Txt"), "Renamed", true), 0);
        t->FontSize = 7;
        t->Save();
        TVFile moved(doc.Container, "Doc/Renamed!0");
        // The record holds the RTF and its fixed fields, so it is larger than the RTF alone. A
        // stream of that size under the new name shows that Save followed the rename.
        EXPECT_GT(moved.Size(), int32_t(rtf.size()));
    }
    std::filesystem::remove_all(dir);
}

// Text set on the part passes through the same clean-up as text set on the kind data: the tab
// becomes a space, while "@t" stays as it is.
TEST_F(TextPart, ThePartsTextReachesTheKindData) {
    TObj::SetText(Part, "from @t\tx");
    EXPECT_EQ(Data->GetText(), "from @t x");
    QTextDocument back;
    ASSERT_TRUE(ReadRtf(Data->Rtf, back));
    EXPECT_EQ(PlainText(back), "from @t x");
    // A copy of the part keeps the record.
    Data->Save();
    TObj* copy = new TObj(Root.get(), Part, true, 0);
    TTextObjData* c = TextObjData(copy);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Rtf, Data->Rtf);
}

// ---- boxes: frame bands, shadow, draw rectangle, text opacity ----

constexpr uint32_t kOuter = 0xFF0000FF, kInner = 0xFFFF0000, kGround = 0xFF00FF00;

// Frame rows from the box edge inwards, read along the top side and along the left side.
struct FrameCase {
    int32_t type, width;
    std::vector<uint32_t> rows; // the first rows from the edge; the next keeps the ground
};

TEST(TextBoxFrame, BandsFromTheEdgeInwards) {
    // Blue 255 against 0 and red 0 against 255 both meet at 127, which is 0x7F; alpha is 255 in
    // both colours and stays so.
    const uint32_t half = 0xFF7F007F; // colours 1 and 2 mixed half and half, channel by channel
    const std::vector<FrameCase> cases = {
        {1, 3, {kOuter, kOuter, kOuter}},
        // Banded: thickness width div bands (at least 1); the drawn width may fall short of it.
        {2, 7, {kOuter, kOuter, kInner, kInner, kOuter, kOuter}},
        {2, 1, {kOuter, kInner, kOuter}},
        {3, 10, {kOuter, kOuter, kOuter, kOuter, kOuter, kOuter, kInner, kInner, kOuter, kOuter}},
        {6, 7, {kOuter, kInner, kOuter, kOuter, kOuter, kInner, kOuter}},
        // Graded: one row per pixel, at least two rows.
        {7, 1, {kOuter, kInner}},
        {7, 3, {kOuter, half, kInner}},
        {9, 4, {kOuter, half, kInner, kOuter}},
        // A plateau narrower than three rows still ramps over one row.
        {10, 1, {kOuter, kInner}},
        {10, 2, {kOuter, kInner}},
        {10, 6, {kOuter, half, kInner, kInner, kInner, kOuter}},
        {12, 2, {kOuter, kOuter}},
    };
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " width " << c.width);
        // The box fills the image exactly, so row i of the frame is also pixel row i of the image.
        // At counts from the image's top left corner, not from the origin of its rectangle.
        TImg img(-20, -20, 20, 20);
        img.Fill(kGround);
        const TRect box{-20, -20, 20, 20};
        TTextObjData::PaintBoxFrame(img, box, c.type, c.width, kOuter, kInner);
        const size_t n = c.rows.size();
        // Goes one row past the list to show that the frame ends there.
        for (size_t i = 0; i <= n; ++i) {
            const uint32_t want = i < n ? c.rows[i] : kGround;
            EXPECT_EQ(img.At(20, int32_t(i)), want) << "top row " << i;
            EXPECT_EQ(img.At(int32_t(i), 20), want) << "left column " << i;
            // The right and bottom edges are exclusive, so the last of the 40 rows is 39 and the
            // frame is read backwards from it.
            EXPECT_EQ(img.At(20, 39 - int32_t(i)), want) << "bottom row " << i;
            EXPECT_EQ(img.At(39 - int32_t(i), 20), want) << "right column " << i;
        }
    }
}

TEST(TextBoxFrame, TransparentBandsKeepThePixelsAndNothingLeavesTheImage) {
    TImg img(0, 0, 10, 10);
    img.Fill(kGround);
    // The second colour has alpha 0. Width 3 gives three bands of one pixel, and the middle one
    // leaves the ground visible.
    TTextObjData::PaintBoxFrame(img, TRect{0, 0, 10, 10}, 2, 3, kOuter, 0);
    EXPECT_EQ(img.At(5, 0), kOuter);
    EXPECT_EQ(img.At(5, 1), kGround);
    EXPECT_EQ(img.At(5, 2), kOuter);
    // A box far larger than the image, and a huge width, only touch the image's pixels.
    TTextObjData::PaintBoxFrame(img, TRect{-1000000, -5, 1000000, 1000000}, 7, 1 << 30, kOuter, kInner);
    // The top edge is at -5, so this pixel lies 10 rows inside the frame. On a ramp this long the
    // colour has not yet moved visibly from the first one.
    EXPECT_EQ(img.At(0, 5), kOuter);
    EXPECT_EQ(img.At(5, 0), kOuter);
}

// The draw rectangle grows by the full frame width: -10 - 7 = -17 and -5 - 7 = -12. The bands are
// 7 / 3 = 2 pixels thick, which makes 6 rows, so the seventh row inside the edge stays empty.
TEST_F(TextPart, FrameType2Width7GrowsTheDrawRectBy7AndDrawsSixPixels) {
    TTextBkColorData& box = SmallBoxedPart();
    box.FrameType = 2;
    box.FrameWidth = 7;
    box.FrameColor1 = kOuter;
    box.FrameColor2 = kInner;
    EXPECT_EQ(Data->GetDrawRect(), (TRect{-17, -12, 17, 12}));
    TImg target(-30, -30, 30, 30);
    DrawInto(*Data, target);
    // Box (-17, -12)-(17, 12): bands 2, 2 and 2 pixels from the top edge at x = 0.
    const uint32_t want[] = {kOuter, kOuter, kInner, kInner, kOuter, kOuter, 0};
    // The image starts at -30, so the box top at -12 is row 18.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(target.At(30, 18 + i), want[i]) << i;
    EXPECT_EQ(target.At(30, 17), 0u);
}

TEST_F(TextPart, ShadowWithoutBackgroundFillsTheBoxWhite) {
    TTextBkColorData& box = SmallBoxedPart();
    box.ShadowDistance = 3;
    box.ShadowColor = 0xFF000000;
    // The box is (-10, -5)-(10, 5), and the shadow lies 3 to the right and down. Only the right
    // and bottom edges grow, to 13 and 8.
    EXPECT_EQ(Data->GetDrawRect(), (TRect{-10, -5, 13, 8}));
    TImg target(-30, -30, 30, 30);
    DrawInto(*Data, target);
    // Turns coordinates around the origin into pixel positions of the image.
    auto at = [&](int x, int y) { return target.At(x + 30, y + 30); };
    EXPECT_EQ(at(-10, -5), 0xFFFFFFFFu); // the box, white
    EXPECT_EQ(at(9, 4), 0xFFFFFFFFu);
    EXPECT_EQ(at(10, 4), 0xFF000000u);   // the shadow, 3 right and down
    EXPECT_EQ(at(12, 7), 0xFF000000u);
    EXPECT_EQ(at(-7, 7), 0xFF000000u);
    EXPECT_EQ(at(-8, 7), 0u);            // left of the shadow
    EXPECT_EQ(at(12, -3), 0u);           // above the shadow
    EXPECT_EQ(at(13, 7), 0u);
    // The box of page 0 also serves other pages when they have none of their own.
    Part->PageIndex = 2;
    TImg other(-30, -30, 30, 30);
    DrawInto(*Data, other);
    // This is point (12, 7), the shadow corner checked above for page 0.
    EXPECT_EQ(other.At(42, 37), 0xFF000000u);
    EXPECT_EQ(other.At(30, 30), 0xFFFFFFFFu);
}

TEST_F(TextPart, TextOpacityThinsTheTextButNotTheBox) {
    Data->SetText("MMMM", 40);
    auto darkest = [&](int textOpacity, uint32_t& margin) {
        Data->BkData = std::make_unique<TTextBkColorData>();
        // This also sets the opacity byte to 0, so SetTextOpacity has to follow or the text would
        // be hidden.
        Data->BkData->BkWord = 1;
        Data->BkData->SetTextOpacity(textOpacity);
        Data->BkData->BkColor = 0xFFFFFFFF;
        // The margin leaves a strip without text on the left, where the box colour can be read
        // alone.
        Data->BkData->MarginLeft = 10;
        const TRect r = Data->GetDrawRect();
        // The image is exactly the draw rectangle. Pixels outside the box would be 0 and spoil the
        // search for the darkest one.
        TImg target(r.Left, r.Top, r.Right, r.Bottom);
        DrawInto(*Data, target);
        margin = target.At(2, (r.Bottom - r.Top) / 2);
        int low = 255;
        for (int32_t y = 0; y < target.Height; ++y)
            for (int32_t x = 0; x < target.Width; ++x) low = std::min(low, int(target.At(x, y) & 0xFF));
        return low;
    };
    uint32_t marginFull = 0, marginHalf = 0;
    // Black text at opacity 128 over white leaves about 255 - 128 = 127, hence the range 100 to
    // 160. If the opacity thinned the box as well, the margin pixel would no longer be opaque
    // white.
    const int full = darkest(255, marginFull), half = darkest(128, marginHalf);
    EXPECT_LT(full, 40);
    EXPECT_GT(half, 100);
    EXPECT_LT(half, 160);
    EXPECT_EQ(marginFull, 0xFFFFFFFFu);
    EXPECT_EQ(marginHalf, 0xFFFFFFFFu);
}

TEST_F(TextPart, BoxAlphaThinsTheBoxOnceAndTheFrameNot) {
    TTextBkColorData& box = SmallBoxedPart();
    box.BkWord = 0xFF000001;
    // Alpha 0x80 over black gives about 128. Applied twice it would give about 64, which the
    // checks below rule out.
    box.BkColor = 0x80FFFFFF;
    box.FrameType = 1;
    box.FrameWidth = 1;
    box.FrameColor1 = kOuter;
    TImg target(-30, -30, 30, 30);
    target.Fill(0xFF000000);
    DrawInto(*Data, target);
    // Half-transparent white over black: grey near 128, not 64.
    const uint32_t inside = target.At(30, 30);
    EXPECT_NEAR(int((inside >> 16) & 0xFF), 128, 2);
    EXPECT_NEAR(int(inside & 0xFF), 128, 2);
    EXPECT_EQ(target.At(30, 30 - 6), kOuter); // the frame row, box top at -6
    EXPECT_EQ(target.At(30, 30 - 7), 0xFF000000u);
    // The draw rectangle takes both boxes, with margins in half-percents of the size.
    Data->BkDataPages = std::make_unique<TTextBkColorData>();
    Data->BkDataPages->MarginLeft = 0x1000000 + 100; // half the width
    Data->BkDataPages->ShadowDistance = 0x10005;     // only the low 16 bits count
    // The page-0 box with its frame reaches (-11, -6)-(11, 6). The other box has a left margin of
    // half of 20, so it starts at -20, and a shadow of 5, so it ends at 15 and 10. The result
    // encloses both.
    EXPECT_EQ(Data->GetDrawRect(), (TRect{-20, -6, 15, 10}));
}

} // namespace
