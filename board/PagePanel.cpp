// The page panel of the board command panel: page number lists, the page actions, the page
// time and the total time of all pages, and the slide show.
#include <algorithm>

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include "board/CommandPanel.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace {

// Bit of Board.MailOptionsWord behind the check box. The click handler changes this bit alone, so
// the word's other options survive.
constexpr uint32_t kOptAddPagesUnasked = 0x10;

// The page times of every page of a part, and whether the part shares one time.
std::vector<int32_t> PageTimesOf(TObj* part, bool& shared) {
    const int count = TObj::PageCount(part);
    // A stored list whose length differs from the page count is treated as no list: 3 times for 5
    // pages make the part shared, and so does having one page or none. ApplySpread then writes the
    // single Settings.PageTime instead of a time per page.
    shared = part->PageTimes.size() != size_t(count) || count <= 1;
    // A negative count would turn into a huge size_t, hence the floor of 0.
    std::vector<int32_t> times(size_t(std::max(count, 0)));
    for (int i = 0; i < count; ++i) times[size_t(i)] = TObj::GetPageTime(part, i);
    return times;
}

QListWidget* DigitList(QWidget* parent) {
    auto* l = new QListWidget(parent);
    l->setFixedWidth(64);
    l->setMinimumHeight(160);
    return l;
}

} // namespace

// Creates and connects the widgets but shows no data; RefreshPagePanel fills them in. The lists
// are connected through itemClicked, which setCurrentRow does not emit, so rebuilding a list never
// turns a page by itself.
void TQVExePanelF::BuildPagePanel() {
    PagePanel = new QWidget(this);
    auto* h = new QHBoxLayout(PagePanel);
    auto* numbers = new QGroupBox(PagePanel);
    numbers->setToolTip(QString::fromUtf8("ﾍﾟｰｼﾞ番号"));
    auto* nl = new QHBoxLayout(numbers);
    PageListBox10 = DigitList(numbers);
    PageListBox1 = DigitList(numbers);
    QFont f = PageListBox1->font();
    f.setPointSize(24);
    PageListBox1->setFont(f);
    PageListBox10->setFont(f);
    nl->addWidget(PageListBox10);
    nl->addWidget(PageListBox1);
    h->addWidget(numbers);
    connect(PageListBox10, &QListWidget::itemClicked, this, [this] { PageListBox10Click(); });
    connect(PageListBox1, &QListWidget::itemClicked, this, [this] { PageListBox1Click(); });
    // The filter sees arrow keys before the list does, which lets PageListBox1KeyDown carry the
    // selection into the neighbouring ten.
    PageListBox1->installEventFilter(this);

    auto* right = new QVBoxLayout;
    auto* buttons = new QGridLayout;
    const char* captions[6] = {"新しいﾍﾟｰｼﾞ ", "同じﾍﾟｰｼﾞ    ", "ﾍﾟｰｼﾞを削除 ", "後ろをｼｬｯﾌﾙ ", "前に移動    ", "後ろに移動  "};
    // The tag is at once the index in PageBtns, the place in the grid (tag 3: row 1, column 1) and
    // the case BitBtn11Click switches on, so captions and cases must stay in the same order.
    for (int tag = 0; tag < 6; ++tag) {
        auto* b = new QPushButton(QString::fromUtf8(captions[tag]), PagePanel);
        b->setProperty("Tag", tag);
        PageBtns[size_t(tag)] = b;
        buttons->addWidget(b, tag / 2, tag % 2);
        connect(b, &QPushButton::clicked, this, [this, tag] { BitBtn11Click(tag); });
    }
    right->addLayout(buttons);

    auto* times = new QGroupBox(QString::fromUtf8("ページ時間 / 全ﾍﾟｰｼﾞの合計時間"), PagePanel);
    auto* tl = new QGridLayout(times);
    TimeEdit = new QLineEdit(times);
    TotalTimeEdit = new QLineEdit(times);
    TimeScrollBar = new QScrollBar(Qt::Horizontal, times);
    TotalTimeScrollBar = new QScrollBar(Qt::Horizontal, times);
    for (QScrollBar* b : {TimeScrollBar, TotalTimeScrollBar}) {
        b->setRange(0, kTimeBarMax);
        b->setPageStep(10);
        b->setMinimumWidth(160);
    }
    tl->addWidget(TimeEdit, 0, 0);
    tl->addWidget(TimeScrollBar, 0, 1);
    tl->addWidget(TotalTimeEdit, 1, 0);
    tl->addWidget(TotalTimeScrollBar, 1, 1);
    right->addWidget(times);
    for (QLineEdit* e : {TimeEdit, TotalTimeEdit}) {
        e->setFixedWidth(90);
        e->installEventFilter(this);
    }
    // valueChanged also fires when code moves a bar, so both handlers return at once while
    // Updating is set.
    connect(TimeScrollBar, &QScrollBar::valueChanged, this, [this] { TimeScrollBarChange(); });
    connect(TotalTimeScrollBar, &QScrollBar::valueChanged, this, [this] { TotalTimeEditExit(TotalTimeScrollBar); });

    SkipPageAddDlgCBox2 = new QCheckBox(QString::fromUtf8("ﾍﾟｰｼﾞ追加の確認なしで新しいﾍﾟｰｼﾞを追加"), PagePanel);
    SkipPageAddDlgCBox2->setToolTip(
        QString::fromUtf8("確認なしでﾍﾟｰｼﾞを追加\n最終ﾍﾟｰｼﾞで次ﾍﾟｰｼﾞに進むと、確認なしで新しいﾍﾟｰｼﾞを追加します。"));
    connect(SkipPageAddDlgCBox2, &QCheckBox::clicked, this, [this] { SkipPageAddDlgCBox2Click(); });
    right->addWidget(SkipPageAddDlgCBox2);
    auto* row = new QHBoxLayout;
    StartShowBtn = new QPushButton(QString::fromUtf8("実行開始"), PagePanel);
    PageCloseBtn = new QPushButton(QString::fromUtf8("ﾀﾞｲｱﾛｸﾞを閉じる"), PagePanel);
    row->addWidget(StartShowBtn);
    row->addWidget(PageCloseBtn);
    right->addLayout(row);
    connect(StartShowBtn, &QPushButton::clicked, this, [this] { StartSlideShowClick(); });
    connect(PageCloseBtn, &QPushButton::clicked, this, [this] { CloseBtnClick(); });
    h->addLayout(right);
}

