// The figure, pen and paint kinds registered for a test, a document root with its container,
// and a dialog host that records the messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "tests/model/FakeDialogHost.h"
#include "tests/model/FakeKind.h"

using Bytes = std::vector<uint8_t>;

class FigureKinds : public ::testing::Test {
  protected:
    FakeDialogHost Host;
    // The three kinds with their descriptors (a pen or bucket is a style its figure draws).
    TInstalledKind DrawKind{okDraw, InstallDrawObjKind};
    TInstalledKind PenKind{okPen, InstallPenObjKind};
    TInstalledKind PaintKind{okPaint, InstallPaintObjKind};
    std::unique_ptr<TObj> Root;

    void SetUp() override {
        InstallDialogHost(&Host);
        Root = std::make_unique<TObj>(nullptr, "Doc", okImage); // a root with a container
    }
    void TearDown() override {
        Root.reset();
        InstallDialogHost(nullptr);
        ExportMode = 0;
    }

    TPFile* Container() { return Root->Container; }

    Bytes StreamOf(TObj* part) {
        TVFile f(Container(), TObj::GetPathName(part) + "!0");
        Bytes b(size_t(f.Size()));
        f.Seek(0);
        if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
        return b;
    }
    void SetStream(TObj* part, const Bytes& b) {
        TVFile f(Container(), TObj::GetPathName(part) + "!0");
        f.Clear();
        if (!b.empty()) f.Write(b.data(), int32_t(b.size()));
    }
    // Writes the bytes as the part's record and makes its kind data again from them.
    void Reload(TObj* part, const Bytes& b) {
        SetStream(part, b);
        TObj::CreateKindData(part);
    }
    std::vector<std::string> MessageTexts() const {
        std::vector<std::string> out;
        for (const auto& m : Host.messages)
            out.push_back(m.text);
        return out;
    }
};

inline void PutLE32(Bytes& b, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b.push_back(uint8_t(v >> (8 * k)));
}
inline void PutLE64(Bytes& b, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int k = 0; k < 8; ++k)
        b.push_back(uint8_t(v >> (8 * k)));
}
