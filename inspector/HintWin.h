// Hint window (THintWinF, caption "ヒント"): a floating, translucent tool window that shows the
// program's hints in a read-only memo in place of the pop-up hints. The main form writes the
// text; the window shows it, hides itself when minimised (hints then go off) and hands typed keys
// back to the main form. One instance (HintWinF()).
#pragma once

#include <string>

#include "inspector/InspectorWindow.h"

class QPlainTextEdit;

class THintWinF : public TInspectorWindow {
public:
    explicit THintWinF(QWidget* owner = nullptr);

    // The popup item and Ctrl+F1: hint mode 5 when hints were off, then shown in its normal state.
    void ShowFromMenu();
    void SetText(const std::string& text);
    // The editors' character height: the memo takes it + 2 pixels.
    void SetEditorFontSize(int size);

    QPlainTextEdit* Memo = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Minimised();
    bool Placed = false;
};

THintWinF& HintWinF();
// Whether the window exists and is shown (it is made on first use); the window when made.
bool HintWinShown();
THintWinF* HintWinMade();
