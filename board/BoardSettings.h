// The board settings record: every setting a user can change about the whiteboard, its stream
// form (the document stream "QVExeConfig.dat" and the ".qvd" settings files) and its defaults.
//
// The stream form is 26 fields in a fixed order, little-endian, without padding; strings are
// written as UTF-16 (length word 2 x characters | 0x40000000, or 0 for an empty text) and read
// in any form the named streams know. Every field is checked when read: a value outside its
// range takes its default.
//
// The run-time password is never kept in clear text: the record holds the salted hash slot the
// document header uses (model/Password.h), stored in the stream as 62 hexadecimal digits. A
// clear-text password of an older record (at most 31 characters) is hashed when read.
#pragma once

#include <cstdint>
#include <string>

class TVFile;

constexpr int kConfigPasswordSlotSize = 32; // the document header's password slot
constexpr int kConfigPasswordMaxChars = 31;
constexpr int kConfigMaxBoardSide = 16384;

// Option bits (low 16 bits of MailOptions); a set bit switches the named thing.
constexpr uint32_t kCfgOptMailTo = 0x02;          // mail through a mailto: link
constexpr uint32_t kCfgOptOpenMailFolder = 0x04;  // open the mail folder when mail is sent
constexpr uint32_t kCfgOptEraserNoPointer = 0x08; // inverted: the eraser does not act as a pointer
constexpr uint32_t kCfgOptSkipPageAdd = 0x10;     // pages are added without asking
constexpr uint32_t kCfgOptNoClickDialogs = 0x20;  // inverted: a click on the current tool opens nothing
constexpr uint32_t kCfgOptNoRightSwitch = 0x40;   // inverted: no switch to the scissors by the right button
constexpr uint32_t kCfgOptNoMailDesc = 0x80;      // inverted: no attachment description in the mail

struct QVConfigRecord {
    int32_t WindowMode = 0; // 0 normal, 1 maximised, 2 full screen, 3 transparent, 4 translucent
    int32_t ToolPos = 4;    // 0..14
    int32_t ToolSize = 5;   // 0..17
    // Entry 0: the eraser (PenType = size index 0..9); entries 1..5: pens 0..4 (PenTypeIndex
    // 0..11, colour 0xRRGGBB); entries 6..9 unused.
    int32_t PenType[10] = {4, 2, 2, 2, 7, 11, 2, 2, 2, 2};
    uint32_t PenColor[10] = {15, 0x000000, 0xFF0000, 0x0000FF, 0x00FF00, 0xAAAAAA, 0, 0, 0, 0};
    std::string MailReplyTo;
    int32_t Reserved6 = 0;
    int32_t MailCompLevel = 10; // 0..10, 10 the highest quality
    uint32_t OptionBits = 0;    // kCfgOpt...
    int32_t Version = 0;
    std::string MailText;
    int32_t InfoWinSize = 0;
    int32_t TopMostAlpha = 224;          // 1..255
    uint8_t TopMostReserved[80] = {};    // kept as read
    int32_t ToolDisp = 0;                // 0..5
    int32_t DrawPenGrid = 2;             // 0..7
    int32_t InfoWinSplit = 0;
    std::string MailTo;
    uint8_t Reserved16[40] = {};         // kept as read
    int32_t MailFileType = 0;            // 0..5
    int32_t MailImgWidth = -100;         // > 0 pixels; <= 0 minus the percentage of the board
    int32_t MailImgHeight = -100;
    bool MailFillBkColor = false;
    bool MailWholeFrame = false;
    int32_t MailFps = 10;                // >= 1
    int32_t MailLoopCount = 0;           // 0 endless
    int32_t BoardWidth = 800;
    int32_t BoardHeight = 600;
    uint32_t BkColor = 0xFFFFFF;
    bool HideErrors = false;             // ErrFlags bit 0
    bool DivZeroError = false;           // ErrFlags bit 1
    bool PageKeysDisabled = false;
    bool UsePassword = false;
    uint8_t PassWordSlot[kConfigPasswordSlotSize] = {}; // hash slot; zeros: no password
    int32_t HintDisp = 5;                // 0..5
    int32_t FontSizeIndex = 6;           // 0..15 (9..24 points)
    bool JpegComp = true;
    int32_t JpegQuality = 0;             // track-bar position 0..10, 0 the highest quality

    bool operator==(const QVConfigRecord&) const = default;
};

// Sets the defaults. WindowMode, MailReplyTo and MailTo stay; the board size and BkColor
// change only when takeBoardSizeAndColour is set; mailText becomes MailText.
void ResetConfigRecord(QVConfigRecord& r, bool takeBoardSizeAndColour, const std::string& mailText);

// Reads a record at the stream's position (zeros past the end). Returns true when the record
// lacks the mail and board-size fields (an older record: MailImgSize width 0 or board width
// <= 0); the caller then fills them from the document. Out-of-range fields take defaults.
bool ReadConfigRecord(TVFile& s, QVConfigRecord& r);
// Writes the record at the stream's position. withPassword false writes an empty password
// (a settings file without password material).
void WriteConfigRecord(TVFile& s, const QVConfigRecord& r, bool withPassword = true);

// Puts the range rules on every field (after reading or after the header fallback).
void CheckConfigRanges(QVConfigRecord& r);

// A string in the UTF-16 form of the streams (or 0 for an empty text).
void WriteUtf16String(TVFile& s, const std::string& text);

// The password: a new clear text (UTF-8) is hashed into the slot; empty clears it.
void SetConfigPassword(QVConfigRecord& r, const std::string& password);
bool ConfigHasPassword(const QVConfigRecord& r);
// The stored text form of the slot (empty, or 62 hexadecimal digits) and back. A text that is
// not a hash form is taken as an older clear-text password (at most 31 characters) and hashed;
// a longer one is refused (the slot is cleared).
std::string ConfigPasswordText(const QVConfigRecord& r);
void SetConfigPasswordFromText(QVConfigRecord& r, const std::string& text);

// The text at the start of a ".qvd" file.
extern const char* const kSettingsFileTag;      // "QVConfigData 1.0"
extern const char* const kSettingsFileTagStart; // "QVConfigData"
