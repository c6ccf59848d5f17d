/*
 * Edits one colour on three pages, an RGB plane, a sample grid and an HSB plane, which share
 * CurColor. Fields, picture drags and samples build a new colour and pass it to ApplyColor, then
 * read it back through GetTargetColor and redraw their page. In part mode the colour goes into the
 * part while the user is still choosing; in pick mode it stays in the dialog until OK writes it
 * through ColorVar. A setup call has to choose the mode before the dialog is shown. Hiding the
 * dialog ends a running eyedropper and, if part mode is still on, calls RestorePart.
 */
#include "inspector/ColorEditDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

#include "model/Colors.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "platform/ScreenGrab.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Indexed by target number, with entry 0 for no target. Some captions occur more than once, for
// instance at 1 and 14, so a target cannot be found again from its text.
const char* const kTargetNames[kColorTargetCount + 1] = {
    "対象なし", "ﾍﾟﾝ",       "ﾍﾟﾝ(2)",    "ﾊﾞｹﾂ",     "ﾊﾞｹﾂ(2)",   "文字",     "文字(2)",    "変数",
    "文字",     "文字枠",    "文字枠(2)", "文字背景", "文字枠影", "ｺﾝﾄﾛｰﾙ",  "ﾍﾟﾝ",        "ﾍﾟﾝ(2)",
    "ﾊﾞｹﾂ",     "ﾊﾞｹﾂ(2)",   "背面",      "目盛り",   "ｸﾞﾗﾌ線",   "ｸﾞﾗﾌ線(2)", "ｸﾞﾗﾌ面",     "ｸﾞﾗﾌ面(2)",
    "画像の色", "背景色",    "ｻｳﾝﾄﾞ設定", "MIDI設定", "記録設定"};

// The 256 sample colours (0x00RRGGBB), kept for the run only.
std::array<uint32_t, 256>& SampleColors() {
    // Filled on first use and shared by each instance of the dialog, so a sample changed in one is
    // also changed in the next.
    static std::array<uint32_t, 256> colours = [] {
        std::array<uint32_t, 256> c{};
        for (int i = 0; i < 256; ++i) c[size_t(i)] = SwapRedBlue(PaletteColor256(i));
        return c;
    }();
    return colours;
}

// Edit ranges: 0-5 colour channels, 6 hue in degrees, 7-8 percent.
int EditMax(int i) { return i < 6 ? 255 : i == 6 ? 360 : 100; }
// Fields 0-2 sit on the sample page, 3-5 on the RGB page and 6-8 on the HSB page. Page numbers are
// not tab positions; TabOfPage and PageOfTab convert between them.
int PageOfEdit(int i) { return i < 3 ? 1 : i < 6 ? 0 : 2; }

// Channel 1 of 0x123456 is shifted by 8 and gives 0x34.
int Channel(uint32_t c, int ch) { return int((c >> (16 - 8 * ch)) & 0xFF); } // 0 red, 1 green, 2 blue
// The value is held within 0..255 so that it cannot spill into the neighbouring channel; the other
// bits, the top byte included, stay as they are.
uint32_t WithChannel(uint32_t c, int ch, int v) {
    const int shift = 16 - 8 * ch;
    return (c & ~(0xFFu << shift)) | (uint32_t(std::clamp(v, 0, 255)) << shift);
}
// A packed HSV value holds the hue in tenths of a degree (0..3600) from bit 16 up, then saturation
// and brightness as one byte each. Hue 120 degrees, full saturation and brightness 128 pack to
// 0x04B0FF80.
int HsvH(uint32_t hsv) { return int(hsv >> 16); }
int HsvS(uint32_t hsv) { return int((hsv >> 8) & 0xFF); }
int HsvV(uint32_t hsv) { return int(hsv & 0xFF); }
uint32_t MakeHsv(int h, int s, int v) {
    return uint32_t(std::clamp(h, 0, 3600)) << 16 | uint32_t(std::clamp(s, 0, 255)) << 8 | uint32_t(std::clamp(v, 0, 255));
}
// The plane's x and y channels for a depth channel of the RGB page.
void PlaneChannels(int depth, int& xch, int& ych) {
    // The depth channel goes to the side bar and the other two span the plane: blue and green for
    // red, blue and red for green, red and green for blue. Drawing and mouse handling both use
    // this, so that a click hits the colour shown there.
    if (depth == 0) xch = 2, ych = 1;
    else if (depth == 1) xch = 2, ych = 0;
    else xch = 0, ych = 1;
}
// Forces full opacity and drops whatever the top byte held; ChooseTarget puts a marker value there
// for a moment.
QRgb Argb(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFF); }

// The marker is a black ring around a white one, so that it stands out on dark and light colours
// alike. The triangle points at row py inside the bar, the rightmost strip of the picture.
void DrawMarkerAndPointer(QImage& img, int cx, int cy, int py) {
    const int w = img.width();
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(Qt::NoBrush);
    p.setPen(Qt::black);
    p.drawEllipse(QPoint(cx, cy), 8, 8);
    p.setPen(Qt::white);
    p.drawEllipse(QPoint(cx, cy), 7, 7);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    const QPoint tri[3] = {QPoint(w - 15, py - 4), QPoint(w - 7, py), QPoint(w - 15, py + 4)};
    p.drawPolygon(tri, 3);
}

// The last 16 columns are 3 of gap and 13 of bar. In a picture 100 wide the plane ends at column
// 83, the gap covers 84 to 86 and the bar starts at 87.
void FillGap(QImage& img) {
    const int pw = img.width() - 16;
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb();
    for (int y = 0; y < img.height(); ++y)
        for (int x = pw; x < pw + 3 && x < img.width(); ++x)
            if (x >= 0) img.setPixel(x, y, face);
}

} // namespace

