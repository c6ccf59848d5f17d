// Helper-module services that touch files and processes: handle readers, file copy with progress,
// same-file test, launching files and programs, the document password file token, module texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Error text that the container and the sound output fill before showing an error box.
extern std::string SharedErrorText;

// ---- Readers of a raw file descriptor; handle -1 means "no file" (reads give zeros). ----
// Reads n bytes into buffer; missing bytes (end of file, error) are zero. Returns n for handle -1,
// else the number of bytes actually read.
int ReadHandle(int handle, void* buffer, int n);
int32_t ReadHandleInt(int handle);
uint32_t ReadHandleUInt(int handle);
double ReadHandleDouble(int handle);
uint8_t ReadHandleByte(int handle);
// Length word (int32 LE); bit 15 set: (len & 0x7FFF) bytes of UTF-16LE (odd byte dropped);
// else 1..65536 bytes of CP932; other lengths: no text. Returns the text bytes consumed.
int ReadHandleString(int handle, std::string& text);
// Reads or writes exactly n bytes at off, going on after short transfers and EINTR; false on an
// error or (reading) the end of the file.
bool PreadAll(int fd, void* buf, size_t n, uint64_t off);
bool PwriteAll(int fd, const void* buf, size_t n, uint64_t off);

// Opens a file named on the command line, by a document or by the user without waiting: a FIFO,
// a device or a folder is refused before anything is read from it (-1 with errno EISDIR), so it
// can never hang the program in open() or read(). flags are O_RDONLY or O_RDWR (close-on-exec
// is added); the descriptor returned is blocking again. -1 with errno on any failure.
int OpenRegularFile(const std::string& path, int flags);
// Whether OpenRegularFile(path, O_RDONLY) succeeds (the file is closed again).
bool CanOpenRegularFile(const std::string& path);
// The message for a file that cannot be opened: "ﾌｧｲﾙ <path> が開けません。".
std::string CannotOpenText(const std::string& path);

// Copies a file in 256 KB chunks reporting "ﾌｧｲﾙ複写中" to an open progress session. A read or
// write error is a failure (the partly written destination stays).
bool CopyFileWithProgress(const std::string& source, const std::string& destination);
// True when both name the same file (same device and inode), or the texts are equal.
bool IsSameFile(const std::string& pathA, const std::string& pathB);
// The path without the user's profile folder (the folder holding the documents folder).
std::string StripProfilePath(const std::string& path);
// Per-user runtime folder (XDG_RUNTIME_DIR when it is this user's), else a private folder of
// this user in the temporary folder; empty when neither can be had.
std::string RuntimeFolder();
// Per-user configuration folder of the program (XDG_CONFIG_HOME or ~/.config, then "pictavo"),
// created when missing.
std::string AppConfigFolder();
// Closes the debug log when one is open (nothing in the program opens it).
void CloseDebugLog();

// Token written into a document's "_Password.txt" file that binds the document's stored
// password hash to this user on this computer: HMAC-SHA256 keyed by a random per-user secret,
// as upper-case hexadecimal. It does not reveal the password. "" for an empty input or when the
// secret cannot be read or made.
std::string PasswordFileToken(const std::string& storedPasswordHash);
// Compares a password file's contents (surrounding blanks and line breaks ignored) with the token.
bool CheckPasswordFileToken(const std::string& storedPasswordHash, const std::string& fileText);
// Where the per-user secret lives (default: the program's configuration folder); tests set it.
void SetPasswordSecretPath(const std::string& path);

// Opens a document, folder or URL with the desktop's opener, or starts a program with the
// arguments split as the program's own command-line rules would (blanks separate, double quotes
// group, backslash-escaped quotes) and passed as an argument list, never through a shell.
// "" on success or when the file is not run (".dll", ".sys"); otherwise the error text.
std::string LaunchFile(const std::string& file, const std::string& arguments);
// The same with the arguments already separated: each is passed on as one argument, unchanged.
std::string LaunchFileArgs(const std::string& file, const std::vector<std::string>& args);
// Hands a file or URL to the desktop's opener and never starts it as a program, whatever its
// mode; a name without a folder is never looked up on the search path. With arguments, the
// document's own program (the desktop's default for its type) gets the file followed by the
// arguments when its desktop entry takes a list of files (%F or %U); otherwise the arguments
// only appear in the error text.
std::string OpenFileArgs(const std::string& file, const std::vector<std::string>& args);
// The command a desktop entry (the file at entryPath) gives for opening target with arguments:
// its Exec line with %F or %U replaced by target and the arguments, %f and %u by target, %%
// by %, other field codes dropped. Empty when the line takes no list of files (the arguments
// cannot be passed) or the entry has no Exec line.
std::vector<std::string> DesktopCommandFor(const std::string& entryPath, const std::string& target,
                                           const std::vector<std::string>& args);
// Starts a program with an argument list (no shell). Returns the launcher's error code: -1 on
// success, else a code of the error table (2 not found, 3 path not found, 11 bad executable, ...).
int StartProgram(const std::string& program, const std::vector<std::string>& args);
// Splits an argument text into arguments (see LaunchFile).
std::vector<std::string> SplitArguments(const std::string& arguments);
// The error text of a failed launch for an error code.
std::string LaunchErrorText(int code, const std::string& file, const std::string& arguments);

// Text conversions used by the readers: CP932 and UTF-16LE to UTF-8 (invalid input is replaced).
std::string AnsiToUtf8(const std::string& ansi);
std::string Utf16LeToUtf8(const uint8_t* data, size_t bytes);
