/*
 * Searches a tree of parts for a keyword and keeps the result twice: Matches in search order and
 * Rows in the order of the grid. FindExecBtnClick collects Matches from the root of the reference
 * part's tree, FillGrid sorts them into Rows and writes the cells, and a click on a row goes
 * through RevealPage and ShowOnBoard to turn pages and move the focus. RefObj is the part marked
 * in the grid; without it no search runs. ClickCell and IndicatedRow count grid rows from 1, with
 * 0 for the titles, while Rows and the Qt table count from 0.
 */
#include "inspector/FindObj.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "inspector/InspectorWatch.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "shell/BoardHooks.h"

namespace {

TFindObjF* gFindObjF = nullptr;

// Column 0 has no title because it holds the ■ set by IndicateCurrentRow. The titles, kWidths and
// the cases of CellText share these column numbers, so a new column must be added to each of them
// and to the loops that end at 7.
const char* const kTitles[7] = {"", "ﾃｷｽﾄ(@T)", "親部品名", "部品名", "種類", "部品ﾒﾓ", "関係式"};
constexpr int kWidths[7] = {16, 96, 96, 96, 48, 96, 96};
// The most entries the keyword list holds: FindExecBtnClick cuts it to 20 before it inserts the
// new keyword at the top.
constexpr int kHistory = 21;

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::string Trim(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

std::string ParentName(TObj* part) { return part->Parent ? part->Parent->Name : std::string("/"); }

// A cell's text (columns 1..6).
std::string CellText(TObj* part, int column) {
    switch (column) {
    case 1: return part->Text;
    case 2: return ParentName(part);
    case 3: return part->Name;
    case 4: return TObj::GetKindName(part);
    case 5: return part->Memo;
    case 6: return part->ScriptSource;
    default: return {};
    }
}

// The free texts are trimmed for sorting, so a leading blank or line break does not decide their
// place and a text of blanks alone counts as empty. The grid still shows them untrimmed.
std::string SortKey(TObj* part, int column) {
    switch (column) {
    case 1: return Trim(part->Text);
    case 5: return Trim(part->Memo);
    case 6: return Trim(part->ScriptSource);
    default: return CellText(part, column);
    }
}

} // namespace

std::string FindSearchText(TObj* part) {
    // The texts are joined with a blank, so a keyword can reach across two neighbours: a part with
    // the text "abc" and the name "Pen1" is found by "abc pen1".
    const std::string all = part->Text + " " + part->Name + " " + TObj::GetKindName(part) + " " + part->Memo + " " +
                            part->ScriptSource + " " + ParentName(part);
    return QString::fromStdString(all).toLower().toStdString();
}

void CollectFindMatches(TObj* part, const std::string& keyword, std::vector<TObj*>& out) {
    if (!part) return;
    // The keyword must be in lower case already, since the search text is. A part that does not
    // match is still descended into, so its children can be found.
    if (keyword.empty() || FindSearchText(part).find(keyword) != std::string::npos) out.push_back(part);
    for (TObj* c : part->Children) CollectFindMatches(c, keyword, out);
}

std::vector<TObj*> SortFindMatches(const std::vector<TObj*>& matches, int column) {
    if (column <= 0) return matches;
    std::vector<std::pair<QString, TObj*>> keyed;
    std::vector<TObj*> empty;
    for (size_t i = 0; i < matches.size(); ++i) {
        const std::string key = SortKey(matches[i], column);
        // Parts with an empty key are kept out of the sort and appended at the end; sorted with
        // the others they would come first.
        if (key.empty()) empty.push_back(matches[i]);
        else keyed.emplace_back(Q(key + " " + std::to_string(i)), matches[i]);
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
    });
    std::vector<TObj*> out;
    for (auto& k : keyed) out.push_back(k.second);
    out.insert(out.end(), empty.begin(), empty.end());
    return out;
}

