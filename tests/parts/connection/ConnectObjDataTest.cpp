// The connection part's record, variable names, states, icon and run hooks, and the FPGA board
// link over a register window in memory.
#include "ConnectFixture.h"

#include <cstring>

#include "model/Image.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/connection/BoardWindow.h"

namespace {

// Reads the part's whole "!0" stream from its start, whatever its length. An empty stream gives an
// empty vector without a Read call.
std::vector<uint8_t> StreamBytes(TObj* part) {
    TVFile f(part->Root->Container, TObj::GetPathName(part) + "!0");
    std::vector<uint8_t> b(size_t(f.Size()));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}

// Appends the low byte first, so 0x0102 becomes 02 01 00 00. The cast to unsigned keeps the shift
// well defined for negatives: -1 becomes four FF bytes.
void PutInt(std::vector<uint8_t>& b, int32_t v) {
    for (int k = 0; k < 4; ++k) b.push_back(uint8_t(uint32_t(v) >> (8 * k)));
}

// The stream's string form for ASCII texts: length word, then the bytes.
void PutText(std::vector<uint8_t>& b, const std::string& s) {
    // The length counts bytes and no terminator follows: "memo" takes 4 + 4 bytes.
    PutInt(b, int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

} // namespace

TEST_F(ConnectTest, RecordIsWrittenAndReadInItsFieldOrder) {
    std::vector<uint8_t> record;
    PutInt(record, 0x0102); // link kind: its low byte
    // FlagA to FlagF stand in record order between the texts. The values 5 and -1 check that
    // anything other than 0 loads as true.
    PutInt(record, 5);
    PutInt(record, 0);
    PutText(record, "C:\\board\\x.exe");
    PutInt(record, 0);
    PutInt(record, -1);
    PutInt(record, 0);
    PutText(record, "device.dll");
    PutText(record, "memo");
    PutInt(record, 1);
    {
        // The inner scope ends this file object before Load reads the same stream.
        TVFile f(Root->Container, TObj::GetPathName(Part) + "!0");
        f.Write(record.data(), int32_t(record.size()));
    }
    Data().Load(nullptr, 1);
    TConnectObjData& d = Data();
    EXPECT_EQ(d.LinkKind, lkBoard);
    EXPECT_EQ(std::vector<bool>({d.FlagA, d.FlagB, d.FlagC, d.FlagD, d.FlagE, d.FlagF}),
              std::vector<bool>({true, false, false, true, false, true}));
    EXPECT_EQ(d.BoardPath, "C:\\board\\x.exe");
    EXPECT_EQ(d.LibraryName, "device.dll");
    EXPECT_EQ(d.FurtherText, "memo");

    d.Save();
    std::vector<uint8_t> expect;
    // Saving writes the normalised values, not the bytes that were loaded: kind 0x0102 comes back
    // as 2, and the flags 5 and -1 both come back as 1.
    PutInt(expect, 2);
    PutInt(expect, 1);
    PutInt(expect, 0);
    PutText(expect, "C:\\board\\x.exe");
    PutInt(expect, 0);
    PutInt(expect, 1);
    PutInt(expect, 0);
    PutText(expect, "device.dll");
    PutText(expect, "memo");
    PutInt(expect, 1);
    EXPECT_EQ(StreamBytes(Part), expect);
}

TEST_F(ConnectTest, NewPartAndEmptyRecordKeepTheDefaults) {
    // This test has written nothing to the stream, so Load finds no fields and must leave the
    // defaults standing.
    Data().Load(nullptr, 1);
    EXPECT_EQ(Data().LinkKind, lkNone);
    EXPECT_EQ(Data().LinkState, lsOff);
    EXPECT_TRUE(Data().LibraryName.empty());
    EXPECT_FALSE(Data().Thread);
}

TEST_F(ConnectTest, FindVariableForms) {
    TValData* own = AddCell("x", vtInt, 1);
    TValData* ofP = AddCell("x", vtInt, 1, "p");
    TValData* y = AddCell("y", vtDouble, 1, "p");
    // An entry of a system variable of the same name is never a link's cell.
    TValTable(Part->ValTable).Append("z", ValEntryFlags::Make(rkSibling, 2, 9), "p", Parent);
    // A plain name and "@@x" find the cell without an owner; "p@x" and "@p@x" find the one under
    // "p". Blanks around the variable name are dropped, and case counts in the owner's name. A
    // single leading "@" with no owner after it finds nothing, nor does an owner without a
    // variable name.
    const struct {
        const char* name;
        TValData* cell;
    } cases[] = {
        {"x", own},      {"@@x", own},     {"p@x", ofP},  {"@p@x", ofP}, {"p@ y ", y},
        {"@x", nullptr}, {"@", nullptr},   {"", nullptr}, {"P@x", nullptr},
        {"q@x", nullptr}, {"p@z", nullptr}, {"@p@", nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(Data().FindVariable(c.name), c.cell) << c.name;
    // "z" was appended last and by hand, not through AddCell, so the end of the table is cut off
    // here before ClearCells deals with the rest.
    Part->ValTable.resize(Part->ValTable.size() - 2);
    ClearCells();
    EXPECT_EQ(Data().FindVariable("x"), nullptr);
}

TEST_F(ConnectTest, LinkKindNoneStaysOpeningUntilPageZero) {
    // PageChanged takes no page argument; it goes by PageIndex, which must therefore be set first.
    Part->PageIndex = 1;
    Data().PageChanged();
    EXPECT_EQ(Data().LinkState, lsOpening);
    EXPECT_FALSE(Data().Thread);
    EXPECT_TRUE(Workers.Registered.empty());
    Part->PageIndex = 0;
    Data().PageChanged();
    EXPECT_EQ(Data().LinkState, lsOff);
    // Entering the view on page 0 connects nothing; on page 1 it starts, leaving stops.
    Data().EnterView();
    EXPECT_EQ(Data().LinkState, lsOff);
    Part->PageIndex = 1;
    Data().EnterView();
    EXPECT_EQ(Data().LinkState, lsOpening);
    // PageIndex is still 1 here, so it is leaving the view itself that turns the link off.
    Data().LeaveView();
    EXPECT_EQ(Data().LinkState, lsOff);
}

TEST_F(ConnectTest, IconFollowsTheState) {
    TImg target(0, 0, 64, 64);
    // Moves the part's centre from the origin to the middle of the 64 x 64 target.
    const ObjTransform xf = ObjTransform::Translation(32, 32);
    TKindDrawArgs args;
    args.Target = &target;
    args.Transform = &xf;
    args.Clip = TKindRect{0, 0, 64, 64};
    // The state is set directly, with no link started, and each Draw must add one icon: off 25,
    // opening 26, on 27, failed 28.
    for (uint8_t state : {lsOff, lsOpening, lsOn, lsFailed}) {
        Data().LinkState = state;
        Data().Draw(args);
    }
    Data().LinkState = lsOff;
    // Drawing without a target must return without an icon, so the list below still ends after
    // four entries.
    args.Target = nullptr;
    Data().Draw(args);
    EXPECT_EQ(Messages.Icons, (std::vector<int>{25, 26, 27, 28}));
}

// ---------------------------------------------------------------------------------------------
// Register window.

TEST(RegisterWindow, AccessesStayInsideOneEightByteRegister) {
    TMemoryRegisterWindow window;
    // Sizes 1, 2, 4 and 8 may be written, but 8 is refused for reads. The offset in the register
    // plus the size must not pass 8: 6 + 2 fits, 5 + 4 does not. The window's end counts too:
    // position 0x2FC reads at 0x3FC, the last four bytes of 0x400, while the same write would land
    // at 0x4FC and is refused.
    const struct {
        int32_t pos, size;
        bool read, write;
    } cases[] = {
        {0, 1, true, true},   {0, 2, true, true},   {0, 4, true, true},   {0, 8, false, true},
        {4, 4, true, true},   {5, 4, false, false}, {7, 1, true, true},   {7, 2, false, false},
        {6, 2, true, true},   {1, 8, false, false}, {8, 8, false, true},  {0, 3, false, false},
        {-1, 1, false, false}, {0, 0, false, false}, {0x2FC, 4, true, false}, {0x300, 4, false, false},
    };
    for (const auto& c : cases) {
        // Filled anew for each case because a granted read overwrites it. The window is shared by
        // the cases, which is harmless as only the return values are compared.
        uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        EXPECT_EQ(window.ReadRegister(c.pos, buf, c.size), c.read) << c.pos << "/" << c.size;
        EXPECT_EQ(window.WriteRegister(c.pos, buf, c.size), c.write) << c.pos << "/" << c.size;
    }
    // Refused accesses leave the window untouched.
    TMemoryRegisterWindow clean;
    // Nonzero bytes, so that even one stray byte of a refused write would show in the zeroed
    // window.
    uint8_t buf[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    clean.WriteRegister(5, buf, 4);
    clean.WriteRegister(1, buf, 8);
    for (size_t k = 0; k < 0x400; ++k) ASSERT_EQ(clean.Bytes()[k], 0) << k;
    // Register 0 reads from 0x100 and writes to 0x200.
    clean.SetReadRegister32(0, 0x12345678);
    uint32_t v = 0;
    ASSERT_TRUE(clean.ReadRegister(0, &v, 4));
    EXPECT_EQ(v, 0x12345678u);
    v = 0xCAFEu;
    ASSERT_TRUE(clean.WriteRegister(0, &v, 4));
    EXPECT_EQ(clean.WriteRegister32(0), 0xCAFEu);
}

// ---------------------------------------------------------------------------------------------
// The FPGA board link.

namespace {
// Stands in for the board driver: a test sets Result and Switches before StartLink. Last only
// borrows the window, which the link owns, so it must not be used once the link has let the window
// go.
struct FakeBoard : TBoardOpener {
    int Result = boOpened;
    TMemoryRegisterWindow* Last = nullptr;
    uint32_t Switches = 0;
    std::unique_ptr<TRegisterWindow> OpenBoard(uint16_t vendor, uint16_t device, size_t, int& result,
                                               std::string& detail) override {
        result = Result;
        // A request for another vendor or device fails whatever Result says, so a successful open
        // also proves that the link asked for this pair.
        if (vendor != 0x10EE || device != 0x5050) result = boNoBoard;
        if (result != boOpened) {
            detail = "no access";
            return nullptr;
        }
        auto w = std::make_unique<TMemoryRegisterWindow>();
        // Set before the window is handed over, so the first poll already sees the switches.
        w->SetReadRegister32(0, Switches);
        Last = w.get();
        return w;
    }
};
} // namespace

class BoardLinkTest : public ConnectTest {
  protected:
    FakeBoard Board;
    void SetUp() override {
        ConnectTest::SetUp();
        InstallBoardOpener(&Board);
        Data().LinkKind = lkBoard;
    }
    // The opener is a pointer to this fixture's Board, so it has to be taken out before the
    // fixture dies, but only after the base teardown is through with the link.
    void TearDown() override {
        ConnectTest::TearDown();
        InstallBoardOpener(nullptr);
    }
};

TEST_F(BoardLinkTest, SwitchesReachUserSWAndXorDataReachesTheBoard) {
    TValData* xorData = AddCell("XorData", vtInt, 1);
    TValData* userSW = AddCell("UserSW", vtInt, 1);
    xorData->SetInt(0, 0x55);
    Board.Switches = 5;
    Data().StartLink();
    ASSERT_EQ(Data().LinkState, lsOn);
    ASSERT_NE(Board.Last, nullptr);
    EXPECT_EQ(Data().RegisterWindow(), Board.Last);
    EXPECT_EQ(Board.Last->WriteRegister32(0), 0x55u); // written right after the bind

    // Value and relay notice are awaited together because polling runs on a worker. Each changed
    // switch value adds one notice.
    ASSERT_TRUE(WaitFor([&] { return userSW->GetInt(0) == 5 && Relay.Values.size() == 1; }));
    Board.Last->SetReadRegister32(0, 3);
    ASSERT_TRUE(WaitFor([&] { return userSW->GetInt(0) == 3 && Relay.Values.size() == 2; }));
    // 13 is binary 1101; its low three bits give 5, which differs from the 3 before and so counts
    // as a change.
    Board.Last->SetReadRegister32(0, 13); // only bits 0..2 count
    ASSERT_TRUE(WaitFor([&] { return userSW->GetInt(0) == 5 && Relay.Values.size() == 3; }));
    for (TValData* v : Relay.Values) EXPECT_EQ(v, userSW);

    xorData->SetInt(0, 0x0F);
    xorData->NotifyChanged(0, nullptr);
    // Checked without waiting: the register must be written by the time NotifyChanged returns.
    EXPECT_EQ(Board.Last->WriteRegister32(0), 0x0Fu);

    Data().StopLink();
    EXPECT_EQ(Data().LinkState, lsOff);
    EXPECT_EQ(Data().RegisterWindow(), nullptr);
    EXPECT_TRUE(userSW->CommLinks.empty());
    EXPECT_EQ(Workers.Unregistered, Workers.Registered);
}

TEST_F(BoardLinkTest, PollingWaitsWhileTheRunIsPausedAndStopsPaused) {
    AddCell("XorData", vtInt, 1);
    TValData* userSW = AddCell("UserSW", vtInt, 1);
    Data().StartLink();
    ASSERT_EQ(Data().LinkState, lsOn);
    ASSERT_TRUE(WaitFor([&] { return Board.Last != nullptr; }));
    WorkerGate().SetPaused(true);
    // The poller must be held at the gate before the register changes, or a poll already under way
    // could still deliver the 6.
    ASSERT_TRUE(WaitFor([] { return WorkerGate().Waiting() == 1; }));
    Board.Last->SetReadRegister32(0, 6);
    // The condition is never true, so this is a plain 30 ms delay that gives a poller ignoring the
    // pause time to show itself.
    WaitFor([] { return false; }, 30);
    EXPECT_EQ(userSW->GetInt(0), 0);
    // Stopping does not wait for the pause to end: the worker ends within the stop's wait (which
    // would otherwise outlast the hang limit) and the link is off, not abandoned.
    Data().StopTimeoutMs = 2 * kHangLimitMs;
    ReturnsBeforeHangLimit("StopLink during a pause", [&] { Data().StopLink(); });
    EXPECT_EQ(Data().LinkState, lsOff);
}

TEST_F(BoardLinkTest, FailuresReportTheirMessages) {
    struct Case {
        int result;
        bool xorData, userSW;
        int32_t userCount;
        const char* message;
    };
    // Each row breaks one step: opening the board, finding a variable, or matching the array size,
    // where UserSW has 2 elements instead of 1.
    const Case cases[] = {
        {boUnreachable, true, true, 1, "接続先FPGAのｲﾝﾀｰﾌｪｲｽ所得に失敗しました"},
        {boNoBoard, true, true, 1, "接続先FPGAのｲﾝﾀｰﾌｪｲｽ所得に失敗しました"},
        {boOpened, true, false, 1, "FPGAからの変数 UserSW が見つかりません"},
        {boOpened, false, true, 1, "FPGAからの変数 XorData が見つかりません"},
        {boOpened, true, true, 2, "FPGAからの変数 UserSW と配列サイズが一致しません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearCells();
        Messages.Lines.clear();
        Board.Result = c.result;
        TValData* x = c.xorData ? AddCell("XorData", vtInt, 1) : nullptr;
        if (c.userSW) AddCell("UserSW", vtInt, c.userCount);
        Data().StartLink();
        EXPECT_EQ(Data().LinkState, lsFailed);
        EXPECT_TRUE(Messages.Has(c.message));
        EXPECT_TRUE(Data().BoundValues.empty());
        EXPECT_EQ(Data().RegisterWindow(), nullptr);
        // A failed start must leave no link on XorData, even when only UserSW was wrong. The row
        // without XorData has no cell to look at.
        if (x) {
            EXPECT_TRUE(x->CommLinks.empty());
        }
        // Brings the failed link back to off, so the next row starts from the same state.
        Data().StopLink();
        EXPECT_EQ(Data().LinkState, lsOff);
    }
    ClearCells();
    // The wrong type has its own run because the table's rows create both cells as vtInt.
    AddCell("XorData", vtDouble, 1);
    AddCell("UserSW", vtInt, 1);
    Board.Result = boOpened;
    Data().StartLink();
    EXPECT_TRUE(Messages.Has("FPGAからの変数 XorData と型が一致しません"));
    Data().StopLink();
}
