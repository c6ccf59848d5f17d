// What sound and MIDI parts share: their speaker and note icons, what a change of page does to
// what they play, and leaving their stream out of an export that writes the sound or song as a
// file of its own.
#pragma once

#include "model/Kind.h"

#include <array>
#include <cstdint>
#include <string>

class TObj;
class TPFile;

// The kind icon doubled to 64 x 64 and drawn over the part's frame. A part that plays its pages
// by itself shows the icon's light grey (0xFFC6C6C6) in cyan, except in the areas the kind spares.

// The icon pixels that keep their grey: bit x of row y (0..63, y downward).
using TIconMask = std::array<uint64_t, 64>;
// spared: the pixels the kind spares; null spares none.
void DrawMarkedKindIcon(const TKindDrawArgs& args, const TObj* part, int icon, const TIconMask* spared);

// Adds the stream name to the container's names left out of the exported data (once).
void ExcludeStreamFromExport(TPFile* store, const std::string& name);

// A sound or song loops while its part's MagX is negative (or not a number).
bool MediaLoops(const TObj* part);

// What a change of its page does to a sound or MIDI part: from page 1 on, a part in view starts
// again from the beginning (one out of view is left as it is); back on page 0 a sound or song that
// does not loop plays out while the part's own pages play on, else it stops.
enum class TMediaPageTurn { Restart, Keep, Stop };
TMediaPageTurn MediaPageTurn(const TObj* part);