void TQVExePanelF::BringMainWindowUpToDate() {
    // Disabling the panel takes the focus away: it goes back where it was.
    QPointer<QWidget> focus = focusWidget();
    SetBusyCursor(nullptr, true);
    setEnabled(false);
    // The pass runs with the paint lock count at 0. The former count is put back afterwards, so a
    // caller that holds a lock still holds it on return.
    const int32_t saved = App().PaintLockCount;
    App().PaintLockCount = 0;
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->UpdatePass();
    App().PaintLockCount = saved;
    setEnabled(true);
    // The QPointer reads null if the widget was destroyed during the pass.
    if (focus) focus->setFocus();
    SetBusyCursor(nullptr, false);
}

// Reloads the panel from the root part. A null sender also rebuilds the digit lists, as is needed
// when the number of pages may have changed; with another sender they stay as the user left them.
// Updating is set meanwhile, so that filling the edits and bars does not run the handlers that
// write page times.
void TQVExePanelF::RefreshPagePanel(QObject* sender) {
    TObj* root = PageRoot();
    if (!root) return;
    Updating = true;
    const int count = TObj::PageCount(root);
    PageBtns[2]->setEnabled(true);
    // A shuffle needs at least two pages after the current one: of 5 pages, position 2 allows it
    // (3 > 2) and position 3 does not.
    PageBtns[3]->setEnabled(count - 2 > root->PagePos);
    PageBtns[4]->setEnabled(root->PagePos > 0);
    PageBtns[5]->setEnabled(count - 1 > root->PagePos);
    if (root->PagePos != double(root->PageIndex)) {
        // Between two pages: the page index becomes the page shown.
        TObj::SetPageNo(root, root->PageIndex);
        BringMainWindowUpToDate();
    }
    SimMain().StopObj(root);
    const int index = root->PageIndex;
    if (!sender) {
        PageListBox10->clear();
        for (const std::string& s : PageTensItems(count)) PageListBox10->addItem(QString::fromStdString(s));
        QFont f = PageListBox10->font();
        f.setPointSize(PageTensFontSize(count));
        PageListBox10->setFont(f);
        // Page index 23 selects row 2 here and row 3 in the units list; the numbers shown count
        // from 0.
        PageListBox10->setCurrentRow(index / 10);
        PageListBox1->clear();
        for (const std::string& s : PageUnitsItems(count, index / 10)) PageListBox1->addItem(QString::fromStdString(s));
        PageListBox1->setCurrentRow(index % 10);
    }
    bool shared = false;
    const std::vector<int32_t> times = PageTimesOf(root, shared);
    const int64_t time = TObj::GetPageTime(root, index);
    const int64_t total = TotalPageTime(times);
    // The exact texts put into the edits are kept, because the exit handlers compare against them
    // to tell whether anything was typed.
    TimeShown = QString::fromStdString(FormatPageTime(time));
    TotalShown = QString::fromStdString(FormatPageTime(total));
    TimeEdit->setText(TimeShown);
    TotalTimeEdit->setText(TotalShown);
    TimeScrollBar->setValue(TimeToBarPos(time));
    TotalTimeScrollBar->setValue(TimeToBarPos(total));
    setWindowTitle(QString::fromUtf8("ページ"));
    Updating = false;
}

