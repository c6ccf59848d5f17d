// Kind data of sound parts (kind 10, okSound): one sound in the part's stream "<path>!0" in the
// stored sound stream layout (media/SoundStream.h), played through a voice of the mixer while the
// board runs. The part is made 64 x 64 with the pages "" and "PLAY": showing a page of 1 or more
// plays the sound from its beginning, page 0 stops a looping sound or lets a sound end. The part's
// own properties steer the voice:
//   Angle     the speed (pitch): a half turn forward doubles it, back halves it (AngleToRate)
//   DrawRate  the volume (0 silent, 255 full)
//   MagX < 0  loops the sound
//   MagY < 0  balances it left and right by the part's place on the board (StereoBalance)
// Changes reach a playing sound when the part is drawn and when a script changes the part (the
// kind hears the document's change stream). The part draws a speaker icon (kind icon 10 while on
// a page of 1 or more, else 9).
#pragma once

#include "media/WaveData.h"
#include "model/Kind.h"

#include <memory>
#include <string>
#include <vector>

class TPFile;
class TVFile;

class TSoundObjData : public TKindData, public TKindSound, public TVoiceOwner {
public:
    explicit TSoundObjData(TObj* part);
    ~TSoundObjData() override;

    // ---- kind operations ----
    void Draw(const TKindDrawArgs& args) override;
    // Mends the stream's head after the part was read (strict for the current format: flag 1).
    void Load(const ObjIdTable* ids, int flag) override;
    void ReopenStreams() override { ReopenStream(); }
    // Writes "<folder>/<object id>.au" and leaves the part's stream out of the exported data.
    void ExportHtmlImage(int quality, std::vector<std::string>& setAside, const std::string& folder) override;
    void PageChanged() override;
    void EnterView() override { Play(); }
    // Stops; the queued sound is taken out when looping, when no ancestor plays its pages (else
    // it plays out, so that a page turn does not cut it) and when the run stops.
    void LeaveView() override;
    TKindSound* AsSound() override { return this; }
    // Place, speed, volume and loop reach a playing sound at once.
    void PropertyChanged(int what) override;

    // ---- the sound ----
    // Starts or updates the playback (nothing while an export makes its pictures): on page 0
    // only a looping sound stops; else speed, balance, volumes and loop are applied and a
    // sound due to restart starts from its beginning.
    void Play();
    // Stops and lets the voice go (takeOut: its queued audio is taken out); the next Play starts
    // from the beginning.
    void Stop(bool takeOut);
    // Speed, volumes and loop of a playing sound, without starting it.
    void ApplySettings();
    // The voice ended by itself at the end of the sound.
    void PlayerEnded() override;
    // After the part's path or its container changed: a new stream object on "<path>!0".
    void ReopenStream();
    // Around rewriting the sound (sound editor, recorder). Mode 0: stops a playing sound and
    // returns 1, or returns 2 when none played. Other modes re-open the stream and stop as
    // above; mode 1 then starts the new sound (unless the part is on page 0 with looping on).
    int Reload(int mode) override;
    // Empties the stream and imports a WAV file into it; false when the import failed (an empty
    // name leaves an empty sound).
    bool LoadWaveFile(const std::string& fileName) override;
    // Why the last LoadWaveFile failed: the file is no WAV file (or cannot be opened), or its
    // head or data are damaged.
    bool LastLoadDamaged() const { return LoadDamaged; }
    void ExportAu(const std::string& folder);

    TVFile* Stream() const override { return File.get(); }
    TWaveData* Player() const { return Voice.get(); }
    bool RestartPending() const { return Restart; }
    // The pitch (1/4096), balance (0..200) and volumes the part's properties give now.
    int PitchNow() const;
    void VolumesNow(int& left, int& right) const;

private:
    TPFile* Container() const;
    bool Looping() const;
    void DropPlayer(bool takeOut);
    void DrawIcon(const TKindDrawArgs& args);

    bool Restart = true;
    bool LoadDamaged = false;
    std::unique_ptr<TVFile> File;
    std::unique_ptr<TWaveData> Voice;
};

// Registers the sound kind: its data, its descriptor and the import of ".wav" files.
void InstallSoundObjKind();
