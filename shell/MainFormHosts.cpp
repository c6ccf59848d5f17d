/*
 * Adapters that let the run engine and the command queue act on the main form without knowing its
 * class. Calls go straight to the form, to Qt, or through the shell and board hooks. The two hosts
 * share state only through the form they point to.
 */
#include "shell/MainFormHosts.h"

#include <QCursor>
#include <QGuiApplication>
#include <QToolTip>

#include "platform/DialogHost.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/ShellHooks.h"

void TMainFormEngineHost::UpdateCaption() {
    Form->UpdateCaption();
}
bool TMainFormEngineHost::CloseAllowed() {
    return Form->CloseAllowed != 0;
}
void TMainFormEngineHost::Shutdown() {
    Form->Shutdown();
}
void TMainFormEngineHost::SetBoardAnimRunning(bool on) {
    if (App().BoardMode) BoardHooks().SetAnimRunning(on);
}
// A move at the cursor's place (null sender), so that hover and mouse-over follow a change
// of the parts under a still mouse.
void TMainFormEngineHost::SyntheticMouseMove() {
    // Without ssCtrl this clears MouseInClient, so outside a window drag a repeat returns early
    // until another move sets it.
    Form->FormMouseMove(nullptr, 0, 0, 0); // a null sender reads the cursor and the last shift state
}
bool TMainFormEngineHost::MouseButtonHeld() {
    // Qt's own button state, not the form's MouseButtonsDown record.
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}

void TMainFormCommandHost::DisableInput() {
    ShellHooks().SetObjWindowsEnabled(false);
    Form->setEnabled(false);
}

void TMainFormCommandHost::EnableInput() {
    ShellHooks().SetObjWindowsEnabled(true);
    if (!Form->isEnabled()) Form->setEnabled(true);
}

void TMainFormCommandHost::RunHandler(const TEventData& entry) {
    switch (entry.Type) {
    case mcCloseApp:
        // Goes through Qt's close event, which can refuse the close.
        Form->close();
        break;
    case mcDropFiles:
        ShellHooks().DropFiles(Form);
        break;
    case mcSave:
        // The string result is dropped here; SaveDocument() below returns it.
        ShellHooks().SaveDocument(Form);
        break;
    default:
        ShellHooks().RunCommand(Form, entry);
        break;
    }
}

void TMainFormCommandHost::RunUpdatePass() {
    ShellHooks().UpdatePass(Form);
}
bool TMainFormCommandHost::MainFormActive() {
    return DialogHost().MainFormActive();
}
int TMainFormCommandHost::AskExit() {
    return ShellHooks().AskExit();
}
std::string TMainFormCommandHost::SaveDocument() {
    return ShellHooks().SaveDocument(Form);
}
void TMainFormCommandHost::SetCloseAllowed() {
    // The engine host's CloseAllowed() reads this flag.
    Form->CloseAllowed = 1;
}
void TMainFormCommandHost::RequestStop() {
    ShellHooks().RequestStop(Form);
}

void TMainFormCommandHost::CursorPos(int& x, int& y) {
    // Screen coordinates, not the form's.
    const QPoint p = QCursor::pos();
    x = p.x();
    y = p.y();
}

void TMainFormCommandHost::CancelHint() {
    QToolTip::hideText();
}
void TMainFormCommandHost::SetIgnoreMouseUp() {
    // Keeps a board click with the arrow tool from switching back to the eraser; FormMouseUp
    // clears it once a release is handled.
    Form->IgnoreMouseUp = 1;
}
bool TMainFormCommandHost::MouseButtonHeld() {
    return QGuiApplication::mouseButtons() != Qt::NoButton;
}
