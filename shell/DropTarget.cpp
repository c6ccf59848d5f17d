// The main window as a drop target: dropped files, links and pictures, the program's own drags
// of parts, and command 10, which asks the drop panel what to do with what arrived.
#include "shell/DropTarget.h"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>

#include "imaging/ImageCodec.h"
#include "model/Kind.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/ImportFile.h"
#include "shell/InsertObj.h"
#include "shell/InstanceTransfer.h"
#include "shell/MainForRun.h"
#include "shell/RunTimeWin.h"
#include "platform/InstanceChannel.h"


const char* const kUrlMime = "text/x-moz-url";
const char* const kUriListMime = "text/uri-list";
const char* const kDescriptorMime = "application/x-moz-file-promise-dest-filename";
const char* const kPartDragMime = "application/x-pictavo-part";

namespace {

// Compared with > on the pages already there: a target with 1000 pages still takes the drop, one
// with 1001 is refused.
constexpr int kDropPageLimit = 1000;
const char* const kPageLimitText = "すでにページ数が1000を超えているため追加出来ません。";

// Folds ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact and the result
// does not depend on the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Text of a format's bytes: UTF-16 (little-endian, as browsers write link records) when the
// bytes hold a zero byte, else UTF-8.
QString DecodeText(const QByteArray& bytes) {
    // Two bytes make one UTF-16 unit: "ab" arrives as 61 00 62 00, four bytes and so two units. An
    // odd size cannot be UTF-16 and is read as UTF-8.
    if (bytes.size() >= 2 && bytes.size() % 2 == 0 && bytes.contains('\0'))
        return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    return QString::fromUtf8(bytes);
}

// The first address of the data that is no local file.
QString FirstLink(const QMimeData* data) {
    for (const QUrl& u : data->urls())
        if (u.isValid() && !u.isLocalFile() && !u.scheme().isEmpty()) return u.toString();
    return {};
}

// A part dragged out of another running instance of the program.
bool InstancePartDrag(const QMimeData* data, TDragSource& source) {
    // The payload is parsed before its fields are compared, since source is meaningful only after
    // a successful parse.
    if (!data || !data->hasFormat(kPartDragMime) || !ParseDragPayload(data->data(kPartDragMime), source)) return false;
    return source.Instance != OwnInstanceId() && source.Kind == kDragKindPart &&
           platform::InstanceRunning(source.Instance);
}

std::vector<std::string> SortedEntries(std::vector<std::string> list) {
    // Entries that differ only in case compare equal and keep their order of arrival. DropFiles
    // sorts before preparing the first entry and again before importing, so both passes agree on
    // which entry is first.
    std::stable_sort(list.begin(), list.end(),
                     [](const std::string& a, const std::string& b) { return Lower(a) < Lower(b); });
    return list;
}

int CountNonEmpty(const std::vector<std::string>& list) {
    return int(std::count_if(list.begin(), list.end(), [](const std::string& e) { return !e.empty(); }));
}

// Called in two passes of DropFiles: with preload for the first entry, before the panel is shown,
// and without it for each non-empty entry once a choice was made. Target, choice and window come
// from the form, so they must be set before the call.
bool CallImport(TMainForRunF& form, const std::string& entry, int x, int y, bool preload, int count) {
    return ImportFile(&form, entry, form.DropTargetObj, form.DropChoice, x, y, preload, form.DropWindow, count);
}

// A made part (a dropped picture or link) as the drop panel gets it.
void FinishMadePart(TObj* part) {
    part->Settings.SettingsFlags |= 0x10;
    ScriptEngine().BuildObj(part, false);
    ScriptEngine().RebuildDependents(part);
    part->Settings.SetMouseDragMode(4);
}

// Returns a part the caller owns, or null when the picture is empty, cannot be converted or the
// part has no image pages. Until the release at the end the unique_ptr deletes the half-made part
// on each early return.
TObj* MakePicturePart(const std::string& name, const QImage& picture) {
    TImg img;
    if (picture.isNull() || !FromBitmap(img, picture, true) || img.IsEmpty()) return nullptr;
    std::unique_ptr<TObj> part(MakeKindPart(TKindRole::Picture, nullptr, name));
    if (!part) return nullptr;
    TObj::SetSize(part.get(), img.Width, img.Height);
    TKindImagePages* pages = ImagePagesOf(part.get());
    if (!pages) return nullptr;
    pages->StorePage(0, img);
    return part.release();
}

} // namespace

