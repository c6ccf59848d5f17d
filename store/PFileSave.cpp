/*
 * Supplies save, export and program-path functions that touch no file: the three int32_t calls
 * return fixed codes whatever their arguments.
 */
#include "store/PFile.h"

int32_t SaveContainer(TPFile&, const std::string&, bool, int32_t, int32_t) { return -1; }
int32_t SaveContainerInPlace(TPFile&) { return 1; }
int32_t ExportExeOrJpegPart(TPFile&, const std::string&, bool) { return 3; }
void WriteBigEndianInts(int, const int32_t*, uint32_t, int) {}
std::string RunningProgramPath() { return {}; }
void SetRunningProgramPath(const std::string&) {}
