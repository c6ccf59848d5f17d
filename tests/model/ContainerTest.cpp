#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "StoreTestUtil.h"
#include "model/File.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/VFile.h"
#include <openssl/evp.h>

namespace {
class ContainerTest : public StoreTest {};

std::map<std::string, Bytes> Contents(TPFile& f) {
    std::map<std::string, Bytes> m;
    for (auto& name : f.StreamNames()) {
        TVFile v(f, name);
        Bytes b(static_cast<size_t>(v.Size()));
        v.Read(b.data(), v.Size());
        m[name] = b;
    }
    return m;
}

// A document with a few streams of various sizes, some scratch-only names and a cache stream.
void FillDocument(TPFile& f) {
    auto put = [&](const std::string& name, const Bytes& b) {
        TVFile v(f, name);
        v.Write(b.data(), static_cast<int32_t>(b.size()));
    };
    put("/", Pattern(10, 1));
    put("Root/画像!0", Pattern(70000, 2));
    put("Root/画像!1", Pattern(5000, 3));
    put("DrawData.0", Pattern(1, 4));
    put("x!1*", Pattern(300, 5));
    put(":QVJpgFileBK.dat", Pattern(50, 6));
    put("Root!Icon", Pattern(64, 7));
    f.SetRunWindowWord(0x12345678);
    f.SetBackColor(0x00102030);
    f.SetDocOptionWord(0x805D0003);
    f.SetHintFontSize(11);
}

std::map<std::string, Bytes> SavedForm(std::map<std::string, Bytes> m) {
    m.erase(":QVJpgFileBK.dat");
    m["x!1*"] = {};
    return m;
}

struct FsizeLimit {
    rlimit old{};
    explicit FsizeLimit(rlim_t n) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit r = old;
        r.rlim_cur = n;
        setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FsizeLimit() { setrlimit(RLIMIT_FSIZE, &old); }
};
} // namespace

TEST_F(ContainerTest, HandBuiltPlainFileOpensWithHeaderFields) {
    Bytes file = BuildContainer("Zentorial 020970", {{"/", Pattern(10, 1)}, {"Part!0", Pattern(5000, 2), true}});
    PutLE(file, ContainerHeader::RunWindowWord, 0x40000);
    PutLE(file, ContainerHeader::BackColor, 0x00123456);
    PutLE(file, ContainerHeader::DocOptionWord, 0x10005);
    file[ContainerHeader::HintFontSize] = 12;
    std::string path = Path("a.qvd");
    WriteAll(path, file);
    TPFile f(path);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Version, 970);
    EXPECT_EQ(f.RunWindowWord(), 0x40000u);
    EXPECT_EQ(f.BackColor(), 0x00123456u);
    EXPECT_EQ(f.DocOptionWord(), 0x10005u);
    EXPECT_EQ(f.HintFontSize(), 12);
    auto c = Contents(f);
    EXPECT_EQ(c["/"], Pattern(10, 1));
    EXPECT_EQ(c["Part!0"], Pattern(5000, 2));
    EXPECT_TRUE(f.HasStream("part!0"));
    EXPECT_EQ(StoreMessageCount, 0);
}

TEST_F(ContainerTest, NewContainerHasDefaultsAndTextSlots) {
    TPFile f("");
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.BackColor(), 0x00FFFFFFu);
    EXPECT_EQ(f.DocOptionWord(), 0x805D0000u);
    EXPECT_EQ(ReadHeaderTextSlot(f.Header, 2), "Zentorial-RunTime");
    EXPECT_EQ(ReadHeaderTextSlot(f.Header, 0), "");
    EXPECT_NE(0, std::memcmp(f.Header + ContainerHeader::TextSlots + 64, "Zentorial", 9));   // masked
}

TEST_F(ContainerTest, OpenFailuresShowTheirMessageAndLeaveEmptyContainer) {
    Bytes good = BuildContainer("Zentorial 020970", {{"s", Pattern(100, 1)}});
    struct Case {
        const char* what;
        Bytes bytes;
        std::string message;   // expected part of the message; empty = silent
    };
    Bytes newer = BuildContainer("Zentorial 020971", {{"s", Pattern(10, 1)}});
    Bytes badMagic = good;
    std::memcpy(badMagic.data() + ContainerHeader::Magic, "Zentoriax", 9);
    Bytes longName = good;
    PutLE(longName, 4100, 301);
    Bytes farPiece = good;
    PutLE(farPiece, 4096 + 4 + 4 + 2 + 4, static_cast<uint32_t>(good.size() + 1));
    Bytes negLen = good;
    PutLE(negLen, 4096 + 4 + 4 + 2 + 8, 0xFFFFFFF0u);
    Bytes hugeCount = good;
    PutLE(hugeCount, 4096, 0x7FFFFFFF);
    std::vector<Case> cases = {
        {"newer version", newer, "新しいﾊﾞｰｼﾞｮﾝ Ver. 971 で作成されたﾌｧｲﾙです。\r最新バージョンのｱﾌﾟﾘｹｰｼｮﾝをご使用下さい。"},
        {"bad magic", badMagic, "\r読み込みｴﾗｰが発生しました。\r\rﾊﾞｰｼﾞｮﾝ情報が読込めません。"},
        {"name of 301 bytes", longName, "読み込みｴﾗｰ"},
        {"piece past the end", farPiece, "読み込みｴﾗｰ"},
        {"negative piece length", negLen, "読み込みｴﾗｰ"},
        {"huge entry count", hugeCount, "読み込みｴﾗｰ"},
        {"empty file", {}, ""},
        {"truncated header", Bytes(good.begin(), good.begin() + 100), "ﾊﾞｰｼﾞｮﾝ情報が読込めません。"},
    };
    for (auto& c : cases) {
        ResetStoreMessages();
        std::string path = Path("bad.qvd");
        WriteAll(path, c.bytes);
        TPFile f(path);
        EXPECT_FALSE(f.IsOpen()) << c.what;
        EXPECT_TRUE(f.Directory().empty()) << c.what;
        EXPECT_EQ(f.ReadOnly, 0) << c.what;
        if (c.message.empty())
            EXPECT_EQ(StoreMessageCount, 0) << c.what;
        else
            EXPECT_NE(StoreLastMessage.find(c.message), std::string::npos) << c.what << ": " << StoreLastMessage;
        // The failed container is usable.
        TVFile v(f, "x");
        v.WriteInt(5);
        v.Seek(0);
        EXPECT_EQ(v.ReadInt(), 5);
    }
    ResetStoreMessages();
    TPFile missing(Path("nothing.qvd"));
    EXPECT_EQ(StoreLastMessage, "ﾌｧｲﾙ " + Path("nothing.qvd") + " が開けません。");
    EXPECT_FALSE(missing.IsOpen());
}

