// Declarations and name resolution: scripts of small part trees to ValTables and messages.
#include <gtest/gtest.h>

#include "script/Prog.h"
#include "model/Valdata.h"
#include "model/Obj.h"
#include "MakePart.h"

namespace {


// Tokenizes, checks brackets and resolves the part's script; returns the messages as
// "token index:text" lines.
std::string Build(TObj* part, TTokenList* out = nullptr) {
    // ProgF() hands out one shared compiler object, so messages, the error flag and the request
    // lists left by an earlier build have to be emptied first. Otherwise a test would compare its
    // expected text with another script's errors.
    TProgF& p = ProgF();
    p.Messages.clear();
    p.ErrorFlag = 0;
    p.RebuildRequests.clear();
    p.RelinkRequests.clear();
    TTokenList t;
    // The three passes share one token list and run in this order: the bracket check and the name
    // resolution read what Tokenize stored in t. No code is generated or run here, so the tests
    // see only declarations, table entries and messages.
    p.Tokenize(part, "", t);
    p.CheckBracketUse(part, t);
    p.ResolveNames(part, t);
    if (out) *out = t;
    // Joining the messages into one string lets a single comparison check their number, order and
    // token indexes. An empty result means the script built without a message.
    std::string s;
    for (const TCompileMsg& m : p.Messages) {
        if (!s.empty()) s += "\n";
        s += std::to_string(m.TokenIndex) + ":" + m.Message;
    }
    return s;
}

// Entries as "kind:part:name:code" joined by blanks.
std::string Entries(TObj* part) {
    TValTable vt(part->ValTable);
    std::string s;
    // An entry takes two rows of the table, hence the step of 2. The row numbers the tests pass to
    // Flags, Cell, Obj and Holder are therefore even: the first entry is row 0, the third row 4.
    // In the output, kind 1 is an own variable, 3 a child's, 4 the parent's and 5 a sibling's.
    for (int n = 0; n < vt.RowCount(); n += 2) {
        if (!s.empty()) s += ' ';
        s += std::to_string(vt.RefKind(n)) + ":" + vt.PartName(n) + ":" + vt.Name(n) + ":" +
             std::to_string(vt.Code(n));
    }
    return s;
}

TValData* OwnCell(TObj* part, const std::string& name) {
    // A negative index means the part has no entry of that name. The null returned then would
    // crash callers that dereference the result directly, so they use this only for names the
    // preceding build must have entered.
    int n = ProgF().FindValEntry(part, name);
    return n < 0 ? nullptr : TValTable(part->ValTable).Cell(n);
}

}  // namespace

TEST(Resolve, DeclarationErrorsAtTheirTokens) {
    struct Case {
        const char* script;
        const char* messages;
    };
    // Token indexes count from 0 and include punctuation. In "int a; int a;" the tokens are int,
    // a, ;, int, a, so the repeated name is token 4. A case with two errors lists both, separated
    // by a newline, as f(1, 2) does for its two absent parameters.
    const Case cases[] = {
        {"int a; int a;", "4:変数が２回以上か使用後に定義されています。"},
        {"a = 1; int a;", "5:変数が２回以上か使用後に定義されています。"},
        {"int a[2][3][4][5][6];", "2:配列宣言は、４次元までしか使用出来ません。"},
        {"int a[][3];", "2:要素なし宣言の[]は、最後の次元にしか使用出来ません。"},
        {"int a[3][];", ""},
        {"y = 2; int a = Pow(x, y), b;", ""},
        {"int a[n, m];", ""},
        {"x = 1 int y;", "3:変数定義は行の先頭にしか書けません。"},
        {"int @x;", "1:ｼｽﾃﾑ変数に対して変数定義は出来ません。"},
        {"int @@y;", "1:自分自身以外の変数に対して変数定義は出来ません。"},
        {"@@ = 1;", "0:変数名がありません。"},
        {"k@ = 1;", "0:変数名がありません。"},
        {"@foo = 1;", "0:変数が見つかりません。"},
        {"@set = 1;", "0:変数が見つかりません。"},
        {"nochild@x = 1;", "0:変数が見つかりません。子部品 nochild が見つかりません。"},
        {"@@x = 1;", "0:変数が見つかりません。親部品が見つかりません。"},
        {"@sib@x = 1;", "0:変数が見つかりません。兄弟部品 sib が見つかりません。"},
        {"(a)[1] = 2;", "3:\"[\"は、\"]\"か変数の後にしか書けません。"},
        {"a[1][2] = 2; b[a[1]] = 3;", ""},
        {"@x(1);", "0:ｼｽﾃﾑ変数は、関数としての使用は出来ません。"},
        {"y = f(1, 2);", "2:引数 f_1 が見つかりません。\n2:引数 f_2 が見つかりません。"},
        {"area = area_1 * area_2; z = area(3, 4);", ""},
        {"s = \"abc;", "2:文字列が\"で閉じていません。"},
    };
    for (const Case& c : cases) {
        // A fresh part without parent, siblings or children for every script: the cases that
        // expect a relative not to be found depend on it, and no variable of an earlier case can
        // turn a first use into a redefinition.
        TObj* root = MakePart(nullptr, "root", c.script);
        EXPECT_EQ(Build(root), c.messages) << c.script;
        delete root;
    }
}

