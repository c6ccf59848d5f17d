/*
 * Holds the program's single link table, created on first use.
 */
#include "board/BoardWindowLinks.h"

TBoardWindowLinks& BoardWindowLinks() {
    static TBoardWindowLinks links;
    return links;
}
