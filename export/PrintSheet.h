// PrintSheet: the print settings kept in the document header, the sheet arithmetic of the print
// types and the drawing of one sheet (or one band of it) of the print dialog, for the printer at
// 7.56 pixels a millimetre and for the preview at 1.89.
#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TObj;
class TImg;

// ---- Settings in the document header ----------------------------------------------------------
// Header offsets of the print settings (little-endian words).
namespace PrintSettingsBlock {
constexpr int Type = 2288;
constexpr int Copies = 2292;     // 0: no settings stored
constexpr int SizeMode = 2296;   // one byte; 2297 belongs to the document settings
constexpr int LeftMargin = 2300;
constexpr int RightMargin = 2304;
constexpr int TopMargin = 2308;
constexpr int BottomMargin = 2312;
constexpr int RangeFirst = 2552; // -1 all pages, -2 the page now shown, else the first page
constexpr int RangeLast = 2556;
constexpr int PageNoPos = 2560;
constexpr int TextSize = 2564;
} // namespace PrintSettingsBlock

// Range codes of the stored settings.
constexpr int kPrintAllPages = -1;
constexpr int kPrintShownPage = -2;

struct TPrintSettings {
    int Type = 0;       // 0..8
    int Copies = 1;     // 1..999
    int SizeMode = 0;   // 0..3
    int Left = 5, Right = 5, Top = 5, Bottom = 5; // mm
    int RangeFirst = kPrintAllPages;
    int RangeLast = 0;
    int PageNoPos = 0;  // 0..6
    int TextSize = 8;   // mm
    bool operator==(const TPrintSettings&) const = default;
};

// The settings of a header; false (and the defaults) when it holds none (copies 0). Copies,
// margins and text size are read as 16-bit values; type, size mode and page-number position are
// held to their ranges.
bool ReadPrintSettings(const uint8_t* header, TPrintSettings& settings);
// Writes the settings into a header (copies, margins and text size sign-extended from 16 bits).
void WritePrintSettings(uint8_t* header, const TPrintSettings& settings);

// ---- Sheet arithmetic ---------------------------------------------------------------------------
constexpr int kPrintTypeCount = 9;
constexpr int kPageListType = 7;
constexpr int kPartListType = 8;

struct TSheetGrid {
    int Columns = 1;
    int Rows = 1;
    int PerSheet = 1; // pages (or list entries) a sheet
};

// The grid of a print type on paper of the size given in millimetres (landscape: wider than
// high). The lists stand in 130 mm columns (two half-columns) and 55 mm rows.
TSheetGrid SheetGrid(int type, int paperWidthMm, int paperHeightMm);
// Sheets of a print: types 0..6 the range first..last; the page list every page of the part;
// the part list the part and its direct children.
int SheetCount(int type, const TSheetGrid& grid, int first, int last, int pageCount, int childCount);
// The initial preview zoom: the paper fitted into the preview area, in hundredths, 0.01..5.
double InitialPreviewZoom(double previewWidthMm, double previewHeightMm, int paperWidthMm, int paperHeightMm);
// A time in milliseconds as "%02d:%02d:%05.2f" (hours, minutes, seconds).
std::string PageTimeText(int64_t ms);

// ---- Rendering ----------------------------------------------------------------------------------
// Resolutions in pixels per 1000 mm.
constexpr int kPrintResolution = 7560;
constexpr int kPreviewResolution = 1890;
constexpr int kPrintBands = 8;

// What a sheet is drawn from: the dialog's working state.
struct TSheetJob {
    TObj* Part = nullptr;
    int PaperWidthMm = 210, PaperHeightMm = 297;
    int Left = 0, Right = 0, Top = 0, Bottom = 0; // mm
    int TextSize = 8;
    int Type = 0;
    int PageNoPos = 0;
    int SizeMode = 0;
    int First = 0, Last = 0;
    TSheetGrid Grid;
    int Sheet = 0;
    // Set by a cancel: the page list stops between entries.
    const bool* Cancelled = nullptr;
    // The hidden memo's line width in pixels and its tab stop (the part list's memo lines).
    int MemoWidth = 400;
};

// Draws sheets. Keeps the page images of the sheet being drawn, so that each page of a sheet is
// rendered once whatever the bands and cells that show it.
class TSheetRenderer {
  public:
    TSheetRenderer();
    ~TSheetRenderer();

    // Renders band 0..7 of the job's sheet for the printer (printing) or the whole sheet for the
    // preview into bitmap, which is made here: RGB32 of W x (H + 7) / 8 pixels when printing,
    // RGB16 of W x H for the preview. Returns false (bitmap null) when a call is running already
    // or the margins leave no room.
    bool RenderSheet(const TSheetJob& job, bool printing, int band, QImage& bitmap);
    // Drops the cached page images (when a sheet is being drawn, once it is done).
    void FreeCache();
    // How often a page was rendered (the cache's work, for tests).
    int PageRenders = 0;

  private:
    void DrawGrid(const TSheetJob& job, class QPainter& canvas, QImage& sheet, int g, int band, int bh, int W, int H);
    void DrawPageList(const TSheetJob& job, class QPainter& canvas, QImage& sheet, int g, int band, int bh);
    void DrawPartList(const TSheetJob& job, class QPainter& canvas, QImage& sheet, int g, int band, int bh);

    // The page p drawn at w x h, made on its first use on a sheet (null when no raster can hold it).
    const TImg* PageImage(TObj* part, int p, int w, int h);

    // The pages drawn on the current sheet (page -1: a raster kept for the next sheet). The
    // cells of a sheet do not overlap, so together they are at most one sheet's pixels.
    struct TCachedPage {
        int Page = -1;
        std::unique_ptr<TImg> Img;
    };
    std::vector<TCachedPage> Cache;
    bool Busy = false;
    bool FreeWhenDone = false;
};

// Pixel size on the sheet of a part w x h screen pixels drawn into a cell of cw x ch by size
// mode: the target rectangle relative to the cell's top-left. Empty when nothing can be drawn
// (a part or a cell without size).
struct TCellPlacement {
    int X = 0, Y = 0, W = 0, H = 0;
    bool Empty() const { return W <= 0 || H <= 0; }
};
TCellPlacement PlaceInCell(int mode, int partWidth, int partHeight, double scale, int cw, int ch);
// The thumbnail of the lists in millimetres: the longer side 50, the other one in proportion
// (zero for a part without size).
void ThumbnailMm(int widthMm, int heightMm, int& tw, int& th);
