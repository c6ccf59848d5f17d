// Kind-data dispatch, stream copy and reopen, size changes and bakes, and parts of kinds that
// are not built keeping their streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <map>
#include <memory>

#include "EditTestUtil.h"
#include "FakeKind.h"
#include "TestKinds.h"
#include "model/Image.h"
#include "model/ObjDraw.h"
#include "model/ObjGeometry.h"
#include "model/ObjStream.h"
#include "model/PenFigure.h"

using namespace edittest;

namespace {

// One fake kind for every kind byte that counts each call per kind, and remembers the arguments
// of the size and bake calls. Each answers the group of its own kind byte.
struct CountingKinds {
    // Keyed by the hook's name; the value lists the kind bytes of the parts it was called for, in
    // call order. The members are static because each part gets a Counter of its own while the
    // tests read one shared record. The constructor clears Calls alone: the other values outlive a
    // test, so a test that depends on FontSize sets it first.
    static inline std::map<std::string, std::vector<int>> Calls;
    static inline ObjTransform LastXf;
    static inline int LastW = 0, LastH = 0;
    static inline int FontSize = 12;
    static inline double ScaleFactor = 0;
    static inline TKindRect LastRect;

    // Inherits the interface of each group, so the type by itself says nothing about the kind.
    // What the model sees is decided by the As functions below, which compare the kind byte and
    // return null for a group that is not the part's own.
    struct Counter : TKindData,
                     TKindImagePages,
                     TKindPen,
                     TKindFigure,
                     TKindControl,
                     TKindText,
                     TKindTable,
                     TKindExe,
                     TKindMetafile,
                     TKindConnect,
                     TKindRec {
        explicit Counter(TObj* p) : TKindData(p, p->Kind) {}
        void Note(const char* what) { Calls[what].push_back(Kind()); }
        // Kind() is widened to int so that it compares with the list's int elements.
        bool Is(std::initializer_list<int> kinds) const {
            return std::find(kinds.begin(), kinds.end(), int(Kind())) != kinds.end();
        }

        void Save() override { Note("save"); }
        void Load(const ObjIdTable*, int) override { Note("load"); }
        void ReopenStreams() override { Note("reopen"); }
        void Activate() override { Note("activate"); }
        void PageChanged() override { Note("page"); }
        void EnterView() override { Note("enter"); }
        void LeaveView() override { Note("leave"); }
        void RunStop() override { Note("stop"); }
        void CommitWorkImg() override { Note("commit"); }
        void CompressImage(int, std::vector<std::string>&) override { Note("compress"); }
        void ExportHtmlImage(int, std::vector<std::string>&, const std::string&) override { Note("html"); }
        void ClearRenderCache() override { Note("clearcache"); }
        void SetBounds(const TKindRect& r) override {
            Note("bounds");
            LastRect = r;
        }
        // Keeps the matrix and the new size of the latest call, so a bake test can check them
        // after the call has returned.
        void TransformPages(const ObjTransform& xf, int w, int h) override {
            Note("transform");
            LastXf = xf;
            LastW = w;
            LastH = h;
        }
        // Backed by the shared FontSize, so a bake that reads the size, scales it and sets it
        // again leaves its result where the test can read it.
        int32_t GetFontSize() override { return FontSize; }
        void SetFontSize(int32_t v) override { FontSize = v; }
        void ScaleSizes(double f) override { ScaleFactor = f; }

        TKindImagePages* AsImagePages() override { return Is({okImage, okJImage}) ? this : nullptr; }
        TKindPen* AsPen() override { return Is({okPen, okPaint}) ? this : nullptr; }
        TKindFigure* AsFigure() override { return Is({okDraw}) ? this : nullptr; }
        TKindControl* AsControl() override { return Is({okControl}) ? this : nullptr; }
        TKindText* AsText() override { return Is({okText}) ? this : nullptr; }
        TKindTable* AsTable() override { return Is({okTable}) ? this : nullptr; }
        TKindExe* AsExe() override { return Is({okExe}) ? this : nullptr; }
        TKindMetafile* AsMetafile() override { return Is({okWMF}) ? this : nullptr; }
        TKindConnect* AsConnect() override { return Is({okConnect}) ? this : nullptr; }
        TKindRec* AsRec() override { return Is({okRec}) ? this : nullptr; }
    };

