// TSaveImageF: the image export dialog, its stored settings and the still-image writers.
#include "export/SaveImage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QUrl>
#include <QVBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "export/SaveAvi.h"
#include "export/SaveGif.h"
#include "imaging/ImageCodec.h"
#include "model/ByteOrder.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/SafeWrite.h"

namespace fs = std::filesystem;

namespace {

// The stored code of a type (PNG has none of its own: BMP's).
int StoredCode(int type) {
    // A document exported as PNG therefore reads back as BMP (code 0). FormShow picks PNG again
    // only when the file name ends in .png.
    return type == iftPng ? iftBmp : type;
}

// Indexed by TImageFileType, so the order must follow the enum. The order on screen comes from
// kTypeOrder alone.
const char* const kTypeCaptions[7] = {
    "Bmp画像ﾌｧｲﾙ (*.bmp)",
    "256色ｱｲｺﾝﾌｧｲﾙ (*.ico) [ｻｲｽﾞ 32x32]",
    "JPEG画像ﾌｧｲﾙ (*.jpg,*.jpeg)",
    "ｱﾆﾒｰｼｮﾝGIFﾌｧｲﾙ (*.gif)　[最大999ﾌﾚｰﾑ]",
    "AVI 動画ﾌｧｲﾙ(*.avi) [ｻｳﾝﾄﾞ+動画]",
    "静止画像GIFﾌｧｲﾙ (*.gif) [表示中ﾍﾟｰｼﾞ]",
    "PNG画像ﾌｧｲﾙ(*.png) [画像+透明度]",
};
// Order of the buttons from the top.
const int kTypeOrder[7] = {iftGif, iftStillGif, iftBmp, iftJpeg, iftIcon, iftAvi, iftPng};

// Writes through a temporary file beside the target, which replaces the target only when the
// writer succeeded (a killed export leaves the previous file, and the next one removes its
// temporary file).
bool WriteReplacing(const std::string& path, const std::function<bool(const std::string&)>& write) {
    // The callback's first argument is ignored because the writers here open the temporary file by
    // its name.
    return WriteFileReplacing(path, [&](int, const std::string& temp) { return write(temp); });
}

// A 24-bit BMP of the picture's colours.
bool SaveBmp24(const TImg& img, const std::string& path) {
    // RGB888 has no alpha channel, so the opacity is dropped: the pixel 0x80112233 becomes the
    // bytes 11 22 33.
    QImage out(img.Width, img.Height, QImage::Format_RGB888);
    for (int y = 0; y < img.Height; ++y) {
        // QImage pads its rows to 4 bytes, so each row has to be fetched by itself. A running
        // offset of Width * 3 would drift whenever that is not a multiple of 4.
        uchar* row = out.scanLine(y);
        const uint32_t* src = img.Row(y);
        for (int x = 0; x < img.Width; ++x) {
            row[x * 3 + 0] = uchar(src[x] >> 16);
            row[x * 3 + 1] = uchar(src[x] >> 8);
            row[x * 3 + 2] = uchar(src[x]);
        }
    }
    return out.save(QString::fromStdString(path), "BMP");
}

// The grey-scale opacity picture: every pixel's colour takes its alpha.
void MakeMask(TImg& img) {
    // Both factors are widened before the multiplication so that a large picture cannot overflow
    // int.
    const size_t n = size_t(img.Width) * size_t(img.Height);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t a = img.Pixels[i] >> 24;
        // An alpha of 0x80 gives 0x80808080: opaque pixels turn white, transparent ones black and
        // the rest grey.
        img.Pixels[i] = a << 24 | a << 16 | a << 8 | a;
    }
}

} // namespace

