/*
 * Fills a request for the host's input dialog, waits for the answer and picks the entered or the
 * initial text.
 */
#include "model/InputDlg.h"

#include "model/Host.h"
#include "model/Convert.h"

std::string InputPromptForMode(int mode) {
    switch (mode) {
    case 0:
        return "新しいﾍﾟｰｼﾞ名を入力してｴﾝﾀｰｷｰを押して下さい。";
    case 1:
        return "新しい部品名を入力してｴﾝﾀｰｷｰを押して下さい。";
    default:
        return "新しい値を入力してｴﾝﾀｰｷｰを押して下さい。";
    }
}

std::string InputTextDialog(const std::string& caption, const std::string& initialText, int mode) {
    TDialogHost& host = DialogHost();
    const TPoint cursor = host.CursorPos();
    TInputDlgRequest req;
    req.caption = caption;
    req.prompt = InputPromptForMode(mode);
    req.initialText = initialText;
    // Centred horizontally on the cursor, its top at the cursor.
    req.place = [cursor](int width, int) { return TPoint{cursor.x - width / 2, cursor.y}; };
    std::string value;
    // When the dialog returns false, whatever it left in value is ignored.
    std::string result = host.InputDialog(req, value) ? value : initialText;
    // The initial text of a cancelled dialog passes through this check as well.
    if (mode == 1) result = ValidateObjName(result, true);
    return result;
}