    // Owns the registrations, so they last as long as the CountingKinds object. It has to be
    // declared before the parts of a test, so that it is destroyed after them.
    std::vector<std::unique_ptr<TScopedKind>> Registered;
    // Starts at 1 because kind 0 is a part without kind data. ModelShapeOf(k) is passed along so
    // that a counted kind still describes the shape the model expects of that byte, not an empty
    // description.
    CountingKinds() {
        Calls.clear();
        for (int k = 1; k < kKindCount; ++k)
            Registered.push_back(std::make_unique<TScopedKind>(k, MakeFake<Counter>, ModelShapeOf(k)));
    }
};

// Numbers parts, connectors and own cells in pre-order and writes the tree into "/".
int32_t Number(TObj* p, int32_t n) {
    // Returns how many numbers the subtree used, which the caller adds to get the next free one. A
    // part numbered 0 with one connector and two leaf children gives the connector 1 and the
    // children 2 and 3, and returns 4.
    int32_t first = n;
    p->ObjId = n++;
    for (TConnector* c : p->Connectors)
        c->Id = n++;
    // ValTable is read in pairs: the even entry holds the flags, the one after it holds the value.
    // The test on k + 1 keeps an unpaired last entry from being read past the end.
    for (size_t k = 0; k + 1 < p->ValTable.size(); k += 2)
        if (IsOwnVariableEntry(p->ValTable[k].Flags) && p->ValTable[k + 1].Holder)
            static_cast<TValData*>(p->ValTable[k + 1].Holder)->Scratch = n++;
    for (TObj* c : p->Children)
        n += Number(c, n);
    return n - first;
}
void SaveDoc(TObj* root, const std::string& path) {
    // Numbering runs before anything is written, because the count goes into the stream ahead of
    // the tree and the ids have to be in place when WriteObj walks it.
    int32_t count = Number(root, 0);
    {
        // The block ends the life of f before SaveContainer runs, so the stream is closed by the
        // time the container goes to disk. Clear drops what an earlier save of the same container
        // left in "/".
        TVFile f(root->Container, "/");
        f.Clear();
        f.WriteInt(count);
        ASSERT_EQ(TObj::WriteObj(root, &f), 1);
    }
    ASSERT_EQ(SaveContainer(*root->Container, path, true, 0, 0), 0);
}

// The four corners of a part in the root's frame, sorted so that two placements that show the
// same rectangle compare equal whatever corner comes first.
std::vector<std::pair<double, double>> Look(TObj* part) {
    // Corners in the part's own frame, whose origin is the centre: top left, top right, bottom
    // right, bottom left. LocalToAncestor then converts the arrays in place.
    double xs[4] = {-part->Width * 0.5, part->Width * 0.5, part->Width * 0.5, -part->Width * 0.5};
    double ys[4] = {-part->Height * 0.5, -part->Height * 0.5, part->Height * 0.5, part->Height * 0.5};
    LocalToAncestor(part, part->Root, xs, ys, 4);
    std::vector<std::pair<double, double>> v;
    // Rounded to six decimals before sorting. Without it, two corners with the same x could differ
    // by noise such as 1e-15 and sort in a different order in two looks that are really equal.
    for (int k = 0; k < 4; ++k)
        v.push_back({std::round(xs[k] * 1e6) / 1e6, std::round(ys[k] * 1e6) / 1e6});
    std::sort(v.begin(), v.end());
    return v;
}
void ExpectSameLook(const std::vector<std::pair<double, double>>& a,
                    const std::vector<std::pair<double, double>>& b, const std::string& what) {
    // Has to stop here on a mismatch, since the loop indexes b with the length of a. The tolerance
    // of 1e-5 is ten times the rounding step in Look, so a value rounded the other way still
    // passes.
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_NEAR(a[k].first, b[k].first, 1e-5) << what << " corner " << k;
        EXPECT_NEAR(a[k].second, b[k].second, 1e-5) << what << " corner " << k;
    }
}

// A point of a part's local frame in the root's frame.
std::pair<double, double> At(TObj* part, double x, double y) {
    // x and y are by-value parameters, so the conversion in place changes these copies and not the
    // caller's numbers.
    LocalToAncestor(part, part->Root, &x, &y, 1);
    return {x, y};
}

class KindTest : public EditTest {};

// The run hooks, the saves and the load, compressing and the HTML export of one part.
void CallKindOperations(TObj* p) {
    TObj::KindActivate(p);
    TObj::KindPageChanged(p);
    TObj::KindEnterView(p);
    TObj::KindLeaveView(p);
    TObj::KindRunStop(p);
    // Two saves with different flags, which is why the counting test expects two "save" entries
    // for each part.
    TObj::SaveKindData(p, true);
    TObj::SaveKindData(p, false);
    TObj::LoadKindData(p, nullptr, 1);
    // The same list is handed to the compressing and then to the export.
    std::vector<std::string> aside;
    TObj::CompressKindImages(p, 80, aside);
    TObj::ExportKindHtml(p, 80, aside, "/tmp");
}

} // namespace

TEST_F(KindTest, OperationsReachEveryKindWhateverItsByte) {
    CountingKinds kinds;
    TObj root(nullptr, "Doc", okNone + 0);
    TObj doc(nullptr, "D", okDraw);
    std::vector<TObj*> parts;
    for (int k = 1; k < kKindCount; ++k)
        parts.push_back(new TObj(&doc, "p" + std::to_string(k), uint8_t(k)));
    // Cleared after the parts are made, so hooks that ran during construction do not count. The
    // parts were made in ascending kind order and are processed one after another, so each hook's
    // list must come out as 1, 2, 3 and so on.
    CountingKinds::Calls.clear();
    for (TObj* p : parts)
        CallKindOperations(p);
    TObj::ReopenDataStreams(&doc);
    auto& c = CountingKinds::Calls;
    std::vector<int> every;
    for (int k = 1; k < kKindCount; ++k)
        every.push_back(k);
    for (const char* hook : {"activate", "page", "enter", "leave", "stop", "load", "compress", "html"})
        EXPECT_EQ(c[hook], every) << hook;
    // The record save and the copy save, each for every kind.
    std::vector<int> twice;
    // Both saves of a part come before the next part's, so the expected list is 1, 1, 2, 2, 3, 3
    // and so on, and not the plain list twice over.
    for (int k = 1; k < kKindCount; ++k)
        twice.insert(twice.end(), {k, k});
    EXPECT_EQ(c["save"], twice);
    // What a kind does in its hooks is its own: the model commits no work image and clears no
    // table cache for it.
    EXPECT_TRUE(c["commit"].empty());
    EXPECT_TRUE(c["clearcache"].empty());
    // Reopening reaches the figure it starts from and every descendant.
    std::vector<int> reopened = c["reopen"], expected = every;
    // doc is itself an okDraw part, so that byte occurs twice. The expected list is not sorted
    // again, so the extra entry has to go in right beside the existing one. The visiting order is
    // left open, because the recorded list is sorted before the comparison.
    expected.insert(expected.begin() + 3, okDraw);
    std::sort(reopened.begin(), reopened.end());
    EXPECT_EQ(reopened, expected);

    // Changing the kind frees the data and makes the new kind's.
    TObj::ChangeKind(parts[0], okText);
    // An ASSERT, because the next two lines go through the pointer.
    ASSERT_NE(parts[0]->KindData, nullptr);
    EXPECT_EQ(parts[0]->KindData->Kind(), okText);
    EXPECT_EQ(parts[0]->KindData->Owner, parts[0]);
    TObj::ChangeKind(parts[0], 0);
    EXPECT_EQ(parts[0]->KindData, nullptr);
}

