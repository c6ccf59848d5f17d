// Writing the container: full save, export mode, in-place save, program file and JPEG part.
//
// Every save that makes a new file writes a temporary file in the target's folder, checks
// every write, flushes it to disk and renames it over the target only when it is complete, so
// that a failed or cancelled save leaves the previous file as it was.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "model/File.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/StoreMsg.h"
#include "model/StreamText.h"
#include "model/VFile.h"
#include "model/FileUtil.h"

namespace fs = std::filesystem;
namespace H = ContainerHeader;

namespace {
std::string gProgramPath;

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutBE32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}
void PutLE32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
}

// The temporary files' names start with the target's name, cut to at most kTempNameKeep bytes
// (at a character boundary) so that a target name up to the folder's limit still leaves room for
// the suffix.
constexpr size_t kTempNameKeep = 200;

std::string SaveTempPrefix(const std::string& target) {
    std::string name = fs::path(target).filename().string();
    if (name.size() > kTempNameKeep) {
        size_t cut = kTempNameKeep;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return "." + name + ".pictavo-save-";
}

} // namespace

// A new temporary file next to target (same folder, so that rename replaces atomically), named
// ".<target name>.pictavo-save-<pid>.XXXXXX" so that a file left by a killed save is recognised
// and removed later. It is created with mode 0666, so the system's umask (and a default ACL of
// the folder) applies as to any new file; a file that replaces an existing target takes that
// target's mode instead.
int CreateSiblingTemp(const std::string& target, std::string& name) {
    fs::path t(target);
    fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    RemoveStaleSaveTemps(target);
    const std::string prefix = (dir / SaveTempPrefix(target)).string() + std::to_string(getpid()) + ".";
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += kChars[rd() % (sizeof kChars - 1)];
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            struct stat st {};
            if (stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) fchmod(fd, st.st_mode & 07777);
            return fd;
        }
        if (errno != EEXIST) return -1;
    }
    return -1;
}

void SyncFolderOf(const std::string& path) {
    fs::path dir = fs::path(path).parent_path();
    if (dir.empty()) dir = ".";
    int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (d >= 0) {
        fsync(d);
        close(d);
    }
}

bool ReplaceFileSafely(const std::string& target, const std::function<bool(int fd)>& write) {
    const std::string dest = LinkTarget(target);
    std::string temp;
    const int fd = CreateSiblingTemp(dest, temp);
    if (fd < 0) return false;
    bool ok = write(fd) && fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.c_str(), dest.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(dest);
    return true;
}

namespace {
bool ContainsNoCase(const std::vector<std::string>& list, const std::string& name) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return CompareNoCase(s, name) == 0; });
}

size_t Utf16Units(const std::string& name) { return Utf8ToUtf16Le(name).size() / 2; }

// Whether a directory entry of the name stays within the reader's limit.
bool StreamNameFits(const std::string& name) { return Utf16Units(name) * 2 <= size_t(MaxStreamNameBytes); }

void StreamNameError(const std::string& name) {
    StoreError("ｽﾄﾘｰﾑ名が長すぎるため保存出来ません。\r部品名を短くするか、部品の階層を浅くして下さい。\r\r" + name);
}

struct TWriteItem {
    std::string Name;
    std::shared_ptr<TPieceList> List;
    int64_t Start = 0, Length = 0;
};
} // namespace

std::string LinkTarget(const std::string& path) {
    std::string p = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::error_code ec;
        fs::path to = fs::read_symlink(p, ec);
        if (ec) return p;
        p = to.is_absolute() ? to.string() : (fs::path(p).parent_path() / to).string();
    }
    return p;
}

void RemoveStaleSaveTemps(const std::string& target) {
    fs::path t(target);
    if (t.filename().empty()) return;
    fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string prefix = SaveTempPrefix(target);
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        // prefix, owner's pid, ".", six random characters
        const std::string rest = name.substr(prefix.size());
        const size_t dot = rest.find('.');
        if (dot == 0 || dot == std::string::npos || dot > 10 || rest.size() - dot != 7) continue;
        if (rest.find_first_not_of("0123456789") != dot) continue;
        const long pid = std::stol(rest.substr(0, dot));
        if (pid <= 0 || pid == static_cast<long>(getpid())) continue;
        // Only a file whose owner process is gone; a save running in another process keeps its file.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        unlink(it->path().c_str());
    }
}

