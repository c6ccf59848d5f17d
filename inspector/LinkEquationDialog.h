// The link-equation and connector dialog's window: equation kinds, the equation, the target or
// connector rows, OK and Cancel, over the model of TAddValLinkEquF.
#pragma once

#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class TObj;

class TAddValLinkEquDlg : public QDialog {
public:
    explicit TAddValLinkEquDlg(QWidget* parent = nullptr);

    QRadioButton *AddConnectorRBtn, *EquTypeRBtn1, *EquTypeRBtn2, *EquTypeRBtn3;
    QLineEdit* EquEdit;
    QLabel* TargetListLabel;
    QListWidget* ValNameListBox;
    QPushButton *OKBtn, *CancelBtn;

    // The model shown in the controls.
    void Refresh();

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

TAddValLinkEquDlg& AddValLinkEquDlg();

// The dialog for a variable dropped on target's expression editor (var: as written in target's
// script; empty: connectors only), modally; the equation to append, empty when none.
std::string RunLinkEquationDialog(TObj* target, const std::string& var, bool assigned);
