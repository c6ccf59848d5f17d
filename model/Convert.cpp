/*
 * Turns doubles into text and back, and cuts, escapes, checks and compares text. The pattern
 * formatters end in FormatFloatPattern, which picks a section and passes finite values to
 * FormatSection; there the value becomes a string of decimal digits with a separate exponent, so
 * the last rounding is done in decimal. ReadNumber goes the other way, collecting digits and
 * letting the standard library convert them once. The text helpers take strings as UTF-8 bytes and
 * treat ASCII characters specially, so multi-byte characters pass through whole. No function keeps
 * state between calls.
 */
#include "model/Convert.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>

#include "model/MsgBox.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// Folds ASCII alone and ignores the locale, so the bytes of multi-byte characters are left as they
// are.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Decimal digits of a positive finite value: value = 0.D x 10^pointExp, 17 significant digits
// (enough to give back the double), without trailing zeros.
void DecimalDigits(double a, std::string& digits, int& pointExp) {
    char buf[64];
    // One digit before the point and 16 after it make 17. For 250 the text is
    // 2.5000000000000000e+02, which ends as digits "25" with pointExp 3, that is 0.25 x 10^3.
    auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, 16);
    std::string s(buf, res.ptr);
    size_t e = s.find('e');
    digits.clear();
    for (size_t i = 0; i < e; ++i)
        if (IsDigit(s[i])) digits.push_back(s[i]);
    int exp10 = 0;
    // from_chars does not accept a leading plus sign, so it is stepped over.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp10);
    pointExp = exp10 + 1;
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

// Rounds 0.D x 10^pointExp half-up to dec decimals.
void RoundDigits(std::string& digits, int& pointExp, int dec) {
    // keep is the number of leading digits that survive. For 9.75 and one decimal, pointExp 1
    // gives keep = 2, the third digit 5 rounds up, and "97" becomes "98".
    long keep = static_cast<long>(pointExp) + dec;
    if (keep >= static_cast<long>(digits.size())) return;
    // Even the first digit lies beyond the place that decides the rounding, so the value becomes
    // zero, shown by empty digits. With keep exactly 0 the first digit still decides: 0.5 to no
    // decimals becomes 1.
    if (keep < 0) {
        digits.clear();
        return;
    }
    bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
        // The carry runs left through the nines. If it leaves the front, a 1 is put there and the
        // exponent grows: 9.96875 to one decimal goes from "99" to "00" to "100" with pointExp 2,
        // which is 10.
        long i = keep - 1;
        while (i >= 0 && digits[static_cast<size_t>(i)] == '9')
            digits[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            digits[static_cast<size_t>(i)]++;
        } else {
            digits.insert(digits.begin(), '1');
            ++pointExp;
        }
    }
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

// Shortest general form with 15 significant digits in exponent notation ("1.5E20", "1E-20").
std::string GeneralExponentForm(double v) {
    if (v == 0) return "0";
    std::string digits;
    int pointExp = 0;
    DecimalDigits(std::fabs(v), digits, pointExp);
    // This choice of decimals makes keep equal 15 whatever the magnitude.
    RoundDigits(digits, pointExp, 15 - pointExp);
    if (digits.empty()) return "0";
    std::string out = v < 0 ? "-" : "";
    out += digits[0];
    if (digits.size() > 1) out.append(1, '.').append(digits, 1);
    out.append(1, 'E').append(std::to_string(pointExp - 1));
    return out;
}

struct PatternSection {
    std::string text;
};

// Splits at semicolons outside quotes. The quotes stay in the text because FormatSection has to
// recognise the literals again. The result holds at least one section, even for an empty pattern.
std::vector<std::string> SplitSections(const std::string& pattern) {
    std::vector<std::string> out(1);
    char quote = 0;
    for (char c : pattern) {
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ';') {
            out.emplace_back();
            continue;
        }
        out.back().push_back(c);
    }
    return out;
}