// 0 means "no drag of this instance", whether the format is absent, unreadable or from another
// instance; eventFilter uses the result as a condition too.
int OwnDragKind(const QMimeData* data) {
    TDragSource source;
    if (!data || !data->hasFormat(kPartDragMime) || !ParseDragPayload(data->data(kPartDragMime), source)) return 0;
    return source.Instance == OwnInstanceId() ? source.Kind : 0;
}

// Two lines, the owner's path and the variable's name, which ParseDroppedVariable splits again. A
// null owner gives an empty first line, and such a payload is rejected there.
QByteArray VariableDragPayload(TObj* owner, const std::string& name) {
    const std::string path = owner ? TObj::GetPathName(owner) : std::string();
    return QByteArray::fromStdString(path + "\n" + name);
}

// Both outputs count only when the result is true: name may already be filled when the path leads
// to no part.
bool ParseDroppedVariable(const QMimeData* data, TObj* root, TObj*& owner, std::string& name) {
    owner = nullptr;
    name.clear();
    if (!data || !root || !data->hasFormat(kVariableDragMime)) return false;
    const QStringList lines = QString::fromUtf8(data->data(kVariableDragMime)).split(QLatin1Char('\n'));
    if (lines.size() < 2) return false;
    const std::string path = lines[0].trimmed().toStdString();
    name = lines[1].trimmed().toStdString();
    // A drag without a part names nothing.
    if (name.empty() || path.empty()) return false;
    // The path names the document's root first; one without it is taken below the root.
    owner = TObj::FindByPath(root, path);
    // With a root named Doc, the path A/B is first looked up as it stands and then as Doc/A/B.
    if (!owner) owner = TObj::FindByPath(root, root->Name + "/" + path);
    return owner != nullptr;
}

// The entry is the link with a leading star, as OnOleDrop queues it. It must not be empty, because
// substr(1) throws on an empty string. The caller owns the returned part.
TObj* MakeLinkPart(const std::string& name, const std::string& entry) {
    TObj* part = MakeKindPart(TKindRole::Launcher, nullptr, name);
    if (!part) return nullptr;
    // A link becomes a launcher holding it as its target; nothing is fetched or opened.
    TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr;
    // When the launcher cannot be set up the link is kept in the memo without its star: "*abc"
    // becomes "abc".
    if (!exe || !exe->SetupLauncher(entry)) part->Memo = entry.substr(1);
    return part;
}

// Tells object edit windows from other windows as well as describing them: false for a window that
// is not among the visible ones or has no bound part, and info is then left unchanged.
bool DescribeObjWindow(QWidget* window, TDropWindowInfo& info) {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form || !window) return false;
    for (TRunTimeWinF* w : form->VisibleObjWindows()) {
        if (w != window || !w->BoundObj) continue;
        info.Part = w->BoundObj;
        info.OffsetX = w->ScrollX;
        info.OffsetY = w->ScrollY;
        info.Zoom = w->ZoomX;
        info.ScaleX = w->ScaleX;
        info.ScaleY = w->ScaleY;
        return true;
    }
    return false;
}

QWidget* FirstActiveObjWindow() {
    TMainForRunF* form = AppGlobals().MainForRunF;
    if (!form) return nullptr;
    for (TRunTimeWinF* w : form->VisibleObjWindows())
        if (w->isActiveWindow()) return w;
    return nullptr;
}

// ---- what a drag offers ----

Qt::DropAction DropEffectFor(const QMimeData* data) {
    return HasFormat(data, kUrlMime) ? Qt::LinkAction : Qt::CopyAction;
}

