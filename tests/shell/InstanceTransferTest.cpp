// Parts handed to another running instance: a second real process (tests/shell/peer) fetches
// this instance's drag or clipboard part over the channel, refuses it while busy, and sends the
// requests of other programs.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>

#include "imaging/DrawRaster.h"
#include "model/VFile.h"
#include "platform/InstanceChannel.h"
#include "shell/BoardHooks.h"
#include "shell/InstanceTransfer.h"
#include "shell/RunTimeWin.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/shell/ShellFixture.h"
#include "tests/shell/peer/TreeSummary.h"
#include "tests/model/HangLimit.h"

namespace shelltest {
namespace {

// The board as the channel asks it for the part it copied under a token.
struct ClipSource : TBoardHooks {
    std::string Token;
    TObj* Part = nullptr;
    TObj* ClipPartForToken(const std::string& token) override { return token == Token ? Part : nullptr; }
};

class InstanceTransferTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_NE(::InstanceChannel(), nullptr);
        ASSERT_TRUE(::InstanceChannel()->Listening());
        InstallDialogHost(&dialogs);
        doc = ShowRunningDoc(*form, 1);
    }
    void TearDown() override {
        if (&BoardHooks() == &clip) InstallBoardHooks(nullptr);
        InstallDialogHost(nullptr);
        ShellTest::TearDown();
    }
    // Runs the peer program while this instance answers its requests; its standard output. The
    // peer always ends; only one that hangs reaches the limit, however loaded the machine.
    std::string Peer(const QStringList& args) {
        constexpr int kHangLimitMs = kTestHangLimitMs;
        QProcess p;
        p.start(QStringLiteral(INSTANCE_PEER), args);
        EXPECT_TRUE(p.waitForStarted(kHangLimitMs));
        QDeadlineTimer deadline(kHangLimitMs);
        while (p.state() != QProcess::NotRunning && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            p.waitForFinished(5);
        }
        if (p.state() != QProcess::NotRunning) {
            ADD_FAILURE() << "the peer hangs";
            p.kill();
            p.waitForFinished(kHangLimitMs);
        }
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << p.readAllStandardError().toStdString();
        QCoreApplication::processEvents();
        return p.readAllStandardOutput().toStdString();
    }
    static QString Id() { return QString::fromStdString(OwnInstanceId()); }
    // A part with two children with pictures and scripts.
    TObj* GroupWithChildren() {
        auto* group = new TObj(doc, "group", okImage);
        TObj::SetSize(group, 120, 80);
        group->ScriptSource = "x = 1;\ny = x + 2;";
        for (int i = 0; i < 2; ++i) {
            auto* child = new TObj(group, "child" + std::to_string(i), okImage);
            TImg img(20 + 10 * i, 16);
            img.Fill(i ? 0xFF2040C0u : 0xFFC04020u);
            TObj::SetSize(child, img.Width, img.Height);
            TObj::SetPosX(child, -30 + 60 * i);
            ImageObjData(child)->StorePage(0, img);
            child->ScriptSource = "@mouseclick { page = " + std::to_string(i) + "; }";
        }
        return group;
    }
    // Ink on the board's first page: a stroke in its drawing layer.
    void DrawInk() {
        std::vector<uint8_t> layer(size_t(doc->Width) * size_t(doc->Height), 0);
        for (int x = 100; x < 300; ++x)
            for (int y = 200; y < 206; ++y) layer[size_t(y) * size_t(doc->Width) + size_t(x)] = 200;
        const std::vector<uint8_t> bytes = EncodeDrawDataBytes(layer.data(), doc->Width, doc->Height);
        TVFile s(doc->Container, DrawDataName(0));
        s.Write(bytes.data(), int32_t(bytes.size()));
    }
    // What the receiver should get: the part copied as the transfer copies it.
    std::string Expected(TObj* part, bool ink) {
        TObj copy(nullptr, part, false, 0);
        if (ink) DrawingToImageObjects(part, &copy, -1);
        return "part\n" + peer::TreeSummary(&copy);
    }
    bool WindowShows(TObj* part) {
        for (TRunTimeWinF* w : form->VisibleObjWindows())
            if (w->BoundObj == part) return true;
        return false;
    }

    ImageKindInstalled images;
    FakeDialogHost dialogs;
    ClipSource clip;
    TObj* doc = nullptr;
};

