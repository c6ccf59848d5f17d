/*
 * Runs the one window that edits a recording part's script, options and speed. RunRecEditor hands
 * over the part and blocks in ShowModal; the show event fills the controls from the part through
 * FillForm. Script text goes from the memo through Build into TKindRec and is read back, and
 * RefreshMessages then lists the warnings, whose rows lead back to places in the text. A clicked
 * check box is written to the part at once. Hiding the window finishes the work in a fixed order:
 * changed text is built, the speed is applied, autoplay is started or stopped, and the modal loop
 * ends. TBusy and Filling keep changes made by the code itself from being taken for the user's.
 */
#include "inspector/RecEdit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTextCursor>
#include <QTime>
#include <QVBoxLayout>

#include "inspector/HintEdit.h"
#include "inspector/LeadingInteger.h"
#include "media/AngleToRate.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "platform/WindowHelpers.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

constexpr uint8_t kChangedFlags = 0x73;
// Limits the percent both when it is shown and when it is read, so the two can be compared in
// ApplySpeed.
constexpr int kMaxSpeed = 99999;

const char* const kMemoHint =
    "記録内容\n部品名/変数=定数;や#待ち時間;(ﾏｲﾅｽは一時停止)を編集します。@MouseXや@SimTime等の常に変化するｼｽﾃﾑ変数は記録対象外です。"
    "Ctrlｷｰとｴﾝﾀｰｷｰを同時に押すことで構築が行なわれﾒｯｾｰｼﾞが更新されます。Ctrl+Aで全て選択してCtrl+Xで切り取りやCtrl+Vでの貼り付けも可能です。";
const char* const kListHint = "警告ﾒｯｾｰｼﾞの表示\nﾒｯｾｰｼﾞのｸﾘｯｸや上下キーでの選択で対象に移動します。";
const char* const kNotBuilt = "--構築前のためﾒｯｾｰｼﾞはありません-- (Ctrl+Enterで構築)";
const char* const kBuilding = "--構築中--";
// Only the number before the colon counts when an entry is read back; the word after it is for the
// reader.
const char* const kSpeeds[] = {"200:高速", "175:高速", "150:高速", "125:高速", "100:標準", "75:低速", "50:低速", "25:低速"};

// The editors' font height last given to the editor (0: none yet).
int& GivenFontSize() {
    // Outlives any window, so a height set before the editor exists is still there when the
    // constructor asks for it.
    static int size = 0;
    return size;
}

// The bits are added to the flags the part already has, so changes noted earlier are kept.
void MarkModified(TObj* part) { TObj::SetModified(part, uint8_t(part->ChangeFlags | kChangedFlags)); }

// A warning row: the colour of its text follows its first character.
class TWarningDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Draws the whole row without the base class. The painter is shared with the other rows, hence
    // the save and restore around the changed font and pen.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const bool selected = option.state & QStyle::State_Selected;
        p->save();
        p->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        const QString text = index.data(Qt::DisplayRole).toString();
        // An empty row counts as starting with a space, because at(0) needs at least one
        // character.
        const QChar first = text.isEmpty() ? QChar(' ') : text.at(0);
        QColor ink = selected ? QColor(Qt::white) : QColor(Qt::black);
        QFont font = option.font;
        // Each colour has a lighter form for the selected row, where the background is the
        // highlight. The status rows written in this editor start with "--" and so come out green.
        if (first == QLatin1Char('*')) ink = selected ? QColor(0xFF, 0xE0, 0xE0) : QColor(Qt::blue);
        else if (first == QLatin1Char('-')) ink = selected ? QColor(0x00, 0xFF, 0x00) : QColor(0x00, 0x80, 0x00);
        else if (first == QLatin1Char('?')) font.setBold(true);
        p->setFont(font);
        p->setPen(ink);
        p->drawText(option.rect.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
        p->restore();
    }
};

// The line and the column a warning row names: "(line,column)" after the part's path.
bool WarningPlace(const QString& row, int& line, int& column) {
    const int open = row.indexOf(QLatin1Char('('));
    if (open < 0) return false;
    const int comma = row.indexOf(QLatin1Char(','), open);
    if (comma < 0) return false;
    line = LeadingInteger(row.mid(open + 1, comma - open - 1));
    column = LeadingInteger(row.mid(comma + 1));
    return true;
}

