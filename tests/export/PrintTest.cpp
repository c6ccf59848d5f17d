// Printing: the settings kept in the document header, the sheet arithmetic, the sheet layout of
// the preview and the printer bands, and print runs into PDF files checked with poppler's
// pdfinfo and pdftoppm.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "export/PrintSheet.h"
#include "export/Printer.h"
#include "imaging/ImageObjData.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "parts/text/TextObjData.h"
#include <QKeyEvent>

#include "tests/export/ExportFixture.h"
#include "tests/model/FakeDialogHost.h"

namespace fs = std::filesystem;

namespace {

bool HavePoppler() {
    return Shell("command -v pdfinfo && command -v pdftoppm").find("pdftoppm") != std::string::npos;
}

// The colour of page k of the test board: every page is one plain colour.
uint32_t PageColour(int k) {
    static const uint32_t colours[] = {0xFFFF0000u, 0xFF00C000u, 0xFF0000FFu, 0xFFFFC000u, 0xFF00C0C0u,
                                       0xFFC000C0u, 0xFF800000u, 0xFF008000u, 0xFF000080u, 0xFF808000u};
    return colours[size_t(k) % 10];
}

// A board of plain coloured pages (an image part as the root, 160 x 120 pixels).
struct PrintBoard {
    std::unique_ptr<TObj> Root;
    explicit PrintBoard(int pages, int w = 160, int h = 120) {
        InstallImageObjKind();
        Root = std::make_unique<TObj>(nullptr, "Board", okImage);
        TObj::CreateKindData(Root.get());
        Root->Width = w;
        Root->Height = h;
        Root->Pages.resize(size_t(pages));
        for (int k = 0; k < pages; ++k) {
            TImg img(w, h);
            img.Fill(PageColour(k));
            ImageObjData(Root.get())->StorePage(k, img);
        }
    }
    ~PrintBoard() { Root.reset(); }
};

// Near in each channel.
bool Near(QRgb a, uint32_t b, int tolerance = 40) {
    return std::abs(qRed(a) - int(b >> 16 & 0xFF)) <= tolerance && std::abs(qGreen(a) - int(b >> 8 & 0xFF)) <= tolerance &&
           std::abs(qBlue(a) - int(b & 0xFF)) <= tolerance;
}

// The centres of the cells of a sheet at resolution g (pixels a metre), margins in mm.
struct TCellCentre {
    int x, y;
};
std::vector<TCellCentre> CellCentres(const TSheetJob& job, int g) {
    const int W = job.PaperWidthMm * g / 1000, H = job.PaperHeightMm * g / 1000;
    const int L = job.Left * g / 1000, R = job.Right * g / 1000, T = job.Top * g / 1000, B = job.Bottom * g / 1000;
    const int gx = g * 10 / 1000;
    const int cols = job.Grid.Columns, rows = job.Grid.Rows;
    const int cw = (W - L - R) / cols - (cols - 1) * gx / cols, ch = (H - T - B) / rows - (rows - 1) * gx / rows;
    std::vector<TCellCentre> out;
    for (int j = 0; j < rows; ++j)
        for (int k = 0; k < cols; ++k) out.push_back({L + (cw + gx) * k + cw / 2, T + (ch + gx) * j + ch / 2});
    return out;
}

TSheetJob GridJob(TObj* part, int type, int first, int last, int paperW = 210, int paperH = 297) {
    TSheetJob job;
    job.Part = part;
    job.PaperWidthMm = paperW;
    job.PaperHeightMm = paperH;
    job.Left = job.Right = job.Top = job.Bottom = 5;
    job.Type = type;
    job.First = first;
    job.Last = last;
    job.Grid = SheetGrid(type, paperW, paperH);
    return job;
}

// The 8 printer bands of a job's sheet one below the other (null when a band is not made).
QImage StitchedBands(TSheetRenderer& renderer, const TSheetJob& job) {
    const int g = kPrintResolution;
    const int bh = (job.PaperHeightMm * g / 1000 + 7) / 8;
    QImage whole(job.PaperWidthMm * g / 1000, bh * kPrintBands, QImage::Format_RGB32);
    for (int b = 0; b < kPrintBands; ++b) {
        QImage band;
        if (!renderer.RenderSheet(job, true, b, band) || band.height() != bh || band.format() != QImage::Format_RGB32)
            return QImage();
        for (int y = 0; y < bh; ++y) memcpy(whole.scanLine(b * bh + y), band.constScanLine(y), size_t(band.bytesPerLine()));
    }
    return whole;
}

} // namespace

