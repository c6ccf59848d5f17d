// The board settings record: its stream form byte by byte, defaults, range checks, the
// document stream "QVExeConfig.dat", ".qvd" settings files and the hashed password.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include <csignal>
#include <sys/resource.h>

#include "board/BoardSettings.h"
#include "board/BoardTools.h"
#include "board/ToolButtons.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/StreamText.h"
#include "model/VFile.h"
#include "model/Host.h"
#include "tests/model/FakeDialogHost.h"

namespace fs = std::filesystem;

namespace {

// Reads from the start whatever the stream's position was, and leaves the position at the end. An
// empty stream gives an empty vector without a read, since its data pointer may be null.
std::vector<uint8_t> Bytes(TVFile& s) {
    std::vector<uint8_t> b(size_t(s.Size()));
    s.Seek(0);
    if (!b.empty()) s.Read(b.data(), int32_t(b.size()));
    return b;
}

// Serialises one record into a throwaway container, so the result is the record's bytes alone. The
// other tests use it as the expected form of the document stream and of the part of a settings
// file after its header. With withPassword false, the record is written without its password.
std::vector<uint8_t> RecordBytes(const QVConfigRecord& r, bool withPassword = true) {
    TPFile scratch("");
    TVFile s(scratch, "x");
    WriteConfigRecord(s, r, withPassword);
    return Bytes(s);
}

// Copies four bytes instead of casting the pointer, because the one-byte fields push later
// integers off their alignment: in the defaults test the frame rate starts at offset 274. The
// caller must make sure that at + 4 lies within the vector.
int32_t IntAt(const std::vector<uint8_t>& b, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A file that cannot be opened gives an empty vector, so a missing file and an empty one look the
// same to the caller.
std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Contains(const std::vector<uint8_t>& hay, const std::string& needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// A record with every field away from its default.
QVConfigRecord Unusual() {
    // The values lie inside the accepted ranges, many of them at the upper end (ToolPos 14,
    // DrawPenGrid 7, FontSizeIndex 15), so that a read returns them unchanged. A value moved out
    // of range here would come back as its default and break the round-trip tests.
    QVConfigRecord r;
    r.WindowMode = 4;
    r.ToolPos = 14;
    r.ToolSize = 17;
    // Button 0 gets 9 and the others run from 10 at i = 1 down to 2 at i = 9. The first button has
    // the smaller range: the range test uses 10 as too large for it and 12 for the others. The
    // largest colour, 9 * 0x102030 = 0x9121B0, still fits in 24 bits.
    for (int i = 0; i < 10; ++i) r.PenType[i] = i == 0 ? 9 : 11 - i, r.PenColor[i] = 0x102030u * uint32_t(i);
    r.MailReplyTo = "返信@example.jp";
    r.Reserved6 = 7;
    r.MailCompLevel = 3;
    r.OptionBits = 0xFE;
    // The low bits differ from the 0x30000 of a default record; the round trip expects them to be
    // kept beside the two version bits.
    r.Version = 0x30005;
    r.MailText = "本文\r\n二行目";
    r.InfoWinSize = 300 << 16 | 200;
    r.TopMostAlpha = 96;
    for (int i = 0; i < 80; ++i) r.TopMostReserved[i] = uint8_t(i + 1);
    r.ToolDisp = 5;
    r.DrawPenGrid = 7;
    r.InfoWinSplit = 44;
    r.MailTo = "to@example.jp";
    for (int i = 0; i < 40; ++i) r.Reserved16[i] = uint8_t(200 - i);
    r.MailFileType = 5;
    // Positive sizes here, whereas the default is -100: a negative value is a percentage.
    r.MailImgWidth = 640, r.MailImgHeight = 480;
    r.MailFillBkColor = r.MailWholeFrame = true;
    r.MailFps = 25;
    r.MailLoopCount = 3;
    r.BoardWidth = 1000, r.BoardHeight = 700;
    r.BkColor = 0x123456;
    r.HideErrors = r.DivZeroError = r.PageKeysDisabled = r.UsePassword = true;
    SetConfigPassword(r, "ひみつ");
    r.HintDisp = 2;
    r.FontSizeIndex = 15;
    r.JpegComp = false;
    r.JpegQuality = 10;
    return r;
}

// Gives each test an empty folder as the user data directory and a 640 x 480 board object with its
// own container. The application's two paths are global, so they are copied when the fixture is
// constructed, before SetUp changes them, and put back in TearDown. root is declared before dm, so
// the object that dm points to outlives it.
struct SettingsBoard : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("board-settings-" + std::to_string(::getpid()));
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    std::string oldUserData = App().UserDataDir, oldSettings = App().SettingsPath;
    void SetUp() override {
        // The folder name depends on the process id alone, so tests in one process share it; files
        // left by an earlier run under the same id would change what InitBoardSettings finds.
        fs::remove_all(dir);
        fs::create_directories(dir);
        App().UserDataDir = dir.string();
        App().SettingsPath.clear();
        root.Width = 640;
        root.Height = 480;
        root.Pages.resize(1);
        dm.FBoardObj = &root;
    }
    void TearDown() override {
        App().UserDataDir = oldUserData;
        App().SettingsPath = oldSettings;
        fs::remove_all(dir);
    }
    // Opens the stream afresh by name, so the tests see what reached the container and not the
    // state of dm.
    std::vector<uint8_t> Stream() {
        TVFile s(root.Container, "QVExeConfig.dat");
        return Bytes(s);
    }
    // Clearing first matters when the new contents are shorter than the old: the tail of the old
    // record would otherwise follow them.
    void PutStream(const std::vector<uint8_t>& b) {
        TVFile s(root.Container, "QVExeConfig.dat");
        s.Clear();
        s.Write(b.data(), int32_t(b.size()));
    }
};

// Pins the stream layout with literal offsets, independently of the reader. A field added, moved
// or resized in the writer shifts what follows it and fails here, even if the reader was changed
// to match.
TEST(BoardSettingsRecord, DefaultsSitAtTheirOffsets) {
    QVConfigRecord r;
    ResetConfigRecord(r, true, "説明");
    const std::vector<uint8_t> b = RecordBytes(r);
    EXPECT_EQ(IntAt(b, 0), 0);
    EXPECT_EQ(IntAt(b, 4), 4);  // ToolPos
    EXPECT_EQ(IntAt(b, 8), 5);  // ToolSize
    // Each button takes eight bytes, type then colour, starting at offset 12. Button 5, for
    // example, has its type at 52 and its colour at 56; ten buttons end at 92.
    const int32_t types[10] = {4, 2, 2, 2, 7, 11, 2, 2, 2, 2};
    const uint32_t colours[10] = {15, 0, 0xFF0000, 0x0000FF, 0x00FF00, 0xAAAAAA, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(IntAt(b, 12 + 8 * size_t(i)), types[i]) << i;
        EXPECT_EQ(uint32_t(IntAt(b, 16 + 8 * size_t(i))), colours[i]) << i;
    }
    EXPECT_EQ(IntAt(b, 92), 0);                // MailReplyTo empty
    EXPECT_EQ(IntAt(b, 96), 0);                // Reserved6
    EXPECT_EQ(IntAt(b, 100), 10 << 16);        // compression level 10, no option bits
    EXPECT_EQ(IntAt(b, 104), 0x30000);         // Version
    // The length word counts bytes, not characters: two characters of two bytes give 4, and bit 30
    // marks the text as UTF-16.
    EXPECT_EQ(uint32_t(IntAt(b, 108)), 4u | 0x40000000u); // MailText as UTF-16
    EXPECT_EQ(Utf16LeToUtf8(std::string(b.begin() + 112, b.begin() + 116)), "説明");
    // From the mail text on: the fields in order, (width, value); width 1 is a byte, 4 an
    // int32, other widths reserved zero bytes.
    struct Field {
        const char* name;
        int width;
        int64_t value;
    };
    const std::vector<Field> fields = {
        {"InfoWinSize", 4, 0},    {"TopMostAlpha", 4, 224}, {"reserved", 80, 0},   {"ToolDisp", 4, 0},
        {"DrawPenGrid", 4, 2},    {"InfoWinSplit", 4, 0},   {"MailTo", 4, 0},      {"Reserved16", 40, 0},
        {"MailFileType", 4, 0},   {"MailImgW", 4, -100},    {"MailImgH", 4, -100}, {"fill", 1, 0},
        {"whole", 1, 0},          {"fps", 4, 10},           {"loops", 4, 0},       {"width", 4, 800},
        {"height", 4, 600},       {"BkColor", 4, 0xFFFFFF}, {"ErrFlags", 1, 0},    {"pageKeys", 1, 0},
        {"usePassword", 1, 0},    {"PassWord", 4, 0},       {"HintDisp", 4, 5},    {"FontSize", 4, 6},
        {"JpegComp", 1, 1},       {"JpegQuality", 4, 0},
    };
    // 116 is the end of the mail text: its length word at 108 plus 4, plus four bytes of text. It
    // holds for this two-character text only.
    size_t p = 116;
    for (const Field& f : fields) {
        // Stops the test before a read past the end if the record turns out shorter than the
        // table.
        ASSERT_LE(p + size_t(f.width), b.size()) << f.name;
        if (f.width == 1) EXPECT_EQ(b[p], f.value) << f.name;
        else if (f.width == 4) EXPECT_EQ(IntAt(b, p), int32_t(f.value)) << f.name;
        else EXPECT_EQ(std::count(b.begin() + long(p), b.begin() + long(p) + f.width, 0), f.width) << f.name;
        p += size_t(f.width);
    }
    // The widths add up to 198, so the record must end at 314; a field written after JpegQuality
    // and absent from the table fails here.
    EXPECT_EQ(p, b.size());
}

// Checks the fields and the bytes separately: comparing records alone would miss a writer that
// encodes the same values differently the second time.
TEST(BoardSettingsRecord, RoundTripsByteExactly) {
    const QVConfigRecord r = Unusual();
    const std::vector<uint8_t> first = RecordBytes(r);
    TPFile scratch("");
    TVFile s(scratch, "x");
    s.Write(first.data(), int32_t(first.size()));
    s.Seek(0);
    QVConfigRecord back;
    EXPECT_FALSE(ReadConfigRecord(s, back));
    // The reader must stop exactly at the end, neither leaving bytes over nor asking for more than
    // were written.
    EXPECT_EQ(s.GetPosition(), int32_t(first.size()));
    EXPECT_TRUE(back == r);
    EXPECT_EQ(RecordBytes(back), first);
}

// Most values are one step outside their range, such as ToolPos 15 against an accepted 14 or a
// colour of 0x1000000 against 24 bits. The writer stores them unchecked; the reader replaces each
// on its own, so one bad field does not cost the others.
TEST(BoardSettingsRecord, EveryFieldOutOfRangeReadsAsItsDefault) {
    QVConfigRecord bad;
    bad.WindowMode = 9;
    bad.ToolPos = 15;
    bad.ToolSize = -1;
    bad.PenType[0] = 10;
    for (int i = 1; i < 10; ++i) bad.PenType[i] = 12;
    for (int i = 0; i < 10; ++i) bad.PenColor[i] = 0x1000000;
    bad.MailCompLevel = 11;
    bad.TopMostAlpha = 300;
    bad.ToolDisp = 6;
    bad.DrawPenGrid = 8;
    bad.MailFileType = 6;
    bad.MailImgWidth = 99999, bad.MailImgHeight = 5;
    bad.MailFps = 0;
    bad.MailLoopCount = -1;
    // 600 is in range and also the default height, so this line tests the width alone.
    bad.BoardWidth = 99999, bad.BoardHeight = 600;
    bad.BkColor = 0xFF000000;
    bad.HintDisp = 6;
    bad.FontSizeIndex = 16;
    bad.JpegQuality = 11;
    TPFile scratch("");
    TVFile s(scratch, "x");
    WriteConfigRecord(s, bad);
    s.Seek(0);
    // Starts from unusual values instead of defaults, so a field that the reader forgets to set
    // keeps its old value and fails the comparison below.
    QVConfigRecord back = Unusual();
    // Replaced values do not change the result: a record of full length returns false here just as
    // the intact one does in the round-trip test.
    EXPECT_FALSE(ReadConfigRecord(s, back));
    QVConfigRecord want;
    want.MailText = back.MailText; // not range-checked: texts
    want.Version = 0x30000;        // as every written record
    EXPECT_TRUE(back == want);
    // The opacity of 0 is out of range too; a negative percentage beyond 1000 % as well.
    bad = QVConfigRecord();
    bad.TopMostAlpha = 0;
    bad.MailImgWidth = -1001;
    s.Clear();
    WriteConfigRecord(s, bad);
    s.Seek(0);
    ReadConfigRecord(s, back);
    EXPECT_EQ(back.TopMostAlpha, 224);
    EXPECT_EQ(back.MailImgWidth, -100);
}

// Builds the older form from a current record: the first 108 bytes, a zero version, one filler
// word, then everything after the six bytes of the text "x". The result is two bytes shorter than
// the current record.
TEST(BoardSettingsRecord, OlderVersionSkipsTheMailTextWord) {
    // A record whose Version lacks bit 17 holds an int32 where the mail text would be.
    QVConfigRecord r;
    r.MailText = "x";
    const std::vector<uint8_t> b = RecordBytes(r); // "x": length word and two bytes at 108
    std::vector<uint8_t> old(b.begin(), b.begin() + 108);
    std::memset(old.data() + 104, 0, 4);
    // The filler is a value that would be an absurd text length, so a reader that took this word
    // for the mail text would lose its place.
    old.insert(old.end(), 4, 0xEE);
    old.insert(old.end(), b.begin() + 108 + 6, b.end());
    TPFile scratch("");
    TVFile s(scratch, "x");
    s.Write(old.data(), int32_t(old.size()));
    s.Seek(0);
    QVConfigRecord back;
    ReadConfigRecord(s, back);
    EXPECT_EQ(back.MailText, "");
    // The fields after the skipped word show that the reader is still in step; a slip of even two
    // bytes would spoil them.
    EXPECT_EQ(back.DrawPenGrid, 2);
    EXPECT_EQ(back.BoardWidth, 800);
    EXPECT_TRUE(back.JpegComp);
    EXPECT_EQ(s.GetPosition(), int32_t(old.size()));
    // Written again, it carries the version bits and the text.
    EXPECT_EQ(IntAt(RecordBytes(back), 104), 0x30000);
}

TEST(BoardSettingsRecord, ClearTextPasswordIsAcceptedAndWrittenHashed) {
    QVConfigRecord r;
    r.UsePassword = true;
    std::vector<uint8_t> b = RecordBytes(r);
    // The empty password (the string before the last 17 bytes) replaced by the clear text
    // "abc123", as an older record held it.
    const size_t passAt = b.size() - (4 + 4 + 4 + 1 + 4);
    // Confirms that the offset falls on an empty string before the bytes are spliced.
    ASSERT_EQ(IntAt(b, passAt), 0);
    TPFile scratch("");
    TVFile s(scratch, "x");
    s.Write(b.data(), int32_t(passAt));
    WriteUtf16String(s, "abc123");
    // Resumes four bytes further on, past the length word of the empty password that the clear
    // text replaces.
    s.Write(b.data() + passAt + 4, int32_t(b.size() - passAt - 4));
    s.Seek(0);
    QVConfigRecord back;
    ReadConfigRecord(s, back);
    ASSERT_TRUE(ConfigHasPassword(back));
    EXPECT_TRUE(PasswordSlotIsHash(back.PassWordSlot, sizeof back.PassWordSlot));
    EXPECT_TRUE(CheckPasswordSlot("abc123", back.PassWordSlot, sizeof back.PassWordSlot));
    EXPECT_FALSE(CheckPasswordSlot("abc124", back.PassWordSlot, sizeof back.PassWordSlot));
    const std::vector<uint8_t> again = RecordBytes(back);
    EXPECT_FALSE(Contains(again, Utf8ToUtf16Le("abc123")));
    // 62 digits of two bytes each make 124 bytes, with bit 30 marking UTF-16.
    EXPECT_EQ(uint32_t(IntAt(again, passAt)), 124u | 0x40000000u); // 62 hexadecimal digits
    // The hash form reads back as the same slot.
    TVFile t(scratch, "y");
    t.Write(again.data(), int32_t(again.size()));
    t.Seek(0);
    QVConfigRecord third;
    ReadConfigRecord(t, third);
    EXPECT_EQ(std::memcmp(third.PassWordSlot, back.PassWordSlot, sizeof back.PassWordSlot), 0);
    // A text longer than a password may be is no password.
    SetConfigPasswordFromText(third, std::string(32, 'a'));
    EXPECT_FALSE(ConfigHasPassword(third));
}

// Writes a record with 1000 bytes of mail text, then a short one over it. Comparing with freshly
// serialised bytes proves that the stream was cut to the new length.
TEST_F(SettingsBoard, ShorterRecordLeavesNoOldBytes) {
    dm.Config = Unusual();
    dm.Config.MailText = std::string(500, 'z');
    dm.WriteSettingsRecord(nullptr);
    const size_t longSize = Stream().size();
    dm.Config = QVConfigRecord();
    dm.Config.MailText.clear();
    dm.WriteSettingsRecord(nullptr);
    const std::vector<uint8_t> now = Stream();
    EXPECT_LT(now.size(), longSize);
    EXPECT_EQ(now, RecordBytes(dm.Config));
    EXPECT_FALSE(dm.SettingsChanged);
}

TEST_F(SettingsBoard, DocumentStreamRoundTripsAndApplies) {
    dm.Config = Unusual();
    dm.WriteSettingsRecord(nullptr);
    const std::vector<uint8_t> written = Stream();
    EXPECT_EQ(written, RecordBytes(dm.Config));
    // The copy is the reference once dm.Config has been reset; without the reset the comparison
    // would pass even if nothing were read.
    const QVConfigRecord kept = dm.Config;
    dm.Config = QVConfigRecord();
    dm.ReadSettingsRecord(nullptr);
    EXPECT_TRUE(dm.Config == kept);
    dm.WriteSettingsRecord(nullptr);
    EXPECT_EQ(Stream(), written);
    // The header takes background, switches, hint mode, font size, JPEG options and the hash.
    dm.ApplyBoardSettings();
    TPFile& c = *root.Container;
    EXPECT_EQ(c.BackColor(), 0x123456u);
    // The four switches are on in the record, so all four bits must be set. Bit 30 stands for
    // HideErrors and bit 24 for UsePassword, as the test of the older record shows from the other
    // direction.
    EXPECT_EQ(c.RunWindowWord() & (1u << 30 | 1u << 31 | 1u << 18 | 1u << 24), 1u << 30 | 1u << 31 | 1u << 18 | 1u << 24);
    // The option word packs three settings: the hint mode in bits 20 to 23, JPEG compression in
    // bit 16 and the JPEG quality in the low byte. Font size index 15 becomes a size of 24.
    EXPECT_EQ((c.DocOptionWord() >> 20) & 15, 2u);
    EXPECT_EQ((c.DocOptionWord() >> 16) & 1, 0u);
    EXPECT_EQ(c.DocOptionWord() & 0xFF, 10u);
    EXPECT_EQ(c.HintFontSize(), 24);
    EXPECT_TRUE(c.CheckPassword("ひみつ"));
    EXPECT_FALSE(c.CheckPassword("ひみ"));
}

// What the header and the board object know, such as background, size, switches, password and JPEG
// options, is taken from there when the record is too short to hold it. Settings without such a
// source fall back to their defaults.
TEST_F(SettingsBoard, OlderRecordTakesTheDocumentsValues) {
    TPFile& c = *root.Container;
    c.SetBackColor(0x00AA00);
    c.SetRunWindowWord(1u << 30 | 1u << 24);
    c.SetDocOptionWord(1u << 16 | 7);
    c.SetPassword("pw");
    // Forty bytes end after the type of button 3, long before the board size or the password.
    PutStream(std::vector<uint8_t>(40, 0)); // a short record: zeros past its end
    dm.ReadSettingsRecord(nullptr);
    EXPECT_EQ(dm.Config.BkColor, 0x00AA00u);
    EXPECT_EQ(dm.Config.BoardWidth, 640);
    EXPECT_EQ(dm.Config.BoardHeight, 480);
    EXPECT_TRUE(dm.Config.HideErrors);
    EXPECT_FALSE(dm.Config.DivZeroError);
    EXPECT_TRUE(dm.Config.UsePassword);
    EXPECT_TRUE(CheckPasswordSlot("pw", dm.Config.PassWordSlot, kConfigPasswordSlotSize));
    EXPECT_TRUE(dm.Config.JpegComp);
    EXPECT_EQ(dm.Config.JpegQuality, 7);
    EXPECT_EQ(dm.Config.MailImgWidth, -100);
    // The missing bytes read as zero, which is out of range for the frame rate and the opacity, so
    // both take their defaults.
    EXPECT_EQ(dm.Config.MailFps, 10);
    EXPECT_EQ(dm.Config.TopMostAlpha, 224);
}

// The record starts without a password. TakeDocumentSettings must come before ApplyBoardSettings,
// so that the record holds the document's hash by the time it is written back to the header.
TEST_F(SettingsBoard, DocumentsOwnPasswordSurvivesApplyingTheRecord) {
    root.Container->SetRunWindowWord(1u << 24);
    root.Container->SetPassword("doc-pw");
    ASSERT_FALSE(ConfigHasPassword(dm.Config));
    dm.TakeDocumentSettings();
    dm.ApplyBoardSettings();
    EXPECT_TRUE(root.Container->CheckPassword("doc-pw"));
}

TEST_F(SettingsBoard, SettingsFileHasHeaderTextAndRecord) {
    dm.Config = Unusual();
    const std::string path = (dir / "mine.qvd").string();
    ASSERT_TRUE(dm.SaveSettingsFile(path));
    EXPECT_EQ(dm.SettingsFileName, path);
    const std::vector<uint8_t> file = FileBytes(path);
    ASSERT_GT(file.size(), 36u);
    // The header is one text of 16 characters: 32 bytes after a four-byte length word, so the
    // record begins at 36.
    EXPECT_EQ(uint32_t(IntAt(file, 0)), 32u | 0x40000000u);
    EXPECT_EQ(Utf16LeToUtf8(std::string(file.begin() + 4, file.begin() + 36)), "QVConfigData 1.0");
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 36, file.end()), RecordBytes(dm.Config));
    // Loading it back gives the same record; without the size the board keeps its own.
    const QVConfigRecord saved = dm.Config;
    dm.Config = QVConfigRecord();
    dm.LoadSettingsFile(path, true);
    EXPECT_TRUE(dm.Config == saved);
    // With false, the board keeps its width, height and background colour; the rest, here ToolPos
    // 14, still comes from the file.
    dm.Config.BoardWidth = 320, dm.Config.BoardHeight = 240, dm.Config.BkColor = 0xABCDEF;
    dm.LoadSettingsFile(path, false);
    EXPECT_EQ(dm.Config.BoardWidth, 320);
    EXPECT_EQ(dm.Config.BoardHeight, 240);
    EXPECT_EQ(dm.Config.BkColor, 0xABCDEFu);
    EXPECT_EQ(dm.Config.ToolPos, 14);
}

