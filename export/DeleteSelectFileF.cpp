// The clean-up dialog of a folder of HTML exports.
#include "export/HtmlSettings.h"
#include "export/DeleteSelectFileF.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>

#include "export/HtmlExport.h"
#include "export/HtmlIndex.h"
#include "model/FileUtil.h"
#include "model/MsgBox.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::function<void(TDeleteSelectFileF&)>& Answer() {
    static std::function<void(TDeleteSelectFileF&)> answer;
    return answer;
}

// Owns the one form, which ShowDeleteSelectFile reuses from run to run; it is null before the
// first run and after the reset on quitting.
std::unique_ptr<TDeleteSelectFileF>& Instance() {
    static std::unique_ptr<TDeleteSelectFileF> form;
    return form;
}

// The button's caption doubles as its state: SelectAllBtnClick compares against this text to
// decide what the next click does.
const char* const kSelectAll = "全て選択";
const char* const kUnselectAll = "全て選択解除";

} // namespace

// A folder that cannot be opened sets ec at once, so the loop never runs and the list comes back
// empty.
std::vector<THtmlExportItem> ListHtmlExports(const std::string& folderPath) {
    std::vector<THtmlExportItem> items;
    std::error_code ec;
    for (fs::directory_iterator it(folderPath, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path p = it->path();
        // The extension is compared in lower case, so "A.HTML" counts too.
        if (HtmlLower(p.extension().string()) != ".html" || !it->is_regular_file(ec)) continue;
        // The export folder itself, not a link to another folder.
        if (!fs::is_directory(fs::symlink_status(fs::path(folderPath) / (p.stem().string() + "_"), ec))) continue;
        struct stat st {};
        // A file whose status cannot be read is still listed, with the date text of time 0.
        const std::string date = IndexDateText(::stat(p.c_str(), &st) == 0 ? st.st_mtime : 0);
        items.push_back({p.filename().string(), date + " " + p.filename().string()});
    }
    // Text starts with the date, so one descending string comparison orders by date text first and
    // then by name: with equal dates "b.html" comes before "a.html".
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.Text > b.Text; });
    return items;
}

std::vector<std::string> DeleteHtmlExports(const std::string& folderPath, const std::vector<std::string>& fileNames,
                                           const THtmlRemove& removeFn) {
    // An empty removeFn means the disk. fs::remove returns false for a path that does not exist,
    // so that would count as a failure; the existence check below keeps files that are already
    // gone out of the result.
    const THtmlRemove remove = removeFn ? removeFn : [](const std::string& p) {
        std::error_code ec;
        return fs::remove(p, ec) && !ec;
    };
    std::vector<std::string> failed;
    for (const std::string& name : fileNames) {
        // Only names of this folder: a name that would leave it is not touched.
        if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") continue;
        const fs::path html = fs::path(folderPath) / name;
        std::error_code ec;
        // symlink_status looks at the entry itself, so a dangling link still counts as present. A
        // missing page is skipped without a report, and its folder is left alone.
        if (!fs::exists(fs::symlink_status(html, ec))) continue;
        if (!remove(html.string())) {
            // The export stays whole: its folder is kept with it.
            failed.push_back(html.string());
            continue;
        }
        // The folder is named after the page without its extension: "trip.html" belongs to
        // "trip_".
        const fs::path folder = fs::path(folderPath) / (html.stem().string() + "_");
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        // Only what the export wrote goes: the files its list names, or for an older export
        // without a list the files of the names an export writes. Files the user put into the
        // folder stay, and the folder with them.
        const std::vector<std::string> listed = ReadHtmlExportList(folder.string());
        // A list file that yields no names still counts as a list. Nothing is then judged by its
        // name, and the other entries stay.
        const bool hasList = !listed.empty() || fs::exists(fs::symlink_status(folder / kHtmlExportListName, ec));
        // Two separate results: emptied tells whether the folder itself may go, oursGone whether
        // the list may. A user's file clears only emptied, so the list is still removed; a failed
        // deletion clears both.
        bool emptied = true, oursGone = true;
        std::vector<std::string> entries;
        // The names are collected before anything is deleted, because whether a running directory
        // iterator sees changes to its folder is unspecified.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            entries.push_back(it->path().filename().string());
        for (const std::string& entry : entries) {
            // The list is kept until the loop is over: if a file cannot be deleted, the list still
            // names it, and a later export to the same page can recognise it as its own.
            if (entry == kHtmlExportListName) continue;
            const fs::path path = folder / entry;
            std::error_code e2;
            const fs::file_status st = fs::symlink_status(path, e2);
            // Without a list, in the folder of "trip.html", "12-3.jpg" and "trip.jpeg" count as
            // the export's and "notes.txt" does not.
            const bool ours = hasList ? std::find(listed.begin(), listed.end(), entry) != listed.end()
                                      : IsHtmlExportFileName(entry, html.stem().string());
            // The name alone is not enough: a link or a subfolder under a listed name is not a
            // regular file and stays.
            if (!ours || !fs::is_regular_file(st)) {
                // An older export's subfolder is reported as before; everything else just stays.
                if (!hasList && fs::is_directory(st) && entry[0] != '.') failed.push_back(path.string());
                emptied = false;
                continue;
            }
            if (!remove(path.string())) {
                failed.push_back(path.string());
                emptied = oursGone = false;
            }
        }
        // The list goes with the last of the files it names.
        if (hasList && oursGone && !remove((folder / kHtmlExportListName).string())) {
            failed.push_back((folder / kHtmlExportListName).string());
            emptied = false;
        }
        // The default remover deletes only an empty folder, so a file that arrived after the names
        // were collected makes this fail and be reported instead of being lost.
        if (emptied && !remove(folder.string())) failed.push_back(folder.string());
    }
    return failed;
}

