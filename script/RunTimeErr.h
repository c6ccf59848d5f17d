// Run-time errors of scripts, the statement and cause texts of traces, and watch texts. The
// operations are members of TProgF (Prog.h); this header holds the error kinds.
#pragma once

// The first number of a run-time error text.
enum RunTimeErrKind : int {
    rteDivZero = 1,    // division or remainder by zero
    rteArray = 2,      // array size or memory, a range as an array size
    rteEquation = 3,   // equation solver
    rteRunTime = 4,    // exception while a statement runs, math library errors
    rteTimeOut = 5,    // a statement ran longer than 30 seconds
    rteStack = 6,      // value stack overflow
    rteSetKey = 7,     // @Set with an unknown key
    rteGetKey = 8,     // @Get with an unknown key
    rteCopy = 9,       // @Copy failures
    rteDelete = 10,    // @Delete failures
    rteRecPlay = 11,   // recording playback
};

// Longest watch text before its list of elements is cut with ",,,".
constexpr int kWatchTextLimit = 256;
