// The board controller (global QVExeDM): the drawing layer of the board part's current page,
// the brushes that stamp into it, and loading, saving and swapping layers with the page change.
//
// The layer is one DrawPixel per pixel (alpha level bits 7-6, blue 5-4, green 3-2, red 1-0).
// The layers of all pages live in the document as the streams "DrawData." + page number; the
// stream code is imaging's (imaging/DrawRaster.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/BoardSettings.h"
#include "board/ToolButtons.h"
#include "shell/BoardHooks.h"
#include "model/Host.h"
#include "model/ObjHooks.h"
#include "model/VFile.h" // TRect

class TBoardPopup;
class TImg;
class TObj;
class TVFile;

// Tool numbers of the board (ToolBtnIndex) that the brushes use.
constexpr int kToolEraser = 4;
constexpr int kToolPen0 = 5; // pens 0 to 4: tools 5 to 9

// Size of the built-in tool icon sheet.
constexpr int kToolIconSheetWidth = 450;
constexpr int kToolIconSheetHeight = 100;

class TQVExeDM : public TBoardServices, public TBoardHooks {
  public:
    TQVExeDM();
    ~TQVExeDM() override;
    TQVExeDM(const TQVExeDM&) = delete;
    TQVExeDM& operator=(const TQVExeDM&) = delete;