// The record still holds a hash while its switch is off. The file must leave it out, and loading
// that file then clears the hash held in memory.
TEST_F(SettingsBoard, SettingsFileCarriesNoPasswordUnlessSwitchedOn) {
    dm.Config = Unusual();
    dm.Config.UsePassword = false;
    const std::string path = (dir / "nopw.qvd").string();
    ASSERT_TRUE(dm.SaveSettingsFile(path));
    const std::vector<uint8_t> file = FileBytes(path);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 36, file.end()), RecordBytes(dm.Config, false));
    dm.LoadSettingsFile(path, true);
    EXPECT_FALSE(ConfigHasPassword(dm.Config));
}

TEST_F(SettingsBoard, OnlySettingsFilesAreRead) {
    const std::string path = (dir / "other.qvd").string();
    struct Case {
        std::string tag;
        bool taken;
    };
    // The text before the version number decides: version 2.5 is accepted, while a name one letter
    // short is refused and ToolPos keeps its default of 4. The file name is remembered in either
    // case.
    for (const Case& c : {Case{"QVConfigData 2.5", true}, Case{"QVConfigDat", false}, Case{"Something", false}}) {
        QVConfigRecord r;
        r.ToolPos = 9;
        {
            TPFile scratch("");
            TVFile s(scratch, "x");
            WriteUtf16String(s, c.tag);
            WriteConfigRecord(s, r);
            ASSERT_TRUE(s.ExportFile(path));
        }
        dm.Config = QVConfigRecord();
        dm.LoadSettingsFile(path, true);
        EXPECT_EQ(dm.Config.ToolPos, c.taken ? 9 : 4) << c.tag;
        EXPECT_EQ(dm.SettingsFileName, path);
    }
}

