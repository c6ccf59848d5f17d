/*
 * Presents a stream, stored as scattered pieces of two files, as one run of bytes with a position.
 * A piece with positive Length lies in the document file and is only read; a negative one lies in
 * the scratch file and may be overwritten. Reads map the position to a piece through Ends, the
 * table of piece end offsets, while writes redirect document bytes into scratch blocks and then
 * rebuild that table. The typed calls build on Read and WriteRaw. The list's version tells a
 * stream when its table is stale.
 */
#include "model/VFile.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <unistd.h>

#include "model/File.h"
#include "model/PFile.h"
#include "model/StoreMsg.h"
#include "model/StreamText.h"

// A nonzero value makes PutOrdered reverse the bytes of numbers and WriteString use the
// WriteUtf8String form. It is one global for all streams, and the typed reads ignore it.
uint8_t ExportMode = 0;

namespace {
// Has to remain 4096 while offsets are turned into block numbers with >> 12, as in WriteRaw and
// Truncate.
constexpr int32_t BlockSize = 4096;
constexpr int32_t ChunkSize = 65536;
// Exclusive limit: WriteString refuses a text of this many stored bytes or more, and ReadString
// gives an empty string for such a length, so 0xFFFFF bytes is the longest that passes both ways.
constexpr int32_t MaxTextBytes = 0x100000;
// Key constants of the scrambled text form (read only).
constexpr uint8_t ScrambleBase = 0x5A;
constexpr uint8_t ScrambleStep = 0x13;

int32_t Abs32(int32_t v) { return v < 0 ? -v : v; }
int32_t AddSat(int32_t a, int64_t b) {
    int64_t r = static_cast<int64_t>(a) + b;
    if (r > INT32_MAX) return INT32_MAX;
    if (r < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(r);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Scratch block map

int32_t AllocScratchBlock(std::vector<uint32_t>& map) {
    // Gives the lowest free block, one bit per block. With words 0xFFFFFFFF and 0x5 the first word
    // is skipped as full, bit 1 of the second is clear, and the result is 1 * 32 + 1 = 33.
    for (size_t w = 0; w < map.size(); ++w) {
        if (map[w] == 0xFFFFFFFFu) continue;
        for (int i = 0; i < 32; ++i) {
            if (!(map[w] & (1u << i))) {
                map[w] |= 1u << i;
                return static_cast<int32_t>(w * 32 + static_cast<size_t>(i));
            }
        }
    }
    map.push_back(1);
    return static_cast<int32_t>((map.size() - 1) * 32);
}

// Block 33 clears bit 1 of word 1; negative numbers and blocks beyond the map are ignored.
void ReleaseScratchBlock(std::vector<uint32_t>& map, int32_t block) {
    if (block < 0) return;
    size_t w = static_cast<size_t>(block) >> 5;
    if (w < map.size()) map[w] &= ~(1u << (block & 31));
}

// ---------------------------------------------------------------------------------------------
// Life

TVFile::TVFile(TPFile* store, const std::string& name) : File(store) {
    List = store ? store->OpenStream(name) : std::make_shared<TPieceList>();
    EnsureOffsets();
}

TVFile::~TVFile() = default;

// Compares the lists themselves, not their bytes: the result is false once the name leads to
// another list, even one with equal content, and for a stream without a store.
bool TVFile::IsNamed(const std::string& name) const {
    return File && File->FindStream(name) == List;
}

// ---------------------------------------------------------------------------------------------
// Offsets

void TVFile::EnsureOffsets() {
    // Does nothing while the table matches the list. Otherwise Ends[k] becomes the sum of the
    // piece sizes up to and including piece k: lengths 100, -4096 and 50 give 100, 4196 and 4246.
    if (EndsVersion == List->Version && Ends.size() == List->Pieces.size()) return;
    Ends.assign(List->Pieces.size(), 0);
    int64_t c = 0;
    for (size_t k = 0; k < Ends.size(); ++k) {
        c += Abs32(List->Pieces[k].Length);
        Ends[k] = static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
    }
    EndsVersion = List->Version;
}

// Brings Ends up to date after an edit without walking the whole list. Entries before from must
// still be right, since the sum starts at Ends[from - 1], and lengths at to and later must be
// unchanged unless the number of pieces changed.
void TVFile::RebuildOffsets(int from, int to) {
    const auto& P = List->Pieces;
    int count = static_cast<int>(P.size());
    bool resized = static_cast<int>(Ends.size()) != count;
    Ends.resize(static_cast<size_t>(count));
    if (from < 0) from = 0;
    if (resized) to = count;   // later entries moved: recompute them all
    if (to > count) to = count;
    int64_t c = from > 0 && from <= count ? Ends[static_cast<size_t>(from) - 1] : 0;
    int k = from;
    for (; k < to; ++k) {
        c += Abs32(P[static_cast<size_t>(k)].Length);
        Ends[static_cast<size_t>(k)] = static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
    }
    // Past the edited range, an entry that already equals the running sum proves that the later
    // ones are right too, so an overwrite that keeps all lengths stops here at once.
    for (; k < count; ++k) {
        c += Abs32(P[static_cast<size_t>(k)].Length);
        int32_t v = static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
        if (Ends[static_cast<size_t>(k)] == v) break;
        Ends[static_cast<size_t>(k)] = v;
    }
    EndsVersion = List->Version;
}

int32_t TVFile::Size() {
    EnsureOffsets();
    return Ends.empty() ? 0 : Ends.back();
}

// Finds the piece that holds pos, starting at the one found last, so sequential access takes few
// steps. A pos at or past the end gives the last piece, and callers must check for that; an empty
// list gives 0, which is then no valid index.
int TVFile::FindSegment(int32_t pos) {
    EnsureOffsets();
    int count = static_cast<int>(Ends.size());
    if (count <= 1 || pos <= 0) {
        CachedIndex = 0;
        return 0;
    }
    int i = CachedIndex % count;
    if (i < 0) i = 0;
    while (i + 1 < count && pos >= Ends[static_cast<size_t>(i)]) ++i;
    while (i > 0 && pos < Ends[static_cast<size_t>(i) - 1]) --i;
    CachedIndex = i;
    return i;
}

// ---------------------------------------------------------------------------------------------
// Read and write

void TVFile::Read(void* buf, int32_t n) { ReadFrom(buf, n, false); }

void TVFile::PeekRead(void* buf, int32_t n) { ReadFrom(buf, n, true); }

// For a positive n, fills all n bytes and moves Position by n, with zeros for whatever lies
// outside the stream. At Position -3 a read of 10 gives 3 zeros and then the first 7 bytes of the
// stream. peek only selects which TFileM call fetches the data.
void TVFile::ReadFrom(void* buf, int32_t n, bool peek) {
    if (n <= 0) return;
    auto* out = static_cast<uint8_t*>(buf);
    int64_t p = Position;
    Position = AddSat(Position, n);
    int64_t left = n;
    if (p < 0) {   // bytes before the start read as zeros
        int64_t z = std::min<int64_t>(-p, left);
        std::memset(out, 0, static_cast<size_t>(z));
        out += z;
        left -= z;
        p += z;
    }
    EnsureOffsets();
    const auto& P = List->Pieces;
    if (left > 0 && !P.empty()) {
        int k = FindSegment(static_cast<int32_t>(p));
        int64_t c = PieceStart(k);
        for (size_t i = static_cast<size_t>(k); i < P.size() && left > 0; ++i) {
            int64_t e = c + Abs32(P[i].Length);
            if (p < e) {
                int64_t take = std::min<int64_t>(left, e - p);
                int h = P[i].Length > 0 ? File->DocHandle : File->ScratchHandle;
                uint64_t off = static_cast<uint64_t>(static_cast<uint32_t>(P[i].Offset)) + static_cast<uint64_t>(p - c);
                if (h < 0 || off + static_cast<uint64_t>(take) > 0xFFFFFFFFull)
                    std::memset(out, 0, static_cast<size_t>(take));
                else if (peek)
                    FileM().PeekRead(h, out, static_cast<uint32_t>(off), static_cast<uint32_t>(take));
                else
                    FileM().CachedRead(h, out, static_cast<uint32_t>(off), static_cast<uint32_t>(take));
                out += take;
                p += take;
                left -= take;
            }
            c = e;
        }
    }
    if (left > 0) std::memset(out, 0, static_cast<size_t>(left));
}

// Announces a range to the page cache without copying anything out or moving Position. The range
// is clipped to the stream end and passed on piece by piece.
void TVFile::Prefetch(int32_t pos, int32_t n) {
    if (!File) return;
    EnsureOffsets();
    if (n <= 0 || pos < 0) return;
    const auto& P = List->Pieces;
    if (P.empty() || pos >= Ends.back()) return;
    const int64_t stop = std::min<int64_t>(int64_t(pos) + n, Ends.back());
    for (size_t k = size_t(std::upper_bound(Ends.begin(), Ends.end(), pos) - Ends.begin());
         k < P.size() && PieceStart(int(k)) < stop; ++k) {
        const int64_t start = PieceStart(int(k)), from = std::max<int64_t>(start, pos);
        const int64_t to = std::min<int64_t>(Ends[k], stop);
        if (to <= from) continue;
        const int h = P[k].Length > 0 ? File->DocHandle : File->ScratchHandle;
        const uint64_t off = uint64_t(uint32_t(P[k].Offset)) + uint64_t(from - start);
        if (h < 0 || off + uint64_t(to - from) > 0xFFFFFFFFull) continue;
        FileM().Prefetch(h, uint32_t(off), uint32_t(to - from));
    }
}

bool TVFile::CopyLoaded(int32_t pos, int32_t n, void* dest) const {
    return CopyShared(pos, n, dest, false);
}

bool TVFile::ReadShared(int32_t pos, int32_t n, void* dest) const {
    return CopyShared(pos, n, dest, true);
}

// Copies without touching Position, CachedIndex or the offset table, and so fails rather than
// rebuild a stale table; EnsureOffsets must have run since the last change. The whole range has to
// lie inside the stream. After a false result dest may be partly filled.
bool TVFile::CopyShared(int32_t pos, int32_t n, void* dest, bool fromFile) const {
    if (n <= 0) return true;
    if (pos < 0 || !File || EndsVersion != List->Version || Ends.size() != List->Pieces.size()) return false;
    const auto& P = List->Pieces;
    if (P.empty() || int64_t(pos) + n > Ends.back()) return false;
    auto* out = static_cast<uint8_t*>(dest);
    const TFileM& fm = FileM();
    size_t k = size_t(std::upper_bound(Ends.begin(), Ends.end(), pos) - Ends.begin());
    while (n > 0 && k < P.size()) {
        const int64_t start = PieceStart(int(k));
        const int64_t in = int64_t(pos) - start;
        const int64_t len = std::min<int64_t>(Ends[k] - int64_t(pos), n);
        if (len <= 0 || in < 0) {
            ++k;
            continue;
        }
        const int h = P[k].Length > 0 ? File->DocHandle : File->ScratchHandle;
        uint64_t off = uint64_t(uint32_t(P[k].Offset)) + uint64_t(in);
        for (int64_t left = len; left > 0;) {
            const int64_t at = int64_t(off % TFileM::PageSize);
            int64_t chunk = std::min<int64_t>(left, TFileM::PageSize - at);
            if (const uint8_t* page = fm.LoadedPage(h, int32_t(off / TFileM::PageSize))) {
                std::memcpy(out, page + at, size_t(chunk));
            } else {
                // A page the cache does not hold is not changed there: the file holds its bytes.
                // The following pages it does not hold either come in the same read.
                if (!fromFile || h < 0) return false;
                // Extends the read over following pages only while they are not in the cache,
                // since a loaded page may hold changes the file does not have yet.
                while (chunk < left && !fm.LoadedPage(h, int32_t((off + uint64_t(chunk)) / TFileM::PageSize)))
                    chunk = std::min<int64_t>(left, chunk + TFileM::PageSize);
                size_t got = 0;
                while (got < size_t(chunk)) {
                    // pread leaves the descriptor's file offset alone. A short read is continued,
                    // and the end of the file counts as failure because the pieces promise these
                    // bytes.
                    const ssize_t r = pread(h, out + got, size_t(chunk) - got, off_t(off + got));
                    if (r < 0 && errno == EINTR) continue;
                    if (r <= 0) return false;
                    got += size_t(r);
                }
            }
            out += chunk;
            off += uint64_t(chunk);
            left -= chunk;
        }
        pos += int32_t(len);
        n -= int32_t(len);
        ++k;
    }
    return n == 0;
}

// Gives a pointer to cached bytes instead of a copy. got may be less than n, as the run ends where
// the next piece lies elsewhere, so callers must go by got.
const uint8_t* TVFile::Span(int32_t pos, int32_t n, int32_t& got) {
    got = 0;
    if (n <= 0 || pos < 0 || !File) return nullptr;
    EnsureOffsets();
    const auto& P = List->Pieces;
    if (P.empty() || pos >= Ends.back()) return nullptr;
    const int k = FindSegment(pos);
    const int64_t start = PieceStart(k), end = Ends[static_cast<size_t>(k)];
    if (pos < start || pos >= end) return nullptr;
    const int h = P[static_cast<size_t>(k)].Length > 0 ? File->DocHandle : File->ScratchHandle;
    const uint64_t off = static_cast<uint64_t>(static_cast<uint32_t>(P[static_cast<size_t>(k)].Offset)) +
                         static_cast<uint64_t>(pos - start);
    // Pieces that lie one after another in the same file (blocks written in order) are one run.
    int64_t runEnd = end;
    // Scratch pieces at offsets 4096 and 8192 join when the first is 4096 bytes long; with 4000
    // bytes there is a gap and the run ends. The sign test keeps a document piece from joining a
    // scratch piece at a matching offset.
    for (size_t j = static_cast<size_t>(k); j + 1 < P.size() && runEnd - pos < n; ++j) {
        const TStreamPiece& a = P[j];
        const TStreamPiece& b = P[j + 1];
        if ((a.Length > 0) != (b.Length > 0) ||
            static_cast<int64_t>(static_cast<uint32_t>(a.Offset)) + Abs32(a.Length) !=
                static_cast<int64_t>(static_cast<uint32_t>(b.Offset)))
            break;
        runEnd += Abs32(b.Length);
    }
    const int64_t want = std::min<int64_t>(n, runEnd - pos);
    if (h < 0 || off + static_cast<uint64_t>(want) > 0xFFFFFFFFull) return nullptr;
    uint32_t have = 0;
    const uint8_t* p = FileM().CachedSpan(h, static_cast<uint32_t>(off), static_cast<uint32_t>(want), have);
    got = static_cast<int32_t>(have);
    return p;
}

void TVFile::Write(const void* buf, int32_t n) { WriteRaw(buf, n); }

// Writes at Position, replacing what is there and growing the stream past its end. Document bytes
// are copied into scratch blocks first, so the document file is not altered. It relies on each
// scratch piece starting its own 4096-byte block, which is what lets it extend a piece in place
// and free a block by its offset.
void TVFile::WriteRaw(const void* buf, int32_t n) {
    if (n <= 0) return;
    int64_t p = Position;
    Position = AddSat(Position, n);
    // Position has already moved, so a refused write still advances it as a successful one would;
    // no result tells the caller.
    if (p < 0 || !File || File->ScratchHandle < 0) return;   // nowhere to write
    if (p + n > INT32_MAX) return;                              // streams stay below 2 GB
    auto* src = static_cast<const uint8_t*>(buf);
    TFileM& fm = FileM();
    const TBulkWrite bulk(n);
    const int scratch = File->ScratchHandle;
    auto& map = File->BlockMap;
    EnsureOffsets();
    auto& P = List->Pieces;
    size_t countBefore = P.size();
    int first = P.empty() ? 0 : FindSegment(static_cast<int32_t>(p));
    int64_t s = P.empty() ? 0 : PieceStart(first);
    int64_t left = n;
    size_t k = static_cast<size_t>(first);
    uint8_t tmp[BlockSize];
    while (k < P.size() && left > 0) {
        int64_t e = s + Abs32(P[k].Length);
        if (e > p) {
            int64_t kk = p - s;
            int64_t m = 0;
            if (P[k].Length < 0) {
                int32_t L = -P[k].Length;
                // Merge following small scratch pieces into this block while they fit.
                while (k + 1 < P.size() && P[k + 1].Length < 0 && L + (-P[k + 1].Length) < BlockSize) {
                    // With 1000 bytes here, a following 2000 is taken in (3000), but a further
                    // 1096 is not, since the sum must stay below 4096. The block is released
                    // before the erase, while its offset is still at hand.
                    int32_t L2 = -P[k + 1].Length;
                    fm.CachedRead(scratch, tmp, static_cast<uint32_t>(P[k + 1].Offset), static_cast<uint32_t>(L2));
                    fm.CachedWrite(scratch, tmp, static_cast<uint32_t>(P[k].Offset + L), static_cast<uint32_t>(L2));
                    ReleaseScratchBlock(map, P[k + 1].Offset >> 12);
                    P.erase(P.begin() + static_cast<std::ptrdiff_t>(k) + 1);
                    L += L2;
                    P[k].Length = -L;
                }
                e = s + L;
                // Clipped to the bytes the piece already has; growth is left to the append step,
                // reached only after the last piece.
                m = std::min<int64_t>(left, L - kk);
                fm.CachedWrite(scratch, src, static_cast<uint32_t>(P[k].Offset + kk), static_cast<uint32_t>(m));
            } else {
                // Document bytes: copy up to one block of them into a new scratch block.
                int32_t B = AllocScratchBlock(map);
                // Example: 100 bytes written at 5000 into a 10000-byte document piece. g is 4096
                // and m is 100, and the piece becomes 5000 document bytes, 4096 scratch bytes and
                // 904 document bytes.
                int64_t g = std::min<int64_t>(BlockSize, e - p);
                int32_t docOff = static_cast<int32_t>(P[k].Offset + kk);
                int32_t origLen = P[k].Length;
                m = std::min<int64_t>(left, g);
                // A write that covers only part of the copied block needs the old bytes behind it;
                // a full one skips that read.
                if (m < g) {
                    if (File->DocHandle >= 0)
                        fm.CachedRead(File->DocHandle, tmp, static_cast<uint32_t>(docOff), static_cast<uint32_t>(g));
                    else
                        std::memset(tmp, 0, static_cast<size_t>(g));
                }
                std::memcpy(tmp, src, static_cast<size_t>(m));
                fm.CachedWrite(scratch, tmp, static_cast<uint32_t>(B) * BlockSize, static_cast<uint32_t>(g));
                TStreamPiece sp{B * BlockSize, -static_cast<int32_t>(g)};
                if (kk == 0) {
                    P[k] = sp;
                } else {
                    P[k].Length = static_cast<int32_t>(kk);
                    P.insert(P.begin() + static_cast<std::ptrdiff_t>(k) + 1, sp);
                    // Moves on to the scratch piece, so that the step at the loop's end goes to
                    // the tail and not back to the new block.
                    ++k;
                }
                if (p + g < e)
                    P.insert(P.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                             TStreamPiece{static_cast<int32_t>(docOff + g), static_cast<int32_t>(origLen - kk - g)});
                s = p;
                e = p + g;
            }
            p += m;
            src += m;
            left -= m;
            if (left == 0) break;
        }
        s = e;
        ++k;
    }
    if (left > 0) {
        int64_t E = s;   // all pieces walked: the end of the stream
        // Fill a gap before the write with zeros.
        if (E < p) {
            // Example: the stream has 100 bytes in one scratch block and 10 are written at 5000.
            // The block is filled up with 3996 zeros, a new one gets 904, and the 10 bytes then
            // follow in that block.
            if (!P.empty() && P.back().Length < 0 && -P.back().Length < BlockSize) {
                int32_t L = -P.back().Length;
                int64_t ext = std::min<int64_t>(BlockSize - L, p - E);
                std::memset(tmp, 0, static_cast<size_t>(ext));
                fm.CachedWrite(scratch, tmp, static_cast<uint32_t>(P.back().Offset + L), static_cast<uint32_t>(ext));
                P.back().Length = -static_cast<int32_t>(L + ext);
                E += ext;
            }
            std::memset(tmp, 0, BlockSize);
            while (E < p) {
                int64_t c = std::min<int64_t>(BlockSize, p - E);
                int32_t B = AllocScratchBlock(map);
                fm.CachedWrite(scratch, tmp, static_cast<uint32_t>(B) * BlockSize, static_cast<uint32_t>(c));
                P.push_back(TStreamPiece{B * BlockSize, -static_cast<int32_t>(c)});
                E += c;
            }
        }
        // Append: first into the free room of the last scratch block, then into new blocks.
        if (!P.empty() && P.back().Length < 0 && -P.back().Length < BlockSize) {
            // Room beyond the piece's length in its block belongs to no other piece, so the piece
            // grows in place and small appends do not take a block each.
            int32_t L = -P.back().Length;
            int64_t fit = std::min<int64_t>(BlockSize - L, left);
            fm.CachedWrite(scratch, src, static_cast<uint32_t>(P.back().Offset + L), static_cast<uint32_t>(fit));
            P.back().Length = -static_cast<int32_t>(L + fit);
            src += fit;
            left -= fit;
        }
        while (left > 0) {
            int64_t c = std::min<int64_t>(BlockSize, left);
            int32_t B = AllocScratchBlock(map);
            fm.CachedWrite(scratch, src, static_cast<uint32_t>(B) * BlockSize, static_cast<uint32_t>(c));
            P.push_back(TStreamPiece{B * BlockSize, -static_cast<int32_t>(c)});
            src += c;
            left -= c;
        }
    }
    List->Changed();
    int from = first - 1;
    if (P.size() != countBefore)
        RebuildOffsets(from, static_cast<int>(P.size()));
    else
        RebuildOffsets(from, static_cast<int>(k) + 1);
}

// Only shortens: a length at or past the end changes nothing, a negative one counts as 0, and
// Position stays where it was. With piece ends 100, 4196 and 4246, length 200 keeps the first
// piece, cuts the second to 100 bytes and drops the third.
void TVFile::Truncate(int32_t length) {
    if (length < 0) length = 0;
    EnsureOffsets();
    auto& P = List->Pieces;
    if (P.empty() || length >= Ends.back()) return;
    size_t k = 0;
    while (k < P.size() && Ends[k] < length) ++k;
    int32_t start = PieceStart(static_cast<int>(k));
    int32_t newLen = length - start;
    size_t keep = k;
    if (newLen == 0) {
        if (P[k].Length < 0) ReleaseScratchBlock(File->BlockMap, P[k].Offset >> 12);
    } else {
        P[k].Length = P[k].Length < 0 ? -newLen : newLen;
        keep = k + 1;
    }
    for (size_t i = k + 1; i < P.size(); ++i)
        if (P[i].Length < 0) ReleaseScratchBlock(File->BlockMap, P[i].Offset >> 12);
    P.resize(keep);
    List->Changed();
    RebuildOffsets(static_cast<int>(k) - 1, static_cast<int>(P.size()));
}

void TVFile::Clear() {
    // The blocks are released first, while the pieces still name them.
    if (File) File->ReleaseScratch(*List);
    List->Pieces.clear();
    List->Changed();
    Ends.clear();
    EndsVersion = List->Version;
    Position = 0;
    CachedIndex = 0;
}

// Replaces the content of dest and leaves its position at the end, while the position of this
// stream does not move. Two views of the same list keep their bytes, since clearing dest would
// destroy the source.
void TVFile::CopyTo(TVFile& dest) {
    if (dest.List == List) {
        dest.Position = Size();
        return;
    }
    dest.Clear();
    std::vector<TStreamPiece> pieces = List->Pieces;
    std::vector<uint8_t> chunk(ChunkSize);
    for (const auto& pc : pieces) {
        int32_t len = Abs32(pc.Length);
        int h = pc.Length > 0 ? File->DocHandle : File->ScratchHandle;
        for (int32_t done = 0; done < len;) {
            int32_t c = std::min(ChunkSize, len - done);
            if (h < 0)
                std::memset(chunk.data(), 0, static_cast<size_t>(c));
            else
                FileM().CachedRead(h, chunk.data(), static_cast<uint32_t>(pc.Offset + done), static_cast<uint32_t>(c));
            dest.WriteRaw(chunk.data(), c);
            done += c;
        }
    }
}

// Leaves other at its end when the sizes agree, whatever the result, and at its old position when
// they differ; the position of this stream is not used.
bool TVFile::Equals(TVFile& other) {
    int32_t size = Size();
    if (size != other.Size()) return false;
    other.Seek(0);
    std::vector<uint8_t> a(ChunkSize), b(ChunkSize);
    std::vector<TStreamPiece> pieces = List->Pieces;
    bool same = true;
    for (const auto& pc : pieces) {
        int32_t len = Abs32(pc.Length);
        int h = pc.Length > 0 ? File->DocHandle : File->ScratchHandle;
        for (int32_t done = 0; done < len && same;) {
            int32_t c = std::min(ChunkSize, len - done);
            if (h < 0)
                std::memset(a.data(), 0, static_cast<size_t>(c));
            else
                FileM().CachedRead(h, a.data(), static_cast<uint32_t>(pc.Offset + done), static_cast<uint32_t>(c));
            other.Read(b.data(), c);
            if (std::memcmp(a.data(), b.data(), static_cast<size_t>(c)) != 0) same = false;
            done += c;
        }
        if (!same) break;
    }
    other.Seek(size);
    return same;
}

// buf must hold at least Size() bytes, since no length is passed. Position is restored afterwards.
bool TVFile::EqualsBuffer(const void* buf) {
    const auto* q = static_cast<const uint8_t*>(buf);
    int32_t save = Position;
    int32_t size = Size();
    std::vector<uint8_t> a(ChunkSize);
    bool same = true;
    Position = 0;
    for (int32_t done = 0; done < size && same;) {
        int32_t c = std::min(ChunkSize, size - done);
        Read(a.data(), c);
        same = std::memcmp(a.data(), q + done, static_cast<size_t>(c)) == 0;
        done += c;
    }
    Position = save;
    return same;
}

// Writes at the current position and does not clear the stream first, so older bytes past the
// imported ones remain.
bool TVFile::ImportFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> chunk(ChunkSize);
    size_t r;
    while ((r = std::fread(chunk.data(), 1, chunk.size(), f)) > 0) WriteRaw(chunk.data(), static_cast<int32_t>(r));
    std::fclose(f);
    return true;
}

// Written as the documents are: into a temporary file beside path, flushed to disk and renamed
// over path only when complete, so that a failure or a kill at any write leaves the old file.
bool TVFile::ExportFile(const std::string& path) {
    Position = 0;   // also when the file cannot be made
    return ReplaceFileSafely(path, [this](int fd) { return ExportToDescriptor(fd); });
}

bool TVFile::ExportToDescriptor(int fd) {
    Position = 0;
    int32_t size = Size();
    std::vector<uint8_t> chunk(ChunkSize);
    for (int32_t done = 0; done < size;) {
        int32_t c = std::min(ChunkSize, size - done);
        Read(chunk.data(), c);
        for (size_t off = 0; off < static_cast<size_t>(c);) {
            // write may take fewer bytes than asked or be interrupted by a signal, so the loop
            // goes on from what was accepted.
            ssize_t w = ::write(fd, chunk.data() + off, static_cast<size_t>(c) - off);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) return false;
            off += static_cast<size_t>(w);
        }
        done += c;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Typed reads

bool TVFile::ReadBool() { return ReadChar() != 0; }

uint8_t TVFile::ReadChar() {
    uint8_t b = 0;
    Read(&b, 1);
    return b;
}

uint16_t TVFile::ReadWord() {
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

int16_t TVFile::ReadShort() { return static_cast<int16_t>(ReadWord()); }

uint32_t TVFile::ReadUInt() {
    uint8_t b[4];
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

int32_t TVFile::ReadInt() { return static_cast<int32_t>(ReadUInt()); }

int64_t TVFile::ReadInt64() {
    // Two statements fix the order, low half first; in one expression the compiler could call them
    // either way round.
    uint64_t lo = ReadUInt();
    uint64_t hi = ReadUInt();
    return static_cast<int64_t>(lo | (hi << 32));
}

double TVFile::ReadDouble() {
    uint64_t u = static_cast<uint64_t>(ReadInt64());
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}

TRect TVFile::ReadRect() {
    TRect r;
    r.Left = ReadInt();
    r.Top = ReadInt();
    r.Right = ReadInt();
    r.Bottom = ReadInt();
    return r;
}

// A text longer than what is left of the stream is damage: nothing is allocated for it, and the
// position moves past the end as the read would have, so that callers see the overrun.
bool TVFile::TextFits(uint32_t n) {
    const int64_t left = int64_t(Size()) - Position;
    if (int64_t(n) <= left) return true;
    const int64_t to = int64_t(Position) + n;
    Position = to > INT32_MAX ? INT32_MAX : int32_t(to);
    return false;
}

// The first word carries the length and the form: bit 30 marks UTF-16LE, bit 31 the scrambled
// CP932 form, and neither means plain CP932. With a flag, the low 28 bits are the length. A text
// that is too long or runs past the end gives an empty string.
std::string TVFile::ReadString() {
    uint32_t w = ReadUInt();
    if (w & 0x40000000u) {
        uint32_t n = w & 0x0FFFFFFFu;
        if (n == 0 || n >= static_cast<uint32_t>(MaxTextBytes)) return {};
        if (!TextFits(n)) return {};
        std::string bytes(n, '\0');
        Read(bytes.data(), static_cast<int32_t>(n));
        return Utf16LeToUtf8(bytes);
    }
    if (w & 0x80000000u) {
        uint32_t n = w & 0x0FFFFFFFu;
        if (n == 0 || n >= static_cast<uint32_t>(MaxTextBytes)) return {};
        // Depends on the length and on the position just after the length word, so it must be
        // computed before anything moves Position. With n = 2 and Position 4 it is 0xAC, and the
        // two bytes are XORed with 0x99 and 0x86.
        uint8_t key = static_cast<uint8_t>((n & 0xFF) + (static_cast<uint32_t>(Position) & 0xFF) - ScrambleBase);
        if (!TextFits(n)) return {};
        std::string bytes(n, '\0');
        Read(bytes.data(), static_cast<int32_t>(n));
        for (auto& ch : bytes) {
            key = static_cast<uint8_t>(key - ScrambleStep);
            ch = static_cast<char>(static_cast<uint8_t>(ch) ^ key);
        }
        return Cp932ToUtf8(bytes);
    }
    if (w == 0 || w >= static_cast<uint32_t>(MaxTextBytes)) return {};
    if (!TextFits(w)) return {};
    std::string bytes(w, '\0');
    Read(bytes.data(), static_cast<int32_t>(w));
    return Cp932ToUtf8(bytes);
}

// Reads what WriteUtf8String writes: a two-byte length, high byte first, then the bytes, so 01 02
// announces 258 bytes. ReadString does not know this form.
std::string TVFile::ReadUtf8String() {
    uint8_t b[2];
    Read(b, 2);
    size_t n = static_cast<size_t>(b[0]) << 8 | b[1];
    std::string s(n, '\0');
    if (n) Read(s.data(), static_cast<int32_t>(n));
    return s;
}

// ---------------------------------------------------------------------------------------------
// Typed writes

void TVFile::PutOrdered(const uint8_t* le, int n) {
    // Takes up to 8 bytes, low byte first, and reverses them in export mode: 0x12345678 goes out
    // as 78 56 34 12 normally and as 12 34 56 78 for export.
    uint8_t b[8];
    for (int i = 0; i < n; ++i) b[i] = ExportMode ? le[n - 1 - i] : le[i];
    WriteRaw(b, n);
}

void TVFile::WriteBool(bool v) { WriteByte(v ? 1 : 0); }
void TVFile::WriteByte(uint8_t v) { WriteRaw(&v, 1); }

void TVFile::WriteWord(uint16_t v) {
    uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
    PutOrdered(b, 2);
}

void TVFile::WriteShort(int16_t v) { WriteWord(static_cast<uint16_t>(v)); }

void TVFile::WriteUInt(uint32_t v) {
    uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                    static_cast<uint8_t>(v >> 24)};
    PutOrdered(b, 4);
}

void TVFile::WriteInt(int32_t v) { WriteUInt(static_cast<uint32_t>(v)); }

void TVFile::WriteInt64(int64_t v) {
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
    PutOrdered(b, 8);
}

void TVFile::WriteDouble(double d) {
    int64_t v;
    std::memcpy(&v, &d, 8);
    WriteInt64(v);
}

void TVFile::WriteRect(const TRect& r) {
    WriteInt(r.Left);
    WriteInt(r.Top);
    WriteInt(r.Right);
    WriteInt(r.Bottom);
}

bool TVFile::WriteUtf8String(const std::string& text) {
    // The length field has two bytes, so the limit is 65535 bytes of UTF-8, not characters. A
    // longer text writes nothing and sets Refused.
    if (text.size() > 0xFFFF) {
        StoreError("文字列が長すぎるため書き込めません。");
        Refused = true;
        return false;
    }
    uint8_t b[2] = {static_cast<uint8_t>(text.size() >> 8), static_cast<uint8_t>(text.size())};
    WriteRaw(b, 2);
    WriteRaw(text.data(), static_cast<int32_t>(text.size()));
    return true;
}

// Outside export mode, stores a length word and the bytes in a form ReadString expects; the
// scrambled form is never written. False means nothing was written and Refused is set.
bool TVFile::WriteString(const std::string& text) {
    if (ExportMode) return WriteUtf8String(text);
    if (text.empty()) {
        uint8_t z[4] = {0, 0, 0, 0};
        WriteRaw(z, 4);
        return true;
    }
    std::string bytes;
    uint32_t w;
    // CP932 when every character converts and reads back the same, else UTF-16.
    if (Utf8ToCp932(text, bytes) && Cp932ToUtf8(bytes) == text) {
        w = static_cast<uint32_t>(bytes.size());
    } else {
        bytes = Utf8ToUtf16Le(text);
        // Bit 30 tells ReadString to decode UTF-16LE; 4 bytes of text give 0x40000004. The size
        // check below keeps the length clear of the flag bits.
        w = static_cast<uint32_t>(bytes.size()) | 0x40000000u;
    }
    if (bytes.size() >= static_cast<size_t>(MaxTextBytes)) {
        StoreError("文字列が長すぎるため書き込めません。");
        Refused = true;
        return false;
    }
    uint8_t b[4] = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w >> 16),
                    static_cast<uint8_t>(w >> 24)};
    WriteRaw(b, 4);
    WriteRaw(bytes.data(), static_cast<int32_t>(bytes.size()));
    return true;
}
