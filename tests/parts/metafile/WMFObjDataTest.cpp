// Metafile parts: import, the transparent rendering, mirroring, drawing, compression for a
// standalone copy, the HTML export with its duplicate record, and the stored option word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "parts/PartsApp.h"
#include "imaging/MetafileBuilder.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/metafile/WMFObjData.h"

namespace {

namespace fs = std::filesystem;

// A 40 x 20 illustration: the left half white, the right half cyan, a red square in the
// top-left corner (so every mirror shows), on no background.
std::vector<uint8_t> Illustration() {
    EmfBuilder b(40, 20);
    b.Rec(37, {int32_t(0x80000008u)});
    b.Rec(39, {1, 0, Cref(0xFFFFFF), 0}).Rec(37, {1}).Rec(43, {0, 0, 20, 20});
    b.Rec(39, {2, 0, Cref(0x00FFFF), 0}).Rec(37, {2}).Rec(43, {20, 0, 40, 20});
    // The red box comes last because it overlaps the white half: at (2, 2) both are drawn, and the
    // later one has to win.
    b.Rec(39, {3, 0, Cref(0xFF0000), 0}).Rec(37, {3}).Rec(43, {0, 0, 6, 6});
    return b.Finish();
}

// Each test gets a fresh document with one okWMF part named "Ill". Its stream "Doc/Ill!0" keeps
// the imported bytes and "Doc/Ill!1" the rendering made from them, and most checks compare these
// two before and after a step.
class MetafilePart : public ::testing::Test {
  protected:
    void SetUp() override {
        PartsApp();
        InstallWMFObjKind();
        Dir = fs::temp_directory_path() / ("pictavo-wmf-" + std::to_string(::getpid()));
        fs::create_directories(Dir);
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = NewPart("Ill");
        Data = WMFObjData(Part);
        ASSERT_NE(Data, nullptr);
    }
    // The duplicate list holds pointers to parts, so it is emptied before the document goes.
    void TearDown() override {
        ResetExportDuplicates();
        Root.reset();
        fs::remove_all(Dir);
    }
    // The name also forms the stream names: "Ill2" under "Doc" writes to "Doc/Ill2!0" and
    // "Doc/Ill2!1".
    TObj* NewPart(const std::string& name) { return new TObj(Root.get(), name, okWMF); }
    std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = (Dir / name).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
        return path;
    }
    // Returns a copy of the whole stream, so a result taken earlier stays valid for comparison
    // after the stream is rewritten. An empty stream gives an empty vector and skips the read,
    // since data() may then be null.
    std::vector<uint8_t> Stream(const std::string& name) {
        TVFile f(Root->Container, name);
        std::vector<uint8_t> out(size_t(f.Size()));
        f.Seek(0);
        if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
        return out;
    }
    // GetImage hands over a new picture that the caller must free. The unique_ptr does that after
    // the contents have been moved out.
    TImg Picture(TWMFObjData& d) {
        std::unique_ptr<TImg> img(d.GetImage());
        return std::move(*img);
    }

    fs::path Dir;
    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TWMFObjData* Data = nullptr;
};

} // namespace

TEST_F(MetafilePart, ImportKeepsTheBytesAndRendersWhiteAndCyanVisible) {
    const std::vector<uint8_t> bytes = Illustration();
    std::string error;
    // Width and height 0 mean that the part takes the size stored in the file, here 40 x 20.
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", bytes), 0, 0, &error)) << error;
    EXPECT_EQ(Part->Width, 40);
    EXPECT_EQ(Part->Height, 20);
    EXPECT_EQ(Stream("Doc/Ill!0"), bytes);
    // An uncompressed rendering takes four bytes a pixel, 3200 in all.
    EXPECT_EQ(Stream("Doc/Ill!1").size(), size_t(40 * 20 * 4));
    EXPECT_FALSE(Data->IsImageCompressed());
    const TImg img = Picture(*Data);
    EXPECT_EQ(img.At(2, 2), 0xFFFF0000u);   // red
    EXPECT_EQ(img.At(10, 10), 0xFFFFFFFFu); // white stays visible
    EXPECT_EQ(img.At(30, 10), 0xFF00FFFFu); // cyan stays visible

    // A size given by the caller.
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", bytes), 80, 10, &error)) << error;
    EXPECT_EQ(Part->Width, 80);
    EXPECT_EQ(Part->Height, 10);
    // Scaled to 80 x 10, the point (70, 5) shows (35, 10) of the illustration, which is in the
    // cyan half.
    EXPECT_EQ(Picture(*Data).At(70, 5), 0xFF00FFFFu);
}

