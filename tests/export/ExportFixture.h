// What the export tests share: the application object and running the checking tools.
#pragma once

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "model/Host.h"
#include "model/SafeWrite.h"

// The application object the widget tests need (made once, shared by every test file).
inline QApplication& ExportTestApp() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "test_export";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// Runs run in a child process that is killed (SIGKILL) at the step-th step of a replacing write
// or of an export putting its files in place (0: never); the child's wait status, after which
// WIFEXITED tells whether run finished (exit status 0 when it returned true).
inline int gKillAtStep = 0, gStepsSeen = 0;
inline int RunKilledAtStep(int step, const std::function<bool()>& run) {
    const pid_t pid = fork();
    if (pid == 0) {
        gKillAtStep = step;
        gStepsSeen = 0;
        SafeWriteStepHook = [] {
            if (++gStepsSeen == gKillAtStep) ::raise(SIGKILL);
        };
        _exit(run() ? 0 : 3);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) ADD_FAILURE() << "no child process";
    return status;
}

// The standard output of a shell command.
inline std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[512];
        while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The main form as the export dialogs reach it: the keys they pass on (Qt key, modifiers) and
// the hints they turn off (true) and on again.
struct KeyRecordingMainForm : TMainFormServices {
    std::vector<std::pair<int, int>> keys;
    std::vector<bool> hintsOff;
    void DialogKeyDown(TForm* /*dialog*/, int qtKey, int qtModifiers) override { keys.push_back({qtKey, qtModifiers}); }
    void SuppressHints(bool off) override { hintsOff.push_back(off); }
    // Each list of a shown dialog, dropped down and closed again, turns the hints off and on.
    void ExpectListsTurnHintsOff(std::initializer_list<QComboBox*> lists) {
        for (QComboBox* c : lists) {
            SCOPED_TRACE(c->objectName().toStdString() + " " + c->itemText(0).toStdString());
            hintsOff.clear();
            c->setEnabled(true);
            c->showPopup();
            ASSERT_TRUE(c->view()->isVisible());
            EXPECT_EQ(hintsOff, std::vector<bool>{true});
            c->hidePopup();
            EXPECT_EQ(hintsOff, (std::vector<bool>{true, false}));
        }
    }
};
