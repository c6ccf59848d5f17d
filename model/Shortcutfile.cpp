/*
 * Turns a shortcut on disk into a ShortcutRecord, whether it is a symbolic link, a binary Windows
 * shell link or a freedesktop desktop entry. ReadShortcut clears the record, resolves a symbolic
 * link itself, and otherwise loads the bytes and tries the binary parser before the text parser.
 * Each parser returns false before it changes the record when the format is not its own, which is
 * what lets the next one be tried. The folder getters at the end ask the dialog host and keep its
 * answer in the same record.
 */
#include "model/Shortcutfile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "model/Host.h"
#include "model/FileUtil.h"

namespace {
// Bits of the flags word at offset 20 of the header. Each tells whether an optional section
// follows, and the sections lie in the order of these bits; kIsUnicode instead sets the width of
// the strings.
constexpr uint32_t kHasIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4, kHasRelPath = 0x8,
                   kHasWorkDir = 0x10, kHasArgs = 0x20, kHasIconLoc = 0x40, kIsUnicode = 0x80;

const uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Bounds-checked little-endian access to the file's bytes. A number that does not fit wholly
// inside the data reads as 0, so damaged offsets cannot lead outside the buffer.
struct Reader {
    const uint8_t* d;
    size_t n;
    // Compares by subtraction because pos + len could wrap around for a huge len.
    bool Has(size_t pos, size_t len) const { return pos <= n && len <= n - pos; }
    uint32_t U32(size_t pos) const {
        return Has(pos, 4) ? (d[pos] | d[pos + 1] << 8 | d[pos + 2] << 16 | uint32_t(d[pos + 3]) << 24) : 0;
    }
    uint16_t U16(size_t pos) const { return Has(pos, 2) ? uint16_t(d[pos] | d[pos + 1] << 8) : 0; }
    // NUL-terminated ANSI text at pos, within [pos, limit).
    std::string CString(size_t pos, size_t limit) const {
        std::string s;
        limit = std::min(limit, n);
        for (size_t i = pos; i < limit && d[i]; ++i)
            s.push_back(static_cast<char>(d[i]));
        return AnsiToUtf8(s);
    }
    // NUL-terminated UTF-16LE text at pos, within [pos, limit).
    std::string WString(size_t pos, size_t limit) const {
        limit = std::min(limit, n);
        size_t e = pos;
        // Steps by whole 16-bit units, so a zero byte inside a character does not end the text;
        // only a zero pair or the limit does.
        while (e + 1 < limit && (d[e] | d[e + 1]))
            e += 2;
        return pos < limit ? Utf16LeToUtf8(d + pos, e - pos) : std::string();
    }
};

std::string Slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The desktop and documents folders in the record are left as they are.
void Clear(ShortcutRecord& r) {
    r.TargetPath.clear();
    r.Arguments.clear();
    r.Description.clear();
    r.IconIndex = 0;
    r.IconPath.clear();
    r.WorkingDir.clear();
    r.ShowCmd = 0;
}

std::string ReadDesktopValue(const std::string& line) {
    // Desktop entry escapes: \s \n \t \r \\ .
    std::string v;
    for (size_t i = 0; i < line.size(); ++i) {
        // An unknown escape loses its backslash and keeps its character, while a lone backslash at
        // the end of the line stays. For example "a\sb" gives "a b".
        if (line[i] == '\\' && i + 1 < line.size()) {
            char c = line[++i];
            v += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        } else {
            v += line[i];
        }
    }
    return v;
}

bool ParseDesktopEntry(ShortcutRecord& r, const std::string& text) {
    std::istringstream in(text);
    std::string line, type, exec, url, name, comment, icon, path;
    bool inEntry = false, any = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inEntry = line == "[Desktop Entry]";
            // Remembers that the section was seen at all; without it the text is no desktop entry
            // and r stays untouched.
            any = any || inEntry;
            continue;
        }
        if (!inEntry) continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = ReadDesktopValue(line.substr(eq + 1));
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        while (!value.empty() && value.front() == ' ')
            value.erase(value.begin());
        if (key == "Type")
            type = value;
        else if (key == "Exec")
            exec = value;
        else if (key == "URL")
            url = value;
        else if (key == "Name")
            name = value;
        else if (key == "Comment")
            comment = value;
        else if (key == "Icon")
            icon = value;
        else if (key == "Path")
            path = value;
    }
    if (!any) return false;
    if (type == "Link") {
        r.TargetPath = url;
    } else {
        std::vector<std::string> parts = SplitArguments(exec);
        std::string args;
        for (size_t i = 0; i < parts.size(); ++i) {
            const std::string& p = parts[i];
            if (p.size() == 2 && p[0] == '%') continue; // field codes of the launcher
            if (i == 0) {
                r.TargetPath = p;
                continue;
            }
            if (!args.empty()) args += ' ';
            // A part with a space is quoted again so that it stays one argument: the parts "view",
            // "%f" and "my file" give the target view and the arguments "my file" in quotes.
            args += p.find(' ') != std::string::npos ? "\"" + p + "\"" : p;
        }
        r.Arguments = args;
    }
    r.Description = comment.empty() ? name : comment;
    r.IconPath = icon;
    r.WorkingDir = path;
    r.ShowCmd = 1;
    return true;
}
} // namespace

