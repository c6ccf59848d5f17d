// What the shell asks of the board controller, which is built above it: the render pass, the
// input handling, the start-up's board settings and tool images, the board menu and the exit
// question. The board installs its implementation (InstallBoardHooks) at start-up; the defaults
// stand for "no board": nothing is taken, nothing is drawn, there are no settings.
#pragma once

#include <cstdint>
#include <string>

#include "model/VFile.h" // TRect

class QWidget;
class TImg;
class TObj;

// What a press on the board started, kept until the release (the board's drag action).
enum TBoardDragAction : int {
    daIgnore = -1,       // the press was taken (a tool switch waits for the release): the drag does nothing
    daNone = 0,
    daDialogBtn = 1,     // the dialog button is held
    daPrevPageBtn = 2,   // a page button is held: previous page, page number, next page
    daPageNoBtn = 3,
    daNextPageBtn = 4,
    daToolBtn = 5,       // a tool button is held
    daPrevPagePanel = 6, // a page button held long or left: the page panel opens on the release
    daPageNoPanel = 7,
    daNextPagePanel = 8,
    daToolPanel = 9,     // a tool button held long or left: its panel or switch on the release
    daLasso = 11,        // magnifier lasso or scissors stroke (into StrokeMask)
    daFillStroke = 12,   // bucket stroke (into StrokeMask)
    daEraser = 13,
    daPen0 = 14,         // pens 0 to 4: 14 to 18
    daPen4 = 18,
    daPartPanel = 20,    // a part is held: its edit panel opens on the release
    daPartLeft = 21,     // ... but the pointer left it
};
// How far a held button's action is from its panel action (daPrevPageBtn to daPrevPagePanel,
// daToolBtn to daToolPanel).
constexpr int kDragHeldToPanel = daPrevPagePanel - daPrevPageBtn;

class TBoardHooks {
  public:
    virtual ~TBoardHooks() = default;

    // ---- render pass ----
    // The board is in its exclusive mode: the update pass and direct repaints only record.
    virtual bool ExclusiveMode() { return false; }
    // A zoom left a pending view rectangle: the board takes it as its view rectangle. True when
    // one was taken.
    virtual bool TakePendingViewRect() { return false; }
    // The board image exists; rect receives the board's view rectangle.
    virtual bool GetViewRect(TRect& /*rect*/) { return false; }
    // Connectors are shown on the board (their circles enlarge the parts' rectangles).
    virtual bool ShowsConnectors() { return false; }
    // What the object edit windows draw over their parts: the grid spacing in part pixels (0:
    // no grid), the part-frame colour (0xRRGGBB, 0: no frames) and whether the drawing pen is
    // the current tool (its grid is blue).
    virtual int32_t BoardGridSpacing() { return 0; }
    virtual uint32_t BoardFrameColor() { return 0; }
    virtual bool DrawingPenCurrent() { return false; }
    // The cursor number an object edit window shows for the current tool (0: the default).
    virtual int ObjWindowToolCursor() { return 0; }
    // A freshly rendered client rectangle (scene covers rect; null: resize of the client area).
    // True when the board composes it and puts it on the screen; false: the caller paints the
    // scene itself.
    virtual bool UpdateBoardImage(const TImg* /*scene*/, const TRect& /*rect*/, int32_t /*width*/,
                                  int32_t /*height*/) {
        return false;
    }
    virtual void InvalidateBoardRect(int32_t /*left*/, int32_t /*top*/, int32_t /*right*/, int32_t /*bottom*/) {}
    virtual void PaintPendingRect() {}
    // The run engine's page animation started or stopped (the page buttons show it).
    virtual void SetAnimRunning(bool /*running*/) {}
    // The document's root part became the board part (board mode, at start-up).
    virtual void AttachBoard(TObj* /*boardPart*/) {}
    // Start-up in board mode: the board part's tool-button images; returns the tool display mode.
    virtual int InitToolImages(TObj* /*boardPart*/) { return 0; }
    // The transparent display while the board is zoomed: target (placed in client pixels by its
    // Rect) takes the magnified desktop captured behind the board. False: no capture.
    virtual bool FillScreenCaptureBehind(TImg& /*target*/) { return false; }
    // The overlay of the transparent display was created (true) or destroyed.
    virtual void SetOverlayShown(bool /*shown*/) {}
    // ---- end of render pass ----

