// The fixture of the text part tests: a document with one text part "Txt" and its kind data.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "PartsApp.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/VFile.h"
#include "parts/text/TextObjData.h"

// Draws the part's text into target (its whole rectangle, untransformed unless told, opaque).
inline void DrawInto(TTextObjData& data, TImg& target, const ObjTransform& xf = ObjTransform()) {
    TKindDrawArgs a;
    a.Target = &target;
    a.Clip = TKindRect{target.Rect.Left, target.Rect.Top, target.Rect.Right, target.Rect.Bottom};
    a.Transform = &xf;
    data.Draw(a);
}

class TextPart : public ::testing::Test {
  protected:
    void SetUp() override {
        PartsApp();
        InstallTextObjKind();
        App().IsRunning = 0;
        Root = std::make_unique<TObj>(nullptr, "Doc", okDraw);
        Part = new TObj(Root.get(), "Txt", okText);
        Data = TextObjData(Part);
        ASSERT_NE(Data, nullptr);
    }
    void TearDown() override {
        App().IsRunning = 0;
        ExportMode = 0;
        App().PrintRendering = 0;
        App().OverlayDisplay = 0;
        Root.reset();
    }
    // The kind data read anew from the part's streams.
    std::unique_ptr<TTextObjData> Reread() { return std::make_unique<TTextObjData>(Part); }
    TVFile Record() { return TVFile(Root->Container, "Doc/Txt!0"); }
    // The part made 20 x 10 with a fresh page-0 box, returned for setting up.
    TTextBkColorData& SmallBoxedPart() {
        Part->Width = 20;
        Part->Height = 10;
        Data->BkData = std::make_unique<TTextBkColorData>();
        return *Data->BkData;
    }

    std::unique_ptr<TObj> Root;
    TObj* Part = nullptr;
    TTextObjData* Data = nullptr;
};

