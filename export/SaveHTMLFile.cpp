// The data file of the HTML applet export with its resource streams, and the duplicate
// detection that lets a later part refer to an earlier part's identical picture.
#include "export/SaveHTMLFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "export/SaveExeFile.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Host.h"
#include "model/Valdata.h"
#include "model/VFile.h"

using namespace SaveSteps;

namespace {

// A part without KindData gives null as well, so callers need a single null test for "not a
// metafile".
TKindMetafile* MetafileData(TObj* p) {
    return p->KindData ? p->KindData->AsMetafile() : nullptr;
}

// Page i of an image part as a raster of the part's size (null when it cannot be read).
std::unique_ptr<TImg> PageImage(TObj* p, int page) {
    TKindImagePages* d = ImagePagesOf(p);
    // A part with no area has no raster to build. The null result makes CollectPart skip the page
    // instead of searching for an empty picture.
    if (!d || p->Width <= 0 || p->Height <= 0) return nullptr;
    TVFile* f = d->GetPageFile(page, false);
    if (!f) return nullptr;
    TRect full{0, 0, p->Width, p->Height};
    auto img = std::make_unique<TImg>(*f, full, full);
    if (img->IsEmpty()) return nullptr;
    return img;
}

// An empty page list counts as one page, so the loops still reach page 0 of an unpaged part.
// Callers also cap this by PageStreamCount, which keeps the index within the streams that exist.
int PageCount(TObj* p) {
    return p->Pages.empty() ? 1 : int(p->Pages.size());
}

// Depth-first search that stops at the first match, so one search appends at most one entry. Only
// ids below beforeId are looked at: a part with id 7 can match 3 but not itself or 9, so
// references point backwards. Returning at the id test skips the part's children too.
bool SearchEqual(TObj* p, const TImg& image, int32_t beforeId) {
    if (p->ObjId >= beforeId) return false;
    if (p->Width == image.Width && p->Height == image.Height) {
        if (TKindImagePages* d = ImagePagesOf(p)) {
            int n = std::min<int>(PageCount(p), d->PageStreamCount());
            for (int i = 0; i < n; ++i) {
                // A page equal to the one before it was already compared through that page.
                if (i > 0 && d->IsSameAsPrevPage(i)) continue;
                if (d->PageEquals(i, &image)) {
                    // The entry holds only the earlier part and its page. Later stays null until
                    // CollectPart fills it in, and page -1 in the branch below marks a metafile.
                    ExportDuplicateListForWriting().push_back({p, i, nullptr, -1});
                    return true;
                }
            }
        } else if (TKindMetafile* metafile = MetafileData(p); metafile && metafile->EqualsImage(&image)) {
            ExportDuplicateListForWriting().push_back({p, -1, nullptr, -1});
            return true;
        }
    }
    for (TObj* c : p->Children)
        if (c && SearchEqual(c, image, beforeId)) return true;
    return false;
}

// Walks the tree and searches the whole root for an earlier twin of each picture. The part without
// a Parent is not searched for itself, only its children are.
void CollectPart(TObj* p, TObj* root) {
    if (p->Parent) {
        if (TKindImagePages* d = ImagePagesOf(p)) {
            int n = std::min<int>(PageCount(p), d->PageStreamCount());
            for (int i = 0; i < n; ++i) {
                if (d->PageStreamEmpty(i) || (i > 0 && d->IsSameAsPrevPage(i))) continue;
                std::unique_ptr<TImg> img = PageImage(p, i);
                if (img && FindEqualImage(root, *img, p->ObjId)) {
                    // back() is the entry SearchEqual has just appended, so nothing may be added
                    // to the list between the search and these two lines.
                    ExportDuplicateListForWriting().back().Later = p;
                    ExportDuplicateListForWriting().back().LaterPage = i;
                }
            }
        } else if (TKindMetafile* metafile = MetafileData(p)) {
            std::unique_ptr<TImg> img(metafile->GetImage());
            if (img && !img->IsEmpty() && FindEqualImage(root, *img, p->ObjId)) {
                ExportDuplicateListForWriting().back().Later = p;
                ExportDuplicateListForWriting().back().LaterPage = -1;
            }
        }
    }
    const size_t n = p->Children.size();
    for (size_t k = 0; k < n; ++k) {
        // Only the topmost level reports progress, from 0 up to below 80: with 4 children it shows
        // 0, 20, 40 and 60.
        if (!p->Parent) ShowProgress("書き込み準備中", int((k * 80) / n));
        if (TObj* c = p->Children[k]) CollectPart(c, root);
    }
}

// Removes what a failed search appended without a later part (keeps the list in quadruples).
void DropIncompleteDuplicates() {
    std::vector<TDupImageEntry> kept;
    for (const TDupImageEntry& e : ExportDuplicateListForWriting())
        if (e.Later) kept.push_back(e);
    ExportDuplicateListForWriting().swap(kept);
}

} // namespace