// ---- settings in the header -------------------------------------------------------------------

TEST(PrintSettingsTest, HeaderBlockRoundTripsAndAnEmptyBlockGivesTheDefaults) {
    uint8_t header[ContainerHeader::Size] = {};
    TPrintSettings read;
    EXPECT_FALSE(ReadPrintSettings(header, read)) << "copies 0: nothing stored";
    EXPECT_EQ(read, TPrintSettings()) << "copies 1, one page a sheet, text 8, no numbers, fit, 5 mm, all pages";
    EXPECT_EQ(read.Copies, 1);
    EXPECT_EQ(read.TextSize, 8);
    EXPECT_EQ(read.Left, 5);
    EXPECT_EQ(read.RangeFirst, kPrintAllPages);

    const TPrintSettings cases[] = {
        {0, 1, 0, 5, 5, 5, 5, kPrintAllPages, 0, 0, 8},
        {8, 999, 3, -500, 500, -1, 0, kPrintShownPage, 0, 6, 50},
        {4, 2, 1, 10, 20, 30, 40, 3, 7, 2, 12},
    };
    for (const TPrintSettings& s : cases) {
        std::fill(std::begin(header), std::end(header), 0xAB);
        WritePrintSettings(header, s);
        ASSERT_TRUE(ReadPrintSettings(header, read));
        EXPECT_EQ(read, s) << "type " << s.Type;
        EXPECT_EQ(header[2297], 0xAB) << "the byte after the size mode belongs to the document";
    }
    // Negative margins are stored sign-extended, at their offsets, little-endian.
    WritePrintSettings(header, cases[1]);
    EXPECT_EQ(header[PrintSettingsBlock::LeftMargin + 0], 0x0C);
    EXPECT_EQ(header[PrintSettingsBlock::LeftMargin + 1], 0xFE);
    EXPECT_EQ(header[PrintSettingsBlock::LeftMargin + 3], 0xFF);
    EXPECT_EQ(header[PrintSettingsBlock::Copies], 0xE7);
    EXPECT_EQ(header[PrintSettingsBlock::Copies + 1], 0x03);
    // Damaged values are held to their ranges.
    header[PrintSettingsBlock::Type] = 77;
    header[PrintSettingsBlock::SizeMode] = 9;
    header[PrintSettingsBlock::PageNoPos] = 200;
    ASSERT_TRUE(ReadPrintSettings(header, read));
    EXPECT_EQ(read.Type, 8);
    EXPECT_EQ(read.SizeMode, 3);
    EXPECT_EQ(read.PageNoPos, 6);
}

// ---- sheet arithmetic -------------------------------------------------------------------------

TEST(SheetArithmeticTest, GridsAndSheetCountsForEveryTypeAndPaper) {
    struct Case {
        int type, paperW, paperH, pages, children;
        int cols, rows, per, sheets;
    } cases[] = {
        {0, 210, 297, 5, 0, 1, 1, 1, 5},
        {1, 210, 297, 1, 0, 1, 2, 2, 1},   // one page on two a sheet: 1 sheet
        {1, 297, 210, 3, 0, 2, 1, 2, 2},   // landscape: side by side
        {2, 210, 297, 4, 0, 2, 2, 4, 1},
        {3, 210, 297, 9, 0, 2, 4, 8, 2},
        {3, 297, 210, 8, 0, 4, 2, 8, 1},
        {4, 210, 297, 10, 0, 3, 3, 9, 2},
        {5, 210, 297, 12, 0, 3, 4, 12, 1}, // 12 pages on 12 a sheet: 1, 13: 2
        {5, 210, 297, 13, 0, 3, 4, 12, 2},
        {5, 297, 210, 13, 0, 4, 3, 12, 2},
        {6, 210, 297, 17, 0, 4, 4, 16, 2},
        {7, 210, 297, 11, 0, 1, 5, 5, 3},  // A4 portrait: one 130 mm column, 5 rows
        {7, 297, 210, 6, 0, 2, 3, 6, 1},   // A4 landscape: 4 half-columns, 3 rows
        {7, 100, 297, 3, 0, 1, 5, 1, 3},   // narrower than 130 mm: 1 entry a sheet
        {8, 210, 297, 1, 9, 1, 5, 5, 2},   // the part and its 9 children: 10 entries
        {8, 297, 210, 50, 0, 2, 3, 6, 1},  // the page count does not matter
        {7, 300, 40, 4, 0, 2, 1, 1, 4},    // paper lower than a row
    };
    for (const Case& c : cases) {
        const TSheetGrid g = SheetGrid(c.type, c.paperW, c.paperH);
        SCOPED_TRACE("type " + std::to_string(c.type) + " paper " + std::to_string(c.paperW) + "x" + std::to_string(c.paperH));
        EXPECT_EQ(g.Columns, c.cols);
        EXPECT_EQ(g.Rows, c.rows);
        EXPECT_EQ(g.PerSheet, c.per);
        EXPECT_EQ(SheetCount(c.type, g, 0, c.pages - 1, c.pages, c.children), c.sheets);
    }
    // The range counts for the page grids only.
    const TSheetGrid g = SheetGrid(2, 210, 297);
    EXPECT_EQ(SheetCount(2, g, 4, 9, 20, 0), 2);
    EXPECT_EQ(SheetCount(7, SheetGrid(7, 210, 297), 4, 9, 20, 0), 4);
}

