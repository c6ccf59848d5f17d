// Text conversions at the stream edge: UTF-8 inside, CP932 or UTF-16LE in stored bytes.
#pragma once

#include <string>

// UTF-8 to CP932. Returns false (out holds what converted) when a character has no CP932 form.
bool Utf8ToCp932(const std::string& in, std::string& out);
// CP932 to UTF-8; bytes that do not decode become U+FFFD.
std::string Cp932ToUtf8(const std::string& in);
// UTF-8 to UTF-16LE bytes, and back (invalid sequences become U+FFFD).
std::string Utf8ToUtf16Le(const std::string& in);
std::string Utf16LeToUtf8(const std::string& in);
// Case-insensitive comparison of names (ASCII letters fold; other bytes compare as they are).
int CompareNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
