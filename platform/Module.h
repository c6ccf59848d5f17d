// The program's own loadable modules (libpictavo_*.so): libraries of ours that bring a feature's
// system libraries (Qt Multimedia, FFmpeg, FluidSynth, CUPS) the first time the feature is used,
// so that the program starts without them and a library that is missing or broken costs that
// feature only.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform {

// The folders the program's modules are installed in: the absolute folders of the program's own
// run path, fixed when the program was built or installed. Never the program's own folder nor
// the working folder: a program file (a copy of the program with a document appended) runs from
// wherever the user saved it, and a library beside it is not ours.
std::vector<std::string> ModuleFolders();

// The entry point `name` of the module `module` (a file name such as "libpictavo_ffmpeg.so"),
// which is loaded on the first call from the first module folder that holds it and kept for the
// rest of the run. Null, with the reason written to the standard error once per module, when the
// module (or a library it needs) cannot be loaded or has no such entry point. Any thread may call.
void* ModuleFunction(const char* module, const char* name);

// A module that hands the program a table of its library's functions: its entry point `entry`
// takes the size of the table the program expects and gives the table, or null when its own has
// another size (a module of another build). Null, with the reason written to the standard error
// and kept for ModuleError, when the module cannot be loaded or gives no table.
const void* ModuleTable(const char* module, const char* entry, size_t size);

// Copies the table of `module` into `table` once loaded; false when there is none (as above).
template <class TTable>
bool LoadModuleTable(const char* module, const char* entry, TTable& table) {
    const void* given = ModuleTable(module, entry, sizeof(TTable));
    if (!given) return false;
    table = *static_cast<const TTable*>(given);
    return true;
}

// Why the module could not be loaded or gave no table ("" while it loads, or has not been
// asked for).
std::string ModuleError(const char* module);

} // namespace platform