TEST(SheetArithmeticTest, ZoomPlacementThumbnailsAndTimes) {
    EXPECT_DOUBLE_EQ(InitialPreviewZoom(105, 105, 210, 297), 0.35);
    EXPECT_DOUBLE_EQ(InitialPreviewZoom(105, 105, 10000, 10000), 0.01);
    EXPECT_DOUBLE_EQ(InitialPreviewZoom(105, 105, 1, 1), 5.0);

    struct Place {
        int mode, w, h, cw, ch;
        TCellPlacement want;
    } places[] = {
        {0, 200, 100, 300, 300, {0, 75, 300, 150}},  // wide: full width, centred down
        {0, 100, 200, 300, 300, {75, 0, 150, 300}},  // tall: full height, centred across
        {1, 100, 200, 300, 300, {0, 0, 300, 300}},   // stretched
        {2, 100, 50, 300, 300, {50, 100, 200, 100}},  // screen size (x2), centred
        {3, 100, 50, 300, 300, {0, 0, 200, 100}},    // screen size at the top-left
        {0, 0, 0, 300, 300, {0, 0, 0, 0}},           // a part of no size
        {0, 1, 200, 300, 300, {0, 0, 0, 0}},         // scaled to 0 across (scale 0.5 below)
        {0, 100, 100, 300, 0, {0, 0, 0, 0}},         // a cell without height
        {1, 100, 100, -4, 300, {0, 0, 0, 0}},
    };
    for (const Place& p : places) {
        const double scale = p.w == 1 ? 0.5 : 2.0;
        const TCellPlacement r = PlaceInCell(p.mode, p.w, p.h, scale, p.cw, p.ch);
        SCOPED_TRACE("mode " + std::to_string(p.mode) + " " + std::to_string(p.w) + "x" + std::to_string(p.h));
        if (p.want.Empty()) {
            EXPECT_TRUE(r.Empty());
            continue;
        }
        EXPECT_EQ(r.X, p.want.X);
        EXPECT_EQ(r.Y, p.want.Y);
        EXPECT_EQ(r.W, p.want.W);
        EXPECT_EQ(r.H, p.want.H);
    }

    int tw, th;
    ThumbnailMm(100, 100, tw, th);
    EXPECT_EQ(tw * 1000 + th, 50050);
    ThumbnailMm(200, 100, tw, th);
    EXPECT_EQ(tw * 1000 + th, 50025);
    ThumbnailMm(10, 1000, tw, th);
    EXPECT_EQ(tw * 1000 + th, 50) << "thinner than 1/50 of its length: no width";
    ThumbnailMm(0, 30, tw, th);
    EXPECT_EQ(tw + th, 0);

    EXPECT_EQ(PageTimeText(2000), "00:00:02.00");
    EXPECT_EQ(PageTimeText(1000), "00:00:01.00");
    EXPECT_EQ(PageTimeText(3723450), "01:02:03.45");
}

// ---- sheet layout -----------------------------------------------------------------------------

class SheetLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override { ExportTestApp(); }
    // The page each cell of the preview sheet shows (-1 white), by the cell centre's colour.
    std::vector<int> CellPages(const TSheetJob& job, const QImage& sheet, int pages) {
        std::vector<int> out;
        for (const TCellCentre& c : CellCentres(job, kPreviewResolution)) {
            const QRgb px = sheet.pixel(c.x, c.y);
            int page = -1;
            for (int k = 0; k < pages; ++k)
                if (Near(px, PageColour(k))) page = k;
            if (page < 0) {
                EXPECT_TRUE(Near(px, 0xFFFFFFFFu, 8)) << "cell neither a page nor white";
            }
            out.push_back(page);
        }
        return out;
    }
};