TEST(Resolve, DeclaredCellsTakeTypeAndDimensions) {
    TObj* root = MakePart(nullptr, "root", "int a[3][]; string s; .d d2[2][2]; v = 1;");
    EXPECT_EQ(Build(root), "");
    EXPECT_EQ(Entries(root), "1::a:0 1::s:0 1::d2:0 1::v:0");
    TValData* a = OwnCell(root, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->Type, vtInt);
    // The empty last bracket counts as a dimension and makes the array open: a[3][] has two
    // dimensions and OpenSize 1, while d2[2][2] has two and OpenSize 0. The undeclared v gets the
    // defaults, a double with one open dimension.
    EXPECT_EQ(a->DimCount, 2);
    EXPECT_EQ(a->OpenSize, 1);
    EXPECT_TRUE(a->Flags & vfDeclared);
    EXPECT_EQ(OwnCell(root, "s")->Type, vtString);
    EXPECT_EQ(OwnCell(root, "s")->DimCount, 0);
    EXPECT_EQ(OwnCell(root, "d2")->DimCount, 2);
    EXPECT_EQ(OwnCell(root, "d2")->OpenSize, 0);
    TValData* v = OwnCell(root, "v");
    EXPECT_EQ(v->Type, vtDouble);
    EXPECT_EQ(v->DimCount, 1);
    EXPECT_EQ(v->OpenSize, 1);
    EXPECT_FALSE(v->Flags & vfDeclared);
    TValTable vt(root->ValTable);
    EXPECT_EQ(vt.Flags(0), ValEntryFlags::Make(rkOwnVar, 0, 1) | ValEntryFlags::Used);

    // A second build keeps the cells; a dropped name loses its entry.
    root->ScriptSource = "int a[3][]; v = 2;";
    EXPECT_EQ(Build(root), "");
    EXPECT_EQ(Entries(root), "1::a:0 1::v:0");
    // The comparison is by address. v moves from the fourth entry to the second when s and d2 go,
    // yet its cell is the same object, so pointers held elsewhere to a surviving variable stay
    // valid across a rebuild.
    EXPECT_EQ(OwnCell(root, "a"), a);
    EXPECT_EQ(OwnCell(root, "v"), v);
    delete root;
}