bool HasFormat(const QMimeData* data, const char* format) {
    if (!data) return false;
    const QString f = QString::fromLatin1(format);
    // A drag without the browser's own format still counts as a link when its address list holds
    // something other than local files; GetText falls back to the same address.
    if (f == QLatin1String(kUrlMime)) return data->hasFormat(f) || !FirstLink(data).isEmpty();
    // A list that holds only web addresses does not count as files.
    if (f == QLatin1String(kUriListMime)) return !DroppedLocalFiles(data).empty();
    // This name is a pattern, not a real format: decoded image data or a format of any image type
    // satisfies it.
    if (f == QLatin1String("image/*")) {
        if (data->hasImage()) return true;
        for (const QString& m : data->formats())
            if (m.startsWith(QLatin1String("image/"))) return true;
        return false;
    }
    return data->hasFormat(f);
}

std::string GetText(const QMimeData* data, const char* format) {
    if (!data) return {};
    const QString f = QString::fromLatin1(format);
    QString text;
    if (f == QLatin1String(kUrlMime)) {
        // This format carries the address on its first line and the title on the second, so
        // "A\nTitle" gives "A".
        if (data->hasFormat(f)) text = DecodeText(data->data(f)).section(QLatin1Char('\n'), 0, 0);
        if (text.trimmed().isEmpty()) text = FirstLink(data);
    } else if (f == QLatin1String("text/plain")) {
        text = data->text();
    } else if (data->hasFormat(f)) {
        text = DecodeText(data->data(f));
        // A list of names: the last one wins.
        const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Empty lines were skipped in the split, so a trailing line break does not hide the last
        // name: "a\nb\n" gives "b".
        text = lines.isEmpty() ? QString() : lines.last();
    }
    // Terminating zero characters would survive trimmed(), which strips white space only, and
    // would end up inside the name.
    text.remove(QChar(u'\0'));
    return text.trimmed().toStdString();
}

QImage GetBitmap(const QMimeData* data) {
    if (!data) return {};
    QImage img;
    // Image data already offered in decoded form is preferred; the encoded formats are tried in
    // turn only while there is no picture yet.
    if (data->hasImage()) img = qvariant_cast<QImage>(data->imageData());
    for (const QString& m : data->formats()) {
        if (!img.isNull()) break;
        if (!m.startsWith(QLatin1String("image/"))) continue;
        // The picture's header first: one larger than the picture limit is not decoded.
        QByteArray bytes = data->data(m);
        // The buffer works on bytes without copying them, so bytes has to outlive the reader.
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // A format whose header yields no size is passed over too, and the next one gets its turn.
        if (size.isValid() && PictureSizeAllowed(size.width(), size.height())) img = reader.read();
    }
    // The picture taken from imageData() had no header check before it was decoded, so the limit
    // is applied to the result as well.
    if (!img.isNull() && !PictureSizeAllowed(img.width(), img.height())) return {};
    return img;
}

std::vector<std::string> DroppedLocalFiles(const QMimeData* data) {
    std::vector<std::string> files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile() && !u.toLocalFile().isEmpty()) files.push_back(u.toLocalFile().toStdString());
    return files;
}

// ---- the drop target ----

namespace {
// The document may not be edited as a part (NotEdit in its run-window word).
bool DocumentNotEdit(const TMainForRunF& form) {
    return form.Root && form.Root->Container && (form.Root->Container->RunWindowWord() & (1u << 28));
}
} // namespace

// A null window stands for the main form. The event filter asks this for each drag event it
// judges, so a window disabled during a hover starts refusing at once.
bool DropsRefused(TMainForRunF& form, QWidget* window) {
    if (form.NoFileDrops || DocumentNotEdit(form)) return true;
    QWidget* w = window ? window : &form;
    return !w->isEnabled();
}

// The window is the QObject parent and deletes this filter with itself, so the Window pointer
// stays valid for the filter's life.
TDropTarget::TDropTarget(TMainForRunF& form, QWidget* window) : QObject(window), Form(form), Window(window) {
    window->setAcceptDrops(true);
    window->installEventFilter(this);
}

bool TDropTarget::IsMain() const { return Window == &Form; }

// The window owns the returned object; callers must not delete it.
TDropTarget* InstallDropTarget(TMainForRunF& form, QWidget* window) {
    return new TDropTarget(form, window ? window : &form);
}

