// The recording start dialog (TRecScreenStartF): when a screen recording starts and stops, how
// often the area is checked, the cursor, the mouse part and the sound. It always opens with the
// defaults; Confirmed tells the recorder whether to record.
#pragma once

#include <QDialog>

#include "export/RecScreenRec.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;

class TRecScreenStartF : public QDialog {
  public:
    explicit TRecScreenStartF(QWidget* owner = nullptr);

    void SetDefaultBtnClick();
    void RecStartBtnClick();
    void CancelBtnClick();
    // The settings the controls show.
    TRecStartSettings Settings() const;
    // Shows the settings (for tests and the recorder's reset).
    void SetSettings(const TRecStartSettings& s);

    bool Confirmed = false;
    QRadioButton *StartNowRBtn, *StartAfter3secRBtn, *StartAfterMouseRBtn;
    QCheckBox* StartPrKeyCBox;
    QRadioButton *StopESCKeyRBtn, *StopNumLockKeyRBtn, *StopAfter15secRBtn, *StopNowRBtn;
    QCheckBox* StopPrKeyCBox;
    QComboBox *RecSpeedComboBox, *MouseDispComboBox, *MouseBhnComboBox, *RecSoundComboBox;
    QPushButton *RecStartBtn, *CancelBtn, *SetDefaultBtn;

  protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

extern const char* const kRecSoundItems[13];
extern const char* const kRecMouseBhnItems[5];
