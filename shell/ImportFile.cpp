// Files taken in as parts: the import by extension with its picture, icon, document and
// launcher branches, the numbered-series search and the shortcut of an imported file.
#include "shell/ImportFile.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QString>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <fnmatch.h>

#include "imaging/ImageCodec.h"
#include "model/Kind.h"
#include "model/Convert.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/Shortcutfile.h"
#include "model/VFile.h"
#include "script/Prog.h"
#include "shell/BoardHooks.h"
#include "shell/DShowF.h"
#include "shell/MainForRun.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool IsSeriesExtension(const std::string& ext) {
    return ext == ".bmp" || ext == ".dib" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The stem of a file name without extension: everything up to and including its last character
// that is no digit; numbered when at least one digit ends the name.
bool NumberedStem(const std::string& name, std::string& stem) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    stem = name.substr(0, end);
    return end < name.size();
}

// Files that the media import may take: any extension but those of launchers and documents.
bool TakesMediaImport(const std::string& ext) {
    return !ext.empty() && ext != ".exe" && ext != ".lnk" && ext != ".url" && ext != ".html" && ext != ".htm" &&
           ext != ".bhn" && ext != ".JPG";
}

} // namespace

bool CollectImageSequence(TMainForRunF* form, const std::string& fileName, std::vector<std::string>& files) {
    files.assign(1, fileName);
    const fs::path p(fileName);
    const std::string ext = Lower(p.extension().string());
    if (!IsSeriesExtension(ext)) return false;
    std::string stem;
    if (!NumberedStem(p.stem().string(), stem)) return false;
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& f = it->path();
        if (Lower(f.extension().string()) != ext || !it->is_regular_file(ec)) continue;
        std::string otherStem;
        if (!NumberedStem(f.stem().string(), otherStem) || Lower(otherStem) != Lower(stem)) continue;
        found.push_back((dir / f.filename()).string());
    }
    if (found.size() < 2) return false;
    // Shorter paths first, so that a2 comes before a10; equal lengths by text without case.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        return Lower(a) < Lower(b);
    });
    bool all;
    if (form && form->PreloadPageCount != 0) {
        all = form->PreloadPageCount > 1;
    } else {
        std::string text = "フォルダ内に連番画像が見つかりました。\r\r[ ";
        text += fs::path(found[0]).filename().string();
        text += " , ";
        text += fs::path(found[1]).filename().string();
        text += " ... ]\r\r連番画像をまとめて読み込みますか？\rいいえを選ぶと１枚だけを読み込みます。";
        all = AskYesNo(text);
    }
    if (!all) return false;
    files = std::move(found);
    return true;
}

TObj* ImportImageFile(TMainForRunF* form, const std::string& path) {
    const TKindInfo* kind = KindForRole(TKindRole::Picture);
    if (!kind || !kind->Import) return nullptr;
    TKindImport file{path, fs::path(path).stem().string(), Lower(fs::path(path).extension().string()), {}};
    if (CanOpenRegularFile(path)) CollectImageSequence(form, path, file.Files);
    return kind->Import(file);
}

// ---------------------------------------------------------------------------------------------
// Kinds built here

