// The main window's open, save-as, documents-folder and help commands.
#include "shell/MainForRun.h"

void TMainForRunF::OpenFileCommand(bool) {}
std::string TMainForRunF::SaveDocumentAs(int, TObj*) { return {}; }
void TMainForRunF::OpenDocumentsFolder() {}
void TMainForRunF::ShowHelpFile() {}
void TMainForRunF::DropCallback(const std::string&, const std::string&, const QImage*, int) {}
