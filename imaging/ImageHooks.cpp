// The raster code's calls into the helper module. Kept in a unit of its own: the helper
// module's headers bring the dialog host's geometry types, which this unit alone needs.
#include <string>

#include "store/MsgBox.h"
#include "store/Progress.h"

namespace {
void ShowImageError(const std::string& message) { ShowErrorBox(message); }
}  // namespace

// Declared in imaging/Image.h.
void (*ImgYieldHook)() = &YieldDuringWork;
void (*ImgErrorHook)(const std::string& message) = &ShowImageError;
