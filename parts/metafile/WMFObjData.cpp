/*
 * Keeps an illustration both as its source bytes and as a bitmap drawn from them at the part's
 * size. Import checks the input, replaces the source stream, sizes the part and calls
 * RenderMetafile, which sends the bytes through RenderBytes and stores the result. Drawing,
 * compressing, exporting and comparing then use the stored bitmap, not the source. Mirroring is
 * applied while rendering, so a changed flag needs another RenderMetafile before it shows. The
 * flags are held in members and mirrored in the part's option word, which is rewritten whole each
 * time.
 */
#include "parts/metafile/WMFObjData.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include "imaging/ImageCodec.h"
#include "imaging/Metafile.h"
#include "model/FileUtil.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/richtext/FontMap.h"

namespace {

// The clipboard has no metafiles here: an illustration copied by another program comes as SVG
// markup, which "!0" then keeps and which is drawn by the SVG renderer.
const char* const kSvgMime = "image/svg+xml";

// The array refers to the vector's memory without copying it, so the vector must outlive it and
// stay unchanged while it is in use.
QByteArray RawBytes(const std::vector<uint8_t>& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The natural size of SVG markup in pixels; false when it is no SVG or has no size.
bool SvgSize(const std::vector<uint8_t>& bytes, int32_t& w, int32_t& h) {
    QSvgRenderer svg(RawBytes(bytes));
    const QSize size = svg.defaultSize();
    if (!svg.isValid() || size.width() <= 0 || size.height() <= 0) return false;
    // Each side is capped at 1048576 pixels. This only limits the size reported; RenderBytes makes
    // its own check of the pixel count.
    w = std::min(size.width(), 1 << 20);
    h = std::min(size.height(), 1 << 20);
    return true;
}

} // namespace

// Mirroring is restored from the stored option word: 0x10 sets MirrorX and 0x20 sets MirrorY, so a
// word of 48 sets both.
TWMFObjData::TWMFObjData(TObj* owner) : TKindData(owner, okWMF) {
    OpenStreams();
    MirrorX = (uint16_t(Owner->KindState) & 0x10) != 0;
    MirrorY = (uint16_t(Owner->KindState) & 0x20) != 0;
}

// Defined here because the header only declares TVFile, and destroying the unique_ptr needs the
// complete type.
TWMFObjData::~TWMFObjData() = default;

// A part under a root uses the root's container; a part without one uses its own.
TPFile* TWMFObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

// Both streams are named from the part's path at this moment, so they must be opened again after
// the path or container changes.
void TWMFObjData::OpenStreams() {
    const std::string path = TObj::GetPathName(Owner);
    MetafileFile = std::make_unique<TVFile>(Container(), path + "!0");
    RenderFile.Open(Container(), path);
}

// A negative size counts as 0, which RenderBytes answers with an empty picture.
int32_t TWMFObjData::PartWidth() const {
    return std::max(Owner->Width, 0);
}

int32_t TWMFObjData::PartHeight() const {
    return std::max(Owner->Height, 0);
}

// Replaces the whole word, so bits not passed in are lost. Extra 2 with MirrorX set gives 18;
// extra 0 clears the compressed mark.
void TWMFObjData::WriteOptionWord(int extra) {
    Owner->KindState = int16_t(extra + (MirrorX ? 16 : 0) + (MirrorY ? 32 : 0));
}

void TWMFObjData::ReopenStreams() {
    OpenStreams();
    WriteOptionWord(0);
}

void TWMFObjData::ToggleMirror(bool x, bool y) {
    if (x) MirrorX = !MirrorX;
    if (y) MirrorY = !MirrorY;
    WriteOptionWord(0);
}

TImg TWMFObjData::RenderBytes(const std::vector<uint8_t>& bytes, int32_t w, int32_t h, bool mirrorX, bool mirrorY) {
    TMetafileInfo info;
    // The product is taken in 64 bits, so that large sides cannot overflow before the comparison
    // with the limit.
    if (w <= 0 || h <= 0 || int64_t(w) * h > TImg::MaxPixels) return TImg();
    const bool metafile = ReadMetafileInfo(bytes.data(), bytes.size(), info);
    std::unique_ptr<QSvgRenderer> svg;
    // Bytes that are no metafile get a second chance as SVG; svg stays null for a metafile and so
    // selects the drawing path below.
    if (!metafile) {
        svg = std::make_unique<QSvgRenderer>(RawBytes(bytes));
        if (!svg->isValid()) return TImg();
    }
    // A transparent surface: the illustration's own coverage becomes the alpha, so every colour
    // it draws (white and cyan too) stays visible.
    QImage surface(w, h, QImage::Format_ARGB32_Premultiplied);
    if (surface.isNull()) return TImg();
    surface.fill(Qt::transparent);
    {
        QPainter painter(&surface);
        if (svg) svg->render(&painter, QRectF(0, 0, w, h));
        else if (!DrawMetafile(painter, bytes.data(), bytes.size(), QRectF(0, 0, w, h), MapFontFamily)) return TImg();
    }
    TImg img;
    // The painter has ended with its block, so the surface is complete when it is converted.
    if (!FromBitmap(img, surface, false)) return TImg();
    if (mirrorX || mirrorY) {
        std::vector<uint32_t> row(size_t(img.Width));
        if (mirrorY)
            for (int32_t y = 0; y < img.Height / 2; ++y) {
                // Rows are swapped in pairs from the outside in through one spare row. With height
                // 5, rows 0 and 4 and then 1 and 3 change places, and the middle row stays.
                std::memcpy(row.data(), img.Row(y), row.size() * 4);
                std::memcpy(img.Row(y), img.Row(img.Height - 1 - y), row.size() * 4);
                std::memcpy(img.Row(img.Height - 1 - y), row.data(), row.size() * 4);
            }
        if (mirrorX)
            for (int32_t y = 0; y < img.Height; ++y) std::reverse(img.Row(y), img.Row(y) + img.Width);
    }
    return img;
}

// Reads the source from its start and renders it with the current size and flags. An empty stream
// or an empty result returns false before anything is stored.
bool TWMFObjData::RenderMetafile() {
    RenderFile.DropCache();
    const int32_t n = MetafileFile->Size();
    if (n <= 0) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    MetafileFile->Seek(0);
    MetafileFile->Read(bytes.data(), n);
    TImg img = RenderBytes(bytes, PartWidth(), PartHeight(), MirrorX, MirrorY);
    // A metafile that cannot be drawn leaves the previous rendering.
    if (img.IsEmpty()) return false;
    RenderFile.StoreRaw(img);
    return true;
}

// All checks of the input come before the first Clear, so a refused file or clipboard leaves
// streams and size as they were. A true result means that the bytes are stored; it does not report
// whether they could be rendered.
bool TWMFObjData::Import(const std::string& fileName, int32_t w, int32_t h, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    std::vector<uint8_t> bytes;
    int32_t naturalW = 0, naturalH = 0;
    if (fileName.empty()) {
        // The clipboard's SVG picture.
        const QMimeData* mime = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                    ? QGuiApplication::clipboard()->mimeData()
                                    : nullptr;
        // mime is also null when the program runs without a GUI application object, which is then
        // reported like a clipboard without SVG.
        if (!mime || !mime->hasFormat(kSvgMime)) return fail("The clipboard holds no metafile.");
        const QByteArray data = mime->data(kSvgMime);
        if (data.isEmpty() || data.size() > kMaxMetafileBytes) return fail("The clipboard's picture cannot be read.");
        bytes.assign(data.begin(), data.end());
        if (!SvgSize(bytes, naturalW, naturalH)) return fail("The clipboard's picture cannot be read.");
    } else {
        std::ifstream in(fileName, std::ios::binary);
        if (!in) return fail("The file " + fileName + " cannot be opened.");
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // A failed tellg gives -1 and is refused here with empty files. The upper limit of
        // 67108864 bytes also keeps the size within the int32_t used for writing.
        if (size <= 0 || size > kMaxMetafileBytes) return fail("The file " + fileName + " is no metafile.");
        in.seekg(0);
        bytes.resize(static_cast<size_t>(size));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
            return fail("The file " + fileName + " cannot be read.");
        TMetafileInfo info;
        std::string why;
        // Files must be WMF or EMF: SVG is accepted from the clipboard only.
        if (!ReadMetafileInfo(bytes.data(), bytes.size(), info, &why))
            return fail("The file " + fileName + ": " + why + ".");
        naturalW = info.Width;
        naturalH = info.Height;
    }
    MetafileFile->Clear();
    // The old rendering is removed too; otherwise, if the new bytes could not be drawn, the part
    // would still show the previous illustration.
    RenderFile.File().Clear();
    RenderFile.DropCache();
    MetafileFile->Seek(0);
    MetafileFile->Write(bytes.data(), int32_t(bytes.size()));
    // Only w decides: with w 0 the given h is ignored. The size has to be set before
    // RenderMetafile, which renders at the part's size.
    if (w != 0) {
        Owner->Width = w;
        Owner->Height = h;
    } else {
        Owner->Width = naturalW;
        Owner->Height = naturalH;
    }
    RenderMetafile();
    TObj::MarkChanged(Owner);
    return true;
}

void TWMFObjData::Draw(const TKindDrawArgs& args) {
    DrawKindPicture(RenderFile, PartWidth(), PartHeight(), args, Owner);
}

bool TWMFObjData::IsImageCompressed() {
    return RenderFile.IsCompressed(PartWidth(), PartHeight());
}

void TWMFObjData::CompressImage(int quality, std::vector<std::string>& setAside) {
    // The compressed mark is written only when Compress reports success; the mirror bits are kept
    // with it.
    if (RenderFile.Compress(PartWidth(), PartHeight(), quality, setAside)) WriteOptionWord(2);
}

// Exports the rendering as "<object id>.jpg" in the folder, so part 7 in "out" gives "out/7.jpg".
// When TakeExportedImage names an earlier part, a reference to that part's id and index is written
// at the start of the rendering stream instead.
void TWMFObjData::ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) {
    TImg img = RenderFile.Decode(PartWidth(), PartHeight());
    int earlierIndex = -1;
    TObj* earlier = TakeExportedImage(Owner, 0, earlierIndex);
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    RenderFile.ExportHtml(img, quality, setAside, dir + std::to_string(Owner->ObjId) + ".jpg", earlier != nullptr);
    if (earlier) {
        RenderFile.File().Seek(0);
        WriteExportReference(RenderFile.File(), earlier->ObjId, earlierIndex);
    }
}