const char* ColorTargetName(int target) {
    return target >= 0 && target <= kColorTargetCount ? kTargetNames[target] : "";
}

// ---------------------------------------------------------------------------------------------
// Pictures

class TColorPicture : public QWidget {
  public:
    // The plane and bar of one page. It stores the finished image and forwards the mouse to the
    // dialog, which does the colour arithmetic; Hsb tells the dialog which of its two pictures is
    // meant.
    TColorPicture(TColorEditDialogF* dialog, bool hsb) : QWidget(dialog), Dialog(dialog), Hsb(hsb) {
        setMinimumSize(80, 60);
        setMouseTracking(false);
    }
    QImage Picture;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (!Picture.isNull()) p.drawImage(0, 0, Picture);
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) Dialog->PictureMouse(Hsb, int(e->position().x()), int(e->position().y()), true);
    }
    // PictureMouse sets DragActive on the press, so a move counts just as part of a drag begun on
    // a picture. A move without the left button ends the drag, which covers a release that never
    // arrived.
    void mouseMoveEvent(QMouseEvent* e) override {
        if ((e->buttons() & Qt::LeftButton) && Dialog->DragActive)
            Dialog->PictureMouse(Hsb, int(e->position().x()), int(e->position().y()), false);
        else
            Dialog->DragActive = false;
    }
    void mouseReleaseEvent(QMouseEvent*) override { Dialog->PictureRelease(); }
    // The image is rendered at the widget's size, so a new size needs a new rendering and not just
    // a repaint.
    void resizeEvent(QResizeEvent*) override { Dialog->RefreshPage(); }

  private:
    TColorEditDialogF* Dialog;
    bool Hsb;
};

// Shows the samples as cells of 10 pixels on an 11 pixel pitch; the black background shows through
// as grid lines. The number of columns follows the width.
class TSampleGrid : public QWidget {
  public:
    explicit TSampleGrid(TColorEditDialogF* dialog) : QWidget(dialog), Dialog(dialog) {
        setMinimumSize(80, 60);
        setFocusPolicy(Qt::StrongFocus);
    }
    int Columns() const { return std::max(1, width() / 11); }
    // Rounds up so that the 256 samples fit: 300 pixels give 27 columns and 10 rows, which is 270
    // cells. The 14 surplus cells are painted white.
    int Rows() const { return (Columns() + 255) / Columns(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        const int cols = Columns(), rows = Rows();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const int index = c + r * cols;
                const QRect cell(c * 11, r * 11, 10, 10);
                p.fillRect(cell, QColor::fromRgb(Argb(index <= 255 ? SampleColors()[size_t(index)] : 0xFFFFFF)));
                // The selection frame appears only while the grid has the focus. Its three nested
                // rings in white, grey and black stay visible on different sample colours.
                if (index == Dialog->SelectedSample && hasFocus()) {
                    p.setBrush(Qt::NoBrush);
                    p.setPen(Qt::white);
                    p.drawRect(cell.adjusted(0, 0, -1, -1));
                    p.setPen(Qt::gray);
                    p.drawRect(cell.adjusted(1, 1, -2, -2));
                    p.setPen(Qt::black);
                    p.drawRect(cell.adjusted(2, 2, -3, -3));
                }
            }
    }
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() != Qt::LeftButton) return;
        const int c = int(e->position().x()) / 11, r = int(e->position().y()) / 11;
        // The strip right of the last column would otherwise be counted as a cell of the next row.
        if (c >= Columns() || r >= Rows()) return;
        Dialog->SelectSample(c + r * Columns());
        update();
    }
    // The first press of the double click has already selected the cell under the pointer, so the
    // eyedropper started from this menu replaces that sample.
    void mouseDoubleClickEvent(QMouseEvent*) override {
        QMenu menu(this);
        QAction* pick = menu.addAction(Q("サンプルの色をｽﾎﾟｲﾄﾞで変更(&S)"));
        menu.addSeparator();
        QAction* reset = menu.addAction(Q("サンプルの色を全て標準に戻す(&R)"));
        // Hints are held back while the menu is open; the second call must follow exec whatever
        // was chosen.
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(true);
        QAction* chosen = menu.exec(QCursor::pos() - QPoint(8, 8));
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SuppressHints(false);
        if (chosen == pick) {
            Dialog->StartEyedropper();
        } else if (chosen == reset) {
            for (int i = 0; i < 256; ++i) SampleColors()[size_t(i)] = SwapRedBlue(PaletteColor256(i));
            update();
        }
    }
    void resizeEvent(QResizeEvent*) override { update(); }

  private:
    TColorEditDialogF* Dialog;
};

// ---------------------------------------------------------------------------------------------
// The form

int TColorEditDialogF::LastPage = 2;
// Reads one pixel at global coordinates and reports failure by returning false. It is a
// replaceable function, so callers also test that it is set.
std::function<bool(int, int, uint32_t&)> TColorEditDialogF::ScreenPixel = [](int x, int y, uint32_t& rgb) {
    if (!CanGrabScreen()) return false;
    QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen) return false;
    // The grab counts from the corner of its screen: on a screen starting at x 1920, global x 2000
    // becomes 80.
    const QPoint origin = screen->geometry().topLeft();
    const QImage px = screen->grabWindow(0, x - origin.x(), y - origin.y(), 1, 1).toImage();
    if (px.isNull()) return false;
    rgb = px.pixel(0, 0) & 0xFFFFFF;
    return true;
};