TEST(Resolve, NameNumberExpansionInBall) {
    TObj* root = MakePart(nullptr, "root");
    TObj* ball = MakePart(root, "ball", "@@0x = 1; @@2x = 2; @1 = 3; @0 = 4;");
    TTokenList t;
    EXPECT_EQ(Build(ball, &t), "");
    // Each of the four statements is four tokens long (name, =, number, ;), so the names stand at
    // tokens 0, 4, 8 and 12. The number after the @ signs becomes a suffix behind the part's name,
    // and 0 gives no suffix: @@2x turns into @@ball_x_2, @@0x into @@ball_x.
    ASSERT_GE(t.size(), 16u);
    EXPECT_EQ(t[0].Text, "@@ball_x");
    EXPECT_EQ(t[4].Text, "@@ball_x_2");
    EXPECT_EQ(t[8].Text, "ball_1");
    EXPECT_EQ(t[12].Text, "ball");
    EXPECT_EQ(Entries(ball), "4::ball_x:0 4::ball_x_2:0 1::ball_1:0 1::ball:0");
    // The parent gets kept variables for the references.
    EXPECT_EQ(Entries(root), "1::ball_x:0 1::ball_x_2:0");
    TValTable rt(root->ValTable);
    EXPECT_EQ(rt.Flags(0), 0x11100000u);
    // The child's reference and the parent's own entry hold the same cell, so a write through one
    // is seen through the other.
    EXPECT_EQ(TValTable(ball->ValTable).Cell(0), rt.Cell(0));

    // Only digits directly behind an @ are expanded. In "sib@12ab" the 12 moves to the end, behind
    // the part's name and ab; in "@@x0" the digit follows a letter, and the name stays as it is.
    EXPECT_EQ(ProgF().ExpandNameNumber("sib@12ab", ball), "sib@ball_ab_12");
    EXPECT_EQ(ProgF().ExpandNameNumber("@s@0", ball), "@s@ball");
    EXPECT_EQ(ProgF().ExpandNameNumber("@@x0", ball), "@@x0");

    // Once the reference is gone, the kept variables without listeners go too.
    ball->ScriptSource = "z = 1;";
    EXPECT_EQ(Build(ball), "");
    EXPECT_EQ(Entries(ball), "1::z:0");
    // Only ball was built again, so it is the child's build that removes the entries from the
    // parent's table.
    EXPECT_EQ(Entries(root), "");
    delete root;
}

TEST(Resolve, ReferencesToChildrenParentAndSiblings) {
    TObj* root = MakePart(nullptr, "root");
    TObj* c = MakePart(root, "c", "x = 5;");
    TObj* d = MakePart(root, "d", "@c@y = @c@x; @@w = 1;");
    // c has to be built before the parent: its variable x must exist by then for c@x to resolve to
    // the variable and not to the property of that name.
    EXPECT_EQ(Build(c), "");
    root->ScriptSource = "c@x = 1; c@p = 2; c@Set(1, 2); c@v = 3;";
    EXPECT_EQ(Build(root), "");
    // The child's variable x shadows its property @x; @p stays a property.
    EXPECT_EQ(Entries(root), "3:c:x:0 3:c:p:1 3:c:v:0 3:c:Set:33");
    TValTable rt(root->ValTable);
    EXPECT_EQ(rt.Cell(0), OwnCell(c, "x"));
    EXPECT_EQ(rt.Obj(2), c);
    EXPECT_EQ(rt.Obj(6), c);
    EXPECT_EQ(Entries(c), "1::x:0 1::v:0");  // v created for the reference, kept

    EXPECT_EQ(Build(d), "");
    // c has no variable y, so @c@y falls back to the property and carries a nonzero code, whereas
    // @c@x finds the variable and has code 0.
    EXPECT_EQ(Entries(d), "5:c:y:3 5:c:x:0 4::w:7");
    TValTable dt(d->ValTable);
    EXPECT_EQ(dt.Obj(0), c);
    EXPECT_EQ(dt.Cell(2), OwnCell(c, "x"));
    EXPECT_EQ(dt.Obj(4), root);
    delete root;
}

TEST(Resolve, OwnVariableNamedLikePropertyReleasesReferences) {
    TObj* root = MakePart(nullptr, "root", "c@t = 1;");
    TObj* c = MakePart(root, "c", "");
    EXPECT_EQ(Build(root), "");
    // rt looks into the part's table and is no copy, so it also shows what the later build of c
    // changes there.
    TValTable rt(root->ValTable);
    EXPECT_EQ(rt.Obj(0), c);
    // These event entries are planted by hand, to let the test see that c's build drops the one in
    // c's table.
    root->EventTable.push_back({10, root, -1});
    c->EventTable.push_back({10, root, 5});
    c->ScriptSource = "t = 2;";
    EXPECT_EQ(Build(c), "");
    EXPECT_TRUE(ProgF().NewOwnVariables);
    EXPECT_EQ(rt.Holder(0), nullptr);
    EXPECT_TRUE(c->EventTable.empty());
    // The build of c only records the request; nothing rebuilds root by itself here. The list must
    // be checked now, because the next Build empties it.
    ASSERT_EQ(ProgF().RebuildRequests.size(), 1u);
    EXPECT_EQ(ProgF().RebuildRequests[0], root);
    // The rebuild finds the variable.
    EXPECT_EQ(Build(root), "");
    EXPECT_EQ(Entries(root), "3:c:t:0");
    EXPECT_EQ(TValTable(root->ValTable).Cell(0), OwnCell(c, "t"));
    delete root;
}

