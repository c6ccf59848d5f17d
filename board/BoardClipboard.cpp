#include "board/BoardClipboard.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QTemporaryFile>
#include <QUrl>

#include <memory>

#include "board/BoardKeys.h"
#include "board/ObjEdit.h"
#include "board/QVExe.h"
#include "imaging/DrawRaster.h"
#include "imaging/ImageCodec.h"
#include "model/Kind.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjHooks.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "platform/InstanceChannel.h"
#include "shell/AppGlobals.h"
#include "shell/Desktop.h"
#include "shell/DropTarget.h"
#include "shell/ImportFile.h"
#include "shell/InstanceTransfer.h"
#include "shell/MainForRun.h"

const char* const kPartMimeType = "application/x-pictavo-part";

namespace {

// Metafile formats other programs put on the clipboard.
const char* const kMetafileTypes[] = {"image/x-emf", "image/emf", "image/x-wmf", "image/wmf",
                                      "application/x-qt-windows-mime;value=\"Enhanced Metafile\""};

bool HasClipboard() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The token of a copy: its serial number as 32 hex digits.
std::string SerialToken(uint64_t serial) {
    static const char hex[] = "0123456789abcdef";
    std::string token(32, '0');
    for (int i = 31; i >= 16 && serial; --i, serial >>= 4) token[size_t(i)] = hex[serial & 15];
    return token;
}

// The reference's instance and copy token; false when it is not a reference.
bool ParseClipReference(const QByteArray& reference, std::string& instance, std::string& token) {
    const QList<QByteArray> f = reference.split(' ');
    if (f.size() != 3 || f[0] != "pictavo-part") return false;
    instance = f[1].toStdString();
    token = f[2].toStdString();
    return platform::IsChannelToken(instance) && platform::IsChannelToken(token);
}

// A dragged part moves with the mouse by default.
void DragToMove(TObj* part) {
    if (part->Settings.MouseDragMode() == 0) part->Settings.SetMouseDragMode(4);
}

// Picture step: the part this instance copied when the reference is its own and current, the
// part another running instance copied when it still holds it, else a new opaque image part
// "Image".
TObj* PartFromPicture(TQVExeDM& dm, const QMimeData& mime, bool& owned) {
    std::string instance, token;
    if (mime.hasFormat(kPartMimeType) && ParseClipReference(mime.data(kPartMimeType), instance, token)) {
        if (instance == OwnInstanceId()) {
            if (TObj* part = dm.ClipPartForToken(token)) {
                owned = false;
                DragToMove(part);
                return part;
            }
        } else if (platform::InstanceRunning(instance)) {
            if (TObj* part = FetchClipPart(instance, token)) {
                DragToMove(part);
                return part;
            }
        }
    }
    QImage picture = qvariant_cast<QImage>(mime.imageData());
    if (picture.isNull() && mime.hasFormat("image/png")) picture.loadFromData(mime.data("image/png"), "PNG");
    TImg img;
    if (!FromBitmap(img, picture, true)) return nullptr;
    std::unique_ptr<TObj> part(MakeKindPart(TKindRole::Picture, nullptr));
    if (!part) return nullptr;
    TObj::SetSize(part.get(), img.Width, img.Height);
    img.Rect = img.SourceRect = TRect(-(img.Width / 2), -(img.Height / 2), img.Width - img.Width / 2,
                                      img.Height - img.Height / 2);
    TKindImagePages* pages = ImagePagesOf(part.get());
    if (!pages) return nullptr;
    pages->StorePage(0, img);
    part->Settings.SetMouseDragMode(4);
    return part.release();
}

TObj* PartFromText() {
    std::unique_ptr<TObj> part(MakeKindPart(TKindRole::Text, nullptr));
    TKindText* text = part && part->KindData ? part->KindData->AsText() : nullptr;
    if (!text || !text->ImportText(std::string())) return nullptr;
    part->Settings.SetMouseDragMode(4);
    return part.release();
}

// The metafile goes through a temporary file, the form the metafile kind reads.
TObj* PartFromMetafile(const QByteArray& bytes) {
    QTemporaryFile file;
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) return nullptr;
    std::unique_ptr<TObj> part(MakeKindPart(TKindRole::Metafile, nullptr));
    TKindMetafile* picture = part && part->KindData ? part->KindData->AsMetafile() : nullptr;
    if (!picture || !picture->ImportMetafile(file.fileName().toStdString())) return nullptr;
    return part.release();
}

