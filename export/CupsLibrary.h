// CUPS through the CUPS module (libpictavo_cups.so, export/modules/), which links it: the program
// starts without it, and a missing or broken CUPS costs sending a print job only, with a message.
// A unit that calls CUPS includes this header in place of CUPS's own, calls LoadCups() first and
// takes its error path when that fails; the functions keep their names.
#pragma once

#include <string>

#include <cups/cups.h>

#include "platform/ModuleTable.h"

// The functions the program calls.
#define PICTAVO_CUPS_FUNCTIONS(X) \
    X(cupsAddOption) \
    X(cupsFreeOptions) \
    X(cupsPrintFile)

PICTAVO_MODULE_TABLE(TCupsFunctions, PICTAVO_CUPS_FUNCTIONS)

constexpr const char* kCupsModule = "libpictavo_cups.so";
constexpr const char* kCupsEntry = "pictavo_cups_functions";

extern platform::TModuleLibrary<TCupsFunctions> gCups;

// Loads the module on the first call (any thread); false, with the reason on the standard error
// and in CupsError(), when it or the library cannot be loaded. The program keeps running.
inline bool LoadCups() { return gCups.Load(); }
inline std::string CupsError() { return gCups.Error(); }

#ifndef PICTAVO_CUPS_MODULE
#define cupsAddOption gCups.Table.cupsAddOption
#define cupsFreeOptions gCups.Table.cupsFreeOptions
#define cupsPrintFile gCups.Table.cupsPrintFile
#endif
