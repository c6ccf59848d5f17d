/*
 * Defines the shared table through which the program's FluidSynth calls go.
 */
#include "media/FluidSynthLibrary.h"

platform::TModuleLibrary<TFluidSynthFunctions> gFluidSynth(kFluidSynthModule, kFluidSynthEntry);
