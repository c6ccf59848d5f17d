// The command-line scanner: finds the document to open and the board settings file (".qvd").
#pragma once

#include <string>

// The program's own file (from /proc/self/exe).
std::string ProgramFilePath();
// Scans a raw command line (at most its first 4096 characters) and writes App().DocPath and
// App().SettingsPath. Quoted texts are single candidates; an unquoted path with blanks is found by
// testing the text at each blank; relative paths are taken from the current folder (and stored
// absolute); tokens starting with "-", and tokens starting with "/" that are no path, are
// switches and skipped. A first token that is the program's bare file name names the program.
// Without a document, DocPath is the program's own file.
// Returns the first name on the line that named no existing file when no document was found
// (empty otherwise), so that the caller can say that the file cannot be opened.
std::string ParseCommandLine(const std::string& commandLine);
std::string ParseCommandLine(const std::string& commandLine, const std::string& programPath);
// The raw command line of an argument vector: arguments holding a blank are put in quotes.
std::string CommandLineFromArgs(int argc, const char* const* argv);
