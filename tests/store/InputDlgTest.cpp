/*
 * Checks InputTextDialog against the fixture's host, which supplies the scripted inputAnswer and
 * logs each request in inputs. One test covers prompt, placement and the cancelled result; the
 * other installs a recording cleaner and checks that mode 1 results pass through it while a mode 0
 * result does not.
 */
#include "store/InputDlg.h"
#include "tests/store/HelperFixture.h"

namespace {
std::vector<std::pair<std::string, bool>> gValidated;
// Stands in for the part-name cleaner: replaces '/' and reports whether it warns.
std::string FakeValidate(const std::string& name, bool warn) {
    gValidated.emplace_back(name, warn);
    std::string out = name;
    for (char& c : out)
        if (c == '/') c = '_';
    return out.empty() ? "_0" : out;
}
} // namespace

TEST_F(HelperTest, InputDialogPromptsPlacementAndResults) {
    const struct {
        int mode;
        const char* prompt;
    } prompts[] = {{0, "新しいﾍﾟｰｼﾞ名を入力してｴﾝﾀｰｷｰを押して下さい。"},
                   {1, "新しい部品名を入力してｴﾝﾀｰｷｰを押して下さい。"},
                   {2, "新しい値を入力してｴﾝﾀｰｷｰを押して下さい。"},
                   {-5, "新しい値を入力してｴﾝﾀｰｷｰを押して下さい。"}};
    host.cursor = {500, 300};
    host.inputAnswer = "入力";
    for (const auto& p : prompts) {
        // Without this, the size check below would fail on the second pass.
        host.inputs.clear();
        EXPECT_EQ(InputTextDialog("名前", "元", p.mode), "入力");
        ASSERT_EQ(host.inputs.size(), 1u);
        EXPECT_EQ(host.inputs[0].prompt, p.prompt) << p.mode;
        EXPECT_EQ(host.inputs[0].caption, "名前");
        EXPECT_EQ(host.inputs[0].initialText, "元");
        // Centred on the cursor horizontally, top edge at the cursor: width 291 halves to 145 in
        // whole numbers, so left is 355; height 130 plays no part.
        EXPECT_EQ(host.inputs[0].place(291, 130), (TPoint{500 - 145, 300}));
    }
    host.inputAnswer.reset(); // cancelled
    EXPECT_EQ(InputTextDialog("名前", "元の値", 2), "元の値");
}

TEST_F(HelperTest, InputDialogCleansPartNamesInMode1) {
    gValidated.clear();
    SetValidateObjNameHook(&FakeValidate);
    host.inputAnswer = "a/b";
    EXPECT_EQ(InputTextDialog("部品名", "x", 1), "a_b");
    EXPECT_EQ(InputTextDialog("ページ名", "x", 0), "a/b"); // only part names are cleaned
    host.inputAnswer = "";
    EXPECT_EQ(InputTextDialog("部品名", "x", 1), "_0");
    host.inputAnswer.reset();
    EXPECT_EQ(InputTextDialog("部品名", "p/q", 1), "p_q"); // a cancelled name is cleaned too
    SetValidateObjNameHook(nullptr);
    // Three mode 1 calls ran with the cleaner set: "a/b", "" and the cancelled "p/q".
    ASSERT_EQ(gValidated.size(), 3u);
    for (const auto& v : gValidated)
        EXPECT_TRUE(v.second);
    host.inputAnswer = "a/b";
    EXPECT_EQ(InputTextDialog("部品名", "x", 1), "a/b"); // without a cleaner: unchanged
}
