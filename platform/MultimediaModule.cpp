/*
 * Forwards each lookup to ModuleFunction, which loads the module once and remembers a failed
 * attempt too.
 */
#include "platform/MultimediaModule.h"

#include "platform/Module.h"

namespace platform {

void* MultimediaFunction(const char* name) { return ModuleFunction(kMultimediaModule, name); }

} // namespace platform
