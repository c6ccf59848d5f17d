// Puts the files named on the command line on the clipboard as a file list and keeps owning
// it until killed (at most a minute), so that a program under test can paste them.
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i)
        urls.push_back(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[i])));
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    QApplication::clipboard()->setMimeData(mime);
    std::puts("ready");
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QApplication::quit);
    return app.exec();
}
