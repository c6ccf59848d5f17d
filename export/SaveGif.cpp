// The GIF writer and the GIF export of a part.
#include "export/SaveGif.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "export/CompressColor.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "model/SafeWrite.h"
#include "model/VFile.h"

namespace fs = std::filesystem;

namespace {

bool PutExtension(GifFileType* gif, int code, const std::vector<GifByteType>& bytes) {
    return EGifPutExtension(gif, code, int(bytes.size()), bytes.data()) == GIF_OK;
}

bool WriteFrames(GifFileType* gif, int w, int h, const uint8_t* palette, int colours,
                 const std::vector<TGifFrame>& frames, int loop) {
    // The table size is the smallest power of two that holds the colours, as giflib requires: 5
    // colours give 3 bits and 8 entries. The lower bound of 2 keeps at least one bit.
    int bits = 1;
    while ((1 << bits) < std::max(colours, 2)) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    if (!map) return false;
    // Entries past the used colours are set to black, so palette is never read beyond colours * 3
    // bytes.
    for (int i = 0; i < (1 << bits); ++i) {
        const bool used = i < colours;
        map->Colors[i].Red = used ? palette[i * 3] : 0;
        map->Colors[i].Green = used ? palette[i * 3 + 1] : 0;
        map->Colors[i].Blue = used ? palette[i * 3 + 2] : 0;
    }
    // The loop and graphics control extensions belong to GIF89a, so the version is set before the
    // screen descriptor writes the header.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, w, h, bits, 0, map) == GIF_OK;
    // giflib has taken its own copy of the map by now, so ours is released whether or not the call
    // succeeded.
    GifFreeMapObject(map);
    if (ok && frames.size() > 1) {
        // The loop extension: "NETSCAPE2.0", then sub-block 1 with the repeat count.
        const char* id = "NETSCAPE2.0";
        ok = EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif, 11, id) == GIF_OK;
        // The count goes out low byte first, and only its low 16 bits are kept: 300 becomes 44, 1.
        const GifByteType sub[3] = {1, GifByteType(loop & 0xFF), GifByteType(loop >> 8 & 0xFF)};
        ok = ok && EGifPutExtensionBlock(gif, 3, sub) == GIF_OK && EGifPutExtensionTrailer(gif) == GIF_OK;
    }
    for (const TGifFrame& f : frames) {
        if (!ok) break;
        GraphicsControlBlock gcb;
        gcb.DisposalMode = f.Disposal;
        gcb.UserInputFlag = false;
        // GIF delays count hundredths of a second, so milliseconds are rounded to the nearest: 33
        // gives 3, 35 gives 4, and anything under 5 gives 0.
        gcb.DelayTime = (f.DelayMs + 5) / 10;
        gcb.TransparentColor = f.Transparent ? 0 : NO_TRANSPARENT_COLOR;
        GifByteType ext[4];
        EGifGCBToExtension(&gcb, ext);
        // The control block applies to the next image, so it has to precede that image's
        // descriptor.
        ok = PutExtension(gif, GRAPHICS_EXT_FUNC_CODE, std::vector<GifByteType>(ext, ext + 4)) &&
             EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, false, nullptr) == GIF_OK;
        // Indices must hold Width * Height entries in row order without padding. The first row
        // that fails ends the writing.
        for (int y = 0; ok && y < f.Height; ++y)
            ok = EGifPutLine(gif, const_cast<GifPixelType*>(f.Indices.data() + size_t(y) * size_t(f.Width)), f.Width) ==
                 GIF_OK;
    }
    return ok;
}

// A pixel of a that differs from b: exactly one of them transparent, or both visible with
// another colour.
inline bool Differs(uint32_t a, uint32_t b) {
    const bool ta = (a >> 24) == 0, tb = (b >> 24) == 0;
    if (ta != tb) return true;
    return !ta && ((a ^ b) & 0xFFFFFFu) != 0;
}

// Both images must have the same size, because the pixel count is taken from a alone.
bool ImagesDiffer(const TImg& a, const TImg& b) {
    const size_t n = size_t(a.Width) * size_t(a.Height);
    for (size_t i = 0; i < n; ++i)
        if (Differs(a.Pixels[i], b.Pixels[i])) return true;
    return false;
}

void RenderFrame(TObj* part, TImg& img, const TGifOptions& o) {
    // The fill wipes the previous frame. In transparent mode it leaves alpha 0 wherever the part
    // draws nothing, which is what the comparisons and the crop test for.
    img.Fill(o.Transparent ? 0u : 0xFF000000u | (o.BackColor & 0xFFFFFFu));
    TObj::Draw(part, part, &img, -1, double(img.Width) / part->Width, double(img.Height) / part->Height, true);
}

