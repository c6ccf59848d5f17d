// A small X client for the drop checks: a window that, pressed, drags a file, a link or a
// picture to wherever the pointer is released, and prints what the window there took:
// "result copy", "result link", "result move" or "result none".
// The answer is the one the receiving window gives when it has finished with the drop
// (XdndFinished), not the one it gave while the drag hovered: QDrag::exec returns as soon as the
// drop is sent, and the receiver fetches the dragged data from this program after that. So the
// program stays up, serving the data, until the receiver says it is done (or a time-out passes,
// which prints "result unfinished").
// Usage: drag_source file PATH | link URL | picture PNG-PATH | text TEXT, then the window's left
// and top.
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* c = Connection();
    if (!c) return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
}

// Watches for the receiver's XdndFinished: whether it took the drop, and with which action.
class FinishWatch : public QAbstractNativeEventFilter {
  public:
    FinishWatch()
        : Finished(Atom("XdndFinished")), Copy(Atom("XdndActionCopy")), Link(Atom("XdndActionLink")),
          Move(Atom("XdndActionMove")) {}

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        auto* ev = static_cast<xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
        auto* cm = static_cast<xcb_client_message_event_t*>(message);
        if (cm->type != Finished || Finished == XCB_ATOM_NONE) return false;
        const bool accepted = cm->data.data32[1] & 1u;
        const xcb_atom_t action = cm->data.data32[2];
        Answer = !accepted             ? "none"
                 : action == Copy ? "copy"
                 : action == Link ? "link"
                 : action == Move ? "move"
                                  : "none";
        Done = true;
        return false; // the toolkit ends its own side of the drag as well
    }

    bool Done = false;
    const char* Answer = "none";

  private:
    xcb_atom_t Finished, Copy, Link, Move;
};

void Report(const char* answer) {
    std::printf("result %s\n", answer);
    std::fflush(stdout);
    QTimer::singleShot(0, qApp, &QApplication::quit);
}

class Source : public QWidget {
  public:
    Source(QString mode, QString value, FinishWatch& watch)
        : Mode(std::move(mode)), Value(std::move(value)), Watch(watch) {
        setWindowTitle(QStringLiteral("drag source"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, QColor(255, 128, 0));
        setPalette(p);
    }

  protected:
    void mousePressEvent(QMouseEvent*) override {
        if (Started) return;
        Started = true;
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
        const Qt::DropAction hovered =
            drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
        // Nothing was dropped where the receiver refused the drag.
        if (hovered == Qt::IgnoreAction && !Watch.Done) {
            Report("none");
            return;
        }
        // The drop is sent; the receiver now fetches the data and answers when it is done.
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            if (!Watch.Done) return;
            poll->stop();
            Report(Watch.Answer);
        });
        poll->start();
        QTimer::singleShot(20000, this, [this, poll] {
            if (Watch.Done) return;
            poll->stop();
            Report("unfinished");
        });
    }

  private:
    QString Mode, Value;
    FinishWatch& Watch;
    bool Started = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: drag_source file|link|picture|text VALUE LEFT TOP\n");
        return 2;
    }
    if (!Connection()) {
        std::fprintf(stderr, "drag_source: needs an X display\n");
        return 2;
    }
    FinishWatch watch;
    app.installNativeEventFilter(&watch);
    Source w(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), watch);
    w.setGeometry(QString(argv[3]).toInt(), QString(argv[4]).toInt(), 160, 120);
    w.show();
    // A drag that never ends fails the check instead of hanging it.
    QTimer::singleShot(90000, &app, [] { std::_Exit(3); });
    const int rc = app.exec();
    app.removeNativeEventFilter(&watch);
    return rc;
}
