// Calls the document store makes into the part kinds (kind data of images, pens, buckets,
// figures, controls, recordings, texts, connections, sounds, MIDI, table-graphs, launchers and
// cameras, metafiles).
//
// The kind-data classes have no common base class: a part keeps its kind data as an opaque
// pointer and the store switches on the kind byte. Each kind's folder (imaging/, parts/,
// tablegraph/, media/) fills one TKindOps table at start-up and installs it with InstallKindOps
// for its kind byte(s). Every slot of an uninstalled kind, and every slot a kind leaves null,
// does nothing and returns a neutral value, so the store runs without the upper folders.
//
// Each member takes the kind data object first. Callers pass the part's own kind data only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TImg;
class TVFile;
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

// Opaque kind data of a part (one of the kind-data classes, chosen by the kind byte).
using TKindData = void*;

// A rectangle in a part's local frame (Left, Top, Right, Bottom).
struct TKindRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// What a draw call passes. Every kind gets target, clip, transform and opacity; figures also use
// the scales and the view root; controls the host form, the unclipped rectangle, the view root and
// the scales. Pen, bucket, recording, sound and MIDI parts draw their icon through the same call.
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

struct TKindOps {
    // ---- life, streams and drawing (all kinds) ----
    // Constructs the kind data of a part; it reads the part's "!0" stream (a connection part
    // reads nothing until Load). Returns null when it cannot be made.
    TKindData (*Create)(TObj* part) = nullptr;
    void (*Destroy)(TKindData data) = nullptr;
    void (*Draw)(TKindData data, const TKindDrawArgs& args) = nullptr;
    // Save row: writes the in-memory data into the part's streams (image: drop pixel cache,
    // commit the work image as page 0, drop decoded pages; recording: Flush).
    void (*Save)(TKindData data) = nullptr;
    // Load row after the part record: figure RefreshStyle, sound RepairHeader(flag), recording
    // and connection Load(ids). ids may be null; flag is 1 after the current reader.
    void (*Load)(TKindData data, const ObjIdTable* ids, int flag) = nullptr;
    void (*ReopenStreams)(TKindData data) = nullptr;
    // Internal rectangle changed (image ResizeCanvas, control/text/exe SetBounds, table: re-render
    // flag and "!1" emptied, metafile Render after the size is stored).
    void (*SetBounds)(TKindData data, const TKindRect& rect) = nullptr;
    // Content rectangle in the part's local frame; false when the kind has none.
    bool (*GetContentRect)(TKindData data, TKindRect& rect) = nullptr;
    // Compress images for saving (quality, set-aside stream names).
    void (*CompressImage)(TKindData data, int quality, std::vector<std::string>& setAside) = nullptr;
    bool (*IsImageCompressed)(TKindData data) = nullptr;
    // Export for HTML (quality, set-aside list, target folder); sound writes .au, MIDI .mid.
    void (*ExportHtmlImage)(TKindData data, int quality, std::vector<std::string>& setAside,
                            const std::string& folder) = nullptr;
    void (*DeletePage)(TKindData data, int page) = nullptr;
    void (*SwapPages)(TKindData data, int a, int b) = nullptr;
    // ---- run hooks ----
    void (*Activate)(TKindData data) = nullptr;
    void (*PageChanged)(TKindData data) = nullptr;
    void (*EnterView)(TKindData data) = nullptr;
    void (*LeaveView)(TKindData data) = nullptr;
    void (*RunStop)(TKindData data) = nullptr;

    // ---- image, J-image ----
    void (*TransformPages)(TKindData data, const ObjTransform& transform, int w, int h) = nullptr;
    // Stream holding the raw pixels (or fill) of page n; unpack decodes a compressed page first.
    TVFile* (*GetPageFile)(TKindData data, int page, bool unpack) = nullptr;
    bool (*PageEquals)(TKindData data, int page, const TImg* image) = nullptr;

    // ---- pen ----
    uint8_t (*GetPenMode)(TKindData data) = nullptr;
    // Pen and bucket: true while the icon is being drawn (their children may be visited).
    bool (*IsDrawBusy)(TKindData data) = nullptr;

    // ---- figure ----
    void (*FindPen)(TKindData data) = nullptr;
    TObj* (*GetPen)(TKindData data) = nullptr; // the pen part FindPen stored, or null
    void (*TransformPoints)(TKindData data, const double matrix[6]) = nullptr; // 2 x 3, row-major
    void (*ShiftPoints)(TKindData data, double dx, double dy) = nullptr;
    void (*FitSize)(TKindData data) = nullptr;
    void (*RefreshStyle)(TKindData data) = nullptr;

