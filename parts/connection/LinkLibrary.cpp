/*
 * Maps a library name to a file in one fixed folder, checks the file, asks the user about contents
 * not yet agreed to and loads it with dlopen. Load drives the chain: LinkLibraryPath, owner and
 * mode checks, SHA-256, stored consent, then the loader, which runs the library's own start-up
 * code. After llLoaded both Handle and Entry are set; after any other result both are null and
 * Send does nothing. Handles given up through Keep go into a process-wide set, which Load consults
 * under its mutex.
 */
#include "parts/connection/LinkLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>
#include <mutex>
#include <set>

#include "model/Host.h"
#include "model/MsgBox.h"
#include "platform/ProgramSettings.h"

namespace fs = std::filesystem;

// Four bytes of padding after Cmd put Ptr at 8, and four after Index put Value at 24. Other
// pointer sizes pass unchecked.
static_assert(sizeof(void*) != 8 || (offsetof(TLinkCommandBlock, Ptr) == 8 &&
                                     offsetof(TLinkCommandBlock, Index) == 16 &&
                                     offsetof(TLinkCommandBlock, Value) == 24 && sizeof(TLinkCommandBlock) == 32),
              "the command block layout that link libraries are built against");

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A bare ".dll" does not count, since nothing would be left before the ".so" that replaces the
// suffix.
bool EndsWithDll(const std::string& name) {
    return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll";
}

std::string Sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The settings key of a library path (paths may hold characters the settings file reserves).
std::string ConsentKey(const std::string& path) {
    // The key hashes the path, not the content, so agreeing to a changed file overwrites the old
    // record.
    return "LinkLibraries/" + Sha256Hex(QByteArray::fromStdString(path));
}

// A file or folder nobody but its owner (the user or root) may change.
bool SafeOwner(const struct stat& st) {
    // Mode 0644 passes; 0664 fails on the group write bit.
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Handles of libraries kept loaded for workers that did not end.
std::mutex& KeptMutex() {
    static std::mutex m;
    return m;
}
std::set<void*>& KeptHandles() {
    static std::set<void*> handles;
    return handles;
}

} // namespace

std::string LinkTrustedFolder() {
    const std::string& data = App().UserDataDir;
    if (data.empty() || data[0] != '/') return {};
    return data + "/接続ライブラリ";
}

std::string LinkLibraryPath(const std::string& libraryName) {
    const std::string folder = LinkTrustedFolder();
    if (folder.empty()) return {};
    // Dropping everything up to the last separator keeps the result inside the folder:
    // "..\x\foo.dll" becomes "foo.dll".
    const size_t cut = libraryName.find_last_of("/\\");
    std::string base = cut == std::string::npos ? libraryName : libraryName.substr(cut + 1);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
    if (base.empty() || base == "." || base == "..") return {};
    std::string path = folder + "/" + base;
    std::error_code ec;
    // "Foo.DLL" becomes "Foo.so" when it is absent. The result need not exist; Load finds that out
    // on opening it.
    if (EndsWithDll(base) && !fs::exists(path, ec)) path = folder + "/" + base.substr(0, base.size() - 4) + ".so";
    return path;
}

bool LinkConsentGiven(const std::string& path, const std::string& hash) {
    return !hash.empty() && platform::ProgramSettingText(ConsentKey(path), "") == path + "|" + hash;
}

void StoreLinkConsent(const std::string& path, const std::string& hash) {
    platform::SetProgramSettingText(ConsentKey(path), path + "|" + hash);
}

TLinkLibrary::~TLinkLibrary() { Unload(); }

void TLinkLibrary::Unload() {
    if (Handle) ::dlclose(Handle);
    Handle = nullptr;
    Entry = nullptr;
}

// Without a dlclose the loader's reference stays, so the code remains mapped.
void TLinkLibrary::Keep() {
    if (Handle) {
        std::lock_guard<std::mutex> lock(KeptMutex());
        KeptHandles().insert(Handle);
    }
    Handle = nullptr;
    Entry = nullptr;
}

