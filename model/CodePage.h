// Code pages of font character sets: the one table from a font's character set (an RTF
// \fcharset, the charset byte of a metafile's logical font) to its Windows code page, and the
// byte forms of those code pages to and from UTF-16. The RTF reader and writer and the
// metafile player share it.
//
// CP932 (Japanese, the documents' own code page) goes through a table built once from glibc's
// iconv "CP932", the conversion the stream layer uses, so that readers and writers cost no
// iconv call per character. Other code pages are converted with iconv per run of bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The Windows code page of a font character set: 0 for the default set (1) and the OEM set
// (255), which stand for the code page the caller takes as its default; -1 for symbol fonts
// (2); 1252 for the Western set (0) and for sets without a code page of their own.
int CodePageOfCharset(int charset);

// The code page in which to read the bytes of a font with that character set: the default
// code page where the table gives 0, the Western code page for symbol fonts.
int TextCodePage(int charset, int defaultCodePage);

// Appends bytes of code page cp as UTF-16 to out. Undecodable bytes, and a lead byte without
// its trail byte at the end, become U+FFFD; bytes of an unknown code page are taken as Latin-1.
void AppendCodePageBytes(int cp, std::string_view bytes, std::u16string& out);

// The CP932 form of one UTF-16 code unit: 1 or 2 bytes in out, 0 when it has none.
int Cp932Encode(char16_t c, uint8_t out[2]);
