// libjpeg-turbo driven directly. Errors leave through longjmp to the frame that set them up;
// those frames hold only trivially destructible locals, and buffers live in the callers.
#include "imaging/Jpeg.h"

#include <cstdio>
#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
// GCC 12 reads the deliberately undefined start values inside its AVX-512 helpers as
// uninitialised ones and warns in the optimised build; the warning is about its own header.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace {

struct ErrorMgr {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorMgr*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr) {}

struct ProgressMgr {
    jpeg_progress_mgr pub;
    void (*cb)();
};

void OnProgress(j_common_ptr cinfo) {
    auto* p = reinterpret_cast<ProgressMgr*>(cinfo->progress);
    if (p->cb) p->cb();
}

// Destination that writes the coded data straight into a byte vector after its first `start`
// bytes, growing it by doubling (no separate buffer to copy out at the end).
struct VectorDest {
    jpeg_destination_mgr pub;
    std::vector<uint8_t>* out;
    size_t start;
};

void InitVectorDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    d->pub.next_output_byte = d->out->data() + d->start;
    d->pub.free_in_buffer = d->out->size() - d->start;
}

boolean GrowVectorDest(j_compress_ptr cinfo) {
    // Called when the whole vector is full.
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    const size_t used = d->out->size();
    d->out->resize(used * 2);
    d->pub.next_output_byte = d->out->data() + used;
    d->pub.free_in_buffer = d->out->size() - used;
    return TRUE;
}

void TermVectorDest(j_compress_ptr cinfo) {
    auto* d = reinterpret_cast<VectorDest*>(cinfo->dest);
    d->out->resize(d->out->size() - d->pub.free_in_buffer);
}

// Encoder core, appending to dest->out. `row` is scratch for images that need an extra black
// column.
bool EncodeCore(const uint32_t* pixels, int w, int h, size_t stride, int quality, uint32_t* row, VectorDest* dest) {
    jpeg_compress_struct cinfo;
    ErrorMgr err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.output_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest->pub.init_destination = InitVectorDest;
    dest->pub.empty_output_buffer = GrowVectorDest;
    dest->pub.term_destination = TermVectorDest;
    cinfo.dest = &dest->pub;
    const int ew = w < 2 ? 2 : w, eh = h < 2 ? 2 : h;
    cinfo.image_width = JDIMENSION(ew);
    cinfo.image_height = JDIMENSION(eh);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.smoothing_factor = 0;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        JSAMPROW rp;
        if (w >= 2 && y < h) {
            rp = reinterpret_cast<JSAMPROW>(const_cast<uint32_t*>(pixels + size_t(y) * stride));
        } else {
            std::memset(row, 0, size_t(ew) * 4);
            if (y < h) std::memcpy(row, pixels + size_t(y) * stride, size_t(w) * 4);
            rp = reinterpret_cast<JSAMPROW>(row);
        }
        jpeg_write_scanlines(&cinfo, &rp, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

struct DecodeOut {
    std::vector<uint32_t>* pixels;
    int64_t maxPixels;
    int needW, needH;           // the top-left region wanted; 0 for the whole image
    std::vector<uint32_t>* row; // scratch row of a region's decoding
    int w, h;                   // the image's size
    uint32_t* into = nullptr;   // a region's rows go here (stride words apart) instead of pixels
    size_t stride = 0;
    const uint8_t* alpha = nullptr; // the alpha bytes of a region's rows (needW a row), or none
};

// Sets the alpha of a decoded row while it is still in the cache.
void PutAlphaPlain(uint32_t* row, const uint8_t* alpha, int n) {
    for (int k = 0; k < n; ++k) row[k] = uint32_t(alpha[k]) << 24 | (row[k] & 0x00FFFFFFu);
}

#if defined(__x86_64__)
// The same writing only the alpha bytes, sixteen pixels a store (the colours are not read).
__attribute__((target("avx512f,avx512bw"))) void PutAlphaWide(uint32_t* row, const uint8_t* alpha, int n) {
    const __mmask64 alphaBytes = 0x8888888888888888ull;
    int k = 0;
    for (; k + 16 <= n; k += 16) {
        const __m512i a = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(alpha + k)));
        _mm512_mask_storeu_epi8(row + k, alphaBytes, _mm512_slli_epi32(a, 24));
    }
    PutAlphaPlain(row + k, alpha + k, n - k);
}
#endif

void PutAlpha(uint32_t* row, const uint8_t* alpha, int n) {
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
    if (wide) return PutAlphaWide(row, alpha, n);
#endif
    PutAlphaPlain(row, alpha, n);
}

bool Resize(DecodeOut& o, int w, int h) {
    if (w <= 0 || h <= 0 || int64_t(w) * h > o.maxPixels) return false;
    // Every row is written by the decoder (or the data is refused), so a reused buffer of the
    // right size needs no clearing.
    o.pixels->resize(size_t(w) * size_t(h));
    o.w = w;
    o.h = h;
    return true;
}

// Memory the decoder may take for a region of the given pixels: a multi-scan image keeps the
// coefficients of the whole image (up to 6 bytes a pixel), so that data claiming an image far
// larger than the region is refused instead of being buffered.
long RegionMemoryLimit(int64_t pixels) { return long(std::min<int64_t>(pixels * 8 + (16 << 20), LONG_MAX / 2)); }