// The streams the frames wait in between the passes: scratch streams (never saved).
std::string FrameStreamName(TObj* root, int n) {
    return root->Name + "_SaveGIFData*" + std::to_string(n);
}

} // namespace

int GifTotalTime(TObj* part) {
    const int pages = TObj::PageCount(part);
    int64_t total = 0;
    if (!part->PageTimes.empty())
        for (int p = 0; p < pages; ++p) total += TObj::GetPageTime(part, p);
    else
        total = int64_t(pages) * part->Settings.PageTime;
    // In this mode the sum is doubled and the last page is taken out twice: pages of 100, 200 and
    // 300 give 1200 - 600 = 600. A single page is only doubled.
    if (part->Settings.AnimMode == 2) {
        total *= 2;
        if (pages > 1) total -= 2 * int64_t(TObj::GetPageTime(part, pages - 1));
    }
    return int(std::clamp<int64_t>(total, 0, INT32_MAX));
}

bool WriteGifFile(const std::string& path, int w, int h, const uint8_t* palette, int colours,
                  const std::vector<TGifFrame>& frames, int loop) {
    // GIF stores its dimensions in 16 bits, hence the upper limit.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535 || frames.empty()) return false;
    // Written beside the target through a descriptor of a file made with the user's umask.
    return WriteFileReplacing(path, [&](int fd, const std::string&) {
        // EGifCloseFile closes the descriptor it was given, so giflib gets a duplicate and fd
        // stays open for the code that called this function.
        const int own = dup(fd);
        if (own < 0) return false;
        int error = 0;
        GifFileType* gif = EGifOpenFileHandle(own, &error);
        if (!gif) {
            close(own);
            return false;
        }
        const bool ok = WriteFrames(gif, w, h, palette, colours, frames, loop);
        // Closing runs even after a failed write, since it frees the GIF state. Its result counts
        // because it also writes the trailer.
        const bool closed = EGifCloseFile(gif, &error) == GIF_OK;
        return ok && closed;
    });
}