int RevealPage(TObj* part, int start) {
    TObj* parent = part->Parent;
    if (!parent) return part->PageIndex;
    const int n = TObj::PageCount(parent);
    // Example: a part on pages 1 and 3 gives 3 for start 1. For start 3 this loop finds nothing
    // and the next one wraps round to page 1. A start of -1 begins at page 0.
    for (int p = std::max(start + 1, 0); p < n; ++p)
        if (TObj::FindPageEntry(part, p)) return p;
    for (int p = 0; p < n; ++p)
        if (TObj::FindPageEntry(part, p)) return p;
    return -1;
}

// ---------------------------------------------------------------------------------------------

TFindObjF::TFindObjF(QWidget* owner) : TInspectorWindow(owner) {
    setObjectName("FindObjF");
    setWindowTitle("部品検索");
    setMinimumSize(340, 200);
    resize(560, 260);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(2, 2, 2, 2);
    auto* h = new QHBoxLayout();
    KeywordComboBox = new QComboBox(this);
    KeywordComboBox->setObjectName("KeywordComboBox");
    KeywordComboBox->setEditable(true);
    KeywordComboBox->setInsertPolicy(QComboBox::NoInsert);
    KeywordComboBox->setCompleter(nullptr);
    KeywordComboBox->setMaxVisibleItems(24);
    KeywordComboBox->setToolTip("検索ｷｰﾜｰﾄﾞ");
    FindExecBtn = new QPushButton("検索", this);
    FindExecBtn->setObjectName("FindExecBtn");
    FindExecBtn->setToolTip("検索");
    h->addWidget(KeywordComboBox, 1);
    h->addWidget(FindExecBtn);
    v->addLayout(h);
    ObjStringGrid = new QTableWidget(1, 7, this);
    ObjStringGrid->setObjectName("ObjStringGrid");
    ObjStringGrid->setToolTip("検索結果");
    ObjStringGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ObjStringGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    ObjStringGrid->verticalHeader()->hide();
    for (int c = 0; c < 7; ++c) ObjStringGrid->setColumnWidth(c, kWidths[c]);
    v->addWidget(ObjStringGrid, 1);
    connect(FindExecBtn, &QPushButton::clicked, this, [this] { FindExecBtnClick(); });
    // Qt counts grid rows from 0, ClickCell from 1; its row 0 stands for the titles, as the next
    // connection passes it.
    connect(ObjStringGrid, &QTableWidget::cellClicked, this, [this](int r, int c) { ClickCell(r + 1, c); });
    connect(ObjStringGrid->horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int c) { ClickCell(0, c); });
    WatchKeys(KeywordComboBox);
    if (KeywordComboBox->lineEdit()) WatchKeys(KeywordComboBox->lineEdit());
    WatchKeys(ObjStringGrid);
    FillGrid();
}

void TFindObjF::SetKeyword(const std::string& text) {
    // The text is set only when it differs, so an unchanged keyword keeps its caret and selection.
    if (KeywordComboBox->currentText() != Q(text)) KeywordComboBox->setEditText(Q(text));
}

void TFindObjF::FindFocusObj() {
    TObj* part = SimState().FocusObj ? SimState().FocusObj : SimState().RootObj;
    // A part that is the reference already leaves the keyword alone, so what the user typed
    // survives another call for the same part.
    if (part == RefObj.Get()) return;
    RefObj = TObjWatch(part);
    IndicateCurrentRow();
    if (!part) {
        SetKeyword("");
        return;
    }
    const std::string text = Trim(part->Text);
    SetKeyword(text.empty() ? part->Name : text);
}

