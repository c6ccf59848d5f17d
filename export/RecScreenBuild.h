// Building the recorded part: the scratch stream "*TempData" of a screen recording becomes the
// pages of the image part "Image" with their times, the cursor part "Cursor", the mouse part,
// the patch parts "Image_" + n laid over repeated pages, and, with sound, the child "Sound".
#pragma once

#include <memory>
#include <vector>

#include "export/RecScreenRec.h"
#include "media/SoundStream.h"
#include "model/Geometry.h"
#include "model/Image.h"

class TObj;
class TVFile;

class TRecBuilder {
  public:
    // image: the new part, sized to the area; area in screen pixels; shapes: the loop's.
    TRecBuilder(TObj* image, const TRect& area, TRecFrameFormat format, const std::vector<TRecCursorShape>& shapes,
                const TRecStartSettings& settings);
    // Reads the stream from its start and makes the pages (progress shown; Cancel keeps the
    // pages made so far). False when cancelled.
    bool BuildRecordedObj(TVFile& tempData);
    // Fills the cursor part's pages and keeps each shape's hot spot (x * 100 + y, -1 none).
    void BuildCursorPages(TObj* cursor);
    // True when the current frame is to be stored as a full page (the reference then holds it);
    // otherwise page w gets patch parts over the last full page.
    bool StorePatches(TObj* image, int w, const TImg& current, TImg& reference);
    // A new last page copied from page n (every entry when a is null, else only a's and b's).
    static void AppendPageCopy(TObj* part, int n, TObj* a, TObj* b);

    TObj* CursorObj = nullptr;
    TObj* MouseObj = nullptr;
    std::vector<int> HotSpots;
    int PatchCounter = 0;

  private:
    TObj* AddMousePart();
    void ConvertRows(const uint8_t* rows, int first, int last, TImg& work) const;
    TObj* Image;
    TRect Area;
    TRecFrameFormat Format;
    const std::vector<TRecCursorShape>& Shapes;
    TRecStartSettings Settings;
};

// After building: page 0 shown, played once, clicked to play; with a sound stream an extra first
// page and the child "Sound" holding the samples (in format), shown from page 1.
void FinishRecordedObj(TObj* image, TVFile* recSound, const TWaveFormat& format);

// The mouse template: a new document root, an image part "ﾏｳｽ（音入り）" whose four pages show the
// mouse with no button, the left, the right and both buttons pressed (page = button bits, larger
// values show the last page), with a click sound as its first child.
std::unique_ptr<TObj> MakeMouseTemplate();
