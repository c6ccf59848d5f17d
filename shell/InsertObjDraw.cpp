// Drawing parts into pictures or into the board's front drawing layer, expanding a part into its
// pieces, turning the board's page into a part and making translucent pages.
#include "shell/InsertObj.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/DrawRaster.h"
#include "model/Kind.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/Obj.h"
#include "model/ObjDraw.h"
#include "model/ObjGeometry.h"
#include "model/ObjTransform.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "script/Prog.h"
#include "shell/AppGlobals.h"
#include "shell/BoardHooks.h"
#include "shell/MainForRun.h"
#include "shell/SimMain.h"

namespace {

// TranslucentPage finds its page again by this name, so a page stored under another name would be
// passed over and a second one made.
constexpr const char* kTrPageName = "TrPage";
constexpr const char* kPageImageName = "PageImage";

bool IsImageKind(const TObj* part) { return KindHas(part, kfImageLike); }

// Falls back to white (0xFFFFFF) for a null part, a part without root or a root without container.
uint32_t BackColour(TObj* part) {
    TObj* root = part ? part->Root : nullptr;
    return root && root->Container ? root->Container->BackColor() : 0xFFFFFF;
}

void Key(TImg& img, int options, TObj* part) {
    if (options) img.BackColorToAlpha(options, BackColour(part));
}

// The part's own rectangle in its own frame (centred).
TRect OwnRect(TObj* part) {
    // The right and bottom edges take the remainder of the integer halves, so odd sizes lose no
    // pixel: a width of 5 gives -2 to 3.
    return TRect{-(part->Width / 2), -(part->Height / 2), part->Width - part->Width / 2,
                 part->Height - part->Height / 2};
}

TRect Intersect(const TRect& a, const TRect& b) {
    // Rectangles that do not overlap give Right < Left or Bottom < Top; callers test the result
    // with RectEmpty before they build a TImg from it.
    return TRect{std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
                 std::min(a.Bottom, b.Bottom)};
}


// At least 16 x 16, grown around its centre.
TRect AtLeast16(TRect r) {
    // Left 3 and Right 8 give c = 5 and so -3 to 13. An empty rectangle at 0 becomes -8 to 8,
    // which keeps a part with a blank picture at a usable size.
    if (r.Right - r.Left < 16) {
        const int c = (r.Left + r.Right) / 2;
        r.Left = c - 8;
        r.Right = c + 8;
    }
    if (r.Bottom - r.Top < 16) {
        const int c = (r.Top + r.Bottom) / 2;
        r.Top = c - 8;
        r.Bottom = c + 8;
    }
    return r;
}

// The children on the part's current page, in layer order.
std::vector<TObj*> ChildrenOnPage(TObj* part) {
    // The result is a list of its own, so callers may remove or delete the children while they
    // walk it. A page without entries gives an empty list.
    std::vector<TObj*> list;
    if (TPageEntryList* entries = TObj::PageList(part, part->PageIndex))
        for (const auto& e : *entries)
            if (e && e->Child) list.push_back(e->Child);
    return list;
}

// The current page picture of the part (its own picture, without children), transparent around.
TImg LoadPicture(TObj* part) {
    // A part of zero width or height gives the empty image back undrawn.
    TImg img(part->Width, part->Height);
    if (img.IsEmpty()) return img;
    img.Fill(0);
    TObj::DrawSelf(part, part, &img, -1, 1, 1);
    return img;
}

// Stores the picture as the part's current page, or as a launcher's picture.
void StorePicture(TObj* part, TImg& img) {
    // A part that has neither image pages nor launcher data stores nothing and is only marked as
    // changed.
    if (TKindImagePages* data = ImagePagesOf(part)) {
        data->DropPixelCache();
        data->StorePage(-1, img);
    } else if (TKindExe* exe = part->KindData ? part->KindData->AsExe() : nullptr) {
        if (TImg* work = exe->CreateWorkImg(part->Width, part->Height)) {
            work->Fill(0);
            // The destination starts at the work image's own Left and Top, which need not be 0,
            // and takes its size from img.
            img.BlendTo(*work, TRect{work->Rect.Left, work->Rect.Top, work->Rect.Left + img.Width,
                                     work->Rect.Top + img.Height},
                        255);
            exe->CommitWorkImg();
        }
    }
    TObj::SetModified(part, kAllChanged);
}

// Drops the decoded pages and the script's work image of a part whose picture changes.
void DropPictureCaches(TObj* part) {
    if (TKindImagePages* data = ImagePagesOf(part)) {
        data->DropPixelCache();
        data->DropWorkImg();
    }
}

// Unlike the helper of this name in InsertObj.cpp, this one asks neither IsRunning nor whether the
// parent is in view: with a SimMainF the part is always prepared, shown and entered.
void TakeIntoRun(TObj* part) {
    if (!SimMainF || !part) return;
    SimMainF->PrepareRunTree(part);
    SimMain().ShowPage(part, part->PageIndex);
    SimMainF->EnterView(part);
}

void LeaveView(TObj* part) {
    if (SimMainF) SimMainF->LeaveView(part);
    else TObj::KindLeaveView(part);
}

// Takes the part off its parent's current page (deleted when it is on no other page). A part
// without parent (a dropped document) is deleted, never the shown document itself.
void TakeOff(TMainForRunF& main, TObj* part) {
    // The part may be gone after this call, so callers read what they still need from it
    // beforehand, as Expand does with the source's parent.
    if (!part) return;
    if (part->Parent) {
        TObj::Remove(part, -2);
    } else if (part != main.Root && part != main.ShownObj) {
        delete part;
    }
}

// 102 and 107: into the board's front drawing layer.
void DrawIntoFrontLayer(TMainForRunF& main, TObj* source, int code) {
    // Code 102 uses the source up, while code 107 leaves it in place and DrawChildrenInto then
    // removes its children.
    if (code == 102) {
        // Place and magnification are put back straight into the fields, without the setters, so
        // no change made during the drawing lasts. This matters for a source that is also on
        // another page and therefore outlives TakeOff.
        const double px = source->PosX, py = source->PosY, mx = source->MagX, my = source->MagY;
        BoardHooks().DrawObjToLayer(source, main.DropOptions, true);
        source->PosX = px, source->PosY = py, source->MagX = mx, source->MagY = my;
        TakeOff(main, source);
        if (main.Root) TObj::SetModified(main.Root, kAllChanged);
        return;
    }
    // Saved before the drawing starts, so that it holds the layer without the new pixels.
    BoardHooks().SaveUndoLayer();
    BoardHooks().DrawObjToLayer(source, main.DropOptions, false);
}

// 103: the source drawn into the target's picture.
void DrawIntoTarget(TMainForRunF& main, TObj* source, TObj* target) {
    // The source's scripts, nets and connectors live on in its parent's script.
    Inspector().MergeChildScripts(source, true);
    // LoadPicture and StorePicture below need a target that can hold a picture.
    if (!TObj::HasImageContent(target)) TObj::FlattenToImage(target, true, true);
    const TRect tree = TObj::GetTreeRect(source, target, 1, 1, false);
    // Only a target with a parent grows to enclose the source. The root keeps its size, and
    // whatever sticks out of it is cut off by the intersection below.
    if (target->Parent) {
        const TRect grown = UnionRect(OwnRect(target), tree);
        if (grown.Left != OwnRect(target).Left || grown.Top != OwnRect(target).Top ||
            grown.Right != OwnRect(target).Right || grown.Bottom != OwnRect(target).Bottom)
            TObj::SetBounds(target, grown);
    }
    // The source is measured again because OwnRect is centred on the target. A target of -50 to 50
    // grown to -50 to 90 is 140 wide and spans -70 to 70 afterwards, so the rectangle taken before
    // SetBounds no longer fits.
    const TRect r = Intersect(TObj::GetTreeRect(source, target, 1, 1, false), OwnRect(target));
    if (!RectEmpty(r)) {
        // The image is created with target coordinates, so drawn.Rect serves directly as its
        // destination in the target's picture.
        TImg drawn(r.Left, r.Top, r.Right, r.Bottom);
        drawn.Fill(0);
        TObj::Draw(source, target, &drawn, -1, 1, 1, false);
        TImg pic = LoadPicture(target);
        // The undo image has to be taken before the blend, while pic still shows the old picture.
        BoardHooks().KeepUndoImage(&pic, target, target->PageIndex);
        // Only the new pixels are keyed, and before they are blended: the target's own pixels in
        // the background colour stay as they are.
        Key(drawn, main.DropOptions, target);
        drawn.BlendTo(pic, drawn.Rect, 255);
        StorePicture(target, pic);
    }
    TakeOff(main, source);
}

// 107, 108 and 109.
void DrawChildrenInto(TMainForRunF& main, TObj* source, TObj* target, int code) {
    // Code 109 accepts a target with any image content, whereas 107 and 108 need a true image
    // part.
    if (code == 109 ? !TObj::HasImageContent(target) : !IsImageKind(target)) TObj::FlattenToImage(target, true, true);
    DropPictureCaches(target);
    if (code == 107) {
        DrawIntoFrontLayer(main, source, code);
    } else {
        // The source is widened to enclose its children before LoadPicture runs. When source and
        // target are the same part, the picture thus already has the new size and no child is cut
        // at the old edge.
        if (code == 108 && source->Parent) {
            const TRect grown = UnionRect(OwnRect(source), TObj::GetTreeRect(source, source, 1, 1, false));
            TObj::SetBounds(source, grown);
        }
        TImg pic = LoadPicture(target);
        BoardHooks().KeepUndoImage(&pic, target, target->PageIndex);
        if (code == 108) {
            for (TObj* child : ChildrenOnPage(source)) {
                // The child's rectangle is in the source's frame but is cut against the target's.
                // Source and target centres are thereby laid on each other, with no scaling.
                const TRect r = Intersect(TObj::GetTreeRect(child, source, 1, 1, false), OwnRect(target));
                if (RectEmpty(r)) continue;
                TImg drawn(r.Left, r.Top, r.Right, r.Bottom);
                drawn.Fill(0);
                TObj::Draw(child, source, &drawn, -1, 1, 1, false);
                Key(drawn, main.DropOptions, target);
                drawn.BlendTo(pic, drawn.Rect, 255);
            }
        } else {
            // Code 109 replaces the picture instead of adding to it; the old one is in the undo
            // image kept above.
            pic.Fill(0);
            // The source is stretched to the target's size: 200 wide into 100 gives 0.5. A source
            // without width or height uses 1 to avoid a division by zero.
            const double sx = source->Width ? double(target->Width) / source->Width : 1.0;
            const double sy = source->Height ? double(target->Height) / source->Height : 1.0;
            TObj::Draw(source, source, &pic, -1, sx, sy, false);
            Key(pic, main.DropOptions, target);
        }
        StorePicture(target, pic);
    }
    // Code 109 leaves the source and its children untouched; only 107 and 108 go on to clear the
    // page.
    if (code == 109) return;
    // The scripts of the children drawn live on in the source's script; then the children leave
    // the page (recording children first).
    Inspector().MergeChildScripts(source, false);
    // The partition is stable, so layer order holds within both groups. All children leave the
    // view while all of them still exist, and only then does the first removal, which may delete a
    // child, take place.
    std::vector<TObj*> children = ChildrenOnPage(source);
    std::stable_partition(children.begin(), children.end(), [](TObj* c) { return KindHas(c, kfRecording); });
    for (TObj* child : children) LeaveView(child);
    for (TObj* child : children) TObj::Remove(child, -2);
    TObj::SetModified(source, kAllChanged);
}

// 111: the source's own picture and its children become parts of the target that look as they
// did.
TObj* Expand(TMainForRunF& main, TObj* source, TObj* target) {
    // 1. Recording children stop showing before their parts move; what they recorded of the
    // source's children is re-expressed in the target's frame.
    if (TreeHasKindFlag(source, kfRecording))
        for (TObj* child : ChildrenOnPage(source))
            if (TKindRec* rec = child->KindData ? child->KindData->AsRec() : nullptr) {
                LeaveView(child);
                rec->TransformInto(source, target);
            }
    // 2. An image part whose current page has no visible pixel has no picture of its own.
    bool empty = false;
    // For other kinds empty stays false, so the source's own look is always taken to count.
    if (IsImageKind(source)) {
        const TImg own = LoadPicture(source);
        // Assume empty until a pixel with non-zero alpha (the top byte) turns up. The break ends
        // only the row; the outer loop stops through its test of empty. A picture of zero size
        // stays empty.
        empty = true;
        for (int32_t y = 0; empty && y < own.Height; ++y)
            for (int32_t x = 0; x < own.Width; ++x)
                if (own.At(x, y) >> 24) {
                    empty = false;
                    break;
                }
    }
    // Original and copy side by side. The source's own pair, if there is one, is always first, and
    // the loops over children rely on that.
    std::vector<std::pair<TObj*, TObj*>> pairs;
    // 3. A copy standing for the source's own picture.
    if (!empty && TObj::CanAddChild(target, source->Name, source)) {
        // The copy arrives with children of its own; those on its current page are deleted except
        // pens and buckets, as step 4 copies the children separately.
        auto* copy = new TObj(target, source, true, 0);
        for (TObj* child : ChildrenOnPage(copy))
            if (!IsPenOrBucket(child)) delete child;
        pairs.emplace_back(source, copy);
    }
    const bool ownCopy = !pairs.empty();
    // 4. A copy of each child.
    for (TObj* child : ChildrenOnPage(source)) {
        // A child refused here gets no copy and stays with the source when that is taken off.
        if (IsPenOrBucket(child) || !TObj::CanAddChild(target, child->Name, child)) continue;
        pairs.emplace_back(child, new TObj(target, child, true, 0));
    }
    // 5. A piece whose copy took another name: the other copies' references to it follow.
    std::vector<std::pair<std::string, std::string>> renames;
    // Names can be compared only now that all copies exist. If "Ball" was copied as "Ball2", the
    // entry is ("Ball", "Ball2"). The source's own pair is left out of the list, but its copy
    // still has its references renamed below.
    for (size_t k = ownCopy ? 1 : 0; k < pairs.size(); ++k)
        if (pairs[k].first->Name != pairs[k].second->Name)
            renames.emplace_back(pairs[k].first->Name, pairs[k].second->Name);
    for (auto& pair : pairs) ProgF().RenameSiblingRefs(pair.second, renames);
    // Recording copies follow the copies that took new names.
    std::vector<std::pair<std::string, TObj*>> renamed;
    for (size_t k = ownCopy ? 1 : 0; k < pairs.size(); ++k)
        if (pairs[k].first->Name != pairs[k].second->Name) renamed.emplace_back(pairs[k].first->Name, pairs[k].second);
    if (!renamed.empty())
        for (size_t k = ownCopy ? 1 : 0; k < pairs.size(); ++k)
            if (TKindRec* rec = pairs[k].second->KindData ? pairs[k].second->KindData->AsRec() : nullptr)
                rec->RenameTargets(target, renamed);
    // 6. Each new part placed where its original appeared in the target.
    TAppGlobals& g = AppGlobals();
    // Stays set until every copy is placed and the source has left; the former parent's links are
    // updated once after that.
    g.LinksSuspended = 1;
    for (auto& [first, copy] : pairs) {
        ObjTransform xf;
        // This needs the originals still in their places, so it comes before TakeOff. Fwd maps a
        // point as x' = a*x + b*y + tx and y' = c*x + d*y + ty.
        TObj::GetViewRect(first, target, 1, 1, &xf);
        const double a = xf.Fwd[0], b = xf.Fwd[1], tx = xf.Fwd[2];
        const double c = xf.Fwd[3], d = xf.Fwd[4], ty = xf.Fwd[5];
        // The direction in which the original's x axis points in the target. An axis collapsed to
        // zero length has no direction and counts as 0.
        const double theta = (a == 0 && c == 0) ? 0.0 : std::atan2(c, a);
        const double A = copy->Angle;
        double phi = theta + A;
        // Wraps phi into the range from -pi up to but not including pi: 3*pi/2 gives floor(1.25) =
        // 1 turn and becomes -pi/2.
        phi -= std::floor((phi + M_PI) / (2 * M_PI)) * 2 * M_PI;
        // Turning the matrix back by theta leaves the scales. With a = 0, c = 2, b = -3, d = 0,
        // theta is pi/2 and the scales are 2 and 3. sx is never negative beyond rounding, so a
        // mirrored original shows up as a negative sy.
        const double sx = std::cos(theta) * a + std::sin(theta) * c;
        const double sy = -std::sin(theta) * b + std::cos(theta) * d;
        const uint32_t k = KindFlags(first);
        if (k & kfIconPart) {
            // Icon parts take only the size from the matrix: the mirroring sign stays the copy's
            // own, and angle and draw rate are not touched.
            TObj::SetMagX(copy, copy->MagX >= 0 ? std::abs(sx) : -std::abs(sx));
            TObj::SetMagY(copy, copy->MagY >= 0 ? std::abs(sy) : -std::abs(sy));
        } else {
            TObj::SetMagX(copy, sx);
            TObj::SetMagY(copy, sy);
            // A - phi equals -theta apart from full turns, negated because angles count against
            // the downward y axis. With theta 0.3 and A 0 the copy gets -0.3; with A already -0.3,
            // phi is 0 and nothing is set. Live controls always end upright.
            if (k & kfLiveControl) TObj::SetAngle(copy, 0.0);
            else if (std::abs(phi) > 1e-10) TObj::SetAngle(copy, A - phi);
            TObj::SetDrawRate(copy, GetEffectiveDrawRate(first, target));
        }
        TObj::SetPosX(copy, tx);
        // The matrix has y growing downwards and PosY upwards, hence the sign.
        TObj::SetPosY(copy, -ty);
    }
    // 7. The source leaves.
    TObj* formerParent = source->Parent;
    TakeOff(main, source);
    g.LinksSuspended = 0;
    if (formerParent) TObj::UpdateTreeLinks(formerParent);
    // 8.
    for (auto& pair : pairs) {
        // Scripts start only after all pieces are placed and the source is gone, so none of them
        // runs on a half-expanded part.
        ScriptEngine().RunInitial(pair.second, true);
        TakeIntoRun(pair.second);
    }
    // A single new part is placed and running as well, but null is returned for it, so
    // PasteObjWithPanelAt does not move the focus to it.
    return pairs.size() >= 2 ? pairs.front().second : nullptr;
}

// A copy of the part's current page n inserted after it, with the same picture and the same
// entries; the part stays on page n.
void CopyPageAfter(TObj* part, int options) {
    const int n = part->PageIndex;
    TPageEntryList* entries = TObj::PageList(part, n);
    TObj::InsertPage(part, n + 1, std::string(), entries, TObj::GetPageTime(part, n), TObj::GetEffectWord(part, n),
                     true);
    if (TKindImagePages* data = ImagePagesOf(part)) {
        data->InsertPage(n, n + 1);
        if (options) {
            // The part is still on page n, so LoadPicture reads that page; the keyed result goes
            // to the copy and page n keeps its picture.
            TImg pic = LoadPicture(part);
            Key(pic, options, part);
            data->StorePage(n + 1, pic);
        }
    }
    TObj::FirePageCountChanged(part);
}

// 112: the page named "TrPage" becomes about four times more transparent on each use.
void TranslucentPage(TMainForRunF& main, TObj* part) {
    if (!KindHas(part, kfOwnTranslucentPage)) TObj::FlattenToImage(part, true, true);
    int n = -1;
    for (int i = 0; i < TObj::PageCount(part); ++i)
        if (part->Pages[size_t(i)].Name == kTrPageName) {
            n = i;
            break;
        }
    if (n < 0) {
        // On first use the current page itself becomes the translucent one, and the copy behind it
        // keeps the full picture. From page index 1, index 1 is thinned and index 2 holds the
        // copy.
        n = part->PageIndex;
        CopyPageAfter(part, main.DropOptions);
    } else if (n != part->PageIndex) {
        // LoadPicture below reads the current page, so the part has to be turned to the page
        // found.
        TObj::SetPageNo(part, n);
    }
    if (part->Parent) part->Settings.SetMouseMode(1);
    part->Pages[size_t(n)].Name = kTrPageName;
    if (TKindImagePages* data = ImagePagesOf(part)) {
        TImg pic = LoadPicture(part);
        for (int32_t y = 0; y < pic.Height; ++y) {
            uint32_t* row = pic.Row(y);
            for (int32_t x = 0; x < pic.Width; ++x) {
                const uint32_t a = row[x] >> 24;
                if (a == 0) continue;
                // Adding 2 rounds to the nearest quarter: 255 gives 64, then 16, 4 and 1. The
                // lower limit of 1 keeps a visible pixel from vanishing however often this is
                // used.
                const uint32_t na = std::max<uint32_t>(1, (a + 2) / 4);
                row[x] = (row[x] & 0x00FFFFFF) | (na << 24);
            }
        }
        data->DropPixelCache();
        data->StorePage(n, pic);
    }
    TObj::SetModified(part, kAllChanged);
}

// 110: the board's current page becomes the part "PageImage".
TObj* PageToPart(TMainForRunF& main, TObj* root) {
    (void)main;
    if (!IsImageKind(root)) {
        TObj::FlattenToImage(root, true, true);
        TObj::SetModified(root, kAllChanged);
    }
    // Tested before any picture is moved, so a refusal leaves the page's picture and children
    // where they are.
    if (!TObj::CanAddChild(root, kPageImageName)) return nullptr;
    // Taken before the new part is created under the root, so the list holds only what was on the
    // page already.
    const std::vector<TObj*> children = ChildrenOnPage(root);
    if (!children.empty() && QVExeDM().DrawLayerModified()) QVExeDM().SaveDrawLayer(-1);
    TObj* made = MakeKindPart(TKindRole::Picture, root, kPageImageName);
    if (!made) return nullptr;
    TObj::SetSize(made, root->Width, root->Height);
    TImg whole(root->Width, root->Height);
    whole.Fill(0);
    // With children, only the page's own picture is taken, since the children follow as copies.
    // Without them the whole page goes into the one picture.
    if (!children.empty()) TObj::DrawSelf(root, root, &whole, -1, 1, 1);
    else TObj::Draw(root, root, &whole, -1, 1, 1, true);
    if (TKindImagePages* data = ImagePagesOf(made)) data->StorePage(0, whole);
    TImg clear(root->Width, root->Height);
    clear.Fill(0);
    // The board's page is emptied only after its picture has been stored in the new part.
    StorePicture(root, clear);
    // The script text has to be there before BuildObj builds the part.
    made->ScriptSource = root->ScriptSource;
    if (children.empty()) BoardHooks().ClearFrontLayer();
    ScriptEngine().BuildObj(made, false);
    ScriptEngine().RunInitial(made, false);
    if (!children.empty()) {
        for (TObj* child : children)
            if (child != made && TObj::CanAddChild(made, child->Name, child)) new TObj(made, child, true, 0);
        DrawingToImageObjects(root, made, root->PageIndex);
        BoardHooks().ClearFrontLayer();
        // The first build covered the new part alone; now that it has children, the whole tree is
        // built and run again.
        ScriptEngine().BuildTree(made, false);
        ScriptEngine().RunInitial(made, true);
        ScriptEngine().RebuildDependents(made);
        TObj::UpdateTreeLinks(made);
        // The originals go last, after their copies have been made and built.
        for (TObj* child : children) LeaveView(child);
        for (TObj* child : children) TObj::Remove(child, -2);
    } else {
        // Without children the part shrinks to its drawn content, or to 16 x 16 for an almost
        // blank page.
        TObj::SetBounds(made, AtLeast16(TObj::GetContentRect(made, false)));
        TObj::UpdateLinks(made);
    }
    if (!made->Children.empty()) {
        ShowProgressText(std::string("ｻｲｽﾞ変更 - ") + made->Name, false);
        TRect r = AtLeast16(TObj::GetContentRect(made, true));
        for (TObj* child : made->Children)
            if (TKindRec* rec = child && child->KindData ? child->KindData->AsRec() : nullptr) {
                const TKindRect d = rec->DrawingBounds();
                // What a recording child has drawn can reach beyond the content rectangle, so
                // non-empty drawing bounds widen r.
                if (d.Right > d.Left && d.Bottom > d.Top) r = UnionRect(r, TRect{d.Left, d.Top, d.Right, d.Bottom});
            }
        // SetBounds puts the centre of r at the part's origin, so recorded drawings are shifted
        // the other way first. For r from -10 to 30 across and 0 to 40 down, the shift is -10 and
        // +20, the second sign being opposite because y is counted upwards there.
        for (TObj* child : made->Children)
            if (TKindRec* rec = child && child->KindData ? child->KindData->AsRec() : nullptr)
                rec->Rescale(made, -(r.Left + r.Right) * 0.5, (r.Top + r.Bottom) * 0.5);
        TObj::SetBounds(made, r);
        TObj::UpdateTreeLinks(made);
    }
    if (made->Settings.MouseDragMode() == 0) made->Settings.SetMouseDragMode(4);
    made->Settings.MouseModes = 0;
    TakeIntoRun(made);
    TObj::SetModified(made, kAllChanged);
    return made;
}

} // namespace

