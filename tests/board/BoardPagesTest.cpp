// Board pages: inserting, deleting, exchanging and shuffling pages with their drawing streams
// in step, damaged documents, and the page navigation.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "board/BoardPages.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "shell/CommandQueue.h"
#include "shell/SimMain.h"
#include "tests/board/TestBoard.h"
#include "tests/model/FakeKind.h"

namespace {

// The board and each drawing made by Ink use this one size, so a stored layer always fits the
// board it is loaded into.
constexpr int kW = 40, kH = 30;

// Stands in for the main form: commands are recorded instead of run and caption refreshes are only
// counted, so a test can check what was asked for without a window.
struct Posts : TMainFormServices {
    std::vector<int> Commands;
    int Captions = 0;
    void PostCommand(int command, void*, int64_t) override { Commands.push_back(command); }
    void RefreshCaption() override { ++Captions; }
    bool IsMainFormEnabled() override { return true; }
};

// A board of count pages; page i is named "P<i>" and, when given ink, its stream holds a layer
// filled with one byte.
struct PagedBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    MessageLog messages;
    Posts posts;
    TestSeam seam;
    // SetUpTestBoard comes first because it makes the pages that the loop then names. The names
    // let a test follow pages separately from their drawing streams. The installed hosts are
    // pointers to this object's own members.
    explicit PagedBoard(int count) {
        SetUpTestBoard(root, dm, kW, kH, count);
        for (int i = 0; i < count; ++i) root.Pages[size_t(i)].Name = "P" + std::to_string(i);
        root.Settings.PageTime = 2000;
        InstallDialogHost(&messages);
        InstallMainForm(&posts);
    }
    // Both hosts are uninstalled before the members they point to are destroyed. BoardMode lives
    // outside the fixture, so it is put back to 0 for the next test.
    ~PagedBoard() {
        InstallDialogHost(nullptr);
        InstallMainForm(nullptr);
        App().BoardMode = 0;
    }
    // A copy would leave the installed hosts pointing into the first object, and the destructor of
    // either one would uninstall them for both.
    PagedBoard(const PagedBoard&) = delete;
    PagedBoard& operator=(const PagedBoard&) = delete;
    TPFile& File() { return *root.Container; }
    // Writes straight to the container and leaves the layer in memory alone, so an inked page that
    // is already shown keeps its old Layer() until the drawing is loaded again.
    void Ink(int page, uint8_t v) {
        std::vector<uint8_t> px(size_t(kW) * kH, v);
        TVFile f(root.Container, DrawDataStreamName(page));
        f.Clear();
        WriteDrawDataStream(f, px.data(), kW, kH);
    }
    // The byte of page's drawing: -1 without a stream.
    int InkOf(int page) {
        if (!File().HasStream(DrawDataStreamName(page))) return -1;
        TVFile f(root.Container, DrawDataStreamName(page));
        DrawRaster r = ReadDrawDataStream(f);
        // One pixel is enough because Ink fills the whole layer with one byte. -2 marks a stream
        // that exists but gives no raster, to keep it apart from the -1 of a missing stream.
        return r.Empty() ? -2 : r.At(0, 0);
    }
    std::vector<int> Inks(int count) {
        std::vector<int> v;
        for (int i = 0; i < count; ++i) v.push_back(InkOf(i));
        return v;
    }
    std::vector<std::string> Names() {
        std::vector<std::string> v;
        for (const TPage& p : root.Pages) v.push_back(p.Name);
        return v;
    }
    // Sets the page fields directly instead of using the navigation commands, so the layer has to
    // be loaded by hand afterwards or Layer() would still show the previous page.
    void Show(int page) {
        root.PageIndex = page;
        root.PagePos = page;
        dm.LoadDrawLayer(-1);
    }
    // The shown drawing as held in memory; InkOf reads the stored one. The two differ while there
    // are unsaved changes.
    uint8_t Layer() const { return dm.LayerPixels[0]; }
};