// Tries the sources in a fixed order: a refusing window, a dragged variable, a part of another
// instance, a part of this one, then data from other programs. Returning true keeps the event from
// the window's own handlers, even when the drag was ignored.
bool TDropTarget::eventFilter(QObject* watched, QEvent* e) {
    if (watched != Window) return false;
    const QEvent::Type t = e->type();
    if (t != QEvent::DragEnter && t != QEvent::DragMove && t != QEvent::DragLeave && t != QEvent::Drop) return false;
    // While a drag hovers, the drag source shows the cursor; the window's own cursor is left
    // as it is.
    if (t == QEvent::DragLeave) return true;
    // Enter and move events derive from QDropEvent in Qt, so the cast fits the three types left
    // here. The leave event does not, which is why it has to be handled before this line.
    auto* ev = static_cast<QDropEvent*>(e);
    const QMimeData* data = ev->mimeData();
    if (DropsRefused(Form, Window)) {
        ev->ignore();
        return true;
    }
    TObj* varOwner = nullptr;
    std::string varName;
    if (ParseDroppedVariable(data, Form.Root, varOwner, varName)) {
        // A variable of the part information window: the main window or an object edit window
        // makes a value part of it.
        if (!VariableDragOverWindow(Form, varOwner, Window)) {
            ev->ignore();
            return true;
        }
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
        if (t == QEvent::Drop) {
            const QPoint at = ev->position().toPoint();
            VariableDropOnWindow(Form, varOwner, varName, at.x(), at.y(), Window);
        }
        return true;
    }
    const int own = OwnDragKind(data);
    TDragSource other;
    if (!own && InstancePartDrag(data, other)) {
        // Another instance's part: taken while this instance is free, fetched at the drop.
        TDropWindowInfo info;
        // For an object edit window the description is needed only as proof that it shows a part;
        // info itself is not used further.
        const bool free = Form.ShownObj && !DocumentNotEdit(Form) && !InstanceBusy(Form) &&
                          (IsMain() || DescribeObjWindow(Window, info));
        if (t != QEvent::Drop) {
            if (free) {
                ev->setDropAction(Qt::CopyAction);
                ev->accept();
            } else {
                ev->ignore();
            }
            return true;
        }
        TObj* part = free ? FetchDraggedPart(other.Instance, other.Token) : nullptr;
        if (!part) {
            // The source opens the part itself.
            ev->ignore();
            // A refusal is sent only when no fetch was tried; after a failed fetch the ignored
            // drop is the sole answer given here.
            if (!free) RefuseDraggedPart(other.Instance, other.Token);
            return true;
        }
        ev->setDropAction(Qt::CopyAction);
        ev->accept();
        Form.ReceiveInstancePart(part, Window);
        return true;
    }
    if (t == QEvent::DragEnter || t == QEvent::DragMove) {
        bool take;
        Qt::DropAction action = Qt::CopyAction;
        if (own) {
            // Parts of this instance are accepted by the main window alone, and FormDragOver still
            // has to agree.
            take = IsMain() && Form.FormDragOver();
            action = Qt::MoveAction;
        } else if (IsMain()) {
            take = HasFormat(data, kUrlMime) || HasFormat(data, kUriListMime) || HasFormat(data, "image/*");
            action = DropEffectFor(data);
            // Done on entering only, so the moves that follow do not activate the window again and
            // again.
            if (t == QEvent::DragEnter) Form.activateWindow();
        } else {
            // Object edit windows take local files but neither links nor bare pictures.
            take = HasFormat(data, kUriListMime);
        }
        if (!take) {
            ev->ignore();
            return true;
        }
        // The action is set explicitly and then accepted, because acceptProposedAction would put
        // the source's proposal in its place.
        ev->setDropAction(action);
        ev->accept();
        return true;
    }
    // Drop.
    const QPoint at = ev->position().toPoint();
    if (own) {
        ev->setDropAction(Qt::MoveAction);
        ev->accept();
        if (IsMain()) Form.FormDragDrop(at.x(), at.y());
        return true;
    }
    if (!IsMain()) {
        const std::vector<std::string> files = DroppedLocalFiles(data);
        if (files.empty()) {
            ev->ignore();
            return true;
        }
        ev->acceptProposedAction();
        Form.AcceptDroppedFiles(files, Window);
        return true;
    }
    // The first offered of link, files and picture decides what is taken.
    std::string url;
    const std::string name = HasFormat(data, kDescriptorMime) ? GetText(data, kDescriptorMime) : std::string();
    QImage picture;
    std::vector<std::string> files;
    // A drag that offers both a link and a picture is taken as the link, and the picture is never
    // fetched.
    if (HasFormat(data, kUrlMime)) url = GetText(data, kUrlMime);
    else if (HasFormat(data, kUriListMime)) files = DroppedLocalFiles(data);
    else if (HasFormat(data, "image/*")) picture = GetBitmap(data);
    // The data is fetched from the other program only now: when it has gone (the program quit,
    // or no longer answers), nothing arrived, and the drop is refused rather than reported as
    // taken.
    if (files.empty() && url.empty() && picture.isNull()) {
        ev->ignore();
        return true;
    }
    ev->setDropAction(DropEffectFor(data));
    ev->accept();
    if (!files.empty()) {
        // DropFiles tests DragOutForm to recognise a document dragged onto its own window, so an
        // outside drop must not find it set.
        Form.DragOutForm = nullptr;
        Form.AcceptDroppedFiles(files, &Form);
    } else if (!url.empty() || !picture.isNull()) {
        // The 2 becomes the entry "*2", by which DropFiles recognises the picture.
        Form.OnOleDrop(url, name, picture.isNull() ? nullptr : &picture, 2);
    }
    return true;
}

