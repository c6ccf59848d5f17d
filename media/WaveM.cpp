/*
 * Keeps a ring of audio blocks filled ahead of the device playing it. WaveTimerTimer turns the
 * source's played-byte count into a block number, clears the blocks passed since Index, has the
 * registered voices mix as many new ones, then tops up the synthesizer. MixNextBlock does the
 * voice part one block at a time when blocks are pulled without a device. InRefill stops calls
 * that voices make while mixing from starting a nested refill. Previews run on a device of their
 * own and leave the ring alone.
 */
#include "media/WaveM.h"

#include "media/WaveData.h"
#include "model/Host.h"
#include "model/MsgBox.h"
#include "model/Progress.h"
#include "model/VFile.h"

#include <algorithm>
#include <cstring>

namespace {
const char* const kNoOutput = "ｻｳﾝﾄﾞ出力ﾃﾞﾊﾞｲｽが開けません。";
std::unique_ptr<TWaveM>& Instance() {
    static std::unique_ptr<TWaveM> mixer;
    return mixer;
}
} // namespace

TWaveM& WaveM() {
    if (!Instance()) Instance() = std::make_unique<TWaveM>();
    return *Instance();
}
bool WaveMExists() { return Instance() != nullptr; }
void DestroyWaveM() { Instance().reset(); }

TWaveM::TWaveM() : Ring(new uint8_t[RingBytes]()), Source(Ring.get(), RingBytes) {}

TWaveM::~TWaveM() {
    if (Synth) Synth->MixerGone();
    Synth = nullptr;
    CloseOutput();
    StopPreview();
    Count = 0;
}

void TWaveM::Start() {
    if (Started) return;
    Started = true;
    if (Output) return;
    Index = 0;
    Voices.fill(nullptr);
    Count = 0;
    std::memset(Ring.get(), 0, RingBytes);
    Source.Rewind();
    // Stepping offline (movie export): no device; blocks are pulled through MixNextBlock.
    if (SimState().OfflineStepping) return;
    std::unique_ptr<TAudioDevice> device = MakeAudioDevice();
    if (!device || !device->Open(TWaveFormat::MixerOutput(), &Source)) {
        // Started stays set after a failure, so voices that call Start for lack of an output
        // return at once and the message is not repeated until ClearStarted.
        PrintObjMsg(nullptr, kNoOutput);
        return;
    }
    Output = std::move(device);
    if (Paused) Output->SetPaused(true);
}

bool TWaveM::ClearStarted() {
    const bool was = Started;
    Started = false;
    return was;
}

void TWaveM::CloseOutput() {
    if (!Output) return;
    Output->Close();
    Output.reset();
}

void TWaveM::SetPaused(bool pause) {
    if (!Output) return;
    Paused = pause;
    Output->SetPaused(pause);
}

int TWaveM::RefreshPitch() {
    for (int k = 0; k < Count; ++k)
        if (TWaveData* v = Voices[size_t(k)]) v->RefreshPitch();
    return Count;
}

void TWaveM::ZeroBlocks(int from, int n) {
    for (int k = 0; k < n; ++k) std::memset(Block((from + k) % RingBlocks), 0, BlockBytes);
}

void TWaveM::MixVoices(int blocks) {
    for (int b = 0; b < blocks; ++b)
        // A voice whose sound ended may leave the table while it mixes; Count is read again.
        for (int k = 0; k < Count; ++k)
            if (TWaveData* v = Voices[size_t(k)]) v->MixBlock();
}

void TWaveM::WaveTimerTimer() {
    if (!Output || Paused || InRefill) return;
    InRefill = true;
    // The block being played: the byte count's low 28 bits in blocks, modulo the ring.
    const int p = int(((Source.Played() & 0x0FFFFFFFu) / BlockBytes) % RingBlocks);
    // The masked count can wrap without a jump in p, because 2^28 bytes are exactly 512 rings.
    // With Index 250 and p 2, -248 becomes 8: blocks 250 to 255, 0 and 1 have been played.
    int n = p - Index;
    if (n < 0) n += RingBlocks;
    if (n >= 1) {
        // Voices add to what a block holds, so it must be zeroed first. Between refills a voice's
        // next block is Index + 248 (8 lead, 240 pre-mixed), and Index moves by the same n as the
        // voices.
        ZeroBlocks(Index, n);
        MixVoices(n);
        Index = p;
    }
    MixSynth(p);
    InRefill = false;
}

void TWaveM::SetSynth(TBlockSynth* synth) {
    Synth = synth;
    SynthIndex = -1;
}

void TWaveM::RemoveSynth(TBlockSynth* synth) {
    if (Synth == synth) Synth = nullptr;
}

