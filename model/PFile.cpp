/*
 * Opens a document container and keeps, in memory, a map from stream names to lists of file
 * pieces. The container may be a plain file, data behind a marker block in a program, or data
 * spread over JPEG comment segments. The constructor picks the form, finds where the container
 * starts, checks the header and then reads the directory; a failed stage empties FileName, which
 * the later stages test. Pieces with a negative length lie in a scratch file, whose blocks must be
 * given back before a list is emptied. Lists are shared pointers, so the stream operations change
 * them in place where holders must notice.
 */
#include "model/PFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "model/File.h"
#include "model/FileUtil.h"
#include "model/Password.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/StoreMsg.h"
#include "model/StreamText.h"
#include "model/VFile.h"

namespace fs = std::filesystem;
namespace H = ContainerHeader;

// CheckHeader compares the first nine characters and ParseVersion reads digits from index 12, so
// the positions in this text matter: its last four characters, 0970, parse as version 970.
const char* const ContainerMagic = "Zentorial 020970";

namespace {
// The marker text is kept shifted by one in the program, so that a scan of a copy of the
// program finds only the marker block written behind it, never this constant.
const char kMarkerShifted[] = "\x29\x29\x29\x29\x1F\x3B\x3B\x3B\x1F\x59\x64\x6D\x73\x6E\x71\x68\x60\x6B\x1F\x2F\x31\x2F\x2F\x49\x2F\x1F\x3D\x3D\x3D\x1F\x29\x29\x29\x29";

// The mask of a byte is the low byte of its position times this value: position 0 is stored
// unchanged, and position 2 gives 0x14E, so 0x4E. Writer and reader must use the same multiplier,
// or stored slots become unreadable.
constexpr uint8_t SlotMaskMultiplier = 0xA7;
constexpr int32_t JpegSignature = 0x33CCA55A;
constexpr int32_t OldJpegSignature = 0x33CCAA55;
// A whole segment must fit in this buffer, since ReadJpegPart refuses one that is longer than the
// bytes it holds. The largest length field it can accept is therefore 57358, plus the two marker
// bytes.
constexpr size_t JpegBufferSize = 57360;

void PutLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
// The bytes are widened to unsigned before the shift, so a top byte of 0x80 or more does not shift
// into the sign bit of an int. Callers that need a signed value cast the result.
uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// The result keeps its dot, so "A.JPG" gives ".jpg". The cast to unsigned char is needed because
// tolower is undefined for negative char values, which bytes of UTF-8 names can be.
std::string LowerExt(const std::string& path) {
    std::string e = fs::path(path).extension().string();
    for (auto& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

} // namespace

// Adds one to each stored byte to rebuild the marker. MarkerScan searches for '*' before comparing
// the rest, so the rebuilt text has to start with that character.
std::string ExeMarkerString() {
    std::string s;
    for (const char* p = kMarkerShifted; *p; ++p) s += static_cast<char>(*p + 1);
    return s;
}

// A map ordered by this treats names that differ only in letter case as one key, and the spelling
// inserted first stays. RenameStream has a separate branch for that reason.
bool TNameLess::operator()(const std::string& a, const std::string& b) const { return CompareNoCase(a, b) < 0; }

std::string DefaultTempDir() {
    if (!App().TempDir.empty()) return App().TempDir;
    // Without the instance's folder a fresh private one (mode 0700, made by mkdtemp) is used,
    // never a shared folder of a known name that another user could have prepared. It is made
    // once and removed when the program ends; "" when it cannot be made.
    static const std::string own = [] {
        std::error_code ec;
        fs::path p = fs::temp_directory_path(ec);
        if (ec) p = "/tmp";
        std::string tmpl = (p / "pictavo-XXXXXX").string();
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        // The empty result is stored in the static like a good one, so a failed attempt is not
        // repeated; CreateTempFile tests for it.
        if (!mkdtemp(buf.data())) return std::string();
        static const std::string* made = new std::string(buf.data());   // outlives every exit handler
        // atexit takes a plain function pointer, so the lambda can capture nothing and reaches the
        // folder name through the static pointer.
        std::atexit([] {
            std::error_code e;
            fs::remove_all(*made, e);
        });
        return *made;
    }();
    return own;
}

// Creates a new file in the temporary folder with the prefix "ZTR", unlinked at once so that
// it disappears when closed. Returns the descriptor (or -1) and its name.
int CreateTempFile(std::string& name) {
    if (DefaultTempDir().empty()) {
        name.clear();
        return -1;
    }
    std::string tmpl = (fs::path(DefaultTempDir()) / "ZTRXXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    // mkostemp replaces the six X characters in the buffer, which is why a writable copy of the
    // template is made. O_CLOEXEC keeps the descriptor out of programs started later.
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    name = buf.data();
    if (fd >= 0) unlink(buf.data());
    return fd;
}

// ---------------------------------------------------------------------------------------------
// Header text slots and settings

void WriteHeaderTextSlots(TPFile& f) {
    uint8_t area[128] = {};
    const char* text = "Zentorial-RunTime";
    // Offset 64 is the start of slot 2, as each slot has 32 bytes. The other slots stay zero, but
    // the mask is laid over the whole area, so they do not look empty in the file.
    std::memcpy(area + 64, text, std::strlen(text));
    for (int i = 0; i < 128; ++i) area[i] ^= static_cast<uint8_t>(i * SlotMaskMultiplier);
    std::memcpy(f.Header + H::TextSlots, area, 128);
}

std::string ReadHeaderTextSlot(const uint8_t* header, int slot) {
    if (slot < 0 || slot > 3) return {};
    // The 33rd byte stays zero and ends the text even when a slot uses its full 32 bytes. The mask
    // depends on the position in the whole area, not in the slot: slot 1 starts at 32, where the
    // mask is 0xE0.
    uint8_t s[33] = {};
    for (int i = 0; i < 32; ++i) {
        int pos = slot * 32 + i;
        s[i] = header[H::TextSlots + pos] ^ static_cast<uint8_t>(pos * SlotMaskMultiplier);
    }
    return Cp932ToUtf8(std::string(reinterpret_cast<char*>(s)));
}

// The settings have no fields of their own: these accessors work on the header bytes directly, so
// whatever replaces Header replaces the settings with it.
uint8_t TPFile::HintFontSize() const { return Header[H::HintFontSize]; }
void TPFile::SetHintFontSize(uint8_t v) { Header[H::HintFontSize] = v; }
uint32_t TPFile::RunWindowWord() const { return GetLE32(Header + H::RunWindowWord); }
void TPFile::SetRunWindowWord(uint32_t v) { PutLE32(Header + H::RunWindowWord, v); }
uint32_t TPFile::BackColor() const { return GetLE32(Header + H::BackColor); }
void TPFile::SetBackColor(uint32_t v) { PutLE32(Header + H::BackColor, v); }
uint32_t TPFile::DocOptionWord() const { return GetLE32(Header + H::DocOptionWord); }
void TPFile::SetDocOptionWord(uint32_t v) { PutLE32(Header + H::DocOptionWord, v); }
bool TPFile::HasPassword() const { return !PasswordSlotIsEmpty(Header + H::Password, H::PasswordSize); }
void TPFile::SetPassword(const std::string& pw) { MakePasswordSlot(pw, Header + H::Password, H::PasswordSize); }
bool TPFile::CheckPassword(const std::string& typed) const {
    return CheckPasswordSlot(typed, Header + H::Password, H::PasswordSize);
}

// Builds an ICO file with one 32 x 32 image of 8 bits per pixel in front of the caller's data,
// which must hold IconDataSize bytes. The size 2216 is 40 for the bitmap header, 1024 for the
// palette, 1024 for the pixels and 128 for the mask. The image starts at 22, behind the 6-byte
// header and one 16-byte entry, and the bitmap height is 64 because it counts picture and mask
// together.
void TPFile::SetIconData(const uint8_t* data) {
    uint8_t* h = Header;
    std::memset(h, 0, H::IconSize);
    h[2] = 1;
    h[4] = 1;
    h[6] = 32;
    h[7] = 32;
    PutLE32(h + 14, 2216);
    PutLE32(h + 18, 22);
    PutLE32(h + 22, 40);
    PutLE32(h + 26, 32);
    PutLE32(h + 30, 64);
    h[34] = 1;
    h[36] = 8;
    PutLE32(h + 42, 1024);
    std::memcpy(h + H::IconDataOffset, data, H::IconDataSize);
}

// ---------------------------------------------------------------------------------------------
// Opening

void TPFile::SetDefaults() {
    RootObj = nullptr;
    JpegPartLength = -1;
    // A negative offset means that the destructor does not truncate the document.
    TruncateOffset = -1;
    // Clearing comes before the setters because they write into these same bytes; the other order
    // would wipe the defaults.
    std::memset(Header, 0, sizeof Header);
    SetBackColor(0x00FFFFFF);
    SetRunWindowWord(0);
    SetDocOptionWord(0x805D0000);
    WriteHeaderTextSlots(*this);
    Version = CurrentContainerVersion;
    std::memset(MarkerTail, 0, sizeof MarkerTail);
}

void TPFile::FailOpen() {
    // The empty name is the sign of a failed open. Descriptors stay open here and are closed by
    // the constructor, and messages that quote FileName have to be built before this call.
    FileName.clear();
    ReadOnly = 0;
}

// Reads the directory and builds the map. `read` fetches bytes at a container offset; limit is
// the number of container bytes (pieces must lie inside); pieceBase is added to each piece
// offset. Returns false when the directory is damaged.
struct TPFileOpener {
    // Reads a count, then for each entry a name length, the name, a byte count and that many bytes
    // of offset and length pairs. A negative name length marks UTF-16LE text, a positive one
    // CP932. On failure f.Dir may hold the entries read so far, so the caller has to clear it.
    static bool ReadDirectory(TPFile& f, const std::function<bool(uint64_t, void*, size_t)>& read, uint64_t dirPos,
                              uint64_t limit, int64_t pieceBase, std::string& why) {
        uint64_t pos = dirPos;
        auto get32 = [&](int32_t& v) {
            uint8_t b[4];
            // This test also covers a start position behind the limit: the first read fails, so
            // the later subtractions of pos from limit cannot wrap around.
            if (pos + 4 > limit || !read(pos, b, 4)) return false;
            pos += 4;
            v = static_cast<int32_t>(GetLE32(b));
            return true;
        };
        int32_t count;
        // An entry takes at least 8 bytes, its two length words, so the bytes left bound the
        // count. With 80 bytes left, a count of 11 is refused before the loop starts.
        if (!get32(count) || count < 0 || static_cast<uint64_t>(count) > (limit - pos) / 8) {
            why = "ﾃﾞｨﾚｸﾄﾘが壊れています。";
            return false;
        }
        for (int32_t i = 0; i < count; ++i) {
            int32_t n;
            if (!get32(n) || n < -MaxStreamNameBytes || n > MaxStreamNameBytes) {
                why = "ﾃﾞｨﾚｸﾄﾘが壊れています。";
                return false;
            }
            // The range check above has already excluded the smallest 32-bit value, whose negation
            // would overflow.
            size_t len = static_cast<size_t>(n < 0 ? -n : n);
            std::string raw(len, '\0');
            if (pos + len > limit || (len && !read(pos, raw.data(), len))) {
                why = "ﾃﾞｨﾚｸﾄﾘが壊れています。";
                return false;
            }
            pos += len;
            std::string name = n < 0 ? Utf16LeToUtf8(raw) : Cp932ToUtf8(raw);
            int32_t m;
            // The size is checked against the bytes left before memory is reserved for the pieces,
            // so a damaged value cannot cause a huge allocation. It must be a multiple of 8
            // because a pair takes two 32-bit words.
            if (!get32(m) || m < 0 || m % 8 != 0 || static_cast<uint64_t>(m) > limit - pos) {
                why = "ﾃﾞｨﾚｸﾄﾘが壊れています。";
                return false;
            }
            auto list = std::make_shared<TPieceList>();
            list->Pieces.reserve(static_cast<size_t>(m / 8));
            for (int32_t j = 0; j < m / 8; ++j) {
                int32_t off, length;
                if (!get32(off) || !get32(length)) {
                    why = "ﾃﾞｨﾚｸﾄﾘが壊れています。";
                    return false;
                }
                // An empty piece needs no position, so whatever offset was stored with it is
                // dropped and cannot fail the range check below.
                if (length == 0) off = 0;
                uint64_t uo = static_cast<uint32_t>(off), ul = static_cast<uint32_t>(length);
                // Pieces must lie inside the container data (negative values fail as unsigned).
                if (uo > limit || ul > limit || uo + ul > limit ||
                    uo + ul + static_cast<uint64_t>(pieceBase) > static_cast<uint64_t>(INT32_MAX)) {
                    why = "ﾃﾞｰﾀの位置が正しくありません。";
                    return false;
                }
                list->Pieces.push_back(TStreamPiece{length == 0 ? 0 : static_cast<int32_t>(off + pieceBase), length});
            }
            // If a name occurs twice in the directory, the later list replaces the earlier one.
            f.Dir[name] = std::move(list);
        }
        f.DirStart = static_cast<int64_t>(dirPos);
        f.DirEnd = static_cast<int64_t>(pos);
        f.CommittedPieces.clear();
        for (const auto& [name, list] : f.Dir)
            for (const auto& pc : list->Pieces)
                if (pc.Length > 0) f.CommittedPieces.push_back(pc);
        return true;
    }

    // In containers before version 800 the first ';' of a name becomes '!' and further ones are
    // removed, so "A;B;C" turns into "A!BC". The '!' is what the path operations below look for
    // between a part's path and its stream name. The version must be known before this runs.
    static void RepairOldNames(TPFile& f) {
        if (f.Version >= 800) return;
        TDirectory repaired;
        for (auto& [name, list] : f.Dir) {
            std::string n;
            bool first = true;
            for (char c : name) {
                if (c == ';') {
                    if (first) n += '!';
                    first = false;
                } else {
                    n += c;
                }
            }
            // When two old names turn into the same new one, emplace keeps the one that came first
            // in the map's order.
            repaired.emplace(n, list);
        }
        f.Dir = std::move(repaired);
    }

    static int32_t ParseVersion(const uint8_t* magic) {
        int32_t v = 0;
        // Stops at the first character that is no digit, so "Zentorial_0200J0" gives 0: it has two
        // zeros at index 12 and 13, then a letter. Four digits at most also rule out an overflow.
        for (int i = 12; i < 16 && magic[i] >= '0' && magic[i] <= '9'; ++i) v = v * 10 + (magic[i] - '0');
        return v;
    }

    // Magic and version checks of the header; false (message shown) when refused.
    static bool CheckHeader(TPFile& f, const std::string& path) {
        const uint8_t* magic = f.Header + H::Magic;
        if (std::memcmp(magic, "Zentorial", 9) != 0) {
            StoreError(path + "\r読み込みｴﾗｰが発生しました。\r\rﾊﾞｰｼﾞｮﾝ情報が読込めません。");
            return false;
        }
        f.Version = ParseVersion(magic);
        if (f.Version > CurrentContainerVersion) {
            StoreError(path + "\r読み込みｴﾗｰが発生しました。\r\r新しいﾊﾞｰｼﾞｮﾝ " + "Ver. " + std::to_string(f.Version) +
                       " で作成されたﾌｧｲﾙです。\r" + "最新バージョンのｱﾌﾟﾘｹｰｼｮﾝをご使用下さい。");
            return false;
        }
        // Of the headers that parse as version 0, only the one with this exact magic keeps its
        // stored settings. The others get the same values that SetDefaults uses.
        if (f.Version == 0 && std::memcmp(magic, "Zentorial_0200J0", 16) != 0) {
            f.SetBackColor(0x00FFFFFF);
            f.SetRunWindowWord(0);
            f.SetDocOptionWord(0x805D0000);
        }
        return true;
    }

    // Finds the first marker block; returns its file offset or -1. The block lies where the
    // writer puts it: behind the program (for an ELF program, behind its whole image, so the
    // program itself is never read) and ending within the 32-bit offsets it records, so a
    // larger file is read no further. Holes of a sparse file hold no marker and are skipped.
    // A long scan reports progress and may be cancelled (no marker then).
    static int64_t MarkerScan(int fd, uint64_t size) {
        const std::string marker = ExeMarkerString();
        const size_t mlen = marker.size() + 1;   // with its NUL
        constexpr uint64_t kBlock = 65536;
        const uint64_t limit = std::min<uint64_t>(size, INT32_MAX);
        // Looking for data with lseek moves the descriptor's position, so it is saved here and put
        // back after the scan.
        const off_t savedPos = lseek(fd, 0, SEEK_CUR);
        std::vector<uint8_t> block(kBlock);
        int64_t found = -1;
        uint64_t read = 0;
        bool reported = false;
        const uint64_t start = ElfImageEnd(fd, size);
        // The start is rounded down to a block, so the first block can still contain the end of
        // the program. With an image end of 70000 the scan begins at 65536, and the later test
        // against start rejects hits before 70000.
        for (uint64_t base = start / kBlock * kBlock; base < limit;) {
            const off_t data = lseek(fd, static_cast<off_t>(base), SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;   // nothing but a hole behind base
            // The next data begins behind this block, so the scan jumps to the block that contains
            // it: data at 200000 continues at 196608. If SEEK_DATA fails for a reason other than
            // ENXIO, the block is simply read.
            if (data > 0 && static_cast<uint64_t>(data) >= base + kBlock) {
                base = static_cast<uint64_t>(data) / kBlock * kBlock;
                continue;
            }
            size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, limit - base));
            if (!PreadAll(fd, block.data(), n, base)) break;
            for (const uint8_t* p = block.data(); found < 0;) {
                const size_t i = static_cast<size_t>(p - block.data());
                // A candidate needs room for the marker and its NUL, so the comparison below
                // cannot read past the bytes loaded. The memchr length ends at the last position
                // where that still holds.
                if (i + mlen > n) break;
                p = static_cast<const uint8_t*>(std::memchr(p, '*', n - mlen + 1 - i));
                if (!p) break;
                const uint64_t at = base + static_cast<uint64_t>(p - block.data());
                if (at >= start && std::memcmp(p, marker.data(), marker.size()) == 0 && p[marker.size()] == 0)
                    found = static_cast<int64_t>(at);
                ++p;
            }
            if (found >= 0) break;
            base += kBlock;
            // Counts bytes really read rather than the position, so skipped holes do not bring the
            // next progress report nearer.
            read += n;
            // Every 16 MB read: progress, and the user's cancel ends the scan.
            if (read % (256 * kBlock) == 0) {
                reported = true;
                if (StoreProgress("起動中", static_cast<int>(base * 100 / limit))) break;
            }
        }
        if (reported) StoreProgressEnd();
        if (savedPos >= 0) lseek(fd, savedPos, SEEK_SET);
        return found;
    }

    // The end of an ELF file's own image (headers, segments, sections, section table), or 0
    // when the file is no 64-bit ELF file or its headers point outside it.
    static uint64_t ElfImageEnd(int fd, uint64_t size) {
        uint8_t eh[64];
        if (size < sizeof eh || !PreadAll(fd, eh, sizeof eh, 0)) return 0;
        // Byte 4 is the ELF class, where 2 means 64-bit, and byte 5 the byte order, where 1 means
        // little-endian; the helpers below read only that layout.
        if (std::memcmp(eh, "\x7F" "ELF", 4) != 0 || eh[4] != 2 || eh[5] != 1) return 0;
        auto u16 = [](const uint8_t* p) { return static_cast<uint64_t>(p[0] | p[1] << 8); };
        auto u64 = [](const uint8_t* p) {
            uint64_t v = 0;
            for (int k = 7; k >= 0; --k) v = v << 8 | p[k];
            return v;
        };
        uint64_t end = sizeof eh;
        bool inside = true;
        auto extent = [&](uint64_t off, uint64_t len) {
            // Compares by subtraction because off + len could wrap around for damaged values. One
            // range outside the file makes the final result 0, and MarkerScan then starts at the
            // beginning of the file.
            if (off > size || len > size - off) inside = false;
            else end = std::max(end, off + len);
        };
        const uint64_t phoff = u64(eh + 32), shoff = u64(eh + 40);
        const uint64_t phent = u16(eh + 54), phnum = u16(eh + 56), shent = u16(eh + 58), shnum = u16(eh + 60);
        extent(phoff, phent * phnum);
        extent(shoff, shent * shnum);
        std::vector<uint8_t> table;
        if (inside && phent >= 56 && phnum > 0) {
            // The table is sized only after extent has found it inside the file, so damaged counts
            // cannot request more memory than the file has bytes.
            table.resize(phent * phnum);
            if (!PreadAll(fd, table.data(), table.size(), phoff)) return 0;
            for (uint64_t k = 0; k < phnum; ++k)
                extent(u64(&table[k * phent + 8]), u64(&table[k * phent + 32]));
        }
        if (inside && shent >= 64 && shnum > 0) {
            table.resize(shent * shnum);
            if (!PreadAll(fd, table.data(), table.size(), shoff)) return 0;
            for (uint64_t k = 0; k < shnum; ++k) {
                const uint8_t* sh = &table[k * shent];
                // A NOBITS section such as .bss has a size but takes no bytes in the file.
                // Counting it would move the end too far back or wrongly place it outside the
                // file.
                if ((sh[4] | sh[5] << 8 | sh[6] << 16 | static_cast<uint32_t>(sh[7]) << 24) != 8) // not SHT_NOBITS
                    extent(u64(sh + 24), u64(sh + 32));
            }
        }
        return inside ? end : 0;
    }

    // Reads the JPEG-part form from file offset D: collects the segment payloads, then copies
    // the streams into a temporary file that becomes the document file.
    static void ReadJpegPart(TPFile& f, uint64_t D, uint64_t S) {
        auto readError = [&] {
            StoreError("ﾌｧｲﾙ " + f.FileName + " 読み込みエラー\r" + "読み込み出来ません。");
            f.FailOpen();
        };
        // Besides refusing a bad offset, this keeps S - fpos and S - D below from wrapping around.
        if (D >= S) return readError();
        std::vector<uint8_t> collected;
        std::vector<uint8_t> buf;
        buf.reserve(JpegBufferSize);
        uint64_t fpos = D;
        size_t head = 0;
        for (;;) {
            // Refill the buffer.
            if (head > 0) {
                // Moves the unread rest to the front before refilling, so a segment cut off by the
                // end of the buffer is complete on the next pass.
                buf.erase(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            size_t room = JpegBufferSize - buf.size();
            size_t want = static_cast<size_t>(std::min<uint64_t>(room, S - fpos));
            if (want > 0) {
                size_t old = buf.size();
                buf.resize(old + want);
                if (!PreadAll(f.DocHandle, buf.data() + old, want, fpos)) return readError();
                fpos += want;
            }
            // Collecting covers the first half of the progress scale. For 1000 bytes the divisor
            // is 21 and the last value 47; the added 1 also prevents a division by zero for short
            // data.
            StoreProgress("JPEGﾌｧｲﾙ読込み中", static_cast<int>((fpos - D) / ((S - D) / 50 + 1)));
            if (buf.empty()) break;                                  // file ends behind a segment
            if (buf.size() >= 2 && buf[0] == 0xFF && buf[1] == 0xD9) break;
            if (buf.size() < 4 || buf[0] != 0xFF || buf[1] != 0xFE) return readError();
            size_t L = static_cast<size_t>(buf[2]) << 8 | buf[3];
            // The big-endian length counts its own two bytes but not the marker, so 2 is the
            // smallest valid value and the whole segment takes 2 + L bytes.
            if (L < 2 || 2 + L > buf.size()) return readError();
            for (size_t i = 4; i < 2 + L; ++i) {
                collected.push_back(buf[i]);
                // A stored FF is followed by a filler byte that does not belong to the data, so FF
                // 00 in the segment yields a single FF.
                if (buf[i] == 0xFF) ++i;   // drop the stuffed byte
            }
            head = 2 + L;
        }
        if (collected.size() < static_cast<size_t>(H::Size)) return readError();
        std::memcpy(f.Header, collected.data(), H::Size);
        if (!CheckHeader(f, f.FileName)) return f.FailOpen();
        auto read = [&](uint64_t off, void* out, size_t n) {
            if (off + n > collected.size()) return false;
            std::memcpy(out, collected.data() + off, n);
            return true;
        };
        std::string why;
        // In this form the directory follows the header directly. Offsets count from the start of
        // the collected bytes, hence the base of 0.
        if (!ReadDirectory(f, read, H::Size, collected.size(), 0, why)) {
            f.Dir.clear();
            return readError();
        }
        StoreProgress("JPEGﾌｧｲﾙ読込み中", 75);
        // Copy every piece into a new file, contiguously.
        std::string dataName;
        int dataFd = CreateTempFile(dataName);
        if (dataFd < 0) {
            StoreError("一時ﾌｧｲﾙの作成が出来ません。#2");
            f.Dir.clear();
            return f.FailOpen();
        }
        uint64_t out = 0;
        bool ok = true;
        int writeErrno = 0;   // the copy's own write failure, told apart from a damaged file
        for (auto& [name, list] : f.Dir) {
            for (auto& pc : list->Pieces) {
                if (pc.Length <= 0) continue;
                // Stored pieces never overlap, so together they fit in the collected bytes;
                // more means a damaged directory (and would multiply the copy).
                if (!ok || out + static_cast<uint64_t>(pc.Length) > collected.size()) {
                    ok = false;
                    break;
                }
                const uint8_t* src = collected.data() + static_cast<uint32_t>(pc.Offset);
                size_t done = 0;
                while (done < static_cast<size_t>(pc.Length) && ok) {
                    ssize_t w = pwrite(dataFd, src + done, static_cast<size_t>(pc.Length) - done,
                                       static_cast<off_t>(out + done));
                    // A signal may interrupt the write before anything is stored, and the same
                    // bytes are then tried again. Short writes are continued through done.
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        ok = false;
                        writeErrno = w < 0 ? errno : ENOSPC;
                    } else {
                        done += static_cast<size_t>(w);
                    }
                }
                // The list now refers to the new file instead of the collected bytes. Pieces of
                // 100 and 50 bytes end up at offsets 0 and 100.
                pc.Offset = static_cast<int32_t>(out);
                out += static_cast<uint64_t>(pc.Length);
            }
        }
        StoreProgress("JPEGﾌｧｲﾙ読込み中", 100);
        if (!ok) {
            close(dataFd);
            f.Dir.clear();
            if (writeErrno == 0) return readError();
            // The document is fine; the temporary folder has no room for its working copy.
            const bool full = writeErrno == ENOSPC || writeErrno == EDQUOT || writeErrno == EFBIG;
            StoreError("一時ﾌｫﾙﾀﾞ " + DefaultTempDir() + (full ? " に空きがないため" : " に書き込めないため") +
                       "、ﾌｧｲﾙ " + f.FileName + " を開けません。\r" + std::strerror(writeErrno));
            return f.FailOpen();
        }
        // Cached pages belong to a descriptor number, so they are dropped before the number is
        // closed and can be given to another file.
        FileM().DropPages(f.DocHandle, false);
        if (close(f.DocHandle) != 0) StoreError("CloseHandle Err at TPFile()");
        f.DocHandle = dataFd;
        f.DocWritable = true;
        // From here on the document is the temporary copy, which is writable, and the JPEG file is
        // no longer open. GivenFileName still holds the path the caller passed.
        f.FileName = dataName;
        RepairOldNames(f);
    }
};

bool ProgramCarriesDocument(const std::string& path) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    const bool carries = fstat(fd, &st) == 0 && TPFileOpener::MarkerScan(fd, static_cast<uint64_t>(st.st_size)) >= 0;
    close(fd);
    return carries;
}

// The stages depend on each other: form and descriptor first, then the scratch file, the
// container's start B, the header and last the directory. An empty path gives an empty container
// with default settings and a scratch file. A failed open also leaves a usable object,
// recognisable by its empty FileName.
TPFile::TPFile(const std::string& path) {
    struct stat st {};
    bool exists = !path.empty() && stat(path.c_str(), &st) == 0;
    FileAttributes = exists ? static_cast<int32_t>(st.st_mode) : 0;
    ReadOnly = exists && access(path.c_str(), W_OK) != 0 ? 1 : 0;
    SetDefaults();

    std::string ext = LowerExt(path);
    enum { Plain, Exe, Jpeg } form = Plain;
    if (ext == ".exe" || ext == ".bak") form = Exe;
    else if (ext == ".jpeg" || ext == ".jpg") form = Jpeg;
    IsExeFile = form == Exe ? 1 : 0;
    GivenFileName = path;
    FileName = path;

    std::error_code ec;
    fs::create_directories(DefaultTempDir(), ec);
    if (ec && !fs::is_directory(DefaultTempDir())) StoreError("一時ﾌｧｲﾙの作成が出来ません。");

    if (!path.empty()) {
        int fd = -1;
        // A FIFO, device or folder named as the document is refused without waiting in open().
        if (form == Plain) {
            // Only the plain form is tried for writing. If that is refused, the read-only attempt
            // below still opens the document, with DocWritable left false.
            fd = OpenRegularFile(path, O_RDWR);
            DocWritable = fd >= 0;
        }
        if (fd < 0 && errno != EISDIR) fd = OpenRegularFile(path, O_RDONLY);
        struct stat fst {};
        if (fd >= 0) fstat(fd, &fst);
        if (fd < 0) {
            if (errno == EBUSY || errno == ETXTBSY)
                StoreError(CannotOpenText(path) + "\rこのﾌｧｲﾙは、他のｱﾌﾟﾘｹｰｼｮﾝが使用中です。");
            else
                StoreError(CannotOpenText(path));
            DocWritable = false;
            FailOpen();
        } else {
            DocHandle = fd;
            // An executable without a known extension is a program file when it carries a
            // marker block.
            if (form == Plain && (fst.st_mode & S_IXUSR)) {
                if (TPFileOpener::MarkerScan(fd, static_cast<uint64_t>(fst.st_size)) >= 0) {
                    form = Exe;
                    IsExeFile = 1;
                    // The descriptor may have been opened for writing under the plain form. With
                    // this flag false the destructor will not truncate the program file.
                    DocWritable = false;
                }
            }
        }
    } else {
        FileName.clear();
    }

    // Scratch file.
    ScratchHandle = CreateTempFile(ScratchName);
    if (ScratchHandle < 0) {
        StoreError(errno == ENOENT || errno == ENOTDIR ? "一時ﾌｧｲﾙの作成が出来ません。"
                                                        : "一時ﾌｧｲﾙ " + ScratchName + " が開けません。");
        FailOpen();
    }

    if (FileName.empty()) {
        if (DocHandle >= 0) {
            close(DocHandle);
            DocHandle = -1;
        }
        DocWritable = false;
        // A failed open loses its header, while a new container with no path keeps the defaults
        // set by SetDefaults.
        if (!path.empty()) std::memset(Header, 0, sizeof Header);
        return;
    }

    struct stat fst {};
    fstat(DocHandle, &fst);
    uint64_t S = static_cast<uint64_t>(fst.st_size);
    // B is where the container starts in the file. Setting it to the file size means "not found"
    // until a marker scan succeeds, and the check of B against S below then fails the open.
    uint64_t B = form == Plain ? 0 : S;
    bool jpegDone = false;
    auto scanExe = [&] {
        int64_t M = TPFileOpener::MarkerScan(DocHandle, S);
        // The marker block takes 64 bytes, with its last 24 kept in MarkerTail, and the container
        // follows directly. A marker at 100000 has its tail at 100040 and gives B = 100064.
        if (M >= 0 && static_cast<uint64_t>(M) + 64 <= S) {
            uint8_t tail[24] = {};
            PreadAll(DocHandle, tail, 24, static_cast<uint64_t>(M) + 40);
            std::memcpy(MarkerTail, tail, 24);
            MarkerOffset = static_cast<int32_t>(std::min<int64_t>(M, INT32_MAX));
            B = static_cast<uint64_t>(M) + 64;
        }
    };
    if (form == Exe) {
        scanExe();
    } else if (form == Jpeg) {
        if (S < 44) {
            FailOpen();
        } else {
            uint8_t t[44];
            PreadAll(DocHandle, t, 44, S - 44);
            // The trailer ends at the end of the file, or two bytes before it behind FF D9.
            const uint8_t* end = (t[42] == 0xFF && t[43] == 0xD9) ? t + 42 : t + 44;
            int32_t G = static_cast<int32_t>(GetLE32(end - 4));
            int32_t D = static_cast<int32_t>(GetLE32(end - 8));
            // The trailer is a comment segment of 39 bytes: its length field 0x25 is 37 and leaves
            // out the two marker bytes. Its last eight bytes are the start offset of the data and
            // the signature.
            const uint8_t* trailer = end - 39;
            if (G == OldJpegSignature) {
                if (StoreMessage(TStoreMsgKind::Confirm,
                                 "このﾌｧｲﾙを古いﾊﾞｰｼﾞｮﾝ(2004/06/25以前)のJPEG部品ﾌｧｲﾙとして読み込みますか。"))
                    scanExe();
                else
                    FailOpen();
            } else if (G != JpegSignature) {
                // Without a known signature the file is treated like a program and searched for a
                // marker block. If there is none, B stays at the file size and the open fails.
                scanExe();
            } else if (trailer < t || !(trailer[0] == 0xFF && trailer[1] == 0xFE && trailer[2] == 0x00 &&
                                        trailer[3] == 0x25 && std::memcmp(trailer + 4, "Image + Zentorial Data ", 23) == 0)) {
                FailOpen();
            } else {
                // Set even if reading fails, because ReadJpegPart checks header and directory
                // itself and the common path below must not run on its result.
                jpegDone = true;
                if (D < 0) {
                    StoreError("ﾌｧｲﾙ " + FileName + " 読み込みエラー\r" + "読み込み出来ません。");
                    FailOpen();
                } else {
                    TPFileOpener::ReadJpegPart(*this, static_cast<uint64_t>(D), S);
                }
                StoreProgressEnd();
            }
        }
    }

    if (!jpegDone && !FileName.empty()) {
        if (B >= S) {
            FailOpen();
        } else {
            FileM().CachedRead(DocHandle, Header, static_cast<uint32_t>(B), H::Size);
            if (!TPFileOpener::CheckHeader(*this, path)) {
                FailOpen();
            } else {
                int32_t dirOff = static_cast<int32_t>(GetLE32(Header + H::DirOffset));
                uint64_t limit = S - B;
                auto read = [&](uint64_t off, void* out, size_t n) {
                    // Offsets here count from the container's start. CachedRead takes 32-bit file
                    // positions, so a range ending beyond them is refused rather than cut off by
                    // the casts.
                    if (off + n > limit || B + off + n > 0xFFFFFFFFull) return false;
                    FileM().CachedRead(DocHandle, out, static_cast<uint32_t>(B + off), static_cast<uint32_t>(n));
                    return true;
                };
                std::string why;
                // A negative directory offset fails before ReadDirectory can fill in a reason,
                // which is why the message below has a fallback text.
                if (dirOff < 0 || !TPFileOpener::ReadDirectory(*this, read, static_cast<uint64_t>(dirOff), limit,
                                                               static_cast<int64_t>(B), why)) {
                    StoreError(path + "\r読み込みｴﾗｰが発生しました。\r\r" + (why.empty() ? "ﾃﾞｨﾚｸﾄﾘが壊れています。" : why));
                    FailOpen();
                } else {
                    // ReadDirectory adds B to the pieces but leaves the directory's own bounds
                    // relative to the container, so they are turned into file offsets here.
                    DirStart += static_cast<int64_t>(B);
                    DirEnd += static_cast<int64_t>(B);
                    TPFileOpener::RepairOldNames(*this);
                }
            }
        }
    }

    // A file left beside the document by a save that was killed is removed.
    if (!FileName.empty() && !GivenFileName.empty()) RemoveStaleSaveTemps(GivenFileName);

    if (FileName.empty()) {
        // A failed open leaves a usable empty container.
        std::memset(Header, 0, sizeof Header);
        Dir.clear();
        if (DocHandle >= 0) {
            FileM().DropPages(DocHandle, false);
            close(DocHandle);
            DocHandle = -1;
        }
        DocWritable = false;
    }
}

TPFile::~TPFile() {
    FileM().ReleaseFile(this);
    if (DocHandle >= 0) {
        // Pages that could not be written back are dropped too: the descriptor is about to be
        // closed and may be reused for another file.
        if (!FileM().DropPages(DocHandle, true)) FileM().DropPages(DocHandle, false);
        FileM().TakeWriteError(DocHandle);
        // Truncating comes after the pages are written back, since a late write of a page could
        // lengthen the file again.
        if (TruncateOffset >= 0 && DocWritable) {
            if (ftruncate(DocHandle, TruncateOffset) != 0) { /* the file keeps its page padding */ }
        }
        if (close(DocHandle) != 0) StoreError("CloseHandle Err at ~TPFile()");
    }
    if (ScratchHandle >= 0) {
        // Scratch pages are discarded without being written, as the file has no name any more and
        // vanishes on closing.
        FileM().DropPages(ScratchHandle, false);
        FileM().TakeWriteError(ScratchHandle);
        if (close(ScratchHandle) != 0) StoreError("一時ファイルのCloseに失敗しました。");
    }
}

// ---------------------------------------------------------------------------------------------
// Stream administration

std::shared_ptr<TPieceList> TPFile::FindStream(const std::string& name) const {
    // Returns null for an unknown name and leaves the map alone, whereas OpenStream creates an
    // empty stream under it.
    auto it = Dir.find(name);
    return it == Dir.end() ? nullptr : it->second;
}

std::shared_ptr<TPieceList> TPFile::OpenStream(const std::string& name) {
    auto& slot = Dir[name];
    if (!slot) slot = std::make_shared<TPieceList>();
    return slot;
}

std::vector<std::string> TPFile::StreamNames() const {
    std::vector<std::string> v;
    for (auto& e : Dir) v.push_back(e.first);
    return v;
}

void TPFile::ReleaseScratch(TPieceList& list) {
    // A negative length marks a piece in the scratch file, and shifting by 12 turns its offset
    // into a number of 4096-byte blocks: offset 8192 is block 2. Document pieces are left alone.
    // Unused entries at the end of the map are then cut off.
    for (auto& pc : list.Pieces)
        if (pc.Length < 0) ReleaseScratchBlock(BlockMap, pc.Offset >> 12);
    while (!BlockMap.empty() && BlockMap.back() == 0) BlockMap.pop_back();
}

void TPFile::ClearStreamList(TPieceList& list) {
    // The blocks are released first, because the pieces are the record of which blocks the list
    // occupies.
    ReleaseScratch(list);
    list.Pieces.clear();
    list.Changed();
}

void TPFile::RenameStream(const std::string& oldName, const std::string& newName) {
    auto it = Dir.find(oldName);
    if (it == Dir.end()) return;
    if (CompareNoCase(oldName, newName) == 0) {
        // Same name in other letter case: keep the list under the new spelling.
        auto list = it->second;
        // The old entry has to go first: assigning through a key that compares equal would keep
        // the old spelling.
        Dir.erase(it);
        Dir[newName] = list;
        return;
    }
    auto list = it->second;
    Dir.erase(it);
    auto target = Dir.find(newName);
    if (target != Dir.end()) {
        // An existing stream under the new name is overwritten. Emptying its list before the erase
        // returns its scratch blocks and lets others who hold the list see it empty.
        ClearStreamList(*target->second);
        Dir.erase(target);
    }
    Dir[newName] = list;
}

void TPFile::RenameObjStreams(const std::string& oldPath, const std::string& newPath) {
    // "!" covers the part's own streams and "/" those of its descendants. Renaming A to B turns
    // "A!Text" into "B!Text" and "A/C!Text" into "B/C!Text", while "AB!Text" is not touched.
    for (const char* sep : {"!", "/"}) {
        std::string prefix = oldPath + sep;
        // The names are collected first because RenameStream erases and inserts entries, which
        // must not happen while the map is being walked.
        std::vector<std::string> names;
        for (auto& e : Dir)
            if (StartsWithNoCase(e.first, prefix)) names.push_back(e.first);
        for (auto& n : names) RenameStream(n, newPath + sep + n.substr(prefix.size()));
    }
}

void TPFile::DeleteStream(const std::string& name) {
    auto it = Dir.find(name);
    if (it == Dir.end()) return;
    // Erasing the entry alone would leave its scratch blocks marked as used, and other holders of
    // the list would keep the old pieces.
    ClearStreamList(*it->second);
    Dir.erase(it);
}

void TPFile::DeleteObjStreamsByPath(const std::string& path, bool withDescendants) {
    std::vector<std::string> names;
    for (auto& e : Dir)
        if (StartsWithNoCase(e.first, path + "!") || (withDescendants && StartsWithNoCase(e.first, path + "/")))
            names.push_back(e.first);
    for (auto& n : names) DeleteStream(n);
}

void TPFile::DeleteObjStreams(TObj* obj, bool withDescendants) {
    DeleteObjStreamsByPath(obj ? TObj::GetPathName(obj) : std::string(), withDescendants);
    TObj::ReopenDataStreams(obj);
}

void TPFile::AddCacheStream(const std::string& name, int32_t size) {
    // Rounds up to whole 4096-byte pages: 1 gives 4096, 4097 gives 8192, and a negative size
    // counts as 0.
    int64_t rounded = (static_cast<int64_t>(std::max(size, 0)) + 4095) / 4096 * 4096;
    TFileM& fm = FileM();
    fm.CacheBytes += rounded;
    // Runs after the new size is counted but before the stream is listed, so older streams make
    // room and the new one cannot be thrown out by its own arrival.
    if (fm.CacheBytes > fm.CacheLimit) FlushCacheStreams(false);
    CacheStreams.emplace_back(name, static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX)));
}

