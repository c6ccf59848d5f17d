// WAV import from hostile bytes: the file is imported into a stored sound stream, which is
// then decoded back to raw PCM. (Voices playing stored streams are the SoundStream target's.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = FuzzFolder() + "/input.wav";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    TPFile store("");
    TVFile stored(store, "s!0"), raw(store, "*raw");
    int ms = -1;
    if (ImportWavFile(path, &stored, &ms) == TWavImport::Ok) {
        // What the import stored is bounded by the file: at most three nibbles a byte of PCM.
        if (int64_t(stored.Size()) > 26 + int64_t(size) * 3 / 2 + 1) __builtin_trap();
        TWaveFormat format;
        TWaveM::DecodeSound(&format, &stored, &raw);
    }
    std::remove(path.c_str());
    return 0;
}