// A FIFO (with or without a document extension) or a folder named as the document is refused
// at once with the usual message; opening never waits for a writer.
TEST_F(ContainerTest, NonRegularFilesAreRefusedWithoutWaiting) {
    for (const char* name : {"pipe.jpeg", "pipe", "pipe.qvd"}) {
        const std::string p = Path(name);
        ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0) << name;
        ResetStoreMessages();
        TPFile f(p);
        EXPECT_FALSE(f.IsOpen()) << name;
        EXPECT_EQ(StoreLastMessage, "ﾌｧｲﾙ " + p + " が開けません。") << name;
    }
    std::filesystem::create_directory(Path("folder.qvd"));
    ResetStoreMessages();
    TPFile d(Path("folder.qvd"));
    EXPECT_FALSE(d.IsOpen());
    EXPECT_EQ(StoreLastMessage, "ﾌｧｲﾙ " + Path("folder.qvd") + " が開けません。");
}

TEST_F(ContainerTest, VersionZeroResetsSettingsUnlessOldMagic) {
    for (const char* magic : {"Zentorial 000000", "Zentorial_0200J0"}) {
        Bytes file = BuildContainer(magic, {{"s", Pattern(10, 1)}});
        PutLE(file, ContainerHeader::BackColor, 0x123);
        PutLE(file, ContainerHeader::RunWindowWord, 7);
        std::string path = Path("v0.qvd");
        WriteAll(path, file);
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.Version, 0);
        bool keeps = std::string(magic) == "Zentorial_0200J0";
        EXPECT_EQ(f.BackColor(), keeps ? 0x123u : 0x00FFFFFFu) << magic;
        EXPECT_EQ(f.RunWindowWord(), keeps ? 7u : 0u) << magic;
        EXPECT_EQ(f.DocOptionWord(), keeps ? 0u : 0x805D0000u) << magic;
    }
}

TEST_F(ContainerTest, OldNamesAreRepairedAndEmptyPiecesReadAtZero) {
    Bytes file = BuildContainer("Zentorial 020700", {{"Part;1;x", Pattern(20, 1), true}, {"e", {}}});
    // The empty stream's piece gets an arbitrary offset: it reads as offset 0.
    size_t at = 4096 + 4 + (4 + 8 + 4 + 8) + 4 + 2 + 4;
    PutLE(file, at, 999999);
    std::string path = Path("old.qvd");
    WriteAll(path, file);
    TPFile f(path);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.Version, 700);
    EXPECT_TRUE(f.HasStream("Part!1x"));
    EXPECT_FALSE(f.HasStream("Part;1;x"));
    ASSERT_TRUE(f.HasStream("e"));
    EXPECT_EQ(f.FindStream("e")->Pieces[0], (TStreamPiece{0, 0}));
}

TEST_F(ContainerTest, ProgramFileFormOpensFirstAppendedDocument) {
    Bytes prog = Pattern(16340, 9);
    Bytes doc1 = BuildContainer("Zentorial 020970", {{"s", Pattern(300, 1)}});
    Bytes doc2 = BuildContainer("Zentorial 020970", {{"s", Pattern(300, 2)}});
    auto append = [&](Bytes& file, const Bytes& doc) {
        Bytes marker(64, 0);
        std::string text = ExeMarkerString();
        std::copy(text.begin(), text.end(), marker.begin());
        PutLE(marker, 40, 1234);
        file.insert(file.end(), marker.begin(), marker.end());
        file.insert(file.end(), doc.begin(), doc.end());
    };
    Bytes file = prog;
    append(file, doc1);
    size_t secondAt = file.size();
    file.resize((file.size() / 65536 + 1) * 65536, 0);   // second marker starts a scan block
    (void)secondAt;
    append(file, doc2);
    for (const char* name : {"p.exe", "P.BAK"}) {
        std::string path = Path(name);
        WriteAll(path, file);
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen()) << name;
        EXPECT_TRUE(f.IsExeFile);
        EXPECT_EQ(f.MarkerOffset, 16340);
        EXPECT_EQ(GetLE(Bytes(f.MarkerTail, f.MarkerTail + 4), 0), 1234u);
        EXPECT_EQ(Contents(f)["s"], Pattern(300, 1));
    }
    // Without a document behind the marker the open fails silently.
    WriteAll(Path("q.exe"), prog);
    ResetStoreMessages();
    TPFile none(Path("q.exe"));
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(StoreMessageCount, 0);
}

namespace {
// A JPEG part built by hand: image, segments of at most 28,672 data bytes, trailer.
Bytes BuildJpegPart(const Bytes& image, const Bytes& container, bool endMarker) {
    Bytes out = image;
    for (size_t p = 0; p < container.size(); p += 0x7000) {
        size_t n = std::min<size_t>(0x7000, container.size() - p);
        Bytes seg;
        for (size_t i = 0; i < n; ++i) {
            seg.push_back(container[p + i]);
            if (container[p + i] == 0xFF) seg.push_back(0);
        }
        out.push_back(0xFF);
        out.push_back(0xFE);
        out.push_back(static_cast<uint8_t>((seg.size() + 2) >> 8));
        out.push_back(static_cast<uint8_t>((seg.size() + 2) & 0xFF));
        out.insert(out.end(), seg.begin(), seg.end());
    }
    const char* t = "\xFF\xFE\x00\x25Image + Zentorial Data 5.70";
    out.insert(out.end(), t, t + 31);
    AppendLE(out, static_cast<uint32_t>(image.size()));
    AppendLE(out, 0x33CCA55A);
    if (endMarker) {
        out.push_back(0xFF);
        out.push_back(0xD9);
    }
    return out;
}
Bytes FakeJpeg() {
    Bytes img = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00};
    Bytes body = Pattern(1000, 77);
    img.insert(img.end(), body.begin(), body.end());
    img.push_back(0xFF);
    img.push_back(0xD9);
    return img;
}
} // namespace

