#include "platform/MultimediaModule.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

namespace platform {

namespace {

// The folder of the running program ("" when unknown).
std::string ProgramFolder() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

// The folders of the program's own library path (its run path; "$ORIGIN" is its folder). Read
// here rather than left to the loader, which looks in the run path of whoever calls dlopen: a
// library that wraps dlopen (a sanitizer's runtime) would hide the program's.
std::vector<std::string> ProgramLibraryPath(const std::string& origin) {
    const char* strtab = nullptr;
    const char* runpath = nullptr;
    ElfW(Xword) offset = 0;
    bool found = false;
    // _DYNAMIC (link.h): the dynamic section of the program itself, whose code this is.
    for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB) strtab = reinterpret_cast<const char*>(d->d_un.d_ptr);
        if (d->d_tag == DT_RUNPATH || (d->d_tag == DT_RPATH && !found)) {
            offset = d->d_un.d_val;
            found = true;
        }
    }
    std::vector<std::string> folders;
    if (!strtab || !found) return folders;
    // The loader moves the section's addresses to where the program was loaded; where it did not,
    // they are still relative to the load address.
    ElfW(Addr) base = 0;
    ::dl_iterate_phdr([](dl_phdr_info* info, size_t, void* out) {
        *static_cast<ElfW(Addr)*>(out) = info->dlpi_addr;
        return 1; // the first is the program
    }, &base);
    if (reinterpret_cast<ElfW(Addr)>(strtab) < base) strtab += base;
    runpath = strtab + offset;
    std::string list(runpath);
    for (size_t at = 0; at <= list.size();) {
        size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string folder = list.substr(at, end - at);
        for (const char* token : {"${ORIGIN}", "$ORIGIN"})
            for (size_t k; (k = folder.find(token)) != std::string::npos;) folder.replace(k, std::strlen(token), origin);
        if (!folder.empty()) folders.push_back(folder);
        at = end + 1;
    }
    return folders;
}

void* LoadModule() {
    const std::string origin = ProgramFolder();
    std::vector<std::string> folders;
    if (!origin.empty()) folders.push_back(origin);
    for (const std::string& f : ProgramLibraryPath(origin)) folders.push_back(f);
    for (const std::string& folder : folders) {
        const std::string path = folder + "/" + kMultimediaModule;
        if (::access(path.c_str(), F_OK) != 0) continue;
        if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        std::fprintf(stderr, "pictavo: cannot load %s: %s\n", path.c_str(), ::dlerror());
        return nullptr;
    }
    std::fprintf(stderr, "pictavo: %s is not beside the program\n", kMultimediaModule);
    return nullptr;
}

} // namespace

void* MultimediaFunction(const char* name) {
    // Loaded once and kept for the rest of the run (Qt's libraries are not made to be unloaded).
    static void* const handle = LoadModule();
    if (!handle) return nullptr;
    void* f = ::dlsym(handle, name);
    if (!f) std::fprintf(stderr, "pictavo: %s has no %s\n", kMultimediaModule, name);
    return f;
}

} // namespace platform
