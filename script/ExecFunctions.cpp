// Math, random, text, number and date functions of the script language. See ExecFunctions.h.
#include "script/ExecFunctions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>

#include "script/Exec.h"
#include "model/Convert.h"

namespace {

// Runs the math, random, text and date opcodes directly on the interpreter's value stack.
// ExecFunctionOpcode is the entry: Args dereferences the operands and returns the first slot p, a
// helper computes, and SetDouble, SetInt or TextSlot puts the result in p and cuts the stack
// there. Because the result shares the first operand's slot, operands have to be read before it is
// written. Errors take two routes: Checked reports one and goes on with 0.0, while Fail and
// Trapped throw. The random counter is the one piece of changing state, shared by all threads.
const char* const kBadCode = "ﾗﾝﾀｲﾑｴﾗｰ 不正なｺｰﾄﾞ";
const char* const kInvalidOp = "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点数値演算";
const char* const kOverflow = "ﾗﾝﾀｲﾑｴﾗｰ 浮動小数点ｵｰﾊﾞｰﾌﾛｰ";
const char* const kFactOverflow = "Fact関数 オーバーフロー";

// Error types of the math library's error report.
enum MathErr { meNone = 0, meDomain = 1, meSingularity = 2, meOverflow = 3, meUnderflow = 4 };

[[noreturn]] void Fail(const char* text) { throw ExecFault{ExecErrRunTime, text}; }

// The top n operands as plain values; returns the slot of the first.
int Args(TExecDM& x, int n) {
    if (x.OperandSlots() < n) Fail(kBadCode);
    if (n > 0) x.DerefTopN(n);
    // sp is one past the top: with sp 5 and n 2 the operands are in slots 3 and 4, and 3 is
    // returned.
    return x.sp - n;
}

void SetDouble(TExecDM& x, int pos, double v) {
    x.Tags[pos] = ExecTagDouble;
    x.Values[pos] = v;
    x.sp = pos + 1;
}

void SetInt(TExecDM& x, int pos, int32_t v) {
    x.Tags[pos] = ExecTagInt;
    x.Ints[pos] = v;
    x.sp = pos + 1;
}

// The text result goes into the slot's own string, keeping its capacity.
std::u16string& TextSlot(TExecDM& x, int pos) {
    // The tag changes before the caller has written the text, so a number needed from this slot
    // must be read earlier.
    x.Tags[pos] = ExecTagString;
    x.sp = pos + 1;
    return x.Texts[pos];
}

// What the floating-point unit traps where the language was designed: an invalid operation
// (a NaN out of numbers) or an overflow (an infinity out of finite numbers) ends the statement.
double Trapped(double r, double a, double b = 0.0) {
    // A NaN that came in as an operand passes through; a NaN made from other operands throws, as
    // acosh(0.5) does.
    if (std::isnan(r) && !std::isnan(a) && !std::isnan(b)) Fail(kInvalidOp);
    // An infinite operand may give an infinite result, but atanh(1) is infinite from a finite
    // operand and throws.
    if (std::isinf(r) && std::isfinite(a) && std::isfinite(b)) Fail(kOverflow);
    return r;
}

// A C math function's error goes to the interpreter's math error report; the result is 0.0.
double Checked(TExecDM& x, const char* name, double r, int err) {
    if (err == meNone) return r;
    x.ReportMathError(name, err);
    return 0.0;
}

int OverflowOf(double r, double a, double b = 0.0) {
    return std::isinf(r) && std::isfinite(a) && std::isfinite(b) ? meOverflow : meNone;
}

double Math1(TExecDM& x, uint32_t op, double a) {
    switch (op) {
    case OpAbs: return std::fabs(a);
    case OpACos: return Checked(x, "acos", std::acos(a), std::fabs(a) > 1 ? meDomain : meNone);
    case OpACosh: return Trapped(std::acosh(a), a);
    case OpASin: return Checked(x, "asin", std::asin(a), std::fabs(a) > 1 ? meDomain : meNone);
    case OpASinh: return Trapped(std::asinh(a), a);
    case OpATan: return std::atan(a);
    case OpATanh: return Trapped(std::atanh(a), a);
    case OpCeil: return std::ceil(a);
    case OpCos: return Checked(x, "cos", std::cos(a), std::isinf(a) ? meDomain : meNone);
    case OpCosh: {
        double r = std::cosh(a);
        return Checked(x, "cosh", r, OverflowOf(r, a));
    }
    case OpCoTan: return Trapped(1.0 / std::tan(a), a);
    case OpExp: {
        double r = std::exp(a);
        int err = OverflowOf(r, a);
        // The true exponential of a finite operand is never zero, so a zero result, as for
        // exp(-800), is an underflow; for minus infinity 0 is exact.
        if (r == 0 && std::isfinite(a)) err = meUnderflow;
        return Checked(x, "exp", r, err);
    }
    case OpFloor: return std::floor(a);
    case OpLog: return Checked(x, "log", std::log(a), a < 0 ? meDomain : (a == 0 ? meSingularity : meNone));
    // Unlike Log and Log10, this one throws: log2(0) is minus infinity and counts as an overflow,
    // log2(-1) is NaN and counts as an invalid operation.
    case OpLog2: return Trapped(std::log2(a), a);
    case OpLog10: return Checked(x, "log10", std::log10(a), a < 0 ? meDomain : (a == 0 ? meSingularity : meNone));
    case OpSin: return Checked(x, "sin", std::sin(a), std::isinf(a) ? meDomain : meNone);
    case OpSinh: {
        double r = std::sinh(a);
        return Checked(x, "sinh", r, OverflowOf(r, a));
    }
    case OpSqrt: return Checked(x, "sqrt", std::sqrt(a), a < 0 ? meDomain : meNone);
    case OpTan: return Checked(x, "tan", std::tan(a), std::isinf(a) ? meDomain : meNone);
    case OpTanh: return std::tanh(a);
    default: return 0.0;
    }
}

// Product of 2 .. trunc(a); 171! is beyond the double range.
double Fact(TExecDM& x, double a) {
    // NaN has to be stopped here, since it fails both range tests below and would reach the cast
    // to int.
    if (std::isnan(a)) Fail(kInvalidOp);
    double n = std::trunc(a);
    // Covers 0, 1 and negative operands; 5.9 is cut to 5 and goes on to give 120.
    if (n < 2) return 1.0;
    if (n > 170) {
        x.Report(ExecErrRunTime, kFactOverflow);
        return 0.0;
    }
    double r = 1.0;
    for (int k = 2; k <= static_cast<int>(n); ++k) r *= k;
    return r;
}

// --- pseudo-random numbers ---------------------------------------------------------------------
// One generator for the whole process (every thread's scripts draw from it): a 64-bit counter
// stepped atomically and mixed (splitmix64), seeded once from the system.
std::atomic<uint64_t>& RandomState() {
    static std::atomic<uint64_t> state{[] {
        std::random_device rd;
        uint64_t s = (uint64_t(rd()) << 32) ^ rd();
        return s ^ uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    }()};
    return state;
}

uint64_t NextRandom() {
    // fetch_add returns the old counter, so the step is added again to get this call's own value.
    // Concurrent callers still get different values, and relaxed order is enough because no other
    // data is published through the counter.
    uint64_t z = RandomState().fetch_add(0x9E3779B97F4A7C15ull, std::memory_order_relaxed) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform integer in [0, m).
uint64_t RandomBelow(uint64_t m) {
    // The high half of the 128-bit product scales the random word to m: the word 2^63 with m = 6
    // gives 3. The result stays below m, and m = 0 gives 0.
    return static_cast<uint64_t>((static_cast<unsigned __int128>(NextRandom()) * m) >> 64);
}

// r / 2147483647 for an integer r in [0, 2147483646]: at least 0, below 1.
double RandomUnit() { return static_cast<double>(RandomBelow(2147483647u)) * 4.656612875245797e-10; }

double RandomGauss(double mean, double deviation) {
    // Box-Muller on (0, 1] x [0, 1).
    double u1 = 1.0 - RandomUnit();
    double u2 = RandomUnit();
    double z = std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
    double r = deviation * z;
    // Called for its exception alone. The sum is tested separately below, since two finite terms
    // can still overflow when added.
    Trapped(r, deviation);
    return Trapped(mean + r, mean, r);
}

// --- texts ------------------------------------------------------------------------------------
// The text of a plain value: a text slot's own string, else the value's text in tmp.
const std::u16string& TextOf(TExecDM& x, int pos, std::u16string& tmp) {
    // The reference points into the slot or to tmp, so use it before the slot's text is
    // overwritten and while tmp lives.
    if (x.Tags[pos] == ExecTagString) return x.Texts[pos];
    x.ToTextOf(pos, tmp);
    return tmp;
}

// Count of decimals a number text asks for: the digits after its "." when only digits follow.
int FixedDecimalsOf(const std::u16string& s) {
    // "1.50" has its dot at 1 and size 4, which gives 2; "12." gives 0. 255 means no fixed count:
    // "12" has no dot, and "1.5e3" has a letter after it.
    size_t dot = s.find(u'.');
    if (dot == std::u16string::npos) return 255;
    for (size_t k = dot + 1; k < s.size(); ++k)
        if (s[k] < u'0' || s[k] > u'9') return 255;
    return static_cast<int>(s.size() - dot - 1);
}

void HexText(uint32_t v, int minDigits, std::u16string& out) {
    static const char16_t digits[] = u"0123456789ABCDEF";
    char16_t buf[16];
    int n = 0;
    // Digits come out lowest first and are reversed at the end. The body runs once even for 0,
    // which gives "0", and 32 bits fill at most 8 places of buf.
    do {
        buf[n++] = digits[v & 15];
        v >>= 4;
    } while (v);
    out.clear();
    for (int k = n; k < minDigits; ++k) out.push_back(u'0');
    while (n > 0) out.push_back(buf[--n]);
}

int32_t StrPos(const std::u16string& s, const std::u16string& t, int64_t start) {
    // An empty search text gives the length of s, whatever start is.
    if (t.empty()) return static_cast<int32_t>(s.size());
    if (start < 0) start = 0;
    if (static_cast<uint64_t>(start) > s.size()) return -1;
    size_t p = s.find(t, static_cast<size_t>(start));
    return p == std::u16string::npos ? -1 : static_cast<int32_t>(p);
}

// --- dates ------------------------------------------------------------------------------------
// Days from 1 January 1970 of a Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day falls at its end. 1 January 1970 becomes year 1969 with era 4, yoe 369, doy 306 and
    // doe 135080, and 584388 + 135080 - 719468 is 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
    // Takes the steps of DaysFromCivil backwards. For z = 0: era 4, doe 135080, yoe 369, doy 306
    // and mp 10, hence day 1, month 1 and, as January belongs to the next calendar year, 1970.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = yoe + era * 400 + (m <= 2);
}

bool LeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Comes to -25568, so 1 January 1900, at -25567, is day 1.
const int64_t kDayZero = DaysFromCivil(1899, 12, 31);

} // namespace

