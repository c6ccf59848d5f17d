// The program's own settings: an INI file in the program's configuration folder
// ("~/.config/pictavo/pictavo.ini"), read at start-up. Documents and the environment never set
// them.
#pragma once

#include <cstdint>
#include <string>

namespace platform {
// The settings file's path.
std::string ProgramSettingsPath();
// An integer setting ("Group/Key"), or fallback when it is not set or no whole number.
int64_t ProgramSettingInt(const std::string& key, int64_t fallback);
// A text setting, or fallback when it is not set.
std::string ProgramSettingText(const std::string& key, const std::string& fallback);
// Stores a text setting at once; false when the file could not be written.
bool SetProgramSettingText(const std::string& key, const std::string& value);
} // namespace platform
