// A document (parts of kind 1, which has no kind data here) with a group "G" holding a recording part "Rec" and a target part "T" (with an own
// variable "v"), the recording kind registered, and a console that records its icons.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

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

// The recording kind, installed once for the test program.
inline void InstallRecKindOnce() {
    static bool installed = [] {
        InstallRecObjKind();
        return true;
    }();
    (void)installed;
}

// A folder of the test's own for documents it saves, removed with it.
struct TempFolder {
    std::filesystem::path Dir;
    explicit TempFolder(const std::string& name)
        : Dir(std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(Dir);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Dir, ec);
    }
    std::string File(const std::string& name) const { return (Dir / name).string(); }
};

struct RecDoc {
    IconConsole console;
    std::unique_ptr<TObj> root;
    TObj* group = nullptr;
    TObj* rec = nullptr;
    TObj* target = nullptr;
    TValData* cell = nullptr;

    RecDoc() {
        InstallRecKindOnce();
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

// A board whose drawing layer the test paints: two pages of 40 x 30, the layer holding the
// board part's current page.
struct FakeBoard : TBoardServices {
    static constexpr int32_t W = 40, H = 30;
    TObj* Board = nullptr;
    std::vector<uint8_t> Pages[2] = {std::vector<uint8_t>(W * H, 0), std::vector<uint8_t>(W * H, 0)};
    int32_t Shown = 0;
    bool Exists() override { return true; }
    TObj* BoardObj() override { return Board; }
    uint8_t* DrawLayer(int32_t& width, int32_t& height, int32_t& page) override {
        width = W;
        height = H;
        page = Shown;
        return Pages[Shown].data();
    }
    // The client shows the board at half size.
    void ClientToLayerRect(int32_t& l, int32_t& t, int32_t& r, int32_t& b) override {
        l *= 2;
        t *= 2;
        r *= 2;
        b *= 2;
    }
    void LayerPixelsChanged(int32_t, int32_t, int32_t, int32_t) override { ++Repaints; }
    int Repaints = 0;
    void Paint(int x, int y, uint8_t ink) { Pages[Shown][size_t(y * W + x)] = ink; }
};

// The recording part "Rec" directly on a board document "Doc" with two pages.
struct BoardDoc {
    IconConsole console;
    FakeBoard board;
    std::unique_ptr<TObj> root;
    TObj* rec = nullptr;
    BoardDoc() {
        InstallRecKindOnce();
        InstallConsole(&console);
        SimState().SimTime = 500;
        root = std::make_unique<TObj>(nullptr, "Doc", okImage);
        rec = new TObj(root.get(), "Rec", okRec);
        board.Board = root.get();
        InstallBoard(&board);
        App().BoardMode = 1;
    }
    ~BoardDoc() {
        App().BoardMode = 0;
        root.reset();
        InstallBoard(nullptr);
        InstallConsole(nullptr);
    }
    TRecObjData& Armed() {
        TRecObjData& r = *RecOf(rec);
        r.RecState = rsArmed;
        r.StartRecording();
        return r;
    }
    // The board turns to a page: the layer swaps, then the page change is reported.
    void TurnTo(int page) {
        board.Shown = page;
        root->PageIndex = page;
        App().Changes.PartChanged(root.get(), svP, nullptr);
    }
};
