// The multimedia module (libpictavo_multimedia.so): sound output and input and the cameras
// through Qt Multimedia, loaded the first time one of them is used, so that the program starts
// without Qt Multimedia and the libraries it pulls in.
#pragma once

namespace platform {

// The module's file name.
constexpr const char* kMultimediaModule = "libpictavo_multimedia.so";

// The entry point `name` of the multimedia module, which is loaded on the first call from the
// program's module folders (platform/Module.h). Null, with the reason written to the standard
// error, when the module cannot be loaded or has no such entry point. Any thread may call.
void* MultimediaFunction(const char* name);

} // namespace platform
