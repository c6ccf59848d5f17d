// The screen recorder's frozen picture, window list, area choice and still capture.
#include "export/RecScreen.h"

#include <algorithm>
#include <cstring>

#include "model/Kind.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"

// Freezes the screen as a picture, lets the user pick an area of it and copies that area into a
// new image part. CaptureScreen has to run first: it fills Screen and WindowList, which the mouse
// methods and AreaChange then work on. Dragging, clicking a window and the presets all end in
// SetSelection, which clips the area to Screen, and StillCapture reads its pixels on that basis.
// After a success StillCapture drops the picture and the list, so the next capture starts with
// CaptureScreen again.
const char* const kRecAreaItems[7] = {"指定範囲", "全画面", "ﾀｽｸﾊﾞｰ以外", "800x600", "640x480", "320x240", "160x120"};

namespace {

bool Contains(const TRect& r, int x, int y) { return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom; }

// The screen less the task bar when it covers one full side; else the whole screen.
TRect WithoutTaskBar(const TRect& screen, const TRect& bar) {
    if (bar.Right <= bar.Left || bar.Bottom <= bar.Top) return screen;
    TRect r = screen;
    const bool fullWidth = bar.Left <= screen.Left && bar.Right >= screen.Right;
    const bool fullHeight = bar.Top <= screen.Top && bar.Bottom >= screen.Bottom;
    // A bar from 0,1040 to 1920,1080 on a 1920x1080 screen gives r.Bottom = 1040. A bar that
    // covers the whole screen meets none of the four cases, so the full screen is returned.
    if (fullWidth && bar.Top <= screen.Top && bar.Bottom < screen.Bottom) r.Top = bar.Bottom;
    else if (fullWidth && bar.Bottom >= screen.Bottom && bar.Top > screen.Top) r.Bottom = bar.Top;
    else if (fullHeight && bar.Left <= screen.Left && bar.Right < screen.Right) r.Left = bar.Right;
    else if (fullHeight && bar.Right >= screen.Right && bar.Left > screen.Left) r.Right = bar.Left;
    return r;
}

bool RowsEqual(const TImg& a, const TImg& b, int y) {
    return std::memcmp(a.Pixels + size_t(y) * size_t(a.Width), b.Pixels + size_t(y) * size_t(b.Width),
                       size_t(a.Width) * 4) == 0;
}

} // namespace

TRecScreen::TRecScreen(TRecScreenSource source) : Source(std::move(source)) {}

// False comes only from the first grab: no Grab function, a failure or an empty picture. If the
// edges are still changing after the last attempt, the result is true all the same and the newest
// grab is used.
bool TRecScreen::WaitSettled(const TRect& settleRect) {
    TImg previous;
    Grabs = 0;
    if (!Source.Grab || !Source.Grab(previous) || previous.IsEmpty()) return false;
    Grabs = 1;
    Screen = previous;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (Source.Wait) Source.Wait(100);
        TImg now;
        if (!Source.Grab(now) || now.Width != previous.Width || now.Height != previous.Height) break;
        ++Grabs;
        Screen = now;
        // Rows of the main window's edges: its first five and its last three.
        bool settled = true;
        for (int y = settleRect.Top; y < settleRect.Bottom && settled; ++y) {
            // The rows are compared over the full screen width, not just the rectangle's columns.
            // With an empty settleRect no row is compared, so the second grab already counts as
            // settled.
            const bool edge = y <= settleRect.Top + 4 || y >= settleRect.Bottom - 3;
            if (edge && y >= 0 && y < now.Height && !RowsEqual(now, previous, y)) settled = false;
        }
        if (settled) break;
        previous = now;
    }
    return true;
}

bool TRecScreen::CaptureScreen(const TRect& settleRect) {
    if (!WaitSettled(settleRect)) return false;
    WindowList = Source.Windows ? Source.Windows() : std::vector<TRecWindow>{};
    Area = raFull;
    AreaChange(raFull);
    return true;
}

void TRecScreen::SetSelection(int l, int t, int r, int b) {
    // Clipping can leave Right below Left, for example with l = 900 on a screen 800 wide;
    // StillCapture treats that as empty.
    Selection = TRect{std::max(l, 0), std::max(t, 0), std::min(r, Screen.Width), std::min(b, Screen.Height)};
}

std::string TRecScreen::Caption() const {
    const TRect& s = Selection;
    return "PC画面の録画 (" + std::to_string(s.Left) + "," + std::to_string(s.Top) + ") - (" + std::to_string(s.Right) +
           "," + std::to_string(s.Bottom) + ")" + " サイズ [" + std::to_string(s.Right - s.Left) + "x" +
           std::to_string(s.Bottom - s.Top) + "]" + " ﾄﾞﾗｯｸﾞで範囲を指定し、右ｸﾘｯｸで静止画取込";
}

const TRecWindow* TRecScreen::FindWindow(uint32_t id) const {
    for (const TRecWindow& w : WindowList)
        if (w.Id == id) return &w;
    return nullptr;
}

