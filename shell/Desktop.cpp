/*
 * Every function here first asks the table in gAnswers, when one is set and holds an answer for
 * that question, and otherwise turns to Qt or starts a program.
 */
#include "shell/Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>
#include <QWidget>

#include "shell/MainInputKeys.h"

namespace {
// Only the pointer is kept and it is read anew on each call, so the table must outlive its use
// here.
const TDesktopAnswers* gAnswers = nullptr;
} // namespace

void SetDesktopAnswers(const TDesktopAnswers* answers) {
    gAnswers = answers;
}

QPoint DesktopCursorPos() {
    if (gAnswers && gAnswers->CursorPos) return gAnswers->CursorPos();
    // Without an application object there is no cursor to ask for, and the answer is the point (0,
    // 0).
    if (!QGuiApplication::instance()) return {};
    return QCursor::pos();
}

void SetDesktopCursorPos(const QPoint& pos) {
    if (gAnswers && gAnswers->SetCursorPos) return gAnswers->SetCursorPos(pos);
    if (QGuiApplication::instance()) QCursor::setPos(pos);
}

int DesktopButtonsHeld() {
    if (gAnswers && gAnswers->ButtonsHeld) return gAnswers->ButtonsHeld();
    if (!QGuiApplication::instance()) return 0;
    return ButtonSetFromQt(QGuiApplication::mouseButtons());
}

bool DesktopCursorOver(const QWidget* window) {
    if (gAnswers && gAnswers->CursorOver) return gAnswers->CursorOver(window);
    if (!window || !qobject_cast<QApplication*>(QCoreApplication::instance())) return false;
    QWidget* w = QApplication::widgetAt(QCursor::pos());
    // widgetAt gives the innermost widget, so its top-level window is compared; a child widget
    // passed as window gives false.
    return w && w->window() == window;
}

void DesktopOpenFile(const std::string& path) {
    if (gAnswers && gAnswers->OpenFile) return gAnswers->OpenFile(path);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

bool DesktopLaunchVolumeControl() {
    if (gAnswers && gAnswers->LaunchVolumeControl) return gAnswers->LaunchVolumeControl();
    return QProcess::startDetached(QStringLiteral("pavucontrol"), {}) ||
           QProcess::startDetached(QStringLiteral("gnome-control-center"), {QStringLiteral("sound")});
}
