// Kind data of text parts (kind 7, okText): rich text held as RTF, drawn horizontally or in
// vertical writing, with an optional frame, background and shadow box for page 0 and one for
// the other pages.
//
// The record "<path>!0" (integers little-endian through the stream's typed writes; in the
// stream's export mode the 32-bit fields are byte-reversed, the RTF bytes never are):
//   int32 RTF length n (0..1,000,000), n RTF bytes, uint8 vertical,
//   int32 spacing word (character spacing << 16 | line spacing & 0xFFFF, both signed 16 bits),
//   uint8 auto size, uint8 grey editing background, uint8 reserved option, int32 font size,
//   int32 text colour, uint8 bold, uint8 italic,
//   int32 alignment word (bits 0-7 alignment, bit 8 underline, bit 9 strike-out),
//   int32 box presence (bit 0 page-0 box, bit 1 other-pages box), then the boxes.
// The rendered text is kept in "<path>!1" as a raw image stream of the part's size, or
// compressed in a standalone copy (then decoded once into the scratch stream "<path>!1*").
//
// The plain text is the part's @t; the RTF carries the formatting. A new plain text is poured
// into the existing format (SetTextKeepFormat); while the board runs that waits for the next
// draw or save.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/KindPicture.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/TextFrame.h"

class QTextDocument;
class TObj;
class TPFile;
class TVFile;

class TTextObjData : public TKindData, public TKindText {
  public:
    // RTF bytes a record may hold.
    static constexpr int32_t kMaxRtfLength = 1000000;
    // Characters a text keeps when it is taken from an editor.
    static constexpr int kMaxChars = 1024;
    // Space around the text, pixels per side, and the measuring limit per axis.
    static constexpr int kMargin = 6;
    static constexpr int kMeasureLimit = 2048;

    explicit TTextObjData(TObj* owner);
    ~TTextObjData() override;