// Builds the three pages in one loop, with the target list, swatches and fields repeated on each.
// Controls are stored by page number and fields by edit index, and the other methods rely on these
// two numberings.
TColorEditDialogF::TColorEditDialogF(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Q("色設定"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    SetHint(this, "色の設定\\n文字、画像、図形やグラフ等の色の設定を行ないます。複数種類の設定がある場合は対象を選択してから色の設定を行います。");
    setMinimumSize(208, 154);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(2);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    outer->addWidget(PageControl1, 1);

    RgbImage = new TColorPicture(this, false);
    HsbImage = new TColorPicture(this, true);
    DrawGrid1 = new TSampleGrid(this);
    static const char* const captions[3][3] = {
        {"赤", "緑", "青"}, {"赤 (R)", "緑 (G)", "青 (B)"}, {"色相", "彩度", "明度"}};
    static const char* const hints[9] = {
        "赤\\n赤（Red)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "緑\\n緑（Green)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "青\\n青（Blue)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "赤\\n赤（Red)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "緑\\n緑（Green)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "青\\n青（Blue)を０から２５５で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "色相\\n色相（Ｈｕｅ)を０度から３６０度で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "彩度\\n彩度（Splendor)を０％から１００％で設定します。選択時は、上下矢印キーでも値を変更出来ます。",
        "明度\\n明度(Bright)を０％から１００％で設定します。選択時は、上下矢印キーでも値を変更出来ます。"};
    // Tabs in the order samples, RGB, HSB; page numbers 0 RGB, 1 samples, 2 HSB.
    const int order[3] = {1, 0, 2};
    const char* const tabNames[3] = {"RGB", "色ｻﾝﾌﾟﾙ", "HSB"};
    for (int page : order) {
        auto* sheet = new QWidget;
        auto* row = new QHBoxLayout(sheet);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(2);
        row->addWidget(page == 0 ? static_cast<QWidget*>(RgbImage) : page == 1 ? static_cast<QWidget*>(DrawGrid1) : HsbImage, 1);
        auto* panel = new QWidget;
        panel->setFixedWidth(82);
        auto* col = new QVBoxLayout(panel);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(1);
        auto* dest = new QComboBox;
        dest->setMaxVisibleItems(32);
        SetHint(dest, "設定の対象\\n色を設定する対象を選択します。選択中の部品によって選択可能な種類が変わります。");
        DestCBoxes[size_t(page)] = dest;
        col->addWidget(dest);
        auto* swatches = new QHBoxLayout;
        auto* cur = new QLabel;
        cur->setFixedSize(30, 18);
        cur->setAutoFillBackground(true);
        SetHint(cur, "現在の色");
        auto* prev = new QLabel;
        prev->setFixedSize(22, 19);
        prev->setAutoFillBackground(true);
        prev->installEventFilter(this);
        SetHint(prev, "設定前の色");
        auto* spoid = new QToolButton;
        spoid->setFixedSize(22, 22);
        spoid->setText(Q("✎"));
        SetHint(spoid, "色の所得\\n色をｽﾎﾟｲﾄﾞで取りこみます。選択中の色ｻﾝﾌﾟﾙの色も変わります。ｽﾎﾟｲﾄﾞを選んでからﾏｳｽのボタンを押しながらﾄﾞﾗｯｸﾞして離すことで別ｱﾌﾟﾘｹｰｼｮﾝからの色も所得も可能です。");
        CurSwatch[size_t(page)] = cur;
        PrevSwatch[size_t(page)] = prev;
        GetColorBtn[size_t(page)] = spoid;
        swatches->addWidget(cur);
        swatches->addWidget(prev);
        swatches->addWidget(spoid);
        col->addLayout(swatches);
        for (int k = 0; k < 3; ++k) {
            // Gives the sample page fields 0-2, the RGB page 3-5 and the HSB page 6-8, matching
            // PageOfEdit.
            const int edit = (page == 1 ? 0 : page == 0 ? 3 : 6) + k;
            auto* line = new QHBoxLayout;
            QWidget* caption;
            if (page == 1) {
                caption = new QLabel(Q(captions[1][k]));
            } else {
                auto* radio = new QToolButton;
                radio->setText(Q(captions[page == 0 ? 0 : 2][k]));
                radio->setCheckable(true);
                // Makes the three buttons of a page behave as a radio group, so one depth is
                // chosen at a time.
                radio->setAutoExclusive(true);
                radio->setChecked(k == 0);
                connect(radio, &QToolButton::clicked, this, [this, page, k] {
                    if (page == 0) SetRgbDepth(k);
                    else SetHsbDepth(k);
                });
                caption = radio;
            }
            caption->setFixedWidth(36);
            line->addWidget(caption);
            auto* e = new QLineEdit(Q("0"));
            e->setFixedWidth(30);
            SetHint(e, hints[edit]);
            e->installEventFilter(this);
            e->setProperty("editIndex", edit);
            connect(e, &QLineEdit::returnPressed, this, [this, edit] { EditExit(edit); });
            // Enter also sends editingFinished. EditExit redraws the page, which clears the
            // modified flag, so the same value is not applied twice; leaving an untouched field
            // does nothing.
            connect(e, &QLineEdit::editingFinished, this, [this, edit] {
                if (!Filling && Edits[size_t(edit)]->isModified()) EditExit(edit);
            });
            Edits[size_t(edit)] = e;
            line->addWidget(e);
            auto* updown = new QVBoxLayout;
            updown->setSpacing(0);
            for (int step : {1, -1}) {
                auto* arrow = new QToolButton;
                arrow->setArrowType(step > 0 ? Qt::UpArrow : Qt::DownArrow);
                arrow->setFixedSize(14, 10);
                connect(arrow, &QToolButton::clicked, this, [this, edit, step] { UpDownClick(edit, step); });
                updown->addWidget(arrow);
            }
            line->addLayout(updown);
            col->addLayout(line);
        }
        col->addStretch(1);
        row->addWidget(panel);
        // The activated signal comes from a user's choice alone, so FillTargetLists can set the
        // index without starting a change of target.
        connect(dest, qOverload<int>(&QComboBox::activated), this, [this](int i) { ChooseTarget(i); });
        connect(spoid, &QToolButton::clicked, this, [this] { StartEyedropper(); });
        PageControl1->addTab(sheet, Q(tabNames[page]));
    }
    // Tab index -> page number.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int) { RefreshPage(); });

    auto* bottom = new QHBoxLayout;
    Tr0CheckBox = new QCheckBox(Q("透明"));
    OneColorCBox = new QCheckBox(Q("一色"));
    OKBtn = new QPushButton(Q("OK"));
    CancelBtn = new QPushButton(Q("ｷｬﾝｾﾙ"));
    bottom->addWidget(Tr0CheckBox);
    bottom->addWidget(OneColorCBox);
    bottom->addStretch(1);
    bottom->addWidget(OKBtn);
    bottom->addWidget(CancelBtn);
    outer->addLayout(bottom);
    Tr0CheckBox->hide();
    OneColorCBox->hide();
    // Acts on the user's tick and on the untick by ClearTransparency; the second argument tells
    // them apart through AutoClear. Changes made while Updating is set are ignored.
    connect(Tr0CheckBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Updating || !Tr0CheckBox->isEnabled() || Mode != cdmPart) return;
        TransparencyAction(on, !AutoClear);
    });
    connect(OneColorCBox, &QCheckBox::toggled, this, [this](bool on) {
        if (Updating || !OneColorCBox->isEnabled()) return;
        SetOneColor(on);
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelClick(); });
    InstallWindowPosLimiter(this);
    resize(300, 190);
}