// Packs the choices into one word: type in bits 0-3, compression in 4-7, rate in 8-15, flags from
// 16 up. JPEG with Comp 3, 10 frames a second and all pages gives 0x2 + 0x30 + 0xA00 + 0x10000 =
// 0x10A32. The clamps keep a value from spilling into its neighbour's bits.
uint32_t ImageExportWord(const TImageExportSettings& s) {
    uint32_t w = uint32_t(StoredCode(s.Type)) & 0xF;
    w |= uint32_t(std::clamp(s.Comp, 0, 10)) << 4;
    w |= uint32_t(std::clamp(s.Fps, 1, 100)) << 8;
    if (s.AllPages) w |= 1u << 16;
    if (s.Mask) w |= 1u << 17;
    if (s.FillBk) w |= 1u << 18;
    // Stored inverted, so a clear bit means that the folder is opened. ReadImageExportBlock
    // inverts it back.
    if (!s.OpenAfterSave) w |= 1u << 19;
    if (s.NotUseMinMaxRect) w |= 1u << 20;
    return w;
}

// Fills 20 bytes as five little-endian 32-bit values, so the header must reach at least to offset
// 2588. The loop count and the AVI codec are not part of the block.
void WriteImageExportBlock(uint8_t* header, const TImageExportSettings& s) {
    PutLE(header + ImageExportBlock::Word, uint32_t(int32_t(ImageExportWord(s))), 4);
    PutLE(header + ImageExportBlock::SaveWidth, uint32_t(s.SaveWidth), 4);
    PutLE(header + ImageExportBlock::SaveHeight, uint32_t(s.SaveHeight), 4);
    PutLE(header + ImageExportBlock::PartWidth, uint32_t(s.PartWidth), 4);
    PutLE(header + ImageExportBlock::PartHeight, uint32_t(s.PartHeight), 4);
}

TImageExportSettings ReadImageExportBlock(const uint8_t* header) {
    TImageExportSettings s;
    const uint32_t w = uint32_t(int32_t(GetLE(header + ImageExportBlock::Word, 4)));
    // Four bits can hold codes up to 15. The value is passed on unchecked, and FormShow tests the
    // range before using it as an index.
    s.Type = int(w & 0xF);
    // The field can hold 15, but the slider ends at 10, which is quality 50.
    s.Comp = std::min(int(w >> 4 & 0xF), 10);
    const int fps = int(w >> 8 & 0xFF);
    // The writer never stores 0, so 0 means that no rate was saved and gives the default of 10.
    // Values from 101 to 255 come down to 100.
    s.Fps = fps == 0 ? 10 : std::min(fps, 100);
    s.AllPages = w >> 16 & 1;
    s.Mask = w >> 17 & 1;
    s.FillBk = w >> 18 & 1;
    s.OpenAfterSave = !(w >> 19 & 1);
    s.NotUseMinMaxRect = w >> 20 & 1;
    // The sizes are signed and unchecked here; FormShow uses a stored size only when both sides
    // are above 0.
    s.SaveWidth = int32_t(GetLE(header + ImageExportBlock::SaveWidth, 4));
    s.SaveHeight = int32_t(GetLE(header + ImageExportBlock::SaveHeight, 4));
    s.PartWidth = int32_t(GetLE(header + ImageExportBlock::PartWidth, 4));
    s.PartHeight = int32_t(GetLE(header + ImageExportBlock::PartHeight, 4));
    return s;
}

int ImageTypeOfName(const std::string& fileName, bool& useJpegExt) {
    // Reset first so that the flag from an earlier file name does not survive.
    useJpegExt = false;
    std::string ext = fs::path(fileName).extension().string();
    // The cast is needed because tolower is undefined for negative char values, which the bytes of
    // non-ASCII names can be.
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bmp") return iftBmp;
    if (ext == ".jpg") return iftJpeg;
    if (ext == ".jpeg") {
        useJpegExt = true;
        return iftJpeg;
    }
    if (ext == ".ico") return iftIcon;
    // A .gif name selects the animated type; the still GIF can only be picked by its button.
    if (ext == ".gif") return iftGif;
    if (ext == ".avi") return iftAvi;
    if (ext == ".png") return iftPng;
    return -1;
}

std::string NumberedBaseName(const std::string& fileName, int page) {
    std::string base = fileName;
    size_t end = base.size();
    while (end > 0 && std::isdigit(static_cast<unsigned char>(base[end - 1]))) --end;
    // The digits go only together with an underscore before them: pic_003 becomes pic, while
    // pic003 stays whole and gives pic003_000. A bare trailing underscore is removed too, and a
    // name of digits only is kept.
    if (end > 0 && base[end - 1] == '_') base.erase(end - 1);
    char number[16];
    // Three digits are the minimum width, not a limit: page 7 gives _007 and page 1000 gives
    // _1000.
    std::snprintf(number, sizeof number, "_%03d", page);
    return base + number;
}

