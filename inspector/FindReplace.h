// Find and replace dialog (TFindF, caption "検索・置換"): finds and replaces text in a plain-text
// editor set as its target (the script editor of the part information window), forward and
// without regard to case; each action's result is shown in the caption. One instance (FindF()).
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

enum TFindAction { faFind, faReplace, faReplaceAll };

// One action on editor: find the next s after the selection (continuing once from the top),
// replace the selected match and find the next, or replace every match from the top (never
// again inside an inserted replacement). Returns the caption's result text after "検索・置換 - ".
// An empty search text finds nothing.
QString RunFindAction(QPlainTextEdit* editor, const QString& s, const QString& r, TFindAction action);

class TFindF : public QDialog {
public:
    explicit TFindF(QWidget* parent = nullptr);

    // The editor the dialog works on; set before each show.
    QPlainTextEdit* Target = nullptr;
    // Shows the dialog modally for editor (its selection becomes the search text).
    void ShowFor(QPlainTextEdit* editor);
    void FindBtnClick(TFindAction action);

    QLineEdit* FindEditBox = nullptr;
    QLineEdit* ReplaceEditBox = nullptr;
    QPushButton* FindBtn = nullptr;
    QPushButton* ReplaceBtn = nullptr;
    QPushButton* ReplaceAllBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
};

TFindF& FindF();
