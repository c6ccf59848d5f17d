#include "parts/connection/LinkLibrary.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QFile>

#include <filesystem>

#include "model/Host.h"
#include "model/MsgBox.h"
#include "platform/ProgramSettings.h"

namespace fs = std::filesystem;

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

bool EndsWithDll(const std::string& name) {
    return name.size() > 4 && Lower(name.substr(name.size() - 4)) == ".dll";
}

std::string Sha256Hex(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The settings key of a library path (paths may hold characters the settings file reserves).
std::string ConsentKey(const std::string& path) {
    return "LinkLibraries/" + Sha256Hex(QByteArray::fromStdString(path));
}

// A file or folder nobody but its owner (the user or root) may change.
bool SafeOwner(const struct stat& st) {
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && !(st.st_mode & (S_IWGRP | S_IWOTH));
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
    const size_t cut = libraryName.find_last_of("/\\");
    std::string base = cut == std::string::npos ? libraryName : libraryName.substr(cut + 1);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
    if (base.empty() || base == "." || base == "..") return {};
    std::string path = folder + "/" + base;
    std::error_code ec;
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

void TLinkLibrary::Keep() {
    Handle = nullptr;
    Entry = nullptr;
}

void TLinkLibrary::Send(TLinkCommandBlock& block) const {
    if (Entry) Entry(&block);
}

// The file is opened once: the checks, the hash and the loader all see the same file, even
// when the name is replaced in between (the loader reads it through the open descriptor).
TLinkLoadResult TLinkLibrary::Load(const std::string& libraryName) {
    Unload();
    LoadDetail.clear();
    FilePath.clear();
    if (libraryName.empty()) return llNoName;
    FilePath = LinkLibraryPath(libraryName);
    if (FilePath.empty()) {
        LoadDetail = "no trusted folder or no file name";
        return llNotTrusted;
    }
    struct stat folderStat {};
    if (::stat(LinkTrustedFolder().c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) ||
        !SafeOwner(folderStat)) {
        LoadDetail = "the trusted folder is missing or others may change it";
        return llNotTrusted;
    }
    const int fd = ::open(FilePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        LoadDetail = "not in the trusted folder";
        return llNotTrusted;
    }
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
        if (!AskYesNo(question)) {
            LoadDetail = "the user did not agree";
            return llRefused;
        }
        StoreLinkConsent(FilePath, hash);
    }
    const std::string viaFd = "/proc/self/fd/" + std::to_string(fd);
    Handle = ::dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Handle) {
        const char* e = ::dlerror();
        LoadDetail = e ? e : "the loader refused it";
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
