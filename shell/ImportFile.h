// Pictures taken in as image parts: the numbered-series search and the load-only import that
// the start-up uses for an image file named on the command line.
#pragma once

#include <string>
#include <vector>

class TObj;
class TMainForRunF;

// Fills files with the paths to load, in loading order; true when they form a series of two or
// more to be loaded as pages of one part. Only ".bmp", ".dib", ".jpg", ".jpeg" and ".png" take
// part. form's PreloadPageCount, when non-zero, answers instead of the question.
bool CollectImageSequence(TMainForRunF* form, const std::string& fileName, std::vector<std::string>& files);

// The load-only import of a picture (or its numbered series): a new root image part named after
// the file with one page per picture, or null when nothing could be loaded (the error box is
// shown for a picture that cannot be read).
TObj* ImportImageFile(TMainForRunF* form, const std::string& path);
