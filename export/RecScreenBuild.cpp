// Building the recorded part from the scratch streams of a screen recording.
#include "export/RecScreenBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/WaveM.h"
#include "model/Host.h"
#include "model/Kind.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/ScriptEngine.h"
#include "model/VFile.h"

namespace {

// Turns the recorded stream of cursor and row records into an image part that plays the recording
// page by page. BuildRecordedObj keeps the current screen in a work picture, gathers records of
// equal time into one group and makes a page when something visible changed. StorePatches decides
// whether a page gets a whole picture or small patch parts laid over the last whole one, kept in
// the reference picture. The cursor and the drawn mouse are child parts whose page and position
// are set for each new page. FinishRecordedObj then sets up playback and adds the sound, which it
// takes from its own stream.
constexpr int kTopLayer = 100000;
const char* const kRecordedMemo = "PC画面を録画した部品です。ｸﾘｯｸで再生します。";

TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

// The stored sound of a sound part: the raw samples in the format.
void StoreSound(TObj* sound, const TWaveFormat& format, TVFile* raw) {
    // Without a sound stream nothing is written. Reload comes last because it has to find the
    // encoded data already in the stream.
    TKindSound* data = SoundOf(sound);
    if (!data || !data->Stream()) return;
    data->Stream()->Clear();
    raw->Seek(0);
    TWaveM::EncodeSound(format, raw, data->Stream());
    data->Reload(2);
}

// Sets the page shown by a child on the parent's page (its entry), as a page turn shows it.
void SetChildPage(TObj* child, int parentPage, double page) {
    TObj::SetPageNo(child, page);
    // The entry takes PagePos as it stands after SetPageNo, not the requested page, so entry and
    // child agree. If the child has no entry on that page, only the child itself changes.
    if (TPageEntry* e = TObj::FindPageEntry(child, parentPage)) e->ChildPagePos = child->PagePos;
}

bool RowsEqual(const TImg& a, const TImg& b, int y) {
    return std::memcmp(a.Row(y), b.Row(y), size_t(a.Width) * 4) == 0;
}

// Channel of a 15- or 16-bit pixel as 0..255 by its mask.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    explicit TChannel(uint32_t mask) : Mask(mask) {
        int top = 15;
        while (top > 0 && !(mask & (1u << top))) --top;
        // Moves the mask's highest bit to bit 15. The green mask 0x07E0 has its top bit at 10, so
        // Shift is 5.
        Shift = 15 - top;
    }
    uint32_t operator()(uint32_t v) const {
        // A full channel has to give 255: the shift alone would turn the 5-bit value 31 into 248,
        // and white would come out grey.
        if ((v & Mask) == Mask) return 255;
        // With the mask 0x07E0, v = 0x0400 is shifted to 0x8000 and gives 128.
        return (((v & Mask) << Shift) >> 8) & 255;
    }
};

} // namespace

TRecBuilder::TRecBuilder(TObj* image, const TRect& area, TRecFrameFormat format, const std::vector<TRecCursorShape>& shapes,
                         const TRecStartSettings& settings)
    : Image(image), Area(area), Format(format), Shapes(shapes), Settings(settings) {}

// Inserts a copy of page n right after it, with the same name, time and effect. A null a copies
// every child entry; otherwise only the entries of a and b are carried over. An n outside the page
// list does nothing.
void TRecBuilder::AppendPageCopy(TObj* part, int n, TObj* a, TObj* b) {
    if (n < 0 || n >= TObj::PageCount(part)) return;
    TPageEntryList entries;
    if (const TPageEntryList* list = TObj::PageList(part, n))
        for (const auto& e : *list)
            if (e && (!a || e->Child == a || e->Child == b)) entries.push_back(std::make_unique<TPageEntry>(*e));
    // The new page repeats page n's picture.
    if (TKindImagePages* pages = ImagePagesOf(part)) pages->InsertPage(n, n);
    const int32_t time = part->PageTimes.empty() ? part->Settings.PageTime : TObj::GetPageTime(part, n);
    TObj::InsertPage(part, n + 1, part->Pages[size_t(n)].Name, &entries, time, TObj::GetEffectWord(part, n), true);
}

