// TRecArrayData: the payload of one recording event (the elements of a value cell that changed,
// or the board pixels that changed), with its range algebra and its record in the "!1" stream.
//
// A payload is a list of element ranges [start, end) in increasing order and the values of all
// ranges one after the other. Kinds: 1 int32, 2 f64, 3 strings, 7 board pixels (range [0, 4) is
// a header holding the page's width and height as 16-bit little-endian; a range [s, e) beyond it
// stands for the page's pixels s - 4 to e - 5), 8 a packed board page (memory only: ranges [0, 4)
// and [4, w x h + 4); bytes: width, height, w x h pixels, then w x h touched flags).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "imaging/DrawRaster.h"
#include "model/VFile.h"

// The copy of one board page's drawing layer that a recording compares the layer with.
struct TBoardPixels {
    DrawRaster Pixels;  // empty while none is loaded
    int32_t Page = -1;  // the board page it holds, -1 none
    bool Dirty = false; // changed since it was loaded
    int32_t Width() const { return Pixels.Width; }
    int32_t Height() const { return Pixels.Height; }
};

enum TRecArrayKind : uint8_t {
    rakEmpty = 0,
    rakInts = 1,
    rakDoubles = 2,
    rakStrings = 3,
    rakBoard = 7,
    rakPacked = 8,
};

class TRecArrayData {
public:
    // Element ends a stored payload may name (a value cell holds at most 100,000,000 elements;
    // a board page at most 65,535 x 65,535 pixels behind the 4 header bytes).
    static constexpr int64_t kMaxElements = 100000000;

    std::vector<int32_t> Ranges; // start, end, start, end ...
    uint8_t Kind = rakEmpty;
    std::vector<int32_t> Ints;
    std::vector<double> Doubles;
    std::vector<std::string> Strings;
    std::vector<uint8_t> Bytes;   // kinds 7 and 8
    std::vector<uint8_t> Touched; // expanded form: one flag per element

    void Clear();
    int RangeCount() const { return int(Ranges.size() / 2); }
    // Sum of end - start over the ranges.
    int64_t TotalLength() const;
    // The largest range end (0 without ranges).
    int32_t MaxEnd() const;

    // Kind 1, 2, 3 with the single range [0, count) and a copy of the values.
    void CopyInts(int32_t count, const int32_t* values);
    void CopyDoubles(int32_t count, const double* values);
    void CopyStrings(int32_t count, const std::string* values);
    // One range per maximal run of elements whose written flag is set; their values in order.
    void CopyWrittenInts(int32_t count, const uint8_t* written, const int32_t* values);
    void CopyWrittenDoubles(int32_t count, const uint8_t* written, const double* values);
    void CopyWrittenStrings(int32_t count, const uint8_t* written, const std::string* values);

    // This payload becomes the expanded form of source: the range [0, n) for n the source's
    // largest end, n touched flags (0) and the values at their element positions (zeros where the
    // source has none; no values for a board payload).
    void ExpandFrom(const TRecArrayData& source);
    // Reduces this payload (kind 1, 2 or 3, the state's kind) to the runs of elements that differ
    // from the expanded state, copies them into the state and flags them touched there.
    void DiffAgainst(TRecArrayData& state);
    // Reduces this payload (values at their element positions) to the elements the expanded state
    // flags touched.
    void KeepTouched(const TRecArrayData& state);

    // Board pixels (kind 7) of the layer (width x height DrawPixel bytes) that differ from the
    // recording's copy, within rect (layer coordinates, grown by 2 and clipped; null: the whole
    // layer); the copy takes them. Returns 0 when no pixel differs, else 4 + their number.
    int64_t DiffBoard(TBoardPixels& copy, int32_t width, int32_t height, const TRect* rect,
                      const uint8_t* layer);
    // A packed page (kind 8) of width x height pixels, touched flags all 0.
    void PackPage(int32_t width, int32_t height, const uint8_t* pixels);
    // Flags in a packed page the pixels this board payload covers (scaled when the sizes differ).
    void FlagTouched(TRecArrayData& packed) const;
    // Board payload of the touched pixels of a packed page: 0 when none, else 4 + their number.
    int64_t UnpackTouched(const TRecArrayData& packed);
    // Width and height of a board or packed payload's header (0 without one).
    int32_t BoardWidth() const;
    int32_t BoardHeight() const;

    // The payload record at the stream's position.
    void Write(TVFile& stream) const;
    // Reads a record; false (the payload left empty) when the record does not fit the stream or
    // names ranges no payload can have.
    bool Read(TVFile& stream);

    bool operator==(const TRecArrayData& other) const;
};

// Resamples a recording's board copy to a new size (the drawing layer's filter).
void ResizeBoardPixels(TBoardPixels& copy, int32_t width, int32_t height);
