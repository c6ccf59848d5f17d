// One-level undo of the drawing layer, clearing, and the repaint of what an undo changed.
#include <gtest/gtest.h>

#include <vector>

#include "TestBoard.h"
#include "board/QVExe.h"
#include "model/Obj.h"
#include "model/VFile.h"

namespace {

// Strokes are written straight into the layer's bytes after SaveUndoLayer, and the tests then
// check what undo, clear, reload and repaint make of them. The module keeps one undo copy, and
// UndoDrawing(false) exchanges it with the layer, so calling it twice gives the starting state
// again. The copy must be saved before the ink is written, because it is also what
// InvalidateChangedLayerRect compares with. Flags are reset before a call where the test wants to
// see the call set them.
struct Fixture {
    TObj root{nullptr, "Board", okImage};
    TQVExeDM dm;
    explicit Fixture(int32_t w = 10, int32_t h = 8) { SetUpTestBoard(root, dm, w, h); }
    uint8_t& Px(int x, int y) { return dm.LayerPixels[size_t(y) * size_t(dm.LayerWidth) + size_t(x)]; }
    // A stroke as the pointer makes it: the undo copy first, then ink.
    void Stroke(int x0, int y0, int x1, int y1) {
        dm.SaveUndoLayer();
        for (int x = x0; x <= x1; ++x)
            for (int y = y0; y <= y1; ++y)
                Px(x, y) = 0xC3;
        // Writing the bytes directly bypasses the module, so the flag that a real stroke would
        // leave is set here.
        dm.LayerModified = true;
    }
    bool Empty() const {
        for (uint8_t b : dm.LayerPixels)
            if (b) return false;
        return true;
    }
};

TEST(BoardUndo, UndoSwapsSoThatASecondUndoRedoes) {
    Fixture f;
    f.Stroke(1, 1, 3, 1);
    const std::vector<uint8_t> drawn = f.dm.LayerPixels;
    f.dm.UndoDrawing(false);
    EXPECT_TRUE(f.Empty());
    EXPECT_TRUE(f.dm.LayerModified);
    f.dm.UndoDrawing(false);
    EXPECT_EQ(f.dm.LayerPixels, drawn);
    // Only the last stroke is kept: two strokes, one undo removes the second only.
    f.Stroke(5, 5, 6, 6);
    f.dm.UndoDrawing(false);
    EXPECT_EQ(f.dm.LayerPixels, drawn);
}

TEST(BoardUndo, ClearKeepsTheDrawingForUndo) {
    struct Case {
        const char* what;
        bool ink;
    };
    for (const Case& c : {Case{"a drawn layer", true}, Case{"an empty layer", false}}) {
        SCOPED_TRACE(c.what);
        Fixture f;
        if (c.ink) f.Stroke(2, 2, 4, 3);
        const std::vector<uint8_t> before = f.dm.LayerPixels;
        // Both flags are put down first, so their values below can come from ClearDrawLayer alone.
        f.dm.UndoAvailable = false;
        f.dm.LayerModified = false;
        f.dm.ClearDrawLayer();
        EXPECT_TRUE(f.dm.UndoAvailable);
        EXPECT_TRUE(f.Empty());
        // An empty layer is left alone: nothing to save.
        EXPECT_EQ(f.dm.LayerModified, c.ink);
        // For the empty layer the copy is empty as well, so both undos leave it empty.
        f.dm.UndoDrawing(false);
        EXPECT_EQ(f.dm.LayerPixels, before);
        f.dm.UndoDrawing(false);
        EXPECT_TRUE(f.Empty());
    }
}

TEST(BoardUndo, BackToStartReloadsTheStoredDrawingAndUndoBringsTheDiscardedBack) {
    Fixture f;
    f.Stroke(0, 0, 1, 1);
    f.dm.SaveDrawLayer(0); // what the page stored
    const std::vector<uint8_t> stored = f.dm.LayerPixels;
    f.Stroke(6, 4, 8, 6);
    f.Stroke(3, 3, 3, 3);
    // Holds both later strokes, although the undo copy at this point lacks the last one.
    const std::vector<uint8_t> latest = f.dm.LayerPixels;
    f.dm.UndoAvailable = false;
    // With true the stored drawing is loaded and the layer it replaces becomes the undo copy. That
    // is why the next undo brings back both strokes and not just one.
    f.dm.UndoDrawing(true);
    EXPECT_EQ(f.dm.LayerPixels, stored);
    EXPECT_TRUE(f.dm.UndoAvailable);
    EXPECT_FALSE(f.dm.LayerModified);
    f.dm.UndoDrawing(false);
    EXPECT_EQ(f.dm.LayerPixels, latest);
}

TEST(BoardUndo, ChangedAreaIsRepaintedOnly) {
    struct Case {
        const char* what;
        TRect view;     // empty: unzoomed
        TRect expected; // client rectangle invalidated
    };
    const std::vector<Case> cases = {
        {"unzoomed: the box of the changed pixels", TRect{}, TRect{3, 2, 6, 5}},
        {"zoomed 2x into the top-left quarter", TRect{0, 0, 10, 8}, TRect{5, 3, 13, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(20, 16);
        // The view is half of the 20 x 16 layer in each direction, so the changed box 3, 2, 6, 5
        // doubles to 6, 4, 12, 10. One pixel more on every side gives the expected 5, 3, 13, 11.
        if (!RectEmpty(c.view)) f.dm.ViewRect = c.view;
        f.Stroke(3, 2, 5, 4);
        f.dm.PendingPaint = false;
        f.dm.InvalidateChangedLayerRect();
        ASSERT_TRUE(f.dm.PendingPaint);
        EXPECT_EQ(f.dm.PendingRect, c.expected);
    }
    // No difference: nothing is repainted.
    Fixture g;
    // The copy equals the layer, so there is no changed box and no paint may be requested.
    g.dm.SaveUndoLayer();
    g.dm.PendingPaint = false;
    g.dm.InvalidateChangedLayerRect();
    EXPECT_FALSE(g.dm.PendingPaint);
}

TEST(BoardUndo, DrawLayerIsHandedOutWithItsSize) {
    Fixture f(7, 5);
    // The last pixel of the layer: 4 * 7 + 6 is 34 of 35 bytes, which shows rows follow each other
    // without padding.
    f.Px(6, 4) = 0xC0;
    int32_t w = 0, h = 0;
    const uint8_t* p = f.dm.GetDrawLayer(w, h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(p[4 * 7 + 6], 0xC0);
}

} // namespace
