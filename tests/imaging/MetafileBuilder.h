// Small enhanced and placeable Windows metafiles written record by record for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

// Builds metafile bytes in memory: a builder's constructor writes the header, record calls append
// to Bytes and can be chained, and Finish adds the closing record, then fills in the sizes that
// were unknown until then. Both formats are little-endian, so everything goes through the Put
// helpers rather than through structs. Finish appends as well as patches, so call it once, after
// the last record.
inline void PutU16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& b, uint32_t v) {
    PutU16(b, v & 0xFFFF);
    PutU16(b, v >> 16);
}
// Overwrites four bytes that must already exist; it does not grow the buffer.
inline void SetU32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (8 * k));
}

// A bottom-up 24-bit DIB (header and bits) of w x h pixels 0x00RRGGBB, rows top-down in px.
inline std::vector<uint8_t> MakeDib24(int w, int h, const std::vector<uint32_t>& px, std::vector<uint8_t>* bitsOut) {
    std::vector<uint8_t> head;
    PutU32(head, 40);
    PutU32(head, uint32_t(w));
    PutU32(head, uint32_t(h));
    PutU16(head, 1);
    PutU16(head, 24);
    for (int k = 0; k < 6; ++k) PutU32(head, 0);
    // Rows are padded to a multiple of four bytes: w = 3 gives 9 bytes of pixels and a stride of
    // 12.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::vector<uint8_t> bits(size_t(stride * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The positive height in the header means bottom-up rows, so stored row 0 comes from
            // row h - 1 of px, which must hold w * h values.
            const uint32_t c = px[size_t((h - 1 - y) * w + x)];
            uint8_t* p = &bits[size_t(y * stride + x * 3)];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    *bitsOut = bits;
    return head;
}

// An enhanced metafile of w x h device pixels (the reference device has 96 pixels per inch).
class EmfBuilder {
  public:
    EmfBuilder(int w, int h, std::vector<uint32_t> palette = {}) : Palette(std::move(palette)) {
        // The frame is in hundredths of a millimetre: 96 pixels give 2540, one inch. The device
        // size, 960 pixels over 254 mm, states the same 96 per inch.
        const int32_t head[] = {1, 88, 0, 0, w - 1, h - 1, 0, 0, w * 2540 / 96, h * 2540 / 96, 0x464D4520, 0x10000,
                                0, 0, 0, 0, 0, int32_t(Palette.size()), 960, 960, 254, 254};
        for (int32_t v : head) PutU32(Bytes, uint32_t(v));
        ++Records;
    }
    EmfBuilder& Rec(uint32_t type, std::initializer_list<int32_t> ints) {
        std::vector<uint8_t> payload;
        for (int32_t v : ints) PutU32(payload, uint32_t(v));
        return Raw(type, payload);
    }
    EmfBuilder& Raw(uint32_t type, const std::vector<uint8_t>& payload) {
        PutU32(Bytes, type);
        // The size counts type, size and padding: a 5-byte payload gives 8 + 8 = 16.
        PutU32(Bytes, uint32_t(8 + (payload.size() + 3) / 4 * 4));
        Bytes.insert(Bytes.end(), payload.begin(), payload.end());
        while (Bytes.size() % 4) Bytes.push_back(0);
        ++Records;
        return *this;
    }
    // Poly records: bounds, count, points (32-bit coordinates).
    EmfBuilder& Poly(uint32_t type, std::initializer_list<int32_t> xy) {
        std::vector<uint8_t> p;
        for (int k = 0; k < 4; ++k) PutU32(p, 0);
        // Coordinates come in x, y pairs, so the list needs an even length.
        PutU32(p, uint32_t(xy.size() / 2));
        for (int32_t v : xy) PutU32(p, uint32_t(v));
        return Raw(type, p);
    }
    std::vector<uint8_t> Finish() {
        std::vector<uint8_t> eof;
        PutU32(eof, uint32_t(Palette.size()));
        // The palette starts 16 bytes into this record, after type, size, count and this offset.
        PutU32(eof, 16);
        for (uint32_t c : Palette) PutU32(eof, ((c >> 16) & 0xFF) | (c & 0xFF00) | (c & 0xFF) << 16);
        PutU32(eof, uint32_t(20 + Palette.size() * 4));
        Raw(14, eof);
        // Patched after the closing record so that both totals include it; with no other records
        // they are 108 bytes and 2 records.
        SetU32(Bytes, 48, uint32_t(Bytes.size()));
        SetU32(Bytes, 52, Records);
        return Bytes;
    }
    std::vector<uint8_t> Bytes;

  private:
    std::vector<uint32_t> Palette;
    uint32_t Records = 0;
};

// A placeable Windows metafile whose logical units are pixels (96 per inch), w x h.
class WmfBuilder {
  public:
    WmfBuilder(int w, int h) {
        PutU32(Bytes, 0x9AC6CDD7u);
        PutU16(Bytes, 0);
        for (int v : {0, 0, w, h}) PutU16(Bytes, uint32_t(v) & 0xFFFF);
        PutU16(Bytes, 96);
        PutU32(Bytes, 0);
        PutU16(Bytes, 0);
        // Metafile header: type, header words, version, size, objects, largest record, 0.
        for (uint32_t v : {1u, 9u, 0x300u}) PutU16(Bytes, v);
        PutU32(Bytes, 0);
        PutU16(Bytes, 16);
        PutU32(Bytes, 0);
        PutU16(Bytes, 0);
    }
    WmfBuilder& Rec(uint16_t func, std::initializer_list<int32_t> words) {
        std::vector<uint8_t> p;
        for (int32_t v : words) PutU16(p, uint32_t(v) & 0xFFFF);
        return Raw(func, p);
    }
    WmfBuilder& Raw(uint16_t func, std::vector<uint8_t> payload) {
        if (payload.size() % 2) payload.push_back(0);
        // Sizes here are in 16-bit words, and the 3 covers the size field and the function number.
        PutU32(Bytes, uint32_t(3 + payload.size() / 2));
        PutU16(Bytes, func);
        Bytes.insert(Bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    // COLORREF as two words.
    static int32_t Lo(uint32_t rgb) { return int32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00)); }
    static int32_t Hi(uint32_t rgb) { return int32_t(rgb & 0xFF); }
    std::vector<uint8_t> Finish() {
        Rec(0, {});
        // The total leaves out the 22-byte placeable header; its field lies 6 bytes into the
        // header that follows.
        SetU32(Bytes, 22 + 6, uint32_t((Bytes.size() - 22) / 2));
        return Bytes;
    }
    std::vector<uint8_t> Bytes;
};

// COLORREF of 0x00RRGGBB.
inline int32_t Cref(uint32_t rgb) {
    // Swaps red and blue: 0x112233 becomes 0x332211.
    return int32_t(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
}
