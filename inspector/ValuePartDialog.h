// Value-part windows (TValueObjF, TAddValLinkObjF): the kind chooser with its sixteen kinds and
// the value-part dialog it hands the chosen kind to.
#pragma once

#include <QDialog>

#include <string>

#include "inspector/ValuePart.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QToolButton;

class TValueObjF : public QDialog {
public:
    explicit TValueObjF(QWidget* parent = nullptr);

    TValueObj Model;

    QLabel *NameLabel, *ValueLabel, *Label1, *Label2, *ArrayLabel, *ArrayLabel2, *MinLabel, *MaxLabel;
    QLineEdit *NameEdit, *ValueEdit, *WidthEdit, *HeightEdit, *ArrayEdit1, *ArrayEdit2, *MinEdit, *MaxEdit;
    QSpinBox *WidthEditUpDown, *HeightEditUpDown, *ArrayEdit1UpDown, *ArrayEdit2UpDown;
    QCheckBox *ReadOnlyCBox, *SetStringValueCBox, *CreateValChildObjCBox, *CreateValConnectorCBox;
    QPushButton *OKBtn, *CancelBtn;
    QToolButton* ValueRefBtn;
    QComboBox *RefTypeComboBox, *ActionComboBox;
    QListWidget* RefListBox;

    // The controls set from the model for its kind (the dialog's showing).
    void FormShow();
    // The controls read into the model and the part made; the dialog closes with it.
    void OKBtnClick();
    void ValueRefBtnClick();
    void RefTypeComboBoxSelect();
    void RefListBoxClick();
    void ArrayEditChange(bool first);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    int LastCategory = -1;
    bool Filling = false;
    void SetCountTexts();
};

class TAddValLinkObjF : public QDialog {
public:
    explicit TAddValLinkObjF(QWidget* parent = nullptr);

    TAddValLinkObj Model;
    QPushButton* KindBtns[16] = {};
    QPushButton* CancelBtn = nullptr;

    void FormShow();
    // A kind button: the value dialog for its caption, modally; the chooser closes after it.
    void CreateObjBtnClick(QPushButton* sender);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
};

// The single instances, made on first use.
TValueObjF& ValueObjF();
TAddValLinkObjF& AddValLinkObjF();

// Shows the chooser modally under parent; linked and the variable name for a dragged variable
// (none and empty from the board's command), ref and x, y the drop point (ref none: no
// position). The part made, or null.
TObj* RunValuePartChooser(TObj* parent, TObj* linked, const std::string& name, TObj* ref, double x, double y);
