// The inspector's listener on the change stream: a removed part makes the part information
// window show its lists afresh, only while the window exists.
#include "inspector/FindObj.h"
#include "inspector/HintEdit.h"
#include "inspector/InspectorServices.h"
#include "inspector/InspectorWatch.h"
#include "model/Host.h"
#include "tests/inspector/InspectorQtApp.h"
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

// The watch listens to the change stream only while a window that follows the document
// exists, and then to the tree only: installing the inspector or opening its windows leaves a
// script's writes costing nothing more.
TEST_F(InspectorWatchTest, TheWatchListensOnlyWhileAWindowFollowsTheDocument) {
    InspectorApp(); // the windows are widgets
    DestroyFindObjF();
    DestroyHintEditF();
    InstallInspectorServices();
    EXPECT_FALSE(App().Changes.HasListeners());
    CreateFindObjF();
    EXPECT_TRUE(App().Changes.HasListeners());
    EXPECT_FALSE(App().Changes.HasListenersOfEverything()) << "it hears the tree only";
    CreateHintEditF();
    DestroyFindObjF();
    EXPECT_TRUE(App().Changes.HasListeners()); // the information window still follows it
    DestroyHintEditF();
    EXPECT_FALSE(App().Changes.HasListeners());
    UninstallInspectorServices();
}

} // namespace