TColorEditDialogF::~TColorEditDialogF() {
    // A dialog destroyed while the eyedropper runs would otherwise leave the mouse grabbed.
    if (SpoidActive) releaseMouse();
}

QString TColorEditDialogF::EditText(int editIndex) const { return Edits[size_t(editIndex)]->text(); }

int TColorEditDialogF::ShowModal() { return exec(); }

// Tab index of a page number and back.
static int TabOfPage(int page) { return page == 1 ? 0 : page == 0 ? 1 : 2; }
static int PageOfTab(int tab) { return tab == 0 ? 1 : tab == 1 ? 0 : 2; }

// The number is padded to three places, so code reading a field trims the text first. Clearing the
// modified flag marks the value as not typed by the user.
void TColorEditDialogF::SetEdit(int i, int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%3d", value);
    Edits[size_t(i)]->setText(QString::fromLatin1(buf));
    Edits[size_t(i)]->setModified(false);
}

// Converts to whole degrees and percent with rounding: hue 1234 shows as 123, and saturation 255
// as 100.
void TColorEditDialogF::HsvToEdits(uint32_t hsv, int& h, int& s, int& b) {
    h = (HsvH(hsv) + 5) / 10;
    s = (HsvS(hsv) * 100 + 128) / 255;
    b = (HsvV(hsv) * 100 + 128) / 255;
}

// Draws the plane with the largest y value at the top, then the depth bar and the markers. The
// minimum size of 17 by 1 leaves at least one plane column, so the divisions by pw and h cannot
// meet zero.
QImage TColorEditDialogF::RgbPicture(int w, int h, uint32_t colour, int depth) {
    QImage img(std::max(w, 17), std::max(h, 1), QImage::Format_RGB32);
    w = img.width();
    h = img.height();
    const int pw = w - 16;
    int xch, ych;
    PlaneChannels(depth, xch, ych);
    for (int r = 0; r < h; ++r) {
        const int yv = 255 - (r * 255 + h / 2) / h;
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(r));
        for (int i = 0; i < pw; ++i) {
            const int xv = (i * 255 + pw / 2) / pw;
            line[i] = Argb(WithChannel(WithChannel(colour, xch, xv), ych, yv));
        }
        // The bar varies the depth channel alone and keeps the other two at their current values,
        // so it shows what a click there would give.
        for (int i = pw + 3; i < w; ++i) line[i] = Argb(WithChannel(colour, depth, yv));
    }
    FillGap(img);
    // The reverse of the pixel formula, used to place the marker: in a plane 84 wide, channel
    // value 128 lands at x 42. Rows count downwards, so value 255 is at y 0 and value 0 at y h.
    const int cx = (pw * Channel(colour, xch) + 127) / 255;
    const int cy = h - (h * Channel(colour, ych) + 127) / 255;
    const int py = h - (Channel(colour, depth) * h + 127) / 255;
    DrawMarkerAndPointer(img, cx, cy, py);
    return img;
}