TEST_F(ContainerTest, HandBuiltJpegPartOpensAnyExtensionCase) {
    Bytes data = Pattern(70000, 11);   // many FF bytes to unstuff
    Bytes container = BuildContainer("Zentorial 020970", {{"img!0", data}, {"/", Pattern(10, 1)}});
    for (bool endMarker : {false, true}) {
        for (const char* name : {"a.jpg", "B.JPG", "c.Jpeg"}) {
            std::string path = Path(name);
            WriteAll(path, BuildJpegPart(FakeJpeg(), container, endMarker));
            TPFile f(path);
            ASSERT_TRUE(f.IsOpen()) << name << " " << StoreLastMessage;
            EXPECT_NE(f.FileName, path);   // the data now lives in a temporary file
            auto c = Contents(f);
            EXPECT_EQ(c["img!0"], data);
            EXPECT_EQ(c["/"], Pattern(10, 1));
        }
    }
}

// A JPEG part is unpacked into a working copy in the temporary folder. When that folder has no
// room, the open fails with a message that names the folder and says why, not a read error of
// a document that is fine; with room again the same file opens.
TEST_F(ContainerTest, JpegPartWithoutRoomForItsWorkingCopySaysSo) {
    Bytes data = Pattern(70000, 12);
    const std::string path = Path("room.jpg");
    WriteAll(path, BuildJpegPart(FakeJpeg(), BuildContainer("Zentorial 020970", {{"img!0", data}, {"/", Pattern(10, 1)}}), false));
    {
        ResetStoreMessages();
        FsizeLimit limit(4096);
        TPFile f(path);
        EXPECT_FALSE(f.IsOpen());
        EXPECT_TRUE(f.Directory().empty());
    }
    EXPECT_NE(StoreLastMessage.find("一時ﾌｫﾙﾀﾞ"), std::string::npos) << StoreLastMessage;
    EXPECT_NE(StoreLastMessage.find("に空きがないため"), std::string::npos) << StoreLastMessage;
    EXPECT_NE(StoreLastMessage.find(path), std::string::npos) << StoreLastMessage;
    EXPECT_EQ(StoreLastMessage.find("読み込みエラー"), std::string::npos) << StoreLastMessage;
    TPFile again(path);
    ASSERT_TRUE(again.IsOpen()) << StoreLastMessage;
    EXPECT_EQ(Contents(again)["img!0"], data);
}

TEST_F(ContainerTest, DamagedJpegPartsFailWithMessage) {
    Bytes container = BuildContainer("Zentorial 020970", {{"s", Pattern(5000, 1)}});
    Bytes good = BuildJpegPart(FakeJpeg(), container, false);
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        Bytes bad = good;
        if (i % 3 == 0) {
            bad[FakeJpeg().size() + rng() % (bad.size() - FakeJpeg().size() - 39)] ^= static_cast<uint8_t>(1 + rng() % 255);
        } else if (i % 3 == 1) {
            size_t pos = FakeJpeg().size() + 4 + rng() % 4200;   // break the stored directory
            bad[pos + 1] = static_cast<uint8_t>(rng());
        } else {
            PutLE(bad, bad.size() - 8, static_cast<uint32_t>(rng()));   // first segment offset
        }
        std::string path = Path("d.jpg");
        WriteAll(path, bad);
        TPFile f(path);   // must not crash; opens or fails cleanly
        if (!f.IsOpen()) {
            EXPECT_TRUE(f.Directory().empty());
        }
    }
    // Old signature: the question is asked; "No" fails the open.
    Bytes old = good;
    PutLE(old, old.size() - 4, 0x33CCAA55);
    WriteAll(Path("old.jpg"), old);
    std::string asked;
    SetStoreMsgHandler([&](TStoreMsgKind k, const std::string& t) {
        if (k == TStoreMsgKind::Confirm) asked = t;
        return false;
    });
    TPFile f(Path("old.jpg"));
    EXPECT_EQ(asked, "このﾌｧｲﾙを古いﾊﾞｰｼﾞｮﾝ(2004/06/25以前)のJPEG部品ﾌｧｲﾙとして読み込みますか。");
    EXPECT_FALSE(f.IsOpen());
}

TEST_F(ContainerTest, FullSaveRoundTripAndRebind) {
    TPFile f("");
    FillDocument(f);
    auto before = Contents(f);
    std::string path = Path("doc.qvd");
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    // The container now reads from the new file; the stream left out keeps its bytes.
    EXPECT_EQ(f.FileName, path);
    EXPECT_TRUE(f.BlockMap.empty() || f.FindStream(":QVJpgFileBK.dat"));
    auto after = Contents(f);
    EXPECT_EQ(after[":QVJpgFileBK.dat"], before[":QVJpgFileBK.dat"]);
    EXPECT_EQ(f.FindStream("Root/画像!0")->Pieces.size(), 1u);
    TPFile g(path);
    ASSERT_TRUE(g.IsOpen());
    EXPECT_EQ(Contents(g), SavedForm(before));
    EXPECT_EQ(g.RunWindowWord(), 0x12345678u);
    EXPECT_EQ(g.BackColor(), 0x00102030u);
    EXPECT_EQ(ReadHeaderTextSlot(g.Header, 2), "Zentorial-RunTime");
    // Saving again over the open file itself.
    {
        TVFile v(f, "/");
        v.WriteInt(42);
    }
    auto changed = Contents(f);
    ASSERT_EQ(SaveContainer(f, path, false, 0, 0), 0);   // same file: replaces
    TPFile h(path);
    EXPECT_EQ(Contents(h), SavedForm(changed));
}