TEST_F(KindTest, ReopenReachesEveryDescendantOnEveryPage) {
    CountingKinds kinds;
    TObj doc(nullptr, "D", okDraw);
    // Made with some other kind first and then changed to 0, so the group is a part whose kind was
    // taken away and not one that never had any.
    TObj* group = new TObj(&doc, "G", okNone + 12);
    TObj::ChangeKind(group, 0); // a group: no kind data
    GivePages(group, 2);
    TObj* a = new TObj(group, "a", okText);
    TObj* b = new TObj(group, "b", okText);
    // The first b is taken off page 0 and a new one is made, which gets a placement on page 1
    // before it leaves page 0. The order matters: the second b must have page 1 to live on when
    // its page 0 entry goes.
    TObj::Remove(b, 0);
    b = new TObj(group, "b", okText);
    Entry(b, 1);
    TObj::Remove(b, 0); // on page 1 only
    new TObj(a, "deep", okText);
    CountingKinds::Calls.clear();
    TObj::ReopenDataStreams(group);
    // The three are a, b and deep. The group has no kind data and so adds nothing, but the walk
    // must still pass through it, and through page 1, which is not the page shown.
    EXPECT_EQ(CountingKinds::Calls["reopen"].size(), 3u);
}

TEST_F(KindTest, SetBoundsKeepsTheContentInPlace) {
    // Supplies the kind descriptions that fix sound, MIDI, pen and bucket parts at 32 x 32 further
    // down. Without a description a sound part takes any bounds, as the last test in this file
    // shows.
    TModelShapes shapes;
    TObj doc(nullptr, "D", okDraw);
    GivePages(&doc, 2);
    TObj* box = new TObj(&doc, "Box", okTable);
    box->Width = 40;
    box->Height = 20;
    box->PosX = 10;
    box->PosY = 5;
    box->Angle = 0.5;
    // The fields of the part hold the placement on the current page and the entry holds the page's
    // stored one. Writing the fields directly does not update the entry, so the tests set both to
    // start from a consistent state.
    Entry(box, 0) = TPageEntry{box, 255, 10, 5, 1, 1, 0.5, 0};
    Entry(box, 1).PosX = 100;
    TObj* child = new TObj(box, "C", okTable);
    child->PosX = 3;
    child->PosY = 4;
    Entry(child, 0).PosX = 3;
    Entry(child, 0).PosY = 4;
    auto* conn = new TConnector();
    conn->Owner = box;
    conn->LocalX = 25;
    box->Connectors.push_back(conn);
    // Table entries 7 and 9 are the events for a changed width and a changed height. They show up
    // in Scripts.Lines as "Box 7 -" and "Box 9 -", which is how the test sees which of the two
    // fired.
    box->EventTable.push_back({7, box, 0});
    box->EventTable.push_back({9, box, 0});
    // Both points are taken in the root's frame before the change: the child's centre, and the
    // corner (20, 10) of the 40 x 20 box.
    auto before = At(child, 0, 0);
    auto edge = At(box, 20, 10);

    // Same size, centre moved by (20, 0): the part moves, the children the other way.
    TObj::SetBounds(box, TRect{0, -10, 40, 10});
    EXPECT_EQ(box->Width, 40);
    EXPECT_EQ(box->Height, 20);
    // The new centre (20, 0) is in the box's own frame, so it is turned by the angle before it is
    // added to the position. Page 1 keeps its own starting point of 100 and gets the same turned
    // shift.
    EXPECT_NEAR(box->PosX, 10 + 20 * std::cos(0.5), 1e-9);
    EXPECT_NEAR(box->PosY, 5 + 20 * std::sin(0.5), 1e-9);
    EXPECT_NEAR(TObj::FindPageEntry(box, 1)->PosX, 100 + 20 * std::cos(0.5), 1e-9);
    // The frame's origin moved by +20, so what lies inside it moves by -20 to stay put: the child
    // goes from 3 to -17 and the connector from 25 to 5.
    EXPECT_EQ(child->PosX, -17);
    EXPECT_EQ(TObj::FindPageEntry(child, 0)->PosX, -17);
    EXPECT_EQ(conn->LocalX, 5);
    auto after = At(child, 0, 0);
    EXPECT_NEAR(after.first, before.first, 1e-9);
    EXPECT_NEAR(after.second, before.second, 1e-9);
    auto edgeAfter = At(box, 0, 10); // the old point (20, 10) is now (0, 10)
    EXPECT_NEAR(edgeAfter.first, edge.first, 1e-9);
    EXPECT_NEAR(edgeAfter.second, edge.second, 1e-9);
    EXPECT_TRUE(Scripts.Lines.empty()); // size unchanged: no @w, @h

    // A 1-pixel-high rectangle gives a height of 2 around its own vertical centre.
    double y0 = box->PosY;
    TObj::SetBounds(box, TRect{-20, 5, 20, 6});
    EXPECT_EQ(box->Height, 2);
    EXPECT_EQ(box->Width, 40);
    // The middle of 5 and 6 is taken as the whole number 5. Rectangle coordinates grow downwards
    // while PosY grows upwards, so a rectangle below the centre lowers PosY. The cosine is there
    // because the shift follows the turned box.
    EXPECT_NEAR(box->PosY, y0 - 5 * std::cos(0.5), 1e-9);
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"Box 9 -"});

    // Sizes of the centred rectangle; the same size again does nothing.
    box->Angle = 0;
    // Odd sizes on purpose: they have no whole-number half, so a rectangle centred on whole
    // numbers is off by half a unit. If a repeated call were carried out, the part could creep;
    // PosX is therefore compared exactly.
    TObj::SetSize(box, 101, 51);
    EXPECT_EQ(box->Width, 101);
    EXPECT_EQ(box->Height, 51);
    double x1 = box->PosX;
    TObj::SetSize(box, 101, 51);
    EXPECT_EQ(box->PosX, x1);

    // Extreme rectangles: no overflow, and no size beyond what a size can hold.
    TObj::SetBounds(box, TRect{INT32_MAX, 0, INT32_MAX, 4});
    EXPECT_EQ(box->Width, 2);
    // The width here is 2^32 - 1, which a 32-bit int cannot hold. The request leaves the width of
    // 2 from the call before.
    TObj::SetBounds(box, TRect{INT32_MIN, 0, INT32_MAX, 4});
    EXPECT_EQ(box->Width, 2);

    // Sound, MIDI, pen and bucket parts are always 32 x 32 (their kinds say so).
    for (uint8_t k : {okSound, okMidi, okPen, okPaint}) {
        TObj* s = new TObj(&doc, "S", k);
        TObj::SetBounds(s, TRect{-100, -3, 100, 3});
        EXPECT_EQ(s->Width, 32) << int(k);
        EXPECT_EQ(s->Height, 32) << int(k);
    }
}

