// The desktop's sound output through Qt Multimedia (QAudioSink on the default output, which
// reaches PulseAudio or PipeWire). The sink lives on an audio thread of its own, which pulls from
// the source and writes into the sink's free space. Nothing of Qt Multimedia is touched before the first device is opened.
#pragma once

#include "media/AudioDevice.h"

std::unique_ptr<TAudioDevice> MakeQtAudioDevice();
