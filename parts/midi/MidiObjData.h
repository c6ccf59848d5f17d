// Kind data of MIDI parts (kind 11, okMidi): the bytes of a Standard MIDI File, unchanged, in
// the part's stream "<path>!0", played through the one MIDI player (media/MidiM.h) while the
// board runs. Like a sound part it is made 64 x 64 with the pages "" and "PLAY": a page of 1 or
// more plays the song, page 0 stops a looping song or lets it end. The part's own properties
// steer the song:
//   Angle     the tempo percent (a half turn forward doubles it, back halves it)
//   DrawRate  the volume
//   MagX < 0  loops the song
//   MagY < 0  balances it left and right by the part's place on the board
// One song plays at a time: a part that starts its song stops any other. While it plays, the
// part keeps a copy of its stream, which the player reads.
#pragma once

#include "model/Kind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TPFile;
class TVFile;

class TMidiObjData : public TKindData {
public:
    explicit TMidiObjData(TObj* part);
    ~TMidiObjData() override;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    void ReopenStreams() override { ReopenStream(); }
    // Writes "<folder>/<object id>.mid" and leaves the part's stream out of the exported data.
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) override;
    void PageChanged() override;
    void EnterView() override { Play(); }
    void LeaveView() override { Stop(); }
    // Place, tempo, volume and loop reach a playing song at once.
    void PropertyChanged(int what) override;

    // ---- the song ----
    // Starts or updates the song (nothing while an export makes its pictures).
    void Play();
    // Stops this part's song when the player plays it; the next Play starts from the beginning.
    void Stop();
    // Tempo and volume of this part's song while the player plays it.
    void ApplySettings();
    // After the part's path or its container changed: a new stream object on "<path>!0".
    void ReopenStream();
    // Copies a MIDI file into the stream; false (stream untouched) when it cannot be read.
    bool LoadMidiFile(const std::string& fileName);
    // Writes the stream into a file; false when the file cannot be written.
    bool WriteMidFile(const std::string& fileName) const;
    void ExportMid(const std::string& folder);

    TVFile* Stream() const { return File.get(); }
    bool HasPlayingCopy() const { return Copy != nullptr; }
    bool RestartPending() const { return Restart; }
    // The tempo percent and the volumes the part's properties give now.
    int TempoNow() const;
    void VolumesNow(int& left, int& right) const;

private:
    TPFile* Container() const;
    bool Looping() const;
    bool PlayerPlaysOurs() const;
    void FreeCopy();
    void ApplyTo();

    std::unique_ptr<TVFile> File;
    bool Restart = true;
    std::shared_ptr<const std::vector<uint8_t>> Copy;
};

// Registers the MIDI kind: its data, its descriptor and the import of ".mid" files.
void InstallMidiObjKind();
