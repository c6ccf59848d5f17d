/*
 * Packs changed elements and board pixels into range lists with their values laid end to end,
 * compares them with an earlier state and stores them in a stream. Loops walk the ranges for the
 * position and a second index for the packed value, so ranges and values must change together. For
 * value cells, ExpandFrom gives a state one slot per position, DiffAgainst trims payloads against
 * it while updating it, and KeepTouched filters by the flags those diffs left. For board pages,
 * PackPage, FlagTouched and UnpackTouched run in that order to gather the page pixels that board
 * payloads covered.
 */
#include "parts/recording/RecArrayData.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls f with the value list of a kind-1, 2 or 3 payload; false for the other kinds.
template <typename P, typename F> bool WithValues(P& p, F f) {
    // f is compiled for all three vector types whichever kind is set, so code that pairs two lists
    // has to match their types with if constexpr.
    switch (p.Kind) {
    case rakInts: f(p.Ints); return true;
    case rakDoubles: f(p.Doubles); return true;
    case rakStrings: f(p.Strings); return true;
    default: return false;
    }
}

// Each pass skips one unset flag or consumes a whole run: flags 0 1 1 0 1 give Ranges 1, 3, 4, 5
// and three values. With no flag set, Ranges stays empty, which SnapshotChangedElements tests.
template <typename T> void CopyWritten(TRecArrayData& p, int32_t count, const uint8_t* written, const T* values,
                                       std::vector<T>& out) {
    for (int32_t k = 0; k < count;) {
        if (!written[k]) {
            ++k;
            continue;
        }
        const int32_t start = k;
        while (k < count && written[k]) out.push_back(values[k++]);
        p.Ranges.push_back(start);
        p.Ranges.push_back(k);
    }
}

// Joins a run that starts where the last one ended: ranges 2, 5 plus the run 5 to 6 give 2, 6.
// Runs must arrive in increasing order, since only the last end is looked at.
void AddRun(std::vector<int32_t>& ranges, int64_t start, int64_t end) {
    if (!ranges.empty() && ranges.back() == start)
        ranges.back() = int32_t(end);
    else {
        ranges.push_back(int32_t(start));
        ranges.push_back(int32_t(end));
    }
}

// Appends pixel p (an index into the page) with its value to a board payload, continuing the
// current run when the pixel before it was appended too.
void AddPixel(TRecArrayData& d, int64_t p, uint8_t value, bool& inRun) {
    // Pixel 10 becomes the range 14 to 15, and pixel 11 after it moves the end to 16. Callers
    // reset inRun at each row, but AddRun still joins a run reaching the row's end with one
    // starting the next row, so a range can span rows.
    d.Bytes.push_back(value);
    if (inRun)
        d.Ranges.back() = int32_t(p + 5);
    else
        AddRun(d.Ranges, p + 4, p + 5);
    inRun = true;
}

// Bytes 44 and 1 give 300. Too few bytes give 0, so a payload without a header reports width 0,
// which the board methods test for.
int32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return b.size() >= at + 2 ? int32_t(b[at]) | int32_t(b[at + 1]) << 8 : 0;
}

void PutHeader(std::vector<uint8_t>& b, int32_t width, int32_t height) {
    b.push_back(uint8_t(width));
    b.push_back(uint8_t(width >> 8));
    b.push_back(uint8_t(height));
    b.push_back(uint8_t(height >> 8));
}

int64_t Remaining(TVFile& f) {
    return std::max<int64_t>(0, int64_t(f.Size()) - f.GetPosition());
}

} // namespace

void TRecArrayData::Clear() {
    Ranges.clear();
    Kind = rakEmpty;
    Ints.clear();
    Doubles.clear();
    Strings.clear();
    Bytes.clear();
    Touched.clear();
}

int64_t TRecArrayData::TotalLength() const {
    int64_t n = 0;
    for (size_t k = 0; k + 1 < Ranges.size(); k += 2) n += int64_t(Ranges[k + 1]) - Ranges[k];
    return n;
}

