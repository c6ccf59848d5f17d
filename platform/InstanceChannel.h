// The local channel between running instances of the program.
//
// Each instance listens on a local socket "<id>.sock" in a folder of the user's runtime folder
// that only the user may enter (mode 0700), and holds the lock file "<id>.lock" there while it
// runs: the sockets and the held locks are the registry of running instances. A connection is
// served only when the peer's credentials (SO_PEERCRED) name the same user, and a client talks
// only to a server of the same user.
//
// One connection carries one request and its answer. A request is a type and a short body; the
// only bodies are tokens (32 lowercase hex digits). No request carries a file name, so no
// instance can make another write or open a file of its choosing; parts travel as bytes in the
// answer.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QSocketNotifier;

namespace platform {

// Requests.
enum TChannelRequest : uint8_t {
    crBringToFront = 1,  // no body
    crStop = 2,          // body: the instance's control key (from its lock file)
    crIdentify = 3,      // no body; answer cpBoard or cpRuntime
    crQueryDrop = 4,     // no body; answer cpFree or cpRefused
    crFetchDragPart = 5, // body: the one-time token of a drag; answer cpPart or cpRefused
    crDropRefused = 6,   // body: the token of a drag the receiver did not take; answer cpDone
    crFetchClipPart = 7, // body: the token of a clipboard copy; answer cpPart or cpRefused
};
// Answers.
enum TChannelReply : uint8_t {
    cpDone = 0x80,
    cpRefused = 0x81,
    cpPart = 0x82, // body: the part in the part-file form
    cpBoard = 0x83,
    cpRuntime = 0x84,
    cpFree = 0x85,
};

constexpr int kChannelTokenLength = 32;
// The largest request body (a token) and the largest answer (a part file).
constexpr int kMaxRequestBody = kChannelTokenLength;
constexpr qint64 kMaxReplyBody = qint64(1) << 30;
// A connection that has not sent a whole request within this time is closed.
constexpr int kChannelRequestTimeoutMs = 5000;

// A new random token (also the form of an instance id).
std::string NewChannelToken();
// True for exactly 32 lowercase hex digits.
bool IsChannelToken(const std::string& text);
bool IsChannelToken(const QByteArray& text);

// The request frame: "PVQ1", type, body length (one byte), body.
QByteArray EncodeRequest(uint8_t type, const QByteArray& body);
// The answer frame: "PVA1", type, body length (4 bytes, big-endian), body.
QByteArray EncodeReply(uint8_t type, const QByteArray& body);

// Reads a request from the bytes received so far.
enum class TParseState { NeedMore, Complete, Bad };
struct TChannelMessage {
    uint8_t Type = 0;
    QByteArray Body;
};
TParseState ParseRequest(const QByteArray& bytes, TChannelMessage& out);
TParseState ParseReply(const QByteArray& bytes, TChannelMessage& out, qint64 maxBody = kMaxReplyBody);

// What an instance answers; a Type of 0 closes the connection without an answer.
using TChannelHandler = std::function<TChannelMessage(const TChannelMessage& request)>;
// The answer of a server to a received request: unknown types, and bodies that are not what the
// type takes, are refused before the handler sees them (Type 0 for garbage: no answer).
TChannelMessage AnswerRequest(const TChannelMessage& request, const TChannelHandler& handler);

// Where the peer credentials of a connected local socket come from (tests put in a fake).
class TPeerCredentials {
  public:
    virtual ~TPeerCredentials() = default;
    // The user id of the process at the other end of the socket; false when unknown.
    virtual bool PeerUid(qintptr socket, uint32_t& uid) = 0;
};
// Installs a source (null: the kernel's SO_PEERCRED). The caller keeps ownership.
void SetPeerCredentials(TPeerCredentials* source);
// True when the peer of the socket is this process's user.
bool PeerIsSameUser(qintptr socket);

// The registry folder (created with mode 0700; empty when it cannot be made safely).
std::string ChannelFolder();
std::string ChannelSocketPath(const std::string& id);

struct TInstanceEntry {
    std::string Id;
    int64_t Pid = 0;
};
// The running instances (stale entries of ended instances are removed on the way).
std::vector<TInstanceEntry> ListInstances();
// True when the instance with that id runs (its lock is held).
bool InstanceRunning(const std::string& id);
// The control key an instance keeps in its lock file (empty when unreadable).
std::string ReadControlKey(const std::string& id);

// A request to the instance id: its answer, or nothing when the instance cannot be reached, is
// not of this user, or does not answer within timeoutMs.
std::optional<TChannelMessage> ChannelRequest(const std::string& id, uint8_t type, const QByteArray& body,
                                              int timeoutMs = 5000);

class TChannelConnection;

// This instance's end: the socket, the lock file and the answers. The socket is a plain local
// stream socket watched by the event loop, so that any local-socket client can talk to it.
class TInstanceChannel : public QObject {
    Q_OBJECT
  public:
    explicit TInstanceChannel(TChannelHandler handler, QObject* parent = nullptr);
    ~TInstanceChannel() override;
    // Registers and listens under id (a token); false when the folder, the lock or the socket
    // cannot be made.
    bool Start(const std::string& id);
    void Stop();
    bool Listening() const;
    const std::string& Id() const { return InstanceId; }
    const std::string& ControlKey() const { return Key; }
    // Connections closed because the peer was another user (for tests and the log).
    int RefusedPeers() const { return Refused; }

  private:
    friend class TChannelConnection;
    void OnNewConnection();

    TChannelHandler Handler;
    int ListenFd = -1;
    std::unique_ptr<QSocketNotifier> ListenNotifier;
    std::string SocketPath;
    std::string InstanceId, Key;
    int LockFd = -1;
    std::string LockPath;
    int Refused = 0;
};

} // namespace platform
