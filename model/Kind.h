// Part kinds: the kind byte, the kind-data base class TKindData and the kind registry.
//
// A part of kind 1..14 keeps a kind-data object that holds what the kind keeps of its streams
// in memory (decoded pages, figure points, a live control ...). Each kind's folder (imaging/,
// parts/, tablegraph/, media/) derives a class from TKindData, overrides the operations it
// takes part in, and registers a factory for its kind byte(s) at start-up (app/main.cpp).
//
// TKindData carries the operations every kind has, each with a do-nothing or neutral default.
// The kind-specific groups are small interfaces reached through typed accessors (AsText(),
// AsImagePages(), ...) that return null in the base: a caller asks
//     if (auto* text = part->KindData ? part->KindData->AsText() : nullptr) text->SetText(s);
// instead of testing the kind byte. Every member of the groups has a neutral default too, so a
// kind overrides only what it supports.
//
// A kind byte without a registered factory gets no kind data: nothing ever rewrites the
// streams of its parts, which are copied, moved and saved byte for byte.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TObj;
class TImg;
class TVFile;
class TValData;
class TTextBkColorData;
class QTextDocument; // the rich text editors' document (the text kind fills and reads it)
struct ObjTransform;
struct ObjIdTable;

// Kind bytes of parts.
enum TObjKind : uint8_t {
    okGroup = 0,
    okImage = 1,
    okPen = 2,
    okPaint = 3,
    okDraw = 4,
    okControl = 5,
    okRec = 6,
    okText = 7,
    okJImage = 8,
    okConnect = 9,
    okSound = 10,
    okMidi = 11,
    okTable = 12,
    okExe = 13,
    okWMF = 14,
};
constexpr int kKindCount = 15;

// A rectangle in a part's local frame (Left, Top, Right, Bottom).
struct TKindRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What a draw call passes. Every kind gets target, clip, transform and opacity; figures also use
// the scales and the view root; controls the host form, the unclipped rectangle, the view root and
// the scales. Pen, bucket, recording, sound and MIDI parts draw their icon through the same call.
class TDrawPrep;

struct TKindDrawArgs {
    TImg* Target = nullptr;
    TKindRect Clip;
    const ObjTransform* Transform = nullptr;
    int Opacity = 255;
    double ScaleX = 1.0, ScaleY = 1.0;
    TObj* ViewRoot = nullptr;
    void* HostForm = nullptr; // the live window a control places its real control on
    TKindRect Unclipped;
};

// ---------------------------------------------------------------------------------------------
// Kind-specific groups.

// The script image commands' raster of a part (image, J-image, launcher and camera).
class TKindWorkImage {
  public:
    virtual ~TKindWorkImage() = default;
    // The raster the script image commands draw on, or null when there is none yet.
    virtual TImg* GetWorkImg() { return nullptr; }
    // Creates it (w x h, transparent) when missing and returns it.
    virtual TImg* CreateWorkImg(int /*w*/, int /*h*/) { return nullptr; }
    // Stores the work image into the part's streams (image: as page 0).
    virtual void CommitWorkImg() {}
    // Drops the decoded picture kept for GetPixel (image: the decoded page caches as well; the
    // model calls it before it drops empty streams).
    virtual void DropPixelCache() {}
    virtual uint32_t GetPixel(int /*x*/, int /*y*/) { return 0; } // 0xAARRGGBB
};