int32_t TRecArrayData::MaxEnd() const {
    int32_t n = 0;
    for (size_t k = 1; k < Ranges.size(); k += 2) n = std::max(n, Ranges[k]);
    return n;
}

// A count of 0 still leaves the range 0 to 0, so Write stores the kind of an empty list, unlike a
// payload with no ranges at all.
void TRecArrayData::CopyInts(int32_t count, const int32_t* values) {
    Clear();
    Kind = rakInts;
    Ranges = {0, count};
    Ints.assign(values, values + count);
}

void TRecArrayData::CopyDoubles(int32_t count, const double* values) {
    Clear();
    Kind = rakDoubles;
    Ranges = {0, count};
    Doubles.assign(values, values + count);
}

void TRecArrayData::CopyStrings(int32_t count, const std::string* values) {
    Clear();
    Kind = rakStrings;
    Ranges = {0, count};
    Strings.assign(values, values + count);
}

void TRecArrayData::CopyWrittenInts(int32_t count, const uint8_t* written, const int32_t* values) {
    Clear();
    Kind = rakInts;
    CopyWritten(*this, count, written, values, Ints);
}

void TRecArrayData::CopyWrittenDoubles(int32_t count, const uint8_t* written, const double* values) {
    Clear();
    Kind = rakDoubles;
    CopyWritten(*this, count, written, values, Doubles);
}

void TRecArrayData::CopyWrittenStrings(int32_t count, const uint8_t* written, const std::string* values) {
    Clear();
    Kind = rakStrings;
    CopyWritten(*this, count, written, values, Strings);
}

// The source must be another object, because Clear empties this one first. Source ranges 1, 3 with
// values 7, 8 give the range 0, 3 with values 0, 7, 8.
void TRecArrayData::ExpandFrom(const TRecArrayData& source) {
    Clear();
    const int32_t n = source.MaxEnd();
    Kind = source.Kind;
    Ranges = {0, n};
    Touched.assign(size_t(n), 0);
    WithValues(*this, [&](auto& mine) {
        using V = std::remove_reference_t<decltype(mine)>;
        mine.assign(size_t(n), typename V::value_type());
        WithValues(source, [&](const auto& theirs) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(theirs)>, V>) {
                size_t at = 0;
                for (size_t k = 0; k + 1 < source.Ranges.size(); k += 2)
                    for (int32_t e = source.Ranges[k]; e < source.Ranges[k + 1]; ++e, ++at)
                        if (e >= 0 && at < theirs.size()) mine[size_t(e)] = theirs[at];
            }
        });
    });
}

// The state must be in expanded form, as its list is indexed by element position. With state 5, 6,
// 7, 8 and this payload's range 1, 4 holding 6, 9, 8, only position 2 differs: this payload
// shrinks to the range 2, 3 holding 9, the state becomes 5, 6, 9, 8 and its Touched[2] is set.
// Payloads of different kinds are left as they are.
void TRecArrayData::DiffAgainst(TRecArrayData& state) {
    if (Kind != state.Kind) return;
    const int32_t n = state.MaxEnd();
    if (state.Touched.size() < size_t(n)) state.Touched.resize(size_t(n), 0);
    WithValues(*this, [&](auto& mine) {
        using V = std::remove_reference_t<decltype(mine)>;
        V& theirs = *[&]() -> V* {
            V* out = nullptr;
            WithValues(state, [&](auto& s) {
                if constexpr (std::is_same_v<std::remove_reference_t<decltype(s)>, V>) out = &s;
            });
            return out;
        }();
        std::vector<int32_t> runs;
        size_t at = 0;
        for (size_t k = 0; k + 1 < Ranges.size(); k += 2) {
            const int32_t s = Ranges[k], e = Ranges[k + 1];
            bool inRun = false;
            for (int32_t p = s; p < e; ++p, ++at) {
                // Positions past the state's end are dropped, so the state never grows here. A NaN
                // is unequal even to itself and therefore counts as a difference each time.
                const bool differs = p >= 0 && p < n && at < mine.size() && !(mine[at] == theirs[size_t(p)]);
                if (differs) {
                    theirs[size_t(p)] = mine[at];
                    if (inRun)
                        runs.back() = p + 1;
                    else
                        AddRun(runs, p, p + 1);
                    inRun = true;
                } else {
                    inRun = false;
                }
            }
        }
        Ranges = std::move(runs);
        // Clearing first loses nothing: the state has already taken each differing value, and the
        // list is refilled from there in range order.
        mine.clear();
        for (size_t k = 0; k + 1 < Ranges.size(); k += 2)
            for (int32_t p = Ranges[k]; p < Ranges[k + 1]; ++p) {
                mine.push_back(theirs[size_t(p)]);
                state.Touched[size_t(p)] = 1;
            }
    });
}

