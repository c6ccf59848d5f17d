// The channel between running instances: frames, the same-user check, requests that can never
// name a file, garbage on the socket, and the registry of running instances.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QLocalSocket>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/InstanceChannel.h"
#include "tests/platform/QtAppEnv.h"
#include "tests/model/HangLimit.h"

namespace {

using namespace platform;
namespace fs = std::filesystem;

constexpr int kHangLimitMs = kTestHangLimitMs;

// A runtime folder of the test's own.
class InstanceChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TestApp();
        char tmpl[] = "/tmp/pictavo-channel-XXXXXX";
        folder = mkdtemp(tmpl);
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
        channel = std::make_unique<TInstanceChannel>([this](const TChannelMessage& r) {
            seen.push_back(r);
            return TChannelMessage{cpDone, r.Body};
        });
        ASSERT_TRUE(channel->Start(NewChannelToken()));
    }
    void TearDown() override {
        SetPeerCredentials(nullptr);
        channel.reset();
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    // Sends raw bytes to the channel (optionally closing the writing side) and collects what comes
    // back until the server closes the connection. The server closes every connection, at the
    // latest after its request time limit; the wait fails only on a hang.
    QByteArray Exchange(const QByteArray& bytes, bool* closed = nullptr) {
        QLocalSocket s;
        s.connectToServer(QString::fromStdString(ChannelSocketPath(channel->Id())));
        QByteArray got;
        QDeadlineTimer deadline(kHangLimitMs);
        bool sent = false;
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (s.state() == QLocalSocket::ConnectedState && !sent) {
                s.write(bytes);
                s.flush();
                sent = true;
            }
            got += s.readAll();
            // Closed by the server, before or after the request went out.
            if (s.state() == QLocalSocket::UnconnectedState) break;
        }
        got += s.readAll();
        if (closed) *closed = s.state() == QLocalSocket::UnconnectedState;
        return got;
    }
    // Garbage first, then the server must still answer a proper request.
    void ExpectStillServing() {
        const QByteArray got = Exchange(EncodeRequest(crIdentify, {}));
        TChannelMessage answer;
        ASSERT_EQ(ParseReply(got, answer), TParseState::Complete);
        EXPECT_EQ(answer.Type, cpDone);
    }

    std::string folder;
    std::unique_ptr<TInstanceChannel> channel;
    std::vector<TChannelMessage> seen;
};

struct FakeCredentials : TPeerCredentials {
    bool known = true;
    uint32_t uid = 0;
    int asked = 0;
    bool PeerUid(qintptr, uint32_t& out) override {
        ++asked;
        out = uid;
        return known;
    }
};

TEST_F(InstanceChannelTest, OnlyPeersOfTheSameUserAreServed) {
    const struct {
        const char* label;
        bool known;
        uint32_t uid;
        bool served;
    } cases[] = {
        {"the same user", true, uint32_t(getuid()), true},
        {"another user", true, uint32_t(getuid()) + 1, false},
        {"root", true, 0, getuid() == 0},
        {"credentials unknown", false, uint32_t(getuid()), false},
    };
    FakeCredentials fake;
    SetPeerCredentials(&fake);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        seen.clear();
        fake.known = c.known;
        fake.uid = c.uid;
        fake.asked = 0;
        const int refusedBefore = channel->RefusedPeers();
        const QByteArray got = Exchange(EncodeRequest(crIdentify, {}));
        EXPECT_GE(fake.asked, 1) << "the credentials were looked at";
        EXPECT_EQ(!got.isEmpty(), c.served);
        EXPECT_EQ(seen.size(), c.served ? 1u : 0u);
        EXPECT_EQ(channel->RefusedPeers() - refusedBefore, c.served ? 0 : 1);
    }
}

// Every request type with a file name for its body: refused before any handler sees it, and no
// request type takes a body that can hold a path.
TEST_F(InstanceChannelTest, NoRequestCanNameAFile) {
    const std::string victim = folder + "/victim.bhn";
    const QByteArray path = QByteArray::fromStdString(victim);
    int handled = 0;
    const TChannelHandler handler = [&](const TChannelMessage&) {
        ++handled;
        return TChannelMessage{cpDone, {}};
    };
    for (int type = 0; type < 256; ++type) {
        SCOPED_TRACE(type);
        const TChannelMessage answer = AnswerRequest({uint8_t(type), path}, handler);
        EXPECT_EQ(answer.Type, cpRefused);
        // A token-sized path is no token either.
        EXPECT_EQ(AnswerRequest({uint8_t(type), path.left(kChannelTokenLength).leftJustified(32, '/')}, handler).Type,
                  cpRefused);
    }
    EXPECT_EQ(handled, 0);
    // A path does not even fit into a request frame's body.
    TChannelMessage parsed;
    EXPECT_EQ(ParseRequest(EncodeRequest(crFetchDragPart, path), parsed), TParseState::Bad);
    bool closed = false;
    EXPECT_TRUE(Exchange(EncodeRequest(crFetchDragPart, path), &closed).isEmpty());
    EXPECT_TRUE(closed);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(fs::exists(victim));
}

