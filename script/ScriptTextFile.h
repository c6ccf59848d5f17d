// The script text file of a document: every part's script in one text file that the user can
// edit with any editor and read back (TProgF::SaveAllEqu, TProgF::LoadAllEqu).
//
// The file starts with "::" header lines and the list of parts, then holds one section per part:
// the line ::::::::::"[ Root/Panel/Button ]":::: followed by the part's script. Reading puts each
// section's text into the part at that path. Files are written as UTF-8 with a byte order mark
// (every character survives); files without a mark are read as UTF-8 when they are valid UTF-8,
// else as CP932.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class TObj;
class TProgF;

// The whole file (UTF-8 text with CR LF line ends, without the byte order mark) for the scripts
// of the part's document, dated `when` (local time).
std::string ScriptTextFileText(TProgF& prog, TObj* part, const std::tm& when);

// The bytes of a script text file as UTF-8: UTF-8 or UTF-16 with a byte order mark, else UTF-8
// when the bytes are valid UTF-8, else CP932.
std::string DecodeScriptTextFile(const std::string& bytes);

// Lines of a text split at CR LF, CR or LF; a line break at the very end ends the last line and
// starts no new one.
std::vector<std::string> SplitTextLines(const std::string& text);

// Reads the sections of the lines into the parts of the part's document. A section whose text
// differs from its part's script replaces it and rebuilds the part with a first run; every part
// with a section is flagged changed (0x10).
void ReadScriptSections(TProgF& prog, TObj* part, const std::vector<std::string>& lines);
