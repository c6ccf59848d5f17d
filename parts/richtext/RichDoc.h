// TRichDoc: the rich-text engine's own form of a document, what the RTF reader builds and the
// writer writes: the text of all paragraphs in one string, character formats held once and
// referred to by index, runs of text in one format and paragraphs with their format.
//
// It is plain data, cheap to build and walk; QTextDocument, which editors and Qt's own text
// functions need, is made from it and taken back into it (RichText.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QRgb>
#include <QString>

struct TRichCharFormat {
    QString Font;            // the name as the document gives it
    int32_t Charset = 1;     // RTF \fcharset
    int32_t HalfPoints = 40; // size in half-points
    QRgb Colour = 0;         // alpha 0: the automatic colour
    int32_t SpacingTwips = 0;
    bool Bold = false, Italic = false, Underline = false, Strike = false;
    bool operator==(const TRichCharFormat&) const = default;
};

struct TRichParFormat {
    int32_t Align = 0;       // 0 left, 1 centre, 2 right, 3 justified
    int32_t LineSpace = 0;   // RTF \sl in twips: 0 single, > 0 at least, < 0 exactly
    bool LineMultiple = false; // \slmult1: LineSpace is 240ths of single spacing
    bool operator==(const TRichParFormat&) const = default;
};

struct TRichRun {
    int32_t Start = 0, Length = 0; // in Text
    int32_t Format = 0;            // in Formats
};

struct TRichParagraph {
    int32_t Start = 0, End = 0;    // in Text; the runs of the paragraph lie inside
    int32_t FirstRun = 0, EndRun = 0;
    TRichParFormat Format;
    int32_t CharFormat = 0;        // format of an empty paragraph (where typing continues)
};

struct TRichDoc {
    // Paragraph texts one after the other; line breaks are U+2028, tabs '\t'.
    QString Text;
    std::vector<TRichCharFormat> Formats;
    std::vector<TRichRun> Runs;
    std::vector<TRichParagraph> Paragraphs; // at least one once read

    void Clear() { *this = TRichDoc(); }
};