// The drop point in client pixels: the cursor, or the main window's centre.
void DropPoint(TQVExeDM& dm, bool atCentre, int& x, int& y) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (atCentre) {
        x = form ? form->width() / 2 : dm.BoardImgWidth / 2;
        y = form ? form->height() / 2 : dm.BoardImgHeight / 2;
        return;
    }
    if (form) {
        const QPoint c = form->mapFromGlobal(DesktopCursorPos());
        x = c.x();
        y = c.y();
    } else {
        x = dm.LastMousePos.X;
        y = dm.LastMousePos.Y;
    }
}

// A client point in the board part's coordinates (centre origin, y up), through the view.
void ClientToBoard(TQVExeDM& dm, int x, int y, double& bx, double& by) {
    const double bw = std::max(dm.BoardImgWidth, 1), bh = std::max(dm.BoardImgHeight, 1);
    const TRect& v = dm.ViewRect;
    const bool view = RectWidth(v) > 0 && RectHeight(v) > 0;
    const double vx = view ? v.Left + x * double(RectWidth(v)) / bw : x;
    const double vy = view ? v.Top + y * double(RectHeight(v)) / bh : y;
    const double W = dm.FBoardObj->Width, H = dm.FBoardObj->Height;
    bx = vx * W / bw - W / 2;
    by = H / 2 - vy * H / bh;
}

} // namespace

std::string ClipReference(uint64_t serial) {
    return "pictavo-part " + OwnInstanceId() + " " + SerialToken(serial);
}

QImage RenderClipPicture(TQVExeDM& dm, TObj* part) {
    const TRect r = TObj::GetTreeRect(part, part, 1, 1, false);
    if (RectWidth(r) <= 0 || RectHeight(r) <= 0 || int64_t(RectWidth(r)) * RectHeight(r) > TImg::MaxPixels)
        return QImage();
    TImg img(r.Left, r.Top, r.Right, r.Bottom);
    if (img.IsEmpty()) return QImage();
    uint32_t back = 0xFFFFFF;
    if (part->Root && part->Root->Container) back = ColorToRgb(part->Root->Container->BackColor()) & 0xFFFFFF;
    img.Fill(0xFF000000u | back);
    TObj::Draw(part, part, &img, part->PageIndex, 1, 1, true);
    if (part == dm.FBoardObj) dm.DrawLayerToImg(&img);
    return AsQImage(img).copy();
}

void CopyMItemClick(TQVExeDM& dm) {
    TObj* part = SimState().FocusObj;
    if (!part) part = dm.FBoardObj;
    if (!part) return;
    if (dm.LayerModified) dm.SaveDrawLayer(-1);
    auto mime = std::make_unique<QMimeData>();
    const QImage picture = RenderClipPicture(dm, part);
    if (!picture.isNull()) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        mime->setData("image/png", png);
        mime->setImageData(picture);
    }
    if (part->KindData)
        if (TKindText* text = part->KindData->AsText()) {
            QString plain = QString::fromStdString(text->GetText());
            plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            mime->setText(plain);
        }
    // The copy of the part, kept for a paste in this instance.
    dm.ClipObj.reset();
    ShowProgressText("複写中 - " + part->Name, false);
    dm.ClipObj = std::make_unique<TObj>(nullptr, part, true, 0);
    // The board's drawings would be lost in a copy that is not the document's root: they
    // become image parts of the copy.
    if (part == part->Root && part == dm.FBoardObj) DrawingToImageObjects(part, dm.ClipObj.get(), -1);
    ShowProgressText("", false);
    ++dm.ClipSerial;
    mime->setData(kPartMimeType, QByteArray::fromStdString(ClipReference(dm.ClipSerial)));
    if (HasClipboard()) QGuiApplication::clipboard()->setMimeData(mime.release());
}

