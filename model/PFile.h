// The document container: one file of named streams with a 4096-byte header and a directory.
// Opened from a plain file, from a program file carrying a document after its marker block, or
// from a JPEG image whose comment segments carry the document.
#pragma once

class TImg;

#include <cstdint>
#include <map>
#include <memory>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TObj;

// A run of stream bytes: length > 0 in the document file, length < 0 in the scratch file,
// 0 an empty piece.
struct TStreamPiece {
    int32_t Offset = 0;
    int32_t Length = 0;
    bool operator==(const TStreamPiece&) const = default;
};

// The pieces of one stream, shared by every view on its name. Version changes on every change,
// so views rebuild their cached offsets whenever another view changed the list.
struct TPieceList {
    std::vector<TStreamPiece> Pieces;
    uint64_t Version = 0;
    void Changed() { ++Version; }
};

struct TNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using TDirectory = std::map<std::string, std::shared_ptr<TPieceList>, TNameLess>;

// Header layout.
// Longest stream name a directory entry may hold, in stored bytes (UTF-16: two per unit); the
// reader refuses a directory with a longer one.
constexpr int MaxStreamNameBytes = 300;

namespace ContainerHeader {
constexpr int Size = 4096;
constexpr int IconSize = 2238;
constexpr int IconDataOffset = 62;      // palette, pixels and mask: 2176 bytes
constexpr int IconDataSize = 2176;
constexpr int Magic = 2254;
constexpr int DirOffset = 2272;
constexpr int DirSize = 2276;
constexpr int HintFontSize = 2297;
constexpr int RunWindowWord = 2316;
constexpr int BackColor = 2320;
constexpr int DocOptionWord = 2324;
constexpr int TextSlots = 2328;
constexpr int Password = 2456;
constexpr int PasswordSize = 32;
} // namespace ContainerHeader

constexpr int32_t CurrentContainerVersion = 970;
extern const char* const ContainerMagic;      // "Zentorial 020970"
// The marker text "**** <<< Zentorial 0200J0 >>> ****" of the program-file form.
std::string ExeMarkerString();
// Temporary folder of the program, and a new unlinked "ZTR" file in it (descriptor or -1).
std::string DefaultTempDir();
int CreateTempFile(std::string& name);

class TPFile {
public:
    // Opens the container at path; an empty path gives a new empty container. After a failed
    // open the container is usable and empty (FileName empty).
    explicit TPFile(const std::string& path);
    ~TPFile();
    TPFile(const TPFile&) = delete;
    TPFile& operator=(const TPFile&) = delete;

    bool IsOpen() const { return !FileName.empty(); }

    // Directory.
    std::shared_ptr<TPieceList> FindStream(const std::string& name) const;
    std::shared_ptr<TPieceList> OpenStream(const std::string& name);   // creates when missing
    bool HasStream(const std::string& name) const { return FindStream(name) != nullptr; }
    std::vector<std::string> StreamNames() const;
    const TDirectory& Directory() const { return Dir; }

    // Stream administration (missing names are ignored).
    void RenameStream(const std::string& oldName, const std::string& newName);
    void RenameObjStreams(const std::string& oldPath, const std::string& newPath);
    void DeleteObjStreams(TObj* obj, bool withDescendants);
    void DeleteObjStreamsByPath(const std::string& objPath, bool withDescendants);
    void DeleteStream(const std::string& name);
    void AddCacheStream(const std::string& name, int32_t size);
    void FlushCacheStreams(bool all);
    void DropEmptyStreams();
    // Header icon from the 2176 bytes (palette, pixels, mask) made by TImg::MakeIconData.
    void SetIconData(const uint8_t* iconData2176);
    // Header icon from the top-left 32 x 32 pixels of a raster.
    void SetIconImage(const TImg& image);

    // Document settings kept in the header.
    uint8_t HintFontSize() const;
    void SetHintFontSize(uint8_t v);
    uint32_t RunWindowWord() const;
    void SetRunWindowWord(uint32_t v);
    uint32_t BackColor() const;
    void SetBackColor(uint32_t v);
    uint32_t DocOptionWord() const;
    void SetDocOptionWord(uint32_t v);
    // Password: stored as a salted hash; clear-text passwords of older files are accepted.
    bool HasPassword() const;
    void SetPassword(const std::string& password);   // empty removes it
    bool CheckPassword(const std::string& typed) const;