TEST_F(ContainerTest, InPlaceSaveMovesOnlyChangedBlocks) {
    TPFile f("");
    FillDocument(f);
    std::string path = Path("doc.qvd");
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    size_t sizeBefore = ReadAll(path).size();
    {
        TVFile v(f, "Root/画像!1");
        v.Seek(100);
        v.WriteByte(0xAB);
    }
    auto expect = Contents(f);
    int32_t r = SaveContainerInPlace(f);
    EXPECT_EQ(r, 0);
    Bytes disk = ReadAll(path);
    uint32_t dirOff = GetLE(disk, ContainerHeader::DirOffset);
    EXPECT_EQ(dirOff % 4096, 0u);
    EXPECT_GE(dirOff, (sizeBefore + 4095) / 4096 * 4096);   // behind every used block
    EXPECT_EQ(disk.size(), dirOff + GetLE(disk, ContainerHeader::DirSize));
    EXPECT_EQ(Contents(f), expect);
    TPFile g(path);
    ASSERT_TRUE(g.IsOpen());
    expect.erase(":QVJpgFileBK.dat");   // written in place too, but check the rest
    auto got = Contents(g);
    got.erase(":QVJpgFileBK.dat");
    EXPECT_EQ(got, expect);
    // A second change reuses free blocks and still round-trips.
    {
        TVFile v(f, "/");
        v.WriteString("二回目");
    }
    expect = Contents(f);
    EXPECT_NE(SaveContainerInPlace(f), 1);
    TPFile h(path);
    EXPECT_EQ(Contents(h)["/"], expect["/"]);
}

TEST_F(ContainerTest, ProgramFileExportRoundTripAndPadding) {
    for (size_t progSize : {16340u, 16319u}) {
        std::string prog = Path("Pictavo");
        WriteAll(prog, Pattern(progSize, 3));
        SetRunningProgramPath(prog);
        TPFile f("");
        FillDocument(f);
        auto before = Contents(f);
        std::string target = Path("out.exe");
        ASSERT_EQ(ExportExeOrJpegPart(f, target, false), 0);
        SetRunningProgramPath("");
        Bytes disk = ReadAll(target);
        size_t M = progSize == 16340 ? 16404 : 16319;
        ASSERT_GT(disk.size(), M + 64);
        EXPECT_EQ(Bytes(disk.begin(), disk.begin() + static_cast<long>(progSize)), Pattern(progSize, 3));
        std::string marker = ExeMarkerString();
        EXPECT_EQ(0, std::memcmp(disk.data() + M, marker.data(), marker.size()));
        TPFile g(target);
        ASSERT_TRUE(g.IsOpen());
        EXPECT_EQ(g.MarkerOffset, static_cast<int32_t>(M));
        EXPECT_EQ(Contents(g), SavedForm(before));
        // The container itself is unchanged by the export.
        EXPECT_EQ(Contents(f), before);
    }
}

// The marker scan reads only where a marker block can lie: behind an ELF program's own image,
// outside the holes of a sparse file and within the 32-bit offsets the writer records. A huge
// file without a document is passed over at once; a document behind a large hole is found.
TEST_F(ContainerTest, MarkerScanReadsOnlyWhereTheMarkerCanLie) {
    // Bytes this process has read so far (the kernel counts every read call, holes included).
    auto bytesRead = [] {
        std::ifstream io("/proc/self/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value)
            if (key == "rchar:") return value;
        ADD_FAILURE() << "no read count in /proc/self/io";
        return uint64_t(0);
    };
    constexpr uint64_t kFewReads = 16u << 20;   // far below the holes the scan must pass over
    // A sparse 6 GB file: no document, no message, no wait.
    const std::string huge = Path("huge.exe");
    {
        const int fd = ::open(huge.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0700);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(6) << 30), 0);
        ::close(fd);
    }
    ResetStoreMessages();
    uint64_t read0 = bytesRead();
    {
        TPFile f(huge);
        EXPECT_FALSE(f.IsOpen());
    }
    EXPECT_FALSE(ProgramCarriesDocument(huge));
    EXPECT_LT(bytesRead() - read0, kFewReads);
    EXPECT_EQ(StoreMessageCount, 0) << StoreLastMessage;

    // The marker block and document of an export, once behind 1 GB of hole and once behind an
    // ELF program image that holds a stray marker text of its own.
    const std::string prog = Path("Pictavo");
    WriteAll(prog, Pattern(16319, 3));
    SetRunningProgramPath(prog);
    TPFile doc("");
    FillDocument(doc);
    const auto expect = SavedForm(Contents(doc));
    ASSERT_EQ(ExportExeOrJpegPart(doc, Path("small.exe"), false), 0);
    SetRunningProgramPath("");
    const Bytes exported = ReadAll(Path("small.exe"));
    const Bytes tail(exported.begin() + 16319, exported.end()); // marker block and container

    Bytes elf(20000, 0);
    const uint8_t ident[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    std::copy(std::begin(ident), std::end(ident), elf.begin());
    PutLE(elf, 40, 20000 - 64); // section table: one entry at the image's end
    PutLE(elf, 44, 0);
    elf[58] = 64;               // entry size
    elf[60] = 1;                // one section (SHT_NULL)
    const std::string stray = ExeMarkerString();
    std::copy(stray.begin(), stray.end(), elf.begin() + 1000);
    struct Case {
        const char* name;
        Bytes head;
        uint64_t markerAt;
    } cases[] = {{"holed.exe", Pattern(16319, 3), (uint64_t(1) << 30) + 100}, {"elf-prog", elf, 20000}};
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        WriteAll(path, c.head);
        const int fd = ::open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(c.markerAt)), ssize_t(tail.size()));
        ::fchmod(fd, 0700);
        ::close(fd);
        read0 = bytesRead();
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen()) << c.name;
        EXPECT_TRUE(f.IsExeFile) << c.name;
        EXPECT_EQ(f.MarkerOffset, int32_t(c.markerAt)) << c.name;
        EXPECT_EQ(Contents(f), expect) << c.name;
        EXPECT_TRUE(ProgramCarriesDocument(path)) << c.name;
        EXPECT_LT(bytesRead() - read0, kFewReads) << c.name;
    }

    // A long scan over real data reports progress, and the user's cancel ends it: no document.
    const std::string slow = Path("slow.exe");
    WriteAll(slow, Pattern(40 << 20, 9));
    {
        const int fd = ::open(slow.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), off_t(40 << 20)), ssize_t(tail.size()));
        ::close(fd);
    }
    int reports = 0;
    SetStoreProgressHandler([&](const std::string& caption, int) {
        EXPECT_EQ(caption, "起動中");
        return ++reports >= 1;
    });
    EXPECT_FALSE(ProgramCarriesDocument(slow));
    EXPECT_EQ(reports, 1);
    SetStoreProgressHandler({});
    EXPECT_TRUE(ProgramCarriesDocument(slow));
}

