#include "shell/InstanceTransfer.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <fcntl.h>
#include <map>
#include <unistd.h>

#include "imaging/DrawRaster.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "platform/InstanceChannel.h"
#include "shell/BoardHooks.h"
#include "shell/Desktop.h"
#include "shell/DropTarget.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"
#include "shell/Startup.h"

using namespace platform;

namespace {

// A fetched drag that nobody takes is dropped after this time.
constexpr int kOfferLifetimeMs = 60000;
// How long a receiver waits for a part (a large part takes a while to write).
constexpr int kFetchTimeoutMs = 20000;

struct TOffer {
    TObjWatch Part;
    bool FromMain = false;
    bool Taken = false; // the drag ended on a target that accepted it
    QDeadlineTimer Expires;
};

std::map<std::string, TOffer>& Offers() {
    static std::map<std::string, TOffer> offers;
    return offers;
}

QPointer<TMainForRunF> gForm;
std::unique_ptr<TInstanceChannel> gChannel;

void DropExpiredOffers() {
    for (auto it = Offers().begin(); it != Offers().end();)
        it = it->second.Taken && it->second.Expires.hasExpired() ? Offers().erase(it) : std::next(it);
}

// The folder the part files of a transfer pass through: the instance's private temporary folder.
std::string WorkFolder() {
    const std::string& dir = App().TempDir;
    return dir.empty() ? DefaultTempDir() : dir;
}

// A fresh file under a fixed name (a leftover or a link in its place is removed first).
int CreateFixedFile(const std::string& path) {
    ::unlink(path.c_str());
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

TChannelMessage Refused() { return {cpRefused, {}}; }

TChannelMessage PartAnswer(TObj* part, bool withInk) {
    const QByteArray bytes = PartFileBytes(part, withInk);
    if (bytes.isEmpty()) return Refused();
    return {cpPart, bytes};
}

// The board part of this instance: the document's root in board mode.
bool IsBoardPart(TObj* part) {
    return gForm && App().BoardMode && part && part == gForm->Root;
}

TChannelMessage Answer(const TChannelMessage& request) {
    TMainForRunF* form = gForm.data();
    const std::string token = request.Body.toStdString();
    switch (request.Type) {
    case crBringToFront:
        if (form) {
            if (form->isMinimized()) form->showNormal();
            form->raise();
            form->activateWindow();
        }
        return {cpDone, {}};
    case crStop:
        // Only a holder of the control key, which the instance keeps in its lock file, stops it.
        if (!gChannel || token != gChannel->ControlKey()) return Refused();
        if (form && App().IsRunning && form->Root) {
            QPointer<TMainForRunF> f(form);
            QTimer::singleShot(0, form, [f] {
                if (f) f->RequestStop();
            });
        }
        return {cpDone, {}};
    case crIdentify:
        return {App().BoardMode ? cpBoard : cpRuntime, {}};
    case crQueryDrop:
        return {form && !InstanceBusy(*form) ? cpFree : cpRefused, {}};
    case crFetchDragPart: {
        DropExpiredOffers();
        auto it = Offers().find(token);
        if (it == Offers().end()) return Refused();
        TObj* part = it->second.Part.Get();
        Offers().erase(it); // one fetch per token
        if (!part) return Refused();
        return PartAnswer(part, IsBoardPart(part));
    }
    case crDropRefused: {
        auto it = Offers().find(token);
        if (it == Offers().end()) return Refused();
        TObj* part = it->second.Part.Get();
        const bool fromMain = it->second.FromMain;
        Offers().erase(it);
        // The part opens in this instance, after the request is answered.
        if (part && form) {
            TObjWatch watch(part);
            QPointer<TMainForRunF> f(form);
            QTimer::singleShot(0, form, [watch, f, fromMain] {
                if (TObj* p = watch.Get(); p && f) f->OpenUntakenPart(p, fromMain);
            });
        }
        return {cpDone, {}};
    }
    case crFetchClipPart: {
        TObj* part = BoardHooks().ClipPartForToken(token);
        if (!part) return Refused();
        return PartAnswer(part, false);
    }
    default:
        return Refused();
    }
}

} // namespace

const std::string& OwnInstanceId() {
    static const std::string id = NewChannelToken();
    return id;
}

QByteArray PartFileBytes(TObj* part, bool withInk) {
    if (!part) return {};
    if (withInk) QVExeDM().SaveDrawLayer(-1);
    const std::string path = WorkFolder() + "/transfer-out.bhn";
    QByteArray bytes;
    {
        TObj copy(nullptr, part, false, 0);
        if (withInk) DrawingToImageObjects(part, &copy, -1);
        const int fd = CreateFixedFile(path);
        if (fd < 0) return {};
        ::close(fd);
        if (TObj::SaveToFile(&copy, path, false) == 0) {
            QFile f(QString::fromStdString(path));
            if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
        }
    }
    ::unlink(path.c_str());
    return bytes;
}

TObj* PartFromFileBytes(const QByteArray& bytes) {
    if (bytes.isEmpty()) return nullptr;
    const std::string path = WorkFolder() + "/transfer-in.bhn";
    const int fd = CreateFixedFile(path);
    if (fd < 0) return nullptr;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) break;
        done += n;
    }
    ::close(fd);
    TObj* root = nullptr;
    if (done == bytes.size()) {
        root = OpenDocumentFile(path);
        if (root && !root->Container) {
            delete root;
            root = nullptr;
        }
    }
    // The container keeps its own handle of the file; the name goes at once.
    ::unlink(path.c_str());
    return root;
}