// The HSB counterpart of RgbPicture. Depth 0 puts saturation and brightness on the plane, depth 1
// hue and brightness, depth 2 hue and saturation.
QImage TColorEditDialogF::HsbPicture(int w, int h, uint32_t hsv, int depth) {
    QImage img(std::max(w, 17), std::max(h, 1), QImage::Format_RGB32);
    w = img.width();
    h = img.height();
    const int pw = w - 16;
    const int H = HsvH(hsv), S = HsvS(hsv), V = HsvV(hsv);
    for (int r = 0; r < h; ++r) {
        const int t = (r * 255 + h / 2) / h;
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(r));
        for (int i = 0; i < pw; ++i) {
            uint32_t p;
            if (depth == 0) p = MakeHsv(H, (i * 255 + pw / 2) / pw, 255 - t);
            else if (depth == 1) p = MakeHsv((i * 3600 + pw / 2) / pw, S, 255 - t);
            else p = MakeHsv((i * 3600 + pw / 2) / pw, 255 - t, V);
            line[i] = Argb(HsvToRgb(p));
        }
        uint32_t bar;
        // The hue bar uses full saturation and brightness, so the hues stay recognisable even when
        // the current colour is grey or dark.
        if (depth == 0) bar = MakeHsv(3600 - (r * 3600 + h / 2) / h, 255, 255);
        else if (depth == 1) bar = MakeHsv(H, 255 - t, V);
        else bar = MakeHsv(H, S, 255 - t);
        for (int i = pw + 3; i < w; ++i) line[i] = Argb(HsvToRgb(bar));
    }
    FillGap(img);
    int cx, cy, py;
    if (depth == 0) {
        cx = (pw * S + 127) / 255;
        cy = h - (h * V + 127) / 255;
        // Hue is scaled by 3600 rather than 255, so half of that, 1800, is added for rounding.
        py = h - (h * H + 1800) / 3600;
    } else if (depth == 1) {
        cx = (pw * H + 1800) / 3600;
        cy = (h * (255 - V) + 127) / 255;
        py = h - (h * S + 127) / 255;
    } else {
        cx = (pw * H + 1800) / 3600;
        cy = (h * (255 - S) + 127) / 255;
        py = h - (h * V + 127) / 255;
    }
    DrawMarkerAndPointer(img, cx, cy, py);
    return img;
}

// Takes the visible tab; the version with a page number can also refresh a page that is hidden.
void TColorEditDialogF::RefreshPage() { RefreshPage(PageOfTab(PageControl1->currentIndex())); }

void TColorEditDialogF::RefreshPage(int page) {
    // Filling keeps the editingFinished handlers from taking the values written here as input. It
    // must be cleared again at the end, or typed values would be ignored.
    Filling = true;
    QPalette cur = CurSwatch[size_t(page)]->palette(), prev = PrevSwatch[size_t(page)]->palette();
    cur.setColor(QPalette::Window, QColor::fromRgb(Argb(CurColor)));
    prev.setColor(QPalette::Window, QColor::fromRgb(Argb(PrevColor)));
    CurSwatch[size_t(page)]->setPalette(cur);
    PrevSwatch[size_t(page)]->setPalette(prev);
    if (page == 1 || page == 0) {
        const int base = page == 1 ? 0 : 3;
        for (int k = 0; k < 3; ++k) SetEdit(base + k, Channel(CurColor, k));
        if (page == 1) {
            DrawGrid1->update();
        } else if (!SpoidActive) {
            RgbImage->Picture = RgbPicture(RgbImage->width(), RgbImage->height(), CurColor, RgbDepth);
            RgbImage->update();
        }
    } else {
        // The previous Hsv is passed along with the colour because RGB alone cannot tell the hue
        // of a grey or the saturation of black.
        Hsv = RgbToHsv(CurColor, Hsv);
        int hh, ss, bb;
        HsvToEdits(Hsv, hh, ss, bb);
        SetEdit(6, hh);
        SetEdit(7, ss);
        SetEdit(8, bb);
        if (!SpoidActive) {
            HsbImage->Picture = HsbPicture(HsbImage->width(), HsbImage->height(), Hsv, HsbDepth);
            HsbImage->update();
        }
    }
    Filling = false;
}

void TColorEditDialogF::SetRgbDepth(int channel) {
    RgbDepth = std::clamp(channel, 0, 2);
    RefreshPage();
}

void TColorEditDialogF::SetHsbDepth(int quantity) {
    HsbDepth = std::clamp(quantity, 0, 2);
    RefreshPage();
}

// ---------------------------------------------------------------------------------------------
// The target protocol

uint32_t TColorEditDialogF::GetTargetColor() {
    // Outside part mode the dialog's own colour is the answer, so reading back after ApplyColor
    // changes nothing there.
    if (Mode != cdmPart) return CurColor;
    // Keeps the two check box handlers quiet should reading the part change their ticks.
    Updating = true;
    const uint32_t c = PartTargetColor();
    Updating = false;
    return c;
}

// Does nothing before a setup call has set the mode. The top byte is dropped first, then the
// dialog is redrawn and the part gets the colour last. PrevColor is left alone, so the earlier
// colour can still be brought back.
void TColorEditDialogF::ApplyColor(uint32_t colour) {
    if (Mode == cdmNone) return;
    CurColor = colour & 0xFFFFFF;
    RefreshPage();
    if (Mode == cdmPart) ApplyPartColor(CurColor);
}

// Takes over the target's colour as both current and previous, which makes the previous swatch
// show the colour from before the user's edits. Force is needed when the colour is the same but
// the page still has to be drawn.
void TColorEditDialogF::RefreshColor(bool force) {
    FillTargetLists();
    const uint32_t c = GetTargetColor();
    if (c != CurColor || force) {
        CurColor = PrevColor = c;
        RefreshPage();
    }
}

// Unticks the transparency box on behalf of a colour choice. AutoClear is set around it so that
// the toggle handler can tell this from a click, and the colour is read before the untick and
// applied again after it.
void TColorEditDialogF::ClearTransparency() {
    if (Mode != cdmPart || Tr0CheckBox->isHidden()) return;
    AutoClear = true;
    CurColor = GetTargetColor();
    Tr0CheckBox->setChecked(false);
    ApplyColor(CurColor);
    AutoClear = false;
}