void ExportHtmlImages(TObj* part, int quality, std::vector<std::string>& setAside,
                            const std::string& folder) {
    if (!part) return;
    TObj::ExportKindHtml(part, quality, setAside, folder);
    for (TObj* c : part->Children)
        if (c) ExportHtmlImages(c, quality, setAside, folder);
}

void FlagScriptTextParts(TObj* part) {
    if (!part) return;
    // Entries are read in pairs, the flags at k and the holder at k + 1. The bound k + 1 < size
    // leaves out a last entry without a partner.
    for (size_t k = 0; k + 1 < part->ValTable.size(); k += 2) {
        uint32_t f = part->ValTable[k].Flags;
        if (((f & kValEntryCodeMask) >> 8) != 10 || (f & (1u << 27)) == 0) continue;
        TObj* target = static_cast<TObj*>(part->ValTable[k + 1].Holder);
        TKindText* text = target && target->KindData ? target->KindData->AsText() : nullptr;
        if (!text) continue;
        // Only parts of this document (the holder of a property entry is a part of the tree).
        if (target->Root != part->Root && target != part->Root) continue;
        text->FlagScriptText();
    }
    for (TObj* c : part->Children)
        if (c) FlagScriptTextParts(c);
}

void CollectExportImages(TObj* part) {
    if (!part) return;
    // The search starts at the root even when part is a subtree, so twins outside the subtree are
    // found too.
    TObj* root = part->Root ? part->Root : part;
    CollectPart(part, root);
    DropIncompleteDuplicates();
}

bool FindEqualImage(TObj* root, const TImg& image, int32_t beforeId) {
    if (!root || image.IsEmpty()) return false;
    return SearchEqual(root, image, beforeId);
}

// Returns the writer's end offset or a negative code: -1 without a container or when the data file
// cannot be opened, -4 when the tree stream fails, -3 when the file fails after the writer
// reported success. Past the first check there is no early return, so the lock, export mode, drag
// modes and streams are all put back at the end.
int32_t SaveAsHtml(TObj* root, const std::string& dataFileName, const std::string& folder,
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
    // The duplicate search compares ObjId values, so the numbering comes before
    // CollectExportImages.
    const int32_t count = TObj::NumberObjects(root, 0);

    ResetExportDuplicates();
    CollectExportImages(root);
    std::vector<std::string> setAside;
    FlagScriptTextParts(root);

    ExportMode = 1;
    ExportHtmlImages(root, jpegQuality, setAside, folder);
    // The normal tree waits under ":/" while the export form is written into "/".
    c.DeleteStream(":/");
    c.RenameStream("/", ":/");
    // The root stream joins the names the part writers set aside, so RestoreSetAside handles it
    // together with them.
    setAside.push_back("/");
    const bool treeWritten = WriteTreeStream(root, count);

    int32_t end = treeWritten ? -1 : -4;
    int fd = treeWritten ? open(dataFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (fd < 0) {
        if (treeWritten) ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + dataFileName + "\r");
    } else {
        // The bytes after the first four are zero. The 32 passed to SaveContainer equals this
        // length, so change both together.
        uint8_t preamble[32] = {9, 70, 3, 0};
        bool ok = write(fd, preamble, sizeof preamble) == ssize_t(sizeof preamble);
        if (ok) {
            // The export tree goes by the name "!" only during SaveContainer. It must be "/" again
            // before RestoreSetAside runs.
            c.RenameStream("/", "!");
            end = SaveContainer(c, dataFileName, false, 32, boardButtons | 0x100);
            c.RenameStream("!", "/");
            // Cuts off whatever lies beyond the reported end; a failed writer gives no usable
            // length, hence the test for end > 0.
            if (end > 0 && ftruncate(fd, end) != 0) ok = false;
        }
        if (close(fd) != 0) ok = false;
        if (!ok) {
            ShowErrorBox("書き込みエラーが発生しました。 \r" + dataFileName);
            // Only a success is turned into -3: an end of 5000 with a failed close becomes -3,
            // while a negative code from the writer is kept.
            if (end > 0) end = -3;
        }
    }

    ExportMode = 0;
    RestoreSetAside(c, setAside);
    TObj::ReopenDataStreams(root);
    ResetExportDuplicates();
    root->Settings.MouseDragModes = dragModes;
    c.ExcludedNames.clear();
    // Only a data file that was written clears the changed mark.
    TObj::SetModified(root, end > 0 ? 0 : kAllChanged);
    ShowProgressText("", false);
    --App().PaintLockCount;
    SetBusyCursor(nullptr, false);
    return end;
}

