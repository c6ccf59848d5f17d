// Named-stream work of the start-up and the shutdown, kept in a unit of its own.
#pragma once

#include <string>

class TPFile;

// True when the container holds the stream and it has at least one byte.
bool StreamHasData(TPFile* container, const std::string& name);
// Replaces the bytes of stream to with those of stream from.
void CopyStreamData(TPFile* container, const std::string& from, const std::string& to);
// Writes the whole stream to a new file beside path, renames it over path when complete and
// then empties the stream. False when nothing was written (the file on disk is unchanged).
bool ExportStreamReplacing(TPFile* container, const std::string& name, const std::string& path);
