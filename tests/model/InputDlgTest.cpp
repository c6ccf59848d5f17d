/*
 * Checks the text input dialog through the fake host, which keeps each request and gives back the
 * answer set in inputAnswer; an empty optional stands for cancelling. One test covers prompt,
 * placement and result, the other the cleaning of part names.
 */
#include "model/Convert.h"
#include "model/InputDlg.h"
#include "tests/model/HelperFixture.h"


TEST_F(HelperTest, InputDialogPromptsPlacementAndResults) {
    // The -5 row shows that a mode outside 0 to 2 gets the value prompt.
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
        host.inputs.clear();
        EXPECT_EQ(InputTextDialog("名前", "元", p.mode), "入力");
        ASSERT_EQ(host.inputs.size(), 1u);
        EXPECT_EQ(host.inputs[0].prompt, p.prompt) << p.mode;
        EXPECT_EQ(host.inputs[0].caption, "名前");
        EXPECT_EQ(host.inputs[0].initialText, "元");
        // The dialog is centred across the cursor with its top at the cursor's height: 291 / 2 is
        // 145 in whole numbers, so left is 355.
        EXPECT_EQ(host.inputs[0].place(291, 130), (TPoint{500 - 145, 300}));
    }
    host.inputAnswer.reset(); // cancelled
    EXPECT_EQ(InputTextDialog("名前", "元の値", 2), "元の値");
}

// Mode 1 cleans the name with ValidateObjName and its warning box.
TEST_F(HelperTest, InputDialogCleansPartNamesInMode1) {
    host.inputAnswer = "a/b";
    EXPECT_EQ(InputTextDialog("部品名", "x", 1), "ab");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].caption, "警告");
    EXPECT_EQ(host.messages[0].text, kObjNameWarningText);
    EXPECT_EQ(InputTextDialog("ページ名", "x", 0), "a/b"); // only part names are cleaned
    host.inputAnswer = "";
    EXPECT_EQ(InputTextDialog("部品名", "x", 1), "_0");
    host.inputAnswer.reset();
    EXPECT_EQ(InputTextDialog("部品名", "p/q", 1), "pq"); // a cancelled name is cleaned too
    // The first a/b gave one warning, so the calls since then added just one more.
    EXPECT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(InputTextDialog("部品名", "ok", 1), "ok"); // nothing removed: no warning
    EXPECT_EQ(host.messages.size(), 2u);
}