// The range 2, 6 holding 20, 30, 40, 50 with flags at 3 and 4 becomes 3, 5 holding 30, 40. The
// values kept are this payload's own, not the state's, and positions past the flags count as
// untouched.
void TRecArrayData::KeepTouched(const TRecArrayData& state) {
    WithValues(*this, [&](auto& mine) {
        using V = std::remove_reference_t<decltype(mine)>;
        std::vector<int32_t> runs;
        V kept;
        size_t at = 0;
        for (size_t k = 0; k + 1 < Ranges.size(); k += 2) {
            bool inRun = false;
            for (int32_t p = Ranges[k]; p < Ranges[k + 1]; ++p, ++at) {
                const bool touched = p >= 0 && size_t(p) < state.Touched.size() && state.Touched[size_t(p)];
                if (touched && at < mine.size()) {
                    if (inRun)
                        runs.back() = p + 1;
                    else
                        AddRun(runs, p, p + 1);
                    kept.push_back(mine[at]);
                }
                inRun = touched;
            }
        }
        Ranges = std::move(runs);
        mine = std::move(kept);
    });
}

int32_t TRecArrayData::BoardWidth() const { return Get16(Bytes, 0); }
int32_t TRecArrayData::BoardHeight() const { return Get16(Bytes, 2); }

int64_t TRecArrayData::DiffBoard(TBoardPixels& copy, int32_t width, int32_t height, const TRect* rect,
                                 const uint8_t* layer) {
    Clear();
    Kind = rakBoard;
    if (!layer || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return 0;
    // Both buffers are indexed with the same p, so their sizes must agree before the loop. Pixels
    // altered by the resampling can then differ from the layer and be recorded too.
    if (copy.Width() != width || copy.Height() != height) ResizeBoardPixels(copy, width, height);
    if (copy.Pixels.Empty()) return 0;
    int64_t l = 0, t = 0, r = width, b = height;
    if (rect) {
        // The sums are 64-bit so that the margin cannot overflow at extreme edges. Left 10 and
        // right 20 scan columns 8 to 21.
        l = std::max<int64_t>(0, int64_t(rect->Left) - 2);
        t = std::max<int64_t>(0, int64_t(rect->Top) - 2);
        r = std::min<int64_t>(width, int64_t(rect->Right) + 2);
        b = std::min<int64_t>(height, int64_t(rect->Bottom) + 2);
    }
    Ranges = {0, 4};
    PutHeader(Bytes, width, height);
    uint8_t* mine = copy.Pixels.Data();
    for (int64_t y = t; y < b; ++y) {
        bool inRun = false;
        for (int64_t x = l; x < r; ++x) {
            const int64_t p = y * width + x;
            if (layer[p] == mine[p]) {
                inRun = false;
                continue;
            }
            mine[p] = layer[p];
            AddPixel(*this, p, layer[p], inRun);
        }
    }
    if (Ranges.size() == 2) {
        Clear();
        return 0;
    }
    // SwitchDrawPage keeps the copy of a page it leaves only when this is set.
    copy.Dirty = true;
    return int64_t(Bytes.size());
}

// The ranges cover the header and the pixels but not the flags behind them: a 2 x 2 page has
// ranges 0, 4, 4, 8 and 12 bytes.
void TRecArrayData::PackPage(int32_t width, int32_t height, const uint8_t* pixels) {
    Clear();
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || !pixels) return;
    const size_t n = size_t(width) * size_t(height);
    Kind = rakPacked;
    Ranges = {0, 4, 4, int32_t(n + 4)};
    Bytes.reserve(4 + 2 * n);
    PutHeader(Bytes, width, height);
    Bytes.insert(Bytes.end(), pixels, pixels + n);
    Bytes.resize(4 + 2 * n, 0);
}

