// The mixer's place on the host seam: the cooperative yield refills its ring and the run's
// pause holds it. Only a mixer that a sound has made is touched: none is made here.
#pragma once

#include "model/Host.h"

class TMixerHost : public TMediaServices {
public:
    bool HasMixer() override;
    void MixerRefill() override;
    void SetPlaybackPaused(bool paused) override;
};

// Installs the mixer's host unless a mixer host (or one derived from it) is installed already.
void InstallMixerHost();
