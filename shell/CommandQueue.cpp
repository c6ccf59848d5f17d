/*
 * Keeps posted commands in a first-in, first-out list and runs them later, away from the event
 * that asked for them. PostCommand feeds PostCommandText, RunPending drains the list, and
 * RunCommand holds the run around each entry and sends it to a handler here or to the owner's
 * RunFormCommand. Current points at the entry in hand, so that ForgetTarget still reaches it after
 * it has left the list. InputLocked links the two ends: posting sets it, and RunPending clears it
 * once the list is empty.
 */
#include "shell/CommandQueue.h"

#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "model/Host.h"
#include "shell/BoardHooks.h"
#include "shell/Desktop.h"
#include "shell/HintWindow.h"
#include "shell/SimMain.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"

bool CommandLocksInput(uint8_t type) {
    switch (type) {
    case 4:
    case mcContextMenu:
    case mcEndDragOut:
    case 16:
    case 17:
    case 18:
    case mcRenameObj:
    case 22:
    case 23:
    case mcDeleteAnimPages:
    case mcObjWindowRefit:
        return false;
    default:
        // Numbers from mcApplyScale up do not lock: 33 gives true, 34 and 35 give false.
        return type < mcApplyScale;
    }
}

int TCommandQueue::PostCommand(void* data, intptr_t value, uint8_t type) {
    return PostCommandText(data, value, std::string(), type);
}

int TCommandQueue::PostCommandText(void* data, intptr_t value, const std::string& text, uint8_t type) {
    // Only a command that finds the queue empty can lock, so a locking one posted behind a waiting
    // mcContextMenu leaves input as it is.
    if (Queue.empty() && CommandLocksInput(type)) {
        Owner.SetInputEnabled(false);
        InputLocked = 1;
    }
    auto e = std::make_unique<TEventData>();
    e->Type = type;
    e->Data = data;
    e->Value = value;
    e->Text = text;
    Queue.push_back(std::move(e));
    App().UpdatePending = 1;
    return int(Queue.size()) - 1;
}

int TCommandQueue::CountQueuedCommands(uint8_t type, void* data, intptr_t value) const {
    int n = 0;
    for (const auto& e : Queue)
        if (e->Type == type && e->Data == data && e->Value == value) ++n;
    return n;
}

void TCommandQueue::ForgetTarget(const void* target) {
    // Entries that take no part hold null in Data, so a null target would mark them all as gone.
    if (!target) return;
    auto hit = [target](TEventData& e) {
        if (e.Data == target || reinterpret_cast<const void*>(e.Value) == target) e.TargetGone = true;
    };
    for (auto& e : Queue)
        hit(*e);
    if (Current) hit(*Current);
}

int TCommandQueue::RunPending() {
    // Leaves before InputLocked is touched, so a locked form stays locked until a later pass.
    if (App().PaintLockCount > 0) return 0;
    int ran = 0;
    while (!Queue.empty()) {
        // The local pointer keeps the entry alive after the pop, while its handler may append to
        // the list.
        std::unique_ptr<TEventData> e = std::move(Queue.front());
        Queue.pop_front();
        Current = e.get();
        RunCommand(*e);
        Current = nullptr;
        ++ran;
    }
    if (ran == 0 && !InputLocked) return 0;
    InputLocked = 0;
    Owner.SetInputEnabled(true);
    YieldDuringWork();
    if (DesktopButtonsHeld() == 0) SimMain().ResendMouseMove();
    return ran;
}

void TCommandQueue::RunCommand(const TEventData& entry) {
    HoldRunForDialog(true);
    RunningCommand = 1;
    OutsideAppStarted = 0;
    // A marked entry skips its handler but still counts in RunPending's result.
    if (!entry.TargetGone) {
        switch (entry.Type) {
        case mcContextMenu:
            ContextMenu(entry);
            break;
        case mcCloseQuery:
            CloseQuery();
            break;
        case mcPrint:
            Print();
            break;
        default:
            Owner.RunFormCommand(entry);
            break;
        }
    }
    RepairTopmost();
    RunningCommand = 0;
    HoldRunForDialog(false);
}

// With the transparent overlay on, a program started by the command (mail, the file manager)
// or another process in front takes the stay-on-top windows' place: put them back on top and
// re-apply the overlay's mouse catching.
void TCommandQueue::RepairTopmost() {
    if (!Owner.OverlayExists() || !Owner.StaysOnTop()) return;
    if (!Owner.ForegroundIsOtherProcess() && !OutsideAppStarted) return;
    Owner.MakeTopmost();
    const bool catchMouse = Owner.OverlayCatchesMouse();
    // Passing the opposite value first makes the second call a real change: true goes to false and
    // back to true.
    Owner.SetOverlayCatchMouse(!catchMouse);
    Owner.SetOverlayCatchMouse(catchMouse);
}

void TCommandQueue::ContextMenu(const TEventData& entry) {
    Owner.UpdatePass();
    const QPoint cursor = DesktopCursorPos();
    int x = cursor.x();
    const int y = cursor.y();
    HideAppHint();
    if (App().BoardMode) {
        if (SimMainF) SimMainF->PendingFocusObj = SimState().FocusObj;
        TObj* windowPart = entry.Data ? Owner.ObjWindowPart(entry.Data) : nullptr;
        BoardHooks().SetBoardPopupTarget(windowPart);
        Owner.ResetWindowCursor(windowPart ? entry.Data : nullptr);
        // Only x has a lower limit: a cursor at 3 becomes 10, and the menu opens at 6.
        x = std::max(x, 10);
        BoardHooks().PopupBoardMenu(x - 4, y - 4);
        BoardHooks().SetBoardPopupTarget(nullptr);
        Owner.IgnoreNextMouseUp();
        ProcessMessagesGuarded();
        return;
    }
    Owner.PopupRunTimeMenu(x - 4, y - 4);
    ProcessMessagesGuarded();
}

void TCommandQueue::CloseQuery() {
    if (!DialogHost().MainFormActive()) return;
    // Answer 1 saves first and 0 leaves without saving; any other answer keeps the program
    // running.
    switch (BoardHooks().AskExit()) {
    case 1:
        // The save was cancelled or failed: keep running.
        if (Owner.SaveDocument().empty()) return;
        break;
    case 0:
        break;
    default:
        return;
    }
    Owner.AllowCloseAndStop();
}

void TCommandQueue::Print() {
    ShowProgressText("印刷準備中", false);
    ShowProgress("印刷準備中", -1);
    if (Owner.HasPrinter()) {
        Owner.DropTopmost();
        ShowProgressText("", false);
        Owner.OpenPrintDialog();
        Owner.RestoreTopmost();
        return;
    }
    // The progress window would otherwise stay up over the error box and after it.
    ShowProgressText("", false);
    ShowErrorBox("プリンタが見つかりません。");
}

void TCommandQueue::PrintMItemClick(TObj* root) {
    // PagePos can carry a fraction, which is cut off: 3.7 saves the layer of page 3.
    if (App().BoardMode && root) QVExeDM().SaveDrawLayer(int(std::trunc(root->PagePos)));
    SimMain().SetFocusObj(root);
    RunningCommand = 0;
    PostCommand(nullptr, 0, mcPrint);
}
