// The JPEG part file and the program file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;

// Writes the document as a JPEG part file (asJpegPart: a preview of width x height, or the
// root's own size when either is below 1, followed by the document) or as a program file.
// 0, 1 when the file cannot be written, else the writer's code.
int SavePartOrExe(TObj* root, const std::string& fileName, bool asJpegPart, int width, int height);
// JPEG quality of a save from the container's DocOptionWord: -1 when images stay as they are.
int SaveJpegQuality(uint32_t docOptionWord);
// The file name of a program file saved without a name: the running program's name without
// extension, cut before its first "_", then "_", the date and time, ".exe".
std::string DefaultExeFileName();
// Image parts of the tree store pages equal to the page before them as references.
void PackSamePagesTree(TObj* part);
// Compresses the images of the tree's kinds for saving (setAside: streams put aside).
void CompressImages(TObj* part, int quality, std::vector<std::string>& setAside);
