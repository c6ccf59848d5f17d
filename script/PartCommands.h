// The part commands of the script language that read and write a part's settings and pictures
// (@Set, @Get, @DrawImage, @GetImage, @GetBackImage, @GetViewImage) and Load.
#pragma once

#include <cstdint>

class TExecDM;

// Executes one of these opcodes (ip past the opcode word, see ExecOpcode.h); false for any other.
bool ExecPartCommandOpcode(TExecDM& exec, uint32_t opcode);