// Image and J-image parts: one picture per page.
class TKindImagePages : public TKindWorkImage {
  public:
    // Resamples every page through the transform (inverse matrix used) into w x h.
    virtual void TransformPages(const ObjTransform& /*transform*/, int /*w*/, int /*h*/) {}
    // Stream holding the raw pixels (or fill) of page n; unpack decodes a compressed page first.
    virtual TVFile* GetPageFile(int /*page*/, bool /*unpack*/) { return nullptr; }
    virtual bool PageEquals(int /*page*/, const TImg* /*image*/) { return false; }
    // Page n shows the same picture as the page before it (a page step then needs no repaint).
    virtual bool IsSameAsPrevPage(int /*page*/) { return false; }
    // Stores a raster as page n (n < 0: the current page), growing the part when the raster is
    // larger; the raster is left padded to the part's size.
    virtual void StorePage(int /*page*/, TImg& /*raster*/) {}
    // The same as TKindData::InsertPage (the image kind overrides both with one member).
    virtual void InsertPage(int /*source*/, int /*at*/) {}
    // Repeated pages get their own copy of the picture they show / pages equal to the page
    // before them become repeats again (page -1: every page).
    virtual void UnpackSamePages(int /*page*/) {}
    virtual void PackSamePages(int /*page*/) {}
    // The page streams held (one per page once a page was stored), and whether stream n is
    // empty (the page repeats the one before it).
    virtual int PageStreamCount() { return 0; }
    virtual bool PageStreamEmpty(int /*page*/) { return true; }
    // Drops the decoded picture kept for GetPixel only / every decoded page cache only (the
    // picture last drawn is kept while its page stream stays unchanged).
    virtual void DropPixelImg() {}
    virtual void ReleasePageCaches() {}
    // Frees the work image without storing it.
    virtual void DropWorkImg() {}
    // The current page picture, to be drawn on: a repeated page gets its own copy first and the
    // decoded caches are dropped; the picture covers the part's Width x Height centred on its
    // origin. file receives a stream on the page's pixels, where the caller writes the changed
    // picture back (TImg::SaveToVFile after Seek(0)). Null when the part has no pages.
    virtual std::unique_ptr<TImg> OpenPagePicture(std::unique_ptr<TVFile>& file);
};

// Pen and bucket parts.
class TKindPen {
  public:
    virtual ~TKindPen() = default;
    virtual uint8_t GetPenMode() { return 0; }
    // True while the icon is being drawn (the children may be visited).
    virtual bool IsDrawBusy() { return false; }
};

// Type byte of a figure point. Delete is the delete command of SetPoint and is never stored.
enum TDrawPointType : uint8_t {
    dptCorner = 1,
    dptSmooth = 2,
    dptDelete = 15,
};

// One figure point: pixels of the part's own frame, origin at the part's centre, y down.
struct FigurePoint {
    uint8_t Type = dptCorner;
    double X = 0.0;
    double Y = 0.0;
};

// Fields of kind data that the property dialogs edit directly (colours 0x00RRGGBB).
enum class TKindField : uint8_t {
    TextColour,      // control: caption colour
    BackColour,      // control: background colour
    UseBackColour,   // control: the background colour is drawn (0/1)
    PenColour,       // pen
    PenBackColour,   // pen
    PenType,         // pen: 3 draws nothing
    PenOnBackColour, // pen: the background colour is used (0/1)
    PaintColour1,    // bucket
    PaintColour2,    // bucket
    PaintBlendMode,  // bucket: 3 fills nothing
    PaintUseColour2, // bucket: the second colour is used (0/1)
    TextBold,        // control: the caption is bold (0/1)
    TextItalic,      // control: the caption is italic (0/1)
    TextFontSize,    // control: the caption's size in points
    TextVertical,    // text: vertical writing (0/1)
    TextAutoSize,    // text: the part takes the size of its text (0/1)
    TextGrayBack,    // text: the editor's area is grey (0/1)
    TextLineSpacing, // text: extra pixels between lines; setting it re-renders the text
    TextCharSpacing, // text: extra pixels between characters; setting it re-renders the text
};

// Figure parts.
class TKindFigure {
  public:
    virtual ~TKindFigure() = default;
    virtual void FindPen() {}
    virtual TObj* GetPen() { return nullptr; }                  // the pen part FindPen stored, or null
    // The bucket part in effect (its own or inherited), or null.
    virtual TObj* FindPaint() { return nullptr; }
    virtual void TransformPoints(const double /*matrix*/[6]) {} // 2 x 3, row-major
    virtual void ShiftPoints(double /*dx*/, double /*dy*/) {}
    virtual void FitSize() {}
    virtual void RefreshStyle() {}
    // The figure's points, or null when it keeps none.
    virtual std::vector<FigurePoint>* PointList() { return nullptr; }
    // Type dptDelete deletes: index -1 every point, -2 the last, else that point; false (nothing
    // changed) when there is no such point. Other types set point index, or append a point when
    // index is not in the list. Marks the part changed.
    virtual bool SetPoint(int /*index*/, uint8_t /*type*/, double /*x*/, double /*y*/) { return false; }
    // A new figure drawn point by point: placed at (x, y) of its parent's frame, dragged to move,
    // stroked by a round solid pen child in colour (0xRRGGBB, made opaque), its first point a
    // corner at its origin.
    virtual void StartPenStroke(double /*x*/, double /*y*/, uint32_t /*colour*/) {}
    // After a freehand stroke: the chord of a long thin stroke turned onto the x axis (the part
    // takes its angle) / a snapping connector at each end of an open stroke.
    virtual void AlignToStroke() {}
    virtual void AddEndConnectors() {}
};