// The text position of a line and a column (both from 1) counted as the warnings count them: a
// line feed starts the next line, a carriage return takes no column. Past the end: the end.
int TextPosOfPlace(const QString& text, int line, int column) {
    int l = 1, c = 1, pos = 0;
    for (; pos < text.size(); ++pos) {
        if (l > line || (l == line && c >= column)) break;
        const QChar ch = text.at(pos);
        if (ch == QLatin1Char('\n')) {
            ++l;
            c = 1;
        } else if (ch != QLatin1Char('\r')) {
            ++c;
        }
    }
    return pos;
}

} // namespace

QString RecSpeedText(int percent) {
    // The clamp comes first, so the word matches the number shown: 150 gives "150:高速", and a
    // negative percent is shown as 0 with ":低速".
    percent = std::clamp(percent, 0, kMaxSpeed);
    return QString::number(percent) + Q(percent == 100 ? ":標準" : percent < 100 ? ":低速" : ":高速");
}

int RecSpeedFromText(const QString& text) {
    // The range is cut while the value is still a long, so a huge typed number cannot overflow the
    // int. "150:高速" gives 150 and "-5" gives 0.
    return int(std::clamp<long>(LeadingInteger(text), 0, kMaxSpeed));
}

// ---------------------------------------------------------------------------------------------
// Construction

TRecEditF::TRecEditF(QWidget* owner) : TInspectorWindow(owner), StartTimer(this) {
    setObjectName("RecEditF");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowTitle(Q("記録 -"));
    // Must come before the lines below: it installs the layout whose minimum size is read next,
    // and makes the memo and the list that SetEditorFontSize changes.
    BuildControls();
    // At least 510 x 200, and wide enough for the captions of the top row.
    setMinimumSize(std::max(510, layout()->minimumSize().width()), 200);
    // The width asked for is below the minimum just set, so Qt widens it to that minimum; the
    // height of 250 stands.
    resize(360, 250);
    InstallWindowPosLimiter(this);
    StartTimer.setInterval(100);
    StartTimer.setSingleShot(true);
    connect(&StartTimer, &QTimer::timeout, this, [this] { StartTimerTimer(); });
    TMainForRunF* form = AppGlobals().MainForRunF;
    // A height given earlier wins, then the main window's, then 15.
    SetEditorFontSize(GivenFontSize() > 0 ? GivenFontSize() : form ? form->EditorFontSize : 15);
}

TRecEditF::~TRecEditF() = default;

