// The data file of the HTML applet export and its resource streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;
class TImg;

// Writes the applet data file; returns the end offset reported by the writer (negative on
// failure).
int32_t SaveAsHtml(TObj* root, const std::string& dataFileName, const std::string& folder, int jpegQuality,
                   int boardButtons);
// The HTML export while its settings dialog is not part of the program: the applet data file
// "00.dat" with the parts' pictures, sounds and music, written into the export folder of the
// HTML file htmlPath (its path without the extension, followed by "_"), at the document's save
// quality (80 when the document keeps its images as they are), without the board button. The
// applet resource streams are emptied again afterwards. The writer's end offset, negative on
// failure.
int32_t ExportHtmlData(TObj* root, const std::string& htmlPath);
// Each kind writes its pictures, sounds or music for the export into folder.
void ExportHtmlImages(TObj* part, int quality, std::vector<std::string>& setAside, const std::string& folder);
// Text parts whose @t a statement assigns export no picture.
void FlagScriptTextParts(TObj* part);
// The board button sheet and the icon colours streams of the applet (or empties them).
void WriteAppletResources(TObj* root, bool write, bool boardButtons);
// Fills the duplicate list for the parts of the tree below part.
void CollectExportImages(TObj* part);
// An image part (or metafile) with an id below beforeId holding the same picture; appends it.
bool FindEqualImage(TObj* root, const TImg& image, int32_t beforeId);
