// Readable listings of compiled code blocks, for tests and diagnostics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TObj;

// Name of an opcode without its "Op" prefix ("PushRef"), or "?" + number for a word of 127
// or more.
std::string ExecOpcodeName(uint32_t op);

// The body of the block at `pos` of the part's code words as "Mnemonic operands" items joined
// by ", ": ValTable entries by their reference text ("x", "@x", "panel@x", "@@x", "@p@x"),
// constants by value, jumps as "+distance", if-guard items with "!" for an else branch. The
// block header and the statement end are left out; an equation block starts with "[eq] ".
// `next` receives the position of the following block. Malformed code is listed up to the
// fault, which is marked "<bad>".
std::string DisasmBlock(TObj* part, size_t pos, size_t* next = nullptr);

// Every block of the part, one per line.
std::vector<std::string> DisasmCode(TObj* part);