// Brings the display up to date after a finished change. Drags call it on release and not on each
// move.
void TColorEditDialogF::AfterColorChange() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (Mode == cdmPart && form) form->UpdatePass();
    else MainForm().RequestUpdate();
}

void TColorEditDialogF::FillTargetLists() {
    // The lists hold the enabled targets alone, so a position is not a target number: with 3, 5
    // and 8 enabled, position 1 means target 5. ChooseTarget counts the same way and must keep
    // doing so.
    std::vector<int> targets;
    for (int t = 1; t <= kColorTargetCount; ++t)
        if (TargetEnabled[size_t(t)]) targets.push_back(t);
    for (QComboBox* box : DestCBoxes) {
        // Items are changed in place and only where the text differs, with signals blocked, so a
        // refresh does not look like a choice.
        const QSignalBlocker block(box);
        QStringList items;
        for (int t : targets) items << Q(ColorTargetName(t));
        if (items.isEmpty()) items << Q(ColorTargetName(0));
        for (int i = 0; i < items.size(); ++i) {
            if (i < box->count()) {
                if (box->itemText(i) != items[i]) box->setItemText(i, items[i]);
            } else {
                box->addItem(items[i]);
            }
        }
        while (box->count() > items.size()) box->removeItem(box->count() - 1);
        const auto at = std::find(targets.begin(), targets.end(), Target);
        // A target that is not enabled shows the first entry, but Target itself stays as it was.
        box->setCurrentIndex(at == targets.end() ? 0 : int(at - targets.begin()));
    }
}

