/*
 * Checks the message boxes and the placing of forms without opening a window. A box hands its
 * request to the fake host, which keeps it and answers from a preset list or a callback, and the
 * tests compare both the request and the result made from the answer. Further tests cover how a
 * box and a progress window share the screen, and where forms land for a given cursor, main form
 * and work area.
 */
#include "model/MsgBox.h"
#include "tests/model/HelperFixture.h"

#include <cstdint>

namespace {

// Walks a fixed list of buttons, so the captions come out in that order whatever the mask;
// mbCancel | mbYes gives Yes before Cancel.
std::vector<std::string> ButtonCaptions(unsigned buttons) {
    std::vector<std::string> out;
    for (TMsgDlgBtn b : {mbYes, mbNo, mbOK, mbCancel, mbNoToAll, mbYesToAll})
        if (buttons & b) out.push_back(MsgDlgButtonCaption(b));
    return out;
}

// Makes a distinct, aligned, non-null pointer for n from 1 up, such as address 16 for 1. No form
// lies there, so it serves as a key for the host's maps and must not be dereferenced.
TForm* FakeForm(uintptr_t n) {
    return reinterpret_cast<TForm*>(n * 16);
}

} // namespace

TEST(MsgDlgConstants, CaptionsButtonsAndResults) {
    EXPECT_STREQ(MsgDlgCaption(TMsgDlgType::Error), "エラー");
    EXPECT_STREQ(MsgDlgCaption(TMsgDlgType::Information), "情報");
    EXPECT_STREQ(MsgDlgCaption(TMsgDlgType::Warning), "警告");
    EXPECT_STREQ(MsgDlgCaption(TMsgDlgType::Confirmation), "確認");
    // The results are written as plain numbers, so a changed constant fails here even if code and
    // tests share its name.
    const struct {
        TMsgDlgBtn b;
        const char* caption;
        int result;
    } table[] = {{mbYes, "はい(&Y)", 6},
                 {mbNo, "いいえ(&N)", 7},
                 {mbOK, "OK", 1},
                 {mbCancel, "キャンセル", 2},
                 {mbNoToAll, "すべていいえ(&O)", 9},
                 {mbYesToAll, "すべてはい(&A)", 10}};
    for (const auto& row : table) {
        EXPECT_STREQ(MsgDlgButtonCaption(row.b), row.caption);
        EXPECT_EQ(MsgDlgButtonResult(row.b), row.result) << row.caption;
    }
    // Esc gives Cancel where that button exists, No in a box without Cancel, and OK when that is
    // the only button.
    EXPECT_EQ(MsgDlgEscapeResult(mbOK | mbCancel), mrCancel);
    EXPECT_EQ(MsgDlgEscapeResult(mbYes | mbNo | mbNoToAll | mbYesToAll), mrNo);
    EXPECT_EQ(MsgDlgEscapeResult(mbOK), mrOk);
}

