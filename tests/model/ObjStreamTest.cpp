// The part-tree stream "/": write and read back, hand-built streams of the three layouts, the
// opening sequence by version, name repair and damaged streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "StoreTestUtil.h"
#include "FakeKind.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/ObjStream.h"
#include "model/PFile.h"
#include "model/ScriptEngine.h"
#include "model/StoreMsg.h"
#include "model/VFile.h"
#include "tests/model/ChangeLog.h"
#include "tests/model/PartStreamBytes.h"

using namespace pstest;

namespace {

// Numbers parts, connectors and own cells in pre-order as the savers do; returns the count.
int32_t Number(TObj* p, int32_t n) {
    // The ids run part first, then its connectors, its own cells and last its children's subtrees.
    // A part with one connector, one own cell and one leaf child gets 0, 1, 2 and 3, and the count
    // is 4.
    int32_t first = n;
    p->ObjId = n++;
    for (TConnector* c : p->Connectors) c->Id = n++;
    // Table rows come in pairs: the first holds the name and flags, the second the holder. Testing
    // k + 1 keeps a lone last row from being read past the end. A cell that belongs to another
    // part is skipped, because its owner numbers it.
    for (size_t k = 0; k + 1 < p->ValTable.size(); k += 2)
        if (IsOwnVariableEntry(p->ValTable[k].Flags) && p->ValTable[k + 1].Holder)
            static_cast<TValData*>(p->ValTable[k + 1].Holder)->Scratch = n++;
    // Each call returns the size of its subtree, so adding it moves n to the first free id for the
    // next sibling.
    for (TObj* c : p->Children) n += Number(c, n);
    return n - first;
}

// Writes the tree of root into its container's "/".
void WriteTree(TObj* root) {
    // All ids must be set before the first record is written, since a record can refer to a part,
    // cell or connector further on. The total goes in front because the reader sizes its id table
    // by it.
    int32_t count = Number(root, 0);
    TVFile f(root->Container, "/");
    f.Clear();
    f.WriteInt(count);
    EXPECT_EQ(TObj::WriteObj(root, &f), 1);
}

// Records what the opening sequence asks of the script engine (the compiler and the nets).
struct RecordingEngine : TScriptEngine {
    // Calls are kept as plain text in the order they arrive, so a test can compare the whole
    // opening sequence with one list.
    std::vector<std::string> Calls;
    std::vector<bool> Suspends; // LinksSuspended at each build of the tree
    std::function<void(TObj*)> OnBuildTree; // e.g. declares variables as a build would
    void BuildTree(TObj* p, bool run) override {
        Suspends.push_back(LinksSuspended);
        Calls.push_back("buildtree " + p->Name + (run ? " run" : ""));
        // Runs after the call is recorded and lets a test change the tree in the middle of
        // opening, as a real build would by declaring variables.
        if (OnBuildTree) OnBuildTree(p);
    }
    void BuildObj(TObj* p, bool run) override { Calls.push_back("buildobj " + p->Name + (run ? " run" : "")); }
    void ConvertOldSysVarNames(TObj*) override { Calls.push_back("sysvar"); }
    void ConvertOldGetSyntax(TObj*) override { Calls.push_back("get"); }
    int ConvertOldStrPlus(TObj*, bool ask) override {
        Calls.push_back(ask ? "strplus ask" : "strplus");
        return 1;
    }
    // Automatic linking, with the variable the connector is bound to by then.
    void AutoLink(TConnector* c, std::vector<TEquationData*>* pending) override {
        // The binding is read at the moment of the call. A line such as "link Kid bound speed"
        // therefore proves that the connector was bound before it was linked.
        Calls.push_back("link " + c->Owner->Name + (pending ? " with list" : "") +
                        (c->IsBound() ? " bound " + c->ValueName() : ""));
    }
};

struct HooksGuard {
    RecordingEngine H;
    // The engine is installed for the lifetime of the guard and removed in the destructor, also
    // when a failed ASSERT leaves the test early. Declare the guard before the document, so that
    // the document is destroyed while the engine still exists.
    HooksGuard() { InstallScriptEngine(&H); }
    ~HooksGuard() { InstallScriptEngine(nullptr); }
};

class ObjStreamTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Messages are collected instead of shown, which lets the tests tell failures that inform
        // the user from silent ones. The handler captures this fixture, and returning true reports
        // the message as handled.
        SetStoreMsgHandler([this](TStoreMsgKind kind, const std::string& text) {
            Shown.push_back({kind, text});
            return true;
        });
    }
    std::vector<std::pair<TStoreMsgKind, std::string>> Shown;
};

TValData* NumberCell(TObj* owner, const std::vector<double>& values) {
    auto* c = new TValData();
    c->Owner = owner;
    // The type comes first, then the number of dimensions, then their sizes, and the elements
    // last, since an element can be stored only once the cell has its type and room.
    c->ConvertType(vtDouble);
    c->SetDimensionCount(1);
    c->SetDimensions(int32_t(values.size()), 0, 0, 0);
    for (size_t k = 0; k < values.size(); ++k) c->SetDouble(int32_t(k), values[k]);
    return c;
}

void AddEntry(TObj* p, const std::string& name, uint32_t flags, const std::string& second, void* holder) {
    // One entry takes two rows: the name and flags, then the second name and the holder. The
    // holder of entry k is therefore found at row 2k + 1.
    p->ValTable.push_back({name, flags, nullptr});
    p->ValTable.push_back({second, 0, holder});
}

constexpr uint32_t kOwn = 0x00100000;       // own variable
constexpr uint32_t kOtherVar = 0x00200000;  // another part's variable
constexpr uint32_t kPropX = 0x00200200;     // @x of another part

// Minimal valid description: a root "Doc" with one page.
RecSpec RootSpec() {
    RecSpec r;
    r.Name = "Doc";
    r.Root = true;
    return r;
}

const std::string kReadError = "部品が正しく読み込めません。";

} // namespace

// ---------------------------------------------------------------------------------------------
// Write and read back.

