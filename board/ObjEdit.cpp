/*
 * Runs the editing actions on board parts: the edit panel and what its result number sets off,
 * copying parts with the ink drawn over them, stamping parts into the ink layer, and opening the
 * text, colour, animation and camera editors. RunObjEditPanel is the centre: it shows the panel,
 * carries out the chosen action and then settles tool and selection through LastCreatedObj and the
 * focus part. Text editing takes two steps, PrepareTextEdit choosing or making the part and
 * posting a command, ShowTextEditor opening the editor on the watched part. Modal windows can
 * outlast the part they work on, so TObjWatch checks guard the steps after them. Layer and view
 * coordinates have their origin at the centre, hence the many half-width offsets.
 */
#include "board/ObjEdit.h"

#include <algorithm>
#include <cmath>

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "board/BoardKeys.h"
#include "board/BoardPopup.h"
#include "board/BoardUndo.h"
#include "board/BoardMenu.h"
#include "board/CommandPanel.h"
#include "board/ObjEditRules.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "board/Scissors.h"
#include "board/ToolButtons.h"
#include "board/ToolDialogs.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/Desktop.h"
#include "shell/InsertObj.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

// AddCameraObject gives this text to a new camera part as its script source; its lines end in CR
// LF.
const char* const kCameraScript = "//\r\n"
                                  "// カメラからの画像取込部品\r\n"
                                  "// カメラからの取り込みを行う実行部品です。\r\n"
                                  "// カメラが接続されていない場合は動きません。\r\n"
                                  "//\r\n"
                                  "_CommandLine$ = \"*CaptureImage.sys\";\r\n"
                                  "_CommandArg$ = \"\";\r\n"
                                  "\r\n";

namespace {

constexpr char kCameraMemo[] = "ｸﾘｯｸでｶﾒﾗ画像と静止画(撮影)を切り替えます。\n\n"
                               "接続されていない場合は表示されません。はさみでｸﾘｯｸして設定変更が可能です。";

// Gives null when there is neither a root nor a board part, so callers test the result.
TObj* BoardRootOf(TQVExeDM& dm) { return SimState().RootObj ? SimState().RootObj : dm.FBoardObj; }

// A client point in board coordinates of the main view (origin at the shown part's centre).
void ClientToBoard(int cx, int cy, double& x, double& y) {
    const TAppGlobals& g = AppGlobals();
    // A scale of 0 is read as 1 to avoid dividing by zero. With cx 300, OriginX -400 and ScaleX 2
    // the result is (300 - 400) / 2 = -50.
    x = (cx + g.OriginX) / (g.ScaleX != 0 ? g.ScaleX : 1.0);
    y = (cy + g.OriginY) / (g.ScaleY != 0 ? g.ScaleY : 1.0);
}

// The parts on the current page of part.
std::vector<TObj*> ChildrenOnPage(TObj* part) {
    // The parts are collected into a separate vector, so a caller can change the page's entries
    // while it walks the result. Entries whose child has another parent are left out, and a null
    // part gives an empty list.
    std::vector<TObj*> out;
    if (const TPageEntryList* list = part ? TObj::PageList(part, part->PageIndex) : nullptr)
        for (const auto& e : *list)
            if (e && e->Child && e->Child->Parent == part) out.push_back(e->Child);
    return out;
}


// Scales from board units to layer pixels.
void LayerScales(const TQVExeDM& dm, double& f, double& g) {
    const TObj* b = dm.FBoardObj;
    // A layer 800 pixels wide over a board 400 units wide gives 2. Without a board, or with a size
    // of 0, the scale stays 1.
    f = b && b->Width > 0 ? double(dm.LayerWidth) / b->Width : 1.0;
    g = b && b->Height > 0 ? double(dm.LayerHeight) / b->Height : 1.0;
}

// The plain multi-line editor used while no text editor window is installed.
void PlainTextEditor(TObj* part, const TRect& rect, int /*flags*/, bool /*own*/, bool /*modal*/) {
    QDialog dialog(AppGlobals().MainForRunF);
    dialog.setWindowTitle(QString::fromUtf8("ﾃｷｽﾄ編集 - ") + QString::fromStdString(part->Name));
    auto* v = new QVBoxLayout(&dialog);
    auto* edit = new QPlainTextEdit(&dialog);
    // Tab goes on to the buttons (parts keep no tab characters).
    edit->setTabChangesFocus(true);
    // Parts keep their lines apart with CR LF; the editor works with LF.
    QString shown = QString::fromStdString(part->Text);
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    edit->setPlainText(shown);
    v->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    v->addWidget(buttons);
    dialog.move(rect.Left, rect.Top);
    // Small parts still get an editor of at least 240 x 160 pixels.
    dialog.resize(std::max(240, int(rect.Right - rect.Left)), std::max(160, int(rect.Bottom - rect.Top)));
    // The dialog runs its own event loop, in which the part may be deleted, so it is checked again
    // before the text is stored.
    TObjWatch watch(part);
    if (dialog.exec() != QDialog::Accepted || !watch.Alive()) return;
    QString typed = edit->toPlainText();
    // All line ends are brought to LF first and turned into CR LF afterwards; replacing LF
    // directly would double the CR of a pair that is already there.
    typed.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    typed.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    TObj::SetText(part, typed.toStdString());
}

} // namespace