TDeleteSelectFileF::TDeleteSelectFileF(QWidget* parent) : QDialog(parent) {
    // CustomizeWindowHint with only the title hint leaves out the close button, but Escape still
    // rejects the dialog.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    setModal(true);
    auto* v = new QVBoxLayout(this);
    Label1 = new QLabel(QString::fromUtf8("ﾁｪｯｸしたﾌｧｲﾙと対応するﾌｫﾙﾀﾞを一括削除します。"));
    FileCheckListBox = new QListWidget;
    FileCheckListBox->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FileCheckListBox->setMinimumSize(420, 240);
    SelectAllBtn = new QPushButton(QString::fromUtf8(kSelectAll));
    OKButton = new QPushButton("OK");
    CancelButton = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"));
    v->addWidget(Label1);
    v->addWidget(FileCheckListBox);
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {SelectAllBtn, OKButton, CancelButton}) row->addWidget(b);
    v->addLayout(row);
    connect(SelectAllBtn, &QPushButton::clicked, this, [this] { SelectAllBtnClick(); });
    connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // A click on selected items turns their check marks over together.
    connect(FileCheckListBox, &QListWidget::itemClicked, this, [this](QListWidgetItem* clicked) {
        const auto selected = FileCheckListBox->selectedItems();
        if (selected.size() < 2) return;
        // The other rows take over the clicked row's state instead of each being flipped, so a
        // selection with mixed marks ends up uniform.
        const Qt::CheckState s = clicked->checkState();
        for (QListWidgetItem* i : selected)
            if (i != clicked) i->setCheckState(s);
    });
}

void TDeleteSelectFileF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    PlaceNearCursor(this, false);
}

// Activation fills the list, so the folder is read when the window comes up and not in FormShow.
bool TDeleteSelectFileF::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QDialog::event(e);
}

// Clears what the previous run left in the reused form. FolderPath must be set before, since the
// title shows it.
void TDeleteSelectFileF::FormShow() {
    ListBuilt = false;
    Cancelled = false;
    FileCheckListBox->clear();
    Items.clear();
    SelectAllBtn->setText(QString::fromUtf8(kSelectAll));
    setWindowTitle(Q("HTMLﾌｧｲﾙ削除 - (" + StripProfilePath(FolderPath) + "*.html)"));
}

