// The board's popup menu: editing, copy and paste, the views and windows of the board, the tool
// buttons, the pages of the part under work, and the layer, transparency, rotation and
// magnification of that part. The menu is built once; its states, and the page items, are set
// each time it opens.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QString;
class TObj;
class TQVExeDM;

// The cursor in client pixels of the main window (the last pointer position without one).
void CursorInClient(TQVExeDM& dm, int& x, int& y);

// The columns of the page items: [first, last) indices for count items with columns of length
// a; an item whose running number e has e mod a = a - 1 starts a new column. At most 4a items
// are listed; a column length below 1 lists none.
std::vector<std::pair<int, int>> PageColumns(int count, int a);

// An item's caption and the shortcut shown beside it (the item text holds both, tab apart; the
// menu only shows the shortcut, the board's keys do the work).
QString PopupCaption(const QAction* item);
QString PopupShortcut(const QAction* item);

class TBoardPopup {
  public:
    explicit TBoardPopup(TQVExeDM& dm);
    ~TBoardPopup();
    TBoardPopup(const TBoardPopup&) = delete;
    TBoardPopup& operator=(const TBoardPopup&) = delete;

    QMenu& Menu() { return *Root; }
    // An item by its name ("CopyMItem"); a submenu's item is its menu action. Null: no such item.
    QAction* Item(const std::string& name) const;
    QMenu* Submenu(const std::string& name) const;
    // What the menu's items act on: the run-time focus part, else the popup's target, else the
    // board; a part outside the board counts as the board.
    TObj* WorkPart() const;
    // Sets the items' states when the menu opens; screenHeight gives the page column length
    // (screenHeight / 20).
    void UpdateStates(int screenHeight);
    // The page items built on opening: the items themselves, and the column submenus they were
    // put in when there are several columns (empty otherwise).
    const std::vector<QAction*>& PageItems() const { return FPageItems; }
    const std::vector<QMenu*>& PageGroups() const { return FPageGroups; }

  private:
    void Build();
    QAction* Add(QMenu* menu, const char* name, const char* caption, const char* shortcut, const std::string& hint);
    QMenu* AddMenu(QMenu* menu, const char* name, const char* caption);
    static void SetCaption(QAction* item, const QString& caption);
    static void SetShortcutText(QAction* item, const QString& shortcut);
    void RebuildPageItems(TObj* part, int screenHeight);

    TQVExeDM& Dm;
    std::unique_ptr<QMenu> Root;
    std::map<std::string, QAction*> Items;
    std::map<std::string, QMenu*> Menus;
    std::vector<QAction*> FPageItems;
    std::vector<QMenu*> FPageGroups;
};
