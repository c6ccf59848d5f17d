/*
 * Edits a sound part on a decoded copy. Open fills the working PCM and notes the part's options;
 * the edits change just that copy, and Ok encodes it back into the part's stream. Playback options
 * are different: they are written to the part at once, and Cancel restores them from the notes.
 * Positions are kept in frames and turned into bytes or 16-bit values where needed, so edits that
 * change the length select the whole sound again.
 */
#include "inspector/SoundEditModel.h"

#include "media/WaveM.h"
#include "model/Obj.h"
#include "model/PFile.h"
#include "model/VFile.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {


TPFile* ContainerOf(TObj* part) { return part->Root ? part->Root->Container : part->Container; }

// Bytes of a stream, and a stream set to bytes.
TPcm StreamBytes(TVFile& f) {
    // A negative size counts as empty.
    TPcm b(size_t(std::max<int32_t>(0, f.Size())));
    f.Seek(0);
    if (!b.empty()) f.Read(b.data(), int32_t(b.size()));
    return b;
}
void SetStream(TVFile& f, const TPcm& b) {
    f.Clear();
    if (!b.empty()) f.Write(b.data(), int32_t(b.size()));
    // Left at the start, ready for whoever reads the stream next.
    f.Seek(0);
}

} // namespace

bool TSoundEditModel::Open(TObj* part) {
    TKindSound* sound = SoundOf(part);
    if (!sound) return false;
    Edited = part;
    TVFile raw(ContainerOf(part), "*SoundEdit");
    TWaveM::DecodeSound(&WorkingFormat, sound->Stream(), &raw);
    Working = StreamBytes(raw);
    raw.Clear();
    // Both indices start equal, so ApplyFormat converts nothing until one of them changes.
    Index = Chosen = SoundFormatIndex(WorkingFormat);
    Start = 0;
    End = Frames();
    // The signs of MagX and MagY hold looping and balance, and their magnitudes are separate
    // values.
    WasLooping = !(part->MagX >= 0);
    WasBalance = part->MagY < 0;
    WasLocal = part->Local;
    MouseModes = part->Settings.MouseModes;
    MouseDragModes = part->Settings.MouseDragModes;
    DispAnim = part->Settings.DispAnim;
    AnimCount = part->Settings.AnimCount;
    OptionWord = part->HeaderWord;
    return true;
}

// Whole frames: 10 bytes at 4 bytes per frame count as 2.
int64_t TSoundEditModel::Frames() const { return int64_t(Working.size()) / BytesPerFrame(WorkingFormat); }

// Start is limited first and is then the lower limit for the end, so a reversed range becomes
// empty: 80 to 20 in 100 frames gives 80 to 80.
void TSoundEditModel::Select(int64_t start, int64_t end) {
    Start = std::clamp<int64_t>(start, 0, Frames());
    End = std::clamp<int64_t>(end, Start, Frames());
}

// Valid for 16-bit data, so callers run Make16Bit first. Frame 10 is value 10 * 4 / 2 = 20 in
// stereo and 10 in mono.
int64_t TSoundEditModel::ValueStart() const { return Start * BytesPerFrame(WorkingFormat) / 2; }
int64_t TSoundEditModel::ValueEnd() const { return End * BytesPerFrame(WorkingFormat) / 2; }

void TSoundEditModel::Cut(TSoundCut how) {
    Working = CutSound(Working, WorkingFormat, Start, End, how);
    // The old positions may lie beyond the end of the shortened sound.
    Select(0, Frames());
}

// A null format means raw is already in the working format, as the recorder delivers it. Empty
// data leaves sound and selection as they were; otherwise the data goes in at Start and replaces
// nothing.
void TSoundEditModel::InsertSound(const TWaveFormat* format, const TPcm& raw) {
    const TPcm data = format ? ConvertSoundFormat(*format, WorkingFormat, raw) : raw;
    if (data.empty()) return;
    Working = InsertPcm(Working, WorkingFormat, Start, data);
    Select(0, Frames());
}

bool TSoundEditModel::LoadSoundFile(const std::string& fileName) {
    if (!Edited) return false;
    // A sound part of its own, outside the tree, takes the file; its sound is inserted.
    TObj temp(nullptr, "TmpSound", Edited->Kind);
    auto* sound = SoundOf(&temp);
    if (!sound || !sound->LoadWaveFile(fileName)) return false;
    return InsertSoundOf(&temp);
}