void TFindObjF::OnObjDeleted(TObj* part, TObj* replacement) {
    if (replacement) return;
    // The part and everything below it leave the lists; their rows keep their texts.
    auto gone = [part](TObj* p) { return p && TObj::Contains(part, p); };
    // Matches loses the parts outright, but Rows gets nulls in their place: the index in Rows must
    // stay equal to the grid row until the next FillGrid. ClickCell treats such a null as an empty
    // row.
    Matches.erase(std::remove_if(Matches.begin(), Matches.end(), gone), Matches.end());
    for (TObj*& r : Rows)
        if (gone(r)) r = nullptr;
    if (TObj* ref = RefObj.Get(); ref && gone(ref)) {
        TObj* root = SimState().RootObj;
        // A root that lies inside the removed part cannot take over, so the reference then becomes
        // empty and searching stops until a new one is set.
        RefObj = TObjWatch(root && !gone(root) ? root : nullptr);
        IndicateCurrentRow();
    }
}

void TFindObjF::FindExecBtnClick() {
    TObj* ref = RefObj.Get();
    if (!isVisible() || !ref) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Read before the list is changed, because removing items from the combo box can change its
    // current text.
    const QString keyword = KeywordComboBox->currentText();
    // An earlier entry with the same text goes first, so a repeated keyword moves to the top
    // instead of standing there twice. Counting down keeps the remaining indices valid.
    for (int i = KeywordComboBox->count() - 1; i >= 0; --i)
        if (KeywordComboBox->itemText(i) == keyword) KeywordComboBox->removeItem(i);
    while (KeywordComboBox->count() > kHistory - 1) KeywordComboBox->removeItem(KeywordComboBox->count() - 1);
    KeywordComboBox->insertItem(0, keyword);
    KeywordComboBox->setCurrentIndex(0);
    // Lower case to fit FindSearchText; the list and the caption keep the keyword as typed.
    Keyword = keyword.toLower().toStdString();
    setWindowTitle("部品検索 - \"" + keyword + "\"");
    Matches.clear();
    CollectFindMatches(ref->Root ? ref->Root : ref, Keyword, Matches);
    FillGrid();
    QApplication::restoreOverrideCursor();
}

void TFindObjF::FillGrid() {
    for (int c = 0; c < 7; ++c) {
        QString title = QString::fromUtf8(kTitles[c]);
        if (c == SortColumn && c > 0) title += " ▲";
        ObjStringGrid->setHorizontalHeaderItem(c, new QTableWidgetItem(title));
    }
    Rows = SortFindMatches(Matches, SortColumn);
    ObjStringGrid->clearContents();
    // At least one row stays, so an empty result shows a blank line. Rows is empty then, and
    // ClickCell checks against Rows, not against the grid.
    ObjStringGrid->setRowCount(std::max<int>(1, int(Rows.size())));
    for (size_t r = 0; r < Rows.size(); ++r)
        for (int c = 1; c < 7; ++c)
            ObjStringGrid->setItem(int(r), c, new QTableWidgetItem(Q(CellText(Rows[r], c))));
    // clearContents has removed the old mark with its item, so the remembered row is dropped
    // before the mark is set anew.
    IndicatedRow = -1;
    IndicateCurrentRow();
}

void TFindObjF::IndicateCurrentRow() {
    // The old mark is cleared first, also when the reference has gone or is not listed. The row is
    // checked against the grid, which may have fewer rows than when the mark was set.
    if (IndicatedRow >= 1 && IndicatedRow - 1 < ObjStringGrid->rowCount())
        if (QTableWidgetItem* it = ObjStringGrid->item(IndicatedRow - 1, 0)) it->setText("");
    IndicatedRow = -1;
    TObj* ref = RefObj.Get();
    if (!ref) return;
    const auto at = std::find(Rows.begin(), Rows.end(), ref);
    if (at == Rows.end()) return;
    IndicatedRow = int(at - Rows.begin()) + 1;
    ObjStringGrid->setItem(IndicatedRow - 1, 0, new QTableWidgetItem("■"));
    ObjStringGrid->scrollToItem(ObjStringGrid->item(IndicatedRow - 1, 0), QAbstractItemView::EnsureVisible);
}

