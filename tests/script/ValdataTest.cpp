#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "model/Kind.h"
#include "tests/model/FakeKind.h"
#include "model/ScriptEngine.h"
#include "model/Valdata.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "model/Obj.h"
#include "model/Host.h"

namespace {

// Records the errors and notifications that cells send to the script engine.
struct RecordingHooks : TScriptEngine {
    std::vector<std::string> Errors;
    std::vector<std::pair<int32_t, int>> Runs; // code offset, event id
    int Propagations = 0;
    void RunListener(TObj*, int32_t off, TValData*, int ev, TObj*) override { Runs.push_back({off, ev}); }
    void ReportRunTimeErr(TObj*, TExecDM*, int kind, const std::string& t) override {
        EXPECT_EQ(kind, 2);
        Errors.push_back(t);
    }
    void PropagateConnector(TConnector*, std::vector<TConnector*>& visited) override {
        ++Propagations;
        EXPECT_EQ(visited.size(), 1u);
    }
};

struct HooksGuard {
    RecordingHooks H;
    HooksGuard() { InstallScriptEngine(&H); }
    ~HooksGuard() { InstallScriptEngine(nullptr); }
};

// Link values the connection kind is told while its double is installed.
std::vector<int32_t>* gCommLinks = nullptr;

TValData* MakeCell(int type, int dims, int32_t s0 = 1, int32_t s1 = 0) {
    auto* c = new TValData();
    c->ConvertType(type);
    c->SetDimensionCount(dims);
    if (dims) c->SetDimensions(s0, s1, 0, 0);
    return c;
}

} // namespace

TEST(ValData, FreshCellState) {
    TValData c;
    EXPECT_EQ(c.Type, vtUnset);
    EXPECT_EQ(c.Count, 1);
    EXPECT_EQ(c.Dims[0], 1);
    EXPECT_EQ(c.Dims[1], 0);
    EXPECT_EQ(c.ConnectorIndex, -1);
    EXPECT_EQ(c.QueueSlot, 0x10000);
    EXPECT_EQ(c.Capacity, 1);
    EXPECT_EQ(c.GetText(0), "");
    EXPECT_EQ(c.GetDouble(0), 0.0);
}

TEST(ValData, Conversions) {
    std::unique_ptr<TValData> c(MakeCell(vtDouble, 1, 4));
    c->SetDouble(0, 3.9);
    c->SetDouble(1, -3.9);
    c->SetDouble(2, 1e12);
    c->SetDouble(3, -1e12);
    c->ConvertType(vtInt);
    EXPECT_EQ(c->Type, vtInt);
    EXPECT_EQ(c->GetInt(0), 3);
    EXPECT_EQ(c->GetInt(1), -3);
    EXPECT_EQ(c->GetInt(2), 2147483647);
    EXPECT_EQ(c->GetInt(3), -2147483647 - 1);

    std::unique_ptr<TValData> s(MakeCell(vtString, 1, 4));
    s->SetText(0, "0x10");
    s->SetText(1, "abc");
    s->SetText(2, "  -12.5e2xyz");
    s->SetText(3, "+.5");
    s->ConvertType(vtDouble);
    EXPECT_EQ(s->GetDouble(0), 16.0);
    EXPECT_EQ(s->GetDouble(1), 0.0);
    EXPECT_EQ(s->GetDouble(2), -1250.0);
    EXPECT_EQ(s->GetDouble(3), 0.5);

    // Declared cells keep their type.
    s->Flags |= vfDeclared;
    s->ConvertType(vtString);
    EXPECT_EQ(s->Type, vtDouble);

    // Number texts.
    const std::pair<double, const char*> texts[] = {
        {3, "3"},        {0.1, "0.1"},      {-2.5, "-2.5"}, {1e15, "1E15"},   {123456789012345.0, "123456789012345"},
        {0.0001, "0.0001"}, {0.00001, "0.00001"}, {0.000001, "1E-6"}, {1.5e-10, "1.5E-10"}, {1.0 / 3, "0.333333333333333"}};
    for (auto& t : texts) EXPECT_EQ(ValDoubleToText(t.first), t.second) << t.second;

    // The next buffer converts too; an unset cell gives zeros.
    TValData u;
    u.ConvertType(vtInt);
    EXPECT_EQ(u.GetInt(0), 0);
    EXPECT_EQ(u.IntNext.size(), size_t(u.Capacity));
}