TEST_F(ObjStreamTest, TreeWrittenAndReadBackKeepsEveryField) {
    std::string path = Path("doc.zen");
    {
        // The written tree lives in its own block, so it is gone before the file is opened and
        // nothing read back can point into it.
        TObj root(nullptr, "Doc", okImage);
        root.Memo = "memo\r\nline";
        root.Text = "テキスト";
        root.ScriptSource = "x = 1;";
        root.HeaderWord = 0xBEEF;
        root.Lock = true;
        root.Clip = true;
        root.Width = 640;
        root.Height = 480;
        root.PosX = 1.25;
        root.PosY = -2.5;
        root.DrawRate = -7; // stored as int16, read back sign-extended
        root.KindState = 2;
        root.MagX = 1.5;
        root.MagY = -0.75;
        root.Angle = 0.3;
        root.Settings.DispAnim = 1;
        root.Settings.SetMouseMode(4);
        root.Settings.AnimCount = 7;
        root.Settings.MouseJumpPage = -3;
        root.Settings.PageTime = 1234;
        root.Settings.EffectWord = 0x00040210;
        root.Settings.AnimPos = 0.5;
        root.Pages.push_back(TPage{"second", nullptr});
        root.PagePos = 1.5;
        // Both lists run parallel to the pages, one element for each of the two. Lists of another
        // length would be adjusted on the way and not come back as they are here.
        root.PageTimes = {100, -1};
        root.EffectWords = {0x10, 0x020304};

        TObj* b = new TObj(&root, "b", okText);
        TObj* a = new TObj(&root, "", okNone); // a group with its own page
        a->Name = "a";
        a->Pages.resize(1);
        // Writing a's name into the field leaves the children in order of creation, b before a.
        // The sort puts a first, and the checks after reading expect that order.
        TObj::SortChildren(&root);
        TObj* c = new TObj(a, "c", okDraw);
        c->Local = true;
        ASSERT_EQ(root.Children.size(), 2u);

        // Connectors: one on a linked to one on b (links on both sides).
        auto* ca = new TConnector();
        ca->Owner = a;
        ca->LocalX = 3;
        ca->LocalY = 4;
        ca->Mode = 1;
        ca->Radius = 9;
        ca->ValueIndex = 0;
        auto* cb = new TConnector();
        cb->Owner = b;
        cb->LocalX = -1;
        // Each side keeps its own list, and both are written. The links must be paired by hand
        // here because no linking code runs on these connectors.
        ca->Links = new std::vector<TConnector*>{cb};
        cb->Links = new std::vector<TConnector*>{ca};
        a->Connectors.push_back(ca);
        b->Connectors.push_back(cb);

        // Values: the root's own array (listened to by c), b's own cell read by the root,
        // a property entry naming a, and an entry without object.
        TValData* rootCell = NumberCell(&root, {1.5, 2.5, 3.5});
        // The cell remembers c and code offset 12 as a listener. c is stored after the root's
        // table, so the reader has to resolve this id once the whole tree is known.
        rootCell->Listeners.push_back({c, 12});
        // One cell reached through two tables. Just b's entry is marked as own, so the cell is
        // stored once with b, and the root's entry must come back as a pointer to that same cell.
        TValData* bCell = NumberCell(b, {42});
        AddEntry(&root, "arr", kOwn, "", rootCell);
        AddEntry(&root, "v", kOtherVar, "b", bCell);
        AddEntry(&root, "x", kPropX, "a", a);
        // An entry with no holder still has to keep its name and flags through the file and return
        // with a null holder.
        AddEntry(&root, "gone", kOtherVar, "zz", nullptr);
        AddEntry(b, "v", kOwn, "", bCell);

        root.CodeWords = {1, 2, 3, -4};
        root.DoubleConsts = {0.125, -9e300};
        root.StringConsts = {"", "abc", "日本"};
        auto* eq = new TEquationData(&root);
        eq->CodeOffset = 8;
        eq->Refs = {0, 0x01000002};
        eq->AllocValues(3);
        // The first two values are left as allocated. Setting the last one shows that the full
        // count of three is stored.
        eq->Values[2] = 7.5;
        root.Equations.push_back(eq);
        root.EventTable.push_back({27, c, 4});
        // A code offset of -1 means the event has no code. The entry must still survive the round
        // trip and not be dropped.
        root.EventTable.push_back({2, a, -1});

        // Pages: a on page 0 and page 1, b on page 1.
        root.Pages[0].Entries->clear();
        root.Pages[0].Entries->push_back(std::make_unique<TPageEntry>(TPageEntry{a, 200, 1, 2, 3, 4, 5, 0}));
        root.Pages[1].Entries = std::make_unique<TPageEntryList>();
        root.Pages[1].Entries->push_back(std::make_unique<TPageEntry>(TPageEntry{b, 10, -1, -2, 0.5, 0.25, 1, 0}));
        root.Pages[1].Entries->push_back(std::make_unique<TPageEntry>(TPageEntry{a, 255, 9, 8, 1, 1, 0, 0}));
        root.MsgList.push_back({"** ｴﾗｰ ** Doc/b", b});
        root.MsgList.push_back({"second", &root});

        HooksGuard hooks;
        c->ChangeFlags = kAllChanged; // icon stale: its cached icon is dropped
        const std::string icon = TObj::GetPathName(c) + "!Icon";
        // Gives c's icon stream some content, so that its size of 0 after writing shows the writer
        // emptied it and not that it was never there.
        TVFile(root.Container, icon).WriteInt(5);
        WriteTree(&root);
        // Writing has side effects on the live tree: every part loses its change flags and has the
        // top two bits of MouseDragModes set. In older files those bits tell the reader which
        // settings still need converting.
        for (TObj* p : {&root, a, b, c}) {
            EXPECT_EQ(p->ChangeFlags, 0) << p->Name;
            EXPECT_EQ(p->Settings.MouseDragModes & 0xC0, 0xC0) << p->Name;
        }
        EXPECT_EQ(TVFile(root.Container, icon).Size(), 0);
        ASSERT_EQ(SaveContainer(*root.Container, path, true, 0, 0), 0);
    }

    HooksGuard hooks;
    TObj doc(path);
    ASSERT_EQ(doc.Kind, okImage);
    ASSERT_NE(doc.Container, nullptr);
    EXPECT_TRUE(Shown.empty());
    // Version 970: nothing is built here, links are suspended only during the read.
    EXPECT_TRUE(hooks.H.Calls.empty());
    EXPECT_FALSE(LinksSuspended);

    EXPECT_EQ(doc.Name, "Doc");
    EXPECT_EQ(doc.Root, &doc);
    EXPECT_EQ(doc.Memo, "memo\r\nline");
    EXPECT_EQ(doc.Text, "テキスト");
    EXPECT_EQ(doc.ScriptSource, "x = 1;");
    EXPECT_EQ(doc.HeaderWord, 0xBEEF);
    EXPECT_TRUE(doc.Lock);
    EXPECT_FALSE(doc.Local);
    EXPECT_TRUE(doc.Clip);
    EXPECT_EQ(doc.Width, 640);
    EXPECT_EQ(doc.Height, 480);
    EXPECT_EQ(doc.PosX, 1.25);
    EXPECT_EQ(doc.PosY, -2.5);
    EXPECT_EQ(doc.DrawRate, -7);
    EXPECT_EQ(doc.KindState, 2);
    EXPECT_EQ(doc.MagX, 1.5);
    EXPECT_EQ(doc.MagY, -0.75);
    EXPECT_EQ(doc.Angle, 0.3);
    EXPECT_EQ(doc.PagePos, 1.5);
    // The floor of the page position 1.5.
    EXPECT_EQ(doc.PageIndex, 1);
    EXPECT_EQ(doc.LinkFlags, 0);
    EXPECT_EQ(doc.ChangeFlags, 0);
    EXPECT_EQ(doc.Settings.DispAnim, 1);
    EXPECT_EQ(doc.Settings.MouseMode(), 4);
    // The 4 a new part starts with plus 0xC0 added by the writer.
    EXPECT_EQ(doc.Settings.MouseDragModes, 0xC4);
    EXPECT_EQ(doc.Settings.AnimCount, 7);
    EXPECT_EQ(doc.Settings.MouseJumpPage, -3);
    EXPECT_EQ(doc.Settings.PageTime, 1234);
    EXPECT_EQ(doc.Settings.EffectWord, 0x00040210u);
    EXPECT_EQ(doc.Settings.AnimPos, 0.5);
    EXPECT_EQ(doc.Settings.TargetPage, -1.0);
    EXPECT_EQ(doc.PageTimes, (std::vector<int32_t>{100, -1}));
    EXPECT_EQ(doc.EffectWords, (std::vector<uint32_t>{0x10, 0x020304}));
    EXPECT_EQ(doc.CodeWords, (std::vector<int32_t>{1, 2, 3, -4}));
    EXPECT_EQ(doc.DoubleConsts, (std::vector<double>{0.125, -9e300}));
    EXPECT_EQ(doc.StringConsts, (std::vector<std::string>{"", "abc", "日本"}));
    ASSERT_EQ(doc.Equations.size(), 1u);
    EXPECT_EQ(doc.Equations[0]->Owner, &doc);
    EXPECT_EQ(doc.Equations[0]->CodeOffset, 8);
    EXPECT_EQ(doc.Equations[0]->Refs, (std::vector<int32_t>{0, 0x01000002}));
    ASSERT_EQ(doc.Equations[0]->ValueCount, 3);
    EXPECT_EQ(doc.Equations[0]->Values[2], 7.5);

    // Children in the stored order, with their subtrees.
    ASSERT_EQ(doc.Children.size(), 2u);
    TObj* a = doc.Children[0];
    TObj* b = doc.Children[1];
    EXPECT_EQ(a->Name, "a");
    EXPECT_EQ(b->Name, "b");
    EXPECT_EQ(a->Kind, okNone);
    EXPECT_EQ(b->Kind, okText);
    EXPECT_EQ(a->Parent, &doc);
    EXPECT_EQ(b->Root, &doc);
    ASSERT_EQ(a->Children.size(), 1u);
    TObj* c = a->Children[0];
    EXPECT_EQ(c->Name, "c");
    EXPECT_EQ(c->Kind, okDraw);
    EXPECT_TRUE(c->Local);
    EXPECT_EQ(c->Parent, a);
    EXPECT_EQ(c->Root, &doc);
    EXPECT_TRUE(c->Children.empty());

    // Connectors link to each other, by object.
    ASSERT_EQ(a->Connectors.size(), 1u);
    ASSERT_EQ(b->Connectors.size(), 1u);
    TConnector* ca = a->Connectors[0];
    TConnector* cb = b->Connectors[0];
    EXPECT_EQ(ca->Owner, a);
    EXPECT_EQ(ca->LocalX, 3);
    EXPECT_EQ(ca->Radius, 9);
    EXPECT_EQ(ca->Mode, 1);
    EXPECT_EQ(ca->ValueIndex, 0);
    ASSERT_NE(ca->Links, nullptr);
    ASSERT_NE(cb->Links, nullptr);
    // Compared as pointers: the lists must hold the connectors of the new tree, each naming the
    // other.
    EXPECT_EQ(*ca->Links, (std::vector<TConnector*>{cb}));
    EXPECT_EQ(*cb->Links, (std::vector<TConnector*>{ca}));

    // Value table: own cell with its listener, a shared cell, a part, no object.
    ASSERT_EQ(doc.ValTable.size(), 8u);
    auto* rootCell = static_cast<TValData*>(doc.ValTable[1].Holder);
    ASSERT_NE(rootCell, nullptr);
    EXPECT_EQ(doc.ValTable[0].Text, "arr");
    EXPECT_EQ(doc.ValTable[0].Flags, kOwn);
    EXPECT_EQ(rootCell->Owner, &doc);
    EXPECT_EQ(rootCell->Count, 3);
    EXPECT_EQ(rootCell->GetDouble(2), 3.5);
    ASSERT_EQ(rootCell->Listeners.size(), 1u);
    EXPECT_EQ(rootCell->Listeners[0].Part, c);
    EXPECT_EQ(rootCell->Listeners[0].CodeOffset, 12);
    ASSERT_EQ(b->ValTable.size(), 2u);
    EXPECT_EQ(doc.ValTable[3].Holder, b->ValTable[1].Holder); // one cell, owned by b
    EXPECT_EQ(doc.ValTable[3].Text, "b");
    EXPECT_EQ(static_cast<TValData*>(b->ValTable[1].Holder)->GetDouble(0), 42);
    EXPECT_EQ(doc.ValTable[5].Holder, a);
    EXPECT_EQ(doc.ValTable[6].Text, "gone");
    EXPECT_EQ(doc.ValTable[7].Holder, nullptr);

    ASSERT_EQ(doc.EventTable.size(), 2u);
    EXPECT_EQ(doc.EventTable[0].EventId, 27);
    EXPECT_EQ(doc.EventTable[0].Part, c);
    EXPECT_EQ(doc.EventTable[0].CodeOffset, 4);
    EXPECT_EQ(doc.EventTable[1].Part, a);
    EXPECT_EQ(doc.EventTable[1].CodeOffset, -1);

    // Pages with their entries.
    ASSERT_EQ(doc.Pages.size(), 2u);
    EXPECT_EQ(doc.Pages[1].Name, "second");
    ASSERT_NE(doc.Pages[0].Entries, nullptr);
    ASSERT_EQ(doc.Pages[0].Entries->size(), 1u);
    const TPageEntry& e0 = *doc.Pages[0].Entries->at(0);
    EXPECT_EQ(e0.Child, a);
    EXPECT_EQ(e0.DrawRate, 200);
    EXPECT_EQ(e0.PosX, 1);
    EXPECT_EQ(e0.Angle, 5);
    ASSERT_EQ(doc.Pages[1].Entries->size(), 2u);
    EXPECT_EQ(doc.Pages[1].Entries->at(0)->Child, b);
    EXPECT_EQ(doc.Pages[1].Entries->at(0)->MagY, 0.25);
    EXPECT_EQ(doc.Pages[1].Entries->at(1)->Child, a);
    ASSERT_EQ(a->Pages.size(), 1u);
    ASSERT_NE(a->Pages[0].Entries, nullptr);
    EXPECT_EQ(a->Pages[0].Entries->at(0)->Child, c);
    EXPECT_EQ(b->Pages[0].Entries, nullptr); // a page without entries has no list

    // Messages with their parts.
    ASSERT_EQ(doc.MsgList.size(), 2u);
    EXPECT_EQ(doc.MsgList[0].Text, "** ｴﾗｰ ** Doc/b");
    EXPECT_EQ(doc.MsgList[0].Obj, b);
    EXPECT_EQ(doc.MsgList[1].Obj, &doc);
}

