// The link-library protocol with the fake device: the commands in order, both directions of
// change notices, the bind checks and their messages, the trusted folder and the consent, the
// bounded stop of a library that does not end.
#include "ConnectFixture.h"

#include <algorithm>

namespace {

bool Contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

} // namespace

TEST_F(ConnectTest, LibraryRunsThroughTheProtocolAndNoticesGoBothWays) {
    Install("normal");
    TValData* count = AddCell("count", vtInt, 1);
    TValData* level = AddCell("level", vtDouble, 4);
    level->Listeners.push_back({Part, 0});
    UseLibrary("device.so");

    Data().StartLink();
    ASSERT_EQ(Data().LinkState, lsOn) << (Messages.Lines.empty() ? "" : Messages.Lines.back());
    EXPECT_EQ(Data().LibraryVersion, "FakeDevice CommToZ 1.0");
    ASSERT_EQ(Data().BoundValues, (std::vector<TValData*>{count, level}));
    ASSERT_EQ(Workers.Registered.size(), 1u);
    ASSERT_TRUE(WaitFor([&] { return Contains(Commands(), "4:0"); }));
    EXPECT_EQ(Commands(), (std::vector<std::string>{"0:0", "1:0", "2:0", "3:0", "2:1", "3:1", "4:0"}));

    // A script change goes to the library; the library's answer reaches the cell, the relay and
    // the cell's listeners on this (the user-interface) thread.
    count->SetInt(0, 6);
    count->NotifyChanged(0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return level->GetDouble(3) == 12.0; }));
    EXPECT_EQ(level->GetDouble(0), 3.0);
    ASSERT_TRUE(WaitFor([&] { return !Relay.Values.empty(); }));
    EXPECT_EQ(Relay.Values, (std::vector<TValData*>{level}));
    ASSERT_EQ(Engine.ListenerThreads.size(), 1u);
    EXPECT_EQ(Engine.ListenerThreads[0], std::this_thread::get_id());
    // The library's own change is not sent back to it.
    EXPECT_FALSE(Contains(Commands(), "7:1"));
    EXPECT_TRUE(Contains(Commands(), "7:0"));

    Data().StopLink();
    EXPECT_EQ(Data().LinkState, lsOff);
    const std::vector<std::string> log = Commands();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "5:0");
    EXPECT_EQ(log.back(), "6:0");
    EXPECT_TRUE(count->CommLinks.empty());
    EXPECT_TRUE(level->CommLinks.empty());
    EXPECT_TRUE(Data().BoundValues.empty());
    EXPECT_EQ(Workers.Unregistered, Workers.Registered);
    EXPECT_FALSE(Data().Library.Loaded());
}

TEST_F(ConnectTest, LibraryVariableNamesUseTheFindVariableForms) {
    Install("names");
    TValData* count = AddCell("count", vtInt, 1, "p");
    TValData* level = AddCell("level", vtDouble, 4, "p");
    UseLibrary("device.so");
    Data().StartLink();
    ASSERT_EQ(Data().LinkState, lsOn);
    EXPECT_EQ(Data().BoundValues, (std::vector<TValData*>{count, level}));
    Data().StopLink();
}

