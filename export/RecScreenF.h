// The screen recorder window (TRecScreenF): the frozen screen shown maximised, the area chosen
// on it, a still picture of the area taken into a new image part, or a recording of the area
// with cursor, mouse and sound (the start dialog's conditions) into a new part with pages.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <functional>
#include <memory>

#include "export/RecScreen.h"
#include "export/RecScreenRec.h"

class QComboBox;
class QMenu;
class TRecScreenStartF;
class QLabel;
class QPushButton;
class TObj;

class TRecScreenF : public QDialog {
  public:
    TRecScreenF(TRecScreenSource source, QWidget* owner = nullptr);
    ~TRecScreenF() override;

    TRecScreen Model;
    TObj* ParentObj = nullptr;
    TObj* ResultObj = nullptr;

    void CaptureScreen();
    void AreaComboBoxChange();
    void GetSimpleImageBtnClick();
    void CancelBtnClick();
    // Shows the start dialog; records when it was confirmed, else closes.
    void RecScreenStartBtnClick();
    // One whole recording with the start dialog's settings: waits for the start, records,
    // builds the part and closes; or shows why not and stays open.
    void OKBtnClick();
    // The picture's place in the window and the scale it is shown at.
    void FormResize();
    // Mouse on the picture (picture coordinates).
    void Image1MouseDown(int x, int y, bool left);
    void Image1MouseMove(int x, int y, bool leftHeld);
    void Image1MouseUp(int x, int y, bool left, bool right);

    TRecScreenStartF* StartF;
    QMenu* RecScreenPopupMenu;
    // The mouse part chosen for the last recording (empty: none).
    std::string MouseBhnName;
    // Set when the program became the active one again while the recording waited or ran.
    bool AppActivated = false, AppLeft = false;
    QComboBox* AreaComboBox;
    QPushButton *GetSimpleImageBtn, *RecScreenStartBtn, *CancelBtn;
    class TRecPicture* Image1;
    // The frozen picture's widget.
    QWidget* Picture() const;

    // Set while a recording waits, runs or is built: the window neither closes nor answers
    // Escape then (the recording's own stop keys end it).
    bool Recording = false;

    void reject() override;

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    void ShowSelection();
    // The program's windows hidden while the recorder is open (restored by the destructor).
    std::vector<std::pair<QPointer<QWidget>, QRect>> HiddenForms;
    // While they are hidden, the recorder's windows are the program's last ones: closing one
    // must not end the program.
    bool QuitOnLastWindowClosed = true;
};

// The size of the frozen picture in an area of width x height: as large as it fits with the
// screen's aspect.
QSize FitRecPicture(int width, int height, int screenWidth, int screenHeight);
// Runs the recorder under parent (null: the running root); returns the new part or null.
TObj* RunScreenRecorder(TObj* parent);
// Tests answer the recorder in place of the user (null restores the modal window).
void SetRecScreenAnswer(std::function<void(TRecScreenF&)> answer);
// Tests answer the start dialog in place of the user (null restores the modal dialog).
void SetRecScreenStartAnswer(std::function<void(TRecScreenStartF&)> answer);