namespace {
// The file size limit stands in for a full disk: every write past n bytes fails.
struct FileSizeLimit {
    // The limit applies to the whole process, so an instance should live just for the one save
    // under test.
    rlimit old{};
    explicit FileSizeLimit(rlim_t n) {
        // By default this signal ends the process; ignored, it lets the write fail with an error
        // that the save can report. It stays ignored after the limit is lifted.
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        // Lowers the soft limit alone. The hard limit stays as it was, so the destructor may raise
        // the soft one again without privileges.
        r.rlim_cur = n;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};
} // namespace

// A settings file save that fails at any byte leaves the old file as it was, and no temporary
// file behind; a file cut short anywhere is refused with a message and changes no setting.
TEST_F(SettingsBoard, SettingsFileSurvivesAFailedSaveAndShortFilesAreRefused) {
    const std::string path = (dir / "keep.qvd").string();
    dm.Config = Unusual();
    ASSERT_TRUE(dm.SaveSettingsFile(path));
    const std::vector<uint8_t> old = FileBytes(path);
    QVConfigRecord other;
    other.ToolPos = 11;
    other.MailTo = std::string(300, 'm');   // a longer file than the old one
    dm.Config = other;
    ASSERT_TRUE(dm.SaveSettingsFile((dir / "new.qvd").string()));
    // A real save measures the full length, so the loop covers each possible breaking point from 0
    // to one byte short of success.
    const size_t newSize = FileBytes((dir / "new.qvd").string()).size();
    // Removed so that the count after the loop expects a single file, keep.qvd.
    fs::remove(dir / "new.qvd");
    for (size_t room = 0; room < newSize; ++room) {
        {
            FileSizeLimit full(room);
            EXPECT_FALSE(dm.SaveSettingsFile(path)) << room;
        }
        ASSERT_EQ(FileBytes(path), old) << "room for " << room << " bytes";
    }
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";

    FakeDialogHost host;
    InstallDialogHost(&host);
    const std::string cut = (dir / "cut.qvd").string();
    // Runs from an empty file to one that lacks just its last byte, so the cuts fall inside the
    // header as well as inside the record.
    for (size_t n = 0; n < old.size(); ++n) {
        {
            std::ofstream out(cut, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(old.data()), std::streamsize(n));
        }
        host.messages.clear();
        // Fresh defaults on every round: the file holds ToolPos 14, so a value taken over from a
        // cut file would show.
        dm.Config = QVConfigRecord();
        dm.LoadSettingsFile(cut, true);
        EXPECT_EQ(dm.Config.ToolPos, QVConfigRecord().ToolPos) << "cut at " << n;
        ASSERT_EQ(host.messages.size(), 1u) << "cut at " << n;
        EXPECT_NE(host.messages[0].text.find("途中で切れている"), std::string::npos);
    }
    host.messages.clear();
    // The counterpart to the cuts: the same bytes in full load without a message.
    dm.LoadSettingsFile(path, true);
    EXPECT_EQ(dm.Config.ToolPos, Unusual().ToolPos);
    EXPECT_TRUE(host.messages.empty());
    InstallDialogHost(nullptr);
}

TEST_F(SettingsBoard, NewDocumentTakesTheStandardFileOrTheDefaults) {
    // No standard file: the defaults, written into the document at once.
    dm.Config.ToolPos = 0;
    dm.InitBoardSettings();
    EXPECT_EQ(dm.Config.ToolPos, 4);
    EXPECT_EQ(dm.Config.ToolSize, 5);
    EXPECT_EQ(dm.Config.DrawPenGrid, 2);
    EXPECT_EQ(dm.Config.MailText, "【 添付の説明 】  添付ファイルは、Pictavoで保存したファイルです。\r\n");
    EXPECT_EQ(Stream(), RecordBytes(dm.Config));

    // The standard file in the folder "設定" supplies a new document's settings.
    fs::create_directories(dir / "設定");
    EXPECT_EQ(TQVExeDM::StandardSettingsPath(), (dir / "設定" / "標準設定.qvd").string());
    dm.Config.ToolPos = 12;
    dm.Config.PenColor[1] = 0x336699;
    ASSERT_TRUE(dm.SaveSettingsFile(""));
    // This object has no settings stream yet, so its settings come from the standard file saved
    // just before.
    TObj other{nullptr, "Other", okImage};
    other.Width = 640, other.Height = 480;
    dm.FBoardObj = &other;
    dm.InitBoardSettings();
    EXPECT_EQ(dm.Config.ToolPos, 12);
    EXPECT_EQ(dm.Config.PenColor[1], 0x336699u);
    EXPECT_EQ(dm.PenColor[1], 0x336699u); // the brushes read the record

    // A document with its own record keeps it.
    dm.FBoardObj = &root;
    // root received its own record in the first step, with ToolPos 4, and that takes precedence
    // over the 12 in the standard file.
    dm.InitBoardSettings();
    EXPECT_EQ(dm.Config.ToolPos, 4);
    dm.FBoardObj = nullptr;
}

// A settings file can turn a pen button into the drawing pen or the bucket; the drawing pen's
// grid choice comes with it. (The desktop script of the drawing pen starts its board with such
// a file: PICTAVO_DRAWPEN_SETTINGS names where to write it.)
TEST_F(SettingsBoard, SettingsFileGivesPenButtonsTheirToolsAndTheGrid) {
    dm.Config.PenType[1] = kPenTypeDrawPen;
    dm.Config.PenColor[1] = 0xFF0000;
    dm.Config.PenType[2] = kPenTypeBucket;
    dm.Config.DrawPenGrid = 0;
    ASSERT_TRUE(dm.SaveSettingsFile(""));
    if (const char* path = std::getenv("PICTAVO_DRAWPEN_SETTINGS")) ASSERT_TRUE(dm.SaveSettingsFile(path));
    struct Row {
        int32_t grid, spacing;
    };
    // Each row starts with a new object and board, so the settings come from the standard file
    // each time. The grid choice is an index, not a distance: 1 gives a spacing of 2 and 7 a
    // spacing of 50.
    for (const Row& r : {Row{0, 0}, Row{1, 2}, Row{7, 50}}) {
        TObj other{nullptr, "Other", okImage};
        other.Width = 640, other.Height = 480;
        TQVExeDM board;
        board.FBoardObj = &other;
        board.InitBoardSettings();
        // The first pen button, tbPen0, reads PenType[1], not PenType[0]; the buttons after it
        // follow in step.
        EXPECT_EQ(board.ToolPenType(tbPen0), kPenTypeDrawPen);
        EXPECT_EQ(board.ToolPenType(tbPen0 + 1), kPenTypeBucket);
        EXPECT_EQ(board.ToolPenType(tbPen0 + 2), 2) << "the others keep the default pen";
        EXPECT_EQ(board.PenColor[1], 0xFF0000u);
        EXPECT_EQ(board.DrawPenGrid, 0);
        board.DrawPenGrid = r.grid;
        // UpdateGrid works from the selected button and the grid choice, so both are set before
        // the call.
        board.FToolBtnIndex = tbPen0;
        board.UpdateGrid();
        EXPECT_EQ(board.GridSpacing, r.spacing) << "grid choice " << r.grid;
        EXPECT_EQ(board.GridShown, r.spacing != 0);
        // The grid choice is left as it was; changing the button alone must take the spacing back
        // to 0.
        board.FToolBtnIndex = tbPen0 + 1;
        board.UpdateGrid();
        EXPECT_EQ(board.GridSpacing, 0) << "no grid for the bucket";
        board.FBoardObj = nullptr;
    }
    dm.FBoardObj = nullptr;
}

} // namespace