void TRecScreen::AreaChange(int item) {
    Area = item;
    const TRect screen{0, 0, Screen.Width, Screen.Height};
    switch (item) {
    case raFull:
        SelectedWindow = 0;
        SelectRect(screen);
        return;
    case raNoTaskBar:
        SelectedWindow = 0;
        SelectRect(WithoutTaskBar(screen, Source.TaskBar ? Source.TaskBar() : TRect{}));
        return;
    case raChosen:
        return;
    default:
        break;
    }
    // Row 0 belongs to ra800, so item must lie between ra800 and ra160 here.
    static const int sizes[4][2] = {{800, 600}, {640, 480}, {320, 240}, {160, 120}};
    int w = sizes[item - ra800][0], h = sizes[item - ra800][1];
    const TRecWindow* win = SelectedWindow ? FindWindow(SelectedWindow) : nullptr;
    if (win && AskYesNo("選択中のｳｨﾝﾄﾞｳｻｲｽﾞを指定ｻｲｽﾞに変更しますか？")) {
        const TRect before = Selection;
        SelectRect(win->Window);
        // If choosing the outer frame changed the selection, the preset is taken as the size of
        // the client area, and the frame is added to it. A 1000x700 window with a 984x661 client
        // adds 16 and 39, so 800x600 asks for a frame of 816x639.
        const bool client = !(Selection == before) && win->Client.Right > win->Client.Left;
        if (client) {
            w += (win->Window.Right - win->Window.Left) - (win->Client.Right - win->Client.Left);
            h += (win->Window.Bottom - win->Window.Top) - (win->Client.Bottom - win->Client.Top);
        }
        // The id is copied because CaptureScreen replaces WindowList, after which win no longer
        // points to a valid entry.
        const uint32_t id = win->Id;
        if (!Source.ResizeWindow || !Source.ResizeWindow(id, w, h)) {
            ShowErrorBox("ｳｨﾝﾄﾞｳｻｲｽﾞの変更に失敗しました。");
            return;
        }
        if (Source.Wait) Source.Wait(0);
        CaptureScreen(TRect{});
        // CaptureScreen has set Area to raFull and SelectedWindow to 0, so both are set again. If
        // the window is no longer listed, the whole screen stays selected.
        Area = raChosen;
        if (const TRecWindow* now = FindWindow(id)) {
            SelectedWindow = id;
            SelectRect(client ? now->Client : now->Window);
        }
        return;
    }
    SelectedWindow = 0;
    SetSelection(0, 0, w, h);
}

void TRecScreen::MouseDown(int x, int y, bool left) {
    if (!left) return;
    Dragged = false;
    Pressed = true;
    PressX = x;
    PressY = y;
}

void TRecScreen::MouseMove(int x, int y, bool leftHeld) {
    if (!leftHeld || !Pressed) return;
    // Up to 3 pixels of movement still count as a click. Once passed, the drag goes on even if the
    // mouse returns to its starting point.
    if (std::abs(x - PressX) > 3 || std::abs(y - PressY) > 3) Dragged = true;
    if (!Dragged) return;
    const int maxX = int(Screen.Width * ScaleX), maxY = int(Screen.Height * ScaleY);
    x = std::clamp(x, 0, maxX);
    y = std::clamp(y, 0, maxY);
    // Picture coordinates become screen pixels: at ScaleX 0.5, a press at 100 and a move to 50
    // select columns 100 to 200.
    const int ax = int(PressX / ScaleX), ay = int(PressY / ScaleY), bx = int(x / ScaleX), by = int(y / ScaleY);
    SetSelection(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by));
}

bool TRecScreen::MouseUp(int x, int y, bool left, bool right) {
    if (right) return true;
    if (!left || !Pressed) return false;
    Pressed = false;
    if (Dragged) {
        Area = raChosen;
        return false;
    }
    const int sx = int(x / ScaleX), sy = int(y / ScaleY);
    for (const TRecWindow& w : WindowList) {
        if (!Contains(w.Window, sx, sy)) continue;
        const TRect before = Selection;
        SelectedWindow = w.Id;
        SelectRect(w.Window);
        // Clicking a window whose frame is already selected switches to its client area; the next
        // click there goes back to the frame.
        if (Selection == before && w.Client.Right > w.Client.Left) SelectRect(w.Client);
        break;
    }
    const bool whole = Selection == TRect{0, 0, Screen.Width, Screen.Height};
    if (!whole) {
        Area = raChosen;
    } else {
        AreaChange(Area == raFull ? raNoTaskBar : raFull);
    }
    return false;
}

TObj* TRecScreen::StillCapture(TObj* parent) {
    const int w = Selection.Right - Selection.Left, h = Selection.Bottom - Selection.Top;
    if (w <= 0 || h <= 0) {
        ShowErrorBox("範囲のサイズが０です。");
        return nullptr;
    }
    if (!parent) parent = SimState().RootObj;
    if (!parent) return nullptr;
    TImg page(0, 0, w, h);
    // Alpha is forced to 255, whatever the grab holds there, so the new image is opaque.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            page.Row(y)[x] = 0xFF000000u | (Screen.Row(Selection.Top + y)[Selection.Left + x] & 0xFFFFFF);
    TObj* part = MakeKindPart(TKindRole::Picture, parent, "Image");
    if (!part) return nullptr;
    TObj::SetSize(part, w, h);
    if (TKindImagePages* pages = ImagePagesOf(part)) pages->StorePage(0, page);
    Screen = TImg();
    WindowList.clear();
    ShowProgressText("", false);
    return part;
}