// Control types of a control part (the byte its record stores).
enum TKindControlType : int { kctButton = 0, kctEdit = 1, kctCheckBox = 3 };

// Control parts.
class TKindControl {
  public:
    virtual ~TKindControl() = default;
    virtual int32_t GetControlValue() { return 0; }    // @d
    virtual void SetControlValue(int32_t /*value*/) {} // limited to +-100000
    virtual void SetImageStale() {}                    // the control's picture is drawn again
    virtual void TextChangedWhileRunning() {}          // state flag set, state stream emptied
    virtual int32_t GetFontSize() { return 0; }
    virtual void SetFontSize(int32_t /*size*/) {}
    virtual void RenderImage() {}
    // Hides the live control (its part left the main window's view).
    virtual void HideControl() {}
    // Hides the live control that one window (an object edit window) shows of the part.
    virtual void HideControlIn(void* /*window*/) {}
    // What the live control is (TKindControlType).
    virtual void SetControlType(int /*type*/) {}
};

// Text parts.
class TKindText {
  public:
    virtual ~TKindText() = default;
    virtual std::string GetText() { return {}; }
    virtual void SetText(const std::string& /*text*/) {}
    virtual bool UsesBkObject(const std::string& /*partName*/) { return false; }
    virtual bool HasPendingText() { return false; }
    virtual void ApplyPendingText() {}
    virtual bool GetDrawRect(TKindRect& /*rect*/) { return false; }
    virtual void ScaleToSize(int /*w*/, int /*h*/) {}
    // A statement assigns the part's @t, so its HTML export writes no picture.
    virtual void FlagScriptText() {}
    // Replaces the text by a text or RTF file, or by the clipboard's text (empty name); false
    // when nothing could be read (the text stays).
    virtual bool ImportText(const std::string& /*fileName*/) { return false; }
    // The colour of the first character (0x00RRGGBB) / every character takes the colour.
    virtual uint32_t GetTextColor() { return 0; }
    virtual void SetAllTextColor(uint32_t /*colour*/) {}
    // Takes the text back from the record last saved: the rendering is dropped, the part
    // auto-sized and marked changed.
    virtual void ReloadRecord() {}
    // The frame record of page 0 (which 0) or of the other pages (which 1); null when the kind
    // keeps none. The record itself may be absent.
    virtual std::unique_ptr<TTextBkColorData>* FrameData(int /*which*/) { return nullptr; }
    // The rich text into an editor's document / the editor's document taken as the text (with
    // update the rendering is dropped, the part auto-sized and marked changed).
    virtual void LoadRichEdit(QTextDocument& /*doc*/) {}
    virtual void StoreRichEdit(QTextDocument& /*doc*/, bool /*update*/) {}
    // The extent of the laid-out text centred on the part's centre; false when there is none.
    virtual bool MeasureText(TKindRect& /*rect*/) { return false; }
    // The rendering is dropped ("!1" emptied) so that the next draw lays the text out again.
    virtual void DropRendering() {}
    // The part's magnification becomes part of its real size.
    virtual void ApplyMagnification() {}
    // The frame records go.
    virtual void ClearBkData() {}
    // The text at a font size for the whole text (0: as it is), laid out at once.
    virtual void SetTextAtSize(const std::string& /*text*/, int32_t /*fontSize*/) {}
    // A new frame record (which as for FrameData) of a value display's preset 0..3.
    virtual void SetButtonFrame(int /*which*/, int /*preset*/) {}
    // Renders the text into target, or (null) into the part's own picture.
    virtual void RenderText(TImg* /*target*/) {}
};

