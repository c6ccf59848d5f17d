#include "shell/CommandQueue.h"

#include <algorithm>
#include <cmath>

#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/Host.h"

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
        return type < mcApplyScale;
    }
}

int TCommandQueue::PostCommand(void* data, intptr_t value, uint8_t type) {
    return PostCommandText(data, value, std::string(), type);
}

int TCommandQueue::PostCommandText(void* data, intptr_t value, const std::string& text, uint8_t type) {
    if (Queue.empty() && CommandLocksInput(type)) {
        H().DisableInput();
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
    if (!target) return;
    auto hit = [target](TEventData& e) {
        if (e.Data == target || reinterpret_cast<const void*>(e.Value) == target) e.TargetGone = true;
    };
    for (auto& e : Queue)
        hit(*e);
    if (Current) hit(*Current);
}

int TCommandQueue::RunPending() {
    if (App().PaintLockCount > 0) return 0;
    int ran = 0;
    while (!Queue.empty()) {
        std::unique_ptr<TEventData> e = std::move(Queue.front());
        Queue.pop_front();
        Current = e.get();
        RunCommand(*e);
        Current = nullptr;
        ++ran;
    }
    if (ran == 0 && !InputLocked) return 0;
    InputLocked = 0;
    H().EnableInput();
    YieldDuringWork();
    if (!H().MouseButtonHeld()) SimMain().ResendMouseMove();
    return ran;
}

void TCommandQueue::RunCommand(const TEventData& entry) {
    HoldRunForDialog(true);
    RunningCommand = 1;
    OutsideAppStarted = 0;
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
            H().RunHandler(entry);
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
    TCommandHost& h = H();
    if (!h.OverlayExists() || !h.MainFormStayOnTop()) return;
    if (!h.ForegroundIsOtherProcess() && !OutsideAppStarted) return;
    h.MakeTopmost();
    const bool catchMouse = h.OverlayCatchMouse();
    h.SetOverlayCatchMouse(!catchMouse);
    h.SetOverlayCatchMouse(catchMouse);
}

void TCommandQueue::ContextMenu(const TEventData& entry) {
    TCommandHost& h = H();
    h.RunUpdatePass();
    int x = 0, y = 0;
    h.CursorPos(x, y);
    h.CancelHint();
    if (App().BoardMode) {
        h.TakeFocusAsPendingFocus();
        TObj* windowPart = entry.Data ? h.ObjWindowPart(entry.Data) : nullptr;
        if (windowPart) {
            h.SetBoardPopupTarget(windowPart);
            h.ResetWindowCursor(entry.Data);
        } else {
            h.SetBoardPopupTarget(nullptr);
            h.ResetWindowCursor(nullptr);
        }
        x = std::max(x, 10);
        h.PopupBoardMenu(x - 4, y - 4);
        h.SetBoardPopupTarget(nullptr);
        h.SetIgnoreMouseUp();
        ProcessMessagesGuarded();
        return;
    }
    h.PopupRunTimeMenu(x - 4, y - 4);
    ProcessMessagesGuarded();
}

void TCommandQueue::CloseQuery() {
    TCommandHost& h = H();
    if (!h.MainFormActive()) return;
    switch (h.AskExit()) {
    case 1:
        if (h.SaveDocument().empty()) return; // the save was cancelled: keep running
        h.SetCloseAllowed();
        h.RequestStop();
        return;
    case 0:
        h.SetCloseAllowed();
        h.RequestStop();
        return;
    default:
        return;
    }
}

void TCommandQueue::Print() {
    TCommandHost& h = H();
    ShowProgressText("印刷準備中", false);
    ShowProgress("印刷準備中", -1);
    if (h.HasPrinter()) {
        h.DropTopmost();
        ShowProgressText("", false);
        h.ShowPrintDialog();
        h.RestoreTopmost();
        return;
    }
    // The progress window would otherwise stay up over the error box and after it.
    ShowProgressText("", false);
    ShowErrorBox("プリンタが見つかりません。");
}

void TCommandQueue::PrintMItemClick(TObj* root) {
    TCommandHost& h = H();
    if (App().BoardMode && root) h.SaveDrawLayer(int(std::trunc(root->PagePos)));
    h.SetFocusObj(root);
    RunningCommand = 0;
    PostCommand(nullptr, 0, mcPrint);
}