void TLinkLibrary::Send(TLinkCommandBlock& block) const {
    if (Entry) Entry(&block);
}

// The file is opened once for the checks and the hash; the loader must then find the same file
// under the path.
TLinkLoadResult TLinkLibrary::Load(const std::string& libraryName) {
    // An earlier library goes first, even if the new one then fails to load.
    Unload();
    LoadDetail.clear();
    FilePath.clear();
    if (libraryName.empty()) return llNoName;
    FilePath = LinkLibraryPath(libraryName);
    if (FilePath.empty()) {
        LoadDetail = "no trusted folder or no file name";
        return llNotTrusted;
    }
    // Whoever may write to the folder could swap the file, so the folder is checked as well.
    struct stat folderStat {};
    if (::stat(LinkTrustedFolder().c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) ||
        !SafeOwner(folderStat)) {
        LoadDetail = "the trusted folder is missing or others may change it";
        return llNotTrusted;
    }
    // O_NOFOLLOW makes the open fail when the last path component is a symbolic link.
    const int fd = ::open(FilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        LoadDetail = "not in the trusted folder";
        return llNotTrusted;
    }
    // Closes fd on every return. Holding it until then keeps the inode number from being reused,
    // which sameFile relies on.
    struct TFd {
        int fd;
        ~TFd() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !SafeOwner(st)) {
        LoadDetail = "not a regular file that only its owner may change";
        return llNotTrusted;
    }
    QFile file;
    // closer owns fd, so QFile must not close it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        LoadDetail = "cannot be read";
        return llNotTrusted;
    }
    QCryptographicHash hasher(QCryptographicHash::Sha256);
    if (!hasher.addData(&file)) {
        LoadDetail = "cannot be read";
        return llNotTrusted;
    }
    file.close();
    const std::string hash = hasher.result().toHex().toStdString();
    if (!LinkConsentGiven(FilePath, hash)) {
        const std::string question = "接続ライブラリ " + FilePath +
                                     " を読み込みます。ライブラリはこのコンピュータの上で自由に動作します。"
                                     "信頼できるライブラリのときだけ「はい」を選んでください。\n(SHA-256: " +
                                     hash + ")";
        // A refusal is not stored, so the next Load asks again.
        if (!AskYesNo(question)) {
            LoadDetail = "the user did not agree";
            return llRefused;
        }
        StoreLinkConsent(FilePath, hash);
    }
    // The loader opens the file by its path; it must still be the file that was checked and
    // hashed, before and after the load.
    const auto sameFile = [&] {
        struct stat now {};
        return ::stat(FilePath.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    };
    if (!sameFile()) {
        LoadDetail = "the file changed while it was checked";
        return llNotTrusted;
    }
    // RTLD_NOW reports missing functions here instead of at a later call; RTLD_LOCAL keeps the
    // entry name, the same in each library, out of the global scope.
    Handle = ::dlopen(FilePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        const char* e = ::dlerror();
        LoadDetail = e ? e : "the loader refused it";
        return llLoadFailed;
    }
    // A library kept for a worker that did not end answers for its path until the program ends,
    // whatever the file now holds: it is not used again.
    bool kept = false;
    {
        std::lock_guard<std::mutex> lock(KeptMutex());
        kept = KeptHandles().count(Handle) != 0;
    }
    if (kept || !sameFile()) {
        // Drops only the reference this dlopen added; a kept library stays mapped.
        Unload();
        LoadDetail = "an earlier copy of the library is still in use";
        return llLoadFailed;
    }
    Entry = reinterpret_cast<TLinkEntry>(::dlsym(Handle, LINK_ENTRY_NAME));
    if (!Entry) {
        Unload();
        LoadDetail = "no " LINK_ENTRY_NAME;
        return llNoEntry;
    }
    return llLoaded;
}
