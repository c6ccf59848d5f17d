// The deferred part requests of the script commands @Copy and @Delete: served in order at the end
// of the loop call, and appended safely by worker threads while the engine serves them.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "RunEngineFixture.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

class RequestHost : public TEngineRecorder {
  public:
    std::vector<std::pair<TObj*, TObj*>> Served;  // part, copy source
    int Count = 0;
    bool Serve = true; // false: the engine carries the requests out
    void Attach(TSimMainF& engine) override {
        TEngineRecorder::Attach(engine);
        engine.Binding.ServeObjRequest = [this](TObj* obj, TObj* copySource) {
            Served.push_back({obj, copySource});
            ++Count;
            return Serve;
        };
    }
};

using DeferredRequestTest = TEngineTreeTest<RequestHost>;

TEST_F(DeferredRequestTest, ServedInOrderAtTheEndOfTheLoopCall) {
    engine->StartRun(root, false);
    TRunEngineServices& services = *engine;
    services.AddDeferredObjRequest(a, true);
    services.AddDeferredObjRequest(b, false);
    EXPECT_TRUE(services.HasDeferredObjRequest(a, true));
    EXPECT_FALSE(services.HasDeferredObjRequest(a, false));
    EXPECT_TRUE(services.HasDeferredObjRequest(b, false));
    EXPECT_TRUE(host.Served.empty()) << "nothing happens before the end of the loop call";
    engine->SimMainLoopTimerTimer();
    ASSERT_EQ(host.Served.size(), 2u);
    EXPECT_EQ(host.Served[0], std::make_pair(a, a));
    EXPECT_EQ(host.Served[1], std::make_pair(b, static_cast<TObj*>(nullptr)));
    EXPECT_FALSE(services.HasDeferredObjRequest(a, true));

    // A part destroyed before the end of the pass is skipped.
    services.AddDeferredObjRequest(b, false);
    delete b;
    b = nullptr;
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(host.Served.size(), 2u);
}

TEST_F(DeferredRequestTest, WorkerThreadsAppendWhileTheEngineServes) {
    constexpr int kThreads = 4, kEach = 400;
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&] {
            for (int k = 0; k < kEach; ++k) engine->AddDeferredObjRequest(a, true);
            ++finished;
        });
    // Serve while the workers append; every request is served exactly once.
    while (finished < kThreads) engine->ProcessDeferredObjRequests();
    for (auto& w : workers) w.join();
    engine->ProcessDeferredObjRequests();
    EXPECT_EQ(host.Count, kThreads * kEach);
    EXPECT_FALSE(engine->HasDeferredObjRequest(a, true));
}

} // namespace

TEST_F(DeferredRequestTest, TheEngineCopiesAndDeletesParts) {
    host.Serve = false;
    root->Pages.resize(2);
    a->Pages.resize(2);
    a->Settings.LoopAnim = 1;
    engine->StartRun(root, false);
    ASSERT_EQ(root->Children.size(), 2u);
    TRunEngineServices& services = *engine;
    services.AddDeferredObjRequest(a, true);
    engine->SimMainLoopTimerTimer();
    ASSERT_EQ(root->Children.size(), 3u) << "the copy is a new child of the same parent";
    TObj* copy = nullptr;
    for (TObj* c : root->Children)
        if (c != a && c != b) copy = c;
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, a);
    EXPECT_NE(copy->Name, a->Name);
    // Already started and in view at the end of the loop call.
    EXPECT_NE(copy->Settings.SettingsFlags & 0x10, 0);
    EXPECT_EQ(copy->Settings.Playing, 1);
    EXPECT_NE(std::find(engine->RunningObjList.begin(), engine->RunningObjList.end(), copy),
              engine->RunningObjList.end());

    SimState().FocusObj = b;
    services.AddDeferredObjRequest(b, false);
    engine->SimMainLoopTimerTimer();
    EXPECT_EQ(SimState().FocusObj, nullptr);
    for (TObj* c : root->Children) EXPECT_NE(c->Name, "B") << "b was on no other page: it is gone";
    b = nullptr;
}