// ---------------------------------------------------------------------------------------------

TSaveImageF::TSaveImageF(QWidget* parent) : QDialog(parent) {
    setObjectName("SaveImageF");
    auto* outer = new QVBoxLayout(this);
    auto* types = new QGroupBox("保存ﾌｧｲﾙ形式");
    auto* typesLayout = new QVBoxLayout(types);
    for (int type : kTypeOrder) {
        TypeBtn[type] = new QRadioButton(kTypeCaptions[type]);
        typesLayout->addWidget(TypeBtn[type]);
        // The clicked signal comes from the user only. Code that calls setChecked gets no signal
        // and must call FileTypeRBtnClick itself, as CheckType and FormShow do.
        connect(TypeBtn[type], &QRadioButton::clicked, this, [this] { FileTypeRBtnClick(); });
    }
    outer->addWidget(types);

    auto* size = new QGroupBox("保存画像サイズ (GIF,Bmp,JPG,AVI,PNG)");
    auto* sizeLayout = new QHBoxLayout(size);
    SaveSizeWEdit = new QSpinBox;
    SaveSizeHEdit = new QSpinBox;
    // Zero can be entered; OKBtnClick then falls back to the part's own size. A part larger than
    // 16384 is cut to that limit when its size is set here.
    for (QSpinBox* e : {SaveSizeWEdit, SaveSizeHEdit}) e->setRange(0, 16384);
    sizeLayout->addWidget(SaveSizeWEdit);
    sizeLayout->addWidget(new QLabel("x"));
    sizeLayout->addWidget(SaveSizeHEdit);
    outer->addWidget(size);

    auto* fps = new QGroupBox("透明表示、ﾌﾚｰﾑ数/秒 (GIF,AVI,PNG)");
    auto* fpsLayout = new QVBoxLayout(fps);
    FillBkColorCBox = new QCheckBox("背景色で塗り潰す");
    NotUseMinMaxRectCBox = new QCheckBox("常に全画面を更新");
    auto* fpsRow = new QHBoxLayout;
    FPSEdit = new QSpinBox;
    FPSEdit->setRange(1, 100);
    FPSEdit->setValue(10);
    FPSLabel2 = new QLabel("ﾌﾚｰﾑ/秒");
    LoopCountLabel = new QLabel("繰り返し");
    LoopCountCBox = new QComboBox;
    // OKBtnClick reads the number in front of the first space, so each entry must start with its
    // loop count.
    LoopCountCBox->addItem("0 (連続)");
    for (int i = 1; i <= 10; ++i) LoopCountCBox->addItem(QString::number(i));
    fpsRow->addWidget(FPSEdit);
    fpsRow->addWidget(FPSLabel2);
    fpsRow->addWidget(LoopCountLabel);
    fpsRow->addWidget(LoopCountCBox);
    fpsLayout->addWidget(FillBkColorCBox);
    fpsLayout->addWidget(NotUseMinMaxRectCBox);
    fpsLayout->addLayout(fpsRow);
    AviCodecCBox = new QComboBox;
    // The codec's number travels as the item's data, and OKBtnClick casts it back to TAviCodec.
    // The list position has no meaning.
    for (const auto& [codec, caption] : AvailableAviCodecs()) AviCodecCBox->addItem(QString::fromStdString(caption), int(codec));
    fpsLayout->addWidget(AviCodecCBox);
    outer->addWidget(fps);

    auto* pages = new QGroupBox("複数ﾍﾟｰｼﾞとﾏｽｸ画像  (Bmp,JPG,PNG)");
    auto* pagesLayout = new QVBoxLayout(pages);
    AllPageCBox = new QCheckBox("全ﾍﾟｰｼﾞを連番を付けて保存 (xxx_000)");
    ImageAndMaskCBox = new QCheckBox("画像とマスク画像を保存 (xxx_M)");
    pagesLayout->addWidget(AllPageCBox);
    pagesLayout->addWidget(ImageAndMaskCBox);
    outer->addWidget(pages);

    auto* jpeg = new QGroupBox("JPEGﾃﾞｰﾀ圧縮  (JPEG)");
    auto* jpegLayout = new QHBoxLayout(jpeg);
    JpegCompLabel1 = new QLabel("高品質");
    CompTrackBar = new QSlider(Qt::Horizontal);
    // The left end is the best quality: 0 stands for JPEG quality 100 and 10 for 50.
    CompTrackBar->setRange(0, 10);
    JpegCompLabel2 = new QLabel("高圧縮");
    jpegLayout->addWidget(JpegCompLabel1);
    jpegLayout->addWidget(CompTrackBar);
    jpegLayout->addWidget(JpegCompLabel2);
    outer->addWidget(jpeg);

    OpenAfterSaveCBox = new QCheckBox("保存後にフォルダを開く");
    OpenAfterSaveCBox->setChecked(true);
    outer->addWidget(OpenAfterSaveCBox);
    auto* buttons = new QHBoxLayout;
    SetDefaultBtn = new QPushButton("標準に戻す");
    OKBtn = new QPushButton("OK");
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton("ｷｬﾝｾﾙ");
    buttons->addWidget(SetDefaultBtn);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    outer->addLayout(buttons);
    connect(SetDefaultBtn, &QPushButton::clicked, this, [this] { SetDefaultBtnClick(); });
    connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
}

