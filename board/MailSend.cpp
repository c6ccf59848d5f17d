/*
 * Saves the board as a picture, GIF or part file, then mails it, opens the recipient's web link or
 * shows the file's folder. SendBoardByMail runs the flow: it settles the size and a free path,
 * WriteMailAttachment writes the file, and ChooseMailRoute decides from the recipient setting what
 * happens next. The rules in the first part work on plain values and touch neither the board nor a
 * dialog; calls to other programs go through small wrappers that the test seam can replace. GIF
 * settings travel through the shared MailGifOptions, which has to be filled before SaveGif is
 * called.
 */
#include "board/MailSend.h"
#include "board/BoardTestSeam.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <QDesktopServices>
#include <QDialog>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include "board/AuxPanel.h"
#include "board/QVExe.h"
#include "export/SaveExeFile.h"
#include "export/SaveGif.h"
#include "export/SaveImage.h"
#include "imaging/ImageCodec.h"
#include "model/Colors.h"
#include "model/Host.h"
#include "model/Image.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------------------------
// Rules

std::string UrlEscape(const std::string& text) {
    static const char* const kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 3);
    // Works byte by byte, so a three-byte UTF-8 character becomes three %xx groups and a space
    // becomes %20. The unsigned type matters: a negative char would give a negative index into
    // kHex.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string TrimText(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t b = text.find_first_not_of(blanks);
    // Text made only of blanks gives an empty string, which callers treat like a missing setting.
    if (b == std::string::npos) return {};
    const size_t e = text.find_last_not_of(blanks);
    return text.substr(b, e - b + 1);
}

bool IsValidMailAddress(const std::string& address) {
    if (address.empty() || address.size() > 254) return false;
    const size_t at = address.find('@');
    // Exactly one '@' is accepted, and not in first place, so the local part is never empty when
    // its front and back are read below.
    if (at == std::string::npos || at == 0 || address.find('@', at + 1) != std::string::npos) return false;
    const std::string local = address.substr(0, at), domain = address.substr(at + 1);
    if (local.size() > 64 || domain.empty()) return false;
    auto alnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // Letters, digits and ". _ + -", beginning with a letter or digit (never read as an option).
    const std::string localExtra = "._+-";
    for (char c : local)
        if (!alnum(c) && localExtra.find(c) == std::string::npos) return false;
    if (!alnum(local.front()) || local.back() == '.' || local.find("..") != std::string::npos) return false;
    // Walks the domain label by label. Two dots in a row, or one at either end, yield an empty
    // label and fail; a domain of a single label without any dot passes.
    size_t start = 0;
    while (true) {
        const size_t dot = domain.find('.', start);
        const std::string label = domain.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!alnum(c) && c != '-') return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

TMailFileKind MailFileKind(int type) {
    switch (type) {
    case 2:
        return mfJpegPicture;
    case 3:
        return mfAnimatedGif;
    case 4:
        return mfStillGif;
    case 5:
        return mfPng;
    // Type 1 lands here as well as unknown values: both write a part file, and only the extension
    // differs (.jpg for 1, .jpeg for the rest).
    default:
        return mfJpegPart;
    }
}

std::string MailFileExtension(int type) {
    switch (type) {
    case 1:
    case 2:
        return ".jpg";
    case 3:
    case 4:
        return ".gif";
    case 5:
        return ".png";
    default:
        return ".jpeg";
    }
}

void MailImageSize(int32_t width, int32_t height, int32_t boardWidth, int32_t boardHeight, int32_t& outWidth,
                   int32_t& outHeight) {
    // A positive width is taken as pixels. Zero or less is a percentage of the board with its sign
    // turned, and height is then ignored: -50 on a board 801 wide gives 400.5, rounded to 401. A
    // width of 0 ends as 1 x 1, since neither side may drop below 1.
    if (width > 0) {
        outWidth = width;
        outHeight = std::max(height, 1);
        return;
    }
    const double p = -double(width) * 0.01;
    outWidth = std::max(1, int32_t(std::floor(boardWidth * p + 0.5)));
    outHeight = std::max(1, int32_t(std::floor(boardHeight * p + 0.5)));
}

int MailJpegQuality(int level) {
    // Levels 0 to 10 map to qualities 50 to 100 in steps of 5, so level 7 gives 85; levels outside
    // the range are clamped first.
    return std::min(std::clamp(level, 0, 10) * 5 + 50, 100);
}

std::string MailBaseName(const std::string& docPath, const std::tm& now) {
    // A saved document lends its file name without folder and extension. Otherwise the name comes
    // from the clock: the seventh of March at 09:05 gives QV0307_0905.
    if (!docPath.empty()) {
        const std::string stem = fs::path(docPath).stem().string();
        if (!stem.empty()) return stem;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "QV%02d%02d_%02d%02d", now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min);
    return buf;
}

// Tries the plain name, then _1 to _9999, and returns an empty string when all are taken. The file
// isn't created here, so the name is only free at the time of the test. The error code keeps
// exists from throwing.
std::string UniqueMailPath(const std::string& folder, const std::string& base, const std::string& ext) {
    std::error_code ec;
    std::string path = folder + "/" + base + ext;
    if (!fs::exists(path, ec)) return path;
    for (int n = 1; n <= 9999; ++n) {
        path = folder + "/" + base + "_" + std::to_string(n) + ext;
        if (!fs::exists(path, ec)) return path;
    }
    return {};
}

std::string MailSubject(const std::string& rootName, const std::tm& now) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                  now.tm_hour, now.tm_min, now.tm_sec);
    return rootName + " " + buf;
}

