// The HTML export driver. Everything an export writes goes first into a work folder of its own
// beside the HTML file; only a complete export replaces the files of an earlier one, so that a
// cancel, a failure or a kill leaves the export as it was (or the new one). The export folder
// lists the files its export wrote: nothing else in it is ever replaced or deleted.
#include "export/HtmlExport.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include "model/SafeWrite.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kSoundKind = 10, kMidiKind = 11;
const char* const kCancelledText = "保存を中断しました。";
// Work folders are named "." + export folder name + kWorkTag + pid + "." + six characters.
const char* const kWorkTag = ".pictavo-html-";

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

// Removes the work folders that exports of this name left beside the HTML file when their
// process was killed (and the one older versions used), never one of a running export.
void RemoveStaleWorkFolders(const fs::path& htmlDir, const std::string& folderName) {
    const std::string prefix = "." + folderName + kWorkTag;
    std::error_code ec;
    for (fs::directory_iterator it(htmlDir.empty() ? fs::path(".") : htmlDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        bool stale = name == "." + folderName + ".work";
        if (!stale && name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
            const std::string rest = name.substr(prefix.size());
            const size_t dot = rest.find('.');
            stale = dot > 0 && dot != std::string::npos && dot <= 10 &&
                    rest.find_first_not_of("0123456789") == dot && ProcessGone(std::stol(rest.substr(0, dot)));
        }
        if (!stale) continue;
        struct stat st {};
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) continue;
        std::error_code e2;
        fs::remove_all(it->path(), e2);
    }
}

// Moves the finished export into place. Every file is renamed into the export folder over its
// earlier version, then the page over the earlier page, and only then do the earlier export's
// files that this one did not write go; the folder's list of the export's files names both
// exports' files meanwhile. So a kill at any point leaves each file old or new, the page with
// every file it shows, and the files of the user in the folder untouched. A link in place of
// the folder is never written through.
bool Commit(const fs::path& work, const fs::path& folder, const fs::path& html, const fs::path& jarTarget) {
    struct stat st {};
    if (lstat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) return false;
    } else if (mkdir(folder.c_str(), 0777) != 0) {
        return false;
    }
    const std::vector<std::string> before = ReadHtmlExportList(folder.string());
    std::vector<std::string> written;
    std::error_code ec;
    for (fs::directory_iterator it(work / "folder", ec), end; !ec && it != end; it.increment(ec))
        written.push_back(it->path().filename().string());
    std::sort(written.begin(), written.end());
    std::vector<std::string> both = written;
    for (const std::string& n : before)
        if (!std::binary_search(written.begin(), written.end(), n)) both.push_back(n);
    if (!WriteHtmlExportList(folder.string(), both)) return false;
    for (const std::string& n : written) {
        if (rename((work / "folder" / n).c_str(), (folder / n).c_str()) != 0) return false;
        SafeWriteStep();
    }
    if (rename((work / "page.html").c_str(), html.c_str()) != 0) return false;
    SafeWriteStep();
    if (fs::exists(fs::symlink_status(work / "archive", ec))) {
        if (rename((work / "archive").c_str(), jarTarget.c_str()) != 0) ShowErrorBox("vevarizi.jarﾌｧｲﾙｺﾋﾟｰに失敗しました。");
        SafeWriteStep();
    }
    for (const std::string& n : before) {
        if (std::binary_search(written.begin(), written.end(), n)) continue;
        if (lstat((folder / n).c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink((folder / n).c_str());
    }
    SafeWriteStep();
    return WriteHtmlExportList(folder.string(), written);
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

std::vector<std::string> ReadHtmlExportList(const std::string& folder) {
    std::vector<std::string> names;
    const int fd = open((fs::path(folder) / kHtmlExportListName).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return names;
    std::string text;
    char buf[4096];
    for (ssize_t n; text.size() < (size_t(1) << 20) && (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    close(fd);
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            first = false;
            if (line != kHtmlExportListHead) return {};
            continue;
        }
        // Only plain names of files in the folder itself.
        if (line.empty() || line == "." || line == ".." || line == kHtmlExportListName ||
            line.find_first_of(std::string("/\0", 2)) != std::string::npos)
            continue;
        names.push_back(line);
    }
    return names;
}

bool WriteHtmlExportList(const std::string& folder, const std::vector<std::string>& names) {
    std::string text = std::string(kHtmlExportListHead) + "\n";
    for (const std::string& n : names) text += n + "\n";
    return WriteBytesReplacing((fs::path(folder) / kHtmlExportListName).string(), text);
}

bool IsHtmlExportFileName(const std::string& name, const std::string& pageStem) {
    static const char* const fixed[] = {"00.dat", "00.jpg", "00.au", "image100.jpg", "image40.jpg", "image20.jpg",
                                        "loaddata.html", "savedata.html", "image0.html", "image1.html", "applet.html"};
    if (std::any_of(std::begin(fixed), std::end(fixed), [&](const char* f) { return name == f; })) return true;
    if (name == pageStem + ".jpeg") return true;
    // Pictures of pages and parts, and the parts' sounds and music: numbers ("12", "12-3").
    const size_t dot = name.rfind('.');
    if (dot == 0 || dot == std::string::npos) return false;
    const std::string ext = name.substr(dot);
    if (ext != ".jpg" && ext != ".au" && ext != ".mid" && ext != ".bin" && ext != ".dat") return false;
    const std::string stem = name.substr(0, dot);
    const size_t dash = stem.find('-');
    auto digits = [](const std::string& t) { return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos; };
    return dash == std::string::npos ? digits(stem) : digits(stem.substr(0, dash)) && digits(stem.substr(dash + 1));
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
    fs::path work;
    fs::path workFolder;
    std::string wf;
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
        if (!work.empty()) fs::remove_all(work, ec);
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

    // 4. A fresh work folder of this process beside the HTML file; those of killed exports go.
    // The export folder itself must be a real folder, never a link to another one.
    {
        std::error_code ec;
        fs::create_directories(htmlDir, ec);
        struct stat st {};
        if (lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
            ShowErrorBox(folder.string() + "の書き込みエラーが発生しました。");
            return abandon(THtmlExportResult::Failed);
        }
        RemoveStaleWorkFolders(htmlDir, folderName);
        std::string name = (htmlDir / ("." + folderName + kWorkTag + std::to_string(getpid()) + ".XXXXXX")).string();
        const bool made = mkdtemp(name.data()) != nullptr;
        if (!made || mkdir((fs::path(name) / "folder").c_str(), 0777) != 0) {
            if (made) fs::remove_all(name, ec);
            ShowErrorBox(folder.string() + "の書き込みエラーが発生しました。");
            return abandon(THtmlExportResult::Failed);
        }
        work = name;
        workFolder = work / "folder";
        wf = workFolder.string();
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
