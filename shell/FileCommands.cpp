// The main window's open, save-as, documents-folder and help commands, and the drop target's
// callback for dropped links and pictures.
#include "shell/FileCommands.h"

#include <QApplication>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "export/SaveExeFile.h"
#include "export/SaveExeFileF.h"
#include "export/SaveHTMLFile.h"
#include "export/SaveImage.h"
#include "export/SaveHTMLFileF.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/Startup.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

const char* const kOpenTitle = "開く - 存在しないﾌｧｲﾙや開けないﾌｧｲﾙの場合は、新しい白板を作成します";
const char* const kOpenFilter =
    "画像,部品,実行ﾌｧｲﾙ (*.jpeg,*.gif,*.bmp,*.dib,*.png,,,)|*.jpeg;*.bhn;*.gif;*.bmp;*.dib;*.jpg;*.png;*.exe|"
    "画像ﾌｧｲﾙ (*.gif,*.bmp,*.dib,*.jpg)|*.gif;*.bmp;*.dib;*.jpg|"
    "部品,JPEG部品,実行ﾌｧｲﾙ (*.bhn,*.jpeg,*.exe)|*.bhn;*.jpeg;*.exe|全てのﾌｧｲﾙ (*.*)|*.*";
const char* const kJpegPartFilter = "JPEG部品ﾌｧｲﾙ (*.jpeg)|*.jpeg|";
const char* const kImageFilter =
    "画像・動画ﾌｧｲﾙ (*.gif,*.bmp,*.jpg,*.ico,*.avi,*.png)|*.gif;*.bmp;*.jpg;*.ico;*.avi;*.png|"
    "GIF画像ﾌｧｲﾙ (*.gif)|*.gif|BMP画像ﾌｧｲﾙ (*.bmp)|*.bmp|JPEG画像ﾌｧｲﾙ (*.jpg)|*.jpg|"
    "256色ｱｲｺﾝﾌｧｲﾙ (*.ico)|*.ico|動画ﾌｧｲﾙ (*.avi)|*.avi|PNG画像ﾌｧｲﾙ (*.png)|*.png";
const char* const kExeFilter = "実行形式ﾌｧｲﾙ (*.exe)|*.exe";
const char* const kHtmlFilter = "HTML形式ﾌｧｲﾙﾞ (*.html)|*.html";
const char* const kOpeningFile = "ファイルを開いています。";
const char* const kOpeningFolder = "フォルダを開いています。";
const char* const kStandaloneNotice =
    "現在、単一ﾌｧｲﾙで動作可能な実行形式Exeﾌｧｲﾙとして動作中です。\n\n"
    "実行形式ﾌｧｲﾙでは、保存や設定、ﾍﾙﾌﾟ表示の機能は使用出来ません。";

bool StartDetachedProgram(const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(program), list);
}

std::string OpenWithDesktop(const std::string& path) {
    return OpenFileArgs(path, {});
}

TFileCommandLinks MakeDefaultLinks() {
    TFileCommandLinks links;
    links.StartProgram = &StartDetachedProgram;
    links.OpenPath = &OpenWithDesktop;
    return links;
}

// The hourglass over the main window while a file command works.
struct THourGlass {
    THourGlass() { DialogHost().SetCurrentCursor(crHourGlass); }
    ~THourGlass() { DialogHost().SetCurrentCursor(crDefault); }
};

// Shows the progress window at once with text (percent: -1 plain, -50 half way, 95 ...).
void ProgressAtOnce(const std::string& text, int percent) {
    ShowProgressText(text, false);
    ShowProgress(text, percent);
}

void EndProgress() {
    ShowProgressText("", false);
}

} // namespace


TFileCommandLinks& FileCommandLinks() {
    static TFileCommandLinks links = MakeDefaultLinks();
    return links;
}

void ResetFileCommandLinks() {
    FileCommandLinks() = MakeDefaultLinks();
}

std::string HelpFolderPath() {
    return (fs::path(RunningProgramPath()).parent_path() / "Pictavo_Help").string();
}

std::string HelpTarget(const std::string& folder, const std::string& keyword) {
    const std::string index = folder + "/index.html";
    const QString word = QString::fromStdString(keyword).trimmed();
    const std::string keywords = folder + "/keywords.html";
    std::error_code ec;
    if (word.isEmpty() || !fs::is_regular_file(keywords, ec)) return index;
    // The script's words are the same in any case; the index names them in lower case.
    QString anchor;
    for (QChar c : word) anchor += c.unicode() < 128 ? c.toLower() : c;
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(keywords));
    url.setFragment(anchor);
    return url.toString(QUrl::FullyEncoded).toStdString();
}