// The window mode and the translucent window's alpha travel in a settings file. (The desktop
// script of the window modes starts its boards with such files: PICTAVO_WINDOW_MODE_SETTINGS
// names the folder it writes "mode2.qvd", "mode3.qvd" and "mode4.qvd" to.)
TEST_F(SettingsBoard, SettingsFileCarriesTheWindowModeAndAlpha) {
    const char* folder = std::getenv("PICTAVO_WINDOW_MODE_SETTINGS");
    for (int mode : {2, 3, 4}) {
        dm.Config.WindowMode = mode;
        dm.Config.TopMostAlpha = 128;
        const std::string name = "mode" + std::to_string(mode) + ".qvd";
        ASSERT_TRUE(dm.SaveSettingsFile((dir / name).string()));
        if (folder) ASSERT_TRUE(dm.SaveSettingsFile(std::string(folder) + "/" + name));
        // Both values are moved away from the saved ones, so they can return only through the
        // file.
        dm.Config.WindowMode = 0;
        dm.Config.TopMostAlpha = 224;
        // false holds back the board's size and background, not the window mode or the opacity.
        dm.LoadSettingsFile((dir / name).string(), false);
        EXPECT_EQ(dm.Config.WindowMode, mode);
        EXPECT_EQ(dm.Config.TopMostAlpha, 128);
    }
}