// Each page gets its own ink, so a stream that lands on the wrong page shows up. With page 3
// shown, the blank page becomes page 4 and drawings 4 and 5 move to 5 and 6. Page 4 must have no
// stream at all (-1), not an empty or leftover one.
TEST(BoardPages, BlankPageAfterPageThreeOfSixMovesTheLaterDrawingsUp) {
    PagedBoard b(6);
    for (int i = 0; i < 6; ++i) b.Ink(i, uint8_t(0xC0 + i));
    b.Show(3);
    ASSERT_TRUE(b.dm.InsertPage(nullptr, false, true));
    EXPECT_EQ(b.Inks(7), (std::vector<int>{0xC0, 0xC1, 0xC2, 0xC3, -1, 0xC4, 0xC5}));
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P1", "P2", "P3", "", "P4", "P5"}));
    EXPECT_EQ(b.root.PageIndex, 4);
    EXPECT_EQ(b.Layer(), 0) << "the new page shows no drawing";
    // The blank page shows for 500 ms; the others keep the part's default time.
    EXPECT_EQ(b.root.PageTimes, (std::vector<int32_t>{2000, 2000, 2000, 2000, 500, 2000, 2000}));
    EXPECT_TRUE(b.messages.Texts.empty());
}

TEST(BoardPages, CopiedPageSharesPartsDrawingAndTime) {
    PagedBoard b(3);
    TObj part(&b.root, "Ball", okText); // on page 1 (the shown page when it was made)
    // AddToParentPage is given no page number, so the page has to be chosen through PageIndex
    // before the call.
    b.root.PageIndex = 1;
    TObj::AddToParentPage(&b.root, &part);
    b.Ink(1, 0xC7);
    b.Ink(2, 0xCA);
    b.Show(1);
    ASSERT_TRUE(b.dm.InsertPage(nullptr, true, false));
    EXPECT_EQ(b.Inks(4), (std::vector<int>{-1, 0xC7, 0xC7, 0xCA}));
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P1", "P1", "P2"}));
    EXPECT_EQ(b.root.PageIndex, 1) << "not gone to";
    ASSERT_NE(TObj::FindPageEntry(&part, 2), nullptr) << "the copy shows the same part";
    EXPECT_TRUE(b.root.PageTimes.empty()) << "a copy makes no time list";
    // With a time list, the copy takes the copied page's time.
    b.root.PageTimes = {100, 200, 300, 400};
    ASSERT_TRUE(b.dm.InsertPage(nullptr, true, true));
    EXPECT_EQ(b.root.PageTimes, (std::vector<int32_t>{100, 200, 200, 300, 400}));
    EXPECT_EQ(b.root.PageIndex, 2);
    EXPECT_EQ(b.Layer(), 0xC7);
}

// Passing the figure instead of nullptr makes InsertPage work on the figure's own pages. The kinds
// are declared before the board, so they are destroyed after the parts that use them.
TEST(BoardPages, BlankPageOfAFigureKeepsItsPenAndPaint) {
    TInstalledKind draw(okDraw, InstallDrawObjKind), pens(okPen, InstallPenObjKind),
        paints(okPaint, InstallPaintObjKind);
    PagedBoard b(1);
    TObj figure(&b.root, "Fig", okDraw);
    figure.Pages.resize(1);
    TObj pen(&figure, "Pen", okPen), paint(&figure, "Paint", okPaint), text(&figure, "Text", okText);
    ASSERT_TRUE(b.dm.InsertPage(&figure, false, true));
    ASSERT_EQ(TObj::PageCount(&figure), 2);
    EXPECT_EQ(figure.PageIndex, 1);
    EXPECT_NE(TObj::FindPageEntry(&pen, 1), nullptr);
    EXPECT_NE(TObj::FindPageEntry(&paint, 1), nullptr);
    EXPECT_EQ(TObj::FindPageEntry(&text, 1), nullptr);
    EXPECT_EQ(TObj::PageCount(&b.root), 1) << "the board keeps its pages";
}

// Insert has to write the changed layer to page 0 before any stream moves. Delete must do the
// opposite: the 0xC9 layer belongs to the page being removed, and saving it after page 1's stream
// has moved down to 0 would overwrite 0xCC.
TEST(BoardPages, UnsavedDrawingIsSavedBeforeStreamsMoveButDroppedOnDelete) {
    PagedBoard b(2);
    b.Show(0);
    b.dm.LayerPixels.assign(b.dm.LayerPixels.size(), 0xC5);
    b.dm.LayerModified = true;
    ASSERT_TRUE(b.dm.InsertPage(nullptr, false, false));
    EXPECT_EQ(b.Inks(3), (std::vector<int>{0xC5, -1, -1}));
    b.Ink(1, 0xCC);
    b.dm.LayerPixels.assign(b.dm.LayerPixels.size(), 0xC9);
    b.dm.LayerModified = true;
    ASSERT_TRUE(b.dm.DeletePage());
    EXPECT_EQ(b.Inks(2), (std::vector<int>{0xCC, -1})) << "the deleted page's new ink is gone";
    EXPECT_EQ(b.Layer(), 0xCC);
    EXPECT_FALSE(b.dm.LayerModified);
}

