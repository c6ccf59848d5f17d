// Event codes of parts: the numbers of the script language's @-names, which are also the event
// numbers fired when the property changes, and the interpreter's internal event numbers.
#pragma once

#include <cstdint>

// Numbers of the @-names; the same number is the event id fired when the property changes.
enum SysVarCode : int32_t {
    svNone = 0,
    svP = 1,            // @p page position
    svX = 2,            // @x PosX
    svY = 3,            // @y PosY
    svR = 4,            // @r DrawRate
    svA = 5,            // @a Angle
    svMX = 6,           // @mx MagX
    svW = 7,            // @w width
    svMY = 8,           // @my MagY
    svH = 9,            // @h height
    svT = 10,           // @t text
    svC = 11,           // @c page count
    svSelf = 12,        // @ the part itself
    svN = 13,           // @n number after the last "_" of the part's name
    svD = 14,           // @d data array (table-graph cells)
    svS = 15,           // @s page name
    svMouseDown = 16,
    svMouseClick = 17,
    svMouseSelect = 18,
    svMouseDrag = 19,
    svKeyDown = 20,
    svKeyPress = 21,
    svKeyUp = 22,
    svMouseOver = 23,
    svMouseX = 24,      // listeners go to the root
    svMouseY = 25,
    svSimStart = 26,
    svSimTime = 27,
    svNowTime = 28,
    svNowDate = 29,
    svGetImage = 30,    // 30-42: commands
    svSetImage = 31,
    svDrawImage = 32,
    svSet = 33,
    svGet = 34,
    svSetPageTime = 35,
    svRun = 36,
    svStop = 37,
    svGoto = 38,
    svCopy = 39,
    svDelete = 40,
    svShowWindow = 41,
    svHideWindow = 42,
    svError = 43,       // run-time error of the part's scripts
};

inline bool IsCommandCode(int code) { return code >= svGetImage && code <= svHideWindow; }
// Listeners of these codes register on the document root rather than the named part.
inline bool IsRootEventCode(int code) { return code >= svMouseX && code <= svNowDate; }