TEST_F(SheetLayoutTest, SmallRangesRepeatWhileAWholeCopyFits) {
    PrintBoard board(6);
    struct Case {
        int type, first, last, sheet;
        std::vector<int> cells;
    } cases[] = {
        {2, 3, 3, 0, {3, 3, 3, 3}},                  // one page fills all four cells
        {4, 1, 2, 0, {1, 2, 1, 2, 1, 2, 1, 2, -1}},  // two pages in turn, the last cell empty
        {2, 0, 2, 0, {0, 1, 2, -1}},                 // three pages leave a cell
        {2, 0, 5, 1, {4, 5, -1, -1}},                // the second sheet of six pages
        {0, 0, 5, 4, {4}},
    };
    TSheetRenderer renderer;
    for (const Case& c : cases) {
        TSheetJob job = GridJob(board.Root.get(), c.type, c.first, c.last);
        job.Sheet = c.sheet;
        QImage sheet;
        ASSERT_TRUE(renderer.RenderSheet(job, false, 0, sheet));
        EXPECT_EQ(sheet.width(), 210 * kPreviewResolution / 1000);
        EXPECT_EQ(sheet.height(), 297 * kPreviewResolution / 1000);
        EXPECT_EQ(CellPages(job, sheet, 6), c.cells) << "type " << c.type << " range " << c.first << ".." << c.last;
    }
    EXPECT_EQ(board.Root->PageIndex, 0) << "the shown page is restored";
}

TEST_F(SheetLayoutTest, BandsCoverTheSheetAndRenderEachPageOnce) {
    PrintBoard board(2);
    TSheetJob job = GridJob(board.Root.get(), 0, 1, 1);
    TSheetRenderer renderer;
    const int g = kPrintResolution;
    const int H = 297 * g / 1000;
    const QImage whole = StitchedBands(renderer, job);
    ASSERT_FALSE(whole.isNull());
    EXPECT_EQ(renderer.PageRenders, 1) << "the 8 bands of one page a sheet render the page once";
    // The stitched sheet: the page fitted into the margins, white around it, at every band seam.
    const int bh = (H + 7) / 8;
    const int L = 5 * g / 1000;
    const int aw = 210 * g / 1000 - 2 * L;
    const int h = aw * (120 * 2) / (160 * 2);
    const int top = L + ((H - 2 * L) - h) / 2;
    EXPECT_TRUE(Near(whole.pixel(L + 12, top + 12), PageColour(1)));
    EXPECT_TRUE(Near(whole.pixel(L + aw - 12, top + h - 12), PageColour(1)));
    EXPECT_TRUE(Near(whole.pixel(L + aw / 2, top - 3), 0xFFFFFFFFu, 2));
    EXPECT_TRUE(Near(whole.pixel(L + aw / 2, top + h + 3), 0xFFFFFFFFu, 2));
    for (int b = 1; b < 8; ++b) {
        const int y = b * bh;
        if (y > top + 12 && y < top + h - 12) {
            EXPECT_TRUE(Near(whole.pixel(L + aw / 2, y), PageColour(1))) << "seam " << b;
        }
    }
}

