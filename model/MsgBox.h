// The helper module's message boxes ("エラー", "情報", "警告", "確認") and the placement of forms
// at the mouse cursor.
#pragma once

#include "model/Host.h"

#include <string>

void ShowErrorBox(const std::string& text);
void ShowInfoBox(const std::string& text);
void ShowWarningBox(const std::string& text);
bool ConfirmOkCancel(const std::string& text); // true when OK was chosen
bool ShowConfirmBox(const std::string& text);  // always true
bool AskYesNo(const std::string& text);        // true when Yes was chosen
bool AskYesCancel(const std::string& text);    // true when Yes was chosen
int AskYesNoAll(const std::string& text);      // mrYes, mrNo, mrNoToAll or mrYesToAll

// The shared procedure of the boxes: hides a visible progress window for the box's lifetime,
// places the box at the cursor inside the main form, returns the modal result.
int ShowMessageBox(TMsgDlgType type, const std::string& text, unsigned buttons);

// Top-left corner for a form of the given size centred on the cursor: kept 8 pixels inside the
// main form (insideMainForm) or inside the work area. A minimised main form, or one parked
// beyond the work area, centres the form on the work area.
TPoint NearCursorPos(int width, int height, bool insideMainForm);
// The same for a cursor moved by (dx, dy), always inside the work area.
TPoint AtCursorPos(int width, int height, int dx, int dy);

void PlaceNearCursor(TForm* form, bool insideMainForm);
void PlaceAtCursor(TForm* form, int dx, int dy);