// Works in two passes over the section: the first counts the placeholders, the second writes
// digits and literals in pattern order. Rounding lies between them because it needs the number of
// decimals and can add an integer digit. absValue must not be negative; minus asks for a sign in
// front.
std::string FormatSection(double absValue, const std::string& sec, bool minus) {
    // Layout of the section's digit placeholders.
    int intPlace = 0, intFirstZero = -1, decMax = 0, decMin = 0;
    bool point = false, thousands = false;
    char quote = 0;
    for (char c : sec) {
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '0' || c == '#') {
            if (!point) {
                if (c == '0' && intFirstZero < 0) intFirstZero = intPlace;
                ++intPlace;
            } else {
                ++decMax;
                // The last 0 after the point sets the least number of decimals: "0.0#" gives
                // decMax 2 and decMin 1.
                if (c == '0') decMin = decMax;
            }
        } else if (c == '.') {
            point = true;
        } else if (c == ',' && !point) {
            thousands = true;
        }
    }
    // The first 0 forces digits from there to the point. "#,##0" has four places with the zero at
    // index 3, so at least one digit; "0##" forces three.
    int intMin = intFirstZero < 0 ? 0 : intPlace - intFirstZero;

    std::string digits;
    int pointExp = 0;
    if (absValue > 0) {
        DecimalDigits(absValue, digits, pointExp);
        // From 1E18 upward the pattern is given up for exponent form, and its literals are not
        // written.
        if (pointExp > 18) {
            std::string general = GeneralExponentForm(absValue);
            if (minus) general.insert(general.begin(), '-');
            return general;
        }
        RoundDigits(digits, pointExp, decMax);
    }
    // Positions outside the stored digits read as zero. This fills the places cut as trailing
    // zeros and those just after the point: 0.05 has pointExp -1, so its first decimal asks for
    // index -1 and gets 0.
    auto digitAt = [&](long idx) -> char {
        return (idx >= 0 && idx < static_cast<long>(digits.size())) ? digits[static_cast<size_t>(idx)] : '0';
    };
    std::string intDigits;
    for (long i = 0; i < pointExp; ++i)
        intDigits.push_back(digitAt(i));
    if (static_cast<int>(intDigits.size()) < intMin)
        intDigits.insert(0, static_cast<size_t>(intMin) - intDigits.size(), '0');
    std::string frac;
    for (int j = 0; j < decMax; ++j)
        frac.push_back(digitAt(static_cast<long>(pointExp) + j));
    // Optional decimals disappear from the right until a digit other than zero or the required
    // minimum is reached.
    while (static_cast<int>(frac.size()) > decMin && frac.back() == '0')
        frac.pop_back();
    bool zero = digits.empty();

    std::string out;
    const int nInt = static_cast<int>(intDigits.size());
    auto emitIntDigit = [&](int r) { // r = index from the right
        out.push_back(intDigits[static_cast<size_t>(nInt - 1 - r)]);
        // The comma follows a digit that has a multiple of three digits to its right.
        if (thousands && r > 0 && r % 3 == 0) out.push_back(',');
    };
    int intIdx = 0, fracIdx = 0;
    bool afterPoint = false;
    quote = 0;
    for (char c : sec) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                out.push_back(c);
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
        } else if ((c == '0' || c == '#') && !afterPoint) {
            int r = intPlace - 1 - intIdx;
            // The first placeholder also writes the digits that have no placeholder of their own.
            // For 12345 in "#,##0" it writes the 1, then its own 2 and a comma, and the rest gives
            // 12,345.
            if (intIdx == 0)
                for (int k = nInt - 1; k > r; --k)
                    emitIntDigit(k);
            // A placeholder left of the highest digit writes nothing.
            if (r < nInt) emitIntDigit(r);
            ++intIdx;
        } else if (c == '0' || c == '#') {
            ++fracIdx;
            if (fracIdx <= static_cast<int>(frac.size()))
                out.push_back(frac[static_cast<size_t>(fracIdx - 1)]);
        } else if (c == '.' && !afterPoint) {
            afterPoint = true;
            // Without integer placeholders the integer digits go out just before the point, so
            // 12.5 in ".00" gives 12.50.
            if (intPlace == 0)
                for (int k = nInt - 1; k >= 0; --k)
                    emitIntDigit(k);
            // The point is left out when no decimals remain: 3 in "0.##" is "3".
            if (!frac.empty()) out.push_back('.');
        } else if (c == ',' && !afterPoint) {
            // grouping flag only
        } else {
            out.push_back(c);
        }
    }
    // A value that rounds to zero shows no sign.
    if (minus && !zero) out.insert(out.begin(), '-');
    return out;
}