TEST_F(KindTest, InternalSizeFollowsTheKindAndFiresSizeEvents) {
    CountingKinds kinds;
    TObj doc(nullptr, "D", okDraw);
    TObj* img = new TObj(&doc, "I", okImage);
    img->EventTable.push_back({7, img, 0});
    img->EventTable.push_back({9, img, 0});
    CountingKinds::Calls.clear();
    TObj::SetInternalSize(img, 33, 32);
    // The 1 is the kind byte of okImage that Note recorded, so this checks one call for one part.
    // The rectangle for a width of 33 starts at -(33 / 2) = -16 and ends at -16 + 33 = 17. The
    // height stays 32, so event 7 fires and 9 does not.
    EXPECT_EQ(CountingKinds::Calls["bounds"], std::vector<int>{1});
    EXPECT_EQ(CountingKinds::LastRect.Left, -16);
    EXPECT_EQ(CountingKinds::LastRect.Right, 17);
    EXPECT_EQ(Scripts.Lines, std::vector<std::string>{"I 7 -"});
    TObj::SetInternalSize(img, 33, 32);
    EXPECT_EQ(CountingKinds::Calls["bounds"].size(), 1u);
}

TEST_F(KindTest, BakingAMagnificationGivesTheSizeAndKeepsTheLook) {
    CountingKinds kinds;
    TObj doc(nullptr, "D", okDraw);
    GivePages(&doc, 2);
    TObj* img = new TObj(&doc, "I", okImage);
    img->Width = img->Height = 100;
    img->PosX = 7;
    img->MagX = 2;
    img->MagY = 0.5;
    // The pages have different magnifications on purpose. The size belongs to the part and is
    // shared by its pages, so baking page 0 into it must be divided out of page 1.
    Entry(img, 0) = TPageEntry{img, 255, 7, 0, 2, 0.5, 0, 0};
    Entry(img, 1) = TPageEntry{img, 255, 0, 0, 4, 1, 0, 0};
    TObj* child = new TObj(img, "c", okTable);
    child->PosX = 10;
    child->PosY = 10;
    Entry(child, 0) = TPageEntry{child, 255, 10, 10, 1, 1, 0, 0};
    auto look = Look(img);
    auto childLook = Look(child);

    TObj::BakeMagOrAngle(img, true);
    // 100 * 2 = 200 and 100 * 0.5 = 50. The current page's magnification becomes 1, and page 1
    // goes from (4, 1) to (4 / 2, 1 / 0.5) = (2, 2), which shows the same rectangle with the new
    // size.
    EXPECT_EQ(img->Width, 200);
    EXPECT_EQ(img->Height, 50);
    EXPECT_EQ(img->MagX, 1);
    EXPECT_EQ(img->MagY, 1);
    EXPECT_EQ(TObj::FindPageEntry(img, 0)->MagX, 1);
    EXPECT_EQ(TObj::FindPageEntry(img, 1)->MagX, 2);
    EXPECT_EQ(TObj::FindPageEntry(img, 1)->MagY, 2);
    EXPECT_EQ(CountingKinds::LastW, 200);
    EXPECT_EQ(CountingKinds::LastH, 50);
    // Inv leads from the new picture back to the old one, so it holds the reciprocals: 1 / 2 = 0.5
    // across and 1 / 0.5 = 2 down. The offset is 0 because both frames have their origin in the
    // centre.
    EXPECT_EQ(CountingKinds::LastXf.Inv[0], 0.5);
    EXPECT_EQ(CountingKinds::LastXf.Inv[4], 2);
    EXPECT_EQ(CountingKinds::LastXf.Inv[2], 0);
    ExpectSameLook(Look(img), look, "part");
    ExpectSameLook(Look(child), childLook, "child");
    // The children took the parent's magnification before, so it now goes into their positions: 10
    // * 2 = 20 and 10 * 0.5 = 5.
    EXPECT_EQ(child->PosX, 20);
    EXPECT_EQ(child->PosY, 5);
    // Links must be running again once the bake has returned.
    EXPECT_FALSE(LinksSuspended);

    // Nothing to bake: nothing happens.
    CountingKinds::Calls.clear();
    TObj::BakeMagOrAngle(img, true);
    TObj::BakeMagOrAngle(img, false);
    EXPECT_TRUE(CountingKinds::Calls["transform"].empty());
}