TEST_F(ObjStreamTest, ExportFormIsBigEndianWithShortHeaderAndNoMessages) {
    TObj root(nullptr, "A", okImage);
    root.Width = 0x01020304;
    root.MsgList.push_back({"m", &root});
    TVFile f(root.Container, "/x");
    // A global switch that changes the form of whatever is written while it is set, so it is put
    // back to 0 straight after this one call.
    ExportMode = 1;
    TObj::WriteObj(&root, &f);
    ExportMode = 0;
    std::vector<uint8_t> got(size_t(f.Size()));
    f.Seek(0);
    f.Read(got.data(), int32_t(got.size()));
    // Name (2 + 1), memo (2), header (99), text (2), script (2), settings (48), list flags (4),
    // one page: name (2) and entry count (4); no messages.
    ASSERT_EQ(got.size(), 3u + 2 + 99 + 2 + 2 + 48 + 4 + 6);
    EXPECT_EQ(got[0], 0);
    EXPECT_EQ(got[1], 1);
    EXPECT_EQ(got[2], 'A');
    EXPECT_EQ(got[5], okImage);
    const uint8_t width[4] = {1, 2, 3, 4};
    // The header starts at offset 5, after the name and memo, and the width follows one kind byte
    // and four more bytes. The bytes 1, 2, 3, 4 in this order can come from a big-endian write
    // only.
    EXPECT_EQ(std::memcmp(&got[5 + 1 + 4], width, 4), 0);
    // The settings block field by field: PageTime 500 big-endian at offset 16 of the block.
    size_t block = 5 + 99 + 2 + 2;
    EXPECT_EQ(got[block + 6], 0xC4);
    // 500 is 0x01F4. As a big-endian 32-bit number at offset 16 its two low bytes fall on offsets
    // 18 and 19.
    EXPECT_EQ(got[block + 18], 0x01);
    EXPECT_EQ(got[block + 19], 0xF4);
}

TEST_F(ObjStreamTest, KindDataIsCreatedFlushedAndLoadedAsEachKindNeeds) {
    struct Log {
        std::vector<std::string> Lines;
    };
    // Static because the local struct Logged below uses it, and a local class may not use
    // automatic variables of the function around it. It is emptied at the start since it keeps its
    // contents between runs.
    static Log log;
    log.Lines.clear();
    struct Logged : TKindData, TKindExe {
        explicit Logged(TObj* p) : TKindData(p, p->Kind) {
            // The pages are named "pg" before saving, so the name works as a marker: a constructor
            // that sees it runs after the part's pages were read, otherwise the line says early.
            log.Lines.push_back("create " + p->Name +
                                (p->Pages.empty() || p->Pages[0].Name != "pg" ? " early" : " late"));
        }
        void Save() override { log.Lines.push_back("save " + Owner->Name); }
        void Load(const ObjIdTable* ids, int flag) override {
            log.Lines.push_back("load " + Owner->Name + " " + std::to_string(flag) + (ids ? " ids" : ""));
        }
        // Launcher parts answer as launchers: their picture is committed by the writer.
        TKindExe* AsExe() override { return Kind() == okExe ? this : nullptr; }
        void DropPixelCache() override { log.Lines.push_back("drop " + Owner->Name); }
        void CommitWorkImg() override { log.Lines.push_back("commit " + Owner->Name); }
    };
    const int kinds[] = {okDraw, okRec, okText, okSound, okExe, okConnect};
    // The registrations are held for the whole test and declared before either tree, so the
    // factory is in place for writing and reading, and the parts are gone before it is withdrawn.
    std::vector<std::unique_ptr<TScopedKind>> registered;
    for (int k : kinds)
        registered.push_back(std::make_unique<TScopedKind>(k, MakeFake<Logged>));

    std::string path = Path("kinds.zen");
    {
        TObj root(nullptr, "Doc", okImage);
        for (int k : kinds) {
            TObj* p = new TObj(&root, "k" + std::to_string(k), uint8_t(k));
            for (TPage& pg : p->Pages) pg.Name = "pg";
        }
        TObj* local = new TObj(&root, "k4local", okDraw);
        local->Local = true;
        local->Pages[0].Name = "pg";
        // Drops the create lines from building the tree, which leaves just what the writer causes.
        log.Lines.clear();
        WriteTree(&root);
        std::vector<std::string> flushed = log.Lines;
        // Sorted so that the check depends on which calls happen and not on the order of the
        // parts. The comparison is by text, which puts k10 and k13 ahead of k4.
        std::sort(flushed.begin(), flushed.end());
        // Every kind is asked before its record is written (the default of the record save is
        // Save; what a launcher commits is its own business).
        EXPECT_EQ(flushed, (std::vector<std::string>{"save k10", "save k13", "save k4", "save k4local", "save k6",
                                                     "save k7", "save k9"}));
        ASSERT_EQ(SaveContainer(*root.Container, path, true, 0, 0), 0);
    }
    log.Lines.clear();
    {
        TObj doc(path);
        ASSERT_EQ(doc.Kind, okImage);
        EXPECT_EQ(doc.Children.size(), 7u);
    }
    std::vector<std::string> lines = log.Lines;
    std::sort(lines.begin(), lines.end());
    // Texts get their data before their pages are read, the others after; every kind loads
    // after its record (a figure inside another part decides itself to do nothing).
    EXPECT_EQ(lines, (std::vector<std::string>{"create k10 late", "create k13 late", "create k4 late",
                                               "create k4local late", "create k6 late", "create k7 early",
                                               "create k9 late", "load k10 1 ids", "load k13 1 ids", "load k4 1 ids",
                                               "load k4local 1 ids", "load k6 1 ids", "load k7 1 ids",
                                               "load k9 1 ids"}));
}

// ---------------------------------------------------------------------------------------------
// Opening and its failures.

TEST_F(ObjStreamTest, UnopenableFileOrEmptyTreeGivesKindZeroWithoutContainer) {
    {
        TObj doc(Path("missing.zen"));
        EXPECT_EQ(doc.Kind, 0);
        EXPECT_EQ(doc.Container, nullptr);
    }
    std::string path = Path("empty.zen");
    // A well-formed container that has some stream but no "/". It opens as a file, and the
    // document must still end with kind 0 and no container.
    WriteAll(path, BuildContainer(FamilyMagic(970), {{"Other", {1, 2, 3}}}));
    HooksGuard hooks;
    TObj doc(path);
    EXPECT_EQ(doc.Kind, 0);
    EXPECT_EQ(doc.Container, nullptr);
    EXPECT_TRUE(doc.Children.empty());
    EXPECT_FALSE(LinksSuspended);
}

TEST_F(ObjStreamTest, HandBuiltCurrentStreamOpensFromFile) {
    RecSpec root = RootSpec();
    root.Kind = okImage;
    RecSpec child;
    child.Name = "Ball";
    child.Kind = okDraw;
    child.Pages = {PageSpec{"p0", {}}, PageSpec{"p1", {}}};
    child.PagePos = 1.25;
    // The cell has id 2, after the root's 0 and the child's 1, which is why the stream below is
    // built with an object count of 3.
    child.Vals.push_back({"v", kOwn, "", 2, CellBody(6.5)});
    root.Children.push_back({1, child});
    // The fields are child id, draw rate, x, y, the two scales, the angle and the child's page
    // position. 1.5 lies within the child's two pages, so it comes back unchanged.
    root.Pages[0].Entries.push_back({1, 128, 10, 20, 2, 3, 0.5, 1.5});
    root.Msgs.push_back({"note", 1});
    std::string path = Path("hand.zen");
    WriteAll(path, BuildContainer(FamilyMagic(970), {{"/", BuildStream(3, root)}}));
    TObj doc(path);
    ASSERT_EQ(doc.Kind, okImage);
    ASSERT_EQ(doc.Children.size(), 1u);
    TObj* ball = doc.Children[0];
    EXPECT_EQ(ball->Name, "Ball");
    EXPECT_EQ(ball->PageIndex, 1);
    EXPECT_EQ(ball->Pages[1].Name, "p1");
    EXPECT_EQ(static_cast<TValData*>(ball->ValTable[1].Holder)->GetDouble(0), 6.5);
    const TPageEntry& e = *doc.Pages[0].Entries->at(0);
    EXPECT_EQ(e.Child, ball);
    EXPECT_EQ(e.DrawRate, 128);
    EXPECT_EQ(e.PosY, 20);
    EXPECT_EQ(e.ChildPagePos, 1.5);
    ASSERT_EQ(doc.MsgList.size(), 1u);
    EXPECT_EQ(doc.MsgList[0].Obj, ball);
}