void TRecBuilder::BuildCursorPages(TObj* cursor) {
    // Page i of the cursor part belongs to shape i, so a recorded shape number can be used
    // directly as a page number. The value -1 marks a shape without a picture, for which the
    // builder goes on using the previous hot spot.
    HotSpots.assign(Shapes.size(), -1);
    TKindImagePages* pages = ImagePagesOf(cursor);
    for (size_t i = 0; i < Shapes.size(); ++i) {
        const TRecCursorShape& s = Shapes[i];
        TImg img(0, 0, 32, 32); // transparent: the hidden cursor's page
        if (s.Id != 0 && !s.Pixels.empty()) {
            // Both coordinates are packed into one number, so HotY must stay below 100: 12 and 5
            // give 1205, which is taken apart again with / 100 and % 100.
            HotSpots[i] = s.HotX * 100 + s.HotY;
            for (int y = 0; y < std::min(32, s.Height); ++y)
                for (int x = 0; x < std::min(32, s.Width); ++x) img.Row(y)[x] = s.Pixels[size_t(y) * size_t(s.Width) + size_t(x)];
        }
        // The part already has page 0, so copies are needed from the second shape on. The page
        // must exist before StorePage fills it.
        if (i > 0) AppendPageCopy(cursor, int(i) - 1, nullptr, nullptr);
        if (pages) pages->StorePage(int(i), img);
    }
}

void TRecBuilder::ConvertRows(const uint8_t* rows, int first, int last, TImg& work) const {
    const int w = work.Width, stride = Format.Stride(w);
    const TChannel r(Format.RedMask), g(Format.GreenMask), b(Format.BlueMask);
    for (int y = first; y <= last; ++y) {
        // The buffer holds just the changed rows, so row first starts at offset 0, and each row
        // takes the full stride, including any padding.
        const uint8_t* s = rows + size_t(y - first) * size_t(stride);
        uint32_t* d = work.Row(y);
        switch (Format.Bits) {
        case 32:
            // The bytes come in the order blue, green, red. The fourth byte is ignored and alpha
            // set to 255.
            for (int x = 0; x < w; ++x, s += 4) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            break;
        case 24:
            for (int x = 0; x < w; ++x, s += 3) d[x] = 0xFF000000u | uint32_t(s[2]) << 16 | uint32_t(s[1]) << 8 | s[0];
            break;
        default:
            for (int x = 0; x < w; ++x, s += 2) {
                const uint32_t v = uint32_t(s[0]) | uint32_t(s[1]) << 8;
                d[x] = 0xFF000000u | r(v) << 16 | g(v) << 8 | b(v);
            }
            break;
        }
    }
}

TObj* TRecBuilder::AddMousePart() {
    std::unique_ptr<TObj> doc = MakeMouseTemplate();
    if (!doc || !doc->KindData) return nullptr;
    auto* mouse = new TObj(Image, doc.get(), true, App().IsRunning ? 1 : 0);
    doc.reset();
    mouse->Clip = true;
    // The copy under Image gets its scripts built and its initial run here; the template was
    // needed only as the source of the copy.
    ScriptEngine().BuildTree(mouse, App().IsRunning != 0);
    ScriptEngine().RebuildDependents(mouse);
    ScriptEngine().RunInitial(mouse, true);
    mouse->Settings.StepAnim = 1;
    // The setting combines size and sound: 1 is normal and silent, 2 normal with the click, 3
    // double size and silent, 4 double size with the click.
    if (Settings.MouseBhn > 2) {
        TObj::SetMagX(mouse, 2);
        TObj::SetMagY(mouse, 2);
    }
    // The silent variants lose the click sound.
    if (Settings.MouseBhn % 2 == 1 && !mouse->Children.empty()) TObj::Remove(mouse->Children.front(), -1);
    return mouse;
}