bool SaveDialogSetup(int type, bool part, const std::string& docPath, const std::string& userDataDir,
                     const std::string& htmlFolder, TSaveDialogSetup& s) {
    s = {};
    s.folder = userDataDir;
    switch (type) {
    case stJpegPart:
        s.filter = kJpegPartFilter;
        if (part) {
            s.title = "部品保存";
            s.folder = userDataDir + "/部品";
        } else {
            s.title = "別名保存 （JPEG部品保存後は、新しいファイル名に変わります）";
            if (!docPath.empty()) s.folder = fs::path(docPath).parent_path().string();
        }
        return true;
    case stImage:
        s.title = "画像・動画ﾌｧｲﾙ保存 （ﾌｧｲﾙの設定ﾀﾞｲｱﾛｸﾞが表示されます）";
        s.filter = kImageFilter;
        s.folder = userDataDir + "/画像・動画";
        return true;
    case stBoardExe:
    case stAppExe:
        s.title = type == stBoardExe ? "実行形式保存 (単体で動作する白板実行形式、保存やﾍﾙﾌﾟ表示は出来ません）"
                                     : "実行形式保存 (単体で動作するｱﾌﾟﾘｹｰｼｮﾝ実行形式）";
        s.filter = kExeFilter;
        s.folder = userDataDir + "/実行形式";
        return true;
    case stHtml:
        s.filter = kHtmlFilter;
        if (!htmlFolder.empty()) {
            s.title = "HTML形式保存 （保存先ﾌｫﾙﾀﾞとして先頭がHTMLのﾌｫﾙﾀﾞやｼｮｰﾄｶｯﾄをABC順に検索しました）";
            s.folder = htmlFolder;
        } else {
            s.title = "HTML形式保存 （名前の先頭がHTMLのﾌｫﾙﾀﾞやｼｮｰﾄｶｯﾄは見つかりませんでした）";
        }
        return true;
    default:
        return false;
    }
}

std::string FilterDefaultExt(const std::string& filter, int index) {
    if (index < 1) return {};
    // The patterns of entry n (from 0) follow the (2n + 1)-th "|".
    const int bars = 2 * (index - 1) + 1;
    size_t pos = 0;
    for (int i = 0; i < bars; ++i) {
        pos = filter.find('|', pos);
        if (pos == std::string::npos) return {};
        ++pos;
    }
    const size_t dot = filter.find('.', pos);
    if (dot == std::string::npos) return {};
    const size_t end = filter.find_first_of(";| ", dot);
    const std::string ext = Trim(filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1));
    // A pattern that was not cut at its entry's end belongs to a later entry.
    const size_t entryEnd = filter.find('|', pos);
    if (entryEnd != std::string::npos && dot > entryEnd) return {};
    if (ext.find_first_of("*?") != std::string::npos) return {};
    return ext;
}

std::string FindHtmlFolder(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Lower(name.substr(0, 4)) != "html") continue;
        // A link to a folder counts like the folder (is_directory follows it).
        std::error_code dirEc;
        if (fs::is_directory(it->path(), dirEc)) names.push_back(name);
    }
    if (names.empty()) return {};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    return (fs::path(folder) / names.front()).string();
}

std::string NumberedExeName(const std::string& docPath, const std::function<bool(const std::string&)>& exists) {
    std::string base = fs::path(docPath).stem().string();
    const size_t cut = base.find('_');
    if (cut != std::string::npos) base.resize(cut);
    for (int n = 1; n < 99; ++n) {
        std::string name = base + "_" + std::to_string(n) + ".exe";
        if (!exists(name)) return name;
    }
    return base + "_99.exe";
}

// ---------------------------------------------------------------------------------------------
// Open

