// A library behind a module of the program's own (platform/Module.h) whose functions the program
// calls by their names: the module links the library and hands the program a table of the
// functions' addresses; the program's calls lead through the table, which is filled the first
// time the library is used.
//
// The header of such a library lists the functions (LIST(X) gives X(name) for each), declares
// the table with PICTAVO_MODULE_TABLE and the library object, and defines each name as its slot;
// the module's one source defines PICTAVO_MODULE_ENTRY.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>

#include "platform/Module.h"

// struct NAME with one slot per function of LIST, of the function's own type.
#define PICTAVO_MODULE_SLOT(f) decltype(&::f) f;
#define PICTAVO_MODULE_TABLE(NAME, LIST) \
    struct NAME {                         \
        LIST(PICTAVO_MODULE_SLOT)         \
    };

// The module's entry point ENTRY: its table, or null for a program whose table has another size.
#define PICTAVO_MODULE_ADDRESS(f) &::f,
#define PICTAVO_MODULE_ENTRY(NAME, LIST, ENTRY)                                                      \
    extern "C" __attribute__((visibility("default"))) const NAME* ENTRY(size_t size) {               \
        static const NAME table{LIST(PICTAVO_MODULE_ADDRESS)};                                       \
        return size == sizeof table ? &table : nullptr;                                              \
    }

namespace platform {

// The program's side: the table, filled by the first Load (any thread).
template <class TTable>
class TModuleLibrary {
public:
    TModuleLibrary(const char* module, const char* entry) : Module(module), Entry(entry) {}

    // True once the module and its library are loaded; false, with the reason written to the
    // standard error and given by Error(), when they cannot be. The program keeps running.
    bool Load() {
        std::call_once(Once, [this] { Loaded = LoadModuleTable(Module, Entry, Table); });
        return Loaded;
    }
    std::string Error() { return Load() ? std::string() : ModuleError(Module); }

    TTable Table{};

private:
    const char* Module;
    const char* Entry;
    std::once_flag Once;
    bool Loaded = false;
};

} // namespace platform
