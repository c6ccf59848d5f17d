// The HTML export options record: both stored forms byte by byte, reading back, defaults and
// the stored start password.
#include "tests/export/HtmlFixture.h"

#include "export/HtmlSettings.h"
#include "model/Colors.h"
#include "model/StreamText.h"

namespace {

// Builds the expected record independently of the writer under test. The big flag switches both
// the integer byte order and the text encoding, so it has to be set before the first value is
// appended.
struct RecordBytes {
    bool big = false;
    Bytes b;
    void Int(uint32_t v) {
        // The big form puts the high byte first, the other form the low byte: 0x112233 becomes 00
        // 11 22 33 or 33 22 11 00.
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    }
    // The big form has a two-byte length, high byte first, and then the string's bytes unchanged;
    // an empty text is two zero bytes.
    void Text(const std::string& s) {
        if (big) {
            b.push_back(uint8_t(s.size() >> 8));
            b.push_back(uint8_t(s.size()));
            b.insert(b.end(), s.begin(), s.end());
        } else if (s.empty()) {
            // An empty text is a plain zero, without the flag bit that other lengths carry.
            Int(0);
        } else {
            const std::string u = Utf8ToUtf16Le(s);
            // The length counts UTF-16 bytes, not characters, and has bit 30 set: "Lesson A" has 8
            // characters, so 16 bytes, and is written as 0x40000010.
            Int(uint32_t(u.size()) | 0x40000000u);
            b.insert(b.end(), u.begin(), u.end());
        }
    }
};

// Returns the whole stream, so comparing the result also catches a record that is too long or too
// short.
Bytes StreamOf(TObj* root) {
    TVFile f(root->Container, kHtmlSettingsStream);
    Bytes b(size_t(f.Size()));
    f.Read(b.data(), int32_t(b.size()));
    return b;
}

// Starts from the standard defaults so that the fields not set here are known too. The values
// include edge cases: a height without digits and a parameter with a blank value. Expected spells
// out the resulting record by hand, so a change here needs the matching change there.
THtmlExportSettings Sample(TObj* root) {
    THtmlExportSettings s;
    SetHtmlDefaults(s, root, false);
    s.IndexChoice = 1;
    s.IndexTitle = "目次";
    s.UseCommentIndex = true;
    s.IndexText = "説明";
    s.PageTitle = "Lesson A";
    s.ThumbBkColor = 0x112233;
    s.UseApplet = false;
    s.AddLink = false;
    s.AddLinkConfirm = true;
    s.PageComment = "a \"b\"";
    s.AppletName = "Lesson";
    s.WidthKind = 2;
    s.WidthText = "95";
    s.HeightKind = 1;
    s.HeightText = "abc";
    s.AppletBkColor = 0x445566;
    s.BoardModeForApplet = 2;
    s.PreLoad = 3;
    s.DisableSpaceKey = true;
    s.CompPosition = 4;
    s.Params = {{"@P", "2"}, {"x", " "}, {"y", "7"}};
    return s;
}

// The record of Sample in either form, as the format lays it out.
Bytes Expected(bool big, const std::string& headerTitle) {
    RecordBytes r{big, {}};
    r.Int(1);
    r.Int(1);
    // In the big form the index title and index text are empty, and the page title is the one the
    // caller passes instead of the one in Sample.
    r.Text(big ? "" : "目次");
    r.Int(1);
    r.Int(0);
    r.Int(1);
    r.Int(1);
    r.Int(1);
    r.Int(1);
    r.Text(big ? "" : "説明");
    r.Text(big ? headerTitle : "Lesson A");
    r.Int(0x112233);
    r.Int(1);
    r.Int(1);
    r.Int(1);
    r.Int(1);
    r.Int(2 | 4);
    r.Text("a \"b\"");
    r.Int(1);
    r.Text("Lesson");
    r.Int(2);
    // Sizes are stored as numbers, not as the edit's text: "95" gives 95, and the height "abc"
    // gives 0 two values further on.
    r.Int(95);
    r.Int(1);
    r.Int(0);
    r.Int(0x445566);
    r.Int(2);
    r.Int(3);
    r.Int(1 | 2);
    r.Int(0);
    r.Text("");
    r.Int(4);
    // The parameters follow as name and value texts, and an empty name ends the list. The pair "x"
    // is missing because its value is blank.
    r.Text("@P");
    r.Text("2");
    r.Text("y");
    r.Text("7");
    r.Text("");
    return r.b;
}

class HtmlSettingsTest : public HtmlDocTest {};

TEST_F(HtmlSettingsTest, BothFormsAreWrittenByteForByte) {
    const THtmlExportSettings s = Sample(Root.get());
    WriteHtmlSettings(*Root->Container, s);
    EXPECT_EQ(StreamOf(Root.get()), Expected(false, ""));
    // ExportMode is global and selects the big form for the write. It goes back to 0 straight
    // after, so that neither the reads below nor later tests run with it set.
    ExportMode = 1;
    WriteHtmlSettings(*Root->Container, s);
    ExportMode = 0;
    EXPECT_EQ(StreamOf(Root.get()), Expected(true, ReadHeaderTextSlot(Root->Container->Header, 2)));
}

TEST_F(HtmlSettingsTest, ReadingBackKeepsWhatTheDialogStored) {
    Root->Container->SetBackColor(0x00CCBBAA); // window-system order
    THtmlExportSettings s = Sample(Root.get());
    s.Params = {{"@P", "2"}, {"gone", "5"}, {"x", " "}};
    WriteHtmlSettings(*Root->Container, s);
    THtmlExportSettings r;
    ASSERT_TRUE(ReadHtmlSettings(Root.get(), r));
    EXPECT_EQ(r.IndexChoice, 1);
    EXPECT_EQ(r.IndexTitle, "目次");
    EXPECT_EQ(r.PageTitle, "Lesson A");
    EXPECT_EQ(r.PageComment, "a \"b\"");
    EXPECT_FALSE(r.UseApplet);
    EXPECT_TRUE(r.AddLinkConfirm);
    EXPECT_FALSE(r.AddLink);
    EXPECT_EQ(r.WidthKind, 2);
    EXPECT_EQ(r.WidthText, "95");
    EXPECT_EQ(r.HeightText, "0") << "an edit without digits is stored as 0";
    EXPECT_EQ(r.ThumbBkColor, 0x112233u);
    // The colour set on the container wins over Sample's 0x445566, after conversion from
    // window-system order and with the top byte masked off.
    EXPECT_EQ(r.AppletBkColor, ColorToRgb(0x00CCBBAA) & 0xFFFFFF) << "the document's colour, not the stored one";
    EXPECT_EQ(r.CompPosition, 4);
    EXPECT_EQ(r.JpegQuality(), 80);
    // Only "@P" of the stored pairs has a row; the pair of a vanished variable is skipped and
    // the blank value was never stored.
    ASSERT_EQ(r.Params.size(), 1u);
    EXPECT_EQ(r.Params[0], (std::pair<std::string, std::string>{"@P", "2"}));
}

TEST_F(HtmlSettingsTest, WithoutARecordTheStandardOptionsApplyAndMinimumDiffers) {
    THtmlExportSettings s;
    // False only reports that no record was found; the settings are filled with the defaults all
    // the same, as the following checks rely on.
    EXPECT_FALSE(ReadHtmlSettings(Root.get(), s));
    EXPECT_EQ(s.IndexTitle, "目次");
    EXPECT_EQ(s.IndexText, kHtmlDefaultIndexText);
    EXPECT_EQ(s.PageTitle, "Lesson");
    EXPECT_EQ(s.AppletName, "Lesson");
    EXPECT_EQ(s.WidthText, "160");
    EXPECT_EQ(s.HeightText, "120");
    EXPECT_TRUE(s.UseApplet && s.PageButtons && s.BoardButton && s.AddLink && s.LoadSaveButtons && s.LinkToPartFile);
    EXPECT_EQ(s.JpegQuality(), 100);
    // Switched on before the reset, so the check below can show that SetHtmlDefaults leaves this
    // option alone.
    s.UseCommentIndex = true;
    SetHtmlDefaults(s, Root.get(), true);
    EXPECT_FALSE(s.PageTitleShown || s.PageButtons || s.BoardButton || s.AddLink || s.LoadSaveButtons || s.LinkToPartFile);
    EXPECT_TRUE(s.UseApplet && s.LinkToIndex);
    EXPECT_TRUE(s.UseCommentIndex) << "the index description choice is kept";
    EXPECT_EQ(s.JpegQuality(), 50);
}

TEST_F(HtmlSettingsTest, TheStartPasswordIsStoredAsASaltedHash) {
    THtmlExportSettings s = Sample(Root.get());
    s.UsePassword = true;
    // The caller does the hashing: the slot already holds the hash when the settings are written.
    s.PasswordSlot = HashHtmlPassword("open sesame");
    WriteHtmlSettings(*Root->Container, s);
    const Bytes raw = StreamOf(Root.get());
    // Text in this form is stored as UTF-16LE, so the search must use that encoding; the plain
    // string would not match even if the password were there.
    const std::string u16 = Utf8ToUtf16Le("open sesame");
    EXPECT_EQ(std::search(raw.begin(), raw.end(), u16.begin(), u16.end()), raw.end()) << "no clear text in the stream";
    THtmlExportSettings r;
    ReadHtmlSettings(Root.get(), r);
    EXPECT_TRUE(IsHtmlPasswordHash(r.PasswordSlot));
    EXPECT_TRUE(CheckHtmlPassword("open sesame", r.PasswordSlot));
    EXPECT_FALSE(CheckHtmlPassword("open", r.PasswordSlot));
    // Hashing the same password again gives a different value, so a password has to be tested with
    // CheckHtmlPassword and not by comparing hashes.
    EXPECT_NE(HashHtmlPassword("open sesame"), r.PasswordSlot) << "salted";
    // A record of an older program kept the clear text: it still checks.
    EXPECT_TRUE(CheckHtmlPassword("abc", "abc"));
    EXPECT_FALSE(IsHtmlPasswordHash("abc"));
}

} // namespace