// Each box: its type and caption, its buttons, and how the answer becomes its result.
TEST_F(HelperTest, EachBoxHasItsCaptionButtonsAndResult) {
    struct Row {
        const char* name;
        // Boxes that return nothing are wrapped to give 0 and bool results become 0 or 1, so one
        // table can hold them all.
        std::function<int(const std::string&)> call; // the box's result as an int
        TMsgDlgType type;
        const char* caption;
        unsigned buttons;
        // Pairs of the host's answer and the box's expected result. ShowConfirmBox gives 1 for
        // both OK and Cancel, whereas ConfirmOkCancel tells them apart.
        std::vector<std::pair<int, int>> answerToResult;
    };
    const std::vector<Row> rows = {
        {"ShowErrorBox",
         [](auto& t) {
             ShowErrorBox(t);
             return 0;
         },
         TMsgDlgType::Error,
         "エラー",
         mbOK,
         {{mrOk, 0}}},
        {"ShowInfoBox",
         [](auto& t) {
             ShowInfoBox(t);
             return 0;
         },
         TMsgDlgType::Information,
         "情報",
         mbOK,
         {{mrOk, 0}}},
        {"ShowWarningBox",
         [](auto& t) {
             ShowWarningBox(t);
             return 0;
         },
         TMsgDlgType::Warning,
         "警告",
         mbOK,
         {{mrOk, 0}}},
        {"ConfirmOkCancel",
         [](auto& t) { return int(ConfirmOkCancel(t)); },
         TMsgDlgType::Confirmation,
         "確認",
         mbOK | mbCancel,
         {{mrOk, 1}, {mrCancel, 0}}},
        {"ShowConfirmBox",
         [](auto& t) { return int(ShowConfirmBox(t)); },
         TMsgDlgType::Confirmation,
         "確認",
         mbOK,
         {{mrOk, 1}, {mrCancel, 1}}},
        {"AskYesNo",
         [](auto& t) { return int(AskYesNo(t)); },
         TMsgDlgType::Confirmation,
         "確認",
         mbYes | mbNo,
         {{mrYes, 1}, {mrNo, 0}}},
        {"AskYesCancel",
         [](auto& t) { return int(AskYesCancel(t)); },
         TMsgDlgType::Confirmation,
         "確認",
         mbYes | mbCancel,
         {{mrYes, 1}, {mrCancel, 0}}},
        {"AskYesNoAll",
         [](auto& t) { return AskYesNoAll(t); },
         TMsgDlgType::Confirmation,
         "確認",
         mbYes | mbNo | mbNoToAll | mbYesToAll,
         {{mrYes, 6}, {mrNo, 7}, {mrNoToAll, 9}, {mrYesToAll, 10}}},
    };
    for (const Row& row : rows) {
        for (auto [answer, expected] : row.answerToResult) {
            // Cleared for each answer, so the size check below proves that this one call opened
            // exactly one box.
            host.messages.clear();
            host.answers = {answer};
            EXPECT_EQ(row.call("本文"), expected) << row.name << " answer " << answer;
            ASSERT_EQ(host.messages.size(), 1u) << row.name;
            const TMessageDlgRequest& r = host.messages[0];
            EXPECT_EQ(r.type, row.type) << row.name;
            EXPECT_EQ(r.caption, row.caption) << row.name;
            EXPECT_EQ(r.text, "本文") << row.name;
            EXPECT_EQ(r.buttons, row.buttons) << row.name;
        }
    }
    EXPECT_EQ(ButtonCaptions(mbYes | mbNo | mbNoToAll | mbYesToAll),
              (std::vector<std::string>{"はい(&Y)", "いいえ(&N)", "すべていいえ(&O)", "すべてはい(&A)"}));
}

TEST_F(HelperTest, BoxIsPlacedAtCursorInsideMainFormAndRaisedByRunEngine) {
    host.cursor = {120, 110}; // near the main form's top-left corner (100, 100)
    // Runs in place of the open box, and its return value is the user's answer. A 200 x 100 box
    // centred on the cursor would start at (20, 60), outside the main form, so it is moved to 8
    // pixels inside the form's corner: (108, 108).
    host.onMessage = [](const TMessageDlgRequest& r) {
        const TPoint p = r.place(200, 100);
        EXPECT_EQ(p, (TPoint{108, 108}));
        // The address of this int stands in for the dialog window; activating it must reach
        // FormActivate of the run engine double once.
        int dialog = 0;
        r.onActivate(&dialog);
        return mrOk;
    };
    ShowInfoBox("x");
    EXPECT_EQ(engine.activated.size(), 1u);
    EXPECT_GE(host.screenCursorResets, 1);
}

TEST_F(HelperTest, SilentHostAnswersLikeEsc) {
    // Each box then returns what Esc would give: No or Cancel becomes false, while ShowConfirmBox
    // stays true because it does not tell its answers apart.
    InstallDialogHost(nullptr); // no QApplication in this test program: the silent host
    EXPECT_FALSE(ConfirmOkCancel("?"));
    EXPECT_FALSE(AskYesNo("?"));
    EXPECT_FALSE(AskYesCancel("?"));
    EXPECT_EQ(AskYesNoAll("?"), mrNo);
    EXPECT_TRUE(ShowConfirmBox("?"));
    ShowErrorBox("no window, no wait");
}

// A box during a visible progress window hides it for its lifetime; the cancel request stays.
TEST_F(HelperTest, BoxHidesVisibleProgressAndKeepsCancelState) {
    ShowProgressText("保存中", true);
    // The call with -10 has the window up at once, whereas the 5 in the next test leaves it
    // hidden.
    ShowProgress("", -10);
    ASSERT_TRUE(host.progress.visible);
    host.progress.ClickCancel();
    // Once Cancel was clicked, ShowProgress returns true, and it must still do so after the box.
    ASSERT_TRUE(ShowProgress("", 20));
    // Starts as true so that only the callback, run while the box is open, can make it false.
    bool visibleDuringBox = true;
    host.onMessage = [&](const TMessageDlgRequest&) {
        visibleDuringBox = host.progress.visible;
        return mrOk;
    };
    ShowErrorBox("失敗");
    EXPECT_FALSE(visibleDuringBox);
    EXPECT_TRUE(host.progress.visible);
    EXPECT_TRUE(host.progress.cancelVisible);
    // The button stays disabled after the click, so the window that comes back must not offer
    // Cancel afresh.
    EXPECT_FALSE(host.progress.cancelEnabled);
    EXPECT_TRUE(ShowProgress("", 30));
}

