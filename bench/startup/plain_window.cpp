// The start-up anchor: a plain Qt Widgets main window with a menu bar, of the size given, shown
// and left open. Nothing of Pictavo is linked.
// Usage: startup_plain_window [width height]
#include <cstdlib>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int w = argc > 2 ? std::atoi(argv[1]) : 800, h = argc > 2 ? std::atoi(argv[2]) : 600;
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("plain window"));
    for (const char* title : {"&File", "&Edit", "&View", "&Help"}) window.menuBar()->addMenu(QString::fromLatin1(title));
    window.setCentralWidget(new QWidget);
    window.resize(w > 0 ? w : 800, h > 0 ? h : 600);
    window.show();
    return app.exec();
}
