// The rich-text engine: our reader and writer of the RTF that documents store and exchange, to
// and from QTextDocument, and the document helpers that text parts, editors and dialogs share.
//
// The RTF subset: the font table (names in any code page, CJK names included) with character
// sets, the colour table, per-character font, size, colour, bold, italic, underline,
// strike-out and character spacing; per-paragraph alignment and line spacing; \uN with its
// \ucN fallback and \'hh bytes in the font's code page (CP932 for Japanese fonts); paragraphs,
// line breaks and tabs. Everything else is skipped: pictures, objects, fields' instructions
// (their shown result is kept as text), style sheets, document information, headers and
// unknown "\*" destinations. Nothing named by a document is ever fetched, opened or run.
//
// The reader treats its input as hostile: nesting, numbers, tables and names are bounded, a
// cut file gives what was read, and the memory it takes is proportional to the input.
#pragma once

#include <cstddef>
#include <string>

#include <QString>
#include <QTextCharFormat>

#include "parts/richtext/RichDoc.h"

class QTextBlockFormat;
class QTextDocument;

// Properties the engine keeps in character formats besides Qt's own.
enum : int {
    // The font name as the document names it (QString); the format's family is the installed
    // family it maps to (MapFontFamily).
    kRtfFontNameProperty = QTextFormat::UserProperty + 0x4701,
    // The font's RTF character set (int).
    kRtfCharsetProperty = QTextFormat::UserProperty + 0x4702,
};

// Nesting of groups the reader follows; deeper groups are skipped whole.
constexpr int kRtfMaxDepth = 128;

// True when the bytes start (after blanks) with "{\rtf".
bool IsRtf(const char* data, size_t size);
inline bool IsRtf(const std::string& bytes) { return IsRtf(bytes.data(), bytes.size()); }

// Replaces the document's content by the RTF. False, with the document emptied, when the bytes
// are not RTF.
bool ReadRtf(const char* data, size_t size, TRichDoc& doc);
bool ReadRtf(const char* data, size_t size, QTextDocument& doc);
inline bool ReadRtf(const std::string& rtf, QTextDocument& doc) { return ReadRtf(rtf.data(), rtf.size(), doc); }
inline bool ReadRtf(const std::string& rtf, TRichDoc& doc) { return ReadRtf(rtf.data(), rtf.size(), doc); }

// The document as RTF (CP932 bytes for Japanese fonts, \uN for what has no byte form).
std::string WriteRtf(const TRichDoc& doc);
std::string WriteRtf(const QTextDocument& doc);

// Between the engine's form and QTextDocument (the document's content is replaced).
void ToTextDocument(const TRichDoc& rich, QTextDocument& doc);
void FromTextDocument(const QTextDocument& doc, TRichDoc& rich);
QTextCharFormat ToCharFormat(const TRichCharFormat& format);
TRichCharFormat FromCharFormat(const QTextCharFormat& format);
QTextBlockFormat ToBlockFormat(const TRichParFormat& format);
TRichParFormat FromBlockFormat(const QTextBlockFormat& format);

// ---- character formats ----
// Sets the font of a format by its document name and character set (the drawn family comes
// from the font table of FontMap.h).
void SetDocumentFont(QTextCharFormat& format, const QString& name, int charset);
// The document name of a format's font: the stored name while the format still draws with
// the family it maps to, else the format's family.
QString DocumentFontName(const QTextCharFormat& format);
// The character set to store for a format's font (kept from the document, else 128 for CJK
// names and 0 for the others).
int DocumentCharset(const QTextCharFormat& format);
// The format of new text: "ＭＳ ゴシック" 20 points, black, no style.
QTextCharFormat DefaultCharFormat();

// ---- plain text ----
// The document's text as UTF-8, paragraphs and line breaks as CR LF.
std::string PlainText(const QTextDocument& doc);
// Replaces the document's text by text (UTF-8, CR LF or LF between lines), every paragraph in
// the given formats.
void SetPlainText(QTextDocument& doc, const std::string& text, const QTextCharFormat& charFormat,
                  const QTextBlockFormat& blockFormat);