    // ---- input ----
    // Key handling of the board (source: TKeySource; key 0 after consuming). True when taken.
    virtual bool BoardKeyDown(int& /*key*/, int /*shift*/, int /*source*/, TObj* /*target*/) { return false; }
    virtual bool HandleKeyChar(char16_t& /*ch*/, int /*source*/) { return false; }
    virtual bool BoardKeyUp(int& /*key*/, int /*shift*/, int /*source*/, TObj* /*target*/) { return false; }
    // Pointer handling of the board (client pixels; buttons 1 left, 2 right, 4 middle, 256 tool
    // key). True when the board took the event.
    virtual bool BoardMouseDown(int /*x*/, int /*y*/, int /*buttons*/, TObj* /*hitObj*/) { return false; }
    virtual bool BoardMouseMove(int /*x*/, int /*y*/, int /*buttons*/, TObj* /*hitObj*/) { return false; }
    virtual bool BoardMouseUp(int /*x*/, int /*y*/, int /*buttons*/, TObj* /*shownObj*/) { return false; }
    virtual bool IsPointOnToolBtn(int /*x*/, int /*y*/) { return false; }
    virtual bool IsInkOrToolBtnNear(int /*x*/, int /*y*/) { return false; }
    virtual void DecideEraserAction() {}
    // The same decision at a client point over a part (an object edit window's point on the board).
    virtual void DecideEraserActionAt(int /*x*/, int /*y*/, TObj* /*part*/) {}
    virtual void OnLongRightPress(int /*heldMs*/) {}
    virtual void AutoShowToolBtns() {}
    virtual void ResetToArrowTool() {}
    // Drops a drawing-pen figure that is still being drawn (the main window lost the focus).
    virtual void EndDrawPenFigure() {}
    virtual void PressToolBtn(int /*index*/) {}
    virtual void WriteSettingsRecord() {}
    // The same record with the mail recipient and reply-to address left out (the copy that goes
    // out with an exported board).
    virtual void WriteSettingsRecordWithoutMail() {}
    // A board tool key is held (presses and releases then go to the tool, not the board).
    virtual bool ToolKeyHeld() { return false; }
    // Current tool (ToolBtnIndex: 1 magnifier, 2 scissors, 3 arrow, 4 eraser, 5-9 pens).
    virtual int CurTool() { return 0; }
    // Option bits of the board settings record (MailOptions).
    virtual uint32_t MailOptions() { return 0; }
    // The board shows a zoomed part of its image.
    virtual bool IsBoardZoomed() { return false; }
    // The run-time page keys on the board part: the zoom keys (0 back to 1x, +1 one step in, -1
    // one step out, at the cursor), and the next board page, or a new one after the last.
    virtual void ZoomKey(int /*step*/) {}
    virtual void NextPageOrAdd() {}
    // ---- end of input ----

    // ---- start-up and board settings ----
    // Loads the board settings record (InitBoardSettings), writes it into the main form and the
    // header (a document that never stored a run-window word), or takes the document's options
    // into it.
    virtual void InitBoardSettings() {}
    virtual void ApplyBoardSettings() {}
    virtual void TakeDocumentSettings() {}
    // The board size of the settings; false while there are no settings.
    virtual bool GetBoardSize(int& /*width*/, int& /*height*/) { return false; }
    virtual void SetBoardSize(int /*width*/, int /*height*/) {}
    // The window mode kept in the settings (0 window, 1 maximised, 2 full screen).
    virtual int SettingsWindowMode() { return 0; }
    virtual void SetSettingsWindowMode(int /*mode*/) {}
    // The translucent window's alpha value of the settings (1..255).
    virtual int TopMostAlpha() { return 255; }
    // The hint mode of the settings takes mode (a shown settings dialog shows it).
    virtual void SetSettingsHintMode(int /*mode*/) {}
    // The part information window's size (width in the upper 16 bits, height in the lower) and
    // the height of its message panel, kept in the settings.
    virtual int32_t InfoWinSize() { return 0; }
    virtual void SetInfoWinSize(int32_t /*size*/) {}
    virtual int32_t InfoWinSplit() { return 0; }
    virtual void SetInfoWinSplit(int32_t /*height*/) {}
    // Reads a ".qvd" settings file; takeSize: its board size too.
    virtual void LoadSettingsFile(const std::string& /*path*/, bool /*takeSize*/) {}
    // The caption of the board menu dialog.
    virtual void SetBoardMenuCaption(const std::string& /*caption*/) {}
    // The board's dialog command (the dialog tool button, command 0).
    virtual void RunBoardDialog() {}
    // The board's tool dialog (command 26) and page panel (command 3).
    virtual void ShowToolDialog() {}
    virtual void ShowPagePanel() {}
    // ---- end of start-up and board settings ----