    // ---- control ----
    int32_t (*GetControlValue)(TKindData data) = nullptr;             // @d
    void (*SetControlValue)(TKindData data, int32_t value) = nullptr; // limited to +-100000
    void (*SetImageStale)(TKindData data) = nullptr;                  // control picture / table image stale
    void (*TextChangedWhileRunning)(TKindData data) = nullptr;        // state flag set, state stream emptied
    int32_t (*GetFontSize)(TKindData data) = nullptr;
    void (*SetFontSize)(TKindData data, int32_t size) = nullptr;
    void (*RenderImage)(TKindData data) = nullptr;

    // ---- text ----
    std::string (*GetText)(TKindData data) = nullptr;
    void (*SetText)(TKindData data, const std::string& text) = nullptr;
    bool (*UsesBkObject)(TKindData data, const std::string& partName) = nullptr;
    bool (*HasPendingText)(TKindData data) = nullptr;
    void (*ApplyPendingText)(TKindData data) = nullptr;
    bool (*GetDrawRect)(TKindData data, TKindRect& rect) = nullptr;
    void (*ScaleToSize)(TKindData data, int w, int h) = nullptr;

    // ---- table-graph ----
    int (*SetProperty)(TKindData data, const std::string& name, int index,
                       const std::string& value) = nullptr;
    std::string (*GetProperty)(TKindData data, const std::string& name, int index, int& handled) = nullptr;
    bool (*UsesImageObj)(TKindData data, const std::string& partName) = nullptr;
    void (*ScaleSizes)(TKindData data, double factor) = nullptr;
    // The cells as scripts see them (@d): row-major texts, rows x cols.
    std::vector<std::string>* (*GetCells)(TKindData data, int& rows, int& cols) = nullptr;
    void (*SetDataChanged)(TKindData data) = nullptr;
    void (*SetRerender)(TKindData data) = nullptr;      // re-render byte set
    void (*ClearRenderCache)(TKindData data) = nullptr; // "!1" emptied

    // ---- launcher and camera ----
    uint8_t (*GetExeMode)(TKindData data) = nullptr; // 0 launcher, else camera
    TImg* (*GetWorkImg)(TKindData data) = nullptr;
    TImg* (*CreateWorkImg)(TKindData data, int w, int h) = nullptr;
    void (*CommitWorkImg)(TKindData data) = nullptr;              // also the image kind's commit
    void (*DropPixelCache)(TKindData data) = nullptr;             // also the image kind's
    uint32_t (*GetPixel)(TKindData data, int x, int y) = nullptr; // 0xAARRGGBB
    void (*ApplyTransform)(TKindData data, const ObjTransform& transform, int w, int h) = nullptr;

    // ---- metafile ----
    void (*Render)(TKindData data) = nullptr;
    void (*ToggleMirror)(TKindData data, bool mirrorX, bool mirrorY) = nullptr;
    TImg* (*GetImage)(TKindData data) = nullptr; // new raster, freed by the caller
    bool (*EqualsImage)(TKindData data, const TImg* image) = nullptr;

    // ---- connection ----
    void (*NotifyVarChanged)(TKindData data, int linkValue) = nullptr;

    // ---- recording ----
    // Re-maps what the recording holds of a part whose content was transformed by the matrix.
    void (*RecTransform)(TKindData data, TObj* part, const double matrix[6], int flag) = nullptr;
    // The recording's script message list (created when missing): text and token length.
    void (*AddScriptMsg)(TKindData data, const std::string& text, int tokenLength) = nullptr;
    int (*ScriptMsgCount)(TKindData data) = nullptr;

    // ---- added later (appended; null slots do nothing) ----
    // Image, J-image: page n shows the same picture as the page before it (a page step then
    // needs no repaint).
    bool (*IsSameAsPrevPage)(TKindData data, int page) = nullptr;
    // A part copy: the copy's freshly created kind data takes over what the source holds only
    // in memory (image, J-image and exe parts: their decoded current image). Streams were
    // already copied before the copy's kind data was created.
    void (*CopyFrom)(TKindData data, TKindData source) = nullptr;
    // Launcher and camera: the area of the picture that changed since it was last taken (part
    // pixels, origin at the part's top-left corner); false when nothing changed. Taking it
    // empties it.
    bool (*TakeChangedArea)(TKindData data, TKindRect& area) = nullptr;
    // Control: hides the live control (its part left the main window's view).
    void (*HideControl)(TKindData data) = nullptr;
    // Text: a statement assigns the part's @t, so its HTML export writes no picture.
    void (*FlagScriptText)(TKindData data) = nullptr;
};

// Installs a kind's table (copied); null restores the do-nothing table. Kinds 1 and 8 share the
// image table: install it for both.
void InstallKindOps(int kind, const TKindOps* ops);
// The table of a kind byte: every slot callable (unknown kinds get the do-nothing table).
const TKindOps& KindOps(int kind);