void TRecEditF::BuildControls() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);

    // The buttons, the options and the speed above the text.
    auto* panel2 = new QWidget(this);
    panel2->setObjectName("Panel2");
    auto* row = new QHBoxLayout(panel2);
    row->setContentsMargins(4, 2, 4, 2);
    PlaySpeedComboBox = new TListComboBox(panel2);
    PlaySpeedComboBox->setObjectName("PlaySpeedComboBox");
    PlaySpeedComboBox->setEditable(true);
    // A typed percent is used but does not join the list of choices.
    PlaySpeedComboBox->setInsertPolicy(QComboBox::NoInsert);
    PlaySpeedComboBox->setMaxVisibleItems(16);
    for (const char* s : kSpeeds) PlaySpeedComboBox->addItem(Q(s));
    PlaySpeedComboBox->setEditText(Q("100:標準"));
    PlaySpeedComboBox->setMinimumContentsLength(9);
    // This signal comes only from a choice by the user, so setEditText in FillForm does not apply
    // a speed.
    connect(PlaySpeedComboBox, &QComboBox::activated, this, [this] { PlaySpeedComboBoxExit(); });
    WatchKeys(PlaySpeedComboBox);
    // The filter catches the loss of focus, which applies a typed percent that was not confirmed
    // with Enter.
    PlaySpeedComboBox->installEventFilter(this);
    row->addWidget(PlaySpeedComboBox);

    auto* options = new QGridLayout;
    options->setHorizontalSpacing(8);
    options->setVerticalSpacing(0);
    auto box = [&](QCheckBox*& b, const char* name, const char* caption, int r, int c) {
        b = new QCheckBox(Q(caption), panel2);
        b->setObjectName(name);
        // The slot outlives this function, so it holds a copy of the pointer and not the reference
        // b.
        QCheckBox* self = b;
        // The clicked signal is not sent by setChecked, so filling the form does not write the
        // options back.
        connect(b, &QCheckBox::clicked, this, [this, self] { CBoxClick(self); });
        options->addWidget(b, r, c);
    };
    box(AutoPlayCBox, "AutoPlayCBox", "自動実行", 0, 0);
    box(LoopPlayCBox, "LoopPlayCBox", "繰返し再生", 0, 1);
    box(UsePauseCBox, "UsePauseCBox", "一時停止を使用", 0, 2);
    box(LocalCBox, "LocalCBox", "表示なし(ﾛｰｶﾙ）", 1, 0);
    box(NoMouseCBox, "NoMouseCBox", "ﾏｳｽ操作なし", 1, 1);
    box(RecPlayDataCBox, "RecPlayDataCBox", "再生内容も記録", 1, 2);
    row->addLayout(options);
    row->addStretch(1);

    ClrTextBtn = new QPushButton(Q("クリア"), panel2);
    ClrTextBtn->setObjectName("ClrTextBtn");
    // As a dialog's automatic default button it could be pressed by Enter, and it empties the
    // recording.
    ClrTextBtn->setAutoDefault(false);
    connect(ClrTextBtn, &QPushButton::clicked, this, [this] { ClearMItemClick(); });
    row->addWidget(ClrTextBtn);
    CloseBtn = new QPushButton(Q("閉じる"), panel2);
    CloseBtn->setObjectName("CloseBtn");
    CloseBtn->setAutoDefault(false);
    connect(CloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    row->addWidget(CloseBtn);
    top->addWidget(panel2);

    // The text above the splitter, the warnings below.
    auto* panel1 = new QWidget(this);
    panel1->setObjectName("Panel1");
    auto* pv = new QVBoxLayout(panel1);
    pv->setContentsMargins(0, 0, 0, 0);
    Splitter1 = new QSplitter(Qt::Vertical, panel1);
    Splitter1->setObjectName("Splitter1");
    Splitter1->setHandleWidth(5);
    Splitter1->setChildrenCollapsible(false);
    RecMemo = new QPlainTextEdit(Splitter1);
    RecMemo->setObjectName("RecMemo");
    RecMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    RecMemo->setTabChangesFocus(false);
    // The menu is opened from eventFilter when the right button is released over the viewport.
    RecMemo->setContextMenuPolicy(Qt::NoContextMenu);
    RecMemo->setToolTip(Q(kMemoHint));
    // Both filters are needed: keys and focus changes reach the memo itself, mouse events reach
    // its viewport.
    RecMemo->installEventFilter(this);
    RecMemo->viewport()->installEventFilter(this);
    MsgListBox = new QListWidget(Splitter1);
    MsgListBox->setObjectName("MsgListBox");
    MsgListBox->setMinimumHeight(24);
    MsgListBox->setContextMenuPolicy(Qt::NoContextMenu);
    MsgListBox->setToolTip(Q(kListHint));
    // Holds because ShowRows and SetEditorFontSize give all rows the same size hint.
    MsgListBox->setUniformItemSizes(true);
    MsgListBox->setItemDelegate(new TWarningDelegate(MsgListBox));
    MsgListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    WatchKeys(MsgListBox);
    // A click on the row that is already current does not change the current row, so this signal
    // is needed beside the one below to go back to the same warning.
    connect(MsgListBox, &QListWidget::itemClicked, this, [this] {
        if (!Busy()) MsgListBoxClick();
    });
    // Covers the arrow keys. While ShowRows clears or fills the list the window is busy, and the
    // changes of row that follow must not move the caret.
    connect(MsgListBox, &QListWidget::currentRowChanged, this, [this] {
        if (!Busy()) MsgListBoxClick();
    });
    Splitter1->addWidget(RecMemo);
    Splitter1->addWidget(MsgListBox);
    // When the window grows, the extra height goes to the text and the warnings keep theirs.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    Splitter1->setSizes({120, 60});
    pv->addWidget(Splitter1);
    top->addWidget(panel1, 1);

    RecEditPopupMenu = new QMenu(this);
    RecEditPopupMenu->setObjectName("RecEditPopupMenu");
    // The shortcut is shown only: the text's own keys do the work.
    auto add = [this](const char* name, const char* caption, const char* shortcut, auto run) {
        QAction* a = RecEditPopupMenu->addAction(Q(caption) + "\t" + Q(shortcut));
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, run);
    };
    add("EquUndoMItem", "元に戻す(&U)", "Ctrl+Z", [this] {
        if (RecMemo->document()->isUndoAvailable()) RecMemo->undo();
    });
    RecEditPopupMenu->addSeparator()->setObjectName("MenuItem1");
    add("EquCutMItem", "切り取り(&T)", "Ctrl+X", [this] { RecMemo->cut(); });
    add("EquCopyMItem", "コピー(&C)", "Ctrl+C", [this] { RecMemo->copy(); });
    add("EquPasteMItem", "貼り付け(&P)", "Ctrl+V", [this] { RecMemo->paste(); });
    add("EquSelectAllMItem", "全て選択(&L)", "Ctrl+A", [this] { RecMemo->selectAll(); });
}

