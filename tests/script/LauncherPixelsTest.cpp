// The script's pixel commands on launcher parts: @SetImage writes the launcher's picture,
// @GetImage reads it back, and @DrawImage draws a child into it.
#include <cstdint>

#include "ScriptEnv.h"
#include "model/Kind.h"
#include "parts/launcher/ExeObjData.h"

namespace {

struct LauncherPixels : ScriptTest {
    void SetUp() override {
        ScriptTest::SetUp();
        InstallExeObjKind();
    }
    void TearDown() override {
        ScriptTest::TearDown();
        // The other script tests use kind 13 as a part without kind data.
        RegisterKind(okExe, nullptr);
    }
};

} // namespace

TEST_F(LauncherPixels, SetImageAndGetImageActOnThePicture) {
    TObj* e = new TObj(Root, "e", okExe);
    TObj::SetSize(e, 4, 4);
    ASSERT_NE(ExeObjData(e), nullptr);
    Root->ScriptSource = "e@SetImage(0xFF112233); v = e@GetImage(4, 1, -1); g = e@GetImage(2, 0, 0);";
    ProgF().BuildObj(Root, true);
    TExeObjData* d = ExeObjData(e);
    // Outside a run the picture is stored at once.
    d->CommitWorkImg();
    for (auto [x, y] : {std::pair{0, 0}, {3, 3}, {2, 1}}) EXPECT_EQ(d->GetPixel(x, y), 0xFF112233u);
    EXPECT_EQ(uint32_t(int32_t(Num(Root, "v"))), 0xFF112233u);
    EXPECT_EQ(Num(Root, "g"), 0x22);
}
