/*
 * Decodes a GIF held in memory one frame at a time into a single picture that carries over from
 * frame to frame. OpenBytes() gives giflib a callback that reads from the byte array, so the array
 * and the position in it serve the decoder until it is closed. NextFrame() walks the records up to
 * the next image, undoes the previous frame as its disposal asks, then draws the new rows over
 * what is left. Read() repeats that and passes copies of the picture to a sink until the data ends
 * or a stop is asked for.
 */
#include "media/GifReader.h"

#include "media/MovieReader.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace {

// Hands over what is left when giflib asks for more: with 10 bytes held and At at 8, a request for
// 5 copies 2 and returns 2. At thus stays within the array.
int ReadBytes(GifFileType* gif, GifByteType* out, int n) {
    auto* r = static_cast<TGifReader*>(gif->UserData);
    const size_t left = r->Bytes.size() - r->At;
    const size_t k = std::min(left, size_t(std::max(n, 0)));
    if (k) std::memcpy(out, r->Bytes.data() + r->At, k);
    r->At += k;
    return int(k);
}

GifFileType* G(void* p) { return static_cast<GifFileType*>(p); }

} // namespace

TGifReader::TGifReader() = default;
TGifReader::~TGifReader() { Close(); }

void TGifReader::Close() {
    if (Gif) {
        int err = 0;
        DGifCloseFile(G(Gif), &err);
        Gif = nullptr;
    }
}

bool TGifReader::Open(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    // The stream was opened at its end, so tellg() gives the size; a failed call gives -1 and is
    // refused here along with empty files.
    if (size <= 0 || size > MaxFileBytes) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return OpenBytes(std::move(bytes));
}

bool TGifReader::OpenBytes(std::vector<uint8_t> bytes) {
    // The old decoder goes before the bytes it reads from are replaced.
    Close();
    Bytes = std::move(bytes);
    At = 0;
    Frames = 0;
    Loop = -1;
    Broken = false;
    LastDisposal = 0;
    int err = 0;
    // giflib reads the header inside this call, through ReadBytes, so Bytes and At must be set
    // before it. It keeps the pointer to this object as UserData, which ties the decoder to the
    // object's address.
    GifFileType* gif = DGifOpen(this, ReadBytes, &err);
    if (!gif) return false;
    Gif = gif;
    ScreenW = gif->SWidth;
    ScreenH = gif->SHeight;
    // Both limits count: 8192 x 2048 just passes the area limit, while 8192 x 8192 keeps to the
    // side limit but is refused.
    if (ScreenW <= 0 || ScreenH <= 0 || ScreenW > MaxSide || ScreenH > MaxSide ||
        int64_t(ScreenW) * ScreenH > MaxScreenPixels) {
        Close();
        ScreenW = ScreenH = 0;
        return false;
    }
    Work = TImg(ScreenW, ScreenH);
    if (Work.IsEmpty()) {
        Close();
        return false;
    }
    Work.Fill(0);
    return true;
}

int TGifReader::Percent() const {
    if (Bytes.empty()) return 100;
    // Worked out in 64 bits, since a large file's position times 100 does not fit in 32.
    return int(int64_t(At) * 100 / int64_t(Bytes.size()));
}

// The rectangle was clipped when the frame was drawn, so the fill stays inside Work. Clearing the
// method afterwards keeps it from being applied twice.
void TGifReader::Dispose() {
    if (LastDisposal == DISPOSE_BACKGROUND) {
        // Only the area of the frame goes back to the (transparent) background.
        for (int y = LastY; y < LastY + LastH; ++y)
            std::fill_n(Work.Pixels + size_t(y) * ScreenW + LastX, LastW, 0u);
    } else if (LastDisposal == DISPOSE_PREVIOUS && !Saved.IsEmpty()) {
        std::memcpy(Work.Pixels, Saved.Pixels, size_t(ScreenW) * ScreenH * 4);
    }
    LastDisposal = 0;
}

