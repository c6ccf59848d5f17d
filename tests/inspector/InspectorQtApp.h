// One QApplication for the inspector's window tests (offscreen), made before the first needs it.
#pragma once

#include <QApplication>

inline QApplication& InspectorApp() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "test_inspector";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}
