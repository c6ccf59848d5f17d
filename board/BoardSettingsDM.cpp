// The board controller's settings record: reading and writing it in the document, the
// settings files, and applying it to the main window, the document header and the board.
#include <cstring>
#include <filesystem>

#include "board/BoardSettings.h"
#include "board/QVExe.h"
#include "board/SettingsDialog.h"
#include "model/Host.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Password.h"
#include "model/StreamText.h"
#include "model/MsgBox.h"
#include "model/VFile.h"
#include "script/Prog.h"
#include "shell/AppGlobals.h"
#include "shell/MainForRun.h"

namespace fs = std::filesystem;

namespace {

const char* const kConfigStream = "QVExeConfig.dat";
const char* const kDefaultMailText = "【 添付の説明 】  添付ファイルは、Pictavoで保存したファイルです。\r\n";

TMainForRunF* Form() { return AppGlobals().MainForRunF; }

// The header's password slot copied into the record: the hash form as it is, the clear text of
// an older document hashed.
void TakeHeaderPassword(QVConfigRecord& r, const TPFile& c) {
    const uint8_t* slot = c.Header + ContainerHeader::Password;
    const size_t n = ContainerHeader::PasswordSize;
    if (PasswordSlotIsHash(slot, n) || PasswordSlotIsEmpty(slot, n)) {
        std::memcpy(r.PassWordSlot, slot, n);
        return;
    }
    size_t len = 0;
    while (len < n && slot[len]) ++len;
    SetConfigPassword(r, Cp932ToUtf8(std::string(reinterpret_cast<const char*>(slot), len)));
}

void SetBit(uint32_t& word, int bit, bool on) {
    if (on) word |= 1u << bit;
    else word &= ~(1u << bit);
}

} // namespace

std::string TQVExeDM::StandardSettingsPath() {
    const fs::path dir = fs::path(App().UserDataDir);
    const fs::path sub = dir / fs::path("設定");
    std::error_code ec;
    const fs::path base = fs::is_directory(sub, ec) ? sub : dir;
    return (base / fs::path("標準設定.qvd")).string();
}

void TQVExeDM::ResetBoardSettings(bool takeBoardSizeAndColour) {
    ResetConfigRecord(Config, takeBoardSizeAndColour, DefaultMailText);
    SettingsFileName.clear();
    SettingsChanged = false;
}

void TQVExeDM::InitBoardSettings() {
    DefaultMailText = kDefaultMailText;
    if (TMainForRunF* f = Form(); f && f->Root) AttachBoard(f->Root);
    SettingsFileName.clear();
    SettingsChanged = false;
    ResetBoardSettings(true);
    if (!FBoardObj || !FBoardObj->Container) return;
    TVFile s(FBoardObj->Container, kConfigStream);
    if (s.Size() == 0) {
        // A document without settings: the command line's settings file, the standard file or
        // the defaults, written into the document at once.
        LoadSettingsFile(App().SettingsPath, true);
        std::memset(Config.Reserved16, 0, sizeof Config.Reserved16);
        Config.MailText = DefaultMailText;
        WriteConfigRecord(s, Config);
        s.Seek(0);
    }
    ReadSettingsRecord(&s);
}

void TQVExeDM::ReadSettingsRecord(TVFile* stream) {
    std::unique_ptr<TVFile> own;
    if (!stream) {
        if (!FBoardObj || !FBoardObj->Container) return;
        own = std::make_unique<TVFile>(FBoardObj->Container, kConfigStream);
        stream = own.get();
    }
    if (ReadConfigRecord(*stream, Config)) {
        // A record written before the mail and board-size fields existed: the document's values.
        QVConfigRecord& r = Config;
        r.MailCompLevel = 10;
        r.MailFileType = 0;
        r.MailImgWidth = r.MailImgHeight = -100;
        r.MailFillBkColor = r.MailWholeFrame = false;
        r.MailFps = 10;
        r.MailLoopCount = 0;
        r.FontSizeIndex = 6;
        if (TMainForRunF* f = Form()) r.HintDisp = f->HintMode;
        if (FBoardObj) r.BoardWidth = FBoardObj->Width, r.BoardHeight = FBoardObj->Height;
        if (FBoardObj && FBoardObj->Container) {
            const TPFile& c = *FBoardObj->Container;
            const uint32_t w = c.RunWindowWord(), opt = c.DocOptionWord();
            r.BkColor = c.BackColor();
            r.HideErrors = (w >> 30) & 1;
            r.DivZeroError = (w >> 31) & 1;
            r.PageKeysDisabled = (w >> 18) & 1;
            r.UsePassword = (w >> 24) & 1;
            TakeHeaderPassword(r, c);
            r.JpegComp = (opt >> 16) & 1;
            r.JpegQuality = int32_t(opt & 0xFF);
        }
        CheckConfigRanges(r);
    }
    SettingsChanged = false;
}

void TQVExeDM::WriteSettingsRecord(TVFile* stream) {
    if (stream) {
        WriteConfigRecord(*stream, Config);
    } else if (FBoardObj && FBoardObj->Container) {
        // The record replaces the stream's whole content: nothing of a longer old record stays.
        TVFile s(FBoardObj->Container, kConfigStream);
        s.Clear();
        WriteConfigRecord(s, Config);
    }
    SettingsChanged = false;
}

