// Locks that running instances of the program see across processes, in place of named mutexes:
// a window lock per main form or object edit window (so that another instance can tell that a
// window belongs to the program) and a file-in-use lock per file path.
//
// Each lock is an advisory lock (flock) on a file under the user's runtime folder, named by the
// SHA-256 of the lock's name. The kernel drops a lock when its holder ends, even by a crash.
#pragma once

#include <cstdint>
#include <string>

struct TInstanceMutex;
using TMutexHandle = TInstanceMutex*;

// Lock names, as the program has always built them.
std::string WindowMutexName(uint64_t window);
std::string FileInUseMutexName(const std::string& path);

// True when the window lock of that window handle is held (by this or another process).
bool IsInstanceWindow(uint64_t window);
// Creates and holds the window lock; null when it cannot be made.
TMutexHandle CreateWindowMutex(uint64_t window);
// Releases and frees a lock made by CreateWindowMutex or CreateFileInUseMutex; null allowed.
void ReleaseWindowMutex(TMutexHandle mutex);
// True when the file-in-use lock of the path is held already, or cannot be made.
bool IsFileInUse(const std::string& path);
// Holds the file-in-use lock of a path (for a program that keeps its own file in use).
TMutexHandle CreateFileInUseMutex(const std::string& path);
// Folder of the lock files (under the user's runtime folder); tests may redirect it.
std::string LockFolder();
void SetLockFolder(const std::string& folder);
