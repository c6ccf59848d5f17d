// The main window's save command.
#include <ctime>
#include <cstdio>
#include <filesystem>

#include "model/Host.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/FileCommands.h"
#include "shell/MainForRun.h"
#include "shell/Startup.h"
#include "export/SaveExeFile.h"
#include "model/Obj.h"
#include "model/Progress.h"

// "QVmmdd_hhmm.jpeg" from the local time.
std::string DefaultDocFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "QV%02d%02d_%02d%02d.jpeg", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min);
    return buf;
}

std::string TMainForRunF::SaveDocument() {
    if (AppGlobals().StandaloneBoard || !Root) return {};
    std::string path = App().DocPath;
    if (path.empty() || DocExtension(path) != ".jpeg") {
        TFileDlgRequest r;
        r.save = true;
        r.title = "保存 - 白板データの保存";
        r.filter = "JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg";
        r.defaultExt = "jpeg";
        r.folder = App().UserDataDir;
        r.fileName = DefaultDocFileName();
        path.clear();
        if (!DialogHost().FileDialog(r, path) || path.empty()) return {};
        // The dialog saves JPEG parts only; the start-up opens a document by its extension, so a
        // name typed with another one ("lesson.zen") gets ".jpeg" added, as the filter says.
        std::string ext = std::filesystem::path(path).extension().string();
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (ext != ".jpeg" && ext != ".jpg") {
            if (path.back() == '.') path.pop_back();
            path += ".jpeg";
        }
        App().DocPath = path;
    }
    // A failed write was reported by the store; the caller must not take it for a saved file.
    return SaveRootAsJpegPart(path) == 0 ? path : std::string();
}

int TMainForRunF::SaveRootAsJpegPart(const std::string& path) {
    const std::string label = "ﾌｧｲﾙ保存中 - " + path;
    ShowProgressText(label, false);
    ShowProgress(label, -1);
    BoardHooks().SetSettingsWindowMode(WindowMode);
    BoardHooks().WriteSettingsRecord();
    if (App().BoardMode && QVExeDM().Exists() && QVExeDM().BoardObj() == Root) QVExeDM().SaveDrawLayer(-1);
    const int result = SavePartOrExe(Root, path, true, 0, 0);
    ShowProgressText("", false);
    UpdateCaption();
    return result;
}