TEST_F(SheetLayoutTest, BandedSheetsOfManyPagesDrawEachPageOnceInItsCell) {
    PrintBoard board(20);
    struct Case {
        int type, first, last, sheet;
        int renders; // page renderings for the 8 bands of the sheet
    } cases[] = {
        {6, 0, 19, 0, 16}, // 16 pages: each once, though most cells span two bands
        {6, 0, 19, 1, 4},  // the second sheet's 4 pages
        {4, 3, 4, 0, 2},   // a range of two pages repeated over 8 cells
        {3, 0, 7, 0, 8},
    };
    TSheetRenderer renderer;
    for (const Case& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " sheet " + std::to_string(c.sheet));
        TSheetJob job = GridJob(board.Root.get(), c.type, c.first, c.last);
        job.Sheet = c.sheet;
        renderer.PageRenders = 0;
        const QImage whole = StitchedBands(renderer, job);
        ASSERT_FALSE(whole.isNull());
        EXPECT_EQ(renderer.PageRenders, c.renders);
        // Every cell shows its page at the centre, as the preview lays the sheet out.
        const auto centres = CellCentres(job, kPrintResolution);
        const int n = c.last - c.first + 1;
        int p = c.first + c.sheet * job.Grid.PerSheet;
        for (size_t i = 0; i < centres.size(); ++i) {
            const QRgb px = whole.pixel(centres[i].x, centres[i].y);
            const bool repeats = n < int(centres.size()) && int(i) < int(centres.size()) / n * n;
            if (p <= c.last || repeats) {
                const int page = repeats ? c.first + int(i) % n : p;
                EXPECT_TRUE(Near(px, PageColour(page))) << "cell " << i << " page " << page;
            } else {
                EXPECT_TRUE(Near(px, 0xFFFFFFFFu, 2)) << "cell " << i << " empty";
            }
            ++p;
        }
    }
    // The page list draws a thumbnail only in the bands it reaches: a 36 mm thumbnail over bands
    // of 37 mm is drawn once or twice.
    TSheetJob list = GridJob(board.Root.get(), kPageListType, 0, 0);
    renderer.PageRenders = 0;
    ASSERT_FALSE(StitchedBands(renderer, list).isNull());
    EXPECT_GE(renderer.PageRenders, list.Grid.PerSheet);
    EXPECT_LE(renderer.PageRenders, 2 * list.Grid.PerSheet);
    renderer.FreeCache();
}

TEST_F(SheetLayoutTest, DegenerateSizesLeaveCellsEmptyInsteadOfFailing) {
    PrintBoard board(3);
    TSheetRenderer renderer;
    QImage sheet;
    // A part without width, then one scaled to nothing, then a cell the page number fills.
    struct Case {
        int w, h, type, textSize, pageNoPos, left, top;
        bool made; // false: the margins leave no sheet
    } cases[] = {
        {0, 120, 0, 8, 0, 5, 5, true},
        {1, 120, 0, 8, 0, 5, 5, true},
        {160, 120, 6, 50, 1, 5, 5, true},   // 16 cells of 70 mm, a 50 mm number: 20 mm left
        {160, 120, 6, 50, 4, 5, 200, true}, // margins take most of the height: the number takes the rest
        {160, 120, 0, 8, 0, 300, 5, false}, // margins wider than the paper: no sheet
    };
    for (const Case& c : cases) {
        board.Root->Width = c.w;
        board.Root->Height = c.h;
        TSheetJob job = GridJob(board.Root.get(), c.type, 0, 2);
        job.TextSize = c.textSize;
        job.PageNoPos = c.pageNoPos;
        job.Left = c.left;
        job.Top = c.top;
        job.SizeMode = c.w == 1 ? 2 : 0;
        const bool made = renderer.RenderSheet(job, false, 0, sheet);
        EXPECT_EQ(made, c.made);
        for (int band = 0; band < 8; ++band) renderer.RenderSheet(job, true, band, sheet);
    }
    board.Root->Width = 160;
    // The lists leave out a part with a zero thumbnail side.
    for (int type : {kPageListType, kPartListType}) {
        board.Root->Width = 2;
        board.Root->Height = 3000;
        TSheetJob job = GridJob(board.Root.get(), type, 0, 2);
        EXPECT_TRUE(renderer.RenderSheet(job, false, 0, sheet));
        EXPECT_EQ(sheet.pixel(sheet.width() / 4, sheet.height() / 10), QColor(Qt::white).rgb());
    }
}

TEST_F(SheetLayoutTest, PageListShowsEachPageWithItsThumbnail) {
    PrintBoard board(7);
    TObj::SetPageTime(board.Root.get(), 0, 1000);
    TSheetRenderer renderer;
    TSheetJob job = GridJob(board.Root.get(), kPageListType, 0, 0);
    job.Sheet = 1; // pages 5 and 6
    QImage sheet;
    ASSERT_TRUE(renderer.RenderSheet(job, false, 0, sheet));
    const int g = kPreviewResolution;
    // Thumbnail of 160 x 120 px = 42 x 31 mm: 50 x 36 mm.
    for (int row = 0; row < 2; ++row) {
        const int x = ((65 - 50) / 2 + 5) * g / 1000 + 8 + 50 * g / 2000;
        const int y = ((50 - 36) / 2 + 5) * g / 1000 + row * g * 55 / 1000 + 8 + 36 * g / 2000;
        EXPECT_TRUE(Near(sheet.pixel(x, y), PageColour(5 + row))) << "row " << row;
    }
    const int y2 = ((50 - 36) / 2 + 5) * g / 1000 + 2 * g * 55 / 1000 + 8 + 36 * g / 2000;
    EXPECT_TRUE(Near(sheet.pixel(((65 - 50) / 2 + 5) * g / 1000 + 30, y2), 0xFFFFFFFFu, 8)) << "no page 7";
}

