// FluidSynth through the FluidSynth module (libpictavo_fluidsynth.so, media/modules/fluidsynth/),
// which links it: the program starts without it, and a missing or broken FluidSynth costs MIDI
// sound only, with a message. A unit that calls FluidSynth includes this header in place of
// FluidSynth's own, calls LoadFluidSynth() first and takes its error path when that fails; the
// functions keep their names.
#pragma once

#include <string>

#include <fluidsynth.h>

#include "platform/ModuleTable.h"

// The functions the program calls.
#define PICTAVO_FLUIDSYNTH_FUNCTIONS(X) \
    X(delete_fluid_settings) \
    X(delete_fluid_synth) \
    X(fluid_set_log_function) \
    X(fluid_settings_setint) \
    X(fluid_settings_setnum) \
    X(fluid_synth_cc) \
    X(fluid_synth_channel_pressure) \
    X(fluid_synth_key_pressure) \
    X(fluid_synth_noteoff) \
    X(fluid_synth_noteon) \
    X(fluid_synth_pitch_bend) \
    X(fluid_synth_program_change) \
    X(fluid_synth_sfload) \
    X(fluid_synth_write_float) \
    X(fluid_synth_write_s16) \
    X(new_fluid_settings) \
    X(new_fluid_synth)

PICTAVO_MODULE_TABLE(TFluidSynthFunctions, PICTAVO_FLUIDSYNTH_FUNCTIONS)

constexpr const char* kFluidSynthModule = "libpictavo_fluidsynth.so";
constexpr const char* kFluidSynthEntry = "pictavo_fluidsynth_functions";

extern platform::TModuleLibrary<TFluidSynthFunctions> gFluidSynth;

// Loads the module on the first call (any thread); false, with the reason on the standard error
// and in FluidSynthError(), when it or the library cannot be loaded. The program keeps running.
inline bool LoadFluidSynth() { return gFluidSynth.Load(); }
inline std::string FluidSynthError() { return gFluidSynth.Error(); }

#ifndef PICTAVO_FLUIDSYNTH_MODULE
#define delete_fluid_settings gFluidSynth.Table.delete_fluid_settings
#define delete_fluid_synth gFluidSynth.Table.delete_fluid_synth
#define fluid_set_log_function gFluidSynth.Table.fluid_set_log_function
#define fluid_settings_setint gFluidSynth.Table.fluid_settings_setint
#define fluid_settings_setnum gFluidSynth.Table.fluid_settings_setnum
#define fluid_synth_cc gFluidSynth.Table.fluid_synth_cc
#define fluid_synth_channel_pressure gFluidSynth.Table.fluid_synth_channel_pressure
#define fluid_synth_key_pressure gFluidSynth.Table.fluid_synth_key_pressure
#define fluid_synth_noteoff gFluidSynth.Table.fluid_synth_noteoff
#define fluid_synth_noteon gFluidSynth.Table.fluid_synth_noteon
#define fluid_synth_pitch_bend gFluidSynth.Table.fluid_synth_pitch_bend
#define fluid_synth_program_change gFluidSynth.Table.fluid_synth_program_change
#define fluid_synth_sfload gFluidSynth.Table.fluid_synth_sfload
#define fluid_synth_write_float gFluidSynth.Table.fluid_synth_write_float
#define fluid_synth_write_s16 gFluidSynth.Table.fluid_synth_write_s16
#define new_fluid_settings gFluidSynth.Table.new_fluid_settings
#define new_fluid_synth gFluidSynth.Table.new_fluid_synth
#endif
