// The run-time popup menu of a document that runs without the board (information, window frame,
// translucency, full screen, exit), and the main window's smaller window commands: the mouse
// leaving the window, the end of a drag out, and the commands of the file-command section.
#include <QAction>
#include <QMenu>

#include "shell/CommandQueue.h"
#include "shell/Desktop.h"
#include "shell/MainForRun.h"
#include "shell/MainInputKeys.h"

namespace {

constexpr double kTranslucentAlpha = 192 / 255.0;

struct TPopupItem {
    const char* name;
    const char* caption;
    const char* shortcut;
    bool checkable;
};

// The items in their order; a null name is the separator.
constexpr TPopupItem kPopupItems[] = {
    {"AboutMItem", "ｱﾌﾟﾘｹｰｼｮﾝ情報(&I) F1", "Esc", false},
    {"DispBoarderMItem", "ｳｨﾝﾄﾞｳ枠表示(&W)", "F2", true},
    {"DispTrMItem", "半透明表示(&T)", "F3", true},
    {"FullScreenMItem", "全画面表示(&F) F4", "Alt+Enter", true},
    {nullptr, "-", "", false},
    {"ExitMItem", "終了(&Q)", "Alt+F4", false},
};

QAction* Item(QMenu* menu, const char* name) {
    return menu->findChild<QAction*>(QString::fromLatin1(name));
}

} // namespace

QMenu* TMainForRunF::RunTimeMenu() {
    if (!RunTimePopupMenu) {
        RunTimePopupMenu = new QMenu(this);
        RunTimePopupMenu->setObjectName("RunTimePopupMenu");
        for (const TPopupItem& it : kPopupItems) {
            if (!it.name) {
                RunTimePopupMenu->addSeparator();
                continue;
            }
            // The key is shown only: the window's own key handling carries it out.
            QAction* a = RunTimePopupMenu->addAction(QString::fromUtf8(it.caption) + QLatin1Char('\t') +
                                                     QString::fromUtf8(it.shortcut));
            a->setObjectName(QString::fromLatin1(it.name));
            a->setCheckable(it.checkable);
        }
        connect(Item(RunTimePopupMenu, "AboutMItem"), &QAction::triggered, this, [this] { AboutMItemClick(); });
        connect(Item(RunTimePopupMenu, "DispBoarderMItem"), &QAction::triggered, this,
                [this] { DispBoarderMItemClick(); });
        connect(Item(RunTimePopupMenu, "DispTrMItem"), &QAction::triggered, this, [this] { DispTrMItemClick(); });
        connect(Item(RunTimePopupMenu, "FullScreenMItem"), &QAction::triggered, this,
                [this] { FullScreenMItemClick(); });
        connect(Item(RunTimePopupMenu, "ExitMItem"), &QAction::triggered, this, [this] { ExitMItemClick(); });
    }
    return RunTimePopupMenu;
}

void TMainForRunF::PopupRunTimeMenu(int x, int y) {
    RunTimePopupMenuPopup();
    RunTimePopupMenu->exec(QPoint(x, y));
}

void TMainForRunF::RunTimePopupMenuPopup() {
    RunTimeMenu();
    Item(RunTimePopupMenu, "DispTrMItem")->setChecked(windowOpacity() < 1.0);
    Item(RunTimePopupMenu, "DispBoarderMItem")->setChecked(!IsFramelessWindow());
    Item(RunTimePopupMenu, "FullScreenMItem")->setChecked(IsMaximisedWindow());
}

void TMainForRunF::AboutMItemClick() {
    PostCommand(mcAbout, nullptr, 0);
}

void TMainForRunF::DispTrMItemClick() {
    // The window's own state decides (the keys reach here without the menu being shown).
    setWindowOpacity(windowOpacity() < 1.0 ? 1.0 : kTranslucentAlpha);
}

void TMainForRunF::DispBoarderMItemClick() {
    const QSize client = ClientSize();
    if (!IsFramelessWindow()) {
        hide();
        BorderStyle = 2;
        ApplyBorderStyle();
        // Bit 21 of the run-window word asks for the transparent colour without the frame.
        if (RunWindowFlags & (1u << 21)) SetTransparentMode(true);
        SetClientSize(client.width(), client.height());
        show();
        return;
    }
    if (IsMaximisedWindow()) {
        FullScreenMItemClick();
        TransparentOn = 0;
        return;
    }
    SetTransparentMode(false);
    // The low 4 bits of the run-window word: 1 asks for a dialog frame.
    BorderStyle = (RunWindowFlags & 15) == 1 ? 1 : 0;
    ApplyBorderStyle();
    TransparentOn = 0;
    SetClientSize(client.width(), client.height());
}

void TMainForRunF::ExitMItemClick() {
    close();
}

// ---------------------------------------------------------------------------------------------
// Mouse leave and drag out

void TMainForRunF::FormMouseLeave() {
    if (!App().IsRunning) return;
    static const int kButtons[3] = {mbLeft, mbRight, mbMiddle};
    for (int button : kButtons) {
        if (!(MouseButtonsDown & ButtonBit(TMouseButton(button)))) continue;
        const QPoint p = mapFromGlobal(DesktopCursorPos());
        FormMouseUp(this, button, 0, p.x(), p.y());
    }
}

// ---------------------------------------------------------------------------------------------
// Commands

bool TMainForRunF::RunFileCommand(const TEventData& entry) {
    switch (entry.Type) {
    case mcEndDragOut:
        EndDragOut();
        return true;
    case 23:
        ShowHelpFile();
        return true;
    case mcCreateBoard:
        OpenFileCommand(false);
        return true;
    case mcOpenFile:
        OpenFileCommand(true);
        return true;
    case mcAbout:
        ShowAboutDialog();
        return true;
    default:
        return false;
    }
}
