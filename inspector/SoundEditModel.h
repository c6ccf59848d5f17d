// What the sound editor does to a sound part, without its window: the part's sound decoded into
// working PCM, the selection (in frames), the edits of media/SoundEdit.h on it, the format chosen
// from the twelve of the list, the part's playback options (applied at once, given back on
// Cancel), and OK, which encodes the working sound into the part's stream again.
#pragma once

#include "media/SoundEdit.h"

#include <cstdint>
#include <string>

class TObj;

class TSoundEditModel {
public:
    // Binds to a sound part: decodes its sound, selects all of it and remembers the options.
    // False when the part is no sound part.
    bool Open(TObj* part);
    TObj* Part() const { return Edited; }

    const TPcm& Pcm() const { return Working; }
    const TWaveFormat& Format() const { return WorkingFormat; }
    int64_t Frames() const;
    int64_t SelStart() const { return Start; }
    int64_t SelEnd() const { return End; }
    // The selection, limited to 0 <= start <= end <= frames.
    void Select(int64_t start, int64_t end);
    bool PartialSelection() const { return Start != 0 || End != Frames(); }
    // The working sound's format index and the one chosen in the list (OK converts to it).
    int WorkingIndex() const { return Index; }
    int ChosenIndex() const { return Chosen; }

    // ---- edits (each selects the whole sound when it changes its length) ----
    void Cut(TSoundCut how);
    void InsertSound(const TWaveFormat* format, const TPcm& raw);
    void VolumeUp();
    void VolumeDown();
    void Silence();
    void FadeIn();
    void FadeOut();
    void Smooth();
    // Converts the working sound to the format of the list index at once.
    void ChooseFormat(int index);

    // Loads a sound file (WAV) and inserts it at the selection start; false when the file cannot
    // be read as a sound (the working sound is then unchanged).
    bool LoadSoundFile(const std::string& fileName);
    // Inserts the sound of another sound part at the selection start; false when it is no sound
    // part.
    bool InsertSoundOf(TObj* soundPart);
    static bool IsSoundPart(TObj* part);

    // ---- preview and views ----
    // Plays the selection on the preview player, once or looping.
    void PlaySelection(bool loop);
    void StopPreview();
    // The lowest and highest value of the frames [first, first + count) (a value: the sample in
    // mono, the truncated mean of left and right in stereo; frames outside the sound are silence).
    void ColumnRange(int64_t first, int64_t count, int& lo, int& hi) const;

    // ---- the part's options ----
    void SetLooping(bool on);
    void SetBalance(bool on);
    void SetAutoPlay(bool on);
    void SetLocal(bool on);
    void SetNoMouse(bool on);
    void SetAdjustParentPageTime(bool on);

    // ---- closing ----
    // Cuts outside the selection first when asked, converts to the chosen format, and writes the
    // working sound into the part's stream (a sound that played plays again with the new data);
    // with the option set, the parent's page time becomes the sound's length.
    void Ok(bool cutOutsideFirst);
    // Gives the part back its options as they were at opening and unbinds it.
    void Cancel();

private:
    void ApplyFormat();
    // The working data as 16 bits (8-bit data is widened; the indices follow).
    void Make16Bit();
    // The selection as 16-bit value positions.
    int64_t ValueStart() const;
    int64_t ValueEnd() const;
    void Changed();

    TObj* Edited = nullptr;
    TPcm Working;
    TWaveFormat WorkingFormat;
    int Index = 0, Chosen = 0;
    int64_t Start = 0, End = 0;
    // The options at opening.
    bool WasLooping = false, WasBalance = false, WasLocal = false;
    uint8_t MouseModes = 0, MouseDragModes = 0, DispAnim = 0, AnimCount = 0;
    uint16_t OptionWord = 0;
};