std::string RunningProgramPath() {
    if (!gProgramPath.empty()) return gProgramPath;
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

void SetRunningProgramPath(const std::string& path) { gProgramPath = path; }

void WriteBigEndianInts(int handle, const int32_t* values, uint32_t offset, int byteCount) {
    for (int i = 0; i + 4 <= byteCount; i += 4) {
        uint32_t v = static_cast<uint32_t>(values[i / 4]);
        uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                        static_cast<uint8_t>(v)};
        FileM().CachedWrite(handle, b, offset + static_cast<uint32_t>(i), 4);
    }
}

int32_t SaveContainer(TPFile& f, const std::string& target, bool replace, int32_t base, int32_t exportFlags) {
    const bool exportMode = exportFlags != 0;
    const bool jpegPart = f.JpegPartLength >= 0;
    if (base < 0) base = 0;
    if (IsSameFile(target, f.FileName)) replace = true;
    f.FlushCacheStreams(true);
    f.DropEmptyStreams();
    WriteHeaderTextSlots(f);

    // Destination: a new file is always written next to the target and renamed at the end;
    // with a base offset the caller's file (which already holds the bytes before it) is used.
    const bool viaTemp = base == 0;
    std::string dest = target;
    int fd;
    if (viaTemp) {
        fd = CreateSiblingTemp(LinkTarget(target), dest);
    } else {
        fd = open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        StoreError("ﾌｧｲﾙ " + target + " が開けません。");
        return -1;
    }
    auto fail = [&](int32_t result) {
        close(fd);
        if (viaTemp) unlink(dest.c_str());
        StoreProgressEnd();
        return result;
    };

    // Streams to write.
    bool keepBtnImg = (exportFlags & 0xF) != 0;
    // The kinds whose icons an export carries (sound, MIDI and recording parts) draw them with
    // the system colours.
    bool keepSysColor = exportMode && f.RootObj && TreeHasKindFlag(f.RootObj, kfHtmlIcons);
    std::vector<TWriteItem> items;
    for (auto& [name, list] : f.Dir) {
        if (name.empty() || name[0] == ':') continue;
        if (ContainsNoCase(f.ExcludedNames, name)) continue;
        if (exportMode || jpegPart) {
            if (name.find("!Icon") != std::string::npos || list->Pieces.empty()) continue;
            if (CompareNoCase(name, "BtnImgDrawData.0") == 0 && (jpegPart || !keepBtnImg)) continue;
            if (CompareNoCase(name, "IconSysColorData.0") == 0 && (jpegPart || !keepSysColor)) continue;
        }
        items.push_back(TWriteItem{name, list});
    }
    // A name the reader refuses would make the whole file unreadable: nothing is written.
    if (!exportMode)
        for (const auto& it : items)
            if (!StreamNameFits(it.Name)) {
                StreamNameError(it.Name);
                return fail(-4);
            }

    int64_t D = 4;
    for (auto& it : items) D += exportMode ? static_cast<int64_t>(it.Name.size()) + 6 : static_cast<int64_t>(Utf16Units(it.Name)) * 2 + 16;
    std::memcpy(f.Header + H::Magic, ContainerMagic, 16);
    f.Version = CurrentContainerVersion;
    PutLE32(f.Header + H::DirOffset, H::Size);
    PutLE32(f.Header + H::DirSize, static_cast<uint32_t>(D));

    // Data.
    const int64_t dataStart = exportMode ? D : H::Size + D;
    uint64_t pos = static_cast<uint64_t>(base) + static_cast<uint64_t>(dataStart);
    std::vector<uint8_t> chunk(524288);
    int count = static_cast<int>(items.size());
    for (int i = 0; i < count; ++i) {
        if (StoreProgress("保存ﾃﾞｰﾀ作成中", count ? i * 100 / count : 0)) return fail(-3);
        TWriteItem& it = items[static_cast<size_t>(i)];
        it.Start = static_cast<int64_t>(pos) - base;
        if (it.Name.find('*') == std::string::npos) {
            for (const auto& pc : it.List->Pieces) {
                int64_t len = pc.Length < 0 ? -static_cast<int64_t>(pc.Length) : pc.Length;
                int h = pc.Length > 0 ? f.DocHandle : f.ScratchHandle;
                for (int64_t done = 0; done < len;) {
                    size_t c = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(chunk.size()), len - done));
                    if (h < 0)
                        std::memset(chunk.data(), 0, c);
                    else
                        FileM().CachedRead(h, chunk.data(), static_cast<uint32_t>(pc.Offset + done), static_cast<uint32_t>(c));
                    if (!PwriteAll(fd, chunk.data(), c, pos)) {
                        StoreError("書き込みエラーが発生しました。 \r" + target);
                        return fail(-3);
                    }
                    pos += c;
                    done += static_cast<int64_t>(c);
                }
            }
        }
        it.Length = static_cast<int64_t>(pos) - base - it.Start;
        if (static_cast<int64_t>(pos) > INT32_MAX) {
            StoreError("ﾌｧｲﾙが大きすぎます");
            return fail(-3);
        }
    }
    const int64_t E = static_cast<int64_t>(pos) - base;

    // Header and directory.
    std::string dir;
    if (exportMode) {
        PutBE32(dir, static_cast<uint32_t>(items.size()));
        for (auto& it : items) {
            size_t n = std::min<size_t>(it.Name.size(), 0xFFFF);
            dir += static_cast<char>(n >> 8);
            dir += static_cast<char>(n & 0xFF);
            dir.append(it.Name, 0, n);
            PutBE32(dir, static_cast<uint32_t>(it.Length));
        }
    } else {
        dir.assign(reinterpret_cast<const char*>(f.Header), H::Size);
        PutLE32(dir, static_cast<uint32_t>(items.size()));
        for (auto& it : items) {
            std::string u16 = Utf8ToUtf16Le(it.Name);
            PutLE32(dir, static_cast<uint32_t>(-static_cast<int32_t>(u16.size())));
            dir += u16;
            PutLE32(dir, 8);
            PutLE32(dir, static_cast<uint32_t>(it.Start));
            PutLE32(dir, static_cast<uint32_t>(it.Length));
        }
    }
    StoreProgress("保存ﾃﾞｰﾀ作成中", 50);
    if (!PwriteAll(fd, dir.data(), dir.size(), static_cast<uint64_t>(base))) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return fail(-3);
    }
    if (jpegPart && ftruncate(fd, static_cast<off_t>(base + E)) != 0) return fail(-3);
    if (fsync(fd) != 0) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return fail(-3);
    }
    StoreProgress("保存ﾃﾞｰﾀ作成中", 100);
    StoreProgressEnd();

    if (!viaTemp) {
        if (close(fd) != 0) StoreError("CloseHandel Err");
        return exportMode ? static_cast<int32_t>(E + 32) : 0;
    }

    if (!replace) {
        close(fd);
        if (rename(dest.c_str(), LinkTarget(target).c_str()) != 0) {
            StoreError("MoveFile Err " + dest + " To " + target);
            unlink(dest.c_str());
            return -3;
        }
        SyncFolderOf(LinkTarget(target));
        f.ReadOnly = 0;
        return exportMode ? static_cast<int32_t>(E + 32) : 0;
    }

    // Replacing save: keep the bytes of streams that were not written (":" names, excluded
    // names) in memory, since their pieces point into the old file or into released blocks.
    std::vector<std::pair<std::shared_ptr<TPieceList>, std::string>> kept;
    for (auto& [name, list] : f.Dir) {
        const auto& entry = list;
        bool written = std::any_of(items.begin(), items.end(), [&](const TWriteItem& it) { return it.List == entry; });
        if (written || list->Pieces.empty()) continue;
        TVFile v(f, name);
        std::string bytes(static_cast<size_t>(v.Size()), '\0');
        v.Read(bytes.data(), static_cast<int32_t>(bytes.size()));
        kept.emplace_back(list, std::move(bytes));
    }

    close(fd);
    if (rename(dest.c_str(), LinkTarget(target).c_str()) != 0) {
        StoreError("MoveFile Err " + dest + " To " + target);
        unlink(dest.c_str());
        return -3;
    }
    SyncFolderOf(LinkTarget(target));

    if (f.DocHandle >= 0) {
        FileM().DropPages(f.DocHandle, false);
        if (close(f.DocHandle) != 0) StoreError("CloseHandel Err");
        f.DocHandle = -1;
    }
    FileM().DropPages(f.ScratchHandle, false);
    f.BlockMap.clear();
    if (f.ScratchHandle >= 0 && ftruncate(f.ScratchHandle, 0) != 0) { /* the scratch file keeps its old size */ }

    int nfd = open(target.c_str(), O_RDWR | O_CLOEXEC);
    if (nfd < 0) {
        StoreError("ﾌｧｲﾙ " + target + " が開けません。");
        f.FileName.clear();
        f.DocWritable = false;
        return -2;
    }
    f.DocHandle = nfd;
    f.DocWritable = true;
    f.FileName = target;
    f.IsExeFile = 0;
    f.MarkerOffset = 0;
    std::memset(f.MarkerTail, 0, sizeof f.MarkerTail);
    f.TruncateOffset = static_cast<int32_t>(E);
    f.DirStart = H::Size;
    f.DirEnd = H::Size + D;
    f.CommittedPieces.clear();
    for (auto& it : items) {
        it.List->Pieces.assign(1, TStreamPiece{it.Length ? static_cast<int32_t>(it.Start) : 0, static_cast<int32_t>(it.Length)});
        if (it.Length > 0) f.CommittedPieces.push_back(it.List->Pieces[0]);
        it.List->Changed();
    }
    for (auto& [list, bytes] : kept) {
        list->Pieces.clear();
        list->Changed();
        for (auto& [name, l] : f.Dir) {
            if (l != list) continue;
            TVFile v(f, name);
            v.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
            break;
        }
    }
    f.ReadOnly = 0;
    return 0;
}

