/*
 * Decides what the object-edit panel and the drop panel offer: captions, tags, pictures, hints and
 * enabled states, plus the first focus and the panel offset. The work runs in two steps.
 * ObjEditFactsOf and DropFactsOf read the object tree into plain fact structs, then ObjEditButtons
 * and DropButtons turn those facts into buttons without looking at the tree again. The Obj...
 * predicates answer one question about one part and are used both for a single part and, through a
 * page scan, for the board's children. Nothing here changes a part; an action shows up only as a
 * button's tag.
 */
#include "board/ObjEditRules.h"

#include "model/Kind.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"

namespace {

TPanelButton Btn(const char* caption, int tag, bool enabled, const char* picture, const char* hint) {
    TPanelButton b;
    b.Caption = caption;
    b.Tag = tag;
    b.Enabled = enabled;
    b.Picture = picture;
    b.HintTitle = hint;
    return b;
}

// For buttons whose hint title is the caption itself.
TPanelButton Same(const char* caption, int tag, bool enabled, const char* picture) {
    return Btn(caption, tag, enabled, picture, caption);
}

// The children of part on its current page that are no pens or buckets.
template <class F> bool AnyChildOnPage(TObj* part, F pred) {
    // A null part gives a null list and so false, which lets the board facts be gathered without a
    // root.
    const TPageEntryList* list = part ? TObj::PageList(part, part->PageIndex) : nullptr;
    if (!list) return false;
    for (const auto& e : *list) {
        TObj* c = e ? e->Child : nullptr;
        // Entries can be empty, and a child counts only while it names part as its parent. A page
        // holding just a pen therefore counts as having no content.
        if (c && c->Parent == part && !IsPenOrBucket(c) && pred(c)) return true;
    }
    return false;
}

bool TableHasInputSeries(TObj* part) {
    TKindTable* table = part->KindData ? part->KindData->AsTable() : nullptr;
    return table && table->HasInputSeries();
}

} // namespace

// The camera caption wins over the kind's own; a null kind or one without a caption falls back to
// the general text caption.
std::string EditTextCaption(const TKindInfo* kind, bool cameraShown) {
    if (cameraShown) return "カメラ設定";
    return kind && kind->EditCaption ? kind->EditCaption : "ﾃｷｽﾄ作成";
}

bool UsesMediaEditor(TObj* part) {
    const TKindInfo* kind = KindInfoOf(part);
    return kind && (kind->Editor == TKindEditor::Sound || kind->Editor == TKindEditor::Recording);
}