TSaveImageF::~TSaveImageF() {
    FormClose();
}

int TSaveImageF::CheckedType() const {
    for (int t = 0; t < 7; ++t)
        if (TypeBtn[t]->isChecked()) return t;
    // Reached when no button has been checked yet.
    return iftBmp;
}

void TSaveImageF::CheckType(int type) {
    // A type out of range leaves the selection alone, but the enabled states are refreshed all the
    // same.
    if (type >= 0 && type < 7) TypeBtn[type]->setChecked(true);
    FileTypeRBtnClick();
}

TImageExportSettings TSaveImageF::Settings() const {
    TImageExportSettings s;
    s.Type = CheckedType();
    s.Comp = CompTrackBar->value();
    s.Fps = FPSEdit->value();
    s.AllPages = AllPageCBox->isChecked();
    s.Mask = ImageAndMaskCBox->isChecked();
    s.FillBk = FillBkColorCBox->isChecked();
    s.OpenAfterSave = OpenAfterSaveCBox->isChecked();
    s.NotUseMinMaxRect = NotUseMinMaxRectCBox->isChecked();
    s.SaveWidth = SaveSizeWEdit->value();
    s.SaveHeight = SaveSizeHEdit->value();
    // The part's size is stored beside the chosen size so that FormShow can tell later whether
    // that choice still fits. Without a target both stay 0.
    if (TargetObj) {
        s.PartWidth = TargetObj->Width;
        s.PartHeight = TargetObj->Height;
    }
    return s;
}

