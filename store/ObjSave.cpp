// Saving documents: the plain container file (quick and full), the JPEG part file and the
// program file, the data file of the HTML applet export with its resource streams, and the
// pre-order numbering of parts, connectors and own cells that every saver gives first.
#include "store/ObjSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <vector>

#include "imaging/DrawRaster.h"
#include "imaging/Image.h"
#include "imaging/ImageObjData.h"
#include "script/Connector.h"
#include "script/Valdata.h"
#include "store/BoardServices.h"
#include "store/FileUtil.h"
#include "store/Colors.h"
#include "store/KindOps.h"
#include "store/MsgBox.h"
#include "store/Obj.h"
#include "store/PFile.h"
#include "store/Progress.h"
#include "store/Services.h"
#include "store/VFile.h"

// The savers render icons and previews through the tree's own drawing.
TSaveRenderHooks SaveRenderHooks{
    [](TObj* root, TImg& image) { TObj::DrawIcon(root, &image, false); },
    [](TObj* root, TImg& image, int page, double sx, double sy) {
        TObj::Draw(root, root, &image, page, sx, sy, true);
    }};
TSaveKindHooks SaveKindHooks;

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

// A new empty file next to target (same folder, so that a rename replaces target atomically).
std::string NewSiblingFile(const std::string& target) {
    std::filesystem::path p(target);
    std::string dir = p.parent_path().string();
    std::string templ = (dir.empty() ? std::string(".") : dir) + "/." + p.filename().string() + ".XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    int fd = mkstemp(buf.data());
    if (fd < 0) return std::string();
    close(fd);
    return std::string(buf.data());
}

// Writes the count and the part tree into a fresh "/". False when a text was too long to be
// written (the message is shown): the stream is then out of step and must not be saved.
bool WriteTreeStream(TObj* root, int32_t count) {
    TVFile f(root->Container, "/");
    f.Clear();
    f.WriteInt(count);
    TObj::WriteObj(root, &f);
    return !f.WriteRefused();
}

// Streams a kind put aside under ":" + name get their names back; the save's versions go.
void RestoreSetAside(TPFile& c, std::vector<std::string>& list) {
    for (const std::string& name : list) {
        c.DeleteStream(name);
        c.RenameStream(":" + name, name);
    }
    list.clear();
}

// Stops the recordings inside the document and writes the board's drawing layer when the board
// shows it.
void FlushLiveState(TObj* root) {
    Recording().StopRecordingsIn(root);
    TBoardServices& board = QVExeDM();
    if (App().BoardMode && board.Exists() && board.BoardObj() == root) board.SaveDrawLayer(-1);
}

bool IsImageKind(const TObj* p) {
    return p->Kind == okImage || p->Kind == okJImage;
}

TImageObjData* ImageData(TObj* p) {
    return IsImageKind(p) && p->KindData ? static_cast<TImageObjData*>(p->KindData) : nullptr;
}

// Page i of an image part as a raster of the part's size (null when it cannot be read).
std::unique_ptr<TImg> PageImage(TObj* p, int page) {
    TImageObjData* d = ImageData(p);
    if (!d || p->Width <= 0 || p->Height <= 0) return nullptr;
    TVFile* f = d->GetPageFile(page, false);
    if (!f) return nullptr;
    TRect full{0, 0, p->Width, p->Height};
    auto img = std::make_unique<TImg>(*f, full, full);
    if (img->IsEmpty()) return nullptr;
    return img;
}

int PageCount(TObj* p) {
    return p->Pages.empty() ? 1 : int(p->Pages.size());
}

bool SearchEqual(TObj* p, const TImg& image, int32_t beforeId) {
    if (p->ObjId >= beforeId) return false;
    if (p->Width == image.Width && p->Height == image.Height) {
        if (TImageObjData* d = ImageData(p)) {
            int n = std::min<int>(PageCount(p), int(d->PageFiles.size()));
            for (int i = 0; i < n; ++i) {
                if (i > 0 && d->IsSameAsPrevPage(i)) continue;
                if (d->PageEquals(i, image)) {
                    DupList.push_back({p, i, nullptr, -1});
                    return true;
                }
            }
        } else if (p->Kind == okWMF && p->KindData && KindOps(okWMF).EqualsImage(p->KindData, &image)) {
            DupList.push_back({p, -1, nullptr, -1});
            return true;
        }
    }
    for (TObj* c : p->Children)
        if (c && SearchEqual(c, image, beforeId)) return true;
    return false;
}