// ---- the dialog and print runs ------------------------------------------------------------------

class PrintDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ExportTestApp();
        InstallDialogHost(&Host);
        char tmpl[] = "/tmp/pictavo-print-XXXXXX";
        Dir = mkdtemp(tmpl);
        App().TempDir = Dir;
    }
    void TearDown() override {
        InstallDialogHost(nullptr);
        std::error_code ec;
        fs::remove_all(Dir, ec);
    }
    // pdfinfo's value of a field.
    static std::string Info(const std::string& pdf, const std::string& field) {
        const std::string out = Shell("pdfinfo '" + pdf + "' 2>/dev/null");
        const size_t at = out.find(field + ":");
        if (at == std::string::npos) return {};
        size_t b = out.find_first_not_of(' ', at + field.size() + 1);
        return out.substr(b, out.find('\n', b) - b);
    }
    // Page n of the PDF rendered back at dpi.
    QImage RenderBack(const std::string& pdf, int page, int dpi) {
        const std::string stem = Dir + "/back";
        Shell("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " + std::to_string(page) +
            " -singlefile -png '" + pdf + "' '" + stem + "'");
        return QImage(QString::fromStdString(stem + ".png"));
    }
    FakeDialogHost Host;
    std::string Dir;
};

TEST_F(PrintDialogTest, PrintsEverySheetIntoAPdfThatRendersBackAsTheBoard) {
    if (!HavePoppler()) GTEST_SKIP() << "poppler-utils not installed";
    PrintBoard board(6);
    TPrinterF dialog;
    const std::string pdf = Dir + "/board.pdf";
    dialog.UsePdfFile(pdf);
    dialog.Printer().setPageSize(QPageSize(QPageSize::A4));
    dialog.Printer().setFullPage(true);
    dialog.FormActivate(board.Root.get());
    ASSERT_EQ(dialog.Part, board.Root.get());
    // No stored settings: the defaults.
    EXPECT_EQ(dialog.OutputNumEdit->value(), 1);
    EXPECT_EQ(dialog.TextSizeEdit->value(), 8);
    EXPECT_TRUE(dialog.PrintAllPageRBtn->isChecked());
    EXPECT_EQ(dialog.StartPageComboBox->count(), 6);
    EXPECT_EQ(dialog.StartPageComboBox->itemText(5).toStdString(), "5ﾍﾟｰｼﾞ");
    dialog.PrintTypeComboBox->setCurrentIndex(2); // four pages a sheet
    dialog.UpdatePreview();
    EXPECT_EQ(dialog.Sheets, 2);
    EXPECT_FALSE(dialog.Preview.isNull());
    EXPECT_EQ(dialog.PageLabel->text().toStdString(), "印刷ﾍﾟｰｼﾞ (0/2)");

    ASSERT_TRUE(dialog.PrintBtnClick());
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_EQ(Info(pdf, "Pages"), "2");
    EXPECT_EQ(Info(pdf, "Page size"), "595 x 842 pts (A4)");
    for (const fs::directory_entry& e : fs::directory_iterator(Dir))
        EXPECT_EQ(e.path().extension(), ".pdf") << "no temporary file left: " << e.path();

    // The second sheet at 48 dpi: pages 4 and 5 in the first row, nothing below.
    const QImage back = RenderBack(pdf, 2, 48);
    ASSERT_FALSE(back.isNull());
    TSheetJob job = GridJob(board.Root.get(), 2, 0, 5);
    const auto centres = CellCentres(job, kPreviewResolution);
    const double sx = double(back.width()) / (210 * kPreviewResolution / 1000);
    const double sy = double(back.height()) / (297 * kPreviewResolution / 1000);
    auto at = [&](int i) { return back.pixel(int(centres[size_t(i)].x * sx), int(centres[size_t(i)].y * sy)); };
    EXPECT_TRUE(Near(at(0), PageColour(4)));
    EXPECT_TRUE(Near(at(1), PageColour(5)));
    EXPECT_TRUE(Near(at(2), 0xFFFFFFFFu, 8));
    EXPECT_TRUE(Near(at(3), 0xFFFFFFFFu, 8));
    // The printed first sheet equals the preview of that sheet, up to the resolution.
    const QImage first = RenderBack(pdf, 1, 48);
    dialog.FormActivate(board.Root.get());
    int differing = 0, samples = 0;
    for (int y = 4; y < dialog.Preview.height() - 4; y += 3)
        for (int x = 4; x < dialog.Preview.width() - 4; x += 3, ++samples) {
            const QRgb p = dialog.Preview.pixel(x, y);
            const QRgb q = first.pixel(std::min(int(x * sx), first.width() - 1), std::min(int(y * sy), first.height() - 1));
            if (!Near(p, q, 60)) ++differing;
        }
    // Only pixels along the edges of the pictures may differ (the two resolutions round apart).
    EXPECT_LT(differing, samples / 50) << "printed sheet and preview differ in many places";
    EXPECT_TRUE(board.Root->ChangeFlags & 0x10) << "the document is marked changed";
}