TEST(BoardPages, DeletingShowsTheFollowingPageOrThePreviousAtTheEnd) {
    PagedBoard b(4);
    for (int i = 0; i < 4; ++i) b.Ink(i, uint8_t(0xC0 + i));
    b.Show(1);
    // Building the board and showing a page may already have refreshed the caption, so only
    // refreshes made by the delete are counted.
    b.posts.Captions = 0;
    ASSERT_TRUE(b.dm.DeletePage());
    EXPECT_GE(b.posts.Captions, 1) << "the title bar's page count follows, though page 1 stays shown";
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P2", "P3"}));
    // Reading one index past the last page also checks that the move down left no stream behind at
    // the old end.
    EXPECT_EQ(b.Inks(4), (std::vector<int>{0xC0, 0xC2, 0xC3, -1}));
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_EQ(b.Layer(), 0xC2);
    b.Show(2);
    ASSERT_TRUE(b.dm.DeletePage());
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P2"}));
    EXPECT_EQ(b.Inks(3), (std::vector<int>{0xC0, 0xC2, -1}));
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_EQ(b.Layer(), 0xC2);
}

// The page count never drops to zero. The empty name shows that the remaining page is a new one,
// not P0 with its drawing erased.
TEST(BoardPages, DeletingTheOnlyPageLeavesOneBlankPage) {
    PagedBoard b(1);
    b.Ink(0, 0xC3);
    b.Show(0);
    ASSERT_TRUE(b.dm.DeletePage());
    EXPECT_EQ(TObj::PageCount(&b.root), 1);
    EXPECT_EQ(b.Names(), std::vector<std::string>{""});
    EXPECT_EQ(b.Inks(2), (std::vector<int>{-1, -1}));
    EXPECT_EQ(b.root.PageIndex, 0);
    EXPECT_EQ(b.Layer(), 0);
}

// Page 2 has no stream, so the exchange has to carry a missing drawing as well: afterwards index 1
// must have no stream, not a second copy of 0xC1.
TEST(BoardPages, MovingAPageBackAndForthRestoresTheOrder) {
    PagedBoard b(3);
    b.Ink(0, 0xC0);
    b.Ink(1, 0xC1); // page 2 has no drawing
    b.Show(1);
    ASSERT_TRUE(b.dm.SwapPageWithNext(true));
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P2", "P1"}));
    EXPECT_EQ(b.Inks(3), (std::vector<int>{0xC0, -1, 0xC1}));
    EXPECT_EQ(b.root.PageIndex, 2) << "the page stays in view at its new place";
    EXPECT_EQ(b.Layer(), 0xC1);
    EXPECT_FALSE(b.dm.SwapPageWithNext(true)) << "no page after the last";
    ASSERT_TRUE(b.dm.SwapPageWithNext(false));
    EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P1", "P2"}));
    EXPECT_EQ(b.Inks(3), (std::vector<int>{0xC0, 0xC1, -1}));
    EXPECT_EQ(b.root.PageIndex, 1);
    EXPECT_FALSE(b.File().HasStream("DrawData.000"));
}

// The seed is shared by the whole program, so it is saved and put back. After the first step from
// 1 the seed is 134775814; times 10 and divided by 2^32 that is about 0.31, which gives 0. For n =
// 1 the result is always 0, because the seed is below 2^32.
TEST(BoardPages, GeneratorFollowsItsFormula) {
    const uint32_t saved = TSimMainF::RandSeed;
    TSimMainF::RandSeed = 1;
    struct Case {
        int n, value;
    };
    // seed 134775814, 2353642827... : floor(seed * n / 2^32)
    for (const Case& c : {Case{10, 0}, Case{10, 8}, Case{10, 2}, Case{2, 0}, Case{1, 0}})
        EXPECT_EQ(TSimMainF::Random(c.n), c.value);
    TSimMainF::RandSeed = saved;
}

