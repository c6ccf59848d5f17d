// The dialog host on Qt widgets: QMessageBox for message dialogs, TInputDlgF, TProgressF, and the
// desktop's folders from QStandardPaths. The shell sets it as the window system's host
// (InstallWindowSystemHost, model/Host.h) once a QApplication exists.
#pragma once

#include "model/Host.h"

#include <QPointer>
#include <QWidget>

class TProgressF;

class TQtDialogHost : public TDialogHost {
  public:
    TQtDialogHost();
    ~TQtDialogHost() override;

    // The main form: the owner of boxes and dialogs opened when no other window of the program
    // is in use (else they belong to that one, WindowHelpers.h), the target of a null control,
    // the form whose geometry keeps message boxes inside it. Set by the shell when it creates
    // the main form.
    void SetMainFormWidget(QWidget* w) { MainWidget = w; }
    QWidget* MainFormWidget() const { return MainWidget; }

    int ShowMessage(const TMessageDlgRequest& request) override;
    bool InputDialog(const TInputDlgRequest& request, std::string& value) override;
    bool FileDialog(const TFileDlgRequest& request, std::string& fileName) override;
    TProgressView* ProgressForm() override;
    TPoint CursorPos() override;
    TScreenRect WorkArea() override;
    TMainFormGeometry MainFormGeometry() override;
    bool AppActive() override;
    bool MainFormActive() override;
    TSize FormSize(TForm* form) override;
    void MoveForm(TForm* form, int x, int y) override;
    int ControlCursor(TForm* control) override;
    void SetControlCursor(TForm* control, int cursor) override;
    void SetCurrentCursor(int cursor) override;
    void RestoreScreenCursor() override;
    bool MouseCaptured() override;
    void ReleaseCapture() override;
    void CaptureMouse(TForm* control) override;
    void ProcessEvents() override;
    std::string DesktopFolder() override;
    std::string DocumentsFolder() override;
    void OpenPath(const std::string& path) override;

  private:
    QWidget* Resolve(TForm* control) const { return control ? control : MainWidget.data(); }
    QPointer<QWidget> MainWidget;
    QPointer<TProgressF> Progress;
};

// The Qt host of the running QApplication (made on first use, one per application object).
TQtDialogHost& QtDialogHost();
