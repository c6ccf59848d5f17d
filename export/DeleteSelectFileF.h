// The clean-up dialog of a folder of HTML exports (TDeleteSelectFileF): the checked exports are
// deleted with their export folders.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QPushButton;
class QLabel;

// One export of a folder as the list shows it.
struct THtmlExportItem {
    std::string FileName;
    std::string Text; // date text + " " + file name
};

// The exports of a folder (ending with "/"): HTML files whose export folder exists (a real
// folder, not a link), newest first.
std::vector<THtmlExportItem> ListHtmlExports(const std::string& folderPath);
// Deletes each export: the HTML file, then the files of its export folder that the export wrote
// (those its list names; in an older export's folder without a list, the names an export
// writes), the list and the folder when nothing else is left in it. Files the user put there
// stay, a folder that is a link is never entered, and the folder of an HTML file that could not
// be deleted stays. Returns what could not be deleted (paths; an older export's subfolders are
// among them). remove deletes one file or empty folder (tests fail it).
using THtmlRemove = std::function<bool(const std::string& path)>;
std::vector<std::string> DeleteHtmlExports(const std::string& folderPath, const std::vector<std::string>& fileNames,
                                           const THtmlRemove& remove = {});

class TDeleteSelectFileF : public QDialog {
    Q_OBJECT
  public:
    explicit TDeleteSelectFileF(QWidget* parent = nullptr);

    std::string FolderPath;
    THtmlRemove Remove; // null: delete from the disk
    bool Cancelled = false;
    bool ListBuilt = false;

    void FormShow();
    void FormActivate();
    void SelectAllBtnClick();
    void OKButtonClick();
    void CancelButtonClick();
    // Checks or unchecks the item at row.
    void SetChecked(int row, bool on);
    int ItemCount() const;
    std::string ItemText(int row) const;

    QLabel* Label1;
    QListWidget* FileCheckListBox;
    QPushButton *SelectAllBtn, *OKButton, *CancelButton;

  protected:
    void showEvent(QShowEvent* e) override;
    bool event(QEvent* e) override;

  private:
    std::vector<THtmlExportItem> Items;
};

// The dialog of the run on folderPath, shown modally. False when the user cancelled.
bool ShowDeleteSelectFile(const std::string& folderPath);
TDeleteSelectFileF* DeleteSelectFileF();
// Tests answer the dialog in place of the user (null restores the modal dialog).
#include <functional>
void SetDeleteSelectFileAnswer(std::function<void(TDeleteSelectFileF&)> answer);