int32_t ExecGetDays(int32_t d) {
    int64_t year = d / 10000;
    if (year < 0) year = 0;
    // Month and day are clamped before the test below: 00 counts as 1, so 20240200 is read as 1
    // February 2024. The clamp also keeps the index into lengths within 0 to 11.
    int64_t month = std::clamp<int64_t>((d / 100) % 100, 1, 12);
    int64_t day = std::clamp<int64_t>(d % 100, 1, 31);
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64_t monthDays = lengths[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0);
    // 20230229 fails here because February 2023 has 28 days. 31 December 1899 also gives 0, as the
    // proper day number.
    if (year < 1 || year > 9999 || day > monthDays) return 0;
    return static_cast<int32_t>(DaysFromCivil(year, month, day) - kDayZero);
}

int32_t ExecGetDate(int32_t days) {
    int64_t y, m, d;
    // The sum is formed in 64 bits, so an extreme day number cannot overflow it.
    CivilFromDays(kDayZero + days, y, m, d);
    if (y < 1 || y > 9999) return 0;
    return static_cast<int32_t>(y * 10000 + m * 100 + d);
}

bool ExecFunctionOpcode(TExecDM& x, uint32_t op) {
    // The math opcodes are numbered without a gap from OpAbs to OpTanh and this test relies on it.
    // An opcode added between them is treated as math with one operand unless it gets its own
    // case.
    if (op >= OpAbs && op <= OpTanh) {
        switch (op) {
        case OpATan2: case OpHypot: case OpLogN: case OpPow: case OpRandG: {
            int p = Args(x, 2);
            double a = x.Number(p), b = x.Number(p + 1), r;
            if (op == OpATan2) {
                // Two zeros give 0 whatever their signs; std::atan2(0.0, -0.0) would give pi.
                r = a == 0 && b == 0 ? 0.0 : std::atan2(a, b);
            } else if (op == OpHypot) {
                r = std::hypot(a, b);
                r = Checked(x, "hypot", r, OverflowOf(r, a, b));
            } else if (op == OpLogN) {
                r = Trapped(std::log(b) / std::log(a), a, b);
            } else if (op == OpPow) {
                r = std::pow(a, b);
                int err = meNone;
                // pow(-8, 0.5) is a domain error, pow(0, -1) a singularity, pow(1e200, 2) an
                // overflow and pow(1e-200, 2) an underflow. The a != 0 test leaves pow(0, 2) a
                // plain 0.
                if (a < 0 && std::isfinite(b) && b != std::trunc(b)) err = meDomain;
                else if (a == 0 && b < 0) err = meSingularity;
                else if (std::isfinite(a) && std::isfinite(b)) {
                    if (std::isinf(r)) err = meOverflow;
                    else if (r == 0 && a != 0) err = meUnderflow;
                }
                r = Checked(x, "pow", r, err);
            } else {
                x.RaiseIterations(1);
                r = RandomGauss(a, b);
            }
            SetDouble(x, p, r);
            return true;
        }
        case OpRand0:
            x.RaiseIterations(1);
            x.PushDouble(RandomUnit());
            return true;
        case OpRand: {
            int p = Args(x, 1);
            x.RaiseIterations(1);
            const bool negative = x.Number(p) < 0;
            // Widening before the absolute value keeps -2147483648 representable. The sign is put
            // back afterwards, so Rand(-10) draws from -9 to 0.
            const int64_t m = std::llabs(static_cast<int64_t>(x.ToInt(p)));
            const double r = m ? static_cast<double>(RandomBelow(static_cast<uint64_t>(m))) : 0.0;
            SetDouble(x, p, negative ? -r : r);
            return true;
        }
        case OpFact: {
            int p = Args(x, 1);
            SetDouble(x, p, Fact(x, x.Number(p)));
            return true;
        }
        default: {
            int p = Args(x, 1);
            SetDouble(x, p, Math1(x, op, x.Number(p)));
            return true;
        }
        }
    }

    switch (op) {
    case OpStr: {
        int p = Args(x, 1);
        if (x.Tags[p] == ExecTagString) return true;  // a text stays as it is
        const double v = x.Number(p);
        ExecDoubleToText(v, TextSlot(x, p));
        return true;
    }
    case OpStrDigits: {
        int p = Args(x, 2);
        int decimals = 255;
        double v;
        if (x.Tags[p] == ExecTagString) {
            decimals = FixedDecimalsOf(x.Texts[p]);
            v = ExecTextToNumber(x.Texts[p]);
        } else {
            v = x.Number(p);
        }
        const int digits = x.ToInt(p + 1);
        ExecToUtf16(FormatSignificant(v, digits, decimals), TextSlot(x, p));
        return true;
    }
    case OpStrF: {
        int p = Args(x, 2);
        std::u16string tmp;
        const std::string pattern = ExecToUtf8(TextOf(x, p, tmp));
        const double v = x.Number(p + 1);
        std::string text;
        // A pattern that makes FormatByPattern throw a std::exception gives an empty text, and the
        // statement goes on.
        try {
            text = FormatByPattern(v, pattern);
        } catch (const std::exception&) {
            text.clear();
        }
        ExecToUtf16(text, TextSlot(x, p));
        return true;
    }
    case OpStrHex:
    case OpStrHexDigits: {
        const int n = op == OpStrHex ? 1 : 2;
        int p = Args(x, n);
        const uint32_t v = static_cast<uint32_t>(x.ToInt(p));
        int width = 0;
        if (n == 2) {
            // Sign and fraction of the width are dropped and it is capped at 16: StrH(255, -4.7)
            // gives 00FF.
            const double d = std::fabs(std::trunc(x.Number(p + 1)));
            width = d >= 16 ? 16 : static_cast<int>(d);  // NaN gives 0
        }
        HexText(v, width, TextSlot(x, p));
        return true;
    }
    case OpStrPos:
    case OpStrPosFrom: {
        const int n = op == OpStrPos ? 2 : 3;
        int p = Args(x, n);
        const int64_t start = n == 3 ? x.ToInt(p + 2) : 0;
        // Two buffers, because both operands may be numbers whose texts are needed at the same
        // time.
        std::u16string ts, tt;
        const int32_t r = StrPos(TextOf(x, p, ts), TextOf(x, p + 1, tt), start);
        SetInt(x, p, r);
        return true;
    }
    case OpChar: {
        int p = Args(x, 1);
        // Keeps the low 16 bits as one UTF-16 unit: 65601 gives the same "A" as 65.
        const char16_t c = static_cast<char16_t>(static_cast<uint32_t>(x.ToInt(p)) & 0xFFFFu);
        TextSlot(x, p).assign(1, c);
        return true;
    }
    case OpNum: {
        int p = Args(x, 1);
        SetDouble(x, p, x.Number(p));  // a text is read as a number
        return true;
    }
    case OpCharCode: {
        int p = Args(x, 1);
        std::u16string tmp;
        const std::u16string& s = TextOf(x, p, tmp);
        // The first UTF-16 unit alone counts, so "A" gives 65. s may lie in slot p itself; its
        // value is read before SetDouble runs.
        SetDouble(x, p, s.empty() ? 0.0 : s[0]);
        return true;
    }
    case OpGetDays: {
        int p = Args(x, 1);
        SetInt(x, p, ExecGetDays(x.ToInt(p)));
        return true;
    }
    case OpGetDate: {
        int p = Args(x, 1);
        SetInt(x, p, ExecGetDate(x.ToInt(p)));
        return true;
    }
    // The run commands get their turn last, so false means that neither group knows the opcode.
    default: return ExecRunCommandOpcode(x, op);
    }
}
