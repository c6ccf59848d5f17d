// The HTML export options record: defaults, the parameter rows, the two stored forms and the
// hashed start password.
#include "export/HtmlSettings.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "model/Colors.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/StreamText.h"
#include "model/ValTable.h"
#include "model/Valdata.h"
#include "model/VFile.h"

// Carries the export options between the dialog's settings struct and one sequential record in the
// container's stream. Fields have no tags, so the reader must take them in exactly the order in
// which the writer puts them, and a new field has to go into both at the same place. Texts change
// form with ExportMode, while numbers are written by the same calls in both modes. Defaults fill
// the struct when no record is stored. The parameter list closes the record as name and value
// pairs ended by an empty name, and the start password travels as a hex text.
const char* const kHtmlSettingsStream = "SaveHTMLParam.dat";
const char* const kHtmlDefaultIndexText = "表示や実行には、JavaｱﾌﾟﾚｯﾄおよびJavaｽｸﾘﾌﾟﾄが動作する設定が必要です。";

namespace {

// Two hex digits a byte make the stored form 64 characters long.
constexpr size_t kPasswordSlotBytes = 32;

// The plain form keeps every text as UTF-16 with bit 30 in its length word (0 when empty); the
// export form is the stream's UTF-8 form.
void PutText(TVFile& f, const std::string& text) {
    if (ExportMode) {
        f.WriteUtf8String(text);
        return;
    }
    // An empty text is a bare 0 without the flag bit.
    if (text.empty()) {
        f.WriteInt(0);
        return;
    }
    // The length word counts bytes, not characters: "ab" is 4 bytes of UTF-16 and gives
    // 0x40000004.
    const std::string u16 = Utf8ToUtf16Le(text);
    f.WriteUInt(uint32_t(u16.size()) | 0x40000000u);
    f.WriteBuf(u16.data(), int32_t(u16.size()));
}

// The decimal number an edit holds, 0 when it holds none.
int32_t EditNumber(const std::string& text) {
    // The whole trimmed text must be a number: " -5 " gives -5, but "12px" gives 0 rather than 12.
    const std::string t = HtmlTrim(text);
    size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    // A sign alone, or nothing at all, counts as no number.
    if (i == t.size()) return 0;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
        v = v * 10 + (t[i] - '0');
        // Testing after each digit keeps v far from the 64-bit limit however long the text is. The
        // limit applies to the magnitude, so -2147483648 also gives 0.
        if (v > INT32_MAX) return 0;
    }
    return int32_t(neg ? -v : v);
}

int BoolInt(bool b) { return b ? 1 : 0; }

std::string Hex(const uint8_t* b, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[b[i] >> 4];
        s += d[b[i] & 15];
    }
    return s;
}