TEST_F(KindTest, BakingARotationTurnsTheSizeAndTheChildren) {
    TModelShapes shapes;
    TObj doc(nullptr, "D", okDraw);
    TObj* p = new TObj(&doc, "P", okTable);
    p->Width = 100;
    p->Height = 50;
    p->Angle = M_PI / 2;
    Entry(p, 0).Angle = M_PI / 2;
    TObj* child = new TObj(p, "c", okTable);
    child->PosX = 10;
    Entry(child, 0).PosX = 10;
    TObj* sound = new TObj(p, "s", okSound);
    // A mirrored sound part, so that a sign lost or moved to the other axis by the quarter turn
    // would show.
    sound->MagX = -1;
    Entry(sound, 0).MagX = -1;
    auto childLook = Look(child);

    TObj::BakeMagOrAngle(p, false);
    // A quarter turn swaps the sides. The child at (10, 0) goes to (0, 10) and takes over the
    // angle of pi / 2 that the parent gave up, so its corners stay where they were.
    EXPECT_EQ(p->Width, 50);
    EXPECT_EQ(p->Height, 100);
    EXPECT_EQ(p->Angle, 0);
    EXPECT_NEAR(child->PosX, 0, 1e-9);
    EXPECT_NEAR(child->PosY, 10, 1e-9);
    EXPECT_NEAR(child->Angle, M_PI / 2, 1e-9);
    ExpectSameLook(Look(child), childLook, "child");
    // Sound parts keep their angle and the signs of their magnifications.
    EXPECT_EQ(sound->Angle, 0);
    EXPECT_EQ(sound->MagX, -1);
    EXPECT_EQ(sound->MagY, 1);
}

TEST_F(KindTest, RotationBakeKeepsEveryPageOfTheParentLookingAsBefore) {
    struct Case {
        // After the bake, page 1 must still be expressible as a position, an angle and two
        // magnifications, without shear. That holds when the turn is a multiple of a quarter turn,
        // or when page 1 is magnified by the same factor on both axes relative to page 0. The
        // first case turns by 0.6 and relies on the second condition: 4 / 2 = 2 / 1. A new case
        // has to meet one of them.
        double angle, mx, my; // the part on the current page
        TPageEntry other;     // its placement on page 1
    } cases[] = {
        {0.6, 2, 1, TPageEntry{nullptr, 255, 5, 6, 4, 2, -0.3, 0}},
        {M_PI / 2, 1, 1, TPageEntry{nullptr, 255, -5, 2, 2, 0.5, 0.4, 0}},
        {M_PI, 1.5, 3, TPageEntry{nullptr, 255, 1, 1, 0.5, 2, 1.0, 0}},
        {-M_PI / 2, 2, 0.5, TPageEntry{nullptr, 255, 0, 0, 3, -1, 2.5, 0}},
    };
    for (const Case& c : cases) {
        TObj doc(nullptr, "D", okDraw);
        GivePages(&doc, 2);
        TObj* p = new TObj(&doc, "P", okTable);
        p->Width = 60;
        p->Height = 40;
        p->Angle = c.angle;
        p->MagX = c.mx;
        p->MagY = c.my;
        p->PosX = 3;
        Entry(p, 0) = TPageEntry{p, 255, 3, 0, c.mx, c.my, c.angle, 0};
        TPageEntry& e1 = Entry(p, 1);
        e1 = c.other;
        // The assignment above also copied the null Child of the table row, so the pointer is put
        // back before a page change uses the entry.
        e1.Child = p;
        // The look of P on a page: where its content points (children's centres) are shown.
        std::vector<TObj*> marks;
        // The three points do not lie on one line, so together they pin down the whole mapping of
        // P's frame, turning and mirroring included.
        for (auto [x, y] : {std::pair{10.0, 5.0}, std::pair{-20.0, 7.0}, std::pair{3.0, -15.0}}) {
            TObj* m = new TObj(p, "m", okTable);
            m->PosX = x;
            m->PosY = y;
            Entry(m, 0) = TPageEntry{m, 255, x, y, 1, 1, 0, 0};
            marks.push_back(m);
        }
        // Reads the placement that is current when it is called, so the page has to be set first.
        // The marks come first and P's two own points last, an order the check after the bake
        // relies on.
        auto look = [&] {
            std::vector<std::pair<double, double>> v;
            for (TObj* m : marks)
                v.push_back(At(m, 0, 0));
            for (double u : {-30.0, 30.0}) // and two points of P's own content
                v.push_back(At(p, u, u / 2));
            return v;
        };
        std::vector<std::vector<std::pair<double, double>>> looks;
        // Page 0 comes last so that the bake, which works on the current page, runs on the
        // placement given by angle, mx and my. The loop after the bake uses the same order, so k
        // picks the matching look.
        for (int pg : {1, 0}) {
            TObj::SetPageNo(&doc, pg);
            looks.push_back(look());
        }
        double ca = std::cos(c.angle), sa = std::sin(c.angle);
        TObj::BakeMagOrAngle(p, false);
        EXPECT_EQ(p->Angle, 0);
        int k = 0;
        for (int pg : {1, 0}) {
            TObj::SetPageNo(&doc, pg);
            auto now = look();
            // P's own content points moved inside P by the bake matrix.
            for (size_t j = marks.size(); j < now.size(); ++j) {
                // Content is magnified and then turned. After the bake only the magnification is
                // left, so a point has to move to where magnifying alone shows it in its old
                // place: scale, turn, then divide the scale out. For pi / 2 with magnifications of
                // 1, (30, 15) moves to (15, -30). Marks need no such step, because the bake moved
                // the children itself.
                double u = j == marks.size() ? -30.0 : 30.0, v = u / 2;
                double nu = ca * u + sa * v * c.my / c.mx, nv = -sa * u * c.mx / c.my + ca * v;
                now[j] = At(p, nu, nv);
            }
            ExpectSameLook(now, looks[size_t(k++)],
                           "angle " + std::to_string(c.angle) + " page " + std::to_string(pg));
        }
    }
}