// With only P1 and P2 behind the shown page, the shuffle must not leave the order as it was,
// whatever the seed; the lowest and highest seeds are included.
TEST(BoardPages, ShuffleOfTwoPagesAlwaysExchangesThem) {
    for (uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
        TSimMainF::RandSeed = seed;
        PagedBoard b(3);
        b.Ink(1, 0xC1);
        b.Show(0);
        ASSERT_TRUE(b.dm.ShufflePagesAfterCurrent());
        EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P2", "P1"})) << seed;
        EXPECT_EQ(b.Inks(3), (std::vector<int>{-1, -1, 0xC1})) << seed;
        EXPECT_EQ(b.root.PageIndex, 0);
    }
    PagedBoard one(2);
    EXPECT_FALSE(one.dm.ShufflePagesAfterCurrent()) << "one page after the current one";
}

// A page's original number is read back from its name, so "P6" must carry 0xC6 wherever it lands.
// Page 5 has no ink, to check that a missing drawing travels with its page too.
TEST(BoardPages, ShuffledDrawingsStayWithTheirPages) {
    for (uint32_t seed : {3u, 77u, 4096u, 99999u}) {
        TSimMainF::RandSeed = seed;
        PagedBoard b(9);
        for (int i = 0; i < 9; ++i)
            if (i != 5) b.Ink(i, uint8_t(0xC0 + i));
        b.Show(2);
        ASSERT_TRUE(b.dm.ShufflePagesAfterCurrent());
        std::map<std::string, int> seen;
        for (int i = 0; i < 9; ++i) {
            const std::string& name = b.root.Pages[size_t(i)].Name;
            const int was = std::stoi(name.substr(1));
            if (i <= 2) EXPECT_EQ(was, i) << "the current page and those before stay";
            EXPECT_EQ(b.InkOf(i), was == 5 ? -1 : 0xC0 + was) << "seed " << seed << " page " << i;
            ++seen[name];
        }
        // Nine different names in nine places mean that no page was lost or doubled.
        EXPECT_EQ(seen.size(), 9u);
    }
}

TEST(BoardPages, DamagedDocumentsNeverLoseAnotherPagesDrawing) {
    // A stray stream beyond the last page would be overwritten by the move: refused.
    PagedBoard b(3);
    // The loop runs one past the three pages and so creates the stray DrawData.3.
    for (int i = 0; i < 4; ++i) b.Ink(i, uint8_t(0xC0 + i));
    b.Show(2);
    // From the last page nothing has to move, but the new page 3 would take the stray drawing as
    // its own. From page 0 below, page 2's drawing would move onto it. Both are refused, each with
    // one message.
    EXPECT_FALSE(b.dm.InsertPage(nullptr, false, true));
    b.Show(0);
    EXPECT_FALSE(b.dm.InsertPage(nullptr, true, true));
    EXPECT_EQ(b.Inks(4), (std::vector<int>{0xC0, 0xC1, 0xC2, 0xC3}));
    EXPECT_EQ(TObj::PageCount(&b.root), 3);
    EXPECT_EQ(b.root.PageIndex, 0);
    ASSERT_EQ(b.messages.Texts.size(), 2u);
    EXPECT_NE(b.messages.Texts[0].find("ページは元のままです"), std::string::npos);
    EXPECT_NE(b.messages.Texts[0].find("DrawData.3"), std::string::npos);
    // A stray scratch-looking stream and missing streams do no harm to exchanges and deletes.
    PagedBoard c(4);
    c.Ink(0, 0xC0);
    c.Ink(2, 0xC2);
    {
        // The inner scope ends this file object before the pages are exchanged.
        TVFile stray(c.root.Container, "DrawData.000");
        stray.Write("stray", 5);
    }
    c.Show(0);
    ASSERT_TRUE(c.dm.SwapPageWithNext(true));
    EXPECT_EQ(c.Inks(4), (std::vector<int>{-1, 0xC0, 0xC2, -1}));
    c.Show(0);
    ASSERT_TRUE(c.dm.DeletePage());
    EXPECT_EQ(c.Inks(3), (std::vector<int>{0xC0, 0xC2, -1}));
    TVFile stray(c.root.Container, "DrawData.000");
    EXPECT_EQ(stray.Size(), 5) << "the stray stream is left alone";
    EXPECT_TRUE(c.messages.Texts.empty());
}

