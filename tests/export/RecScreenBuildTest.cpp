// A recording written by the test becomes the recorded part: its pages and times, the patches
// over repeated pages, the cursor part, the mouse part and the sound.
#include "tests/export/HtmlFixture.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "export/RecScreenBuild.h"
#include "media/WaveM.h"
#include "parts/sound/SoundObjData.h"

namespace {

// The area starts at (100, 50) rather than at the origin, so a position that was not made relative
// to the area would show up: a cursor at x 110 stands in column 10.
constexpr int kW = 64, kH = 64;
const TRect kArea{100, 50, 100 + kW, 50 + kH};

TImg Solid(int w, int h, uint32_t c) {
    TImg img(0, 0, w, h);
    img.Fill(c);
    return img;
}

// Plays the part of the recorder. A test changes Frame and writes records to Temp with Cursor,
// Rows and End, in the order of their times, then calls Build, which turns the stream into Image.
// ChildPages and OnTop read Image, so they make sense only after Build. Builder is kept as a
// member because the tests look up its cursor part, mouse part and hot spots afterwards.
class RecBuildTest : public HtmlDocTest {
  protected:
    void SetUp() override {
        HtmlDocTest::SetUp();
        InstallSoundObjKind();
        Temp = std::make_unique<TVFile>(Root->Container, "*TempData");
        Temp->Clear();
        Frame = Solid(kW, kH, 0xFF000000u);
        // Cursor records name a shape by its index in this list, not by its Id: shape 0 is the
        // visible 2 x 2 cursor with its hot spot at (1, 0), shape 1 the hidden one.
        Shapes.resize(2);
        Shapes[0].Id = 5, Shapes[0].Width = Shapes[0].Height = 2, Shapes[0].HotX = 1, Shapes[0].HotY = 0;
        Shapes[0].Pixels.assign(4, 0xFF112233u);
        Shapes[1].Id = 0; // the hidden cursor
    }
    // Temp was opened on Root's container, so it is released before the base class tears down.
    // Taking the sound kind out again undoes what SetUp registered.
    void TearDown() override {
        Temp.reset();
        Image = nullptr;
        RegisterKind(okSound, nullptr);
        HtmlDocTest::TearDown();
    }
    // The position is in screen coordinates, not relative to kArea.
    void Cursor(int t, int shape, int x, int y, int buttons) { WriteRecRecord(*Temp, {kRecCursor, t, shape, x, y, buttons}); }
    // Rows first..last of the frame as they stand now (32 bits: blue, green, red, unused).
    void Rows(int t, int first, int last) {
        // The header is followed directly by last - first + 1 rows of kW * 4 bytes, so rows 10 to
        // 11 add 512 bytes. The pixels come from Frame at the time of the call, which means a
        // change must be painted before Rows is called.
        WriteRecRecord(*Temp, {kRecRows, t, first, last, 0, 0});
        for (int y = first; y <= last; ++y) Temp->Write(Frame.Row(y), kW * 4);
    }
    void End(int t) { WriteRecRecord(*Temp, {kRecEnd, t, 0, 0, 0, 0}); }
    TObj* Build(TRecStartSettings s) {
        Image = MakeKindPart(TKindRole::Picture, Root.get(), "Image");
        TObj::SetSize(Image, kW, kH);
        Builder = std::make_unique<TRecBuilder>(Image, kArea, TRecFrameFormat{}, Shapes, s);
        // An ASSERT can't be used here, as it needs a void function. After a failed build the test
        // therefore goes on with whatever Image holds.
        EXPECT_TRUE(Builder->BuildRecordedObj(*Temp));
        return Image;
    }
    // One value for each page of Image: the child's own page shown there, or -1 where the child
    // has no entry. {-1, 0, 0} means absent on page 0, then showing its page 0 twice.
    std::vector<double> ChildPages(TObj* child) {
        std::vector<double> v;
        for (int p = 0; p < TObj::PageCount(Image); ++p) {
            const TPageEntry* e = TObj::FindPageEntry(child, p);
            v.push_back(e ? e->ChildPagePos : -1.0);
        }
        return v;
    }
    // True if the child is one of the last two entries of the page's list. The cursor and the
    // mouse part both have to pass, so their order between themselves is left open. The size check
    // keeps the index from wrapping below zero on a page with one entry.
    bool OnTop(TObj* child, int page) {
        const TPageEntryList* l = TObj::PageList(Image, page);
        return l && !l->empty() && (l->back()->Child == child || (l->size() > 1 && (*l)[l->size() - 2]->Child == child));
    }