// Fills the same set of buttons from two separate groups of facts, one for a part and one for the
// board. Delete, for instance, carries tag 7 for a part but 1 for the board's page, so the tag
// alone tells the two actions apart.
TObjEditButtons ObjEditButtons(const TObjEditFacts& f) {
    TObjEditButtons b;
    if (!f.Board) {
        const bool s = f.Shown;
        b.Delete = Btn("削除", 7, s, "DeleteBtn2", "部品削除");
        b.Dup = Btn("複写", 10, s, "DupBtn2", "部品複写");
        b.DrawFront = Same("前面に描画（削除）", 8, s, "DrawFrontAndDeleteBtn2");
        b.DrawBack = Same(f.ParentIsBoard ? "背景に描画（削除）" : "部品に描画（削除）", 9, s, "DrawToBackAndDeleteBtn2");
        b.PutObj = Btn("子部品配置", 11, s && f.HasContent, "PutObjBtn2", "子部品を配置（展開）");
        // Only an image part without children has nothing to convert; other shown parts can be
        // turned into an image even when empty.
        b.DrawObjToObj = Btn("描画", 108, s && (f.HasContent || !f.ImagePart), "", "子部品を描画（削除）、画像部品に変換");
        b.NextPage = Same("次ページ", 12, s, "DupToNextPageBtn2");
        // The caption names the action, not the state: a movable part is offered tag 19 (fix), a
        // fixed one tag 18 (make movable).
        b.DragMove = f.Movable ? Btn("固定", 19, true, "", "部品を固定（移動なし）に設定")
                               : Btn("移動", 18, true, "", "部品を移動可能に設定");
        // Switching off is possible whenever there is a mouse action; switching on needs a part
        // that can take one.
        b.Click = f.HasMouseAction ? Btn("無効", 25, true, "", "部品のﾏｳｽ操作を無効に設定")
                                   : Btn("有効", 24, f.CanTakeMouseAction, "", "部品のﾏｳｽ操作を有効に設定");
        b.ApplyMag = Btn("適用", 20, s && f.Magnified, "", "部品に拡大縮小を適用");
        b.DeleteFromAllPages = Btn("", 13, s && f.OnOtherPage, "", "全ページから削除");
        b.DupToAllPages = Btn("", 14, s && f.ParentManyPages, "", "全ページに複写");
        b.Colour = Btn("色", 15, f.ColourAllowed, "", "色の変更");
        const std::string text = EditTextCaption(f.Kind, f.CameraShown);
        b.EditText = Btn("", 0, true, "", "");
        b.EditText.Caption = b.EditText.HintTitle = text;
    } else {
        const bool c = f.BoardHasContent;
        b.Delete = Btn("削除", 1, true, "DeletePageBtn", "ページ削除");
        b.Dup = Btn("複写", 4, true, "DupPageBtn", "ページ複写");
        b.DrawFront = Same("部品を前面に描画", 2, c, "DrawObjFrontBtn");
        b.DrawBack = Same("部品を背景に描画", 3, c, "DrawObjBackBtn");
        // Ink in either layer is enough, so a page without parts can still be converted.
        b.PutObj = Same("ﾍﾟｰｼﾞを部品に変換", 5, c || !(f.FrontEmpty && f.BackEmpty), "PageToObjBtn");
        b.DrawObjToObj = Btn("描画", 108, false, "", "子部品を描画（削除）、画像部品に変換");
        b.DrawObjToObj.Visible = false;
        b.NextPage = Same("新ページ", 6, true, "AddNewPageBtn");
        // One fixed child decides for all: with three children of which one is fixed, tag 18 is
        // offered. With no children nothing is fixed, so tag 19 appears, disabled.
        b.DragMove = f.SomeChildFixed ? Btn("(移動)", 18, c, "", "全ての部品を移動可能に設定")
                                      : Btn("(固定)", 19, c, "", "全ての部品を固定（移動なし）に設定");
        b.Click = f.SomeChildHasMouseAction
                      ? Btn("(無効)", 25, true, "", "全ての部品のﾏｳｽ操作を無効に設定")
                      : Btn("(有効) ", 24, f.SomeChildCanTakeMouseAction, "", "全ての部品のﾏｳｽ操作を有効に設定");
        b.ApplyMag = Btn("(適用)", 20, f.SomeChildMagnified, "", "全ての部品に拡大縮小を適用");
        b.DeleteFromAllPages = Btn("", 13, false, "", "全ページから削除");
        b.DupToAllPages = Btn("", 14, false, "", "全ページに複写");
        b.Colour = Btn("色", 15, true, "", "色の変更");
        b.EditText = Same("ﾃｷｽﾄ作成", 0, true, "");
    }
    b.Save = Btn("", 22, !f.Standalone, "", "保存");
    b.ObjInfo = Btn("", 16, true, "", "部品情報");
    b.Anim = Btn("", 17, true, "", "ｱﾆﾒｰｼｮﾝ設定");
    b.EditWin = Btn("", 21, true, "", "部品の編集ｳｨﾝﾄﾞｳを開く");
    b.Find = Btn("", 23, !f.Transparent, "", "検索");
    b.Close = Btn("キャンセル", 0, true, "", "");
    return b;
}

// The fallback is 2 even if the other button is usable: subMode 0 with delete disabled gives 2,
// not 1.
int ObjEditFocus(int subMode, bool deleteEnabled, bool dupEnabled) {
    if (subMode == 0 && deleteEnabled) return 0;
    if (subMode == 1 && dupEnabled) return 1;
    return 2;
}

// In subMode 3 the offset is 5 short of the middle, with integer halves: 100 by 41 gives 45 and
// 15. Otherwise dy ignores the height and depends only on which button is enabled, delete before
// duplicate.
void ObjEditOffset(int subMode, int w, int h, bool deleteEnabled, bool dupEnabled, int& dx, int& dy) {
    if (subMode == 3) {
        dx = w / 2 - 5;
        dy = h / 2 - 5;
        return;
    }
    dx = w / 3;
    dy = deleteEnabled ? 70 : dupEnabled ? 0 : -50;
}