std::string Repeat(char c, int n) {
    return std::string(static_cast<size_t>(std::max(n, 0)), c);
}

// "E" and the exponent ("E-5", "E12").
std::string ExponentSuffix(int n) {
    std::string s(1, 'E');
    s += std::to_string(n);
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------

namespace {

template <class Ch> bool IsDigitUnit(Ch c) {
    return c >= Ch('0') && c <= Ch('9');
}

// The reader behind both forms of TextToNumber. Works on code units (UTF-8 bytes or UTF-16
// units: every unit up to 32 is the same character in both) and allocates nothing, so the
// interpreter can call it for every operand.
template <class Ch> double ReadNumber(const Ch* s, size_t n) {
    size_t i = 0;
    // A signed char of 0x80 or above becomes a very large unsigned value here, so UTF-8 bytes are
    // not taken for blanks.
    while (i < n && static_cast<uint32_t>(s[i]) <= 32)
        ++i;
    if (i >= n) return 0.0;
    double sign = 1.0;
    bool signGiven = false;
    if (s[i] == Ch('+')) {
        ++i;
        signGiven = true;
    } else if (s[i] == Ch('-')) {
        sign = -1.0;
        ++i;
        signGiven = true;
    }
    // Hexadecimal only without a sign: "-0x10" is the decimal -0 followed by other text.
    if (!signGiven && i + 1 < n && s[i] == Ch('0') && (s[i + 1] == Ch('x') || s[i + 1] == Ch('X'))) {
        i += 2;
        double v = 0;
        for (; i < n; ++i) {
            const Ch c = s[i];
            int d;
            if (IsDigitUnit(c))
                d = int(c - Ch('0'));
            else if (c >= Ch('a') && c <= Ch('f'))
                d = int(c - Ch('a')) + 10;
            else if (c >= Ch('A') && c <= Ch('F'))
                d = int(c - Ch('A')) + 10;
            else
                break;
            v = v * 16 + d;
        }
        // The comparison fails for infinity, so an overlong hexadecimal number ends at the largest
        // finite double.
        return v <= DBL_MAX ? v : DBL_MAX;
    }
    // Significant digits: value = 0.D x 10^mag. Digits beyond the buffer only matter through
    // whether any of them is non-zero (a final 1 keeps the rounding exact).
    constexpr size_t kMaxDigits = 800;
    char digits[kMaxDigits + 1];
    size_t nd = 0;
    bool dropped = false;
    long mag = 0;
    auto take = [&](int d) {
        if (nd < kMaxDigits)
            digits[nd++] = static_cast<char>('0' + d);
        else if (d != 0)
            dropped = true;
    };
    for (; i < n && IsDigitUnit(s[i]); ++i) {
        const int d = int(s[i] - Ch('0'));
        // D has to start with a non-zero digit, so leading zeros are neither stored nor counted in
        // mag.
        if (nd == 0 && d == 0) continue; // leading zeros
        take(d);
        // Digits before the point count even when the buffer is full. The cap keeps mag within its
        // type for text of any length.
        if (mag < 1000000) ++mag;
    }
    if (i < n && s[i] == Ch('.')) {
        for (++i; i < n && IsDigitUnit(s[i]); ++i) {
            const int d = int(s[i] - Ch('0'));
            // Zeros between the point and the first significant digit lower the exponent: "0.0025"
            // gives digits "25" and mag -2.
            if (nd == 0 && d == 0) {
                if (mag > -1000000) --mag;
                continue;
            }
            take(d);
        }
    }
    // "e" that is not the last character: the next character is always consumed ("-" makes
    // the exponent negative, a digit starts it, anything else leaves 0), then digits follow.
    long exp10 = 0;
    if (i + 1 < n && (s[i] == Ch('e') || s[i] == Ch('E'))) {
        ++i;
        // The condition above guarantees that this character exists. "1e+5" therefore reads as
        // 100000, while in "1e" the letter is left alone and the value is 1.
        const Ch c = s[i++];
        bool neg = false;
        if (c == Ch('-'))
            neg = true;
        else if (IsDigitUnit(c))
            exp10 = long(c - Ch('0'));
        for (; i < n && IsDigitUnit(s[i]); ++i)
            exp10 = std::min(exp10 * 10 + long(s[i] - Ch('0')), 1000000L);
        if (neg) exp10 = -exp10;
    }
    // No significant digit was found, as in "0", "." or plain words; a minus sign still gives
    // negative zero.
    if (nd == 0) return sign * 0.0;
    // "12.5e3" has digits "125" and mag 2, so mag becomes 5 and the text built below is 0.125e5,
    // or 12500.
    mag += exp10;
    // Beyond the double range the value is the largest finite double of its sign: text never
    // gives infinity.
    if (mag > 400) return sign * DBL_MAX;
    if (mag < -400) return sign * 0.0;
    char text[kMaxDigits + 32];
    size_t k = 0;
    // The number is rebuilt as normalised text and converted in one step, so it is rounded once
    // instead of at each digit. The extra 32 characters hold "0.", the marker digit, the e and the
    // exponent.
    text[k++] = '0';
    text[k++] = '.';
    std::memcpy(text + k, digits, nd);
    k += nd;
    if (dropped) text[k++] = '1';
    text[k++] = 'e';
    auto er = std::to_chars(text + k, text + sizeof text, mag);
    double v = 0;
    auto res = std::from_chars(text, er.ptr, v);
    // from_chars leaves v unchanged when the result is out of range, so the sign of mag tells
    // overflow from underflow.
    if (res.ec == std::errc::result_out_of_range) v = mag > 0 ? DBL_MAX : 0.0;
    if (std::isinf(v)) v = DBL_MAX;
    return sign * v;
}

} // namespace

double TextToNumber(const std::string& s) { return ReadNumber(s.data(), s.size()); }

double TextToNumber(std::u16string_view s) { return ReadNumber(s.data(), s.size()); }

// The caller provides room for kNumberTextMax characters. No terminating zero is written, so the
// returned length is the one mark of the end.
size_t NumberToText(double v, char* out) {
    auto put = [&](const char* t) {
        size_t n = std::strlen(t);
        std::memcpy(out, t, n);
        return n;
    };
    if (std::isnan(v)) return put("NAN");
    if (std::isinf(v)) return put(v > 0 ? "INF" : "-INF");
    if (v == 0) return put("0");
    // 15 significant digits, rounded to nearest: d.dddddddddddddde[+-]xx
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    const char* e = std::find(buf, res.ptr, 'e');
    char digits[16];
    int nd = 0;
    for (const char* p = buf; p < e && nd < 15; ++p)
        if (*p >= '0' && *p <= '9') digits[nd++] = *p;
    int exp = 0;
    std::from_chars(e + 1 + (e + 1 < res.ptr && e[1] == '+' ? 1 : 0), res.ptr, exp);
    // Trailing zeros go, but one digit stays.
    while (nd > 1 && digits[nd - 1] == '0')
        --nd;
    size_t k = 0;
    if (v < 0) out[k++] = '-';
    if (exp >= -5 && exp < 15) {
        // Fixed notation from 0.00001 up to 15 digits before the point.
        if (exp < 0) {
            out[k++] = '0';
            out[k++] = '.';
            // For 0.00012 exp is -4, so three zeros follow the point before the digits "12".
            for (int z = 0; z < -exp - 1; ++z)
                out[k++] = '0';
            for (int q = 0; q < nd; ++q)
                out[k++] = digits[q];
        } else {
            // Places beyond the trimmed digits are refilled with zeros: 1500 has digits "15" and
            // exp 3.
            for (int q = 0; q <= exp; ++q)
                out[k++] = q < nd ? digits[q] : '0';
            if (nd > exp + 1) {
                out[k++] = '.';
                for (int q = exp + 1; q < nd; ++q)
                    out[k++] = digits[q];
            }
        }
    } else {
        // The exponent gets no plus sign and no leading zeros, as in 1.5E20 and 1E-7.
        out[k++] = digits[0];
        if (nd > 1) {
            out[k++] = '.';
            for (int q = 1; q < nd; ++q)
                out[k++] = digits[q];
        }
        out[k++] = 'E';
        if (exp < 0) out[k++] = '-';
        auto r = std::to_chars(out + k, out + kNumberTextMax, exp < 0 ? -exp : exp);
        k = size_t(r.ptr - out);
    }
    return k;
}

std::string NumberToText(double v) {
    char buf[kNumberTextMax];
    return std::string(buf, NumberToText(v, buf));
}

// The sections stand for positive, negative and zero values. The negative section receives the
// magnitude without a sign, so "0;(0)" shows -5 as (5). A missing or empty section falls back to
// the first, with the sign added. The choice is made before rounding, so -0.4 in that pattern
// gives (0).
std::string FormatFloatPattern(double value, const std::string& pattern) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
    if (pattern.empty()) return GeneralExponentForm(value);
    std::vector<std::string> sections = SplitSections(pattern);
    if (value == 0 && sections.size() >= 3 && !sections[2].empty())
        return FormatSection(0, sections[2], false);
    if (value < 0 && sections.size() >= 2 && !sections[1].empty())
        return FormatSection(-value, sections[1], false);
    return FormatSection(std::fabs(value), sections[0], value < 0);
}