// Table-graph parts.
class TKindTable {
  public:
    virtual ~TKindTable() = default;
    // Sets a named property on the header, the grid or series index (-1: every series); returns
    // the number of targets set, 0 for an unknown name. A series index outside the series list
    // throws std::out_of_range (nothing changed); the script command makes it a run-time error.
    virtual int SetProperty(const std::string& /*name*/, int /*index*/, const std::string& /*value*/) {
        return 0;
    }
    // handled: 1 when the table knows the property.
    virtual std::string GetProperty(const std::string& /*name*/, int /*index*/, int& handled) {
        handled = 0;
        return {};
    }
    virtual bool UsesImageObj(const std::string& /*partName*/) { return false; }
    virtual void ScaleSizes(double /*factor*/) {}
    // The cells as scripts see them (@d): texts in list order, rows x cols with the last index
    // running fastest (a table-graph part answers columns x rows, its list being column by
    // column); null when none.
    virtual std::vector<std::string>* GetCells(int& rows, int& cols) {
        rows = cols = 0;
        return nullptr;
    }
    virtual void SetDataChanged() {}
    // The grid becomes cols x rows cells (as the table's own size command).
    virtual void SetGridSize(int32_t /*cols*/, int32_t /*rows*/) {}
    // Some series takes run-time input.
    virtual bool HasInputSeries() { return false; }
    // Run-time value editing with the mouse, at points of the part's own frame (isViewRoot: the
    // part is the window's view root): whether a press there would edit a value (the pointer
    // over an input area), the press, the drag and the release; true when taken.
    virtual bool HitTestSeries(double /*x*/, double /*y*/, bool /*isViewRoot*/) { return false; }
    virtual bool MouseDown(double /*x*/, double /*y*/, bool /*isViewRoot*/) { return false; }
    virtual bool DragValue(double /*x*/, double /*y*/) { return false; }
    virtual bool MouseUp(double /*x*/, double /*y*/) { return false; }
    // The number a property keyword holds in the header or in series index (names as for
    // SetProperty); false for an unknown name or a property that holds no number.
    virtual bool GetKeyValue(const std::string& /*name*/, int /*index*/, int32_t& /*value*/) { return false; }
    // The cells as CSV text: right-trimmed cells, a cell quoted when it holds a quote or a comma,
    // rows ended by CR LF.
    virtual std::string ExportCsvText() { return {}; }
    virtual void SetImageStale() {}    // the table's picture is drawn again
    virtual void SetRerender() {}      // re-render byte set
    virtual void ClearRenderCache() {} // "!1" emptied
    // Run-time key input on the current cell, the mouse at (x, y) of the part's own frame: a key
    // down or up (virtual-key number, shift bits) or a typed character (key 0). True when taken.
    virtual bool KeyInput(double /*x*/, double /*y*/, int /*key*/, char16_t /*ch*/, int /*shift*/, bool /*keyUp*/) {
        return false;
    }
};

// Launcher and camera parts.
class TKindExe : public TKindWorkImage {
  public:
    virtual uint8_t GetExeMode() { return 0; } // 0 launcher, else camera
    virtual void ApplyTransform(const ObjTransform& /*transform*/, int /*w*/, int /*h*/) {}
    // Frees the work image without storing it (editing paths then work on the stored picture).
    virtual void DropWorkImg() {}
    // Frames the picture, stamps the launcher mark into its lower-left corner and stores it as
    // the part's picture (a shortcut to a placed part).
    virtual void StampShortcutMark(TImg& /*picture*/) {}
    // Sets the launcher up for a file ("*target": the target itself); false when the file cannot
    // be read as one (the part is left as it was).
    virtual bool SetupLauncher(const std::string& /*fileName*/) { return false; }
    // Shows the camera settings form for the part; false when the user cancelled or there is no
    // camera service.
    virtual bool EditCameraSettings() { return false; }
};

// Metafile (illustration) parts.
class TKindMetafile {
  public:
    virtual ~TKindMetafile() = default;
    virtual void Render() {}
    virtual void ToggleMirror(bool /*mirrorX*/, bool /*mirrorY*/) {}
    virtual TImg* GetImage() { return nullptr; } // new raster, freed by the caller
    virtual bool EqualsImage(const TImg* /*image*/) { return false; }
    // Reads a WMF or EMF file as the part's picture at its own size; false when it cannot.
    virtual bool ImportMetafile(const std::string& /*fileName*/) { return false; }
};