// The JPEG part export checks the picture's size before it allocates for it: a picture beyond
// the 32-bit limit is refused with the write error and nothing of its size is ever held.
TEST_F(ContainerTest, JpegPartOverTheSizeLimitAllocatesNothing) {
    const std::string target = Path("huge.jpg");
    {
        const int fd = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t(3) << 30), 0);
        ::close(fd);
    }
    TPFile f("");
    FillDocument(f);
    rusage before {}, after {};
    ::getrusage(RUSAGE_SELF, &before);
    ResetStoreMessages();
    EXPECT_EQ(ExportExeOrJpegPart(f, target, true), 3);
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(StoreLastMessage, "書き込みエラーが発生しました。 \r" + target);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256L * 1024) << "KB";
    EXPECT_EQ(std::filesystem::file_size(target), uint64_t(3) << 30);
}

TEST_F(ContainerTest, JpegPartExportRoundTripAndSegments) {
    TPFile f("");
    FillDocument(f);
    auto before = Contents(f);
    std::string target = Path("pic.JPG");
    Bytes image = FakeJpeg();
    WriteAll(target, image);
    ASSERT_EQ(ExportExeOrJpegPart(f, target, true), 0);
    EXPECT_EQ(f.JpegPartLength, -1);
    Bytes disk = ReadAll(target);
    ASSERT_GT(disk.size(), image.size() + 39);
    EXPECT_EQ(Bytes(disk.begin(), disk.begin() + static_cast<long>(image.size())), image);
    EXPECT_EQ(GetLE(disk, disk.size() - 8), image.size());
    EXPECT_EQ(GetLE(disk, disk.size() - 4), 0x33CCA55Au);
    EXPECT_EQ(0, std::memcmp(disk.data() + disk.size() - 39, "\xFF\xFE\x00\x25Image + Zentorial Data 5.70", 31));
    // Every segment but the last carries 28,672 data bytes.
    size_t p = image.size();
    std::vector<size_t> dataBytes;
    while (p < disk.size() - 39) {
        ASSERT_EQ(disk[p], 0xFF);
        ASSERT_EQ(disk[p + 1], 0xFE);
        size_t L = static_cast<size_t>(disk[p + 2]) << 8 | disk[p + 3];
        size_t n = 0;
        for (size_t i = p + 4; i < p + 2 + L; ++i, ++n)
            if (disk[i] == 0xFF) ++i;
        dataBytes.push_back(n);
        p += 2 + L;
    }
    ASSERT_GE(dataBytes.size(), 2u);
    for (size_t i = 0; i + 1 < dataBytes.size(); ++i) EXPECT_EQ(dataBytes[i], 0x7000u);
    TPFile g(target);
    ASSERT_TRUE(g.IsOpen()) << StoreLastMessage;
    auto want = SavedForm(before);
    want.erase("Root!Icon");   // icons are left out of JPEG parts
    EXPECT_EQ(Contents(g), want);
}

TEST_F(ContainerTest, ExportModeWritesBigEndianDirectoryWithoutHeader) {
    TPFile f("");
    {
        TVFile v(f, "/");
        Bytes b = Pattern(10, 1);
        v.Write(b.data(), 10);
    }
    std::string target = Path("applet.dat");
    WriteAll(target, Bytes(32, 0xEE));   // the caller's preamble
    int32_t r = SaveContainer(f, target, false, 32, 0x100);
    Bytes disk = ReadAll(target);
    Bytes want = {0, 0, 0, 1, 0, 1, '/', 0, 0, 0, 10};
    Bytes data = Pattern(10, 1);
    want.insert(want.end(), data.begin(), data.end());
    ASSERT_GE(disk.size(), 32 + want.size());
    EXPECT_EQ(Bytes(disk.begin() + 32, disk.begin() + 32 + static_cast<long>(want.size())), want);
    EXPECT_EQ(r, static_cast<int32_t>(want.size()) + 32);
}

TEST_F(ContainerTest, FailedOrCancelledSaveLeavesOriginalFile) {
    TPFile f("");
    FillDocument(f);
    std::string path = Path("doc.qvd");
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    {
        TVFile v(f, "Root/画像!0");
        Bytes more = Pattern(200000, 8);
        v.Seek(v.Size());
        v.Write(more.data(), static_cast<int32_t>(more.size()));
    }
    Bytes original = ReadAll(path);
    // A write that fails part-way (file size limit reached).
    {
        FsizeLimit limit(100000);
        EXPECT_EQ(SaveContainer(f, path, true, 0, 0), -3);
    }
    EXPECT_EQ(ReadAll(path), original);
    // A cancel during the data loop.
    SetStoreProgressHandler([](const std::string&, int pct) { return pct >= 50; });
    EXPECT_EQ(SaveContainer(f, path, true, 0, 0), -3);
    SetStoreProgressHandler({});
    EXPECT_EQ(ReadAll(path), original);
    // The in-place save cannot grow the file: it fails and the old file still opens whole.
    {
        FsizeLimit limit(original.size());
        EXPECT_EQ(SaveContainerInPlace(f), 1);
    }
    TPFile g(path);
    ASSERT_TRUE(g.IsOpen());
    EXPECT_EQ(Contents(g)["Root/画像!0"], Pattern(70000, 2));
    // A target that cannot be opened.
    EXPECT_EQ(SaveContainer(f, Path("no/such/dir/x.qvd"), false, 0, 0), -1);
    EXPECT_NE(StoreLastMessage.find("が開けません。"), std::string::npos);
    // The container still works and saves afterwards.
    auto now = Contents(f);
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    TPFile h(path);
    EXPECT_EQ(Contents(h), SavedForm(now));
}

TEST_F(ContainerTest, GarbledFilesNeverCrash) {
    TPFile f("");
    FillDocument(f);
    std::string path = Path("doc.qvd");
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    Bytes good = ReadAll(path);
    std::mt19937 rng(99);
    for (int i = 0; i < 150; ++i) {
        Bytes bad = good;
        if (i % 2) {
            bad.resize(rng() % good.size());
        } else {
            for (int k = 0; k < 8; ++k) bad[4096 + rng() % 600] = static_cast<uint8_t>(rng());
        }
        std::string p = Path("bad.qvd");
        WriteAll(p, bad);
        TPFile g(p);
        for (auto& [name, data] : Contents(g)) (void)data;   // reading every stream is safe
    }
}