bool TRecBuilder::BuildRecordedObj(TVFile& tempData) {
    const int W = Area.Right - Area.Left, H = Area.Bottom - Area.Top;
    if (W <= 0 || H <= 0) return true;
    const size_t stride = size_t(Format.Stride(W));
    // Gives the pages already there an explicit time, with at least one entry, before single page
    // times are changed below.
    if (Image->PageTimes.empty()) Image->PageTimes.assign(std::max<size_t>(1, Image->Pages.size()), Image->Settings.PageTime);
    const int64_t total = std::max<int64_t>(1, tempData.Size());
    tempData.Seek(0);
    std::vector<uint8_t> rows;

    // The cursor part; with the cursor not shown it only lives until the end.
    CursorObj = MakeKindPart(TKindRole::Picture, Image, "Cursor");
    if (CursorObj) {
        CursorObj->Clip = true;
        CursorObj->Settings.StepAnim = 1;
        TObj::SetSize(CursorObj, 32, 32);
        if (Settings.MouseDisp > 0) {
            TObj::SetMagX(CursorObj, Settings.MouseDisp);
            TObj::SetMagY(CursorObj, Settings.MouseDisp);
        }
        BuildCursorPages(CursorObj);
    }
    MouseObj = Settings.MouseBhn > 0 ? AddMousePart() : nullptr;

    TImg work(0, 0, W, H), reference(0, 0, W, H);
    work.Fill(0xFF000000u);
    TKindImagePages* pages = ImagePagesOf(Image);

    TRecRecord rec;
    // An unreadable first record is treated as the end, so the loop stops without making a page.
    if (!ReadRecRecord(tempData, rec)) rec = TRecRecord{kRecEnd};
    const int32_t start = rec.Time;
    int32_t group = rec.Time, elapsedAtLastPage = 0;
    int w = 0;
    // imageChanged starts as true so that page 0 gets a stored picture even if the first group
    // holds nothing but cursor records.
    bool pageNeeded = false, imageChanged = true, cancelled = false;
    int lastShape = -1, lastX = -1, lastY = -1, lastButtons = -1;
    int shape = 0, x = 0, y = 0, buttons = 0, hx = 0, hy = 0;
    const bool cursorShown = Settings.MouseDisp > 0 && CursorObj;
    for (;;) {
        if (ShowProgress("", int(int64_t(tempData.GetPosition()) * 100 / total))) {
            cancelled = true;
            break;
        }
        if (rec.Code == kRecCursor) {
            shape = rec.A, x = rec.B, y = rec.C, buttons = rec.D;
            // Movement matters if the cursor or the mouse picture is visible, a button change only
            // with the mouse picture. With neither, cursor records make no pages.
            if (((cursorShown || MouseObj) && (shape != lastShape || x != lastX || y != lastY)) ||
                (MouseObj && buttons != lastButtons)) {
                lastShape = shape, lastX = x, lastY = y, lastButtons = buttons;
                pageNeeded = true;
            }
        } else if (rec.Code == kRecRows) {
            const int first = rec.A, last = rec.B;
            // A damaged record ends the reading like an unknown one.
            if (first < 0 || last < first || last >= H) break;
            const size_t bytes = size_t(last - first + 1) * stride;
            rows.resize(bytes);
            tempData.Read(rows.data(), int32_t(bytes));
            ConvertRows(rows.data(), first, last, work);
            imageChanged = pageNeeded = true;
        } else {
            break; // the end record, or a code this reader does not know
        }
        TRecRecord next;
        // A stream that breaks off gets an end record with the time of the last one read, so that
        // its group is still finished.
        if (!ReadRecRecord(tempData, next)) next = TRecRecord{kRecEnd, rec.Time};
        // Reading one record ahead shows whether the group goes on. The end record never joins a
        // group, even at the same time, or the last page would be lost.
        if (next.Code != kRecEnd && next.Time == group) {
            rec = next;
            continue;
        }
        // The group ends: its page shows until the next group's time.
        group = next.Time;
        const int32_t elapsed = next.Time - start;
        if (pageNeeded) {
            // For a changed picture the old patches are left behind, because StorePatches puts the
            // full set for the new page there itself. Otherwise every entry is kept, patches
            // included, and just the cursor or mouse changes.
            if (w > 0) AppendPageCopy(Image, w - 1, imageChanged ? CursorObj : nullptr, imageChanged ? MouseObj : nullptr);
            // A page lasts until the next group: with groups at 1000, 1100 and 1250 that each make
            // a page, page 0 gets 100 and page 1 gets 150.
            TObj::SetPageTime(Image, w, elapsed - elapsedAtLastPage);
            elapsedAtLastPage = elapsed;
            // Page w has to be the one shown before StorePatches runs, since new child parts are
            // placed on the current page.
            TObj::SetPageNo(Image, w);
            // StorePatches must come before the test of pages, because it also updates reference.
            // A true result means that reference now holds the whole picture for this page.
            if (imageChanged && StorePatches(Image, w, work, reference) && pages) pages->StorePage(w, reference);
            if (shape >= 0 && size_t(shape) < HotSpots.size() && HotSpots[size_t(shape)] != -1)
                hx = HotSpots[size_t(shape)] / 100, hy = HotSpots[size_t(shape)] % 100;
            if (CursorObj) {
                SetChildPage(CursorObj, w, shape);
                const double m = TObj::GetMagX(CursorObj), n = TObj::GetMagY(CursorObj);
                // Part positions are centres, measured from the middle of the picture with y
                // upwards. With Area.Left 100, W 800, x 300, hot spot 4 and scale 1 this gives 16
                // + (300 - 4 - 100 - 400) = -188.
                TObj::SetPosX(CursorObj, m * 32 * 0.5 + std::trunc(x - m * hx - Area.Left - W / 2));
                TObj::SetPosY(CursorObj, std::trunc(H / 2 - (y - n * hy - Area.Top)) - n * 32 * 0.5);
            }
            bool extra = false;
            if (MouseObj) {
                const int count = std::max(1, TObj::PageCount(MouseObj));
                // The button bits serve as the page number, as the template has one page for each
                // combination from 0 to 3. Larger values are cut to the last page.
                const int target = std::min(buttons, count - 1);
                if (int(MouseObj->PagePos) != target) {
                    if (w == 0)
                        SetChildPage(MouseObj, w, target);
                    else
                        extra = true;
                }
                const double m = TObj::GetMagX(MouseObj), n = TObj::GetMagY(MouseObj);
                // The mouse picture has no hot spot: its top left corner lies on the pointer
                // position.
                TObj::SetPosX(MouseObj, m * MouseObj->Width * 0.5 + (x - Area.Left - W / 2));
                TObj::SetPosY(MouseObj, (H / 2 - (y - Area.Top)) - n * MouseObj->Height * 0.5);
                // The new position shows for 0 ms with the old buttons, then with the new ones.
                if (extra) {
                    // The page's time moves to the extra page, so the total playing time does not
                    // change.
                    const int keep = TObj::GetPageTime(Image, w);
                    TObj::SetPageTime(Image, w, 0);
                    ++w;
                    AppendPageCopy(Image, w - 1, nullptr, nullptr);
                    TObj::SetPageNo(Image, w);
                    TObj::SetPageTime(Image, w, keep);
                    SetChildPage(MouseObj, w, target);
                }
            }
            ++w;
            pageNeeded = false;
            imageChanged = false;
        }
        rec = next;
    }
    // This part also runs after a cancel. The pages made so far stay in Image, and the false
    // result leaves it to the caller what becomes of them.
    if (CursorObj) {
        if (cursorShown) {
            TObj::SetPosZ(CursorObj, -2, kTopLayer);
        } else {
            TObj::Remove(CursorObj, -1);
            CursorObj = nullptr;
        }
    }
    if (MouseObj) TObj::SetPosZ(MouseObj, -2, kTopLayer);
    return !cancelled;
}

