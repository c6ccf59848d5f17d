// Part search window (TFindObjF, "部品検索"): finds the parts of the document whose texts hold a
// keyword, lists them in a grid that sorts by any column, and reveals a listed part on the
// board (its ancestors turned to pages that hold it, the part made the focus part). The keyword
// follows the run's focus part. One instance for the run (FindObjF()).
#pragma once

#include <string>
#include <vector>

#include "inspector/InspectorWindow.h"
#include "model/ObjHooks.h"

class QComboBox;
class QPushButton;
class QTableWidget;
class TObj;

// The text a keyword is looked for in (lower case): @T text, name, kind, memo, script and the
// parent's name ("/" for the root).
std::string FindSearchText(TObj* part);
// The parts of part's tree (the part before its children, children in stored order) whose search
// text holds the keyword (any case); an empty keyword takes every part.
void CollectFindMatches(TObj* part, const std::string& keyword, std::vector<TObj*>& out);
// The matches in the order of a grid sorted by column 1..6 (0 or -1: search order): by the
// column's text with the search index behind it, any case; empty texts last in search order.
std::vector<TObj*> SortFindMatches(const std::vector<TObj*>& matches, int column);
// The page of part's parent to show it on: the first page holding the part after start, else the
// first at all; a part without parent its own page; -1 when no page holds it.
int RevealPage(TObj* part, int start);

class TFindObjF : public TInspectorWindow {
public:
    explicit TFindObjF(QWidget* owner = nullptr);

    // The focus part (or the run's root) becomes the reference part and the keyword.
    void FindFocusObj();
    // A part that goes leaves both lists with its descendants; a reference inside it falls back
    // to the run's root.
    void OnObjDeleted(TObj* part, TObj* replacement);
    // Shows the part on the board and makes it the focus part (from the part information window).
    void RevealObj(TObj* part);
    void FindExecBtnClick();
    void FillGrid();
    void IndicateCurrentRow();
    void SetKeyword(const std::string& text);
    // A click on a cell of a grid row (row 1 is the first part), or on a column title (row 0).
    void ClickCell(int row, int column);
    TObj* Reference() const { return RefObj.Get(); }

    QComboBox* KeywordComboBox = nullptr;
    QPushButton* FindExecBtn = nullptr;
    QTableWidget* ObjStringGrid = nullptr;
    std::vector<TObj*> Matches; // search order
    std::vector<TObj*> Rows;    // display order; null for a removed part
    int SortColumn = 0;
    std::string Keyword;

protected:
    bool ControlKey(QObject* control, QKeyEvent* e) override;
    bool ForwardsKey(QObject* control, const QKeyEvent& e) override;
    void showEvent(QShowEvent* e) override;

private:
    void ShowOnBoard(TObj* part, int page);
    TObjWatch RefObj;
    int IndicatedRow = -1;
};

TFindObjF* FindObjF();
TFindObjF* CreateFindObjF();
void DestroyFindObjF();
