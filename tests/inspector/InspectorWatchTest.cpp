// The inspector's listener on the change stream: a removed part makes the part information
// window show its lists afresh, only while the window exists.
#include "inspector/InspectorWatch.h"
#include "model/Host.h"
#include "tests/script/ScriptEnv.h"

namespace {

struct FakeInfoWindow : TInspectorServices {
    bool Exists = false;
    int Refreshes = 0;
    bool HintEditExists() override { return Exists; }
    void SetRefresh() override { ++Refreshes; }
};

using InspectorWatchTest = ScriptTest;

TEST_F(InspectorWatchTest, ARemovedPartRefreshesTheInformationWindow) {
    FakeInfoWindow window;
    InstallInspector(&window);
    TInspectorWatch watch;
    App().Changes.AddListener(&watch);
    for (bool exists : {false, true}) {
        window.Exists = exists;
        window.Refreshes = 0;
        TObj::Remove(Part("gone", ""), -1);
        EXPECT_EQ(window.Refreshes, exists ? 1 : 0);
    }
    App().Changes.RemoveListener(&watch);
    InstallInspector(nullptr);
}

} // namespace