// ---- the actions ----

void DeleteFromShownPage(TObj* part) {
    TObj* parent = part->Parent;
    if (!parent) return;
    if (SimMainF) SimMainF->LeaveView(part);
    // Just the page now shown in the parent is given: a PagePos of 2.6 means page 2. Panel result
    // 13 passes -1 instead of a page.
    TObj::Remove(part, int(std::floor(parent->PagePos)));
}

// Makes a second part in the same parent, unlike the page copies below, which show the same part
// again. Returns null when the part has no parent or the parent may not take it.
TObj* DuplicateObj(TQVExeDM& dm, TObj* part) {
    TObj* parent = part->Parent;
    if (!parent || !TObj::CanAddChild(parent, part->Name, part)) return nullptr;
    ShowProgressText("複写中 - " + part->Name, false);
    auto* copy = new TObj(parent, part, true, 0);
    copy->Settings.SettingsFlags |= 0x10;
    copy->LinkFlags = 0xFF;
    TObj::UnlinkConnectors(copy);
    // Ink drawn over the original lies in the board's layer and not in the part, so it is added to
    // the copy as a picture child.
    dm.CopyInkToChild(copy, part);
    TObj::MarkChanged(part);
    ScriptEngine().BuildObj(copy, false);
    ScriptEngine().RebuildDependents(copy);
    // The copy is set 8 units right and 8 down, so it does not hide the original; PosY grows
    // upwards, as the sign change in PrepareTextEdit shows.
    TObj::SetPosX(copy, part->PosX + 8);
    TObj::SetPosY(copy, part->PosY - 8);
    // RunObjEditPanel selects a newly made part when its drag mode is not 0, so a copy with mode 0
    // is given mode 4.
    if (copy->Settings.MouseDragMode() == 0) copy->Settings.SetMouseDragMode(4);
    ScriptEngine().RunInitial(copy, true);
    JoinRun(copy);
    ShowProgressText(std::string(), false);
    return copy;
}

