// The open document's change stream: the order its listeners hear in, listeners that come and
// go while a notification is delivered, and what the model itself reports (properties, pages,
// removal, renaming), each once.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EditTestUtil.h"
#include "model/DocumentListener.h"
#include "model/EventCodes.h"
#include "tests/model/ChangeLog.h"

using namespace edittest;

namespace {

// Writes "<name> <part>" into a shared log for each part added, and runs a hook after it.
struct Named : TDocumentListener {
    std::string Name;
    std::vector<std::string>* Log = nullptr;
    std::function<void(TObj*)> After;
    Named(std::string name, std::vector<std::string>* log) : Name(std::move(name)), Log(log) {}
    void PartAdded(TObj* part) override {
        Log->push_back(Name + " " + (part ? part->Name : "-"));
        if (After) After(part);
    }
};

TEST(DocumentChanges, NobodyListeningIsNothingToDeliver) {
    TDocumentChanges changes;
    EXPECT_FALSE(changes.HasListeners());
    TObj part(nullptr, "p", okImage);
    changes.PartChanged(&part, svX, nullptr); // nobody to tell: must not touch anything
    TChangeLog log;
    changes.AddListener(&log);
    changes.AddListener(&log); // once only
    changes.AddListener(nullptr);
    EXPECT_TRUE(changes.HasListeners());
    changes.PartChanged(&part, svX, &part);
    EXPECT_EQ(log.Lines, std::vector<std::string>{"changed p 2 p"});
    changes.RemoveListener(&log);
    changes.RemoveListener(&log); // not registered any more: nothing happens
    EXPECT_FALSE(changes.HasListeners());
    changes.PartChanged(&part, svX, &part);
    EXPECT_EQ(log.Lines.size(), 1u);
}

// A listener of the tree hears parts added, removed and renamed and pages renumbered, in its
// place among the others, and nothing of the run: while it is the only one, the run's reports
// find no listener of everything.
TEST(DocumentChanges, ATreeListenerHearsOnlyTheTree) {
    TDocumentChanges changes;
    TObj part(nullptr, "p", okImage);
    TValData cell;
    TChangeLog tree, all;
    changes.AddListener(&tree, TListenTo::Tree);
    EXPECT_TRUE(changes.HasListeners());
    EXPECT_FALSE(changes.HasListenersOfEverything());
    auto tell = [&] {
        changes.PartChanged(&part, svX, nullptr);
        changes.CellWritten(&cell, &part, TCellWrite::Value);
        changes.InputSeen(&part, svMouseClick, 5);
        changes.BoardDrawingChanged(1, 2, 3, 4);
        changes.RunTicked();
        changes.PartAdded(&part);
        changes.PartRenamed(&part, "old");
        changes.PagesMoved(&part, 0, 1);
        changes.PartRemoved(&part, nullptr);
    };
    const std::vector<std::string> treeLines{"added p", "renamed old p", "pages p 0 1", "removed p -"};
    tell();
    EXPECT_EQ(tree.Lines, treeLines);
    tree.Lines.clear();
    changes.AddListener(&all);
    changes.AddListener(&tree); // already there: stays a listener of the tree
    EXPECT_TRUE(changes.HasListenersOfEverything());
    tell();
    EXPECT_EQ(tree.Lines, treeLines);
    EXPECT_EQ(all.Lines.size(), treeLines.size() + 4u); // the log writes no line for a tick
    changes.RemoveListener(&all);
    EXPECT_FALSE(changes.HasListenersOfEverything());
    changes.RemoveListener(&tree);
    EXPECT_FALSE(changes.HasListeners());
}

// Listeners hear in the order they registered; a listener that adds or removes listeners while
// it is told something changes who hears the next notifications, not the one under way, except
// that a removed listener hears nothing more at once.
TEST(DocumentChanges, ListenersComeAndGoDuringADelivery) {
    TDocumentChanges changes;
    std::vector<std::string> log;
    Named a("a", &log), b("b", &log), c("c", &log), late("late", &log);
    TObj one(nullptr, "x", okImage), two(nullptr, "y", okImage), three(nullptr, "z", okImage);
    for (Named* l : {&a, &b, &c}) changes.AddListener(l);

    // a removes c and adds late during the first delivery, then removes itself on the second.
    a.After = [&](TObj* part) {
        if (part == &one) {
            changes.RemoveListener(&c);
            changes.AddListener(&late);
        } else if (part == &two) {
            changes.RemoveListener(&a);
        }
    };
    changes.PartAdded(&one);
    EXPECT_EQ(log, (std::vector<std::string>{"a x", "b x"}));
    log.clear();
    changes.PartAdded(&two);
    EXPECT_EQ(log, (std::vector<std::string>{"a y", "b y", "late y"}));
    log.clear();
    changes.PartAdded(&three);
    EXPECT_EQ(log, (std::vector<std::string>{"b z", "late z"}));

    // A listener that reports while it is told something: the nested notification reaches every
    // listener, and a listener removed inside it hears no more of the outer one.
    log.clear();
    bool nested = false;
    b.After = [&](TObj* part) {
        if (part == &one && !nested) {
            nested = true;
            changes.RemoveListener(&late);
            changes.PartAdded(&two);
        }
    };
    changes.AddListener(&c);
    changes.PartAdded(&one);
    EXPECT_EQ(log, (std::vector<std::string>{"b x", "b y", "c y", "c x"}));
    log.clear();
    changes.PartAdded(&three);
    EXPECT_EQ(log, (std::vector<std::string>{"b z", "c z"}));
    changes.RemoveListener(&b);
    changes.RemoveListener(&c);
    EXPECT_FALSE(changes.HasListeners());
}

// What the model reports on the open document's stream, once per change: a published property
// (with the part that caused it), a page exchange, a rename and a removal. A listener that only
// cares for some notifications overrides only those.
TEST_F(EditTest, TheModelReportsEachChangeOnce) {
    TObj root(nullptr, "Doc", okDraw);
    TObj* ball = new TObj(&root, "Ball", okTable);
    TObj* cause = new TObj(&root, "Cause", okTable);
    GivePages(ball, 3);
    TChangeLog log;
    log.Start();
    struct {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> lines;
    } cases[] = {
        {"property", [&] { ball->PosX = 4; TObj::PublishPosX(ball, cause); }, {"changed Ball 2 Cause"}},
        {"page name", [&] { TObj::PublishPageName(ball, nullptr); }, {"changed Ball 15 -"}},
        {"pages", [&] { TObj::ExchangePages(ball, 0, 2); }, {"pages Ball 0 2"}},
        {"rename", [&] { ASSERT_EQ(TObj::Rename(ball, "Ring", true), 0); }, {"renamed Ball Ring"}},
        {"same name", [&] { ASSERT_EQ(TObj::Rename(ball, "Ring", true), 0); }, {}},
        {"removal", [&] { TObj::Remove(cause, -1); }, {"removed Cause -"}},
    };
    for (auto& c : cases) {
        log.Lines.clear();
        c.act();
        EXPECT_EQ(log.Lines, c.lines) << c.what;
    }
    log.Stop();
    log.Lines.clear();
    ball->PosX = 5;
    TObj::PublishPosX(ball, nullptr);
    EXPECT_TRUE(log.Lines.empty());
}

} // namespace