// ---- the main form's drop road ----

void TMainForRunF::OnOleDrop(const std::string& url, const std::string& name, const QImage* bitmap, int kind) {
    // The drop is stored in the form's fields and handled by the posted command. A second drop
    // arriving before that replaces the first one's entries. Resetting DropChoice also keeps an
    // old -2 from being read as a drop without a position.
    DropChoice = 0;
    DropOptions = 0;
    DropItemName = name;
    PendingDropFiles.clear();
    PendingDropPicture = QImage();
    if (const std::string link = Trimmed(url); !link.empty()) PendingDropFiles.push_back("*" + link);
    if (bitmap && !bitmap->isNull()) {
        PendingDropFiles.push_back("*" + std::to_string(kind));
        PendingDropPicture = *bitmap;
    }
    PostCommand(mcDropFiles, this, 0);
}

void TMainForRunF::AcceptDroppedFiles(const std::vector<std::string>& files, QWidget* window) {
    // A null window skips this test.
    if (window && DropsRefused(*this, window)) return;
    DropChoice = 0;
    DropOptions = 0;
    PendingDropFiles.clear();
    PendingDropPicture = QImage();
    for (const std::string& f : files) PendingDropFiles.push_back(f);
    activateWindow();
    raise();
    PostCommand(mcDropFiles, window, 0);
}

// Sets DropPos and DropTargetObj from where the cursor is now, not from an event's position. The
// target is the part the window shows, or the document root in the main window, unless the cursor
// is on the focused part, which then wins.
void TMainForRunF::LocateDropTarget(QWidget* window) {
    TDropWindowInfo info;
    const bool objWindow = window && window != this && DescribeObjWindow(window, info);
    QWidget* w = objWindow ? window : this;
    const QPoint c = w->mapFromGlobal(QCursor::pos());
    DropPos = c;
    const TAppGlobals& g = AppGlobals();
    TObj* viewRoot;
    double vx, vy, sx, sy;
    if (objWindow) {
        DropTargetObj = info.Part;
        viewRoot = info.Part;
        // A zoom below 1 counts as 1, so the divisions stay defined. With cursor 90, offset 10 and
        // zoom 2 the view coordinate is 50.
        const int zoom = std::max(1, info.Zoom);
        vx = (c.x() + info.OffsetX) / zoom;
        vy = (c.y() + info.OffsetY) / zoom;
        sx = info.ScaleX;
        sy = info.ScaleY;
    } else {
        DropTargetObj = Root;
        viewRoot = ShownObj ? ShownObj : Root;
        vx = c.x() + g.OriginX;
        vy = c.y() + g.OriginY;
        sx = g.ScaleX;
        sy = g.ScaleY;
    }
    TObj* focus = SimState().FocusObj;
    // Without a focused part shown under this view root, the target chosen above stands.
    if (!focus || !viewRoot || !TObj::ShowsObj(viewRoot, focus)) return;
    ObjTransform xf;
    TObj::GetViewRect(focus, viewRoot, sx, sy, &xf);
    // The inverse transform takes the view point into the focused part's own coordinates. With a
    // first row of 0.5, 0, 10 and vx 40, fx is 30.
    const double fx = xf.Inv[0] * vx + xf.Inv[1] * vy + xf.Inv[2];
    const double fy = xf.Inv[3] * vx + xf.Inv[4] * vy + xf.Inv[5];
    if (TObj::HitTest(focus, viewRoot, fx, fy, 24, xf)) DropTargetObj = focus;
}