TEST(ValData, ResizeKeepsRows) {
    std::unique_ptr<TValData> c(MakeCell(vtInt, 2, 2, 3));
    EXPECT_EQ(c->Count, 6);
    for (int i = 0; i < 6; ++i) c->SetInt(i, i + 1); // rows (1 2 3) (4 5 6)
    c->Written[2] = 1;
    c->SetCount(7);
    EXPECT_EQ(c->Dims[0], 2);
    EXPECT_EQ(c->Dims[1], 4);
    EXPECT_EQ(c->Count, 8);
    const int expect[] = {1, 2, 3, 3, 4, 5, 6, 6};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c->GetInt(i), expect[i]) << i;
    EXPECT_EQ(c->Written[2], 1);
    EXPECT_EQ(c->Written[3], 1); // the repeated element carries the flag
    // Shrinking keeps the first elements of each row.
    c->SetDimensions(2, 2, 0, 0);
    EXPECT_EQ(c->Count, 4);
    const int shrunk[] = {1, 2, 4, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c->GetInt(i), shrunk[i]) << i;

    // Growth beyond the capacity reallocates with headroom and keeps values.
    std::unique_ptr<TValData> s(MakeCell(vtString, 1, 2));
    s->SetText(0, "a");
    s->SetText(1, "b");
    s->SetCount(3000);
    EXPECT_EQ(s->Count, 3000);
    EXPECT_EQ(s->Capacity, 3000 + 1024);
    EXPECT_EQ(s->GetText(0), "a");
    EXPECT_EQ(s->GetText(2999), "b");
    EXPECT_EQ(s->StrNext.size(), size_t(s->Capacity));
}

TEST(ValData, SizeLimitReportsAndLeavesOneElement) {
    HooksGuard g;
    std::unique_ptr<TValData> c(MakeCell(vtDouble, 2, 2, 2));
    c->SetDimensions(20000, 10000, 0, 0);
    ASSERT_EQ(g.H.Errors.size(), 1u);
    EXPECT_EQ(g.H.Errors[0], "配列ｻｲｽﾞｵｰﾊﾞｰ( 200000000 > 100000000 )エラー");
    EXPECT_EQ(c->Count, 1);
    EXPECT_EQ(c->Dims[0], 1);
    EXPECT_EQ(c->Dims[1], 1);
    // Through the last-dimension shortcut and through SetCount, with products beyond 32 bits.
    std::unique_ptr<TValData> d(MakeCell(vtDouble, 2, 100000, 2));
    d->SetDimensions(100000, 2000000000, 0, 0);
    ASSERT_EQ(g.H.Errors.size(), 2u);
    EXPECT_EQ(g.H.Errors[1], "配列ｻｲｽﾞｵｰﾊﾞｰ( 200000000000000 > 100000000 )エラー");
    EXPECT_EQ(d->Count, 1);
    std::unique_ptr<TValData> e(MakeCell(vtInt, 4, 1));
    e->SetDimensions(1000, 1000, 1000, 1000);
    EXPECT_EQ(g.H.Errors.back(), "配列ｻｲｽﾞｵｰﾊﾞｰ( 1000000000000 > 100000000 )エラー");
    EXPECT_EQ(e->Count, 1);
}

