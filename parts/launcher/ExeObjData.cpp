/*
 * Draws a part's stored picture, keeps that picture in step with size changes and transforms, and
 * reacts to run events by opening a target or reporting to the camera service. The picture lives
 * in the "!0" stream and is decoded on demand; a non-empty WorkImg takes precedence over it for
 * drawing and pixel reads until it is committed or dropped. Activate picks launcher or camera mode
 * at run start, and Draw, EnterView, PageChanged and LeaveView then branch on that choice. Stored
 * pixels count from the top-left corner, while transforms and bounds count from the centre, so
 * most geometry here shifts by w / 2 and h / 2.
 */
#include "parts/launcher/ExeObjData.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <QFont>
#include <QImage>
#include <QPainter>

#include "imaging/ImageCodec.h"
#include "imaging/KindPicture.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/VFile.h"
#include "parts/richtext/FontMap.h"

namespace {

// The hook is a function-local static, so it exists on first use and can be installed during
// static initialisation of another unit.
TCaptureNotify& CaptureNotify() {
    static TCaptureNotify notify;
    return notify;
}

TCameraSettingsEditor& CameraSettingsEditor() {
    static TCameraSettingsEditor editor;
    return editor;
}

// Only the 2 x 2 part is tested; the translation in elements 2 and 5 is left to the caller. The
// comparison is exact, so even a tiny scale or rotation takes the transformed path.
bool IdentityMatrix(const ObjTransform& xf) {
    return xf.Inv[0] == 1.0 && xf.Inv[1] == 0.0 && xf.Inv[3] == 0.0 && xf.Inv[4] == 1.0;
}

// A translation cut to whole pixels, toward zero, kept inside the int32 range.
int32_t WholePixels(double v) {
    // Truncation moves toward zero on both sides: 3.7 gives 3 and -3.7 gives -3.
    return ClampCoord(std::trunc(v));
}

TRect ShiftRect(const TRect& r, int32_t dx, int32_t dy) {
    return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

// Cutting the requested clip to the target's own rectangle keeps later blends from addressing
// pixels outside the image.
TRect ClipOf(const TKindDrawArgs& a) {
    return RectIntersect(TRect{a.Clip.Left, a.Clip.Top, a.Clip.Right, a.Clip.Bottom}, a.Target->Rect);
}

// The picture source area that a transformed draw into clip can reach, and the target area it
// reaches (both empty when nothing is drawn).
bool TransformedAreas(const ObjTransform& xf, const TRect& clip, int32_t w, int32_t h, TRect& source, TRect& target) {
    double b[4];
    // Inv takes the clip back into picture space, measured from the picture's centre; adding w / 2
    // and h / 2 below makes it top-left based.
    if (!MappedBounds(xf.Inv, clip.Left, clip.Top, clip.Right, clip.Bottom, b)) return false;
    // The margin leaves room for neighbouring pixels at fractional edges. With w = 100 and b[0] =
    // -12.5 the left edge is -13 - 1 + 50 = 36, before the cut to the picture.
    source = TRect{ClampCoord(std::floor(b[0]) - 1 + w / 2), ClampCoord(std::floor(b[1]) - 1 + h / 2),
                   ClampCoord(std::ceil(b[2]) + 2 + w / 2), ClampCoord(std::ceil(b[3]) + 2 + h / 2)};
    source = RectIntersect(source, TRect{0, 0, w, h});
    if (RectEmpty(source)) return false;
    // The source is already cut to the picture, so mapping it forward again gives only the target
    // area that the picture really covers, often less than the clip.
    if (!MappedBounds(xf.Fwd, source.Left - w / 2, source.Top - h / 2, source.Right - w / 2, source.Bottom - h / 2, b))
        return false;
    target = TRect{ClampCoord(std::floor(b[0]) - 1), ClampCoord(std::floor(b[1]) - 1), ClampCoord(std::ceil(b[2]) + 1),
                   ClampCoord(std::ceil(b[3]) + 1)};
    target = RectIntersect(target, clip);
    return !RectEmpty(target);
}

} // namespace

void SetCaptureNotify(TCaptureNotify notify) {
    CaptureNotify() = std::move(notify);
}

void SetCameraSettingsEditor(TCameraSettingsEditor editor) {
    CameraSettingsEditor() = std::move(editor);
}

bool TExeObjData::EditCameraSettings() {
    return CameraSettingsEditor() ? CameraSettingsEditor()(Owner) : false;
}

// Container() and GetPathName both read Owner, so the owner must be non-null, and the stream is
// named after the path the part has at this moment.
TExeObjData::TExeObjData(TObj* owner) : TKindData(owner, okExe) {
    ImageFile = std::make_unique<TVFile>(Container(), TObj::GetPathName(Owner) + "!0");
}

// Covers a part destroyed in mid-run, when LeaveView has not shut the camera down because it does
// so only once the run is over. Capture goes off before the detach, the reverse of the order in
// Activate.
TExeObjData::~TExeObjData() {
    if (App().IsRunning) {
        Opened = false;
        if (CaptureOn) {
            if (CameraAttached == 1) Notify(ceCaptureOff);
            CaptureOn = false;
        }
        if (CameraAttached == 1) Notify(ceDetach);
    }
}

// A part without a root, such as the root itself, uses its own container.
TPFile* TExeObjData::Container() const {
    return Owner->Root ? Owner->Root->Container : Owner->Container;
}

// Negative sizes count as 0, which gives an empty rectangle that DecodeRect answers with an empty
// image.
TRect TExeObjData::PictureRect() const {
    return TRect{0, 0, std::max(Owner->Width, 0), std::max(Owner->Height, 0)};
}

void TExeObjData::Notify(int code, TImg* picture) {
    if (CaptureNotify()) CaptureNotify()(code, this, picture);
}

// To be called when the part's path or container has changed, since the old stream object was made
// for the earlier ones. WorkImg and PixelCache are left as they are.
void TExeObjData::ReopenStreams() {
    ImageFile = std::make_unique<TVFile>(Container(), TObj::GetPathName(Owner) + "!0");
}

TImg TExeObjData::DecodeRect(const TRect& rect) {
    if (RectEmpty(rect)) return TImg();
    return TImg(*ImageFile, PictureRect(), rect);
}

// The stream is cleared first, so an empty picture erases the stored one, and a caller must finish
// decoding the old picture before calling. The caller's image is changed too: its rectangles are
// moved to a (0, 0) origin.
void TExeObjData::StorePicture(TImg& picture) {
    ImageFile->Clear();
    if (picture.IsEmpty()) return;
    picture.Rect = TRect{0, 0, picture.Width, picture.Height};
    picture.SourceRect = picture.Rect;
    picture.SaveToVFile(*ImageFile);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TExeObjData::Draw(const TKindDrawArgs& a) {
    if (!Owner || !a.Target || a.Target->IsEmpty() || !a.Transform || a.Opacity <= 0) return;
    const TRect clip = ClipOf(a);
    if (RectEmpty(clip)) return;
    const ObjTransform& xf = *a.Transform;
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    if (w == 0 || h == 0) return;

    if (DisplayMode == 1) {
        // Without a usable work image the stored picture becomes the first frame. The hook thus
        // gets an image object to work on, though it may be empty if nothing could be decoded.
        if (!GetWorkImg()) WorkImg = std::make_unique<TImg>(DecodeRect(PictureRect()));
        if (CameraAttached == 1) Notify(ceDraw, WorkImg.get());
        if (!WorkImg->IsEmpty()) {
            WorkImg->Rect = TRect{0, 0, WorkImg->Width, WorkImg->Height};
            if (!IdentityMatrix(xf)) {
                TRect source, target;
                if (TransformedAreas(xf, clip, WorkImg->Width, WorkImg->Height, source, target))
                    WorkImg->DrawTransformedTo(*a.Target, target, xf, a.Opacity, WorkImg->Width * 0.5,
                                               WorkImg->Height * 0.5);
            } else {
                const int32_t dx = WholePixels(xf.Fwd[2]) - w / 2, dy = WholePixels(xf.Fwd[5]) - h / 2;
                const TRect shown = RectIntersect(ShiftRect(TRect{0, 0, WorkImg->Width, WorkImg->Height}, dx, dy), clip);
                // The last argument is the index of the first pixel to read: with a width of 100,
                // starting 3 columns in and 2 rows down gives 3 + 100 * 2 = 203.
                if (!RectEmpty(shown))
                    WorkImg->BlendPartTo(*a.Target, shown, a.Opacity,
                                         int64_t(shown.Left - dx) + int64_t(WorkImg->Width) * (shown.Top - dy));
            }
        }
        if (App().IsRunning) DrawCaption(a, xf);
        return;
    }

    TImg* work = GetWorkImg();
    if (IdentityMatrix(xf)) {
        // The translation places the picture's centre, so half the size is taken off to get the
        // top-left corner: with w = 5 and a translation of 100, dx = 98 and the picture covers
        // columns 98 to 102.
        const int32_t dx = WholePixels(xf.Fwd[2]) - w / 2, dy = WholePixels(xf.Fwd[5]) - h / 2;
        const TRect shown = RectIntersect(ShiftRect(PictureRect(), dx, dy), clip);
        if (RectEmpty(shown)) return;
        const TRect source = ShiftRect(shown, -dx, -dy);
        if (work) {
            // A work image can have a size other than the part's, as CreateWorkImg takes any size.
            // One that does not reach the needed area is not drawn, because reading it would run
            // past its rows.
            if (work->Width < source.Right || work->Height < source.Bottom) return;
            work->BlendPartTo(*a.Target, shown, a.Opacity, int64_t(source.Left) + int64_t(work->Width) * source.Top);
            return;
        }
        // Only the visible piece is decoded; its rectangle is then set to the target area so that
        // it lands there.
        TImg part = DecodeRect(source);
        if (part.IsEmpty()) return;
        part.Rect = shown;
        part.BlendTo(*a.Target, shown, a.Opacity);
        return;
    }
    TRect source, target;
    if (!TransformedAreas(xf, clip, w, h, source, target)) return;
    if (work) {
        work->Rect = TRect{0, 0, work->Width, work->Height};
        work->DrawTransformedTo(*a.Target, target, xf, a.Opacity, w * 0.5, h * 0.5);
        return;
    }
    TImg part = DecodeRect(source);
    if (part.IsEmpty()) return;
    // The centre passed is that of the whole picture, not of the decoded piece, because the
    // transform is defined about the whole picture's centre.
    part.DrawTransformedTo(*a.Target, target, xf, a.Opacity, w * 0.5, h * 0.5);
}

void TExeObjData::DrawCaption(const TKindDrawArgs& a, const ObjTransform& xf) {
    // The caption image is cached with text, size, colour and width baked in, so a change to one
    // of these shows only after CaptionStale is set.
    if (CaptionStale) {
        CaptionStale = false;
        CaptionImg.reset();
    }
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    if (!CaptionImg && CaptionColor != 0 && CaptionFontSize > 0 && w > 0) {
        // The text at twice the size, black on white, reduced 2 : 1 with five coverage levels.
        const int size = std::min(CaptionFontSize, 1000);
        QImage big(2 * w, 2 * size + 4, QImage::Format_RGB32);
        big.fill(Qt::white);
        {
            QPainter p(&big);
            p.setRenderHint(QPainter::TextAntialiasing, false);
            QFont font(JapaneseFamily());
            font.setPointSize(2 * size);
            font.setStyleStrategy(QFont::NoAntialias);
            p.setFont(font);
            p.setPen(Qt::black);
            p.drawText(0, 2 * size + 2, QString::fromStdString(Caption));
        }
        QImage mono(big.width(), big.height(), QImage::Format_Mono);
        mono.fill(0);
        for (int y = 0; y < big.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(big.constScanLine(y));
            uchar* bits = mono.scanLine(y);
            // Dark pixels set bits, most significant bit first: x = 10 lands in byte 1 as 0x20.
            for (int x = 0; x < big.width(); ++x)
                if (qGray(row[x]) < 128) bits[x >> 3] |= uchar(0x80 >> (x & 7));
        }
        auto img = std::make_unique<TImg>(0, 0, w, size + 2);
        if (!img->IsEmpty()) {
            DrawMonoBitmap2x(*img, mono, CaptionColor & 0xFFFFFF, 0, 0, w, size + 2, false);
            CaptionImg = std::move(img);
        }
    }
    if (!CaptionImg || CaptionImg->IsEmpty()) return;
    // The alpha byte is read at each draw and is not part of the cached image: 0x80FF0000 gives
    // red text at opacity 128.
    const int opacity = int(CaptionColor >> 24);
    if (opacity == 0) return;
    // Top-left corner on the part's top-left corner: caption pixels share the picture's
    // coordinates, so the part's own transform and origin place it.
    CaptionImg->Rect = TRect{0, 0, CaptionImg->Width, CaptionImg->Height};
    TRect source, target;
    if (!TransformedAreas(xf, ClipOf(a), w, h, source, target)) return;
    CaptionImg->DrawTransformedTo(*a.Target, target, xf, opacity, w * 0.5, h * 0.5);
}

// ---------------------------------------------------------------------------------------------
// Size and shape

void TExeObjData::SetBounds(const TKindRect& kr) {
    // Must run while Owner still has the old size, since that size is used to decode the stored
    // picture. The new rectangle is relative to the old centre: for a 100 x 100 part, (-60, -50)
    // to (50, 50) becomes (-10, 0) to (100, 100), adding ten transparent columns on the left.
    const TRect r{kr.Left, kr.Top, kr.Right, kr.Bottom};
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    const TRect old{-(w / 2), -(h / 2), w - w / 2, h - h / 2};
    if (!(r == old) && !RectEmpty(r)) {
        // The new rectangle in picture coordinates of the stored picture: what lay inside keeps
        // its place, the rest is transparent.
        TImg pic = TImg(*ImageFile, PictureRect(), ShiftRect(r, w / 2, h / 2));
        StorePicture(pic);
    }
    // Both images have the old size and are dropped; work image changes not committed before the
    // call are lost.
    WorkImg.reset();
    PixelCache.reset();
    if (App().IsRunning && CameraAttached == 1) Notify(ceSizeChanged);
}

void TExeObjData::ApplyTransform(const ObjTransform& transform, int nw, int nh) {
    // FastDisplay is application-wide, so its value is saved, held at 0 for this stored result and
    // put back afterwards.
    const uint8_t fast = App().FastDisplay;
    App().FastDisplay = 0;
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg src = DecodeRect(PictureRect());
    // The new picture is centred on the origin like the transform's output; an odd size puts the
    // extra pixel on the right or bottom, so nw = 5 covers -2 to 3.
    TImg dest(-(nw / 2), -(nh / 2), nw - nw / 2, nh - nh / 2);
    if (!src.IsEmpty() && !dest.IsEmpty()) {
        src.Rect = PictureRect();
        src.DrawTransformedTo(dest, dest.Rect, transform, 255, w * 0.5, h * 0.5);
    }
    if (!dest.IsEmpty()) StorePicture(dest);
    App().FastDisplay = fast;
    WorkImg.reset();
    PixelCache.reset();
}

// The answer is relative to the part's centre. A missing or fully transparent picture gives an
// all-zero rectangle and still returns true.
bool TExeObjData::GetContentRect(TKindRect& out) {
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg pic = DecodeRect(PictureRect());
    out = TKindRect{};
    if (pic.IsEmpty()) return true;
    pic.Rect = TRect{-(w / 2), -(h / 2), w - w / 2, h - h / 2};
    const TRect r = pic.GetOpaqueRect();
    if (!RectEmpty(r)) out = TKindRect{r.Left, r.Top, r.Right, r.Bottom};
    return true;
}

void TExeObjData::ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) {
    const int32_t w = std::max(Owner->Width, 0), h = std::max(Owner->Height, 0);
    TImg img(-(w / 2), -(h / 2), w - w / 2, h - h / 2);
    if (!img.IsEmpty()) {
        // Going through Draw with no transform makes the export show what the board shows,
        // including a work image; the target is centred so that the picture fills it exactly.
        const ObjTransform identity;
        TKindDrawArgs a;
        a.Target = &img;
        a.Clip = TKindRect{img.Rect.Left, img.Rect.Top, img.Rect.Right, img.Rect.Bottom};
        a.Transform = &identity;
        a.Opacity = 255;
        Draw(a);
    }
    std::string dir = folder;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    TKindPicture picture(Container(), TObj::GetPathName(Owner));
    // Folder "out" and ObjId 12 give "out/12.jpg"; an empty folder gives just "12.jpg".
    picture.ExportHtml(img, quality, setAside, dir + std::to_string(Owner->ObjId) + ".jpg", false);
}

// The copy gets its own image object. A source of another kind, or one without a work image,
// leaves this part's WorkImg alone.
void TExeObjData::CopyFrom(TKindData& source) {
    TKindExe* exe = source.AsExe();
    if (TImg* work = exe ? exe->GetWorkImg() : nullptr) WorkImg = std::make_unique<TImg>(*work);
}

// ---------------------------------------------------------------------------------------------
// Script pixels

TImg* TExeObjData::CreateWorkImg(int w, int h) {
    // An existing work image is returned whatever its size; w and h count only when a new one is
    // made.
    if (!GetWorkImg()) {
        auto img = std::make_unique<TImg>(0, 0, std::max(w, 0), std::max(h, 0));
        if (img->IsEmpty()) return nullptr;
        WorkImg = std::move(img);
    }
    return WorkImg.get();
}

void TExeObjData::CommitWorkImg() {
    if (!WorkImg) return;
    // An empty work image is dropped without storing, since StorePicture would otherwise erase the
    // saved picture.
    if (!WorkImg->IsEmpty()) StorePicture(*WorkImg);
    WorkImg.reset();
}

uint32_t TExeObjData::GetPixel(int x, int y) {
    const TImg* pic = GetWorkImg();
    if (pic) {
        // The cache is dropped while a work image exists, so that a later read without one decodes
        // the stream afresh.
        PixelCache.reset();
    } else {
        // Decoding once and keeping the result spares a script that reads many pixels a decode per
        // call.
        if (!PixelCache) PixelCache = std::make_unique<TImg>(DecodeRect(PictureRect()));
        pic = PixelCache.get();
    }
    if (!pic || pic->IsEmpty()) return 0;
    // Coordinates outside the picture read the nearest edge pixel, so x = -3 reads column 0.
    return pic->At(std::clamp(x, 0, pic->Width - 1), std::clamp(y, 0, pic->Height - 1));
}

// ---------------------------------------------------------------------------------------------
// Run hooks

namespace {
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    const size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

// The whole text must match, ignoring case: a trailing blank already fails the length test. The
// casts matter because tolower is undefined for negative char values, which UTF-8 bytes can be.
bool IsCameraCommand(const std::string& text) {
    static const char* const kCamera = "*CaptureImage.sys";
    const size_t n = std::char_traits<char>::length(kCamera);
    if (text.size() != n) return false;
    for (size_t k = 0; k < n; ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != std::tolower(static_cast<unsigned char>(kCamera[k])))
            return false;
    return true;
}

// A part with a single page has no page to turn to, so it counts as being there already. A PagePos
// of 0.5, partway through a turn, does not.
bool OnLaterPage(TObj* part) {
    return part->PagePos >= 1.0 || TObj::PageCount(part) == 1;
}
} // namespace

void TExeObjData::Activate() {
    const std::string text = TObj::GetVarText(Owner, "_CommandLine$");
    // Both fields are reset first, so a part whose script no longer names the camera returns to
    // launcher mode at the next start.
    CameraAttached = 0;
    DisplayMode = 0;
    if (!text.empty() && text[0] == '*' && IsCameraCommand(text)) {
        CameraAttached = 1;
        DisplayMode = 1;
        Notify(ceAttach);
        // The camera is attached in either case, but capture is switched on only if the
        // application is active at this moment.
        if (SimState().AppActive) {
            CaptureOn = true;
            Notify(ceCaptureOn);
        }
    }
}

void TExeObjData::EnterView() {
    if (Opened) return;
    // A camera returns before Opened is set, so each entry into view is reported.
    if (CameraAttached == 1) {
        Notify(ceViewEntered);
        return;
    }
    if (!OnLaterPage(Owner)) return;
    // Set before the command line is looked at, so a part with a blank target counts as offered
    // too, and PageChanged stays quiet until LeaveView clears the flag.
    Opened = true;
    const std::string line = TObj::GetVarText(Owner, "_CommandLine$");
    if (Trim(line).empty()) return;
    OpenTarget(line, TObj::GetVarText(Owner, "_CommandArg$"));
}

// Serves a launcher that came into view on its first page and is turned to a later one. Unlike
// EnterView it opens nothing while the run is paused or stopped, nor for a line beginning with an
// asterisk.
void TExeObjData::PageChanged() {
    if (Opened) return;
    if (CameraAttached == 1) {
        Notify(cePageShown);
        return;
    }
    if (!OnLaterPage(Owner)) return;
    const std::string line = TObj::GetVarText(Owner, "_CommandLine$");
    if (!line.empty() && line[0] == '*') return;
    if (Trim(line).empty() || SimState().Paused || !App().IsRunning) return;
    OpenTarget(line, TObj::GetVarText(Owner, "_CommandArg$"));
}

void TExeObjData::LeaveView() {
    // Re-arms the launcher, so the next entry into view can open the target again. During a run
    // this is all that happens; the camera and caption are shut down only after it ends.
    Opened = false;
    if (App().IsRunning) return;
    if (CaptureOn) {
        if (CameraAttached == 1) Notify(ceCaptureOff);
        CaptureOn = false;
    }
    if (CameraAttached == 1) Notify(ceDetach);
    CaptionColor = 0;
    Caption.clear();
    CaptionImg.reset();
}

// ---------------------------------------------------------------------------------------------

TExeObjData* ExeObjData(TObj* part) {
    return part && part->KindData ? dynamic_cast<TExeObjData*>(part->KindData.get()) : nullptr;
}

bool SetupLauncherFromFile(TObj* part, const std::string& fileName) {
    TExeObjData* data = ExeObjData(part);
    if (!data) return false;
    try {
        data->SetupFromFile(fileName);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

bool TExeObjData::SetupLauncher(const std::string& fileName) {
    return SetupLauncherFromFile(Owner, fileName);
}

std::unique_ptr<TKindData> CreateExeObjData(TObj* part) {
    // A null part is turned away here because the constructor reads through its owner at once.
    if (!part) return nullptr;
    return std::make_unique<TExeObjData>(part);
}

void InstallExeObjKind() {
    TKindInfo info;
    info.Role = TKindRole::Launcher;
    info.Name = "Link";
    info.Flags = kfLocalTransparency;
    RegisterKind(okExe, CreateExeObjData, info);
}
