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
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/PFile.h"

namespace fs = std::filesystem;

namespace {

TShellHooks gDefaultHooks;
TShellHooks* gHooks = &gDefaultHooks;

template <class V> void EraseAt(V& v, int i) {
    if (i >= 0 && size_t(i) < v.size()) v.erase(v.begin() + i);
}

template <class V> void SwapAt(V& v, int a, int b) {
    if (a >= 0 && b >= 0 && size_t(a) < v.size() && size_t(b) < v.size())
        std::swap(v[size_t(a)], v[size_t(b)]);
}

} // namespace

TShellHooks& ShellHooks() {
    return *gHooks;
}
void InstallShellHooks(TShellHooks* hooks) {
    gHooks = hooks ? hooks : &gDefaultHooks;
}

TObj* TShellHooks::OpenDocument(const std::string& path) {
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
    return root;
}

TObj* TShellHooks::NewBoard() {
    auto* root = new TObj(nullptr, "新しい白板", okImage);
    root->Width = 800;
    root->Height = 600;
    root->Settings.AnimMode = 3;
    return root;
}

void TShellHooks::DeletePage(TObj* part, int page, bool /*renumber*/) {
    if (!part || part->Pages.size() <= 1 || page < 0 || size_t(page) >= part->Pages.size()) return;
    if (part->KindData) part->KindData->DeletePage(page);
    EraseAt(part->Pages, page);
    EraseAt(part->PageTimes, page);
    EraseAt(part->EffectWords, page);
    const double last = double(part->Pages.size()) - 1e-10;
    if (part->PagePos > last) part->PagePos = last;
    if (part->PagePos < 0) part->PagePos = 0;
    part->PageIndex = int(part->PagePos);
}

void TShellHooks::ExchangePages(TObj* part, int a, int b) {
    if (!part || a == b) return;
    const int n = int(part->Pages.size());
    if (a < 0 || b < 0 || a >= n || b >= n) return;
    if (part->KindData) part->KindData->SwapPages(a, b);
    SwapAt(part->Pages, a, b);
    SwapAt(part->PageTimes, a, b);
    SwapAt(part->EffectWords, a, b);
}

void TShellHooks::AppendPageCopy(TObj* part, int source, int at) {
    if (!part || source < 0 || size_t(source) >= part->Pages.size()) return;
    TPage copy;
    const TPage& src = part->Pages[size_t(source)];
    copy.Name = src.Name;
    if (src.Entries) {
        copy.Entries = std::make_unique<TPageEntryList>();
        for (const auto& e : *src.Entries)
            if (e) copy.Entries->push_back(std::make_unique<TPageEntry>(*e));
    }
    at = std::clamp(at, 0, int(part->Pages.size()));
    part->Pages.insert(part->Pages.begin() + at, std::move(copy));
    if (!part->PageTimes.empty() && size_t(source) < part->PageTimes.size())
        part->PageTimes.insert(part->PageTimes.begin() + std::min<size_t>(size_t(at), part->PageTimes.size()),
                               part->PageTimes[size_t(source)]);
    if (!part->EffectWords.empty() && size_t(source) < part->EffectWords.size())
        part->EffectWords.insert(part->EffectWords.begin() +
                                     std::min<size_t>(size_t(at), part->EffectWords.size()),
                                 part->EffectWords[size_t(source)]);
}

void TShellHooks::SetModified(TObj* part, uint8_t flags) {
    if (!part) return;
    part->ChangeFlags = flags;
    for (TObj* p = part->Parent; p; p = p->Parent)
        p->ChangeFlags |= uint8_t(flags & 0xF0);
    if (flags & 1) App().UpdatePending = 1;
}

void TShellHooks::FlattenToImage(TObj* part) {
    if (part) part->Kind = okImage;
}

void TShellHooks::ScaleToSize(TObj* part, int width, int height) {
    if (!part || width <= 0 || height <= 0) return;
    part->Width = width;
    part->Height = height;
    part->MagX = part->MagY = 1.0;
}

void TShellHooks::CreateRunEngine() {
    TMainForRunF* form = AppGlobals().MainForRunF;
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
    if (SimMainF) SimMainF->StartRun(root, false);
}

void TShellHooks::RequestStop(TMainForRunF* form) {
    if (SimMainF && SimMainF->Started) {
        SimMainF->RequestStop();
        return;
    }
    // No run to end: the application shutdown follows at once, as the run's stop would call it.
    if (!form || form->ShutdownState == 2) return;
    QPointer<TMainForRunF> f(form);
    QTimer::singleShot(0, form, [f] {
        if (f && f->ShutdownState != 2) f->Shutdown();
    });
}

void TShellHooks::SetRunSpeed(int percent) {
    if (SimMainF) SimMainF->SetRunSpeed(percent);
}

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
    BoardHooks().SetScreenPainter(&TMainForRunF::PaintToMainForm);
    const QSize cs = form->ClientSize();
    BoardHooks().UpdateBoardImage(nullptr, TRect{0, 0, cs.width(), cs.height()}, cs.width(), cs.height());
}

int TShellHooks::Random(int n) {
    return TSimMainF::Random(n);
}