// The caller owns the returned picture and must delete it, as EqualsImage does through its
// unique_ptr.
TImg* TWMFObjData::GetImage() {
    TImg img = RenderFile.Decode(PartWidth(), PartHeight());
    if (img.IsEmpty() && PartWidth() > 0 && PartHeight() > 0) {
        // A missing rendering reads as transparent pixels.
        img = TImg(0, 0, PartWidth(), PartHeight());
    }
    return new TImg(std::move(img));
}

bool TWMFObjData::EqualsImage(const TImg* image) {
    if (!image) return false;
    std::unique_ptr<TImg> own(GetImage());
    // The sizes must match before the rows are compared, since memcmp reads the same number of
    // bytes from both. All four bytes of a pixel count, alpha included.
    if (own->Width != image->Width || own->Height != image->Height) return false;
    for (int32_t y = 0; y < own->Height; ++y)
        if (std::memcmp(own->Row(y), image->Row(y), size_t(own->Width) * 4) != 0) return false;
    return true;
}

// Registration.

TWMFObjData* WMFObjData(TObj* part) {
    // The cast gives null for a part of another kind, so callers can pass any part and test the
    // result.
    return part && part->KindData ? dynamic_cast<TWMFObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateWMFObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TWMFObjData>(part);
}

// The new part belongs to the caller. The checks run in order: kind data must exist, the path must
// open as a regular file, and Import with w 0 must accept it and give the part its natural size.
// If one fails, the box is shown and the part deleted.
TObj* ImportMetafile(const TKindImport& file) {
    auto* part = new TObj(nullptr, file.Name, okWMF);
    TWMFObjData* data = WMFObjData(part);
    if (!data || !CanOpenRegularFile(file.Path) || !data->Import(file.Path, 0, 0)) {
        ShowErrorBox(std::string(file.Ext == ".wmf" ? "WMFﾌｧｲﾙ" : "EMFﾌｧｲﾙ") + "\r" + file.Path +
                     "\rの読み込みｴﾗｰが発生しました。");
        delete part;
        return nullptr;
    }
    return part;
}

void InstallWMFObjKind() {
    TKindInfo info;
    info.Role = TKindRole::Metafile;
    info.Name = "Picture";
    info.Flags = kfPageEffect;
    // Both extensions lead to the same importer; the extension only chooses the wording of its
    // error box, as the format is read from the bytes.
    info.ImportExts = {".wmf", ".emf"};
    info.Import = ImportMetafile;
    RegisterKind(okWMF, CreateWMFObjData, info);
}