namespace {

std::string Trim(const std::string& t) {
    size_t a = 0, b = t.size();
    while (a < b && uint8_t(t[a]) <= ' ') ++a;
    while (b > a && uint8_t(t[b - 1]) <= ' ') --b;
    return t.substr(a, b - a);
}

std::string ReadFileBytes(const std::string& path, size_t limit = size_t(1) << 30) {
    if (!CanOpenRegularFile(path)) return {};
    std::ifstream in(path, std::ios::binary);
    std::string bytes;
    char buf[4096];
    while (in && bytes.size() < limit) {
        in.read(buf, sizeof buf);
        bytes.append(buf, size_t(in.gcount()));
    }
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}


// The launcher of a file: target and arguments, memo, script and the "OPEN" page.
bool BuiltinLauncherSetup(TObj* part, const std::string& path) {
    if (part->Width != 64 || part->Height != 64) TObj::SetSize(part, 64, 64);
    std::string script = "//\r\n// 実行部品は、ページ番号が０以外の場合に\r\n// _CommandLine$変数のﾌｧｲﾙを開きます。\r\n"
                         "// 最初に現在のﾌｫﾙﾀﾞ内のﾌｧｲﾙやﾌｫﾙﾀﾞを検索します。\r\n//\r\n";
    std::string target, args;
    std::string name = path;
    if (!name.empty() && name[0] == '*') {
        target = name.substr(1);
        name.clear();
    } else if (Lower(fs::path(name).extension().string()) == ".url") {
        const std::string text = ReadFileBytes(name, 8192);
        size_t at = text.find("URL=");
        if (at == std::string::npos) at = text.find("url=");
        if (at != std::string::npos) at += 4;
        else if ((at = text.find('=')) != std::string::npos) at += 1;
        if (at != std::string::npos) {
            size_t end = at;
            while (end < text.size() && uint8_t(text[end]) >= 32) ++end;
            target = Trim(text.substr(at, end - at));
        }
    } else if (!name.empty()) {
        ShortcutRecord rec;
        ReadShortcut(rec, name);
        target = rec.TargetPath.empty() ? name : rec.TargetPath;
        args = rec.Arguments;
        for (std::string* t : {&target, &args}) {
            if (t->size() > 1 && (*t)[0] == '"') {
                t->erase(0, 1);
                const size_t q = t->find('"');
                if (q != std::string::npos) t->erase(q, 1);
            }
        }
    }
    if (target.empty()) {
        part->Memo = "この実行部品は、対象が不明のためｸﾘｯｸしても開きません。";
    } else {
        const size_t slash = target.find_last_of("/\\");
        part->Memo = "この実行部品は、ｸﾘｯｸで\"" + (slash == std::string::npos ? target : target.substr(slash + 1)) +
                     "\"を開きます。";
    }
    script += "_CommandLine$ = \"" + EscapeStringLiteral(target) + "\";\r\n";
    script += "_CommandArg$ = \"" + EscapeStringLiteral(args) + "\";\r\n";
    script += "@R=(@P<1)?255:128;\r\n";
    part->ScriptSource = script;
    if (part->Pages.size() < 2)
        TObj::InsertPage(part, int(part->Pages.size()), "OPEN", nullptr, TObj::GetPageTime(part, 0), 0, false);
    part->Settings.SetMouseMode(3);
    part->Settings.AnimCount = 1;
    TObj::SetPageTime(part, 0, -1);
    TObj::SetPageTime(part, 1, 200);
    return true;
}

// A new launcher part for a file, its script built and run once; null when no kind launches.
TObj* MakeLauncher(TObj* parent, const std::string& name, const std::string& path) {
    TObj* part = MakeKindPart(TKindRole::Launcher, parent, name);
    if (!part) return nullptr;
    TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr;
    if (!exe || !exe->SetupLauncher(path)) BuiltinLauncherSetup(part, path);
    ProgF().BuildTree(part, true);
    return part;
}

// The document inside a JPEG file or a program, or a part file; null when it does not load.
TObj* OpenDocumentQuietly(const std::string& path) {
    TObj* root = OpenDocumentFile(path);
    if (root && (!root->Container || TObj::IsGroup(root))) {
        delete root;
        root = nullptr;
    }
    return root;
}

bool NotEditable(TObj* root) {
    return root && root->Container && (root->Container->RunWindowWord() & (1u << 28));
}

// The long name of a file given in its short form ("NAME~1.EXT"): the first entry of its folder,
// in name order, that the name matches without regard to case with each "~" and the digits after
// it standing for any characters. The name itself when it exists or nothing matches.
std::string LongFileName(const std::string& path) {
    if (path.find('~') == std::string::npos || fs::exists(path)) return path;
    const fs::path p(path);
    const std::string name = p.filename().string();
    std::string pattern;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == '~') {
            pattern += '*';
            while (i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') ++i;
        } else {
            if (c == '*' || c == '?' || c == '[' || c == '\\') pattern += '\\';
            pattern += c;
        }
    }
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (fnmatch(pattern.c_str(), entry.c_str(), FNM_CASEFOLD) == 0) found.push_back(entry);
    }
    if (found.empty()) return path;
    std::sort(found.begin(), found.end());
    return (p.parent_path() / found.front()).string();
}

} // namespace