bool ParseShortcutBytes(ShortcutRecord& r, const uint8_t* data, size_t size) {
    Reader rd{data, size};
    // The 76 bytes checked here cover every fixed header offset read below.
    if (!data || size < 76 || rd.U32(0) != 0x4C) return false;
    for (int i = 0; i < 16; ++i)
        if (data[4 + i] != kLinkClsid[i]) return false;
    uint32_t flags = rd.U32(20);
    int32_t iconIndex = static_cast<int32_t>(rd.U32(56));
    int32_t showCmd = static_cast<int32_t>(rd.U32(60));
    size_t pos = 76;
    if (flags & kHasIdList) {
        if (!rd.Has(pos, 2)) return false;
        // The list is skipped unread: a length word of 20 moves pos by 22. Should that pass the
        // end, the next Has check fails.
        pos += 2 + rd.U16(pos);
    }
    std::string target;
    if (flags & kHasLinkInfo) {
        if (!rd.Has(pos, 28)) return false;
        size_t info = pos;
        uint32_t infoSize = rd.U32(info);
        uint32_t headerSize = rd.U32(info + 4);
        uint32_t infoFlags = rd.U32(info + 8);
        // 28 bytes hold the seven 32-bit fields read below; the string offsets among them count
        // from info, not from the start of the file.
        if (infoSize < 28 || !rd.Has(info, infoSize)) return false;
        size_t end = info + infoSize;
        std::string base, suffix;
        // The offsets of the wide strings at 28 and 32 exist only when the header is at least 0x24
        // bytes long.
        bool unicode = headerSize >= 0x24 && rd.Has(info, 0x24);
        if (infoFlags & 1) {
            if (unicode && rd.U32(info + 28))
                base = rd.WString(info + rd.U32(info + 28), end);
            else
                base = rd.CString(info + rd.U32(info + 16), end);
        }
        if (infoFlags & 2) {
            size_t net = info + rd.U32(info + 20);
            // A network share replaces the local base path. The share "\\srv\pub" and the suffix
            // "a.txt" give "\\srv\pub\a.txt".
            if (rd.Has(net, 20)) base = rd.CString(net + rd.U32(net + 8), end) + "\\";
        }
        if (unicode && rd.U32(info + 32))
            suffix = rd.WString(info + rd.U32(info + 32), end);
        else if (rd.U32(info + 24))
            suffix = rd.CString(info + rd.U32(info + 24), end);
        target = base + suffix;
        pos = end;
    }
    auto readString = [&](std::string& out) -> bool {
        if (!rd.Has(pos, 2)) return false;
        size_t count = rd.U16(pos);
        pos += 2;
        // The stored count is in characters, so a count of 5 takes 10 bytes in a Unicode file.
        size_t bytes = (flags & kIsUnicode) ? count * 2 : count;
        if (!rd.Has(pos, bytes)) return false;
        if (flags & kIsUnicode)
            out = Utf16LeToUtf8(data + pos, bytes);
        else
            out = AnsiToUtf8(std::string(reinterpret_cast<const char*>(data + pos), bytes));
        pos += bytes;
        return true;
    };
    std::string name, relPath, workDir, args, iconLoc;
    // After one string fails, the start of the next is unknown, so the rest are skipped and stay
    // empty. What was read until then is still stored and the parse succeeds.
    bool ok = true;
    if (flags & kHasName) ok = ok && readString(name);
    if (ok && (flags & kHasRelPath)) ok = readString(relPath);
    if (ok && (flags & kHasWorkDir)) ok = readString(workDir);
    if (ok && (flags & kHasArgs)) ok = readString(args);
    if (ok && (flags & kHasIconLoc)) ok = readString(iconLoc);
    r.TargetPath = Slashes(target.empty() ? relPath : target);
    r.Arguments = args;
    r.Description = name;
    r.IconPath = Slashes(iconLoc);
    r.IconIndex = iconLoc.empty() ? 0 : iconIndex;
    r.WorkingDir = Slashes(workDir);
    r.ShowCmd = showCmd;
    return true;
}