TEST_F(PrintDialogTest, KeysTheDialogDoesNotUseReachTheMainForm) {
    KeyRecordingMainForm mainForm;
    InstallMainForm(&mainForm);
    PrintBoard board(2);
    TPrinterF dialog;
    dialog.UsePdfFile(Dir + "/board.pdf");
    dialog.FormActivate(board.Root.get());
    for (auto [key, mods] : {std::pair<int, Qt::KeyboardModifiers>{Qt::Key_F5, Qt::NoModifier}, {Qt::Key_N, Qt::ControlModifier}}) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QCoreApplication::sendEvent(&dialog, &e);
    }
    EXPECT_EQ(mainForm.keys, (std::vector<std::pair<int, int>>{{Qt::Key_F5, 0}, {Qt::Key_N, int(Qt::ControlModifier)}}));
    // Keys typed in a control reach the main form as well (a spin box, a list, the print button).
    mainForm.keys.clear();
    for (QWidget* control : std::initializer_list<QWidget*>{dialog.OutputNumEdit, dialog.PrintTypeComboBox, dialog.PrintBtn}) {
        QKeyEvent e(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
        QCoreApplication::sendEvent(control, &e);
    }
    EXPECT_EQ(mainForm.keys, (std::vector<std::pair<int, int>>(3, {Qt::Key_F2, 0})));
    InstallMainForm(nullptr);
}

TEST_F(PrintDialogTest, CancelAbortsTheJobAndKeepsAnEarlierFile) {
    PrintBoard board(3);
    TPrinterF dialog;
    const std::string pdf = Dir + "/kept.pdf";
    { std::ofstream(pdf) << "earlier file"; }
    dialog.UsePdfFile(pdf);
    dialog.FormActivate(board.Root.get());
    int bands = 0;
    dialog.CancelProbe = [&](int sheet, int band) {
        ++bands;
        return sheet == 1 && band == 3;
    };
    EXPECT_FALSE(dialog.PrintBtnClick());
    EXPECT_EQ(bands, 8 + 4) << "the run stops after the band of the cancel";
    std::ifstream in(pdf);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "earlier file");
    for (const fs::directory_entry& e : fs::directory_iterator(Dir)) EXPECT_EQ(e.path().filename(), "kept.pdf");
    EXPECT_TRUE(Host.messages.empty()) << "a cancel is no failure";
}

// The dialog closed from the message pump that a text part's layout runs in the middle of a
// sheet: the run stops as a cancel, nothing is written and the page being drawn keeps its raster
// until the drawing ends.
TPrinterF* gClosedDuringLayout = nullptr;
int gLayoutLines = 0;
void CloseDialogDuringLayout() {
    ++gLayoutLines;
    if (gClosedDuringLayout && gClosedDuringLayout->isVisible()) gClosedDuringLayout->reject();
}