// Each button takes the first case that fits, so the order of the tests matters: a source dropped
// on itself is handled before the question whether the target shows it.
TDropButtons DropButtons(const TDropFacts& f) {
    TDropButtons b;
    const bool sd = f.SourceIsTarget;
    const bool below = f.SourceShownBelowTarget;
    if (f.SourceIsRoot && sd)
        b.New = Same("ページを部品に変換", 110, !(!f.TargetHasContent && f.FrontEmpty && f.BackEmpty), "");
    else if (f.TargetIsRoot || sd)
        b.New = Same("部品として追加", 0, true, "");
    else
        b.New = Same("子部品として追加", 0, true, "");

    const char* drawBack = f.TargetIsRoot ? "背景に描画（削除）" : "部品に描画（削除）";
    // The root gets the page caption even with a single page. Both captions share tag 101.
    if (sd && (f.SourceManyPages || f.SourceIsRoot))
        b.Obj = Same("表示中ページを削除", 101, true, "DragBitBtnDeletePage");
    else if (sd)
        b.Obj = Same("部品を削除", 101, true, "DeleteBtn2");
    else if (below && (!f.InMainWindow || f.GridShown))
        b.Obj = Same(drawBack, 103, true, "DragBitBtnDrawAndDeleteBack");
    else if (below && !f.SourceOnTop)
        b.Obj = Same("前面に移動", 113, true, "DragBitBtnMoveToFront");
    else if (below)
        b.Obj = Same("前面に描画（削除）", 102, true, "DragBitBtnDrawAndDeleteFront");
    else if (f.TargetIsRoot)
        b.Obj = Same("ｼｮｰﾄｶｯﾄを作成", 118, !f.SourceIsLauncher && f.FilesDropped, "DragBitBtnLink");
    else
        b.Obj = Same("部品を置き換え", 106, true, "DragBitBtnReplace");

    // Drawing into the background is offered here just when b.Obj does not offer it, since the
    // window and grid tests are exact opposites; tag 103 thus never stands on two buttons. A
    // source with children gets tag 111 first.
    if (sd && f.TargetIsRoot)
        b.Img = Same("部品を描画（削除）", 108, f.TargetHasContent, "DragBitBtnImgAllBack");
    else if (sd && f.TargetHasContent)
        b.Img = Same("子部品を描画（削除）", 108, true, "DragBitBtnImgAllBack");
    else if (sd && f.SourceTakesLocal)
        b.Img = Btn(f.SourceLocal ? "透明(ﾛｰｶﾙ)を解除" : "透明(ﾛｰｶﾙ)を設定", 114, true, "AddTrPageBtn", "透明(ﾛｰｶﾙ)を設定");
    else if (sd && f.SourceHasTrPage)
        b.Img = Same("半透明ページを更新", 112, true, "AddTrPageBtn");
    else if (sd)
        b.Img = Same("半透明ページを挿入", 112, true, "AddTrPageBtn");
    else if (below && f.SourceHasContent)
        b.Img = Same("子部品を配置（展開）", 111, true, "DragBitBtnDrawAndPut");
    else if (below && f.InMainWindow && !f.GridShown)
        b.Img = Same(drawBack, 103, true, "DragBitBtnDrawAndDeleteBack");
    else
        b.Img = Same("背景画像を置き換え", 109, true, "DragBitBtnBackImg");

    if (sd)
        b.Page = Same("同じページを追加", 117, true, "");
    else if (f.InMainWindow && f.TargetIsRoot && f.RootContainsSource)
        b.Page = Same("新しいページに追加", 116, true, "");
    else
        b.Page = Same("１ページとして追加", 115, true, "");

    // Leaves b.Img as the only button that can still be enabled, so DropFocus then gives 1 or -1.
    if (f.NoBorderRunTimeOnly) b.New.Enabled = b.Obj.Enabled = b.Page.Enabled = false;
    return b;
}

// The result is a position in the order New, Img, Obj, Page, or -1 when all four are disabled.
int DropFocus(const TDropButtons& b) {
    const TPanelButton* order[4] = {&b.New, &b.Img, &b.Obj, &b.Page};
    for (int i = 0; i < 4; ++i)
        if (order[i]->Enabled) return i;
    return -1;
}

// Looks at the current page only; children on other pages do not count.
bool ObjHasContent(TObj* part) {
    return AnyChildOnPage(part, [](TObj*) { return true; });
}

bool ObjMovable(TObj* part) { return part->Settings.MouseDragMode() != 0; }

// Any one of three sources is enough: a mouse mode, a draw rate from 128 up for kinds that keep
// the mouse flag there, or a table with an input series.
bool ObjHasMouseAction(TObj* part) {
    if (part->Settings.MouseModes != 0) return true;
    if (KindHas(part, kfMouseInDrawRate) && part->DrawRate >= 128) return true;
    return TableHasInputSeries(part);
}

bool ObjCanTakeMouseAction(TObj* part) {
    return TObj::PageCount(part) > 1 || KindHas(part, kfOwnMouse);
}

