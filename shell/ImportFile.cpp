// Pictures taken in as image parts (load only): the numbered-series search and the loaders.
#include "shell/ImportFile.h"

#include <QImage>
#include <QImageReader>
#include <QString>

#include <algorithm>
#include <filesystem>

#include "imaging/ImageCodec.h"
#include "imaging/ImageObjData.h"
#include "model/FileUtil.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "shell/MainForRun.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool IsSeriesExtension(const std::string& ext) {
    return ext == ".bmp" || ext == ".dib" || ext == ".jpg" || ext == ".jpeg" || ext == ".png";
}

// The stem of a file name without extension: everything up to and including its last character
// that is no digit; numbered when at least one digit ends the name.
bool NumberedStem(const std::string& name, std::string& stem) {
    size_t end = name.size();
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    stem = name.substr(0, end);
    return end < name.size();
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
        // A still GIF (its first frame) through the window system's reader.
        kind = "GIFﾌｧｲﾙ";
        QImageReader reader(QString::fromStdString(path));
        const QSize size = reader.size();
        QImage picture;
        if (size.isValid() && int64_t(size.width()) * size.height() <= TImg::MaxPixels) picture = reader.read();
        ok = !picture.isNull() && FromBitmap(img, picture, false);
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

} // namespace

bool CollectImageSequence(TMainForRunF* form, const std::string& fileName, std::vector<std::string>& files) {
    files.assign(1, fileName);
    const fs::path p(fileName);
    const std::string ext = Lower(p.extension().string());
    if (!IsSeriesExtension(ext)) return false;
    std::string stem;
    if (!NumberedStem(p.stem().string(), stem)) return false;
    std::vector<std::string> found;
    std::error_code ec;
    const fs::path dir = p.has_parent_path() ? p.parent_path() : fs::path(".");
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& f = it->path();
        if (Lower(f.extension().string()) != ext || !it->is_regular_file(ec)) continue;
        std::string otherStem;
        if (!NumberedStem(f.stem().string(), otherStem) || Lower(otherStem) != Lower(stem)) continue;
        found.push_back((dir / f.filename()).string());
    }
    if (found.size() < 2) return false;
    // Shorter paths first, so that a2 comes before a10; equal lengths by text without case.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return a.size() < b.size();
        return Lower(a) < Lower(b);
    });
    bool all;
    if (form && form->PreloadPageCount != 0) {
        all = form->PreloadPageCount > 1;
    } else {
        std::string text = "フォルダ内に連番画像が見つかりました。\r\r[ ";
        text += fs::path(found[0]).filename().string();
        text += " , ";
        text += fs::path(found[1]).filename().string();
        text += " ... ]\r\r連番画像をまとめて読み込みますか？\rいいえを選ぶと１枚だけを読み込みます。";
        all = AskYesNo(text);
    }
    if (!all) return false;
    files = std::move(found);
    return true;
}

namespace {
// A FIFO, device or folder is refused with the message of a file that cannot be opened, before
// a loader could wait in open() or read() on it.
bool OpensAsRegularFile(const std::string& path) {
    if (CanOpenRegularFile(path)) return true;
    ShowErrorBox(CannotOpenText(path));
    return false;
}
} // namespace

TObj* ImportImageFile(TMainForRunF* form, const std::string& path) {
    if (!OpensAsRegularFile(path)) return nullptr;
    std::vector<std::string> files;
    CollectImageSequence(form, path, files);
    const std::string ext = Lower(fs::path(path).extension().string());
    ShowProgressText("ﾌｧｲﾙ読み込み - " + fs::path(path).filename().string(), false);
    auto* part = new TObj(nullptr, fs::path(path).stem().string(), okImage);
    TImageObjData* data = ImageObjData(part);
    bool ok = data != nullptr;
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
