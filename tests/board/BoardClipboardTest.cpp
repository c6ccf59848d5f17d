// Copy and paste of parts through the clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestBoard.h"
#include "board/BoardClipboard.h"
#include "board/BoardKeys.h"
#include "board/QVExe.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/text/TextObjData.h"
#include "shell/BoardHooks.h"
#include "shell/DropTarget.h"
#include "tests/model/FakeKind.h"
#include "tests/shell/ShellFixture.h"

namespace {

// The run engine's focus setting, as the program's engine does it.
struct FocusEngine : TRunEngineServices {
    void SetFocusObj(TObj* part) override { SimState().FocusObj = part; }
};

struct ClipBoard {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    FocusEngine engine;
    ClipBoard() {
        InstallRunEngine(&engine);
        TestApp();
        InstallImageObjKind();
        InstallTextObjKind();
        SetUpTestBoard(root, dm, 400, 300);
        SimState().FocusObj = nullptr;
        QGuiApplication::clipboard()->clear();
    }
    ~ClipBoard() {
        InstallRunEngine(nullptr);
        SimState().FocusObj = nullptr;
        QGuiApplication::clipboard()->clear();
        App().BoardMode = 0;
    }
    ClipBoard(const ClipBoard&) = delete;
    ClipBoard& operator=(const ClipBoard&) = delete;

    // An image part of w x h filled with a colour, with a script.
    TObj* ImagePart(const char* name, int32_t w, int32_t h, uint32_t colour) {
        auto* part = new TObj(&root, name, okImage);
        TObj::SetSize(part, w, h);
        TImg img(w, h);
        img.Fill(colour);
        StoreImagePartPage(part, img);
        part->ScriptSource = "a = 1;";
        part->PosX = 50;
        return part;
    }
    std::vector<TObj*> Children() const { return root.Children; }
    void SetClipboard(QMimeData* mime) { QGuiApplication::clipboard()->setMimeData(mime); }
    const QMimeData* Clipboard() const { return QGuiApplication::clipboard()->mimeData(); }
};

TObj* NewChildOtherThan(const std::vector<TObj*>& children, const std::vector<TObj*>& before) {
    for (TObj* c : children)
        if (std::find(before.begin(), before.end(), c) == before.end()) return c;
    return nullptr;
}

TEST(BoardClipboard, CopyThenPasteInTheSameInstanceGivesAnEqualPart) {
    ClipBoard b;
    TObj* part = b.ImagePart("Pic", 30, 20, 0x80FF0000u);
    SimState().FocusObj = part;
    CopyMItemClick(b.dm);
    const QMimeData* mime = b.Clipboard();
    ASSERT_NE(mime, nullptr);
    EXPECT_TRUE(mime->hasFormat("image/png"));
    EXPECT_TRUE(mime->hasFormat(kPartMimeType));
    // The picture is the part over the (opaque) background.
    const QImage picture = qvariant_cast<QImage>(mime->imageData());
    EXPECT_EQ(picture.size(), QSize(30, 20));
    EXPECT_EQ(qAlpha(picture.pixel(3, 3)), 255);
    ASSERT_NE(b.dm.ClipObj, nullptr);
    EXPECT_EQ(b.dm.ClipObj->Parent, nullptr);

    const std::vector<TObj*> before = b.Children();
    PasteFromClipboard(b.dm, 0);
    ASSERT_EQ(b.root.Children.size(), 2u);
    TObj* copy = NewChildOtherThan(b.Children(), before);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->Name, part->Name);
    EXPECT_EQ(copy->Kind, okImage);
    EXPECT_EQ(copy->Width, 30);
    EXPECT_EQ(copy->Height, 20);
    EXPECT_EQ(copy->ScriptSource, part->ScriptSource); // the part itself, not its picture
    const QImage a = RenderClipPicture(b.dm, part), c = RenderClipPicture(b.dm, copy);
    EXPECT_EQ(a, c);
    EXPECT_EQ(SimState().FocusObj, copy);
    // Pasted at the window's centre: the board's middle.
    EXPECT_NEAR(copy->PosX, 0, 1);
    EXPECT_NEAR(copy->PosY, 0, 1);
    // The kept part stays for the next paste.
    ASSERT_NE(b.dm.ClipObj, nullptr);
    PasteFromClipboard(b.dm, 0);
    EXPECT_EQ(b.root.Children.size(), 3u);
}

