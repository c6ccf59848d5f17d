// Kind data of metafile (illustration) parts (kind 14, okWMF): a vector illustration kept as the
// imported WMF or EMF bytes (or SVG markup pasted from the clipboard) in "<path>!0" and drawn
// from its rendering at the part's size in "<path>!1" (raw image stream, or compressed in a
// standalone copy and then decoded once into the scratch stream "<path>!1*").
//
// The rendering is drawn onto a transparent surface, so what the illustration covers stays
// visible whatever its colour. Option word of the part: bit 4 mirrored left-right, bit 5
// mirrored top-bottom, bit 1 the rendering was compressed for a standalone copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/KindPicture.h"
#include "model/Kind.h"

class TImg;
class TObj;
class TPFile;
class TVFile;

class TWMFObjData : public TKindData, public TKindMetafile {
  public:
    // Bytes a metafile file may have.
    static constexpr int64_t kMaxMetafileBytes = 64 << 20;

    explicit TWMFObjData(TObj* owner);
    ~TWMFObjData() override;

    std::unique_ptr<TVFile> MetafileFile; // "<path>!0"
    TKindPicture RenderFile;              // "<path>!1" and its decoded copy "<path>!1*"
    bool MirrorX = false;
    bool MirrorY = false;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void ReopenStreams() override;
    void CompressImage(int quality, std::vector<std::string>& setAside) override;
    bool IsImageCompressed() override;
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) override;
    TKindMetafile* AsMetafile() override { return this; }
    bool ImportMetafile(const std::string& fileName) override { return Import(fileName, 0, 0); }

    // ---- metafile ----
    // Loads a WMF or EMF file into "!0", or with an empty name the clipboard's SVG picture (the
    // clipboard carries no metafiles here; "!0" then keeps the SVG markup), sizes the part (w x h,
    // or with w 0 the picture's own size) and renders it. Input that is no metafile (no SVG)
    // changes nothing; the result is then false and error says why.
    bool Import(const std::string& fileName, int32_t w, int32_t h, std::string* error = nullptr);
    // Renders "!0" into "!1" at the part's size. A metafile that cannot be read leaves the
    // previous rendering (false).
    bool RenderMetafile();
    void Render() override { RenderMetafile(); }
    // Toggles the mirror flags and writes them into the option word; the caller renders again.
    void ToggleMirror(bool x, bool y) override;
    TImg* GetImage() override;
    bool EqualsImage(const TImg* image) override;

    // The rendering of metafile (or SVG) bytes at w x h on a transparent surface, mirrored as
    // asked; empty when the bytes are neither.
    static TImg RenderBytes(const std::vector<uint8_t>& bytes, int32_t w, int32_t h, bool mirrorX, bool mirrorY);

  private:
    TPFile* Container() const;
    void OpenStreams();
    int32_t PartWidth() const;
    int32_t PartHeight() const;
    void WriteOptionWord(int extra);
};

// The metafile kind data of a part, or null.
TWMFObjData* WMFObjData(TObj* part);
// The metafile kind's factory and its registration for kind 14.
std::unique_ptr<TKindData> CreateWMFObjData(TObj* part);
void InstallWMFObjKind();
// The metafile kind's import of ".wmf" and ".emf" files: a new root part, or null after the
// load error box when our player cannot read the file.
TObj* ImportMetafile(const TKindImport& file);
