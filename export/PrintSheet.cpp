// PrintSheet: settings block, sheet arithmetic and sheet drawing of the print dialog.
#include "export/PrintSheet.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/ByteOrder.h"
#include "model/Convert.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "parts/richtext/FontMap.h"

namespace {

// Turns the print dialog's choices into drawn sheets. The settings live at fixed offsets of a
// header block, and the grid and sheet count follow from print type and paper size. RenderSheet
// then draws either a whole preview sheet or one horizontal band of a printed one, handing over to
// the grid, page list or part list drawing by type. Lengths are in millimetres and become pixels
// through a resolution in pixels per metre. Grid pages are kept as rasters between the bands of a
// sheet, so the bands should be drawn in order, starting with band 0.
int32_t ReadInt32(const uint8_t* h, int at) {
    return int32_t(GetLE(h + at, 4));
}

// Takes the low half of a 32-bit little-endian field, which is enough because WriteInt16Ext only
// sign-extends into the upper half.
int16_t ReadInt16(const uint8_t* h, int at) {
    return int16_t(GetLE(h + at, 2));
}

void WriteInt32(uint8_t* h, int at, int32_t v) {
    PutLE(h + at, uint32_t(v), 4);
}

// Values of the up-down controls are 16-bit: written sign-extended.
void WriteInt16Ext(uint8_t* h, int at, int v) {
    // The value is cut to 16 bits first: -1 is stored as 0xFFFFFFFF, and 40000 would come back as
    // -25536.
    WriteInt32(h, at, int32_t(int16_t(v)));
}

int Clamp(int v, int lo, int hi) {
    return std::min(std::max(v, lo), hi);
}

} // namespace

bool ReadPrintSettings(const uint8_t* header, TPrintSettings& s) {
    s = {};
    using namespace PrintSettingsBlock;
    // A copy count of 0 marks a header without print settings; s then holds the defaults set
    // above. A negative count passes this test and is raised to 1 below.
    if (ReadInt16(header, Copies) == 0) return false;
    s.Copies = Clamp(ReadInt16(header, Copies), 1, 999);
    s.Type = Clamp(ReadInt32(header, Type), 0, kPrintTypeCount - 1);
    s.SizeMode = Clamp(header[SizeMode], 0, 3);
    // Margins keep their stored value, negative ones included; whether they fit the paper is
    // decided in RenderSheet.
    s.Left = ReadInt16(header, LeftMargin);
    s.Right = ReadInt16(header, RightMargin);
    s.Top = ReadInt16(header, TopMargin);
    s.Bottom = ReadInt16(header, BottomMargin);
    s.RangeFirst = ReadInt32(header, RangeFirst);
    s.RangeLast = ReadInt32(header, RangeLast);
    s.PageNoPos = Clamp(ReadInt32(header, PageNoPos), 0, 6);
    s.TextSize = ReadInt16(header, TextSize);
    return true;
}

void WritePrintSettings(uint8_t* header, const TPrintSettings& s) {
    using namespace PrintSettingsBlock;
    WriteInt32(header, Type, s.Type);
    WriteInt16Ext(header, Copies, s.Copies);
    // This field is a single byte, so only that byte of the header changes.
    header[SizeMode] = uint8_t(s.SizeMode);
    WriteInt16Ext(header, LeftMargin, s.Left);
    WriteInt16Ext(header, RightMargin, s.Right);
    WriteInt16Ext(header, TopMargin, s.Top);
    WriteInt16Ext(header, BottomMargin, s.Bottom);
    WriteInt32(header, RangeFirst, s.RangeFirst);
    // The last page has no meaning when the first one is a marker for all pages or the shown page,
    // so 0 is stored.
    WriteInt32(header, RangeLast, s.RangeFirst == kPrintAllPages || s.RangeFirst == kPrintShownPage ? 0 : s.RangeLast);
    WriteInt32(header, PageNoPos, s.PageNoPos);
    WriteInt16Ext(header, TextSize, s.TextSize);
}