TEST_F(ObjStreamTest, RejectedNamesAndPagePositionsShowTheReadErrorNamingTheRoot) {
    struct Case {
        const char* what;
        void (*edit)(RecSpec& child);
    };
    // A page position p must satisfy 0 <= p < page count. With the single default page, 1.0 is
    // already out, and NaN fails because it is in no range. With no pages at all, no position can
    // be valid.
    const Case cases[] = {
        {"name with *", [](RecSpec& c) { c.Name = "*scratch"; }},
        {"empty name", [](RecSpec& c) { c.Name = ""; }},
        {"page position equal to the page count", [](RecSpec& c) { c.PagePos = 1.0; }},
        {"negative page position", [](RecSpec& c) { c.PagePos = -0.5; }},
        {"page position not a number", [](RecSpec& c) { c.PagePos = std::nan(""); }},
        {"no pages", [](RecSpec& c) { c.Pages.clear(); }},
    };
    for (const Case& k : cases) {
        Shown.clear();
        RecSpec root = RootSpec();
        RecSpec child;
        child.Name = "kid";
        k.edit(child);
        root.Children.push_back({1, child});
        auto doc = OpenStreamBytes(970, BuildStream(2, root));
        EXPECT_EQ(doc->Kind, 0) << k.what;
        EXPECT_EQ(doc->Container, nullptr) << k.what;
        EXPECT_TRUE(doc->Children.empty()) << k.what;
        ASSERT_EQ(Shown.size(), 1u) << k.what;
        EXPECT_EQ(Shown[0].first, TStoreMsgKind::Error);
        // The text names the root, not the faulty child "kid", after a carriage return. There is
        // one message per failed opening, although the child may sit deep in the tree.
        EXPECT_EQ(Shown[0].second, kReadError + "\r\"Doc\"") << k.what;
    }
}

TEST_F(ObjStreamTest, DamagedIdsAndCountsFailWithoutMessage) {
    struct Case {
        const char* what;
        int32_t count;
        void (*edit)(RecSpec& root);
    };
    // Ids must lie between 0 and count - 1, and each one must end up as exactly one object of the
    // expected type. With a count of 1, only id 0 exists, so a triple naming 5 fails. Unlike a
    // refused name or page position, these cases end without a message.
    const Case cases[] = {
        {"object count zero", 0, [](RecSpec&) {}},
        {"object count beyond the stream", 1 << 30, [](RecSpec&) {}},
        {"event triple with id -1", 1, [](RecSpec& r) { r.EventInts = {27, -1, 0}; }},
        {"event triple beyond the table", 1, [](RecSpec& r) { r.EventInts = {27, 5, 0}; }},
        {"event ints not in triples", 1, [](RecSpec& r) { r.EventInts = {27, 0}; }},
        {"more than 10000 connectors", 1, [](RecSpec& r) { r.ConnCountOverride = 10001; }},
        {"child id outside the table", 2, [](RecSpec& r) { r.Children.push_back({7, RecSpec{}}); }},
        {"child id of the root", 2, [](RecSpec& r) { r.Children.push_back({0, RecSpec{}}); }},
        {"two children under one id", 2,
         [](RecSpec& r) {
             // Both children claim id 1 but have different names, so the shared id is the cause of
             // the refusal and not the name.
             r.Children.push_back({1, RecSpec{}});
             RecSpec c;
             c.Name = "Q";
             r.Children.push_back({1, c});
         }},
        {"page entry naming no child", 2,
         [](RecSpec& r) { r.Pages[0].Entries.push_back({1}); }},
        {"page entry naming the part itself", 1, [](RecSpec& r) { r.Pages[0].Entries.push_back({0}); }},
        {"page entry naming a grandchild", 3,
         [](RecSpec& r) {
             // c is 1 and g is 2, both valid and both read. The entry is refused because a page
             // may place only direct children of its own part.
             RecSpec c, g;
             g.Name = "g";
             c.Name = "c";
             c.Children.push_back({2, g});
             r.Children.push_back({1, c});
             r.Pages[0].Entries.push_back({2});
         }},
        {"cell slot taken as a connector", 3,
         [](RecSpec& r) {
             // The connector takes slot 1 and the cell then claims the same number. Using a slot
             // as another type would turn one object's pointer into the other's, so this must
             // count as damage.
             r.Vals.push_back({"v", kOwn, "", 1, CellBody(1)});
             r.Connectors.push_back({1, ConnectorRecord(0, 0)});
         }},
        {"part slot taken as a cell", 2,
         [](RecSpec& r) {
             r.Children.push_back({1, RecSpec{}});
             r.Vals.push_back({"v", kOwn, "", 1, CellBody(1)});
         }},
        {"one cell owned by two entries", 2,
         [](RecSpec& r) {
             // Two own entries with one id would give the cell two owners, each of which would go
             // on to delete it.
             r.Vals.push_back({"v", kOwn, "", 1, CellBody(1)});
             r.Vals.push_back({"w", kOwn, "", 1, CellBody(2)});
         }},
        {"connector linked to a connector never read", 3,
         [](RecSpec& r) { r.Connectors.push_back({1, ConnectorRecord(0, 0, {2})}); }},
        {"listener never read", 3,
         [](RecSpec& r) { r.EventInts = {2, 2, 0}; }},
        {"reference to a cell no part owns", 3,
         [](RecSpec& r) { r.Vals.push_back({"v", kOtherVar, "x", 1, {}}); }},
        {"odd value-table string count", 1,
         [](RecSpec& r) {
             r.Vals.push_back({"v", kOtherVar, "x", -1, {}});
             r.Code = {0}; // stands in for the missing second string
         }},
    };
    for (const Case& k : cases) {
        Shown.clear();
        RecSpec root = RootSpec();
        k.edit(root);
        Bytes bytes = BuildStream(k.count, root);
        // The builder writes a count that fits its entries, so the finished bytes are patched: one
        // entry has two strings, and the count is made 3.
        if (std::string(k.what) == "odd value-table string count") bytes[4 + 4 + 3 + 4 + 80] = 3;
        auto doc = OpenStreamBytes(970, bytes);
        EXPECT_EQ(doc->Kind, 0) << k.what;
        EXPECT_EQ(doc->Container, nullptr) << k.what;
        // A failure midway must also take back what was already read into the root, not just mark
        // the document as unopened.
        EXPECT_TRUE(doc->Children.empty() && doc->ValTable.empty() && doc->Connectors.empty()) << k.what;
        EXPECT_TRUE(Shown.empty()) << k.what << ": " << (Shown.empty() ? "" : Shown[0].second);
        EXPECT_FALSE(LinksSuspended) << k.what;
    }
}