TEST_F(ContainerTest, StreamAdministration) {
    TPFile f("");
    auto put = [&](const std::string& name, int n) {
        TVFile v(f, name);
        Bytes b = Pattern(static_cast<size_t>(n), 1);
        v.Write(b.data(), n);
    };
    put("A!0", 10);
    put("A!1", 20);
    put("A/C!0", 30);
    put("AB!0", 40);
    put("B!1", 5000);   // two blocks, released when replaced
    auto bBlocks = f.FindStream("B!1")->Pieces;
    f.RenameObjStreams("a", "B");
    EXPECT_TRUE(f.HasStream("B!0"));
    EXPECT_EQ(TVFile(f, "B!1").Size(), 20);
    EXPECT_TRUE(f.HasStream("B/C!0"));
    EXPECT_TRUE(f.HasStream("AB!0"));   // another part with a longer name stays
    EXPECT_FALSE(f.HasStream("A!0"));
    for (auto& pc : bBlocks) EXPECT_EQ(f.BlockMap[0] & (1u << (pc.Offset >> 12)), 0u);
    f.DeleteObjStreamsByPath("B", false);
    EXPECT_FALSE(f.HasStream("B!0"));
    EXPECT_TRUE(f.HasStream("B/C!0"));
    f.DeleteObjStreamsByPath("B", true);
    EXPECT_FALSE(f.HasStream("B/C!0"));
    f.RenameStream("missing", "x");
    EXPECT_FALSE(f.HasStream("x"));
    // Cache streams are registered in whole blocks.
    int64_t before = FileM().CacheBytes;
    f.AddCacheStream("AB!0", 1);
    EXPECT_EQ(FileM().CacheBytes - before, 4096);
    f.FlushCacheStreams(true);
    EXPECT_EQ(FileM().CacheBytes, before);
    EXPECT_TRUE(f.HasStream("AB!0"));
    EXPECT_EQ(TVFile(f, "AB!0").Size(), 0);
}

TEST_F(ContainerTest, PasswordIsStoredHashedAndOldClearTextAccepted) {
    TPFile f("");
    EXPECT_FALSE(f.HasPassword());
    EXPECT_TRUE(f.CheckPassword(""));
    f.SetPassword("秘密123");
    const uint8_t* slot = f.Header + ContainerHeader::Password;
    EXPECT_TRUE(PasswordSlotIsHash(slot, 32));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(slot), 32).find("123"), std::string::npos);
    EXPECT_TRUE(f.CheckPassword("秘密123"));
    EXPECT_FALSE(f.CheckPassword("秘密124"));
    std::string path = Path("pw.qvd");
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    TPFile g(path);
    EXPECT_TRUE(g.CheckPassword("秘密123"));
    // A clear-text password of an older file.
    Bytes file = BuildContainer("Zentorial 020970", {{"s", Pattern(4, 1)}});
    std::string ansi;
    Utf8ToCp932("ｶﾞｯｺｳ", ansi);
    std::copy(ansi.begin(), ansi.end(), file.begin() + ContainerHeader::Password);
    WriteAll(Path("old.qvd"), file);
    TPFile h(Path("old.qvd"));
    EXPECT_TRUE(h.HasPassword());
    EXPECT_TRUE(h.CheckPassword("ｶﾞｯｺｳ"));
    EXPECT_FALSE(h.CheckPassword("ｶﾞｯｺ"));
}

// The hash form leaves the slot's last byte 0, so a reader of the slot's NUL-terminated text of
// at most 31 characters never reads past it; slots that older builds filled completely (salt
// and hash over all 32 bytes) are still accepted.
TEST_F(ContainerTest, PasswordSlotKeepsItsLastByteZeroAndOlderHashSlotsAreAccepted) {
    for (int k = 0; k < 8; ++k) {
        TPFile f("");
        const std::string pw = "pw" + std::to_string(k);
        f.SetPassword(pw);
        const uint8_t* slot = f.Header + ContainerHeader::Password;
        EXPECT_EQ(slot[ContainerHeader::PasswordSize - 1], 0) << pw;
        EXPECT_EQ(slot[0], 0xFF);
        EXPECT_TRUE(PasswordSlotIsHash(slot, ContainerHeader::PasswordSize));
        EXPECT_TRUE(f.CheckPassword(pw));
        EXPECT_FALSE(f.CheckPassword(pw + "x"));
        // The bytes after the slot are not part of it.
        EXPECT_EQ(ContainerHeader::Password + ContainerHeader::PasswordSize, 2488);
    }
    // An older full slot: mark, format 1, 15 bytes of salt, 15 bytes of hash.
    uint8_t old[32] = {0xFF, 0x01};
    for (int i = 0; i < 15; ++i) old[2 + i] = uint8_t(0x30 + i);
    const std::string pw = "秘密";
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(pw.data(), int(pw.size()), old + 2, 15, PasswordIterations, EVP_sha256(), 15, old + 17), 1);
    Bytes file = BuildContainer("Zentorial 020970", {{"s", Pattern(4, 1)}});
    std::copy(std::begin(old), std::end(old), file.begin() + ContainerHeader::Password);
    WriteAll(Path("older.qvd"), file);
    TPFile g(Path("older.qvd"));
    EXPECT_TRUE(g.HasPassword());
    EXPECT_TRUE(g.CheckPassword("秘密"));
    EXPECT_FALSE(g.CheckPassword("秘"));
}

