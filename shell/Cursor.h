// TCursorDM: the program's own mouse cursors (screen cursors 1000 to 1032), the rotating sizing
// cursors of grab handles, and the 32 x 32 pictures of the icon-drawn part kinds.
//
// Every picture is drawn here in code: flat black-on-white shapes (cursors) and small tiles
// (kind icons) that read on light and dark boards alike. Other units use the cursors by number
// (Cursor(no)); 0 is the default pointer.
#pragma once

#include <QCursor>
#include <QImage>
#include <QPoint>

#include <array>
#include <cstdint>
#include <functional>
#include <map>

#include "model/Image.h"

class QWidget;
class TObj;

// The cursor numbers, first number + index into the resource table.
enum TCursorNumber : int {
    curPtOn = 1000,     // pointer over a part that reacts to the mouse
    curPtOff = 1001,    // pointer over a board tool button
    curDrOff = 1002,    // a part that can be dragged
    curDrOn = 1003,
    curGrOff = 1004,
    curGrOn = 1005,
    curDef = 1006,
    curPutOn = 1007,
    curPutOff = 1008,
    curPn = 1009, // drawing pen
    curCPn = 1010,
    curMPn = 1011,
    curEr = 1012,
    curLine = 1013,
    curErLin = 1014,
    curDPn = 1015,
    curConnect = 1016,
    curCapPn = 1017,
    curSizeH = 1018,  // sizing, horizontal
    curSizeV = 1019,  // sizing, vertical
    curSizeRt = 1020, // sizing, rising diagonal
    curSizeLt = 1021, // sizing, falling diagonal
    curSizeC = 1022,
    curPt = 1023, // bucket
    curCPt = 1024,
    curMPt = 1025,
    curErPt = 1026,
    curCapPt = 1027,
    curSpd = 1028,    // colour dropper
    curZoom = 1029,   // magnifier
    curMarker = 1030, // pens and markers
    curCut = 1031,    // scissors
    curQvEra = 1032,  // eraser
};
// Cursors of the class library that the table refers to.
constexpr int kCursorDefault = 0;
constexpr int kCursorSizeAll = -22;

constexpr int kCursorCount = 33;
constexpr int kKindIconCount = 31;
constexpr int kKindIconSize = 32;

// Resource names of the cursors, in number order.
extern const char* const kCursorNames[kCursorCount];

// One cursor picture: a 32 x 32 image and its hot spot. A null image counts as missing.
struct TCursorArt {
    QImage Image;
    QPoint HotSpot;
};
// The built-in picture of cursor `index` (0 to 32); a null image for any other index.
TCursorArt DrawCursorArt(int index);
// The built-in picture of part-kind icon n (0 to 30), 32 x 32 ARGB; null for any other n.
QImage DrawKindIcon(int n);

// A halo around the shapes of an image: every pixel that is clear (alpha below 128) and lies
// within `radius` pixels of a solid one takes `colour`, so that a dark shape also reads on a
// dark background.
void AddHalo(QImage& image, QRgb colour, int radius);

class TCursorDM {
  public:
    // Loads cursor `index` by resource name; false when it cannot. The default loader draws the
    // built-in pictures (tests pass their own).
    using TCursorLoader = std::function<bool(int index, const char* name, TCursorArt& art)>;

    // Registers the 33 cursors (a cursor that fails to load falls back to the default pointer)
    // and fills SizingCursors. Without a loader each built-in picture is drawn when its cursor
    // is first asked for; the kind icons are drawn when one is first copied.
    explicit TCursorDM(TCursorLoader loader = {});
    ~TCursorDM();
    TCursorDM(const TCursorDM&) = delete;
    TCursorDM& operator=(const TCursorDM&) = delete;

    // Builds / frees KindIconBitmaps from ShareIconImageList (drawing the pictures still
    // missing). Once freed, the icons stay empty until built again.
    void DataModuleCreate();
    void DataModuleDestroy();
    // Draws the kind icons and builds their bitmaps, once (CopyIcon and CopyIcon2x ask for it).
    void EnsureKindIcons() const;

    // The screen cursor of a number: 1000 to 1032 ours (the default pointer when its picture
    // did not load), 0 and unknown numbers the default pointer, -22 the size-all cursor.
    QCursor Cursor(int no) const;
    // True when number no holds a picture of its own.
    bool HasOwnCursor(int no) const;
    // Sets a widget's cursor by number (only when it differs) and shows it.
    void ApplyCursor(QWidget* widget, int no) const;

    // Copies kind icon n into a raster of at least 32 x 32 (rows 0-31, columns 0-31), every
    // pixel made opaque. Nothing for an unknown icon or a smaller raster.
    void CopyIcon(int n, TImg* dest) const;
    // The same at twice the size: each icon pixel becomes a 2 x 2 block of a 64 x 64 raster.
    void CopyIcon2x(int n, TImg* dest) const;

    // The cursor number for a grab code of the hit test over part (shown under viewRoot):
    // 1 and 11 the drag cursor, side and corner handles a sizing cursor turned with the part
    // (angleOffset: extra 45-degree steps), 0, 10 and other codes the default pointer.
    int GripCursor(TObj* part, TObj* viewRoot, uint8_t gripCode, int angleOffset) const;

    int FirstCursorNo = curPtOn;
    std::array<int16_t, kCursorCount> CursorNo{};
    // 0: horizontal, 1: rising diagonal, 2: vertical, 3: falling diagonal (45-degree steps
    // counter-clockwise), 4: size-all.
    std::array<int32_t, 5> SizingCursors{};
    // The pictures and their 32 x 32 bitmaps, from EnsureKindIcons.
    mutable std::array<QImage, kKindIconCount> ShareIconImageList;
    mutable std::array<TImg, kKindIconCount> KindIconBitmaps;

  private:
    void BuildKindIconBitmaps() const;
    mutable bool KindIconsReady = false;
    void LoadCursor(int index, const TCursorLoader& loader) const;
    // Loads a cursor number's built-in picture the first time the number is asked for.
    void EnsureCursor(int no) const;
    // Only the user-interface thread asks for screen cursors.
    mutable std::map<int, QCursor> ScreenCursors; // the numbers with a picture of their own
    mutable std::map<int, bool> OwnCursor;        // the numbers loaded so far
};

// The program's instance (null before CreateCursorDM). Start-up creates it once.
TCursorDM* CursorDM();
TCursorDM* CreateCursorDM();
void DestroyCursorDM();
