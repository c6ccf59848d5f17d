// The FFmpeg module (libpictavo_ffmpeg.so): links FFmpeg and hands the program the table of the
// functions it calls (media/FfmpegLibrary.h).
#define PICTAVO_FFMPEG_MODULE
#include "media/FfmpegLibrary.h"

PICTAVO_MODULE_ENTRY(TFfmpegFunctions, PICTAVO_FFMPEG_FUNCTIONS, pictavo_ffmpeg_functions)
