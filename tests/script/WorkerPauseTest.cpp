// A worker thread's interpreter follows the pause of the run: it waits before its statements
// while the run is paused, never in the middle of one, and goes on when the run resumes.
#include "ExecFake.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "model/WorkerGate.h"
#include "tests/model/HangLimit.h"

namespace {

// Checks the pause gate with real threads: one enrolled worker runs a script block and must stop
// at the gate, while threads that must not wait get false from SafePoint at once. The tests change
// the same gate and the installed run engine, so TearDown lifts the pause and takes the engine out
// before the base fixture goes.
class WorkerPauseTest : public ExecFixture {
  protected:
    void TearDown() override {
        WorkerGate().SetPaused(false);
        InstallRunEngine(nullptr);
        ExecFixture::TearDown();
    }
};

TEST_F(WorkerPauseTest, AWorkerWaitsBeforeItsStatementsWhilePaused) {
    struct Engine : TRunEngineServices {
        std::atomic<TExecDM*> worker{nullptr};
        std::thread::id id;
        TExecDM* GetThreadExecutor(std::thread::id t) override { return t == id ? worker.load() : nullptr; }
    } engine;
    InstallRunEngine(&engine);
    size_t pos = part.Block(Cat({OpPushInt, 1}, Cap()));
    std::atomic<bool> go{false}, ran{false};
    WorkerGate().SetPaused(true);
    std::thread t([&] {
        auto worker = std::make_unique<TExecDM>(); // created on its own thread
        engine.id = std::this_thread::get_id();
        WorkerGate().Enrol(engine.id);
        binding.exec = worker.get();
        // Published last: the test thread spins on this pointer, so once it is set the enrolment
        // and the binding are done.
        engine.worker = worker.get();
        while (!go.load())
            std::this_thread::yield();
        exec->Run(part.obj(), part.At(pos), nullptr, 0);
        ran = true;
        engine.worker = nullptr;
        WorkerGate().Leave(std::this_thread::get_id());
    });
    while (!engine.worker.load())
        std::this_thread::yield();
    go = true;
    // Only a thread counted as waiting proves that the worker reached the gate; without this, the
    // checks below could pass just because it had not started yet.
    WaitUntil([] { return WorkerGate().Waiting() != 0; });
    EXPECT_EQ(WorkerGate().Waiting(), 1);
    EXPECT_FALSE(ran.load());
    EXPECT_TRUE(binding.captured.empty()) << "nothing of the statement ran";
    WorkerGate().SetPaused(false);
    t.join();
    // The worker's executor died with its thread, so the binding goes back to the fixture's own.
    binding.exec = exec.get();
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(binding.captured.size(), 1u);
}

TEST_F(WorkerPauseTest, TheUserInterfaceThreadAndLockHoldersNeverWait) {
    WorkerGate().SetPaused(true);
    EXPECT_FALSE(WorkerGate().SafePoint()) << "the user-interface thread";
    std::atomic<bool> waited{true};
    std::thread t([&] {
        WorkerGate().Enrol(std::this_thread::get_id());
        {
            // The inner scope ends the hold before the thread leaves the gate.
            TWorkerGate::THold held;
            waited = WorkerGate().SafePoint();
        }
        WorkerGate().Leave(std::this_thread::get_id());
    });
    t.join();
    EXPECT_FALSE(waited.load()) << "a thread that holds one of the run's locks";
    std::thread other([&] { waited = WorkerGate().SafePoint(); });
    other.join();
    EXPECT_FALSE(waited.load()) << "a thread that is no registered worker";
    // The gate is still paused here, so this run on the test thread would hang if that thread
    // waited.
    size_t pos = part.Block(Cat({OpPushInt, 2}, Cap()));
    Run(pos);
    EXPECT_EQ(binding.captured.size(), 1u);
}

} // namespace
