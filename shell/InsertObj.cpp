// Placing a part that arrives on a board: the frame of every insertion, the codes that add,
// replace or page parts, the pasted part's drop panel and the placing of prepared parts.
#include "shell/InsertObj.h"
#include "shell/DropTarget.h"

#include <QCursor>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "imaging/DrawRaster.h"
#include "model/Image.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/ObjEdit.h"
#include "model/ObjHooks.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/VFile.h"
#include "script/Prog.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/ImportFile.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"
#include "shell/Startup.h"

namespace {

bool gFromOtherWindow = false;

constexpr int kMaxPages = 1000;

bool IsImageKind(const TObj* part) { return KindHas(part, kfImageLike); }



// The run engine takes a new part in: its running tree, its page, and its view when its parent
// is in view.
void TakeIntoRun(TObj* part) {
    if (!SimMainF || !::App().IsRunning || !part) return;
    TObjWatch watch(part);
    SimMainF->PrepareRunTree(part);
    if (watch.Alive()) SimMainF->ShowPage(part, -1);
    if (watch.Alive() && part->Parent && (part->Parent->Settings.SettingsFlags & 0x10)) SimMainF->EnterView(part);
}

// A part shows its current page after a page was added (the board loads the page's drawing).
void ShowCurrentPage(TObj* part, int oldPage) {
    if (::App().IsRunning) SimMain().ShowPage(part, oldPage);
    else if (part == QVExeDM().BoardObj()) QVExeDM().ReloadDrawLayer(part, oldPage);
    MainForm().RequestUpdate();
}

// The scripts of a new part run once with the initial event.
void RunOnce(TObj* part) { ProgF().RunInitial(part, true); }

void DragModeMove(TObj* part) {
    if (part->Settings.MouseDragMode() == 0) part->Settings.SetMouseDragMode(4);
}

// Limits a point inside a parent so that the part's apparent rectangle stays within it, then
// places the part there (y of the point grows downwards).
void PlaceLimited(TObj* part, TObj* parent, double x, double y) {
    const double hw = TObj::GetMagX(part) * part->Width / 2;
    const double hh = TObj::GetMagY(part) * part->Height / 2;
    const int pw = parent->Width / 2, ph = parent->Height / 2;
    if (x - hw < -pw) x = hw - pw;
    if (x + hw > pw) x = pw - hw;
    if (y - hh < -ph) y = hh - ph;
    if (y + hh > ph) y = ph - hh;
    TObj::SetPosX(part, x);
    TObj::SetPosY(part, -y);
}

// Places a new part at a drop point: limited inside its parent when the parent is the view
// root, else mapped into the parent's frame.
void PlaceAtDropPoint(TObj* part, const TDropView& view, int x, int y, bool limitInRoot) {
    const double vx = (x + view.OffsetX) / view.ScaleX;
    const double vy = (y + view.OffsetY) / view.ScaleY;
    TObj* parent = part->Parent;
    if (!parent) return;
    if (limitInRoot) {
        PlaceLimited(part, part->Root, vx, vy);
    } else if (parent == view.ViewRoot || !view.ViewRoot) {
        PlaceLimited(part, parent, vx, vy);
    } else {
        ObjTransform xf;
        TObj::GetViewRect(parent, view.ViewRoot, 1, 1, &xf);
        const double u = xf.Inv[0] * vx + xf.Inv[1] * vy + xf.Inv[2];
        const double v = xf.Inv[3] * vx + xf.Inv[4] * vy + xf.Inv[5];
        TObj::SetPosX(part, u);
        TObj::SetPosY(part, -v);
    }
}

// Copies one stream of a container into another (an empty or missing source empties it).
void CopyStreamBytes(TPFile* c, const std::string& from, const std::string& to) {
    TVFile src(c, from);
    const int32_t n = src.Size();
    std::vector<char> bytes(size_t(std::max(n, 0)));
    if (n > 0) {
        src.Seek(0);
        src.Read(bytes.data(), n);
    }
    TVFile dst(c, to);
    dst.Clear();
    if (n > 0) dst.Write(bytes.data(), n);
}

bool PageLimitReached(TObj* target) {
    if (TObj::PageCount(target) + 1 <= kMaxPages) return false;
    ShowInfoBox("ページ追加後のページ数が1000を超えるため追加出来ません。 ");
    return true;
}

// Code 0 (and 118 and unknown codes): add the source as a child of the target.
TObj* AddAsChild(TMainForRunF& main, TObj* source, TObj* target, int x, int y, QWidget* window) {
    // 1. A new pen or bucket replaces the old one on the target's current page.
    if (KindHas(source, kfStyle)) {
        std::vector<TObj*> old;
        for (TObj* c : target->Children)
            if (c && c != source && c->Kind == source->Kind && TObj::FindPageEntry(c, target->PageIndex))
                old.push_back(c);
        for (TObj* c : old)
            TObj::Remove(c, -2);
    }
    // 2. A part dropped onto itself goes to its parent.
    if (source == target && target->Parent) target = target->Parent;
    // 3. The source itself when it only needs an entry on its parent's page, else a copy.
    TObj* made = TObj::AddChildOrCopy(target, source, true, ::App().IsRunning ? 1 : 0);
    if (!made) return nullptr;
    TObjWatch watch(made);
    if (made != source && !source->Parent) DrawingToImageObjects(source, made, -1);
    if (!watch.Alive()) return nullptr;
    // 4. Fit on the board.
    if (made->Parent == made->Root && made->Width > 0 && made->Height > 0) {
        const double s = std::min(double(made->Root->Width) / made->Width, double(made->Root->Height) / made->Height);
        if (s < 1.0) {
            TObj::SetMagX(made, s);
            if (watch.Alive()) TObj::SetMagY(made, s);
        }
    }
    // 5. The drop point.
    if (!watch.Alive()) return nullptr;
    PlaceAtDropPoint(made, DropViewOf(window, target), x, y, false);
    if (!watch.Alive()) return nullptr;
    TObj::MarkChanged(made);
    TObj::UpdateLinks(made);
    RunOnce(made);
    if (!watch.Alive()) return nullptr;
    // 6.
    if (main.DropOptions) KeyObjPictures(main, made, main.DropOptions);
    // 7.
    DragModeMove(made);
    TakeIntoRun(made);
    if (!watch.Alive()) return nullptr;
    TObj::MarkChanged(made);
    return made;
}

// Code 106: the target is replaced by a copy of the source.
void ReplaceTarget(TMainForRunF& main, TObj* source, TObj* target) {
    if (!target->Parent || source == target) return;
    if (main.DropOptions) KeyObjPictures(main, source, main.DropOptions);
    TObj* made = TObj::ReplaceWithCopy(target, source, ::App().IsRunning != 0);
    if (!made || made == target) return;
    TObjWatch watch(made);
    if (!source->Parent) DrawingToImageObjects(source, made, -1);
    if (!watch.Alive()) return;
    RunOnce(made);
    if (!watch.Alive()) return;
    DragModeMove(made);
    TakeIntoRun(made);
    if (watch.Alive()) TObj::MarkChanged(made);
}

// Code 115: the source as one new page of the target.
void AddOnePage(TMainForRunF& main, TObj* source, TObj* target) {
    TObj* root = target->Root;
    const int old = target->PageIndex;
    const int next = target->PageIndex + 1;
    if (target != root) {
        main.AddPageFromObj(target, source, main.DropOptions);
        if (source == root && !gFromOtherWindow) {
            QVExeDM().SaveDrawLayer(-1);
            DrawingToImageObjects(root, target, root->PageIndex);
        }
    } else {
        QVExeDM().SaveDrawLayer(-1);
        main.AddPageFromObj(root, source, main.DropOptions);
        ShiftDrawingLayers(root, next, true);
    }
    ShowCurrentPage(target, old);
    TObj::MarkChanged(target);
}

// Code 117: the target's current page repeated.
void RepeatPage(TMainForRunF& main, TObj* target) {
    const int old = target->PageIndex;
    const int next = old + 1;
    const bool isRoot = target == target->Root;
    if (isRoot) QVExeDM().SaveDrawLayer(-1);
    main.AddPageFromObj(target, target, main.DropOptions);
    if (isRoot) ShiftDrawingLayers(target, next, gFromOtherWindow);
    ShowCurrentPage(target, old);
    TObj::MarkChanged(target);
}

// Code 116: a new board page with the source on it.
TObj* AddOnNewPage(TMainForRunF& main, TObj* source, TObj* target, int x, int y, QWidget* window) {
    TObj* root = main.Root ? main.Root : target->Root;
    if (!root) return nullptr;
    TObjWatch sourceWatch(source), targetWatch(target);
    // 1. A dropped document brings its drawings as image parts.
    if (source != root && !source->Parent) DrawingToImageObjects(source, source, -1);
    // 2.
    if (target != source && !IsImageKind(target) && targetWatch.Alive()) TObj::FlattenToImage(target, false, true);
    if (!sourceWatch.Alive()) return nullptr;
    // 3. A blank board page after the current one, shown.
    QVExeDM().SaveDrawLayer(-1);
    const int old = root->PageIndex;
    const int next = old + 1;
    TObj::InsertPage(root, next, std::string(), nullptr, TObj::GetPageTime(root, old), TObj::GetEffectWord(root, old),
                     true);
    if (TKindImagePages* pages = ImagePagesOf(root)) pages->InsertPage(-1, next);
    ShiftDrawingLayers(root, next, true);
    TObj::SetPageNo(root, next);
    ShowCurrentPage(root, old);
    if (!sourceWatch.Alive()) return nullptr;
    // 4. A copy, or the source itself on the new page.
    ShowProgressText("複写中 - " + source->Name, false);
    TObj* made = nullptr;
    const bool copy = source->Parent != root;
    if (copy) {
        made = new TObj(root, source, true, ::App().IsRunning ? 1 : 0);
    } else {
        made = TObj::AddChildOrCopy(root, source, true, ::App().IsRunning ? 1 : 0);
    }
    if (!made) return nullptr;
    TObjWatch watch(made);
    // 5. Within the board.
    if (TObj::GetMagX(made) * made->Width > root->Width && made->Width > 0)
        TObj::SetMagX(made, double(root->Width) / made->Width);
    if (watch.Alive() && TObj::GetMagY(made) * made->Height > root->Height && made->Height > 0)
        TObj::SetMagY(made, double(root->Height) / made->Height);
    if (!watch.Alive()) return nullptr;
    PlaceAtDropPoint(made, DropViewOf(window, target), x, y, true);
    if (!watch.Alive()) return nullptr;
    // 6.
    TObj::MarkChanged(made);
    TObj::UpdateLinks(made);
    if (copy) {
        DragModeMove(made);
        RunOnce(made);
        if (watch.Alive()) TakeIntoRun(made);
    }
    if (!watch.Alive()) return nullptr;
    // 7.
    if (main.DropOptions) KeyObjPictures(main, made, main.DropOptions);
    // 8.
    if (targetWatch.Alive()) {
        ShowCurrentPage(target, target->PageIndex);
        TObj::MarkChanged(target);
    }
    return watch.Get();
}

} // namespace