    std::unique_ptr<TVFile> Temp;
    TImg Frame;
    std::vector<TRecCursorShape> Shapes;
    TObj* Image = nullptr;
    std::unique_ptr<TRecBuilder> Builder;
};

TEST_F(RecBuildTest, ARecordingBecomesPagesPatchesCursorAndMouse) {
    Frame.Fill(0xFFD02020u);
    Cursor(1000, 0, 110, 60, 0);
    Rows(1000, 0, kH - 1);
    // Kept now because Frame goes on changing, while pages 0 and 1 are both compared with this
    // picture later.
    const TImg first = Frame;
    Frame.FillRect(TRect{5, 10, 9, 12}, 0xFF20C040u); // a small change: a patch
    Rows(1100, 10, 11);
    Cursor(1200, 1, 120, 70, 0); // the cursor hides and moves
    // 41 of 64 rows over the full width are 2624 of 4096 pixels, more than half, so no patch is
    // made.
    Frame.FillRect(TRect{0, 0, kW, 41}, 0xFF2040D0u); // most of the area: a full page
    Rows(1300, 0, 40);
    const TImg last = Frame;
    Cursor(1400, 1, 120, 70, 1); // the left button
    End(1400);
    Build(TRecStartSettings{});

    ASSERT_EQ(TObj::PageCount(Image), 6);
    // Each time is the gap to the next record: 1000, 1100, 1200, 1300, 1400 give four times 100.
    // The press at 1400 makes two pages, 4 and 5, and with the end at 1400 too, both last 0 ms.
    EXPECT_EQ(Image->PageTimes, (std::vector<int32_t>{100, 100, 100, 100, 0, 0}));
    TKindImagePages* pages = ImagePagesOf(Image);
    EXPECT_TRUE(pages->PageEquals(0, &first));
    EXPECT_TRUE(pages->PageEquals(1, &first)) << "a page with a patch repeats the last full page";
    EXPECT_TRUE(pages->PageEquals(3, &last));

    // The patch: 16 x 16 (at least) over the change, on page 1 and on page 2 (a cursor move
    // keeps the page's patches), not on the new full page.
    TObj* patch = TObj::FindChild(Image, "Image_0");
    ASSERT_NE(patch, nullptr);
    // The change is 4 x 2 pixels, 6 x 4 with a pixel added on each side, and is then raised to the
    // minimum of 16.
    EXPECT_EQ(patch->Width, 16);
    EXPECT_EQ(patch->Height, 16);
    EXPECT_EQ(ChildPages(patch), (std::vector<double>{-1, 0, 0, -1, -1, -1}));
    const TPageEntry* pe = TObj::FindPageEntry(patch, 1);
    // Positions run from centre to centre, with y pointing up. The patch starts at column 4 and
    // row 9, which gives 8 + 4 - 32 = -20 across and 32 - 9 - 8 = 15 up.
    EXPECT_EQ(pe->PosX, 16 / 2 + 4 - kW / 2);
    EXPECT_EQ(pe->PosY, kH / 2 - 9 - 16 / 2);
    // The patch holds the changed pixels at its top-left (rows 9.., columns 4..).
    TImg expectedPatch(0, 0, 16, 16);
    // Frame already holds the later full page, so the picture of page 1 is painted again from the
    // first one. The unchanged pixels around the change belong to the patch as well.
    TImg changed = first;
    changed.FillRect(TRect{5, 10, 9, 12}, 0xFF20C040u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) expectedPatch.Row(y)[x] = changed.Row(9 + y)[4 + x];
    EXPECT_TRUE(ImagePagesOf(patch)->PageEquals(0, &expectedPatch));

    // The cursor: one page per shape, the hidden one transparent; placed by the hot spot.
    TObj* cursor = Builder->CursorObj;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->Name, "Cursor");
    EXPECT_EQ(TObj::PageCount(cursor), 2);
    EXPECT_EQ(Builder->HotSpots, (std::vector<int>{100, -1}));
    EXPECT_EQ(ChildPages(cursor), (std::vector<double>{0, 0, 1, 1, 1, 1}));
    const TPageEntry* c0 = TObj::FindPageEntry(cursor, 0);
    // The hot spot is taken off the screen position, then the area's origin and half its size: 110
    // - 1 - 100 - 32 = -23. Adding half of the 32 pixel cursor page gives -7.
    EXPECT_EQ(c0->PosX, 16 + std::trunc(110 - 1 - 100 - 32));
    EXPECT_EQ(c0->PosY, std::trunc(32 - (60 - 0 - 50)) - 16);
    EXPECT_EQ(TObj::FindPageEntry(cursor, 2)->PosX, 16 + std::trunc(120 - 1 - 100 - 32)) << "the last hot spot stays";
    TImg hidden(0, 0, 32, 32);
    EXPECT_TRUE(ImagePagesOf(cursor)->PageEquals(1, &hidden));