void TRecEditF::SetEditorFontSize(int size) {
    if (size <= 0) return;
    for (QWidget* w : {static_cast<QWidget*>(RecMemo), static_cast<QWidget*>(MsgListBox)}) {
        QFont f = w->font();
        f.setPixelSize(size);
        w->setFont(f);
    }
    SetRichEditTabs(RecMemo->document());
    // Rows are sized again at the next refresh.
    ListWidth = ListHeight = -1;
    // ScrollWidth is 0 until rows have been shown, hence the lower limit of 1. A font height of 15
    // gives rows of 17 pixels, as in ShowRows.
    const QSize rowSize(std::max(ScrollWidth, 1), size + 2);
    for (int i = 0; i < MsgListBox->count(); ++i) MsgListBox->item(i)->setSizeHint(rowSize);
}

// ---------------------------------------------------------------------------------------------
// The edited part

TKindRec* TRecEditF::Data() const {
    // Null when no part is set or its kind is not a recording, so callers test the result before
    // using it.
    TObj* part = Obj();
    return part && part->KindData ? part->KindData->AsRec() : nullptr;
}

// A part of another kind is stored as no part. The controls are not touched here; they follow when
// FillForm runs.
void TRecEditF::SetObj(TObj* part) {
    TKindRec* rec = part && part->KindData ? part->KindData->AsRec() : nullptr;
    Edited = TObjWatch(rec ? part : nullptr);
}

void TRecEditF::ShowModal() {
    // A second call while the loop runs would replace ModalLoop, and the first loop could then no
    // longer be ended.
    if (ModalLoop) return;
    // Qt applies a new modality only when a window is shown, and the form is filled by showEvent,
    // so a visible window has to be hidden first.
    if (isVisible()) hide();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    // The loop lives on the stack, so the pointer is valid only until exec returns. hideEvent ends
    // the loop through it.
    ModalLoop = &loop;
    show();
    raise();
    activateWindow();
    RecMemo->setFocus();
    loop.exec();
    ModalLoop = nullptr;
    setWindowModality(Qt::NonModal);
}

void TRecEditF::FillForm() {
    TBusy busy(*this);
    // Makes CBoxClick ignore anything that happens while the boxes are being set.
    Filling = true;
    TObj* part = Obj();
    TKindRec* r = Data();
    setWindowTitle(Q("記録 - ") + (part ? Q(TObj::GetRelPathName(part)) : QString()));
    const bool on = r != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{AutoPlayCBox, LoopPlayCBox, UsePauseCBox, LocalCBox, NoMouseCBox,
                                                      RecPlayDataCBox, ClrTextBtn, PlaySpeedComboBox})
        w->setEnabled(on);
    NoMouseCBox->setTristate(false);
    if (on) {
        PlaySpeedComboBox->setEditText(RecSpeedText(AngleToRatePercent(part->Angle)));
        AutoPlayCBox->setChecked(part->Settings.DispAnim != 0);
        // Looping and pausing are kept as the signs of the two magnifications: a negative X means
        // loop, a negative Y means pause.
        LoopPlayCBox->setChecked(TObj::GetMagX(part) < 0);
        UsePauseCBox->setChecked(TObj::GetMagY(part) < 0);
        RecPlayDataCBox->setChecked(r->GetRecordPlayback());
        LocalCBox->setChecked(part->Local);
        // The box joins two modes. Both at 0 tick it, neither at 0 clears it, and just one at 0
        // makes it grey.
        const bool mouseOff = part->Settings.MouseMode() == 0, dragOff = part->Settings.MouseDragMode() == 0;
        NoMouseCBox->setTristate(mouseOff != dragOff);
        NoMouseCBox->setCheckState(mouseOff && dragOff   ? Qt::Checked
                                   : mouseOff != dragOff ? Qt::PartiallyChecked
                                                         : Qt::Unchecked);
        const QString text = Q(EditorTextFromSource(r->GetScriptText()));
        if (RecMemo->toPlainText() != text) RecMemo->setPlainText(text);
        // Taken from the memo and not from text, because the memo may change line ends;
        // RecMemoExit later compares against the memo's own form.
        Remembered = RecMemo->toPlainText();
        // Without events there has been no build, so a message that there are no warnings would
        // mislead.
        if (r->HasEvents()) {
            RefreshMessages();
        } else {
            ShowRows({{Q(kNotBuilt), 0}});
        }
    } else {
        PlaySpeedComboBox->setEditText(Q("100:標準"));
        for (QCheckBox* b : {AutoPlayCBox, LoopPlayCBox, UsePauseCBox, LocalCBox, NoMouseCBox, RecPlayDataCBox})
            b->setChecked(false);
        RecMemo->clear();
        Remembered.clear();
        MsgListBox->clear();
    }
    Filling = false;
}

