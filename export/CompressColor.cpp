// TCompressColorF: histogram, palette and error-diffusion mapping.
#include "export/CompressColor.h"

#include <algorithm>
#include <limits>

namespace {

// A pixel as the quantiser sees it: its colour, or black where it is fully transparent.
inline uint32_t ValueOf(uint32_t pixel) {
    // Any alpha above 0 keeps the full colour, so 0x01FF0000 gives 0xFF0000 while 0x00FF0000 gives
    // 0.
    return (pixel >> 24) ? (pixel & 0xFFFFFFu) : 0u;
}

// The values of an image into out, whose storage serves frame after frame.
const uint32_t* Values(int width, int height, const uint32_t* pixels, std::vector<uint32_t>& out) {
    // Widened before the product so that a large image does not overflow int; a negative side
    // counts as 0.
    const size_t n = size_t(std::max(width, 0)) * size_t(std::max(height, 0));
    out.resize(n);
    for (size_t i = 0; i < n; ++i) out[i] = ValueOf(pixels[i]);
    // The pointer holds only until out is filled again. Counting and mapping share ValueList, so
    // each call overwrites the values of the one before.
    return out.data();
}

// Squared distance over the three channels, at most 3 * 255 * 255 = 195075.
inline int64_t Distance(uint32_t a, uint32_t b) {
    const int64_t dr = int64_t(a >> 16 & 0xFF) - int64_t(b >> 16 & 0xFF);
    const int64_t dg = int64_t(a >> 8 & 0xFF) - int64_t(b >> 8 & 0xFF);
    const int64_t db = int64_t(a & 0xFF) - int64_t(b & 0xFF);
    return dr * dr + dg * dg + db * db;
}

// The rounded mean of summed channels as a colour.
uint32_t MeanColour(const uint64_t* sums, uint64_t count) {
    // An entry without pixels gives black instead of a division by zero. Otherwise adding half the
    // count rounds to nearest: a sum of 5 over 2 gives (5 + 1) / 2 = 3.
    if (count == 0) return 0;
    const uint64_t half = count / 2;
    return uint32_t((sums[0] + half) / count) << 16 | uint32_t((sums[1] + half) / count) << 8 |
           uint32_t((sums[2] + half) / count);
}

} // namespace

// Level 0 keeps every bit, level 3 gives 0xF8F8F8, and level 8 gives 0, which makes all colours
// one.
uint32_t TCompressColorF::Mask(int level) {
    return ((0xFFu << level) & 0xFFu) * 0x010101u;
}

// The level must go back to 0 too, or the next histogram would start with colours already reduced.
void TCompressColorF::BeginHistogram() {
    ColorList.clear();
    CountList.clear();
    SumList.clear();
    PaletteList.clear();
    LevelBits = 0;
}

// Frames must be mapped before this call: with the palette gone, Dither writes index 0 for every
// pixel. LevelBits stays as it was until the next BeginHistogram.
void TCompressColorF::EndHistogram() {
    ColorList = {};
    CountList = {};
    SumList = {};
    PaletteList = {};
    ValueList = {};
}

// Binary search, so ColorList must be sorted. The extra 1 keeps a miss at position 0 (-1) apart
// from a hit at index 0; callers get the position back as -at - 1, so -4 means position 3.
int TCompressColorF::FindColor(uint32_t colour) const {
    const auto it = std::lower_bound(ColorList.begin(), ColorList.end(), colour);
    const int at = int(it - ColorList.begin());
    if (it != ColorList.end() && *it == colour) return at;
    return -(at + 1);
}

// The position must come from FindColor for the same colour, or the order its search relies on is
// lost. The sums must not point into SumList, which is being inserted into.
void TCompressColorF::InsertColor(uint32_t colour, uint64_t count, int position, const uint64_t sums[3]) {
    SumList.insert(SumList.begin() + 3 * position, sums, sums + 3);
    ColorList.insert(ColorList.begin() + position, colour);
    CountList.insert(CountList.begin() + position, count);
}

void TCompressColorF::CountColors(int width, int height, const uint32_t* pixels) {
    if (width <= 0 || height <= 0 || !pixels) return;
    AddPixels(width, height, Values(width, height, pixels, ValueList));
}

