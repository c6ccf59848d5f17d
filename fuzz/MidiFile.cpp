// Standard MIDI Files from hostile bytes, as a MIDI part delivers them to the player: the first
// byte chooses looping and a tempo percent, the rest is the file. The song is parsed, converted
// buffer by buffer and played through the null output for a while (looping or not), with a
// pause, a tempo change and a stop on the way; nothing may hang, crash or read past the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/MidiM.h"
#include "media/MidiOutput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const bool installed = [] {
        SetMidiOutputFactory([] { return std::unique_ptr<TMidiOutput>(new TNullMidiOutput); });
        return true;
    }();
    (void)installed;
    auto song = std::make_shared<const std::vector<uint8_t>>(data + 1, data + size);
    {
        TMidiM player;
        player.Loop = (data[0] & 1) != 0;
        player.SetTempo(2 + (data[0] >> 1) * 4);
        player.Play(song);
        auto* out = static_cast<TNullMidiOutput*>(player.Output());
        for (int step = 0; step < 40 && out && player.Output() == out; ++step) {
            out->Play(4096);
            if (step == 10) player.SetPaused(true);
            if (step == 12) player.SetPaused(false);
            if (step == 20) player.SetTempo(50 + data[0]);
        }
        player.Stop();
    }
    return 0;
}
