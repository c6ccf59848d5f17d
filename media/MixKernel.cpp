/*
 * Mixes one voice into interleaved 16-bit stereo and prepares the frame pairs that this mixing
 * reads. BuildFramePairs turns a run of source frames into pairs, and MixFramePairs then steps
 * through them with a fixed-point position. On x86-64 the AVX2 form takes eight frames at a time
 * and leaves its rest to the SSE2 form, which takes four at a time and leaves its rest to the
 * plain form; elsewhere the plain form does all the work. A run may therefore pass through all
 * three, so a change to the rounding or saturation of one has to be made in the others too.
 */
#include "media/MixKernel.h"

#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// SSE2 belongs to every x86-64 processor, so it needs no test at run time. The compilers are
// limited to GCC and Clang because the AVX2 part uses their target attribute and
// __builtin_cpu_supports.
#define PICTAVO_MIX_X86 1
#include <immintrin.h>
#endif

namespace {

// With pos 6144 the pair is 1 and f is 2048: for L0 = 100 and L1 = 200 the value is 150, and a
// volL of 2048 adds 75 to the left output. A volume of 4096 leaves the value as it is.
void MixPlain(int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step, int32_t volL, int32_t volR) {
    for (int i = 0; i < n; ++i, pos += step, out += 2) {
        const TFramePair& p = pairs[pos >> 12];
        const int32_t f = pos & 4095;
        const int32_t l = mixkernel::Interpolate(p.L0, p.L1, f);
        const int32_t r = mixkernel::Interpolate(p.R0, p.R1, f);
        // The division applies to the voice's share alone, before the sum. A volume of up to
        // 32,767 times a 16-bit value stays within 32 bits.
        out[0] = mixkernel::Saturate(out[0] + volL * l / 4096);
        out[1] = mixkernel::Saturate(out[1] + volR * r / 4096);
    }
}

#if PICTAVO_MIX_X86
// x / 4096 truncated toward 0 in each 32-bit lane.
inline __m128i Div4096(__m128i x) {
    // A bare shift rounds down, so -1 would give -1 where C++ division gives 0. The sign mask adds
    // 4095 to negative lanes only: (-1 + 4095) >> 12 is 0, and -4096 still gives -1.
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(4095));
    return _mm_srai_epi32(_mm_add_epi32(x, bias), 12);
}
inline __m128i LoadPair(const TFramePair* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Four frames a step. The weights (4096 - f, f) of each frame are laid beside its pair, so that
// one multiply-add of 16-bit lanes gives the interpolation of both channels; a value fits in 16
// bits, so a second multiply-add with (volume, 0) gives volume x value; the saturating pack to
// 16 bits is the saturation of the mix.
void MixSse2(int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step, int32_t volL, int32_t volR) {
    int i = 0;
    if (n >= 4) {
        const __m128i mask = _mm_set1_epi32(4095);
        // f lies in 0..4095, so 4096 - f lies in 1..4096 and both weights fit a signed 16-bit
        // lane.
        const __m128i one = _mm_set1_epi16(4096);
        // The volumes are narrowed to 16 bits here, which is why their range is limited. The 0
        // beside each one cancels the upper half of the 32-bit value, which holds only its sign.
        const __m128i vol = _mm_setr_epi16(int16_t(volL), 0, int16_t(volR), 0, int16_t(volL), 0, int16_t(volR), 0);
        // The four positions serve only to get the weights; the loads below use the scalar pos.
        // Both must advance by the same amount each round, or weights and pairs no longer belong
        // together.
        __m128i p = _mm_setr_epi32(pos, pos + step, pos + 2 * step, pos + 3 * step);
        const __m128i step4 = _mm_set1_epi32(4 * step);
        for (; i + 4 <= n; i += 4, pos += 4 * step, out += 8) {
            const __m128i f = _mm_and_si128(p, mask);
            const __m128i f16 = _mm_packs_epi32(f, f);                           // f0 f1 f2 f3 ..
            const __m128i gf = _mm_unpacklo_epi16(_mm_sub_epi16(one, f16), f16); // g0 f0 g1 f1 ..
            const __m128i w01 = _mm_unpacklo_epi32(gf, gf);                       // g0 f0 g0 f0 g1 f1 g1 f1
            const __m128i w23 = _mm_unpackhi_epi32(gf, gf);
            // Two pairs side by side: L0 L1 R0 R1 of frame 0, then of frame 1, in the order of the
            // weights in w01.
            const __m128i s01 =
                _mm_unpacklo_epi64(LoadPair(pairs + (pos >> 12)), LoadPair(pairs + ((pos + step) >> 12)));
            const __m128i s23 = _mm_unpacklo_epi64(LoadPair(pairs + ((pos + 2 * step) >> 12)),
                                                   LoadPair(pairs + ((pos + 3 * step) >> 12)));
            // The inner multiply-add gives left and right of two frames as 32-bit sums, and the
            // outer one applies the volumes. Each is divided on its own, because the plain form
            // truncates twice as well.
            const __m128i v01 = Div4096(_mm_madd_epi16(Div4096(_mm_madd_epi16(s01, w01)), vol));
            const __m128i v23 = Div4096(_mm_madd_epi16(Div4096(_mm_madd_epi16(s23, w23)), vol));
            const __m128i o = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out));
            // Doubling each output value puts it into the upper half of a 32-bit lane; the
            // arithmetic shift then brings it down with its sign.
            const __m128i o01 = _mm_srai_epi32(_mm_unpacklo_epi16(o, o), 16);
            const __m128i o23 = _mm_srai_epi32(_mm_unpackhi_epi16(o, o), 16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                             _mm_packs_epi32(_mm_add_epi32(o01, v01), _mm_add_epi32(o23, v23)));
            p = _mm_add_epi32(p, step4);
        }
    }
    // One to three frames are left at most; pos and out already point at the first of them.
    if (i < n) MixPlain(out, n - i, pairs, pos, step, volL, volR);
}