void TMainForRunF::OpenFileCommand(bool open) {
    std::vector<std::string> args;
    if (open) {
        TFileDlgRequest r;
        r.title = kOpenTitle;
        r.filter = kOpenFilter;
        r.defaultExt = "jpeg";
        r.fileName = DefaultDocFileName();
        std::string path;
        {
            THourGlass busy;
            DropTopmost();
            const bool chosen = DialogHost().FileDialog(r, path) && !path.empty();
            RestoreTopmost();
            if (!chosen) return;
        }
        std::error_code ec;
        if (!fs::exists(path, ec)) {
            path = fs::path(path).replace_extension(".jpeg").string();
            if (!fs::exists(path, ec)) {
                // A new board of the current document's size under that name.
                std::unique_ptr<TObj> board(MakeKindPart(TKindRole::Picture, nullptr, fs::path(path).stem().string()));
                if (board) {
                    board->Width = Root ? Root->Width : 800;
                    board->Height = Root ? Root->Height : 600;
                    board->Pages.resize(1);
                    SavePartOrExe(board.get(), path, true, 0, 0);
                }
            }
        }
        args.push_back(path);
    }
    THourGlass busy;
    ProgressAtOnce(kOpeningFile, -50);
    const std::string program = RunningProgramPath();
    const bool started = FileCommandLinks().StartProgram && FileCommandLinks().StartProgram(program, args);
    EndProgress();
    if (!started) ShowErrorBox(CannotOpenText(program));
    Commands.OutsideAppStarted = 1;
    DialogHost().ProcessEvents();
}

// ---------------------------------------------------------------------------------------------
// Save as

std::string TMainForRunF::SaveDocumentAs(int type, TObj* part) {
    if (!Root) return {};
    if (!part) part = Root;
    const bool isRoot = part == Root;
    const std::string& docPath = App().DocPath;
    // 1. The default name, without its extension.
    std::string name;
    if (isRoot)
        name = docPath.empty() || Lower(fs::path(docPath).extension().string()) != ".jpeg" ? DefaultDocFileName() : docPath;
    else
        name = part->Name;
    name = fs::path(name).filename().string();
    name = fs::path(name).stem().string();
    // 2-3. The dialog.
    TSaveDialogSetup setup;
    const std::string html = type == stHtml ? FindHtmlFolder(App().UserDataDir) : std::string();
    if (!SaveDialogSetup(type, !isRoot, docPath, App().UserDataDir, html, setup)) return {};
    TFileDlgRequest r;
    r.save = true;
    r.title = setup.title;
    r.filter = setup.filter;
    r.folder = setup.folder;
    r.defaultExt = "jpeg";
    r.fileName = setup.folder + "/" + name;
    r.overwritePrompt = true;
    const std::string filter = setup.filter;
    r.typeChanged = [filter](int index) { return SaveDialogTypeChange(filter, index); };
    // 4. A cancelled dialog changes nothing (the document keeps its name).
    std::string path;
    {
        THourGlass busy;
        DropTopmost();
        const bool chosen = DialogHost().FileDialog(r, path) && !path.empty();
        RestoreTopmost();
        if (!chosen) return {};
    }
    // 5.
    auto storeDrawLayer = [] {
        if (App().BoardMode && QVExeDM().Exists() && QVExeDM().BoardObj())
            QVExeDM().SaveDrawLayer(int(QVExeDM().BoardObj()->PageIndex));
    };
    switch (type) {
    case stJpegPart:
        path = fs::path(path).replace_extension(".jpeg").string();
        if (isRoot) {
            App().DocPath = path;
            UpdateCaption();
            SaveRootAsJpegPart(path);
        } else {
            const std::string label = "ﾌｧｲﾙ保存中 - " + path;
            ProgressAtOnce(label, -1);
            TObj copy(nullptr, part, false, 0);
            SavePartOrExe(&copy, path, true, 0, 0);
            EndProgress();
        }
        break;
    case stImage:
        storeDrawLayer();
        ShowSaveImageDialog(part, path);
        break;
    case stBoardExe:
        SaveStandaloneExe(path);
        break;
    case stHtml: {
        storeDrawLayer();
        path = fs::path(path).replace_extension(".html").string();
        ShowSaveHtmlDialog(Root, path);
        if (SaveHTMLFileF()) path = SaveHTMLFileF()->FileName;
        break;
    }
    case stAppExe: {
        const bool runTimeOnly = AppGlobals().RunTimeOnly != 0;
        if (isRoot) {
            ShowSaveExeDialog(Root, path, runTimeOnly, BorderStyle != 2);
        } else {
            // A part is saved as a new root of its own.
            TObj copy(nullptr, part, false, 0);
            ShowSaveExeDialog(&copy, path, runTimeOnly, BorderStyle != 2);
        }
        path = fs::path(path).replace_extension(".exe").string();
        break;
    }
    }
    return path;
}

std::string TMainForRunF::SaveDialogTypeChange(const std::string& filter, int index) {
    return FilterDefaultExt(filter, index);
}

