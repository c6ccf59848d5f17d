// The main form as the run engine and the command queue see it.
#pragma once

#include "shell/CommandQueue.h"
#include "shell/SimMain.h"

class TMainForRunF;

// What the run engine asks of the main form: the caption after pause and stop, the shutdown at
// the end of a normal run.
class TMainFormEngineHost : public TRunEngineHost {
  public:
    explicit TMainFormEngineHost(TMainForRunF* form) : Form(form) {}
    void UpdateCaption() override;
    bool CloseAllowed() override;
    void Shutdown() override;
    void SetBoardAnimRunning(bool on) override;
    void SyntheticMouseMove() override;
    bool MouseButtonHeld() override;

  private:
    TMainForRunF* Form;
};

// What the command queue asks of the main form: the input lock, the close question, the
// handlers of commands that belong to other units.
class TMainFormCommandHost : public TCommandHost {
  public:
    explicit TMainFormCommandHost(TMainForRunF* form) : Form(form) {}
    void DisableInput() override;
    void EnableInput() override;
    void RunHandler(const TEventData& entry) override;
    void RunUpdatePass() override;
    void CursorPos(int& x, int& y) override;
    void CancelHint() override;
    void SetIgnoreMouseUp() override;
    bool MouseButtonHeld() override;
    bool MainFormActive() override;
    int AskExit() override;
    std::string SaveDocument() override;
    void SetCloseAllowed() override;
    void RequestStop() override;

  private:
    TMainForRunF* Form;
};