// A text whose length word gives 0 or at least 0x100000 bytes after masking is the empty text,
// and only the length word is consumed: the record reads on from the next field.
TEST_F(ObjStreamTest, OutOfRangeTextLengthsReadAsEmptyTexts) {
    // 0x00100000 is the first length refused. The same value with 0x40 or 0x80 on top checks the
    // limit together with high bits of the word, and 0x40000000 and 0x80000000 carry no low bits
    // at all.
    const uint32_t words[] = {0x40100000u, 0x4FFFFFFFu, 0x00100000u, 0x3FFFFFFFu, 0x80100000u, 0x40000000u,
                              0x80000000u, 0x70000000u};
    for (uint32_t w : words) {
        RecSpec root = RootSpec();
        // The # marks make each text unique in the stream, so the search below can find its bytes
        // without knowing any offsets.
        root.Memo = "#MEMO#";
        root.Text = "#TEXT#";
        root.Script = "x = 1;";
        RecSpec child;
        child.Name = "c";
        child.Text = "#CHILD#";
        root.Children = {{1, child}};
        root.Pages[0].Name = "#PAGE#";
        root.Pages[0].Entries = {{1}};
        Bytes bytes = BuildStream(2, root);
        // Each marked text loses its bytes and gets the out-of-range length word instead.
        for (const char* mark : {"#MEMO#", "#TEXT#", "#CHILD#", "#PAGE#"}) {
            const std::string m = mark;
            auto at = std::search(bytes.begin(), bytes.end(), m.begin(), m.end());
            ASSERT_NE(at, bytes.end()) << mark;
            // Goes back 4 bytes to take the old length word along with the text. erase returns the
            // place where both stood, and the new word, low byte first, is inserted there.
            at = bytes.erase(at - 4, at + long(m.size()));
            const uint8_t word[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
            bytes.insert(at, word, word + 4);
        }
        auto doc = OpenStreamBytes(970, bytes);
        ASSERT_EQ(doc->Kind, okImage) << std::hex << w;
        EXPECT_TRUE(Shown.empty()) << std::hex << w;
        EXPECT_EQ(doc->Memo, "");
        EXPECT_EQ(doc->Text, "");
        // The script follows two damaged texts. Reading it intact shows that the reader skipped
        // just their length words and stayed in step with the stream.
        EXPECT_EQ(doc->ScriptSource, "x = 1;");
        ASSERT_EQ(doc->Children.size(), 1u);
        EXPECT_EQ(doc->Children[0]->Name, "c");
        EXPECT_EQ(doc->Children[0]->Text, "");
        ASSERT_EQ(doc->Pages.size(), 1u);
        EXPECT_EQ(doc->Pages[0].Name, "");
        ASSERT_TRUE(doc->Pages[0].Entries);
        EXPECT_EQ(doc->Pages[0].Entries->at(0)->Child, doc->Children[0]);
    }
    // A part name that reads as empty is still refused.
    RecSpec root = RootSpec();
    Bytes bytes = BuildStream(1, root);
    // The name comes directly after the 4-byte object count: 4 bytes of length and the three
    // letters of "Doc". They are replaced by the length word 0x40100000, low byte first.
    bytes.erase(bytes.begin() + 4, bytes.begin() + 4 + 4 + 3);
    const uint8_t word[4] = {0, 0, 0x10, 0x40};
    bytes.insert(bytes.begin() + 4, word, word + 4);
    auto doc = OpenStreamBytes(970, bytes);
    EXPECT_EQ(doc->Kind, 0);
    ASSERT_EQ(Shown.size(), 1u);
    // rfind with position 0 tests whether the message starts with the error text. What follows is
    // left open, as the root has no readable name here.
    EXPECT_EQ(Shown[0].second.rfind(kReadError, 0), 0u);
}

TEST_F(ObjStreamTest, ValueEntriesWithoutObjectAndMessagesOfUnknownPartsAreKept) {
    RecSpec root = RootSpec();
    root.Vals.push_back({"ref", kOtherVar, "x", -1, {}});
    // Id 99 lies far outside a table of one object. For a reference this is no damage, unlike for
    // a child or an event: the entry stays and its holder is null.
    root.Vals.push_back({"far", kPropX, "x", 99, {}});
    root.Vals.push_back({"own", kOwn, "", -1, CellBody(3)}); // an own cell without id keeps its body
    // Just the message for id 0 finds a part. Those for 42 and -1 are dropped and do not make the
    // opening fail.
    root.Msgs = {{"kept", 0}, {"dropped", 42}, {"also dropped", -1}};
    auto doc = OpenStreamBytes(970, BuildStream(1, root));
    ASSERT_EQ(doc->Kind, okImage);
    ASSERT_EQ(doc->ValTable.size(), 6u);
    EXPECT_EQ(doc->ValTable[1].Holder, nullptr);
    EXPECT_EQ(doc->ValTable[3].Holder, nullptr);
    ASSERT_NE(doc->ValTable[5].Holder, nullptr);
    EXPECT_EQ(static_cast<TValData*>(doc->ValTable[5].Holder)->GetDouble(0), 3);
    ASSERT_EQ(doc->MsgList.size(), 1u);
    EXPECT_EQ(doc->MsgList[0].Text, "kept");
}

TEST_F(ObjStreamTest, EveryTruncationOfAValidStreamFailsCleanly) {
    RecSpec root = RootSpec();
    RecSpec a, b;
    a.Name = "a";
    b.Name = "b";
    // The ids follow the builder's order: a is 1 with connector 2 and cell 3, b is 4 with
    // connector 5, which makes six objects with the root. The two connectors name each other, and
    // a's event names b before b has been read.
    a.Connectors.push_back({2, ConnectorRecord(1, 1, {5})});
    a.Vals.push_back({"v", kOwn, "", 3, CellBody(1)});
    a.EventInts = {27, 4, 0};
    b.Connectors.push_back({5, ConnectorRecord(2, 2, {2})});
    b.Equations.push_back(B().i32(0).i32(1).i32(0).i32(1).f64(2).b);
    root.Children = {{1, a}, {4, b}};
    root.Pages[0].Entries = {{1}, {4}};
    root.Msgs = {{"m", 4}};
    Bytes full = BuildStream(6, root);
    {
        // The complete stream must open first. Otherwise the failures of the shortened ones would
        // prove nothing.
        auto doc = OpenStreamBytes(970, full);
        ASSERT_EQ(doc->Kind, okImage);
        ASSERT_EQ(doc->Children.size(), 2u);
        EXPECT_EQ(doc->Children[0]->Connectors[0]->Links->at(0), doc->Children[1]->Connectors[0]);
    }
    // Cuts the stream after every possible byte, so the end falls once inside each field. Even a
    // stream lacking just its last byte has to be refused as a whole.
    for (size_t n = 1; n < full.size(); ++n) {
        Bytes cut(full.begin(), full.begin() + long(n));
        auto doc = OpenStreamBytes(970, cut);
        EXPECT_EQ(doc->Kind, 0) << n;
        EXPECT_EQ(doc->Container, nullptr) << n;
    }
}

TEST_F(ObjStreamTest, NestingDeeperThanAnyDocumentIsDamage) {
    // A chain of parts, each the only child of the one before: record k is head(k) + id of
    // k + 1 + record k + 1 + tail. head and tail are cut from a record with one leaf child.
    RecSpec leaf;
    leaf.Name = "n";
    B lb;
    BuildRecord(lb, leaf);
    RecSpec shell = leaf;
    // The shell is the leaf's record with one child inside. Comparing the two sizes gives the
    // place where a child goes, without spelling out the layout here.
    shell.Children.push_back({0, leaf});
    B sb;
    BuildRecord(sb, shell);
    const size_t tailLen = 8; // one page: empty name, no entries
    // Takes from the shell the tail, the child's record and the child's 4-byte id. What remains is
    // everything a part writes ahead of its first child.
    const size_t headLen = sb.b.size() - tailLen - lb.b.size() - 4;
    Bytes head(sb.b.begin(), sb.b.begin() + long(headLen));
    Bytes tail(sb.b.end() - long(tailLen), sb.b.end());
    auto chain = [&](int depth) {
        B o;
        o.i32(depth + 1);
        // Part k opens with the common head and names k + 1 as its child. The leaf's record
        // follows the last head, and then every opened part is closed by one tail. A depth of 2
        // gives three parts: head, 1, head, 2, leaf, tail, tail.
        for (int k = 0; k < depth; ++k) o.raw(head).i32(k + 1);
        o.raw(lb.b);
        for (int k = 0; k < depth; ++k) o.raw(tail);
        o.i32(0); // the root's messages
        return o.b;
    };
    {
        // A modest depth has to open, which shows that the assembled chain is valid and that the
        // refusal below comes from the depth alone.
        auto doc = OpenStreamBytes(970, chain(40));
        ASSERT_EQ(doc->Kind, okImage);
        int depth = 0;
        for (TObj* p = doc.get(); !p->Children.empty(); p = p->Children[0]) ++depth;
        EXPECT_EQ(depth, 40);
    }
    // One level beyond the limit. The reader goes down once per level, so without a bound a
    // crafted depth could exhaust the stack.
    auto doc = OpenStreamBytes(970, chain(kMaxPartDepth + 1));
    EXPECT_EQ(doc->Kind, 0);
    EXPECT_TRUE(doc->Children.empty());
}

// ---------------------------------------------------------------------------------------------
// Name repair and the steps after reading, by version.

TEST_F(ObjStreamTest, LeadingDigitNamesAreRepairedWithTheirStreams) {
    std::string path = Path("digits.zen");
    {
        TObj root(nullptr, "Doc", okImage);
        TObj* a = new TObj(&root, "x", okImage);
        // The part is created under a plain name and then gets the leading digit straight in the
        // field, so the stream holds a name that the reader must repair.
        a->Name = "1abc";
        // Occupies the name that the repair of "1abc" would produce, which forces the repair to
        // look for a free one.
        TObj* b = new TObj(&root, "_1abc", okImage);
        (void)b;
        TObj* g = new TObj(a, "y", okImage);
        g->Name = "2g";
        TVFile(root.Container, "Doc/1abc!0").WriteInt(77);
        // This stream's path contains both faulty names. It has to follow two renames, the
        // parent's and its own, to be found as "_2g!0" under the new parent.
        TVFile(root.Container, "Doc/1abc/2g!0").WriteInt(78);
        WriteTree(&root);
        ASSERT_EQ(SaveContainer(*root.Container, path, true, 0, 0), 0);
    }
    HooksGuard hooks;
    TObj doc(path);
    ASSERT_EQ(doc.Kind, okImage);
    // The container's repair mark must be cleared by the time opening has finished.
    EXPECT_EQ(doc.Container->NameRepair, 0);
    std::vector<std::string> names;
    for (TObj* c : doc.Children) names.push_back(c->Name);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "_1abc");
    // Just the start is checked, because the ending that makes the name unique is not fixed. The
    // real name is taken from names[1] from here on.
    EXPECT_EQ(names[1].substr(0, 6), "_1abc_"); // made unique beside the existing "_1abc"
    TObj* renamed = TObj::FindChild(&doc, names[1]);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->Children[0]->Name, "_2g");
    // The streams moved with the names.
    TVFile s0(doc.Container, "Doc/" + names[1] + "!0");
    EXPECT_EQ(s0.ReadInt(), 77);
    TVFile s1(doc.Container, "Doc/" + names[1] + "/_2g!0");
    EXPECT_EQ(s1.ReadInt(), 78);
    EXPECT_FALSE(doc.Container->HasStream("Doc/1abc!0"));
    // Each renamed part is rebuilt by the rename (its referrers relinked), then built with a
    // first run.
    EXPECT_EQ(hooks.H.Calls, (std::vector<std::string>{"buildtree " + names[1] + " run", "buildobj " + names[1] + " run",
                                                       "buildtree _2g run", "buildobj _2g run"}));
}