bool DecodeCore(const uint8_t* data, size_t size, bool fast, void (*progress)(), DecodeOut* out) {
    jpeg_decompress_struct cinfo;
    ErrorMgr err;
    ProgressMgr prog;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.output_message = OnMessage;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    prog.pub.progress_monitor = OnProgress;
    prog.cb = progress;
    cinfo.progress = &prog.pub;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.out_color_space = JCS_EXT_BGRA;
    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.dct_method = fast ? JDCT_IFAST : JDCT_ISLOW;
    cinfo.do_fancy_upsampling = fast ? FALSE : TRUE;
    cinfo.do_block_smoothing = FALSE;
    jpeg_calc_output_dimensions(&cinfo);
    const bool region = out->needW > 0 && out->needH > 0;
    if (region) {
        // Only the region is decoded and kept: the rows below it are never read, and each row
        // passes through a scratch row of the image's width.
        const int w = int(cinfo.output_width), h = int(cinfo.output_height);
        if (w < out->needW || h < out->needH || (!out->into && !Resize(*out, out->needW, out->needH))) {
            jpeg_destroy_decompress(&cinfo);
            return false;
        }
        out->w = w;
        out->h = h;
        uint32_t* dst = out->into ? out->into : out->pixels->data();
        const size_t stride = out->into ? out->stride : size_t(out->needW);
        cinfo.mem->max_memory_to_use = RegionMemoryLimit(int64_t(out->needW) * out->needH);
        // Rows as wide as the region are decoded in place; wider ones through a scratch row.
        const bool direct = w == out->needW;
        std::vector<uint32_t>& row = *out->row;
        if (!direct) row.assign(size_t(w), 0xFF000000u);
        jpeg_start_decompress(&cinfo);
        for (int y = 0; y < out->needH; ++y) {
            uint32_t* target = dst + size_t(y) * stride;
            JSAMPROW rp = reinterpret_cast<JSAMPROW>(direct ? target : row.data());
            // No row (cannot happen with data in memory): black.
            if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) std::fill(target, target + out->needW, 0xFF000000u);
            else if (!direct) std::memcpy(target, row.data(), size_t(out->needW) * sizeof(uint32_t));
            if (out->alpha) PutAlpha(target, out->alpha + size_t(y) * size_t(out->needW), out->needW);
        }
        jpeg_abort_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    if (!Resize(*out, int(cinfo.output_width), int(cinfo.output_height))) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rp = reinterpret_cast<JSAMPROW>(out->pixels->data() + size_t(cinfo.output_scanline) * size_t(out->w));
        if (jpeg_read_scanlines(&cinfo, &rp, 1) != 1) {
            // No more rows (cannot happen with data in memory): the rest is black.
            const size_t done = size_t(cinfo.output_scanline) * size_t(out->w);
            std::fill(out->pixels->begin() + std::ptrdiff_t(done), out->pixels->end(), 0xFF000000u);
            jpeg_destroy_decompress(&cinfo);
            return true;
        }
    }
    // Truncated data leaves the missing rows grey-filled by the decoder; that is still an image.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool JpegEncode(const uint32_t* pixels, int w, int h, size_t stride, int quality, std::vector<uint8_t>& out) {
    out.clear();
    return JpegEncodeAppend(pixels, w, h, stride, quality, out);
}

bool JpegEncodeAppend(const uint32_t* pixels, int w, int h, size_t stride, int quality, std::vector<uint8_t>& out) {
    const size_t start = out.size();
    if (!pixels || w <= 0 || h <= 0) return false;
    if (quality < 1) quality = 1;
    if (quality > 100) quality = 100;
    std::vector<uint32_t> row(size_t(w < 2 ? 2 : w));
    // A first guess of a quarter byte a pixel; the vector doubles when that is not enough.
    out.resize(start + std::max<size_t>(65536, size_t(w) * size_t(h) / 4));
    VectorDest dest{};
    dest.out = &out;
    dest.start = start;
    const bool ok = EncodeCore(pixels, w, h, stride, quality, row.data(), &dest);
    if (!ok) out.resize(start);
    return ok && out.size() > start;
}

bool JpegDecode(const uint8_t* data, size_t size, bool fast, int64_t maxPixels, void (*progress)(),
                std::vector<uint32_t>& pixels, int& w, int& h) {
    w = h = 0;
    if (!data || size < 4) {
        pixels.clear();
        return false;
    }
    DecodeOut out{&pixels, maxPixels, 0, 0, nullptr, 0, 0};
    if (!DecodeCore(data, size, fast, progress, &out)) {
        pixels.clear();
        return false;
    }
    w = out.w;
    h = out.h;
    return true;
}

bool JpegDecodeInto(const uint8_t* data, size_t size, bool fast, int needW, int needH, void (*progress)(),
                    uint32_t* dest, size_t stride, const uint8_t* alpha, int& w, int& h) {
    w = h = 0;
    if (!data || size < 4 || needW <= 0 || needH <= 0 || !dest || stride < size_t(needW)) return false;
    std::vector<uint32_t> row;
    DecodeOut out{nullptr, int64_t(needW) * needH, needW, needH, &row, 0, 0, dest, stride, alpha};
    if (!DecodeCore(data, size, fast, progress, &out)) return false;
    w = out.w;
    h = out.h;
    return true;
}

bool JpegDecodeRegion(const uint8_t* data, size_t size, bool fast, int needW, int needH, void (*progress)(),
                      std::vector<uint32_t>& pixels, int& w, int& h) {
    w = h = 0;
    if (!data || size < 4 || needW <= 0 || needH <= 0) {
        pixels.clear();
        return false;
    }
    std::vector<uint32_t> row;
    DecodeOut out{&pixels, int64_t(needW) * needH, needW, needH, &row, 0, 0};
    if (!DecodeCore(data, size, fast, progress, &out)) {
        pixels.clear();
        return false;
    }
    w = out.w;
    h = out.h;
    return true;
}