// A session whose window has not appeared yet (under 1000 ms) stays without a window.
TEST_F(HelperTest, BoxDoesNotRevealProgressThatWasNotShownYet) {
    ShowProgressText("読込中", true);
    EXPECT_FALSE(ShowProgress("", 5));
    ASSERT_FALSE(host.progress.visible);
    ShowWarningBox("注意");
    EXPECT_FALSE(host.progress.visible);
    // Counting the shows also catches a window that appeared and was hidden again before the check
    // above.
    EXPECT_EQ(host.progress.shows, 0);
}

TEST_F(HelperTest, NearCursorPlacementCases) {
    struct Row {
        const char* name;
        TPoint cursor;
        // True keeps the form inside the main form, false inside the work area; both leave a
        // margin of 8 pixels.
        bool inside;
        TMainFormGeometry main;
        // Replaces the main form's left edge when it lies on the screen: 300 gives 300 + 8 = 308.
        // The -30000 rows use the form's own left.
        int parkedLeft;
        TPoint expected;
    };
    // The rectangle is left, top, width and height, so the right and bottom edges are 900 and 700.
    // A 200 x 100 form can start at most at 900 - 200 - 8 = 692 and 700 - 100 - 8 = 592.
    const TMainFormGeometry normal{true, {100, 100, 800, 600}, false, false};
    // A maximised form counts as starting at left 0 instead of -4, but its top of -4 is kept,
    // hence (8, 4).
    const TMainFormGeometry maximised{true, {-4, -4, 1288, 1000}, true, false};
    const TMainFormGeometry minimised{true, {100, 100, 800, 600}, false, true};
    // Form 200 x 100; work area 1280 x 1024; centred on the work area: (540, 462).
    const Row rows[] = {
        {"screen: at the cursor", {640, 500}, false, normal, -30000, {540, 450}},
        {"screen: top-left limit", {10, 10}, false, normal, -30000, {8, 8}},
        {"screen: bottom-right limit", {1279, 1023}, false, normal, -30000, {1072, 916}},
        {"main: inside", {500, 400}, true, normal, -30000, {400, 350}},
        {"main: right and bottom", {899, 699}, true, normal, -30000, {692, 592}},
        {"main: left and top", {0, 0}, true, normal, -30000, {108, 108}},
        {"main: maximised uses left 0", {0, 0}, true, maximised, -30000, {8, -4 + 8}},
        {"main: minimised centres", {0, 0}, true, minimised, -30000, {540, 462}},
        {"main: parked off-screen centres", {0, 0}, true, normal, -32000, {540, 462}},
        {"main: parked beyond the right centres", {0, 0}, true, normal, 5000, {540, 462}},
        {"main: parked on screen uses that left", {0, 0}, true, normal, 300, {308, 108}},
    };
    // Away from the edges the form is centred on the cursor: (640, 500) gives 640 - 100 = 540 and
    // 500 - 50 = 450. On the screen its start is held between (8, 8) and (1072, 916).
    TForm* form = FakeForm(1);
    host.formSizes[form] = {200, 100};
    for (const Row& r : rows) {
        host.cursor = r.cursor;
        host.mainForm = r.main;
        App().ParkedLeft = r.parkedLeft;
        PlaceNearCursor(form, r.inside);
        EXPECT_EQ(host.moved[form], r.expected) << r.name;
    }
}

TEST_F(HelperTest, AtCursorPlacementKeepsInsideWorkArea) {
    TForm* form = FakeForm(2);
    host.formSizes[form] = {100, 50};
    host.cursor = {300, 200};
    // The offsets shift the centre: 300 + 20 - 50 = 270 and 200 - 10 - 25 = 165.
    PlaceAtCursor(form, 20, -10);
    EXPECT_EQ(host.moved[form], (TPoint{270, 165}));
    host.cursor = {1270, 5};
    // Centring would give (1220, -20); the limits turn that into 1280 - 100 - 8 = 1172 and 8.
    PlaceAtCursor(form, 0, 0);
    EXPECT_EQ(host.moved[form], (TPoint{1172, 8}));
}