    // ---- board menu, exit question, run loop ----
    // The part the board's popup menu acts on (null: the board part), and the popup itself at a
    // screen point.
    virtual void SetBoardPopupTarget(TObj* /*part*/) {}
    virtual void PopupBoardMenu(int /*x*/, int /*y*/) {}
    // The queued commands of the board: 28 paste (value 0: at the window's centre, else at the
    // cursor), 29 a popup item (value) on a part, 34 applying scale (value: the item), 1 the
    // object-edit panel for a part (null: the board; value: the focus hint), 2 the text editor,
    // 5 the colour dialog, 6 the animation dialog.
    virtual void RunBoardCommand(int /*type*/, TObj* /*part*/, intptr_t /*value*/) {}
    // The close command's question: -1 cancel, 0 end without saving, 1 save and end. Without a
    // board there is nothing to save: end.
    virtual int AskExit() { return 0; }
    // The board is painting a board rectangle (the run loop waits for it).
    virtual bool BoardPainting() { return false; }
    // ---- end of board menu, exit question, run loop ----

    // ---- the instances' channel ----
    // The part the board copied to the clipboard under token, which another running instance
    // pasting the copy fetches; null when token is not the current copy's.
    virtual TObj* ClipPartForToken(const std::string& /*token*/) { return nullptr; }

    // ---- object-edit and drop-target panels ----
    // The drop panel shown modally for source arriving on target (window: the object edit window
    // it works for, null: the main window): the chosen drop-choice code, -1 for none; options
    // gets its check boxes (1 background colour to transparent, 2 adjust brightness).
    virtual int ShowDropPanel(TObj* /*target*/, TObj* /*source*/, QWidget* /*window*/, int& /*options*/) { return -1; }
    // ---- end of object-edit and drop-target panels ----

    // ---- drawing dropped parts into the board ----
    // Draws part into the current page's front drawing layer (whole: with its subtree, else its
    // children only), keying the document's background colour with options.
    virtual void DrawObjToLayer(TObj* /*part*/, int /*options*/, bool /*whole*/) {}
    // Keeps an undo copy of the front drawing layer, or of a part's page picture.
    virtual void SaveUndoLayer() {}
    virtual void KeepUndoImage(const TImg* /*image*/, TObj* /*part*/, int /*page*/) {}
    // Deletes the board's current page; clears its front drawing layer.
    virtual void DeleteBoardPage() {}
    virtual void ClearFrontLayer() {}
    // ---- end of drawing dropped parts into the board ----

    // ---- object edit window tools ----
    // The board's tools as an object edit window draws with them: the PenTypeIndex and colour
    // (0xRRGGBB) of a pen tool (5..9), the eraser's size index, the last pen used, the board's
    // drag action (-1 while a tool switch waits for the release, 0 none).
    virtual int PenTypeOfTool(int /*tool*/) { return 0; }
    virtual uint32_t PenColorOfTool(int /*tool*/) { return 0; }
    virtual int EraserSizeIndex() { return 0; }
    virtual int GetLastPenTool() { return 5; }
    virtual void SetLastPenTool(int /*tool*/) {}
    virtual int GetDragAction() { return 0; }
    virtual void SetDragAction(int /*action*/) {}
    // Tool switching from a window: a button shown pressed or released, a tool made current,
    // the tool icons recoloured, cursor and hint for a part, the part frames and the grid
    // brought up to date, the object-edit panel posted for a part (deleteFocus: its delete
    // button focused).
    virtual void ShowToolButtonDown(int /*tool*/, bool /*down*/) {}
    virtual void SelectBoardTool(int /*tool*/) {}
    virtual void RecolourToolIcons() {}
    virtual void UpdateCursorAndHintFor(TObj* /*part*/) {}
    virtual void RefreshPartFrames() {}
    virtual void RefreshGrid() {}
    virtual void PostObjEditPanel(TObj* /*part*/, bool /*deleteFocus*/) {}
    // ---- end of object edit window tools ----
};

TBoardHooks& BoardHooks();
// Installs the board's implementation (null: the do-nothing default). The caller keeps ownership.
void InstallBoardHooks(TBoardHooks* hooks);