// Shows the same part on the following page too, by writing a page entry with its present
// placement, and takes the ink under it along when the parent is the board. From the last page a
// new page is inserted first.
void CopyToNextPage(TQVExeDM& dm, TObj* part) {
    TObj* parent = part->Parent;
    if (!parent) return;
    const bool board = parent == dm.FBoardObj;
    // Unsaved ink is stored now because the layer buffer is reloaded with the next page's ink
    // further down.
    if (board && dm.LayerModified) dm.SaveDrawLayer(parent->PageIndex);
    // RunObjEditPanel reads this afterwards to decide what to select.
    dm.LastCreatedObj = TObjWatch(part);
    const int d = parent->PageIndex + 1;
    if (d >= TObj::PageCount(parent) && !dm.InsertPage(parent, false, false)) return;
    // The count is checked again after the insertion, since d is about to index Pages.
    if (d >= TObj::PageCount(parent)) return;
    ShowProgressText("複写中 - " + part->Name, false);
    // An existing entry for page d is updated, so the part is not listed twice on one page.
    TPageEntry* e = TObj::FindPageEntry(part, d);
    if (!e) {
        TPage& page = parent->Pages[size_t(d)];
        if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
        page.Entries->push_back(std::make_unique<TPageEntry>());
        e = page.Entries->back().get();
        e->Child = part;
    }
    e->ChildPagePos = part->PagePos;
    e->PosX = part->PosX;
    e->PosY = part->PosY;
    e->MagX = TObj::GetMagX(part);
    e->MagY = TObj::GetMagY(part);
    e->DrawRate = part->DrawRate;
    e->Angle = part->Angle;
    if (board && dm.LayerWidth > 0 && dm.LayerHeight > 0) {
        // The ink under the part goes along to page d.
        const std::vector<uint8_t> kept = dm.LayerPixels;
        double f = 1, g = 1;
        LayerScales(dm, f, g);
        ObjTransform t;
        // The rectangle bounds the part in layer pixels, and t.Inv leads from a layer pixel back
        // into the part's own frame.
        const TRect r = TObj::GetViewRect(part, parent, f, g, &t);
        dm.LoadDrawLayer(d);
        const int32_t lw = dm.LayerWidth, lh = dm.LayerHeight, w = part->Width, h = part->Height;
        for (int32_t y = r.Top; y < r.Bottom; ++y)
            for (int32_t x = r.Left; x < r.Right; ++x) {
                // Walking the layer pixels and mapping back handles turned and scaled parts. For a
                // part 100 wide, a mapped value of -50 becomes u = 0 and 49 becomes u = 99.
                const int64_t u = int64_t(std::trunc(x * t.Inv[0] + y * t.Inv[1] + t.Inv[2])) + w / 2;
                const int64_t v = int64_t(std::trunc(x * t.Inv[3] + y * t.Inv[4] + t.Inv[5])) + h / 2;
                const int64_t lx = int64_t(x) + lw / 2, ly = int64_t(y) + lh / 2;
                // The rectangle of a turned part also holds corners outside the part; those pixels
                // are skipped, and page d keeps its own ink there.
                if (u < 0 || u >= w || v < 0 || v >= h || lx < 0 || lx >= lw || ly < 0 || ly >= lh) continue;
                const size_t i = size_t(ly) * size_t(lw) + size_t(lx);
                // This replaces rather than blends, so blank pixels under the part also clear what
                // page d had in that place.
                dm.LayerPixels[i] = kept[i];
            }
        dm.SaveDrawLayer(d);
        // The buffer gets the current page's ink back before the page changes. That ink was saved
        // at the start, so the layer counts as unmodified.
        dm.LayerPixels = kept;
        dm.LayerModified = false;
    }
    if (!board && parent->Settings.MouseMode() == 0) parent->Settings.SetMouseMode(1);
    TObj::SetPageNo(parent, d);
    ShowProgressText(std::string(), false);
}

void CopyToAllPages(TObj* part) {
    TObj* parent = part->Parent;
    if (!parent) return;
    ShowProgressText("複写中 - " + part->Name, false);
    TObj::ShowOnAllPages(part);
    // The parent is marked as changed because the page entries belong to it.
    TObj::MarkChanged(parent);
    ShowProgressText(std::string(), false);
}

// Turns mouse operation on or off in the way the part's kind stores it; the first matching branch
// decides. Switching it on for a part of a single page with no special kind changes nothing.
void SetMouseOperation(TObj* part, bool on) {
    TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr;
    if (KindHas(part, kfMouseInDrawRate)) {
        // Just bit 0x80 is touched, so the rest of the rate survives: 0x05 becomes 0x85 when on
        // and 0x05 again when off.
        TObj::SetDrawRate(part, on ? (part->DrawRate | 0x80) : (part->DrawRate & ~0x80));
    } else if (table) {
        table->SetProperty("InputEnableMode", -1, on ? "1" : "0");
    } else if (!on) {
        part->Settings.MouseModes = 0;
    } else if (TObj::PageCount(part) > 1) {
        // With several pages, the mode is 3 when a stop page is found and 1 otherwise.
        part->Settings.MouseModes = TObj::FindStopPage(part) >= 0 ? 3 : 1;
    }
}

// ---- the board controller's object editing ----

void TQVExeDM::PostPanelCommand(TObj* part, bool copyFocus, bool deleteFocus) {
    // copyFocus wins when both flags are set; with neither, the value is 3.
    MainForm().PostCommand(mcObjEditPanel, part, copyFocus ? 1 : deleteFocus ? 0 : 3);
}