TEST(ValData, AssignFromRepeatsLastElement) {
    HooksGuard g;
    std::unique_ptr<TValData> src(MakeCell(vtDouble, 1, 3));
    src->SetDouble(0, 1.5);
    src->SetDouble(1, 2.5);
    src->SetDouble(2, 3.5);
    std::unique_ptr<TValData> dst(MakeCell(vtInt, 1, 5));
    dst->Flags |= vfDeclared;
    dst->Listeners.push_back({nullptr, 7});
    dst->Listeners.push_back({nullptr, -1});
    dst->AssignFrom(*src, 0, nullptr);
    EXPECT_EQ(dst->Type, vtInt);
    const int expect[] = {1, 2, 3, 3, 3};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(dst->GetInt(i), expect[i]);
    ASSERT_EQ(g.H.Runs.size(), 1u); // the -1 listener runs nothing
    EXPECT_EQ(g.H.Runs[0].first, 7);
    // Same values again: nothing changes, nobody is told.
    dst->AssignFrom(*src, 0, nullptr);
    EXPECT_EQ(g.H.Runs.size(), 1u);

    // An open-size target takes the source's count, and an undeclared one its type.
    std::unique_ptr<TValData> open(MakeCell(vtInt, 1, 5));
    open->OpenSize = 1;
    open->AssignFrom(*src, 0, nullptr);
    EXPECT_EQ(open->Count, 3);
    EXPECT_EQ(open->Type, vtDouble);
    EXPECT_EQ(open->GetDouble(2), 3.5);

    // Clear zeroes and notifies once; an open cell shrinks to one element.
    open->Listeners.push_back({nullptr, 9});
    open->Clear(0, nullptr);
    EXPECT_EQ(open->Count, 1);
    EXPECT_EQ(open->GetDouble(0), 0.0);
    EXPECT_EQ(g.H.Runs.back().first, 9);
    size_t runs = g.H.Runs.size();
    open->Clear(0, nullptr);
    EXPECT_EQ(g.H.Runs.size(), runs);
}

TEST(ValData, CommitCopiesOnlyWrittenChanges) {
    std::unique_ptr<TValData> c(MakeCell(vtDouble, 1, 5));
    for (int i = 0; i < 5; ++i) c->DblCur[size_t(i)] = c->DblNext[size_t(i)] = i;
    c->Written[1] = c->Written[3] = 1;
    EXPECT_FALSE(c->Commit());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(c->Written[size_t(i)], 0);

    c->DblNext[1] = 10;
    c->DblNext[2] = 20; // not written: stays invisible
    c->Written[1] = 1;
    EXPECT_TRUE(c->Commit());
    EXPECT_EQ(c->GetDouble(1), 10);
    EXPECT_EQ(c->GetDouble(2), 2);

    // A one-element cell compares the values without the written flag.
    std::unique_ptr<TValData> one(MakeCell(vtString, 0));
    one->StrNext[0] = "x";
    EXPECT_TRUE(one->Commit());
    EXPECT_EQ(one->GetText(0), "x");
    EXPECT_FALSE(one->Commit());
}

// A one-element cell commits alike whether or not worker threads are registered (the cell lock
// is then taken): the value, whether it changed, and the written flags it leaves alone.
TEST(ValData, OneElementCommitIsTheSameWithWorkerThreadsRegistered) {
    const double nan = std::nan("");
    struct TCase {
        const char* name;
        int type;
        double cur, next;
        const char* curText;
        const char* nextText;
        bool changed;
    };
    const TCase cases[] = {
        {"double changes", vtDouble, 1.0, 2.0, "", "", true},
        {"double stays", vtDouble, 3.0, 3.0, "", "", false},
        {"minus zero equals zero", vtDouble, 0.0, -0.0, "", "", false},
        {"not-a-number never equals itself", vtDouble, nan, nan, "", "", true},
        {"not-a-number replaced", vtDouble, nan, 1.0, "", "", true},
        {"integer changes", vtInt, 4, 5, "", "", true},
        {"integer stays", vtInt, 4, 4, "", "", false},
        {"text changes", vtString, 0, 0, "a", "b", true},
        {"text stays", vtString, 0, 0, "a", "a", false},
        {"unset cell", vtUnset, 0, 0, "", "", false},
    };
    for (const TCase& t : cases)
        for (const bool workers : {false, true}) {
            SCOPED_TRACE(std::string(t.name) + (workers ? ", workers registered" : ""));
            TValData c;
            if (t.type != vtUnset) c.ConvertType(t.type);
            if (t.type == vtDouble) c.DblCur[0] = t.cur, c.DblNext[0] = t.next;
            if (t.type == vtInt) c.IntCur[0] = int32_t(t.cur), c.IntNext[0] = int32_t(t.next);
            if (t.type == vtString) c.StrCur[0] = t.curText, c.StrNext[0] = t.nextText;
            if (!c.Written.empty()) c.Written[0] = 1;
            SimState().ThreadsRegistered = workers ? 1 : 0;
            const bool changed = c.Commit();
            SimState().ThreadsRegistered = 0;
            EXPECT_EQ(changed, t.changed);
            if (t.type == vtDouble) {
                EXPECT_EQ(std::isnan(c.DblCur[0]), std::isnan(t.next));
                if (!std::isnan(t.next)) EXPECT_EQ(c.DblCur[0], t.next);
                EXPECT_FALSE(std::signbit(c.DblCur[0])) << "an equal value is not copied";
            }
            if (t.type == vtInt) EXPECT_EQ(c.IntCur[0], int32_t(t.next));
            if (t.type == vtString) EXPECT_EQ(c.StrCur[0], t.nextText);
            if (!c.Written.empty()) EXPECT_EQ(c.Written[0], 1) << "one element: the written flag is not read";
        }
}