void TRecEditF::StartTimerTimer() {
    StartTimer.stop();
    // Set before other events get a chance to run, so a showing among them does not start the
    // timer again.
    StartTimerTag = 1;
    ProcessMessagesGuarded();
    FillForm();
}

// ---------------------------------------------------------------------------------------------
// Building and the warnings

void TRecEditF::Build() {
    TKindRec* r = Data();
    if (!r) return;
    ShowRows({{Q(kBuilding), 0}});
    // The text is stored in its source form and read back below, so the memo ends up showing what
    // the part really holds.
    r->SetScriptText(SourceFromEditorText(RecMemo->toPlainText().toStdString()));
    const QString text = Q(EditorTextFromSource(r->GetScriptText()));
    // The same text keeps the caret, the selection and the undo steps.
    if (RecMemo->toPlainText() != text) RecMemo->setPlainText(text);
    Remembered = RecMemo->toPlainText();
    RefreshMessages();
}

void TRecEditF::RefreshMessages() {
    TKindRec* r = Data();
    const QTime now = QTime::currentTime();
    char stamp[32];
    // The hour is padded with a space and the rest with zeros: " 9:05:07".
    std::snprintf(stamp, sizeof stamp, "%2d:%02d:%02d", now.hour(), now.minute(), now.second());
    const QString time = Q(stamp);
    std::vector<std::pair<QString, int>> lines;
    std::vector<std::pair<std::string, int32_t>> warnings;
    if (r) warnings = r->ScriptWarnings();
    const size_t count = warnings.size();
    // Empty text is reported as such even if warnings exist. Each branch puts its status line
    // first, so warning n stands in row n; MsgListBoxClick relies on this.
    if (RecMemo->toPlainText().isEmpty()) {
        lines.emplace_back(Q("--記録内容がありません -- ") + time + Q(" (Ctrl+Enterで構築)"), 0);
    } else if (count > 0) {
        lines.emplace_back(Q("--記録内容に警告が ") + QString::number(count) + Q(" あります ") + time + Q(" -- (Ctrl+Enterで構築)"), 0);
        for (const auto& m : warnings) lines.emplace_back(Q(m.first), m.second);
    } else {
        lines.emplace_back(Q("--記録内容に警告はありません -- ") + time + Q(" (Ctrl+Enterで構築)"), 0);
    }

    ShowRows(lines);
}

void TRecEditF::ShowRows(const std::vector<std::pair<QString, int>>& rows) {
    // Clearing or filling the list can change the current row, which would otherwise select text
    // in the memo.
    TBusy busy(*this);
    const QSize client = MsgListBox->viewport()->size();
    const QFontMetrics metrics(MsgListBox->font());
    int widest = 0;
    for (const auto& r : rows) widest = std::max(widest, metrics.horizontalAdvance(r.first));
    // The list scrolls sideways over its widest row and 10 pixels more.
    ScrollWidth = widest + 10;
    const QSize rowSize(ScrollWidth, QFontInfo(MsgListBox->font()).pixelSize() + 2);
    // Rewriting the rows in place keeps the current row and the scroll position. Another size or
    // count, or the -1 left by a new font height, forces a fresh fill.
    const bool inPlace = client.width() == ListWidth && client.height() == ListHeight && MsgListBox->count() == int(rows.size());
    if (!inPlace) MsgListBox->clear();
    for (size_t i = 0; i < rows.size(); ++i) {
        // An item made with the list as parent adds itself at the end and belongs to the list.
        QListWidgetItem* item = inPlace ? MsgListBox->item(int(i)) : new QListWidgetItem(MsgListBox);
        item->setText(rows[i].first);
        item->setData(Qt::UserRole, rows[i].second);
        if (item->sizeHint() != rowSize) item->setSizeHint(rowSize);
    }
    // This is the size from before the fill. If the new rows bring up a scroll bar, the viewport
    // shrinks and the next refresh fills the list again.
    ListWidth = client.width();
    ListHeight = client.height();
}

