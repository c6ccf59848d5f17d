// The board controller's tool dialogs and commands: the panel of the current tool (scissors,
// eraser, pens), what the scissors and eraser panels' actions do to the ink and the board part's
// page image, the page and page-add panels, the board dialog, and new parts of a chosen kind.
#include <algorithm>
#include <cstring>

#include "board/AuxPanel.h"
#include "board/BoardMenu.h"
#include "board/BoardMouse.h"
#include "board/BoardUndo.h"
#include "board/ObjEdit.h"
#include "board/CommandPanel.h"
#include "board/PanelRules.h"
#include "board/QVExe.h"
#include "board/Scissors.h"
#include "board/ToolDialogs.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "shell/AppGlobals.h"
#include "shell/CommandQueue.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

namespace {

// These three texts become the Memo of newly made sound, recording and connection parts in
// AddObjectOfKind. They are user-visible data, so editing them changes only parts made afterwards.
constexpr char kSoundMemo[] = "ｸﾘｯｸでｻｳﾝﾄﾞを再生します。";
constexpr char kRecMemo[] =
    "記録部品は部品操作や描画を記録します。ｸﾘｯｸで記録待ち,開始,終了,再生,停止に切り替わります。\r\n\r\n"
    "記録部品を子部品として配置することで親部品とその子部品への操作のみが記録対象とすることが出来ます。"
    "記録後はｸﾘｯｸで再生と停止（上下反転時は一時停止あり、左右反転時は繰返し）です。"
    "記録中に入力があればｻｳﾝﾄﾞ部品も作成されます。";
constexpr char kConnectMemo[] =
    "接続部品は、子部品に配置することで外部との接続動作を行います。ﾍﾟｰｼﾞ1で接続を開始します。"
    "灰色が切断中、水色が接続中、赤がエラー中を示します。接続部品はCommToZ環境でのみ動作します。";

bool IsPenTool(int tool) { return tool >= tbPen0 && tool <= tbPen4; }

// The board part's current page image (null when the board part is no image part).
std::unique_ptr<TImg> BoardPageImage(TObj* board, TKindImagePages*& data) {
    // data stays owned by the board part. Callers write through it with StorePage, so it is usable
    // only while the board part lives, whereas the returned image belongs to the caller.
    data = board ? ImagePagesOf(board) : nullptr;
    if (!data) return nullptr;
    std::unique_ptr<TImg> img = ReadPageImage(*data, board, board->PageIndex);
    // An empty image counts as no image, so callers need a single null test before touching
    // pixels.
    if (img && img->IsEmpty()) img.reset();
    return img;
}

// New image parts under the board, one per ink cell of a w x h picture; pixel(x, y) gives the
// 32-bit pixel of an inked point. Returns the first part made.
TObj* CellsToParts(TObj* board, int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& inked,
                   const std::function<uint32_t(int32_t, int32_t)>& pixel) {
    // Part positions are measured from the board's centre with y pointing up, while cell boxes
    // count from the top left with y pointing down. On an 800 x 600 board, a 40 x 20 box at Left
    // 100, Top 50 gets X = 100 + 20 - 400 = -280 and Y = 300 - 50 - 10 = 240.
    TObj* first = nullptr;
    const int32_t bw = board->Width, bh = board->Height;
    for (const TRect& box : InkCells(w, h, inked)) {
        const int32_t cw = box.Right - box.Left, ch = box.Bottom - box.Top;
        TImg img(cw, ch);
        if (img.IsEmpty()) continue;
        // A cell's rectangle can also hold points that are not inked. They must stay 0, fully
        // transparent, because the loop below writes inked points only.
        img.Fill(0);
        for (int32_t y = 0; y < ch; ++y)
            for (int32_t x = 0; x < cw; ++x)
                if (inked(box.Left + x, box.Top + y)) img.At(x, y) = pixel(box.Left + x, box.Top + y);
        TObj* part = NewPicturePart(board, img, 1);
        // When a part cannot be made the remaining cells are given up, but the parts already made
        // stay and the first of them is still returned.
        if (!part) break;
        TObj::SetPosX(part, box.Left + cw / 2 - bw / 2);
        TObj::SetPosY(part, bh / 2 - box.Top - ch / 2);
        if (!first) first = part;
    }
    return first;
}

// The newest text part on a page of parent, from the last entry back.
TObj* LastTextPartOn(TObj* parent, int page) {
    TPageEntryList* list = TObj::PageList(parent, page);
    if (!list) return nullptr;
    // Walking backwards makes the last text entry win. An entry may have no Child, hence the test
    // before its kind is asked.
    for (auto it = list->rbegin(); it != list->rend(); ++it)
        if ((*it)->Child && KindPlays((*it)->Child, TKindRole::Text)) return (*it)->Child;
    return nullptr;
}

// An empty string counts as blank too, since all_of is true for an empty range.
bool IsBlank(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

} // namespace

// Activating or showing a part can end in its deletion, so the watch is asked again after each of
// those steps before the pointer is used. The view is entered last, once the part's page is shown.
void JoinRun(TObj* part) {
    TObjWatch watch(part);
    TObj::KindActivate(part);
    if (!watch.Alive()) return;
    SimMain().ShowPage(part, part->PageIndex);
    if (SimMainF && watch.Alive()) SimMainF->EnterView(part);
}

// The newest text part on the parent's current page serves as a template, then the one on the page
// before; with neither, a plain text part is made. Null means the parent refused the child or none
// could be made. fromTemplate is set before that refusal is known, so callers must test the result
// first.
TObj* NewTextPartIn(TObj* parent, bool& fromTemplate, bool clearScript) {
    TObj* source = LastTextPartOn(parent, parent->PageIndex);
    if (!source && parent->PageIndex >= 1) source = LastTextPartOn(parent, parent->PageIndex - 1);
    fromTemplate = source != nullptr;
    TObj* made = nullptr;
    if (source) {
        if (!TObj::CanAddChild(parent, source->Name, source)) return nullptr;
        // The copy brings the template's children along, and only the text part itself is wanted.
        // The loop ends because a deleted child takes itself out of Children.
        made = new TObj(parent, source, true, 0);
        while (!made->Children.empty()) delete made->Children.back();
        // Just one of the two is emptied: the script when clearScript is set, otherwise the text.
        // The other keeps what the template had.
        if (clearScript) {
            if (!IsBlank(made->ScriptSource)) made->ScriptSource.clear();
        } else if (!IsBlank(made->Text)) {
            TObj::SetText(made, "");
        }
    } else {
        if (!TObj::CanAddChild(parent, "Text")) return nullptr;
        made = MakeKindPart(TKindRole::Text, parent, "Text");
    }
    return made;
}

namespace {

} // namespace

// The body runs synchronously between the two halves, so callers may capture locals by reference
// and read the dialog's result right after this returns. The steps unwind in reverse order: the
// run is held before the window gives up its topmost state and released after it is restored.
void TQVExeDM::RunInModalFrame(const std::function<void()>& body) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    HoldRunForDialog(true);
    if (form) form->DropTopmost();
    body();
    if (form) form->RestoreTopmost();
    HoldRunForDialog(false);
}