TEST(ValData, CopyConstructorAndQueue) {
    struct Engine : TRunEngineServices {
        std::vector<TValData*> Queued, Dropped;
        void QueueChangedValue(TValData* c) override { Queued.push_back(c); }
        void DropQueuedValue(TValData* c) override { Dropped.push_back(c); }
    } engine;
    InstallRunEngine(&engine);
    {
        std::unique_ptr<TValData> src(MakeCell(vtString, 1, 3));
        src->SetText(0, "a,b");
        src->SetText(2, "x y");
        src->Listeners.push_back({nullptr, 1});
        src->ConnectorIndex = 4;
        src->CommitPending = 1;
        src->Written[2] = 1;
        TValData copy(nullptr, *src);
        EXPECT_EQ(copy.Count, 3);
        EXPECT_EQ(copy.Capacity, 3);
        EXPECT_EQ(copy.GetText(0), "a,b");
        EXPECT_EQ(copy.GetText(2), "x y");
        EXPECT_TRUE(copy.Listeners.empty());
        EXPECT_EQ(copy.ConnectorIndex, -1);
        EXPECT_EQ(copy.Written[2], 1);
        ASSERT_EQ(engine.Queued.size(), 1u);
        EXPECT_EQ(engine.Queued[0], &copy);
    }
    EXPECT_EQ(engine.Dropped.size(), 2u);
    InstallRunEngine(nullptr);
}

TEST(ValData, NotifyReachesConnectorAndCommLinks) {
    HooksGuard g;
    // A connection part whose kind records what it is told.
    std::vector<int32_t> commLinks;
    gCommLinks = &commLinks;
    struct Connect : TKindData, TKindConnect {
        explicit Connect(TObj* p) : TKindData(p, okConnect) {}
        TKindConnect* AsConnect() override { return this; }
        void NotifyVarChanged(int linkValue) override { gCommLinks->push_back(linkValue); }
    };
    TObj link;
    link.Kind = okConnect;
    link.KindData = std::make_unique<Connect>(&link);

    TObj owner;
    auto* con = new TConnector();
    owner.Connectors.push_back(con);
    TConnector other;
    con->Links = new std::vector<TConnector*>{&other};
    TValData cell;
    cell.Owner = &owner;
    cell.ConnectorIndex = 0;
    cell.CommLinks.push_back({nullptr, 41}); // no part: nobody to tell
    cell.CommLinks.push_back({&link, 42});
    cell.NotifyChanged(206, nullptr);
    EXPECT_EQ(g.H.Propagations, 1);
    EXPECT_EQ(commLinks, std::vector<int32_t>{42});
    link.KindData.reset();
    gCommLinks = nullptr;
    // Solved by an equation: the net does not drive it. A stale index is ignored.
    cell.Flags |= vfSolved;
    cell.NotifyChanged(206, nullptr);
    cell.Flags = 0;
    cell.ConnectorIndex = 5;
    cell.NotifyChanged(206, nullptr);
    EXPECT_EQ(g.H.Propagations, 1);
}