void TColorEditDialogF::ChooseTarget(int position) {
    if (Target == ctNone) return;
    int n = 0;
    for (int t = 1; t <= kColorTargetCount; ++t) {
        if (!TargetEnabled[size_t(t)]) continue;
        if (n++ == position) {
            Target = t;
            TargetName = ColorTargetName(t);
            // No 24-bit colour equals this value, so the comparison in RefreshColor finds a
            // difference and also takes over the previous colour, even if both targets have the
            // same colour.
            CurColor = 0x80FFFFFF;
            RefreshColor(false);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Edits, pictures, samples

void TColorEditDialogF::EditExit(int i) {
    // Text that is not a number counts as 0, and values outside the field's range are held at its
    // ends. The colour is read back after being applied, so the field shows what the target holds
    // and not what was typed.
    if (i < 0 || i > 8) return;
    bool ok = false;
    int value = Edits[size_t(i)]->text().trimmed().toInt(&ok);
    if (!ok) value = 0;
    value = std::clamp(value, 0, EditMax(i));
    if (i < 6) {
        // Edit index modulo 3 is the channel on both the sample and the RGB page: fields 1 and 4
        // are both green.
        ApplyColor(WithChannel(CurColor, i % 3, value));
        CurColor = GetTargetColor();
        RefreshPage(PageOfEdit(i));
    } else {
        // Starts from the current colour and replaces one quantity, so the other two survive the
        // edit. 50 percent is stored as 127 and shown as 50 again.
        Hsv = RgbToHsv(CurColor, Hsv);
        int h = HsvH(Hsv), s = HsvS(Hsv), v = HsvV(Hsv);
        if (i == 6) h = value * 10;
        else if (i == 7) s = value * 255 / 100;
        else v = value * 255 / 100;
        Hsv = MakeHsv(h, s, v);
        ApplyColor(HsvToRgb(Hsv));
        CurColor = GetTargetColor();
        RefreshPage(2);
    }
    // The page redrawn shows the value taken; the edit of another page than the visible one
    // shows it too.
    if (PageOfEdit(i) != PageOfTab(PageControl1->currentIndex())) RefreshPage(PageOfEdit(i));
    Edits[size_t(i)]->selectAll();
    AfterColorChange();
}

// The position may go one step beyond either end, and EditExit brings it back: 255 stepped up
// becomes 256 and then 255. The busy flag covers the change of the text alone and is cleared
// before EditExit runs.
void TColorEditDialogF::UpDownClick(int i, int step) {
    static bool busy = false;
    if (busy || i < 0 || i > 8) return;
    busy = true;
    const int max = EditMax(i) + 1;
    bool ok = false;
    int pos = Edits[size_t(i)]->text().trimmed().toInt(&ok);
    if (!ok) pos = 0;
    pos = std::clamp(std::clamp(pos, -1, max) + step, -1, max);
    Edits[size_t(i)]->setText(QString::number(pos));
    busy = false;
    EditExit(i);
}

// Turns a pointer position into a colour with the same formulas the pictures are drawn with. The
// press decides between plane and bar, and the static flags remember it, so a drag keeps its part
// even when the pointer crosses over.
void TColorEditDialogF::PictureMouse(bool hsb, int X, int Y, bool press) {
    static bool onBarRgb = false, onBarHsb = false;
    TColorPicture* pic = hsb ? HsbImage : RgbImage;
    const int w = pic->Picture.isNull() ? pic->width() : pic->Picture.width();
    const int h = std::max(pic->Picture.isNull() ? pic->height() : pic->Picture.height(), 1);
    const int pw = std::max(w - 16, 1);
    bool& onBar = hsb ? onBarHsb : onBarRgb;
    DragActive = true;
    if (press) onBar = X > pw;
    // The bottom limit is h and not h - 1, because only Y == h gives exactly 0: with h 100, row 99
    // still gives 3.
    Y = std::clamp(Y, 0, h);
    const int yv = 255 - (Y * 255 + h / 2) / h;
    if (!hsb) {
        uint32_t c = CurColor;
        if (onBar) {
            c = WithChannel(c, RgbDepth, yv);
        } else {
            X = std::clamp(X, 0, pw);
            int xch, ych;
            PlaneChannels(RgbDepth, xch, ych);
            c = WithChannel(WithChannel(c, xch, (X * 255 + pw / 2) / pw), ych, yv);
        }
        ApplyColor(c);
        CurColor = GetTargetColor();
        RefreshPage(0);
        return;
    }
    Hsv = RgbToHsv(CurColor, Hsv);
    int H = HsvH(Hsv), S = HsvS(Hsv), V = HsvV(Hsv);
    if (onBar) {
        // The hue bar runs from 3600 at the top to 0 at the bottom, as it is drawn.
        if (HsbDepth == 0) H = 3600 - (Y * 3600 + h / 2) / h;
        else if (HsbDepth == 1) S = yv;
        else V = yv;
    } else {
        X = std::clamp(X, 0, pw);
        if (HsbDepth == 0) {
            S = (X * 255 + pw / 2) / pw;
            V = yv;
        } else {
            H = (X * 3600 + pw / 2) / pw;
            if (HsbDepth == 1) V = yv;
            else S = yv;
        }
    }
    const uint32_t hsv = MakeHsv(H, S, V);
    ApplyColor(HsvToRgb(hsv));
    // ApplyColor has redrawn the page and may have recomputed Hsv from the rounded RGB value.
    // Putting the dragged value back gives the next conversion the exact position to start from.
    Hsv = hsv;
    CurColor = GetTargetColor();
    RefreshPage(2);
}

// Transparency is cleared and the display updated once here, after the drag, instead of on each
// move.
void TColorEditDialogF::PictureRelease() {
    DragActive = false;
    ClearTransparency();
    AfterColorChange();
}

// The surplus white cells of the grid can be chosen too: an index above 255 applies white.
// SelectedSample then lies outside the table, which is why the eyedropper tests its range before
// storing a colour.
void TColorEditDialogF::SelectSample(int index) {
    ClearTransparency();
    ApplyColor(index >= 0 && index < 256 ? SampleColors()[size_t(index)] : 0xFFFFFF);
    SelectedSample = index;
    CurColor = GetTargetColor();
    RefreshPage(1);
    AfterColorChange();
}

void TColorEditDialogF::PreviousColorClick() {
    ApplyColor(PrevColor);
    AfterColorChange();
}

// ---------------------------------------------------------------------------------------------
// Eyedropper

void TColorEditDialogF::StartEyedropper() {
    // Reads one pixel as a trial first, so that on a screen that cannot be read the user gets a
    // message instead of an eyedropper without effect.
    uint32_t probe = 0;
    const QPoint at = QCursor::pos();
    if (!ScreenPixel || !ScreenPixel(at.x(), at.y(), probe)) {
        ShowInfoBox("この画面では他のｳｨﾝﾄﾞｳの色を読み取れません。");
        return;
    }
    SpoidActive = true;
    SpoidStartColor = CurColor;
    setCursor(Qt::CrossCursor);
    // The grab brings moves and the release to this dialog even while the pointer is over another
    // window. EyedropperRelease has to undo both this and the cursor.
    grabMouse(Qt::CrossCursor);
}

// Over one of the dialog's own visible swatches the stored colour is returned rather than the
// pixel. The result is -1 when nothing can be read, which keeps failure apart from black, 0.
int64_t TColorEditDialogF::PickScreenColor(int x, int y) {
    const QPoint p(x, y);
    for (int page = 0; page < 3; ++page) {
        if (CurSwatch[size_t(page)]->isVisible() &&
            QRect(CurSwatch[size_t(page)]->mapToGlobal(QPoint(0, 0)), CurSwatch[size_t(page)]->size()).contains(p))
            return CurColor;
        if (PrevSwatch[size_t(page)]->isVisible() &&
            QRect(PrevSwatch[size_t(page)]->mapToGlobal(QPoint(0, 0)), PrevSwatch[size_t(page)]->size()).contains(p))
            return PrevColor;
    }
    uint32_t rgb = 0;
    if (!ScreenPixel || !ScreenPixel(x, y, rgb)) return -1;
    return rgb & 0xFFFFFF;
}

// Changes the dialog's colour only; the target receives it on release. An unreadable spot keeps
// the last colour.
void TColorEditDialogF::EyedropperMove(int x, int y) {
    if (!SpoidActive) return;
    const int64_t c = PickScreenColor(x, y);
    if (c >= 0 && uint32_t(c) != CurColor) {
        CurColor = uint32_t(c);
        RefreshPage();
    }
}

void TColorEditDialogF::EyedropperRelease(bool left) {
    if (!SpoidActive) return;
    // Cleared first, because RefreshPage does not render the pictures while it is set.
    SpoidActive = false;
    releaseMouse();
    unsetCursor();
    if (left) {
        ApplyColor(CurColor);
        // On the sample page the picked colour also replaces the selected sample, for the rest of
        // the run.
        if (PageOfTab(PageControl1->currentIndex()) == 1 && SelectedSample >= 0 && SelectedSample < 256) {
            SampleColors()[size_t(SelectedSample)] = CurColor;
            DrawGrid1->update();
        }
        CurColor = GetTargetColor();
        ClearTransparency();
    } else {
        // Cancelled: the colour the eyedropper started from (pick mode has no target to ask).
        CurColor = SpoidStartColor;
        CurColor = GetTargetColor();
    }
    RefreshPage();
    AfterColorChange();
}

void TColorEditDialogF::mouseMoveEvent(QMouseEvent* e) {
    if (SpoidActive) EyedropperMove(int(e->globalPosition().x()), int(e->globalPosition().y()));
    QDialog::mouseMoveEvent(e);
}

void TColorEditDialogF::mouseReleaseEvent(QMouseEvent* e) {
    if (SpoidActive) {
        // Samples once more at the release point, since the last move may have been elsewhere. A
        // button other than the left one cancels.
        EyedropperMove(int(e->globalPosition().x()), int(e->globalPosition().y()));
        EyedropperRelease(e->button() == Qt::LeftButton);
        return;
    }
    QDialog::mouseReleaseEvent(e);
}

bool TColorEditDialogF::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress) {
        for (QLabel* prev : PrevSwatch)
            if (watched == prev) {
                PreviousColorClick();
                return true;
            }
        // Selects the text only after the field has handled the press, which would otherwise set
        // the cursor and drop the selection. The field is the timer's context, so nothing runs if
        // it is destroyed first.
        if (auto* edit = qobject_cast<QLineEdit*>(watched)) QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    }
    if (e->type() == QEvent::KeyPress) {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        const int key = static_cast<QKeyEvent*>(e)->key();
        // Up and Down change the value by one and apply it at once. The sum is not limited here;
        // EditExit does that.
        if (edit && (key == Qt::Key_Up || key == Qt::Key_Down)) {
            const int i = edit->property("editIndex").toInt();
            bool ok = false;
            int v = edit->text().trimmed().toInt(&ok);
            edit->setText(QString::number((ok ? v : 0) + (key == Qt::Key_Up ? 1 : -1)));
            EditExit(i);
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void TColorEditDialogF::keyPressEvent(QKeyEvent* e) {
    // The first Escape ends a running eyedropper and leaves the dialog open; without one it
    // cancels the dialog.
    if (e->key() == Qt::Key_Escape) {
        if (SpoidActive) {
            EyedropperRelease(false);
            return;
        }
        CancelClick();
        return;
    }
    // Passed on, Enter would let QDialog press a default button and close the dialog while a value
    // is being typed.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return; // edits take Enter themselves
    QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Showing and closing

void TColorEditDialogF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PageControl1->setCurrentIndex(TabOfPage(LastPage));
    // Called directly because setCurrentIndex sends no signal when the tab is already the current
    // one.
    RefreshPage();
}

void TColorEditDialogF::hideEvent(QHideEvent* e) {
    // The eyedropper ends before the part is restored, since its release still asks the target for
    // its colour. OkClick runs ClearPartState before accept hides the dialog, while a cancel
    // arrives here with the part's state intact.
    if (SpoidActive) EyedropperRelease(false);
    if (Mode == cdmPart) RestorePart();
    LastPage = PageOfTab(PageControl1->currentIndex());
    QDialog::hideEvent(e);
}

void TColorEditDialogF::OkClick() {
    // Pick mode writes the caller's variable here and nowhere else, so a cancel leaves it alone.
    // In part mode the colour is already in the part, and OK just finishes pending frame data and
    // drops the state.
    if (Mode == cdmPick) {
        if (ColorVar) *ColorVar = int(CurColor & 0xFFFFFF);
    } else if (Mode == cdmPart) {
        if (TextData && FrameData) FinishFrameData(true);
        ClearPartState();
    }
    accept();
}

void TColorEditDialogF::CancelClick() { reject(); }

// Keeps the pointer until OK, so the variable must live until the dialog has closed. Any state of
// an earlier part is dropped first, and a null pointer starts with black.
void TColorEditDialogF::SetupPickColor(int* colour, const std::string& caption) {
    ClearPartState();
    Mode = cdmPick;
    setWindowTitle(Q(caption.empty() ? "色設定" : caption.c_str()));
    DragActive = false;
    OneColorCBox->hide();
    Tr0CheckBox->hide();
    AutoClear = false;
    ColorVar = colour;
    CurColor = PrevColor = colour ? uint32_t(*colour) & 0xFFFFFF : 0;
    Target = ctNone;
    TargetEnabled.fill(false);
    for (QComboBox* box : DestCBoxes) box->hide();
    OKBtn->show();
    CancelBtn->show();
    PlaceNearCursor(this, false);
    // Force is needed: in pick mode the target colour is CurColor itself, so no difference would
    // be found and nothing drawn.
    RefreshColor(true);
}

// Created on first use and kept for the rest of the run, so each caller has to set it up again
// before showing it.
TColorEditDialogF& ColorEditDialogF() {
    static TColorEditDialogF* dialog = new TColorEditDialogF(nullptr);
    return *dialog;
}

// The dialog works on a local copy that outlives the modal loop; colour changes only after OK.
bool PickColorDialog(uint32_t& colour, const std::string& caption) {
    TColorEditDialogF& d = ColorEditDialogF();
    int value = int(colour & 0xFFFFFF);
    d.SetupPickColor(&value, caption);
    if (d.ShowModal() != QDialog::Accepted) return false;
    colour = uint32_t(value) & 0xFFFFFF;
    return true;
}

// Uses a dialog of its own for the part, so the shared pick dialog keeps its state. The last page
// and the samples are static and carry over all the same.
bool RunColorDialog(TObj* part) {
    if (!part) return false;
    TColorEditDialogF d(AppGlobals().MainForRunF);
    d.SetupObjColor(part);
    return d.ShowModal() == QDialog::Accepted;
}