bool TGifReader::NextFrame(int& delayMs) {
    GifFileType* gif = G(Gif);
    if (!gif || Broken) return false;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, 0, NO_TRANSPARENT_COLOR, 0};
    bool haveGcb = false;
    for (;;) {
        GifRecordType type;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            Broken = true;
            return false;
        }
        if (type == TERMINATE_RECORD_TYPE) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* ext = nullptr;
            if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) {
                Broken = true;
                return false;
            }
            bool appHead = false;
            // giflib gives a block as its length in ext[0] with the data after it. Once one
            // control block has been converted, later ones before the same image are ignored.
            if (code == GRAPHICS_EXT_FUNC_CODE && ext && !haveGcb) {
                haveGcb = DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK;
            } else if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 && Loop < 0) {
                appHead = std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0;
            }
            // The remaining sub-blocks must be read up to the null before the next record can be
            // asked for. The loop count is stored low byte first: 5, 1 gives 261.
            while (ext) {
                if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
                    Broken = true;
                    return false;
                }
                if (appHead && ext && ext[0] >= 3 && ext[1] == 1) {
                    Loop = ext[2] | (ext[3] << 8);
                    appHead = false;
                }
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (Frames >= MaxFrames || DGifGetImageDesc(gif) == GIF_ERROR) {
            Broken = true;
            return false;
        }
        break;
    }
    // The giflib keeps a record of every frame read; only the one just read is used.
    const GifImageDesc& d = gif->Image;
    const int fw = d.Width, fh = d.Height;
    // Checked before Line is sized from the width. A frame may be larger than the screen; it is
    // clipped further down.
    if (fw <= 0 || fh <= 0 || fw > 65535 || fh > 65535 || int64_t(fw) * fh > MaxScreenPixels) {
        Broken = true;
        return false;
    }
    // Done only once another frame has been found, so at the end of the file Work still shows the
    // last one.
    Dispose();
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
    // Without a colour table the frame is drawn with the table of the frame before it.
    uint32_t* palette = Palette;
    if (map && map->Colors) {
        // Entries beyond the table's count become transparent, so an index without a colour still
        // reads a defined value.
        std::fill_n(palette, 256, 0u);
        const int n = std::min(map->ColorCount, 256);
        for (int k = 0; k < n; ++k)
            palette[k] = 0xFF000000u | uint32_t(map->Colors[k].Red) << 16 | uint32_t(map->Colors[k].Green) << 8 |
                         map->Colors[k].Blue;
    }
    PaletteMissing = !map || !map->Colors;
    const int transparent = gcb.TransparentColor;
    if (transparent >= 0 && transparent < 256) palette[transparent] = 0;
    // The visible part of the frame.
    const int x0 = std::max(0, int(d.Left)), y0 = std::max(0, int(d.Top));
    // On a screen 100 wide, a frame at Left 90 and 20 wide gives x0 = 90 and x1 = 100.
    const int x1 = std::min(ScreenW, d.Left + fw), y1 = std::min(ScreenH, d.Top + fh);
    // Taken after the previous disposal and before drawing: this is the state Dispose() has to
    // bring back.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) Saved = Work;
    Line.resize(size_t(fw));
    // Interlaced frames store their rows in four passes.
    Rows.clear();
    if (d.Interlace) {
        // Ten rows arrive in the order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
        static const int kPassStart[4] = {0, 4, 2, 1}, kPassStep[4] = {8, 8, 4, 2};
        for (int p = 0; p < 4; ++p)
            for (int y = kPassStart[p]; y < fh; y += kPassStep[p]) Rows.push_back(y);
    }
    for (int i = 0; i < fh; ++i) {
        // Rows off the screen are decoded too, as the compressed data can only be read in
        // sequence.
        if (DGifGetLine(gif, Line.data(), fw) == GIF_ERROR) {
            Broken = true;
            break;
        }
        int y = d.Interlace ? Rows[size_t(i)] : i;
        y += d.Top;
        if (y < y0 || y >= y1) continue;
        uint32_t* out = Work.Pixels + size_t(y) * ScreenW;
        for (int x = x0; x < x1; ++x) {
            const uint8_t index = Line[size_t(x - d.Left)];
            if (int(index) != transparent) out[x] = palette[index];
        }
    }
    ++Frames;
    LastDisposal = gcb.DisposalMode;
    LastX = x0;
    LastY = y0;
    // A frame wholly off the screen can have x1 below x0; the 0 keeps Dispose() from filling
    // anything.
    LastW = std::max(0, x1 - x0);
    LastH = std::max(0, y1 - y0);
    // GIF delays count hundredths of a second: 5 becomes 50 ms.
    delayMs = haveGcb && gcb.DelayTime > 0 ? gcb.DelayTime * 10 : 100;
    // A frame cut short by damaged data still shows what was decoded of it.
    return true;
}

double TGifReader::Read(TMovieSink& sink, const std::atomic<bool>& stop) {
    int delay = 0;
    while (!stop.load() && NextFrame(delay)) {
        sink.Position(Percent());
        // The sink gets a copy because the next frame is drawn into the same Work. The frame
        // number passed starts at 0.
        sink.Frame(TImg(Work), Frames - 1, delay, PaletteMissing);
    }
    return Percent();
}