// Connection parts.
class TKindConnect {
  public:
    virtual ~TKindConnect() = default;
    virtual void NotifyVarChanged(int /*linkValue*/) {}
    // A cell that holds a link to the part is being freed.
    virtual void ForgetCell(TValData* /*cell*/) {}
};

// Recording parts.
class TKindRec {
  public:
    virtual ~TKindRec() = default;
    // Re-maps what the recording holds of a part whose content was transformed by the matrix
    // (2 x 3, row-major).
    virtual void RecTransform(TObj* /*part*/, const double /*matrix*/[6], int /*flag*/) {}
    // Ends a recording under way (before the document is saved); nothing when none runs.
    virtual void StopRecording() {}
    // The recorded positions of parent's children follow parent, which became their new frame
    // at offset (dx, dy) with its magnification.
    virtual void Rescale(TObj* /*parent*/, double /*dx*/, double /*dy*/) {}
    // The recorded placements of parent's children are re-expressed in the frame of reference
    // (the children were copied into reference, looking as they did).
    virtual void TransformInto(TObj* /*parent*/, TObj* /*reference*/) {}
    // Recorded targets named by an old name (the key) take the current name of its part.
    virtual void RenameTargets(TObj* /*parent*/, const std::vector<std::pair<std::string, TObj*>>& /*renamed*/) {}
    // The rectangle of the recorded board drawing in centred layer pixels (empty when none).
    virtual TKindRect DrawingBounds() { return {}; }
    // The recorded board drawing follows the matrix (2 x 3, row-major) onto a board of
    // canvasW x canvasH (0: the board's own size).
    virtual void RecTransformDrawings(TObj* /*parent*/, const double /*matrix*/[6], int32_t /*canvasW*/,
                                      int32_t /*canvasH*/) {}
    // The recording's script message list (created when missing): text and token length.
    virtual void AddScriptMsg(const std::string& /*text*/, int /*tokenLength*/) {}
    virtual int ScriptMsgCount() { return 0; }
    // The recording's script (what the recording editor shows) / the script replaced and the
    // events built again from it (its warnings become the script messages).
    virtual std::string GetScriptText() { return {}; }
    virtual void SetScriptText(const std::string& /*text*/) {}
    // Events were built (by recording or from the script).
    virtual bool HasEvents() { return false; }
    // The warnings of the last build: text and token length.
    virtual std::vector<std::pair<std::string, int32_t>> ScriptWarnings() { return {}; }
    // A playback of the part records the board as well.
    virtual bool GetRecordPlayback() { return false; }
    virtual void SetRecordPlayback(bool /*on*/) {}
    virtual bool IsPlaying() { return false; }
    virtual bool IsIdle() { return true; }
    // Ends a recording and a playback under way: the part is idle.
    virtual void Halt() {}
};

// Sound parts: one stored sound in the part's stream.
class TKindSound {
  public:
    virtual ~TKindSound() = default;
    // The stream holding the stored sound (media/SoundStream.h layout), or null.
    virtual TVFile* Stream() const { return nullptr; }
    // Around rewriting the sound. Mode 0: stops a playing sound and returns 1, or returns 2
    // when none played. Other modes re-open the stream and stop as above; mode 1 then starts
    // the new sound.
    virtual int Reload(int /*mode*/) { return 0; }
    // Empties the stream and imports a WAV file into it; false when the import failed.
    virtual bool LoadWaveFile(const std::string& /*fileName*/) { return false; }
};

// ---------------------------------------------------------------------------------------------
// The kind data of one part.
//
// The model calls every operation below for every part that has kind data, whatever its kind
// byte (through the TObj members of model/ObjKind.cpp and the stream reader and writer); a kind
// that has nothing to do keeps the default. Callers above the model use the accessors.
class TKindData {
  public:
    // Constructed by the kind's factory for a part that is already in its tree; it may read
    // the part's "!0" stream (a connection part reads nothing until Load).
    TKindData(TObj* owner, uint8_t kind) : Owner(owner), kind_(kind) {}
    virtual ~TKindData() = default;
    TKindData(const TKindData&) = delete;
    TKindData& operator=(const TKindData&) = delete;

    TObj* Owner = nullptr;
    // The kind byte the data was made for (the image kind moves its part between 1 and 8).
    uint8_t Kind() const { return kind_; }