TEST(BoardClipboard, ForeignOrStalePicturesPasteAsOpaqueImageParts) {
    struct Case {
        const char* what;
        bool reference; // carries a reference of this instance's copy
        int serialShift; // the reference's serial relative to the current copy
    };
    for (const Case& c : {Case{"a picture from elsewhere", false, 0}, Case{"an outdated copy", true, -1},
                          Case{"a reference of another run", true, 1000}}) {
        SCOPED_TRACE(c.what);
        ClipBoard b;
        TObj* part = b.ImagePart("Pic", 8, 8, 0xFF00FF00u);
        SimState().FocusObj = part;
        CopyMItemClick(b.dm);
        SimState().FocusObj = nullptr;
        QImage bitmap(12, 7, QImage::Format_ARGB32);
        bitmap.fill(qRgba(10, 20, 30, 0)); // fully transparent colour
        auto* mime = new QMimeData;
        mime->setImageData(bitmap);
        if (c.reference)
            mime->setData(kPartMimeType, QByteArray::fromStdString(ClipReference(b.dm.ClipSerial + c.serialShift)));
        b.SetClipboard(mime);
        const std::vector<TObj*> before = b.Children();
        PasteFromClipboard(b.dm, kPasteAtCursor);
        TObj* made = NewChildOtherThan(b.Children(), before);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->Kind, okImage);
        EXPECT_EQ(made->Name.rfind("Image", 0), 0u) << made->Name;
        EXPECT_EQ(made->Width, 12);
        EXPECT_EQ(made->Height, 7);
        EXPECT_EQ(made->Settings.MouseDragMode(), 4);
        TImageObjData* data = ImageObjData(made);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->GetPixel(5, 3), 0xFF0A141Eu);
    }
}

// Another running instance pasting a copy asks the board for the part by the reference's token:
// only the current copy's token gives it.
TEST(BoardClipboard, TheCopiedPartIsServedOnlyForTheCurrentCopysToken) {
    auto tokenOf = [](uint64_t serial) {
        const std::string reference = ClipReference(serial);
        return reference.substr(reference.rfind(' ') + 1);
    };
    ClipBoard b;
    InstallBoardHooks(&b.dm);
    EXPECT_EQ(BoardHooks().ClipPartForToken(tokenOf(b.dm.ClipSerial)), nullptr) << "nothing copied yet";
    SimState().FocusObj = b.ImagePart("Pic", 8, 8, 0xFF00FF00u);
    CopyMItemClick(b.dm);
    ASSERT_NE(b.dm.ClipObj, nullptr);
    EXPECT_EQ(BoardHooks().ClipPartForToken(tokenOf(b.dm.ClipSerial)), b.dm.ClipObj.get());
    for (const std::string& other : {tokenOf(b.dm.ClipSerial - 1), tokenOf(b.dm.ClipSerial + 1), std::string()})
        EXPECT_EQ(BoardHooks().ClipPartForToken(other), nullptr) << other;
    InstallBoardHooks(nullptr);
}

TEST(BoardClipboard, TextPastesAsATextPartAndATextPartCopiesItsText) {
    ClipBoard b;
    QGuiApplication::clipboard()->setText("こんにちは\nworld");
    PasteFromClipboard(b.dm, kPasteAtCursor);
    ASSERT_EQ(b.root.Children.size(), 1u);
    TObj* text = b.root.Children[0];
    EXPECT_EQ(text->Kind, okText);
    EXPECT_EQ(text->Name.rfind("Text", 0), 0u) << text->Name;
    EXPECT_EQ(text->Settings.MouseDragMode(), 4);
    ASSERT_NE(TextObjData(text), nullptr);
    EXPECT_EQ(TextObjData(text)->GetText(), "こんにちは\r\nworld");

    // Copying the text part offers its text to other programs as well.
    SimState().FocusObj = text;
    CopyMItemClick(b.dm);
    ASSERT_NE(b.Clipboard(), nullptr);
    EXPECT_EQ(b.Clipboard()->text().toStdString(), "こんにちは\nworld");
    EXPECT_TRUE(b.Clipboard()->hasImage());
}

