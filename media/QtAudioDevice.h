// The desktop's sound output through Qt Multimedia (QAudioSink on the default output, which
// reaches PulseAudio or PipeWire). The sink lives on an audio thread of its own and pulls from
// the source there. Nothing of Qt Multimedia is touched before the first device is opened.
#pragma once

#include "media/AudioDevice.h"

std::unique_ptr<TAudioDevice> MakeQtAudioDevice();
