// The page list (/L) and the shuffle (/H) move each page's drawing layer, and an image part's
// page pictures, with the page.
#include "model/Obj.h"
#include <fstream>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/VFile.h"
#include "tests/shell/ShellFixture.h"

using namespace shelltest;

namespace {

void WriteLayer(TObj* doc, int page, const std::string& ink) {
    TVFile v(doc->Container, DrawDataName(page));
    v.Clear();
    v.Write(ink.data(), int32_t(ink.size()));
}

// The layer's bytes, or "-" when the stream is missing.
std::string Layer(TObj* doc, int page) {
    if (!doc->Container->HasStream(DrawDataName(page))) return "-";
    TVFile v(doc->Container, DrawDataName(page));
    std::string s(size_t(v.Size()), '\0');
    v.Read(s.data(), int32_t(s.size()));
    return s;
}

std::vector<std::string> PageNames(TObj* doc) {
    std::vector<std::string> n;
    for (auto& p : doc->Pages)
        n.push_back(p.Name);
    return n;
}

class PageListTest : public ShellTest {};

TEST_F(PageListTest, RebuildsPagesWithTheirLayers) {
    // Five pages; page 1 has no ink; a stale layer lies beyond the last page.
    TObj* doc = MakeDoc("doc", 5);
    auto* child = new TObj(doc, "child", okImage);
    for (int i = 0; i < 5; ++i) {
        if (!doc->Pages[size_t(i)].Entries) {
            doc->Pages[size_t(i)].Entries = std::make_unique<TPageEntryList>();
            auto e = std::make_unique<TPageEntry>();
            e->Child = child;
            doc->Pages[size_t(i)].Entries->push_back(std::move(e));
        }
        (*doc->Pages[size_t(i)].Entries)[0]->PosX = 10.0 * i;
        if (i != 1) WriteLayer(doc, i, "ink" + std::to_string(i));
    }
    WriteLayer(doc, 7, "stale");
    doc->PageTimes = {100, 101, 102, 103, 104};
    doc->ChangeFlags = 0;

    SetRunSwitchText("/L2-0,2");
    int repeat = 0;
    ASSERT_TRUE(ParseRunSwitches(*form, doc, repeat));
    EXPECT_EQ(PageNames(doc), (std::vector<std::string>{"p2", "p1", "p0", "p2"}));
    EXPECT_EQ(Layer(doc, 0), "ink2");
    EXPECT_EQ(Layer(doc, 1), "-"); // page 1 had no ink: the rebuilt page has none
    EXPECT_EQ(Layer(doc, 2), "ink0");
    EXPECT_EQ(Layer(doc, 3), "ink2");
    for (int j = 4; j < 10; ++j)
        EXPECT_EQ(Layer(doc, j), "-") << j;
    EXPECT_EQ(doc->PageTimes, (std::vector<int32_t>{102, 101, 100, 102}));
    const double xs[] = {20.0, 10.0, 0.0, 20.0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*doc->Pages[size_t(i)].Entries)[0]->PosX, xs[i]) << i;
    EXPECT_EQ(doc->ChangeFlags & kAllChanged, kAllChanged);
    delete doc;
}

TEST_F(PageListTest, EmptyListChangesNothing) {
    TObj* doc = MakeDoc("doc", 3);
    WriteLayer(doc, 0, "a");
    SetRunSwitchText("/L7-9");
    int repeat = 0;
    EXPECT_TRUE(ParseRunSwitches(*form, doc, repeat));
    EXPECT_EQ(PageNames(doc), (std::vector<std::string>{"p0", "p1", "p2"}));
    EXPECT_EQ(Layer(doc, 0), "a");
    delete doc;
}

TEST_F(PageListTest, ShuffleMovesLayersWithPages) {
    TObj* doc = MakeDoc("doc", 4);
    WriteLayer(doc, 0, "ink0");
    WriteLayer(doc, 2, "ink2");
    WriteLayer(doc, 3, "ink3");
    SeedRandomDraws({1, 0}, 2);
    SetRunSwitchText("/H0");
    int repeat = 0;
    ASSERT_TRUE(ParseRunSwitches(*form, doc, repeat));
    // a = 1, m = 3: j 0 swaps page 1 with (0+1+1)%3+1 = 3; j 1 swaps page 2 with (1+0+1)%3+1 = 3.
    EXPECT_EQ(PageNames(doc), (std::vector<std::string>{"p0", "p3", "p1", "p2"}));
    for (int i = 0; i < 4; ++i) {
        const std::string name = doc->Pages[size_t(i)].Name;
        const std::string want = name == "p1" ? "-" : "ink" + name.substr(1);
        EXPECT_EQ(Layer(doc, i), want) << i;
    }
    EXPECT_FALSE(doc->Container->HasStream("DrawData.000"));
    delete doc;
}

TEST_F(PageListTest, ListThenShuffle) {
    TObj* doc = MakeDoc("doc", 3);
    SeedRandomDraws({0}, 1);
    SetRunSwitchText("/H0 /L0,1,2");
    int repeat = 0;
    ASSERT_TRUE(ParseRunSwitches(*form, doc, repeat));
    // The list runs first (same order), then pages 1 and 2 are exchanged.
    EXPECT_EQ(PageNames(doc), (std::vector<std::string>{"p0", "p2", "p1"}));
    delete doc;
}

