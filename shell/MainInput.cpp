// Keyboard and mouse input of the main window.
#include <QKeyEvent>
#include <QMouseEvent>

#include "shell/MainForRun.h"

void TMainForRunF::mousePressEvent(QMouseEvent* e) {
    QMainWindow::mousePressEvent(e);
}
void TMainForRunF::mouseMoveEvent(QMouseEvent* e) {
    QMainWindow::mouseMoveEvent(e);
}
void TMainForRunF::mouseReleaseEvent(QMouseEvent* e) {
    QMainWindow::mouseReleaseEvent(e);
}
void TMainForRunF::keyPressEvent(QKeyEvent* e) {
    QMainWindow::keyPressEvent(e);
}
void TMainForRunF::keyReleaseEvent(QKeyEvent* e) {
    QMainWindow::keyReleaseEvent(e);
}
