// A board with a light grey "card" part whose click opens its object edit window: saved and
// opened again, the card keeps its picture and its click action. With PICTAVO_OBJDRAW_DOC set,
// the board is also written there (tests/desktop/obj_draw.sh draws on the card in a real
// window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "imaging/ImageObjData.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "shell/Startup.h"
#include "tests/shell/RunEngineFixture.h"

namespace fs = std::filesystem;

namespace {

// An 800 x 600 white board with "card" (240 x 160, grey 0xC0C0C0) left of the centre.
void WriteCardBoard(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "objdraw", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    {
        TImg white(800, 600);
        white.Fill(0xFFFFFFFF);
        ImageObjData(&root)->StorePage(0, white);
    }
    TObj* card = AddImagePart(&root, "card", 240, 160, -150, 0, 0xFFC0C0C0);
    card->Settings.SetMouseMode(6); // a click opens the part's object edit window
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

} // namespace

TEST(ObjDrawDocument, TheCardKeepsItsPictureAndItsClickAction) {
    const std::string path = (fs::temp_directory_path() / ("objdraw-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteCardBoard(path);
    if (const char* doc = std::getenv("PICTAVO_OBJDRAW_DOC")) WriteCardBoard(doc);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    TObj* card = TObj::FindChild(doc, "card");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->Settings.MouseMode(), 6);
    EXPECT_EQ(ImageObjData(card)->GetPixel(120, 80), 0xFFC0C0C0u);
    delete doc;
    fs::remove(path);
}