QByteArray DragPayload(const std::string& token, int kind) {
    return QByteArray::fromStdString(OwnInstanceId() + ":" + token + ":" + std::to_string(kind));
}

bool ParseDragPayload(const QByteArray& payload, TDragSource& out) {
    const QList<QByteArray> f = payload.split(':');
    if (f.size() != 3 || !IsChannelToken(f[0]) || !IsChannelToken(f[1])) return false;
    bool ok = false;
    const int kind = f[2].toInt(&ok);
    if (!ok || kind <= 0) return false;
    out.Instance = f[0].toStdString();
    out.Token = f[1].toStdString();
    out.Kind = kind;
    return true;
}

std::string OfferDraggedPart(TObj* part, bool fromMain) {
    DropExpiredOffers();
    const std::string token = NewChannelToken();
    TOffer offer;
    offer.Part = TObjWatch(part);
    offer.FromMain = fromMain;
    Offers()[token] = offer;
    return token;
}

void EndDragOffer(const std::string& token, bool taken) {
    auto it = Offers().find(token);
    if (it == Offers().end()) return;
    if (!taken) {
        Offers().erase(it);
        return;
    }
    it->second.Taken = true;
    it->second.Expires = QDeadlineTimer(kOfferLifetimeMs);
}

bool DragOffered(const std::string& token) {
    DropExpiredOffers();
    return Offers().count(token) != 0;
}

TObj* FetchDraggedPart(const std::string& instance, const std::string& token) {
    if (instance == OwnInstanceId() || !IsChannelToken(token)) return nullptr;
    const auto answer = ChannelRequest(instance, crFetchDragPart, QByteArray::fromStdString(token), kFetchTimeoutMs);
    if (!answer || answer->Type != cpPart) return nullptr;
    return PartFromFileBytes(answer->Body);
}

void RefuseDraggedPart(const std::string& instance, const std::string& token) {
    if (instance == OwnInstanceId() || !IsChannelToken(token)) return;
    ChannelRequest(instance, crDropRefused, QByteArray::fromStdString(token));
}

TObj* FetchClipPart(const std::string& instance, const std::string& token) {
    if (instance == OwnInstanceId() || !IsChannelToken(token)) return nullptr;
    const auto answer = ChannelRequest(instance, crFetchClipPart, QByteArray::fromStdString(token), kFetchTimeoutMs);
    if (!answer || answer->Type != cpPart) return nullptr;
    return PartFromFileBytes(answer->Body);
}

bool InstanceBusy(TMainForRunF& form) {
    return QApplication::activeModalWidget() != nullptr || form.Commands.RunningCommand != 0;
}

bool StartInstanceChannel(TMainForRunF& form) {
    gForm = &form;
    if (!gChannel) gChannel = std::make_unique<TInstanceChannel>(&Answer);
    return gChannel->Start(OwnInstanceId());
}

void StopInstanceChannel(TMainForRunF& form) {
    if (gForm && gForm.data() != &form) return;
    gChannel.reset();
    Offers().clear();
    gForm = nullptr;
}

TInstanceChannel* InstanceChannel() { return gChannel.get(); }

// ---------------------------------------------------------------------------------------------
// The main form's side

void TMainForRunF::ReceiveInstancePart(TObj* part, QWidget* window) {
    if (!part) return;
    // A part still waiting for its drop gives way to the newer one.
    delete ReceivedObj;
    ReceivedObj = part;
    ReceivedWindow = window ? window : this;
    PostCommand(mcDropClipObj, nullptr, 0);
}

void TMainForRunF::DropClipObj() {
    std::unique_ptr<TObj> part(ReceivedObj);
    ReceivedObj = nullptr;
    QWidget* window = ReceivedWindow.data();
    ReceivedWindow = nullptr;
    // A dialog or panel opened meanwhile, or the window went: the part is not taken.
    if (!part || !window || QApplication::activeModalWidget() || !ShownObj) return;
    activateWindow();
    raise();
    TObj* keptObj = DragOutObj;
    QWidget* keptForm = DragOutForm;
    // The part comes from another window: the drop panel and the placing see it so.
    DragOutObj = part.get();
    DragOutForm = nullptr;
    DropFiles(window);
    DragOutObj = keptObj == part.get() ? nullptr : keptObj;
    DragOutForm = keptForm;
}

void TMainForRunF::OpenUntakenPart(TObj* part, bool fromMain) {
    // The whole document dragged out of the main window onto nothing stays as it is.
    if (!part || (fromMain && part == Root)) return;
    ShowObjWindow(part, 0);
}

void TMainForRunF::EndDragOut() {
    // A drag-out that ended without the window system's drag (the release reached the window
    // itself): the window under the cursor takes the part, or it opens in its own window.
    TObj* part = DragOutObj;
    const bool fromMain = !DragOutForm || DragOutForm == this;
    if (part && !(Root && TObj::Contains(Root, part))) part = nullptr;
    if (part) {
        const QPoint cursor = DesktopCursorPos();
        QWidget* under = QApplication::widgetAt(cursor);
        QWidget* top = under ? under->window() : nullptr;
        TDropWindowInfo info;
        if (top == this) {
            const QPoint at = mapFromGlobal(cursor);
            FormDragDrop(at.x(), at.y());
        } else if (top && DescribeObjWindow(top, info)) {
            DropFiles(top);
        } else {
            OpenUntakenPart(part, fromMain);
        }
    }
    DragOutForm = nullptr;
    DragOutObj = nullptr;
}
