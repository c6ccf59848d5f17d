// A second running instance for the transfer tests: a main form with a document of its own that
// receives another instance's drag, or a plain client of the instances' channel.
//
//   instance_peer drop <instance> <token> [busy]   drop the instance's drag on this form; prints
//                                                  "refused" or "part" and the part's summary
//   instance_peer request <instance> <type> [body] prints the answer's type (or "none")
//   instance_peer stop <instance>                  a stop request with the instance's own key
//   instance_peer clip <instance> <token>          prints "none" or the clipboard part's summary
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>

#include <cstdio>
#include <memory>
#include <string>

#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "platform/InstanceChannel.h"
#include "shell/AppGlobals.h"
#include "shell/DropTarget.h"
#include "shell/InstanceTransfer.h"
#include "shell/MainForRun.h"
#include "tests/shell/peer/TreeSummary.h"

namespace {

int Drop(const std::string& instance, const std::string& token, bool busy) {
    auto form = std::make_unique<TMainForRunF>();
    AppGlobals().MainForRunF = form.get();
    auto* doc = new TObj(nullptr, "peer", okImage);
    doc->Width = 320;
    doc->Height = 240;
    form->Root = doc;
    form->ShownObj = doc;
    App().ShownObj = doc;
    form->resize(320, 240);
    QMimeData data;
    data.setData(kPartDragMime, QByteArray::fromStdString(instance + ":" + token + ":" + std::to_string(kDragKindPart)));
    // The toolkit delivers a drop only to a window the drag entered.
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(form.get(), &enter);
    // Busy: a command started while the drag hovered (so the drop itself is refused).
    if (busy) form->Commands.RunningCommand = 1;
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    drop.ignore();
    QCoreApplication::sendEvent(form.get(), &drop);
    if (!drop.isAccepted() || !form->ReceivedObj) {
        std::printf("refused\n");
    } else {
        std::printf("part\n%s", peer::TreeSummary(form->ReceivedObj).c_str());
    }
    form->Commands.RunningCommand = 0;
    AppGlobals().MainForRunF = nullptr;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    InstallImageObjKind();
    App().BoardMode = 1;
    const std::string mode = argc > 1 ? argv[1] : "";
    const std::string instance = argc > 2 ? argv[2] : "";
    if (mode == "drop" && argc >= 4) return Drop(instance, argv[3], argc > 4 && std::string(argv[4]) == "busy");
    if (mode == "request" && argc >= 4) {
        const QByteArray body = argc > 4 ? QByteArray(argv[4]) : QByteArray();
        const auto answer = platform::ChannelRequest(instance, uint8_t(std::stoi(argv[3])), body);
        if (answer)
            std::printf("%d\n", int(answer->Type));
        else
            std::printf("none\n");
        return 0;
    }
    if (mode == "stop") {
        const auto answer = platform::ChannelRequest(instance, platform::crStop,
                                                     QByteArray::fromStdString(platform::ReadControlKey(instance)));
        std::printf("%s\n", answer ? std::to_string(answer->Type).c_str() : "none");
        return 0;
    }
    if (mode == "clip" && argc >= 4) {
        std::unique_ptr<TObj> part(FetchClipPart(instance, argv[3]));
        if (part)
            std::printf("part\n%s", peer::TreeSummary(part.get()).c_str());
        else
            std::printf("none\n");
        return 0;
    }
    std::fprintf(stderr, "usage: instance_peer drop|request|stop|clip <instance> ...\n");
    return 2;
}