TEST_F(ContainerTest, ExecutableWithMarkerIsProgramFormAndScratchLeavesNothing) {
    Bytes file = Pattern(5000, 1);
    Bytes marker(64, 0);
    std::string text = ExeMarkerString();
    std::copy(text.begin(), text.end(), marker.begin());
    file.insert(file.end(), marker.begin(), marker.end());
    Bytes doc = BuildContainer("Zentorial 020970", {{"s", Pattern(99, 2)}});
    file.insert(file.end(), doc.begin(), doc.end());
    std::string path = Path("viewer");
    WriteAll(path, file);
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    {
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.IsExeFile);
        EXPECT_EQ(f.MarkerOffset, 5000);
        EXPECT_EQ(Contents(f)["s"], Pattern(99, 2));
        TVFile v(f, "t");
        v.WriteInt(1);
    }
    // Without the execute bit and a program extension the same bytes are no container.
    std::filesystem::permissions(path, std::filesystem::perms::owner_exec, std::filesystem::perm_options::remove);
    TPFile g(path);
    EXPECT_FALSE(g.IsOpen());
    // Scratch files live only while open and leave nothing in the temporary folder.
    size_t left = 0;
    for (auto& e : std::filesystem::directory_iterator(App().TempDir)) left += e.path().filename().string().rfind("ZTR", 0) == 0;
    EXPECT_EQ(left, 0u);
}

TEST_F(ContainerTest, JpegPartWithOverlappingPiecesIsRefused) {
    // Many entries pointing at the same bytes would multiply the copy made at open.
    Bytes data = Pattern(3000, 1);
    std::vector<FixtureStream> streams;
    for (int i = 0; i < 50; ++i) streams.push_back({"s" + std::to_string(i), {}});
    streams.push_back({"data", data});
    Bytes container = BuildContainer("Zentorial 020970", streams);
    uint32_t dataAt = static_cast<uint32_t>(container.size() - data.size());
    size_t pos = 4096 + 4;
    for (int i = 0; i < 50; ++i) {   // point every empty entry at the data
        size_t nameLen = 2 * std::to_string(i).size() + 2;
        pos += 4 + nameLen + 4;
        PutLE(container, pos, dataAt);
        PutLE(container, pos + 4, 3000);
        pos += 8;
    }
    WriteAll(Path("x.jpg"), BuildJpegPart(FakeJpeg(), container, false));
    TPFile f(Path("x.jpg"));
    EXPECT_FALSE(f.IsOpen());
    EXPECT_NE(StoreLastMessage.find("読み込みエラー"), std::string::npos);
}

