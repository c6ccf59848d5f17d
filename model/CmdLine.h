// The command-line scanner: finds the document to open and the board settings file (".qvd").
#pragma once

#include <string>
#include <vector>

// The program's own file (from /proc/self/exe).
std::string ProgramFilePath();
// Scans a raw command line (at most its first 4096 characters) and writes App().DocPath and
// App().SettingsPath. Quoted texts are single candidates; an unquoted path with blanks is found by
// testing the text at each blank; relative paths are taken from the current folder (and stored
// absolute); tokens starting with "-", and switch words (IsSwitchWord), are switches and
// skipped. Inside quotes, "\"\"" stands for one "\"". A first token that is the program's bare file name names the program.
// Without a document, DocPath is the program's own file.
// Returns the first name on the line that named no existing file when no document was found
// (empty otherwise), so that the caller can say that the file cannot be opened.
std::string ParseCommandLine(const std::string& commandLine);
std::string ParseCommandLine(const std::string& commandLine, const std::string& programPath);
// The raw command line of an argument vector: arguments holding a blank are put in quotes.
std::string CommandLineFromArgs(int argc, const char* const* argv);

// The one rule for a command-line word that begins with "/", used by the document scanner and by
// the run-time switches: a word holding a second "/" is a path ("/home/u/lesson.bhn", also one
// that is not there, a link loop or a name too long for the system), never a switch; any other
// word of "/" and at least one more character ("/S100") is a switch. A file in the root folder
// is named as "//name".
bool IsSwitchWord(const std::string& word);
// The run-time switches of a command line, in order: its switch words that begin after a blank
// (or at the line's start) outside quoted text.
std::vector<std::string> RunSwitchWords(const std::string& line);
