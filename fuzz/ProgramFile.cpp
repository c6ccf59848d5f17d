// Program files (a copy of the program with a document behind it) from hostile bytes, as the
// program opens its own file or a program file named to it: the program's ELF image is measured,
// the marker block searched behind it and the document after the block opened; every stream of
// the opened container is read.
//
// Input: byte 0 the mode (bit 0: named without extension and marked executable, else ".exe";
// bit 1: no marker block is put in), bytes 1-2 the length P of the program part (little-endian,
// cut to what there is), then P bytes of program, 24 bytes for the marker block's tail, and the
// document.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "FuzzSupport.h"
#include "model/Host.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const std::string& dir = FuzzFolder();
    const uint8_t mode = data[0];
    size_t at = 3;
    const size_t programLength = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - at);
    std::string file(reinterpret_cast<const char*>(data + at), programLength);
    at += programLength;
    if (!(mode & 2)) {
        // The marker block: the marker with its NUL, zeros, the 24-byte tail at 40.
        std::string block(64, '\0');
        const std::string marker = ExeMarkerString();
        block.replace(0, marker.size(), marker);
        const size_t tail = std::min<size_t>(24, size - at);
        block.replace(40, tail, reinterpret_cast<const char*>(data + at), tail);
        at += tail;
        file += block;
    }
    file.append(reinterpret_cast<const char*>(data + at), size - at);

    const std::string path = dir + ((mode & 1) ? "/program" : "/program.exe");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    if (mode & 1) chmod(path.c_str(), 0700);
    (void)ProgramCarriesDocument(path);
    {
        TPFile pf(path);
        std::vector<uint8_t> buf(65536);
        for (const auto& name : pf.StreamNames()) {
            TVFile v(pf, name);
            const int32_t n = v.Size();
            for (int32_t done = 0; done < n && done < (1 << 22); done += 65536) v.Read(buf.data(), 65536);
            v.Seek(0);
            (void)v.ReadString();
        }
    }
    std::remove(path.c_str());
    return 0;
}
