/*
 * Changes a part's layer, opacity, angle, magnification or size in two stages. ChangeMItemClick
 * picks the part and posts a command to the main window, and ApplyChangeMItem makes the change to
 * the part it is handed. ApplyMagToObj is a second way in: it bakes directly through
 * ApplyChangeMItem but sends resizing back through the posted command. The resize rectangle is not
 * in that command; it waits in dm.ResizeRect between the stages. A change can remove the part, so
 * a TObjWatch is asked before the part is used again.
 */
#include "board/BoardChange.h"

#include <numbers>

#include "board/BoardKeys.h"
#include "board/QVExe.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/Progress.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"

namespace {

constexpr int kFrontmostLayer = 32000;
constexpr double kPi = std::numbers::pi;

// The board counts as inside itself. A null part or a missing board gives false, so callers can
// pass an unset focus or popup target.
bool InsideBoard(TQVExeDM& dm, TObj* part) {
    return part && dm.FBoardObj && (part == dm.FBoardObj || TObj::Contains(dm.FBoardObj, part));
}

// Angle steps of the rotation items, radians (left turns count up).
double RotationStep(int item) {
    // The item's offset is the index, so this order must match both enum runs: ciLeft90 - ciLeft15
    // = 2 gives pi/2, and ciRight90 gives -pi/2.
    static constexpr double kSteps[] = {kPi / 12, kPi / 4, kPi / 2, kPi, 2 * kPi};
    if (item >= ciLeft15 && item <= ciLeft360) return kSteps[item - ciLeft15];
    if (item >= ciRight15 && item <= ciRight360) return -kSteps[item - ciRight15];
    return 0;
}

// Publishes MagX, MagY and the angle as asked, stopping when an event handler removed the part.
void PublishScale(TObj* part, bool magX, bool magY, bool angle) {
    TObjWatch watch(part);
    if (magX) TObj::PublishMagX(part, nullptr);
    if (magY && watch.Alive()) TObj::PublishMagY(part, nullptr);
    if (angle && watch.Alive()) TObj::PublishAngle(part, nullptr);
}

// Bakes magnification (and then rotation) into the part's internal size with progress texts.
void BakeScale(TObj* part, bool withAngle) {
    TObjWatch watch(part);
    ShowProgressText("拡大縮小の適用 - " + part->Name, false);
    TObj::BakeMagOrAngle(part, true);
    ShowProgressText("", false);
    // The first bake may have removed the part, and the next text reads its name.
    if (withAngle && watch.Alive()) {
        ShowProgressText("回転の適用 - " + part->Name, false);
        TObj::BakeMagOrAngle(part, false);
        ShowProgressText("", false);
    }
    if (watch.Alive()) PublishScale(part, true, true, withAngle);
}

} // namespace

TObj* ChangeWorkPart(TQVExeDM& dm) {
    TObj* focus = SimState().FocusObj;
    if (InsideBoard(dm, focus)) return focus;
    // The popup opened in an object edit window enables its items for that window's part: they
    // act on it too.
    TObj* target = dm.PopupTarget.Get();
    return InsideBoard(dm, target) ? target : dm.FBoardObj;
}

void ChangeMItemClick(TQVExeDM& dm, int item) {
    // ciNone and ciCount only bound the enum; neither is an item.
    if (item <= ciNone || item >= ciCount) return;
    TObj* part = ChangeWorkPart(dm);
    if (!part) return;
    if (item == ciResizeUsedRect) {
        TRect rect;
        // A cancelled dialog leaves the earlier ResizeRect in place and posts nothing.
        if (!Inspector().ResizeDialog(part, rect)) return;
        dm.ResizeRect = rect;
    }
    MainForm().PostCommand(mcApplyChangeItem, part, item);
}