// Carries one drop from the pending entries, or from the dragged part, through the panel to the
// result. Each way out runs finish, which empties the entries and leaves DropChoice at -1, so
// nothing of this drop leaks into the next.
void TMainForRunF::DropFiles(QWidget* window) {
    DropPending = 0;
    auto finish = [this] {
        PendingDropFiles.clear();
        PendingDropPicture = QImage();
        DropChoice = -1;
        DropOptions = 0;
        SyntheticMovePending = 1;
    };
    // 1. A settings file among the entries loads the settings, and nothing else is taken.
    for (const std::string& e : PendingDropFiles) {
        // Starred entries are links or the picture, not paths; without this test a link ending in
        // .qvd would be loaded as settings.
        if (e.empty() || e[0] == '*') continue;
        if (Lower(std::filesystem::path(e).extension().string()) != ".qvd") continue;
        BoardHooks().LoadSettingsFile(e, true);
        BoardHooks().RunBoardDialog();
        finish();
        return;
    }
    // 2. The receiving window.
    QWidget* receiver = this;
    DropWindow = nullptr;
    // -2 marks a drop without a cursor position: it goes to the root at the middle of the client
    // area, 400,300 for 800 by 600. It has to be tested before DropChoice is reset.
    if (DropChoice == -2) {
        DropChoice = 0;
        DropTargetObj = Root;
        const QSize cs = ClientSize();
        DropPos = QPoint(cs.width() / 2, cs.height() / 2);
    } else {
        receiver = window ? window : FirstActiveObjWindow();
        if (!receiver) receiver = this;
        TDropWindowInfo info;
        // DropWindow stays null for the main form and for a window that shows no part.
        if (receiver != this && DescribeObjWindow(receiver, info)) DropWindow = receiver;
        LocateDropTarget(receiver);
        DropChoice = 0;
        DropOptions = 0;
    }
    // 3. The part the drop panel is shown.
    PendingDropFiles = SortedEntries(std::move(PendingDropFiles));
    // Empty entries are left out of the count, just as the loops skip them.
    const int count = CountNonEmpty(PendingDropFiles);
    // Only the first non-empty entry is prepared, as the part the panel shows; the break ends the
    // loop after it.
    for (const std::string& e : PendingDropFiles) {
        if (e.empty()) continue;
        TObj* made = nullptr;
        if (e[0] == '*') {
            if (e == "*2" && !PendingDropPicture.isNull()) {
                made = MakePicturePart(DropItemName, PendingDropPicture);
                // The picture now lives in the made part, so the copy is let go.
                PendingDropPicture = QImage();
            } else {
                made = MakeLinkPart(DropItemName, e);
            }
            if (made) {
                FinishMadePart(made);
                // A part left from an earlier drop is still owned here and is freed before the new
                // one takes its place.
                delete DroppedObj;
                DroppedObj = made;
            }
        } else {
            CallImport(*this, e, DropPos.x(), DropPos.y(), true, count);
        }
        break;
    }
    // 4.
    if (!DragOutObj && !DroppedObj) {
        finish();
        return;
    }
    // 5. Without the board, the whole document dragged onto its own window stays.
    if (!App().BoardMode && DragOutForm && DragOutObj == Root && receiver == this) {
        DragOutObj = nullptr;
        finish();
        return;
    }
    // 6. The drop panel.
    TObj* source = DroppedObj ? DroppedObj : DragOutObj;
    int options = 0;
    // Holding the run and lifting topmost enclose the panel and are undone in reverse order; an
    // early return between them would leave the run held.
    HoldRunForDialog(true);
    DropTopmost();
    DropChoice = BoardHooks().ShowDropPanel(DropTargetObj, source, DropWindow, options);
    RestoreTopmost();
    HoldRunForDialog(false);
    DropOptions = options;
    // Comes before the choices below because 101 may remove the very part that has the focus.
    SimMain().SetFocusObj(nullptr);
    // 7. The choices that end here.
    if (DropChoice == 113 && DragOutObj) {
        if (DropOptions) KeyObjPictures(*this, DragOutObj, DropOptions);
        TObj::SetPosZ(DragOutObj, -1, 99999);
        // A negative choice leads into step 8, so the part is not inserted a second time.
        DropChoice = -1;
    } else if (DropChoice == 101 && DragOutObj) {
        TObj* part = DragOutObj;
        // Cleared before the part is removed, since PaintBoxEndDrag would otherwise open a part
        // that is gone.
        DragOutObj = nullptr;
        if (part == Root) {
            BoardHooks().DeleteBoardPage();
        } else if (TObj::PageCount(part) <= 1) {
            // A part with one page goes as a whole; with more, only its current page is deleted
            // and the part stays.
            TObj::Remove(part, -1);
        } else {
            TObj::DeletePage(part, part->PageIndex, true);
            TObj::LayoutPage(part, 1);
            const int mode = part->Settings.MouseMode();
            // With a single page left, mouse modes 1 and 3 fall back to 0. A part with two pages
            // in mode 1 thus ends with one page in mode 0.
            if (TObj::PageCount(part) == 1 && (mode == 1 || mode == 3)) part->Settings.SetMouseMode(0);
            TObj::SetModified(part, kAllChanged);
        }
        DropChoice = -1;
    } else if ((DropChoice == 115 || DropChoice == 116 || DropChoice == 117) && DropTargetObj &&
               TObj::PageCount(DropTargetObj) > kDropPageLimit) {
        ShowInfoBox(kPageLimitText);
        DropChoice = -1;
    }
    if (DropChoice < 0) {
        // 8. Cancelled or done.
        delete DroppedObj;
        DroppedObj = nullptr;
    } else if (!PendingDropFiles.empty()) {
        // 9. Every entry imported; the first takes the prepared part.
        const std::vector<std::string> list = SortedEntries(PendingDropFiles);
        const int n = CountNonEmpty(list);
        for (const std::string& e : list)
            if (!e.empty()) CallImport(*this, e, DropPos.x(), DropPos.y(), false, n);
        // A part the import could not take is not kept.
        delete DroppedObj;
        // An import that keeps the prepared part must have set DroppedObj to null, or the part was
        // just deleted under it.
        DroppedObj = nullptr;
    } else if (DragOutObj) {
        // 10. The dragged part placed.
        TObj* made = InsertObjByChoice(DragOutObj, DropTargetObj, DropChoice, DropPos.x(), DropPos.y(), DropWindow);
        ShowProgressText("", false);
        if (App().BoardMode) BoardHooks().ResetToArrowTool();
        if (made) SimMain().SetFocusObj(made);
    }
    finish();
}