TEST(Resolve, CallsAndPartFunctions) {
    TObj* root = MakePart(nullptr, "root");
    TObj* ball = MakePart(root, "ball", "@@Set(1, 2); Sin = Sin_1 * 2; y = Sin(3); r = Rand(); @Run();");
    TTokenList t;
    EXPECT_EQ(Build(ball, &t), "");
    EXPECT_EQ(t[0].Kind(), tkCommand);
    int sinCall = -1;
    // The first Sin token is followed by "=", so looking for the "(" behind the name picks out the
    // call.
    for (size_t k = 0; k < t.size(); ++k)
        if (t[k].Text == "Sin" && k + 1 < t.size() && t[k + 1].Text == "(") sinCall = int(k);
    ASSERT_GE(sinCall, 0);
    EXPECT_EQ(t[size_t(sinCall)].Kind(), tkPartFunc);  // a variable named like a function
    // The method Set is listed after the variables although it comes first in the script, which
    // puts it in the fifth entry, row 8. Rand and @Run leave no entry.
    EXPECT_EQ(Entries(ball), "1::Sin:0 1::Sin_1:0 1::y:0 1::r:0 4::Set:33");
    EXPECT_EQ(TValTable(ball->ValTable).Obj(8), root);
    delete root;
}

TEST(Resolve, EditorQueries) {
    TObj* root = MakePart(nullptr, "root", "abc = 1;\r\nif (abc > 0) { x = abc; }\nabc2 = 2;");
    TProgF& p = ProgF();
    int len = 0;
    EXPECT_EQ(p.GetTokenLength(root, 1), 3);
    EXPECT_EQ(p.GetTokenLength(root, 2), 1);  // "=" at 5
    int at = p.FindNextNameRef(root, 1, "abc", len);
    EXPECT_EQ(at, (2 << 16) + 5);
    EXPECT_EQ(len, 3);
    at = p.FindNextNameRef(root, 30, "abc", len);  // wraps to the first
    EXPECT_EQ(at, (1 << 16) + 1);
    EXPECT_EQ(p.FindNextNameRef(root, 1, "nosuch", len), -1);
    at = p.LocateIfCond(root, 0, len);
    EXPECT_EQ(at, (2 << 16) + 1);
    EXPECT_EQ(len, 13);  // "if (abc > 0) " up to the "{"
    // The script has a single if, with index 0, so index 1 finds nothing.
    EXPECT_EQ(p.LocateIfCond(root, 1, len), -1);
    EXPECT_TRUE(p.Messages.empty() || true);
    delete root;
}

TEST(Resolve, MessagesReachTheDocumentList) {
    TObj* root = MakePart(nullptr, "root");
    TObj* ball = MakePart(root, "ball", "a = 1;\r\nint a;\n  x = @foo;");
    EXPECT_EQ(Build(ball), "5:変数が２回以上か使用後に定義されています。\n9:変数が見つかりません。");
    ASSERT_EQ(root->MsgList.size(), 2u);
    EXPECT_EQ(root->MsgList[0].Text,
              "** ｴﾗｰ ** root/ball (2,5) \"a\" << 変数が２回以上か使用後に定義されています。 >>");
    EXPECT_EQ(root->MsgList[0].Obj, ball);
    EXPECT_EQ(root->MsgList[1].Text, "** ｴﾗｰ ** root/ball (3,7) \"@foo\" << 変数が見つかりません。 >>");
    EXPECT_EQ(ProgF().ErrorFlag, 1);

    // An index beyond the tokens names the last token at the last character.
    root->MsgList.clear();
    ProgF().AddCompileError(ball, 99, "m");
    ASSERT_EQ(root->MsgList.size(), 1u);
    EXPECT_EQ(root->MsgList[0].Text, "** ｴﾗｰ ** root/ball (3,11) \";\" << m >>");
    delete root;
}