// Loads the controls for TargetObj from the block in the root's container, so all parts of a
// document share one set of choices. FileName and TargetObj must be set before; without a target
// the controls keep their state.
void TSaveImageF::FormShow() {
    OwnedCopy = nullptr;
    if (!TargetObj) return;
    setWindowTitle(QString::fromStdString("画像・動画ﾌｧｲﾙ保存 - " + TargetObj->Name));
    TObj* root = TargetObj->Root ? TargetObj->Root : TargetObj;
    const TImageExportSettings s = root->Container ? ReadImageExportBlock(root->Container->Header) : TImageExportSettings();
    // A known extension wins over the stored type. If neither is usable, the button checked last
    // stays checked.
    const int byName = ImageTypeOfName(FileName, UseJpegExt);
    if (byName >= 0)
        TypeBtn[byName]->setChecked(true);
    else if (s.Type >= 0 && s.Type <= iftStillGif)
        TypeBtn[s.Type]->setChecked(true);
    // A stored size counts only for a part of the same dimensions. If 640x480 was saved for a
    // 320x240 part and the part is now 400x240, the boxes show 400x240.
    const bool sameSize = s.PartWidth == TargetObj->Width && s.PartHeight == TargetObj->Height;
    SaveSizeWEdit->setValue(s.SaveWidth > 0 && s.SaveHeight > 0 && sameSize ? s.SaveWidth : TargetObj->Width);
    SaveSizeHEdit->setValue(s.SaveWidth > 0 && s.SaveHeight > 0 && sameSize ? s.SaveHeight : TargetObj->Height);
    CompTrackBar->setValue(s.Comp);
    FPSEdit->setValue(s.Fps);
    AllPageCBox->setChecked(s.AllPages);
    ImageAndMaskCBox->setChecked(s.Mask);
    FillBkColorCBox->setChecked(s.FillBk);
    OpenAfterSaveCBox->setChecked(s.OpenAfterSave);
    NotUseMinMaxRectCBox->setChecked(s.NotUseMinMaxRect);
    // The loop count is not stored with the document, so it starts at 0 each time.
    LoopCountCBox->setCurrentIndex(0);
    FileTypeRBtnClick();
}

// Only enables and disables controls by type. A disabled control keeps its value, and Settings
// still reads and stores it.
void TSaveImageF::FileTypeRBtnClick() {
    const int t = CheckedType();
    const bool page = t == iftBmp || t == iftJpeg || t == iftPng;
    AllPageCBox->setEnabled(page);
    ImageAndMaskCBox->setEnabled(t == iftBmp || t == iftJpeg);
    for (QWidget* w : std::initializer_list<QWidget*>{CompTrackBar, JpegCompLabel1, JpegCompLabel2}) w->setEnabled(t == iftJpeg);
    FillBkColorCBox->setEnabled(t == iftGif || t == iftStillGif || t == iftPng);
    for (QWidget* w : std::initializer_list<QWidget*>{NotUseMinMaxRectCBox, LoopCountCBox, LoopCountLabel})
        w->setEnabled(t == iftGif);
    for (QWidget* w : std::initializer_list<QWidget*>{FPSEdit, FPSLabel2}) w->setEnabled(t == iftGif || t == iftAvi);
    AviCodecCBox->setEnabled(t == iftAvi);
    SaveSizeWEdit->setEnabled(t != iftIcon);
    SaveSizeHEdit->setEnabled(t != iftIcon);
}

void TSaveImageF::StoreSettings() {
    if (!TargetObj) return;
    TObj* root = TargetObj->Root ? TargetObj->Root : TargetObj;
    // The block lives in the root's header; a root without a container has nowhere to keep the
    // choices, and they are dropped.
    if (root->Container) WriteImageExportBlock(root->Container->Header, Settings());
}

void TSaveImageF::SetDefaultBtnClick() {
    // The file type and the AVI codec stay as chosen; everything else returns to its starting
    // value, with the size taken from the part.
    AllPageCBox->setChecked(false);
    ImageAndMaskCBox->setChecked(false);
    FillBkColorCBox->setChecked(false);
    NotUseMinMaxRectCBox->setChecked(false);
    CompTrackBar->setValue(0);
    FPSEdit->setValue(10);
    LoopCountCBox->setCurrentIndex(0);
    OpenAfterSaveCBox->setChecked(true);
    if (TargetObj) {
        SaveSizeWEdit->setValue(TargetObj->Width);
        SaveSizeHEdit->setValue(TargetObj->Height);
    }
}

void TSaveImageF::FormClose() {
    // Clearing the pointer lets this run repeatedly. One export can pass here from OKBtnClick and
    // again from hideEvent when the dialog closes, and deleting null does nothing.
    delete OwnedCopy;
    OwnedCopy = nullptr;
}

void TSaveImageF::OpenSavedFolder(const std::string& folder) {
    if (!OpenAfterSaveCBox->isChecked()) return;
    // The files are already written at this point; cancelling here makes OKBtnClick return false
    // but does not remove them.
    if (ShowProgress("フォルダを開いています。", 95)) ExportCancelled = true;
    const std::string dot = folder + "/.";
    const std::string target = fs::is_directory(dot) ? dot : folder;
    DialogHost().OpenPath(target);
}