void TQVExeDM::ShowToolDialog() {
    const int tool = FToolBtnIndex;
    if (tool == tbCutter) {
        // The panel only reports a choice; the work is done after the modal frame has closed and
        // the run is released. Any result other than 1, 4 or 6 does nothing.
        int result = -1;
        RunInModalFrame([&] { result = ScissorsPanel(*this); });
        if (result == 1) {
            AddObjectOfKind(5, false);
            ResetToArrowTool();
        } else if (result == 4) {
            InkToParts();
        } else if (result == 6) {
            BackgroundToParts();
        }
        return;
    }
    TQVExePanelF& panel = QVExePanelF(*this);
    if (tool == tbErase) {
        panel.ResetRequest();
        panel.Mode = pmErase;
        // Undo and reload act either on the kept page images or on the drawing layer, so the
        // panel's two buttons are enabled from whichever of them is the current target.
        if (UndoImageTarget()) {
            panel.CanReload = UndoImgNext != nullptr;
            panel.CanUndo = UndoImgFirst || UndoImgNext;
        } else {
            panel.CanReload = LayerModified;
            panel.CanUndo = UndoAvailable;
        }
        panel.SizeIndex = PenType[0];
        panel.CurColor = ColorToRgb(PenColor[0]);
        // Closing the panel without a choice leaves -1, which falls to the default case below.
        panel.Result = -1;
        RunInModalFrame([&] { panel.ShowModal(); });
        switch (panel.Result) {
        case 1: ClearDrawLayer(); break;
        case 2: UndoDrawing(false); break;
        case 3: UndoDrawing(true); break;
        case 5: ClearBackground(); break;
        case 7: SwapFrontAndBack(); break;
        default: break;
        }
        // Entry 0 of PenType and PenColor belongs to the eraser. Its size index may be 0 to 9,
        // while pens accept up to 11; a value outside the range leaves the old size in place.
        if (panel.SizeIndex >= 0 && panel.SizeIndex <= 9 && panel.SizeIndex != PenType[0]) PenType[0] = panel.SizeIndex;
        WriteSettingsRecord(nullptr);
        return;
    }
    if (!IsPenTool(tool)) return;
    // Pens use entries 1 to 5: tool 5 gives k = 1 and tool 9 gives k = 5.
    const size_t k = size_t(tool - tbPen0 + 1);
    panel.ResetRequest();
    panel.Mode = pmPen;
    panel.SizeIndex = PenType[k];
    // The swap is its own inverse: 0xFF8000 goes to the panel as 0x0080FF, and the same call turns
    // the chosen colour back. A Result of -1 keeps the old colour.
    panel.CurColor = SwapRedBlue(PenColor[k]); // the pen's 0xRRGGBB as a screen colour
    RunInModalFrame([&] { panel.ShowModal(); });
    if (panel.Result != -1) PenColor[k] = SwapRedBlue(uint32_t(panel.Result));
    if (panel.SizeIndex >= 0 && panel.SizeIndex <= 11 && panel.SizeIndex != PenType[k]) {
        PenType[k] = panel.SizeIndex;
        UpdateGrid();
    }
    WriteSettingsRecord(nullptr);
    // The button images carry the pen's type and colour, so they are redrawn before the button is
    // painted from them.
    UpdateToolIcons();
    PaintToolButton(tool);
}