bool TSoundEditModel::IsSoundPart(TObj* part) { return SoundOf(part) != nullptr; }

bool TSoundEditModel::InsertSoundOf(TObj* soundPart) {
    TKindSound* sound = SoundOf(soundPart);
    if (!Edited || !sound || !sound->Stream()) return false;
    // The recorder's scratch stream has this name too; its hideEvent releases that stream before
    // the editor loads a file.
    TVFile raw(ContainerOf(soundPart), "*RecSound");
    TWaveFormat format;
    TWaveM::DecodeSound(&format, sound->Stream(), &raw);
    const TPcm pcm = StreamBytes(raw);
    raw.Clear();
    InsertSound(&format, pcm);
    return true;
}

void TSoundEditModel::PlaySelection(bool loop) {
    if (!Edited) return;
    const int bpf = BytesPerFrame(WorkingFormat);
    TVFile raw(ContainerOf(Edited), "*SoundEditPlay");
    SetStream(raw, Working);
    // The stream holds the whole sound and the selection is passed as byte offset and length:
    // frames 100 to 300 at 4 bytes give 400 and 800. PlayPreview must be done with the stream when
    // it returns, since it is emptied next.
    WaveM().PlayPreview(WorkingFormat, &raw, int(Start * bpf), int((End - Start) * bpf), loop);
    raw.Clear();
}

void TSoundEditModel::StopPreview() {
    if (WaveMExists()) WaveM().StopPreview();
}