// Draws each page into one reused picture and writes it, followed by its mask if asked for. It
// moves the part's page and sets the media suppression without undoing either; OKBtnClick restores
// both after the call.
void TSaveImageF::SaveStills(int type, const std::string& fileName, int w, int h, int quality, bool single, bool mask) {
    TObj* part = TargetObj;
    const int pages = std::max(TObj::PageCount(part), 1);
    // PagePos can lie between two pages: at 2.7 a single export takes page 2.
    const int first = single ? int(std::floor(part->PagePos)) : 0;
    const int last = single ? first : pages - 1;
    const int n = last - first + 1;
    SimState().SuppressMediaPlayback = 1;
    // An icon is a 32x32 picture with its origin in the middle, from -16 to 16; the size boxes do
    // not apply to it.
    TImg img = type == iftIcon ? TImg(-16, -16, 16, 16) : TImg(w, h);
    if (img.IsEmpty()) {
        ShowErrorBox("保存できません。");
        ExportCancelled = true;
        return;
    }
    TObj* root = part->Root ? part->Root : part;
    // The top byte is the alpha; without 0xFF there the background would count as transparent.
    const uint32_t opaqueBack = 0xFF000000u | (BackColor & 0xFFFFFFu);
    // Writing an icon goes through the container's own header, so its icon bytes are kept here and
    // copied back at the end.
    std::vector<uint8_t> savedIcon;
    if (type == iftIcon && root->Container)
        savedIcon.assign(root->Container->Header, root->Container->Header + ContainerHeader::IconSize);
    const std::string ext = type == iftJpeg ? (UseJpegExt ? ".jpeg" : ".jpg")
                            : type == iftPng ? ".png"
                            : type == iftIcon ? ".ico"
                                              : ".bmp";
    auto render = [&](int p, uint32_t fill) {
        if (type == iftIcon) {
            img.Fill(BackColor & 0xFFFFFFu); // transparent: the top byte is 0
            TObj::DrawThumbnail(part, &img, p);
            return;
        }
        // The picture still holds the previous page or its mask, so it must be filled before each
        // drawing.
        img.Fill(fill);
        TObj::SetPageNo(part, p);
        // The two factors stretch the part to the chosen size: a part 320 wide saved at 640 is
        // drawn at 2.0. They are independent, so the proportions may change.
        TObj::Draw(part, part, &img, -1, double(w) / part->Width, double(h) / part->Height, true);
    };
    auto write = [&](const std::string& path, bool asMask) -> bool {
        bool ok;
        if (type == iftJpeg)
            ok = WriteReplacing(path, [&](const std::string& t) { return SaveJpegFile(img, t, quality) == 1; });
        else if (type == iftPng && !asMask)
            ok = WriteReplacing(path, [&](const std::string& t) { return SavePngFile(img, t, !FillBkColorCBox->isChecked()) == 1; });
        else if (type == iftIcon)
            ok = WriteReplacing(path, [&](const std::string& t) {
                if (!root->Container) return false;
                // SetIconImage puts the picture into the header, whose first IconSize bytes are
                // then written out as the icon file.
                root->Container->SetIconImage(img);
                std::ofstream f(t, std::ios::binary);
                f.write(reinterpret_cast<const char*>(root->Container->Header), ContainerHeader::IconSize);
                return bool(f);
            });
        else
            ok = WriteReplacing(path, [&](const std::string& t) { return SaveBmp24(img, t); });
        if (ok) Written.push_back(path);
        else ShowErrorBox("保存できません。\n" + path);
        return ok;
    };
    for (int p = first; p <= last; ++p) {
        const int k = p - first;
        // The bar climbs to 80 percent over the pages: with four pages it shows 20, 40, 60 and 80.
        // Cancelling stops before the next page, and files already written remain.
        if (ShowProgress("ﾌｧｲﾙ保存中 (" + std::to_string(k + 1) + "/" + std::to_string(n) + ")", (k * 80 + 80) / n)) {
            ExportCancelled = true;
            break;
        }
        // Only a PNG without background fill starts from fully transparent pixels; the other
        // bitmap types get the board's colour.
        const uint32_t fill = type == iftPng && !FillBkColorCBox->isChecked() ? 0u : opaqueBack;
        render(p, fill);
        const std::string base = single ? fileName : NumberedBaseName(fileName, p);
        write(base + ext, false);
        if (mask && type != iftIcon) {
            // The page is drawn again on a transparent ground because the filled picture is opaque
            // everywhere and would give an all-white mask. MakeMask then overwrites the picture,
            // which has already been saved.
            render(p, 0u);
            MakeMask(img);
            const std::string maskExt = type == iftJpeg ? ext : ".bmp";
            if (type == iftPng) {
                // The PNG's mask is a 24-bit bitmap.
                const bool ok = WriteReplacing(base + "_M.bmp", [&](const std::string& t) { return SaveBmp24(img, t); });
                if (ok) Written.push_back(base + "_M.bmp");
            } else {
                write(base + "_M" + maskExt, true);
            }
        }
    }
    // The document keeps its own icon exactly as it was.
    if (type == iftIcon && root->Container)
        std::copy(savedIcon.begin(), savedIcon.end(), root->Container->Header);
}