TEST_F(InstanceTransferTest, DraggedPartArrivesEqualOnceOnly) {
    TObj* group = GroupWithChildren();
    DrawInk();
    const struct {
        const char* label;
        TObj* part;
        bool ink; // the board itself: its drawings come along as image parts
    } cases[] = {{"a part with children and scripts", group, false}, {"the board with its ink", doc, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string token = OfferDraggedPart(c.part, true);
        const std::string expected = Expected(c.part, c.ink);
        ASSERT_NE(expected.find("child1"), std::string::npos);
        if (c.ink) EXPECT_GT(expected.find("picture"), expected.find("  group")) << expected;
        EXPECT_EQ(Peer({"drop", Id(), QString::fromStdString(token)}), expected);
        // The token is spent.
        EXPECT_FALSE(DragOffered(token));
        EXPECT_EQ(Peer({"request", Id(), QString::number(platform::crFetchDragPart), QString::fromStdString(token)}),
                  std::to_string(platform::cpRefused) + "\n");
    }
    // The board's ink became a part of the copy (the stroke's picture is in the summary).
    EXPECT_NE(Expected(doc, true), Expected(doc, false));
}

TEST_F(InstanceTransferTest, BusyReceiverRefusesAndTheSenderOpensThePart) {
    TObj* group = GroupWithChildren();
    const struct {
        const char* label;
        TObj* part;
        bool fromMain;
        bool opens; // the sender opens the part in an object edit window
    } cases[] = {
        {"a part from the main window", group, true, true},
        {"the board from an object edit window", doc, false, true},
        {"the board from the main window", doc, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        form->ShowObjWindow(c.part, -1);
        const std::string token = OfferDraggedPart(c.part, c.fromMain);
        EndDragOffer(token, true); // the receiver's window had accepted the hovering drag
        EXPECT_EQ(Peer({"drop", Id(), QString::fromStdString(token), "busy"}), "refused\n");
        QCoreApplication::processEvents();
        EXPECT_FALSE(DragOffered(token));
        EXPECT_EQ(WindowShows(c.part), c.opens);
    }
    // A refusal of a token never offered (or spent) opens nothing.
    form->ShowObjWindow(group, -1);
    EXPECT_EQ(Peer({"request", Id(), QString::number(platform::crDropRefused),
                    QString::fromStdString(platform::NewChannelToken())}),
              std::to_string(platform::cpRefused) + "\n");
    QCoreApplication::processEvents();
    EXPECT_FALSE(WindowShows(group));
}

TEST_F(InstanceTransferTest, RequestsOfOtherPrograms) {
    const auto answer = [&](int type, const std::string& body = std::string()) {
        return Peer({"request", Id(), QString::number(type), QString::fromStdString(body)});
    };
    const std::string done = std::to_string(platform::cpDone) + "\n";
    const std::string refused = std::to_string(platform::cpRefused) + "\n";
    // A stop request from a token that is not the instance's key is ignored; with the key it is
    // taken (no run is going on here, so nothing stops).
    ::App().IsRunning = 0;
    EXPECT_EQ(answer(platform::crStop, platform::NewChannelToken()), refused);
    EXPECT_EQ(Peer({"stop", Id()}), done);
    EXPECT_EQ(form->ShutdownState, 0);
    // Identify: board or plain runtime.
    ::App().BoardMode = 1;
    EXPECT_EQ(answer(platform::crIdentify), std::to_string(platform::cpBoard) + "\n");
    ::App().BoardMode = 0;
    EXPECT_EQ(answer(platform::crIdentify), std::to_string(platform::cpRuntime) + "\n");
    ::App().BoardMode = 1;
    // May a part be dropped now? Not while a command runs.
    EXPECT_EQ(answer(platform::crQueryDrop), std::to_string(platform::cpFree) + "\n");
    form->Commands.RunningCommand = 1;
    EXPECT_EQ(answer(platform::crQueryDrop), refused);
    form->Commands.RunningCommand = 0;
    EXPECT_EQ(answer(platform::crBringToFront), done);
}

TEST_F(InstanceTransferTest, ClipboardPartIsFetchedByItsToken) {
    TObj* group = GroupWithChildren();
    std::unique_ptr<TObj> copied(new TObj(nullptr, group, true, 0));
    const std::string token = platform::NewChannelToken();
    clip.Token = token;
    clip.Part = copied.get();
    InstallBoardHooks(&clip);
    const std::string expected = Expected(copied.get(), false);
    // Fetched as often as it is pasted, while it is the copy.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(Peer({"clip", Id(), QString::fromStdString(token)}), expected);
    EXPECT_EQ(Peer({"clip", Id(), QString::fromStdString(platform::NewChannelToken())}), "none\n");
    InstallBoardHooks(nullptr);
    EXPECT_EQ(Peer({"clip", Id(), QString::fromStdString(token)}), "none\n");
}

// Part-file bytes that are no part give nothing, and leave no file behind.
TEST_F(InstanceTransferTest, GarbagePartBytesGiveNoPart) {
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not a document"), QByteArray(4096, '\xff')}) {
        std::unique_ptr<TObj> part(PartFromFileBytes(bytes));
        EXPECT_EQ(part, nullptr);
    }
    EXPECT_FALSE(fs::exists(::App().TempDir + "/transfer-in.bhn"));
    EXPECT_FALSE(dialogs.messages.empty()) << "the reader said why";
}

} // namespace
} // namespace shelltest
