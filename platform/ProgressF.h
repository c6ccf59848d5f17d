// The progress window: a step text, a bar and an optional "中断" button. One instance lives for
// the whole run; the helper module shows it for long operations (see model/Progress.h).
#pragma once

#include "model/Host.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class TProgressF : public QDialog, public TProgressView {
    Q_OBJECT
  public:
    explicit TProgressF(QWidget* parent = nullptr);

    // Window-frame height that the outer heights 142 and 120 include besides the client area.
    static constexpr int kFrameHeight = 25;

    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* CancelBtn;

    // The cancel button only disables itself: a visible, disabled button is the cancel request.
    void CancelBtnClick();

    bool IsVisible() override { return isVisible(); }
    void ShowForm() override;
    void HideForm() override;
    void SetCaption(const std::string& text) override;
    std::string LabelText() override;
    void SetLabelText(const std::string& text) override;
    void RepaintLabel() override;
    void SetBarPosition(int position) override;
    void CenterOnScreen() override;
    void SetFormHeight(int height) override;
    bool CancelVisible() override;
    bool CancelEnabled() override;
    void SetCancelVisible(bool on) override;
    void SetCancelEnabled(bool on) override;
    void CaptureToCancel() override;
    void CaptureToForm() override;

  protected:
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;

  private:
    bool CancelShown = false; // the button's own visibility, whatever the form's
};