bool TSaveImageF::OKBtnClick() {
    // Cleared before the first return so that a call without a target does not leave the previous
    // export's list.
    Written.clear();
    if (!TargetObj) {
        reject();
        return false;
    }
    const double savedPage = TargetObj->PagePos;
    TObj* original = TargetObj;
    // Must come before TargetObj is switched to the copy, since it reads the size and the root
    // from the original part.
    StoreSettings();
    ExportCancelled = false;
    TObj* root = TargetObj->Root ? TargetObj->Root : TargetObj;
    BackColor = root->Container ? ColorToRgb(root->Container->BackColor()) & 0xFFFFFFu : 0xFFFFFFu;
    const int type = CheckedType();
    const bool stillType = type == iftBmp || type == iftJpeg || type == iftPng;
    // Icons, GIFs and movies ignore the all-pages and mask boxes, even if these are still checked
    // from another type.
    const bool single = stillType ? !AllPageCBox->isChecked() : true;
    const bool mask = stillType ? ImageAndMaskCBox->isChecked() : false;
    const int quality = 100 - 5 * CompTrackBar->value();
    const std::string folder = fs::path(FileName).parent_path().string();
    // The typed extension is dropped and the chosen type adds its own: a/pic.jpg saved as PNG
    // becomes a/pic.png.
    const std::string base = (fs::path(FileName).parent_path() / fs::path(FileName).stem()).string();
    int w = SaveSizeWEdit->value(), h = SaveSizeHEdit->value();
    // If either side is below 1, both are replaced, so that a typed width is not combined with the
    // part's height.
    if (w < 1 || h < 1) w = TargetObj->Width, h = TargetObj->Height;
    App().FastDisplay = 0;
    const std::string title = "画像ﾌｧｲﾙ保存中 - " + TargetObj->Name;
    ShowProgressText(title, true);
    ShowProgress(title, -1);
    if (TargetObj->Parent) {
        // A part of a board is exported from a copy of its own, so that the board stays as it is.
        FormClose();
        // The dialog owns the copy until FormClose deletes it. From here on TargetObj means the
        // copy, while original keeps the board's part.
        OwnedCopy = new TObj(nullptr, TargetObj, false, 0);
        TargetObj = OwnedCopy;
    }
    if (type == iftGif || type == iftStillGif || type == iftAvi) {
        const bool running = App().IsRunning;
        // Remembered before the export stops the part, so that only a part that was playing is
        // started again afterwards.
        const bool playing = running && TargetObj->Settings.Playing;
        if (playing) SimMain().StopObj(TargetObj);
        bool ok;
        if (type == iftAvi) {
            TAviOptions o;
            o.Fps = FPSEdit->value();
            o.BackColor = BackColor;
            o.Codec = TAviCodec(AviCodecCBox->currentData().toInt());
            // The AVI writer gets the name without an extension, whereas the GIF writer below gets
            // the full name.
            ok = SaveAvi(TargetObj, base, w, h, o, ExportCancelled);
        } else {
            TGifOptions o;
            o.Transparent = !FillBkColorCBox->isChecked();
            o.FullFrames = NotUseMinMaxRectCBox->isChecked();
            o.Fps = FPSEdit->value();
            // Takes the text before the first space, so the first entry gives 0 and the entry 5
            // gives 5.
            o.Loop = LoopCountCBox->currentText().section(' ', 0, 0).toInt();
            o.BackColor = BackColor;
            ok = SaveAnimatedGif(TargetObj, base + ".gif", type == iftGif, w, h, o, ExportCancelled);
        }
        // A failure is treated like a cancel: the folder is not opened and the result is false.
        if (!ok) ExportCancelled = true;
        if (!ExportCancelled) OpenSavedFolder(folder);
        ShowProgressText("", false);
        if (running) SimMain().StopObj(TargetObj);
        SimState().SuppressMediaPlayback = 0;
        // The page is put back before playback resumes, so that playing continues from where it
        // was.
        TObj::SetPageNo(TargetObj, savedPage);
        if (playing) SimMain().PlayObj(TargetObj, -1, 0);
    } else {
        SaveStills(type, base, w, h, quality, single, mask);
        if (!ExportCancelled) OpenSavedFolder(folder);
        ShowProgressText("", false);
        SimState().SuppressMediaPlayback = 0;
        TObj::SetPageNo(TargetObj, savedPage);
    }
    if (TargetObj != original) TObj::SetPageNo(original, savedPage);
    // TargetObj must leave the copy before FormClose deletes it, or it would point to freed
    // memory.
    TargetObj = original;
    FormClose();
    // The dialog closes as accepted even after a cancel or failure; the return value carries the
    // outcome.
    accept();
    return !ExportCancelled;
}

