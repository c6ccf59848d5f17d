// The CUPS module (libpictavo_cups.so): links CUPS and hands the program the table of the
// functions it calls (export/CupsLibrary.h).
#define PICTAVO_CUPS_MODULE
#include "export/CupsLibrary.h"

PICTAVO_MODULE_ENTRY(TCupsFunctions, PICTAVO_CUPS_FUNCTIONS, pictavo_cups_functions)