std::string MailBody(const std::string& memo, const std::string& mailText, bool withDescription) {
    std::string body;
    // A memo of blanks alone is left out; any other goes in untrimmed, followed by an empty line
    // that separates it from the mail text.
    if (!TrimText(memo).empty()) body = memo + "\r\n" + "\r\n";
    if (withDescription) body += mailText;
    return body;
}

bool IsWebLink(const std::string& text) {
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    // A host is required, so a bare scheme isn't a link; file paths and other schemes fail here or
    // at the scheme test below.
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

TMailRoute ChooseMailRoute(const std::string& mailTo, bool openFolder) {
    // Expects trimmed text. Without a recipient the folder option decides between showing the file
    // and starting a mail with no address.
    if (mailTo.empty()) return openFolder ? TMailRoute::Folder : TMailRoute::Mail;
    // A web link may itself contain '@', so it is excluded here and reaches the Link route below.
    // Anything else with '@' must pass the address check or is refused.
    if (mailTo.find('@') != std::string::npos && !IsWebLink(mailTo))
        return IsValidMailAddress(mailTo) ? TMailRoute::Mail : TMailRoute::Refused;
    return IsWebLink(mailTo) ? TMailRoute::Link : TMailRoute::Refused;
}

std::vector<std::string> XdgEmailArgs(const std::string& subject, const std::string& body,
                                      const std::string& attachment, const std::string& address) {
    // Each value is its own list element, so spaces and quotes in the subject or body need no
    // quoting. The address comes last and is left out when empty; on the Mail route it has passed
    // IsValidMailAddress and so can't start with '-'.
    std::vector<std::string> args{"--utf8", "--subject", subject, "--body", body, "--attach", attachment};
    if (!address.empty()) args.push_back(address);
    return args;
}

std::string MailToLink(const std::string& address, const std::string& subject, const std::string& body) {
    // The two halves are escaped separately to keep the '@' between them literal; a '+' in the
    // local part becomes %2b. An empty address gives a link with just subject and body.
    const size_t at = address.find('@');
    const std::string to = at == std::string::npos
                               ? UrlEscape(address)
                               : UrlEscape(address.substr(0, at)) + "@" + UrlEscape(address.substr(at + 1));
    return "mailto:" + to + "?subject=" + UrlEscape(subject) + "&body=" + UrlEscape(body);
}

// ---------------------------------------------------------------------------------------------
// The outside world

namespace {

bool RealStart(const std::string& program, const std::vector<std::string>& args) {
    QStringList list;
    for (const std::string& a : args) list << QString::fromStdString(a);
    // Detached, so the program outlives this call. The result tells only that it started, not that
    // a mail was made.
    return QProcess::startDetached(QString::fromStdString(program), list);
}

bool RealOpenUrl(const std::string& url) {
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

bool RealShowInFolder(const std::string& file) {
    // The file manager's own "show this item" call, else the folder itself.
    const QString uri = QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded);
    // With --print-reply dbus-send waits for the answer, here at most 2 seconds, so its exit code
    // tells whether the file manager took the call.
    const QStringList args{QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--reply-timeout=2000"),
                           QStringLiteral("--dest=org.freedesktop.FileManager1"),
                           QStringLiteral("/org/freedesktop/FileManager1"),
                           QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                           QStringLiteral("array:string:") + uri, QStringLiteral("string:")};
    // A dbus-send that is missing or crashes gives a negative result, which also leads to the
    // plain folder below.
    if (QProcess::execute(QStringLiteral("dbus-send"), args) == 0) return true;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(QString::fromStdString(file)).absolutePath()));
}

