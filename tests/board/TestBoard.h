// Shared set-up of the board tests: a board part of w x h with its board image and layer, and
// the 13 tool buttons shown in a column at the top right (button i on rows 20i .. 20i + 19 of
// the 10 rightmost columns).
#pragma once

#include <QApplication>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "board/BoardTestSeam.h"
#include "board/CommandPanel.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "parts/camera/CaptureImageF.h"
#include "platform/camera/Camera.h"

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

// The board test seam of a test, set while it lives: each answer a test gives (a callable) is
// used, every other one is the seam's default (dialogs left cancelled, the steady clock, paints
// on the main window, no screen to read, no program started).
struct TestSeam : TBoardTestSeam {
    std::function<void(TQVExePanelF&)> Panel;
    std::function<void(TQVExePanel2F&)> Panel2;
    std::function<void(TQVDialogF&)> Menu;
    std::function<void(TQVNewF&)> NewOpen;
    std::function<void(QWidget*)> BlackScreen;
    std::function<bool(QWidget*, const std::string&, uint32_t&)> Colour;
    std::function<bool(QWidget*, int&, int&)> BoardSize;
    std::function<uint32_t()> Clock;
    std::function<void(const TImg&, const TRect&)> Paint;
    std::function<QImage(QPoint&)> Screen;
    std::function<bool(const std::string&, const std::vector<std::string>&)> Start;
    std::function<bool(const std::string&)> Url;
    std::function<bool(const std::string&)> Folder;
    bool MailProgram = true;
    std::function<bool(TObj*, const std::string&, bool, int, int)> Gif;
    std::function<void(TPFile&, const std::string&, const std::string&)> Rename;

    TestSeam() { SetBoardTestSeam(this); }
    ~TestSeam() override { SetBoardTestSeam(nullptr); }
    TestSeam(const TestSeam&) = delete;
    TestSeam& operator=(const TestSeam&) = delete;

    void AnswerPanel(TQVExePanelF& p) override { if (Panel) Panel(p); }
    void AnswerPanel2(TQVExePanel2F& p) override { if (Panel2) Panel2(p); }
    void AnswerBoardMenu(TQVDialogF& d) override { if (Menu) Menu(d); }
    void AnswerNewOpen(TQVNewF& d) override { if (NewOpen) NewOpen(d); }
    void ShowBlackScreen(QWidget* owner) override { if (BlackScreen) BlackScreen(owner); }
    bool PickColour(QWidget* p, const std::string& c, uint32_t& rgb) override { return Colour && Colour(p, c, rgb); }
    bool AskBoardSize(QWidget* p, int& w, int& h) override { return BoardSize && BoardSize(p, w, h); }
    uint32_t TickMs() override { return Clock ? Clock() : TBoardTestSeam::TickMs(); }
    void PaintToScreen(const TImg& image, const TRect& rect) override {
        if (Paint)
            Paint(image, rect);
        else
            TBoardTestSeam::PaintToScreen(image, rect);
    }
    QImage GrabScreen(QPoint& topLeft) override { return Screen ? Screen(topLeft) : QImage(); }
    bool StartProgram(const std::string& program, const std::vector<std::string>& args) override {
        return Start && Start(program, args);
    }
    bool OpenUrl(const std::string& url) override { return Url && Url(url); }
    bool ShowInFolder(const std::string& file) override { return Folder && Folder(file); }
    bool MailProgramSetUp() override { return MailProgram; }
    bool SaveGif(TObj* root, const std::string& path, bool animated, int w, int h) override {
        return Gif ? Gif(root, path, animated, w, h) : TBoardTestSeam::SaveGif(root, path, animated, w, h);
    }
    void RenameStream(TPFile& file, const std::string& from, const std::string& to) override {
        if (Rename)
            Rename(file, from, to);
        else
            TBoardTestSeam::RenameStream(file, from, to);
    }
};

// A dialog host that keeps the text of every message box it is asked to show and answers each
// with Answer.
struct MessageLog : TDialogHost {
    std::vector<std::string> Texts;
    int Answer = mrOk;
    int ShowMessage(const TMessageDlgRequest& request) override {
        Texts.push_back(request.text);
        return Answer;
    }
};

// A command the board posted to the main form, and a main form that records what is posted.
struct PostedCommand {
    int Command;
    void* Data;
    int64_t Value;
    bool operator==(const PostedCommand&) const = default;
};
struct CommandRecorder : TMainFormServices {
    std::vector<PostedCommand> Commands;
    // The parts whose object window was asked for, with the window mode.
    std::vector<std::pair<TObj*, int>> ObjWindows;
    void PostCommand(int command, void* data, int64_t value) override { Commands.push_back({command, data, value}); }
    void ShowObjWindow(TObj* part, int mode) override { ObjWindows.emplace_back(part, mode); }
};