    // ---- fields, in the order the kind keeps them ----
    std::unique_ptr<TVFile> RecordFile; // "<path>!0"
    int32_t FontSize = 20;              // points of the first character
    uint32_t TextColor = 0;             // first character, 0x00RRGGBB
    uint8_t Bold = 0, Italic = 0;
    int32_t Alignment = 0;              // 0 left, 1 centre, 2 right
    uint8_t Underline = 0, StrikeOut = 0;
    std::string PlainText;              // UTF-8, paragraphs separated by CR LF
    TKindPicture Image;                 // "<path>!1" and its decoded copy "<path>!1*"
    uint8_t ImageStale = 0;
    uint8_t TextPending = 0;
    int32_t PendingFontSize = 0;
    uint8_t LiveText = 0;               // a script writes the part's @t (HTML export)
    std::unique_ptr<TTextBkColorData> BkData;       // page 0
    std::unique_ptr<TTextBkColorData> BkDataPages;  // pages 1 and up; absent: page 0's serves
    uint8_t Vertical = 0;
    int32_t LineSpacing = 0;            // extra pixels between lines (columns)
    int32_t CharSpacing = 0;            // extra pixels between characters
    uint8_t AutoSize = 1;
    uint8_t GrayBack = 1;
    uint8_t ReservedOption = 0;
    std::string Rtf;                    // the rich text; its size is the RTF length

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    // Applies a pending text, then writes the record.
    void Save() override;
    void ReopenStreams() override;
    void SetBounds(const TKindRect& rect) override;
    bool GetContentRect(TKindRect& rect) override;
    void DeletePage(int page) override;
    TKindText* AsText() override { return this; }
    bool ImportText(const std::string& fileName) override { return ImportFile(fileName); }
    // Compresses "!1" at the JPEG quality for a standalone copy (a picture already stored at a
    // quality not above it stays); the old stream is set aside under ":" + its name.
    void CompressImage(int quality, std::vector<std::string>& setAside) override;
    bool IsImageCompressed() override;
    // Writes the picture's colours as "<folder>/<object id>.jpg" and keeps its alpha plane in
    // "!1" (nothing for a text a script writes); the old "!1" is set aside.
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) override;
    // The text drawn at s times the resolution (printing), s at most 256; the box stays at the
    // screen resolution. opacity already holds the box's text opacity.
    void DrawScaled(const TKindDrawArgs& args, int opacity, int scale);
    // The printing scale of a transform: the longer of its forward rows, rounded half up, at
    // most 256.
    static int PrintScale(const ObjTransform& xf);
    // Replaces the text by a text or RTF file, or by the clipboard (empty name). A file that
    // cannot be read keeps the text as it was; the result is then false and error says why.
    bool ImportFile(const std::string& fileName, std::string* error = nullptr);

    // ---- text ----
    std::string GetText() override { return PlainText; }
    uint32_t GetColor() const { return TextColor; }
    uint32_t GetTextColor() override { return TextColor; }
    void SetAllTextColor(uint32_t colour) override { SetAllColor(colour); }
    void ReloadRecord() override;
    std::unique_ptr<TTextBkColorData>* FrameData(int which) override { return which == 0 ? &BkData : &BkDataPages; }
    // Normalises the text (CR LF pairs stay, a TAB becomes a blank, other controls go), stores
    // it and rebuilds the RTF, or, while the board runs, leaves that to the next draw or save.
    // fontSize > 0 gives the whole text that size. Returns the normalised text.
    std::string SetText(const std::string& text, int32_t fontSize);
    void SetText(const std::string& text) override { SetText(text, 0); }
    static std::string NormalizeText(const std::string& text);
    bool HasPendingText() override { return TextPending != 0; }
    void ApplyPendingText() override;
    // Replaces the text keeping the format of its start (breaking lines to fit the part unless
    // auto size is on). Returns the text passed in.
    std::string SetTextKeepFormat(std::string text, int32_t fontSize);
    void SetLineSpacing(int32_t pixels);
    void SetCharSpacing(int32_t pixels);
    // Gives every character the colour (0x00RRGGBB).
    void SetAllColor(uint32_t colour);
    // Takes plain text and RTF from a document (at most kMaxChars characters are kept); with
    // update the rendering is dropped, the part auto-sized and marked changed.
    void StoreRichEdit(QTextDocument& doc, bool update) override;
    // Re-reads the RTF, vertical flag, spacing and the three option bytes from "!0" and takes
    // the plain text back from the RTF.
    void Reload();
    // The RTF into a document; the plain text becomes the document's text. No RTF: the
    // document is only emptied.
    void LoadRichEdit(QTextDocument& doc) override;
    // The size the text needs, centred on (0, 0). loaded: doc already holds the RTF.
    TRect MeasureText(QTextDocument& doc, bool loaded);
    TRect MeasureText();
    bool MeasureText(TKindRect& rect) override;
    void DropRendering() override;
    bool GetField(TKindField field, int32_t& value) override;
    bool SetField(TKindField field, int32_t value) override;
    // The rich text scaled by the ratio of the new size to the measured one.
    void ScaleToSize(int w, int h) override;
    // Renders the text into target, or (null) into "!1" as the part's picture. A render asked
    // for while one of the same part runs (a paint during the per-line yield) does nothing.
    void Render(TImg* target = nullptr);
    // Called once per laid-out line: lets pending window messages be processed.
    static void (*LayoutYield)();
    bool LayoutBusy() const { return Laying; }
    void FlagScriptText() override { LiveText = 1; }
    void SetTextAtSize(const std::string& text, int32_t fontSize) override {
        SetText(text, fontSize);
        ApplyPendingText();
    }
    void SetButtonFrame(int which, int preset) override;
    void RenderText(TImg* target) override { Render(target); }

    // ---- boxes ----
    static void InitBkData(TTextBkColorData& box);
    // Value-display presets 0..3.
    static void InitButtonBkData(TTextBkColorData& box, int preset);
    void ClearBkData() override;
    bool UsesBkObject(const std::string& partName) override;
    // A page named "TrPage" was added (isNew) or refreshed.
    void PrepareTrPage(bool isNew);
    // Bakes the part's magnification into its size.
    void ApplyMagnification() override;
    // The box of the shown page: the other-pages box on pages 1 and up when there is one, else
    // the page-0 box; null when the part has none.
    const TTextBkColorData* CurrentBox() const;
    // The box rectangle of a box around a part rectangle of w x h centred on (0, 0): grown by
    // the margins and, with a frame, by the frame width.
    static TRect BoxRect(const TTextBkColorData& box, int32_t w, int32_t h);
    // Draws the shown page's box (shadow, background, box alpha, frame) under the text through
    // the draw's transform and opacity. Returns the opacity of the text itself (255: no box).
    int PaintBox(const TKindDrawArgs& args);
    // Frame bands of the given type and width inside box, colour 1 outside, colour 2 inside.
    // Pixels are overwritten; a band colour of 0 leaves them as they are.
    static void PaintBoxFrame(TImg& img, const TRect& box, int32_t type, int32_t width, uint32_t colour1,
                              uint32_t colour2);
    // The rectangle the part covers with its boxes, centred frame.
    TRect GetDrawRect();
    bool GetDrawRect(TKindRect& rect) override;

    // ---- record ----
    void WriteRecord(TVFile& f) const;
    // Reads a record; leadingOnly stops after the three option bytes (Reload).
    void ReadRecord(TVFile& f, bool leadingOnly);

  private:
    TPFile* Container() const;
    void OpenStreams();
    void SetModified();
    void AutoSizePart(QTextDocument& doc);
    // A spacing changed: the picture is dropped and the part auto-sized and marked changed.
    void SpacingChanged();
    // The summary fields from the document's first character and paragraph.
    void ReadSummary(const QTextDocument& doc);
    TTextBkColorData* CurrentBox();
    // Drops the rendering: "!1", its decoded copy and the picture in memory.
    void DropPicture();
    // Lays the text out into img (w x h at scale c; vertical parts in columns).
    void LayOut(QTextDocument& doc, TImg& img, int scale);
    // The shown page's background picture part (found by index, else by name, storing the new
    // index), or null.
    TObj* FindBkObject(TTextBkColorData& box);
    std::unique_ptr<TImg> Picture; // "!1" decoded, kept while it is current
    bool Laying = false;
};

// The text kind data of a part, or null.
TTextObjData* TextObjData(TObj* part);
// The text kind's factory, and its registration for kind 7 (start-up and tests call it).
std::unique_ptr<TKindData> CreateTextObjData(TObj* part);
void InstallTextObjKind();
// The text kind's import of ".txt" and ".rtf" files: a new root text part holding the file's
// text (a file that cannot be read leaves it empty).
TObj* ImportTextFile(const TKindImport& file);