    // ---- life, streams and drawing ----
    virtual void Draw(const TKindDrawArgs& /*args*/) {}
    // Before a frame: what the draw with these arguments will need, handed to the frame's
    // preparation (pages to read ahead, work for the worker threads).
    virtual void PrepareDraw(const TKindDrawArgs& /*args*/, TDrawPrep& /*prep*/) {}
    // Writes the in-memory data into the part's streams (image: drop pixel cache, commit the
    // work image as page 0, drop decoded pages; recording: flush). Called before a copy of the
    // part's streams; kinds that write their streams whenever they change keep the default.
    virtual void Save() {}
    // Before the part record is written: by default the same as Save (the launcher commits its
    // work image here only, never for a stream copy).
    virtual void SaveRecord() { Save(); }
    // After the part record was read: figure RefreshStyle (a root or Local figure), sound
    // RepairHeader(flag), recording and connection read their records (flag 1). ids may be
    // null; flag is 1 after the current reader, 0 after the readers of the older formats.
    virtual void Load(const ObjIdTable* /*ids*/, int /*flag*/) {}
    // Re-binds the stream views after the part's streams were moved or deleted.
    virtual void ReopenStreams() {}
    // Internal rectangle changed (image ResizeCanvas, control/text/exe SetBounds, metafile
    // Render after the size is stored).
    virtual void SetBounds(const TKindRect& /*rect*/) {}
    // Content rectangle in the part's local frame; false when the kind has none.
    virtual bool GetContentRect(TKindRect& /*rect*/) { return false; }
    // Compress images for saving (quality, set-aside stream names).
    virtual void CompressImage(int /*quality*/, std::vector<std::string>& /*setAside*/) {}
    virtual bool IsImageCompressed() { return false; }
    // Export for HTML (quality, set-aside list, target folder); sound writes .au, MIDI .mid.
    virtual void ExportHtmlImage(int /*quality*/, std::vector<std::string>& /*setAside*/,
                                 const std::string& /*folder*/) {}
    // A part copy: the copy's freshly created kind data takes over what the source holds only
    // in memory (exe parts: their decoded current image; a recording reads the copied
    // streams). Streams were already copied before the copy's kind data was created; source is
    // the kind data of a part of the same kind byte.
    virtual void CopyFrom(TKindData& /*source*/) {}

    // ---- pages (kinds that keep something per page) ----
    virtual void DeletePage(int /*page*/) {}
    virtual void SwapPages(int /*a*/, int /*b*/) {}
    // source = at: a repeat of page at after it; source -1: an empty page at position at;
    // otherwise a copy of page source (numbered before the insertion) at position at.
    virtual void InsertPage(int /*source*/, int /*at*/) {}

    // ---- run hooks ----
    virtual void Activate() {}
    virtual void PageChanged() {}
    virtual void EnterView() {}
    virtual void LeaveView() {}
    virtual void RunStop() {}
    // A property of the part was published (a script's assignment, before the change stream
    // hears it and before the part's event): what is its code (svX, svA ... in
    // model/EventCodes.h). A playing sound follows its place, speed and volume at once.
    virtual void PropertyChanged(int /*what*/) {}

    // ---- typed accessors (null unless the kind has the group) ----
    // Fields the property dialogs edit in place (TKindField); false when the kind has no such
    // field. Setting one changes the field only: the caller saves and marks the part.
    virtual bool GetField(TKindField /*field*/, int32_t& /*value*/) { return false; }
    virtual bool SetField(TKindField /*field*/, int32_t /*value*/) { return false; }

    virtual TKindImagePages* AsImagePages() { return nullptr; } // image, J-image
    virtual TKindPen* AsPen() { return nullptr; }               // pen, bucket
    virtual TKindFigure* AsFigure() { return nullptr; }
    virtual TKindControl* AsControl() { return nullptr; }
    virtual TKindText* AsText() { return nullptr; }
    virtual TKindTable* AsTable() { return nullptr; }
    virtual TKindExe* AsExe() { return nullptr; } // launcher, camera
    virtual TKindMetafile* AsMetafile() { return nullptr; }
    virtual TKindConnect* AsConnect() { return nullptr; }
    virtual TKindRec* AsRec() { return nullptr; }
    virtual TKindSound* AsSound() { return nullptr; }
    // The script image commands' raster: the image pages' or the launcher's.
    TKindWorkImage* AsWorkImage() {
        if (TKindImagePages* p = AsImagePages()) return p;
        return AsExe();
    }