    // Releases every scratch block of a piece list (the pieces stay).
    void ReleaseScratch(TPieceList& list);

    // Fields.
    int32_t FileAttributes = 0;
    uint8_t NameRepair = 0;
    uint8_t ReadOnly = 0;
    TObj* RootObj = nullptr;
    std::string GivenFileName;
    std::string FileName;
    uint8_t Header[ContainerHeader::Size] = {};
    int32_t TruncateOffset = -1;
    int DocHandle = -1;
    int ScratchHandle = -1;
    std::vector<uint32_t> BlockMap;
    TDirectory Dir;
    std::vector<std::pair<std::string, int32_t>> CacheStreams;
    std::vector<std::string> ExcludedNames;
    uint8_t IsExeFile = 0;
    int32_t Version = CurrentContainerVersion;
    uint8_t MarkerTail[24] = {};
    int32_t JpegPartLength = -1;
    int32_t MarkerOffset = 0;
    // File extent of the directory read at open (kept intact by the in-place save).
    int64_t DirStart = 0, DirEnd = 0;
    // Document-file pieces the directory on disk refers to. The in-place save never writes into
    // them, even after the streams in memory have let go of them, until a new header is on disk.
    std::vector<TStreamPiece> CommittedPieces;
    // True while the document file is open for writing.
    bool DocWritable = false;
    std::string ScratchName;

private:
    friend struct TPFileOpener;
    void SetDefaults();
    void FailOpen();
    bool OpenScratch(const std::string& failMsgPrefix2 = "");
    void ClearStreamList(TPieceList& list);
};

// True when the program file at path carries a document behind its code (a marker block).
bool ProgramCarriesDocument(const std::string& path);

void WriteHeaderTextSlots(TPFile& f);
std::string ReadHeaderTextSlot(const uint8_t* header, int slot);

// Writes the container at offset base of target. Results: 0 success; -1 the target cannot be
// opened; -2 a replacing save cannot reopen the new file; -3 a write failed or the user
// cancelled (the target is unchanged); in export mode the end of the data + 32.
int32_t SaveContainer(TPFile& f, const std::string& target, bool replace, int32_t base, int32_t exportFlags);
// The file a save to path writes: path itself, or the final target of a symbolic link (a
// relative link counts from the link's folder), so that saving over a link keeps the link.
std::string LinkTarget(const std::string& path);
// Removes temporary files that a save of target left in its folder when its process (named in
// the file name) no longer exists. Files of running saves, and other files, are left alone.
void RemoveStaleSaveTemps(const std::string& target);
// Creates the temporary file a save of target writes (in target's folder, named so that
// RemoveStaleSaveTemps recognises it once its process is gone); its descriptor, or -1 with errno set.
int CreateSiblingTemp(const std::string& target, std::string& name);
// Flushes the folder holding path to disk (after a rename into it).
void SyncFolderOf(const std::string& path);
// Replaces target (the file a link points to) with what write puts into a new temporary file:
// the target changes only when every write, the flush to disk and the rename succeeded.
bool ReplaceFileSafely(const std::string& target, const std::function<bool(int fd)>& write);
// Test seam: when set, called by the in-place save around each flush to disk (step 0 before
// the data and directory are synced, 1 after, 2 before the header is synced, 3 after).
extern void (*InPlaceSaveSyncHook)(int step);
// Updates the document file where it lies: 0 success, 1 failure, 4 success but the file holds
// more than four times the live bytes (make a full save).
int32_t SaveContainerInPlace(TPFile& f);
// Program file (copy of the running program + document) or JPEG part (the image at target
// + document in comment segments). 0 success, 1 program missing, 2 copy failed, 3 target
// cannot be opened, 4 writing the document failed.
int32_t ExportExeOrJpegPart(TPFile& f, const std::string& target, bool jpeg);
// Makes the temporary file work, which holds a JPEG picture, a JPEG part: the document goes
// behind the picture in comment segments, in the same file (no further temporary file), which
// is flushed to disk. The results of ExportExeOrJpegPart; the caller renames or removes work.
int32_t WriteJpegPartBehindImage(TPFile& f, const std::string& work);
// Writes int32 values byte-reversed through the page cache.
void WriteBigEndianInts(int handle, const int32_t* values, uint32_t offset, int byteCount);

// Path of the running program (the file copied by the program-file form); tests may set it.
std::string RunningProgramPath();
void SetRunningProgramPath(const std::string& path);
