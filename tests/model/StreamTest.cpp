/*
 * Checks byte streams that are held as a list of pieces, where a positive length marks bytes in
 * the document file and a negative one marks bytes in scratch blocks of 4096. The stream tests
 * open a TPFile, either with an empty name or on a container written first, and work on its
 * streams through TVFile views. Two views of one name share the stream's content, while each keeps
 * a position of its own. Later tests cover the stored string forms, the big-endian export form and
 * the text conversions. ExportMode is not part of a view, so a test that sets it puts it back to 0
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <random>

#include "StoreTestUtil.h"
#include "model/File.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "model/StreamText.h"

namespace {
// The sign is kept: -300 means 300 bytes in scratch, 50000 means that many bytes still read from
// the document file.
int32_t Lens(const TVFile& v, size_t i) { return v.Pieces()->Pieces[i].Length; }

class StreamTest : public StoreTest {};
} // namespace

TEST_F(StreamTest, MissingNameCreatesEmptyStream) {
    TPFile f("");
    TVFile v(f, "Part!0");
    EXPECT_EQ(v.Size(), 0);
    EXPECT_TRUE(f.HasStream("part!0"));   // names compare case-insensitively
    EXPECT_TRUE(v.IsNamed("PART!0"));
}

TEST_F(StreamTest, ReadPastEndGivesZerosAndAdvances) {
    TPFile f("");
    TVFile v(f, "s");
    Bytes data = Pattern(20, 1);
    v.Write(data.data(), 20);
    // Position 16 leaves 4 of the 20 bytes, so the read of 10 gives 4 stored bytes and 6 zeros.
    v.Seek(v.Size() - 4);
    uint8_t buf[10];
    // A filler other than zero proves that Read itself writes the zeros past the end.
    std::memset(buf, 0xAA, sizeof buf);
    v.Read(buf, 10);
    EXPECT_EQ(0, std::memcmp(buf, data.data() + 16, 4));
    for (int i = 4; i < 10; ++i) EXPECT_EQ(buf[i], 0);
    // 16 + 10: the position moves by the count asked for, not by the 4 bytes that were there.
    EXPECT_EQ(v.GetPosition(), 26);
    EXPECT_EQ(v.ReadInt(), 0);   // typed reads past the end are zero too
}

TEST_F(StreamTest, WritePastEndFillsZerosInBlocks) {
    TPFile f("");
    TVFile v(f, "s");
    // The seek alone adds nothing; the write at 10000 makes the gap real. The 10001 bytes then lie
    // in two full blocks and a rest: 4096 + 4096 + 1809.
    v.Seek(10000);
    v.WriteByte(7);
    EXPECT_EQ(v.Size(), 10001);
    ASSERT_EQ(v.Pieces()->Pieces.size(), 3u);
    EXPECT_EQ(Lens(v, 0), -4096);
    EXPECT_EQ(Lens(v, 1), -4096);
    EXPECT_EQ(Lens(v, 2), -1809);
    Bytes back(10001);
    v.Seek(0);
    v.Read(back.data(), 10001);
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(back[static_cast<size_t>(i)], 0) << i;
    EXPECT_EQ(back[10000], 7);
}

TEST_F(StreamTest, SmallAppendsMergeIntoOneScratchPiece) {
    TPFile f("");
    TVFile v(f, "s");
    Bytes a = Pattern(100, 2);
    v.Write(a.data(), 100);
    v.Write(a.data(), 100);
    v.Write(a.data(), 100);
    // An append that follows the last scratch piece and still fits its block lengthens that piece
    // instead of adding one.
    ASSERT_EQ(v.Pieces()->Pieces.size(), 1u);
    EXPECT_EQ(Lens(v, 0), -300);
}

TEST_F(StreamTest, CopyOnWriteNeverTouchesDocumentFile) {
    Bytes payload = Pattern(100000, 3);
    Bytes file = BuildContainer("Zentorial 020970", {{"big", payload}});
    std::string path = Path("doc.qvd");
    WriteAll(path, file);
    // The payload is the last thing in the container, so its offset in the file is the file's size
    // less its own.
    const int32_t base = static_cast<int32_t>(file.size() - payload.size());
    {
        TPFile f(path);
        ASSERT_TRUE(f.IsOpen());
        TVFile v(f, "big");
        v.Seek(50000);
        // One byte written into a file piece splits it in three: 50000 bytes before, one scratch
        // block of 4096 starting at the written position, and 100000 - 54096 = 45904 bytes after
        // it, still read from the file at base + 54096.
        v.WriteByte(0x5A);
        auto& P = v.Pieces()->Pieces;
        ASSERT_EQ(P.size(), 3u);
        EXPECT_EQ(P[0], (TStreamPiece{base, 50000}));
        EXPECT_EQ(P[1].Length, -4096);
        EXPECT_EQ(P[2], (TStreamPiece{base + 54096, 100000 - 54096}));
        Bytes expect = payload;
        expect[50000] = 0x5A;
        // Shows that the other 4095 bytes of the scratch block were filled from the document when
        // the block was made.
        EXPECT_TRUE(v.EqualsBuffer(expect.data()));
        // Flushed first, so that a write still waiting in memory would show up in the comparison.
        FileM().FlushAll();
        EXPECT_EQ(ReadAll(path), file);
    }
    EXPECT_EQ(ReadAll(path), file);   // also after closing
}

// Random reads, reads in place, writes, truncates and seeks past the end against a plain byte
// vector, over a stream that starts in the document file; crosses pages, pieces and blocks.
TEST_F(StreamTest, RandomOperationsMatchModel) {
    Bytes payload = Pattern(200000, 4);
    std::string path = Path("doc.qvd");
    WriteAll(path, BuildContainer("Zentorial 020970", {{"s", payload}}));
    TPFile f(path);
    ASSERT_TRUE(f.IsOpen());
    TVFile v(f, "s");
    TVFile other(f, "S");   // a second view on the same stream
    Bytes model = payload;
    // The fixed seed gives the same steps on each run, so the step number in a failure message is
    // enough to find it again.
    std::mt19937 rng(12345);
    for (int step = 0; step < 3000; ++step) {
        // Of ten values, 0-3 write, 4-7 read, 8 reads in place and 9 may truncate. Values 0 and 4
        // go through the second view, so each view has to follow changes made through the other.
        int op = static_cast<int>(rng() % 10);
        size_t size = model.size();
        if (op < 4) {
            // May start up to 8999 bytes past the end, a gap long enough to need more than two
            // blocks of zeros.
            size_t pos = rng() % (size + 9000);
            size_t n = 1 + rng() % (rng() % 4 == 0 ? 70000 : 300);
            Bytes d = Pattern(n, static_cast<uint32_t>(step));
            TVFile& w = op == 0 ? other : v;
            w.Seek(static_cast<int32_t>(pos));
            w.Write(d.data(), static_cast<int32_t>(n));
            // The model must grow before the copy; resize also fills the gap with the zeros the
            // stream is expected to hold.
            if (model.size() < pos + n) model.resize(pos + n, 0);
            std::copy(d.begin(), d.end(), model.begin() + static_cast<std::ptrdiff_t>(pos));
        } else if (op == 8) {
            // The bytes in place: runs that together give the stream's bytes, none longer than
            // asked, none past the end.
            size_t pos = rng() % (size + 100);
            const size_t n = 1 + rng() % 140000;
            size_t done = 0;
            while (done < n) {
                // Starts at -1 so that a Span that leaves the count unset fails the checks below,
                // at the end of the stream as well.
                int32_t got = -1;
                const uint8_t* at = v.Span(static_cast<int32_t>(pos + done), static_cast<int32_t>(n - done), got);
                if (pos + done >= model.size()) {
                    ASSERT_EQ(at, nullptr) << "step " << step;
                    ASSERT_EQ(got, 0);
                    break;
                }
                ASSERT_NE(at, nullptr) << "step " << step;
                // At least one byte per run is also what makes this loop end.
                ASSERT_GE(got, 1);
                ASSERT_LE(size_t(got), n - done);
                ASSERT_EQ(0, std::memcmp(at, model.data() + pos + done, size_t(got))) << "step " << step << " at " << pos + done;
                done += size_t(got);
            }
        } else if (op < 9) {
            size_t pos = rng() % (size + 100);
            size_t n = 1 + rng() % 70000;
            Bytes got(n);
            TVFile& r = op == 4 ? other : v;
            r.Seek(static_cast<int32_t>(pos));
            r.Read(got.data(), static_cast<int32_t>(n));
            for (size_t i = 0; i < n; ++i) {
                uint8_t want = pos + i < model.size() ? model[pos + i] : 0;
                ASSERT_EQ(got[i], want) << "step " << step << " at " << pos + i;
            }
        } else if (rng() % 8 == 0) {
            // Always shorter than the stream. The test for zero avoids a remainder by 0 when an
            // earlier truncate emptied it.
            size_t len = size ? rng() % size : 0;
            v.Truncate(static_cast<int32_t>(len));
            model.resize(std::min(model.size(), len));
        }
        // Both sizes are compared after each step, whichever view made the change.
        ASSERT_EQ(v.Size(), static_cast<int32_t>(model.size()));
        ASSERT_EQ(other.Size(), static_cast<int32_t>(model.size()));
    }
    EXPECT_TRUE(v.EqualsBuffer(model.data()));
}

TEST_F(StreamTest, SecondViewSeesAppendThatKeepsPieceCount) {
    TPFile f("");
    TVFile a(f, "s"), b(f, "s");
    a.WriteInt(1);
    EXPECT_EQ(b.Size(), 4);
    a.WriteInt(2);   // grows the last scratch piece in place: same piece count
    EXPECT_EQ(b.Size(), 8);
    b.Seek(4);
    EXPECT_EQ(b.ReadInt(), 2);
}

TEST_F(StreamTest, TruncateAndClearReleaseBlocksForReuse) {
    TPFile f("");
    TVFile a(f, "a"), b(f, "b");
    Bytes d = Pattern(4096 * 3, 5);
    a.Write(d.data(), static_cast<int32_t>(d.size()));   // blocks 0-2
    Bytes big = Pattern(4096 * 40, 7);
    // Blocks 0-42 need 43 bits, more than one 32-bit word of the map holds.
    b.Write(big.data(), static_cast<int32_t>(big.size()));   // blocks 3-42, map has two words
    ASSERT_EQ(f.BlockMap.size(), 2u);
    a.Truncate(100);        // keeps block 0, releases 1 and 2
    EXPECT_EQ(a.Size(), 100);
    // The mask looks at the three blocks a had: bit 0 is still set, bits 1 and 2 are free again.
    EXPECT_EQ(f.BlockMap[0] & 0x7u, 0x1u);
    a.Truncate(500);        // at or past the end: nothing
    EXPECT_EQ(a.Size(), 100);
    b.Clear();              // trailing zero word trimmed
    EXPECT_EQ(f.BlockMap.size(), 1u);
    EXPECT_EQ(b.Size(), 0);
    // The lowest free block is handed out: 1, because a still holds block 0.
    EXPECT_EQ(AllocScratchBlock(f.BlockMap), 1);
    a.Truncate(0);
    EXPECT_TRUE(a.Pieces()->Pieces.empty());
    EXPECT_EQ(f.BlockMap[0] & 1u, 0u);
    EXPECT_EQ(AllocScratchBlock(f.BlockMap), 0);
}

TEST_F(StreamTest, StringFormsRoundTripJapanese) {
    TPFile f("");
    TVFile v(f, "s");
    std::string jp = "日本語のテキスト：ﾃｽﾄ①";
    std::string mixed = "한국어と日本語 😀";   // no CP932 form: stored as UTF-16
    std::string longText;
    // Two bytes a character in CP932 make 600,000 bytes, below the limit of 0xFFFFF tested further
    // down.
    for (int i = 0; i < 100000; ++i) longText += "あいう";   // 300,000 characters
    ASSERT_TRUE(v.WriteString(jp));
    ASSERT_TRUE(v.WriteString(mixed));
    ASSERT_TRUE(v.WriteString(""));
    ASSERT_TRUE(v.WriteString(longText));
    ASSERT_TRUE(v.WriteUtf8String(jp));
    v.Seek(0);
    // The length word is read raw for its flag: bit 0x40000000 is set for UTF-16 and clear for
    // CP932.
    uint32_t w = v.ReadUInt();
    EXPECT_EQ(w & 0x40000000u, 0u);   // CP932 form
    v.Seek(0);
    EXPECT_EQ(v.ReadString(), jp);
    // Remembered so that the second string can be read from its length word again after the flag
    // has been looked at.
    int32_t at = v.GetPosition();
    EXPECT_NE(v.ReadUInt() & 0x40000000u, 0u);
    v.Seek(at);
    EXPECT_EQ(v.ReadString(), mixed);
    EXPECT_EQ(v.ReadString(), "");
    EXPECT_EQ(v.ReadString(), longText);
    EXPECT_EQ(v.ReadUtf8String(), jp);
}

TEST_F(StreamTest, OutOfRangeLengthWordsReadEmpty) {
    TPFile f("");
    TVFile v(f, "s");
    // The first three words give a length of 0x100000, one more than the longest allowed, in the
    // UTF-16, CP932 and scrambled forms. The last has the UTF-16 flag and length 0.
    for (uint32_t w : {0x40100000u, 0x00100000u, 0x80100000u, 0x40000000u}) {
        v.Clear();
        v.WriteUInt(w);
        // Four bytes that could pass as text: the position must stay at 4, so a refused length
        // consumes its own word and nothing more.
        v.WriteUInt(0x41414141);
        v.Seek(0);
        EXPECT_EQ(v.ReadString(), "") << std::hex << w;
        EXPECT_EQ(v.GetPosition(), 4);
    }
}

TEST_F(StreamTest, OverlongTextIsRefusedAndNothingWritten) {
    TPFile f("");
    TVFile v(f, "s");
    // One character more than the longest string accepted, 0xFFFFF.
    std::string big(0x100000, 'a');
    EXPECT_FALSE(v.WriteString(big));
    EXPECT_EQ(v.Size(), 0);
    EXPECT_FALSE(StoreLastMessage.empty());
    EXPECT_TRUE(v.WriteString(std::string(0xFFFFF, 'a')));
    EXPECT_FALSE(v.WriteUtf8String(std::string(65536, 'b')));
    // In export mode a string's length takes two bytes, so 65536 is the first length that does not
    // fit.
    ExportMode = 1;
    int32_t size = v.Size();
    EXPECT_FALSE(v.WriteString(std::string(65536, 'b')));
    ExportMode = 0;
    EXPECT_EQ(v.Size(), size);
}

TEST_F(StreamTest, ScrambledFormIsRead) {
    TPFile f("");
    TVFile v(f, "s");
    std::string ansi;
    Utf8ToCp932("秘密abc", ansi);
    uint32_t n = static_cast<uint32_t>(ansi.size());
    v.WriteUInt(n | 0x80000000u);
    // The key starts from the low byte of the length and drops by 0x13 before each byte, modulo
    // 256. Here n is 7 (two characters of two bytes and three of one): 7 + 4 - 0x5A gives 0xB1,
    // and the first byte is combined with 0x9E.
    uint8_t key = static_cast<uint8_t>((n & 0xFF) + 4 - 0x5A);
    for (char c : ansi) {
        key = static_cast<uint8_t>(key - 0x13);
        v.WriteByte(static_cast<uint8_t>(c) ^ key);
    }
    v.Seek(0);
    EXPECT_EQ(v.ReadString(), "秘密abc");
}

TEST_F(StreamTest, ExportModeWritesBigEndian) {
    TPFile f("");
    TVFile v(f, "s");
    ExportMode = 1;
    v.WriteInt(1);
    v.WriteString("abc");
    v.WriteBuf("\x01\x02", 2);
    v.WriteWord(0x0102);
    v.WriteRect(TRect{1, 2, 3, 4});
    v.WriteDouble(1.0);
    ExportMode = 0;
    Bytes got(v.Size());
    v.Seek(0);
    v.Read(got.data(), v.Size());
    // In order: the int, the string with a two-byte length, the raw buffer without one, the word,
    // four 32-bit sides of the rectangle, and 1.0 as an IEEE double; 37 bytes together.
    Bytes want = {0, 0, 0, 1, 0, 3, 'a', 'b', 'c', 1, 2, 1, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4,
                  0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(got, want);
}

TEST_F(StreamTest, TypedValuesRoundTrip) {
    TPFile f("");
    TVFile v(f, "s");
    v.WriteBool(true);
    v.WriteChar(200);
    v.WriteShort(-2);
    v.WriteWord(65000);
    v.WriteUInt(0xDEADBEEF);
    v.WriteInt(-5);
    v.WriteDouble(3.25);
    v.WriteRect(TRect{-1, 2, -3, 4});
    // Values carry no type mark in the stream, so they must be read in the order and with the
    // types they were written.
    v.Seek(0);
    EXPECT_TRUE(v.ReadBool());
    EXPECT_EQ(v.ReadChar(), 200);
    EXPECT_EQ(v.ReadShort(), -2);
    EXPECT_EQ(v.ReadWord(), 65000);
    EXPECT_EQ(v.ReadUInt(), 0xDEADBEEFu);
    EXPECT_EQ(v.ReadInt(), -5);
    EXPECT_EQ(v.ReadDouble(), 3.25);
    EXPECT_EQ(v.ReadRect(), (TRect{-1, 2, -3, 4}));
}

TEST_F(StreamTest, CopyCompareImportExport) {
    TPFile f("");
    TVFile a(f, "a"), b(f, "b");
    Bytes d = Pattern(150000, 6);
    a.Write(d.data(), static_cast<int32_t>(d.size()));
    b.WriteInt(9);
    // The copy replaces what b held: the int written before does not survive, or Equals would
    // fail.
    a.CopyTo(b);
    EXPECT_EQ(b.GetPosition(), b.Size());
    EXPECT_TRUE(a.Equals(b));
    EXPECT_EQ(b.GetPosition(), b.Size());
    b.Seek(149999);
    // Adding 1 changes the byte even when it wraps from 255 to 0, so the streams differ in their
    // last byte alone.
    b.WriteByte(static_cast<uint8_t>(d.back() + 1));
    EXPECT_FALSE(a.Equals(b));
    std::string out = Path("out.bin");
    EXPECT_TRUE(a.ExportFile(out));
    EXPECT_EQ(ReadAll(out), d);
    TVFile c(f, "c");
    c.WriteInt(1);
    EXPECT_TRUE(c.ImportFile(out));
    // Import adds the file after the 4 bytes already there; the failed import below must leave
    // that size as it is.
    EXPECT_EQ(c.Size(), 4 + 150000);
    EXPECT_FALSE(c.ImportFile(Path("missing")));
    EXPECT_EQ(c.Size(), 4 + 150000);
    EXPECT_FALSE(a.ExportFile(Path("no/such/folder/x")));
    EXPECT_EQ(a.GetPosition(), 0);
}

// The text conversions give what a fresh iconv conversion gives, for ASCII text (converted from
// the noted forms of its bytes), mixed text, text with no CP932 form and broken sequences, and
// again when the same direction is used many times over.
TEST(StreamTextConversion, EqualsAFreshIconvConversion) {
    // The reference conversion: a descriptor of its own per call, and for each sequence that
    // cannot be converted the replacement is added and skip input bytes are passed over.
    auto fresh = [](const char* to, const char* from, const std::string& in, const std::string& replacement,
                    size_t skip) {
        std::string out;
        iconv_t cd = iconv_open(to, from);
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
        char* src = const_cast<char*>(in.data());
        size_t left = in.size();
        char buf[64];
        while (left > 0) {
            char* dst = buf;
            size_t room = sizeof buf;
            const size_t r = iconv(cd, &src, &left, &dst, &room);
            out.append(buf, size_t(dst - buf));
            // E2BIG only means that the 64-byte buffer is full; the loop then goes on with the
            // input that is left.
            if (r == size_t(-1) && errno != E2BIG) {
                out += replacement;
                // A sequence cut off at the end can leave fewer bytes than skip.
                const size_t n = std::min(skip, left);
                src += n;
                left -= n;
                // Puts the descriptor back into its initial state before it goes on behind the bad
                // bytes.
                iconv(cd, nullptr, nullptr, nullptr, nullptr);
            }
        }
        iconv_close(cd);
        return out;
    };
    std::string ascii;
    for (int b = 0; b < 128; ++b) ascii += char(b);
    const std::string texts[] = {ascii, "Doc/P1!0", "", "秘密abc\\~", "abc\xE9\x80", "ｶﾅ and 漢字", "\xF0\x9F\x98\x80x"};
    for (int pass = 0; pass < 3; ++pass)
        for (const std::string& t : texts) {
            SCOPED_TRACE(t);
            EXPECT_EQ(Utf8ToUtf16Le(t), fresh("UTF-16LE", "UTF-8", t, std::string("\xFD\xFF", 2), 1));
            EXPECT_EQ(Cp932ToUtf8(t), fresh("UTF-8", "CP932", t, "\xEF\xBF\xBD", 1));
            // An odd last byte is no UTF-16 unit and is dropped first: 5 bytes are compared as 4.
            // A bad unit is skipped whole, hence 2.
            EXPECT_EQ(Utf16LeToUtf8(t), fresh("UTF-8", "UTF-16LE", t.substr(0, t.size() / 2 * 2), "\xEF\xBF\xBD", 2));
            std::string cp;
            const bool whole = Utf8ToCp932(t, cp);
            const std::string want = fresh("CP932", "UTF-8", t, "", 1);
            if (whole)
                EXPECT_EQ(cp, want);
            else
                EXPECT_NE(cp.find('?'), std::string::npos); // the characters with no form
        }
}
