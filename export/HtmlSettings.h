// The options of a document's HTML export, kept in its stream "SaveHTMLParam.dat" (the plain
// form) and written in the container's export mode as the applet's configuration.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TObj;
class TPFile;

extern const char* const kHtmlSettingsStream; // "SaveHTMLParam.dat"
extern const char* const kHtmlDefaultIndexText;

// ASCII letters in lower case; the text without leading and trailing blanks and control
// characters.
std::string HtmlLower(std::string s);
std::string HtmlTrim(const std::string& s);

struct THtmlExportSettings {
    int IndexChoice = 0;            // 0 index.html by date, 1 by name, 2 only index.txt
    std::string IndexTitle;
    bool UseCommentIndex = false;   // each page's description on the index pages
    bool IndexTitleShown = true;
    bool LinkToIndex = true;
    bool IndexLink = true;          // the index kind and the link to the other index page
    bool LinkToPartFile = true;     // JPEG part file in the export folder, linked from the page
    std::string IndexText;
    std::string PageTitle;
    uint32_t ThumbBkColor = 0xFFFFFF;  // 0xRRGGBB outside the part area of the thumbnail
    bool UseApplet = true;
    bool PageTitleShown = true;     // heading and comment on the page
    bool PageButtons = true;
    bool BoardButton = true;
    bool AddLink = true;
    bool AddLinkConfirm = false;
    bool LoadSaveButtons = true;
    std::string PageComment;
    bool OpenAfterSave = true;
    std::string AppletName;
    int WidthKind = 0;              // 0 drawn size, 1 pixels, 2 percent
    std::string WidthText;
    int HeightKind = 0;
    std::string HeightText;
    uint32_t AppletBkColor = 0xFFFFFF; // 0xRRGGBB: page images, previews, the thumbnail's part area
    int BoardModeForApplet = 0;     // written only: 0 no board button, 1 board off, 2 board on
    int PreLoad = 0;                // 0-6
    bool DisableSpaceKey = false;
    bool HintOnStatusBar = true;
    bool UsePassword = false;
    // The start password as stored: a salted hash (see HashHtmlPassword); clear text of older
    // records is kept as read.
    std::string PasswordSlot;
    int CompPosition = 0;           // 0-10, JPEG quality 100 - 5 x position
    // "@P" and the root part's variables with their initial values (the list shown in the dialog).
    std::vector<std::pair<std::string, std::string>> Params;

    int JpegQuality() const { return 100 - 5 * (CompPosition < 0 ? 0 : CompPosition > 10 ? 10 : CompPosition); }
};

// The parameter rows of a root part: "@P", then its own variables (names without "(") sorted
// without regard to case, the scalars and system names first, then the cells with dimensions.
std::vector<std::pair<std::string, std::string>> HtmlParamRows(TObj* root);
// The drawn width and height of the root part (size times magnification, truncated).
int DrawnWidth(TObj* root);
int DrawnHeight(TObj* root);

// The standard (minimum false) or minimum options for root; the index-description choice
// stays as it is.
void SetHtmlDefaults(THtmlExportSettings& s, TObj* root, bool minimum);

// Writes the record into the stream of the container, in the form that the container's export
// mode selects (plain: little-endian, UTF-16 texts; export: big-endian, UTF-8 texts, the index
// title and text empty and the page title from the header's text slot 2).
void WriteHtmlSettings(TPFile& container, const THtmlExportSettings& s);
// Reads the record for root (its container). Without a stored record the standard options are
// set and false returned. The applet background always takes the document's background colour.
bool ReadHtmlSettings(TObj* root, THtmlExportSettings& s);

// The stored form of a typed start password (empty: none) and the check of a typed one
// against a stored form (hash, or clear text of older records).
std::string HashHtmlPassword(const std::string& password);
bool CheckHtmlPassword(const std::string& typed, const std::string& stored);
bool IsHtmlPasswordHash(const std::string& stored);