void TRecEditF::RecMemoExit() {
    if (!Data()) return;
    // Blanks or line ends added at either end do not count as a change. Build renews Remembered,
    // so a second call for the same departure, by focus and by activation, does nothing.
    if (RecMemo->toPlainText().trimmed() != Remembered.trimmed()) Build();
}

void TRecEditF::MsgListBoxClick() {
    TKindRec* r = Data();
    if (!r || MsgListBox->count() == 0) return;
    if (MsgListBox->currentRow() < 0) {
        // Selecting the row sends currentRowChanged, whose handler would run this method again
        // from within.
        TBusy busy(*this);
        MsgListBox->setCurrentRow(0);
    }
    const int row = MsgListBox->currentRow();
    QTextCursor c = RecMemo->textCursor();
    int line = 0, column = 0;
    // Row 0 is the status line, so with 3 warnings rows 1 to 3 are valid. Other rows, and warnings
    // without a place, only drop the selection.
    if (row == 0 || size_t(row) > r->ScriptWarnings().size() ||
        !WarningPlace(MsgListBox->item(row)->text(), line, column)) {
        c.clearSelection();
        RecMemo->setTextCursor(c);
        return;
    }
    const QString text = RecMemo->toPlainText();
    const int from = TextPosOfPlace(text, line, column);
    const int length = std::max(0, MsgListBox->item(row)->data(Qt::UserRole).toInt());
    c.setPosition(from);
    // A position beyond the text is not valid for a cursor. In "ab\ncd" a token of length 3 from
    // position 4 would end at 7 and is cut to 5.
    c.setPosition(std::min<int>(from + length, int(text.size())), QTextCursor::KeepAnchor);
    RecMemo->setTextCursor(c);
    RecMemo->ensureCursorVisible();
}

// ---------------------------------------------------------------------------------------------
// Options and speed

void TRecEditF::CBoxClick(QCheckBox* box) {
    TObj* part = Obj();
    if (Filling || !part) return;
    // A click leaves the grey state of the mouse box for a plain tick.
    if (box == NoMouseCBox) NoMouseCBox->setTristate(false);
    // Writes all the options from the boxes, not only the one clicked.
    WriteOptions(part);
    MarkModified(part);
}

void TRecEditF::WriteOptions(TObj* part) {
    TKindRec* r = Data();
    if (!r) return;
    // Another value than 0 is kept when the box is ticked, since it may be something other than 1.
    if (!AutoPlayCBox->isChecked()) part->Settings.DispAnim = 0;
    else if (part->Settings.DispAnim == 0) part->Settings.DispAnim = 1;
    // The size is taken without its sign, so the box alone decides the sign: -1.5 becomes 1.5 when
    // unticked and -1.5 again when ticked.
    TObj::SetMagX(part, std::fabs(TObj::GetMagX(part)) * (LoopPlayCBox->isChecked() ? -1.0 : 1.0));
    TObj::SetMagY(part, std::fabs(TObj::GetMagY(part)) * (UsePauseCBox->isChecked() ? -1.0 : 1.0));
    r->SetRecordPlayback(RecPlayDataCBox->isChecked());
    part->Local = LocalCBox->isChecked();
    // The grey box stands for mouse modes that differ: they are left as they are.
    if (NoMouseCBox->checkState() == Qt::PartiallyChecked) return;
    const bool off = NoMouseCBox->isChecked();
    auto apply = [off](TObj* p) {
        p->Settings.SetMouseMode(off ? 0 : 3);
        p->Settings.SetMouseDragMode(off ? 0 : 4);
    };
    apply(part);
    // The direct children follow the part's mouse modes on each write, whichever box was clicked,
    // unless the mouse box is grey.
    for (TObj* child : part->Children) apply(child);
}

