/*
 * Keeps two kinds of undo, one for the drawing layer (UndoPixels) and one for a part's page
 * picture (UndoImgFirst, UndoImgNext), and lets UndoDrawing choose between them. A kept page
 * picture wins as long as its part still lies under the board; otherwise the layer is exchanged
 * with its copy. Undo swaps instead of discarding, so a second undo brings the drawing back. The
 * copies have to be taken before the drawing changes.
 */
#include "board/BoardUndo.h"

#include <algorithm>

#include "board/BoardKeys.h"
#include "board/BoardMouse.h"
#include "board/QVExe.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"

namespace {

// Any byte other than 0 counts as ink. The count is bounded by the real buffer length too, so a
// size that does not fit the buffer cannot read past its end.
bool LayerHasInk(const TQVExeDM& dm) {
    const size_t n = size_t(std::max(dm.LayerWidth, 0)) * size_t(std::max(dm.LayerHeight, 0));
    const size_t end = std::min(n, dm.LayerPixels.size());
    return std::any_of(dm.LayerPixels.begin(), dm.LayerPixels.begin() + ptrdiff_t(end), [](uint8_t b) { return b; });
}

void WholeLayerRecorded(TQVExeDM& dm) {
    App().Changes.BoardDrawingChanged(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
}

// The layer and its undo copy exchange their contents.
void SwapLayer(TQVExeDM& dm) {
    dm.LayerModified = true;
    dm.TransitionPage = -1;
    // A copy of another size cannot be exchanged; a blank one of the layer's size takes its place,
    // and the undo then empties the layer.
    if (dm.UndoPixels.size() != dm.LayerPixels.size()) dm.UndoPixels.assign(dm.LayerPixels.size(), 0);
    dm.LayerPixels.swap(dm.UndoPixels);
    dm.InvalidateChangedLayerRect();
}

// The layer goes back to the drawing stored for the page; what it held becomes the undo copy.
void ReloadStoredLayer(TQVExeDM& dm) {
    // The copy is taken first because LoadDrawLayer replaces the pixels, and possibly their
    // number, which is why the sizes are compared afterwards.
    std::vector<uint8_t> kept(dm.LayerPixels);
    dm.LoadDrawLayer(-1);
    if (kept.size() == dm.LayerPixels.size()) dm.UndoPixels = std::move(kept);
    else dm.UndoPixels.assign(dm.LayerPixels.size(), 0);
    dm.InvalidateBoardRect(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
    WholeLayerRecorded(dm);
    dm.UndoAvailable = true;
    dm.LayerModified = false;
}

// A part counts as inside itself. A null part or a null root gives false.
bool IsInside(const TObj* part, const TObj* root) {
    for (const TObj* p = part; p; p = p->Parent)
        if (p == root) return true;
    return false;
}


} // namespace

void TQVExeDM::KeepBoardUndoImage(const TImg* image) {
    KeepUndoImage(image, FBoardObj, FBoardObj ? FBoardObj->PageIndex : -1);
}

void TQVExeDM::SaveUndoLayer() {
    if (LayerPixels.empty()) return;
    UndoPixels = LayerPixels;
    UndoAvailable = true;
}

void TQVExeDM::ClearDrawLayer() {
    UndoAvailable = true;
    // The undo copy is renewed even when the layer turns out to be blank and nothing else happens.
    UndoPixels = LayerPixels;
    if (!LayerHasInk(*this)) return;
    LayerModified = true;
    TransitionPage = -1;
    // Without this a page picture kept earlier would be what the next undo restores, not the
    // cleared layer.
    KeepUndoImage(nullptr, nullptr, -1);
    std::fill(LayerPixels.begin(), LayerPixels.end(), 0);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    WholeLayerRecorded(*this);
}

// First holds the picture from before the first change, Next the one from before the latest.
// Keeping A, B and C for the same part and page leaves First = A and Next = C, so a single undo
// gives C and going back to the start gives A. Another part or page starts a new series, and a
// null image or part forgets everything.
void TQVExeDM::KeepUndoImage(const TImg* image, TObj* part, int page) {
    // Cleared on each call, so a caller that wants the layer undone together with the picture sets
    // it afterwards.
    UndoWithLayer = false;
    if (image && UndoImgFirst && part && UndoImgObj.Get() == part && UndoImgPage == page) {
        UndoImgNext = std::make_unique<TImg>(*image);
        return;
    }
    UndoImgFirst.reset();
    UndoImgNext.reset();
    UndoImgObj = TObjWatch();
    UndoImgPage = -1;
    if (!image || !part) return;
    UndoImgFirst = std::make_unique<TImg>(*image);
    UndoImgObj = TObjWatch(part);
    UndoImgPage = page;
}

TObj* TQVExeDM::UndoImageTarget() const {
    TObj* part = UndoImgObj.Get();
    return part && IsInside(part, FBoardObj) ? part : nullptr;
}

void TQVExeDM::UndoDrawing(bool backToStart) {
    TObj* part = UndoImageTarget();
    if (!part) {
        if (backToStart) {
            ReloadStoredLayer(*this);
        } else {
            SwapLayer(*this);
            KeepUndoImage(nullptr, nullptr, -1);
            WholeLayerRecorded(*this);
        }
        return;
    }
    // Image parts (and launchers showing a picture through the same page store) swap the kept
    // copy with the page's current picture, so that the next undo swaps back.
    TKindImagePages* data = ImagePagesOf(part);
    if (!data) return;
    const int page = UndoImgPage;
    // The present picture has to be read before StorePage replaces it. If it cannot be read,
    // nothing is changed.
    std::unique_ptr<TImg> current = ReadPageImage(*data, part, page);
    if (!current) return;
    std::unique_ptr<TImg>& source = backToStart ? UndoImgFirst : (UndoImgNext ? UndoImgNext : UndoImgFirst);
    if (!source) return;
    data->StorePage(page, *source);
    // source refers to one of the two members, so it is emptied before Next takes the replaced
    // picture. With First = A, no Next and B on the page, the undo shows A and leaves Next = B;
    // the next undo shows B again.
    source.reset();
    UndoImgNext = std::move(current);
    if (backToStart) {
        const int old = part->PageIndex;
        TObj::SetPageNoFrom(part, nullptr, page);
        // When the board itself changed page, the layer of that page has to be in place before
        // ReloadStoredLayer works on it.
        if (part == FBoardObj && part->PageIndex != old) ReloadDrawLayer(part, old);
        if (UndoWithLayer) ReloadStoredLayer(*this);
    } else if (UndoWithLayer) {
        SwapLayer(*this);
        WholeLayerRecorded(*this);
    }
    TObj::MarkChanged(part);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

void TQVExeDM::InvalidateChangedLayerRect() {
    // The comparison gets only a pointer, so both buffers must have the same length; in doubt the
    // whole board is redrawn.
    if (LayerWidth != BoardImgWidth || LayerHeight != BoardImgHeight || UndoPixels.size() != LayerPixels.size()) {
        InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
        return;
    }
    InvalidateLayerDiff(UndoPixels.data());
}

const uint8_t* TQVExeDM::GetDrawLayer(int32_t& width, int32_t& height) const {
    width = LayerWidth;
    height = LayerHeight;
    return LayerPixels.empty() ? nullptr : LayerPixels.data();
}

std::unique_ptr<TImg> ReadPageImage(TKindImagePages& data, TObj* part, int page) {
    data.UnpackSamePages(page);
    TVFile* file = data.GetPageFile(page, true);
    if (!file || part->Width <= 0 || part->Height <= 0) return nullptr;
    const int32_t w = int32_t(part->Width), h = int32_t(part->Height);
    // Taking the left half away and adding the full width keeps odd sizes exact: a width of 5 runs
    // from -2 to 3.
    const TRect rect{-(w / 2), -(h / 2), -(w / 2) + w, -(h / 2) + h};
    file->Seek(0);
    return std::make_unique<TImg>(*file, rect, rect);
}
