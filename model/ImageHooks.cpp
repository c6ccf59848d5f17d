// The raster code's calls into the helper module. Kept in a unit of its own: the helper
// module's headers bring the dialog host's geometry types, which this unit alone needs.
#include <string>

#include "model/MsgBox.h"
#include "model/Progress.h"

namespace {
void ShowImageError(const std::string& message) { ShowErrorBox(message); }
}  // namespace

// Declared in model/Image.h.
void (*ImgYieldHook)() = &YieldDuringWork;
void (*ImgErrorHook)(const std::string& message) = &ShowImageError;