TEST_F(KindTest, ControlBakedTinyIsStillEightPixels) {
    CountingKinds kinds;
    TObj doc(nullptr, "D", okDraw);
    TObj* ctl = new TObj(&doc, "C", okControl);
    ctl->Width = ctl->Height = 10;
    ctl->MagX = ctl->MagY = 0.1;
    // The value is shared between tests, so it is set here. 12 * 0.1 = 1.2 ends up as 1. The size
    // would be 10 * 0.1 = 1 and is raised to 8.
    CountingKinds::FontSize = 12;
    TObj::BakeMagOrAngle(ctl, true);
    EXPECT_EQ(ctl->Width, 8);
    EXPECT_EQ(ctl->Height, 8);
    EXPECT_EQ(CountingKinds::FontSize, 1);

    TObj* table = new TObj(&doc, "T", okTable);
    table->MagX = 3;
    table->MagY = 2;
    TObj::BakeMagOrAngle(table, true);
    // One factor has to serve both axes: with magnifications of 3 and 2 it is 2, the smaller. The
    // outer size still follows each axis on its own, 32 * 3 = 96 and 32 * 2 = 64.
    EXPECT_EQ(CountingKinds::ScaleFactor, 2);
    EXPECT_EQ(table->Width, 96);
    EXPECT_EQ(table->Height, 64);
}

TEST_F(KindTest, ResizeKeepLookScalesChildrenAndConnectors) {
    TObj doc(nullptr, "D", okDraw);
    TObj* p = new TObj(&doc, "P", okTable);
    p->Width = 100;
    p->Height = 50;
    p->MagX = 1.5;
    p->PosX = 4;
    TObj* child = new TObj(p, "c", okTable);
    child->PosX = 10;
    child->PosY = 5;
    child->Angle = 0.3;
    Entry(child, 0) = TPageEntry{child, 255, 10, 5, 1, 1, 0.3, 0};
    TObj* locked = new TObj(p, "l", okTable);
    locked->Lock = true;
    // A locked child does not take part in its parent's scaling, so its magnification must still
    // be 3 after the resize.
    locked->MagX = locked->MagY = 3;
    Entry(locked, 0) = TPageEntry{locked, 255, 0, 0, 3, 3, 0, 0};
    auto* conn = new TConnector();
    conn->Owner = p;
    conn->LocalX = 10;
    conn->LocalY = 10;
    p->Connectors.push_back(conn);
    p->EventTable.push_back({7, p, 0});
    p->EventTable.push_back({9, p, 0});

    // Both sides double, so the children's positions and magnifications and the connectors' places
    // double too. Equal factors leave the child's angle of 0.3 as it was. The rectangle is not
    // centred on the part, yet PosX stays 4: the size is used and the place is not.
    TObj::ResizeKeepLook(p, TRect{0, 0, 200, 100});
    EXPECT_EQ(p->Width, 200);
    EXPECT_EQ(p->Height, 100);
    EXPECT_EQ(p->MagX, 1.5);
    EXPECT_EQ(p->PosX, 4);
    EXPECT_NEAR(child->PosX, 20, 1e-9);
    EXPECT_NEAR(child->PosY, 10, 1e-9);
    EXPECT_NEAR(child->MagX, 2, 1e-9);
    EXPECT_NEAR(child->MagY, 2, 1e-9);
    EXPECT_NEAR(child->Angle, 0.3, 1e-9);
    EXPECT_EQ(locked->MagX, 3);
    EXPECT_EQ(conn->LocalX, 20);
    EXPECT_EQ(conn->LocalY, 20);
    EXPECT_EQ(Scripts.Lines, (std::vector<std::string>{"P 7 -", "P 9 -"}));
    // Degenerate or unchanged sizes do nothing.
    TObj::ResizeKeepLook(p, TRect{0, 0, 0, 10});
    // Another place but again 200 x 100, so it counts as unchanged. The call before has no width
    // to scale by. Neither may add an event line.
    TObj::ResizeKeepLook(p, TRect{5, 5, 205, 105});
    EXPECT_EQ(p->Width, 200);
    EXPECT_EQ(Scripts.Lines.size(), 2u);
}

TEST_F(KindTest, UnbuiltKindKeepsItsStreamsThroughOpenEditAndSave) {
    // No kind folder is installed here: table, metafile and recording parts have no kind data.
    std::vector<uint8_t> zero = Pattern(5000, 7), one = Pattern(333, 9), icon = Pattern(64, 11);
    std::string path = Path("doc.zen"), path2 = Path("doc2.zen");
    {
        TObj root(nullptr, "Doc", okDraw);
        TObj* table = new TObj(&root, "Table", okTable);
        new TObj(&root, "Clip", okWMF);
        EXPECT_EQ(table->KindData, nullptr);
        // A part's streams are named by its path, an exclamation mark and a suffix. The suffixes
        // here are two numbers and a word, so carrying over the numbered streams alone would not
        // be enough.
        PutStream(root.Container, "Doc/Table!0", zero);
        PutStream(root.Container, "Doc/Table!1", one);
        PutStream(root.Container, "Doc/Table!Effect", icon);
        PutStream(root.Container, "Doc/Clip!0", one);
        SaveDoc(&root, path);
    }
    {
        TObj doc(path);
        ASSERT_EQ(doc.Kind, okDraw);
        TObj* table = TObj::FindChild(&doc, "Table");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->Kind, okTable);
        EXPECT_EQ(StreamBytes(doc.Container, "Doc/Table!0"), zero);
        // Copy it and rename the original; save under a new name.
        TObj* copy = TObj::AddChildOrCopy(&doc, table, false, 0);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->Name, "Table_1");
        ASSERT_EQ(TObj::Rename(table, "Grid", false), 0);
        SaveDoc(&doc, path2);
    }
    TObj doc2(path2);
    ASSERT_EQ(doc2.Kind, okDraw);
    for (const char* part : {"Doc/Grid", "Doc/Table_1"}) {
        EXPECT_EQ(StreamBytes(doc2.Container, std::string(part) + "!0"), zero) << part;
        EXPECT_EQ(StreamBytes(doc2.Container, std::string(part) + "!1"), one) << part;
        EXPECT_EQ(StreamBytes(doc2.Container, std::string(part) + "!Effect"), icon) << part;
    }
    EXPECT_EQ(StreamBytes(doc2.Container, "Doc/Clip!0"), one);
    // The rename has to move the streams, not duplicate them, so nothing may be left under the old
    // name.
    EXPECT_FALSE(doc2.Container->HasStream("Doc/Table!0"));
    ASSERT_NE(TObj::FindChild(&doc2, "Grid"), nullptr);
    EXPECT_EQ(TObj::FindChild(&doc2, "Grid")->Kind, okTable);
}

