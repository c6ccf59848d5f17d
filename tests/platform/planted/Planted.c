/* A library planted beside a program file: loading it writes a line to the marker file that
   PICTAVO_PLANTED_MARKER names. */
#include <stdio.h>
#include <stdlib.h>

__attribute__((constructor)) static void Planted(void) {
    const char* marker = getenv("PICTAVO_PLANTED_MARKER");
    if (!marker) return;
    FILE* f = fopen(marker, "a");
    if (!f) return;
    fputs("planted library loaded\n", f);
    fclose(f);
}
