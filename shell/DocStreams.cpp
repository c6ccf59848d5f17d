#include "shell/DocStreams.h"

#include <filesystem>

#include "model/PFile.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

bool StreamHasData(TPFile* c, const std::string& name) {
    if (!c) return false;
    auto list = c->FindStream(name);
    if (!list) return false;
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
    const std::string temp = path + ".new~";
    std::error_code ec;
    if (!v.ExportFile(temp)) {
        fs::remove(temp, ec);
        return false;
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    v.Clear();
    return true;
}
