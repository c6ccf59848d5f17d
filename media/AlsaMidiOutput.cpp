/*
 * Sends channel messages as ALSA sequencer events to one subscribed port. Open connects the port
 * and starts the queue before it attaches to the mixer; MixBlock then advances the stream by the
 * block's frames and schedules what Pending holds. AllNotesOff bypasses the queue with direct
 * events. Output only buffers an event, so both callers drain the sequencer afterwards.
 */
#include "media/AlsaMidiOutput.h"

#include <alsa/asoundlib.h>

#include <cstdio>

namespace {

// How long after its rendering a mixer block is heard: the blocks between it and the play position.
constexpr double kBlockDelaySeconds = double(TWaveM::LeadBlocks) * TWaveM::BlockFrames / TMidiOutput::FrameRate;

// "client:port" into its numbers; false when it is no such pair.
bool ParsePort(const std::string& text, int& client, int& port) {
    // The extra %c catches trailing text: "128:0" converts two fields and passes, while "128:0x"
    // converts three and "128" only one, so both fail.
    char rest = 0;
    return std::sscanf(text.c_str(), "%d:%d%c", &client, &port, &rest) == 2 && client >= 0 && port >= 0;
}

// The first port of another client that takes MIDI by subscription.
bool FirstSynthPort(snd_seq_t* seq, int& client, int& port) {
    snd_seq_client_info_t* ci = nullptr;
    snd_seq_port_info_t* pi = nullptr;
    snd_seq_client_info_alloca(&ci);
    snd_seq_port_info_alloca(&pi);
    // The query looks for the next client above the given number, so -1 starts the walk at client
    // 0; the port walk below does the same for each client.
    snd_seq_client_info_set_client(ci, -1);
    const int self = snd_seq_client_id(seq);
    while (snd_seq_query_next_client(seq, ci) >= 0) {
        const int c = snd_seq_client_info_get_client(ci);
        if (c == self || c == SND_SEQ_CLIENT_SYSTEM) continue;
        snd_seq_port_info_set_client(pi, c);
        snd_seq_port_info_set_port(pi, -1);
        while (snd_seq_query_next_port(seq, pi) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(pi);
            if ((caps & SND_SEQ_PORT_CAP_WRITE) && (caps & SND_SEQ_PORT_CAP_SUBS_WRITE)) {
                client = c;
                port = snd_seq_port_info_get_port(pi);
                return true;
            }
        }
    }
    return false;
}

} // namespace

TAlsaMidiOutput::TAlsaMidiOutput(std::string port) : PortName(std::move(port)) {}

TAlsaMidiOutput::~TAlsaMidiOutput() { Close(); }

