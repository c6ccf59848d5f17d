// Open and save dialogs for file names, with filters written as "description|patterns|..." pairs
// (patterns separated by ";") and a default extension added to names typed without one.
#pragma once

#include <string>
#include <vector>

class QWidget;

struct TFileDialogRequest {
    bool Save = false;
    std::string Title;
    std::string Filter;   // "JPEG (*.jpeg)|*.jpeg|All (*.*)|*.*"
    int FilterIndex = 1;  // 1 = the first entry
    std::string DefaultExt; // ".jpeg" or "jpeg"; empty: none
    std::string InitialDir;
    std::string FileName; // proposed name (a bare name or a full path)
};

// The filter entries in the dialog's form: "description (patterns)" with the patterns
// separated by blanks. Entries without a pattern are dropped.
std::vector<std::string> DialogFilterEntries(const std::string& filter);

// Shows the dialog modally over parent; the chosen path, or empty when cancelled.
using TFileDialogFn = std::string (*)(QWidget* parent, const TFileDialogRequest& request);
std::string AskFileName(QWidget* parent, const TFileDialogRequest& request);
// Replaces the dialog (tests); null restores the real one.
void SetFileDialog(TFileDialogFn fn);
