// Resize dialog (TChangeObjF): chooses a new content rectangle for a part (mode 1: trimmed of
// transparent parts, with its visible children, doubled, or a typed size) or a new board size
// (mode 2: doubled or typed). It only computes the rectangle; the caller applies it. Made anew
// for each use.
#pragma once

#include <QDialog>

#include <array>

#include "model/VFile.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
class TObj;

enum ChangeObjMode { cmResizePart = 1, cmBoardSize = 2 };

// Sides are held within 1..kMaxResizeSide.
constexpr int kMaxResizeSide = 2048;

// The four candidates for part: trimmed, with its visible children, doubled, current (in the
// part's own centred coordinates). Mode 2 replaces the first two by the current one.
std::array<TRect, 4> ResizeCandidates(TObj* part, ChangeObjMode mode);
// rect made w x h (each held within 1..kMaxResizeSide), growing or shrinking evenly on both
// sides (the odd pixel to the right and bottom); unchanged when the size is the same.
TRect ResizedRect(TRect rect, int w, int h);

class TChangeObjF : public QDialog {
public:
    TChangeObjF(ChangeObjMode mode, TObj* part, QWidget* parent = nullptr);

    ChangeObjMode Mode;
    TObj* TargetObj;
    bool Accepted = false;
    TRect Result;
    std::array<TRect, 4> Candidates{};

    void ResizeRBtnClick();
    void OkBtn2Click();
    void CancelBtnClick();

    std::array<QRadioButton*, 4> ResizeRBtns{};
    QLineEdit* WidthEdit = nullptr;
    QLineEdit* HeightEdit = nullptr;
    QPushButton* OkBtn2 = nullptr;
    QPushButton* ImgSizeCancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

// Mode 1 for part, modally: true when confirmed, rect then holding the chosen rectangle.
bool RunResizeDialog(TObj* part, TRect& rect);
