// UTF-8 encoding of the script's UTF-16 text.
#pragma once

#include <string>

// Appends the UTF-8 bytes of one code point (a lone surrogate as its three bytes).
void AppendUtf8(std::string& out, char32_t cp);