void TPFile::FlushCacheStreams(bool all) {
    TFileM& fm = FileM();
    auto clear = [&](const std::string& name) {
        // The stream may have been deleted since it was listed, so a missing one is skipped. Only
        // the content goes; the name stays in the directory.
        if (auto list = FindStream(name)) ClearStreamList(*list);
    };
    if (all) {
        for (auto& [name, size] : CacheStreams) {
            clear(name);
            fm.CacheBytes -= size;
        }
        CacheStreams.clear();
        return;
    }
    // Takes the oldest entries first. The byte total is kept in the shared file manager but the
    // list belongs to this container, so the loop also ends when it has nothing left to give up.
    while (fm.CacheBytes > fm.CacheLimit && !CacheStreams.empty()) {
        clear(CacheStreams.front().first);
        fm.CacheBytes -= CacheStreams.front().second;
        CacheStreams.erase(CacheStreams.begin());
    }
}

void TPFile::DropEmptyStreams() {
    if (!RootObj) return;
    TObj::DropImageCachesTree(RootObj);
    bool removed = false;
    for (auto it = Dir.begin(); it != Dir.end();) {
        // A list without pieces counts as empty too, since all_of is true for an empty range.
        // Scratch pieces have negative lengths and therefore count as content.
        bool empty = std::all_of(it->second->Pieces.begin(), it->second->Pieces.end(),
                                 [](const TStreamPiece& p) { return p.Length == 0; });
        if (empty) {
            it = Dir.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    // Parts may still hold lists that are no longer in the directory, so their data streams are
    // opened again, but only if something was removed.
    if (removed) TObj::ReopenDataStreams(RootObj);
}