// An in-place save that is killed at any moment, or that runs out of space, leaves a document
// that opens with either its old or its new content, byte for byte. The change deletes a stream
// and rewrites others, so the free blocks in memory include blocks the directory on disk still
// uses.
namespace {
struct InPlaceCase {
    std::string Path;
    std::map<std::string, Bytes> Old, New;
};

void MakeChangedDocument(TPFile& f, const std::string& path, uint32_t seed, InPlaceCase& c) {
    FillDocument(f);
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    {
        TPFile g(path);
        ASSERT_TRUE(g.IsOpen());
        c.Old = Contents(g);
    }
    f.DeleteStream("Root/画像!0");
    auto put = [&](const std::string& name, const Bytes& b) {
        TVFile v(f, name);
        v.Write(b.data(), static_cast<int32_t>(b.size()));
    };
    put("Root/新!0", Pattern(200000, seed));
    {
        TVFile v(f, "/");
        Bytes b = Pattern(30000, seed + 1);
        v.Write(b.data(), static_cast<int32_t>(b.size()));
    }
    c.New = Contents(f);
    c.Path = path;
}

// Opens the document and tells whether it holds the old or the new content (":" streams live
// only while a document is open and are left out).
void ExpectOldOrNew(const InPlaceCase& c, const std::string& what) {
    SCOPED_TRACE(what);
    TPFile g(c.Path);
    ASSERT_TRUE(g.IsOpen());
    auto got = Contents(g);
    auto old = c.Old, now = c.New;
    for (auto* m : {&got, &old, &now}) m->erase(":QVJpgFileBK.dat");
    EXPECT_TRUE(got == old || got == now);
}

int gKillAtStep = -1;
void KillAtStep(int step) {
    if (step == gKillAtStep) raise(SIGKILL);
}

// Runs the in-place save in a child process; the parent kills it after delayUs microseconds
// (negative: the child kills itself at gKillAtStep; INT_MAX: no kill). Returns true when the child was killed.
bool SaveInChild(TPFile& f, int delayUs) {
    pid_t pid = fork();
    if (pid == 0) {
        if (delayUs < 0) InPlaceSaveSyncHook = KillAtStep;
        int r = SaveContainerInPlace(f);
        _exit(r == 1 ? 3 : 0);
    }
    if (pid < 0) return false;
    if (delayUs >= 0 && delayUs != INT_MAX) {
        usleep(static_cast<useconds_t>(delayUs));
        kill(pid, SIGKILL);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}
} // namespace

TEST_F(ContainerTest, KilledInPlaceSaveLeavesTheOldOrTheNewDocument) {
    const std::string path = Path("doc.qvd");
    // A kill at every flush to disk.
    for (int step = 0; step < 4; ++step) {
        TPFile f("");
        InPlaceCase c;
        MakeChangedDocument(f, path, 10 + step, c);
        gKillAtStep = step;
        EXPECT_TRUE(SaveInChild(f, -1));
        ExpectOldOrNew(c, "kill at flush step " + std::to_string(step));
    }
    // Kills at random moments; the last round lets the save finish.
    std::mt19937 rng(57);
    int oldSeen = 0, newSeen = 0;
    for (int round = 0; round < 30; ++round) {
        TPFile f("");
        InPlaceCase c;
        MakeChangedDocument(f, path, 100 + round, c);
        const int delay = round == 29 ? INT_MAX : static_cast<int>(rng() % 60000);
        SaveInChild(f, delay);
        ExpectOldOrNew(c, "kill after " + std::to_string(delay) + " us");
        TPFile g(path);
        auto got = Contents(g);
        got.erase(":QVJpgFileBK.dat");
        auto now = c.New;
        now.erase(":QVJpgFileBK.dat");
        (got == now ? newSeen : oldSeen)++;
    }
    EXPECT_GT(newSeen, 0);   // the last round lets the save finish
}

TEST_F(ContainerTest, InPlaceSaveOutOfSpaceLeavesTheOldDocument) {
    const std::string path = Path("doc.qvd");
    for (int extraBlocks : {0, 1, 10, 40}) {
        TPFile f("");
        InPlaceCase c;
        MakeChangedDocument(f, path, 7, c);
        const size_t size = ReadAll(path).size();
        {
            FsizeLimit limit(size + static_cast<size_t>(extraBlocks) * 4096);
            EXPECT_EQ(SaveContainerInPlace(f), 1) << extraBlocks;
        }
        ExpectOldOrNew(c, "room for " + std::to_string(extraBlocks) + " blocks");
        TPFile g(path);
        auto got = Contents(g);
        got.erase(":QVJpgFileBK.dat");
        auto old = c.Old;
        old.erase(":QVJpgFileBK.dat");
        EXPECT_EQ(got, old) << extraBlocks;
    }
}

// Repeated in-place saves of a document that keeps its size reuse the blocks that the directory
// on disk no longer refers to: after the first few saves the file stops growing. Each round
// rewrites a stream whole, replaces a part's stream by one of another name and changes a few
// bytes in the middle of a third.
namespace {
void ChangeForRound(TPFile& f, int round) {
    auto put = [&](const std::string& name, const Bytes& b) {
        TVFile v(f, name);
        v.Write(b.data(), static_cast<int32_t>(b.size()));
    };
    put("/", Pattern(30000, static_cast<uint32_t>(round)));
    f.DeleteStream("Root/新!" + std::to_string(99 + round));
    put("Root/新!" + std::to_string(100 + round), Pattern(20000, static_cast<uint32_t>(round + 7)));
    TVFile v(f, "Root/画像!0");
    v.Seek(40000);
    v.WriteInt(round);
}

std::map<std::string, Bytes> Stored(std::map<std::string, Bytes> m) {
    m.erase(":QVJpgFileBK.dat");   // lives only while the document is open
    return m;
}

int gWriteEvents = 0, gKillAtEvent = -1;
void CountAndKill(int) {
    if (gWriteEvents++ == gKillAtEvent) raise(SIGKILL);
}
void CountAndKillStep(int step) { CountAndKill(step); }
} // namespace

TEST_F(ContainerTest, RepeatedInPlaceSavesReuseTheSpaceTheFileNoLongerUses) {
    const std::string path = Path("doc.qvd");
    TPFile f("");
    FillDocument(f);
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    size_t settled = 0, largest = 0;
    for (int round = 0; round < 60; ++round) {
        ChangeForRound(f, round);
        ASSERT_EQ(SaveContainerInPlace(f), 0) << round;
        const size_t size = ReadAll(path).size();
        size_t& bound = round < 5 ? settled : largest;
        bound = std::max(bound, size);
    }
    // Each save adds at least a block for its directory when nothing is reused.
    EXPECT_LE(largest, settled);
    TPFile g(path);
    ASSERT_TRUE(g.IsOpen());
    EXPECT_EQ(Stored(Contents(g)), Stored(Contents(f)));
}

// A save that writes into reused blocks is killed before each write of a page to the file and at
// each flush to disk: every time, the document opens with its old or its new content.
TEST_F(ContainerTest, InPlaceSaveIntoReusedBlocksKilledAtEachWriteLeavesTheOldOrTheNewDocument) {
    const std::string path = Path("doc.qvd");
    TPFile f("");
    FillDocument(f);
    ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    for (int round = 0; round < 8; ++round) {
        ChangeForRound(f, round);
        ASSERT_EQ(SaveContainerInPlace(f), 0) << round;
    }
    const Bytes before = ReadAll(path);
    InPlaceCase c;
    c.Path = path;
    {
        TPFile g(path);
        c.Old = Contents(g);
    }
    ChangeForRound(f, 8);
    c.New = Contents(f);
    int kills = 0;
    for (int at = 0;; ++at) {
        ASSERT_LT(at, 1000) << "the save never finished";
        WriteAll(path, before);   // each child starts from the same file
        pid_t pid = fork();
        if (pid == 0) {
            gWriteEvents = 0;
            gKillAtEvent = at;
            InPlaceSaveSyncHook = CountAndKillStep;
            FileM().WriteBackHook = CountAndKill;
            _exit(SaveContainerInPlace(f) == 0 ? 0 : 3);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        ExpectOldOrNew(c, "kill at write " + std::to_string(at));
        if (!WIFSIGNALED(status)) {
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
            TPFile g(path);
            EXPECT_EQ(Stored(Contents(g)), Stored(c.New));
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 5);   // page writes and the four flushes
    // The new content lies within the old file's extent: the save reused its free blocks.
    EXPECT_LE(ReadAll(path).size(), before.size() + 4096);
}

// A temporary file left by a killed save carries its owner's pid; the next open or save of the
// same document removes it once that process is gone. Files of live processes, of other
// documents and files that only look alike stay.
TEST_F(ContainerTest, StaleSaveTemporariesAreRemovedOnOpenAndSave) {
    const std::string path = Path("doc.qvd");
    {
        TPFile f("");
        FillDocument(f);
        ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
    }
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    waitpid(dead, nullptr, 0);
    const std::string d = std::to_string(dead);
    const std::string stale = ".doc.qvd.pictavo-save-" + d + ".aB3xYz";
    const std::vector<std::string> kept = {
        ".doc.qvd.pictavo-save-1.aB3xYz",                      // pid 1 is alive
        ".other.qvd.pictavo-save-" + d + ".aB3xYz",            // another document
        ".doc.qvd.pictavo-save-" + d + ".toolong",             // not a name of ours
        ".doc.qvd.pictavo-save-x" + d + ".aB3xYz",
        ".doc.qvd.Kq81Zs",
    };
    auto plant = [&] {
        WriteAll(Path(stale), Pattern(5000, 1));
        for (auto& n : kept) WriteAll(Path(n), Pattern(10, 2));
    };
    auto expectCleaned = [&](const std::string& when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(std::filesystem::exists(Path(stale)));
        for (auto& n : kept) EXPECT_TRUE(std::filesystem::exists(Path(n))) << n;
    };
    plant();
    {
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen());
        expectCleaned("open");
        plant();
        ASSERT_EQ(SaveContainer(f, path, true, 0, 0), 0);
        expectCleaned("full save");
    }
    // The save's own temporary file is named for its process and is gone after the save.
    for (auto& e : std::filesystem::directory_iterator(Dir))
        EXPECT_EQ(e.path().filename().string().find(".doc.qvd.pictavo-save-" + std::to_string(getpid())),
                  std::string::npos);
}