// A picture of w x h that differs from the pictures of other seeds in every pixel.
TImg Picture(int w, int h, uint32_t seed) {
    TImg img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.At(x, y) = 0xFF000000u | (seed * 0x010101u) | uint32_t(x * 8 + y);
    return img;
}

TEST_F(PageListTest, ImagePagesKeepTheirPicturesInTheNewOrder) {
    ImageKindInstalled imageKind;
    auto* doc = new TObj(nullptr, "doc", okImage);
    doc->Width = 8;
    doc->Height = 4;
    doc->Pages.resize(4);
    for (int i = 0; i < 4; ++i)
        doc->Pages[size_t(i)].Name = "p" + std::to_string(i);
    auto* data = ImageObjData(doc);
    ASSERT_NE(data, nullptr);
    // Page 2 shows the same picture as page 1: it is stored as a repeat of the page before it.
    const TImg pictures[4] = {Picture(8, 4, 1), Picture(8, 4, 2), Picture(8, 4, 2), Picture(8, 4, 4)};
    for (int i = 0; i < 4; ++i) {
        TImg page = pictures[i];
        data->StorePage(i, page);
    }
    ASSERT_EQ(data->GetPageFile(2, false), data->GetPageFile(1, false)) << "page 2 repeats page 1";
    WriteLayer(doc, 0, "ink0");

    SetRunSwitchText("/L2,0,3-1");
    int repeat = 0;
    ASSERT_TRUE(ParseRunSwitches(*form, doc, repeat));
    const int sources[] = {2, 0, 3, 2, 1};
    EXPECT_EQ(PageNames(doc), (std::vector<std::string>{"p2", "p0", "p3", "p2", "p1"}));
    ASSERT_EQ(data->PageFiles.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(data->PageEquals(i, pictures[sources[i]])) << "page " << i << " from page " << sources[i];
    EXPECT_EQ(Layer(doc, 1), "ink0");
    // No picture of an old page stays behind under a page number the part no longer has.
    for (int i = 5; i < 9; ++i)
        EXPECT_FALSE(doc->Container->HasStream(data->PageStreamName(i))) << i;
    delete doc;
}

} // namespace

namespace {

class DefaultReaderTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The user data folders exist, so the start-up asks nothing (no dialog host here).
        for (const char* sub : {"メール送信用", "画像・動画", "実行形式", "部品"})
            fs::create_directories(ProcessFolder() + "/home/Documents/Pictavo/" + sub);
    }
};

// A saved document opens with its header words; a program file made from the running program
// opens the document it carries.
TEST_F(DefaultReaderTest, OpensSavedDocumentAndProgramFile) {
    const std::string dir = ProcessFolder() + "/reader";
    fs::create_directories(dir);
    // A document with a root part named "saved" and one page drawing.
    TObj saved(nullptr, "saved", okImage);
    saved.Width = 800;
    saved.Height = 600;
    saved.ObjId = 0;
    TPFile& f = *saved.Container;
    {
        TVFile tree(f, "/");
        tree.WriteInt(1);
        ASSERT_EQ(TObj::WriteObj(&saved, &tree), 1);
        TVFile v(f, "DrawData.0");
        v.WriteInt(7);
    }
    f.SetRunWindowWord(1u << 29);
    const std::string doc = dir + "/saved.bhn";
    ASSERT_EQ(SaveContainer(f, doc, false, 0, 0), 0);

    ::App().DocPath = doc;
    SetRunSwitchText("/S80");
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "saved");
    ASSERT_NE(form->Root->Container, nullptr);
    EXPECT_TRUE(form->Root->Container->HasStream("DrawData.0"));
    EXPECT_EQ(form->ConfirmExit, 1);
    EXPECT_EQ(::App().BoardMode, 0);
    EXPECT_TRUE(::App().DocPath.empty()); // saved under a new name
    EXPECT_EQ(form->windowTitle().toStdString(),
              ::App().DocPath.empty() ? "saved (0/1) 音量↓[100%] 速度←[80%] " : "");
    EXPECT_TRUE(engine->Started);
    EXPECT_EQ(SimState().RootObj, form->Root);

    // The program file: a copy of the running program with the document appended.
    const std::string prog = dir + "/pictavo";
    {
        std::ofstream out(prog, std::ios::binary);
        out << "\x7F"
               "ELF";
        for (int i = 0; i < 16336; ++i)
            out.put(char(i * 7));
    }
    fs::permissions(prog, fs::perms::owner_all);
    SetRunningProgramPath(prog);
    const std::string lesson = dir + "/lesson";
    ASSERT_EQ(ExportExeOrJpegPart(f, lesson, false), 0);
    fs::permissions(lesson, fs::perms::owner_all);
    EXPECT_EQ(DocExtension(lesson), ".exe");

    ResetAppGlobals();
    RemakeForm();
    SetRunningProgramPath(lesson);
    ::App().DocPath.clear();
    ::App().BoardMode = 1;
    SetRunSwitchText("");
    ASSERT_TRUE(RunStartup(*form));
    ASSERT_NE(form->Root, nullptr);
    EXPECT_EQ(form->Root->Name, "saved"); // the stored root name
    EXPECT_TRUE(form->Root->Container->HasStream("DrawData.0"));
    EXPECT_EQ(::App().BoardMode, 1); // bit 27 clear: the board runs it
    EXPECT_EQ(AppGlobals().StandaloneBoard, 1);
    EXPECT_EQ(::App().DocPath, lesson);
}

} // namespace