TObj* MakePartFromMime(TQVExeDM& dm, const QMimeData& mime, bool atCentre, bool& owned, bool& filesTaken) {
    owned = true;
    filesTaken = false;
    // 1. Files.
    if (mime.hasUrls()) {
        bool files = false;
        for (const QUrl& url : mime.urls())
            files = files || url.isLocalFile();
        if (files) {
            filesTaken = true;
            if (TMainForRunF* form = AppGlobals().MainForRunF) {
                PasteClipboardFiles(*form, atCentre);
                if (atCentre) form->DropChoice = -2;
            }
            return nullptr;
        }
    }
    // 2. A link (a link record, or an address that is no local file): a launcher part "Link".
    if (const std::string link = GetText(&mime, kUrlMime); !link.empty())
        if (TObj* part = MakeLinkPart("Link", "*" + link)) {
            part->Settings.SetMouseDragMode(4);
            return part;
        }
    // 3. A picture.
    if (mime.hasImage() || mime.hasFormat("image/png")) return PartFromPicture(dm, mime, owned);
    // 4. Text.
    if (mime.hasText()) return PartFromText();
    // 5. A metafile.
    for (const char* type : kMetafileTypes)
        if (mime.hasFormat(type)) return PartFromMetafile(mime.data(type));
    return nullptr;
}

void PasteFromClipboard(TQVExeDM& dm, intptr_t value) {
    if (dm.DragAction != daNone || !HasClipboard()) return;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return;
    const bool atCentre = value == 0;
    bool owned = true, filesTaken = false;
    TObj* part = MakePartFromMime(dm, *mime, atCentre, owned, filesTaken);
    std::unique_ptr<TObj> made(owned ? part : nullptr);
    dm.ResetToArrowTool();
    if (filesTaken) return;
    // A part of no kind (a group) is not pasted; a pasted text stays inside the board.
    if (part && !TObj::IsGroup(part))
        if (TObj* pasted = PasteObjWithPanel(dm, part, atCentre)) KeepTextInside(pasted);
    if (TMainForRunF* form = AppGlobals().MainForRunF) form->SyntheticMovePending = 1;
}

TObj* PasteObjWithPanel(TQVExeDM& dm, TObj* pasted, bool atCentre) {
    if (!pasted || !dm.FBoardObj) return nullptr;
    int x = 0, y = 0;
    DropPoint(dm, atCentre, x, y);
    // The main window's drop panel inserts a copy where the user chooses (null: nothing inserted).
    if (TMainForRunF* form = AppGlobals().MainForRunF) return form->PasteObjWithPanelAt(pasted, nullptr, QPoint(x, y));
    TObj* board = dm.FBoardObj;
    TObj* copy = TObj::AddChildOrCopy(board, pasted, false, App().IsRunning ? 1 : 0);
    if (!copy) return nullptr;
    TObjWatch watch(copy);
    double bx = 0, by = 0;
    ClientToBoard(dm, x, y, bx, by);
    TObj::SetPosX(copy, bx);
    if (watch.Alive()) TObj::SetPosY(copy, by);
    if (!watch.Alive()) return nullptr;
    dm.ResetToArrowTool();
    SimMain().SetFocusObj(copy);
    dm.InvalidateBoardRect(0, 0, dm.BoardImgWidth, dm.BoardImgHeight);
    return watch.Get();
}

TObj* TQVExeDM::ClipPartForToken(const std::string& token) {
    return ClipObj && token == SerialToken(ClipSerial) ? ClipObj.get() : nullptr;
}
