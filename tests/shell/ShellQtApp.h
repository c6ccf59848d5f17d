// One QApplication for the shell tests (offscreen), made before the first test needs it.
#pragma once

#include <QApplication>

inline QApplication& ShellTestApp() {
    static int argc = 1;
    static char name[] = "test_shell";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