void CollectPart(TObj* p, TObj* root) {
    if (p->Parent) {
        if (TImageObjData* d = ImageData(p)) {
            int n = std::min<int>(PageCount(p), int(d->PageFiles.size()));
            for (int i = 0; i < n; ++i) {
                if (d->PageFiles[size_t(i)]->Size() == 0 || (i > 0 && d->IsSameAsPrevPage(i))) continue;
                std::unique_ptr<TImg> img = PageImage(p, i);
                if (img && TObj::FindEqualImage(root, *img, p->ObjId)) {
                    DupList.back().Later = p;
                    DupList.back().LaterPage = i;
                }
            }
        } else if (p->Kind == okWMF && p->KindData) {
            std::unique_ptr<TImg> img(KindOps(okWMF).GetImage(p->KindData));
            if (img && !img->IsEmpty() && TObj::FindEqualImage(root, *img, p->ObjId)) {
                DupList.back().Later = p;
                DupList.back().LaterPage = -1;
            }
        }
    }
    const size_t n = p->Children.size();
    for (size_t k = 0; k < n; ++k) {
        if (!p->Parent) ShowProgress("書き込み準備中", int((k * 80) / n));
        if (TObj* c = p->Children[k]) CollectPart(c, root);
    }
}

// Removes what a failed search appended without a later part (keeps the list in quadruples).
void DropIncompleteDuplicates() {
    std::vector<TDupImageEntry> kept;
    for (const TDupImageEntry& e : DupList)
        if (e.Later) kept.push_back(e);
    DupList.swap(kept);
}

} // namespace

int SaveJpegQuality(uint32_t word) {
    if ((word & 0x10000u) == 0) return -1;
    return std::max(100 - 5 * int(word & 0xFF), 0);
}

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
    if (e.Later != part || e.LaterPage != (part && part->Kind == okWMF ? -1 : page)) return nullptr;
    ++DupCursor;
    earlierPage = e.EarlierPage;
    return e.Earlier;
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

// ---------------------------------------------------------------------------------------------
// Numbering and the per-tree kind rows.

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

void TObj::PackSamePagesTree(TObj* part) {
    if (!part) return;
    if (TImageObjData* d = ImageData(part)) d->PackSamePages(-1);
    for (TObj* c : part->Children)
        if (c) PackSamePagesTree(c);
}

void TObj::CompressImages(TObj* part, int quality, std::vector<std::string>& setAside) {
    if (!part) return;
    bool compress = true;
    if ((part->Kind == okText || part->Kind == okWMF) && part->KindData && quality == 100 &&
        KindOps(part->Kind).IsImageCompressed(part->KindData))
        compress = false;
    if (compress) CompressKindImages(part, quality, setAside);
    for (TObj* c : part->Children)
        if (c) CompressImages(c, quality, setAside);
}

void TObj::ExportHtmlImages(TObj* part, int quality, std::vector<std::string>& setAside,
                            const std::string& folder) {
    if (!part) return;
    ExportKindHtml(part, quality, setAside, folder);
    for (TObj* c : part->Children)
        if (c) ExportHtmlImages(c, quality, setAside, folder);
}