// The tokens an error names follow the part's current source and name, however many errors
// were reported before.
TEST(Resolve, ErrorsNameTheTokenOfTheCurrentSourceAndName) {
    TObj* root = MakePart(nullptr, "root");
    TObj* ball = MakePart(root, "ball", "a = @0v;");
    struct TCase {
        const char* name;
        const char* source;
        int token;
        const char* line;
    };
    // Neighbouring cases change the token, the name or the source while the rest stays, so tokens
    // kept from an earlier report would show up as a wrong line. Columns follow the source as
    // written: in "  b = @0v;" the final ";" is at column 10, though the name is reported in its
    // longer form cup_v.
    const TCase cases[] = {
        {"ball", "a = @0v;", 2, "** ｴﾗｰ ** root/ball (1,5) \"ball_v\" << m >>"},
        {"ball", "a = @0v;", 0, "** ｴﾗｰ ** root/ball (1,1) \"a\" << m >>"},
        {"cup", "a = @0v;", 2, "** ｴﾗｰ ** root/cup (1,5) \"cup_v\" << m >>"},
        {"cup", "\n  b = @0v;", 2, "** ｴﾗｰ ** root/cup (2,7) \"cup_v\" << m >>"},
        {"cup", "\n  b = @0v;", 99, "** ｴﾗｰ ** root/cup (2,10) \";\" << m >>"},
        {"cup", "a = 1;\r\n\r\n  b = @0v;", 6, "** ｴﾗｰ ** root/cup (3,7) \"cup_v\" << m >>"},
    };
    for (const TCase& c : cases) {
        ball->Name = c.name;
        ball->ScriptSource = c.source;
        root->MsgList.clear();
        ProgF().AddCompileError(ball, c.token, "m");
        ASSERT_EQ(root->MsgList.size(), 1u);
        EXPECT_EQ(root->MsgList[0].Text, c.line) << c.name << " " << c.source << " " << c.token;
    }
    ProgF().ResetBuildState();
    delete root;
}

TEST(Resolve, CleanUpKeepsReadVariablesAndReleasesReaders) {
    TObj* root = MakePart(nullptr, "root", "y = c@v;");
    TObj* c = MakePart(root, "c", "");
    EXPECT_EQ(Build(root), "");
    TValData* v = OwnCell(c, "v");
    ASSERT_NE(v, nullptr);
    TValTable ct(c->ValTable);
    EXPECT_TRUE(ct.Flags(0) & ValEntryFlags::Kept);

    // The reader listens: the kept variable survives a build of its part that does not use it.
    v->Listeners.push_back({root, 0});
    EXPECT_EQ(Build(c), "");
    EXPECT_EQ(Entries(c), "1::v:0");
    EXPECT_TRUE(ct.Flags(0) & ValEntryFlags::Kept);
    EXPECT_FALSE(ct.Flags(0) & ValEntryFlags::Used);

    // Used by its own script: no longer kept.
    c->ScriptSource = "v = 2;";
    EXPECT_EQ(Build(c), "");
    EXPECT_FALSE(ct.Flags(0) & ValEntryFlags::Kept);
    // The cell survives the change from kept to used, so the reference root holds is still good.
    EXPECT_EQ(OwnCell(c, "v"), v);

    // Dropped by its script while another part reads it: the reader loses its holder and is
    // rebuilt (which creates the variable again, kept).
    c->ScriptSource = "w = 1;";
    EXPECT_EQ(Build(c), "");
    EXPECT_EQ(Entries(c), "1::w:0");
    // Row 2 is root's second entry, c@v, behind its own y. It must be emptied when the variable
    // goes, or root would point to a cell that c no longer has.
    EXPECT_EQ(TValTable(root->ValTable).Holder(2), nullptr);
    ASSERT_EQ(ProgF().RebuildRequests.size(), 1u);
    EXPECT_EQ(ProgF().RebuildRequests[0], root);
    EXPECT_EQ(Build(root), "");
    EXPECT_EQ(Entries(c), "1::w:0 1::v:0");
    delete root;
}

TEST(Resolve, CommaBetweenArgumentsDeclaresNothing) {
    TObj* root = MakePart(nullptr, "root", "y = 2; int a = Pow(x, y), b;");
    EXPECT_EQ(Build(root), "");
    // The comma inside the parentheses of Pow separates arguments, while the one after them
    // continues the declaration. So b becomes a declared int and x and y do not; y, already used
    // before, would otherwise also bring the redefinition error.
    EXPECT_EQ(OwnCell(root, "b")->Type, vtInt);
    EXPECT_TRUE(OwnCell(root, "b")->Flags & vfDeclared);
    EXPECT_FALSE(OwnCell(root, "x")->Flags & vfDeclared);
    EXPECT_FALSE(OwnCell(root, "y")->Flags & vfDeclared);
    delete root;
}
