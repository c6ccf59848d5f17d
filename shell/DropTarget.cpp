// The main window as a drop target: dropped files, links and pictures.
#include "shell/MainForRun.h"

void TMainForRunF::AcceptDroppedFiles(const std::vector<std::string>&, QWidget*) {}