// Weights count runs along the rows, not pixels: A A A B A adds 2 to A and 1 to B. A run may go on
// from the end of one row into the next.
void TCompressColorF::AddPixels(int width, int height, const uint32_t* values) {
    int64_t previous = -1;
    const size_t n = size_t(width) * size_t(height);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t c = values[i] & Mask(LevelBits);
        // A run of equal colours counts once.
        if (int64_t(c) == previous) continue;
        const int at = FindColor(c);
        // The run's own value goes into the entry's sums.
        const uint64_t sums[3] = {values[i] >> 16 & 0xFF, values[i] >> 8 & 0xFF, values[i] & 0xFF};
        if (at >= 0) {
            ++CountList[size_t(at)];
            for (int k = 0; k < 3; ++k) SumList[size_t(at) * 3 + size_t(k)] += sums[k];
        } else {
            InsertColor(c, 1, -at - 1, sums);
            // The 2,049th colour raises the level until the list fits again. RaiseLevel's result
            // can be ignored because a failed try leaves the list too long and the loop goes on;
            // at level 8 only one colour remains, so it ends.
            while (int(ColorList.size()) > kMaxHistogram && LevelBits < 8) {
                ++LevelBits;
                RaiseLevel();
            }
        }
        previous = c;
    }
}

// Rebuilds the lists under the mask of LevelBits, which the caller has already raised. The old
// entries stay whole in the local vectors, so a failed try only has to swap them back.
bool TCompressColorF::RaiseLevel() {
    std::vector<uint32_t> colours;
    std::vector<uint64_t> counts, sums;
    colours.swap(ColorList);
    counts.swap(CountList);
    sums.swap(SumList);
    const uint32_t mask = Mask(LevelBits);
    for (size_t i = 0; i < colours.size(); ++i) {
        const uint32_t c = colours[i] & mask;
        // Masking can break the ascending order: at level 1, 0x0000FF becomes 0x0000FE but the
        // larger 0x000100 becomes 0. Each colour is therefore searched for afresh instead of being
        // compared with the last one only.
        const int at = FindColor(c);
        if (at >= 0) {
            // Colours that fall together keep their weights together.
            CountList[size_t(at)] += counts[i];
            for (size_t k = 0; k < 3; ++k) SumList[size_t(at) * 3 + k] += sums[i * 3 + k];
            continue;
        }
        InsertColor(c, counts[i], -at - 1, &sums[i * 3]);
        if (int(ColorList.size()) > kMaxHistogram) {
            ColorList.swap(colours);
            CountList.swap(counts);
            SumList.swap(sums);
            return false;
        }
    }
    return true;
}

// Removes one entry by merging it into its nearest. nearest runs parallel to ColorList and is kept
// between calls, with -1 for an entry whose nearest is unknown. A kept index stays right because
// colours only disappear and survivors do not move, so only entries that lost their nearest need
// the full search.
void TCompressColorF::MergeClosest(std::vector<int>& nearest) {
    const int n = int(ColorList.size());
    if (n < 2) return;
    // Weight of a colour: how far it is from its nearest one, times how often it stands. Formed
    // in 64 bits, so that colours covering large areas never wrap to a small weight.
    int pick = 0;
    uint64_t best = std::numeric_limits<uint64_t>::max();
    for (int i = 0; i < n; ++i) {
        int64_t d;
        if (nearest[size_t(i)] < 0) {
            int64_t min = std::numeric_limits<int64_t>::max();
            int found = -1;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                const int64_t dj = Distance(ColorList[size_t(i)], ColorList[size_t(j)]);
                if (dj < min) {
                    min = dj;
                    found = j;
                }
            }
            nearest[size_t(i)] = found;
            d = min;
        } else {
            d = Distance(ColorList[size_t(i)], ColorList[size_t(nearest[size_t(i)])]);
        }
        // A rare colour goes before a common one: distance 48 with count 1 weighs 48 and is merged
        // before distance 12 with count 5, which weighs 60. On equal weights the later entry is
        // taken.
        const uint64_t w = uint64_t(d) * CountList[size_t(i)];
        if (w <= best) {
            best = w;
            pick = i;
        }
    }
    const int into = nearest[size_t(pick)];
    // The survivor keeps its reduced colour for the distances; its sums take the merged pixels,
    // so the palette shows their mean.
    CountList[size_t(into)] += CountList[size_t(pick)];
    for (size_t k = 0; k < 3; ++k) SumList[size_t(into) * 3 + k] += SumList[size_t(pick) * 3 + k];
    ColorList.erase(ColorList.begin() + pick);
    CountList.erase(CountList.begin() + pick);
    SumList.erase(SumList.begin() + 3 * pick, SumList.begin() + 3 * pick + 3);
    nearest.erase(nearest.begin() + pick);
    for (int& v : nearest) {
        // Indices must follow the erased entry: with pick 4, a 4 becomes -1 and is searched again,
        // 7 becomes 6 and 2 stays.
        if (v == pick) v = -1;
        else if (v > pick) --v;
    }
}

