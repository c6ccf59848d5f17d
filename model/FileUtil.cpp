#include "model/FileUtil.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "model/Progress.h"

std::string SharedErrorText;

namespace {
FILE* gDebugLog = nullptr;

// Closes the debug log at process exit.
struct ModuleFinaliser {
    ~ModuleFinaliser() { CloseDebugLog(); }
} gFinaliser;

bool ReadFully(int fd, void* buf, size_t n, size_t& got) {
    got = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (got < n) {
        ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool WriteFully(int fd, const void* buf, size_t n) {
    auto* p = static_cast<const uint8_t*>(buf);
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

std::string Convert(const char* from, const char* data, size_t n) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    char* in = const_cast<char*>(data);
    size_t inLeft = n;
    char buf[1024];
    while (inLeft > 0) {
        char* o = buf;
        size_t oLeft = sizeof buf;
        size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buf, static_cast<size_t>(o - buf));
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Invalid or incomplete sequence: replace one byte and go on.
            out += "?";
            ++in;
            --inLeft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

// One loop for both directions: transfer(p, n, off) is pread or pwrite.
template <class Byte, class Transfer>
bool TransferAll(Byte* p, size_t n, uint64_t off, Transfer transfer) {
    while (n > 0) {
        const ssize_t r = transfer(p, n, static_cast<off_t>(off));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        off += static_cast<uint64_t>(r);
    }
    return true;
}
} // namespace

bool PreadAll(int fd, void* buf, size_t n, uint64_t off) {
    return TransferAll(static_cast<uint8_t*>(buf), n, off,
                       [fd](uint8_t* p, size_t k, off_t at) { return pread(fd, p, k, at); });
}

bool PwriteAll(int fd, const void* buf, size_t n, uint64_t off) {
    return TransferAll(static_cast<const uint8_t*>(buf), n, off,
                       [fd](const uint8_t* p, size_t k, off_t at) { return pwrite(fd, p, k, at); });
}

std::string AnsiToUtf8(const std::string& ansi) {
    return Convert("CP932", ansi.data(), ansi.size());
}

std::string Utf16LeToUtf8(const uint8_t* data, size_t bytes) {
    return Convert("UTF-16LE", reinterpret_cast<const char*>(data), bytes & ~size_t(1));
}

// ---------------------------------------------------------------------------------------------

int ReadHandle(int handle, void* buffer, int n) {
    if (n <= 0) return 0;
    std::memset(buffer, 0, static_cast<size_t>(n));
    if (handle == -1) return n;
    size_t got = 0;
    ReadFully(handle, buffer, static_cast<size_t>(n), got);
    return static_cast<int>(got);
}

int32_t ReadHandleInt(int handle) {
    uint8_t b[4];
    ReadHandle(handle, b, 4);
    return static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
}

uint32_t ReadHandleUInt(int handle) {
    return static_cast<uint32_t>(ReadHandleInt(handle));
}

double ReadHandleDouble(int handle) {
    uint8_t b[8];
    ReadHandle(handle, b, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | b[i];
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

uint8_t ReadHandleByte(int handle) {
    uint8_t b = 0;
    ReadHandle(handle, &b, 1);
    return b;
}

int ReadHandleString(int handle, std::string& text) {
    text.clear();
    int32_t len = ReadHandleInt(handle);
    if (len & 0x8000) {
        int n = len & 0x7FFF;
        if (n == 0) return 0;
        std::vector<uint8_t> buf(static_cast<size_t>(n));
        int got = ReadHandle(handle, buf.data(), n);
        text = Utf16LeToUtf8(buf.data(), static_cast<size_t>(std::min(got, n)));
        return got;
    }
    if (len < 1 || len > 65536) return 0;
    std::string buf(static_cast<size_t>(len), '\0');
    int got = ReadHandle(handle, buf.data(), len);
    buf.resize(static_cast<size_t>(std::min(got, len)));
    text = AnsiToUtf8(buf);
    return got;
}

// ---------------------------------------------------------------------------------------------

int OpenRegularFile(const std::string& path, int flags) {
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    // Without O_NONBLOCK, open() of a FIFO waits for a writer, and of some devices for the device.
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    const int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0) (void)::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    return fd;
}

bool CanOpenRegularFile(const std::string& path) {
    const int fd = OpenRegularFile(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

std::string CannotOpenText(const std::string& path) { return "ﾌｧｲﾙ " + path + " が開けません。"; }

bool CopyFileWithProgress(const std::string& source, const std::string& destination) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st {};
    if (::fstat(in, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(in);
        return false;
    }
    int64_t size = 1;
    const bool showProgress = IsProgressShown();
    if (showProgress) size = st.st_size > 0 ? st.st_size : 1;
    int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<uint8_t> buf(262144);
    int64_t done = 0;
    bool ok = true;
    for (;;) {
        size_t got = 0;
        if (!ReadFully(in, buf.data(), buf.size(), got)) {
            ok = false; // a read error is a failure, never a short copy reported as success
            break;
        }
        if (got > 0) {
            if (showProgress)
                ShowProgress("ﾌｧｲﾙ複写中", static_cast<int>(std::min<int64_t>(done * 100 / size, 100)));
            done += static_cast<int64_t>(got);
            if (!WriteFully(out, buf.data(), got)) {
                ok = false;
                break;
            }
        }
        if (got < buf.size()) break;
    }
    ::close(in);
    if (::close(out) != 0) ok = false;
    return ok;
}

bool IsSameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::string StripProfilePath(const std::string& path) {
    std::string docs = DialogHost().DocumentsFolder();
    size_t slash = docs.rfind('/');
    if (slash == std::string::npos) return path;
    std::string profile = docs.substr(0, slash + 1);
    if (profile.size() > 1 && path.compare(0, profile.size(), profile) == 0)
        return path.substr(profile.size());
    return path;
}

namespace {
// Makes path a folder of this user that only the user may enter (mode 0700): true when it is
// one; a folder of another owner or a link is refused.
bool PrivateFolder(const std::string& path) {
    ::mkdir(path.c_str(), 0700);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}
} // namespace

std::string RuntimeFolder() {
    const char* xdg = ::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        struct stat st {};
        if (::stat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return xdg;
    }
    // No runtime folder: a private folder of this user in the temporary folder.
    const char* tmp = ::getenv("TMPDIR");
    std::string base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    std::string dir = base + "/pictavo-runtime-" + std::to_string(::getuid());
    if (PrivateFolder(dir)) return dir;
    // Another user made that name first (or it is no folder): every instance of this user takes
    // the same private folder in the user's own configuration folder instead.
    const std::string own = AppConfigFolder() + "/runtime";
    std::fprintf(stderr, "%s is not a private folder of this user; the instances meet in %s instead.\n",
                 dir.c_str(), own.c_str());
    if (PrivateFolder(own)) return own;
    std::fprintf(stderr, "No private runtime folder: instances of the program cannot reach each other.\n");
    return {};
}

std::string AppConfigFolder() {
    const char* xdg = ::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = ::getenv("HOME");
        if (!home || !*home) {
            const struct passwd* pw = ::getpwuid(::getuid());
            home = pw && pw->pw_dir ? pw->pw_dir : "/";
        }
        base = std::string(home) + "/.config";
    }
    ::mkdir(base.c_str(), 0700);
    std::string dir = base + "/pictavo";
    ::mkdir(dir.c_str(), 0700);
    return dir;
}

void CloseDebugLog() {
    if (gDebugLog) {
        std::fclose(gDebugLog);
        gDebugLog = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Password file token

namespace {
std::mutex gSecretMutex;
std::string gSecretPath;

bool ReadSecret(const std::string& path, uint8_t key[32]) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    size_t got = 0;
    bool ok = ReadFully(fd, key, 32, got) && got == 32;
    ::close(fd);
    return ok;
}

// Reads the per-user secret, making it on first use. Two processes making it at once agree:
// each writes a temporary file and links it into place only when no secret exists yet.
bool LoadSecret(uint8_t key[32]) {
    std::lock_guard<std::mutex> lock(gSecretMutex);
    std::string path =
        gSecretPath.empty() ? AppConfigFolder() + "/password-token.key" : gSecretPath;
    if (ReadSecret(path, key)) return true;
    uint8_t fresh[32];
    if (RAND_bytes(fresh, sizeof fresh) != 1) return false;
    std::string tmp = path + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0600);
    bool ok = WriteFully(fd, fresh, sizeof fresh) && ::fsync(fd) == 0;
    ::close(fd);
    if (ok) ::link(tmp.c_str(), path.c_str()); // fails harmlessly when another process won
    ::unlink(tmp.c_str());
    OPENSSL_cleanse(fresh, sizeof fresh);
    return ReadSecret(path, key);
}
} // namespace

void SetPasswordSecretPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(gSecretMutex);
    gSecretPath = path;
}

std::string PasswordFileToken(const std::string& storedPasswordHash) {
    if (storedPasswordHash.empty()) return {};
    uint8_t key[32];
    if (!LoadSecret(key)) return {};
    static const char kContext[] = "pictavo password file token 1";
    std::string message(kContext, sizeof kContext); // context string with its NUL, then the hash
    message += storedPasswordHash;
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned int macLen = 0;
    uint8_t* r = HMAC(EVP_sha256(), key, sizeof key, reinterpret_cast<const uint8_t*>(message.data()),
                      message.size(), mac, &macLen);
    OPENSSL_cleanse(key, sizeof key);
    if (!r) return {};
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned int i = 0; i < macLen; ++i) {
        out += hex[mac[i] >> 4];
        out += hex[mac[i] & 15];
    }
    return out;
}

bool CheckPasswordFileToken(const std::string& storedPasswordHash, const std::string& fileText) {
    std::string token = PasswordFileToken(storedPasswordHash);
    if (token.empty()) return false;
    size_t b = 0, e = fileText.size();
    while (b < e && static_cast<unsigned char>(fileText[b]) <= 32)
        ++b;
    while (e > b && static_cast<unsigned char>(fileText[e - 1]) <= 32)
        --e;
    if (e - b != token.size()) return false;
    return CRYPTO_memcmp(token.data(), fileText.data() + b, token.size()) == 0;
}

// ---------------------------------------------------------------------------------------------
// Launching

std::vector<std::string> SplitArguments(const std::string& s) {
    std::vector<std::string> out;
    size_t i = 0, n = s.size();
    for (;;) {
        while (i < n && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || (s[i] != ' ' && s[i] != '\t'))) {
            if (s[i] == '\\') {
                size_t k = 0;
                while (i < n && s[i] == '\\') {
                    ++k;
                    ++i;
                }
                if (i < n && s[i] == '"') {
                    arg.append(k / 2, '\\');
                    if (k % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(k, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        out.push_back(arg);
    }
    return out;
}

std::string LaunchErrorText(int code, const std::string& file, const std::string& arguments) {
    const char* reason = "";
    switch (code) {
    case 0:
        reason = "システムに､ メモリまたはリソースが足りません。";
        break;
    case 2:
        reason = "指定されたファイルが見つかりませんでした。";
        break;
    case 3:
        reason = "指定されたパスが見つかりませんでした。";
        break;
    case 11:
        reason = ".EXEファイルが無効です (Win32 .EXEではないか､ .EXEイメージ内のエラーです)。";
        break;
    case 26:
        reason = "共有違反が発生しました。";
        break;
    case 27:
        reason = "ファイル名の関連付けが不完全､ または無効です。";
        break;
    case 28:
        reason = "要求タイム アウトのためにDDEトランザクションを完了できませんでした。";
        break;
    case 29:
        reason = "DDEトランザクションが失敗しました。";
        break;
    case 30:
        reason = "ほかのDDEトランザクションが処理されているために､ "
                 "\r\nDDEトランザクションを完了できませんでした。";
        break;
    case 31:
        reason = "指定されたファイル名拡張子には､ アプリケーションが関連付けられていません。";
        break;
    default:
        break;
    }
    return std::string("子プロセスの起動エラーが発生しました。\r\n") + reason + "\r\r" + "ﾌｧｲﾙ名 : " + file +
           "\r" + "引数   : " + arguments;
}

namespace {
int CodeOfErrno(int e) {
    switch (e) {
    case ENOENT:
        return 2;
    case ENOTDIR:
        return 3;
    case ENOEXEC:
    case ELIBBAD:
    case ETXTBSY:
        return 11;
    case EACCES:
    case EPERM:
        return 5;
    case ENOMEM:
    case EAGAIN:
        return 0;
    default:
        return 1;
    }
}

std::string FindInPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::string p = (path && *path) ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t b = 0;
    while (b <= p.size()) {
        size_t e = p.find(':', b);
        if (e == std::string::npos) e = p.size();
        std::string dir = p.substr(b, e - b);
        if (!dir.empty()) {
            std::string full = dir + "/" + name;
            if (::access(full.c_str(), X_OK) == 0) return full;
        }
        b = e + 1;
    }
    return {};
}

bool IsUrl(const std::string& s) {
    size_t c = s.find(':');
    if (c == std::string::npos || c < 2) return false; // "C:" style drive names are no scheme
    if (!std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (size_t i = 1; i < c; ++i) {
        unsigned char u = static_cast<unsigned char>(s[i]);
        if (!std::isalnum(u) && u != '+' && u != '.' && u != '-') return false;
    }
    return true;
}

std::string LowerExt(const std::string& file) {
    size_t slash = file.find_last_of("/\\");
    size_t dot = file.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = file.substr(dot);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}
} // namespace

int StartProgram(const std::string& program, const std::vector<std::string>& args) {
    // Everything the child needs is prepared before fork: after it only exec, write and _exit.
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFd[2];
    if (::pipe2(pipeFd, O_CLOEXEC) != 0) return 0;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(pipeFd[0]);
        ::close(pipeFd[1]);
        return 0;
    }
    if (child == 0) {
        // The intermediate child starts the program in a new session and ends at once, so the
        // program is not our child and leaves no zombie.
        ::close(pipeFd[0]);
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::setsid();
            ::execv(argv[0], argv.data());
            int e = errno;
            (void)!::write(pipeFd[1], &e, sizeof e);
            ::_exit(127);
        }
        if (grandchild < 0) {
            int e = errno;
            (void)!::write(pipeFd[1], &e, sizeof e);
        }
        ::_exit(0);
    }
    ::close(pipeFd[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int e = 0;
    ssize_t r;
    while ((r = ::read(pipeFd[0], &e, sizeof e)) < 0 && errno == EINTR) {
    }
    ::close(pipeFd[0]);
    if (r == static_cast<ssize_t>(sizeof e)) return CodeOfErrno(e);
    return -1;
}

namespace {
// The standard output of a program run with an argument list (no shell), at most 64 KiB; empty
// when it cannot be started or fails.
std::string CaptureOutput(const std::string& program, const std::vector<std::string>& args) {
    if (program.empty()) return {};
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return {};
    }
    if (child == 0) {
        ::dup2(out[1], 1);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < 65536) text.append(buf, size_t(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return text;
}

// The file of a desktop entry id ("org.example.Viewer.desktop") in the XDG data folders.
std::string FindDesktopEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos) return {};
    std::vector<std::string> dirs;
    const char* home = ::getenv("XDG_DATA_HOME");
    if (home && *home)
        dirs.push_back(home);
    else if (const char* h = ::getenv("HOME"); h && *h)
        dirs.push_back(std::string(h) + "/.local/share");
    const char* data = ::getenv("XDG_DATA_DIRS");
    std::string list = data && *data ? data : "/usr/local/share:/usr/share";
    for (size_t b = 0; b <= list.size();) {
        size_t e = list.find(':', b);
        if (e == std::string::npos) e = list.size();
        if (e > b) dirs.push_back(list.substr(b, e - b));
        b = e + 1;
    }
    for (const std::string& d : dirs) {
        // Ids with "-" may stand for sub-folders ("kde-foo.desktop" in "kde/foo.desktop").
        std::string path = d + "/applications/" + id;
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return {};
}

// The Exec line of a desktop entry's main group, split into its arguments (double quotes group,
// backslash escapes inside them); empty when there is none.
std::vector<std::string> DesktopExec(const std::string& entryPath) {
    FILE* f = std::fopen(entryPath.c_str(), "r");
    if (!f) return {};
    std::string exec, line;
    bool inMain = false;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, f)) {
        line = buf;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        if (!line.empty() && line[0] == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (inMain && line.rfind("Exec=", 0) == 0) {
            exec = line.substr(5);
            break;
        }
    }
    std::fclose(f);
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false, any = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '\\' && i + 1 < exec.size()) {
                cur += exec[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                cur += c;
            }
        } else if (c == '"') {
            quoted = any = true;
        } else if (c == ' ' || c == '\t') {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out.push_back(cur);
    return out;
}

} // namespace

std::vector<std::string> DesktopCommandFor(const std::string& entryPath, const std::string& target,
                                           const std::vector<std::string>& args) {
    std::vector<std::string> exec = DesktopExec(entryPath);
    std::vector<std::string> out;
    bool listed = false;
    for (const std::string& a : exec) {
        // A field code of its own: the list forms take the target and the arguments.
        if (a == "%F" || a == "%U") {
            out.push_back(target);
            out.insert(out.end(), args.begin(), args.end());
            listed = true;
            continue;
        }
        if (a == "%i" || a == "%c" || a == "%k") continue;
        std::string t;
        for (size_t i = 0; i < a.size(); ++i) {
            if (a[i] != '%' || i + 1 >= a.size()) {
                t += a[i];
                continue;
            }
            const char code = a[++i];
            if (code == '%') t += '%';
            // One file (%f, %u) is the target alone; other codes are dropped.
            else if (code == 'f' || code == 'u') t += target;
        }
        if (!t.empty()) out.push_back(t);
    }
    // Only an Exec line with a list of files passes the arguments on.
    if (!listed || out.empty()) return {};
    return out;
}

namespace {

// Opens target with its desktop program, the arguments after it, when the program's desktop entry
// takes a list of files; -2 when it does not (or nothing is known of the program), else the
// launcher's code.
int OpenWithArguments(const std::string& target, const std::vector<std::string>& args) {
    const std::string query = FindInPath("xdg-mime");
    if (query.empty()) return -2;
    std::string type;
    if (IsUrl(target))
        type = "x-scheme-handler/" + target.substr(0, target.find(':'));
    else
        type = CaptureOutput(query, {"query", "filetype", target});
    if (type.empty()) return -2;
    const std::string entry = FindDesktopEntry(CaptureOutput(query, {"query", "default", type}));
    if (entry.empty()) return -2;
    std::vector<std::string> command = DesktopCommandFor(entry, target, args);
    if (command.empty()) return -2;
    std::string program = command[0];
    if (program.find('/') == std::string::npos) program = FindInPath(program);
    if (program.empty()) return -2;
    command.erase(command.begin());
    return StartProgram(program, command);
}

// Hands a document or address to the desktop's opener; with arguments, to its own program when
// its desktop entry allows them, else to the opener alone.
int OpenDocument(const std::string& target, const std::vector<std::string>& args) {
    if (!args.empty())
        if (const int code = OpenWithArguments(target, args); code != -2) return code;
    std::string opener = FindInPath("xdg-open");
    int code = opener.empty() ? 31 : StartProgram(opener, {target});
    if (code == 2) code = 31;
    return code;
}

// Opens or starts file with the argument list args; argText is what the error text shows.
std::string LaunchWithArgs(const std::string& file, const std::vector<std::string>& args,
                           const std::string& argText) {
    if (file.empty()) return {};
    std::string ext = LowerExt(file);
    if (ext == ".dll" || ext == ".sys") return {};

    int code;
    if (IsUrl(file)) {
        code = OpenDocument(file, args);
    } else {
        struct stat st {};
        std::string onPath = file.find('/') == std::string::npos && ::stat(file.c_str(), &st) != 0
                                 ? FindInPath(file)
                                 : std::string();
        if (!onPath.empty()) {
            // A bare program name is looked up on the search path, as the desktop's shell does.
            code = StartProgram(onPath, args);
        } else if (::stat(file.c_str(), &st) != 0) {
            std::string dir =
                file.substr(0, file.find_last_of('/') == std::string::npos ? 0 : file.find_last_of('/'));
            struct stat ds {};
            bool dirMissing = !dir.empty() && (::stat(dir.c_str(), &ds) != 0 || !S_ISDIR(ds.st_mode));
            code = dirMissing ? 3 : 2;
        } else if (S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
            std::string program = file.find('/') == std::string::npos ? "./" + file : file;
            code = StartProgram(program, args);
        } else {
            code = OpenDocument(file, args);
        }
    }
    if (code < 0) return {};
    return LaunchErrorText(code, file, argText);
}
} // namespace

std::string LaunchFile(const std::string& file, const std::string& arguments) {
    std::string args;
    if (arguments.find_first_not_of(" \t\r\n") != std::string::npos) {
        args = arguments;
        if (args.size() > 1024) {
            size_t cut = 1024;
            while (cut > 0 && (static_cast<unsigned char>(args[cut]) & 0xC0) == 0x80)
                --cut;
            args.resize(cut);
        }
    }
    return LaunchWithArgs(file, SplitArguments(args), arguments);
}

std::string OpenFileArgs(const std::string& file, const std::vector<std::string>& args) {
    if (file.empty()) return {};
    std::string text;
    for (const std::string& a : args) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    int code;
    struct stat st {};
    if (!IsUrl(file)) {
        // Never looked up on the search path: a name without a folder is taken from the current
        // folder, and a missing file is reported rather than handed on.
        const std::string path = file.find('/') == std::string::npos ? "./" + file : file;
        if (::stat(path.c_str(), &st) != 0) return LaunchErrorText(2, file, text);
    }
    code = OpenDocument(file, args);
    if (code < 0) return {};
    return LaunchErrorText(code, file, text);
}

std::string LaunchFileArgs(const std::string& file, const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& a : args) {
        if (!text.empty()) text += ' ';
        text += a;
    }
    return LaunchWithArgs(file, args, text);
}