// The desktop's program for mail links (what xdg-email and a mailto: link hand the mail to).
// A desktop whose answer cannot be read counts as having one: the mail is then tried as before.
bool RealMailProgramSetUp() {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/mailto")});
    if (!query.waitForStarted(3000)) return true;
    // Waiting is bounded because the caller is blocked meanwhile. After the kill the process gets
    // a moment to end before the QProcess object is destroyed.
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    // A query that printed nothing means that no program is registered for mail links.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

TBoardTestSeam* Seam() { return BoardTestSeam(); }

// Each wrapper asks for the seam at the time of the call, so a seam set later still takes effect.
// With one set, the real program is never started.
bool StartProgram(const std::string& program, const std::vector<std::string>& args) {
    return Seam() ? Seam()->StartProgram(program, args) : RealStart(program, args);
}
bool OpenUrl(const std::string& url) { return Seam() ? Seam()->OpenUrl(url) : RealOpenUrl(url); }
bool ShowInFolder(const std::string& file) { return Seam() ? Seam()->ShowInFolder(file) : RealShowInFolder(file); }
bool MailProgramSetUp() { return Seam() ? Seam()->MailProgramSetUp() : RealMailProgramSetUp(); }
// The signature has no room for the GIF settings; WriteMailGif takes them from MailGifOptions.
bool SaveGif(TObj* root, const std::string& path, bool animated, int w, int h) {
    return Seam() ? Seam()->SaveGif(root, path, animated, w, h) : WriteMailGif(root, path, animated, w, h);
}

// The text cut into lines of at most 50 bytes, each ending in "\n" (never inside a character).
std::string CutIntoLines(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        // The cut moves back while it would fall on a UTF-8 continuation byte. With three-byte
        // characters, byte 50 is the last of the 17th, so the line ends at 48 with 16 whole
        // characters. Stopping at i + 1 ensures progress even on malformed text.
        size_t end = std::min(i + 50, text.size());
        while (end < text.size() && end > i + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        out += text.substr(i, end - i) + "\n";
        i = end;
    }
    return out;
}

void OpenMailFolder(const std::string& path) {
    ShowProgress("ファイルを開いています", -50);
    // The folder is what could not be opened: its name, not the file's, is in the message.
    if (!ShowInFolder(path)) ShowErrorBox("ﾌｫﾙﾀﾞ " + fs::path(path).parent_path().string() + "\rの起動に失敗しました。");
}

// The board picture of w x h, centred on the board's centre, scaled from the board's size.
TImg BoardPicture(TObj* root, int w, int h, bool fill) {
    TImg img(w, h);
    // White stands in when the board has no container to give a background colour.
    uint32_t bk = 0xFFFFFF;
    if (root->Container) bk = ColorToRgb(root->Container->BackColor());
    // Without fill the image starts with alpha 0, so whatever the parts don't cover stays
    // transparent. This has to precede Draw, which paints over it.
    img.Fill(fill ? 0xFF000000u | (bk & 0x00FFFFFFu) : 0u);
    // The axes scale separately, so a size with other proportions stretches the picture; a board
    // side of 0 falls back to a scale of 1.
    const double sx = root->Width > 0 ? double(w) / root->Width : 1.0;
    const double sy = root->Height > 0 ? double(h) / root->Height : 1.0;
    TObj::Draw(root, root, &img, root->PageIndex, sx, sy, true);
    return img;
}

} // namespace

namespace {
// The GIF settings of the mail being sent (its board's settings record).
TGifOptions MailGifOptions;
} // namespace

// The GIF of the image export, with the mail's transparency, frame and rate settings.
bool WriteMailGif(TObj* root, const std::string& path, bool animated, int w, int h) {
    return WriteBoardGif(root, path, animated, w, h, MailGifOptions);
}

// ---------------------------------------------------------------------------------------------
// The flow

