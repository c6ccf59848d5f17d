// The program's own hint pop-up: which hints the hint mode lets through, the cut of a hint at
// its first blank line, the line layout (wrapped at 320 pixels), the placement that keeps the
// pop-up off the cursor, and the hint manager that shows it after the mouse rests on a control
// or a part (in place of the toolkit's tooltips).
#pragma once

#include <QEvent>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "model/VFile.h" // TRect

class TMainForRunF;

// Width of the hint's wrap and the pause before a hint shows, in pixels and milliseconds.
constexpr int kHintMaxWidth = 320;
constexpr int kHintPauseMs = 300;
// While a hint is up or was just left for another control, the next one comes after this.
constexpr int kHintShortPauseMs = 350;
constexpr int kHintHidePauseMs = 60000;

// What the hint mode shows of a hint: 0 nothing, 1 the memo of a part hint only, 2 the whole
// hint. Part hints begin with "【"; modes 0-2 show only part hints, modes from 3 all hints, and
// the mode modulo 3 picks the part hint's form. A memo-only hint needs a memo: a line feed that
// is not its last character.
int HintFormFor(int mode, const std::string& hint);
// The hint without trailing blanks, cut before its first blank line (a line break, a line feed
// or backslash + "n", that follows a line without any character above blank).
std::string CutHintText(const std::string& hint);
// The text after the first line feed (the memo of a part hint); the text itself without one.
std::string HintMemo(const std::string& text);

// The hint's lines: a line feed or backslash + "n" breaks the line, a TAB counts as a blank and a
// line that would pass maxWidth pixels breaks before the character that passes it. Widest: the
// widest line.
struct THintLines {
    std::vector<std::string> Lines;
    int Widest = 0;
};
using THintMeasure = std::function<int(const std::string&)>;
THintLines LayoutHintText(const std::string& text, const THintMeasure& width, int maxWidth = kHintMaxWidth);
// The pop-up's rectangle relative to the hint position: (8, 2) to (widest + 16, (font size + 2)
// x lines + 6).
TRect HintBaseRect(const THintLines& lines, int fontSize);
// Keeps the pop-up off the cursor: rect placed at (anchor.x, anchor.y + 28) and kept inside the
// work area would cover the cursor: then it ends 8 pixels left of the hint position.
TRect PlaceHintRect(const TRect& rect, QPoint anchor, QSize work);
// The pop-up on the screen: the placed rectangle at the hint position, kept inside the work area.
QRect HintScreenRect(const TRect& placed, QPoint anchor, const QRect& work);
// Line k of the text starts at (4, (font size + 2) x k + 4).
inline int HintLineTop(int k, int fontSize) {
    return (fontSize + 2) * k + 4;
}

class TMyHintWindow : public QWidget {
  public:
    explicit TMyHintWindow(TMainForRunF* form);
    ~TMyHintWindow() override;

    // The pop-up's rectangle for a hint (empty: nothing to show). Takes the cursor as Anchor.
    TRect CalcHintRect(int maxWidth, const std::string& hint);
    // Whether an event hides the pop-up (pos: the cursor for mouse events, in screen pixels).
    bool IsHintMsg(QEvent::Type type, QPoint pos);
    // Shows the pop-up for the hint at the cursor; false when there is nothing to show.
    bool ActivateHint(const std::string& hint);
    void HideHint();
    // The main form whose hint mode, text size and hover point the pop-up follows.
    void SetMainForm(TMainForRunF* form);

    QPoint Anchor{-10000, -10000};
    std::string HintText;
    THintLines Lines;
    // The cursor as the hint manager sees it (tests set it; default QCursor::pos()).
    std::function<QPoint()> CursorPos;

    // The pop-up's font, and the size the line rules count with: the editor font size, raised to
    // the font's real line height (less the 2 pixels between lines).
    QFont HintFont() const;
    int LineSize() const;

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    TMainForRunF* MainForm() const;
    QPointer<QWidget> FormWidget;
    QTimer HideTimer;
};

// Whether the application shows hints at all (off while the transparent display is on and while
// a dialog's drop-down list is open).
bool& AppShowHint();
// Installs the program's hint manager on the application (for the main form), once.
void InstallHintManager(TMainForRunF* form);
// The pop-up of the hint manager (null before the manager is installed).
TMyHintWindow* AppHintPopup();
// Hides a shown hint.
void HideAppHint();
