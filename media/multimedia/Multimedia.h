// The multimedia module: the desktop's sound output and input and its cameras through Qt
// Multimedia, built as a library of its own (libpictavo_multimedia.so, beside the program) that
// the program loads the first time a sound plays, a recording starts or a camera is opened
// (platform/MultimediaModule.h). The program thus starts without Qt Multimedia and all it pulls
// in. The entry points are plain C functions; each returns a new object that the caller owns
// and deletes through its interface.
#pragma once

#include "media/AudioDevice.h"
#include "media/SoundCapture.h"
#include "platform/camera/Camera.h"

#define PICTAVO_MULTIMEDIA_EXPORT extern "C" __attribute__((visibility("default")))

// The sound output on the default output device (QAudioSink on its own thread).
PICTAVO_MULTIMEDIA_EXPORT TAudioDevice* pictavo_multimedia_audio_output();
// The sound input on the default input device (QAudioSource).
PICTAVO_MULTIMEDIA_EXPORT TAudioInput* pictavo_multimedia_audio_input();
// The cameras (QCamera on a thread of its own).
PICTAVO_MULTIMEDIA_EXPORT platform::TCameraBackend* pictavo_multimedia_camera();
