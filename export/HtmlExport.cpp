// The HTML export driver. Everything an export writes goes first into a work folder beside the
// HTML file; only a complete export replaces the files of an earlier one, so that a cancel or a
// failure leaves the folder as it was.
#include "export/HtmlExport.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <vector>

#include "export/HtmlIndex.h"
#include "export/HtmlPage.h"
#include "export/HtmlSettings.h"
#include "export/SaveExeFile.h"
#include "export/SaveHTMLFile.h"
#include "imaging/ImageCodec.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSoundKind = 10, kMidiKind = 11;
const char* const kCancelledText = "保存を中断しました。";

std::string StreamBytes(TPFile& c, const char* name) {
    TVFile f(c, name);
    const int32_t n = f.Size();
    std::string b(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) f.Read(b.data(), n);
    return b;
}

void RestoreStream(TPFile& c, const char* name, const std::string& bytes) {
    TVFile f(c, name);
    f.Clear();
    if (!bytes.empty()) f.Write(bytes.data(), int32_t(bytes.size()));
}

uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFF); }

// The root part drawn at a page into a raster of w x h at scales sx, sy.
bool SaveDrawnPage(TObj* root, int page, int w, int h, double sx, double sy, uint32_t bk, const std::string& path,
                   int quality) {
    TImg img(-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h);
    if (img.IsEmpty()) return false;
    img.Fill(Opaque(bk));
    TObj::Draw(root, root, &img, page, sx, sy, true);
    return SaveJpegFile(img, path, quality) != 0;
}

bool SaveThumbnail(TObj* root, const THtmlExportSettings& s, const std::string& path, int quality) {
    TImg img(-32, -32, 32, 32);
    img.Fill(Opaque(s.ThumbBkColor));
    const int W = std::max(root->Width, 1), H = std::max(root->Height, 1);
    TRect area{-32, -32, 32, 32};
    if (H < W) {
        const int h = H * 64 / W;
        area = TRect{-32, -(h / 2), 32, -(h / 2) + h};
    } else if (W < H) {
        const int w = W * 64 / H;
        area = TRect{-(w / 2), -32, -(w / 2) + w, 32};
    }
    img.FillRect(area, Opaque(s.AppletBkColor));
    TObj::DrawThumbnail(root, &img, int(root->PageIndex));
    return SaveJpegFile(img, path, quality) != 0;
}

bool IsExportFileKind(const fs::path& p) {
    static const char* const exts[] = {".jpg", ".jpeg", ".au", ".mid", ".dat", ".bin", ".html", ".htm"};
    const std::string e = HtmlLower(p.extension().string());
    return std::any_of(std::begin(exts), std::end(exts), [&](const char* x) { return e == x; });
}

// Moves the finished export into place: the files of an earlier export of the same kinds
// leave the export folder, the new ones take their place, then the page and the archive.
bool Commit(const fs::path& work, const fs::path& folder, const fs::path& html, const fs::path& jarTarget) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!fs::is_directory(folder)) return false;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file() && IsExportFileKind(it->path())) fs::remove(it->path(), ec);
    ec.clear();
    for (fs::directory_iterator it(work / "folder", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        fs::rename(it->path(), folder / it->path().filename(), e2);
        if (e2) return false;
    }
    fs::rename(work / "page.html", html, ec);
    if (ec) return false;
    if (fs::exists(work / "archive")) {
        fs::rename(work / "archive", jarTarget, ec);
        if (ec) ShowErrorBox("vevarizi.jarﾌｧｲﾙｺﾋﾟｰに失敗しました。");
    }
    return true;
}

} // namespace

std::string CleanHtmlFilePath(const std::string& path) {
    const fs::path p(path);
    std::string name = HtmlTrim(p.filename().string());
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == ' ' || c == '/' || c == '\\' || c == '"' || c == '\'' || c == '<' || c == '>' || c == '&' ||
            c == '%' || c == '#' || c == '?' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (name.find_first_not_of('.') == std::string::npos) name = "_" + name.substr(std::min<size_t>(1, name.size()));
    return (p.parent_path() / name).string();
}

std::string HtmlExportFolder(const std::string& htmlPath) {
    const fs::path p(htmlPath);
    return (p.parent_path() / (p.stem().string() + "_")).string();
}

