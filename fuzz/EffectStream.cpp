// Reads arbitrary bytes as an "!Effect" stream, then writes the settings back and reads them again.
#include <cstddef>
#include <cstdint>

#include "imaging/Effect.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static TPFile store("");
    TVFile f(store, "fuzz!Effect");
    f.Clear();
    f.Write(data, int32_t(size));
    f.Seek(0);
    TEffect e(&f);
    TVFile g(store, "fuzz2!Effect");
    g.Clear();
    e.Save(&g);
    g.Seek(0);
    TEffect again(&g);
    return 0;
}
