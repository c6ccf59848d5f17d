// Keyboard shortcuts of the board.
#include "board/QVExe.h"
#include "shell/CommandQueue.h"
#include "model/Host.h"

bool TQVExeDM::HandleKeyChar(char16_t& ch, int /*source*/) {
    if (!App().BoardMode) return false;
    switch (ch) {
    case 19: // Ctrl+S: save through the main window's queue
        MainForm().PostCommand(mcSave, nullptr, 0);
        ch = 0;
        return true;
    default:
        return false;
    }
}
