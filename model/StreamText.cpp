#include "model/StreamText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>
#include <cstdint>
#include <iconv.h>

namespace {
// The conversion descriptors of one thread, one per direction, opened on first use: opening
// one costs far more than converting a name. Every conversion leaves its descriptor in the
// initial state. For each direction the forms of the 128 ASCII bytes are noted as well: text
// of ASCII bytes alone is converted from them, which gives the bytes iconv would.
struct TConverter {
    const char* To;
    const char* From;
    iconv_t Cd;
    size_t Unit = 0;   // bytes of each ASCII byte's form (0: no such form; iconv converts)
    std::string Ascii; // the forms of bytes 0 to 127, Unit bytes each
};

class TConverters {
  public:
    ~TConverters() {
        for (TConverter& c : List) iconv_close(c.Cd);
    }
    TConverter* Get(const char* to, const char* from);

  private:
    std::vector<TConverter> List;
};

bool RunIconv(iconv_t cd, const std::string& in, std::string& out, const std::string& replacement, size_t skip) {
    bool ok = true;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char buf[4096];
    while (srcLeft > 0) {
        char* dst = buf;
        size_t dstLeft = sizeof buf;
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, static_cast<size_t>(dst - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            ok = false;
            out += replacement;
            size_t n = skip < srcLeft ? skip : srcLeft;
            src += n;
            srcLeft -= n;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    char* dst = buf;
    size_t dstLeft = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, static_cast<size_t>(dst - buf));
    return ok;
}

TConverter* TConverters::Get(const char* to, const char* from) {
    for (TConverter& c : List)
        if (std::strcmp(c.To, to) == 0 && std::strcmp(c.From, from) == 0) return &c;
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    TConverter c;
    c.To = to, c.From = from, c.Cd = cd;
    // Each ASCII byte on its own, then all of them at once: the ASCII forms are used only when
    // every byte has one of the same length and together they give the same bytes.
    std::string all, one;
    for (int b = 0; b < 128 && c.Unit != size_t(-1); ++b) {
        one.clear();
        if (!RunIconv(cd, std::string(1, char(b)), one, "", 1) || one.empty() ||
            (c.Unit != 0 && one.size() != c.Unit)) {
            c.Unit = size_t(-1);
            break;
        }
        c.Unit = one.size();
        c.Ascii += one;
        all += char(b);
    }
    if (c.Unit != size_t(-1)) {
        one.clear();
        if (!RunIconv(cd, all, one, "", 1) || one != c.Ascii) c.Unit = size_t(-1);
    }
    if (c.Unit == size_t(-1)) {
        c.Unit = 0;
        c.Ascii.clear();
    }
    List.push_back(std::move(c));
    return &List.back();
}

// Converts with iconv. On an unconvertible or invalid input sequence, appends `replacement`
// (when given) and skips `skip` input bytes; returns false when anything was replaced.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             const std::string& replacement, size_t skip) {
    out.clear();
    thread_local TConverters converters;
    TConverter* c = converters.Get(to, from);
    if (!c) return false;
    if (c->Unit != 0 && std::all_of(in.begin(), in.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
        if (c->Unit == 1) {
            for (char ch : in) out += c->Ascii[static_cast<size_t>(ch)];
        } else {
            out.reserve(in.size() * c->Unit);
            for (char ch : in) out.append(c->Ascii, static_cast<size_t>(ch) * c->Unit, c->Unit);
        }
        return true;
    }
    return RunIconv(c->Cd, in, out, replacement, skip);
}

// Length of the UTF-8 sequence starting with byte c (1 for invalid lead bytes).
size_t Utf8SeqLen(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}
} // namespace

bool Utf8ToCp932(const std::string& in, std::string& out) {
    if (Convert("CP932", "UTF-8", in, out, "", 1)) return true;
    // Some character has no CP932 form: convert one UTF-8 character at a time, writing "?"
    // for each one that fails.
    out.clear();
    for (size_t i = 0; i < in.size();) {
        size_t n = Utf8SeqLen(static_cast<unsigned char>(in[i]));
        if (i + n > in.size()) n = in.size() - i;
        std::string one;
        if (Convert("CP932", "UTF-8", in.substr(i, n), one, "", n) && !one.empty())
            out += one;
        else
            out += '?';
        i += n;
    }
    return false;
}

std::string Cp932ToUtf8(const std::string& in) {
    std::string out;
    Convert("UTF-8", "CP932", in, out, "\xEF\xBF\xBD", 1);
    return out;
}

std::string Utf8ToUtf16Le(const std::string& in) {
    std::string out;
    Convert("UTF-16LE", "UTF-8", in, out, std::string("\xFD\xFF", 2), 1);
    return out;
}

std::string Utf16LeToUtf8(const std::string& in) {
    std::string out;
    std::string even = in.size() % 2 ? in.substr(0, in.size() - 1) : in;
    Convert("UTF-8", "UTF-16LE", even, out, "\xEF\xBF\xBD", 2);
    return out;
}

int CompareNoCase(const std::string& a, const std::string& b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return x < y ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && CompareNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool IsValidUtf8(const std::string& s) {
    size_t i = 0;
    const size_t n = s.size();
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string DecodeTextBytes(const std::string& bytes) {
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        // Malformed sequences after the mark become U+FFFD.
        std::string text = bytes.substr(3);
        return IsValidUtf8(text) ? text : Utf16LeToUtf8(Utf8ToUtf16Le(text));
    }
    if (bytes.compare(0, 2, "\xFF\xFE") == 0) return Utf16LeToUtf8(bytes.substr(2));
    if (bytes.compare(0, 2, "\xFE\xFF") == 0) {
        std::string le = bytes.substr(2, (bytes.size() - 2) & ~size_t(1));
        for (size_t i = 0; i + 1 < le.size(); i += 2)
            std::swap(le[i], le[i + 1]);
        return Utf16LeToUtf8(le);
    }
    if (IsValidUtf8(bytes)) return bytes;
    return Cp932ToUtf8(bytes);
}