// Shows the edit panel for a part, or for the root when part is null or the root itself, then acts
// on its result. The first switch handles pages and copies, the second properties and editors; the
// rest puts tool, selection and window state in order.
void TQVExeDM::RunObjEditPanel(TObj* part, int hint) {
    TObj* root = BoardRootOf(*this);
    if (!root) return;
    if (part == root) part = nullptr;
    TObj* target = part ? part : root;
    SimMain().SetFocusObj(part);
    // The cursor is read before the panel opens, so parts are later placed where the user called
    // it and not where a panel button was clicked.
    int cx = 0, cy = 0;
    CursorInClient(*this, cx, cy);
    // Cleared so that the check near the end sees a part made during this run and not an older
    // one.
    LastCreatedObj = TObjWatch();
    TMainForRunF* form = AppGlobals().MainForRunF;
    // Released by the last line of this function. There is no return in between, and one added
    // there would leave the run held.
    HoldRunForDialog(true);
    TQVExePanelF& panel = QVExePanelF(*this);
    panel.ResetRequest();
    panel.Mode = pmObjEdit;
    panel.TargetObj = target;
    panel.SubMode = hint;
    if (form) form->DropTopmost();
    TObjWatch targetWatch(target);
    panel.ShowModal();
    const int result = panel.Result;
    TObj* edit = panel.MediaEditObj ? panel.MediaEditObj : panel.TextEditObj;
    // The ink is saved before the actions below, which can insert, delete or switch pages.
    SaveDrawLayer(-1);
    if (edit) EditTextOrSound(edit);

    auto defaultAction = [this] {
        TObj* focus = SimState().FocusObj;
        // The selection is remembered across the tool reset and set again afterwards, or cleared
        // if the part has gone.
        TObjWatch keep(focus);
        ResetToArrowTool();
        SimMain().SetFocusObj(keep.Get());
    };
    // Drop choices run the placing of inserted parts with the cursor as the drop point.
    auto choice = [&](TObj* source, TObj* into, int code) {
        SimMain().SetFocusObj(nullptr);
        if (!form) return;
        form->DropOptions = 0;
        LastCreatedObj = TObjWatch(form->InsertObjByChoice(source, into, code, cx, cy, nullptr));
    };
    // Actions on the part, or on every part of the board's current page.
    auto each = [&](auto fn) {
        if (part) {
            fn(part);
            return;
        }
        // Works on a copied list, so fn may alter the parts' page entries.
        for (TObj* c : ChildrenOnPage(root)) fn(c);
    };
    if (!targetWatch.Alive()) {
        // The panel's own work removed the part: nothing is left to act on.
    } else if (!part) {
        // Results 1 to 6 belong to the root and 7 to 14 to a part; a number from the other group
        // does nothing here.
        switch (result) {
        case 1: DeletePage(); break;
        case 2: choice(root, root, 107); break;
        case 3: choice(root, root, 108); break;
        case 4: InsertPage(nullptr, true, true); break;
        case 5: choice(root, root, 110); break;
        case 6: InsertPage(nullptr, false, true); break;
        default: break;
        }
    } else {
        switch (result) {
        case 7: DeleteFromShownPage(part); break;
        case 8: choice(part, part->Root, 102); break;
        case 9: choice(part, part->Parent, 103); break;
        case 10: LastCreatedObj = TObjWatch(DuplicateObj(*this, part)); break;
        case 11: choice(part, part->Parent, 111); break;
        case 12: CopyToNextPage(*this, part); break;
        case 13: TObj::Remove(part, -1); break;
        case 14: CopyToAllPages(part); break;
        case 108: choice(part, part, 108); break;
        default: break;
        }
    }
    // Results 1 to 14 and 108 are already dealt with and fall through this switch without effect.
    switch (result) {
    case 15:
        if (targetWatch.Alive()) Inspector().ColorDialog(target);
        break;
    case 16:
        // Over the desktop (transparent display) the window is modal; otherwise it is shown again
        // for this part when it shows one already.
        if (TMainForRunF* form = AppGlobals().MainForRunF; form && form->TransparentOn) {
            RunInModalFrame([] { Inspector().ShowObjInfoModal(SimState().FocusObj); });
            break;
        }
        if (Inspector().ObjInfoShown()) Inspector().ToggleObjInfo(SimState().FocusObj);
        Inspector().ToggleObjInfo(SimState().FocusObj);
        break;
    case 17: ShowAnimEditor(); break;
    case 18:
    case 19:
        // Result 18 sets drag mode 4 and 19 sets 0, on the chosen part or on every part of the
        // root's current page.
        if (targetWatch.Alive()) each([result](TObj* p) { p->Settings.SetMouseDragMode(result == 18 ? 4 : 0); });
        break;
    case 20:
        if (targetWatch.Alive()) each([](TObj* p) { TObj::BakeMagOrAngle(p, true); });
        break;
    case 22:
        if (AppGlobals().StandaloneBoard || !targetWatch.Alive()) {
            defaultAction();
        } else {
            const int type = AskPartSaveType(*this, target);
            // A type of -1 means that nothing is saved. The part is checked again because the
            // question may have stayed open while it was removed.
            if (type != -1 && form && targetWatch.Alive()) form->SaveDocumentAs(type, target);
        }
        break;
    case 23:
        Inspector().ToggleFindWindow();
        break;
    case 24:
    case 25:
        if (targetWatch.Alive()) each([result](TObj* p) { SetMouseOperation(p, result == 24); });
        break;
    default:
        // A result of 0 or less, such as a panel closed without a choice, goes back to the arrow
        // tool with the selection kept. Result 21 does the same here and opens its window further
        // down.
        if (result <= 0 || result == 21 || (result > 25 && result != 108)) defaultAction();
        break;
    }
    // A focus part that the action deleted is dropped before anything looks at it.
    if (SimState().FocusObj == target && !targetWatch.Alive()) SimMain().SetFocusObj(nullptr);
    // Drawing tools do not stay active after the panel; just the cutter and the arrow are kept.
    if (FToolBtnIndex != tbCutter && FToolBtnIndex != tbArrow) ResetToArrowTool();
    TObj* made = LastCreatedObj.Get();
    // A part made by the action becomes the selection if it can be dragged. Otherwise a selection
    // that no longer lies under the root is dropped.
    if (made && made->Settings.MouseDragMode() != 0) {
        ResetToArrowTool();
        SimMain().SetFocusObj(made);
    } else if (TObj* focus = SimState().FocusObj; focus && !TObj::Contains(root, focus)) {
        SimMain().SetFocusObj(nullptr);
    }
    if (form) form->SyntheticMovePending = 1;
    if (form) form->RestoreTopmost();
    if (result == 21 && targetWatch.Alive()) MainForm().ShowObjWindow(target, 0);
    HoldRunForDialog(false);
}

