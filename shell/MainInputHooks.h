// What the main window's input handling calls in units that are built apart from it: the run
// engine's run-time mouse and key handling, the window-mode operations (overlay, transparent
// display, topmost, the run-time popup's items), and the desktop (cursor, window under the
// cursor, button state, tick count).
//
// Each is a virtual member with a plain default: the run-time calls do nothing (the focus, the
// pause and the pending focus part go to the run engine's existing members), the window-mode
// calls keep only the form's flags, and the desktop calls ask Qt. The owning unit derives from
// TMainInputHooks and installs its instance; tests install doubles.
#pragma once

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <string>

class QObject;
class QWidget;
class TObj;
class TMainForRunF;

class TMainInputHooks {
  public:
    virtual ~TMainInputHooks() = default;

    // ---- run engine: mouse (view coordinates; button 0 left, 1 right, 2 middle) ----
    virtual void RunMouseHover(int /*x*/, int /*y*/, TObj* /*hitPart*/, TObj* /*context*/, QWidget* /*window*/,
                               int /*grabCode*/, double /*scaleX*/, double /*scaleY*/) {}
    virtual void SetMouseContext(int /*x*/, int /*y*/, TObj* /*hitPart*/, TObj* /*context*/, QWidget* /*window*/,
                                 double /*scaleX*/, double /*scaleY*/) {}
    virtual void RunMouseDown(int /*x*/, int /*y*/, TObj* /*hitPart*/, TObj* /*context*/, int /*grabCode*/,
                              int /*button*/, int /*shift*/, double /*scaleX*/, double /*scaleY*/) {}
    virtual void RunMouseMove(int /*x*/, int /*y*/) {}
    virtual void RunMouseUp(int /*x*/, int /*y*/, TObj* /*pressPart*/, QWidget* /*window*/, TObj* /*context*/,
                            TObj* /*releasePart*/, TObj* /*focusCandidate*/, bool /*movedFar*/, int /*button*/) {}
    // Abandons the part drag of the run engine (the part goes back to where it started).
    virtual void CancelDrag() {}
    // The part that takes the mouse for the part under it (default: FindClickableObjRule with
    // the run engine's focus part and the board's edit mode).
    virtual TObj* FindClickableObj(TObj* context, TObj* part, bool windowDragsWhole);
    // Drag mode of the run engine's current mouse part (0 none, 1 move, 2 rotate, 3 resize, 4 free).
    virtual int DragMode() { return 0; }
    virtual void SetMouseOver(TObj* /*part*/, bool /*on*/) {}
    // A table-graph part's value-drag test at a point of its own frame.
    virtual bool TableValueDragAt(TObj* /*part*/, double /*x*/, double /*y*/) { return false; }

    // ---- run engine: keys, pause, focus, volume ----
    // The key is set to 0 when it was used.
    virtual void RunKeyDown(TObj* /*windowPart*/, int& /*key*/, int /*shift*/) {}
    virtual void RunKeyPress(TObj* /*windowPart*/, char16_t& /*ch*/) {}
    virtual void RunKeyUp(TObj* /*windowPart*/, int& /*key*/) {}
    virtual void UserTogglePause();
    virtual void SetFocusObj(TObj* part);
    virtual TObj* PendingFocusObj();
    virtual void SetPendingFocusObj(TObj* part);
    // Asks the run loop to re-check the hover at its next call.
    virtual void SetHoverRecheckPending();
    // MIDI playback's master volume (percent).
    virtual void SetMidiVolume(int /*percent*/) {}
    // The part bound to an object edit window (a key's sender), or null.
    virtual TObj* ObjWindowPart(void* /*window*/) { return nullptr; }

    // ---- window modes and the run-time popup's items ----
    // Default: only the form's OverlayCatchMouse flag.
    virtual void SetOverlayCatchMouse(TMainForRunF* form, bool catchAll);
    virtual bool OverlayExists(TMainForRunF* /*form*/) { return false; }
    // The overlay takes the main window's new client rectangle (screen coordinates).
    virtual void PlaceOverlay(TMainForRunF* /*form*/, const QRect& /*rect*/) {}
    virtual void SetOverlayHint(TMainForRunF* /*form*/, const std::string& /*text*/) {}
    virtual void SetTransparentMode(TMainForRunF* /*form*/, bool /*on*/) {}
    virtual void MakeTopmost(TMainForRunF* /*form*/) {}
    virtual void AboutMItemClick(TMainForRunF* /*form*/) {}
    virtual void DispBoarderMItemClick(TMainForRunF* /*form*/) {}
    virtual void DispTrMItemClick(TMainForRunF* /*form*/) {}

    // ---- desktop ----
    virtual QPoint CursorPos();
    virtual void SetCursorPos(const QPoint& pos);
    // The window under the cursor is the main window (or one of its child widgets).
    virtual bool CursorOverMainWindow(TMainForRunF* form);
    // Mouse buttons held as the window system last reported them (1 left, 2 right, 4 middle).
    virtual int ButtonsHeld();
    virtual uint32_t Tick();
    // Brings the application to the front when it is not active.
    virtual void BringToFront(TMainForRunF* form);
};

TMainInputHooks& MainInputHooks();
// Null restores the defaults; the caller keeps ownership.
void InstallMainInputHooks(TMainInputHooks* hooks);