// Drops trailing zeros, while FormatDecimalsFixed keeps them: 2.5 with n = 3 gives 2.5 here and
// 2.500 there. More than 30 decimals are cut to 30.
std::string FormatDecimalsTrimmed(double value, int n) {
    if (n < 1) return FormatFloatPattern(value, "0");
    return FormatFloatPattern(value, "0." + Repeat('#', std::min(n, 30)));
}

std::string FormatDecimalsFixed(double value, int n) {
    if (n < 1) return FormatFloatPattern(value, "0");
    return FormatFloatPattern(value, "0." + Repeat('0', std::min(n, 30)));
}

// Fits a number into |width| characters, choosing between plain and exponent form; a question mark
// stands for a number that does not fit. A negative width also right-aligns the text. decimals is
// the wanted number of decimals; if the room allows fewer, that smaller number is used and
// trailing zeros are dropped.
std::string FormatSignificant(double value, int width, int decimals) {
    width = std::clamp(width, -32, 32);
    if (width == 0) return "?";
    int f = std::abs(width);
    // The minus sign takes one character, so one less is left for digits.
    if (value < 0) f -= 1;
    std::string result;
    if (!std::isfinite(value)) {
        result = FormatFloatPattern(value, "0");
        if (static_cast<int>(result.size()) > std::abs(width)) result = "?";
    } else {
        int k = 0;
        double a = std::fabs(value);
        if (a > 1e-300) {
            double g = std::log10(a);
            if (g >= 0) {
                // The value is rounded before its digits are counted: 999.7 would print as 1000
                // and needs four places, not three.
                double r = std::fabs(std::floor(value + 0.5));
                k = static_cast<int>(std::floor(std::log10(r))) + 1;
            } else {
                // Below 1, k is the negative power of ten of the first digit: 0.05 gives -2.
                k = static_cast<int>(std::floor(g));
            }
        }
        // Exponent form is needed when the integer digits do not fit or the first significant
        // decimal lies too far right. With f = 8, 0.000002 has k = -6 and stays plain, while
        // 0.0000002 has k = -7 and does not.
        if (f < k || k < 2 - f) {
            int n = k > 0 ? k - 1 : k;
            std::string suffix = ExponentSuffix(n);
            // The exponent alone fills the room. A large number becomes a question mark; for a
            // small one result stays empty, and the plain form below rounds it to what fits.
            if (f <= static_cast<int>(suffix.size())) {
                if (k > 0) result.assign(1, '?');
            } else {
                // ff is the room left for the mantissa, and c counts its integer digits plus one
                // for the point. 123456789 with f = 8 has suffix E8, ff = 6, c = 2 and d = 4;
                // given enough decimals the result is 1.2346E8.
                int ff = f - static_cast<int>(suffix.size());
                double m = value / std::pow(10.0, n);
                int c = static_cast<int>(std::ceil(std::log10(std::fabs(m))));
                if (c < ff) c += 1;
                double step = std::pow(10.0, c - ff);
                int d = ff - c;
                m = std::floor(m / step + 0.5) * step;
                // Rounding can push the mantissa to 10, for example from 9.99996. It is brought
                // back to one integer digit, and the suffix is built again because n has changed.
                if (std::fabs(m) >= 10) {
                    m *= 0.1;
                    d += 1;
                    n += 1;
                } else if (std::fabs(m) < 1) {
                    m *= 10;
                    d -= 1;
                    n -= 1;
                }
                suffix = ExponentSuffix(n);
                result =
                    (decimals > d ? FormatDecimalsTrimmed(m, d) : FormatDecimalsFixed(m, decimals)) + suffix;
            }
        }
        if (result.empty()) {
            double step;
            int d;
            // For small values "0." takes two characters, so f - 2 decimals remain.
            if (k < 0) {
                step = std::pow(10.0, 2 - f);
                d = f - 2;
            } else {
                // The point takes a character unless the integer digits already fill the width.
                // 123.456 with f = 8 goes from k = 3 to 4, which leaves four decimals.
                if (k < f) k += 1;
                step = std::pow(10.0, k - f);
                d = f - k;
            }
            double v = std::floor(value / step + 0.5) * step;
            result = decimals > d ? FormatDecimalsTrimmed(v, d) : FormatDecimalsFixed(v, decimals);
        }
    }
    if (width < 0) {
        size_t w = static_cast<size_t>(-width);
        // Padding first and then keeping the last w characters gives exactly the asked width.
        std::string padded = std::string(w, ' ') + result;
        result = padded.substr(padded.size() - w);
    }
    return result;
}