TEST_F(ObjStreamTest, StepsAfterReadingFollowTheVersion) {
    RecSpec root = RootSpec();
    RecSpec b, a;
    b.Name = "b";
    a.Name = "a";
    root.Children = {{1, b}, {2, a}};
    Bytes current = BuildStream(3, root);
    // 44 is the size of a page entry in versions 502 to 554, without the child's page position.
    // Version 501 adds that double and needs 52.
    Bytes old = BuildStream(3, root, 44);
    struct Case {
        int version;
        const Bytes* bytes;
        std::vector<std::string> calls;
        bool sorted;
    };
    // The older the file, the more steps run before the tree is built: below 970 a build, from 610
    // down the string conversion, from 609 down the get conversion and sorting as well. The pairs
    // 610/609 and 555/554 sit on either side of a boundary.
    const Case cases[] = {
        {970, &current, {}, false},
        {700, &current, {"buildtree Doc run"}, false},
        {610, &current, {"strplus ask", "buildtree Doc run"}, false},
        {609, &current, {"get", "strplus ask", "buildtree Doc run"}, true},
        {555, &current, {"get", "strplus ask", "buildtree Doc run"}, true},
        {554, &old, {"get", "strplus ask", "buildtree Doc run"}, true},
    };
    for (const Case& k : cases) {
        HooksGuard hooks;
        auto doc = OpenStreamBytes(k.version, *k.bytes);
        ASSERT_EQ(doc->Kind, okImage) << k.version;
        EXPECT_EQ(hooks.H.Calls, k.calls) << k.version;
        // Scripts are built while links are still suspended; the flag is clear afterwards.
        EXPECT_EQ(hooks.H.Suspends, std::vector<bool>(k.calls.empty() ? 0 : 1, true)) << k.version;
        EXPECT_FALSE(LinksSuspended) << k.version;
        // The stream stores b before a, so a in front means that the children were sorted after
        // reading.
        EXPECT_EQ(doc->Children[0]->Name, k.sorted ? "a" : "b") << k.version;
    }
}

// ---------------------------------------------------------------------------------------------
// Versions 501..554.

TEST_F(ObjStreamTest, OldLayoutEntriesAndSettingsUpgrade) {
    RecSpec root = RootSpec();
    root.Kind = okImage;
    // Byte 6 in 0x80..0xBF: the effect time is doubled.
    root.Settings = DefaultSettings(0x84);
    // Twice 0x90 is 0x120, of which the low byte 0x20 is kept. The carry must not reach the next
    // byte, so 0x07 stays and the word becomes 0x0720.
    root.Settings[28] = 0x90; // effect time 0x90 -> 0x20 (mod 256)
    root.Settings[29] = 0x07;
    root.Settings[7] = 0xFE; // AnimMode -2 -> 2
    // The parent mode is the high nibble of byte 5, so 0xA0 stands for 10.
    root.Settings[5] = 0xA0; // parent mode 10 -> 2
    RecSpec snd;
    snd.Name = "snd";
    snd.Kind = okSound;
    snd.FlagWord = 2; // Local already set: Clip follows
    snd.Pages = {PageSpec{}, PageSpec{"PLAY", {}}};
    // Byte 6 below 0x40: mouse mode 7 becomes drag mode 4; old parent mode 7 warns.
    snd.Settings = DefaultSettings(0x01);
    // Both nibbles are 7: the low one is the mouse mode that turns into a drag mode, the high one
    // the parent mode that causes the warning.
    snd.Settings[5] = 0x77;
    snd.Settings[8] = 3;
    // The same flag bit as in mid below, but with byte 6 under 0x40 it does not carry over to
    // Playing, which is expected to be 0.
    snd.Settings[0] = 1;
    RecSpec mid;
    mid.Name = "2mid";
    // Byte 6 in 0x40..0x7F: Playing from bit 0 of the flags, counts moved up.
    mid.Settings = DefaultSettings(0x44);
    mid.Settings[0] = 1;
    mid.Settings[8] = 11;
    mid.Settings[28] = 5;
    root.Children = {{1, snd}, {2, mid}};
    // The last number, 9, is the child's page position and lies past snd's two pages. Version 501
    // reads it and lowers it to 1.0; version 540 has no such field and gives 0.
    root.Pages[0].Entries = {{1, 100, 1, 2, 3, 4, 5, 9}, {2}};

    for (int version : {540, 501}) {
        Shown.clear();
        HooksGuard hooks;
        auto doc = OpenStreamBytes(version, BuildStream(3, root, version == 501 ? 52 : 44));
        ASSERT_EQ(doc->Kind, okImage) << version;
        const TObjSettings& rs = doc->Settings;
        EXPECT_EQ(rs.EffectWord, 0x0720u);
        EXPECT_EQ(rs.AnimMode, 2);
        EXPECT_EQ(rs.MouseParentMode(), 2);
        EXPECT_EQ(rs.AnimDirection, 1);
        EXPECT_EQ(doc->ChangeFlags & kAllChanged, kAllChanged);

        ASSERT_EQ(doc->Children.size(), 2u);
        TObj* s = TObj::FindChild(doc.get(), "snd");
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->Settings.MouseMode(), 0);
        EXPECT_EQ(s->Settings.MouseDragModes, 4 + 0x10 + 0x40);
        EXPECT_EQ(s->Settings.MouseParentMode(), 7);
        EXPECT_EQ(s->Settings.AnimCount, 4);
        EXPECT_EQ(s->Settings.Playing, 0);
        EXPECT_EQ(s->Settings.TargetPage, -1.0);
        EXPECT_TRUE(s->Local);
        EXPECT_TRUE(s->Clip);
        // Exactly one message: of the three parts, just snd carries the old parent mode 7.
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Shown[0].first, TStoreMsgKind::Warning);
        EXPECT_EQ(Shown[0].second, "snd の親の親ﾍﾟｰｼﾞに対する操作は削除されました。");

        // Names are always repaired after the old reader.
        TObj* m = TObj::FindChild(doc.get(), "_2mid");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->Settings.Playing, 1);
        EXPECT_EQ(m->Settings.AnimCount, 12);
        EXPECT_EQ(m->Settings.EffectWord, 0u);
        EXPECT_EQ(m->Settings.MouseDragModes, 0x44); // kept: no drag-mode conversion

        // Version 501 entries carry the child page position (lowered onto the child's last
        // page); later ones do not.
        const TPageEntry& e = *doc->Pages[0].Entries->at(0);
        EXPECT_EQ(e.Child, s);
        EXPECT_EQ(e.DrawRate, 100);
        EXPECT_EQ(e.Angle, 5);
        EXPECT_EQ(e.ChildPagePos, version == 501 ? 1.0 : 0.0) << version;
    }
}

// ---------------------------------------------------------------------------------------------
// Versions up to 500.

namespace {

struct LegacyEntry {
    std::string Child;
    int32_t DrawRate = 255;
    double X = 0, Y = 0, MX = 1, MY = 1, A = 0, ChildPos = 0;
};
struct LegacyPage {
    std::string Name;
    // Records nest: a child's record follows the first entry that names it, and a later entry for
    // the same child has empty bytes here.
    std::vector<std::pair<LegacyEntry, Bytes>> Entries; // entry and the child's record after it
};
struct LegacyRec {
    uint8_t Kind = 1;
    std::string Name = "L";
    uint8_t Flags = 0;
    int32_t W = 10, H = 20;
    double X = 1, Y = 2;
    int32_t TextTag = 0;
    std::string Text;
    int32_t DrawRate = 255;
    double MX = 1, MY = 1, A = 0.5, PagePos = 0;
    std::string Script;
    std::vector<std::pair<std::string, std::pair<double, double>>> Connectors;
    Bytes Declarations = B().i32(0).b;
    // BlockSize states the length and Block gives the contents, and the two can be set apart. That
    // lets a test declare sizes which the reader must refuse.
    int32_t BlockSize = 40;
    Bytes Block = Bytes(40, 0);
    int32_t BlockTag = 0;
    std::vector<int32_t> PageTimes;
    std::vector<LegacyPage> Pages = {LegacyPage{}};
};

Bytes Legacy(const LegacyRec& r, bool family = true) {
    B o;
    o.u8(r.Kind).u8(0).str(r.Name).str("").u8(r.Flags);
    // Outside the family, a part with the lock flag has four more bytes at this place. Leaving
    // them out would shift every field after them.
    if (!family && (r.Flags & 1)) o.zeros(4);
    o.zeros(2).i32(r.W).i32(r.H).f64(r.X).f64(r.Y).i32(r.TextTag);
    // The tag decides what precedes the text: two doubles for 4661, one for 4660. Any other value
    // means that no text follows.
    if (r.TextTag == 4661) o.f64(0).f64(0).str(r.Text);
    if (r.TextTag == 4660) o.f64(0).str(r.Text);
    o.i32(r.DrawRate).f64(r.MX).f64(r.MY).f64(r.A).f64(r.PagePos).str(r.Script);
    o.i32(int32_t(r.Connectors.size()));
    for (auto& c : r.Connectors) o.str(c.first).f64(c.second.first).f64(c.second.second).i32(7).u8(1).u8(0);
    o.raw(r.Declarations);
    o.i32(r.BlockSize);
    auto pagesAndTimes = [&] {
        o.i32(int32_t(r.Pages.size()));
        // The times are written without a count of their own. The reader takes as many as there
        // are pages, and only if byte 6 of the block says so, which means PageTimes must match
        // both.
        for (int32_t t : r.PageTimes) o.i32(t);
    };
    if (r.BlockSize < 0) {
        pagesAndTimes();
    } else if (r.BlockSize == 0) {
        o.zeros(44);
        pagesAndTimes();
    } else if (r.BlockSize < 40 && r.BlockSize != 32) {
        o.zeros(size_t(r.BlockSize));
        pagesAndTimes();
    } else if (r.BlockSize <= 40) {
        o.raw(Bytes(r.Block.begin(), r.Block.begin() + r.BlockSize));
        pagesAndTimes();
    } else {
        o.raw(r.Block).i32(r.BlockTag);
        // Past 40 bytes, the block is followed by a tag. Tags 534 and 533 bring two doubles and a
        // text, others leave size - 44 bytes to skip. max keeps that length from going negative
        // for the invalid sizes 41 to 43.
        if (r.BlockTag == 534 || r.BlockTag == 533) o.f64(0).f64(0).str(r.Text);
        else o.zeros(size_t(std::max(0, r.BlockSize - 44)));
        pagesAndTimes();
    }
    for (auto& p : r.Pages) {
        o.str(p.Name).zeros(24).i32(int32_t(p.Entries.size()));
        for (auto& [e, child] : p.Entries) {
            o.str(e.Child);
            if (family) o.i32(e.DrawRate).f64(e.X).f64(e.Y).f64(e.MX).f64(e.MY).f64(e.A).f64(e.ChildPos);
            else o.f64(e.X).f64(e.Y).i32(0).i32(e.DrawRate).f64(e.MX).f64(e.MY).f64(e.A).u8(0);
            o.raw(child);
        }
    }
    return o.b;
}

} // namespace