namespace {
// A picture kind and a figure kind of the test's own: what the board and the object windows
// make through the roles reaches them, whatever their kind bytes.
struct TestPictures : TKindData, TKindImagePages {
    static inline std::vector<std::string> Stored;
    explicit TestPictures(TObj* p) : TKindData(p, p->Kind) {}
    TKindImagePages* AsImagePages() override { return this; }
    // Records the page, the size and the top left pixel as one line, such as "0 4x4 0".
    void StorePage(int page, TImg& raster) override {
        Stored.push_back(std::to_string(page) + " " + std::to_string(raster.Width) + "x" +
                         std::to_string(raster.Height) + " " + std::to_string(raster.At(0, 0)));
    }
};

struct TestFigure : TKindData, TKindFigure {
    static inline std::vector<std::string> Calls;
    std::vector<FigurePoint> Points;
    explicit TestFigure(TObj* p) : TKindData(p, p->Kind) {}
    TKindFigure* AsFigure() override { return this; }
    std::vector<FigurePoint>* PointList() override { return &Points; }
    // The part itself moves to where the stroke begins, so the first point is (0, 0) in its own
    // frame.
    void StartPenStroke(double x, double y, uint32_t colour) override {
        TObj::SetPosX(Owner, x);
        TObj::SetPosY(Owner, y);
        Points.push_back(FigurePoint{dptCorner, 0, 0});
        Calls.push_back("start " + std::to_string(colour));
    }
    void AlignToStroke() override { Calls.push_back("align"); }
    void FitSize() override { Calls.push_back("fit"); }
    void AddEndConnectors() override { Calls.push_back("connectors"); }
};
} // namespace

TEST_F(KindTest, PictureAndFigureRolesReachTheKindsThatPlayThem) {
    TObj root(nullptr, "Doc", okGroup);
    TImg img(3, 2);
    img.Fill(0xFF102030u);
    // Nothing plays the roles: nothing is made.
    EXPECT_EQ(NewPicturePart(&root, img, 1), nullptr);
    EXPECT_EQ(NewPenFigure(&root, 5, 6, 0x123456), nullptr);
    EXPECT_TRUE(root.Children.empty());

    TKindInfo pictures;
    pictures.Role = TKindRole::Picture;
    TKindInfo figures;
    figures.Role = TKindRole::Figure;
    // The picture role sits on the metafile byte and the figure role on the control byte. A lookup
    // by the usual kind bytes would find nothing here.
    TScopedKind picture(okWMF, MakeFake<TestPictures>, pictures);
    TScopedKind figure(okControl, MakeFake<TestFigure>, figures);
    TestPictures::Stored.clear();
    TestFigure::Calls.clear();

    TObj* part = NewPicturePart(&root, img, 4);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Kind, okWMF);
    EXPECT_EQ(part->Name, "Image");
    EXPECT_EQ(part->Width, 4);
    EXPECT_EQ(part->Height, 4);
    // The third argument of NewPicturePart comes back as the mouse drag mode. The 4 x 4 size has
    // another cause: the 3 x 2 picture was enlarged, and two rows centred in four leave row 0
    // empty, so the stored corner pixel is 0 and not the fill colour.
    EXPECT_EQ(part->Settings.MouseDragMode(), 4);
    // The picture grew to the least size, centred: its corner is transparent.
    EXPECT_EQ(TestPictures::Stored, std::vector<std::string>{"0 4x4 0"});
    EXPECT_NE(ImagePagesOf(part), nullptr);
    EXPECT_EQ(ImagePagesOf(&root), nullptr);

    TObj* drawn = NewPenFigure(&root, 5, 6, 0x123456);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(drawn->Kind, okControl);
    EXPECT_EQ(drawn->Name, "Draw");
    EXPECT_EQ(drawn->PosX, 5);
    EXPECT_EQ(drawn->PosY, 6);
    // NewPenFigure made the "start" call, where 0x123456 is 1193046 in decimal. Finishing adds the
    // other three in this order: align, fit, connectors.
    EXPECT_TRUE(FinishPenFigure(drawn));
    EXPECT_EQ(TestFigure::Calls, (std::vector<std::string>{"start 1193046", "align", "fit", "connectors"}));
}

namespace {
// A kind that overrides every hook the model calls and answers no group: only the model's own
// calls reach it, whatever byte it is registered for.
struct ThrowAwayKind : TKindData {
    // A flat list without kind bytes is enough, since the test registers one kind at a time and
    // clears the list for each.
    static inline std::vector<std::string> Calls;
    explicit ThrowAwayKind(TObj* p) : TKindData(p, p->Kind) {}
    void Note(const char* what) { Calls.push_back(what); }
    void Draw(const TKindDrawArgs&) override { Note("draw"); }
    void PrepareDraw(const TKindDrawArgs&, TDrawPrep&) override { Note("prepare"); }
    void Save() override { Note("save"); }
    void SaveRecord() override { Note("saverecord"); }
    void Load(const ObjIdTable*, int) override { Note("load"); }
    void ReopenStreams() override { Note("reopen"); }
    void SetBounds(const TKindRect&) override { Note("bounds"); }
    bool GetContentRect(TKindRect& r) override {
        Note("content");
        // Differs from the part's own rectangle, so a right edge of 50 in the test proves that the
        // kind's answer was used.
        r = TKindRect{-30, -40, 50, 60};
        return true;
    }
    void CompressImage(int, std::vector<std::string>&) override { Note("compress"); }
    void ExportHtmlImage(int, std::vector<std::string>&, const std::string&) override { Note("html"); }
    void CopyFrom(TKindData&) override { Note("copy"); }
    void DeletePage(int) override { Note("deletepage"); }
    void SwapPages(int, int) override { Note("swappages"); }
    void Activate() override { Note("activate"); }
    void PageChanged() override { Note("pagechanged"); }
    void EnterView() override { Note("enter"); }
    void LeaveView() override { Note("leave"); }
    void RunStop() override { Note("stop"); }
    void PropertyChanged(int) override { Note("property"); }
};
} // namespace

