// The recording's script text: written from the events, read back to the same events, and the
// warnings of a damaged text with their line and column.
#include <functional>

#include "RecFixture.h"
#include "model/Convert.h"
#include "script/Prog.h"

namespace {

std::string Body(const std::string& script) {
    // The header is three comment lines.
    size_t at = 0;
    for (int k = 0; k < 3 && at != std::string::npos; ++k) at = script.find("\r\n", at) + 2;
    return script.substr(at);
}

struct Triple {
    const void* target;
    uint32_t code, value;
    bool operator==(const Triple&) const = default;
};

// The events with each value decoded to its text, so that table indexes may differ.
std::vector<std::string> Described(TRecObjData& r) {
    std::vector<std::string> out;
    for (const TRecEvent& e : r.EventList) {
        const void* t = e.Target.IsCell() ? static_cast<const void*>(e.Target.GetCell()) : e.Target.Part();
        // A triple with neither target nor code is a plain wait or a pause point. Its value is a
        // signed tick count, not an encoded value, so it must not go through ValueText.
        out.push_back(std::to_string(reinterpret_cast<uintptr_t>(t)) + " " + std::to_string(e.Code) + " " +
                      (e.Code == 0 && e.Target.IsNone() ? std::to_string(int32_t(e.Value)) : r.ValueText(e.Code, e.Value)));
    }
    return out;
}

} // namespace

TEST(RecScript, WritesTheHeaderAndOneStatementALine) {
    RecDoc d;
    TRecObjData& r = d.data();
    EXPECT_EQ(r.ToScript(), ""); // nothing recorded: no header either
    TObj* ball = new TObj(d.target, "ball", okImage);
    r.StartDate[0] = 2024, r.StartDate[1] = 7, r.StartDate[2] = 5;       // year, day, month
    r.StartTime[0] = 4, r.StartTime[1] = 13, r.StartTime[3] = 9;          // minute, hour, -, second
    // A wait of 0 writes no "#" line before its statement, while the 25 of the next event comes
    // out as "#25;" ahead of it.
    r.EventList.push_back({TRecTarget::OfPart(ball), RecCode::Make(false, 0, 0, svX), r.EncodeNumber(120)});
    r.EventList.push_back({TRecTarget::OfPart(ball), RecCode::Make(false, 25, 0, svX), r.EncodeNumber(130.5)});
    r.EventList.push_back({TRecTarget::OfCell(d.cell, d.target), RecCode::Make(true, 0, 0, 1), r.EncodeNumber(-3)});
    // A negative count without a target is a pause point and is written with its sign, here
    // "#-40;".
    r.EventList.push_back({TRecTarget(), 0, uint32_t(-40)});
    r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 0, 0, svT), r.EncodeText("a\nb\x01")});
    // Code 50 on the document root becomes "+qv", with the payload written as "D" and its index.
    // Payload 7 is never added here, so the writer needs only the index.
    r.EventList.push_back({TRecTarget::OfPart(d.root.get()), RecCode::Make(false, 2, 0, 50), RecValue::Make(rvPayload, 7)});
    const std::string script = r.ToScript();
    EXPECT_EQ(script, "// \r\n// 記録作成 2024/05/07 13:04:09(0.67秒)\r\n// \r\n"
                      "T/ball/@x=120;\r\n"
                      "#25;\r\n"
                      "T/ball/@x=130.5;\r\n"
                      "T/v#=-3;\r\n"
                      "#-40;\r\n"
                      "T/@t=\"" + EscapeStringLiteral("a\nb\x01") + "\";\r\n"
                      "#2;\r\n"
                      "+qv=D7;\r\n");
    // The waits are 25 and 2, and the pause point counts by its size, 40: together 67 ticks, which
    // the header shows as 0.67 seconds.
    EXPECT_EQ(r.TotalTicks, 67);
    // Writing also sets the root that paths are relative to. It is the group holding the
    // recording, which is why the paths above start at "T".
    EXPECT_EQ(r.TargetRoot.Get(), d.group);
}