bool TAlsaMidiOutput::Open() {
    if (Seq) return true;
    // The last argument 0 selects blocking mode, so a full output buffer makes a write wait rather
    // than fail.
    if (snd_seq_open(&Seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) {
        Seq = nullptr;
        return false;
    }
    snd_seq_set_client_name(Seq, "Pictavo");
    OwnPort = snd_seq_create_simple_port(Seq, "MIDI out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                         SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    int client = -1, port = -1;
    const bool found = PortName.empty() ? FirstSynthPort(Seq, client, port) : ParsePort(PortName, client, port);
    // The tests run in this order, so no connection is tried without an own port and a parsed or
    // found destination.
    if (OwnPort < 0 || !found || snd_seq_connect_to(Seq, OwnPort, client, port) < 0) {
        Close();
        return false;
    }
    QueueId = snd_seq_alloc_queue(Seq);
    if (QueueId < 0 || snd_seq_start_queue(Seq, QueueId, nullptr) < 0) {
        Close();
        return false;
    }
    // Starting the queue is itself a buffered event; until it is drained the queue stands still
    // and scheduled messages would not sound.
    snd_seq_drain_output(Seq);
    AttachToMixer();
    return true;
}

// Detaching comes first so that the mixer is let go before the handle is. AllNotesOff still needs
// Seq, so it runs before the queue and the handle are released. A second call finds Seq null and
// returns.
void TAlsaMidiOutput::Close() {
    DetachFromMixer();
    if (!Seq) return;
    // Notes still sounding on the synthesizer end now, not when their note-off was due.
    AllNotesOff();
    if (QueueId >= 0) snd_seq_free_queue(Seq, QueueId);
    snd_seq_close(Seq);
    Seq = nullptr;
    OwnPort = QueueId = -1;
}

bool TAlsaMidiOutput::ToSeqEvent(uint32_t message, snd_seq_event_t* ev) {
    const int status = int(message & 0xFF), channel = status & 0x0F;
    const int d1 = int((message >> 8) & 0x7F), d2 = int((message >> 16) & 0x7F);
    snd_seq_ev_clear(ev);
    switch (status & 0xF0) {
    case 0x80: snd_seq_ev_set_noteoff(ev, channel, d1, d2); return true;
    case 0x90: snd_seq_ev_set_noteon(ev, channel, d1, d2); return true;
    case 0xA0: snd_seq_ev_set_keypress(ev, channel, d1, d2); return true;
    case 0xB0: snd_seq_ev_set_controller(ev, channel, d1, d2); return true;
    case 0xC0: snd_seq_ev_set_pgmchange(ev, channel, d1); return true;
    case 0xD0: snd_seq_ev_set_chanpress(ev, channel, d1); return true;
    // The two 7-bit halves form 0 to 16383, while ALSA wants the bend centred on 0: d1 = 0 and d2
    // = 64 give 8192 - 8192 = 0, no bend.
    case 0xE0: snd_seq_ev_set_pitchbend(ev, channel, (d1 | d2 << 7) - 8192); return true;
    default: return false;
    }
}

void TAlsaMidiOutput::Output(uint32_t message, int frameOffset, bool direct) {
    snd_seq_event_t ev;
    if (!Seq || !ToSeqEvent(message, &ev)) return;
    snd_seq_ev_set_source(&ev, OwnPort);
    snd_seq_ev_set_subs(&ev);
    if (direct) {
        snd_seq_ev_set_direct(&ev);
    } else {
        // Every message gets the same block delay, so the spacing within a block is kept: an
        // offset of FrameRate / 2 is heard half a second after offset 0.
        const double at = kBlockDelaySeconds + double(frameOffset) / FrameRate;
        snd_seq_real_time_t t;
        t.tv_sec = unsigned(at);
        t.tv_nsec = unsigned((at - double(t.tv_sec)) * 1e9);
        // The 1 makes the time relative to the queue's time when the event arrives, which is why
        // MixBlock drains right after filling the buffer.
        snd_seq_ev_schedule_real(&ev, QueueId, 1, &t);
    }
    snd_seq_event_output(Seq, &ev);
}

void TAlsaMidiOutput::AllNotesOff() {
    if (!Seq) return;
    // Queued messages would sound after the silence: they go, and the notes end at once.
    Pending.clear();
    if (QueueId >= 0) {
        snd_seq_remove_events_t* remove = nullptr;
        snd_seq_remove_events_alloca(&remove);
        snd_seq_remove_events_set_condition(remove, SND_SEQ_REMOVE_OUTPUT);
        snd_seq_remove_events(Seq, remove);
    }
    for (uint32_t ch = 0; ch < 16; ++ch) {
        // Controllers 123 (all notes off) and 120 (all sound off) go to each of the 16 channels;
        // the second also cuts notes held by the pedal or still releasing. For channel 2 the first
        // message is 0x7BB2: status 0xB2, then 123, then value 0.
        Output(0xB0u | ch | 123u << 8, 0, true);
        Output(0xB0u | ch | 120u << 8, 0, true);
    }
    snd_seq_drain_output(Seq);
}

// The block's samples stay untouched, as the sound is made elsewhere; the call serves only as the
// clock.
void TAlsaMidiOutput::MixBlock(int16_t* /*block*/, int frames) {
    if (!Seq || frames <= 0) return;
    Advance(frames);
    for (const TPending& p : Pending) Output(p.Message, p.Offset, false);
    Pending.clear();
    snd_seq_drain_output(Seq);
}