    // ---- services the document store and imaging use ----
    void SaveDrawLayer(int page) override;
    void DrawLayerToImg(TImg* image) override;
    void RenderPageDrawing(TObj* root, TImg* image, int page) override;
    bool Exists() override { return true; }
    TObj* BoardObj() override { return FBoardObj; }
    bool DrawLayerModified() override { return LayerModified; }
    bool EditMode() override { return FEditMode != 0; }
    int ToolBtnIndex() override { return FToolBtnIndex; }
    TImg* BackImage() override { return FBackImage; }
    TImg* BoardImage() override { return BoardImg.get(); }
    bool LayersHidden() override { return FLayersHidden != 0; }
    uint8_t* DrawLayer(int32_t& width, int32_t& height, int32_t& page) override;
    void ClientToLayerRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) override;
    void LayerPixelsChanged(int32_t left, int32_t top, int32_t right, int32_t bottom) override;

    // ---- render pass services of the main window (TBoardHooks) ----
    bool TakePendingViewRect() override;
    bool GetViewRect(TRect& rect) override;
    bool ShowsConnectors() override { return GridSpacing != 0 || GridShown; }
    int32_t BoardGridSpacing() override { return GridSpacing; }
    uint32_t BoardFrameColor() override { return FrameColor; }
    bool DrawingPenCurrent() override;
    int ObjWindowToolCursor() override;
    // Painting a board rectangle, or drawing on its own: the main window only records.
    bool ExclusiveMode() override { return FExclusiveMode || PaintDepth > 0; }
    void AttachBoard(TObj* boardPart) override;
    bool FillScreenCaptureBehind(TImg& target) override;
    void SetOverlayShown(bool shown) override { OverlayWindowShown = shown; }
    bool BoardPainting() override { return PaintDepth > 0; }
    // ---- end of render pass services ----

    // The close command's question (the exit panel): a standalone board cannot save.
    int AskExit() override;

    // ---- board keys ----
    // Board shortcuts from key-press characters (Ctrl+S saves); true when handled.
    // Key sources: 0 the main window, 1 an object edit window, 2 a control, 3 another window,
    // 4 a dialog. Shift bits: 1 Shift, 2 Alt, 4 Ctrl.
    bool HandleKeyChar(char16_t& ch, int source) override;
    // Keys on key down and key up (virtual-key numbers; root: the key source's root part).
    bool BoardKeyDown(int& key, int shift, int source, TObj* root) override;
    bool BoardKeyUp(int& key, int shift, int source, TObj* root) override;
    // The popup's tool items: a key down and up of the tool's key.
    void ToolBtnClickMItemClick(int tool);
    // The focus part (inside the board), else the board, goes to page min(digit, count - 1).
    void GoToDigitPage(int digit);
    // The object edit panel for the focus part, with the arrow made current.
    void EditMItemClick();
    // F12 and the popup item: the object edit window for the focus part (else the popup's part,
    // else the run's root part).
    void OpenWindowMItemClick();
    // Ctrl+F and the popup item: the part search window, except in the transparent display.
    void FindObjMItemClick();
    // The main window's cursor becomes the default one.
    void ShowDefaultCursor();
    // ---- end of board keys ----

    // ---- board pages (BoardPages.cpp) ----
    // A page after the part's current page (null: the board): a copy of it or a blank page;
    // shown when goTo is set. False when refused (1000 pages, or the drawings could not move;
    // both with a message).
    bool InsertPage(TObj* part, bool copy, bool goTo);
    // Deletes the board's current page (a single page is first given a blank page after it).
    bool DeletePage();
    // Exchanges the board's current page with the next (withNext) or the previous page and
    // shows it at its new place.
    bool SwapPageWithNext(bool withNext);
    // Puts the board pages after the current one into a random order.
    bool ShufflePagesAfterCurrent();
    // Navigation of the focus part inside the board, else the board: page 0, one back, one
    // forward (on the board's last page: the next-page-or-add action), the page of a menu item.
    void ZeroPageMItemClick();
    void PrvPageMItemClick();
    void NextPageMItemClick();
    void PageMItemClick(int tag);
    // Stops the board's page animation on a whole page, then posts the page panel command.
    void PageDialogMItemClick();
    TObj* PageTarget();
    // ---- end of board pages ----

    // ---- tool dialogs and board commands (ToolDialogs.cpp) ----
    // Board command 26: the panel of the current tool (scissors, eraser or a pen).
    void ShowToolDialog() override;
    // Board command 3: the page panel.
    void ShowPagePanel() override;
    // Board command 4 does nothing (the main window then runs command 5).
    void EmptyCommand() {}
    // The page-add panel at the last page: a blank page or a copy of the current one.
    void ShowPageAddPanel();
    // Runs a modal window with the run held and the main window's stay-on-top state dropped.
    void RunInModalFrame(const std::function<void()>& body);
    // Scissors panel results: the ink, or the board part's page image, becomes image parts
    // (one per band cell of ink), placed where the ink was.
    void InkToParts();
    void BackgroundToParts();
    // Eraser panel results: clear the board part's page image; swap it with the layer.
    void ClearBackground();
    void SwapFrontAndBack();
    // A new part of a kind for the new-part dialog and the scissors panel (1 text, 2 camera,
    // 3 sound, 5 screen recording, 10 recording, 11 connection, 12 value link) under the focus
    // part (underFocus) or the run's root. Returns the part made (null: none).
    TObj* AddObjectOfKind(int type, bool underFocus);
    bool LastPageAddWasSame = false; // the last choice in the page-add panel
    TObjWatch TextEditTarget;        // the text part the board's text editing opens next
    // ---- end of tool dialogs and board commands ----

    // ---- object editing from the board (ObjEdit.cpp) ----
    // Posts the object-edit panel command for a part (null: the board) with its focus hint: 1
    // when copyFocus, else 0 when deleteFocus, else 3.
    void PostPanelCommand(TObj* part, bool copyFocus, bool deleteFocus);
    // The object-edit panel for a part (null: the board) and the action chosen in it.
    void RunObjEditPanel(TObj* part, int hint);
    // The ink over source goes into a new image child of copy (the ink stays on the layer).
    void CopyInkToChild(TObj* copy, TObj* source);
    // Draws the part into the front layer (whole: with its subtree as a whole, else its
    // children); options non-zero turn the document's background colour into transparency.
    void DrawObjToLayer(TObj* part, int options, bool whole) override;
    // The sound, recording or camera editor of a part, else the text editing (part null: the
    // focus part, else the document's root).
    void EditTextOrSound(TObj* part);
    void PrepareTextEdit();
    void ShowTextEditor();
    // Screen rectangle for the text editor of part.
    TRect TextEditorRect(TObj* part, bool inherit);
    void ShowColorEditor();
    void ShowAnimEditor();
    // The drop panel shown modally (TBoardHooks).
    int ShowDropPanel(TObj* target, TObj* source, QWidget* window, int& options) override;
    // Dropped parts drawn into the board (TBoardHooks): the page and the front layer.
    void DeleteBoardPage() override { DeletePage(); }
    void ClearFrontLayer() override { ClearDrawLayer(); }
    TObjWatch LastCreatedObj;      // the part the last panel action created or changed
    int32_t TextEditFlags = 0;     // -2 an existing part, 0x1000000 a copy of a template
    // ---- end of object editing ----

    // ---- drawing layer ----
    // Opaque DrawPixel of a colour 0xRRGGBB: the top two bits of each channel.
    static DrawPixel ColorToDrawPixel(uint32_t colour);

    // Gives layer and undo buffers a new size (both zeroed); UndoAvailable is cleared. A size
    // that no layer may have gives an empty layer.
    void AllocLayer(int32_t width, int32_t height);
    // page >= 0: that page's stream of the board part; -1: the board part's current page;
    // -2: the built-in tool icon sheet into ToolIconPixels.
    void LoadDrawLayer(int page);
    // After part changed its page (oldPage the page it left): saves and swaps the layer and
    // invalidates what changed on the board.
    void ReloadDrawLayer(TObj* part, int oldPage) override;
    // Replaces the layer by a filtered copy of the new size.
    void ResampleDrawLayer(int32_t oldWidth, int32_t oldHeight, int32_t newWidth, int32_t newHeight);
    // Blends page's drawing (-1: the layer in memory) into an image of any size.
    void RenderPageDrawing(TImg& image, int page);

    // ---- undo and clear (BoardUndo.cpp) ----
    // Copies the layer into UndoPixels and makes undo available.
    void SaveUndoLayer() override;
    // Keeps the undo copy and clears the layer (an empty layer is left as it is).
    void ClearDrawLayer();
    // One-level undo: a second call redoes. backToStart: the layer goes back to the drawing
    // stored for the page (and edit-mode page images to their state before the first change).
    void UndoDrawing(bool backToStart);
    // Keeps the page image of part's page as it is before an edit-mode change (null: drops the
    // kept copies).
    void KeepUndoImage(const TImg* image, TObj* part, int page) override;
    // The same for the board part's current page (null image: drops the copies).
    void KeepBoardUndoImage(const TImg* image);
    // Repaints the area where the layer and UndoPixels differ.
    void InvalidateChangedLayerRect();
    // The layer's pixel bytes (one DrawPixel a pixel, row by row) and its size.
    const uint8_t* GetDrawLayer(int32_t& width, int32_t& height) const;
    void UndoMItemClick() { UndoDrawing(false); }
    // The kept page-image copies' part when it lies inside the board (null otherwise).
    TObj* UndoImageTarget() const;
    std::unique_ptr<TImg> UndoImgFirst; // the page image before the first kept change
    std::unique_ptr<TImg> UndoImgNext;  // before the latest change, or what an undo replaced
    TObjWatch UndoImgObj;
    int UndoImgPage = -1;
    bool UndoWithLayer = false; // the last edit-mode change also changed the layer
    // ---- end of undo and clear ----

    // ---- popup menu, part changes and clipboard (BoardPopup.cpp, BoardChange.cpp,
    // BoardClipboard.cpp) ----
    // The root part of the object edit window the popup was opened in (null: the main window).
    void SetBoardPopupTarget(TObj* part) override { PopupTarget = TObjWatch(part); }
    // Sets the items' states and shows the popup at a screen point (modal).
    void PopupBoardMenu(int x, int y) override;
    // Commands 28 (paste), 29 (a popup item on a part) and 34 (applying scale).
    void RunBoardCommand(int type, TObj* part, intptr_t value) override;
    std::unique_ptr<TBoardPopup> Popup; // built on first use
    TObjWatch PopupTarget;
    TRect ResizeRect;              // the resize dialog's rectangle, for command 29
    std::unique_ptr<TObj> ClipObj; // the part last copied by this instance (a root of its own)
    uint64_t ClipSerial = 0;       // numbers the copies, so a stale reference is not taken
    // ClipObj while token names the current copy (another running instance pasting it fetches it).
    TObj* ClipPartForToken(const std::string& token) override;
    // ---- end of popup menu, part changes and clipboard ----

    // ---- brushes ----
    // Brush set-up at the start of a stroke for a drag action (daLasso .. daPen4). Returns
    // false for an action that stamps nothing.
    bool SetupBrush(int dragAction);
    // Makes a zeroed StrokeMask of layer size (lasso, scissors and bucket strokes).
    void BeginStrokeMask();
    void EndStroke(); // frees MarkerMask and StrokeMask (mouse release)
    // One brush stamp at a layer pixel (an EditImg pixel in edit mode).
    void StampBrush(int32_t x, int32_t y);
    // A line of stamps from (x0, y0) to (x1, y1).
    void StampLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1);

    // ---- board image, compositor and invalidation ----
    // Makes the board image of the client size (opaque white) with an unzoomed view.
    void MakeBoardImage(int32_t width, int32_t height);
    bool Zoomed() const;
    // From the main form's render pass (scene = the freshly rendered image of rect) and its
    // resize handler (scene null, rect the whole client); width, height = client size. Keeps
    // the layer sized to the view (never smaller than the board part).
    bool UpdateBoardImage(const TImg* scene, const TRect& rect, int32_t width, int32_t height) override;
    // Composes a client rectangle (scene, layer or page transition, stroke in progress) and
    // puts it on the main window (or hands it to the board test seam); inside another paint it is
    // only added to PendingRect.
    void PaintBoardRect(const TRect& rect, bool fromUpdate);
    // Composes a client rectangle into a work image covering it (what PaintBoardRect paints).
    TImg ComposeBoardRect(const TRect& rect);
    void PaintPendingRect() override;
    // Adds a client rectangle to PendingRect and asks the main form for an update.
    void InvalidateBoardRect(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    // The layer changed inside a rectangle of view coordinates (recording playback).
    void InvalidateLayerRect(const TRect& rect);

    // ---- tool buttons ----
    // Start-up: the board part, the button images and icons; returns the tool display mode
    // (ToolDisp; 0 shows the buttons at once).
    int InitToolImages(TObj* boardPart) override;
    // Redraws every button icon after a change of tool, pen settings, edit mode or window mode.
    void UpdateToolIcons();
    // Redraws the page-number button for the board part's current page.
    void DrawPageNumberIcon();
    // A page animation of the board part started or stopped.
    void SetAnimRunning(bool flag) override;
    // Lays the buttons out for the board image and the position and size settings.
    void LayoutToolButtons();
    // Paints button i's rectangles of both sets now (unless the buttons are hidden).
    void PaintToolButton(int i);

    // ---- board settings record (fields in Config) ----
    // Start-up: the record of the document's "QVExeConfig.dat"; a document without one takes
    // the settings file of the command line or the standard file (or the defaults) and gets
    // the stream written at once.
    void InitBoardSettings() override;
    // Reads the record at the stream's position; null: the document's "QVExeConfig.dat".
    void ReadSettingsRecord(TVFile* stream);
    // Writes the record at the stream's position; null: it replaces the whole content of the
    // document's "QVExeConfig.dat".
    void WriteSettingsRecord(TVFile* stream);
    void WriteSettingsRecord() override { WriteSettingsRecord(nullptr); }
    void WriteSettingsRecordWithoutMail() override;
    // The export's way to the record: in full or without the mail addresses.
    void WriteBoardSettings(bool withoutMail) override {
        if (withoutMail)
            WriteSettingsRecordWithoutMail();
        else
            WriteSettingsRecord(nullptr);
    }
    // Gives the main window and the document header the settings they keep elsewhere.
    void ApplyBoardSettings() override;
    // A document with its own run-window word: the record takes the document's options.
    void TakeDocumentSettings() override;
    void ResetBoardSettings(bool takeBoardSizeAndColour);
    // ".qvd" settings files; an empty path means the standard file. Save returns false when
    // the file could not be written.
    bool SaveSettingsFile(const std::string& path);
    void LoadSettingsFile(const std::string& path, bool takeBoardSizeAndColour) override;
    // "標準設定.qvd" in the folder "設定" of the user data folder when that folder exists, else
    // directly in the user data folder.
    static std::string StandardSettingsPath();
    bool GetBoardSize(int& width, int& height) override;
    void SetBoardSize(int width, int height) override;
    int SettingsWindowMode() override { return Config.WindowMode; }
    void SetSettingsWindowMode(int mode) override { Config.WindowMode = mode; }
    int TopMostAlpha() override { return Config.TopMostAlpha; }
    int32_t InfoWinSize() override { return Config.InfoWinSize; }
    void SetInfoWinSize(int32_t size) override { Config.InfoWinSize = size; }
    int32_t InfoWinSplit() override { return Config.InfoWinSplit; }
    void SetInfoWinSplit(int32_t height) override { Config.InfoWinSplit = height; }
    void SetSettingsHintMode(int mode) override;
    void SetBoardMenuCaption(const std::string& caption) override { BoardMenuCaption = caption; }
    // The dialog tool button's command: the settings dialog.
    void RunBoardDialog() override;
    // After the settings dialog's OK: tool buttons shown or hidden, laid out and recoloured,
    // the grid updated, the board repainted.
    void ApplySettingsToBoard();
    std::string SettingsFileName; // the settings file last loaded or saved
    bool SettingsChanged = false; // edited in the settings dialog since last read or written
    std::string DefaultMailText;
    std::string BoardMenuCaption;
    // ---- end of board settings record ----

    // ---- pointer state machine (TBoardHooks input side) ----
    // Presses, moves and releases over the board view (client pixels). buttons: 1 left, 2 right,
    // 4 middle (left and right together count as middle), 256 a tool key (x is the button
    // index, the point the last pointer position), 516 the scissors/arrow switch. True when
    // the board took the event.
    bool BoardMouseDown(int x, int y, int buttons, TObj* part) override;
    bool BoardMouseMove(int x, int y, int buttons, TObj* part) override;
    bool BoardMouseUp(int x, int y, int buttons, TObj* part) override;
    // Before each pointer move: whether a left press of the eraser goes to the part under the
    // pointer (PassToPart; such a press is then not taken by BoardMouseDown). Every move without
    // a button decides again at its own point; the no-argument form decides for the last one.
    void DecideEraserAction(int x, int y, TObj* part);
    void DecideEraserAction() override { DecideEraserAction(LastMousePos.X, LastMousePos.Y, MouseObj); }
    void DecideEraserActionAt(int x, int y, TObj* part) override { DecideEraserAction(x, y, part); }
    // Transparent mode with the eraser: ink or a shown tool button lies near the point.
    bool IsInkOrToolBtnNear(int x, int y) override;
    bool IsPointOnToolBtn(int x, int y) override;
    // A right press held long in transparent mode (flag clear: nothing): back to the last pen,
    // the overlay catches the mouse.
    void OnLongRightPress(bool flag, int heldMs);
    void OnLongRightPress(int heldMs) override { OnLongRightPress(true, heldMs); }
    bool ToolKeyHeld() override { return KeyToolActive; }
    int CurTool() override { return FToolBtnIndex; } // ToolBtnIndex: 3 is the arrow
    bool IsBoardZoomed() override { return Zoomed(); }
    // Shift+Home while running: back to 1x; Shift+Page Up and Down: one zoom step at the cursor.
    void ZoomKey(int step) override;
    // One zoom step in or out about client point (cx, cy) (BoardZoom.cpp): factors 10^(k/5),
    // at most about 25.12x; out from below 1.585x returns to 1x. Ignored while the previous
    // step's view waits for the update pass.
    void ZoomStep(bool in, int cx, int cy);
    void Zoom100();
    bool ZoomStepping = false;
    uint32_t MailOptions() override { return MailOptionsWord; }
    // ---- object edit window tools ----
    int PenTypeOfTool(int tool) override { return ToolPenType(tool); }
    uint32_t PenColorOfTool(int tool) override {
        return tool >= kToolPen0 && tool < kToolPen0 + 5 ? PenColor[tool - kToolPen0 + 1] & 0xFFFFFF : 0;
    }
    int EraserSizeIndex() override { return PenType[0]; }
    int GetLastPenTool() override { return LastPenTool; }
    void SetLastPenTool(int tool) override { LastPenTool = tool; }
    int GetDragAction() override { return DragAction; }
    void SetDragAction(int action) override { DragAction = action; }
    void ShowToolButtonDown(int tool, bool down) override { ShowToolBtnDown(tool, down); }
    void SelectBoardTool(int tool) override { SelectTool(tool); }
    void RecolourToolIcons() override { UpdateToolIcons(); }
    void UpdateCursorAndHintFor(TObj* part) override { UpdateCursorAndHint(false, part); }
    void RefreshPartFrames() override { RefreshObjFrames(); }
    void RefreshGrid() override { UpdateGrid(); }
    void PostObjEditPanel(TObj* part, bool deleteFocus) override { PostPanelCommand(part, false, deleteFocus); }
    // ---- end of object edit window tools ----
    // Tool switching (nothing while the board mode is off, except SelectTool).
    void SelectTool(int tool);
    void PressToolBtn(int tool) override;
    void SelectArrowTool();
    void ResetToArrowTool() override;
    // Drops a drawing-pen figure still being drawn (every board key down).
    void EndDrawPenFigure() override;
    void RefreshObjFrames();
    void UpdateGrid();
    // PenTypeIndex of a pen tool (5..9); 0 for the other tools.
    int ToolPenType(int tool) const;
    // ---- tool-button visibility ----
    void SetToolBtnsHidden(bool hidden);
    // The hover display modes (ToolDisp 2..5), from the main window's 100 ms check; the At form
    // takes the pointer's client point and the window state.
    void AutoShowToolBtns() override;
    void AutoShowToolBtnsAt(int x, int y, bool windowActive, bool buttonHeld, bool dialogShown);
    // Buttons erased, laid out again, recoloured and repainted (after the settings dialog).
    void RelayoutToolBtns();
    void ToolBtnMItemClick(); // the popup's button display item: toggles the buttons
    void GridDispMItemClick(); // edit mode on or off (also Ctrl+F11)
    void PaintAllToolBtnRects();
    uint32_t ToolBtnsShownTick = 0; // BoardTick when the buttons were last shown or hovered
    bool EndingFigure = false;
    // Cursor and hint of the tool and of the button under the pointer; true when a tool
    // cursor or a button applied.
    bool UpdateCursorAndHint(bool force, TObj* part);
    // The page buttons' actions on the board part (the run-time Enter and Space on the last page
    // reach NextPageOrAdd too).
    void NextPageOrAdd() override;
    void StepBoardPage(int delta);
    // Milliseconds of the board's clock (the board test seam's, or the steady clock).
    uint32_t BoardTick() const;
    // Tool buttons as the pointer sees them.
    int ToolBtnAt(int x, int y) const { return ToolBtns.ButtonAt(x, y); } // -1: none (or hidden)
    bool ToolBtnShownDown(int index) const;
    void ShowToolBtnDown(int index, bool down); // repaints the button when its look changed
    // Steps of the press and release.
    void PressButtonAt(int hit, bool setTickBack, bool toolKey); // a left press on button hit
    void StrokeSegment(int x, int y);
    void PanView(int x, int y);
    void MakeEditImg();  // the board part's current page image, for edit-mode strokes
    void DropEditImg();
    void ToggleEditMode();
    void UnzoomView();
    // A playing board part stops; asPageIndex: its page position becomes its page index,
    // else it is floored and the change reported.
    void StopBoardAnim(bool asPageIndex);
    TObj* RightClickFocusTarget();
    // ---- end of pointer state machine ----

    // ---- fields ----
    TObj* FBoardObj = nullptr; // the board part: the document's root part whose pages are the board pages
    int32_t BoardImgWidth = 0, BoardImgHeight = 0;
    int32_t LayerWidth = 0, LayerHeight = 0;
    std::vector<uint8_t> LayerPixels; // LayerWidth * (LayerHeight + 2) + 4 bytes
    bool LayerModified = false;
    int32_t LayerPage = -1; // the board part's page the layer holds
    std::vector<uint8_t> UndoPixels; // same size as LayerPixels once taken (empty before)
    bool UndoAvailable = false;
    std::vector<uint8_t> MarkerMask; // empty = none; 1 = blended in this marker stroke
    std::vector<uint8_t> StrokeMask; // empty = none; while it exists stamps go into it
    std::unique_ptr<TImg> EditImg;   // edit mode: the page image pens and eraser change
    std::unique_ptr<TVFile> EditImgFile;
    int32_t BrushSize = 0;
    DrawPixel BrushColor = 0;
    DrawPixel RimColor = 0;
    int32_t BrushRadiusSq = 0;
    int32_t BrushCoreSq = 0;
    int32_t BrushReachX = 0, BrushReachY = 0;
    uint32_t FillColor32 = 0;
    int32_t StampRadius = 1;
    int DragAction = daNone;
    // The board settings record (its defaults until InitBoardSettings reads the document's).
    QVConfigRecord Config;
    // Board settings the brushes read (fields of the record): PenType entry 0 is the eraser's
    // size index, entries 1 to 5 the PenTypeIndex of pens 0 to 4; PenColor entries 1 to 5 their
    // colours (0xRRGGBB).
    int32_t (&PenType)[10] = Config.PenType;
    uint32_t (&PenColor)[10] = Config.PenColor;
    bool GridShown = false; // a grid is shown over the board
    uint8_t FEditMode = 0;
    int FToolBtnIndex = kToolEraser;
    uint8_t FLayersHidden = 0;
    TImg* FBackImage = nullptr;     // not owned
    std::unique_ptr<TImg> BoardImg; // the scene in client pixels
    TRect ViewRect;                 // shown part of the unzoomed board image
    TRect PendingRect;
    bool PendingPaint = false;
    int32_t PaintDepth = 0; // re-entry counter of UpdateBoardImage and PaintBoardRect
    std::unique_ptr<TImg> TransitionImg, TransitionNextImg; // layer size, during page transitions
    int32_t TransitionPage = -1;     // page the transition images were made for; -1 stale
    int32_t GridSpacing = 0;         // board-part units, 0 = no grid
    uint32_t FrameColor = 0;         // 0xRRGGBB of part frames, 0 = none
    bool OverlayWindowShown = false; // the transparent overlay window exists
    // Shown transparently: the screen under the main window, taken when the magnifier zooms in
    // from 1x (null: none); ScreenCaptureX, Y: the client area's top-left on it.
    std::unique_ptr<TImg> ScreenCapture;
    int32_t ScreenCaptureX = 0, ScreenCaptureY = 0;
    bool ScissorsRendering = false;  // the board is rendered for a scissors cut: without its layer
    std::vector<uint8_t> ToolIconSheet;  // built-in sheet in stream form (int32 450, int32 100, run code)
    std::vector<uint8_t> ToolIconPixels; // 450 x 100
    TToolButtons ToolBtns;               // images, rectangles, pressed states, hidden flag
    // Tool-button settings of the board settings record: position, size and display mode.
    int32_t& ToolPos = Config.ToolPos;
    int32_t& ToolSize = Config.ToolSize;
    int32_t& ToolDisp = Config.ToolDisp;
    bool AnimRunning = false;
    bool FExclusiveMode = false; // the board paints on its own: update passes only record
    TRect PendingViewRect;       // a zoom's view rectangle waiting for the next update pass
    bool ViewRectPending = false;

    // ---- fields of the pointer state machine ----
    struct TClientPoint {
        int32_t X = 0, Y = 0;
    };
    struct TViewPoint {
        double X = 0, Y = 0;
    };
    int PrevTool = kToolEraser;   // the tool current at the last press
    int LastPenTool = kToolPen0;  // last pen tool used (5 to 9)
    int ButtonState = 0;          // 0 idle, 1 left, 2 right, 4 middle, 516 the scissors/arrow switch
    TClientPoint PressPoint;      // client point of the last press
    TRect PressView;              // ViewRect at the last press
    uint32_t PressTick = 0;       // BoardTick of the last press
    TObj* PressPart = nullptr;    // the pressed part when it is a direct child of the board part
    TObj* PressFocusObj = nullptr;
    TClientPoint LastMousePos;    // last client point seen by BoardMouseMove
    TObj* MouseObj = nullptr;     // the part under the pointer at the last move
    TViewPoint LastPoint;         // last stroke point in view coordinates
    TRect StrokeBox;              // box of the client points of the current stroke
    bool MovedAway = false;       // the pointer went more than 19 pixels from PressPoint
    bool BothButtons = false;     // the press began with left and right together
    bool UndoOnRelease = false;   // releasing on the current eraser button undoes
    bool UnzoomOnRelease = false; // releasing on the current tool button while zoomed takes the magnifier
    bool PassToPart = false;      // the eraser leaves the next press to the part under the pointer
    bool KeyToolActive = false;   // a tool key is held
    // Board settings the pointer reads (the settings record fills them): the option bits
    // (MailOptions, each set bit switches something off) and the drawing pen's grid choice.
    uint32_t& MailOptionsWord = Config.OptionBits;
    int32_t& DrawPenGrid = Config.DrawPenGrid;
    // ---- end of fields of the pointer state machine ----

  private:
    void StampEditImg(int32_t x, int32_t y);
    // Radius of an edit-mode stamp for the current tool (unscaled).
    int32_t EditStampRadius() const;
    void UpdateRimTable();
    // Invalidates the box where the layer differs from other (a buffer of the layer's size).
    void InvalidateLayerDiff(const uint8_t* other);
    void InvalidateLayerChange(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void CompositeLayer(TImg& t, const TRect& rect, bool scaled, int64_t stepX, int64_t stepY, int64_t offX,
                        int64_t offY);
    void CompositeTransition(TImg& t, const TRect& rect, bool scaled, int64_t stepX, int64_t stepY,
                             int64_t offX, int64_t offY, double rate);
    void DrawGrid(TImg& t, const TRect& rect);
    // Part frames, the focus part's selection and connectors over a work image.
    void DrawPartMarks(TImg& t);
    void CompositeStrokeMask(TImg& t, const TRect& rect, bool scaled, int64_t stepX, int64_t stepY,
                             int64_t offX, int64_t offY);
    uint8_t RimTable[256] = {}; // rim blend of every old byte with RimColor
    int RimTableFor = -1;       // RimColor the table was made for
};

// The view a zoom step in or out about client point (cx, cy) gives for a w x h board picture;
// refused: the step is not taken (beyond the largest factor, or out at 1x).
TRect ZoomStepRect(const TRect& view, int32_t w, int32_t h, bool in, int cx, int cy, bool& refused);

// The board controller of the running program (null before InitQVExeDM).
TQVExeDM* QVExe();
// Creates the board controller once and installs it as the board services; DoneQVExeDM
// uninstalls and destroys it. Start-up and shut-down call these.
TQVExeDM* InitQVExeDM();
void DoneQVExeDM();