void TQVExePanelF::BitBtn11Click(int tag) {
    switch (tag) {
    case 0: Board.InsertPage(nullptr, false, true); break;
    case 1: Board.InsertPage(nullptr, true, true); break;
    case 2: Board.DeletePage(); break;
    case 3:
        // The shuffle changes neither the page shown nor any time shown.
        Board.ShufflePagesAfterCurrent();
        return;
    case 4: Board.SwapPageWithNext(false); break;
    case 5: Board.SwapPageWithNext(true); break;
    default: return;
    }
    BringMainWindowUpToDate();
    // Inserting, deleting or moving changes the page count or index, so the digit lists are
    // rebuilt as well (null sender).
    RefreshPagePanel(nullptr);
}

void TQVExePanelF::GoToPage(int page) {
    TObj* root = PageRoot();
    if (!root) return;
    const int count = TObj::PageCount(root);
    // The inner max keeps the upper bound at 0 when there are no pages, since clamp needs low <=
    // high.
    page = std::clamp(page, 0, std::max(count - 1, 0));
    if (page == root->PageIndex) return;
    const int old = root->PageIndex;
    TObj::SetPageNoFrom(root, nullptr, page);
    // Only the board root's drawing lives in the board's layer. The old index goes along because
    // unsaved ink belongs to the page just left, while PageIndex already names the new one.
    if (root == Board.FBoardObj && root->PageIndex != old) Board.ReloadDrawLayer(root, old);
    BringMainWindowUpToDate();
    RefreshPagePanel(PageListBox1);
}

void TQVExePanelF::PageListBox10Click() {
    TObj* root = PageRoot();
    if (!root || PageListBox10->currentRow() < 0) return;
    const int tens = PageListBox10->currentRow();
    const int keep = PageListBox1->currentRow();
    PageListBox1->clear();
    for (const std::string& s : PageUnitsItems(TObj::PageCount(root), tens))
        PageListBox1->addItem(QString::fromStdString(s));
    // The units row is kept where the new ten has it, else the last one is taken. With 23 pages,
    // going from 17 to the tens row 2 leaves units 0 to 2, so row 7 becomes 2 and page 22 is
    // shown.
    PageListBox1->setCurrentRow(std::min(std::max(keep, 0), PageListBox1->count() - 1));
    PageListBox1Click();
}

void TQVExePanelF::PageListBox1Click() {
    if (PageListBox10->currentRow() < 0 || PageListBox1->currentRow() < 0) return;
    GoToPage(PageListBox10->currentRow() * 10 + PageListBox1->currentRow());
}

// Handles only the arrow keys that cross a ten, and returns true when it did: forward from 29 goes
// to 30, back from 30 to 29. For other keys it returns false and the list moves its own selection.
bool TQVExePanelF::PageListBox1KeyDown(int qtKey) {
    TObj* root = PageRoot();
    if (!root) return false;
    const int tens = PageListBox10->currentRow(), units = PageListBox1->currentRow();
    const bool back = (qtKey == Qt::Key_Up || qtKey == Qt::Key_Left) && units == 0 && tens > 0;
    const bool forward = (qtKey == Qt::Key_Down || qtKey == Qt::Key_Right) && units == 9 &&
                         tens + 1 < PageListBox10->count();
    if (!back && !forward) return false;
    const int to = back ? tens - 1 : tens + 1;
    PageListBox10->setCurrentRow(to);
    PageListBox1->clear();
    for (const std::string& s : PageUnitsItems(TObj::PageCount(root), to))
        PageListBox1->addItem(QString::fromStdString(s));
    PageListBox1->setCurrentRow(back ? PageListBox1->count() - 1 : 0);
    // Setting the row in code emits no itemClicked, so the page is turned by calling the handler
    // directly.
    PageListBox1Click();
    return true;
}

void TQVExePanelF::SetCurrentPageTime(int64_t ms) {
    TObj* root = PageRoot();
    if (!root) return;
    if (ms < 0) ms = kStopTime;
    // SetPageTime takes an int, so longer times are capped before the cast. An unchanged time is
    // not written.
    ms = std::min<int64_t>(ms, INT32_MAX);
    if (ms != TObj::GetPageTime(root, root->PageIndex)) TObj::SetPageTime(root, root->PageIndex, int(ms));
}

void TQVExePanelF::TimeEditExit() {
    if (Updating) return;
    // An unchanged text keeps the time (the shown text may be rounded).
    if (TimeEdit->text() == TimeShown) return;
    SetCurrentPageTime(ParsePageTime(TimeEdit->text().toStdString()));
    RefreshPagePanel(TimeEdit);
}

