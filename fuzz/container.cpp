// Opens a container from arbitrary bytes. The first byte picks the form (plain, JPEG part or
// program file); the rest is the file. Every stream of an opened container is read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "model/PFile.h"
#include "model/Host.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string& dir = FuzzFolder();
    static const char* const exts[] = {".qvd", ".jpg", ".exe", ".bhn"};
    std::string path = dir + "/input" + exts[data[0] % 4];
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    {
        TPFile pf(path);
        std::vector<uint8_t> buf(65536);
        for (const auto& name : pf.StreamNames()) {
            TVFile v(pf, name);
            int32_t n = v.Size();
            for (int32_t done = 0; done < n && done < (1 << 22); done += 65536) v.Read(buf.data(), 65536);
            v.Seek(0);
            (void)v.ReadString();
        }
    }
    std::remove(path.c_str());
    return 0;
}