// An exact comparison; one axis differing from 1.0 suffices.
bool ObjMagnified(TObj* part) { return TObj::GetMagX(part) != 1.0 || TObj::GetMagY(part) != 1.0; }

bool ObjColourAllowed(TObj* part) {
    return KindHas(part, kfColourEdit) || TObj::HasImageContent(part);
}

bool ObjShowsCamera(TObj* part) {
    if (!part->KindData) return false;
    TKindExe* exe = part->KindData->AsExe();
    return exe && exe->GetExeMode() != 0;
}

// A null target means the board, as does the root itself. Only the facts of the chosen side are
// filled; the others keep their defaults.
TObjEditFacts ObjEditFactsOf(TObj* target, TObj* boardRoot, bool frontEmpty, bool backEmpty) {
    TObjEditFacts f;
    f.FrontEmpty = frontEmpty;
    f.BackEmpty = backEmpty;
    if (!target || target == boardRoot) {
        f.Board = true;
        TObj* r = boardRoot;
        f.BoardHasContent = ObjHasContent(r);
        f.SomeChildFixed = AnyChildOnPage(r, [](TObj* c) { return !ObjMovable(c); });
        f.SomeChildHasMouseAction = AnyChildOnPage(r, ObjHasMouseAction);
        f.SomeChildCanTakeMouseAction =
            AnyChildOnPage(r, [](TObj* c) { return ObjHasMouseAction(c) || ObjCanTakeMouseAction(c); });
        f.SomeChildMagnified = AnyChildOnPage(r, ObjMagnified);
        return f;
    }
    TObj* p = target;
    f.Shown = boardRoot && TObj::ShowsObj(boardRoot, p);
    f.HasContent = ObjHasContent(p);
    f.Movable = ObjMovable(p);
    f.HasMouseAction = ObjHasMouseAction(p);
    f.CanTakeMouseAction = ObjCanTakeMouseAction(p);
    f.Magnified = ObjMagnified(p);
    // A part without a parent has no sibling pages to ask about, so both page facts stay at their
    // defaults.
    if (p->Parent) {
        f.OnOtherPage = TObj::IsOnOtherPage(p, p->Parent->PageIndex);
        f.ParentManyPages = TObj::PageCount(p->Parent) > 1;
    }
    f.ParentIsBoard = p->Parent == boardRoot;
    f.ImagePart = KindHas(p, kfImageLike);
    f.ColourAllowed = ObjColourAllowed(p);
    f.Kind = KindInfoOf(p);
    f.CameraShown = ObjShowsCamera(p);
    return f;
}

TDropFacts DropFactsOf(TObj* target, TObj* source, TObj* root, bool inMainWindow, TObj*& settledTarget) {
    TObj* s = source;
    TObj* d = target ? target : root;
    // The root cannot go into one of its own parts, so dropping it on a part counts as dropping it
    // on itself. SourceIsTarget then becomes true and DropButtons offers tag 110.
    if (s == root && d != s) d = root;
    // Handed back so that the caller acts on the same target the facts describe.
    settledTarget = d;
    TDropFacts f;
    f.SourceIsRoot = s == root;
    f.TargetIsRoot = d == root;
    f.SourceIsTarget = s == d;
    f.SourceShownBelowTarget = d && s && TObj::ShowsObj(d, s);
    if (s && s->Parent) {
        const TPageEntryList* list = TObj::PageList(s->Parent, s->Parent->PageIndex);
        // The last entry of the page list is the topmost. With entries A and B, source A clears
        // the flag and can be offered tag 113 (move to front), while B keeps it and gets 102.
        if (list && list->size() > 1 && list->back() && list->back()->Child != s) f.SourceOnTop = false;
    }
    f.InMainWindow = inMainWindow;
    f.SourceManyPages = s && TObj::PageCount(s) > 1;
    f.SourceHasContent = s && ObjHasContent(s);
    f.TargetHasContent = d && ObjHasContent(d);
    f.SourceIsLauncher = KindPlays(s, TKindRole::Launcher);
    f.SourceTakesLocal = KindHas(s, kfLocalTransparency);
    f.SourceLocal = s && s->Local;
    // The page is recognised by its name, wherever it stands among the pages; it changes the
    // caption from insert to update while the tag stays 112.
    if (s)
        for (const TPage& pg : s->Pages)
            if (pg.Name == "TrPage") f.SourceHasTrPage = true;
    f.RootContainsSource = root && s && TObj::Contains(root, s);
    return f;
}
