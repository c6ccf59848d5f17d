// The JPEG part file (a preview JPEG with the document behind it) and the program file (a copy
// of the running program with the document appended).
#include "export/SaveExeFile.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <vector>

#include "imaging/ImageCodec.h"
#include "model/Colors.h"
#include "model/FileUtil.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "model/VFile.h"

using namespace SaveSteps;

int SaveJpegQuality(uint32_t word) {
    if ((word & 0x10000u) == 0) return -1;
    return std::max(100 - 5 * int(word & 0xFF), 0);
}

std::string DefaultExeFileName() {
    std::filesystem::path prog(RunningProgramPath());
    std::string stem = prog.stem().string();
    size_t cut = stem.find('_');
    if (cut != std::string::npos) stem.resize(cut);
    // The date and time without characters that cannot stand in a file name.
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
    std::filesystem::path out = prog.parent_path() / (stem + "_" + stamp + ".exe");
    return out.string();
}

void PackSamePagesTree(TObj* part) {
    if (!part) return;
    if (TKindImagePages* d = ImagePagesOf(part)) d->PackSamePages(-1);
    for (TObj* c : part->Children)
        if (c) PackSamePagesTree(c);
}

void CompressImages(TObj* part, int quality, std::vector<std::string>& setAside) {
    if (!part) return;
    bool compress = true;
    if (part->KindData && quality == 100 && part->KindData->IsImageCompressed()) compress = false;
    if (compress) TObj::CompressKindImages(part, quality, setAside);
    for (TObj* c : part->Children)
        if (c) CompressImages(c, quality, setAside);
}

int SavePartOrExe(TObj* root, const std::string& fileName, bool asJpegPart, int width, int height) {
    if (!root || !root->Container) {
        ShowErrorBox("Obj Save No PFile");
        return 1;
    }
    TPFile& c = *root->Container;
    const int quality = SaveJpegQuality(c.DocOptionWord());
    const std::string target = fileName.empty() ? DefaultExeFileName() : fileName;
    // A name longer than a folder entry can hold could never be created: said as such.
    if (std::filesystem::path(target).filename().string().size() > NAME_MAX) {
        ShowErrorBox("ﾌｧｲﾙ名が長すぎるため保存出来ません。\r\r" + target + "\r");
        return 1;
    }
    // An existing target is only checked here: it keeps its contents until the new file is
    // complete and renamed over it.
    if (!CanWriteExisting(target)) {
        ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + target + "\r");
        return 1;
    }
    if (!TObj::TreeFitsDocument(root)) return 4;
    ShowProgressText((asJpegPart ? "部品保存中 - " : "実行形式保存中 - ") + root->Name, true);
    SetBusyCursor(nullptr, true);
    ShowProgress("書き込み準備中", -1);
    FlushLiveState(root);

    // The JPEG part is built in a work file next to the target: preview first, then the
    // document behind it; only a complete file replaces the target.
    std::string work;
    if (asJpegPart) {
        work = NewSiblingFile(LinkTarget(target));
        bool ok = !work.empty();
        if (ok) {
            const bool own = width < 1 || height < 1;
            const int w = own ? root->Width : width;
            const int h = own ? root->Height : height;
            TImg preview(std::max(w, 1), std::max(h, 1));
            preview.Fill(0xFF000000u | (ColorToRgb(c.BackColor()) & 0x00FFFFFFu));
            const double sx = own || root->Width == 0 ? 1.0 : double(width) / root->Width;
            const double sy = own || root->Height == 0 ? 1.0 : double(height) / root->Height;
            TObj::Draw(root, root, &preview, root->PageIndex, sx, sy, true);
            ok = SaveJpegFile(preview, work, quality) != 0;
        }
        if (!ok) {
            if (!work.empty()) unlink(work.c_str());
            SetBusyCursor(nullptr, false);
            ShowProgressText("", false);
            ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + target + "\r");
            return 1;
        }
    }

    MainForm().UpdateIfRunning();
    ProcessMessagesGuarded();
    ++App().PaintLockCount;
    try {
        PackSamePagesTree(root);
        c.FlushCacheStreams(true);
        c.DropEmptyStreams();
    } catch (...) {
    }
    std::vector<std::string> setAside;
    if (quality >= 0) CompressImages(root, quality, setAside);
    const bool treeWritten = WriteTreeStream(root, TObj::NumberObjects(root, 0));

    const uint32_t runWord = c.RunWindowWord();
    // The JPEG part is finished inside its work file, the one temporary file of this save.
    int result = !treeWritten ? 4 : asJpegPart ? WriteJpegPartBehindImage(c, work) : ExportExeOrJpegPart(c, target, false);
    c.SetRunWindowWord(runWord);
    if (result == 0 && asJpegPart) {
        // The new file takes the old target's permissions, or the usual ones of a new file.
        struct stat st {};
        mode_t mode;
        if (stat(target.c_str(), &st) == 0) {
            mode = st.st_mode & 07777;
        } else {
            mode_t mask = umask(0);
            umask(mask);
            mode = 0666 & ~mask;
        }
        chmod(work.c_str(), mode);
        if (rename(work.c_str(), LinkTarget(target).c_str()) != 0) result = 3;
    }
    if (result != 0) {
        if (asJpegPart) unlink(work.c_str());
        ShowErrorBox("Exeﾌｧｲﾙの保存エラーが発生しました。");
    }

    RestoreSetAside(c, setAside);
    TObj::ReopenDataStreams(root);
    c.ExcludedNames.clear();
    // Only a file that was written clears the changed mark; after a failure the exit question
    // still offers to save.
    TObj::SetModified(root, result == 0 ? 0 : kAllChanged);
    SetBusyCursor(nullptr, false);
    ShowProgressText("", false);
    --App().PaintLockCount;
    return result;
}