// Flags are set and never cleared here, so calls for several payloads add up on one page.
void TRecArrayData::FlagTouched(TRecArrayData& packed) const {
    if (Kind != rakBoard || packed.Kind != rakPacked) return;
    const int64_t a = packed.BoardWidth(), b = packed.BoardHeight();
    if (a <= 0 || b <= 0 || packed.Bytes.size() < size_t(4 + 2 * a * b)) return;
    uint8_t* flags = packed.Bytes.data() + 4 + a * b;
    const int64_t c = BoardWidth(), d = BoardHeight();
    if (c <= 0 || d <= 0) return;
    const bool same = a == c && b == d;
    for (size_t k = 2; k + 1 < Ranges.size(); k += 2) {
        int64_t p = int64_t(Ranges[k]) - 4, len = int64_t(Ranges[k + 1]) - Ranges[k];
        if (p < 0) continue;
        if (same) {
            const int64_t end = std::min(p + len, a * b);
            for (int64_t q = p; q < end; ++q) flags[q] = 1;
            continue;
        }
        while (len > 0 && p < c * d) {
            const int64_t rs = p / c, cs = p % c, n = std::min(len, c - cs);
            // Starts round down and ends gain one, so partly covered pixels are included: pixel 1
            // of a 2 x 2 payload flags rows 0 to 2 and columns 2 to 3 of a 4 x 4 page.
            const int64_t y0 = b * rs / d, y1 = std::min(b, b * (rs + 1) / d + 1);
            const int64_t x0 = a * cs / c, x1 = std::min(a, a * (cs + n) / c + 1);
            for (int64_t y = y0; y < y1; ++y)
                for (int64_t x = x0; x < x1; ++x) flags[std::min(y * a + x, a * b - 1)] = 1;
            p += n;
            len -= n;
        }
    }
}

// The values and the size come from the packed page, not from the payloads that flagged it.
int64_t TRecArrayData::UnpackTouched(const TRecArrayData& packed) {
    Clear();
    Kind = rakBoard;
    const int64_t a = packed.BoardWidth(), b = packed.BoardHeight();
    if (packed.Kind != rakPacked || a <= 0 || b <= 0 || packed.Bytes.size() < size_t(4 + 2 * a * b)) {
        Clear();
        return 0;
    }
    const uint8_t* pixels = packed.Bytes.data() + 4;
    const uint8_t* flags = pixels + a * b;
    Ranges = {0, 4};
    PutHeader(Bytes, int32_t(a), int32_t(b));
    for (int64_t y = 0; y < b; ++y) {
        bool inRun = false;
        for (int64_t x = 0; x < a; ++x) {
            const int64_t p = y * a + x;
            if (!flags[p]) {
                inRun = false;
                continue;
            }
            AddPixel(*this, p, pixels[p], inRun);
        }
    }
    if (Ranges.size() == 2) {
        Clear();
        return 0;
    }
    return int64_t(Bytes.size());
}