// Black is drawn on purpose: its colour bits are zero like those of an untouched pixel, so only
// the alpha tells the covered box from the area around it.
TEST_F(MetafilePart, UncoveredAreasAreTransparent) {
    EmfBuilder b(20, 20);
    b.Rec(37, {int32_t(0x80000008u)}).Rec(37, {int32_t(0x80000004u)}).Rec(43, {5, 5, 15, 15});
    ASSERT_TRUE(Data->Import(WriteFile("b.emf", b.Finish()), 0, 0));
    const TImg img = Picture(*Data);
    EXPECT_EQ(img.At(10, 10), 0xFF000000u);
    EXPECT_EQ(img.At(1, 1) >> 24, 0u);
    EXPECT_EQ(img.At(18, 18) >> 24, 0u);
}

TEST_F(MetafilePart, BadFilesChangeNothing) {
    // A good import comes first, so that there are streams and a size for the failed ones to leave
    // alone.
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", Illustration()), 0, 0));
    const std::vector<uint8_t> before0 = Stream("Doc/Ill!0"), before1 = Stream("Doc/Ill!1");
    struct Bad {
        const char* Name;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> cut = Illustration();
    // These 60 bytes begin exactly like a valid file, so the import has to notice that the header
    // ends too soon.
    cut.resize(60);
    const std::vector<Bad> bad = {{"empty", {}}, {"text", {'h', 'e', 'l', 'l', 'o'}}, {"cut header", cut}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.Name);
        // Declared anew for each case, so a message found afterwards was written by this import.
        std::string error;
        EXPECT_FALSE(Data->Import(WriteFile("bad.emf", b.Bytes), 0, 0, &error));
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Stream("Doc/Ill!0"), before0);
        EXPECT_EQ(Stream("Doc/Ill!1"), before1);
        EXPECT_EQ(Part->Width, 40);
    }
    std::string error;
    // A file that does not exist is reported through the return value and the message, not by an
    // exception.
    EXPECT_FALSE(Data->Import((Dir / "missing.wmf").string(), 0, 0, &error));
    EXPECT_FALSE(error.empty());
    // The clipboard holds no metafiles here.
    EXPECT_FALSE(Data->Import("", 0, 0, &error));
    EXPECT_FALSE(error.empty());

    // A damaged "!0" leaves the last rendering.
    TVFile f0(Root->Container, "Doc/Ill!0");
    // The stored metafile is replaced by four meaningless bytes behind the part's back. Rendering
    // must fail before it touches "!1".
    f0.Clear();
    f0.Write("junk", 4);
    EXPECT_FALSE(Data->RenderMetafile());
    EXPECT_EQ(Stream("Doc/Ill!1"), before1);
}