// Repairs the pattern so that a digit stands before the point, rounds the value to the decimals in
// the pattern and passes it to FormatFloatPattern. Halves are rounded upward here, not away from
// zero: -2.5 with "0" gives -2, while FormatFloatPattern alone gives -3.
std::string FormatByPattern(double value, const std::string& pattern0) {
    if (pattern0.empty()) return FormatSignificant(value, 8, 0);
    std::string pattern = pattern0;
    int d = 0;
    size_t p = pattern.find('.');
    if (p != std::string::npos) {
        for (size_t j = p + 1; j < pattern.size() && (pattern[j] == '0' || pattern[j] == '#'); ++j)
            ++d;
        bool decided = false;
        // Looks left from the point for the nearest placeholder and makes it a 0; if there is
        // none, a 0 is put in front. "#.##" becomes "0.##", so 0.5 prints as 0.5 and not as .5.
        for (size_t j = p; j-- > 0;) {
            if (pattern[j] == '0') {
                decided = true;
                break;
            }
            if (pattern[j] == '#') {
                pattern[j] = '0';
                decided = true;
                break;
            }
        }
        if (!decided) pattern.insert(pattern.begin(), '0');
    } else if (pattern.find('0') == std::string::npos) {
        // Without a point the last # becomes a 0, so that zero still prints a digit: "###" turns
        // into "##0".
        size_t h = pattern.rfind('#');
        if (h != std::string::npos)
            pattern[h] = '0';
        else
            pattern.insert(pattern.begin(), '0');
    }
    double r = std::pow(10.0, d);
    size_t e = pattern.find("E0");
    if (e == std::string::npos) e = pattern.find("e0");
    if (e != std::string::npos) {
        // Mantissa and exponent are formatted apart, each with its own part of the pattern. 12345
        // in "0.00E0" has n = 4 and m = 1.23, which gives 1.23E4.
        std::string mantPat = pattern.substr(0, e);
        std::string expPat = pattern.substr(e + 1);
        double n = (value == 0 || !std::isfinite(value)) ? 0 : std::floor(std::log10(std::fabs(value)));
        double m = value / std::pow(10.0, n);
        double mr = std::floor(r * m + 0.5) / r;
        if (std::isfinite(mr)) m = mr;
        // Rounding can lift the mantissa to 10: 9.999 with two decimals becomes 1 with n raised to
        // 1, printed as 1.00E1.
        if (std::fabs(m) >= 10) {
            m *= 0.1;
            n += 1;
        }
        return FormatFloatPattern(m, mantPat) + pattern[e] + FormatFloatPattern(n, expPat);
    }
    double v = std::floor(r * value + 0.5) / r;
    // Scaling a very large value can overflow to infinity; the value is then used without this
    // rounding.
    if (!std::isfinite(v) && std::isfinite(value)) v = value;
    return FormatFloatPattern(v, pattern);
}

