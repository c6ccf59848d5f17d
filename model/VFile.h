// Named streams: views on one stream of a document container.
//
// A stream is a list of pieces, each a run of bytes in the document file or in the container's
// scratch file (4096-byte blocks). Writing never changes the document file: the affected bytes
// are copied into scratch blocks (copy on write). All file access goes through the page cache.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPFile;
struct TPieceList;

// Set while the applet data file of the HTML export is written: multi-byte writes are
// big-endian and strings are written in the UTF-8 form.
extern uint8_t ExportMode;

// Constructed with braces or parentheses alike (compilers without parenthesised aggregate
// initialisation need the constructor).
struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    constexpr TRect() = default;
    constexpr TRect(int32_t left, int32_t top, int32_t right, int32_t bottom)
        : Left(left), Top(top), Right(right), Bottom(bottom) {}
    bool operator==(const TRect&) const = default;
};

class TVFile {
public:
    // Binds to the stream of that name (names compare case-insensitively); a missing name is
    // created as an empty stream.
    TVFile(TPFile* store, const std::string& name);
    TVFile(TPFile& store, const std::string& name) : TVFile(&store, name) {}
    ~TVFile();
    TVFile(const TVFile&) = delete;
    TVFile& operator=(const TVFile&) = delete;

    // True while the container still maps name to this view's stream.
    bool IsNamed(const std::string& name) const;

    // Position and size.
    void Seek(int32_t pos) { Position = pos; }
    int32_t GetPosition() const { return Position; }
    int32_t Size();

    // Raw transfer. Reads past the end give zeros; writes past the end fill the gap with zeros.
    // Both always advance the position by n.
    void Read(void* buf, int32_t n);
    // As Read, for small scattered reads: file pages that are not cached are read for just
    // these bytes and not kept, so that a few bytes do not load whole pages.
    void PeekRead(void* buf, int32_t n);
    // The bytes from pos in place, without copying: a pointer to them and how many of the n
    // asked for lie there one after another (fewer where a piece or a cache page ends); null
    // with 0 outside the stream. Valid until the next access to the container or its cache.
    const uint8_t* Span(int32_t pos, int32_t n, int32_t& got);
    // Queues the file pages under bytes pos .. pos + n - 1 for the cache's read ahead
    // (TFileM::RunPrefetch); n 0 only makes the offsets current for the two below.
    void Prefetch(int32_t pos, int32_t n);
    // Copies n bytes from pos out of cached file pages without touching the cache (the worker
    // threads may call it while the cache stays put, after Prefetch made the offsets current).
    // False, with dest partly written, when a page is not cached or the stream changed.
    bool CopyLoaded(int32_t pos, int32_t n, void* dest) const;
    // As CopyLoaded, the bytes of pages the cache does not hold read from the file (which holds
    // their current bytes) and left out of the cache.
    bool ReadShared(int32_t pos, int32_t n, void* dest) const;
    void Write(const void* buf, int32_t n);
    void Truncate(int32_t length);
    void Clear();
    void CopyTo(TVFile& dest);
    bool Equals(TVFile& other);
    bool EqualsBuffer(const void* buf);
    // Disk files, in 64 KB chunks. False when the file cannot be opened (or, for export,
    // written completely).
    bool ImportFile(const std::string& path);
    bool ExportFile(const std::string& path);
    // Writes the whole stream to an open descriptor (which stays open); false on a write error.
    bool ExportToDescriptor(int fd);

    // Typed reads (little-endian; zeros past the end).
    void ReadBuf(void* buf, int32_t n) { Read(buf, n); }
    bool ReadBool();
    uint8_t ReadChar();
    uint8_t ReadByte() { return ReadChar(); }
    int16_t ReadShort();
    uint16_t ReadWord();
    uint32_t ReadUInt();
    int32_t ReadInt();
    int64_t ReadInt64();
    double ReadDouble();
    TRect ReadRect();
    // Length-prefixed text: CP932, UTF-16 (bit 30 of the length word) or the scrambled form.
    std::string ReadString();
    // 16-bit big-endian length, UTF-8 bytes.
    std::string ReadUtf8String();

    // Typed writes (big-endian while ExportMode is set, except raw bytes).
    void WriteBuf(const void* buf, int32_t n) { Write(buf, n); }
    void WriteBool(bool v);
    void WriteByte(uint8_t v);
    void WriteChar(uint8_t v) { WriteByte(v); }
    void WriteShort(int16_t v);
    void WriteWord(uint16_t v);
    void WriteUInt(uint32_t v);
    void WriteInt(int32_t v);
    void WriteInt64(int64_t v);
    void WriteDouble(double v);
    void WriteRect(const TRect& r);
    // Writes CP932 when every character converts, else UTF-16 with bit 30 (UTF-8 form while
    // ExportMode is set). A text whose stored form would be 0x100000 bytes or more (65,536 in
    // the UTF-8 form) is refused: nothing is written, an error is shown and false returned.
    bool WriteString(const std::string& text);
    bool WriteUtf8String(const std::string& text);
    // Whether a text was refused through this view: what was written since is out of step
    // and must not be saved.
    bool WriteRefused() const { return Refused; }

    // Used by the container and the savers.
    void RebuildOffsets(int fromPiece, int toPiece);
    // Index of the piece that holds pos, or of a piece before it.
    int FindSegment(int32_t pos);
    TPieceList* Pieces() const { return List.get(); }
    TPFile* Store() const { return File; }

private:
    void EnsureOffsets();
    bool CopyShared(int32_t pos, int32_t n, void* dest, bool fromFile) const;
    void ReadFrom(void* buf, int32_t n, bool peek);
    void WriteRaw(const void* buf, int32_t n);   // no byte reordering
    void PutOrdered(const uint8_t* le, int n);   // little-endian bytes, reversed in ExportMode
    int32_t PieceStart(int k) const { return k > 0 ? Ends[static_cast<size_t>(k) - 1] : 0; }

    std::shared_ptr<TPieceList> List;
    int CachedIndex = 0;
    std::vector<int32_t> Ends;
    uint64_t EndsVersion = ~0ull;
    int32_t Position = 0;
    bool TextFits(uint32_t n);   // see ReadString
    TPFile* File = nullptr;
    bool Refused = false;
};

// Takes the lowest free scratch block of the map.
int32_t AllocScratchBlock(std::vector<uint32_t>& map);
void ReleaseScratchBlock(std::vector<uint32_t>& map, int32_t block);