void TQVExeDM::ShowPagePanel() {
    TQVExePanelF& panel = QVExePanelF(*this);
    panel.ResetRequest();
    panel.Mode = pmPage;
    panel.Result = -1;
    RunInModalFrame([&] { panel.ShowModal(); });
}

// Results 0 and 1 both insert a page and differ in InsertPage's second argument; any other result
// inserts nothing.
void TQVExeDM::ShowPageAddPanel() {
    TQVExePanelF& panel = QVExePanelF(*this);
    panel.ResetRequest();
    panel.Mode = pmPageAdd;
    panel.TargetObj = FBoardObj;
    RunInModalFrame([&] { panel.ShowModal(); });
    if (panel.Result == 0)
        InsertPage(nullptr, false, true);
    else if (panel.Result == 1)
        InsertPage(nullptr, true, true);
}

void TQVExeDM::RunBoardDialog() {
    // The board menu; the window mode it chose is applied once it has closed.
    RunInModalFrame([&] { QVDialogF(*this).ShowModal(); });
    // The form is looked up only after the dialog has closed, and nothing is applied when it is
    // gone, a stop was requested or shutdown has begun.
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || (SimMainF && SimMainF->StopRequested) || form->ShutdownState != 0) return;
    // This tests the form's mode before the line below replaces it with the configured one, so the
    // view is unzoomed while the old mode still holds.
    if (form->WindowMode < 0 && Zoomed()) UnzoomView();
    form->SetWindowMode(Config.WindowMode);
    UpdateToolIcons();
    LayoutToolButtons();
}

