/*
 * Edits the text of a text part, a control or a table-graph part in a floating window and writes
 * the changes straight into that part. Open stores the target and shows the window; showEvent
 * places it, holds the run and calls LoadTargetObj, which fills the editor and the buttons. Typing
 * then goes through RichEditChange and the format buttons through ApplyCharFormat, while text
 * parts also queue a refit done by RefitTextObj. Busy marks the times when code fills the widgets,
 * and the document's modified flag tells whether there is anything to store. CloseEditor stores
 * the last edit before hiding, because hideEvent judges the part by its stored text.
 */
#include "inspector/TextEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "inspector/ColorEditDialog.h"
#include "inspector/ColorSwatchBox.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "parts/richtext/FontMap.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Cells without trailing blanks and control characters.
QString TrimRight(const QString& s) {
    // Code 32 and everything below it goes, so the carriage return of a "\r\n" line end is dropped
    // with the blanks: "ab \r" becomes "ab". Leading blanks stay, and so does a full-width space.
    int n = int(s.size());
    while (n > 0 && s[n - 1].unicode() <= 32) --n;
    return s.left(n);
}

QToolButton* Button(QWidget* parent, const char* text, const char* name, bool toggle) {
    auto* b = new QToolButton(parent);
    b->setText(Q(text));
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(toggle);
    b->setAutoRaise(true);
    b->setFixedSize(22, 22);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CSV text of table-graph parts

namespace {

// The message about text that did not fit, shown once for the same part and the same cut (the
// text is parsed again after every edit).
void SayCsvTextCut(TObj* part, int wantCols, int wantRows, int cols, int rows) {
    // The part is remembered by address for the comparison and is not dereferenced later.
    static TObj* saidPart = nullptr;
    static std::string said;
    std::string text;
    if (wantRows > rows)
        text += "表ｸﾞﾗﾌに入るのは " + std::to_string(rows) + " 行までです。" + std::to_string(rows + 1) +
                " 行目から後は取り込みませんでした。";
    if (wantCols > cols) {
        if (!text.empty()) text += "\r";
        text += "表ｸﾞﾗﾌに入るのは " + std::to_string(cols) + " 列までです。" + std::to_string(cols + 1) +
                " 列目から後は取り込みませんでした。";
    }
    // A text that fits returns here without clearing the memory, so coming back to the same cut on
    // the same part stays silent until another message has been shown.
    if (text.empty() || (part == saidPart && text == said)) return;
    saidPart = part;
    said = text;
    ShowWarningBox(text);
}

} // namespace

// Splits the whole text first and writes to the table afterwards, so a text that is given up
// halfway leaves the cells as they were. A line counts once its line break is read; the caller has
// to end the last line with one.
void ParseCsvIntoTable(const QString& text, TObj* part) {
    TKindTable* table = part && part->KindData ? part->KindData->AsTable() : nullptr;
    if (!table) return;
    int colCount = 0, rowCount = 0; // the table answers columns x rows, its list column by column
    std::vector<std::string>* cells = table->GetCells(colCount, rowCount);
    if (!cells || colCount <= 0 || rowCount <= 0) return;
    // The fields of each line ended by a line break. Lines and fields beyond a table's reach are
    // counted, not kept.
    constexpr int kKeepLines = 100000, kKeepFields = 10000;
    std::vector<std::vector<QString>> lines;
    std::vector<QString> fields;
    QString field;
    bool quoting = false;
    int wantCols = 0, wantRows = 0; // the widest line, the last line that holds anything
    // The line a,"b,c" gives the two fields a and b,c: the comma inside the quotes falls through
    // to the last branch and is kept as text.
    for (qsizetype i = 0; i < text.size() && int(lines.size()) < kKeepLines; ++i) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('\n')) {
            if (quoting) return; // a line break inside an open quote: nothing is stored
            // The last field of a line is the one that gets trimmed; fields ended by a comma keep
            // their trailing blanks.
            if (fields.size() < size_t(kKeepFields)) fields.push_back(TrimRight(field));
            field.clear();
            // An empty line is one empty field and does not raise wantRows, so blank lines at the
            // end do not grow the table. "a", "", "b", "" gives wantRows 3. A line holding a
            // single comma has two fields and does count.
            const bool blank = fields.size() == 1 && fields[0].isEmpty();
            wantCols = std::max(wantCols, int(fields.size()));
            lines.push_back(std::move(fields));
            // A moved-from vector has no defined content, so it is emptied before the next line is
            // collected.
            fields.clear();
            if (!blank) wantRows = int(lines.size());
        } else if (ch == QLatin1Char('"')) {
            // A doubled quote stands for one quote only inside a quoted field; elsewhere a quote
            // opens or closes the quoting.
            if (quoting && i + 1 < text.size() && text[i + 1] == QLatin1Char('"')) {
                // Takes one quote and skips its twin: "a""b" is stored as a"b.
                field += ch;
                ++i;
            } else {
                quoting = !quoting;
            }
        } else if (ch == QLatin1Char(',') && !quoting) {
            if (fields.size() < size_t(kKeepFields)) fields.push_back(field);
            field.clear();
        } else {
            field += ch;
        }
    }
    // A row or column typed beyond the table's size grows the table (within its limits); the
    // text holds every cell, so the cells the resize empties are all filled again below.
    if (wantCols > colCount || wantRows > rowCount) {
        if (wantCols > colCount) table->SetProperty("colcount", -1, std::to_string(wantCols));
        if (wantRows > rowCount) table->SetProperty("rowcount", -1, std::to_string(wantRows));
        // The table may take fewer columns or rows than asked, so the counts are read back from
        // it, and the cell list is fetched again because the resize may have replaced it.
        cells = table->GetCells(colCount, rowCount);
        if (!cells || colCount <= 0 || rowCount <= 0) return;
        SayCsvTextCut(part, wantCols, wantRows, colCount, rowCount);
    }
    bool changed = false;
    for (int j = 0; j < rowCount; ++j)
        for (int k = 0; k < colCount; ++k) {
            // Lines missing at the end, and fields missing at the end of a line, empty their cells.
            const std::vector<QString>* line = size_t(j) < lines.size() ? &lines[size_t(j)] : nullptr;
            const std::string now = line && size_t(k) < line->size() ? (*line)[size_t(k)].toStdString() : std::string();
            // The list runs down each column: with 3 rows, row 1 of column 2 is cell 1 + 2 * 3 =
            // 7.
            std::string& cell = (*cells)[size_t(j) + size_t(k) * size_t(rowCount)];
            if (cell != now) {
                cell = now;
                changed = true;
            }
        }
    // Text that gives the same cells ends here, without an event or a repaint. Otherwise the event
    // is fired once, after the last cell is in place, so a handler sees the finished table.
    if (!changed) return;
    table->SetDataChanged();
    table->SetImageStale();
    TObj::MarkChanged(part);
    TObj::FireEvent(part, 14);
    MainForm().RequestUpdate();
}