void TFindObjF::ShowOnBoard(TObj* part, int page) {
    if (!App().IsRunning) return;
    // A page of -1 means that no page holds the part; its parent then keeps the page it shows.
    if (part->Parent && page >= 0) TObj::SetPageNo(part->Parent, page);
    // Each further ancestor turns to a page that holds the child on the way.
    for (TObj* child = part->Parent; child && child->Parent; child = child->Parent) {
        // An ancestor whose current page already holds the child is not turned, so the board
        // changes no more than needed.
        if (TObj::FindPageEntry(child, child->Parent->PageIndex)) continue;
        const int p = RevealPage(child, -1);
        if (p >= 0) TObj::SetPageNo(child->Parent, p);
    }
    BoardHooks().ResetToArrowTool();
    // The root is not made the focus part: for a part without parent the focus is cleared, and
    // FindFocusObj then takes the root in its place.
    SimMain().SetFocusObj(part->Parent ? part : nullptr);
}

void TFindObjF::RevealObj(TObj* part) {
    if (!part) return;
    // Starting one page before the current one makes the current page the first to be tried: with
    // page 2 shown, start is 1 and RevealPage begins at 2. The board stays put if the part is
    // there.
    const int start = part->Parent ? part->Parent->PageIndex - 1 : -1;
    ShowOnBoard(part, RevealPage(part, start));
}

void TFindObjF::ClickCell(int row, int column) {
    if (row == 0) {
        // A second click on the same title sets -1, which SortFindMatches answers with the search
        // order, as it does for column 0.
        SortColumn = column == SortColumn ? -1 : column;
        FillGrid();
        return;
    }
    if (row < 1 || row > int(Rows.size()) || !Rows[size_t(row - 1)]) {
        SetKeyword("");
        return;
    }
    TObj* part = Rows[size_t(row - 1)];
    const std::string cell = column >= 1 && column < 7 ? CellText(part, column) : std::string();
    // Clicking the part that is already the reference starts behind its parent's current page, so
    // repeated clicks walk through the pages that hold it. Another part starts at its first page.
    const int start = part == RefObj.Get() && part->Parent ? part->Parent->PageIndex : -1;
    const int page = RevealPage(part, start);
    if (part != RefObj.Get()) {
        // The reference is set before the focus moves in ShowOnBoard, so a FindFocusObj for this
        // part returns early and does not replace the clicked cell's text as the keyword.
        RefObj = TObjWatch(part);
        IndicateCurrentRow();
    }
    ShowOnBoard(part, page);
    SetKeyword(cell);
}

bool TFindObjF::ControlKey(QObject* control, QKeyEvent* e) {
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (e->key() == Qt::Key_F && (e->modifiers() & Qt::ControlModifier)) {
        hide();
        return true;
    }
    if (enter) {
        FindExecBtnClick();
        return true;
    }
    if (control == ObjStringGrid && e->key() == Qt::Key_Space) {
        ClickCell(ObjStringGrid->currentRow() + 1, ObjStringGrid->currentColumn());
        return true;
    }
    return false;
}

bool TFindObjF::ForwardsKey(QObject* /*control*/, const QKeyEvent& e) {
    return !(e.key() == Qt::Key_F && (e.modifiers() & Qt::ControlModifier));
}

void TFindObjF::showEvent(QShowEvent* e) {
    TInspectorWindow::showEvent(e);
    // A spontaneous show comes from the window system, such as a restored window; position,
    // caption and keyword then stay as they were.
    if (e->spontaneous()) return;
    PlaceNearCursor();
    setWindowTitle(Q("部品検索 - \"" + Keyword + "\""));
    KeywordComboBox->setFocus();
    FindFocusObj();
}

TFindObjF* FindObjF() { return gFindObjF; }

TFindObjF* CreateFindObjF() {
    // The window has no parent widget to delete it, so DestroyFindObjF has to. Further calls
    // return the same window.
    if (!gFindObjF) gFindObjF = new TFindObjF(nullptr);
    UpdateInspectorWatch();
    return gFindObjF;
}

void DestroyFindObjF() {
    delete gFindObjF;
    gFindObjF = nullptr;
    UpdateInspectorWatch();
}
