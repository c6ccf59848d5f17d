// A document for the HTML export tests: a root image part of three solid pages, saved once so
// that it has its container, with a dialog host that answers every box.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/StoreTestUtil.h"

inline QApplication& HtmlTestApp() {
    if (auto* running = qobject_cast<QApplication*>(QCoreApplication::instance())) return *running;
    static int argc = 1;
    static char name[] = "test_export";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The page colours: blocks that a JPEG keeps recognisable.
inline uint32_t HtmlPageColor(int page) {
    static const uint32_t c[3] = {0xFFD02020u, 0xFF20A040u, 0xFF2040D0u};
    return c[page % 3];
}

class HtmlDocTest : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        std::filesystem::create_directories(Dir + "/tmp");
        InstallImageObjKind();
        ResetHelperState();
        InstallDialogHost(&Host);
        Root = MakeDoc("Lesson", 160, 120, 3);
        ASSERT_EQ(TObj::SaveToFile(Root.get(), Path("lesson.zen"), false), 0);
        // The program's folder holds the templates and the archive.
        const std::string prog = Path("prog");
        std::filesystem::create_directories(prog);
        std::filesystem::copy(std::string(PICTAVO_TEST_DATA) + "/../../export/html_template", prog + "/html_template");
        WriteAll(prog + "/vevarizi.jar", Bytes{'P', 'K', 3, 4});
        SetRunningProgramPath(prog + "/pictavo");
    }
    void TearDown() override {
        Root.reset();
        InstallDialogHost(nullptr);
        ResetHelperState();
        SetRunningProgramPath("");
        RegisterKind(okImage, nullptr);
        RegisterKind(okJImage, nullptr);
        StoreTest::TearDown();
    }
    // A root image part whose pages are filled with HtmlPageColor, a white square on the left
    // half of each.
    static std::unique_ptr<TObj> MakeDoc(const std::string& name, int w, int h, int pages) {
        auto root = std::make_unique<TObj>(nullptr, name, okImage);
        root->Width = w;
        root->Height = h;
        root->Pages.resize(size_t(pages));
        auto* d = ImageObjData(root.get());
        for (int k = 0; k < pages; ++k) {
            d->GetPageFile(k, false);
            d->DropPageCache(-1);
            TVFile* f = d->PageFiles[size_t(k)].get();
            f->Clear();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const bool square = x >= w / 8 && x < w / 8 + w / 4 && y >= h / 4 && y < h / 4 + w / 4;
                    const uint32_t v = square ? 0xFFFFFFFFu : HtmlPageColor(k);
                    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
                    f->Write(b, 4);
                }
        }
        return root;
    }
    // The board's picture of a page, as the export draws it.
    TImg BoardPicture(int page) {
        TImg img(-(Root->Width / 2), -(Root->Height / 2), Root->Width - Root->Width / 2, Root->Height - Root->Height / 2);
        img.Fill(0xFFFFFFFFu);
        TObj::Draw(Root.get(), Root.get(), &img, page, 1.0, 1.0, true);
        return img;
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> t;
        for (auto& m : Host.messages) t.push_back(m.text);
        return t;
    }
    // Every path under dir, relative, sorted.
    static std::vector<std::string> Tree(const std::string& dir) {
        std::vector<std::string> out;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            out.push_back(std::filesystem::relative(it->path(), dir).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::string ReadText(const std::string& path) {
        Bytes b = ReadAll(path);
        return std::string(b.begin(), b.end());
    }

    FakeDialogHost Host;
    std::unique_ptr<TObj> Root;
};
