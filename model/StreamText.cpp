#include "model/StreamText.h"

#include <cerrno>
#include <cstdint>
#include <iconv.h>

namespace {
// Converts with iconv. On an unconvertible or invalid input sequence, appends `replacement`
// (when given) and skips `skip` input bytes; returns false when anything was replaced.
bool Convert(const char* to, const char* from, const std::string& in, std::string& out,
             const std::string& replacement, size_t skip) {
    out.clear();
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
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
    iconv_close(cd);
    return ok;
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