// A copied link (an address list with no local file, as browsers put it, or a link record)
// becomes the launcher part "Link" holding the address; the text beside it is not used.
TEST(BoardClipboard, LinksPasteAsALauncherPartLink) {
    TInstalledKind launcher{okExe, InstallExeObjKind};
    struct Case {
        const char* what;
        bool record;
    } const cases[] = {{"address list", false}, {"link record", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClipBoard b;
        auto* mime = new QMimeData;
        if (c.record) {
            const QString record = QStringLiteral("https://example.org/a?b=1\nExample");
            mime->setData(kUrlMime, QByteArray(reinterpret_cast<const char*>(record.utf16()), record.size() * 2));
        } else {
            mime->setUrls({QUrl(QStringLiteral("https://example.org/a?b=1"))});
        }
        mime->setText(QStringLiteral("https://example.org/a?b=1"));
        b.SetClipboard(mime);
        PasteFromClipboard(b.dm, kPasteAtCursor);
        ASSERT_EQ(b.root.Children.size(), 1u);
        TObj* link = b.root.Children[0];
        EXPECT_EQ(link->Kind, okExe);
        EXPECT_EQ(link->Name.rfind("Link", 0), 0u) << link->Name;
        EXPECT_EQ(link->Settings.MouseDragMode(), 4);
        ASSERT_NE(ExeObjData(link), nullptr);
        EXPECT_NE(link->ScriptSource.find("https://example.org/a?b=1"), std::string::npos) << link->ScriptSource;
    }
}

// Copied files go to the main window's file import, at the window's centre: a picture file
// becomes a part of the shown document, and the board makes no part of its own.
class ClipboardWindow : public shelltest::ShellTest {};

TEST_F(ClipboardWindow, FilesGoToTheDroppedFileHandling) {
    shelltest::ImageKindInstalled kind;
    TObj* doc = shelltest::ShowRunningDoc(*form, 1);
    ClipBoard b;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("pictavo_paste_" + std::to_string(::getpid()) + ".png")).string();
    QImage picture(8, 6, QImage::Format_ARGB32);
    picture.fill(qRgb(200, 30, 30));
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    const size_t before = doc->Children.size();
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(QString::fromStdString(file))});
    mime->setText(QString::fromStdString(file));
    b.SetClipboard(mime);
    PasteFromClipboard(b.dm, 0);
    EXPECT_EQ(form->DropChoice, -2) << "at the window's centre";
    EXPECT_EQ(doc->Children.size(), before + 1) << "the picture file became a part";
    EXPECT_TRUE(b.root.Children.empty());
    std::filesystem::remove(file);
}

TEST(BoardClipboard, NothingIsPastedDuringAPressOrFromAGroupOrAnEmptyClipboard) {
    ClipBoard b;
    PasteFromClipboard(b.dm, 0); // empty clipboard
    EXPECT_TRUE(b.root.Children.empty());
    QGuiApplication::clipboard()->setText("abc");
    b.dm.DragAction = daPen0;
    PasteFromClipboard(b.dm, 0);
    EXPECT_TRUE(b.root.Children.empty());
    b.dm.DragAction = daNone;
    // A copied group part (no kind) is not pasted.
    TObj* group = new TObj(&b.root, "G", okGroup);
    SimState().FocusObj = group;
    CopyMItemClick(b.dm);
    PasteFromClipboard(b.dm, 0);
    EXPECT_EQ(b.root.Children.size(), 1u);
}

TEST(BoardClipboard, CopyingTheBoardKeepsItsDrawing) {
    ClipBoard b;
    TObj* part = b.ImagePart("Pic", 10, 10, 0xFF0000FFu);
    (void)part;
    for (int x = 0; x < 20; ++x)
        b.dm.LayerPixels[size_t(5) * size_t(b.dm.LayerWidth) + size_t(x)] = 0xC3; // opaque red ink
    b.dm.LayerModified = true;
    CopyMItemClick(b.dm);
    EXPECT_FALSE(b.dm.LayerModified); // saved into the page first
    const QImage picture = qvariant_cast<QImage>(b.Clipboard()->imageData());
    ASSERT_EQ(picture.size(), QSize(400, 300));
    EXPECT_EQ(picture.pixel(3, 5) & 0xFFFFFF, 0xFF0000u);
    ASSERT_NE(b.dm.ClipObj, nullptr);
    // The ink became an image part of the copy; the board's own drawing stays.
    EXPECT_EQ(b.dm.ClipObj->Children.size(), 2u);
}

} // namespace