void ApplyChangeMItem(TQVExeDM& dm, int item, TObj* part) {
    if (!part) return;
    // Taken before the change, for the board size test at the end.
    const int32_t width = part->Width, height = part->Height;
    const bool board = part == dm.FBoardObj;
    TObjWatch watch(part);
    switch (item) {
    case ciZMF: TObj::SetPosZ(part, -1, kFrontmostLayer); break;
    case ciZMB: TObj::SetPosZ(part, -1, 0); break;
    case ciZF: TObj::SetPosZ(part, -1, TObj::GetPosZ(part, -1) + 1); break;
    case ciZB: TObj::SetPosZ(part, -1, TObj::GetPosZ(part, -1) - 1); break;
    case ciZMFAll: TObj::SetPosZ(part, -2, kFrontmostLayer); break;
    case ciZMBAll: TObj::SetPosZ(part, -2, 0); break;
    case ciTr100: case ciTr75: case ciTr50: case ciTr25: case ciTr0: {
        static constexpr int kRates[] = {255, 192, 128, 64, 0};
        // Indexed by the offset from ciTr100: ciTr50 is 2 further on and gives 128.
        TObj::SetDrawRate(part, kRates[item - ciTr100]);
        if (watch.Alive()) TObj::PublishDrawRate(part, nullptr);
        break;
    }
    case ciMag1AndAngle0:
        TObj::SetAngle(part, 0);
        if (watch.Alive()) TObj::SetMagX(part, 1);
        if (watch.Alive()) TObj::SetMagY(part, 1);
        if (watch.Alive()) PublishScale(part, true, true, true);
        break;
    case ciAngle0:
        TObj::SetAngle(part, 0);
        if (watch.Alive()) TObj::PublishAngle(part, nullptr);
        break;
    case ciMag1: case ciMag2: case ciMag05: case ciMagH: case ciMagV: {
        // From the stored magnifications, so a mirrored part stays mirrored.
        double mx = part->MagX, my = part->MagY;
        // With MagX at -1.5, ciMag2 gives -3 and ciMagH gives 1.5, while ciMag1 sets 1 and so
        // drops the mirroring.
        switch (item) {
        case ciMag1: mx = my = 1; break;
        case ciMag2: mx *= 2; my *= 2; break;
        case ciMag05: mx *= 0.5; my *= 0.5; break;
        case ciMagH: mx = -mx; break;
        default: my = -my; break;
        }
        // Mirroring touches one axis, so the other is neither set nor published.
        const bool changeX = item != ciMagV, changeY = item != ciMagH;
        if (changeX) TObj::SetMagX(part, mx);
        if (changeY && watch.Alive()) TObj::SetMagY(part, my);
        if (watch.Alive()) PublishScale(part, changeX, changeY, false);
        break;
    }
    case ciApplyMag: BakeScale(part, false); break;
    case ciApplyMagAndAngle: BakeScale(part, true); break;
    case ciResizeUsedRect:
        ShowProgressText("ｻｲｽﾞ変更 - " + part->Name, false);
        TObj::SetBounds(part, dm.ResizeRect);
        if (watch.Alive()) TObj::UpdateLinks(part);
        ShowProgressText("", false);
        break;
    default:
        if (const double step = RotationStep(item); step != 0) {
            // The step adds to the current angle with no wrapping here: ciLeft360 on a part at 0
            // asks for 2 pi.
            TObj::SetAngle(part, part->Angle + step);
            if (watch.Alive()) TObj::PublishAngle(part, nullptr);
        }
        break;
    }
    // A board of another size is no longer the full-screen or maximised board of its settings.
    if (board && watch.Alive() && (part->Width != width || part->Height != height)) {
        dm.Config.WindowMode = 0;
        if (TMainForRunF* form = AppGlobals().MainForRunF) form->SetWindowMode(-1);
    }
}

void ApplyMagToObj(TQVExeDM& dm, int item) {
    TObj* part = SimState().FocusObj;
    if (!part) part = dm.PopupTarget.Get();
    // Unlike ChangeWorkPart, a focus part outside the board does not fall back to the popup's
    // part: it becomes the board, and the next line returns.
    if (!InsideBoard(dm, part)) part = dm.FBoardObj;
    if (!part || part == dm.FBoardObj) return;
    // Placed after the early returns, so that each hold meets its release below.
    HoldRunForDialog(true);
    switch (item) {
    case asApplyMag: ApplyChangeMItem(dm, ciApplyMag, part); break;
    case asApplyMagAndAngle: ApplyChangeMItem(dm, ciApplyMagAndAngle, part); break;
    default: ChangeMItemClick(dm, ciResizeUsedRect); break;
    }
    HoldRunForDialog(false);
}