  protected:
    // For a kind whose part changes between the kind bytes it serves.
    void SetKind(uint8_t kind) { kind_ = kind; }

  private:
    uint8_t kind_ = 0;
};

// ---------------------------------------------------------------------------------------------
// The kind registry.
//
// Each kind registers, with its one call, a factory for its kind data and a descriptor of what
// the board, shell, import and export ask of it. Nobody above the model tests a kind byte: they
// ask the descriptor of a part (KindFlags, KindInfoOf), the kind that plays a role
// (MakeKindPart) or the kind that takes a file extension (KindForExtension). A kind byte that
// is not registered has no descriptor: its parts are kept, copied, moved and saved byte for
// byte, and nothing is offered for them.

// Makes the kind data of a part; null when it cannot be made.
using TKindFactory = std::unique_ptr<TKindData> (*)(TObj* part);

// Roles others ask for when they make or look for a part without naming its kind.
enum class TKindRole : uint8_t {
    None = 0,
    Picture,    // a picture per page (a pasted or imported picture, the board's background)
    Text,       // rich text (a new text on a part, pasted text)
    Launcher,   // opens a file or an address when clicked; also shows the camera
    Metafile,   // an illustration (pasted metafile pictures)
    Sound,      // the sound tool's new part
    Recording,  // the recording tool's new part
    Connection, // the connection tool's new part
    Figure,     // a figure the drawing pen builds point by point
    Pen,        // the pen child that strokes a figure
    Paint,      // the bucket child that fills a figure
    Control,    // a live control (edit box, check box, button) that value parts are made of
    Table,      // a table or chart of values
};
constexpr int kKindRoleCount = 13;

// Which colours the colour dialog offers for a part of the kind.
enum class TKindColours : uint8_t {
    None = 0,
    Text,      // text colour, frame, background and shadow
    Control,   // text and background colour
    Table,     // text, wall, scale, line and surface colours
    Figure,    // its pen and bucket
    Sound,     // run settings in place of colours
    Midi,
    Recording,
};

// What the board's edit command ("ﾃｷｽﾄ作成・編集") does with a part of the kind.
enum class TKindEditor : uint8_t {
    NewText = 0, // a new text part is made on the part
    Text,        // the part's own rich text in the text editor
    OwnText,     // the text editor on the part's own texts (a control's caption, a table's cells)
    Sound,       // the sound editor
    Recording,   // the recording editor
};

// What a kind is, as flags of its descriptor.
enum TKindFlag : uint32_t {
    kfImageLike = 1u << 0,     // one picture per page that the board paints and reads back
    kfStyle = 1u << 1,         // a pen or bucket: drawn by the figure that holds it
    kfHoldsStyles = 1u << 2,   // a figure: keeps its pens and buckets, on new pages too
    kfColourEdit = 1u << 3,    // the colour editor applies to it whatever picture it has
    kfOwnMouse = 1u << 4,      // takes a mouse operation of its own (@d input)
    kfMouseInDrawRate = 1u << 5, // its mouse operation is bit 7 of its draw rate
    kfLiveControl = 1u << 6,   // while running a live control sits over it: drawn whatever area a
                               // pass renders, never turned, no mouse-over animation
    kfIconPart = 1u << 7,      // drawn as its kind's icon: a scaled copy is only mirrored
    kfLocalTransparency = 1u << 8, // dropped on itself it takes local transparency, no translucent page
    kfHtmlIcons = 1u << 9,     // an HTML export of a board holding it carries the kind icons
    kfRecording = 1u << 10,    // records the board: leaves the view first, follows its parent's frame
    kfStopsWithRun = 1u << 11, // leaves the view when the run stops (sound output ends)
    kfTextValue = 1u << 12,    // its @d reads as text in an expression
    kfValueDrag = 1u << 13,    // while running, the part itself takes the press (values dragged)
    kfOwnTranslucentPage = 1u << 14, // takes a translucent page without being flattened first
    kfImportSeries = 1u << 15, // its import takes a numbered series of files as pages
    kfMovieSound = 1u << 16,   // a movie takes what it plays into the mixer, not its picture
    kfNoMovieSound = 1u << 17, // plays outside the mixer: a movie holds nothing of it
    kfIconSize = 1u << 18,     // always icon-sized: its bounds are 32 x 32 round its centre
    kfPageEffect = 1u << 19,   // shows its pages' transition effects (repainted while one runs)
    kfPagedPicture = 1u << 20, // its picture changes with its page (repainted on a page step)
};

