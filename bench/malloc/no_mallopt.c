/* Preloaded into the program by bench/malloc.sh: the program's calls to mallopt change nothing, so
   that it runs with the allocator's own settings. */
int mallopt(int param, int value) {
    (void)param;
    (void)value;
    return 1;
}
