// Stored sound streams from hostile bytes, as a document delivers them: the head is repaired
// the way loading does (strict or not by the first byte), then the stream is played by a voice
// through the offline mixer (looped or not, changed while it plays, then stopped). (Decoding
// and the AU file are the SoundStreamCodec target's.)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "media/WaveData.h"
#include "media/WaveM.h"
#include "model/Host.h"
#include "model/PFile.h"
#include "model/VFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    TPFile store("");
    TVFile stored(store, "s!0");
    if (size > 1) stored.Write(data + 1, int32_t(size - 1));
    RepairSoundHeader(stored, data[0] & 1);
    SimState().OfflineStepping = 1;
    // One mixer for the process: making one costs more than most runs. Each run starts it afresh
    // (the start of a run empties its ring and voice table).
    TWaveM& mixer = WaveM();
    mixer.Start();
    {
        TWaveData voice(&stored, mixer);
        // A looped voice mixes every block the run asks for, each taking its frames from the
        // stream at the stream's rate: looping is left to rates of up to 48 kHz, which reach the
        // same code as higher ones at a fraction of the frames.
        voice.Loop = (data[0] & 2) != 0 && voice.Header().Format.SamplesPerSec <= 48000;
        voice.SetPitch(1 + data[0] * 64);
        voice.Start();
        for (int b = 0; b < 20; ++b) mixer.MixNextBlock();
        // A change re-mixes the queued blocks; the stop takes them out again.
        voice.SetVolume(1000 + data[0], 4096 - data[0]);
        voice.SetPitch(4096 + data[0] * 16);
        for (int b = 0; b < 3; ++b) mixer.MixNextBlock();
        voice.Stop(false, true);
    }
    mixer.ClearStarted();
    return 0;
}
