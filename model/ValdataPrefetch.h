// The layout of a value cell as a long pass of the run engine's tick reads it: the lines it asks
// the memory for ahead of the runs that read and commit the cell.
#pragma once

#include "model/Valdata.h"

// The lines of a cell that a tick reads and writes, for a long pass that asks the memory for
// them ahead (ask(address) once a line; a cell's address only ever prefetched, never read, where
// the pass found it on a live object): the cell's fields up to its listener list, which come
// first in it, with the values of a cell of one element.
template <class TAsk>
void PrefetchCell(const TValData* cell, const TAsk& ask) {
    if (!cell) return;
    const char* p = reinterpret_cast<const char*>(cell);
    const char* end = reinterpret_cast<const char*>(&cell->Listeners + 1);
    for (; p < end; p += 64)
        ask(p);
    ask(end - 1);
}

// What a commit of the cell reads besides the cell's own first lines: its values where they lie
// on the heap (a cell of one element holds them), and its listener list.
template <class TAsk>
void PrefetchCommit(const TValData* cell, const TAsk& ask) {
    if (cell->DblCur.capacity() > 1) {
        ask(cell->DblCur.data());
        ask(cell->DblNext.data());
    }
    ask(cell->Listeners.data());
}