// ---------------------------------------------------------------------------------------------

std::string CutAtControlChar(const std::string& text) {
    // The cast matters where char is signed: a UTF-8 byte would be negative there and would end
    // the text.
    for (size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 32) return text.substr(0, i);
    return text;
}

// The quotes are added even around an empty field, and a quote inside is doubled.
std::string QuoteCsvField(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string EscapeStringLiteral(const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : text) {
        // The unsigned form keeps UTF-8 bytes out of the control range and gives valid indexes
        // into the hex table.
        unsigned char u = static_cast<unsigned char>(c);
        switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (u < 32) {
                // "\x" and two hexadecimal digits: what the script tokenizer reads back.
                out += "\\x";
                out += hex[u >> 4];
                out += hex[u & 15];
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Line breaks are dropped, and spaces become non-breaking so that runs of them keep their width.
std::string EscapeHtml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\r':
        case '\n':
            break;
        case ' ':
            out += "&nbsp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A tab becomes two spaces after an even number of copied units and one after an odd number: "ab",
// tab, "c" gives two spaces, "a", tab, "b" gives one.
std::string ExpandTabs(const std::string& text) {
    std::string out;
    size_t count = 0; // UTF-16 code units copied
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char u = static_cast<unsigned char>(text[i]);
        if (u == '\t') {
            out += (count % 2 == 0) ? "  " : " ";
        } else if (u < 32) {
            // dropped
        } else {
            out += text[i];
            if ((u & 0xC0) != 0x80) count += (u >= 0xF0) ? 2 : 1; // a 4-byte sequence is 2 units
        }
    }
    return out;
}

const char* const kObjNameWarningText =
    ".? \\ ; : + - * / % ,  ! = < > && | ^ @ (  )[  ]{  } \" "
    "\rの半角文字は、部品名に使用できません。\r\r名前から使用できない文字を削除しました。";

// Removes the listed characters and makes the result usable as a name: it is not empty and does
// not start with a digit. "1 a.b" becomes _1ab, and a name with nothing left becomes _0. The
// warning appears at most once per call.
std::string ValidateObjName(const std::string& name, bool warn) {
    static const char removed[] = ".?\"\\;:+-*%/,!=<>&|^@()[]{} ";
    std::string out;
    bool any = false;
    for (char c : name) {
        // strchr also finds the terminating zero of its list, so a zero byte needs its own test to
        // count as not listed.
        if (std::strchr(removed, c) && c != '\0') {
            any = true;
            continue;
        }
        out += c;
    }
    if (any && warn) ShowWarningBox(kObjNameWarningText);
    if (out.empty()) return "_0";
    if (IsDigit(out[0])) out.insert(out.begin(), '_');
    return out;
}

// Trims blanks and removes an underscore with the digits behind it: "Lamp_12" gives Lamp, while
// "Lamp12" stays whole. A final underscore without digits goes too, and an empty result becomes a
// single underscore. The view points into name, so the caller must keep that text alive.
std::string_view StripNumberSuffixView(std::string_view name) {
    size_t b = 0, e = name.size();
    while (b < e && static_cast<unsigned char>(name[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(name[e - 1]) <= 32)
        --e;
    size_t i = e;
    while (i > b && IsDigit(name[i - 1]))
        --i;
    if (i > b && name[i - 1] == '_') e = i - 1;
    if (e == b) return "_";
    return name.substr(b, e - b);
}

std::string StripNumberSuffix(const std::string& name) { return std::string(StripNumberSuffixView(name)); }

// ---------------------------------------------------------------------------------------------

namespace {
// The table-graph property names in byte order (searched by halving).
const char* const kGraphKeywords[83] = {
    "axislinecolor",  "axislinetype",  "axislinewidth",  "backcolor1",
    "backcolor2",     "backname",      "backtype",       "bold",
    "bottomoff",      "changecolor1",  "changecolor2",   "colcount",
    "cole",           "colname",       "cols",           "disptype",
    "fontcolor",      "fontsize",      "framelinecolor", "framelinetype",
    "framelinewidth", "hlinecolor",    "hlinetype",      "hlinewidth",
    "horzdisp",       "hsublinecount", "imgcolore",      "imgcolors",
    "imgname",        "imgsize",       "imgtype",        "inputenablemode",
    "italic",         "leftoff",       "linecolore",     "linecolors",
    "linetype",       "linewidth",     "loadfilename",   "rightoff",
    "rowcount",       "rowe",          "rows",           "selectcol",
    "stack",          "sublinecolor",  "sublinetype",    "sublinewidth",
    "topoff",         "vlinecolor",    "vlinetype",      "vlinewidth",
    "vsublinecount",  "wallcolor1",    "wallcolor2",     "wallname",
    "walltype",       "xdispaxispos",  "xdispepos",      "xdispspos",
    "xhidelattice",   "xhidescale",    "xinc",           "xinnerscale",
    "xmax",           "xmin",          "xscalealign",    "xscalefmt",
    "xtitle",         "xtitlesize",    "ydispaxispos",   "ydispepos",
    "ydispspos",      "yhidelattice",  "yhidescale",     "yinc",
    "yinnerscale",    "ymax",          "ymin",           "yscalealign",
    "yscalefmt",      "ytitle",        "ytitlesize"};

// Compares unsigned bytes, the order in which the table is sorted; if one text is the beginning of
// the other, the shorter comes first.
int CompareBytes(const std::string& a, const char* b) {
    size_t bl = std::strlen(b);
    int c = std::memcmp(a.data(), b, std::min(a.size(), bl));
    if (c != 0) return c < 0 ? -1 : 1;
    return a.size() < bl ? -1 : (a.size() > bl ? 1 : 0);
}
} // namespace

// Extends the 83 names to 128 entries with "z", which sorts after them. FindGraphKeyword can then
// halve a fixed range without checking for the end of the table.
const char* GraphKeyword(int index) {
    if (index < 0 || index >= 128) return nullptr;
    return index < 83 ? kGraphKeywords[index] : "z";
}

int FindGraphKeyword(const std::string& key) {
    std::string k = key;
    for (char& c : k)
        c = LowerAscii(c);
    // Starting at 63 with steps of 32, 16, 8, 4, 2 and 1, the index stays within 0 to 126 and
    // takes at most seven comparisons. "bold" is reached through 63, 31, 15 and 7. A new name must
    // be inserted in byte order, and the count of 83 adjusted.
    int i = 63, step = 64;
    for (;;) {
        int c = CompareBytes(k, GraphKeyword(i));
        if (c == 0) return i;
        step /= 2;
        if (step == 0) break;
        i += c > 0 ? step : -step;
    }
    return -1;
}

// Bytes are compared unsigned after ASCII folding, so other characters sort by their UTF-8 bytes,
// after ASCII and with case kept apart. Equal beginnings put the shorter text first.
int CompareTextNoCase(const std::string& a, const std::string& b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
        unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// Counts lead bytes and skips continuation bytes. A lead byte of 0xF0 or more counts twice, as its
// character takes a surrogate pair in UTF-16. The text has to be valid UTF-8.
size_t Utf16Length(const std::string& text) {
    size_t n = 0;
    for (unsigned char u : text)
        if ((u & 0xC0) != 0x80) n += (u >= 0xF0) ? 2 : 1;
    return n;
}

// Length decides first and the letters only break ties: "zz" comes before "aaa".
int CompareTextByLength(const std::string& a, const std::string& b) {
    size_t la = Utf16Length(a), lb = Utf16Length(b);
    if (la != lb) return la < lb ? -1 : 1;
    return CompareTextNoCase(a, b);
}

// The indexes are checked by at, which throws for one outside the list; a negative index turns
// into a huge unsigned one and throws as well.
int CompareStringsByText(const std::vector<std::string>& list, int i, int j) {
    return CompareTextNoCase(list.at(static_cast<size_t>(i)), list.at(static_cast<size_t>(j)));
}

int CompareStringsByLength(const std::vector<std::string>& list, int i, int j) {
    return CompareTextByLength(list.at(static_cast<size_t>(i)), list.at(static_cast<size_t>(j)));
}
