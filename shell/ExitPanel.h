// The board's exit question: save and end, end without saving, or cancel.
#pragma once

class QWidget;

// -1 cancel, 0 end without saving, 1 save and end. canSave false (a board program that cannot
// save) offers only ending without saving and cancel.
int ShowExitPanel(QWidget* parent, bool canSave);

// Replaces the panel (tests); null restores the real one.
using TExitPanelFn = int (*)(QWidget* parent, bool canSave);
void SetExitPanel(TExitPanelFn fn);
