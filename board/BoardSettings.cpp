/*
 * Turns the board's configuration record into a byte stream and back, field by field in one fixed
 * order, so reader and writer have to change together. Reading sends the stored password text
 * through the slot conversion and ends with the range check; writing turns the slot back into
 * text. No state is kept here: everything lives in the caller's record and in the stream's
 * position.
 */
#include "board/BoardSettings.h"

#include <cstring>

#include "model/Password.h"
#include "model/StreamText.h"
#include "model/VFile.h"

const char* const kSettingsFileTag = "QVConfigData 1.0";
const char* const kSettingsFileTagStart = "QVConfigData";

namespace {

constexpr uint32_t kVersionBits = 0x30000; // bit 17: the mail text follows as a string
constexpr uint32_t kMailTextIsString = 0x20000;
// The slot's last byte is left out of the text: 31 bytes at two digits each give 62.
constexpr int kHashTextChars = 2 * (kConfigPasswordSlotSize - 1);

int32_t InRange(int32_t v, int32_t lo, int32_t hi, int32_t fallback) { return v >= lo && v <= hi ? v : fallback; }

void WriteBytes(TVFile& s, const void* p, int32_t n) { s.Write(p, n); }

} // namespace

void WriteUtf16String(TVFile& s, const std::string& text) {
    if (text.empty()) {
        s.WriteInt(0);
        return;
    }
    const std::string bytes = Utf8ToUtf16Le(text);
    // The low bits count bytes, not characters: "AB" becomes 4 bytes and the word 0x40000004.
    s.WriteUInt(static_cast<uint32_t>(bytes.size()) | 0x40000000u);
    WriteBytes(s, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void ResetConfigRecord(QVConfigRecord& r, bool takeBoardSizeAndColour, const std::string& mailText) {
    // Starting from a fresh record means a newly added field is reset unless it is copied over
    // here. Since r is assigned last, mailText may even refer to r.MailText.
    QVConfigRecord d;
    d.WindowMode = r.WindowMode;
    d.MailReplyTo = r.MailReplyTo;
    d.MailTo = r.MailTo;
    if (!takeBoardSizeAndColour) {
        d.BoardWidth = r.BoardWidth;
        d.BoardHeight = r.BoardHeight;
        d.BkColor = r.BkColor;
    }
    d.MailText = mailText;
    r = d;
}

void SetConfigPassword(QVConfigRecord& r, const std::string& password) {
    MakePasswordSlot(password, r.PassWordSlot, sizeof r.PassWordSlot);
}

bool ConfigHasPassword(const QVConfigRecord& r) { return !PasswordSlotIsEmpty(r.PassWordSlot, sizeof r.PassWordSlot); }

std::string ConfigPasswordText(const QVConfigRecord& r) {
    if (!ConfigHasPassword(r)) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < kConfigPasswordSlotSize - 1; ++i) {
        // High half first, so the byte 0x4F becomes "4f"; the parser below relies on this order
        // and on lower-case digits.
        t += kHex[r.PassWordSlot[i] >> 4];
        t += kHex[r.PassWordSlot[i] & 15];
    }
    return t;
}

void SetConfigPasswordFromText(QVConfigRecord& r, const std::string& text) {
    // Clearing first means that every early return below without a valid hash leaves the record
    // with no password.
    std::memset(r.PassWordSlot, 0, sizeof r.PassWordSlot);
    if (text.empty()) return;
    // The length alone does not prove a hash: 31 two-byte UTF-8 characters also make 62 bytes. A
    // text that fails the digit or hash test therefore falls through to the clear-text path.
    if (text.size() == kHashTextChars) {
        uint8_t slot[kConfigPasswordSlotSize] = {};
        bool hex = true;
        for (int i = 0; i < kHashTextChars && hex; ++i) {
            const char c = text[size_t(i)];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            // Two digits share one byte: '4' then 'f' take slot[0] from 0x04 to 0x4F. The slot's
            // last byte stays zero.
            if (v < 0) hex = false;
            else slot[i / 2] = uint8_t(slot[i / 2] << 4 | v);
        }
        if (hex && PasswordSlotIsHash(slot, sizeof slot)) {
            std::memcpy(r.PassWordSlot, slot, sizeof slot);
            return;
        }
    }
    // Clear text of an older record: at most 31 characters, hashed at once.
    const std::u16string units = [&] {
        const std::string b = Utf8ToUtf16Le(text);
        return std::u16string(reinterpret_cast<const char16_t*>(b.data()), b.size() / 2);
    }();
    // The limit counts UTF-16 units, not UTF-8 bytes, so a character outside the basic plane
    // counts as two.
    if (units.size() > size_t(kConfigPasswordMaxChars)) return;
    SetConfigPassword(r, text);
}

void CheckConfigRanges(QVConfigRecord& r) {
    // Fallbacks come from a default record, so the defaults are stated only in the struct.
    const QVConfigRecord d;
    r.WindowMode = InRange(r.WindowMode, 0, 4, d.WindowMode);
    r.ToolPos = InRange(r.ToolPos, 0, 14, d.ToolPos);
    r.ToolSize = InRange(r.ToolSize, 0, 17, d.ToolSize);
    r.PenType[0] = InRange(r.PenType[0], 0, 9, d.PenType[0]);
    for (int i = 1; i < 10; ++i) r.PenType[i] = InRange(r.PenType[i], 0, 11, d.PenType[i]);
    for (int i = 0; i < 10; ++i)
        if (r.PenColor[i] > 0xFFFFFFu) r.PenColor[i] = d.PenColor[i];
    r.MailCompLevel = InRange(r.MailCompLevel, 0, 10, d.MailCompLevel);
    r.TopMostAlpha = InRange(r.TopMostAlpha, 1, 255, d.TopMostAlpha);
    r.ToolDisp = InRange(r.ToolDisp, 0, 5, d.ToolDisp);
    r.DrawPenGrid = InRange(r.DrawPenGrid, 0, 7, d.DrawPenGrid);
    r.MailFileType = InRange(r.MailFileType, 0, 5, d.MailFileType);
    // The mail image size: pixels (both sides 1..16384) or a percentage of the board 1..1000.
    const bool pixels = r.MailImgWidth > 0 && r.MailImgWidth <= kConfigMaxBoardSide && r.MailImgHeight > 0 &&
                        r.MailImgHeight <= kConfigMaxBoardSide;
    // A width of -50 means 50 percent. A width of 0 fits neither form.
    const bool percent = r.MailImgWidth < 0 && r.MailImgWidth >= -1000;
    // Both sides are replaced together: 640 x 0 becomes -100 x -100 rather than a mix of pixels
    // and percentage.
    if (!pixels && !percent) r.MailImgWidth = d.MailImgWidth, r.MailImgHeight = d.MailImgHeight;
    r.MailFps = InRange(r.MailFps, 1, 1000, d.MailFps);
    r.MailLoopCount = InRange(r.MailLoopCount, 0, 65535, d.MailLoopCount);
    if (r.BoardWidth < 1 || r.BoardWidth > kConfigMaxBoardSide || r.BoardHeight < 1 ||
        r.BoardHeight > kConfigMaxBoardSide)
        r.BoardWidth = d.BoardWidth, r.BoardHeight = d.BoardHeight;
    if (r.BkColor > 0xFFFFFFu) r.BkColor = d.BkColor;
    r.HintDisp = InRange(r.HintDisp, 0, 5, d.HintDisp);
    r.FontSizeIndex = InRange(r.FontSizeIndex, 0, 15, d.FontSizeIndex);
    r.JpegQuality = InRange(r.JpegQuality, 0, 10, d.JpegQuality);
}

bool ReadConfigRecord(TVFile& s, QVConfigRecord& r) {
    r.WindowMode = s.ReadInt();
    r.ToolPos = s.ReadInt();
    r.ToolSize = s.ReadInt();
    for (int i = 0; i < 10; ++i) {
        r.PenType[i] = s.ReadInt();
        r.PenColor[i] = s.ReadUInt();
    }
    r.MailReplyTo = s.ReadString();
    r.Reserved6 = s.ReadInt();
    const uint32_t mailOptions = s.ReadUInt();
    // One word carries two fields: 0x000A0002 gives level 10 and option bits 0x02.
    r.MailCompLevel = int32_t((mailOptions >> 16) & 0xFFFF);
    r.OptionBits = mailOptions & 0xFFFF;
    r.Version = s.ReadInt();
    if (uint32_t(r.Version) & kMailTextIsString) {
        r.MailText = s.ReadString();
    } else {
        // Without the flag the mail text's place holds a single integer. It is read and dropped so
        // that the following fields stay aligned.
        s.ReadInt();
        r.MailText.clear();
    }
    r.InfoWinSize = s.ReadInt();
    r.TopMostAlpha = s.ReadInt();
    s.Read(r.TopMostReserved, sizeof r.TopMostReserved);
    r.ToolDisp = s.ReadInt();
    r.DrawPenGrid = s.ReadInt();
    r.InfoWinSplit = s.ReadInt();
    r.MailTo = s.ReadString();
    s.Read(r.Reserved16, sizeof r.Reserved16);
    r.MailFileType = s.ReadInt();
    r.MailImgWidth = s.ReadInt();
    r.MailImgHeight = s.ReadInt();
    r.MailFillBkColor = s.ReadByte() != 0;
    r.MailWholeFrame = s.ReadByte() != 0;
    r.MailFps = s.ReadInt();
    r.MailLoopCount = s.ReadInt();
    r.BoardWidth = s.ReadInt();
    r.BoardHeight = s.ReadInt();
    r.BkColor = s.ReadUInt();
    const uint8_t errFlags = s.ReadByte();
    r.HideErrors = (errFlags & 1) != 0;
    r.DivZeroError = (errFlags & 2) != 0;
    r.PageKeysDisabled = s.ReadByte() != 0;
    r.UsePassword = s.ReadByte() != 0;
    // Hash digits and older clear text both end up as a slot here, so the record itself never
    // holds the text.
    SetConfigPasswordFromText(r, s.ReadString());
    r.HintDisp = s.ReadInt();
    r.FontSizeIndex = s.ReadInt();
    r.JpegComp = s.ReadByte() != 0;
    r.JpegQuality = s.ReadInt();
    // This has to be worked out before the range check, which would turn a zero image width into
    // -100 and a board width of 0 into 800, hiding the signs of an older record.
    const bool older = r.MailImgWidth == 0 || r.BoardWidth <= 0;
    CheckConfigRanges(r);
    return older;
}

void WriteConfigRecord(TVFile& s, const QVConfigRecord& r, bool withPassword) {
    s.WriteInt(r.WindowMode);
    s.WriteInt(r.ToolPos);
    s.WriteInt(r.ToolSize);
    for (int i = 0; i < 10; ++i) {
        s.WriteInt(r.PenType[i]);
        s.WriteUInt(r.PenColor[i]);
    }
    WriteUtf16String(s, r.MailReplyTo);
    s.WriteInt(r.Reserved6);
    s.WriteUInt(uint32_t(r.MailCompLevel) << 16 | (r.OptionBits & 0xFFFF));
    // The string flag must be set because the mail text follows in string form even when empty.
    // Setting it again on a version read earlier changes nothing.
    s.WriteUInt(uint32_t(r.Version) | kVersionBits);
    WriteUtf16String(s, r.MailText);
    s.WriteInt(r.InfoWinSize);
    s.WriteInt(r.TopMostAlpha);
    WriteBytes(s, r.TopMostReserved, sizeof r.TopMostReserved);
    s.WriteInt(r.ToolDisp);
    s.WriteInt(r.DrawPenGrid);
    s.WriteInt(r.InfoWinSplit);
    WriteUtf16String(s, r.MailTo);
    WriteBytes(s, r.Reserved16, sizeof r.Reserved16);
    s.WriteInt(r.MailFileType);
    s.WriteInt(r.MailImgWidth);
    s.WriteInt(r.MailImgHeight);
    s.WriteByte(r.MailFillBkColor ? 1 : 0);
    s.WriteByte(r.MailWholeFrame ? 1 : 0);
    s.WriteInt(r.MailFps);
    s.WriteInt(r.MailLoopCount);
    s.WriteInt(r.BoardWidth);
    s.WriteInt(r.BoardHeight);
    s.WriteUInt(r.BkColor);
    s.WriteByte(uint8_t((r.HideErrors ? 1 : 0) | (r.DivZeroError ? 2 : 0)));
    s.WriteByte(r.PageKeysDisabled ? 1 : 0);
    s.WriteByte(r.UsePassword ? 1 : 0);
    // An empty password still writes its zero length word, so the fields after it keep their
    // places. UsePassword is written as it stands, whatever withPassword says.
    WriteUtf16String(s, withPassword ? ConfigPasswordText(r) : std::string());
    s.WriteInt(r.HintDisp);
    s.WriteInt(r.FontSizeIndex);
    s.WriteByte(r.JpegComp ? 1 : 0);
    s.WriteInt(r.JpegQuality);
}