THtmlExportResult RunHtmlExport(TObj* root, const std::string& htmlPath, THtmlExportSettings& s,
                                const std::function<bool()>& cancelProbe) {
    if (!root || !root->Container) return THtmlExportResult::Failed;
    TPFile& c = *root->Container;
    // 1. Only the settings.
    if (htmlPath.empty()) {
        WriteHtmlSettings(c, s);
        return THtmlExportResult::SettingsOnly;
    }
    // 2. Music does not play in a browser.
    if (TObj::ContainsKind(root, kMidiKind) &&
        !ConfirmOkCancel("Midi(音楽)部品が含まれています。\rブラウザ上では、再生されません。\rこのまま保存して、よろしいですか？"))
        return THtmlExportResult::Declined;

    const fs::path html(htmlPath);
    const fs::path htmlDir = html.parent_path();
    const fs::path folder = HtmlExportFolder(htmlPath);
    const std::string folderName = folder.filename().string();
    const fs::path work = htmlDir / ("." + folderName + ".work");
    const fs::path workFolder = work / "folder";
    const std::string wf = workFolder.string();
    const bool applet = s.UseApplet;
    const std::string savedSettings = StreamBytes(c, kHtmlSettingsStream);
    const double pageBefore = root->PagePos;
    std::error_code dirEc;
    const bool htmlDirExisted = fs::is_directory(htmlDir, dirEc);

    // 3.
    ++App().PaintLockCount;
    SetBusyCursor(nullptr, true);
    ShowProgressText("HTML形式保存中 - " + root->Name, true);
    ShowProgress("", -1);
    auto cancelled = [&] { return cancelProbe ? cancelProbe() : ShowProgress("", -1); };
    bool paintLocked = true;
    auto unlock = [&] {
        if (paintLocked) --App().PaintLockCount, paintLocked = false;
    };
    // Ends the export early: the work folder goes, the document keeps what it had.
    auto abandon = [&](THtmlExportResult r) {
        std::error_code ec;
        fs::remove_all(work, ec);
        if (!htmlDirExisted) fs::remove(htmlDir, ec); // only when empty
        ExportMode = 0;
        WriteAppletResources(root, false, false);
        RestoreStream(c, kHtmlSettingsStream, savedSettings);
        QVExeDM().WriteBoardSettings(false);
        if (root->PagePos != pageBefore) TObj::SetPageNo(root, pageBefore);
        unlock();
        SetBusyCursor(nullptr, false);
        ShowProgressText("", false);
        if (r == THtmlExportResult::Cancelled) ShowInfoBox(kCancelledText);
        return r;
    };

    // 4. A fresh work folder.
    {
        std::error_code ec;
        fs::remove_all(work, ec);
        fs::create_directories(workFolder, ec);
        if (ec) {
            ShowErrorBox(wf + "の書き込みエラーが発生しました。");
            return abandon(THtmlExportResult::Failed);
        }
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 5. The templates of the applet page.
    if (applet && !ApplyHtmlTemplates(folder.string(), html.filename().string(), root, wf)) return abandon(THtmlExportResult::Failed);
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 6. The JPEG part file.
    if (s.LinkToPartFile) {
        const std::string part = (workFolder / (html.stem().string() + ".jpeg")).string();
        if (SavePartOrExe(root, part, true, 0, 0) != 0) return abandon(THtmlExportResult::Failed);
        ShowProgressText("HTML形式保存中 - " + root->Name, true);
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 7. The page.
    THtmlPageInput page{&s, html.filename().string(), std::max<int>(1, int(root->Pages.size())),
                        std::max(0, int(root->PagePos))};
    if (WritePageBody(page, applet, (work / "page.html").string()) != 0) return abandon(THtmlExportResult::Failed);
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 8-9. The applet's copies of the resources, the settings and the board settings.
    s.BoardModeForApplet = App().BoardMode ? 2 : 1;
    WriteAppletResources(root, true, s.BoardButton);
    ExportMode = 1;
    WriteHtmlSettings(c, s);
    ExportMode = 0;
    QVExeDM().WriteBoardSettings(true);
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 10-11. The data file, or the page pictures.
    const int q = s.JpegQuality();
    if (applet) {
        if (SaveAsHtml(root, wf + "/00.dat", wf + "/", q, s.BoardButton ? 1 : 0) <= 0)
            return abandon(THtmlExportResult::Failed);
        ShowProgressText("HTML形式保存中 - " + root->Name, true);
    } else {
        const int n = std::max<int>(1, int(root->Pages.size()));
        for (int i = 0; i < n; ++i) {
            ShowProgress("ﾌｧｲﾙ保存中 (" + std::to_string(i + 1) + "/" + std::to_string(n) + ")", i * 100 / n);
            if (cancelled()) return abandon(THtmlExportResult::Cancelled);
            TObj::SetPageNo(root, i);
            if (!SaveDrawnPage(root, i, std::max(root->Width, 1), std::max(root->Height, 1), 1.0, 1.0, s.AppletBkColor,
                               wf + "/" + std::to_string(i) + ".jpg", q)) {
                ShowErrorBox(wf + "/" + std::to_string(i) + ".jpg の書き込みエラーが発生しました。");
                return abandon(THtmlExportResult::Failed);
            }
        }
        TObj::SetPageNo(root, pageBefore);
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 12. The document keeps its plain settings and its full board settings.
    WriteAppletResources(root, false, false);
    WriteHtmlSettings(c, s);
    QVExeDM().WriteBoardSettings(false);
    // 13. The thumbnail.
    if (!SaveThumbnail(root, s, wf + "/00.jpg", q)) {
        ShowErrorBox(wf + "/00.jpg の書き込みエラーが発生しました。");
        return abandon(THtmlExportResult::Failed);
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 14-15. Previews and the sound of the applet page.
    if (applet) {
        const int W = root->Width, H = root->Height, pg = int(root->PageIndex);
        struct Preview { const char* name; int tenths; } previews[] = {{"image100.jpg", 10}, {"image40.jpg", 4}, {"image20.jpg", 2}};
        for (const Preview& p : previews) {
            const int w = std::max(16, W * p.tenths / 10), h = std::max(16, H * p.tenths / 10);
            const double sx = W > 0 ? double(w) / W : 1.0, sy = H > 0 ? double(h) / H : 1.0;
            if (!SaveDrawnPage(root, pg, w, h, sx, sy, s.AppletBkColor, wf + "/" + p.name, q)) {
                ShowErrorBox(wf + "/" + p.name + " の書き込みエラーが発生しました。");
                return abandon(THtmlExportResult::Failed);
            }
        }
        if (TObj::ContainsKind(root, kSoundKind)) TWaveM::WriteAuFile(nullptr, wf + "/00.au", nullptr);
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // 16.
    unlock();
    // 17. The applet archive, unless the page is written beside the program's own.
    fs::path jarTarget = htmlDir / "vevarizi.jar";
    if (applet) {
        const fs::path jar = fs::path(RunningProgramPath()).parent_path() / "vevarizi.jar";
        if (HtmlLower(fs::absolute(jar).lexically_normal().string()) != HtmlLower(fs::absolute(jarTarget).lexically_normal().string())) {
            std::error_code ec;
            fs::copy_file(jar, work / "archive", fs::copy_options::overwrite_existing, ec);
            if (ec) ShowErrorBox("vevarizi.jarﾌｧｲﾙｺﾋﾟｰに失敗しました。");
        }
    }
    if (cancelled()) return abandon(THtmlExportResult::Cancelled);
    // The finished export replaces the earlier one.
    if (!Commit(work, folder, html, jarTarget)) {
        ShowErrorBox(folder.string() + "の書き込みエラーが発生しました。");
        return abandon(THtmlExportResult::Failed);
    }
    {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    // 18. The index pages of the folder.
    THtmlIndexOptions o{s.IndexChoice, s.IndexTitle, s.IndexText, s.IndexTitleShown, s.IndexLink, s.UseCommentIndex};
    WriteHtmlIndex(o, htmlDir.string());
    ProcessMessagesGuarded();
    ProcessMessagesGuarded();
    // 19-20.
    ShowProgressText("", false);
    if (s.OpenAfterSave) DialogHost().OpenPath(htmlDir.string());
    SetBusyCursor(nullptr, false);
    TObj::SetModified(root, uint8_t(root->ChangeFlags | 0x10));
    return THtmlExportResult::Done;
}
