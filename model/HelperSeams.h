// Calls from the conversion and file helpers into the message-box and progress module.
// Each is a function pointer that does nothing until the module that shows message boxes and the
// progress window installs its functions at start-up (tests install their own).
#pragma once

#include <string>

// Shows a warning box (caption "警告") with the text.
extern void (*HelperShowWarningBox)(const std::string& text);
// True while a progress session is open.
extern bool (*HelperIsProgressShown)();
// Reports progress (text, percent); returns true when the user asked to cancel.
extern bool (*HelperShowProgress)(const std::string& text, int percent);