    // The mouse part: the template's copy without its sound; the button shows on an extra
    // page after a 0 ms page with the new position.
    TObj* mouse = Builder->MouseObj;
    ASSERT_NE(mouse, nullptr);
    EXPECT_EQ(mouse->Name, "ﾏｳｽ（音入り）");
    EXPECT_TRUE(mouse->Children.empty());
    EXPECT_EQ(TObj::PageCount(mouse), 4);
    // The mouse part's page follows the buttons value: page 0 while nothing is pressed, page 1 for
    // the left button on the last page.
    EXPECT_EQ(ChildPages(mouse), (std::vector<double>{0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(TObj::FindPageEntry(mouse, 4)->PosX, TObj::FindPageEntry(mouse, 5)->PosX);
    for (int p = 0; p < 6; ++p) {
        EXPECT_TRUE(OnTop(cursor, p)) << p;
        EXPECT_TRUE(OnTop(mouse, p)) << p;
    }

    FinishRecordedObj(Image, nullptr, TWaveFormat{});
    EXPECT_EQ(Image->Settings.MouseMode(), 3);
    EXPECT_EQ(Image->Settings.AnimCount, 1);
    EXPECT_EQ(Image->Memo, "PC画面を録画した部品です。ｸﾘｯｸで再生します。");
}

TEST_F(RecBuildTest, SettingsOfCursorAndMouse) {
    // MouseDisp 0 leaves out the cursor part, and other values are its magnification. MouseBhn 0
    // leaves out the mouse part; 2 and 4 keep its sound, 3 and 4 double its size.
    struct Case {
        int disp, bhn;
        bool cursor, mouse, sound;
        double mouseMag;
    } cases[] = {{0, 0, false, false, false, 1}, {3, 2, true, true, true, 1}, {1, 3, true, true, false, 2}, {2, 4, true, true, true, 2}};
    for (const Case& c : cases) {
        // One stream serves all the cases, so the records of the previous round have to go first.
        Temp->Clear();
        Cursor(0, 0, 120, 60, 0);
        Rows(0, 0, kH - 1);
        End(0);
        TRecStartSettings s;
        s.MouseDisp = c.disp, s.MouseBhn = c.bhn;
        Build(s);
        TObj* cursor = TObj::FindChild(Image, "Cursor");
        EXPECT_EQ(cursor != nullptr, c.cursor) << c.disp;
        if (cursor) {
            EXPECT_EQ(TObj::GetMagX(cursor), c.disp);
        }
        EXPECT_EQ(Builder->MouseObj != nullptr, c.mouse) << c.bhn;
        if (Builder->MouseObj) {
            EXPECT_EQ(!Builder->MouseObj->Children.empty(), c.sound) << c.bhn;
            EXPECT_EQ(TObj::GetMagX(Builder->MouseObj), c.mouseMag) << c.bhn;
        }
        // Nothing but the first frame: one page, shown for 0 ms, no click action.
        EXPECT_EQ(TObj::PageCount(Image), 1);
        EXPECT_EQ(TObj::GetPageTime(Image, 0), 0);
        FinishRecordedObj(Image, nullptr, TWaveFormat{});
        EXPECT_NE(Image->Settings.MouseMode(), 3);
        // Deleted after the last check that reads it or its children, and before the next round
        // builds another part of the same name under Root.
        delete Image;
    }
}

TEST_F(RecBuildTest, AButtonOnTheFirstPageTurnsTheMouseAtOnce) {
    Cursor(0, 0, 120, 60, 2);
    Rows(0, 0, kH - 1);
    End(0);
    Build(TRecStartSettings{});
    // Unlike a press later in the recording, this one adds no 0 ms page before it: there is no
    // earlier position to move from.
    EXPECT_EQ(TObj::PageCount(Image), 1);
    EXPECT_EQ(ChildPages(Builder->MouseObj), std::vector<double>{2});
}

// Calls StorePatches directly with two pictures, to pin down where changed rows are joined, split
// or given up for a full page. Rows 10 to 19 and 36 to 39 have 16 unchanged rows between them and
// become one band of 30, plus 2 gives 32. With 17 between them they stay apart. Of 100 rows the
// remainder of 4 joins the last band, 32 + 4 + 2 = 38, while a remainder of 17 gets a band of its
// own, 19 made even to 20.
TEST_F(RecBuildTest, PatchBandsAndFullPages) {
    struct Case {
        const char* name;
        std::vector<std::array<int, 2>> rows; // changed row ranges [first, end)
        int columns;                          // changed columns from 0
        int w, h;
        bool full;
        std::vector<int> heights; // of the patches
    } cases[] = {
        {"half the area", {{0, 50}}, 100, 100, 100, true, {}},
        {"just under half: 49 rows in bands of 32 and 17", {{0, 49}}, 100, 100, 100, false, {34, 20}},
        {"16 rows apart: one patch", {{10, 20}, {36, 40}}, 10, 200, 200, false, {32}},
        {"17 rows apart: two", {{10, 20}, {37, 40}}, 10, 200, 200, false, {12, 6}},
        {"100 rows: 32, 32 and 36", {{10, 110}}, 10, 200, 200, false, {34, 34, 38}},
        {"wider than 4096: always full", {{0, 1}}, 1, 4097, 2, true, {}},
    };
    for (const Case& c : cases) {
        Image = MakeKindPart(TKindRole::Picture, Root.get(), "P");
        TObj::SetSize(Image, c.w, c.h);
        // No recording is built here, so the page that receives the patches is added by hand
        // behind page 0.
        TObj::InsertPage(Image, 1, "", nullptr, 0, 0, false);
        TObj::SetPageNo(Image, 1);
        TRecBuilder b(Image, TRect{0, 0, c.w, c.h}, TRecFrameFormat{}, Shapes, TRecStartSettings{});
        TImg reference = Solid(c.w, c.h, 0xFF000000u), current = reference;
        for (auto [from, to] : c.rows) current.FillRect(TRect{0, from, c.columns, to}, 0xFFFFFFFFu);
        EXPECT_EQ(b.StorePatches(Image, 1, current, reference), c.full) << c.name;
        std::vector<int> heights;
        for (TObj* child : Image->Children)
            if (TObj::FindPageEntry(child, 1)) heights.push_back(child->Height);
        // Both lists are sorted, as the order in which the patches are created is not part of the
        // check.
        std::sort(heights.begin(), heights.end());
        std::vector<int> expected = c.heights;
        std::sort(expected.begin(), expected.end());
        // Patch heights: the band's rows and a row above and below, made even, at least 16.
        for (int& e : expected) e = std::max(16, e);
        EXPECT_EQ(heights, expected) << c.name;
        if (c.full) {
            // A full page becomes the new reference for later differences, so its pixels must have
            // been taken over from the current picture.
            EXPECT_TRUE(std::memcmp(reference.Row(0), current.Row(0), size_t(c.w) * 4) == 0) << c.name;
        }
        delete Image;
    }
}

TEST_F(RecBuildTest, TheSamePatchAtTheSamePlaceIsShared) {
    // Page 0 black; pages 1 and 3 show the same small change, page 2 another one.
    Frame.Fill(0xFF000000u);
    Frame.Row(0)[0] = 0xFF000001u;
    Cursor(0, 0, 120, 60, 0);
    Rows(0, 0, kH - 1);
    for (int t = 1; t <= 3; ++t) {
        // The same rectangle is painted over each time, so every frame differs from page 0 there
        // and nowhere else. Patches are measured against that last full page, not the previous
        // frame, which is why the red one of page 1 fits page 3 again.
        Frame.FillRect(TRect{20, 20, 30, 24}, t == 2 ? 0xFF00FF00u : 0xFFFF0000u);
        Rows(t * 100, 20, 23);
    }
    End(300);
    Build(TRecStartSettings{});
    ASSERT_EQ(TObj::PageCount(Image), 4);
    TObj* a = TObj::FindChild(Image, "Image_0");
    TObj* b = TObj::FindChild(Image, "Image_1");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(TObj::FindChild(Image, "Image_2"), nullptr);
    EXPECT_EQ(ChildPages(a), (std::vector<double>{-1, 0, -1, 0}));
    EXPECT_EQ(ChildPages(b), (std::vector<double>{-1, -1, 0, -1}));
}

TEST_F(RecBuildTest, WithSoundTheRecordedPartGetsAFirstPageAndItsSound) {
    Cursor(0, 0, 120, 60, 0);
    Rows(0, 0, kH - 1);
    End(0);
    TRecStartSettings s;
    s.MouseBhn = 0;
    Build(s);
    TVFile sound(Root->Container, "*RecSound");
    // One second of sound at 11025 Hz, mono, one byte a sample, so the sample count is also the
    // byte count. The sine stays between 68 and 188 around the 8 bit midpoint of 128.
    std::vector<uint8_t> samples(11025);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(128 + 60 * std::sin(double(i) * 0.2));
    sound.Write(samples.data(), int32_t(samples.size()));
    FinishRecordedObj(Image, &sound, TWaveFormat::Pcm(11025, 1, 8));
    EXPECT_EQ(TObj::PageCount(Image), 2);
    EXPECT_NE(Image->Settings.MouseMode(), 3) << "a single recorded frame has no click action";
    EXPECT_EQ(Image->PageTimes[0], 0);
    TObj* child = TObj::FindChild(Image, "Sound");
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(child->Local);
    // The part has no sound on the added page 0; it comes in with page 1.
    EXPECT_EQ(ChildPages(child)[0], -1.0);
    EXPECT_NE(TObj::FindPageEntry(child, 1), nullptr);
    EXPECT_EQ(child->PagePos, 1.0);
    auto* data = dynamic_cast<TSoundObjData*>(child->KindData.get());
    ASSERT_NE(data, nullptr);
    TVFile raw(Root->Container, "*Check");
    TWaveFormat format;
    // Decoding the stored sound checks its rate and length. The sample values are not compared.
    TWaveM::DecodeSound(&format, data->Stream(), &raw);
    EXPECT_EQ(format.SamplesPerSec, 11025u);
    EXPECT_EQ(raw.Size(), int32_t(samples.size()));
    EXPECT_EQ(sound.Size(), 0) << "the scratch stream is emptied";
}

} // namespace