// ---------------------------------------------------------------------------------------------
// The window

TTextEditF::TTextEditF(QWidget* owner) : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowSystemMenuHint |
                                                           Qt::WindowCloseButtonHint) {
    // The bar and the rich edit are built hidden; LoadTargetObj shows them once there is a part
    // whose text can be edited.
    setWindowTitle(Q("ﾃｷｽﾄ -"));
    setMinimumSize(365, 160);
    QFont f(Q("ＭＳ ゴシック"));
    f.setPixelSize(12);
    setFont(f);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(2, 2, 2, 2);
    outer->setSpacing(2);
    Panel1 = new QWidget(this);
    auto* bar = new QHBoxLayout(Panel1);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(1);
    ClrAttrBtn = Button(Panel1, "ｸ", "ClrAttrBtn", false);
    ConfigBtn = Button(Panel1, "効", "ConfigBtn", false);
    TextBkColorEditBtn = Button(Panel1, "枠", "TextBkColorEditBtn", false);
    ApplayMagBtn = Button(Panel1, "倍", "ApplayMagBtn", false);
    AutoSizeBtn = Button(Panel1, "自", "AutoSizeBtn", true);
    AutoSizeBtn->setChecked(true);
    VerticalBtn = Button(Panel1, "縦", "VerticalBtn", true);
    SetHint(ConfigBtn, "文字に対する枠や影等の設定\n文字に対して枠や影等の効果の設定を行ないます。ﾃｷｽﾄ作成先にすでにﾃｷｽﾄ部品があればその設定を使用します。");
    SetHint(TextBkColorEditBtn, "ﾃｷｽﾄ枠・背景等の設定\nﾃｷｽﾄ全体に対しての枠や背景等の設定を行ないます。ﾃｷｽﾄ作成先にすでにﾃｷｽﾄ部品があればその設定を使用します。");
    SetHint(ClrAttrBtn, "ﾃｷｽﾄ属性ｸﾘｱ\n文字の色やサイズ、フォント、影、枠、拡大、回転、透明度、背景等の属性をクリアします。別ﾃｷｽﾄから継承した属性をクリアする場合にも使用します。");
    LineSpaceEdit = new QSpinBox(Panel1);
    CharSpaceEdit = new QSpinBox(Panel1);
    for (QSpinBox* s : {LineSpaceEdit, CharSpaceEdit}) {
        s->setRange(-99, 99);
        s->setFixedWidth(40);
    }
    FontName = new QComboBox(Panel1);
    FontName->setFixedWidth(136);
    FontName->setMaxVisibleItems(24);
    FontName->addItems(QFontDatabase::families());
    FontSize = new QComboBox(Panel1);
    FontSize->setEditable(true);
    FontSize->setFixedWidth(48);
    FontSize->setMaxVisibleItems(32);
    for (const char* s : {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"})
        FontSize->addItem(Q(s));
    FontSize->setCurrentText(Q("20"));
    ColorComboBox = new QComboBox(Panel1);
    ColorComboBox->setFixedWidth(44);
    FillColorList(ColorComboBox);
    BoldBtn = Button(Panel1, "B", "BoldBtn", true);
    ItalicBtn = Button(Panel1, "I", "ItalicBtn", true);
    UnderlineBtn = Button(Panel1, "U", "UnderlineBtn", true);
    StrikeBtn = Button(Panel1, "S", "StrikeBtn", true);
    LeftAlign = Button(Panel1, "左", "LeftAlign", true);
    CenterAlign = Button(Panel1, "中", "CenterAlign", true);
    RightAlign = Button(Panel1, "右", "RightAlign", true);
    // Auto-exclusive buttons of one parent form a group, so one alignment is down at a time. The
    // other toggles on the bar share the parent but do not carry the flag and stay independent.
    for (QToolButton* b : {LeftAlign, CenterAlign, RightAlign}) b->setAutoExclusive(true);
    LeftAlign->setChecked(true);
    GrayBtn = Button(Panel1, "灰", "GrayBtn", true);
    GrayBtn->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{ClrAttrBtn, ConfigBtn, TextBkColorEditBtn, ApplayMagBtn, AutoSizeBtn,
                                                      VerticalBtn, LineSpaceEdit, CharSpaceEdit, FontName, FontSize,
                                                      ColorComboBox, BoldBtn, ItalicBtn, UnderlineBtn, StrikeBtn,
                                                      LeftAlign, CenterAlign, RightAlign, GrayBtn})
        bar->addWidget(w);
    bar->addStretch(1);
    outer->addWidget(Panel1);
    RichEdit = new QTextEdit(this);
    // Without wrapping, a line on screen is a line of the text, which for a table is one row.
    RichEdit->setLineWrapMode(QTextEdit::NoWrap);
    RichEdit->setAcceptRichText(true);
    SetRichEditTabs(RichEdit);
    outer->addWidget(RichEdit, 1);
    OKBtn = new QPushButton(Q("OK (Ctrl+Enter)"), this);
    QFont bold(Q("ＭＳ Ｐゴシック"));
    bold.setPixelSize(15);
    bold.setBold(true);
    OKBtn->setFont(bold);
    OKBtn->hide();
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(OKBtn);
    outer->addLayout(bottom);
    Panel1->hide();
    RichEdit->hide();

    // This signal also comes when code fills the document; RichEditChange tells the two apart by
    // Busy and the modified flag.
    connect(RichEdit, &QTextEdit::textChanged, this, [this] { RichEditChange(); });
    connect(RichEdit, &QTextEdit::cursorPositionChanged, this, [this] { SelectionChanged(); });
    connect(OKBtn, &QPushButton::pressed, this, [this] { CloseEditor(); });
    // Formatting of the selection (a control or table-graph part takes it for the whole text).
    connect(BoldBtn, &QToolButton::clicked, this, [this](bool on) {
        ApplyCharFormat([on](QTextCharFormat& f) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); });
    });
    connect(ItalicBtn, &QToolButton::clicked, this,
            [this](bool on) { ApplyCharFormat([on](QTextCharFormat& f) { f.setFontItalic(on); }); });
    connect(UnderlineBtn, &QToolButton::clicked, this,
            [this](bool on) { ApplyCharFormat([on](QTextCharFormat& f) { f.setFontUnderline(on); }); });
    connect(StrikeBtn, &QToolButton::clicked, this,
            [this](bool on) { ApplyCharFormat([on](QTextCharFormat& f) { f.setFontStrikeOut(on); }); });
    BuildCommands();
    InstallWindowPosLimiter(this);
}