// Read depends on this order: range count, ranges, kind, values. Without ranges a single 0 is
// written and the kind is lost; ranges that cover no element end the record after the kind.
void TRecArrayData::Write(TVFile& f) const {
    if (Ranges.empty()) {
        f.WriteInt(0);
        return;
    }
    f.WriteInt(int32_t(Ranges.size()));
    for (int32_t v : Ranges) f.WriteInt(v);
    f.WriteInt(Kind);
    if (TotalLength() == 0) return;
    switch (Kind) {
    case rakInts:
        for (int32_t v : Ints) f.WriteInt(v);
        break;
    case rakDoubles:
        for (double v : Doubles) f.WriteDouble(v);
        break;
    case rakStrings:
        for (const std::string& s : Strings) f.WriteUtf8String(s.size() > 0xFFFF ? s.substr(0, 0xFFFF) : s);
        break;
    case rakBoard:
        f.WriteBuf(Bytes.data(), int32_t(Bytes.size()));
        break;
    default:
        break;
    }
}

// A failed read empties the payload but does not move the stream back to where the record began.
bool TRecArrayData::Read(TVFile& f) {
    Clear();
    const int32_t n = f.ReadInt();
    if (n == 0) return true;
    // Damage: an odd or negative count, or more ranges than the stream holds.
    if (n < 0 || (n & 1) || int64_t(n) * 4 + 4 > Remaining(f)) return false;
    Ranges.resize(size_t(n));
    int64_t total = 0, last = 0;
    for (int32_t k = 0; k < n; ++k) Ranges[size_t(k)] = f.ReadInt();
    for (int32_t k = 0; k < n; k += 2) {
        const int64_t s = Ranges[size_t(k)], e = Ranges[size_t(k) + 1];
        // Ranges must ascend without overlap, though one may be empty or start at the last end.
        // This also bounds total, so the products below cannot overflow and the int32_t cast for
        // ReadBuf holds.
        if (s < last || e < s || e > kMaxElements + 4) {
            Clear();
            return false;
        }
        total += e - s;
        last = e;
    }
    const uint8_t kind = uint8_t(f.ReadInt());
    Kind = kind;
    if (total == 0) return true;
    const int64_t left = Remaining(f);
    bool ok = true;
    switch (kind) {
    case rakInts:
        // Compared before the resize, so a damaged range cannot request far more memory than the
        // stream has data for.
        ok = total * 4 <= left;
        if (ok) {
            Ints.resize(size_t(total));
            for (int32_t& v : Ints) v = f.ReadInt();
        }
        break;
    case rakDoubles:
        ok = total * 8 <= left;
        if (ok) {
            Doubles.resize(size_t(total));
            for (double& v : Doubles) v = f.ReadDouble();
        }
        break;
    case rakStrings:
        // Two bytes per string is only a lower bound, so the rest of the stream is tested again
        // before each string.
        ok = total * 2 <= left;
        for (int64_t k = 0; ok && k < total; ++k) {
            if (Remaining(f) < 2) ok = false;
            else Strings.push_back(f.ReadUtf8String());
        }
        break;
    case rakBoard: {
        // The header range first, then pixel ranges inside the page it names.
        ok = total <= left && n >= 2 && Ranges[0] == 0 && Ranges[1] == 4;
        if (!ok) break;
        Bytes.resize(size_t(total));
        f.ReadBuf(Bytes.data(), int32_t(total));
        // The page size is known only after the header bytes are read. A 10 x 10 page allows range
        // ends up to 104.
        const int64_t pixels = int64_t(BoardWidth()) * BoardHeight();
        ok = pixels > 0 && last <= pixels + 4;
        break;
    }
    default:
        break;
    }
    if (!ok) Clear();
    return ok;
}

// Touched is not compared, so an expanded payload equals a plain one with the same ranges and
// values. Lists holding a NaN compare unequal.
bool TRecArrayData::operator==(const TRecArrayData& o) const {
    return Ranges == o.Ranges && Kind == o.Kind && Ints == o.Ints && Doubles == o.Doubles && Strings == o.Strings &&
           Bytes == o.Bytes;
}

// An empty copy has nothing to resample and gets a new raster. Page and Dirty stay as they were.
void ResizeBoardPixels(TBoardPixels& copy, int32_t width, int32_t height) {
    if (copy.Pixels.Empty())
        copy.Pixels = DrawRaster(width, height);
    else
        copy.Pixels = ResampleRaster(copy.Pixels, width, height);
}
