// Saving documents: seams the savers use and the duplicate detection of the HTML export.
// The savers themselves are TObj members (store/Obj.h); their code is store/ObjSave.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TImg;

// Rendering of the part tree that the savers use. The tree renderer installs its calls; while
// none is installed the document icon is left as it is and a preview shows the background only.
struct TSaveRenderHooks {
    // Renders the tree's icon into a 32 x 32 raster centred on the origin.
    void (*DrawIcon)(TObj* root, TImg& image) = nullptr;
    // Renders page of the tree into image at the scales (opaque controls).
    void (*Draw)(TObj* root, TImg& image, int page, double sx, double sy) = nullptr;
};
extern TSaveRenderHooks SaveRenderHooks;

// What the savers ask of part kinds outside the store and imaging (the text kind).
struct TSaveKindHooks {
    // A text part whose @t a statement assigns: its HTML export writes no picture.
    void (*FlagScriptText)(TObj* textPart) = nullptr;
};
extern TSaveKindHooks SaveKindHooks;

// JPEG quality of a save from the container's DocOptionWord: -1 when images stay as they are.
int SaveJpegQuality(uint32_t docOptionWord);

// Duplicate detection of the HTML export: the earlier part holding the same image as page of
// part (its page in earlierPage, -1 for a part with a single image), or null. Consumes the entry.
TObj* TakeExportedImage(TObj* part, int page, int& earlierPage);
// The list of (earlier part, page, later part, page) quadruples built by CollectExportImages.
struct TDupImageEntry {
    TObj* Earlier = nullptr;
    int EarlierPage = -1;
    TObj* Later = nullptr;
    int LaterPage = -1;
};
const std::vector<TDupImageEntry>& ExportDuplicateList();
void ResetExportDuplicates();

// The file name of a program file saved without a name: the running program's name without
// extension, cut before its first "_", then "_", the date and time, ".exe".
std::string DefaultExeFileName();