int32_t ExportHtmlData(TObj* root, const std::string& htmlPath) {
    // SaveAsHtml shows the message and returns -1 for this case, so the empty names are never
    // used.
    if (!root || !root->Container) return SaveAsHtml(root, "", "", 0, 0);
    const std::filesystem::path html(htmlPath);
    // For "/a/page.html" the folder is "/a/page_" and the data file "/a/page_/00.dat".
    const std::string folder = (html.parent_path() / (html.stem().string() + "_")).string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec); // a folder that cannot be made fails the write
    // Never written through a link in place of the export folder.
    if (std::filesystem::is_symlink(folder, ec)) {
        ShowErrorBox("ﾌｧｲﾙを書き込みﾓｰﾄﾞで開けません。\r\r" + folder + "/00.dat\r");
        return -1;
    }
    int quality = SaveJpegQuality(root->Container->DocOptionWord());
    if (quality < 1 || quality > 100) quality = 80;
    // The resource streams have to be in the container before SaveAsHtml writes it. They are
    // emptied afterwards whether or not the export succeeded.
    WriteAppletResources(root, true, false);
    const int32_t end = SaveAsHtml(root, folder + "/00.dat", folder + "/", quality, 0);
    WriteAppletResources(root, false, false);
    return end;
}

namespace {

// 450 is nine buttons of 50 pixels; 100 is the button row of 50 plus the band of 50.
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
                // The bottom edge is two rows thick (48 and 49), the other three edges one pixel.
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
    // The band begins at index 22500 and has room for 22500 pixels. As the row width is even, the
    // alternation by k gives vertical stripes, each row starting with 0xC0.
    for (size_t k = 0; k < ditherCount && start + k < px.size(); ++k)
        px[start + k] = (k & 1) ? 0xFF : 0xC0;
    return px;
}

size_t ButtonSheetSize(size_t ditherCount) {
    std::vector<uint8_t> px = ButtonSheetPixels(ditherCount);
    return EncodeDrawDataBytes(px.data(), kBtnSheetW, kBtnSheetH).size();
}

std::vector<uint8_t> ButtonSheetBytes() {
    // Binary search for the smallest dither count whose encoded stream is not below
    // kBtnSheetBytes, which relies on the size not shrinking as the count grows. The first probe
    // is 11250, and about 15 encodings settle it.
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

void WriteAppletResources(TObj* root, bool write, bool boardButtons) {
    if (!root || !root->Container) return;
    TPFile& c = *root->Container;
    if (!write) {
        TVFile(c, "BtnImgDrawData.0").Clear();
        TVFile(c, "IconSysColorData.0").Clear();
        return;
    }
    if (boardButtons) {
        // Static, so the search with its repeated encodings runs once per program run.
        static const std::vector<uint8_t> sheet = ButtonSheetBytes();
        TVFile f(c, "BtnImgDrawData.0");
        f.Clear();
        f.Write(sheet.data(), int32_t(sheet.size()));
    }
    if (TreeHasKindFlag(root, kfHtmlIcons)) {
        TVFile f(c, "IconSysColorData.0");
        f.Clear();
        // The icons go one after another into a single stream, so this order fixes where each one
        // lies.
        for (int n : {9, 10, 11, 12, 22, 23, 24}) {
            TImg icon(32, 32);
            // Pixels that CopyIcon leaves untouched are then 0 and not leftovers.
            icon.Fill(0);
            Console().CopyIcon(n, &icon);
            icon.Write16Color(f);
        }
    }
}
