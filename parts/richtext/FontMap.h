// Font names of documents to installed fonts: the one substitution table of the program.
//
// Documents name Windows fonts ("ＭＳ ゴシック", "Arial", and "@" forms for vertical writing).
// The Japanese gothic names and every other CJK name map to Noto Sans CJK JP; Latin names map
// to their metric-compatible equivalents when those are installed, else to the default sans.
// Documents keep the names they were written with: the mapping is applied only for drawing.
#pragma once

#include <QString>

// The installed family that draws text of a document's font name. The "@" of a vertical form
// is dropped first.
QString MapFontFamily(const QString& documentName);

// Whether a font name is a CJK name (it holds a CJK character, or is one of the known
// Japanese, Chinese or Korean Latin-spelled names such as "MS Gothic").
bool IsCjkFontName(const QString& name);

// The family used for Japanese text: Noto Sans CJK JP.
QString JapaneseFamily();