TEST_F(KindTest, EveryHookOfAKindIsCalledWhateverItsByte) {
    // Has to name each hook that ThrowAwayKind notes. The lists are compared for equality, so a
    // hook that was never called fails the test, and so does one that is noted but not listed.
    std::vector<std::string> hooks = {"activate", "bounds", "compress",   "content",     "copy",    "deletepage",
                                      "draw",     "enter",  "html",       "leave",       "load",    "pagechanged",
                                      "prepare",  "property", "reopen",   "save",        "saverecord", "stop",
                                      "swappages"};
    std::sort(hooks.begin(), hooks.end());
    // Bytes of kinds that took part in few of the operations, in many and in none.
    for (uint8_t kind : {okImage, okPen, okControl, okRec, okConnect, okSound, okMidi, okTable, okExe, okWMF}) {
        SCOPED_TRACE(int(kind));
        TKindInfo info;
        info.Name = "Throw";
        TScopedKind scoped(kind, MakeFake<ThrowAwayKind>, info);
        TObj doc(nullptr, "D", okNone + 0);
        GivePages(&doc, 1);
        TObj* p = new TObj(&doc, "p", kind);
        // PosY grows upwards and image rows grow downwards, so -100 puts the centre at row 100,
        // inside the 200 x 200 image used for preparing the drawing.
        p->PosX = 100;
        p->PosY = -100;
        Entry(p, 0).PosX = 100;
        Entry(p, 0).PosY = -100;
        ThrowAwayKind::Calls.clear();

        CallKindOperations(p);
        // Changed directly and then published, so the kind hears of a property that really differs
        // from the stored entry.
        p->PosX = 120;
        TObj::PublishPosX(p, nullptr);
        TObj::ReopenDataStreams(&doc);
        TObj::SetInternalSize(p, 40, 30);
        TRect content = TObj::GetContentRect(p, false);
        EXPECT_EQ(content.Right, 50);
        TKindDrawArgs args;
        TObj::DrawKindData(p, args);
        TImg img(200, 200);
        ObjTransform xf;
        TObj::GetViewRect(p, &doc, 1, 1, &xf);
        TDrawPrep prep;
        prep.Add(p, &img, img.Rect, xf, &doc, 1, 1);
        // Exchanging needs pages 0 and 1, and deleting page 1 leaves one, so the exchange comes
        // first.
        GivePages(p, 2);
        TObj::ExchangePages(p, 0, 1);
        TObj::DeletePage(p, 1, false);
        new TObj(&doc, p, false, 0); // a copy takes over what the part holds in memory

        std::vector<std::string> got = ThrowAwayKind::Calls;
        std::sort(got.begin(), got.end());
        // std::unique drops neighbouring duplicates, which is why the list is sorted first. How
        // often a hook ran does not matter here, just that it ran.
        got.erase(std::unique(got.begin(), got.end()), got.end());
        EXPECT_EQ(got, hooks);
    }
}

TEST_F(KindTest, ANewPartTakesTheShapeAndRulesItsKindDescribes) {
    // The same descriptor on different bytes gives the same part.
    for (uint8_t kind : {okImage, okText, okSound, okConnect}) {
        SCOPED_TRACE(int(kind));
        TKindInfo info;
        info.Flags = kfIconSize;
        // A size of 48, a second page named GO that is shown for 70, and mouse mode 2. The checks
        // below read each value back from the new part.
        info.NewPart = TKindNewPart{48, "GO", 70, 2};
        // Registered without kind data, so what the part looks like can come from the description
        // alone.
        TScopedKind scoped(kind, NoKindData, info);
        TObj doc(nullptr, "D", okNone + 0);
        GivePages(&doc, 1);
        TObj* p = new TObj(&doc, "p", kind);
        EXPECT_EQ(p->Width, 48);
        ASSERT_EQ(p->Pages.size(), 2u);
        EXPECT_EQ(p->Pages[1].Name, "GO");
        EXPECT_EQ(p->PageTimes, (std::vector<int32_t>{-1, 70}));
        EXPECT_EQ(p->Settings.AnimCount, 1);
        EXPECT_EQ(p->Settings.MouseMode(), 2);
        // The new part starts at 48, but kfIconSize brings it to 32 x 32 once bounds are set,
        // whatever they ask for; here they ask for 200 x 6.
        TObj::SetBounds(p, TRect{-100, -3, 100, 3});
        EXPECT_EQ(p->Width, 32);
        EXPECT_EQ(p->Height, 32);
    }
    // A byte whose kind describes nothing: one page, the default size, any bounds.
    TObj doc(nullptr, "D", okNone + 0);
    GivePages(&doc, 1);
    // The scoped registrations ended with the loop, so the same sound byte now has no description
    // and its bounds are taken as given: 100 - (-100) = 200.
    TObj* plain = new TObj(&doc, "p", okSound);
    EXPECT_EQ(plain->Width, 32);
    EXPECT_EQ(plain->Pages.size(), 1u);
    TObj::SetBounds(plain, TRect{-100, -3, 100, 3});
    EXPECT_EQ(plain->Width, 200);
}
