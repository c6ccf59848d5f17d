/*
 * Converts text between Windows code pages and UTF-16, and picks the code page from a font's
 * character set. Japanese text goes through a table that the first use builds under a once flag
 * and that is only read afterwards, so threads can share it. Decoding indexes the table by lead
 * and trail byte, and encoding looks up the reverse array filled from the same decoded characters.
 * Other known code pages run through an iconv descriptor opened for each call, while pure ASCII,
 * unknown pages and a failed open take the bytes as Latin-1.
 */
#include "model/CodePage.h"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Both directions of CP932: code (single byte or lead << 8 | trail) to UTF-16, and back.
struct TCp932Table {
    // Byte 0 also holds 0 here although it is a real character, so readers must test for it
    // separately.
    std::array<char16_t, 256> Single{};         // 0 = no single-byte character
    // 0x80 * 256 entries, so any lead byte from 0x80 up with any trail byte stays in range: 0x82
    // 0xA0 is entry 2 * 256 + 160 = 672.
    std::vector<char16_t> Double;                // (lead - 0x80) * 256 + trail, 0 = none
    // Has 65536 entries, so every UTF-16 unit is a valid index. ASCII is not entered, as
    // Cp932Encode answers it before looking here.
    std::vector<uint16_t> Reverse;               // UTF-16 unit to code, 0 = none
    std::array<bool, 256> Lead{};
};

// Converts one character. outLen gives the room on entry and the bytes written on success; on
// failure it keeps its old value.
bool IconvOne(iconv_t cd, const char* in, size_t inLen, char* out, size_t& outLen) {
    char* src = const_cast<char*>(in);
    size_t left = inLen;
    char* dst = out;
    size_t room = outLen;
    // Returns the descriptor to its initial state, so that a failed earlier attempt cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &left, &dst, &room) == size_t(-1) || left != 0) return false;
    outLen = outLen - room;
    return true;
}

const TCp932Table& Cp932() {
    static std::unique_ptr<TCp932Table> table;
    static std::once_flag once;
    std::call_once(once, [] {
        auto t = std::make_unique<TCp932Table>();
        t->Double.assign(size_t(0x80) * 256, 0);
        t->Reverse.assign(65536, 0);
        for (int b = 0; b < 0x80; ++b) t->Single[size_t(b)] = char16_t(b);
        iconv_t dec = iconv_open("UTF-16LE", "CP932");
        iconv_t enc = iconv_open("CP932", "UTF-16LE");
        // Without a decoder no lead bytes are marked and only ASCII is known, so each byte from
        // 0x80 up is later read as U+FFFD.
        if (dec != reinterpret_cast<iconv_t>(-1)) {
            char out[8];
            for (int b = 0x80; b < 0x100; ++b) {
                const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
                t->Lead[size_t(b)] = lead;
                if (lead) continue;
                char in = char(b);
                size_t n = sizeof out;
                // Two bytes are exactly one UTF-16 unit, all that a table entry can hold; any
                // other result leaves the entry at 0.
                if (IconvOne(dec, &in, 1, out, n) && n == 2)
                    t->Single[size_t(b)] = char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
            }
            for (int lead = 0x81; lead <= 0xFC; ++lead) {
                if (!t->Lead[size_t(lead)]) continue;
                for (int trail = 0x40; trail <= 0xFC; ++trail) {
                    char in[2] = {char(lead), char(trail)};
                    size_t n = sizeof out;
                    if (IconvOne(dec, in, 2, out, n) && n == 2)
                        t->Double[size_t(lead - 0x80) * 256 + size_t(trail)] =
                            char16_t(uint8_t(out[0]) | uint8_t(out[1]) << 8);
                }
            }
            iconv_close(dec);
        }
        // The reverse direction as iconv encodes it (several codes decode to one character;
        // the encoder chooses one of them).
        auto reverse = [&](char16_t u, uint16_t code) {
            // The first entry stays, which without an encoder favours single bytes and then the
            // lowest double-byte code.
            if (t->Reverse[u]) return;
            uint16_t chosen = code;
            if (enc != reinterpret_cast<iconv_t>(-1)) {
                // Low byte first, to match the UTF-16LE that the encoder was opened with.
                char in[2] = {char(u & 0xFF), char(u >> 8)};
                char out[4];
                size_t n = sizeof out;
                if (IconvOne(enc, in, 2, out, n))
                    chosen = n == 1 ? uint8_t(out[0]) : n == 2 ? uint16_t(uint8_t(out[0]) << 8 | uint8_t(out[1])) : code;
            }
            t->Reverse[u] = chosen;
        };
        for (int b = 0x80; b < 0x100; ++b)
            if (char16_t u = t->Single[size_t(b)]) reverse(u, uint16_t(b));
        for (size_t k = 0; k < t->Double.size(); ++k)
            if (char16_t u = t->Double[k]) reverse(u, uint16_t((k / 256 + 0x80) << 8 | (k % 256)));
        if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
        table = std::move(t);
    });
    return *table;
}