// Returns true if the caller has to store reference as the whole picture of page w. On false,
// reference is unchanged, so patches are measured against the last whole picture and not against
// the page before.
bool TRecBuilder::StorePatches(TObj* image, int w, const TImg& current, TImg& reference) {
    const int W = current.Width, H = current.Height;
    if (W > 4096 || H > 4096 || w == 0) {
        PatchCounter = 0;
        reference = current;
        return true;
    }
    // Bands of changed rows; a band that starts no more than 16 rows after the one before it
    // ends joins it.
    struct TBand {
        int Top, Bottom, Left = 0, Right = 0;
    };
    std::vector<TBand> bands;
    for (int y = 0; y < H;) {
        if (RowsEqual(current, reference, y)) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < H && !RowsEqual(current, reference, y)) ++y;
        if (!bands.empty() && bands.back().Bottom >= top - 16)
            bands.back().Bottom = y;
        else
            bands.push_back({top, y});
    }
    // No band has more than 48 rows: longer ones give bands of 32 rows and the rest.
    std::vector<TBand> split;
    // A band of 100 rows becomes 32, 32 and 36. The remainder has at least 17 rows, so no thin
    // strips arise.
    for (TBand b : bands) {
        while (b.Bottom - b.Top > 48) {
            split.push_back({b.Top, b.Top + 32});
            b.Top += 32;
        }
        split.push_back(b);
    }
    int64_t changed = 0;
    for (TBand& b : split) {
        auto columnDiffers = [&](int x) {
            for (int y = b.Top; y < b.Bottom; ++y)
                if (current.Row(y)[x] != reference.Row(y)[x]) return true;
            return false;
        };
        // The band is narrowed to its changed columns from both sides. If no column differs, Left
        // and Right both end at W, and the empty band is skipped below.
        b.Left = 0;
        while (b.Left < W && !columnDiffers(b.Left)) ++b.Left;
        b.Right = W;
        while (b.Right > b.Left && !columnDiffers(b.Right - 1)) --b.Right;
        changed += int64_t(b.Bottom - b.Top) * (b.Right - b.Left);
    }
    // From half of the picture area on, one whole picture replaces the patches: at 800x600 that is
    // 240000 pixels.
    if (changed >= int64_t(W) * H / 2) {
        reference = current;
        return true;
    }
    if (w >= TObj::PageCount(image)) return false;
    TPage& page = image->Pages[size_t(w)];
    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
    std::vector<TObj*> used;
    for (const TBand& b : split) {
        if (b.Right <= b.Left) continue;
        // One unchanged pixel is added on each side where the picture allows it.
        const int o = std::max(0, b.Top - 1), t = std::min(H, b.Bottom + 1);
        const int u = std::max(0, b.Left - 1), v = std::min(W, b.Right + 1);
        // Sizes are rounded up to even numbers of at least 16, which keeps the centre on a whole
        // pixel. Changed columns 100 to 120 widen to 99 up to 122, which is 23 wide and becomes
        // 24.
        const int q = std::max(16, (v - u + 1) & ~1), j = std::max(16, (t - o + 1) & ~1);
        TImg patch(0, 0, q, j);
        // A patch raised to its minimum size can reach past the right or bottom edge. The copy
        // stops at the edge and the rest of the patch stays transparent.
        for (int yy = 0; yy < std::min(j, H - o); ++yy)
            std::memcpy(patch.Row(yy), current.Row(o + yy) + u, size_t(std::min(q, W - u)) * 4);
        // With W 800, u 99 and q 24, px is 12 + 99 - 400 = -289. Whole numbers also let the search
        // below compare positions exactly.
        const double px = q / 2 + u - W / 2, py = H / 2 - o - j / 2;
        // A patch already stored at that place with the same pixels is shared.
        TObj* part = nullptr;
        int differing = 0;
        // Goes from the newest child back and gives up after three patches of the same place and
        // size with other pixels, which limits the costly comparisons. Parts already used on this
        // page are passed over, so none gets two entries on it.
        for (auto it = image->Children.rbegin(); it != image->Children.rend() && differing < 3; ++it) {
            TObj* c = *it;
            if (c == CursorObj || c == MouseObj || std::find(used.begin(), used.end(), c) != used.end()) continue;
            TKindImagePages* cp = ImagePagesOf(c);
            if (!cp || c->Width != q || c->Height != j || c->PosX != px || c->PosY != py) continue;
            if (cp->PageEquals(0, &patch)) {
                part = c;
                // A shared part has no entry on page w yet, so one is added by hand; a newly made
                // part gets its entry from being created on the shown page.
                auto e = std::make_unique<TPageEntry>();
                e->Child = c, e->PosX = px, e->PosY = py;
                page.Entries->push_back(std::move(e));
                break;
            }
            ++differing;
        }
        if (!part) {
            part = MakeKindPart(TKindRole::Picture, image, "Image_" + std::to_string(PatchCounter));
            if (!part) continue;
            TObj::SetSize(part, q, j);
            if (TKindImagePages* pp = ImagePagesOf(part)) pp->StorePage(0, patch);
            ++PatchCounter;
        }
        TObj::SetPosX(part, px);
        TObj::SetPosY(part, py);
        used.push_back(part);
    }
    return false;
}