void KeepInsideParent(TObj* part) {
    TObj* parent = part ? part->Parent : nullptr;
    if (!parent) return;
    const double hw = TObj::GetMagX(part) * part->Width / 2;
    const double hh = TObj::GetMagY(part) * part->Height / 2;
    const int pw = parent->Width / 2, ph = parent->Height / 2;
    const double x = part->PosX, y = -part->PosY;
    if (x - hw >= -pw && x + hw <= pw && y - hh >= -ph && y + hh <= ph) return;
    PlaceLimited(part, parent, x, y);
}

bool InsertFromOtherWindow() { return gFromOtherWindow; }


TDropView DropViewOf(QWidget* window, TObj* target) {
    TDropView view;
    TDropWindowInfo info;
    if (window && DescribeObjWindow(window, info) &&
        info.Zoom * info.ScaleX != 0 && info.Zoom * info.ScaleY != 0) {
        view.ViewRoot = info.Part;
        view.OffsetX = info.OffsetX;
        view.OffsetY = info.OffsetY;
        view.ScaleX = info.Zoom * info.ScaleX;
        view.ScaleY = info.Zoom * info.ScaleY;
        return view;
    }
    const TAppGlobals& g = AppGlobals();
    view = TDropView{};
    view.ViewRoot = target ? target->Root : nullptr;
    view.OffsetX = g.OriginX;
    view.OffsetY = g.OriginY;
    view.ScaleX = g.ScaleX != 0 ? g.ScaleX : 1.0;
    view.ScaleY = g.ScaleY != 0 ? g.ScaleY : 1.0;
    return view;
}