bool WriteMailAttachment(TQVExeDM& board, TObj* root, const std::string& path, int w, int h) {
    // A reference to the board's live settings, not a copy: the part case below changes them for a
    // while and must put them back.
    QVConfigRecord& cfg = board.Config;
    switch (MailFileKind(cfg.MailFileType)) {
    case mfJpegPicture:
        // JPEG has no transparency, so the background is always filled, whatever the fill setting
        // says. The picture savers report success with 1.
        if (SaveJpegFile(BoardPicture(root, w, h, true), path, MailJpegQuality(cfg.MailCompLevel)) == 1) return true;
        break;
    case mfPng: {
        const bool fill = cfg.MailFillBkColor;
        if (SavePngFile(BoardPicture(root, w, h, fill), path, !fill) == 1) return true;
        break;
    }
    case mfAnimatedGif:
    case mfStillGif:
        // Starts from the defaults so that nothing from an earlier mail stays in the shared
        // options. The frame rate is held to 1 to 100.
        MailGifOptions = TGifOptions();
        MailGifOptions.Transparent = !cfg.MailFillBkColor;
        MailGifOptions.FullFrames = cfg.MailWholeFrame;
        MailGifOptions.Fps = std::clamp(cfg.MailFps, 1, 100);
        if (SaveGif(root, path, MailFileKind(cfg.MailFileType) == mfAnimatedGif, w, h)) return true;
        break;
    case mfJpegPart: {
        // The copy that travels answers the sender: its recipient is the sender's reply address
        // and its reply address the sender's recipient (both empty without a reply address).
        // The settings record keeps only the password's hash, never its clear text.
        TPFile* c = root->Container;
        // The option word is saved whole, because the next line changes two parts of it: the low
        // byte becomes 10 minus the level (level 7 gives 3) and bit 16 is set. The clamp keeps the
        // number inside that byte.
        const uint32_t savedWord = c ? c->DocOptionWord() : 0;
        if (c) c->SetDocOptionWord((savedWord & ~0xFFu) | uint32_t(10 - std::clamp(cfg.MailCompLevel, 0, 10)) | 0x10000u);
        const std::string savedTo = cfg.MailTo, savedReply = cfg.MailReplyTo;
        // With recipient A and reply address B, the copy carries recipient B and reply address A.
        cfg.MailTo = savedReply.empty() ? std::string() : savedReply;
        cfg.MailReplyTo = savedReply.empty() ? std::string() : savedTo;
        // The swapped settings must be in the record before SavePartOrExe runs, or the file would
        // carry the sender's own.
        board.WriteSettingsRecord(nullptr);
        const int result = SavePartOrExe(root, path, true, w, h);
        // Everything is restored before the result is looked at, so a failed save also leaves the
        // sender's settings as they were. An early return between the swap and the second record
        // write would leave them swapped. Here 0 means success, unlike the 1 of the picture
        // savers.
        if (c) c->SetDocOptionWord(savedWord);
        cfg.MailTo = savedTo;
        cfg.MailReplyTo = savedReply;
        board.WriteSettingsRecord(nullptr);
        // A failed write was reported by the store.
        return result == 0;
    }
    }
    ShowErrorBox("ﾌｧｲﾙの保存に失敗しました。\n" + path);
    return false;
}

