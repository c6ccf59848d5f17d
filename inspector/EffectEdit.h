// The image-effect dialog of text parts (TEffectEditF): border, shadow and blur, colour and
// brightness changes, warping. The settings being edited are shown on a preview of the part,
// rendered at most every 100 ms while they change; OK stores them in the part's "!Effect" stream
// and renders the part again, Cancel leaves the part as it was.
#pragma once

#include <QDialog>

#include <memory>

#include "imaging/Effect.h"
#include "model/Image.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QTabWidget;
class QTimer;
class TObj;

class TEffectEditF : public QDialog {
  public:
    explicit TEffectEditF(QWidget* owner = nullptr);
    ~TEffectEditF() override;

    // The part to edit; the caller then runs exec().
    void SetTargetObj(TObj* part);

    void LoadControls();
    // Reads every control into the settings (typed numbers clamped to their lists' ranges).
    void ParamDataChange();
    void SelectDataChange();
    // The shadow (shadow true) or border list's item: 0-7 a pure colour, 8 the colour dialog.
    void ColorListChange(bool shadow, int item);
    void ZoomChange(int index);
    void ResetEffectBtnClick();
    void ResetColorBtnClick();
    void ResetTransBtnClick();
    void RenderPreview();
    void ReExecTimerTimer();
    void DataChangeReq();
    void OKBtnClick();
    void CancelBtnClick();

    // The settings being edited and the preview state (read by tests).
    TEffect Settings;
    std::unique_ptr<TEffect> SettingsCopy;
    TObj* TargetObj = nullptr;
    int PageIndex = 0;
    double PreviewScale = 1.0;
    TImg PreviewImage;
    bool Updating = false, Rendering = false, OKPending = false, ClosePending = false;
    static int LastPage;

    QTabWidget* PageControl = nullptr;
    QScrollArea* ScrollBox = nullptr;
    QLabel *Image = nullptr, *UpDateLabel = nullptr;
    QComboBox* ZoomComboBox = nullptr;
    QPushButton *OKBtn = nullptr, *CancelBtn = nullptr;
    QTimer* ReExecTimer = nullptr;
    QCheckBox *FrameCBox = nullptr, *FrameColorCBox = nullptr, *JustFrameCBox = nullptr, *ShadowCBox = nullptr,
              *ShadowColorCBox = nullptr, *ShadeCBox = nullptr, *ChangeColorCBox = nullptr, *TransCBox = nullptr;
    QComboBox *FrameOutWidthCBox = nullptr, *FrameInWidthCBox = nullptr, *FrameLightCBox = nullptr,
              *FrameShadeCBox = nullptr, *FrameColorComboBox = nullptr, *ShadowAngleCBox = nullptr,
              *ShadowLenCBox = nullptr, *ShadowDrawRateCBox = nullptr, *ShadowColorComboBox = nullptr,
              *ShadeRCBox = nullptr, *ShadeRateCBox = nullptr, *ColorTypeComboBox = nullptr,
              *TransTypeComboBox = nullptr;
    QSlider* ColorBar[4] = {};
    QLabel* ColorLabel[4] = {};
    QSlider* TransBar[4] = {};
    QLabel* TransLabel[4] = {};

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int result) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void FitScale(int factor);
    void CloseNow(int result);
    bool TimerRunning = false;
};

// The global dialog, made on first use.
TEffectEditF& EffectEditF();
// Opens the dialog on a text part, modally (nothing for another kind).
void RunEffectDialog(TObj* part);
