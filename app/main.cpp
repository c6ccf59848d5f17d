#include "board/DrawPenFigure.h"
#include "board/BoardClipboard.h"
#include "board/BoardMenu.h"
#include "board/BoardUndo.h"
#include "board/BoardWindowLinks.h"
#include "board/LassoStroke.h"
#include "board/ObjEdit.h"
#include "board/QVExe.h"
#include "board/ToolDialogs.h"
#include "board/BoardKeys.h"
#include "imaging/ImageObjData.h"
#include "inspector/InspectorServices.h"
#include "parts/camera/CaptureImageF.h"
#include "parts/control/ControlObjData.h"
#include "parts/figure/FigureObjData.h"
#include "parts/figure/PaintObjData.h"
#include "parts/figure/PenObjData.h"
#include "parts/connection/ConnectObjData.h"
#include "parts/launcher/ExeObjData.h"
#include "parts/metafile/WMFObjData.h"
#include "parts/tablegraph/TableObjData.h"
#include "parts/text/TextObjData.h"
#include "script/ScriptServices.h"
#include "shell/ImportFile.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"
#include "shell/RunTimeWin.h"
#include "shell/Startup.h"
#include "model/Host.h"
#include "model/ScriptEngine.h"
#include "platform/ProgramSettings.h"

int main(int argc, char** argv) {
    // The part kinds (one registration each; the image kind serves kinds 1 and 8), the model's
    // seams, then the board controller, before any document is read.
    InstallImageObjKind();
    InstallDrawObjKind();
    InstallPenObjKind();
    InstallPaintObjKind();
    InstallTextObjKind();
    InstallConnectObjKind();
    InstallWMFObjKind();
    InstallControlObjKind();
    InstallExeObjKind();
    InstallTableObjKind();
    InstallCaptureService();
    InstallScriptServices();
    InstallInspectorServices();
    // The memory the value cells may hold together, in MB (setting "Script/CellMemoryMB").
    const int64_t cellMB = platform::ProgramSettingInt("Script/CellMemoryMB", 1024);
    ScriptEngine().SetCellMemoryLimit(cellMB > 0 && cellMB <= (int64_t(1) << 30) ? cellMB << 20 : 0);
    InitQVExeDM();
    // Files pasted on the board are imported as its parts.
    BoardKeyLinks().PasteFiles = [](TQVExeDM&, bool atCentre) {
        if (TMainForRunF* form = AppGlobals().MainForRunF) PasteClipboardFiles(*form, atCentre);
    };
    InstallDrawPenFigure();
    InstallLassoStroke();
    InstallBoardUndo();
    InstallBoardClipboard();
    InstallToolDialogs();
    InstallBoardMenu();
    InstallObjEdit();
    ObjEditLinks().CameraDialog = EditCameraSettings;
    // A part pasted on the board goes through the drop panel, which inserts a copy as chosen.
    BoardKeyLinks().PasteWithPanel = [](TQVExeDM&, TObj* pasted, int x, int y, bool) -> TObj* {
        TMainForRunF* form = AppGlobals().MainForRunF;
        return form ? form->PasteObjWithPanelAt(pasted, nullptr, QPoint(x, y)) : nullptr;
    };
    // The main window keeps its control parts' live controls hidden while the scissors is current.
    BoardWindowLinks().ShowChildControls = [](bool show) {
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->ShowChildControls(show);
    };
    // The object edit windows follow the board's tools, frames and grid.
    BoardWindowLinks().SetBoardToolCursor = [](TQVExeDM&) { SetObjWindowsToolCursor(); };
    BoardWindowLinks().DiscardFigures = [](TQVExeDM&) { DiscardObjWindowFigures(); };
    BoardWindowLinks().RedrawFrames = [](TQVExeDM&) { RedrawObjWindowFrames(); };
    BoardWindowLinks().InvalidateAll = [](TQVExeDM&) { InvalidateObjWindows(); };
    // The board layer is active unless the start-up finds a run-time-only document or switches.
    App().BoardMode = 1;
    return ProgramEntry(argc, argv);
}