void TQVExeDM::InkToParts() {
    TObj* board = FBoardObj;
    if (!board || board->Width <= 0 || board->Height <= 0) return;
    const int32_t W = board->Width, H = board->Height;
    // The scan is limited to the smaller of the layer's area and its buffer, with negative sizes
    // taken as 0, so it cannot run past the end.
    const size_t n = std::min(size_t(std::max(LayerWidth, 0)) * size_t(std::max(LayerHeight, 0)), LayerPixels.size());
    if (std::any_of(LayerPixels.begin(), LayerPixels.begin() + ptrdiff_t(n), [](uint8_t b) { return b != 0; })) {
        LayerModified = true;
        TransitionPage = -1;
        KeepUndoImage(nullptr, nullptr, -1);
    }
    // The undo copy is taken before resampling, so undo gives back the exact pixels and not ones
    // scaled to the board's size and back.
    std::vector<uint8_t> copy(LayerPixels);
    const int32_t ow = LayerWidth, oh = LayerHeight;
    // Scaling the layer to the board's size makes cell coordinates equal board coordinates, which
    // CellsToParts relies on for placing.
    ResampleDrawLayer(ow, oh, W, H);
    TObj* first = nullptr;
    // If the layer did not reach that size, its pixels cannot be indexed by W and H, so no parts
    // are made.
    if (LayerWidth == W && LayerHeight == H) {
        // The pointer is taken after the resampling, which may replace the buffer, and must not be
        // used beyond the next one.
        const uint8_t* px = LayerPixels.data();
        auto at = [px, W](int32_t x, int32_t y) { return px[size_t(y) * size_t(W) + size_t(x)]; };
        // Only bytes of 64 and more count as ink: 63 is left out of the parts, 64 is taken in.
        first = CellsToParts(
            board, W, H, [&](int32_t x, int32_t y) { return at(x, y) >= 64; },
            [&](int32_t x, int32_t y) { return DrawPixelToColour(at(x, y)); });
    }
    // This restores the layer's former size; the scaled content does not matter, as it is zeroed
    // next.
    ResampleDrawLayer(W, H, ow, oh);
    std::fill(LayerPixels.begin(), LayerPixels.end(), 0);
    UndoAvailable = true;
    UndoPixels = std::move(copy);
    // The undo buffer must match the layer's size, so a copy of another length is replaced by an
    // empty layer.
    if (UndoPixels.size() != LayerPixels.size()) UndoPixels.assign(LayerPixels.size(), 0);
    ResetToArrowTool();
    if (first) SimMain().SetFocusObj(first);
    App().Changes.BoardDrawingChanged(0, 0, 0, 0);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

// The board's page image is cut into parts and then cleared. Without a page image nothing happens,
// and the current tool stays as it is.
void TQVExeDM::BackgroundToParts() {
    TObj* board = FBoardObj;
    TKindImagePages* data = nullptr;
    std::unique_ptr<TImg> page = BoardPageImage(board, data);
    if (!page) return;
    // The image is kept for undo while it still has its content, before the clearing below.
    KeepUndoImage(page.get(), board, board->PageIndex);
    const TImg& img = *page;
    // Here any pixel with non-zero alpha counts as ink, however faint. The lambdas read the page
    // itself, so it may be cleared only after this call has returned.
    TObj* first = CellsToParts(
        board, img.Width, img.Height, [&](int32_t x, int32_t y) { return (img.At(x, y) >> 24) != 0; },
        [&](int32_t x, int32_t y) { return img.At(x, y); });
    page->Fill(0);
    data->StorePage(-1, *page);
    TObj::MarkChanged(board);
    ResetToArrowTool();
    if (first) SimMain().SetFocusObj(first);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

// Works like BackgroundToParts but makes no parts and leaves the current tool and the focus alone.
void TQVExeDM::ClearBackground() {
    TObj* board = FBoardObj;
    TKindImagePages* data = nullptr;
    std::unique_ptr<TImg> page = BoardPageImage(board, data);
    if (!page) return;
    KeepUndoImage(page.get(), board, board->PageIndex);
    page->Fill(0);
    data->StorePage(-1, *page);
    TObj::MarkChanged(board);
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}

void TQVExeDM::SwapFrontAndBack() {
    TObj* board = FBoardObj;
    TKindImagePages* data = nullptr;
    std::unique_ptr<TImg> page = BoardPageImage(board, data);
    if (!page) return;
    const int32_t W = page->Width, H = page->Height;
    KeepUndoImage(page.get(), board, board->PageIndex);
    UndoAvailable = true;
    // The swap changes both the page image and the layer, so undo has to bring back the two
    // together.
    UndoWithLayer = true;
    const int32_t ow = LayerWidth, oh = LayerHeight;
    const bool resampled = LayerWidth != W || LayerHeight != H;
    std::vector<uint8_t> copy(LayerPixels);
    // Both pictures must have one size to be exchanged point by point. A 400 x 300 layer over an
    // 800 x 600 page is scaled up here and back down after the swap.
    if (resampled) ResampleDrawLayer(ow, oh, W, H);
    if (LayerWidth != W || LayerHeight != H) return; // no layer of that size can exist
    TImg front(W, H);
    if (front.IsEmpty()) return;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            uint8_t& b = LayerPixels[size_t(y) * size_t(W) + size_t(x)];
            // b refers to the layer's own byte, so it has to be read into the front image before
            // the next line overwrites it. The layer holds one byte per pixel, so page colours
            // arrive there reduced to at most 256 values.
            front.At(x, y) = DrawPixelToColour(b);
            b = ColourToDrawPixel(page->At(x, y));
        }
    data->StorePage(-1, front);
    TObj::MarkChanged(board);
    if (resampled) ResampleDrawLayer(W, H, ow, oh);
    // Undo brings back the layer as it was; the layer now holds the page image and must be saved.
    UndoPixels = std::move(copy);
    if (UndoPixels.size() != LayerPixels.size()) UndoPixels.assign(LayerPixels.size(), 0);
    LayerModified = true;
    TransitionPage = -1;
    InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
    App().Changes.BoardDrawingChanged(0, 0, BoardImgWidth, BoardImgHeight);
}

// Makes a part of the given type and returns it, or null when there is no parent, the type is
// unknown, the parent refuses it or its editor was cancelled.
TObj* TQVExeDM::AddObjectOfKind(int type, bool underFocus) {
    TObj* focus = SimState().FocusObj;
    // The parent is settled before the focus is cleared below. Without a focus, or when underFocus
    // is false, it is the root object, and failing that the board part.
    TObj* parent = underFocus && focus ? focus : (SimState().RootObj ? SimState().RootObj : FBoardObj);
    // The part made is told to the change stream once it is set up, and not at all when it is
    // dropped again (a sound or camera part whose editor was cancelled).
    TNewParts batch;
    ResetToArrowTool();
    SimMain().SetFocusObj(nullptr);
    TObj* made = nullptr;
    if (parent) {
        auto place = [](TObj* part) {
            TObj::SetPosX(part, 0);
            TObj::SetPosY(part, 0);
            part->Settings.SetMouseDragMode(4);
        };
        auto build = [](TObj* part) {
            part->Settings.SettingsFlags |= 0x10;
            ScriptEngine().BuildObj(part, true);
            ScriptEngine().RebuildDependents(part);
        };
        switch (type) {
        case 1: {
            bool fromTemplate = false;
            made = NewTextPartIn(parent, fromTemplate, false);
            if (!made) break;
            if (fromTemplate) TextEditFlags |= 0x1000000;
            TObj::SetPosX(made, 0);
            TObj::SetPosY(made, 0);
            build(made);
            made->Settings.SetMouseDragMode(4);
            // The editor is opened by a posted command, not from here, so the target is held
            // through a watch in case the part is gone by then.
            TextEditTarget = TObjWatch(made);
            MainForm().PostCommand(mcEditBoardText, made, 0);
            break;
        }
        case 2:
            made = AddCameraObject(*this, parent);
            break;
        case 3: {
            if (!TObj::CanAddChild(parent, "Sound")) break;
            made = MakeKindPart(TKindRole::Sound, parent, "Sound");
            if (!made) break;
            made->Memo = kSoundMemo;
            build(made);
            TObj::SetPageNo(made, 0);
            made->Settings.SetMouseMode(3);
            place(made);
            // A cancelled editor removes the part again, and made is nulled so the caller gets no
            // pointer to it. Joining the run and taking the focus come only after the editor was
            // accepted.
            if (!Inspector().EditNewSound(made)) {
                TObj::Remove(made, -1);
                made = nullptr;
                break;
            }
            JoinRun(made);
            SimMain().SetFocusObj(made);
            break;
        }
        case 5:
            made = Inspector().RecordScreen(parent);
            if (made) {
                made->Settings.SetMouseDragMode(4);
                // A recording larger than its parent is shrunk to fit and a smaller one is left
                // alone. With a parent 800 wide and a part 1600 wide, MagX becomes 0.5. Width and
                // height are treated separately, so the proportions can change.
                if (made->Width > 0 && parent->Width < made->Width)
                    TObj::SetMagX(made, double(parent->Width) / made->Width);
                if (made->Height > 0 && parent->Height < made->Height)
                    TObj::SetMagY(made, double(parent->Height) / made->Height);
                JoinRun(made);
                SimMain().SetFocusObj(made);
            }
            break;
        case 10:
        case 11: {
            const char* name = type == 10 ? "Rec" : "Connect";
            if (!TObj::CanAddChild(parent, name)) break;
            made = MakeKindPart(type == 10 ? TKindRole::Recording : TKindRole::Connection, parent, name);
            if (!made) break;
            made->Memo = type == 10 ? kRecMemo : kConnectMemo;
            build(made);
            place(made);
            SimMain().SetFocusObj(made);
            break;
        }
        case 12:
            made = Inspector().ValueLinkDialog(parent);
            SimMain().SetFocusObj(made);
            break;
        default:
            break;
        }
    }
    TMainForRunF* form = AppGlobals().MainForRunF;
    // Every type except 1 brings the run window forward, even when no part was made.
    if (type != 1 && form) {
        form->raise();
        form->activateWindow();
    }
    if (form) form->RestoreTopmost();
    return made;
}