// ---- the program's own drags ----

bool TMainForRunF::FormDragOver() {
    if (!ShownObj) return false;
    if (DocumentNotEdit(*this)) return false;
    return DragOutObj != nullptr;
}

void TMainForRunF::FormDragDrop(int /*x*/, int /*y*/) {
    if (!ShownObj || !DragOutObj) return;
    // Runs the panel at once instead of posting a command, because DragOutObj is valid only while
    // the drag lasts. It is cleared afterwards so that PaintBoxEndDrag does not treat the part as
    // untaken.
    DropFiles(this);
    DragOutObj = nullptr;
}

bool TMainForRunF::VariableDragOver(TObj* owner) { return VariableDragOverWindow(*this, owner, this); }

void TMainForRunF::VariableDrop(TObj* owner, const std::string& name, int x, int y) {
    VariableDropOnWindow(*this, owner, name, x, y, this);
}

// Not a pure test: it moves the form's DropPos and DropTargetObj to the cursor, and
// VariableDropOnWindow relies on that.
bool VariableDragOverWindow(TMainForRunF& form, TObj* owner, QWidget* window) {
    if (!form.ShownObj || !owner || DocumentNotEdit(form)) return false;
    TDropWindowInfo info;
    QWidget* w = window ? window : &form;
    if (w != &form && !DescribeObjWindow(w, info)) return false;
    form.LocateDropTarget(w);
    // A variable of part B inside A may be dropped on B or on A, but not on an unrelated part.
    return form.DropTargetObj == owner || form.DropTargetObj == owner->Parent;
}