// Merges ColorList itself down to the palette size, so all frames must be counted before this
// call.
int TCompressColorF::BuildPalette(uint8_t palette[768], bool transparent) {
    std::vector<int> nearest(ColorList.size(), -1);
    const size_t room = transparent ? 255 : 256;
    // Copied before the merging changes them, since the refinement needs the histogram entries as
    // they were counted.
    const std::vector<uint64_t> histogramSums = SumList, histogramCounts = CountList;
    while (ColorList.size() > room) MergeClosest(nearest);
    RefinePalette(histogramSums, histogramCounts);
    std::fill(palette, palette + 768, uint8_t(0));
    int entry = 0;
    if (transparent) {
        // The first value no image colour of the palette shows.
        uint32_t i = 0;
        while (i < 1024 && std::find(PaletteList.begin(), PaletteList.end(), i) != PaletteList.end()) ++i;
        // At most 255 image colours are in the list, so the search ends at 255 or below and red is
        // 0. If 0 and 1 are taken and 2 is free, the transparent colour is 0, 0, 2.
        palette[0] = 0;
        palette[1] = uint8_t(i >> 8);
        palette[2] = uint8_t(i & 0xFF);
        entry = 1;
    }
    for (uint32_t c : PaletteList) {
        palette[entry * 3 + 0] = uint8_t(c >> 16);
        palette[entry * 3 + 1] = uint8_t(c >> 8);
        palette[entry * 3 + 2] = uint8_t(c);
        ++entry;
    }
    // The transparent entry is not in this count.
    return int(ColorList.size());
}

void TCompressColorF::RefinePalette(const std::vector<uint64_t>& sums, const std::vector<uint64_t>& counts) {
    const size_t k = ColorList.size();
    PaletteList.resize(k);
    for (size_t j = 0; j < k; ++j) PaletteList[j] = MeanColour(&SumList[j * 3], CountList[j]);
    // Each histogram entry as the mean of its pixels.
    std::vector<uint32_t> points(counts.size());
    // The rounded mean serves only to find the nearest entry; the totals below add the exact sums,
    // so rounding does not build up.
    for (size_t i = 0; i < counts.size(); ++i) points[i] = MeanColour(&sums[i * 3], counts[i]);
    std::vector<uint64_t> total(k * 3), weight(k);
    for (int pass = 0; pass < 16; ++pass) {
        std::fill(total.begin(), total.end(), 0);
        std::fill(weight.begin(), weight.end(), 0);
        for (size_t i = 0; i < points.size(); ++i) {
            size_t best = 0;
            int64_t bestDistance = std::numeric_limits<int64_t>::max();
            // Distance 0 cannot be beaten, so the search stops there.
            for (size_t j = 0; j < k && bestDistance > 0; ++j) {
                const int64_t d = Distance(points[i], PaletteList[j]);
                if (d < bestDistance) bestDistance = d, best = j;
            }
            for (size_t c = 0; c < 3; ++c) total[best * 3 + c] += sums[i * 3 + c];
            weight[best] += counts[i];
        }
        bool moved = false;
        for (size_t j = 0; j < k; ++j) {
            if (weight[j] == 0) continue; // nothing nearest: the entry keeps its colour
            const uint32_t c = MeanColour(&total[j * 3], weight[j]);
            if (c != PaletteList[j]) PaletteList[j] = c, moved = true;
        }
        if (!moved) break;
    }
}

int TCompressColorF::NearestColor(int red, int green, int blue) const {
    // Every distance first (a loop the compiler runs several entries a step), then the first
    // entry of the smallest.
    const int n = int(std::min<size_t>(PaletteList.size(), 256));
    // Dither must have filled the channel arrays first. 32 bits are enough, as a squared distance
    // is at most 195075.
    int32_t distance[256];
    for (int i = 0; i < n; ++i) {
        const int32_t dr = red - PaletteRed[size_t(i)], dg = green - PaletteGreen[size_t(i)],
                      db = blue - PaletteBlue[size_t(i)];
        distance[i] = dr * dr + dg * dg + db * db;
    }
    int found = 0;
    for (int i = 1; i < n; ++i)
        if (distance[i] < distance[found]) found = i;
    return found;
}