// Turns the ink lying over source into a picture child of copy. The transform comes from source
// and the size from copy, so both are expected to have the same frame. Nothing is added when no
// ink is found.
void TQVExeDM::CopyInkToChild(TObj* copy, TObj* source) {
    TObj* board = FBoardObj;
    if (!board || !copy || !source || LayerWidth <= 0 || LayerHeight <= 0) return;
    double f = 1, g = 1;
    LayerScales(*this, f, g);
    ObjTransform t;
    TObj::GetViewRect(source, board, f, g, &t);
    const int32_t w = copy->Width, h = copy->Height, lw = LayerWidth, lh = LayerHeight;
    if (w <= 0 || h <= 0) return;
    // The layer byte under each pixel of the copy's frame (-1: off the layer).
    auto layerIndex = [&](int32_t u, int32_t v) -> int64_t {
        // Going forward from each picture pixel to the layer leaves no holes under scaling and
        // stores the ink unturned in the part's frame. With a layer 800 wide, a mapped x of -400
        // becomes column 0.
        const int64_t x = int64_t(std::trunc(t.Fwd[0] * u + t.Fwd[1] * v + t.Fwd[2])) + lw / 2;
        const int64_t y = int64_t(std::trunc(t.Fwd[3] * u + t.Fwd[4] * v + t.Fwd[5])) + lh / 2;
        if (x < 0 || x >= lw || y < 0 || y >= lh) return -1;
        return y * lw + x;
    };
    TImg img(w, h);
    if (img.IsEmpty()) return;
    img.Fill(0);
    bool ink = false;
    // The range covers exactly h rows for odd and even sizes: 5 gives -2 to 2, and 4 gives -2 to
    // 1.
    for (int32_t v = -(h / 2); v <= h - h / 2 - 1; ++v)
        for (int32_t u = -(w / 2); u <= w - w / 2 - 1; ++u) {
            const int64_t i = layerIndex(u, v);
            // Layer bytes below 64 do not count as ink and leave the picture pixel at 0.
            if (i < 0 || LayerPixels[size_t(i)] < 64) continue;
            ink = true;
            img.At(u + w / 2, v + h / 2) = DrawPixelToColour(LayerPixels[size_t(i)]);
        }
    if (!ink) return;
    TObj* child = NewPicturePart(copy, img, 1);
    if (!child) return;
    ScriptEngine().BuildObj(child, true);
    ScriptEngine().RebuildDependents(child);
    TObj::MarkChanged(copy);
    TObj::ShowOnAllPages(child);
    // The bounds come from the child's content rectangle, which is asked for after the child has
    // been built.
    TObj::SetBounds(child, TObj::GetContentRect(child, false));
}

