// A saved board document keeps its parts and its page ink, and the board controller shows both
// when the document is opened again. With PICTAVO_SMOKE_DOC set, the document is also written
// there (tests/shell/render_smoke.sh shows it in a real window).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "board/BoardSettings.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "imaging/ImageObjData.h"
#include "shell/Startup.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

namespace {

// An image part of one colour at a place of the board (centre offset, y up).
void AddSolidPart(TObj* root, const std::string& name, double x, double y, int w, int h, uint32_t colour) {
    auto* p = new TObj(root, name, okImage);
    p->Width = w;
    p->Height = h;
    p->PosX = x;
    p->PosY = y;
    TImageObjData* data = ImageObjData(p);
    ASSERT_NE(data, nullptr);
    TImg* work = data->GetWorkImg(true);
    ASSERT_NE(work, nullptr);
    work->Fill(colour);
    data->CommitWorkImg();
}

// The board of the smoke test: 800 x 600, a red and a blue part, a green ink line on page 0.
void WriteBoard(const std::string& path) {
    InstallImageObjKind();
    TObj root(nullptr, "smoke", okImage);
    root.Width = 800;
    root.Height = 600;
    root.Pages.resize(1);
    AddSolidPart(&root, "red", -200, 100, 200, 100, 0xFFFF0000); // client 100..300 x 150..250
    AddSolidPart(&root, "blue", 200, -100, 120, 80, 0xFF0000FF); // client 540..660 x 360..440
    DrawRaster ink(800, 600);
    for (int x = 100; x < 700; ++x)
        for (int d = -3; d <= 3; ++d)
            ink.At(x, 500 + d) = 0xCC; // opaque green
    EncodePageDrawing(&root, 0, ink.Width, ink.Height, ink.Data());
    // Its settings put the tool buttons at the top right at their largest, pen 0 in magenta.
    QVConfigRecord settings;
    settings.ToolPos = 1;
    settings.ToolSize = 0;
    settings.PenColor[1] = 0xFF00FF;
    TVFile stream(root.Container, "QVExeConfig.dat");
    WriteConfigRecord(stream, settings);
    ASSERT_EQ(TObj::SaveToFile(&root, path, false), 0);
}

TEST(BoardDocument, SavedPartsAndInkComeBackOnTheBoard) {
    const std::string path = (fs::temp_directory_path() / ("board-" + std::to_string(::getpid()) + ".bhn")).string();
    WriteBoard(path);
    if (const char* smoke = std::getenv("PICTAVO_SMOKE_DOC")) WriteBoard(smoke);
    TObj* doc = OpenDocumentFile(path);
    ASSERT_NE(doc, nullptr);
    EXPECT_NE(TObj::FindChild(doc, "red"), nullptr);
    // The board controller loads the page's ink with the board image of the client size.
    TQVExeDM dm;
    dm.FBoardObj = doc;
    TImg scene(0, 0, 800, 600);
    scene.Fill(0xFFFFFFFF);
    dm.UpdateBoardImage(&scene, TRect{0, 0, 800, 600}, 800, 600);
    ASSERT_EQ(dm.LayerWidth, 800);
    EXPECT_EQ(dm.LayerPixels[size_t(500) * 800 + 400], 0xCC);
    EXPECT_EQ(dm.LayerPixels[size_t(400) * 800 + 400], 0);
    const TImg shown = dm.ComposeBoardRect(TRect{0, 0, 800, 600});
    EXPECT_EQ(shown.At(400, 500), 0xFF00FF00u);
    EXPECT_EQ(shown.At(400, 400), 0xFFFFFFFFu);
    // The board settings come from the document.
    dm.InitBoardSettings();
    EXPECT_EQ(dm.ToolPos, 1);
    EXPECT_EQ(dm.ToolSize, 0);
    EXPECT_EQ(dm.PenColor[1], 0xFF00FFu);
    delete doc;
    fs::remove(path);
}

} // namespace