bool CheckImportedDocumentPassword(TObj* doc) {
    TPFile* c = doc ? doc->Container : nullptr;
    if (!c || !(c->RunWindowWord() & (1u << 24))) return true;
    const std::string pwFile = c->FileName.empty() ? std::string() : PasswordFilePath(c->FileName);
    if (!pwFile.empty() && CanOpenRegularFile(pwFile)) {
        const std::string text = ReadFileBytes(pwFile, 8191);
        if (CheckPasswordFileToken(HeaderPasswordHash(*c), text)) return true;
    }
    return RunPasswordDialog("ﾊﾟｽﾜｰﾄﾞ入力 - " + fs::path(c->FileName).filename().string(), c, pwFile);
}

// ---------------------------------------------------------------------------------------------
// The import

namespace {

// The shortcut launcher of a placed part (choice 118): a launcher of the file under the root
// whose picture is the placed part drawn small. The placed part is removed (the launcher takes
// its name).
TObj* MakeShortcut(TMainForRunF* main, TObj* placed, const std::string& name, const std::string& path) {
    TObj* root = main->Root;
    if (!root || !placed) return nullptr;
    const int W = std::max(placed->Width, 1), H = std::max(placed->Height, 1);
    int w, h;
    if (W > H) {
        w = std::min(W + 2, 256);
        h = (w - 2) * H / W;
    } else {
        h = std::min(H + 2, 256);
        w = (h - 2) * W / H;
    }
    w = std::max(w, 1);
    h = std::max(h, 1);
    TImg picture(w, h);
    if (!picture.IsEmpty()) {
        picture.Fill(0);
        TObj::Draw(placed, placed, &picture, placed->PageIndex, double(w - 2) / W, double(h - 2) / H, true);
    }
    TObj::Remove(placed, -1);
    TObj* launcher = MakeLauncher(root, name, path);
    if (!launcher) return nullptr;
    TObj::SetSize(launcher, w, h);
    TKindExe* exe = launcher && launcher->KindData ? launcher->KindData->AsExe() : nullptr;
    if (exe && !picture.IsEmpty()) exe->StampShortcutMark(picture);
    return launcher;
}

} // namespace

