// The image kind's import: pictures (a numbered series as pages), icons and still GIF files
// become new image parts.
#include "imaging/ImageObjData.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <filesystem>
#include <fstream>

#include "imaging/ImageCodec.h"
#include "model/FileUtil.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

namespace {

// A FIFO, device or folder is refused with the message of a file that cannot be opened, before
// a loader could wait in open() or read() on it.
bool OpensAsRegularFile(const std::string& path) {
    if (CanOpenRegularFile(path)) return true;
    ShowErrorBox(CannotOpenText(path));
    return false;
}

std::string FirstBytes(const std::string& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(n, '\0');
    in.read(bytes.data(), std::streamsize(n));
    bytes.resize(size_t(in.gcount()));
    return bytes;
}

// The picture of one file in the raster; false (with the error box) when it cannot be read.
bool LoadPicture(TImg& img, const std::string& path, const std::string& ext) {
    int ok = 0;
    const char* kind = "PNGﾌｧｲﾙ";
    if (ext == ".jpg" || ext == ".jpeg") {
        kind = "JPEGﾌｧｲﾙ";
        ok = LoadJpegFile(img, path, false);
    } else if (ext == ".bmp" || ext == ".dib") {
        kind = "BMPﾌｧｲﾙ";
        ok = LoadBmpFile(img, path, false);
    } else if (ext == ".gif") {
        // A still GIF (its first frame), refused from its header beyond the largest board.
        kind = "GIFﾌｧｲﾙ";
        ok = LoadGifFile(img, path);
    } else {
        ok = LoadPngFile(img, path);
    }
    if (!ok || img.IsEmpty()) {
        std::string text = kind;
        text += '\r';
        text += path;
        text += "\rの読み込みｴﾗｰが発生しました。";
        ShowErrorBox(text);
        return false;
    }
    return true;
}

// The pictures of files as the pages of a new image part named name; the loader is chosen by
// ext (the dropped file's extension). Null when one could not be read (its box was shown).
TObj* LoadPictures(const std::vector<std::string>& files, const std::string& path, const std::string& name,
                   const std::string& ext) {
    ShowProgressText("ﾌｧｲﾙ読み込み - " + fs::path(path).filename().string(), false);
    auto* part = new TObj(nullptr, name, okImage);
    TImageObjData* data = ImageObjData(part);
    bool ok = data != nullptr;
    ShowProgressText("画像読み込み中", false);
    const int n = int(files.size());
    for (int i = 0; ok && i < n; ++i) {
        ShowProgress("画像読み込み中", -(i * 100 / n));
        TImg img(32, 32);
        ok = (i == 0 && files[0] == path) || OpensAsRegularFile(files[size_t(i)]);
        if (ok) ok = LoadPicture(img, files[size_t(i)], ext);
        if (!ok) break;
        if (i == 0) {
            // The first picture gives the part its size.
            TObj::SetSize(part, img.Width, img.Height);
            data->StorePage(0, img);
            continue;
        }
        // Later pictures take the part's size, cut or extended around the centre.
        if (img.Width != part->Width || img.Height != part->Height) img.ResizeCentered(part->Width, part->Height);
        TObj::InsertPage(part, i, std::string(), nullptr, TObj::GetPageTime(part, 0), TObj::GetEffectWord(part, 0),
                         false);
        data->StorePage(i, img);
    }
    ShowProgressText("", false);
    if (!ok) {
        delete part;
        return nullptr;
    }
    // A series steps to its next page on a click.
    if (part->Pages.size() > 1) {
        part->Settings.SetMouseMode(1);
        part->Settings.SetMouseParentMode(0);
    }
    return part;
}
} // namespace

// An icon file's picture: a bitmap saved under the icon extension keyed by its top-left colour,
// else the icon with transparency found by drawing it over a colour that none of its pixels has.
bool LoadIconPicture(TImg& img, const std::string& path) {
    if (!CanOpenRegularFile(path)) return false;
    const std::string head = FirstBytes(path, 2);
    if (head == "BM") {
        if (!LoadBmpFile(img, path, false) || img.IsEmpty()) return false;
        const uint32_t key = img.At(0, 0) & 0xFFFFFFu;
        for (int32_t y = 0; y < img.Height; ++y)
            for (uint32_t* p = img.Row(y), *e = p + img.Width; p < e; ++p)
                *p = (*p & 0xFFFFFFu) == key ? 0u : (*p | 0xFF000000u);
        return true;
    }
    // An icon file holds small pictures: one claiming more than the picture limit, or a file
    // larger than 16 MB, is refused before it is decoded.
    std::error_code ec;
    const auto bytes = fs::file_size(path, ec);
    if (ec || bytes > (uintmax_t(16) << 20)) return false;
    QImageReader reader(QString::fromStdString(path), "ico");
    reader.setAutoDetectImageFormat(false); // an icon file only, whatever its content claims
    const QSize size = reader.size();
    if (!size.isValid() || !PictureSizeAllowed(size.width(), size.height())) return false;
    const QImage icon = reader.read().convertToFormat(QImage::Format_ARGB32);
    if (icon.isNull() || !PictureSizeAllowed(icon.width(), icon.height())) return false;
    const int w = icon.width(), h = icon.height();
    // The icon drawn over a background of one colour word.
    auto over = [&](uint32_t bg, int x, int y) {
        const uint32_t p = reinterpret_cast<const uint32_t*>(icon.constScanLine(y))[x];
        const uint32_t a = p >> 24;
        uint32_t out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t c = (p >> shift) & 0xFF, b = (bg >> shift) & 0xFF;
            out |= ((c * a + b * (255 - a) + 127) / 255) << shift;
        }
        return out;
    };
    std::vector<bool> used(512, false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t low = over(0, x, y) & 0xFFFF;
            if (low < 512) used[low] = true;
        }
    uint32_t k = 0;
    while (k < 512 && used[k]) ++k;
    img = TImg(w, h);
    if (img.IsEmpty()) return false;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = over(k, x, y);
            img.At(x, y) = (p & 0xFFFF) == k ? 0u : (p | 0xFF000000u);
        }
    return true;
}

TObj* ImportPictureFile(const TKindImport& file) {
    if (file.Ext == ".ico") {
        TImg img;
        if (!LoadIconPicture(img, file.Path)) {
            ShowErrorBox("ICOﾌｧｲﾙ\r" + file.Path + "\rの読み込みｴﾗｰが発生しました。");
            return nullptr;
        }
        auto* part = new TObj(nullptr, file.Name, okImage);
        TObj::SetSize(part, img.Width, img.Height);
        if (TImageObjData* data = ImageObjData(part)) data->StorePage(0, img);
        return part;
    }
    if (!OpensAsRegularFile(file.Path)) return nullptr;
    const std::vector<std::string> files = file.Files.empty() ? std::vector<std::string>{file.Path} : file.Files;
    return LoadPictures(files, file.Path, file.Name, file.Ext);
}