// The attribute lets the compiler use AVX2 in this function alone, while the rest of the file
// stays runnable on processors without it. Such functions may be called only after HasAvx2 has
// said yes.
__attribute__((target("avx2"))) inline __m256i Div4096x8(__m256i x) {
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(x, 31), _mm256_set1_epi32(4095));
    return _mm256_srai_epi32(_mm256_add_epi32(x, bias), 12);
}
__attribute__((target("avx2"))) inline long long PairBits(const TFramePair* p) {
    long long v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Eight frames a step, as the SSE2 form in each 128-bit half: the low half takes frames 0, 1,
// 2, 3 and the high half frames 4, 5, 6, 7, which is also how the output's 16 values lie.
__attribute__((target("avx2"))) void MixAvx2(int16_t* out, int n, const TFramePair* pairs, int32_t pos,
                                             int32_t step, int32_t volL, int32_t volR) {
    int i = 0;
    if (n >= 8) {
        const __m256i mask = _mm256_set1_epi32(4095);
        const __m256i one = _mm256_set1_epi16(4096);
        const int16_t l = int16_t(volL), r = int16_t(volR);
        const __m256i vol = _mm256_setr_epi16(l, 0, r, 0, l, 0, r, 0, l, 0, r, 0, l, 0, r, 0);
        __m256i p = _mm256_setr_epi32(pos, pos + step, pos + 2 * step, pos + 3 * step, pos + 4 * step,
                                      pos + 5 * step, pos + 6 * step, pos + 7 * step);
        const __m256i step8 = _mm256_set1_epi32(8 * step);
        for (; i + 8 <= n; i += 8, pos += 8 * step, out += 16) {
            const __m256i f = _mm256_and_si256(p, mask);
            const __m256i f16 = _mm256_packs_epi32(f, f);
            const __m256i gf = _mm256_unpacklo_epi16(_mm256_sub_epi16(one, f16), f16);
            const __m256i wa = _mm256_unpacklo_epi32(gf, gf); // frames 0, 1 | 4, 5
            const __m256i wb = _mm256_unpackhi_epi32(gf, gf); // frames 2, 3 | 6, 7
            // The 256-bit unpacks work within each half, so frames 4 and 5 share a register with 0
            // and 1. Loading them in plain order would pair them with the wrong weights.
            const __m256i sa = _mm256_setr_epi64x(PairBits(pairs + (pos >> 12)), PairBits(pairs + ((pos + step) >> 12)),
                                                  PairBits(pairs + ((pos + 4 * step) >> 12)),
                                                  PairBits(pairs + ((pos + 5 * step) >> 12)));
            const __m256i sb = _mm256_setr_epi64x(PairBits(pairs + ((pos + 2 * step) >> 12)),
                                                  PairBits(pairs + ((pos + 3 * step) >> 12)),
                                                  PairBits(pairs + ((pos + 6 * step) >> 12)),
                                                  PairBits(pairs + ((pos + 7 * step) >> 12)));
            const __m256i va = Div4096x8(_mm256_madd_epi16(Div4096x8(_mm256_madd_epi16(sa, wa)), vol));
            const __m256i vb = Div4096x8(_mm256_madd_epi16(Div4096x8(_mm256_madd_epi16(sb, wb)), vol));
            const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out));
            const __m256i oa = _mm256_srai_epi32(_mm256_unpacklo_epi16(o, o), 16);
            const __m256i ob = _mm256_srai_epi32(_mm256_unpackhi_epi16(o, o), 16);
            // The pack also works within each half and so puts frames 0 to 3 and 4 to 7 back in
            // order, with no permutation needed.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                                _mm256_packs_epi32(_mm256_add_epi32(oa, va), _mm256_add_epi32(ob, vb)));
            p = _mm256_add_epi32(p, step8);
        }
    }
    // For n = 15, eight frames are done here, four in the SSE2 form and three in the plain one.
    if (i < n) MixSse2(out, n - i, pairs, pos, step, volL, volR);
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

} // namespace