// The shape of a new part of the kind (made by the program; a part read from a stream takes
// what the stream holds).
struct TKindNewPart {
    int32_t Size = 0;                   // width and height; 0: the default
    const char* SecondPage = nullptr;   // a second page of that name, played once; null: one page
    int32_t SecondPageTime = 0;         // the second page's time (the first page's is -1)
    int MouseMode = -1;                 // the part's mouse mode; -1: the default
};

// A file handed to a kind's import function.
struct TKindImport {
    std::string Path;               // the file
    std::string Name;               // the new part's name (the file's stem)
    std::string Ext;                // its extension, lower case with the dot
    std::vector<std::string> Files; // kfImportSeries: the series in loading order (Path first)
};
// Makes a new root part (no parent) of the file; null when the file was refused (the import
// showed its message).
using TKindImportFn = TObj* (*)(const TKindImport& file);

// What a kind registers about itself. The texts are static strings of the kind.
struct TKindInfo {
    uint8_t Kind = 0;                 // set by RegisterKind
    TKindRole Role = TKindRole::None; // the role it plays (one kind per role)
    const char* Name = "";            // the name of a new part
    int Icon = -1;                    // its part-kind icon (Host's CopyIcon number), -1 none
    // The edit command's caption, without the accelerator ("ﾃｷｽﾄ編集"); null: "ﾃｷｽﾄ作成".
    const char* EditCaption = nullptr;
    TKindEditor Editor = TKindEditor::NewText;
    uint32_t Flags = 0; // TKindFlag bits
    // The hint shown for a part of the kind instead of its name and memo; null: the usual hint.
    const char* FixedHint = nullptr;
    std::vector<std::string> ImportExts; // extensions it imports, lower case with the dot
    TKindImportFn Import = nullptr;
    TKindColours Colours = TKindColours::None;
    TKindNewPart NewPart;
};

// Registers the factory and descriptor of a kind byte (kinds 1 and 8 share the image kind:
// register it for both); a null factory unregisters the byte. Bytes outside 1..14 are ignored.
void RegisterKind(int kind, TKindFactory create, const TKindInfo& info = TKindInfo());
// The factory registered for a kind byte, or null.
TKindFactory RegisteredKind(int kind);
// The kind data of a part of the part's kind byte, or null when the kind is not registered.
std::unique_ptr<TKindData> MakeKindData(TObj* part);

// The descriptor of a registered kind byte, or null.
const TKindInfo* KindInfo(int kind);
const TKindInfo* KindInfoOf(const TObj* part);
// The flags of a part's kind (0 when its kind is not registered); an array look-up.
uint32_t KindFlags(const TObj* part);
inline bool KindHas(const TObj* part, uint32_t flags) { return (KindFlags(part) & flags) != 0; }
// True when the part or a part below it has one of the flags.
bool TreeHasKindFlag(const TObj* part, uint32_t flags);
// The kind that plays a role, or null.
const TKindInfo* KindForRole(TKindRole role);
bool KindPlays(const TObj* part, TKindRole role);
// The kind that imports files of an extension (lower case with the dot), or null.
const TKindInfo* KindForExtension(const std::string& ext);
// A new part of the kind that plays role, under parent (null: a root), named name (empty: the
// kind's name); null when no kind plays the role. A part made in the open document is told to
// its change stream (model/ObjEdit.h).
TObj* MakeKindPart(TKindRole role, TObj* parent, const std::string& name = std::string());

// The image pages of a part (image and J-image parts), or null.
TKindImagePages* ImagePagesOf(const TObj* part);
// The sound of a part of the sound kind, or null.
TKindSound* SoundOf(const TObj* part);
// A new part "Image" of the picture kind under parent holding img as its picture (grown to at
// least minSize x minSize, centred), its links kept up to date and dragged to move; null when
// the parent takes no such child or no kind keeps pictures.
TObj* NewPicturePart(TObj* parent, TImg& img, int32_t minSize);
