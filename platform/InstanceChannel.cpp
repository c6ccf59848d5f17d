/*
 * Lets running instances of one user find each other and exchange one request and one reply over a
 * local socket. Start creates a lock file and a socket named after the instance's id, and the held
 * flock marks the instance as running; ListInstances and ReadControlKey read those lock files.
 * ChannelRequest is the client side and blocks while it waits for the reply. On the server side
 * OnNewConnection checks the peer's user and hands the socket to a TChannelConnection, which reads
 * and parses the request, calls the handler through AnswerRequest and writes the reply from the Qt
 * event loop.
 */
#include "platform/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "model/FileUtil.h"

namespace platform {

namespace {

const char kRequestMagic[4] = {'P', 'V', 'Q', '1'};
const char kReplyMagic[4] = {'P', 'V', 'A', '1'};
constexpr int kRequestHeader = 6; // magic, type, body length
constexpr int kReplyHeader = 9;   // magic, type, body length (4 bytes)
constexpr int kMaxConnections = 16;

// Not owned; while it is null, PeerIsSameUser asks the kernel.
TPeerCredentials* gCredentials = nullptr;

// SO_PEERCRED gives the user id that the kernel recorded for the other end, not one sent by the
// peer.
bool KernelPeerUid(qintptr socket, uint32_t& uid) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(int(socket), SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
    uid = uint32_t(cred.uid);
    return true;
}

// A range check, so it relies on the request types being numbered without gaps between the two
// ends.
bool IsRequestType(uint8_t type) { return type >= crBringToFront && type <= crFetchClipPart; }

bool TakesToken(uint8_t type) {
    return type == crStop || type == crFetchDragPart || type == crDropRefused || type == crFetchClipPart;
}

// A folder of this user only, not reached through a link.
bool PrivateFolder(const std::string& dir) {
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    // lstat does not follow a link, so a link fails the folder test. The mkdir result is not
    // looked at, because the folder may exist already; these tests decide.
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
    // The owner keeps an exclusive flock, so a shared one is refused with EWOULDBLOCK while it
    // runs. If it is granted, close gives it up again. flock belongs to the open file and not to
    // the process, so a channel of this process counts as held too.
    const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

// The address of a socket path; false when the path does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    // One byte must stay free for the closing zero, which memset has already written: with the 108
    // bytes of Linux, 107 is the longest path.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Waits until the socket can be read (or written) or the deadline passes; false on the deadline
// or an error of the socket.
bool WaitSocket(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on each pass. A deadline that has passed gives 0, and
        // the socket is still polled once.
        const int n = ::poll(&p, 1, int(std::clamp<qint64>(deadline.remainingTime(), 0, 1 << 30)));
        if (n > 0) return (p.revents & events) != 0 || (p.revents & POLLHUP) != 0;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

} // namespace

// Each 32-bit number gives eight digits, lowest four bits first: 0x12 becomes "21000000". The
// length must be a multiple of 8, or the token comes out short and IsChannelToken refuses it.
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

// Ids become part of file names, so this also keeps "/" and "." out of the paths. Upper-case
// digits are refused, as NewChannelToken writes lower case.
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
    // High byte first: a body of 258 bytes is announced as 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8) out.append(char(uint8_t(n >> shift)));
    out.append(body);
    return out;
}

TParseState ParseRequest(const QByteArray& bytes, TChannelMessage& out) {
    const qsizetype n = bytes.size();
    // Compares just the bytes present, so a wrong start is refused at once and an empty buffer
    // passes on to NeedMore.
    if (std::memcmp(bytes.constData(), kRequestMagic, size_t(std::min<qsizetype>(n, 4))) != 0) return TParseState::Bad;
    if (n < kRequestHeader) return TParseState::NeedMore;
    const int length = uint8_t(bytes[5]);
    if (length > kMaxRequestBody) return TParseState::Bad;
    // With a length byte of 3 the message is whole at 9 bytes: 8 need more and 10 are bad.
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
    // Checked as soon as the header is there, so a length above the limit is refused before its
    // body is collected.
    if (qint64(length) > maxBody) return TParseState::Bad;
    if (n < kReplyHeader + qint64(length)) return TParseState::NeedMore;
    if (n > kReplyHeader + qint64(length)) return TParseState::Bad;
    out.Type = uint8_t(bytes[4]);
    out.Body = bytes.mid(kReplyHeader);
    return TParseState::Complete;
}

// Checks the type, then the body, then the handler, so the handler sees just known types with the
// body they call for: a token for some, nothing for the others.
TChannelMessage AnswerRequest(const TChannelMessage& request, const TChannelHandler& handler) {
    if (!IsRequestType(request.Type)) return {cpRefused, {}};
    const bool token = TakesToken(request.Type);
    if (token ? !IsChannelToken(request.Body) : !request.Body.isEmpty()) return {cpRefused, {}};
    if (!handler) return {cpRefused, {}};
    TChannelMessage answer = handler(request);
    // Type 0 passes through and tells the connection to close without a reply; other values below
    // cpDone become a refusal.
    if (answer.Type != 0 && answer.Type < cpDone) answer = {cpRefused, {}};
    return answer;
}

void SetPeerCredentials(TPeerCredentials* source) { gCredentials = source; }

bool PeerIsSameUser(qintptr socket) {
    uint32_t uid = 0;
    const bool known = gCredentials ? gCredentials->PeerUid(socket, uid) : KernelPeerUid(socket, uid);
    // A peer whose user cannot be found out counts as another user.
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

// Besides listing, this removes the lock and socket files of instances that no longer hold their
// lock. A listening channel of this process is listed too.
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
    // Runs after the folder has been read to its end, because it deletes files from that folder.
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
            // Takes the first line, as strtoll stops at the line end; if nothing can be read, Pid
            // keeps its default.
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
    // In "123\nkey\n" the break is at 3 and the key starts at 4. A file cut short gives a short
    // key, which IsChannelToken refuses.
    const size_t a = text.find('\n');
    if (a == std::string::npos) return {};
    const std::string key = text.substr(a + 1, size_t(kChannelTokenLength));
    return IsChannelToken(key) ? key : std::string();
}

std::optional<TChannelMessage> ChannelRequest(const std::string& id, uint8_t type, const QByteArray& body,
                                              int timeoutMs) {
    const std::string path = ChannelSocketPath(id);
    sockaddr_un addr;
    if (path.empty() || body.size() > kMaxRequestBody || !SocketAddress(path, addr)) return std::nullopt;
    // One deadline covers connecting, sending and receiving together; the socket itself does not
    // block, so the waiting happens in WaitSocket.
    QDeadlineTimer deadline(timeoutMs);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    // Closes the socket on each return below.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        // A server whose queue is full takes the connection when it has room.
        if (errno != EAGAIN && errno != EINPROGRESS) return std::nullopt;
        if (!WaitSocket(fd, POLLOUT, deadline)) return std::nullopt;
        int error = 0;
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return std::nullopt;
    }
    // The server must be of this user too.
    if (!PeerIsSameUser(fd)) return std::nullopt;
    const QByteArray request = EncodeRequest(type, body);
    for (qsizetype sent = 0; sent < request.size();) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; without it SIGPIPE could end the
        // program. send may take just a part, so sent moves on by n.
        const ssize_t n = ::send(fd, request.constData() + sent, size_t(request.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && WaitSocket(fd, POLLOUT, deadline)) continue;
        return std::nullopt;
    }
    QByteArray got;
    TChannelMessage answer;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, n);
            // The length in the header ends the reply, so it is returned without waiting for the
            // server to close.
            const TParseState s = ParseReply(got, answer);
            if (s == TParseState::Complete) return answer;
            if (s == TParseState::Bad) return std::nullopt;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Closed by the server, or nothing more within the time.
        if (n == 0 || errno != EAGAIN || !WaitSocket(fd, POLLIN, deadline)) {
            if (ParseReply(got, answer) == TParseState::Complete) return answer;
            return std::nullopt;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The server end

// One accepted connection: its request is read as it arrives, the answer written as the peer
// takes it, then the connection is closed.
class TChannelConnection : public QObject {
  public:
    // The channel is the parent, so deleting it deletes its connections too. The writer starts
    // disabled: a socket with room is writable all the time and would fire it without end.
    TChannelConnection(TInstanceChannel* channel, int fd)
        : QObject(channel), Channel(channel), Fd(fd), Reader(fd, QSocketNotifier::Read),
          Writer(fd, QSocketNotifier::Write) {
        Writer.setEnabled(false);
        connect(&Reader, &QSocketNotifier::activated, this, [this] { OnReadable(); });
        connect(&Writer, &QSocketNotifier::activated, this, [this] { OnWritable(); });
        // A peer that does not finish its request in time is dropped.
        Timer.setSingleShot(true);
        connect(&Timer, &QTimer::timeout, this, [this] { Drop(); });
        Timer.start(kChannelRequestTimeoutMs);
    }
    ~TChannelConnection() override {
        Reader.setEnabled(false);
        Writer.setEnabled(false);
        ::close(Fd);
    }
    void OnReadable() {
        if (Closing) return;
        char bytes[kRequestHeader + kMaxRequestBody + 1];
        // Room for one byte beyond the largest request lets ParseRequest notice excess. The size
        // cannot reach 0, since a buffer that full has already been judged Bad.
        const ssize_t n = ::recv(Fd, bytes, size_t(kRequestHeader + kMaxRequestBody + 1 - Buffer.size()), 0);
        // OnNewConnection calls this before the notifier fires, so finding no bytes yet is normal.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
        if (n <= 0) {
            // The peer went away before its request was whole.
            Drop();
            return;
        }
        Buffer.append(bytes, n);
        TChannelMessage request;
        const TParseState s = ParseRequest(Buffer, request);
        if (s == TParseState::NeedMore) return;
        // Keeps OnReadable from being entered again if the handler runs a nested event loop.
        Reader.setEnabled(false);
        // The request is whole: the answer, however long, is not cut by the request's time limit.
        Timer.stop();
        int more = 0;
        // FIONREAD counts bytes still waiting in the socket, which Buffer does not show.
        if (s == TParseState::Bad || (::ioctl(Fd, FIONREAD, &more) == 0 && more > 0)) {
            Drop();
            return;
        }
        // The handler may run a nested event loop or stop the channel: this connection is watched.
        QPointer<TChannelConnection> alive(this);
        const TChannelMessage answer = AnswerRequest(request, Channel->Handler);
        if (!alive) return;
        if (answer.Type == 0) {
            Drop();
            return;
        }
        Out = EncodeReply(answer.Type, answer.Body);
        OnWritable();
    }
    // Called directly for the first try and by Writer after that. When the socket is full, Sent
    // keeps the place and Writer calls again once there is room.
    void OnWritable() {
        while (Sent < Out.size()) {
            const ssize_t n = ::send(Fd, Out.constData() + Sent, size_t(Out.size() - Sent), MSG_NOSIGNAL);
            if (n > 0) {
                Sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                Writer.setEnabled(true);
                return;
            }
            Drop();
            return;
        }
        // All sent: the peer reads it to the end and sees the connection closed.
        ::shutdown(Fd, SHUT_WR);
        Drop();
    }
    // Closes the connection (later, since a notifier of it may be calling).
    void Drop() {
        // The first call does the work; later ones do nothing.
        if (Closing) return;
        Closing = true;
        Reader.setEnabled(false);
        Writer.setEnabled(false);
        Timer.stop();
        ::shutdown(Fd, SHUT_RDWR);
        deleteLater();
    }

  private:
    TInstanceChannel* Channel;
    int Fd;
    QSocketNotifier Reader, Writer;
    QTimer Timer;
    QByteArray Buffer, Out;
    qsizetype Sent = 0;
    bool Closing = false;
};

TInstanceChannel::TInstanceChannel(TChannelHandler handler, QObject* parent)
    : QObject(parent), Handler(std::move(handler)) {}

TInstanceChannel::~TInstanceChannel() { Stop(); }

bool TInstanceChannel::Listening() const { return ListenFd >= 0; }

// Returns true at once when already listening, whatever id is given. When a later step fails, Stop
// undoes the ones before it, so Start can be tried again.
bool TInstanceChannel::Start(const std::string& id) {
    if (Listening()) return true;
    const std::string dir = ChannelFolder();
    if (dir.empty() || !IsChannelToken(id)) return false;
    InstanceId = id;
    // A new key for each start; ReadControlKey gets it from the second line of the lock file.
    Key = NewChannelToken();
    LockPath = dir + "/" + InstanceId + ".lock";
    // O_EXCL makes this fail if the file exists. LockFd is then -1, so Stop leaves the existing
    // file alone.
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
    const std::string path = ChannelSocketPath(InstanceId);
    sockaddr_un addr;
    if (!SocketAddress(path, addr)) {
        Stop();
        return false;
    }
    ListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (ListenFd < 0) {
        Stop();
        return false;
    }
    // A socket left by an ended instance of the same id goes; the lock says none runs.
    ::unlink(path.c_str());
    if (::bind(ListenFd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        Stop();
        return false;
    }
    // Set after bind has succeeded, so that Stop removes just a socket file made here.
    SocketPath = path;
    // Only this user may connect (the folder is this user's alone as well).
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(ListenFd, kMaxConnections) != 0) {
        Stop();
        return false;
    }
    ListenNotifier = std::make_unique<QSocketNotifier>(ListenFd, QSocketNotifier::Read);
    connect(ListenNotifier.get(), &QSocketNotifier::activated, this, [this] { OnNewConnection(); });
    return true;
}

// Each step tests its own state, so this works after a half-finished Start and when called twice.
// Connections already accepted are not touched.
void TInstanceChannel::Stop() {
    ListenNotifier.reset();
    if (ListenFd >= 0) {
        ::close(ListenFd);
        ListenFd = -1;
    }
    if (!SocketPath.empty()) {
        ::unlink(SocketPath.c_str());
        SocketPath.clear();
    }
    // The file is unlinked while the lock is still held, so its name is gone before the lock is
    // free.
    if (LockFd >= 0) {
        ::unlink(LockPath.c_str());
        ::close(LockFd);
        LockFd = -1;
    }
}

void TInstanceChannel::OnNewConnection() {
    // Takes the waiting connections in one go until accept4 reports an error such as EAGAIN.
    // ListenFd is tested because the handler may call Stop inside the loop.
    while (ListenFd >= 0) {
        const int fd = ::accept4(ListenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            break;
        }
        if (!PeerIsSameUser(fd)) {
            ++Refused;
            ::close(fd);
            continue;
        }
        auto* connection = new TChannelConnection(this, fd);
        // Bytes that came with the connection are read at once.
        QPointer<TChannelConnection> alive(connection);
        connection->OnReadable();
        // alive is tested first: if the handler deleted the channel, the connection went with it
        // and ListenFd must not be read.
        if (!alive || ListenFd < 0) break;
    }
}

} // namespace platform
