// Sending the board by mail: the attachment file in the mail folder ("メール送信用" in the user
// data folder), then the desktop's mail program through xdg-email (subject, body, attachment and
// recipient as separate arguments), else a "mailto:" link through the desktop services with the
// folder opened on the file; a recipient that is a web address is opened as a link instead.
//
// The recipient comes from the document, so it is checked before any mail route sees it: one
// plain address of a conservative form, never options or parameters. Every text that goes into a
// link is percent-encoded as UTF-8, so a document cannot add fields (an attachment, a second
// recipient) to the mail link; the link route opens http and https addresses only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class QWidget;
class TObj;
class TQVExeDM;

// ---- rules (callable without windows) ----

// Percent-encoding of a UTF-8 text: the unreserved characters A-Z, a-z, 0-9, "-", ".", "_" and
// "~" stay, every other byte becomes "%" and two lowercase hexadecimal digits.
std::string UrlEscape(const std::string& text);
// One mail address of a conservative form: a local part of letters, digits, ".", "_", "+" and
// "-" that begins with a letter or digit, without a trailing or doubled dot, at most 64 bytes;
// "@"; a domain of dot-separated labels of letters, digits and inner hyphens; at most 254 bytes
// in all. No blanks, quotes, line breaks or characters that links give a meaning ("?", "&", "%").
bool IsValidMailAddress(const std::string& address);
// Leading and trailing blanks, tabs, CR and LF removed.
std::string TrimText(const std::string& text);

// The attachment types of MailFileType: 0 JPEG part (".jpeg"), 1 JPEG part (".jpg"), 2 JPEG
// picture, 3 animated GIF, 4 still GIF, 5 PNG; others a JPEG part (".jpeg").
enum TMailFileKind : int { mfJpegPart = 0, mfJpegPicture = 2, mfAnimatedGif = 3, mfStillGif = 4, mfPng = 5 };
TMailFileKind MailFileKind(int mailFileType);
std::string MailFileExtension(int mailFileType);

// The picture size: width > 0 is in pixels (with height), else -width is a percentage of the
// board, rounded half up.
void MailImageSize(int32_t width, int32_t height, int32_t boardWidth, int32_t boardHeight, int32_t& outWidth,
                   int32_t& outHeight);
// JPEG quality for a compression level 0..10 (clamped): level x 5 + 50.
int MailJpegQuality(int level);
// The attachment's base name: the document's file name without extension, or "QVmmdd_hhmm" for
// a new board.
std::string MailBaseName(const std::string& docPath, const std::tm& now);
// folder/base + ext, else folder/base_n + ext for the first free n in 1..9999; empty when all
// exist.
std::string UniqueMailPath(const std::string& folder, const std::string& base, const std::string& ext);
// "name yyyy/mm/dd hh:mm:ss".
std::string MailSubject(const std::string& rootName, const std::tm& now);
// The memo followed by an empty line (when the trimmed memo is not empty), then the mail text
// unless the description is switched off.
std::string MailBody(const std::string& memo, const std::string& mailText, bool withDescription);

// Where the board goes: the mail program, the mail folder only, a web address, or nowhere (a
// recipient that looks like an address but is not one, or a link that is not http or https).
enum class TMailRoute { Mail, Folder, Link, Refused };
// mailTo is the trimmed recipient setting; openFolder the open-mail-folder option.
TMailRoute ChooseMailRoute(const std::string& mailTo, bool openFolder);
// True for an absolute http or https URL with a host.
bool IsWebLink(const std::string& text);

// The argument list of xdg-email: UTF-8 texts, subject, body, the attachment, the recipient
// (none when empty).
std::vector<std::string> XdgEmailArgs(const std::string& subject, const std::string& body,
                                      const std::string& attachment, const std::string& address);
// "mailto:" + address + "?subject=" + ... + "&body=" + ..., every piece percent-encoded (the
// address on both sides of its "@").
std::string MailToLink(const std::string& address, const std::string& subject, const std::string& body);

// ---- the GIF attachment ----
// Writes the GIF attachment (animated or a single frame) of root at w x h; false when it could
// not be written (and said why). The board test seam may stand in for it.
bool WriteMailGif(TObj* root, const std::string& path, bool animated, int w, int h);

// ---- the flow ----
// Saves the attachment and hands it to the route the settings choose (the board menu's "メール").
// dialog (may be null) is closed at the end. Returns the attachment's path (empty: none written).
std::string SendBoardByMail(TQVExeDM& board, QWidget* dialog);
// The attachment alone, written to path as the board settings say; false when it failed.
bool WriteMailAttachment(TQVExeDM& board, TObj* root, const std::string& path, int w, int h);