void TSoundEditModel::ColumnRange(int64_t first, int64_t count, int& lo, int& hi) const {
    const bool eight = WorkingFormat.EightBit(), stereo = WorkingFormat.Stereo();
    const int bpf = BytesPerFrame(WorkingFormat);
    const int64_t frames = Frames();
    // 8-bit samples are unsigned with their middle at 128, 16-bit samples are signed around 0.
    const int silence = eight ? 128 : 0;
    lo = INT32_MAX;
    hi = INT32_MIN;
    auto sample = [&](int64_t at) -> int {
        if (eight) return Working[size_t(at)];
        // Low byte first; the cast restores the sign, so FF FF becomes -1.
        return int16_t(uint16_t(Working[size_t(at)] | (Working[size_t(at) + 1] << 8)));
    };
    // At least one frame is looked at even for a count of 0, so lo and hi do not keep their
    // starting extremes.
    for (int64_t f = first; f < first + std::max<int64_t>(count, 1); ++f) {
        int v = silence;
        if (f >= 0 && f < frames) {
            const int64_t at = f * bpf;
            // The right sample lies half a frame after the left one: 2 bytes on in 16-bit stereo,
            // 1 in 8-bit.
            v = stereo ? (sample(at) + sample(at + bpf / 2)) / 2 : sample(at);
        }
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
}

void TSoundEditModel::Make16Bit() {
    if (!WorkingFormat.EightBit()) return;
    Working = To16Bit(Working, WorkingFormat);
    // The working sound is now the 16-bit variant; the list keeps the chosen format, to which
    // OK converts back.
    Index += 3;
}

void TSoundEditModel::VolumeUp() {
    Make16Bit();
    ::VolumeUp(Working, ValueStart(), ValueEnd());
}

void TSoundEditModel::VolumeDown() {
    Make16Bit();
    ::VolumeDown(Working, ValueStart(), ValueEnd());
}

// Works on byte positions with the format given, so 8-bit data need not be widened.
void TSoundEditModel::Silence() {
    const int bpf = BytesPerFrame(WorkingFormat);
    ::Silence(Working, WorkingFormat, Start * bpf, End * bpf);
}

void TSoundEditModel::FadeIn() {
    Make16Bit();
    ::FadeIn(Working, ValueStart(), ValueEnd());
}

void TSoundEditModel::FadeOut() {
    Make16Bit();
    ::FadeOut(Working, ValueStart(), ValueEnd());
}

void TSoundEditModel::Smooth() {
    Make16Bit();
    ::Smooth(Working, WorkingFormat, ValueStart(), ValueEnd());
}

// The conversion needs the old WorkingFormat, so that is replaced afterwards. The selection is not
// adjusted, although another sample rate changes the number of frames; ChooseFormat selects
// everything again.
void TSoundEditModel::ApplyFormat() {
    if (Chosen == Index) return;
    const TWaveFormat target = SoundFormatOfIndex(Chosen);
    Working = ConvertSoundFormat(WorkingFormat, target, Working);
    WorkingFormat = target;
    Index = Chosen;
}

void TSoundEditModel::ChooseFormat(int index) {
    Chosen = std::clamp(index, 0, 11);
    ApplyFormat();
    Select(0, Frames());
}

void TSoundEditModel::Changed() {
    if (Edited) TObj::SetModified(Edited, uint8_t(Edited->ChangeFlags | 0x73));
}

void TSoundEditModel::SetLooping(bool on) {
    if (!Edited) return;
    // Taking the magnitude first makes repeated calls harmless: 2 becomes -2 when on, stays -2
    // when set on again, and returns to 2 when off.
    TObj::SetMagX(Edited, on ? -std::fabs(Edited->MagX) : std::fabs(Edited->MagX));
    Changed();
}

void TSoundEditModel::SetBalance(bool on) {
    if (!Edited) return;
    TObj::SetMagY(Edited, on ? -std::fabs(Edited->MagY) : std::fabs(Edited->MagY));
    Changed();
}

void TSoundEditModel::SetAutoPlay(bool on) {
    if (!Edited) return;
    Edited->Settings.DispAnim = on ? 1 : 0;
    Changed();
}

void TSoundEditModel::SetLocal(bool on) {
    if (!Edited) return;
    Edited->Local = on;
    Changed();
}

void TSoundEditModel::SetNoMouse(bool on) {
    if (!Edited) return;
    // Switching off sets fixed modes, not the part's earlier ones; those come back through Cancel.
    Edited->Settings.SetMouseMode(on ? 0 : 3);
    Edited->Settings.SetMouseDragMode(on ? 0 : 4);
    Changed();
}

void TSoundEditModel::SetAdjustParentPageTime(bool on) {
    if (!Edited) return;
    // Just the lowest bit changes; Ok reads it to decide on the parent's page time.
    Edited->HeaderWord = uint16_t(on ? (Edited->HeaderWord | 1) : (Edited->HeaderWord & ~1));
    Changed();
}

void TSoundEditModel::Ok(bool cutOutsideFirst) {
    TKindSound* sound = SoundOf(Edited);
    if (!sound) return;
    // The cut comes before the conversion, because the selection counts frames at the present
    // sample rate.
    if (cutOutsideFirst && PartialSelection()) Cut(TSoundCut::KeepInside);
    ApplyFormat();
    // A sound that was playing plays again, from its start, with the new data.
    const int played = sound->Reload(0);
    TVFile raw(ContainerOf(Edited), "*SoundEdit");
    SetStream(raw, Working);
    TWaveM::EncodeSound(WorkingFormat, &raw, sound->Stream());
    raw.Clear();
    // Gives back what the first Reload returned, now that the new data is in the stream.
    sound->Reload(played);
    if ((Edited->HeaderWord & 1) && Edited->Parent) {
        const double rate = std::max<uint32_t>(WorkingFormat.SamplesPerSec, 1);
        // Sets the time of the page the parent is on: 66150 frames at 44100 Hz give 1500 ms.
        TObj::SetPageTime(Edited->Parent, Edited->Parent->PageIndex, int(std::trunc(double(Frames()) / rate * 1000)));
    }
    Changed();
}

// The part's stream needs no restoring, as edits stay in the working copy until Ok.
void TSoundEditModel::Cancel() {
    TObj* part = Edited;
    if (!part) return;
    // The sign is flipped just when it differs from the one at opening, so the magnitude is kept.
    if (!(part->MagX >= 0) != WasLooping) TObj::SetMagX(part, -part->MagX);
    if ((part->MagY < 0) != WasBalance) TObj::SetMagY(part, -part->MagY);
    part->Local = WasLocal;
    part->Settings.MouseModes = MouseModes;
    part->Settings.MouseDragModes = MouseDragModes;
    part->Settings.DispAnim = DispAnim;
    part->HeaderWord = OptionWord;
    TObj::SetAnimCount(part, AnimCount);
    // Unbound from here on: the option setters, loading and preview return at once without a part.
    Edited = nullptr;
    Working.clear();
}