TSheetGrid SheetGrid(int type, int paperWidthMm, int paperHeightMm) {
    // Square paper counts as portrait.
    const bool landscape = paperWidthMm > paperHeightMm;
    TSheetGrid g;
    auto set = [&g](int c, int r) {
        g.Columns = c;
        g.Rows = r;
        g.PerSheet = c * r;
    };
    switch (type) {
    case 1: landscape ? set(2, 1) : set(1, 2); break;
    case 2: set(2, 2); break;
    case 3: landscape ? set(4, 2) : set(2, 4); break;
    case 4: set(3, 3); break;
    case 5: landscape ? set(4, 3) : set(3, 4); break;
    case 6: set(4, 4); break;
    case kPageListType:
    case kPartListType: {
        // A list entry takes 130 x 55 mm, half its width for the thumbnail and half for the text.
        // Portrait paper of 210 x 297 mm gives 210 / 130 * 2 = 2 half columns and 5 rows, thus 1
        // column and 5 entries; turned to landscape it gives 4 half columns and 3 rows, thus 2
        // columns and 6 entries. The division comes before the doubling, so the half columns are
        // always even.
        const int halfColumns = std::max(paperWidthMm, 0) / 130 * 2;
        const int rows = std::max(paperHeightMm, 0) / 55;
        g.Columns = std::max(halfColumns / 2, 1);
        g.Rows = std::max(rows, 1);
        // Paper too small for one entry still gets one, so that sheet counts and row divisions
        // never meet a zero.
        g.PerSheet = std::max(halfColumns * rows / 2, 1);
        break;
    }
    default: set(1, 1); break;
    }
    return g;
}

// The range first to last matters only for the grid types. The part list counts one more than the
// children because the part itself is its first entry.
int SheetCount(int type, const TSheetGrid& grid, int first, int last, int pageCount, int childCount) {
    const int per = std::max(grid.PerSheet, 1);
    int n;
    if (type == kPageListType)
        n = pageCount;
    else if (type == kPartListType)
        n = childCount + 1;
    else
        n = last - first + 1;
    // Rounds up: 10 pages at 4 a sheet give 13 / 4 = 3 sheets. An empty range still gives one
    // sheet.
    return std::max((n + per - 1) / per, 1);
}

double InitialPreviewZoom(double previewWidthMm, double previewHeightMm, int paperWidthMm, int paperHeightMm) {
    // The smaller ratio lets the whole paper fit in both directions, and the lower bound of 1 mm
    // keeps the division valid.
    const double z = std::min(previewWidthMm / std::max(paperWidthMm, 1), previewHeightMm / std::max(paperHeightMm, 1));
    // Cutting to whole hundredths, not rounding, keeps the paper inside the preview: 0.567 becomes
    // 0.56. Only the lower limit of 0.01 can raise the value.
    return std::clamp(std::trunc(z * 100) / 100, 0.01, 5.0);
}

std::string PageTimeText(int64_t ms) {
    char buf[64];
    // 3725500 ms gives "01:02:05.50". The minutes are taken modulo 60, while the hours run on past
    // 24.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%05.2f", int(ms / 3600000), int(ms / 60000 % 60), double(ms % 60000) * 0.001);
    return buf;
}

TCellPlacement PlaceInCell(int mode, int partWidth, int partHeight, double scale, int cw, int ch) {
    TCellPlacement r;
    // Without a usable size the default placement goes back, which DrawGrid recognises with
    // Empty().
    if (cw <= 0 || ch <= 0 || partWidth <= 0 || partHeight <= 0) return r;
    const int pw = int(std::trunc(partWidth * scale));
    const int ph = int(std::trunc(partHeight * scale));
    switch (mode) {
    case 0:
        if (pw <= 0 || ph <= 0) return r; // a part scaled to nothing: no proportion to keep
        // Compares the proportions of part and cell to find the side that limits. A 400 x 200 part
        // in a 300 x 300 cell is wider (2 against 1), so W is 300, H is 300 * 200 / 400 = 150 and
        // Y is 75. The products are formed in 64 bits because two pixel sizes can exceed 32.
        if (double(pw) / ph >= double(cw) / ch) {
            r.W = cw;
            r.H = int(int64_t(cw) * ph / pw);
            r.Y = (ch - r.H) / 2;
        } else {
            r.H = ch;
            r.W = int(int64_t(ch) * pw / ph);
            r.X = (cw - r.W) / 2;
        }
        break;
    // Stretches to the cell and gives up the part's proportions.
    case 1:
        r.W = cw;
        r.H = ch;
        break;
    // Keeps the scaled size and centres it. A part larger than the cell gets a negative offset:
    // 500 in a cell of 300 starts at -100 and reaches past the cell on both sides.
    case 2:
        r.W = pw;
        r.H = ph;
        r.X = (cw - pw) / 2;
        r.Y = (ch - ph) / 2;
        break;
    // Keeps the scaled size at the cell's top-left corner.
    default:
        r.W = pw;
        r.H = ph;
        break;
    }
    return r;
}

