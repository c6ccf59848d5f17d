// Process-wide globals of the main window's unit. The paths, repaint flags and locks that the
// lower layers read as well live in App() (model/Host.h); the rest are kept here.
#pragma once

#include <cstdint>
#include <string>
#include <thread>

#include "model/Host.h"

class TObj;
class TMainForRunF;

struct TAppGlobals {
    TMainForRunF* MainForRunF = nullptr; // the main form, once made
    TMainForRunF* RunForm = nullptr;     // the main form, set first thing in its constructor
    std::string ExeDir;                  // the program's folder; also the current folder
    uint8_t LinksSuspended = 0;
    uint8_t RunActive = 0;
    uint8_t Printing = 0;
    uint8_t StandaloneBoard = 0;
    uint8_t RunTimeOnly = 0;
    uint8_t ViewSizeChanged = 0;
    uint8_t InsertingObj = 0;
    int ViewState = 2; // 2 no document shown, 0 while the document is shown
    void* DropTarget = nullptr;
    uint8_t StartDone = 0;
    uint8_t FirstActivation = 0;
    uint8_t MouseCheckBusy = 0;
    TObj* ShownObjGlobal = nullptr;
    double ScaleX = 1.0, ScaleY = 1.0;
    double ZoomScaleX = 1.0, ZoomScaleY = 1.0;
    int OriginX = 0, OriginY = 0;
    int ShutdownState = 0;
    std::thread::id MainThreadId = std::this_thread::get_id();
};

TAppGlobals& AppGlobals();
// Back to the initial values (program start and tests).
void ResetAppGlobals();

// Runs the main form's update pass when a run is in progress.
void UpdateIfRunning();