TEST_F(PrintDialogTest, ClosingTheDialogDuringARunCancelsIt) {
    PrintBoard board(3);
    InstallTextObjKind();
    auto* text = new TObj(board.Root.get(), "text", okText);
    TextObjData(text)->SetText("印刷中に閉じる", 20);
    for (int k = 0; k < 3; ++k) {
        TPage& page = board.Root->Pages[size_t(k)];
        if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
        page.Entries->push_back(std::make_unique<TPageEntry>());
        page.Entries->back()->Child = text;
    }
    TPrinterF dialog;
    const std::string pdf = Dir + "/closed.pdf";
    dialog.UsePdfFile(pdf);
    dialog.FormActivate(board.Root.get());
    dialog.show();
    ASSERT_TRUE(dialog.isVisible());
    void (*const yield)() = TTextObjData::LayoutYield;
    TTextObjData::LayoutYield = CloseDialogDuringLayout;
    gClosedDuringLayout = &dialog;
    gLayoutLines = 0;
    int bands = 0;
    int closedInBand = -1;
    dialog.CancelProbe = [&](int sheet, int band) {
        if (closedInBand < 0 && !dialog.isVisible()) closedInBand = sheet * kPrintBands + band;
        return ++bands, false;
    };
    const bool printed = dialog.PrintBtnClick();
    TTextObjData::LayoutYield = yield;
    gClosedDuringLayout = nullptr;
    EXPECT_GT(gLayoutLines, 0) << "the text part was laid out at the sheet's resolution";
    EXPECT_FALSE(printed);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_LT(closedInBand, kPrintBands) << "closed while the first sheet was drawn";
    EXPECT_EQ(bands, closedInBand + 1) << "the run ends with the band the dialog closed in";
    EXPECT_FALSE(fs::exists(pdf));
    for (const fs::directory_entry& e : fs::directory_iterator(Dir)) ADD_FAILURE() << "left behind: " << e.path();
    EXPECT_TRUE(Host.messages.empty()) << "closing is no failure";
}

TEST_F(PrintDialogTest, SettingsTravelWithTheDocumentAndRangesAreHeld) {
    PrintBoard board(5);
    TPrinterF dialog;
    dialog.UsePdfFile(Dir + "/x.pdf");
    dialog.FormActivate(board.Root.get());
    dialog.OutputNumEdit->setValue(3);
    dialog.PrintTypeComboBox->setCurrentIndex(4);
    dialog.TextSizeEdit->setValue(12);
    dialog.PrintPageNoComboBox->setCurrentIndex(2);
    dialog.SizeModeBtn[2]->click();
    dialog.SpaceEdit[1]->setValue(-7);
    dialog.StartPageComboBox->setCurrentIndex(3);
    EXPECT_TRUE(dialog.PrintSelectPageRBtn->isChecked()) << "choosing a page selects the range";
    dialog.EndPageComboBox->setCurrentIndex(1);
    EXPECT_EQ(dialog.EndPageComboBox->currentIndex(), 3) << "an end before the start moves to the start";
    EXPECT_EQ(dialog.Job.First, 3);
    EXPECT_EQ(dialog.Job.Last, 3);
    dialog.FormDeactivate();
    dialog.FormHide();
    EXPECT_EQ(dialog.Part, nullptr);

    TPrintSettings stored;
    ASSERT_TRUE(ReadPrintSettings(board.Root->Container->Header, stored));
    EXPECT_EQ(stored.Copies, 3);
    EXPECT_EQ(stored.Type, 4);
    EXPECT_EQ(stored.TextSize, 12);
    EXPECT_EQ(stored.PageNoPos, 2);
    EXPECT_EQ(stored.SizeMode, 2);
    EXPECT_EQ(stored.Right, -7);
    EXPECT_EQ(stored.RangeFirst, 3);
    EXPECT_EQ(stored.RangeLast, 3);

    TPrinterF again;
    again.UsePdfFile(Dir + "/x.pdf");
    again.FormActivate(board.Root.get());
    EXPECT_EQ(again.Settings(), stored);
    again.FormHide();

    // Stored bounds past the page count are held to the last page; a negative first page other
    // than the two codes selects from page 0.
    struct Range {
        int first, last, wantFirst, wantLast;
    } ranges[] = {{2, 40, 2, 4}, {9, 12, 4, 4}, {-5, 2, 0, 2}};
    for (const Range& r : ranges) {
        stored.RangeFirst = r.first;
        stored.RangeLast = r.last;
        WritePrintSettings(board.Root->Container->Header, stored);
        TPrinterF d;
        d.UsePdfFile(Dir + "/x.pdf");
        d.FormActivate(board.Root.get());
        EXPECT_TRUE(d.PrintSelectPageRBtn->isChecked());
        EXPECT_EQ(d.Job.First, r.wantFirst) << r.first;
        EXPECT_EQ(d.Job.Last, r.wantLast) << r.last;
        d.FormHide();
    }
    // Restoring the defaults.
    TPrinterF d;
    d.UsePdfFile(Dir + "/x.pdf");
    d.FormActivate(board.Root.get());
    d.SetDefaultButtonClick();
    EXPECT_EQ(d.Settings(), TPrintSettings());
}
