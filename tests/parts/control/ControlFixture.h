// The control kind registered for a test, a document root with one control part "Ctl" of
// 120 x 80 and a widgets application (offscreen).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <QApplication>

#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/VFile.h"
#include "parts/control/ControlObjData.h"

// Creates the application on the first call and returns the same one afterwards. It is never
// deleted, so it outlives every test.
inline QApplication& WidgetsApp() {
    // QApplication keeps references to argc and argv, so they must live as long as it does; hence
    // the statics.
    static int argc = 1;
    static char name[] = "test_control";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // The last argument 0 keeps a platform already set in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        return new QApplication(argc, argv);
    }();
    return *app;
}

inline std::vector<uint8_t> Bytes(TVFile& f) {
    std::vector<uint8_t> out(size_t(f.Size()));
    f.Seek(0);
    if (!out.empty()) f.Read(out.data(), int32_t(out.size()));
    return out;
}

// Clearing first keeps the tail of a longer old stream from surviving behind shorter new bytes.
inline void PutBytes(TVFile& f, const std::vector<uint8_t>& bytes) {
    f.Clear();
    f.Seek(0);
    f.Write(bytes.data(), int32_t(bytes.size()));
}

// A raster covering (0, 0, w, h), every pixel 0.
inline TImg Canvas(int w, int h) {
    TImg img(0, 0, w, h);
    img.Fill(0);
    return img;
}

inline void DrawInto(TControlObjData& data, TImg& target) {
    ObjTransform xf; // identity: part centre at the origin
    TKindDrawArgs a;
    a.Target = &target;
    a.Clip = TKindRect{target.Rect.Left, target.Rect.Top, target.Rect.Right, target.Rect.Bottom};
    a.Transform = &xf;
    data.Draw(a);
}

// Counts pixels whose top byte, the alpha, is not 0, so half-transparent ones count as well. On a
// fresh Canvas the result is 0.
inline int OpaqueCount(const TImg& img) {
    int n = 0;
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) n += (img.At(x, y) >> 24) != 0;
    return n;
}

class ControlPart : public ::testing::Test {
  protected:
    void SetUp() override {
        WidgetsApp();
        // Installed before the part is created, so that the okControl part finds its kind and gets
        // its data.
        InstallControlObjKind();
        // App() outlives the single test, so the run flag is reset here and again in TearDown.
        App().IsRunning = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Ctl", okControl);
        Part->Width = 120;
        Part->Height = 80;
        Data = ControlObjData(Part);
        ASSERT_NE(Data, nullptr);
    }
    void TearDown() override {
        App().IsRunning = 0;
        // Only the root is released; Part and Data are borrowed pointers and must not be used
        // after this.
        Root.reset();
    }
    // The path is built from the names "Doc" and "Ctl" given in SetUp and must change with them.
    TVFile Record() { return TVFile(Root->Container, "Doc/Ctl!0"); }
    TVFile PictureStream() { return TVFile(Root->Container, "Doc/Ctl!1*"); }
    std::unique_ptr<TControlObjData> Reread() { return std::make_unique<TControlObjData>(Part); }
    // A control widget of the part as it is now, owned by the caller.
    std::unique_ptr<QWidget> Widget() { return std::unique_ptr<QWidget>(Data->CreateWidget(Part->Width, Part->Height)); }

    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TControlObjData* Data = nullptr;
};

