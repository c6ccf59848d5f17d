// The board controller's tool dialogs and commands (TQVExeDM members declared in QVExe.h): the
// panel of the current tool, ink and page image turned into parts, the page and page-add panels,
// the board dialog and new parts of a chosen kind.
#pragma once

// Installs the page-add panel as the pointer's link (next page on the last page).
void InstallToolDialogs();