void FinishRecordedObj(TObj* image, TVFile* recSound, const TWaveFormat& format) {
    TObj::SetPageNo(image, 0);
    TObj::SetAnimCount(image, 1);
    // Only a recording of several pages is set up to be played by a click; a single page stays a
    // plain picture.
    if (TObj::PageCount(image) > 1) {
        image->Settings.SetMouseMode(3);
        image->Memo = kRecordedMemo;
    }
    if (!recSound) return;
    // An extra first page, so that the sound starts with the second.
    TPageEntryList entries;
    if (const TPageEntryList* list = TObj::PageList(image, 0))
        for (const auto& e : *list)
            if (e) entries.push_back(std::make_unique<TPageEntry>(*e));
    if (TKindImagePages* pages = ImagePagesOf(image)) pages->InsertPage(0, 1);
    if (image->PageTimes.empty()) image->PageTimes.assign(image->Pages.size(), image->Settings.PageTime);
    // The extra page repeats the first page's entries and lasts 0 ms, so the copy adds nothing to
    // the playing time.
    TObj::InsertPage(image, 0, "", &entries, 0, TObj::GetEffectWord(image, 0), false);
    // The sound part is created while page 1 is shown, which places it there and not on the extra
    // page.
    TObj::SetPageNo(image, 1);
    if (TObj* sound = MakeKindPart(TKindRole::Sound, image, "Sound")) {
        TObj::SetSize(sound, 32, 32);
        sound->Local = true;
        StoreSound(sound, format, recSound);
        TObj::SetPageNo(sound, 1.0);
        TObj::SetPosY(sound, 0);
    }
    // The samples have been encoded into the part by now, so the raw recording can be emptied.
    recSound->Clear();
    TObj::SetPageNo(image, 0);
}