void (*InPlaceSaveSyncHook)(int step) = nullptr;

int32_t SaveContainerInPlace(TPFile& f) {
    if (f.DocHandle < 0 || f.FileName.empty() || f.IsExeFile || f.MarkerOffset != 0) return 1;
    // A JPEG part is read from an unlinked copy of its data: there is no file to update.
    struct stat dst {};
    if (fstat(f.DocHandle, &dst) != 0 || dst.st_nlink == 0) return 1;
    if (!f.DocWritable) {
        int fd = open(f.FileName.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            StoreError("ﾌｧｲﾙ " + f.FileName + " が開けません。");
            return 1;
        }
        FileM().DropPages(f.DocHandle, false);
        close(f.DocHandle);
        f.DocHandle = fd;
        f.DocWritable = true;
    }
    WriteHeaderTextSlots(f);
    f.FlushCacheStreams(true);
    f.DropEmptyStreams();

    for (const auto& entry : f.Dir)
        if (!StreamNameFits(entry.first)) {
            StreamNameError(entry.first);
            return 1;
        }

    constexpr int32_t MaxBlocks = 524288;
    // The block map, zero as the system gives it: only the pages of it that the file's blocks
    // and the searches for free ones reach are ever touched (clearing all 512 KB of it made a
    // quick save straight after opening fault it in whole).
    struct TFree {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    const std::unique_ptr<uint8_t[], TFree> usedMap(static_cast<uint8_t*>(std::calloc(MaxBlocks, 1)));
    if (!usedMap) {
        StoreError("メモリが足りません。");
        return 1;
    }
    uint8_t* const used = usedMap.get();
    used[0] = 1;
    int64_t T = 0;
    auto mark = [&](int64_t from, int64_t to) {   // bytes [from, to)
        if (to <= from) return;
        for (int64_t b = from / 4096; b <= (to - 1) / 4096 && b < MaxBlocks; ++b) used[static_cast<size_t>(b)] = 1;
    };
    for (auto& [name, list] : f.Dir)
        for (auto& pc : list->Pieces) {
            T += pc.Length < 0 ? -static_cast<int64_t>(pc.Length) : pc.Length;
            if (pc.Length > 0) mark(pc.Offset, static_cast<int64_t>(pc.Offset) + pc.Length);
        }
    // The directory on disk, and every block it refers to, stay valid until the new header is
    // written: a stream deleted or rewritten since the last save still owns its old blocks there.
    mark(f.DirStart, f.DirEnd);
    for (const auto& pc : f.CommittedPieces)
        if (pc.Length > 0) mark(pc.Offset, static_cast<int64_t>(pc.Offset) + pc.Length);

    // Place every scratch piece in a free block (next fit). The piece lists change only when
    // the whole save succeeded.
    struct TMove {
        TStreamPiece* Piece;
        int32_t NewOffset;
        TPieceList* List;
    };
    std::vector<TMove> moves;
    int32_t cursor = 0;
    int count = static_cast<int>(f.Dir.size()), i = 0;
    uint8_t block[4096];
    for (auto& [name, list] : f.Dir) {
        StoreProgress("書き込み中", count ? i * 50 / count : 0);
        ++i;
        for (auto& pc : list->Pieces) {
            if (pc.Length >= 0) continue;
            while (cursor < MaxBlocks && used[static_cast<size_t>(cursor)]) ++cursor;
            if (cursor >= MaxBlocks) {
                StoreProgressEnd();
                StoreError("ﾌｧｲﾙが大きすぎます");
                return 1;
            }
            used[static_cast<size_t>(cursor)] = 1;
            int32_t len = -pc.Length;
            FileM().CachedRead(f.ScratchHandle, block, static_cast<uint32_t>(pc.Offset), static_cast<uint32_t>(len));
            FileM().CachedWrite(f.DocHandle, block, static_cast<uint32_t>(cursor) * 4096u, static_cast<uint32_t>(len));
            moves.push_back(TMove{&pc, cursor * 4096, &*list});
        }
    }
    // Directory with the new piece offsets; it goes into the first run of free blocks that holds
    // it, so that repeated saves reuse the space of the directories and pieces the file no
    // longer refers to instead of growing the file.
    std::string dir;
    PutLE32(dir, static_cast<uint32_t>(f.Dir.size()));
    size_t mi = 0;
    i = 0;
    for (auto& [name, list] : f.Dir) {
        StoreProgress("書き込み中", count ? 50 + i * 50 / count : 50);
        ++i;
        std::string u16 = Utf8ToUtf16Le(name);
        PutLE32(dir, static_cast<uint32_t>(-static_cast<int32_t>(u16.size())));
        dir += u16;
        PutLE32(dir, static_cast<uint32_t>(list->Pieces.size() * 8));
        for (auto& pc : list->Pieces) {
            if (pc.Length < 0) {
                PutLE32(dir, static_cast<uint32_t>(moves[mi++].NewOffset));
                PutLE32(dir, static_cast<uint32_t>(-pc.Length));
            } else {
                PutLE32(dir, static_cast<uint32_t>(pc.Offset));
                PutLE32(dir, static_cast<uint32_t>(pc.Length));
            }
        }
    }
    const int32_t dirBlocks = static_cast<int32_t>((dir.size() + 4095) / 4096);
    int32_t dirBlock = 1;
    for (int32_t run = 0; dirBlock + run < MaxBlocks && run < dirBlocks;) {
        if (used[static_cast<size_t>(dirBlock + run)]) {
            dirBlock += run + 1;
            run = 0;
        } else {
            ++run;
        }
    }
    const int64_t dirOffset = static_cast<int64_t>(dirBlock) * 4096;
    const int64_t dirEnd = dirOffset + static_cast<int64_t>(dir.size());
    // The file ends behind the last byte the new directory refers to; what lies further (old
    // directories and pieces) is cut once the new header is on disk.
    int64_t end = std::max<int64_t>(dirEnd, H::Size);
    for (auto& [name, list] : f.Dir)
        for (auto& pc : list->Pieces)
            if (pc.Length > 0) end = std::max<int64_t>(end, static_cast<int64_t>(pc.Offset) + pc.Length);
    for (const auto& m : moves) end = std::max<int64_t>(end, static_cast<int64_t>(m.NewOffset) - m.Piece->Length);
    if (dirBlock + dirBlocks > MaxBlocks || end > INT32_MAX) {
        StoreProgressEnd();
        StoreError("ﾌｧｲﾙが大きすぎます");
        return 1;
    }
    FileM().CachedWrite(f.DocHandle, dir.data(), static_cast<uint32_t>(dirOffset), static_cast<uint32_t>(dir.size()));
    // Blocks and directory reach the disk before the header points at them.
    if (InPlaceSaveSyncHook) InPlaceSaveSyncHook(0);
    if (!FileM().FlushFile(f.DocHandle) || fsync(f.DocHandle) != 0) {
        FileM().TakeWriteError(f.DocHandle);
        StoreProgressEnd();
        StoreError("書き込みエラーが発生しました。 \r" + f.FileName);
        return 1;
    }
    uint8_t header[H::Size];
    std::memcpy(header, f.Header, H::Size);
    PutLE32(header + H::DirOffset, static_cast<uint32_t>(dirOffset));
    PutLE32(header + H::DirSize, static_cast<uint32_t>(dir.size()));
    std::memcpy(header + H::Magic, ContainerMagic, 16);
    if (InPlaceSaveSyncHook) InPlaceSaveSyncHook(1);
    FileM().CachedWrite(f.DocHandle, header, 0, H::Size);
    if (InPlaceSaveSyncHook) InPlaceSaveSyncHook(2);
    if (!FileM().FlushFile(f.DocHandle) || fsync(f.DocHandle) != 0) {
        FileM().TakeWriteError(f.DocHandle);
        StoreProgressEnd();
        StoreError("書き込みエラーが発生しました。 \r" + f.FileName);
        return 1;
    }
    if (InPlaceSaveSyncHook) InPlaceSaveSyncHook(3);
    std::memcpy(f.Header, header, H::Size);
    f.Version = CurrentContainerVersion;
    // Every write went through the cache, so the pages before the new end hold the file's bytes
    // and stay for the next reads (the next frame, the next save's icon); from the page the file
    // is cut in on they go.
    FileM().DropPages(f.DocHandle, true, static_cast<int32_t>(end / TFileM::PageSize));
    if (ftruncate(f.DocHandle, static_cast<off_t>(end)) != 0) { /* cut again at close */ }
    f.TruncateOffset = static_cast<int32_t>(end);
    f.DirStart = dirOffset;
    f.DirEnd = dirEnd;
    for (auto& m : moves) {
        ReleaseScratchBlock(f.BlockMap, m.Piece->Offset >> 12);
        m.Piece->Length = -m.Piece->Length;
        m.Piece->Offset = m.NewOffset;
    }
    f.CommittedPieces.clear();
    for (auto& [name, list] : f.Dir)
        for (const auto& pc : list->Pieces)
            if (pc.Length > 0) f.CommittedPieces.push_back(pc);
    // Only the streams whose pieces moved changed; the others keep their version, so that what
    // was decoded from them stays valid across the save.
    for (auto& m : moves) m.List->Changed();
    StoreProgressEnd();
    return 4 * T < end ? 4 : 0;
}

namespace {
int32_t ExportExe(TPFile& f, const std::string& target) {
    const std::string prog = RunningProgramPath();
    std::string temp;
    int fd = CreateSiblingTemp(LinkTarget(target), temp);
    if (fd < 0) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return 3;
    }
    auto fail = [&](int32_t r) {
        close(fd);
        unlink(temp.c_str());
        return r;
    };
    int src = open(prog.c_str(), O_RDONLY | O_CLOEXEC);
    if (src < 0) {
        StoreError("EXEﾌｧｲﾙ作成が出来ません。\r" + prog + "が見つかりません。");
        return fail(1);
    }
    struct stat st {};
    fstat(src, &st);
    uint64_t copyLen = static_cast<uint64_t>(st.st_size);
    // The running program carries the open document: copy only the program before its marker.
    if (App().IsRunning && App().OpenDocFileName == prog) {
        for (TPFile* other : FileM().OpenFiles()) {
            if (other->FileName == prog && other->MarkerOffset > 0) {
                copyLen = std::min<uint64_t>(copyLen, static_cast<uint64_t>(other->MarkerOffset));
                std::memcpy(f.MarkerTail, other->MarkerTail, sizeof f.MarkerTail);
                break;
            }
        }
    } else {
        std::memset(f.MarkerTail, 0, 4);   // no icon offset in our executables
    }
    std::vector<uint8_t> chunk(1 << 20);
    bool ok = true;
    for (uint64_t done = 0; done < copyLen && ok;) {
        size_t c = static_cast<size_t>(std::min<uint64_t>(chunk.size(), copyLen - done));
        ok = PreadAll(src, chunk.data(), c, done) && PwriteAll(fd, chunk.data(), c, done);
        done += c;
    }
    close(src);
    if (!ok) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return fail(2);
    }
    uint64_t S = copyLen;
    uint8_t zeros[64] = {};
    if (S % 16384 + 64 >= 16384) {
        if (!PwriteAll(fd, zeros, 64, S)) return fail(2);
        S += 64;
    }
    if (S + 64 > INT32_MAX) {
        StoreError("ﾌｧｲﾙが大きすぎます");
        return fail(2);
    }
    uint8_t markerBlock[64] = {};
    std::string marker = ExeMarkerString();
    std::memcpy(markerBlock, marker.data(), marker.size());
    std::memcpy(markerBlock + 40, f.MarkerTail, 24);
    if (!PwriteAll(fd, markerBlock, 64, S)) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return fail(2);
    }
    int32_t r = SaveContainer(f, temp, false, static_cast<int32_t>(S + 64), 0);
    if (r != 0) return fail(4);
    uint32_t iconOffset = static_cast<uint32_t>(f.MarkerTail[0]) | (static_cast<uint32_t>(f.MarkerTail[1]) << 8) |
                          (static_cast<uint32_t>(f.MarkerTail[2]) << 16) | (static_cast<uint32_t>(f.MarkerTail[3]) << 24);
    if (iconOffset != 0 && static_cast<uint64_t>(iconOffset) + H::IconDataSize <= S) {
        if (!PwriteAll(fd, f.Header + H::IconDataOffset, H::IconDataSize, iconOffset)) return fail(2);
    }
    fchmod(fd, (st.st_mode & 0777) | S_IRUSR | S_IWUSR);
    if (fsync(fd) != 0) return fail(2);
    close(fd);
    if (rename(temp.c_str(), LinkTarget(target).c_str()) != 0) {
        StoreError("MoveFile Err " + temp + " To " + target);
        unlink(temp.c_str());
        return 2;
    }
    SyncFolderOf(LinkTarget(target));
    return 0;
}

