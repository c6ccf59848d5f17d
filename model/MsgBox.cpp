#include "model/MsgBox.h"

#include "model/Progress.h"
#include "model/Host.h"

#include <algorithm>

int ShowMessageBox(TMsgDlgType type, const std::string& text, unsigned buttons) {
    TDialogHost& host = DialogHost();
    // Hide a visible progress window for the box's lifetime. A session whose window has not
    // appeared yet stays hidden: short operations never show it.
    TProgressView* progress = host.ProgressForm();
    const bool shown = IsProgressShown() && progress && progress->IsVisible();
    if (shown) progress->HideForm();
    ProcessMessagesGuarded();
    host.RestoreScreenCursor();

    TMessageDlgRequest req;
    req.type = type;
    req.caption = MsgDlgCaption(type);
    req.text = text;
    req.buttons = buttons;
    req.place = [](int w, int h) { return NearCursorPos(w, h, true); };
    req.onActivate = [](void* window) { SimMain().FormActivate(window); };
    const int result = host.ShowMessage(req);

    // The cancel button keeps its state: a cancel request made before the box still stands.
    if (shown) progress->ShowForm();
    return result;
}

void ShowErrorBox(const std::string& text) {
    ShowMessageBox(TMsgDlgType::Error, text, mbOK);
}
void ShowInfoBox(const std::string& text) {
    ShowMessageBox(TMsgDlgType::Information, text, mbOK);
}
void ShowWarningBox(const std::string& text) {
    ShowMessageBox(TMsgDlgType::Warning, text, mbOK);
}

bool ConfirmOkCancel(const std::string& text) {
    return ShowMessageBox(TMsgDlgType::Confirmation, text, mbOK | mbCancel) == mrOk;
}

bool ShowConfirmBox(const std::string& text) {
    ShowMessageBox(TMsgDlgType::Confirmation, text, mbOK);
    return true;
}

bool AskYesNo(const std::string& text) {
    return ShowMessageBox(TMsgDlgType::Confirmation, text, mbYes | mbNo) == mrYes;
}

bool AskYesCancel(const std::string& text) {
    return ShowMessageBox(TMsgDlgType::Confirmation, text, mbYes | mbCancel) == mrYes;
}

int AskYesNoAll(const std::string& text) {
    return ShowMessageBox(TMsgDlgType::Confirmation, text, mbYes | mbNo | mbNoToAll | mbYesToAll);
}

// Keeps p 8 pixels inside the work area; the right and bottom limits are applied last and win.
static TPoint KeepInWorkArea(TPoint p, int width, int height, const TScreenRect& wa) {
    p.x = std::max(p.x, wa.left + 8);
    p.y = std::max(p.y, wa.top + 8);
    if (p.x + width > wa.left + wa.width - 8) p.x = wa.left + wa.width - 8 - width;
    if (p.y + height > wa.top + wa.height - 8) p.y = wa.top + wa.height - 8 - height;
    return p;
}

TPoint NearCursorPos(int width, int height, bool insideMainForm) {
    TDialogHost& host = DialogHost();
    const TPoint c = host.CursorPos();
    TPoint p{c.x - width / 2, c.y - height / 2};
    const TScreenRect wa = host.WorkArea();
    const TMainFormGeometry mf = host.MainFormGeometry();
    // Without a main form there is nothing to keep inside but the work area.
    if (!insideMainForm || !mf.exists) return KeepInWorkArea(p, width, height, wa);

    int left = mf.bounds.left;
    if (mf.maximised) left = 0;
    if (mf.minimised) left = -1;
    if (App().ParkedLeft != -30000) left = App().ParkedLeft;
    if (left < 0 || left > wa.width)
        return {wa.left + wa.width / 2 - width / 2, wa.top + wa.height / 2 - height / 2};

    const int top = mf.bounds.top, w = mf.bounds.width, h = mf.bounds.height;
    // The left and top limits are applied last and win.
    if (p.x + width > left + w - 8) p.x = left + w - width - 8;
    if (p.y + height > top + h - 8) p.y = top + h - height - 8;
    if (p.x < left + 8) p.x = left + 8;
    if (p.y < top + 8) p.y = top + 8;
    return p;
}

TPoint AtCursorPos(int width, int height, int dx, int dy) {
    TDialogHost& host = DialogHost();
    const TPoint c = host.CursorPos();
    return KeepInWorkArea({c.x + dx - width / 2, c.y + dy - height / 2}, width, height, host.WorkArea());
}

void PlaceNearCursor(TForm* form, bool insideMainForm) {
    TDialogHost& host = DialogHost();
    const TSize s = host.FormSize(form);
    const TPoint p = NearCursorPos(s.width, s.height, insideMainForm);
    host.MoveForm(form, p.x, p.y);
}

void PlaceAtCursor(TForm* form, int dx, int dy) {
    TDialogHost& host = DialogHost();
    const TSize s = host.FormSize(form);
    const TPoint p = AtCursorPos(s.width, s.height, dx, dy);
    host.MoveForm(form, p.x, p.y);
}
