#include "imaging/KindPicture.h"

#include <algorithm>

#include "imaging/AnimEffect.h"
#include "imaging/ImageCodec.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

TKindPicture::~TKindPicture() = default;

void TKindPicture::Open(TPFile* store, const std::string& path) {
    Container = store;
    Name = path + "!1";
    Pic = std::make_unique<TVFile>(store, Name);
    Cache = std::make_unique<TVFile>(store, Name + "*");
}

bool TKindPicture::IsCompressed(int32_t w, int32_t h) {
    const int64_t n = Pic->Size();
    return n > 0 && n != 4 && n != int64_t(std::max(w, 0)) * std::max(h, 0) * 4;
}

TVFile* TKindPicture::RawFile(int32_t w, int32_t h) {
    if (Pic->Size() == 0) return nullptr;
    if (!IsCompressed(w, h)) return Pic.get();
    if (Cache->Size() == 0) {
        TImg img = Decode(w, h);
        if (img.IsEmpty()) return nullptr;
        img.SourceRect = img.Rect;
        img.SaveToVFile(*Cache);
        if (Container) Container->AddCacheStream(Name + "*", Cache->Size());
    }
    return Cache->Size() > 0 ? Cache.get() : nullptr;
}

TImg TKindPicture::ReadRect(int32_t w, int32_t h, const TRect& src) {
    const TRect full{0, 0, std::max(w, 0), std::max(h, 0)};
    const TRect s = RectIntersect(src, full);
    if (RectEmpty(s)) return TImg();
    TVFile* raw = RawFile(w, h);
    if (!raw) return TImg();
    return TImg(*raw, full, s);
}

TImg TKindPicture::Decode(int32_t w, int32_t h) {
    const TRect full{0, 0, std::max(w, 0), std::max(h, 0)};
    if (RectEmpty(full) || Pic->Size() == 0) return TImg();
    if (!IsCompressed(w, h)) return TImg(*Pic, full, full);
    TImg img(full.Left, full.Top, full.Right, full.Bottom);
    if (img.IsEmpty()) return img;
    img.SourceRect = full;
    img.Quality = LoadCompressed(img, *Pic);
    return img;
}

void TKindPicture::StoreRaw(TImg& img) {
    DropCache();
    Pic->Clear();
    if (img.IsEmpty()) return;
    img.SourceRect = img.Rect;
    img.SaveToVFile(*Pic);
}

void TKindPicture::DropCache() {
    Cache->Clear();
}

bool TKindPicture::Compress(int32_t w, int32_t h, int quality, std::vector<std::string>& setAside) {
    quality = std::clamp(quality, 1, 100);
    TImg img = Decode(w, h);
    if (img.IsEmpty()) return false;
    if (IsCompressed(w, h) && img.Quality != 0 && quality >= img.Quality) return false;
    setAside.push_back(Name);
    if (Container) Container->RenameStream(Name, ":" + Name);
    Pic = std::make_unique<TVFile>(Container, Name);
    Pic->Clear();
    SaveCompressed(img, *Pic, quality);
    DropCache();
    return true;
}

void TKindPicture::ExportHtml(const TImg& img, int quality, std::vector<std::string>& setAside,
                              const std::string& jpegPath, bool leaveEmpty) {
    setAside.push_back(Name);
    if (Container) Container->RenameStream(Name, ":" + Name);
    Pic = std::make_unique<TVFile>(Container, Name);
    Pic->Clear();
    if (!leaveEmpty && !img.IsEmpty()) SaveCompressedSplit(img, std::clamp(quality, 1, 100), *Pic, jpegPath);
    DropCache();
}

TAnimEffectDM& KindAnimEffect() {
    if (AnimEffectDM) return *AnimEffectDM;
    static TAnimEffectDM own;
    return own;
}

void ApplyKindTransition(TImg& src, TObj* part) {
    if (!part || src.IsEmpty()) return;
    const uint32_t word = part->Settings.EffectWord;
    if (AnimEffectTime(word) == 0 || AnimEffectMode(word) == 0) return;
    const double rate = TObj::GetEffectRate(part);
    if (!(rate > 1e-10)) return;
    KindAnimEffect().DrawTransition(&src, nullptr, word, rate, part);
}
