/*
 * Asks for a file name through a replaceable function pointer, which starts out as the Qt dialog.
 * AskFileName passes the request to that function. QtFileDialog turns the filter string into Qt
 * name filters with DialogFilterEntries, runs the dialog modally and returns the first selected
 * path, or an empty string when none was accepted.
 */
#include "platform/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace {

QString Q(const std::string& s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

std::vector<std::string> SplitBar(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    // Empty pieces are kept so that pairs stay aligned: "a||b" gives "a", "" and "b", and an empty
    // string gives one empty piece.
    while (start <= s.size()) {
        const size_t bar = s.find('|', start);
        if (bar == std::string::npos) {
            out.push_back(s.substr(start));
            break;
        }
        out.push_back(s.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

std::string QtFileDialog(QWidget* parent, const TFileDialogRequest& r) {
    QString dir = Q(r.InitialDir);
    QString name = Q(r.FileName);
    QFileDialog dlg(parent, Q(r.Title), dir);
    dlg.setAcceptMode(r.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(r.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    QStringList filters;
    for (const std::string& e : DialogFilterEntries(r.Filter)) filters << Q(e);
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // FilterIndex counts from 1; a value outside the list, such as 0 or 5 for three filters,
        // selects the first.
        const int index = r.FilterIndex >= 1 && r.FilterIndex <= filters.size() ? r.FilterIndex - 1 : 0;
        dlg.selectNameFilter(filters[index]);
    }
    std::string ext = r.DefaultExt;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    if (!ext.empty()) dlg.setDefaultSuffix(Q(ext));
    if (!name.isEmpty()) dlg.selectFile(name);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().first().toStdString();
}

TFileDialogFn gDialog = &QtFileDialog;

} // namespace

std::vector<std::string> DialogFilterEntries(const std::string& filter) {
    std::vector<std::string> parts = SplitBar(filter);
    std::vector<std::string> out;
    // Steps over pairs of description and patterns; a last description without a partner is left
    // out.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        const std::string& desc = parts[i];
        std::string patterns;
        // "*.jpg;*.jpeg" becomes "*.jpg *.jpeg", with the separator Qt expects.
        for (char c : parts[i + 1]) patterns += c == ';' ? ' ' : c;
        if (patterns.find_first_not_of(' ') == std::string::npos) continue;
        // The description usually repeats the patterns in brackets already; Qt reads the last
        // bracketed group, so the real patterns are appended in their own.
        out.push_back((desc.empty() ? patterns : desc) + " (" + patterns + ")");
    }
    return out;
}

std::string AskFileName(QWidget* parent, const TFileDialogRequest& request) {
    return gDialog(parent, request);
}

void SetFileDialog(TFileDialogFn fn) {
    gDialog = fn ? fn : &QtFileDialog;
}