void VariableDropOnWindow(TMainForRunF& form, TObj* owner, const std::string& name, int x, int y, QWidget* window) {
    // The value-part chooser makes a part showing the variable, on its part or beside it.
    if (!VariableDragOverWindow(form, owner, window)) return;
    // The drop point in the pixels of the part the window shows.
    TObj* shown = form.ShownObj;
    double px, py;
    TDropWindowInfo info;
    if (window && window != &form && DescribeObjWindow(window, info)) {
        const int zoom = std::max(1, info.Zoom);
        shown = info.Part;
        // Scroll and zoom are undone first, then the scale: x 90, offset 10, zoom 2 and scale 0.5
        // give 100. A zero scale counts as 1.
        px = (x + info.OffsetX) / zoom / (info.ScaleX != 0 ? info.ScaleX : 1.0);
        py = (y + info.OffsetY) / zoom / (info.ScaleY != 0 ? info.ScaleY : 1.0);
    } else {
        const TAppGlobals& g = AppGlobals();
        // The same for the main window, which has an origin but no zoom: x 150, origin 50 and
        // scale 2 give 100.
        px = (x + g.OriginX) / (g.ScaleX != 0 ? g.ScaleX : 1.0);
        py = (y + g.OriginY) / (g.ScaleY != 0 ? g.ScaleY : 1.0);
    }
    TObj* made = nullptr;
    {
        // The parts the chooser made are told to the change stream when it is closed.
        TNewParts batch;
        made = Inspector().ShowValuePartDialog(form.DropTargetObj, owner, name, shown, px, py);
    }
    form.RequestUpdate();
    if (App().BoardMode) BoardHooks().ResetToArrowTool();
    if (made) SimMain().SetFocusObj(made);
}

// Runs the whole drag, from the offer to the clean-up. DragKind stays set until the end, so it is
// still there while a drop on this program's own windows is handled.
void TMainForRunF::StartPartDrag(int kind) {
    DragKind = uint8_t(kind);
    // The drag names this instance and a one-time token; another instance fetches the part with
    // it over the instances' channel.
    const bool offer = kind == kDragKindPart && DragOutObj;
    // A drag that offers no part still gets a fresh token, so the payload has the same form, but
    // no part can be fetched with it.
    const std::string token =
        offer ? OfferDraggedPart(DragOutObj, !DragOutForm || DragOutForm == this) : platform::NewChannelToken();
    auto* data = new QMimeData;
    data->setData(kPartDragMime, DragPayload(token, kind));
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data, and Qt disposes of the drag itself, so neither is
    // deleted here.
    drag->setMimeData(data);
    // Blocks until the drag ends. A drop on the main window runs FormDragDrop inside this call, so
    // DragOutObj may already be null on return.
    const Qt::DropAction done = drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
    if (offer) {
        // IgnoreAction means nobody accepted the drop; DragOutObj then stays set and
        // PaintBoxEndDrag opens the part.
        const bool taken = done != Qt::IgnoreAction;
        // Taken by another instance: the part stays here; the receiver has fetched it, or
        // fetches it now, or tells that it did not take it after all.
        if (taken) DragOutObj = nullptr;
        EndDragOffer(token, taken);
    }
    PaintBoxEndDrag();
    DragKind = 0;
}

void TMainForRunF::PaintBoxEndDrag() {
    // Still set here means that no window took the part. The pointer is cleared before the part is
    // opened, so code run by the opening finds no drag in progress.
    if (DragOutObj) {
        TObj* part = DragOutObj;
        DragOutObj = nullptr;
        OpenUntakenPart(part, !DragOutForm || DragOutForm == this);
    }
    // Cleared only now because the call above still compares it with this form.
    DragOutForm = nullptr;
    WindowDragging = 0;
    MouseButtonsDown = 0;
    // A widget that still holds the mouse would keep receiving all mouse input after the drag.
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
}