void TMainForRunF::SaveStandaloneExe(const std::string& chosen) {
    if (!Root) return;
    // 1.
    const std::string path = fs::path(chosen).replace_extension(".exe").string();
    // 2.
    ProgressAtOnce("実行形式保存中", -1);
    SetBusyCursor(nullptr, true);
    ++App().PaintLockCount;
    ShowProgressText("実行形式保存中 - " + Root->Name, false);
    // 3. The document icon: the root's thumbnail at its current page.
    TObj::ClearIconCache(Root);
    TImg icon(-16, -16, 16, 16);
    icon.Fill(0);
    if (App().BoardMode && QVExeDM().Exists() && QVExeDM().BoardObj())
        QVExeDM().SaveDrawLayer(int(QVExeDM().BoardObj()->PageIndex));
    TObj::DrawThumbnail(Root, &icon, int(Root->PageIndex));
    if (Root->Container) Root->Container->SetIconImage(icon);
    // 4.
    const int result = SavePartOrExe(Root, path, false, 0, 0);
    // 5.
    --App().PaintLockCount;
    if (result == 0) {
        ShowProgress(kOpeningFolder, 95);
        if (FileCommandLinks().OpenPath) FileCommandLinks().OpenPath(fs::path(path).parent_path().string());
        Commands.OutsideAppStarted = 1;
    }
    SetBusyCursor(nullptr, false);
    EndProgress();
}

// ---------------------------------------------------------------------------------------------
// Documents folder and help

void TMainForRunF::OpenDocumentsFolder() {
    {
        THourGlass busy;
        ProgressAtOnce(kOpeningFolder, -50);
        const std::string error = FileCommandLinks().OpenPath ? FileCommandLinks().OpenPath(DocumentsFolder) : std::string();
        EndProgress();
        if (!error.empty()) ShowErrorBox(error);
    }
    Commands.OutsideAppStarted = 1;
    DialogHost().ProcessEvents();
}

namespace {
struct TLaunchFeedback {
    QTimer Timer;
    QMetaObject::Connection State;
    bool Shown = false;
};
TLaunchFeedback& Launch() {
    static TLaunchFeedback* feedback = new TLaunchFeedback; // lives as long as the application
    return *feedback;
}
} // namespace

void StartLaunchFeedback(int launchMs) {
    TLaunchFeedback& f = Launch();
    if (!qApp) return;
    if (!f.Shown) {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        f.Shown = true;
        f.Timer.setSingleShot(true);
        QObject::connect(&f.Timer, &QTimer::timeout, [] { EndLaunchFeedback(); });
        f.State = QObject::connect(qApp, &QGuiApplication::applicationStateChanged, [](Qt::ApplicationState s) {
            if (s != Qt::ApplicationActive) EndLaunchFeedback();
        });
    }
    f.Timer.start(launchMs);
}

void EndLaunchFeedback() {
    TLaunchFeedback& f = Launch();
    if (!f.Shown) return;
    f.Shown = false;
    f.Timer.stop();
    QObject::disconnect(&f.Timer, nullptr, nullptr, nullptr);
    QObject::disconnect(f.State);
    QApplication::restoreOverrideCursor();
}

bool LaunchFeedbackShown() { return Launch().Shown; }

void TMainForRunF::ShowHelpFile() { ShowHelpFileAt(this, {}); }

void ShowHelpFileAt(TMainForRunF* form, const std::string& keyword) {
    if (!App().BoardMode) return;
    if (AppGlobals().StandaloneBoard) {
        ShowMessageBox(TMsgDlgType::Confirmation, kStandaloneNotice, mbOK);
        return;
    }
    const std::string folder = HelpFolderPath();
    const std::string index = folder + "/index.html";
    std::error_code ec;
    if (!fs::is_regular_file(index, ec)) {
        ShowErrorBox("Helpﾌｧｲﾙ " + folder + " がないため、Helpを起動出来ません。");
        return;
    }
    const std::string target = HelpTarget(folder, keyword);
    const std::string error = FileCommandLinks().OpenPath ? FileCommandLinks().OpenPath(target) : std::string("-");
    if (!error.empty()) {
        ShowErrorBox("Helpの起動が出来ません。");
        return;
    }
    // The browser takes its time to come up (seconds on a first start): the busy cursor says the
    // command was taken meanwhile.
    StartLaunchFeedback();
    if (form) form->Commands.OutsideAppStarted = 1;
}

// ---------------------------------------------------------------------------------------------
// Drops of links and pictures

void TMainForRunF::DropCallback(const std::string& link, const std::string& name, const QImage* picture, int kind) {
    OnOleDrop(link, name, picture, kind);
}