TEST(ValData, LockTakenOnlyWithWorkerThreads) {
    std::unique_ptr<TValData> c(MakeCell(vtDouble, 1, 3));
    SimState().ThreadsRegistered = 1;
    // While another thread holds the lock, a change waits for it.
    std::unique_lock<std::recursive_mutex> held(App().ValDataLock);
    std::atomic<bool> done{false};
    std::thread t([&] {
        c->SetCount(10);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(done.load());
    held.unlock();
    t.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(c->Count, 10);
    SimState().ThreadsRegistered = 0;
    // Without worker threads nothing is locked: a change goes through while the lock is held
    // elsewhere.
    held.lock();
    std::thread t2([&] { c->SetCount(20); });
    t2.join();
    held.unlock();
    EXPECT_EQ(c->Count, 20);
}

// Every change of type, sizes or buffers moves the generation on (and never back to a value
// any cell had); writing elements and committing leave it.
TEST(ValData, GenerationMovesOnLayoutChangesOnly) {
    HooksGuard hooks;
    TPFile store("");
    TValData saved;
    saved.ConvertType(vtInt);
    saved.SetDimensionCount(1);
    saved.SetDimensions(3, 0, 0, 0);
    {
        TVFile f(&store, "/cell");
        saved.Save(&f);
    }
    struct Step {
        const char* name;
        bool moves;
        void (*run)(TValData& c, TPFile& store);
    };
    const Step steps[] = {
        {"set dimension count", true, [](TValData& c, TPFile&) { c.SetDimensionCount(2); }},
        {"set dimensions", true, [](TValData& c, TPFile&) { c.SetDimensions(4, 300, 0, 0); }},
        {"set count", true, [](TValData& c, TPFile&) { c.SetCount(7); }},
        {"convert type", true, [](TValData& c, TPFile&) { c.ConvertType(vtString); }},
        {"load", true, [](TValData& c, TPFile& st) { TVFile f(&st, "/cell"); c.Load(nullptr, &f, nullptr); }},
        {"write an element", false, [](TValData& c, TPFile&) { c.SetDouble(0, 5); }},
        {"commit", false, [](TValData& c, TPFile&) { c.Commit(); }},
        {"unchanged sizes", false, [](TValData& c, TPFile&) { c.SetDimensions(c.Dims[0], c.Dims[1], c.Dims[2], c.Dims[3]); }},
    };
    TValData cell;
    cell.SetDimensionCount(1);
    cell.SetDimensions(2, 0, 0, 0);
    uint64_t highest = std::max(cell.Generation, saved.Generation);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const uint64_t before = cell.Generation;
        step.run(cell, store);
        if (step.moves) {
            EXPECT_GT(cell.Generation, highest);
            highest = cell.Generation;
        } else {
            EXPECT_EQ(cell.Generation, before);
        }
    }
    // A new cell never takes up a generation an earlier one had.
    TValData later;
    EXPECT_GT(later.Generation, highest);
}

TEST(ValData, CommaText) {
    std::vector<std::string> l{"a,b", "", "x y"};
    std::string t = MakeCommaText(l, l.size());
    EXPECT_EQ(t, "\"a,b\",,\"x y\"");
    EXPECT_EQ(t.size(), 12u);
    EXPECT_EQ(SplitCommaText(t), l);
    EXPECT_EQ(MakeCommaText({""}, 1), "\"\"");
    EXPECT_EQ(SplitCommaText("\"\""), std::vector<std::string>{""});
    EXPECT_EQ(MakeCommaText({}, 0), "");
    EXPECT_TRUE(SplitCommaText("").empty());
    EXPECT_EQ(SplitCommaText("a,"), (std::vector<std::string>{"a", ""}));
    std::vector<std::string> q{"say \"hi\"", "tab\there", "plain"};
    EXPECT_EQ(SplitCommaText(MakeCommaText(q, 3)), q);
    // Hostile texts never over-read.
    EXPECT_EQ(SplitCommaText("\"unterminated"), std::vector<std::string>{"unterminated"});
    EXPECT_EQ(SplitCommaText("\"a\"b,c"), (std::vector<std::string>{"ab", "c"}));
}

TEST(ValData, GetValueName) {
    TObj part;
    auto* cell = new TValData();
    cell->Owner = &part;
    part.ValTable.push_back({"speed", kValEntryOwnVariable, nullptr});
    part.ValTable.push_back({"", 0, cell});
    EXPECT_EQ(GetValueName(cell), "speed");
    TValData stray;
    EXPECT_EQ(GetValueName(&stray), "");
}

// A cell's buffer keeps one element inside itself and more on the heap: whatever it is swapped,
// moved, grown or copied from, each buffer ends up with its own storage and the right values.
// Both forms: the one that keeps a pointer to its elements and the tight one that does not.
template <class Buf> class ValBufForms : public ::testing::Test {};
using ValBufTypes = ::testing::Types<TValBuf<double>, TValBuf<double, true>>;
TYPED_TEST_SUITE(ValBufForms, ValBufTypes);

TYPED_TEST(ValBufForms, InsideAndHeapStorageKeepTheirValues) {
    using Buf = TypeParam;
    auto make = [](std::vector<double> v) {
        Buf b;
        for (double x : v) b.resize(b.size() + 1, x);
        return b;
    };
    auto values = [](const Buf& b) { return std::vector<double>(b.begin(), b.end()); };
    const std::vector<std::vector<double>> shapes = {{}, {1.5}, {1, 2, 3}, {4, 5, 6, 7, 8}};
    for (const auto& a : shapes)
        for (const auto& c : shapes) {
            Buf x = make(a), y = make(c);
            x.swap(y);
            EXPECT_EQ(values(x), c);
            EXPECT_EQ(values(y), a);
            // Each owns its storage: writing one leaves the other as it was.
            if (!x.empty() && !y.empty()) {
                x[0] = -1;
                EXPECT_EQ(values(y), a);
            }
            Buf m = make(a);
            m = std::move(y);
            EXPECT_EQ(values(m), a);
            m = make(c);
            EXPECT_EQ(values(m), c);
        }
    // One element stays inside the buffer; two go to the heap, keeping the first.
    Buf b(1, 2.5);
    const double* inside = b.data();
    EXPECT_TRUE(reinterpret_cast<const char*>(inside) >= reinterpret_cast<const char*>(&b) &&
                reinterpret_cast<const char*>(inside) < reinterpret_cast<const char*>(&b + 1));
    b.resize(3, 9.0);
    EXPECT_EQ(values(b), (std::vector<double>{2.5, 9.0, 9.0}));
    // A copy of a part of itself.
    b.assign(b.begin() + 1, b.end());
    EXPECT_EQ(values(b), (std::vector<double>{9.0, 9.0}));
    const Buf copy(b);
    EXPECT_TRUE(copy == b);
    EXPECT_NE(copy.data(), b.data());
    // Emptied and refilled with one element: the heap storage stays, as a vector's does.
    b.clear();
    b.assign(1, 7.0);
    EXPECT_EQ(values(b), (std::vector<double>{7.0}));
}

// A cell of one number keeps both values inside itself, and keeps them when it grows into an
// array and is copied.
TEST(ValData, OneNumberLivesInTheCellAndGrowsOut) {
    HooksGuard g;
    TValData c;
    c.ConvertType(vtDouble);
    ASSERT_EQ(c.Type, vtDouble);
    const char* lo = reinterpret_cast<const char*>(&c);
    const char* hi = lo + sizeof c;
    for (const void* p : {static_cast<const void*>(c.DblCur.data()), static_cast<const void*>(c.DblNext.data()),
                          static_cast<const void*>(c.Written.data())})
        EXPECT_TRUE(static_cast<const char*>(p) >= lo && static_cast<const char*>(p) < hi);
    c.SetDouble(0, 3.25);
    c.DblNext[0] = 4.5;
    c.SetDimensionCount(1);
    c.SetDimensions(5, 0, 0, 0);
    ASSERT_EQ(c.Count, 5);
    EXPECT_EQ(c.GetDouble(0), 3.25);
    EXPECT_EQ(c.GetDouble(4), 3.25);
    EXPECT_EQ(c.GetDouble(0, true), 4.5);
    TValData copy(nullptr, c);
    EXPECT_EQ(copy.GetDouble(0), 3.25);
    EXPECT_EQ(copy.GetDouble(0, true), 4.5);
    EXPECT_NE(copy.DblCur.data(), c.DblCur.data());
}
