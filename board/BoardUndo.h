// One-level undo of the board's drawing layer and of the page image that edit mode draws into,
// clearing the layer; installs the pointer's and the keys' undo links.
#pragma once

void InstallBoardUndo();