TEST_F(ObjStreamTest, LegacyLayoutOpensIntoTheSameTree) {
    LegacyRec child;
    child.Kind = 9; // old J-image
    child.Name = "Kid";
    child.Connectors = {{"speed", {3, 4}}};
    child.Y = 5;
    child.A = 0.25;
    child.PagePos = 0;
    // Old declarations: a plain one, a double array of 2 x 1 and a string array.
    child.Declarations = B()
                             .i32(3)
                             .str("a")
                             .u8(1)
                             .u8(0)
                             .i16(0)
                             .str("arr")
                             .u8(0)
                             .u8(0)
                             .i16(-2)
                             .i16(2)
                             .i16(0)
                             .i16(0)
                             .i16(0)
                             .zeros(16)
                             .str("s")
                             .u8(2)
                             .u8(0)
                             .i16(-2)
                             .i16(1)
                             .i16(1)
                             .i16(1)
                             .i16(1)
                             .str("x,y")
                             .b;
    child.BlockSize = 44; // 40-byte block, a tag, no extra bytes
    child.BlockTag = 534; // no negation of this part's own placement
    child.Block[7] = 2;

    LegacyRec root;
    root.Kind = 5; // old kind 5 becomes an image part
    root.Name = "Doc";
    root.TextTag = 4661;
    root.Text = "hello";
    root.Y = 7;
    root.A = 0.5;
    root.PagePos = 1.5;
    root.Block[1] = 1;              // DispAnim
    // 0x2D splits into the nibbles 2 and 13. The upper one is the parent mode, and the lower one
    // is 8, the drag bit, plus the click mode 5.
    root.Block[5] = 0x2D;           // click mode 5 -> 1, drag bit, parent mode 2
    root.Block[6] = 1;              // page times follow
    root.Block[7] = 3;              // AnimMode
    // Low byte first: 0x03E8 is 1000.
    root.Block[12] = 0xE8, root.Block[13] = 0x03; // PageTime 1000
    // The three bytes are joined with the first one on top, which gives 0x040208 and not the order
    // in which they stand in the block.
    root.Block[32] = 4, root.Block[33] = 2, root.Block[34] = 8;
    root.Block[35] = 11;            // AnimCount 12
    root.PageTimes = {100, 200};
    LegacyEntry e1{"Kid", 200, 1, 2, 1, 1, 0.5, 0};
    LegacyEntry e2{"Kid", 100, 3, 4, 2, 2, 0, 0};
    // The first entry brings Kid's whole record. The second one has none, since the reader knows
    // the name by then and must reuse the part.
    root.Pages = {LegacyPage{"one", {{e1, Legacy(child)}}}, LegacyPage{"two", {{e2, {}}}}};

    std::vector<std::pair<std::string, int>> progress;
    int ends = 0;
    SetStoreProgressHandler(
        [&](const std::string& t, int p) {
            progress.push_back({t, p});
            return false;
        },
        [&] { ++ends; });
    HooksGuard hooks;
    // The build declares Kid's variable "speed" (once), which the connector is bound to.
    hooks.H.OnBuildTree = [](TObj* doc) {
        TObj* kid = doc->Children.empty() ? nullptr : doc->Children[0];
        // The tree is built twice while an old document opens. The check on the value table keeps
        // the second build from declaring "speed" again.
        if (!kid || !kid->ValTable.empty()) return;
        AddEntry(kid, "speed", kOwn, "", NumberCell(kid, {0}));
    };
    auto doc = OpenStreamBytes(400, Legacy(root));
    ASSERT_EQ(doc->Kind, okImage);
    EXPECT_EQ(doc->Name, "Doc");
    EXPECT_EQ(doc->Text, "hello");
    // The rule is applied per record: 7 becomes -7 and 0.5 becomes -0.5 here, while Kid, whose
    // block has tag 534, keeps 5 and 0.25.
    EXPECT_EQ(doc->PosY, -7);   // block without tag 534: y and angle flip
    EXPECT_EQ(doc->Angle, -0.5);
    EXPECT_EQ(doc->PageIndex, 1);
    EXPECT_EQ(doc->PageTimes, (std::vector<int32_t>{100, 200}));
    const TObjSettings& s = doc->Settings;
    EXPECT_EQ(s.DispAnim, 1);
    EXPECT_EQ(s.MouseMode(), 1);
    EXPECT_EQ(s.MouseParentMode(), 2);
    EXPECT_EQ(s.MouseDragModes, 1);
    EXPECT_EQ(s.AnimMode, 3);
    EXPECT_EQ(s.AnimCount, 12);
    EXPECT_EQ(s.PageTime, 1000);
    EXPECT_EQ(s.EffectWord, 0x040208u);
    EXPECT_EQ(s.TargetPage, -1.0);
    EXPECT_EQ(s.AnimDirection, 0);

    // The child named twice is one part, read once.
    ASSERT_EQ(doc->Children.size(), 1u);
    TObj* kid = doc->Children[0];
    EXPECT_EQ(kid->Name, "Kid");
    EXPECT_EQ(kid->Kind, okJImage);
    EXPECT_EQ(kid->Parent, doc.get());
    EXPECT_EQ(kid->Root, doc.get());
    EXPECT_EQ(kid->PosY, 5);
    EXPECT_EQ(kid->Angle, 0.25);
    EXPECT_EQ(kid->Settings.AnimMode, 2);
    ASSERT_EQ(doc->Pages.size(), 2u);
    EXPECT_EQ(doc->Pages[0].Name, "one");
    const TPageEntry& p0 = *doc->Pages[0].Entries->at(0);
    const TPageEntry& p1 = *doc->Pages[1].Entries->at(0);
    EXPECT_EQ(p0.Child, kid);
    EXPECT_EQ(p1.Child, kid);
    EXPECT_EQ(p0.DrawRate, 200);
    EXPECT_EQ(p0.PosY, -2); // entries flip with their part's block
    EXPECT_EQ(p0.Angle, -0.5);
    EXPECT_EQ(p1.PosX, 3);

    // The connector is handed to its owner, then bound and linked; the tree is built first.
    ASSERT_EQ(kid->Connectors.size(), 1u);
    EXPECT_EQ(kid->Connectors[0]->LocalX, 3);
    EXPECT_EQ(kid->Connectors[0]->Radius, 7);
    EXPECT_EQ(kid->Connectors[0]->Links, nullptr);
    // A connector stores just the name of its variable, so the first build has to declare the
    // variables before binding is possible. The conversions come after the linking, and the
    // converted scripts are then built again.
    EXPECT_EQ(hooks.H.Calls, (std::vector<std::string>{"buildtree Doc run", "link Kid bound speed", "get",
                                                       "strplus ask", "buildtree Doc run"}));
    EXPECT_EQ(kid->Connectors[0]->ValueName(), "speed");
    ASSERT_NE(kid->Connectors[0]->Cell(), nullptr);
    // The binding goes both ways: the cell also records which of its owner's connectors uses it.
    EXPECT_EQ(kid->Connectors[0]->Cell()->ConnectorIndex, 0);
    // Progress over the root's pages.
    ASSERT_EQ(progress.size(), 2u);
    EXPECT_EQ(progress[0], (std::pair<std::string, int>{"読み込み中", 0}));
    // Progress is the page index as a percentage of the page count: 0 of 2 gives 0 and 1 of 2
    // gives 50. The end is reported by its own call.
    EXPECT_EQ(progress[1].second, 50);
    EXPECT_EQ(ends, 1);
}