// What a failed bind says; the open ends there, closes the library and unbinds what it bound.
TEST_F(ConnectTest, FailedBindsReportAndStartCleanOnRetry) {
    struct Case {
        const char* variant;
        int levelType;        // -1: no "level" cell
        int32_t levelCount;
        const char* message;
    };
    const Case cases[] = {
        {"normal", -1, 4, "DLLからの変数 level が見つかりません"},
        {"normal", vtInt, 4, "DLLからの変数 level と型が一致しません"},
        {"normal", vtDouble, 3, "DLLからの変数 level と配列サイズが一致しません"},
        {"bad_type", vtDouble, 4, "DLLからの変数 level と型が一致しません"},
        {"bad_version", vtDouble, 4, "接続先DLLのﾊﾞｰｼﾞｮﾝ所得に失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variant) + " " + c.message);
        ClearCells();
        fs::remove(LogPath());
        Messages.Lines.clear();
        Install(c.variant);
        TValData* count = AddCell("count", vtInt, 1);
        if (c.levelType >= 0) AddCell("level", c.levelType, c.levelCount);
        UseLibrary("device.so");

        Data().StartLink();
        EXPECT_EQ(Data().LinkState, lsFailed);
        EXPECT_TRUE(Messages.Has(c.message));
        EXPECT_TRUE(Data().BoundValues.empty());
        EXPECT_TRUE(count->CommLinks.empty());
        EXPECT_FALSE(Data().Library.Loaded());
        EXPECT_TRUE(Workers.Registered.empty());
        const std::vector<std::string> log = Commands();
        ASSERT_FALSE(log.empty());
        // A library that got as far as registering is closed again.
        if (Contains(log, "1:0")) EXPECT_EQ(log.back(), "6:0");
        else EXPECT_FALSE(Contains(log, "6:0"));

        // Page 0 returns the part to off; with the cells right, the next start connects.
        Data().StopLink();
        EXPECT_EQ(Data().LinkState, lsOff);
        if (std::string(c.variant) == "normal") {
            ClearCells();
            AddCell("count", vtInt, 1);
            AddCell("level", vtDouble, 4);
            Data().StartLink();
            EXPECT_EQ(Data().LinkState, lsOn);
            Data().StopLink();
        }
        ClearCells();
        Workers.Registered.clear();
        Workers.Unregistered.clear();
    }
}

TEST_F(ConnectTest, BoundCellsKeepTheirTypeAndSize) {
    auto [count, level] = StartDevice("normal");
    ASSERT_EQ(Data().LinkState, lsOn);

    level->SetDimensions(100, 0, 0, 0);
    level->SetCount(2);
    count->ConvertType(vtDouble);
    level->SetDimensionCount(2);
    EXPECT_EQ(level->Count, 4);
    EXPECT_EQ(level->Type, vtDouble);
    EXPECT_EQ(count->Type, vtInt);
    EXPECT_EQ(Engine.Errors.size(), 4u);

    Data().StopLink();
    level->SetDimensions(100, 0, 0, 0);
    EXPECT_EQ(level->Count, 100);
}

TEST_F(ConnectTest, CallbackIndexesOutsideTheBoundVariablesAreIgnored) {
    TValData* count = StartDevice("normal").count;
    ASSERT_EQ(Data().LinkState, lsOn);
    count->SetInt(0, -7);
    count->NotifyChanged(0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Contains(Commands(), "7:0"); }));
    WaitFor([] { return false; }, 50);
    EXPECT_TRUE(Relay.Values.empty());
    Data().StopLink();
    EXPECT_EQ(Data().LinkState, lsOff);
}

TEST_F(ConnectTest, CellFreedWhileBoundIsLetGo) {
    auto [count, level] = StartDevice("normal");
    ASSERT_EQ(Data().LinkState, lsOn);
    Part->ValTable.erase(Part->ValTable.begin() + 2, Part->ValTable.end());
    delete level;
    EXPECT_EQ(Data().BoundValues[1], nullptr);
    count->SetInt(0, 2);
    count->NotifyChanged(0, nullptr);
    ASSERT_TRUE(WaitFor([&] { return Contains(Commands(), "7:0"); }));
    WaitFor([] { return false; }, 50);
    EXPECT_TRUE(Relay.Values.empty());
    Data().StopLink();
    EXPECT_TRUE(count->CommLinks.empty());
}

// ---------------------------------------------------------------------------------------------
// Trust and consent.

TEST_F(ConnectTest, LibraryOutsideTheTrustedFolderIsNeverLoaded) {
    AddCell("count", vtInt, 1);
    AddCell("level", vtDouble, 4);
    struct Case {
        std::string name;
        std::string expect;
    };
    // A path to the module elsewhere only names a file of the trusted folder, which is missing.
    const std::string elsewhere = std::string(FAKE_LINK_DIR) + "/fake_link_normal.so";
    for (const std::string& name : {elsewhere, std::string("../fake_link_normal.so"), std::string("C:\\x\\device.dll")}) {
        SCOPED_TRACE(name);
        UseLibrary(name);
        Data().StartLink();
        EXPECT_EQ(Data().LinkState, lsFailed);
        EXPECT_TRUE(Messages.Has("信頼するフォルダ"));
        EXPECT_FALSE(Data().Library.Loaded());
        Data().StopLink();
    }
    EXPECT_EQ(Questions, 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ConnectTest, UnsafeFilesInTheTrustedFolderAreRefusedWithoutAQuestion) {
    AddCell("count", vtInt, 1);
    AddCell("level", vtDouble, 4);
    UseLibrary("device.so");
    const std::string path = Install("normal");
    fs::permissions(path, fs::perms::group_write, fs::perm_options::add);
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsFailed);
    Data().StopLink();
    fs::permissions(path, fs::perms::group_write, fs::perm_options::remove);
    fs::permissions(LinkTrustedFolder(), fs::perms::others_write, fs::perm_options::add);
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsFailed);
    Data().StopLink();
    EXPECT_EQ(Questions, 0);
    EXPECT_TRUE(Commands().empty());
}