void ShiftDrawingLayers(TObj* root, int next, bool clearNext) {
    TPFile* c = root ? root->Container : nullptr;
    if (!c || next < 1) return;
    for (int i = TObj::PageCount(root) - 1; i >= next; --i)
        CopyStreamBytes(c, DrawDataName(i - 1), DrawDataName(i));
    if (clearNext) {
        TVFile f(c, DrawDataName(next));
        f.Clear();
    }
}

TObj* TMainForRunF::InsertObjByChoice(TObj* source, TObj* target, int code, int x, int y, QWidget* window) {
    // 1.
    if (!target) target = Root;
    if (!source || !target) return nullptr;
    // 2.
    if ((code == 115 || code == 116 || code == 117) && PageLimitReached(code == 116 && Root ? Root : target))
        return nullptr;
    // 3.
    TAppGlobals& g = AppGlobals();
    gFromOtherWindow = DragOutObj && DragOutForm != this;
    g.InsertingObj = 1;
    ShowProgressText("追加・置換え中", true);
    // 4. The change stream hears of the parts made once the insertion is done (of a part made
    // with parts inside it, only the part).
    TObjWatch targetWatch(target);
    TObj* made = nullptr;
    TNewParts batch;
    switch (code) {
    case 102:
    case 103:
    case 107:
    case 108:
    case 109:
    case 110:
    case 111:
    case 112:
        made = InsertObjByDrawing(*this, source, target, code, x, y, window);
        break;
    case 106:
        ReplaceTarget(*this, source, target);
        break;
    case 114:
        target->Local = !target->Local;
        TObj::MarkChanged(target);
        break;
    case 115:
        AddOnePage(*this, source, target);
        break;
    case 116:
        made = AddOnNewPage(*this, source, target, x, y, window);
        break;
    case 117:
        RepeatPage(*this, target);
        break;
    default:
        made = AddAsChild(*this, source, target, x, y, window);
        break;
    }
    // 5.
    ShowProgressText("", false);
    gFromOtherWindow = false;
    g.InsertingObj = 0;
    return made;
}