TTextEditF::TTargetKind TTextEditF::KindOf(TObj* part) const {
    // A null part or one without kind data gives tkNone, so callers can pass TargetObj unchecked.
    if (!part || !part->KindData) return tkNone;
    if (part->KindData->AsText()) return tkText;
    if (part->KindData->AsTable()) return tkTable;
    if (part->KindData->AsControl()) return tkControl;
    return tkNone;
}

QRect TTextEditF::Placement(const TRect& R, int w, int h, int W, int H) {
    // Tries 32 pixels below the target, then 32 above it, then beside it. A 642 x 270 window in a
    // 1024 x 768 area with a target from (100, 100) to (200, 140) gets x = 150 - 321, raised to 0,
    // and y = 172. With the target between y 560 and 600, the place below would end at 902, so y
    // becomes 560 - 270 - 32 = 258.
    int x = (R.Left + R.Right) / 2 - w / 2;
    if (x < 0) x = 0;
    if (x + w > W) x = W - w;
    int y = R.Bottom + 32;
    if (y + h > H) {
        y = R.Top - h - 32;
        if (y < 0) {
            // Neither below nor above fits, as with a tall target: the left side is tried first,
            // then the right, centred on the target's height. If both are too narrow, the window
            // keeps its x and is centred in the area's height, over the target.
            if (R.Left - w - 32 >= 0) {
                x = R.Left - w - 32;
                y = (R.Top + R.Bottom) / 2 - h / 2;
            } else if (R.Right + 32 + w < W) {
                x = R.Right + 32;
                y = (R.Top + R.Bottom) / 2 - h / 2;
            } else {
                y = (H - h) / 2;
            }
        }
    }
    return QRect(x, y, w, h);
}

