// The one-line input dialog of the helper module.
#pragma once

#include <string>

// Modal one-line input at the cursor. mode 0 asks for a page name, 1 for a part name (the
// result is cleaned by ValidateObjName with its warning), any other value for a value.
// Returns the entered text, or the initial text when cancelled.
std::string InputTextDialog(const std::string& caption, const std::string& initialText, int mode);

// The prompt shown for a mode.
std::string InputPromptForMode(int mode);
