// Scripts of older documents rewritten into the present syntax: old property names, the "get"
// and ":=" forms, and "+" between strings; and a document opened at an old version.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MakePart.h"
#include "ScriptEnv.h"
#include "script/ConnectorNet.h"
#include "script/Prog.h"
#include "script/ScriptServices.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjStream.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/PartStreamBytes.h"

namespace {

struct Case {
    const char* Before;
    const char* After;
};

TEST(ScriptUpgrade, OldPropertyNamesBecomeThePresentOnes) {
    const Case cases[] = {
        {"x = @pageno + 1;", "x = @P + 1;"},
        {"@PosX = @posy; @MagX = @magy;", "@X = @Y; @MX = @MY;"},
        {"a = @width * @Height + @drawRate - @angle; t = @text;", "a = @W * @H + @R - @A; t = @T;"},
        // Inside longer names too, and every occurrence.
        {"@posxy = @TEXTURE + @posx + @posx;", "@Xy = @TURE + @X + @X;"},
        {"位置 = @angle; // 角度", "位置 = @A; // 角度"},
        {"@p@posx = @page;", "@p@X = @page;"},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", c.Before));
        TObj* kid = MakePart(root.get(), "kid", c.Before);
        TObj* grandkid = MakePart(kid, "g", c.Before);
        ProgF().ConvertOldSysVarNames(root.get());
        EXPECT_EQ(root->ScriptSource, c.After) << c.Before;
        EXPECT_EQ(kid->ScriptSource, c.After) << c.Before;
        EXPECT_EQ(grandkid->ScriptSource, c.After) << c.Before;
    }
}

TEST(ScriptUpgrade, GetBetweenDelimitersAndColonAssignBecomeHash) {
    const Case cases[] = {
        {"x = get(a);", "x = #(a);"},
        {"GET a;", "# a;"},
        {"y=(GeT)+gEt", "y=(#)+#"},
        {"v = a*get[1]", "v = a*#[1]"},
        {"n = get get;", "n = # #;"},
        // Not a word of its own.
        {"target = budget + getter + forget;", "target = budget + getter + forget;"},
        // A line break or a tab does not delimit.
        {"a = 1;\r\nGET b;", "a = 1;\r\nGET b;"},
        {"a = 1;\nget b;", "a = 1;\nget b;"},
        {"a =\tget;", "a =\tget;"},
        {"x := 1; y:=get;", "x #= 1; y#=#;"},
        {"s = \"a:=b\";", "s = \"a#=b\";"},
        {"量 = get;", "量 = #;"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", c.Before));
        TObj* kid = MakePart(root.get(), "kid", c.Before);
        ProgF().ConvertOldGetSyntax(root.get());
        EXPECT_EQ(root->ScriptSource, c.After) << c.Before;
        EXPECT_EQ(kid->ScriptSource, c.After) << c.Before;
    }
}

struct DialogGuard {
    FakeDialogHost Host;
    DialogGuard() { InstallDialogHost(&Host); }
    ~DialogGuard() { InstallDialogHost(nullptr); }
};

TEST(ScriptUpgrade, PlusNextToAStringBecomesABlank) {
    const Case cases[] = {
        {"a = \"x\" + b;", "a = \"x\"   b;"},
        {"a = b+\"x\";", "a = b \"x\";"},
        {"a = \"x\" + \"y\" + c;", "a = \"x\"   \"y\"   c;"},
        {"a = \"日本\" + \"語\";", "a = \"日本\"   \"語\";"},
        // Numbers only, a unary plus, and a plus inside a string stay.
        {"a = b + c;", "a = b + c;"},
        {"a = +\"x\";", "a = +\"x\";"},
        {"a = \"1+2\";", "a = \"1+2\";"},
        {"a = (\"x\") + b;", "a = (\"x\") + b;"},
    };
    for (const Case& c : cases) {
        DialogGuard d;
        d.Host.answers = {mrYes};
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", c.Before));
        EXPECT_EQ(ProgF().ConvertOldStrPlus(root.get(), false), 1) << c.Before;
        EXPECT_EQ(root->ScriptSource, c.After) << c.Before;
        EXPECT_TRUE(d.Host.messages.empty()) << c.Before;
    }
}

TEST(ScriptUpgrade, StringPlusAsksOncePerSubtreeAndStopsWhenDeclined) {
    const std::string old = "s = \"a\" + \"b\";";
    const std::string converted = "s = \"a\"   \"b\";";
    const std::string question =
        "doc 部品の古いバージョンの関係式において\r文字列定数の文字列加算に＋の演算子が使われている可能性"
        "があります。\r+をカットした現バージョンの文字列加算の式に変換しますか？";
    {
        // A conversion in the root answers for the whole tree.
        DialogGuard d;
        d.Host.answers = {mrYes};
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", old));
        TObj* a = MakePart(root.get(), "a", old);
        TObj* b = MakePart(root.get(), "b", old);
        EXPECT_EQ(ProgF().ConvertOldStrPlus(root.get(), true), 1);
        ASSERT_EQ(d.Host.messages.size(), 1u);
        EXPECT_EQ(d.Host.messages[0].text, question);
        EXPECT_EQ(d.Host.messages[0].caption, "確認");
        for (TObj* p : {root.get(), a, b})
            EXPECT_EQ(p->ScriptSource, converted) << p->Name;
    }
    {
        // Without one, each child subtree asks for itself.
        DialogGuard d;
        d.Host.answers = {mrYes, mrYes};
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", "s = 1;"));
        TObj* a = MakePart(root.get(), "a", old);
        TObj* a1 = MakePart(a, "a1", old);
        TObj* b = MakePart(root.get(), "b", old);
        EXPECT_EQ(ProgF().ConvertOldStrPlus(root.get(), true), 1);
        EXPECT_EQ(d.Host.messages.size(), 2u);
        for (TObj* p : {a, a1, b})
            EXPECT_EQ(p->ScriptSource, converted) << p->Name;
    }
    {
        // No ends the walk: what was converted stays, nothing further changes.
        DialogGuard d;
        d.Host.answers = {mrYes, mrNo};
        std::unique_ptr<TObj> root(MakePart(nullptr, "doc", "s = 1;"));
        TObj* a = MakePart(root.get(), "a", old);
        TObj* b = MakePart(root.get(), "b", old);
        TObj* c = MakePart(root.get(), "c", old);
        EXPECT_EQ(ProgF().ConvertOldStrPlus(root.get(), true), -1);
        EXPECT_EQ(d.Host.messages.size(), 2u);
        EXPECT_EQ(a->ScriptSource, converted);
        EXPECT_EQ(b->ScriptSource, old);
        EXPECT_EQ(c->ScriptSource, old);
    }
}

// The script layer as the program installs it (ScriptTest installs it as the script engine
// and takes it away again afterwards).
using ScriptUpgradeOpen = ScriptTest;

// A document of an old version is upgraded by the reader before its scripts are built.
TEST_F(ScriptUpgradeOpen, OldDocumentOpensWithItsScriptsUpgradedAndBuilt) {
    DialogGuard d;
    d.Host.answers = {mrYes};
    pstest::RecSpec root;
    root.Name = "Doc";
    root.Root = true;
    pstest::RecSpec a, b;
    a.Name = "a";
    a.Script = "n = get(2) + 1; m := 4;";
    b.Name = "b";
    b.Script = "s = \"ab\" + \"cd\";";
    root.Children = {{1, a}, {2, b}};
    struct Version {
        int Number;
        std::string ScriptA, ScriptB;
        size_t Questions;
    };
    const Version versions[] = {
        {555, "n = #(2) + 1; m #= 4;", "s = \"ab\"   \"cd\";", 1},
        {610, a.Script, "s = \"ab\"   \"cd\";", 1},
        {970, a.Script, b.Script, 0},
    };
    for (const Version& v : versions) {
        d.Host.messages.clear();
        d.Host.answers = {mrYes};
        auto doc = pstest::OpenStreamBytes(v.Number, pstest::BuildStream(3, root));
        ASSERT_EQ(doc->Kind, okImage) << v.Number;
        TObj* pa = TObj::FindChild(doc.get(), "a");
        TObj* pb = TObj::FindChild(doc.get(), "b");
        ASSERT_TRUE(pa && pb);
        EXPECT_EQ(pa->ScriptSource, v.ScriptA) << v.Number;
        EXPECT_EQ(pb->ScriptSource, v.ScriptB) << v.Number;
        EXPECT_EQ(d.Host.messages.size(), v.Questions) << v.Number;
        // Built with a first run.
        if (v.Number == 555) {
            EXPECT_EQ(Num(pa, "n"), 3);
        }
    }
}

} // namespace