int TTextEditF::ColorItemIndex(uint32_t colour) { return ColorListIndex(colour); }

void TTextEditF::SelectColorItem(uint32_t colour) {
    colour &= 0xFFFFFF;
    // Runs on each cursor move, so an unchanged colour returns early. The list's item is compared
    // too, so that a list standing on another item is set back even though the colour is the same.
    if (colour == ColorTag && ColorComboBox->currentIndex() == ColorItemIndex(colour)) return;
    ColorTag = colour;
    ShowColorListColour(ColorComboBox, colour);
}

void TTextEditF::Open(TObj* part, const TRect& screenRect, int openMode, bool modal) {
    // An editor already open is finished on its old target first: the pending text is stored and
    // hideEvent restores that part's settings. The hide also makes the show() below raise a new
    // showEvent.
    if (isVisible()) {
        RichEditChange();
        hide();
    }
    // These have to be set before show(), because showEvent reads the target, its rectangle and
    // the mode.
    TargetObj = part;
    TargetScreenRect = screenRect;
    OpenMode = openMode;
    Modal = modal;
    setWindowModality(modal ? Qt::ApplicationModal : Qt::NonModal);
    show();
    // A tool window is not made active by every window manager when it appears: ask for it, so
    // that the text takes the keys at once.
    raise();
    activateWindow();
    if (RichEdit->isVisible()) RichEdit->setFocus(Qt::ActiveWindowFocusReason);
    // Keeps handling events until the window is hidden, so a modal caller gets control back after
    // the edit is over. By then hideEvent may have removed a text part that was left empty.
    if (modal) {
        QEventLoop loop;
        QObject::connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
        while (isVisible()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void TTextEditF::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    Busy = true;
    HoldRunForDialog(true);
    int w = width(), h = height();
    // The first show takes the starting size; later ones keep the size the window was left with.
    if (FirstShow) {
        w = 642;
        h = 270;
        FirstShow = false;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const QRect at = Placement(TargetScreenRect, w, h, area.width(), area.height());
    setGeometry(at.translated(area.topLeft()));
    OKBtn->show();
    if (TargetObj) {
        // Dragging is switched off for the part while it is edited. hideEvent writes the saved
        // value to whatever TargetObj is then, so the target must not be exchanged while the
        // window is visible without hiding it first, as Open does.
        SavedDragMode = TargetObj->Settings.MouseDragModes;
        TargetObj->Settings.MouseDragModes = 0;
        SimMain().SetFocusObj(TargetObj);
    }
    {
        // The signals are blocked so that the zeros are not taken for a spacing chosen by the
        // user. LoadTargetObj then puts in a text part's real values; for other kinds the zeros
        // stay.
        const QSignalBlocker a(LineSpaceEdit), b(CharSpaceEdit);
        LineSpaceEdit->setValue(0);
        CharSpaceEdit->setValue(0);
    }
    // LoadTargetObj returns at once while Busy is set, and hideEvent can leave it set from the
    // last use, so it is cleared first.
    Busy = false;
    LoadTargetObj();
    // -2 is excluded by name because as a negative number it has the bit 0x1000000 set too.
    if (OpenMode != -2 && (OpenMode & 0x1000000) && KindOf(TargetObj) == tkText) {
        // A copy of another text part: its text goes, its formatting stays.
        QTextCursor c = RichEdit->textCursor();
        // The format is read before the text goes, then given to both the cursor and the editor,
        // so that the first character typed looks like the copied text.
        const QTextCharFormat keep = c.charFormat();
        c.select(QTextCursor::Document);
        c.removeSelectedText();
        c.setCharFormat(keep);
        RichEdit->setTextCursor(c);
        RichEdit->setCurrentCharFormat(keep);
        RichEditChange();
        OpenMode &= ~0x1000000;
    }
    if (RichEdit->isVisible()) RichEdit->setFocus();
    // The keys go to the editor at once: it asks for the activation now and again once the
    // window system has shown it (a window manager grants it to a mapped window only).
    raise();
    activateWindow();
    QTimer::singleShot(0, this, [this] {
        if (!isVisible()) return;
        raise();
        activateWindow();
        if (RichEdit->isVisible()) RichEdit->setFocus();
    });
}

// The widgets listed here have no counterpart in a control or table, where StoreOwnFormat keeps
// colour, size, bold and italic. Disabling FontName also stops SelectionChanged from changing the
// font shown there.
void TTextEditF::SetOwnFormatEnabled(bool textPart) {
    for (QWidget* w : std::initializer_list<QWidget*>{ConfigBtn, TextBkColorEditBtn, AutoSizeBtn, VerticalBtn, LineSpaceEdit,
                                                      CharSpaceEdit, FontName, UnderlineBtn, StrikeBtn, LeftAlign,
                                                      CenterAlign, RightAlign, ClrAttrBtn})
        w->setEnabled(textPart);
    ApplayMagBtn->setEnabled(true);
}

void TTextEditF::LoadTargetObj() {
    if (Busy) return;
    ShownObj = TargetObj;
    Busy = true;
    const TTargetKind kind = KindOf(TargetObj);
    if (!TargetObj || kind == tkNone) {
        if (windowTitle() != Q(" ﾃｷｽﾄ -")) setWindowTitle(Q(" ﾃｷｽﾄ -"));
        RichEdit->hide();
        Panel1->hide();
        RichEdit->clear();
        Busy = false;
        return;
    }
    RichEdit->show();
    Panel1->show();
    // Read before the document is emptied, so that reloading a control or table can put the
    // selection back.
    const int selStart = RichEdit->textCursor().selectionStart();
    const int selEnd = RichEdit->textCursor().selectionEnd();
    QTextDocument* doc = RichEdit->document();
    TKindData* data = TargetObj->KindData.get();
    if (kind == tkText) {
        doc->clear();
        data->AsText()->LoadRichEdit(*doc);
        // An empty document has no characters to take a format from, so typing starts with this
        // default.
        if (doc->isEmpty()) {
            QTextCharFormat f;
            f.setFontFamilies({Q("ＭＳ ゴシック")});
            f.setFontPointSize(20);
            f.setForeground(Qt::black);
            RichEdit->setCurrentCharFormat(f);
        }
        int32_t v = 0;
        data->GetField(TKindField::TextVertical, v);
        VerticalBtn->setChecked(v != 0);
        data->GetField(TKindField::TextGrayBack, v);
        GrayBtn->setChecked(v != 0);
        data->GetField(TKindField::TextAutoSize, v);
        AutoSizeBtn->setChecked(v != 0);
        const QSignalBlocker a(LineSpaceEdit), b(CharSpaceEdit);
        data->GetField(TKindField::TextLineSpacing, v);
        LineSpaceEdit->setValue(v);
        data->GetField(TKindField::TextCharSpacing, v);
        CharSpaceEdit->setValue(v);
        SetOwnFormatEnabled(true);
    } else {
        QTextCharFormat f;
        f.setFontFamilies({Q("ＭＳ ゴシック")});
        int32_t colour = 0, size = 16, bold = 0, italic = 0;
        if (kind == tkControl) {
            data->GetField(TKindField::TextColour, colour);
            data->GetField(TKindField::TextFontSize, size);
            data->GetField(TKindField::TextBold, bold);
            data->GetField(TKindField::TextItalic, italic);
        } else {
            TKindTable* t = data->AsTable();
            t->GetKeyValue("FontColor", -1, colour);
            t->GetKeyValue("FontSize", -1, size);
            t->GetKeyValue("Bold", -1, bold);
            t->GetKeyValue("Italic", -1, italic);
        }
        // The part's colour is 0xRRGGBB without alpha, so 0xFF0000 is red; StoreOwnFormat writes
        // it back in the same order.
        f.setForeground(QColor::fromRgb(0xFF000000u | uint32_t(colour & 0xFFFFFF)));
        if (size > 0) f.setFontPointSize(size);
        f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(italic != 0);
        doc->clear();
        QTextCursor c(doc);
        c.setBlockCharFormat(f);
        c.setCharFormat(f);
        const std::string text = kind == tkControl ? TargetObj->Text : data->AsTable()->ExportCsvText();
        QString shown = Q(text);
        // The editor counts a line break as one position, so with "\r\n" reduced to "\n" the size
        // of shown is also the last valid cursor position, as the selection below needs.
        shown.replace(Q("\r\n"), Q("\n"));
        // The line break that ends the last row would show as an extra empty line. RichEditChange
        // adds one again before parsing.
        if (kind == tkTable && shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
        c.insertText(shown, f);
        RichEdit->setCurrentCharFormat(f);
        QTextCursor sel(doc);
        // Both ends are cut to the new length: a selection from 5 to 9 in a text now 7 long
        // becomes 5 to 7.
        sel.setPosition(std::min(selStart, int(shown.size())));
        sel.setPosition(std::min(selEnd, int(shown.size())), QTextCursor::KeepAnchor);
        RichEdit->setTextCursor(sel);
        VerticalBtn->setChecked(false);
        AutoSizeBtn->setChecked(false);
        SetOwnFormatEnabled(false);
        ShowFontName(Q("ＭＳ ゴシック"));
    }
    RichEdit->setStyleSheet(GrayBtn->isChecked() ? Q("QTextEdit { background: silver; }") : QString());
    // Clears the flag raised by the filling above, so that loading is not stored back as an edit.
    // SelectionChanged comes after Busy is released, since it does nothing while Busy is set.
    doc->setModified(false);
    Busy = false;
    SelectionChanged();
}

void TTextEditF::SelectionChanged() {
    if (Busy) return;
    Busy = true;
    const QTextCharFormat f = RichEdit->currentCharFormat();
    // Weights above Medium count as bold, here and in StoreOwnFormat.
    BoldBtn->setChecked(f.fontWeight() > QFont::Medium);
    ItalicBtn->setChecked(f.fontItalic());
    UnderlineBtn->setChecked(f.fontUnderline());
    StrikeBtn->setChecked(f.fontStrikeOut());
    // A size being typed into the list is not overwritten while the list has the focus. Sizes are
    // rounded to whole points, so 10.5 shows as 11.
    if (!FontSize->hasFocus() && f.fontPointSize() > 0) FontSize->setCurrentText(QString::number(int(f.fontPointSize() + 0.5)));
    if (FontName->isEnabled() && !f.fontFamilies().toStringList().isEmpty())
        ShowFontName(f.fontFamilies().toStringList().first());
    SelectColorItem(f.foreground().color().rgb() & 0xFFFFFF);
    const Qt::Alignment a = RichEdit->alignment();
    (a & Qt::AlignHCenter ? CenterAlign : a & Qt::AlignRight ? RightAlign : LeftAlign)->setChecked(true);
    UpdateCaption();
    Busy = false;
}

void TTextEditF::ShowFontName(const QString& documentName) {
    // The document's own name is tried first, then the family FontMap gives for it. If the list
    // has neither, its item stays as it was.
    int at = FontName->findText(documentName);
    if (at < 0) at = FontName->findText(MapFontFamily(documentName));
    if (at >= 0) FontName->setCurrentIndex(at);
}

void TTextEditF::ApplyCharFormat(const std::function<void(QTextCharFormat&)>& change) {
    if (Busy || !TargetObj) return;
    // The format starts empty and gets just the property that changes, so merging it leaves the
    // other attributes of the text alone.
    QTextCharFormat f;
    change(f);
    if (KindOf(TargetObj) == tkText) {
        RichEdit->mergeCurrentCharFormat(f);
    } else {
        // A control's caption and a table's cells take one format as a whole.
        QTextCursor c(RichEdit->document());
        c.select(QTextCursor::Document);
        c.mergeCharFormat(f);
        // The editor's current format has to be changed as well as the text, because
        // StoreOwnFormat reads its values from there.
        RichEdit->mergeCurrentCharFormat(f);
        StoreOwnFormat();
    }
    // With nothing selected the merge changes the format for the next typing but not the document,
    // so the flag is set by hand to make RichEditChange store.
    RichEdit->document()->setModified(true);
    RichEditChange();
}

void TTextEditF::StoreOwnFormat() {
    const QTextCharFormat f = RichEdit->currentCharFormat();
    const int32_t colour = int32_t(f.foreground().color().rgb() & 0xFFFFFF);
    // A format without a point size gives 0, and the size in the part is then left alone.
    const int32_t size = f.fontPointSize() > 0 ? int32_t(f.fontPointSize() + 0.5) : 0;
    const bool bold = f.fontWeight() > QFont::Medium, italic = f.fontItalic();
    TKindData* data = TargetObj->KindData.get();
    if (KindOf(TargetObj) == tkControl) {
        data->SetField(TKindField::TextColour, colour);
        if (size > 0) data->SetField(TKindField::TextFontSize, size);
        data->SetField(TKindField::TextBold, bold);
        data->SetField(TKindField::TextItalic, italic);
        if (TKindControl* c = data->AsControl()) c->SetImageStale();
        data->Save();
    } else if (TKindTable* t = data->AsTable()) {
        t->SetProperty("FontColor", 0, std::to_string(colour));
        if (size > 0) t->SetProperty("FontSize", 0, std::to_string(size));
        t->SetProperty("Bold", 0, bold ? "1" : "0");
        t->SetProperty("Italic", 0, italic ? "1" : "0");
        t->SetImageStale();
    }
    TObj::MarkChanged(TargetObj);
    MainForm().RequestUpdate();
}

void TTextEditF::RichEditChange() {
    QTextDocument* doc = RichEdit->document();
    // A call without new edits still queues a refit that is waiting.
    if (Busy || !doc->isModified()) {
        if (RefitPending) PostRefit();
        return;
    }
    // Cleared before storing, so that a further call arriving during the storing does not store
    // the same edit again.
    doc->setModified(false);
    if (!TargetObj) {
        RefitPending = true;
        return;
    }
    const QTextCursor keep = RichEdit->textCursor();
    switch (KindOf(TargetObj)) {
    case tkText: {
        TKindData* data = TargetObj->KindData.get();
        data->AsText()->StoreRichEdit(*doc, false);
        data->Save();
        // The part's @t is the kind's plain text, so that it is not poured into the rich text again.
        TObj::SetText(TargetObj, data->AsText()->GetText());
        // The part is measured later through the command queue and not for each keystroke here.
        RefitPending = true;
        break;
    }
    case tkControl: {
        QString text = RichEdit->toPlainText();
        // Controls hold "\r\n" line breaks: "a\nb" in the editor becomes "a\r\nb" in the part.
        // LoadTargetObj does the reverse.
        text.replace(QLatin1Char('\n'), Q("\r\n"));
        TObj::SetText(TargetObj, text.toStdString());
        if (TKindControl* c = TargetObj->KindData->AsControl()) c->SetImageStale();
        TObj::MarkChanged(TargetObj);
        break;
    }
    // The parser takes over a line when it meets its line break, so without the added one the last
    // row would be lost and its cells emptied.
    case tkTable: ParseCsvIntoTable(RichEdit->toPlainText() + QLatin1Char('\n'), TargetObj); break;
    default: break;
    }
    if (RichEdit->textCursor().position() != keep.position()) RichEdit->setTextCursor(keep);
    if (RefitPending) PostRefit();
    MainForm().RequestUpdate();
}

void TTextEditF::PostRefit() {
    if (!TargetObj) return;
    // One waiting command per target is enough, because the refit measures the text as it is when
    // it runs; fast typing therefore does not pile up commands.
    if (MainForm().CountQueuedCommands(mcTextEdit, TargetObj, 0) == 0) MainForm().PostCommand(mcTextEdit, TargetObj, 0);
}

void TTextEditF::RefitTextObj(TObj* part) {
    RefitPending = false;
    // A queued command can arrive after the editor has moved to another part; it is then ignored.
    if (!part || part != TargetObj || KindOf(part) != tkText) return;
    TKindText* text = part->KindData->AsText();
    TKindRect r;
    if (!text->MeasureText(r)) return;
    int32_t autoSize = 0;
    part->KindData->GetField(TKindField::TextAutoSize, autoSize);
    const int32_t mw = r.Right - r.Left, mh = r.Bottom - r.Top, W = part->Width, H = part->Height;
    // With automatic size the part takes the measured rectangle, smaller or larger. Without it the
    // part grows only in the direction that overflows: a 200 x 50 part with a 300 x 40 text gets
    // the measured left and right but keeps -25 to 25 vertically.
    if (autoSize || (mw > W && mh > H)) {
        TObj::ResizeKeepLook(part, TRect{r.Left, r.Top, r.Right, r.Bottom});
    } else if (mw > W) {
        // The rectangle is relative to the part's middle. Adding the full H to the top keeps odd
        // sizes exact: 51 gives -25 to 26.
        TObj::ResizeKeepLook(part, TRect{r.Left, -(H / 2), r.Right, -(H / 2) + H});
    } else if (mh > H) {
        TObj::ResizeKeepLook(part, TRect{-(W / 2), r.Top, -(W / 2) + W, r.Bottom});
    }
    text->DropRendering();
    TObj::MarkChanged(part);
    MainForm().RequestUpdate();
    if (RefitPending) PostRefit();
}

void TTextEditF::UpdateCaption() {
    QString caption;
    if (!ShownObj) {
        caption = Q(" ﾃｷｽﾄ - ");
    } else {
        const TTargetKind kind = KindOf(ShownObj);
        caption = Q(kind == tkControl ? " ﾃｷｽﾄ(ｺﾝﾄﾛｰﾙ) - " : kind == tkTable ? " ﾃｷｽﾄ(表ｸﾞﾗﾌ) - " : " ﾃｷｽﾄ - ") +
                  Q(TObj::GetRelPathName(ShownObj));
    }
    // Line and column are shown from 1, so a cursor at the very start reads ( 1 , 1 ).
    const QTextCursor c = RichEdit->textCursor();
    caption += Q(" ( ") + QString::number(c.blockNumber() + 1) + Q(" , ") + QString::number(c.positionInBlock() + 1) + Q(" )");
    if (windowTitle() != caption) setWindowTitle(caption);
}

void TTextEditF::CloseEditor() {
    RichEditChange();
    // A refit still waiting (the queue does not run while the editor holds the run) is done now,
    // so that the part shows its whole text when the editor goes.
    if (RefitPending && TargetObj) RefitTextObj(TargetObj);
    hide();
}

void TTextEditF::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    HoldRunForDialog(false);
    TObj* target = TargetObj;
    if (target) target->Settings.MouseDragModes = SavedDragMode;
    if (target && App().IsRunning) {
        if (TMainForRunF* form = AppGlobals().MainForRunF) {
            if (!form->TrColorWinF) form->setEnabled(true);
            else form->RestoreTopmost();
        }
        SimMain().SetFocusObj(target);
        TObj::MarkChanged(target);
        TObj::PublishText(target, nullptr);
        // A new text part left without any visible character and without a script goes again;
        // one that holds parts (a background picture) stays with them.
        bool visible = false;
        // Bytes are read as unsigned so that those of UTF-8 text, 128 and up, count as content. A
        // blank is 32 and counts too, so a text of blanks keeps its part; one of line breaks alone
        // does not.
        for (unsigned char ch : target->Text)
            if (ch >= 32) visible = true;
        std::string script = target->ScriptSource;
        // A script of nothing but blanks counts as none. Line breaks are not removed, so they keep
        // the part.
        script.erase(std::remove_if(script.begin(), script.end(), [](char ch) { return ch == ' '; }), script.end());
        if (KindOf(target) == tkText && !visible && target->Parent && script.empty() && target->Children.empty()) {
            TObj::Remove(target, -1);
            // Forgets the removed part, so that later calls do not work on it.
            TargetObj = nullptr;
        }
        // Stays set while the window is hidden, so that signals from the widgets store nothing;
        // the next showEvent clears it.
        Busy = true;
    }
    Modal = false;
}

void TTextEditF::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isVisible() && isActiveWindow()) {
        // Activated: the text takes the keys, and a main form disabled by a waiting command is
        // enabled again (a click on it then closes the editor).
        if (RichEdit->isVisible()) RichEdit->setFocus();
        if (TargetObj) TObj::MarkChanged(TargetObj);
        if (TMainForRunF* form = AppGlobals().MainForRunF; form && !form->isEnabled()) form->setEnabled(true);
        return;
    }
    // Closes when another window of this program becomes active. No active window at all means
    // that another program has the focus, and then the editor stays open, as it does in modal use
    // or while a modal dialog is up. A hidden window is left out, so that hiding does not close it
    // a second time.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow() && !Modal &&
        QApplication::activeModalWidget() == nullptr && QApplication::activeWindow() != nullptr)
        CloseEditor();
}