void TRecEditF::ApplySpeed(TObj* part) {
    // Both sides of the comparison below are cut to the same range. A rate above 99999 is shown as
    // 99999, and without the cut merely closing the window would lower it.
    const int percent = RecSpeedFromText(PlaySpeedComboBox->currentText());
    // A part already at that speed keeps its angle as it is (the box shows whole percents).
    if (percent == std::clamp(AngleToRatePercent(part->Angle), 0, kMaxSpeed)) return;
    TObj::SetAngle(part, RateToAngle(percent));
    MarkModified(part);
}

void TRecEditF::PlaySpeedComboBoxExit() {
    TObj* part = Obj();
    if (!part) return;
    // Rewrites what was typed in the full form, so "150" becomes "150:高速".
    PlaySpeedComboBox->setEditText(RecSpeedText(RecSpeedFromText(PlaySpeedComboBox->currentText())));
    if (QLineEdit* edit = PlaySpeedComboBox->lineEdit()) edit->selectAll();
    ApplySpeed(part);
}

void TRecEditF::ClearMItemClick() {
    TObj* part = Obj();
    if (!part) return;
    RecMemo->clear();
    // Builds only if the text was not already blank at the last build or fill; the sounds below
    // are removed either way.
    RecMemoExit();
    // The sounds recorded with the recording go with it, from the last child to the first.
    for (size_t i = part->Children.size(); i-- > 0;) {
        // A removal may shorten the list by more than one child, so the index is checked again
        // before it is used.
        if (i >= part->Children.size()) continue;
        TObj* child = part->Children[i];
        if (KindPlays(child, TKindRole::Sound)) TObj::Remove(child, -1);
    }
}

// Closing hides the window, and hideEvent applies what is still open.
void TRecEditF::CloseBtnClick() { close(); }

void TRecEditF::ApplyAutoPlay(TObj* part) {
    TKindRec* r = Data();
    if (!r) return;
    // Looks at the script stored in the part, not at the memo, so changed text must have been
    // built before this is called.
    const bool empty = Q(r->GetScriptText()).trimmed().isEmpty();
    if (empty) {
        r->Halt();
    } else if (AutoPlayCBox->isChecked()) {
        // A recording that is already playing is left to run and does not start over when the
        // editor closes.
        if (!r->IsPlaying()) SimMain().PlayObj(part, part->Settings.AnimCount, 0);
    } else if (r->IsPlaying()) {
        SimMain().StopObj(part);
        TObj::SetPageNo(part, part->PageIndex);
    }
    MarkModified(part);
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse and the window's life

void TRecEditF::ForwardCharacter(const QKeyEvent& e) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    const QString text = e.text();
    // Keys without a character, such as the arrows, have an empty text and are not passed on. Of a
    // longer text only the first UTF-16 unit goes.
    if (!form || text.isEmpty()) return;
    char16_t ch = char16_t(text.at(0).unicode());
    form->ForwardKeyPress(this, ch, true);
}

// Answers no for every key; characters from the list and the speed box are passed on in
// ControlKey.
bool TRecEditF::ForwardsKey(QObject*, const QKeyEvent&) { return false; }

bool TRecEditF::ControlKey(QObject* control, QKeyEvent* e) {
    const int key = e->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (control == MsgListBox) {
        // The character is passed on first, so Enter and Space reach the main window as well as
        // selecting the warning.
        ForwardCharacter(*e);
        if (enter || key == Qt::Key_Space) {
            MsgListBoxClick();
            return true;
        }
        return false;
    }
    if (control == PlaySpeedComboBox) {
        ForwardCharacter(*e);
        if (enter) {
            PlaySpeedComboBoxExit();
            return true;
        }
        if (key == Qt::Key_Escape) {
            PlaySpeedComboBox->setEditText(QString());
            PlaySpeedComboBoxExit();
            return true;
        }
    }
    return false;
}