// Works in two passes, because one palette serves all frames and needs their colours first. The
// first pass samples the run into scratch streams, the second reduces each stored image to palette
// indices and crops it. False means failure or cancelling; cancelled is only ever set here, so it
// must come in false.
bool SaveAnimatedGif(TObj* part, const std::string& fileName, bool animated, int w, int h, const TGifOptions& o,
                     bool& cancelled) {
    if (!part || w <= 0 || h <= 0 || part->Width <= 0 || part->Height <= 0) return false;
    TObj* root = part->Root ? part->Root : part;
    TPFile* store = root->Container;
    if (!store) return false;
    SimState().SuppressMediaPlayback = 1;
    const int fps = std::clamp(o.Fps, 1, 100);
    TImg current(w, h), previous(w, h);
    if (current.IsEmpty() || previous.IsEmpty()) return false;
    TCompressColorF quantiser;
    // The sample time of each kept frame, later followed by one end time, so that frame i lasts
    // starts[i + 1] - starts[i].
    std::vector<int> starts;
    int kept = 0;
    const int total = GifTotalTime(part);
    TRunEngineServices& run = SimMain();
    auto dropFrames = [&] {
        for (int n = 0; n <= kept; ++n)
            if (store->HasStream(FrameStreamName(root, n))) TVFile(store, FrameStreamName(root, n)).Clear();
        store->DropEmptyStreams();
    };

    if (animated) TObj::SetPageNo(part, 0);
    run.SaveRunState(part, true);
    quantiser.BeginHistogram();
    // First pass: sample the run, keep the samples that changed, count their colours.
    for (int t = 0; t < total || kept == 0;) {
        bool fresh = kept == 0;
        if (kept == 0 || (part->ChangeFlags & 0x40)) {
            // Cleared before drawing, so that a change raised afterwards is noticed at a later
            // sample.
            part->ChangeFlags = uint8_t(part->ChangeFlags & ~0x40);
            RenderFrame(part, current, o);
            // The flag alone does not make a new frame. If the pixels match the last kept frame,
            // that frame simply lasts longer.
            if (kept > 0) fresh = ImagesDiffer(current, previous);
        }
        if (fresh) {
            std::copy_n(current.Pixels, size_t(w) * size_t(h), previous.Pixels);
            quantiser.CountColors(w, h, current.Pixels);
            if (kept >= 999) {
                // The frame limit is what the dialog's caption says: 999 frames.
                ShowWarningBox("保存ﾌﾚｰﾑ数が999を超えるため、そこまでの保存にしました。");
                break;
            }
            TVFile stream(store, FrameStreamName(root, kept));
            stream.Clear();
            current.SaveToVFile(stream);
            starts.push_back(t);
            ++kept;
        }
        ProcessMessagesGuarded();
        if (ShowProgress("画像変換中（色数計算中） ", total > 0 ? int(int64_t(t) * 90 / total) : 0)) cancelled = true;
        if (cancelled) break;
        if (!animated || total <= 0) break;
        // Whole milliseconds: 30 fps steps by 33. The limit of 100 fps keeps the step at 10 or
        // more, so the rounding down to tens below (33 to 30, 66 to 60) still moves forward.
        t += 1000 / fps;
        if (t >= total) break;
        run.StepToTime(t / 10 * 10);
    }
    run.RestoreRunState(false);
    // The end time lies at least 10 ms after the last start, so the last frame never gets a zero
    // delay.
    starts.push_back(std::max(total, starts.empty() ? 0 : starts.back() + 10));
    uint8_t palette[768];
    const bool transparent = o.Transparent;
    quantiser.BuildPalette(palette, transparent);

    std::vector<TGifFrame> frames;
    int colours = 0;
    if (!cancelled) {
        TObj::SetPageNo(part, 0);
        if (animated) run.SaveRunState(part, false);
        std::vector<uint8_t> indices(size_t(w) * size_t(h));
        for (int i = 0; i < kept; ++i) {
            {
                TVFile stream(store, FrameStreamName(root, i));
                current.ReloadFromVFile(stream, current.Rect);
                stream.Clear();
            }
            int left = 0, top = 0, right = w - 1, bottom = h - 1;
            // The first frame always covers the whole picture. Later ones shrink to a box: around
            // all visible pixels when transparent, since the earlier frame is erased, otherwise
            // around the pixels that differ from the frame before, which stays in place.
            if (i > 0 && !o.FullFrames) {
                int l = w, tp = h, r = -1, b = -1;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const uint32_t p = current.At(x, y);
                        const bool hit = transparent ? (p >> 24) != 0 : Differs(p, previous.At(x, y));
                        if (!hit) continue;
                        l = std::min(l, x), r = std::max(r, x), tp = std::min(tp, y), b = std::max(b, y);
                    }
                // Without a hit r is still -1 and the full picture is kept, so a frame is never
                // empty.
                if (r >= 0) left = l, top = tp, right = r, bottom = b;
            }
            // The width is rounded up to a multiple of 4: columns 10 to 14 give 5, then 8.
            int fw = (right - left + 1 + 3) / 4 * 4;
            const int fh = bottom - top + 1;
            // A box that reaches the right edge becomes full width, which keeps the row copies
            // inside the picture: with w = 100, left 96 and width 4 turn into 0 and 100.
            if (left + fw >= w) left = 0, fw = w;
            std::copy_n(current.Pixels, size_t(w) * size_t(h), previous.Pixels);
            colours = quantiser.MapImage(w, h, current.Pixels, indices.data(), palette, transparent);
            TGifFrame f;
            f.Left = left;
            f.Top = top;
            f.Width = fw;
            f.Height = fh;
            f.DelayMs = starts[size_t(i) + 1] - starts[size_t(i)];
            f.Transparent = transparent;
            // 2 clears the frame's area before the next one, 1 leaves it as the base for the next
            // box.
            f.Disposal = transparent ? 2 : 1;
            f.Indices.resize(size_t(fw) * size_t(fh));
            for (int r = 0; r < fh; ++r)
                std::copy_n(indices.begin() + ptrdiff_t((top + r) * w + left), fw, f.Indices.begin() + ptrdiff_t(r * fw));
            frames.push_back(std::move(f));
            ProcessMessagesGuarded();
            if (ShowProgress("画像変換中（色数減色中） ", total > 0 ? int(int64_t(starts[size_t(i)]) * 90 / total) : 0))
                cancelled = true;
            if (cancelled) break;
            if (animated) run.StepToTime(starts[size_t(i) + 1] / 10 * 10);
        }
    }
    quantiser.EndHistogram();
    run.RestoreRunState(true);
    // Runs before the cancel check, so the scratch streams go away on that path too.
    dropFrames();
    if (cancelled) return false;
    std::string path = fileName;
    // Only a name without any extension gets one: "a" becomes "a.gif", "a.b" stays.
    if (fs::path(path).extension().empty()) path += ".gif";
    if (!WriteGifFile(path, w, h, palette, std::max(colours, 1), frames, o.Loop)) {
        ShowErrorBox("保存できません。\n" + path);
        return false;
    }
    return true;
}
