#include "shell/Clipboard.h"
#include "shell/ImportFile.h"
#include "shell/Startup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTranslator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <charconv>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>

#include "model/Host.h"
#include "platform/QtDialogHost.h"
#include "platform/Folders.h"
#include "platform/MemoryAtRest.h"
#include "imaging/ImageCodec.h"
#include "model/Kind.h"
#include "script/Prog.h"
#include "shell/AboutF.h"
#include "shell/BoardHooks.h"
#include "shell/Cursor.h"
#include "shell/DocStreams.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"
#include "shell/WindowModes.h"
#include "shell/print.h"
#include "model/CmdLine.h"
#include "model/Colors.h"
#include "model/File.h"
#include "model/FileUtil.h"
#include "model/InstanceLock.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

const char* const kProgramFileName = "pictavo";

namespace {

std::string gSwitchText;
// The command line named a file that is not there (its message is shown before the start-up).
bool gNamedFileMissing = false;

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A decimal integer with an optional sign; anything else (or an overflow) is 0.
int ToInt(const std::string& s) {
    if (s.empty()) return 0;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    int v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return 0;
    return v;
}

// The fastest run speed in percent, as the speed keys allow.
constexpr int kMaxSpeedPercent = 500;

// A decimal integer brought into lo..hi; a number beyond the int range counts as its sign's
// end of the range, anything unreadable is 0 (then brought into range).
int ClampedInt(const std::string& s, int lo, int hi) {
    const char* b = s.data();
    const char* e = b + s.size();
    if (b != e && *b == '+') ++b;
    long long v = 0;
    auto r = std::from_chars(b, e, v);
    if (r.ptr != e || (r.ec != std::errc() && r.ec != std::errc::result_out_of_range)) v = 0;
    else if (r.ec == std::errc::result_out_of_range) v = (b != e && *b == '-') ? lo : hi;
    return int(std::clamp<long long>(v, lo, hi));
}

bool IsImagePart(const TObj* o) {
    return o && KindHas(o, kfImageLike);
}

bool IsProgramItself(const std::string& path) {
    const std::string prog = RunningProgramPath();
    return !path.empty() && !prog.empty() && IsSameFile(path, prog);
}

// The run engine of the main form, told about its command queue.
void CreateRunEngine() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (SimMainF || !form) return;
    auto* engine = new TSimMainF(nullptr, form);
    engine->SetCommandQueue(&form->Commands);
}

// The message console, a tool window of the main form.
void CreateConsole() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || form->Console) return;
    form->Console = new TPrintF(SimMainF, form);
    InstallConsole(form->Console);
}

TPasswordDialogFn gPasswordDialog = &AskDocumentPassword;

} // namespace

// A new board takes the board size of the settings: its magnification becomes part of its size.
void ScaleToBoardSize(TObj* root, int width, int height) {
    if (!root || width <= 0 || height <= 0 || root->Width <= 0 || root->Height <= 0) return;
    TObj::SetMagX(root, double(width) / double(root->Width));
    TObj::SetMagY(root, double(height) / double(root->Height));
    TObj::BakeMagOrAngle(root, true);
}