// Returns the path of the written file, or an empty string when there is no board, no free name or
// the write failed. A path doesn't mean that a mail went out: it is also returned when the user
// cancels, the recipient is refused or a program fails to start. The dialog is closed on every way
// out.
std::string SendBoardByMail(TQVExeDM& board, QWidget* dialog) {
    // Accepts a QDialog, which ends its modal loop, and closes any other widget; a null dialog is
    // allowed.
    auto closeDialog = [dialog] {
        if (auto* d = qobject_cast<QDialog*>(dialog)) d->accept();
        else if (dialog) dialog->close();
    };
    TObj* root = board.FBoardObj;
    if (!root) {
        closeDialog();
        return {};
    }
    const QVConfigRecord& cfg = board.Config;
    const std::time_t t = std::time(nullptr);
    std::tm now{};
    // One reading of the clock serves both the file name and the subject, so the two can't
    // disagree.
    localtime_r(&t, &now);

    int32_t w = 0, h = 0;
    MailImageSize(cfg.MailImgWidth, cfg.MailImgHeight, root->Width, root->Height, w, h);
    const std::string folder = App().UserDataDir + "/メール送信用";
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string path =
        UniqueMailPath(folder, MailBaseName(App().DocPath, now), MailFileExtension(cfg.MailFileType));
    if (path.empty()) {
        ShowErrorBox("ﾌｧｲﾙの保存に失敗しました。\nメール送信用ﾌｫﾙﾀﾞ内にﾌｧｲﾙが作れません。");
        closeDialog();
        return {};
    }
    const std::string label = "ﾌｧｲﾙ保存中 - " + path;
    ShowProgressText(label, false);
    ShowProgress(label, -1);
    // Has to come before the write, which draws or stores the board as it then stands.
    if (App().BoardMode) board.SaveDrawLayer(-1);
    const bool written = WriteMailAttachment(board, root, path, w, h);
    // Cleared before the result is tested, so the failure path leaves no progress text behind.
    ShowProgressText("", false);
    if (!written) {
        closeDialog();
        return {};
    }

    const bool openFolder = (cfg.OptionBits & kCfgOptOpenMailFolder) != 0;
    const std::string mailTo = TrimText(cfg.MailTo);
    // The file exists from here on and is kept on every route, even after a refusal or a cancel.
    switch (ChooseMailRoute(mailTo, openFolder)) {
    case TMailRoute::Folder:
        OpenMailFolder(path);
        break;
    case TMailRoute::Mail: {
        // Asked first because a started xdg-email counts as handed on, even if no mail program
        // follows. The break leaves the whole switch, so the folder opens once here, whatever the
        // folder option says.
        if (!MailProgramSetUp()) {
            // Handing the mail on would end in nothing: say so, and where the picture is.
            ShowInfoBox("メールソフトが設定されていないため、メールを作成できませんでした。\r"
                        "メールに添付するﾌｧｲﾙは、次の場所に保存しました。\r\r" + path);
            OpenMailFolder(path);
            break;
        }
        const std::string subject = MailSubject(root->Name, now);
        // The option bit is negative: when it is set, the description is left out.
        const std::string body = MailBody(root->Memo, cfg.MailText, (cfg.OptionBits & kCfgOptNoMailDesc) == 0);
        bool handed = false;
        // With this option set xdg-email is skipped and handed stays false, which leads straight
        // to the mail link below.
        if ((cfg.OptionBits & kCfgOptMailTo) == 0) {
            TQVExePanel2F* notice = ShowMailNotice(board);
            handed = StartProgram("xdg-email", XdgEmailArgs(subject, body, path, mailTo));
            if (notice) notice->hide();
        }
        // Also reached when xdg-email could not be started.
        if (!handed) {
            // A mail link carries no attachment: the folder shows the file to attach by hand.
            ShowProgressText("メール作成中 - " + path, false);
            ShowProgress("Mailto:呼び出し", -1);
            const bool linkOpened = OpenUrl(MailToLink(mailTo, subject, body));
            ShowProgressText("", false);
            // One message says what failed and what to do by hand.
            const std::string failed = linkOpened ? std::string() : std::string("mailto:の起動に失敗しました。\r");
            // Without the folder option the user is told to attach the file by hand and the folder
            // is opened here. With it, only a failed link is reported and the folder opens after
            // this block, so it opens once either way.
            if (!openFolder) {
                const std::string byHand = "添付ﾌｧｲﾙ " + fs::path(path).filename().string() +
                                           " の追加が出来ませんでした。\r" +
                                           "ﾌｫﾙﾀﾞを開きますので、手動で添付ﾌｧｲﾙの追加を行って下さい。";
                if (linkOpened)
                    ShowInfoBox(byHand);
                else
                    ShowErrorBox(failed + byHand);
                OpenMailFolder(path);
            } else if (!linkOpened) {
                ShowErrorBox(failed);
            }
        }
        if (openFolder) OpenMailFolder(path);
        break;
    }
    case TMailRoute::Link: {
        const bool yes = AskYesCancel("メールの宛先にメールアドレス以外が設定されています。\n"
                                      "宛先の設定をURLやﾌｧｲﾙとして開きます。\n\n" +
                                      CutIntoLines(mailTo) + "\nを開いてよろしいですか？");
        // Cancelling skips the folder as well, even when the folder option is set; so does a link
        // that fails to open.
        if (!yes) break;
        ShowProgress("ファイルを開いています", -50);
        if (!OpenUrl(mailTo)) {
            ShowErrorBox(mailTo + "\nの起動に失敗しました。");
            break;
        }
        if (openFolder) OpenMailFolder(path);
        break;
    }
    case TMailRoute::Refused:
        // Only a plain mail address or an http or https address is used.
        ShowErrorBox("メールの宛先の設定が正しくありません。\n\n" + CutIntoLines(mailTo) +
                     "\nメールアドレスか、http:// または https:// で始まるURLを設定して下さい。");
        if (openFolder) OpenMailFolder(path);
        break;
    }
    // Clears the text for all routes, before the dialog closes.
    ShowProgressText("", false);
    closeDialog();
    return path;
}