TEST(BoardPages, FailedRenameLeavesPagesAsTheyWereAndSaysSo) {
    // Static, so that the rename lambda can use them without capturing anything.
    static int renames = 0, failAt = 0;
    struct Op {
        const char* what;
        int failAt;
    };
    for (const Op& op : {Op{"insert", 1}, Op{"insert", 3}, Op{"delete", 1}, Op{"delete", 4}, Op{"swap", 2},
                         Op{"swap", 4}}) {
        PagedBoard b(4);
        for (int i = 0; i < 4; ++i) b.Ink(i, uint8_t(0xC0 + i));
        b.Show(1);
        // Counting starts only after the board is set up, and afresh for each case, since the
        // static counter outlives the loop pass.
        renames = 0;
        failAt = op.failAt;
        // The failing rename does nothing, as when the container refuses the name.
        b.seam.Rename = [](TPFile& file, const std::string& from, const std::string& to) {
            // Only the rename numbered failAt is skipped; later ones work, so streams already
            // moved can be moved back. The lambda neither throws nor returns a result, so the
            // caller has to find out from the container that the name did not change.
            if (++renames != failAt) file.RenameStream(from, to);
        };
        const std::string what = op.what;
        const bool done = what == "insert" ? b.dm.InsertPage(nullptr, false, true)
                          : what == "delete" ? b.dm.DeletePage()
                                             : b.dm.SwapPageWithNext(true);
        EXPECT_FALSE(done) << what << " " << op.failAt;
        EXPECT_EQ(b.Inks(5), (std::vector<int>{0xC0, 0xC1, 0xC2, 0xC3, -1})) << what << " " << op.failAt;
        EXPECT_EQ(b.Names(), (std::vector<std::string>{"P0", "P1", "P2", "P3"}));
        EXPECT_EQ(b.root.PageIndex, 1);
        // Exactly the four page drawings may remain, so a stream stranded under a temporary name
        // during the undo would be counted here.
        EXPECT_EQ(b.File().StreamNames().size(), 4u) << "no scratch stream left";
        ASSERT_EQ(b.messages.Texts.size(), 1u);
        EXPECT_NE(b.messages.Texts[0].find("ページは元のままです"), std::string::npos);
    }
}

TEST(BoardPages, NavigationTakesTheFocusPartInsideTheBoard) {
    PagedBoard b(5);
    b.Ink(4, 0xC4);
    b.Show(2);
    b.dm.ZeroPageMItemClick();
    EXPECT_EQ(b.root.PageIndex, 0);
    b.dm.PrvPageMItemClick();
    EXPECT_EQ(b.root.PageIndex, 4) << "steps wrap at the ends";
    EXPECT_EQ(b.Layer(), 0xC4);
    b.dm.PageMItemClick(3);
    EXPECT_EQ(b.root.PageIndex, 3);
    b.dm.NextPageMItemClick();
    EXPECT_EQ(b.root.PageIndex, 4);
    b.dm.MailOptionsWord |= 0x10; // add pages without asking
    b.dm.NextPageMItemClick();
    EXPECT_EQ(TObj::PageCount(&b.root), 6) << "forward on the board's last page adds a page";
    EXPECT_EQ(b.root.PageIndex, 5);
    TObj part(&b.root, "Cards", okText);
    part.Pages.resize(3);
    // From here the page commands act on this part instead of the board. Its pages are 0 to 2, so
    // both the step forward from 2 and the jump to 9 leave it where it is.
    SimState().FocusObj = &part;
    b.dm.PageMItemClick(2);
    EXPECT_EQ(part.PageIndex, 2);
    b.dm.NextPageMItemClick();
    EXPECT_EQ(part.PageIndex, 2) << "a part's last page: nothing";
    EXPECT_EQ(TObj::PageCount(&part), 3);
    b.dm.GoToDigitPage(9);
    EXPECT_EQ(part.PageIndex, 2);
    b.dm.ZeroPageMItemClick();
    EXPECT_EQ(part.PageIndex, 0);
    // The board is still on the page added earlier, so none of the part's steps reached it.
    EXPECT_EQ(b.root.PageIndex, 5);
    // The focus pointer is global and the part is local to this test, so it is cleared before the
    // part is destroyed.
    SimState().FocusObj = nullptr;
    b.dm.PageDialogMItemClick();
    // The dialog command only posts a request. The list holds that single entry, so none of the
    // navigation before it posted a command.
    EXPECT_EQ(b.posts.Commands, std::vector<int>{mcPagePanel});
}

} // namespace