void TObj::FlagScriptTextParts(TObj* part) {
    if (!part) return;
    for (size_t k = 0; k + 1 < part->ValTable.size(); k += 2) {
        uint32_t f = part->ValTable[k].Flags;
        if (((f & kValEntryCodeMask) >> 8) != 10 || (f & (1u << 27)) == 0) continue;
        TObj* target = static_cast<TObj*>(part->ValTable[k + 1].Holder);
        if (!target || target->Kind != okText) continue;
        // Only parts of this document (the holder of a property entry is a part of the tree).
        if (target->Root != part->Root && target != part->Root) continue;
        if (SaveKindHooks.FlagScriptText) SaveKindHooks.FlagScriptText(target);
    }
    for (TObj* c : part->Children)
        if (c) FlagScriptTextParts(c);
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
// Duplicate detection of the HTML export.

void TObj::CollectExportImages(TObj* part) {
    if (!part) return;
    TObj* root = part->Root ? part->Root : part;
    CollectPart(part, root);
    DropIncompleteDuplicates();
}

bool TObj::FindEqualImage(TObj* root, const TImg& image, int32_t beforeId) {
    if (!root || image.IsEmpty()) return false;
    return SearchEqual(root, image, beforeId);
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
    if (SaveRenderHooks.DrawIcon) {
        TImg icon(32, 32);
        SaveRenderHooks.DrawIcon(root, icon);
        c.SetIconImage(icon);
    }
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
    SetModified(root, result == 0 ? 0 : 0x73);
    if (ownProgress) ShowProgressText("", false);
    --App().PaintLockCount;
    return result;
}

// ---------------------------------------------------------------------------------------------
// JPEG part file and program file.

int TObj::SavePartOrExe(TObj* root, const std::string& fileName, bool asJpegPart, int width, int height) {
    if (!root || !root->Container) {
        ShowErrorBox("Obj Save No PFile");
        return 1;
    }
    TPFile& c = *root->Container;
    const int quality = SaveJpegQuality(c.DocOptionWord());
    const std::string target = fileName.empty() ? DefaultExeFileName() : fileName;
    // An existing target is only checked here: it keeps its contents until the new file is
    // complete and renamed over it.
    if (!CanWriteExisting(target)) {
        ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + target + "\r");
        return 1;
    }
    if (!TreeFitsDocument(root)) return 4;
    ShowProgressText((asJpegPart ? "部品保存中 - " : "実行形式保存中 - ") + root->Name, true);
    SetBusyCursor(nullptr, true);
    ShowProgress("書き込み準備中", -1);
    FlushLiveState(root);

    // The JPEG part is built in a work file next to the target: preview first, then the
    // document behind it; only a complete file replaces the target.
    std::string work;
    if (asJpegPart) {
        work = NewSiblingFile(target);
        bool ok = !work.empty();
        if (ok) {
            const bool own = width < 1 || height < 1;
            const int w = own ? root->Width : width;
            const int h = own ? root->Height : height;
            TImg preview(std::max(w, 1), std::max(h, 1));
            preview.Fill(0xFF000000u | (ColorToRgb(c.BackColor()) & 0x00FFFFFFu));
            if (SaveRenderHooks.Draw) {
                const double sx = own || root->Width == 0 ? 1.0 : double(width) / root->Width;
                const double sy = own || root->Height == 0 ? 1.0 : double(height) / root->Height;
                SaveRenderHooks.Draw(root, preview, root->PageIndex, sx, sy);
            }
            ok = preview.SaveJpegFile(work, quality) != 0;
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
    const bool treeWritten = WriteTreeStream(root, NumberObjects(root, 0));

    const uint32_t runWord = c.RunWindowWord();
    int result = treeWritten ? ExportExeOrJpegPart(c, asJpegPart ? work : target, asJpegPart) : 4;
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
        if (rename(work.c_str(), target.c_str()) != 0) result = 3;
    }
    if (result != 0) {
        if (asJpegPart) unlink(work.c_str());
        ShowErrorBox("Exeﾌｧｲﾙの保存エラーが発生しました。");
    }

    RestoreSetAside(c, setAside);
    ReopenDataStreams(root);
    c.ExcludedNames.clear();
    SetModified(root, 0);
    SetBusyCursor(nullptr, false);
    ShowProgressText("", false);
    --App().PaintLockCount;
    return result;
}

// ---------------------------------------------------------------------------------------------
// The HTML applet's data file and resource streams.

int32_t TObj::SaveAsHtml(TObj* root, const std::string& dataFileName, const std::string& folder,
                         int jpegQuality, int boardButtons) {
    if (!root || !root->Container) {
        ShowErrorBox("Obj Save No PFile");
        return -1;
    }
    TPFile& c = *root->Container;
    ShowProgressText("HTML形式保存中 - " + root->Name, true);
    SetBusyCursor(nullptr, true);
    ShowProgress("書き込み準備中", 0);
    const uint8_t dragModes = root->Settings.MouseDragModes;
    root->Settings.SetMouseDragMode(0);

    MainForm().UpdateIfRunning();
    ProcessMessagesGuarded();
    ++App().PaintLockCount;
    c.FlushCacheStreams(true);
    c.DropEmptyStreams();
    PackSamePagesTree(root);
    const int32_t count = NumberObjects(root, 0);

    ResetExportDuplicates();
    CollectExportImages(root);
    std::vector<std::string> setAside;
    FlagScriptTextParts(root);

    ExportMode = 1;
    auto* previousTake = ImageObjHooks.TakeExportedImage;
    ImageObjHooks.TakeExportedImage = &TakeExportedImage;
    ExportHtmlImages(root, jpegQuality, setAside, folder);
    ImageObjHooks.TakeExportedImage = previousTake;
    // The normal tree waits under ":/" while the export form is written into "/".
    c.DeleteStream(":/");
    c.RenameStream("/", ":/");
    setAside.push_back("/");
    const bool treeWritten = WriteTreeStream(root, count);

    int32_t end = treeWritten ? -1 : -4;
    int fd = treeWritten ? open(dataFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        if (treeWritten) ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + dataFileName + "\r");
    } else {
        uint8_t preamble[32] = {9, 70, 3, 0};
        bool ok = write(fd, preamble, sizeof preamble) == ssize_t(sizeof preamble);
        if (ok) {
            c.RenameStream("/", "!");
            end = SaveContainer(c, dataFileName, false, 32, boardButtons | 0x100);
            c.RenameStream("!", "/");
            if (end > 0 && ftruncate(fd, end) != 0) ok = false;
        }
        if (close(fd) != 0) ok = false;
        if (!ok) {
            ShowErrorBox("書き込みエラーが発生しました。 \r" + dataFileName);
            if (end > 0) end = -3;
        }
    }

    ExportMode = 0;
    RestoreSetAside(c, setAside);
    ReopenDataStreams(root);
    ResetExportDuplicates();
    root->Settings.MouseDragModes = dragModes;
    c.ExcludedNames.clear();
    SetModified(root, 0);
    ShowProgressText("", false);
    --App().PaintLockCount;
    SetBusyCursor(nullptr, false);
    return end;
}

