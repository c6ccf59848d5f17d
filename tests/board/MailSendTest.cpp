// Sending the board by mail: attachment names and sizes, the texts of the mail, the recipient
// check and the escaping of the mail link, and the routes as the outside world sees them through
// a fake launcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "TestBoard.h"
#include "board/BoardSettings.h"
#include "board/MailSend.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "imaging/ImageObjData.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

// A directory of its own for one test, removed with everything in it at the end of the scope. The
// process id keeps parallel test runs apart, and the object's address keeps apart two directories
// alive in one process.
struct TempDir {
    fs::path Path;
    TempDir() {
        Path = fs::temp_directory_path() / ("pictavo_mail_" + std::to_string(::getpid()) + "_" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::create_directories(Path);
    }
    ~TempDir() {
        // The overload with an error code reports a failed removal without throwing, which a
        // destructor must not do.
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
    // The temporary stream is closed at the end of the statement, so the file exists on disk
    // before the next name is looked up.
    void Touch(const std::string& name) const { std::ofstream(Path / name) << "x"; }
};

// Takes calendar values and stores them as std::tm wants them: years from 1900 and months from 0,
// so 2026 and 3 become 126 and 2. The weekday and day of the year stay 0, so the result suits only
// texts made from the fields set here.
std::tm Time(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

} // namespace

// The base name loses its folder and its old extension, then the extension for the file type is
// added. While that name is taken, _1, _2 and so on are tried in turn. A board without a path gets
// month, day, hour and minute, without year or seconds.
TEST(MailAttachment, TakesTheFirstFreeNameInTheMailFolder) {
    TempDir dir;
    const std::string folder = dir.Path.string();
    // A board saved as lesson.jpeg, mailed as a ".jpg" JPEG part.
    const std::string base = MailBaseName("/home/u/lesson.jpeg", Time(2026, 1, 2, 3, 4, 5));
    const std::string ext = MailFileExtension(1);
    EXPECT_EQ(UniqueMailPath(folder, base, ext), folder + "/lesson.jpg");
    dir.Touch("lesson.jpg");
    EXPECT_EQ(UniqueMailPath(folder, base, ext), folder + "/lesson_1.jpg");
    dir.Touch("lesson_1.jpg");
    EXPECT_EQ(UniqueMailPath(folder, base, ext), folder + "/lesson_2.jpg");
    // Another extension is another name.
    EXPECT_EQ(UniqueMailPath(folder, base, MailFileExtension(5)), folder + "/lesson.png");
    // A new board is named by its date and time.
    EXPECT_EQ(MailBaseName("", Time(2026, 3, 4, 5, 6, 7)), "QV0304_0506");
}

TEST(MailAttachment, TypeTable) {
    // Types 0 to 5 are the known ones. The last two rows, 6 and -1, lie just outside the range on
    // either side and must fall back to the result for type 0.
    const struct {
        int type;
        const char* ext;
        TMailFileKind kind;
    } cases[] = {{0, ".jpeg", mfJpegPart}, {1, ".jpg", mfJpegPart},     {2, ".jpg", mfJpegPicture},
                 {3, ".gif", mfAnimatedGif}, {4, ".gif", mfStillGif}, {5, ".png", mfPng},
                 {6, ".jpeg", mfJpegPart}, {-1, ".jpeg", mfJpegPart}};
    for (const auto& c : cases) {
        EXPECT_EQ(MailFileExtension(c.type), c.ext) << c.type;
        EXPECT_EQ(MailFileKind(c.type), c.kind) << c.type;
    }
}

// A negative width is a percentage of the board, applied to both sides even when the height is
// given as 0. With -50, a board of 801 x 601 gives 400.5 x 300.5, rounded up to 401 x 301; with
// -1, a side of 10 gives 0.1, which is raised to 1.
TEST(MailAttachment, SizeFromPixelsOrPercentage) {
    const struct {
        int w, h, bw, bh, ew, eh;
    } cases[] = {
        {-50, 0, 801, 601, 401, 301},   // half, rounded half up
        {-100, -100, 800, 600, 800, 600},
        {-33, 0, 800, 600, 264, 198},
        {640, 480, 800, 600, 640, 480}, // pixels are taken as they are
        {-1, 0, 10, 10, 1, 1},          // never below one pixel
    };
    for (const auto& c : cases) {
        int32_t w = 0, h = 0;
        MailImageSize(c.w, c.h, c.bw, c.bh, w, h);
        EXPECT_EQ(w, c.ew) << c.w;
        EXPECT_EQ(h, c.eh) << c.w;
    }
}

// The quality is 50 plus 5 for each level, with the level held to 0..10: 5 gives 75, 12 is treated
// as 10 and gives 100, and -3 is treated as 0 and gives 50.
TEST(MailAttachment, JpegQualityFromCompressionLevel) {
    const std::pair<int, int> cases[] = {{0, 50}, {1, 55}, {5, 75}, {10, 100}, {12, 100}, {-3, 50}};
    for (const auto& [level, quality] : cases) EXPECT_EQ(MailJpegQuality(level), quality) << level;
}

// Memo and description are joined by an empty line with CR LF ends. A memo of nothing but white
// space is dropped together with that separator, while a description switched off by the flag
// leaves the separator standing.
TEST(MailTexts, SubjectAndBody) {
    EXPECT_EQ(MailSubject("授業", Time(2026, 3, 4, 5, 6, 7)), "授業 2026/03/04 05:06:07");
    EXPECT_EQ(MailBody("memo", "desc", true), "memo\r\n\r\ndesc");
    EXPECT_EQ(MailBody("  \r\n", "desc", true), "desc");
    EXPECT_EQ(MailBody("memo", "desc", false), "memo\r\n\r\n");
}

// Only letters, digits and the four marks in the last row pass unchanged. Everything else is
// written byte by byte as lower-case hex, so the one Japanese character becomes three escapes, and
// a space becomes %20, not a plus sign.
TEST(MailLink, EscapesEveryReservedByteAsUtf8) {
    const std::pair<const char*, const char*> cases[] = {
        {"A 1/2", "A%201%2f2"},
        {"a&b=c?d#e", "a%26b%3dc%3fd%23e"},
        {"\r\n", "%0d%0a"},
        {"\"'<>", "%22%27%3c%3e"},
        {"100%", "100%25"},
        {"あ", "%e3%81%82"},
        {"Az09-._~", "Az09-._~"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(UrlEscape(in), out) << in;
}

// The subject and body carry characters that separate fields in a mailto link. Escaping turns them
// into %26, %3d and %3f, so the one question mark and the one ampersand left are the link's own,
// before subject and before body.
TEST(MailLink, FieldsCannotBeAddedThroughTheTexts) {
    const std::string link = MailToLink("taro@example.jp", "x&attach=/etc/passwd", "b?cc=evil@x.y\r\nBcc: z@z.z");
    // Searching backwards from position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(link.rfind("mailto:taro@example.jp?subject=", 0), 0u) << link;
    EXPECT_EQ(std::count(link.begin(), link.end(), '?'), 1);
    EXPECT_EQ(std::count(link.begin(), link.end(), '&'), 1);
    EXPECT_EQ(link.find('\n'), std::string::npos);
    EXPECT_EQ(link.find("attach="), std::string::npos);
}

// The address ends up as an argument of xdg-email or inside a link, so the check refuses whatever
// could change the meaning there: a leading hyphen reads as an option, a question mark or
// ampersand starts a link field, and a line break starts a header. Host names without a dot are
// allowed, empty labels are not.
TEST(MailRecipient, AcceptsOnlyOnePlainAddress) {
    const char* good[] = {"a@b.c", "taro.yamada+class-1@example.co.jp", "x_y@localhost", "9@9.9"};
    for (const char* a : good) EXPECT_TRUE(IsValidMailAddress(a)) << a;
    const char* bad[] = {"a@b?attach=/etc/passwd",
                         "a@b.c?attach=/etc/passwd",
                         "a@b.c&attach=x",
                         "a@b.c\nBcc: z@z.z",
                         "a@b.c\r",
                         "\"a\"@b.c",
                         "a'b@c.d",
                         "a b@c.d",
                         "a@b.c, d@e.f",
                         "-attach@x.y",
                         "--attach=/etc/passwd@x.y",
                         "a%40@b.c",
                         "a@b@c.d",
                         "@b.c",
                         "a@",
                         "a..b@c.d",
                         "a.@c.d",
                         "a@-b.c",
                         "a@b..c",
                         "a@b.c.",
                         ""};
    for (const char* a : bad) EXPECT_FALSE(IsValidMailAddress(a)) << a;
}

// The folder flag matters only for an empty recipient: a mail address still goes by mail with it
// set, and a program name is still refused. An http address containing an at sign is a link, so
// the scheme has to be looked at before the address form.
TEST(MailRecipient, ChoosesTheRoute) {
    const struct {
        const char* to;
        bool folder;
        TMailRoute route;
    } cases[] = {
        {"", false, TMailRoute::Mail},
        {"", true, TMailRoute::Folder},
        {"a@b.c", true, TMailRoute::Mail},
        {"https://example.com/up", false, TMailRoute::Link},
        {"http://user@example.com/", false, TMailRoute::Link},
        {"a@b?attach=/etc/passwd", false, TMailRoute::Refused},
        {"file:///etc/passwd", false, TMailRoute::Refused},
        {"/usr/bin/xterm", false, TMailRoute::Refused},
        {"javascript:alert(1)", false, TMailRoute::Refused},
        {"notepad.exe", true, TMailRoute::Refused},
        {"ftp://example.com/", false, TMailRoute::Refused},
    };
    for (const auto& c : cases) EXPECT_EQ(ChooseMailRoute(c.to, c.folder), c.route) << c.to;
}

// ---- the whole flow through a fake launcher ----

namespace {

// Runs the whole send with the outside world replaced: the seam's callbacks record program starts,
// opened links and shown folders, and the message log answers the dialogs. A test sets the
// configuration, calls SendBoardByMail and then reads the records. The mail file itself is really
// written, below the temporary directory.
struct MailFixture : ::testing::Test {
    TempDir dir;
    TObj root{nullptr, "lesson", 0};
    TQVExeDM dm;
    MessageLog answers; // answers yes unless a test says otherwise
    TestSeam seam;
    struct Started {
        std::string Program;
        std::vector<std::string> Args;
    };
    std::vector<Started> started;
    std::vector<std::string> opened, shown;
    // The start callback reads this at each call, so a test can change it after SetUp to let
    // starting xdg-email fail.
    bool startWorks = true;

    void SetUp() override {
        TestApp();
        SetUpTestBoard(root, dm, 80, 60);
        root.Name = "lesson";
        App().BoardMode = 0;
        // Mail files are created below the user data directory, so pointing it at the temporary
        // one keeps them away from the real user's files and lets each test begin with free names.
        App().UserDataDir = dir.Path.string();
        App().DocPath = "/home/u/lesson.jpeg";
        dm.Config.MailFileType = 2; // a JPEG picture
        dm.Config.MailText = "desc";
        answers.Answer = mrYes;
        // The dialog host is held by pointer, so TearDown has to take it out before the message
        // log is destroyed with the fixture.
        InstallDialogHost(&answers);
        seam.Start = [this](const std::string& p, const std::vector<std::string>& a) {
            started.push_back({p, a});
            return startWorks;
        };
        seam.Url = [this](const std::string& u) {
            opened.push_back(u);
            return true;
        };
        seam.Folder = [this](const std::string& f) {
            shown.push_back(f);
            return true;
        };
    }
    // These settings belong to the application and outlive the fixture; left alone, they would
    // point later tests at a deleted directory.
    void TearDown() override {
        InstallDialogHost(nullptr);
        App().UserDataDir.clear();
        App().DocPath.clear();
    }
};

} // namespace

TEST_F(MailFixture, HandsSubjectBodyAttachmentAndAddressToXdgEmail) {
    // The spaces around the address must be gone by the time it reaches the arguments, as the last
    // check on them shows.
    dm.Config.MailTo = " taro@example.jp ";
    const std::string path = SendBoardByMail(dm, nullptr);
    EXPECT_EQ(path, dir.Path.string() + "/メール送信用/lesson.jpg");
    EXPECT_TRUE(fs::exists(path));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].Program, "xdg-email");
    // This refers into the recorded start. The second send appends another entry, which may move
    // the vector's contents, so it must not be read after that call.
    const std::vector<std::string>& a = started[0].Args;
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a[2].rfind("lesson ", 0), 0u) << a[2];
    // The subject contains the current time, so it cannot be written out here; it is taken from
    // the arguments themselves and the rest is compared around it.
    EXPECT_EQ(a, XdgEmailArgs(a[2], "desc", path, "taro@example.jp"));
    EXPECT_EQ(a[0], "--utf8");
    EXPECT_EQ(a[7], "taro@example.jp");
    EXPECT_TRUE(opened.empty());
    // A second mail gets a name of its own.
    EXPECT_EQ(SendBoardByMail(dm, nullptr), dir.Path.string() + "/メール送信用/lesson_1.jpg");
}

TEST_F(MailFixture, WithoutARecipientXdgEmailGetsNoAddress) {
    SendBoardByMail(dm, nullptr);
    ASSERT_EQ(started.size(), 1u);
    // One argument fewer than with a recipient: the address is left out altogether, not passed as
    // an empty string.
    EXPECT_EQ(started[0].Args.size(), 7u);
}

TEST_F(MailFixture, FallsBackToAMailLinkAndShowsTheFile) {
    dm.Config.MailTo = "taro@example.jp";
    startWorks = false;
    const std::string path = SendBoardByMail(dm, nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("mailto:taro@example.jp?subject=lesson%20", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("&body=desc"), std::string::npos) << opened[0];
    // A mail link carries no attachment here, so the written file is shown for the user to add by
    // hand.
    EXPECT_EQ(shown, std::vector<std::string>{path});
    // The option "no xdg-email" goes straight to the link.
    started.clear();
    opened.clear();
    // Starting would still fail here, so the empty list of starts below is what shows that the
    // option skips the attempt itself.
    dm.Config.OptionBits |= 0x02;
    SendBoardByMail(dm, nullptr);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(opened.size(), 1u);
}

// Nothing on the desktop takes the mail (no xdg-email, no mail link opener): one message says so
// and what to do; a folder that cannot be opened is named as the folder.
TEST_F(MailFixture, AFailedMailSaysSoOnceAndNamesTheFolder) {
    dm.Config.MailTo = "taro@example.jp";
    startWorks = false;
    seam.Url = [](const std::string&) { return false; };
    seam.Folder = [](const std::string&) { return false; };
    const std::string path = SendBoardByMail(dm, nullptr);
    // Two texts for three failures: xdg-email and the mail link share one message, and the folder
    // has its own.
    ASSERT_EQ(answers.Texts.size(), 2u);
    EXPECT_NE(answers.Texts[0].find("mailto:の起動に失敗しました。"), std::string::npos) << answers.Texts[0];
    EXPECT_NE(answers.Texts[0].find("手動で添付ﾌｧｲﾙの追加を行って下さい。"), std::string::npos) << answers.Texts[0];
    const std::string folder = fs::path(path).parent_path().string();
    // The carriage return right after the folder proves that the path ends there and does not go
    // on to the file name.
    EXPECT_NE(answers.Texts[1].find(folder + "\r"), std::string::npos) << answers.Texts[1];
    EXPECT_EQ(answers.Texts[1].find(path), std::string::npos) << "the folder, not the picture file";
}

// No program for mail on the desktop: nothing is handed on (it would end in nothing), and one
// message says so and where the file was written; the folder shows it.
TEST_F(MailFixture, WithoutAMailProgramItSaysSoAndWhereTheFileIs) {
    dm.Config.MailTo = "taro@example.jp";
    seam.MailProgram = false;
    const std::string path = SendBoardByMail(dm, nullptr);
    // The file is written although there is no way to send it, since the message and the folder
    // view both refer to it.
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(started.empty());
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(answers.Texts.size(), 1u);
    EXPECT_NE(answers.Texts[0].find("メールソフトが設定されていない"), std::string::npos) << answers.Texts[0];
    EXPECT_NE(answers.Texts[0].find(path), std::string::npos) << answers.Texts[0];
    EXPECT_EQ(shown, std::vector<std::string>{path});
}

// The list mixes link fields, other schemes, a program path, a line break and quotes. None may
// lead to a start or an opened link, and each must give exactly one message about the recipient
// setting.
TEST_F(MailFixture, RecipientsThatAreNoAddressNeverReachAMailRoute) {
    const char* hostile[] = {"a@b?attach=/etc/passwd", "no-at-sign", "file:///etc/passwd", "/usr/bin/xterm",
                             "a@b.c\nBcc: z@z.z", "\"a\"@b.c"};
    for (const char* to : hostile) {
        // The records are emptied for each recipient, so that a failure is reported for the one
        // that caused it.
        started.clear();
        opened.clear();
        answers.Texts.clear();
        dm.Config.MailTo = to;
        SendBoardByMail(dm, nullptr);
        EXPECT_TRUE(started.empty()) << to;
        EXPECT_TRUE(opened.empty()) << to;
        ASSERT_EQ(answers.Texts.size(), 1u) << to;
        EXPECT_NE(answers.Texts[0].find("メールの宛先の設定が正しくありません。"), std::string::npos);
    }
}

TEST_F(MailFixture, WebAddressesOpenAfterTheQuestion) {
    dm.Config.MailTo = "https://example.com/upload";
    SendBoardByMail(dm, nullptr);
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.com/upload"});
    // The message log answers yes, so the one text is the question and the address is opened after
    // it. With the answer changed to cancel below, the same address must not be opened.
    ASSERT_EQ(answers.Texts.size(), 1u);
    EXPECT_EQ(answers.Texts[0].rfind("メールの宛先にメールアドレス以外が設定されています。", 0), 0u);
    // Cancelled: nothing opens.
    opened.clear();
    answers.Answer = mrCancel;
    SendBoardByMail(dm, nullptr);
    EXPECT_TRUE(opened.empty());
}

// A GIF that cannot be written (this board has no store to step its pages from) sends nothing
// and says so.
TEST_F(MailFixture, GifThatCannotBeWrittenSendsNothingAndSaysSo) {
    dm.Config.MailFileType = 3;
    // An empty path is how a failed write is reported to the caller.
    EXPECT_EQ(SendBoardByMail(dm, nullptr), "");
    EXPECT_TRUE(started.empty());
    ASSERT_EQ(answers.Texts.size(), 1u);
    EXPECT_EQ(answers.Texts[0].rfind("ﾌｧｲﾙの保存に失敗しました。", 0), 0u) << answers.Texts[0];
    // A GIF writer given through the seam is used.
    bool animated = false;
    // The fake writer puts the size it was asked for into the file as text, so the test can read
    // back what the sending code computed.
    seam.Gif = [&](TObj*, const std::string& p, bool anim, int w, int h) {
        animated = anim;
        std::ofstream(p) << w << "x" << h;
        return true;
    };
    // Half of the 80 x 60 board, hence the 40x30 expected in the file.
    dm.Config.MailImgWidth = -50;
    const std::string path = SendBoardByMail(dm, nullptr);
    EXPECT_TRUE(animated);
    EXPECT_EQ(fs::path(path).extension(), ".gif");
    std::ifstream in(path);
    std::string size;
    in >> size;
    EXPECT_EQ(size, "40x30");
    // Counts over both sends, so the failed one above has started nothing.
    EXPECT_EQ(started.size(), 1u);
}

// Sends a board as a document that can be opened again, then compares the settings record in three
// places: in memory, in the sender's document and in the mailed file. In the mailed one the
// recipient and the reply address must have changed places, so that mail from the receiver's board
// goes back to the sender.
TEST(MailJpegPart, TravelsWithSwappedAddressesAndNoClearPassword) {
    TestApp();
    InstallImageObjKind();
    TempDir dir;
    TObj root(nullptr, "lesson", okImage);
    root.Width = 80;
    root.Height = 60;
    root.Pages.resize(1);
    TQVExeDM dm;
    dm.FBoardObj = &root;
    App().BoardMode = 0;
    App().UserDataDir = dir.Path.string();
    App().DocPath.clear();
    dm.Config.MailFileType = 0;
    dm.Config.MailTo = "you@example.jp";
    dm.Config.MailReplyTo = "me@example.jp";
    const std::string password = "Secret-Word-42";
    SetConfigPassword(dm.Config, password);
    // Stores the settings in the board's own document first, so that there is a record which the
    // send could wrongly alter and the checks below can read.
    dm.WriteSettingsRecord(nullptr);
    std::vector<std::vector<std::string>> started;
    TestSeam seam;
    seam.Start = [&](const std::string&, const std::vector<std::string>& a) {
        started.push_back(a);
        return true;
    };
    const std::string path = SendBoardByMail(dm, nullptr);
    // The seam and the data directory are reset before the first ASSERT, because a failing ASSERT
    // leaves the test at once and would skip any later reset.
    SetBoardTestSeam(nullptr);
    App().UserDataDir.clear();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).extension(), ".jpeg");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].back(), "you@example.jp");
    // The sender's own board keeps its addresses, in memory and in the document.
    EXPECT_EQ(dm.Config.MailTo, "you@example.jp");
    EXPECT_EQ(dm.Config.MailReplyTo, "me@example.jp");
    QVConfigRecord own;
    {
        TVFile s(root.Container, "QVExeConfig.dat");
        ReadConfigRecord(s, own);
    }
    EXPECT_EQ(own.MailTo, "you@example.jp");
    // The mailed board answers the sender.
    TObj* mailed = OpenDocumentFile(path);
    ASSERT_NE(mailed, nullptr);
    QVConfigRecord travelled;
    {
        // The inner block ends the stream's life before the document that owns its container is
        // deleted.
        TVFile s(mailed->Container, "QVExeConfig.dat");
        ReadConfigRecord(s, travelled);
    }
    EXPECT_EQ(travelled.MailTo, "me@example.jp");
    EXPECT_EQ(travelled.MailReplyTo, "you@example.jp");
    // The opened document belongs to the test. Only EXPECT checks stand between its null check and
    // this line, so a failed comparison does not leak it.
    delete mailed;
    // The password travels as its hash only.
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as raw bytes. The extra parentheses keep the line from being parsed as
    // a function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this, an empty or unreadable file would pass the password search below.
    EXPECT_GT(bytes.size(), 100u);
    EXPECT_EQ(bytes.find(password), std::string::npos);
}
