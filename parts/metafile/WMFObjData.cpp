#include "parts/metafile/WMFObjData.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include <QImage>
#include <QPainter>
#include <QRectF>

#include "imaging/ImageCodec.h"
#include "imaging/Metafile.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjSave.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/richtext/FontMap.h"

TWMFObjData::TWMFObjData(TObj* owner) : TKindData(owner, okWMF) {
    OpenStreams();
    MirrorX = (uint16_t(Owner->KindState) & 0x10) != 0;
    MirrorY = (uint16_t(Owner->KindState) & 0x20) != 0;
}

TWMFObjData::~TWMFObjData() = default;

TPFile* TWMFObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

void TWMFObjData::OpenStreams() {
    const std::string path = TObj::GetPathName(Owner);
    MetafileFile = std::make_unique<TVFile>(Container(), path + "!0");
    RenderFile.Open(Container(), path);
}

int32_t TWMFObjData::PartWidth() const {
    return std::max(Owner->Width, 0);
}

int32_t TWMFObjData::PartHeight() const {
    return std::max(Owner->Height, 0);
}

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
    if (w <= 0 || h <= 0 || int64_t(w) * h > TImg::MaxPixels) return TImg();
    if (!ReadMetafileInfo(bytes.data(), bytes.size(), info)) return TImg();
    // A transparent surface: the illustration's own coverage becomes the alpha, so every colour
    // it draws (white and cyan too) stays visible.
    QImage surface(w, h, QImage::Format_ARGB32_Premultiplied);
    if (surface.isNull()) return TImg();
    surface.fill(Qt::transparent);
    {
        QPainter painter(&surface);
        if (!DrawMetafile(painter, bytes.data(), bytes.size(), QRectF(0, 0, w, h), MapFontFamily)) return TImg();
    }
    TImg img;
    if (!FromBitmap(img, surface, false)) return TImg();
    if (mirrorX || mirrorY) {
        std::vector<uint32_t> row(size_t(img.Width));
        if (mirrorY)
            for (int32_t y = 0; y < img.Height / 2; ++y) {
                std::memcpy(row.data(), img.Row(y), row.size() * 4);
                std::memcpy(img.Row(y), img.Row(img.Height - 1 - y), row.size() * 4);
                std::memcpy(img.Row(img.Height - 1 - y), row.data(), row.size() * 4);
            }
        if (mirrorX)
            for (int32_t y = 0; y < img.Height; ++y) std::reverse(img.Row(y), img.Row(y) + img.Width);
    }
    return img;
}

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

bool TWMFObjData::Import(const std::string& fileName, int32_t w, int32_t h, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (fileName.empty()) return fail("The clipboard holds no metafile.");
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return fail("The file " + fileName + " cannot be opened.");
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > kMaxMetafileBytes) return fail("The file " + fileName + " is no metafile.");
    in.seekg(0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return fail("The file " + fileName + " cannot be read.");
    TMetafileInfo info;
    std::string why;
    if (!ReadMetafileInfo(bytes.data(), bytes.size(), info, &why)) return fail("The file " + fileName + ": " + why + ".");
    MetafileFile->Clear();
    RenderFile.File().Clear();
    RenderFile.DropCache();
    MetafileFile->Seek(0);
    MetafileFile->Write(bytes.data(), int32_t(bytes.size()));
    if (w != 0) {
        Owner->Width = w;
        Owner->Height = h;
    } else {
        Owner->Width = info.Width;
        Owner->Height = info.Height;
    }
    RenderMetafile();
    TObj::SetModified(Owner, uint8_t(Owner->ChangeFlags | 0x73));
    return true;
}

void TWMFObjData::Draw(const TKindDrawArgs& args) {
    DrawKindPicture(RenderFile, PartWidth(), PartHeight(), args, Owner);
}

bool TWMFObjData::IsImageCompressed() {
    return RenderFile.IsCompressed(PartWidth(), PartHeight());
}

void TWMFObjData::CompressImage(int quality, std::vector<std::string>& setAside) {
    if (RenderFile.Compress(PartWidth(), PartHeight(), quality, setAside)) WriteOptionWord(2);
}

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
    if (own->Width != image->Width || own->Height != image->Height) return false;
    for (int32_t y = 0; y < own->Height; ++y)
        if (std::memcmp(own->Row(y), image->Row(y), size_t(own->Width) * 4) != 0) return false;
    return true;
}

// Registration.

TWMFObjData* WMFObjData(TObj* part) {
    return part && part->KindData ? dynamic_cast<TWMFObjData*>(part->KindData.get()) : nullptr;
}

std::unique_ptr<TKindData> CreateWMFObjData(TObj* part) {
    if (!part) return nullptr;
    return std::make_unique<TWMFObjData>(part);
}

void InstallWMFObjKind() {
    RegisterKind(okWMF, CreateWMFObjData);
}