bool TRecEditF::eventFilter(QObject* watched, QEvent* e) {
    if (watched == RecMemo) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            // The keypad flag is masked out, so Insert on the keypad is stopped as well.
            const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
            // No overwrite mode.
            if (k->key() == Qt::Key_Insert && mods == Qt::NoModifier) return true;
            if (Obj() && (k->modifiers() & Qt::ControlModifier)) {
                if (k->key() == Qt::Key_A) {
                    RecMemo->selectAll();
                    return true;
                }
                if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                    // The press only notes the request, and returning true keeps a line break out
                    // of the text.
                    BuildPending = true;
                    return true;
                }
            }
        } else if (e->type() == QEvent::KeyRelease) {
            // The first real key release, of Ctrl or of Enter, runs the build. Releases made by
            // auto-repeat are skipped, so holding the keys builds once.
            if (BuildPending && !static_cast<QKeyEvent*>(e)->isAutoRepeat()) {
                BuildPending = false;
                Build();
            }
        } else if (e->type() == QEvent::FocusOut) {
            // A menu over the text leaves the text where it is.
            if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) RecMemoExit();
        }
    } else if (watched == RecMemo->viewport() && e->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            ShowRecEditMenu();
            return true;
        }
    } else if (watched == PlaySpeedComboBox && e->type() == QEvent::FocusOut) {
        // Opening the box's own list also takes the focus away; the speed is not applied for that.
        if (static_cast<QFocusEvent*>(e)->reason() != Qt::PopupFocusReason) PlaySpeedComboBoxExit();
    }
    return TInspectorWindow::eventFilter(watched, e);
}

void TRecEditF::ShowRecEditMenu() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (form) form->SuppressHints(true);
    // The run is held until exec returns, which is after the menu has closed; the two states are
    // then released in reverse order.
    HoldRunForDialog(true);
    // The menu opens 8 pixels up and left of the pointer: at (200, 100) it starts at (192, 92).
    RecEditPopupMenu->exec(QCursor::pos() - QPoint(8, 8));
    HoldRunForDialog(false);
    if (form) form->SuppressHints(false);
}

void TRecEditF::keyPressEvent(QKeyEvent* e) {
    // Escape anywhere closes the window, as its close button does.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        CloseBtnClick();
        return;
    }
    TInspectorWindow::keyPressEvent(e);
}

void TRecEditF::showEvent(QShowEvent* e) {
    TInspectorWindow::showEvent(e);
    // A show sent by the window system, as after minimizing, must not fill the form again, since
    // that would replace text not yet built.
    if (e->spontaneous()) return;
    raise();
    PlaceNearCursor();
    FillForm();
    // The second fill follows only the first showing. If the window is hidden within the 100 ms,
    // the tag stays 0 and the next showing starts the timer again.
    if (StartTimerTag == 0) StartTimer.start();
}

void TRecEditF::changeEvent(QEvent* e) {
    TInspectorWindow::changeEvent(e);
    // In an inactive window focusWidget still names the control that had the focus, so switching
    // to another window builds changed text too.
    if (e->type() == QEvent::ActivationChange && !isActiveWindow() && focusWidget() == RecMemo) RecMemoExit();
}

void TRecEditF::hideEvent(QHideEvent* e) {
    TInspectorWindow::hideEvent(e);
    // Minimizing also sends a hide event, but it does not end the editing.
    if (e->spontaneous()) return;
    StartTimer.stop();
    // The text is built before the options take effect, as when it loses the focus.
    if (focusWidget() == RecMemo) RecMemoExit();
    if (TObj* part = Obj()) {
        // The speed goes first, so the part already has it when ApplyAutoPlay starts the playback.
        ApplySpeed(part);
        if (App().IsRunning) ApplyAutoPlay(part);
    }
    // Comes last, so ShowModal returns only after the part has been updated.
    if (ModalLoop) ModalLoop->quit();
}

// ---------------------------------------------------------------------------------------------
// The program's editor

namespace {
// Kept apart from RecEditF so that RecEditFExists can ask for the window without making it.
TRecEditF*& EditorInstance() {
    static TRecEditF* editor = nullptr;
    return editor;
}
} // namespace

TRecEditF& RecEditF() {
    if (!EditorInstance()) EditorInstance() = new TRecEditF(AppGlobals().MainForRunF);
    return *EditorInstance();
}

bool RecEditFExists() { return EditorInstance() != nullptr; }

void SetRecEditFontSize(int size) {
    if (size <= 0) return;
    // Stored even when there is no window yet; the constructor picks it up later.
    GivenFontSize() = size;
    if (RecEditFExists()) RecEditF().SetEditorFontSize(size);
}

void RunRecEditor(TObj* part) {
    // Tested before RecEditF is called, so a part that is not a recording does not cause the
    // window to be made.
    if (!part || !part->KindData || !part->KindData->AsRec()) return;
    TRecEditF& editor = RecEditF();
    editor.SetObj(part);
    editor.ShowModal();
}