void TWaveM::MixSynth(int playing) {
    if (!Synth) return;
    // The synthesizer renders up to LeadBlocks after the block being played, so that a stop or
    // a change is heard soon; after a long stall it starts again right after the play position.
    int ahead = (SynthIndex - playing + RingBlocks) % RingBlocks;
    // A distance of LeadBlocks + 1 means fully rendered. With playing 10 and SynthIndex 19 nothing
    // is due; when playing reaches 12 the distance is 7, so blocks 19 and 20 are rendered and
    // SynthIndex stops at 21.
    if (SynthIndex < 0 || ahead == 0 || ahead > LeadBlocks + 1) SynthIndex = (playing + 1) % RingBlocks;
    while ((ahead = (SynthIndex - playing + RingBlocks) % RingBlocks) != 0 && ahead <= LeadBlocks) {
        Synth->MixBlock(Block(SynthIndex), BlockFrames);
        if (!Synth) break; // the song's end let the synthesizer go
        SynthIndex = (SynthIndex + 1) % RingBlocks;
    }
}

const uint8_t* TWaveM::MixNextBlock() {
    // Index is the block returned last time, so the caller's pointer holds its audio only until
    // the next call. After Start the first block returned is block 1.
    ZeroBlocks(Index, 1);
    Index = (Index + 1) % RingBlocks;
    // Voice operations inside (a re-mix, a voice that ends) find the refill busy.
    const bool wasInRefill = InRefill;
    InRefill = true;
    if (Started) MixVoices(1);
    InRefill = wasInRefill;
    return Ring.get() + size_t(Index) * BlockBytes;
}

bool TWaveM::AddVoice(TWaveData* voice) {
    if (HasVoice(voice)) return true;
    for (int k = 0; k < Count; ++k)
        if (!Voices[size_t(k)]) {
            Voices[size_t(k)] = voice;
            return true;
        }
    if (Count >= MaxVoices) return false;
    Voices[size_t(Count++)] = voice;
    return true;
}

bool TWaveM::RemoveVoice(TWaveData* voice) {
    for (int k = 0; k < Count; ++k)
        if (Voices[size_t(k)] == voice) {
            // The slot is emptied, not closed up: MixVoices may be at this very slot, and shifting
            // later voices down would make it skip one.
            Voices[size_t(k)] = nullptr;
            while (Count > 0 && !Voices[size_t(Count - 1)]) --Count;
            return true;
        }
    return false;
}

bool TWaveM::HasFreeSlot() const {
    if (Count < MaxVoices) return true;
    for (int k = 0; k < Count; ++k)
        if (!Voices[size_t(k)]) return true;
    return false;
}

bool TWaveM::HasVoice(const TWaveData* voice) const {
    for (int k = 0; k < Count; ++k)
        if (Voices[size_t(k)] == voice) return true;
    return false;
}

void TWaveM::PlayPreview(const TWaveFormat& format, TVFile* raw, int offset, int length, bool loop) {
    StopPreview();
    std::unique_ptr<TAudioDevice> device = MakeAudioDevice();
    std::vector<uint8_t> bytes(size_t(std::max(length, 0)));
    if (raw && !bytes.empty()) {
        raw->Seek(offset);
        raw->Read(bytes.data(), int32_t(bytes.size()));
    }
    auto source = std::make_unique<TBufferSource>(std::move(bytes), loop);
    if (!device || !device->Open(format, source.get())) {
        ShowWarningBox(kNoOutput);
        return;
    }
    PreviewSource = std::move(source);
    PreviewOutput = std::move(device);
}

TStreamSource* TWaveM::PlayStream(const TWaveFormat& format, int seconds) {
    StopPreview();
    const size_t align = std::max<size_t>(format.BlockAlign, 1);
    // Rounded down to whole frames, at least one: 11,025 bytes a second with align 2 gives 11,024
    // for one second.
    const size_t room = std::max<size_t>(size_t(format.AvgBytesPerSec) * size_t(std::max(seconds, 1)) / align, 1) * align;
    std::unique_ptr<TAudioDevice> device = MakeAudioDevice();
    auto source = std::make_unique<TStreamSource>(room);
    if (!device || !device->Open(format, source.get())) {
        ShowWarningBox(kNoOutput);
        return nullptr;
    }
    StreamSource = std::move(source);
    PreviewOutput = std::move(device);
    // The mixer keeps ownership; the pointer dies with the next StopPreview, PlayPreview or
    // PlayStream.
    return StreamSource.get();
}

void TWaveM::StopPreview() {
    if (!PreviewOutput) return;
    PreviewOutput->Close();
    PreviewOutput.reset();
    PreviewSource.reset();
    StreamSource.reset();
}

bool TWaveM::PreviewPlaying() const { return PreviewOutput && PreviewSource && !PreviewSource->Finished(); }