void TTextEditF::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

void TTextEditF::keyPressEvent(QKeyEvent* e) {
    // Return is the key of the main keyboard, Enter the one of the number pad.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier)) {
        CloseEditor();
        return;
    }
    QWidget::keyPressEvent(e);
}

namespace {
// The editors are windows of their own, kept above the main form: not its child widgets, since
// the main form is disabled while a posted command (the editor's own refit among them) waits,
// and a child window would be disabled with it in the middle of the typing.
TTextEditF* MakeEditor() {
    auto* editor = new TTextEditF(nullptr);
    if (TMainForRunF* form = AppGlobals().MainForRunF) {
        // Asking for the id creates the native window; before that windowHandle() would be null
        // and the link to the main form could not be set.
        editor->winId();
        if (editor->windowHandle() && form->windowHandle()) editor->windowHandle()->setTransientParent(form->windowHandle());
    }
    return editor;
}
} // namespace

TTextEditF& TextEditF() {
    // Made on the first call and kept from then on. If the main form does not exist yet at that
    // call, the editor stays without a transient parent.
    static TTextEditF* editor = MakeEditor();
    return *editor;
}

TTextEditF& OwnTextEditF() {
    // A second window with its own target, Busy flag and waiting refit, so using it leaves an edit
    // in the TextEditF window's state alone.
    static TTextEditF* editor = MakeEditor();
    return *editor;
}