void TSaveImageF::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Every showing reloads the controls, so the caller has to set FileName and TargetObj
    // beforehand.
    FormShow();
}

void TSaveImageF::closeEvent(QCloseEvent* e) {
    FormClose();
    QDialog::closeEvent(e);
}

void TSaveImageF::hideEvent(QHideEvent* e) {
    FormClose();
    QDialog::hideEvent(e);
}

TSaveImageF* SaveImageF() {
    // QPointer turns null when the dialog is destroyed, so a later call makes a new one instead of
    // returning a dead pointer.
    static QPointer<TSaveImageF> dialog;
    if (!dialog) {
        dialog = new TSaveImageF;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, dialog.data(), &QObject::deleteLater);
    }
    return dialog;
}

std::function<void(TSaveImageF&)>& SaveImageDialogAnswer() {
    // Returned by reference: a test installs its answer by assigning to the result, and an empty
    // function brings the modal dialog back.
    static std::function<void(TSaveImageF&)> answer;
    return answer;
}

void ShowSaveImageDialog(TObj* part, const std::string& fileName) {
    TSaveImageF* dialog = SaveImageF();
    dialog->FileName = fileName;
    dialog->TargetObj = part;
    if (SaveImageDialogAnswer()) {
        // The dialog is not shown on this path, so showEvent does not run and the set-up and
        // clean-up are called by hand.
        dialog->FormShow();
        SaveImageDialogAnswer()(*dialog);
        dialog->FormClose();
        return;
    }
    dialog->exec();
}

bool WriteBoardGif(TObj* root, const std::string& path, bool animated, int w, int h, TGifOptions o) {
    // The options are a copy, so the caller's background colour is not changed. Without a root or
    // container the colour is white.
    o.BackColor = root && root->Container ? ColorToRgb(root->Container->BackColor()) & 0xFFFFFFu : 0xFFFFFFu;
    bool cancelled = false;
    const double page = root ? root->PagePos : 0;
    const bool ok = SaveAnimatedGif(root, path, animated, w, h, o, cancelled);
    // Like OKBtnClick, this lifts the media suppression and restores the page after the writer
    // returns, whether it succeeded or not.
    SimState().SuppressMediaPlayback = 0;
    if (root) TObj::SetPageNo(root, page);
    return ok && !cancelled;
}