void TCompressColorF::Dither(int width, int height, const uint32_t* values, uint8_t* indices) {
    if (PaletteList.empty()) {
        std::fill(indices, indices + size_t(width) * size_t(height), uint8_t(0));
        return;
    }
    for (size_t i = 0; i < PaletteList.size() && i < 256; ++i) {
        PaletteRed[i] = int32_t(PaletteList[i] >> 16 & 0xFF);
        PaletteGreen[i] = int32_t(PaletteList[i] >> 8 & 0xFF);
        PaletteBlue[i] = int32_t(PaletteList[i] & 0xFF);
    }
    // A cell stands for the top six bits of each channel and its tag for the low two bits of each.
    // A tag is at most 63, so 0xFF marks an empty cell.
    std::vector<uint8_t> indexCache(64 * 64 * 64, 0xFF), tagCache(64 * 64 * 64, 0xFF);
    // From level 2 on the histogram itself ignores the low two bits, so the first result found in
    // a cell serves all 64 colours that share it, and tag 0 just means filled.
    const bool coarse = LevelBits >= 2;
    // Errors of the current row and of the next one, each row with its own width + 2 entries.
    const size_t stride = size_t(width) + 2;
    std::vector<int> errors[3];
    for (auto& e : errors) e.assign(2 * stride, 0);
    for (int y = 0; y < height; ++y) {
        // The two halves change roles on each row, so the errors gathered for the next row become
        // the current ones without copying.
        const size_t cur = (y & 1) ? stride : 0, next = (y & 1) ? 0 : stride;
        for (int x = 0; x < width; ++x) {
            const uint32_t v = values[size_t(y) * size_t(width) + size_t(x)];
            int ch[3] = {int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)};
            for (int k = 0; k < 3; ++k) ch[k] = std::clamp(ch[k] + errors[k][cur + size_t(x)], 0, 255);
            // For 200, 100, 50 the parts are 50, 25 and 12, which gives cell 206412; the tag of
            // the low bits is 2.
            const size_t cell = size_t(ch[0] >> 2) << 12 | size_t(ch[1] >> 2) << 6 | size_t(ch[2] >> 2);
            int index;
            if (coarse) {
                if (tagCache[cell] == 0) {
                    index = indexCache[cell];
                } else {
                    index = NearestColor(ch[0], ch[1], ch[2]);
                    indexCache[cell] = uint8_t(index);
                    tagCache[cell] = 0;
                }
            } else {
                const uint8_t tag = uint8_t((ch[0] & 3) << 4 | (ch[1] & 3) << 2 | (ch[2] & 3));
                if (tagCache[cell] == tag) {
                    index = indexCache[cell];
                } else {
                    index = NearestColor(ch[0], ch[1], ch[2]);
                    indexCache[cell] = uint8_t(index);
                    tagCache[cell] = tag;
                }
            }
            // The error against the colour the palette shows.
            const uint32_t chosen = PaletteList[size_t(index)];
            const int got[3] = {int(chosen >> 16 & 0xFF), int(chosen >> 8 & 0xFF), int(chosen & 0xFF)};
            for (int k = 0; k < 3; ++k) {
                const int e = ch[k] - got[k];
                // Three eighths go right, three eighths below and the rest below right, so nothing
                // is lost to rounding: an error of 10 splits into 3, 3 and 4, and -10 into -3, -3
                // and -4.
                const int t = e * 3 / 8;
                std::vector<int>& row = errors[k];
                // Cleared once used, because this half collects the errors of the following row
                // next.
                row[cur + size_t(x)] = 0;
                row[cur + size_t(x) + 1] += t;
                row[next + size_t(x)] += t;
                row[next + size_t(x) + 1] += e - 2 * t;
            }
            indices[size_t(y) * size_t(width) + size_t(x)] = uint8_t(index);
        }
        // The entries past the row's end take nothing over into the row after the next.
        for (auto& e : errors) {
            e[cur + size_t(width)] = 0;
            e[cur + size_t(width) + 1] = 0;
        }
    }
}

// The colours come from PaletteList, not from the palette argument, so BuildPalette must have run
// for this histogram.
int TCompressColorF::MapImage(int width, int height, const uint32_t* pixels, uint8_t* indices, const uint8_t* /*palette*/,
                              bool transparent) {
    if (width <= 0 || height <= 0 || !pixels || !indices) return 0;
    Dither(width, height, Values(width, height, pixels, ValueList), indices);
    const int n = int(ColorList.size());
    if (transparent) {
        const size_t count = size_t(width) * size_t(height);
        // Alpha is read from the original pixels, since the values no longer carry it. Image
        // indices move up by one to leave 0 to the transparent entry; with at most 255 image
        // colours the highest is 254 + 1 = 255, which still fits a byte.
        for (size_t i = 0; i < count; ++i) indices[i] = (pixels[i] >> 24) == 0 ? 0 : uint8_t(indices[i] + 1);
        return n + 1;
    }
    return n;
}
