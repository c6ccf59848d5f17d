#include "model/InstanceLock.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/FileUtil.h"
#include "model/Sha256.h"

struct TInstanceMutex {
    int Fd = -1;
    std::string Path;
};

namespace {
std::mutex gFolderMutex;
std::string gLockFolder;

std::string LockFilePath(const std::string& name) {
    std::string folder = LockFolder();
    if (folder.empty()) return {};
    return folder + "/" + Sha256Hex(name) + ".lock";
}

// Creates the lock file and takes its lock without waiting. Returns null when the lock is held
// elsewhere (busy set) or when the file cannot be made.
TMutexHandle Acquire(const std::string& name, bool& busy) {
    busy = false;
    std::string path = LockFilePath(name);
    if (path.empty()) return nullptr;
    for (int attempt = 0; attempt < 8; ++attempt) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) return nullptr;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            busy = errno == EWOULDBLOCK;
            ::close(fd);
            return nullptr;
        }
        // The holder that released it may have removed the file meanwhile: the lock counts only
        // when the path still names the locked file.
        struct stat a {
        }, b{};
        if (::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
            a.st_ino == b.st_ino) {
            auto* m = new TInstanceMutex;
            m->Fd = fd;
            m->Path = path;
            return m;
        }
        ::close(fd);
    }
    return nullptr;
}

bool IsHeld(const std::string& name) {
    std::string path = LockFilePath(name);
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}
} // namespace

std::string LockFolder() {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    if (gLockFolder.empty()) {
        std::string base = RuntimeFolder();
        if (base.empty()) return {};
        std::string dir = base + "/pictavo-locks";
        ::mkdir(dir.c_str(), 0700);
        struct stat st {};
        if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
        gLockFolder = dir;
    }
    return gLockFolder;
}

void SetLockFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(gFolderMutex);
    gLockFolder = folder;
}

std::string WindowMutexName(uint64_t window) {
    return "Zentorial Window " + std::to_string(window);
}

std::string FileInUseMutexName(const std::string& path) {
    // Linux file names are case-sensitive: the absolute, normalised path names the file.
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    std::string full = ec ? path : p.string();
    return full + " Zentorial (C)Quorvel";
}

bool IsInstanceWindow(uint64_t window) {
    return IsHeld(WindowMutexName(window));
}

TMutexHandle CreateWindowMutex(uint64_t window) {
    bool busy;
    return Acquire(WindowMutexName(window), busy);
}

void ReleaseWindowMutex(TMutexHandle m) {
    if (!m) return;
    // Removing the file while still holding the lock keeps others from locking a stale name.
    ::unlink(m->Path.c_str());
    ::close(m->Fd);
    delete m;
}

bool IsFileInUse(const std::string& path) {
    bool busy;
    TMutexHandle m = Acquire(FileInUseMutexName(path), busy);
    if (!m) return true;
    ReleaseWindowMutex(m);
    return false;
}

TMutexHandle CreateFileInUseMutex(const std::string& path) {
    bool busy;
    return Acquire(FileInUseMutexName(path), busy);
}
