// The main window's services around its object edit windows: opening, raising and closing them,
// their share of the update pass, the hover re-check over every window of the program, the
// overlay kept on the client area, and the folder of an HTML export.
#include <QApplication>
#include <QCursor>
#include <QLocale>
#include <QUrl>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/Shortcutfile.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/Cursor.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"
#include "shell/RunTimeWin.h"
#include "shell/SimMain.h"
#include "shell/TrWindow.h"

namespace fs = std::filesystem;

namespace {

constexpr int kArrowTool = 3;

TMainForRunF* Form() {
    return AppGlobals().MainForRunF;
}

// Every object edit window that still exists.
std::vector<TRunTimeWinF*> AllObjWindows() {
    std::vector<TRunTimeWinF*> all;
    if (TMainForRunF* f = Form())
        for (const QPointer<TRunTimeWinF>& w : f->ObjWindows)
            if (w) all.push_back(w.data());
    return all;
}

bool InDocument(TMainForRunF& main, TObj* part) {
    return main.Root && TObj::Contains(main.Root, part);
}

} // namespace

void TMainForRunF::ShowObjWindow(TObj* part, int mode) {
    if (!part) return;
    const bool open = mode != -1 && InDocument(*this, part);
    for (size_t i = 0; i < ObjWindows.size(); ++i) {
        TRunTimeWinF* w = ObjWindows[i].data();
        if (!w || w->BoundObj != part) continue;
        if (open) {
            if (w->isMinimized()) w->showNormal();
            w->Refit();
            const TPoint at = NearCursorPos(w->width(), w->height(), false);
            w->move(at.x, at.y);
            w->show();
            w->raise();
        } else {
            w->Unbind();
            w->close();
            w->hide();
            ObjWindows.erase(ObjWindows.begin() + std::ptrdiff_t(i));
            // The window may be the one whose event led here: it goes once that event is done.
            w->deleteLater();
        }
        return;
    }
    if (!open) return;
    TRunTimeWinF* w = nullptr;
    for (const QPointer<TRunTimeWinF>& h : ObjWindows)
        if (h && h->isHidden()) {
            w = h.data();
            break;
        }
    if (!w) {
        w = new TRunTimeWinF(this);
        ObjWindows.emplace_back(w);
    }
    w->Bind(part);
    w->setAcceptDrops(AcceptDrops != 0);
    w->show();
    w->raise();
    App().UpdatePending = 1;
}

std::vector<TRunTimeWinF*> TMainForRunF::VisibleObjWindows() const {
    std::vector<TRunTimeWinF*> shown;
    for (const QPointer<TRunTimeWinF>& w : ObjWindows)
        if (w && w->isVisible()) shown.push_back(w.data());
    return shown;
}

void TMainForRunF::UpdateObjWindows() {
    for (TRunTimeWinF* w : VisibleObjWindows()) {
        QPointer<TRunTimeWinF> alive(w);
        w->UpdateWindow();
        if (alive) w->FlushPendingRects();
    }
}

void TMainForRunF::ClearObjWindowFlags() {
    for (TRunTimeWinF* w : VisibleObjWindows())
        w->ClearDrawnFlags();
}

void TMainForRunF::DestroyObjWindows() {
    std::vector<QPointer<TRunTimeWinF>> windows;
    windows.swap(ObjWindows);
    for (QPointer<TRunTimeWinF>& w : windows)
        if (w) {
            w->Unbind();
            delete w.data();
        }
}

void TMainForRunF::WMMove() {
    if (IsProgressShown()) return;
    // The overlay keeps to the main window's client area.
    if (TrColorWinF) TrColorWinF->setGeometry(geometry());
}