// iconv names of the other code pages RTF fonts name.
const char* IconvName(int cp) {
    switch (cp) {
    case 936: return "CP936";
    case 949: return "CP949";
    case 950: return "CP950";
    case 874: return "CP874";
    case 1250: return "CP1250";
    case 1251: return "CP1251";
    case 1252: return "CP1252";
    case 1253: return "CP1253";
    case 1254: return "CP1254";
    case 1255: return "CP1255";
    case 1256: return "CP1256";
    case 1257: return "CP1257";
    case 1258: return "CP1258";
    case 1361: return "JOHAB";
    case 10000: return "MACINTOSH";
    default: return nullptr;
    }
}

void AppendLatin1(std::string_view bytes, std::u16string& out) {
    for (char c : bytes) out += char16_t(uint8_t(c));
}

} // namespace

int CodePageOfCharset(int charset) {
    switch (charset) {
    case 0: return 1252;
    case 1: return 0;   // the default character set: the caller's default code page
    case 2: return -1;  // symbol fonts
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 0; // the OEM set: on the Japanese systems the documents come from, CP932
    default: return 1252;
    }
}

int TextCodePage(int charset, int defaultCodePage) {
    const int cp = CodePageOfCharset(charset);
    if (cp == 0) return defaultCodePage;
    return cp < 0 ? 1252 : cp;
}

// Appends without clearing out, so a caller can gather several runs in one string.
void AppendCodePageBytes(int cp, std::string_view bytes, std::u16string& out) {
    if (bytes.empty()) return;
    if (cp == 932) {
        const TCp932Table& t = Cp932();
        out.reserve(out.size() + bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t b = uint8_t(bytes[i]);
            if (t.Lead[b]) {
                if (i + 1 >= bytes.size()) {
                    out += char16_t(0xFFFD);
                    break;
                }
                // The trail byte is consumed even when the pair has no character, so a bad pair
                // gives one U+FFFD, not two.
                const uint8_t trail = uint8_t(bytes[++i]);
                const char16_t u = t.Double[size_t(b - 0x80) * 256 + trail];
                out += u ? u : char16_t(0xFFFD);
            } else {
                const char16_t u = t.Single[b];
                // A 0 entry means no character, except for byte 0 itself, which passes through as
                // U+0000.
                out += u || b == 0 ? u : char16_t(0xFFFD);
            }
        }
        return;
    }
    const char* name = IconvName(cp);
    bool ascii = true;
    for (char c : bytes)
        if (uint8_t(c) >= 0x80) ascii = false;
    // Bytes below 0x80 are taken unchanged, which spares opening a descriptor for plain text.
    if (ascii || !name) {
        // ASCII, symbol fonts and unknown code pages: the bytes as Latin-1.
        AppendLatin1(bytes, out);
        return;
    }
    iconv_t cd = iconv_open("UTF-16LE", name);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        AppendLatin1(bytes, out);
        return;
    }
    char* src = const_cast<char*>(bytes.data());
    size_t left = bytes.size();
    std::vector<char> buf(bytes.size() * 4 + 8);
    // iconv advances src and left itself. What it wrote before stopping is appended first, so a
    // replacement character lands in its proper place.
    while (left > 0) {
        char* dst = buf.data();
        size_t room = buf.size();
        const size_t r = iconv(cd, &src, &left, &dst, &room);
        const size_t produced = buf.size() - room;
        for (size_t k = 0; k + 1 < produced; k += 2)
            out += char16_t(uint8_t(buf[k]) | uint8_t(buf[k + 1]) << 8);
        // E2BIG only means that the buffer filled, and the next round goes on with it emptied. For
        // other errors, including a sequence cut off at the end, one byte is skipped and the state
        // reset, so the loop always moves forward.
        if (r == size_t(-1) && errno != E2BIG) {
            out += char16_t(0xFFFD);
            ++src;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
}

int Cp932Encode(char16_t c, uint8_t out[2]) {
    if (c < 0x80) {
        out[0] = uint8_t(c);
        return 1;
    }
    const uint16_t code = Cp932().Reverse[c];
    if (!code) return 0;
    // A code below 0x100 is a single byte; a larger one is split with the lead byte first, so
    // 0x82A0 is written as 0x82, 0xA0.
    if (code < 0x100) {
        out[0] = uint8_t(code);
        return 1;
    }
    out[0] = uint8_t(code >> 8);
    out[1] = uint8_t(code & 0xFF);
    return 2;
}
