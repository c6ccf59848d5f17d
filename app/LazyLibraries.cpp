// The program's lazily loaded libraries: the first call of one of their functions (through the
// stubs lazy_stubs.sh writes) loads the library and fills the function's slot; later calls jump
// straight to it. A library that cannot be loaded ends the program with its name, as the loader
// would have done at start.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

extern "C" {
extern void* pictavo_lazy_table[];
extern const uint32_t pictavo_lazy_count;
extern const uint8_t pictavo_lazy_library_of[];
extern const char* const pictavo_lazy_names[];
extern const char* const pictavo_lazy_sonames[];

void* pictavo_lazy_resolve(uint32_t index) {
    static std::mutex lock;
    static void* handles[256];
    std::lock_guard<std::mutex> hold(lock);
    std::atomic_ref<void*> slot(pictavo_lazy_table[index]);
    if (void* f = slot.load(std::memory_order_acquire)) return f; // filled by another thread meanwhile
    if (index >= pictavo_lazy_count) std::abort();
    const uint8_t lib = pictavo_lazy_library_of[index];
    if (!handles[lib]) {
        handles[lib] = dlopen(pictavo_lazy_sonames[lib], RTLD_NOW | RTLD_LOCAL);
        if (!handles[lib]) {
            std::fprintf(stderr, "pictavo: cannot load %s: %s\n", pictavo_lazy_sonames[lib], dlerror());
            std::abort();
        }
    }
    void* f = dlsym(handles[lib], pictavo_lazy_names[index]);
    if (!f) {
        std::fprintf(stderr, "pictavo: %s has no %s\n", pictavo_lazy_sonames[lib], pictavo_lazy_names[index]);
        std::abort();
    }
    slot.store(f, std::memory_order_release);
    return f;
}
}
