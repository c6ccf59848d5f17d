// Animation dialog (TAnimEditF, "ｱﾆﾒｰｼｮﾝ設定"): how one part animates through its pages and how
// it answers the mouse while the board runs: when its page animation starts, how often and
// after what wait, the time and name of each page, the order of the pages, the drag and click
// behaviour, the jump target of clicks on a child and the page-transition effect, with a small
// live preview of the effect. Everything it edits lives in the part (its settings block, page
// times, page names and effect words). A stay-on-top tool window that follows the run's focus
// part; one instance for the run (AnimEditF()).
#pragma once

#include <string>

#include "inspector/InspectorWindow.h"
#include "model/Image.h"
#include "model/ObjHooks.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSlider;
class QTableWidget;
class QTimer;
class TObj;

// A list that is filled anew each time it drops down.
class TDropDownComboBox : public TListComboBox {
public:
    using TListComboBox::TListComboBox;
    std::function<void()> OnDropDown;
    void showPopup() override;
};

class TAnimEditF : public TInspectorWindow {
public:
    explicit TAnimEditF(QWidget* owner = nullptr);
    ~TAnimEditF() override;

    // The part to edit (null while the run runs: the run's root part); a new target refreshes
    // every control.
    void SetTargetObj(TObj* part);
    TObj* Target() const { return TargetObj.Get(); }
    // Shown modally until it is closed (the transparent display).
    void ShowModal(TObj* part);

    // Fills the controls from the part (only while the run engine runs); a focused control keeps
    // its text unless force is set.
    void RefreshControls(TObj* part, bool force);
    void Refresh(bool force) { RefreshControls(Target(), force); }
    // The selected pages' time into the selected-pages field and scroll bar.
    void ShowSelectedTime(bool force);
    // The selected rows of the page grid (clipped to the pages); false when there are none.
    bool SelectedRows(int& top, int& bottom) const;

    // Handlers.
    void CBoxClick(QObject* sender);
    void PageTimeGridClick();
    void RenameCurrentPage();
    void PageTimeEditExit();
    void StepSelectedTime(int step);
    void TotalPageTimeEditExit();
    void TimeScrollBarChange(QScrollBar* bar);
    void EditExit(QLineEdit* edit);
    void StepWaitEdit(QLineEdit* edit, int direction, Qt::KeyboardModifiers modifiers);
    void JumpPageCBoxDropDown();
    void EffectAtPageCBoxClick();
    void AnimTimerTimer();
    void DeletePageBtnClick();
    // Command 25 of the main form's queue: the selected pages go (never the last one).
    void DeleteSelectedPages();

    // The preview's two pictures and where it stands (0..2).
    TImg PreviewFrom, PreviewTo, PreviewFrame;
    double PreviewPhase = 0.0;

    QGroupBox *StartGroupBox = nullptr, *PageGroupBox = nullptr, *MouseGroupBox = nullptr;
    QCheckBox *StartAnimCBox = nullptr, *AutoAnimCBox = nullptr, *AutoZeroPageCBox = nullptr, *IntPageCBox = nullptr,
              *NextPageAtCursorCBox = nullptr, *EffectAtPageCBox = nullptr, *AnimRunStatusCBox = nullptr;
    TListComboBox *LoopCountComboBox = nullptr, *MouseDragCBox = nullptr, *AnimTypeCBox = nullptr,
                  *PAnimTypeCBox = nullptr, *AnimEffectCBox = nullptr, *AnimParamCBox = nullptr;
    TDropDownComboBox* JumpPageCBox = nullptr;
    QLineEdit *Time1Edit = nullptr, *Time2Edit = nullptr, *PageTimeEdit = nullptr, *TotalPageTimeEdit = nullptr;
    QWidget *Time1UpDown = nullptr, *Time2UpDown = nullptr;
    QTableWidget* PageTimeGrid = nullptr;
    QScrollBar *TimeScrollBar = nullptr, *TotalScrollBar = nullptr;
    QRadioButton *PageMode1RBtn = nullptr, *PageMode2RBtn = nullptr, *PageMode3RBtn = nullptr;
    QSlider* EffectTimeTrackBar = nullptr;
    QLabel* AnimImage = nullptr;
    QPushButton *DeletePageBtn = nullptr, *CloseBtn = nullptr;
    QTimer* AnimTimer = nullptr;

protected:
    bool ForwardsKey(QObject* control, const QKeyEvent& e) override;
    bool ControlKey(QObject* control, QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void BuildStartGroup();
    void BuildPageGroup();
    void BuildMouseGroup();
    // After a page-time edit: compacting, the selected time and a refresh.
    void PageTimesEdited();
    void ShowPreviewFrame(const TImg& frame);
    QWidget* MakeUpDown(QLineEdit* edit, const char* name);

    TObjWatch TargetObj;
    bool InPreviewTick = false;
    bool InDelete = false;
};

TAnimEditF* AnimEditF();
TAnimEditF* CreateAnimEditF();
void DestroyAnimEditF();