namespace {

constexpr int32_t kBtnSheetW = 450, kBtnSheetH = 100;
constexpr size_t kBtnSheetBytes = 10226;

// The picture sheet of the board's buttons for the applet: nine 50 x 50 buttons (black frame,
// light face, a darker mark) on the top half, a dithered band below. The band's length is
// chosen so that the stream has the size the applet reads (its run code grows by at most one
// byte per pixel of dither, so the exact size is always reached).
std::vector<uint8_t> ButtonSheetPixels(size_t ditherCount) {
    std::vector<uint8_t> px(size_t(kBtnSheetW) * kBtnSheetH, 0);
    auto at = [&](int x, int y) -> uint8_t& { return px[size_t(y) * kBtnSheetW + size_t(x)]; };
    for (int b = 0; b < 9; ++b) {
        const int x0 = b * 50;
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 50; ++x) {
                const bool frame = x == 0 || y == 0 || x == 49 || y == 48 || y == 49;
                at(x0 + x, y) = frame ? 0xC0 : 0xEA;
            }
        // The mark: a filled square whose size tells the buttons apart.
        const int s = 6 + b * 2;
        for (int y = 25 - s / 2; y < 25 - s / 2 + s; ++y)
            for (int x = 25 - s / 2; x < 25 - s / 2 + s; ++x)
                at(x0 + x, y) = 0xD5;
    }
    const size_t start = size_t(50) * kBtnSheetW;
    for (size_t k = 0; k < ditherCount && start + k < px.size(); ++k)
        px[start + k] = (k & 1) ? 0xFF : 0xC0;
    return px;
}

size_t ButtonSheetSize(size_t ditherCount) {
    std::vector<uint8_t> px = ButtonSheetPixels(ditherCount);
    return EncodeDrawDataBytes(px.data(), kBtnSheetW, kBtnSheetH).size();
}

std::vector<uint8_t> ButtonSheetBytes() {
    size_t lo = 0, hi = size_t(50) * kBtnSheetW;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ButtonSheetSize(mid) < kBtnSheetBytes)
            lo = mid + 1;
        else
            hi = mid;
    }
    std::vector<uint8_t> px = ButtonSheetPixels(lo);
    return EncodeDrawDataBytes(px.data(), kBtnSheetW, kBtnSheetH);
}

} // namespace

void TObj::WriteAppletResources(TObj* root, bool write, bool boardButtons) {
    if (!root || !root->Container) return;
    TPFile& c = *root->Container;
    if (!write) {
        TVFile(c, "BtnImgDrawData.0").Clear();
        TVFile(c, "IconSysColorData.0").Clear();
        return;
    }
    if (boardButtons) {
        static const std::vector<uint8_t> sheet = ButtonSheetBytes();
        TVFile f(c, "BtnImgDrawData.0");
        f.Clear();
        f.Write(sheet.data(), int32_t(sheet.size()));
    }
    if (ContainsAnyKind(root, okSound, okMidi, okRec)) {
        TVFile f(c, "IconSysColorData.0");
        f.Clear();
        for (int n : {9, 10, 11, 12, 22, 23, 24}) {
            TImg icon(32, 32);
            icon.Fill(0);
            Console().CopyIcon(n, &icon);
            icon.Write16Color(f);
        }
    }
}
