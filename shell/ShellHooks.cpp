/*
 * Gives the shell's replaceable hooks their default behaviour and holds the one instance that
 * callers reach through ShellHooks(). The defaults build or change part trees themselves, or pass
 * the call on to the main form, the run engine or the board layer. A default that looks for the
 * main form and finds none does nothing. The form has to exist before the engine is created, and
 * the engine before the console, which is handed the engine pointer when it is built.
 */
#include "shell/ShellHooks.h"

#include "script/Prog.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/MainFormHosts.h"
#include "shell/SimMain.h"
#include "shell/print.h"
#include "model/File.h"
#include "model/KindOps.h"
#include "model/Obj.h"
#include "model/PFile.h"

namespace fs = std::filesystem;

namespace {

TShellHooks gDefaultHooks;
TShellHooks* gHooks = &gDefaultHooks;

} // namespace

TShellHooks& ShellHooks() {
    return *gHooks;
}
// Only the pointer is stored, so an installed object must stay alive until another one, or null,
// is installed.
void InstallShellHooks(TShellHooks* hooks) {
    gHooks = hooks ? hooks : &gDefaultHooks;
}

TObj* TShellHooks::OpenDocument(const std::string& path) {
    // The part tree's reader: the container, the part records, the kinds' data and the repairs.
    // It has shown its message when the document could not be read.
    auto* root = new TObj(path);
    // A missing container is how the reader reports failure; the half-built root is freed here, so
    // the caller gets null and has nothing to release.
    if (!root->Container) {
        delete root;
        return nullptr;
    }
    // Older documents were built by the reader after their script upgrade; current ones are
    // compiled here, each statement running once.
    if (root->Container->Version >= 970) ProgF().BuildTree(root, true);
    return root;
}

TObj* TShellHooks::NewBoard() {
    auto* root = new TObj(nullptr, "新しい白板", okImage);
    root->Width = 800;
    root->Height = 600;
    root->Settings.AnimMode = 3;
    return root;
}

// The part's own flags are replaced, while its ancestors only gain the upper four bits. With flags
// 0x21 the part holds 0x21, each ancestor gains 0x20, and bit 0 requests an update. Flags of 0
// clear the part but leave its ancestors as they were.
void TShellHooks::SetModified(TObj* part, uint8_t flags) {
    if (!part) return;
    part->ChangeFlags = flags;
    for (TObj* p = part->Parent; p; p = p->Parent)
        p->ChangeFlags |= uint8_t(flags & 0xF0);
    if (flags & 1) App().UpdatePending = 1;
}

// The size passed in already includes the magnification, which therefore goes back to 1: a part
// 400 wide at MagX 2 is called with 800 and still shows 800 wide.
void TShellHooks::ScaleToSize(TObj* part, int width, int height) {
    if (!part || width <= 0 || height <= 0) return;
    part->Width = width;
    part->Height = height;
    part->MagX = part->MagY = 1.0;
}

void TShellHooks::CreateRunEngine() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    // The engine's constructor sets SimMainF itself, so a second call ends here.
    if (SimMainF || !form) return;
    auto* engine = new TSimMainF(nullptr, form->EngineHost.get(), form);
    engine->SetCommandQueue(&form->Commands);
}

void TShellHooks::CreateConsole() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || form->Console) return;
    form->Console = new TPrintF(SimMainF, nullptr, form);
    InstallConsole(form->Console);
}

void TShellHooks::StartRun(TObj* root) {
    // Passing false for quiet keeps the paused-start message, the hover refresh and the first
    // repaint request.
    if (SimMainF) SimMainF->StartRun(root, false);
}

void TShellHooks::RequestStop(TMainForRunF* form) {
    if (SimMainF && SimMainF->Started) {
        // This only sets a flag; the engine's next loop call stops the run and then shuts the form
        // down.
        SimMainF->RequestStop();
        return;
    }
    // No run to end: the application shutdown follows at once, as the run's stop would call it.
    if (!form || form->ShutdownState == 2) return;
    QPointer<TMainForRunF> f(form);
    // The shutdown runs from the event loop, after the caller has returned. Two requests in a row
    // queue two calls, so the state is tested again when each one fires.
    QTimer::singleShot(0, form, [f] {
        if (f && f->ShutdownState != 2) f->Shutdown();
    });
}

// Neither this hook nor the engine limits the percentage; the caller must keep it in range.
void TShellHooks::SetRunSpeed(int percent) {
    if (SimMainF) SimMainF->SetRunSpeed(percent);
}

// The type is cut to 8 bits, so 256 would arrive as 0. CountQueuedCommands narrows its arguments
// the same way, so its search matches what was posted.
void TShellHooks::PostCommand(TMainForRunF* form, int type, void* data, int64_t value) {
    if (form) form->Commands.PostCommand(data, intptr_t(value), uint8_t(type));
}

int TShellHooks::CountQueuedCommands(TMainForRunF* form, int type, void* data, int64_t value) {
    return form ? form->Commands.CountQueuedCommands(uint8_t(type), data, intptr_t(value)) : 0;
}

void TShellHooks::UpdatePass(TMainForRunF* form) {
    if (form) form->UpdatePass();
}

void TShellHooks::Paint(TMainForRunF* form, QPainter& painter) {
    if (form) form->PaintScreen(painter, form->rect());
}

void TShellHooks::ClearDisplayList() {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->ClearDisplayList();
}

void TShellHooks::DisplayListForget(TObj* removed) {
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->DisplayListForget(removed);
}

void TShellHooks::InitToolImages(TObj* root) {
    BoardHooks().SetScreenPainter(&TMainForRunF::PaintToMainForm);
    BoardHooks().InitToolImages(root);
}

void TShellHooks::ResizeBoardView() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || !App().BoardMode) return;
    // Set again here so that a resize does not depend on InitToolImages having run before.
    BoardHooks().SetScreenPainter(&TMainForRunF::PaintToMainForm);
    const QSize cs = form->ClientSize();
    BoardHooks().UpdateBoardImage(nullptr, TRect{0, 0, cs.width(), cs.height()}, cs.width(), cs.height());
}

// Works without an engine because the seed is static; creating an engine reseeds it. The result
// lies in 0 to n - 1, scaled from the 32-bit seed: a seed of 0x80000000 with n = 10 gives 5. For n
// of 0 or less the result is 0, but the seed still advances.
int TShellHooks::Random(int n) {
    return TSimMainF::Random(n);
}
