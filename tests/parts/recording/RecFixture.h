// A document (parts of kind 1, which has no kind data here) with a group "G" holding a recording part "Rec" and a target part "T" (with an own
// variable "v"), the recording kind registered, and a console that records its icons.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "model/EventCodes.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/Valdata.h"
#include "parts/recording/RecObjData.h"
#include "parts/recording/RecordingRelay.h"

// Paints icon n as the colour 0xFF000000 | n over its top half and 0xFFC6C6C6 over the rest.
struct IconConsole : TConsoleServices {
    std::vector<std::string> Lines;
    void AddMessage(const std::string& text) override { Lines.push_back(text); }
    void CopyIcon2x(int n, TImg* image) override {
        for (int y = 0; y < image->Height; ++y)
            for (int x = 0; x < image->Width; ++x)
                image->At(x, y) = y < image->Height / 2 ? 0xFF000000u | uint32_t(n) : 0xFFC6C6C6u;
    }
};

inline TRecObjData* RecOf(TObj* part) {
    return part && part->KindData ? static_cast<TRecObjData*>(part->KindData->AsRec()) : nullptr;
}

struct RecDoc {
    IconConsole console;
    std::unique_ptr<TObj> root;
    TObj* group = nullptr;
    TObj* rec = nullptr;
    TObj* target = nullptr;
    TValData* cell = nullptr;

    RecDoc() {
        static bool installed = [] {
            InstallRecObjKind();
            return true;
        }();
        (void)installed;
        InstallConsole(&console);
        SimState().SimTime = 1000;
        root = std::make_unique<TObj>(nullptr, "Doc", okImage);
        group = new TObj(root.get(), "G", okImage);
        rec = new TObj(group, "Rec", okRec);
        target = new TObj(group, "T", okImage);
        cell = new TValData();
        cell->Owner = target;
        cell->ConvertType(vtDouble);
        cell->SetDouble(0, 1.0);
        target->ValTable.push_back({"v", kValEntryOwnVariable | vtDouble, nullptr});
        target->ValTable.push_back({"", 0, cell});
    }
    ~RecDoc() {
        root.reset();
        InstallConsole(nullptr);
    }
    TRecObjData& data() { return *RecOf(rec); }
    // Arms the recording part (a click while idle).
    TRecObjData& Armed() {
        TRecObjData& r = data();
        r.RecState = rsArmed;
        r.StartRecording();
        return r;
    }
};