void KeyObjPictures(TMainForRunF& main, TObj* part, int options) {
    (void)main;
    if (!part || !options) return;
    if (!IsImageKind(part)) TObj::FlattenToImage(part, false, true);
    TKindImagePages* data = ImagePagesOf(part);
    if (!data) return;
    const int n = TObj::PageCount(part);
    const int shown = part->PageIndex;
    TRect visible{};
    // All pages are keyed before the bounds change, because they share one size: if page 0 shows
    // -20 to 0 and page 1 shows 5 to 30, the part must keep -20 to 30.
    for (int i = 0; i < n; ++i) {
        ShowProgress("背景色変換中", i * 100 / std::max(n, 1));
        TImg pic(part->Width, part->Height);
        pic.Fill(0);
        TObj::DrawSelf(part, part, &pic, i, 1, 1);
        Key(pic, options, part);
        data->StorePage(i, pic);
        TRect o = pic.GetOpaqueRect();
        visible = UnionRect(visible, o);
    }
    if (shown != part->PageIndex) TObj::SetPageNo(part, shown);
    const TRect tree = TObj::GetContentRect(part, true);
    const TRect bounds = UnionRect(visible, tree);
    // If keying leaves nothing visible and there are no children, the part keeps its old bounds
    // instead of shrinking to nothing.
    if (!RectEmpty(bounds)) TObj::SetBounds(part, bounds);
    TObj::SetModified(part, kAllChanged);
}

TObj* InsertObjByDrawing(TMainForRunF& main, TObj* source, TObj* target, int code, int x, int y, QWidget* window) {
    (void)x;
    (void)y;
    (void)window;
    if (!source) return nullptr;
    if (!target) target = main.Root;
    if (!target) return nullptr;
    // Only 110 and 111 can hand back a part; the others change existing pictures or pages. 110 and
    // 112 work on the target alone, and 102 on the source alone.
    switch (code) {
    case 102:
        DrawIntoFrontLayer(main, source, code);
        return nullptr;
    case 103:
        DrawIntoTarget(main, source, target);
        return nullptr;
    case 107:
    case 108:
    case 109:
        DrawChildrenInto(main, source, target, code);
        return nullptr;
    case 110:
        return PageToPart(main, target);
    case 111:
        return Expand(main, source, target);
    case 112:
        TranslucentPage(main, target);
        return nullptr;
    default:
        return nullptr;
    }
}