// The inspector role as the board sees it: every window the board opens is recorded as
// "<window>:<part name>" (no part: the window's name alone), installed while it lives. The
// answers of the modal windows are set by the test.
struct InspectorRecorder : TInspectorServices {
    std::vector<std::string> Calls;
    bool InfoShown = false, FindShown = false, AnimShown = false;
    bool ResizeAnswer = false;
    TRect ResizeResult{};
    bool TextEditorAnswer = false;
    int TextEditorFlags = 0;
    bool NewSoundAnswer = true;
    // The part the screen recording makes in its parent (none: nothing recorded).
    std::function<TObj*(TObj* parent)> ScreenRecording;

    InspectorRecorder() { InstallInspector(this); }
    ~InspectorRecorder() override { InstallInspector(nullptr); }
    InspectorRecorder(const InspectorRecorder&) = delete;
    InspectorRecorder& operator=(const InspectorRecorder&) = delete;

    void Note(const char* window, const TObj* part) { Calls.push_back(part ? std::string(window) + ":" + part->Name : window); }
    void ToggleObjInfo(TObj* part) override {
        Note("info", part);
        InfoShown = !InfoShown;
    }
    bool ObjInfoShown() override { return InfoShown; }
    void ShowHintWindow() override { Note("hints", nullptr); }
    void ShowConnectorEditor(TObj* part) override { Note("connectors", part); }
    void ToggleFindWindow() override {
        Note("find", nullptr);
        FindShown = !FindShown;
    }
    bool FindWindowShown() override { return FindShown; }
    bool ResizeDialog(TObj* part, TRect& rect) override {
        Note("resize", part);
        if (ResizeAnswer) rect = ResizeResult;
        return ResizeAnswer;
    }
    bool ColorDialog(TObj* part) override {
        Note("colour", part);
        return false;
    }
    void AnimDialog(TObj* part, bool show, bool modal) override {
        Note(show ? (modal ? "anim-modal" : "anim") : "anim-hide", part);
        AnimShown = show;
    }
    bool AnimDialogShown() override { return AnimShown; }
    void SoundEditor(TObj* part) override { Note("sound", part); }
    void RecEditor(TObj* part) override { Note("rec", part); }
    bool TextEditor(TObj* part, const TRect&, int flags, bool, bool modal) override {
        Note(modal ? "text-modal" : "text", part);
        TextEditorFlags = flags;
        return TextEditorAnswer;
    }
    bool EditNewSound(TObj* part) override {
        Note("new-sound", part);
        return NewSoundAnswer;
    }
    TObj* RecordScreen(TObj* parent) override {
        Note("record-screen", parent);
        return ScreenRecording ? ScreenRecording(parent) : nullptr;
    }
    TObj* ValueLinkDialog(TObj* parent) override {
        Note("value-link", parent);
        return nullptr;
    }
    std::vector<std::string> Take() { return std::exchange(Calls, {}); }
};

// Parts the change stream reports added.
struct AddedLog : TDocumentListener {
    std::vector<TObj*> Added;
    void PartAdded(TObj* obj) override { Added.push_back(obj); }
};

// The services of a board test, installed while it lives: the board controller, the run engine,
// the main form and a listener of the change stream, the board root as the run's root part (no
// focus part), and the board test seam answering the command panel. The destructor takes them
// down and drops the panel.
struct BoardTestServices {
    TestSeam seam;
    BoardTestServices(TObj& root, TQVExeDM& dm, TRunEngineServices& run, TMainFormServices& form,
                      TDocumentListener& listener, void (*answerPanel)(TQVExePanelF&))
        : Listener(listener) {
        TestApp();
        InstallBoard(&dm);
        InstallRunEngine(&run);
        InstallMainForm(&form);
        App().Changes.AddListener(&Listener);
        SimState().RootObj = &root;
        SimState().FocusObj = nullptr;
        App().OpenDoc = &root;
        if (answerPanel) seam.Panel = answerPanel;
    }
    ~BoardTestServices() {
        DropQVExePanelF();
        App().OpenDoc = nullptr;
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

// A camera service without a camera: the settings form opens and is answered by the test.
struct NoCamera : platform::TCameraBackend {
    std::vector<std::string> ListDevices() override { return {}; }
    bool SelectDevice(int) override { return false; }
    bool OfferFormat(int32_t, int32_t) override { return false; }
    platform::TCameraSize CurrentFormat() override { return {}; }
    void SetFrameSink(platform::TCameraFrameSink) override {}
    bool Start() override { return false; }
    void Stop() override {}
    void Close() override {}
};
struct CameraService {
    TCaptureImageF form{std::make_unique<NoCamera>()};
    CameraService() { SetCaptureImageF(&form); }
    ~CameraService() { SetCaptureImageF(nullptr); }
    // The settings form, once shown, is confirmed (OK) or cancelled.
    void AnswerNext(bool ok) {
        QTimer::singleShot(0, &form, [this, ok] {
            // Confirmed: the form's part is taken (no camera, so no settings of its own).
            if (ok) form.EditedPart = nullptr;
            form.done(ok ? QDialog::Accepted : QDialog::Rejected);
        });
    }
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
