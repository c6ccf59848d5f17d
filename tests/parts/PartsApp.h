// One GUI application for the part tests (offscreen): fonts and text layout need it.
#pragma once

#include <cstdlib>

#include <QGuiApplication>

inline QGuiApplication& PartsApp() {
    static int argc = 1;
    static char name[] = "test_parts";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}
