#include "platform/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "model/FileUtil.h"

namespace platform {

namespace {

const char kRequestMagic[4] = {'P', 'V', 'Q', '1'};
const char kReplyMagic[4] = {'P', 'V', 'A', '1'};
constexpr int kRequestHeader = 6; // magic, type, body length
constexpr int kReplyHeader = 9;   // magic, type, body length (4 bytes)
constexpr int kMaxConnections = 16;

TPeerCredentials* gCredentials = nullptr;

bool KernelPeerUid(qintptr socket, uint32_t& uid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = uint32_t(cred.uid);
    return true;
}

bool IsRequestType(uint8_t type) { return type >= crBringToFront && type <= crFetchClipPart; }

bool TakesToken(uint8_t type) {
    return type == crStop || type == crFetchDragPart || type == crDropRefused || type == crFetchClipPart;
}

// A folder of this user only, not reached through a link.
bool PrivateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

std::string LockPathOf(const std::string& id) {
    const std::string dir = ChannelFolder();
    return dir.empty() ? std::string() : dir + "/" + id + ".lock";
}

// True when another process holds the lock of the file.
bool LockHeld(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

} // namespace

std::string NewChannelToken() {
    static const char hex[] = "0123456789abcdef";
    std::string s;
    QRandomGenerator* r = QRandomGenerator::system();
    for (int i = 0; i < kChannelTokenLength / 8; ++i) {
        uint32_t v = r->generate();
        for (int k = 0; k < 8; ++k, v >>= 4) s += hex[v & 15];
    }
    return s;
}

bool IsChannelToken(const std::string& text) {
    if (text.size() != size_t(kChannelTokenLength)) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool IsChannelToken(const QByteArray& text) { return IsChannelToken(text.toStdString()); }

QByteArray EncodeRequest(uint8_t type, const QByteArray& body) {
    QByteArray out(kRequestMagic, 4);
    out.append(char(type));
    out.append(char(uint8_t(std::min<qsizetype>(body.size(), 255))));
    out.append(body.left(255));
    return out;
}

QByteArray EncodeReply(uint8_t type, const QByteArray& body) {
    QByteArray out(kReplyMagic, 4);
    out.append(char(type));
    const uint32_t n = uint32_t(body.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(uint8_t(n >> shift)));
    out.append(body);
    return out;
}

TParseState ParseRequest(const QByteArray& bytes, TChannelMessage& out) {
    const qsizetype n = bytes.size();
    if (std::memcmp(bytes.constData(), kRequestMagic, size_t(std::min<qsizetype>(n, 4))) != 0) return TParseState::Bad;
    if (n < kRequestHeader) return TParseState::NeedMore;
    const int length = uint8_t(bytes[5]);
    if (length > kMaxRequestBody) return TParseState::Bad;
    if (n < kRequestHeader + length) return TParseState::NeedMore;
    // One request per connection: anything after it is garbage.
    if (n > kRequestHeader + length) return TParseState::Bad;
    out.Type = uint8_t(bytes[4]);
    out.Body = bytes.mid(kRequestHeader, length);
    return TParseState::Complete;
}

TParseState ParseReply(const QByteArray& bytes, TChannelMessage& out, qint64 maxBody) {
    const qsizetype n = bytes.size();
    if (std::memcmp(bytes.constData(), kReplyMagic, size_t(std::min<qsizetype>(n, 4))) != 0) return TParseState::Bad;
    if (n < kReplyHeader) return TParseState::NeedMore;
    uint32_t length = 0;
    for (int i = 5; i < 9; ++i) length = (length << 8) | uint8_t(bytes[i]);
    if (qint64(length) > maxBody) return TParseState::Bad;
    if (n < kReplyHeader + qint64(length)) return TParseState::NeedMore;
    if (n > kReplyHeader + qint64(length)) return TParseState::Bad;
    out.Type = uint8_t(bytes[4]);
    out.Body = bytes.mid(kReplyHeader);
    return TParseState::Complete;
}

TChannelMessage AnswerRequest(const TChannelMessage& request, const TChannelHandler& handler) {
    if (!IsRequestType(request.Type)) return {cpRefused, {}};
    const bool token = TakesToken(request.Type);
    if (token ? !IsChannelToken(request.Body) : !request.Body.isEmpty()) return {cpRefused, {}};
    if (!handler) return {cpRefused, {}};
    TChannelMessage answer = handler(request);
    if (answer.Type != 0 && answer.Type < cpDone) answer = {cpRefused, {}};
    return answer;
}

void SetPeerCredentials(TPeerCredentials* source) { gCredentials = source; }

bool PeerIsSameUser(qintptr socket) {
    uint32_t uid = 0;
    const bool known = gCredentials ? gCredentials->PeerUid(socket, uid) : KernelPeerUid(socket, uid);
    return known && uid == uint32_t(::getuid());
}

std::string ChannelFolder() {
    const std::string base = ::RuntimeFolder();
    if (base.empty()) return {};
    const std::string dir = base + "/pictavo-instances";
    return PrivateFolder(dir) ? dir : std::string();
}

std::string ChannelSocketPath(const std::string& id) {
    const std::string dir = ChannelFolder();
    if (dir.empty() || !IsChannelToken(id)) return {};
    return dir + "/" + id + ".sock";
}

std::vector<TInstanceEntry> ListInstances() {
    std::vector<TInstanceEntry> list;
    const std::string dir = ChannelFolder();
    if (dir.empty()) return list;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return list;
    std::vector<std::string> ids;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() != size_t(kChannelTokenLength) + 5 || name.compare(kChannelTokenLength, 5, ".lock") != 0)
            continue;
        const std::string id = name.substr(0, size_t(kChannelTokenLength));
        if (IsChannelToken(id)) ids.push_back(id);
    }
    ::closedir(d);
    for (const std::string& id : ids) {
        const std::string lock = dir + "/" + id + ".lock";
        if (!LockHeld(lock)) {
            // An instance that ended without cleaning up.
            ::unlink((dir + "/" + id + ".sock").c_str());
            ::unlink(lock.c_str());
            continue;
        }
        TInstanceEntry entry;
        entry.Id = id;
        const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            char buf[128] = {};
            const ssize_t got = ::read(fd, buf, sizeof buf - 1);
            ::close(fd);
            if (got > 0) entry.Pid = std::strtoll(buf, nullptr, 10);
        }
        list.push_back(entry);
    }
    return list;
}

