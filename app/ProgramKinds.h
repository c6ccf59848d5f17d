// The part kinds and the services behind them that the program installs at start, before any
// document is read: one registration per kind (the image kind serves kinds 1 and 8), the capture
// service, the script's services and the inspector's seam. app/main.cpp calls it; bench_tick
// times the run engine's tick with the same installs.
#pragma once

#include "imaging/ImageObjData.h"
#include "imaging/ImageRest.h"
#include "inspector/InspectorServices.h"
#include "parts/camera/CaptureImageF.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/control/ControlObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/metafile/WMFObjData.h"
#include "parts/midi/MidiObjData.h"
#include "parts/recording/RecObjData.h"
#include "parts/sound/SoundObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "script/ScriptServices.h"

inline void InstallProgramKinds() {
    InstallImageObjKind();
    // Samples of turned pictures kept for their next draw go when the program comes to rest.
    InstallImageRestRelease();
    InstallDrawObjKind();
    InstallPenObjKind();
    InstallPaintObjKind();
    InstallTextObjKind();
    InstallConnectObjKind();
    InstallWMFObjKind();
    InstallControlObjKind();
    InstallExeObjKind();
    InstallTableObjKind();
    InstallRecObjKind();
    InstallSoundObjKind();
    InstallMidiObjKind();
    InstallCaptureService();
    InstallScriptServices();
    InstallInspectorServices();
}
