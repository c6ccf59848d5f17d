// Whole files written beside their target and renamed over it: the writer of an export (a
// picture, a movie, a page, a table as CSV) leaves the previous file or the new one, never part
// of one, and never writes through a link planted at the target's name.
#pragma once

#include <functional>
#include <string>

// Writes target through a new temporary file in target's folder (created exclusively, never
// through a link, with the user's umask, or the mode of the regular file it replaces), which
// write fills (through the descriptor, or by reopening the path it is given), which is flushed
// to disk and renamed over target only when write succeeded. A link at target's name is
// replaced, not followed. Temporary files that writers of the same target left when their
// process was killed are removed first. False on any failure; the temporary file is gone then.
bool WriteFileReplacing(const std::string& target, const std::function<bool(int fd, const std::string& temp)>& write);
// The two halves of it for a writer that works over many steps: BeginReplacing creates the
// temporary file (its descriptor, -1 on failure) and names it in temp; EndReplacing closes the
// descriptor and, when ok and the flush succeeds, renames the file over target, else removes it.
int BeginReplacing(const std::string& target, std::string& temp);
bool EndReplacing(int fd, const std::string& temp, const std::string& target, bool ok);
// The same for bytes already in memory.
bool WriteBytesReplacing(const std::string& target, const std::string& bytes);
// Removes what writers of target left in its folder when their process was killed: the
// temporary files of WriteFileReplacing and the older "<name>.<pid>.tmp" form (also with ".avi"
// after it). Files of running processes, of other users and other files stay.
void RemoveStaleWriteTemps(const std::string& target);
// Whether the process with this id is gone (a file named after it is a leftover).
bool ProcessGone(long pid);

// Test seam: called at each step of a replacing write (the temporary file was created, it is
// complete, it replaced the target) and by the exports at each step of putting their files in
// place, so that a test can kill the process at every one of them. Null in the program.
extern void (*SafeWriteStepHook)();
inline void SafeWriteStep() {
    if (SafeWriteStepHook) SafeWriteStepHook();
}