// The clipboard carries no metafiles here; another program's illustration comes as SVG, which
// is kept as it is and rendered like a metafile.
TEST_F(MetafilePart, PasteTakesTheClipboardsSvgPicture) {
    auto offer = [](const char* mime, const QByteArray& data) {
        auto* m = new QMimeData;
        // setMimeData takes ownership of the object, so it is not deleted here.
        m->setData(mime, data);
        QGuiApplication::clipboard()->setMimeData(m);
    };
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
                           "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ffffff\"/>"
                           "<rect x=\"20\" y=\"0\" width=\"20\" height=\"10\" fill=\"#00ffff\"/></svg>";
    offer("image/svg+xml", svg);
    std::string error;
    // An empty path makes Import read the clipboard instead of a file.
    ASSERT_TRUE(Data->Import("", 0, 0, &error)) << error;
    EXPECT_EQ(Part->Width, 40);
    EXPECT_EQ(Part->Height, 20);
    EXPECT_EQ(Stream("Doc/Ill!0"), std::vector<uint8_t>(svg.begin(), svg.end()));
    TImg img = Picture(*Data);
    EXPECT_EQ(img.At(10, 10), 0xFFFFFFFFu); // white stays visible
    EXPECT_EQ(img.At(30, 5), 0xFF00FFFFu);  // cyan too
    EXPECT_EQ(img.At(30, 15), 0u);          // uncovered
    // Rendered again at another size and mirrored, like a metafile.
    Part->Width = 80;
    // The width was changed directly and the mirror is only noted here; the stored rendering
    // catches up with both when RenderMetafile runs.
    Data->ToggleMirror(false, true);
    ASSERT_TRUE(Data->RenderMetafile());
    img = Picture(*Data);
    // At double width x 70 comes from 35, and the mirrored row 15 comes from 19 - 15 = 4, inside
    // the cyan box. Row 5 comes from 14, below it.
    EXPECT_EQ(img.At(70, 15), 0xFF00FFFFu);
    EXPECT_EQ(img.At(70, 5), 0u);

    // Text, or markup that is no picture, changes nothing.
    const std::vector<uint8_t> before0 = Stream("Doc/Ill!0"), before1 = Stream("Doc/Ill!1");
    offer("text/plain", "hello");
    EXPECT_FALSE(Data->Import("", 0, 0, &error));
    // The type is right but the markup breaks off, so the check cannot rest on the type alone.
    offer("image/svg+xml", "<svg");
    EXPECT_FALSE(Data->Import("", 0, 0, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Stream("Doc/Ill!0"), before0);
    EXPECT_EQ(Stream("Doc/Ill!1"), before1);
    // The clipboard outlives the test, and another test relies on an import from it failing.
    QGuiApplication::clipboard()->clear();
}

TEST_F(MetafilePart, MirrorsFlipTheRenderingAndTwiceRestoreIt) {
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", Illustration()), 0, 0));
    const std::vector<uint8_t> original = Stream("Doc/Ill!1");
    struct Flip {
        bool X, Y;
        int16_t Word;
        int RedX, RedY;
    };
    // The option word holds 16 for x and 32 for y, together 48. Red is looked for at the mirror of
    // (2, 2): 39 - 2 = 37 across and 19 - 2 = 17 down.
    for (const Flip& f : {Flip{true, false, 16, 37, 2}, Flip{false, true, 32, 2, 17}, Flip{true, true, 48, 37, 17}}) {
        SCOPED_TRACE(f.Word);
        Data->ToggleMirror(f.X, f.Y);
        EXPECT_EQ(Part->KindState, f.Word);
        // ToggleMirror changes the flags and the option word; the picture is compared only after
        // Render has redrawn it.
        Data->Render();
        const TImg img = Picture(*Data);
        EXPECT_EQ(img.At(f.RedX, f.RedY), 0xFFFF0000u);
        EXPECT_NE(img.At(2, 2), 0xFFFF0000u);
        // A new kind data takes the mirrors from the option word.
        TWMFObjData again(Part);
        EXPECT_EQ(again.MirrorX, f.X);
        EXPECT_EQ(again.MirrorY, f.Y);
        // Toggling the same axes again clears them, and the new rendering must match the first one
        // byte for byte. That also leaves a clean start for the next case.
        Data->ToggleMirror(f.X, f.Y);
        EXPECT_EQ(Part->KindState, 0);
        Data->Render();
        EXPECT_EQ(Stream("Doc/Ill!1"), original);
    }
}

TEST_F(MetafilePart, DrawsTheRenderingAtItsPlaceRawOrCompressed) {
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", Illustration()), 0, 0));
    // The raw pass must come first, because the compression in the second pass is not undone.
    for (bool compressed : {false, true}) {
        SCOPED_TRACE(compressed);
        if (compressed) {
            std::vector<std::string> aside;
            Data->CompressImage(100, aside);
            ASSERT_TRUE(Data->IsImageCompressed());
        }
        TImg target(0, 0, 100, 60);
        // The part's centre at (50, 30): its top-left corner lands on (30, 20).
        const ObjTransform xf = ObjTransform::Translation(50, 30);
        TKindDrawArgs a;
        a.Target = &target;
        a.Transform = &xf;
        a.Clip = TKindRect{0, 0, 100, 60};
        Data->Draw(a);
        EXPECT_EQ(target.At(10, 10) >> 24, 0u);
        // Target (45, 30) is picture point (15, 10), in the white half, and (32, 22) is (2, 2), in
        // the red square. The limits leave some room because compression may shift the values
        // slightly.
        EXPECT_GT(target.At(45, 30) >> 24, 0xF0u);
        const uint32_t red = target.At(32, 22);
        EXPECT_GT((red >> 16) & 0xFF, 0xE0u);
        EXPECT_LT(red & 0xFF, 0x20u);
    }
    // The decoded copy of the compressed rendering is kept in the scratch stream.
    EXPECT_EQ(Stream("Doc/Ill!1*").size(), size_t(40 * 20 * 4));
}

TEST_F(MetafilePart, CompressionKeepsALowerQualityAndReopeningClearsItsBit) {
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", Illustration()), 0, 0));
    // The mirror puts 16 into the option word, so the checks below can see that the compression
    // bit, 2, is set and cleared without disturbing it.
    Data->ToggleMirror(true, false);
    Data->Render();
    std::vector<std::string> aside;
    Data->CompressImage(80, aside);
    // The caller's list receives the name of each stream that was replaced by a compressed one.
    EXPECT_EQ(aside, std::vector<std::string>{"Doc/Ill!1"});
    EXPECT_TRUE(Data->IsImageCompressed());
    EXPECT_EQ(Part->KindState, 2 + 16);
    const std::vector<uint8_t> at80 = Stream("Doc/Ill!1");

    // A higher quality keeps the rendering stored at 80.
    Root->Container->RenameStream(":Doc/Ill!1", ":Doc/Ill!1-kept");
    aside.clear();
    Data->CompressImage(90, aside);
    // An empty list means that nothing was replaced. Compressing again at 90 could not bring back
    // detail already lost at 80.
    EXPECT_TRUE(aside.empty());
    EXPECT_EQ(Stream("Doc/Ill!1"), at80);

    // A lower one compresses it again.
    Data->CompressImage(60, aside);
    EXPECT_EQ(aside.size(), 1u);
    EXPECT_NE(Stream("Doc/Ill!1"), at80);
    // The quality can be read back from the stored data itself, which lets a later call compare
    // its own with it.
    EXPECT_EQ(Data->RenderFile.Decode(40, 20).Quality, 60);

    Data->ReopenStreams();
    // Only the bit 2 goes and the mirror's 16 stays. The rendering still counts as compressed, so
    // that answer does not depend on the bit.
    EXPECT_EQ(Part->KindState, 16);
    EXPECT_TRUE(Data->IsImageCompressed());
}

// Three parts import the same file, but the third is mirrored. The second may therefore refer to
// the first, while the third needs a file of its own.
TEST_F(MetafilePart, HtmlExportWritesTheReferenceRecordForAnIdenticalRendering) {
    TObj* second = NewPart("Ill2");
    TObj* third = NewPart("Ill3");
    const std::string file = WriteFile("a.emf", Illustration());
    ASSERT_TRUE(Data->Import(file, 0, 0));
    ASSERT_TRUE(WMFObjData(second)->Import(file, 0, 0));
    ASSERT_TRUE(WMFObjData(third)->Import(file, 0, 0));
    WMFObjData(third)->ToggleMirror(false, true);
    WMFObjData(third)->Render();
    // The object ids become the names of the exported files, such as "7.jpg".
    Part->ObjId = 7;
    second->ObjId = 8;
    third->ObjId = 9;

    std::unique_ptr<TImg> first(Data->GetImage());
    EXPECT_TRUE(WMFObjData(second)->EqualsImage(first.get()));
    EXPECT_FALSE(WMFObjData(third)->EqualsImage(first.get()));
    TImg smaller(0, 0, 10, 10);
    EXPECT_FALSE(Data->EqualsImage(&smaller));

    // The list is filled by hand and says that the second part repeats the first. The export looks
    // the repetition up here.
    ExportDuplicateListForWriting() = {TDupImageEntry{Part, -1, second, -1}};
    std::vector<std::string> aside;
    const std::string folder = Dir.string();
    Data->ExportHtmlImage(80, aside, folder);
    WMFObjData(second)->ExportHtmlImage(80, aside, folder);
    WMFObjData(third)->ExportHtmlImage(80, aside, folder);
    // The duplicate is listed too, because its rendering stream is replaced as well, by the
    // reference record.
    EXPECT_EQ(aside, (std::vector<std::string>{"Doc/Ill!1", "Doc/Ill2!1", "Doc/Ill3!1"}));
    EXPECT_TRUE(fs::exists(Dir / "7.jpg"));
    EXPECT_FALSE(fs::exists(Dir / "8.jpg"));
    EXPECT_TRUE(fs::exists(Dir / "9.jpg"));
    // The record is nine bytes: the letter, the first part's id 7 with its highest byte first, and
    // -1 as four 0xFF bytes.
    EXPECT_EQ(Stream("Doc/Ill2!1"), (std::vector<uint8_t>{'s', 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The first part keeps its alpha plane.
    EXPECT_FALSE(Stream("Doc/Ill!1").empty());
}

TEST_F(MetafilePart, APartNeverRenderedDrawsNothing) {
    // The size is set directly, without an import, so the part has an extent but no rendering.
    Part->Width = 10;
    Part->Height = 10;
    TImg target(0, 0, 20, 20);
    const ObjTransform xf = ObjTransform::Translation(10, 10);
    TKindDrawArgs a;
    a.Target = &target;
    a.Transform = &xf;
    Data->Draw(a);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) ASSERT_EQ(target.At(x, y), 0u);
    // The caller still gets a picture of the part's size, fully transparent, and not a null
    // pointer.
    const TImg img = Picture(*Data);
    EXPECT_EQ(img.Width, 10);
    EXPECT_EQ(img.At(5, 5), 0u);
    EXPECT_FALSE(Data->IsImageCompressed());
}

TEST_F(MetafilePart, BakingANegativeMagnificationMirrorsAndTwiceRestores) {
    ASSERT_TRUE(Data->Import(WriteFile("a.emf", Illustration()), 0, 0));
    const std::vector<uint8_t> original = Stream("Doc/Ill!1");
    struct Bake {
        double MagX, MagY;
        bool MirrorX, MirrorY;
    };
    // The factors have magnitude 1, so baking may change only the mirror and never the size.
    for (const Bake& b : {Bake{-1, 1, true, false}, Bake{1, -1, false, true}}) {
        SCOPED_TRACE(b.MirrorX ? "x" : "y");
        Part->MagX = b.MagX;
        Part->MagY = b.MagY;
        TObj::BakeMagOrAngle(Part, true);
        // Fatal, because the checks below go on using Data, which must still be the part's kind
        // data after the bake.
        ASSERT_EQ(WMFObjData(Part), Data);
        EXPECT_EQ(Data->MirrorX, b.MirrorX);
        EXPECT_EQ(Data->MirrorY, b.MirrorY);
        EXPECT_EQ(Part->Width, 40);
        EXPECT_NE(Stream("Doc/Ill!1"), original);
        // The same negative factor a second time cancels the first mirror, and the rendering must
        // return to its original bytes. The next case thus starts unmirrored.
        Part->MagX = b.MagX;
        Part->MagY = b.MagY;
        TObj::BakeMagOrAngle(Part, true);
        EXPECT_FALSE(Data->MirrorX);
        EXPECT_FALSE(Data->MirrorY);
        EXPECT_EQ(Stream("Doc/Ill!1"), original);
    }
}