namespace {

std::map<std::string, std::function<void()>>& Makers() {
    static std::map<std::string, std::function<void()>> m = {
        // The page cache exists from the first use; its write-back timer starts here.
        {"TFileM", [] { StartFileCacheTimer(); }},
        {"TSimMainF", [] { CreateRunEngine(); }},
        {"TCursorDM", [] { CreateCursorDM(); }},
        {"TPrintF", [] { CreateConsole(); }},
        // The Qt dialog host makes these forms when they are first shown.
        {"TInputDlgF", [] {}},
        {"TProgressF", [] {}},
    };
    return m;
}

QRect WorkArea(QWidget* w) {
    QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

QSize gScreenSizeForTest;

QSize ScreenSize(QWidget* w) {
    if (!gScreenSizeForTest.isEmpty()) return gScreenSizeForTest;
    QScreen* s = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return s ? s->geometry().size() : QSize(1024, 768);
}

void CentreOnWorkArea(QWidget& w) {
    const QRect wa = WorkArea(&w);
    const QSize outer = w.frameGeometry().size();
    w.move(wa.x() + wa.width() / 2 - outer.width() / 2, wa.y() + wa.height() / 2 - outer.height() / 2);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Entry

int ScreenSaverCheck(const std::string& raw) {
    const size_t dot = raw.find('.');
    if (dot == std::string::npos || raw.size() - dot < 4 || Lower(raw.substr(dot, 4)) != ".scr") return 0;
    size_t sw = raw.find('/', dot);
    if (sw == std::string::npos) sw = raw.find('-', dot);
    const char letter = sw != std::string::npos && sw + 1 < raw.size() ? raw[sw + 1] : '\0';
    if (sw == std::string::npos || letter == 'c' || letter == 'C') {
        TMessageDlgRequest r;
        r.type = TMsgDlgType::Information;
        r.caption = "設定";
        r.text = "   設定項目はありません。  ";
        r.buttons = mbOK;
        DialogHost().ShowMessage(r);
        return 1;
    }
    switch (letter) {
    case 's':
    case 'S':
    case 'a':
    case 'A':
    case 'p':
    case 'P':
    case 'l':
    case 'L':
        return 0;
    default:
        return 1;
    }
}

const std::vector<std::string>& AppModuleOrder() {
    static const std::vector<std::string> order = {"TSimMainF",
                                                   "TFileM",
                                                   "TPaintDM",
                                                   "TCursorDM",
                                                   "TProgF",
                                                   "TTextObjDataF",
                                                   "TWaveM",
                                                   "TPrintF",
                                                   "TAnimEffectDM",
                                                   "TExecDM",
                                                   "TControlObjDataF",
                                                   "TFindObjF",
                                                   "TInputDlgF",
                                                   "TCompressColorF",
                                                   "TProgressF",
                                                   "TAddValLinkEquF",
                                                   "TCommToZTLinkF",
                                                   "TRecEditF",
                                                   "TQVExeDM",
                                                   "TQVDialogF",
                                                   "TBlackWinF",
                                                   "TDeleteSelectFileF",
                                                   "TColorEditDialogF",
                                                   "TSoundEditF",
                                                   "TRecSoundF",
                                                   "TQVNewF",
                                                   "TQVExePanel2F",
                                                   "TSaveImageF",
                                                   "TAddValLinkObjF",
                                                   "TPrinterF",
                                                   "TFindF",
                                                   "THintWinF",
                                                   "TValueObjF",
                                                   "TCaptureImageF"};
    return order;
}

void RegisterAppModule(const std::string& name, std::function<void()> make) {
    Makers()[name] = std::move(make);
}

std::vector<std::string> CreateAppModules() {
    std::vector<std::string> missing;
    for (const std::string& name : AppModuleOrder()) {
        auto it = Makers().find(name);
        if (it == Makers().end() || !it->second) {
            missing.push_back(name);
            continue;
        }
        it->second();
    }
    return missing;
}

namespace {

// The application object: an exception that escapes an event handler is shown in an error box
// and the event loop goes on, instead of ending the program.
class TApplication : public QApplication {
  public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        } catch (...) {
            ShowErrorBox("エラーが発生しました。");
        }
        return false;
    }
};

} // namespace

int ProgramEntry(int argc, char** argv) {
    TApplication app(argc, argv);
    // Message boxes of the start-up come before the main form: Qt answers them from here on.
    InstallWindowSystemHost(&QtDialogHost());
    InstallQtTranslations();
    const std::string missing = ReadCommandLine(argc, argv);
    if (ScreenSaverCheck(CommandLineFromArgs(argc, argv)) != 0) return 1;
    // A new board opens in place of a document that is not there; the user is told first.
    ReportMissingDocument(missing);

    auto* form = new TMainForRunF();
    AppGlobals().MainForRunF = form;
    CreateAppModules();
    const int result = RunMessageLoop(*form);
    delete AppGlobals().MainForRunF;
    AppGlobals().MainForRunF = nullptr;
    DestroyCursorDM(); // its cursors belong to the application object
    InstallWindowSystemHost(nullptr);
    return result;
}

QTranslator* InstallQtTranslations() {
    static QPointer<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(QCoreApplication::instance());
    // "qt_ja" gathers Qt's modules for Japanese.
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qt"), QStringLiteral("_"), dir)) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return translator;
}

std::string ReadCommandLine(int argc, char** argv) {
    // The scanner skips the program's own file; the first argument is whatever name started the
    // program, so the program's real path stands in its place.
    std::vector<const char*> args(argv, argv + argc);
    const std::string program = ProgramFilePath();
    if (!args.empty() && !program.empty()) args[0] = program.c_str();
    const std::string missing = ParseCommandLine(CommandLineFromArgs(int(args.size()), args.data()));
    // The switches are read from the arguments only: the program's own path begins with "/".
    SetRunSwitchText(argc > 1 ? CommandLineFromArgs(argc - 1, argv + 1) : std::string());
    gNamedFileMissing = !missing.empty();
    return missing;
}

void PutOnScreen(QWidget& form) {
    if (!form.testAttribute(Qt::WA_DontShowOnScreen)) return;
    const bool shown = form.isVisible();
    if (shown) form.hide();
    form.setAttribute(Qt::WA_DontShowOnScreen, false);
    if (shown) form.show();
}

void ReportMissingDocument(const std::string& name) {
    if (!name.empty()) ShowErrorBox(CannotOpenText(name));
}

int RunMessageLoop(TMainForRunF& form) {
    // Every road out (the window's close, either end answer of the exit question, the exit
    // command, the end of a run-time run) passes the shutdown, whose final close ends the loop.
    const QMetaObject::Connection ends =
        QObject::connect(&form, &TMainForRunF::Closed, qApp, [] { QCoreApplication::exit(0); });
    // The form is shown parked outside the screen; its first activation starts the start-up.
    // Until the start-up places it, it counts as shown but is not put on the screen: a window
    // manager would pull the parked, still empty window into view.
    form.setAttribute(Qt::WA_DontShowOnScreen, true);
    form.show();
    platform::ReleaseMemoryAtRest();
    const int result = QCoreApplication::exec();
    QObject::disconnect(ends);
    return result;
}

// ---------------------------------------------------------------------------------------------
// Run-time switches

void SetRunSwitchText(const std::string& text) {
    gSwitchText = text;
}
const std::string& RunSwitchText() {
    return gSwitchText;
}

std::string DrawDataName(int page) {
    return "DrawData." + std::to_string(page);
}

std::vector<int> ParsePageList(const std::string& text, int pageCount) {
    std::vector<int> out;
    if (pageCount <= 0) return out;
    size_t i = 0;
    while (i <= text.size()) {
        size_t comma = text.find(',', i);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(i, comma - i);
        i = comma + 1;
        if (item.empty()) continue;
        int a, b;
        const size_t dash = item.find('-', 1);
        if (item[0] == '-') {
            a = 0;
            b = ToInt(item.substr(1));
        } else if (dash != std::string::npos) {
            a = ToInt(item.substr(0, dash));
            b = ToInt(item.substr(dash + 1));
        } else {
            a = b = ToInt(item);
        }
        // Only indexes inside the part are walked, whatever the range says.
        if (a <= b) {
            for (int64_t k = std::max(a, 0); k <= std::min(b, pageCount - 1); ++k)
                out.push_back(int(k));
        } else {
            for (int64_t k = std::min(a, pageCount - 1); k >= std::max(b, 0); --k)
                out.push_back(int(k));
        }
    }
    return out;
}

void ApplyPageList(TObj* root, const std::vector<int>& list) {
    if (!root || list.empty()) return;
    TPFile* c = root->Container;
    const int n = int(root->Pages.size());
    const int count = int(list.size());
    for (int k = 0; k < count; ++k) {
        const int s = list[size_t(k)];
        if (s < 0 || s >= n) continue;
        // A new last page copying page s: its entries, name, page time and effect word, and
        // for an image part its picture.
        const TPage& source = root->Pages[size_t(s)];
        TObj::InsertPage(root, n + k, source.Name, source.Entries.get(), TObj::GetPageTime(root, s),
                         TObj::GetEffectWord(root, s), false);
        if (root->KindData) root->KindData->InsertPage(s, n + k);
        if (!c) continue;
        if (StreamHasData(c, DrawDataName(s))) {
            CopyStreamData(c, DrawDataName(s), DrawDataName(n + k));
        } else {
            c->DeleteStream(DrawDataName(n + k));
        }
    }
    if (c) {
        // The rebuilt pages take the numbers 0 .. count-1; a page without ink gets none, and
        // no layer of an old page stays behind under a number the document no longer has.
        for (int j = n; j < n + count; ++j) {
            if (StreamHasData(c, DrawDataName(j)))
                c->RenameStream(DrawDataName(j), DrawDataName(j - n));
            else
                c->DeleteStream(DrawDataName(j - n));
            c->DeleteStream(DrawDataName(j));
        }
        const std::string prefix = "drawdata.";
        for (const std::string& name : c->StreamNames()) {
            if (name.size() <= prefix.size() || Lower(name.substr(0, prefix.size())) != prefix) continue;
            const std::string num = name.substr(prefix.size());
            if (num.size() > 9 ||
                !std::all_of(num.begin(), num.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
                continue;
            if (num.size() > 1 && num[0] == '0') continue; // not a page layer name ("DrawData.000")
            if (std::stoi(num) >= count) c->DeleteStream(name);
        }
    }
    // The old pages go, with their pictures and the parts shown on no rebuilt page.
    for (int j = n - 1; j >= 0; --j)
        TObj::DeletePage(root, j, false);
    TObj::MarkChanged(root);
    TObj::FirePageCountChanged(root);
}

void ShufflePages(TObj* root, int n) {
    if (!root) return;
    TPFile* c = root->Container;
    const int a = std::max(n, -1) + 1;
    const int m = int(root->Pages.size()) - a;
    const std::string scratch = "DrawData.000";
    for (int j = 0; j <= m - 2; ++j) {
        const int d = TSimMainF::Random(m - 1);
        const int t = (j + d + 1) % m + a;
        if (c) {
            c->DeleteStream(scratch);
            c->RenameStream(DrawDataName(a + j), scratch);
            c->RenameStream(DrawDataName(t), DrawDataName(a + j));
            c->RenameStream(scratch, DrawDataName(t));
        }
        TObj::ExchangePages(root, a + j, t);
    }
}

bool ParseRunSwitches(TMainForRunF& form, TObj* root, int& repeat) {
    repeat = -2;
    bool any = false, haveShuffle = false;
    int shuffle = 0;
    std::string pageList;
    // The words are those the document scanner skips as switches: one rule for both.
    for (const std::string& word : RunSwitchWords(gSwitchText)) {
        any = true;
        const char letter = char(std::tolower(uint8_t(word[1])));
        const std::string value = word.substr(2);
        switch (letter) {
        case 'h':
            haveShuffle = true;
            shuffle = ToInt(value);
            break;
        case 'l':
            pageList = value;
            break;
        case 'p':
            form.RunPassword = value;
            break;
        case 'r':
            repeat = ToInt(value);
            break;
        case 's':
            // Within the speeds the arrow keys offer; a number too large for an int is the
            // largest speed, never a wrapped or zero one.
            form.SpeedPercent = ClampedInt(value, 0, kMaxSpeedPercent);
            if (SimMainF) SimMainF->SetRunSpeed(form.SpeedPercent);
            break;
        case 'v':
            form.VolumePercent = ToInt(value);
            App().VolumePercent = form.VolumePercent;
            break;
        case 'w': {
            const int w = ToInt(value);
            if (w == 0)
                form.BorderStyle = 0, form.WindowPlacement = 0;
            else if (w == 1)
                form.BorderStyle = 0, form.WindowPlacement = 2;
            else if (w == 2)
                form.BorderStyle = 2, form.WindowPlacement = 2;
            break;
        }
        default:
            break;
        }
    }
    if (root && !pageList.empty()) ApplyPageList(root, ParsePageList(pageList, int(root->Pages.size())));
    if (root && haveShuffle) ShufflePages(root, shuffle);
    return any;
}

// ---------------------------------------------------------------------------------------------
// Header words

void ApplyRunWindowWord(TMainForRunF& f) {
    if (!f.Root || !f.Root->Container) return;
    TPFile& c = *f.Root->Container;
    const uint32_t w = c.RunWindowWord();
    const uint32_t opt = c.DocOptionWord();
    const int border = int(w & 15);
    f.BorderStyle = border <= 2 ? border : 0;
    static const int kPlacement[16] = {0, 1, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    f.WindowPlacement = kPlacement[(w >> 4) & 15];
    App().FastDisplay = (w >> 16) & 1;
    f.NoPageKeys = (w >> 18) & 1;
    f.TopMost = (w >> 19) & 1;
    f.TransparentOn = (border == 0 || border == 1) ? 0 : uint8_t((w >> 21) & 1);
    f.PasswordRequired = (w >> 24) & 1;
    f.NoFileDrops = (w >> 28) & 1;
    f.ConfirmExit = (w >> 29) & 1;
    f.HideRunErrors = (w >> 30) & 1;
    ProgF().HideRunTimeErrors = f.HideRunErrors;
    f.DivZeroNoError = ((w >> 31) & 1) ? 0 : 1;
    App().DivZeroNoError = f.DivZeroNoError;
    f.RunWindowFlags = w;
    f.DocOptionFlags = opt;
    f.HintMode = int((opt >> 20) & 15);
    f.AcceptDrops = 1;
    f.SetEditorFontSize(c.HintFontSize());
}

// ---------------------------------------------------------------------------------------------
// Folders

std::string TempBaseFolder() {
    std::error_code ec;
    fs::path t = fs::temp_directory_path(ec);
    if (ec || t.empty()) t = "/tmp";
    return (fs::absolute(t, ec) / ("Pictavo-" + std::to_string(getuid()))).string();
}

void DeleteStaleFiles(const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return;
    const auto now = fs::file_time_type::clock::now();
    const auto day = std::chrono::hours(24);
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        std::error_code e2;
        auto st = it->symlink_status(e2);
        if (e2 || fs::is_directory(st)) continue;
        auto t = fs::last_write_time(it->path(), e2);
        if (e2) continue;
        if (now - t >= day || t - now > day) fs::remove(it->path(), e2);
    }
}

namespace {

// The per-user folder: made with mode 0700, accepted only when it is a real folder of this user
// that nobody else can enter.
bool PrepareBaseFolder(const std::string& base) {
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(base.c_str(), 0700) != 0) return false;
    return true;
}

// Leftovers of instances that ended: folders nobody holds, with files a day old or more.
void RemoveLeftovers(const std::string& base, const std::string& own) {
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    const auto day = std::chrono::hours(24);
    for (auto it = fs::directory_iterator(base, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string p = it->path().string();
        std::error_code e2;
        auto st = it->symlink_status(e2);
        if (e2 || p == own) continue;
        if (!fs::is_directory(st)) {
            auto t = fs::last_write_time(it->path(), e2);
            if (!e2 && (now - t >= day || t - now > day)) fs::remove(it->path(), e2);
            continue;
        }
        if (IsFileInUse(p)) continue; // a running instance owns it
        // The folder's own age is taken before its files go (removing them touches it).
        auto t = fs::last_write_time(it->path(), e2);
        const bool stale = !e2 && (now - t >= day || t - now > day);
        DeleteStaleFiles(p);
        if (stale && fs::is_empty(it->path(), e2)) fs::remove(it->path(), e2);
    }
}

} // namespace

void PrepareTempFolder(TMainForRunF& form) {
    std::error_code ec;
    const std::string prog = RunningProgramPath();
    AppGlobals().ExeDir =
        prog.empty() ? fs::current_path(ec).string() : fs::path(prog).parent_path().string();
    if (!AppGlobals().ExeDir.empty()) fs::current_path(AppGlobals().ExeDir, ec);
    for (int i = 0; i < 256; ++i)
        form.Palette256[size_t(i)] = PaletteColor256(i);

    App().TempDir.clear();
    form.InstanceTempDir.clear();
    const std::string base = TempBaseFolder();
    if (!PrepareBaseFolder(base)) return;
    std::string tmpl = base + "/" + std::to_string(getpid()) + "-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) return;
    form.InstanceTempDir = buf.data();
    form.TempLock = CreateFileInUseMutex(form.InstanceTempDir);
    App().TempDir = form.InstanceTempDir;
    // Clearing other instances' leftovers waits until the window shows its first frame.
    form.AfterFirstFrame([base, own = form.InstanceTempDir] { RemoveLeftovers(base, own); });
}

void RemoveTempFolder(TMainForRunF& form) {
    if (!form.InstanceTempDir.empty()) {
        std::error_code ec;
        fs::remove_all(form.InstanceTempDir, ec);
        if (App().TempDir == form.InstanceTempDir) App().TempDir.clear();
        form.InstanceTempDir.clear();
    }
    ReleaseWindowMutex(form.TempLock);
    form.TempLock = nullptr;
}

void PrepareUserDataFolders(TMainForRunF& form) {
    std::string docs = platform::DocumentsFolder();
    if (docs.empty()) docs = QDir::homePath().toStdString();
    form.DocumentsFolder = docs;
    const std::string own = docs + "/Pictavo";
    // Every folder that is missing is named in one question; Yes makes them all.
    std::error_code ec;
    std::vector<std::string> missing;
    if (!fs::is_directory(own, ec)) missing.push_back(own);
    for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
        if (!fs::is_directory(own + "/" + sub, ec)) missing.push_back(own + "/" + sub);
    if (!missing.empty()) {
        std::string q;
        for (const std::string& folder : missing) q += folder + "\n";
        if (AskYesNo(q + "が見つかりません。フォルダを作成してよろしいですか？")) {
            for (const std::string& folder : missing) {
                fs::create_directories(folder, ec);
                if (!fs::is_directory(folder, ec)) {
                    // What lies below a folder that could not be made cannot be made either.
                    ShowErrorBox(folder + " の作成に失敗しました。");
                    break;
                }
            }
        }
    }
    const std::string dir = fs::is_directory(own, ec) ? own : docs;
    App().UserDataDir = dir;
    form.OpenDialogDir = form.SaveDialogDir = dir;
    form.JPEGObjSaveDialogDir = dir + "/部品";
    form.BmpSaveDialogDir = dir + "/画像・動画";
}

// ---------------------------------------------------------------------------------------------
// Document

std::string DocExtension(const std::string& path) {
    std::string ext = Lower(fs::path(path).extension().string());
    if (!ext.empty() || path.empty()) return ext;
    if (IsProgramItself(path)) return ".exe";
    // Programs carrying a document have no extension here: an ELF file counts as one. Only a
    // regular file is read (a FIFO would wait for a writer).
    const int fd = OpenRegularFile(path, O_RDONLY);
    char magic[4] = {};
    const bool elf = fd >= 0 && ::read(fd, magic, 4) == 4 && magic[0] == 0x7F && magic[1] == 'E' &&
                     magic[2] == 'L' && magic[3] == 'F';
    if (fd >= 0) ::close(fd);
    return elf ? ".exe" : ext;
}

std::string PasswordFilePath(const std::string& containerFile) {
    fs::path p(containerFile);
    return (p.parent_path() / p.stem()).string() + "_Password.txt";
}

std::string HeaderPasswordHash(const TPFile& c) {
    const uint8_t* slot = c.Header + ContainerHeader::Password;
    if (PasswordSlotIsEmpty(slot, ContainerHeader::PasswordSize)) return {};
    return std::string(reinterpret_cast<const char*>(slot), ContainerHeader::PasswordSize);
}

bool CheckDocumentPassword(TMainForRunF& f) {
    if (!f.PasswordRequired) return true;
    TPFile* c = f.Root ? f.Root->Container : nullptr;
    if (c && c->CheckPassword(f.RunPassword)) {
        f.PasswordRequired = 0;
        return true;
    }
    const std::string pwFile = c && !c->FileName.empty() ? PasswordFilePath(c->FileName) : std::string();
    if (c && !c->FileName.empty()) {
        std::ifstream in(pwFile, std::ios::binary);
        if (in) {
            std::string text(8191, '\0');
            in.read(text.data(), 8191);
            text.resize(size_t(in.gcount()));
            const std::string token = PasswordFileToken(HeaderPasswordHash(*c));
            if (!token.empty() && text.find(token) != std::string::npos) {
                f.PasswordRequired = 0;
                return true;
            }
        }
    }
    const int left = f.x();
    const int hintMode = f.HintMode;
    f.HintMode = 5;
    f.move(-2 * ScreenSize(&f).width(), f.y());
    const std::string name = c ? fs::path(c->FileName).filename().string() : std::string();
    if (gPasswordDialog("ﾊﾟｽﾜｰﾄﾞ入力 - " + name, c, pwFile)) {
        f.move(left, f.y());
        f.PasswordRequired = 0;
    }
    f.HintMode = hintMode;
    return f.PasswordRequired == 0;
}

void SetPasswordDialog(TPasswordDialogFn fn) {
    gPasswordDialog = fn ? fn : &AskDocumentPassword;
}

bool RunPasswordDialog(const std::string& caption, TPFile* container, const std::string& passwordFile) {
    return gPasswordDialog(caption, container, passwordFile);
}

TObj* OpenDocumentFile(const std::string& path) {
    // The part tree's reader: the container, the part records, the kinds' data and the repairs.
    // It has shown its message when the document could not be read.
    auto* root = new TObj(path);
    if (!root->Container) {
        delete root;
        return nullptr;
    }
    // Older documents were built by the reader after their script upgrade; current ones are
    // compiled here, each statement running once.
    if (root->Container->Version >= 970) ProgF().BuildTree(root, true);
    // The board is as large as the document says, within what a window and its picture can
    // hold: a stored size outside 1 .. MaxBoardSize() is brought into range, with a message.
    int32_t w = root->Width, h = root->Height;
    FitBoardSize(MaxBoardSize(), w, h);
    if (w != root->Width || h != root->Height) {
        ShowErrorBox("ﾎﾞｰﾄﾞの大きさ " + std::to_string(root->Width) + " x " + std::to_string(root->Height) +
                     " は範囲外のため、" + std::to_string(w) + " x " + std::to_string(h) + " にしました。");
        root->Width = w;
        root->Height = h;
    }
    return root;
}

TBoardLimit MaxBoardSize() {
    QSize largest = gScreenSizeForTest;
    if (largest.isEmpty()) {
        for (QScreen* screen : QGuiApplication::screens())
            largest = largest.expandedTo(screen->geometry().size());
        if (largest.isEmpty()) largest = ScreenSize(nullptr);
    }
    auto side = [](int screen) {
        return int32_t(std::clamp<int64_t>(int64_t(screen) * kZoomLimit, 1, kMaxBoardSide));
    };
    const int64_t pixels = std::max<int64_t>(int64_t(largest.width()) * largest.height(), 1) * kZoomLimit;
    return {side(largest.width()), side(largest.height()), std::min(pixels, TImg::MaxPixels)};
}

void FitBoardSize(const TBoardLimit& limit, int32_t& width, int32_t& height) {
    width = std::clamp<int32_t>(width, 1, limit.Width);
    height = std::clamp<int32_t>(height, 1, limit.Height);
    if (int64_t(width) * height <= limit.Pixels) return;
    const double f = std::sqrt(double(limit.Pixels) / (double(width) * height));
    width = std::max<int32_t>(1, int32_t(width * f));
    height = std::max<int32_t>(1, int32_t(height * f));
    while (int64_t(width) * height > limit.Pixels) {
        if (width >= height) --width;
        else --height;
    }
}

void SetScreenSizeForTest(int width, int height) {
    gScreenSizeForTest = width > 0 && height > 0 ? QSize(width, height) : QSize();
}

TObj* NewBoard() {
    // The picture kind is always registered in the program.
    TObj* root = MakeKindPart(TKindRole::Picture, nullptr, "新しい白板");
    if (!root) return nullptr;
    root->Width = 800;
    root->Height = 600;
    root->Settings.AnimMode = 3;
    return root;
}

// ---------------------------------------------------------------------------------------------
// The start-up sequence

bool RunStartup(TMainForRunF& f) {
    TAppGlobals& g = AppGlobals();
    TAppState& app = App();
    TBoardHooks& board = BoardHooks();

    // 1. Once per process.
    f.StartTimer.stop();
    if (g.StartDone) return true;
    g.StartDone = 1;
    // Picture files and dropped pictures are held to the largest board.
    const TBoardLimit boardLimit = MaxBoardSize();
    SetPictureLimit(boardLimit.Width, boardLimit.Height, boardLimit.Pixels);
    const Qt::WindowStates startState = f.windowState();
    if (startState & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))
        f.setWindowState(Qt::WindowNoState);
    ProcessMessagesGuarded();

    // 2-4. The document.
    if (app.DocPath.empty()) app.DocPath = RunningProgramPath();
    const std::string givenPath = app.DocPath;
    // Cancellable: the search for a document carried by a large program file may be ended.
    ShowProgressText("起動中", true);
    const std::string ext = DocExtension(givenPath);
    const bool isProgram = IsProgramItself(givenPath);
    TObj* root = nullptr;
    // A file named on the command line could not be read; its message has been shown.
    bool unreadable = gNamedFileMissing;
    // A named file that cannot be opened (no permission, or a FIFO, device or folder, which
    // could wait in open()) is told once and taken by no road.
    const bool openable = isProgram || givenPath.empty() || CanOpenRegularFile(givenPath);
    if (!openable) {
        ShowErrorBox(CannotOpenText(givenPath));
        unreadable = true;
    }
    // The program itself is only read when a document was appended to it: a plain program
    // file starts a new board without a reading error.
    const bool plainProgram = isProgram && fs::is_regular_file(givenPath) && !ProgramCarriesDocument(givenPath);
    if (openable && (ext == ".bhn" || ext == ".jpeg" || ext == ".jpg" || ext == ".exe") && !plainProgram) {
        root = OpenDocumentFile(givenPath);
        if (root && !root->Container) {
            delete root;
            root = nullptr;
        }
        if (!root && !isProgram) unreadable = true;
        if (root && root->Container && (root->Container->RunWindowWord() & (1u << 28)) && !isProgram) {
            delete root;
            root = nullptr;
        }
    }
    ProcessMessagesGuarded();
    ShowProgressText("", false);

    // 5. The document carried by the program itself.
    bool carried = false;
    if (root && root->Container && isProgram) {
        carried = true;
        if (root->Container->RunWindowWord() & (1u << 27)) {
            g.RunTimeOnly = 1;
            app.BoardMode = 0;
            g.StandaloneBoard = 0;
        } else {
            app.BoardMode = 1;
            g.StandaloneBoard = 1;
        }
    }
    // 6. Only JPEG parts and programs are saved back under their own name.
    if (root && ext != ".jpeg" && ext != ".exe") app.DocPath.clear();

    // 7. An image file.
    if (openable && !root && (ext == ".jpeg" || ext == ".jpg" || ext == ".bmp" || ext == ".dib" || ext == ".gif" ||
                  ext == ".png")) {
        f.DroppedObj = ImportImageFile(&f, givenPath);
        TObj* d = f.DroppedObj;
        f.DroppedObj = nullptr;
        unreadable = !d;
        if (d) {
            // Within the screen, and so within the largest board as well.
            const QSize screen = ScreenSize(&f);
            const TBoardLimit limit = MaxBoardSize();
            const bool fits = d->Width <= std::min(screen.width(), limit.Width) &&
                              d->Height <= std::min(screen.height(), limit.Height) &&
                              int64_t(d->Width) * d->Height <= limit.Pixels;
            if (IsImagePart(d) && fits && d->Pages.size() < 1000) {
                root = d;
                // The board is saved under a new name: a save never writes a document over the
                // picture it was made from.
                app.DocPath.clear();
            } else {
                if (IsImagePart(d) && !fits) f.PreloadPageCount = int(d->Pages.size());
                delete d;
            }
        }
    }
    // 8. A document that is no image board is kept: with run-time switches it plays in the
    // run-time mode (step 13), without them the board turns it into an image part (step 16).
    // 9. A new board; another file named on the command line is imported into it.
    // Only a new board takes the board size of the settings: a document read from a file keeps
    // its own size, whether it is saved back under its name or not (a ".bhn" lesson, a picture,
    // a read-only file), so that opening and saving it leaves its parts where they were.
    bool newBoard = false;
    if (!root) {
        newBoard = true;
        root = NewBoard();
        if (!root) {
            // No picture kind is registered (a program built without the image kind): there is
            // no board to show, so the program ends instead of running without a document.
            f.CloseAllowed = 1;
            QCoreApplication::exit(1);
            return false;
        }
        app.DocPath.clear();
        app.BoardMode = 1;
        if (openable && ext != ".bhn" && !isProgram && !givenPath.empty()) {
            f.DropPending = 1;
            f.DropChoice = -2;
            f.DropOptions = 0;
            f.PendingDropFiles = {givenPath};
            f.Root = root;
            f.PostCommand(10, nullptr, 0);
        }
    }
    f.Root = root;
    app.OpenDoc = root;
    // 10. A copy of the program under another name is a board of its own.
    if (fs::path(RunningProgramPath()).filename().string() != kProgramFileName && !carried) {
        app.BoardMode = 1;
        g.StandaloneBoard = 1;
    }
    // 11. A read-only file is saved under a new name.
    if (root->Container && root->Container->ReadOnly) app.DocPath.clear();

    // 12-14. Header words and switches.
    ApplyRunWindowWord(f);
    int repeat = -2;
    // A named file that could not be read gives a new board, never an empty run-time window:
    // the switches were meant for that file.
    if (!unreadable && ParseRunSwitches(f, root, repeat)) {
        g.RunTimeOnly = 1;
        app.BoardMode = 0;
        g.StandaloneBoard = 0;
        f.NoFileDrops = 1;
    }
    if (f.NoFileDrops) {
        f.setAcceptDrops(false);
        f.AcceptDrops = 0;
    }

    // 15. User data folders.
    PrepareUserDataFolders(f);

    // 16. The board.
    if (app.BoardMode) {
        const uint32_t w = root->Container ? root->Container->RunWindowWord() : 0;
        f.InitialBoardWindowMode = 0;
        if (((w >> 4) & 15) == 2) f.InitialBoardWindowMode = ((w & 15) == 2) ? 2 : 1;
        if (!IsImagePart(root)) {
            // The part tree turns the root into an image part whose pages show its own look;
            // its children stay children.
            TObj::FlattenToImage(root, true, false);
            TObj::MarkChanged(root);
        }
        board.SetBoardMenuCaption(g.StandaloneBoard ? "Pictavo 9.9（実行形式）" : "Pictavo 9.9");
        board.InitBoardSettings();
        if (w == 0)
            board.ApplyBoardSettings();
        else
            board.TakeDocumentSettings();
        f.AcceptDrops = 1;
        auto fitSize = [&] {
            int bw = 0, bh = 0;
            if (!board.GetBoardSize(bw, bh) || (bw == root->Width && bh == root->Height)) return;
            if (!newBoard) {
                board.SetBoardSize(root->Width, root->Height);
            } else {
                ScaleToBoardSize(root, bw, bh);
                board.SetSettingsWindowMode(0);
            }
        };
        fitSize();
        if (!app.SettingsPath.empty()) {
            board.LoadSettingsFile(app.SettingsPath, true);
            fitSize();
        }
    } else {
        board.InitBoardSettings();
    }

    // 17. The shown part and the caption.
    f.ShownObj = root;
    app.ShownObj = root;
    g.ShownObjGlobal = root;
    f.UpdateCaption();
    f.ShowHints = f.HintMode != 0;
    f.ContentWidth = std::max(1, root->Width);
    f.ContentHeight = std::max(1, root->Height);

    // 18. The document password.
    if (!CheckDocumentPassword(f)) {
        delete f.Root;
        f.Root = nullptr;
        f.ShownObj = nullptr;
        app.ShownObj = app.OpenDoc = nullptr;
        g.ShownObjGlobal = nullptr;
        f.CloseAllowed = 1;
        QCoreApplication::exit(0);
        return false;
    }
    f.MouseButtonsDown = 0;

    // A board in an ordinary window goes on the screen with its first frame already drawn
    // (step 28): its first picture is the board, never an empty window. The transparent display
    // is placed on the screen before its overlay is made.
    if (app.BoardMode) {
        if (startState & Qt::WindowMaximized)
            board.SetSettingsWindowMode(1);
        else if (startState & Qt::WindowMinimized)
            board.SetSettingsWindowMode(0);
    }
    const bool drawBeforeShown = app.BoardMode && board.SettingsWindowMode() != wmTransparent &&
                                 f.testAttribute(Qt::WA_DontShowOnScreen);

    // 20. Size and place.
    bool maximise = false, minimise = false;
    if (app.BoardMode) {
        f.SetClientSize(f.ContentWidth, f.ContentHeight);
        CentreOnWorkArea(f);
    } else {
        if (startState & Qt::WindowMaximized) {
            f.WindowPlacement = 2;
            f.BorderStyle = 2;
            maximise = true;
        } else {
            f.SetClientSize(f.ContentWidth, f.ContentHeight);
        }
        f.ApplyBorderStyle();
        if (!f.TransparentOn) {
            switch (f.WindowPlacement) {
            case 1:
                f.move(f.SavedLeft, f.SavedTop);
                break;
            case 2:
                CentreOnWorkArea(f), maximise = true;
                break;
            case 3:
                CentreOnWorkArea(f), minimise = true;
                break;
            default:
                CentreOnWorkArea(f);
                break;
            }
        }
        if (f.TopMost) f.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    }
    // Placed: from here the form is on the screen (a board in an ordinary window: from step 28).
    if (!drawBeforeShown) PutOnScreen(f);
    ProcessMessagesGuarded();

    // 21. View scale and origin.
    f.ComputeViewScale();

    // 23. Window mode.
    if (app.BoardMode) {
        f.SetWindowMode(board.SettingsWindowMode());
        board.InitToolImages(root);
    } else if (f.TransparentOn) {
        f.RestorePending = 1;
    }
    // 24. Drops.
    if (f.AcceptDrops) f.setAcceptDrops(true);

    // 25. Show.
    g.ViewState = 0;
    if (maximise || (startState & Qt::WindowMaximized))
        f.showMaximized();
    else if (minimise || (startState & Qt::WindowMinimized)) {
        f.showNormal();
        f.showMinimized();
    } else
        f.show();

    // Until the first frame is on the screen the run engine's ticks do not sleep; the parts of
    // a board's page follow its first frame (step 28).
    f.FirstFrameAwaited = true;
    f.PartsHeld = drawBeforeShown;
    f.AfterFirstFrame([&f] {
        f.FitFrameIntoWorkArea();
        f.ReleaseHeldParts();
    });
    // 26-27. Run.
    f.MouseCheckTimer.start();
    if (SimMainF) SimMainF->StartRun(root, false);
    if (repeat == -1)
        SimMain().StopObj(root);
    else if (repeat >= 0)
        SimMain().PlayObj(root, repeat, 0);
    // 28. The first frame, then the window on the screen. Queued commands (a file to import)
    // run in the loop as ever, and the window shows before them.
    if (drawBeforeShown) {
        if (f.Commands.Size() == 0) f.UpdatePass();
        PutOnScreen(f);
    }
    return true;
}