TEST_F(ConnectTest, ConsentIsAskedOncePerPathAndContent) {
    AddCell("count", vtInt, 1);
    AddCell("level", vtDouble, 4);
    UseLibrary("device.so");
    Install("normal");

    AnswerYes = false;
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsFailed);
    EXPECT_TRUE(Messages.Has("許可されませんでした"));
    EXPECT_TRUE(Commands().empty());
    Data().StopLink();
    EXPECT_EQ(Questions, 1);

    AnswerYes = true;
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsOn);
    Data().StopLink();
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsOn);
    Data().StopLink();
    EXPECT_EQ(Questions, 2);

    // Other content under the same name is asked about again; a Windows name finds the ".so".
    Install("names");
    Install("names", "other.so");
    UseLibrary("C:\\lib\\other.dll");
    AnswerYes = false;
    Data().StartLink();
    EXPECT_EQ(Questions, 3);
    Data().StopLink();
    UseLibrary("device.so");
    Data().StartLink();
    EXPECT_EQ(Questions, 4);
    Data().StopLink();
}

TEST_F(ConnectTest, LibraryThatDoesNotEndItsRunIsLeftAfterTheTimeout) {
    Data().StopTimeoutMs = 200;
    StartDevice("hang");
    ASSERT_EQ(Data().LinkState, lsOn);
    ASSERT_TRUE(WaitFor([&] { return Contains(Commands(), "4:0"); }));

    ReturnsBeforeHangLimit("StopLink of a library that never ends its run", [&] { Data().StopLink(); });
    EXPECT_EQ(Data().LinkState, lsFailed);
    EXPECT_TRUE(Messages.Has("接続を切り離しました"));
    EXPECT_EQ(Workers.Unregistered, Workers.Registered);
    // The library's code still runs: it was neither closed nor unloaded.
    EXPECT_FALSE(Contains(Commands(), "6:0"));
    EXPECT_TRUE(Data().BoundValues.empty());

    Data().StopLink();
    EXPECT_EQ(Data().LinkState, lsOff);

    // The library left running still answers for its path: a new file there is not taken for
    // it, and the part does not run the old code again.
    Install("normal");
    fs::remove(LogPath());
    Data().StartLink();
    EXPECT_EQ(Data().LinkState, lsFailed);
    EXPECT_TRUE(Commands().empty());
    EXPECT_FALSE(Data().Library.Loaded());
    Data().StopLink();
}

// The library's callback on the worker is a safe point: while the run is paused the change
// waits there, and it arrives when the run goes on.
TEST_F(ConnectTest, LibraryChangesWaitWhileTheRunIsPaused) {
    auto [count, level] = StartDevice("normal");
    ASSERT_EQ(Data().LinkState, lsOn);
    ASSERT_TRUE(WaitFor([&] { return Contains(Commands(), "4:0"); }));

    WorkerGate().SetPaused(true);
    count->SetInt(0, 4);
    count->NotifyChanged(0, nullptr);
    ASSERT_TRUE(WaitFor([] { return WorkerGate().Waiting() == 1; }));
    WaitFor([] { return false; }, 30);
    EXPECT_EQ(level->GetDouble(3), 0.0);
    WorkerGate().SetPaused(false);
    ASSERT_TRUE(WaitFor([&] { return level->GetDouble(3) == 8.0; }));

    // Stopping while a change waits at the pause ends the link without waiting for the pause.
    WorkerGate().SetPaused(true);
    count->SetInt(0, 5);
    count->NotifyChanged(0, nullptr);
    ASSERT_TRUE(WaitFor([] { return WorkerGate().Waiting() == 1; }));
    Data().StopLink();
    EXPECT_EQ(Data().LinkState, lsOff);
    EXPECT_EQ(Commands().back(), "6:0");
    EXPECT_EQ(level->GetDouble(3), 8.0);
}