void TDeleteSelectFileF::FormActivate() {
    // Activation comes again whenever the user returns to the window; without this guard the rows
    // would be appended a second time.
    if (ListBuilt) return;
    ListBuilt = true;
    // Items and the rows are filled in the same order, and OKButtonClick relies on that to get
    // from a row to its file name.
    Items = ListHtmlExports(FolderPath);
    for (const auto& it : Items) {
        auto* item = new QListWidgetItem(Q(it.Text), FileCheckListBox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws a check box only for an item that has a check state, so even the unchecked
        // state must be set.
        item->setCheckState(Qt::Unchecked);
    }
}

int TDeleteSelectFileF::ItemCount() const { return FileCheckListBox->count(); }
// row must lie between 0 and ItemCount() - 1; QListWidget returns null for other rows. The same
// holds for SetChecked.
std::string TDeleteSelectFileF::ItemText(int row) const { return FileCheckListBox->item(row)->text().toStdString(); }
void TDeleteSelectFileF::SetChecked(int row, bool on) {
    FileCheckListBox->item(row)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

void TDeleteSelectFileF::SelectAllBtnClick() {
    // Only the caption decides, not the current marks: rows checked by hand leave it as it is, so
    // the first click still checks everything.
    const bool all = SelectAllBtn->text() == QString::fromUtf8(kSelectAll);
    SelectAllBtn->setText(QString::fromUtf8(all ? kUnselectAll : kSelectAll));
    for (int i = 0; i < ItemCount(); ++i) SetChecked(i, all);
}

void TDeleteSelectFileF::OKButtonClick() {
    std::vector<std::string> names;
    for (int i = 0; i < ItemCount(); ++i)
        if (FileCheckListBox->item(i)->checkState() == Qt::Checked && size_t(i) < Items.size())
            names.push_back(Items[size_t(i)].FileName);
    // With nothing checked the question is still asked, with the count 0. Declining leaves the
    // dialog open with its marks.
    if (!AskYesCancel("選択した " + std::to_string(names.size()) + "個のHTMLﾌｧｲﾙと対応するﾌｫﾙﾀﾞを削除してよろしいですか？"))
        return;
    const std::vector<std::string> failed = DeleteHtmlExports(FolderPath, names, Remove);
    if (!failed.empty()) {
        std::string text = "次のﾌｧｲﾙまたはﾌｫﾙﾀﾞを削除出来ませんでした。\r";
        for (const auto& f : failed) text += "\r" + f;
        ShowErrorBox(text);
    }
    // The dialog is accepted even after failures, which the message has already listed.
    accept();
}

void TDeleteSelectFileF::CancelButtonClick() {
    Cancelled = true;
    reject();
}

void SetDeleteSelectFileAnswer(std::function<void(TDeleteSelectFileF&)> answer) { Answer() = std::move(answer); }

TDeleteSelectFileF* DeleteSelectFileF() { return Instance().get(); }

bool ShowDeleteSelectFile(const std::string& folderPath) {
    auto& form = Instance();
    if (!form) {
        form = std::make_unique<TDeleteSelectFileF>();
        // A widget must not outlive the application object, and the static owner would otherwise
        // be destroyed only after main has ended.
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { Instance().reset(); });
    }
    form->FolderPath = folderPath;
    form->FormShow();
    HoldRunForDialog(true);
    int r;
    if (Answer()) {
        // exec() resets the result itself, but this path does not call it: an Accepted from an
        // earlier run would survive an answer that presses no button.
        form->setResult(QDialog::Rejected);
        // The window is never shown here, so no activation arrives and the list has to be built by
        // hand.
        form->FormActivate();
        Answer()(*form);
        r = form->result();
    } else {
        r = form->exec();
    }
    HoldRunForDialog(false);
    // Escape rejects the dialog without passing through CancelButtonClick, so the flag is also
    // derived from the result.
    if (r != QDialog::Accepted) form->Cancelled = true;
    return !form->Cancelled;
}