bool InstanceRunning(const std::string& id) {
    if (!IsChannelToken(id)) return false;
    const std::string lock = LockPathOf(id);
    return !lock.empty() && LockHeld(lock);
}

std::string ReadControlKey(const std::string& id) {
    if (!IsChannelToken(id)) return {};
    const std::string lock = LockPathOf(id);
    if (lock.empty()) return {};
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    char buf[128] = {};
    const ssize_t got = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (got <= 0) return {};
    // "pid\nkey\n"
    const std::string text(buf, size_t(got));
    const size_t a = text.find('\n');
    if (a == std::string::npos) return {};
    const std::string key = text.substr(a + 1, size_t(kChannelTokenLength));
    return IsChannelToken(key) ? key : std::string();
}

std::optional<TChannelMessage> ChannelRequest(const std::string& id, uint8_t type, const QByteArray& body,
                                              int timeoutMs) {
    const std::string path = ChannelSocketPath(id);
    if (path.empty() || body.size() > kMaxRequestBody) return std::nullopt;
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(path));
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1)))) return std::nullopt;
    // The server must be of this user too.
    if (!PeerIsSameUser(socket.socketDescriptor())) return std::nullopt;
    socket.write(EncodeRequest(type, body));
    if (!socket.waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1)))) return std::nullopt;
    QByteArray got;
    TChannelMessage answer;
    for (;;) {
        got += socket.readAll();
        const TParseState s = ParseReply(got, answer);
        if (s == TParseState::Complete) return answer;
        if (s == TParseState::Bad || deadline.hasExpired()) return std::nullopt;
        if (!socket.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
            got += socket.readAll();
            if (ParseReply(got, answer) == TParseState::Complete) return answer;
            return std::nullopt;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The server end

TInstanceChannel::TInstanceChannel(TChannelHandler handler, QObject* parent)
    : QObject(parent), Handler(std::move(handler)) {}

TInstanceChannel::~TInstanceChannel() { Stop(); }

bool TInstanceChannel::Listening() const { return Server && Server->isListening(); }

bool TInstanceChannel::Start(const std::string& id) {
    if (Listening()) return true;
    const std::string dir = ChannelFolder();
    if (dir.empty() || !IsChannelToken(id)) return false;
    InstanceId = id;
    Key = NewChannelToken();
    LockPath = dir + "/" + InstanceId + ".lock";
    LockFd = ::open(LockPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (LockFd < 0 || ::flock(LockFd, LOCK_EX | LOCK_NB) != 0) {
        Stop();
        return false;
    }
    const std::string text = std::to_string(::getpid()) + "\n" + Key + "\n";
    if (::write(LockFd, text.data(), text.size()) != ssize_t(text.size())) {
        Stop();
        return false;
    }
    Server = std::make_unique<QLocalServer>();
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    Server->setMaxPendingConnections(kMaxConnections);
    const QString path = QString::fromStdString(ChannelSocketPath(InstanceId));
    QLocalServer::removeServer(path);
    if (!Server->listen(path)) {
        Stop();
        return false;
    }
    connect(Server.get(), &QLocalServer::newConnection, this, [this] { OnNewConnection(); });
    return true;
}

void TInstanceChannel::Stop() {
    if (Server) {
        const QString path = Server->fullServerName();
        Server->close();
        Server.reset();
        if (!path.isEmpty()) QLocalServer::removeServer(path);
    }
    if (LockFd >= 0) {
        ::unlink(LockPath.c_str());
        ::close(LockFd);
        LockFd = -1;
    }
}

void TInstanceChannel::OnNewConnection() {
    while (Server && Server->hasPendingConnections()) {
        QLocalSocket* socket = Server->nextPendingConnection();
        if (!socket) break;
        if (!PeerIsSameUser(socket->socketDescriptor())) {
            ++Refused;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        // A peer that does not finish its request in time is dropped.
        auto* timer = new QTimer(socket);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        timer->start(kChannelRequestTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void TInstanceChannel::OnReadyRead(QLocalSocket* socket) {
    QByteArray buffer = socket->property("pictavoBuffer").toByteArray();
    if (socket->property("pictavoDone").toBool()) {
        socket->readAll();
        return;
    }
    buffer += socket->read(kRequestHeader + kMaxRequestBody + 1 - buffer.size());
    TChannelMessage request;
    const TParseState s = ParseRequest(buffer, request);
    if (s == TParseState::NeedMore) {
        socket->setProperty("pictavoBuffer", buffer);
        return;
    }
    socket->setProperty("pictavoDone", true);
    // The request is whole: the answer, however long, is not cut by the request's time limit.
    if (auto* timer = socket->findChild<QTimer*>()) timer->stop();
    if (s == TParseState::Bad || socket->bytesAvailable() > 0) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The handler may run a nested event loop or stop this channel: the socket is watched.
    QPointer<QLocalSocket> alive(socket);
    const TChannelMessage answer = AnswerRequest(request, Handler);
    if (!alive) return;
    if (answer.Type == 0) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->write(EncodeReply(answer.Type, answer.Body));
    socket->flush();
    socket->disconnectFromServer();
}

} // namespace platform