// Copies the picture at target into a temporary file beside it, puts the document behind it
// there and renames the result over target.
int32_t ExportJpegPart(TPFile& f, const std::string& target) {
    int in = OpenRegularFile(target, O_RDONLY);
    if (in < 0) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return 3;
    }
    struct stat st {};
    const bool sized = fstat(in, &st) == 0;
    uint64_t C = sized ? static_cast<uint64_t>(st.st_size) : 0;
    // The picture's size is checked before anything is allocated for it.
    bool ok = sized && C < INT32_MAX;
    std::string image;
    if (ok) {
        image.assign(static_cast<size_t>(C), '\0');
        ok = PreadAll(in, image.data(), image.size(), 0);
    }
    close(in);
    if (!ok) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return 3;
    }
    std::string work;
    int wfd = CreateSiblingTemp(LinkTarget(target), work);
    if (wfd < 0) {
        StoreError("書き込みエラーが発生しました。 \r" + target);
        return 3;
    }
    ok = PwriteAll(wfd, image.data(), image.size(), 0);
    fchmod(wfd, st.st_mode & 0777);
    close(wfd);
    const int32_t r = ok ? WriteJpegPartBehindImage(f, work) : 3;
    if (r != 0) {
        unlink(work.c_str());
        if (!ok) StoreError("書き込みエラーが発生しました。 \r" + target);
        return r;
    }
    if (rename(work.c_str(), LinkTarget(target).c_str()) != 0) {
        StoreError("MoveFile Err " + work + " To " + target);
        unlink(work.c_str());
        return 3;
    }
    SyncFolderOf(LinkTarget(target));
    return 0;
}
} // namespace