TEST(RecScript, RoundTripsToTheSameEvents) {
    RecDoc d;
    TRecObjData& r = d.data();
    // Reading "D2" needs a payload with that index, otherwise the statement is refused with a
    // warning, so three are in place before any case runs.
    for (int k = 0; k < 3; ++k) r.Payloads.push_back(std::make_unique<TRecArrayData>());
    struct Case {
        const char* name;
        std::function<void(RecDoc&, TRecObjData&)> fill;
    };
    const std::vector<Case> cases = {
        {"properties and waits",
         [](RecDoc& d, TRecObjData& r) {
             // The script text carries no page. Reading gives property events page 0xFFFF, so the
             // events here must start with that page to compare equal.
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 1, 0xFFFF, svX), r.EncodeNumber(65535)});
             // A wait of 127 still travels inside the event's own code, whereas the 300 below
             // needs a triple of its own.
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 127, 0xFFFF, svY), r.EncodeNumber(-65535)});
             r.EventList.push_back({TRecTarget(), 0, 300});
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 0, 0xFFFF, svA), r.EncodeNumber(0.125)});
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 3, 0xFFFF, svMX), r.EncodeNumber(65536)});
         }},
        {"cells, texts and payloads",
         [](RecDoc& d, TRecObjData& r) {
             r.EventList.push_back({TRecTarget::OfCell(d.cell, d.target), RecCode::Make(true, 1, 0, 0), r.EncodeNumber(2)});
             r.EventList.push_back({TRecTarget::OfCell(d.cell, d.target), RecCode::Make(true, 5, 0, 1), RecValue::Make(rvPayload, 2)});
             // Line breaks, a tab, quotes, a backslash, non-ASCII text and control characters must
             // all survive being escaped into a literal and read back.
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 0, 0xFFFF, svT), r.EncodeText("line\r\n\t\"q\"\\ 日本\x01\x1f")});
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 0, 0xFFFF, svMouseClick), r.EncodeNumber(2)});
         }},
        {"board drawing and pause points",
         [](RecDoc& d, TRecObjData& r) {
             r.EventList.push_back({TRecTarget::OfPart(d.root.get()), RecCode::Make(false, 9, 0, 50), RecValue::Make(rvPayload, 0)});
             r.EventList.push_back({TRecTarget(), 0, uint32_t(-10)});
             r.EventList.push_back({TRecTarget::OfPart(d.target), RecCode::Make(false, 4, 0xFFFF, svGoto), r.EncodeNumber(3)});
             // No event follows this wait, so the reader has to keep it as a separate triple at
             // the end of the list.
             r.EventList.push_back({TRecTarget(), 0, 200});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        r.EventList.clear();
        // Values refer to these tables by index, so the tables are emptied together with the
        // events. The payloads stay, as the cases share them.
        r.DoubleTable.clear();
        r.StringTable.clear();
        c.fill(d, r);
        // Taken before the round trip, because FromScript replaces the event list that the
        // description is made from.
        const std::vector<std::string> before = Described(r);
        r.ScriptText = r.ToScript();
        r.FromScript();
        EXPECT_TRUE(r.ScriptMessages.empty()) << (r.ScriptMessages.empty() ? "" : r.ScriptMessages[0].first);
        EXPECT_EQ(Described(r), before) << r.ScriptText;
        EXPECT_EQ(r.RecState, rsRecorded);
    }
}

TEST(RecScript, ParsingFoldsAndSplitsWaits) {
    RecDoc d;
    TRecObjData& r = d.data();
    // Gives six triples: a wait of 200, x with wait 0, x with wait 5, a wait of 3, the pause point
    // -7 and a wait of 2.
    r.ScriptText = "#100; #100; T/@x=1;\r\n#5; T/@x#=2; #3; #-7; #2;";
    r.FromScript();
    ASSERT_EQ(r.EventList.size(), 6u);
    // The two neighbouring waits add up, 100 + 100. The sum is too long for the event's own wait,
    // so it stays separate and the x after it has wait 0.
    EXPECT_EQ(int32_t(r.EventList[0].Value), 200);
    EXPECT_EQ(RecCode::Wait(r.EventList[1].Code), 0);
    EXPECT_EQ(RecCode::Wait(r.EventList[2].Code), 5);
    EXPECT_FALSE(RecCode::IsCell(r.EventList[2].Code)); // "#=" on a property is "="
    EXPECT_EQ(int32_t(r.EventList[3].Value), 3);        // flushed before the pause point
    EXPECT_EQ(int32_t(r.EventList[4].Value), -7);
    // Even a short wait becomes its own triple when the text ends before a statement can take it
    // up.
    EXPECT_EQ(int32_t(r.EventList[5].Value), 2);
    // Hexadecimal with and without a minus; "qv" in upper case.
    r.Payloads.push_back(std::make_unique<TRecArrayData>());
    r.ScriptText = "T/@x=0x10; T/@y=-0x10; +QV=D0;";
    r.FromScript();
    // Three, not nine: each reading starts the list afresh.
    ASSERT_EQ(r.EventList.size(), 3u);
    EXPECT_EQ(r.ValueText(r.EventList[0].Code, r.EventList[0].Value), "16");
    EXPECT_EQ(r.ValueText(r.EventList[1].Code, r.EventList[1].Value), "-16");
    EXPECT_EQ(RecCode::Code(r.EventList[2].Code), 50);
    // "+qv" names no part; the reader aims it at the document root.
    EXPECT_EQ(r.EventList[2].Target.Part(), d.root.get());
    // An empty text: one all-zero triplet, idle.
    r.ScriptText = "";
    r.FromScript();
    ASSERT_EQ(r.EventList.size(), 1u);
    EXPECT_TRUE(r.IsEmpty());
    EXPECT_EQ(r.RecState, rsIdle);
}

