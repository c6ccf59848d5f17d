// Reading shortcut files: the binary shortcut format (".lnk") with our own reader, and desktop
// entries (".desktop") of the Linux desktops; plus the desktop and documents folders.
#pragma once

#include <cstdint>
#include <string>

struct ShortcutRecord {
    std::string TargetPath;
    std::string Arguments;
    std::string Description;
    int32_t IconIndex = 0;
    std::string IconPath;
    std::string WorkingDir;
    std::string Reserved1; // left untouched by these operations
    int32_t ShowCmd = 0;
    std::string LauncherText; // the launcher part's own text; left untouched
    std::string DesktopFolder;
    std::string DocumentsFolder;
};

// Fills the record from a shortcut file. A file that cannot be read or is not a shortcut gives
// empty fields (icon index and show command 0); the result is true.
bool ReadShortcut(ShortcutRecord& record, const std::string& path);
// Reads a shortcut from memory (the ".lnk" layout); false when it is not one.
bool ParseShortcutBytes(ShortcutRecord& record, const uint8_t* data, size_t size);
std::string GetDesktopFolder(ShortcutRecord& record);
std::string GetDocumentsFolder(ShortcutRecord& record);