// The longer side becomes 50 and the other follows in proportion: 200 x 100 gives 50 x 25. Only
// the ratio counts, so pixels serve as well as millimetres. A very thin part such as 600 x 10
// gives a side of 0, which the list drawings check for.
void ThumbnailMm(int widthMm, int heightMm, int& tw, int& th) {
    tw = th = 0;
    if (widthMm <= 0 || heightMm <= 0) return;
    if (widthMm >= heightMm) {
        tw = 50;
        th = heightMm * 50 / widthMm;
    } else {
        th = 50;
        tw = widthMm * 50 / heightMm;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// Sets the print font ("ＭＳ ゴシック", fixed pitch) to a cell height of t pixels.
QFont SheetFont(int t) {
    QFont font(MapFontFamily(QStringLiteral("ＭＳ ゴシック")));
    font.setFixedPitch(true);
    font.setStyleHint(QFont::Monospace);
    const int px = std::max(t, 1);
    font.setPixelSize(px);
    const int cell = QFontMetrics(font).height();
    // The pixel size sets the em square, and the line height may be larger. Scaling by the
    // measured height brings it back: for 40 pixels wanted and 50 measured, the size becomes 40 *
    // 40 / 50 = 32.
    if (cell > px) font.setPixelSize(std::max(1, int(int64_t(px) * px / cell)));
    return font;
}

// Draws a text line with its top at y.
void TextAt(QPainter& canvas, int x, int y, const std::string& text) {
    // Qt places text by its baseline, so the ascent is added to start it at y.
    canvas.drawText(QPoint(x, y + canvas.fontMetrics().ascent()), QString::fromStdString(text));
}

// The screen size of a part in whole millimetres (3.78 pixels a millimetre).
int PixelsToMm(int pixels) {
    return int(int64_t(pixels) * 1000 / 3780);
}

// Draws a part (at page, or its current page when -1) into a white raster of w x h centred on
// (0, 0), as the sheet shows it.
void DrawPartInto(TObj* part, TImg& img, int page, bool opaqueControls) {
    img.Fill(0xFFFFFFFFu);
    // Each axis has its own scale, so the part fills the raster even where rounding has changed
    // its proportions slightly. The part's width and height must not be 0; the list drawings
    // ensure this by leaving out empty thumbnails.
    TObj::Draw(part, part, &img, page, double(img.Width) / part->Width, double(img.Height) / part->Height, opaqueControls);
}

// Copies a raster drawn at the sheet's resolution onto the sheet with its top-left at (x, y):
// one pixel for one, made opaque, only the rows and columns that fall on the bitmap (a band
// of a printed sheet takes the rows of its height).
void CopyToSheet(const TImg& img, QImage& sheet, int x, int y) {
    if (img.IsEmpty()) return;
    // The far edges are added in 64 bits so that a large offset cannot overflow before it is cut
    // to the sheet.
    const int x0 = std::max(x, 0), x1 = std::min<int64_t>(int64_t(x) + img.Width, sheet.width());
    const int y0 = std::max(y, 0), y1 = std::min<int64_t>(int64_t(y) + img.Height, sheet.height());
    if (x1 <= x0 || y1 <= y0) return;
    for (int row = y0; row < y1; ++row) {
        // Skips what lies above and left of the bitmap: with y = -30 the first sheet row takes row
        // 30 of the raster.
        const uint32_t* from = img.Row(row - y) + (x0 - x);
        uint32_t* to = reinterpret_cast<uint32_t*>(sheet.scanLine(row)) + x0;
        for (int n = x1 - x0; n > 0; --n) *to++ = *from++ | 0xFF000000u;
    }
}

// Rows top .. top + height - 1 fall on the bitmap (a band of the sheet, or the whole sheet).
bool LandsInBand(int top, int height, const QImage& sheet) {
    // A picture of height 80 at -100 ends at -20 and is left out; one of height 120 reaches row 20
    // and counts. The sum is 64-bit for the same reason as in CopyToSheet.
    return top < sheet.height() && int64_t(top) + height > 0;
}

// The list drawings put the picture 8 pixels inside (x, y), so this 5 pixel line runs around it
// without covering it. Saving and restoring the painter keeps the black pen for the text that
// follows.
void ThumbFrame(QPainter& canvas, int x, int y, int tw, int th) {
    canvas.save();
    canvas.setBrush(Qt::NoBrush);
    canvas.setPen(QPen(QColor(0x80, 0x80, 0x80), 5));
    canvas.drawRect(QRect(QPoint(x + 5, y + 5), QPoint(x + tw + 11, y + th + 11)));
    canvas.restore();
}

} // namespace

TSheetRenderer::TSheetRenderer() = default;
TSheetRenderer::~TSheetRenderer() = default;

void TSheetRenderer::FreeCache() {
    if (Busy) {
        // Asked while a sheet is being drawn (the dialog closed from the message pump of a part's
        // drawing): the rasters in use go when the drawing ends.
        FreeWhenDone = true;
        return;
    }
    FreeWhenDone = false;
    Cache.clear();
}

// Returns the page at exactly w x h pixels, from the cache or newly drawn, or null when no raster
// can be made. The raster belongs to Cache and must not be used after FreeCache or after a later
// call that reuses it. It stays at its address when Cache grows, since the entries hold it by
// pointer.
const TImg* TSheetRenderer::PageImage(TObj* part, int p, int w, int h) {
    TCachedPage* slot = nullptr;
    for (TCachedPage& c : Cache)
        if (c.Page == p && c.Img->Width == w && c.Img->Height == h) return c.Img.get();
    // A raster of a page drawn on an earlier sheet is drawn over, one of the same size first,
    // so that the pages of a print do not each map fresh memory.
    for (TCachedPage& c : Cache)
        if (c.Page < 0 && (!slot || (c.Img->Width == w && c.Img->Height == h))) slot = &c;
    if (!slot) slot = &Cache.emplace_back();
    // The slot gets its page number only after the drawing below is complete, so an unfinished
    // raster is never found as a page.
    slot->Page = -1;
    // The bounds put the origin in the middle, with the odd pixel on the far side: a width of 5
    // runs from -2 to 3.
    if (!slot->Img || slot->Img->Width != w || slot->Img->Height != h)
        slot->Img = std::make_unique<TImg>(-(w / 2), -(h / 2), w - w / 2, h - h / 2);
    TImg* img = slot->Img.get();
    if (img->IsEmpty()) {
        // The failed entry is removed, since the searches above read the raster of every entry
        // without a test for null.
        Cache.erase(Cache.begin() + (slot - Cache.data()));
        return nullptr;
    }
    img->Fill(0xFFFFFFFFu);
    // Drawing moves the part to page p, so its position is kept as a double, fraction included,
    // and put back afterwards.
    const double saved = part->PagePos;
    TObj::SetPageNo(part, p);
    SimState().SuppressMediaPlayback = 1;
    App().PrintRendering = 1;
    // Page -1 stands for the current page, which SetPageNo has just selected.
    TObj::Draw(part, part, img, -1, double(w) / part->Width, double(h) / part->Height, true);
    App().PrintRendering = 0;
    SimState().SuppressMediaPlayback = 0;
    TObj::SetPageNo(part, saved);
    ++PageRenders;
    slot->Page = p;
    return img;
}

bool TSheetRenderer::RenderSheet(const TSheetJob& job, bool printing, int band, QImage& bitmap) {
    // Emptied first, so that a caller gets a null image with every false.
    bitmap = QImage();
    if (Busy || !job.Part) return false;
    Busy = true;
    // Ends the drawing on every way out, the early returns included.
    struct TEnd {
        TSheetRenderer& renderer;
        ~TEnd() {
            // Busy has to be cleared first; otherwise FreeCache would only note the request again
            // and keep the rasters.
            renderer.Busy = false;
            if (renderer.FreeWhenDone) renderer.FreeCache();
        }
    } end{*this};
    App().FastDisplay = 0;
    // The pages of the sheet are drawn anew for a new preview and a new printed sheet; their
    // rasters stay for the pages of the next sheet.
    if (!printing || band == 0)
        for (TCachedPage& c : Cache) c.Page = -1;
    if (!printing) band = 0;
    const int g = printing ? kPrintResolution : kPreviewResolution;
    const int W = job.PaperWidthMm * g / 1000;
    const int H = job.PaperHeightMm * g / 1000;
    // A printed band is an eighth of the sheet rounded up, so that eight bands cover it: 1001 rows
    // give 126 a band, 1008 in all. The last band may reach past the sheet's end and stays white
    // there.
    const int bh = printing ? (H + 7) / 8 : H;
    if (W <= 0 || bh <= 0) return false;
    const int L = job.Left * g / 1000, R = job.Right * g / 1000;
    const int T = job.Top * g / 1000, B = job.Bottom * g / 1000;
    // Margins that together exceed the paper are refused; margins that use it up exactly pass, and
    // PlaceInCell then leaves the cells empty.
    if (W - L - R < 0 || H - T - B < 0) return false;

    QImage canvasImage(W, bh, QImage::Format_RGB32);
    canvasImage.fill(Qt::white);
    {
        // The painter lives in a block of its own because it must be finished before the image it
        // paints on is moved or converted.
        QPainter canvas(&canvasImage);
        canvas.setFont(SheetFont(job.TextSize * g / 1000));
        canvas.setPen(Qt::black);
        if (job.Type == kPageListType)
            DrawPageList(job, canvas, canvasImage, g, band, bh);
        else if (job.Type == kPartListType)
            DrawPartList(job, canvas, canvasImage, g, band, bh);
        else
            DrawGrid(job, canvas, canvasImage, g, band, bh, W, H);
        // Only the preview gets the blue frame around the paper.
        if (!printing) {
            canvas.setBrush(Qt::NoBrush);
            canvas.setPen(QPen(QColor(0, 0, 255), 3));
            canvas.drawRect(QRect(QPoint(1, 1), QPoint(W - 1, bh - 1)));
        }
    }
    // The printer takes the band as drawn: 32-bit words without alpha are what the PDF writer
    // compresses without converting or looking for transparency first.
    bitmap = printing ? std::move(canvasImage) : canvasImage.convertToFormat(QImage::Format_RGB16);
    return true;
}

void TSheetRenderer::DrawGrid(const TSheetJob& job, QPainter& canvas, QImage& sheet, int g, int band, int bh, int W, int H) {
    TObj* part = job.Part;
    const double scale = g == kPrintResolution ? 2.0 : 0.5;
    const int L = job.Left * g / 1000, R = job.Right * g / 1000;
    const int T = job.Top * g / 1000, B = job.Bottom * g / 1000;
    const int aw = W - L - R, ah = H - T - B;
    const int gx = g * 10 / 1000, gy = gx;
    const int t = job.TextSize * g / 1000;
    const int cols = std::max(job.Grid.Columns, 1), rows = std::max(job.Grid.Rows, 1);
    const int count = job.Last - job.First + 1;
    // Sheets count from 0: with First 3 and 4 pages a sheet, sheet 2 starts at page 11.
    int p = job.First + job.Sheet * job.Grid.PerSheet;
    for (int j = 0; j < rows; ++j) {
        for (int k = 0; k < cols; ++k) {
            // Once the range is used up, the remaining cells stay blank.
            if (p > job.Last) continue;
            // The gaps of 10 mm are shared out among the cells: 1000 pixels with 2 columns and a
            // gap of 100 give 500 - 50 = 450 each, and 450 + 100 + 450 fills the width again.
            int cw = aw / cols - (cols - 1) * gx / cols;
            int ch = ah / rows - (rows - 1) * gy / rows;
            int x = L + (cw + gx) * k;
            // Positions are worked out for the whole sheet and then moved up by the bands above;
            // parts outside this band are cut off.
            int y = T + (ch + gy) * j - band * bh;
            const int pos = job.PageNoPos;
            // Positions 1 to 3 put the number below the page and 4 to 6 above it; within each
            // group the order is centre, right, left.
            if (pos != 0) {
                char text[32];
                // The number counts within the printed range: page 6 of the range 5 to 8 shows
                // "2/4".
                std::snprintf(text, sizeof text, "%d/%d", p - job.First + 1, count);
                const int tw = canvas.fontMetrics().horizontalAdvance(QString::fromLatin1(text));
                // The number's line is taken from the cell before the page is placed, so the two
                // do not overlap.
                ch -= t;
                int ty;
                if (pos <= 3) {
                    ty = y + ch;
                } else {
                    ty = y;
                    y += t;
                }
                int tx = x;
                if (pos == 1 || pos == 4) tx = x + cw / 2 - tw / 2;
                else if (pos == 2 || pos == 5) tx = x + cw - tw;
                TextAt(canvas, tx, ty, text);
            }
            // A cell the page number leaves without height, or a part without size, stays empty.
            const TCellPlacement at = PlaceInCell(job.SizeMode, part->Width, part->Height, scale, cw, ch);
            if (!at.Empty()) {
                const int w = at.W, h = at.H;
                // Only a page that lands in this band is drawn (once a sheet, then kept).
                if (LandsInBand(y + at.Y, h, sheet)) {
                    if (const TImg* img = PageImage(part, p, w, h)) CopyToSheet(*img, sheet, x + at.X, y + at.Y);
                }
            }
            ++p;
            if (p > job.Last) {
                const int m = j * cols + k;
                // Starts the range again when all of it fits into the cells still free. With 2
                // pages on 6 cells, m is 1 after the second page and 2 < 5 holds, so the sheet
                // shows the pair three times. With 4 pages m is 3 and 4 < 3 fails, so two cells
                // stay blank.
                if (count < rows * cols - m) p = job.First;
            }
        }
    }
}

void TSheetRenderer::DrawPageList(const TSheetJob& job, QPainter& canvas, QImage& sheet, int g, int band, int bh) {
    TObj* part = job.Part;
    int twMm, thMm;
    ThumbnailMm(PixelsToMm(part->Width), PixelsToMm(part->Height), twMm, thMm);
    const int tw = twMm * g / 1000, th = thMm * g / 1000;
    if (tw <= 0 || th <= 0) return;
    const int t = job.TextSize * g / 1000;
    const int rows = std::max(job.Grid.Rows, 1);
    // One raster serves all entries, since every page has the part's size and DrawPartInto whitens
    // it before each drawing.
    TImg img(tw, th);
    if (img.IsEmpty()) return;
    const int pageCount = TObj::PageCount(part);
    const int e0 = job.Grid.PerSheet * job.Sheet;
    for (int c = 0; c < job.Grid.PerSheet; ++c) {
        // Cancelling stops between entries; RenderSheet still delivers the sheet as far as it was
        // drawn.
        if (job.Cancelled && *job.Cancelled) break;
        const int p = e0 + c;
        if (p >= pageCount) break;
        // Entries run down a column before the next one starts: with 5 rows, entry 7 stands in
        // column 1, row 2.
        const int column = c / rows, row = c % rows;
        // Centres the thumbnail in the left 65 mm of the entry. A column is two such halves, 130
        // mm wide.
        const int x = ((65 - twMm) / 2 + job.Left) * g / 1000 + column * 2 * g * 65 / 1000;
        const int y = ((50 - thMm) / 2 + job.Top) * g / 1000 + row * g * 55 / 1000 - band * bh;
        // Drawing the page is the costly step and is skipped outside the band. Frame and texts are
        // always painted, and the painter cuts them at the bitmap's edge.
        if (LandsInBand(y + 8, th, sheet)) {
            App().PrintRendering = 1;
            DrawPartInto(part, img, p, false);
            App().PrintRendering = 0;
            ++PageRenders;
            CopyToSheet(img, sheet, x + 8, y + 8);
        }
        ThumbFrame(canvas, x, y, tw, th);
        const int x0 = job.Left * g / 1000 + column * 2 * g * 65 / 1000 + g * 65 / 1000;
        int y0 = job.Top * g / 1000 + row * g * 55 / 1000 - band * bh + t / 4;
        int64_t before = 0;
        // The start time of a page is the sum of the times before it: after pages of 1000 and 2000
        // ms the third shows "00:00:03.00".
        for (int q = 0; q < p; ++q) before += TObj::GetPageTime(part, q);
        const std::string lines[4] = {
            std::to_string(p) + "/" + std::to_string(pageCount) + " ",
            part->Pages[size_t(p)].Name,
            "  " + PageTimeText(before),
            "Δ" + PageTimeText(TObj::GetPageTime(part, p)),
        };
        for (const std::string& line : lines) {
            TextAt(canvas, x0, y0, line);
            y0 += t;
        }
    }
}

void TSheetRenderer::DrawPartList(const TSheetJob& job, QPainter& canvas, QImage& sheet, int g, int band, int bh) {
    TObj* part = job.Part;
    const int t = job.TextSize * g / 1000;
    const int rows = std::max(job.Grid.Rows, 1);
    const int e0 = job.Grid.PerSheet * job.Sheet;
    const QFont font = canvas.font();
    for (int c = 0; c < job.Grid.PerSheet; ++c) {
        if (job.Cancelled && *job.Cancelled) break;
        const int index = e0 + c;
        // Entry 0 is the part itself, so 3 children give the indexes 0 to 3 and the test is for
        // greater, not for equal.
        if (index > int(part->Children.size())) break;
        TObj* entry = index == 0 ? part : part->Children[size_t(index - 1)];
        int twMm, thMm;
        ThumbnailMm(entry->Width, entry->Height, twMm, thMm);
        const int tw = twMm * g / 1000, th = thMm * g / 1000;
        if (tw <= 0 || th <= 0) continue; // a part too thin for a thumbnail is left out
        const int column = c / rows, row = c % rows;
        const int x = ((65 - twMm) / 2 + job.Left) * g / 1000 + column * 2 * g * 65 / 1000;
        const int y = ((50 - thMm) / 2 + job.Top) * g / 1000 + row * g * 55 / 1000 - band * bh;
        if (LandsInBand(y + 8, th, sheet)) {
            // Children differ in size, so each entry gets a raster of its own.
            TImg img(tw, th);
            if (img.IsEmpty()) continue;
            App().PrintRendering = 1;
            DrawPartInto(entry, img, -1, false);
            App().PrintRendering = 0;
            ++PageRenders;
            CopyToSheet(img, sheet, x + 8, y + 8);
        }
        ThumbFrame(canvas, x, y, tw, th);
        const int x0 = job.Left * g / 1000 + column * 2 * g * 65 / 1000 + g * 65 / 1000;
        const int yc = job.Top * g / 1000 + row * g * 55 / 1000 - band * bh;
        int pos = yc + t / 4;
        // The page position is cut to two decimals, not rounded: 1.239 shows as 1.23.
        TextAt(canvas, x0, pos,
               entry->Name + " (" + NumberToText(std::floor(entry->PagePos * 100) / 100) + "/" +
                   std::to_string(TObj::PageCount(entry)) + ")");
        pos += t / 4;
        // The memo broken into lines as the hidden memo of the dialog shows it.
        const QString memo = QString::fromStdString(entry->Memo);
        // The pair CR LF stands first in the pattern; otherwise it would count as two breaks and
        // add an empty line.
        const QStringList paragraphs = memo.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        // The text may use 50 of the row's 55 mm, which leaves a gap before the entry below.
        const int limit = yc + 50 * g / 1000;
        bool full = false;
        for (const QString& paragraph : paragraphs) {
            QTextLayout layout(paragraph, font);
            QTextOption option;
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            option.setTabStopDistance(8);
            layout.setTextOption(option);
            layout.beginLayout();
            std::vector<QString> lines;
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                // The width must be set before the next createLine, because it decides where this
                // line ends and the next one begins. MemoWidth is used as given, without the
                // conversion by g.
                line.setLineWidth(job.MemoWidth);
                lines.push_back(paragraph.mid(line.textStart(), line.textLength()));
            }
            layout.endLayout();
            // An empty paragraph still takes one line, so blank lines of the memo keep their
            // height.
            if (lines.empty()) lines.push_back(QString());
            for (const QString& text : lines) {
                pos += t;
                // A line is drawn only when its full height fits above the limit; the first that
                // does not ends the whole memo, not just its paragraph.
                if (pos + t > limit) {
                    full = true;
                    break;
                }
                TextAt(canvas, x0, pos, ExpandTabs(text.toStdString()));
            }
            if (full) break;
        }
    }
}
