// Moving the drawing streams of board pages ("DrawData." + page) when pages are inserted,
// deleted, exchanged or shuffled. Every stream first goes to a temporary scratch name, then to
// its new page, and each rename is checked; a check that fails puts back what was renamed, so a
// page operation either moves every drawing or none. A target stream that belongs to no page
// being moved (a stray stream of a damaged document) is never overwritten: the move is refused.
#pragma once

#include <string>
#include <vector>

class TPFile;

// The drawing of page From goes to page To (-1: it is dropped once all moves are done).
struct TPageStreamMove {
    int From = 0;
    int To = 0;
};

// Carries out the moves (a missing source stream is skipped: that page has no drawing). The
// pages of keepFree must have no stream afterwards (a new page starts empty). Returns true when
// done; false with every stream as before and the reason in error.
bool MovePageStreams(TPFile& file, const std::vector<TPageStreamMove>& moves, const std::vector<int>& keepFree,
                     std::string& error);

// The renames of the moves are the container's own (the board test seam may stand in for them).
