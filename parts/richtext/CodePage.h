// Code pages of RTF text: the byte forms (\'hh and raw 8-bit bytes) that RTF writers use for
// the characters of a font's character set, to and from UTF-16.
//
// CP932 (Japanese, the documents' own code page) goes through a table built once from glibc's
// iconv "CP932", the conversion the stream layer uses, so that the reader and writer cost no
// iconv call per character. Other code pages are converted with iconv per run of bytes.
#pragma once

#include <cstdint>
#include <string>

#include <QString>

// The Windows code page of an RTF \fcharset number; 0 for a character set without one (symbol
// fonts), so its bytes are taken as Latin-1.
int CodePageOfCharset(int charset);

// Appends bytes of code page cp as UTF-16 to out. Undecodable bytes, and a lead byte without
// its trail byte at the end, become U+FFFD.
void AppendCodePageBytes(int cp, const std::string& bytes, QString& out);

// The CP932 form of one UTF-16 code unit: 1 or 2 bytes in out, 0 when it has none.
int Cp932Encode(char16_t c, uint8_t out[2]);
