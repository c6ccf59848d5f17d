// The FluidSynth module (libpictavo_fluidsynth.so): links FluidSynth and hands the program the
// table of the functions it calls (media/FluidSynthLibrary.h).
#define PICTAVO_FLUIDSYNTH_MODULE
#include "media/FluidSynthLibrary.h"

PICTAVO_MODULE_ENTRY(TFluidSynthFunctions, PICTAVO_FLUIDSYNTH_FUNCTIONS, pictavo_fluidsynth_functions)
