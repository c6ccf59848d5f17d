/*
 * Defines the one FFmpeg function table that all units share.
 */
#include "media/FfmpegLibrary.h"

platform::TModuleLibrary<TFfmpegFunctions> gFfmpeg(kFfmpegModule, kFfmpegEntry);
