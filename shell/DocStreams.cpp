/*
 * Checks, copies and exports the named byte streams of a container through TVFile. An export goes
 * to a temporary file beside the target, is synced and renamed over the target, and the stream is
 * emptied last, so a failure before the rename leaves both the old file and the stream as they
 * were. A null container is accepted and nothing is done.
 */
#include "shell/DocStreams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "model/PFile.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

bool StreamHasData(TPFile* c, const std::string& name) {
    if (!c) return false;
    auto list = c->FindStream(name);
    if (!list) return false;
    // A listed stream whose pieces all have length zero counts as empty.
    for (const auto& p : list->Pieces)
        if (p.Length != 0) return true;
    return false;
}

void CopyStreamData(TPFile* c, const std::string& from, const std::string& to) {
    if (!c) return;
    TVFile src(c, from);
    TVFile dst(c, to);
    src.CopyTo(dst);
}

bool ExportStreamReplacing(TPFile* c, const std::string& name, const std::string& path) {
    if (!c || path.empty() || !StreamHasData(c, name)) return false;
    TVFile v(c, name);
    // The new content goes to a file of our own, created exclusively beside the target (never
    // through a link someone placed at a predictable name), and replaces the target by rename.
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string tmpl = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string temp = buf.data();
    struct stat st {};
    // mkostemp creates the file with mode 0600, so a regular file already at the target hands its
    // permission bits on; failing to do so does not stop the export.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) (void)::fchmod(fd, st.st_mode & 07777);
    bool ok = v.ExportToDescriptor(fd);
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    v.Clear();
    return true;
}
