// Text and number conversions of the helper module: reading numbers from text, formatting numbers
// by width or display pattern, escaping for CSV, HTML and script literals, part-name cleaning,
// table-graph property keywords and string-list comparators.
//
// Texts are UTF-8; where a rule counts characters it counts UTF-16 code units, so that results
// match the stored UTF-16 form. Numbers are always read and written in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Reads the leading number of a text: characters up to the blank (spaces, tabs, line breaks and
// other control characters) are skipped, then an optional sign, "0x" hexadecimal (only without
// sign: "-0x10" reads as -0) or decimal with fraction and exponent (an "e" that is not the last
// character always starts the exponent: "1ex3" is 1000). Stops silently at the first character
// that does not fit. A value beyond the double range reads as the largest finite double of its
// sign, so text never gives infinity; never fails. Every conversion of text into a number in the
// program (value cells, the interpreter, commands) goes through this reader.
double TextToNumber(const std::string& text);
// The same reader on UTF-16 text; allocates nothing.
double TextToNumber(std::u16string_view text);

// The text of a number used everywhere a number becomes text (value cells, the interpreter,
// Str, watch and trace texts): at most 15 significant digits rounded to nearest, trailing zeros
// and an unneeded point dropped, "." as decimal point; fixed notation when the magnitude is at
// least 0.00001 and at most 15 digits stand before the point, otherwise the mantissa followed
// by "E", "-" for a negative exponent and the exponent's digits ("1.5E-7", "1E15"). "NAN",
// "INF" and "-INF" for values that are not finite.
std::string NumberToText(double value);
// The same text into buf (kNumberTextMax bytes at least, no terminator); returns its length.
// Allocates nothing.
constexpr size_t kNumberTextMax = 32;
size_t NumberToText(double value, char* buf);

// The value in at most |width| characters (width -32..32; negative right-aligns; 0 gives "?").
// decimals: exactly that many decimals when they fit, else as many as fit without trailing zeros.
std::string FormatSignificant(double value, int width, int decimals);
// At most n decimals, trailing zeros dropped (pattern "0.###...").
std::string FormatDecimalsTrimmed(double value, int n);
// Exactly n decimals (pattern "0.000...").
std::string FormatDecimalsFixed(double value, int n);
// The display pattern of table-graph parts and the script's formatting function ("0.00E0", "#.##").
std::string FormatByPattern(double value, const std::string& pattern);
// The float pattern formatter underneath: "0" digit always shown, "#" digit when significant,
// first "." decimal point, "," thousands grouping, quoted text copied, sections "pos;neg;zero".
std::string FormatFloatPattern(double value, const std::string& pattern);

std::string CutAtControlChar(const std::string& text);
std::string QuoteCsvField(const std::string& text);
std::string EscapeStringLiteral(const std::string& text);
std::string EscapeHtml(const std::string& text);
std::string ExpandTabs(const std::string& text);

// The warning shown when ValidateObjName removed characters (CR line breaks).
extern const char* const kObjNameWarningText;
// Removes the characters a part name may not hold; "_0" for an empty name, "_" before a leading
// digit. With warn set and something removed, shows kObjNameWarningText in a warning box.
std::string ValidateObjName(const std::string& name, bool warn);
std::string StripNumberSuffix(const std::string& name);
// The same, as a view into name (or of "_"), without making a new text.
std::string_view StripNumberSuffixView(std::string_view name);

// Index 0..82 of a table-graph property keyword (ASCII case-insensitive), or -1.
int FindGraphKeyword(const std::string& key);
// The 128-entry keyword table (83 keywords, then "z" padding).
const char* GraphKeyword(int index);

// Comparators for sorting string lists: by text (ASCII case-insensitive), and shorter first then
// by text (numbered file names come out in numeric order).
int CompareStringsByText(const std::vector<std::string>& list, int i, int j);
int CompareStringsByLength(const std::vector<std::string>& list, int i, int j);
// The same comparisons on two texts.
int CompareTextNoCase(const std::string& a, const std::string& b);
int CompareTextByLength(const std::string& a, const std::string& b);

// Number of UTF-16 code units of a UTF-8 text.
size_t Utf16Length(const std::string& text);
