// Whole files written beside their target and renamed over it.
#include "model/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>

#include "model/FileUtil.h"
#include "model/PFile.h"

namespace fs = std::filesystem;

void (*SafeWriteStepHook)() = nullptr;

// Signal 0 delivers nothing and only tests whether the process exists. ESRCH alone counts as gone,
// because EPERM means the process runs under another user. Zero and negative ids are turned away
// first, since kill would take them as process groups.
bool ProcessGone(long pid) {
    if (pid <= 0 || pid == long(getpid())) return false;
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

void RemoveStaleWriteTemps(const std::string& target) {
    RemoveStaleSaveTemps(target);
    const fs::path t(target);
    const std::string name = t.filename().string();
    if (name.empty()) return;
    const fs::path dir = t.parent_path().empty() ? fs::path(".") : t.parent_path();
    const std::string prefix = name + ".";
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (entry.size() <= prefix.size() || entry.compare(0, prefix.size(), prefix) != 0) continue;
        // name, ".", the owner's pid, ".tmp" (".tmp.avi" for a movie)
        std::string rest = entry.substr(prefix.size());
        const size_t dot = rest.find('.');
        // For the target "a.png" the entry "a.png.1234.tmp" leaves rest "1234.tmp" and dot 4. At
        // most ten digits pass, which a 64-bit long holds.
        if (dot == 0 || dot == std::string::npos || dot > 10) continue;
        if (rest.find_first_not_of("0123456789") != dot) continue;
        const std::string tail = rest.substr(dot);
        if (tail != ".tmp" && tail != ".tmp.avi") continue;
        if (!ProcessGone(std::stol(rest.substr(0, dot)))) continue;
        struct stat st {};
        // lstat does not follow links, so a link with a matching name fails the regular-file test
        // and stays.
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) continue;
        unlink(it->path().c_str());
    }
}

// A descriptor returned from here must go to EndReplacing, which closes it whether or not the
// write succeeded.
int BeginReplacing(const std::string& target, std::string& temp) {
    RemoveStaleWriteTemps(target);
    const int fd = CreateSiblingTemp(target, temp);
    if (fd >= 0) SafeWriteStep();
    return fd;
}

bool EndReplacing(int fd, const std::string& temp, const std::string& target, bool ok) {
    // Flushed before the rename, so that target does not come to name bytes that a crash could
    // still lose.
    ok = fsync(fd) == 0 && ok;
    if (close(fd) != 0) ok = false;
    // A writer that reopened the path must have left a regular file there.
    struct stat st {};
    if (ok && (lstat(temp.c_str(), &st) != 0 || !S_ISREG(st.st_mode))) ok = false;
    if (ok) SafeWriteStep();
    if (ok && rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The new file is in place by now, so nothing from here on changes the result.
    SyncFolderOf(target);
    SafeWriteStep();
    return true;
}

bool WriteFileReplacing(const std::string& target, const std::function<bool(int fd, const std::string& temp)>& write) {
    std::string temp;
    const int fd = BeginReplacing(target, temp);
    if (fd < 0) return false;
    // write must leave fd open, since EndReplacing still flushes and closes it.
    const bool ok = write(fd, temp);
    return EndReplacing(fd, temp, target, ok);
}

bool WriteBytesReplacing(const std::string& target, const std::string& bytes) {
    return WriteFileReplacing(target, [&](int fd, const std::string&) {
        return PwriteAll(fd, bytes.data(), bytes.size(), 0);
    });
}
