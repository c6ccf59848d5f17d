// The screen recorder's picture and area choice: the frozen screen, the list of top-level
// windows, the selection made by dragging, clicking a window or a preset, and the still
// capture that turns the area into a new image part. Plain C++: the window (RecScreenF) and the
// screen access (ScreenGrab) feed it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/Image.h"
#include "model/VFile.h"

class TObj;

// One top-level window as seen at the grab (screen pixels, right and bottom exclusive).
struct TRecWindow {
    uint32_t Id = 0;
    TRect Window{};
    TRect Client{};
    bool Desktop = false; // the desktop's own full-screen window
};

// What the recorder asks of the window system.
struct TRecScreenSource {
    // The whole screen into img (sized by the callee); false when the screen cannot be read.
    std::function<bool(TImg& img)> Grab;
    // Visible top-level windows, top of the z-order first.
    std::function<std::vector<TRecWindow>()> Windows;
    // Resizes a window's outer frame; false when refused.
    std::function<bool(uint32_t id, int width, int height)> ResizeWindow;
    // Lets pending events run and waits ms milliseconds between grabs.
    std::function<void(int ms)> Wait;
    // The task bar's rectangle, empty when there is none.
    std::function<TRect()> TaskBar;
};

extern const char* const kRecAreaItems[7]; // "指定範囲", "全画面", "ﾀｽｸﾊﾞｰ以外", "800x600", ...
enum TRecArea { raChosen = 0, raFull = 1, raNoTaskBar = 2, ra800 = 3, ra640 = 4, ra320 = 5, ra160 = 6 };

class TRecScreen {
  public:
    explicit TRecScreen(TRecScreenSource source);

    // Grabs the screen once it has settled (up to five grabs; rows near the top and the bottom
    // of settleRect are compared), lists the windows and selects the whole screen.
    bool CaptureScreen(const TRect& settleRect);
    // Grabs until the rows near the top and the bottom of settleRect stay the same (at most five
    // grabs after the first); Screen holds the last grab.
    bool WaitSettled(const TRect& settleRect);
    void SetSelection(int l, int t, int r, int b);
    // The area box changed to item.
    void AreaChange(int item);
    // Mouse on the picture, in picture coordinates (scaled by Scale). Returns true when the
    // release asks for a still capture (right button).
    void MouseDown(int x, int y, bool left);
    void MouseMove(int x, int y, bool leftHeld);
    bool MouseUp(int x, int y, bool left, bool right);
    // The still picture of the selection as a new image part "Image" under parent. Null (after
    // the empty-area message) when the selection is empty.
    TObj* StillCapture(TObj* parent);

    std::string Caption() const;
    TRect Selection{};
    uint32_t SelectedWindow = 0;
    int Area = raChosen;
    double ScaleX = 1.0, ScaleY = 1.0;
    TImg Screen;
    std::vector<TRecWindow> WindowList;
    int Grabs = 0; // grabs the last CaptureScreen took

  private:
    const TRecWindow* FindWindow(uint32_t id) const;
    void SelectRect(const TRect& r) { SetSelection(r.Left, r.Top, r.Right, r.Bottom); }
    TRecScreenSource Source;
    int PressX = 0, PressY = 0;
    bool Pressed = false, Dragged = false;
};
