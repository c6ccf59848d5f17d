// The board controller's tool dialogs and commands (TQVExeDM members declared in QVExe.h): the
// panel of the current tool, ink and page image turned into parts, the page and page-add panels,
// the board dialog and new parts of a chosen kind.
#pragma once

#include <string>

class TObj;

// A new part joins the running program: activated, shown on its parent's page, in view.
void JoinRun(TObj* part);
// A new text part in parent that takes the look of the newest text part on parent's current
// page (else on the page before): a copy of it without children and with its script (clearScript)
// or its text emptied unless blank (fromTemplate set), or a plain "Text" part. Its script is
// not compiled here: the caller builds it (ScriptEngine().BuildObj). Null when the name is refused.
TObj* NewTextPartIn(TObj* parent, bool& fromTemplate, bool clearScript);
