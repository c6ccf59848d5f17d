// Stored sound streams from hostile bytes through the codecs: the head is repaired the way
// loading does (strict or not by the first byte), the stream decoded to raw PCM and written as
// the AU file of the HTML export. (Voices playing the streams are the SoundStream target's.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "media/WaveM.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TPFile store("");
    TVFile stored(store, "s!0"), raw(store, "*raw");
    if (size > 1) stored.Write(data + 1, int32_t(size - 1));
    RepairSoundHeader(stored, data[0] & 1);
    TWaveFormat format;
    TWaveM::DecodeSound(&format, &stored, &raw);
    // The AU file of the HTML export; rates far below 8,000 Hz make files of gigabytes by
    // design, which the fuzzer does not need to write.
    SoundStreamHeader head;
    head.Read(stored);
    if (head.Format.SamplesPerSec >= 4000) {
        static const std::string path = FuzzFolder() + "/sound.au";
        TWaveM::WriteAuFile(&stored, path, nullptr);
        std::remove(path.c_str());
    }
    return 0;
}
