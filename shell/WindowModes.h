// Window modes of the main window (normal, maximised, full screen, transparent over the
// desktop, translucent stay-on-top): the rules that decide sizes and places, the key-colour
// conversion of rendered rasters for the transparent display, and the per-user registry that
// lets only one instance show transparently.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

class TImg;
class QLockFile;

// The main window's display mode; -1 before the first switch.
enum TWindowMode : int {
    wmNone = -1,
    wmNormal = 0,
    wmMaximised = 1,
    wmFullScreen = 2,
    wmTransparent = 3,
    wmTranslucent = 4,
};

// The key colour of the transparent display (red 248, green 240, blue 240) as a raster pixel
// (0xAARRGGBB) and in the window-system order (0x00BBGGRR); the substitute that opaque pixels of
// that colour take, so that they stay visible.
constexpr uint32_t kKeyPixel = 0x00F8F0F0u;
constexpr uint32_t kKeyColorRef = 0x00F0F0F8u;
constexpr uint32_t kSubstitutePixel = 0x00F0F0F0u;

// Board rasters: alpha below 85 becomes the key colour; 85 to 169 a 50 % checkerboard of key
// pixels (where x and y, counted in the raster's own rectangle, differ in parity); 170 and above
// stays, except that a colour that would read as the key colour takes the substitute.
// Replacement pixels have alpha 0.
void MaskBoardImage(TImg& img);
// Run-time rasters: alpha below 128 becomes the key colour, the rest as the board's opaque case.
void MaskRunImage(TImg& img);
// A pixel of a masked raster that the window system leaves out (shows the desktop through).
inline bool IsKeyPixel(uint32_t pixel) {
    return (pixel & 0xFFFFFFu) == kKeyPixel;
}
// The overlay's two-colour mask: pixels of alpha 0x40 to 0xBF catch the mouse (black), the
// others let it through (key colour).
inline bool OverlayCatchesAlpha(uint32_t alpha) {
    return alpha >= 0x40 && alpha <= 0xBF;
}

// The mode the window shows: 3 with the overlay, 1 maximised with a frame, 2 maximised (or full
// screen) without one, 4 stay-on-top, else 0.
int WindowModeShown(bool overlay, bool maximised, bool frameless, bool stayOnTop);

// Inputs of the normal and translucent modes' sizing (client rectangles in screen pixels; the
// frame adds frameExtra to the client size).
struct TNormalSizing {
    int Mode = 0;              // 0 normal, 4 translucent
    int Previous = 0;          // the stored mode before this request (negative: a repeated choice)
    bool Running = true;       // false: the switch made at start-up
    bool RunTimeOnly = false;  // the program runs a document without the board's editing
    QSize Doc;                 // the document's size
    QRect Client;              // the client area now
    QSize FrameExtra{0, 0};    // outer size minus client size
    QPoint FrameOffset{0, 0};  // the client area's top-left within the frame
    QRect Work;                // the work area
    QSize Screen;              // the screen's size
    QRect NormalBounds;        // the remembered normal bounds (client rectangle), empty: none
};
// The client rectangle the window takes.
QRect PlaceNormalWindow(const TNormalSizing& in);
// Remembered normal bounds are usable when not empty and on the screen.
bool NormalBoundsUsable(const QRect& bounds, const QSize& screen);

// One instance at a time shows transparently: a lock file in the per-user runtime folder (the
// folder of the program's other instance locks), held while the transparent display is on.
class TTransparentRegistry {
  public:
    explicit TTransparentRegistry(QString folder = QString());
    ~TTransparentRegistry();
    // Takes the lock; false when another instance holds it. Taking it twice is fine.
    bool Claim();
    void Release();
    bool Held() const { return Owned; }
    // Another live instance holds the lock.
    bool HeldElsewhere() const;
    QString Path() const { return LockPath; }

  private:
    QString LockPath;
    std::unique_ptr<QLockFile> Lock;
    bool Owned = false;
};
