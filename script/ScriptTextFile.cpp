/*
 * Saves the scripts of a whole part tree to one text file and reads them back. Saving builds a
 * heading, a list of the parts and one section per part, then replaces the chosen file in one
 * step. Loading decodes the file, splits it into lines, finds each section's part by its path and
 * rebuilds the parts whose script changed. Both directions start from the root, whichever part
 * they are called for. They share the form of the section header: a change in WriteScripts must be
 * matched in kSectionStart and ReadScriptSections.
 */
#include "script/ScriptTextFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "script/Prog.h"
#include "model/File.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/Progress.h"
#include "model/StreamText.h"

namespace {

// Used for all line ends written to the file and for those of scripts read back, whatever line
// ends the file had.
const char* const kCrLf = "\r\n";
// A section's header line starts with this; the object path follows between "[" and "]".
const std::string kSectionStart = "::::::::::\"[";

// Removes blanks, tabs and line breaks at the end. The cast matters: as signed char, UTF-8 bytes
// from 0x80 up would be negative and be cut off like blanks.
std::string TrimRight(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ')
        --n;
    return s.substr(0, n);
}

std::string Trim(const std::string& s) {
    size_t a = 0;
    while (a < s.size() && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    return TrimRight(s.substr(a));
}

// A part without a Root pointer counts as the root itself.
TObj* RootOf(TObj* part) {
    return part->Root ? part->Root : part;
}

std::string CannotOpenText(const std::string& fileName) {
    return "ﾌｧｲﾙ " + fileName + " が開けません。";
}


// Writes the bytes to a new file beside the target and renames it over the target once
// complete, so a failed write leaves the old file intact. A read-only file is refused, as the
// save dialog refuses it.
bool WriteWholeFile(const std::string& fileName, const std::string& bytes) {
    namespace fs = std::filesystem;
    // A link is followed: the file it names is replaced, the link stays.
    fs::path target(fileName);
    // The error_code overloads report failures through ec instead of throwing, so a broken link
    // ends in a plain false.
    std::error_code ec;
    if (fs::is_symlink(target, ec)) {
        target = fs::canonical(target, ec);
        if (ec || target.empty()) return false;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    // Read-only: no write permission bit at all (also for the superuser), or none for this user.
    if (exists && (!S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0))
        return false;

    // Process id and counter together keep temporary names apart between processes and between
    // threads. The file lies in the target's folder because rename cannot cross file systems.
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        target.string() + ".~" + std::to_string(::getpid()) + "_" + std::to_string(counter.fetch_add(1));
    // O_EXCL makes the call fail if the name is already taken, so no existing file is overwritten.
    // The umask reduces mode 0666 for a new file.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    bool ok = true;
    // write may accept fewer bytes than asked, so the loop goes on from done. An interrupted call
    // is repeated; a result of 0 counts as a failure, as the loop might otherwise never end.
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0)
            ok = false;
        else
            done += size_t(w);
    }
    // An existing file keeps its permissions, without execute bits: the file is opened with its
    // associated program afterwards, never run.
    if (ok && exists) ::fchmod(fd, st.st_mode & 0666);
    // A delayed write error may show up only at close, so its result is checked before the rename
    // touches the old file.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    // Also reached when the rename failed, so no temporary file is left behind.
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool ReadWholeFile(const std::string& fileName, std::string& bytes) {
    std::error_code ec;
    // Opening a directory as a stream can succeed on Linux, so it is ruled out first.
    if (std::filesystem::is_directory(fileName, ec)) return false;
    std::ifstream in(fileName, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal; only a real read error sets bad().
    return !in.bad();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Writing.

TFileDlgRequest TProgF::TextFileDialog(bool save) {
    TFileDlgRequest r;
    r.save = save;
    r.defaultExt = "txt";
    r.filter = "ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt";
    // The overwrite question and the refusal of read-only files apply to saving only.
    r.overwritePrompt = save;
    r.refuseReadOnly = save;
    return r;
}

// Writes a parent before its children, indented by two blanks per level, so depth 2 gives four.
// These lines begin with "::" and blanks, which does not match a section header, and the reader
// passes over them.
void TProgF::WritePartList(TObj* part, std::string& file, int depth) {
    if (!part) return;
    file += "::    " + std::string(size_t(std::max(depth, 0)) * 2, ' ') + part->Name + " (" +
            std::to_string(TObj::PageCount(part)) + "Page) " + TObj::GetKindName(part) + " " +
            std::to_string(part->Width) + "x" + std::to_string(part->Height) + kCrLf;
    for (TObj* c : part->Children)
        WritePartList(c, file, depth + 1);
}

// A part with an empty script still gets its header, so each part of the tree has a section. The
// blank line after the script is dropped again by TrimRight on loading.
void TProgF::WriteScripts(TObj* part, std::string& file) {
    if (!part) return;
    file += "::::::::::\"[ " + TObj::GetPathName(part) + " ]\"::::" + kCrLf;
    const std::string script = TrimRight(part->ScriptSource);
    if (!script.empty()) file += script + kCrLf;
    file += kCrLf;
    for (TObj* c : part->Children)
        WriteScripts(c, file);
}

std::string ScriptTextFileText(TProgF& prog, TObj* part, const std::tm& when) {
    if (!part) return {};
    TObj* root = RootOf(part);
    // Does not match a section header: after ten colons the header has a quote where this line has
    // another colon.
    const std::string colons(70, ':');
    char date[64];
    // tm counts years from 1900 and months from 0, so 124 and 0 give "2024/01". The hour is padded
    // with a blank, the other time fields with zeros.
    std::snprintf(date, sizeof date, "%4d/%02d/%02d %2d:%02d:%02d", when.tm_year + 1900, when.tm_mon + 1,
                  when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string file;
    file += colons + kCrLf;
    file += std::string("::") + kCrLf;
    file += "::  関係式一覧  (" + std::string(date) + ")" + kCrLf;
    file += std::string("::  ") + kCrLf;
    file += std::string("::    読込み時は、一致する \"[ 部品名 ]\" の部品に読み込まれます。") + kCrLf;
    file += std::string("::    先頭が::の行は、読込み時に参照するため変更しないで下さい。") + kCrLf;
    file += std::string("::") + kCrLf;
    prog.WritePartList(root, file, 0);
    file += std::string("::") + kCrLf;
    file += colons + kCrLf;
    prog.WriteScripts(root, file);
    return file;
}

void TProgF::SaveAllEqu(TObj* part) {
    if (!part) return;
    TObj* root = RootOf(part);
    SaveDialog.title = "全関係式の保存 - " + root->Name;
    SaveDialog.folder = TObj::GetDocFolder(root);
    SaveDialog.fileName = root->Name + ".txt";
    std::string fileName;
    HoldRunForDialog(true);
    const bool confirmed = DialogHost().FileDialog(SaveDialog, fileName);
    // Ends the hold before any return, so a cancelled dialog does not leave it on.
    HoldRunForDialog(false);
    if (!confirmed || fileName.empty()) return;

    const std::time_t now = std::time(nullptr);
    std::tm when{};
    localtime_r(&now, &when);
    // UTF-8 with a byte order mark, so that no character of a script is lost.
    const std::string bytes = "\xEF\xBB\xBF" + ScriptTextFileText(*this, root, when);
    if (!WriteWholeFile(fileName, bytes)) {
        ShowErrorBox(CannotOpenText(fileName));
        return;
    }
    // Shown in its associated program through the file-open queue.
    FileM().QueueExec(fileName, "");
}

// ---------------------------------------------------------------------------------------------
// Reading.

std::string DecodeScriptTextFile(const std::string& bytes) {
    return DecodeTextBytes(bytes);
}

// CR LF, a lone CR and a lone LF each end one line: "a\r\n\nb" gives "a", "" and "b". A break at
// the very end adds no empty line.
std::vector<std::string> SplitTextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    const size_t n = text.size();
    while (start < n) {
        size_t end = start;
        while (end < n && text[end] != '\r' && text[end] != '\n')
            ++end;
        lines.push_back(text.substr(start, end - start));
        if (end < n) end += text[end] == '\r' && end + 1 < n && text[end + 1] == '\n' ? 2 : 1;
        start = end;
    }
    return lines;
}

// target is the state: null outside a section, otherwise the part whose lines are being collected.
// Lines before the first header, such as the heading and the part list, are ignored.
void ReadScriptSections(TProgF& prog, TObj* part, const std::vector<std::string>& lines) {
    if (!part) return;
    TObj* root = RootOf(part);
    TObj* target = nullptr;
    std::string collected;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const bool header = line.compare(0, kSectionStart.size(), kSectionStart) == 0;
        if (target) {
            if (!header) collected += line + kCrLf;
            // A section ends at the next header or at the last line, which has no header after it
            // to close the section.
            if (header || i + 1 == lines.size()) {
                // Reduces all trailing blanks and empty lines to a single line end: "a=1" followed
                // by two empty lines becomes "a=1\r\n".
                const std::string text = TrimRight(collected) + kCrLf;
                // An unchanged script is not built again.
                if (text != target->ScriptSource) {
                    target->ScriptSource = text;
                    prog.BuildObj(target, true);
                }
                // Adds its bit to the change flags and keeps those already set.
                TObj::SetModified(target, uint8_t(target->ChangeFlags | 0x10));
                // Must be cleared here, because the same header line then opens the next section
                // below.
                target = nullptr;
            }
        }
        if (!target && header) {
            // From "[ A ]" the path is "A": the blanks that WriteScripts puts inside the brackets
            // are trimmed. A header without "]" opens no section, and its lines are skipped up to
            // the next header.
            const size_t open = line.find('[');
            const size_t close = line.find(']', open);
            if (close == std::string::npos) continue;
            // A path that names no part leaves no target: that section is skipped.
            target = TObj::FindByPath(root, Trim(line.substr(open + 1, close - open - 1)));
            collected.clear();
        }
    }
}

void TProgF::LoadAllEqu(TObj* part) {
    if (!part) return;
    TObj* root = RootOf(part);
    OpenDialog.title = "関係式の読込み";
    OpenDialog.folder = TObj::GetDocFolder(root);
    OpenDialog.fileName = root->Name + ".txt";
    std::string fileName;
    HoldRunForDialog(true);
    const bool confirmed = DialogHost().FileDialog(OpenDialog, fileName);
    HoldRunForDialog(false);
    if (!confirmed || fileName.empty()) return;
    std::string bytes;
    // The file is read completely before any script is touched, so a file that cannot be read
    // changes nothing in the tree.
    if (!ReadWholeFile(fileName, bytes)) {
        ShowErrorBox(CannotOpenText(fileName));
        return;
    }
    ReadScriptSections(*this, root, SplitTextLines(DecodeScriptTextFile(bytes)));
}
