// Opening a launcher's target: resolution against the document's folder, the user's
// confirmation under the run's open policy, and the hand-over to the page cache's open queue.
//
// A target is never handed to a shell as a command text: documents, folders and addresses go to
// the desktop's opener (QueueOpenArgs), programs are started with an argument list
// (QueueExecArgs). A program target is asked about every time, also after "yes to all", since a
// document must not start programs unseen.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "model/File.h"
#include "model/FileUtil.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/Progress.h"
#include "parts/launcher/ExeObjData.h"

namespace {

// The run's open policy: 0 ask, 1 open without asking, anything else open nothing. Shared with
// the script's file-opening function and reset at every run start.
int32_t& OpenRequestPolicy() {
    return SimState().LaunchAnswer;
}
constexpr int32_t kPolicyNoToAll = -11;

std::string FolderWithSeparator(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// Lead bytes of UTF-8 start a character; a four-byte one takes two places in the box's text.
int CharWidth(unsigned char c) {
    return c >= 0xF0 ? 2 : 1;
}

bool IsUrlLike(const std::string& target) {
    const size_t colon = target.find(':');
    if (colon == std::string::npos || colon < 2) return false;
    for (size_t k = 0; k < colon; ++k)
        if (!std::isalnum(static_cast<unsigned char>(target[k])) && target[k] != '+' && target[k] != '-' &&
            target[k] != '.')
            return false;
    return true;
}

} // namespace

std::string CutQuestionLines(const std::string& sentence) {
    std::string out, line;
    int count = 0;
    for (size_t k = 0; k < sentence.size();) {
        const unsigned char c = static_cast<unsigned char>(sentence[k]);
        size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        len = std::min(len, sentence.size() - k);
        line.append(sentence, k, len);
        count += CharWidth(c);
        k += len;
        if (count > 70) {
            out += line + "\n";
            line.clear();
            count = 0;
        }
    }
    return out + line;
}

std::string TargetBaseFolder(TObj* part) {
    TObj* root = part ? part->Root : nullptr;
    TPFile* store = root ? root->Container : nullptr;
    std::string base;
    if (store) {
        base = FolderWithSeparator(store->GivenFileName);
        std::error_code ec;
        if (base.empty() || !std::filesystem::is_directory(base, ec)) base = FolderWithSeparator(store->FileName);
    }
    if (base.empty()) {
        base = App().UserDataDir;
        if (!base.empty() && base.back() != '/') base += '/';
    }
    return base;
}

std::string ResolveTarget(const std::string& target, const std::string& baseFolder) {
    const size_t colon = target.find(':'), question = target.find('?');
    if (colon != std::string::npos && !(question != std::string::npos && question < colon)) return target;
    for (size_t k = target.size(); k-- > 1;) {
        const char c = target[k];
        if (c == ':') return target;
        if ((c == '/' || c == '\\') && target[k - 1] != '/' && target[k - 1] != '\\') {
            std::string tail = target.substr(k + 1);
            if (tail.empty()) continue;
            for (char& t : tail)
                if (t == '\\') t = '/';
            const std::string candidate = baseFolder + tail;
            if (Exists(candidate)) return candidate;
        }
    }
    return target;
}

bool IsProgramTarget(const std::string& target) {
    if (target.empty() || IsUrlLike(target)) return false;
    std::string ext = std::filesystem::path(target).extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    static const char* const kProgramTypes[] = {".exe", ".com", ".bat", ".cmd", ".scr", ".pif", ".msi", ".sh",
                                                ".desktop", ".appimage", ".run", ".jar", ".py", ".pl"};
    for (const char* t : kProgramTypes)
        if (ext == t) return true;
    // A file of another type ("notes.txt") is a document whatever its mode bits say: it is
    // opened, never run. Only a file without a type can be a program by its execute bit.
    if (!ext.empty()) return false;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) return S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
    // A bare name that is no file here is taken from the program search path.
    return target.find('/') == std::string::npos;
}

void TExeObjData::OpenTarget(const std::string& commandLine, const std::string& arguments) {
    std::string target = ResolveTarget(Trim(commandLine), TargetBaseFolder(Owner));
    const bool program = IsProgramTarget(target);
    int32_t& policy = OpenRequestPolicy();
    if (policy != 0 && policy != 1) return;
    if (policy == 0 || program) {
        const std::string name = Owner->Parent ? TObj::GetRelPathName(Owner) : TObj::GetPathName(Owner);
        const std::string text = CutQuestionLines("【" + name + "】(実行部品) からの実行要求です。") + "\n\n" +
                                 CutQuestionLines("\"" + target + " " + arguments + "\"を開いてよろしいですか？") +
                                 "\n";
        HoldRunForDialog(true);
        const int answer = AskYesNoAll(text);
        HoldRunForDialog(false);
        switch (answer) {
        case mrYes: break;
        case mrYesToAll: policy = 1; break;
        case mrNoToAll: policy = kPolicyNoToAll; return;
        default: return;
        }
    }
    if (program)
        FileM().QueueExecArgs(target, SplitArguments(arguments));
    else
        FileM().QueueOpenArgs(target, SplitArguments(arguments));
}
