// The board's test seam: what a test puts in place of the person at the screen and of the world
// around the board: the answers to its modal dialogs, its clock, the screen it paints to and
// reads, the desktop programs the mail hands to and a failing page-stream rename. One object,
// set through SetBoardTestSeam; without one the board uses the real dialogs, clock and screen.
#pragma once

#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "model/VFile.h" // TRect

class QPoint;
class QWidget;
class TImg;
class TObj;
class TPFile;
class TQVDialogF;
class TQVExePanel2F;
class TQVExePanelF;
class TQVNewF;

class TBoardTestSeam {
  public:
    virtual ~TBoardTestSeam() = default;

    // ---- modal dialogs ----
    // While a seam is set, a board dialog shown modally runs no modal loop: its show handling,
    // the seam's answer (which clicks what it wants) and its hide handling run instead. The
    // defaults click nothing, which leaves the dialog cancelled.
    virtual void AnswerPanel(TQVExePanelF& /*panel*/) {}
    virtual void AnswerPanel2(TQVExePanel2F& /*panel*/) {}
    virtual void AnswerBoardMenu(TQVDialogF& /*dialog*/) {}
    virtual void AnswerNewOpen(TQVNewF& /*dialog*/) {}
    // The board menu's black screen (default: not shown).
    virtual void ShowBlackScreen(QWidget* /*owner*/) {}
    // The settings dialog's colour and board-size questions; false: cancelled (the default).
    virtual bool PickColour(QWidget* /*parent*/, const std::string& /*caption*/, uint32_t& /*rgb*/) { return false; }
    virtual bool AskBoardSize(QWidget* /*parent*/, int& /*width*/, int& /*height*/) { return false; }

    // ---- clock and screen ----
    // Milliseconds of the board's clock (default: the steady clock).
    virtual uint32_t TickMs();
    // A composed client rectangle the board puts on the screen (default: the main window).
    virtual void PaintToScreen(const TImg& image, const TRect& rect);
    // The screen under the main window, clientTopLeft receiving where the client area lies on
    // it (default: a null image, no screen to read).
    virtual QImage GrabScreen(QPoint& /*clientTopLeft*/) { return {}; }

    // ---- the world outside ----
    // The mail's programs and desktop calls; false: nothing started or opened (the default).
    virtual bool StartProgram(const std::string& /*program*/, const std::vector<std::string>& /*args*/) {
        return false;
    }
    virtual bool OpenUrl(const std::string& /*url*/) { return false; }
    virtual bool ShowInFolder(const std::string& /*file*/) { return false; }
    // Whether the desktop names a program for mail (default: one is set up).
    virtual bool MailProgramSetUp() { return true; }
    // The mail's GIF attachment of root at w x h (default: the program's own writer).
    virtual bool SaveGif(TObj* root, const std::string& path, bool animated, int w, int h);
    // A stream rename of the page operations (default: the container's rename).
    virtual void RenameStream(TPFile& file, const std::string& from, const std::string& to);
};

// The seam in use, null when none is set. The caller keeps ownership; null takes it away.
TBoardTestSeam* BoardTestSeam();
void SetBoardTestSeam(TBoardTestSeam* seam);
