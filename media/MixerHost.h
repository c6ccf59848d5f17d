// The mixer's place on the host seam: the cooperative yield refills its ring and the run's
// pause holds it. Only a mixer that a sound has made is touched: none is made here.
#pragma once

void InstallMixerHost();

class TObj;
// What the recording parts' kind answers on the same seam (set by the kind at its registration;
// a null entry does nothing): the recordings inside a document stop before it is saved, and a
// recording follows its parent's frame moved by (dx, dy).
struct TRecordingHooks {
    void (*StopRecordingsIn)(TObj* root) = nullptr;
    void (*RescaleRecording)(TObj* recPart, TObj* parent, double dx, double dy) = nullptr;
};
void SetRecordingHooks(const TRecordingHooks& hooks);
