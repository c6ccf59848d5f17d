// A launcher made from a file: its script, memo, pages and the picture from the file's icon.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "model/Convert.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/Shortcutfile.h"
#include "parts/launcher/ExeObjData.h"
#include "platform/FileIcon.h"

namespace {

// The launcher mark: 11 x 11 cells, each drawn as 2 x 2 pixels ("*" black, "+" grey, " " white).
const char kMark[] = "++++++++++*"
                     "+         *"
                     "+   ****  *"
                     "+    ***  *"
                     "+   ****  *"
                     "+  *** *  *"
                     "+  **     *"
                     "+  *      *"
                     "+   *     *"
                     "+         *"
                     "***********";
// The 11 rows of 11 characters make 121, plus the closing zero 122. A row of the wrong length
// would shift the rows below it, because StampShortcutMark finds a cell by row * 11 + column.
static_assert(sizeof kMark == 122);

std::string TrimBlanks(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string LowerExtension(const std::string& name) {
    std::string ext = std::filesystem::path(name).extension().string();
    // Taking each byte as unsigned char matters: std::tolower is undefined for negative values,
    // which bytes of non-ASCII names can be. "Site.URL" gives ".url", and a name without a dot
    // gives an empty string.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// The address of an Internet shortcut: after "URL=", else "url=", else the first "=", up to
// the first control character.
std::string ReadUrlFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    if (!in) throw std::runtime_error("ファイル " + fileName + " を開けません。");
    std::string text(8192, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    // At most the first 8192 bytes are searched. A shorter file ends the read early, and gcount
    // then tells how many bytes are real.
    text.resize(size_t(in.gcount()));
    text = AnsiToUtf8(text);
    size_t at = text.find("URL=");
    if (at == std::string::npos) at = text.find("url=");
    if (at != std::string::npos) {
        at += 4;
    } else {
        at = text.find('=');
        if (at == std::string::npos) return {};
        at += 1;
    }
    // The cast keeps UTF-8 bytes of 128 and more in the address; as signed chars they would be
    // negative and end it. The line break after the address is below 32 and stops the scan.
    size_t end = at;
    while (end < text.size() && static_cast<unsigned char>(text[end]) >= 32) ++end;
    return TrimBlanks(text.substr(at, end - at));
}

// "\"a b\" c" -> "a b c": a leading quote and the next quote are dropped.
std::string DropQuotes(std::string s) {
    if (s.size() > 1 && s[0] == '"') {
        s.erase(0, 1);
        const size_t q = s.find('"');
        if (q != std::string::npos) s.erase(q, 1);
    }
    return s;
}

// Both separators count, so "a\b/c.txt" gives "c.txt"; a path without either is returned whole.
std::string FileNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// Finds the lowest value from 0 to 1024 that is in no pixel's low 16 bits. A 32 x 32 icon has 1024
// pixels and there are 1025 candidates, so one is free at that size. A larger picture can use them
// all, and 1024 is then returned although it is taken. An empty picture gives 0.
uint32_t FreeIconKey(const TImg& icon) {
    std::vector<bool> used(1025, false);
    if (!icon.IsEmpty()) {
        const int64_t n = int64_t(icon.Width) * icon.Height;
        for (int64_t k = 0; k < n; ++k) {
            const uint32_t low = icon.Pixels[k] & 0xFFFF;
            if (low <= 1024) used[low] = true;
        }
    }
    for (uint32_t k = 0; k <= 1024; ++k)
        if (!used[k]) return k;
    return 1024;
}

namespace {
// The icon drawn over a 32 x 32 bitmap filled with one value.
TImg IconOver(const QImage& icon, uint32_t fill) {
    // An opaque bitmap: the fill value stays exact wherever the icon is transparent.
    QImage canvas(32, 32, QImage::Format_RGB32);
    canvas.fill(QColor::fromRgb(0xFF000000u | fill));
    {
        // The inner block ends the painter before the canvas rows are read below.
        QPainter p(&canvas);
        p.drawImage(QRect(0, 0, 32, 32), icon);
    }
    TImg out(0, 0, 32, 32);
    if (out.IsEmpty()) return out;
    for (int y = 0; y < 32; ++y) std::memcpy(out.Row(y), canvas.constScanLine(y), 32 * sizeof(uint32_t));
    return out;
}
} // namespace

// The icon is drawn twice: over 0 to learn which low words occur, then over the free key. With a
// transparent pixel and a pure red one, both low words are 0 in the first pass, so the key is 1 if
// no other pixel uses it. In the second pass the transparent pixel is 0xFF000001 and becomes
// 0x00000001, while red stays 0xFFFF0000.
TImg KeyedIcon(const QImage& icon) {
    const uint32_t key = FreeIconKey(IconOver(icon, 0));
    TImg out = IconOver(icon, key);
    if (out.IsEmpty()) return out;
    for (int64_t k = 0; k < 32 * 32; ++k) {
        const uint32_t v = out.Pixels[k];
        out.Pixels[k] = (v & 0xFFFF) == key ? (v & 0xFFFFFF) : (v | 0xFF000000u);
    }
    return out;
}

// Each source pixel becomes a 2 x 2 block: columns 0 and 1 read source column 0, columns 2 and 3
// read column 1. Nothing is blended, so the alpha values of 0 and 255 set by KeyedIcon survive
// exactly.
TImg DoubledPicture(const TImg& picture) {
    if (picture.IsEmpty()) return TImg();
    TImg out(0, 0, picture.Width * 2, picture.Height * 2);
    if (out.IsEmpty()) return out;
    for (int32_t y = 0; y < out.Height; ++y) {
        const uint32_t* src = picture.Row(y / 2);
        uint32_t* dst = out.Row(y);
        for (int32_t x = 0; x < out.Width; ++x) dst[x] = src[x / 2];
    }
    return out;
}

void TExeObjData::StampShortcutMark(TImg& picture) {
    if (picture.IsEmpty()) {
        StorePicture(picture);
        return;
    }
    const int32_t w = picture.Width, h = picture.Height;
    // The one-pixel black frame is drawn first, so that the mark can cover its lower left corner.
    for (int32_t x = 0; x < w; ++x) picture.At(x, 0) = picture.At(x, h - 1) = 0xFF000000u;
    for (int32_t y = 0; y < h; ++y) picture.At(0, y) = picture.At(w - 1, y) = 0xFF000000u;
    // The mark takes the last 22 rows and is left out of a lower picture; a narrow one cuts it at
    // the right. At height 64 it starts at row 42, so pixel (5, 45) lies in cell row 1, column 2,
    // which is character 13 of kMark.
    if (h >= 22) {
        for (int32_t y = h - 22; y < h; ++y) {
            const int row = (y - (h - 22)) / 2;
            for (int32_t x = 0; x < std::min(22, w); ++x) {
                const char c = kMark[row * 11 + x / 2];
                picture.At(x, y) = c == '*' ? 0xFF000000u : c == '+' ? 0xFF808080u : 0xFFFFFFFFu;
            }
        }
    }
    StorePicture(picture);
}

// Sorts the given name into four cases: empty (clipboard text), a leading "*" (the rest is the
// target), a ".url" file, or another file read as a shortcut. Script, memo and pages are set
// before the picture, so they remain even when no icon is found.
void TExeObjData::SetupFromFile(const std::string& givenName) {
    if (Owner->Width != 64 || Owner->Height != 64) TObj::SetSize(Owner, 64, 64);
    std::string script = "//\r\n"
                         "// 実行部品は、ページ番号が０以外の場合に\r\n"
                         "// _CommandLine$変数のﾌｧｲﾙを開きます。\r\n"
                         "// 最初に現在のﾌｫﾙﾀﾞ内のﾌｧｲﾙやﾌｫﾙﾀﾞを検索します。\r\n"
                         "//\r\n";
    std::string fileName = givenName, target, arguments, iconName;
    if (fileName.empty()) {
        if (QGuiApplication::instance())
            if (QClipboard* clip = QGuiApplication::clipboard()) target = clip->text().toStdString();
    } else if (fileName[0] == '*') {
        target = fileName.substr(1);
        // An empty fileName from here on means there is no file to take an icon from, which
        // selects the standard picture below.
        fileName.clear();
    } else if (LowerExtension(fileName) == ".url") {
        target = DropQuotes(ReadUrlFile(fileName));
    } else {
        ShortcutRecord link;
        ReadShortcut(link, fileName);
        // Without a link target the file itself is opened.
        target = link.TargetPath.empty() ? fileName : link.TargetPath;
        arguments = link.Arguments;
        iconName = link.IconPath;
        target = DropQuotes(target);
    }

    Owner->Memo = target.empty() ? "この実行部品は、対象が不明のためｸﾘｯｸしても開きません。"
                                 : "この実行部品は、ｸﾘｯｸで\"" + FileNameOf(target) + "\"を開きます。";
    // The target becomes a string literal in the script, where a bare quote would end the literal
    // early.
    script += "_CommandLine$ = \"" + EscapeStringLiteral(target) + "\";\r\n";
    script += "_CommandArg$ = \"" + EscapeStringLiteral(arguments) + "\";\r\n";
    script += "@R=(@P<1)?255:128;\r\n";
    Owner->ScriptSource = script;

    // The page is appended before the page times are set, so that the time for page 1 has a page
    // to go to.
    TObj::InsertPage(Owner, TObj::PageCount(Owner), "OPEN", nullptr, Owner->Settings.PageTime,
                     Owner->Settings.EffectWord, false);
    Owner->Settings.SetMouseMode(3);
    Owner->Settings.AnimCount = 1;
    TObj::SetPageTime(Owner, 0, -1);
    TObj::SetPageTime(Owner, 1, 200);

    if (fileName.empty()) {
        TImg pic(0, 0, 64, 64);
        if (pic.IsEmpty()) return;
        // White with alpha 0: pixels the icon copy leaves alone stay transparent. This picture is
        // stored directly and gets neither frame nor mark.
        pic.Fill(0x00FFFFFFu);
        Console().CopyIcon2x(30, &pic);
        StorePicture(pic);
        return;
    }
    const QImage icon = platform::FileIcon32(fileName, iconName);
    if (icon.isNull()) return;
    // Doubling turns the 32 x 32 icon into 64 x 64, the size given to the part at the start.
    TImg doubled = DoubledPicture(KeyedIcon(icon));
    StampShortcutMark(doubled);
}