int32_t WriteJpegPartBehindImage(TPFile& f, const std::string& work) {
    int fd = OpenRegularFile(work, O_RDWR);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_size) >= INT32_MAX) {
        if (fd >= 0) close(fd);
        StoreError("書き込みエラーが発生しました。 \r" + work);
        return 3;
    }
    close(fd);
    const uint64_t C = static_cast<uint64_t>(st.st_size);
    // The container is written behind the picture first, then read back and split into
    // comment segments that replace it in the same file.
    f.JpegPartLength = static_cast<int32_t>(C);
    const int32_t r = SaveContainer(f, work, false, static_cast<int32_t>(C), 0);
    f.JpegPartLength = -1;
    if (r != 0) return 4;
    fd = OpenRegularFile(work, O_RDWR);
    std::string image, container;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) >= C;
    if (ok) {
        image.resize(static_cast<size_t>(C));
        container.resize(static_cast<size_t>(static_cast<uint64_t>(st.st_size) - C));
        ok = PreadAll(fd, image.data(), image.size(), 0) && PreadAll(fd, container.data(), container.size(), C);
    }
    if (!ok) {
        if (fd >= 0) close(fd);
        return 4;
    }

    // Image, then the container in comment segments of 28,672 data bytes, then the trailer.
    std::string out = std::move(image);
    out.reserve(out.size() + container.size() * 2 + 64);
    const size_t total = container.size();
    for (size_t p = 0; p < total; p += 0x7000) {
        size_t n = std::min<size_t>(0x7000, total - p);
        std::string seg;
        for (size_t i = 0; i < n; ++i) {
            seg += container[p + i];
            if (static_cast<uint8_t>(container[p + i]) == 0xFF) seg += '\0';
        }
        size_t L = seg.size() + 2;
        out += '\xFF';
        out += '\xFE';
        out += static_cast<char>(L >> 8);
        out += static_cast<char>(L & 0xFF);
        out += seg;
        StoreProgress("JPEGﾌｧｲﾙ保存中", static_cast<int>(p / (total / 80 + 1)));
    }
    out += std::string("\xFF\xFE\x00\x25", 4);
    out += "Image + Zentorial Data 5.70";
    PutLE32(out, static_cast<uint32_t>(C));
    PutLE32(out, 0x33CCA55Au);
    StoreProgressEnd();
    ok = PwriteAll(fd, out.data(), out.size(), 0) && ftruncate(fd, static_cast<off_t>(out.size())) == 0 &&
         fsync(fd) == 0;
    if (close(fd) != 0) ok = false;
    if (!ok) {
        StoreError("書き込みエラーが発生しました。 \r" + work);
        return 3;
    }
    return 0;
}

int32_t ExportExeOrJpegPart(TPFile& f, const std::string& target, bool jpeg) {
    return jpeg ? ExportJpegPart(f, target) : ExportExe(f, target);
}