void TQVExeDM::WriteSettingsRecordWithoutMail() {
    const std::string to = Config.MailTo, replyTo = Config.MailReplyTo;
    const bool changed = SettingsChanged;
    Config.MailTo.clear();
    Config.MailReplyTo.clear();
    WriteSettingsRecord(nullptr);
    Config.MailTo = to;
    Config.MailReplyTo = replyTo;
    SettingsChanged = changed;
}

void TQVExeDM::ApplyBoardSettings() {
    const QVConfigRecord& r = Config;
    if (TMainForRunF* f = Form()) {
        f->HideRunErrors = r.HideErrors;
        f->DivZeroNoError = r.DivZeroError ? 0 : 1;
        f->NoPageKeys = r.PageKeysDisabled;
        f->HintMode = r.HintDisp;
    }
    if (!FBoardObj || !FBoardObj->Container) return;
    TPFile& c = *FBoardObj->Container;
    c.SetBackColor(r.BkColor);
    uint32_t w = c.RunWindowWord();
    SetBit(w, 30, r.HideErrors);
    SetBit(w, 31, r.DivZeroError);
    SetBit(w, 18, r.PageKeysDisabled);
    SetBit(w, 24, r.UsePassword);
    c.SetRunWindowWord(w);
    uint32_t opt = c.DocOptionWord() & ~(0xFu << 20) & ~0xFFu;
    opt |= uint32_t(r.HintDisp & 15) << 20;
    SetBit(opt, 16, r.JpegComp);
    opt |= uint32_t(r.JpegQuality) & 0xFF;
    c.SetDocOptionWord(opt);
    c.SetHintFontSize(uint8_t(r.FontSizeIndex + 9));
    // The header's slot takes the same salted hash the record keeps.
    std::memcpy(c.Header + ContainerHeader::Password, r.PassWordSlot, ContainerHeader::PasswordSize);
    if (TMainForRunF* f = Form()) {
        f->RunWindowFlags = w;
        f->DocOptionFlags = opt;
    }
}

void TQVExeDM::TakeDocumentSettings() {
    // The document's password too, so that applying the record later never drops it.
    if (FBoardObj && FBoardObj->Container && FBoardObj->Container->HasPassword())
        TakeHeaderPassword(Config, *FBoardObj->Container);
    TMainForRunF* f = Form();
    if (!f) return;
    Config.HideErrors = f->HideRunErrors != 0;
    Config.DivZeroError = f->DivZeroNoError == 0;
    Config.PageKeysDisabled = f->NoPageKeys != 0;
    Config.UsePassword = f->PasswordRequired != 0;
    Config.HintDisp = f->HintMode >= 0 && f->HintMode <= 5 ? f->HintMode : 5;
}

bool TQVExeDM::GetBoardSize(int& width, int& height) {
    width = Config.BoardWidth;
    height = Config.BoardHeight;
    return true;
}

void TQVExeDM::SetBoardSize(int width, int height) {
    if (width < 1 || height < 1 || width > kConfigMaxBoardSide || height > kConfigMaxBoardSide) return;
    Config.BoardWidth = width;
    Config.BoardHeight = height;
}

bool TQVExeDM::SaveSettingsFile(const std::string& path) {
    const std::string target = path.empty() ? StandardSettingsPath() : path;
    SettingsFileName = target;
    // The file is put together in a scratch stream of its own, never in the document.
    TPFile scratch("");
    TVFile s(scratch, "TmpQVExeConfig.dat");
    WriteUtf16String(s, kSettingsFileTag);
    // Password material only when the password is switched on, and then only its hash.
    WriteConfigRecord(s, Config, Config.UsePassword);
    const bool ok = s.ExportFile(target);
    s.Clear();
    SettingsChanged = false;
    return ok;
}

void TQVExeDM::LoadSettingsFile(const std::string& path, bool takeBoardSizeAndColour) {
    std::error_code ec;
    std::string source = path;
    if (source.empty() || !fs::is_regular_file(fs::path(source), ec)) source = StandardSettingsPath();
    SettingsFileName = source;
    TPFile scratch("");
    TVFile s(scratch, "TmpQVExeConfig.dat");
    if (!s.ImportFile(source)) return;
    s.Seek(0);
    const bool tagged = s.ReadString().rfind(kSettingsFileTagStart, 0) == 0;
    // A file that ends inside its tag or record (a save cut short by a kill or a full disk in
    // an older version) would fill the rest with zeros: it is refused, the settings stay.
    bool complete = s.GetPosition() <= s.Size();
    if (tagged && complete) {
        const int32_t start = s.GetPosition();
        QVConfigRecord probe;
        ReadConfigRecord(s, probe);
        complete = s.GetPosition() <= s.Size();
        s.Seek(start);
    }
    if (!complete) ShowErrorBox("設定ファイル " + source + " は途中で切れているため、読み込めません。");
    if (!tagged || !complete) {
        s.Clear();
        return;
    }
    const int32_t width = Config.BoardWidth, height = Config.BoardHeight;
    const uint32_t colour = Config.BkColor;
    ReadSettingsRecord(&s);
    if (!takeBoardSizeAndColour) {
        Config.BoardWidth = width;
        Config.BoardHeight = height;
        Config.BkColor = colour;
    }
    s.Clear();
}

void TQVExeDM::ApplySettingsToBoard() {
    ToolBtns.Hidden = ToolDisp == 1;
    UpdateToolIcons();
    LayoutToolButtons();
    UpdateGrid();
    if (BoardImg) InvalidateBoardRect(0, 0, BoardImgWidth, BoardImgHeight);
}