TEST_F(InstanceChannelTest, GarbageIsDroppedAndTheServerGoesOn) {
    const QByteArray token = QByteArray::fromStdString(NewChannelToken());
    const struct {
        const char* label;
        QByteArray bytes;
        bool answered;
    } cases[] = {
        {"wrong magic", QByteArray("GET / HTTP/1.0\r\n\r\n"), false},
        {"body longer than a token", QByteArray("PVQ1\x05\x40", 6) + QByteArray(64, 'a'), false},
        {"two requests in one", EncodeRequest(crIdentify, {}) + EncodeRequest(crIdentify, {}), false},
        {"an answer sent as a request", EncodeReply(cpPart, QByteArray(10, 'x')), false},
        {"unknown type", EncodeRequest(0x42, {}), true},
        {"token where none is taken", EncodeRequest(crIdentify, token), true},
        {"no token where one is needed", EncodeRequest(crFetchDragPart, {}), true},
        {"token of capital letters", EncodeRequest(crStop, token.toUpper()), true},
        {"zero bytes", QByteArray(16, '\0'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        seen.clear();
        bool closed = false;
        const QByteArray got = Exchange(c.bytes, &closed);
        EXPECT_TRUE(closed);
        TChannelMessage answer;
        if (c.answered) {
            ASSERT_EQ(ParseReply(got, answer), TParseState::Complete);
            EXPECT_EQ(answer.Type, cpRefused);
        } else {
            EXPECT_TRUE(got.isEmpty());
        }
        EXPECT_TRUE(seen.empty());
        ExpectStillServing();
    }
    // A peer that sends half a request and then nothing is dropped after the time limit; the
    // server answers others meanwhile.
    QLocalSocket idle;
    idle.connectToServer(QString::fromStdString(ChannelSocketPath(channel->Id())));
    ASSERT_TRUE(idle.waitForConnected(kHangLimitMs));
    idle.write(QByteArray("PVQ1", 4));
    idle.flush();
    ExpectStillServing();
    QDeadlineTimer deadline(kChannelRequestTimeoutMs + kHangLimitMs);
    while (idle.state() != QLocalSocket::UnconnectedState && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(idle.state(), QLocalSocket::UnconnectedState);
}

TEST_F(InstanceChannelTest, FramesSurviveAnyCut) {
    const QByteArray body = QByteArray::fromStdString(NewChannelToken());
    const QByteArray request = EncodeRequest(crFetchClipPart, body);
    const QByteArray reply = EncodeReply(cpPart, QByteArray(1000, 'p'));
    for (qsizetype n = 0; n <= request.size(); ++n) {
        TChannelMessage m;
        EXPECT_EQ(ParseRequest(request.left(n), m), n < request.size() ? TParseState::NeedMore : TParseState::Complete);
        if (n == request.size()) EXPECT_EQ(m.Body, body);
    }
    for (qsizetype n = 0; n <= reply.size(); n += 37) {
        TChannelMessage m;
        EXPECT_EQ(ParseReply(reply.left(n), m), TParseState::NeedMore) << n;
    }
    TChannelMessage m;
    ASSERT_EQ(ParseReply(reply, m), TParseState::Complete);
    EXPECT_EQ(m.Type, cpPart);
    EXPECT_EQ(m.Body.size(), 1000);
    EXPECT_EQ(ParseReply(reply, m, 999), TParseState::Bad) << "longer than the caller takes";
}

TEST_F(InstanceChannelTest, RegistryKnowsRunningInstancesOnly) {
    const auto listed = [](const std::string& id) {
        for (const TInstanceEntry& e : ListInstances())
            if (e.Id == id) return e.Pid;
        return int64_t(-1);
    };
    EXPECT_EQ(listed(channel->Id()), int64_t(getpid()));
    EXPECT_TRUE(InstanceRunning(channel->Id()));
    EXPECT_EQ(ReadControlKey(channel->Id()), channel->ControlKey());
    const fs::path dir = ChannelFolder();
    EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
    // An instance that ended without cleaning up: its files go when the registry is read.
    const std::string stale = NewChannelToken();
    std::ofstream(dir / (stale + ".lock")) << "1\n" << NewChannelToken() << "\n";
    std::ofstream(dir / (stale + ".sock")) << "";
    EXPECT_FALSE(InstanceRunning(stale));
    EXPECT_EQ(listed(stale), -1);
    EXPECT_FALSE(fs::exists(dir / (stale + ".lock")));
    EXPECT_FALSE(fs::exists(dir / (stale + ".sock")));
    // Ids that are no tokens never make a path.
    for (const std::string& bad : {std::string("../../etc/passwd"), std::string(32, 'g'), std::string()}) {
        EXPECT_TRUE(ChannelSocketPath(bad).empty()) << bad;
        EXPECT_FALSE(InstanceRunning(bad)) << bad;
        EXPECT_FALSE(ChannelRequest(bad, crIdentify, {}, 100).has_value()) << bad;
    }
    const std::string id = channel->Id();
    channel->Stop();
    EXPECT_EQ(listed(id), -1);
    EXPECT_FALSE(fs::exists(dir / (id + ".sock")));
}

} // namespace