// Returns true on every path, even for a missing or unknown file; callers can tell those cases by
// the empty TargetPath.
bool ReadShortcut(ShortcutRecord& record, const std::string& path) {
    Clear(record);
    if (path.empty()) return true;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[4096];
        ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n > 0) {
            // readlink writes no terminator, so the text is built from the length n.
            std::string t(buf, static_cast<size_t>(n));
            if (t[0] != '/') {
                size_t slash = path.rfind('/');
                // A relative link counts from the link's own folder: "/home/a/x" pointing to
                // "../b" gives "/home/a/../b", which is not shortened.
                if (slash != std::string::npos) t = path.substr(0, slash + 1) + t;
            }
            record.TargetPath = t;
            record.ShowCmd = 1;
        }
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return true;
    // Shortcut files are small; refuse to read anything large.
    std::vector<uint8_t> bytes;
    bytes.reserve(4096);
    char buf[4096];
    // Reading stops at 1 MiB, which is 256 full chunks; the part read until then still goes to the
    // parsers.
    while (in && bytes.size() < (1u << 20)) {
        in.read(buf, sizeof buf);
        bytes.insert(bytes.end(), buf, buf + in.gcount());
    }
    // Parsed into a copy, which also carries the folder fields over into the record.
    ShortcutRecord parsed = record;
    if (ParseShortcutBytes(parsed, bytes.data(), bytes.size())) {
        record = parsed;
        // A colon marks a drive path such as "C:/x" or an address with a scheme, and neither is
        // joined to the shortcut's folder.
        if (!record.TargetPath.empty() && record.TargetPath[0] != '/' &&
            record.TargetPath.find(':') == std::string::npos) {
            size_t slash = path.rfind('/');
            if (slash != std::string::npos) record.TargetPath = path.substr(0, slash + 1) + record.TargetPath;
        }
        return true;
    }
    parsed = record;
    if (ParseDesktopEntry(parsed, std::string(bytes.begin(), bytes.end()))) record = parsed;
    return true;
}

std::string GetDesktopFolder(ShortcutRecord& record) {
    record.DesktopFolder = DialogHost().DesktopFolder();
    return record.DesktopFolder;
}

std::string GetDocumentsFolder(ShortcutRecord& record) {
    record.DocumentsFolder = DialogHost().DocumentsFolder();
    return record.DocumentsFolder;
}