// Reverses Hex and takes lower-case digits only, as Hex writes them. On failure out may hold the
// bytes decoded so far, so callers use it only after true.
bool Unhex(const std::string& s, std::vector<uint8_t>& out) {
    if (s.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < s.size(); i += 2) {
        auto v = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
        int hi = v(s[i]), lo = v(s[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(uint8_t(hi * 16 + lo));
    }
    return true;
}

} // namespace

std::string HtmlLower(std::string s) {
    // The cast matters: std::tolower is undefined for the negative values that bytes of UTF-8 text
    // have where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string HtmlTrim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

int DrawnWidth(TObj* root) { return root ? int(std::trunc(root->Width * TObj::GetMagX(root))) : 0; }
int DrawnHeight(TObj* root) { return root ? int(std::trunc(root->Height * TObj::GetMagY(root))) : 0; }

// Builds the rows with empty values; ReadHtmlSettings fills in the stored ones afterwards. Without
// a root only "@P" remains.
std::vector<std::pair<std::string, std::string>> HtmlParamRows(TObj* root) {
    std::vector<std::pair<std::string, std::string>> rows{{"@P", ""}};
    if (!root) return rows;
    std::vector<std::string> scalars, arrays;
    TValTable t(root->ValTable);
    for (int n = 0; n < t.RowCount(); n += 2) {
        if (t.RefKind(n) != rkOwnVar) continue;
        const std::string& name = t.Name(n);
        if (name.empty() || name.find('(') != std::string::npos) continue;
        TValData* cell = t.Cell(n);
        // A row counts as an array only when its code is 0 and its cell exists and has dimensions;
        // every other row falls to the scalars.
        if (t.Code(n) != 0 || !cell || cell->DimCount == 0)
            scalars.push_back(name);
        else
            arrays.push_back(name);
    }
    auto byLower = [](const std::string& a, const std::string& b) { return HtmlLower(a) < HtmlLower(b); };
    // The stable sort keeps names that differ only in case in table order: "b", "A", "a" becomes
    // "A", "a", "b".
    std::stable_sort(scalars.begin(), scalars.end(), byLower);
    std::stable_sort(arrays.begin(), arrays.end(), byLower);
    for (auto& n : scalars) rows.push_back({n, ""});
    for (auto& n : arrays) rows.push_back({n, ""});
    return rows;
}

// UseCommentIndex and BoardModeForApplet are not assigned here and keep what the caller's struct
// holds.
void SetHtmlDefaults(THtmlExportSettings& s, TObj* root, bool minimum) {
    s.IndexChoice = 0;
    s.IndexTitle = "目次";
    s.IndexTitleShown = true;
    s.IndexLink = true;
    s.IndexText = kHtmlDefaultIndexText;
    s.PageTitle = root ? root->Name : "";
    s.PageComment = root ? root->Memo : "";
    s.AppletName = root ? root->Name : "";
    s.OpenAfterSave = true;
    s.WidthKind = s.HeightKind = 0;
    s.WidthText = std::to_string(DrawnWidth(root));
    s.HeightText = std::to_string(DrawnHeight(root));
    s.AppletBkColor = root && root->Container ? ColorToRgb(root->Container->BackColor()) & 0xFFFFFF : 0xFFFFFF;
    s.ThumbBkColor = 0xFFFFFF;
    s.PreLoad = 0;
    s.HintOnStatusBar = true;
    s.DisableSpaceKey = false;
    s.UsePassword = false;
    s.PasswordSlot.clear();
    s.Params = HtmlParamRows(root);
    s.UseApplet = true;
    // One assignment switches all five page elements together: on for the standard options, off
    // for the minimum.
    s.PageTitleShown = s.PageButtons = s.BoardButton = s.AddLink = s.LoadSaveButtons = !minimum;
    s.AddLinkConfirm = false;
    s.LinkToIndex = true;
    s.LinkToPartFile = !minimum;
    // Position 10 means JPEG quality 50, position 0 quality 100.
    s.CompPosition = minimum ? 10 : 0;
}

void WriteHtmlSettings(TPFile& container, const THtmlExportSettings& s) {
    TVFile f(container, kHtmlSettingsStream);
    f.Clear();
    const bool applet = ExportMode != 0;
    // The reader skips this leading number without testing it.
    f.WriteInt(1);
    f.WriteInt(s.IndexChoice);
    PutText(f, applet ? std::string() : s.IndexTitle);
    f.WriteInt(BoolInt(s.UseCommentIndex));
    f.WriteInt(0);
    f.WriteInt(BoolInt(s.IndexTitleShown));
    f.WriteInt(BoolInt(s.LinkToIndex));
    f.WriteInt(BoolInt(s.IndexLink));
    f.WriteInt(BoolInt(s.LinkToPartFile));
    PutText(f, applet ? std::string() : s.IndexText);
    PutText(f, applet ? ReadHeaderTextSlot(container.Header, 2) : s.PageTitle);
    f.WriteInt(int32_t(s.ThumbBkColor & 0xFFFFFF));
    // Stored inverted: 1 means no applet. The reader compares with 0 to turn it back.
    f.WriteInt(BoolInt(!s.UseApplet));
    f.WriteInt(BoolInt(s.PageTitleShown));
    f.WriteInt(BoolInt(s.PageButtons));
    f.WriteInt(BoolInt(s.BoardButton));
    // Three switches share one number, in bits 0, 1 and 2: AddLink and LoadSaveButtons without the
    // confirmation give 5.
    f.WriteInt(BoolInt(s.AddLink) | BoolInt(s.AddLinkConfirm) << 1 | BoolInt(s.LoadSaveButtons) << 2);
    PutText(f, s.PageComment);
    f.WriteInt(BoolInt(s.OpenAfterSave));
    PutText(f, s.AppletName);
    f.WriteInt(s.WidthKind);
    // The edit's text becomes a number here, so a text that is no number is stored as 0.
    f.WriteInt(EditNumber(s.WidthText));
    f.WriteInt(s.HeightKind);
    f.WriteInt(EditNumber(s.HeightText));
    f.WriteInt(int32_t(s.AppletBkColor & 0xFFFFFF));
    f.WriteInt(s.BoardButton ? s.BoardModeForApplet : 0);
    f.WriteInt(s.PreLoad);
    f.WriteInt(BoolInt(s.DisableSpaceKey) | BoolInt(s.HintOnStatusBar) << 1);
    f.WriteInt(BoolInt(s.UsePassword));
    PutText(f, s.PasswordSlot);
    f.WriteInt(s.CompPosition);
    for (size_t k = 0; k < s.Params.size(); ++k) {
        // Rows with a blank value are left out, which is why each value needs its name beside it.
        if (HtmlTrim(s.Params[k].second).empty()) continue;
        PutText(f, s.Params[k].first);
        PutText(f, s.Params[k].second);
    }
    // The empty name ends the list; the reader stops at it.
    PutText(f, "");
}

bool ReadHtmlSettings(TObj* root, THtmlExportSettings& s) {
    const uint32_t docBk = root && root->Container ? ColorToRgb(root->Container->BackColor()) & 0xFFFFFF : 0xFFFFFF;
    s.AppletBkColor = docBk;
    if (!root || !root->Container) {
        SetHtmlDefaults(s, root, false);
        return false;
    }
    TVFile f(*root->Container, kHtmlSettingsStream);
    if (f.Size() <= 0) {
        SetHtmlDefaults(s, root, false);
        return false;
    }
    // Stored choices are forced into their range, so a stored 7 for IndexChoice becomes 2.
    auto clampInt = [](int32_t v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : int(v); };
    f.ReadInt();
    s.IndexChoice = clampInt(f.ReadInt(), 0, 2);
    s.IndexTitle = f.ReadString();
    s.UseCommentIndex = f.ReadInt() != 0;
    f.ReadInt();
    s.IndexTitleShown = f.ReadInt() != 0;
    s.LinkToIndex = f.ReadInt() != 0;
    s.IndexLink = f.ReadInt() != 0;
    s.LinkToPartFile = f.ReadInt() != 0;
    s.IndexText = f.ReadString();
    s.PageTitle = f.ReadString();
    s.ThumbBkColor = uint32_t(f.ReadInt()) & 0xFFFFFF;
    s.UseApplet = f.ReadInt() == 0;
    s.PageTitleShown = f.ReadInt() != 0;
    s.PageButtons = f.ReadInt() != 0;
    s.BoardButton = f.ReadInt() != 0;
    const int32_t links = f.ReadInt();
    s.AddLink = links & 1;
    s.AddLinkConfirm = links & 2;
    s.LoadSaveButtons = links & 4;
    s.PageComment = f.ReadString();
    s.OpenAfterSave = f.ReadInt() != 0;
    s.AppletName = f.ReadString();
    s.WidthKind = clampInt(f.ReadInt(), 0, 2);
    s.WidthText = std::to_string(f.ReadInt());
    s.HeightKind = clampInt(f.ReadInt(), 0, 2);
    s.HeightText = std::to_string(f.ReadInt());
    f.ReadInt(); // the applet background follows the document
    f.ReadInt(); // the board mode is only for the applet
    s.PreLoad = clampInt(f.ReadInt(), 0, 6);
    const int32_t keys = f.ReadInt();
    s.DisableSpaceKey = keys & 1;
    s.HintOnStatusBar = keys & 2;
    s.UsePassword = f.ReadInt() != 0;
    s.PasswordSlot = f.ReadString();
    s.CompPosition = clampInt(f.ReadInt(), 0, 10);
    s.AppletBkColor = docBk;
    // With kind 0 the size follows the part as it is now, and the number just read is replaced.
    if (s.WidthKind == 0) s.WidthText = std::to_string(DrawnWidth(root));
    if (s.HeightKind == 0) s.HeightText = std::to_string(DrawnHeight(root));
    s.Params = HtmlParamRows(root);
    for (size_t k = 0; k < s.Params.size(); ++k) {
        const std::string name = f.ReadString();
        if (HtmlTrim(name).empty()) break;
        const std::string value = f.ReadString();
        // Values are matched by exact name, case included, and not by position, so they survive a
        // change in the order of the rows. A value whose name has no row is dropped.
        for (auto& row : s.Params)
            if (row.first == name) row.second = value;
    }
    return true;
}

std::string HashHtmlPassword(const std::string& password) {
    if (password.empty()) return {};
    uint8_t slot[kPasswordSlotBytes];
    MakePasswordSlot(password, slot, sizeof slot);
    return Hex(slot, sizeof slot);
}

bool IsHtmlPasswordHash(const std::string& stored) {
    // The length is tested first and the slot test last, because the latter needs the bytes that
    // Unhex has filled in.
    std::vector<uint8_t> b;
    return stored.size() == 2 * kPasswordSlotBytes && Unhex(stored, b) && PasswordSlotIsHash(b.data(), b.size());
}

bool CheckHtmlPassword(const std::string& typed, const std::string& stored) {
    if (stored.empty()) return typed.empty();
    std::vector<uint8_t> b;
    // IsHtmlPasswordHash decodes into a buffer of its own, so the bytes are decoded again here for
    // the comparison.
    if (IsHtmlPasswordHash(stored) && Unhex(stored, b)) return CheckPasswordSlot(typed, b.data(), b.size());
    return typed == stored;
}
