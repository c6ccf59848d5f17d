// What sound and MIDI parts share: their descriptor and import, their speaker and note icons,
// what a change of page does to what they play, and leaving their stream out of an export that
// writes the sound or song as a file of its own.
#pragma once

#include "model/Kind.h"

#include <array>
#include <cstdint>
#include <string>

class TObj;
class TPFile;

// The descriptor of a kind whose parts play a sound or song when clicked: 32 x 32 icon parts,
// made 64 pixels wide with a second page "PLAY" of 200 ms, that import the files of one extension
// (".wav"). flags: what the kind adds to the flags they share; stillIcon: see DrawMediaIcon.
TKindInfo MediaKindInfo(const char* name, int stillIcon, uint32_t flags, const char* ext, TKindImportFn import,
                        TKindColours colours);

// Reads the file at path into the kind data of a new part; what to tell the user when it cannot be
// used, empty when it was read.
using TMediaLoadFn = std::string (*)(TKindData* data, const std::string& path);
// A file imported as a new part of the kind that plays when clicked, with the memo that says so,
// or null (and the message shown) when load could not read it.
TObj* ImportMediaPart(const TKindImport& file, uint8_t kind, const char* memo, TMediaLoadFn load);

// The kind icon doubled to 64 x 64 and drawn over the part's frame: stillIcon while the part is on
// its first page, the icon after it from its second page on. A part that plays its pages by
// itself shows the icon's light grey (0xFFC6C6C6) in cyan, except in the areas the kind spares.

// The icon pixels that keep their grey: bit x of row y (0..63, y downward).
using TIconMask = std::array<uint64_t, 64>;
// spared: the pixels the kind spares; null spares none.
void DrawMediaIcon(const TKindDrawArgs& args, const TObj* part, int stillIcon, const TIconMask* spared);

// Adds the stream name to the container's names left out of the exported data (once).
void ExcludeStreamFromExport(TPFile* store, const std::string& name);

// A sound or song loops while its part's MagX is negative (or not a number).
bool MediaLoops(const TObj* part);

// What a change of its page does to a sound or MIDI part: from page 1 on, a part in view starts
// again from the beginning (one out of view is left as it is); back on page 0 a sound or song that
// does not loop plays out while the part's own pages play on, else it stops.
enum class TMediaPageTurn { Restart, Keep, Stop };
TMediaPageTurn MediaPageTurn(const TObj* part);
