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
// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF).
bool IsValidUtf8(const std::string& s);
// The text of a text file's bytes: UTF-16 with its byte-order mark, UTF-8 with or without one,
// else CP932.
std::string DecodeTextBytes(const std::string& bytes);
// Case-insensitive comparison of names (ASCII letters fold; other bytes compare as they are).
int CompareNoCase(const std::string& a, const std::string& b);
bool StartsWithNoCase(const std::string& s, const std::string& prefix);