void TQVExePanelF::TimeScrollBarChange() {
    if (Updating) return;
    SetCurrentPageTime(BarPosToTime(TimeScrollBar->value()));
    RefreshPagePanel(TimeScrollBar);
}

// Distributes a total over the pages. A shared part gets its one time and loses a list that did
// not fit its page count; otherwise each page's time is set. The page count is checked first
// because after[0] needs at least one entry.
void TQVExePanelF::ApplySpread(int64_t total) {
    TObj* root = PageRoot();
    if (!root || TObj::PageCount(root) <= 0) return;
    bool shared = false;
    const std::vector<int32_t> before = PageTimesOf(root, shared);
    const std::vector<int32_t> after = SpreadTotalTime(before, shared, total);
    if (shared) {
        if (root->Settings.PageTime != after[0] || !root->PageTimes.empty()) {
            root->Settings.PageTime = after[0];
            root->PageTimes.clear();
            TObj::MarkChanged(root);
        }
        return;
    }
    for (size_t i = 0; i < after.size(); ++i) TObj::SetPageTime(root, int(i), after[i]);
}

void TQVExePanelF::TotalTimeEditExit(QObject* sender) {
    if (Updating) return;
    // With a sender other than the total's bar or edit, the total last stepped with the arrow keys
    // applies.
    int64_t total = TotalFromKeys;
    if (sender == TotalTimeScrollBar) {
        total = BarPosToTime(TotalTimeScrollBar->value());
    } else if (sender == TotalTimeEdit) {
        // Leaving the edit with the text it was given spreads nothing.
        if (TotalTimeEdit->text() == TotalShown) return;
        total = ParsePageTime(TotalTimeEdit->text().toStdString());
    }
    ApplySpread(total);
    RefreshPagePanel(sender);
}

bool TQVExePanelF::TimeEditKeyDown(QLineEdit* edit, int qtKey, bool ctrl) {
    if (Updating) return false;
    // Enter commits like leaving the field. Returning true makes the filter swallow the key, which
    // would otherwise reach the dialog and press its default button.
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) {
        if (edit == TimeEdit)
            TimeEditExit();
        else
            TotalTimeEditExit(TotalTimeEdit);
        edit->selectAll();
        return true;
    }
    // Escape puts the stored time back into the field and is swallowed too, so it does not close
    // the dialog.
    if (qtKey == Qt::Key_Escape) {
        RefreshPagePanel(edit);
        edit->selectAll();
        return true;
    }
    if (qtKey != Qt::Key_Up && qtKey != Qt::Key_Down) return false;
    // The step starts from the text as it stands, so a number typed but not yet committed is the
    // one that is stepped.
    const int64_t t = StepPageTime(ParsePageTime(edit->text().toStdString()), qtKey == Qt::Key_Up, ctrl);
    if (edit == TimeEdit) {
        SetCurrentPageTime(t);
        RefreshPagePanel(edit);
    } else {
        TotalFromKeys = t;
        ApplySpread(t);
        RefreshPagePanel(edit);
    }
    edit->selectAll();
    return true;
}

void TQVExePanelF::StartSlideShowClick() {
    Result = -1;
    // Without a root nothing is played, but the dialog still closes with Result -1.
    if (TObj* root = PageRoot()) SimMain().PlayObj(root, root->Settings.AnimCount, 0);
    accept();
}

void TQVExePanelF::SkipPageAddDlgCBox2Click() {
    if (SkipPageAddDlgCBox2->isChecked())
        Board.MailOptionsWord |= kOptAddPagesUnasked;
    else
        Board.MailOptionsWord &= ~kOptAddPagesUnasked;
}

bool TQVExePanelF::eventFilter(QObject* watched, QEvent* e) {
    if (PreviewKey(watched, e)) return true;
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && (edit == TimeEdit || edit == TotalTimeEdit)) {
        // Selecting on release rather than on press matters: the edit places its cursor on the
        // press, which would undo the selection.
        if (e->type() == QEvent::MouseButtonRelease && !Updating) {
            edit->selectAll();
        } else if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (TimeEditKeyDown(edit, k->key(), (k->modifiers() & Qt::ControlModifier) != 0)) return true;
        } else if (e->type() == QEvent::FocusOut) {
            if (edit == TimeEdit)
                TimeEditExit();
            else
                TotalTimeEditExit(TotalTimeEdit);
        }
    } else if (watched == PageListBox1 && e->type() == QEvent::KeyPress) {
        if (PageListBox1KeyDown(static_cast<QKeyEvent*>(e)->key())) return true;
    }
    return QDialog::eventFilter(watched, e);
}
