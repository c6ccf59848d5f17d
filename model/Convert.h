// Text and number conversions of the helper module: reading numbers from text, formatting numbers
// by width or display pattern, escaping for CSV, HTML and script literals, part-name cleaning,
// table-graph property keywords and string-list comparators.
//
// Texts are UTF-8; where a rule counts characters it counts UTF-16 code units, so that results
// match the stored UTF-16 form. Numbers are always read and written in the C locale.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the leading number of a text: blanks, an optional sign, "0x" hexadecimal (without sign)
// or decimal with fraction and exponent. Stops silently at the first character that does not fit.
// A value beyond the double range reads as the largest finite double of its sign; never fails.
double TextToNumber(const std::string& text);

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