bool ImportFile(TMainForRunF* main, const std::string& givenName, TObj* target, int choice, int x, int y,
                bool preloadOnly, QWidget* window, int fileCount) {
    // 1-3.
    SetBusyCursor(nullptr, true);
    const std::string fileName = LongFileName(givenName);
    const std::string name = fs::path(givenName).stem().string();
    std::string ext = Lower(fs::path(fileName).extension().string());
    TObj* part = nullptr;
    TObj* doc = nullptr; // a document found in a JPEG file or a program
    bool failed = false;
    // 4. The part prepared before the drop panel.
    if (!preloadOnly && main && main->DroppedObj) {
        part = main->DroppedObj;
        main->DroppedObj = nullptr;
    } else if (!fileName.empty()) {
        // 5. Documents hidden in pictures and programs.
        if ((ext == ".jpg" || ext == ".jpeg" || ext == ".exe") && CanOpenRegularFile(fileName)) {
            doc = OpenDocumentQuietly(fileName);
            if (doc && !NotEditable(doc)) {
                ext = ".JPG";
            } else {
                delete doc;
                doc = nullptr;
            }
        }
        // 6. By extension: the kind that takes it.
        const TKindInfo* kind = ext == ".JPG" ? nullptr : KindForExtension(ext);
        if (kind && kind->Import) {
            TKindImport file{fileName, name, ext, {}};
            if ((kind->Flags & kfImportSeries) && fileCount == 1 && CanOpenRegularFile(fileName))
                CollectImageSequence(main, fileName, file.Files);
            ShowProgressText("ﾌｧｲﾙ読み込み - " + fs::path(fileName).filename().string(), false);
            part = kind->Import(file);
            ShowProgressText("", false);
            failed = !part;
        } else if (ext == ".bhn" || ext == ".JPG") {
            ShowProgressText("ﾌｧｲﾙ読み込み - " + fs::path(fileName).filename().string(), false);
            TObj* root = doc;
            doc = nullptr;
            if (!root && CanOpenRegularFile(fileName)) {
                root = OpenDocumentQuietly(fileName);
                if (NotEditable(root)) {
                    delete root;
                    root = nullptr;
                }
            }
            if (!root) {
                ext.clear(); // ends as a launcher
            } else if (!CheckImportedDocumentPassword(root)) {
                // Every imported document passes the password check, part files too.
                delete root;
                failed = true;
            } else if (root->Parent || (main && root == main->Root)) {
                part = new TObj(nullptr, root, true, 0);
            } else {
                part = root;
            }
        }
        // 7. Movies, sounds, GIF files and pictures of other formats: the media import. A
        // cancelled import is a failed one; a file it cannot read ends as a launcher.
        if (!part && !failed && TakesMediaImport(ext) && CanOpenRegularFile(fileName)) {
            ShowProgressText("", false);
            bool cancelled = false;
            part = ImportMediaFile(fileName, cancelled);
            if (cancelled) {
                delete part;
                part = nullptr;
                failed = true;
            } else if (part) {
                part->Local = false;
                TObj::SetPageNo(part, 0);
            }
        }
        // 8. Anything else opens the file when clicked.
        if (!part && !failed) part = MakeLauncher(nullptr, name, fileName);
    }
    // 9. Preloading.
    if (preloadOnly) {
        if (failed) {
            delete part;
            part = nullptr;
        }
        if (main) {
            delete main->DroppedObj;
            main->DroppedObj = part;
        }
        ShowProgressText("", false);
        SetBusyCursor(nullptr, false);
        delete doc;
        return true;
    }
    // 10. Placing.
    TObj* placed = nullptr;
    if (part && !failed && main) {
        if (choice == 0 && part->Settings.MouseDragMode() == 0) part->Settings.SetMouseDragMode(4);
        TObjWatch partWatch(part);
        placed = main->InsertObjByChoice(part, target, choice, x, y, window);
        if (choice == 118 && placed && placed != part) placed = MakeShortcut(main, placed, name, fileName);
        if (!partWatch.Alive()) part = nullptr;
    }
    if (part && part != placed && !part->Parent) delete part;
    // 11.
    ShowProgressText("", false);
    SetBusyCursor(nullptr, false);
    delete doc;
    if (!failed && ::App().BoardMode) BoardHooks().ResetToArrowTool();
    if (!failed && choice == 0 && placed) SimMain().SetFocusObj(placed);
    return false;
}

void PasteClipboardFiles(TMainForRunF& main, bool atCentre) {
    const QMimeData* mime = QGuiApplication::clipboard() ? QGuiApplication::clipboard()->mimeData() : nullptr;
    if (!mime || !mime->hasUrls()) return;
    std::vector<std::string> files;
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
    std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    const QPoint at = atCentre ? QPoint(main.ClientSize().width() / 2, main.ClientSize().height() / 2)
                               : main.mapFromGlobal(QCursor::pos());
    for (const std::string& f : files)
        ImportFile(&main, f, main.Root, 0, at.x(), at.y(), false, nullptr, int(files.size()));
    main.SyntheticMovePending = 1;
}