void TMainForRunF::AddPageFromObj(TObj* target, TObj* source, int options) {
    if (!target || !source) return;
    // 1.
    const int p = target->PageIndex + 1;
    // 2. A source of another size is resampled to the target's size: a copy of it, so the part
    // the user dropped (or the board itself) keeps its size.
    std::unique_ptr<TObj> resampled;
    if (source != target && (source->Width != target->Width || source->Height != target->Height) &&
        source->Width > 0 && source->Height > 0) {
        resampled = std::make_unique<TObj>(nullptr, source, true, 0);
        TObj* r = resampled.get();
        r->MagX = double(target->Width) / source->Width;
        r->MagY = double(target->Height) / source->Height;
        TObj::BakeMagOrAngle(r, true);
        source = r;
    }
    const double sx = source->Width > 0 ? double(target->Width) / source->Width : 1.0;
    const double sy = source->Height > 0 ? double(target->Height) / source->Height : 1.0;
    // 3.
    const int32_t time = TObj::GetPageTime(source, source->PageIndex);
    const uint32_t effect = TObj::GetEffectWord(source, source->PageIndex);
    TObj::InsertPage(target, p, std::string(), nullptr, time, effect, true);
    if (target->PageTimes.empty()) target->Settings.PageTime = time;
    if (target->EffectWords.empty()) target->Settings.EffectWord = effect;
    // 4. Image targets get the source's own picture.
    if (IsImageKind(target))
        if (TKindImagePages* data = ImagePagesOf(target)) {
            data->InsertPage(-1, p);
            TImg img(target->Width, target->Height);
            if (!img.IsEmpty()) {
                img.Fill(0);
                TObj::DrawSelf(source, source, &img, source->PageIndex, sx, sy);
                if (options) {
                    const TObj* root = target->Root ? target->Root : target;
                    img.BackColorToAlpha(options, root->Container ? root->Container->BackColor() : 0xFFFFFFu);
                }
                data->StorePage(p, img);
            }
        }
    // 5. The children of the source's current page.
    std::vector<TObj*> children;
    if (const TPageEntryList* list = TObj::PageList(source, source->PageIndex))
        for (const auto& e : *list)
            if (e && e->Child) children.push_back(e->Child);
    TObjWatch targetWatch(target);
    if (!children.empty()) {
        TObj::SetPageNo(target, p);
        for (TObj* child : children) {
            if (!targetWatch.Alive()) return;
            if (KindHas(child, kfStyle) && !KindHas(target, kfHoldsStyles)) continue;
            TObj* placed = nullptr;
            if (target == source) {
                if (const TPageEntry* cur = TObj::FindPageEntry(child, p - 1)) {
                    TPageEntryList* list = TObj::PageList(target, p);
                    if (!list) {
                        target->Pages[size_t(p)].Entries = std::make_unique<TPageEntryList>();
                        list = target->Pages[size_t(p)].Entries.get();
                    }
                    auto e = std::make_unique<TPageEntry>(*cur);
                    list->push_back(std::move(e));
                    placed = child;
                }
            } else {
                placed = TObj::AddChildOrCopy(target, child, true, ::App().IsRunning ? 1 : 0);
                if (placed && placed != child) {
                    TObjWatch w(placed);
                    ProgF().BuildTree(placed, true);
                    if (!w.Alive()) continue;
                    TObj::UpdateLinks(placed);
                }
            }
            if (!placed) continue;
            TObjWatch w(placed);
            TObj::SetPosX(placed, placed->PosX * sx);
            if (w.Alive()) TObj::SetPosY(placed, placed->PosY * sy);
            if (!w.Alive()) continue;
            const double kx = sx - 1, ky = sy - 1, a = placed->Angle;
            const double fx = std::cos(a) * kx - std::sin(a) * ky;
            const double fy = std::sin(a) * kx + std::cos(a) * ky;
            TObj::SetMagX(placed, TObj::GetMagX(placed) * (fx + 1));
            if (w.Alive()) TObj::SetMagY(placed, TObj::GetMagY(placed) * (fy + 1));
            if (w.Alive()) TakeIntoRun(placed);
        }
    }
    if (!targetWatch.Alive()) return;
    // 6.
    TObj::SetPageNo(target, p);
    TObj::FirePageCountChanged(target);
    if (!targetWatch.Alive()) return;
    if (target->Parent) target->Settings.SetMouseMode(1);
    TObj::UpdateLinks(target);
    TObj::MarkChanged(target);
}

