// Saving documents as plain container files, the pre-order numbering of parts, connectors and
// own cells that every saver gives first, the steps the other savers share, and the duplicate
// list of the HTML export (filled by the exporter, taken by the image kind).
#include "model/ObjSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "model/Connector.h"
#include "model/Valdata.h"
#include "model/Host.h"
#include "model/File.h"
#include "model/FileUtil.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "model/Image.h"

namespace {

// Duplicate-image list of the HTML export in progress and the cursor the exports advance.
std::vector<TDupImageEntry> DupList;
size_t DupCursor = 0;

bool FileExists(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

// A file is read-only when none of its write permission bits is set (as the file attribute of
// the platform the documents come from); the check does not depend on who runs the program.
bool IsReadOnlyFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The pixels a document icon samples of many pictures, asked of the system ahead when they are
// not in its cache yet: the icon is drawn once with its reads from the file noted instead of made
// (into a raster one row taller, so that it neither uses nor fills the icon cache and each part's
// placement differs from the icon's), the system reads the spans noted in the background, all at
// once, and the icon drawn next reads them as usual. Its pixels are those of an icon drawn
// without them. Threads of our own reading the spans cost more than they gain on a busy machine.
class TIconReadAhead {
  public:
    explicit TIconReadAhead(TObj* root) {
        // A stored icon that is still current is loaded, not drawn.
        if (!(root->ChangeFlags & 0x20)) return;
        const int32_t pictures = Pictures(root);
        if (pictures < IconReadAheadMinParts) return;
        if (!root->Container || (!IconReadAheadWhenCached && TFileM::InSystemCache(root->Container->DocHandle)))
            return;
        TFileM& m = FileM();
        // A picture drawn at icon size reads a few rows, a span or two each.
        m.RecordPeeks(0, size_t(pictures) * 6);
        try {
            TImg probe(32, 33);
            TObj::DrawIcon(root, &probe, false);
        } catch (...) {
            m.EndPeeks(); // peeks read the file again
            throw;
        }
        m.AdvisePeeks();
    }
    TIconReadAhead(const TIconReadAhead&) = delete;
    TIconReadAhead& operator=(const TIconReadAhead&) = delete;

  private:
    // The picture parts of the tree.
    static int32_t Pictures(TObj* root) {
        int32_t n = 0;
        std::vector<TObj*> todo{root};
        while (!todo.empty()) {
            TObj* p = todo.back();
            todo.pop_back();
            if (KindHas(p, kfImageLike)) ++n;
            for (TObj* c : p->Children)
                if (c) todo.push_back(c);
        }
        return n;
    }
};

} // namespace

int32_t IconReadAheadMinParts = 32;
bool IconReadAheadWhenCached = false;

namespace SaveSteps {

// Whether an existing target can be written, without changing it.
bool CanWriteExisting(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return true;
    if (!S_ISREG(st.st_mode) || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
}

// A new empty file next to target (same folder, so that a rename replaces target atomically),
// named like the container saves' temporary files (owner's pid included) so that one left by a
// killed save is recognised and removed later.
std::string NewSiblingFile(const std::string& target) {
    std::string name;
    const int fd = CreateSiblingTemp(target, name);
    if (fd < 0) return std::string();
    close(fd);
    return name;
}

bool WriteTreeStream(TObj* root, int32_t count) {
    // The tree is written aside first; "/" then takes only the 4 KB runs that differ from what
    // it holds, so that an in-place save moves those alone into the file (a change of one part
    // of many changes a run or two of the tree).
    TPFile& c = *root->Container;
    const std::string aside = ":tree.new";
    bool refused = false;
    {
        TVFile f(root->Container, aside);
        f.Clear();
        f.WriteInt(count);
        TObj::WriteObj(root, &f);
        refused = f.WriteRefused();
    }
    if (!refused) {
        TVFile fresh(root->Container, aside), tree(root->Container, "/");
        const int32_t n = fresh.Size(), had = tree.Size();
        constexpr int32_t kRun = 4096;
        uint8_t want[kRun], have[kRun];
        for (int32_t at = 0; at < n; at += kRun) {
            const int32_t len = std::min(kRun, n - at);
            fresh.Seek(at);
            fresh.Read(want, len);
            if (at + len <= had) {
                tree.Seek(at);
                tree.Read(have, len);
                if (std::memcmp(want, have, size_t(len)) == 0) continue;
            }
            tree.Seek(at);
            tree.Write(want, len);
        }
        if (had > n) tree.Truncate(n);
        refused = tree.WriteRefused();
    }
    c.DeleteStream(aside);
    return !refused;
}

void WriteDocIcon(TObj* root) {
    TIconReadAhead ahead(root);
    TImg icon(32, 32);
    TObj::DrawIcon(root, &icon, false);
    root->Container->SetIconImage(icon);
}

// Streams a kind put aside under ":" + name get their names back; the save's versions go.
void RestoreSetAside(TPFile& c, std::vector<std::string>& list) {
    for (const std::string& name : list) {
        c.DeleteStream(name);
        c.RenameStream(":" + name, name);
    }
    list.clear();
}

// Every recording under way inside the part's subtree ends.
void StopRecordingsIn(TObj* part) {
    if (!part) return;
    if (TKindRec* rec = part->KindData ? part->KindData->AsRec() : nullptr) rec->StopRecording();
    for (size_t k = 0; k < part->Children.size(); ++k) StopRecordingsIn(part->Children[k]);
}

// Stops the recordings inside the document and writes the board's drawing layer when the board
// shows it.
void FlushLiveState(TObj* root) {
    if (TreeHasKindFlag(root, kfRecording)) StopRecordingsIn(root);
    TBoardServices& board = QVExeDM();
    if (App().BoardMode && board.Exists() && board.BoardObj() == root) board.SaveDrawLayer(-1);
}

} // namespace SaveSteps

using namespace SaveSteps;

const std::vector<TDupImageEntry>& ExportDuplicateList() {
    return DupList;
}

void ResetExportDuplicates() {
    DupList.clear();
    DupCursor = 0;
}

TObj* TakeExportedImage(TObj* part, int page, int& earlierPage) {
    earlierPage = -1;
    if (DupCursor >= DupList.size()) return nullptr;
    const TDupImageEntry& e = DupList[DupCursor];
    const bool metafile = part && part->KindData && part->KindData->AsMetafile();
    if (e.Later != part || e.LaterPage != (metafile ? -1 : page)) return nullptr;
    ++DupCursor;
    earlierPage = e.EarlierPage;
    return e.Earlier;
}

std::vector<TDupImageEntry>& ExportDuplicateListForWriting() {
    return DupList;
}

// ---------------------------------------------------------------------------------------------
// Numbering.

int32_t TObj::NumberObjects(TObj* part, int32_t firstId) {
    if (!part) return 0;
    int32_t n = firstId;
    part->ObjId = n++;
    for (TConnector* c : part->Connectors)
        if (c) c->Id = n++;
    for (size_t k = 0; k + 1 < part->ValTable.size(); k += 2)
        if (IsOwnVariableEntry(part->ValTable[k].Flags) && part->ValTable[k + 1].Holder)
            static_cast<TValData*>(part->ValTable[k + 1].Holder)->Scratch = n++;
    for (TObj* c : part->Children)
        if (c) n += NumberObjects(c, n);
    return n - firstId;
}

std::string TObj::GetDocFolder(TObj* part) {
    TObj* root = part ? (part->Root ? part->Root : part) : nullptr;
    std::string name = root && root->Container ? root->Container->FileName : std::string();
    std::string folder;
    if (name.empty()) {
        folder = App().UserDataDir;
    } else {
        folder = std::filesystem::path(name).parent_path().string();
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// ---------------------------------------------------------------------------------------------
// The plain container file.

int TObj::SaveToFile(TObj* root, const std::string& fileName, bool quickSave) {
    if (!root || !root->Container) {
        ShowErrorBox("Obj Save No PFile");
        return 1;
    }
    TPFile& c = *root->Container;
    std::string target = fileName;
    if (target.empty())
        target = c.FileName;
    else if (!IsSameFile(target, c.FileName))
        quickSave = false; // another file (by device and inode: names differing in case are two files)
    if (FileExists(target) && IsReadOnlyFile(target)) {
        ShowInfoBox(
            "このﾌｧｲﾙは、書込み禁止なので保存出来ません。\r名前を付けて保存で別のﾌｧｲﾙに保存して下さい。\r\r" +
            c.FileName);
        return 2;
    }
    // A tree the reader would refuse is not saved.
    if (!TreeFitsDocument(root)) return -4;
    ++App().PaintLockCount;
    const bool full = c.Version != CurrentContainerVersion || !quickSave || c.FileName.empty();
    const bool ownProgress = !HasProgressText();
    if (ownProgress) {
        ShowProgressText((full ? "保存中 - " : "高速保存中 - ") + root->Name, false);
        ShowProgress("", -1);
    }
    FlushLiveState(root);
    WriteDocIcon(root);
    const bool treeWritten = WriteTreeStream(root, NumberObjects(root, 0));

    int result = treeWritten ? 0 : -4;
    bool needFull = full && treeWritten;
    if (!full && treeWritten) {
        result = SaveContainerInPlace(c);
        if (result == 4) {
            needFull = true;
        }
    }
    if (needFull) {
        result = SaveContainer(c, target, true, 0, 0);
        ReopenDataStreams(root);
    }
    // A document that was not saved stays changed.
    SetModified(root, result == 0 ? 0 : kAllChanged);
    if (ownProgress) ShowProgressText("", false);
    --App().PaintLockCount;
    return result;
}