void BuildFramePairs(const int16_t* x, int n, bool stereo, TFramePair* pairs) {
#if PICTAVO_MIX_X86
    // Frames j.. beside frames j + 1..: interleaving the two gives the pairs directly.
    if (stereo) {
        // Whole groups are written even when fewer pairs are needed: with n = 4 the second round
        // fills pairs 4..7 though only pair 4 is wanted. This is what the slack behind both arrays
        // is for.
        for (int j = 0; j <= n; j += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 2 * j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + 2 * j + 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j), _mm_unpacklo_epi16(a, b));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j + 2), _mm_unpackhi_epi16(a, b));
        }
    } else {
        for (int j = 0; j <= n; j += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + j + 1));
            // For mono, lo holds x0 x1 x1 x2 x2 x3 x3 x4. Doubling each 32-bit half-pair then
            // gives x0 x1 x0 x1, the same channel as left and right.
            const __m128i lo = _mm_unpacklo_epi16(a, b), hi = _mm_unpackhi_epi16(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j), _mm_unpacklo_epi32(lo, lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j + 2), _mm_unpackhi_epi32(lo, lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j + 4), _mm_unpacklo_epi32(hi, hi));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + j + 6), _mm_unpackhi_epi32(hi, hi));
        }
    }
#else
    for (int j = 0; j <= n; ++j) {
        if (stereo) pairs[j] = {x[2 * j], x[2 * j + 2], x[2 * j + 1], x[2 * j + 3]};
        else pairs[j] = {x[j], x[j + 1], x[j], x[j + 1]};
    }
#endif
}

bool MixKernelAvailable(TMixKernel kernel) {
    switch (kernel) {
    case TMixKernel::Plain:
        return true;
#if PICTAVO_MIX_X86
    case TMixKernel::Sse2:
        return true;
    case TMixKernel::Avx2:
        return HasAvx2();
#endif
    default:
        return false;
    }
}

// A form that cannot run is replaced without notice: Avx2 falls back to SSE2, and a build without
// the x86 part always uses the plain form. Ask MixKernelAvailable first when it matters which form
// really ran.
void MixFramePairsWith(TMixKernel kernel, int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step,
                       int32_t volL, int32_t volR) {
#if PICTAVO_MIX_X86
    if (kernel == TMixKernel::Avx2 && HasAvx2()) return MixAvx2(out, n, pairs, pos, step, volL, volR);
    if (kernel != TMixKernel::Plain) return MixSse2(out, n, pairs, pos, step, volL, volR);
#endif
    (void)kernel;
    MixPlain(out, n, pairs, pos, step, volL, volR);
}

void MixFramePairs(int16_t* out, int n, const TFramePair* pairs, int32_t pos, int32_t step, int32_t volL,
                   int32_t volR) {
#if PICTAVO_MIX_X86
    if (HasAvx2()) return MixAvx2(out, n, pairs, pos, step, volL, volR);
    return MixSse2(out, n, pairs, pos, step, volL, volR);
#else
    MixPlain(out, n, pairs, pos, step, volL, volR);
#endif
}
