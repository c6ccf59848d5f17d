// The MIDI output to a synthesizer of the user's own (a hardware port or a software synthesizer)
// through the ALSA sequencer, chosen in the program's settings:
//   [Sound] MidiOutput=alsa
//           MidiPort=<client>:<port>   (for instance 128:0; empty: the first port that takes MIDI)
// Its clock is the program's mixer: each mixer block's messages are scheduled on a sequencer
// queue for the time that block is heard, so MIDI keeps time with the sound parts.
#pragma once

#include "media/MixerMidiOutput.h"

#include <string>
#include <vector>

struct _snd_seq;
struct snd_seq_event;

class TAlsaMidiOutput : public TMixerMidiOutput {
public:
    explicit TAlsaMidiOutput(std::string port = {});
    ~TAlsaMidiOutput() override;
    // Connects to the port; false without a sequencer or when the port cannot be reached.
    bool Open() override;
    void Close() override;
    std::string Name() const override { return "ALSA"; }
    void MixBlock(int16_t* block, int frames) override;
    // A channel message as a sequencer event (destination and time are set by the caller);
    // false for bytes that are no channel message.
    static bool ToSeqEvent(uint32_t message, snd_seq_event* ev);

protected:
    void AllNotesOff() override;

private:
    void Output(uint32_t message, int frameOffset, bool direct);

    std::string PortName;
    _snd_seq* Seq = nullptr;
    int OwnPort = -1;
    int QueueId = -1;
};