TObj* TMainForRunF::PasteObjWithPanel(TObj* pasted, QWidget* editor) {
    // Without an editor the part goes to the centre of the main window.
    const QPoint at = editor ? editor->mapFromGlobal(QCursor::pos())
                             : QPoint(ClientSize().width() / 2, ClientSize().height() / 2);
    return PasteObjWithPanelAt(pasted, editor, at);
}

TObj* TMainForRunF::PasteObjWithPanelAt(TObj* pasted, QWidget* editor, QPoint dropPos) {
    if (!pasted) return nullptr;
    // 1-2. The part the pasted part is offered to.
    QWidget* window = editor;
    DragOutObj = pasted;
    DropChoice = 0;
    DropOptions = 0;
    TObj* dropTarget = SimState().FocusObj ? SimState().FocusObj : ShownObj;
    // 3.
    int options = 0;
    HoldRunForDialog(true);
    DropTopmost();
    DropChoice = BoardHooks().ShowDropPanel(dropTarget, DroppedObj ? DroppedObj : pasted, window, options);
    RestoreTopmost();
    HoldRunForDialog(false);
    DropOptions = options;
    // 4. Deleting the pasted part's page (a pasted part of one page is the caller's to delete).
    if (DropChoice == 101) {
        if (pasted->Pages.size() > 1 && pasted != Root) TObj::DeletePage(pasted, pasted->PageIndex, true);
        DropChoice = -1;
    }
    if (DropChoice == -1) {
        // 5.
        DragOutObj = nullptr;
        RestoreTopmost();
        return nullptr;
    }
    // 6.
    TObj* made = InsertObjByChoice(pasted, dropTarget, DropChoice, dropPos.x(), dropPos.y(), window);
    ShowProgressText("", false);
    if (::App().BoardMode) BoardHooks().ResetToArrowTool();
    if (made) SimMain().SetFocusObj(made);
    // 7.
    DropChoice = -1;
    DropOptions = 0;
    DragOutObj = nullptr;
    SyntheticMovePending = 1;
    RestoreTopmost();
    return made;
}

void TMainForRunF::ImportFileAtCursor(TObj* part) {
    const QPoint pos = mapFromGlobal(QCursor::pos());
    delete DroppedObj;
    DroppedObj = part;
    DropChoice = 0;
    DropOptions = 0;
    ImportFile(this, std::string(), Root, 0, pos.x(), pos.y(), false, nullptr, 1);
    DropChoice = -1;
    SyntheticMovePending = 1;
}