TEST(RecScript, EachWarningWithItsLineAndColumn) {
    struct Case {
        const char* text;
        std::string warning; // the part of the message line after the path
        size_t events;       // statements after the bad one still parse
    };
    const std::vector<Case> cases = {
        {"X/@x=1;\r\nT/@x=2;", "(1,1) \"X\" << 部品名 X が見つかりません。 >>", 1},
        {"T/@zz=1; T/@x=2;", "(1,3) \"@zz\" << 設定する変数が見つかりません。 >>", 1},
        {"T/nope=1;", "(1,3) \"nope\" << 設定する変数が見つかりません。 >>", 0},
        {"T/@x ( 1;", "(1,6) \"(\" << 設定する変数が見つかりません。 >>", 0},
        {"\r\n  T/@x=;", "(2,8) \";\" << 設定する値が見つかりません。 >>", 0},
        {"T/@t=-\"s\";", "(1,7) \"s\" << 文字列定数にマイナスは付けられません。 >>", 0},
        {"T/v=D4;", "(1,5) \"D4\" << ﾃﾞｰﾀ D4 が記録ﾃﾞｰﾀにありません。 >>", 0},
        {"+pq=D0;", "(1,2) \"pq\" << +の後の pq に一致する単語が見つかりません。 >>", 0},
        {"+qv D0;", "(1,5) \"D0\" << +qvの後の=がありません。 >>", 0},
        {"+qv=5;", "(1,5) \"5\" << +qvに設定する値が見つかりません。 >>", 0},
        {"#x; T/@x=1;", "(1,2) \"x\" << #の後に数値がありません。 >>", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh document for each case, so that the counts below belong to this text alone.
        RecDoc d;
        TRecObjData& r = d.data();
        r.ScriptText = c.text;
        r.FromScript();
        // One bad statement gives exactly one warning; the rest of it is skipped without follow-on
        // messages.
        ASSERT_EQ(r.ScriptMessages.size(), 1u);
        EXPECT_EQ(r.ScriptMessages[0].first, "** 警告 ** " + TObj::GetPathName(d.rec) + " " + c.warning);
        // A text without a usable statement still leaves one all-zero triple, so the bare size
        // would be 1 where the case expects 0.
        EXPECT_EQ(r.IsEmpty() ? 0u : r.EventList.size(), c.events);
    }
    // A recording part without a parent, and an error without a text.
    RecDoc d;
    TObj* lone = new TObj(nullptr, "Lone", okRec);
    TRecObjData& alone = *RecOf(lone);
    alone.ScriptText = "@x=1;";
    alone.FromScript();
    ASSERT_EQ(alone.ScriptMessages.size(), 1u);
    EXPECT_NE(alone.ScriptMessages[0].first.find("(1,1) \"@x\" << 記録対象となる親部品がないため記録や再生が出来ません。 >>"),
              std::string::npos);
    alone.ScriptMessages.clear();
    // An empty message falls back to the general syntax error text. The token range 1 to 3 gives
    // the length 2 checked below.
    alone.ScriptError({1, 3}, 0, "");
    ASSERT_EQ(alone.ScriptMessages.size(), 1u);
    EXPECT_NE(alone.ScriptMessages[0].first.find("<< 文法エラーがあります。 >>"), std::string::npos);
    EXPECT_EQ(alone.ScriptMessages[0].second, 2); // the token's length
    // Without a parent it is not part of the document's tree, so the test has to delete it itself.
    delete lone;
}
