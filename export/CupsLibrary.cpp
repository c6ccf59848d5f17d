/*
 * Defines the single shared module table behind the redirected CUPS calls.
 */
#include "export/CupsLibrary.h"

platform::TModuleLibrary<TCupsFunctions> gCups(kCupsModule, kCupsEntry);
