// One QApplication for the platform tests (offscreen), made before the first test needs it.
#pragma once

#include <QApplication>

#include "model/Host.h"
#include "platform/QtDialogHost.h"

// The application, with the Qt dialog host as the window system's host, as the shell sets it.
inline QApplication& TestApp() {
    static int argc = 1;
    static char name[] = "test_platform";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        InstallWindowSystemHost(&QtDialogHost());
        return a;
    }();
    return *app;
}