// Reading a document is no addition of parts, even into the open document: the legacy reader
// makes each child as it meets its first page entry, and no listener hears of it.
TEST_F(ObjStreamTest, ReadingTellsTheChangeStreamOfNoNewPart) {
    LegacyRec kid;
    kid.Kind = 9;
    kid.Name = "Kid";
    LegacyRec grandKid;
    grandKid.Kind = 9;
    grandKid.Name = "Grand";
    // Three levels deep, so that parts made while reading a nested record are covered as well as
    // the root's own children.
    kid.Pages = {LegacyPage{"", {{LegacyEntry{"Grand"}, Legacy(grandKid)}}}};
    LegacyRec doc;
    doc.Kind = 5;
    doc.Name = "Doc";
    doc.Pages = {LegacyPage{"one", {{LegacyEntry{"Kid"}, Legacy(kid)}}}};
    HooksGuard hooks;
    TChangeLog log;
    log.Start();
    // As OpenStreamBytes, with the root open while it is read.
    auto root = std::make_unique<TObj>();
    root->Pages.clear();
    root->Root = root.get();
    TPFile* c = NewPFile(std::string());
    root->Container = c;
    c->RootObj = root.get();
    // The version is set both here and in the header's magic bytes, because the legacy reader
    // needs the one to be chosen and the other to tell the family.
    c->Version = 400;
    const std::string magic = FamilyMagic(400);
    std::memcpy(c->Header + ContainerHeader::Magic, magic.data(), 16);
    {
        const Bytes bytes = Legacy(doc);
        TVFile(c, "/").Write(bytes.data(), int32_t(bytes.size()));
    }
    // The root counts as the open document during the read, the situation in which a newly added
    // part would be announced to listeners.
    App().OpenDoc = root.get();
    const bool read = TObj::ReadDocument(root.get());
    // Reset before the first ASSERT, which leaves the function on failure and would otherwise
    // leave OpenDoc pointing to a destroyed root.
    App().OpenDoc = nullptr;
    ASSERT_TRUE(read);
    ASSERT_EQ(root->Children.size(), 1u);
    ASSERT_EQ(root->Children[0]->Children.size(), 1u);
    // The size checks above matter here: an empty log proves something only if parts were really
    // created.
    for (const std::string& line : log.Lines) EXPECT_NE(line.rfind("added", 0), 0u) << line;
}

TEST_F(ObjStreamTest, LegacyBlockSizesAndVariants) {
    // Size 32: page time 0 becomes 3000, sizes below 41 other than 40 raise AnimMode.
    {
        LegacyRec r;
        r.Name = "Doc";
        // The builder writes just the first 32 bytes of the block. Page times then follow a block
        // that is zero throughout, which gives the default of 3000 and raises AnimMode from 0 to
        // 1.
        r.BlockSize = 32;
        r.Block[7] = 0;
        auto doc = OpenStreamBytes(300, Legacy(r));
        ASSERT_EQ(doc->Kind, okImage);
        EXPECT_EQ(doc->Settings.PageTime, 3000);
        EXPECT_EQ(doc->Settings.AnimMode, 1);
        EXPECT_EQ(doc->Width, 10);
    }
    // Size 0 and a small size: zero blocks.
    for (int32_t size : {0, 12}) {
        LegacyRec r;
        r.Name = "Doc";
        r.BlockSize = size;
        r.W = -3; // sizes below 1 become 1
        auto doc = OpenStreamBytes(300, Legacy(r));
        ASSERT_EQ(doc->Kind, okImage) << size;
        // The page time stays 0 here. The default of 3000 belongs to size 32 and is not applied to
        // blocks that are taken as empty.
        EXPECT_EQ(doc->Settings.PageTime, 0) << size;
        EXPECT_EQ(doc->Settings.AnimMode, 1) << size;
        EXPECT_EQ(doc->Width, 1);
    }
    // A size above 44 with another tag skips the rest of the block.
    {
        LegacyRec r;
        r.Name = "Doc";
        // 40 bytes of block, 4 of tag and 16 more that must be skipped. If they were not, the page
        // count would be read from the filler.
        r.BlockSize = 60;
        r.BlockTag = 7;
        auto doc = OpenStreamBytes(300, Legacy(r));
        EXPECT_EQ(doc->Kind, okImage);
    }
    // Another family: old kind numbers, entries in the other order, Lock with 4 extra bytes.
    {
        LegacyRec child;
        child.Kind = 30; // pen
        child.Name = "pen";
        LegacyRec r;
        r.Kind = 20; // image
        r.Name = "Doc";
        r.Flags = 1;
        LegacyEntry e{"pen", 77, 5, 6, 1, 1, 0.1, 0};
        r.Pages = {LegacyPage{"", {{e, Legacy(child, false)}}}};
        // The third argument replaces the magic bytes. They, and not the version, tell the reader
        // to use the other numbering of kinds and the other entry order.
        auto doc = OpenStreamBytes(300, Legacy(r, false), "KX0100_OLDMAGIC_");
        ASSERT_EQ(doc->Kind, okImage);
        EXPECT_TRUE(doc->Lock);
        ASSERT_EQ(doc->Children.size(), 1u);
        EXPECT_EQ(doc->Children[0]->Kind, okPen);
        const TPageEntry& pe = *doc->Pages[0].Entries->at(0);
        EXPECT_EQ(pe.DrawRate, 77);
        EXPECT_EQ(pe.PosX, 5);
        // The sign flips in this family too: the block has the plain size 40 and so no tag 534.
        EXPECT_EQ(pe.PosY, -6);
    }
}

TEST_F(ObjStreamTest, DamagedLegacyStreamsFail) {
    struct Case {
        const char* what;
        void (*edit)(LegacyRec& r);
        bool message;
    };
    // The last column tells whether the user sees a message. A refused name or page position shows
    // one, while a broken structure fails silently.
    const Case cases[] = {
        {"empty name", [](LegacyRec& r) { r.Name = ""; }, false},
        {"name with *", [](LegacyRec& r) { r.Name = "*x"; }, true},
        {"page position past the pages", [](LegacyRec& r) { r.PagePos = 1; }, true},
        {"negative block size", [](LegacyRec& r) { r.BlockSize = -1; }, false},
        {"block size 41", [](LegacyRec& r) { r.BlockSize = 41; }, false},
        {"block size 43", [](LegacyRec& r) { r.BlockSize = 43; }, false},
        {"10001 connectors",
         [](LegacyRec& r) {
             r.Connectors.assign(10001, {"c", {0, 0}});
         },
         false},
        {"empty child name", [](LegacyRec& r) { r.Pages[0].Entries.push_back({LegacyEntry{""}, {}}); }, false},
        {"child record missing",
         [](LegacyRec& r) { r.Pages[0].Entries.push_back({LegacyEntry{"k"}, {}}); }, false},
        {"array declaration larger than the stream",
         [](LegacyRec& r) {
             // Four dimensions of 32767 ask for about 1.15e18 elements with no bytes behind them.
             // The reader must reject the size against the stream before it reserves memory.
             r.Declarations = B().i32(1).str("a").u8(0).u8(0).i16(-2).i16(32767).i16(32767).i16(32767).i16(32767).b;
         },
         false},
    };
    for (const Case& k : cases) {
        Shown.clear();
        LegacyRec r;
        r.Name = "Doc";
        k.edit(r);
        auto doc = OpenStreamBytes(500, Legacy(r));
        EXPECT_EQ(doc->Kind, 0) << k.what;
        EXPECT_EQ(doc->Container, nullptr) << k.what;
        EXPECT_TRUE(doc->Children.empty()) << k.what;
        EXPECT_EQ(Shown.size(), k.message ? 1u : 0u) << k.what;
    }
    // Every truncation of a legacy stream with a child fails cleanly.
    LegacyRec child;
    child.Name = "k";
    // Gives the child a connector, so that some of the cuts below fall inside a connector's name
    // and numbers.
    child.Connectors = {{"v", {1, 1}}};
    LegacyRec r;
    r.Name = "Doc";
    r.Pages[0].Entries.push_back({LegacyEntry{"k"}, Legacy(child)});
    Bytes full = Legacy(r);
    // The uncut stream has to open, or the loop would pass for the wrong reason.
    ASSERT_EQ(OpenStreamBytes(500, full)->Kind, okImage);
    for (size_t n = 1; n < full.size(); ++n) {
        auto doc = OpenStreamBytes(500, Bytes(full.begin(), full.begin() + long(n)));
        EXPECT_EQ(doc->Kind, 0) << n;
    }
}

TEST_F(ObjStreamTest, PerPageListsOutOfStepWithThePagesStayReadable) {
    TObj root(nullptr, "Doc", okImage);
    root.Pages.resize(3);
    // The time shared by all pages, used for pages that have none of their own. 321 is unlike any
    // listed value, so filled places can be recognised.
    root.Settings.PageTime = 321;
    root.PageTimes = {7};                // shorter than the pages: filled with the shared time
    root.EffectWords = {1, 2, 3, 4, 5};  // longer: cut to the pages
    WriteTree(&root);
    TVFile f(root.Container, "/");
    Bytes bytes(size_t(f.Size()));
    f.Read(bytes.data(), int32_t(bytes.size()));
    auto doc = OpenStreamBytes(970, bytes);
    ASSERT_EQ(doc->Kind, okImage);
    // The one listed time stays with page 0, and the other two pages take the shared 321. Of the
    // five effect words the first three remain.
    EXPECT_EQ(doc->PageTimes, (std::vector<int32_t>{7, 321, 321}));
    EXPECT_EQ(doc->EffectWords, (std::vector<uint32_t>{1, 2, 3}));
}
