// Shared set-up of the board tests: a board part of w x h with its board image and layer, and
// the 13 tool buttons shown in a column at the top right (button i on rows 20i .. 20i + 19 of
// the 10 rightmost columns).
#pragma once

#include <QApplication>

#include <cstdint>
#include <vector>

#include "board/CommandPanel.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"

inline void SetUpTestBoard(TObj& root, TQVExeDM& dm, int w, int h, int pages = 1) {
    root.Width = w;
    root.Height = h;
    root.Pages.resize(size_t(pages));
    dm.FBoardObj = &root;
    dm.MakeBoardImage(w, h);
    dm.AllocLayer(w, h);
    dm.ToolPos = 1;
    dm.ToolSize = 6;
    dm.LayoutToolButtons();
    dm.ToolBtns.Hidden = false;
    App().BoardMode = 1;
}

// The application object the widget tests need (made once, shared by every test file).
inline QApplication& TestApp() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "test_board";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A command the board posted to the main form, and a main form that records what is posted.
struct PostedCommand {
    int Command;
    void* Data;
    int64_t Value;
    bool operator==(const PostedCommand&) const = default;
};
struct CommandRecorder : TMainFormServices {
    std::vector<PostedCommand> Commands;
    void PostCommand(int command, void* data, int64_t value) override { Commands.push_back({command, data, value}); }
};

// Parts the change stream reports added.
struct AddedLog : TDocumentListener {
    std::vector<TObj*> Added;
    void PartAdded(TObj* obj) override { Added.push_back(obj); }
};

// The services of a board test, installed while it lives: the board controller, the run engine,
// the main form and a listener of the change stream, the board root as the run's root part (no focus part),
// and the command panel's modal hook. The destructor takes them down and drops the panel.
struct BoardTestServices {
    BoardTestServices(TObj& root, TQVExeDM& dm, TRunEngineServices& run, TMainFormServices& form,
                      TDocumentListener& listener, void (*modalHook)(TQVExePanelF&))
        : Listener(listener) {
        TestApp();
        InstallBoard(&dm);
        InstallRunEngine(&run);
        InstallMainForm(&form);
        App().Changes.AddListener(&Listener);
        SimState().RootObj = &root;
        SimState().FocusObj = nullptr;
        PanelModalHook = modalHook;
    }
    ~BoardTestServices() {
        PanelModalHook = nullptr;
        DropQVExePanelF();
        SimState().RootObj = nullptr;
        SimState().FocusObj = nullptr;
        App().Changes.RemoveListener(&Listener);
        InstallMainForm(nullptr);
        InstallRunEngine(nullptr);
        InstallBoard(nullptr);
        App().BoardMode = 0;
    }
    BoardTestServices(const BoardTestServices&) = delete;
    TDocumentListener& Listener;
    BoardTestServices& operator=(const BoardTestServices&) = delete;
};

// A pixel of the board's drawing layer, and a rectangle of it inked (corners included).
inline uint8_t& LayerPx(TQVExeDM& dm, int x, int y) {
    return dm.LayerPixels[size_t(y) * size_t(dm.LayerWidth) + size_t(x)];
}
inline void InkLayer(TQVExeDM& dm, int x0, int y0, int x1, int y1, uint8_t v = 0xC3) {
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) LayerPx(dm, x, y) = v;
    dm.LayerModified = true;
}
