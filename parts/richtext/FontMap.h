// Font names of documents to installed fonts: the one substitution table of the program.
//
// Documents name Windows fonts ("ＭＳ ゴシック", "Arial", and "@" forms for vertical writing).
// Mincho and the other serif CJK names map to Noto Serif CJK JP, the gothic names and every
// other CJK name to Noto Sans CJK JP; Latin names map to their metric-compatible equivalents
// (Liberation) when those are installed, else to an installed face of their kind: serif names
// to a serif face, monospace names to a monospace face, the rest to a sans face. Documents
// keep the names they were written with: the mapping is applied only for drawing.
#pragma once

#include <QString>

// The installed family that draws text of a document's font name. The "@" of a vertical form
// is dropped first.
QString MapFontFamily(const QString& documentName);

// The lookup behind MapFontFamily with the answer to "is this family installed" given, without
// the cache (for tests that name what is installed).
using TFontInstalled = bool (*)(const QString& family);
QString LookupFontFamily(const QString& documentName, TFontInstalled installed);

// Whether a font name is a CJK name (it holds a CJK character, or is one of the known
// Japanese, Chinese or Korean Latin-spelled names such as "MS Gothic").
bool IsCjkFontName(const QString& name);

// The family used for Japanese text: Noto Sans CJK JP.
QString JapaneseFamily();
