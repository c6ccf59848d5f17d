// Progress reports of the image parts' long page loops. Kept in its own unit: the helper
// module's header brings the window layer's rectangle type, which differs from the rasters'.
#include <string>

#include "model/Progress.h"

bool ImageObjShowProgress(const std::string& text, int percent) {
    return ShowProgress(text, percent);
}