// Draws a part into the board's ink layer. With whole set, the part itself is drawn over the full
// layer; otherwise just its children, within the part of the layer they cover.
void TQVExeDM::DrawObjToLayer(TObj* part, int options, bool whole) {
    TObj* board = FBoardObj;
    if (!board || !part || LayerWidth <= 0 || LayerHeight <= 0) return;
    double f = 1, g = 1;
    LayerScales(*this, f, g);
    SimMain().SetFocusObj(nullptr);
    LayerModified = true;
    TransitionPage = -1;
    // The undo image is taken before any layer pixel changes.
    KeepUndoImage(nullptr, nullptr, 0);
    const int32_t lw = LayerWidth, lh = LayerHeight;
    // Right and bottom are exclusive: a width of 801 gives -400 to 401.
    const TRect layer{-(lw / 2), -(lh / 2), lw - lw / 2, lh - lh / 2};
    TRect r = layer;
    if (!whole) r = RectIntersect(layer, TObj::GetTreeRect(part, board, f, g, false));
    if (RectEmpty(r)) return;
    TImg img(r.Left, r.Top, r.Right, r.Bottom);
    if (img.IsEmpty()) return;
    img.Fill(0);
    const int page = int(std::floor(part->PagePos));
    if (whole)
        TObj::Draw(part, board, &img, page, f, g, true);
    else
        TObj::DrawChildren(part, board, &img, page, f, g);
    if (options != 0) {
        // White stands in as the background when the root has no container to ask.
        uint32_t back = 0xFFFFFF;
        if (board->Root && board->Root->Container) back = board->Root->Container->BackColor();
        img.BackColorToAlpha(options, back);
    }
    for (int32_t y = 0; y < img.Height; ++y)
        for (int32_t x = 0; x < img.Width; ++x) {
            const uint32_t p = img.At(x, y);
            // Fully transparent pixels leave the ink below them as it is.
            if ((p >> 24) == 0) continue;
            // Converts from the centred image rectangle to a layer column: with Left -100, x 0 and
            // a layer 800 wide, lx is 300.
            const int64_t lx = int64_t(img.Rect.Left) + x + lw / 2, ly = int64_t(img.Rect.Top) + y + lh / 2;
            if (lx < 0 || lx >= lw || ly < 0 || ly >= lh) continue;
            uint8_t& b = LayerPixels[size_t(ly) * size_t(lw) + size_t(lx)];
            b = BlendIntoDrawPixel(b, p);
        }
    // The whole layer is reported as changed and the whole board image repainted, even when a
    // small area was drawn.
    App().Changes.BoardDrawingChanged(0, 0, lw, lh);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

// Opens the editor that fits the part's kind. A null part means the selection, or the root when
// nothing is selected.
void TQVExeDM::EditTextOrSound(TObj* part) {
    if (!part) part = SimState().FocusObj ? SimState().FocusObj : BoardRootOf(*this);
    if (!part) return;
    const TKindInfo* kind = KindInfoOf(part);
    // A part without kind information is handled like one that gets a new text, so it ends in
    // PrepareTextEdit.
    const TKindEditor editor = kind ? kind->Editor : TKindEditor::NewText;
    if (editor == TKindEditor::Sound) {
        RunInModalFrame([&] { Inspector().SoundEditor(part); });
    } else if (editor == TKindEditor::Recording) {
        RunInModalFrame([&] { Inspector().RecEditor(part); });
    } else if (ObjShowsCamera(part)) {
        TKindExe* camera = part->KindData ? part->KindData->AsExe() : nullptr;
        if (camera) RunInModalFrame([&] { camera->EditCameraSettings(); });
    } else {
        PrepareTextEdit();
    }
}

// Picks the text part to edit, making a new one inside the selected part or the root when that is
// not a text itself, and posts the command for the editor. Nothing happens during a drag.
void TQVExeDM::PrepareTextEdit() {
    if (DragAction != daNone) return;
    TObj* root = BoardRootOf(*this);
    TObj* t = SimState().FocusObj ? SimState().FocusObj : root;
    if (!t) return;
    TObj* target = t;
    const TKindInfo* kind = KindInfoOf(t);
    if (kind && (kind->Editor == TKindEditor::Text || kind->Editor == TKindEditor::OwnText)) {
        // The value -2 marks an existing text; ShowTextEditor then leaves its position alone.
        TextEditFlags = -2;
    } else {
        bool fromTemplate = false;
        TObj* made = NewTextPartIn(t, fromTemplate, true);
        if (!made) return;
        // ShowTextEditor reads this bit back and passes it to TextEditorRect as inherit.
        if (fromTemplate) TextEditFlags |= 0x1000000;
        made->Settings.SettingsFlags |= 0x10;
        ScriptEngine().BuildObj(made, false);
        ScriptEngine().RebuildDependents(made);
        // At the mouse in the main view, at most two fifths of t's size from its centre.
        int cx = 0, cy = 0;
        CursorInClient(*this, cx, cy);
        double x = 0, y = 0;
        ClientToBoard(cx, cy, x, y);
        TObj* viewRoot = AppGlobals().ShownObjGlobal ? AppGlobals().ShownObjGlobal : root;
        ObjTransform xf;
        // Taken at scale 1 because x and y are already in board units; the inverse then leads into
        // t's own frame, whatever its angle or size.
        TObj::GetViewRect(t, viewRoot, 1, 1, &xf);
        double u = xf.Inv[0] * x + xf.Inv[1] * y + xf.Inv[2];
        double v = xf.Inv[3] * x + xf.Inv[4] * y + xf.Inv[5];
        // For a t 200 wide the limit is 2 * 200 / 5 = 80, so a mouse position of 95 places the
        // text at 80.
        const int mx = 2 * t->Width / 5, my = 2 * t->Height / 5;
        u = std::clamp(u, double(-mx), double(mx));
        v = std::clamp(v, double(-my), double(my));
        TObj::SetPosX(made, u);
        // The sign changes because v grows downwards and PosY upwards.
        TObj::SetPosY(made, -v);
        made->Settings.MouseDragModes = 4;
        target = made;
    }
    // The editor opens later, so the part is held by a watch, and ShowTextEditor does nothing if
    // it has been deleted by then.
    TextEditTarget = TObjWatch(target);
    MainForm().PostCommand(mcEditBoardText, target, 0);
    ResetToArrowTool();
}

// Gives the part's rectangle for placing the editor: view coordinates first, then client
// coordinates by taking off the origin, then screen coordinates if there is a main form.
TRect TQVExeDM::TextEditorRect(TObj* part, bool inherit) {
    const TAppGlobals& g = AppGlobals();
    TObj* root = BoardRootOf(*this);
    TRect r = TObj::GetViewRect(part, root, g.ScaleX, g.ScaleY);
    r = TRect{r.Left - g.OriginX, r.Top - g.OriginY, r.Right - g.OriginX, r.Bottom - g.OriginY};
    if (inherit && !KindPlays(part, TKindRole::Text)) {
        const int32_t x = (r.Left + r.Right) / 2, y = (r.Top + r.Bottom) / 2;
        // A part that is not a text gets a square of 32 pixels around its centre: an x range of
        // 100 to 300 becomes 184 to 216.
        r = TRect{x - 16, y - 16, x + 16, y + 16};
    }
    if (TMainForRunF* form = g.MainForRunF) {
        const QPoint a = form->mapToGlobal(QPoint(r.Left, r.Top)), b = form->mapToGlobal(QPoint(r.Right, r.Bottom));
        r = TRect{a.x(), a.y(), b.x(), b.y()};
    }
    return r;
}

void TQVExeDM::ShowTextEditor() {
    TObj* part = TextEditTarget.Get();
    if (!part) return;
    TMainForRunF* form = AppGlobals().MainForRunF;
    // A form at x -30000 counts as parked. Its topmost state is then neither dropped nor restored,
    // so the two calls stay paired.
    const bool parked = form && form->x() == -30000;
    if (!parked && form) form->DropTopmost();
    const TKindInfo* kind = KindInfoOf(part);
    const bool own = kind && kind->Editor == TKindEditor::OwnText;
    const TRect rect = TextEditorRect(part, (TextEditFlags & 0x1000000) != 0);
    const int flags = TextEditFlags;
    // The flags hold for one edit; they are copied and cleared before the editor opens, so a later
    // edit starts from 0.
    TextEditFlags = 0;
    const bool modal = form && form->TransparentOn;
    TObjWatch watch(part);
    // The plain editor steps in when the inspector reports that it showed none.
    if (!Inspector().TextEditor(part, rect, flags, own, modal)) PlainTextEditor(part, rect, flags, own, modal);
    // A new text part takes its size from its text: it stays inside its parent, as inserted
    // parts do (the size of a text typed while running comes with the next tick, so now).
    if (flags != -2 && watch.Alive()) KeepTextInside(part);
    if (!parked && form) form->RestoreTopmost();
}

void KeepTextInside(TObj* part) {
    TKindText* text = part && part->KindData ? part->KindData->AsText() : nullptr;
    if (!text) return;
    // Waiting text is applied first, because the size used for the position check depends on it.
    if (text->HasPendingText()) text->ApplyPendingText();
    KeepInsideParent(part);
}

void TQVExeDM::ShowColorEditor() {
    TObj* root = BoardRootOf(*this);
    // The selection comes first, then the part the popup was opened on, then the root.
    TObj* part = SimState().FocusObj ? SimState().FocusObj : PopupTarget.Get() ? PopupTarget.Get() : root;
    if (!part || !root) return;
    // A part outside the shown root is not edited; the root takes its place.
    if (part != root && !TObj::Contains(root, part)) part = root;
    // The root's colour can be edited when BoardMode is not 0; other parts follow their own rule.
    const bool allowed = part == root ? App().BoardMode != 0 : ObjColourAllowed(part);
    if (!allowed) return;
    bool ok = false;
    RunInModalFrame([&] { ok = Inspector().ColorDialog(part); });
    // The board's own background colour follows the document's after OK on the board itself.
    if (ok && part == root && root->Container && (root->Container->BackColor() & 0xFFFFFF) != Config.BkColor) {
        // The top byte is cut off on both sides of the comparison and here: 0xFF336699 is stored
        // as 0x336699.
        Config.BkColor = root->Container->BackColor() & 0xFFFFFF;
    }
}

void TQVExeDM::ShowAnimEditor() {
    TObj* root = BoardRootOf(*this);
    TObj* focus = SimState().FocusObj;
    TObj* part = focus && root && TObj::Contains(root, focus) ? focus : root;
    if (!part) return;
    // Read once, because the call below turns the dialog to the opposite state. Just opening it
    // over the transparent display needs the modal frame; closing it takes the other branch.
    const bool shown = Inspector().AnimDialogShown();
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (form && form->TransparentOn && !shown)
        RunInModalFrame([&] { Inspector().AnimDialog(part, true, true); });
    else
        Inspector().AnimDialog(part, !shown, false);
}

int TQVExeDM::ShowDropPanel(TObj* target, TObj* source, QWidget* window, int& options) {
    TQVExePanelF& panel = QVExePanelF(*this);
    RunInModalFrame([&] {
        panel.ResetRequest();
        panel.Mode = pmDrop;
        // Preset so that a panel closed without setting a result returns -1. Result and options
        // are read from the shared panel after it has closed.
        panel.Result = -1;
        panel.DropTargetObj = target;
        panel.OpenerForm = window;
        panel.DropSourceObj = source;
        panel.ShowModal();
    });
    options = panel.DropOptions;
    return panel.Result;
}

// Creates a camera part, asks for its settings and then fits, scripts and starts it. Returns null
// when the parent may not take it, the settings are not confirmed or the part disappears on the
// way.
TObj* AddCameraObject(TQVExeDM& dm, TObj* parent) {
    if (!parent || !TObj::CanAddChild(parent, "Camera")) return nullptr;
    // Told to the change stream once its settings are confirmed; a cancelled one never is.
    TNewParts batch;
    TObj* part = MakeKindPart(TKindRole::Launcher, parent, "Camera");
    if (!part) return nullptr;
    TObj::SetInternalSize(part, 320, 240);
    part->Memo = kCameraMemo;
    TObj::InsertPage(part, TObj::PageCount(part), "REC", nullptr, part->Settings.PageTime, part->Settings.EffectWord,
                     false);
    part->Settings.SettingsFlags |= 0x10;
    TObjWatch watch(part);
    bool ok = true;
    TKindExe* camera = part->KindData ? part->KindData->AsExe() : nullptr;
    // A part whose kind data offers no camera settings counts as not confirmed and is removed
    // below.
    dm.RunInModalFrame([&] { ok = camera && camera->EditCameraSettings(); });
    if (!watch.Alive()) return nullptr;
    if (!ok) {
        TObj::Remove(part, -1);
        return nullptr;
    }
    // The axes are shrunk separately, and never enlarged: a part of 320 x 240 in a parent of 160 x
    // 400 gets a width factor of 0.5 and keeps its height.
    if (parent->Width < part->Width) TObj::SetMagX(part, double(parent->Width) / part->Width);
    if (parent->Height < part->Height) TObj::SetMagY(part, double(parent->Height) / part->Height);
    TObj::SetPosX(part, 0);
    TObj::SetPosY(part, 0);
    part->Settings.MouseModes = 1;
    part->Settings.MouseDragModes = 4;
    part->ScriptSource = kCameraScript;
    ScriptEngine().BuildObj(part, true);
    JoinRun(part);
    // Building and starting the script may remove the part, so it is checked once more before it
    // is used and selected.
    if (!watch.Alive()) return nullptr;
    TObj::SetPageNo(part, 1);
    dm.ResetToArrowTool();
    dm.LayoutToolButtons();
    SimMain().SetFocusObj(part);
    return part;
}
