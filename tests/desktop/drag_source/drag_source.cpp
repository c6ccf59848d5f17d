// A small X client for the drop checks: a window that, pressed, drags a file, a link or a
// picture to wherever the pointer is released, and prints what the window there took:
// "result copy", "result link", "result move" or "result none".
// Usage: drag_source file PATH | link URL | picture PNG-PATH | text TEXT, then the window's left
// and top.
#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <cstdio>

namespace {

class Source : public QWidget {
  public:
    Source(QString mode, QString value) : Mode(std::move(mode)), Value(std::move(value)) {
        setWindowTitle(QStringLiteral("drag source"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(255, 128, 0));
        setPalette(p);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        auto* data = new QMimeData;
        if (Mode == QLatin1String("file")) {
            data->setUrls({QUrl::fromLocalFile(Value)});
        } else if (Mode == QLatin1String("link")) {
            data->setUrls({QUrl(Value)});
            const QString record = Value + QStringLiteral("\nlink");
            data->setData("text/x-moz-url",
                          QByteArray(reinterpret_cast<const char*>(record.utf16()), record.size() * 2));
        } else if (Mode == QLatin1String("picture")) {
            data->setImageData(QImage(Value));
        } else {
            data->setText(Value);
        }
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction a = drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
        const char* name = a == Qt::CopyAction ? "copy" : a == Qt::LinkAction ? "link" : a == Qt::MoveAction ? "move" : "none";
        std::printf("result %s\n", name);
        std::fflush(stdout);
        QTimer::singleShot(0, qApp, &QApplication::quit);
    }

  private:
    QString Mode, Value;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: drag_source file|link|picture|text VALUE LEFT TOP\n");
        return 2;
    }
    Source w(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    w.setGeometry(QString(argv[3]).toInt(), QString(argv[4]).toInt(), 160, 120);
    w.show();
    // A drag that never ends fails the check instead of hanging it.
    QTimer::singleShot(90000, &app, [] { std::_Exit(3); });
    return app.exec();
}