namespace {

// One mouse picture, 32 x 48: the body, and the buttons (bit 0 left, 1 right) pressed in red.
TImg DrawMouse(int buttons) {
    TImg img(0, 0, 32, 48);
    const uint32_t edge = 0xFF303030u, body = 0xFFF4F4F4u, pressed = 0xFFE03030u, cable = 0xFF606060u;
    img.FillRect(TRect{15, 0, 17, 8}, cable);
    img.FillEllipse(2, 6, 30, 47, edge);
    img.FillEllipse(4, 8, 28, 45, body);
    // The buttons fill the top of the body, split in the middle.
    for (int y = 8; y < 24; ++y)
        for (int x = 4; x < 28; ++x) {
            // Just body pixels are recoloured, which keeps the outline intact. Columns 15 and 16
            // and row 23 become the lines around the two buttons.
            if (img.Row(y)[x] != body) continue;
            const bool left = x < 15, right = x > 16;
            if ((left && (buttons & 1)) || (right && (buttons & 2))) img.Row(y)[x] = pressed;
            if (x == 15 || x == 16 || y == 23) img.Row(y)[x] = edge;
        }
    return img;
}

} // namespace

std::unique_ptr<TObj> MakeMouseTemplate() {
    TObj* root = MakeKindPart(TKindRole::Picture, nullptr, "ﾏｳｽ（音入り）");
    if (!root) return nullptr;
    // From here doc owns root, so the early return below frees it.
    std::unique_ptr<TObj> doc(root);
    TObj::SetSize(root, 32, 48);
    TKindImagePages* pages = ImagePagesOf(root);
    if (!pages) return nullptr;
    for (int p = 0; p < 4; ++p) {
        if (p > 0) TRecBuilder::AppendPageCopy(root, p - 1, nullptr, nullptr);
        // The page number doubles as the button bits: page 1 has the left button pressed, page 2
        // the right and page 3 both.
        TImg img = DrawMouse(p == 0 ? 0 : p);
        pages->StorePage(p, img);
    }
    root->Settings.StepAnim = 1;
    // The click: 40 ms of a fading tick at 11,025 Hz, 8 bits, on the pages with a button down.
    TObj::SetPageNo(root, 1);
    if (TObj* click = MakeKindPart(TKindRole::Sound, root, "Sound")) {
        click->Local = true;
        const TWaveFormat format = TWaveFormat::Pcm(11025, 1, 8);
        TVFile raw(ContainerOf(root), "*MouseClick");
        raw.Clear();
        std::vector<uint8_t> samples(441);
        // The fixed seed makes the noise, and with it the click, the same on every run. The
        // unsigned arithmetic wraps on overflow, which the generator relies on.
        uint32_t seed = 12345;
        for (size_t i = 0; i < samples.size(); ++i) {
            seed = seed * 1103515245u + 12345u;
            const double fade = 1.0 - double(i) / double(samples.size());
            const int noise = int((seed >> 16) & 255) - 128;
            // 8-bit samples rest at 128. The squared fade leaves about a quarter of the loudness
            // halfway through.
            samples[i] = uint8_t(std::clamp(128 + int(noise * fade * fade), 0, 255));
        }
        raw.Write(samples.data(), int32_t(samples.size()));
        StoreSound(click, format, &raw);
        raw.Clear();
        // The click was created on page 1; copying its entry to pages 2 and 3 makes it sound there
        // too, while page 0 without buttons stays silent. The check for an existing entry prevents
        // doubles.
        if (const TPageEntry* e = TObj::FindPageEntry(click, 1))
            for (int p = 2; p < 4; ++p)
                if (TObj::FindPageEntry(click, p) == nullptr) {
                    TPage& page = root->Pages[size_t(p)];
                    if (!page.Entries) page.Entries = std::make_unique<TPageEntryList>();
                    page.Entries->push_back(std::make_unique<TPageEntry>(*e));
                }
    }
    // Goes back to the page without pressed buttons, so the template is handed over in its resting
    // state.
    TObj::SetPageNo(root, 0);
    return doc;
}
