#include "platform/Module.h"

#include <cstdio>
#include <map>
#include <mutex>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

namespace platform {

namespace {

// The program's own run path (DT_RUNPATH, else DT_RPATH) as written in it. Read here rather than
// left to the loader, which looks in the run path of whoever calls dlopen (a sanitizer's runtime
// wraps dlopen), and which would also take "$ORIGIN" and relative entries.
std::string ProgramRunPath() {
    const char* strtab = nullptr;
    ElfW(Xword) offset = 0;
    bool found = false, runpath = false;
    // _DYNAMIC (link.h): the dynamic section of the program itself, whose code this is.
    for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) strtab = reinterpret_cast<const char*>(d->d_un.d_ptr);
        if ((d->d_tag == DT_RUNPATH && !runpath) || (d->d_tag == DT_RPATH && !found)) {
            offset = d->d_un.d_val;
            found = true;
            runpath = d->d_tag == DT_RUNPATH;
        }
    }
    if (!strtab || !found) return {};
    // The loader moves the section's addresses to where the program was loaded; where it did not,
    // they are still relative to the load address.
    ElfW(Addr) base = 0;
    ::dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<ElfW(Addr)*>(out) = info->dlpi_addr;
        return 1; // the first is the program
    }, &base);
    if (reinterpret_cast<ElfW(Addr)>(strtab) < base) strtab += base;
    return strtab + offset;
}

struct TModule {
    bool Tried = false;
    void* Handle = nullptr;
    std::string Error;
};

std::mutex gLock;

std::map<std::string, TModule>& Modules() {
    static std::map<std::string, TModule> modules;
    return modules;
}

void Load(const std::string& module, TModule& m) {
    m.Tried = true;
    for (const std::string& folder : ModuleFolders()) {
        const std::string path = folder + "/" + module;
        if (::access(path.c_str(), F_OK) != 0) continue;
        if ((m.Handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))) return;
        const char* why = ::dlerror();
        m.Error = "cannot load " + path + ": " + (why ? why : "unknown error");
        std::fprintf(stderr, "pictavo: %s\n", m.Error.c_str());
        return;
    }
    m.Error = module + " is not in the program's folder";
    std::fprintf(stderr, "pictavo: %s\n", m.Error.c_str());
}

} // namespace

std::vector<std::string> ModuleFolders() {
    std::vector<std::string> folders;
    const std::string list = ProgramRunPath();
    for (size_t at = 0; at < list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        const std::string folder = list.substr(at, end - at);
        // Only absolute folders: an empty entry is the working folder, "$ORIGIN" the folder the
        // program (or a copy of it) runs from.
        if (!folder.empty() && folder[0] == '/' && folder.find('$') == std::string::npos) folders.push_back(folder);
        at = end + 1;
    }
    return folders;
}

void* ModuleFunction(const char* module, const char* name) {
    void* handle;
    {
        std::lock_guard<std::mutex> hold(gLock);
        TModule& m = Modules()[module];
        // Loaded once and kept for the rest of the run (Qt's libraries are not made to be unloaded).
        if (!m.Tried) Load(module, m);
        handle = m.Handle;
    }
    if (!handle) return nullptr;
    void* f = ::dlsym(handle, name);
    if (!f) std::fprintf(stderr, "pictavo: %s has no %s\n", module, name);
    return f;
}

const void* ModuleTable(const char* module, const char* entry, size_t size) {
    using TEntry = const void* (*)(size_t);
    auto f = reinterpret_cast<TEntry>(ModuleFunction(module, entry));
    if (!f) {
        std::lock_guard<std::mutex> hold(gLock);
        TModule& m = Modules()[module];
        if (m.Error.empty()) m.Error = std::string(module) + " has no " + entry;
        return nullptr;
    }
    if (const void* table = f(size)) return table;
    std::lock_guard<std::mutex> hold(gLock);
    Modules()[module].Error = std::string(module) + " belongs to another build of the program";
    std::fprintf(stderr, "pictavo: %s\n", Modules()[module].Error.c_str());
    return nullptr;
}

std::string ModuleError(const char* module) {
    std::lock_guard<std::mutex> hold(gLock);
    const auto it = Modules().find(module);
    return it == Modules().end() ? std::string() : it->second.Error;
}

} // namespace platform
