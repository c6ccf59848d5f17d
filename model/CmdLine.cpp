#include "model/CmdLine.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/FileUtil.h"
#include "model/Host.h"

std::string ProgramFilePath() {
    char buf[PATH_MAX + 1];
    ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return {};
    return std::string(buf, static_cast<size_t>(n));
}

namespace {
std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
        --e;
    return s.substr(b, e - b);
}

bool Exists(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

bool IsFile(const std::string& p) {
    struct stat st {};
    return !p.empty() && ::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A relative path is taken from the current folder (where the user started the program), and
// made absolute so that it keeps naming the same file.
std::string Resolve(const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    char buf[PATH_MAX + 1];
    if (!::getcwd(buf, sizeof buf)) return name;
    return (std::filesystem::path(buf) / name).lexically_normal().string();
}

bool HasQvdExtension(const std::string& p) {
    if (p.size() < 4) return false;
    std::string ext = p.substr(p.size() - 4);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    size_t slash = p.rfind('/');
    return ext == ".qvd" && (slash == std::string::npos || slash < p.size() - 4);
}
} // namespace

std::string ParseCommandLine(const std::string& commandLine) {
    return ParseCommandLine(commandLine, ProgramFilePath());
}

std::string ParseCommandLine(const std::string& commandLine0, const std::string& programPath) {
    const std::string line = commandLine0.substr(0, 4096);
    const size_t len = line.size();
    const size_t slash = programPath.rfind('/');
    const std::string programName = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
    std::string settings, doc, unfound;
    bool found = false;
    size_t i = 0;
    bool firstToken = true;
    while (i < len && !found) {
        char c = line[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        // The first token names the program as it was started; a bare name was found through
        // the search path, not in the current folder.
        const bool programToken = firstToken;
        firstToken = false;
        std::vector<std::pair<std::string, size_t>> candidates; // text, end position
        size_t tokenEnd;
        if (c == '"') {
            // Up to the closing quote; a doubled quote inside stands for one, so that a file
            // name holding a quote can be given.
            std::string text;
            size_t j = i + 1;
            while (j < len) {
                if (line[j] != '"') {
                    text += line[j++];
                } else if (j + 1 < len && line[j + 1] == '"') {
                    text += '"';
                    j += 2;
                } else {
                    break;
                }
            }
            candidates.push_back({Trim(text), j});
            tokenEnd = j < len ? j + 1 : len;
        } else {
            size_t blank = line.find(' ', i);
            std::string word = line.substr(i, (blank == std::string::npos ? len : blank) - i);
            // A word starting with "-" is a file when one of that name exists ("-v.jpeg");
            // otherwise it opens nothing and is reported like any name that matched no file.
            const bool dashNoFile = c == '-' && !IsFile(Resolve(word));
            if (dashNoFile && unfound.empty() && !programToken) unfound = word;
            if (dashNoFile || IsSwitchWord(word)) {
                i = blank == std::string::npos ? len : blank + 1;
                continue;
            }
            // The text runs to the next quote, or to a switch word after a blank.
            size_t q = line.find('"', i);
            size_t e = q == std::string::npos ? len : q;
            for (size_t j = line.find(' ', i); j < e; j = line.find(' ', j + 1)) {
                size_t w = j + 1;
                size_t wEnd = line.find(' ', w);
                if (IsSwitchWord(line.substr(w, std::min(wEnd, e) - w))) {
                    e = j;
                    break;
                }
            }
            tokenEnd = e;
            for (size_t j = i; j < e; ++j) {
                if (line[j] != ' ') continue;
                std::string sofar = line.substr(i, j - i);
                const std::string t = Trim(sofar);
                if ((programToken && t == programName) || IsFile(Resolve(t))) {
                    candidates.push_back({Trim(sofar), j});
                    tokenEnd = j;
                    break;
                }
            }
            if (candidates.empty()) {
                std::string whole = Trim(line.substr(i, e - i));
                if (!whole.empty()) candidates.push_back({whole, e});
            }
        }
        size_t next = tokenEnd;
        bool exists = false, namedProgram = false;
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
            if (it->first.empty()) continue;
            if (programToken && it->first == programName && !programName.empty()) {
                next = std::max(it->second, i + 1);
                namedProgram = true;
                break;
            }
            std::string path = Resolve(it->first);
            if (!Exists(path)) continue;
            exists = true;
            next = std::max(it->second, i + 1);
            if (HasQvdExtension(path)) {
                if (settings.empty()) settings = path;
            } else if (!IsSameFile(path, programPath)) {
                doc = path;
                found = true;
            }
            break;
        }
        // A name that matched no file: the new board opens instead, and the caller says why.
        if (!exists && !namedProgram && unfound.empty() && !candidates.empty()) unfound = candidates.back().first;
        i = std::max(next, i + 1);
    }
    App().DocPath = found ? doc : programPath;
    App().SettingsPath = settings;
    return found ? std::string() : unfound;
}

bool IsSwitchWord(const std::string& word) {
    return word.size() >= 2 && word[0] == '/' && word.find('/', 1) == std::string::npos;
}

std::vector<std::string> RunSwitchWords(const std::string& line) {
    std::vector<std::string> out;
    bool quoted = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == '"') {
            quoted = !quoted; // a doubled quote inside quoted text toggles twice
            ++i;
            continue;
        }
        if (quoted || c != '/' || (i > 0 && static_cast<unsigned char>(line[i - 1]) > 32)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < line.size() && static_cast<unsigned char>(line[end]) > 32)
            ++end;
        std::string word = line.substr(i, end - i);
        if (IsSwitchWord(word)) out.push_back(std::move(word));
        i = end;
    }
    return out;
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
    std::string out;
    for (int k = 0; k < argc; ++k) {
        if (!argv || !argv[k]) continue;
        std::string a = argv[k];
        if (!out.empty()) out += ' ';
        if (a.find_first_of(" \t\"") != std::string::npos || a.empty()) {
            out += '"';
            for (char ch : a) {
                out += ch;
                if (ch == '"') out += '"';
            }
            out += '"';
        } else
            out += a;
    }
    return out;
}