void TMainForRunF::RecheckHover() {
    TBoardHooks& board = BoardHooks();
    if (App().BoardMode && board.CurTool() != kArrowTool) return;
    // The window under the cursor: a live control over a window is a window of its own, so the
    // window it lies on does not count as under the cursor.
    QWidget* window = QApplication::widgetAt(QCursor::pos());
    bool overAny = false;
    // The main window, then each object edit window: Ctrl marks the one under the cursor.
    const bool overMain = window == this;
    FormMouseMove(nullptr, overMain ? ssCtrl : 0, 0, 0);
    if (overMain) {
        overAny = true;
        if (SimMainF) SimMainF->HoverRecheckPending = 1;
    }
    for (TRunTimeWinF* w : AllObjWindows()) {
        const bool over = window == w;
        w->FormMouseMove(nullptr, over ? ssCtrl : 0, 0, 0);
        if (over) {
            overAny = true;
            if (SimMainF) SimMainF->HoverRecheckPending = 1;
        }
    }
    if (!overAny && Root && SimMainF) SimMainF->ClearMouseOver(Root);
}

TRunTimeWinF* FindObjWindow(TObj* part) {
    if (!part) return nullptr;
    for (TRunTimeWinF* w : AllObjWindows())
        if (w->BoundObj == part) return w;
    return nullptr;
}

TObj* FocusedObjWindowPart() {
    for (TRunTimeWinF* w : AllObjWindows())
        if (w->BoundObj && w->isVisible() && w->isActiveWindow()) return w->BoundObj;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// What the board's tool switching asks of the windows

void SetBoardToolCursor(QWidget* control) {
    if (TCursorDM* dm = CursorDM(); dm && control) dm->ApplyCursor(control, BoardHooks().ObjWindowToolCursor());
}

void SetObjWindowsToolCursor() {
    for (TRunTimeWinF* w : AllObjWindows())
        SetBoardToolCursor(w);
}

void DiscardObjWindowFigures() {
    for (TRunTimeWinF* w : AllObjWindows())
        w->DiscardFigureInProgress();
}

void RedrawObjWindowFrames() {
    for (TRunTimeWinF* w : AllObjWindows()) {
        if (!w->BoundObj) continue;
        for (TObj* c : w->BoundObj->Children)
            if (c) c->ChangeFlags |= kAllChanged;
    }
    App().UpdatePending = 1;
}

void InvalidateObjWindows() {
    for (TRunTimeWinF* w : AllObjWindows())
        w->InvalidateArea(nullptr);
    App().UpdatePending = 1;
}

// ---------------------------------------------------------------------------------------------
// The folder of an HTML export

namespace {

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return std::string();
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// A case-sensitive comparison in the user's locale: true when a sorts after b.
bool SortsAfter(const std::string& a, const std::string& b) {
    return QString::localeAwareCompare(QString::fromStdString(a), QString::fromStdString(b)) > 0;
}

} // namespace

std::string FindHtmlExportFolder(const std::string& folder) {
    std::string result;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Lower(name.substr(0, 4)) != "html") continue;
        const std::string full = (fs::path(folder) / name).string();
        const std::string ext = Lower(it->path().extension().string());
        if (ext == ".lnk" || ext == ".desktop") {
            // A shortcut (or desktop entry) to a folder elsewhere.
            if (!SortsAfter(full, result)) continue;
            ShortcutRecord record;
            ReadShortcut(record, full);
            std::string target = Trimmed(record.TargetPath);
            if (target.rfind("file://", 0) == 0) target = QUrl(QString::fromStdString(target)).toLocalFile().toStdString();
            if (!target.empty()) result = target;
            continue;
        }
        // A folder, or a link to one.
        std::error_code dirEc;
        if (fs::is_directory(full, dirEc) && SortsAfter(full, result)) result = full;
    }
    if (!result.empty()) return result;
    const std::string proposed = (fs::path(App().UserDataDir) / "HTML").string();
    if (!AskYesNo(proposed + "\n" + "が見つかりません。フォルダを作成してよろしいですか？")) return std::string();
    std::error_code mkEc;
    fs::create_directories(proposed, mkEc);
    if (mkEc || !fs::is_directory(proposed, mkEc)) {
        ShowErrorBox(proposed + " の作成に失敗しました。");
        return std::string();
    }
    return proposed;
}
